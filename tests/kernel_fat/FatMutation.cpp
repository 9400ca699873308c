/*
 * Mounts a scratch copy of a fixture volume, records where its folders, slots and cluster chains
 * lie, and writes damage into image files or takes it out again. LoadBase scans for deleted
 * entries first, then walks the folder tree from entry 0 and follows the FAT from each entry's
 * start. The offsets it gathers index the image bytes directly, so patches built from them fit
 * both the bytes in memory and the scratch file.
 */
#include "FatMutation.h"

#include "kernel/fs/fat/CKFatTable.h"
#include "kernel/fs/fat/CKHandleFAT.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace fattest {

namespace {

// The slots of one folder (its sectors from the handle's runs), and below.
void CollectFolder(sBase& b, CKEntry* folder, std::vector<uint32_t> ancestors)
{
    std::unique_ptr<CKHandle> handle(folder->OpenHandle(0));
    if (!handle)
        return;
    const sFatRuns& runs = static_cast<CKHandleFAT*>(handle.get())->Runs();
    // The list is passed by value, so siblings don't see each other's clusters; every slot below
    // gets the path from the root down to its own folder.
    ancestors.push_back(static_cast<uint32_t>(folder->startLocation));
    for (size_t r = 0; r < runs.firstSector.size(); ++r)
        for (uint64_t s = runs.firstSector[r]; s < runs.firstSector[r] + runs.sectorCount[r]; ++s) {
            b.folderSectors.push_back(s);
            for (uint32_t k = 0; k < 16; ++k) {
                const uint64_t at = s * 512 + k * 32;
                const uint8_t first = static_cast<uint8_t>(b.bytes[at]);
                const uint8_t attributes = static_cast<uint8_t>(b.bytes[at + 11]);
                // An empty slot is skipped rather than ending the folder, so slots behind it are
                // still collected.
                if (first == 0)
                    continue;
                // Only "." has a space second; ".." matches no branch and is dropped.
                if (first == '.' && b.bytes[at + 1] == ' ')
                    b.dotSlots.push_back(at);
                else if (attributes == fat::kAttrLongName)
                    b.longSlots.push_back(at);
                else if (first != '.')
                    b.shortSlots.push_back({at, ancestors, (attributes & fat::kAttrFolder) != 0,
                                            static_cast<uint32_t>(le::Load16(b.bytes.data() + at + 26) |
                                                                  le::Load16(b.bytes.data() + at + 20) << 16)});
            }
        }
    for (uint32_t i = 0;; ++i) {
        CKEntry* child = folder->GetChild(true, i);
        if (child == nullptr)
            break;
        // A folder that leads back to one above it would recurse without end.
        if (!child->RepeatsAncestor())
            CollectFolder(b, child, ancestors);
    }
}

} // namespace

// FAT12 packs two entries into three bytes: cluster 5 starts at byte 7, in that byte's high half.
uint64_t FatOffset(const sBase& b, uint32_t copy, uint32_t cluster)
{
    const uint64_t fat = (b.g.reservedSectors + static_cast<uint64_t>(copy) * b.g.sectorsPerFat) * 512ull;
    switch (b.g.code) {
    case FsCode::Fat12: return fat + cluster * 3ull / 2;
    case FsCode::Fat16: return fat + cluster * 2ull;
    default: return fat + cluster * 4ull;
    }
}

sBase LoadBase(const std::string& name, uint8_t code)
{
    sBase b;
    b.name = name;
    b.code = code;
    b.bytes = Bytes(Fixture(name));
    b.scratch = ScratchCopy(name);
    MountedFat m(b.scratch, code);
    CKDriveFAT* d = m.Drive();
    EXPECT_NE(d, nullptr) << name;
    if (d == nullptr)
        return b;
    d->Scan(1); // deleted entries too
    b.g = d->Geometry();
    CollectFolder(b, d->GetEntry(0), {});
    CKFatTable& t = d->Table();
    tVECTOR<CKEntry*>& table = d->GetEntryTable();
    for (uint32_t i = 0; i < table.GetCount(); ++i) {
        std::vector<uint32_t> chain;
        uint64_t c = (*table.GetAt(i))->startLocation;
        // A freed entry still yields its start cluster: start 9 with FAT value 0 gives {9}. The
        // length cap ends looped chains.
        while (c >= 2 && c <= b.g.lastCluster && chain.size() < 100000) {
            chain.push_back(static_cast<uint32_t>(c));
            c = t.Get(static_cast<uint32_t>(c));
        }
        if (!chain.empty())
            b.chains.push_back(chain);
    }
    EXPECT_FALSE(b.shortSlots.empty()) << name;
    return b;
}

std::string Patched(std::string bytes, const std::vector<sPatch>& patches)
{
    // Equal lengths keep later offsets valid; where patches overlap, the last wins.
    for (const sPatch& p : patches)
        bytes.replace(p.offset, p.bytes.size(), p.bytes);
    return bytes;
}

bool WriteImage(const std::string& image, const std::string& bytes)
{
    FILE* f = std::fopen(kvtest::NativePath(image).c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so the file is closed even after a short write.
    return std::fclose(f) == 0 && written;
}

void Apply(const std::string& image, const std::vector<sPatch>& patches, const std::string* original)
{
    FILE* f = std::fopen(kvtest::NativePath(image).c_str(), "r+b");
    ASSERT_NE(f, nullptr) << image;
    for (const sPatch& p : patches) {
        std::fseek(f, static_cast<long>(p.offset), SEEK_SET);
        // Restoring from the original works for overlapping patches in any order.
        if (original != nullptr)
            std::fwrite(original->data() + p.offset, 1, p.bytes.size(), f);
        else
            std::fwrite(p.bytes.data(), 1, p.bytes.size(), f);
    }
    std::fclose(f);
}

} // namespace fattest
