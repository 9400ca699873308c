/*
 * Presents the signature finder's results as directory entries that can be listed, opened and
 * recovered. A folder keeps only result indices that match its type mask; it builds that list on
 * the first request, drops it in ReleaseChildren, and asks the finder for the entry behind an
 * index. An entry copies its result's type, place and size when it is made, and its handle turns
 * byte offsets into sector reads on the device. Both recovery paths first ask IsTargetOnDevice
 * whether the target lies on the scanned device, and stop the job when it does and the volume has
 * no letter.
 */
#include "kernel/scan/signatures/CKEntryFound.h"

#include "kernel/base/AsciiChars.h"
#include "kernel/base/ErrorCodes.h"
#include "kernel/base/Events.h"
#include "kernel/base/EventsSink.h"
#include "kernel/base/FileSignatureTypes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/devices/CKDevice.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/scan/scanner/CKScanner.h"
#include "kernel/scan/signatures/CScanFile.h"
#include "kernel/volumes/CKDrive.h"
#include "kernel/volumes/CKDrives.h"
#include "kernel/volumes/CKFile.h"
#include "kernel/volumes/RecoveryNames.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kFoundFlags = 0x900020;
constexpr uint32_t kFolderFlags = 0x900030;

} // namespace

bool IsTargetOnDevice(const CKDevice* device, const CKString& target)
{
    uint8_t letter = kNoLetter;
    return IsTargetOnDevice(device, target, letter);
}

// Walks the drives whose partition belongs to the device and tries three matches on each: the
// drive letter, the drive FindByPath resolves the path to, and the volume's GUID name. False with
// kNoLetter also covers a null device or a missing drive list, so callers must test the result
// before the letter.
bool IsTargetOnDevice(const CKDevice* device, const CKString& target, uint8_t& letter)
{
    letter = kNoLetter;
    const CKDrives* drives = GetKernelDrives();
    if (!device || !drives)
        return false;
    CKString path(target);
    if (path.StartsWithNoCase(u"\\\\?\\") || path.StartsWithNoCase(u"\\\\.\\"))
        path.Mid(4, 0xFFFF);
    const char16_t first = UpperAscii(path[0]);
    const bool lettered = first >= u'A' && first <= u'Z' && path[1] == u':';
    const CKDrive* named = drives->FindByPath(path);
    for (uint32_t i = 0; i < drives->GetCount(); ++i) {
        const CKDrive* d = drives->GetAt(i);
        const CKPartition* part = d ? d->GetPartition() : nullptr;
        if (!part || part->GetDevice() != device)
            continue;
        // An index of 26 or more is no letter A to Z and is reported as kNoLetter.
        const uint8_t own = d->GetLetterIndex() < 26 ? d->GetLetterIndex() : kNoLetter;
        if (lettered && own == first - u'A') {
            letter = own;
            return true;
        }
        if (d == named) {
            // The letter written in the path wins here, as the drive's own index may be different
            // or absent.
            letter = lettered ? static_cast<uint8_t>(first - u'A') : own;
            return true;
        }
        const CKString volume = d->GetGuidName();
        // The GUID name is compared with the untouched target, since path may have lost its
        // four-character prefix.
        if (!volume.IsEmpty() && target.StartsWithNoCase(volume.c_str())) {
            const char16_t next = target[volume.GetLength()];
            // The name must end at the end of the target or at a backslash, or a longer name that
            // merely begins alike would match.
            if (next == 0 || next == u'\\') {
                letter = own;
                return true;
            }
        }
    }
    return false;
}

// ---- CKHandleFound -----------------------------------------------------------

CKHandleFound::CKHandleFound(CKDevice* device, uint64_t startSector, uint64_t size)
    : CKHandle(nullptr, size), m_device(device), m_start(startSector)
{
}

uint16_t CKHandleFound::Read(uint64_t offset, uint32_t count, void* buffer)
{
    // Subtracting after the first test avoids the overflow that offset + count could have. An
    // offset equal to the length passes with a count of 0.
    if (offset > m_length || count > m_length - offset)
        return kEndOfFile;
    if (count == 0)
        return 0;
    const uint32_t bps = m_device->GetBytesPerSector();
    uint8_t* out = static_cast<uint8_t*>(buffer);
    const int64_t first = static_cast<int64_t>(m_start + offset / bps);
    // Whole sectors go straight into the caller's buffer in one call. The sector count is passed
    // as a uint8_t, hence the limit of 255, which is 130560 bytes with 512-byte sectors.
    if (offset % bps == 0 && count % bps == 0 && count / bps < 256)
        return m_device->ReadSectors(first, static_cast<uint8_t>(count / bps), out);
    std::vector<uint8_t> sector(bps);
    uint16_t last = 0;
    uint32_t within = static_cast<uint32_t>(offset % bps);
    // The rest goes sector by sector through a buffer. With 512-byte sectors, offset 700 and count
    // 1000 start 188 bytes into the second sector and copy 324, 512 and 164 bytes. A failed sector
    // does not end the loop: later ones are still read, and the last error is returned.
    for (int64_t s = first; count > 0; ++s) {
        const uint16_t e = m_device->ReadSectors(s, 1, sector.data());
        if (e != 0)
            last = e;
        const uint32_t n = std::min(count, bps - within);
        std::memcpy(out, sector.data() + within, n);
        out += n;
        count -= n;
        within = 0;
    }
    return last;
}

// ---- CKEntryFound ------------------------------------------------------------

CKEntryFound::CKEntryFound(CScanFile* finder, uint32_t resultIndex)
    : CKEntry(nullptr, nullptr), m_device(finder->GetScanner()->GetDevice()), m_typeBit(0)
{
    // The result is used without a null test, so resultIndex must be valid; GetFoundEntry checks
    // it before making an entry.
    const CScanFile::_result* r = finder->GetResult(resultIndex);
    m_typeBit = r->typeBit;
    size = r->size;
    startLocation = r->startSector;
    // A result carries no dates, so all three get the time at which the entry is made.
    created.SetNow();
    accessed = modified = created;
    flags = kFoundFlags;
    SetOwnIndex(static_cast<int32_t>(resultIndex + 1));
    const CKString number = CScanFile::NumberText(resultIndex);
    CKString ext;
    CKString longName;
    // A full name is kept as it is. A name that begins with a dot is only an extension: ".tif" on
    // result 0 gives "File0000001.tif". Without a name the extension comes from the type bit.
    if (!r->name.empty() && r->name[0] != '.') {
        longName = CKString(r->name.c_str());
        const size_t dot = r->name.rfind('.');
        ext = CKString(dot == std::string::npos ? r->name.c_str() : r->name.c_str() + dot);
    } else if (!r->name.empty()) {
        ext = CKString(r->name.c_str());
        longName = CKString(u"File") + number + ext;
    } else {
        ext = CKString(u".") + GetFileSignatureText(m_typeBit, SignatureText::Name);
        longName = CKString(u"File") + number + ext;
    }
    SetName(longName);
    SetShortName(CKString(u"F") + number + ext);
}

uint64_t CKEntryFound::GetAllocatedSize(int32_t stream) { return GetStreamSize(stream < 0 ? 0 : stream); }

bool CKEntryFound::GetExtents(int32_t stream, tVECTOR<uint64_t>& firstClusters, tVECTOR<uint64_t>& clusterCounts)
{
    firstClusters.SetSize(0);
    clusterCounts.SetSize(0);
    if (stream > 0 || size == 0)
        return false;
    const uint32_t bps = m_device->GetBytesPerSector();
    firstClusters.Add(startLocation);
    // Rounds up to whole sectors: 513 bytes in 512-byte sectors give 2. Size 0 has returned above,
    // where size - 1 would wrap.
    clusterCounts.Add((size - 1) / bps + 1);
    return true;
}

CKHandle* CKEntryFound::OpenHandle(int32_t stream)
{
    if (stream != 0)
        return nullptr;
    return new CKHandleFound(m_device, startLocation, size);
}

bool CKEntryFound::Load(CKFile& file)
{
    uint8_t bytes[8];
    if (!CKEntry::Load(file) || file.Read(bytes, 8) != 0)
        return false;
    // The type bit follows the base entry's data as eight little-endian bytes; Save must keep the
    // same order.
    m_typeBit = le::Load64(bytes);
    return true;
}

bool CKEntryFound::Save(CKFile& file)
{
    uint8_t bytes[8];
    le::Store64(bytes, m_typeBit);
    return CKEntry::Save(file) && file.Write(bytes, 8) == 0;
}

bool CKEntryFound::TargetOnSource(const CKString& target, uint8_t& letter) const
{
    return IsTargetOnDevice(m_device, target, letter);
}

void CKEntryFound::RecoverFile(int32_t stream, bool singleItem, const CKString& target, sRecoveryJob& job)
{
    // Recover lets a lettered volume of the device through; this file may
    // still be reached by its folder's walk with a target of its own.
    uint8_t letter = kNoLetter;
    // A target on the scanned device is refused only when its volume has no letter; other targets
    // go on to the base class.
    if (TargetOnSource(target, letter) && letter == kNoLetter) {
        job.result |= RecoverResult::Stopped;
        return;
    }
    CKEntry::RecoverFile(stream, singleItem, target, job);
}

// ---- CKEntryFolder -----------------------------------------------------------

CKEntryFolder::CKEntryFolder(CScanFile* finder, uint64_t mask, int32_t ownIndex)
    : CKEntry(nullptr, nullptr), m_finder(finder), m_mask(mask)
{
    created.Clear();
    accessed.Clear();
    modified.Clear();
    flags = kFolderFlags;
    SetOwnIndex(ownIndex);
    CKString e;
    for (uint32_t b = 0; b < kFileSignatureTypeCount; ++b)
        if (mask & (uint64_t{1} << b))
            e += CKString(u".") + GetFileSignatureText(uint64_t{1} << b, SignatureText::Name);
    SetName(CKString(u"Found Files") + e);
    CKString four(e);
    // The short name takes the first four characters of the extension list, so ".JPG.TIF" gives
    // "FOUND.JPG".
    if (four.GetLength() > 4)
        four.SetLength(4);
    SetShortName(CKString(u"FOUND") + four);
}

// The finder calls this when it adds a result or resets, because the cached indices no longer
// match its results.
void CKEntryFolder::ReleaseChildren()
{
    m_listed.clear();
    m_listedValid = false;
    ClearChildren();
}

// Builds the list once and then answers from it. Count and size are added to the caller's totals,
// not assigned, so the caller must initialise them. A stop already set returns true with neither
// the list nor the totals touched.
bool CKEntryFolder::ExpandChildren(bool* stop, bool, uint32_t* entryCount, uint64_t* totalSize, uint64_t*,
                                   uint64_t*, bool*, bool* hasDeleted)
{
    if (stop && *stop)
        return true;
    if (!m_listedValid) {
        Events* sink = GetKernelEvents();
        if (sink)
            sink->BeginFolderRead(GetPath());
        m_listed.clear();
        for (uint32_t i = 0; i < m_finder->GetFoundFileCount(); ++i)
            if (m_finder->GetResult(i)->typeBit & m_mask)
                m_listed.push_back(i);
        m_listedValid = true;
        // The first listed entry stands for the run; children are reached
        // through GetChild, never through a drive's table.
        CKEntry* first = m_listed.empty() ? nullptr : m_finder->GetFoundEntry(m_listed[0]);
        SetChildren(first, static_cast<uint32_t>(m_listed.size()), 0);
        if (sink)
            sink->EndFolderRead();
    }
    if (entryCount)
        *entryCount += static_cast<uint32_t>(m_listed.size());
    if (totalSize)
        for (uint32_t i : m_listed)
            *totalSize += m_finder->GetResult(i)->size;
    if (hasDeleted && !m_listed.empty())
        *hasDeleted = true;
    return true;
}

CKEntry* CKEntryFolder::GetChild(bool folder, uint32_t index)
{
    // Called with null outputs just to make sure the list exists, as ReleaseChildren may have
    // emptied it.
    ExpandChildren(nullptr, false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (folder || index >= m_listed.size())
        return nullptr;
    return m_finder->GetFoundEntry(m_listed[index]);
}

CKEntry* CKEntryFolder::FindChild(const CKString& name, bool includeDeleted)
{
    // The index is a position in m_listed, which is what GetChild expects, not a result index.
    const int32_t i = GetChildIndex(name, false, includeDeleted);
    return i < 0 ? nullptr : GetChild(false, static_cast<uint32_t>(i));
}

int32_t CKEntryFolder::GetChildIndex(const CKString& name, bool folder, bool includeDeleted)
{
    ExpandChildren(nullptr, false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // Found files count as deleted.
    if (folder || !includeDeleted)
        return -1;
    for (uint32_t i = 0; i < m_listed.size(); ++i) {
        // GetFoundEntry makes missing entries, so a search creates them up to the match.
        CKEntry* e = m_finder->GetFoundEntry(m_listed[i]);
        if (e && e->GetName().CompareNoCase(name.c_str(), 0xFFFF) == 0)
            return static_cast<int32_t>(i);
    }
    return -1;
}

bool CKEntryFolder::TargetOnSource(const CKString& target, uint8_t& letter) const
{
    return IsTargetOnDevice(m_finder->GetScanner()->GetDevice(), target, letter);
}

void CKEntryFolder::RecoverFolder(int32_t stream, const CKString& target, bool, bool skipDeleted,
                                  sRecoveryJob& job)
{
    if (job.result & RecoverResult::Stopped)
        return;
    uint8_t letter = kNoLetter;
    if (TargetOnSource(target, letter) && letter == kNoLetter) {
        // Stopped ends more than this folder: the loop below and later RecoverFolder calls with
        // the same job test it too.
        job.result |= RecoverResult::Stopped;
        return;
    }
    // Found files count as deleted, so skipping deleted ones leaves nothing to do, and no folder
    // is created.
    if (skipDeleted)
        return;
    if (!FolderExists(target) && CreateFolder(target, 0, created, accessed, modified) != 0) {
        job.result |= RecoverResult::FolderNotCreated;
        return;
    }
    ExpandChildren(nullptr, false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // Works on a copy, because ReleaseChildren clears m_listed and would break a loop running over
    // it.
    const std::vector<uint32_t> listed = m_listed;
    for (uint32_t i : listed) {
        if (job.result & RecoverResult::Stopped)
            break;
        CKEntry* file = m_finder->GetFoundEntry(i);
        if (file)
            file->RecoverOneFile(stream, false, JoinRecoveryPath(target, file->GetName()), job);
    }
}
