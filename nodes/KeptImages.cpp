/*
 * Carries opened disk images from one kernel to the next in three steps. Shown notes them from the
 * old device list, Reopen opens them on the new kernel, and Restore writes the descriptor and
 * description back onto the nodes of the new list. Restore pairs nodes and images by position, so
 * it needs the list that Reopen returned, in the same order.
 */
#include "nodes/KeptImages.h"

#include "app/ApplicationLog.h"
#include "app/KernelHold.h"
#include "app/ShownDeviceNames.h"
#include "app/TextConvert.h"
#include "kernel/api/Device.h"
#include "kernel/api/Image.h"
#include "kernel/api/Root.h"
#include "kernel/base/DeviceKindName.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeLists.h"
#include "nodes/NodeRoot.h"

#include <memory>

namespace {

// The image devices of the device list, in its order.
std::vector<CNodeDevice*> ImageNodes(CNodeRoot* root)
{
    std::vector<CNodeDevice*> nodes;
    // A missing root or device list gives an empty result, so callers need no check of their own.
    CNodeDevices* devices = root ? root->GetDeviceList() : nullptr;
    for (int32_t i = 0, n = devices ? devices->GetChildCount() : 0; i < n; ++i) {
        auto* device = dynamic_cast<CNodeDevice*>(devices->GetChild(i));
        if (device && device->GetDevice() && device->GetMediaType() == kKindImage)
            nodes.push_back(device);
    }
    return nodes;
}

} // namespace

namespace keptimages {

std::vector<sImage> Shown(CNodeRoot* root)
{
    std::vector<sImage> images;
    for (CNodeDevice* node : ImageNodes(root))
        if (!node->sourceFile.empty())
            images.push_back({node->sourceFile, node->description,
                              U16FromCKString(node->GetDevice()->GetSystemName())});
    return images;
}

std::vector<sImage> Reopen(Root* kernel, const std::vector<sImage>& images)
{
    std::vector<sImage> opened;
    for (const sImage& image : images) {
        std::unique_ptr<Image> set(kernel ? kernel->GetImage() : nullptr);
        // Without a kernel, or when it gives no image object, the rest of the list is given up
        // without a log line.
        if (!set)
            break;
        // Its volumes are told in the log by the image, as when it was opened.
        const showndevice::CMountScope scope(image.deviceName);
        bool kept = set->Open(CKString(image.descriptor.c_str())) == 0;
        // The error text is taken before the closing calls further down.
        std::u16string reason = kept ? std::u16string() : U16FromCKString(set->GetOpenError());
        if (kept) {
            // The device is built once asked for; the device list takes it.
            const std::unique_ptr<Device> device(set->GetDevice(0));
            // Only a result of 1 counts as success. A failure here leaves the reason empty, so the
            // log line ends with a plain full stop.
            kept = device && set->Close(true) == 1;
        }
        if (!kept) {
            set->Close(false);
            GetAppLog().Write(kLogWarning, u"Disk Image '" + image.descriptor + u"' could not be opened again" +
                                               (reason.empty() ? u"." : u": " + reason));
            continue;
        }
        opened.push_back(image);
    }
    return opened;
}

void Restore(CNodeRoot* root, const std::vector<sImage>& images)
{
    const std::vector<CNodeDevice*> nodes = ImageNodes(root);
    // Stops at the shorter of the two lists, so surplus nodes keep their own fields.
    for (size_t i = 0; i < nodes.size() && i < images.size(); ++i) {
        nodes[i]->sourceFile = images[i].descriptor;
        nodes[i]->description = images[i].description;
    }
}

} // namespace keptimages
