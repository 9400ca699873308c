/*
 * Runs the two sector editors around an installed dialog: read under the kernel hold, release it
 * while the dialog is open, then take it again to write. A dialog result other than 1 is passed
 * straight back and no sector is written. The partition table path compares the sector with a
 * second read before writing; the boot sector path also handles a copy and writes either to disk
 * or through WriteBootSector with its disk flag off. Both take the first 512 bytes from the editor
 * and the rest as read.
 */
#include "ui/partitions/SectorEditors.h"

#include "app/AppModules.h"
#include "app/KernelHold.h"
#include "app/MessageButtons.h"
#include "app/Profile.h"
#include "app/TextConvert.h"
#include "app/UserPrompts.h"
#include "kernel/api/Device.h"
#include "kernel/api/Drive.h"
#include "kernel/base/ErrorCodes.h"
#include "kernel/base/ErrorText.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/base/PartitionCodes.h"
#include "nodes/NodeDevice.h"

#include <algorithm>
#include <mutex>
#include <utility>

const char16_t* const kBootEditorSection = u"tmpl_boot_sector";

namespace {

// The holder is a function-local static, so it exists before the first install or use, whatever
// the order of static initialisation. It starts empty, which the editors report as -1.
PartTableDialog& PartTableRunner()
{
    static PartTableDialog dialog;
    return dialog;
}

BootSectorDialog& BootSectorRunner()
{
    static BootSectorDialog dialog;
    return dialog;
}

// Widens char by char, which is right only for ASCII, such as the digits from to_string.
std::u16string Ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::u16string KernelError(uint16_t code)
{
    return U16FromCKString(GetErrorText(code));
}

void Tell(const char16_t* caption, const std::u16string& text, uint32_t icon)
{
    ShowBox(caption, text, kMbOK, icon);
}

void TellUnreadable(const char16_t* caption, int64_t sector)
{
    Tell(caption, u"Unable to read sector " + Ascii(std::to_string(sector)), kIconError);
}

void TellWriteFailed(const char16_t* caption, int64_t sector, uint16_t code)
{
    Tell(caption,
         u"Unable to write sector " + Ascii(std::to_string(sector)) + u" (" + KernelError(code) +
             u").\nThe sector on the disk may be incomplete.",
         kIconError);
}

constexpr const char16_t* kTableCaption = u"Save Partition Table";
constexpr const char16_t* kBootCaption = u"Save Boot Sectors";

// FAT32's copy: the backup sector the boot sector names, when it lies in
// the reserved area; 0 when there is none.
uint16_t Fat32BackupSector(const std::vector<uint8_t>& primary)
{
    // Offsets 14 and 50 are read below, so a short buffer has to stop here.
    if (primary.size() < kBootSectorBytes)
        return 0;
    const uint16_t backup = le::Load16(primary.data() + 50);
    // The word at offset 14 is the count of reserved sectors. With 32 reserved, a backup of 6 is
    // returned, while 0 or 32 gives 0.
    return backup > 0 && backup < le::Load16(primary.data() + 14) ? backup : 0;
}

// Sector buffers are one block of the kernel's vector.
std::vector<uint8_t> Bytes(const tVECTOR<uint8_t>& v)
{
    const uint8_t* data = v.GetBlock(0);
    return data ? std::vector<uint8_t>(data, data + v.GetCount()) : std::vector<uint8_t>();
}

// Sizes v to count bytes and fills the tail with zeros where bytes is shorter. False means v could
// not be sized or has no block, so the caller must not write it.
bool Fill(tVECTOR<uint8_t>& v, const std::vector<uint8_t>& bytes, size_t count)
{
    if (!v.SetSize(static_cast<uint32_t>(count)) || !v.GetBlock(0))
        return false;
    uint8_t* data = v.GetBlock(0);
    for (size_t i = 0; i < count; ++i)
        data[i] = i < bytes.size() ? bytes[i] : 0;
    return true;
}

} // namespace

void sBootEditorOptions::Load(const CSection& s)
{
    saveOnDisk = s.GetFlagStrict(u"b_save_ondisk", false);
    hexOffsets = s.GetFlagStrict(u"b_hex_offset", true);
    hexValues = s.GetFlagStrict(u"b_hex_values", true);
    syncEdit = s.GetFlagStrict(u"b_sync_edit", true);
}

void sBootEditorOptions::Save(const CSection& s) const
{
    s.WriteInt(u"b_save_ondisk", saveOnDisk ? 1 : 0);
    s.WriteInt(u"b_hex_offset", hexOffsets ? 1 : 0);
    s.WriteInt(u"b_hex_values", hexValues ? 1 : 0);
    s.WriteInt(u"b_sync_edit", syncEdit ? 1 : 0);
}

PartTableDialog SetPartTableDialog(PartTableDialog dialog)
{
    // The exchange installs the new dialog and returns the old one, so a caller can put it back
    // later.
    return std::exchange(PartTableRunner(), std::move(dialog));
}

BootSectorDialog SetBootSectorDialog(BootSectorDialog dialog)
{
    return std::exchange(BootSectorRunner(), std::move(dialog));
}

int EditPartitionTable(Device* device, int64_t sector)
{
    if (!device)
        return 2;
    // One read: the buffer the user edits and the one the marks compare
    // against are the same bytes.
    tVECTOR<uint8_t> read;
    {
        // Scoped to the read, so the hold ends before the dialog opens and is not kept while the
        // user edits.
        CKernelHold lock;
        if (device->ReadSector(sector, read) != 0 || read.GetCount() < kPartTableSectorBytes) {
            TellUnreadable(u"Partition Table", sector);
            return 2;
        }
    }
    const std::vector<uint8_t> asRead = Bytes(read);
    CPartTableEdit edit(asRead);
    const PartTableDialog& dialog = PartTableRunner();
    const int result = dialog ? dialog(edit, sector) : -1;
    if (result != 1)
        return result;

    // Held from here to the return, so the second read, the write and the refresh form one step
    // under the hold.
    CKernelHold lock;
    tVECTOR<uint8_t> now;
    // Whole sectors are compared, so a change beyond byte 512 also refuses the save.
    if (device->ReadSector(sector, now) != 0 || Bytes(now) != asRead) {
        Tell(kTableCaption,
             u"Sector " + Ascii(std::to_string(sector)) +
                 u" has changed since the editor read it. Nothing was written.\nOpen the editor again to edit the "
                 u"sector as it is now.",
             kIconError);
        return 0;
    }
    // The editor works on the first 512 bytes; the rest of a larger
    // sector goes back as read.
    std::vector<uint8_t> edited(asRead);
    std::copy(edit.EditSector().begin(), edit.EditSector().begin() + kPartTableSectorBytes, edited.begin());
    tVECTOR<uint8_t> out;
    if (!Fill(out, edited, edited.size())) {
        Tell(kTableCaption, u"Not enough memory. Nothing was written.", kIconError);
        return 0;
    }
    const uint16_t written = device->WriteSector(sector, out);
    if (written != 0) {
        TellWriteFailed(kTableCaption, sector, written);
        return 0;
    }
    // The sector is already written here, so a failed refresh only warns and the result stays 1.
    const uint8_t refreshed = device->RefreshPartitionTable();
    if (refreshed != PartResult::Done)
        Tell(kTableCaption,
             u"The partition table has been written, but it is not possible to verify and refresh volumes.\n\n"
             u"Please reboot the machine and verify the results.",
             kIconWarning);
    return 1;
}

int EditBootSector(Drive* drive, bool allowDiskSave)
{
    if (!drive)
        return 2;
    const uint8_t fs = drive->GetFileSystem();
    if (fs != FsCode::Fat12 && fs != FsCode::Fat16 && fs != FsCode::Fat32 && fs != FsCode::Ntfs) {
        Tell(u"Edit Boot Sector", u"Unable to edit boot sector of this volume.", kIconError);
        return 2;
    }
    const int64_t first = drive->GetFirstSector();
    // A first sector of 0 or below counts as 0. The offset goes to the messages and the editor,
    // not to the transfers.
    const int64_t offset = first > 0 ? first : 0;
    tVECTOR<uint8_t> primary, copy;
    bool hasCopy = false;
    int64_t copySector = -1; // FAT32: the volume sector the copy was read from
    uint32_t deviceSectorBytes = 0;
    {
        CKernelHold lock;
        if (const std::unique_ptr<Device> device(drive->GetDevice()); device)
            deviceSectorBytes = device->GetBytesPerSector();
        // The save copies kBootSectorBytes over the bytes read here, so a shorter sector must be
        // refused.
        if (drive->ReadBootSector(true, primary) != 0 || primary.GetCount() < kBootSectorBytes) {
            TellUnreadable(u"Edit Boot Sector", offset);
            return 2;
        }
        if (fs == FsCode::Fat32) {
            // A result of 0 means there is no copy; FAT12 and FAT16 keep hasCopy false.
            copySector = Fat32BackupSector(Bytes(primary));
            hasCopy = copySector > 0;
        } else if (fs == FsCode::Ntfs) {
            hasCopy = true;
        }
        if (hasCopy) {
            const uint16_t r = drive->ReadBootSector(false, copy);
            if (fs == FsCode::Ntfs && r == kGeneralFailure) {
                hasCopy = false; // a volume without a partition has no copy
            } else if (r != 0 || copy.GetCount() != primary.GetCount()) {
                // Used only for the message. With offset 2048 and 1000 sectors an NTFS copy is
                // reported at 2048 + 999 = 3047, and a FAT32 backup of 6 at 2054.
                int64_t where = offset;
                if (copySector > 0)
                    where += copySector;
                else if (drive->GetPartitionSectorCount() > 0)
                    where += drive->GetPartitionSectorCount() - 1;
                TellUnreadable(u"Edit Boot Sector", where);
                return 2;
            }
        }
    }

    const std::vector<uint8_t> p = Bytes(primary);
    const std::vector<uint8_t> c = Bytes(copy);
    CBootSectorEdit edit(fs, offset, deviceSectorBytes, p, hasCopy ? &c : nullptr);
    const CSection settings(&GetSettings(), kBootEditorSection);
    sBootEditorOptions options;
    options.Load(settings);
    const BootSectorDialog& dialog = BootSectorRunner();
    const int result = dialog ? dialog(edit, options, allowDiskSave) : -1;
    // Saved before the result is tested, so option changes persist even when the dialog is
    // cancelled.
    options.Save(settings);
    if (result != 1)
        return result;

    // With allowDiskSave off, a stored option of true still does not select the disk.
    const bool toDisk = options.saveOnDisk && allowDiskSave;
    // Sectors above 512 bytes: the editor's bytes, then the rest as read.
    auto whole = [&](const std::vector<uint8_t>& edited, const std::vector<uint8_t>& read) {
        std::vector<uint8_t> w(read);
        std::copy(edited.begin(), edited.begin() + kBootSectorBytes, w.begin());
        return w;
    };
    tVECTOR<uint8_t> outPrimary, outCopy;
    // Both buffers are filled before the first write, so running out of memory here cannot leave
    // the primary written without its copy.
    if (!Fill(outPrimary, whole(edit.PrimaryEdited(), p), p.size()) ||
        (hasCopy && !Fill(outCopy, whole(edit.CopyEdited(), c), c.size()))) {
        Tell(kBootCaption, u"Not enough memory. Nothing was written.", kIconError);
        return 0;
    }

    CKernelHold lock;
    auto writeCopy = [&]() -> bool {
        if (!hasCopy)
            return true;
        // FAT32 on disk: the sector it was read from, whatever the primary
        // now names. NTFS: before the primary, while the volume still has
        // the size the copy's place was read with.
        const uint16_t r = toDisk && copySector > 0 ? drive->WriteSector(copySector, outCopy)
                                                    : drive->WriteBootSector(false, outCopy, toDisk);
        if (r != 0) {
            TellWriteFailed(kBootCaption,
                            offset + (copySector > 0 ? copySector : drive->GetPartitionSectorCount() - 1), r);
            return false;
        }
        return true;
    };
    // When the NTFS copy fails, the return comes before the primary is written.
    if (fs == FsCode::Ntfs && !writeCopy())
        return 0;
    const uint16_t r = drive->WriteBootSector(true, outPrimary, toDisk);
    if (r != 0) {
        TellWriteFailed(kBootCaption, offset, r);
        return 0;
    }
    // FAT32's copy follows the primary, so a failure here returns 0 with the primary already
    // written. For FAT12 and FAT16 writeCopy returns true at once.
    if (fs != FsCode::Ntfs && !writeCopy())
        return 0;
    return 1;
}
