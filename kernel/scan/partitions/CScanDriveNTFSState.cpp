// The rebuilt volume's session state: tag, where the volume and its $MFT
// and mirror lie, then the NTFS volume's state with every entry (their
// links checked as a sound tree before any is followed).
#include "kernel/scan/partitions/CScanDriveNTFS.h"

#include "kernel/base/LittleEndian.h"
#include "kernel/volumes/CKFile.h"

namespace {

constexpr uint32_t kFieldBytes = 8 + 8 + 8 + 8 + 8 + 1 + 2 + 2;

} // namespace

bool CScanDriveNTFS::SaveState(CKFile& file)
{
    uint8_t f[2 + kFieldBytes] = {};
    uint8_t* p = f;
    le::Store16(p, kStateTag), p += 2;
    le::Store64(p, static_cast<uint64_t>(m_volumeStart)), p += 8;
    le::Store64(p, 0), p += 8;
    le::Store64(p, GetTotalSectors()), p += 8;
    le::Store64(p, static_cast<uint64_t>(m_mftPosition)), p += 8;
    le::Store64(p, static_cast<uint64_t>(m_mirrorPosition)), p += 8;
    *p++ = GetClusterShift();
    le::Store16(p, m_driveFlags), p += 2;
    le::Store16(p, 0);
    return file.Write(f, sizeof(f)) == 0 && CKDriveNTFS::SaveState(file);
}

bool CScanDriveNTFS::LoadState(CKFile& file)
{
    uint8_t f[2 + kFieldBytes];
    if (file.Read(f, sizeof(f)) != 0 || le::Load16(f) != kStateTag)
        return false;
    const uint8_t* p = f + 2;
    const int64_t start = static_cast<int64_t>(le::Load64(p));
    const uint64_t offset = le::Load64(p + 8);
    const uint64_t total = le::Load64(p + 16);
    const int64_t mft = static_cast<int64_t>(le::Load64(p + 24));
    const int64_t mirror = static_cast<int64_t>(le::Load64(p + 32));
    const int64_t sectors = static_cast<int64_t>(GetTotalSectors());
    // Another candidate's state, or places outside the volume, are refused.
    if (start != m_volumeStart || offset != 0 || total != GetTotalSectors() || p[40] != GetClusterShift() ||
        mft < -1 || mft >= sectors || mirror < -1 || mirror >= sectors)
        return false;
    const bool loaded = CKDriveNTFS::LoadState(file);
    if (GetEntryCount() == 0)
        CreateRootEntry();
    if (!loaded)
        return false;
    m_mftPosition = mft;
    m_mirrorPosition = mirror;
    m_driveFlags = le::Load16(p + 41);
    return true;
}
