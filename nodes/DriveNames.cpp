#include "nodes/DriveNames.h"

#include "app/ShownVolumeNames.h"
#include "kernel/api/Drive.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodeKernel.h"

namespace drivename {

bool IsLetterName(const std::u16string& name)
{
    if (name.size() != 2 || name[1] != u':')
        return false;
    const char16_t c = name[0];
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

std::u16string LetterText(Drive& drive)
{
    const std::u16string name = nodetext::Of(drive.GetName());
    return IsLetterName(name) ? name : std::u16string();
}

std::u16string DisplayName(const std::u16string& kernelDisplay, const std::u16string& kernelName)
{
    if (kernelName.empty() || IsLetterName(kernelName))
        return kernelDisplay;
    const std::u16string tail = u" (" + kernelName + u")";
    if (kernelDisplay.size() >= tail.size() &&
        kernelDisplay.compare(kernelDisplay.size() - tail.size(), tail.size(), tail) == 0)
        return kernelDisplay.substr(0, kernelDisplay.size() - tail.size());
    return kernelDisplay;
}

std::u16string WithoutFoundMark(const std::u16string& display, const std::u16string& label)
{
    const std::u16string mark = (label.empty() ? std::u16string(u"Local Disk") : label) + u" #";
    if (display.size() <= mark.size() || display.compare(0, mark.size(), mark) != 0)
        return display;
    size_t end = mark.size();
    while (end < display.size() && display[end] >= u'0' && display[end] <= u'9')
        ++end;
    if (end == mark.size() || (end < display.size() && display.compare(end, 2, u" (") != 0))
        return display;
    return display.substr(0, mark.size() - 1) + display.substr(mark.size());
}

std::u16string DisplayName(Drive& drive)
{
    const std::u16string name = nodetext::Of(drive.GetName());
    const std::u16string kernel = DisplayName(nodetext::Of(drive.GetDisplayName()), name);
    const std::u16string shown = WithoutFoundMark(kernel, nodetext::Of(drive.GetLabel()));
    // Texts made elsewhere (the kernel's, the log's) name the volume so too.
    shownvolume::Remember(name, shown, kernel);
    return shown;
}

std::u16string PathWithoutVolume(const std::u16string& path)
{
    const size_t end = path.find_first_of(u"\\/");
    const std::u16string first = path.substr(0, end);
    if (first.empty() || first.back() != u':')
        return path;
    return end == std::u16string::npos ? std::u16string() : path.substr(end);
}

std::u16string OwnName(CNode* node)
{
    if (!node)
        return std::u16string();
    auto* drive = dynamic_cast<CNodeDrive*>(node);
    if (!drive || !drive->GetDrive())
        return node->GetName();
    const std::u16string letter = LetterText(*drive->GetDrive());
    return letter.empty() ? DisplayName(*drive->GetDrive()) : letter;
}

std::u16string FileNameBase(CNode* node)
{
    const std::u16string name = OwnName(node);
    // A drive's letter without its colon.
    if (IsLetterName(name) && dynamic_cast<CNodeDrive*>(node))
        return name.substr(0, 1);
    return name;
}

} // namespace drivename
