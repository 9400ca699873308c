#pragma once
// The record images a change of a folder's $I30 index edits: the base
// record, which holds $INDEX_ALLOCATION and its $BITMAP, and the record
// that holds $INDEX_ROOT: the base record itself, or an extension record
// its attribute list names (a base record that filled up gives the root
// away).
#include <cstdint>
#include <vector>

struct sFolderRecords {
    int64_t base = -1;
    std::vector<uint8_t> baseImage;
    int64_t rootHolder = -1;
    std::vector<uint8_t> holderImage; // empty while the base record holds the root

    bool RootOutside() const { return !holderImage.empty(); }
    uint8_t* RootImage() { return RootOutside() ? holderImage.data() : baseImage.data(); }
};
