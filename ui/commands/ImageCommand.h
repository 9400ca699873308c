#pragma once
// CImageOptions: the raw disk image of a device, a drive, a found partition
// or a partition. The command sets the target and the fields and runs the
// set in the processing dialog; its thread asks the target node to write
// the image through the kernel. The same set opens or checks an image that
// exists: its descriptor read into the fields, the image opened by the
// kernel from them. Section "diskimage".
#include "app/CommandBase.h"
#include "nodes/CommandContext.h"
#include "nodes/KeptImages.h"
#include "nodes/ImageOptions.h"
#include "nodes/NodeTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Device;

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
    // geometry and display name, the range reset to the whole target. A
    // disk image file (".dim", any case) is kept with the geometry as it
    // was; another file leaves no target and answers true (nothing can be
    // imaged from it); anything else leaves no target and answers false.
    bool SetTarget(CNode* node) override;

    void Describe(std::u16string& text) override;
    // Runs the task chosen: writing an image (the default), opening or
    // checking an existing one.
    platform::ThreadHandle Start() override;
    static uint32_t CreateImageThreadProc(void* options);
    static uint32_t OpenImageThreadProc(void* options);
    static uint32_t ValidateImageThreadProc(void* options);

    enum class eTask { Create, Open, Validate };
    eTask task = eTask::Create;

    // An existing image's descriptor (a path the system opens) into the
    // fields: the path becomes the image file; names, geometry and chunk
    // files from its sections. Throws a generic_exception (kind 1) when
    // the file is missing or cannot be read as a descriptor.
    void ReadDescriptor(const std::u16string& path);
    // The text the kernel opens the image from (Image::Open), built from
    // the fields.
    std::u16string GetOpenCommand() const;

    // Where an opened image's device goes, with the descriptor file and the
    // description it was opened from (the frame makes its node); null drops
    // it, the kernel's device list keeps it. Returns the previous.
    using DeviceReceiver = void (*)(Device* device, const keptimages::sImage& source);
    static DeviceReceiver SetDeviceReceiver(DeviceReceiver receiver);

    std::u16string imageFolder;
    std::u16string imageName;
    std::u16string biosName;
    std::u16string imageType;
    std::u16string fileSystemText;
    bool chunked = false;
    std::vector<std::u16string> chunkFiles;
    std::u16string checkText; // the descriptor's sum line; empty when none was read
    sNodeGeometry geometry;

private:
    uint32_t Run() noexcept;
    uint32_t RunOpen(bool validate) noexcept;
};
