/*
 * Drives the drop menu, its entries and the divider with hand-made frame messages, and checks what
 * they create, report and draw. Two spy classes stand in for the menu's button and an entry's icon
 * and append the class messages they get to shared vectors, which SetUp empties. What the owner is
 * told gathers in s_ctlNotes, which is cleared ahead of the step being examined. Menu() has to
 * come first, because List, Press and Release work from the frame ids it stores. After a list has
 * closed, RenderTick must run before another Press can open one.
 */
#include "ui/controls/uictldrop.h"

#include "controls/ctlframelist.h"
#include "controls/ctltext.h"
#include "event/frame/frameinput.h"
#include "ui/controls/uictl_test_util.h"
#include "ui/controls/uictltip.h"

#include <algorithm>
#include <vector>

namespace {
namespace uidroptest {

// What the menu's button and an entry's icon were sent: {message, first parameter}.
struct Sent {
    uint32_t msgId;
    uintptr_t p1;
    bool operator==(const Sent&) const = default;
};
std::vector<Sent> s_button;
std::vector<Sent> s_icon;

// Records only ids from FRAME_MSG_EX up, so system traffic such as measuring stays out of the
// exact comparisons. The fixed 90 by 24 answer gives the menu's own measure a value to be checked
// against.
int ButtonSpyProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId >= FRAME_MSG_EX)
        s_button.push_back(Sent{hdr->msgId, reinterpret_cast<uintptr_t>(p1)});
    if (hdr->msgId == FRAME_MSG_MEASURE) {
        *static_cast<const FrameMsgMeasure*>(p1)->result = Coord2f{90, 24};
        return 1;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
int IconSpyProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId >= FRAME_MSG_EX)
        s_icon.push_back(Sent{hdr->msgId, reinterpret_cast<uintptr_t>(p1)});
    return FrameCallBaseProc(hdr, p1, p2);
}

constexpr uint32_t MENU_CODE = 5;
constexpr uint32_t NOTIFY_FILL = UI_DROPMENU_NOTIFY_FILL;
constexpr uint32_t NOTIFY_CHOSEN = UI_DROPMENU_NOTIFY_CHOSEN;

void* W(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}
// Frame messages below FRAME_MSG_EX, as the frame system delivers them.
int Send(uint32_t id, uint32_t msgId, void* p1, void* p2) {
    return IFrameSend(IFrameFromId(id), msgId, p1, p2);
}

class UiDropMenuTest : public uiskintest::UiCtlSkinTest {
  protected:
    void SetUp() override {
        UiCtlSkinTest::SetUp();
        s_button.clear();
        s_icon.clear();
    }
    uint32_t Menu() {
        // Static, so the pointer given to the menu stays valid after this method returns.
        static UiDropMenuCreate create{ButtonSpyProc, nullptr};
        m_menu = Ctl(UiCtlDropMenuProc, 0, 10, 10, 100, 24, &create, MENU_CODE);
        m_button = FrameGetChild(m_menu, UI_DROPMENU_CODE_BUTTON);
        return m_menu;
    }
    // Looked up anew on each call, since a reopened menu has another list frame; 0 means the list
    // is closed.
    uint32_t List() const { return FrameGetChild(m_menu, UI_DROPMENU_CODE_LIST); }
    void Press() const {
        FrameNotifyParent(m_button, UI_DROPMENU_BTN_NOTIFY_PRESS, nullptr, nullptr);
    }
    void Release() const {
        FrameNotifyParent(m_button, UI_DROPMENU_BTN_NOTIFY_RELEASE, nullptr, nullptr);
    }
    // Opens the list and fills it with an enabled entry (user data 11), a separator and a
    // disabled entry (user data 22); returns the two entries.
    std::pair<uint32_t, uint32_t> OpenFilled() {
        // The list has to be open first: entries added to a closed menu are dropped.
        Press();
        // A null entryProc selects UiCtlDropMenuEntryProc. Only this entry asks for an icon, so
        // s_icon holds messages of the enabled entry alone.
        UiDropMenuEntryRecord on{.userData = 11,
                                 .create = {.entryProc = nullptr,
                                            .iconProc = IconSpyProc,
                                            .iconParam = nullptr,
                                            .text = u"on"}};
        UiDropMenuEntryRecord off{
            .userData = 22,
            .create = {
                .entryProc = nullptr, .iconProc = nullptr, .iconParam = nullptr, .text = u"off"}};
        FrameSendMsg(m_menu, UI_DROPMENU_MSG_ADD_ENTRY, &on, nullptr);
        FrameSendMsg(m_menu, UI_DROPMENU_MSG_ADD_SEPARATOR, nullptr, nullptr);
        FrameSendMsg(m_menu, UI_DROPMENU_MSG_ADD_ENTRY_DISABLED, &off, nullptr);
        FrameLayoutRun();
        uint32_t first = 0, last = 0;
        // The separator was added between the two entries, so first and last are the entries
        // whether or not the list counts it as an item.
        CtlFrameListGetRelatedItem(List(), CTL_FRAMELIST_REL_FIRST, 0, &first, nullptr);
        CtlFrameListGetRelatedItem(List(), CTL_FRAMELIST_REL_LAST, 0, &last, nullptr);
        return {first, last};
    }
    // The thick art of a 40-long line reaches from 7 before its start to 8 past its end.
    static void ExpectThickReach(const std::vector<uiskintest::Art>& art) {
        ASSERT_FALSE(art.empty());
        // Both can start at 0 because the expected ends lie on either side of it: -7 at the start
        // and 40 + 8 = 48 at the end.
        float x0 = 0, x1 = 0;
        for (const auto& a : art) {
            EXPECT_EQ(a.fileId, 294789u);
            x0 = std::min(x0, a.rect.x0);
            x1 = std::max(x1, a.rect.x1);
        }
        EXPECT_EQ(x0, -7.0f);
        EXPECT_EQ(x1, 48.0f);
    }
    static void RenderTick() {
        // Broadcast by hand, so a test decides when the menu forgets that its list has just
        // closed.
        FrameMsgRenderTick tick{0.016f, 0.016f, nullptr};
        IFrameBroadcast(FRAME_MSG_RENDER_TICK, &tick, nullptr);
    }
    uint32_t m_menu = 0;
    uint32_t m_button = 0;
};

} // namespace uidroptest
} // namespace

using namespace uidroptest;
using ctltest::CtlNote;
using ctltest::s_ctlNotes;

// The second round proves that a closed menu opens again, with an empty list and a fresh request
// to fill it.
TEST_F(UiDropMenuTest, OpeningMakesAnEmptyTipListAndAsksTheOwnerToFillIt) {
    Menu();
    ASSERT_NE(m_button, 0u);
    EXPECT_TRUE(FrameHasClass(m_button, ButtonSpyProc));
    EXPECT_EQ(List(), 0u);
    // The menu answers with its button's size: out of the 300 by 300 on offer it takes the spy's
    // 90 by 24.
    EXPECT_EQ(Measure(m_menu, 300, 300), (Coord2f{90, 24}));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        s_ctlNotes.clear();
        Press();
        const uint32_t list = List();
        ASSERT_NE(list, 0u);
        EXPECT_TRUE(FrameHasClass(list, CtlFrameListProc));
        EXPECT_TRUE(FrameHasClass(list, UiCtlTipProc));
        EXPECT_EQ(FrameTestStyles(list, ~0u), 0x4028u);
        EXPECT_TRUE(CtlFrameListIsEmpty(list));
        EXPECT_EQ(s_ctlNotes, (std::vector<CtlNote>{{MENU_CODE, NOTIFY_FILL, 0, 0}}));
        // Closed by a release elsewhere, then cleared by the render tick.
        Release();
        EXPECT_EQ(List(), 0u);
        RenderTick();
    }
}

// Only a left release over an enabled entry chooses. Each case fills a list of its own, because a
// choice closes the old one and its entries go with it.
TEST_F(UiDropMenuTest, ChoosingAnEntryClosesTheListAndReportsItsUserData) {
    Menu();
    struct Case {
        const char* what;
        bool second; // the disabled entry
        uint32_t button;
        uint32_t over;
        bool chosen;
    };
    const Case cases[] = {
        {"left release over", false, 0, 1, true},
        {"right release", false, 1, 1, false},
        {"release off the entry", false, 0, 0, false},
        {"disabled entry", true, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto [on, off] = OpenFilled();
        ASSERT_NE(on, 0u);
        ASSERT_NE(off, on);
        EXPECT_FALSE(FrameIsEnabled(off));
        // Opening has already left a fill notification here; it must not be taken for an answer to
        // the mouse.
        s_ctlNotes.clear();
        FrameMsgMouse up{c.button, 0, 5, 5, c.over, 0, 0};
        Send(c.second ? off : on, FRAME_MSG_MOUSE_UP, &up, nullptr);
        if (c.chosen) {
            EXPECT_EQ(List(), 0u);
            EXPECT_EQ(s_ctlNotes, (std::vector<CtlNote>{{MENU_CODE, NOTIFY_CHOSEN, 11, 0}}));
        } else {
            EXPECT_NE(List(), 0u);
            EXPECT_TRUE(s_ctlNotes.empty());
            // A refused release leaves the list open, so it is closed by hand before the next case
            // opens its own.
            Release();
        }
        RenderTick();
    }
}

// A click on the button while the list is open first takes the list away and then arrives as a
// press. The button's user data links the two: it is 1 from the closing until the render tick, and
// a press in that time opens nothing.
TEST_F(UiDropMenuTest, APressThatClosesTheListDoesNotReopenItUntilTheNextRenderTick) {
    Menu();
    Press();
    ASSERT_NE(List(), 0u);
    // Cleared before the list goes, so the two messages expected below cover its destruction and
    // the press that follows.
    s_button.clear();
    // The list loses the mouse to the button: it is destroyed before the press arrives.
    FrameDestroy(List());
    EXPECT_EQ(FrameGetUserData(m_button), 1u);
    s_ctlNotes.clear();
    Press();
    EXPECT_EQ(List(), 0u);
    EXPECT_TRUE(s_ctlNotes.empty());
    EXPECT_EQ(s_button,
              (std::vector<Sent>{{UI_DROPMENU_BTN_MSG_SET, 0}, {UI_DROPMENU_BTN_MSG_SET, 0}}));
    RenderTick();
    EXPECT_EQ(FrameGetUserData(m_button), 0u);
    Press();
    EXPECT_NE(List(), 0u);
}

TEST_F(UiDropMenuTest, RefillAndDisableActOnlyOnAnOpenList) {
    Menu();
    s_ctlNotes.clear();
    FrameSendMsg(m_menu, UI_DROPMENU_MSG_REFILL, nullptr, nullptr);
    EXPECT_TRUE(s_ctlNotes.empty());

    OpenFilled();
    ASSERT_FALSE(CtlFrameListIsEmpty(List()));
    s_ctlNotes.clear();
    FrameSendMsg(m_menu, UI_DROPMENU_MSG_REFILL, nullptr, nullptr);
    EXPECT_TRUE(CtlFrameListIsEmpty(List()));
    EXPECT_EQ(s_ctlNotes, (std::vector<CtlNote>{{MENU_CODE, NOTIFY_FILL, 0, 0}}));

    FrameEnable(m_menu, false);
    EXPECT_EQ(List(), 0u);
    EXPECT_FALSE(FrameIsEnabled(m_button));
    RenderTick();
    FrameEnable(m_menu, true);
    EXPECT_TRUE(FrameIsEnabled(m_button));
}

TEST_F(UiDropMenuTest, ButtonIdForwardingAndBadRequests) {
    Menu();
    uint32_t button = 0;
    FrameSendMsg(m_menu, UI_DROPMENU_MSG_GET_BUTTON, &button, nullptr);
    EXPECT_EQ(button, m_button);
    s_button.clear();
    // Message 75 of the menu arrives at the button as its message 71 with the parameter unchanged,
    // here 3.
    FrameSendMsg(m_menu, UI_DROPMENU_MSG_BUTTON, W(3), nullptr);
    EXPECT_EQ(s_button, (std::vector<Sent>{{UI_DROPMENU_BTN_MSG_FORWARD, 3}}));

    // Requests the menu cannot serve are refused without harm.
    UiDropMenuEntryRecord entry{
        .userData = 1,
        .create = {.entryProc = nullptr, .iconProc = nullptr, .iconParam = nullptr, .text = u"x"}};
    // No list is open at this point, so both additions must be ignored and must not open one.
    FrameSendMsg(m_menu, UI_DROPMENU_MSG_ADD_ENTRY, &entry, nullptr);
    FrameSendMsg(m_menu, UI_DROPMENU_MSG_ADD_SEPARATOR, nullptr, nullptr);
    FrameSendMsg(m_menu, UI_DROPMENU_MSG_GET_BUTTON, nullptr, nullptr);
    EXPECT_EQ(List(), 0u);
    Press();
    FrameSendMsg(m_menu, UI_DROPMENU_MSG_ADD_ENTRY, nullptr, nullptr);
    EXPECT_TRUE(CtlFrameListIsEmpty(List()));
    // Without a create record the menu has no class for its button, so child 0 is missing.
    const uint32_t bare = Ctl(UiCtlDropMenuProc, 0, 0, 0, 50, 20, nullptr, 9);
    EXPECT_EQ(FrameGetChild(bare, UI_DROPMENU_CODE_BUTTON), 0u);
    FrameNotifyParent(m_button, UI_DROPMENU_BTN_NOTIFY_RELEASE, nullptr, nullptr);
}

// The cases run in order on the same two entries with no reset between them: the third disables
// the entry that the first two lit and dimmed.
TEST_F(UiDropMenuTest, EntryColoursFollowTheEnabledStateAndTheMouse) {
    Menu();
    const auto [on, off] = OpenFilled();
    struct Case {
        const char* what;
        bool second;
        uint32_t msgId;
        uintptr_t p1;
        uint32_t color;
    };
    const Case cases[] = {
        {"mouse over", false, FRAME_MSG_MOUSE_OVER, 1, 0xFFFFEAB8},
        {"mouse away", false, FRAME_MSG_MOUSE_OVER, 0, 0xFFF0F0F0},
        {"disabled", false, FRAME_MSG_ENABLE, 0, 0xFFA0A0A0},
        {"disabled entry under the mouse", true, FRAME_MSG_MOUSE_OVER, 1, 0xFFA0A0A0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t entry = c.second ? off : on;
        s_icon.clear();
        Send(entry, c.msgId, W(c.p1), nullptr);
        const uint32_t text = FrameGetChild(entry, 1);
        ASSERT_NE(text, 0u);
        uint32_t color = 0;
        FrameSendMsg(text, CTLTEXT_MSG_GET_COLOR, nullptr, &color);
        EXPECT_EQ(color, c.color);
        if (!c.second) {
            // The icon is told 1 only while the entry shows the highlight colour; being disabled
            // counts as unlit.
            const uintptr_t lit = c.color == 0xFFFFEAB8 ? 1 : 0;
            EXPECT_EQ(s_icon, (std::vector<Sent>{{70, lit}}));
        }
    }
    EXPECT_EQ(FrameGetChild(off, 0), 0u); // no icon asked for
    FrameInsets insets{};
    Send(on, FRAME_MSG_GET_INSETS, nullptr, &insets);
    uiskintest::ExpectInsets(insets, FrameInsets{0, 2, 0, 2});
}

// Lengths grow with the interface scale. At scale 1 a plain divider is 1 high with 3 above and 4
// below, a thick one is 12 high without insets, and a vertical one is 1 wide.
TEST_F(UiDropMenuTest, DividerInsetsAndThicknessFollowItsStyles) {
    const float s = FrameGetScale();
    struct Case {
        uint32_t styles;
        FrameInsets insets;
        Coord2f size;
    };
    const Case cases[] = {
        {0, {0, 3 * s, 0, 4 * s}, {40, s}},
        {UI_DIVIDER_STYLE_THIN_2, {0, 3 * s, 0, 4 * s}, {40, s}},
        {UI_DIVIDER_STYLE_THICK, {0, 0, 0, 0}, {40, 12 * s}},
        {UI_DIVIDER_STYLE_VERTICAL, {3 * s, 0, 3 * s, 0}, {s, 30}},
    };
    uint32_t code = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.styles);
        const uint32_t id = Ctl(UiCtlDividerProc, c.styles, 0, 0, 40, 30, nullptr, ++code);
        EXPECT_EQ(FrameGetMouseFlags(id), 0u);
        FrameInsets insets{};
        Send(id, FRAME_MSG_GET_INSETS, nullptr, &insets);
        uiskintest::ExpectInsets(insets, c.insets);
        // Prefilled with the offered size, which no case expects, so a divider that leaves the
        // result alone fails.
        Coord2f result{40, 30};
        FrameMsgMeasure m{40, 30, &result};
        Send(id, FRAME_MSG_MEASURE, &m, nullptr);
        EXPECT_EQ(result, c.size);
    }
    // The thick line reaches 7 past the left edge and 8 past the right one.
    const uint32_t thick = Ctl(UiCtlDividerProc, UI_DIVIDER_STYLE_THICK, 0, 0, 40, 12, nullptr, 40);
    ExpectThickReach(DrawArt(thick, 0x1, 40, 12));
    const auto thin = DrawArt(Ctl(UiCtlDividerProc, 0, 0, 0, 40, 1, nullptr, 41), 0x1, 40, 1);
    ASSERT_EQ(thin.size(), 1u);
    EXPECT_EQ(thin[0].fileId, 143760u);
    EXPECT_EQ(thin[0].part, (std::array<uint32_t, 4>{0, 0, 32, 1}));
}

TEST_F(UiDropMenuTest, DividerLinesDrawTheTopRowAndAVerticalOneIsTurnedAQuarter) {
    // The hook below captures nothing, so it writes to a static, which has to be emptied at the
    // start because it outlives the test.
    static std::vector<std::array<float, 12>> s_turns;
    s_turns.clear();
    frametest::TestRenderer().modelSetWorldMatrix = [](FrameModel*, const float m[12]) {
        std::array<float, 12> a{};
        std::copy(m, m + 12, a.begin());
        s_turns.push_back(a);
    };
    // x' = -y, y' = x: the line built on {y0, -x1, y1, -x0} lands back on the frame's rect.
    const std::array<float, 12> quarter{0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    const std::array<uint32_t, 4> topRow{0, 0, 32, 1};
    struct Case {
        uint32_t styles;
        float w, h;
        uint32_t fileId;
        // For a turned line this is the rect before the turn. A frame 1 by 30 gives {0, -1, 30,
        // 0}; its corner (30, -1) goes to x = 1, y = 30, the far corner of the frame.
        Rect2f rect;
        std::array<uint32_t, 4> part;
        bool turned;
    };
    const Case cases[] = {
        {0, 40, 1, 143760, {0, 0, 40, 1}, topRow, false},
        {UI_DIVIDER_STYLE_THIN_2, 40, 1, 329728, {0, 0, 40, 1}, topRow, false},
        {UI_DIVIDER_STYLE_VERTICAL, 1, 30, 143760, {0, -1, 30, 0}, topRow, true},
        {UI_DIVIDER_STYLE_VERTICAL | UI_DIVIDER_STYLE_THIN_2,
         1,
         30,
         329728,
         {0, -1, 30, 0},
         topRow,
         true},
    };
    uint32_t code = 50;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.styles);
        s_turns.clear();
        const auto art = DrawArt(Ctl(UiCtlDividerProc, c.styles, 0, 0, c.w, c.h, nullptr, ++code),
                                 0x1, c.w, c.h);
        ASSERT_EQ(art.size(), 1u);
        EXPECT_EQ(art[0].fileId, c.fileId);
        EXPECT_EQ(art[0].rect, c.rect);
        EXPECT_EQ(art[0].part, c.part);
        EXPECT_EQ(art[0].layer, 0u);
        if (c.turned) {
            ASSERT_EQ(s_turns.size(), 1u);
            EXPECT_EQ(s_turns[0], quarter);
        } else {
            EXPECT_TRUE(s_turns.empty());
        }
    }
    // The thick vertical line reaches 7 and 8 past the ends of its turned rect.
    s_turns.clear();
    // The frame is 12 by 40, so before the turn the line runs 40 along x, and the reach check made
    // for horizontal art serves here too.
    const auto thick =
        DrawArt(Ctl(UiCtlDividerProc, UI_DIVIDER_STYLE_THICK | UI_DIVIDER_STYLE_VERTICAL, 0, 0, 12,
                    40, nullptr, 60),
                0x1, 12, 40);
    ExpectThickReach(thick);
    ASSERT_EQ(s_turns.size(), 1u);
    EXPECT_EQ(s_turns[0], quarter);
}
