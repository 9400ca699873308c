/*
 * Puts a damaged disk from memory behind a real CKDevice and reads its layout back as plain
 * records and bounds. OpenCase writes over the same scratch file each time, so a device from an
 * earlier case should be gone by then.
 */
#include "tests/kernel_ptables/FuzzDeviceTest.h"

#include "kernel/volumes/VolumeFactory.h"

#include <fstream>

namespace pttest {

void FuzzDeviceTest::SetUp()
{
    DeviceTest::SetUp();
    SetVolumeFactory(nullptr);
    m_path = kvtest::ScratchDir("ptables-fuzz") + "/disk.img";
}

std::unique_ptr<CKDevice> FuzzDeviceTest::OpenCase(Case& c)
{
    {
        // The inner block closes the file before Open maps it.
        std::ofstream f(kvtest::NativePath(m_path), std::ios::binary | std::ios::trunc);
        f.write(c.disk.Bytes().data(), static_cast<std::streamsize>(c.disk.Bytes().size()));
    }
    // Set before Open, because building the device can already ask.
    events.defaultConfirm = c.Answer();
    events.ClearCalls();
    return Open(c.disk.Bytes().empty() ? "disk 0 - nomedia\n" : "disk 0 \"" + m_path + "\"\n");
}

std::vector<_part_info> FuzzDeviceTest::Records(const CKDevice& device)
{
    std::vector<_part_info> out;
    for (const CKPartition* p : Partitions(device))
        out.push_back(_part_info{p->GetActive(), p->GetSegment(), p->GetStart(), p->GetSize(), p->GetFileSystem(),
                                 p->GetPartitionType()});
    return out;
}

sLayoutBounds FuzzDeviceTest::Bounds(const CKDevice& device, MemoryDisk& disk)
{
    sLayoutBounds bounds;
    bounds.totalSectors = device.GetTotalSectors();
    const int64_t headerLba = device.GetGptHeaderPosition();
    // A position of -1 means no GPT; the upper limit keeps Sector inside the disk.
    if (headerLba >= 0 && headerLba < disk.GetTotalSectors()) {
        const sGptHeader h = LoadGptHeader(disk.Sector(headerLba));
        bounds.gpt = true;
        bounds.firstUsable = h.firstUsableLba;
        bounds.lastUsable = h.lastUsableLba;
    }
    return bounds;
}

} // namespace pttest
