// The message box's rules that need no window: buttons, answers, growth,
// remembered answers.
#include "app/ApplicationLog.h"
#include "app/MessageButtons.h"
#include "app/ProductInfo.h"
#include "app/Profile.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

namespace {

// Checks the static rules of CMessageButtons: the button table and its ids, the conversion between
// the kernel's question bits and button flags in both directions, the answer a dismissed box
// gives, how far a box grows, and how an answer is kept in a settings file. Only the remembered
// answers need a file and a log; the rest are plain calls on numbers. The product's version and
// title are checked last.
TEST(MessageButtons, TableOrderAndIds)
{
    // The table's order is not the numeric order of the flags. This list needs an entry for each
    // of the kButtonCount rows, as the loop runs to that count.
    const uint32_t order[] = {0x20, 0x10, 0x08, 0x04, 0x02, 0x200, 0x01, 0x40, 0x80, 0x100, 0x400};
    for (size_t i = 0; i < CMessageButtons::kButtonCount; ++i)
        EXPECT_EQ(CMessageButtons::kTable[i].flag, order[i]);
    EXPECT_EQ(CMessageButtons::FindById(8005)->flag, kMbNo);
    EXPECT_EQ(std::u16string(CMessageButtons::FindById(8004)->caption), u"Yes to A&ll");
    // An id outside the table gives null, so a caller must check before it reads the row.
    EXPECT_EQ(CMessageButtons::FindById(1), nullptr);
    EXPECT_EQ(CMessageButtons::FindById(1155), nullptr);
}

TEST(MessageButtons, KernelAnswerConversions)
{
    // The second argument picks one of two button sets for the same bits. In the first, 0x05 is 1
    // + 4, Yes and No; no bits at all give OK in either set.
    EXPECT_EQ(CMessageButtons::QuestionBitsToButtons(0, false), kMbOK);
    EXPECT_EQ(CMessageButtons::QuestionBitsToButtons(0, true), kMbOK);
    EXPECT_EQ(CMessageButtons::QuestionBitsToButtons(0x05, false), uint32_t(kMbYesNo));
    EXPECT_EQ(CMessageButtons::QuestionBitsToButtons(0x0F, false), uint32_t(kMbYes | kMbYesToAll | kMbNo | kMbCancel));
    EXPECT_EQ(CMessageButtons::QuestionBitsToButtons(0x0E, true), uint32_t(kMbRetry | kMbIgnore | kMbIgnoreAll));
    EXPECT_EQ(CMessageButtons::QuestionBitsToButtons(0x31, true), uint32_t(kMbAbort | kMbNewFile | kMbNewPath));
    EXPECT_EQ(CMessageButtons::ButtonsToAnswerBits(kMbOK, false), 0);
    EXPECT_EQ(CMessageButtons::ButtonsToAnswerBits(kMbOK, true), 0);
    EXPECT_EQ(CMessageButtons::ButtonsToAnswerBits(kMbNo, false), 4);
    EXPECT_EQ(CMessageButtons::ButtonsToAnswerBits(kMbCancel, false), 8);
    // Bit 8 is Cancel in the first set and Ignore All in the second, so an answer must be
    // converted with the same flag as its question.
    EXPECT_EQ(CMessageButtons::ButtonsToAnswerBits(kMbIgnoreAll, true), 8);
    EXPECT_EQ(CMessageButtons::ButtonsToAnswerBits(kMbNewPath, true), 0x20);
    // A button that the chosen set lacks answers 0, just as OK does.
    EXPECT_EQ(CMessageButtons::ButtonsToAnswerBits(kMbYes, true), 0);
    EXPECT_EQ(CMessageButtons::ButtonsToAnswerBits(0, false), 0);
}

TEST(MessageButtons, DismissingABoxNeverConfirms)
{
    // Cancel is preferred, then No; a box that offers neither gives 0 and not one of its buttons.
    EXPECT_EQ(CMessageButtons::DismissAnswer(kMbYesNo), uint32_t(kMbNo));
    EXPECT_EQ(CMessageButtons::DismissAnswer(kMbYesNoCancel), uint32_t(kMbCancel));
    EXPECT_EQ(CMessageButtons::DismissAnswer(kMbYes | kMbYesToAll | kMbNo | kMbCancel), uint32_t(kMbCancel));
    EXPECT_EQ(CMessageButtons::DismissAnswer(kMbOK), 0u);
    EXPECT_EQ(CMessageButtons::DismissAnswer(kMbRetry | kMbIgnore | kMbIgnoreAll), 0u);
    EXPECT_EQ(CMessageButtons::DismissAnswer(0), 0u);
}

TEST(MessageButtons, LayoutGrowth)
{
    // The second argument is a percentage, with less than 100 taken as 100, and the result stops
    // at 560: 50 at 300 gives 150, 50 at 10 stays 50, and 400 at 200 would be 800 but gives 560.
    // Zero or negative growth gives 0.
    EXPECT_EQ(CMessageButtons::LayoutGrowth(50, 300), 150);
    EXPECT_EQ(CMessageButtons::LayoutGrowth(50, 150), 75);
    EXPECT_EQ(CMessageButtons::LayoutGrowth(50, 100), 50);
    EXPECT_EQ(CMessageButtons::LayoutGrowth(50, 10), 50);
    EXPECT_EQ(CMessageButtons::LayoutGrowth(33, 101), 33); // 33.33 truncated
    EXPECT_EQ(CMessageButtons::LayoutGrowth(400, 200), 560);
    EXPECT_EQ(CMessageButtons::LayoutGrowth(900, 5), 560);
    EXPECT_EQ(CMessageButtons::LayoutGrowth(0, 500), 0);
    EXPECT_EQ(CMessageButtons::LayoutGrowth(-20, 500), 0);
}

TEST(MessageButtons, RememberedAnswersLiveInTheMessagesSection)
{
    CApplicationLog quiet;
    quiet.SetWriteToFile(false);
    SetAppLog(&quiet);
    CProfile settings(kvtest::NativePathU16(kvtest::ScratchDir("remember") + "/kv_settings.ini"));
    EXPECT_EQ(CMessageButtons::ReadRememberedAnswer(settings, u"rsp_not_admin"), CMessageButtons::kNoAnswer);
    ASSERT_TRUE(CMessageButtons::StoreRememberedAnswer(settings, u"rsp_not_admin", kMbYes));
    // The file holds the flag as a decimal number: kMbYes is 0x40, so 64.
    EXPECT_EQ(settings.GetInt(u"messages", u"rsp_not_admin", 0), 64);
    EXPECT_EQ(CMessageButtons::ReadRememberedAnswer(settings, u"rsp_not_admin"), uint32_t(kMbYes));
    // Storing kNoAnswer forgets the answer, and the next read finds none.
    ASSERT_TRUE(CMessageButtons::StoreRememberedAnswer(settings, u"rsp_not_admin", CMessageButtons::kNoAnswer));
    EXPECT_EQ(CMessageButtons::ReadRememberedAnswer(settings, u"rsp_not_admin"), CMessageButtons::kNoAnswer);
    SetAppLog(nullptr);
}

TEST(ProductInfo, Title)
{
    EXPECT_EQ(GetVersionString(), u"1.4.005");
    EXPECT_EQ(GetProductTitle(), u"Quorvex Korvelis 1.4.005");
}

} // namespace
