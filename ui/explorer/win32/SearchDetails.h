#pragma once
// The texts of the search results view: the "Search Details" rows that sum
// up a search's criteria and what it found, and the filter bar's line on
// what the current filter shows.
#include <cstdint>
#include <memory>
#include <string>

class CPropertyItem;
class CSearchOptions;
struct CFileFilter;

// The rows, as children of the returned root: the counts, an empty row, the
// general and the advanced options.
std::unique_ptr<CPropertyItem> BuildSearchDetails(CSearchOptions& record, int64_t files, int64_t folders);

// "Any File Date", or the lower and upper dates.
std::u16string SearchDateRangeText(const CSearchOptions& record);
// "Any File Size", or both bounds as byte sizes.
std::u16string SearchSizeRangeText(const CSearchOptions& record);
// "All File Attributes", or the names of the set bits.
std::u16string SearchAttributesText(uint32_t mask);

// "Filter: [ 'mask'; Among All Files and Folders ]  Displayed 3 of total 7 items."
std::wstring FilterInfoText(const CFileFilter& filter, int64_t shown, int64_t total);
