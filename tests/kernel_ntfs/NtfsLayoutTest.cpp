// The NTFS record structs read against ntfsinfo: records of an mkntfs-made
// volume are walked with AttributeWalk and every struct field is read
// through its offset; `ntfsinfo -v` prints the same fields of the same
// records, which must appear with the same values in the same order.
#include "NtfsTestSupport.h"

#include "kernel/base/LittleEndian.h"
#include "kernel/base/Utf8Encode.h"
#include "kernel/fs/ntfs/NtfsAttributeWalk.h"
#include "kernel/fs/ntfs/NtfsLayout.h"
#include "kernel/fs/ntfs/NtfsRecordCheck.h"
#include "kernel/fs/ntfs/NtfsRuns.h"

#include <cstddef>
#include <cstdio>
#include <sstream>

using namespace ntfstest;
using namespace ntfs;

namespace {

// Tells Value how to turn a field's bytes into the text ntfsinfo prints. Number is a plain
// little-endian integer; the other kinds need decoding before they can be compared as strings.
enum class Kind { Number, Record, Time, Namespace, Name };

// One field as ntfsinfo labels it: where it lies in its struct.
struct sField {
    // Must match ntfsinfo's wording exactly, because ExpectInOrder finds a line by comparing the
    // whole label.
    const char* label;
    uint32_t offset;
    // Bytes to load for a Number. The other kinds have a fixed width or, for Name, a length stored
    // in the value, so Value does not look at it for them.
    uint32_t size;
    Kind kind = Kind::Number;
};

// The width comes from the struct member itself, so a member declared too wide or too narrow
// changes the value read and shows up as a mismatch.
#define F(S, member, label) {label, offsetof(S, member), sizeof(S::member)}
#define T(S, member, label) {label, offsetof(S, member), 8, Kind::Time}

// In this and the following tables the rows stand in ntfsinfo's print order, not in offset order.
// ExpectInOrder only searches forward, so a row moved ahead of its place would make the rows after
// it fail.
const sField kRecordFields[] = {
    F(sFileRecordHeader, usaOffset, "Upd. Seq. Array Off."),
    F(sFileRecordHeader, usaCount, "Upd. Seq. Array Count"),
    F(sFileRecordHeader, sequence, "MFT Record Seq. Numb."),
    F(sFileRecordHeader, linkCount, "Number of Hard Links"),
    F(sFileRecordHeader, firstAttribute, "Attribute Offset"),
    F(sFileRecordHeader, bytesInUse, "Bytes Used"),
    F(sFileRecordHeader, allocated, "Bytes Allocated"),
    F(sFileRecordHeader, nextAttributeId, "Next Attribute Instance"),
};
const sField kHeadFields[] = {
    F(sAttributeHeader, length, "Attribute length"),
    F(sAttributeHeader, nameLength, "Name length"),
    F(sAttributeHeader, nameOffset, "Name offset"),
    F(sAttributeHeader, flags, "Attribute flags"),
    F(sAttributeHeader, id, "Attribute instance"),
};
const sField kResidentFields[] = {
    F(sResidentAttribute, valueLength, "Data size"),
    F(sResidentAttribute, valueOffset, "Data offset"),
    F(sResidentAttribute, indexed, "Resident flags"),
};
const sField kNonResidentFields[] = {
    F(sNonResidentAttribute, firstVcn, "Lowest VCN"),
    F(sNonResidentAttribute, lastVcn, "Highest VCN"),
    F(sNonResidentAttribute, pairsOffset, "Mapping pairs offset"),
    F(sNonResidentAttribute, compressionUnit, "Compression unit"),
    F(sNonResidentAttribute, dataSize, "Data size"),
    F(sNonResidentAttribute, allocatedSize, "Allocated size"),
    F(sNonResidentAttribute, initializedSize, "Initialized size"),
};
const sField kStandardFields[] = {
    T(sStandardInformation, created, "File Creation Time"),
    T(sStandardInformation, modified, "File Altered Time"),
    T(sStandardInformation, mftChanged, "MFT Changed Time"),
    T(sStandardInformation, accessed, "Last Accessed Time"),
    F(sStandardInformation, fileAttributes, "File attributes"),
};
// The Filename row has no member to point at: the characters start right behind the fixed struct,
// so its offset is the struct's size and its own size is 0.
const sField kFileNameFields[] = {
    {"Parent directory", offsetof(sFileNameValue, parent), 8, Kind::Record},
    T(sFileNameValue, created, "File Creation Time"),
    T(sFileNameValue, modified, "File Altered Time"),
    T(sFileNameValue, mftChanged, "MFT Changed Time"),
    T(sFileNameValue, accessed, "Last Accessed Time"),
    F(sFileNameValue, allocatedSize, "Allocated Size"),
    F(sFileNameValue, dataSize, "Data Size"),
    F(sFileNameValue, nameLength, "Filename Length"),
    F(sFileNameValue, fileAttributes, "File attributes"),
    {"Namespace", offsetof(sFileNameValue, nameSpace), 1, Kind::Namespace},
    {"Filename", sizeof(sFileNameValue), 0, Kind::Name},
};
const sField kIndexRootFields[] = {
    F(sIndexRootValue, collation, "Collation Rule"),
    F(sIndexRootValue, blockSize, "Index Block Size"),
    F(sIndexRootValue, clustersPerBlock, "Clusters Per Block"),
};
const sField kIndexBlockFields[] = {
    F(sIndexBlockHeader, usaOffset, "Upd. Seq. Array Off."),
    F(sIndexBlockHeader, usaCount, "Upd. Seq. Array Count"),
    F(sIndexBlockHeader, vcn, "Node VCN"),
};
const sField kIndexHeaderFields[] = {
    F(sIndexHeader, firstEntry, "Entries Offset"),
    F(sIndexHeader, bytesInUse, "Index Size"),
    F(sIndexHeader, allocated, "Allocated Size"),
    F(sIndexHeader, flags, "Index header flags"),
};
const sField kIndexEntryFields[] = {
    F(sIndexEntry, length, "Entry length"),
    F(sIndexEntry, keyLength, "Key length"),
    F(sIndexEntry, flags, "Index entry flags"),
};

#undef F
#undef T

using Lines = std::vector<std::pair<std::string, std::string>>;

// Turns each run of blanks and tabs into one space and drops those at both ends, so column padding
// cannot cause a mismatch: "\t 5  (0x5) " becomes "5 (0x5)".
std::string Squeeze(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (c == ' ' || c == '\t') {
            if (!out.empty() && out.back() != ' ')
                out += ' ';
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// ntfsinfo's value as we print it: a number in "N (0xN)" or "0xN" form in
// decimal, anything else with its spaces squeezed.
std::string Normal(const std::string& value)
{
    const std::string v = Squeeze(value);
    // The hex part in brackets wins over the text before it. For "56 (0x38)" the parse starts at
    // "38)", stops at the bracket and gives "56".
    const size_t hex = v.find("(0x");
    // std::stoull throws when no digits follow or the number does not fit in 64 bits; such a value
    // is then kept as squeezed text.
    try {
        if (hex != std::string::npos)
            return std::to_string(std::stoull(v.substr(hex + 3), nullptr, 16));
        if (v.rfind("0x", 0) == 0)
            return std::to_string(std::stoull(v.substr(2), nullptr, 16));
    } catch (const std::exception&) {
    }
    return v;
}

// A FILETIME as ntfsinfo prints it under TZ=UTC ("Wed Dec 16 09:13:10 2026
// UTC"), spaces squeezed.
std::string FileTimeText(uint64_t fileTime)
{
    // Starts with Thursday because day 0, 1970-01-01, was one.
    static const char* const kDays[7] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
    static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // A FILETIME counts 100-nanosecond steps from 1601-01-01, and 11644473600 seconds lie between
    // that date and 1970-01-01. Fractions of a second are dropped.
    const int64_t seconds = static_cast<int64_t>(fileTime / 10000000) - 11644473600ll;
    // Rounds down rather than towards zero, so a time before 1970 lands on the right day: -1
    // second gives day -1 and 86399 seconds into it.
    const int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    const int64_t inDay = seconds - days * 86400;
    // Civil date of a day count from 1970-01-01 (proleptic Gregorian).
    const int64_t z = days + 719468;
    // Days are now counted from 0000-03-01 and split into eras of 400 years, 146097 days each.
    // Starting the year in March puts the leap day last, so it does not shift the other months.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Year within the era, with the leap days taken out first. For 1970-01-01, z is 719468, era 4
    // and doe 135080, which gives yoe 369 and doy 306.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month counted from March, using the fact that five months from there span 153 days. With doy
    // 306 it is 10, the day comes out as 1 and the month as January; the year is 369 + 1600 + 1 =
    // 1970, since January and February belong to the next civil year.
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    char text[64];
    // The second modulo keeps the weekday index from 0 to 6 for negative days as well. The day of
    // the month is not padded, which agrees with the squeezed text on the other side.
    std::snprintf(text, sizeof(text), "%s %s %d %02d:%02d:%02d %d UTC", kDays[((days % 7) + 7) % 7],
                  kMonths[month - 1], static_cast<int>(day), static_cast<int>(inDay / 3600),
                  static_cast<int>(inDay / 60 % 60), static_cast<int>(inDay % 60), static_cast<int>(year));
    return text;
}

// Only a Name is held to room, the number of bytes from base that belong to the value. For every
// other kind the caller must make sure that base covers the whole struct.
std::string Value(const uint8_t* base, const sField& f, uint32_t room)
{
    switch (f.kind) {
    // A file reference keeps the record number in its low 48 bits and a sequence number above
    // them; only the record number is compared.
    case Kind::Record: return std::to_string(RecordOf(le::Load64(base + f.offset)));
    case Kind::Time: return FileTimeText(le::Load64(base + f.offset));
    case Kind::Namespace: {
        static const char* const kNames[4] = {"POSIX", "Win32", "DOS", "Win32 & DOS"};
        // An unknown namespace byte gives "?" instead of an index past the table, and so fails the
        // comparison.
        return base[f.offset] < 4 ? kNames[base[f.offset]] : "?";
    }
    case Kind::Name: {
        std::u16string name;
        // The stored length counts UTF-16 units, and the loop also stops before a unit that would
        // cross room. With an offset of 66 and a room of 70, the units at 66 and 68 are read and
        // no more.
        for (uint32_t i = 0; i < base[kFnNameLength] && f.offset + 2 * i + 2 <= room; ++i)
            name += static_cast<char16_t>(le::Load16(base + f.offset + 2 * i));
        return "'" + Utf8FromUtf16(name) + "'";
    }
    case Kind::Number: break;
    }
    return std::to_string(le::LoadN(base + f.offset, f.size));
}

// Takes the table as an array reference so that its row count is deduced. The default room of 0
// suits tables without a Name row; with one, it would yield an empty name.
template <size_t N>
void Add(Lines& out, const uint8_t* base, const sField (&table)[N], uint32_t room = 0)
{
    for (const sField& f : table)
        out.emplace_back(f.label, Value(base, f, room));
}

// The entries of an index header at header, ours the way ntfsinfo lists them.
void AddEntries(Lines& out, const uint8_t* header, uint32_t room)
{
    Add(out, header, kIndexHeaderFields);
    // Offsets in an index header count from the header itself, and so does room. Taking the
    // smaller limit keeps a wrong size field from leading the loop out of the value or block.
    const uint32_t end = std::min(le::Load32(header + kIdxBytesInUse), room);
    uint32_t at = le::Load32(header + kIdxFirstEntry);
    while (at + sizeof(sIndexEntry) <= end) {
        const uint8_t* e = header + at;
        const uint32_t length = le::Load16(e + kIeLength);
        // A length of 0 would keep the loop on the same entry for ever. A failed ASSERT leaves
        // only this function, so the caller still compares the lines gathered so far.
        ASSERT_GE(length, sizeof(sIndexEntry));
        ASSERT_LE(length, end - at);
        Add(out, e, kIndexEntryFields);
        const uint16_t flags = le::Load16(e + kIeFlags);
        // The last entry is a terminator without a key, so it has neither a record number nor a
        // file name. The other keys are read as file names, which holds for a directory's index.
        if ((flags & kIeLast) == 0) {
            out.emplace_back("FILE record number", std::to_string(RecordOf(le::Load64(e + kIeReference))));
            Add(out, e + kIeKey, kFileNameFields, le::Load16(e + kIeKeyLength));
        }
        // The child's VCN sits in the last bytes of the entry, whatever the key's length. The
        // terminator can carry one too, so this comes before the break.
        if ((flags & kIeSubnode) != 0)
            out.emplace_back("Subnode VCN", std::to_string(le::Load64(e + length - kIeVcnBytes)));
        if ((flags & kIeLast) != 0)
            break;
        at += length;
    }
}

struct sSection {
    std::string title;
    Lines lines;
};

// ntfsinfo's dump: the record header first, then one section an attribute.
std::vector<sSection> ParseDump(const std::string& dump)
{
    // The section made up front collects the lines printed before the first attribute, which
    // describe the record header. Attributes therefore start at index 1.
    std::vector<sSection> sections(1);
    std::istringstream in(dump);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Dumping attribute ", 0) == 0) {
            sections.push_back({line, {}});
            continue;
        }
        const size_t start = line.find_first_not_of('\t');
        if (start == std::string::npos)
            continue;
        // The label ends at the first colon or tab after the indentation, whichever comes first,
        // and a line with neither is skipped. "Name length:\t4 (0x4)" gives the label "Name
        // length" and the value "4".
        size_t cut = line.find(':', start);
        const size_t tab = line.find('\t', start);
        if (cut == std::string::npos || (tab != std::string::npos && tab < cut))
            cut = tab;
        if (cut == std::string::npos)
            continue;
        const size_t valueAt = line[cut] == ':' ? cut + 1 : cut;
        sections.back().lines.emplace_back(line.substr(start, cut - start), Normal(line.substr(valueAt)));
    }
    return sections;
}

// Each of ours must appear in theirs, in order and with the same value.
void ExpectInOrder(const Lines& ours, const Lines& theirs, const std::string& where)
{
    // Never moves back, so each dump line is used at most once and repeated labels, such as those
    // of successive index entries, pair up in turn.
    size_t j = 0;
    for (const auto& [label, value] : ours) {
        // Lines that our tables do not name are passed over.
        while (j < theirs.size() && theirs[j].first != label)
            ++j;
        if (j == theirs.size()) {
            // By now the search has used up the dump, so every later label would fail too; one
            // report is enough.
            ADD_FAILURE() << where << ": ntfsinfo shows no \"" << label << "\" (ours " << value << ")";
            return;
        }
        EXPECT_EQ(value, theirs[j].second) << where << ": " << label;
        ++j;
    }
}

// Works on a copy, since applying the fixups changes the bytes. The caller must pass a range that
// lies inside bytes.
std::vector<uint8_t> ReadFixed(const std::string& bytes, uint64_t offset, uint32_t size)
{
    std::vector<uint8_t> b(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                           bytes.begin() + static_cast<std::ptrdiff_t>(offset + size));
    // Has to come before ApplyFixups, which overwrites the sequence numbers at the sector ends
    // that this check compares.
    EXPECT_TRUE(IsUpdateSequenceIntact(b.data(), size));
    ApplyFixups(b.data(), size);
    return b;
}

} // namespace

// Records 0 ($MFT: non-resident $DATA and $BITMAP) and 5 (the root:
// $INDEX_ROOT with its index header and entries, $INDEX_ALLOCATION and its
// first INDX block) of a 4 KiB-cluster volume.
TEST(NtfsLayout, StructsReadAsNtfsinfoShowsThem)
{
    NTFS_REQUIRE_FIXTURE();
    constexpr uint32_t kCluster = 4096;
    constexpr uint32_t kRecordSize = 1024;
    const std::string image = Image(kCluster);
    const std::string bytes = Bytes(image);
    const uint64_t mft = le::Load64(bytes.data() + 48) * kCluster; // the boot sector's $MFT cluster
    for (const int64_t number : {0, 5}) {
        std::string dump;
        // TZ=UTC makes the printed times agree with FileTimeText, and 2>&1 puts the tool's error
        // text into the dump shown on failure.
        ASSERT_EQ(kvtest::RunTool("TZ=UTC ntfsinfo -v -i " + std::to_string(number) + " '" + image + "' 2>&1", &dump),
                  0)
            << dump;
        const std::vector<sSection> theirs = ParseDump(dump);
        // Records are addressed straight from the start of $MFT, without its run list: record 5
        // lies 5 * 1024 = 5120 bytes in. This relies on the first records being contiguous.
        const std::vector<uint8_t> record = ReadFixed(bytes, mft + number * kRecordSize, kRecordSize);
        const std::string where = "record " + std::to_string(number);

        Lines header;
        Add(header, record.data(), kRecordFields);
        ExpectInOrder(header, theirs[0].lines, where);

        AttributeWalk walk(record.data(), kRecordSize);
        // Moves in step with the walk, one section per attribute; section 0 was the record header.
        size_t section = 1;
        while (walk.Next()) {
            // ntfsinfo writes the type in hex in its title, so type 0x30 must show up as "(0x30)
            // from mft record". This catches the two sides drifting apart before any fields are
            // compared.
            std::ostringstream title;
            title << "(0x" << std::hex << walk.Type() << ") from mft record";
            ASSERT_LT(section, theirs.size()) << where;
            EXPECT_NE(theirs[section].title.find(title.str()), std::string::npos) << theirs[section].title;
            const uint8_t* a = walk.Attribute();
            Lines ours;
            Add(ours, a, kHeadFields);
            if (a[kAttrNonResident] == 0) {
                Add(ours, a, kResidentFields);
                const uint8_t* v = a + le::Load16(a + kAttrValueOffset);
                const uint32_t valueLength = le::Load32(a + kAttrValueLength);
                if (walk.Type() == kStandardInformation)
                    Add(ours, v, kStandardFields);
                if (walk.Type() == kFileName)
                    Add(ours, v, kFileNameFields, valueLength);
                if (walk.Type() == kIndexRoot) {
                    Add(ours, v, kIndexRootFields);
                    // The index header follows the fixed part of the root value, so what remains
                    // for it and its entries is the value less that part.
                    AddEntries(ours, v + kRootHeader, valueLength - kRootHeader);
                }
            } else {
                Add(ours, a, kNonResidentFields);
                if (walk.Type() == kIndexAllocation) {
                    // The first INDX block, where the first run puts it.
                    sDataRun run;
                    uint32_t used = 0;
                    // The attribute's end is the limit for decoding. A run's start is stored
                    // relative to the run before it, so for the first run it is already the
                    // cluster number on the volume.
                    DecodeDataRun(a + le::Load16(a + kAttrPairsOffset), a + walk.Length(), run, used);
                    // Zero bytes used means that no run was decoded, and run.start must not be
                    // turned into a file offset then.
                    ASSERT_GT(used, 0u);
                    const std::vector<uint8_t> block =
                        ReadFixed(bytes, static_cast<uint64_t>(run.start) * kCluster, kCluster);
                    EXPECT_EQ(std::memcmp(block.data(), "INDX", 4), 0);
                    // The block's fields go into the same list as the attribute's, because
                    // ntfsinfo prints them within the same section.
                    Add(ours, block.data(), kIndexBlockFields);
                    AddEntries(ours, block.data() + kIndxHeader, kCluster - kIndxHeader);
                }
            }
            ExpectInOrder(ours, theirs[section].lines, where + " " + theirs[section].title);
            ++section;
        }
        // The walk reached the end marker after the attributes ntfsinfo lists.
        EXPECT_TRUE(walk.Ended()) << where;
        // Both sides must run out together: with four attributes, section ends at 5 and the dump
        // has five sections, counting the record header.
        EXPECT_EQ(section, theirs.size()) << where;
    }
}
