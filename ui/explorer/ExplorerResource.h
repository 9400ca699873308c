#pragma once
// Resource identifiers of the explorer windows (their bitmaps, icons and
// strings); Explorer.rc holds the resources. Only #defines here: the
// resource compiler reads this file too.
#include "app/Resource.h" // IDB_NODE_IMAGES, IDB_LIST_CHECKS

// The tree's expander boxes, 2 images of 15 by 15: collapsed, expanded.
#define IDB_TREE_EXPANDERS 238
// The small icons of the tree pane and the list pane.
#define IDI_EXPLORER_TREE 120
#define IDI_EXPLORER_LIST 111
// The panes' captions.
#define IDS_EXPLORER_LIST 10433
#define IDS_EXPLORER_TREE 10434
// The explorer window's tool bar images, 18 of 16 by 16.
#define IDB_EXPLORER_TOOLBAR 245
// The filter bar's button images, 5 of 16 by 16 (apply, all, existing,
// deleted, reset), and their 16-colour normal and disabled variants.
#define IDB_FILTER_IMAGES 235
#define IDB_FILTER_IMAGES_16 236
#define IDB_FILTER_IMAGES_DISABLED 237
// The filter bar's tooltips kept as strings.
#define IDS_FILTER_ALL_TIP 10423
#define IDS_FILTER_DELETED_TIP 10424
#define IDS_FILTER_APPLY_TIP 10425
// The properties pane's small icon.
#define IDI_EXPLORER_PROPERTIES 126
// The S.M.A.R.T. monitor's tool bar images, 6 of 16 by 16.
#define IDB_SMART_TOOLBAR 260
// The search results' tool bar images, 5 of 16 by 16 (back, search again,
// information, close, recover). Apart from 261 and 262, where a tool bar
// looks for the masked variants of the monitor's images.
#define IDB_SEARCH_TOOLBAR 270
// The document tabs' images, 12 of 16 by 16 (5 search results, 9-11 the
// monitor's states), and the variant for masked image lists.
#define IDB_DOCUMENT_TABS 232
#define IDB_DOCUMENT_TABS_16 233
// The help window's title.
#define IDS_HELP_WINDOW_TITLE 10436
// The web browser window's failure to reach the browser control.
#define IDS_WEB_CONTROL_FAILED 10294
