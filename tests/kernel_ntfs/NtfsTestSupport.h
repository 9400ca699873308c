#pragma once
// What the NTFS tests share: the fixture images (and whether the fixture
// could make them), a volume mounted from an image through the device map
// and a partition object, and the reference files the fixture saved.
#include "kernel/devices/CKDevice.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/fs/ntfs/CKDriveNTFS.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace ntfstest {

// The cluster sizes of the fixture images (cNNN.img).
extern const int kClusterSizes[3];

std::string Fixture(const std::string& name);
std::string Image(int clusterSize);
// Whether the fixture made its images; the reason when not.
bool FixtureReady(std::string* reason);
std::string ScratchCopy(const std::string& linuxPath);
// Both independent checkers (ntfsfix -n, ntfsresize -i -f) pass on the
// image; their output when not.
void ExpectConsistent(const std::string& image);
std::string Bytes(const std::string& linuxPath);
// n bytes of the image file from offset at (empty when it is shorter),
// and bytes written over it there.
std::string ReadPiece(const std::string& image, uint64_t at, size_t n);
void WritePiece(const std::string& image, uint64_t at, const std::string& bytes);

// An image as disk 0 of the device map (of 512-byte sectors, or the size
// given) and the NTFS volume mounted on one partition over all of it.
class MountedNtfs {
public:
    explicit MountedNtfs(const std::string& image, const std::string& options = "", uint32_t sectorSize = 512);
    ~MountedNtfs();
    CKDriveNTFS* Drive() const;
    CKPartition* Partition() const { return m_partition.get(); }
    CKDevice* Device() const { return m_device.get(); }

private:
    std::unique_ptr<CKDevice> m_device;
    std::unique_ptr<CKPartition> m_partition;
};

// One stream the fixture listed: record, stream name (empty: unnamed) and
// the file numbers of its reference data (N.ntfscat, N.icat).
struct sRefStream {
    int64_t record = 0;
    std::string name;
    std::string key;
};
std::vector<sRefStream> RefStreams(int clusterSize);
// The record of a path the fixture noted (NAME.paths), -1 when absent.
int64_t RecordOf(int clusterSize, const std::string& path);
// "key: value" of a tool's listing, trimmed.
std::string ToolValue(const std::string& text, const std::string& key);
// The names ntfsls lists in a folder ("/d"), sorted, without "." and "..".
std::vector<std::string> ListedNames(const std::string& image, const std::string& folder);
// ntfsls lists just these names in the folder, in any order.
void ExpectListed(const std::string& image, const std::string& folder, std::vector<std::string> names);
// `ntfsls -a -s -l -i -R` of the whole volume; empty when it cannot read it.
std::string ListedTree(const std::string& image);
// Every path the kernel lists on a fresh mount of the image ("/many/x"),
// folders walked from the root through their index.
std::set<std::string> KernelPaths(const std::string& image);
// fn(path, entry) for every entry of that walk of the mounted volume.
void ForEachKernelEntry(CKDriveNTFS* d, const std::function<void(const std::string&, CKEntry*)>& fn);
// The writes the device map received since its calls were last cleared.
size_t DeviceWrites();
// Where a record of the volume lies in its image (the volume at its start).
uint64_t RecordAt(CKDriveNTFS* d, int64_t record);
// A file of the root whose attribute list lies in clusters of its own:
// its record, where the list's bytes lie in the image and how many there
// are (record -1 when the file or such a list is not there).
struct sOutsideList {
    int64_t record = -1;
    uint64_t at = 0;
    size_t size = 0;
};
sOutsideList OutsideList(CKDriveNTFS* d, const std::u16string& name);
// What ntfs-3g reads of the volume: "md5  ./path" for every file, and
// "streams md5" of all named streams (getfattr's user.* values), on a
// read-only FUSE mount; empty when it cannot mount the image.
std::set<std::string> FuseContents(const std::string& image);
// Free clusters ntfs-3g reports for the image (df's free blocks, in
// clusters, on a read-only FUSE mount); -1 when it cannot mount here.
int64_t FuseFreeClusters(const std::string& image);
// Reads a whole stream through a handle.
std::string ReadHandle(CKHandleNTFS& handle, uint16_t* result = nullptr);
// Through an open file of the path interface (path under C:\): bytes
// written at an offset, or the size set.
uint16_t WriteAt(CKDriveNTFS* d, const std::u16string& path, uint64_t at, const std::string& bytes);
uint16_t Resize(CKDriveNTFS* d, const std::u16string& path, uint64_t size);

// The names the root node of a folder of the root holds, and whether the
// root lies in an extension record and has subnodes.
struct sRootKeys {
    std::vector<std::string> names;
    bool outside = false;
    bool large = false;
};
sRootKeys RootKeys(CKDriveNTFS* d, const std::u16string& folder);

} // namespace ntfstest

// Skips the test when the fixture could not make its images.
#define NTFS_REQUIRE_FIXTURE()                                                                                        \
    do {                                                                                                              \
        std::string why_;                                                                                             \
        if (!ntfstest::FixtureReady(&why_))                                                                           \
            GTEST_SKIP() << why_;                                                                                     \
    } while (0)
