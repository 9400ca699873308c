// hex_scroll_bench IMAGE MODE [ARG]
//   pages GIB    page-downs over the first GIB GiB as the control paints them
//                (40 rows a page, every row's offset, digits and characters
//                formatted); then thumb jumps to random places of the disk.
//                Prints bytes per second and the peak memory after the
//                page-downs and at the end.
//   undo COUNT   COUNT bytes typed one by one, then undone one by one; prints
//                both times and the undo list's bytes per record.
#include "app/TextFormats.h"
#include "kernel/api/CIRoot.h"
#include "kernel/api/KernelInterfaces.h"
#include "kernel/os/CKPlatform.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "ui/hexedit/HexEditing.h"
#include "ui/hexedit/HexLayout.h"
#include "ui/hexedit/ViewContextKinds.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// The process's peak resident memory in KiB (VmHWM).
long PeakKiB()
{
    // The value follows the six characters of the label; stol skips the blanks before the number
    // and stops at the unit. Where the file or the line is missing, the result is -1.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// One paint of a page: what the control formats for each row.
uint64_t PaintPage(CViewContext& context, const CHexLayout& layout, std::string& canvas)
{
    // The sum depends on each byte read, and the caller prints the total, so the formatting work
    // cannot be optimised away.
    uint64_t checksum = 0;
    canvas.clear();
    const int rows = layout.RowsPerPage();
    // The second condition ends the page at the last line, so a page at the end of the disk may
    // have fewer rows.
    for (int r = 0; r < rows && layout.GetTop() + r < context.GetLineCount(); ++r) {
        const int64_t line = layout.GetTop() + r;
        HexLineState state;
        HexLinePtr l = context.GetLine(line, &state);
        char offset[32];
        const int n = std::snprintf(offset, sizeof offset, "%08" PRIu64, static_cast<uint64_t>(line) * 16);
        canvas.append(offset, static_cast<size_t>(n));
        for (int k = 0; k < 16; ++k) {
            // A line that the context cannot supply keeps these question marks for its 16 bytes,
            // and adds no characters and nothing to the checksum.
            char digits[3] = {'?', '?', 0};
            if (l) {
                FormatHexByteA(digits, l->GetByte(k));
                canvas += ShownChar(l->GetByte(k));
                checksum += l->GetByte(k);
            }
            canvas.append(digits, 2);
        }
    }
    return checksum + canvas.size();
}

struct Kernel {
    // Each early return leaves device null. The object still exists then, so users must test
    // device before going on.
    explicit Kernel(const std::string& image)
    {
        Platform().Reset();
        if (!DeviceMap::LoadText("disk 0 \"" + image + "\"\n", u"."))
            return;
        root = std::make_unique<CIRoot>();
        if (!root->Open(nullptr, 0, 0, 0))
            return;
        devices.reset(root->GetDevices());
        device.reset(devices->GetDevice(0));
    }
    ~Kernel()
    {
        // The objects go in reverse order of their making, and before the map is unloaded. Left to
        // the automatic member destruction they would go only after this body, when the disk is no
        // longer mapped.
        device.reset();
        devices.reset();
        root.reset();
        DeviceMap::Unload();
    }
    std::unique_ptr<CIRoot> root;
    std::unique_ptr<Devices> devices;
    std::unique_ptr<Device> device;
};

int Pages(const std::string& image, uint64_t gib)
{
    Kernel k(image);
    // Declared after the kernel, the context is destroyed before the device it was made from. The
    // order of these two lines matters.
    std::unique_ptr<CViewContext> context = k.device ? CreateDeviceViewContext(k.device.get()) : nullptr;
    if (!context) {
        std::fprintf(stderr, "cannot open %s\n", image.c_str());
        return 1;
    }
    CHexLayout layout(context->GetLineCount());
    layout.SetCharSize(8, 16);
    // 40 rows of 18 pixels take 720 of the 742. The throughput figures below assume this height,
    // with 40 * 16 = 640 bytes a page, so they must change together.
    layout.SetClientRect(HexRect{0, 0, 900, 20 + 2 + 40 * 18}); // 40 rows
    std::string canvas;
    uint64_t sink = 0;

    // One GiB is 1 << 30, or 1,073,741,824 bytes. The loop compares this with the byte offset of
    // the top line, 16 bytes a line.
    const uint64_t bytes = gib << 30;
    const auto start = Clock::now();
    uint64_t pages = 0;
    while (static_cast<uint64_t>(layout.GetTop()) * 16 < bytes) {
        sink += PaintPage(*context, layout, canvas);
        layout.PageDown();
        ++pages;
    }
    const double pageSeconds = Seconds(start);
    const long peakAfterPages = PeakKiB();

    // The fixed seed gives the same sequence of random numbers in every run, so runs over the same
    // image jump to the same lines and can be compared.
    std::mt19937_64 rng(4811);
    const int jumps = 20000;
    const auto jumpStart = Clock::now();
    for (int i = 0; i < jumps; ++i) {
        // The + 1 makes MaxTop itself a possible target; the remainder runs from 0 to MaxTop.
        layout.SetTop(static_cast<int64_t>(rng() % static_cast<uint64_t>(layout.MaxTop() + 1)));
        sink += PaintPage(*context, layout, canvas);
    }
    const double jumpSeconds = Seconds(jumpStart);
    // This is a peak, not the current use: a figure equal to the earlier one means that the jumps
    // needed no more memory than the page-downs.
    const long peakAtEnd = PeakKiB();

    const double pageBytes = static_cast<double>(pages) * 40 * 16;
    std::printf("page-downs: %" PRIu64 " pages, %.0f bytes in %.2f s: %.1f MB/s\n", pages, pageBytes, pageSeconds,
                pageBytes / pageSeconds / 1e6);
    std::printf("thumb jumps: %d pages in %.2f s: %.1f MB/s, %.3f ms a jump\n", jumps, jumpSeconds,
                jumps * 640.0 / jumpSeconds / 1e6, jumpSeconds * 1000 / jumps);
    std::printf("peak memory: %ld KiB after the page-downs, %ld KiB at the end (cache %" PRIu64 " blocks, %" PRIu64
                " KiB)\n",
                peakAfterPages, peakAtEnd, context->GetCache().GetCount(), context->GetCache().GetMemoryBytes() >> 10);
    std::printf("(checksum %" PRIu64 ")\n", sink);
    return 0;
}

int Undo(const std::string& image, uint64_t count)
{
    Kernel k(image);
    std::unique_ptr<CViewContext> context = k.device ? CreateDeviceViewContext(k.device.get()) : nullptr;
    if (!context)
        return 1;
    CHexEditing editing;
    editing.Attach(context.get());
    // The typing starts inside a row and a sector: 12,345,678 is byte 334 of the 512-byte sector
    // 24,112.
    const uint64_t base = 12345678;
    auto start = Clock::now();
    for (uint64_t i = 0; i < count; ++i)
        editing.StoreByte(base + i, static_cast<uint8_t>('a' + i % 26));
    const double typing = Seconds(start);
    // Read while the whole typing is on the list, before the undo loop starts to work on it.
    const uint64_t recordBytes = editing.GetUndoList().MemoryBytes();
    const size_t records = editing.GetUndoList().GetCount();
    start = Clock::now();
    uint64_t caret = 0;
    uint64_t undone = 0;
    // Undo returning false ends the loop. The counter holds undo steps, which match the typed
    // bytes only if each byte is a step of its own.
    while (editing.Undo(&caret))
        ++undone;
    const double undoing = Seconds(start);
    std::printf("typed %" PRIu64 " bytes in %.3f s, undone %" PRIu64 " in %.3f s: undo/typing %.2f\n", count, typing,
                undone, undoing, undoing / typing);
    std::printf("undo list: %zu records, %" PRIu64 " bytes, %.1f bytes per record; modified after undoing all: %s\n",
                records, recordBytes, static_cast<double>(recordBytes) / static_cast<double>(records),
                context->IsModified() ? "yes" : "no");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s IMAGE pages GIB | IMAGE undo COUNT\n", argv[0]);
        return 2;
    }
    const std::string image = argv[1], mode = argv[2];
    // A missing argument and an explicit 0 both select the mode's default: 1 GiB for pages,
    // 100,000 bytes for undo.
    const uint64_t arg = argc > 3 ? std::stoull(argv[3]) : 0;
    if (mode == "pages")
        return Pages(image, arg ? arg : 1);
    if (mode == "undo")
        return Undo(image, arg ? arg : 100000);
    // An unknown mode prints nothing and exits with the same code as a usage error.
    return 2;
}
