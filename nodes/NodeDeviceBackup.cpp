// The device's partitioning backup (".mbr"): saved before a restore
// changes the table, loaded back by hand.
#include "app/ApplicationLog.h"
#include "app/FileNames.h"
#include "app/GenericException.h"
#include "app/KernelHold.h"
#include "kernel/api/Device.h"
#include "nodes/NodeText.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeQuestions.h"
#include "nodes/RecoverPaths.h"

#include <mutex>

namespace {
using nodetext::Fill;

nodequestion::sFileQuestion BackupQuestion(bool save, const char16_t* title)
{
    nodequestion::sFileQuestion q;
    q.save = save;
    q.title = title;
    q.filter = u"Device Partitioning Backup (*.mbr)|*.mbr||";
    q.defaultExtension = u".mbr";
    return q;
}

// The folder part of a path, either separator.
std::u16string FolderOf(const std::u16string& path)
{
    const size_t at = path.find_last_of(u"\\/");
    return at == std::u16string::npos ? std::u16string() : path.substr(0, at);
}
} // namespace

void CNodeDevice::SavePartitioningBackup(const std::u16string& given, bool replace)
{
    if (!m_device)
        throw generic_exception(u"Failed to save Partition information.", kExRetryable);
    std::u16string path = given;
    if (path.empty()) {
        nodequestion::sFileQuestion q = BackupQuestion(true, u"Save Device Partitioning Backup");
        q.initialName = GetColumnText(nodecolumn::kPlainName) + u".mbr";
        path = nodequestion::AskFile(q);
        if (path.empty())
            throw generic_exception(u"Saving Device Partitioning Backup is canceled.", kExCancelled);
    } else {
        if (!FolderOf(path).empty())
            CreateFolderChain(FolderOf(path));
        // A backup is there to undo: an earlier one is never replaced unasked.
        if (!replace)
            path = FreeFileName(path);
        if (path.empty())
            throw generic_exception(u"Failed to save Partition information.", kExRetryable);
    }
    std::u16string text = Fill(u"Saving Backup of MBR, Partition Table and Volume Boot Sectors to the file '%s' for "
                               u"device '%s'",
                               path);
    Message(kLogInfo, Fill(text.c_str(), GetDisplayName()));
    CKernelHold kernel;
    if (m_device->BackupPartitionTable(CKString(path.c_str())) == 0)
        throw generic_exception(u"Failed to save Partition information.", kExRetryable);
    Message(kLogInfo, u"Partition Information has been saved.");
}

void CNodeDevice::LoadPartitioningBackup(const std::u16string& given)
{
    if (!m_device)
        throw generic_exception(u"Failed to load Partition information.", kExRetryable);
    std::u16string path = given;
    if (path.empty()) {
        path = nodequestion::AskFile(BackupQuestion(false, u"Load Device Partitioning Backup"));
        if (path.empty())
            throw generic_exception(u"Load Device Partitioning Backup has been canceled by user", kExCancelled);
    }
    std::u16string text = Fill(u"Loading Backup of MBR from the file '%s' for device '%s'", path);
    Message(kLogInfo, Fill(text.c_str(), GetDisplayName()));
    // The kernel re-reads its table, which frees the records the children
    // hold: the device is read again in the same hold of the lock.
    CKernelHold kernel;
    const uint32_t loaded = m_device->RestorePartitionTable(CKString(path.c_str()));
    Populate(true);
    if (loaded == 0)
        throw generic_exception(u"Failed to load Partition information.", kExRetryable);
    Message(kLogInfo, u"Partition Information has been loaded.");
}
