/*
 * Exercises the placement control against a real client frame and real window preferences. The
 * fixture makes the client and the control as siblings under m_parent; the tests then send
 * messages straight to the control, or broadcast them, and compare rectangles, saved preferences
 * and drawn colours. Rectangles settle only when the layout runs, so the helpers run it after each
 * change and a test that sets one itself has to do the same. Loops destroy their control and
 * client after each case, because both are found by fixed child codes.
 */
#include "ui/dialog/uictlplace.h"

#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "event/event.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecursor.h"
#include "event/frame/frameinput.h"
#include "event/frame/framenonclient.h"
#include "pref/pref.h"
#include "ui/controls/uictl_test_util.h"
#include "ui/dialog/dlgoptions.h"

#include <vector>

namespace {
namespace uictlplacetest {

using ctltest::s_ctlLayerModels;

constexpr uint32_t CLIENT_CODE = 50;
// A valid preference number whose successor serves as another window's preference.
constexpr uint32_t PREF = 7;
// The size a measuring client asks for, whatever room it gets.
constexpr Coord2f ASKED{120, 60};

// Colours passed to modelSetColor, in drawing order. The outline comes first, then the fill, then
// the handles.
std::vector<uint32_t> s_colors;

// Answers the measure request with ASKED and still passes the message on, so the frame otherwise
// behaves as usual. A client with this procedure shows whether the control measured it: its size
// becomes 120 x 60.
int MeasuringClientProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_MEASURE && p1)
        *static_cast<FrameMsgMeasure*>(p1)->result = ASKED;
    return FrameCallBaseProc(hdr, p1, p2);
}

struct Rect {
    Coord2f pos, size;
    bool operator==(const Rect&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Rect& r) {
    return os << "{" << r.pos << " " << r.size << "}";
}

// Gives each test a property context of its own with freshly initialised preferences, so that no
// saved window carries over from one test to the next.
class UiCtlPlaceTest : public uiskintest::UiCtlSkinTest {
  protected:
    void SetUp() override {
        UiCtlSkinTest::SetUp();
        // Saved preferences look at the event context of the current property context.
        EventRegister();
        m_savedContext = PropContextGet();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        // Made current before the preferences are reset and initialised, since they work on the
        // current context.
        PropContextSet(m_context);
        TimeContextSet(130000000000000000ull, 1000);
        PrefResetForTest();
        PrefInit();
        s_colors.clear();
        frametest::TestRenderer().modelSetColor = [](FrameModel*, uint32_t color) {
            s_colors.push_back(color);
        };
        // A solid texture the host renderer can make a material of, so that fills are drawn.
        frametest::TestRenderer().grTextureCreateSolid = [](uint32_t) -> HANDLE {
            // One texel by one texel is enough, as the colour is given to the model and not to the
            // texture.
            return IFrameHostTextureCreate(0, 1, 1, 0, nullptr);
        };
    }
    void TearDown() override {
        // The preferences are reset while their own context is still current. The former context
        // is put back before this one is destroyed, so the current context is never a dead one.
        PrefResetForTest();
        PropContextSet(m_savedContext);
        PropContextDestroy(m_context);
        UiCtlSkinTest::TearDown();
    }
    PropContext* m_savedContext = nullptr;
    PropContext* m_context = nullptr;
    uint32_t Client(Coord2f pos, Coord2f size, FrameProc proc = ctltest::CtlTestParentProc) {
        const uint32_t id = FrameCreate(m_parent, 0, CLIENT_CODE, proc, nullptr, nullptr);
        FrameSetRect(id, pos, size);
        // The rectangle must be settled before a control is made over the client, because the
        // control reads it while being created.
        FrameLayoutRun();
        return id;
    }
    uint32_t Place(const UiCtlPlaceCreate* param) {
        // Child code 60 differs from CLIENT_CODE, so the control never finds itself when it looks
        // for its client.
        const uint32_t id = FrameCreate(m_parent, 0, 60, UiCtlPlaceProc,
                                        const_cast<UiCtlPlaceCreate*>(param), nullptr);
        FrameLayoutRun();
        return id;
    }
    uint32_t Place() { return Place(&m_param); }
    static Rect RectOf(uint32_t id) {
        Rect r{};
        FrameGetRect(id, &r.pos, &r.size, nullptr, nullptr);
        return r;
    }
    // Only a waiting control is registered for this update; a matched one does not move.
    static void NextFrame() {
        FrameMsgUpdate u{0.016f, 0.016f};
        IFrameBroadcast(FRAME_MSG_UPDATE, &u, nullptr);
        FrameLayoutRun();
    }
    // Reports the element as pressed. With FRAME_ELEMENT_NONE it is the release, which ends the
    // drag.
    static void Press(uint32_t id, uint32_t value, uint32_t element) {
        FrameMsgNonclientState s{value, 1u << element, element, element};
        Deliver(id, FRAME_MSG_NONCLIENT_STATE, &s, nullptr);
    }
    static void Key(uint32_t id, uint32_t key) {
        FrameMsgKey k{key, 0, 0};
        Deliver(id, FRAME_MSG_KEY_DOWN, &k, nullptr);
        FrameLayoutRun();
    }
    // The stored preference itself, to compare with Expected, which works out what the client's
    // present place would store.
    static PrefWindow Saved() {
        PrefWindow w{};
        PrefGetWindow(PREF, &w);
        return w;
    }
    // What the preference holds for the client where it stands now.
    static PrefWindow Expected(uint32_t client) {
        FramePosition pos{};
        FrameGetPosition(client, &pos);
        PrefWindow w{};
        PrefGetWindowForFrame(PREF, &pos, &w);
        return w;
    }
    UiCtlPlaceCreate m_param{CLIENT_CODE, PREF};
};

} // namespace uictlplacetest
} // namespace

using namespace uictlplacetest;

TEST_F(UiCtlPlaceTest, WaitsForItsWindowAndSnapsOntoItOnTheNextFrame) {
    const uint32_t place = Place();
    const Rect start = RectOf(place);
    NextFrame();
    EXPECT_EQ(RectOf(place), start) << "no window yet";
    // The client exists now but is 0 by 0, which Sync does not count as a match.
    const uint32_t client = Client({100, 50}, {0, 0});
    NextFrame();
    EXPECT_EQ(RectOf(place), start) << "a window without a size";
    FrameSetRect(client, {100, 50}, {300, 200});
    // Giving the client a size does not move the control yet, as it only looks again at the next
    // frame update.
    FrameLayoutRun();
    EXPECT_EQ(RectOf(place), start) << "until the next frame";
    NextFrame();
    EXPECT_EQ(RectOf(place), (Rect{{100, 50}, {300, 200}}));
    // Matched: it no longer follows by itself.
    FrameSetRect(client, {10, 20}, {300, 200});
    NextFrame();
    EXPECT_EQ(RectOf(place), (Rect{{100, 50}, {300, 200}}));
}

TEST_F(UiCtlPlaceTest, ChangeOfItsPreferenceResyncsOnTheNextFrame) {
    const uint32_t client = Client({100, 50}, {300, 200});
    const uint32_t place = Place();
    ASSERT_EQ(RectOf(place), (Rect{{100, 50}, {300, 200}}));
    struct Step {
        const char* what;
        uint32_t pref; // whose change is announced
        Rect clientRect;
        Rect want;
    };
    // The client is moved in each step, but the control may follow only when its own preference is
    // named. In the first step it therefore stays at (100, 50). The third step shows that a
    // control matched again after a change can be sent back to waiting once more.
    const Step steps[] = {
        {"another window's preference", PREF + 1, {{10, 20}, {300, 200}}, {{100, 50}, {300, 200}}},
        {"its own preference", PREF, {{10, 20}, {300, 200}}, {{10, 20}, {300, 200}}},
        {"its own again", PREF, {{30, 40}, {250, 150}}, {{30, 40}, {250, 150}}},
    };
    for (const Step& s : steps) {
        FrameSetRect(client, s.clientRect.pos, s.clientRect.size);
        FrameLayoutRun();
        // The content of the change does not matter to the control, which compares only the
        // preference number and then reads the client's rectangle.
        const PrefWindow w = Saved();
        PrefWindowChangeMsg change{s.pref, &w};
        FrameBroadcastMsg(UI_MSG_PREF_WINDOW_CHANGED, &change, nullptr);
        NextFrame();
        EXPECT_EQ(RectOf(place), s.want) << s.what;
    }
}

TEST_F(UiCtlPlaceTest, HitTestFindsHandlesBeforeTheCaption) {
    Client({100, 50}, {200, 100});
    const uint32_t place = Place();
    struct Case {
        float x, y;
        int element;
    };
    // y grows upwards, so y = 100 is the top edge. The squares include their border: 4 units from
    // a handle's point still hits it and 4.5 does not, inside the control as well as outside it.
    // For the last three points HitTest writes no element, and the expected 1 is what is reported
    // then.
    const Case cases[] = {
        {0, 100, FRAME_ELEMENT_TOP_LEFT},
        {200, 100, FRAME_ELEMENT_TOP_RIGHT},
        {200, 0, FRAME_ELEMENT_BOTTOM_RIGHT},
        {0, 0, FRAME_ELEMENT_BOTTOM_LEFT},
        {100, 100, FRAME_ELEMENT_TOP},
        {200, 50, FRAME_ELEMENT_RIGHT},
        {100, 0, FRAME_ELEMENT_BOTTOM},
        {0, 50, FRAME_ELEMENT_LEFT},
        {4, 96, FRAME_ELEMENT_TOP_LEFT},
        {96, 4, FRAME_ELEMENT_BOTTOM},
        {4.5f, 95.5f, FRAME_ELEMENT_CAPTION},
        {50, 50, FRAME_ELEMENT_CAPTION},
        {-4, 50, FRAME_ELEMENT_LEFT},
        {-4.5f, 50, 1},
        {250, 50, 1},
        {50, 150, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HitTestPanel(place, c.x, c.y), c.element) << c.x << ", " << c.y;
}

TEST_F(UiCtlPlaceTest, DraggingAHandleKeepsTheOppositeEdges) {
    struct Case {
        uint32_t element;
        Coord2f pos; // of the client for a move of the control to (10, 20), 200 x 100
    };
    // The client asks for 120 x 60 within 200 x 100.
    const Case cases[] = {
        {FRAME_ELEMENT_TOP_LEFT, {90, 20}},     {FRAME_ELEMENT_TOP_RIGHT, {10, 20}},
        {FRAME_ELEMENT_BOTTOM_RIGHT, {10, 60}}, {FRAME_ELEMENT_BOTTOM_LEFT, {90, 60}},
        {FRAME_ELEMENT_TOP, {10, 20}},          {FRAME_ELEMENT_RIGHT, {10, 60}},
        {FRAME_ELEMENT_BOTTOM, {10, 60}},       {FRAME_ELEMENT_LEFT, {90, 60}},
        {FRAME_ELEMENT_CAPTION, {10, 60}},
    };
    for (const Case& c : cases) {
        const uint32_t client = Client({100, 50}, {300, 200}, MeasuringClientProc);
        const uint32_t place = Place();
        // Without the press Moved would take the move for a snap and leave the client alone.
        Press(place, 0, c.element);
        // Position, size and parent size as the frame would report them; the control itself is not
        // moved.
        FrameMsgMoved moved{{10, 20}, {200, 100}, {800, 600}};
        Deliver(place, FRAME_MSG_MOVED, &moved, nullptr);
        FrameLayoutRun();
        EXPECT_EQ(RectOf(client), (Rect{c.pos, ASKED})) << c.element;
        // The next case uses the same child codes, and the lookup must find its own client.
        FrameDestroy(place);
        FrameDestroy(client);
    }
}

TEST_F(UiCtlPlaceTest, MovesNotDraggedByThePlayerLeaveTheWindowAsItIs) {
    // A window asking for less room than its form gave it keeps its size and place while the
    // control snaps onto it, follows a nudge or is moved without a press.
    const uint32_t client = Client({100, 50}, {300, 200}, MeasuringClientProc);
    const uint32_t place = Place();
    NextFrame();
    ASSERT_EQ(RectOf(place), (Rect{{100, 50}, {300, 200}}));
    EXPECT_EQ(RectOf(client), (Rect{{100, 50}, {300, 200}})) << "snapped onto it";
    const float px = FrameGetScale();
    Key(place, 30); // right
    // The size stays 300 x 200 instead of ASKED, which shows that a nudge does not measure the
    // client.
    EXPECT_EQ(RectOf(client), (Rect{{100 + px, 50}, {300, 200}})) << "nudged";
    FrameMsgMoved moved{{10, 20}, {200, 100}, {800, 600}};
    Deliver(place, FRAME_MSG_MOVED, &moved, nullptr);
    FrameLayoutRun();
    EXPECT_EQ(RectOf(client), (Rect{{100 + px, 50}, {300, 200}})) << "moved without a press";
    // A press and release of the caption without a drag ends the gesture.
    Press(place, 0, FRAME_ELEMENT_CAPTION);
    // The release clears the pressed element, so the move that follows is no longer part of a
    // drag.
    Press(place, 0, FRAME_ELEMENT_NONE);
    Deliver(place, FRAME_MSG_MOVED, &moved, nullptr);
    FrameLayoutRun();
    EXPECT_EQ(RectOf(client), (Rect{{100 + px, 50}, {300, 200}})) << "after a release";
}

TEST_F(UiCtlPlaceTest, MoveOfAWaitingControlLeavesTheWindowAlone) {
    // Made before its client and with no frame update afterwards, so the control is still waiting
    // although the client now exists.
    const uint32_t place = Place();
    const uint32_t client = Client({100, 50}, {300, 200}, MeasuringClientProc);
    // With an element pressed, only the waiting state can keep the move away from the client.
    Press(place, 0, FRAME_ELEMENT_CAPTION);
    FrameMsgMoved moved{{10, 20}, {200, 100}, {800, 600}};
    Deliver(place, FRAME_MSG_MOVED, &moved, nullptr);
    FrameLayoutRun();
    EXPECT_EQ(RectOf(client), (Rect{{100, 50}, {300, 200}}));
}

TEST_F(UiCtlPlaceTest, ArrowKeysNudgeTheWindowByAPixelAndSaveIt) {
    const float px = FrameGetScale();
    struct Case {
        uint32_t key;
        Coord2f delta;
    };
    // Down lowers y and up raises it. 27 and 32 lie just outside the range of arrow codes and must
    // change nothing.
    const Case cases[] = {
        {28, {0, -px}}, {29, {-px, 0}}, {30, {px, 0}}, {31, {0, px}}, {32, {0, 0}}, {27, {0, 0}},
    };
    for (const Case& c : cases) {
        // Clears what the previous case saved, so that a key that saves nothing can be told from
        // one that does.
        PrefResetWindow(PREF);
        const PrefWindow before = Saved();
        const uint32_t client = Client({100, 50}, {300, 200});
        const uint32_t place = Place();
        Key(place, c.key);
        const Rect want{{100 + c.delta.x, 50 + c.delta.y}, {300, 200}};
        EXPECT_EQ(RectOf(client), want) << c.key;
        EXPECT_EQ(RectOf(place), want) << c.key;
        const PrefWindow saved = Saved();
        const bool moved = c.delta.x != 0 || c.delta.y != 0;
        // A handled key stores the client's new place; the others leave the preference as it was
        // before the client was made.
        EXPECT_TRUE(PrefWindowEqual(saved, moved ? Expected(client) : before)) << c.key;
        FrameDestroy(place);
        FrameDestroy(client);
    }
}

TEST_F(UiCtlPlaceTest, FinishedMoveSavesTheWindow) {
    for (uint32_t msg : {uint32_t(FRAME_MSG_MOVE_END), uint32_t(FRAME_MSG_RESIZE_END)}) {
        PrefResetWindow(PREF);
        const uint32_t client = Client({100, 50}, {300, 200});
        const uint32_t place = Place();
        // Moves the client behind the control's back. A matched control does not follow by itself,
        // so the end message alone must bring it over and save.
        FrameSetRect(client, {40, 30}, {200, 100});
        FrameLayoutRun();
        Deliver(place, msg, nullptr, nullptr);
        FrameLayoutRun();
        EXPECT_EQ(RectOf(place), (Rect{{40, 30}, {200, 100}})) << msg;
        EXPECT_TRUE(PrefWindowEqual(Saved(), Expected(client))) << msg;
        FrameDestroy(place);
        FrameDestroy(client);
    }
}

TEST_F(UiCtlPlaceTest, CaptionPressWithBitZeroRestoresThePlaceButNotTheVisibility) {
    struct Case {
        uint32_t value, element;
        bool restores;
    };
    // Only bit 0 of the value counts, so 3 restores as 1 does. The same bit on a handle restores
    // nothing.
    const Case cases[] = {
        {1, FRAME_ELEMENT_CAPTION, true},
        {3, FRAME_ELEMENT_CAPTION, true},
        {0, FRAME_ELEMENT_CAPTION, false},
        {1, FRAME_ELEMENT_LEFT, false},
    };
    // Visible, while changed below is hidden and lies elsewhere, so place and visibility can be
    // checked apart from each other.
    const PrefWindow original{PREF_WINDOW_VISIBLE | PREF_WINDOW_LEFT | PREF_WINDOW_BOTTOM, 10, 20,
                              110, 120};
    const PrefWindow changed{PREF_WINDOW_LEFT | PREF_WINDOW_BOTTOM, 50, 60, 150, 160};
    for (const Case& c : cases) {
        PrefSetWindow(PREF, &original);
        const uint32_t client = Client({100, 50}, {300, 200});
        // Made between the two writes, so the copy it takes at creation is original and not
        // changed.
        const uint32_t place = Place();
        PrefSetWindow(PREF, &changed); // moved and hidden meanwhile
        Press(place, c.value, c.element);
        PrefWindow want = c.restores ? original : changed;
        // The window was hidden at the time of the press and has to stay so, even where the
        // original place, stored as visible, comes back.
        want.flags &= ~PREF_WINDOW_VISIBLE;
        EXPECT_TRUE(PrefWindowEqual(Saved(), want)) << c.value << " " << c.element;
        EXPECT_EQ(Saved().flags & PREF_WINDOW_VISIBLE, 0u);
        // Each case presses an element, so each takes the focus, whether it restores or not.
        EXPECT_EQ(FrameGetFocus(), place);
        FrameDestroy(place);
        FrameDestroy(client);
    }
}

TEST_F(UiCtlPlaceTest, OutlineColourFollowsPointerAndTracking) {
    // The window keeps the size it asks for, whatever the control is sized to.
    const uint32_t client = Client({100, 50}, ASKED, MeasuringClientProc);
    const uint32_t place = Place();
    struct Case {
        const char* what;
        bool hot, tracked;
        Coord2f size; // of the control
        std::vector<uint32_t> colors;
    };
    const uint32_t Y = UI_PLACE_COLOR_HOT, W = UI_PLACE_COLOR_TRACKED, G = UI_PLACE_COLOR_IDLE,
                   F = UI_PLACE_COLOR_FILL;
    // Nine yellows are the outline and the eight handles, which are drawn only under the pointer;
    // the pointer also wins over tracking. A width of 128 against 120 gives 8 x 8 = 64, which is
    // still within the limit. 126 x 66 gives 36 + 36 = 72 and adds the fill.
    const Case cases[] = {
        {"idle", false, false, {120, 60}, {G}},
        {"tracked", false, true, {120, 60}, {W}},
        {"under the pointer", true, false, {120, 60}, {Y, Y, Y, Y, Y, Y, Y, Y, Y}},
        {"under the pointer, tracked", true, true, {120, 60}, {Y, Y, Y, Y, Y, Y, Y, Y, Y}},
        {"sizes 8 apart", false, false, {128, 60}, {G}},
        {"sizes further apart", false, false, {126, 66}, {G, F}},
    };
    ::Frame* frame = IFrameFromId(place);
    for (const Case& c : cases) {
        FrameSetRect(place, {100, 50}, c.size);
        FrameLayoutRun();
        const uint32_t over = FRAME_STATE_MOUSE_OVER;
        // The first argument holds the state bits to set and the second those to clear, so a case
        // under the pointer does not leak into the next.
        FrameStateChange(frame, c.hot ? over : 0u, c.hot ? 0u : over, 0);
        if (c.tracked) {
            const EventMousePayload record{0, 0, 0.5f, 0.5f, 0, 0};
            // A mouse move over the caption makes the frame track that element, which is what the
            // white outline depends on.
            IFrameNonclientMouse(frame, FRAME_MSG_MOUSE_MOVE, &record, FRAME_ELEMENT_CAPTION);
        }
        s_colors.clear();
        // The layer list is emptied along with the colours, so that both hold only the draw below.
        s_ctlLayerModels.clear();
        Draw(place, 0x1, c.size.x, c.size.y);
        EXPECT_EQ(s_colors, c.colors) << c.what;
        EXPECT_EQ(s_ctlLayerModels.size(), c.colors.size()) << c.what;
        for (const auto& [layer, count] : s_ctlLayerModels)
            EXPECT_EQ(layer, 0u) << c.what;
        // Resizing the control without a press must not have reshaped the client.
        EXPECT_EQ(RectOf(client).size, ASKED) << c.what;
        // Drops the tracked element, or the next case would start out tracked.
        IFrameNonclientClear(frame);
    }
}

TEST_F(UiCtlPlaceTest, TitleOfTheWindowIsDrawnOnItsOwnLayer) {
    const uint32_t client = Client({100, 50}, {200, 100});
    const uint32_t place = Place();
    // Mask 0x8 asks for the title layer alone; a client without a title leaves it empty.
    EXPECT_TRUE(Draw(place, 0x8, 200, 100).empty()) << "no title";
    FrameSetTitle(client, u"Bag");
    const std::vector<ctltest::CtlDrawn> drawn = Draw(place, 0x8, 200, 100);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].text, u"Bag");
    EXPECT_EQ(drawn[0].color, UI_PLACE_COLOR_HOT);
    // The title is set by now, so an empty result shows that mask 0x1 does not draw it.
    EXPECT_TRUE(Draw(place, 0x1, 200, 100).empty()) << "outline only";
}

TEST_F(UiCtlPlaceTest, BroadcastsShowHideAndDestroyIt) {
    Client({100, 50}, {200, 100});
    const uint32_t place = Place();
    const uint32_t second = Place(); // each control of the page goes
    FrameBroadcastMsg(UI_MSG_OPTIONS_SHOW_PLACEMENT, nullptr, nullptr);
    EXPECT_FALSE(FrameIsShown(place));
    // The parameter is a flag and is not read through, so any value but null will do.
    FrameBroadcastMsg(UI_MSG_OPTIONS_SHOW_PLACEMENT, reinterpret_cast<void*>(uintptr_t(1)),
                      nullptr);
    EXPECT_TRUE(FrameIsShown(place));
    // One broadcast has to reach both controls, though they share a child code.
    FrameBroadcastMsg(UI_MSG_PLACEMENT_DESTROY, nullptr, nullptr);
    EXPECT_FALSE(FrameIsValid(place));
    EXPECT_FALSE(FrameIsValid(second));
}

TEST_F(UiCtlPlaceTest, BadCreateParametersLeaveItWaitingHarmlessly) {
    const uint32_t client = Client({100, 50}, {200, 100});
    // PREF_WINDOWS is the first number out of range. The client code is good, so this control
    // still follows its window.
    const UiCtlPlaceCreate badPref{CLIENT_CODE, PREF_WINDOWS};
    // No child of the parent has the code 99, so this control never finds a client and keeps
    // waiting.
    const UiCtlPlaceCreate noWindow{99, PREF};
    struct Case {
        const char* what;
        const UiCtlPlaceCreate* param;
        bool follows;
    };
    const Case cases[] = {
        {"no parameter", nullptr, false},
        {"a preference out of range", &badPref, true},
        {"a code naming no window", &noWindow, false},
    };
    for (const Case& c : cases) {
        PrefResetWindow(PREF);
        const PrefWindow before = Saved();
        const uint32_t place = Place(c.param);
        NextFrame();
        // Only a control that found its client lies on it; the other two keep the rectangle they
        // were made with.
        EXPECT_EQ(RectOf(place) == RectOf(client), c.follows) << c.what;
        // Goes through a nudge, a restoring press, a finished move and a draw of both layers. The
        // control with the bad preference number does move its client here, yet none of the three
        // may write the preference.
        Key(place, 30);
        Press(place, 1, FRAME_ELEMENT_CAPTION);
        Deliver(place, FRAME_MSG_MOVE_END, nullptr, nullptr);
        Draw(place, 0x9, 200, 100);
        EXPECT_TRUE(PrefWindowEqual(Saved(), before)) << c.what;
        FrameDestroy(place);
    }
}
