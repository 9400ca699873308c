#pragma once
// The bytes of a FAT file or folder over its sector runs: reads and writes
// go to the volume in transfers of whole runs (at most 255 sectors each);
// only partial sectors at either end pass through a one-sector buffer.
#include "kernel/fs/fat/CKFatTable.h"
#include "kernel/fs/fat/FatClusterRuns.h"

#include <cstdint>

class CKFatStream {
public:
    CKFatStream(FatSectorAccess* io, uint64_t length) : m_io(io), m_length(length) {}

    uint64_t GetLength() const { return m_length; }
    void SetLength(uint64_t length) { m_length = length; }
    // For changing the runs: the position cache starts over.
    sFatRuns& Runs()
    {
        m_cursorRun = 0;
        m_cursorStart = 0;
        return m_runs;
    }
    const sFatRuns& Runs() const { return m_runs; }

    // 38 when offset + count passes the length. Otherwise copies what can be
    // read and returns the last error: a failed transfer's code, or 23 where
    // the runs end before the length (a broken chain; those bytes read as 0).
    uint16_t Read(uint64_t offset, uint32_t count, void* buffer);
    // The same bound; partial sectors are read, patched and written back.
    // The result is the last write error, else the last read error.
    uint16_t Write(uint64_t offset, uint32_t count, const void* data);

    // The volume sector holding byte position `sector` x 512 of the stream,
    // and how many sectors follow it in the same run; false past the runs.
    bool Locate(uint64_t sector, uint64_t& volumeSector, uint64_t& runLeft) const;

private:
    // Reads into readBuffer, or writes writeData when that is not null.
    uint16_t Transfer(uint64_t offset, uint32_t count, uint8_t* readBuffer, const uint8_t* writeData);

    FatSectorAccess* m_io;
    uint64_t m_length;
    sFatRuns m_runs;
    // Where the last Locate ended, so sequential access does not search.
    mutable size_t m_cursorRun = 0;
    mutable uint64_t m_cursorStart = 0; // stream sector where that run begins
};
