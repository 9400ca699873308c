#pragma once
// The 16-bit result codes of the kernel's file, volume and device work: 0
// for success, a Windows error code (named after it, with the Windows value,
// so that a code the system reports passes through unchanged), or
// kGeneralFailure. The phrases shown for them are in ErrorText; the result
// byte of partition work is PartResult (PartitionCodes.h).
#include <cstdint>

// name                                 value       Windows name                 what the kernel also means by it
constexpr uint16_t kInvalidFunction    = 1;      // ERROR_INVALID_FUNCTION      refused; not served by the driver;
                                                 //                             no room left in a folder
constexpr uint16_t kFileNotFound       = 2;      // ERROR_FILE_NOT_FOUND
constexpr uint16_t kPathNotFound       = 3;      // ERROR_PATH_NOT_FOUND        a folder on the way is a file
constexpr uint16_t kAccessDenied       = 5;      // ERROR_ACCESS_DENIED         a change outside write mode
constexpr uint16_t kInvalidHandle      = 6;      // ERROR_INVALID_HANDLE        no such stream or attribute
constexpr uint16_t kInvalidData        = 13;     // ERROR_INVALID_DATA          bytes read do not hold what they must
constexpr uint16_t kInvalidDrive       = 15;     // ERROR_INVALID_DRIVE         a path of another or of no volume
constexpr uint16_t kNoMoreFiles        = 18;     // ERROR_NO_MORE_FILES
constexpr uint16_t kNotReady           = 21;     // ERROR_NOT_READY
constexpr uint16_t kDataError          = 23;     // ERROR_CRC                   a broken cluster chain or checksum
constexpr uint16_t kSectorNotFound     = 27;     // ERROR_SECTOR_NOT_FOUND      past the end of a device or volume
constexpr uint16_t kEndOfFile          = 38;     // ERROR_HANDLE_EOF
constexpr uint16_t kFileExists         = 80;     // ERROR_FILE_EXISTS
constexpr uint16_t kDiskFull           = 112;    // ERROR_DISK_FULL             no free cluster or record
constexpr uint16_t kInsufficientBuffer = 122;    // ERROR_INSUFFICIENT_BUFFER   a sector size not taken
constexpr uint16_t kInvalidName        = 123;    // ERROR_INVALID_NAME
constexpr uint16_t kDirNotEmpty        = 145;    // ERROR_DIR_NOT_EMPTY
constexpr uint16_t kAlreadyExists      = 183;    // ERROR_ALREADY_EXISTS
constexpr uint16_t kFilenameTooLong    = 206;    // ERROR_FILENAME_EXCED_RANGE
constexpr uint16_t kFileTooLarge       = 223;    // ERROR_FILE_TOO_LARGE
constexpr uint16_t kDiskCorrupt        = 1393;   // ERROR_DISK_CORRUPT          a volume whose structures disagree
                                                 //                             is not written
constexpr uint16_t kGeneralFailure     = 0xFFFF; // (none)                      no better code: a short transfer,
                                                 //                             a malformed structure, a missing member
