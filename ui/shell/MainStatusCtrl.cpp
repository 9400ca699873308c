#include "ui/shell/MainStatusCtrl.h"

namespace {
const sStatusPane kPanes[] = {{CMainStatusCtrl::kPaneStatus, kPaneRest},
                              {CMainStatusCtrl::kPaneProgress, 290},
                              {CMainStatusCtrl::kPaneLast, 26}};
} // namespace

HWND CMainStatusCtrl::CreateStatusBar(HWND frame)
{
    if (!Create(frame, kPanes, 3, kStatusBarId,
                WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | SBARS_SIZEGRIP))
        return nullptr;
    m_progress.Create(m_hWnd, nullptr, L"progress", WS_CHILD | PBS_SMOOTH, WS_EX_CLIENTEDGE);
    OnPanesLaidOut();
    return m_hWnd;
}

void CMainStatusCtrl::OnPanesLaidOut()
{
    RECT r{};
    if (!m_progress.IsWindow() || !GetPaneRect(kPaneProgress, &r))
        return;
    r.left -= 3;
    m_progress.MoveWindow(r);
}
