#include "kernel/fs/fat/FatFolderParser.h"

#include "kernel/fs/fat/FatNames.h"

#include <cstring>

namespace {

// More than 20 pieces is no name: a run of damaged slots.
constexpr size_t kMaxCollected = 20 * fat::kCharsPerPiece;

} // namespace

CKFatFolderParser::CKFatFolderParser(bool labelPass, bool withDeleted, uint32_t ownStart, uint32_t lastCluster)
    : m_labelPass(labelPass), m_withDeleted(withDeleted), m_ownStart(ownStart), m_lastCluster(lastCluster)
{
}

void CKFatFolderParser::ClearLongName()
{
    m_longName.clear();
    m_haveRun = false;
    m_longDeleted = false;
    m_checksum = -1;
    m_checksumMixed = false;
}

CKFatFolderParser::Result CKFatFolderParser::Feed(const uint8_t* slot, uint64_t position)
{
    const uint8_t first = slot[0];
    const uint8_t attributes = slot[11];
    if (first == fat::kSlotEnd)
        return kEnd;
    if (m_labelPass && attributes >= 0x40)
        return kEnd;

    if (first == '.') {
        // "." names the folder itself: children of a folder reached at
        // another cluster than it records are shifted by the same amount.
        fat::sFatDirEntry dot;
        std::memcpy(&dot, slot, sizeof(dot));
        if (slot[1] == ' ') {
            const uint32_t recorded = fat::StartCluster(dot);
            if (recorded >= fat::kFirstDataCluster && recorded <= m_lastCluster)
                m_startOffset = static_cast<int64_t>(m_ownStart) - recorded;
        }
        ClearLongName();
        return kContinue;
    }

    const bool deleted = first == fat::kSlotDeleted;
    if (attributes == fat::kAttrLongName) {
        if (!deleted && (first & fat::kLastPieceFlag) != 0)
            ClearLongName(); // a new name begins
        if (m_longName.size() > kMaxCollected)
            ClearLongName();
        if (!m_haveRun) {
            m_haveRun = true;
            m_runPosition = position;
        }
        if (deleted) {
            m_longDeleted = true;
        } else {
            const int32_t sum = slot[13];
            if (m_checksum >= 0 && m_checksum != sum)
                m_checksumMixed = true;
            m_checksum = sum;
        }
        char16_t piece[fat::kCharsPerPiece];
        const uint32_t n = fat::LongNamePiece(slot, piece);
        m_longName.insert(0, piece, n);
        return kContinue;
    }

    // A short entry ends the run of long-name pieces before it.
    bool useLong = m_haveRun && !m_longName.empty();
    if (useLong && m_longDeleted && !deleted)
        useLong = false; // pieces of a deleted name before a live entry
    if (useLong && !deleted && !m_longDeleted &&
        (m_checksumMixed || m_checksum != fat::ShortNameChecksum(slot)))
        useLong = false; // pieces of another entry, left behind
    const std::u16string longName = useLong ? m_longName : std::u16string();
    const uint64_t runPosition = useLong ? m_runPosition : position;
    ClearLongName();

    const uint8_t caseFlags = slot[12];
    CKString shortName = fat::ShortNameText(slot, deleted, !m_labelPass, 0);
    if (shortName.IsEmpty())
        return kContinue;
    if (attributes & fat::kAttrVolumeLabel) {
        if (m_labelPass && !deleted) {
            m_label = shortName;
            return kLabel;
        }
        return kContinue;
    }
    if (m_labelPass || (deleted && !m_withDeleted))
        return kContinue;

    std::memcpy(&m_listed.entry, slot, sizeof(m_listed.entry));
    m_listed.deleted = deleted;
    m_listed.position = runPosition;
    m_listed.shortName = shortName;
    if (!longName.empty())
        m_listed.longName = CKString(longName.c_str());
    else
        m_listed.longName = fat::ShortNameText(slot, deleted, true, caseFlags);
    // An empty file has no cluster to shift.
    const uint32_t recorded = fat::StartCluster(m_listed.entry);
    const int64_t start = recorded == 0 ? 0 : static_cast<int64_t>(recorded) + m_startOffset;
    m_listed.startCluster = start < 0 || start > 0xFFFFFFFFll ? 0 : static_cast<uint32_t>(start);
    return kEntry;
}
