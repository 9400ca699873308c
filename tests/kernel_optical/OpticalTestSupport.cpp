/*
 * Builds the devices, volumes, listings and state files that the optical tests compare. A test
 * lays a device over an image, in memory or through the device map, puts a WholeVolume on it and
 * walks the mounted drive into a map from path to sListed. The text of outside tools is parsed
 * into the same kind of map, so Differences can hold one against the other. Saved states pass
 * through scratch files, and TableDump turns the entry table into text so that two moments can be
 * compared. The device must outlive the volume built on it, and MappedDevice resets the shared
 * platform state at both ends of its life.
 */
#include "OpticalTestSupport.h"

#include "kernel/base/FileSystemCodes.h"
#include "kernel/os/CKPlatform.h"
#include "kernel/os/DriveInformation.h"
#include "kernel/os/devicemap/DeviceMap.h"

#include <cstdio>
#include <cstring>
#include <sstream>

namespace optest {

std::string Fixture(const std::string& name) { return kvtest::FixtureFile("kernel_optical", name); }

std::string Bytes(const std::string& linuxPath) { return kvtest::ReadFileBytes(linuxPath); }

// A second call with the same name overwrites the first file. Binary mode keeps the bytes as they
// are on builds that would translate line ends. The check is an EXPECT because ASSERT cannot be
// used in a function that returns a value.
std::string ScratchFile(const std::string& name, const std::string& bytes)
{
    const std::string path = kvtest::ScratchDir("optical-" + name) + "/" + name;
    FILE* f = std::fopen(kvtest::NativePath(path).c_str(), "wb");
    EXPECT_NE(f, nullptr) << path;
    if (f) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}

MemoryDisc::MemoryDisc(const std::string& image, uint32_t bytesPerSector, uint8_t kind) : bytes(image)
{
    m_id = 200;
    m_kind = kind;
    m_heads = 1;
    m_sectorsPerTrack = 1;
    m_bytesPerSector = bytesPerSector;
    // The division rounds down, so bytes after the last whole sector cannot be read: 102500 bytes
    // at 512 per sector give 200 sectors.
    m_totalSectors = static_cast<int64_t>(bytes.size() / bytesPerSector);
    m_systemName = u"Memory";
}

uint16_t MemoryDisc::ReadSectors(int64_t lba, uint8_t count, void* buffer)
{
    ++reads;
    if (count == 0)
        return 0xFFFF;
    // The buffer is cleared before the range is checked, so a failed read leaves zeros and no old
    // data. Only a count of 0 returns with the buffer untouched.
    std::memset(buffer, 0, static_cast<size_t>(count) * m_bytesPerSector);
    // A read that is partly outside fails as a whole: with 100 sectors, lba 99 and count 2 end at
    // 101, and not even sector 99 is copied.
    if (lba < 0 || lba + count > m_totalSectors)
        return 27;
    std::memcpy(buffer, bytes.data() + static_cast<size_t>(lba) * m_bytesPerSector,
                static_cast<size_t>(count) * m_bytesPerSector);
    return 0;
}

uint16_t MemoryDisc::WriteSectors(int64_t, uint8_t, const void*)
{
    // The write is refused with a nonzero code and the bytes stay as they are; the tests expect
    // this counter to be 0 at their end.
    ++writes;
    return 19;
}

MappedDevice::MappedDevice(const std::string& image, bool cdrom, uint32_t bytesPerSector)
{
    // What an earlier test left in the shared platform state is dropped before the new map is
    // loaded.
    Platform().Reset();
    std::string map = (cdrom ? "cdrom 0 \"" : "disk 0 \"") + image + "\"";
    // Only a size other than 512 is written to the map, for example disk 0 "a.img"
    // sectorsize=2048. For a CD drive the argument is ignored and 2048 is used.
    if (!cdrom && bytesPerSector != 512)
        map += " sectorsize=" + std::to_string(bytesPerSector);
    map += "\n";
    EXPECT_TRUE(DeviceMap::LoadText(map, kvtest::NativePathU16(Fixture("")).c_str())) << DeviceMap::LastError();
    Platform().CollectDriveInformation(true);
    const uint64_t size = Bytes(image).size();
    sDeviceInformation info;
    info.deviceId = cdrom ? 127 : 128;
    info.kind = cdrom ? kKindCdrom : kKindFixedDisk;
    info.heads = cdrom ? 1 : 255;
    info.sectorsPerTrack = cdrom ? 1 : 63;
    info.bytesPerSector = cdrom ? 2048 : bytesPerSector;
    info.totalSectors = static_cast<int64_t>(size / info.bytesPerSector);
    info.lbaMode = cdrom ? 0 : 1;
    info.system_name = CKString(cdrom ? u"7fh" : u"80h");
    m_device.reset(new CKDevice(info));
}

MappedDevice::~MappedDevice()
{
    // The device goes first, while the map it was made for is still loaded.
    m_device.reset();
    DeviceMap::Unload();
    Platform().Reset();
}

WholeVolume::WholeVolume(CKDevice* device, uint8_t code, int64_t first, int64_t sectors, uint8_t type)
{
    // A negative count stands for the rest of the device: first 2048 on 20000 sectors gives 17952.
    if (sectors < 0)
        sectors = device->GetTotalSectors() - first;
    m_partition.reset(new CKPartition(device, 0, 0, first, sectors, code, type, nullptr));
}

namespace {

std::string Two(int v) { return v < 10 ? "0" + std::to_string(v) : std::to_string(v); }

// Adds a folder's children to out, folders before files, and goes down into each folder found.
// Names are joined with a slash, and if two children share a path the one met later replaces the
// earlier.
void Walk(CKEntry* folder, const std::string& prefix, std::map<std::string, sListed>& out, int depth)
{
    // RepeatsAncestor stops a folder that leads back to one above it; this limit ends the walk
    // even if a damaged volume nests without such a repeat.
    if (depth > 64)
        return;
    for (bool wantFolders : {true, false}) {
        for (uint32_t i = 0;; ++i) {
            CKEntry* e = folder->GetChild(wantFolders, i);
            if (!e)
                break;
            sListed l;
            l.folder = e->IsFolder();
            l.size = e->size;
            l.date = std::to_string(e->modified.year) + "-" + Two(e->modified.month) + "-" + Two(e->modified.day);
            l.time = Two(e->modified.hour) + ":" + Two(e->modified.minute) + ":" + Two(e->modified.second);
            l.hidden = (e->flags & EntryFlag::Hidden) != 0;
            l.entry = e;
            const std::string path = prefix + kvtest::Utf8(e->GetName());
            out[path] = l;
            if (l.folder && !e->RepeatsAncestor())
                Walk(e, path + "/", out, depth + 1);
        }
    }
}

// The version is cut first, because the dot is the last character only after that: "README.;1"
// becomes "README." and then "README".
std::string StripIsoName(std::string name)
{
    const size_t semi = name.find(';');
    if (semi != std::string::npos)
        name.erase(semi);
    if (!name.empty() && name.back() == '.')
        name.pop_back();
    return name;
}

int MonthOf(const std::string& m)
{
    static const char* names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < 12; ++i)
        if (m == names[i])
            return i + 1;
    return 0;
}

} // namespace

std::map<std::string, sListed> Tree(CKDrive* drive)
{
    std::map<std::string, sListed> out;
    CKEntry* root = drive ? drive->GetEntry(0) : nullptr;
    if (root)
        Walk(root, "", out, 0);
    return out;
}

std::map<std::string, sListed> IsoinfoListing(const std::string& text)
{
    std::map<std::string, sListed> out;
    std::istringstream in(text);
    std::string line, dir;
    const std::string header = "Directory listing of /";
    while (std::getline(in, line)) {
        if (line.compare(0, header.size(), header) == 0) {
            // The slash belongs to the header, so the root gives an empty dir and "/SUB/" gives
            // "SUB/". Names are then appended without a separator.
            dir = line.substr(header.size());
            continue;
        }
        // "d---------   0    0    0            2048 Dec 14 2026 [     28 02]  NAME "
        const size_t open = line.find('[');
        const size_t close = line.find(']', open == std::string::npos ? 0 : open);
        if (line.size() < 12 || open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream head(line.substr(0, open));
        std::string mode, a, b, c, month, day, year;
        uint64_t size = 0;
        head >> mode >> a >> b >> c >> size >> month >> day >> year;
        std::istringstream ext(line.substr(open + 1, close - open - 1));
        std::string extent, flags;
        ext >> extent >> flags;
        std::string name = line.substr(close + 1);
        while (!name.empty() && name.front() == ' ')
            name.erase(0, 1);
        // Every leading space was removed above, but just one at the end, the one the tool adds
        // after a name.
        if (!name.empty() && name.back() == ' ')
            name.pop_back();
        if (name == "." || name == "..")
            continue;
        sListed l;
        l.folder = mode[0] == 'd';
        l.size = size;
        // The month name becomes a number, so "Dec 14 2026" gives "2026-12-14". The time stays
        // empty, and Differences then leaves it out.
        l.date = year + "-" + Two(MonthOf(month)) + "-" + Two(std::stoi(day));
        // The second value in the brackets holds the flags in hexadecimal, and bit 0 marks a
        // hidden entry: 02 is not hidden, 03 is.
        l.hidden = (std::stoul(flags, nullptr, 16) & 1) != 0;
        out[dir + StripIsoName(name)] = l;
    }
    return out;
}

std::map<std::string, sListed> SevenZipListing(const std::string& text)
{
    std::map<std::string, sListed> out;
    std::istringstream in(text);
    std::string line, path;
    sListed cur;
    bool inItems = false;
    auto flush = [&]() {
        if (!path.empty())
            out[path] = cur;
        path.clear();
        cur = sListed();
    };
    while (std::getline(in, line)) {
        // The lines before this separator describe the archive itself, and their Path must not
        // become an entry.
        if (line == "----------") {
            inItems = true;
            continue;
        }
        if (!inItems)
            continue;
        if (line.empty()) {
            flush();
            continue;
        }
        const size_t eq = line.find(" = ");
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 3);
        if (key == "Path")
            path = value;
        else if (key == "Folder")
            cur.folder = value == "+";
        else if (key == "Size" && !value.empty())
            cur.size = std::stoull(value);
        else if (key == "Modified" && value.size() >= 19) {
            // The value looks like "2021-03-07 15:03:00", perhaps with a fraction after it. The 19
            // characters asked for above cover both pieces.
            cur.date = value.substr(0, 10);
            cur.time = value.substr(11, 8);
        }
    }
    // The last item may end with the text and not with a blank line. When there is nothing
    // pending, the empty path makes this do nothing.
    flush();
    return out;
}

// The "=" is part of what is compared, so the key "block" does not match a line "blocksize=512".
// The first match counts, and a missing key gives an empty string.
std::string UdfinfoValue(const std::string& text, const std::string& key)
{
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, key.size() + 1, key + "=") == 0)
            return line.substr(key.size() + 1);
    return std::string();
}

std::string ReadAll(CKEntry* entry, uint16_t* error)
{
    std::unique_ptr<CKHandle> h(entry->OpenHandle(0));
    if (!h) {
        if (error)
            *error = 0xFFFF;
        return std::string();
    }
    std::string out(static_cast<size_t>(entry->size), '\0');
    uint16_t e = 0;
    // Data is read in pieces of at most 1 MiB: 3000000 bytes take two full pieces and one of
    // 902848. A failed piece does not end the loop, so the result keeps its full size and error
    // receives the last nonzero code.
    for (uint64_t at = 0; at < entry->size;) {
        const uint32_t n = static_cast<uint32_t>(entry->size - at < (1u << 20) ? entry->size - at : (1u << 20));
        const uint16_t r = h->Read(at, n, &out[static_cast<size_t>(at)]);
        if (r != 0)
            e = r;
        at += n;
    }
    if (error)
        *error = e;
    return out;
}

std::string Differences(const std::map<std::string, sListed>& ours, const std::map<std::string, sListed>& theirs,
                        bool compareHidden)
{
    std::ostringstream d;
    for (const auto& [path, t] : theirs) {
        auto it = ours.find(path);
        if (it == ours.end()) {
            d << "missing " << path << "\n";
            continue;
        }
        const sListed& o = it->second;
        if (o.folder != t.folder)
            d << path << ": folder " << o.folder << " vs " << t.folder << "\n";
        // Sizes are compared for files only, and a date or time that the other listing lacks is
        // skipped.
        if (!t.folder && o.size != t.size)
            d << path << ": size " << o.size << " vs " << t.size << "\n";
        if (!t.date.empty() && o.date != t.date)
            d << path << ": date " << o.date << " vs " << t.date << "\n";
        if (!t.time.empty() && !o.time.empty() && o.time != t.time)
            d << path << ": time " << o.time << " vs " << t.time << "\n";
        if (compareHidden && o.hidden != t.hidden)
            d << path << ": hidden " << o.hidden << " vs " << t.hidden << "\n";
    }
    for (const auto& [path, o] : ours)
        if (!theirs.count(path))
            d << "extra " << path << "\n";
    return d.str();
}

} // namespace optest

#include "kernel/volumes/CKFile.h"

namespace optest {

CKString KernelPath(const std::string& linuxPath)
{
    std::u16string p = u"Z:";
    // "/tmp/a" becomes "Z:\tmp\a". The cast through unsigned char keeps a byte such as 0xC3 from
    // being sign-extended to 0xFFC3.
    for (char c : linuxPath)
        p += c == '/' ? u'\\' : static_cast<char16_t>(static_cast<unsigned char>(c));
    return CKString(p.c_str());
}

std::string SaveStateBytes(CKDrive* drive, const std::string& name)
{
    const std::string path = kvtest::ScratchDir("optical-state-" + name) + "/state.bin";
    CKFile file;
    EXPECT_EQ(file.Create(KernelPath(path)), 0);
    EXPECT_TRUE(drive->SaveState(file));
    // The file is closed before it is read back by its Linux path, so that the whole state is
    // there to be read.
    file.Close();
    return Bytes(path);
}

bool LoadStateBytes(CKDrive* drive, const std::string& name, const std::string& bytes)
{
    const std::string path = ScratchFile("state-" + name, bytes);
    CKFile file;
    EXPECT_EQ(file.Open(KernelPath(path), true), 0);
    const bool loaded = drive->LoadState(file);
    file.Close();
    return loaded;
}

std::string TableDump(CKDrive* drive)
{
    std::ostringstream out;
    const sBootSectorInfo& v = drive->GetBootSectorInfo();
    out << int(drive->GetFileSystem()) << " " << int(drive->GetMountMode()) << " " << v.totalSectors << " "
        << v.firstCluster << " " << v.mirrorCluster << " " << v.recordSize << " " << v.rootEntries << "\n";
    for (uint32_t i = 0; i < drive->GetEntryCount(); ++i) {
        CKEntry* e = *drive->GetEntryTable().GetAt(i);
        // An index of -1 means no parent, or no first child in a folder not yet expanded; -2 is a
        // folder that was expanded and found empty. A change in what has been expanded therefore
        // shows in the dump too.
        out << kvtest::Utf8(e->GetName()) << "|" << e->size << "|" << e->startLocation << "|" << e->flags << "|"
            << (e->GetParent() ? e->GetParent()->GetOwnIndex() : -1) << "|"
            << (e->GetFirstChild() ? e->GetFirstChild()->GetOwnIndex() : (e->IsExpanded() ? -2 : -1)) << "|"
            << e->GetId() << "\n";
    }
    return out.str();
}

} // namespace optest
