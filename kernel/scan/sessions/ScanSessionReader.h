#pragma once
// Reading a saved scan: every count is weighed against the bytes the file
// still holds before anything is allocated for it.
#include <cstdint>

class CKFile;

class ScanSessionReader {
public:
    ScanSessionReader(CKFile& file, uint64_t size) : m_file(file), m_size(size) {}
    CKFile& File() { return m_file; }
    uint64_t Size() const { return m_size; }
    bool Read(void* buffer, uint32_t count);
    bool Skip(uint64_t count);
    bool U16(uint16_t& value);
    bool U32(uint32_t& value);
    bool U64(uint64_t& value);
    // Bytes between the position and the end (0 when the position cannot be
    // read or lies past the end).
    uint64_t Left();
    // A count of items of unit bytes each that the rest of the file can hold.
    bool Count(uint32_t& count, uint32_t unit);
    bool AtEnd() { return Left() == 0; }

private:
    CKFile& m_file;
    uint64_t m_size;
};
