#pragma once
// CKImage: one disk image set opened for reading: the descriptor, the chunk
// files and, for a compressed image, the block index. It serves sectors
// block by block and builds the CKDeviceImage through which partitions and
// volumes read the image as they read a disk.
//
// Everything read from the descriptor and the chunks is taken as hostile:
// numbers are checked before they size anything, a compressed header that
// does not hold together makes Open fail (its bytes are never served as
// raw sectors), a block that cannot be read or inflated is an error for
// that block only and never stays cached.
#include "kernel/base/CKDateTime.h"
#include "kernel/base/CKString.h"
#include "kernel/base/tVECTOR.h"
#include "kernel/devices/ImageFormat.h"
#include "kernel/volumes/CKFile.h"

#include <cstdint>
#include <memory>
#include <vector>

class CKDeviceImage;

class CKImage {
public:
    CKImage();
    ~CKImage();
    CKImage(const CKImage&) = delete;
    CKImage& operator=(const CKImage&) = delete;

    // A path, or "." followed by the descriptor text itself. 0, or 2 with
    // GetOpenError telling why.
    uint8_t Open(const CKString& descriptor);
    const CKString& GetOpenError() const { return m_openError; }
    // 1 with the descriptor's values; 0 with the defaults when no
    // descriptor file is held.
    uint32_t GetInfo(CKDateTime& created, uint64_t& firstSector, uint64_t& sizeInBytes, uint32_t& bytesPerSector,
                     CKString& description, uint32_t& sectorsPerTrack) const;
    CKString GetImageType(uint8_t& fileSystem) const;
    // Built on the first call unless dontBuild; null when it cannot be.
    CKDeviceImage* GetDevice(bool dontBuild);
    bool HasMbr();
    // ImageVerify flags (kernel/base/ImageVerify.h); Stopped when the buffers
    // cannot be had.
    uint8_t Verify();
    void Reset();

    // The block holding sector into the block buffer; adler is advanced
    // over the bytes read. 38 past the end or where no chunk holds it, 23
    // for a block that does not inflate to its size.
    uint16_t ReadBlock(uint64_t sector, uint32_t& adler);
    // Moves count bytes (whole sectors) between buffer and the image from
    // sector on. Unreadable sectors read as zeros; the last error is
    // returned. Compressed images refuse writes with 5.
    uint16_t Transfer(bool write, uint64_t sector, uint32_t byteCount, void* buffer);

    bool IsCompressed() const { return m_header.signature == ImageFormat::kSignature; }
    uint32_t GetBytesPerSector() const { return m_header.bytesPerSector; }
    uint32_t GetSectorsPerBlock() const { return m_header.sectorsPerBlock; }
    uint64_t GetSectorCount() const { return m_header.sectorCount; }
    const CKString& GetName() const { return m_name; }
    const CKString& GetBios() const { return m_bios; }
    const CKString& GetDescriptorPath() const { return m_descriptorPath; }
    const CKString& GetDescription() const { return m_description; }
    uint8_t GetFileSystem() const { return m_fileSystem; }
    uint32_t GetChunkCount() const { return static_cast<uint32_t>(m_chunks.size()); }
    // Null while still unknown.
    const CKString* GetChunkPath(uint32_t index) const;
    // The device built, now owned by the caller (the device list).
    CKDeviceImage* ReleaseDevice();

private:
    struct Chunk {
        bool known = false;  // path given
        CKString path;
        int64_t size = 0;    // 0 unknown, -1 missing
    };
    uint8_t Fail(const char16_t* reason);
    bool ReadParams(const class CKTextBuffer& text);
    bool ReadFiles(const class CKTextBuffer& text, const CKString& baseFolder);
    // 0 compressed image read, 1 not compressed, 2 damaged.
    uint8_t ReadCompressedHeader(const uint8_t* bytes, uint64_t chunkSize);
    bool LocateBlock(uint64_t sector, uint32_t& chunk, uint64_t& offset, uint32_t& bytes);
    uint16_t OpenChunk(uint32_t index, bool forWriting);
    bool AllocateBuffers();

    CKString m_name;
    CKString m_bios;
    CKString m_descriptorPath;
    CKString m_description;
    CKString m_imageType;
    CKString m_openError;
    CKString m_baseFolder;
    sImageChunkHeader m_header{};
    uint32_t m_expectedAdler = 0;
    uint8_t m_fileSystem = 0;
    CKDateTime m_created;
    uint64_t m_firstSector = 0;
    CKFile m_file;
    int32_t m_openChunk = -1;
    bool m_openForWriting = false;
    std::unique_ptr<uint8_t[]> m_block;
    std::unique_ptr<uint8_t[]> m_stored;
    int64_t m_cachedBlock = -1;
    uint32_t m_cachedSectors = 0;
    std::vector<Chunk> m_chunks;
    // Index entries: position / 256 low, stored length high.
    std::vector<uint64_t> m_index;
    CKDeviceImage* m_device = nullptr;
};
