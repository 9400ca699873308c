#pragma once
// Device ids of the kernel's own virtual devices (disk images and virtual
// arrays): 192-254 (kernel/os/DriveInformation.h), a range no system device
// ever gets, so a virtual device can never be taken for a drive letter, a
// CD/DVD drive or a physical disk.
//
// An id is held from AcquireVirtualDeviceId until ReleaseVirtualDeviceId:
// two live virtual devices never share one. A device built on an acquired id
// releases it when it is deleted (CKDevice::AdoptVirtualId). Like the rest
// of the kernel there is no lock: callers serialise their use.
#include <cstdint>

// The lowest free id of the range, now held; 255 (kNoDevice) when all 63
// are in use.
uint8_t AcquireVirtualDeviceId();
// Frees an id got from AcquireVirtualDeviceId; anything else is ignored.
void ReleaseVirtualDeviceId(uint8_t id);
bool IsVirtualDeviceId(uint8_t id);
// How many ids are held now.
uint32_t GetHeldVirtualDeviceIdCount();
