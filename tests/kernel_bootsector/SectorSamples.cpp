/*
 * Supplies sample sectors to the tests, along with expected values taken from external tools.
 * Fixture bytes are loaded whole and handed to the parsers through wrappers that cap the length.
 * On the other side, Tool runs a command, and the text helpers cut single words and numbers out of
 * its output. A figure that is not found comes back as -1 or an empty string, so the comparison in
 * the test has to notice it.
 */
#include "SectorSamples.h"

#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cctype>

namespace samples {

std::string Path(const std::string& file) { return kvtest::FixtureFile("kernel_bootsector", file); }

Bytes Head(const std::string& image)
{
    // Swaps the extension: "fat12_s4.img" is read from "fat12_s4.head". A name without a dot just
    // gets ".head" appended.
    const std::string name = image.substr(0, image.rfind('.'));
    const std::string bytes = kvtest::ReadFileBytes(Path(name + ".head"));
    EXPECT_EQ(bytes.size(), 4096u) << image;
    return Bytes(bytes.begin(), bytes.end());
}

Bytes File(const std::string& file)
{
    const std::string bytes = kvtest::ReadFileBytes(Path(file));
    return Bytes(bytes.begin(), bytes.end());
}

uint64_t FileSize(const std::string& file)
{
    // Asks for the size of the full image, which Head cannot tell. Output that does not start with
    // a number makes stoull throw.
    return std::stoull(Tool("stat -c %s " + Path(file)));
}

std::string Tool(const std::string& command, int acceptedStatus, int alsoAccepted)
{
    std::string out;
    const int status = kvtest::RunTool(command, &out);
    // A wrong status fails the test but does not end it; the output is still returned.
    EXPECT_TRUE(status == acceptedStatus || status == alsoAccepted) << command << " -> " << status << "\n" << out;
    return out;
}

std::map<std::string, std::string> Blkid(const std::string& image)
{
    std::map<std::string, std::string> values;
    const std::string out = Tool("blkid -p -o export " + Path(image));
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos)
            end = out.size();
        const std::string line = out.substr(start, end - start);
        const size_t eq = line.find('=');
        if (eq != std::string::npos) {
            std::string value;
            for (size_t i = eq + 1; i < line.size(); ++i) {
                if (line[i] == '\\' && i + 1 < line.size())
                    ++i;
                value += line[i];
            }
            values[line.substr(0, eq)] = value;
        }
        start = end + 1;
    }
    return values;
}

int64_t NumberBefore(const std::string& text, const std::string& suffix)
{
    // Only the first occurrence counts. In "  512 bytes per cluster" the spaces before the suffix
    // are skipped, then the digits are collected backwards.
    size_t end = text.find(suffix);
    if (end == std::string::npos)
        return -1;
    while (end > 0 && text[end - 1] == ' ')
        --end;
    size_t start = end;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(text[start - 1])))
        --start;
    return start == end ? -1 : std::stoll(text.substr(start, end - start));
}

int64_t NumberAfter(const std::string& text, const std::string& prefix)
{
    const std::string word = WordAfter(text, prefix);
    size_t n = 0;
    // Only leading digits count, so "512," gives 512.
    while (n < word.size() && std::isdigit(static_cast<unsigned char>(word[n])))
        ++n;
    return n == 0 ? -1 : std::stoll(word.substr(0, n));
}

std::string WordAfter(const std::string& text, const std::string& prefix)
{
    size_t at = text.find(prefix);
    if (at == std::string::npos)
        return {};
    at += prefix.size();
    // Newlines are not skipped, so a prefix at the end of its line gives an empty word, not one
    // from the next line.
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    size_t end = at;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])))
        ++end;
    return text.substr(at, end - at);
}

sBootSectorInfo Parse(const Bytes& sector, size_t length)
{
    sBootSectorInfo info;
    // The default or requested length is capped at the bytes that exist.
    ParseBootSector(sector.data(), std::min(length, sector.size()), info);
    return info;
}

sBootSectorInfo ParseIso(const Bytes& sector, size_t length)
{
    sBootSectorInfo info;
    ParseIsoDescriptor(sector.data(), std::min(length, sector.size()), info);
    return info;
}

uint8_t Match(const Bytes& sector, uint8_t mask, size_t length)
{
    return MatchFileSystem(sector.data(), std::min(length, sector.size()), mask);
}

bool SameInfo(const sBootSectorInfo& a, const sBootSectorInfo& b)
{
    // Compares all bytes, so label units behind the terminator count too.
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

std::string Label(const sBootSectorInfo& info)
{
    std::string s;
    // Units outside ASCII become '?', so different labels can give equal text.
    for (uint32_t i = 0; i < sBootSectorInfo::kLabelUnits && info.label[i] != 0; ++i)
        s += info.label[i] < 0x80 ? static_cast<char>(info.label[i]) : '?';
    return s;
}

} // namespace samples
