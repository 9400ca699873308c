#pragma once
// Events: the only way from the kernel to the user interface. The
// application implements it (a broadcaster to its windows, the processing
// dialog of the running command) and hands it to Root::Open; the kernel only
// calls it, through CKProgress or, for status, folder and found-item
// announcements, straight through the kernel-wide sink (kernel/base/EventsSink.h).
//
// Every call arrives on the thread of the kernel call that makes it (a
// command's or a node's worker thread), never on the user-interface thread:
// implementations marshal to their windows themselves and answer questions
// synchronously.
//
// The order of the operations is fixed: the virtual destructor, then the 23
// operations below, 24 slots in all.
#include "kernel/base/CKString.h"
#include "kernel/base/tVECTOR.h"

#include <cstdint>

class File;
class Folder;

// Answers of Error; a button set is the OR of the answers offered.
namespace ErrorAnswer {
constexpr uint8_t Abort = 1;           // stop the operation as cancelled
constexpr uint8_t Retry = 2;           // repeat the failed step
constexpr uint8_t Ignore = 4;          // skip the failed sector, item or file
constexpr uint8_t IgnoreAll = 8;       // skip this and every later failure of the task
constexpr uint8_t SpecifyNewFile = 16; // ask for a file name and try again
constexpr uint8_t SpecifyNewPath = 32; // ask for a folder and try again
} // namespace ErrorAnswer

// Answers of Confirm; a button set is the OR of the answers offered.
namespace ConfirmAnswer {
constexpr uint8_t Yes = 1;
constexpr uint8_t YesToAll = 2;
constexpr uint8_t No = 4;
constexpr uint8_t Cancel = 8;
} // namespace ConfirmAnswer

// Question kinds of Confirm.
namespace ConfirmKind {
constexpr uint8_t SafeDefault = 1; // Yes or No; anything but Yes takes the alternative
constexpr uint8_t MustAnswer = 2;  // "%s already exists. Replace it?" and the like
} // namespace ConfirmKind

// Error classes (first argument of Error).
namespace ErrorClass {
constexpr uint8_t DeviceRead = 0;  // a sector or cluster of a device
constexpr uint8_t DeviceWrite = 1; // also the writes of formatting
constexpr uint8_t FileRead = 2;    // image chunks, recovery sources, encrypted files
constexpr uint8_t FileWrite = 3;   // writing or creating a file
constexpr uint8_t FolderCreate = 4;
constexpr uint8_t Internal = 5;    // ends the operation
constexpr uint8_t DriveLock = 6;
} // namespace ErrorClass

// Message classes (first argument of Message), by what the kernel reports
// with each; the user interface chooses how each is shown.
namespace MessageClass {
constexpr uint8_t NoTableSignature = 0; // "Bad signature in sector %d on %s."
constexpr uint8_t NotRead = 1;          // a table sector that failed, a UDF partition kind that is not read
constexpr uint8_t MissingDisks = 2;     // "Not all dynamic devices present on computer."
constexpr uint8_t BadSectorsRead = 3;   // bad-sector reports of reads; reads skipped after Ignore All
constexpr uint8_t BadSectorsWrite = 4;  // bad-sector reports of writes; a FAT that could not be written; a volume
                                        // that refuses changes (its layout or its damage)
constexpr uint8_t Outcome = 5;          // an outcome worth knowing: a lock skipped after Ignore All, a kill's summary
constexpr uint8_t SkippedFailure = 6;   // a failure reported without its question (Ignore All); a copy ended by a fault
constexpr uint8_t ChoiceMade = 7;       // which boot sector or GPT header is used
constexpr uint8_t MissingService = 8;   // a service the operation needs is missing ("Could not load EFS Backup API...")
} // namespace MessageClass

// Task kinds (argument of BeginTask).
namespace TaskKind {
constexpr uint8_t Recovery = 0;
constexpr uint8_t Search = 1;
constexpr uint8_t ImageCreate = 2;
constexpr uint8_t ImageCheck = 3;
constexpr uint8_t ImageRestore = 4;
constexpr uint8_t DeviceScan = 8; // also the NTFS drive verification
constexpr uint8_t DriveScan = 9;
constexpr uint8_t DeviceClone = 10;
constexpr uint8_t Kill = 11; // a range of sectors written over (Device::FillSectors)
constexpr uint8_t Format = 13;
constexpr uint8_t DataPatternSearch = 14;
constexpr uint8_t RaidAnalysis = 15; // also the staged NTFS verification
} // namespace TaskKind

// Progress value that means "finished" in SetProgress.
constexpr uint32_t kProgressFinished = 999;

class Events {
public:
    virtual ~Events() {}

    // One-line status while devices are enumerated and volumes mounted; an
    // empty text clears it.
    virtual void ShowStatus(const CKString& text) = 0;
    // Around the expansion of a volume's folder.
    virtual void BeginFolderRead(const CKString& path) = 0;
    virtual void EndFolderRead() = 0;
    // First and last call of every task.
    virtual void BeginTask(uint8_t taskKind) = 0;
    virtual void EndTask() = 0;
    // The task's title (and its result line at the end) and its activity line.
    virtual void SetTaskTitle(const CKString& text) = 0;
    virtual void SetTaskText(const CKString& text) = 0;
    // Permille of the current part and of the whole task (999: finished).
    virtual void SetProgress(uint32_t partPermille, uint32_t totalPermille) = 0;
    virtual void SetTimes(uint32_t elapsedSeconds, uint32_t remainingSeconds, const CKString& text) = 0;
    // A watched S.M.A.R.T. attribute of the device with this key.
    virtual void OnSmartValue(uint64_t deviceKey, uint8_t attributeId, uint64_t rawValue) = 0;
    // True when the user asked to stop; the running task stops at its next check.
    virtual bool IsCancelled() = 0;
    // One ConfirmAnswer code out of the buttons offered (0 when nobody answered).
    virtual uint8_t Confirm(uint8_t questionKind, const CKString& text, uint8_t buttons) = 0;
    // Information, warning and error lines (classes 1-8) for the log and the task window.
    virtual void Message(uint8_t messageClass, const CKString& text) = 0;
    // One ErrorAnswer code out of the buttons offered (0 when nobody answered).
    virtual uint8_t Error(uint8_t errorClass, const CKString& text, uint8_t buttons) = 0;
    // The name to use: the proposed one when the user makes no new choice.
    // requestKind 0: the next chunk of a disk image.
    virtual CKString AskFileName(uint32_t requestKind, const CKString& prompt, const CKString& proposed) = 0;
    virtual CKString AskFolder(const CKString& prompt, const CKString& proposed) = 0;
    // Search hits: the receiver owns the new facade and deletes it.
    virtual void OnFileFound(File* file, const CKString& name, const CKString& parentPath) = 0;
    virtual void OnFolderFound(Folder* folder, const CKString& name, const CKString& parentPath) = 0;
    // A device scan found (change 0) or updated (change 1) a partition.
    virtual void OnPartitionFound(uint32_t position, uint8_t change, uint64_t firstSector,
                                  uint64_t sectorCount, uint8_t fsCode, const CKString& label,
                                  uint8_t quality) = 0;
    // A file found by its content signature; type bit 0 is a data-pattern hit,
    // whose size is the byte offset inside the sector.
    virtual void OnSignatureFileFound(uint64_t typeBit, uint64_t firstSector, uint64_t size,
                                      const CKString& displayName) = 0;
    // Partition restore: choose between a boot sector, its copy and a
    // template. True = continue with the bytes now in the template buffer.
    virtual bool ChooseBootSector(uint32_t reserved, tVECTOR<unsigned char>& primary,
                                  tVECTOR<unsigned char>& copy, tVECTOR<unsigned char>& templ) = 0;
    // An image file or chunk is about to be created or opened.
    virtual void OnImageChunkFile(const CKString& path) = 0;
    // Kept for the slot order; the kernel never calls it.
    virtual void Unused(uint32_t value1, uint32_t value2) = 0;
};
