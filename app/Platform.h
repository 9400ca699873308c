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

// Threads. A handle is the system's thread handle on Windows; the caller
// owns it and closes it with CloseThread (after waiting, or at once).
using ThreadHandle = void*;
using ThreadProc = uint32_t (*)(void*);
constexpr uint32_t kWaitForever = 0xFFFFFFFFu;
ThreadHandle StartThread(ThreadProc proc, void* arg, bool aboveNormal);
// True when the thread has ended within the time.
bool WaitThread(ThreadHandle thread, uint32_t timeoutMs);
void CloseThread(ThreadHandle thread);

// Folders, with Windows paths ("\" separates; on the host it stands for
// "/"). Attributes of a path: kNoAttributes when it does not exist.
constexpr uint32_t kNoAttributes = 0xFFFFFFFFu;
constexpr uint32_t kFolderAttribute = 0x10;
uint32_t PathAttributes(const std::u16string& path);
// 0 when made, else the Windows error code (183: it exists already).
uint32_t MakeFolder(const std::u16string& path);
// Puts the file from in the place of the file to in one step (to is
// replaced when it exists); 0 when done, else the Windows error code.
uint32_t MoveFileOver(const std::u16string& from, const std::u16string& to);
// Deletes a file; false when it was not deleted.
bool RemoveFile(const std::u16string& path);
// The user's documents folder (the shell's personal folder); empty when the
// system names none.
std::u16string DocumentsFolder();
// The registry's WinPE flag; false where there is none.
bool ReadWinPEFlag();

// True when the calling thread owns a window: other threads may be sending
// to it and waiting for the answer. False on the host.
bool ThreadOwnsWindows();
// Answers the messages other threads send to this thread's windows, waiting
// up to timeoutMs for one to come; posted messages (input, commands) stay
// queued. On the host it only waits.
void ServeSentMessages(uint32_t timeoutMs);

} // namespace platform
