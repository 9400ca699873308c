/*
 * Wraps one operating-system file handle and reports errors as 16-bit codes. Paths pass through
 * ResolvePath before Open or CreateEx touches the system, and both first close the file held
 * before. CreateEx makes the file and then goes through Open, so the handle is set in one place.
 * The transfer and position calls need that handle and answer 6 without it.
 */
#include "kernel/CKFile.h"

namespace {

constexpr uint16_t kNoFile = 6;
constexpr uint16_t kInvalidDrive = 15;

bool IsUpperLetter(char16_t c) { return c >= u'A' && c <= u'Z'; }

} // namespace

bool CKFile::ResolvePath(const CKString& path, CKString& osForm)
{
    // Emptied first, so a refused path leaves no old text behind; osForm must therefore not be the
    // same object as path.
    osForm = CKString();
    // Indexes 0 to 2 are read below: "C:" is refused here, while "C:\" goes on.
    if (path.GetLength() <= 2)
        return false;
    CKString copy(path);
    if (copy[0] >= u'a' && copy[0] <= u'z' && copy[1] == u':' && copy[2] == u'\\')
        copy.SetAt(0, static_cast<char16_t>(copy[0] - u'a' + u'A'));
    const bool lettered = IsUpperLetter(copy[0]) && copy[1] == u':' && copy[2] == u'\\';
    const bool network = copy[0] == u'\\' && copy[1] == u'\\';
    if (!lettered && !network)
        return false;
    osForm = copy;
    return true;
}

uint16_t CKFile::Open(const CKString& path, bool readOnly)
{
    Close();
    CKString os;
    if (!ResolvePath(path, os))
        return kInvalidDrive;
    OsHandle handle = nullptr;
    const uint16_t error = OsOpenFile(os, readOnly, handle);
    if (error != 0)
        return error;
    m_handle = handle;
    return 0;
}

uint16_t CKFile::CreateEx(const CKString& path, int64_t size)
{
    Close();
    CKString os;
    if (!ResolvePath(path, os))
        return kInvalidDrive;
    const uint16_t error = OsCreateFile(os, size < 0 ? 0 : static_cast<uint64_t>(size));
    if (error != 0)
        return error;
    return Open(path, false);
}

uint16_t CKFile::Close()
{
    if (!m_handle)
        return kNoFile;
    const uint16_t error = OsCloseFile(m_handle);
    // Dropped even when closing failed, so a second Close or the destructor cannot close the same
    // handle twice.
    m_handle = nullptr;
    return error;
}

uint16_t CKFile::Read(void* buffer, uint16_t n)
{
    return m_handle ? OsReadFile(m_handle, n, buffer) : kNoFile;
}

uint16_t CKFile::Write(const void* buffer, uint16_t n)
{
    return m_handle ? OsWriteFile(m_handle, n, buffer) : kNoFile;
}

uint16_t CKFile::Seek(uint64_t position) { return m_handle ? OsSeekFile(m_handle, position) : kNoFile; }

uint16_t CKFile::GetPosition(uint64_t& position)
{
    return m_handle ? OsGetFilePosition(m_handle, position) : kNoFile;
}

uint16_t CKFile::GetSize(uint64_t& size) { return m_handle ? OsGetFileSize(m_handle, size) : kNoFile; }

uint16_t CKFile::SetSize(uint64_t size) { return m_handle ? OsSetFileSize(m_handle, size) : kNoFile; }

bool CKFile::IsEof()
{
    uint64_t position = 0;
    uint64_t size = 0;
    if (GetPosition(position) != 0 || GetSize(size) != 0)
        return true;
    // An empty file is at its end at once, as 0 >= 0.
    return position >= size;
}
