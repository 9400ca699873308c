/*
 * Claims on one object share one bitmap, so a chain is checked against itself and those claimed
 * earlier; where two chains meet, the later call gets Shared.
 */
#include "kernel/fs/fat/CKFatChainClaims.h"

#include "kernel/fs/fat/CKFatTable.h"
#include "kernel/fs/fat/FatClusterRuns.h"
#include "kernel/fs/fat/FatLayout.h"

CKFatChainClaims::CKFatChainClaims(CKFatTable& table, uint64_t dataStart, uint32_t sectorsPerCluster)
    : m_table(table), m_dataStart(dataStart), m_sectorsPerCluster(sectorsPerCluster),
      m_bits(static_cast<size_t>(table.GetLastCluster()) / 64 + 1, 0)
{
}

CKFatChainClaims::Result CKFatChainClaims::Claim(uint32_t first, sFatRuns* runs, uint64_t maxSectors)
{
    const uint32_t last = m_table.GetLastCluster();
    uint64_t collected = 0;
    for (uint32_t c = first; c >= fat::kFirstDataCluster && c <= last;) {
        if (IsClaimed(c))
            return Result::Shared;
        // The bit stays set even when the walk ends in Free or Shared.
        m_bits[c / 64] |= 1ull << (c % 64);
        // The limit stops only the collecting, not the claiming, and whole clusters are added:
        // with 8-sector clusters, maxSectors 10 yields 16.
        if (runs != nullptr && collected < maxSectors) {
            runs->Append(m_dataStart + static_cast<uint64_t>(c - fat::kFirstDataCluster) * m_sectorsPerCluster,
                         m_sectorsPerCluster);
            collected += m_sectorsPerCluster;
        }
        const uint32_t next = m_table.Get(c);
        if (next == 0)
            return Result::Free;
        c = next;
    }
    return Result::Held;
}
