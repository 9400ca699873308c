#pragma once
// "Filter Detected Partitions": the page of a disk scan's sheet that
// chooses which found partitions its tree shows (file systems, quality,
// size range; "Advanced..." the structure masks). OK or Apply with a valid
// filter gives it to the node, which lists its partitions again; an
// invalid one (no file system, no quality, crossed or negative bounds)
// keeps the page open and changes nothing.
#include "ui/controls/DialogTemplate.h"
#include "nodes/NodeDetectedDrive.h"

#include <windows.h>
#include <prsht.h>

#include <memory>
#include <string>

class CNodeSuperScan;

// The advanced filter dialog on the record's structure masks (1 OK, 2
// Cancel). Installed by the program; without one "Advanced..." does nothing.
using AdvancedFilterEditor = int (*)(sPartitionFilter& filter);
AdvancedFilterEditor SetAdvancedFilterEditor(AdvancedFilterEditor editor);

class CScanFilterPage {
public:
    static constexpr uint32_t kDialogId = 10667;

    CScanFilterPage(CNodeSuperScan* node, const std::u16string& title);
    CScanFilterPage(const CScanFilterPage&) = delete;
    CScanFilterPage& operator=(const CScanFilterPage&) = delete;
    // The page for a sheet (null when it cannot be made); this object must
    // outlive the sheet.
    HPROPSHEETPAGE Create();

private:
    static INT_PTR CALLBACK DialogProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
    void Fill(const sPartitionFilter& filter);
    sPartitionFilter Read() const;
    void EnableGroups();
    void AfterCommand();
    bool Apply();

    CNodeSuperScan* m_node;
    std::wstring m_title;
    TemplateBuilder m_dialog;
    HWND m_page = nullptr;
    sPartitionFilter m_working; // what the page edits, from the node's filter
};
