// Pieces of the $MFT read ahead: a few fixed-place runs of records kept
// at once, the one used longest ago giving way to a new one.
#pragma once

#include <cstdint>
#include <vector>

class NtfsMftPieces {
public:
    // Enough pieces for the records of a folder of a thousand files, which
    // are met in name order, not in the order they were written.
    static constexpr int kPieces = 16;

    // The bytes of the record when a piece holds it, else null.
    const uint8_t* Find(int64_t record, uint32_t recordSize);
    // A piece given over to count records from first: its bytes to fill,
    // kept once Keep() is called (a piece that did not read whole is not).
    uint8_t* Take(int64_t first, int64_t count, uint32_t recordSize);
    void Keep() { m_pieces[m_taken].first = m_takenFirst; }
    // The record's new bytes, in whichever piece holds it.
    void Update(int64_t record, uint32_t recordSize, const uint8_t* bytes);
    void DropAll();

private:
    struct sPiece {
        std::vector<uint8_t> bytes;
        int64_t first = -1; // -1: holds nothing
        int64_t count = 0;
        uint64_t used = 0;
    };
    sPiece* Holding(int64_t record);

    sPiece m_pieces[kPieces];
    uint64_t m_clock = 0;
    int m_taken = 0;
    int64_t m_takenFirst = -1;
};
