// Saved scans: the parameters, the found list and every finder's state in
// one file, loaded again by a scanner over the same device.
#include "kernel/scan/scanner/CKScanner.h"

#include "kernel/base/FileSignatureTypes.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/devices/CKDevice.h"
#include "kernel/scan/partitions/CScanFAT.h"
#include "kernel/scan/partitions/CScanFast.h"
#include "kernel/scan/partitions/CScanMFT.h"
#include "kernel/scan/signatures/CScanFile.h"
#include "kernel/scan/sessions/ScanSessionFinders.h"
#include "kernel/scan/sessions/ScanSessionHeader.h"
#include "kernel/scan/sessions/ScanSessionReader.h"
#include "kernel/volumes/CKFile.h"
#include "kernel/volumes/DeviceFileIo.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The top bit of a found-list reference sets NTFS entries apart; the low 28 bits are the index, so
// 0x80000002 is NTFS entry 2. Bits 28 to 30 have no meaning here, and ReadSession rejects
// references to those entries that set them.
constexpr uint32_t kNtfsReference = 0x80000000u;
constexpr uint32_t kReferenceIndex = 0x0FFFFFFFu;
constexpr uint8_t kFileSystemBits = 0x1E;
constexpr uint8_t kResultBits = ScanResult::Stop | ScanResult::ReadError;
constexpr uint8_t kLastStage = 3;
constexpr uint8_t kFatCodes = FsCode::Fat12 | FsCode::Fat16 | FsCode::Fat32;

// The size test comes before the read, so a file shorter than the header fails without being read.
// On success the file stays open just past the header; closing it is the caller's task on either
// outcome.
bool ReadHeader(CKFile& file, const CKString& path, sScanSessionHeader& header, uint64_t& size)
{
    return file.Open(path, true) == 0 && file.GetSize(size) == 0 && size >= sizeof(header) &&
           file.Read(&header, sizeof(header)) == 0;
}

} // namespace

// WriteFileReplacing takes a plain function with a context pointer. SaveSession passes this as the
// context, so the cast here must name the same class.
bool CKScanner::WriteSessionJob(CKFile& file, void* scanner)
{
    return static_cast<CKScanner*>(scanner)->WriteSession(file);
}

// Writes the header, one track of bytes, the found list, then the finders' states. ReadSession
// reads by position in this same order, so a change to one needs the same change in the other.
// Returns false at the first failed write.
bool CKScanner::WriteSession(CKFile& file)
{
    const sScanParameters& p = m_params;
    sScanSessionHeader h{};
    BuildDeviceFileHeader(*m_device, scansession::MakeMagic(p.mode, p.unallocatedOnly != 0), h.device);
    // A zero year means that no run dates are set; the header's date fields are then left alone.
    if (p.runStart.year != 0) {
        StoreDeviceFileDate(h.device.firstDate, p.runStart);
        StoreDeviceFileDate(h.device.secondDate, p.runEnd);
    }
    le::Store64(h.firstSector, static_cast<uint64_t>(p.firstSector));
    le::Store64(h.sectorCount, static_cast<uint64_t>(p.sectorCount));
    le::Store64(h.currentSector, static_cast<uint64_t>(p.currentSector));
    h.resumeStage = p.resumeStage;
    h.resultFlags = p.resultFlags;
    le::Store32(h.elapsedSeconds, p.elapsedSeconds);
    le::Store64(h.signatureMask, p.signatureMask);
    h.fileSystemMask = p.fileSystemMask;
    h.ignoreReadErrors = p.ignoreReadErrors;
    if (file.Write(&h, sizeof(h)) != 0)
        return false;

    // The current track as buffered; a resumed run reads it again.
    std::vector<uint8_t> track(static_cast<size_t>(le::Load32(h.device.sectorsPerTrack)) * p.bytesPerSector, 0);
    // The smaller of the two sizes is copied: a buffer shorter than a track leaves zeros behind
    // its bytes, and a longer one is cut. The file thus holds exactly one track, say 63 * 512 =
    // 32256 bytes, which is the length ReadSession skips.
    std::memcpy(track.data(), m_trackA.data, std::min(track.size(), m_trackA.own.size()));
    if (!track.empty() && file.Write(track.data(), static_cast<uint32_t>(track.size())) != 0)
        return false;

    // The count and the references go out as one block: three references make 4 + 4 * 3 = 16
    // bytes.
    std::vector<uint8_t> list(4 + 4 * m_found.size());
    le::Store32(list.data(), static_cast<uint32_t>(m_found.size()));
    for (size_t i = 0; i < m_found.size(); ++i)
        le::Store32(list.data() + 4 + 4 * i, m_found[i]);
    if (file.Write(list.data(), static_cast<uint32_t>(list.size())) != 0)
        return false;

    // A nonzero mode has a single finder to save. Mode 0 has three, written one after another with
    // no lengths stored here between them, so ReadSession must load them in this order and with
    // the same flags.
    if (p.mode != 0)
        return m_fast->SaveState(file, false);
    return m_file->SaveState(file) && m_fat->SaveState(file, true) && m_mft->SaveState(file);
}

uint32_t CKScanner::SaveSession(const CKString& path)
{
    // The old file stays until the new one is complete.
    return WriteFileReplacing(path, &CKScanner::WriteSessionJob, this) ? 1 : 0;
}

// Reads the header alone and changes none of the scanner's parameters. info is reset first, so a
// file that cannot be read or has an unknown magic returns 0 with the default values.
uint32_t CKScanner::ReadSessionInfo(const CKString& path, sScanSessionInfo& info)
{
    info = sScanSessionInfo();
    CKFile file;
    sScanSessionHeader h;
    uint64_t size = 0;
    const bool read = ReadHeader(file, path, h, size);
    file.Close();
    uint8_t mode = 0;
    bool unallocated = false;
    if (!read || !scansession::DecodeMagic(DeviceFileMagic(h.device), mode, unallocated))
        return 0;
    info.deviceText = DeviceFileText(h.device);
    info.mode = mode;
    info.unallocatedOnly = unallocated ? 1 : 0;
    info.start = DeviceFileDate(h.device.firstDate);
    info.end = DeviceFileDate(h.device.secondDate);
    info.fileSystemMask = h.fileSystemMask;
    info.signatureMask = le::Load64(h.signatureMask);
    info.firstSector = le::Load64(h.firstSector);
    info.sectorCount = le::Load64(h.sectorCount);
    const uint64_t current = le::Load64(h.currentSector);
    // With a first sector of 1000 and a current one of 5000 this gives 4000. A current sector
    // below the first gives 0, where the unsigned subtraction would wrap to a huge number.
    info.processed = current >= info.firstSector ? current - info.firstSector : 0;
    return 1;
}

// Expects the file at its start. The parameters and the found list are replaced only after every
// check has passed, but the finders load earlier, so a false return can leave some of them filled;
// LoadSession then resets the scanner.
bool CKScanner::ReadSession(CKFile& file, uint64_t size)
{
    sScanSessionHeader h;
    if (file.Read(&h, sizeof(h)) != 0)
        return false;
    uint8_t mode = 0;
    bool unallocated = false;
    if (!scansession::DecodeMagic(DeviceFileMagic(h.device), mode, unallocated) ||
        !DeviceFileGeometryMatches(*m_device, h.device))
        return false;
    // The range on the device and the current sector inside it (a finished
    // scan stands at its end); stage and masks within their bits.
    const uint64_t total = static_cast<uint64_t>(m_device->GetTotalSectors());
    const uint64_t first = le::Load64(h.firstSector), count = le::Load64(h.sectorCount),
                   current = le::Load64(h.currentSector);
    // The order of the tests keeps the sums from wrapping: first <= total makes total - first
    // valid, and count within that makes first + count at most total. With total 1000 and first
    // 200, a count of 800 passes and 801 fails; current may then be 200 to 1000.
    if (first > total || count > total - first || current < first || current > first + count ||
        h.resumeStage > kLastStage || (h.fileSystemMask & ~kFileSystemBits) != 0 ||
        (h.resultFlags & ~kResultBits) != 0 || (le::Load64(h.signatureMask) & ~kAllFileSignatureBits) != 0)
        return false;

    // The reader and the LoadState calls that take the file itself work on the same open file in
    // turn, so each part must be used up completely before the next begins.
    ScanSessionReader in(file, size);
    if (!in.Skip(static_cast<uint64_t>(le::Load32(h.device.sectorsPerTrack)) * m_params.bytesPerSector))
        return false;
    uint32_t listCount = 0;
    // The list is sized only after Count has accepted the stored number, with 4 bytes given as the
    // size of an entry.
    if (!in.Count(listCount, 4))
        return false;
    std::vector<uint32_t> list(listCount);
    for (uint32_t& reference : list)
        if (!in.U32(reference))
            return false;

    // The finders load before the references are checked, because that check looks up the loaded
    // results.
    if (mode != 0) {
        if (!m_fast->LoadState(file, false, size, kFatCodes | FsCode::Ntfs))
            return false;
    } else {
        if (!m_file->LoadState(in, static_cast<int64_t>(current)) || !m_fat->LoadState(file, true, size, kFatCodes) ||
            !m_mft->LoadState(in))
            return false;
    }
    // Bytes left over mean that the parts did not have the lengths the file claims, so the whole
    // load fails.
    if (!in.AtEnd())
        return false;

    // Every reference names a result of the mode's finder.
    for (uint32_t reference : list) {
        // The NTFS bit must agree with the volume found: 0x80000003 needs result 3 to exist and to
        // be NTFS, while plain 3 needs it to be another file system.
        if (mode != 0) {
            const sFoundVolume* v = m_fast->GetResult(reference & kReferenceIndex);
            const bool ntfs = (reference & kNtfsReference) != 0;
            if ((reference & ~(kReferenceIndex | kNtfsReference)) != 0 || !v ||
                ntfs != (v->fileSystem == FsCode::Ntfs))
                return false;
        } else if (reference >= kNtfsReference) {
            // In mode 0 the top bit sends the reference to the MFT finder, where the index has to
            // lie below its candidate count. References without the bit go whole to the FAT
            // finder.
            if ((reference & ~(kReferenceIndex | kNtfsReference)) != 0 ||
                (reference & kReferenceIndex) >= m_mft->GetCandidateCount())
                return false;
        } else if (!m_fat->GetResult(reference)) {
            return false;
        }
    }

    // Nothing from here on returns false, so the parameters and the found list change together.
    sScanParameters& p = m_params;
    p.mode = mode;
    p.unallocatedOnly = unallocated ? 1 : 0;
    p.deviceText = DeviceFileText(h.device);
    p.firstSector = static_cast<int64_t>(first);
    p.sectorCount = static_cast<int64_t>(count);
    p.currentSector = static_cast<int64_t>(current);
    p.resumeStage = h.resumeStage;
    p.resultFlags = h.resultFlags;
    p.elapsedSeconds = le::Load32(h.elapsedSeconds);
    p.signatureMask = le::Load64(h.signatureMask);
    p.fileSystemMask = h.fileSystemMask;
    p.ignoreReadErrors = h.ignoreReadErrors;
    p.runStart = DeviceFileDate(h.device.firstDate);
    p.runEnd = DeviceFileDate(h.device.secondDate);
    m_found = list;
    m_placed.clear();
    return true;
}

// Returns 1 for a loaded session and 0 otherwise. Either way the file is closed and both track
// buffers are marked as holding no track, since -1 is no sector number.
uint32_t CKScanner::LoadSession(const CKString& path)
{
    // Starts from a cleared scanner and ends as one unless the whole file
    // checked out.
    const int64_t total = m_device->GetTotalSectors();
    SetParameters(0, 0, 0, total, 0xFF, kAllFileSignatureBits, 0);
    CKFile file;
    uint64_t size = 0;
    bool ok = file.Open(path, true) == 0 && file.GetSize(size) == 0 && ReadSession(file, size);
    file.Close();
    if (!ok)
        SetParameters(0, 0, 0, total, 0xFF, kAllFileSignatureBits, 0);
    // The tracks are read again: the buffers may hold other sectors.
    m_trackA.start = m_trackB.start = -1;
    return ok ? 1 : 0;
}
