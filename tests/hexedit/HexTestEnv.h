#pragma once
// What the hex editor tests share: the fixture's images, a kernel opened
// over a device map with the recording Events sink, the objects a view
// context is made from, a memory-backed view context for the logic, a
// recording window sender, and the independent tools' view of an image.
#include "kernel/api/CIRoot.h"
#include "kernel/api/KernelInterfaces.h"
#include "kernel/os/CKPlatform.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "tests/support/FakeEvents.h"
#include "tests/support/ImageFiles.h"
#include "tests/support/TestEnv.h"
#include "tests/support/Utf8Text.h"
#include "ui/hexedit/HexNotify.h"
#include "ui/hexedit/ViewContext.h"
#include "ui/hexedit/ViewContextKinds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace hextest {

inline std::string Fixture(const std::string& name = std::string()) { return kvtest::FixtureFile("hexedit", name); }

// The bytes of an image as xxd shows them: "xxd -s OFFSET -l LENGTH -p" joined.
inline std::string XxdHex(const std::string& image, uint64_t offset, uint64_t length)
{
    std::string out;
    const std::string cmd = "xxd -s " + std::to_string(offset) + " -l " + std::to_string(length) + " -p -u " +
                            kvtest::ShellQuote(image) + " | tr -d '\\n'";
    EXPECT_EQ(kvtest::RunTool(cmd, &out), 0) << cmd;
    return out;
}

// Bytes of an image file at an offset (dd), as a string.
inline std::string ImageBytes(const std::string& image, uint64_t offset, uint64_t length)
{
    std::string out;
    const std::string cmd = "dd if=" + kvtest::ShellQuote(image) + " bs=1 skip=" + std::to_string(offset) +
                            " count=" + std::to_string(length) + " status=none iflag=skip_bytes,count_bytes | xxd -p -u | tr -d '\\n'";
    EXPECT_EQ(kvtest::RunTool(cmd, &out), 0) << cmd;
    return out;
}

// "cmp -l" of two files (optionally -i SKIP -n COUNT): the differing byte
// offsets (from 1, as cmp counts) with the two bytes in octal.
inline std::string CmpList(const std::string& a, const std::string& b, uint64_t skip = 0, uint64_t count = 0,
                           int* status = nullptr)
{
    std::string out;
    std::string cmd = "cmp -l";
    if (count > 0)
        cmd += " -i " + std::to_string(skip) + " -n " + std::to_string(count);
    cmd += " " + kvtest::ShellQuote(a) + " " + kvtest::ShellQuote(b);
    const int rc = kvtest::RunTool(cmd, &out);
    if (status)
        *status = rc;
    return out;
}

// The machine: a map loaded, the kernel opened over it.
class MappedKernel {
public:
    explicit MappedKernel(const std::string& mapText)
    {
        Platform().Reset();
        loaded = DeviceMap::LoadText(mapText, kvtest::NativePathU16(Fixture()).c_str());
        root = std::make_unique<CIRoot>();
        opened = loaded && root->Open(&events, 0, 0, 0) != nullptr;
    }
    ~MappedKernel()
    {
        drives.reset();
        devices.reset();
        root.reset();
        Platform().Reset();
        DeviceMap::Unload();
    }
    // Device n of the map (owned here).
    Device* GetDevice(uint32_t index)
    {
        if (!devices)
            devices.reset(root->GetDevices());
        m_owned.emplace_back(devices->GetDevice(index));
        return static_cast<Device*>(m_owned.back().get());
    }
    // The n-th mounted drive (owned here).
    Drive* GetDrive(uint32_t index)
    {
        if (!drives)
            drives.reset(root->GetDrives());
        m_ownedDrives.emplace_back(drives->GetDrive(index));
        return m_ownedDrives.back().get();
    }
    // A file of a drive's root folder by name (owned here); the drive is
    // scanned first (deleted entries listed too).
    File* GetFile(Drive* drive, const std::string& name)
    {
        drive->Scan(1);
        m_folders.emplace_back(drive->GetRootFolder());
        return GetFileIn(m_folders.back().get(), name);
    }
    // A folder of a drive's root folder (owned here).
    Folder* GetFolder(Drive* drive, const std::string& name)
    {
        m_folders.emplace_back(drive->GetRootFolder());
        Folder* root = m_folders.back().get();
        return Named(root ? root->GetFolderCount(true) : 0, [&](uint32_t i) { return root->GetFolder(i); }, name,
                     m_folders);
    }
    File* GetFileIn(Folder* folder, const std::string& name)
    {
        return Named(folder ? folder->GetFileCount(true) : 0, [&](uint32_t i) { return folder->GetFile(i); }, name,
                     m_files);
    }
    // Facades must go before the kernel.
    void Release()
    {
        m_files.clear();
        m_folders.clear();
        m_owned.clear();
        m_ownedDrives.clear();
    }

    kvtest::FakeEvents events;
    std::unique_ptr<CIRoot> root;
    std::unique_ptr<Devices> devices;
    std::unique_ptr<Drives> drives;
    bool loaded = false;
    bool opened = false;

private:
    // The first of count items with the name, kept in the list given.
    template <typename T, typename Get>
    T* Named(uint32_t count, Get get, const std::string& name, std::vector<std::unique_ptr<T>>& keep)
    {
        for (uint32_t i = 0; i < count; ++i) {
            std::unique_ptr<T> item(get(i));
            if (item && kvtest::Utf8(item->GetName()) == name) {
                keep.push_back(std::move(item));
                return keep.back().get();
            }
        }
        return nullptr;
    }

    std::vector<std::unique_ptr<Device>> m_owned;
    std::vector<std::unique_ptr<Drive>> m_ownedDrives;
    std::vector<std::unique_ptr<Folder>> m_folders;
    std::vector<std::unique_ptr<File>> m_files;
};

// A scratch copy of a fixture image mapped as disk 0 (with extra map lines).
struct ScratchDisk {
    ScratchDisk(const std::string& fixtureImage, const std::string& scratchName, const std::string& extraMap = "")
        : original(Fixture(fixtureImage)), image(kvtest::ScratchCopyOf(original, scratchName)),
          kernel("disk 0 \"" + image + "\"\n" + extraMap)
    {
    }
    std::string original;
    std::string image;
    MappedKernel kernel;
};

// A view context over bytes in memory: blocks listed as unreadable fail,
// blocks listed as holes read as zeros; reads and writes are counted.
class MemoryContext : public CViewContext {
public:
    MemoryContext(std::vector<uint8_t> bytes, uint32_t blockSize,
                  uint64_t budget = CHexBlockCache::kDefaultBudget)
        : CViewContext(budget), medium(std::move(bytes))
    {
        const uint64_t size = medium.size();
        const int64_t lines = static_cast<int64_t>((size + 15) / 16);
        SetGeometry(blockSize, size, lines, lines, 16);
        // Whole blocks of medium behind the last line.
        medium.resize((size + blockSize - 1) / blockSize * blockSize);
    }
    std::u16string GetName() override { return u"memory"; }
    uint64_t GetSize() override { return GeometrySize(); }
    std::u16string GetUnitLabel() override { return u"Sector:"; }
    std::u16string GetCaption() override { return u"memory"; }
    void MakeReadOnly(const std::u16string& why) { SetReadOnly(why); }

    std::vector<uint8_t> medium;
    std::set<int64_t> unreadable;
    std::set<int64_t> holes;
    std::map<int64_t, int> reads;
    std::map<int64_t, int> writes;

protected:
    bool HasKernelObject() const override { return true; }
    BlockRead ReadBlockBytes(int64_t n, tVECTOR<uint8_t>& bytes) override
    {
        ++reads[n];
        if (unreadable.count(n))
            return BlockRead::Failed;
        if (holes.count(n))
            return BlockRead::Hole;
        bytes.SetSize(GetBlockSize());
        std::memcpy(bytes.GetBlock(0), medium.data() + n * GetBlockSize(), GetBlockSize());
        return BlockRead::Ok;
    }
    uint16_t WriteBlockBytes(int64_t n, tVECTOR<uint8_t>& bytes) override
    {
        ++writes[n];
        std::memcpy(medium.data() + n * GetBlockSize(), bytes.GetBlock(0), GetBlockSize());
        return 0;
    }
};

// Records what the portable code sends to windows; listed windows are alive.
class RecordingWindows {
public:
    struct Sent {
        HexWindow window;
        uint32_t message;
        uintptr_t wParam;
    };
    RecordingWindows()
    {
        m_previous = hexnotify::SetSender(hexnotify::Sender{
            [this](HexWindow w, uint32_t m, uintptr_t wp, intptr_t) -> intptr_t {
                sent.push_back(Sent{w, m, wp});
                auto a = answers.find(w);
                return a == answers.end() ? 0 : a->second;
            },
            [this](HexWindow w) { return alive.count(w) != 0; }});
    }
    ~RecordingWindows() { hexnotify::SetSender(m_previous); }
    size_t Count(uint32_t message) const
    {
        size_t n = 0;
        for (const Sent& s : sent)
            n += s.message == message;
        return n;
    }

    std::vector<Sent> sent;
    std::set<HexWindow> alive;
    std::map<HexWindow, intptr_t> answers;

private:
    hexnotify::Sender m_previous;
};

// A tVECTOR (which cannot be copied or returned) made from bytes.
struct Vec {
    tVECTOR<uint8_t> t;
    explicit Vec(const std::vector<uint8_t>& v)
    {
        for (uint8_t b : v)
            t.Add(b);
    }
    operator const tVECTOR<uint8_t>&() const { return t; }
    std::vector<uint8_t> Back() const
    {
        std::vector<uint8_t> v;
        for (uint32_t i = 0; i < t.GetCount(); ++i)
            v.push_back(*t.GetAt(i));
        return v;
    }
};

inline std::vector<uint8_t> Pattern(size_t n, uint32_t seed = 1)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        v[i] = static_cast<uint8_t>(seed >> 16);
    }
    return v;
}

inline std::string HexOf(const uint8_t* p, size_t n)
{
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

} // namespace hextest
