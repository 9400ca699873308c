// Reading the device map's text (format in README.md, "Device map").
#include "kernel/os/devicemap/DeviceMapState.h"

#include "kernel/os/Kernel32Table.h"

#include <cctype>

namespace devmap {
namespace {

// Turns the map's text into devices, volumes and injected faults inside a State. Run splits the
// text into lines and tokens, creates devices as it meets them, and holds volume and fault lines
// back until the things they refer to exist. Volume lines are handled in two passes with the
// partition tables read in between, and faults come last. Helpers report trouble through Error,
// which stores the message with the current line number in the State and returns false, and that
// false travels up to ParseInto.
struct Line {
    int number = 0;
    std::vector<std::string> tokens;
};

// Blank-separated tokens; double quotes keep blanks inside one token; '#'
// at the start of a token ends the line.
std::vector<std::string> Tokens(const std::string& line)
{
    std::vector<std::string> out;
    size_t i = 0;
    // Quotes may start anywhere in a token and are dropped: label="My Disk" becomes label=My Disk,
    // and "" alone gives an empty token. A '#' inside a token is an ordinary character, and '\r'
    // counts as blank so that CRLF text works.
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        if (i >= line.size() || line[i] == '#')
            break;
        std::string token;
        bool quoted = false;
        while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t' && line[i] != '\r'))) {
            if (line[i] == '"')
                quoted = !quoted;
            else
                token += line[i];
            ++i;
        }
        out.push_back(token);
    }
    return out;
}

std::string Lower(std::string s)
{
    // The cast matters for UTF-8 bytes above 0x7F: std::tolower is undefined for negative values
    // other than EOF.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Decimal or 0x hexadecimal, with an optional K, M or G (binary) suffix.
bool Number(const std::string& text, uint64_t& value)
{
    // The suffix is cut off first, which is unambiguous because K, M and G are not hex digits:
    // "64K" gives 65536 and "0x10M" gives 16777216. On failure value is left as it was.
    std::string t = text;
    uint64_t scale = 1;
    if (!t.empty()) {
        const char last = static_cast<char>(std::toupper(static_cast<unsigned char>(t.back())));
        if (last == 'K' || last == 'M' || last == 'G') {
            scale = last == 'K' ? 1024u : last == 'M' ? 1024u * 1024u : 1024u * 1024u * 1024u;
            t.pop_back();
        }
    }
    const bool hex = t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
    const size_t start = hex ? 2 : 0;
    // Nothing left to read, as for "" or "K", is an error. "0x" alone is not taken as hex and
    // fails on the 'x' below.
    if (t.size() <= start)
        return false;
    uint64_t v = 0;
    for (size_t i = start; i < t.size(); ++i) {
        const int c = std::tolower(static_cast<unsigned char>(t[i]));
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return false;
        const uint64_t base = hex ? 16 : 10;
        // Tested before multiplying, so v * base + digit cannot wrap around.
        if (v > (UINT64_MAX - static_cast<uint64_t>(digit)) / base)
            return false;
        v = v * base + static_cast<uint64_t>(digit);
    }
    // The same care for the suffix: the product is formed only if it fits in 64 bits.
    if (v > UINT64_MAX / scale)
        return false;
    value = v * scale;
    return true;
}

struct ControlName {
    const char* name;
    uint32_t code;
};

// Names are matched exactly, including case; codes without an entry here can still be given as
// numbers.
const ControlName kControlNames[] = {
    {"IOCTL_DISK_GET_DRIVE_GEOMETRY", IOCTL_DISK_GET_DRIVE_GEOMETRY},
    {"IOCTL_DISK_GET_DRIVE_GEOMETRY_EX", IOCTL_DISK_GET_DRIVE_GEOMETRY_EX},
    {"IOCTL_DISK_GET_PARTITION_INFO", IOCTL_DISK_GET_PARTITION_INFO},
    {"IOCTL_DISK_GET_PARTITION_INFO_EX", IOCTL_DISK_GET_PARTITION_INFO_EX},
    {"IOCTL_DISK_GET_DRIVE_LAYOUT", IOCTL_DISK_GET_DRIVE_LAYOUT},
    {"IOCTL_DISK_GET_LENGTH_INFO", IOCTL_DISK_GET_LENGTH_INFO},
    {"IOCTL_DISK_UPDATE_PROPERTIES", IOCTL_DISK_UPDATE_PROPERTIES},
    {"IOCTL_DISK_GET_MEDIA_TYPES", IOCTL_DISK_GET_MEDIA_TYPES},
    {"IOCTL_STORAGE_GET_DEVICE_NUMBER", IOCTL_STORAGE_GET_DEVICE_NUMBER},
    {"IOCTL_STORAGE_QUERY_PROPERTY", IOCTL_STORAGE_QUERY_PROPERTY},
    {"SMART_GET_VERSION", SMART_GET_VERSION},
    {"SMART_RCV_DRIVE_DATA", SMART_RCV_DRIVE_DATA},
    {"SMART_SEND_DRIVE_COMMAND", SMART_SEND_DRIVE_COMMAND},
    {"FSCTL_LOCK_VOLUME", FSCTL_LOCK_VOLUME},
    {"FSCTL_UNLOCK_VOLUME", FSCTL_UNLOCK_VOLUME},
    {"FSCTL_DISMOUNT_VOLUME", FSCTL_DISMOUNT_VOLUME},
};

bool ControlCode(const std::string& text, uint32_t& code)
{
    for (const ControlName& c : kControlNames)
        if (text == c.name) {
            code = c.code;
            return true;
        }
    // Text that is no known name has to be a number that fits in 32 bits.
    uint64_t v = 0;
    if (!Number(text, v) || v > 0xFFFFFFFFu)
        return false;
    code = static_cast<uint32_t>(v);
    return true;
}

// Common floppy formats by size: cylinders do not matter, heads, sectors
// per track and the media type do.
struct FloppyFormat {
    uint64_t bytes;
    uint32_t heads;
    uint32_t sectors;
    DWORD media;
};

// DeviceLine looks an image up here by its exact size and falls back to the first entry, so the
// 1.44 MB format must stay on top.
const FloppyFormat kFloppies[] = {
    {1474560, 2, 18, 2}, // 3.5" 1.44 MB
    {737280, 2, 9, 5},   // 3.5" 720 KB
    {1228800, 2, 15, 1}, // 5.25" 1.2 MB
    {2949120, 2, 36, 3}, // 3.5" 2.88 MB
    {368640, 2, 9, 6},   // 5.25" 360 KB
    {327680, 2, 8, 7},   // 5.25" 320 KB
    {184320, 1, 9, 9},   // 5.25" 180 KB
    {163840, 1, 8, 10},  // 5.25" 160 KB
};

// Works directly on the State it was given: what earlier lines added stays there when a later line
// fails. One Parser serves one call of ParseInto.
class Parser {
public:
    Parser(State& s, const std::u16string& base) : s_(s), base_(base) {}

    bool Run(const std::string& text, bool faultsOnly)
    {
        std::vector<Line> volumeLines, faultLines;
        size_t start = 0;
        int number = 0;
        // The bound includes text.size(), so a last line without a newline is still read. Text
        // that ends in a newline, or is empty, just yields one more empty line, which is skipped.
        while (start <= text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            Line line;
            line.number = ++number;
            line.tokens = Tokens(text.substr(start, end - start));
            start = end + 1;
            if (line.tokens.empty())
                continue;
            const std::string keyword = Lower(line.tokens[0]);
            // Kept up to date for Error. The later passes set it again from the stored line, so a
            // message names the line at fault and not the last one read.
            line_ = line.number;
            // Fault lines are sorted out before the faultsOnly test, which then rejects whatever
            // else turns up.
            if (keyword == "bad" || keyword == "fail" || keyword == "ioctl")
                faultLines.push_back(line);
            else if (faultsOnly)
                return Error("only bad, fail and ioctl lines can be added");
            else if (keyword == "volume")
                volumeLines.push_back(line);
            else if (keyword == "disk" || keyword == "cdrom" || keyword == "floppy") {
                if (!DeviceLine(keyword, line.tokens))
                    return false;
            } else
                return Error("unknown keyword \"" + line.tokens[0] + "\"");
        }
        if (!faultsOnly) {
            // First pass: volumes on files and those given by offset. They are in place before the
            // partition tables are read, so SyncVolumes can match a partition to an existing
            // volume at the same offset instead of adding a second one.
            for (const Line& line : volumeLines) {
                line_ = line.number;
                if (!VolumeLine(line.tokens, false))
                    return false;
            }
            // Creates the volumes that the partition tables call for; the second pass can give
            // letters only to volumes that exist by then.
            for (size_t i = 0; i < s_.devices.size(); ++i)
                if (s_.devices[i].kind == Kind::Disk)
                    SyncVolumes(s_, i);
            for (const Line& line : volumeLines) {
                line_ = line.number;
                if (!VolumeLine(line.tokens, true))
                    return false;
            }
        }
        // Last, so that a fault can name a device from further down the text, or one that a volume
        // line made, such as "fileC".
        for (const Line& line : faultLines) {
            line_ = line.number;
            if (!FaultLine(line.tokens))
                return false;
        }
        return true;
    }

private:
    bool Error(const std::string& why)
    {
        // Returning false lets callers write return Error(...) in one step.
        s_.lastError = "line " + std::to_string(line_) + ": " + why;
        return false;
    }

    std::u16string ImagePath(const std::string& text) const
    {
        std::u16string p = FromUtf8(text);
        // A leading slash or backslash, or a colon as second character, makes a path absolute.
        // Others are taken relative to the base folder: "disk.img" becomes base_ + "/disk.img".
        const bool absolute = (!p.empty() && (p[0] == u'/' || p[0] == u'\\')) || (p.size() >= 2 && p[1] == u':');
        if (!absolute)
            p = base_ + u"/" + p;
        std::u16string native = NativePath(p);
#ifdef _WIN32
        // Map texts may use forward slashes; on Windows they are turned into backslashes.
        for (char16_t& c : native)
            if (c == u'/')
                c = u'\\';
#endif
        return native;
    }

    bool ReadRaw(const std::string& file, size_t limit, std::string& out)
    {
        const std::u16string path = ImagePath(file);
        const sKernel32Table& k = Kernel32();
        HANDLE h = k.CreateFileW(AsWide(path.c_str()), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return Error("cannot open " + file);
        // The buffer starts at the full limit and is cut to what was read, so a short file gives a
        // short string, and bytes past the limit are ignored.
        out.assign(limit, '\0');
        DWORD got = 0;
        const BOOL ok = ::ReadFile(h, &out[0], static_cast<DWORD>(limit), &got, nullptr);
        ::CloseHandle(h);
        if (!ok)
            return Error("cannot read " + file);
        out.resize(got);
        return true;
    }

    Device* DeviceNamed(const std::string& name)
    {
        // Names are compared exactly. Device lines build them from the lowered keyword, as in
        // "disk0", "cdrom1" or "floppyA". The pointer goes stale when s_.devices grows.
        for (Device& d : s_.devices)
            if (d.name == name)
                return &d;
        return nullptr;
    }

    bool LetterFree(char letter)
    {
        // Checks the permanent letters given so far, whichever kind of line they came from.
        if (VolumeByLetter(s_, letter))
            return Error(std::string("letter ") + letter + ": is given twice");
        return true;
    }

    // Options shared by every device-like line. Returns false on an unknown
    // or malformed option.
    bool Options(const std::vector<std::string>& tokens, size_t from, Device& d, std::string* letter,
                 std::string* label, bool volumeLine)
    {
        for (size_t i = from; i < tokens.size(); ++i) {
            const std::string& t = tokens[i];
            const size_t eq = t.find('=');
            // The key is lowered but the value keeps its case, which matters for file names and
            // labels. Without '=' the whole token is the key and must be one of the flags below.
            const std::string key = Lower(t.substr(0, eq));
            const std::string value = eq == std::string::npos ? std::string() : t.substr(eq + 1);
            uint64_t n = 0;
            if (eq == std::string::npos) {
                if (key == "readonly")
                    d.readOnly = true;
                else if (key == "removable")
                    d.removable = true;
                else if (key == "nomedia" && !volumeLine)
                    d.noMedia = true;
                else
                    return Error("unknown option \"" + t + "\"");
                continue;
            }
            if (key == "idemap" && !volumeLine) {
                if (!Number(value, n) || n > 0xFF)
                    return Error("bad number in \"" + t + "\"");
                d.ideDeviceMap = static_cast<uint8_t>(n);
                continue;
            }
            if (key == "sectorsize" && !volumeLine && d.kind == Kind::Disk) {
                // Disks with 1024-, 2048- or 4096-byte sectors besides the usual 512,
                // and sizes such as 520 or 8192 that a system may report too and
                // the kernel refuses.
                if (!Number(value, n) || n < 512 || n > 65536)
                    return Error("bad sector size in \"" + t + "\"");
                d.bytesPerSector = static_cast<uint32_t>(n);
                continue;
            }
            // A size may use the full 64 bits; the other three are stored in 32 bits and are
            // bounded before the cast.
            if (key == "heads" || key == "sectors" || key == "size" || key == "number") {
                if (!Number(value, n) || (key != "size" && n > 0xFFFFFFFFu))
                    return Error("bad number in \"" + t + "\"");
                if (key == "heads")
                    d.heads = static_cast<uint32_t>(n);
                else if (key == "sectors")
                    d.sectorsPerTrack = static_cast<uint32_t>(n);
                else if (key == "size")
                    d.size = n;
                else if (volumeLine && n < 127) {
                    d.hasDiskNumber = true;
                    d.diskNumber = static_cast<uint32_t>(n);
                } else
                    return Error("bad option \"" + t + "\"");
            } else if (key == "identify" || key == "smart" || key == "thresholds") {
                // The three options differ in their destination alone; all are raw files cut at
                // 512 bytes.
                std::string& target = key == "identify" ? d.identify : key == "smart" ? d.smartData : d.smartThresholds;
                if (!ReadRaw(value, 512, target))
                    return false;
            } else if (key == "descriptor") {
                if (!ReadRaw(value, 4096, d.descriptor))
                    return false;
            } else if (key == "vendor")
                d.vendor = value;
            else if (key == "product")
                d.product = value;
            else if (key == "revision")
                d.revision = value;
            else if (key == "serial")
                d.serial = value;
            else if (key == "letter" && letter)
                *letter = value;
            else if (key == "label" && label)
                *label = value;
            else
                return Error("unknown option \"" + t + "\"");
        }
        return true;
    }

    // Opens the image and settles size and geometry.
    bool Settle(Device& d, const std::string& imageText)
    {
        // "-" stands for no image and is accepted only together with nomedia. Volume lines do not
        // know nomedia, so file=- is an error there.
        if (imageText == "-") {
            if (!d.noMedia)
                return Error("an entry without image needs nomedia");
        } else
            d.image = ImagePath(imageText);
        const uint64_t givenSize = d.size;
        // Without media the image is not opened and a given size is dropped; with size 0, no
        // offset lies inside the device.
        if (d.noMedia) {
            d.size = 0;
            return true;
        }
        OpenImage(d);
        if (d.file == INVALID_HANDLE_VALUE)
            return Error("cannot open image " + imageText);
        // A size= option is taken as it is, without asking the file. This is the way out for
        // images whose size cannot be queried.
        if (givenSize == 0) {
            LARGE_INTEGER size;
            if (!Kernel32().GetFileSizeEx(d.file, &size) || size.QuadPart <= 0)
                return Error("cannot tell the size of " + imageText + " (give size=)");
            d.size = static_cast<uint64_t>(size.QuadPart);
        }
        return true;
    }

    bool DeviceLine(const std::string& keyword, const std::vector<std::string>& t)
    {
        if (t.size() < 3)
            return Error(keyword + " needs a number (a letter for floppies) and an image");
        // Filled in on the stack and added to the State only after its options and image are
        // accepted.
        Device d;
        std::string letter, label;
        if (keyword == "floppy") {
            const std::string l = Lower(t[1]);
            if (l != "a" && l != "b" && l != "a:" && l != "b:")
                return Error("a floppy is A or B");
            d.kind = Kind::Floppy;
            // A becomes number 0 and B number 1; the name is built from the number, so "a:" and
            // "A" both give "floppyA".
            d.number = l[0] == 'a' ? 0 : 1;
            d.name = std::string("floppy") + static_cast<char>('A' + d.number);
            d.removable = true;
        } else {
            uint64_t n = 0;
            if (!Number(t[1], n) || n > 63)
                return Error(keyword + " numbers run from 0 to 63");
            d.kind = keyword == "disk" ? Kind::Disk : Kind::Cdrom;
            d.number = static_cast<uint32_t>(n);
            d.name = keyword + std::to_string(n);
        }
        // The name joins kind and number, so disk 0 and cdrom 0 can coexist, but a second disk 0
        // cannot.
        if (DeviceNamed(d.name))
            return Error(d.name + " is given twice");
        // Defaults are set before Options runs so that heads= and sectors= on the line override
        // them. readonly and removable can only be switched on, so a CD-ROM keeps both.
        if (d.kind == Kind::Cdrom) {
            d.bytesPerSector = 2048;
            d.heads = 64;
            d.sectorsPerTrack = 32;
            d.readOnly = true;
            d.removable = true;
        } else if (d.kind == Kind::Disk) {
            d.heads = 255;
            d.sectorsPerTrack = 63;
        }
        // A null pointer makes Options reject that option: letter= is for CD-ROMs, and disks take
        // neither letter= nor label=, as their volumes come from volume lines and partition
        // tables. Options must run before Settle, which needs size= and nomedia.
        if (!Options(t, 3, d, d.kind == Kind::Cdrom ? &letter : nullptr, d.kind == Kind::Disk ? nullptr : &label,
                     false) ||
            !Settle(d, t[2]))
            return false;
        if (d.kind == Kind::Floppy) {
            // A size not in the table gets the first format, and so does a drive without media,
            // whose size is 0. Heads and sectors are filled in only where they are still 0, so
            // values from the line win.
            const FloppyFormat* format = &kFloppies[0];
            for (const FloppyFormat& f : kFloppies)
                if (f.bytes == d.size)
                    format = &f;
            d.mediaType = format->media;
            if (d.heads == 0)
                d.heads = format->heads;
            if (d.sectorsPerTrack == 0)
                d.sectorsPerTrack = format->sectors;
        } else
            d.mediaType = d.removable ? kMediaRemovable : kMediaFixed;
        s_.devices.push_back(d);
        // Volumes refer to their device by index, which stays valid when the vector grows.
        const size_t index = s_.devices.size() - 1;
        if (d.kind == Kind::Floppy || d.kind == Kind::Cdrom) {
            // Floppies have their fixed letter A or B. A CD-ROM has none unless letter= gives one,
            // and letter=- leaves it without.
            char l = d.kind == Kind::Floppy ? static_cast<char>('A' + d.number) : 0;
            if (!letter.empty() && letter != "-") {
                const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0])));
                // One letter, optionally followed by a colon, is accepted: "d" and "d:" both give
                // D.
                if (c < 'A' || c > 'Z' || (letter.size() > 1 && letter != std::string(1, letter[0]) + ":"))
                    return Error("bad letter \"" + letter + "\"");
                l = c;
            }
            if (l && !LetterFree(l))
                return false;
            Volume v;
            v.number = s_.nextVolumeNumber++;
            v.device = index;
            v.length = d.size;
            v.letter = l;
            v.fromMap = true;
            // An empty label= counts as no label.
            v.labelSet = !label.empty();
            v.label = FromUtf8(label);
            s_.volumes.push_back(v);
        }
        return true;
    }

    // Volume lines run twice: first for windows and file volumes, then, once
    // the disks' partition tables are read, for letters of partitions.
    bool VolumeLine(const std::vector<std::string>& t, bool partitions)
    {
        if (t.size() < 3)
            return Error("volume needs a letter (or -) and file=, or on= with partition= or offset=");
        char letter = 0;
        if (t[1] != "-") {
            const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(t[1][0])));
            if (c < 'A' || c > 'Z' || (t[1].size() > 1 && !(t[1].size() == 2 && t[1][1] == ':')))
                return Error("bad letter \"" + t[1] + "\"");
            letter = c;
        }
        std::string file, on, label;
        uint64_t partition = 0, offset = 0, length = 0;
        bool hasPartition = false, hasOffset = false, hasLength = false;
        // The first two tokens are kept as placeholders so that Options can start at index 2, as
        // it would on the full line. Keys not handled in this loop are passed on to it.
        std::vector<std::string> rest = {t[0], t[1]};
        for (size_t i = 2; i < t.size(); ++i) {
            const size_t eq = t[i].find('=');
            const std::string key = Lower(t[i].substr(0, eq));
            const std::string value = eq == std::string::npos ? std::string() : t[i].substr(eq + 1);
            bool ok = true;
            if (key == "file")
                file = value;
            else if (key == "on")
                on = value;
            else if (key == "partition")
                ok = hasPartition = Number(value, partition);
            else if (key == "offset")
                ok = hasOffset = Number(value, offset);
            else if (key == "length")
                ok = hasLength = Number(value, length);
            else
                rest.push_back(t[i]);
            if (!ok)
                return Error("bad number in \"" + t[i] + "\"");
        }
        // The two sides are equal when both or neither are given, so this demands exactly one. The
        // next test does the same for partition= and offset=.
        if (!file.empty() == !on.empty())
            return Error("a volume is either file= or on=");
        if (!on.empty() && hasPartition == hasOffset)
            return Error("a volume on a disk needs partition= or offset=");
        // Partition lines wait for the second pass, other lines for none. A line in the wrong pass
        // is skipped as a success, after its syntax has already been checked.
        const bool partitionLine = !on.empty() && hasPartition;
        if (partitionLine != partitions)
            return true;

        // A scratch device to collect options. For a file volume it becomes the real device; for a
        // volume on a disk just the label is used.
        Device options;
        std::string* labelOut = &label;
        if (!Options(rest, 2, options, nullptr, labelOut, true))
            return false;
        if (letter && !LetterFree(letter))
            return false;

        Volume v;
        v.letter = letter;
        v.fromMap = true;
        v.labelSet = !label.empty();
        v.label = FromUtf8(label);
        if (!file.empty()) {
            Device d = options;
            d.kind = Kind::File;
            d.mediaType = d.removable ? kMediaRemovable : kMediaFixed;
            // Zero means the line did not give a value, so the usual 255 heads and 63 sectors are
            // filled in.
            if (d.heads == 0)
                d.heads = 255;
            if (d.sectorsPerTrack == 0)
                d.sectorsPerTrack = 63;
            v.number = s_.nextVolumeNumber++;
            // The name fault lines use for this device: "fileC" with a letter, or the volume
            // number, as in "file7", without.
            d.name = "file" + (letter ? std::string(1, letter) : std::to_string(v.number));
            if (!Settle(d, file))
                return false;
            s_.devices.push_back(d);
            v.device = s_.devices.size() - 1;
            v.length = d.size;
            s_.volumes.push_back(v);
            return true;
        }
        Device* disk = DeviceNamed(on);
        if (!disk || disk->kind != Kind::Disk)
            return Error("no disk named \"" + on + "\"");
        // Turned into an index by pointer distance, which relies on s_.devices being contiguous.
        const size_t index = static_cast<size_t>(disk - &s_.devices[0]);
        if (partitionLine) {
            // The volume exists already, made or matched by SyncVolumes, so this line just adds
            // letter and label. Partition 0 marks volumes outside the table and is never matched.
            for (Volume& existing : s_.volumes)
                if (existing.device == index && existing.partition == partition && partition != 0) {
                    // This also catches a volume given by offset= at the same place, since
                    // SyncVolumes writes the partition number into it.
                    if (existing.letter)
                        return Error("partition " + std::to_string(partition) + " has a letter already");
                    existing.letter = letter;
                    existing.labelSet = v.labelSet;
                    existing.label = v.label;
                    return true;
                }
            return Error(on + " has no partition " + std::to_string(partition));
        }
        if (offset % 512 != 0 || offset >= disk->size)
            return Error("the offset must be a multiple of 512 inside the disk");
        // Without length= the volume runs to the end of the disk: on a disk of 1048576 bytes,
        // offset 32256 leaves 1016320 bytes, or 1985 units of 512.
        if (!hasLength)
            length = disk->size - offset;
        // Compared with the space left, not as offset + length, which could wrap for huge values.
        // A default length that is no multiple of 512 is refused too.
        if (length == 0 || length % 512 != 0 || length > disk->size - offset)
            return Error("the length must be a multiple of 512 inside the disk");
        v.number = s_.nextVolumeNumber++;
        v.device = index;
        v.offset = offset;
        v.length = length;
        s_.volumes.push_back(v);
        return true;
    }

    std::string Target(const std::string& text)
    {
        // "c" and "c:" both become "C:", the key Transfer looks up for a lettered volume. Longer
        // names such as "disk0" or "volume3" are kept as written, case included.
        if ((text.size() == 2 && text[1] == ':') || text.size() == 1)
            return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])))) + ":";
        return text;
    }

    bool FaultLine(const std::vector<std::string>& t)
    {
        const std::string keyword = Lower(t[0]);
        if (keyword == "bad") {
            uint64_t sector = 0, error = 0;
            const bool writes = t.size() == 5 && Lower(t[4]) == "write";
            // Error 0 is refused because it would read as success. The sector counts from the
            // start of the device in its own sector size, not from a volume.
            if ((t.size() != 4 && !writes) || !Number(t[2], sector) || !Number(t[3], error) || error == 0 ||
                error > 0xFFFFFFFFu)
                return Error("bad <device> <sector> <error> [write]");
            Device* d = DeviceNamed(t[1]);
            if (!d)
                return Error("no device named \"" + t[1] + "\"");
            (writes ? d->badWrites : d->badSectors)[sector] = static_cast<uint32_t>(error);
            // A second line for the same sector and direction replaces the first code.
            return true;
        }
        if (keyword == "fail") {
            uint64_t count = 0, error = 0;
            if (t.size() != 4 || !Number(t[2], count) || !Number(t[3], error) || error == 0 || error > 0xFFFFFFFFu ||
                count > 0xFFFFFFFFu)
                return Error("fail <target> <count> <error>");
            // The target is not checked against the devices, so a misspelt name is stored without
            // complaint. "fail c 2 21" makes the next two otherwise valid transfers on C: fail
            // with 21.
            Script& script = s_.scripts[Target(t[1])];
            // Overwrites an earlier count and code for the target, and a count of 0 switches the
            // failures off. Its control results are kept.
            script.failCount = static_cast<uint32_t>(count);
            script.failCode = static_cast<uint32_t>(error);
            return true;
        }
        uint32_t code = 0;
        if (t.size() < 4 || !ControlCode(t[2], code))
            return Error("ioctl <target> <control code> <result>...");
        // Results are appended, so several lines for the same target and code form one queue in
        // text order. Unlike the error codes above, a result of 0 is allowed.
        std::deque<uint32_t>& results = s_.scripts[Target(t[1])].controlResults[code];
        for (size_t i = 3; i < t.size(); ++i) {
            uint64_t r = 0;
            if (!Number(t[i], r) || r > 0xFFFFFFFFu)
                return Error("bad result \"" + t[i] + "\"");
            results.push_back(static_cast<uint32_t>(r));
        }
        return true;
    }

    // A reference, so the State must outlive the parser.
    State& s_;
    std::u16string base_;
    // Number of the line being handled, counted from 1, for use in Error.
    int line_ = 0;
};

} // namespace

bool ParseInto(State& s, const std::string& text, const std::u16string& baseFolder, bool faultsOnly)
{
    Parser parser(s, baseFolder);
    return parser.Run(text, faultsOnly);
}

} // namespace devmap
