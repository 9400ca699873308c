// The kernel file object: reading, writing, positions, sizes and lines.
#include "kernel/volumes/CKDrive.h"
#include "kernel/base/ErrorCodes.h"
#include "kernel/volumes/CKFile.h"
#include "kernel/volumes/CKFileState.h"
#include "kernel/os/OsFiles.h"
#include "kernel/base/AnsiCodePage.h"

#include <memory>

namespace {


} // namespace

// System and kernel write handles keep their own file pointer; only a file opened for kernel
// reading uses s.position, which is passed to the handle with each read.
uint16_t CKFile::Read(void* buffer, uint32_t count)
{
    State& s = *m_state;
    switch (s.kind) {
    case State::kOs:
        return OsReadFile(s.handle, count, buffer);
    case State::kKernelWrite:
        return s.fileInterface->ReadFile(s.handle, count, buffer);
    case State::kKernelRead: {
        const uint16_t error = s.entryHandle->Read(s.position, count, buffer);
        // Moves only after a full success: a failed read leaves the position where it was, even if
        // part of the buffer was filled.
        if (!error)
            s.position += count;
        return error;
    }
    default:
        return kInvalidHandle;
    }
}

uint16_t CKFile::Write(const void* data, uint32_t count)
{
    State& s = *m_state;
    switch (s.kind) {
    case State::kOs:
        return OsWriteFile(s.handle, count, data);
    case State::kKernelWrite:
        return s.fileInterface->WriteFile(s.handle, count, data);
    case State::kKernelRead:
        return kAccessDenied;
    default:
        return kInvalidHandle;
    }
}

uint16_t CKFile::WriteString(const CKString& text)
{
    if (!IsOpen())
        return kInvalidHandle;
    // A UTF-16 unit never takes more than three ANSI bytes.
    const uint32_t room = static_cast<uint32_t>(text.GetLength()) * 3;
    std::unique_ptr<char[]> bytes(new char[room + 1]);
    const uint32_t n = kansi::ToAnsi(text.c_str(), text.GetLength(), bytes.get(), room);
    // Empty text succeeds without reaching Write, even on a file opened for kernel reading, where
    // any other text gets kAccessDenied.
    return n ? Write(bytes.get(), n) : 0;
}

uint16_t CKFile::Seek(uint64_t position)
{
    State& s = *m_state;
    switch (s.kind) {
    case State::kOs:
        return OsSeekFile(s.handle, position);
    case State::kKernelWrite:
        return s.fileInterface->SetFilePointer(s.handle, position);
    case State::kKernelRead:
        // Not checked against the length: a position past the end is accepted, makes IsEof true,
        // and leaves the answer of the next Read to the driver.
        s.position = position;
        return 0;
    default:
        return kInvalidHandle;
    }
}

uint16_t CKFile::GetPosition(uint64_t& position)
{
    State& s = *m_state;
    switch (s.kind) {
    case State::kOs:
        return OsGetFilePosition(s.handle, position);
    case State::kKernelWrite:
        return s.fileInterface->GetFilePointer(s.handle, position);
    case State::kKernelRead:
        position = s.position;
        return 0;
    default:
        return kInvalidHandle;
    }
}

uint16_t CKFile::GetSize(uint64_t& size)
{
    State& s = *m_state;
    switch (s.kind) {
    case State::kOs:
        return OsGetFileSize(s.handle, size);
    case State::kKernelWrite:
        return s.fileInterface->GetFileSize(s.handle, size);
    case State::kKernelRead:
        size = s.entryHandle->GetLength();
        return 0;
    default:
        return kInvalidHandle;
    }
}

uint16_t CKFile::SetSize(uint64_t size)
{
    State& s = *m_state;
    switch (s.kind) {
    case State::kOs:
        return OsSetFileSize(s.handle, size);
    case State::kKernelWrite:
        return s.fileInterface->SetFileSize(s.handle, size);
    case State::kKernelRead:
        return kAccessDenied;
    default:
        return kInvalidHandle;
    }
}

bool CKFile::IsEof()
{
    uint64_t position = 0, size = 0;
    // Counting an error as the end lets a loop that runs until IsEof stop on a closed or failing
    // file.
    if (GetPosition(position) || GetSize(size))
        return true;
    return position >= size;
}

CKDateTime CKFile::GetTime()
{
    State& s = *m_state;
    // Starts from the stored time, which is the answer for a kernel file opened for reading and
    // the fallback when a lookup below leaves the value untouched.
    CKDateTime time = s.time;
    if (s.kind == State::kOs)
        OsGetFileTime(s.handle, time);
    else if (s.kind == State::kKernelWrite)
        s.fileInterface->GetFileTime(s.handle, time);
    return time;
}

// Reads byte by byte through Read and tracks the position in a local copy. A last line without CR
// LF returns kEndOfFile with its text in line, so a caller must look at the line before it stops.
// A CR or LF on its own stays in the text: "a", LF, "b", CR, LF gives one line of three
// characters.
uint16_t CKFile::ReadLine(CKString& line)
{
    line = u"";
    if (!IsOpen())
        return kInvalidHandle;
    // The position and size are taken once; each byte read moves on by one.
    uint64_t position = 0, size = 0;
    if (GetPosition(position) || GetSize(size))
        return kEndOfFile;
    std::u16string text;
    uint16_t result = kEndOfFile;
    for (; position < size; ++position) {
        unsigned char byte = 0;
        // On a read error the text gathered so far is still handed over below.
        if (const uint16_t error = Read(&byte, 1)) {
            result = error;
            break;
        }
        // The offending byte is not added to the line, but the file has already moved past it.
        if (byte < 0x20 && byte != u'\t' && byte != u'\n' && byte != u'\r') {
            result = kInvalidData;
            break;
        }
        text += static_cast<char16_t>(byte);
        const size_t n = text.size();
        // Tested before the length limit, so that the LF ending a line of full length is accepted.
        if (n >= 2 && text[n - 2] == u'\r' && text[n - 1] == u'\n') {
            text.pop_back();
            text.pop_back();
            result = 0;
            break;
        }
        // The limit counts the line's own characters, not a CR that may
        // begin its line end.
        if (n > kMaxLine && !(n == kMaxLine + 1 && text[n - 1] == u'\r')) {
            result = kInvalidData;
            break;
        }
    }
    line.AppendN(text.c_str(), static_cast<uint32_t>(text.size()), false);
    return result;
}
