#include "nodes/NodeSuperScan.h"

#include "kernel/api/Scanner.h"
#include "nodes/NodeDetectedDrive.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeKernel.h"
#include "nodes/NodeNotify.h"

#include <map>
#include <mutex>
#include <set>

namespace {
std::mutex g_registryLock;
// Live scanners and their scan nodes; the serials of the nodes borrowing each.
std::map<const Scanner*, CNodeSuperScan*>& Owners()
{
    static auto* owners = new std::map<const Scanner*, CNodeSuperScan*>;
    return *owners;
}
std::map<const Scanner*, std::set<uint64_t>>& Borrowers()
{
    static auto* borrowers = new std::map<const Scanner*, std::set<uint64_t>>;
    return *borrowers;
}
} // namespace

CNodeSuperScan* CNodeSuperScan::OwnerOf(const Scanner* scanner)
{
    std::lock_guard<std::mutex> hold(g_registryLock);
    auto it = Owners().find(scanner);
    return it == Owners().end() ? nullptr : it->second;
}

void CNodeSuperScan::AddBorrower(const Scanner* scanner, uint64_t serial)
{
    std::lock_guard<std::mutex> hold(g_registryLock);
    Borrowers()[scanner].insert(serial);
}

void CNodeSuperScan::RemoveBorrower(const Scanner* scanner, uint64_t serial)
{
    std::lock_guard<std::mutex> hold(g_registryLock);
    auto it = Borrowers().find(scanner);
    if (it == Borrowers().end())
        return;
    it->second.erase(serial);
    if (it->second.empty())
        Borrowers().erase(it);
}

CNodeSuperScan::CNodeSuperScan(Scanner* scanner, CNodeDevice* device, CNode* parent)
    : CNode(parent), m_scanner(scanner), m_device(device)
{
    m_type = nodetype::kDiskScan;
    if (m_scanner) {
        std::lock_guard<std::mutex> hold(g_registryLock);
        Owners()[m_scanner] = this;
    }
}

CNodeSuperScan::~CNodeSuperScan()
{
    bool borrowed = false;
    {
        std::lock_guard<std::recursive_mutex> kernel(KernelLock());
        // The found volumes belong to the scanner: their nodes go first,
        // those borrowing it elsewhere too.
        m_children.RemoveAll(true);
        std::set<uint64_t> borrowers;
        {
            std::lock_guard<std::mutex> hold(g_registryLock);
            auto it = Borrowers().find(m_scanner);
            if (it != Borrowers().end())
                borrowers = it->second;
            Owners().erase(m_scanner);
        }
        for (uint64_t serial : borrowers) {
            CNode* node = livenodes::Find(serial);
            if (!node)
                continue;
            borrowed = true;
            if (CNode* parent = node->GetParent())
                parent->RemoveChild(node, true, true);
            else
                delete node;
        }
        delete m_scanner;
    }
    // The views drop the items and overlays of the nodes gone.
    if (borrowed)
        nodenotify::Send(nodenotify::kDeviceRefresh, 32, nullptr, nullptr);
}

std::u16string CNodeSuperScan::GetColumnText(int32_t id)
{
    if (id == 1 || id == 23)
        return m_device ? m_device->GetDisplayName() : std::u16string();
    if (id == 27)
        return resultText;
    return std::u16string();
}

std::u16string CNodeSuperScan::GetDetails()
{
    return GetColumnText(1) + u": " + resultText + u"; sectors " + nodetext::Num(firstSector) + u" - " +
           nodetext::Num(firstSector + sectorCount) + u"; found partitions: " + nodetext::Num(GetChildCount());
}

void CNodeSuperScan::Populate(bool force)
{
    std::lock_guard<std::recursive_mutex> kernel(KernelLock());
    if (force)
        m_populated = false;
    if (m_populated || !m_scanner)
        return;
    m_children.RemoveAll(true);
    const uint32_t n = m_scanner->GetFoundPartitionCount();
    for (uint32_t i = 0; i < n; ++i)
        AddChild(new CNodeDetectedDrive(m_scanner, m_device, static_cast<int32_t>(i), false, this), false, false);
    m_populated = true;
}
