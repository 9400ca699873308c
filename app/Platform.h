#pragma once
// What the application core needs of the operating system, with one
// implementation for Windows (win32/) and one for the Linux host build
// (posix/), so that settings and log are built and tested on both.
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace platform {

// Folder of the running executable with its trailing separator; empty when
// the executable's path cannot be determined.
std::u16string ModuleFolder();
// True for a name that carries its own folder (used as given).
bool IsQualifiedPath(const std::u16string& name);
bool PathExists(const std::u16string& path);
// fopen with a UTF-16 path; binary modes.
std::FILE* OpenFile(const std::u16string& path, const char* mode);
// The system's text for an error code; empty for 0 or an unknown code.
std::u16string SystemErrorText(uint32_t code);
// Local time of a moment; false when it cannot be converted.
bool LocalTime(int64_t seconds, std::tm& out);

// The profile (INI file) functions with the rules of the Windows ones:
// section and key names ignore case, values are cut to 4095 characters, a
// missing file reads as empty and the first write creates it.
std::u16string ProfileGetString(const std::u16string& path, const std::u16string& section, const std::u16string& key);
// The lines ("key=value") of a section; false when it is missing or empty.
bool ProfileGetSection(const std::u16string& path, const std::u16string& section, std::vector<std::u16string>& lines);
bool ProfileWriteString(const std::u16string& path, const std::u16string& section, const std::u16string& key,
                        const std::u16string& value);
// Replaces the whole section with the given lines.
bool ProfileWriteSection(const std::u16string& path, const std::u16string& section,
                         const std::vector<std::u16string>& lines);

} // namespace platform
