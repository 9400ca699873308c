#pragma once
// Long reads for the image writer: a raw image is read in runs of whole
// blocks (about a megabyte) in one positioned transfer through a read
// handle of the writer's own, where CKDevice::ReadSectors takes at most 255
// sectors a call. Only the plain device reads straight from the system
// this way; image and array devices keep state of their own and are read
// through their ReadSectors alone.
//
// A run read is one attempt, without retry or zero filling. A run that
// fails is read again through ReadSectors, which retries and asks about
// the error, and no run is tried again until the reads are past it: a
// damaged stretch is not read twice at length.
//
// Runs are read by one thread at a time: the writer's, or the read-ahead
// thread (ImageReadAhead) it hands them to.
#include "kernel/os/Win32Api.h"

#include <cstdint>

class CKDevice;

class ImageRunReader {
public:
    explicit ImageRunReader(CKDevice& device);
    ~ImageRunReader();
    ImageRunReader(const ImageRunReader&) = delete;
    ImageRunReader& operator=(const ImageRunReader&) = delete;

    // Whether runs can be read at all (opens the handle).
    bool CanRead();
    // count sectors at lba into buffer (count x bytes per sector bytes);
    // false when the run is to be read through ReadSectors instead. The
    // handle is opened at the first run.
    bool Read(int64_t lba, uint32_t count, void* buffer);

private:
    CKDevice& m_device;
    bool m_opened = false;
    HANDLE m_handle = INVALID_HANDLE_VALUE;
    uint32_t m_bytesPerSector = 0;
    int64_t m_failedEnd = 0; // the end of the last run that failed
};
