#pragma once
// On-disk facts of NTFS: offsets in FILE records, attribute headers and
// INDX blocks, attribute types, and the run of a non-resident stream. All
// fields are read through kernel/base/LittleEndian.h.
#include <cstdint>

namespace ntfs {

// FILE record header.
constexpr uint32_t kRecUsaOffset = 4;
constexpr uint32_t kRecUsaCount = 6;
constexpr uint32_t kRecSequence = 16;
constexpr uint32_t kRecLinkCount = 18;
constexpr uint32_t kRecFirstAttribute = 20;
constexpr uint32_t kRecFlags = 22;
constexpr uint32_t kRecBytesInUse = 24;
constexpr uint32_t kRecAllocated = 28;
constexpr uint32_t kRecBaseReference = 32;
constexpr uint32_t kRecNextAttributeId = 40;
constexpr uint32_t kRecHeaderBytes = 48;
constexpr uint16_t kRecInUse = 0x0001;
constexpr uint16_t kRecDirectory = 0x0002;

// Attribute header.
constexpr uint32_t kAttrType = 0;
constexpr uint32_t kAttrLength = 4;
constexpr uint32_t kAttrNonResident = 8;
constexpr uint32_t kAttrNameLength = 9;
constexpr uint32_t kAttrNameOffset = 10;
constexpr uint32_t kAttrFlags = 12;
constexpr uint32_t kAttrId = 14;
constexpr uint32_t kAttrValueLength = 16;
constexpr uint32_t kAttrValueOffset = 20;
constexpr uint32_t kAttrFirstVcn = 16;
constexpr uint32_t kAttrLastVcn = 24;
constexpr uint32_t kAttrPairsOffset = 32;
constexpr uint32_t kAttrCompressionUnit = 34;
constexpr uint32_t kAttrAllocatedSize = 40;
constexpr uint32_t kAttrDataSize = 48;
constexpr uint32_t kAttrInitializedSize = 56;
constexpr uint32_t kAttrResidentHeader = 24;
constexpr uint32_t kAttrNonResidentHeader = 64;
constexpr uint32_t kAttrHeaderCopy = 72;
constexpr uint16_t kAttrCompressed = 0x0001;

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

// $ATTRIBUTE_LIST entry.
constexpr uint32_t kListType = 0;
constexpr uint32_t kListLength = 4;
constexpr uint32_t kListNameLength = 6;
constexpr uint32_t kListNameOffset = 7;
constexpr uint32_t kListFirstVcn = 8;
constexpr uint32_t kListReference = 16;
constexpr uint32_t kListAttributeId = 24;
constexpr uint32_t kListMinEntry = 26;

// INDX block.
constexpr uint32_t kIndxVcn = 16;
constexpr uint32_t kIndxHeader = 24;
// Index header (inside $INDEX_ROOT's value at 16, inside INDX at 24).
constexpr uint32_t kIdxFirstEntry = 0;
constexpr uint32_t kIdxBytesInUse = 4;
constexpr uint32_t kIdxAllocated = 8;
// Index entry.
constexpr uint32_t kIeReference = 0;
constexpr uint32_t kIeLength = 8;
constexpr uint32_t kIeKeyLength = 10;
constexpr uint32_t kIeFlags = 12;
constexpr uint32_t kIeKey = 16;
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
