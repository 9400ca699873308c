/*
 * Groups documents by file extension and filters them, keeping each group's tree item in step with
 * what passes. StartFilter stores the filter and starts a worker; its FilterThreadProc prepares
 * the tree and calls ApplyFilter, which runs Filter on the entry's documents and, for a recursive
 * filter, on its sub-entries through their own ApplyFilter. Sub-entries gain or lose their tree
 * items by the number of documents that pass. Progress, messages and abort checks go through one
 * module-wide visualiser and do nothing while none is set.
 */
#include "ui/explorer/win32/DocumentsByExt.h"

#include "app/ApplicationLog.h"
#include "app/TextConvert.h"

#include <atomic>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <exception>

namespace {

// Atomic because worker threads read it. That covers the pointer alone: a call that has already
// loaded it goes on using the object, so a visualiser must outlive any filter still running.
std::atomic<CVisualingThread*> g_visualiser{nullptr};

// The nesting of ApplyFilter on this thread: only the outermost call
// reports, and a second filter thread counts on its own.
thread_local int32_t t_depth = 0;

// Counts down in the destructor, so the nesting stays right when a filter throws.
struct DepthHold {
    DepthHold() { ++t_depth; }
    ~DepthHold() { --t_depth; }
};

std::u16string Format(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
std::u16string Format(const char* format, ...)
{
    // Longer results are cut at 1023 bytes and still terminated.
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return U16FromUtf8(text);
}

// The tree's painting stays off while a filter runs over it.
class TreeFreeze {
public:
    explicit TreeFreeze(HWND tree) : m_tree(tree)
    {
        if (m_tree)
            ::SendMessageW(m_tree, WM_SETREDRAW, FALSE, 0);
    }
    // Painting has to be on again before the redraw is asked for. As a destructor this also runs
    // when the filter throws, so the tree cannot stay frozen.
    ~TreeFreeze()
    {
        if (m_tree) {
            ::SendMessageW(m_tree, WM_SETREDRAW, TRUE, 0);
            ::RedrawWindow(m_tree, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
        }
    }
    TreeFreeze(const TreeFreeze&) = delete;
    TreeFreeze& operator=(const TreeFreeze&) = delete;

private:
    HWND m_tree;
};

} // namespace

// ---- the set -------------------------------------------------------------------

DocumentsByExtSet::~DocumentsByExtSet() { Clear(); }

// Creates the entry on first use. Entries live on the heap, so the reference holds while others
// are added, until Clear. Find, by contrast, adds nothing and returns null for an unknown
// extension.
DocumentsByExt& DocumentsByExtSet::Get(const std::u16string& extension)
{
    std::unique_ptr<DocumentsByExt>& entry = m_entries[extension];
    if (!entry)
        entry = std::make_unique<DocumentsByExt>(extension);
    return *entry;
}

DocumentsByExt* DocumentsByExtSet::Find(const std::u16string& extension) const
{
    auto it = m_entries.find(extension);
    return it == m_entries.end() ? nullptr : it->second.get();
}

void DocumentsByExtSet::Clear() { m_entries.clear(); }

// ---- the entry -----------------------------------------------------------------

DocumentsByExt::DocumentsByExt() : m_documents(std::make_unique<CNodes>()) {}

DocumentsByExt::DocumentsByExt(std::u16string extension)
    : m_extension(std::move(extension)), m_documents(std::make_unique<CNodes>())
{
}

// The copy gets a document list of its own, filled from the other's. Sub-entries, filter and tree
// item are not taken over, so the copy starts without a place in the tree.
DocumentsByExt::DocumentsByExt(const DocumentsByExt& other)
    : CVisualingThread(), m_extension(other.m_extension), m_fileType(other.m_fileType),
      m_application(other.m_application), m_documents(std::make_unique<CNodes>()), m_image(other.m_image)
{
    if (other.m_documents)
        m_documents->Append(other.m_documents.get());
}

// Removes the sub-entries' tree items but not the entry's own, which holds a pointer to this
// object; ClearSubEntries shows the order: DeleteTreeItem first, then destruction.
DocumentsByExt::~DocumentsByExt()
{
    ClearSubEntries();
    if (m_documents)
        m_documents->RemoveAll(false);
}

void DocumentsByExt::SetModuleVisualiser(CVisualingThread* visualiser) { g_visualiser.store(visualiser); }

bool DocumentsByExt::IsAborted()
{
    CVisualingThread* v = g_visualiser.load();
    return v && v->IsAborted();
}

void DocumentsByExt::BeginProgress(int32_t minimum, int32_t maximum, bool main)
{
    if (CVisualingThread* v = g_visualiser.load())
        v->BeginProgress(minimum, maximum, main);
}

void DocumentsByExt::SetProgress(int32_t position, bool main)
{
    if (CVisualingThread* v = g_visualiser.load())
        v->SetProgress(position, main);
}

void DocumentsByExt::StepProgress()
{
    if (CVisualingThread* v = g_visualiser.load())
        v->StepProgress();
}

void DocumentsByExt::Finish(const std::u16string& text, const std::u16string& key)
{
    if (CVisualingThread* v = g_visualiser.load())
        v->Finish(text, key);
}

void DocumentsByExt::SetStatus(const std::u16string& title, const std::u16string& text)
{
    if (CVisualingThread* v = g_visualiser.load())
        v->SetStatus(title, text);
}

void DocumentsByExt::Message(int32_t level, const std::u16string& text)
{
    if (CVisualingThread* v = g_visualiser.load())
        v->Message(level, text);
}

// Counts the filtered list once there is one, otherwise all documents.
int32_t DocumentsByExt::PassingCount() const
{
    if (!m_documents)
        return 0;
    return m_documents->HasFiltered() ? m_documents->GetFiltered().GetCount() : m_documents->GetCount();
}

std::u16string DocumentsByExt::GetDisplayText() const
{
    if (!m_documents)
        return m_extension;
    const CFileFilter& filter = m_documents->GetFilter();
    // With extension "jpg", mask "*a*", deleted only and 3 of 10 documents found, the text is "jpg
    // ['*a*';deleted; 3 of 10]". Without a filter it is "jpg [10]", and a filter that found
    // nothing also takes the short form.
    if (filter != DefaultFileFilter() && filter.foundCount > 0) {
        std::u16string text = m_extension + u" [";
        if (!filter.mask.empty())
            text += u"'" + filter.mask + u"';";
        if (filter.deletedOnly)
            text += u"deleted;";
        return text + Format(" %" PRId64 " of %d]", filter.foundCount, m_documents->GetCount());
    }
    return m_extension + Format(" [%d]", PassingCount());
}

void DocumentsByExt::UpdateTreeItemText()
{
    if (!m_item || !m_tree)
        return;
    const std::u16string text = GetDisplayText();
    std::wstring wide(text.begin(), text.end());
    TVITEMW item{};
    item.mask = TVIF_TEXT | TVIF_HANDLE;
    item.hItem = m_item;
    item.pszText = wide.data();
    ::SendMessageW(m_tree, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

void DocumentsByExt::InsertTreeItem(HWND tree, HTREEITEM parent)
{
    const std::u16string text = GetDisplayText();
    std::wstring wide(text.begin(), text.end());
    TVINSERTSTRUCTW insert{};
    insert.hParent = parent;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
    insert.item.pszText = wide.data();
    insert.item.iImage = m_image;
    insert.item.iSelectedImage = m_image;
    // Ties the tree item to this object, which must therefore not be destroyed while the item
    // exists.
    insert.item.lParam = reinterpret_cast<LPARAM>(this);
    m_tree = tree;
    m_item = reinterpret_cast<HTREEITEM>(::SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
}

void DocumentsByExt::SetBold(bool bold)
{
    if (!m_item || !m_tree)
        return;
    TVITEMW item{};
    item.mask = TVIF_STATE | TVIF_HANDLE;
    item.hItem = m_item;
    item.state = bold ? TVIS_BOLD : 0;
    item.stateMask = TVIS_BOLD;
    ::SendMessageW(m_tree, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

// The tree control deletes child items along with their parent, so the handles of all nested
// entries are dropped too; otherwise they would point to items that are gone.
void DocumentsByExt::DeleteTreeItem()
{
    if (m_item && m_tree)
        ::SendMessageW(m_tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(m_item));
    ForgetTreeItems();
}

void DocumentsByExt::ForgetTreeItems()
{
    m_item = nullptr;
    for (auto& [extension, entry] : m_subEntries.Entries())
        entry->ForgetTreeItems();
}

// Needs this entry's own item in place, since it becomes the parent. Sub-entries that have an item
// already, or no passing documents, are skipped together with everything below them.
void DocumentsByExt::InsertPassingSubItems()
{
    for (auto& [extension, entry] : m_subEntries.Entries()) {
        if (entry->GetTreeItem() || entry->PassingCount() == 0)
            continue;
        entry->InsertTreeItem(m_tree, m_item);
        entry->InsertPassingSubItems();
    }
}

void DocumentsByExt::ClearSubEntries()
{
    // Items go before the entries, because each item carries a pointer to its entry.
    for (auto& [extension, entry] : m_subEntries.Entries())
        if (entry->GetTreeItem())
            entry->DeleteTreeItem();
    m_subEntries.Clear();
}

void DocumentsByExt::ApplyFilter(CFileFilter& filter)
{
    DepthHold depth;
    const bool outermost = t_depth == 1;
    // A failure is held back so that the outermost call still sends Finish, and is then thrown on
    // to the caller.
    std::exception_ptr failure;
    try {
        Filter(filter, outermost);
    } catch (...) {
        failure = std::current_exception();
    }
    if (outermost)
        Finish(Format("Filtering has been completed. Found %" PRId64 " items.", filter.foundCount), u"");
    if (failure)
        std::rethrow_exception(failure);
}

void DocumentsByExt::Filter(CFileFilter& filter, bool outermost)
{
    // FilterThreadProc passes the entry's own m_filter, while a parent entry passes its copy. In
    // the first case both names mean one object, so there is nothing to copy in or out.
    const bool own = &filter == &m_filter;
    if (!own) {
        m_filter = filter;
    }
    m_filter.foundCount = 0;
    if (own)
        filter.foundCount = 0;
    if (outermost) {
        Message(kLogInfo, u"Applying file filter.\n    " + m_filter.Describe());
        BeginProgress(0, static_cast<int32_t>(m_subEntries.Size()), !m_filter.recursive);
    }
    StepProgress();
    // The entry's own filter filters its documents without recursion.
    const bool recursive = m_filter.recursive;
    m_filter.recursive = false;
    try {
        m_documents->ApplyFilter(filter);
    } catch (...) {
        // The flag is put back on both paths, because it decides below whether the sub-entries are
        // filtered and belongs to the stored filter.
        m_filter.recursive = recursive;
        throw;
    }
    m_filter.recursive = recursive;
    if (!own)
        m_filter.foundCount = filter.foundCount;
    UpdateTreeItemText();
    SetBold(false);

    if (!m_filter.recursive)
        return;
    // Sub-entries count into this copy, so their finds do not alter this entry's own count.
    CFileFilter copy = m_filter;
    copy.foundCount = 0;
    // One failing sub-entry does not stop the others: each failure is reported as a message, and
    // the first is thrown again after the loop.
    std::exception_ptr firstFailure;
    for (auto& [extension, entry] : m_subEntries.Entries()) {
        StepProgress();
        try {
            entry->ApplyFilter(copy);
        } catch (const generic_exception& e) {
            Message(kLogError, u"File filter failed for \"" + extension + u"\": " + e.Message());
            if (!firstFailure)
                firstFailure = std::current_exception();
        } catch (...) {
            Message(kLogError, u"File filter failed for \"" + extension + u"\".");
            if (!firstFailure)
                firstFailure = std::current_exception();
        }
        const bool passes = entry->PassingCount() > 0;
        // The parent's item is required, since a null parent would put the new item at the root of
        // the tree.
        if (!entry->GetTreeItem() && passes && m_item) {
            entry->InsertTreeItem(m_tree, m_item);
            entry->UpdateTreeItemText();
            // While this entry had no item, its own filter run could not insert items for its
            // sub-entries, so those that pass are added now.
            entry->InsertPassingSubItems();
        } else if (entry->GetTreeItem() && !passes) {
            entry->DeleteTreeItem();
        }
    }
    if (firstFailure)
        std::rethrow_exception(firstFailure);
}

// The filter is stored before the worker starts, as the worker reads it from m_filter. The entry
// must outlive the worker, and the tree's thread must keep handling messages, because the worker's
// SendMessageW calls wait for it.
platform::ThreadHandle DocumentsByExt::StartFilter(const CFileFilter& filter)
{
    m_filter = filter;
    return StartWorker(&DocumentsByExt::FilterThreadProc, this);
}

// Returns 0 on success, 2 for a generic_exception and 1 for any other. A null argument also ends
// in 2, with no entry to report through.
uint32_t DocumentsByExt::FilterThreadProc(void* arg)
{
    auto* entry = static_cast<DocumentsByExt*>(arg);
    try {
        if (!entry)
            throw generic_exception(u"Invalid data to apply file filter", kExTrace);
        t_depth = 0;
        // The collapse is painted at once, before TreeFreeze turns painting off. The later
        // expansion happens while still frozen and appears when the freeze ends.
        HWND tree = entry->m_tree;
        if (tree && entry->m_item) {
            ::SendMessageW(tree, TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(entry->m_item));
            ::RedrawWindow(tree, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_ERASE | RDW_INVALIDATE);
        }
        TreeFreeze freeze(tree);
        entry->ApplyFilter(entry->m_filter);
        if (tree && entry->m_item)
            ::SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(entry->m_item));
        // Filter cleared the bold state on each entry it visited, so just the entry the filter was
        // started on ends up bold, and only if the filter is not the default one.
        entry->SetBold(entry->m_filter != DefaultFileFilter());
        return 0;
    } catch (const generic_exception& e) {
        if (entry)
            entry->ReportException(e);
        return 2;
    } catch (...) {
        const generic_exception e(u"Unknown error while processing File Filter", kExTrace);
        if (entry)
            entry->ReportException(e);
        return 1;
    }
}
