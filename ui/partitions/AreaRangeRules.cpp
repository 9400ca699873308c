/*
 * Turns sector ranges from dragging, typing and the section map into inclusive ranges inside the
 * device. AllowedRange gives the limits that the other functions take as a parameter, and nothing
 * is kept between calls. Reported ranges are repaired without a word, while typed ones are either
 * accepted exactly as typed or refused with the data for a warning.
 */
#include "ui/partitions/AreaRangeRules.h"

#include "app/Profile.h"

#include <algorithm>

namespace partview {

namespace {

int64_t Clamp(int64_t v, const sSectorRange& allowed)
{
    return std::min(std::max(v, allowed.first), allowed.last);
}

std::u16string Decimal(int64_t v)
{
    // The text holds only ASCII digits and perhaps a minus sign, so each char widens directly to
    // UTF-16.
    const std::string digits = std::to_string(v);
    return std::u16string(digits.begin(), digits.end());
}

// A decimal sector number, blanks around it allowed; false for anything
// else, a number past the 64-bit range included.
bool ParseSector(const std::u16string& text, int64_t& value)
{
    return CProfile::ParseWholeInteger(text, value);
}

} // namespace

sSectorRange AllowedRange(int64_t totalSectors)
{
    return sSectorRange{0, totalSectors > 0 ? totalSectors - 1 : 0};
}

sSectorRange SettleReportedRange(const sSectorRange& reported, const sSectorRange& previous,
                                 const sSectorRange& allowed)
{
    sSectorRange r;
    // With 0..999 allowed and 100..200 before, a report of -1..1000 becomes 100..999. A report of
    // 300..-1 becomes 300..200, which is reversed, so 100..200 is kept.
    r.first = Clamp(reported.first < 0 ? previous.first : reported.first, allowed);
    r.last = Clamp(reported.last < 0 ? previous.last : reported.last, allowed);
    if (r.first > r.last)
        return sSectorRange{Clamp(previous.first, allowed), Clamp(previous.last, allowed)};
    return r;
}

sTypedRange CheckTypedRange(const std::u16string& firstText, const std::u16string& lastText, AreaEdit typing,
                            const sSectorRange& allowed, const sSectorRange& current)
{
    sTypedRange check;
    int64_t first = 0, last = 0;
    const bool firstRead = ParseSector(firstText, first);
    const bool lastRead = ParseSector(lastText, last);
    // Compared without arithmetic on the typed values: any two numbers do.
    const bool firstBad = !firstRead || first < allowed.first || (lastRead && first >= last);
    // The other end is compared only if it could be read, so one unreadable text does not condemn
    // both. Equal ends are refused. When both tests pass, first < last <= allowed.last also keeps
    // the first inside the device.
    const bool lastBad = !lastRead || last > allowed.last || (firstRead && last <= first);
    // The blame moves to the other edit only when that one alone is bad. With 0..999 allowed,
    // typing 10 as first beside a last of 5000 gives the maximum warning; with 500 and 400 both
    // ends are bad and the edit being typed in keeps the blame.
    AreaEdit fault = typing;
    if (typing == AreaEdit::first && !firstBad && lastBad)
        fault = AreaEdit::last;
    else if (typing == AreaEdit::last && !lastBad && firstBad)
        fault = AreaEdit::first;
    if (!firstBad && !lastBad) {
        check.accepted = true;
        check.range = sSectorRange{first, last};
        return check;
    }
    if (fault == AreaEdit::first) {
        check.warning = AreaWarning::minimum;
        check.low = allowed.first;
        check.high = current.last;
    } else {
        check.warning = AreaWarning::maximum;
        check.low = current.first;
        check.high = allowed.last;
    }
    return check;
}

std::u16string AreaWarningText(const sTypedRange& check)
{
    if (check.warning == AreaWarning::none)
        return std::u16string();
    const std::u16string kind = check.warning == AreaWarning::minimum ? u"minimum" : u"maximum";
    return u"WARNING! The " + kind + u" amount allowed within " + Decimal(check.low) + u" and " +
           Decimal(check.high) + u".";
}

bool UnallocatedSpan(const CAreaSectionSet& sections, const sSectorRange& allowed, sSectorRange& span)
{
    bool found = false;
    // This relies on the sections being in ascending order. Free 0..99, used 100..499 and free
    // 500..999 give 0..999, used sectors included. Without a free section, span is not written.
    for (const CAreaSection& s : sections.Sections()) {
        if (!s.free)
            continue;
        if (!found)
            span.first = Clamp(s.firstSector, allowed);
        span.last = Clamp(s.lastSector, allowed);
        found = true;
    }
    return found;
}

} // namespace partview
