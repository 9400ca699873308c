#pragma once
// What the editor tests share: the fixture's files, a boot sector read
// from an image, the boxes the editors show (recorded, answered OK), and a
// scratch disk mapped for the kernel.
#include "app/UserPrompts.h"
#include "tests/hexedit/HexTestEnv.h"
#include "tests/support/ImageFiles.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace edtest {

inline std::string Fixture(const std::string& name) { return kvtest::FixtureFile("ui_partitions_editors", name); }

inline std::vector<uint8_t> FileBytes(const std::string& path, uint64_t offset, size_t count)
{
    std::vector<uint8_t> bytes(count, 0);
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
    EXPECT_TRUE(in.good()) << path << " at " << offset;
    return bytes;
}

// The boxes shown while it lives, each answered with OK.
class RecordedBoxes {
public:
    RecordedBoxes() { m_previous = SetBoxPrompt(&Record); }
    ~RecordedBoxes()
    {
        SetBoxPrompt(m_previous);
        Shown().clear();
    }
    static std::vector<sBoxRequest>& Shown()
    {
        static std::vector<sBoxRequest> shown;
        return shown;
    }
    // The texts, one per line.
    static std::string Texts()
    {
        std::string all;
        for (const sBoxRequest& r : Shown())
            all += std::string(r.text.begin(), r.text.end()) + "\n";
        return all;
    }

private:
    static uint32_t Record(const sBoxRequest& r)
    {
        Shown().push_back(r);
        return 0x200; // OK
    }
    BoxPrompt m_previous = nullptr;
};

// A scratch copy of a fixture disk as disk 0, with extra map lines
// ("readonly" goes on the disk line through diskOptions).
struct MappedDisk {
    MappedDisk(const std::string& fixtureImage, const std::string& scratch, const std::string& diskOptions = "",
               const std::string& extraMap = "")
        : original(Fixture(fixtureImage)), image(kvtest::ScratchCopyOf(original, scratch)),
          kernel("disk 0 \"" + image + "\" " + diskOptions + "\n" + extraMap)
    {
    }
    std::string original;
    std::string image;
    hextest::MappedKernel kernel;
};

} // namespace edtest
