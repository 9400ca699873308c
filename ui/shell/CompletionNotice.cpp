/*
 * Turns a finished action's text and key into an OK-only box that can be silenced per key.
 */
#include "ui/shell/CompletionNotice.h"

#include "app/MessageButtons.h"
#include "ui/shell/MessageBox.h"

void ShowCompletionNotice(const std::wstring& text, const std::wstring& key)
{
    if (text.empty() || key.empty())
        return;
    bool useRemembered = true;
    CMessageBox::ShowRemembered(L"Completed", text, kMbOK, key, useRemembered, kIconCompleted);
}
