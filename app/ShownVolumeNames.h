#pragma once
// Volumes without a letter in texts made elsewhere. The kernel names such a
// volume by its volume number and a colon ("11:"), the key of its paths,
// and its own texts carry that name as it stands: "DATA #0 (11:)",
// "11:\docs\", "on 11:". The program never shows it (nodes/DriveNames.h);
// the names it shows instead are remembered here as they are given, so
// that the log and the kernel's texts can name each volume the same way.
//
// Thread-safe: the log is written from every thread.
#include <string>

namespace shownvolume {

// Remembers the name shown for a kernel name that is no letter ("11:" ->
// "DATA 0"); a later name for the same kernel name replaces it. Empty
// names are not remembered. kernelDisplay is the kernel's own display name
// without its " (11:)" ("DATA #0"; "DATA #0 (E:)" for a letter), where it
// differs from the name shown. A volume of any name whose display name is
// shown as it stands although it looks like a found volume's ("NO #1 (E:)",
// a label of its own) keeps its '#' in the texts (InText).
void Remember(const std::u16string& kernelName, const std::u16string& shown,
              const std::u16string& kernelDisplay = std::u16string());
// Forgets every name remembered (for tests).
void ForgetAll();

// While the scope lasts, the texts made on the calling thread name the
// volume of that kernel name ("Q:", "16:") as given: a found volume that
// lies where the lettered volume Q: lies, or a volume of a disk image,
// named as the node the thread works on; where given, its kernel display
// name ("DATA (16:)") is named so too. Scopes nest; the innermost counts.
class CNameScope {
public:
    CNameScope(const std::u16string& kernelName, const std::u16string& shown,
               const std::u16string& kernelDisplay = std::u16string());
    ~CNameScope();
    CNameScope(const CNameScope&) = delete;
    CNameScope& operator=(const CNameScope&) = delete;

private:
    size_t m_pushed = 0; // names this scope gave
};

// The text with every volume named as the trees name it. A volume of a
// scope of this thread is named as the scope gives it, where its name
// stands before a "\" or alone. The kernel marks a volume a scan found
// with its number after the name, "DATA #0 (E:)", "DATA #0 (11:)"; the
// trees show "DATA 0 (E)" and "DATA 0": a '#' and number right before a
// volume's name in parentheses lose the '#' (and a letter its colon),
// unless that display name was remembered as shown with it. Then every
// volume number standing for a letter is replaced:
// " (11:)" after a volume's name is dropped; "11:" before a "\" or as
// a name of its own becomes the name remembered for it. A number no name
// was remembered for is dropped before a "\" ("\docs\") and kept
// elsewhere. A number counts only where a letter could stand: not inside
// a word or a time ("10:30"), not before a space ("Error 8: ..."). The
// devices are named as the views name them too (app/ShownDeviceNames.h).
std::u16string InText(const std::u16string& text);

// A kernel path as shown ("11:\docs\" -> "DATA #0\docs\"): the volume of
// a scope of this thread named as the scope gives it; a volume number that
// begins it becomes the name remembered for it, or goes when none was
// ("\docs\"); a path beginning with a letter or no volume stays as it is.
// The kernel path stays the key of lookups and recoveries.
std::u16string InPath(const std::u16string& path);

} // namespace shownvolume
