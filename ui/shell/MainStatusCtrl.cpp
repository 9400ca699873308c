/*
 * Keeps the whole text of the status panes while showing only what fits. SetPaneText stores a text
 * and ShowFitted cuts a copy of it for the bar, so a wider pane can later show more of the same
 * text. OnPanesLaidOut fits the stored texts again and moves the progress bar over its pane.
 */
#include "ui/shell/MainStatusCtrl.h"

#include "framework/Gdi.h"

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
    // The progress bar did not exist while the bar itself was being created, so it is put in its
    // place here.
    OnPanesLaidOut();
    return m_hWnd;
}

bool CMainStatusCtrl::SetPaneText(int id, const std::wstring& text)
{
    if (GetPaneIndex(id) < 0)
        return false;
    // Stored before it is shown, so the text is kept even when ShowFitted fails.
    m_texts[id] = text;
    return ShowFitted(id);
}

std::wstring CMainStatusCtrl::GetPaneText(int id) const
{
    const auto it = m_texts.find(id);
    return it == m_texts.end() ? CMultiPaneStatusBarImpl<CMainStatusCtrl>::GetPaneText(id) : it->second;
}

bool CMainStatusCtrl::ShowFitted(int id)
{
    const int index = GetPaneIndex(id);
    const auto it = m_texts.find(id);
    if (index < 0 || it == m_texts.end() || !IsWindow())
        return false;
    std::wstring text = it->second;
    for (wchar_t& c : text)
        if (c == L'\r' || c == L'\n' || c == L'\t')
            c = L' ';
    RECT pane{};
    // Without a pane rectangle the text goes to the bar uncut.
    if (GetPaneRect(id, &pane)) {
        // The bar draws its text with a few pixels' border on each side.
        const int room = static_cast<int>(pane.right - pane.left) - 8;
        CClientDC dc(m_hWnd);
        HFONT shown = GetFont();
        CSelectObject font(dc, shown ? shown : static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT)));
        auto width = [&](const std::wstring& t) {
            SIZE size{};
            ::GetTextExtentPoint32W(dc, t.c_str(), static_cast<int>(t.size()), &size);
            return static_cast<int>(size.cx);
        };
        if (room > 0 && width(text) > room) {
            std::wstring cut = text;
            // Drops one word a round: "Copying files, please wait" is tried as "Copying files,
            // please..." and then as "Copying files...", the comma going with the blank.
            while (!cut.empty()) {
                const size_t blank = cut.find_last_of(L' ');
                cut.resize(blank == std::wstring::npos ? 0 : blank);
                while (!cut.empty() && (cut.back() == L' ' || cut.back() == L',' || cut.back() == L'.'))
                    cut.pop_back();
                if (width(cut + L"...") <= room)
                    break;
            }
            // One long word: cut it by characters.
            if (cut.empty()) {
                cut = text;
                // A very narrow pane can use up the characters too, which leaves just the three
                // dots.
                while (!cut.empty() && width(cut + L"...") > room)
                    cut.pop_back();
            }
            text = cut + L"...";
        }
    }
    return SendMessage(SB_SETTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.c_str())) != 0;
}

void CMainStatusCtrl::OnPanesLaidOut()
{
    for (const auto& entry : m_texts)
        ShowFitted(entry.first);
    RECT r{};
    if (!m_progress.IsWindow() || !GetPaneRect(kPaneProgress, &r))
        return;
    r.left -= 3;
    m_progress.MoveWindow(r);
}
