// The GPT editors over damaged disks: create, delete and convert to MBR on
// damaged GPT disks, convert to GPT on damaged MBR disks. Each either
// refuses, writing nothing, or leaves a table that sgdisk accepts; none
// writes past the disk's end, and the disk reads safely afterwards.
#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/PartitionCodes.h"
#include "tests/support/CaseWatchdog.h"
#include "tests/kernel_ptables/FuzzDeviceTest.h"
#include "tests/kernel_ptables/GptTestSupport.h"
#include "tests/support/FuzzEnv.h"

#include <gtest/gtest.h>

using namespace pttest;

namespace {

constexpr uint32_t kGptSeed = 0x6ED17000u;
constexpr uint32_t kMbrSeed = 0x6ED1B000u;
constexpr int kCases = 40; // per kind: every case runs sgdisk

class EditorsFuzz : public FuzzDeviceTest {
protected:
    // Whether sgdisk accepted the damaged disk before the edit. An edit may
    // keep damage the table had (partitions laid over one another, the
    // hidden reserved or dynamic-disk ones among them), but must not make
    // a table sgdisk refuses out of one it accepted.
    bool AcceptedBefore(Case& c)
    {
        const std::string before = ImagePath() + ".before";
        c.disk.Save(before);
        return SgdiskClean(before);
    }

    // An edit of the case's disk chosen by its seed; the result code.
    uint8_t Edit(Case& c, CKDevice& device)
    {
        if (!c.gpt) {
            c.outcome = "to GPT";
            return device.InitializeGptDisk(c.mutator.Next() % 2 != 0, false, false, 0);
        }
        switch (c.mutator.Next() % 5) {
        case 0:
        case 1:
            if (CKPartition* gap = device.GetPartition(0, PartFilter::Free)) {
                const int64_t room = gap->GetSize();
                const int64_t size = 1 + static_cast<int64_t>(c.mutator.Next() % 200) % room;
                const int64_t offset = static_cast<int64_t>(c.mutator.Next()) % (room - size + 1);
                const int64_t start = gap->GetFirstSector() + offset;
                c.outcome = "create";
                return device.CreateGptPartition(start, size, c.mutator.Next() % 2 != 0, 255);
            }
            [[fallthrough]];
        case 2:
        case 3: {
            const uint32_t used = device.GetPartitionCount(PartFilter::Used);
            const CKPartition* p = used ? device.GetPartition(c.mutator.Next() % used, PartFilter::Used) : nullptr;
            const int64_t start = p ? p->GetFirstSector() : 12345;
            c.outcome = "delete";
            return device.DeleteGptPartition(start);
        }
        default:
            c.outcome = "to MBR";
            return device.ConvertGptToMbr(false, false, 0);
        }
    }

    std::string CheckEdit(Case& c)
    {
        auto device = OpenCase(c);
        if (!device)
            return "no device";
        const int64_t total = device->GetTotalSectors();
        const bool gptBefore = device->GetGptHeaderPosition() >= 0;
        DeviceMap::ClearCalls();
        const uint8_t result = Edit(c, *device);
        c.outcome += result == PartResult::Done ? " done" : " refused";
        const std::vector<sDeviceMapCall> writes = Writes();
        for (const sDeviceMapCall& w : writes)
            if (w.offset + w.length > static_cast<uint64_t>(total) * 512)
                return "a write past the end at byte " + std::to_string(w.offset);
        // The GPT editors refuse a disk without GPT, and the conversion to
        // GPT one that has it.
        if (c.outcome != "to GPT refused" && c.outcome != "to GPT done" && !gptBefore &&
            result != PartResult::NotSupported && result != PartResult::NotReady)
            return "edited a disk without GPT: " + std::to_string(result);
        device.reset();

        const std::string after = kvtest::ReadFileBytes(ImagePath());
        if (writes.empty() && after != c.disk.Bytes())
            return "the image changed without a write";
        const bool wroteGpt = !writes.empty() && c.outcome.rfind("to MBR", 0) != 0;
        std::string report;
        if (wroteGpt && !SgdiskClean(ImagePath(), &report) && AcceptedBefore(c))
            return "result " + std::to_string(result) + ", sgdisk: " + report;
        if (!writes.empty() && result != PartResult::Done && result != PartResult::RefreshFailed &&
            result != PartResult::LetterFailed && result != PartResult::WriteError)
            return "refused with " + std::to_string(result) + " after writing";

        // The disk as it is now reads safely.
        if (after.empty())
            return std::string();
        MemoryDisk now(ImagePath());
        auto again = Open("disk 0 \"" + ImagePath() + "\"\n");
        if (!again)
            return "no device after the edit";
        const std::string fault = LayoutFault(Records(*again), Bounds(*again, now));
        return fault.empty() ? fault : "after the edit: " + fault;
    }

    void Run(bool gpt, uint32_t seed)
    {
        const int count = kCases * static_cast<int>(kvtest::FuzzFactor());
        const auto outcomes = RunCases(gpt, seed, count, [this](Case& c) { return CheckEdit(c); });
        if (gpt)
            ExpectOutcomes(outcomes, count, 30, {"create done", "delete done", "create refused", "to MBR refused"});
        else
            ExpectOutcomes(outcomes, count, 30, {"to GPT done", "to GPT refused"});
    }
};

} // namespace

TEST_F(EditorsFuzz, DamagedGptTablesAreEditedSafely) { Run(true, kGptSeed); }

TEST_F(EditorsFuzz, DamagedMbrDisksAreConvertedSafely) { Run(false, kMbrSeed); }
