// The search criteria: defaults, the settings, the masks and the report.
#include "ui/commands/SearchCommand.h"

#include "app/ExternalLib.h"
#include "app/Platform.h"
#include "app/TextConvert.h"
#include "nodes/SearchContext.h"
#include "ui/commands/CommandText.h"

#include <ctime>

using commandtext::Padded;
using commandtext::YesNo;

namespace {
struct sAttributeWord {
    uint32_t bit;
    const char16_t* word;
};
// In the order the report lists them.
constexpr sAttributeWord kAttributeWords[] = {
    {0x1, u"Read Only; "},  {0x2, u"Hidden; "},       {0x4, u"System; "},    {0x800, u"Compressed; "},
    {0x4000, u"Encrypted; "}, {0x20, u"Archive; "},   {0x10, u"Directory; "}, {0x100, u"Temporary; "},
    {0x80, u"Normal; "},    {0x200, u"Sparse; "},     {0x200000, u"MFT; "},  {0x400000, u"Resident; "},
};

// The underscore keeps these keys, "search_0" and up, apart from the "search1", "search2" entries
// that CRecentMasks writes to a section of the same default name.
std::u16string HistoryKey(int32_t index)
{
    return u"search_" + commandtext::Decimal(index);
}

// Both sides go through their file time, so the open ends are recognised by the moment they stand
// for.
bool SameMoment(const CKDateTime& a, const CKDateTime& b) { return a.ToFileTime() == b.ToFileTime(); }
} // namespace

// The C library counts tm_year from 1900 and tm_mon from 0, hence the two corrections. The result
// depends on the local zone: one hour east of UTC the epoch reads 1970-01-01 01:00:00. If the
// conversion fails, plain 1970-01-01 00:00:00 stands in.
CKDateTime MinSearchDate()
{
    CKDateTime date;
    std::tm local{};
    if (platform::LocalTime(0, local))
        date.Set(static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint8_t>(local.tm_mon + 1),
                 static_cast<uint8_t>(local.tm_mday), static_cast<uint8_t>(local.tm_hour),
                 static_cast<uint8_t>(local.tm_min), static_cast<uint8_t>(local.tm_sec));
    else
        date.Set(1970, 1, 1, 0, 0, 0);
    return date;
}

CKDateTime MaxSearchDate()
{
    CKDateTime date;
    date.SetMax();
    return date;
}

// Defaults come first because Load replaces just the four flags and the mask history; the mask
// text, sizes, dates and attribute mask would otherwise keep no settled start value. Both calls
// are virtual but run in a constructor, so this class's own versions are used.
CSearchOptions::CSearchOptions(Events* events, std::u16string section)
    : CCommandPersistence(std::move(section)), CCommandOptions(events)
{
    SetDefaults();
    Load();
}

CSearchOptions::~CSearchOptions() { ClearSearchContexts(); }

// The mask history and the targets stay as they are; only the criteria are put back.
void CSearchOptions::SetDefaults()
{
    maskText = u"*.*";
    maskList.clear();
    recursive = true;
    caseSensitive = false;
    deletedOnly = false;
    existingOnly = false;
    minSize = 0;
    maxSize = kNoSizeLimit;
    dateFrom = MinSearchDate();
    dateTo = MaxSearchDate();
    attributeMask = 0xFFFFFFFF;
}

void CSearchOptions::Save()
{
    WriteBool(u"delonly", deletedOnly);
    WriteBool(u"matchcase", caseSensitive);
    WriteBool(u"existonly", existingOnly);
    WriteBool(u"recursive", recursive);
    // Newest first: the last entry under index 0.
    int32_t index = 0;
    // With the history {a, b, c}, c goes to search_0, b to search_1 and a to search_2. At most
    // kHistoryKeys entries are written, so the oldest are the ones left out.
    for (auto it = maskHistory.rbegin(); it != maskHistory.rend() && index < kHistoryKeys; ++it, ++index)
        WriteString(HistoryKey(index), *it);
}

void CSearchOptions::Load()
{
    deletedOnly = GetFlagStrict(u"delonly", false);
    caseSensitive = GetFlagStrict(u"matchcase", false);
    existingOnly = GetFlagStrict(u"existonly", false);
    recursive = GetFlagStrict(u"recursive", true);
    maskHistory.clear();
    // Save stores the newest under index 0, so counting down brings the oldest in first and
    // restores the order maskHistory keeps. Keys without a value are skipped, which makes a short
    // history harmless.
    for (int32_t index = kHistoryKeys; index >= 0; --index) {
        const std::u16string value = GetString(HistoryKey(index), u"");
        // Longer than the mask field holds: no text this program wrote.
        if (!value.empty() && value.size() <= kMaxMaskText)
            maskHistory.push_back(value);
    }
}

// Works on a trimmed copy, so maskText keeps what the user typed. "*.doc; ;*.txt" gives the two
// masks "*.doc" and "*.txt": parts are trimmed and blank ones dropped. JoinMasks and Describe read
// maskList, so they show the typed masks only after this has run.
void CSearchOptions::PrepareMasks()
{
    maskList.clear();
    std::u16string text(TrimBlanks(maskText));
    // Cut to the length that Load accepts; a longer entry would be saved and then refused at the
    // next start.
    if (text.size() > kMaxMaskText)
        text.resize(kMaxMaskText);
    if (text.empty())
        text = u"*.*";
    size_t from = 0;
    // A text ending in ';' makes from equal to the size once more; substr allows that position and
    // yields an empty part. After the last part from is size + 1, which ends the loop.
    while (from <= text.size()) {
        size_t end = text.find(u';', from);
        if (end == std::u16string::npos)
            end = text.size();
        const std::u16string part(TrimBlanks(std::u16string_view(text).substr(from, end - from)));
        if (!part.empty())
            maskList.push_back(part);
        from = end + 1;
    }
    // A text already in the history keeps its old place and is not moved to the newest end. The
    // comparison is exact, so "*.DOC" and "*.doc" are two entries.
    for (const std::u16string& entry : maskHistory)
        if (entry == text)
            return;
    maskHistory.push_back(text);
}

// A separator follows each mask and the trim takes off the final blank alone, so {"*.doc",
// "*.txt"} becomes "*.doc; *.txt;". An empty list gives an empty text.
std::u16string CSearchOptions::JoinMasks() const
{
    std::u16string text;
    for (const std::u16string& mask : maskList)
        text += mask + u"; ";
    return std::u16string(TrimBlanks(text));
}

// One moved end is enough to make a range; the other may still be open. The open ends are computed
// anew for the comparison, so dateFrom has to come from MinSearchDate to count as open.
bool CSearchOptions::HasDateRange() const
{
    return !SameMoment(dateFrom, MinSearchDate()) || !SameMoment(dateTo, MaxSearchDate());
}

// Replaces the text passed in, it does not append. The labels are padded by hand to a common
// column, so a changed label needs its blanks adjusted too.
void CSearchOptions::Describe(std::u16string& text)
{
    // Built whole, however long the target names are.
    std::u16string targets;
    DescribeTargets(targets);
    text = u"Search in:                          " + Padded(targets, 30) + u"\n";
    text += u"\n";
    text += u"General Search Criteria:\n";
    text += u"  Looking for:                        " + Padded(JoinMasks(), 30) + u"\n";
    text += u"  Recursive search in subdirectories: " + Padded(YesNo(recursive), 30) + u"\n";
    text += u"  Case sensitive search:              " + Padded(YesNo(caseSensitive), 30) + u"\n";
    text += u"  Search among deleted only:          " + Padded(YesNo(deletedOnly), 30) + u"\n";
    text += u"  Search among existing only:         " + Padded(YesNo(existingOnly), 30) + u"\n";
    text += u"\n";
    text += u"File Date Criteria:\n";
    // A value other than 0 or 1 reads as Modified.
    const std::u16string type = dateType == 0 ? u"Accessed" : dateType == 1 ? u"Created" : u"Modified";
    text += u"  Date Type:                          " + Padded(type, 30) + u"\n";
    const std::u16string from =
        SameMoment(dateFrom, MinSearchDate()) ? u"Infinite small" : U16FromCKString(dateFrom.ToText());
    const std::u16string to =
        SameMoment(dateTo, MaxSearchDate()) ? u"Infinite large" : U16FromCKString(dateTo.ToText());
    text += u"  Date Range:        " + Padded(from, 30) + u" - " + to + u"\n";
    // "Any size" needs both ends open. With only a minimum, the upper end keeps the word
    // "Infinite"; with only a maximum, the lower end is the formatted 0.
    if (minSize == 0 && maxSize == kNoSizeLimit) {
        text += u"File Size Criteria:                    " + Padded(u"Any size", 30) + u"\n";
    } else {
        std::u16string low, high = u"Infinite";
        GetExternalLib().FormatByteSize(minSize, low, true);
        if (maxSize != kNoSizeLimit)
            GetExternalLib().FormatByteSize(maxSize, high, true);
        text += u"File Size Criteria:                    " + low + u" - " + high + u"\n";
    }
    text += u"File Attributes Criteria:              ";
    // All bits set is the mark for no attribute filter, so it is tested before single bits.
    // Otherwise a mask of 0x3 lists "Read Only; Hidden; ", and a mask of 0 lists no word.
    if (attributeMask == 0xFFFFFFFF) {
        text += Padded(u"Any file attribute", 30) + u"\n";
    } else {
        text += u"\n   ";
        for (const sAttributeWord& w : kAttributeWords)
            if (attributeMask & w.bit)
                text += w.word;
    }
}
