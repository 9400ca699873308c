/*
 * Gives the array tests plain values to compare, and opens the kernel they run on. A saved mdir
 * listing and a walk of a mounted volume both become sets of paths in one form, so order doesn't
 * matter and they compare directly. Open fills m_root and then m_devices, so it must succeed
 * before a test asks for a device.
 */
#include "tests/kernel_arrays/ArraysTestSupport.h"

#include "kernel/api/CIDevice.h"
#include "kernel/volumes/CKDrive.h"
#include "kernel/volumes/CKEntry.h"
#include "tests/support/Utf8Text.h"

#include <sstream>

namespace arrtest {

std::set<std::string> ListFile(const std::string& linuxPath)
{
    std::set<std::string> out;
    std::istringstream in(kvtest::ReadFileBytes(linuxPath));
    std::string line;
    while (std::getline(in, line)) {
        // Lines without the prefix are skipped; "::/DOCS/" is stored as "DOCS/".
        if (line.rfind("::/", 0) == 0)
            out.insert(line.substr(3));
    }
    return out;
}

namespace {

void Walk(CKEntry* folder, const std::string& prefix, std::set<std::string>& out)
{
    for (bool folders : {true, false}) {
        for (uint32_t i = 0;; ++i) {
            CKEntry* e = folder->GetChild(folders, i);
            if (!e)
                break;
            // A deleted entry still takes up an index, so the scan goes on; only null ends it.
            if (e->IsDeleted())
                continue;
            const std::string path = prefix + kvtest::Utf8(e->GetName());
            out.insert(e->IsFolder() ? path + "/" : path);
            // A folder that repeats an ancestor is listed but not entered, otherwise a looped tree
            // would recurse without end.
            if (e->IsFolder() && !e->RepeatsAncestor())
                Walk(e, path + "/", out);
        }
    }
}

} // namespace

std::set<std::string> VolumeList(CKDrive* drive)
{
    std::set<std::string> out;
    CKEntry* root = drive ? drive->GetEntry(0) : nullptr;
    if (root)
        Walk(root, "", out);
    return out;
}

std::string ReadDevice(CKDevice* device, int64_t sectors)
{
    std::string bytes(static_cast<size_t>(sectors) * 512, '\0');
    for (int64_t at = 0; at < sectors;) {
        // The count is a uint8_t, so 600 sectors go as 255, 255 and 90.
        const uint8_t n = static_cast<uint8_t>(sectors - at < 255 ? sectors - at : 255);
        if (device->ReadSectors(at, n, &bytes[static_cast<size_t>(at) * 512]) != 0)
            return std::string();
        at += n;
    }
    return bytes;
}

bool KernelTest::Open(const std::vector<std::string>& disks, const std::string& extra)
{
    std::string map;
    for (size_t i = 0; i < disks.size(); ++i)
        map += "disk " + std::to_string(i) + " \"" + disks[i] + "\"\n";
    map += extra;
    Platform().Reset();
    if (!DeviceMap::LoadText(map, kvtest::NativePathU16(Fixture()).c_str())) {
        ADD_FAILURE() << DeviceMap::LastError();
        return false;
    }
    m_root = std::make_unique<CIRoot>();
    if (!m_root->Open(&events, 1, 0, 1))
        return false;
    // The list comes from m_root, and TearDown releases it first.
    m_devices.reset(m_root->GetDevices());
    return m_devices != nullptr;
}

CKDevice* KernelTest::Kernel(Device* device) { return CIDevice::KernelObjectOf(device); }

} // namespace arrtest
