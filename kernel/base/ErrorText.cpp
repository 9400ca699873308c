#include "kernel/base/ErrorText.h"

namespace {

struct ErrorPhrase {
    uint16_t code;
    const char16_t* text;
};

const ErrorPhrase kPhrases[] = {
    {1, u"incorrect function"},
    {2, u"the system cannot find the file specified"},
    {3, u"the system cannot find the path specified"},
    {5, u"access is denied"},
    {6, u"the handle is invalid"},
    {13, u"the data is invalid"},
    {15, u"the system cannot find the drive specified"},
    {21, u"the device is not ready"},
    {23, u"data error (cyclic redundancy check)"},
    {27, u"the drive cannot find the sector requested"},
    {38, u"reached the end of the file"},
    {80, u"the file exists"},
    {112, u"the disk is full"},
    {122, u"the data area passed to a system call is too small"},
    {123, u"the filename, directory name, or volume label syntax is incorrect"},
    {206, u"the filename or extension is too long"},
    {0xFFFF, u"unknown"},
};

} // namespace

CKString GetErrorText(uint16_t code)
{
    for (const ErrorPhrase& p : kPhrases)
        if (p.code == code)
            return CKString(p.text);
    CKString number(u"%d");
    number.FormatDec(code);
    return number;
}
