/*
 * Shared helpers for saving and loading scan results: they form result and companion paths, check
 * what a saved file says, and word the load errors. A save settles the result path first, because
 * CompanionFor needs it to keep a companion from taking that name. A load tests names, session
 * headers and dates here before using them. The helpers keep no state between calls; refusals come
 * back as false or an empty text, except that ChosenResultPath throws when the user declines.
 */
#include "nodes/ScanResultFile.h"

#include "app/FileNames.h"
#include "app/GenericException.h"
#include "app/KernelHold.h"
#include "app/MessageButtons.h"
#include "app/Platform.h"
#include "app/TextConvert.h"
#include "kernel/api/Scanner.h"
#include "nodes/DriveNames.h"
#include "nodes/Node.h"
#include "nodes/NodeQuestions.h"
#include "nodes/NodeText.h"
#include "nodes/RecoverPaths.h"

#include <limits>
#include <mutex>

namespace scanfile {

std::u16string OfferedName(CNode* node)
{
    std::u16string stamp;
    MakeUniqueName(stamp);
    const std::u16string name = drivename::FileNameBase(node) + u" " + stamp + u".scaninfo";
    std::u16string clean;
    // Windows does not allow ':' in a plain file name, and the node's name may bring one, as a
    // drive letter does.
    for (char16_t c : name)
        if (c != u':')
            clean += c;
    return clean;
}

bool HasExtension(const std::u16string& path, const std::u16string& ext)
{
    // The length test comes first because the subtraction would wrap for a path shorter than the
    // extension.
    return path.size() >= ext.size() &&
           EqualsNoCase(std::u16string_view(path).substr(path.size() - ext.size()), ext);
}

std::u16string ResultFilePath(const std::u16string& path)
{
    return HasExtension(path, u".scaninfo") ? path : path + u".scaninfo";
}

std::u16string ChosenResultPath(const std::u16string& chosen)
{
    const std::u16string path = ResultFilePath(chosen);
    // Asks only when the extension was added here: for "a" typed, an existing "a.scaninfo" is a
    // file the user did not name. A path used as chosen raises no question.
    if (path != chosen && platform::PathExists(path) &&
        nodequestion::Ask(u"Save Scan Result", nodetext::Fill(u"%s already exists.\nDo you want to replace it?", path),
                          kMbYes | kMbNo, kIconWarning) != kMbYes)
        throw generic_exception(u"Save Scan Result has been canceled by user", kExStopped);
    return path;
}

// Compares text only and does not look at the disk: "C:/a/b.scan." equals "c:\A\B.scan", but a
// relative path does not equal its full form.
bool SameFilePath(const std::u16string& a, const std::u16string& b)
{
    // The system drops dots and blanks at the end of a name and takes
    // either slash.
    auto plain = [](std::u16string p) {
        while (!p.empty() && (p.back() == u'.' || p.back() == u' '))
            p.pop_back();
        for (char16_t& c : p)
            if (c == u'/')
                c = u'\\';
        return p;
    };
    return EqualsNoCase(plain(a), plain(b));
}

std::u16string CompanionFor(const std::u16string& reference, const std::u16string& resultFile,
                            std::u16string& fileValue)
{
    const size_t slash = reference.find_last_of(u"\\/");
    // Where the bare name starts: after the last slash, else after a drive prefix such as "C:",
    // else at 0.
    const size_t nameAt = slash == std::u16string::npos ? (reference.size() >= 2 && reference[1] == u':' ? 2 : 0)
                                                        : slash + 1;
    const size_t dot = reference.rfind(u'.');
    // A dot before the name belongs to a folder: in "C:\a.b\file" the dot is at 4 and the name at
    // 7, so nothing is cut off.
    std::u16string path = dot != std::u16string::npos && dot >= nameAt ? reference.substr(0, dot) : reference;
    path += u".scan";
    // The result file may not exist on disk yet, so its name is tested apart from the existence
    // check.
    auto taken = [&](const std::u16string& p) { return platform::PathExists(p) || SameFilePath(p, resultFile); };
    path = MakeUniqueFileName(path, taken);
    // The name found is tested once more; an empty answer tells the caller that there is no free
    // name.
    if (path.empty() || taken(path))
        return std::u16string();
    const size_t at = path.find_last_of(u"\\/");
    fileValue = at == std::u16string::npos ? path.substr(nameAt) : path.substr(at + 1);
    return path;
}

bool IsBareCompanionName(const std::u16string& value)
{
    if (value.size() <= 5 || !HasExtension(value, u".scan"))
        return false;
    for (char16_t c : value)
        if (c < 0x20 || c == u'\\' || c == u'/' || c == u':' || c == u'*' || c == u'?' || c == u'"' || c == u'<' ||
            c == u'>' || c == u'|')
            return false;
    // ".scan" alone or names of dots only are no file names.
    return value.find_first_not_of(u'.') < value.size() - 5;
}

// Use the header only after true: on a range failure the times and masks are already filled in,
// but the sector figures are not.
bool ReadSessionHeader(Scanner* scanner, const std::u16string& companion, sSessionHeader& h)
{
    if (!scanner)
        return false;
    CKString deviceText;
    uint8_t mode = 0;
    int32_t unallocated = 0;
    uint64_t first = 0, count = 0, processed = 0;
    {
        // The kernel is held just for the call; the checks below work on local figures.
        CKernelHold kernel;
        if (!scanner->ReadSessionInfo(CKString(companion.c_str()), deviceText, mode, unallocated, h.start, h.end,
                                      h.fileSystemMask, h.signatureMask, first, count, processed))
            return false;
    }
    constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    // The order matters: count is known to be at most kMax before it is subtracted, so the test of
    // the range's end cannot wrap.
    if (first > kMax || count > kMax || processed > kMax || first > kMax - count)
        return false;
    h.firstSector = static_cast<int64_t>(first);
    h.sectorCount = static_cast<int64_t>(count);
    h.processed = static_cast<int64_t>(processed);
    return true;
}

bool ParseDate(const std::u16string& text, CKDateTime& date)
{
    // dd/mm/yyyy hh:mm:ss, every field its digits.
    static const char kForm[] = "00/00/0000 00:00:00";
    if (text.size() != sizeof(kForm) - 1)
        return false;
    int v[6] = {};
    int field = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // The form drives the parse: a '0' wants a digit, another character must match exactly and
        // moves on to the next field. "05/03/2024 10:20:30" fills v with 5, 3, 2024, 10, 20, 30.
        if (kForm[i] != '0') {
            if (c != static_cast<char16_t>(kForm[i]))
                return false;
            ++field;
            continue;
        }
        if (c < u'0' || c > u'9')
            return false;
        v[field] = v[field] * 10 + (c - u'0');
    }
    const int day = v[0], month = v[1], year = v[2], hour = v[3], minute = v[4], second = v[5];
    if (year == 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
        return false;
    date.Set(static_cast<uint16_t>(year), static_cast<uint8_t>(month), static_cast<uint8_t>(day),
             static_cast<uint8_t>(hour), static_cast<uint8_t>(minute), static_cast<uint8_t>(second));
    return true;
}

std::u16string FormatError(const std::u16string& path)
{
    return nodetext::Fill(u"Unable to load Scan Result from '%s' - invalid file format.", path);
}

std::u16string NotFound(const std::u16string& path)
{
    return nodetext::Fill(u"Unable to load Scan Result.\nFile '%s' not found.", path);
}

std::u16string DataError(const std::u16string& path)
{
    return nodetext::Fill(u"Unable to load Scan Result data from '%s' - invalid file format.", path);
}

std::u16string DriveDataError(ScanDataFault fault, const std::u16string& companion)
{
    // Stays null for a fault without a text of its own, None included; the answer is then the
    // heading alone.
    const char16_t* why = nullptr;
    switch (fault) {
    case ScanDataFault::Unreadable: why = u"The file '%s' cannot be read."; break;
    case ScanDataFault::NotScanData: why = u"The file '%s' is not the scan data of a drive."; break;
    case ScanDataFault::OtherDisk: why = u"The scan data in '%s' was saved on a disk of another size."; break;
    case ScanDataFault::NoRecord: why = u"The scan data in '%s' holds no scan of this drive."; break;
    case ScanDataFault::CutRecord: why = u"The scan data in '%s' ends inside the record of a drive."; break;
    case ScanDataFault::DamagedState:
        why = u"The scan data in '%s' is damaged: the saved scan of this drive cannot be read.";
        break;
    case ScanDataFault::None: break;
    }
    const std::u16string head = u"Unable to load Logical Drive Scan.";
    return why ? head + u"\n" + nodetext::Fill(why, companion) : head;
}

} // namespace scanfile
