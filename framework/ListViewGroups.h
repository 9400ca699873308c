/*
 * Extends the list view wrapper with groups and with rows that the control itself stores, instead
 * of asking the parent for them. Usual order: insert the columns, turn group view on, insert the
 * groups, then the rows, each naming its group by id. InsertItem fills the first column and
 * SetItemText the others. Groups are addressed by the caller's id, rows by index.
 */
#pragma once
// A report list view whose rows stand in groups under a header (group
// view), with rows inserted one by one: text, image, item data, group.
#include "framework/ListViewCtrl.h"

#include <commctrl.h>

#include <string>

class CListViewGroups : public CListViewCtrl {
public:
    CListViewGroups(HWND wnd = nullptr) : CListViewCtrl(wnd) {}

    // The control answers 1 when the mode changed, 0 when it was already so and -1 on failure, so
    // both non-negative answers are success.
    bool EnableGroupView(bool on) { return SendMessage(LVM_ENABLEGROUPVIEW, on ? TRUE : FALSE) >= 0; }
    // A group with a left-aligned header; -1 when the list refuses it.
    int InsertGroup(int groupId, const std::wstring& header)
    {
        LVGROUP group{};
        // The control checks the size to learn which version of the structure it was given.
        group.cbSize = sizeof group;
        group.mask = LVGF_HEADER | LVGF_GROUPID | LVGF_ALIGN;
        group.pszHeader = const_cast<wchar_t*>(header.c_str());
        group.iGroupId = groupId;
        group.uAlign = LVGA_HEADER_LEFT;
        // Index -1 puts the group after the existing ones.
        return static_cast<int>(SendMessage(LVM_INSERTGROUP, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&group)));
    }
    void RemoveAllGroups() { SendMessage(LVM_REMOVEALLGROUPS); }
    int GetGroupCount() const { return static_cast<int>(SendMessage(LVM_GETGROUPCOUNT)); }
    // The header of the group with this id; empty when there is none.
    std::wstring GetGroupHeader(int groupId) const
    {
        // Holds 511 characters and the terminator.
        wchar_t text[512] = {};
        LVGROUP group{};
        group.cbSize = sizeof group;
        group.mask = LVGF_HEADER;
        group.pszHeader = text;
        group.cchHeader = 512;
        if (SendMessage(LVM_GETGROUPINFO, static_cast<WPARAM>(groupId), reinterpret_cast<LPARAM>(&group)) < 0)
            return std::wstring();
        return text;
    }

    // Returns the index the row really got, or -1. In a sorted list it can differ from the one
    // asked for, so later calls should use the result.
    int InsertItem(int row, const std::wstring& text, int image, LPARAM data, int groupId)
    {
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM | LVIF_GROUPID;
        item.iItem = row;
        item.pszText = const_cast<wchar_t*>(text.c_str());
        item.iImage = image;
        item.lParam = data;
        item.iGroupId = groupId;
        return static_cast<int>(SendMessage(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    }
    bool SetItemText(int row, int column, const std::wstring& text)
    {
        LVITEMW item{};
        // Column 0 is the row's own text; the row itself travels in the message's WPARAM.
        item.iSubItem = column;
        item.pszText = const_cast<wchar_t*>(text.c_str());
        return SendMessage(LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item)) != 0;
    }
    LPARAM GetItemData(int row) const
    {
        LVITEMW item{};
        item.mask = LVIF_PARAM;
        item.iItem = row;
        // A row that does not exist gives 0, the same as a row stored with data 0.
        return SendMessage(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)) ? item.lParam : 0;
    }
    int GetItemGroup(int row) const
    {
        LVITEMW item{};
        item.mask = LVIF_GROUPID;
        item.iItem = row;
        // Stays -1 if the control does not fill it in.
        item.iGroupId = -1;
        return SendMessage(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)) ? item.iGroupId : -1;
    }
    bool DeleteAllItems() { return SendMessage(LVM_DELETEALLITEMS) != 0; }
    void DeleteAllColumns()
    {
        // Column 0 is deleted until the message fails; the remaining columns move down each time,
        // so no count is needed.
        while (SendMessage(LVM_DELETECOLUMN, 0) != 0) {
        }
    }
    int GetColumnCount() const
    {
        // The list view has no message for its column count, so its header control is asked;
        // without a header the answer is 0.
        HWND header = reinterpret_cast<HWND>(SendMessage(LVM_GETHEADER));
        return header ? static_cast<int>(::SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
    }
    // The next row after `after` (-1: from the top) with the state flags.
    int GetNextItem(int after, UINT flags) const
    {
        // The search starts behind the given row. To visit each selected row, pass LVNI_SELECTED,
        // start with -1 and feed each result back in until -1 returns.
        return static_cast<int>(SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(after), MAKELPARAM(flags, 0)));
    }
    bool SelectItem(int row, bool select)
    {
        LVITEMW item{};
        // The mask limits the change to selection and focus. Other rows are not deselected here,
        // so in a multiple-selection list earlier choices remain.
        item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        item.state = select ? LVIS_SELECTED | LVIS_FOCUSED : 0;
        return SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item)) != 0;
    }
};
