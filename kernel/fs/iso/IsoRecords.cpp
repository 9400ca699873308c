/*
 * Steps through the variable-length records of a directory block and turns their identifier bytes
 * into names. Next hands out pointers into the caller's block, so the block must outlive the
 * record; DecodeIdentifier copies what it needs into a string of its own.
 */
#include "kernel/fs/iso/IsoRecords.h"

#include "kernel/base/LittleEndian.h"

#include <vector>

namespace iso {

bool CIsoRecordWalker::Next(sListedRecord& record)
{
    while (m_offset < m_bytes) {
        const uint32_t at = m_offset;
        const uint32_t length = m_block[at];
        if (length == 0 || length > m_bytes - at)
            return false;
        // Advanced before the record is judged, so a skipped one is not visited twice; length is
        // nonzero here, which makes the loop end.
        m_offset = at + length;
        if (length < kMinRecordBytes)
            continue;
        const uint8_t* r = m_block + at;
        const uint32_t idLength = r[offsetof(sDirectoryRecord, identifierLength)];
        if (idLength == 0 || sizeof(sDirectoryRecord) + idLength > length)
            continue;
        record.extent = le::Load32(r + offsetof(sDirectoryRecord, extent));
        record.dataLength = le::Load32(r + offsetof(sDirectoryRecord, dataLength));
        record.flags = r[offsetof(sDirectoryRecord, flags)];
        record.recorded = r + offsetof(sDirectoryRecord, recorded);
        record.identifier = r + sizeof(sDirectoryRecord);
        record.identifierLength = idLength;
        record.self = idLength == 1 && record.identifier[0] == 0;
        record.parent = idLength == 1 && record.identifier[0] == 1;
        return true;
    }
    return false;
}

CKString DecodeIdentifier(const uint8_t* identifier, uint32_t length, bool joliet)
{
    std::vector<char16_t> units;
    if (joliet) {
        for (uint32_t i = 0; i + 1 < length; i += 2) {
            const char16_t c = static_cast<char16_t>((identifier[i] << 8) | identifier[i + 1]);
            if (c == u';')
                break;
            units.push_back(c);
        }
    } else {
        for (uint32_t i = 0; i < length && identifier[i] != ';'; ++i)
            units.push_back(identifier[i]);
    }
    // Done after the version is cut: "README.;1" first becomes "README." and then "README", and a
    // lone dot becomes an empty name.
    if (!units.empty() && units.back() == u'.')
        units.pop_back();
    // The terminator is added even to an empty name, so data() points at a valid string.
    units.push_back(0);
    return CKString(units.data());
}

} // namespace iso
