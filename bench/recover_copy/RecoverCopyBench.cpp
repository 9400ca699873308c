// Recovers every file of a volume image to a folder through the kernel's
// recovery copy and prints how long it took. "files" (the default) goes
// as the program's Recover does: a target folder made for each folder, and
// for each file its safe name, the question whether the target exists and
// File::Recover; "folder" hands each folder of the root to Folder::Recover.
// Usage: recover_copy_bench ntfs|fat32 IMAGE OUT_FOLDER [files|folder]
// (OUT_FOLDER a Linux path, reached as Z:\...; it must not exist yet).
#include "bench/support/BenchVolume.h"
#include "kernel/api/CIFile.h"
#include "kernel/api/CIFolder.h"
#include "kernel/api/RecoveryRules.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "kernel/volumes/CKDrive.h"
#include "kernel/volumes/CKEntry.h"
#include "kernel/volumes/CKFile.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct sCounts {
    uint64_t folders = 0;
    uint64_t files = 0;
    uint64_t bytes = 0;
    uint64_t failed = 0;
};

// The NTFS metadata files and folder ($MFT, $Extend ...) in the root: left
// out, as tsk_recover and the ntfs-3g mount leave them out.
bool Metadata(bool root, const CKString& name) { return root && name.GetLength() > 0 && name[0] == u'$'; }

// The program's Recover of one folder: the target folder, then each file
// and each folder below.
void RecoverFiles(Folder& folder, const CKString& target, sCounts& counts, bool root, bool wholeFolders)
{
    std::vector<uint8_t> none;
    while (!FolderExists(target)) {
        if (CreateFolder(target, 0, folder.GetCreationTime(), folder.GetAccessTime(), folder.GetModificationTime())) {
            ++counts.failed;
            return;
        }
    }
    recoveryrules::IsOnSource(&folder, target);
    const uint32_t files = folder.GetFileCount(false);
    for (uint32_t i = 0; i < files; ++i) {
        std::unique_ptr<File> file(folder.GetFile(i));
        if (!file || Metadata(root, file->GetName()))
            continue;
        const CKString path = target + u"\\" + recoveryrules::SafeName(file->GetName());
        if (FileExists(path)) {
            ++counts.failed; // a fresh folder holds nothing yet
            continue;
        }
        if (file->Recover(path) != 0) {
            ++counts.failed;
            continue;
        }
        ++counts.files;
        counts.bytes += file->GetSize();
    }
    const uint32_t folders = folder.GetFolderCount(false);
    for (uint32_t i = 0; i < folders; ++i) {
        std::unique_ptr<Folder> child(folder.GetFolder(i));
        if (!child || Metadata(root, child->GetName()))
            continue;
        ++counts.folders;
        const CKString path = target + u"\\" + recoveryrules::SafeName(child->GetName());
        if (!wholeFolders) {
            RecoverFiles(*child, path, counts, false, false);
            continue;
        }
        const uint8_t result = child->Recover(path, false, false);
        bench::sTotals totals;
        bench::ReadTree(static_cast<CIFolder*>(child.get())->GetEntry(), none, totals, false);
        counts.files += totals.files;
        counts.folders += totals.folders;
        counts.bytes += child->GetSize();
        counts.failed += result != 0;
    }
}

CKString WindowsPath(const std::string& linuxPath)
{
    std::u16string p = u"Z:";
    for (char c : linuxPath)
        p += c == '/' ? u'\\' : static_cast<char16_t>(static_cast<unsigned char>(c));
    while (p.size() > 3 && p.back() == u'\\')
        p.pop_back();
    return CKString(p.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s ntfs|fat32 IMAGE OUT_FOLDER [files|folder]\n", argv[0]);
        return 2;
    }
    const bool ntfs = std::strcmp(argv[1], "ntfs") == 0;
    const std::string image = argv[2];
    std::string out = argv[3];
    const bool wholeFolder = argc > 4 && std::strcmp(argv[4], "folder") == 0;
    if (out.empty() || out[0] != '/') {
        std::fprintf(stderr, "OUT_FOLDER must be an absolute path\n");
        return 2;
    }
    const std::unique_ptr<CKDevice> mapped = bench::MapImage(image, false);
    if (!mapped)
        return 1;
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<CKPartition> partition(new CKPartition(mapped.get(), 0, 0, 0, mapped->GetTotalSectors(),
                                                           ntfs ? FsCode::Ntfs : FsCode::Fat32,
                                                           ntfs ? 0x07 : 0x0C, nullptr));
    CKDrive* drive = partition->GetVolume();
    if (drive == nullptr) {
        std::fprintf(stderr, "no %s volume in %s\n", argv[1], image.c_str());
        return 1;
    }
    const double mount = bench::Seconds(start);

    const auto copying = std::chrono::steady_clock::now();
    CIFolder root(drive->GetEntry(0));
    const CKString target = WindowsPath(out);
    sCounts counts;
    RecoverFiles(root, target, counts, true, wholeFolder);
    const double copy = bench::Seconds(copying);
    std::printf("%s %s: mount %.3f s, recover (%s) %llu files in %llu folders (%llu bytes) %.3f s, %llu failed\n",
                argv[1], image.c_str(), mount, wholeFolder ? "folder" : "files",
                static_cast<unsigned long long>(counts.files), static_cast<unsigned long long>(counts.folders),
                static_cast<unsigned long long>(counts.bytes), copy, static_cast<unsigned long long>(counts.failed));
    partition.reset();
    DeviceMap::Unload();
    return counts.failed == 0 ? 0 : 1;
}
