/*
 * Opens the dialogue window as a real frame, feeds it entries, links and clicks, and checks which
 * services it calls and what its frames look like. The fixture installs fake services that write
 * each send and page launch into a shared log, so a test compares that log with the exact list it
 * expects. A window test calls Open first, which stores the window and its content page; entries
 * then arrive by broadcast, and options are looked up by index through messages to that page. The
 * icon and link tables are checked directly, without a window.
 */
#include "ui/game/agents/gmnpc.h"

#include "controls/ctlbutton.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctlview.h"
#include "event/frame/frameinput.h"
#include "game/char/chclinote.h"
#include "ui/controls/uictledit_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace gmnpctest {

// Global because the fakes are plain function pointers, which cannot carry a test's own state.
std::vector<std::string> s_calls;
// The view type reported for every agent. SetUp puts it back to 1, so a test that sets 0 does not
// affect the next.
uint32_t s_viewType = 1;

// Static storage keeps this table alive however long the window code holds the pointer given to
// GmNpcInstall.
const GmNpcProcs s_fake = {
    .sendDialog = [](uint32_t v) { s_calls.push_back("dialog " + std::to_string(v)); },
    .sendChoice = [](uint32_t v) { s_calls.push_back("choice " + std::to_string(v)); },
    .gadgetName = [](uint32_t) -> const char16_t* { return u"\x8101\x0110"; },
    .charName = [](uint32_t agent) -> const char16_t* {
        // Agent 9 is the character without a name; others, such as Open's default 5, get one.
        return agent == 9 ? nullptr : u"\x8101\x0111";
    },
    .agentViewType = [](uint32_t) { return s_viewType; },
    .launchUrl = [](uint32_t id) { s_calls.push_back("url " + std::to_string(id)); },
};

constexpr uint32_t MSG_ENTRY = 0x100000a1;

class GmNpcTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        s_calls.clear();
        s_viewType = 1;
        GmNpcInstall(&s_fake);
    }
    // Removes the fakes even when a test fails early, so they do not stay installed for later
    // tests.
    void TearDown() override {
        GmNpcInstall(nullptr);
        UiCtlTextTest::TearDown();
    }
    // The kind goes into the notice's speaker field, which picks how answers are sent: 0 by
    // sendDialog, 1 by sendChoice. The notice is a local, valid only until Open returns. A second
    // call overwrites both handles and does not itself destroy the earlier window.
    uint32_t Open(uint32_t kind, uint32_t agent = 5) {
        UiMsgCharAgentDialog dialog = {.speaker = kind, .agent = agent, .text = TextEncodeId(500)};
        m_window = Ctl(GmNpcProc, 0, 0, 0, 300, 300, &dialog);
        // Text and options are children of the view's page, not of the view, so option queries
        // must go to the page.
        m_content = CtlViewGetPage(FrameGetChild(m_window, GM_NPC_CHILD_VIEW));
        return m_window;
    }
    // A broadcast names no window, so Open must run first for the entry to be received.
    static void Entry(uint32_t type, uint32_t value, uint32_t value2 = 0) {
        UiMsgCharNpcDialog entry = {
            .kind = type, .text = TextEncodeId(600), .value = value, .value2 = value2};
        FrameBroadcastMsg(MSG_ENTRY, &entry, nullptr);
    }
    // The index travels inside the pointer-sized first parameter. When the caller wants no entry
    // back, a local one takes it, so the out pointer is never null. The result is the option's
    // frame, or 0 past the end.
    uint32_t Option(uint32_t index, GmNpcEntry* entry = nullptr) const {
        GmNpcEntry e{};
        return uint32_t(FrameSendMsg(m_content, GM_NPC_MSG_GET_OPTION,
                                     reinterpret_cast<void*>(uintptr_t(index)), entry ? entry : &e));
    }
    uint32_t Options() const {
        uint32_t n = 0;
        FrameSendMsg(m_content, GM_NPC_MSG_GET_OPTIONS, nullptr, &n);
        return n;
    }
    // A choice needs both the press and the release, with the release still over the option; that
    // is why over is set to 1.
    static void Click(uint32_t option) {
        FrameMsgMouse m{};
        m.button = FRAME_MOUSE_BUTTON_LEFT;
        m.over = 1;
        IFrameSend(IFrameFromId(option), FRAME_MSG_MOUSE_DOWN, &m, nullptr);
        IFrameSend(IFrameFromId(option), FRAME_MSG_MOUSE_UP, &m, nullptr);
    }
    uint32_t m_window = 0;
    uint32_t m_content = 0;
};

TEST(GmNpc, IconsByOptionTypeAndLinkKinds) {
    // Type 12 has no icon, as it becomes the button instead of an option. 29 and 0xffffffff check
    // that types beyond the table fall back to no icon.
    const struct {
        uint32_t type;
        GmNpcIcon icon;
    } cases[] = {
        {0, {GM_NPC_ICON_LARGE, 20}},  {3, {GM_NPC_ICON_LARGE, 2}},   {17, {GM_NPC_ICON_LARGE, 2}},
        {10, {GM_NPC_ICON_LARGE, 24}}, {11, {GM_NPC_ICON_SMALL, 0}},  {12, {GM_NPC_ICON_NONE, 0}},
        {13, {GM_NPC_ICON_SMALL, 10}}, {24, {GM_NPC_ICON_SMALL, 10}}, {25, {GM_NPC_ICON_SMALL, 12}},
        {16, {GM_NPC_ICON_LARGE, 0}},  {23, {GM_NPC_ICON_LARGE, 4}},  {26, {GM_NPC_ICON_SMALL, 14}},
        {27, {GM_NPC_ICON_SKILL, 0}},  {28, {GM_NPC_ICON_SMALL, 16}}, {29, {GM_NPC_ICON_NONE, 0}},
        {0xffffffff, {GM_NPC_ICON_NONE, 0}},
    };
    for (const auto& c : cases) {
        const GmNpcIcon icon = GmNpcOptionIcon(c.type);
        EXPECT_EQ(icon.list, c.icon.list) << c.type;
        EXPECT_EQ(icon.index, c.icon.index) << c.type;
    }
    EXPECT_EQ(GmNpcLinkType(127), 26u);
    EXPECT_EQ(GmNpcLinkType(128), 15u);
    EXPECT_EQ(GmNpcLinkType(130), 21u);
    // 129 lies between two mapped kinds yet gives the fallback 11, so the kinds are matched
    // singly, not as a range.
    EXPECT_EQ(GmNpcLinkType(129), 11u);
    EXPECT_EQ(GmNpcLinkType(0), 11u);
}

TEST_F(GmNpcTest, OnlyTheFirstChosenOptionIsSentTheWayTheSpeakerKindSays) {
    const struct {
        uint32_t kind;
        const char* sent;
    } cases[] = {{0, "dialog 10"}, {1, "choice 10"}};
    // For kind 0 the click on the first option logs "dialog 10"; the later answers 11 and 12 must
    // add nothing.
    for (const auto& c : cases) {
        s_calls.clear();
        Open(c.kind);
        Entry(0, 10);
        Entry(5, 11);
        ASSERT_EQ(Options(), 2u);
        Click(Option(0));
        Click(Option(1));
        // Sends an answer to the view without any option, so the once-only rule must hold in the
        // window and not just in the options.
        FrameSendMsg(FrameGetChild(m_window, GM_NPC_CHILD_VIEW), GM_NPC_MSG_ANSWER,
                     reinterpret_cast<void*>(uintptr_t(12)), nullptr);
        EXPECT_EQ(s_calls, std::vector<std::string>{c.sent});
        // Without this the old window would also receive the next round's broadcast entries.
        FrameDestroy(m_window);
    }
    // Another speaker kind sends nothing.
    s_calls.clear();
    Open(7);
    Entry(0, 10);
    Click(Option(0));
    EXPECT_TRUE(s_calls.empty());
}

TEST_F(GmNpcTest, AWebOptionSendsOnceWhenItsPageOpens) {
    Open(1);
    // 21 is the answer's value and 5 the page id. The click launches page 5 and holds 21 back.
    Entry(GM_NPC_TYPE_WEB, 21, 5);
    Click(Option(0));
    EXPECT_EQ(s_calls, std::vector<std::string>{"url 5"});
    FrameBroadcastMsg(0x1000017d, nullptr, nullptr);
    FrameBroadcastMsg(0x1000017c, nullptr, nullptr);
    EXPECT_EQ(s_calls, (std::vector<std::string>{"url 5", "choice 21"}));
    // A page opened without a pending web answer sends nothing.
    Open(1);
    s_calls.clear();
    FrameBroadcastMsg(0x1000017c, nullptr, nullptr);
    EXPECT_TRUE(s_calls.empty());
}

TEST_F(GmNpcTest, TheCloseValueClosesTheWindowWithoutAnAnswer) {
    Open(1);
    // Type 3 is an ordinary option type; it is the value 128 that closes the window.
    Entry(3, GM_NPC_VALUE_CLOSE);
    Click(Option(0));
    EXPECT_FALSE(FrameIsValid(m_window));
    EXPECT_TRUE(s_calls.empty());
}

TEST_F(GmNpcTest, TheTextStandsAtTheTopAndTheOptionsUnderIt) {
    Open(0);
    Entry(0, 31);
    Entry(0, 32);
    ASSERT_EQ(Options(), 2u);
    // Positions and sizes are read only after a layout run, because the entries have just added
    // frames.
    FrameLayoutRun();
    // Frames grow upwards: the higher a child stands, the larger its y.
    auto rect = [](uint32_t frame) {
        Coord2f pos{0, 0}, size{0, 0};
        FrameGetRect(frame, &pos, &size, nullptr, nullptr);
        return Rect2f{pos.x, pos.y, pos.x + size.x, pos.y + size.y};
    };
    Coord2f pos{0, 0}, size{0, 0};
    FrameGetRect(m_content, &pos, &size, nullptr, nullptr);
    const Rect2f text = rect(FrameGetChild(m_content, GM_NPC_CONTENT_CHILD_TEXT));
    const Rect2f first = rect(Option(0)), second = rect(Option(1));
    // The text's top edge equals the page height. Each option's top may touch, but not pass, the
    // bottom of what stands above it.
    EXPECT_FLOAT_EQ(text.y1, size.y);
    EXPECT_LE(first.y1, text.y0);
    EXPECT_LE(second.y1, first.y0);
}

TEST_F(GmNpcTest, TheButtonEntryMakesTheButtonThatAnswers) {
    Open(0);
    Entry(GM_NPC_TYPE_BUTTON, 33);
    // The button entry is not counted as an option; it becomes a child of the window itself.
    EXPECT_EQ(Options(), 0u);
    const uint32_t button = FrameGetChild(m_window, GM_NPC_CHILD_BUTTON);
    ASSERT_TRUE(button);
    FrameSendMsg(button, CTLBTN_MSG_CLICK, nullptr, nullptr);
    FrameSendMsg(button, CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(s_calls, std::vector<std::string>{"dialog 33"});
}

TEST_F(GmNpcTest, TextLinksReplaceEarlierLinksButKeepEntryOptions) {
    Open(1);
    Entry(0, 10);
    const uint32_t text = FrameGetChild(m_content, GM_NPC_CONTENT_CHILD_TEXT);
    ASSERT_TRUE(text);
    // Imitates the notice the text control sends about its links. The list only points at the
    // segments, so the vector must live until the send returns.
    auto links = [&](std::vector<CtlTextMl::Segment> segments) {
        const CtlTextMl::SegmentList list = {segments.data(), uint32_t(segments.size())};
        FrameNotify n = {text, GM_NPC_CONTENT_CHILD_TEXT, CTL_TEXTML_NOTIFY_ANCHORS,
                         const_cast<CtlTextMl::SegmentList*>(&list), nullptr};
        IFrameSend(IFrameFromId(m_content), FRAME_MSG_NOTIFY, &n, nullptr);
    };
    char16_t a[] = u"first", b[] = u"second";
    // One entry and two links make three options. Link kind 127 becomes type 26 and stays as the
    // value 127; kind 40 gets the fallback type 11.
    links({{127, a}, {40, b}});
    ASSERT_EQ(Options(), 3u);
    GmNpcEntry e{};
    Option(1, &e);
    EXPECT_EQ(e.type, 26u);
    EXPECT_EQ(e.value, 127u);
    Option(2, &e);
    EXPECT_EQ(e.type, 11u);
    // Both old links go and one comes, leaving two options, with the entry's still at index 0.
    links({{130, a}});
    ASSERT_EQ(Options(), 2u);
    Option(0, &e);
    EXPECT_EQ(e.value, 10u);
    Option(1, &e);
    EXPECT_EQ(e.type, 21u);
    // A count without segments is refused after the old links are gone.
    const CtlTextMl::SegmentList bad = {nullptr, 5};
    FrameNotify n = {text, GM_NPC_CONTENT_CHILD_TEXT, CTL_TEXTML_NOTIFY_ANCHORS,
                     const_cast<CtlTextMl::SegmentList*>(&bad), nullptr};
    IFrameSend(IFrameFromId(m_content), FRAME_MSG_NOTIFY, &n, nullptr);
    EXPECT_EQ(Options(), 1u);
    Click(Option(0));
    EXPECT_EQ(s_calls, std::vector<std::string>{"choice 10"});
}

TEST_F(GmNpcTest, TheNameShowsOnlyForAValidViewWithAName) {
    EXPECT_TRUE(FrameGetChild(Open(1, 5), GM_NPC_CHILD_NAME));
    EXPECT_TRUE(FrameGetChild(Open(0, 5), GM_NPC_CHILD_NAME));
    EXPECT_FALSE(FrameGetChild(Open(1, 9), GM_NPC_CHILD_NAME));
    // Agent 5 had a name above, so only the view type can remove it here.
    s_viewType = 0;
    EXPECT_FALSE(FrameGetChild(Open(1, 5), GM_NPC_CHILD_NAME));
}

TEST_F(GmNpcTest, BadInputIsRefusedWithoutHarm) {
    // No dialogue message, an entry without words, an entry whose text is not coded.
    const uint32_t w = Ctl(GmNpcProc, 0, 0, 0, 300, 300, nullptr);
    EXPECT_TRUE(FrameIsValid(w));
    Open(1);
    FrameBroadcastMsg(MSG_ENTRY, nullptr, nullptr);
    UiMsgCharNpcDialog plain = {.kind = 0, .text = u"plain", .value = 4, .value2 = 0};
    FrameBroadcastMsg(MSG_ENTRY, &plain, nullptr);
    EXPECT_EQ(Options(), 0u);
    // The activation message chooses an option.
    Entry(0, 4);
    const uint32_t activate[] = {0, 1};
    IFrameSend(IFrameFromId(Option(0)), 15, const_cast<uint32_t*>(activate), nullptr);
    EXPECT_EQ(s_calls, std::vector<std::string>{"choice 4"});
}

TEST_F(GmNpcTest, HoverAndPressMarkTheOption) {
    Open(1);
    Entry(0, 10);
    const uint32_t option = Option(0);
    // Starting from 99 makes an unanswered query fail, since it matches no expected state.
    auto state = [&] {
        uint32_t bits = 99;
        FrameSendMsg(option, GM_NPC_MSG_GET_STATE, nullptr, &bits);
        return bits;
    };
    // The hover is reported for the option's text child, so an option must count its children as
    // itself.
    const uint32_t text = FrameGetChild(option, GM_NPC_OPTION_CHILD_TEXT);
    IFrameBroadcast(FRAME_MSG_HOVER_FRAME, reinterpret_cast<void*>(uintptr_t(text)), nullptr);
    EXPECT_EQ(state(), uint32_t(GM_NPC_OPTION_HOVERED));
    IFrameBroadcast(FRAME_MSG_HOVER_FRAME, reinterpret_cast<void*>(uintptr_t(m_window)), nullptr);
    EXPECT_EQ(state(), 0u);
    // A press released away from the option chooses nothing.
    FrameMsgMouse m{};
    // The over field stays 0 from the initialiser, which makes the release count as away from the
    // option.
    m.button = FRAME_MOUSE_BUTTON_LEFT;
    IFrameSend(IFrameFromId(option), FRAME_MSG_MOUSE_DOWN, &m, nullptr);
    EXPECT_EQ(state(), uint32_t(GM_NPC_OPTION_PRESSED));
    IFrameSend(IFrameFromId(option), FRAME_MSG_MOUSE_UP, &m, nullptr);
    EXPECT_EQ(state(), 0u);
    EXPECT_TRUE(s_calls.empty());
}

} // namespace gmnpctest
} // namespace
