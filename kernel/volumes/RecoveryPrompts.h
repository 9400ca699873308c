#pragma once
// The texts and questions of a recovery copy, shared by the base copy and
// the NTFS encrypted-file path.
#include "kernel/base/CKProgress.h"
#include "kernel/base/CKString.h"
#include "kernel/base/Events.h"
#include "kernel/base/KernelMessages.h"

#include <cstdint>

namespace recoveryprompt {

// Kernel message index with its "%s" fields filled in order.
inline CKString Text(uint32_t index) { return CKString(GetKernelMessage(index)); }

inline CKString Text(uint32_t index, const CKString& a)
{
    CKString t = Text(index);
    t.FormatStr(a);
    return t;
}

inline CKString Text(uint32_t index, const CKString& a, const CKString& b)
{
    CKString t = Text(index, a);
    t.FormatStr(b);
    return t;
}

// The user's answer; nobody to answer counts as Ignore.
inline uint8_t Ask(uint8_t errorClass, const CKString& text, uint8_t buttons)
{
    const uint8_t answer = GetKernelProgress().AskError(errorClass, text, buttons);
    return answer ? answer : ErrorAnswer::Ignore;
}

} // namespace recoveryprompt
