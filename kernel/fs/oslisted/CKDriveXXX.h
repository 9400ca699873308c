#pragma once
// CKDriveXXX: a lettered volume that the operating system lists but that
// lies on no device the kernel enumerated (a network or substituted drive,
// a RAM disk, a volume of a skipped floppy or CD/DVD drive). The kernel does
// not parse its file system: it asks the operating system for the volume's
// facts and lists and reads its folders and files through the ordinary file
// functions. The device list creates one per such letter and owns it
// (kernel/volumes/CKDrives.h).
//
// Entries (kernel/fs/oslisted/CKEntryXXX.h) have no start location; files are read
// through the system by path (kernel/fs/oslisted/CKHandleXXX.h).
#include "kernel/volumes/CKDrive.h"

class CKDriveXXX : public CKDrive {
public:
    // letter: 0-25. Reads the volume's label (at most 32 characters, blanks
    // trimmed; "NO NAME" when the system reports none), serial number,
    // file-system code, size, sector and cluster size from the system; a
    // volume whose facts cannot be read keeps zero values and code 255.
    // The entry table then holds the root folder alone.
    explicit CKDriveXXX(uint8_t letter);

    // Through the system, by letter (else by the system's volume record);
    // false without either, or when the system refuses.
    bool SetLabel(const CKString& label) override;
    // Free bytes the system reports for the root; 0 on failure.
    uint64_t GetFreeSpace() override;
    // No clusters of its own: cluster n is sector n.
    uint64_t ClusterToSector(uint64_t cluster) override;
    // Nothing to mount or scan: the entry table stays as it is.
    bool Mount(uint8_t mode) override;
    uint8_t Scan(uint8_t mode) override;
    // Lists a folder through the system. Every item but "." and ".."
    // becomes a child: names beginning with "." are ordinary names here.
    bool ExpandFolder(int32_t index) override;
    uint32_t Reserved(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e) override;
    // The base record, then the entry table (count and records). A base
    // record of another file system leaves the drive as it is; entries that
    // cannot be used leave the root alone. Both answer false.
    bool LoadState(CKFile& file) override;
    bool SaveState(CKFile& file) override;

private:
    struct sFacts;
    static sFacts ReadFacts(uint8_t letter);
    CKDriveXXX(uint8_t letter, const sFacts& facts);
    void AddRootEntry();
};
