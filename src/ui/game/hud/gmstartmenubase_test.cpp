/*
 * Checks the item rules, the key lookup, the labels and the storage of pinned icons against a
 * simulated world. The stubs answer from the global s_world, so a test sets its fields and sees
 * the effect at the next call. Preferences written by the code land in a map there, which lets the
 * icon tests pin, restore and remove an icon and inspect the record in between. The last test
 * sends the notifications of the bar and the icons through the game screen's handler.
 */
#include "ui/game/hud/gmstartmenubase.h"

#include "event/frame/frameapi.h"
#include "game/mission/mscliapi.h"
#include "pref/pref.h"
#include "ui/controls/uictledit_test_util.h"
#include "ui/game/screen/gminput.h"
#include "ui/game/hud/gmstartmenu.h"
#include "ui/game/screen/gmview.h"

#include <map>
#include <set>

namespace {
namespace gmstartmenubasetest {

// The defaults describe an outpost with no observer, no party, no scores, nothing pinned and no
// key bound; each case changes just what it needs.
struct World {
    uint32_t stateBit2 = 0, gameMaster = 0, mapKind = MISSION_MAP_OUTPOST, observer = 0;
    uint32_t flags = 0, type = 0, kind5 = 0, ownParty = 0;
    bool scores = false;
    std::map<uint32_t, PrefWindow> windows;
    std::map<uint32_t, uint32_t> boundKeys; // control key -> OS key
};
World s_world;

// The table holds plain function pointers, so the lambdas cannot capture anything and have to read
// a global.
const GmStartMenuProcs s_worldProcs = {
    .MissionTestStateBit2 = [] { return s_world.stateBit2; },
    .MissionIsGameMaster = [] { return s_world.gameMaster; },
    .MissionGetMapKind = [] { return s_world.mapKind; },
    .MissionIsObserver = [] { return s_world.observer; },
    .MissionGetFlags = [] { return s_world.flags; },
    .MissionGetType = [] { return s_world.type; },
    .MissionIsKind5 = [] { return s_world.kind5; },
    .HasScores = [] { return s_world.scores; },
    .PartyGetOwnPartyId = [] { return s_world.ownParty; },
    .PrefGetWindow =
        [](uint32_t pref, PrefWindow* w) {
            // A preference that was never written answers as not pinned, so an empty map means a
            // screen without icons.
            auto it = s_world.windows.find(pref);
            *w = it != s_world.windows.end() ? it->second
                                             : PrefWindow{START_MENU_PREF_NOT_PLACED, 0, 0, 0, 0};
        },
    .PrefSetWindow = [](uint32_t pref, const PrefWindow* w) { s_world.windows[pref] = *w; },
    .EnumOsKeys =
        [](uint32_t key, unsigned* index, uint32_t* os) {
            auto it = s_world.boundKeys.find(key);
            // Each control key has at most one OS key here: index 0 yields it and advances the
            // index, and a further call ends the enumeration.
            if (it == s_world.boundKeys.end() || *index > 0)
                return false;
            *os = it->second;
            ++*index;
            return true;
        },
};

// Runs a predicate over all 17 items, so a comparison with the result catches extra items as well
// as missing ones.
std::set<uint32_t> Matching(bool (*test)(uint32_t)) {
    std::set<uint32_t> items;
    for (uint32_t item = 0; item < START_MENU_ITEMS; ++item)
        if (test(item))
            items.insert(item);
    return items;
}

class GmStartMenuBaseTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        // Clears what the previous test wrote, its stored preferences included.
        s_world = World{};
        GmStartMenuInstall(&s_worldProcs);
    }
    void TearDown() override {
        GmStartMenuInstall(nullptr);
        UiCtlTextTest::TearDown();
    }
};

TEST_F(GmStartMenuBaseTest, RulesDecideWhatIsShownEnabledAndAvailable) {
    struct Case {
        const char* what;
        World world;
        // `available` is stricter than shown and enabled together, because party search also needs
        // a party.
        std::set<uint32_t> shown, available;
    };
    World outpost;
    World outpostParty = outpost;
    outpostParty.ownParty = 7;
    World game;
    game.mapKind = MISSION_MAP_GAME;
    World observing = game;
    observing.observer = 1;
    // Type 4 takes away item 9, and kind 5 in a game map takes away items 0, 1 and 7, whose rules
    // are 0x48. Item 2 has only 0x40 and stays. The scores make item 16 available although flag
    // 0x40000 is clear.
    World kind5 = game;
    kind5.kind5 = 1;
    kind5.flags = 0x80000;
    kind5.type = 4;
    kind5.scores = true;
    const Case cases[] = {
        // An outpost without a party of one's own shows party search but cannot open it.
        {"outpost", outpost, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14, 15, 16},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 15}},
        {"outpost with party", outpostParty, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14, 15, 16},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14, 15}},
        // Observer selection opens only from an outpost.
        {"game map", game, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 15, 16},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 15}},
        // Observing: item 10 gives way to item 11; the items that need play are disabled.
        {"observing", observing, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 15, 16},
         {3, 4, 5, 6, 8, 9, 11, 12, 13}},
        {"kind 5, type 4, scores", kind5, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 15, 16},
         {2, 3, 4, 5, 6, 8, 12, 13, 15, 16}},
    };
    for (const Case& c : cases) {
        // The stubs read s_world when called, so replacing it is enough and nothing needs to be
        // installed again.
        s_world = c.world;
        EXPECT_EQ(Matching(GmStartMenuIsItemShown), c.shown) << c.what;
        EXPECT_EQ(Matching(GmStartMenuIsItemAvailable), c.available) << c.what;
    }
}

TEST_F(GmStartMenuBaseTest, KeysFindTheirItemsInOrder) {
    // The same cursor is passed to all three calls, because it carries the search from item 10 to
    // item 11 and then to the end. It has to go back to 0 before another key is looked up.
    uint32_t cursor = 0;
    EXPECT_EQ(GmStartMenuFindItemByKey(194, &cursor), 10u);
    EXPECT_EQ(GmStartMenuFindItemByKey(194, &cursor), 11u);
    EXPECT_EQ(GmStartMenuFindItemByKey(194, &cursor), uint32_t(START_MENU_ITEMS));
    cursor = 0;
    EXPECT_EQ(GmStartMenuFindItemByKey(999, &cursor), uint32_t(START_MENU_ITEMS));
    // In an outpost without a party key 191 finds no available item and is held back; a key
    // of no item is never held back.
    EXPECT_TRUE(GmStartMenuIsKeyBlocked(191));
    // With a party, item 14 becomes available, and one available item is enough to release key
    // 191. Item 13 shares the key but is still hidden in an outpost.
    s_world.ownParty = 3;
    EXPECT_FALSE(GmStartMenuIsKeyBlocked(191));
    EXPECT_FALSE(GmStartMenuIsKeyBlocked(999));
    // The first bound OS key, or KEYS.
    s_world.boundKeys[184] = 40;
    uint32_t control = 0, os = 0;
    GmStartMenuGetItemKey(0, &control, &os);
    EXPECT_EQ(control, 184u);
    EXPECT_EQ(os, 40u);
    // Item 1 uses control key 138, which has no entry in boundKeys.
    GmStartMenuGetItemKey(1, &control, &os);
    EXPECT_EQ(os, uint32_t(START_MENU_NO_OS_KEY));
}

TEST_F(GmStartMenuBaseTest, TheDeckItemIsRelabelledForMissionKind5) {
    // The text lies in a scratch buffer, so both sides are copied into strings before they are
    // compared.
    EXPECT_EQ(std::u16string(GmStartMenuGetItemText(2)), std::u16string(TextEncodeId(35893)));
    s_world.kind5 = 1;
    EXPECT_EQ(std::u16string(GmStartMenuGetItemText(2)), std::u16string(TextEncodeId(78943)));
    // Still in kind 5: the other label applies to item 2 alone.
    EXPECT_EQ(std::u16string(GmStartMenuGetItemText(16)), std::u16string(TextEncodeId(1151)));
}

TEST_F(GmStartMenuBaseTest, IconsAnchorToTheirNearestEdges) {
    // At (770, 570) the 24 by 24 box ends at 794 and 594, which is 6 from the right edge of 800
    // and 6 from the top edge of 600.
    struct Case {
        Coord2f point;
        uint32_t anchors;
    } const cases[] = {
        {{10, 10}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM},
        {{770, 570}, FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_TOP},
        {{388, 288}, 0}, // the exact middle: free on both axes
        {{388, 10}, FRAME_ANCHOR_BOTTOM},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmStartMenuAnchorsFor(c.point, Coord2f{24, 24}, Coord2f{800, 600}), c.anchors)
            << c.point.x << ", " << c.point.y;
}

TEST_F(GmStartMenuBaseTest, APinnedIconIsKeptInItsPreferenceAndRemovedFromIt) {
    EXPECT_FALSE(GmStartMenuIsIconPlaced(5));
    const uint32_t icon = GmStartMenuPlaceIcon(5, m_parent, 119, Coord2f{760, 20});
    ASSERT_NE(icon, 0u);
    EXPECT_EQ(FrameGetChild(m_parent, 119), icon);
    // Preference 40 belongs to item 5; the child code 119 plays no part in where the place is
    // stored.
    ASSERT_TRUE(s_world.windows.count(40));
    const PrefWindow stored = s_world.windows[40];
    // The other bits are masked out because the flags also carry the anchors, which this check
    // leaves aside.
    EXPECT_EQ(stored.flags & (START_MENU_PREF_WRITTEN | START_MENU_PREF_NOT_PLACED),
              uint32_t(START_MENU_PREF_WRITTEN));
    EXPECT_TRUE(GmStartMenuIsIconPlaced(5));
    // Restored from the preference, it comes back where it was.
    FrameDestroy(icon);
    const uint32_t again = GmStartMenuRestoreIcon(5, m_parent, 119);
    // The restored icon has only a position until layout runs; its rectangle can be read after
    // that.
    FrameLayoutRun();
    Coord2f pos{}, size{};
    FrameGetRect(again, &pos, &size, nullptr, nullptr);
    EXPECT_FLOAT_EQ(pos.x, 760);
    EXPECT_FLOAT_EQ(pos.y, 20);
    // Dropped on the bar, the icon goes and the preference says so.
    GmStartMenuRemoveIcon(5, m_parent, 119);
    EXPECT_EQ(FrameGetChild(m_parent, 119), 0u);
    // 3 is START_MENU_PREF_WRITTEN | START_MENU_PREF_NOT_PLACED, with no anchor bits left.
    EXPECT_EQ(s_world.windows[40].flags, 3u);
    EXPECT_FALSE(GmStartMenuIsIconPlaced(5));
}

TEST_F(GmStartMenuBaseTest, AnUnansweredPreferencePinsNoIcon) {
    // The preference layer leaves the record alone when it cannot answer (not started yet,
    // or stopped): no icon counts as pinned then.
    GmStartMenuProcs silent = s_worldProcs;
    // The stub does not touch the record, so the answer comes from the value it was given before
    // the call.
    silent.PrefGetWindow = [](uint32_t, PrefWindow*) {};
    GmStartMenuInstall(&silent);
    EXPECT_EQ(Matching(GmStartMenuIsIconPlaced), std::set<uint32_t>{});
}

TEST_F(GmStartMenuBaseTest, TheGameScreenPinsMovesAndUnpinsIcons) {
    // A row dropped from the bar pins the item's icon at the drop point.
    GmStartMenuDrop drop = {4, Coord2f{100, 100}};
    // The handler is called directly with a notification made by hand; 110 is the bar's child
    // code, and the payload names the item and the drop point.
    FrameNotify fromBar = {0, 110, GM_START_MENU_NOTIFY_PLACE, &drop, nullptr};
    GmViewNotify(m_parent, fromBar);
    // An icon's child code is the first icon code plus the item number, so the code alone tells
    // the screen which item an icon stands for.
    const uint32_t code = GMVIEW_CHILD_START_MENU_FIRST + 4;
    ASSERT_NE(FrameGetChild(m_parent, code), 0u);
    EXPECT_TRUE(GmStartMenuIsIconPlaced(4));
    // Dropped elsewhere it moves; dropped on the bar it goes.
    Coord2f to = {300, 40};
    FrameNotify moved = {FrameGetChild(m_parent, code), code, GM_START_MENU_NOTIFY_MOVE, &to,
                         nullptr};
    GmViewNotify(m_parent, moved);
    FrameLayoutRun();
    Coord2f pos{};
    // The icon is looked up by its code again, so the check holds even if the move put a new frame
    // in its place.
    FrameGetRect(FrameGetChild(m_parent, code), &pos, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(pos.x, 300);
    // The same notification has two meanings: from the bar, with a payload, it pins an item; from
    // an icon, with none, it removes that icon.
    FrameNotify removed = {FrameGetChild(m_parent, code), code, GM_START_MENU_NOTIFY_PLACE,
                           nullptr, nullptr};
    GmViewNotify(m_parent, removed);
    EXPECT_EQ(FrameGetChild(m_parent, code), 0u);
    EXPECT_FALSE(GmStartMenuIsIconPlaced(4));
}

} // namespace gmstartmenubasetest
} // namespace
