#pragma once
// Sizing a cluster chain for the write interface: grow it by free clusters
// or cut it (freeing what follows), never walking past a link that is not
// really there.
#include <cstdint>
#include <vector>

class CKFatTable;

// Makes the chain starting at first exactly ceil(bytes / clusterBytes)
// clusters long. first 0 starts a new chain (at the first free cluster after
// the table's hint); bytes 0 frees the whole chain and sets first to 0.
// Clusters linked anew are appended to added when given. Results: 0; 112
// when no free cluster is left (what was linked so far stays linked); 23
// when the chain breaks (an entry that is free, bad, reserved or out of
// range before its end) or an entry cannot be changed. The FAT is flushed
// at the end; a flush error is the result when nothing failed before.
uint16_t ResizeClusterChain(CKFatTable& table, uint32_t& first, uint64_t bytes, uint32_t clusterBytes,
                            std::vector<uint32_t>* added);

// Frees the chain from first on until an entry that is no cluster of the
// volume; at most as many entries as the volume has clusters. 23 when an
// entry cannot be changed.
uint16_t FreeClusterChain(CKFatTable& table, uint32_t first);
