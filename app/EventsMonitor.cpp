/*
 * Passes each kernel event to the registered listeners and, where an answer is due, falls back on
 * a box of its own. Status, task, question, message and error texts go through Shown first, so
 * listeners, boxes and the log carry the same wording. Relay walks a Snapshot and checks
 * IsListening before each call, with m_lock released during the call. Some calls are tied by
 * state: Error sets the browse flag that AskFileName consumes, AskFolder remembers the folder
 * cancelled last, and BeginTask resets both.
 */
#include "app/EventsMonitor.h"

#include "app/ApplicationLog.h"
#include "app/MessageButtons.h"
#include "app/ShownDeviceNames.h"
#include "app/ShownVolumeNames.h"
#include "app/TextConvert.h"
#include "app/UserPrompts.h"
#include "app/VisualingThread.h"

#include <algorithm>
#include <cstdio>

namespace {

// Shared by all monitors in the process, since the static IsBrowseRequested has no object to ask.
std::atomic<bool> g_browseRequested{false};

// A kernel text as the program shows it: a volume without a letter by its
// name, not by the number the kernel names it with, and a device as the
// views name it. A status line names the disk of the volume it analyses.
CKString Shown(const CKString& text, bool status = false)
{
    const std::u16string own = U16FromCKString(text);
    // For a status line the device names are replaced first and the volume names in that result;
    // other texts get the volume step only.
    const std::u16string shown = shownvolume::InText(status ? showndevice::InStatus(own) : own);
    // An unchanged text goes back as the kernel's own string, without a second conversion.
    return shown == own ? text : CKString(shown.c_str());
}

std::atomic<CEventsMonitor::BootSectorChooser> g_bootSectorChooser{nullptr};

} // namespace

bool CEventsMonitor::IsBrowseRequested()
{
    return g_browseRequested.load();
}

void CEventsMonitor::AddListener(Events* listener)
{
    std::lock_guard<std::mutex> g(m_lock);
    // Duplicates are not filtered: a listener added twice gets each relayed event twice and needs
    // two RemoveListener calls.
    m_listeners.push_back(listener);
}

void CEventsMonitor::RemoveListener(Events* listener)
{
    std::lock_guard<std::mutex> g(m_lock);
    auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
    if (it != m_listeners.end())
        m_listeners.erase(it);
}

size_t CEventsMonitor::GetListenerCount() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_listeners.size();
}

std::vector<Events*> CEventsMonitor::Snapshot() const
{
    std::lock_guard<std::mutex> g(m_lock);
    // The copy is complete before the guard releases the lock, so callers can walk it freely.
    return m_listeners;
}

bool CEventsMonitor::IsListening(Events* listener) const
{
    std::lock_guard<std::mutex> g(m_lock);
    return std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end();
}

// f runs without m_lock, so a listener may add or remove listeners from inside its handler;
// holding the non-recursive mutex there would deadlock. A listener removed by an earlier handler
// is skipped, and one added during the walk first hears the next event.
template <class F>
void CEventsMonitor::Relay(F&& f)
{
    for (Events* listener : Snapshot())
        if (IsListening(listener))
            f(listener);
}

void CEventsMonitor::ShowStatus(const CKString& kernelText)
{
    const CKString text = Shown(kernelText, true);
    Relay([&](Events* l) { l->ShowStatus(text); });
}

void CEventsMonitor::BeginTask(uint8_t taskKind)
{
    // A browse request or cancelled folder left from the previous task must not steer the first
    // question of this one.
    g_browseRequested.store(false);
    {
        std::lock_guard<std::mutex> g(m_folderLock);
        m_cancelledFolder.clear();
    }
    Relay([&](Events* l) { l->BeginTask(taskKind); });
}

void CEventsMonitor::EndTask()
{
    for (Events* listener : Snapshot()) {
        if (GetListenerCount() == 0)
            break; // the last listener left while handling it
        if (IsListening(listener))
            listener->EndTask();
    }
}

void CEventsMonitor::SetTaskTitle(const CKString& kernelText)
{
    const CKString text = Shown(kernelText);
    Relay([&](Events* l) { l->SetTaskTitle(text); });
}

void CEventsMonitor::SetTaskText(const CKString& kernelText)
{
    const CKString text = Shown(kernelText);
    Relay([&](Events* l) { l->SetTaskText(text); });
}

void CEventsMonitor::SetProgress(uint32_t partPermille, uint32_t totalPermille)
{
    Relay([&](Events* l) { l->SetProgress(partPermille, totalPermille); });
}

void CEventsMonitor::SetTimes(uint32_t elapsedSeconds, uint32_t remainingSeconds, const CKString& kernelText)
{
    const CKString text = Shown(kernelText);
    Relay([&](Events* l) { l->SetTimes(elapsedSeconds, remainingSeconds, text); });
}

bool CEventsMonitor::IsCancelled()
{
    // Written out instead of using Relay because the first listener that says yes settles it and
    // the rest are not asked. Without listeners nothing is cancelled.
    for (Events* listener : Snapshot())
        if (IsListening(listener) && listener->IsCancelled())
            return true;
    return false;
}

uint8_t CEventsMonitor::Confirm(uint8_t questionKind, const CKString& kernelText, uint8_t buttons)
{
    const CKString text = Shown(kernelText);
    // Zero means unanswered: the listeners are asked in order of registration until one returns
    // something else, and the box opens only if it is still zero.
    uint8_t answer = 0;
    for (Events* listener : Snapshot()) {
        if (!IsListening(listener))
            continue;
        answer = listener->Confirm(questionKind, text, buttons);
        if (answer)
            break;
    }
    // Applied after the listeners were asked and over whatever they returned, so this kind never
    // reaches the box or the question log.
    if (questionKind == ConfirmKind::SafeDefault)
        answer = ConfirmAnswer::Yes;
    if (answer == 0) {
        // The false here and in ButtonsToAnswerBits below selects the question set of bits; Error
        // passes true in both places. The two calls must agree, or a pressed button would be read
        // as an answer from the other set.
        uint32_t set = CMessageButtons::QuestionBitsToButtons(buttons, false);
        uint32_t pressed = ShowBox(u"Confirm", U16FromCKString(text), set, kIconQuestion);
        answer = CMessageButtons::ButtonsToAnswerBits(pressed, false);
        GetAppLog().WriteFormat(kLogQuestion, "%s with user response as %d", Utf8FromU16(U16FromCKString(text)).c_str(),
                                answer);
    }
    return answer;
}

int32_t CEventsMonitor::MessageLevel(uint8_t messageClass)
{
    switch (messageClass) {
    case MessageClass::BadSectorsRead:
    case MessageClass::BadSectorsWrite:
    case MessageClass::SkippedFailure:
    case MessageClass::MissingService:
        return kLogError;
    case MessageClass::Outcome:
    case MessageClass::ChoiceMade:
        return kLogInfo;
    // A class not listed above is logged as a warning, so a new failure class needs its own case
    // to count as an error.
    default:
        return kLogWarning;
    }
}

void CEventsMonitor::Message(uint8_t messageClass, const CKString& kernelText)
{
    const CKString text = Shown(kernelText);
    // Logged here once, whoever listens: the listeners only show it.
    if (text.GetLength() > 0)
        GetAppLog().Write(MessageLevel(messageClass), U16FromCKString(text));
    Relay([&](Events* l) { l->Message(messageClass, text); });
}

uint8_t CEventsMonitor::Error(uint8_t errorClass, const CKString& kernelText, uint8_t buttons)
{
    const CKString text = Shown(kernelText);
    // Done before any early return, so listeners show the error text even when it is skipped
    // without a box.
    Relay([&](Events* l) { l->SetTaskText(text); });

    // The setting covers device reads only, and only where the kernel offered Ignore; otherwise
    // the user is still asked.
    if (errorClass == ErrorClass::DeviceRead && m_ignoreErrors.load() && (buttons & ErrorAnswer::Ignore))
        return ErrorAnswer::Ignore;

    // Loaded once, so the ignore-all check and the flags set after the box concern the same
    // command even if SetCurrentCommand runs while the box is open.
    CVisualingThread* command = m_command.load();
    bool added = false;
    if (command) {
        if (command->IsIgnoreAll())
            return ErrorAnswer::Ignore;
        // With a command running, the user can always skip. If the kernel offers only Abort, the
        // box also gets Ignore and Ignore All, and added records that the kernel does not expect
        // those two.
        if (!(buttons & (ErrorAnswer::Ignore | ErrorAnswer::IgnoreAll))) {
            buttons |= ErrorAnswer::Ignore | ErrorAnswer::IgnoreAll;
            added = true;
        }
    }

    uint32_t set = CMessageButtons::QuestionBitsToButtons(buttons, true);
    uint32_t pressed = ShowBox(u"Error", U16FromCKString(text), set, kIconError);
    uint8_t answer = CMessageButtons::ButtonsToAnswerBits(pressed, true);

    // Each answered box overwrites the flag, so only the latest answer counts. The early returns
    // above leave it untouched.
    g_browseRequested.store((answer & ErrorAnswer::SpecifyNewFile) != 0);

    if (command) {
        // Set only: a Stop pressed earlier is never taken back by a later answer.
        if (answer == ErrorAnswer::IgnoreAll)
            command->SetIgnoreAll(true);
        if (answer == ErrorAnswer::Abort)
            command->SetAborted(true);
    }
    // Must stay after the flags are set. Example: the kernel offered only Abort and the user
    // presses Ignore All. The command gets its ignore-all flag but not its abort flag, and the
    // kernel receives Abort, an answer it knows, so it gives up this step while the command is not
    // marked as stopped.
    if (added && (answer == ErrorAnswer::Ignore || answer == ErrorAnswer::IgnoreAll))
        answer = ErrorAnswer::Abort;

    GetAppLog().WriteFormat(kLogDebug, "Err respond: %d", answer);
    return answer;
}

CKString CEventsMonitor::AskFileName(uint32_t, const CKString& prompt, const CKString& proposed)
{
    // The exchange takes the request as it reads it: one "specify new file" answer opens one file
    // dialog, and later calls return the proposed name without asking.
    if (!g_browseRequested.exchange(false))
        return proposed;
    std::u16string chosen;
    if (!AskSaveFile(U16FromCKString(prompt), U16FromCKString(proposed), chosen))
        return proposed;
    return CKString(chosen.c_str());
}

CKString CEventsMonitor::AskFolder(const CKString& prompt, const CKString& proposed)
{
    // Nobody to ask answers empty: the kernel stops rather than try the
    // folder that just failed again without a user to end it.
    if (!CanAskFolder())
        return CKString();
    const std::u16string question = U16FromCKString(proposed);
    std::u16string chosen;
    const bool picked = AskFolderPath(U16FromCKString(prompt), U16FromCKString(proposed), chosen) && !chosen.empty();
    // Locked only after the dialog has closed, so a BeginTask on another thread does not wait for
    // the user.
    std::lock_guard<std::mutex> g(m_folderLock);
    if (picked) {
        m_cancelledFolder.clear();
        return CKString(chosen.c_str());
    }
    // A cancel leaves the folder as it was: the kernel tries it again (room
    // may have been made there meanwhile). The same folder proposed and
    // cancelled again in a row answers empty, which ends the kernel's
    // operation: the user has no other way out of a folder that keeps
    // failing (the prompt names the next file, so it changes each time).
    if (m_cancelledFolder == question) {
        // Forgotten once it has ended an operation, so the count starts afresh. Cancelling D:\Out
        // three times in a row returns D:\Out, then empty, then D:\Out again.
        m_cancelledFolder.clear();
        return CKString();
    }
    m_cancelledFolder = question;
    return proposed;
}

void CEventsMonitor::OnFileFound(File* file, const CKString& name, const CKString& parentPath)
{
    Relay([&](Events* l) { l->OnFileFound(file, name, parentPath); });
}

void CEventsMonitor::OnFolderFound(Folder* folder, const CKString& name, const CKString& parentPath)
{
    Relay([&](Events* l) { l->OnFolderFound(folder, name, parentPath); });
}

void CEventsMonitor::OnPartitionFound(uint32_t position, uint8_t change, uint64_t firstSector, uint64_t sectorCount,
                                      uint8_t fsCode, const CKString& label, uint8_t quality)
{
    Relay([&](Events* l) { l->OnPartitionFound(position, change, firstSector, sectorCount, fsCode, label, quality); });
}

void CEventsMonitor::OnSignatureFileFound(uint64_t typeBit, uint64_t firstSector, uint64_t size,
                                          const CKString& displayName)
{
    Relay([&](Events* l) { l->OnSignatureFileFound(typeBit, firstSector, size, displayName); });
}

CEventsMonitor::BootSectorChooser CEventsMonitor::SetBootSectorChooser(BootSectorChooser chooser)
{
    return g_bootSectorChooser.exchange(chooser);
}

bool CEventsMonitor::ChooseBootSectorFor(CApplicationData* owner, tVECTOR<unsigned char>& primary,
                                         tVECTOR<unsigned char>& copy, tVECTOR<unsigned char>& templ)
{
    const BootSectorChooser chooser = g_bootSectorChooser.load();
    // False comes back before the three buffers are touched.
    if (!owner || !chooser)
        return false;
    return chooser(owner, primary, copy, templ);
}

bool CEventsMonitor::ChooseBootSector(uint32_t, tVECTOR<unsigned char>& primary, tVECTOR<unsigned char>& copy,
                                      tVECTOR<unsigned char>& templ)
{
    return ChooseBootSectorFor(m_owner, primary, copy, templ);
}
