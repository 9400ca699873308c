/*
 * Logs exceptions and shows them as message boxes. All paths end in ShowErrorMessage, which logs
 * first and then picks the box by kind; plain texts and foreign exceptions are wrapped in a
 * generic_exception on the way. InstallExceptionPath hands the boundary reporter to the framework.
 */
#include "app/shell/ErrorBox.h"

#include "app/ApplicationLog.h"
#include "app/MessageButtons.h"
#include "app/TextConvert.h"
#include "app/shell/MessageBox.h"
#include "app/shell/WideString.h"
#include "framework/ExceptionBoundary.h"

uint32_t ShowErrorMessage(const generic_exception& e, uint32_t buttons)
{
    GetAppLog().WriteException(e);
    switch (e.Kind()) {
    case kExError:
    case kExRetryable:
    case kExSevere:
        return CMessageBox::Show(L"Error", ToWide(e.Describe()), buttons, kIconError);
    case kExWarning:
        // A warning offers only OK, whatever buttons the caller asked for.
        return CMessageBox::Show(L"Warning", ToWide(e.Describe()), kMbOK, kIconWarning);
    default:
        return 0;
    }
}

uint32_t ShowErrorText(const std::u16string& text, int32_t kind)
{
    return ShowErrorMessage(generic_exception(text, kind, 0), kMbOK);
}

void ReportBoundaryException(std::exception_ptr error)
{
    // Rethrowing brings back the exception's type for the handlers. The pointer must not be null.
    try {
        std::rethrow_exception(error);
    } catch (const generic_exception& e) {
        ShowErrorMessage(e, kMbOK);
    } catch (const std::exception& e) {
        ShowErrorText(U16FromUtf8(e.what()), kExError);
    } catch (...) {
        ShowErrorText(u"Unknown exception.", kExError);
    }
}

void InstallExceptionPath()
{
    framework::SetExceptionReporter(&ReportBoundaryException);
}
