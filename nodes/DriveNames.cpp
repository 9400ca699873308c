/*
 * Turns the kernel's volume and device names into the texts shown to the user and written to logs,
 * paths and file names. A chain of small string rules does the work: DisplayName strips the volume
 * number and the found mark, OwnName chooses between that and the letter, and TextName, TextPath
 * and FileNameBase build on OwnName. DisplayName for a drive also records its result with
 * shownvolume, so calling it has a lasting effect beyond the returned text.
 */
#include "nodes/DriveNames.h"

#include "app/KernelHold.h"
#include "app/ShownDeviceNames.h"
#include "app/ShownVolumeNames.h"
#include "kernel/api/Device.h"
#include "kernel/api/Drive.h"
#include "kernel/base/DeviceKindName.h"
#include "nodes/NodeDetectedDrive.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodeFolder.h"
#include "nodes/NodeKernel.h"

#include <algorithm>
#include <memory>

namespace drivename {

bool IsLetterName(const std::u16string& name)
{
    // Exactly two characters are required, so "14:" fails on length and "3:" on the letter test.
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
    // For "Local Disk (3:)" and the name "3:", the tail " (3:)" has 5 characters; cutting them
    // from 15 leaves "Local Disk".
    const std::u16string tail = u" (" + kernelName + u")";
    if (kernelDisplay.size() >= tail.size() &&
        kernelDisplay.compare(kernelDisplay.size() - tail.size(), tail.size(), tail) == 0)
        return kernelDisplay.substr(0, kernelDisplay.size() - tail.size());
    return kernelDisplay;
}

std::u16string WithoutFoundMark(const std::u16string& display, const std::u16string& label)
{
    // With the label "DATA" the mark is "DATA #", 6 characters. In "DATA #2 (E:)" the digits end
    // at 7, where " (" follows, so the result is "DATA 2 (E:)".
    const std::u16string mark = (label.empty() ? std::u16string(u"Local Disk") : label) + u" #";
    if (display.size() <= mark.size() || display.compare(0, mark.size(), mark) != 0)
        return display;
    size_t end = mark.size();
    while (end < display.size() && display[end] >= u'0' && display[end] <= u'9')
        ++end;
    // Without digits, or with other text after them, the name is taken as the user's own and left
    // alone: "DATA #2x" stays.
    if (end == mark.size() || (end < display.size() && display.compare(end, 2, u" (") != 0))
        return display;
    return display.substr(0, mark.size() - 1) + display.substr(mark.size());
}

std::u16string DisplayName(Drive& drive)
{
    const std::u16string name = nodetext::Of(drive.GetName());
    // The volume number goes first, then the found mark; both steps work on kernel texts, so the
    // label must be the kernel's too.
    const std::u16string kernel = DisplayName(nodetext::Of(drive.GetDisplayName()), name);
    const std::u16string shown = WithoutFoundMark(kernel, nodetext::Of(drive.GetLabel()));
    // Texts made elsewhere (the kernel's, the log's) name the volume so too.
    shownvolume::Remember(name, shown, kernel);
    return shown;
}

std::u16string PathWithoutVolume(const std::u16string& path)
{
    const size_t end = path.find_first_of(u"\\/");
    // Without a separator the whole path is the first part, so "14:" alone gives the empty text.
    const std::u16string first = path.substr(0, end);
    if (first.empty() || first.back() != u':')
        return path;
    return end == std::u16string::npos ? std::u16string() : path.substr(end);
}

std::u16string FoundName(Drive& drive)
{
    std::u16string name;
    for (char16_t c : DisplayName(drive))
        if (c != u'#' && c != u':')
            name += c;
    return name;
}

std::u16string OwnName(CNode* node)
{
    if (!node)
        return std::u16string();
    auto* drive = dynamic_cast<CNodeDrive*>(node);
    if (!drive || !drive->GetDrive())
        return node->GetName();
    // A found volume may bear the letter of the volume at its place: the
    // letter alone would name that volume.
    if (dynamic_cast<CNodeDetectedDrive*>(node))
        return FoundName(*drive->GetDrive());
    const std::u16string letter = LetterText(*drive->GetDrive());
    return letter.empty() ? DisplayName(*drive->GetDrive()) : letter;
}

CNodeDrive* DriveNodeOf(CNode* node)
{
    for (CNode* at = node; at; at = at->GetParent()) {
        if (auto* drive = dynamic_cast<CNodeDrive*>(at))
            return drive;
        // A folder may know its drive directly, which ends the walk early, even with null if that
        // owner is no drive node.
        if (auto* folder = dynamic_cast<CNodeFolder*>(at))
            if (CNode* owner = folder->GetDriveNode())
                return dynamic_cast<CNodeDrive*>(owner);
    }
    return nullptr;
}

std::u16string DeviceKernelName(Drive& drive, bool imageOnly)
{
    CKernelHold kernel;
    // The device object belongs to this function. Declared after the lock, it is destroyed while
    // the lock is still held.
    std::unique_ptr<Device> device(drive.GetDevice());
    if (!device || (imageOnly && device->GetMediaType() != kKindImage))
        return std::u16string();
    return nodetext::Of(device->GetDisplayName());
}

std::u16string DeviceKernelName(CNodeDevice* node)
{
    // Here the node keeps its device, so nothing is released.
    Device* device = node ? node->GetDevice() : nullptr;
    return device ? nodetext::Of(device->GetDisplayName()) : std::u16string();
}

std::u16string TextName(CNode* node)
{
    const std::u16string name = OwnName(node);
    auto* drive = dynamic_cast<CNodeDrive*>(node);
    if (!drive || !drive->GetDrive() || IsLetterName(name))
        return name;
    // Only names without a letter get the image added; a letter already tells the volume apart.
    const std::u16string image = DeviceKernelName(*drive->GetDrive(), true);
    return image.empty() ? name : name + u" on " + showndevice::Name(image);
}

std::u16string TextPath(CNode* node, const std::u16string& kernelPath)
{
    auto* drive = dynamic_cast<CNodeDrive*>(node);
    // A path without a backslash counts as the volume name alone: end becomes its full length. For
    // "16:\docs\" it is 3, and the part from the backslash on is kept.
    const size_t end = std::min(kernelPath.find(u'\\'), kernelPath.size());
    if (!drive || !drive->GetDrive() || end == 0 ||
        nodetext::CompareNoCase(kernelPath.substr(0, end), nodetext::Of(drive->GetDrive()->GetName())) != 0)
        return shownvolume::InPath(kernelPath);
    return TextName(drive) + kernelPath.substr(end);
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
