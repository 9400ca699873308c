#pragma once
// Sector positions computed from on-disk numbers (cluster numbers, counts,
// hidden sectors) that a damaged or crafted volume may set to anything: each
// step is checked, and a position that would overflow is no position at all.
#include <cstdint>

namespace scanmath {

// a + b, false when the sum leaves the signed 64-bit range or either is negative.
inline bool Add(int64_t a, int64_t b, int64_t& out)
{
    if (a < 0 || b < 0)
        return false;
    return !__builtin_add_overflow(a, b, &out);
}

// a x b, false on overflow or a negative operand.
inline bool Mul(int64_t a, int64_t b, int64_t& out)
{
    if (a < 0 || b < 0)
        return false;
    return !__builtin_mul_overflow(a, b, &out);
}

// base + cluster x sectorsPerCluster.
inline bool ClusterSector(int64_t base, int64_t cluster, int64_t sectorsPerCluster, int64_t& out)
{
    int64_t offset = 0;
    return Mul(cluster, sectorsPerCluster, offset) && Add(base, offset, out);
}

} // namespace scanmath
