#pragma once
// CKHandle: an open data stream of an entry -- the driver's reader that maps
// byte offsets to sectors. Made by CKEntry::OpenHandle and owned by whoever
// asked for it. Drivers add their own fields and may add a Write of their
// own (FAT).
#include <cstdint>

class CKDrive;

class CKHandle {
public:
    CKHandle(CKDrive* drive, uint64_t length) : m_drive(drive), m_length(length) {}
    virtual ~CKHandle() { m_drive = nullptr, m_length = 0; }
    CKHandle(const CKHandle&) = delete;
    CKHandle& operator=(const CKHandle&) = delete;

    // Fills the buffer with count bytes from offset. A failing sector still
    // leaves what could be read in the buffer; the last sector error is
    // returned. Each driver says what a read past the length answers (FAT
    // and ISO 9660: 38).
    virtual uint16_t Read(uint64_t offset, uint32_t count, void* buffer) = 0;

    CKDrive* GetDrive() const { return m_drive; }
    // Bytes readable.
    uint64_t GetLength() const { return m_length; }

protected:
    CKDrive* m_drive;
    uint64_t m_length;
};
