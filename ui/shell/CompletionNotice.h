#pragma once
// The "Completed" notice of a finished action: shown only with both a text
// and a key, and not again once the user ticked "Don't show this message
// again" for that key.
#include <string>

void ShowCompletionNotice(const std::wstring& text, const std::wstring& key);
