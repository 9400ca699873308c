/*
 * Reads a file by its path: the first Read opens it, later ones only seek, and a failed open
 * leaves m_file null for another try.
 */
#include "kernel/fs/oslisted/CKHandleXXX.h"

CKHandleXXX::~CKHandleXXX()
{
    if (m_file)
        OsCloseFile(m_file);
}

uint16_t CKHandleXXX::Read(uint64_t offset, uint32_t count, void* buffer)
{
    if (!m_file) {
        const uint16_t opened = OsOpenFile(m_path, true, m_file);
        if (opened != 0) {
            m_file = nullptr;
            return opened;
        }
    }
    const uint16_t sought = OsSeekFile(m_file, offset);
    if (sought != 0)
        return sought;
    return OsReadFile(m_file, count, buffer);
}
