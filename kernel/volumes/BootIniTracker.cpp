/*
 * Keeps the partition numbers in BOOT.INI boot paths in step with the partition tables.
 * ScanBootIni fills g_files with a record per drive letter, holding the prepared text, the raw
 * bytes and the start sector behind each tracked path. UpdateBootIni later finds those start
 * sectors again, puts the new digits into the text and replaces the file. The scan must run while
 * the old numbers still match the disks; an update without a scan finds empty records and does
 * nothing. The records stay in memory, so several updates can follow one scan.
 */
#include "kernel/volumes/BootIniTracker.h"

#include "kernel/base/CKString.h"
#include "kernel/base/ErrorCodes.h"
#include "kernel/base/WideText.h"
#include "kernel/devices/CKDevice.h"
#include "kernel/devices/CKDevices.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/os/DeviceApi.h"
#include "kernel/os/Kernel32Table.h"
#include "kernel/volumes/CKFile.h"

#include <string>

namespace {

constexpr uint32_t kMaxEntries = 10;
// The longest text kept: what a kernel string can hold.
constexpr size_t kMaxText = 65519;
// A larger file is no boot menu.
constexpr uint64_t kMaxFileBytes = 1u << 20;
constexpr uint32_t kBootIniAttributes = 0x26; // hidden, system, archive
// The question marks stand at offsets 6, 13, 21 and 33, the ones TrackCandidate blanks before
// comparing; a change here must be matched there and in kArcLength.
const char16_t kArcPattern[] = u"multi(?)disk(?)rdisk(?)partition(?)\\";
constexpr size_t kArcLength = 36;

struct sBootIniEntry {
    // Index of the partition digit in the record's text, so nothing before it may be inserted or
    // removed once it is set.
    size_t digitPosition = 0;
    uint8_t diskNumber = 0;
    // Zero-based, one less than the number in the path: partition(1) is 0.
    uint8_t partitionIndex = 0;
    // First sector at the scan, by which the partition is found again after its number changed; -1
    // while none was found.
    int64_t start = -1;
};

struct sBootIniFile {
    std::u16string text;     // prepared text, one unit a byte of the file
    std::string original;    // the file's bytes at the scan
    // 0 marks an untracked record, which UpdateBootIni skips.
    uint8_t count = 0;
    sBootIniEntry entries[kMaxEntries];
};

// Indexed by drive letter with A as 0; both loops start at 2, so the first two records stay empty.
sBootIniFile g_files[26];

CKString FileName(uint32_t letter)
{
    CKString name(u" :\\BOOT.INI");
    name.SetAt(0, static_cast<char16_t>(u'A' + letter));
    return name;
}

std::u16string Units(const CKString& s) { return std::u16string(s.c_str(), s.GetLength()); }

// Changes only A to Z and keeps the length, so offsets in the lowered copy also hold in the
// original line.
std::u16string Lower(std::u16string s)
{
    for (char16_t& c : s)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c + 32);
    return s;
}

// The disk number of a boot path is offset by 128: rdisk(0) is looked up as id 128 and rdisk(1) as
// 129.
CKDevice* DiskDevice(uint8_t diskNumber)
{
    CKDevices* devices = GetKernelDevices();
    if (!devices)
        return nullptr;
    for (uint32_t i = 0; i < devices->GetCount(); ++i) {
        CKDevice* d = devices->GetAt(i);
        if (d && d->GetId() == 128u + diskNumber)
            return d;
    }
    return nullptr;
}

// The used partitions of a disk as a boot path counts them: primaries in
// list order, then logical drives. visit(count, partition) returns true to
// stop.
template <class Visit>
bool CountPartitions(CKDevice* device, Visit visit)
{
    // Advances only past partitions that count and runs on from primaries to logical drives. With
    // two used primaries the first logical drive is visited as 2, which a boot path writes as
    // partition(3).
    uint32_t n = 0;
    for (uint8_t filter : {PartFilter::Primary, PartFilter::Logical}) {
        const uint32_t total = device->GetPartitionCount(filter);
        for (uint32_t i = 0; i < total; ++i) {
            CKPartition* p = device->GetPartition(i, filter);
            if (!p || p->GetFileSystem() <= 1)
                continue;
            if (visit(n, p))
                return true;
            ++n;
        }
    }
    return false;
}

// The whole file as bytes; false when it cannot be read or is too large.
bool ReadBytes(const CKString& path, std::string& bytes)
{
    bytes.clear();
    CKFile f;
    if (f.Open(path, true) != 0)
        return false;
    uint64_t size = 0;
    // The size limit also keeps the 32-bit cast below from cutting the length.
    if (f.GetSize(size) != 0 || size > kMaxFileBytes)
        return false;
    bytes.resize(static_cast<size_t>(size));
    return size == 0 || f.Read(&bytes[0], static_cast<uint32_t>(size)) == 0;
}

void TrackCandidate(sBootIniFile& file, const std::u16string& candidate, size_t candidateStart)
{
    if (candidate.size() <= kArcLength || file.count >= kMaxEntries)
        return;
    std::u16string head = Lower(candidate.substr(0, kArcLength));
    for (size_t i : {6, 13, 21, 33})
        head[i] = u'?';
    if (head != kArcPattern)
        return;
    const char16_t disk = candidate[21], partition = candidate[33];
    if (disk < u'0' || disk > u'9' || partition < u'1' || partition > u'9')
        return;
    // The slot is filled in place but belongs to the list only after count is raised, so a failed
    // lookup leaves it for the next candidate to overwrite.
    sBootIniEntry& e = file.entries[file.count];
    e.digitPosition = candidateStart + 33;
    e.diskNumber = static_cast<uint8_t>(disk - u'0');
    e.partitionIndex = static_cast<uint8_t>(partition - u'1');
    e.start = -1;
    CKDevice* device = DiskDevice(e.diskNumber);
    if (!device)
        return;
    CountPartitions(device, [&](uint32_t n, CKPartition* p) {
        if (n != e.partitionIndex)
            return false;
        e.start = p->GetFirstSector();
        return true;
    });
    if (e.start >= 0)
        ++file.count;
}

// Reads one file into its record; false when it is not tracked.
bool ScanFile(uint32_t letter, sBootIniFile& file)
{
    const CKString path = FileName(letter);
    CKFile f;
    {
        const sDeviceApi api = DeviceApi();
        // Keeps Windows from showing its own error box, for instance for a drive without a medium.
        // The old mode is put back before the error is looked at, so both ways out restore it.
        const UINT previous = api.SetErrorMode(SEM_FAILCRITICALERRORS);
        const uint16_t error = f.Open(path, true);
        api.SetErrorMode(previous);
        if (error != 0)
            return false;
    }
    enum { kNone, kBootLoader, kSystems } section = kNone;
    bool timeoutSeen = false;
    while (!f.IsEof()) {
        CKString read;
        if (f.ReadLine(read) != 0)
            return false; // a read error, a bad byte or a last line without CR LF
        const std::u16string line = Units(read);
        const std::u16string lower = Lower(line);
        // Measured in the prepared text, not in the file, since an inserted or altered timeout
        // line shifts what follows.
        const size_t lineStart = file.text.size();
        if (!line.empty() && line[0] == u'[') {
            // A boot loader section that ends without a timeout line gets one just before the next
            // header.
            if (section == kBootLoader && !timeoutSeen)
                file.text += u"timeout=30\r\n";
            file.text += line + u"\r\n";
            section = lower == u"[boot loader]" ? kBootLoader : lower == u"[operating systems]" ? kSystems : kNone;
        } else if (section == kBootLoader && lower.compare(0, 8, u"timeout=") == 0) {
            const std::u16string rest = line.substr(8);
            uint64_t value = 0;
            size_t i = 0;
            // Stops at a non-digit or once value reaches 1000, so a long number cannot overflow.
            // 45 and 1500 stay, 5 becomes 30, and a value that does not start with a digit counts
            // as 0 and becomes 30 too.
            while (i < rest.size() && rest[i] >= u'0' && rest[i] <= u'9' && value < 1000)
                value = value * 10 + (rest[i++] - u'0');
            file.text += line.substr(0, 8) + (value >= 30 ? rest : std::u16string(u"30")) + u"\r\n";
            timeoutSeen = true;
        } else if (section == kBootLoader && lower.compare(0, 8, u"default=") == 0) {
            file.text += line + u"\r\n";
            // The path starts 8 units into the line. After the lines [boot loader] and timeout=30
            // the text holds 27 units, so the path starts at 35 and its partition digit lies at
            // 68.
            TrackCandidate(file, line.substr(8), lineStart + 8);
        } else if (section == kSystems) {
            file.text += line + u"\r\n";
            TrackCandidate(file, line, lineStart);
        } else {
            file.text += line + u"\r\n";
        }
        if (file.text.size() > kMaxText)
            return false; // too long to be rewritten whole
    }
    f.Close();
    // The raw bytes are read separately because text may already differ from the file in its
    // timeout line.
    return file.count > 0 && ReadBytes(path, file.original);
}

// The first name "<path><prefix><n>" (n with at least digits digits) that
// names nothing; empty when none does.
CKString FreeSibling(const CKString& path, const char16_t* prefix, uint32_t digits, uint32_t last)
{
    for (uint32_t n = 0; n <= last; ++n) {
        std::u16string number;
        // The test for an empty number lets 0 yield one digit; 7 with three digits becomes 007.
        for (uint32_t v = n; v != 0 || number.empty(); v /= 10)
            number.insert(number.begin(), static_cast<char16_t>(u'0' + v % 10));
        while (number.size() < digits)
            number.insert(number.begin(), u'0');
        CKString candidate = path;
        candidate += prefix;
        candidate += number.c_str();
        if (!FileExists(candidate) && !FolderExists(candidate))
            return candidate;
    }
    return CKString();
}

// Writes the text under a new name beside BOOT.INI, then keeps the old file
// under its backup name and moves the new one into place. Any failure
// leaves BOOT.INI as it was.
bool Rewrite(const CKString& path, const std::u16string& text)
{
    const CKString temporary = FreeSibling(path, u".~", 1, 99);
    if (temporary.IsEmpty())
        return false;
    std::string bytes(text.size(), '\0');
    for (size_t i = 0; i < text.size(); ++i)
        bytes[i] = static_cast<char>(text[i] & 0xFF);
    {
        CKFile f;
        if (f.Create(temporary) != 0)
            return false;
        const uint16_t written = bytes.empty() ? 0 : f.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
        const uint16_t closed = f.Close();
        std::string check;
        // The new file is read back and compared while BOOT.INI is still untouched.
        if (written != 0 || closed != 0 || !ReadBytes(temporary, check) || check != bytes) {
            RemoveFile(temporary);
            return false;
        }
    }
    CKString backup = FreeSibling(path, u".", 3, 999);
    if (backup.IsEmpty())
        backup = FreeSibling(path, u".", 4, 9999);
    const sKernel32Table& k = Kernel32();
    // MoveFileW does not replace an existing file, so the old one must leave its name before the
    // new one can take it.
    if (backup.IsEmpty() || !k.MoveFileW(AsWide(path.c_str()), AsWide(backup.c_str()))) {
        RemoveFile(temporary);
        return false;
    }
    if (!k.MoveFileW(AsWide(temporary.c_str()), AsWide(path.c_str()))) {
        k.MoveFileW(AsWide(backup.c_str()), AsWide(path.c_str()));
        RemoveFile(temporary);
        return false;
    }
    k.SetFileAttributesW(AsWide(path.c_str()), kBootIniAttributes);
    return true;
}

} // namespace

uint32_t ScanBootIni()
{
    uint32_t mask = 0;
    for (uint32_t letter = 2; letter < 26; ++letter) {
        sBootIniFile& file = g_files[letter];
        file = sBootIniFile();
        // A scan can fail after entries were added, so the record is emptied again; a count left
        // above 0 would make UpdateBootIni work on half a file.
        if (ScanFile(letter, file))
            mask |= 1u << letter;
        else
            file = sBootIniFile();
    }
    return mask;
}

uint32_t UpdateBootIni(uint32_t& rewritten)
{
    rewritten = 0;
    uint32_t result = 0;
    for (uint32_t letter = 2; letter < 26; ++letter) {
        sBootIniFile& file = g_files[letter];
        if (file.count == 0)
            continue;
        // One partition that is not found again, or whose number no longer fits, leaves the whole
        // file unwritten and its bit clear.
        bool changed = false, sound = true;
        for (uint32_t i = 0; i < file.count && sound; ++i) {
            const sBootIniEntry& e = file.entries[i];
            CKDevice* device = DiskDevice(e.diskNumber);
            uint32_t now = 0;
            if (!device || !CountPartitions(device, [&](uint32_t n, CKPartition* p) {
                    // Set on each visit, so after a match it holds the position of the matching
                    // partition.
                    now = n;
                    return p->GetFirstSector() == e.start;
                })) {
                sound = false;
                break;
            }
            // The position is zero-based: 8 is written as 9, while 9 would need a second digit and
            // shift the text.
            if (now > 8) {
                sound = false;
                break;
            }
            // A digit an earlier update wrote counts as a change too: the
            // partition may have moved back since.
            const char16_t digit = static_cast<char16_t>(u'1' + now);
            if (now != e.partitionIndex || file.text[e.digitPosition] != digit)
                changed = true;
            file.text[e.digitPosition] = digit;
        }
        if (!sound)
            continue;
        // Only digits set changed, so a raised timeout is written only along with a renumbered
        // path.
        if (!changed) {
            result |= 1u << letter;
            continue;
        }
        // A file changed since the scan keeps its changes: it is left alone.
        const CKString path = FileName(letter);
        std::string current;
        if (!ReadBytes(path, current) || current != file.original)
            continue;
        if (!Rewrite(path, file.text))
            continue;
        // The new bytes become the reference; otherwise the next update would take this rewrite
        // for a foreign change and skip the file.
        ReadBytes(path, file.original);
        result |= 1u << letter;
        rewritten |= 1u << letter;
    }
    return result;
}
