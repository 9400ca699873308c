#pragma once
// $I30 index nodes as bytes: the volume's $UpCase order of file names, the
// walk over a node's entries (every length checked against the node), and
// the $FILE_NAME keys and entries the writer builds.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ntfs {

// The volume's $UpCase table (65536 units); without one, the kernel's
// default (kernel/fs/UpCaseTable.h), which volumes of current Windows carry.
class NtfsUpCase {
public:
    void Assign(const uint8_t* bytes, uint32_t size);
    char16_t Up(char16_t c) const;
    // $I30 order: unit by unit through the table, then the shorter first.
    int Compare(const char16_t* a, uint32_t aLength, const char16_t* b, uint32_t bLength) const;

private:
    std::vector<char16_t> m_table;
};

// One entry of a node as walked: its offset in the node buffer, length,
// flags, key (the $FILE_NAME value) and, when it has one, its subnode VCN.
struct sIndexEntryRef {
    uint32_t offset = 0;
    uint32_t length = 0;
    uint16_t flags = 0;
    bool last = false;
    int64_t subnode = -1;
    const uint8_t* key = nullptr;
    uint32_t keyLength = 0;
    uint64_t reference = 0;
    std::vector<char16_t> name;
};

// The entries of a node from begin to end (the node's bytes in use), each
// checked: at least 16 bytes, inside the node, a key inside the entry and
// long enough for its name, a subnode VCN inside the entry; the last entry
// ends the walk. false on the first fault.
bool WalkIndexNode(const uint8_t* node, uint32_t begin, uint32_t end, std::vector<sIndexEntryRef>& entries);

// Where a name goes in a node: the index of the first entry whose key is
// not below it (the last entry at worst); equal tells an exact match.
size_t FindInNode(const std::vector<sIndexEntryRef>& entries, const NtfsUpCase& upcase, const char16_t* name,
                  uint32_t length, bool& equal);

// An index entry holding the $FILE_NAME value key for the file reference,
// with room for a subnode VCN when subnode >= 0.
std::vector<uint8_t> MakeIndexEntry(uint64_t reference, const uint8_t* key, uint32_t keyLength, int64_t subnode);

} // namespace ntfs

// A node the descent stopped in: the root (vcn -1) or a block, its bytes,
// its entries, and the entry a name goes before (or matches).
struct sIndexPosition {
    int64_t vcn = -1;
    std::vector<uint8_t> node;
    uint32_t header = 16;
    std::vector<ntfs::sIndexEntryRef> entries;
    size_t index = 0;
    bool equal = false;
};

