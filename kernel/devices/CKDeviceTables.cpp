// Reading a partitioned disk's tables into layout records: the MBR and its
// extended chain, with GPT disks handed to the GPT reader, and the free
// gaps between the partitions.
#include "kernel/devices/CKDevice.h"

#include "kernel/devices/CKDynamicDatabase.h"
#include "kernel/devices/DeviceSectorIo.h"
#include "kernel/devices/GptRecords.h"
#include "kernel/devices/GptTable.h"
#include "kernel/devices/MbrLayout.h"
#include "kernel/devices/UdfRecognition.h"

#include <memory>

bool CKDevice::ReadTableChain(tVECTOR<_part_info>& records)
{
    CKDeviceSectorIo io(*this);
    sMbrFacts facts;
    sMbrProbes probes;
    probes.tryGpt = [this](int64_t headerLba) { return ReadGptPartitions(headerLba) != 0; };
    probes.isUdf = [this] { return IsUdfVolume(this, 0); };
    const bool walked = ReadMbrRecords(io, records, facts, probes);
    if (facts.signatureValid)
        SetDiskSignature(facts.diskSignature, true);
    if (!walked)
        return true;
    if (facts.dynamic) {
        m_hasDynamicDatabase = 1;
        // The private header lies just after the partition table.
        GetDynamicDatabase().ReadDatabase(this, 6);
    }
    return false;
}

void CKDevice::AddFreeGaps(tVECTOR<_part_info>& records) const
{
    AddMbrGaps(records, m_sectorsPerTrack, m_totalSectors);
}

bool CKDevice::ReadGpt(int64_t& headerLba, sGptTable& table)
{
    CKDeviceSectorIo io(*this);
    return ReadGptTable(io, headerLba, table);
}

bool CKDevice::ReadGptForEdit(sGptTable& table)
{
    int64_t headerLba = m_gptHeader == m_totalSectors - 1 ? 1 : m_gptHeader;
    return ReadGpt(headerLba, table);
}

bool CKDevice::WriteGpt(const sGptTable& table)
{
    CKDeviceSectorIo io(*this);
    return WriteGptTable(io, table);
}

uint32_t CKDevice::ReadGptPartitions(int64_t headerLba)
{
    auto table = std::make_unique<sGptTable>();
    if (!ReadGpt(headerLba, *table))
        return 0;
    tVECTOR<_part_info> records;
    sGptLdmInfo ldm;
    const uint32_t partitions = BuildGptRecords(*table, records, ldm, m_systemName);
    m_gptHeader = headerLba;
    if (partitions == 0 && ldm.Found())
        m_hasDynamicDatabase = 1;
    SortPartInfo(records);
    RebuildPartitionList(records);
    // The private header is the metadata partition's last sector.
    if (ldm.Found() && ldm.metadataSize > 0)
        GetDynamicDatabase().ReadDatabase(this, ldm.metadataStart + ldm.metadataSize - 1);
    return 1;
}
