#pragma once
// What the main frame's commands of the command dialogs do (scan, recover,
// properties, resume scan), so that the frame's command table only names
// them. Each takes the application data object and the command's node
// argument (null: none) and does nothing without a data object.
#include <string>

class CApplicationData;
class CNode;
class CRecoverOptions;

// Scan (4025, 4083) and low-level scan (4093): a partition scans its device
// with the partition's area, drives run the drive scan, a device its device
// scan. True when a device scan was confirmed (the frame then shows its
// explorer view).
bool RunScanCommand(CApplicationData* data, CNode* node, bool lowLevel);
// Recover the selection (4027): the data's recover options over the whole
// selection, then as RunRecoverWithOptions; nothing without a selection.
std::wstring RunRecoverCommand(CApplicationData* data);
// Recover with given options (4075; null: the data's). Returns the folder
// to open after the run (the browse option), or empty.
std::wstring RunRecoverWithOptions(CApplicationData* data, CRecoverOptions* options);
// Properties (4078) of the node argument, else of the first selected node.
void RunPropertiesCommand(CApplicationData* data, CNode* node);
// Filter (4091): the filter page of the first selected disk scan in a
// sheet titled with the scan's name.
void RunScanFilterCommand(CApplicationData* data);
// Resume Scan (4090): the first selected disk scan runs its own worker.
void RunResumeScanCommand(CApplicationData* data);
// Search (4008): a new search option set over the selection, the search
// dialog, the search in a processing dialog, then WM_APP_SEARCH_DONE with
// the option set. A receiver that keeps the option set (the search
// results) takes it during that broadcast (CSearchOptions::Take); else it
// is deleted here, with the kernel searches its targets hold.
void RunSearchCommand(CApplicationData* data);
