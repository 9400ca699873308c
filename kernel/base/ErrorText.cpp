/*
 * Turns a result code into text to show: a linear search finds its phrase, and a code without one
 * becomes its decimal number.
 */
#include "kernel/base/ErrorText.h"

#include "kernel/base/ErrorCodes.h"

namespace {

struct ErrorPhrase {
    uint16_t code;
    const char16_t* text;
};

// The order of the rows does not matter, but with two rows for one code only the first would be
// used. kGeneralFailure has its own row, so it shows as "unknown" and not as 65535.
const ErrorPhrase kPhrases[] = {
    {kInvalidFunction, u"incorrect function"},
    {kFileNotFound, u"the system cannot find the file specified"},
    {kPathNotFound, u"the system cannot find the path specified"},
    {kAccessDenied, u"access is denied"},
    {kInvalidHandle, u"the handle is invalid"},
    {kInvalidData, u"the data is invalid"},
    {kInvalidDrive, u"the system cannot find the drive specified"},
    {kNotReady, u"the device is not ready"},
    {kDataError, u"data error (cyclic redundancy check)"},
    {kSectorNotFound, u"the drive cannot find the sector requested"},
    {kEndOfFile, u"reached the end of the file"},
    {kFileExists, u"the file exists"},
    {kDiskFull, u"the disk is full"},
    {kInsufficientBuffer, u"the data area passed to a system call is too small"},
    {kInvalidName, u"the filename, directory name, or volume label syntax is incorrect"},
    {kFilenameTooLong, u"the filename or extension is too long"},
    {kDiskCorrupt, u"the disk structure is corrupted and unreadable"},
    {kGeneralFailure, u"unknown"},
};

} // namespace

CKString GetErrorText(uint16_t code)
{
    for (const ErrorPhrase& p : kPhrases)
        if (p.code == code)
            return CKString(p.text);
    // Codes without a row end here, 0 and kNoMoreFiles among them: 18 becomes "18". The unsigned
    // 16-bit code widens to int64_t without turning negative, so no minus sign appears.
    CKString number(u"%d");
    number.FormatDec(code);
    return number;
}
