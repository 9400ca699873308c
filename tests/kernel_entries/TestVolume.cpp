/*
 * Serves a hand-made tree of nodes through the kernel's drive, entry and handle classes, so that
 * tests can run without a disk. Nodes live in one vector and refer to each other by index; Mount
 * adds an entry for node 0, and ExpandFolder turns a node's child indexes into entries below it. A
 * read goes from an entry to a handle that works on the node itself, where the planned faults and
 * the log of reads are kept. The path-based file calls are separate: they work on maps keyed by
 * upper-cased path and do not touch the nodes.
 */
#include "tests/kernel_entries/TestVolume.h"

#include "kernel/volumes/CKFile.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/base/FileSystemCodes.h"
#include "tests/support/Utf8Text.h"

#include <cstring>
#include <memory>
#include <new>

namespace entrytest {
namespace {

// Refers to a node inside the volume's vector, so no node may be added while a handle is open:
// growth could move the nodes. The length is taken when the handle is made.
class TestHandle : public CKHandle {
public:
    TestHandle(TestVolume* volume, TestNode& node) : CKHandle(volume, node.data.size()), m_node(node) {}

    uint16_t Read(uint64_t offset, uint32_t count, void* buffer) override
    {
        // Logged before the checks, so refused and failing reads are counted too.
        m_node.reads.push_back(count);
        // A read must fit as a whole: with 10 bytes of data, offset 8 and count 3 give 11 and
        // error 38, and nothing is copied.
        if (offset + count > m_length)
            return 38;
        // Thrown before the copy, which leaves the caller's buffer untouched. The default of
        // UINT64_MAX is not below offset + count, so it plans no fault.
        if (m_node.faultAt >= offset && m_node.faultAt < offset + count)
            throw std::bad_alloc();
        // Copied before the failure below, so a failed read still delivers the good bytes around
        // the bad one.
        std::memcpy(buffer, m_node.data.data() + offset, count);
        if (m_node.failAt >= offset && m_node.failAt < offset + count && m_node.failCount > 0) {
            --m_node.failCount;
            static_cast<uint8_t*>(buffer)[m_node.failAt - offset] = 0xEE; // what a bad sector leaves
            return 23;
        }
        return 0;
    }

private:
    TestNode& m_node;
};

// What a KDriveFileHandle points to here. It holds the key and not the bytes, so each call looks
// the file up in the map again.
struct OpenFileState {
    std::u16string key;
    uint64_t position = 0;
};

std::u16string Key(const CKString& path)
{
    CKString upper(path);
    upper.MakeUpper();
    return U16(upper);
}

// Clusters are 8 * 512 = 4096 bytes, the size GetExtents counts with. Fields not set here stay
// zero.
sBootSectorInfo Values()
{
    sBootSectorInfo v;
    std::memset(&v, 0, sizeof v);
    v.fileSystem = FsCode::Fat32;
    v.serial = 0x7E570000;
    v.bytesPerSector = 512;
    v.sectorsPerCluster = 8;
    v.totalSectors = 1 << 20;
    return v;
}

} // namespace

std::u16string U16(const CKString& s) { return std::u16string(s.c_str(), s.GetLength()); }

std::string Utf8(const CKString& s) { return kvtest::Utf8(s); }

// Without a volume, or with an index past the nodes such as kNoNode, the entry keeps the base
// class's defaults.
TestEntry::TestEntry(TestVolume* volume, CKEntry* parent, uint32_t n) : CKEntry(volume, parent), node(n)
{
    if (!volume || n >= volume->nodes.size())
        return;
    const TestNode& t = volume->nodes[n];
    SetName(CKString(t.name.c_str()));
    flags = (t.folder ? EntryFlag::Folder : EntryFlag::Archive) | (t.deleted ? EntryFlag::Deleted : 0);
    size = t.folder ? 0 : t.data.size();
    startLocation = t.location;
    created.Set(2001, 2, 3, 4, 5, 6);
    accessed.Set(2002, 3, 4, 0, 0, 0);
    modified.Set(2003, 4, 5, 6, 7, 8);
}

// Reports one run from the start location, its length rounded up: 4097 bytes give 2 clusters, 0
// bytes a run of 0. Both lists are emptied first, also when another stream is asked for.
bool TestEntry::GetExtents(int32_t stream, tVECTOR<uint64_t>& firstClusters, tVECTOR<uint64_t>& clusterCounts)
{
    firstClusters.RemoveAll();
    clusterCounts.RemoveAll();
    if (stream != 0)
        return false;
    firstClusters.Add(startLocation);
    clusterCounts.Add((size + 4095) / 4096);
    return true;
}

CKHandle* TestEntry::OpenHandle(int32_t stream)
{
    TestVolume* volume = static_cast<TestVolume*>(GetDrive());
    // The index is checked again because Load accepts whatever number was saved.
    if (stream != 0 || node >= volume->nodes.size() || volume->nodes[node].noHandle)
        return nullptr;
    return new TestHandle(volume, volume->nodes[node]);
}

bool TestEntry::Save(CKFile& file)
{
    uint8_t b[4];
    // Four little-endian bytes after the base class's data; Load must read in the same order.
    le::Store32(b, node);
    return CKEntry::Save(file) && file.Write(b, 4) == 0;
}

bool TestEntry::Load(CKFile& file)
{
    uint8_t b[4];
    if (!CKEntry::Load(file) || file.Read(b, 4))
        return false;
    node = le::Load32(b);
    return true;
}

const sBootSectorInfo kValues = Values();

TestVolume::TestVolume() : CKDrive(nullptr, nullptr, &kValues, FsCode::Fat32)
{
    TestNode root;
    root.folder = true;
    root.location = 2;
    nodes.push_back(root);
}

// Entries are removed while the nodes still exist, since members are destroyed after this body.
TestVolume::~TestVolume() { DeleteAllEntries(); }

uint32_t TestVolume::AddNode(uint32_t parent, const TestNode& node)
{
    nodes.push_back(node);
    // The parent is looked up by index after the push, which may have moved the vector's storage.
    // It must be an existing index.
    nodes[parent].children.push_back(static_cast<uint32_t>(nodes.size() - 1));
    return static_cast<uint32_t>(nodes.size() - 1);
}

uint32_t TestVolume::AddFolder(uint32_t parent, const std::u16string& name, bool deleted)
{
    TestNode n;
    n.name = name;
    n.folder = true;
    n.deleted = deleted;
    // The size before adding is the new node's own index, so node 1 gets location 101 and no two
    // built nodes share one. Only AddLink repeats a location.
    n.location = 100 + nodes.size();
    return AddNode(parent, n);
}

uint32_t TestVolume::AddFile(uint32_t parent, const std::u16string& name, const std::string& data, bool deleted)
{
    TestNode n;
    n.name = name;
    n.data = data;
    n.deleted = deleted;
    n.location = 100 + nodes.size();
    return AddNode(parent, n);
}

uint32_t TestVolume::AddLink(uint32_t parent, uint32_t target, const std::u16string& name)
{
    // Copies the target as it is now, location and child list included; children given to the
    // target later do not appear in the copy.
    TestNode n = nodes[target];
    n.name = name;
    return AddNode(parent, n);
}

bool TestVolume::Mount(uint8_t)
{
    DeleteAllEntries();
    return AddEntry(new TestEntry(this, nullptr, 0)) == 0;
}

bool TestVolume::ExpandFolder(int32_t index)
{
    // Counted before the test: with a limit of 3 the fourth call fails.
    if (++expandCalls > expandLimit)
        return false;
    CKEntry* parent = GetEntry(index < 0 ? 0 : static_cast<uint32_t>(index));
    if (!parent)
        return false;
    const uint32_t node = static_cast<TestEntry*>(parent)->node;
    if (node >= nodes.size())
        return false;
    const std::vector<uint32_t> children = nodes[node].children;
    for (uint32_t child : children) {
        TestEntry* entry = new TestEntry(this, parent, child);
        // Children of a deleted folder are marked deleted even where their own node is not.
        if (nodes[node].deleted)
            entry->flags |= EntryFlag::Deleted;
        AddEntry(entry);
    }
    return true;
}

// Follows one name per round: u"a\\b.txt" looks up "a", then "b.txt" from position 2. An empty
// path gives the root, and a missing part ends the walk with null.
CKEntry* TestVolume::Find(const std::u16string& path)
{
    CKEntry* e = Root();
    size_t i = 0;
    while (e && i < path.size()) {
        size_t end = path.find(u'\\', i);
        if (end == std::u16string::npos)
            end = path.size();
        e = e->FindChild(CKString(path.substr(i, end - i).c_str()), true);
        i = end + 1;
    }
    return e;
}

bool TestVolume::FileExists(const CKString& path, bool folder)
{
    const std::u16string key = Key(path);
    if (folder) {
        for (const std::u16string& f : folders)
            if (f == key)
                return true;
        return false;
    }
    return files.count(key) != 0;
}

uint16_t TestVolume::CreateFile(const CKString& path, uint64_t size, uint32_t attributes, const CKDateTime&,
                                const CKDateTime&, const CKDateTime&)
{
    const std::u16string key = Key(path);
    if (createError)
        return createError;
    // A name taken by either a file or a folder is refused with 80.
    if (files.count(key) || FileExists(path, true))
        return 80;
    if (attributes & EntryFlag::Folder) {
        folders.push_back(key);
        return 0;
    }
    files[key] = std::string(size, '\0');
    fileAttributes[key] = attributes;
    return 0;
}

uint16_t TestVolume::OpenFile(const CKString& path, KDriveFileHandle& handle)
{
    const std::u16string key = Key(path);
    if (!files.count(key))
        return 2;
    handle = new OpenFileState{key, 0};
    return 0;
}

uint16_t TestVolume::GetFileSize(KDriveFileHandle handle, uint64_t& size)
{
    size = files[static_cast<OpenFileState*>(handle)->key].size();
    return 0;
}

uint16_t TestVolume::SetFilePointer(KDriveFileHandle handle, uint64_t position)
{
    static_cast<OpenFileState*>(handle)->position = position;
    return 0;
}

uint16_t TestVolume::GetFilePointer(KDriveFileHandle handle, uint64_t& position)
{
    position = static_cast<OpenFileState*>(handle)->position;
    return 0;
}

uint16_t TestVolume::ReadFile(KDriveFileHandle handle, uint32_t count, void* buffer)
{
    OpenFileState* f = static_cast<OpenFileState*>(handle);
    const std::string& data = files[f->key];
    // There are no short reads: past the end nothing is copied and the position stays.
    if (f->position + count > data.size())
        return 0xFFFF;
    std::memcpy(buffer, data.data() + f->position, count);
    f->position += count;
    return 0;
}

uint16_t TestVolume::WriteFile(KDriveFileHandle handle, uint32_t count, const void* data)
{
    if (writeError)
        return writeError;
    // Each planned fault is used up by one call. A set writeError answers first and leaves this
    // count alone.
    if (writeFaults > 0) {
        --writeFaults;
        throw std::bad_alloc();
    }
    OpenFileState* f = static_cast<OpenFileState*>(handle);
    std::string& bytes = files[f->key];
    // Only grows the file; a gap left by a position past the end is filled with zero bytes.
    if (bytes.size() < f->position + count)
        bytes.resize(f->position + count);
    std::memcpy(&bytes[f->position], data, count);
    f->position += count;
    return 0;
}

uint16_t TestVolume::CloseFile(KDriveFileHandle handle)
{
    delete static_cast<OpenFileState*>(handle);
    return 0;
}

uint16_t TestVolume::DeleteFile(const CKString& path, bool)
{
    return files.erase(Key(path)) ? 0 : 2;
}

// The former list is remembered before it is replaced, so nested scopes must end in reverse order.
ScopedDrives::ScopedDrives(std::initializer_list<CKDrive*> drives) : m_previous(GetKernelDrives())
{
    for (CKDrive* d : drives)
        m_drives.Add(d);
    SetKernelDrives(&m_drives);
}

ScopedDrives::~ScopedDrives()
{
    // The list owns the volumes without a partition it still holds: these
    // belong to the test.
    while (m_drives.GetCount() > 0)
        m_drives.Remove(m_drives.GetAt(0));
    SetKernelDrives(m_previous);
}

std::vector<std::string> Listing(CKEntry* entry)
{
    std::vector<std::string> lines;
    bool stop = false;
    entry->ExpandChildren(&stop, true, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    std::vector<CKEntry*> todo{entry};
    while (!todo.empty()) {
        CKEntry* e = todo.back();
        todo.pop_back();
        lines.push_back(Utf8(e->GetPath()) + " " + std::to_string(e->flags) + " " + std::to_string(e->size));
        // A folder that repeats an ancestor is listed but not entered, which ends the walk on a
        // cycle.
        if (!e->IsFolder() || e->RepeatsAncestor())
            continue;
        // Children sit at consecutive indexes and are pushed last first: 7, 6, 5 come off the
        // stack as 5, 6, 7, so the lines follow table order with each folder before its contents.
        for (uint32_t i = e->GetChildRunCount(); i > 0; --i) {
            CKEntry* c = *e->GetDrive()->GetEntryTable().GetAt(static_cast<uint32_t>(e->GetFirstChild()->GetOwnIndex()) + i - 1);
            todo.push_back(c);
        }
    }
    return lines;
}

} // namespace entrytest
