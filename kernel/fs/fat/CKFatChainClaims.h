#pragma once
// Which clusters the live files and folders of a FAT volume hold, each
// chain claimed whole as the table links it (not only as far as a file's
// size reaches: a delete frees all of it). A cluster of a chain that the
// table calls free would be handed to the next file, and one that two
// chains reach (or one chain twice) would be freed with either of them:
// both are seen as the chains are claimed.
#include <cstdint>
#include <vector>

class CKFatTable;
struct sFatRuns;

class CKFatChainClaims {
public:
    enum class Result : uint8_t {
        Held,   // every cluster of the chain is the chain's alone
        Free,   // the table calls a cluster of the chain free
        Shared, // a cluster of the chain was claimed before
    };

    // The data area starts at dataStart, in clusters of sectorsPerCluster
    // sectors (for the runs of folders).
    CKFatChainClaims(CKFatTable& table, uint64_t dataStart, uint32_t sectorsPerCluster);

    // Claims the chain from first: each cluster until an entry that names
    // no cluster of the volume (an end-of-chain mark, a bad, reserved or
    // out-of-range value). A first cluster out of range claims nothing.
    // runs, when given, receives the sectors of the chain's first clusters,
    // up to maxSectors. Every entry is read once: the walk of all chains
    // ends within the volume's clusters, loops included.
    Result Claim(uint32_t first, sFatRuns* runs = nullptr, uint64_t maxSectors = 0);

private:
    bool IsClaimed(uint32_t cluster) const { return (m_bits[cluster / 64] >> (cluster % 64)) & 1; }

    CKFatTable& m_table;
    uint64_t m_dataStart;
    uint32_t m_sectorsPerCluster;
    std::vector<uint64_t> m_bits;
};
