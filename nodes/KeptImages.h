#pragma once
// Disk images the user opened outlive a refresh. The device list is read
// anew by a new kernel, which knows nothing of them: each is opened again
// from its descriptor file, its device joining the list as before. An
// image that cannot be opened again (its files gone) is told in the log.
// All of it under the kernel lock.
#include <string>
#include <vector>

class CNodeRoot;
class Root;

namespace keptimages {

struct sImage {
    std::u16string descriptor;  // the image's descriptor file (the node's source file)
    std::u16string description; // as the node shows it
    std::u16string deviceName;  // the kernel's name of its device, for the log
};

// The images the device list shows that were opened from a descriptor
// file, in the list's order.
std::vector<sImage> Shown(CNodeRoot* root);
// Each opened again on the kernel; the ones whose device joined the
// kernel's device list, in order.
std::vector<sImage> Reopen(Root* kernel, const std::vector<sImage>& images);
// The image devices of the device list, in order, given the descriptors
// and descriptions of the images opened again.
void Restore(CNodeRoot* root, const std::vector<sImage>& images);

} // namespace keptimages
