// Letter and label changes of a drive node.
#include "app/ApplicationLog.h"
#include "app/GenericException.h"
#include "kernel/api/LogicalDrives.h"
#include "nodes/NodeDrive.h"

// Takes an index, so 4 stands for E:, and writes nothing to the log, unlike ChangeLetter. The
// held-letter test must come before the kernel call, and the caches are dropped only once the
// kernel has accepted the change.
void CNodeDrive::AssignLetter(uint8_t letter)
{
    if (!m_drive)
        throw generic_exception(u"Unable to change drive letter.", kExError);
    RefuseHeldLetter(letter);
    if (!m_drive->ChangeLetter(letter))
        throw generic_exception(u"New drive letter assignment has been failed", kExError);
    ResetCache();
}

void CNodeDrive::ChangeLetter(char16_t letter)
{
    if (!m_drive)
        throw generic_exception(u"Unable to change drive letter", kExError);
    // Built before the change, while GetDriveName still gives the old letter.
    std::u16string text = u"Change drive letter '" + GetDriveName() + u"' to '" + std::u16string(1, letter) +
                          u":' for the drive " + GetDisplayName();
    Message(kLogInfo, text);
    // Anything but a letter would reach the kernel as "remove the letter".
    if (letter < u'A' || letter > u'Z')
        throw generic_exception(u"New drive letter assignment has been failed", kExError);
    // Only capitals get this far, so 'E' becomes 4 and a lower-case 'e' has already been refused.
    const uint8_t index = static_cast<uint8_t>(letter - u'A');
    RefuseHeldLetter(index);
    if (!m_drive->ChangeLetter(index))
        throw generic_exception(u"New drive letter assignment has been failed", kExError);
    Message(kLogSuccess, u"New drive letter has been assigned successfully");
    ResetCache();
}

// A letter another volume holds is refused before anything changes: the
// kernel would drop this drive's own letter first and then fail.
void CNodeDrive::RefuseHeldLetter(uint8_t letter)
{
    // An index above 25 removes the letter, so no other volume can hold it; leaving here also
    // keeps the shift below within 32 bits.
    if (letter > 25)
        return;
    const std::u16string own = GetDriveName();
    const char16_t wanted = static_cast<char16_t>(u'A' + letter);
    // The drive's own letter has its bit set in the mask too, yet must not count as held. For
    // index 4 a name starting with 'E' or 'e' passes, otherwise bit 0x10 decides.
    const bool ownLetter = !own.empty() && (own[0] == wanted || own[0] == wanted + (u'a' - u'A'));
    const uint32_t used = GetLogicalDriveMask();
    if (!ownLetter && (used & (1u << letter)))
        throw generic_exception(u"New drive letter assignment has been failed", kExError);
}

void CNodeDrive::SetVolumeLabel(const std::u16string& label)
{
    if (!m_drive)
        throw generic_exception(u"Unable to change drive label.", kExError);
    if (!m_drive->SetLabel(CKString(label.c_str()))) {
        std::u16string text(u"New drive label (%s) assignment has been failed");
        text.replace(text.find(u"%s"), 2, label);
        throw generic_exception(text, kExError);
    }
    ResetCache();
}
