/*
 * Looks up expected values in the fixture's tab-separated text files and mounts its images as
 * kernel volumes. A Volumes object resets the platform, loads a device map, then builds a device
 * and a partition for each image, from which Source, Target and Entry get their drive. Platform,
 * device map and kernel drive list are global, so only one Volumes may live at a time; its
 * destructor clears them again.
 */
#include "RecoveryTestSupport.h"

#include "kernel/base/FileSystemCodes.h"
#include "kernel/os/CKPlatform.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "kernel/volumes/CKDrive.h"
#include "tests/support/ImageFiles.h"

#include <sstream>

namespace rectest {

std::string Fixture(const std::string& name) { return kvtest::FixtureDir("kernel_recovery") + "/" + name; }

std::string Bytes(const std::string& linuxPath) { return kvtest::ReadFileBytes(linuxPath); }

// A marker file counts only when it has content, since an empty one reads like an absent one.
// SKIPPED is looked at first and wins even beside DONE. The reason is written only when the result
// is false.
bool FixtureReady(std::string* reason)
{
    const std::string skipped = Bytes(Fixture("SKIPPED"));
    if (!skipped.empty()) {
        *reason = "fixture skipped: " + skipped;
        return false;
    }
    if (Bytes(Fixture("DONE")).empty()) {
        *reason = "fixture images missing";
        return false;
    }
    return true;
}

namespace {

// Splits at the first tab, skips lines without one and returns the other side of the first match,
// or an empty string. For a line holding 64, a tab and a.txt, the key a.txt with keyFirst false
// gives 64.
std::string Column(const std::string& file, const std::string& key, bool keyFirst)
{
    std::istringstream in(Bytes(file));
    std::string line;
    while (std::getline(in, line)) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        const std::string a = line.substr(0, tab), b = line.substr(tab + 1);
        if ((keyFirst ? a : b) == key)
            return keyFirst ? b : a;
    }
    return std::string();
}

} // namespace

int64_t RecordOf(const std::string& image, const std::string& path)
{
    const std::string r = Column(Fixture(image + ".paths"), path, false);
    return r.empty() ? -1 : std::stoll(r);
}

long long MtimeOf(const std::string& image, const std::string& path)
{
    const std::string r = Column(Fixture(image + ".mtime"), path, true);
    return r.empty() ? -1 : std::stoll(r);
}

Volumes::Volumes(const std::string& source, const std::string& target, const std::string& extra)
{
    Platform().Reset();
    std::string map = "disk 0 " + source + "\n";
    if (!target.empty())
        map += "disk 1 " + target + "\n";
    map += extra;
    EXPECT_TRUE(DeviceMap::LoadText(map, kvtest::NativePathU16(Fixture("")).c_str())) << DeviceMap::LastError();
    Platform().CollectDriveInformation(true);
    SetKernelDrives(&m_drives);
    for (int i = 0; i < (target.empty() ? 1 : 2); ++i) {
        sDeviceInformation info;
        info.deviceId = static_cast<uint8_t>(128 + i);
        info.kind = kKindFixedDisk;
        info.heads = 255;
        info.sectorsPerTrack = 63;
        info.bytesPerSector = 512;
        const std::string image = Bytes(i == 0 ? source : target);
        info.totalSectors = static_cast<int64_t>(image.size() / 512);
        m_devices[i].reset(new CKDevice(info));
        // A target made by mkntfs is NTFS, any other FAT32.
        const bool ntfs = i == 0 || (image.size() >= 11 && image.compare(3, 8, "NTFS    ") == 0);
        m_partitions[i].reset(new CKPartition(m_devices[i].get(), 0, 0, 0, info.totalSectors,
                                              ntfs ? FsCode::Ntfs : FsCode::Fat32, ntfs ? 0x07 : 0x0C, nullptr));
    }
}

Volumes::~Volumes()
{
    // Each partition was built on a raw pointer to its device, so partitions go first.
    for (auto& p : m_partitions)
        p.reset();
    for (auto& d : m_devices)
        d.reset();
    SetKernelDrives(nullptr);
    DeviceMap::Unload();
    Platform().Reset();
}

CKDrive* Volumes::Source() const { return m_partitions[0] ? m_partitions[0]->GetVolume() : nullptr; }

CKDrive* Volumes::Target() const { return m_partitions[1] ? m_partitions[1]->GetVolume() : nullptr; }

CKEntry* Volumes::Entry(const std::string& path) const
{
    CKDrive* d = Source();
    if (!d)
        return nullptr;
    // Widens byte by byte, so only ASCII paths come through intact.
    std::u16string p(path.begin(), path.end());
    return FindEntryOnDrive(d, CKString(p.c_str()), true);
}

CKString Volumes::OnTarget(const std::string& rel) const
{
    // Needs a Volumes built with a target; Target() is null without one.
    CKString path = Target()->GetName();
    std::u16string r(rel.begin(), rel.end());
    path += u"\\";
    path += CKString(r.c_str());
    return path;
}

} // namespace rectest
