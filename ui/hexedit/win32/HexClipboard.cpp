/*
 * Renders a view's selection as raw bytes and as text, then places both on the clipboard.
 * CopyKindOfCommand chooses the rendering, and CopyHexSelection sizes the buffers, fills them from
 * the context and only then opens the clipboard. A failed read therefore leaves the clipboard's
 * old contents alone.
 */
#include "ui/hexedit/win32/HexClipboard.h"

#include "app/CommandIds.h"
#include "framework/Clipboard.h"
#include "ui/hexedit/ViewContext.h"

#include <string>
#include <vector>

hexclip::CopyKind CopyKindOfCommand(UINT command, bool hexOffsets)
{
    switch (command) {
    case ID_HEX_COPY_HEX:
        return hexclip::CopyKind::Hex;
    case ID_HEX_COPY_TEXT:
        return hexclip::CopyKind::Text;
    // Every other command counts as the screen copy, whose offsets follow the display.
    default:
        return hexOffsets ? hexclip::CopyKind::ScreenHex : hexclip::CopyKind::ScreenDecimal;
    }
}

HexCopyResult CopyHexSelection(HWND owner, CViewContext& context, hexclip::CopyKind kind)
{
    uint64_t binaryCapacity = 0, textCapacity = 0;
    hexclip::CopyCapacities(kind, context.GetSelectionLength(), binaryCapacity, textCapacity);
    // The copy is made before the clipboard is opened: reading the medium
    // may take a while, and the clipboard is everybody's.
    std::vector<uint8_t> binary;
    std::string text;
    if (!context.CopyAsText(binary, binaryCapacity, text, textCapacity, kind, context.GetSelectionStart(),
                            context.GetSelectionLength()))
        return HexCopyResult::KernelBusy;
    CClipboard clip(owner);
    if (!clip.IsOpen() || !clip.Empty())
        return HexCopyResult::ClipboardBusy;
    clip.SetData(CClipboard::RegisterFormat(hexclip::kFormatBinary), binary.data(), binary.size());
    // The size includes the terminating NUL, by which readers of CF_TEXT find the end.
    clip.SetData(CF_TEXT, text.c_str(), text.size() + 1);
    const wchar_t* third = kind == hexclip::CopyKind::Hex ? hexclip::kFormatHex : hexclip::kFormatText;
    clip.SetData(CClipboard::RegisterFormat(third), text.c_str(), text.size() + 1);
    return HexCopyResult::Copied;
}
