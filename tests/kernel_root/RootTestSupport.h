#pragma once
// What the kernel-root tests share: the fixture's images behind a device
// map, a kernel opened over them through the interfaces alone (with a
// recording Events sink), and dd/cmp helpers for the independent view of
// the images. The array tests (kernel_arrays) and the BOOT.INI and hardware
// information tests (kernel_files) run over the same machine; a program
// that includes this names the kernel_root fixture.
#include "kernel/api/CIRoot.h"
#include "kernel/os/CKPlatform.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "kernel/api/KernelInterfaces.h"
#include "tests/support/FakeEvents.h"
#include "tests/support/ImageFiles.h"
#include "tests/support/TestEnv.h"
#include "tests/support/Utf8Text.h"

#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace roottest {

inline std::string Fixture(const std::string& name = std::string()) { return kvtest::FixtureFile("kernel_root", name); }

inline std::string Quote(const std::string& s) { return kvtest::ShellQuote(s); }

inline std::string Dd(const std::string& linuxPath, uint64_t first, uint64_t count)
{
    return kvtest::DdSectors(linuxPath, first, count, "root-dd");
}

// A fresh copy of a fixture image that a test may change; Linux path.
inline std::string ScratchCopy(const std::string& image) { return kvtest::ScratchCopyOf(Fixture(image), "root-" + image); }

// The byte offsets (1-based, as cmp -l prints them) where two files differ.
inline std::vector<uint64_t> DifferingBytes(const std::string& a, const std::string& b)
{
    std::string out;
    kvtest::RunTool("cmp -l " + Quote(a) + " " + Quote(b) + " | awk '{ print $1 }'", &out);
    std::vector<uint64_t> offsets;
    size_t pos = 0;
    while (pos < out.size()) {
        const size_t end = out.find('\n', pos);
        const std::string line = out.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (!line.empty())
            offsets.push_back(std::stoull(line));
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    return offsets;
}

// The two partitions of disk.img as sfdisk made them.
struct sLayout {
    int64_t start1 = 0, size1 = 0, start2 = 0, size2 = 0;
};
inline sLayout Layout()
{
    sLayout l;
    std::ifstream in(Fixture("layout.txt"));
    in >> l.start1 >> l.size1 >> l.start2 >> l.size2;
    EXPECT_GT(l.start1, 0) << "layout.txt";
    return l;
}

inline std::string Text(const CKString& s) { return kvtest::Utf8(s); }

using kvtest::ProgramPath;

inline std::string Bytes(tVECTOR<uint8_t>& v)
{
    std::string out;
    for (uint32_t i = 0; i < v.GetCount(); ++i)
        out += static_cast<char>(*v.GetAt(i));
    return out;
}

inline void Fill(tVECTOR<uint8_t>& v, uint32_t count, uint8_t value)
{
    v.SetSize(count);
    for (uint32_t i = 0; i < count; ++i)
        v.SetAt(i, value);
}

// The machine of these tests: disk0 (disk.img, its partitions C: and D:),
// disk1 (disk1.img, its volume without a letter), a CD/DVD drive E:
// (cd.iso) and a lettered volume Q: that lies on no device (qvol.img).
inline std::string MachineMap(const std::string& disk0 = "disk.img")
{
    return "disk 0 \"" + disk0 + "\"" +
           "\n"
           "disk 1 disk1.img\n"
           "cdrom 0 cd.iso letter=E\n"
           "volume C on=disk0 partition=1\n"
           "volume D on=disk0 partition=2\n"
           "volume Q file=qvol.img\n";
}

// Each test starts from the map it loads and leaves no kernel behind.
class RootTest : public ::testing::Test {
protected:
    void SetUp() override { Platform().Reset(); }
    void TearDown() override
    {
        m_root.reset();
        Platform().Reset();
        DeviceMap::Unload();
        SetPlatformStatusFunction(nullptr);
        ReenableKernel();
    }

    void Load(const std::string& text)
    {
        Platform().Reset();
        ASSERT_TRUE(DeviceMap::LoadText(text, kvtest::NativePathU16(Fixture()).c_str())) << DeviceMap::LastError();
    }

    // A root opened over the map with every kind of device; null on failure.
    Root* Open(uint32_t skipFloppies = 0, uint32_t skipHardDisks = 0, uint32_t skipCdroms = 0)
    {
        if (!m_root)
            m_root = std::make_unique<CIRoot>();
        return m_root->Open(&events, skipFloppies, skipHardDisks, skipCdroms);
    }

    // Closes the kernel (every facade must be gone).
    void Close() { m_root.reset(); }

    // The "Analyzing device ..." status lines, in order.
    std::vector<std::string> DeviceStatusLines() const
    {
        std::vector<std::string> lines;
        for (const kvtest::FakeEvents::Call& c : events.Calls())
            if (c.name == "ShowStatus" && c.args[0].rfind("Analyzing device ", 0) == 0)
                lines.push_back(c.args[0]);
        return lines;
    }

    kvtest::FakeEvents events;
    std::unique_ptr<CIRoot> m_root;
};

} // namespace roottest
