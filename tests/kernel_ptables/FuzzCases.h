#pragma once
// The generated cases of the partition-table mutation tests: the small
// tool-made disks they start from, one damaged disk per seed, a run of
// cases under a watchdog, and what the table readers make of a disk in
// memory.
#include "kernel/base/Events.h"
#include "kernel/devices/GptLayout.h"
#include "kernel/devices/MbrLayout.h"
#include "tests/kernel_ptables/LayoutInvariants.h"
#include "tests/kernel_ptables/TableMutations.h"

#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace pttest {

// What the table readers make of a disk, as the device puts them together:
// the MBR walk, the GPT reader where sector 0 hands over, the gaps.
struct TableRead {
    PartInfoList records;
    sMbrFacts facts;
    bool gpt = false;
    int64_t gptLba = -1;
    sGptHeader header;

    explicit TableRead(MemoryDisk& disk);
    std::vector<_part_info> List() const;
    sLayoutBounds Bounds(int64_t total) const;
};

// The tool-made disks the cases start from, with what their tables say.
struct Origin {
    std::string image;
    MemoryDisk disk;
    std::vector<int64_t> ebrs;       // EBRs of the intact chain
    std::vector<std::string> layout; // the intact disk's records

    explicit Origin(const std::string& name);
};

// fuzz-mbr.img and fuzz-gpt.img of the fixtures, read once.
Origin& MbrOrigin();
Origin& GptOrigin();

// A damaged copy of an origin disk; for GPT disks the user's answer to the
// question of differing headers is the copy that was left intact.
struct Case {
    MemoryDisk& disk;
    TableMutator mutator;
    std::string name;
    bool gpt;
    std::string outcome; // what the reader made of the disk, set by the check

    // work becomes the origin disk again (in the memory it already has: a
    // fresh copy per case would cost more than the case), then damaged.
    Case(Origin& origin, MemoryDisk& work, bool isGpt, uint32_t seed);

    // Only one copy of the GPT was damaged.
    bool OnlyPrimary() const;
    bool OnlyBackup() const;
    uint8_t Answer() const { return OnlyBackup() ? ConfirmAnswer::Yes : ConfirmAnswer::No; }
};

// Runs count cases of one kind from seed on through check (which gives an
// empty text when the case held); stops after the first few faults. The
// outcomes, counted, show whether the damage left enough for the deep paths
// to run.
std::map<std::string, int> RunCases(bool gpt, uint32_t seed, int count, const std::function<std::string(Case&)>& check);

// Every outcome named came out of at least count / share cases (one at
// the least).
void ExpectOutcomes(const std::map<std::string, int>& outcomes, int count, int share,
                    std::initializer_list<const char*> names);

} // namespace pttest
