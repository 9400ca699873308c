/*
 * Opens a disk image from a text descriptor, which gives the geometry and the list of chunk files.
 * Open resets the object, parses the parameters and the file list, then opens the first chunk,
 * asking for another name while that fails. If the chunk carries a compressed image's signature,
 * its header, block index and description are checked and loaded, and that header replaces the
 * geometry taken from the descriptor; otherwise the descriptor's values stand.
 * ReadCompressedHeader reads through the shared m_file, so the first chunk must be open when it is
 * called. Failures in Open end in Fail, which empties the object and keeps only the reason.
 */
#include "kernel/volumes/CKImage.h"

#include "kernel/base/CKProgress.h"
#include "kernel/base/ErrorCodes.h"
#include "kernel/base/ErrorText.h"
#include "kernel/base/EventsSink.h"
#include "kernel/base/KernelMessages.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/volumes/CKDeviceImage.h"
#include "kernel/volumes/CKTextBuffer.h"

#include <cstring>
#include <new>
#include <zlib.h>

using namespace le;

namespace {

// No image has more sectors than 2^48 (128 PiB of 512-byte sectors):
// larger counts would overflow byte positions.
constexpr int64_t kMaxSectors = int64_t(1) << 48;

CKString EnterChunkPrompt(uint32_t number)
{
    CKString prompt(GetKernelMessage(KernelMsg::EnterChunk));
    prompt.FormatDec(number);
    return prompt;
}

// Returns the full 64-bit value so that the caller can check its range before narrowing it.
int64_t Number(const CKTextBuffer& text, const char16_t* key)
{
    CKString value = text.GetValue(u"PARAMS", key, kTextEscape);
    value.Trim();
    return value.ToInt64(false);
}

} // namespace

CKImage::CKImage() { Reset(); }

CKImage::~CKImage() { Reset(); }

// Serves as constructor, destructor and start of each Open, so it must work on an object in any
// state; clearing m_device after the delete makes a repeated call harmless. m_openError is left
// alone: Open clears it and Fail sets it.
void CKImage::Reset()
{
    m_file.Close();
    m_openChunk = -1;
    m_openForWriting = false;
    m_block.reset();
    m_stored.reset();
    m_cachedBlock = -1;
    m_cachedSectors = 0;
    m_chunks.clear();
    m_index.clear();
    delete m_device;
    m_device = nullptr;
    m_name = CKString();
    m_bios = CKString();
    m_descriptorPath = CKString();
    m_description = CKString();
    m_imageType = CKString();
    m_baseFolder = CKString();
    m_header = sImageChunkHeader{};
    // A zero sector size or block size would be unusable as a divisor, so even an empty image has
    // 512 bytes per sector and one sector per block.
    m_header.bytesPerSector = 512;
    m_header.sectorsPerBlock = 1;
    m_expectedAdler = 0;
    m_fileSystem = 0;
    m_created = CKDateTime();
    m_firstSector = 0;
}

uint8_t CKImage::Fail(const char16_t* reason)
{
    // The reason may point into m_openError itself, as when Open passes on the text set by
    // ReadCompressedHeader, so it is copied before that member is assigned.
    const CKString keep(reason);
    Reset();
    m_openError = keep;
    return 2;
}

const CKString* CKImage::GetChunkPath(uint32_t index) const
{
    // The pointer leads into m_chunks and is valid only until the next Reset or Open. Null means
    // an index out of range or a chunk the descriptor gave no name for.
    return index < m_chunks.size() && m_chunks[index].known ? &m_chunks[index].path : nullptr;
}

bool CKImage::ReadParams(const CKTextBuffer& text)
{
    m_name = text.GetValue(u"PARAMS", u"NAME", kTextEscape);
    m_bios = text.GetValue(u"PARAMS", u"BIOS", kTextEscape);
    m_description = text.GetValue(u"PARAMS", u"DESCRIPTION", kTextEscape);
    m_imageType = text.GetValue(u"PARAMS", u"IMAGE_TYPE", kTextEscape);
    const int64_t first = Number(text, u"FIRST_SECTOR");
    const int64_t fileSystem = Number(text, u"FILE_SYSTEM");
    int64_t bytesPerSector = Number(text, u"BYTES_PER_SECTOR");
    int64_t sectorsPerTrack = Number(text, u"SECTORS_PER_TRACK");
    const int64_t sectors = Number(text, u"NUMBER_OF_SECTORS");
    if (bytesPerSector == 0)
        bytesPerSector = 512;
    // Checked before they land in the header's 16-bit fields.
    if (!ImageFormat::IsValidSectorSize(bytesPerSector) || first < 0 || sectors < 0 || sectors > kMaxSectors)
        return false;
    // An unusable track size is replaced by 1 and does not fail the open. The limit keeps the
    // block, sectorsPerTrack * bytesPerSector, below kMaxBlockBytes.
    if (sectorsPerTrack <= 0 || sectorsPerTrack > (ImageFormat::kMaxBlockBytes - 1) / bytesPerSector)
        sectorsPerTrack = 1;
    m_firstSector = static_cast<uint64_t>(first);
    // A value that does not fit the byte becomes 0 and is not treated as an error.
    m_fileSystem = fileSystem >= 0 && fileSystem <= 255 ? static_cast<uint8_t>(fileSystem) : 0;
    m_header.bytesPerSector = static_cast<uint16_t>(bytesPerSector);
    m_header.sectorsPerBlock = static_cast<uint16_t>(sectorsPerTrack);
    m_header.sectorCount = static_cast<uint64_t>(sectors);

    CKString check = text.GetValue(u"CHECK", CKString(), nullptr);
    // Only the first line of the text counts; the rest is cut off.
    for (uint16_t i = 0; i < check.GetLength(); ++i)
        if (check[i] == u'\r' || check[i] == u'\n') {
            check.Resize(i, 0);
            break;
        }
    // Takes two groups of four characters and skips the one between them: "1234-5678" becomes
    // "12345678". A shorter text leaves the 0 from Reset, and a compressed image's header may then
    // supply the value.
    if (check.GetLength() > 8) {
        CKString joined(check);
        joined.Resize(4, 0);
        CKString rest(check);
        rest.Mid(5, 4);
        joined += rest;
        m_expectedAdler = static_cast<uint32_t>(joined.ToInt64(true));
    }
    return true;
}

// With a count, exactly that many chunks are made, and a missing name leaves an unknown chunk in
// its place so that later indexes stay right: count 3 with only FILE1 and FILE3 gives chunks 0 and
// 2 known, 1 unknown. With count 0 or none, the list ends at the first missing name.
bool CKImage::ReadFiles(const CKTextBuffer& text, const CKString& baseFolder)
{
    auto key = [](uint32_t n) {
        CKString k(u"FILE%d");
        k.FormatDec(n);
        return k;
    };
    // Lists may start at FILE0 or FILE1; either way the first file becomes chunk 0.
    const uint32_t from = text.GetValue(u"FILES", key(0), kTextEscape).IsEmpty() ? 1 : 0;
    CKString countText = text.GetValue(u"FILES", u"NUMBER_OF_FILES", kTextEscape);
    countText.Trim();
    const int64_t count = countText.ToInt64(false);
    if (count < 0 || count > ImageFormat::kMaxChunks)
        return false;
    for (uint32_t i = 0; i < ImageFormat::kMaxChunks; ++i) {
        if (count > 0 && i >= count)
            break;
        CKString name = text.GetValue(u"FILES", key(from + i), kTextEscape);
        if (name.IsEmpty() && count == 0)
            break;
        Chunk chunk;
        if (!name.IsEmpty()) {
            chunk.known = true;
            // A bare file name is taken to lie in the descriptor's folder. For a descriptor passed
            // as text that folder is empty and the name stays as it is.
            chunk.path = name.Find(u'\\') < 0 ? baseFolder + name : name;
        }
        m_chunks.push_back(chunk);
    }
    return true;
}

// Returns 0 on success and 2 on failure. The image opened before is dropped first, so a failed
// open does not bring it back.
uint8_t CKImage::Open(const CKString& descriptor)
{
    Reset();
    m_openError = CKString();
    if (descriptor.IsEmpty())
        return Fail(u"No descriptor given.");
    CKTextBuffer text;
    // A leading dot marks the rest of the string as the descriptor's text itself, not a path; no
    // descriptor path or base folder is set then.
    if (descriptor[0] == u'.') {
        CKString body(descriptor);
        body.Mid(1, 0xFFFF);
        text.SetText(body);
    } else if (text.Load(descriptor) != 0 || text.GetLength() == 0) {
        return Fail(u"The descriptor cannot be read.");
    } else {
        m_descriptorPath = descriptor;
        CKString folder(descriptor);
        folder.CutAfterLast(u'\\');
        m_baseFolder = folder;
    }
    if (!ReadParams(text))
        return Fail(u"The descriptor holds impossible numbers.");
    const CKString baseFolder = m_baseFolder;
    const CKString keepPath = m_descriptorPath;
    if (!ReadFiles(text, baseFolder))
        return Fail(u"The descriptor lists more chunk files than an image can have.");
    // Only the first chunk has to be known at this point; gaps further on are accepted.
    if (m_chunks.empty() || !m_chunks[0].known)
        return Fail(u"The descriptor names no chunk file.");

    // The first chunk: asked for while it cannot be opened.
    uint8_t head[ImageFormat::kHeaderBytes] = {};
    uint64_t size = 0;
    for (;;) {
        m_file.Close();
        // An empty file counts as one that cannot be opened and leads to the prompt as well.
        if (m_file.Open(m_chunks[0].path, true) == 0 && m_file.GetSize(size) == 0 && size > 0)
            break;
        m_file.Close();
        const CKString answer = GetKernelProgress().AskFileName(0, EnterChunkPrompt(1), baseFolder);
        // An empty answer, the same path again or just the folder counts as giving up; without
        // this test an unchanged answer would repeat the loop forever.
        if (answer.IsEmpty() || answer.IsEqual(m_chunks[0].path.c_str()) || answer.IsEqual(baseFolder.c_str()))
            return Fail(u"The first chunk file cannot be opened.");
        m_chunks[0].path = answer;
    }
    m_openChunk = 0;
    m_chunks[0].size = static_cast<int64_t>(size);
    m_created = m_file.GetTime();
    // A file shorter than the header is read only as far as it goes; the zeros set in head fill
    // the rest for DecodeHeader. Such a file can still be a raw image.
    const uint32_t headBytes = size < sizeof head ? static_cast<uint32_t>(size) : sizeof head;
    if (m_file.Read(head, headBytes) != 0)
        return Fail(u"The first chunk file cannot be read.");
    sImageChunkHeader header{};
    ImageFormat::DecodeHeader(head, header);
    // Either word of the signature marks a compressed image: one damaged
    // word must not let the compressed bytes pass as raw sectors.
    if (header.magic == ImageFormat::kMagic || header.signature == ImageFormat::kSignature) {
        const uint8_t result = ReadCompressedHeader(head, size);
        if (result != 0) {
            m_file.Close();
            return Fail(m_openError.IsEmpty() ? u"The compressed image's header is damaged." : m_openError.c_str());
        }
    }
    m_file.Close();
    // No chunk is open from here on, and m_openChunk has to agree with the closed m_file.
    m_openChunk = -1;
    m_descriptorPath = keepPath;
    return 0;
}

// Checks go from the cheap to the costly: fixed fields, the placing of the parts, index, checksum,
// description. m_header and m_description are assigned only after the last check; m_index is
// filled on the way, and Open clears it through Fail when a later check fails.
uint8_t CKImage::ReadCompressedHeader(const uint8_t* bytes, uint64_t chunkSize)
{
    sImageChunkHeader h{};
    ImageFormat::DecodeHeader(bytes, h);
    static const uint8_t zeros[16] = {};
    auto damaged = [this](const char16_t* why) {
        m_openError = why;
        return uint8_t(2);
    };
    if (chunkSize < ImageFormat::kHeaderBytes)
        return damaged(u"The compressed image's header is cut off.");
    if (h.magic != ImageFormat::kMagic || h.signature != ImageFormat::kSignature || h.version != ImageFormat::kVersion)
        return damaged(u"The compressed image's signature is damaged.");
    if (!ImageFormat::IsValidSectorSize(h.bytesPerSector) || h.sectorsPerBlock == 0 ||
        static_cast<uint32_t>(h.sectorsPerBlock) * h.bytesPerSector > ImageFormat::kMaxBlockBytes ||
        h.sectorCount == 0 || h.sectorCount > static_cast<uint64_t>(kMaxSectors) ||
        h.blockUnit != ImageFormat::kBlockUnit || std::memcmp(h.zero, zeros, sizeof zeros) != 0 ||
        (h.mark != ImageFormat::kMark && h.mark != ImageFormat::kMarkPrefixed))
        return damaged(u"The compressed image's header holds impossible values.");
    // The four extra bytes leave room for the lead of a UTF-16 description even when its text is
    // empty.
    if (h.dataOffset < ImageFormat::kHeaderBytes + 4 || h.descriptionOffset < ImageFormat::kHeaderBytes ||
        h.descriptionOffset > h.dataOffset)
        return damaged(u"The compressed image's header places its parts impossibly.");
    // The whole index lies in the first chunk.
    const uint64_t blocks = ImageFormat::BlockCount(h.sectorCount, h.sectorsPerBlock);
    // Dividing the space avoids an overflow in blocks * entry size. If dataOffset exceeds
    // chunkSize the unsigned subtraction wraps, and the second test catches that case. Passing
    // both also bounds the allocation below by the real file size.
    if (blocks > (chunkSize - h.dataOffset) / ImageFormat::kIndexEntryBytes || h.dataOffset > chunkSize)
        return damaged(u"The compressed image's index does not fit its first chunk.");
    if (m_file.Seek(h.dataOffset) != 0)
        return damaged(u"The compressed image's index cannot be read.");
    try {
        m_index.resize(static_cast<size_t>(blocks));
    } catch (...) {
        return damaged(u"The compressed image's index is too large.");
    }
    uint64_t sum = 0;
    uint8_t page[512];
    for (uint64_t done = 0; done < blocks;) {
        // The page holds 64 entries of 8 bytes, so 100 blocks are read as 64 and then 36.
        const uint64_t n = blocks - done < 64 ? blocks - done : 64;
        if (m_file.Read(page, static_cast<uint32_t>(n * 8)) != 0)
            return damaged(u"The compressed image's index cannot be read.");
        for (uint64_t i = 0; i < n; ++i) {
            const uint64_t entry = Load64(page + i * 8);
            m_index[static_cast<size_t>(done + i)] = entry;
            // Unsigned, so the sum wraps modulo 2^64 without harm to the comparison below.
            sum += entry;
        }
        done += n;
    }
    if (sum + ImageFormat::HeaderChecksumPart(h) != h.checksum)
        return damaged(u"The compressed image's header checksum does not match.");
    // Blocks lie after the index: an entry pointing into the header or the
    // index would serve those bytes as data.
    const uint64_t firstData = ImageFormat::RoundToUnit(h.dataOffset + ImageFormat::kIndexEntryBytes * blocks);
    for (uint64_t entry : m_index)
        if ((entry & 0xFFFFFFFFu) * ImageFormat::kBlockUnit < firstData)
            return damaged(u"The compressed image's index points into its own header.");

    // The description, within the space before the index.
    CKString description;
    // A byte count in the header means ANSI text. Zero means the UTF-16 form: a 16-bit 512, a
    // 16-bit length in units, then the units themselves.
    if (h.descriptionBytes != 0) {
        // The subtraction cannot go below zero, because descriptionOffset was checked against
        // dataOffset above.
        if (h.descriptionBytes > static_cast<uint32_t>(h.dataOffset - h.descriptionOffset) ||
            m_file.Seek(h.descriptionOffset) != 0)
            return damaged(u"The compressed image's description is damaged.");
        char ansi[65536];
        if (m_file.Read(ansi, h.descriptionBytes) != 0)
            return damaged(u"The compressed image's description cannot be read.");
        description.AppendAnsiN(ansi, h.descriptionBytes);
    } else {
        uint8_t lead[4];
        if (m_file.Seek(h.descriptionOffset) != 0 || m_file.Read(lead, 4) != 0 || Load16(lead) != 512)
            return damaged(u"The compressed image's description is damaged.");
        const uint32_t length = Load16(lead + 2);
        // The length counts 16-bit units: 10 units need 4 + 20 = 24 bytes before the index starts.
        if (h.descriptionOffset + 4 + 2 * length > h.dataOffset)
            return damaged(u"The compressed image's description is damaged.");
        std::unique_ptr<uint8_t[]> units(new (std::nothrow) uint8_t[2 * length + 2]);
        if (!units || (length > 0 && m_file.Read(units.get(), 2 * length) != 0))
            return damaged(u"The compressed image's description cannot be read.");
        // Each unit is put together from its two bytes and appended singly with a terminator
        // behind it.
        for (uint32_t i = 0; i < length; ++i) {
            const char16_t c[2] = {static_cast<char16_t>(Load16(units.get() + 2 * i)), 0};
            description.AppendN(c, 1, false);
        }
    }
    m_header = h;
    m_description = description;
    // A check value from the descriptor takes precedence; the header's is used only when the
    // descriptor gave none.
    if (m_expectedAdler == 0)
        m_expectedAdler = h.adler;
    return 0;
}
