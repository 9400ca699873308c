/*
 * Gives the NTFS tests their fixture images, a way to mount an image in the kernel's own driver,
 * and outside tools to judge the result. A test usually copies an image, mounts the copy as disk 0
 * through MountedNtfs, changes it with WriteAt, Resize or direct driver calls, and ends the mount
 * before ntfsfix, ntfsls or ntfs-3g open the same file. Disk 0 is shared by all mounts, so one has
 * to end before the next begins. Other helpers look below the path interface, at raw bytes, record
 * positions and the keys of a folder's index root.
 */
#include "NtfsTestSupport.h"

#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/ntfs/NtfsLayout.h"
#include "kernel/fs/ntfs/NtfsRecordCheck.h"
#include "kernel/fs/ntfs/NtfsRuns.h"
#include "kernel/fs/ntfs/cfcb.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "tests/support/ImageFiles.h"
#include "kernel/volumes/CKEntry.h"
#include "tests/support/MappedDisk.h"
#include "tests/support/Utf8Text.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

namespace ntfstest {

const int kClusterSizes[3] = {512, 4096, 65536};

std::string Fixture(const std::string& name) { return kvtest::FixtureDir("kernel_ntfs") + "/" + name; }

// A size of 4096 gives c4096.img in the fixture folder; its reference lists lie beside it as
// c4096.img.streams and c4096.img.paths.
std::string Image(int clusterSize) { return Fixture("c" + std::to_string(clusterSize) + ".img"); }

// Judges by the bytes of two marker files, so an empty marker counts as an absent one. The reason
// is written only when the answer is false, and the pointer must not be null.
bool FixtureReady(std::string* reason)
{
    // Looked at before DONE, so that a skipped fixture reports its own reason and not merely
    // missing images.
    const std::string skipped = Bytes(Fixture("SKIPPED"));
    if (!skipped.empty()) {
        *reason = "fixture skipped: " + skipped;
        return false;
    }
    if (Bytes(Fixture("DONE")).empty()) {
        *reason = "fixture images missing";
        return false;
    }
    return true;
}

std::string ScratchCopy(const std::string& linuxPath) { return kvtest::ScratchCopyOf(linuxPath, "ntfs"); }

// Neither tool changes the image: -n makes ntfsfix only report, -i makes ntfsresize only gather
// information. Both run even if the first one fails, and their error output is joined in so that a
// failure shows it.
void ExpectConsistent(const std::string& image)
{
    const std::string q = kvtest::ShellQuote(image);
    std::string out;
    EXPECT_EQ(kvtest::RunTool("ntfsfix -n " + q + " 2>&1", &out), 0) << out;
    EXPECT_EQ(kvtest::RunTool("ntfsresize -i -f -P " + q + " 2>&1", &out), 0) << out;
}

std::string Bytes(const std::string& linuxPath) { return kvtest::ReadFileBytes(linuxPath); }

std::string ReadPiece(const std::string& image, uint64_t at, size_t n)
{
    std::ifstream f(kvtest::NativePath(image), std::ios::binary);
    std::string s(n, '\0');
    f.seekg(static_cast<std::streamoff>(at));
    f.read(&s[0], static_cast<std::streamsize>(n));
    // A read that ends early sets the stream's fail state, so the caller gets all n bytes or an
    // empty string, not a part.
    return f ? s : std::string();
}

void WritePiece(const std::string& image, uint64_t at, const std::string& bytes)
{
    // Opening with in as well as out keeps the bytes around the piece; out alone would cut the
    // image to nothing.
    std::fstream f(kvtest::NativePath(image), std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(at));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A sector size other than 512 goes in front of the caller's options: 4096 with options "a" gives
// "sectorsize=4096 a". The device is mapped first because the partition is built on its pointer
// and its sector count.
MountedNtfs::MountedNtfs(const std::string& image, const std::string& options, uint32_t sectorSize)
    : m_device(kvtest::MapImageAsDisk0(
          image, "kernel_ntfs", sectorSize,
          sectorSize == 512 ? options : "sectorsize=" + std::to_string(sectorSize) + (options.empty() ? "" : " " + options)))
{
    m_partition.reset(new CKPartition(m_device.get(), 0, 0, 0, m_device->GetTotalSectors(), FsCode::Ntfs, 0x07,
                                      nullptr));
}

MountedNtfs::~MountedNtfs()
{
    // The reverse of construction: the partition was given a plain pointer to the device, so it
    // goes first, and the disk is unmapped once neither is left to use it.
    m_partition.reset();
    m_device.reset();
    kvtest::UnmapDisk0();
}

CKDriveNTFS* MountedNtfs::Drive() const
{
    CKDrive* d = m_partition ? m_partition->GetVolume() : nullptr;
    // The file system code is checked before the cast, as static_cast itself checks nothing; a
    // volume taken for another file system gives null, like no volume at all.
    return d != nullptr && d->GetFileSystem() == FsCode::Ntfs ? static_cast<CKDriveNTFS*>(d) : nullptr;
}

// Each line holds record, name and key, parted by tabs. The key takes the rest of the line,
// further tabs included; lines with fewer than two tabs are passed over.
std::vector<sRefStream> RefStreams(int clusterSize)
{
    std::vector<sRefStream> out;
    std::istringstream in(Bytes(Image(clusterSize) + ".streams"));
    std::string line;
    while (std::getline(in, line)) {
        const size_t a = line.find('\t');
        // Without a first tab, a + 1 wraps round to 0, which is still a valid start; the check
        // below then drops the line.
        const size_t b = line.find('\t', a + 1);
        if (a == std::string::npos || b == std::string::npos)
            continue;
        sRefStream s;
        s.record = std::stoll(line.substr(0, a));
        s.name = line.substr(a + 1, b - a - 1);
        s.key = line.substr(b + 1);
        out.push_back(s);
    }
    return out;
}

// The path must match the whole text after the first tab, case included; -1 means that no line has
// it.
int64_t RecordOf(int clusterSize, const std::string& path)
{
    std::istringstream in(Bytes(Image(clusterSize) + ".paths"));
    std::string line;
    while (std::getline(in, line)) {
        const size_t a = line.find('\t');
        if (a != std::string::npos && line.substr(a + 1) == path)
            return std::stoll(line.substr(0, a));
    }
    return -1;
}

// Takes the value from the first line that has the key and a colon somewhere after it: key "Size"
// in "Size (bytes): 4096" gives "4096". A line with the key but no such colon is passed over. An
// empty result means either no such line or an empty value.
std::string ToolValue(const std::string& text, const std::string& key)
{
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const size_t k = line.find(key);
        if (k == std::string::npos)
            continue;
        size_t c = line.find(':', k + key.size());
        if (c == std::string::npos)
            continue;
        std::string v = line.substr(c + 1);
        while (!v.empty() && (v[0] == ' ' || v[0] == '\t'))
            v.erase(0, 1);
        while (!v.empty() && (v.back() == ' ' || v.back() == '\r'))
            v.pop_back();
        return v;
    }
    return std::string();
}

std::vector<std::string> ListedNames(const std::string& image, const std::string& folder)
{
    std::string out;
    EXPECT_EQ(kvtest::RunTool("ntfsls -a -p " + kvtest::ShellQuote(folder) + " " + kvtest::ShellQuote(image) + " 2>&1",
                              &out),
              0)
        << out;
    std::vector<std::string> names;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line != "." && line != "..")
            names.push_back(line);
    std::sort(names.begin(), names.end());
    return names;
}

// Equal counts with no name missing mean that the lists are the same, so an unexpected extra name
// shows up in the count. The names are taken by value because they are sorted here; set_difference
// needs both lists in the same order.
void ExpectListed(const std::string& image, const std::string& folder, std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    const std::vector<std::string> listed = ListedNames(image, folder);
    EXPECT_EQ(listed.size(), names.size()) << folder;
    std::vector<std::string> missing;
    std::set_difference(names.begin(), names.end(), listed.begin(), listed.end(), std::back_inserter(missing));
    EXPECT_TRUE(missing.empty()) << folder << ": " << missing.size() << " names missing, the first "
                                 << (missing.empty() ? std::string() : missing.front());
}

std::string ListedTree(const std::string& image)
{
    std::string out;
    return kvtest::RunTool("ntfsls -a -s -l -i -R " + kvtest::ShellQuote(image) + " 2>/dev/null", &out) == 0
               ? out
               : std::string();
}

namespace {

// Expands the folder before asking for its children, then goes through its folders and after them
// its files, each pass ending at the first null child. An entry is reported before what lies under
// it. Folders met at depth 12 are reported but not entered, which bounds the recursion.
void ListFolder(CKEntry* folder, const std::string& path, const std::function<void(const std::string&, CKEntry*)>& fn,
                uint32_t depth, uint32_t& left)
{
    bool stop = false;
    folder->ExpandChildren(&stop, false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    for (bool folders : {true, false})
        for (uint32_t i = 0; left > 0; ++i, --left) {
            CKEntry* e = folder->GetChild(folders, i);
            if (e == nullptr)
                break;
            const std::string p = path + "/" + kvtest::Utf8(e->GetName());
            fn(p, e);
            if (folders && depth < 12)
                ListFolder(e, p, fn, depth + 1, left);
        }
}

} // namespace

// The root itself is not reported; its path is empty, so its children come out as "/name". With no
// drive or no root entry, fn is not called.
void ForEachKernelEntry(CKDriveNTFS* d, const std::function<void(const std::string&, CKEntry*)>& fn)
{
    uint32_t left = 1000000;
    if (d != nullptr && d->GetEntry(0) != nullptr)
        ListFolder(d->GetEntry(0), "", fn, 0, left);
}

// Makes its own mount for the walk, so the caller must not hold one at the time.
std::set<std::string> KernelPaths(const std::string& image)
{
    std::set<std::string> paths;
    MountedNtfs m(image);
    ForEachKernelEntry(m.Drive(), [&](const std::string& p, CKEntry*) { paths.insert(p); });
    return paths;
}

// Counts the recorded calls by name alone, whatever their length or result.
size_t DeviceWrites()
{
    size_t n = 0;
    for (const sDeviceMapCall& c : DeviceMap::Calls())
        n += c.function == "WriteFile" ? 1 : 0;
    return n;
}

// Turns a record number into a byte position on the volume. With 1024-byte records and 512-byte
// sectors, record 5 starts at sector 10 of the $MFT stream, which the handle maps to a volume
// sector, since the $MFT may be in pieces. A record that maps nowhere fails the test and gives 0.
uint64_t RecordAt(CKDriveNTFS* d, int64_t record)
{
    const uint32_t bytes = d->GetSectorSize();
    const int64_t sector = d->GetMftHandle()->StreamToVolumeSector(record * d->GetRecordSize() / bytes);
    EXPECT_GE(sector, 0) << "record " << record;
    return sector < 0 ? 0 : static_cast<uint64_t>(sector) * bytes;
}

// Finds where a file in the root folder (record 5) keeps a non-resident $ATTRIBUTE_LIST. A missing
// file, an unreadable record, a resident list or a bad run list all give the list as it was
// default-made.
sOutsideList OutsideList(CKDriveNTFS* d, const std::u16string& name)
{
    sOutsideList list;
    uint64_t ref = 0;
    if (d->LookupName(5, name.data(), static_cast<uint32_t>(name.size()), ref, nullptr) != 0)
        return list;
    // The low 48 bits of a file reference are the record number; the upper 16 hold the sequence
    // number.
    const int64_t record = static_cast<int64_t>(ref & 0xFFFFFFFFFFFFull);
    std::vector<uint8_t> r(d->GetRecordSize());
    uint16_t flags = 0, mask = 0;
    if (d->ReadFileRecord(record, r.data(), true, &mask, &flags) != 0)
        return list;
    const uint32_t at = ntfs::FindAttributeOffset(r.data(), d->GetRecordSize(), ntfs::kAttributeList);
    if (at == 0 || r[at + ntfs::kAttrNonResident] == 0)
        return list;
    std::vector<sDataRun> runs;
    const uint32_t pairs = le::Load16(r.data() + at + ntfs::kAttrPairsOffset);
    if (!ntfs::DecodeRunList(r.data() + at + pairs, le::Load32(r.data() + at + 4) - pairs, d->GetClusterCount() - 1,
                             runs) ||
        runs.empty())
        return list;
    list.record = record;
    // The position is that of the first run, while the size below is that of the whole list.
    list.at = static_cast<uint64_t>(runs[0].start) * d->GetClusterSize();
    list.size = static_cast<size_t>(le::Load64(r.data() + at + ntfs::kAttrDataSize));
    return list;
}

// Mounts read-only, so that counting leaves the image as it was. Gives -1 if FUSE or ntfs-3g is
// absent, or if the mount or stat fails.
int64_t FuseFreeClusters(const std::string& image)
{
    const std::string dir = kvtest::ScratchDir("ntfs-df-mount");
    const std::string q = kvtest::ShellQuote(dir);
    std::string out;
    if (kvtest::RunTool("test -c /dev/fuse && command -v ntfs-3g >/dev/null") != 0 ||
        kvtest::RunTool("ntfs-3g -o ro " + kvtest::ShellQuote(image) + " " + q + " 2>&1", &out) != 0)
        return -1;
    const int r = kvtest::RunTool("stat -f -c %f " + q, &out);
    kvtest::RunTool("umount " + q);
    return r == 0 && !out.empty() ? std::stoll(out) : -1;
}

// One line for each file, an MD5 digest, two spaces and "./path", plus one "streams" line with a
// single digest over all named streams, which ntfs-3g shows as user attributes. Three files thus
// give four lines. A failed mount or command gives an empty set.
std::set<std::string> FuseContents(const std::string& image)
{
    std::set<std::string> lines;
    const std::string dir = kvtest::ScratchDir("ntfs-contents-mount");
    const std::string q = kvtest::ShellQuote(dir);
    std::string out;
    if (kvtest::RunTool("ntfs-3g -o ro " + kvtest::ShellQuote(image) + " " + q + " 2>&1", &out) != 0)
        return lines;
    // Names are passed on ended by zeros, so that spaces in them do not split a path.
    const int r = kvtest::RunTool("cd " + q + " && find . -type f -print0 | sort -z | xargs -0 -r md5sum && " +
                                      "printf 'streams ' && getfattr -R -d -m '^user\\.' -e hex . 2>/dev/null | md5sum",
                                  &out);
    kvtest::RunTool("umount " + q);
    std::istringstream in(out);
    for (std::string line; r == 0 && std::getline(in, line);)
        lines.insert(line);
    return lines;
}

// Reads the whole length piece by piece: 20000 bytes take reads of 7777, 7777 and 4446. An error
// does not stop the loop; the first one is kept, and the result may be null if the caller does not
// want it.
std::string ReadHandle(CKHandleNTFS& handle, uint16_t* result)
{
    const uint64_t size = handle.GetLength();
    std::string out(static_cast<size_t>(size), '\0');
    uint16_t e = 0;
    // Pieces of odd sizes exercise block edges.
    const uint32_t piece = 7777;
    for (uint64_t at = 0; at < size; at += piece) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(piece, size - at));
        const uint16_t r = handle.Read(at, n, &out[static_cast<size_t>(at)]);
        if (r != 0 && e == 0)
            e = r;
    }
    if (result != nullptr)
        *result = e;
    return out;
}

uint16_t WriteAt(CKDriveNTFS* d, const std::u16string& path, uint64_t at, const std::string& bytes)
{
    KDriveFileHandle h = nullptr;
    uint16_t e = d->OpenFile(CKString((u"C:\\" + path).c_str()), h);
    if (e != 0)
        return e;
    d->SetFilePointer(h, at);
    e = d->WriteFile(h, static_cast<uint32_t>(bytes.size()), bytes.data());
    d->CloseFile(h);
    return e;
}

uint16_t Resize(CKDriveNTFS* d, const std::u16string& path, uint64_t size)
{
    KDriveFileHandle h = nullptr;
    uint16_t e = d->OpenFile(CKString((u"C:\\" + path).c_str()), h);
    if (e != 0)
        return e;
    e = d->SetFileSize(h, size);
    d->CloseFile(h);
    return e;
}

// Walks the entries of the folder's $I30 root in their stored order; the folder must lie in the
// root folder. An empty result can mean a failed lookup as well as a root without keys.
sRootKeys RootKeys(CKDriveNTFS* d, const std::u16string& folder)
{
    sRootKeys keys;
    uint64_t ref = 0;
    if (d->LookupName(5, folder.data(), static_cast<uint32_t>(folder.size()), ref, nullptr) != 0)
        return keys;
    cfcb f(d);
    if (f.Load(static_cast<int64_t>(ref & 0xFFFFFFFFFFFFull), true) != 0 || f.IndexRoot() == nullptr)
        return keys;
    const sFAttribute& root = *f.IndexRoot();
    keys.outside = root.firstRecord != 0;
    const std::vector<uint8_t>& v = root.data;
    if (v.size() < 32)
        return keys;
    // The index header follows the 16-byte root header; bit 0 of its flags says that the index has
    // blocks beyond the root.
    keys.large = (v[16 + 12] & 1) != 0;
    // The offset of the first entry counts from the index header, not from the value: a stored 16
    // means byte 32.
    for (uint32_t at = 16 + le::Load32(v.data() + 16); at + 16 <= v.size();) {
        const uint32_t length = le::Load16(v.data() + at + 8);
        const uint32_t flags = le::Load16(v.data() + at + 12);
        // Flag 2 marks the end entry, which has no key. The length checks keep a damaged entry
        // from holding the loop in place or leading it past the value.
        if ((flags & 2) != 0 || length < 16 || at + length > v.size())
            break;
        const uint8_t* key = v.data() + at + 16;
        std::string name;
        // Keeps the low byte of each UTF-16 unit, which is enough for ASCII names.
        for (uint32_t i = 0; i < key[ntfs::kFnNameLength]; ++i)
            name += static_cast<char>(le::Load16(key + ntfs::kFnName + 2 * i));
        keys.names.push_back(name);
        at += length;
    }
    return keys;
}

} // namespace ntfstest
