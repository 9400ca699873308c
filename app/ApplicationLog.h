#pragma once
// The application log: every entry of the run kept in memory (split into
// lines, with an index of the entries that are not debug entries) and each
// line appended to "applog.txt" beside the program as it arrives.
//
// Write may be called from any thread: the cache has its own lock, and the
// file appends are serialised by the file lock.
#include "app/GenericException.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

enum eLogLevel : int32_t {
    kLogContinuation = 0,
    kLogDebug = 1,
    kLogError = 2,
    kLogWarning = 3,
    kLogQuestion = 4,
    kLogInfo = 5,
    kLogSuccess = 6,
};

struct CLogEntry {
    int32_t level = kLogContinuation;
    int64_t time = 0; // seconds since 1970-01-01 UTC; 0 on continuation lines
    std::u16string tag;
    std::u16string text;
};

class CLogCache {
public:
    virtual ~CLogCache() = default;

    // Adds an entry, split at its line feeds; returns the entries it made.
    std::vector<CLogEntry> Add(const CLogEntry& entry);
    // The entry at a position of the whole list or of the non-debug view;
    // null beyond the view. The entry stays valid until Clear.
    const CLogEntry* GetEntry(size_t position, bool nonDebugOnly) const;
    size_t GetCount(bool nonDebugOnly) const;
    void Clear();

private:
    mutable std::mutex m_lock;
    std::deque<CLogEntry> m_entries; // a deque: entries never move while others are added
    std::vector<size_t> m_index;     // non-debug position -> position in m_entries
};

class CApplicationLog {
public:
    // filePath: where the lines go; empty means "applog.txt" beside the
    // executable, decided on the first line of the run.
    explicit CApplicationLog(std::u16string filePath = {});
    virtual ~CApplicationLog() = default;
    CApplicationLog(const CApplicationLog&) = delete;
    CApplicationLog& operator=(const CApplicationLog&) = delete;

    void Write(int32_t level, const std::u16string& text);
    void WriteInfo(const std::u16string& text) { Write(kLogInfo, text); }
    // printf-style, with a UTF-8 format and UTF-8 %s arguments; the text is
    // cut to 1023 characters, then written.
    void WriteFormat(int32_t level, const char* format, ...) __attribute__((format(gnu_printf, 3, 4)));
    // The exception's description at the level its kind gives (kinds that are
    // not reported write nothing).
    void WriteException(const generic_exception& e);
    // Writes the whole run to a file; throws "Unable to create a log file".
    void SaveAs(const std::u16string& path, bool append);

    // Called after every write once the new entries are in the cache.
    virtual void OnEntriesAdded() {}

    CLogCache& GetCache() { return m_cache; }
    void SetWriteToFile(bool on) { m_writeToFile = on; }
    bool GetWriteToFile() const { return m_writeToFile; }
    std::u16string GetFilePath() const;

    static std::u16string TagOf(int32_t level);
    // " %H:%M:%S" of a moment in local time; empty when it cannot be formatted.
    static std::u16string FormatTime(int64_t time, const char* format);

private:
    void AppendToFile(const std::vector<CLogEntry>& entries);

    bool m_writeToFile = true;
    CLogCache m_cache;
    mutable std::recursive_mutex m_fileLock;
    std::u16string m_filePath;
    bool m_sessionStarted = false; // the session header is in the file
};

// The log of the process. The log window installs itself here when it
// exists; until then a plain log is used.
CApplicationLog& GetAppLog();
void SetAppLog(CApplicationLog* log);
