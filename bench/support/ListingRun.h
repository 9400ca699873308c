#pragma once
// The listing benchmark of one volume image: the whole image mounted as one
// partition, every entry listed, every file read, each part timed.
#include <cstdint>
#include <string>

namespace bench {

// Prints "IMAGE: code N, mount ..., list ..., read ..." and answers the exit
// status: 0 when every file read, 1 on a read error or no volume of the kind.
// With cdrom the image is a CD/DVD drive (2,048-byte sectors).
int RunListing(const std::string& image, bool cdrom, uint8_t fileSystem, uint8_t partitionType,
               const char* volumeKind);

} // namespace bench
