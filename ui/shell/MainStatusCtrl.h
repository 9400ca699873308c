#pragma once
// The main frame's status bar: pane 0 (the rest of the width) for status
// texts, pane 1 (290 pixels) for the progress bar and the selection
// summary, pane 2 (26 pixels). The progress bar, hidden until a progress
// runs, lies over pane 1, widened by 3 pixels to the left.
#include "framework/ProgressBarCtrl.h"
#include "framework/StatusBarCtrl.h"

#include <map>
#include <string>

class CMainStatusCtrl : public CMultiPaneStatusBarImpl<CMainStatusCtrl> {
public:
    DECLARE_WND_SUPERCLASS(L"KorvelisStatusBar", STATUSCLASSNAMEW)

    static constexpr UINT kStatusBarId = 59393;
    static constexpr int kPaneStatus = 0;
    static constexpr int kPaneProgress = 1;
    static constexpr int kPaneLast = 2;

    HWND CreateStatusBar(HWND frame);
    CProgressBarCtrl& GetProgressBar() { return m_progress; }

    // A text too long for its pane shows up to its last whole word that
    // fits, then "..."; line breaks show as blanks. The pane keeps the
    // whole text, which GetPaneText answers, and fits it again when the
    // bar's width changes.
    bool SetPaneText(int id, const std::wstring& text);
    std::wstring GetPaneText(int id) const;

protected:
    void OnPanesLaidOut() override;

private:
    bool ShowFitted(int id);

    CProgressBarCtrl m_progress;
    std::map<int, std::wstring> m_texts;
};
