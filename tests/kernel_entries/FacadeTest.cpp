// The Folder and File facades over entries, and reading streams in blocks.
#include "tests/kernel_entries/TestVolume.h"

#include "kernel/api/CIFile.h"
#include "kernel/api/CIFolder.h"
#include "kernel/api/Drive.h"
#include "kernel/api/Search.h"
#include "tests/support/FakeEvents.h"

#include <gtest/gtest.h>
#include <memory>

using namespace entrytest;

namespace {

// Named streams on top of the test entry: stream 1 holds other bytes.
class TwoStreamEntry : public TestEntry {
public:
    using TestEntry::TestEntry;
    uint32_t GetStreamCount() override { return 2; }
    // Indexes other than 1, even ones past GetStreamCount, report the entry's own size.
    uint64_t GetStreamSize(uint32_t index) override { return index == 1 ? second.size() : size; }
    CKHandle* OpenHandle(int32_t stream) override
    {
        // Counts calls before the stream is chosen, so opens of the base class's streams count
        // too.
        ++opens;
        if (stream != 1)
            return TestEntry::OpenHandle(stream);
        TestVolume* v = static_cast<TestVolume*>(GetDrive());
        // Each open of stream 1 appends another node holding a copy of second, and extra keeps the
        // index of the newest.
        v->nodes.push_back(TestNode());
        v->nodes.back().data = second;
        extra = static_cast<uint32_t>(v->nodes.size() - 1);
        // A temporary entry over the new node lets the base class build the handle: stream 0 of
        // proxy is the text in second. proxy itself is gone once this function returns.
        struct Swap : TestEntry {
            using TestEntry::TestEntry;
        } proxy(v, nullptr, extra);
        return proxy.OpenHandle(0);
    }
    std::string second = "second stream";
    uint32_t extra = 0;
    int opens = 0;
};

std::string Bytes(tVECTOR<unsigned char>& v)
{
    std::string out;
    for (uint32_t i = 0; i < v.GetCount(); ++i)
        out += static_cast<char>(*v.GetAt(i));
    return out;
}

} // namespace

TEST(Facades, FolderAndFileAnswerFromTheirEntries)
{
    TestVolume v;
    const uint32_t docs = v.AddFolder(0, u"Docs");
    // The last argument marks the item as deleted; q.bin below gets the same.
    v.AddFolder(docs, u"Old", true);
    v.AddFolder(docs, u"New");
    v.AddFile(docs, u"r.TXT", "12345");
    v.AddFile(docs, u"q.bin", "x", true);
    v.Start();

    std::unique_ptr<Folder> root(new CIFolder(v.Root()));
    EXPECT_TRUE(root->IsRoot());
    EXPECT_EQ(root->GetParent(), nullptr);
    // The volume's own facade, a new one on each call.
    std::unique_ptr<Drive> drive(root->GetDrive());
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(U16(drive->GetName()), U16(v.GetName()));
    ASSERT_EQ(root->GetFolderCount(false), 1u);
    std::unique_ptr<Folder> docsFolder(root->GetFolder(0));
    ASSERT_NE(docsFolder, nullptr);
    EXPECT_FALSE(docsFolder->IsRoot());
    EXPECT_EQ(U16(docsFolder->GetPath()), U16(v.GetName()) + u"\\Docs");
    EXPECT_EQ(U16(docsFolder->GetParentPath()), U16(v.GetName()) + u"\\");
    // With true the deleted Old is counted beside New; with false only New is.
    EXPECT_EQ(docsFolder->GetFolderCount(true), 2u);
    EXPECT_EQ(docsFolder->GetFolderCount(false), 1u);
    // Deleted subfolders count in the numbering but are not found by name.
    EXPECT_EQ(docsFolder->FindFolder(u"old"), -1);
    // New has index 0 and Old index 1 although Old was added first, so an index does not follow
    // the order of adding.
    EXPECT_EQ(docsFolder->FindFolder(u"NEW"), 0);
    std::unique_ptr<Folder> oldFolder(docsFolder->GetFolder(1));
    EXPECT_TRUE(oldFolder->IsDeleted());
    EXPECT_EQ(docsFolder->GetFileCount(true), 2u);
    // The deleted q.bin still takes a number, which puts r.TXT at 1. Case is ignored in the
    // search.
    EXPECT_EQ(docsFolder->FindFile(u"R.txt"), 1);
    EXPECT_EQ(docsFolder->FindFile(u"q.bin"), -1);
    // 5 bytes of r.TXT plus 1 of the deleted q.bin; GetTotalSize(false) leaves out the deleted
    // byte.
    EXPECT_EQ(docsFolder->GetSize(), 6u);
    EXPECT_EQ(docsFolder->GetTotalSize(false), 5u);
    // Two folders and two files, deleted ones included.
    EXPECT_EQ(docsFolder->GetTotalItemCount(), 4u);
    EXPECT_NE(std::unique_ptr<Search>(docsFolder->CreateSearch()), nullptr);

    std::unique_ptr<File> file(docsFolder->GetFile(1));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(U16(file->GetName()), u"r.TXT");
    EXPECT_EQ(U16(file->GetExtension()), u"TXT");
    EXPECT_EQ(file->GetSize(), 5u);
    EXPECT_EQ(file->GetAllocatedSize(), 4096u);
    EXPECT_EQ(file->GetAttributes(), EntryFlag::Archive);
    EXPECT_EQ(Utf8(file->GetModificationTime().ToText()), "04/05/2003 06:07:08");
    EXPECT_EQ(file->GetParentId(), docsFolder->GetId());
    std::unique_ptr<Folder> parent(file->GetParent());
    EXPECT_EQ(U16(parent->GetName()), u"Docs");
    tVECTOR<uint64_t> first, counts;
    EXPECT_TRUE(file->GetExtents(first, counts));
    EXPECT_EQ(first.GetCount(), 1u);
    EXPECT_EQ(file->GetStreamCount(), 1u);

    // Facades end with their entries: release and ask again.
    file.reset();
    // Both facades stand on children of Docs, so they go before ReleaseChildren. docsFolder and
    // parent may stay, because the Docs entry itself survives.
    oldFolder.reset();
    docsFolder->ReleaseChildren();
    // Only the root and Docs are left; the next call brings the children back.
    EXPECT_EQ(v.GetEntryCount(), 2u);
    EXPECT_EQ(docsFolder->GetFileCount(false), 1u);
}

TEST(Facades, ReadStreamFillsBlocksAndAsksAboutErrors)
{
    TestVolume v;
    // Two and a half blocks of 1048576 bytes, so the last read must be a short one.
    const uint32_t big = v.AddFile(0, u"big", std::string(2621440, 'b'));
    // A mark 7 bytes into the second block shows that the block lands at its right place in the
    // result.
    v.nodes[big].data[1048576 + 7] = 'X';
    v.Start();
    std::unique_ptr<File> file(new CIFile(v.Find(u"big")));

    tVECTOR<unsigned char> data;
    // Asks for 3145728 bytes; the result is cut to the stream's size.
    ASSERT_TRUE(file->ReadData(0, 3 * 1048576, data));
    EXPECT_EQ(data.GetCount(), 2621440u);
    EXPECT_EQ(v.nodes[big].reads, (std::vector<uint32_t>{1048576, 1048576, 524288}));
    EXPECT_EQ(*data.GetAt(1048576 + 7), 'X');
    EXPECT_EQ(*data.GetAt(2621439), 'b');

    // At the end: nothing, and true; past it as well.
    EXPECT_TRUE(file->ReadData(2621440, 100, data));
    EXPECT_EQ(data.GetCount(), 0u);
    EXPECT_TRUE(file->ReadData(9999999, 100, data));
    EXPECT_EQ(data.GetCount(), 0u);
    EXPECT_TRUE(file->ReadData(2621430, 100, data));
    EXPECT_EQ(data.GetCount(), 10u);

    // A read error: Retry reads again, Ignore All skips this and later ones.
    kvtest::FakeEvents events;
    // Declared after events, so it is destroyed first, while the object it points to still exists.
    kvtest::ScopedKernelEvents scoped(&events);
    v.nodes[big].failAt = 10;
    // Fails once only, so the repeated read after Retry succeeds and the call returns true.
    v.nodes[big].failCount = 1;
    events.QueueError(ErrorAnswer::Retry);
    EXPECT_TRUE(file->ReadData(0, 100, data));
    EXPECT_EQ(events.Count("Error"), 1u);
    v.nodes[big].failCount = UINT32_MAX;
    v.nodes[big].failAt = 1048576 + 3;
    events.QueueError(ErrorAnswer::IgnoreAll);
    // The range starts at 1048476 and would end past the stream, so 1572964 bytes remain. The
    // failing byte 1048579 lies inside it: the result has its full length, yet the call returns
    // false.
    EXPECT_FALSE(file->ReadData(1048576 - 100, 2 * 1048576, data));
    EXPECT_EQ(events.Count("Error"), 2u);
    EXPECT_EQ(data.GetCount(), 2621440u - (1048576 - 100));
    events.QueueError(ErrorAnswer::Abort);
    // These ten bytes include the failing one at 1048579.
    EXPECT_FALSE(file->ReadData(1048576, 10, data));
}

TEST(Facades, ReadingAnotherStreamReplacesTheCachedHandle)
{
    TestVolume v;
    v.AddFile(0, u"f", "first stream");
    v.Start();
    // The last argument is a node index: the root is node 0, so f is node 1.
    TwoStreamEntry* entry = new TwoStreamEntry(&v, v.Root(), 1);
    ASSERT_GE(v.AddEntry(entry), 0);
    CIFile file(entry);
    tVECTOR<unsigned char> data;
    ASSERT_TRUE(file.ReadStream(0, 0, 100, data));
    EXPECT_EQ(Bytes(data), "first stream");
    ASSERT_TRUE(file.ReadStream(0, 6, 100, data));
    // A second read of the same stream at another offset uses the handle already open.
    EXPECT_EQ(entry->opens, 1);
    ASSERT_TRUE(file.ReadStream(1, 0, 6, data));
    EXPECT_EQ(Bytes(data), "second");
    EXPECT_EQ(entry->opens, 2);
    // Offset 7 skips "second " and leaves 6 of the 13 bytes, fewer than the 100 asked for.
    ASSERT_TRUE(file.ReadStream(1, 7, 100, data));
    EXPECT_EQ(Bytes(data), "stream");
    EXPECT_EQ(entry->opens, 2);
    EXPECT_EQ(file.GetStreamSize(1), 13u);
    // A stream that does not open reads nothing.
    EXPECT_FALSE(file.ReadStream(5, 0, 10, data));
}
