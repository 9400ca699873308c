#pragma once
// The same-drive rule of recovery: a target on the drive the data is read
// from may overwrite what is still to be recovered there. With the
// option set's "same" switched on the copy goes ahead with a warning in the
// log; otherwise the user is asked (No is the default), and Yes to All
// switches "same" on for the rest of the run.
#include <string>

class CNode;
struct sRecoverOptions;

// Returns when the recovery of the named file or folder may go on; throws
// generic_exception of kind kExStopped when the user declines.
void ConfirmSameDrive(CNode* node, sRecoverOptions& options, const std::u16string& name, bool folder);
