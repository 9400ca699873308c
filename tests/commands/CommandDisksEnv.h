#pragma once
// Command tests over the node tests' disks (copied): an MBR disk with two
// volumes as disk 0 and a disk whose partitions sfdisk removed as disk 7,
// opened by the kernel with the events monitor as in the program; what the
// nodes broadcast is recorded.
#include "kernel/api/CIRoot.h"
#include "kernel/os/CKPlatform.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodeLists.h"
#include "nodes/NodeNotify.h"
#include "nodes/NodeRoot.h"
#include "tests/commands/CommandsTestEnv.h"
#include "tests/support/FakeEvents.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

namespace commandtest {

inline std::string Fixture(const std::string& name) { return kvtest::FixtureFile("nodes", name); }

class CommandDisks : public SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        dir = kvtest::ScratchDir("commands");
        for (const char* image : {"mbr.img", "lost.img"})
            ASSERT_EQ(kvtest::RunTool("cp --sparse=always " + kvtest::ShellQuote(Fixture(image)) + " " +
                                      kvtest::ShellQuote(dir + "/" + image)),
                      0);
        Platform().Reset();
        ASSERT_TRUE(DeviceMap::LoadText("disk 0 mbr.img\ndisk 7 lost.img\n"
                                        "volume C on=disk0 partition=1\nvolume D on=disk0 partition=2\n",
                                        kvtest::NativePathU16(dir).c_str()))
            << DeviceMap::LastError();
        ASSERT_NO_FATAL_FAILURE(OpenProgram());
        visualiser.Clear();
        nodenotify::SetSender([this](uint32_t message, uint32_t group, void* w, void*) {
            std::lock_guard<std::mutex> g(sentLock);
            sent.emplace_back(message, group, w);
        });
    }
    void TearDown() override
    {
        nodenotify::SetSender(nullptr);
        CloseProgram();
        Platform().Reset();
        DeviceMap::Unload();
        SettingsTest::TearDown();
    }
    // The kernel and node tree as the program opens them; closed again
    // as the program's refresh drops them.
    void OpenProgram()
    {
        kernel = std::make_unique<CIRoot>();
        // The kernel reports to the events monitor, as in the program; the
        // fake listens there as the processing dialog would.
        ASSERT_NE(kernel->Open(&monitor, 0, 0, 0), nullptr);
        monitor.AddListener(&listener);
        root = std::make_unique<CNodeRoot>(u"(LOCAL)", kernel.get());
        root->Populate(true);
    }
    void CloseProgram()
    {
        monitor.RemoveListener(&listener);
        root.reset();
        kernel.reset();
    }
    CNodeDevice* Disk(int n)
    {
        CNodeDevices* list = root->GetDeviceList();
        const std::u16string name = u"\\\\.\\PhysicalDrive" + U16FromAscii(std::to_string(n));
        for (int32_t i = 0; i < list->GetChildCount(); ++i)
            if (list->GetChild(i)->GetColumnText(nodecolumn::kDevicePlatform) == name)
                return static_cast<CNodeDevice*>(list->GetChild(i));
        return nullptr;
    }
    CNodeDrive* Drive(const std::u16string& name)
    {
        CNodeDrives* list = root->GetDriveList();
        for (int32_t i = 0; list && i < list->GetChildCount(); ++i)
            if (list->GetChild(i)->GetColumnText(nodecolumn::kPlainName) == name)
                return static_cast<CNodeDrive*>(list->GetChild(i));
        return nullptr;
    }

    std::string dir;
    kvtest::FakeEvents listener;
    std::unique_ptr<CIRoot> kernel;
    std::unique_ptr<CNodeRoot> root;
    std::mutex sentLock;
    std::vector<std::tuple<uint32_t, uint32_t, void*>> sent;
};

} // namespace commandtest
