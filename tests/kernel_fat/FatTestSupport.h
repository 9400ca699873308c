#pragma once
// What the FAT volume tests share: the fixture images, a volume mounted
// from an image through the device map and a partition object, the tree
// of a mounted volume by path, and mdir's listing of the same image.
#include "kernel/devices/CKDevice.h"
#include "kernel/volumes/CKDrive.h"
#include "kernel/volumes/CKEntry.h"
#include "kernel/volumes/CKHandle.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/os/CKPlatform.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "kernel/os/DriveInformation.h"
#include "kernel/fs/fat/CKDriveFAT.h"
#include "tests/support/TestEnv.h"
#include "tests/support/Utf8Text.h"

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fattest {

std::string Fixture(const std::string& name);
std::string Quote(const std::string& s);
// A copy of a fixture image that a test may change (Linux path).
std::string ScratchCopy(const std::string& image);
// An empty sparse image of sectors x 512 bytes (Linux path).
std::string BlankImage(const std::string& name, uint64_t sectors);
// A Linux path in the form the kernel file layer takes on every build: the
// host's own layer maps Z: to the root, as wine does.
CKString KernelFilePath(const std::string& linuxPath);

// An image file as disk 0 of the device map (a floppy when kind says so),
// and the device object over it. options go on the map line ("readonly");
// a disk of bytes larger than its image answers reads beyond the image's
// end with an error, as a disk whose end cannot be read.
class MappedDisk {
public:
    explicit MappedDisk(const std::string& image, uint8_t kind = kKindFixedDisk, const std::string& options = "",
                        uint64_t bytes = 0);
    ~MappedDisk();
    CKDevice* Device() const { return m_device.get(); }

private:
    std::unique_ptr<CKDevice> m_device;
};

// A volume over a whole image file: one partition object over all of the
// mapped disk mounts the volume.
class MountedFat {
public:
    MountedFat(const std::string& image, uint8_t fileSystem, const std::string& options = "", uint64_t bytes = 0);
    ~MountedFat();
    CKDriveFAT* Drive() const;
    CKDevice* Device() const { return m_disk.Device(); }

private:
    MappedDisk m_disk;
    std::unique_ptr<CKPartition> m_partition;
};

// One entry as the listing compares it.
struct sListed {
    std::string shortName; // "README.TXT"
    bool folder = false;
    uint64_t size = 0;
    std::string date;      // "2021-03-07"
    std::string time;      // "15:03", hours without a leading zero
    bool deleted = false;
    CKEntry* entry = nullptr;
};

// Every entry below the root by its path ("Dir1/big.bin", long names);
// deleted ones only with withDeleted.
std::map<std::string, sListed> Tree(CKDrive* drive, bool withDeleted);
// The entries below folder as a browser opens them, one GetChild at a time
// (never into a folder that repeats an ancestor); stops counting past cap.
void CountByChildAccess(CKEntry* folder, uint32_t cap, uint32_t& count);
// The listing `mdir -/ -a` printed (saved by the fixture, or run now on an
// image), by the same paths.
std::map<std::string, sListed> MdirListing(const std::string& text, std::string* label = nullptr);
// The whole content of an entry's data.
std::string ReadAll(CKEntry* entry, uint16_t* error = nullptr);
// The listing of an image by mdir, run now.
std::string RunMdir(const std::string& image);
// Whole file.
std::string Bytes(const std::string& linuxPath);
// A fixed time for the files the tests create: 2024-01-02 03:04:06.
CKDateTime When();
// Creates a file of the content through the path interface, written in
// pieces of 7000 bytes as the kernel file layer writes, its three times
// `when`; the first error, or 0.
uint16_t WriteNew(CKDrive* d, const CKString& path, const std::string& data, const CKDateTime& when);
// The clusters of a file or folder of an image as mshowfat lists them
// ("<3> <23-25>"), in the order of its chain; path "DOCS/FILE1.BIN".
std::vector<uint32_t> ChainOf(const std::string& image, const std::string& path);
// Puts value into the entry of cluster in FAT copy `copy` (0, 1; -1 both)
// of an image of code (2, 4, 8), where its boot sector places the FATs.
void PutFatEntry(const std::string& image, uint8_t code, int copy, uint32_t cluster, uint32_t value);
// Every file of an image as mtools copies it out (mcopy -s), by path; a
// file mtools reads short of the size it lists (or does not list, or
// copy, where it stops on a damaged volume) is left out.
std::map<std::string, std::string> MtoolsFiles(const std::string& image);
// The files of before that after lacks or holds other bytes of (quoted,
// each after a blank), but the one at path gone (deleted on purpose);
// empty when every file kept its bytes.
std::string ChangedFiles(const std::map<std::string, std::string>& before,
                         const std::map<std::string, std::string>& after, const std::string& gone);
// The content of a file of a fixture image as mtools read it, by its path
// in the image ("Dir1/big.bin"); a test failure when the fixture has no
// such file.
std::string FixtureData(const std::string& image, const std::string& path);

} // namespace fattest
