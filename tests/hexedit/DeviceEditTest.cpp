// Device, partition and drive views over tool-made disks: what they show
// against xxd, and what a save writes against cmp.
#include "app/TextConvert.h"
#include "tests/hexedit/HexTestEnv.h"
#include "ui/hexedit/HexEditing.h"

#include <fstream>
#include <sstream>

using namespace hextest;

namespace {

constexpr uint64_t kPartitionStart = 2048 * 512ull;

// The 16 bytes of a line as hex digits.
std::string LineHex(CViewContext& c, int64_t line)
{
    HexLinePtr l = c.GetLine(line);
    if (!l)
        return "none";
    return HexOf(l->GetData(), 16);
}

// "cmp -l" lines ("OFFSET OLD NEW", offset from 1, bytes in octal) of the
// bytes that should differ, from a model of the expected bytes.
std::string ExpectedCmp(const std::map<uint64_t, std::pair<uint8_t, uint8_t>>& changes)
{
    std::ostringstream out;
    for (const auto& [offset, bytes] : changes) {
        if (bytes.first == bytes.second)
            continue;
        char line[64];
        std::snprintf(line, sizeof line, "%llu %3o %3o\n", static_cast<unsigned long long>(offset + 1),
                      bytes.first, bytes.second);
        out << line;
    }
    return out.str();
}

std::string Normalized(const std::string& cmpOutput)
{
    // cmp pads the offset column to the width of the largest one.
    std::istringstream in(cmpOutput);
    std::ostringstream out;
    unsigned long long offset;
    std::string a, b;
    while (in >> offset >> a >> b) {
        char line[64];
        std::snprintf(line, sizeof line, "%llu %3s %3s\n", offset, a.c_str(), b.c_str());
        out << line;
    }
    return out.str();
}

// Records what was stored into a model of the disk.
void Model(std::map<uint64_t, std::pair<uint8_t, uint8_t>>& changes, const std::string& image, uint64_t offset,
           const uint8_t* bytes, const HexStoreResult& r)
{
    for (const HexSpan& s : r.spans) {
        const std::string before = ImageBytes(image, s.offset, s.length);
        for (uint64_t i = 0; i < s.length; ++i) {
            const uint8_t old = static_cast<uint8_t>(std::stoi(before.substr(2 * i, 2), nullptr, 16));
            auto it = changes.find(s.offset + i);
            const uint8_t original = it == changes.end() ? old : it->second.first;
            changes[s.offset + i] = {original, bytes[s.offset + i - offset]};
        }
    }
}

} // namespace

TEST(DeviceViews, LinesOfEveryKindEqualXxd)
{
    MappedKernel k(kvtest::ReadFileBytes(Fixture("fat.map")));
    ASSERT_TRUE(k.opened);
    const std::string image = Fixture("fat.img");
    Device* device = k.GetDevice(0);
    ASSERT_NE(device, nullptr);
    std::unique_ptr<Part> part(device->GetPartition(0, 5));
    ASSERT_NE(part, nullptr);
    Drive* drive = k.GetDrive(0);
    ASSERT_NE(drive, nullptr);
    {
        auto c = CreateDeviceViewContext(device);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->GetSize(), 64u << 20);
        EXPECT_EQ(c->GetUnitLabel(), u"Sector:");
        for (int64_t line : {int64_t(0), int64_t(31), int64_t(32), c->GetLineCount() - 1})
            EXPECT_EQ(LineHex(*c, line), XxdHex(image, line * 16, 16)) << "device line " << line;
    }
    {
        auto c = CreatePartitionViewContext(part.get());
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->GetSize(), 61440u * 512);
        for (int64_t line : {int64_t(0), int64_t(31), int64_t(32), c->GetLineCount() - 1})
            EXPECT_EQ(LineHex(*c, line), XxdHex(image, kPartitionStart + line * 16, 16)) << "partition line " << line;
    }
    {
        auto c = CreateDriveViewContext(drive);
        ASSERT_NE(c, nullptr);
        auto* d = dynamic_cast<CViewContextDrive*>(c.get());
        ASSERT_NE(d, nullptr);
        EXPECT_NE(d->GetPartition(), nullptr);
        EXPECT_EQ(GetCurrentViewContext(), c.get());
        for (int64_t line : {int64_t(0), int64_t(31), int64_t(32), c->GetLineCount() - 1})
            EXPECT_EQ(LineHex(*c, line), XxdHex(image, kPartitionStart + line * 16, 16)) << "drive line " << line;
    }
    part.reset();
    k.Release();
}

TEST(DeviceViews, EditsLandExactlyWhereIntendedAndUndoGivesTheDiskBack)
{
    const uint64_t bad = std::stoull(kvtest::ReadFileBytes(Fixture("bad.txt")));
    ScratchDisk disk("fat.img", "hexedit-dev", "bad disk0 " + std::to_string(bad) + " 23\n");
    const std::string &original = disk.original, &image = disk.image;
    MappedKernel& k = disk.kernel;
    ASSERT_TRUE(k.opened);
    Device* device = k.GetDevice(0);
    auto c = CreateDeviceViewContext(device);
    ASSERT_NE(c, nullptr);
    const uint64_t size = c->GetSize();
    CHexEditing e;
    e.Attach(c.get());
    std::map<uint64_t, std::pair<uint8_t, uint8_t>> changes;

    // Painting the bad sector's lines ten times asks once.
    k.events.ClearCalls();
    for (int paint = 0; paint < 10; ++paint)
        for (int64_t line = static_cast<int64_t>(bad * 32); line < static_cast<int64_t>(bad * 32 + 32); ++line)
            EXPECT_FALSE(c->GetLine(line));
    EXPECT_EQ(k.events.Count("Error"), 1u);

    // Typing at the first byte (two digits, one byte).
    auto type = [&](uint64_t at, const char* digits) {
        uint8_t before[17];
        c->ReadRange(before, 1, at, 1);
        HexStoreResult a = e.TypeDigit(at, digits[0], true);
        HexStoreResult b = e.TypeDigit(at, digits[1], false);
        ASSERT_EQ(a.stored + b.stored, 2u);
        uint8_t now[17];
        c->ReadRange(now, 1, at, 1);
        Model(changes, image, at, now, b);
    };
    type(0, "A5");
    // A paste across a block boundary, one holding the end marker.
    const std::string marker = "abcHEX_EDIT_CB_ENDxyz";
    HexStoreResult r = e.Paste(505, reinterpret_cast<const uint8_t*>(marker.data()), marker.size());
    EXPECT_EQ(r.stored, marker.size());
    Model(changes, image, 505, reinterpret_cast<const uint8_t*>(marker.data()), r);
    // Over the bad sector: only the readable blocks take the bytes.
    const std::vector<uint8_t> over = Pattern(1024, 7);
    const uint64_t overAt = bad * 512 - 100;
    r = e.Paste(overAt, over.data(), over.size());
    EXPECT_EQ(r.stored, 100u + 412u);
    EXPECT_TRUE(r.skipped);
    Model(changes, image, overAt, over.data(), r);
    // An insert (no record) in the partition's free space.
    const std::string dir = kvtest::ScratchDir("hexedit-insert");
    const std::vector<uint8_t> file = Pattern(3000, 11);
    std::ofstream(dir + "/ins.bin", std::ios::binary).write(reinterpret_cast<const char*>(file.data()), 3000);
    c->SetSelection(40000 * 512 + 77, 0);
    r = c->InsertFromFile(U16FromUtf8(dir + "/ins.bin"));
    EXPECT_EQ(r.stored, 3000u);
    Model(changes, image, 40000 * 512 + 77, file.data(), r);
    // The last byte of the disk.
    type(size - 1, "5A");

    const HexSaveResult saved = c->WriteModifiedBlocks();
    EXPECT_FALSE(saved.busy);
    EXPECT_EQ(saved.failed, 0u);
    EXPECT_FALSE(c->IsModified());
    EXPECT_EQ(Normalized(CmpList(original, image)), ExpectedCmp(changes));

    // Undo everything (also after the save) and save: the disk is as before.
    uint64_t caret;
    int undone = 0;
    while (e.Undo(&caret))
        ++undone;
    EXPECT_EQ(undone, 6);
    // The insert has no record: put its bytes back by hand, as the user would.
    const std::string before = kvtest::ReadFileBytes(original).substr(40000 * 512 + 77, 3000);
    c->WriteRange(40000 * 512 + 77, reinterpret_cast<const uint8_t*>(before.data()), 3000);
    c->WriteModifiedBlocks();
    int status = -1;
    CmpList(original, image, 0, 0, &status);
    EXPECT_EQ(status, 0) << CmpList(original, image);
    c.reset();
    k.Release();
}

TEST(DeviceViews, TwoTebibyteDisk)
{
    ScratchDisk disk("big.img", "hexedit-big");
    const std::string &original = disk.original, &image = disk.image;
    MappedKernel& k = disk.kernel;
    ASSERT_TRUE(k.opened);
    auto c = CreateDeviceViewContext(k.GetDevice(0));
    ASSERT_NE(c, nullptr);
    const uint64_t size = 2ull << 40;
    ASSERT_EQ(c->GetSize(), size);
    EXPECT_EQ(c->GetLineCount(), static_cast<int64_t>(size / 16));
    const uint64_t middle = 1ull << 40;
    for (uint64_t at : {uint64_t(0), middle - 16, middle, size - 16})
        EXPECT_EQ(LineHex(*c, static_cast<int64_t>(at / 16)), XxdHex(original, at, 16)) << at;

    CHexEditing e;
    e.Attach(c.get());
    e.StoreByte(0, 0x11);
    const std::vector<uint8_t> across = Pattern(32, 5);
    EXPECT_EQ(e.Paste(middle - 16, across.data(), 32).stored, 32u);
    e.StoreByte(size - 1, 0x22);
    // A 1 MiB paste 512 bytes before the end changes 512.
    const std::vector<uint8_t> mib = Pattern(1 << 20, 9);
    const HexStoreResult r = e.Paste(size - 512, mib.data(), mib.size());
    EXPECT_EQ(r.stored, 512u);
    EXPECT_TRUE(r.cutAtEnd);
    ASSERT_EQ(e.GetUndoList().GetRecord(3).GetLength(), 512u) << "the record holds what was stored";
    EXPECT_EQ(c->WriteModifiedBlocks().failed, 0u);

    auto window = [&](uint64_t from, uint64_t count) { return CmpList(original, image, from, count); };
    const std::string start = window(0, 4096);
    EXPECT_EQ(std::count(start.begin(), start.end(), '\n'),
              (0x11 != std::stoi(XxdHex(original, 0, 1), nullptr, 16)) ? 1 : 0);
    const std::string mid = window(middle - 4096, 8192);
    const std::string before = XxdHex(original, middle - 16, 32);
    int differing = 0;
    for (int i = 0; i < 32; ++i)
        differing += across[i] != static_cast<uint8_t>(std::stoi(before.substr(2 * i, 2), nullptr, 16));
    EXPECT_EQ(std::count(mid.begin(), mid.end(), '\n'), differing);
    EXPECT_EQ(XxdHex(image, middle - 16, 32), HexOf(across.data(), 32));
    // The end: the paste's 512 bytes (the last of them the pasted one, not 0x22).
    EXPECT_EQ(XxdHex(image, size - 512, 512), HexOf(mib.data(), 512));
    EXPECT_TRUE(window(size - 8192, 8192 - 512).empty()) << "nothing before the paste changed";

    uint64_t caret;
    while (e.Undo(&caret)) {
    }
    c->WriteModifiedBlocks();
    for (uint64_t from : {uint64_t(0), middle - 4096, size - 8192}) {
        int status = -1;
        CmpList(original, image, from, 8192, &status);
        EXPECT_EQ(status, 0) << "window at " << from;
    }
    c.reset();
    k.Release();
}
