#pragma once
// What the user sees of a volume's name. The kernel names a volume without
// a letter by its volume number and a colon ("3:", Drive::GetName); that
// name stays the key of the volume's paths inside the program, but it is no
// letter: it is never shown, nor put into names the program proposes.
#include <string>

class CNode;
class CNodeDevice;
class CNodeDrive;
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
// A found volume's name as the trees show it, without its rating: "NEWVOL
// 0 (Q)" for one that lies where the volume Q: lies, "NEWVOL 0" without.
std::u16string FoundName(Drive& drive);
// A node's own name in the texts the program writes: a drive's letter
// ("E:"), its display name without a letter, a found volume's FoundName;
// any other node's own name.
std::u16string OwnName(CNode* node);
// The drive node a node lies on: the node itself for a drive, a file's or
// folder's drive; null for any other node.
CNodeDrive* DriveNodeOf(CNode* node);
// The kernel's name of the device a volume lies on ("Hard Disk 5"; with
// imageOnly, only of a disk image); empty without one.
std::u16string DeviceKernelName(Drive& drive, bool imageOnly = false);
// The kernel's name of a device node's device; empty without one.
std::u16string DeviceKernelName(CNodeDevice* device);
// The volume of a drive node in the log and the search's texts: its
// OwnName, and for a volume of a disk image the image as the views name
// it ("DATA on Image DATA (QKV Image Disk)"): three volumes may bear one
// label, and only the image tells that one apart. The caller may hold the
// kernel lock.
std::u16string TextName(CNode* drive);
// A kernel path below a drive node's volume ("Q:\alpha\", "16:\docs\")
// with that volume named by TextName ("NEWVOL 0 (Q)\alpha\"); a path of
// any other volume, or without one, as the trees show it.
std::u16string TextPath(CNode* drive, const std::u16string& kernelPath);
// The start of a file name the program proposes for the node: a drive's
// letter without its colon ("E"), its display name without a letter; any
// other node's own name.
std::u16string FileNameBase(CNode* node);

} // namespace drivename
