/*
 * Passes search criteria to an engine and turns its hits into events. The constructor registers
 * this object as the engine's hit receiver, the setters store the criteria in the engine, and Run
 * starts the search, whose hits arrive in OnHit. The sink is kernel-wide rather than part of this
 * object, so it is looked up when needed. Without an engine the setters do nothing.
 */
#include "kernel/api/CISearch.h"

#include "kernel/api/CIFile.h"
#include "kernel/api/CIFolder.h"
#include "kernel/base/Events.h"
#include "kernel/base/EventsSink.h"
#include "kernel/volumes/CKEntry.h"

#include <new>

CISearch::CISearch(CKSearch* engine) : m_engine(engine)
{
    // The engine reports back through this pointer; since the engine is owned here, it is
    // destroyed together with its receiver.
    if (m_engine)
        m_engine->SetHits(this);
}

void CISearch::Clear()
{
    if (m_engine)
        m_engine->Reset();
}

void CISearch::AddMask(const CKString& mask)
{
    if (m_engine)
        m_engine->AddMask(mask);
}

void CISearch::SetAttributeMask(uint32_t mask)
{
    if (m_engine)
        m_engine->attributeMask = mask;
}

// The limits are stored as given, and nothing here checks that the minimum stays below the
// maximum.
void CISearch::SetMinSize(int64_t bytes)
{
    if (m_engine)
        m_engine->minSize = bytes;
}

void CISearch::SetMaxSize(int64_t bytes)
{
    if (m_engine)
        m_engine->maxSize = bytes;
}

void CISearch::SetCreatedFrom(const CKDateTime& time)
{
    if (m_engine)
        m_engine->createdFrom.Copy(time);
}

void CISearch::SetCreatedTo(const CKDateTime& time)
{
    if (m_engine)
        m_engine->createdTo.Copy(time);
}

void CISearch::SetModifiedFrom(const CKDateTime& time)
{
    if (m_engine)
        m_engine->modifiedFrom.Copy(time);
}

void CISearch::SetModifiedTo(const CKDateTime& time)
{
    if (m_engine)
        m_engine->modifiedTo.Copy(time);
}

void CISearch::SetAccessedFrom(const CKDateTime& time)
{
    if (m_engine)
        m_engine->accessedFrom.Copy(time);
}

void CISearch::SetAccessedTo(const CKDateTime& time)
{
    if (m_engine)
        m_engine->accessedTo.Copy(time);
}

void CISearch::SetCaseSensitive(uint32_t flag)
{
    if (m_engine)
        m_engine->caseSensitive = flag;
}

// This flag and deletedOnly are separate fields, and setting one does not clear the other. To
// switch from one to the other, pass 0 to the first.
void CISearch::SetExistingOnly(uint32_t flag)
{
    if (m_engine)
        m_engine->existingOnly = flag;
}

void CISearch::SetDeletedOnly(uint32_t flag)
{
    if (m_engine)
        m_engine->deletedOnly = flag;
}

// The result is 0 without an engine; any nonzero argument counts as recursive.
uint32_t CISearch::Run(uint32_t recursive) { return m_engine ? m_engine->Run(recursive != 0) : 0; }

bool CISearch::IsListening() { return GetKernelEvents() != nullptr; }

void CISearch::OnHit(CKEntry* entry, bool folder)
{
    Events* sink = GetKernelEvents();
    // Both tests come before the allocation, so no facade is made that nobody would receive.
    if (!sink || !entry)
        return;
    // The receiver owns the facade; out of memory, the hit is not sent.
    if (folder) {
        if (Folder* facade = new (std::nothrow) CIFolder(entry))
            sink->OnFolderFound(facade, entry->GetName(), entry->GetParentPath());
    } else {
        if (File* facade = new (std::nothrow) CIFile(entry))
            sink->OnFileFound(facade, entry->GetName(), entry->GetParentPath());
    }
}
