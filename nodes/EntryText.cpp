/*
 * Turns one sEntryInfo record into its type, status and column texts, and orders two records by a
 * column. Files and folders share this code; what differs is the word table the caller passes in.
 * EntryColumn and CompareEntries answer false for a column they do not handle, which leaves it to
 * the caller. AddEntryGeneralRows works one level up: it takes its texts from the node's
 * GetColumnText, so whatever a node class overrides shows there too.
 */
#include "nodes/EntryText.h"

#include "app/TextFormats.h"
#include "nodes/Node.h"
#include "nodes/PropertyItem.h"

// The places in the last list pair with kBits in EntryStatus; reordering one without the other
// would put the wrong text on a bit. Each text starts with a space because EntryStatus joins them
// without a separator.
const sEntryWords kFileWords = {
    u"File Deleted",
    u"File Destroyed",
    u"Healthy File",
    {u" File has invalid size", u" File entry has an invalid date or time attributes", u" First cluster is invalid",
     u" Files first cluster is occupied by other files entry", u" Invalid DOS file name", u" Invalid file attribute",
     nullptr},
};

const sEntryWords kFolderWords = {
    u"Folder Deleted",
    u"Folder Destroyed",
    u"Healthy File Folder",
    {u" Folder has zero length", u" Folder entry has an invalid time or date", u" First cluster is invalid",
     u" Folders first cluster is occupied by other entry", u" Invalid DOS folder name", u" Invalid folder attribute",
     u" Ghost folder detected"},
};

std::u16string EntryTypeName(const sEntryInfo& info, const sEntryWords& words)
{
    // The state is compared as a whole, not bit by bit: 4 alone gives the deleted word, while 12
    // (8 and 4 together) gives the destroyed word.
    if (info.deleted)
        return info.Recoverable() ? words.deleted : words.destroyed;
    return words.healthy;
}

std::u16string EntryStatus(const sEntryInfo& info, const sEntryWords& words)
{
    if (!info.deleted)
        return u" Healthy";
    static const uint8_t kBits[7] = {8, 4, 0x10, 0x20, 1, 2, 0x40};
    std::u16string text;
    // With no bit set the loop below adds nothing, so this text stands alone.
    if (info.state == 0)
        text += u" Recoverable";
    // The table order, not the bit's value, orders the texts: state 0x0C on a file matches places
    // 0 and 1, so the size text comes before the date text.
    for (int i = 0; i < 7; ++i)
        if ((info.state & kBits[i]) && words.bits[i])
            text += words.bits[i];
    return text;
}

std::u16string EntryDateText(const CKDateTime& date)
{
    // Years before 1970 would be shown as 1970.
    return date.year < 1970 || !IsDateSet(date) ? std::u16string() : FormatDateTimeText(date);
}

// The text is written only for a handled id and is left as it was on false. kModified is not among
// the cases, although CompareEntries orders by it.
bool EntryColumn(const sEntryInfo& info, int32_t id, std::u16string& text)
{
    switch (id) {
    case nodecolumn::kTotalSize: text = nodetext::Size(info.size); return true;
    case nodecolumn::kTotalSizeExact: text = nodetext::SizeExact(info.size); return true;
    case nodecolumn::kSizeOnDisk: text = nodetext::Size(info.allocatedSize); return true;
    case nodecolumn::kSizeOnDiskExact: text = nodetext::SizeExact(info.allocatedSize); return true;
    case nodecolumn::kAccessed: text = EntryDateText(info.accessed); return true;
    case nodecolumn::kCreated: text = EntryDateText(info.created); return true;
    case nodecolumn::kAttributes: text.clear(); FormatFileAttributes(info.attributes, text); return true;
    case nodecolumn::kId: text = nodetext::Num(static_cast<int64_t>(info.id)); return true;
    case nodecolumn::kParentId: text = nodetext::Num(static_cast<int64_t>(info.parentId)); return true;
    default: return false;
    }
}

namespace {
// Two dates that are neither later nor earlier than each other count as equal.
int32_t CompareDates(const CKDateTime& a, const CKDateTime& b) { return a.IsLater(b) ? 1 : (a.IsEarlier(b) ? -1 : 0); }
} // namespace

// The order is set only when the result is true. The two exact-size columns are not handled here,
// unlike in EntryColumn.
bool CompareEntries(const sEntryInfo& a, const sEntryInfo& b, int32_t column, int32_t& order)
{
    using nodetext::CompareNum;
    switch (column) {
    case nodecolumn::kName: case nodecolumn::kPlainName: order = nodetext::CompareNoCase(a.name, b.name); return true;
    case nodecolumn::kLocation: order = nodetext::CompareNoCase(a.ParentPath(), b.ParentPath()); return true;
    case nodecolumn::kTotalSize: order = CompareNum<int64_t>(a.size, b.size); return true;
    case nodecolumn::kSizeOnDisk: order = CompareNum<int64_t>(a.allocatedSize, b.allocatedSize); return true;
    case nodecolumn::kId:
        // Ids are compared as signed numbers, the way EntryColumn shows them: an id of 2^63 or
        // more turns negative and sorts first.
        order = CompareNum<int64_t>(static_cast<int64_t>(a.id), static_cast<int64_t>(b.id)); return true;
    case nodecolumn::kParentId:
        order = CompareNum<int64_t>(static_cast<int64_t>(a.parentId), static_cast<int64_t>(b.parentId));
        return true;
    case nodecolumn::kAccessed: order = CompareDates(a.accessed, b.accessed); return true;
    case nodecolumn::kCreated: order = CompareDates(a.created, b.created); return true;
    case nodecolumn::kModified: order = CompareDates(a.modified, b.modified); return true;
    default: return false;
    }
}

void AddEntryGeneralRows(CPropertyItem* general, CNode* node, bool deleted, bool withType)
{
    general->Add(u"Name", node->GetColumnText(nodecolumn::kName));
    if (withType)
        general->Add(u"Type", node->GetColumnText(nodecolumn::kType));
    general->Add(u"Full Path", node->GetColumnText(nodecolumn::kLocation));
    general->Add(u"Created Date", node->GetColumnText(nodecolumn::kCreated));
    general->Add(u"Modified Date", node->GetColumnText(nodecolumn::kModified));
    // A deleted entry's accessed time is presented as the date of its deletion.
    if (deleted)
        general->Add(u"Deleted Date", node->GetColumnText(nodecolumn::kAccessed), u"", CPropertyItem::kBad);
    else
        general->Add(u"Accessed Date", node->GetColumnText(nodecolumn::kAccessed), u"", CPropertyItem::kGood);
    general->Add(u"Size", node->GetColumnText(nodecolumn::kTotalSizeExact));
    general->Add(u"Size on disk", node->GetColumnText(nodecolumn::kSizeOnDiskExact));
    general->Add(u"Recovery Status", node->GetColumnText(nodecolumn::kStatus), u"",
                 deleted ? CPropertyItem::kBad : CPropertyItem::kGood);
}
