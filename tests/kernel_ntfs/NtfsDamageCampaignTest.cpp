// A mutation campaign over the writer: the volume of 512-byte clusters
// ntfs-3g made (c512.img) damaged at fixed-seed places in its structures
// (MFT records, run lists, $I30 blocks and bitmaps, an attribute list, the
// volume $Bitmap and its runs, the $Bitmap bits of what files and system
// files hold, the $MFT's bitmap bits of its records), then written by a
// fixed script of steps (creates, writes, a folder, deletes, the volume filled), each on a
// fresh mount as the file layer writes. After every step the kernel
// accepted a write of, every name listed before the step is listed after
// it (but the ones the step deleted): by the kernel's own listing, and by
// ntfsls where ntfsls read the volume before; and every file the kernel
// read whole before the step, but those the step wrote or deleted, reads
// whole with the same bytes. Nothing may crash, hang or touch memory it
// should not (ASan, UBSan). KV_FUZZ_CASES, KV_FUZZ_SEED and KV_FUZZ_FIRST
// by hand.
#include "NtfsTestSupport.h"

#include "kernel/base/CKDateTime.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/ntfs/NtfsLayout.h"
#include "kernel/fs/ntfs/NtfsRecordCheck.h"
#include "kernel/fs/ntfs/NtfsRuns.h"
#include "kernel/volumes/CKEntry.h"
#include "kernel/volumes/CKHandle.h"
#include "tests/support/CaseWatchdog.h"
#include "tests/support/FuzzEnv.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace ntfstest;

namespace {

using Names = std::set<std::string>;
// Every file the kernel reads whole, by path: its bytes' hash.
using Contents = std::map<std::string, size_t>;

// A place of the volume damage may hit: bytes of the image file.
struct sPlace {
    const char* kind;
    uint64_t at;
    uint32_t size;
    // Bits in use called free: the piece's bytes cleared from a place on.
    bool cleared = false;
    // What holds the place (for the case's line).
    const char* of = "";
};

std::string Q(const std::string& s) { return kvtest::ShellQuote(s); }

CKDateTime When()
{
    CKDateTime t;
    t.FromFileTime(133000000000000000ull);
    return t;
}

// The paths ntfsls lists; false when it cannot read the volume.
bool NtfslsNames(const std::string& image, Names& names)
{
    names.clear();
    std::string out;
    if (kvtest::RunTool("timeout 60 ntfsls -a -R " + Q(image) + " 2>/dev/null", &out) != 0)
        return false;
    std::istringstream in(out);
    std::string folder;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line == "." || line == "..")
            continue;
        if (line[0] == '/' && line.back() == ':')
            folder = line.substr(0, line.size() - 1) == "/" ? "" : line.substr(0, line.size() - 1);
        else
            names.insert(folder + "/" + line);
    }
    return true;
}

// Names of before that after lacks (the gone ones aside).
std::vector<std::string> Lost(const Names& before, const Names& after, const Names& gone)
{
    std::vector<std::string> lost;
    for (const std::string& n : before)
        if (after.count(n) == 0 && gone.count(n) == 0)
            lost.push_back(n);
    return lost;
}

// The files the script writes into (their bytes are not compared, nor read).
const std::set<std::string> kWritten = {"/big.bin", "/frag1.bin", "/listed.bin", "/campaign fill.bin"};

// What the kernel lists and reads whole on a fresh mount.
void KernelView(const std::string& image, Names& names, Contents& contents)
{
    names.clear();
    contents.clear();
    MountedNtfs m(image);
    ForEachKernelEntry(m.Drive(), [&](const std::string& p, CKEntry* e) {
        names.insert(p);
        if (e->IsFolder() || kWritten.count(p) != 0)
            return;
        std::unique_ptr<CKHandle> h(e->OpenHandle(0));
        if (!h || h->GetLength() > (64u << 20))
            return;
        std::string bytes(static_cast<size_t>(h->GetLength()), '\0');
        if (h->Read(0, static_cast<uint32_t>(bytes.size()), bytes.data()) == 0)
            contents[p] = std::hash<std::string>()(bytes);
    });
}

void Damage(std::string& bytes, std::mt19937& rng, bool cleared)
{
    if (cleared) {
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(rng() % (bytes.size() / 2 + 1)), bytes.end(), '\0');
        return;
    }
    const int hits = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < hits; ++i) {
        const size_t at = rng() % bytes.size();
        switch (rng() % 3) {
        case 0: bytes[at] = static_cast<char>(rng()); break;
        case 1: bytes[at] = static_cast<char>(bytes[at] ^ (1u << (rng() % 8))); break;
        default: bytes[at] = (rng() % 2) != 0 ? '\0' : '\xff'; break;
        }
    }
}

// The places of the volume worth damaging: what the script's writes read
// and change, and what tells the writer where it may write.
std::vector<sPlace> Places(const std::string& image)
{
    std::vector<sPlace> places;
    MountedNtfs m(image);
    CKDriveNTFS* d = m.Drive();
    if (d == nullptr)
        return places;
    const uint32_t size = d->GetRecordSize();
    auto record = [&](const std::u16string& parent, const std::u16string& name) -> int64_t {
        uint64_t ref = 0;
        int64_t folder = 5;
        if (!parent.empty() && d->LookupName(5, parent.data(), static_cast<uint32_t>(parent.size()), ref, nullptr) == 0)
            folder = static_cast<int64_t>(ref & 0xFFFFFFFFFFFFull);
        return d->LookupName(folder, name.data(), static_cast<uint32_t>(name.size()), ref, nullptr) == 0
                   ? static_cast<int64_t>(ref & 0xFFFFFFFFFFFFull)
                   : -1;
    };
    const int64_t many = record(u"", u"many"), listed = record(u"", u"listed.bin");
    std::vector<int64_t> records = {0, 5, 6, many, listed, record(u"", u"big.bin"), record(u"", u"frag1.bin"),
                                    record(u"", u"small.txt"), record(u"many", u"file number 150 with a long name.txt")};
    // A stream's clusters as pieces of the image, at most count bytes of them.
    auto streamPlaces = [&](const char* kind, const CKHandleNTFS& h, uint32_t piece, int64_t count) {
        for (int64_t at = 0; at < std::min<int64_t>(h.GetDataSize(), count); at += piece) {
            const int64_t s = h.StreamToVolumeSector(at / 512);
            if (s >= 0)
                places.push_back({kind, static_cast<uint64_t>(s) * 512, piece});
        }
    };
    for (int64_t r : records) {
        if (r < 0)
            continue;
        std::string raw = ReadPiece(image, RecordAt(d, r), size);
        std::vector<uint8_t> b(raw.begin(), raw.end());
        if (b.size() != size)
            continue;
        ntfs::ApplyFixups(b.data(), size);
        const uint32_t first = le::Load16(b.data() + ntfs::kRecFirstAttribute);
        const uint32_t inUse = std::min<uint32_t>(le::Load32(b.data() + ntfs::kRecBytesInUse), size);
        if (first < inUse)
            places.push_back({"MFT record", RecordAt(d, r) + first, inUse - first});
        // Each attribute: the mapping pairs of a non-resident one, the value
        // of an index bitmap or attribute list, the index root.
        for (uint32_t at = first; at + 16 <= inUse;) {
            const uint32_t type = le::Load32(b.data() + at), length = le::Load32(b.data() + at + 4);
            if (type == ntfs::kEndMarker || length < 16 || at + length > inUse)
                break;
            if (b[at + ntfs::kAttrNonResident] != 0) {
                const uint32_t pairs = le::Load16(b.data() + at + ntfs::kAttrPairsOffset);
                if (pairs < length)
                    places.push_back({"run list", RecordAt(d, r) + at + pairs, length - pairs});
                // A list in clusters of its own: their bytes.
                std::vector<sDataRun> runs;
                if (type == ntfs::kAttributeList && pairs < length &&
                    ntfs::DecodeRunList(b.data() + at + pairs, length - pairs, d->GetClusterCount() - 1, runs) &&
                    !runs.empty() && runs[0].start > 0)
                    places.push_back({"attribute list", static_cast<uint64_t>(runs[0].start) * d->GetClusterSize(),
                                      static_cast<uint32_t>(std::min<uint64_t>(
                                          le::Load64(b.data() + at + ntfs::kAttrDataSize), d->GetClusterSize()))});
            } else if (type == ntfs::kBitmap || type == ntfs::kAttributeList || type == ntfs::kIndexRoot) {
                const uint32_t value = le::Load16(b.data() + at + ntfs::kAttrValueOffset);
                uint32_t bytes = le::Load32(b.data() + at + ntfs::kAttrValueLength);
                // A bitmap where it has bits set: the blocks in use.
                while (type == ntfs::kBitmap && bytes > 1 && value + bytes <= length && b[at + value + bytes - 1] == 0)
                    --bytes;
                if (value < length && bytes > 0 && value + bytes <= length)
                    places.push_back({type == ntfs::kBitmap ? "index bitmap" : type == ntfs::kIndexRoot ? "index root"
                                                                                                     : "attribute list",
                                      RecordAt(d, r) + at + value, bytes});
            }
            at += length;
        }
    }
    for (int64_t folder : {int64_t{5}, many}) {
        CKHandleNTFS h(d, 0);
        if (d->OpenAttribute(folder, ntfs::kIndexAllocation, u"$I30", 4, h, true))
            streamPlaces("index block", h, d->GetIndexBlockSize(), INT64_MAX);
    }
    streamPlaces("volume bitmap", *d->GetBitmapHandle(), 512, d->GetBitmapHandle()->GetDataSize());
    // The $Bitmap bytes of clusters a stream holds (at most 64 of a run):
    // $UpCase, $Secure's descriptors, the root's and many/'s index, files,
    // a named stream.
    const CKHandleNTFS& volumeBitmap = *d->GetBitmapHandle();
    auto heldPlaces = [&](int64_t r, uint32_t type, const char16_t* name, const char* of) {
        CKHandleNTFS h(d, 0);
        const uint32_t length = name != nullptr ? static_cast<uint32_t>(std::char_traits<char16_t>::length(name)) : 0;
        if (r < 0 || !d->OpenAttribute(r, type, name, length, h, true) || h.IsResident())
            return;
        for (const sDataRun& run : h.Runs()) {
            if ((run.flags & sDataRun::kSparse) != 0)
                continue;
            const int64_t first = run.start / 8, last = (run.start + run.count - 1) / 8;
            const int64_t s = volumeBitmap.StreamToVolumeSector(first / 512);
            if (s >= 0 && volumeBitmap.StreamToVolumeSector(last / 512) == s + (last / 512 - first / 512))
                places.push_back({"held clusters' bits", static_cast<uint64_t>(s) * 512 + first % 512,
                                  static_cast<uint32_t>(std::min<int64_t>(last - first + 1, 64)), true, of});
        }
    };
    heldPlaces(10, ntfs::kData, nullptr, "$UpCase");
    heldPlaces(9, ntfs::kData, u"$SDS", "$Secure");
    heldPlaces(5, ntfs::kIndexAllocation, u"$I30", "the root's index");
    heldPlaces(many, ntfs::kIndexAllocation, u"$I30", "many's index");
    heldPlaces(record(u"", u"frag2.bin"), ntfs::kData, nullptr, "frag2.bin");
    heldPlaces(record(u"", u"init.bin"), ntfs::kData, nullptr, "init.bin");
    heldPlaces(record(u"", u"streams.txt"), ntfs::kData, u"s3", "streams.txt:s3");
    // The $MFT's bitmap from record 24 on, eight bytes at a time.
    const CKHandleNTFS& mftBitmap = *d->GetMftBitmapHandle();
    for (int64_t at = 3; at < (d->GetRecordCount() + 7) / 8; at += 8) {
        const int64_t s = mftBitmap.StreamToVolumeSector(at / 512);
        if (s >= 0)
            places.push_back({"$MFT's bitmap", static_cast<uint64_t>(s) * 512 + at % 512,
                              static_cast<uint32_t>(std::min<int64_t>(8, 512 - at % 512)), true});
    }
    return places;
}

// One step of the script on a fresh mount: how many writes it made and
// how many of them the kernel accepted; the old names it deleted.
struct sStep {
    uint32_t tried = 0;
    uint32_t accepted = 0;
    Names gone;
};

using StepFn = std::function<void(CKDriveNTFS*, sStep&)>;


std::vector<StepFn> Script()
{
    auto note = [](sStep& s, uint16_t e) {
        ++s.tried;
        s.accepted += e == 0 ? 1 : 0;
        return e;
    };
    auto create = [note](CKDriveNTFS* d, sStep& s, const std::u16string& path, uint64_t size, bool folder) {
        return note(s, d->CreateFile(CKString((u"C:\\" + path).c_str()), size, folder ? 0x10 : 0x20, When(), When(),
                                     When()));
    };
    auto remove = [note](CKDriveNTFS* d, sStep& s, const std::string& path) {
        const std::u16string w(path.begin(), path.end());
        if (note(s, d->DeleteFile(CKString((u"C:\\" + w).c_str()), false)) == 0) {
            std::string p = "/" + path;
            std::replace(p.begin(), p.end(), '\\', '/');
            s.gone.insert(p);
        }
    };
    return {
        [=](CKDriveNTFS* d, sStep& s) {
            if (create(d, s, u"campaign 1.txt", 0, false) == 0)
                note(s, WriteAt(d, u"campaign 1.txt", 0, std::string(3000, 'c')));
        },
        [=](CKDriveNTFS* d, sStep& s) {
            if (create(d, s, u"campaign dir", 0, true) == 0)
                create(d, s, u"campaign dir\\inside.bin", 70000, false);
        },
        // Names at one place of the large folder: its leaf there splits.
        [=](CKDriveNTFS* d, sStep& s) {
            for (int k = 0; k < 24; ++k) {
                const std::string n = "file number 150 campaign " + std::to_string(k) + " with a long name.txt";
                create(d, s, u"many\\" + std::u16string(n.begin(), n.end()), 100, false);
            }
        },
        [=](CKDriveNTFS* d, sStep& s) {
            note(s, WriteAt(d, u"big.bin", 70000, std::string(9000, 'b')));
            note(s, Resize(d, u"frag1.bin", 60000));
            note(s, WriteAt(d, u"listed.bin", 9000 * 1024, std::string(20000, 'l')));
        },
        [=](CKDriveNTFS* d, sStep& s) {
            remove(d, s, "small.txt");
            remove(d, s, "many\\file number 151 with a long name.txt");
            remove(d, s, "campaign 1.txt");
        },
        // The volume filled to its last cluster: every cluster $Bitmap
        // calls free is written, in pieces ever smaller once one no longer fits.
        [=](CKDriveNTFS* d, sStep& s) {
            if (create(d, s, u"campaign fill.bin", 0, false) != 0)
                return;
            uint64_t at = 0;
            for (uint32_t piece = 4u << 20; piece >= d->GetClusterSize(); piece /= 16)
                while (note(s, WriteAt(d, u"campaign fill.bin", at, std::string(piece, 'f'))) == 0)
                    at += piece;
        },
    };
}

} // namespace

TEST(NtfsDamageCampaign, AcceptedWritesKeepEveryListedName)
{
    NTFS_REQUIRE_FIXTURE();
    const uint32_t cases = kvtest::FuzzCases(10);
    std::mt19937 rng(kvtest::FuzzSeed(9101));
    kvtest::CaseWatchdog deadline("damaged volume writes", std::chrono::seconds(120));
    const std::string pristine = Image(512);
    const std::string copy = ScratchCopy(pristine) + ".case";
    // The places by kind, every kind there.
    std::vector<std::vector<sPlace>> places;
    for (const sPlace& p : Places(pristine)) {
        auto kind = std::find_if(places.begin(), places.end(),
                                 [&](const std::vector<sPlace>& k) { return std::string(k[0].kind) == p.kind; });
        if (kind == places.end())
            places.push_back({p});
        else
            kind->push_back(p);
    }
    ASSERT_EQ(places.size(), 9u);
    const std::vector<StepFn> script = Script();
    uint32_t steps = 0, acceptedSteps = 0, readable = 0, failed = 0;
    // By hand, KV_FUZZ_FIRST=N runs case N on (the cases before it drawn, not run).
    const uint32_t first = kvtest::FuzzNumber("KV_FUZZ_FIRST", 1);
    for (uint32_t c = 1; c <= cases; ++c) {
        deadline.Start(c);
        const bool run = c >= first;
        if (run) {
            ASSERT_EQ(kvtest::RunTool("cp --sparse=always " + Q(pristine) + " " + Q(copy)), 0);
        }
        // One place or two, each hit a few times: a kind of structure,
        // then a place of that kind.
        std::string what;
        for (uint32_t n = 1 + rng() % 2; n > 0; --n) {
            const std::vector<sPlace>& ofKind = places[rng() % places.size()];
            const sPlace& p = ofKind[rng() % ofKind.size()];
            std::string bytes = run ? ReadPiece(copy, p.at, p.size) : std::string(p.size, '\0');
            ASSERT_EQ(bytes.size(), p.size);
            Damage(bytes, rng, p.cleared);
            if (run)
                WritePiece(copy, p.at, bytes);
            what += std::string(what.empty() ? "" : ", ") + p.kind + (*p.of != 0 ? std::string(" of ") + p.of : std::string()) + " at " +
                    std::to_string(p.at);
        }
        if (!run)
            continue;
        // Said before the writes, so that a crash names its case.
        std::printf("case %u: %s\n", c, what.c_str());
        std::fflush(stdout);
        Names ours, theirs;
        Contents read;
        KernelView(copy, ours, read);
        const bool listable = NtfslsNames(copy, theirs);
        readable += listable ? 1 : 0;
        for (size_t i = 0; i < script.size(); ++i) {
            sStep step;
            {
                MountedNtfs m(copy);
                CKDriveNTFS* d = m.Drive();
                if (d == nullptr)
                    break;
                d->BeginWrite();
                script[i](d, step);
                d->EndWrite();
            }
            ++steps;
            if (step.accepted == 0)
                continue;
            ++acceptedSteps;
            // What the kernel listed, then what ntfsls listed, is listed still.
            std::vector<std::string> lost;
            std::string by = "the kernel";
            Names ourAfter;
            Contents readAfter;
            KernelView(copy, ourAfter, readAfter);
            lost = Lost(ours, ourAfter, step.gone);
            ours = ourAfter;
            // What the kernel read whole it reads whole with the same bytes
            // (the system files, "/$...", change with every write).
            std::vector<std::string> changed;
            for (const auto& [path, hash] : read) {
                const auto after = readAfter.find(path);
                if (step.gone.count(path) == 0 && kWritten.count(path) == 0 && path.rfind("/$", 0) != 0 &&
                    (after == readAfter.end() ? ourAfter.count(path) != 0 : after->second != hash))
                    changed.push_back(path);
            }
            read = readAfter;
            if (!changed.empty()) {
                ADD_FAILURE() << "case " << c << " (" << what << "), step " << i << ": " << changed.size()
                              << " files changed, the first " << changed.front();
                ++failed;
                break;
            }
            Names after;
            if (lost.empty() && listable) {
                by = "ntfsls";
                if (!NtfslsNames(copy, after))
                    lost.push_back("(ntfsls no longer reads the volume)");
                else
                    lost = Lost(theirs, after, step.gone);
                theirs = after;
            }
            if (!lost.empty()) {
                ADD_FAILURE() << "case " << c << " (" << what << "), step " << i << ": " << lost.size()
                              << " names no longer listed by " << by << ", the first " << lost.front();
                ++failed;
                break;
            }
        }
    }
    kvtest::RunTool("rm -f " + Q(copy));
    std::printf("damaged volume writes: %u cases (%u ntfsls read), %u steps, %u with a write accepted, %u cases "
                "lost names\n",
                cases, readable, steps, acceptedSteps, failed);
}
