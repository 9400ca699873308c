#pragma once
// The navigate-to tree of a view: the named places of the on-disk layout
// (partition tables, boot sectors and their copies, the FATs, the NTFS
// master file table and its mirror), grouped by partition. The hex editor
// window shows it as the "Navigate" menu; choosing an entry moves the view
// to its unit and, for the template entries, opens a sector editor there.
//
// Targets are unit (sector) numbers in the view; a place the view does not
// hold (past its end, or one the sector does not name sensibly) gets -1 and
// is shown greyed. Command ids are counted per tree from 44400; the window
// dispatches 44400 .. 44500, so an entry past that has no id and is greyed.
#include "ui/hexedit/ViewContext.h"

#include <cstddef>
#include <cstdint>
#include <string>

class Device;
class Part;

namespace navigate {
constexpr uint32_t kFirstId = 44400;
constexpr uint32_t kLastId = 44500;

enum EntryKind : uint32_t { kGoTo = 0, kBootSectorEditor = 1, kPartitionTableEditor = 2, kSeparator = 3 };

// Adds entries to a tree: numbers them and keeps targets inside the view.
class CBuilder {
public:
    // viewUnits: the unit count of the view the tree belongs to.
    explicit CBuilder(int64_t viewUnits) : m_viewUnits(viewUnits) {}
    // An entry going to (or editing at) a unit; "%I64d" in the text becomes the target.
    sNavigateEntry& Add(sNavigateEntry& parent, const std::u16string& text, int64_t target, uint32_t kind);
    // A group heading (no command; its children follow under it).
    sNavigateEntry& Heading(sNavigateEntry& parent, const std::u16string& text);
    void Separator(sNavigateEntry& parent);
    int64_t ViewUnits() const { return m_viewUnits; }

private:
    int64_t m_viewUnits;
    uint32_t m_nextId = kFirstId;
};

// The entries of one volume from its first sector (raw bytes): the boot
// sector, its copy (FAT32: the backup sector field, when it lies inside the
// reserved area; NTFS: the last sector), the template entry, then the two
// FATs (the second only on a volume with two) or, on NTFS, $MFT and its
// mirror. fileSystem is the code the kernel gives the partition's volume.
void BuildVolumeEntries(const uint8_t* sector, size_t length, uint8_t fileSystem, int64_t base, CBuilder& builder,
                        sNavigateEntry& parent);
// The entries of one partition record whose first sector lies at unit base
// of the view; a null part or parent adds nothing.
void BuildPartitionEntries(Part* part, int64_t base, sNavigateEntry* parent, CBuilder& builder);
// The entries of a whole device.
void BuildDeviceEntries(Device* device, sNavigateEntry& root, CBuilder& builder);
// Builds the context's tree by its kind (a file view has none). Takes the
// kernel lock; answers false when another thread holds it (the tree stays empty).
bool BuildTree(CViewContext& context);

// The first entry, depth first, whose command is the id; null when none
// (0 never matches).
const sNavigateEntry* FindEntry(const sNavigateEntry& entry, uint32_t command);
} // namespace navigate
