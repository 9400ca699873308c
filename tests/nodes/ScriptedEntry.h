/*
 * One plain struct holds the answers; a test fills it and passes it to a file or a folder, which
 * keeps its own copy. The getters that both kernel interfaces declare are written once, in a
 * template that derives from whichever interface it is given. The two concrete classes add what is
 * particular to them, mostly fixed replies: a folder without children, a file without readable
 * data or extents.
 */
#pragma once
// A kernel File and Folder whose answers a test sets: the states, names,
// sizes and dates a tool-made volume does not easily give.
#include "kernel/api/Drive.h"
#include "kernel/api/File.h"
#include "kernel/api/Folder.h"

#include <string>

namespace nodetest {

struct sScriptedEntry {
    uint64_t id = 7;
    std::u16string name = u"a.txt";
    // Needs its trailing separator, because GetPath joins it to the name with nothing between:
    // "C:\\docs\\" and "a.txt" give "C:\\docs\\a.txt".
    std::u16string parentPath = u"C:\\docs\\";
    uint64_t size = 0;
    uint64_t allocated = 0;
    uint32_t attributes = 0x20;
    bool deleted = false;
    uint8_t state = 0;
    CKDateTime created, modified, accessed;
    uint32_t streams = 1;
};

// The answers File and Folder share.
template <class Interface> class ScriptedCommon : public Interface {
public:
    // Copies the entry, so changing the struct afterwards does not alter an object already built
    // from it.
    explicit ScriptedCommon(const sScriptedEntry& e) : m(e) {}
    uint64_t GetId() override { return m.id; }
    CKString GetName() override { return CKString(m.name.c_str()); }
    CKString GetParentPath() override { return CKString(m.parentPath.c_str()); }
    CKString GetPath() override { return CKString((m.parentPath + m.name).c_str()); }
    // Empty even for a name such as "a.txt"; it is not derived from the name.
    CKString GetExtension() override { return CKString(); }
    uint64_t GetSize() override { return m.size; }
    uint64_t GetAllocatedSize() override { return m.allocated; }
    uint32_t GetAttributes() override { return m.attributes; }
    CKDateTime GetCreationTime() override { return m.created; }
    CKDateTime GetModificationTime() override { return m.modified; }
    CKDateTime GetAccessTime() override { return m.accessed; }
    bool IsDeleted() override { return m.deleted; }
    uint8_t GetState() override { return m.state; }
    CKString GetSameLocationPath() override { return CKString(); }
    // There is no parent object, although GetParentId still answers with a number.
    Folder* GetParent() override { return nullptr; }
    uint64_t GetParentId() override { return 5; }
    Drive* GetDrive() override { return nullptr; }

protected:
    // Protected so that the file and folder classes can answer their own getters from the same
    // values.
    sScriptedEntry m;
};

class ScriptedFile : public ScriptedCommon<File> {
public:
    explicit ScriptedFile(const sScriptedEntry& e) : ScriptedCommon<File>(e) {}
    uint8_t Recover(const CKString&) override { return 2; }
    bool GetExtents(tVECTOR<uint64_t>&, tVECTOR<uint64_t>&) override { return false; }
    bool ReadData(uint64_t, uint32_t, tVECTOR<unsigned char>&) override { return false; }
    uint32_t GetStreamCount() override { return m.streams; }
    // Stream 0 has no name and each later one is called "s1". With streams set to 3 the names are
    // "", "s1" and "s1", so they are not unique.
    CKString GetStreamName(uint32_t i) override { return i ? CKString(u"s1") : CKString(); }
    // Each stream reports the full size of the entry; a sum over three streams of 100 bytes gives
    // 300.
    uint64_t GetStreamSize(uint32_t) override { return m.size; }
    uint64_t GetStreamAllocatedSize(int32_t) override { return m.allocated; }
    bool GetStreamExtents(int32_t, tVECTOR<uint64_t>&, tVECTOR<uint64_t>&) override { return false; }
    uint8_t RecoverStream(int32_t, const CKString&) override { return 2; }
    bool ReadStream(int32_t, uint64_t, uint32_t, tVECTOR<unsigned char>&) override { return false; }
};

class ScriptedFolder : public ScriptedCommon<Folder> {
public:
    // The root flag is kept apart from the entry and only decides the answer of IsRoot.
    explicit ScriptedFolder(const sScriptedEntry& e, bool root = false) : ScriptedCommon<Folder>(e), m_root(root) {}
    uint8_t Recover(const CKString&, bool, bool) override { return 2; }
    uint32_t GetFolderCount(bool) override { return 0; }
    Folder* GetFolder(uint32_t) override { return nullptr; }
    // Not found for any name, in line with the folder and file counts of 0.
    int32_t FindFolder(const CKString&) override { return -1; }
    uint32_t GetFileCount(bool) override { return 0; }
    File* GetFile(uint32_t) override { return nullptr; }
    int32_t FindFile(const CKString&) override { return -1; }
    uint32_t GetTotalItemCount() override { return 0; }
    void ReleaseChildren() override {}
    Search* CreateSearch() override { return nullptr; }
    // The entry's own size with either flag, as there are no children to add up.
    uint64_t GetTotalSize(bool) override { return m.size; }
    bool IsRoot() override { return m_root; }

private:
    bool m_root;
};

} // namespace nodetest
