/*
 * Looks a grade up by position in a fixed table of words.
 */
#include "kernel/base/QualityText.h"

static const char16_t* const kGrades[] = {
    u"Very Bad",   // 1
    u"Bad",        // 2
    u"Poor",       // 3
    u"Not Bad",    // 4
    u"Acceptable", // 5
    u"Good",       // 6
    u"Very Good",  // 7
    u"Excellent",  // 8
};

const char16_t* GetQualityText(uint8_t grade)
{
    // Without the test for 0, grade - 1 would index before the table.
    if (grade >= 1 && grade <= sizeof(kGrades) / sizeof(kGrades[0]))
        return kGrades[grade - 1];
    return u"Unknown";
}
