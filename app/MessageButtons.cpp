/*
 * Translates between button flags, control ids and the kernel's answer bits by scanning one table,
 * and keeps remembered answers in the settings. Error boxes and questions use separate bit
 * columns, so the same bit means different buttons: 0x01 is Abort in one and Yes in the other.
 */
#include "app/MessageButtons.h"

#include "app/CommandIds.h"
#include "app/Profile.h"

const sMessageButton CMessageButtons::kTable[kButtonCount] = {
    {kMbNewPath, u"Specify New &Path", ID_MB_NEW_PATH, 0x20, 0},
    {kMbNewFile, u"Specify New &File", ID_MB_NEW_FILE, 0x10, 0},
    {kMbIgnoreAll, u"Ignore A&ll", ID_MB_IGNORE_ALL, 0x08, 0},
    {kMbIgnore, u"&Ignore", ID_MB_IGNORE, 0x04, 0},
    {kMbRetry, u"&Retry", ID_MB_RETRY, 0x02, 0},
    {kMbOK, u"&OK", ID_MB_OK, 0, 0},
    {kMbAbort, u"&Abort", ID_MB_ABORT, 0x01, 0},
    {kMbYes, u"&Yes", ID_MB_YES, 0, 0x01},
    {kMbYesToAll, u"Yes to A&ll", ID_MB_YES_TO_ALL, 0, 0x02},
    {kMbNo, u"&No", ID_MB_NO, 0, 0x04},
    {kMbCancel, u"&Cancel", ID_MB_CANCEL, 0, 0x08},
};

uint8_t CMessageButtons::ButtonsToAnswerBits(uint32_t answer, bool error)
{
    // OK has no bit in either column; the kernel sees it as 0, which QuestionBitsToButtons turns
    // back into OK.
    if (answer == kMbOK)
        return 0;
    uint8_t bits = 0;
    for (const auto& row : kTable)
        if (row.flag & answer)
            bits |= error ? row.errorBit : row.questionBit;
    return bits;
}

uint32_t CMessageButtons::QuestionBitsToButtons(uint8_t bits, bool error)
{
    if (bits == 0)
        return kMbOK;
    // Question bits 0x05 select the Yes and No rows, giving 0x40 | 0x100 = 0x140.
    uint32_t buttons = 0;
    for (const auto& row : kTable)
        if ((error ? row.errorBit : row.questionBit) & bits)
            buttons |= row.flag;
    return buttons;
}

const sMessageButton* CMessageButtons::FindById(int controlId)
{
    for (const auto& row : kTable)
        if (row.controlId == controlId)
            return &row;
    return nullptr;
}

uint32_t CMessageButtons::DismissAnswer(uint32_t buttons)
{
    if (buttons & kMbCancel)
        return kMbCancel;
    if (buttons & kMbNo)
        return kMbNo;
    return 0;
}

int CMessageButtons::LayoutGrowth(int extra, size_t textLength)
{
    if (extra <= 0)
        return 0;
    // An extra of 40 with 250 characters gives 40 * 250 / 100 = 100; an extra of 300 would give
    // 750 and is cut to 560. The double keeps the product from overflowing an int.
    double growth = extra;
    if (textLength > 100)
        growth = static_cast<double>(extra) * static_cast<double>(textLength) / 100.0;
    if (growth > 560.0)
        return 560;
    return static_cast<int>(growth);
}

uint32_t CMessageButtons::ReadRememberedAnswer(CProfile& settings, const std::u16string& key)
{
    // A missing key reads as kNoAnswer through the default, and a negative stored number is
    // treated the same way.
    int32_t v = settings.GetInt(u"messages", key, static_cast<int32_t>(kNoAnswer));
    return v < 0 ? kNoAnswer : static_cast<uint32_t>(v);
}

bool CMessageButtons::StoreRememberedAnswer(CProfile& settings, const std::u16string& key, uint32_t answer)
{
    return settings.WriteInt(u"messages", key, static_cast<int32_t>(answer));
}
