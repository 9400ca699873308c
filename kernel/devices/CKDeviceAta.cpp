// The device's ATA identity and S.M.A.R.T. attributes: only disks talk ATA.
#include "kernel/devices/CKDevice.h"

#include "kernel/os/AtaSmart.h"
#include "kernel/os/DriveInformation.h"

namespace {

bool TalksAta(uint8_t kind) { return kind == kKindFixedDisk || kind == kKindRemovableDisk; }

} // namespace

uint32_t CKDevice::GetBusPosition(bool& ata, bool& primary, bool& master) const
{
    // For other kinds the three flags stay as the caller set them, so they mean nothing after a 0
    // from this branch.
    return TalksAta(m_kind) ? GetAtaBusPosition(m_id, ata, primary, master) : 0;
}

uint32_t CKDevice::GetIdentifyInfo(sAtaIdentifyInfo& info) const
{
    // Cleared so that a caller reusing the structure does not see another device's identity.
    if (!TalksAta(m_kind)) {
        info = sAtaIdentifyInfo();
        return 0;
    }
    return GetAtaIdentifyInfo(m_id, info);
}

uint32_t CKDevice::GetSmartAttributeIds(tVECTOR<uint8_t>& ids) const
{
    // The list is emptied here too, so no earlier ids survive.
    if (!TalksAta(m_kind)) {
        ids.RemoveAll();
        return 0;
    }
    return GetSmartAttributeIdList(m_id, ids);
}

uint32_t CKDevice::GetSmartAttribute(uint8_t attribute, CKString& name, uint8_t& value, uint8_t& worst,
                                     uint8_t& threshold, bool& advisory, bool& offline, uint8_t& status,
                                     uint64_t& raw) const
{
    // Unlike the two methods above, this leaves the outputs untouched; the caller must look at the
    // return value first.
    if (!TalksAta(m_kind))
        return 0;
    return ReadSmartAttribute(m_id, attribute, name, value, worst, threshold, advisory, offline, status, raw);
}
