// Folder listing, drive scan and saved state of NTFS volumes against
// ntfsls, fls and ntfscat.
#include "NtfsTestSupport.h"

#include "kernel/volumes/CKEntry.h"
#include "kernel/volumes/CKFile.h"
#include "kernel/base/CKProgress.h"
#include "kernel/fs/ntfs/CKEntryNTFS.h"
#include "tests/support/FakeEvents.h"
#include "tests/support/ImageFiles.h"
#include "tests/support/Utf8Text.h"

#include <map>
#include <set>
#include <sstream>

using namespace ntfstest;

namespace {

// The parameter is the cluster size in bytes. It picks the image and the reference dumps kept
// beside it (.ntfsls, .fls, .flsl, .undelete, .data), so every size is checked against its own
// tool output.
class NtfsListing : public ::testing::TestWithParam<int> {};

// One line of a folder listing, made from ntfsls's text on one side and from the program's entries
// on the other, so that two folders compare as sets whatever order they were listed in.
struct sLine {
    int64_t record;
    uint64_t size;
    std::string name;
    // The name takes part in the order because hard links share a record: two links in one folder
    // would otherwise fall together into one set element.
    bool operator<(const sLine& o) const
    {
        return std::tie(record, name, size) < std::tie(o.record, o.name, o.size);
    }
    bool operator==(const sLine& o) const { return record == o.record && size == o.size && name == o.name; }
};

// ntfsls -R: folder path ("" root, "tree/a") -> its lines, "." and ".." aside.
std::map<std::string, std::set<sLine>> NtfslsListing(const std::string& text)
{
    std::map<std::string, std::set<sLine>> out;
    std::istringstream in(text);
    std::string line, folder;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        // A folder heading such as "/tree/a:" loses its slash and colon: eight characters, of
        // which substr(1, 6) keeps "tree/a". The root's "/:" becomes the empty path.
        if (line[0] == '/' && line.back() == ':') {
            folder = line.substr(1, line.size() - 2);
            // Enters the folder even when no lines follow, so an empty folder is compared too.
            out[folder];
            continue;
        }
        std::istringstream l(line);
        sLine s;
        std::string month, day, time, year;
        // Lines that do not start with a record, a size and four date fields are no entries and
        // are passed over.
        if (!(l >> s.record >> s.size >> month >> day >> time >> year))
            continue;
        // The name is the rest of the line, not one more word, so blanks inside it survive. Just
        // the one separating blank is taken off afterwards.
        std::getline(l, s.name);
        if (!s.name.empty() && s.name[0] == ' ')
            s.name.erase(0, 1);
        if (s.name == "." || s.name == "..")
            continue;
        out[folder].insert(s);
    }
    return out;
}

// Lists a folder and those below it in the form NtfslsListing gives, and notes each entry's short
// and long name under its full path. Each folder is expanded before its children are asked for; no
// drive scan is needed first.
void ListTree(CKEntry* folder, const std::string& path, std::map<std::string, std::set<sLine>>& out,
              std::map<std::string, std::pair<std::string, std::string>>& shortNames, uint32_t depth)
{
    out[path];
    bool stop = false;
    folder->ExpandChildren(&stop, false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    for (bool folders : {true, false})
        for (uint32_t i = 0;; ++i) {
            // The index has no upper bound of its own: a null child ends the loop, first for the
            // folders, then for the files.
            CKEntry* e = folder->GetChild(folders, i);
            if (e == nullptr)
                break;
            const std::string name = kvtest::Utf8(e->GetName());
            // A folder is entered with size 0, so ntfsls's line for it must show 0 as well.
            out[path].insert({static_cast<int64_t>(e->GetId()), e->IsFolder() ? 0 : e->size, name});
            shortNames[(path.empty() ? "" : path + "/") + name] = {kvtest::Utf8(e->GetShortName()), name};
            // The depth limit ends the recursion even if folders were wrongly linked in a ring.
            if (e->IsFolder() && depth < 20)
                ListTree(e, path.empty() ? name : path + "/" + name, out, shortNames, depth + 1);
        }
}

// fls -r -p: record -> paths, live and deleted apart.
struct sFls {
    // A record maps to a set of paths because hard links, and lines for named streams, repeat the
    // same record number.
    std::map<int64_t, std::set<std::string>> live;
    std::map<int64_t, std::set<std::string>> deleted;
};

// Splits each line at its tab: type, deletion mark and record number stand before it, the path
// after it. Lines without a tab and the virtual V/V entries have no file record to compare and are
// dropped.
sFls FlsListing(const std::string& text)
{
    sFls out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos || line.compare(0, 3, "V/V") == 0)
            continue;
        // The star counts only in front of the tab; a file name that itself holds " * " does not
        // make the file deleted.
        const bool deleted = line.find(" * ") != std::string::npos && line.find(" * ") < tab;
        size_t at = line.find(' ');
        while (at < tab && (line[at] == ' ' || line[at] == '*'))
            ++at;
        // stoll stops at the first character that is no digit, so from "45-128-1:" it takes 45,
        // the record, and leaves the attribute's type and id.
        const int64_t record = std::stoll(line.substr(at));
        std::string path = line.substr(tab + 1);
        // These names are made up by fls from the record number, so no entry of the scan can carry
        // them.
        if (path.find("$OrphanFiles/OrphanFile-") == 0)
            continue;
        (deleted ? out.deleted : out.live)[record].insert(path);
    }
    return out;
}

// An entry met on a walk, with the path it was reached by. The pointer leads into the drive's own
// entries and is not freed here, so the list must not be used once the volume is unmounted.
struct sScanned {
    std::string path;
    bool deleted;
    CKEntry* entry;
};

// Collects what the entry tree already holds, live and deleted, without expanding anything. It
// therefore has to run after Scan; WalkExpanding below is the one for a freshly mounted volume.
void Walk(CKEntry* folder, const std::string& path, std::vector<sScanned>& out, uint32_t depth)
{
    for (bool folders : {true, false})
        for (uint32_t i = 0;; ++i) {
            CKEntry* e = folder->GetChild(folders, i);
            if (e == nullptr)
                break;
            const std::string p = (path.empty() ? "" : path + "/") + kvtest::Utf8(e->GetName());
            out.push_back({p, e->IsDeleted(), e});
            if (e->IsFolder() && depth < 40)
                Walk(e, p, out, depth + 1);
        }
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). A two-byte letter such as C3
// A9 adds one: C3 counts, A9 does not.
size_t CodePoints(const std::string& utf8)
{
    size_t n = 0;
    for (unsigned char c : utf8)
        n += (c & 0xC0) != 0x80;
    return n;
}

// Whether fls names the path: as it is, with a stream (":$SDS"), or cut to
// the 128 characters sleuthkit keeps of long names on 64 KiB clusters.
bool FlsNames(const std::set<std::string>& paths, const std::string& path)
{
    for (const std::string& p : paths) {
        // The colon is part of the compared prefix, so "$Secure" matches "$Secure:$SDS" but not a
        // longer file name that merely starts the same way.
        if (p == path || p.compare(0, path.size() + 1, path + ":") == 0)
            return true;
        const size_t slash = p.rfind('/');
        const std::string last = slash == std::string::npos ? p : p.substr(slash + 1);
        // Only a last name of exactly 128 characters is taken as cut. A 200-character name then
        // matches, since the path begins with the whole of what fls printed.
        if (CodePoints(last) == 128 && path.compare(0, p.size(), p) == 0)
            return true;
    }
    return false;
}

// The folder walk as a browser opens it.
void WalkExpanding(CKEntry* folder, const std::string& path, std::vector<sScanned>& out, uint32_t depth)
{
    bool stop = false;
    folder->ExpandChildren(&stop, false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    for (bool folders : {true, false})
        for (uint32_t i = 0;; ++i) {
            CKEntry* e = folder->GetChild(folders, i);
            if (e == nullptr)
                break;
            const std::string p = (path.empty() ? "" : path + "/") + kvtest::Utf8(e->GetName());
            out.push_back({p, e->IsDeleted(), e});
            if (e->IsFolder() && depth < 40)
                WalkExpanding(e, p, out, depth + 1);
        }
}

// Writes the entry table as text in index order, so two equal dumps mean the same entries at the
// same indexes, with equal paths, ids, flags, sizes and stream counts.
std::string TableDump(CKDrive* d)
{
    std::string s;
    for (uint32_t i = 0; i < d->GetEntryCount(); ++i) {
        CKEntry* e = d->GetEntry(i);
        s += kvtest::Utf8(e->GetPath()) + "|" + std::to_string(e->GetId()) + "|" + std::to_string(e->flags) + "|" +
             std::to_string(e->size) + "|" + std::to_string(e->GetStreamCount()) + "\n";
    }
    return s;
}

} // namespace

TEST_P(NtfsListing, FolderWalkEqualsNtfsls)
{
    NTFS_REQUIRE_FIXTURE();
    const int c = GetParam();
    MountedNtfs m(Image(c));
    CKDriveNTFS* d = m.Drive();
    ASSERT_NE(d, nullptr);
    std::map<std::string, std::set<sLine>> mine;
    std::map<std::string, std::pair<std::string, std::string>> shortNames;
    ListTree(d->GetEntry(0), "", mine, shortNames, 0);
    const auto theirs = NtfslsListing(Bytes(Image(c) + ".ntfsls"));
    // Without a lower bound an empty or unreadable reference would leave the loop nothing to
    // compare and the test would pass.
    ASSERT_GT(theirs.size(), 8u);
    // Going through ntfsls's folders is enough: a folder that only the program lists shows up as a
    // surplus line in its parent's set.
    for (const auto& folder : theirs) {
        SCOPED_TRACE("folder /" + folder.first);
        // Asked before the [] below, which would quietly create an empty folder for a missing one.
        ASSERT_TRUE(mine.count(folder.first));
        std::set<sLine> a = mine[folder.first];
        std::set<sLine> b = folder.second;
        // System files' index keys hold the sizes mkntfs gave them.
        auto drop = [](std::set<sLine>& s) {
            // The elements of a set cannot be changed in place, as the size is part of their
            // order, so a new set is built and swapped in. Both sides lose the sizes of records 0
            // to 15, while their names and records are still compared.
            std::set<sLine> out;
            for (sLine l : s) {
                if (l.record < 16)
                    l.size = 0;
                out.insert(l);
            }
            s.swap(out);
        };
        drop(a);
        drop(b);
        EXPECT_EQ(a, b);
    }
    // Hard links once per name; the DOS name beside its long name.
    EXPECT_EQ(RecordOf(c, "small.txt") >= 0, true);
    const auto hl = shortNames.find("tree/hardlink.txt");
    ASSERT_NE(hl, shortNames.end());
    const auto dos = shortNames.find("Long File Name.txt");
    ASSERT_NE(dos, shortNames.end());
    EXPECT_EQ(dos->second.first, "LONGFI~1.TXT");
    // ntfsls -x shows that short name in the long name's place.
    EXPECT_NE(Bytes(Image(c) + ".ntfslsx").find("LONGFI~1.TXT"), std::string::npos);
    // Files read through OpenHandle equal ntfscat's copies.
    for (const sRefStream& s : RefStreams(c)) {
        if (!s.name.empty())
            continue;
        // The entry is built by hand from the record number alone. Its size of 1 is not the
        // file's; the length checked below comes from the opened handle.
        CKEntryNTFS e(d, d->GetEntry(0), s.record);
        e.size = 1;
        std::unique_ptr<CKHandle> h(e.OpenHandle(0));
        ASSERT_TRUE(h);
        const std::string want = Bytes(Image(c) + ".data/" + s.key + ".ntfscat");
        std::string got(static_cast<size_t>(h->GetLength()), '\0');
        EXPECT_EQ(got.size(), want.size());
        if (!got.empty())
            h->Read(0, static_cast<uint32_t>(got.size()), &got[0]);
        EXPECT_TRUE(got == want) << s.record;
    }
}

// The text is always 19 characters for four-digit years, ten for the date, a blank and eight for
// the time, which is why the callers cut fls's columns to 19.
std::string TimeText(const CKDateTime& t)
{
    char b[32];
    std::snprintf(b, sizeof(b), "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
    return b;
}

// The listing's times (from the index keys) equal fls -l's (from
// $STANDARD_INFORMATION): ntfs-3g keeps the two in step.
TEST_P(NtfsListing, TimesEqualFls)
{
    NTFS_REQUIRE_FIXTURE();
    const int c = GetParam();
    MountedNtfs m(Image(c));
    CKDriveNTFS* d = m.Drive();
    ASSERT_NE(d, nullptr);
    std::map<std::string, std::vector<std::string>> fls;
    std::istringstream in(Bytes(Image(c) + ".flsl"));
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> cols;
        std::istringstream l(line);
        std::string col;
        while (std::getline(l, col, '\t'))
            cols.push_back(col);
        // Columns 1, 2 and 5 are used below as path, modification time and creation time, hence at
        // least six. Deleted files are left out, as a path could name both a removed file and a
        // live one.
        if (cols.size() >= 6 && line.find(" * ") == std::string::npos)
            fls[cols[1]] = cols;
    }
    std::vector<sScanned> listed;
    WalkExpanding(d->GetEntry(0), "", listed, 0);
    int compared = 0;
    for (const sScanned& s : listed) {
        const auto it = fls.find(s.path);
        if (it == fls.end() || s.entry->GetId() < 16)
            continue;
        // The cut to 19 characters drops the time zone that fls writes after the seconds.
        EXPECT_EQ(TimeText(s.entry->modified), it->second[2].substr(0, 19)) << s.path;
        EXPECT_EQ(TimeText(s.entry->created), it->second[5].substr(0, 19)) << s.path;
        ++compared;
    }
    // Entries whose path fls lacks are skipped silently above, so this bound keeps a general
    // mismatch of paths from passing as success.
    EXPECT_GT(compared, 300);
}

TEST_P(NtfsListing, ScanEqualsFls)
{
    NTFS_REQUIRE_FIXTURE();
    const int c = GetParam();
    MountedNtfs m(Image(c));
    CKDriveNTFS* d = m.Drive();
    ASSERT_NE(d, nullptr);
    // The scan fills the table that Walk reads; stream entries, removed files and the Lost & Found
    // folder are judged from this one pass.
    EXPECT_EQ(d->Scan(2), 0);
    std::vector<sScanned> scanned;
    Walk(d->GetEntry(0), "", scanned, 0);
    const sFls fls = FlsListing(Bytes(Image(c) + ".fls"));
    ASSERT_GT(fls.live.size(), 20u);
    std::map<int64_t, int> liveSeen;
    bool lost = false;
    for (const sScanned& s : scanned) {
        const int64_t record = static_cast<int64_t>(s.entry->GetId());
        if (s.path.compare(0, 16, "! Lost & Found !") == 0)
            lost = true;
        // A negative id stands for no MFT record, so fls has nothing to look up for it. The Lost &
        // Found test comes first because it goes by the path alone.
        if (record < 0)
            continue;
        if (!s.deleted) {
            ++liveSeen[record];
            const auto it = fls.live.find(record);
            // From record 16 on, a live entry that fls does not know is an error. Below 16 the
            // system records may be absent from fls, but if present their names must agree.
            if (record >= 16 || it != fls.live.end()) {
                ASSERT_NE(it, fls.live.end()) << s.path;
                EXPECT_TRUE(FlsNames(it->second, s.path)) << s.path;
            }
        }
    }
    // The scan holds one entry per live record, so a file with two hard links counts once here
    // although fls gives it two paths. A record the scan missed reads as 0 and fails.
    for (const auto& f : fls.live)
        EXPECT_EQ(liveSeen[f.first], 1) << *f.second.begin();
    // Removed files: where fls puts them, $OrphanFiles as Lost & Found.
    bool orphans = false;
    for (const auto& f : fls.deleted) {
        for (const std::string& path : f.second) {
            std::string want = path;
            if (want.compare(0, 13, "$OrphanFiles/") == 0) {
                orphans = true;
                continue;
            }
            // Only records no live file holds now keep their old name.
            if (fls.live.count(f.first))
                continue;
            bool found = false;
            // Deletion, record and full path must agree in one and the same entry.
            for (const sScanned& s : scanned)
                found = found || (s.deleted && static_cast<int64_t>(s.entry->GetId()) == f.first && s.path == want);
            EXPECT_TRUE(found) << want;
        }
    }
    for (const auto& f : fls.deleted)
        for (const std::string& path : f.second) {
            if (path.compare(0, 13, "$OrphanFiles/") != 0)
                continue;
            bool found = false;
            // Only the tail can be compared, as the scan files orphans under folders of its own
            // naming. For "$OrphanFiles/a.txt" the 13 characters of the prefix go, and the entry's
            // path has to start with "! Lost & Found !/FOLDER" and end in "a.txt".
            for (const sScanned& s : scanned)
                found = found || (s.deleted && static_cast<int64_t>(s.entry->GetId()) == f.first &&
                                  s.path.compare(0, 23, "! Lost & Found !/FOLDER") == 0 &&
                                  s.path.substr(s.path.size() - (path.size() - 13)) == path.substr(13));
            EXPECT_TRUE(found) << path;
        }
    // Lost & Found has to appear exactly when fls reported an orphan with a real name, and must
    // not turn up otherwise.
    EXPECT_EQ(lost, orphans);

    // The state saved after the scan reloads to the same table.
    const std::string file = kvtest::ScratchDir("ntfs-scan-state") + "/state.bin";
    {
        CKFile f;
        ASSERT_EQ(f.Create(kvtest::ProgramPath(file)), 0);
        ASSERT_TRUE(d->SaveState(f));
        f.Close();
    }
    const std::string before = TableDump(d);
    // A second mount that is never scanned, so whatever its table holds beyond the mount itself
    // comes from LoadState.
    MountedNtfs again(Image(c));
    ASSERT_NE(again.Drive(), nullptr);
    CKFile f;
    ASSERT_EQ(f.Open(kvtest::ProgramPath(file), true), 0);
    ASSERT_TRUE(again.Drive()->LoadState(f));
    f.Close();
    EXPECT_EQ(TableDump(again.Drive()), before);
}

// Names the runs after the cluster size, such as c512. It also covers the suite's tests defined
// further down, since googletest puts them together only when the program starts.
INSTANTIATE_TEST_SUITE_P(ClusterSizes, NtfsListing, ::testing::ValuesIn(kClusterSizes),
                         [](const ::testing::TestParamInfo<int>& i) { return "c" + std::to_string(i.param); });

// Removed files equal ntfsundelete's record, name and size, and their
// content icat -r's where ntfsundelete rates them 100 %; named streams
// equal fls's "file:stream" lines and ntfscat's copies.
TEST_P(NtfsListing, DeletedFilesAndStreams)
{
    NTFS_REQUIRE_FIXTURE();
    const int c = GetParam();
    MountedNtfs m(Image(c));
    CKDriveNTFS* d = m.Drive();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Scan(2), 0);
    std::map<int64_t, CKEntry*> byRecord;
    // An id held by several entries keeps the last of them.
    for (uint32_t i = 0; i < d->GetEntryCount(); ++i)
        byRecord[static_cast<int64_t>(d->GetEntry(i)->GetId())] = d->GetEntry(i);
    std::istringstream in(Bytes(Image(c) + ".undelete"));
    std::string line;
    int compared = 0;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        int64_t record = 0;
        std::string flags, rate, date, time, name;
        uint64_t size = 0;
        // Header lines fail at the record number and are skipped, as are nameless records and
        // everything not marked as a file. The name is read as one word, up to the first blank.
        if (!(l >> record >> flags >> rate >> date >> time >> size >> name) || name == "<none>" || flags[0] != 'F')
            continue;
        SCOPED_TRACE(name);
        ASSERT_TRUE(byRecord.count(record));
        CKEntry* e = byRecord[record];
        EXPECT_TRUE(e->IsDeleted());
        EXPECT_EQ(kvtest::Utf8(e->GetName()), name);
        EXPECT_EQ(e->size, size);
        const std::string want = Bytes(Image(c) + ".deleted/" + std::to_string(record));
        // Below 100 % some of the file's clusters are in use again, so its old content cannot be
        // expected; record, name and size are still checked.
        if (rate == "100%") {
            std::unique_ptr<CKHandle> h(e->OpenHandle(0));
            ASSERT_TRUE(h);
            std::string got(static_cast<size_t>(h->GetLength()), '\0');
            EXPECT_EQ(h->Read(0, static_cast<uint32_t>(got.size()), &got[0]), 0);
            EXPECT_TRUE(got == want);
            ++compared;
        }
    }
    if (c >= 4096) {
        EXPECT_GE(compared, 3);
    }
    // Streams.
    const int64_t streams = RecordOf(c, "streams.txt");
    ASSERT_TRUE(byRecord.count(streams));
    CKEntry* e = byRecord[streams];
    // Stream 0 is the unnamed default stream, followed by the 60 named ones, so the loops over
    // named streams start at 1.
    ASSERT_EQ(e->GetStreamCount(), 61u);
    std::map<std::string, uint64_t> mine;
    for (uint32_t i = 1; i < e->GetStreamCount(); ++i)
        mine[kvtest::Utf8(e->GetStreamName(i))] = e->GetStreamSize(i);
    std::map<std::string, uint64_t> theirs;
    for (const sRefStream& s : RefStreams(c))
        if (s.record == streams && !s.name.empty())
            theirs[s.name] = Bytes(Image(c) + ".data/" + s.key + ".ntfscat").size();
    EXPECT_EQ(mine, theirs);
    const std::string fls = Bytes(Image(c) + ".fls");
    for (const auto& s : mine)
        EXPECT_NE(fls.find("\tstreams.txt:" + s.first + "\n"), std::string::npos) << s.first;
    for (uint32_t i = 1; i < e->GetStreamCount(); ++i) {
        std::unique_ptr<CKHandle> h(e->OpenHandle(static_cast<int32_t>(i)));
        ASSERT_TRUE(h);
        std::string got(static_cast<size_t>(h->GetLength()), '\0');
        if (!got.empty())
            h->Read(0, static_cast<uint32_t>(got.size()), &got[0]);
        // Matched by name, since the order of the streams need not be that of the reference list.
        // The equal maps above already show that each name has its counterpart.
        for (const sRefStream& s : RefStreams(c)) {
            if (s.record == streams && s.name == kvtest::Utf8(e->GetStreamName(i))) {
                EXPECT_TRUE(got == Bytes(Image(c) + ".data/" + s.key + ".ntfscat")) << s.name;
            }
        }
    }
    // Extents cover the clusters of the runs.
    tVECTOR<uint64_t> starts, counts;
    ASSERT_TRUE(byRecord.count(RecordOf(c, "frag1.bin")));
    EXPECT_TRUE(byRecord[RecordOf(c, "frag1.bin")]->GetExtents(0, starts, counts));
    uint64_t clusters = 0;
    for (uint32_t i = 0; i < counts.GetCount(); ++i)
        clusters += *counts.GetAt(i);
    // The size is rounded up to whole clusters: 5000 bytes take (5000 + 4095) / 4096 = 2 clusters
    // of 4096, or 10 of 512. The sum over all extents must give just that number.
    EXPECT_EQ(clusters, (byRecord[RecordOf(c, "frag1.bin")]->size + c - 1) / c);
}

// Encrypted data are not copied out as plain bytes (0x08, no file); $BadClus
// is never copied; a plain file copies its default stream.
TEST(NtfsRecover, EncryptedAndBadClusters)
{
    NTFS_REQUIRE_FIXTURE();
    MountedNtfs m(Image(4096));
    CKDriveNTFS* d = m.Drive();
    ASSERT_NE(d, nullptr);
    const std::string dir = kvtest::ScratchDir("ntfs-recover");
    {
        CKEntryNTFS e(d, d->GetEntry(0), RecordOf(4096, "big.bin"));
        // The file on disk is a plain one, as the last block shows by copying it. Only the flags
        // set here make it encrypted: the 0x20 used there plus 0x4000, the Windows attribute for
        // encrypted files.
        e.flags = 0x4020;
        e.size = 300000;
        sRecoveryJob job;
        e.RecoverFile(0, true, kvtest::ProgramPath(dir + "/enc.bin"), job);
        // Masked, so other result bits may be set beside this one.
        EXPECT_EQ(job.result & RecoverResult::DataIncomplete, RecoverResult::DataIncomplete);
        EXPECT_TRUE(Bytes(dir + "/enc.bin").empty());
    }
    {
        CKEntryNTFS e(d, d->GetEntry(0), 8);
        sRecoveryJob job;
        e.RecoverFile(0, true, kvtest::ProgramPath(dir + "/bad.bin"), job);
        // Leaving out $BadClus, record 8, is not reported as a failure.
        EXPECT_EQ(job.result, 0);
    }
    {
        CKEntryNTFS e(d, d->GetEntry(0), RecordOf(4096, "big.bin"));
        e.flags = 0x20;
        e.size = 300000;
        sRecoveryJob job;
        e.RecoverFile(0, true, kvtest::ProgramPath(dir + "/big.bin"), job);
        EXPECT_EQ(job.result, 0);
        std::string want;
        for (const sRefStream& s : RefStreams(4096))
            if (s.record == RecordOf(4096, "big.bin") && s.name.empty())
                want = Bytes(Image(4096) + ".data/" + s.key + ".ntfscat");
        EXPECT_TRUE(Bytes(dir + "/big.bin") == want);
    }
}

// A clock that moves three seconds at every look, so progress texts and
// cancel polls are due at once.
uint32_t g_ticks = 0;
// Returns 3, then 6, and so on. The count lives outside the function because SetClock takes a
// plain function pointer, which can carry no state.
uint32_t Ticking() { return g_ticks += 3; }

// The scan reports its progress in MFT records, then the building of the
// folder tree, and stops when cancelled, leaving a table that still saves
// (its links form a tree); it is refused while the volume is being written.
TEST(NtfsScan, ProgressCancelAndWriteMode)
{
    NTFS_REQUIRE_FIXTURE();
    MountedNtfs m(Image(512));
    CKDriveNTFS* d = m.Drive();
    ASSERT_NE(d, nullptr);
    GetKernelProgress().SetClock(&Ticking);
    {
        kvtest::FakeEvents events;
        kvtest::ScopedKernelEvents scoped(&events);
        EXPECT_EQ(d->Scan(2), 0);
        // Both positions are stored as index plus one, so 0 means the text never came. The last
        // match wins, which makes the comparison below cover all the record messages.
        size_t lastRecords = 0;
        size_t tree = 0;
        const std::vector<std::string> lines = events.Lines();
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].find("MFT records (") != std::string::npos)
                lastRecords = i + 1;
            if (lines[i].find("\"Folders tree generation ...\"") != std::string::npos)
                tree = i + 1;
        }
        EXPECT_GT(lastRecords, 0u);
        EXPECT_GT(tree, lastRecords) << "the tree is built after the records are read";
    }
    {
        kvtest::FakeEvents events;
        events.defaultCancelled = true;
        kvtest::ScopedKernelEvents scoped(&events);
        // Only the lowest bit is looked at; it tells that the scan was cut short.
        EXPECT_EQ(d->Scan(2) & 1, 1);
        ASSERT_GE(d->GetEntryCount(), 1u);
        const std::string file = kvtest::ScratchDir("ntfs-cancel") + "/state.bin";
        CKFile f;
        ASSERT_EQ(f.Create(kvtest::ProgramPath(file)), 0);
        EXPECT_TRUE(d->SaveState(f));
    }
    // The clock belongs to the kernel's global progress object, so it is put back before other
    // tests run.
    GetKernelProgress().SetClock(nullptr);
    d->BeginWrite();
    // Between BeginWrite and EndWrite both the scan and the expanding of a folder are refused,
    // even for the root.
    EXPECT_EQ(d->Scan(2), 1);
    EXPECT_FALSE(d->ExpandFolder(0));
    d->EndWrite();
}
