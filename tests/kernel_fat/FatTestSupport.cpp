/*
 * Gives the FAT tests two views of one disk image: what the kernel's driver reads or writes
 * through a mounted volume, and what mtools finds in the image file. MappedDisk puts an image
 * behind the device map and owns the device, and MountedFat builds a partition on that device and
 * hands out its driver. Tree and MdirListing turn the two views into maps of the same form, keyed
 * by path, so that they can be compared. The device map and the platform are shared by the whole
 * process, so one mapped disk at a time may be alive.
 */
#include "FatTestSupport.h"

#include "kernel/base/FileSystemCodes.h"
#include "tests/support/ImageFiles.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace fattest {

std::string Fixture(const std::string& name) { return kvtest::FixtureDir("kernel_fat") + "/" + name; }

std::string Quote(const std::string& s) { return kvtest::ShellQuote(s); }

std::string ScratchCopy(const std::string& image) { return kvtest::ScratchCopyOf(Fixture(image), "fat"); }

// The size is given in sectors of 512 bytes: 2880 sectors make a file of 1474560 bytes. Bytes
// added by truncate read as zeros.
std::string BlankImage(const std::string& name, uint64_t sectors)
{
    const std::string path = kvtest::ScratchDir("fat") + "/" + name;
    EXPECT_EQ(kvtest::RunTool("truncate -s " + std::to_string(sectors * 512) + " " + Quote(path)), 0);
    return path;
}

// "/tmp/a.img" becomes "Z:\tmp\a.img". Each byte is widened on its own, so the path has to be
// plain ASCII.
CKString KernelFilePath(const std::string& linuxPath)
{
    std::u16string p = u"Z:";
    for (char c : linuxPath)
        p += c == '/' ? u'\\' : static_cast<char16_t>(c);
    return CKString(p.c_str());
}

std::string Bytes(const std::string& linuxPath) { return kvtest::ReadFileBytes(linuxPath); }

// Each line of the ".files" list holds a data file's name, a tab and the path in the volume: "3",
// a tab and "::/Dir1/a.txt" leads to file "3" in the ".data" folder. An unlisted path fails the
// test but still returns an empty string, so the caller runs on.
std::string FixtureData(const std::string& image, const std::string& path)
{
    std::istringstream files(Bytes(Fixture(image + ".files")));
    std::string line;
    while (std::getline(files, line)) {
        const size_t tab = line.find('\t');
        if (line.substr(tab + 1) == "::/" + path)
            return Bytes(Fixture(image + ".data/" + line.substr(0, tab)));
    }
    ADD_FAILURE() << path;
    return std::string();
}

// A size of 0 means the image's own length. Any other value goes both into the map line and into
// the device's sector count, so that the two agree.
MappedDisk::MappedDisk(const std::string& image, uint8_t kind, const std::string& options, uint64_t bytes)
{
    Platform().Reset();
    std::string map = (kind == kKindFloppy ? "floppy A " : "disk 0 ") + image;
    if (!options.empty())
        map += " " + options;
    if (bytes != 0)
        map += " size=" + std::to_string(bytes);
    map += "\n";
    EXPECT_TRUE(DeviceMap::LoadText(map, kvtest::NativePathU16(kvtest::FixtureDir("kernel_fat")).c_str()))
        << DeviceMap::LastError();
    // The system's volumes as the map shows them (a floppy is reached
    // through its drive's volume).
    Platform().CollectDriveInformation(true);
    // Opened at its end, so that tellg below gives the file's length.
    std::ifstream f(kvtest::NativePath(image), std::ios::binary | std::ios::ate);
    EXPECT_TRUE(f.good()) << image;
    if (bytes == 0)
        bytes = f.good() ? static_cast<uint64_t>(f.tellg()) : 0;
    sDeviceInformation info;
    info.deviceId = kind == kKindFloppy ? 0 : 128;
    info.kind = kind;
    info.heads = kind == kKindFloppy ? 2 : 255;
    info.sectorsPerTrack = kind == kKindFloppy ? 18 : 63;
    info.bytesPerSector = 512;
    // A last piece shorter than a sector is dropped by the division.
    info.totalSectors = bytes / 512;
    info.system_name = CKString(kind == kKindFloppy ? u"00h" : u"80h");
    m_device.reset(new CKDevice(info));
}

// The device goes before the map it was made under, the reverse of the order in the constructor.
MappedDisk::~MappedDisk()
{
    m_device.reset();
    DeviceMap::Unload();
    Platform().Reset();
}

MountedFat::MountedFat(const std::string& image, uint8_t fileSystem, const std::string& options, uint64_t bytes)
    : m_disk(image, kKindFixedDisk, options, bytes)
{
    // The type byte follows the file system: 0x0C for FAT32, 0x06 for FAT16, and 0x01, the FAT12
    // type, for everything else. The device comes from m_disk, which is complete before this body
    // runs.
    m_partition.reset(new CKPartition(Device(), 0, 0, 0, Device()->GetTotalSectors(), fileSystem,
                                      fileSystem == FsCode::Fat32 ? 0x0C : (fileSystem == FsCode::Fat16 ? 0x06 : 0x01),
                                      nullptr));
}

// The partition was built with a pointer to m_disk's device, so it is released here, before the
// members themselves are destroyed.
MountedFat::~MountedFat() { m_partition.reset(); }

CKDriveFAT* MountedFat::Drive() const
{
    // The cast is unchecked: it holds only if the partition was given a FAT code. A partition
    // without a volume gives null.
    return m_partition ? static_cast<CKDriveFAT*>(m_partition->GetVolume()) : nullptr;
}

namespace {

std::string Two(int v)
{
    std::string s = std::to_string(v);
    if (s.size() < 2)
        s.insert(s.begin(), '0');
    return s;
}

// Adds everything below the folder to the map, folders first, under paths joined with "/". Where
// two entries share a path, the later one replaces the earlier.
void Walk(CKEntry* folder, const std::string& prefix, bool withDeleted, std::map<std::string, sListed>& out)
{
    for (bool wantFolders : {true, false}) {
        for (uint32_t i = 0;; ++i) {
            CKEntry* e = folder->GetChild(wantFolders, i);
            if (e == nullptr)
                break;
            // Deleted entries take up an index too, so they are stepped over and do not end the
            // loop. Nothing below a skipped folder is listed either.
            if (e->IsDeleted() && !withDeleted)
                continue;
            sListed l;
            l.shortName = kvtest::Utf8(e->GetShortName());
            l.folder = e->IsFolder();
            l.size = e->size;
            l.date = std::to_string(e->modified.year) + "-" + Two(e->modified.month) + "-" + Two(e->modified.day);
            // The hour stays unpadded, because MdirListing reads mdir's time as a word without its
            // leading blank: both give "3:04".
            l.time = std::to_string(e->modified.hour) + ":" + Two(e->modified.minute);
            l.deleted = e->IsDeleted();
            l.entry = e;
            const std::string path = prefix + kvtest::Utf8(e->GetName());
            out[path] = l;
            // A folder that repeats one of its ancestors is listed but not entered, otherwise a
            // loop on the volume would recurse without end.
            if (l.folder && !e->RepeatsAncestor())
                Walk(e, path + "/", withDeleted, out);
        }
    }
}

// The byte where character number chars of UTF-8 text begins (mdir's
// columns count characters).
size_t ByteOfChar(const std::string& s, size_t chars)
{
    size_t i = 0;
    for (size_t c = 0; c < chars && i < s.size(); ++c) {
        ++i;
        // Bytes of the form 10xxxxxx continue a character. In "ÜBER" the first letter takes two
        // bytes, so character 1 begins at byte 2. Text that is too short gives its own length.
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
            ++i;
    }
    return i;
}

std::string Trim(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && s[a] == ' ')
        ++a;
    while (b > a && s[b - 1] == ' ')
        --b;
    return s.substr(a, b - a);
}

} // namespace

// Paths are relative to the root, which has no entry of its own. A null drive or one without a
// root gives an empty map.
std::map<std::string, sListed> Tree(CKDrive* drive, bool withDeleted)
{
    std::map<std::string, sListed> out;
    CKEntry* root = drive != nullptr ? drive->GetEntry(0) : nullptr;
    if (root != nullptr)
        Walk(root, "", withDeleted, out);
    return out;
}

// Adds to the caller's count, which must be set beforehand. Starting at or below the cap, it stops
// at cap + 1 at the latest, so a result above the cap shows that the tree was too large or
// endless.
void CountByChildAccess(CKEntry* folder, uint32_t cap, uint32_t& count)
{
    for (bool folders : {true, false})
        for (uint32_t i = 0; count <= cap; ++i) {
            CKEntry* child = folder->GetChild(folders, i);
            if (child == nullptr)
                break;
            ++count;
            if (folders && !child->RepeatsAncestor())
                CountByChildAccess(child, cap, count);
        }
}

std::map<std::string, sListed> MdirListing(const std::string& text, std::string* label)
{
    std::map<std::string, sListed> out;
    std::istringstream lines(text);
    std::string line;
    std::string folder;
    while (std::getline(lines, line)) {
        const std::string volume = " Volume in drive : is ";
        if (label != nullptr && line.rfind(volume, 0) == 0)
            *label = Trim(line.substr(volume.size()));
        const std::string directory = "Directory for ::/";
        if (line.rfind(directory, 0) == 0) {
            // The folder holds for all lines up to the next such heading. For the root the rest is
            // empty, and its entries get no prefix.
            folder = line.substr(directory.size());
            if (!folder.empty())
                folder += "/";
            continue;
        }
        // Columns: 8 characters of name, a blank, 3 of extension, then size
        // (or <DIR>), date, time and, after two blanks, the long name.
        const size_t nameEnd = ByteOfChar(line, 8), extStart = ByteOfChar(line, 9), extEnd = ByteOfChar(line, 12);
        // Headings, totals and blank lines are sorted out by shape: first the blank after the name
        // column, then a date and a time in their places.
        if (extEnd >= line.size() || line[nameEnd] != ' ')
            continue;
        const std::string after = line.substr(extEnd);
        std::istringstream rest(after);
        std::string size, date, time;
        rest >> size >> date >> time;
        if (date.size() != 10 || date[4] != '-' || time.find(':') == std::string::npos)
            continue;
        // A size that is no number (a damaged volume's slot) is no entry.
        if (size != "<DIR>" && (size.empty() || size.find_first_not_of("0123456789") != std::string::npos))
            continue;
        // "README   TXT" is cut at 8, 9 and 12 into "README" and "TXT", which become "README.TXT".
        const std::string base = Trim(line.substr(0, nameEnd)), ext = Trim(line.substr(extStart, extEnd - extStart));
        if (base == "." || base == "..")
            continue;
        sListed l;
        l.shortName = base;
        if (!ext.empty()) {
            l.shortName += '.';
            l.shortName += ext;
        }
        l.folder = size == "<DIR>";
        l.size = l.folder ? 0 : std::stoull(size);
        l.date = date;
        l.time = time;
        std::string longName;
        // The long name may hold blanks, so it is cut from the text and not read as a word. It
        // starts two blanks after the time; a line that ends with the time has none, and the short
        // name becomes the key.
        const size_t timeStart = after.find(" " + time);
        if (timeStart != std::string::npos && after.size() > timeStart + 1 + time.size() + 2)
            longName = after.substr(timeStart + 1 + time.size() + 2);
        out[folder + (longName.empty() ? l.shortName : longName)] = l;
    }
    return out;
}

// The error is 0xFFFF if no handle could be opened, otherwise what Read returned. An empty file
// counts as success without a read. After a failed read the string still has the full length, so
// check the error before the data.
std::string ReadAll(CKEntry* entry, uint16_t* error)
{
    std::unique_ptr<CKHandle> handle(entry->OpenHandle(0));
    if (!handle) {
        if (error != nullptr)
            *error = 0xFFFF;
        return std::string();
    }
    std::string data(static_cast<size_t>(handle->GetLength()), '\0');
    const uint16_t e = data.empty() ? 0 : handle->Read(0, static_cast<uint32_t>(data.size()), &data[0]);
    if (error != nullptr)
        *error = e;
    return data;
}

std::string RunMdir(const std::string& image)
{
    std::string out;
    EXPECT_EQ(kvtest::RunTool("MTOOLS_SKIP_CHECK=1 mdir -/ -a -i " + Quote(image) + " ::", &out), 0) << out;
    return out;
}

// The clusters of a file in chain order, from the bracketed words of mshowfat: "<5-7> <12>" gives
// 5, 6, 7, 12. Words without brackets, such as the path, are passed over.
std::vector<uint32_t> ChainOf(const std::string& image, const std::string& path)
{
    std::string out;
    EXPECT_EQ(kvtest::RunTool("MTOOLS_SKIP_CHECK=1 mshowfat -i " + Quote(image) + " " + Quote("::/" + path), &out), 0)
        << out;
    std::vector<uint32_t> chain;
    std::istringstream words(out);
    for (std::string word; words >> word;) {
        if (word.size() < 3 || word.front() != '<' || word.back() != '>')
            continue;
        const std::string range = word.substr(1, word.size() - 2);
        const size_t dash = range.find('-');
        const uint32_t first = static_cast<uint32_t>(std::stoul(range.substr(0, dash)));
        const uint32_t last = dash == std::string::npos ? first : static_cast<uint32_t>(std::stoul(range.substr(dash + 1)));
        for (uint32_t c = first; c <= last; ++c)
            chain.push_back(c);
    }
    return chain;
}

// Writes a value straight into the FAT of the image file, without the driver. A negative copy
// number changes every FAT; a number past the last one changes nothing and raises no failure.
void PutFatEntry(const std::string& image, uint8_t code, int copy, uint32_t cluster, uint32_t value)
{
    std::fstream f(kvtest::NativePath(image), std::ios::binary | std::ios::in | std::ios::out);
    ASSERT_TRUE(f.good()) << image;
    uint8_t boot[512];
    f.read(reinterpret_cast<char*>(boot), sizeof(boot));
    // The layout comes from the volume's own boot sector: sector size at 11, reserved sectors at
    // 14, number of FATs at 16, FAT size at 22, or at 36 for FAT32.
    const uint64_t bytesPerSector = le::Load16(boot + 11), reserved = le::Load16(boot + 14);
    const uint64_t perFat = code == FsCode::Fat32 ? le::Load32(boot + 36) : le::Load16(boot + 22);
    for (uint32_t k = 0; k < boot[16]; ++k) {
        if (copy >= 0 && k != static_cast<uint32_t>(copy))
            continue;
        const uint64_t fat = (reserved + k * perFat) * bytesPerSector;
        // FAT12 packs two entries into three bytes: cluster 5 starts at byte 7, in the middle of
        // it.
        const uint64_t at = fat + (code == FsCode::Fat12 ? cluster * 3ull / 2 : cluster * (code == FsCode::Fat16 ? 2ull : 4ull));
        uint8_t bytes[4] = {};
        f.seekg(static_cast<std::streamoff>(at));
        f.read(reinterpret_cast<char*>(bytes), 4);
        uint32_t n = 2;
        if (code == FsCode::Fat12) {
            const uint16_t word = le::Load16(bytes);
            // An odd cluster has the upper 12 bits of the word, an even one the lower 12. The
            // remaining 4 bits belong to the neighbour and are kept.
            le::Store16(bytes, static_cast<uint16_t>((cluster & 1) ? (word & 0x000F) | ((value & 0xFFF) << 4)
                                                                   : (word & 0xF000) | (value & 0xFFF)));
        } else if (code == FsCode::Fat16) {
            le::Store16(bytes, static_cast<uint16_t>(value));
        } else {
            // A FAT32 entry has 28 bits; the top 4 are reserved and stay as they were.
            le::Store32(bytes, (le::Load32(bytes) & 0xF0000000u) | (value & 0x0FFFFFFFu));
            n = 4;
        }
        // The read moved the position, and a file stream needs a seek between reading and writing.
        f.seekp(static_cast<std::streamoff>(at));
        f.write(reinterpret_cast<const char*>(bytes), n);
    }
    ASSERT_TRUE(f.good()) << image;
}

// Holds only files that mtools copied in full, so a missing path means unreadable or incomplete,
// not necessarily absent.
std::map<std::string, std::string> MtoolsFiles(const std::string& image)
{
    std::map<std::string, std::string> files;
    const std::string dir = kvtest::ScratchDir("fat-mtools-files");
    std::string listing;
    // Starts from an empty tree, so that files of an earlier call are not counted.
    if (kvtest::RunTool("rm -rf " + Quote(dir) + "/tree && mkdir " + Quote(dir) + "/tree", &listing) != 0)
        return files;
    // mtools may stop on a damaged volume: what it copied still counts,
    // file by file against the sizes it listed.
    kvtest::RunTool("(export MTOOLS_SKIP_CHECK=1; timeout 60 mcopy -s -n -i " + Quote(image) + " '::*' " +
                        Quote(dir + "/tree/") + ") >/dev/null 2>&1",
                    &listing);
    kvtest::RunTool("(MTOOLS_SKIP_CHECK=1 timeout 20 mdir -/ -a -i " + Quote(image) + " ::) 2>/dev/null", &listing);
    for (const auto& [path, listed] : MdirListing(listing)) {
        if (listed.folder)
            continue;
        // A damaged volume may list a file where mcopy made a folder.
        const std::string copied = kvtest::NativePath(dir + "/tree/" + path);
        // With an error code the test does not throw on a path the host cannot look up.
        std::error_code error;
        if (!std::filesystem::is_regular_file(copied, error))
            continue;
        std::ifstream in(copied, std::ios::binary);
        if (!in.good())
            continue;
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (data.size() == listed.size)
            files[path] = data;
    }
    kvtest::RunTool("rm -rf " + Quote(dir) + "/tree");
    return files;
}

// An empty result means that all is well. Files that are only in the second map are not reported,
// except the one that should be gone.
std::string ChangedFiles(const std::map<std::string, std::string>& before,
                         const std::map<std::string, std::string>& after, const std::string& gone)
{
    std::string changed;
    for (const auto& [path, data] : before) {
        if (path == gone)
            continue;
        const auto found = after.find(path);
        if (found == after.end() || found->second != data)
            changed += " \"" + path + "\"";
    }
    if (after.count(gone) != 0)
        changed += " \"" + gone + "\" (still there)";
    return changed;
}

CKDateTime When()
{
    CKDateTime t;
    // FAT keeps the seconds of a modification time in steps of two, so an even number comes back
    // unchanged.
    t.Set(2024, 1, 2, 3, 4, 6);
    return t;
}

// Returns the first error, or 0. If opening or writing fails, the file already created stays on
// the volume.
uint16_t WriteNew(CKDrive* d, const CKString& path, const std::string& data, const CKDateTime& when)
{
    uint16_t e = d->CreateFile(path, 0, 0x20, when, when, when);
    if (e != 0)
        return e;
    KDriveFileHandle h = nullptr;
    if ((e = d->OpenFile(path, h)) != 0)
        return e;
    // 7000 is no multiple of 512, so the pieces begin and end inside sectors: 15000 bytes go out
    // as 7000, 7000 and 1000. Empty data makes no write at all.
    for (size_t at = 0; at < data.size() && e == 0; at += 7000) {
        const size_t n = data.size() - at < 7000 ? data.size() - at : 7000;
        e = d->WriteFile(h, static_cast<uint32_t>(n), data.data() + at);
    }
    // Closed even after a failed write, whose error then takes precedence over that of the close.
    const uint16_t c = d->CloseFile(h);
    return e != 0 ? e : c;
}

} // namespace fattest
