// The partition restore of a found partition: its entry written into the
// device's table, optionally inside a new container, after a partitioning
// backup; then letter, BOOT.INI and active flag.
#include "app/ApplicationLog.h"
#include "app/GenericException.h"
#include "app/KernelHold.h"
#include "app/ShownDeviceNames.h"
#include "kernel/api/Device.h"
#include "kernel/api/Drive.h"
#include "kernel/api/Root.h"
#include "kernel/base/FileSystemCodes.h"
#include "nodes/DriveNames.h"
#include "nodes/NodeDetectedDrive.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeQuestions.h"
#include "nodes/NodeRoot.h"
#include "nodes/NodeText.h"
#include "nodes/PartitionResultText.h"
#include "nodes/RestoreChecks.h"

#include <mutex>

namespace {
const char16_t* const kCanceled = u"Partition Restoring has been canceled";
const char16_t* const kCaption = u"Restoring detected partition";

using nodetext::Fill;
} // namespace

void CNodeDetectedDrive::LeaveTree()
{
    if (CNode* parent = GetParent()) {
        parent->RemoveChild(this, true, false);
        SetParent(nullptr);
    }
}

bool CNodeDetectedDrive::RestorePartition(sRestorePartOptions* o)
{
    if (!o || !m_drive || !m_deviceNode || !m_deviceNode->GetDevice())
        throw generic_exception(u"Unknown exception while restoring partition.", kExError);
    CKernelHold kernel;
    const showndevice::CMountScope disk(drivename::DeviceKernelName(m_deviceNode));
    try {
        Message(kLogInfo, Fill(u"Restoring partition '%s' ...", GetDisplayName()));
        Device* device = m_deviceNode->GetDevice();
        // A volume that a drive or an entry of the table holds already is
        // no lost partition: nothing is written over its own entry.
        if (HeldByTable())
            throw generic_exception(u"Selected partition is in the partition table already. There is nothing to "
                                    u"restore.",
                                    kExError);
        // A container is made with its first sector wiped and needs a track
        // for the logical drive's table sector: one that does not start a
        // track or more before the partition would destroy its boot sector.
        if (o->createExtended &&
            !restorecheck::ContainerHolds(o->extendedStart, o->extendedSize, m_drive->GetFirstSector(),
                                          static_cast<int64_t>(m_drive->GetTotalSectors()),
                                          device->GetSectorsPerTrack()))
            throw generic_exception(u"Specified Extended Partition is not big enough to fit selected Partition",
                                    kExError);
        if (m_attributes & 0x8000) {
            const uint32_t answer = nodequestion::Ask(
                kCaption,
                u"The Partition being recovered was supposedly Quick Formatted before deletion!\n\nAfter recovering "
                u"the partition it is most likely that you will NOT see ALL your files\nand folders on the volume as "
                u"it was before the Quick format was performed.\nIf you need these files you have to recover them "
                u"first BEFORE restoring partition itself.\n\nAre you sure you want to recover the deleted partition?",
                kMbYesNo, kIconQuestion);
            if (answer != kMbYes)
                throw generic_exception(kCanceled, kExCancelled);
        }
        const bool initialise = !device->IsInitialized();
        if (initialise) {
            // A partition is an entry of a table: a disk without one gets a
            // standard MBR first, or nothing is written at all.
            const uint32_t answer = nodequestion::Ask(
                kCaption,
                Fill(u"The Disk %s has not been properly initialized by Operating System!\n\nThe partition can "
                     u"only be restored into a partition table.\nDo you want to initialize the disk with a standard "
                     u"MBR first?\n\nNo ends the restore; nothing is written to the disk.",
                     m_deviceNode->GetColumnText(nodecolumn::kBiosName)),
                kMbYesNo, kIconWarning);
            if (answer != kMbYes)
                throw generic_exception(kCanceled, kExCancelled);
        }
        // The backup holds the disk as it was before the first write of the
        // restore, the initialisation included.
        if (o->backup) {
            try {
                m_deviceNode->SavePartitioningBackup(o->backupFile, o->backupReplace);
            } catch (const generic_exception& e) {
                if (nodequestion::Ask(u"Error", e.Describe() + u"\nContinue restore partition?", kMbYesNo,
                                      kIconError) != kMbYes)
                    throw;
            }
        }
        if (initialise) {
            // The re-read of the device deletes its children and theirs.
            LeaveTree();
            m_deviceNode->FixMbr(false);
        }
        // BOOT.INI is looked at before every restore.
        Root* root = nullptr;
        if (auto* rootNode = dynamic_cast<CNodeRoot*>(m_deviceNode->GetRootNode()))
            root = rootNode->GetKernel();
        const uint32_t countBefore = root ? root->ScanBootIni() : 0;
        bool containerMade = false;
        if (o->createExtended) {
            const uint8_t r =
                device->CreatePartition(o->extendedStart, o->extendedSize, FsCode::Extended, 0, true, true, 255);
            if (partresult::IsWritten(r)) {
                Message(kLogSuccess, u"Extended partition (container) has been successfully created.");
                if (r != PartResult::Done)
                    Message(kLogWarning, partresult::WarningOf(r));
                containerMade = true;
            } else {
                std::u16string text = CNodeDevice::GetErrorText(r);
                Message(kLogWarning, text);
                // Used entries of the main table, the container included.
                if (device->GetPartitionCount(PartFilter::Primary | PartFilter::Used) > 3)
                    throw generic_exception(text, kExError);
                text += u"\nYour data partition will be restored as of Primary type.\n\nDo you want to continue with "
                        u"partition recovery?";
                if (nodequestion::Ask(u"Creating Extended Partition failed", text, kMbYesNo, kIconWarning) != kMbYes)
                    throw generic_exception(kCanceled, kExCancelled);
                Message(kLogQuestion, u"Extended partition containing a logical drive cannot be created. Confirmed "
                                      u"creation of Primary-type partition instead.");
            }
        }
        Message(kLogDebug, u"Executing Restore partition");
        const uint8_t r = device->RestorePartition(m_drive, true, o->letter);
        if (!partresult::IsWritten(r)) {
            if (containerMade && device->DeleteExtendedPartition(false) == PartResult::Done)
                Message(kLogWarning, u"Extended partition (container) has been deleted as long as partition "
                                     u"recovery is canceled or failed");
            if (r == PartResult::Stopped)
                throw generic_exception(kCanceled, kExCancelled);
            throw generic_exception(CNodeDevice::GetErrorText(r), kExError);
        }
        Message(kLogSuccess, u"Partition has been successfully restored!");
        if (r != PartResult::Done)
            Message(kLogWarning, partresult::WarningOf(r));
        if (o->letter <= 25 && r != PartResult::LetterFailed) {
            std::u16string text(u"Drive letter '%c' is assigned to the recovered partition.");
            text.replace(text.find(u"%c"), 2, 1, static_cast<char16_t>(u'A' + o->letter));
            Message(kLogSuccess, text);
        }
        if (root) {
            uint32_t changed = 0;
            const uint32_t countAfter = root->UpdateBootIni(changed);
            if (countAfter != countBefore)
                Message(kLogWarning, u"Unable to correct the system file BOOT.INI properly! Please check it manually "
                                     u"to ensure the system is bootable.");
            else if (changed != 0)
                Message(kLogSuccess, u"The system file BOOT.INI has been corrected successfully to keep the system "
                                     u"bootable! Original file is renamed to BOOT.INI.000");
        }
        if (o->setActive && device->SetActivePartition(m_drive->GetFirstSector()) != PartResult::Done)
            Message(kLogWarning, u"Unable to mark the restored partition as an Active");
        // The re-read of the device would delete the node under the caller
        // wherever it lies below the device: it leaves the tree first and is
        // then the caller's to delete (no parent).
        LeaveTree();
        m_deviceNode->Populate(true);
        return true;
    } catch (const generic_exception& e) {
        if (e.Kind() == kExCancelled) {
            Message(kLogDebug, e.Describe());
            return false;
        }
        throw;
    } catch (...) {
        throw generic_exception(u"Unknown exception while restoring partition.", kExError);
    }
}
