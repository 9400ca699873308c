/*
 * Turns each callback of the kernel's event interface into a Call record and answers those that
 * ask something. An override builds its Call with CallBuilder and passes it to Record, which
 * stores it and runs onCall; only then does a question take its answer through Next, so the hook
 * can still queue the answer to the question it is seeing. One mutex guards the record, the answer
 * queues and the found lists. The default answers and onCall are read without it, so set them
 * before other threads call in.
 */
#include "tests/support/FakeEvents.h"

#include "kernel/base/EventsSink.h"
#include "tests/support/Utf8Text.h"

#include <utility>

namespace kvtest {

namespace {

// Builds a Call argument by argument.
class CallBuilder {
public:
    explicit CallBuilder(const char* name) { m_call.name = name; }
    // The uint64_t parameter makes a uint8_t code print as a number: 7 gives "7", not the
    // character with that code.
    CallBuilder& Num(uint64_t value) { return Add(std::to_string(value), false); }
    CallBuilder& Text(const CKString& text) { return Add(Utf8(text), true); }
    // Moves the call out, so the builder is spent afterwards and Take has to end the chain.
    FakeEvents::Call Take() { return std::move(m_call); }

private:
    // The one place that grows args and isText, which keeps them index for index: Num(10) then
    // Text of ab gives {"10", "ab"} and {false, true}.
    CallBuilder& Add(std::string value, bool text)
    {
        m_call.args.push_back(std::move(value));
        m_call.isText.push_back(text);
        return *this;
    }
    FakeEvents::Call m_call;
};

} // namespace

std::string FakeEvents::Call::Line() const
{
    std::string line = name + "(";
    for (size_t i = 0; i < args.size(); ++i) {
        if (i > 0)
            line += ", ";
        // A Call filled by hand may have fewer flags than arguments; an argument without a flag
        // prints unquoted.
        const bool quoted = i < isText.size() && isText[i];
        line += quoted ? "\"" + args[i] + "\"" : args[i];
    }
    return line + ")";
}

void FakeEvents::QueueConfirm(uint8_t answer)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_confirm.push_back(answer);
}

void FakeEvents::QueueError(uint8_t answer)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_error.push_back(answer);
}

void FakeEvents::QueueCancelled(bool cancelled)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_cancelled.push_back(cancelled);
}

void FakeEvents::QueueFileName(const std::u16string& name)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_fileNames.push_back(name);
}

void FakeEvents::QueueFolder(const std::u16string& folder)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_folders.push_back(folder);
}

void FakeEvents::QueueChooseBootSectorAnswer(bool answer)
{
    // Wraps the fixed answer in a choice that ignores the buffers, so both kinds share one queue
    // and keep their order. The lock is left to QueueChooseBootSector, as m_lock is not recursive.
    QueueChooseBootSector([answer](tVECTOR<unsigned char>&, tVECTOR<unsigned char>&, tVECTOR<unsigned char>&) {
        return answer;
    });
}

void FakeEvents::QueueChooseBootSector(BootSectorChoice choice)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_choices.push_back(std::move(choice));
}

std::vector<FakeEvents::Call> FakeEvents::Calls() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Returns a copy made under the lock. Lines and Count walk such a copy, so kernel threads can
    // go on recording meanwhile, and those later calls are not in the result.
    return m_calls;
}

std::vector<std::string> FakeEvents::Lines() const
{
    std::vector<std::string> lines;
    for (const Call& call : Calls())
        lines.push_back(call.Line());
    return lines;
}

std::vector<std::string> FakeEvents::Lines(const std::string& name) const
{
    std::vector<std::string> lines;
    for (const Call& call : Calls())
        if (call.name == name)
            lines.push_back(call.Line());
    return lines;
}

size_t FakeEvents::Count(const std::string& name) const
{
    size_t n = 0;
    for (const Call& call : Calls())
        n += call.name == name ? 1 : 0;
    return n;
}

// Forgets the recorded calls only: queued answers still wait for their questions, and the found
// files and folders stay listed.
void FakeEvents::ClearCalls()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_calls.clear();
}

// Copies the pointers, not the objects. The list is never emptied, so a second call returns the
// same pointers again; delete through one result only.
std::vector<File*> FakeEvents::FoundFiles() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_foundFiles;
}

std::vector<Folder*> FakeEvents::FoundFolders() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_foundFolders;
}

void FakeEvents::Record(Call call)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Stored as a copy, because onCall below still needs the call and m_calls may be changed
        // by another thread once the lock is released.
        m_calls.push_back(call);
    }
    // The lock is released by now, so the hook may use Calls, Count or the Queue methods, which
    // take it themselves; holding it here would lock a non-recursive mutex twice on one thread.
    if (onCall)
        onCall(call);
}

void FakeEvents::ShowStatus(const CKString& text)
{
    Record(CallBuilder("ShowStatus").Text(text).Take());
}

void FakeEvents::BeginFolderRead(const CKString& path)
{
    Record(CallBuilder("BeginFolderRead").Text(path).Take());
}

void FakeEvents::EndFolderRead()
{
    Record(CallBuilder("EndFolderRead").Take());
}

void FakeEvents::BeginTask(uint8_t taskKind)
{
    Record(CallBuilder("BeginTask").Num(taskKind).Take());
}

void FakeEvents::EndTask()
{
    Record(CallBuilder("EndTask").Take());
}

void FakeEvents::SetTaskTitle(const CKString& text)
{
    Record(CallBuilder("SetTaskTitle").Text(text).Take());
}

void FakeEvents::SetTaskText(const CKString& text)
{
    Record(CallBuilder("SetTaskText").Text(text).Take());
}

void FakeEvents::SetProgress(uint32_t partPermille, uint32_t totalPermille)
{
    Record(CallBuilder("SetProgress").Num(partPermille).Num(totalPermille).Take());
}

void FakeEvents::SetTimes(uint32_t elapsedSeconds, uint32_t remainingSeconds, const CKString& text)
{
    Record(CallBuilder("SetTimes").Num(elapsedSeconds).Num(remainingSeconds).Text(text).Take());
}

void FakeEvents::OnSmartValue(uint64_t deviceKey, uint8_t attributeId, uint64_t rawValue)
{
    Record(CallBuilder("OnSmartValue").Num(deviceKey).Num(attributeId).Num(rawValue).Take());
}

bool FakeEvents::IsCancelled()
{
    Record(CallBuilder("IsCancelled").Take());
    // Each poll uses up one flag, and a cancellation does not stick: with false, false, true
    // queued, the third poll cancels and the fourth gets defaultCancelled.
    return Next(m_cancelled, defaultCancelled);
}

uint8_t FakeEvents::Confirm(uint8_t questionKind, const CKString& text, uint8_t buttons)
{
    Record(CallBuilder("Confirm").Num(questionKind).Text(text).Num(buttons).Take());
    // The code is returned as scripted, without a check against the buttons offered.
    return Next(m_confirm, defaultConfirm);
}

void FakeEvents::Message(uint8_t messageClass, const CKString& text)
{
    Record(CallBuilder("Message").Num(messageClass).Text(text).Take());
}

uint8_t FakeEvents::Error(uint8_t errorClass, const CKString& text, uint8_t buttons)
{
    Record(CallBuilder("Error").Num(errorClass).Text(text).Num(buttons).Take());
    return Next(m_error, defaultError);
}

CKString FakeEvents::AskFileName(uint32_t requestKind, const CKString& prompt, const CKString& proposed)
{
    Record(CallBuilder("AskFileName").Num(requestKind).Text(prompt).Text(proposed).Take());
    // The proposal goes in as a std::u16string because Next needs the queue's own type. It is used
    // only when no name is queued.
    return CKString(Next(m_fileNames, std::u16string(proposed.c_str())).c_str());
}

CKString FakeEvents::AskFolder(const CKString& prompt, const CKString& proposed)
{
    Record(CallBuilder("AskFolder").Text(prompt).Text(proposed).Take());
    return CKString(Next(m_folders, std::u16string(proposed.c_str())).c_str());
}


void FakeEvents::OnFileFound(File* file, const CKString& name, const CKString& parentPath)
{
    Record(CallBuilder("OnFileFound").Text(name).Text(parentPath).Take());
    // Taken after Record, which locks m_lock itself. So onCall runs before the file is in
    // FoundFiles, and the Call holds only its name and parent path.
    std::lock_guard<std::mutex> guard(m_lock);
    m_foundFiles.push_back(file);
}

void FakeEvents::OnFolderFound(Folder* folder, const CKString& name, const CKString& parentPath)
{
    Record(CallBuilder("OnFolderFound").Text(name).Text(parentPath).Take());
    // Same order as for files: the hook sees the call before the folder is listed.
    std::lock_guard<std::mutex> guard(m_lock);
    m_foundFolders.push_back(folder);
}

void FakeEvents::OnPartitionFound(uint32_t position, uint8_t change, uint64_t firstSector, uint64_t sectorCount,
                                  uint8_t fsCode, const CKString& label, uint8_t quality)
{
    Record(CallBuilder("OnPartitionFound")
               .Num(position)
               .Num(change)
               .Num(firstSector)
               .Num(sectorCount)
               .Num(fsCode)
               .Text(label)
               .Num(quality)
               .Take());
}

void FakeEvents::OnSignatureFileFound(uint64_t typeBit, uint64_t firstSector, uint64_t size,
                                      const CKString& displayName)
{
    Record(CallBuilder("OnSignatureFileFound").Num(typeBit).Num(firstSector).Num(size).Text(displayName).Take());
}

bool FakeEvents::ChooseBootSector(uint32_t reserved, tVECTOR<unsigned char>& primary, tVECTOR<unsigned char>& copy,
                                  tVECTOR<unsigned char>& templ)
{
    // Records the byte counts before the choice runs, so a template it resizes still shows its
    // size on entry.
    Record(CallBuilder("ChooseBootSector")
               .Num(reserved)
               .Num(primary.GetCount())
               .Num(copy.GetCount())
               .Num(templ.GetCount())
               .Take());
    // An empty function stands for a queue that has run out, since the default is a plain bool and
    // not a choice. The choice runs after Next has released the lock, so it may call back into
    // this object.
    BootSectorChoice choice = Next(m_choices, BootSectorChoice());
    return choice ? choice(primary, copy, templ) : defaultChooseBootSector;
}

void FakeEvents::OnImageChunkFile(const CKString& path)
{
    Record(CallBuilder("OnImageChunkFile").Text(path).Take());
}

void FakeEvents::Unused(uint32_t value1, uint32_t value2)
{
    Record(CallBuilder("Unused").Num(value1).Num(value2).Take());
}

// The current sink is saved in the initializer, before the body replaces it. The new sink is not
// owned and has to outlive this scope.
ScopedKernelEvents::ScopedKernelEvents(Events* sink) : m_previous(GetKernelEvents())
{
    SetKernelEvents(sink);
}

ScopedKernelEvents::~ScopedKernelEvents()
{
    // Nested scopes have to end in reverse order, as each puts back the sink it found.
    SetKernelEvents(m_previous);
}

} // namespace kvtest
