#pragma once
// The message box's buttons: the fixed table of captions chosen by flag
// bits, the translation between button flags and the answer bits of the
// kernel's questions, the layout growth for long texts, and the answers
// remembered in the settings file. The dialog itself is CMessageBox.
#include <cstddef>
#include <cstdint>
#include <string>

class CProfile;

enum eMessageButton : uint32_t {
    kMbAbort = 0x01,
    kMbRetry = 0x02,
    kMbIgnore = 0x04,
    kMbIgnoreAll = 0x08,
    kMbNewFile = 0x10,
    kMbNewPath = 0x20,
    kMbYes = 0x40,
    kMbYesToAll = 0x80,
    kMbNo = 0x100,
    kMbOK = 0x200,
    kMbCancel = 0x400,
    kMbYesNo = kMbYes | kMbNo,
    kMbYesNoCancel = kMbYes | kMbNo | kMbCancel,
};

enum eMessageIcon : uint32_t {
    kIconError = 16,
    kIconQuestion = 32,
    kIconWarning = 48,
    kIconInformation = 64,
    kIconCompleted = 8192,
};

struct sMessageButton {
    uint32_t flag;
    const char16_t* caption;
    int controlId;
    uint8_t errorBit;
    uint8_t questionBit;
};

class CMessageButtons {
public:
    // No remembered answer.
    static constexpr uint32_t kNoAnswer = 65535;
    static constexpr size_t kButtonCount = 11;
    // In creation order, which is left-to-right order in the box.
    static const sMessageButton kTable[kButtonCount];

    // Answer byte for the kernel from a pressed button.
    static uint8_t ButtonsToAnswerBits(uint32_t answer, bool error);
    // Button set for a kernel question offering the given answer bits.
    static uint32_t QuestionBitsToButtons(uint8_t bits, bool error);
    static const sMessageButton* FindById(int controlId);

    // The answer of Escape and of the close box: a refusal, never the
    // focused button, so that a box cannot confirm a destructive question
    // by being dismissed. Cancel when offered, else No, else 0 (no answer).
    static uint32_t DismissAnswer(uint32_t buttons);

    // How much wider the box grows when its buttons need `extra` more
    // pixels: a long text (over 100 characters) widens it in proportion, and
    // it never grows by more than 560 pixels.
    static int LayoutGrowth(int extra, size_t textLength);

    // The answer stored under the key in [messages], or kNoAnswer.
    static uint32_t ReadRememberedAnswer(CProfile& settings, const std::u16string& key);
    static bool StoreRememberedAnswer(CProfile& settings, const std::u16string& key, uint32_t answer);
};
