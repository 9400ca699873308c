/*
 * Compares, converts and splits names, and asks the user what to do about a failed read. Both
 * comparisons go through one fold that touches a-z and nothing else, so other letters must match
 * unit for unit. SplitTargetPath lets SplitPath cut off the file name first and then looks for a
 * drive or server root in the folder part. The functions keep no state of their own; the only
 * thing that lasts between calls is the skipAll flag the caller passes to AskFileReadError.
 */
#include "kernel/fs/ntfs/NtfsNames.h"

#include "kernel/base/CKProgress.h"
#include "kernel/base/ErrorText.h"
#include "kernel/base/Events.h"
#include "kernel/base/KernelMessages.h"
#include "kernel/base/LittleEndian.h"

namespace ntfs {

namespace {

char16_t FoldAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

} // namespace

bool NamesEqualNoCase(const uint8_t* bytes, const char16_t* name, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        if (FoldAscii(static_cast<char16_t>(le::Load16(bytes + 2 * i))) != FoldAscii(name[i]))
            return false;
    return true;
}

CKString NameFromBytes(const uint8_t* bytes, uint32_t n)
{
    CKString s;
    s.SetLength(n);
    // The second bound keeps SetAt inside the length the string really has, should that be less
    // than n.
    for (uint32_t i = 0; i < n && i < s.GetLength(); ++i)
        s.SetAt(i, static_cast<char16_t>(le::Load16(bytes + 2 * i)));
    return s;
}

int CompareIndexNames(const char16_t* a, uint32_t aLength, const char16_t* b, uint32_t bLength)
{
    const uint32_t n = aLength < bLength ? aLength : bLength;
    for (uint32_t i = 0; i < n; ++i) {
        const char16_t x = FoldAscii(a[i]);
        const char16_t y = FoldAscii(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    // Reached only when the shared part is equal: "AB" against "abc" gives -1.
    return aLength == bLength ? 0 : (aLength < bLength ? -1 : 1);
}

uint32_t ToAsciiName(const char16_t* name, uint32_t length, char* out, uint32_t outLength)
{
    uint32_t i = 0;
    for (; i < length && i < outLength; ++i) {
        // Units up to 0xFF are kept as one byte, so the result can hold more than plain ASCII. A
        // refused name leaves no half-written text behind.
        if (name[i] > 0xFF) {
            for (uint32_t j = 0; j < i; ++j)
                out[j] = 0;
            return 0;
        }
        out[i] = static_cast<char>(name[i]);
    }
    // No terminator is written, and a name longer than outLength is cut without notice.
    return i;
}

uint32_t ToWideName(const char* name, uint32_t length, char16_t* out, uint32_t outLength)
{
    // Clearing the whole buffer first leaves the text zero-terminated whenever it is shorter than
    // outLength.
    for (uint32_t j = 0; j < outLength; ++j)
        out[j] = 0;
    uint32_t i = 0;
    for (; i < length && i < outLength; ++i)
        out[i] = static_cast<char16_t>(static_cast<uint8_t>(name[i]));
    return i;
}

bool IsValidDosName(const CKString& name)
{
    const uint32_t n = name.GetLength();
    if (n > 13)
        return false;
    static const char16_t kBad[] = u" \"*+,/:;<=>?[\\]|";
    int32_t dot = -1;
    for (uint32_t i = 0; i < n; ++i) {
        const char16_t c = name[i];
        if (c < 0x20 || c >= 0x7F)
            return false;
        for (const char16_t* b = kBad; *b != 0; ++b)
            if (c == *b)
                return false;
        if (c == u'.') {
            if (dot >= 0)
                return false;
            dot = static_cast<int32_t>(i);
        }
    }
    if (dot < 0)
        return n <= 8;
    // The dot's index is the length of the stem. "README.TXT" has n = 10 and dot = 6, which leaves
    // 10 - 6 - 1 = 3 for the extension.
    return dot <= 8 && n - static_cast<uint32_t>(dot) - 1 <= 3;
}

void SplitPath(const CKString& path, CKString& folder, CKString& stem, CKString& extension)
{
    const int32_t n = path.GetLength();
    int32_t slash = -1;
    int32_t dot = -1;
    for (int32_t i = 0; i < n; ++i) {
        if (path[static_cast<uint32_t>(i)] == u'\\')
            slash = i;
        else if (path[static_cast<uint32_t>(i)] == u'.')
            dot = i;
    }
    if (slash == 0) {
        folder = path;
        stem = CKString();
        extension = CKString();
        return;
    }
    folder = path;
    folder.Mid(0, static_cast<uint16_t>(slash + 1));
    // Without a backslash the count above is 0; the folder is emptied outright instead of leaving
    // that case to Mid.
    if (slash < 0)
        folder = CKString();
    const int32_t stemStart = slash + 1;
    // A dot counts only behind the last backslash. In "C:\a.b\file" the dot is at 4 and the slash
    // at 6, so the stem is "file" and the extension stays empty.
    const int32_t stemEnd = dot > slash ? dot : n;
    stem = path;
    stem.Mid(static_cast<uint16_t>(stemStart), static_cast<uint16_t>(stemEnd - stemStart));
    if (stemEnd == stemStart)
        stem = CKString();
    extension = CKString();
    if (dot > slash) {
        extension = path;
        // The extension keeps its dot, as in ".txt".
        extension.Mid(static_cast<uint16_t>(dot), 0xFFFF);
    }
}

// The file name is dropped. On false, root and folder are left as the caller passed them.
bool SplitTargetPath(const CKString& path, CKString& root, CKString& folder)
{
    CKString stem;
    CKString extension;
    CKString part;
    SplitPath(path, part, stem, extension);
    const uint32_t n = part.GetLength();
    // "c:\data\x.bin" arrives here as "c:\data\" and gives root "C:\" and folder "data\".
    if (n >= 3 && ((part[0] >= u'A' && part[0] <= u'Z') || (part[0] >= u'a' && part[0] <= u'z')) &&
        part[1] == u':' && part[2] == u'\\') {
        root = part;
        root.Mid(0, 3);
        root.MakeUpper();
        folder = part;
        folder.Mid(3, 0xFFFF);
        if (n == 3)
            folder = CKString();
        return true;
    }
    if (n > 5 && part[0] == u'\\' && part[1] == u'\\') {
        uint32_t seen = 0;
        for (uint32_t i = 2; i < n; ++i) {
            if (part[i] != u'\\')
                continue;
            // The second backslash behind the leading pair closes the share name. For
            // "\\srv\pub\dir\" that is index 9, so the root is "\\srv\pub\" and the folder "dir\".
            if (++seen == 2) {
                if (i < 6)
                    return false;
                root = part;
                root.Mid(0, static_cast<uint16_t>(i + 1));
                folder = part;
                folder.Mid(static_cast<uint16_t>(i + 1), 0xFFFF);
                if (i + 1 >= n)
                    folder = CKString();
                return true;
            }
        }
    }
    return false;
}

} // namespace ntfs

namespace ntfs {

uint8_t AskFileReadError(const CKString& fileName, uint16_t error, bool singleItem, bool& skipAll)
{
    constexpr uint8_t kIncomplete = 0x08;
    constexpr uint8_t kStop = 0x01;
    if (skipAll)
        return kIncomplete;
    CKString text(GetKernelMessage(KernelMsg::ReadFileError));
    // The error text must go in before the file name, in the order of the placeholders.
    text.FormatStr(GetErrorText(error));
    text.FormatStr(fileName);
    const uint8_t answer = GetKernelProgress().AskError(
        ErrorClass::FileRead, text,
        singleItem ? ErrorAnswer::Abort : ErrorAnswer::Abort | ErrorAnswer::Ignore | ErrorAnswer::IgnoreAll);
    if (answer == ErrorAnswer::Abort)
        return kStop | kIncomplete;
    if (answer == ErrorAnswer::IgnoreAll)
        skipAll = true;
    return kIncomplete;
}

} // namespace ntfs
