#pragma once
// What the user sees of a volume's name. The kernel names a volume without
// a letter by its volume number and a colon ("3:", Drive::GetName); that
// name stays the key of the volume's paths inside the program, but it is no
// letter: it is never shown, nor put into names the program proposes.
#include <string>

class CNode;
class Drive;

namespace drivename {

// The entry of the letter lists that asks for no letter.
inline constexpr char16_t kNoLetterText[] = u"none";
// Whether a list's text is that entry (letter case ignored).
inline bool IsNoLetterText(const std::u16string& text)
{
    const std::u16string none(kNoLetterText);
    if (text.size() != none.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if ((text[i] >= u'A' && text[i] <= u'Z' ? static_cast<char16_t>(text[i] - u'A' + u'a') : text[i]) != none[i])
            return false;
    return true;
}

// Whether a kernel name is a drive letter ("E:").
bool IsLetterName(const std::u16string& name);
// "E:" for a lettered volume; empty for one without a letter.
std::u16string LetterText(Drive& drive);
// A found volume's number as the trees show it: the kernel's "DATA #2"
// after the volume's label (label: the kernel's, empty for "Local Disk")
// becomes "DATA 2"; any other name stays as it is.
std::u16string WithoutFoundMark(const std::u16string& display, const std::u16string& label);
// The volume's name as shown: "DATA (E:)", "Local Disk" without a letter,
// "DATA 2" for a volume a scan found. Remembered for the texts that name
// the volume by its number (app/ShownVolumeNames.h).
std::u16string DisplayName(Drive& drive);
// The display name of the kernel's parts: the parentheses of a name that
// is no letter dropped.
std::u16string DisplayName(const std::u16string& kernelDisplay, const std::u16string& kernelName);
// A path below a volume ("E:\docs\x", "14:\docs\x") without its volume
// name ("\docs\x"); other paths as they are.
std::u16string PathWithoutVolume(const std::u16string& path);
// A node's own name in the texts the program writes: a drive's letter
// ("E:"), its display name without a letter; any other node's own name.
std::u16string OwnName(CNode* node);
// The start of a file name the program proposes for the node: a drive's
// letter without its colon ("E"), its display name without a letter; any
// other node's own name.
std::u16string FileNameBase(CNode* node);

} // namespace drivename
