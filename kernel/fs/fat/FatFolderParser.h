#pragma once
// Reads the 32-byte slots of a FAT folder, one after the other, into what
// the listing shows: each file or folder with its long and short name,
// attributes, times, size and start cluster, deleted ones included when
// asked; or, in the label pass over the root, the volume label.
#include "kernel/base/CKString.h"
#include "kernel/fs/fat/FatLayout.h"

#include <cstdint>
#include <string>

struct sFatListedSlot {
    CKString longName;      // the long name, else the 8.3 name (lower-case bits applied)
    CKString shortName;     // the 8.3 name as stored ("_" first when deleted)
    fat::sFatDirEntry entry{}; // the short entry itself
    bool deleted = false;   // the short entry is deleted
    uint32_t startCluster = 0; // with the folder's start-cluster offset applied
    uint64_t position = 0;  // sector x 16 + slot of the first slot (long-name slots included)
};

class CKFatFolderParser {
public:
    enum Result { kContinue, kEnd, kEntry, kLabel };

    // labelPass: only the first live volume-label entry is looked for.
    // withDeleted: deleted entries are reported too. ownStart: the folder's
    // own start cluster; lastCluster: the volume's last cluster.
    CKFatFolderParser(bool labelPass, bool withDeleted, uint32_t ownStart, uint32_t lastCluster);

    // One slot at position (sector x 16 + index). kEntry and kLabel leave
    // their result in Listed() / Label(); kEnd: the folder ends here.
    Result Feed(const uint8_t* slot, uint64_t position);

    const sFatListedSlot& Listed() const { return m_listed; }
    const CKString& Label() const { return m_label; }

private:
    void ClearLongName();

    bool m_labelPass;
    bool m_withDeleted;
    uint32_t m_ownStart;
    uint32_t m_lastCluster;
    int64_t m_startOffset = 0;
    // The long name collected so far (pieces put in front), where its first
    // slot lies, whether any piece came from a deleted slot, and the
    // checksum its live pieces carry (-1: pieces disagree).
    std::u16string m_longName;
    uint64_t m_runPosition = 0;
    bool m_haveRun = false;
    bool m_longDeleted = false;
    int32_t m_checksum = -1;
    bool m_checksumMixed = false;
    sFatListedSlot m_listed;
    CKString m_label;
};
