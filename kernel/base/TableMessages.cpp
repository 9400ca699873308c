#include "kernel/base/TableMessages.h"

#include "kernel/base/CKProgress.h"
#include "kernel/base/ErrorText.h"
#include "kernel/base/KernelMessages.h"

namespace {
constexpr uint32_t kBadSignature = 21; // "Bad signature in sector %d on %s."
}

void ReportTableSectorError(uint16_t code, int64_t lba, const CKString& deviceName)
{
    CKString text(GetKernelMessage(KernelMsg::ReadSectorError));
    text.FormatStr(GetErrorText(code));
    text.FormatDec(lba);
    text.FormatStr(deviceName);
    GetKernelProgress().Message(1, text);
}

void ReportBadTableSignature(int64_t lba, const CKString& deviceName)
{
    CKString text(GetKernelMessage(kBadSignature));
    text.FormatDec(lba);
    text.FormatStr(deviceName);
    GetKernelProgress().Message(0, text);
}
