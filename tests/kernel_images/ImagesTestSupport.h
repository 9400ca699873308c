#pragma once
// What the image and copy tests share: the fixture disk behind a device
// map, a kernel opened over it through the interfaces, sector dumps through
// the kernel device, and the independent views (dd, cat, python3's zlib).
#include "kernel/api/CIDevice.h"
#include "kernel/api/CIRoot.h"
#include "kernel/api/KernelInterfaces.h"
#include "kernel/base/CKProgress.h"
#include "kernel/devices/CKDevice.h"
#include "kernel/os/CKPlatform.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "tests/support/FakeEvents.h"
#include "tests/support/ImageFiles.h"
#include "tests/support/TestEnv.h"
#include "tests/support/Utf8Text.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace imgtest {

inline std::string Fixture(const std::string& name = std::string()) { return kvtest::FixtureFile("kernel_images", name); }
inline std::string Quote(const std::string& s) { return kvtest::ShellQuote(s); }
inline std::string Text(const CKString& s) { return kvtest::Utf8(s); }
using kvtest::ProgramPath;

constexpr int64_t kDiskSectors = 32768;
constexpr int64_t kFatStart = 2048;
constexpr int64_t kFatSectors = 16384;

inline std::string Dd(const std::string& linuxPath, uint64_t first, uint64_t count)
{
    return kvtest::DdSectors(linuxPath, first, count, "images-dd");
}

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string Shell(const std::string& command)
{
    std::string out;
    kvtest::RunTool(command, &out);
    return out;
}

// python3's zlib.adler32 of a file as the descriptor writes it ("1A2B-3C4D").
inline std::string PythonAdler(const std::string& path)
{
    std::string out = Shell("python3 -c 'import sys,zlib; a=zlib.adler32(open(sys.argv[1],\"rb\").read()); "
                          "print(\"%04X-%04X\" % (a >> 16, a & 0xFFFF))' " +
                          Quote(path));
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

inline std::string SourceDir() { return std::getenv("KV_SOURCE_DIR") ? std::getenv("KV_SOURCE_DIR") : "."; }

// count sectors of a kernel device from first, 127 at a time.
inline std::string ReadAll(CKDevice& device, int64_t first, int64_t count, uint16_t* lastError = nullptr)
{
    const uint32_t bps = device.GetBytesPerSector();
    std::string out;
    std::vector<uint8_t> buffer(127 * bps);
    for (int64_t done = 0; done < count;) {
        const uint8_t n = static_cast<uint8_t>(std::min<int64_t>(127, count - done));
        const uint16_t error = device.ReadSectors(first + done, n, buffer.data());
        if (error != 0 && lastError)
            *lastError = error;
        out.append(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(n) * bps);
        done += n;
    }
    return out;
}

// Names of a folder tree as "mdir -/ -b" prints them ("::/docs/" for a folder).
inline void ListTree(Folder* folder, const std::string& prefix, std::vector<std::string>& lines)
{
    for (uint32_t i = 0; i < folder->GetFolderCount(false); ++i) {
        std::unique_ptr<Folder> child(folder->GetFolder(i));
        if (!child)
            continue;
        const std::string path = prefix + Text(child->GetName()) + "/";
        lines.push_back(path);
        ListTree(child.get(), path, lines);
    }
    for (uint32_t i = 0; i < folder->GetFileCount(false); ++i) {
        std::unique_ptr<File> file(folder->GetFile(i));
        if (file)
            lines.push_back(prefix + Text(file->GetName()));
    }
}

// A scripted sink whose clock moves on at every look, so that every
// cancellation poll reaches it.
class Sink : public kvtest::FakeEvents {
public:
    Sink()
    {
        GetKernelProgress().SetClock([]() -> uint32_t {
            static uint32_t t = 1000;
            return t += 2;
        });
    }
    ~Sink() override { GetKernelProgress().SetClock(nullptr); }
};

// disk0: the fixture disk (C: its FAT16 volume); disk1: a scratch disk of
// the same size for clones and restores.
class ImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Platform().Reset();
        scratch = kvtest::ScratchDir(std::string("images-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        target = scratch + "/target.img";
        Shell("truncate -s 16M " + Quote(target));
    }
    void TearDown() override
    {
        m_root.reset();
        Platform().Reset();
        DeviceMap::Unload();
    }

    // The map: disk0 and disk1 plus extra lines.
    void Load(const std::string& extra = std::string(), const std::string& disk0 = std::string())
    {
        const std::string text = "disk 0 \"" + (disk0.empty() ? Fixture("disk.img") : disk0) + "\"\n" +
                                 "disk 1 \"" + target + "\"\n" + "volume C on=disk0 partition=1\n" + extra;
        ASSERT_TRUE(DeviceMap::LoadText(text, kvtest::NativePathU16(Fixture()).c_str())) << DeviceMap::LastError();
    }
    Root* Open()
    {
        if (!m_root)
            m_root = std::make_unique<CIRoot>();
        Root* root = m_root->Open(&events, 0, 0, 0);
        if (root)
            devices.reset(root->GetDevices());
        return root;
    }
    // The index-th device of the list (0 disk0, 1 disk1, then images).
    std::unique_ptr<Device> DeviceAt(uint32_t index) { return std::unique_ptr<Device>(devices->GetDevice(index)); }
    static CKDevice& Kernel(Device* device) { return *CIDevice::KernelObjectOf(device); }
    std::string PathIn(const std::string& name) const { return scratch + "/" + name; }
    CKString ProgramIn(const std::string& name) const { return ProgramPath(PathIn(name)); }

    // An image facade opened on a descriptor; Open's answer in *result.
    std::unique_ptr<Image> OpenImage(const CKString& descriptor, uint8_t* result = nullptr)
    {
        std::unique_ptr<Image> image(m_root->GetImage());
        const uint8_t r = image->Open(descriptor);
        if (result)
            *result = r;
        return image;
    }

    Sink events;
    std::unique_ptr<CIRoot> m_root;
    std::unique_ptr<Devices> devices;
    std::string scratch;
    std::string target;
};

} // namespace imgtest
