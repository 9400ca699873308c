#pragma once
// The record images a change of a folder's $I30 index edits: the base
// record, which holds $INDEX_ALLOCATION's first piece, the record that
// holds $INDEX_ROOT and the one that holds its $BITMAP: the base record
// itself, or an extension record its attribute list names (a base record
// that filled up gives them away).
#include <cstdint>
#include <vector>

struct sFolderRecords {
    int64_t base = -1;
    std::vector<uint8_t> baseImage;
    int64_t rootHolder = -1;
    std::vector<uint8_t> holderImage; // empty while the base record holds the root
    int64_t bitmapHolder = -1;
    std::vector<uint8_t> bitmapImage; // empty while the base or root's record holds the bitmap

    bool RootOutside() const { return !holderImage.empty(); }
    uint8_t* RootImage() { return RootOutside() ? holderImage.data() : baseImage.data(); }
    bool BitmapApart() const { return !bitmapImage.empty(); }
    uint8_t* BitmapImage()
    {
        return BitmapApart() ? bitmapImage.data() : bitmapHolder == rootHolder ? RootImage() : baseImage.data();
    }
};
