#pragma once
// CPCInfoOptions: writes the hardware information file (the kernel's XML
// description of the machine's storage devices) on its own thread, then
// offers to open it. Section "pcinfo". The kernel is the commands' one
// (CommandKernel); the program installs how the user is offered the file.
#include "app/CommandBase.h"

#include <cstdint>
#include <string>

class CPCInfoOptions : public CCommandPersistence, public CCommandOptions {
public:
    explicit CPCInfoOptions(Events* events, std::u16string section = u"pcinfo");

    // "path": the file last written.
    void Save() override;
    void Load() override;
    void SetDefaults() override {}

    void Describe(std::u16string& text) override;
    // Takes the path as it stands now: a later command's path does not
    // reach a run that has started.
    platform::ThreadHandle Start() override;
    static uint32_t SavePcInfoThreadProc(void* options);
    // The work of one run, on the run's own copy of the path.
    void SaveHardwareInfo(const std::u16string& file);

    // Offers the written file to the user (asks, and opens it on Yes).
    using ReviewOffer = void (*)(const std::u16string& path);
    static ReviewOffer SetReviewOffer(ReviewOffer offer);

    std::u16string path;
    int64_t creationTime = 0;

private:
    static uint32_t RunCopied(void* job);
    uint32_t Run(const std::u16string& file) noexcept;
    std::u16string Report(const std::u16string& file) const;
};
