/*
 * Turns each text written to the log into one or more cached entries and then appends those same
 * entries to a text file. Write stamps and tags the text, the cache splits it and returns the
 * pieces, the OnEntriesAdded hook runs, and AppendToFile formats the pieces. The file lock may be
 * held while the cache lock is taken, never the other way round, so the two cannot deadlock. A
 * failure to reach the file becomes a warning in the cache, while SaveAs throws instead.
 */
#include "app/ApplicationLog.h"

#include "app/Platform.h"
#include "app/ShownVolumeNames.h"
#include "app/TextConvert.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace {

const char16_t kUnableToCreate[] = u"Unable to create a log file";
const char kUtf8Bom[] = "\xEF\xBB\xBF";
const char* const kHeaderTimeFormat = "%H:%M:%S, %d/%b/%Y";
const char* const kLineTimeFormat = " %H:%M:%S";
const char kBlankTime[] = "         "; // 9 blanks where a continuation line has no time
const char kBlankTag[] = "    ";

// Text files of the log have CR LF line ends, as the program's text-mode
// files always had.
std::string WithCrLf(const std::string& text)
{
    // Expects bare line feeds: "a\n" becomes "a\r\n", and a carriage return already in the text is
    // copied as it stands.
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

std::string EntryLine(const CLogEntry& e)
{
    // Time 0 marks a line without a time; the blanks are as wide as " 12:34:56", so the columns
    // stay aligned.
    std::string time = e.time ? Utf8FromU16(CApplicationLog::FormatTime(e.time, kLineTimeFormat)) : kBlankTime;
    std::string tag = e.tag.empty() ? kBlankTag : Utf8FromU16(e.tag);
    return time + "\t" + tag + "\t" + Utf8FromU16(e.text) + "\n";
}

// Opens for appending; a new (empty) file starts with the byte-order mark.
std::FILE* OpenForAppend(const std::u16string& path)
{
    std::FILE* f = platform::OpenFile(path, "ab");
    if (!f)
        return nullptr;
    // Before the first write, the position of an append stream depends on the C library, so the
    // seek is needed for ftell to give the file's size.
    std::fseek(f, 0, SEEK_END);
    if (std::ftell(f) == 0)
        std::fputs(kUtf8Bom, f);
    return f;
}

std::atomic<CApplicationLog*> g_installedLog{nullptr};

} // namespace

// Without a line feed the text is kept whole, even when empty. Otherwise carriage returns become
// blanks and empty lines are dropped: "a\r\n\nb" gives "a " with the entry's level, time and tag,
// then "b" as a continuation. A text of line feeds alone makes no entry, and the result is empty.
std::vector<CLogEntry> CLogCache::Add(const CLogEntry& entry)
{
    std::vector<CLogEntry> made;
    if (entry.text.find(u'\n') == std::u16string::npos) {
        made.push_back(entry);
    } else {
        std::u16string text = entry.text;
        for (auto& c : text)
            if (c == u'\r')
                c = u' ';
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find(u'\n', start);
            if (end == std::u16string::npos)
                end = text.size();
            if (end > start) {
                CLogEntry piece;
                // Tests for the first piece made, not for position 0, so that "\nabc" still gives
                // "abc" the time and tag.
                if (made.empty()) {
                    piece = entry;
                } else {
                    piece.level = kLogContinuation;
                    piece.time = 0;
                }
                piece.text = text.substr(start, end - start);
                made.push_back(std::move(piece));
            }
            start = end + 1;
        }
    }

    // All lines of one text go in together, so that no other thread's line
    // lands between them.
    std::lock_guard<std::mutex> lock(m_lock);
    for (const auto& e : made) {
        m_entries.push_back(e);
        // Looks at the level of the original entry, because the pieces after the first carry the
        // continuation level and would bring debug text into the non-debug view.
        if (entry.level != kLogDebug)
            m_index.push_back(m_entries.size() - 1);
    }
    return made;
}

const CLogEntry* CLogCache::GetEntry(size_t position, bool nonDebugOnly) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (nonDebugOnly) {
        if (position >= m_index.size())
            return nullptr;
        position = m_index[position];
    }
    return position < m_entries.size() ? &m_entries[position] : nullptr;
}

size_t CLogCache::GetCount(bool nonDebugOnly) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return nonDebugOnly ? m_index.size() : m_entries.size();
}

void CLogCache::Clear()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_entries.clear();
    // The index holds positions in m_entries, so both must be emptied under the same lock.
    m_index.clear();
}

CApplicationLog::CApplicationLog(std::u16string filePath) : m_filePath(std::move(filePath)) {}

std::u16string CApplicationLog::TagOf(int32_t level)
{
    switch (level) {
    case kLogDebug:
        return u" DBG";
    case kLogError:
        return u" ERR";
    case kLogWarning:
        return u" WRNG";
    case kLogQuestion:
        return u" ?";
    case kLogInfo:
        return u" ";
    case kLogSuccess:
        return u" OK";
    default:
        return u" Unk";
    }
}

std::u16string CApplicationLog::FormatTime(int64_t time, const char* format)
{
    std::tm tm{};
    if (!platform::LocalTime(time, tm))
        return {};
    char buf[128];
    size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return U16FromAscii(std::string_view(buf, n));
}

std::u16string CApplicationLog::GetFilePath() const
{
    std::lock_guard<std::recursive_mutex> lock(m_fileLock);
    return m_filePath;
}

void CApplicationLog::Write(int32_t level, const std::u16string& text)
{
    CLogEntry entry;
    entry.level = level;
    entry.time = static_cast<int64_t>(std::time(nullptr));
    // A volume without a letter by its name, never by its number.
    entry.text = shownvolume::InText(text);
    entry.tag = TagOf(level);
    std::vector<CLogEntry> made = m_cache.Add(entry);
    // Runs on the writing thread before the file is touched, so a slow or failing disk does not
    // keep the new lines from the hook.
    OnEntriesAdded();
    if (m_writeToFile && !made.empty()) {
        try {
            AppendToFile(made);
        } catch (...) {
            // The log must never take the program down.
        }
    }
}

void CApplicationLog::WriteFormat(int32_t level, const char* format, ...)
{
    constexpr size_t kMaxText = 1023;
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring pass uses up args, so the formatting pass needs its own copy, taken
    // beforehand.
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    // The extra byte is for the terminating null, which lands on the string's own terminator. When
    // formatting fails, n is negative and an empty text is written.
    if (n > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    std::u16string wide = U16FromUtf8(text);
    if (wide.size() > kMaxText) {
        wide.resize(kMaxText);
        // The limit counts UTF-16 units. If a surrogate pair straddles the cut, unit 1023 is its
        // first half and is dropped, leaving 1022.
        if (wide.back() >= 0xD800 && wide.back() < 0xDC00)
            wide.pop_back(); // never half a character
    }
    Write(level, wide);
}

// The lock is held from choosing the path to closing the file, so the session header is written
// once and the lines of one text stay together. The file is opened and closed on each call.
void CApplicationLog::AppendToFile(const std::vector<CLogEntry>& entries)
{
    std::lock_guard<std::recursive_mutex> lock(m_fileLock);
    if (m_filePath.empty()) {
        std::u16string folder = platform::ModuleFolder();
        m_filePath = folder + u"applog.txt";
    }
    std::FILE* f = OpenForAppend(m_filePath);
    if (!f) {
        CLogEntry failed;
        failed.level = kLogWarning;
        failed.time = static_cast<int64_t>(std::time(nullptr));
        failed.tag = TagOf(kLogWarning);
        failed.text = kUnableToCreate;
        // Goes straight to the cache: Write would come back here and recurse for as long as the
        // file cannot be opened. The session flag is still unset if no earlier open succeeded, so
        // the header comes with the first one that does.
        m_cache.Add(failed);
        OnEntriesAdded();
        return;
    }
    std::string out;
    if (!m_sessionStarted) {
        // The first line of the run that reaches the file opens the session.
        m_sessionStarted = true;
        out += "\n\n" + std::string(80, '-') + " Session starts at: " +
               Utf8FromU16(FormatTime(static_cast<int64_t>(std::time(nullptr)), kHeaderTimeFormat)) + "\n";
    }
    for (const auto& e : entries)
        out += EntryLine(e);
    out = WithCrLf(out);
    std::fwrite(out.data(), 1, out.size(), f);
    std::fclose(f);
}

void CApplicationLog::WriteException(const generic_exception& e)
{
    int32_t level;
    switch (e.Kind()) {
    case kExError:
    case kExRetryable:
    case kExSevere:
        level = kLogError;
        break;
    case kExWarning:
    case kExItemFailed:
    case kExStopped:
        level = kLogWarning;
        break;
    case kExTrace:
        level = kLogDebug;
        break;
    // Cancellation, for one, ends here and leaves no line.
    default:
        return;
    }
    Write(level, e.Describe());
}

void CApplicationLog::SaveAs(const std::u16string& path, bool append)
{
    std::FILE* f = append ? OpenForAppend(path) : platform::OpenFile(path, "wb");
    if (!f)
        throw generic_exception(kUnableToCreate, kExError);
    // When appending, OpenForAppend has already put the mark into an empty file; only the
    // overwriting path has to add it here.
    std::string out = append ? std::string() : std::string(kUtf8Bom);
    out += "APPLICATION SESSION LOG\n";
    out += "Saved at: " + Utf8FromU16(FormatTime(static_cast<int64_t>(std::time(nullptr)), kHeaderTimeFormat)) + "\n\n";
    // The count is taken once, so lines logged during the save stay out of it.
    for (size_t i = 0, n = m_cache.GetCount(false); i < n; ++i) {
        const CLogEntry* e = m_cache.GetEntry(i, false);
        if (!e)
            break;
        std::string time = e->time ? Utf8FromU16(FormatTime(e->time, kLineTimeFormat)) : kBlankTime;
        out += time + "\t" + Utf8FromU16(e->tag) + "\t" + Utf8FromU16(e->text) + "\n";
    }
    out = WithCrLf(out);
    bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    // The close comes first in the test so that it runs even after a short write; it also flushes
    // the buffer and can itself report a full disk.
    if (std::fclose(f) != 0 || !ok)
        throw generic_exception(kUnableToCreate, kExError);
}

CApplicationLog& GetAppLog()
{
    static CApplicationLog plain;
    CApplicationLog* installed = g_installedLog.load();
    return installed ? *installed : plain;
}

// The pointer is not owned: another log or null must be stored before the installed one is
// destroyed. Null brings back the plain log; entries are not carried over between the two.
void SetAppLog(CApplicationLog* log)
{
    g_installedLog.store(log);
}
