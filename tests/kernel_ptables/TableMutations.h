#pragma once
// Damage done to a partitioned disk held in memory, the way a failing disk,
// a careless tool or a crafted image would do it: random bytes in the table
// sectors, extreme starts, sizes, counts and links, chains that loop or run
// long, zeroed and cut-off sectors. GPT damage comes with its checksums made
// right again most of the time, so the reader gets past them to the fields.
//
// The damage is drawn from a seeded std::mt19937 (whose sequence is the same
// on every platform) and only through rng() % n, so a case number always
// gives the same disk.
#include "tests/kernel_ptables/PtablesTestSupport.h"

#include <cstdint>
#include <random>
#include <string>

namespace pttest {

// What a mutation changed of a GPT disk: the primary copy (header at 1 and
// its entry array), the backup copy (the last 33 sectors), anything else
// (sector 0, the volumes, the disk's length).
struct sGptDamage {
    bool primary = false;
    bool backup = false;
    bool other = false;
};

class TableMutator {
public:
    explicit TableMutator(uint32_t seed) : m_rng(seed) {}

    // One to three steps on an MBR disk: its table sectors are sector 0 and
    // the EBRs at ebrs (the segments of the intact disk's logical drives).
    void DamageMbr(MemoryDisk& disk, const std::vector<int64_t>& ebrs);
    // One to three steps on a GPT disk.
    void DamageGpt(MemoryDisk& disk);

    // The steps taken, for the failure message of a case.
    const std::string& Steps() const { return m_steps; }
    const sGptDamage& GptDamage() const { return m_gpt; }
    uint32_t Next() { return m_rng(); }

private:
    uint32_t Pick(uint32_t n) { return m_rng() % n; }
    uint64_t Extreme(uint64_t total, bool wide);
    void Note(const std::string& step);

    // MBR steps.
    void FlipTableBytes(MemoryDisk& disk, int64_t lba);
    void SetEntryField(MemoryDisk& disk, int64_t lba, const std::vector<int64_t>& ebrs);
    void SetLink(MemoryDisk& disk, const std::vector<int64_t>& ebrs);
    void WriteLongChain(MemoryDisk& disk);
    void Truncate(MemoryDisk& disk, bool small);

    // GPT steps.
    void SetHeaderField(MemoryDisk& disk);
    void MoveEntryArray(MemoryDisk& disk);
    void SetEntryFields(MemoryDisk& disk);
    void FlipGptBytes(MemoryDisk& disk);
    void ZeroGptSectors(MemoryDisk& disk);
    void SetProtectiveEntry(MemoryDisk& disk);
    // Notes which part of the GPT a change of sector lba damaged.
    void Touch(MemoryDisk& disk, int64_t lba);

    std::mt19937 m_rng;
    std::string m_steps;
    sGptDamage m_gpt;
};

// The header CRC of the header sector at lba, and the entry array CRC too
// when withEntries and the array the header names lies on the disk.
void FixGptCrcs(MemoryDisk& disk, int64_t lba, bool withEntries);

} // namespace pttest
