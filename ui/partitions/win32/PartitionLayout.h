#pragma once
// CPartitionLayout: one partition record of a disk bar as a box -- its kind
// by colour (a black strip for free space, blue for a partition, brighter
// blue for a logical one, stripes for an unknown type), its volume name,
// size and name, the active mark, and a busy state. An extended container
// holds the boxes of its logical partitions on their own blended scale.
//
// CGhostPartitionLayout: the overlay a bar lays over the area where a
// partition found by a disk scan lies, with "Recoverable" or "Denied".
//
// Boxes and the overlay are drawn, hit-tested and given the focus mark by
// their bar (CDeviceLayout): they are no windows of their own. A disk of
// hundreds of partitions would otherwise need as many windows, each made,
// moved, painted and destroyed apart, and that takes seconds.
//
// Both keep what they show (kinds, sizes, sectors, texts) read from their
// node under the kernel lock; drawing never touches the node.
#include "framework/Geometry.h"
#include "nodes/NodeTypes.h"
#include "ui/partitions/AreaSections.h"
#include "ui/partitions/win32/NodeRef.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CNode;

class CPartitionLayout {
public:
    // What a box shows, as read from its node.
    struct sState {
        bool unallocated = false;
        bool extended = false;
        bool unrecognized = false;
        bool logical = false;
        bool active = false;
        bool ready = true;
        int64_t size = 0;
        int64_t firstSector = 0;
        int64_t totalSectors = 0;
        std::wstring name;
        std::wstring details;
    };

    // The caller vouches that the node lives (it holds the kernel lock).
    CPartitionLayout(CNode* node, bool contextMenu, CPartitionLayout* container = nullptr);

    // Reads the node again (a container its partitions too, making its boxes
    // anew when they were replaced) and lays out. False when the kernel
    // lock is not free or the node is gone: the box keeps what it showed.
    bool Refresh();
    // The box's place in its bar's client coordinates; nested boxes follow.
    void SetRect(const CRect& rect);
    const CRect& GetRect() const { return m_rect; }

    void SetReadOnly(bool readOnly);
    void SetSelected(bool selected) { m_selected = selected; }
    void SetProcessing(bool processing);
    bool IsSelected() const { return m_selected; }
    bool IsProcessing() const { return m_processing; }
    bool IsReadOnly() const { return m_readOnly; }
    bool HasContextMenu() const { return m_contextMenu; }
    bool IsUnallocated() const { return m_state.unallocated; }
    bool IsExtended() const { return m_state.extended; }
    bool IsUnrecognized() const { return m_state.unrecognized; }
    int64_t GetSize() const { return m_state.size; }
    void GetGeometry(sNodeGeometry& geometry) const;
    const sState& GetState() const { return m_state; }
    const sNodeRef& GetNodeRef() const { return m_node; }
    CPartitionLayout* GetContainer() const { return m_container; }
    const std::vector<std::unique_ptr<CPartitionLayout>>& GetNested() const { return m_nested; }
    // The labels: the volume name (and " [Active]"), and size, name and
    // state; empty while hidden (a container with boxes, processing).
    std::wstring GetNameText() const { return LabelsShown() ? m_state.name : std::wstring(); }
    std::wstring GetDetailsText() const { return LabelsShown() ? m_state.details : std::wstring(); }

    // Whether the sector lies in the box (first <= s <= first + total) and
    // its offset in pixels from the box's left edge.
    bool SectorToPixel(int64_t sector, int& offset) const;
    // One section per nested box, in the bar's pixels less one.
    void AddSections(partview::CAreaSectionSet& sections) const;
    // The deepest box at the point (bar coordinates), or null.
    CPartitionLayout* HitTest(POINT p);
    // This box and its nested boxes, in order (depth first).
    void Collect(std::vector<CPartitionLayout*>& boxes);
    // Draws the box (and its nested boxes) at its place.
    void Draw(HDC dc, bool enabled) const;

private:
    // Kernel lock held, node alive.
    void ReadState(CNode* node);
    void LayoutLogicalPartitions();
    bool LabelsShown() const;

    sNodeRef m_node;
    bool m_contextMenu;
    CPartitionLayout* m_container;
    bool m_selected = false;
    bool m_readOnly = false;
    bool m_processing = false;
    sState m_state;
    CRect m_rect;
    std::vector<std::unique_ptr<CPartitionLayout>> m_nested;
};

class CGhostPartitionLayout {
public:
    // The caller holds the kernel lock and vouches that the node lives.
    CGhostPartitionLayout(CNode* node, bool contextMenu);

    void SetRect(const CRect& rect) { m_rect = rect; }
    const CRect& GetRect() const { return m_rect; }
    void GetGeometry(sNodeGeometry& geometry) const;
    int64_t GetSize() const { return m_size; }
    void SetDenied(bool denied) { m_denied = denied; }
    bool IsDenied() const { return m_denied; }
    bool HasContextMenu() const { return m_contextMenu; }
    const sNodeRef& GetNodeRef() const { return m_node; }
    const std::wstring& GetTitle() const { return m_title; }
    void Draw(HDC dc) const;

private:
    sNodeRef m_node;
    bool m_contextMenu;
    bool m_denied = false;
    int64_t m_size = 0;
    int64_t m_firstSector = 0;
    int64_t m_totalSectors = 0;
    std::wstring m_title;
    CRect m_rect;
};
