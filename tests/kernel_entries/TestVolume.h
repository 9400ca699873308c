#pragma once
// A volume for the entry tests: a hand-made tree of folders and files served
// through the kernel's volume, entry and handle base classes, with the
// path-based file interface kept in memory. Folders may point back at an
// ancestor (a damaged volume's cycle), reads may fail at a chosen byte or
// fault there (an allocation of the driver that fails), and a file may have
// no data stream at all.
#include "kernel/volumes/CKDrive.h"
#include "kernel/volumes/CKDrives.h"
#include "kernel/volumes/CKEntry.h"
#include "kernel/volumes/CKHandle.h"

#include <map>
#include <string>
#include <vector>

namespace entrytest {

struct TestNode {
    std::u16string name;
    bool folder = false;
    bool deleted = false;
    std::string data;
    uint64_t location = 0;
    std::vector<uint32_t> children; // node indexes; may repeat an ancestor
    uint64_t failAt = UINT64_MAX;   // a read that covers this byte fails with 23
    uint32_t failCount = UINT32_MAX; // ... this many times
    bool noHandle = false;          // the stream cannot be opened
    uint64_t faultAt = UINT64_MAX;  // a read that covers this byte throws std::bad_alloc
    std::vector<uint32_t> reads;    // byte counts of the reads, in order
};

class TestVolume;

// A node index that names no node: an entry with nothing but its defaults.
constexpr uint32_t kNoNode = UINT32_MAX;

class TestEntry : public CKEntry {
public:
    TestEntry(TestVolume* volume, CKEntry* parent, uint32_t node);
    uint64_t GetId() override { return node; }
    bool GetExtents(int32_t stream, tVECTOR<uint64_t>& firstClusters, tVECTOR<uint64_t>& clusterCounts) override;
    CKHandle* OpenHandle(int32_t stream) override;
    bool Load(CKFile& file) override;
    bool Save(CKFile& file) override;

    uint32_t node;
};

class TestVolume : public CKDrive {
public:
    // Node 0 is the root (a folder without name).
    TestVolume();
    ~TestVolume() override;

    // Builders; return the new node's index.
    uint32_t AddFolder(uint32_t parent, const std::u16string& name, bool deleted = false);
    uint32_t AddFile(uint32_t parent, const std::u16string& name, const std::string& data, bool deleted = false);
    // Another entry under parent for target's data, under its own name: a
    // folder that points back at an ancestor, as on a damaged volume.
    uint32_t AddLink(uint32_t parent, uint32_t target, const std::u16string& name);
    // Mounts (the root entry).
    void Start() { Mount(1); }
    CKEntry* Root() { return GetEntry(0); }
    // The entry of a node path like u"a\\b.txt" (folders and files, deleted too).
    CKEntry* Find(const std::u16string& path);
    void SetSystemName(const CKString& name) { m_systemName = name; }
    // The volume's size in sectors (it sets the entry budget).
    void SetTotalSectors(int64_t sectors) { m_info.totalSectors = sectors; }

    bool SetLabel(const CKString&) override { return true; }
    bool Mount(uint8_t mode) override;
    uint8_t Scan(uint8_t) override { return 0; }
    bool ExpandFolder(int32_t index) override;
    uint32_t Reserved(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override { return 1; }

    // The path-based file interface, in memory.
    bool FileExists(const CKString& path, bool folder) override;
    uint16_t CreateFile(const CKString& path, uint64_t size, uint32_t attributes, const CKDateTime& created,
                        const CKDateTime& accessed, const CKDateTime& modified) override;
    uint16_t OpenFile(const CKString& path, KDriveFileHandle& handle) override;
    uint16_t GetFileSize(KDriveFileHandle handle, uint64_t& size) override;
    uint16_t SetFilePointer(KDriveFileHandle handle, uint64_t position) override;
    uint16_t GetFilePointer(KDriveFileHandle handle, uint64_t& position) override;
    uint16_t ReadFile(KDriveFileHandle handle, uint32_t count, void* buffer) override;
    uint16_t WriteFile(KDriveFileHandle handle, uint32_t count, const void* data) override;
    uint16_t CloseFile(KDriveFileHandle handle) override;
    uint16_t DeleteFile(const CKString& path, bool folder) override;
    void BeginWrite() override { ++writeDepth; CKDrive::BeginWrite(); }
    void EndWrite() override { --writeDepth; }

    std::vector<TestNode> nodes;
    uint32_t expandCalls = 0;
    // Folders past this many expansions list nothing: a walk gone wild
    // fails its test instead of running for ever.
    uint32_t expandLimit = UINT32_MAX;
    int writeDepth = 0;
    // Written through the path interface: upper-cased path -> bytes; folders.
    std::map<std::u16string, std::string> files;
    std::map<std::u16string, uint32_t> fileAttributes;
    std::vector<std::u16string> folders;
    // Faults of the path interface: CreateFile and WriteFile answer these.
    uint16_t createError = 0;
    uint16_t writeError = 0;
    // This many writes throw std::bad_alloc before any byte is written.
    uint32_t writeFaults = 0;

private:
    uint32_t AddNode(uint32_t parent, const TestNode& node);
};

// Registers volumes as the kernel's drive list for one scope.
class ScopedDrives {
public:
    explicit ScopedDrives(std::initializer_list<CKDrive*> drives);
    ~ScopedDrives();

private:
    CKDrives m_drives;
    CKDrives* m_previous;
};

std::u16string U16(const CKString& s);
std::string Utf8(const CKString& s);
// Entry listing of a subtree, one line per entry: path, flags, size.
std::vector<std::string> Listing(CKEntry* entry);

} // namespace entrytest
