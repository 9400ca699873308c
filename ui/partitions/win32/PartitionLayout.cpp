/*
 * Keeps, places and draws the boxes of a partition bar, where an extended partition holds nested
 * boxes for the partitions inside it. Refresh reads the nodes under the kernel lock into m_state,
 * and placing, hit testing, sector mapping and drawing work from that snapshot without touching a
 * node. A new rectangle or a refresh shares the container's width out again among its nested
 * boxes. The second class is an overlay for a found partition: it reads its node once, on
 * construction, and is drawn over a box area.
 */
#include "ui/partitions/win32/PartitionLayout.h"

#include "app/GenericException.h"
#include "ui/controls/WideString.h"
#include "framework/Gdi.h"
#include "kernel/api/Drive.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodePartition.h"
#include "ui/partitions/BarWidths.h"
#include "ui/partitions/PaintColours.h"
#include "ui/partitions/win32/BarPainting.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>


namespace {
constexpr COLORREF kBoxFill = RGB(240, 240, 240);
constexpr COLORREF kContainerFill = RGB(0, 210, 0);
constexpr COLORREF kFreeStrip = RGB(0, 0, 0);
constexpr COLORREF kLogicalStrip = RGB(0, 0, 250);
constexpr COLORREF kPrimaryStrip = RGB(0, 0, 180);
constexpr COLORREF kActiveMark = RGB(0, 250, 0);
constexpr COLORREF kLabelField = RGB(255, 250, 220);
constexpr COLORREF kSelectedField = RGB(255, 195, 60);

// Deflating a small box can leave an empty or inverted rectangle; such parts are not drawn.
bool Fits(const CRect& r) { return r.right > r.left && r.bottom > r.top; }
} // namespace

// ---- CPartitionLayout ---------------------------------------------------------

CPartitionLayout::CPartitionLayout(CNode* node, bool contextMenu, CPartitionLayout* container)
    : m_node(sNodeRef::Of(node)), m_contextMenu(contextMenu), m_container(container)
{
}

void CPartitionLayout::ReadState(CNode* node)
{
    // A node that is no partition leaves the state as it was.
    auto* p = dynamic_cast<CNodePartition*>(node);
    if (!p)
        return;
    p->ResetCache();
    // Collected in a local and moved over at the end, so an exception on the way leaves the former
    // state whole.
    sState s;
    s.unallocated = p->IsUnallocated();
    s.extended = p->IsExtended();
    s.unrecognized = p->IsUnrecognized();
    s.logical = p->IsLogical();
    s.active = p->IsActive();
    s.ready = p->IsReady();
    s.size = p->GetTotalSize();
    try {
        sNodeGeometry g;
        p->GetGeometry(g);
        s.firstSector = g.firstSector;
        s.totalSectors = g.totalSectors;
    } catch (const generic_exception&) {
        // A record without its kernel part shows no sectors.
    }
    s.name = ToWide(p->GetColumnText(nodecolumn::kVolumeName)) + (s.active ? L" [Active]" : L"");
    s.details = ToWide(p->GetColumnText(nodecolumn::kTotalSize)) + L" " + ToWide(p->GetColumnText(nodecolumn::kName)) +
                L" " + (s.ready ? L"" : L"[Not Ready]");
    m_state = std::move(s);
}

bool CPartitionLayout::Refresh()
{
    // Without the lock the box keeps showing what it last read, and false tells the caller that
    // nothing was renewed. The same holds when the node is gone. The node pointers below are used
    // only while the lock is held.
    CKernelTry hold;
    if (!hold.Held())
        return false;
    CNode* node = m_node.Live();
    if (!node)
        return false;
    ReadState(node);
    if (m_state.extended) {
        // The nested boxes stand for the container's partitions: when those
        // were replaced, the boxes are made anew.
        if (!node->IsPopulated())
            node->Populate(true);
        std::vector<CNode*> children;
        for (int32_t i = 0; i < node->GetChildCount(); ++i) {
            CNode* c = node->GetChild(i);
            // An exact match of type: a class derived from CNodePartition gets no box, though the
            // dynamic_cast in ReadState would accept it.
            if (c && typeid(*c) == typeid(CNodePartition))
                children.push_back(c);
        }
        // Order counts as well: child i must be the very node of box i and carry the same serial,
        // so partitions that merely swapped places also lead to new boxes.
        bool same = children.size() == m_nested.size();
        for (size_t i = 0; same && i < children.size(); ++i)
            same = m_nested[i]->m_node.Is(children[i]) && m_nested[i]->m_node.serial == children[i]->GetSerial();
        if (!same) {
            // Pointers to nested boxes that HitTest or Collect handed out earlier are invalid from
            // here on, and a selection among these boxes is lost.
            m_nested.clear();
            for (CNode* c : children) {
                auto box = std::make_unique<CPartitionLayout>(c, m_contextMenu, this);
                box->m_readOnly = m_readOnly;
                m_nested.push_back(std::move(box));
            }
        }
    }
    for (auto& box : m_nested)
        box->Refresh();
    // Comes after the nested boxes have been refreshed, because their sizes determine the widths.
    LayoutLogicalPartitions();
    return true;
}

bool CPartitionLayout::LabelsShown() const
{
    return !m_processing && !(m_state.extended && !m_nested.empty());
}

void CPartitionLayout::SetRect(const CRect& rect)
{
    m_rect = rect;
    LayoutLogicalPartitions();
}

void CPartitionLayout::LayoutLogicalPartitions()
{
    if (!m_state.extended || m_nested.empty())
        return;
    // The boxes start 2 pixels inside the left edge. In a container from 0 to 200 there are 198
    // pixels to share, so boxes that use them all end at 200.
    const int width = m_rect.Width() - 2;
    if (width < 0)
        return;
    std::vector<double> sizes;
    for (auto& box : m_nested)
        sizes.push_back(partview::ToMiB(box->GetSize()));
    const std::vector<int32_t> widths =
        partview::BlendedWidths(width, partview::ToMiB(m_state.size), sizes, partview::kContainerLinearShare);
    CRect running = m_rect;
    running.DeflateRect(2, 2);
    for (size_t i = 0; i < m_nested.size(); ++i) {
        // Each box begins where the one before it ends. In a container too flat for the inset the
        // height becomes zero, not negative.
        CRect r(running.left, running.top, running.left + widths[i], running.bottom > running.top ? running.bottom : running.top);
        m_nested[i]->SetRect(r);
        running.left = r.right;
    }
}

void CPartitionLayout::SetReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    // The selection is dropped for good; leaving read-only mode does not bring it back.
    if (readOnly)
        m_selected = false;
    for (auto& box : m_nested)
        box->SetReadOnly(readOnly);
}

void CPartitionLayout::SetProcessing(bool processing)
{
    m_processing = processing;
    for (auto& box : m_nested)
        box->SetProcessing(processing);
}

void CPartitionLayout::GetGeometry(sNodeGeometry& geometry) const
{
    geometry.firstSector = m_state.firstSector;
    geometry.totalSectors = m_state.totalSectors;
}

// Finds the pixel offset of a sector from this box's own left edge, asking the nested boxes first
// because they place their sectors more exactly than the container's scale. False means the sector
// lies outside.
bool CPartitionLayout::SectorToPixel(int64_t sector, int& offset) const
{
    for (const auto& box : m_nested) {
        int inner = 0;
        if (box->SectorToPixel(sector, inner)) {
            // The nested offset counts from the nested box and is shifted to this one: 5 in a box
            // at 52 within a container at 10 gives 47.
            offset = inner + box->m_rect.left - m_rect.left;
            return true;
        }
    }
    const int64_t first = m_state.firstSector, total = m_state.totalSectors;
    // The sector just past the end is accepted and lands on the right edge. On a border between
    // two nested boxes the earlier one therefore answers.
    if (sector < first || total < 0 || sector - first > total)
        return false;
    // Linear within the box: 250 pixels for 1000 sectors put the 400th sector after the first at
    // 100. An empty partition maps to 0, which avoids the division by zero.
    offset = total == 0 ? 0
                        : static_cast<int>(std::trunc(static_cast<double>(m_rect.Width()) / static_cast<double>(total) *
                                                      static_cast<double>(sector - first)));
    return true;
}

// Adds the directly nested boxes only, so a box without any adds nothing. The end sector of a
// section is the first one after the partition, and both pixel edges lie one to the left of the
// box's.
void CPartitionLayout::AddSections(partview::CAreaSectionSet& sections) const
{
    for (const auto& box : m_nested) {
        partview::CAreaSection s(box->m_rect.left - 1, box->m_state.firstSector, box->m_rect.right - 1,
                                 box->m_state.firstSector + box->m_state.totalSectors);
        s.free = box->IsUnallocated();
        sections.Add(s);
    }
}

// Gives the innermost box under the point, or null outside. PtInRect leaves out the right and
// bottom edges, so of two adjoining boxes only one can match. The pointer is not owned and lasts
// until the nested boxes are rebuilt.
CPartitionLayout* CPartitionLayout::HitTest(POINT p)
{
    if (!m_rect.PtInRect(p))
        return nullptr;
    for (auto& box : m_nested)
        if (CPartitionLayout* inner = box->HitTest(p))
            return inner;
    return this;
}

void CPartitionLayout::Collect(std::vector<CPartitionLayout*>& boxes)
{
    // The container comes before the boxes inside it.
    boxes.push_back(this);
    for (auto& box : m_nested)
        box->Collect(boxes);
}

void CPartitionLayout::Draw(HDC dc, bool enabled) const
{
    if (!Fits(m_rect))
        return;
    // While processing, a container is drawn like an ordinary box, hiding its nested boxes behind
    // the progress text.
    const bool container = m_state.extended && !m_processing;
    COLORREF fill = container ? kContainerFill : kBoxFill;
    COLORREF strip = m_state.unallocated ? kFreeStrip : (m_state.logical ? kLogicalStrip : kPrimaryStrip);
    COLORREF mark = kActiveMark;
    COLORREF field = kLabelField;
    // Selection takes precedence over the disabled look for fill, strip and field; the label
    // colours further down go by enabled alone.
    if (m_selected) {
        fill = partview::Darker(fill, 20);
        strip = partview::Lighter(strip, 30);
        mark = partview::Lighter(mark, 30);
        field = kSelectedField;
    } else if (!enabled) {
        fill = RGB(140, 140, 140);
        field = RGB(160, 160, 160);
        strip = partview::Greyed(strip);
        mark = partview::Greyed(mark);
    }
    CRect r = m_rect;
    if (container) {
        // Its edge lies a pixel outside the box; inside, its nested boxes
        // cover it, leaving a green frame.
        partview::FillSolid(dc, r, fill);
        for (const auto& box : m_nested)
            box->Draw(dc, enabled);
        return;
    }
    partview::FillSolid(dc, r, fill);
    ::DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT);

    CRect stripRect = r;
    stripRect.DeflateRect(2, 2);
    stripRect.bottom = stripRect.top + 6;
    if (Fits(stripRect)) {
        // When no stripe brush is to be had, the plain strip colour takes its place.
        HBRUSH stripes = (m_processing || m_state.unrecognized) ? partview::StripeBrush() : nullptr;
        if (stripes) {
            // The stripes run on from the bar's origin: neighbours match up.
            ::FillRect(dc, &stripRect, stripes);
        } else {
            partview::FillSolid(dc, stripRect, strip);
        }
        if (!m_processing && m_state.active) {
            CRect markRect = stripRect;
            markRect.DeflateRect(1, 1);
            // The active mark is at most 6 pixels wide and gives way to a narrower strip.
            markRect.right = std::min<LONG>(markRect.left + 6, markRect.right);
            if (Fits(markRect))
                partview::FillSolid(dc, markRect, mark);
        }
    }
    CRect fieldRect = r;
    fieldRect.DeflateRect(2, 2);
    // One pixel of the box colour stays between strip and field: with the box's top at 0 the strip
    // covers 2 to 8 and the field starts at 9.
    fieldRect.top = stripRect.bottom + 1;
    if (!Fits(fieldRect))
        return;
    partview::FillSolid(dc, fieldRect, field);
    ::DrawEdge(dc, &fieldRect, BDR_SUNKENOUTER, BF_RECT);
    if (m_processing) {
        partview::StateTextPainter().DrawText(dc, L"Processing... ", fieldRect,
                                              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS, true);
        return;
    }
    // A box narrower than 8 pixels keeps its field but gets no text.
    if (!LabelsShown() || m_rect.Width() < 8)
        return;
    // The labels: the name from (5, 11), the details from (8, 25), both to
    // 2 pixels before the right edge; greyed 40 % towards white when disabled.
    const CRect name(r.left + 5, r.top + 11, r.right - 2, r.top + 25);
    const CRect details(r.left + 8, r.top + 25, r.right - 2, r.bottom - 2);
    CTextPainter& namePainter = partview::BoxNamePainter();
    namePainter.SetTextColour(enabled ? RGB(0, 0, 140) : partview::Lighter(RGB(0, 0, 140), 40));
    if (Fits(name))
        namePainter.DrawText(dc, m_state.name, name, DT_WORD_ELLIPSIS | DT_NOPREFIX, true);
    if (Fits(details)) {
        CTextPainter& detailsPainter = partview::BoxDetailsPainter();
        detailsPainter.SetTextColour(enabled ? RGB(0, 0, 0) : partview::Lighter(RGB(0, 0, 0), 40));
        detailsPainter.DrawText(dc, m_state.details, details, DT_WORD_ELLIPSIS | DT_NOPREFIX, true);
    }
}

// ---- CGhostPartitionLayout ------------------------------------------------------

CGhostPartitionLayout::CGhostPartitionLayout(CNode* node, bool contextMenu)
    : m_node(sNodeRef::Of(node)), m_contextMenu(contextMenu)
{
    auto* drive = dynamic_cast<CNodeDrive*>(node);
    // For a node that is no drive the title stays empty and the geometry at its initial values.
    if (!drive)
        return;
    sNodeGeometry g;
    drive->GetGeometry(g);
    m_firstSector = g.firstSector;
    m_totalSectors = g.totalSectors;
    if (Drive* d = drive->GetDrive())
        m_size = static_cast<int64_t>(d->GetTotalSize());
    // Volume name and file system, such as "Data [NTFS]".
    m_title = ToWide(node->GetColumnText(nodecolumn::kVolumeName)) + L" [" +
              ToWide(node->GetColumnText(nodecolumn::kFileSystem)) + L"]";
}

void CGhostPartitionLayout::GetGeometry(sNodeGeometry& geometry) const
{
    geometry.firstSector = m_firstSector;
    geometry.totalSectors = m_totalSectors;
}

void CGhostPartitionLayout::Draw(HDC dc) const
{
    if (!Fits(m_rect))
        return;
    // Over the box area: a pixel wider on both sides, a pixel shorter.
    CRect r = m_rect;
    r.left -= 1;
    r.right += 1;
    r.bottom -= 1;
    // Red stands for a denied place, dark green for a possible one; the second text line says the
    // same in words.
    partview::FillSolid(dc, r, m_denied ? RGB(255, 0, 0) : RGB(0, 100, 0));
    ::DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT);
    CRect strip = r;
    strip.DeflateRect(2, 2);
    strip.bottom = strip.top + 6;
    if (Fits(strip)) {
        if (HBRUSH stripes = partview::StripeBrush())
            ::FillRect(dc, &strip, stripes);
        else
            partview::FillSolid(dc, strip, RGB(0, 0, 0));
        ::DrawEdge(dc, &strip, BDR_SUNKENOUTER, BF_RECT);
    }
    CRect field = r;
    field.DeflateRect(2, 2);
    field.top = strip.bottom + 1;
    // The field is not filled, only edged, so the text stands directly on that red or green.
    if (!Fits(field))
        return;
    ::DrawEdge(dc, &field, BDR_SUNKENOUTER, BF_RECT);
    CRect line = field;
    // Both text lines are 22 pixels high and centred vertically, but the second is moved down by
    // only 15. They overlap by 7, and their middles lie at 11 and 26 below the field's top.
    line.bottom = line.top + 22;
    const UINT format = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
    partview::OverlayTextPainter().DrawText(dc, m_title, line, format, true);
    line.OffsetRect(0, 15);
    partview::OverlayTextPainter().DrawText(dc, m_denied ? L"Denied" : L"Recoverable", line, format, true);
}
