#pragma once
// ATA identification and S.M.A.R.T. attributes of a disk on the NT family,
// through the system's S.M.A.R.T. control codes on the device's cached
// handle (CKPlatform). Every function answers 1 on success and 0 when a
// system call or the drive fails; on failure the out values keep their
// defaults (empty texts, 0, 255 for the ATA version).
//
// The Windows 95/98/Me forms (ATA command blocks and ATAPI packets through
// a real-mode driver) are not part of this build.
#include "kernel/base/CKString.h"
#include "kernel/base/tVECTOR.h"
#include "kernel/os/AtaIdentify.h"

#include <cstdint>

// Where the drive sits: ATA or ATAPI, primary or secondary channel, master
// or slave (the lowest bit of the system's IDE device map).
uint32_t GetAtaBusPosition(uint8_t id, bool& ata, bool& primary, bool& master);
// One ATA command: with a buffer (512 bytes) the drive's data come back in
// it, without one the command is only sent.
uint32_t SmartCommand(uint8_t id, uint8_t* buffer, uint8_t command, uint8_t feature);
// Identity, capacity, standard and S.M.A.R.T. capabilities.
uint32_t GetAtaIdentifyInfo(uint8_t id, sAtaIdentifyInfo& info);
// Ids of the used attribute slots, in slot order (the list is cleared).
uint32_t GetSmartAttributeIdList(uint8_t id, tVECTOR<unsigned char>& ids);
// One attribute by its id.
uint32_t ReadSmartAttribute(uint8_t id, uint8_t attribute, CKString& name, uint8_t& value, uint8_t& worst,
                            uint8_t& threshold, bool& advisory, bool& offline, uint8_t& status, uint64_t& raw);
