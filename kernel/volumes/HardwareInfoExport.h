#pragma once
// The hardware information file: an XML document describing the program,
// the kernel and the system, then every device of the device list with its
// identity, geometry, partitions and volumes, and hexadecimal dumps of the
// sectors that decide how it is partitioned and how its volumes boot.
//
// Written in UTF-8 (XML's default encoding); element values are escaped
// ("&", "<", ">") and characters XML 1.0 cannot carry (controls other than
// tab, CR and LF) are left out; the dumps' character column shows "<" and
// ">" as ".", so no sector can end its CDATA section.
#include "kernel/base/CKString.h"

#include <cstdint>

// 1 when the whole file was written, 0 otherwise (a partly written file
// stays). A style-sheet address gives the file its xml-stylesheet line; an
// empty one, none.
uint32_t ExportHardwareInfo(const CKString& application, const CKString& path, const CKString& styleSheet,
                            const CKString& kernelVersion, const CKString& platformName);
