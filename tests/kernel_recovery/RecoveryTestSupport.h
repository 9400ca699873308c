#pragma once
// What the recovery tests share: the fixture's NTFS source images and
// their reference files, and the volumes behind the device map (the source
// as disk 0, a FAT target as disk 1), both in the kernel's drive list.
#include "kernel/devices/CKDevice.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/volumes/CKDrives.h"
#include "kernel/volumes/CKEntry.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace rectest {

std::string Fixture(const std::string& name);
bool FixtureReady(std::string* reason);
std::string Bytes(const std::string& linuxPath);
// The record the fixture noted for a path of an image, -1 when absent.
int64_t RecordOf(const std::string& image, const std::string& path);
// The modification time the mount showed for a path (seconds since 1970).
long long MtimeOf(const std::string& image, const std::string& path);

class Volumes {
public:
    // source: an NTFS image; target: a FAT or NTFS image, or empty; extra
    // map lines.
    Volumes(const std::string& source, const std::string& target, const std::string& extra = "");
    ~Volumes();
    CKDrive* Source() const;
    CKDrive* Target() const;
    // The source entry of a path ("comp\\text.txt"), deleted ones too.
    CKEntry* Entry(const std::string& path) const;
    // A path on the target: its kernel name, "\", rel.
    CKString OnTarget(const std::string& rel) const;

private:
    CKDrives m_drives;
    std::unique_ptr<CKDevice> m_devices[2];
    std::unique_ptr<CKPartition> m_partitions[2];
};

} // namespace rectest

#define RECOVERY_REQUIRE_FIXTURE()                                                                                    \
    do {                                                                                                              \
        std::string why_;                                                                                             \
        if (!rectest::FixtureReady(&why_))                                                                            \
            GTEST_SKIP() << why_;                                                                                     \
    } while (0)
