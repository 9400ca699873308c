#pragma once
// What file and folder nodes show alike of their attribute record: the
// type and recovery-status texts (by their own words), the columns of
// sizes, dates, attributes and ids, the order of two records by a column,
// and the "General" rows of their property trees.
#include "nodes/EntryInfo.h"

#include <cstdint>
#include <string>

class CNode;
class CPropertyItem;

// The words of one kind (file or folder).
struct sEntryWords {
    const char16_t* deleted;    // "File Deleted"
    const char16_t* destroyed;  // "File Destroyed"
    const char16_t* healthy;    // "Healthy File"
    // The status texts of the state bits, in the order they are appended:
    // 8, 4, 0x10, 0x20, 1, 2, 0x40 (null: the kind has no text for it).
    const char16_t* bits[7];
};
extern const sEntryWords kFileWords;
extern const sEntryWords kFolderWords;

std::u16string EntryTypeName(const sEntryInfo& info, const sEntryWords& words);
// Column 27: " Healthy", or the deleted entry's texts.
std::u16string EntryStatus(const sEntryInfo& info, const sEntryWords& words);
// The date text of a column; empty for an entry without that time (the
// driver set none, as for the folders it makes for lost items, or the
// program's empty date), rather than the earliest date the text shows.
std::u16string EntryDateText(const CKDateTime& date);
// Columns 12-17 and 19-21 from the record; false for any other id.
bool EntryColumn(const sEntryInfo& info, int32_t id, std::u16string& text);
// The order of two records by a column that the records decide (names,
// paths, sizes, ids, dates); false for any other column.
bool CompareEntries(const sEntryInfo& a, const sEntryInfo& b, int32_t column, int32_t& order);
// The "General" rows: Name, (Type,) Full Path, dates, sizes, status.
void AddEntryGeneralRows(CPropertyItem* general, CNode* node, bool deleted, bool withType);
