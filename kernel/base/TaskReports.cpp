/*
 * Builds texts from kernel message templates: one function puts an outcome word into a task's
 * closing line, the other turns a run of bad sectors into a message and clears the caller's count.
 */
#include "kernel/base/TaskReports.h"

#include "kernel/base/CKProgress.h"
#include "kernel/base/Events.h"
#include "kernel/base/KernelMessages.h"

CKString GetTaskResultText(uint32_t messageIndex, bool stopped)
{
    CKString text(GetKernelMessage(messageIndex));
    const int32_t mark = text.Find(u'~');
    if (mark < 0)
        return text;
    // The copy must come before text is cut, or the part after the mark would be lost. In "Format
    // ~" mark is 7, so text keeps "Format " with its blank.
    CKString after(text);
    after.Mid(static_cast<uint16_t>(mark + 1), 0xFFFF);
    text.Mid(0, static_cast<uint16_t>(mark));
    text += GetKernelMessage(stopped ? KernelMsg::Stopped : KernelMsg::Completed);
    text += after;
    return text;
}

void ReportBadSectors(bool write, int64_t first, int64_t& runLength, const CKString& name)
{
    if (runLength <= 0) {
        runLength = 0;
        return;
    }
    const char16_t* word = GetKernelMessage(write ? KernelMsg::Unwritable : KernelMsg::Unreadable);
    CKString text;
    if (runLength == 1) {
        text = GetKernelMessage(KernelMsg::BadSector);
        text.FormatStr(word);
        text.FormatDec(first);
    } else {
        text = GetKernelMessage(KernelMsg::BadSectorRun);
        text.FormatStr(word);
        text.FormatDec(first);
        // The end is inclusive: a run of 8 from sector 100 ends at 107.
        text.FormatDec(first + runLength - 1);
    }
    text.FormatStr(name);
    GetKernelProgress().Message(write ? MessageClass::BadSectorsWrite : MessageClass::BadSectorsRead, text);
    runLength = 0;
}
