/*
 * Scores how far a stretch of a device looks like a FAT volume, adding mask bits stage by stage.
 * The boot sector is tested first and yields the geometry; the first FAT is then read whole into
 * memory, compared with the second, and its links are checked against the cluster count. Only a
 * FAT that passes is handed to FatWalk, which goes through the folders from the root, checks
 * entries and cluster chains and counts what it meets. A stage that cannot go on returns the bits
 * gathered so far, so later stages may rely on what earlier ones established.
 */
#include "kernel/scan/verify/FsVerify.h"

#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/base/SectorBuffer.h"
#include "kernel/devices/CKDevice.h"
#include "kernel/os/SectorTransfer.h"
#include "kernel/scan/verify/FatVerifyBoot.h"

#include <cstring>
#include <set>
#include <vector>

namespace {

constexpr uint32_t kPiece = 63;
// A FAT larger than this is not held for the check (a FAT32 volume of
// terabytes with small clusters); such a volume scores no FAT bits.
constexpr uint64_t kMaxFatBytes = 256ull << 20;
// Bounds the recursion of Walk; a folder at this depth is left unread and sets no flag.
constexpr uint32_t kMaxDepth = 1024;

// Walks the folder tree with the FAT already in memory, so only folder sectors are read from the
// device. It keeps references to the geometry and the FAT, which must outlive it.
class FatWalk {
public:
    FatWalk(CKDevice& device, int64_t first, const sFatVerifyGeometry& g, const std::vector<uint8_t>& fat,
            uint64_t clusters, bool subfolders)
        : m_device(device), m_first(first), m_g(g), m_fat(fat), m_limit(clusters + 2), m_subfolders(subfolders),
          m_bps(device.GetBytesPerSector())
    {
        // FAT32 keeps its root folder in an ordinary chain. FAT12 and FAT16 have a fixed area for
        // it between the FATs and the data: 512 entries * 32 / 512 = 32 sectors.
        m_rootSectors = g.code == FsCode::Fat32 ? 0 : static_cast<uint64_t>(g.rootEntries) * 32 / m_bps;
        m_dataStart = g.reservedSectors + g.fatCount * g.sectorsPerFat + m_rootSectors;
    }

    void Run(uint32_t& folders, uint32_t& files, uint64_t& bytes)
    {
        // Cluster 0 stands for the fixed root area, which has no cluster number of its own.
        Walk(m_g.code == FsCode::Fat32 ? static_cast<uint32_t>(m_g.rootCluster) : 0, 0, 0);
        folders = m_folders;
        files = m_files;
        bytes = m_bytes;
    }

    bool EntriesValid() const { return !m_invalid && !m_failed; }
    bool ChainsConsistent() const { return !m_inconsistent; }

private:
    // The FAT entry of a cluster. Twelve-bit entries are packed in pairs into three bytes: cluster
    // 4 takes the low 12 bits of the word at byte 6, cluster 5 the high 12 bits of the word at
    // byte 7. FAT32 uses 28 bits, so the top four are masked off. An entry beyond the FAT gives
    // 0xFFFFFFFF, which is neither an end mark nor a valid cluster and so breaks the chain.
    uint32_t Next(uint32_t cluster) const
    {
        switch (m_g.code) {
        case FsCode::Fat12: {
            const size_t at = cluster + cluster / 2;
            if (at + 1 >= m_fat.size())
                return 0xFFFFFFFF;
            const uint32_t w = le::Load16(&m_fat[at]);
            return cluster & 1 ? w >> 4 : w & 0xFFF;
        }
        case FsCode::Fat16:
            return static_cast<size_t>(cluster) * 2 + 1 < m_fat.size() ? le::Load16(&m_fat[cluster * 2u])
                                                                       : 0xFFFFFFFF;
        default:
            return static_cast<size_t>(cluster) * 4 + 3 < m_fat.size()
                       ? le::Load32(&m_fat[static_cast<size_t>(cluster) * 4]) & 0x0FFFFFFF
                       : 0xFFFFFFFF;
        }
    }
    // The upper bounds matter: without them the 0xFFFFFFFF that Next gives for a missing entry
    // would pass as an end mark.
    bool IsEnd(uint32_t value) const
    {
        switch (m_g.code) {
        case FsCode::Fat12:
            return value >= 0xFF8 && value <= 0xFFF;
        case FsCode::Fat16:
            return value >= 0xFFF8 && value <= 0xFFFF;
        default:
            return value >= 0x0FFFFFF8 && value <= 0x0FFFFFFF;
        }
    }
    // Clusters are numbered from 2, so a volume of 100 has 2 to 101 and m_limit is 102.
    bool InRange(uint32_t c) const { return c >= 2 && c < m_limit; }

    // The clusters of a chain from start: false when it leaves the valid
    // range, loops, or ends in anything but an end mark.
    bool Chain(uint32_t start, std::vector<uint32_t>& out) const
    {
        uint32_t c = start;
        // A chain without repeats has fewer than m_limit clusters, so a loop runs out of steps and
        // ends as false. The clusters reached up to a break stay in out.
        for (uint64_t steps = 0; steps < m_limit; ++steps) {
            if (!InRange(c))
                return false;
            out.push_back(c);
            const uint32_t next = Next(c);
            if (IsEnd(next))
                return true;
            c = next;
        }
        return false;
    }

    // The sectors of a folder: the fixed root area (cluster 0, FAT12/16) or
    // its chain.
    std::vector<int64_t> FolderSectors(uint32_t cluster)
    {
        std::vector<int64_t> sectors;
        if (cluster == 0) {
            for (uint64_t s = 0; s < m_rootSectors; ++s)
                sectors.push_back(m_first + static_cast<int64_t>(m_g.reservedSectors + m_g.fatCount * m_g.sectorsPerFat + s));
            return sectors;
        }
        std::vector<uint32_t> chain;
        // A broken chain is noted, but the sectors reached are still returned so that their
        // entries can be checked.
        if (!Chain(cluster, chain))
            m_inconsistent = true;
        // Cluster 2 is the first of the data area: with data at sector 100 and 8 sectors per
        // cluster, cluster 5 starts at 100 + 3 * 8 = 124 from the start of the volume.
        for (uint32_t c : chain)
            for (uint32_t s = 0; s < m_g.sectorsPerCluster; ++s)
                sectors.push_back(m_first +
                                  static_cast<int64_t>(m_dataStart + static_cast<uint64_t>(c - 2) * m_g.sectorsPerCluster + s));
        return sectors;
    }

    static uint8_t ShortNameChecksum(const uint8_t* name)
    {
        // Rotates the sum right by one bit before adding each byte: 0x03 turns into 0x81.
        // Long-name entries carry the result, which ties them to their short entry.
        uint8_t sum = 0;
        for (int i = 0; i < 11; ++i)
            sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + name[i]);
        return sum;
    }

    static bool BadShortName(const uint8_t* e)
    {
        static const char kForbidden[] = "\"*+,./:;<=>?[\\]|";
        if (e[0] == ' ')
            return true;
        for (int i = 0; i < 11; ++i) {
            // A first byte of 0x05 is allowed because it stands for a real 0xE5, which would
            // otherwise mark the entry as deleted.
            if (e[i] < 0x20 && !(i == 0 && e[i] == 0x05))
                return true;
            if (e[i] < 0x80 && e[i] != 0 && std::strchr(kForbidden, e[i]))
                return true;
        }
        return false;
    }

    // Checks one folder, then its subfolders. Here parent is the cluster its ".." entry must name,
    // 0 when that is the root. Setting m_failed ends the whole walk, since each call tests it
    // first; m_invalid and m_inconsistent only record a finding.
    void Walk(uint32_t cluster, uint32_t parent, uint32_t depth)
    {
        if (m_failed || depth >= kMaxDepth)
            return;
        if (cluster != 0 && !m_seen.insert(cluster).second) {
            // The same folder twice: a loop in the tree.
            m_inconsistent = true;
            return;
        }
        const bool sub = depth > 0;
        const std::vector<int64_t> sectors = FolderSectors(cluster);
        std::vector<std::pair<uint32_t, uint32_t>> children; // cluster, parent
        SectorBuffer sector(m_bps);
        uint64_t index = 0;
        bool ended = false;
        int pending = -1; // long-name entries still expected; -1 none
        uint8_t checksum = 0;
        for (int64_t lba : sectors) {
            if (m_device.ReadSectors(lba, 1, sector) != 0) {
                m_invalid = true;
                // Keeps the entry number right past an unreadable sector, so that the dot entries
                // are expected only in the first two places.
                index += m_bps / 32;
                continue;
            }
            for (uint32_t at = 0; at < m_bps; at += 32, ++index) {
                const uint8_t* e = sector + at;
                // Once an entry starts with 0 the folder is over, and whatever follows in its
                // sectors must be zero.
                if (ended) {
                    for (int k = 0; k < 32; ++k)
                        if (e[k] != 0) {
                            m_failed = true;
                            return;
                        }
                    continue;
                }
                const uint8_t attr = e[11];
                // The high half of the cluster number is used only on FAT32.
                const uint32_t first = le::Load16(e + 26) | (m_g.code == FsCode::Fat32 ? le::Load16(e + 20) << 16 : 0);
                const uint32_t size = le::Load32(e + 28);
                // A subfolder must open with "." naming itself and ".." naming its parent, both as
                // folders of size 0.
                if (sub && index < 2) {
                    const bool dot = index == 0 ? std::memcmp(e, ".          ", 11) == 0
                                                : std::memcmp(e, "..         ", 11) == 0;
                    const uint32_t want = index == 0 ? cluster : parent;
                    if (!dot || !(attr & 0x10) || size != 0 || first != want) {
                        m_failed = true;
                        return;
                    }
                    continue;
                }
                if (e[0] == 0) {
                    ended = true;
                    continue;
                }
                if (e[0] == 0xE5)
                    continue;
                if (attr == 0x0F) {
                    // The long-name entry stored first has 64 added to its number, which is also
                    // the count of entries. For three, 67 sets pending to 2; the entries 2 and 1
                    // must follow with the same checksum and bring it down to 0.
                    if (e[0] > 64) {
                        if (pending > 0) {
                            m_failed = true;
                            return;
                        }
                        pending = e[0] - 64 - 1;
                        checksum = e[13];
                    } else if (pending <= 0 || e[0] != pending || e[13] != checksum) {
                        m_failed = true;
                        return;
                    } else {
                        --pending;
                    }
                    continue;
                }
                // The short entry closes a long name: no part may be missing and the checksum of
                // its 11 bytes must agree.
                if (pending >= 0) {
                    if (pending != 0 || ShortNameChecksum(e) != checksum) {
                        m_failed = true;
                        return;
                    }
                    pending = -1;
                }
                if (BadShortName(e)) {
                    m_failed = true;
                    return;
                }
                if (attr & 0xC0) {
                    m_invalid = true;
                    continue;
                }
                // A volume label has no data, so it may have neither a size nor a first cluster.
                // It is not counted as a file.
                if (attr & 0x08) {
                    if (size != 0 || first != 0)
                        m_invalid = true;
                    continue;
                }
                const bool folder = (attr & 0x10) != 0;
                // An empty file has no cluster and so no chain to follow.
                if (size == 0 && first == 0) {
                    if (!folder)
                        ++m_files;
                    continue;
                }
                // A folder's size field must be 0; its length follows from its chain alone.
                if (!InRange(first) || (folder && size != 0)) {
                    m_invalid = true;
                    continue;
                }
                if (folder) {
                    ++m_folders;
                    // Without m_subfolders the folders of the root are counted but not entered.
                    if (m_subfolders)
                        children.emplace_back(first, cluster);
                    continue;
                }
                ++m_files;
                m_bytes += size;
                std::vector<uint32_t> chain;
                const uint64_t clusterBytes = static_cast<uint64_t>(m_bps) * m_g.sectorsPerCluster;
                // Rounded up: 5000 bytes in clusters of 4096 need (5000 + 4095) / 4096 = 2. The
                // chain must have just that many, no fewer and no more.
                const uint64_t want = (size + clusterBytes - 1) / clusterBytes;
                if (!Chain(first, chain) || chain.size() != want)
                    m_inconsistent = true;
            }
        }
        if (pending > 0)
            m_failed = true;
        // The ".." entry of a folder directly below the root holds 0, on FAT32 too, where the root
        // has a cluster number of its own. That number is therefore turned into 0 here.
        for (const auto& child : children)
            Walk(child.first, child.second == (m_g.code == FsCode::Fat32 ? m_g.rootCluster : 0) ? 0 : child.second,
                 depth + 1);
    }

    CKDevice& m_device;
    int64_t m_first;
    const sFatVerifyGeometry& m_g;
    const std::vector<uint8_t>& m_fat;
    uint64_t m_limit;
    bool m_subfolders;
    uint64_t m_rootSectors = 0;
    uint64_t m_dataStart = 0;
    // Folder clusters already entered; each may be met once in the tree.
    std::set<uint32_t> m_seen;
    bool m_invalid = false;
    bool m_inconsistent = false;
    bool m_failed = false;
    uint32_t m_folders = 0;
    uint32_t m_files = 0;
    uint64_t m_bytes = 0;
    uint32_t m_bps;
};

} // namespace

namespace {

uint64_t VerifyFat(CKDevice& device, int64_t first, int64_t available, uint8_t fileSystem, bool walkSubfolders,
                   uint32_t& folders, uint32_t& files, uint64_t& bytes)
{
    const uint32_t bps = device.GetBytesPerSector();
    if (!IsTransferSectorSize(bps) || first < 0)
        return 0;
    if (fileSystem != FsCode::Fat12 && fileSystem != FsCode::Fat16 && fileSystem != FsCode::Fat32)
        return 0;
    SectorBuffer boot(bps);
    // An unreadable boot sector is scored as zeros, which fails the sector size test and ends the
    // check below.
    if (device.ReadSectors(first, 1, boot) != 0)
        std::memset(boot, 0, boot.Bytes());
    sFatVerifyGeometry g;
    uint64_t mask = ScoreFatBootSector(boot, fileSystem, first, available, device.GetSectorsPerTrack(),
                                       device.GetHeads(), g, bps);
    // Without this bit the geometry was not filled in and nothing further can be located.
    if (!(mask & FatVerify::SectorSize))
        return mask;
    if (fileSystem == FsCode::Fat32) {
        SectorBuffer copy(bps);
        mask |= ScoreFat32Copy(boot, device.ReadSectors(first + 6, 1, copy) == 0 ? copy.data() : nullptr);
    }

    // The first FAT, whole, in 63-sector pieces; the second compared piece
    // by piece.
    const uint64_t fatBytes = g.sectorsPerFat * bps;
    // Besides the memory limit, this keeps the division by sectorsPerCluster below from meeting a
    // zero.
    if (g.sectorsPerFat == 0 || fatBytes > kMaxFatBytes || g.sectorsPerCluster == 0 || g.fatCount == 0)
        return mask;
    std::vector<uint8_t> fat(fatBytes);
    std::vector<uint8_t> piece(static_cast<size_t>(kPiece) * bps);
    bool complete = true, equal = true;
    for (uint64_t at = 0; at < g.sectorsPerFat; at += kPiece) {
        // The last piece is shorter: 130 sectors are read as 63, 63 and 4.
        const uint8_t n = static_cast<uint8_t>(g.sectorsPerFat - at < kPiece ? g.sectorsPerFat - at : kPiece);
        uint8_t* into = &fat[at * bps];
        const int64_t lba = first + static_cast<int64_t>(g.reservedSectors + at);
        if (device.ReadSectors(lba, n, into) != 0) {
            complete = false;
            break;
        }
        if (g.fatCount == 2 && equal) {
            // The second FAT follows directly on the first, so the same piece lies sectorsPerFat
            // further on. A read error there counts as a difference.
            if (device.ReadSectors(lba + static_cast<int64_t>(g.sectorsPerFat), n, piece.data()) != 0 ||
                std::memcmp(piece.data(), into, static_cast<size_t>(n) * bps) != 0)
                equal = false;
        }
    }
    if (!complete || fat[0] != g.media)
        return mask;
    // The first FAT byte repeats the media byte, just checked. Setting it to 0xFF lets the two
    // reserved entries be tested as all ones: 0xFFFFFFF8 becomes 0xFFFFFFFF on FAT16.
    const uint32_t w0 = le::Load32(&fat[0]) | 0xFF;
    bool marks = false;
    switch (fileSystem) {
    case FsCode::Fat12:
        marks = (w0 & 0xFFFFFF) == 0xFFFFFF;
        break;
    case FsCode::Fat16:
        marks = w0 == 0xFFFFFFFF;
        break;
    default:
        marks = fat.size() >= 8 && (w0 & 0x0FFFFFFF) == 0x0FFFFFFF && (le::Load32(&fat[4]) & 0x0FFFFFFF) == 0x0FFFFFFF;
        break;
    }
    const uint64_t rootSectors = fileSystem == FsCode::Fat32 ? 0 : static_cast<uint64_t>(g.rootEntries) * 32 / bps;
    const uint64_t overhead = rootSectors + g.reservedSectors + g.fatCount * g.sectorsPerFat;
    // Also keeps the subtraction below from wrapping around.
    if (!marks || g.totalSectors <= overhead)
        return mask;
    const uint64_t clusters = (g.totalSectors - overhead) / g.sectorsPerCluster;
    // Every entry up to the last cluster must be held by the FAT.
    const uint64_t needBytes = fileSystem == FsCode::Fat12 ? ((clusters + 2) * 3 + 1) / 2
                               : fileSystem == FsCode::Fat16 ? (clusters + 2) * 2
                                                             : (clusters + 2) * 4;
    // With this the loop below and the walk stay inside the FAT. On FAT12, 100 clusters need (102
    // * 3 + 1) / 2 = 153 bytes, and the entry of cluster 101 ends in byte 152. The second bound
    // keeps cluster numbers below the FAT32 end marks.
    if (needBytes > fat.size() || clusters > 0x0FFFFFF0)
        return mask;
    // Each link must be an end mark or a number below clusters + 2; the 0 of a free cluster
    // passes.
    for (uint64_t c = 2; c < clusters + 2; ++c) {
        uint32_t v = 0;
        if (fileSystem == FsCode::Fat12) {
            const uint32_t w = le::Load16(&fat[c + c / 2]);
            v = c & 1 ? w >> 4 : w & 0xFFF;
            if (v >= 0xFF8)
                continue;
        } else if (fileSystem == FsCode::Fat16) {
            v = le::Load16(&fat[c * 2]);
            if (v >= 0xFFF8)
                continue;
        } else {
            v = le::Load32(&fat[c * 4]) & 0x0FFFFFFF;
            if (v >= 0x0FFFFFF8)
                continue;
        }
        if (v >= clusters + 2)
            return mask;
    }
    mask |= FatVerify::FatSound;
    if (g.fatCount == 1 || equal)
        mask |= FatVerify::FatCopiesEqual;

    FatWalk walk(device, first, g, fat, clusters, walkSubfolders);
    walk.Run(folders, files, bytes);
    if (walk.EntriesValid())
        mask |= FatVerify::EntriesValid;
    if (walk.ChainsConsistent())
        mask |= FatVerify::ChainsConsistent;
    return mask;
}

} // namespace

uint64_t VerifyFatVolume(CKDevice& device, int64_t first, int64_t available, uint8_t fileSystem,
                         bool walkSubfolders, uint32_t& folders, uint32_t& files, uint64_t& bytes)
{
    // Cleared first, because the early returns of VerifyFat leave the counts untouched.
    folders = files = 0;
    bytes = 0;
    // The FAT is held whole: without the memory for it there is no answer.
    try {
        return VerifyFat(device, first, available, fileSystem, walkSubfolders, folders, files, bytes);
    } catch (...) {
        // Any exception drops the bits scored so far as well, so the caller never sees half a
        // result.
        folders = files = 0;
        bytes = 0;
        return 0;
    }
}
