/*
 * Turns the raw choices of the search dialog into the numbers and dates a search works with, and
 * keeps the list of recent mask texts. The size and date functions hold no state: they take a
 * choice and the field values and write both ends of a range through references. CRecentMasks is
 * used in the order Read, Add, Write, because Read sets the limit that Write applies.
 */
#include "ui/commands/SearchDialogData.h"

#include "app/Platform.h"
#include "app/Profile.h"
#include "app/TextConvert.h"
#include "ui/commands/CommandText.h"
#include "ui/commands/SearchCommand.h"

#include <algorithm>

namespace searchdialog {

namespace {
// The same value as CSearchOptions::kNoSizeLimit, so a maximum left at it counts as no limit
// there.
constexpr int64_t kLargest = 0x7FFFFFFFFFFFFFFF;
constexpr size_t kFieldChars = 63;
}

// Reading stops at the first character that is not a digit: "12abc" gives 12 * 1024 = 12288, and
// "abc" or an empty field gives 0.
int64_t KilobytesToBytes(const std::u16string& field)
{
    uint64_t value = 0;
    for (size_t i = 0; i < field.size() && i < kFieldChars && field[i] >= u'0' && field[i] <= u'9'; ++i) {
        value = value * 10 + static_cast<uint64_t>(field[i] - u'0');
        // Tested after each digit, before value can grow too far. The bound is 9007199254740991,
        // so the next step times 10 still fits in 64 unsigned bits and the final product fits in
        // the signed result.
        if (value > static_cast<uint64_t>(kLargest) / 1024)
            return kLargest;
    }
    return static_cast<int64_t>(value * 1024);
}

// Both ends start fully open and a choice narrows what it needs. kMedium moves only the maximum,
// so its range also covers everything kSmall does; kLarge moves only the minimum.
void SizeRange(eSizeChoice choice, const std::u16string& from, const std::u16string& to, int64_t& minimum,
               int64_t& maximum)
{
    minimum = 0;
    maximum = kLargest;
    switch (choice) {
    case eSizeChoice::kAny: break;
    case eSizeChoice::kSmall: maximum = 102400; break;
    case eSizeChoice::kMedium: maximum = 1048576; break;
    case eSizeChoice::kLarge: minimum = 1048576; break;
    case eSizeChoice::kSpecify:
        minimum = KilobytesToBytes(from);
        maximum = KilobytesToBytes(to);
        break;
    }
}

// A failed conversion or a year before 1900 (tm_year below 0) falls back to the open lower end, so
// the caller gets a usable date in either case.
CKDateTime LocalDate(std::time_t moment)
{
    std::tm local{};
    CKDateTime date;
    if (!platform::LocalTime(static_cast<int64_t>(moment), local) || local.tm_year < 0)
        return MinSearchDate();
    date.Set(static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint8_t>(local.tm_mon + 1),
             static_cast<uint8_t>(local.tm_mday), static_cast<uint8_t>(local.tm_hour),
             static_cast<uint8_t>(local.tm_min), static_cast<uint8_t>(local.tm_sec));
    return date;
}

void DateRange(eDateChoice choice, std::time_t now, const CKDateTime& pickedFrom, const CKDateTime& pickedTo,
               CKDateTime& from, CKDateTime& to)
{
    // A day is a fixed 86400 seconds, so a range that crosses a daylight saving change starts at a
    // local hour shifted by that change.
    constexpr std::time_t kDay = 24 * 60 * 60;
    // The relative choices end at the present moment; kAny and kSpecify overwrite this value.
    to = LocalDate(now);
    switch (choice) {
    case eDateChoice::kAny:
        from = MinSearchDate();
        to = MaxSearchDate();
        break;
    case eDateChoice::kToday:
        // Starts as a copy of now and loses its time of day: at 15:30 the range runs from 00:00:00
        // to 15:30 of the same date.
        from = to;
        from.hour = from.minute = from.second = 0;
        break;
    case eDateChoice::kLast7Days: from = LocalDate(now - 7 * kDay); break;
    case eDateChoice::kLast30Days: from = LocalDate(now - 31 * kDay); break;
    case eDateChoice::kLast12Months: from = LocalDate(now - 365 * kDay); break;
    case eDateChoice::kSpecify: {
        const auto day = [](const CKDateTime& picked) {
            CKDateTime d = picked.year < 1900 ? MinSearchDate() : picked;
            d.hour = d.minute = d.second = 0;
            return d;
        };
        from = day(pickedFrom);
        to = day(pickedTo);
        break;
    }
    }
}

// The first empty key ends the list, so entries must be numbered without gaps. An overlong entry
// is left out, but reading goes on behind it.
void CRecentMasks::Read(const CSection& section)
{
    entries.clear();
    size = static_cast<int32_t>(section.GetIntInRange(u"size", 1, kLargestSize, kDefaultSize));
    for (int32_t n = 1; n <= size; ++n) {
        const std::u16string value = section.GetString(u"search" + commandtext::Decimal(n), u"");
        if (value.empty())
            break;
        // Longer than the mask field takes: no text of this dialog.
        if (value.size() <= CSearchOptions::kMaxMaskText)
            entries.push_back(value);
    }
}

// A text already present keeps its place. The list may grow past size here; Write does the
// cutting.
bool CRecentMasks::Add(const std::u16string& text)
{
    if (text.empty())
        return false;
    for (const std::u16string& entry : entries)
        if (EqualsNoCase(entry, text))
            return false;
    entries.insert(entries.begin(), text);
    return true;
}

// With size 10 and 11 entries the first ten go to "search1" to "search10", and the last one is
// dropped.
void CRecentMasks::Write(const CSection& section) const
{
    const size_t count = std::min(entries.size(), static_cast<size_t>(size));
    for (size_t i = 0; i < count; ++i)
        section.WriteString(u"search" + commandtext::Decimal(static_cast<int64_t>(i + 1)), entries[i]);
}

} // namespace searchdialog
