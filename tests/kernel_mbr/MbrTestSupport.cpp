/*
 * Prepares scratch copies of fixture disks and has standard Linux tools (sfdisk, fdisk, dd,
 * fsck.fat) judge them, so that the tests compare the kernel's work with an independent reading.
 * The free functions take a Linux path and turn tool output or raw bytes into plain values.
 * MbrDevice ties them to one disk: OpenCopy stores the copy's location in path, and
 * ExpectValidTable later runs the tools on that same file, so OpenCopy has to come first.
 */
#include "tests/kernel_mbr/MbrTestSupport.h"

#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>
#include <sstream>

namespace mbrtest {

std::string Fixture(const std::string& name) { return kvtest::FixtureFile("kernel_mbr", name); }

std::string ScratchCopy(const std::string& image)
{
    const std::string copy = kvtest::ScratchDir("mbr-" + image) + "/" + image;
    // With --sparse=always cp turns runs of zeros into holes, so a large, mostly empty disk image
    // costs little real space.
    EXPECT_EQ(kvtest::RunTool("cp --sparse=always '" + Fixture(image) + "' '" + copy + "'"), 0);
    return copy;
}

std::vector<std::string> SfdiskLines(const std::string& linuxPath)
{
    std::string out;
    EXPECT_EQ(kvtest::RunTool("sfdisk -d '" + linuxPath + "' 2>/dev/null", &out), 0) << out;
    std::vector<std::string> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        // Only partition lines have a blank before the colon ("/x/disk1 : start=..."); header
        // lines such as "label: dos" do not and are skipped.
        const size_t colon = line.find(" : ");
        if (colon == std::string::npos)
            continue;
        std::string rest = line.substr(colon + 3), clean;
        bool blank = false;
        // Commas and runs of blanks collapse to one blank, and none is kept after '=' because
        // sfdisk pads its numbers: "start=   2048, size=   4096, type=6" becomes "start=2048
        // size=4096 type=6". A blank is noted only once clean has text, which also keeps
        // clean.back() valid.
        for (char c : rest) {
            if (c == ',' || c == ' ') {
                blank = !clean.empty();
                continue;
            }
            if (blank && clean.back() != '=')
                clean += ' ';
            blank = false;
            clean += c;
        }
        lines.push_back(clean);
    }
    return lines;
}

bool SfdiskClean(const std::string& linuxPath, std::string* output)
{
    std::string out;
    const int rc = kvtest::RunTool("sfdisk -V '" + linuxPath + "' 2>&1", &out);
    if (output)
        *output = out;
    return rc == 0 && out.find("No errors detected") != std::string::npos;
}

std::string SectorBytes(const std::string& linuxPath, int64_t first, int64_t count)
{
    const std::string all = kvtest::ReadFileBytes(linuxPath);
    const size_t from = static_cast<size_t>(first) * 512;
    // A start at or past the end of the image gives an empty string, while a range that merely
    // runs over the end comes back shortened by substr.
    if (from >= all.size())
        return std::string();
    return all.substr(from, static_cast<size_t>(count) * 512);
}

bool FatVolumeClean(const std::string& linuxPath, int64_t first, int64_t count, std::string* output)
{
    const std::string volume = linuxPath + ".vol";
    std::string out;
    // The volume is cut out into its own file because fsck.fat expects the boot sector at offset
    // 0. The status is saved in r before rm runs, so the result is that of fsck.fat, or of dd if
    // the copy failed, and the temporary file goes away either way.
    const int rc = kvtest::RunTool("dd if='" + linuxPath + "' of='" + volume + "' bs=512 skip=" +
                                       std::to_string(first) + " count=" + std::to_string(count) +
                                       " status=none && fsck.fat -n '" + volume + "' 2>&1; r=$?; rm -f '" + volume +
                                       "'; exit $r",
                                   &out);
    if (output)
        *output = out;
    return rc == 0;
}

CKString KernelPath(const std::string& linuxPath)
{
    std::u16string p = u"Z:";
    // Each byte is widened on its own, so the path has to be plain ASCII.
    for (char c : linuxPath)
        p += c == '/' ? u'\\' : static_cast<char16_t>(c);
    return CKString(p.c_str());
}

std::unique_ptr<CKDevice> MbrDevice::OpenCopy(const std::string& image, const std::string& more)
{
    path = ScratchCopy(image);
    return Open("disk 0 \"" + path + "\"\n" + more);
}

void MbrDevice::ExpectValidTable()
{
    std::string report;
    EXPECT_TRUE(SfdiskClean(path, &report)) << report;
    std::string fdisk;
    EXPECT_EQ(kvtest::RunTool("fdisk -l '" + path + "' 2>&1", &fdisk), 0) << fdisk;
}

} // namespace mbrtest
