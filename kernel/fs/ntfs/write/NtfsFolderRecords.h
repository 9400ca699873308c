#pragma once
// The record images a change of a folder's $I30 index edits: the base
// record, which holds $INDEX_ALLOCATION's first piece, the record that
// holds $INDEX_ROOT and the one that holds its $BITMAP: the base record
// itself, or an extension record its attribute list names (a base record
// that filled up gives them away). A $BITMAP in clusters is read into
// memory once and its changed sectors written with the records.
#include "kernel/fs/ntfs/CKHandleNTFS.h"

#include <cstdint>
#include <memory>
#include <vector>

struct sFolderBitmap {
    std::unique_ptr<CKHandleNTFS> runs; // set once read
    std::vector<uint8_t> value;         // whole sectors from its start; zeros from the initialized size on
    int64_t initialized = 0;            // bytes on disk that count
    int64_t changedFrom = -1;           // bytes to write: [changedFrom, changedTo)
    int64_t changedTo = 0;
    int64_t oldClusters = 0; // what it had before this change; the rest it took

    void Changed(int64_t from, int64_t to)
    {
        changedFrom = changedFrom < 0 ? from : (from < changedFrom ? from : changedFrom);
        changedTo = to > changedTo ? to : changedTo;
    }
};

struct sFolderRecords {
    int64_t base = -1;
    std::vector<uint8_t> baseImage;
    int64_t rootHolder = -1;
    std::vector<uint8_t> holderImage; // empty while the base record holds the root
    int64_t bitmapHolder = -1;
    std::vector<uint8_t> bitmapImage; // empty while the base or root's record holds the bitmap
    sFolderBitmap bitmap;             // a bitmap in clusters, once read

    bool RootOutside() const { return !holderImage.empty(); }
    uint8_t* RootImage() { return RootOutside() ? holderImage.data() : baseImage.data(); }
    bool BitmapApart() const { return !bitmapImage.empty(); }
    uint8_t* BitmapImage()
    {
        return BitmapApart() ? bitmapImage.data() : bitmapHolder == rootHolder ? RootImage() : baseImage.data();
    }
};

// A non-resident attribute of the type named "$I30" (a folder's
// $INDEX_ALLOCATION or $BITMAP) over the runs, size bytes long and all
// initialized.
std::vector<uint8_t> I30Attribute(uint32_t type, const CKHandleNTFS& runs, int64_t size);

// The changed sectors of a bitmap in clusters through its runs (nothing
// when it was not read or nothing changed).
uint16_t WriteFolderBitmap(sFolderBitmap& bitmap);
