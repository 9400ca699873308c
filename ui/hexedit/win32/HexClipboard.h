#pragma once
// The hex editor's copy: the one function that puts a view context's
// selection on the clipboard, for the window's copy commands (44008 "Copy
// HEX", 44009 "Copy Text", 44100 "Copy Screen") and the control's keys.
//
// The blocks go on the clipboard in this order: "HEX_EDIT_BIN" (the bytes
// and the end marker), CF_TEXT (the text and its NUL), then "HEX_EDIT_HEX"
// for a hex copy or "HEX_EDIT_TEXT" for a text or screen copy (the same
// text). Sizes are capped at 1 MiB (HexClipboardFormat.h); a copy that
// reaches a cap is cut there without a word.
#include "ui/hexedit/HexClipboardFormat.h"

#include <windows.h>

class CViewContext;

enum class HexCopyResult : uint8_t {
    Copied,
    ClipboardBusy, // another program holds the clipboard: nothing was put
    KernelBusy,    // the kernel was busy for an uncached block: nothing was put
};

// The kind a copy command makes (the screen copy as the offsets are shown).
hexclip::CopyKind CopyKindOfCommand(UINT command, bool hexOffsets);

// Copies the context's selection as that kind.
HexCopyResult CopyHexSelection(HWND owner, CViewContext& context, hexclip::CopyKind kind);
