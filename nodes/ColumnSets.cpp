/*
 * Builds two column tables once, on first use, and hands out the same static data on each later
 * call. The search result table is derived from the folder table, and the shared sets only point
 * at the tables of the node lists, so a change to a row shows through both.
 */
#include "nodes/ColumnSets.h"

#include "nodes/NodeFolder.h"
#include "nodes/NodeLists.h"
#include "nodes/NodePartition.h"
#include "nodes/NodeSuperScan.h"

#include <algorithm>
#include <iterator>

const sNodeColumn* SearchResultColumns()
{
    // The copy below fills rows 2 to 10 from folder rows 1 to 9, so a changed count must stop the
    // build.
    static_assert(kSearchResultColumnCount == kFolderColumnCount + 1, "the folder columns and the location");
    static const std::array<sNodeColumn, kSearchResultColumnCount> table = [] {
        const sNodeColumn* folder = FolderColumns();
        std::array<sNodeColumn, kSearchResultColumnCount> rows{};
        rows[0] = folder[0];
        // Location goes in second place, which shifts each folder column after the name by one.
        rows[1] = {nodecolumn::kLocation, u"Location", 200, 0, 1};
        std::copy(folder + 1, folder + kFolderColumnCount, rows.begin() + 2);
        return rows;
    }();
    return table.data();
}

const std::array<sSharedColumnSet, kSharedColumnSetCount>& SharedColumnSets()
{
    static const std::array<sSharedColumnSet, kSharedColumnSetCount> sets = [] {
        int32_t reportCount = 0;
        // Called before the list is built, because the call also fills reportCount.
        const sNodeColumn* report = ScanReportColumns(reportCount);
        return std::array<sSharedColumnSet, kSharedColumnSetCount>{{
            {u"col_drv", kDriveColumns, static_cast<int32_t>(std::size(kDriveColumns))},
            {u"col_dev", DeviceColumns(), kDeviceColumnCount},
            {u"col_fld", FolderColumns(), kFolderColumnCount},
            {u"col_prt", kPartitionColumns, static_cast<int32_t>(std::size(kPartitionColumns))},
            {u"col_srch", SearchResultColumns(), kSearchResultColumnCount},
            {u"col_ss", report, reportCount},
            {u"col_drd", DetectedColumns(), kDetectedColumnCount},
        }};
    }();
    return sets;
}
