// CKDevice::CreateImage lives with the image writer: it needs the file
// layer and the text store of this layer.
#include "kernel/devices/CKDevice.h"
#include "kernel/volumes/ImageWriter.h"

uint8_t CKDevice::CreateImage(const sImageRequest& request) { return WriteDeviceImage(*this, request); }
