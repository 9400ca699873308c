#pragma once
// CISearch: the Search facade. It owns its engine and hands every hit to
// the kernel's Events sink as a new File or Folder facade.
#include "kernel/api/Search.h"
#include "kernel/volumes/CKSearch.h"

#include <memory>

class CISearch : public Search, private CKSearchHits {
public:
    // Takes the engine over; null gives a search that finds nothing.
    explicit CISearch(CKSearch* engine);

    void Clear() override;
    void AddMask(const CKString& mask) override;
    void SetAttributeMask(uint32_t mask) override;
    void SetMinSize(int64_t bytes) override;
    void SetMaxSize(int64_t bytes) override;
    void SetCreatedFrom(const CKDateTime& time) override;
    void SetCreatedTo(const CKDateTime& time) override;
    void SetModifiedFrom(const CKDateTime& time) override;
    void SetModifiedTo(const CKDateTime& time) override;
    void SetAccessedFrom(const CKDateTime& time) override;
    void SetAccessedTo(const CKDateTime& time) override;
    void SetCaseSensitive(uint32_t flag) override;
    void SetExistingOnly(uint32_t flag) override;
    void SetDeletedOnly(uint32_t flag) override;
    uint32_t Run(uint32_t recursive) override;

    CKSearch* GetEngine() const { return m_engine.get(); }

private:
    void OnHit(CKEntry* entry, bool folder) override;
    bool IsListening() override;

    std::unique_ptr<CKSearch> m_engine;
};
