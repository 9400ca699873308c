#include "kernel/devices/CKDevices.h"

#include "kernel/devices/CKDevice.h"
#include "kernel/devices/CKDynamicDatabase.h"
#include "kernel/volumes/CKDrive.h"
#include "kernel/volumes/CKDrives.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/os/CKPlatform.h"
#include "kernel/base/Events.h"
#include "kernel/base/EventsSink.h"
#include "kernel/base/KernelMessages.h"
#include "kernel/volumes/VolumeFactory.h"

#include <cstdint>
#include <new>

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
    while (m_images.GetCount() > 0)
        delete m_images.RemoveLast();
}

void CKDevices::Clear()
{
    while (m_devices.GetCount() > 0)
        delete m_devices.RemoveLast();
    m_devices.RemoveAll();
}

uint32_t CKDevices::GetCount() const { return m_devices.GetCount() + m_images.GetCount(); }

CKDevice* CKDevices::GetAt(uint32_t index) const
{
    if (index < m_devices.GetCount())
        return *m_devices.GetAt(index);
    index -= m_devices.GetCount();
    return index < m_images.GetCount() ? *m_images.GetAt(index) : nullptr;
}

uint32_t CKDevices::CloseImage(int64_t identity)
{
    for (uint32_t i = 0; i < m_images.GetCount(); ++i) {
        CKDevice* device = *m_images.GetAt(i);
        if (static_cast<int64_t>(reinterpret_cast<uintptr_t>(device)) != identity)
            continue;
        m_images.RemoveAt(i);
        delete device;
        return 1;
    }
    return 0;
}

bool CKDevices::AddImage(CKDevice* device)
{
    if (!device)
        return false;
    if (!m_images.Add(device)) {
        delete device;
        return false;
    }
    return true;
}

namespace {

// The volumes of kept images stay while the drive list is rebuilt.
void DetachImageVolumes(const tVECTOR<CKDevice*>& images, CKDrives* drives, bool detach)
{
    if (!drives)
        return;
    for (uint32_t i = 0; i < images.GetCount(); ++i) {
        CKDevice* device = *images.GetAt(i);
        for (uint32_t d = 0; d < device->GetDriveCount(); ++d) {
            if (detach)
                drives->Remove(device->GetDrive(d));
            else
                drives->Add(device->GetDrive(d));
        }
    }
}

} // namespace

bool CKDevices::AddDevice(CKDevice* device)
{
    if (!device)
        return false;
    if (!m_devices.Add(device)) {
        delete device;
        return false;
    }
    return true;
}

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
    ShowStatus(CKString(GetKernelMessage(KernelMsg::AnalyzingDevice)) +
               CKDevice::KindAndNumber(record.kind, record.deviceId) + LetterList(record));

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
