#pragma once
// Writing a whole file so that a failure never costs the old contents.
//
// The new bytes go to a fresh sibling file first ("<path>.~N", the first N
// from 0 to 31 whose name is free; an existing item is never touched). Only
// when that file is complete and closed does it take the place of the old
// one: the old file moves aside to the next free sibling name, the new one
// moves to the path, and the old one is deleted. When any step fails, what
// was done is undone: the new file is deleted and the old file stays (or is
// moved back) at its path, unchanged.
#include "kernel/base/CKString.h"

#include <cstdint>

// How many sibling names are tried.
constexpr uint32_t kReplaceSiblingNames = 32;

// The n-th sibling name of a path: "<path>.~n".
CKString ReplaceSiblingName(const CKString& path, uint32_t n);

// 0 on success, else the first error (OS wrapper codes of kernel/os/OsFiles.h;
// 80 when no sibling name is free).
uint16_t OsWriteFileReplacing(const CKString& path, const void* data, uint32_t size);
