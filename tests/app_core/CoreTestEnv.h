/*
 * Replaces the program's prompt functions and its log for as long as the helper objects live. The
 * prompts are plain functions, so the static ones here find their object through a static pointer,
 * which allows one scripted user at a time. A test queues its answers first, runs the code and
 * then reads copies of what was recorded. Prompts may be called from worker threads, so both sides
 * take the same lock. With nothing queued, a box is answered with 0 and a dialog is cancelled.
 */
#pragma once
// What the application core's tests share: a scripted user who answers the
// boxes and the save-file dialog from queues and records what was shown,
// and a log in memory (nothing written to a file) whose entries the test
// reads back.
#include "app/ApplicationLog.h"
#include "app/UserPrompts.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace coretest {

class ScriptedUser {
public:
    ScriptedUser()
    {
        // The prompt functions use this pointer unchecked, so it is set before they are installed
        // and cleared only after the previous ones are back.
        s_self = this;
        m_previousBox = SetBoxPrompt(&Box);
        m_previousSave = SetSaveFilePrompt(&Save);
        m_previousFolder = SetFolderPrompt(&Folder);
    }
    ~ScriptedUser()
    {
        SetBoxPrompt(m_previousBox);
        SetSaveFilePrompt(m_previousSave);
        SetFolderPrompt(m_previousFolder);
        s_self = nullptr;
    }
    void Answer(uint32_t button)
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_answers.push_back(button);
    }
    void AnswerSave(const std::u16string& path) // empty: cancel
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_saves.push_back(path);
    }
    void AnswerFolder(const std::u16string& folder) // empty: cancel
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_folders.push_back(folder);
    }
    std::vector<std::u16string> FolderDialogs() // the initial folders shown
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_folderDialogs;
    }
    std::vector<sBoxRequest> Boxes()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_boxes;
    }
    std::vector<std::u16string> SaveDialogs() // the initial names shown
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_saveDialogs;
    }
    // Queued answers and the recorded folder dialogs stay.
    void Clear()
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_boxes.clear();
        m_saveDialogs.clear();
    }

private:
    static uint32_t Box(const sBoxRequest& r)
    {
        std::lock_guard<std::mutex> g(s_self->m_lock);
        s_self->m_boxes.push_back(r);
        // The request has been recorded by now, so an unexpected box still shows up in Boxes.
        if (s_self->m_answers.empty())
            return 0;
        uint32_t a = s_self->m_answers.front();
        s_self->m_answers.pop_front();
        return a;
    }
    static bool Save(const std::u16string&, const std::u16string& initial, std::u16string& chosen)
    {
        std::lock_guard<std::mutex> g(s_self->m_lock);
        s_self->m_saveDialogs.push_back(initial);
        // A queued empty path is used up as one cancel, while an empty queue goes on cancelling.
        // Either way chosen keeps the caller's value.
        if (s_self->m_saves.empty() || s_self->m_saves.front().empty()) {
            if (!s_self->m_saves.empty())
                s_self->m_saves.pop_front();
            return false;
        }
        chosen = s_self->m_saves.front();
        s_self->m_saves.pop_front();
        return true;
    }

    static bool Folder(const std::u16string&, const std::u16string& initial, std::u16string& chosen)
    {
        std::lock_guard<std::mutex> g(s_self->m_lock);
        s_self->m_folderDialogs.push_back(initial);
        if (s_self->m_folders.empty())
            return false;
        chosen = s_self->m_folders.front();
        s_self->m_folders.pop_front();
        // Unlike in Save, a queued cancel has already overwritten chosen with the empty string.
        return !chosen.empty();
    }

    static inline ScriptedUser* s_self = nullptr;
    std::mutex m_lock;
    std::deque<uint32_t> m_answers;
    std::deque<std::u16string> m_saves;
    std::deque<std::u16string> m_folders;
    std::vector<std::u16string> m_folderDialogs;
    std::vector<sBoxRequest> m_boxes;
    std::vector<std::u16string> m_saveDialogs;
    BoxPrompt m_previousBox = nullptr;
    SaveFilePrompt m_previousSave = nullptr;
    FolderPrompt m_previousFolder = nullptr;
};

// The process log replaced by one that keeps its entries in memory only.
class MemoryLog {
public:
    MemoryLog() : m_log(u"")
    {
        // File writing is turned off before the log is installed, so no entry can arrive in
        // between.
        m_log.SetWriteToFile(false);
        SetAppLog(&m_log);
    }
    // Passes null instead of restoring an earlier log, because m_log is about to be destroyed.
    ~MemoryLog() { SetAppLog(nullptr); }
    // "LEVEL|text" per entry, continuation lines included as level 0.
    std::vector<std::string> Lines()
    {
        std::vector<std::string> out;
        CLogCache& cache = m_log.GetCache();
        for (size_t i = 0; i < cache.GetCount(false); ++i) {
            const CLogEntry* e = cache.GetEntry(i, false);
            std::string text;
            // Each UTF-16 unit of 128 or above becomes one question mark, so a surrogate pair
            // gives two.
            for (char16_t c : e->text)
                text += c < 128 ? static_cast<char>(c) : '?';
            out.push_back(std::to_string(e->level) + "|" + text);
        }
        return out;
    }

private:
    CApplicationLog m_log;
};

} // namespace coretest
