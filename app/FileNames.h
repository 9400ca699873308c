#pragma once
// Names and paths: unique time-stamped names, invalid file-name characters,
// destination folders.
#include <cstdint>
#include <string>

// The local time as "%Y-%m-%d_%H%M" (24-hour clock) and one character of
// "123456789ABCDEFGHJKLMNPQRSTUVWXYZ", which advances on every call.
void MakeUniqueName(std::u16string& text);

// A character below 0x20 or one of \ / : * ? " < > |.
bool IsInvalidFileName(const std::u16string& name);
bool ReplaceInvalidFileNameChars(std::u16string& name, char16_t replacement);
void AddTrailingBackslash(std::u16string& path);
// Drive letter and colon equal, ignoring case; false when either is empty.
bool IsSameDrive(const std::u16string& a, const std::u16string& b);
// A folder path that names its own volume: a drive (C:\...) or a share
// (\\server\share...), either separator. "out", "\out" and "C:out" depend
// on the current folder or drive and are not.
bool IsAbsoluteFolderPath(const std::u16string& path);
// Index of part in text at or after start, or -1.
int32_t FindSubstring(const std::u16string& text, const std::u16string& part, int32_t start);

// The longest path a destination may have (the system's MAX_PATH less the
// terminating zero and the backslash the chain appends).
constexpr size_t kMaxDestinationPath = 258;

// Validates a destination folder and creates it when missing; throws a
// generic_exception of kind 1 ("Path '%s' is invalid.", "Unable to create
// the folder '%s'. Please try another location.").
void CheckDestinationPath(const std::u16string& path);
// Creates every missing folder of the path (after the drive, or after the
// share of a UNC path); true when it created at least one. Throws "Invalid
// directory name." and "Error [%ld] occurred during directory creation.".
bool CreateFolderChain(const std::u16string& path);

// Tests: what creates one folder (null: the system's); returns the previous.
using MakeFolderFunction = uint32_t (*)(const std::u16string& path);
MakeFolderFunction SetMakeFolderFunction(MakeFolderFunction function);
