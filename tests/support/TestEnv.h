#pragma once
// What a test program needs of the machine around it: where the fixture
// scripts left their images, and a way to run the independent Linux tools
// (mkfs.fat, sfdisk, fsck.fat ...) from the host build and from the win64
// build under wine alike.
#include <string>

namespace kvtest {

// Folder of one fixture's data as a Linux path, e.g. .../build/host/testdata/fat.
std::string FixtureDir(const std::string& fixture);
// A file in that folder; the folder itself for an empty name.
std::string FixtureFile(const std::string& fixture, const std::string& name);

// A Linux path as this program opens it: unchanged on Linux, "Z:\..." under wine.
std::string NativePath(const std::string& linuxPath);
std::u16string NativePathU16(const std::string& linuxPath);

// A fresh, empty scratch folder (Linux path) under testdata/scratch. It is
// removed when the program ends with every test passed (kept when
// KV_KEEP_SCRATCH is set); a failed program leaves it for inspection.
std::string ScratchDir(const std::string& name);

// A path in single quotes for the shell (a quote inside closed, escaped and
// reopened).
std::string ShellQuote(const std::string& s);

// Runs a shell command on the Linux side and waits for it. Returns its exit
// status; stdout and stderr together land in *output when given.
int RunTool(const std::string& shellCommand, std::string* output = nullptr);

// Empty while the disk holding the path has room; else a sentence saying
// it is full, for the message of a check that failed for want of room (no
// screenshot, no tool output).
std::string DiskFull(const std::string& linuxPath);

// Whole file as bytes (Linux path); empty when it cannot be read.
std::string ReadFileBytes(const std::string& linuxPath);

} // namespace kvtest
