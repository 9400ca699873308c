// Entry basics: construction, packed names, paths, extension and ids.
#include "kernel/volumes/CKEntry.h"

#include "kernel/base/AsciiChars.h"
#include "kernel/volumes/CKDrive.h"

#include <cstring>

namespace {

// The header's top bit tells the one-byte form from UTF-16, which leaves 15 bits for the length.
constexpr uint16_t kByteForm = 0x8000;
constexpr uint32_t kMaxNameLength = 0x7FFF;

// One heap block: u16 header, the characters, a zero character.
std::unique_ptr<uint8_t[]> Pack(const CKString& name)
{
    uint32_t n = name.GetLength();
    if (n == 0)
        return nullptr;
    // Longer names are cut silently, since a larger length would run into the form bit.
    if (n > kMaxNameLength)
        n = kMaxNameLength;
    // A single character of 256 or more puts the whole name into the two-byte form.
    bool bytes = true;
    for (uint32_t i = 0; i < n && bytes; ++i)
        bytes = name[i] < 256;
    const uint32_t unit = bytes ? 1 : 2;
    // The extra unit holds the closing zero: "a.txt" takes 2 + 6 * 1 = 8 bytes, or 2 + 6 * 2 = 14
    // if one of its five characters were wide.
    std::unique_ptr<uint8_t[]> block(new uint8_t[2 + (n + 1) * unit]);
    const uint16_t header = static_cast<uint16_t>(bytes ? kByteForm + n : n);
    std::memcpy(block.get(), &header, 2);
    uint8_t* p = block.get() + 2;
    for (uint32_t i = 0; i <= n; ++i) {
        const char16_t c = i < n ? name[i] : 0;
        if (bytes)
            p[i] = static_cast<uint8_t>(c);
        else
            std::memcpy(p + 2 * i, &c, 2);
    }
    return block;
}

uint32_t PackedLength(const uint8_t* packed)
{
    if (!packed)
        return 0;
    uint16_t header = 0;
    std::memcpy(&header, packed, 2);
    return header & 0x7FFF;
}

// Does not check for null or range: callers must keep i below PackedLength, which is 0 for a null
// block.
char16_t PackedChar(const uint8_t* packed, uint32_t i)
{
    uint16_t header = 0;
    std::memcpy(&header, packed, 2);
    if (header & kByteForm)
        return packed[2 + i];
    char16_t c = 0;
    std::memcpy(&c, packed + 2 + 2 * i, 2);
    return c;
}

CKString Unpack(const uint8_t* packed)
{
    CKString s;
    const uint32_t n = PackedLength(packed);
    if (n == 0)
        return s;
    s.SetLength(n);
    for (uint32_t i = 0; i < n; ++i)
        s.SetAt(i, PackedChar(packed, i));
    return s;
}

} // namespace

CKEntry::CKEntry(CKDrive* drive, CKEntry* parent) : m_drive(drive), m_parent(parent) {}

CKEntry::~CKEntry() { ReleaseListing(); }

CKString CKEntry::GetName() const { return Unpack(m_longName.get()); }

CKString CKEntry::GetShortName() const { return Unpack(m_shortName.get()); }

void CKEntry::SetName(const CKString& name) { m_longName = Pack(name); }

void CKEntry::SetShortName(const CKString& name) { m_shortName = Pack(name); }

CKString CKEntry::GetPath()
{
    CKString path = GetName();
    // An unnamed root adds just a backslash in front: "a.txt" becomes "x\a.txt", then "\x\a.txt".
    for (const CKEntry* up = m_parent; up; up = up->m_parent)
        path = up->GetName() + u"\\" + path;
    const CKString prefix = m_drive ? m_drive->GetName() : CKString(u"?:");
    // A path that already begins with the root's backslash must not get a second one; otherwise
    // the separator is added here, as for the unnamed root itself, which gives "C:\".
    return path[0] == u'\\' ? prefix + path : prefix + u"\\" + path;
}

CKString CKEntry::GetParentPath()
{
    CKString path = GetPath();
    uint32_t n = path.GetLength();
    // Stops just after the last backslash, so "C:\x\a.txt" is cut to 5 characters, "C:\x\", and a
    // root path stays whole.
    while (n > 0 && path[n - 1] != u'\\')
        --n;
    path.SetLength(n);
    return path;
}

CKString CKEntry::GetExtension() const
{
    CKString name = GetName();
    const uint32_t n = name.GetLength();
    uint32_t dot = n;
    // Runs to the end so that the last dot wins: "a.tar.gz" leaves dot at 5 and gives "GZ". The
    // start value n means no dot was found.
    for (uint32_t i = 0; i < n; ++i)
        if (name[i] == u'.')
            dot = i;
    if (dot == n)
        return CKString();
    name.Mid(static_cast<uint16_t>(dot + 1), 0xFFFF);
    name.MakeUpper();
    return name;
}

uint64_t CKEntry::GetParentId() { return m_parent ? m_parent->GetId() : 0; }

int CKEntry::CompareName(const CKEntry& other) const
{
    const uint8_t* a = m_longName.get();
    const uint8_t* b = other.m_longName.get();
    if (!a || !b)
        return a ? 1 : (b ? -1 : 0);
    const uint32_t na = PackedLength(a), nb = PackedLength(b);
    // Compares the packed characters in place, without building strings; PackedChar widens the
    // one-byte form, so names stored in different forms compare correctly.
    for (uint32_t i = 0; i < na && i < nb; ++i) {
        const char16_t ca = UpperAscii(PackedChar(a, i)), cb = UpperAscii(PackedChar(b, i));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return na == nb ? 0 : (na < nb ? -1 : 1);
}

uint64_t CKEntry::ClusterBytes() const
{
    return m_drive ? static_cast<uint64_t>(m_drive->GetSectorsPerCluster()) * m_drive->GetBytesPerSector() : 0;
}

uint64_t CKEntry::GetAllocatedSize(int32_t stream)
{
    // Stream -1, the whole file, is answered like stream 0.
    if (stream != 0 && stream != -1)
        return 0;
    if (!m_drive)
        return size;
    if (IsFolder()) {
        uint64_t allocated = 0;
        // Must start false, because ExpandChildren returns at once when it finds the flag set.
        bool stop = false;
        // This accumulator takes existing files only, so deleted ones below the folder do not
        // count.
        ExpandChildren(&stop, true, nullptr, nullptr, nullptr, &allocated, nullptr, nullptr);
        return allocated;
    }
    return RoundUpToClusters(size);
}

uint64_t CKEntry::RoundUpToClusters(uint64_t bytes) const
{
    const uint64_t cluster = ClusterBytes();
    // The zero cluster size of an entry without a drive must not reach the modulo below.
    if (bytes == 0 || cluster == 0)
        return bytes;
    // With 4096-byte clusters, 5000 bytes leave a rest of 904, and adding 3192 gives 8192.
    const uint64_t rest = bytes % cluster;
    // A size near the top of the range (a damaged entry) stays as it is.
    return rest == 0 || bytes > UINT64_MAX - (cluster - rest) ? bytes : bytes + (cluster - rest);
}

// The three stream methods agree on one unnamed stream, number 0; a derived class with more
// streams has to override them consistently.
uint32_t CKEntry::GetStreamCount() { return 1; }

CKString CKEntry::GetStreamName(uint32_t) { return CKString(); }

uint64_t CKEntry::GetStreamSize(uint32_t index) { return index == 0 ? size : 0; }
