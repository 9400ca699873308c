#pragma once
// A scripted, recording Events sink for kernel tests.
//
// Every call is recorded in order with its arguments (texts as UTF-8,
// numbers in decimal, vectors as their byte counts). Questions take their
// answers from per-kind queues, then from a default:
//   Confirm, Error             queued codes, else 0 (nobody answered)
//   IsCancelled                queued flags, else false
//   AskFileName, AskFolder     queued texts, else the proposed text
//   ChooseBootSector           queued choices, else false (cancel)
// OnFileFound/OnFolderFound keep the facades they receive in FoundFiles()
// and FoundFolders(); the test deletes them (File and Folder are complete
// types there, not here).
//
// Install it with kvtest::ScopedKernelEvents (restores the previous sink).
#include "kernel/base/Events.h"

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kvtest {

class FakeEvents : public Events {
public:
    struct Call {
        std::string name;              // "SetProgress"
        std::vector<std::string> args; // {"10", "20"}; texts unquoted
        std::vector<bool> isText;      // per argument: a text (quoted in Line)
        // "SetProgress(10, 20)", texts in double quotes: SetTaskTitle("Format completed")
        std::string Line() const;
    };

    // Decides ChooseBootSector: may rewrite the template, returns the answer.
    using BootSectorChoice = std::function<bool(tVECTOR<unsigned char>& primary, tVECTOR<unsigned char>& copy,
                                                tVECTOR<unsigned char>& templ)>;

    // Scripted answers, used in order; each queue falls back to its default.
    void QueueConfirm(uint8_t answer);
    void QueueError(uint8_t answer);
    void QueueCancelled(bool cancelled);
    void QueueFileName(const std::u16string& name);
    void QueueFolder(const std::u16string& folder);
    void QueueChooseBootSectorAnswer(bool answer);
    void QueueChooseBootSector(BootSectorChoice choice);

    uint8_t defaultConfirm = 0;
    uint8_t defaultError = 0;
    bool defaultCancelled = false;
    bool defaultChooseBootSector = false;

    // Runs after each call is recorded (before an answer is taken), e.g. to
    // advance a fake clock while the "user" thinks.
    std::function<void(const Call&)> onCall;

    // The record.
    std::vector<Call> Calls() const;
    std::vector<std::string> Lines() const;
    // Lines of the calls with this name only.
    std::vector<std::string> Lines(const std::string& name) const;
    size_t Count(const std::string& name) const;
    void ClearCalls();

    std::vector<File*> FoundFiles() const;
    std::vector<Folder*> FoundFolders() const;

    // Events
    void ShowStatus(const CKString& text) override;
    void BeginFolderRead(const CKString& path) override;
    void EndFolderRead() override;
    void BeginTask(uint8_t taskKind) override;
    void EndTask() override;
    void SetTaskTitle(const CKString& text) override;
    void SetTaskText(const CKString& text) override;
    void SetProgress(uint32_t partPermille, uint32_t totalPermille) override;
    void SetTimes(uint32_t elapsedSeconds, uint32_t remainingSeconds, const CKString& text) override;
    void OnSmartValue(uint64_t deviceKey, uint8_t attributeId, uint64_t rawValue) override;
    bool IsCancelled() override;
    uint8_t Confirm(uint8_t questionKind, const CKString& text, uint8_t buttons) override;
    void Message(uint8_t messageClass, const CKString& text) override;
    uint8_t Error(uint8_t errorClass, const CKString& text, uint8_t buttons) override;
    CKString AskFileName(uint32_t requestKind, const CKString& prompt, const CKString& proposed) override;
    CKString AskFolder(const CKString& prompt, const CKString& proposed) override;
    void OnFileFound(File* file, const CKString& name, const CKString& parentPath) override;
    void OnFolderFound(Folder* folder, const CKString& name, const CKString& parentPath) override;
    void OnPartitionFound(uint32_t position, uint8_t change, uint64_t firstSector, uint64_t sectorCount,
                          uint8_t fsCode, const CKString& label, uint8_t quality) override;
    void OnSignatureFileFound(uint64_t typeBit, uint64_t firstSector, uint64_t size,
                              const CKString& displayName) override;
    bool ChooseBootSector(uint32_t reserved, tVECTOR<unsigned char>& primary, tVECTOR<unsigned char>& copy,
                          tVECTOR<unsigned char>& templ) override;
    void OnImageChunkFile(const CKString& path) override;
    void Unused(uint32_t value1, uint32_t value2) override;

private:
    // Records the call, then runs onCall outside the lock.
    void Record(Call call);
    // The next scripted answer of a queue, else the fallback.
    template <typename T>
    T Next(std::deque<T>& queue, T fallback)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (queue.empty())
            return fallback;
        T value = std::move(queue.front());
        queue.pop_front();
        return value;
    }

    mutable std::mutex m_lock;
    std::vector<Call> m_calls;
    std::deque<uint8_t> m_confirm;
    std::deque<uint8_t> m_error;
    std::deque<bool> m_cancelled;
    std::deque<std::u16string> m_fileNames;
    std::deque<std::u16string> m_folders;
    std::deque<BootSectorChoice> m_choices;
    std::vector<File*> m_foundFiles;
    std::vector<Folder*> m_foundFolders;
};

// Installs a sink as the kernel's for one scope and puts the previous one back.
class ScopedKernelEvents {
public:
    explicit ScopedKernelEvents(Events* sink);
    ~ScopedKernelEvents();
    ScopedKernelEvents(const ScopedKernelEvents&) = delete;
    ScopedKernelEvents& operator=(const ScopedKernelEvents&) = delete;

private:
    Events* m_previous;
};

} // namespace kvtest
