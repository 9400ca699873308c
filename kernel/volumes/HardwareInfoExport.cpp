/*
 * Builds the export as text that passes through one XmlOut, which buffers it and writes it to the
 * file in pieces. ExportHardwareInfo writes the document's frame and calls WriteDevice per device,
 * which writes the device's sector dumps, then its partitions and their volumes. One sector buffer
 * per device is shared by the functions that read, so a sector has to be dumped before the next
 * one is read. The functions that write return false only when output has failed, which ends the
 * && chains and loops all the way up; an unreadable sector does not stop the export.
 */
#include "kernel/volumes/HardwareInfoExport.h"

#include "kernel/base/CKDateTime.h"
#include "kernel/base/DeviceKindName.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/base/SizeText.h"
#include "kernel/base/Utf8Encode.h"
#include "kernel/devices/CKDevice.h"
#include "kernel/devices/CKDevices.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/volumes/CKDrive.h"
#include "kernel/volumes/CKFile.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kFlushBytes = 2048;
// Bounds an entry array whatever sizes its header claims. The usual 128 entries of 128 bytes take
// 16384 bytes, exactly 32 sectors of 512.
constexpr uint32_t kMaxArraySectors = 32;
constexpr uint8_t kGptProtective = 0xEE;

// The output: text gathered in UTF-8 and written in pieces.
class XmlOut {
public:
    explicit XmlOut(CKFile& file) : m_file(file) {}

    // Appends the text and writes the buffer out once it holds kFlushBytes or more. After a failed
    // write, later calls return false without adding anything.
    bool Raw(const std::string& text)
    {
        if (m_failed)
            return false;
        m_buffer += text;
        return m_buffer.size() < kFlushBytes || Flush();
    }
    bool Element(const char* tag, const CKString& value)
    {
        return Raw(std::string("<") + tag + ">" + Escaped(value) + "</" + tag + ">\r\n");
    }
    bool Number(const char* tag, int64_t value) { return Raw(std::string("<") + tag + ">" + std::to_string(value) + "</" + tag + ">\r\n"); }
    bool Flag(const char* tag, bool value) { return Number(tag, value ? 1 : 0); }
    // Must be called once after the last Raw, because no destructor writes the remainder. A failed
    // write closes the file here, so the caller can return without closing it.
    bool Flush()
    {
        if (m_failed)
            return false;
        if (!m_buffer.empty() && m_file.Write(m_buffer.data(), static_cast<uint32_t>(m_buffer.size())) != 0) {
            m_failed = true;
            m_file.Close();
            return false;
        }
        m_buffer.clear();
        return true;
    }

    // A sector (number -1: the identify data) as rows of 16 bytes.
    bool Dump(int64_t number, const uint8_t* bytes, uint32_t count)
    {
        static const char kHex[] = "0123456789ABCDEF";
        std::string block = number == -1 ? "<bios_data size=\"" + std::to_string(count) + "\"><![CDATA[\r\n"
                                         : "<sector number=\"" + std::to_string(number) + "\" size=\"" +
                                               std::to_string(count) + "\"><![CDATA[\r\n";
        for (uint32_t o = 0; o < count; o += 16) {
            char head[16];
            // The offset is printed as two groups of four hex digits, high half first: 0x1F0
            // splits into hi 0 and lo 0x1F0 and gives 0000-01F0.
            const uint32_t hi = o >> 16, lo = o & 0xFFFF;
            for (int i = 0; i < 4; ++i) {
                head[i] = kHex[(hi >> (12 - 4 * i)) & 15];
                head[5 + i] = kHex[(lo >> (12 - 4 * i)) & 15];
            }
            head[4] = '-';
            // head has no terminating zero, so its length of 9 (4 digits, dash, 4 digits) is
            // passed.
            block.append(head, 9);
            block += "   ";
            // A short last row is padded in both columns to keep the character column aligned:
            // with count 20 the second row has 4 bytes and 12 blanks.
            for (uint32_t i = 0; i < 16; ++i) {
                if (o + i < count) {
                    block += kHex[bytes[o + i] >> 4];
                    block += kHex[bytes[o + i] & 15];
                    block += ' ';
                } else {
                    block += "   ";
                }
                if (i == 7)
                    block += "- ";
            }
            block += "  ";
            for (uint32_t i = 0; i < 16; ++i) {
                if (o + i >= count) {
                    block += ' ';
                    continue;
                }
                const uint8_t c = bytes[o + i];
                // Bytes above 0x7F become dots too, since written as they are they could break the
                // file's UTF-8.
                block += c >= 0x20 && c <= 0x7F && c != '<' && c != '>' ? static_cast<char>(c) : '.';
            }
            block += "\r\n";
        }
        block += number == -1 ? "]]></bios_data>\r\n" : "]]></sector>\r\n";
        return Raw(block);
    }

    // Filters and escapes while the text is still UTF-16, then converts it once. Double quotes
    // pass unchanged, so the result suits element text but needs another step inside an attribute.
    static std::string Escaped(const CKString& value)
    {
        std::u16string kept;
        for (uint32_t i = 0; i < value.GetLength(); ++i) {
            const char16_t c = value[i];
            if ((c < 0x20 && c != u'\t' && c != u'\r' && c != u'\n') || c == 0xFFFE || c == 0xFFFF)
                continue;
            if (c == u'&')
                kept += u"&amp;";
            else if (c == u'<')
                kept += u"&lt;";
            else if (c == u'>')
                kept += u"&gt;";
            else
                kept += c;
        }
        return Utf8FromUtf16(kept);
    }

private:
    CKFile& m_file;
    std::string m_buffer;
    bool m_failed = false;
};

bool NonZero(const uint8_t* bytes, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        if (bytes[i] != 0)
            return true;
    return false;
}

// One sector into the work buffer (zeros when it cannot be read).
bool ReadOne(CKDevice& device, int64_t lba, std::vector<uint8_t>& buffer)
{
    // Clearing first keeps the previous sector's bytes from appearing under this number after a
    // failed read. Callers that ignore the result and dump the buffer anyway rely on it.
    std::fill(buffer.begin(), buffer.end(), 0);
    return device.ReadSectors(lba, 1, buffer.data()) == 0;
}

// A GPT header's entry array: the sectors that hold anything.
bool DumpEntryArray(XmlOut& out, CKDevice& device, std::vector<uint8_t>& buffer, const std::vector<uint8_t>& header)
{
    const uint32_t bps = device.GetBytesPerSector();
    // Offsets follow the GPT header layout: 72 holds the array's first sector, 80 the number of
    // entries and 84 the size of one entry.
    const uint64_t arrayLba = le::Load64(header.data() + 72);
    // An array that starts beyond 32-bit sector numbers is skipped rather than reported as a
    // failure, because false would end the whole export.
    if (arrayLba > 0xFFFFFFFFull || bps == 0)
        return true;
    // Widened before multiplying, so two large 32-bit header values cannot overflow. With
    // 4096-byte sectors, 128 entries of 128 bytes give 16384 / 4096 = 4 sectors.
    const uint64_t bytes = static_cast<uint64_t>(le::Load32(header.data() + 80)) * le::Load32(header.data() + 84);
    uint64_t sectors = bytes / bps;
    if (sectors > kMaxArraySectors)
        sectors = kMaxArraySectors;
    for (uint64_t i = 0; i < sectors; ++i) {
        const int64_t lba = static_cast<int64_t>(arrayLba + i);
        ReadOne(device, lba, buffer);
        if (NonZero(buffer.data(), bps) && !out.Dump(lba, buffer.data(), bps))
            return false;
    }
    return true;
}

// Dumps sector 0, then whatever the GPT adds, then sector 63. The caller must have checked that
// the device has sectors and that its sector size is not zero.
bool DumpDeviceSectors(XmlOut& out, CKDevice& device, std::vector<uint8_t>& buffer)
{
    const uint32_t bps = device.GetBytesPerSector();
    ReadOne(device, 0, buffer);
    if (!out.Dump(0, buffer.data(), bps))
        return false;
    // The four MBR entries end just before byte 0x1FE, so a sector under 512 bytes could not hold
    // the whole table.
    if (device.GetGptHeaderPosition() != -1 && bps >= 512) {
        const std::vector<uint8_t> mbr(buffer);
        for (uint32_t e = 0; e < 4; ++e) {
            // An entry's type byte is at 0x1C2 and its first sector at 0x1C6, 16 bytes further per
            // entry: for e = 1 they are at 0x1D2 and 0x1D6. Only the first protective entry is
            // followed; the break below ends the search.
            if (mbr[0x1C2 + 16 * e] != kGptProtective)
                continue;
            const int64_t headerLba = le::Load32(mbr.data() + 0x1C6 + 16 * e);
            const bool read = ReadOne(device, headerLba, buffer);
            if (!out.Dump(headerLba, buffer.data(), bps))
                return false;
            // The header sector was dumped either way, but its fields lead on to an array only
            // when it was really read.
            if (read && !DumpEntryArray(out, device, buffer, std::vector<uint8_t>(buffer)))
                return false;
            // GPT keeps its backup header in the disk's last sector, and that header's own fields
            // locate the backup entry array.
            const int64_t last = device.GetTotalSectors() - 1;
            const bool backupRead = ReadOne(device, last, buffer);
            if (!out.Dump(last, buffer.data(), bps))
                return false;
            if (backupRead && !DumpEntryArray(out, device, buffer, std::vector<uint8_t>(buffer)))
                return false;
            break;
        }
    }
    ReadOne(device, 63, buffer);
    return out.Dump(63, buffer.data(), bps);
}

// The && chain fixes the order of the elements and stops at the first failed write, here and in
// the functions below.
bool WriteDrive(XmlOut& out, CKDrive& drive)
{
    return out.Raw("<drive>\r\n") && out.Element("display_name", drive.GetDisplayName()) &&
           out.Element("system_name", drive.GetName()) && out.Element("guid_name", drive.GetGuidName()) &&
           out.Element("file_system", CKString(GetFileSystemName(drive.GetFileSystem()))) &&
           out.Element("volume_label", drive.GetLabel()) && out.Element("serial_number", drive.GetSerialNumber()) &&
           out.Number("active_table", drive.GetMountMode()) &&
           out.Number("total_size", static_cast<int64_t>(drive.GetTotalSize())) &&
           out.Number("used_space", static_cast<int64_t>(drive.GetUsedSpace())) &&
           out.Number("free_space", static_cast<int64_t>(drive.GetFreeSpace())) &&
           out.Number("total_sectors", static_cast<int64_t>(drive.GetTotalSectors())) &&
           out.Number("sectors_per_cluster", drive.GetSectorsPerCluster()) && out.Raw("</drive>\r\n");
}

// ready says whether sectors may be read. When it is false the descriptive elements and the volume
// are still written, only the dumps are left out.
bool WritePartition(XmlOut& out, CKDevice& device, CKPartition& p, bool ready, std::vector<uint8_t>& buffer)
{
    if (!(out.Raw("<partition>\r\n") && out.Element("display_name", p.GetDisplayName()) &&
          out.Flag("is_primary", p.IsPrimary()) && out.Flag("is_active", p.GetActive() != 0) &&
          out.Number("segment", p.GetSegment()) && out.Number("offset", p.GetStart()) &&
          out.Element("file_system", CKString(GetFileSystemName(p.GetFileSystem()))) &&
          out.Number("first_sector", p.GetFirstSector()) && out.Number("total_sectors", p.GetSize()) &&
          out.Element("total_size", GetSizeText(p.GetSizeInBytes())) && out.Flag("is_detected", p.IsDetected())))
        return false;
    if (ready) {
        const uint32_t bps = device.GetBytesPerSector();
        const int64_t first = p.GetFirstSector();
        if (p.GetFileSystem() == FsCode::Cdfs) {
            // ISO 9660 volume descriptors start at sector 16. The range is cut at the partition's
            // end, and sectors that are all zeros, or could not be read, are left out. Dumps carry
            // device sector numbers: a partition starting at 1000 shows its sector 16 as 1016.
            for (int64_t s = 16; s <= 21 && s < p.GetSize(); ++s) {
                ReadOne(device, first + s, buffer);
                if (NonZero(buffer.data(), bps) && !out.Dump(first + s, buffer.data(), bps))
                    return false;
            }
        } else {
            // Positions are relative to the partition. With size 1 only sector 0 is dumped, as 6
            // is out of range and the last sector is 0 again; with size 7 the last sector is 6 and
            // appears once; with size 0 nothing is dumped.
            const int64_t wanted[3] = {0, 6, p.GetSize() - 1};
            for (int k = 0; k < 3; ++k) {
                const int64_t s = wanted[k];
                // A record too small for them names a sector once.
                if (s < 0 || s >= p.GetSize() || (k == 2 && (s == 0 || s == 6)))
                    continue;
                ReadOne(device, first + s, buffer);
                if (!out.Dump(first + s, buffer.data(), bps))
                    return false;
            }
        }
    }
    // A partition without a volume simply gets no drive element.
    if (CKDrive* drive = p.GetVolume())
        if (!WriteDrive(out, *drive))
            return false;
    return out.Raw("</partition>\r\n");
}

bool WriteDevice(XmlOut& out, CKDevice& device)
{
    // A device that reports no sectors still gets its identity, identify data and partition list,
    // but no geometry and no sector dumps.
    const bool ready = device.GetTotalSectors() > 0;
    if (!(out.Raw("<device>\r\n") && out.Element("display_name", device.GetDisplayName()) &&
          out.Element("platform_name", device.GetPlatformName()) &&
          out.Element("system_name", device.GetSystemName()) && out.Element("bios_name", device.GetBiosInfo(1)) &&
          out.Element("bios_version", device.GetBiosInfo(2)) && out.Element("bios_serial", device.GetBiosInfo(3)) &&
          out.Element("media_type", CKString(GetDeviceKindName(device.GetKind()))) && out.Flag("is_ready", ready)))
        return false;
    if (ready &&
        !(out.Flag("mode_lba", device.GetLbaMode() != 0) && out.Flag("has_mbr", device.HasMbr()) &&
          out.Flag("has_gpt", device.GetGptHeaderPosition() != -1) &&
          out.Flag("has_ldm", device.HasDynamicDatabase()) && out.Flag("is_initialized", device.IsInitialized()) &&
          out.Raw("<geometry>\r\n") && out.Number("total_cylinders", device.GetCylinders()) &&
          out.Number("tracks_per_cylinder", device.GetHeads()) &&
          out.Number("sectors_per_track", device.GetSectorsPerTrack()) &&
          out.Number("total_sectors", device.GetTotalSectors()) &&
          out.Number("bytes_per_sector", device.GetBytesPerSector()) &&
          out.Element("total_size", GetSizeText(static_cast<uint64_t>(device.GetBytesPerSector()) *
                                                static_cast<uint64_t>(device.GetTotalSectors()))) &&
          out.Raw("</geometry>\r\n")))
        return false;
    const uint32_t bps = device.GetBytesPerSector();
    // At least 512 bytes even when the sector size is smaller or 0, so the fixed offsets into the
    // MBR and the GPT header stay inside the buffer.
    std::vector<uint8_t> buffer(bps > 512 ? bps : 512, 0);
    uint16_t identifyLength = 0;
    uint8_t identify[512];
    // The reported length is capped at the array's size, so Dump cannot read past identify.
    if (device.GetIdentifyData(identify, identifyLength) && identifyLength > 0 &&
        !out.Dump(-1, identify, identifyLength > sizeof(identify) ? sizeof(identify) : identifyLength))
        return false;
    if (ready && bps != 0 && !DumpDeviceSectors(out, device, buffer))
        return false;
    if (!out.Raw("<partitions>\r\n"))
        return false;
    const uint32_t count = device.GetPartitionCount(PartFilter::All);
    for (uint32_t i = 0; i < count; ++i) {
        CKPartition* p = device.GetPartition(i, PartFilter::All);
        if (p && !WritePartition(out, device, *p, ready && bps != 0, buffer))
            return false;
    }
    return out.Raw("</partitions>\r\n</device>\r\n");
}

} // namespace

uint32_t ExportHardwareInfo(const CKString& application, const CKString& path, const CKString& styleSheet,
                            const CKString& kernelVersion, const CKString& platformName)
{
    // The result is not checked, since what decides is whether Create succeeds below.
    RemoveFile(path);
    CKDateTime now;
    now.SetNow();
    CKFile file;
    if (file.Create(path) != 0)
        return 0;
    XmlOut out(file);
    // A browser opening the file fetches and runs the style sheet it
    // names: only one the user's setting names is referred to.
    std::string sheet;
    // Escaped runs before the quotes are replaced, so the ampersands of the quote entities added
    // here are not escaped a second time.
    if (!styleSheet.IsEmpty()) {
        // The address stays inside its quotes.
        for (const char c : XmlOut::Escaped(styleSheet))
            sheet += c == '"' ? std::string("&quot;") : std::string(1, c);
        sheet = "<?xml-stylesheet type=\"text/xsl\" href=\"" + sheet + "\"?>\r\n";
    }
    bool ok = out.Raw("<?xml version=\"1.0\"?>\r\n" + sheet + "<hardware_info>\r\n<main>\r\n") &&
              out.Element("application", application) && out.Element("kernel", kernelVersion) &&
              out.Element("created", now.ToLongText()) && out.Element("platform", platformName) &&
              out.Raw("</main>\r\n<devices>\r\n");
    // Without a device list the devices element stays empty and the export can still succeed; null
    // entries in the list are passed over.
    if (CKDevices* devices = GetKernelDevices())
        for (uint32_t i = 0; ok && i < devices->GetCount(); ++i)
            if (CKDevice* d = devices->GetAt(i))
                ok = WriteDevice(out, *d);
    ok = ok && out.Raw("</devices>\r\n<log_info>\r\nNo log info\r\n</log_info>\r\n</hardware_info>\r\n") && out.Flush();
    // ok turns false only through a failed write in XmlOut, which has already closed the file by
    // then.
    if (!ok)
        return 0;
    // A failed Close also makes the export count as failed, even though every write before it
    // succeeded.
    return file.Close() == 0 ? 1 : 0;
}
