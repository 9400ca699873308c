#pragma once
// CImageOptions: the raw disk image of a device, a drive, a found partition
// or a partition. The command sets the target and the fields and runs the
// set in the processing dialog; its thread asks the target node to write
// the image through the kernel. Section "diskimage".
#include "app/CommandBase.h"
#include "nodes/CommandContext.h"
#include "nodes/ImageOptions.h"
#include "nodes/NodeTypes.h"

#include <cstdint>
#include <string>
#include <vector>

class CImageOptions : public CCommandPersistence,
                      public CCommandOptions,
                      public CSingleContext,
                      public sImageOptions {
public:
    explicit CImageOptions(Events* events, std::u16string section = u"diskimage");

    // "path", "chunked", "locked", "ratio". A ratio outside 0-9 or a flag
    // other than 0 or 1 reads as its default.
    void Save() override;
    void Load() override;
    void SetDefaults() override;

    // Devices, drives, found partitions and partitions: kept, with their
    // geometry and display name, the range reset to the whole target.
    // A file node leaves no target and answers true (nothing can be imaged
    // from it); anything else leaves no target and answers false.
    bool SetTarget(CNode* node) override;

    void Describe(std::u16string& text) override;
    platform::ThreadHandle Start() override;
    static uint32_t CreateImageThreadProc(void* options);

    std::u16string imageFolder;
    std::u16string imageName;
    std::u16string biosName;
    std::u16string imageType;
    std::u16string fileSystemText;
    bool chunked = false;
    std::vector<std::u16string> chunkFiles;
    sNodeGeometry geometry;

private:
    uint32_t Run() noexcept;
};
