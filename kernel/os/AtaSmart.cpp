/*
 * Reads a drive's identity and S.M.A.R.T. data by sending ATA commands through the system's
 * control codes. SmartCommand builds a request and passes it to Control, which runs it on the
 * platform's cached handle; the 512-byte blocks that come back go to the parsers of AtaIdentify.h.
 * The drive's place on the bus is asked anew for each command, so this code keeps no state of its
 * own between calls.
 */
#include "kernel/os/AtaSmart.h"

#include "kernel/base/AtaNames.h"
#include "kernel/os/CKPlatform.h"
#include "kernel/os/DeviceApi.h"
#include "kernel/os/DeviceIoctl.h"

#include <cstddef>
#include <cstring>

namespace {

constexpr uint8_t kIdentifyDevice = 0xEC;
constexpr uint8_t kIdentifyPacket = 0xA1;
constexpr uint8_t kSmart = 0xB0;
constexpr uint8_t kReadData = 0xD0;
constexpr uint8_t kReadThresholds = 0xD1;
constexpr uint8_t kReturnStatus = 0xDA;
constexpr uint32_t kSmartCommandsBit = 4; // capability bit 2

// The transferred length is cut to outSize, so callers can compute with it without passing the end
// of their buffer. They still check it for a short answer, since success alone does not promise a
// full structure.
bool Control(uint8_t id, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD& returned)
{
    returned = 0;
    HANDLE h = Platform().GetDeviceHandle(id);
    const BOOL ok = DeviceApi().DeviceIoControl(h, code, in, inSize, out, outSize, &returned, nullptr);
    if (returned > outSize)
        returned = outSize;
    return ok != 0;
}

} // namespace

uint32_t GetAtaBusPosition(uint8_t id, bool& ata, bool& primary, bool& master)
{
    GETVERSIONINPARAMS v;
    std::memset(&v, 0, sizeof v);
    DWORD returned = 0;
    if (!Control(id, SMART_GET_VERSION, nullptr, 0, &v, sizeof v, returned) || returned < sizeof v ||
        (v.fCapabilities & kSmartCommandsBit) == 0)
        return 0;
    // Bits 0-3 count as ATA and 4-7 as ATAPI; bit 5 as the lowest one set gives ATAPI, primary,
    // slave.
    for (uint8_t bit = 0; bit < 8; ++bit) {
        if ((v.bIDEDeviceMap & (1u << bit)) == 0)
            continue;
        ata = bit < 4;
        primary = (bit & 2) == 0;
        master = (bit & 1) == 0;
        return 1;
    }
    return 0;
}

uint32_t SmartCommand(uint8_t id, uint8_t* buffer, uint8_t command, uint8_t feature)
{
    bool ata = true, primary = true, master = true;
    // An unknown position is no failure: the command then goes out addressed to the master.
    if (!GetAtaBusPosition(id, ata, primary, master))
        master = true;
    SENDCMDINPARAMS in;
    std::memset(&in, 0, sizeof in);
    in.cBufferSize = buffer ? kAtaBlockBytes : 0;
    in.irDriveRegs.bFeaturesReg = feature;
    in.irDriveRegs.bSectorCountReg = buffer ? 1 : 0;
    in.irDriveRegs.bSectorNumberReg = feature == kReadData || feature == kReadThresholds ? 1 : 0;
    // 0x4F and 0xC2 are the signature the ATA standard requires in the cylinder registers of a
    // S.M.A.R.T. command.
    in.irDriveRegs.bCylLowReg = command == kSmart ? 0x4F : 0;
    in.irDriveRegs.bCylHighReg = command == kSmart ? 0xC2 : 0;
    in.irDriveRegs.bDriveHeadReg = master ? 0xA0 : 0xB0;
    in.irDriveRegs.bCommandReg = command;
    in.bDriveNumber = 0;
    const size_t head = offsetof(SENDCMDOUTPARAMS, bBuffer);
    uint8_t out[head + kAtaBlockBytes];
    std::memset(out, 0, sizeof out);
    DWORD returned = 0;
    const DWORD inSize = static_cast<DWORD>(offsetof(SENDCMDINPARAMS, bBuffer));
    if (!Control(id, buffer ? SMART_RCV_DRIVE_DATA : SMART_SEND_DRIVE_COMMAND, &in, inSize, out, sizeof out,
                 returned) ||
        returned < head)
        return 0;
    SENDCMDOUTPARAMS status;
    std::memcpy(&status, out, head);
    if (status.DriverStatus.bDriverError != 0)
        return 0;
    if (buffer) {
        // Control caps the length at the size of out, so at most 512 bytes are copied, and a
        // shorter answer leaves zeros behind it. A failed command returns earlier and leaves the
        // buffer untouched.
        std::memset(buffer, 0, kAtaBlockBytes);
        std::memcpy(buffer, out + head, returned - head);
    }
    return 1;
}

uint32_t GetAtaIdentifyInfo(uint8_t id, sAtaIdentifyInfo& result)
{
    result = sAtaIdentifyInfo();
    uint8_t block[kAtaBlockBytes];
    if (!SmartCommand(id, block, kIdentifyDevice, 0) && !SmartCommand(id, block, kIdentifyPacket, 0))
        return 0;
    // Filled apart from result, so a failed read of the data page below leaves result at its
    // defaults although the identify data arrived.
    sAtaIdentifyInfo info;
    ParseAtaIdentify(block, info);
    bool needsStatus = false;
    info.smartSupport = SmartSupportFromIdentify(block, needsStatus);
    if (needsStatus && !SmartCommand(id, nullptr, kSmart, kReturnStatus))
        info.smartSupport = 2;
    uint8_t page[kAtaBlockBytes];
    if (!SmartCommand(id, page, kSmart, kReadData))
        return 0;
    ParseSmartCapabilities(page, info);
    result = info;
    return 1;
}

uint32_t GetSmartAttributeIdList(uint8_t id, tVECTOR<unsigned char>& ids)
{
    ids.RemoveAll();
    uint8_t page[kAtaBlockBytes];
    if (!SmartCommand(id, page, kSmart, kReadData))
        return 0;
    uint8_t found[kSmartSlots];
    const uint32_t n = SmartAttributeIds(page, found);
    for (uint32_t i = 0; i < n; ++i)
        ids.Add(found[i]);
    return 1;
}

uint32_t ReadSmartAttribute(uint8_t id, uint8_t attribute, CKString& name, uint8_t& value, uint8_t& worst,
                            uint8_t& threshold, bool& advisory, bool& offline, uint8_t& status, uint64_t& raw)
{
    uint8_t page[kAtaBlockBytes];
    uint8_t thresholds[kAtaBlockBytes];
    if (!SmartCommand(id, page, kSmart, kReadData))
        return 0;
    const int32_t slot = FindSmartSlot(page, attribute);
    // The thresholds are fetched only once the slot is known, which spares a command when the page
    // lacks the attribute.
    if (slot < 0 || !SmartCommand(id, thresholds, kSmart, kReadThresholds))
        return 0;
    sSmartAttribute a;
    ReadSmartSlot(page, thresholds, slot, a);
    name = CKString(GetSmartAttributeName(attribute));
    value = a.value;
    worst = a.worst;
    threshold = a.threshold;
    advisory = a.advisory;
    offline = a.offline;
    status = a.status;
    raw = a.raw;
    return 1;
}
