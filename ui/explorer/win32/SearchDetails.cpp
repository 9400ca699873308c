/*
 * Turns a search's options and result counts into display text. BuildSearchDetails assembles a
 * tree of property rows and calls the date, size and attribute functions for the advanced part,
 * each of which gives a short "any" text when its criterion sets no limit. FilterInfoText stands
 * apart and makes one line for a filter. Nothing is kept between calls, apart from a constant
 * table of attribute names.
 */
#include "ui/explorer/win32/SearchDetails.h"

#include "app/ExternalLib.h"
#include "nodes/FileFilter.h"
#include "nodes/NodeKernel.h"
#include "nodes/PropertyItem.h"
#include "ui/commands/SearchCommand.h"

#include <string>

namespace {

// Widens byte by byte, which is right for the ASCII digits Number passes in; other encodings would
// need a real conversion.
std::u16string U16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// printf-style padding of texts that may hold any character: the width is
// counted in UTF-16 units, as the format counts its characters.
std::u16string PadLeft(const std::u16string& text, size_t width)
{
    // Text already at or over the width is returned whole, never cut, and the test also keeps the
    // subtraction from wrapping. With width 10, a text of 4 characters gets 6 spaces.
    return text.size() >= width ? text : std::u16string(width - text.size(), u' ') + text;
}

std::u16string PadRight(const std::u16string& text, size_t width)
{
    return text.size() >= width ? text : text + std::u16string(width - text.size(), u' ');
}

std::u16string Number(int64_t value) { return U16(std::to_string(value)); }

const char16_t* YesNo(bool flag) { return flag ? u"Yes" : u"No"; }

std::u16string ByteSize(int64_t bytes)
{
    std::u16string text;
    GetExternalLib().FormatByteSize(bytes, text, true);
    return text;
}

} // namespace

std::u16string SearchDateRangeText(const CSearchOptions& record)
{
    // The year 2999 in the upper date stands for no date limit, and the lower date is then not
    // looked at.
    if (record.dateTo.year == 2999)
        return u"Any File Date";
    // A lower date that yields no text is shown as an open start.
    std::u16string from = nodetext::Of(record.dateFrom.ToText());
    if (from.empty())
        from = u"Infinite small";
    return from + u" - " + PadRight(nodetext::Of(record.dateTo.ToText()), 15);
}

std::u16string SearchSizeRangeText(const CSearchOptions& record)
{
    // Both bounds must be open for the short text; with only one set, both are still printed.
    if (record.minSize == 0 && record.maxSize == CSearchOptions::kNoSizeLimit)
        return u"Any File Size";
    return PadLeft(ByteSize(record.minSize), 10) + u" - " + PadRight(ByteSize(record.maxSize), 10);
}

std::u16string SearchAttributesText(uint32_t mask)
{
    if (mask == 0xFFFFFFFFu)
        return u"All File Attributes";
    struct sName {
        uint32_t bit;
        const char16_t* name;
    };
    // Table order is output order, not bit order: 0x21 gives "Read Only; Archive; ", with the
    // trailing separator kept. The first ten values are the Windows file attribute bits. Bits
    // without an entry are passed over, and a mask of 0 gives an empty text.
    static const sName kNames[] = {
        {0x1, u"Read Only; "},   {0x2, u"Hidden; "},   {0x4, u"System; "},       {0x800, u"Compressed; "},
        {0x4000, u"Encrypted; "}, {0x20, u"Archive; "}, {0x10, u"Directory; "},   {0x100, u"Temporary; "},
        {0x80, u"Normal; "},     {0x200, u"Sparse; "}, {0x200000, u"MFT; "},     {0x400000, u"Resident; "},
    };
    std::u16string text;
    for (const sName& n : kNames)
        if (mask & n.bit)
            text += n.name;
    return text;
}

// The caller owns the returned root. The general and advanced pointers are only borrowed from it
// for adding rows, so they must not be deleted or outlive the tree.
std::unique_ptr<CPropertyItem> BuildSearchDetails(CSearchOptions& record, int64_t files, int64_t folders)
{
    auto root = std::make_unique<CPropertyItem>(u"Search Details", u"", u"", CPropertyItem::kExpanded);
    root->Add(u"Files found total", Number(files));
    root->Add(u"Folders found", Number(folders));
    root->Add(u"", u"");

    CPropertyItem* general = root->Add(u"General Search Options", u"", u"", CPropertyItem::kExpanded);
    general->Add(u"Criteria", record.JoinMasks());
    std::u16string targets;
    record.DescribeTargets(targets);
    general->Add(u"Searched in", targets);
    general->Add(u"Recursive Search", YesNo(record.recursive));
    general->Add(u"Deleted Only", YesNo(record.deletedOnly));
    general->Add(u"Existing Only", YesNo(record.existingOnly));
    general->Add(u"Match Case", YesNo(record.caseSensitive));

    CPropertyItem* advanced = root->Add(u"Advanced Search Options", u"", u"", CPropertyItem::kExpanded);
    // Any value other than 0 and 1 reads as Modified.
    advanced->Add(u"Date Type", record.dateType == 0 ? u"Accessed" : record.dateType == 1 ? u"Created" : u"Modified");
    advanced->Add(u"Date Range", SearchDateRangeText(record));
    advanced->Add(u"File Size Range", SearchSizeRangeText(record));
    advanced->Add(u"File Attributes", SearchAttributesText(record.attributeMask));
    return root;
}

std::wstring FilterInfoText(const CFileFilter& filter, int64_t shown, int64_t total)
{
    std::u16string text = u"Filter: [ ";
    // Without a mask this part is left out, as in "Filter: [ Among Deleted Only ]". The mask is
    // inserted as it stands, so a quote inside it is not escaped.
    if (!filter.mask.empty())
        text += u"'" + filter.mask + u"'; ";
    text += u"Among ";
    text += filter.deletedOnly ? u"Deleted Only" : u"All Files and Folders";
    text += u" ]  Displayed " + Number(shown) + u" of total " + Number(total) + u" items.";
    return std::wstring(text.begin(), text.end());
}
