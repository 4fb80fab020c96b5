/*
 * Drives the weapon bar and its buttons through frame messages, with the bar's services replaced
 * by small functions over a few globals. The fixture installs those services and resets the
 * globals before a test creates its bar. What the bar asks for is written as text to one log, and
 * the tests compare the whole log, so an extra call fails as surely as a missing one. The server's
 * answers are played by broadcasting its notices. The grid, key glyph and hit tests call plain
 * functions and need no fixture.
 */
#include "ui/game/items/gmweaponbar.h"

#include "base/util/file.h"
#include "event/frame/frame_local.h"
#include "event/frame/frame_seams_test_util.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "game/item/itinv.h"
#include "pref/pref.h"
#include "ui/controls/uictl_test_util.h"
#include "ui/game/items/inventory/invtypes.h"

#include <string>
#include <vector>

namespace {
namespace gmweaponbartest {

using WbHeard = std::vector<std::string>;

// Calls in the order they were made. Taking the log empties it, so an expectation covers what
// happened since the previous take.
WbHeard s_wbHeard;
// s_wbOffered is a bit mask with bit s for set s: 0x5 offers sets 0 and 2. s_wbSet2Item is the
// first item of set 2, with 0 for an empty hand.
uint32_t s_wbActive = 0, s_wbOffered = 0xF, s_wbSet2Item = 0;
bool s_wbPending = false, s_wbAnnounce = false;
// Indexed by key index and holding the action bound to that key. Its length equals
// GM_WEAPON_KEY_NONE, so that value lies one past the last entry.
uint32_t s_wbRemap[117];

void WbHear(const std::string& line) {
    s_wbHeard.push_back(line);
}
// The swap hands over the lines and leaves the log empty in one step.
WbHeard WbTake() {
    WbHeard h;
    h.swap(s_wbHeard);
    return h;
}

// The table holds plain function pointers, so the lambdas capture nothing and keep their state in
// the globals above. The initializers must stay in the order of the struct's fields.
const GmWeaponBarProcs s_wbProcs = {
    .activeSet = [] { return s_wbActive; },
    .equipSet =
        [](uint32_t set, uint32_t pair[2]) {
            // The sets come out as {100, 0}, {101, 201}, {s_wbSet2Item, 0} and {103, 0}, so only
            // set 1 fills both places.
            pair[0] = set == 2 ? s_wbSet2Item : 100 + set; // set 2 holds nothing at first
            pair[1] = set == 1 ? 201 : 0;
        },
    .prefGetFlag =
        [](uint32_t pref) {
            // Preferences 13 to 16 read bits 0 to 3: with 0x5, preference 15 gives (5 >> 2) & 1 =
            // 1. Other preferences read as off.
            return pref >= 13 && pref < 17 ? (s_wbOffered >> (pref - 13)) & 1u : 0u;
        },
    .sendSwitch = [](uint32_t set) { WbHear("switch " + std::to_string(set)); },
    .pendingCommand = [] { return s_wbPending; },
    .cancelCommand = [] { WbHear("cancel"); },
    .announceKeyDown = [] { return s_wbAnnounce; },
    .controlledAgent = [] { return 50u; },
    .announce =
        [](uint32_t agent, uint32_t a, uint32_t b) {
            WbHear("announce " + std::to_string(agent) + " " + std::to_string(a) + " " +
                   std::to_string(b));
        },
    .canUse = [](uint32_t item) { return item != 0 && item != 999; },
    .useKind = [](uint32_t item) { return item == 300 ? 0x4u : 0x1u; }, // 300: a helm
    .keyRemap =
        [](unsigned count, uint32_t* table) {
            // The caller picks the count, which must not exceed the 117 entries of s_wbRemap.
            for (unsigned i = 0; i < count; ++i)
                table[i] = s_wbRemap[i];
        },
    .itemIcon = [](uint32_t) { return FrameHostRenderer()->grTextureCreateSolid(0xFF808080); },
};

// Logs an item-use request and ends it there. Other messages, and a request without data, go on to
// the base procedure.
int WbScreenProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == UI_MSG_INV_ITEM_USE && p1) {
        const auto* m = static_cast<const InvItemUseMsg*>(p1);
        WbHear("use " + std::to_string(m->itemId) + " on " + std::to_string(m->agentId));
        return 0;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// Starts each test with set 0 active, four sets offered, nothing pending and no key bound. The bar
// itself is left to the test, which can change the globals before creating it.
class GmWeaponBarTest : public uiskintest::UiCtlTextSkinTest {
  protected:
    void SetUp() override {
        UiCtlTextSkinTest::SetUp();
        GmWeaponBarInstall(&s_wbProcs);
        s_wbHeard.clear();
        s_wbActive = 0;
        s_wbOffered = 0xF;
        s_wbSet2Item = 0;
        s_wbPending = false;
        s_wbAnnounce = false;
        for (uint32_t& k : s_wbRemap)
            k = 0;
        // This frame is registered for the item-use message, which is how a request to equip a
        // dropped weapon gets into the log.
        const uint32_t screen = FrameCreate(m_parent, 0, 90, WbScreenProc, nullptr, nullptr);
        FrameRegisterMsg(screen, UI_MSG_INV_ITEM_USE);
    }
    // Undoes SetUp in reverse order, so the test services do not stay installed for a later test.
    void TearDown() override {
        GmWeaponBarInstall(nullptr);
        UiCtlTextSkinTest::TearDown();
    }
    // Must run before Send or Button, which both work on m_bar.
    uint32_t Bar() {
        m_bar = FrameCreate(m_parent, 0, 113, GmWeaponBarProc, nullptr, u"WeaponBar");
        return m_bar;
    }
    void Send(uint32_t msg, uintptr_t p1) const {
        FrameSendMsg(m_bar, msg, reinterpret_cast<void*>(p1), nullptr);
    }
    // Plays a notice from the server for inventory 1. The notice lives on this function's stack,
    // so receivers may use it only during the broadcast.
    static void Server(uint32_t msg, uint32_t set) {
        if (msg == UI_MSG_ITEM_EQUIP_SET) {
            UiMsgItemEquipSet notice = {.inventory = 1, .set = set};
            FrameBroadcastMsg(msg, &notice, nullptr);
            return;
        }
        if (msg == UI_MSG_ITEM_EQUIP_SET_ITEM) {
            UiMsgItemEquipSetItem notice = {.inventory = 1, .set = set};
            FrameBroadcastMsg(msg, &notice, nullptr);
            return;
        }
        // Messages without a struct here, such as the refusal, carry two plain words: the
        // inventory, then the set.
        uintptr_t words[2] = {1, set};
        FrameBroadcastMsg(msg, words, nullptr);
    }
    // Gives 0 when the set has no button, which the tests use to check that a button is absent.
    uint32_t Button(uint32_t set) const {
        return FrameGetChild(m_bar, GM_WEAPON_CHILD_FIRST + set);
    }
    // The mask changes before the broadcast, so a bar that reads the preference while handling the
    // notice already gets the new value.
    static void SetPref(uint32_t set, uint32_t on) {
        s_wbOffered = on ? s_wbOffered | (1u << set) : s_wbOffered & ~(1u << set);
        PrefChangeMsg c = {GM_WEAPON_PREF_FIRST + set, on};
        FrameBroadcastMsg(UI_MSG_PREF_FLAG_CHANGED, &c, nullptr);
    }
    uint32_t m_bar = 0;
};

} // namespace gmweaponbartest
} // namespace

using namespace gmweaponbartest;

TEST(GmWeaponBarGridTest, ColumnsFollowTheAspectAndButtonsOverlapByAQuarter) {
    // Neighbours overlap by a quarter, so n buttons span size * (0.75 n + 0.25): 1.75 sizes for
    // two and 3.25 for four. At 52 x 182 one column allows min(52, 182 / 3.25 = 56) = 52, and at
    // 104 x 52 the two rows allow 52 / 1.75 = 29.71.
    struct Case {
        float w, h;
        uint32_t columns, rows;
        float size;
    } cases[] = {
        {208, 52, 4, 1, 52}, // aspect 4 = 4 * 4 / 4
        {91, 91, 2, 2, 52},  // square: 2 by 2, 91 / 1.75
        {52, 182, 1, 4, 52}, // tall: one column
        {100, 0, 4, 1, 0},   // no height: nothing to size
        {104, 52, 2, 2, 29.714285f},
    };
    for (const Case& c : cases) {
        const GmWeaponGrid g = GmWeaponBarGrid(c.w, c.h);
        EXPECT_EQ(g.columns, c.columns) << c.w << "x" << c.h;
        EXPECT_EQ(g.rows, c.rows) << c.w << "x" << c.h;
        EXPECT_NEAR(g.size, c.size, 1e-3) << c.w << "x" << c.h;
    }
    // The measure is what the buttons cover after overlapping, so it is narrower than the 208
    // offered.
    const Coord2f m = GmWeaponBarMeasure(GmWeaponBarGrid(208, 52));
    EXPECT_FLOAT_EQ(m.x, 169); // 4 * 52 - 3 * 13
    EXPECT_FLOAT_EQ(m.y, 52);
}

TEST(GmWeaponBarGridTest, KeyGlyphs) {
    // Keys 49 to 57 and 96 to 104 share glyphs 0 to 8, checked at their ends, and 48 and 95 share
    // glyph 9. Keys 43 and 44 are neighbours on either side of an edge: the first has a glyph, the
    // second has none.
    struct Case {
        uint32_t key, glyph;
    } cases[] = {{49, 0}, {50, 1},  {57, 8},  {96, 0},  {104, 8},  {48, 9},
                 {95, 9}, {32, 10}, {43, 21}, {44, 24}, {117, 24}, {0, 24}};
    for (const Case& c : cases)
        EXPECT_EQ(GmWeaponKeyGlyph(c.key), c.glyph) << c.key;
}

TEST(GmWeaponBarGridTest, OnlyTheDrawnSquareIsHit) {
    // The drawn square is 52 * fade wide and centred. At 0.75 it is 39 wide and runs from 6.5 to
    // 45.5, so 7 and 45 hit while 5 and 46 miss. At full size the borders 0 and 52 themselves
    // miss.
    struct Case {
        float x, y, fade;
        bool hit;
    } cases[] = {
        {26, 26, 1, true},     {0.5f, 51, 1, true}, {0, 26, 1, false},     {52, 26, 1, false},
        {5, 26, 0.75f, false}, {7, 7, 0.75f, true}, {45, 45, 0.75f, true}, {46, 46, 0.75f, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmWeaponSetHit(Coord2f{c.x, c.y}, 1, c.fade), c.hit) << c.x << "," << c.y;
}

TEST_F(GmWeaponBarTest, OnlyOfferedSetsHaveButtonsAndFollowTheirPreference) {
    s_wbOffered = 0x5;
    Bar();
    EXPECT_TRUE(Button(0));
    EXPECT_FALSE(Button(1));
    EXPECT_TRUE(Button(2));
    // From here the buttons change through preference notices alone, on a bar that already exists.
    SetPref(1, 1);
    SetPref(0, 0);
    EXPECT_FALSE(Button(0));
    EXPECT_TRUE(Button(1));
}

TEST_F(GmWeaponBarTest, EachButtonIsASquareOfTheGridsSizeAtItsPlace) {
    // The world's bar, 92 x 52: two columns of two, buttons of 52 / 1.75 overlapping by a
    // quarter; a missing set leaves its place empty.
    s_wbOffered = 0xB;
    // This bar gets an explicit rectangle, and the layout has to run before the buttons'
    // rectangles can be read.
    m_bar = Ctl(GmWeaponBarProc, 0, 0, 0, 92, 52, nullptr, 113);
    FrameLayoutRun();
    // About 29.71 for the size and 22.29 for the step. Sets 0 and 1 then have y = 52 - 29.71 =
    // 22.29, and sets 2 and 3 have y = 0.
    const float size = 52 / 1.75f, step = size * 0.75f;
    const Coord2f places[4] = {{0, 52 - size}, {step, 52 - size}, {0, 52 - step - size},
                               {step, 52 - step - size}};
    for (uint32_t set = 0; set < 4; ++set) {
        SCOPED_TRACE(set);
        if (set == 2) {
            EXPECT_FALSE(Button(set));
            continue;
        }
        ASSERT_TRUE(Button(set));
        Coord2f pos{}, got{};
        FrameGetRect(Button(set), &pos, &got, nullptr, nullptr);
        EXPECT_NEAR(pos.x, places[set].x, 1e-3);
        EXPECT_NEAR(pos.y, places[set].y, 1e-3);
        EXPECT_NEAR(got.x, size, 1e-3);
        EXPECT_NEAR(got.y, size, 1e-3);
    }
}

TEST_F(GmWeaponBarTest, OneSwitchAtATimeUntilTheServerAnswers) {
    Bar();
    Send(GM_WEAPON_BAR_MSG_CHOOSE, 2);
    Send(GM_WEAPON_BAR_MSG_CHOOSE, 3); // ignored while the first is pending
    EXPECT_EQ(WbTake(), (WbHeard{"switch 2"}));
    Server(UI_MSG_ITEM_SRV13F, 0); // refused
    Send(GM_WEAPON_BAR_MSG_CHOOSE, 3);
    EXPECT_EQ(WbTake(), (WbHeard{"switch 3"}));
    Server(UI_MSG_ITEM_EQUIP_SET, 3); // accepted: 3 is now active
    Send(GM_WEAPON_BAR_MSG_CHOOSE, 3);
    EXPECT_TRUE(WbTake().empty());
    // A set that is not offered, or out of range, is never asked for.
    s_wbOffered = 0x9;
    // The mask was changed without a notice, so the refusal shows that the bar reads the
    // preference at the moment of choosing rather than relying on which buttons exist.
    Send(GM_WEAPON_BAR_MSG_CHOOSE, 1);
    // 4 is one past the last set, and 0xFFFFFFFF is GM_WEAPON_SET_NONE.
    Send(GM_WEAPON_BAR_MSG_CHOOSE, 4);
    Send(GM_WEAPON_BAR_MSG_CHOOSE, 0xFFFFFFFF);
    EXPECT_TRUE(WbTake().empty());
}

TEST_F(GmWeaponBarTest, ChoosingTheActiveSetCancelsAPendingCommandAndAnnounces) {
    Bar();
    // With no command pending and the announce key up, choosing the active set has no effect at
    // all.
    Send(GM_WEAPON_BAR_MSG_CHOOSE, 0);
    EXPECT_TRUE(WbTake().empty());
    s_wbPending = true;
    Send(GM_WEAPON_BAR_MSG_CHOOSE, 0);
    EXPECT_EQ(WbTake(), (WbHeard{"cancel"}));
    s_wbPending = false;
    s_wbAnnounce = true;
    Send(GM_WEAPON_BAR_MSG_CHOOSE, 0);
    EXPECT_EQ(WbTake(), (WbHeard{"announce 50 100 0"}));
    // The switch is requested first, and the announcement then names the chosen set's items
    // although the server has not answered yet.
    Send(GM_WEAPON_BAR_MSG_CHOOSE, 1);
    EXPECT_EQ(WbTake(), (WbHeard{"switch 1", "announce 50 101 201"}));
    // The refusal clears the pending switch. Without it the next choice would be ignored for that
    // reason and the test would prove nothing about empty sets.
    Server(UI_MSG_ITEM_SRV13F, 0);
    Send(GM_WEAPON_BAR_MSG_CHOOSE, 2); // a set without items is not announced
    EXPECT_EQ(WbTake(), (WbHeard{"switch 2"}));
}

TEST_F(GmWeaponBarTest, ASetTheServerChangesUnaskedBecomesTheActiveOne) {
    Bar(); // set 0 active
    Server(UI_MSG_ITEM_EQUIP_SET, 2); // the server moved to set 2 without a request
    // Set 0 was active when the bar was created, so a request for it goes out only if the bar has
    // followed the server to set 2.
    Send(GM_WEAPON_BAR_MSG_CHOOSE, 0);
    EXPECT_EQ(WbTake(), (WbHeard{"switch 0"}));
    Server(UI_MSG_ITEM_SRV13F, 0); // refused: set 2 stays active
    Send(GM_WEAPON_BAR_MSG_CHOOSE, 2);
    EXPECT_TRUE(WbTake().empty());
    Send(GM_WEAPON_BAR_MSG_CYCLE, 1);
    EXPECT_EQ(WbTake(), (WbHeard{"switch 3"}));
    // A pending switch answered with another set: that set is the active one.
    Server(UI_MSG_ITEM_EQUIP_SET, 1);
    Send(GM_WEAPON_BAR_MSG_CHOOSE, 1);
    EXPECT_TRUE(WbTake().empty());
}

TEST_F(GmWeaponBarTest, CyclingSkipsSetsThatAreNotOffered) {
    s_wbOffered = 0x5; // sets 0 and 2 (the first and third)
    Bar();
    // From 0 the cycle passes over 1 and reaches 2. From 2 it passes over 3 and wraps to 0, and
    // backwards from 0 it wraps past 3 to 2.
    Send(GM_WEAPON_BAR_MSG_CYCLE, 1);
    EXPECT_EQ(WbTake(), (WbHeard{"switch 2"}));
    // Each step has to be confirmed before the next, because a pending switch blocks further
    // requests.
    Server(UI_MSG_ITEM_EQUIP_SET, 2);
    Send(GM_WEAPON_BAR_MSG_CYCLE, 1);
    EXPECT_EQ(WbTake(), (WbHeard{"switch 0"}));
    Server(UI_MSG_ITEM_EQUIP_SET, 0);
    Send(GM_WEAPON_BAR_MSG_CYCLE, 0);
    EXPECT_EQ(WbTake(), (WbHeard{"switch 2"}));
    Server(UI_MSG_ITEM_EQUIP_SET, 2);
    // Only one set offered: the cycle comes back to it and sends nothing.
    s_wbOffered = 0x4;
    Send(GM_WEAPON_BAR_MSG_CYCLE, 1);
    EXPECT_TRUE(WbTake().empty());
}

TEST_F(GmWeaponBarTest, ASetWrittenAgainRefreshesOnlyItsOwnButtonsTooltip) {
    Bar();
    EXPECT_FALSE(FrameHasTooltip(Button(2)));
    s_wbSet2Item = 150;
    // The item of set 2 has already changed, so a button that refreshed on another set's notice
    // would gain its tooltip here and fail the check.
    Server(UI_MSG_ITEM_EQUIP_SET_ITEM, 1);
    EXPECT_FALSE(FrameHasTooltip(Button(2))) << "another set's notice";
    Server(UI_MSG_ITEM_EQUIP_SET_ITEM, 2);
    EXPECT_TRUE(FrameHasTooltip(Button(2)));
    s_wbSet2Item = 0;
    Server(UI_MSG_ITEM_EQUIP_SET_ITEM, 2);
    EXPECT_FALSE(FrameHasTooltip(Button(2)));
}

TEST_F(GmWeaponBarTest, AButtonClickChoosesItsSet) {
    Bar();
    // The point is the middle of a 52 button, inside the drawn square even when it is shrunk. The
    // choice is made on the press, with no release sent.
    FrameMsgMouse m{};
    m.x = m.y = 26;
    IFrameSend(IFrameFromId(Button(3)), FRAME_MSG_MOUSE_DOWN, &m, nullptr);
    EXPECT_EQ(WbTake(), (WbHeard{"switch 3"}));
}

TEST_F(GmWeaponBarTest, AWeaponDroppedOnASetSwitchesToItAndEquipsIt) {
    Bar();
    // Returns the verdict the button writes through the answer pointer while an item is held over
    // it.
    auto over = [&](uint32_t set, uint32_t item) {
        InvItemDrag data = {INV_DRAG_ITEM, item};
        int answer = -1;
        FrameMsgDrag d = {0, 0, INV_DRAG_ITEM, &data, 0, &answer, 0, 0};
        IFrameSend(IFrameFromId(Button(set)), FRAME_MSG_DRAG_OVER, &d, nullptr);
        return answer;
    };
    // Drops with no place for an answer, so a button that wrote one without checking the pointer
    // would fail here.
    auto drop = [&](uint32_t set, uint32_t item) {
        InvItemDrag data = {INV_DRAG_ITEM, item};
        FrameMsgDrag d = {0, 0, INV_DRAG_ITEM, &data, 6, nullptr, 0, 0};
        IFrameSend(IFrameFromId(Button(set)), FRAME_MSG_DROP, &d, nullptr);
    };
    EXPECT_EQ(over(1, 300), INV_ANSWER_REFUSE); // a helm
    EXPECT_EQ(over(1, 999), INV_ANSWER_REFUSE); // cannot be used
    EXPECT_EQ(over(1, 301), INV_ANSWER_USE);
    // The drop is judged again on its own: a helm does nothing even though no earlier refusal
    // stops this message from arriving.
    drop(1, 300);
    EXPECT_TRUE(WbTake().empty());
    drop(0, 301); // the active set: equipped at once
    EXPECT_EQ(WbTake(), (WbHeard{"use 301 on 50"}));
    drop(1, 302); // switches first; the highlight makes it active at once
    EXPECT_EQ(WbTake(), (WbHeard{"switch 1", "use 302 on 50"}));
}

TEST_F(GmWeaponBarTest, ActiveSetGrowsAndTheOthersShrinkOverTime) {
    Bar();
    const uint32_t b1 = Button(1);
    // A 52 square makes the numbers easy to follow: at a fade of 0.75 the drawn square starts at
    // 6.5, which leaves the point 3, 3 outside it.
    FrameSetRect(b1, Coord2f{0, 0}, Coord2f{52, 52});
    FrameMsgHitTest h{};
    int result = -1;
    h.result = &result;
    h.point = Coord2f{3, 3}; // outside the shrunk square, inside the full one
    IFrameSend(IFrameFromId(b1), FRAME_MSG_HIT_TEST_CLIENT, &h, nullptr);
    EXPECT_EQ(result, 0);
    Send(GM_WEAPON_BAR_MSG_CHOOSE, 1); // highlighted ahead of the server's word
    // Growth comes from update messages, not from the choice itself. Ten steps of 0.05 add up to
    // half a second, enough for the square to reach the point.
    for (int i = 0; i < 10; ++i) {
        FrameMsgUpdate u = {0.05f, 0.05f};
        IFrameSend(IFrameFromId(b1), FRAME_MSG_UPDATE, &u, nullptr);
    }
    IFrameSend(IFrameFromId(b1), FRAME_MSG_HIT_TEST_CLIENT, &h, nullptr);
    EXPECT_EQ(result, 1);
}

// What the button's pictures were made of: the art loaded, and per square its texture part,
// side, layer flags and sort order.
struct WbSquare {
    // The texture part as left, top, right and bottom, then the side in the units of the button's
    // size.
    float u0, v0, u1, v1, side;
    uint32_t flags, sort;
};
std::vector<uint32_t> s_wbLoaded;
std::vector<WbSquare> s_wbSquares;
// The flags and sort order wait here between a material's creation and that of the model using it.
// s_wbGlow keeps the last colour set on a model.
uint32_t s_wbFlags = 0, s_wbSort = 0, s_wbGlow = 0;

TEST_F(GmWeaponBarTest, AButtonDrawsItsFaceGlowItemIconsAndKeyGlyph) {
    FrameRendererProcs& gr = frametest::TestRenderer();
    // Copies the renderer's table and puts it back on leaving the test, including when a failed
    // ASSERT returns early.
    struct Restore {
        FrameRendererProcs saved;
        ~Restore() { frametest::TestRenderer() = saved; }
    } restore{gr};
    gr.grTextureLoad = [](const char16_t* path, uint32_t) {
        s_wbLoaded.push_back(ExtractArchiveFileId(path, nullptr));
        return FrameHostRenderer()->grTextureCreateSolid(0xFF808080);
    };
    // Remembers the layer settings for the next square, which relies on each material being
    // created just before its model.
    gr.grMaterialCreate = [](HANDLE t, uint32_t op, uint32_t flags, uint32_t mf, uint32_t sort) {
        s_wbFlags = flags;
        s_wbSort = sort;
        return FrameHostRenderer()->grMaterialCreate(t, op, flags, mf, sort);
    };
    gr.grModelCreate = [](const FrameModelVertex* v, unsigned n, const uint16_t* i, unsigned ni,
                          HANDLE m, uint32_t layer, uint32_t id) {
        // Vertex 2 is the upper left corner, vertex 1 the lower right.
        s_wbSquares.push_back({v[2].u, v[2].v, v[1].u, v[1].v, v[1].x, s_wbFlags, s_wbSort});
        return FrameHostRenderer()->grModelCreate(v, n, i, ni, m, layer, id);
    };
    gr.modelSetColor = [](FrameModel*, uint32_t color) { s_wbGlow = color; };
    s_wbLoaded.clear();
    s_wbSquares.clear();
    s_wbRemap[50] = GM_WEAPON_ACTION_FIRST + 1; // set 1's key: glyph 1
    Bar();
    // Creating the bar is enough to load its art, and in this order; no drawing has happened yet.
    EXPECT_EQ(s_wbLoaded, (std::vector<uint32_t>{144758, 143032}));

    // Set 1 holds 101 and 201: the face, the glow, the secondary and primary icons, the glyph.
    Draw(Button(1), 1u << 4, 52, 52);
    ASSERT_EQ(s_wbSquares.size(), 5u);
    // A glyph cell is 0.1875 of the sheet, and the picture is shifted by 0.0390625 of a cell.
    // Glyph 1 is in column 1 of row 0, so u runs from 0.1875 + 0.0073 = 0.1948 to 0.3823.
    const float g0 = 0.0390625f * 0.1875f, g1 = 1.0390625f * 0.1875f;
    // The face uses the left half of its texture and the glow the right half. Both icons are moved
    // by 0.09375 of their width, and the glyph is a smaller square with a higher sort order.
    const WbSquare want[5] = {
        {0, 0, 0.5f, 1, 52, 0x980, 11},
        {0.5f, 0, 1, 1, 52, 0x99A, 11},
        {-0.09375f, 0, 0.90625f, 1, 52, 0x980, 11},
        {-0.09375f, 0, 0.90625f, 1, 52, 0x980, 11},
        {0.1875f + g0, g0, 0.1875f + g1, g1, 24, 0x980, 15},
    };
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(s_wbSquares[i].u0, want[i].u0);
        EXPECT_FLOAT_EQ(s_wbSquares[i].v0, want[i].v0);
        EXPECT_FLOAT_EQ(s_wbSquares[i].u1, want[i].u1);
        EXPECT_FLOAT_EQ(s_wbSquares[i].v1, want[i].v1);
        EXPECT_EQ(s_wbSquares[i].side, want[i].side);
        EXPECT_EQ(s_wbSquares[i].flags, want[i].flags);
        EXPECT_EQ(s_wbSquares[i].sort, want[i].sort);
    }
    // Set 1 is not the active set: its glow is fully faded out; active, fully in.
    EXPECT_EQ(s_wbGlow, 0x00FFFFFFu);
    // No notice is sent: the redraw alone picks up the new active set and turns the glow's top
    // byte from 00 to FF.
    s_wbActive = 1;
    Draw(Button(1), 1u << 4, 52, 52);
    EXPECT_EQ(s_wbGlow, 0xFFFFFFFFu);
    EXPECT_EQ(s_wbSquares.size(), 5u); // same size, same items: nothing made again

    // Set 2 holds nothing: no icons; an unbound key draws the sheet's empty cell 24.
    s_wbSquares.clear();
    // The squares pile up across draws, hence the clearing first. The three left are the face, the
    // glow and the glyph.
    Draw(Button(2), 1u << 4, 52, 52);
    ASSERT_EQ(s_wbSquares.size(), 3u);
    // Cell 24 is column 4 of row 4 on a sheet five cells wide: 4 * 5 + 4.
    EXPECT_FLOAT_EQ(s_wbSquares[2].u0, (4 + 0.0390625f) * 0.1875f);
    EXPECT_FLOAT_EQ(s_wbSquares[2].v0, (4 + 0.0390625f) * 0.1875f);
}
