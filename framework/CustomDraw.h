#pragma once
// Custom-draw dispatch: a window that answers a child's NM_CUSTOMDRAW lists
// CHAIN_MSG_MAP(CCustomDraw<T>) in its map and defines the stages it
// wants; each answers CDRF_* flags. Stages it leaves alone draw by default.
#include "framework/MessageMap.h"

#include <windows.h>
#include <commctrl.h>

template <class T>
class CCustomDraw {
public:
    DWORD OnPrePaint(int, NMCUSTOMDRAW*) { return CDRF_DODEFAULT; }
    DWORD OnPostPaint(int, NMCUSTOMDRAW*) { return CDRF_DODEFAULT; }
    DWORD OnItemPrePaint(int, NMCUSTOMDRAW*) { return CDRF_DODEFAULT; }
    DWORD OnItemPostPaint(int, NMCUSTOMDRAW*) { return CDRF_DODEFAULT; }

    BEGIN_MSG_MAP(CCustomDraw)
        NOTIFY_CODE_HANDLER(NM_CUSTOMDRAW, OnCustomDraw)
    END_MSG_MAP()

private:
    LRESULT OnCustomDraw(int id, NMHDR* header, BOOL&)
    {
        T* self = static_cast<T*>(this);
        auto* cd = reinterpret_cast<NMCUSTOMDRAW*>(header);
        switch (cd->dwDrawStage) {
        case CDDS_PREPAINT:
            return self->OnPrePaint(id, cd);
        case CDDS_POSTPAINT:
            return self->OnPostPaint(id, cd);
        case CDDS_ITEMPREPAINT:
            return self->OnItemPrePaint(id, cd);
        case CDDS_ITEMPOSTPAINT:
            return self->OnItemPostPaint(id, cd);
        default:
            return CDRF_DODEFAULT;
        }
    }
};
