// The NTFS folder listing: the root entry, the $I30 index walk, and the
// rules that turn $STANDARD_INFORMATION and $FILE_NAME into entry fields.
#include "kernel/fs/ntfs/CKDriveNTFS.h"

#include "kernel/base/LittleEndian.h"
#include "kernel/fs/ntfs/CKEntryNTFS.h"
#include "kernel/fs/ntfs/NtfsLayout.h"
#include "kernel/fs/ntfs/NtfsNames.h"
#include "kernel/fs/ntfs/cfcb.h"

#include <set>
#include <vector>

using namespace ntfs;

namespace {

// Turns MFT records and $I30 index keys into folder entries. CreateRootEntry puts the root into an
// emptied table, and ExpandFolder later loads one folder's record and walks its index root.
// WalkIndexEntries and ListIndexNode call each other down the tree and share one sIndexWalk, which
// carries the visited blocks, the DOS names held back and the failure mark. ApplyFileName decodes
// a $FILE_NAME value for both ways in: the attributes of a record and the keys of an index. DOS
// names are matched to their entries only after the walk has ended.
constexpr uint32_t kRootFlags = 0x200016;
// The index tree's path never holds more levels than this.
constexpr uint32_t kMaxIndexDepth = 10;
// Records below this are the volume's own files.
constexpr int64_t kSystemRecords = 14;

// Also tells whether an entry already has its times: ApplyFileName fills only those that fail this
// test.
bool ValidTime(const CKDateTime& t)
{
    return t.year >= 1 && t.year <= 2105 && t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 &&
           t.hour <= 23 && t.minute <= 59 && t.second <= 59;
}

CKDateTime FileTime(const uint8_t* p)
{
    CKDateTime t;
    t.FromFileTime(le::Load64(p));
    return t;
}

} // namespace

// One folder's listing: the folder, what was visited, the DOS keys.
struct sIndexWalk {
    cfcb* folder = nullptr;
    CKEntryNTFS* parent = nullptr;
    uint32_t blockSize = 0;
    std::set<int64_t> visited;
    // Record number and short name of each DOS key, held back because such a key may sort before
    // the long name of its file.
    std::vector<std::pair<int64_t, CKString>> dosNames;
    // The table's entry count before the walk, so that DOS names are matched among this folder's
    // entries alone.
    uint32_t firstNew = 0;
    // Set when AddEntry refuses an entry; the loops of all levels of the walk then stop.
    bool failed = false;
};

// Takes one $FILE_NAME value into the entry. It returns false, leaving the entry as it was, for a
// value without a name or with an unknown namespace.
bool CKDriveNTFS::ApplyFileName(const uint8_t* value, uint32_t size, CKEntryNTFS* entry)
{
    if (value == nullptr || entry == nullptr || size <= kFnName)
        return false;
    const uint32_t length = value[kFnNameLength];
    // The length byte counts 16-bit units and is cut to the bytes present: if it says 20 but only
    // 10 bytes follow, 5 units are used.
    const uint32_t usable = std::min<uint32_t>(length, (size - kFnName) / 2);
    if (usable == 0)
        return false;
    const CKString name = NameFromBytes(value + kFnName, usable);
    const uint8_t space = value[kFnNamespace];
    const uint32_t attributes = le::Load32(value + kFnFlags);
    if (space == kPosix || space == kWin32 || space == kWin32AndDos) {
        entry->SetName(name);
        // A valid creation time means $STANDARD_INFORMATION was applied first, and its times and
        // attributes stay. An entry made from an index key has only the copies in the key.
        if (!ValidTime(entry->created)) {
            entry->flags |= attributes & 0xFFFF;
            if ((attributes & kFileAttrFolderIndex) != 0)
                entry->flags |= EntryFlag::Folder;
            entry->created = FileTime(value + kFnCreated);
            entry->modified = FileTime(value + kFnModified);
            entry->accessed = FileTime(value + kFnAccessed);
        }
        const int64_t id = static_cast<int64_t>(entry->GetId());
        if (id < kSystemRecords)
            entry->flags |= CKEntryNTFS::kSystemFile;
        // The size copied in the name is all that an index listing has; InitEntryFromRecord
        // replaces it with that of the data stream.
        entry->size = entry->IsFolder() ? 0 : le::Load64(value + kFnDataSize);
        // A long name that is itself a valid DOS name serves as the short name too, until a
        // separate DOS name replaces it.
        if (space == kWin32AndDos || IsValidDosName(name))
            entry->SetShortName(name);
    } else if (space == kDos) {
        entry->SetShortName(name);
        // With no long name seen before, the DOS name stands in as the main name, so long names
        // must be applied first.
        if (!entry->HasName())
            entry->SetName(name);
        if (!ValidTime(entry->created))
            entry->created = FileTime(value + kFnCreated);
        if (!ValidTime(entry->modified))
            entry->modified = FileTime(value + kFnModified);
        if (!ValidTime(entry->accessed))
            entry->accessed = FileTime(value + kFnAccessed);
    } else {
        return false;
    }
    // A negative parent means none is known yet, so the first name applied decides. The reference
    // 0x0003000000000005 splits into record 5 and sequence 3.
    if (entry->parentRecord < 0) {
        const uint64_t reference = le::Load64(value + kFnParent);
        entry->parentRecord = RecordOf(reference);
        entry->parentSequence = static_cast<uint16_t>(reference >> 48);
    }
    return true;
}

void CKDriveNTFS::CreatePlaceholderRoot()
{
    CKEntryNTFS* root = NewEntry(nullptr, kRootRecord);
    root->flags = kRootFlags;
    // A negated record number, kept as unsigned, marks a start that is not a cluster.
    root->startLocation = static_cast<uint64_t>(-kRootRecord);
    AddEntry(root);
}

// Empties the table first, since ExpandFolder looks for the root at index 0. An unreadable root
// record still gives success, with a placeholder in its place.
bool CKDriveNTFS::CreateRootEntry()
{
    if (GetEntryCount() != 0)
        DeleteAllEntries();
    cfcb record(this);
    if (record.Load(kRootRecord, IsStrict()) != 0 || !record.IsDirectory()) {
        CreatePlaceholderRoot();
        return true;
    }
    CKEntryNTFS* root = NewEntry(nullptr, kRootRecord);
    InitEntryFromRecord(root, record);
    root->SetName(CKString());
    // Whatever the record says, the root is a linked, undeleted system folder.
    root->flags = (root->flags | EntryFlag::Folder | CKEntryNTFS::kSystemFile) & ~CKEntryNTFS::kNotLinked &
                  ~EntryFlag::Deleted;
    root->startLocation = static_cast<uint64_t>(-kRootRecord);
    root->size = 0;
    return AddEntry(root) == 0;
}

// Makes the folder but does not add it to the table, which is left to the caller. A folder
// directly under the root gets the fixed name; elsewhere the name is built from the record number.
CKEntryNTFS* CKDriveNTFS::CreateOrphanFolder(CKEntry* parent, int64_t n)
{
    CKEntryNTFS* folder = NewEntry(parent, -n);
    if (parent != nullptr && parent->GetOwnIndex() == 0 && parent->GetParent() == nullptr) {
        folder->SetName(CKString(u"! Lost & Found !"));
        folder->SetShortName(CKString(u"!L_n_F!"));
    } else {
        CKString hex(u"%X"); // digits and width come from FormatHex
        hex.FormatHex(static_cast<uint64_t>(n), 8);
        folder->SetShortName(hex);
        folder->SetName(CKString(u"FOLDER") + hex);
    }
    // Keeps the top byte, where the record check results lie, and replaces the other flags.
    folder->flags = (folder->flags & 0xFF000000u) | 0x900010u;
    folder->startLocation = static_cast<uint64_t>(n);
    return folder;
}

// Fills an entry in a fixed order: flags, standard information, names, then size and start.
// Without a name it returns false before size and start are set.
bool CKDriveNTFS::InitEntryFromRecord(CKEntryNTFS* e, const cfcb& record)
{
    const int64_t n = record.GetRecordNumber();
    // Only kNotLinked survives from earlier. The check flags move to bits 24-31, so 0x02 becomes
    // 0x02000000; the constants set further down lie in the same byte.
    e->flags = (e->flags & CKEntryNTFS::kNotLinked) | (static_cast<uint32_t>(record.GetCheckFlags() & 0xFF) << 24);
    e->sequence = le::Load16(record.Record() + kRecSequence);
    if (const sFAttribute* si = record.StandardInformation()) {
        e->created = FileTime(si->data.data() + kStdCreated);
        e->modified = FileTime(si->data.data() + kStdModified);
        e->accessed = FileTime(si->data.data() + kStdAccessed);
        e->flags |= le::Load32(si->data.data() + kStdAttributes) & 0xFFFF;
        if (!ValidTime(e->created))
            e->flags |= 0x04000000;
    }
    if (!record.IsInUse())
        e->flags |= EntryFlag::Deleted;
    // An index root alone makes a folder, even if the record's directory flag is clear.
    if (record.IsDirectory() || record.IndexRoot() != nullptr)
        e->flags |= EntryFlag::Folder;
    if (const sFAttribute* name = record.LongName())
        ApplyFileName(name->data.data(), static_cast<uint32_t>(name->data.size()), e);
    if (const sFAttribute* dos = record.DosName())
        ApplyFileName(dos->data.data(), static_cast<uint32_t>(dos->data.size()), e);
    if (!e->HasName()) {
        e->flags |= 0x01000000;
        return false;
    }
    // Records 0-9 are marked regardless of attributes, 10-26 only with the hidden (0x02) or system
    // (0x04) bit: record 24 with 0x06 is marked here, with 0x20 it is not.
    if (n < 10 || (n < 27 && (e->flags & 0x06) != 0))
        e->flags |= CKEntryNTFS::kSystemFile;
    if (e->IsFolder()) {
        e->size = 0;
        // A folder starts at the first cluster of its index blocks. If it has none, or the first
        // run carries flags, the negated record number is used: -40 for record 40.
        const sFAttribute* ia = record.IndexAllocation();
        e->startLocation = ia != nullptr && ia->handle && ia->handle->GetRunCount() != 0 &&
                                   ia->handle->GetRun(0).flags == 0
                               ? static_cast<uint64_t>(ia->handle->GetRun(0).start)
                               : static_cast<uint64_t>(-n);
        return true;
    }
    if (record.GetStreamCount() > 1 && e->FillStreamTable(record))
        e->flags |= CKEntryNTFS::kStreams;
    const sFAttribute* data = record.DefaultData();
    e->startLocation = static_cast<uint64_t>(-n);
    if (data == nullptr) {
        e->size = 0;
        if ((e->flags & CKEntryNTFS::kSystemFile) == 0)
            e->flags |= 0x08000000;
        return true;
    }
    e->size = static_cast<uint64_t>(data->GetDataSize());
    if (data->IsResident()) {
        // A resident value is not stored compressed, so the flag is cleared even if the attributes
        // brought it in.
        e->flags = (e->flags | CKEntryNTFS::kResidentData) & ~CKEntryNTFS::kCompressed;
    } else if (data->handle) {
        if (data->handle->IsCompressed())
            e->flags |= CKEntryNTFS::kCompressed;
        if (data->handle->GetRunCount() != 0 && data->handle->GetRun(0).flags == 0)
            e->startLocation = static_cast<uint64_t>(data->handle->GetRun(0).start);
    }
    return true;
}

// ---- the index walk --------------------------------------------------------------

void CKDriveNTFS::WalkIndexEntries(sIndexWalk& walk, const uint8_t* data, uint32_t begin, uint32_t end,
                                   uint32_t depth)
{
    // Offsets count from data, which is the index root's value or a whole block. A malformed entry
    // ends this node, and what was listed before it stays.
    uint32_t offset = begin;
    while (!walk.failed && offset + kIeKey <= end) {
        const uint8_t* e = data + offset;
        const uint32_t length = le::Load16(e + kIeLength);
        const uint32_t keyLength = le::Load16(e + kIeKeyLength);
        const uint16_t flags = le::Load16(e + kIeFlags);
        // A length of 0 would never advance the loop, and one past the end would read outside the
        // node.
        if (length < kIeKey || length % 8 != 0 || length > end - offset)
            return;
        // The child's VCN is in the entry's last 8 bytes. Its keys sort before this one, so it is
        // listed first; the last entry has no key but may have a child, hence the test before
        // kIeLast.
        if ((flags & kIeSubnode) != 0 && length >= kIeKey + kIeVcnBytes)
            ListIndexNode(walk, static_cast<int64_t>(le::Load64(e + length - kIeVcnBytes)), depth + 1);
        if ((flags & kIeLast) != 0)
            return;
        // The root's index names the root itself; the test below skips it so that the root does
        // not become its own child.
        const int64_t record = RecordOf(le::Load64(e + kIeReference));
        // The key must lie inside its entry; references past the records
        // of the volume name nothing.
        if (keyLength > kFnName && kIeKey + keyLength <= length && record != kRootRecord &&
            record < m_recordCount) {
            const uint8_t* key = e + kIeKey;
            const uint8_t space = key[kFnNamespace];
            if (space == kDos) {
                const uint32_t n = std::min<uint32_t>(key[kFnNameLength], (keyLength - kFnName) / 2);
                if (n != 0)
                    walk.dosNames.emplace_back(record, NameFromBytes(key + kFnName, n));
            } else if (space == kPosix || space == kWin32 || space == kWin32AndDos) {
                CKEntryNTFS* entry = NewEntry(walk.parent, record);
                entry->flags = 0;
                if (!ApplyFileName(key, keyLength, entry)) {
                    delete entry;
                } else {
                    // This is the sequence of the file itself; the reference inside the key
                    // belongs to the parent.
                    entry->sequence = static_cast<uint16_t>(le::Load64(e + kIeReference) >> 48);
                    entry->startLocation = static_cast<uint64_t>(-record);
                    if (AddEntry(entry) < 0) {
                        walk.failed = true;
                        return;
                    }
                    entry->SetOwnIndex(static_cast<int32_t>(GetEntryCount() - 1));
                }
            }
        }
        offset += length;
    }
}

void CKDriveNTFS::ListIndexNode(sIndexWalk& walk, int64_t vcn, uint32_t depth)
{
    // Each block once per listing, never deeper than the tree can be: a
    // block naming itself or an ancestor, or one shared by two parents,
    // lists nothing twice.
    if (depth > kMaxIndexDepth || vcn < 0 || !walk.visited.insert(vcn).second)
        return;
    const uint32_t size = walk.blockSize;
    // The parent's block is still being walked while its child is read, so each level needs a
    // buffer of its own.
    std::unique_ptr<uint8_t[]> block = GetIndexBuffer(size);
    // An unreadable block leaves out its subtree; the rest is listed.
    if (ReadIndexBlock(*walk.folder, vcn, block.get(), 2) == 0) {
        // Both offsets count from the node header, not from the start of the block.
        const uint32_t first = le::Load32(block.get() + kIndxHeader + kIdxFirstEntry);
        const uint32_t inUse = le::Load32(block.get() + kIndxHeader + kIdxBytesInUse);
        // The sum is taken in 64 bits, so a huge count cannot wrap round and pass.
        if (static_cast<uint64_t>(kIndxHeader) + inUse <= size && first < inUse)
            WalkIndexEntries(walk, block.get(), kIndxHeader + first, kIndxHeader + inUse, depth);
    }
    ReleaseIndexBuffer(std::move(block), size);
}

// Adds the folder's children to the table. Both -1 and 0 name the root, and listing is refused
// during a write or a scan.
bool CKDriveNTFS::ExpandFolder(int32_t index)
{
    if (m_writeDepth > 0 || m_scanMode != 0 || index < -1)
        return false;
    CKEntry* base = GetEntry(index < 0 ? 0u : static_cast<uint32_t>(index));
    if (base == nullptr)
        return false;
    CKEntryNTFS* folder = static_cast<CKEntryNTFS*>(base);
    // With one of these state bits set or a negative record there is nothing to read, which counts
    // as success.
    if ((folder->GetState() & 0xF3) != 0 || folder->GetRecord() < 0)
        return true;
    if (!folder->IsFolder())
        return false;
    cfcb record(this);
    if (record.Load(folder->GetRecord(), IsStrict()) != 0 || record.IndexRoot() == nullptr)
        return false;
    const std::vector<uint8_t>& root = record.IndexRoot()->data;
    if (root.size() < 32)
        return false;
    sIndexWalk walk;
    walk.folder = &record;
    walk.parent = folder;
    walk.blockSize = GetFolderIndexBlockSize(&record);
    walk.firstNew = GetEntryCount();
    // The node header follows the 16-byte head of the index root, and its offsets count from
    // there: a first entry at 16 lies at byte 32 of the value.
    const uint32_t header = 16;
    const uint32_t first = le::Load32(root.data() + header + kIdxFirstEntry);
    const uint32_t inUse = le::Load32(root.data() + header + kIdxBytesInUse);
    // A value shorter than its header claims is listed as far as it goes.
    const uint64_t end = std::min<uint64_t>(static_cast<uint64_t>(header) + inUse, root.size());
    if (static_cast<uint64_t>(header) + first < end) {
        if (walk.blockSize == 0 || record.IndexAllocation() == nullptr) {
            // Without blocks only the root's own entries are listed.
            walk.visited.insert(INT64_MIN);
            walk.blockSize = 0;
        }
        // In the other branch a child would have depth 10 + 1 = 11, over the bound, so
        // ListIndexNode returns before it reads a block.
        if (walk.blockSize != 0)
            WalkIndexEntries(walk, root.data(), header + first, static_cast<uint32_t>(end), 0);
        else {
            // Subnodes are skipped: mark every VCN as seen by a depth over the bound.
            WalkIndexEntries(walk, root.data(), header + first, static_cast<uint32_t>(end), kMaxIndexDepth);
        }
    }
    // A separate DOS key names the short name of the entry of the same
    // record in this folder.
    for (const auto& dos : walk.dosNames)
        for (uint32_t i = walk.firstNew; i < GetEntryCount(); ++i) {
            // The first match takes the name: of two hard links to one file in this folder, only
            // the earlier listed gets it.
            CKEntryNTFS* e = static_cast<CKEntryNTFS*>(GetEntryTable().GetAt(i) ? *GetEntryTable().GetAt(i) : nullptr);
            if (e != nullptr && e->GetRecord() == dos.first) {
                e->SetShortName(dos.second);
                break;
            }
        }
    return !walk.failed;
}
