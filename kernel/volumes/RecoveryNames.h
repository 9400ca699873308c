#pragma once
// The one rule that turns a name read from a disk into a name that can be
// used as one component of a target path. Names on a damaged or crafted
// volume can hold anything; a recovered item must never land outside the
// target folder, open a device, or fail because of its name.
//
// SafeRecoveryName replaces:
//  - control characters (below 0x20) and \ / : * ? " < > | by '_';
//  - trailing dots and blanks by '_' (so "." and ".." become "_" and "__",
//    and "x." becomes "x_");
//  - the empty name by "_";
// and puts '_' in front of a reserved device name, with or without an
// extension and without regard to case: CON, PRN, AUX, NUL, COM1-COM9,
// LPT1-LPT9 (also with the superscript digits 1, 2, 3), CONIN$, CONOUT$
// ("con.txt" becomes "_con.txt"). Every other name comes back unchanged.
#include "kernel/base/CKString.h"

CKString SafeRecoveryName(const CKString& name);

// Joins a folder path and a name from the disk: folder, a "\" when it does
// not end with one, and SafeRecoveryName(name).
CKString JoinRecoveryPath(const CKString& folder, const CKString& name);
