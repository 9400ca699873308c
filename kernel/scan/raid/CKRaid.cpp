/*
 * Searches for a lost array's layout by numbering the possible ones and scoring what each shows as
 * a disk. SetParameters must succeed first: it stores the choices and sizes three vectors indexed
 * by candidate number. A candidate is otherwise just that number, which GetCandidate decodes into
 * kind, stripe size and member order; BuildCandidate turns these into an array, and
 * EvaluateCandidate counts its plausible partitions and lets the array go. Analyze walks the
 * numbers in order and keeps its place in m_evaluatedCount. The candidate arrays belong to this
 * class, while the member devices are borrowed and are not deleted here.
 */
#include "kernel/scan/raid/CKRaid.h"

#include "kernel/devices/ArrayFactory.h"
#include "kernel/devices/BootSectorInfo.h"
#include "kernel/devices/CKDevice.h"
#include "kernel/devices/CKDeviceArray.h"
#include "kernel/devices/CKDeviceRaid5.h"
#include "kernel/devices/CKDeviceSpan.h"
#include "kernel/devices/CKDeviceStripe.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/base/CKProgress.h"
#include "kernel/base/Events.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/KernelMessages.h"
#include "kernel/base/TaskReports.h"
#include "kernel/scan/verify/FsVerify.h"
#include "kernel/os/DriveInformation.h"
#include "kernel/base/SectorBuffer.h"

#include <cstring>
#include <new>

namespace {

constexpr uint64_t kMaxCandidates = 0xFFFFFFFFull;
// What one candidate costs in the set-up's vectors, and what they may take
// in all: the shipped program is 32-bit, and a space it cannot hold fails
// the set-up instead of exhausting memory while being filled.
constexpr uint64_t kBytesPerCandidate = sizeof(CKRaid::_result) + sizeof(void*) + 1;
// The budget also bounds the member count: 10! = 3,628,800 orders fit with one kind and one stripe
// size, while 11! = 39,916,800 do not.
constexpr uint64_t kCandidateBudget = 256ull << 20;

// The plausibility checks, run silently over the partition's sectors.
uint64_t PlausibilityCheck(CKPartition& partition, uint8_t fileSystem, bool deep, uint32_t& folders, uint32_t& files,
                           uint64_t& bytes)
{
    CKDevice* device = partition.GetDevice();
    // A mask of 0 reaches none of the levels, so a partition without a device is not counted.
    if (!device)
        return 0;
    if (fileSystem == FsCode::Ntfs)
        return VerifyNtfsVolume(false, *device, partition.GetFirstSector(), partition.GetSize(), deep, folders, files,
                                bytes);
    return VerifyFatVolume(*device, partition.GetFirstSector(), partition.GetSize(), fileSystem, deep, folders, files,
                           bytes);
}

// One check shared by all CKRaid objects; SetRaidVolumeCheck never leaves it null.
RaidVolumeCheck g_check = PlausibilityCheck;

const char16_t* KindText(uint8_t kind)
{
    switch (kind) {
    case ArrayKind::Span:
        return u"Span ";
    case ArrayKind::Stripe:
        return u"Stripe ";
    case 5:
        return u"Raid5 (LS)";
    case 6:
        return u"Raid5 (LA)";
    case 7:
        return u"Raid5 (RS)";
    default:
        return u"Raid5 (RA)";
    }
}

bool IsRaid5(uint8_t kind) { return kind >= ArrayKind::Raid5First && kind <= ArrayKind::Raid5Last; }

// The check masks a partition must hold all bits of, strong to weak.
struct sLevels {
    // Each weaker mask is a subset of the stronger one for the same file system. Keep it so when
    // changing bits, because EvaluateCandidate tests from strong to weak and stops at the first
    // match.
    uint64_t strong, medium, weak;
};

// On false the levels are left unset, so the caller must skip the partition.
bool LevelsFor(uint8_t fileSystem, sLevels& levels)
{
    switch (fileSystem) {
    case FsCode::Fat12:
    case FsCode::Fat16:
        levels = {0xF1C07FFDull, 0x11803FFDull, 0x118002FCull};
        return true;
    case FsCode::Fat32:
        levels = {0xFFC3FFFDull, 0x1180BFFDull, 0x118082FCull};
        return true;
    case FsCode::Ntfs:
        levels = {0x00001FFF0FBC1FFFull, 0x0000060301BC1FFFull, 0x0000060301BC02FEull};
        return true;
    default:
        return false;
    }
}

CKString Decimal(uint32_t value)
{
    CKString text(u"%d");
    text.FormatDec(value);
    return text;
}

} // namespace

void SetRaidVolumeCheck(RaidVolumeCheck check) { g_check = check ? check : PlausibilityCheck; }

CKRaid::CKRaid() { Clear(); }

CKRaid::~CKRaid() { Clear(); }

void CKRaid::Clear()
{
    // Only the candidates' arrays are deleted; m_members holds the caller's devices. Pointers that
    // GetDevice handed out end here too.
    for (uint32_t k = 0; k < m_devices.GetCount(); ++k)
        delete *m_devices.GetAt(k);
    m_devices.RemoveAll();
    m_results.RemoveAll();
    m_asked.RemoveAll();
    m_kinds.RemoveAll();
    m_stripeSizes.RemoveAll();
    m_members.RemoveAll();
    m_offsets.RemoveAll();
    m_sizes.RemoveAll();
    m_deep = 0;
    m_candidateCount = 0;
    m_evaluatedCount = 0;
}

uint32_t CKRaid::SetParameters(uint8_t kindRequest, const tVECTOR<uint32_t>& stripeSizes,
                               const tVECTOR<CKDevice*>& members, const tVECTOR<int64_t>& offsets,
                               const tVECTOR<int64_t>& sizes, uint32_t deep)
{
    // The old space goes before the request is checked, so a refused request also discards earlier
    // scores and arrays.
    Clear();
    const uint32_t n = members.GetCount();
    const bool raid5 = IsRaid5(kindRequest) || kindRequest == kAllRaid5;
    if (kindRequest == ArrayKind::Span || kindRequest == ArrayKind::Stripe) {
        if (n < 2)
            return 0;
        m_kinds.Add(kindRequest);
    } else if (raid5) {
        if (n < 3)
            return 0;
        for (uint8_t k = ArrayKind::Raid5First; k <= ArrayKind::Raid5Last; ++k)
            if (kindRequest == kAllRaid5 || kindRequest == k)
                m_kinds.Add(k);
    } else {
        return 0;
    }
    m_deep = deep;

    // A size of 0 would divide by zero; a RAID 5 unit that is not a power of
    // two would read wrong sectors.
    if (kindRequest == ArrayKind::Span) {
        // A span has no stripes and ignores the sizes passed in. The single entry keeps the
        // candidate count from becoming 0 and gives GetCandidate something to divide by.
        m_stripeSizes.Add(1);
    } else if (stripeSizes.GetCount() == 0) {
        for (uint32_t size = 1; size <= 128; size *= 2)
            m_stripeSizes.Add(size);
    } else {
        for (uint32_t i = 0; i < stripeSizes.GetCount(); ++i) {
            const uint32_t size = *stripeSizes.GetAt(i);
            // A power of two shares no bit with the number below it: 64 & 63 is 0, while 48 & 47
            // is 32 and is refused for RAID 5.
            if (size == 0 || (raid5 && (size & (size - 1)) != 0)) {
                Clear();
                return 0;
            }
            m_stripeSizes.Add(size);
        }
    }

    uint32_t missing = 0;
    for (uint32_t i = 0; i < n; ++i) {
        CKDevice* device = *members.GetAt(i);
        const int64_t offset = i < offsets.GetCount() ? *offsets.GetAt(i) : 0;
        const int64_t given = i < sizes.GetCount() ? *sizes.GetAt(i) : 0;
        // The count of missing members goes up only for a null device in a RAID 5 request, so the
        // first one passes and the second refuses the request.
        if (offset < 0 || given < 0 || (!device && (!raid5 || ++missing > 1))) {
            Clear();
            return 0;
        }
        m_members.Add(device);
        m_offsets.Add(offset);
        // A member's own size counts from its offset: the data ends with it.
        int64_t own = device ? device->GetTotalSectors() - offset : 0;
        // A given size wins over the computed one. An offset at or past the device's end yields 0,
        // not a negative size, and BuildCandidate then makes no stripe or RAID 5 array with that
        // member.
        m_sizes.Add(given != 0 ? given : own > 0 ? own : 0);
    }

    // kinds x stripe sizes x n!, stopped before it passes 32 bits.
    uint64_t count = static_cast<uint64_t>(m_kinds.GetCount()) * m_stripeSizes.GetCount();
    // The product is at most 32 bits wide before each step, so multiplying by i cannot overflow 64
    // bits. GetCandidate computes n! again in 32 bits without a check and relies on this limit.
    for (uint32_t i = 2; i <= n && count <= kMaxCandidates; ++i)
        count *= i;
    if (count == 0 || count > kMaxCandidates || count * kBytesPerCandidate > kCandidateBudget ||
        m_members.GetCount() != n) {
        Clear();
        return 0;
    }
    m_candidateCount = static_cast<uint32_t>(count);
    // BuildCandidate takes a non-null slot as already built and DropDevice takes a non-zero
    // m_asked as a reason to keep it, so new entries have to start as null and 0.
    m_devices.SetFill(nullptr);
    _result zero;
    std::memset(&zero, 0, sizeof(zero));
    m_results.SetFill(zero);
    m_asked.SetFill(0);
    if (!m_devices.SetSize(m_candidateCount) || !m_results.SetSize(m_candidateCount) ||
        !m_asked.SetSize(m_candidateCount)) {
        Clear();
        return 0;
    }
    return 1;
}

const CKRaid::_result* CKRaid::GetResult(uint32_t k) const
{
    return k < m_candidateCount ? m_results.GetAt(k) : nullptr;
}

uint8_t CKRaid::GetCandidate(uint32_t k, uint32_t& stripeSize, tVECTOR<CKDevice*>& members,
                             tVECTOR<int64_t>& offsets, tVECTOR<int64_t>& sizes) const
{
    members.RemoveAll();
    offsets.RemoveAll();
    sizes.RemoveAll();
    stripeSize = 0;
    if (k >= m_candidateCount)
        return 0;
    const uint32_t n = m_members.GetCount();
    uint32_t orders = 1;
    for (uint32_t i = 2; i <= n; ++i)
        orders *= i;
    // The member order changes fastest, then the stripe size, then the kind. With 3 members, all
    // four RAID 5 kinds and the 8 default sizes there are 192 candidates; k = 100 gives order 4
    // and rest 16, hence size index 0 (1 sector) and kind index 2 (kind 7).
    uint32_t order = k % orders;
    const uint32_t rest = k / orders;
    stripeSize = *m_stripeSizes.GetAt(rest % m_stripeSizes.GetCount());
    const uint8_t kind = *m_kinds.GetAt(rest / m_stripeSizes.GetCount());
    // The order index is a Lehmer code: (n-1)! orders start with each of the
    // remaining members, taken out as they are used.
    uint32_t left[32];
    uint32_t remaining = n < 32 ? n : 32;
    for (uint32_t i = 0; i < remaining; ++i)
        left[i] = i;
    for (uint32_t place = n; place > 0 && remaining > 0; --place) {
        // orders becomes the number of arrangements of the places still to fill. For 3 members and
        // order 4: 6 / 3 = 2 picks entry 2 and leaves order 0, then entry 0 is picked twice,
        // giving members 2, 0, 1.
        orders /= place;
        const uint32_t pick = order / orders;
        order %= orders;
        const uint32_t member = left[pick];
        for (uint32_t j = pick; j + 1 < remaining; ++j)
            left[j] = left[j + 1];
        --remaining;
        members.Add(*m_members.GetAt(member));
        offsets.Add(*m_offsets.GetAt(member));
        sizes.Add(*m_sizes.GetAt(member));
    }
    return kind;
}

void CKRaid::BuildCandidate(uint32_t k)
{
    // A candidate that could not be built keeps a null slot, so a later call tries it again.
    if (k >= m_candidateCount || *m_devices.GetAt(k))
        return;
    uint32_t stripe = 0;
    tVECTOR<CKDevice*> members;
    tVECTOR<int64_t> offsets;
    tVECTOR<int64_t> sizes;
    const uint8_t kind = GetCandidate(k, stripe, members, offsets, sizes);
    const uint32_t n = members.GetCount();

    CKString text;
    const CKDevice* first = nullptr;
    uint32_t missing = 0;
    int64_t smallest = -1;
    int64_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const CKDevice* member = *members.GetAt(i);
        const int64_t size = *sizes.GetAt(i);
        text += u"+[";
        text += member ? member->GetSystemName() : CKString(u"BAD");
        text += u"]";
        // A missing member appears in the text as BAD but has no part in the sizes; its null stays
        // in members, so the RAID 5 array still gets its position.
        if (!member) {
            ++missing;
            continue;
        }
        if (!first)
            first = member;
        if (smallest < 0 || size < smallest)
            smallest = size;
        sum = size > INT64_MAX - sum ? INT64_MAX : sum + size;
    }
    // Cuts off the plus sign that the loop put before the first member.
    text.Mid(1, 0xFFFF);
    if (!first || first->GetBytesPerSector() != 512 || !IsArrayShapeSound(kind, stripe, n, missing))
        return;

    int64_t total = 0;
    if (kind == ArrayKind::Span) {
        total = sum;
    } else {
        const int64_t dataMembers = IsRaid5(kind) ? n - 1 : n;
        // Only whole stripes count, limited by the smallest member. Three RAID 5 members of 1000
        // sectors with a stripe of 64 have 15 rows, and 15 * 64 * 2 = 1920 data sectors, one
        // member's share of each row being parity.
        const int64_t rows = smallest / stripe;
        // Dividing the limit tests the product below without computing it, so the test itself
        // cannot overflow.
        if (rows > INT64_MAX / stripe / dataMembers)
            return;
        total = rows * stripe * dataMembers;
    }
    if (total <= 0)
        return;

    sDeviceInformation info;
    info.deviceId = kNoDevice;
    info.kind = kKindHardwareRaid;
    info.lbaMode = 1;
    info.heads = first->GetHeads();
    info.sectorsPerTrack = first->GetSectorsPerTrack();
    info.bytesPerSector = 512;
    info.totalSectors = total;
    info.system_name = CKString(u"Physical ") + KindText(kind) + Decimal(k);
    info.bios_version = text;
    info.bios_serial = Decimal(k);

    CKDeviceArray* array = nullptr;
    if (kind == ArrayKind::Span)
        array = new (std::nothrow) CKDeviceSpan(info, members, offsets, sizes, false);
    else if (kind == ArrayKind::Stripe)
        array = new (std::nothrow) CKDeviceStripe(info, stripe, members, offsets, false);
    else
        array = new (std::nothrow) CKDeviceRaid5(kind, info, stripe, members, offsets, false);
    // A failed allocation stores null, which callers treat like a candidate that cannot be built.
    m_devices.SetAt(k, array);
}

void CKRaid::DropDevice(uint32_t k)
{
    if (k >= m_candidateCount || *m_asked.GetAt(k))
        return;
    delete *m_devices.GetAt(k);
    m_devices.SetAt(k, nullptr);
}

void CKRaid::EvaluateCandidate(uint32_t k)
{
    if (k >= m_candidateCount || m_results.GetAt(k)->evaluated)
        return;
    BuildCandidate(k);
    CKDeviceArray* array = *m_devices.GetAt(k);
    // The record keeps evaluated at 0 and all counts at 0, which tells an array that could not be
    // built from one scored without a match.
    if (!array)
        return;
    _result r = *m_results.GetAt(k);
    SectorBuffer sector(array->GetBytesPerSector());
    for (uint32_t i = 0;; ++i) {
        CKPartition* partition = array->GetPartition(i, PartFilter::All);
        if (!partition)
            break;
        if (partition->GetFileSystem() == FsCode::Unallocated || partition->ReadSectors(0, 1, sector) != 0)
            continue;
        // The levels and the check follow the code found in the sector itself, not the one the
        // partition reports.
        const uint8_t code = MatchFileSystem(sector, sector.Bytes(), 0x1E);
        sLevels levels;
        if (!LevelsFor(code, levels) || !g_check)
            continue;
        uint32_t folders = 0;
        uint32_t files = 0;
        uint64_t bytes = 0;
        const uint64_t mask = g_check(*partition, code, m_deep != 0, folders, files, bytes);
        // A partition counts once, at its strongest level: a FAT16 mask of 0x11803FFD lacks 0x4000
        // for strong and counts as medium. One below weak adds nothing to the folders, files and
        // bytes either.
        if ((mask & levels.strong) == levels.strong)
            ++r.strong;
        else if ((mask & levels.medium) == levels.medium)
            ++r.medium;
        else if ((mask & levels.weak) == levels.weak)
            ++r.weak;
        else
            continue;
        r.folders += folders;
        r.files += files;
        r.bytes += bytes;
    }
    r.evaluated = 1;
    m_results.SetAt(k, r);
    // Hundreds of candidates with their volumes would strain the 32-bit
    // program: the array goes once scored unless it was asked for.
    DropDevice(k);
}

uint32_t CKRaid::Analyze()
{
    if (m_candidateCount == 0)
        return 1;
    CKProgress& progress = GetKernelProgress();
    progress.Begin(TaskKind::RaidAnalysis, CKString(GetKernelMessage(KernelMsg::RaidStarted)), CKString());
    uint32_t stopped = 0;
    while (m_evaluatedCount < m_candidateCount) {
        EvaluateCandidate(m_evaluatedCount);
        // Counted before the progress call, so a stop after 10 candidates resumes at index 10.
        // Candidates that could not be built count as well.
        ++m_evaluatedCount;
        CKString text(GetKernelMessage(KernelMsg::RaidProgress));
        text.FormatDec(m_evaluatedCount);
        text.FormatDec(m_candidateCount);
        // A stop that arrives with the last candidate is ignored, since nothing is left to resume
        // and the run is complete.
        if (progress.Update(m_candidateCount, m_evaluatedCount, m_candidateCount, m_evaluatedCount, text) &&
            m_evaluatedCount < m_candidateCount) {
            stopped = 1;
            break;
        }
    }
    progress.End(GetTaskResultText(KernelMsg::RaidDone, stopped != 0));
    return stopped;
}

CKDevice* CKRaid::GetDevice(uint32_t k, bool commit)
{
    if (k >= m_candidateCount)
        return nullptr;
    // Scoring usually released the array, so it is built again here from the same number.
    BuildCandidate(k);
    CKDeviceArray* array = *m_devices.GetAt(k);
    if (!array)
        return nullptr;
    // From here on DropDevice leaves the array alone, so the pointer returned stays valid until
    // Clear, a new SetParameters or destruction.
    m_asked.SetAt(k, 1);
    _result r = *m_results.GetAt(k);
    // chosen can stand for the array's state because an array asked for is not dropped and rebuilt
    // while its record lives.
    if (commit && !r.chosen) {
        array->ReadLayoutWithFileSystems();
        r.chosen = 1;
        m_results.SetAt(k, r);
    }
    return array;
}
