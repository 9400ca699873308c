#pragma once
// The kernel's calendar value: a date and time without time zone. File
// times of every file system, the dates in backup and scan files and the
// search date ranges are held in it; it converts to and from the on-disk
// forms (FAT packed date and time, ISO 9660 record dates, 64-bit file
// times, seconds since 1970) with the Gregorian calendar.
//
// The fields are stored as given (Set and the FAT and ISO 9660 readers do
// not check them, so a damaged disk shows what it holds); the conversions
// to on-disk forms clamp what lies outside their ranges instead of
// producing wrapped or out-of-table values.
#include "kernel/base/CKString.h"

#include <cstdint>

class CKDateTime {
public:
    uint16_t year = 0;
    uint8_t month = 1;  // 1-12 when valid
    uint8_t day = 1;    // 1-31 when valid
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;

    CKDateTime() = default;

    // Year 0, 1 January, 00:00:00.
    void Clear();
    // 2999-12-31 23:59:59: the open upper end of a date range.
    void SetMax();
    void Set(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute, uint8_t second);
    void Copy(const CKDateTime& other) { *this = other; }

    // Seconds since 1970-01-01 00:00:00.
    void FromUnixTime(uint32_t seconds);
    // The current local time.
    void SetNow();
    // FAT packed value: date in the high 16 bits, time in the low 16 bits.
    void FromDosDateTime(uint32_t packed);
    // The first six bytes of an ISO 9660 directory-record date (years since
    // 1900, month, day, hour, minute, second); the zone byte is not used.
    void FromIso9660(const uint8_t* bytes);
    // 100-ns units since 1601-01-01. Values beyond 2999-12-31 23:59:59 give
    // that largest value.
    void FromFileTime(uint64_t fileTime);

    // FAT packed value; dates outside 1980-01-01 .. 2107-12-31 23:59:58,
    // which FAT cannot hold, give the nearest end of that range.
    uint32_t ToDosDateTime() const;
    // 100-ns units since 1601-01-01. Years before 1601 give 0, years after
    // 2999 the largest value; months and days outside 1-12 and 1-31 and
    // times past 23:59:59 are clamped into range first.
    uint64_t ToFileTime() const;

    // Strictly earlier / later, fields compared from the year down.
    bool IsEarlier(const CKDateTime& other) const;
    bool IsLater(const CKDateTime& other) const;

    // "MM/DD/YYYY hh:mm:ss", 24-hour clock.
    CKString ToText() const;
    // "Dec, 31 2008 11:05 PM" ("***" for a month outside 1-12).
    CKString ToLongText() const;
};

// Kept in the 8-byte form the scan-data and session files hold: 16-bit
// year, then month, day, hour, minute, second, one padding byte.
static_assert(sizeof(CKDateTime) == 8, "CKDateTime is 8 bytes");
