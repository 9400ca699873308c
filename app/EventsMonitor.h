#pragma once
// CEventsMonitor: the one Events sink the kernel reports to. It relays each
// event to the listeners registered at that moment (the main window always,
// the processing dialog while a command runs) and answers the questions
// itself when no listener does: the "Confirm" and "Error" boxes, file names,
// folders; it links the kernel's errors to the running command's flags and
// writes the kernel's messages to the application log.
//
// Listeners are registered on the user-interface thread while workers
// report: the list is guarded and each event is delivered over a copy,
// outside the lock, skipping a listener that left meanwhile.
#include "kernel/base/Events.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

class CVisualingThread;
class CApplicationData;

class CEventsMonitor : public Events {
public:
    explicit CEventsMonitor(CApplicationData* owner = nullptr) : m_owner(owner) {}
    ~CEventsMonitor() override = default;
    CEventsMonitor(const CEventsMonitor&) = delete;
    CEventsMonitor& operator=(const CEventsMonitor&) = delete;

    void AddListener(Events* listener);
    void RemoveListener(Events* listener);
    size_t GetListenerCount() const;

    // The running command (its ignore-all and abort flags answer errors), or null.
    void SetCurrentCommand(CVisualingThread* command) { m_command.store(command); }
    CVisualingThread* GetCurrentCommand() const { return m_command.load(); }
    // [general] ignore: device read errors are skipped without asking.
    void SetIgnoreErrors(bool on) { m_ignoreErrors.store(on); }
    bool GetIgnoreErrors() const { return m_ignoreErrors.load(); }
    CApplicationData* GetOwner() const { return m_owner; }

    // The browse-requested flag: the last Error answer asked for a new file.
    static bool IsBrowseRequested();
    // The application log's level of a kernel message class: bad sectors
    // and other failures are errors, outcomes information, the rest
    // warnings. Message writes each text to the log at that level and
    // hands it on to the listeners with its class.
    static int32_t MessageLevel(uint8_t messageClass);

    // What chooses the boot sector a partition restore writes: the program
    // installs it (the restore command's analysis and, where that leaves
    // the choice open, the user). It gets the data object that owns the
    // monitor; without a chooser or an owner the restore does not go on.
    using BootSectorChooser = bool (*)(CApplicationData* owner, tVECTOR<unsigned char>& primary,
                                       tVECTOR<unsigned char>& copy, tVECTOR<unsigned char>& templ);
    // Installs the chooser for the process; returns the previous one.
    static BootSectorChooser SetBootSectorChooser(BootSectorChooser chooser);
    // The installed chooser's answer for the owner (false without either).
    static bool ChooseBootSectorFor(CApplicationData* owner, tVECTOR<unsigned char>& primary,
                                    tVECTOR<unsigned char>& copy, tVECTOR<unsigned char>& templ);

    void ShowStatus(const CKString& text) override;
    void BeginFolderRead(const CKString&) override {}
    void EndFolderRead() override {}
    void BeginTask(uint8_t taskKind) override;
    void EndTask() override;
    void SetTaskTitle(const CKString& text) override;
    void SetTaskText(const CKString& text) override;
    void SetProgress(uint32_t partPermille, uint32_t totalPermille) override;
    void SetTimes(uint32_t elapsedSeconds, uint32_t remainingSeconds, const CKString& text) override;
    void OnSmartValue(uint64_t, uint8_t, uint64_t) override {}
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
    void OnImageChunkFile(const CKString&) override {}
    void Unused(uint32_t, uint32_t) override {}

private:
    std::vector<Events*> Snapshot() const;
    bool IsListening(Events* listener) const;
    // Calls f on every listener of a snapshot that is still registered.
    template <class F>
    void Relay(F&& f);

    std::atomic<bool> m_ignoreErrors{false};
    mutable std::mutex m_lock;
    std::vector<Events*> m_listeners;
    CApplicationData* m_owner;
    std::atomic<CVisualingThread*> m_command{nullptr};
    // The proposed folder of the folder question the user cancelled last,
    // until a folder is chosen or a task begins.
    std::mutex m_folderLock;
    std::u16string m_cancelledFolder;
};
