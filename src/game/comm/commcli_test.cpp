/*
 * Exercises the chat client through the svckit fixture: SendRecorder captures what goes out,
 * NoticeRecorder what reaches the windows, and Inject plays the server. The ring is static and
 * outlives a test, so the fixture clears it before and after each one; the slot numbers expected
 * below hold only because filling starts at slot 0.
 */
#include "game/comm/commcli.h"

#include <string>

#include "text/coded.h"
#include "tests/svc/svc_kit.h"

namespace {

using svckit::Msg;
using svckit::NoticeRecorder;
using svckit::SendRecorder;

class CommCliTest : public svckit::SvcTest {
  protected:
    void SetUp() override {
        SvcTest::SetUp();
        CommCliClearSentLines();
    }
    void TearDown() override {
        CommCliClearSentLines();
        SvcTest::TearDown();
    }
    static std::u16string Line(uint32_t index) {
        const char16_t* line = CommCliGetSentLine(index);
        return line ? line : u"(none)";
    }
};

TEST_F(CommCliTest, ChatLinesGoOutCutAndAreRememberedWhole) {
    // 200 characters exceed the 138 of the wire field, so 137 and a terminator are sent while the
    // ring keeps all 200.
    const std::u16string longLine(200, u'a');
    CommCliSendChat(longLine.c_str(), 77);
    CommCliSendChat(u"/bowHead", 0);
    const auto sent = SendRecorder::Of(COMM_MSG_CHAT);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].fields[0].u, 77u);
    EXPECT_EQ(sent[0].fields[1].s, std::u16string(137, u'a'));
    EXPECT_EQ(sent[1].fields[1].s, u"/bowHead");
    EXPECT_EQ(Line(0), longLine);
}

TEST_F(CommCliTest, RingKeepsTheLastSixteenLines) {
    for (int i = 1; i <= 17; ++i)
        CommCliSendChat((u"line " + std::u16string(1, char16_t(u'@' + i))).c_str(), 0);
    EXPECT_EQ(Line(0), u"line Q"); // the 17th
    EXPECT_EQ(Line(1), u"line B"); // the 2nd
    EXPECT_EQ(Line(15), u"line P");

    // A reset empties the slots but keeps the fill index; clearing restarts it.
    CommCliReset();
    EXPECT_EQ(Line(0), u"(none)");
    CommCliSendChat(u"after reset", 0);
    EXPECT_EQ(Line(1), u"after reset");
    CommCliClearSentLines();
    CommCliSendChat(u"after clear", 0);
    EXPECT_EQ(Line(0), u"after clear");
}

// The server's request to forward a remembered line: any index is taken, none reads past the
// ring.
TEST_F(CommCliTest, ForwardRequestsOfAnyIndexAreSafe) {
    CommCliSendChat(u"hello", 0);
    // Slot 0 is filled, 3 and 15 are empty, 16 is the first index past the ring and the last is
    // the largest possible. The handler returns true for each.
    for (uint32_t index : {0u, 3u, 15u, 16u, 0xFFFFFFFFu})
        EXPECT_TRUE(svckit::Inject(Msg(0x109).U(index)));
    EXPECT_EQ(Line(0), u"hello");
}

TEST_F(CommCliTest, ResultTexts) {
    // The last three rows have no table entry and must give 0; 232 lies just past the highest
    // known code.
    const uint32_t cases[][2] = {{2, 1646},   {23, 501},    {28, 715},  {31, 1275},  {36, 499},
                                 {37, 500},   {44, 1268},   {52, 1922}, {53, 1920},  {54, 1921},
                                 {55, 1918},  {65, 1924},   {91, 502},  {117, 1919}, {118, 1646},
                                 {123, 1294}, {231, 83574}, {3, 0},     {0, 0},      {232, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(CommCliGetResultText(c[0]), c[1]) << c[0];
}

TEST_F(CommCliTest, CodedTextsReachTheChatWindowAndOthersAreDropped) {
    ui.Watch(UI_MSG_CHAT_TEXT, 2);
    CommCliDisplayCoded(COMM_CHANNEL_INFO, TextEncodeId(1646));
    const auto shown = NoticeRecorder::Of(UI_MSG_CHAT_TEXT);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].words[0], COMM_CHANNEL_INFO);
    EXPECT_NE(shown[0].words[1], 0u);

    const char16_t broken[] = {WORD_VALUE_BASE + 5, CONCAT_LITERAL, 0};
    CommCliDisplayCoded(COMM_CHANNEL_INFO, broken);
    CommCliDisplayCoded(COMM_CHANNEL_INFO, nullptr);
    // Still the one notice from the valid text: neither the broken nor the null text added
    // another.
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_CHAT_TEXT).size(), 1u);
    EXPECT_TRUE(svckit::LogCapture::Has("not a coded string"));
}

} // namespace
