#pragma once
// Whether a device holds a UDF volume from a sector on: the volume
// recognition sequence (BEA01, NSR02 or NSR03, TEA01) in the 2048-byte
// descriptors from byte 32768 of the volume.
#include <cstdint>

class CKDevice;

bool IsUdfVolume(CKDevice* device, uint64_t firstSector);
