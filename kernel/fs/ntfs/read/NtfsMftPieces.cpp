// Pieces of the $MFT read ahead.
#include "kernel/fs/ntfs/read/NtfsMftPieces.h"

#include <cstring>

NtfsMftPieces::sPiece* NtfsMftPieces::Holding(int64_t record)
{
    for (sPiece& p : m_pieces)
        if (p.first >= 0 && record >= p.first && record < p.first + p.count)
            return &p;
    return nullptr;
}

// The pointer holds only until a later Take() reuses the piece. recordSize must be the one the
// piece was filled with, since the offset is computed from it.
const uint8_t* NtfsMftPieces::Find(int64_t record, uint32_t recordSize)
{
    sPiece* p = Holding(record);
    if (!p)
        return nullptr;
    p->used = ++m_clock;
    return p->bytes.data() + static_cast<size_t>(record - p->first) * recordSize;
}

uint8_t* NtfsMftPieces::Take(int64_t first, int64_t count, uint32_t recordSize)
{
    int oldest = 0;
    for (int i = 0; i < kPieces; ++i) {
        // An empty piece wins at once, whatever its clock value.
        if (m_pieces[i].first < 0) {
            oldest = i;
            break;
        }
        if (m_pieces[i].used < m_pieces[oldest].used)
            oldest = i;
    }
    sPiece& p = m_pieces[oldest];
    // Holding() skips the piece while the caller fills it, so a failed read leaves no half-read
    // records to be found.
    p.first = -1;
    p.count = count;
    p.used = ++m_clock;
    p.bytes.resize(static_cast<size_t>(count) * recordSize);
    m_taken = oldest;
    m_takenFirst = first;
    return p.bytes.data();
}

// Does nothing when no piece holds the record, and leaves the piece's age as it was.
void NtfsMftPieces::Update(int64_t record, uint32_t recordSize, const uint8_t* bytes)
{
    if (sPiece* p = Holding(record))
        std::memcpy(p->bytes.data() + static_cast<size_t>(record - p->first) * recordSize, bytes, recordSize);
}

void NtfsMftPieces::DropAll()
{
    for (sPiece& p : m_pieces)
        p.first = -1;
}
