#pragma once
// What the program wrote to the host, read by the host's own tools.
#include "tests/support/TestEnv.h"

#include <map>
#include <string>

namespace e2e {

// sha1sum of a host file; empty when it cannot be read.
inline std::string Sha1(const std::string& path)
{
    std::string out;
    if (kvtest::RunTool("sha1sum " + kvtest::ShellQuote(path) + " | cut -d' ' -f1", &out) != 0)
        return "";
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// "path sha1" of every file below a host folder, paths relative to it.
inline std::map<std::string, std::string> FilesBelow(const std::string& folder)
{
    std::map<std::string, std::string> files;
    std::string out;
    kvtest::RunTool("cd " + kvtest::ShellQuote(folder) + " && find . -type f -printf '%P\\n'", &out);
    size_t at = 0;
    for (size_t end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string path = out.substr(at, end - at);
        if (!path.empty())
            files[path] = Sha1(folder + "/" + path);
    }
    return files;
}

// A fixture's "sha1 path" list of files as the tools read them: path -> sha1.
inline std::map<std::string, std::string> FixtureSha1s(const std::string& name)
{
    std::map<std::string, std::string> sums;
    const std::string text = kvtest::ReadFileBytes(kvtest::FixtureFile("app_e2e", name));
    size_t at = 0;
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = text.substr(at, end - at);
        const size_t space = line.find(' ');
        if (space != std::string::npos)
            sums[line.substr(space + 1)] = line.substr(0, space);
    }
    return sums;
}

// The lost-disk fixture's files as mtype read them before the partition
// went: path -> sha1.
inline std::map<std::string, std::string> LostFilesSha1s()
{
    return FixtureSha1s("lost-files.sha1");
}

} // namespace e2e
