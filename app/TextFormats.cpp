/*
 * Builds display texts by plain arithmetic and fixed tables, so the results do not depend on a
 * locale. The functions that fill a caller's string clear it first.
 */
#include "app/TextFormats.h"

#include "app/TextConvert.h"

#include <cinttypes>
#include <cstdio>

std::u16string FormatByteCountText(int64_t count)
{
    char digits[32];
    std::snprintf(digits, sizeof digits, "%" PRId64, count);
    std::string d(digits);
    std::string sign;
    // The sign is set aside so that it does not count as a digit in the grouping. Working on the
    // text also avoids negating the lowest int64_t, which would overflow.
    if (!d.empty() && d[0] == '-') {
        sign = "-";
        d.erase(0, 1);
    }
    std::string grouped;
    // The first group takes the remainder: 1234567 has 7 digits, so "1" and then ",234" and
    // ",567". With 6 digits the remainder 0 becomes 3, or the text would begin with a comma.
    size_t first = d.size() % 3;
    if (first == 0)
        first = 3;
    grouped = d.substr(0, first);
    for (size_t i = first; i < d.size(); i += 3) {
        grouped += ',';
        grouped += d.substr(i, 3);
    }
    return U16FromAscii(sign + grouped + " bytes");
}

namespace {

bool IsLeap(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysIn(int year, int month)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be 1 to 12, since it indexes the table; FormatDateTimeText clamps it before
    // calling.
    return month == 2 && IsLeap(year) ? 29 : days[month - 1];
}

} // namespace

std::u16string FormatDateTimeText(const CKDateTime& date)
{
    // A field out of range goes to its lowest value, not the nearest one: hour 24 becomes 0, month
    // 13 becomes 1.
    int second = date.second > 59 ? 0 : date.second;
    int minute = date.minute > 59 ? 0 : date.minute;
    int hour = date.hour > 23 ? 0 : date.hour;
    int day = date.day == 0 || date.day > 31 ? 1 : date.day;
    int month = date.month == 0 || date.month > 12 ? 1 : date.month;
    int year = date.year < 1970 || date.year > 3000 ? 1970 : date.year;
    (void)second;
    // Needs the clamped month and year. Day 31 passes the field check, but with month 4 it exceeds
    // 30 and gives the zero text.
    if (day > DaysIn(year, month))
        return u"0/0/0 00:00";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d", day, month, year, hour, minute);
    return U16FromAscii(buf);
}

void FormatFileAttributes(uint32_t attributes, std::u16string& text)
{
    static const struct {
        uint32_t bit;
        char16_t letter;
    } kLetters[] = {{0x1, u'R'}, {0x2, u'H'}, {0x4, u'S'}, {0x20, u'A'}, {0x800, u'C'}, {0x4000, u'E'}, {0x800000, u'D'}};
    text.clear();
    for (const auto& l : kLetters)
        if (attributes & l.bit)
            text += l.letter;
}

void FormatFileSystemFlags(uint8_t mask, std::u16string& text)
{
    static const struct {
        uint8_t bit;
        const char16_t* name;
    } kNames[] = {{0x1, u"Extended; "}, {0x2, u"FAT12; "}, {0x4, u"FAT16; "}, {0x8, u"FAT32; "},
                  {0x10, u"NTFS; "},    {0x20, u"CDFS; "},  {0x40, u"UDF; "},   {0x80, u"Dynamic; "}};
    text.clear();
    for (const auto& n : kNames)
        if (mask & n.bit)
            text += n.name;
    // Drops the blank after the last name and keeps its semicolon; the empty test covers a mask of
    // 0.
    while (!text.empty() && text.back() == u' ')
        text.pop_back();
}

bool IsDateSet(const CKDateTime& date)
{
    // The time of day is not looked at, so 1970-01-01 12:00 counts as unset too.
    return !(date.year == 1970 && date.month == 1 && date.day == 1);
}

std::u16string FormatHexByte(uint8_t value)
{
    char buf[3];
    FormatHexByteA(buf, value);
    return U16FromAscii(buf);
}

void FormatHexByteA(char* buffer, uint8_t value)
{
    static const char kHex[] = "0123456789ABCDEF";
    // High half first: 0x3C gives "3" and then "C".
    buffer[0] = kHex[value >> 4];
    buffer[1] = kHex[value & 15];
    buffer[2] = 0;
}
