// The image option set's work on images that exist: the descriptor read
// into the fields, the image opened from them (its device handed on to the
// views) or checked block by block.
#include "ui/commands/ImageCommand.h"

#include "app/AppModules.h"
#include "app/ApplicationLog.h"
#include "app/GenericException.h"
#include "app/KernelHold.h"
#include "app/Platform.h"
#include "app/ShownDeviceNames.h"
#include "app/TextConvert.h"
#include "kernel/api/Device.h"
#include "kernel/base/ImageVerify.h"
#include "kernel/api/Image.h"
#include "kernel/api/Root.h"
#include "kernel/base/ErrorCodes.h"
#include "nodes/RecoverPaths.h"
#include "ui/commands/CommandRun.h"
#include "ui/commands/CommandText.h"
#include "ui/commands/ImageDescriptor.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <mutex>

using commandtext::Decimal;
using commandtext::Fill;

namespace {

// Read by RunOpen on the command's thread while SetDeviceReceiver may replace it from another,
// hence atomic.
std::atomic<CImageOptions::DeviceReceiver> g_receiver{nullptr};

// The writer's descriptors stay below this; a larger file is no descriptor
// (a chunk file chosen by mistake) and is not read whole.
constexpr long kMaxDescriptorBytes = 65536;
// The kernel takes texts up to 65519 characters.
constexpr size_t kMaxCommandLength = 65000;
// Upper limit for the sector count and the first sector: 2^48 sectors of 512 bytes make 2^57
// bytes, which still fits an int64_t.
constexpr int64_t kMaxCount = int64_t(1) << 48;

[[noreturn]] void ThrowUnreadable(int64_t code)
{
    throw generic_exception(Fill(u"Unable to open Disk Image configuration file. Error[%d]", Decimal(code)),
                            kExRetryable);
}

// Strips spaces and tabs only. The second loop stops at from, so a text of blanks gives an empty
// string: three spaces end with from and to both 3.
std::u16string Trimmed(const std::u16string& s)
{
    size_t from = 0, to = s.size();
    while (from < to && (s[from] == u' ' || s[from] == u'\t'))
        ++from;
    while (to > from && (s[to - 1] == u' ' || s[to - 1] == u'\t'))
        --to;
    return s.substr(from, to - from);
}

// Image::Verify's flags as the reason shown to the user.
std::u16string VerifyReason(int32_t flags)
{
    // Negative values are taken out first: -1 has each bit set and would otherwise pass for a bad
    // check sum.
    if (flags < 0)
        return u"Invalid parameters";
    // With several flags set the first match is told: BadSum before Unreadable, and a missing
    // block for whatever is left.
    if (flags & ImageVerify::BadSum)
        return u"Invalid check sum.";
    if (flags & ImageVerify::Unreadable)
        return u"Source file read error.";
    return u"A block of the image is missing.";
}

} // namespace

CImageOptions::DeviceReceiver CImageOptions::SetDeviceReceiver(DeviceReceiver receiver)
{
    // Returns the receiver installed before, so that a caller can put it back; null takes the
    // receiver away.
    return g_receiver.exchange(receiver);
}

// The fields change only after the file has passed the checks on its presence and size, so a
// missing or oversized descriptor leaves the set as it was.
void CImageOptions::ReadDescriptor(const std::u16string& path)
{
    const uint32_t attributes = path.empty() ? platform::kNoAttributes : platform::PathAttributes(path);
    if (attributes == platform::kNoAttributes || (attributes & platform::kFolderAttribute))
        throw generic_exception(u"Disk Image configuration file doesn't exist.\nPlease, specify all options to open "
                                u"Disk Image manually.",
                                kExRetryable);
    std::FILE* file = platform::OpenFile(path, "rb");
    if (!file)
        ThrowUnreadable(errno);
    // Only the size is wanted from this handle; the values are read by path further down. A failed
    // seek or ftell gives -1 and ends in the same error as a file of 65537 bytes, while 65536
    // still passes.
    const bool sized = std::fseek(file, 0, SEEK_END) == 0;
    const long bytes = sized ? std::ftell(file) : -1;
    // Closed before the size is judged, because the throw would skip it.
    std::fclose(file);
    if (bytes < 0 || bytes > kMaxDescriptorBytes)
        ThrowUnreadable(kFileTooLarge);

    using imagedescriptor::Number;
    using imagedescriptor::Unescape;
    auto text = [&](const char16_t* key) { return Unescape(platform::ProfileGetString(path, u"PARAMS", key)); };
    // The upper limits passed in match the casts on the results: UINT32_MAX for the 32-bit fields,
    // 255 for the uint8_t file system.
    auto number = [&](const char16_t* key, int64_t fallback, int64_t high) {
        return Number(platform::ProfileGetString(path, u"PARAMS", key), fallback, 0, high);
    };
    imageFile = path;
    imageName = text(u"NAME");
    description = text(u"DESCRIPTION");
    biosName = text(u"BIOS");
    imageType = text(u"IMAGE_TYPE");
    // FILE_SYSTEM is read twice: here as text for the open command, below as a number for the
    // geometry.
    fileSystemText = text(u"FILE_SYSTEM");
    geometry.sectorsPerTrack = static_cast<uint32_t>(number(u"SECTORS_PER_TRACK", 63, UINT32_MAX));
    geometry.bytesPerSector = static_cast<uint32_t>(number(u"BYTES_PER_SECTOR", 512, UINT32_MAX));
    geometry.totalSectors = number(u"NUMBER_OF_SECTORS", 0, kMaxCount);
    geometry.firstSector = number(u"FIRST_SECTOR", 0, kMaxCount);
    geometry.fileSystem = static_cast<uint8_t>(number(u"FILE_SYSTEM", 16, 255));

    // Emptied first, or the chunks of an earlier descriptor would stay in front of the new ones.
    chunkFiles.clear();
    std::vector<std::u16string> lines;
    platform::ProfileGetSection(path, u"FILES", lines);
    for (const std::u16string& line : lines) {
        const size_t equals = line.find(u'=');
        if (equals == std::u16string::npos || EqualsNoCase(Trimmed(line.substr(0, equals)), u"NUMBER_OF_FILES"))
            continue;
        const std::u16string name = Unescape(Trimmed(line.substr(equals + 1)));
        bool known = name.empty();
        for (const std::u16string& chunk : chunkFiles)
            known = known || chunk == name;
        if (!known)
            chunkFiles.push_back(name);
    }
    lines.clear();
    platform::ProfileGetSection(path, u"CHECK", lines);
    // Only the first line of CHECK is kept, as plain text that GetOpenCommand passes on.
    checkText = lines.empty() ? std::u16string() : Trimmed(lines.front());
}

std::u16string CImageOptions::GetOpenCommand() const
{
    imagedescriptor::sOpenFields f;
    f.name = imageName;
    f.bios = biosName;
    f.imageType = imageType;
    f.fileSystem = fileSystemText;
    f.description = description;
    f.bytesPerSector = geometry.bytesPerSector;
    f.sectorsPerTrack = geometry.sectorsPerTrack;
    f.sectors = geometry.totalSectors;
    f.firstSector = geometry.firstSector;
    f.check = checkText;
    const std::u16string folder = GetPathFolder(imageFile, false);
    f.folder = folder == imageFile ? std::u16string() : folder;
    f.chunks = chunkFiles;
    return imagedescriptor::OpenCommand(f);
}

uint32_t CImageOptions::OpenImageThreadProc(void* options)
{
    return options ? static_cast<CImageOptions*>(options)->RunOpen(false) : 1;
}

uint32_t CImageOptions::ValidateImageThreadProc(void* options)
{
    return options ? static_cast<CImageOptions*>(options)->RunOpen(true) : 1;
}

// Opening and validating share the steps up to Image::Open and part after it. Being noexcept, this
// relies on RunCommandFrame to catch what the lambda throws.
uint32_t CImageOptions::RunOpen(bool validate) noexcept
{
    return RunCommandFrame(*this, u"Unknown error occurred while opening Disk Image.", [this, validate]() -> uint32_t {
        BeginProgress(0, 1, false);
        std::u16string command = GetOpenCommand();
        // Too many chunks for one kernel text: the kernel reads the
        // descriptor itself.
        if (command.size() > kMaxCommandLength && !imageFile.empty())
            command = imageFile;
        // Declared outside the kernel block so that the devices outlive the image and the lock.
        std::vector<std::unique_ptr<Device>> devices;
        {
            CKernelHold kernel;
            Root* root = CommandKernel();
            std::unique_ptr<Image> image(root ? root->GetImage() : nullptr);
            if (!image)
                throw generic_exception(u"Unable to Open Disk Image due to logical error", kExRetryable);
            // Whatever happens below, the image set is let go before the
            // interface.
            struct sClose {
                Image& image;
                ~sClose() { image.Close(false); }
            } close{*image};
            Message(kLogDebug, u"Opening disk image with command " + command);
            // Its volumes are told by the image in the log: the kernel names
            // an image's device "Image " and the descriptor's name.
            const showndevice::CMountScope disk(imageName.empty() ? std::u16string() : u"Image " + imageName);
            if (image->Open(CKString(command.c_str())) != 0) {
                const CKString reason = image->GetOpenError();
                throw generic_exception(Fill(u"Unable to open Disk Image. %s",
                                             reason.IsEmpty() ? u"Invalid parameters" : reason.c_str()),
                                        kExRetryable);
            }
            if (validate) {
                const int32_t flags = image->Verify();
                // After an abort the same reason is thrown as kExStopped instead of kExRetryable.
                if (flags != 0 && IsAborted())
                    throw generic_exception(u"Disk Image validation failed.\n" + VerifyReason(flags), kExStopped);
                if (flags != 0)
                    throw generic_exception(u"Disk Image validation failed.\n" + VerifyReason(flags), kExRetryable);
            } else {
                for (uint32_t i = 0; i < image->GetDeviceCount(); ++i)
                    if (Device* device = image->GetDevice(i))
                        devices.emplace_back(device);
                // The device list takes the image's device; the facades
                // stay valid with it.
                if (devices.empty() || image->Close(true) != 1) {
                    // Freed here, while the image and the kernel lock are still held; the vector's
                    // own destructor would run after both are gone.
                    devices.clear();
                    throw generic_exception(u"Unable to open Disk Image. Invalid parameters", kExRetryable);
                }
            }
        }
        if (validate) {
            Finish(u"Disk Image has been validated - no errors detected.", u"msg_di_validate");
            return 0;
        }
        // Outside the kernel lock: the views take it to make the nodes.
        const keptimages::sImage source{imageFile, description, {}};
        // A device is released only into a receiver. With none installed it stays with the vector
        // and is deleted when the lambda returns.
        for (std::unique_ptr<Device>& device : devices)
            if (DeviceReceiver receiver = g_receiver.load())
                receiver(device.release(), source);
        Finish(u"Disk Image has been successfully opened.\nSee opened Disk Image as a Physical Disk in the devices "
               u"tree.",
               u"msg_di_open");
        return 0;
    });
}
