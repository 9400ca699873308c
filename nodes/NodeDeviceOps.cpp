// Device-level operations of a device node: initialising a disk and
// replacing its MBR.
#include "app/ApplicationLog.h"
#include "app/GenericException.h"
#include "kernel/api/Device.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeQuestions.h"
#include "nodes/NodeText.h"
#include "nodes/PartitionResultText.h"

namespace {
using nodetext::Fill;
} // namespace

// Holds no state and touches no device, so it can be called without a node; FixMbr puts the text
// into the exception it throws. Done has no case of its own and would come back as "Unknown
// Error", so ask only for the text of a failure. A new result code needs a case here to get a
// text.
std::u16string CNodeDevice::GetErrorText(uint8_t code)
{
    switch (code) {
    case PartResult::NotReady: return u"Device is not ready (turned off or may be damaged)!";
    case PartResult::NotSupported:
        return u"Device Type is not supported!\n\nDisk has no MBR, or Sector Size is invalid, or Media Type\nis not "
               u"supported (CD-ROM, Floppy, Remote, etc).\nSupported only Fixed and Removable disk media types.";
    case PartResult::ReadError: return u"Unable to read sectors on the device!";
    case PartResult::WriteError: return u"Unable to write sectors to the device!";
    case PartResult::BadArgument: return u"Unable to recover partition because detected file system is invalid!";
    case PartResult::NotFound:
        return u"Unable to recover partition because there is no space in the partition table!\nOnly four records "
               u"may exist in the partition table accordingly to the standard.\n\nPlease check the partition table "
               u"and delete invalid or not needed partitions first.";
    // Unlike the other texts, this one tells the user that the change did reach the disk and only
    // the refresh after it failed.
    case PartResult::RefreshFailed:
        return u"Partition has been recovered however it is not possible to verify and refresh volumes.\n\nPlease "
               u"reboot the machine and verify the results.";
    case PartResult::BeyondEnd:
        return u"Unable to recover the partition because it is located out of disk boundaries!\nMost likely you've "
               u"chosen not a proper partition to recover, or partition is severely damaged.\n\nPlease check "
               u"partition parameters and make sure that you recover a proper partition.";
    case PartResult::NoRoom:
        return u"Unable to recover the partition because it overlaps with other partition(s)!\n\nPlease define and "
               u"delete the invalid partition(s) on the disk first.\nSee Help for more details.";
    case PartResult::ExtendedExists:
        return u"Unable to create the extended partition (container) because another one already exists!\nOnly one "
               u"extended partition is allowed in the partition table.\n";
    default: return u"Unknown Error";
    }
}

// Asks if told to, writes, then reads the device again. Every failure leaves as an exception:
// kExCancelled for a missing device or a refusal, kExError when the result does not count as
// written.
void CNodeDevice::FixMbr(bool confirm)
{
    if (!m_device)
        throw generic_exception(u"Device source is invalid. Unable to fix MBR.", kExCancelled);
    if (confirm) {
        const std::u16string text = Fill(u"Existing Master Boot Record (MBR) on the disk [%s] will be replaced with "
                                         u"a generic MBR!\nAre you sure you want to Fix MBR?",
                                         GetDisplayName());
        // Any answer other than Yes ends here, before the disk is touched.
        if (nodequestion::Ask(u"Fix Device MBR", text, kMbYesNo, kIconQuestion) != kMbYes)
            throw generic_exception(u"Fixing device MBR has been canceled", kExCancelled);
    }
    Message(kLogInfo, Fill(u"Initializing device %s with a standard Master Boot Record", GetDisplayName()));
    const uint8_t r = m_device->InitializeDisk(true, true, true, -1);
    // Thrown ahead of the re-read below, so after a failed write the node keeps the children it
    // had.
    if (!partresult::IsWritten(r))
        throw generic_exception(GetErrorText(r), kExError);
    // Written: the device is re-read also when the system did not refresh.
    if (r != PartResult::Done)
        Message(kLogWarning, partresult::WarningOf(r));
    else
        Message(kLogInfo, Fill(u"Device %s has been initialized with a standard Master Boot Record", GetDisplayName()));
    // Reached after a plain success and after a warning alike: the table on the disk may have
    // changed in both cases, and the children still show the old one.
    Populate(true);
}
