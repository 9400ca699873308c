#pragma once
// The machine of the node tests: the fixture's device map opened by the
// kernel (with a recording Events sink) and a root node populated over it,
// hung into a recording tree.
#include "kernel/api/CIRoot.h"
#include "kernel/api/KernelInterfaces.h"
#include "kernel/os/CKPlatform.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodeLists.h"
#include "nodes/NodePartition.h"
#include "nodes/NodeRoot.h"
#include "tests/nodes/NodeFakes.h"
#include "tests/support/FakeEvents.h"
#include "tests/support/TestEnv.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace nodetest {

inline std::string Fixture(const std::string& name = std::string()) { return kvtest::FixtureFile("nodes", name); }

inline std::string ReadText(const std::string& name)
{
    std::ifstream in(Fixture(name));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// key=value lines of a vol-N.txt record.
inline std::map<std::string, std::string> Record(const std::string& name)
{
    std::map<std::string, std::string> out;
    std::istringstream in(ReadText("vol-" + name + ".txt"));
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

inline std::string Col(CNode* n, int32_t id) { return U8(n->GetColumnText(id)); }

// The kernel opened over the device map just loaded, and a root node
// populated over it, hung into the tree.
inline void OpenRootNode(kvtest::FakeEvents& events, FakeTree& tree, std::unique_ptr<CIRoot>& kernel,
                         std::unique_ptr<CNodeRoot>& root)
{
    kernel = std::make_unique<CIRoot>();
    ASSERT_NE(kernel->Open(&events, 0, 0, 0), nullptr);
    root = std::make_unique<CNodeRoot>(u"(LOCAL)", kernel.get());
    tree.AddTop(root.get());
    root->Populate(true);
    root->InsertChildItems();
}

class NodeTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Platform().Reset();
        ASSERT_TRUE(DeviceMap::LoadText(ReadText("nodes.map") + extraMap,
                                        kvtest::NativePathU16(Fixture()).c_str()))
            << DeviceMap::LastError();
        ASSERT_NO_FATAL_FAILURE(OpenRootNode(events, tree, kernel, root));
    }
    void TearDown() override
    {
        root.reset();
        kernel.reset();
        Platform().Reset();
        DeviceMap::Unload();
    }

    CNodeDevices* Devices() { return root->GetDeviceList(); }
    // The device node of this device path.
    CNodeDevice* DeviceNamed(const std::string& systemName)
    {
        for (int32_t i = 0; i < Devices()->GetChildCount(); ++i) {
            auto* d = static_cast<CNodeDevice*>(Devices()->GetChild(i));
            if (Col(d, nodecolumn::kDevicePlatform) == systemName)
                return d;
        }
        return nullptr;
    }
    CNodeDevice* Disk(int n) { return DeviceNamed("\\\\.\\PhysicalDrive" + std::to_string(n)); }

    std::string extraMap;
    kvtest::FakeEvents events;
    std::unique_ptr<CIRoot> kernel;
    FakeTree tree;
    std::unique_ptr<CNodeRoot> root;
};

} // namespace nodetest
