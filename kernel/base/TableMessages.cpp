/*
 * Fills message templates with the details of a table sector and passes them to the kernel's
 * progress object, each under its own message class.
 */
#include "kernel/base/TableMessages.h"

#include "kernel/base/CKProgress.h"
#include "kernel/base/ErrorText.h"
#include "kernel/base/Events.h"
#include "kernel/base/KernelMessages.h"

void ReportTableSectorError(uint16_t code, int64_t lba, const CKString& deviceName)
{
    CKString text(GetKernelMessage(KernelMsg::ReadSectorError));
    // These calls follow the order of the template's placeholders: error text, sector, device.
    text.FormatStr(GetErrorText(code));
    text.FormatDec(lba);
    text.FormatStr(deviceName);
    GetKernelProgress().Message(MessageClass::NotRead, text);
}

void ReportBadTableSignature(int64_t lba, const CKString& deviceName)
{
    CKString text(GetKernelMessage(KernelMsg::BadSignature));
    text.FormatDec(lba);
    text.FormatStr(deviceName);
    GetKernelProgress().Message(MessageClass::NoTableSignature, text);
}
