/*
 * Tests the compass in two ways: the geometry helpers are called directly, and the frame procedure
 * is driven by messages sent to a real compass frame. The fixture installs stub parts before
 * making the frame. Tests set the stubs' answers in namespace variables, deliver clicks, drops,
 * draws or control messages, then read back the recorded calls, the last view and the mode. Time
 * moves only when a test advances the frame timers or passes a dt to Draw, so the hot key delay is
 * exact and repeatable.
 */
#include "ui/game/map/compass/compass.h"

#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "ui/controls/uictledit_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {
namespace compasstest {

// What the parts were asked to do, in order.
std::vector<std::string> s_calls;
// The stubs' answers, kept at namespace scope because lambdas stored as plain function pointers
// cannot capture. SetUp resets them before each test; s_placed is the exception and keeps the last
// placed point.
bool s_buttons = true;
bool s_partyPlaced = false;
uint32_t s_unavailable = COMPASS_FLAG_NONE; // one flag that may not be chosen
uint32_t s_button = COMPASS_FLAG_NONE;      // the button under every point
bool s_clearAll = false;
Coord2f s_target{0, 0};
bool s_hasTarget = true;
Coord3f s_dir{0, 1, 0};
bool s_observer = false;
bool s_northUp = false;
// Filled by the update stub, so it is current only after a Draw.
CompassView s_view{};
Coord2f s_placed{0, 0};
uint32_t s_marker = 0;
// Empty makes the markerTip stub hand out a null name. Otherwise the stub gives a pointer into
// this string, so the string must not change while a message is being handled.
std::u16string s_markerName;

std::string Num(uint32_t v) {
    return std::to_string(v);
}

const CompassPartsProcs s_testParts = {
    .buttonsWanted = [] { return s_buttons; },
    .buttonAt =
        [](Coord2f, bool* clearAll, bool* unavailable) {
            *clearAll = s_clearAll;
            *unavailable = s_button == s_unavailable && s_button != COMPASS_FLAG_NONE;
            // Returned even for an unavailable button, with the flag set beside it. The second
            // half of that test matters: s_button and s_unavailable both default to
            // COMPASS_FLAG_NONE and would otherwise match with no button at all.
            return s_button;
        },
    .flagAvailable = [](uint32_t flag) { return flag != s_unavailable; },
    .partyFlagPlaced = [] { return s_partyPlaced; },
    .removeFlag = [](uint32_t flag) { s_calls.push_back("remove " + Num(flag)); },
    .placeFlagAtScreen =
        [](uint32_t flag, Coord2f p) {
            s_placed = p;
            s_calls.push_back("screen " + Num(flag));
        },
    .placeFlagAtPoint =
        [](uint32_t flag, Coord2f p) {
            s_placed = p;
            s_calls.push_back("point " + Num(flag));
        },
    .setPath = [](uint32_t count, const Coord2f*) { s_calls.push_back("path " + Num(count)); },
    .markerAt = [](Coord2f) { return s_marker; },
    .markerTip =
        [](uint32_t marker, const char16_t** name, Coord2f* pos) {
            *name = s_markerName.empty() ? nullptr : s_markerName.c_str();
            *pos = Coord2f{40, 60};
            // Name and position are filled in for any marker, so a test with marker 9 shows that
            // the result decides, not the name.
            return marker == 5;
        },
    .update = [](uint32_t, const CompassView& view, float) { s_view = view; },
    .targetPoint =
        [](Coord2f* out) {
            *out = s_target;
            // The point is written even when the answer is false, which lets a test check that it
            // is then ignored.
            return s_hasTarget;
        },
    .viewDirection =
        [](Coord3f* out) {
            *out = s_dir;
            return true;
        },
    .isObserver = [] { return s_observer; },
    .prefFlag = [](uint32_t pref) { return pref == COMPASS_PREF_NORTH_UP && s_northUp; },
    .draw = nullptr,      // draw
    .release = nullptr,   // release
    .uiMessage = nullptr, // uiMessage
    .pen = nullptr,       // pen
    .notify = nullptr,    // notify
};

// A compass frame of 200 x 220, the 1.1 proportion, so the disc square spans (0, 20) to (200,
// 220), its centre is (100, 120) and its rim radius is 0.40625 * 200 = 81.25.
class CompassTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        s_calls.clear();
        s_buttons = true;
        s_partyPlaced = false;
        s_unavailable = s_button = COMPASS_FLAG_NONE;
        s_clearAll = false;
        s_target = Coord2f{0, 0};
        s_hasTarget = true;
        s_dir = Coord3f{0, 1, 0};
        s_observer = s_northUp = false;
        s_view = CompassView{};
        s_marker = 0;
        s_markerName = TextEncodeId(77);
        // Installed before the frame is made, so whatever the frame asks while it is being built
        // is answered by the stubs.
        CompassSetProcs(&s_testParts);
        m_compass = Ctl(CompassFrameProc, 0, 0, 0, 200, 220, nullptr, 13);
        Layout(200, 220);
    }
    // Undoes SetUp in reverse. A drag a test left running ends while its frame still exists, and
    // the frame goes while the stubs are still installed, so the default parts never see it.
    void TearDown() override {
        if (FrameIsDragging())
            FrameDragCancel();
        FrameDestroy(m_compass);
        CompassSetProcs(nullptr);
        UiCtlTextTest::TearDown();
    }
    // Hands the frame its client size directly; the disc rectangle used by drops, hit tests and
    // draws follows from it.
    void Layout(float w, float h) {
        FrameUpdateContentParams p{~0u, Coord2f{w, h}, Rect2f{0, 0, w, h}, Rect2f{0, 0, w, h}};
        Deliver(m_compass, FRAME_MSG_UPDATE_CONTENT, &p, nullptr);
    }
    // Starts from -1 so that an unanswered message differs from both 0 and 1. p1 carries either a
    // plain number or the address of a point.
    int Get(uint32_t msg, uintptr_t p1 = 0) {
        int out = -1;
        FrameSendMsg(m_compass, msg, reinterpret_cast<void*>(p1), &out);
        return out;
    }
    int Mode() { return Get(COMPASS_MSG_GET_MODE); }
    // Acts like a hot key press: a flag waits for the timer before it becomes the mode, while
    // COMPASS_FLAG_NONE cancels at once.
    void Select(uint32_t flag) {
        FrameSendMsg(m_compass, COMPASS_MSG_SELECT_FLAG, reinterpret_cast<void*>(uintptr_t{flag}),
                     nullptr);
    }
    // One frame step: the view follows the target and camera, and a newly chosen flag starts its
    // drag.
    void Draw(float dt) { Deliver(m_compass, FRAME_MSG_DRAW_BEGIN, &dt, nullptr); }
    // Sends only the release, which is the message that works the flag buttons.
    void Click(float x, float y) {
        FrameMsgMouse m{0, 0, x, y, 1, 0, 0};
        Deliver(m_compass, FRAME_MSG_MOUSE_UP, &m, nullptr);
    }
    // Drops a drag of value 0, the value the compass takes as its own flag; which flag it is comes
    // from the mode, so a test chooses one first.
    void Drop(float x, float y, uint32_t modifiers = 0) {
        FrameMsgDrag d{x, y, 0, nullptr, 1, nullptr, modifiers, 0};
        Deliver(m_compass, FRAME_MSG_DROP, &d, nullptr);
    }
    // Chooses a flag by a hot key and lets its timer run out.
    void Choose(uint32_t flag) {
        Select(flag);
        // Goes 0.05 s past the 0.2 s delay, so rounding cannot leave the timer pending.
        FrameTimerAdvance(COMPASS_HOTKEY_SECONDS + 0.05f);
    }
    // Tests may destroy this frame and store a new one; TearDown destroys whichever is current.
    uint32_t m_compass = 0;
};

} // namespace compasstest
} // namespace

using namespace compasstest;

// The smaller fit wins: 100 x 100 is limited by its height and narrows to 100 / 1.1, about 90.9,
// while 100 x 200 is limited by its width and shortens to 110.
TEST(CompassGeometry, MeasureKeepsHeightATenthAboveWidth) {
    struct Case {
        float w, h, wantW, wantH;
    } cases[] = {
        {100, 100, 100 / 1.1f, 100},
        {100, 200, 100, 110},
        {100, 110, 100, 110},
        {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const Coord2f got = CompassMeasure(c.w, c.h);
        EXPECT_FLOAT_EQ(got.x, c.wantW) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(got.y, c.wantH) << c.w << "x" << c.h;
    }
    // The measured frame puts the disc square at its top, the buttons' strip below it.
    const Rect2f disc = CompassDiscRect(100, 110);
    // With y up, the strip of 110 - 100 = 10 lies below the disc, so the square starts at y 10.
    EXPECT_FLOAT_EQ(disc.x0, 0);
    EXPECT_FLOAT_EQ(disc.y0, 10);
    EXPECT_FLOAT_EQ(disc.x1, 100);
    EXPECT_FLOAT_EQ(disc.y1, 110);
}

TEST(CompassGeometry, WorldAndDiscPointsMapBothWays) {
    const float rim = COMPASS_RANGE;
    struct Case {
        Coord2f rotation, centre, world, want; // want: in a 100 x 100 disc at (0, 0)
    } cases[] = {
        {{0, 1}, {0, 0}, {0, 0}, {50, 50}},
        {{0, 1}, {0, 0}, {rim, 0}, {90.625f, 50}}, // east on the rim, north up
        {{0, 1}, {1000, -500}, {1000, -500 + rim}, {50, 90.625f}},
        {{1, 0}, {0, 0}, {rim, 0}, {50, 90.625f}}, // facing east: east is up
        {{0, -1}, {0, 0}, {0, rim}, {50, 9.375f}}, // facing south: north is down
    };
    // In a disc of side 100 the rim is 40.625 from the middle, so a point 4500 units away lands at
    // 50 + 40.625 = 90.625 or 50 - 40.625 = 9.375.
    for (const Case& c : cases) {
        const CompassView v{Rect2f{0, 0, 100, 100}, c.centre, c.rotation, c.rotation};
        const Coord2f p = CompassWorldToFrame(v, c.world);
        EXPECT_NEAR(p.x, c.want.x, 1e-3) << c.world.x << "," << c.world.y;
        EXPECT_NEAR(p.y, c.want.y, 1e-3) << c.world.x << "," << c.world.y;
        const Coord2f back = CompassFrameToWorld(v, p);
        // The way back multiplies by 4500 / 40.625, about 111 world units per frame unit, and
        // rounding errors grow with it; hence the wider tolerance.
        EXPECT_NEAR(back.x, c.world.x, 0.05f);
        EXPECT_NEAR(back.y, c.world.y, 0.05f);
    }
    // An empty disc has no points but its centre.
    const CompassView empty{Rect2f{0, 0, 0, 0}, Coord2f{7, 8}, Coord2f{0, 1}, Coord2f{0, 1}};
    // A side of zero gives no scale to divide by, so the centre must come back exactly, whatever
    // the point.
    const Coord2f back = CompassFrameToWorld(empty, Coord2f{5, 5});
    EXPECT_EQ(back.x, 7);
    EXPECT_EQ(back.y, 8);
}

TEST(CompassGeometry, CursorsAndTooltipCorners) {
    struct Cursor {
        uint32_t mode, file;
    } cursors[] = {{0, 265536}, {1, 265538}, {2, 265540},         {3, 265542},
                   {7, 265538}, {8, 265536}, {0xFFFFFFFF, 265536}};
    // Mode 7 shares the file of mode 1, and both COMPASS_FLAG_NONE and an out-of-range mode get
    // the file of mode 0.
    for (const Cursor& c : cursors)
        EXPECT_EQ(CompassCursorFile(c.mode), c.file) << c.mode;
    // The tooltip grows toward the screen centre from wherever the compass stands.
    struct Case {
        Coord2f centre;
        float dx, dy;
        uint32_t corner;
    } cases[] = {
        {{100, 100}, 12, 12, 3},    {{900, 100}, -12, 12, 5}, {{100, 700}, 12, -12, 10},
        {{900, 700}, -12, -12, 12}, {{512, 384}, 12, 12, 3}, // the middle counts as lower left
    };
    // On a 1024 x 768 screen the middle is (512, 384). A compass at (900, 100) is right of it and
    // below it, so the tooltip moves 12 left and 12 up.
    for (const Case& c : cases) {
        Coord2f offset{0, 0};
        EXPECT_EQ(CompassTooltipCorner(c.centre, Coord2f{1024, 768}, &offset), c.corner)
            << c.centre.x << "," << c.centre.y;
        EXPECT_EQ(offset.x, c.dx);
        EXPECT_EQ(offset.y, c.dy);
    }
}

TEST_F(CompassTest, HotKeySelectsAfterItsDelayAndTwiceRemovesThePlacedFlag) {
    // One press chooses the flag once the timer runs out.
    Select(2);
    // The press alone changes nothing, which leaves time for a second press to mean something
    // else.
    EXPECT_EQ(Mode(), int{COMPASS_FLAG_NONE});
    FrameTimerAdvance(COMPASS_HOTKEY_SECONDS + 0.05f);
    EXPECT_EQ(Mode(), 2);
    EXPECT_EQ(Get(COMPASS_MSG_IS_PLACING), 1);
    // The flag follows the mouse from the next frame on.
    Draw(0.016f);
    EXPECT_TRUE(FrameIsDragging());
    // The cancel key returns to no flag.
    Select(COMPASS_FLAG_NONE);
    EXPECT_EQ(Mode(), int{COMPASS_FLAG_NONE});
    EXPECT_FALSE(FrameIsDragging());

    // Two presses inside the delay remove the party flag if it is placed. If it is not, they do
    // nothing, and in neither case is the flag chosen.
    struct Case {
        bool placed;
        std::vector<std::string> calls;
    } cases[] = {{true, {"remove 0"}}, {false, {}}};
    for (const Case& c : cases) {
        s_calls.clear();
        s_partyPlaced = c.placed;
        Select(COMPASS_FLAG_PARTY);
        Select(COMPASS_FLAG_PARTY);
        // Runs well past the delay to show that the second press left no choice pending.
        FrameTimerAdvance(1);
        EXPECT_EQ(Mode(), int{COMPASS_FLAG_NONE}) << c.placed;
        EXPECT_EQ(s_calls, c.calls) << c.placed;
    }
}

// Valid flags are 0 to 7, and 8 means cancel, so 9 is the first number that names nothing. The
// huge index checks that the range test comes before any use as an index.
TEST_F(CompassTest, HotKeysIgnoreWhatCannotBeChosen) {
    struct Case {
        const char* what;
        bool buttons;
        uint32_t unavailable;
        uintptr_t flag;
    } cases[] = {
        {"unavailable flag", true, 3, 3},
        {"no flag buttons", false, COMPASS_FLAG_NONE, 3},
        {"no such flag", true, COMPASS_FLAG_NONE, 9},
        {"huge key index", true, COMPASS_FLAG_NONE, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so the changed answers hold from the frame's creation on.
        FrameDestroy(m_compass);
        s_buttons = c.buttons;
        s_unavailable = c.unavailable;
        m_compass = Ctl(CompassFrameProc, 0, 0, 0, 200, 220, nullptr, 13);
        Layout(200, 220);
        Choose(static_cast<uint32_t>(c.flag));
        EXPECT_EQ(Mode(), int{COMPASS_FLAG_NONE}) << c.what;
    }
}

TEST_F(CompassTest, FlagMessagesPlaceOnlyWhileAFlagIsChosen) {
    Coord2f screen{300, 200}, world{1200, -40};
    // Nothing chosen: nothing placed, nothing consumed.
    EXPECT_EQ(Get(COMPASS_MSG_FLAG_AT_SCREEN, reinterpret_cast<uintptr_t>(&screen)), 0);
    FrameSendMsg(m_compass, COMPASS_MSG_FLAG_AT_POINT, &world, nullptr);
    EXPECT_TRUE(s_calls.empty());

    struct Case {
        uint32_t msg;
        Coord2f* point;
        std::string call;
    } cases[] = {
        {COMPASS_MSG_FLAG_AT_SCREEN, &screen, "screen 4"},
        {COMPASS_MSG_FLAG_AT_POINT, &world, "point 4"},
    };
    for (const Case& c : cases) {
        // Cleared before the choice, so a call made by choosing would show up too.
        s_calls.clear();
        Choose(4);
        ASSERT_EQ(Mode(), 4);
        int consumed = -1;
        FrameSendMsg(m_compass, c.msg, c.point, &consumed);
        EXPECT_EQ(s_calls, std::vector<std::string>{c.call});
        EXPECT_EQ(s_placed.x, c.point->x);
        EXPECT_EQ(s_placed.y, c.point->y);
        // One placement uses up the choice; the next flag has to be chosen again.
        EXPECT_EQ(Mode(), int{COMPASS_FLAG_NONE});
        // Only the screen message reports through p2 whether it took the point.
        if (c.msg == COMPASS_MSG_FLAG_AT_SCREEN) {
            EXPECT_EQ(consumed, 1);
        }
    }
    // An undefined point places nothing, though the choice is used up.
    s_calls.clear();
    Choose(4);
    // One undefined coordinate is enough to refuse the point, even with the other one valid.
    Coord2f bad{NAN, 0};
    FrameSendMsg(m_compass, COMPASS_MSG_FLAG_AT_POINT, &bad, nullptr);
    EXPECT_TRUE(s_calls.empty());
    EXPECT_EQ(Mode(), int{COMPASS_FLAG_NONE});
    // Cancelling removes every flag.
    FrameSendMsg(m_compass, COMPASS_MSG_CANCEL_FLAGS, nullptr, nullptr);
    // 8 is COMPASS_FLAG_NONE, which removeFlag takes as every placed flag.
    EXPECT_EQ(s_calls, std::vector<std::string>{"remove 8"});
    // A path without its points is refused.
    s_calls.clear();
    // Claims five points but passes a null array, which must not reach the parts.
    FrameSendMsg(m_compass, COMPASS_MSG_SET_PATH, reinterpret_cast<void*>(uintptr_t{5}), nullptr);
    EXPECT_TRUE(s_calls.empty());
}

TEST_F(CompassTest, IsFlagPlacedAsksThePartyFlagAndTheHeroes) {
    struct Case {
        uintptr_t flag;
        bool partyPlaced;
        int want;
    } cases[] = {
        {0, true, 1}, {0, false, 0},         {1, true, 0}, // no active heroes here
        {8, true, 0}, {0x7FFFFFFF, true, 0},
    };
    // Flag 1 and the numbers past 7 run with the party flag placed, so a 1 would mean that the
    // party's answer leaked into another flag.
    for (const Case& c : cases) {
        s_partyPlaced = c.partyPlaced;
        EXPECT_EQ(Get(COMPASS_MSG_IS_FLAG_PLACED, c.flag), c.want) << c.flag;
    }
}

// A click always settles the mode: an available button becomes it, even in place of a running one,
// while an unavailable button, the clear control or a click beside the buttons ends it.
TEST_F(CompassTest, ClicksOnTheFlagButtons) {
    struct Case {
        const char* what;
        uint32_t startMode, button, unavailable;
        bool clearAll;
        int wantMode;
        std::vector<std::string> calls;
    } cases[] = {
        {"choose", COMPASS_FLAG_NONE, 3, COMPASS_FLAG_NONE, false, 3, {}},
        {"switch", 2, 5, COMPASS_FLAG_NONE, false, 5, {}},
        {"unavailable", 2, 3, 3, false, COMPASS_FLAG_NONE, {}},
        {"clear all",
         2,
         COMPASS_FLAG_NONE,
         COMPASS_FLAG_NONE,
         true,
         COMPASS_FLAG_NONE,
         {"remove 8"}},
        {"beside", 2, COMPASS_FLAG_NONE, COMPASS_FLAG_NONE, false, COMPASS_FLAG_NONE, {}},
    };
    for (const Case& c : cases) {
        if (c.startMode != COMPASS_FLAG_NONE)
            Choose(c.startMode);
        s_calls.clear();
        s_button = c.button;
        s_unavailable = c.unavailable;
        s_clearAll = c.clearAll;
        // The stub ignores the point, so s_button and s_clearAll decide what was clicked, not
        // these coordinates.
        Click(100, 10);
        EXPECT_EQ(Mode(), c.wantMode) << c.what;
        EXPECT_EQ(s_calls, c.calls) << c.what;
        s_button = s_unavailable = COMPASS_FLAG_NONE;
        s_clearAll = false;
        Select(COMPASS_FLAG_NONE);
    }
    // A first click on a button picks the flag up at the next frame; a click cancels the hot
    // key waiting for its timer.
    Draw(0);
    ASSERT_FALSE(FrameIsDragging());
    s_button = 3;
    Click(100, 10);
    Draw(0);
    EXPECT_TRUE(FrameIsDragging());
    Select(COMPASS_FLAG_NONE);
    // Flag 5 is now waiting for its timer. If the click on button 3 did not cancel it, the mode
    // would read 5 after the advance.
    Select(5);
    Click(100, 10);
    FrameTimerAdvance(1);
    EXPECT_EQ(Mode(), 3);
}

// Each case starts with flag 6 chosen. (100, 120) is the middle of the disc, while (2, 22) is
// inside the square but about 139 from the middle, past the rim at 81.25, so the choice ends with
// nothing placed. A modifier turns the drop into a removal. Dropping on another button switches to
// it, and on its own button cancels.
TEST_F(CompassTest, DropsPlaceRemoveOrChoose) {
    // The disc is the 200 x 200 square at the top of the 200 x 220 frame.
    struct Case {
        const char* what;
        float x, y;
        uint32_t modifiers, button;
        std::vector<std::string> calls;
        int wantMode;
    } cases[] = {
        {"on the disc", 100, 120, 0, COMPASS_FLAG_NONE, {"point 6"}, COMPASS_FLAG_NONE},
        {"outside the rim", 2, 22, 0, COMPASS_FLAG_NONE, {}, COMPASS_FLAG_NONE},
        {"removed", 100, 120, 1, 6, {"remove 6"}, COMPASS_FLAG_NONE},
        {"another button", 100, 10, 0, 1, {}, 1},
        {"its own button", 100, 10, 0, 6, {}, COMPASS_FLAG_NONE},
    };
    for (const Case& c : cases) {
        Choose(6);
        s_calls.clear();
        s_button = c.button;
        Drop(c.x, c.y, c.modifiers);
        s_button = COMPASS_FLAG_NONE;
        EXPECT_EQ(s_calls, c.calls) << c.what;
        EXPECT_EQ(Mode(), c.wantMode) << c.what;
        Select(COMPASS_FLAG_NONE);
    }
    // A drop on the centre places the flag at the followed point.
    s_target = Coord2f{500, 700};
    // Moves the view's centre to the new target, which the drop is then converted with. It runs
    // before the choice, so no drag starts here.
    Draw(0);
    Choose(6);
    Drop(100, 120);
    // One frame unit is 4500 / 81.25, about 55 world units, so half a unit allows for rounding
    // only.
    EXPECT_NEAR(s_placed.x, 500, 0.5f);
    EXPECT_NEAR(s_placed.y, 700, 0.5f);
}

// An unaccepted end cancels the mode only for value 0. Value 7 is some other drag, and its end
// leaves the chosen flag alone.
TEST_F(CompassTest, DragEndingUnacceptedDropsTheChoice) {
    struct Case {
        uint32_t value;
        int accepted;
        int wantMode;
    } cases[] = {{0, 0, COMPASS_FLAG_NONE}, {0, 1, 3}, {7, 0, 3}};
    for (const Case& c : cases) {
        Choose(3);
        FrameMsgDrag d{0, 0, c.value, nullptr, c.accepted, nullptr, 0, 0};
        Deliver(m_compass, FRAME_MSG_DRAG_FINISH, &d, nullptr);
        EXPECT_EQ(Mode(), c.wantMode) << c.value << " " << c.accepted;
        Select(COMPASS_FLAG_NONE);
    }
    // A compass flag dragged over the compass is accepted; other drags are not.
    for (uint32_t value : {0u, 7u}) {
        int accepted = 0;
        FrameMsgDrag d{0, 0, value, nullptr, 0, &accepted, 0, 0};
        Deliver(m_compass, FRAME_MSG_DRAG_OVER, &d, nullptr);
        EXPECT_EQ(accepted, value == 0 ? 1 : 0);
    }
}

// The cases share one frame and their order matters: the second and third expect (1, 0) because
// the first left it there. Height is ignored, so {3, 0, 5} becomes (3, 0) and then the unit vector
// (1, 0). A horizontal part as short as that of {0.01, 0.01, -1} is too small to give a direction.
TEST_F(CompassTest, FrameUpdateFollowsTargetAndCamera) {
    struct Case {
        const char* what;
        Coord3f dir;
        bool northUp;
        Coord2f wantRotation;
    } cases[] = {
        {"facing east", {3, 0, 5}, false, {1, 0}},
        {"straight down keeps the last facing", {0.01f, 0.01f, -1}, false, {1, 0}},
        {"undefined keeps the last facing", {NAN, 1, 0}, false, {1, 0}},
        {"north up", {0, -2, 0}, true, {0, 1}},
        {"facing south", {0, -2, 0}, false, {0, -1}},
    };
    for (const Case& c : cases) {
        s_dir = c.dir;
        s_northUp = c.northUp;
        Draw(0.016f);
        EXPECT_NEAR(s_view.rotation.x, c.wantRotation.x, 1e-6) << c.what;
        EXPECT_NEAR(s_view.rotation.y, c.wantRotation.y, 1e-6) << c.what;
    }
    // The centre jumps to the character; an observer's glides after it.
    s_target = Coord2f{900, -300};
    Draw(0.016f);
    EXPECT_EQ(s_view.centre.x, 900);
    EXPECT_EQ(s_view.centre.y, -300);
    s_observer = true;
    s_target = Coord2f{1900, -300};
    // The exact step depends on the smoothing, so only its bounds are checked: it has moved, but
    // not arrived.
    Draw(0.1f);
    EXPECT_GT(s_view.centre.x, 900);
    EXPECT_LT(s_view.centre.x, 1900);
    // Without a target the centre stays where it was.
    s_observer = false;
    s_hasTarget = false;
    // Must not be read, because the stub reports no target; a NaN taken over here would spoil the
    // centre.
    s_target = Coord2f{NAN, NAN};
    Draw(0.1f);
    // The last valid target, not the halfway point the glide had reached: with the observer off,
    // the shown centre jumps to the remembered target.
    EXPECT_EQ(s_view.centre.x, 1900);
    EXPECT_EQ(s_view.centre.y, -300);
    EXPECT_FLOAT_EQ(s_view.disc.y0, 20);
    EXPECT_FLOAT_EQ(s_view.disc.x1, 200);
}

// (5, 25) is inside the disc's square but about 134 from its middle, beyond the rim of 81.25.
// (100, 5) is in the strip below the disc and counts only when a button is there.
TEST_F(CompassTest, HitTestLetsTheMouseThroughOutsideTheDisc) {
    struct Case {
        float x, y;
        uint32_t button;
        int want;
    } cases[] = {
        {100, 120, COMPASS_FLAG_NONE, 1},
        {5, 25, COMPASS_FLAG_NONE, 0},
        {100, 5, COMPASS_FLAG_NONE, 0},
        {100, 5, 2, 1},
    };
    for (const Case& c : cases) {
        s_button = c.button;
        // Starts as a hit, so a 0 has to be written by the frame.
        int result = 1;
        FrameMsgHitTest hit{Coord2f{c.x, c.y}, Coord2f{200, 220}, &result};
        Deliver(m_compass, FRAME_MSG_HIT_TEST_CLIENT, &hit, nullptr);
        EXPECT_EQ(result, c.want) << c.x << "," << c.y;
    }
}

// The steps run on one frame and build on each other: the second keeps the tip over the same
// marker, and marker 0 then takes it away.
TEST_F(CompassTest, DraggingOverAMarkerShowsItsName) {
    struct Step {
        uint32_t marker;
        bool named, wantTip;
    } steps[] = {
        {5, true, true},  {5, true, true},
        {0, true, false}, {5, false, false}, // a marker without a name shows nothing
        {9, true, false},                    // nor one the markers do not know
    };
    for (const Step& s : steps) {
        s_marker = s.marker;
        if (!s.named)
            s_markerName.clear();
        int accepted = 0;
        FrameMsgDrag d{100, 120, 0, nullptr, 0, &accepted, 0, 0};
        Deliver(m_compass, FRAME_MSG_DRAG_OVER, &d, nullptr);
        EXPECT_EQ(FrameHasTooltip(m_compass), s.wantTip) << s.marker << " " << s.named;
        // Puts the name back for the next step, which may need it.
        s_markerName = TextEncodeId(77);
    }
    // Leaving the compass takes the name away; coming back over the marker shows it again.
    s_marker = 5;
    int accepted = 0;
    FrameMsgDrag d{100, 120, 0, nullptr, 0, &accepted, 0, 0};
    Deliver(m_compass, FRAME_MSG_DRAG_OVER, &d, nullptr);
    ASSERT_TRUE(FrameHasTooltip(m_compass));
    Deliver(m_compass, FRAME_MSG_DRAG_TARGET, nullptr, nullptr);
    EXPECT_FALSE(FrameHasTooltip(m_compass));
    // Marker 5 is the one shown before the drag left. If leaving did not forget it, it would count
    // as unchanged and the name would stay away.
    Deliver(m_compass, FRAME_MSG_DRAG_OVER, &d, nullptr);
    EXPECT_TRUE(FrameHasTooltip(m_compass));
}
