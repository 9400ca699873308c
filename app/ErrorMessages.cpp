/*
 * Logs every exception before its kind is looked at, so kinds that open no box still leave a
 * trace.
 */
#include "app/ErrorMessages.h"

#include "app/ApplicationLog.h"
#include "app/MessageButtons.h"
#include "app/UserPrompts.h"

uint32_t ShowErrorMessage(const generic_exception& e, uint32_t buttons)
{
    GetAppLog().WriteException(e);
    switch (e.Kind()) {
    case kExError:
    case kExRetryable:
    case kExSevere:
        return ShowBox(u"Error", e.Describe(), buttons, kIconError);
    // The caller's buttons are not used here: a warning offers OK alone.
    case kExWarning:
        return ShowBox(u"Warning", e.Describe(), kMbOK, kIconWarning);
    default:
        return 0;
    }
}

uint32_t ShowErrorText(const std::u16string& text, int32_t kind)
{
    return ShowErrorMessage(generic_exception(text, kind, 0), kMbOK);
}
