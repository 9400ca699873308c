#pragma once
// CDiskUsageCtrl: a horizontal bar showing what share of a total is used,
// with a caption of a label and the percentage. The owner attaches it to a
// static control of a property page (SubclassWindow).
#include "framework/Gdi.h"
#include "framework/WindowImpl.h"

#include <cstdint>
#include <string>

class CDiskUsageCtrl : public CWindowImpl<CDiskUsageCtrl> {
public:
    CDiskUsageCtrl(uint64_t total, uint64_t used, const std::wstring& label, COLORREF barColour);
    ~CDiskUsageCtrl() override;

    // The share in whole percent, rounded down; 0 for a total of 0.
    int GetPercent() const;
    // The label followed by the percentage ("In Use: 33%").
    std::wstring GetCaption() const;

    void DoPaint(HDC dc);

    BEGIN_MSG_MAP(CDiskUsageCtrl)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
    END_MSG_MAP()

private:
    float Ratio() const;
    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);

    uint64_t m_total;
    uint64_t m_used;
    COLORREF m_barColour;
    std::wstring m_label;
};
