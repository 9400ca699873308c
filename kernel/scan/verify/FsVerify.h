#pragma once
// Plausibility checks of a FAT or NTFS volume on a stretch of a device,
// without mounting it: each answers a 64-bit mask of passed tests (a set of
// independent observations, not a verdict) and counts the folders, files
// and bytes it met.
#include <cstdint>

class CKDevice;
class CKString;

// FAT mask bits beyond the boot-sector fields.
namespace FatVerify {
constexpr uint64_t Jump = 0x1;
constexpr uint64_t SectorSize = 0x4;
constexpr uint64_t FatSize = 0x800000;
constexpr uint64_t Signature = 0x1000000;
constexpr uint64_t CopyIdentical = 0xE000000;
constexpr uint64_t CopyMinor = 0xC000000;
constexpr uint64_t CopyModerate = 0x8000000;
constexpr uint64_t FatSound = 0x10000000;
constexpr uint64_t FatCopiesEqual = 0x20000000;
constexpr uint64_t EntriesValid = 0x40000000;
constexpr uint64_t ChainsConsistent = 0x80000000;
} // namespace FatVerify

// FAT12/16/32 (code 2, 4, 8) at first, with available sectors at most.
// The volume's sectors must be the device's (512 to 4096 bytes); 0 for a
// device of another sector size.
uint64_t VerifyFatVolume(CKDevice& device, int64_t first, int64_t available, uint8_t fileSystem,
                         bool walkSubfolders, uint32_t& folders, uint32_t& files, uint64_t& bytes);

// NTFS over [first, first + count): boot sector and copy (low 32 bits),
// then the first system records (high 32 bits). showProgress runs it as a
// task that asks about read errors; otherwise it is silent.
uint64_t VerifyNtfsVolume(bool showProgress, CKDevice& device, int64_t first, int64_t count, bool deep,
                          uint32_t& folders, uint32_t& files, uint64_t& bytes);

// count sectors into buffer: 1 read, 0 failed (the buffer zero-filled).
// Unless silent or stopFlags holds 8, a failure is asked about (Abort,
// Retry, Ignore, Ignore All): Abort sets bit 1 of stopFlags, Ignore All
// bit 8; only Retry reads again.
uint32_t ReadSectorsWithRetry(CKDevice& device, int64_t sector, uint8_t count, uint8_t* buffer, bool silent,
                              uint8_t& stopFlags);

// Device::VerifyFileSystem: by code, with progress; 0 for other codes.
uint64_t VerifyFileSystemArea(CKDevice& device, int64_t first, int64_t count, uint8_t fileSystem, bool deep,
                              uint32_t& folders, uint32_t& files, uint64_t& bytes);
