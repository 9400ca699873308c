#include "nodes/NodeSuperScan.h"

#include "kernel/api/Scanner.h"
#include "nodes/NodeDetectedDrive.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeKernel.h"

#include <mutex>

CNodeSuperScan::CNodeSuperScan(Scanner* scanner, CNodeDevice* device, CNode* parent)
    : CNode(parent), m_scanner(scanner), m_device(device)
{
    m_type = nodetype::kDiskScan;
}

CNodeSuperScan::~CNodeSuperScan()
{
    std::lock_guard<std::recursive_mutex> kernel(KernelLock());
    // The found volumes belong to the scanner: their nodes go first.
    m_children.RemoveAll(true);
    delete m_scanner;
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
