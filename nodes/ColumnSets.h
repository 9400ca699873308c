#pragma once
// The seven column sets of the node lists whose visible flags the settings
// keep in [windows], in the order they are read and written; every other
// column table's flags last for the run only.
#include "nodes/NodeTypes.h"

#include <array>
#include <cstddef>
#include <cstdint>

struct sSharedColumnSet {
    const char16_t* key;
    const sNodeColumn* table;
    int32_t count;
};
constexpr size_t kSharedColumnSetCount = 7;
// "col_drv", "col_dev", "col_fld", "col_prt", "col_srch", "col_ss", "col_drd".
const std::array<sSharedColumnSet, kSharedColumnSetCount>& SharedColumnSets();

// The column set of a search's result list ("col_srch"): the folder list's
// ten with the hit's location after its name.
const sNodeColumn* SearchResultColumns();
constexpr int32_t kSearchResultColumnCount = 11;
