/*
 * Assembles a virtual disk array from disks and partitions the user has picked. CollectVolumes
 * builds the list of candidates, which the options object owns; the members are plain pointers
 * into that list, in array order. Start runs the job on a worker thread, where the settings and
 * members are logged, AssembleArray turns the members into the lists a kernel create call takes,
 * and the new device goes to the registered receiver. The members and settings are read there
 * without a lock, so they must stay unchanged while the job runs.
 */
#include "ui/commands/RaidCommand.h"

#include "app/AppModules.h"
#include "app/ApplicationLog.h"
#include "app/ExternalLib.h"
#include "app/GenericException.h"
#include "app/KernelHold.h"
#include "kernel/api/Device.h"
#include "kernel/api/Devices.h"
#include "kernel/api/Part.h"
#include "kernel/api/Root.h"
#include "ui/commands/CommandRun.h"
#include "ui/commands/CommandText.h"

#include <atomic>
#include <mutex>

using commandtext::Decimal;
using commandtext::Padded;

namespace {

// Gives each volume made from a disk or a partition its own number. It is not reset here, so
// collecting again gives the same disk a higher number.
std::atomic<int32_t> g_volumeCounter{1};
// Atomic because it is set through SetDeviceReceiver but read on the job's worker thread.
std::atomic<CRAIDOptions::DeviceReceiver> g_receiver{nullptr};

constexpr uint8_t kDynamicPartitions = 32;

std::u16string SizeText(int64_t bytes)
{
    std::u16string text;
    GetExternalLib().FormatByteSize(bytes, text, true);
    return text;
}

std::u16string ArrayTypeName(int32_t type)
{
    switch (type) {
    case 0:
        return u"Spanned Virtual Volume";
    case 1:
        return u"Striped (RAID - 0) Virtual Volume";
    case 2:
        return u"Mirrored (RAID - 1) Virtual Volume";
    case 3:
        return u"RAID5 Virtual Volume";
    default:
        return u"Unknown Virtual Volume";
    }
}

} // namespace

CVolume::CVolume() = default;

CVolume::CVolume(std::unique_ptr<Part> partition)
    : m_index(g_volumeCounter.fetch_add(1)), m_partition(std::move(partition))
{
    // Runs in the body because it reads the size through the partition that the initialiser list
    // has just taken over.
    ResetRange();
}

CVolume::CVolume(std::unique_ptr<Device> device) : m_index(g_volumeCounter.fetch_add(1)), m_device(std::move(device))
{
    ResetRange();
}

CVolume::~CVolume() = default;

// Makes the range cover the whole volume again: offset 0 and the full size of the disk or
// partition. A volume with neither gets size 0.
void CVolume::ResetRange()
{
    m_offset = 0;
    if (m_device)
        m_size = m_device->GetTotalSize();
    else if (m_partition)
        m_size = static_cast<int64_t>(m_partition->GetTotalSize());
    else
        m_size = 0;
}

std::u16string CVolume::GetDisplayName()
{
    // The name is built on the first call and kept, and an empty m_name means not built yet. The
    // size in it is therefore the one m_size had at that first call.
    if (!m_name.empty())
        return m_name;
    if (m_device) {
        std::u16string name;
        const std::u16string system = m_device->GetSystemName().c_str();
        const std::u16string bios = m_device->GetBiosName().c_str();
        // Media type 8 shows the system name alone. Other disks need both names: BIOS name "A" and
        // system name "B" give "A (B)", and if either is empty the kernel's display name is used.
        if (m_device->GetMediaType() == 8)
            name = system;
        else if (!bios.empty() && !system.empty())
            name = bios + u" (" + system + u")";
        else
            name = m_device->GetDisplayName().c_str();
        m_name = name + u"   [" + SizeText(m_size) + u"]";
    } else if (m_partition) {
        m_name = std::u16string(m_partition->GetDisplayName().c_str()) + u" Partition [" + SizeText(m_size) + u"]";
    } else {
        m_name = u"(Damaged Disk)";
    }
    return m_name;
}

// Writes only the fields known for its kind: a partition leaves the cylinder and track fields
// alone, and a volume with neither disk nor partition writes nothing. The caller should pass a
// fresh structure, as UpdateGeometry does.
void CVolume::GetGeometry(sNodeGeometry& g)
{
    if (m_device) {
        g.hasPartitionTable = m_device->HasMbr() ? 1 : 0;
        g.lbaMode = m_device->IsLbaMode() ? 1 : 0;
        g.firstSector = 0;
        g.totalSectors = m_device->GetTotalSectors();
        g.bytesPerSector = m_device->GetBytesPerSector();
        g.cylinders = static_cast<uint32_t>(m_device->GetCylinders());
        g.sectorsPerTrack = m_device->GetSectorsPerTrack();
        g.tracksPerCylinder = m_device->GetTracksPerCylinder();
    } else if (m_partition) {
        g.fileSystem = m_partition->GetFileSystem();
        g.firstSector = m_partition->GetFirstSector();
        g.totalSectors = m_partition->GetTotalSectors();
        g.bytesPerSector = m_partition->GetBytesPerSector();
    }
}

CRAIDOptions::DeviceReceiver CRAIDOptions::SetDeviceReceiver(DeviceReceiver receiver)
{
    // The previous receiver is returned, so a caller can put it back later.
    return g_receiver.exchange(receiver);
}

CRAIDOptions::CRAIDOptions(Events* events, std::u16string section)
    : CCommandPersistence(std::move(section)), CCommandOptions(events)
{
    SetDefaults();
    Load();
}

CRAIDOptions::~CRAIDOptions()
{
    DropVolumes();
}

// Clears the chosen members but keeps the candidates they point to. With no members left,
// UpdateGeometry resets the geometry to an empty one.
void CRAIDOptions::SetDefaults()
{
    arrayType = 1;
    stripeSize = 32;
    parityLayout = 6;
    m_members.clear();
    UpdateGeometry();
}

void CRAIDOptions::Save()
{
    WriteInt64(u"array", arrayType);
    WriteInt64(u"parity", parityLayout);
    WriteInt64(u"block", stripeSize);
}

void CRAIDOptions::Load()
{
    // The range 0 to 3 matches the cases in AssembleArray and ArrayTypeName, so a new array type
    // must be added in all three places. The last argument of each call repeats the value in
    // SetDefaults; keep the two in step.
    arrayType = static_cast<int32_t>(GetIntInRange(u"array", 0, 3, 1));
    parityLayout = static_cast<uint8_t>(GetIntInRange(u"parity", 5, 8, 6));
    stripeSize = static_cast<int32_t>(GetIntInRange(u"block", 1, INT32_MAX, 32));
}

void CRAIDOptions::DropVolumes()
{
    m_members.clear();
    m_volumes.clear();
}

// Rebuilds the candidates from the kernel's devices. Pointers to earlier volumes are dead
// afterwards and the member list is empty. If there is no kernel root it throws before dropping
// anything, so the old lists survive.
void CRAIDOptions::CollectVolumes()
{
    CKernelHold kernel;
    Root* root = CommandKernel();
    if (!root)
        throw generic_exception(u"Unable to initialize RAID structure source.", kExError);
    // The members point into the old candidates: they go first.
    DropVolumes();
    // The empty volume stands for a missing disk. It is always the first candidate, so the list
    // has one entry even when the kernel returns no devices.
    m_volumes.push_back(std::make_unique<CVolume>());
    std::unique_ptr<Devices> devices(root->GetDevices());
    for (uint32_t i = 0; devices && i < devices->GetCount(); ++i) {
        std::unique_ptr<Device> device(devices->GetDevice(i));
        if (!device)
            continue;
        if (!device->IsReady())
            continue;
        const uint32_t parts = device->GetPartitionCount(kDynamicPartitions);
        for (uint32_t p = 0; p < parts; ++p)
            if (Part* part = device->GetPartition(p, kDynamicPartitions))
                m_volumes.push_back(std::make_unique<CVolume>(std::unique_ptr<Part>(part)));
        // The media type is read before the device is moved into the list. Partitions are listed
        // ahead of their disk, and a device of another media type is released at the end of this
        // pass while its partitions stay listed.
        const uint8_t media = device->GetMediaType();
        if (media == 2 || media == 8)
            m_volumes.push_back(std::make_unique<CVolume>(std::move(device)));
    }
    devices.reset();
    // Replaces array type, parity layout and stripe size with the stored values, so changes not
    // yet saved are lost here.
    Load();
}

// Duplicates are accepted, so the one placeholder can fill several places in the array. Neither
// adding nor removing a member touches the geometry; UpdateGeometry has to be called afterwards.
void CRAIDOptions::AddMember(CVolume* volume)
{
    if (volume)
        m_members.push_back(volume);
}

void CRAIDOptions::RemoveMember(int32_t index)
{
    if (index >= 0 && index < static_cast<int32_t>(m_members.size()))
        m_members.erase(m_members.begin() + index);
}

bool CRAIDOptions::SwapMembers(int32_t a, int32_t b)
{
    const int32_t count = static_cast<int32_t>(m_members.size());
    // Equal indexes count as a failure, so true means that the order has really changed.
    if (a < 0 || b < 0 || a >= count || b >= count || a == b)
        return false;
    std::swap(m_members[static_cast<size_t>(a)], m_members[static_cast<size_t>(b)]);
    return true;
}

bool CRAIDOptions::AnyPartitionMember() const
{
    for (CVolume* v : m_members)
        if (v->IsPartitionMember())
            return true;
    return false;
}

// Placeholders count for neither kind: disk, placeholder, disk passes, while disk and partition
// does not. An empty list passes too.
bool CRAIDOptions::MembersOfOneKind() const
{
    bool partitions = false, disks = false;
    for (CVolume* v : m_members) {
        if (v->IsPlaceholder())
            continue;
        (v->IsPartitionMember() ? partitions : disks) = true;
    }
    return !(partitions && disks);
}

// Takes over the geometry of the member with the most sectors, the first one if several are equal:
// with 100, 500 and 500 sectors the second member wins. Starting from -1 lets a member with zero
// sectors count as well.
void CRAIDOptions::UpdateGeometry()
{
    geometry = sNodeGeometry();
    int64_t largest = -1;
    for (CVolume* v : m_members) {
        if (v->IsPlaceholder())
            continue;
        sNodeGeometry g;
        v->GetGeometry(g);
        if (g.totalSectors > largest) {
            largest = g.totalSectors;
            geometry = g;
        }
    }
}

// Checks the choice, builds the lists and makes the one create call that fits the array type. The
// caller owns the returned device, which is never null: each failure seen here is thrown.
std::unique_ptr<Device> CRAIDOptions::AssembleArray()
{
    CKernelHold kernel;
    Root* root = CommandKernel();
    if (!root)
        throw generic_exception(u"Unable to create Virtual Disk Array. Invalid Data source.", kExError);
    if (m_members.empty())
        throw generic_exception(u"Unable to create Virtual Disk Array. No disks selected.", kExError);
    const char16_t* refused = u"Unable to create Virtual Disk Array.\nPlease check virtual array parameters.";
    // Disks and partitions in one array would hand the kernel counts that
    // do not line up with its member list.
    if (!MembersOfOneKind())
        throw generic_exception(refused, kExWarning);
    std::unique_ptr<Devices> devices(root->GetDevices());
    if (!devices)
        throw generic_exception(u"Unable to create Virtual Disk Array. Invalid Data source.", kExError);
    tVECTOR<Device*> disks;
    tVECTOR<Part*> partitions;
    // Entries at the same index describe the same member, so each pass must add to every list in
    // use.
    tVECTOR<int64_t> offsets, sizes, spanSizes;
    for (CVolume* v : m_members) {
        offsets.Add(v->GetOffset());
        sizes.Add(v->GetSectorCount());
        if (v->IsPartitionMember()) {
            partitions.Add(v->GetPartition());
            // The whole size of the partition, read only when spanning partitions; the other
            // create calls get the sector count of the chosen range from sizes.
            spanSizes.Add(v->GetPartition()->GetTotalSectors());
        } else if (!v->IsPlaceholder()) {
            disks.Add(v->GetDevice());
            spanSizes.Add(v->GetDevice()->GetTotalSectors());
        } else {
            // A placeholder goes into both lists because its kind is unknown here, and only one of
            // them is used. Disk, placeholder, disk gives three disk entries with a null in the
            // middle, matching three offsets; the partition list then holds a lone null and is
            // ignored.
            disks.Add(nullptr);
            partitions.Add(nullptr);
            spanSizes.Add(v->GetSectorCount());
        }
    }
    const bool fromPartitions = AnyPartitionMember();
    const uint32_t stripe = static_cast<uint32_t>(stripeSize);
    Device* made = nullptr;
    switch (arrayType) {
    case 0:
        Message(kLogInfo, u"Creating Span Volume...");
        made = fromPartitions ? devices->CreateSpanFromPartitions(partitions, spanSizes)
                              : devices->CreateSpan(disks, offsets, sizes);
        break;
    case 1:
        made = fromPartitions ? devices->CreateStripeFromPartitions(stripe, partitions, sizes)
                              : devices->CreateStripe(stripe, disks, offsets, sizes);
        break;
    case 2: {
        // The first two members, in order.
        tVECTOR<Device*> twoDisks;
        tVECTOR<Part*> twoParts;
        tVECTOR<int64_t> twoOffsets, twoSizes;
        // Members after the second are left out of a mirror, and a single member gives lists with
        // one entry.
        for (size_t i = 0; i < 2 && i < m_members.size(); ++i) {
            CVolume* v = m_members[i];
            twoOffsets.Add(v->GetOffset());
            twoSizes.Add(v->GetSectorCount());
            if (v->IsPartitionMember()) {
                twoParts.Add(v->GetPartition());
            } else if (!v->IsPlaceholder()) {
                twoDisks.Add(v->GetDevice());
            } else {
                twoDisks.Add(nullptr);
                twoParts.Add(nullptr);
            }
        }
        made = fromPartitions ? devices->CreateMirrorFromPartitions(twoParts, twoSizes)
                              : devices->CreateMirror(twoDisks, twoOffsets, twoSizes);
        break;
    }
    case 3:
        made = fromPartitions ? devices->CreateRaid5FromPartitions(parityLayout, stripe, partitions, sizes)
                              : devices->CreateRaid5(parityLayout, stripe, disks, offsets, sizes);
        break;
    default:
        break;
    }
    devices.reset();
    // Null means that the kernel refused the parameters or that the array type is not one of the
    // cases above. Both are reported as a warning, unlike the missing source or empty choice,
    // which are errors.
    if (!made)
        throw generic_exception(refused, kExWarning);
    return std::unique_ptr<Device>(made);
}

void CRAIDOptions::Describe(std::u16string& text)
{
    text = u"General Information:    " + Padded(u"Creation of Virtual Disk Array", 30) + u"\n";
    text += u"   Array type:          " + Padded(ArrayTypeName(arrayType), 30) + u"\n";
    // Only striped and RAID5 arrays pass the stripe size to the kernel, so only they show it.
    if (arrayType == 1 || arrayType == 3)
        text += u"   Stripe Block Size:   " + Padded(Decimal(stripeSize), 30) + u"\n\n";
    text += u"Used Volumes (in order):\n";
    int32_t number = 1;
    for (CVolume* v : m_members)
        text += Padded(Decimal(number++), 20) + u"." + v->GetDisplayName() + u"\n";
    text += u"\n\n";
    text += u"Virtual Array Geometry:\n";
    // This is the geometry from the last UpdateGeometry call; it is not worked out again from the
    // members here.
    text += GeometryRows(geometry, u"   ");
    text += u"\n\n";
}

platform::ThreadHandle CRAIDOptions::Start()
{
    // The thread gets a plain pointer to this object, so the object must outlive the worker.
    return StartThread(&CRAIDOptions::AssembleRaidThreadProc, this);
}

uint32_t CRAIDOptions::AssembleRaidThreadProc(void* options)
{
    return options ? static_cast<CRAIDOptions*>(options)->Run() : 1;
}

// Exceptions from AssembleArray leave the lambda for RunCommandFrame. Since Run is noexcept, one
// that got past the frame would end the program.
uint32_t CRAIDOptions::Run() noexcept
{
    return RunCommandFrame(*this, u"Unknown error occurred in process Virtual Disk Array assembly.",
                           [this]() -> uint32_t {
                               BeginProgress(0, 1, true);
                               std::u16string report;
                               {
                                   // Describe asks the kernel's objects for names, so it needs the
                                   // hold. The block releases it before the report is sent, and
                                   // AssembleArray takes its own.
                                   CKernelHold kernel;
                                   Describe(report);
                               }
                               Message(kLogDebug, report);
                               std::unique_ptr<Device> array = AssembleArray();
                               // Named while it is still this thread's: the views own it next.
                               const std::u16string name = array->GetDisplayName().c_str();
                               // Loaded once, so the check and the call use the same receiver even
                               // if it is replaced meanwhile. It is called on the worker thread
                               // and takes ownership; with none set, the device is destroyed when
                               // the lambda returns.
                               if (DeviceReceiver receiver = g_receiver.load())
                                   receiver(array.release());
                               Finish(u"Virtual Disk Array [" + name +
                                          u"] has been successfully created.\nSee created Virtual Disk Array in "
                                          u"the devices tree.",
                                      u"msg_raid");
                               return 0;
                           });
}
