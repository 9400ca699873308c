#include "kernel/devices/CKDevices.h"

#include "kernel/devices/CKDevice.h"
#include "kernel/devices/CKDynamicDatabase.h"
#include "kernel/volumes/CKDrive.h"
#include "kernel/volumes/CKDrives.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/os/CKPlatform.h"
#include "kernel/base/Events.h"
#include "kernel/base/EventsSink.h"
#include "kernel/base/DeviceKindName.h"
#include "kernel/base/KernelMessages.h"
#include "kernel/volumes/VolumeFactory.h"

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace {

CKDevices* g_devices = nullptr;

void ShowStatus(const CKString& text)
{
    if (Events* sink = GetKernelEvents())
        sink->ShowStatus(text);
}

// " (C:,D:)": the letters whose volumes lie on the device, in alphabetical
// order; empty when there are none.
CKString LetterList(const sDeviceInformation& record)
{
    CKString list;
    for (uint8_t letter = 0; letter < 26; ++letter) {
        if (record.letterStarts[letter] == -1)
            continue;
        CKString one(list.IsEmpty() ? u" (A:" : u",A:");
        one.SetAt(list.IsEmpty() ? 2 : 1, static_cast<char16_t>(u'A' + letter));
        list += one;
    }
    if (!list.IsEmpty())
        list += u")";
    return list;
}

} // namespace

CKDevices::CKDevices(uint32_t skipFloppies, uint32_t skipHardDisks, uint32_t skipCdroms)
    : m_skipFloppies(skipFloppies), m_skipHardDisks(skipHardDisks), m_skipCdroms(skipCdroms)
{
}

CKDevices::~CKDevices()
{
    Clear();
    while (!m_images.empty())
        m_images.pop_back();
}

// Last first: an array goes before the devices it reads.
void CKDevices::Clear()
{
    while (!m_devices.empty())
        m_devices.pop_back();
}

uint32_t CKDevices::GetCount() const { return static_cast<uint32_t>(m_devices.size() + m_images.size()); }

CKDevice* CKDevices::GetAt(uint32_t index) const
{
    if (index < m_devices.size())
        return m_devices[index].get();
    index -= static_cast<uint32_t>(m_devices.size());
    return index < m_images.size() ? m_images[index].get() : nullptr;
}

uint32_t CKDevices::CloseImage(int64_t identity)
{
    for (auto it = m_images.begin(); it != m_images.end(); ++it) {
        if (static_cast<int64_t>(reinterpret_cast<uintptr_t>(it->get())) != identity)
            continue;
        m_images.erase(it);
        return 1;
    }
    return 0;
}

namespace {

// Appends a device the list then owns; false (and the device deleted) when
// the list cannot grow.
bool Adopt(std::vector<std::unique_ptr<CKDevice>>& list, CKDevice* device)
{
    std::unique_ptr<CKDevice> owned(device);
    if (!owned)
        return false;
    try {
        list.push_back(std::move(owned));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

} // namespace

bool CKDevices::AddImage(CKDevice* device) { return Adopt(m_images, device); }

namespace {

// The volumes of kept images stay while the drive list is rebuilt.
void DetachImageVolumes(const std::vector<std::unique_ptr<CKDevice>>& images, CKDrives* drives, bool detach)
{
    if (!drives)
        return;
    for (const std::unique_ptr<CKDevice>& device : images) {
        for (uint32_t d = 0; d < device->GetDriveCount(); ++d) {
            if (detach)
                drives->Remove(device->GetDrive(d));
            else
                drives->Add(device->GetDrive(d));
        }
    }
}

} // namespace

bool CKDevices::AddDevice(CKDevice* device) { return Adopt(m_devices, device); }

uint32_t CKDevices::EnumerateDevices()
{
    ShowStatus(GetKernelMessage(KernelMsg::AnalyzingDevices));

    // Devices first: their partitions take their volumes out of the drive
    // list as they go; what is left there belongs to no partition.
    Clear();
    DetachImageVolumes(m_images, GetKernelDrives(), true);
    if (CKDrives* drives = GetKernelDrives())
        drives->Clear();
    CloseAllDeviceHandles();

    tVECTOR<sDeviceInformation*> records;
    if (!(m_skipFloppies && m_skipHardDisks && m_skipCdroms))
        CollectDeviceInformation(records, m_skipFloppies != 0, m_skipHardDisks != 0, m_skipCdroms != 0);

    GetDynamicDatabase().Reset();
    for (uint32_t i = 0; i < records.GetCount(); ++i)
        if ((*records.GetAt(i))->deviceId != kNoDevice)
            AddEnumeratedDevice(**records.GetAt(i));
    // One array per dynamic volume, over the disks just read.
    GetDynamicDatabase().BuildDynamicVolumes(*this);
    for (uint32_t i = 0; i < records.GetCount(); ++i)
        if ((*records.GetAt(i))->deviceId == kNoDevice)
            AddOsListedVolumes(**records.GetAt(i));

    for (uint32_t i = 0; i < records.GetCount(); ++i)
        delete *records.GetAt(i);
    DetachImageVolumes(m_images, GetKernelDrives(), false);
    if (CKDrives* drives = GetKernelDrives())
        drives->Sort();
    ShowStatus(CKString());
    return 1;
}

void CKDevices::AddEnumeratedDevice(sDeviceInformation& record)
{
    // A volume standing for a device of its own is named by its letter
    // already ("Virtual X:").
    ShowStatus(CKString(GetKernelMessage(KernelMsg::AnalyzingDevice)) +
               CKDevice::DisplayNameOf(record.kind, record.deviceId, record.system_name) +
               (record.kind == kKindVirtual ? CKString() : LetterList(record)));

    // The device reads its partition table and mounts the volumes, which
    // put themselves into the drive list.
    CKDevice* device = new (std::nothrow) CKDevice(record);
    if (!device || !AddDevice(device))
        return;

    // Letters by absolute start sector, each letter given once, and only
    // those of this device's own record.
    for (uint32_t i = 0;; ++i) {
        CKPartition* partition = device->GetPartition(i, PartFilter::All);
        if (!partition)
            break;
        const int64_t start = partition->GetFirstSector();
        for (uint8_t letter = 0; letter < 26; ++letter) {
            if (record.letterStarts[letter] != start)
                continue;
            if (!partition->GetVolume())
                partition->SetLetter(letter);
            record.letterStarts[letter] = -1;
            break;
        }
    }
}

void CKDevices::AddOsListedVolumes(const sDeviceInformation& record)
{
    CKDrives* drives = GetKernelDrives();
    if (!drives)
        return;
    for (uint8_t letter = 0; letter < 26; ++letter) {
        if (record.letterStarts[letter] != 0)
            continue;
        CKString status(GetKernelMessage(KernelMsg::AnalyzingDevice));
        const char16_t name[3] = {static_cast<char16_t>(u'A' + letter), u':', 0};
        status += name;
        ShowStatus(status);
        CKDrive* drive = CreateOsListedVolume(letter);
        if (drive && !drives->Add(drive))
            delete drive;
    }
}

CKDevices* GetKernelDevices() { return g_devices; }

void SetKernelDevices(CKDevices* devices) { g_devices = devices; }
