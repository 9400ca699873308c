#pragma once
// The flags of a directory entry and the result flags of a recovery, which
// callers outside the kernel test too (kernel/api/Folder.h, File.h).
#include <cstdint>

// Entry flags: bits 0-22 the file system's attributes, then these.
namespace EntryFlag {
constexpr uint32_t ReadOnly = 0x01;
constexpr uint32_t Hidden = 0x02;
constexpr uint32_t System = 0x04;
constexpr uint32_t VolumeLabel = 0x08;
constexpr uint32_t Folder = 0x10;
constexpr uint32_t Archive = 0x20;
constexpr uint32_t Found = 0x100000;   // found by a lost-item or signature search
constexpr uint32_t Deleted = 0x800000;
constexpr uint32_t Attributes = 0x7FFFFF; // bits 0-22
constexpr uint32_t StateShift = 24;       // bits 24-31: the driver's state byte
} // namespace EntryFlag

// Recovery result flags, merged over a job.
namespace RecoverResult {
constexpr uint8_t Stopped = 1;
constexpr uint8_t FolderNotCreated = 2;
constexpr uint8_t FileNotCreated = 4;
constexpr uint8_t DataIncomplete = 8; // a read failed or the stream does not exist
constexpr uint8_t WriteFailed = 16;
} // namespace RecoverResult
