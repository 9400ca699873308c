#pragma once
// On-disk records of NTFS: the FILE record header, the attribute header in
// its resident and non-resident forms, the $STANDARD_INFORMATION and
// $FILE_NAME values, $ATTRIBUTE_LIST entries, the index header, index entry,
// $INDEX_ROOT value and INDX block header. All members are byte arrays read
// and written through kernel/base/LittleEndian.h (at p + the field's
// offset, or after a memcpy), so the records have neither padding nor
// alignment of their own. The k- offsets below are the structs' own offsets
// under the names the readers use.
#include <cstddef>
#include <cstdint>

namespace ntfs {

// FILE record header (an MFT record starts with it).
struct sFileRecordHeader {
    uint8_t magic[4];           // "FILE"; "BAAD" for a record found torn
    uint8_t usaOffset[2];       // update sequence array
    uint8_t usaCount[2];        // 512-byte units + 1
    uint8_t logSequence[8];
    uint8_t sequence[2];
    uint8_t linkCount[2];
    uint8_t firstAttribute[2];
    uint8_t flags[2];           // kRecInUse, kRecDirectory
    uint8_t bytesInUse[4];
    uint8_t allocated[4];       // the record size
    uint8_t baseReference[8];   // 0 in a base record
    uint8_t nextAttributeId[2];
    uint8_t reserved[2];
    uint8_t recordNumber[4];    // only where the update sequence starts at 48
};
static_assert(sizeof(sFileRecordHeader) == 48);
static_assert(offsetof(sFileRecordHeader, usaOffset) == 4);
static_assert(offsetof(sFileRecordHeader, sequence) == 16);
static_assert(offsetof(sFileRecordHeader, firstAttribute) == 20);
static_assert(offsetof(sFileRecordHeader, bytesInUse) == 24);
static_assert(offsetof(sFileRecordHeader, baseReference) == 32);
static_assert(offsetof(sFileRecordHeader, nextAttributeId) == 40);
static_assert(offsetof(sFileRecordHeader, recordNumber) == 44);

constexpr uint32_t kRecUsaOffset = offsetof(sFileRecordHeader, usaOffset);
constexpr uint32_t kRecUsaCount = offsetof(sFileRecordHeader, usaCount);
constexpr uint32_t kRecSequence = offsetof(sFileRecordHeader, sequence);
constexpr uint32_t kRecLinkCount = offsetof(sFileRecordHeader, linkCount);
constexpr uint32_t kRecFirstAttribute = offsetof(sFileRecordHeader, firstAttribute);
constexpr uint32_t kRecFlags = offsetof(sFileRecordHeader, flags);
constexpr uint32_t kRecBytesInUse = offsetof(sFileRecordHeader, bytesInUse);
constexpr uint32_t kRecAllocated = offsetof(sFileRecordHeader, allocated);
constexpr uint32_t kRecBaseReference = offsetof(sFileRecordHeader, baseReference);
constexpr uint32_t kRecNextAttributeId = offsetof(sFileRecordHeader, nextAttributeId);
constexpr uint32_t kRecNumber = offsetof(sFileRecordHeader, recordNumber);
constexpr uint32_t kRecHeaderBytes = sizeof(sFileRecordHeader);
// Where the update sequence starts in records written before the header
// held the record number (it then ends at kRecNumber).
constexpr uint32_t kRecOldUsaOffset = 42;
constexpr uint16_t kRecInUse = 0x0001;
constexpr uint16_t kRecDirectory = 0x0002;

// Attribute header, the part both forms share.
struct sAttributeHeader {
    uint8_t type[4];
    uint8_t length[4];          // the whole attribute, a multiple of 8
    uint8_t nonResident;
    uint8_t nameLength;         // UTF-16 units
    uint8_t nameOffset[2];
    uint8_t flags[2];           // kAttrCompressed
    uint8_t id[2];
};
static_assert(sizeof(sAttributeHeader) == 16);
static_assert(offsetof(sAttributeHeader, length) == 4);
static_assert(offsetof(sAttributeHeader, nonResident) == 8);
static_assert(offsetof(sAttributeHeader, nameLength) == 9);
static_assert(offsetof(sAttributeHeader, nameOffset) == 10);
static_assert(offsetof(sAttributeHeader, flags) == 12);
static_assert(offsetof(sAttributeHeader, id) == 14);

// A resident attribute: the value lies in the record.
struct sResidentAttribute {
    sAttributeHeader header;
    uint8_t valueLength[4];
    uint8_t valueOffset[2];
    uint8_t indexed;            // 1 when the value is a key of an index
    uint8_t reserved;
};
static_assert(sizeof(sResidentAttribute) == 24);
static_assert(offsetof(sResidentAttribute, valueLength) == 16);
static_assert(offsetof(sResidentAttribute, valueOffset) == 20);
static_assert(offsetof(sResidentAttribute, indexed) == 22);

// A non-resident attribute: the value lies in the clusters its mapping
// pairs name.
struct sNonResidentAttribute {
    sAttributeHeader header;
    uint8_t firstVcn[8];        // signed
    uint8_t lastVcn[8];         // signed; -1 for an empty run list
    uint8_t pairsOffset[2];
    uint8_t compressionUnit;    // log2 of clusters
    uint8_t reserved[5];
    uint8_t allocatedSize[8];   // signed; these three only in the VCN 0 fragment
    uint8_t dataSize[8];
    uint8_t initializedSize[8];
};
static_assert(sizeof(sNonResidentAttribute) == 64);
static_assert(offsetof(sNonResidentAttribute, firstVcn) == 16);
static_assert(offsetof(sNonResidentAttribute, lastVcn) == 24);
static_assert(offsetof(sNonResidentAttribute, pairsOffset) == 32);
static_assert(offsetof(sNonResidentAttribute, compressionUnit) == 34);
static_assert(offsetof(sNonResidentAttribute, allocatedSize) == 40);
static_assert(offsetof(sNonResidentAttribute, dataSize) == 48);
static_assert(offsetof(sNonResidentAttribute, initializedSize) == 56);

// The first fragment of a compressed stream also holds its compressed size.
struct sCompressedAttribute {
    sNonResidentAttribute base;
    uint8_t compressedSize[8];
};
static_assert(sizeof(sCompressedAttribute) == 72);

constexpr uint32_t kAttrType = offsetof(sAttributeHeader, type);
constexpr uint32_t kAttrLength = offsetof(sAttributeHeader, length);
constexpr uint32_t kAttrNonResident = offsetof(sAttributeHeader, nonResident);
constexpr uint32_t kAttrNameLength = offsetof(sAttributeHeader, nameLength);
constexpr uint32_t kAttrNameOffset = offsetof(sAttributeHeader, nameOffset);
constexpr uint32_t kAttrFlags = offsetof(sAttributeHeader, flags);
constexpr uint32_t kAttrId = offsetof(sAttributeHeader, id);
constexpr uint32_t kAttrValueLength = offsetof(sResidentAttribute, valueLength);
constexpr uint32_t kAttrValueOffset = offsetof(sResidentAttribute, valueOffset);
constexpr uint32_t kAttrIndexed = offsetof(sResidentAttribute, indexed);
constexpr uint32_t kAttrFirstVcn = offsetof(sNonResidentAttribute, firstVcn);
constexpr uint32_t kAttrLastVcn = offsetof(sNonResidentAttribute, lastVcn);
constexpr uint32_t kAttrPairsOffset = offsetof(sNonResidentAttribute, pairsOffset);
constexpr uint32_t kAttrCompressionUnit = offsetof(sNonResidentAttribute, compressionUnit);
constexpr uint32_t kAttrAllocatedSize = offsetof(sNonResidentAttribute, allocatedSize);
constexpr uint32_t kAttrDataSize = offsetof(sNonResidentAttribute, dataSize);
constexpr uint32_t kAttrInitializedSize = offsetof(sNonResidentAttribute, initializedSize);
constexpr uint32_t kAttrCompressedSize = offsetof(sCompressedAttribute, compressedSize);
constexpr uint32_t kAttrResidentHeader = sizeof(sResidentAttribute);
constexpr uint32_t kAttrNonResidentHeader = sizeof(sNonResidentAttribute);
constexpr uint32_t kAttrHeaderCopy = sizeof(sCompressedAttribute);
constexpr uint16_t kAttrCompressed = 0x0001;
// The lowest mapping-pairs offset the readers take.
constexpr uint32_t kLowestPairsOffset = 48;

// $STANDARD_INFORMATION value. Volumes before NTFS 3.0 end it at ownerId
// (kStdShortLength bytes).
struct sStandardInformation {
    uint8_t created[8];         // FILETIME
    uint8_t modified[8];
    uint8_t mftChanged[8];
    uint8_t accessed[8];
    uint8_t fileAttributes[4];
    uint8_t maxVersions[4];
    uint8_t version[4];
    uint8_t classId[4];
    uint8_t ownerId[4];
    uint8_t securityId[4];
    uint8_t quotaCharged[8];
    uint8_t usn[8];
};
static_assert(sizeof(sStandardInformation) == 72);
static_assert(offsetof(sStandardInformation, mftChanged) == 16);
static_assert(offsetof(sStandardInformation, accessed) == 24);
static_assert(offsetof(sStandardInformation, fileAttributes) == 32);
static_assert(offsetof(sStandardInformation, ownerId) == 48);
static_assert(offsetof(sStandardInformation, securityId) == 52);

constexpr uint32_t kStdCreated = offsetof(sStandardInformation, created);
constexpr uint32_t kStdModified = offsetof(sStandardInformation, modified);
constexpr uint32_t kStdMftChanged = offsetof(sStandardInformation, mftChanged);
constexpr uint32_t kStdAccessed = offsetof(sStandardInformation, accessed);
constexpr uint32_t kStdAttributes = offsetof(sStandardInformation, fileAttributes);
constexpr uint32_t kStdSecurityId = offsetof(sStandardInformation, securityId);
constexpr uint32_t kStdShortLength = offsetof(sStandardInformation, ownerId);
constexpr uint32_t kStdLength = sizeof(sStandardInformation);

// $FILE_NAME value: this fixed part, then the name (nameLength UTF-16
// units). The same value is the key of a $I30 index entry.
struct sFileNameValue {
    uint8_t parent[8];          // file reference of the folder
    uint8_t created[8];         // FILETIME
    uint8_t modified[8];
    uint8_t mftChanged[8];
    uint8_t accessed[8];
    uint8_t allocatedSize[8];
    uint8_t dataSize[8];
    uint8_t fileAttributes[4];
    uint8_t reparse[4];         // reparse tag or extended-attribute size
    uint8_t nameLength;
    uint8_t nameSpace;          // kPosix, kWin32, kDos, kWin32AndDos
};
static_assert(sizeof(sFileNameValue) == 66);
static_assert(offsetof(sFileNameValue, created) == 8);
static_assert(offsetof(sFileNameValue, accessed) == 32);
static_assert(offsetof(sFileNameValue, allocatedSize) == 40);
static_assert(offsetof(sFileNameValue, dataSize) == 48);
static_assert(offsetof(sFileNameValue, fileAttributes) == 56);
static_assert(offsetof(sFileNameValue, nameLength) == 64);
static_assert(offsetof(sFileNameValue, nameSpace) == 65);

constexpr uint32_t kFnParent = offsetof(sFileNameValue, parent);
constexpr uint32_t kFnCreated = offsetof(sFileNameValue, created);
constexpr uint32_t kFnModified = offsetof(sFileNameValue, modified);
constexpr uint32_t kFnMftChanged = offsetof(sFileNameValue, mftChanged);
constexpr uint32_t kFnAccessed = offsetof(sFileNameValue, accessed);
constexpr uint32_t kFnAllocated = offsetof(sFileNameValue, allocatedSize);
constexpr uint32_t kFnDataSize = offsetof(sFileNameValue, dataSize);
constexpr uint32_t kFnFlags = offsetof(sFileNameValue, fileAttributes);
constexpr uint32_t kFnNameLength = offsetof(sFileNameValue, nameLength);
constexpr uint32_t kFnNamespace = offsetof(sFileNameValue, nameSpace);
constexpr uint32_t kFnName = sizeof(sFileNameValue);

// $VOLUME_INFORMATION value.
struct sVolumeInformation {
    uint8_t reserved[8];
    uint8_t major;              // NTFS version
    uint8_t minor;
    uint8_t flags[2];
};
static_assert(sizeof(sVolumeInformation) == 12);
static_assert(offsetof(sVolumeInformation, major) == 8);

// Name spaces of a $FILE_NAME.
constexpr uint8_t kPosix = 0;
constexpr uint8_t kWin32 = 1;
constexpr uint8_t kDos = 2;
constexpr uint8_t kWin32AndDos = 3;

// File attribute bits. kFileAttrFolder is the Windows folder attribute a
// caller passes and an entry shows; NTFS itself marks a record that holds a
// $I30 index (a folder) with kFileAttrFolderIndex in the file attributes of
// $STANDARD_INFORMATION and $FILE_NAME.
constexpr uint32_t kFileAttrFolder = 0x10;
constexpr uint32_t kFileAttrFolderIndex = 0x10000000;

constexpr uint32_t kEndMarker = 0xFFFFFFFF;

// Attribute types.
constexpr uint32_t kStandardInformation = 0x10;
constexpr uint32_t kAttributeList = 0x20;
constexpr uint32_t kFileName = 0x30;
constexpr uint32_t kVolumeName = 0x60;
constexpr uint32_t kVolumeInformation = 0x70;
constexpr uint32_t kData = 0x80;
constexpr uint32_t kIndexRoot = 0x90;
constexpr uint32_t kIndexAllocation = 0xA0;
constexpr uint32_t kBitmap = 0xB0;
constexpr uint32_t kLoggedUtilityStream = 0x100;

// $ATTRIBUTE_LIST entry: this fixed part, then the name.
struct sAttributeListEntry {
    uint8_t type[4];
    uint8_t length[2];
    uint8_t nameLength;
    uint8_t nameOffset;
    uint8_t firstVcn[8];
    uint8_t reference[8];       // the record that holds the attribute
    uint8_t attributeId[2];
};
static_assert(sizeof(sAttributeListEntry) == 26);
static_assert(offsetof(sAttributeListEntry, firstVcn) == 8);
static_assert(offsetof(sAttributeListEntry, reference) == 16);
static_assert(offsetof(sAttributeListEntry, attributeId) == 24);

constexpr uint32_t kListType = offsetof(sAttributeListEntry, type);
constexpr uint32_t kListLength = offsetof(sAttributeListEntry, length);
constexpr uint32_t kListNameLength = offsetof(sAttributeListEntry, nameLength);
constexpr uint32_t kListNameOffset = offsetof(sAttributeListEntry, nameOffset);
constexpr uint32_t kListFirstVcn = offsetof(sAttributeListEntry, firstVcn);
constexpr uint32_t kListReference = offsetof(sAttributeListEntry, reference);
constexpr uint32_t kListAttributeId = offsetof(sAttributeListEntry, attributeId);
constexpr uint32_t kListMinEntry = sizeof(sAttributeListEntry);

// Index header: where the entries of an $INDEX_ROOT value or an INDX block
// lie, counted from the header's own start.
struct sIndexHeader {
    uint8_t firstEntry[4];
    uint8_t bytesInUse[4];
    uint8_t allocated[4];
    uint8_t flags;              // 1: the index has INDX blocks
    uint8_t reserved[3];
};
static_assert(sizeof(sIndexHeader) == 16);
static_assert(offsetof(sIndexHeader, bytesInUse) == 4);
static_assert(offsetof(sIndexHeader, allocated) == 8);
static_assert(offsetof(sIndexHeader, flags) == 12);

// $INDEX_ROOT value: the index's facts, then its header and the entries.
struct sIndexRootValue {
    uint8_t indexedType[4];     // 0x30 for $I30
    uint8_t collation[4];
    uint8_t blockSize[4];       // bytes of an INDX block
    uint8_t clustersPerBlock;
    uint8_t reserved[3];
    sIndexHeader header;
};
static_assert(sizeof(sIndexRootValue) == 32);
static_assert(offsetof(sIndexRootValue, blockSize) == 8);
static_assert(offsetof(sIndexRootValue, clustersPerBlock) == 12);
static_assert(offsetof(sIndexRootValue, header) == 16);

// INDX block header; the update sequence array follows it.
struct sIndexBlockHeader {
    uint8_t magic[4];           // "INDX"
    uint8_t usaOffset[2];
    uint8_t usaCount[2];
    uint8_t logSequence[8];
    uint8_t vcn[8];
    sIndexHeader header;
};
static_assert(sizeof(sIndexBlockHeader) == 40);
static_assert(offsetof(sIndexBlockHeader, vcn) == 16);
static_assert(offsetof(sIndexBlockHeader, header) == 24);

// Index entry: this fixed part, the key (a $FILE_NAME value in $I30), and
// in an entry with kIeSubnode the child block's VCN in its last 8 bytes.
struct sIndexEntry {
    uint8_t reference[8];       // file reference; unused in the last entry
    uint8_t length[2];
    uint8_t keyLength[2];
    uint8_t flags[2];           // kIeSubnode, kIeLast
    uint8_t reserved[2];
};
static_assert(sizeof(sIndexEntry) == 16);
static_assert(offsetof(sIndexEntry, length) == 8);
static_assert(offsetof(sIndexEntry, keyLength) == 10);
static_assert(offsetof(sIndexEntry, flags) == 12);

constexpr uint32_t kRootBlockSize = offsetof(sIndexRootValue, blockSize);
constexpr uint32_t kRootClustersPerBlock = offsetof(sIndexRootValue, clustersPerBlock);
constexpr uint32_t kRootHeader = offsetof(sIndexRootValue, header);
constexpr uint32_t kIndxVcn = offsetof(sIndexBlockHeader, vcn);
constexpr uint32_t kIndxHeader = offsetof(sIndexBlockHeader, header);
constexpr uint32_t kIdxFirstEntry = offsetof(sIndexHeader, firstEntry);
constexpr uint32_t kIdxBytesInUse = offsetof(sIndexHeader, bytesInUse);
constexpr uint32_t kIdxAllocated = offsetof(sIndexHeader, allocated);
constexpr uint32_t kIdxFlags = offsetof(sIndexHeader, flags);
constexpr uint32_t kIeReference = offsetof(sIndexEntry, reference);
constexpr uint32_t kIeLength = offsetof(sIndexEntry, length);
constexpr uint32_t kIeKeyLength = offsetof(sIndexEntry, keyLength);
constexpr uint32_t kIeFlags = offsetof(sIndexEntry, flags);
constexpr uint32_t kIeKey = sizeof(sIndexEntry);
// An entry with kIeSubnode ends in its child block's VCN; the entry's
// length, not the struct, says where.
constexpr uint32_t kIeVcnBytes = 8;
constexpr uint16_t kIeSubnode = 0x0001;
constexpr uint16_t kIeLast = 0x0002;

// The update sequence always protects units of this many bytes.
constexpr uint32_t kUsaUnit = 512;

// Record numbers of the system files.
constexpr int64_t kMftRecord = 0;
constexpr int64_t kVolumeRecord = 3;
constexpr int64_t kRootRecord = 5;
constexpr int64_t kBitmapRecord = 6;
constexpr int64_t kBootRecord = 7;
// Records 12 to 15 hold no system file: the volume's tools give them to the
// $MFT's own extension records too.
constexpr int64_t kFirstSpareRecord = 12;

// A 48-bit record number of a file reference.
inline int64_t RecordOf(uint64_t reference) { return static_cast<int64_t>(reference & 0xFFFFFFFFFFFFull); }

} // namespace ntfs

// One run of a non-resident stream.
struct sDataRun {
    int64_t start = 0;  // absolute cluster in a handle's list (delta after DecodeDataRun); 0 sparse
    int64_t count = 0;  // clusters
    uint32_t flags = 0; // kSparse
    static constexpr uint32_t kSparse = 2;
};
