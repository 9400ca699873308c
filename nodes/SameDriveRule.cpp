/*
 * Decides whether a recovery may write to the drive its data is read from, and leaves the outcome
 * in the log or as an exception. One routine serves files and folders, with the wording taken from
 * one of two text sets. The caller's options carry the answer between calls: once "same" is on,
 * later calls with those options log a warning and ask nothing.
 */
#include "nodes/SameDriveRule.h"

#include "app/ApplicationLog.h"
#include "app/GenericException.h"
#include "app/MessageButtons.h"
#include "nodes/Node.h"
#include "nodes/NodeQuestions.h"
#include "nodes/NodeText.h"
#include "nodes/RecoverOptions.h"

namespace {

struct sSameDriveTexts {
    const char16_t* allowed;   // logged when "same" is on
    // Shown as it stands, while allowed and declined are filled with the name, so '%s' belongs
    // only in those two.
    const char16_t* question;  // asked otherwise
    const char16_t* confirmed; // shown and logged after Yes
    const char16_t* declined;  // the exception after No
};

const sSameDriveTexts kFileTexts = {
    u"File '%s' will be recovered to the same drive where deleted data located.",
    u"We do NOT recommend that you save a recovered file to the same drive location due to the danger of "
    u"permanently overwriting your valuable deleted data.\nAre you sure you want to recover file(s) to the same "
    u"drive?",
    u"Writing over the same drive location has been confirmed. Danger of unrecoverable data loss now exists.",
    u"Recovery of file '%s' to the same drive has been declined.",
};

const sSameDriveTexts kFolderTexts = {
    u"Folder '%s' will be recovered to the same drive where deleted data located.",
    u"We do NOT recommend that you save a recovered folder to the same drive location due to the danger of "
    u"permanently overwriting valuable deleted data.\nAre you sure you want to recover to the same drive?",
    u"Writing to same drive has been confirmed. Danger of unrecoverable data loss now exists.",
    u"Recovery of folder '%s' to the same drive has been declined.",
};

} // namespace

void ConfirmSameDrive(CNode* node, sRecoverOptions& o, const std::u16string& name, bool folder)
{
    const sSameDriveTexts& t = folder ? kFolderTexts : kFileTexts;
    if (o.same) {
        node->Message(kLogWarning, nodetext::Fill(t.allowed, name));
        return;
    }
    // Yes, Yes to All, No: the box's rightmost button, No, has the focus.
    const uint32_t answer = nodequestion::Ask(u"Warning", t.question, kMbYes | kMbYesToAll | kMbNo, kIconWarning);
    // An answer other than the two kinds of Yes is a refusal; the throw comes before the options
    // change or a confirmation is logged.
    if (answer != kMbYes && answer != kMbYesToAll)
        throw generic_exception(nodetext::Fill(t.declined, name), kExStopped);
    // A plain Yes leaves the option off, so the next call with these options asks again.
    if (answer == kMbYesToAll)
        o.same = true;
    nodequestion::Ask(u"Warning", t.confirmed, kMbOK, kIconInformation);
    node->Message(kLogWarning, t.confirmed);
}
