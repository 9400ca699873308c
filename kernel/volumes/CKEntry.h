#pragma once
// CKEntry: one directory entry of a mounted volume -- a file or a folder,
// existing or deleted -- with its names, size, three date-times, start
// location and attributes. All entries of a volume live in the volume's flat
// entry table (CKDrive::GetEntryTable); a folder's children are one
// contiguous run of that table, listed on demand by the driver's
// ExpandFolder, sorted folders first, and removed again by ReleaseChildren.
// Entries keep pointers to each other; only their indexes move when runs
// are removed.
//
// The base class does everything that does not depend on the file system:
// names, paths, child access and search, subtree totals, saving and loading
// of entry records, and the recovery of files and folder trees to a target
// path. Each driver derives its own entry class and supplies GetId,
// GetExtents and OpenHandle.
//
// Recovery is safe against what a damaged or hostile disk holds: every name
// taken from the disk goes through SafeRecoveryName (kernel/volumes/RecoveryNames.h)
// before it becomes part of a target path, recursive walks do not descend
// into a folder that repeats an ancestor (RepeatsAncestor), and a target on
// the volume being recovered from is written through the system's paths
// only (refused when the volume has no letter). Listing is bounded as well:
// a folder whose start location another folder of its kind already lists
// is not listed again (kernel/volumes/ListedFolders.h), and listing stops once the
// table holds the volume's entry budget (CKDrive::GetEntryBudget), so that
// no folder structure on a disk can make a walk over the tree grow without
// end.
#include "kernel/base/CKDateTime.h"
#include "kernel/base/CKString.h"
#include "kernel/base/EntryFlags.h"
#include "kernel/base/tVECTOR.h"
#include "kernel/volumes/RecoverTarget.h"

#include <cstdint>
#include <memory>

class CKDrive;
class CKFile;
class CKHandle;

// The state one Recover call shares with every folder and file it copies.
struct sRecoveryJob {
    uint64_t done = 0;  // bytes of default streams copied
    uint64_t total = 0; // bytes to copy
    // Set by the answer Ignore All; each then suppresses its question.
    bool skipReadErrors = false;
    bool skipFolderErrors = false;
    bool skipFileErrors = false;
    bool skipWriteErrors = false;
    uint8_t result = 0; // RecoverResult flags
};

// Folder walks never go deeper than this below the root: a damaged volume
// can chain folders without end.
constexpr uint32_t kMaxFolderDepth = 1024;

class CKEntry {
public:
    CKEntry(CKDrive* drive, CKEntry* parent);
    virtual ~CKEntry();
    CKEntry(const CKEntry&) = delete;
    CKEntry& operator=(const CKEntry&) = delete;

    // ---- virtual operations, in slot order ---------------------------------
    virtual uint64_t GetId() = 0;
    // The drive's name, then the names of the ancestors below the root and
    // this entry's, separated by "\" ("C:\x\a.txt"; the root gives "C:\").
    // Without a drive the path starts with "?:\".
    virtual CKString GetPath();
    // Stream 0 only: a file's size rounded up to whole clusters; a folder's
    // allocated size of everything below it.
    virtual uint64_t GetAllocatedSize(int32_t stream);
    // Expands, then the index-th folder or file child; null when there is none.
    virtual CKEntry* GetChild(bool folder, uint32_t index);
    // First child (folders, then files) whose long name equals the name
    // without regard to case.
    virtual CKEntry* FindChild(const CKString& name, bool includeDeleted);
    // Index among the folders or among the files of the first match; -1.
    virtual int32_t GetChildIndex(const CKString& name, bool folder, bool includeDeleted);
    // The stream's data runs: first clusters and cluster counts (emptied first).
    virtual bool GetExtents(int32_t stream, tVECTOR<uint64_t>& firstClusters, tVECTOR<uint64_t>& clusterCounts) = 0;
    // A new handle the caller deletes, or null.
    virtual CKHandle* OpenHandle(int32_t stream) = 0;
    virtual void ReleaseChildren();
    // One entry record (see the .cpp); drivers append their own fields.
    virtual bool Load(CKFile& file);
    virtual bool Save(CKFile& file);
    virtual uint32_t GetStreamCount();
    virtual CKString GetStreamName(uint32_t index);
    virtual uint64_t GetStreamSize(uint32_t index);
    // Lists the children when not yet listed; recursive: every folder below
    // too (never into a folder that repeats an ancestor, never deeper than
    // kMaxFolderDepth). A folder is not listed while another folder of its
    // kind (live, or deleted) at its start location has its children
    // listed, nor once the table holds the volume's entry budget (noticed
    // once through the processing context): it then has no children and
    // stays unexpanded, to be listed when that changes. Adds to the
    // accumulators given (any may be null): entries, sizes of all files, of
    // existing files, allocated size of existing files, and whether existing
    // or deleted files were seen. A cancel request of the processing context
    // sets *stop; with *stop set it returns true at once. False for an entry
    // that is no folder.
    virtual bool ExpandChildren(bool* stop, bool recursive, uint32_t* entryCount, uint64_t* totalSize,
                                uint64_t* existingSize, uint64_t* allocatedSize, bool* hasExisting,
                                bool* hasDeleted);
    // Creates the folder at target, then copies its files and subfolders.
    virtual void RecoverFolder(int32_t stream, const CKString& target, bool skipExisting, bool skipDeleted,
                               sRecoveryJob& job);
    // Copies the stream to the file target (a free name when it exists).
    virtual void RecoverFile(int32_t stream, bool singleItem, const CKString& target, sRecoveryJob& job);

    // RecoverFile as one file of a job: a fault inside the copy (an
    // allocation that failed, a bounds check of a container) ends this file
    // only. It is reported as "File %s recovery unknown error" with the
    // entry's path and marks the job incomplete; unless an earlier Ignore
    // All of a read question holds, the user is asked too (Abort, Ignore,
    // Ignore All): Abort stops the job, Ignore All keeps further read
    // questions and faults of the job from asking.
    void RecoverOneFile(int32_t stream, bool singleItem, const CKString& target, sRecoveryJob& job);

    // Copies one stream (0 the default one) to target's path in chunks of
    // chunk bytes. When that path exists the stem gets a counter
    // ("a(00001)") and keeps it, so that further streams of the file take
    // the same name.
    void RecoverFileData(sRecoverTarget& target, bool singleItem, uint32_t stream, sRecoveryJob& job,
                         uint32_t chunk = 65536);

    // ---- names -------------------------------------------------------------
    CKString GetName() const;
    CKString GetShortName() const;
    bool HasName() const { return m_longName != nullptr; }
    bool HasShortName() const { return m_shortName != nullptr; }
    void SetName(const CKString& name);
    void SetShortName(const CKString& name);
    // GetPath up to and including its last "\".
    CKString GetParentPath();
    // After the last "." of the long name, upper case; empty without ".".
    CKString GetExtension() const;
    uint64_t GetParentId();
    // -1, 0, 1: long names compared with a-z folded, a missing name first,
    // on a common prefix the shorter first.
    int CompareName(const CKEntry& other) const;
    // The packed form of the long name (for tests and drivers): a u16 header
    // (0x8000 + length when every character is below 256 and stored in one
    // byte, else the length and UTF-16), the characters and a zero; null for
    // an empty name.
    const uint8_t* GetPackedName() const { return m_longName.get(); }

    // ---- children ----------------------------------------------------------
    bool IsFolder() const { return (flags & EntryFlag::Folder) != 0; }
    bool IsDeleted() const { return (flags & EntryFlag::Deleted) != 0; }
    uint8_t GetState() const { return static_cast<uint8_t>(flags >> EntryFlag::StateShift); }
    // After a non-recursive expansion: the folder or file children, all or
    // only those not deleted. 0 when the entry cannot be expanded.
    uint32_t GetChildCount(bool folder, bool includeDeleted);
    uint32_t GetTotalItemCount();
    // Sizes of all files below (all) or of those not deleted.
    uint64_t GetTotalSize(bool all);
    // Path of the first other existing entry at the same start location
    // (after expanding the whole volume); empty when none.
    CKString GetSameLocationPath();
    // True when this folder's data is that of one of its ancestors (the same
    // start location on the same drive: a cycle on a damaged volume), or it
    // lies deeper than kMaxFolderDepth.
    bool RepeatsAncestor() const;

    // Copies the entry (stream -1: the whole file, or a folder tree) to
    // target; the RecoverResult flags. A target on the volume the entry is
    // read from (TargetOnSource) is written through the system's paths
    // only, while the kernel's own paths are disabled, when that volume has
    // a letter, and refused (Stopped) when it has none: the kernel's own
    // writing would change the structures it is reading.
    uint8_t Recover(int32_t stream, const CKString& target, bool skipExisting, bool skipDeleted);
    // Whether target lies on the volume this entry is read from: by kernel
    // drive name, drive letter ("C:\", "\\.\C:\", "\\?\C:\") or the
    // system's volume name.
    bool IsOnSourceVolume(const CKString& target) const;
    // The same, and whether the system knows that volume by a letter
    // (letter is its index, 0-25, when it does). Entries without a drive
    // (found by a device scan) answer for every volume of their device.
    virtual bool TargetOnSource(const CKString& target, uint8_t& letter) const;

    // ---- links, for the drivers ---------------------------------------------
    CKDrive* GetDrive() const { return m_drive; }
    CKEntry* GetParent() const { return m_parent; }
    void SetParent(CKEntry* parent) { m_parent = parent; }
    int32_t GetOwnIndex() const { return m_ownIndex; }
    void SetOwnIndex(int32_t index) { m_ownIndex = index; }
    bool IsExpanded() const { return m_expanded; }
    // First entry of the children run; null when not expanded or empty.
    CKEntry* GetFirstChild() const { return m_firstChild; }
    uint32_t GetChildRunCount() const { return m_childCount; }
    uint32_t GetFolderRunCount() const { return m_folderCount; }
    // Makes the run starting at first (null: expanded and empty) this
    // entry's children.
    void SetChildren(CKEntry* first, uint32_t childCount, uint32_t folderCount);
    // Back to "not expanded" without touching the table (and no longer
    // listing the folder's start location).
    void ClearChildren();
    // Sets the own index of every entry of the drive's table from index on.
    static void RenumberEntries(CKDrive* drive, uint32_t from);

    // Saves the drive's entry table: the count, then every entry's record
    // in table order.
    static bool SaveTable(CKDrive* drive, CKFile& file);
    // Loads a table saved by SaveTable into the drive (whose table must be
    // empty), making each entry with make. Every link is checked
    // (CKDrive::CheckSavedEntryLinks) before indexes become pointers. On
    // any failure the table is left empty and false returned.
    static bool LoadTable(CKDrive* drive, CKFile& file, CKEntry* (*make)(CKDrive* drive));

    // ---- fields ------------------------------------------------------------
    uint64_t size = 0; // bytes of the default stream (0 for folders)
    CKDateTime created;
    CKDateTime accessed;
    CKDateTime modified;
    // Set by the driver before the entry is expanded (a listed folder holds
    // its place by start location and deleted flag).
    uint64_t startLocation = UINT64_MAX; // -1: none
    uint32_t flags = 0;

protected:
    // The parts of the recovery that drivers with their own file copy reuse.
    // The free name for target: target itself, or stem(00001).ext ... when
    // it exists; empty when every number is taken.
    static CKString FreeTargetName(const CKString& target);
    // Cluster size of the drive; 0 without drive.
    uint64_t ClusterBytes() const;
    // Bytes rounded up to whole clusters (unchanged without cluster size).
    uint64_t RoundUpToClusters(uint64_t bytes) const;

private:
    // The children run, after an expansion; null when empty.
    CKEntry* ChildAt(uint32_t i) const;
    void SortNewRun(uint32_t first, uint32_t count);
    // Whether the folder may be listed now (see ExpandChildren).
    bool MayList();
    // A located folder with children listed holds its place among the
    // listed folders (unless another folder has it).
    void HoldListing();
    // Gives the place up when the folder holds it.
    void ReleaseListing();
    bool RecursiveChildren(bool* stop, uint32_t* entryCount, uint64_t* totalSize, uint64_t* existingSize,
                           uint64_t* allocatedSize, bool* hasExisting, bool* hasDeleted);
    // Opens the stream, creates target (asking about failures) and copies.
    // A taken target gives way to a free name: split's stem with a counter
    // when split is given (split takes it), else FreeTargetName's.
    void CopyToFile(int32_t stream, bool singleItem, const CKString& target, sRecoveryJob& job, uint32_t chunk,
                    sRecoverTarget* split);
    // The first free name of split's stem with a counter ("a(00001)"), which
    // split's stem takes; empty when every number is taken.
    static CKString StemCounterName(sRecoverTarget& split);
    // Copies the handle's bytes into the open target in chunks of chunk
    // bytes, asking about read and write errors.
    void CopyStream(CKHandle& handle, int32_t stream, CKFile& out, const CKString& path, bool singleItem,
                    sRecoveryJob& job, uint32_t chunk);

    std::unique_ptr<uint8_t[]> m_longName;
    std::unique_ptr<uint8_t[]> m_shortName;
    CKDrive* m_drive;
    CKEntry* m_parent;
    CKEntry* m_firstChild = nullptr;
    bool m_expanded = false;
    bool m_listing = false; // holds its start location among the listed folders (HoldListing)
    int32_t m_ownIndex = 0;
    uint32_t m_childCount = 0;
    uint32_t m_folderCount = 0;
    // Indexes read by Load until LoadTable links them.
    int32_t m_savedParent = -1;
    int32_t m_savedFirstChild = -1;
};

// The entry a path below a drive's root names ("dir\file.txt"; empty: the
// root). Each component matches a folder child first, then a file child,
// without regard to case; deleted children only with includeDeleted.
CKEntry* FindEntryOnDrive(CKDrive* drive, const CKString& relativePath, bool includeDeleted);
