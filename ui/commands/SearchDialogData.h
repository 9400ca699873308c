#pragma once
// What the search dialog's pages turn into criteria, without windows: the
// size choices and their kilobyte fields, the date choices, and the
// dialog's own list of recent mask texts ("size", "search1", ...).
#include "kernel/base/CKDateTime.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

class CSection;

namespace searchdialog {

// The radio buttons of the size page, in order.
enum class eSizeChoice { kAny, kSmall, kMedium, kLarge, kSpecify };
// The radio buttons of the date page, in order.
enum class eDateChoice { kAny, kToday, kLast7Days, kLast30Days, kLast12Months, kSpecify };

// A kilobyte field in bytes: its leading decimal digits (none: 0) times
// 1024, held at the largest 64-bit value (which reads as no limit).
int64_t KilobytesToBytes(const std::u16string& field);
void SizeRange(eSizeChoice choice, const std::u16string& from, const std::u16string& to, int64_t& minimum,
               int64_t& maximum);

// A moment as the local calendar has it (year below 1900: the Unix epoch).
CKDateTime LocalDate(std::time_t moment);
// The range of a date choice at the moment `now`; the pickers give whole
// days (their time of day is not taken), so a specified range runs from
// the start of its first day and the search completes its last.
void DateRange(eDateChoice choice, std::time_t now, const CKDateTime& pickedFrom, const CKDateTime& pickedTo,
               CKDateTime& from, CKDateTime& to);

// The recent mask texts in list order; "size" (1 to 100, else 10) is the
// most the list keeps.
class CRecentMasks {
public:
    static constexpr int32_t kDefaultSize = 10;
    static constexpr int32_t kLargestSize = 100;

    void Read(const CSection& section);
    // A text not yet in the list (letter case ignored) goes to its top;
    // true when the list changed.
    bool Add(const std::u16string& text);
    void Write(const CSection& section) const;

    std::vector<std::u16string> entries;
    int32_t size = kDefaultSize;
};

} // namespace searchdialog
