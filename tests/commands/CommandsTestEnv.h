#pragma once
// What the command tests share: a visualiser that records what reaches it
// (installed as the command and node modules' visualiser), nodes that
// record their recovery, and a fresh settings file per test.
#include "app/AppModules.h"
#include "app/EventsMonitor.h"
#include "app/Profile.h"
#include "app/TextConvert.h"
#include "app/VisualingThread.h"
#include "nodes/Node.h"
#include "nodes/RecoverOptions.h"
#include "tests/app_core/CoreTestEnv.h"
#include "ui/commands/RecoverNodes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace commandtest {

inline std::string U8(const std::u16string& s) { return Utf8FromU16(s); }

// The settings file as the Linux tools see it ("Z:\\a\\b" under wine is /a/b).
inline std::string LinuxSettingsPath()
{
    std::string path = U8(GetSettings().GetPath());
    if (path.size() > 2 && path[1] == ':') {
        path = path.substr(2);
        for (char& c : path)
            if (c == '\\')
                c = '/';
    }
    return path;
}

class RecordingVisualiser : public CVisualingThread {
public:
    void BeginProgress(int32_t a, int32_t b, bool single) override
    {
        Add("Begin " + std::to_string(a) + "-" + std::to_string(b) + (single ? " single" : ""));
    }
    void SetProgress(int32_t p, bool single) override
    {
        Add("Progress " + std::to_string(p) + (single ? " single" : ""));
    }
    void Finish(const std::u16string& t, const std::u16string& k) override { Add("Finish '" + U8(t) + "' '" + U8(k) + "'"); }
    void SetStatus(const std::u16string& t, const std::u16string& s) override { Add("Status '" + U8(t) + "' '" + U8(s) + "'"); }
    void Message(int32_t level, const std::u16string& t) override { Add("Message " + std::to_string(level) + " " + U8(t)); }
    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_lines;
    }
    bool Has(const std::string& line)
    {
        std::lock_guard<std::mutex> g(m_lock);
        for (const auto& l : m_lines)
            if (l == line)
                return true;
        return false;
    }
    void Add(const std::string& s)
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_lines.push_back(s);
    }
    void Clear()
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_lines.clear();
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

// A node whose recovery the test scripts: each attempt runs `attempt` with
// the attempt's number (from 1); a file counts itself as recovered when the
// attempt returns normally.
class RecordingNode : public CNode, public IRecoverableNode {
public:
    RecordingNode(int32_t type, int64_t files, CNode* parent = nullptr) : CNode(parent), m_files(files)
    {
        m_type = type;
    }
    void Recover(sRecoverOptions* options) override
    {
        ++attempts;
        if (attempt)
            attempt(attempts);
        options->recoveredCount += m_type == nodetype::kFile ? 1 : static_cast<uint64_t>(m_files);
    }
    int64_t GetFileCount() override { return m_files; }
    std::u16string GetColumnText(int32_t) override { return name; }

    std::u16string name = u"node";
    int attempts = 0;
    std::function<void(int)> attempt;

private:
    int64_t m_files;
};

// The settings file beside the test program, empty at the start of a test.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::remove(Utf8FromU16(SettingsPath()).c_str());
        SetModuleVisualiser(kModuleCommands, &visualiser);
        SetModuleVisualiser(kModuleNodes, &visualiser);
    }
    void TearDown() override
    {
        SetModuleVisualiser(kModuleCommands, nullptr);
        SetModuleVisualiser(kModuleNodes, nullptr);
    }
    static std::u16string SettingsPath() { return GetSettings().GetPath(); }

    RecordingVisualiser visualiser;
    coretest::ScriptedUser user;
    coretest::MemoryLog log;
    CEventsMonitor monitor;
};

} // namespace commandtest
