/*
 * Copies S.M.A.R.T. readings out of the devices into plain strings, so the snapshot keeps no
 * pointer to a device and can be listed after the kernel lock is released. ReadSmartSnapshot walks
 * the devices once and formats each cell through Wide and Number, in the order the device gave its
 * ids.
 */
#include "ui/explorer/win32/SmartSnapshot.h"

#include "kernel/api/Device.h"
#include "ui/explorer/win32/SmartDescriptions.h"

#include <cwchar>

namespace {

std::wstring Wide(const CKString& text)
{
    // Goes unit by unit, which keeps surrogate pairs whole because wchar_t is 16 bits on Windows;
    // a null text gives an empty string.
    std::wstring out;
    for (const char16_t* p = text.c_str(); p && *p; ++p)
        out += static_cast<wchar_t>(*p);
    return out;
}

std::wstring Number(long long value)
{
    // The longest 64-bit value, -9223372036854775808, takes 20 characters and the terminator, so
    // 32 is enough.
    wchar_t text[32];
    std::swprintf(text, 32, L"%lld", value);
    return text;
}

} // namespace

sSmartSnapshot ReadSmartSnapshot(const std::vector<Device*>& devices, int64_t selectedId)
{
    sSmartSnapshot snapshot;
    for (Device* device : devices) {
        if (!device)
            continue;
        tVECTOR<uint8_t> ids;
        if (!device->GetSmartAttributeIds(ids))
            continue;
        if (selectedId != 0 && device->GetId() != selectedId)
            continue;
        // A device that answers with an empty id list still gets its group, with a header and no
        // rows.
        sSmartGroup group;
        group.header = Wide(device->GetBiosName()) + L" [" + Wide(device->GetDisplayName()) + L"]";
        for (uint32_t i = 0; i < ids.GetCount(); ++i) {
            const uint8_t id = *ids.GetAt(i);
            CKString name;
            uint8_t value = 0, worst = 0, threshold = 0, status = 0;
            bool advisory = false, offline = false;
            uint64_t raw = 0;
            // An attribute the drive no longer answers keeps its row
            // with zeros, as the kernel leaves them.
            device->GetSmartAttribute(id, name, value, worst, threshold, advisory, offline, status, raw);
            sSmartRow row;
            row.cells[0] = Number(id);
            row.cells[1] = Wide(name);
            row.cells[2] = Number(value);
            row.cells[3] = Number(worst);
            row.cells[4] = Number(threshold);
            row.cells[5] = Number(advisory ? 1 : 0);
            row.cells[6] = Number(offline ? 1 : 0);
            row.cells[7] = Number(status);
            row.cells[8] = Number(static_cast<long long>(raw));
            row.cells[9] = GetSmartAttributeDescription(id);
            group.rows.push_back(std::move(row));
        }
        snapshot.groups.push_back(std::move(group));
    }
    return snapshot;
}
