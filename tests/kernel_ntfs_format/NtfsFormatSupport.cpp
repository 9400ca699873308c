/*
 * Creates sparse image files, reads and marks their sectors through plain file streams, and
 * presents an image to the kernel code as disk 0 of the device map. Because the streams bypass the
 * device, tests can check on their own what the kernel wrote. The map and the platform state are
 * shared by the whole process, and both MappedDisk and OpenSystemDisk reset and reload them, so
 * two disks cannot be in use side by side. The remaining functions run or read the output of
 * outside tools.
 */
#include "NtfsFormatSupport.h"

#include "kernel/base/FileSystemCodes.h"
#include "kernel/os/CKPlatform.h"
#include "kernel/os/DriveInformation.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "tests/support/ListedDevice.h"
#include "tests/support/TestEnv.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>

namespace ntfsformattest {

std::string Quote(const std::string& s) { return kvtest::ShellQuote(s); }

// The folder is chosen on the first call and then shared, so a repeated name replaces the earlier
// image. The old file is removed first because truncate alone would keep its contents.
std::string BlankImage(const std::string& name, uint64_t sectors)
{
    static const std::string dir = kvtest::ScratchDir("ntfs_format");
    const std::string path = dir + "/" + name;
    kvtest::RunTool("rm -f " + Quote(path) + " && truncate -s " + std::to_string(sectors * 512) + " " + Quote(path));
    return path;
}

std::string Sectors(const std::string& image, uint64_t first, uint64_t count)
{
    // Streams seek with 64-bit offsets on every build (fseek's long is 32-bit on Windows).
    std::string out(count * 512, '\0');
    std::ifstream f(kvtest::NativePath(image), std::ios::binary);
    EXPECT_TRUE(f.good()) << image;
    f.seekg(static_cast<std::streamoff>(first * 512));
    f.read(&out[0], static_cast<std::streamsize>(out.size()));
    // A read past the end of the file gives a shorter string, and a file that did not open gives
    // an empty one.
    out.resize(static_cast<size_t>(f.gcount()));
    return out;
}

void Mark(const std::string& image, std::initializer_list<uint64_t> sectors)
{
    // Opening for both reading and writing keeps the rest of the image; an output-only stream
    // would empty it.
    std::fstream f(kvtest::NativePath(image), std::ios::binary | std::ios::in | std::ios::out);
    ASSERT_TRUE(f.good()) << image;
    for (uint64_t s : sectors) {
        f.seekp(static_cast<std::streamoff>(s * 512));
        f.write("OLD DATA", 8);
    }
}

// The device is built from values filled in here, so a test can claim a geometry or sector size
// the file knows nothing of. The sector count follows from the size: 16 MiB at 4096 bytes per
// sector gives 4096.
MappedDisk::MappedDisk(const std::string& image, const std::string& options, uint32_t bytesPerSector, uint32_t heads,
                       uint32_t sectorsPerTrack)
{
    Platform().Reset();
    std::string map = "disk 0 " + image;
    if (!options.empty())
        map += " " + options;
    map += "\n";
    EXPECT_TRUE(DeviceMap::LoadText(map, kvtest::NativePathU16(kvtest::ScratchDir("ntfs_format_map")).c_str()))
        << DeviceMap::LastError();
    Platform().CollectDriveInformation(true);
    std::ifstream f(kvtest::NativePath(image), std::ios::binary | std::ios::ate);
    EXPECT_TRUE(f.good()) << image;
    sDeviceInformation info;
    info.deviceId = 128;
    info.kind = kKindFixedDisk;
    info.heads = heads;
    info.sectorsPerTrack = sectorsPerTrack;
    info.bytesPerSector = bytesPerSector;
    info.totalSectors = f.good() ? static_cast<uint64_t>(f.tellg()) / bytesPerSector : 0;
    info.system_name = CKString(u"80h");
    m_device.reset(new CKDevice(info));
}

// The partition holds a pointer to the device, so it goes first, and both go before the map
// beneath them is unloaded.
MappedDisk::~MappedDisk()
{
    m_partition.reset();
    m_device.reset();
    DeviceMap::Unload();
    Platform().Reset();
}

// Each call replaces the partition of the call before. The file system is checked before the cast,
// so a volume recognised as anything else gives null.
CKDriveNTFS* MappedDisk::Mount(uint64_t first, uint64_t count)
{
    m_partition.reset(new CKPartition(m_device.get(), 0, 0, static_cast<int64_t>(first), static_cast<int64_t>(count),
                                      FsCode::Ntfs, 0x07, nullptr));
    CKDrive* d = m_partition->GetVolume();
    return d != nullptr && d->GetFileSystem() == FsCode::Ntfs ? static_cast<CKDriveNTFS*>(d) : nullptr;
}

std::unique_ptr<CKDevice> OpenSystemDisk(const std::string& image, const std::string& more)
{
    Platform().Reset();
    if (!DeviceMap::LoadText("disk 0 \"" + image + "\"\n" + more,
                             kvtest::NativePathU16(kvtest::ScratchDir("ntfs_format_map")).c_str())) {
        // ASSERT macros need a void function, so the failure is recorded by hand and null
        // returned.
        ADD_FAILURE() << DeviceMap::LastError();
        return nullptr;
    }
    Platform().CollectDriveInformation(true);
    return kvtest::ListedDevice(128);
}

// Takes the first match of the key with its colon: "Cluster Size: 4096" gives "4096". A missing
// key and an empty value both give an empty string.
std::string InfoValue(const std::string& text, const std::string& key)
{
    size_t at = text.find(key + ":");
    if (at == std::string::npos)
        return std::string();
    at += key.size() + 1;
    const size_t end = text.find('\n', at);
    std::string v = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t'))
        v.erase(v.begin());
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r'))
        v.pop_back();
    return v;
}

// Looks only for the device node and the program; no mount is tried.
bool FuseAvailable()
{
    return kvtest::RunTool("test -c /dev/fuse && command -v ntfs-3g >/dev/null && command -v fusermount >/dev/null") == 0 ||
           kvtest::RunTool("test -c /dev/fuse && command -v ntfs-3g >/dev/null") == 0;
}

} // namespace ntfsformattest
