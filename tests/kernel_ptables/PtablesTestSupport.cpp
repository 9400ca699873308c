/*
 * Supports the partition-table tests with a disk image held in memory, text forms of partition
 * records and command-line tools that give an independent view. An image is loaded whole into
 * MemoryDisk, read and changed by sector, and can be saved for a tool such as sfdisk to list.
 * Record lists and opened devices both end as strings made by RecordText, so layouts obtained
 * either way can be compared directly.
 */
#include "tests/kernel_ptables/PtablesTestSupport.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <iomanip>
#include <sstream>

namespace pttest {

std::string Fixture(const std::string& name) { return kvtest::FixtureFile("kernel_ptables", name); }

std::string Tool(const std::string& command, int* status)
{
    std::string output;
    const int rc = kvtest::RunTool(command, &output);
    if (status)
        *status = rc;
    return output;
}

std::string ScratchCopy(const std::string& image)
{
    // The expectation on the copy is non-fatal, so the path is returned even when cp failed; the
    // test is then already marked as failed.
    const std::string copy = kvtest::ScratchDir("ptables-" + image) + "/" + image;
    EXPECT_EQ(kvtest::RunTool("cp '" + Fixture(image) + "' '" + copy + "'"), 0);
    return copy;
}

MemoryDisk::MemoryDisk(const std::string& linuxPath) : m_bytes(kvtest::ReadFileBytes(linuxPath))
{
    EXPECT_FALSE(m_bytes.empty()) << linuxPath;
}

void MemoryDisk::Save(const std::string& linuxPath) const
{
    FILE* f = std::fopen(kvtest::NativePath(linuxPath).c_str(), "wb");
    ASSERT_NE(f, nullptr) << linuxPath;
    std::fwrite(m_bytes.data(), 1, m_bytes.size(), f);
    std::fclose(f);
}

uint16_t MemoryDisk::ReadSectors(int64_t lba, uint32_t count, void* buffer)
{
    // The sum is taken in 64 bits, so a large count cannot wrap past the check. A request may end
    // exactly at the last sector: on a disk of 100 sectors, lba 98 with count 2 is read, while lba
    // 99 with count 2 gives 27 and leaves the buffer untouched.
    if (lba < 0 || lba + count > GetTotalSectors())
        return 27;
    std::memcpy(buffer, m_bytes.data() + lba * 512, static_cast<size_t>(count) * 512);
    return 0;
}

uint16_t MemoryDisk::WriteSectors(int64_t lba, uint32_t count, const void* buffer)
{
    if (lba < 0 || lba + count > GetTotalSectors())
        return 27;
    std::memcpy(&m_bytes[static_cast<size_t>(lba) * 512], buffer, static_cast<size_t>(count) * 512);
    writes += count;
    return 0;
}

std::string TextAfter(const std::string& text, const std::string& key, const std::string& stop)
{
    const size_t at = text.find(key);
    if (at == std::string::npos)
        return std::string();
    const size_t from = at + key.size();
    const size_t end = text.find(stop, from);
    return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

std::vector<sToolPartition> SfdiskPartitions(const std::string& linuxPath)
{
    int status = 0;
    const std::string json = Tool("sfdisk -J '" + linuxPath + "'", &status);
    EXPECT_EQ(status, 0) << json;
    std::vector<sToolPartition> out;
    // One object per partition: {"node": ..., "start": N, "size": N, "type": "X"[, "bootable": true]}
    size_t at = json.find("\"partitions\"");
    // Starting at the partitions key keeps the braces of the enclosing objects from being taken
    // for a partition. Without that key the list stays empty; an object with no closing brace is
    // the last one read.
    while (at != std::string::npos && (at = json.find('{', at)) != std::string::npos) {
        const size_t end = json.find('}', at);
        const std::string object = json.substr(at, end == std::string::npos ? std::string::npos : end - at);
        sToolPartition p;
        // stoll throws on empty text, so an object without a start or size ends the call with an
        // exception.
        p.start = std::stoll(TextAfter(object, "\"start\": ", ","));
        p.size = std::stoll(TextAfter(object, "\"size\": ", ","));
        p.type = TextAfter(object, "\"type\": \"", "\"");
        p.bootable = object.find("\"bootable\": true") != std::string::npos;
        out.push_back(p);
        at = end;
    }
    return out;
}

std::string RecordText(const _part_info& r)
{
    std::ostringstream text;
    // std::hex stays in force once set, so the type has to come last for the other numbers to
    // print in decimal.
    text << 'a' << r.active << ' ' << r.segment << '+' << r.start << " n" << r.size << " c" << unsigned(r.fileSystem)
         << " t" << std::hex << std::setw(2) << std::setfill('0') << unsigned(r.partitionType);
    return text.str();
}

std::vector<std::string> RecordTexts(const PartInfoList& list)
{
    std::vector<std::string> out;
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        out.push_back(RecordText(*list.GetAt(i)));
    return out;
}

std::vector<_part_info> Used(const PartInfoList& list)
{
    std::vector<_part_info> out;
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        if (list.GetAt(i)->fileSystem != 0)
            out.push_back(*list.GetAt(i));
    return out;
}

std::vector<_part_info> Gaps(const PartInfoList& list)
{
    std::vector<_part_info> out;
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        if (list.GetAt(i)->fileSystem == 0)
            out.push_back(*list.GetAt(i));
    return out;
}

std::vector<std::string> DeviceTest::Layout(const CKDevice& device)
{
    std::vector<std::string> out;
    for (const CKPartition* p : Partitions(device)) {
        // The values are matched by position, so they must follow the member order of _part_info.
        const _part_info r{p->GetActive(), p->GetSegment(), p->GetStart(), p->GetSize(), p->GetFileSystem(),
                           p->GetPartitionType()};
        out.push_back(RecordText(r));
    }
    return out;
}

} // namespace pttest
