/*
 * Builds the messages that tell the user why a store in the hex editor was refused or fell short.
 * ThrowIfIncomplete asks IncompleteNote for a text, which Format fills in, and throws only when
 * that text is not empty.
 */
#include "ui/hexedit/ViewContextTexts.h"

#include "app/GenericException.h"
#include "nodes/NodeKernel.h"
#include "ui/hexedit/ViewContext.h"

namespace hextext {

std::u16string Format(const char16_t* format, const std::u16string& a, const std::u16string& b,
                      const std::u16string& c)
{
    const std::u16string* values[] = {&a, &b, &c};
    std::u16string text(format);
    size_t from = 0;
    for (const std::u16string* v : values) {
        const size_t at = text.find(u"%s", from);
        if (at == std::u16string::npos)
            break;
        text.replace(at, 2, *v);
        // Searching goes on behind the inserted value, so a "%s" inside a file name is not taken
        // for the next placeholder.
        from = at + v->size();
    }
    return text;
}

std::u16string IncompleteNote(const HexStoreResult& result, const std::u16string& name,
                              const std::u16string& readOnlyReason)
{
    // Refusals are tested before the byte counts, so they are reported whatever was stored.
    if (result.readOnly)
        return readOnlyReason.empty() ? Format(u"'%s' is shown read-only.", name) : readOnlyReason;
    if (result.pending)
        return kKernelBusy;
    if (result.stored >= result.requested)
        return std::u16string();
    const std::u16string stored = nodetext::UNum(result.stored), requested = nodetext::UNum(result.requested);
    // Skipped bytes take precedence: the cut-at-end text is used only when nothing was skipped.
    return Format(result.cutAtEnd && !result.skipped ? kCutAtEnd : kSkipped, stored, requested, name);
}

void ThrowIfIncomplete(const HexStoreResult& result, const std::u16string& name, const std::u16string& readOnlyReason)
{
    const std::u16string note = IncompleteNote(result, name, readOnlyReason);
    if (!note.empty())
        throw generic_exception(note, result.readOnly || result.pending ? kExError : kExWarning);
}

} // namespace hextext
