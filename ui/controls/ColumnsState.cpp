/*
 * Saves which columns of a table are visible as one profile string and reads it back by position,
 * so the table must keep its order between the two.
 */
#include "app/Profile.h"
#include "ui/controls/NodeListSource.h"

void SaveColumnsState(CProfile& settings, const std::u16string& key, const sNodeColumn* table, int32_t count)
{
    if (!table || count <= 0)
        return;
    std::u16string text;
    for (int32_t i = 0; i < count; ++i)
        text += table[i].visible ? u"1|" : u"0|";
    settings.WriteString(u"windows", key, text);
}

void LoadColumnsState(CProfile& settings, const std::u16string& key, sNodeColumn* table, int32_t count)
{
    if (!table || count <= 0)
        return;
    std::u16string text = settings.GetString(u"windows", key, u"");
    if (text.empty())
        return;
    // Example: "1|0|" shows column 0 and hides column 1; columns past the end of the text keep
    // their current state.
    size_t start = 0;
    for (int32_t i = 0; i < count && start < text.size(); ++i) {
        size_t bar = text.find(u'|', start);
        table[i].visible = text[start] == u'1' ? 1 : 0;
        if (bar == std::u16string::npos)
            break;
        start = bar + 1;
    }
}
