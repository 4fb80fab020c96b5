#include "agentview/avitem.h"

#include "base/util/file.h"
#include "text/coded.h"
#include "agentview/avchar_test_util.h"
#include "agentview/avchardeath.h"
#include "agentview/avgadget.h"
#include "agentview/avmgr.h"
#include "agentview/avsound.h"
#include "agentview/avtrigger.h"
#include "agentview/avviews.h"
#include "game/char/chcliapi.h"

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace avitemtest {

using namespace IAgentView;
using svckit::LogCapture;

constexpr uint32_t SWORD = 7;   // type 0
constexpr uint32_t SCROLL = 8;  // type 6, drawn in cinematic mode
constexpr uint32_t CLOAK = 9;   // a composite item without a ground marker
constexpr uint32_t MARKED = 11; // the item service marks it not for me
constexpr uint32_t DESCRIPTION = 1234;
constexpr uint32_t OWNER = 1235;

// The lambdas in the records below capture nothing, as they must turn into plain function
// pointers, so what they share has to be static. It outlives a single test, which is why SetUp
// refills or clears each table.
struct FakeItems {
    static inline std::map<uint32_t, ItemData> items;
    static inline std::vector<uint32_t> nameFlags;
    static inline std::vector<uint32_t> played;
    static inline std::vector<std::string> composite;
};

constexpr AvItemProcs FAKE_ITEMS = {
    .getData = [](uint32_t id) -> const ItemData* {
        // The pointer handed out stays valid while the item is in the map, since map nodes do not
        // move. A test can therefore change a record in place and the views see the change at
        // their next lookup.
        auto it = FakeItems::items.find(id);
        return it == FakeItems::items.end() ? nullptr : &it->second;
    },
    .validate = [](uint32_t id) { return FakeItems::items.count(id) != 0; },
    .getName = [](uint32_t, uint32_t flags, uint32_t) -> const char16_t* {
        FakeItems::nameFlags.push_back(flags);
        return u"Sword";
    },
    .getDescription = [](uint32_t, uint32_t, uint32_t) { return TextEncodeId(DESCRIPTION); },
    .agentName = [](uint32_t) { return TextEncodeId(OWNER); },
    .createItemModel = [](uint32_t, const Coord3f&) -> HModel { return nullptr; },
    .createPlayer = [](uint32_t appearance, const Coord3f& at, HModel* model) -> HComposite {
        FakeItems::composite.push_back("player " + std::to_string(appearance));
        char16_t path[FILE_ID_PATH_CHARS];
        // Each appearance gets a file id of its own: 77 becomes 1077.
        FileIdToPath(1000 + appearance, path);
        *model = ModelCreate(path, at, 0, nullptr);
        // The composite is a second handle on the same model, so the figure's two handles can be
        // closed independently of each other.
        return HandleDuplicate(*model);
    },
    .setItem =
        [](HComposite, uint32_t id, uint32_t dye, uint32_t extra) {
            FakeItems::composite.push_back("item " + std::to_string(id) + " " +
                                           std::to_string(dye) + " " + std::to_string(extra));
        },
    .requestFiles =
        [](uint32_t count, const uint32_t*) {
            FakeItems::composite.push_back("files " + std::to_string(count));
        },
};

constexpr AvSoundProcs FAKE_SOUND = {
    .playAt = [](const char16_t* path, uint32_t, const SndVec3&, float) -> HSound {
        // The path is turned back into its file id, so that the tests can compare sounds as plain
        // numbers.
        FakeItems::played.push_back(ExtractArchiveFileId(path, nullptr));
        return nullptr;
    },
    .signal = [](HSound, uint32_t, int32_t) {},
    .release = [](HSound) {},
    .quality = [] { return int32_t(2); },
    .modelFiles = [](HModel, uint32_t, std::vector<std::u16string>*) {},
    .clock = [] { return 0.0; },
    .random = [] { return 1u; },
};

// The quiet character views with the real pick-up trigger.
AvCharProcs PickUpProcs() {
    // The default record has to be back in place before AvChar() is read below, or the trigger
    // handler copied from it could be one that an earlier test installed.
    AvCharInstall(nullptr);
    AvCharProcs p = avchartest::QUIET_PROCS;
    p.otherTrigger = AvChar().otherTrigger;
    return p;
}

class AvItemTest : public avchartest::AvCharModuleTest {
  protected:
    const AvCharProcs* Procs() const override {
        // Built on the first call only. The static storage keeps the returned pointer valid for
        // the tests that follow.
        static const AvCharProcs s_procs = PickUpProcs();
        return &s_procs;
    }
    void SetUp() override {
        AvCharModuleTest::SetUp();
        // The second column is the item type, which selects the sounds and the cinematic rule, and
        // the last one is the flags word.
        FakeItems::items = {
            {SWORD, {100, 0, 0, 0, 0, 0}},
            {SCROLL, {101, 6, 0, 0, 0, 0}},
            {CLOAK, {102, 20, 0, 0, 0, AV_ITEM_DATA_COMPOSITE | AV_ITEM_DATA_NO_MARKER}},
            {MARKED, {103, 7, 0, 0, 0, AV_ITEM_DATA_NOT_FOR_ME}},
        };
        FakeItems::nameFlags.clear();
        FakeItems::played.clear();
        FakeItems::composite.clear();
        AvItemInstall(&FAKE_ITEMS);
        AvSoundInstall(&FAKE_SOUND);
        ui.Watch(UI_MSG_AGENT_MANNEQUIN, 1);
    }
    void TearDown() override {
        AvCharModuleTest::TearDown(); // the views go first
        AvItemShutdown();
        AvMannequinShutdown();
        AvGadgetShutdown();
        AvSoundInstall(nullptr);
        AvItemInstall(nullptr);
    }
    static CMannequinView* Make(uint32_t agent, uint32_t item = SWORD) {
        // A failed creation is recorded without leaving the function, since an ASSERT cannot be
        // used where a value is returned. The cast holds because the lookup answers null for a
        // view of another type.
        EXPECT_TRUE(AvCreateItemView(agent, item));
        return static_cast<CMannequinView*>(ManagerFindItemAgent(agent));
    }
    static bool Drawn(CMannequinView* view) {
        CArray<HANDLE> models{4};
        return view->Animate(false, 0.1f, &models);
    }
    static std::vector<uint32_t> Played() {
        std::vector<uint32_t> out;
        // Taking the list also empties it, so each check sees just the sounds played since the one
        // before.
        out.swap(FakeItems::played);
        return out;
    }
};

// Follows three items through creation: a plain one, a composite one without a marker, and one
// that is announced beforehand and so stays hidden and silent until it is told to appear.
TEST_F(AvItemTest, AnItemShowsAtOnceUnlessItWaitsForItsSource) {
    CMannequinView* sword = Make(10);
    ASSERT_NE(sword, nullptr);
    EXPECT_EQ(sword->Type(), AV_VIEW_TYPE_ITEM);
    EXPECT_TRUE(sword->Flags() & AV_ITEM_SHOWN);
    EXPECT_NE(sword->m_groundModel, nullptr);
    EXPECT_NE(sword->Model(), nullptr);
    EXPECT_EQ(AvItemViewGet(10), SWORD);
    EXPECT_EQ(Played(), (std::vector<uint32_t>{91602}));
    EXPECT_TRUE(Drawn(sword));

    // A composite item asks the composites for its model and may go without a ground marker.
    CMannequinView* cloak = Make(11, CLOAK);
    EXPECT_EQ(cloak->m_groundModel, nullptr);
    EXPECT_EQ(Played(), (std::vector<uint32_t>{91606}));

    // Expected twice, waited for once: the item stays hidden until it appears.
    AvItemExpectAppearance(12, 0);
    AvItemExpectAppearance(12, 0);
    EXPECT_EQ(AvItemPendingCount(), 1u);
    CMannequinView* loot = Make(12);
    // Making the view uses up the expectation although the item is still hidden; from here on the
    // wait is a matter of the view's own state.
    EXPECT_EQ(AvItemPendingCount(), 0u);
    EXPECT_FALSE(loot->Flags() & AV_ITEM_SHOWN);
    EXPECT_FALSE(Drawn(loot));
    EXPECT_TRUE(Played().empty());
    // The effect model has no sequence here: the item shows at once.
    AvViews().itemAppear(loot);
    EXPECT_TRUE(loot->Flags() & AV_ITEM_SHOWN);
    EXPECT_EQ(loot->m_spawnModel, nullptr);
    EXPECT_EQ(Played(), (std::vector<uint32_t>{91602}));
    EXPECT_TRUE(Drawn(loot));

    // An item created later for the same agent id shows: nothing was left waiting.
    AvItemViewRemove(12);
    EXPECT_EQ(ManagerFindAgent(12), nullptr);
    EXPECT_TRUE(Make(12)->Flags() & AV_ITEM_SHOWN);
}

// While the appearance plays the item rides the effect model; its trigger puts it on the ground.
TEST_F(AvItemTest, TheAppearanceEndsWithItsTrigger) {
    AvItemExpectAppearance(12, 0);
    CMannequinView* loot = Make(12);
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(AV_ITEM_SPAWN_FILE, path);
    // The effect state is set up by hand, because an appearance started in the usual way ends at
    // once here, as the test above shows.
    loot->m_spawnModel = ModelCreate(path, loot->m_position, 2, nullptr);
    loot->m_viewFlags |= AV_ITEM_SHOWN;
    EXPECT_TRUE(Drawn(loot));
    AvTriggerCreate(AV_ITEM_TRIGGER_APPEARED, 0.5f, 0, nullptr, 12);
    AvTriggerCreate(AV_ITEM_TRIGGER_APPEARED - 1, 0.1f, 0, nullptr, 12); // not its kind
    // At 0.4 the trigger of the other kind, due at 0.1, has fired and the right one, due at 0.5,
    // has not. The effect model must still be there.
    AvTriggerUpdate(0.4f);
    EXPECT_NE(loot->m_spawnModel, nullptr);
    EXPECT_TRUE(Played().empty());
    // The clock is now at 0.6, past the 0.5 of the right trigger.
    AvTriggerUpdate(0.2f);
    EXPECT_EQ(loot->m_spawnModel, nullptr);
    EXPECT_NE(loot->m_groundModel, nullptr);
    // The drop sound belongs to the landing, so it is heard when the effect ends and not when it
    // starts.
    EXPECT_EQ(Played(), (std::vector<uint32_t>{91602}));
    // A late second trigger finds nothing to end.
    AvTriggerCreate(AV_ITEM_TRIGGER_APPEARED, 0, 0, nullptr, 12);
    AvTriggerUpdate(0.1f);
    EXPECT_TRUE(Played().empty());
}

// An expected item is filed with the view of its source, and the kind of that view decides what
// releases it later.
TEST_F(AvItemTest, ExpectationsPairWithTheSourcesView) {
    AddChar(5);
    GadgetCliSetRecord(3, 0, 0, 100, u"Chest");
    ASSERT_TRUE(AvCreateGadgetView(6, 3));
    const unsigned charPairs = AvCharPairCount();
    AvItemExpectAppearance(20, 5);
    AvItemExpectAppearance(21, 6);
    AvItemExpectAppearance(22, 99); // no source view: it waits, hidden
    // Of the three expectations one went to the character's pairs and one to the gadget's list.
    // The third has no source view and shows up only in the common count of 3. The pairs are
    // compared with the number taken beforehand, so older ones do not matter.
    EXPECT_EQ(AvCharPairCount(), charPairs + 1);
    EXPECT_EQ(AvGadgetPendingItemCount(), 1u);
    EXPECT_EQ(AvItemPendingCount(), 3u);
    CMannequinView* fromChar = Make(20);
    CMannequinView* fromGadget = Make(21);
    EXPECT_FALSE(fromChar->Flags() & AV_ITEM_SHOWN);
    AvCharReleasePairedItems(5);
    EXPECT_TRUE(fromChar->Flags() & AV_ITEM_SHOWN);
    EXPECT_FALSE(fromGadget->Flags() & AV_ITEM_SHOWN);
    AvGadgetPlaySeqA(6, 0);
    // The gadget's item is looked at after a trigger step, whereas the character's item above has
    // to show directly after the release call.
    AvTriggerUpdate(0.01f);
    EXPECT_TRUE(fromGadget->Flags() & AV_ITEM_SHOWN);
}

// Creation is tried over an existing character view, with bad agent ids and with an unknown item,
// followed by commands for agents that have no item view.
TEST_F(AvItemTest, CreationReplacesAnyViewAndChecksTheAgent) {
    AddChar(5);
    EXPECT_TRUE(AvCreateItemView(5, SWORD));
    EXPECT_TRUE(LogCapture::Has("Agentview type 219 replaced by item"));
    ASSERT_NE(ManagerFindAgent(5), nullptr);
    EXPECT_EQ(ManagerFindAgent(5)->Type(), AV_VIEW_TYPE_ITEM);
    // The ids accepted lie between 0 and AV_CHAR_DATA_MAX_AGENT, both excluded, so these two calls
    // try the nearest bad value on either side.
    EXPECT_FALSE(AvCreateItemView(0, SWORD));
    EXPECT_FALSE(AvCreateItemView(AV_CHAR_DATA_MAX_AGENT, SWORD));
    // An item the service does not know has no model and no plate.
    CMannequinView* unknown = Make(6, 404);
    EXPECT_EQ(unknown->Model(), nullptr);
    EXPECT_TRUE(LogCapture::Has("item 404 is unknown"));
    PlateInfo plate, extra;
    unknown->GetPlateInfo(&plate, &extra);
    EXPECT_EQ(plate.words[0], 0u);
    EXPECT_EQ(extra.words[0], 0u);
    // Commands for an agent without an item view are dropped.
    AvItemViewSetOwner(99, 1);
    AvItemViewRefresh(99);
    AvItemPickUp(99, 5);
    EXPECT_EQ(AvItemViewGet(99), 0u);
    EXPECT_EQ(AvItemViewGet(0), 0u);
}

TEST_F(AvItemTest, AnItemKeptForAnotherIsGreyAndLeftOutOfMineOnlyQueries) {
    // Both agents have to exist, as an owner that is gone gets forgotten. Only agent 30 is given a
    // view and control; agent 20 is merely somebody else.
    ASSERT_TRUE(svckit::CreateAgent(20, QV_AGENTDEF_CHAR, 0));
    ASSERT_TRUE(svckit::CreateAgent(30, QV_AGENTDEF_CHAR, 0));
    AddChar(30);
    ManagerSetControlledAgent(30);
    CMannequinView* sword = Make(10);
    EXPECT_FALSE(sword->Flags() & AV_VIEW_NOT_NEAR_NAME);
    AvItemViewSetOwner(10, 20);
    EXPECT_TRUE(sword->Flags() & AV_VIEW_NOT_NEAR_NAME);
    PlateInfo plate, extra;
    sword->GetPlateInfo(&plate, &extra);
    EXPECT_EQ(plate.words[2], 0xFF808080u);
    EXPECT_EQ(plate.words[3], 0xFF808080u);
    // The lowest flag bit is what differs: 254 is asked for while the item is kept for another,
    // 255 once it is the controlled agent's own.
    EXPECT_EQ(FakeItems::nameFlags.back(), 254u);
    // The owner's name follows the description.
    ASSERT_NE(extra.words[0], 0u);
    // The plate word holds a pointer to text. Comparing it with a string view compares the
    // characters, so the result does not depend on where the text is stored.
    EXPECT_NE(reinterpret_cast<const char16_t*>(extra.words[0]),
              std::u16string_view(TextEncodeId(DESCRIPTION)));

    // The weight starts at -1 so that the 0 checked below can only have been written by
    // MatchFlags.
    float weight = -1;
    EXPECT_TRUE(sword->MatchFlags(AV_VIEW_TYPE_ITEM, &weight));
    EXPECT_EQ(weight, 0.0f);
    EXPECT_FALSE(sword->MatchFlags(AV_VIEW_TYPE_ITEM | AV_QUERY_MINE_ONLY, &weight));
    EXPECT_FALSE(sword->MatchFlags(AV_VIEW_TYPE_GADGET, &weight));

    // Kept for the controlled agent: mine again.
    AvItemViewSetOwner(10, 30);
    EXPECT_FALSE(sword->Flags() & AV_VIEW_NOT_NEAR_NAME);
    EXPECT_TRUE(sword->MatchFlags(AV_VIEW_TYPE_ITEM | AV_QUERY_MINE_ONLY, &weight));
    sword->GetPlateInfo(&plate, &extra);
    EXPECT_EQ(plate.words[2], 0u);
    EXPECT_EQ(FakeItems::nameFlags.back(), 255u);

    // An owner that has left is forgotten; the plate is a plain one.
    AvItemViewSetOwner(10, 20);
    svckit::DestroyAgent(20);
    // The departed owner is checked after the plate has been asked for, as building the plate is a
    // point at which the view has to notice it.
    sword->GetPlateInfo(&plate, &extra);
    EXPECT_EQ(sword->m_owner, 0u);
    EXPECT_EQ(plate.words[2], 0u);
    EXPECT_EQ(reinterpret_cast<const char16_t*>(extra.words[0]),
              std::u16string_view(TextEncodeId(DESCRIPTION)));

    // The item service's own mark counts as well, and the manager's recompute follows it.
    CMannequinView* marked = Make(11, MARKED);
    EXPECT_TRUE(marked->Flags() & AV_VIEW_NOT_NEAR_NAME);
    // The record changes behind the view's back; the recompute on the next line has to read it
    // again for the grey mark to go.
    FakeItems::items[MARKED].flags = 0;
    AvItemRefreshNotForMeAll();
    EXPECT_FALSE(marked->Flags() & AV_VIEW_NOT_NEAR_NAME);
    svckit::DestroyAgent(30);
}

// A pick-up holds the item in place from the command until the picker's animation trigger. Removal
// by the item service in between must not take it, and the pick-up record has to vanish whichever
// way the item finally goes.
TEST_F(AvItemTest, APickUpPinsTheItemUntilThePickersAnimationTakesIt) {
    const struct {
        const char* name;
        bool controlled;
        std::vector<uint32_t> sounds;
        size_t notices;
    } cases[] = {
        {"the controlled agent picks up", true, {91603}, 1},
        {"another agent picks up", false, {}, 0},
    };
    for (const auto& c : cases) {
        CCharView* picker = AddChar(5);
        ManagerSetControlledAgent(c.controlled ? 5 : 0);
        CMannequinView* sword = Make(10);
        // Throws away the drop sound of the new item, so that only pick-up sounds are left to
        // compare.
        Played();
        svckit::NoticeRecorder::notices.clear();
        AvItemPickUp(10, 5);
        AvItemPickUp(10, 5); // repeated: still one pick-up
        EXPECT_TRUE(sword->Flags() & AV_ITEM_PINNED) << c.name;
        EXPECT_EQ(AvItemPickUpCount(), 1u) << c.name;
        AvItemViewRemove(10);
        // The same view object must still be registered: the removal was held back, not carried
        // out and followed by a new view.
        ASSERT_EQ(ManagerFindAgent(10), sword) << c.name;
        float weight = 0;
        EXPECT_FALSE(sword->MatchFlags(AV_VIEW_TYPE_ITEM, &weight)) << c.name;
        // The picker's pick-up trigger finishes it.
        CTrigger* trigger = AvTriggerCreate(AV_CHAR_TRIGGER_PICK_UP, 1000, 0, nullptr, 5);
        // The trigger is due far in the future and is handed to the character handler directly, so
        // no clock has to run. It is cancelled afterwards because it would otherwise stay in the
        // queue.
        AvChar().otherTrigger(picker, trigger);
        AvTriggerCancel(trigger);
        EXPECT_EQ(ManagerFindAgent(10), nullptr) << c.name;
        EXPECT_EQ(AvItemPickUpCount(), 0u) << c.name;
        EXPECT_EQ(Played(), c.sounds) << c.name;
        const auto notices = Notices(UI_MSG_AGENT_MANNEQUIN);
        ASSERT_EQ(notices.size(), c.notices) << c.name;
        if (c.notices) {
            EXPECT_EQ(notices[0].words, (std::vector<uintptr_t>{SWORD})) << c.name;
        }
        // The next case adds a character view for agent 5 again, so this one has to go first.
        ManagerRemoveAgent(picker);
    }
    // A picker without a character view: the item goes at once.
    Make(10);
    AvItemPickUp(10, 99);
    EXPECT_EQ(ManagerFindAgent(10), nullptr);
    // A pinned item that goes another way takes its pick-up with it.
    AddChar(5);
    Make(10);
    AvItemPickUp(10, 5);
    EXPECT_EQ(AvItemPickUpCount(), 1u);
    // Replacing the view ends the pick-up of the old one. The completion that arrives afterwards
    // must leave the new item alone.
    AvCreateItemView(10, SCROLL);
    EXPECT_EQ(AvItemPickUpCount(), 0u);
    AvItemCompletePickUp(5);
    EXPECT_NE(ManagerFindAgent(10), nullptr);
    // A picker whose view goes before its animation takes the item cannot finish the pick-up:
    // the item service's removal then takes the item, which would otherwise lie there for good.
    CCharView* gone = AddChar(6);
    Make(11);
    AvItemPickUp(11, 6);
    ManagerRemoveAgent(gone);
    AvItemViewRemove(11);
    EXPECT_EQ(ManagerFindAgent(11), nullptr);
    EXPECT_EQ(AvItemPickUpCount(), 0u);
}

// In cinematic mode the item type decides: type 6 is drawn and type 0 is not. An item without a
// record has no type to go by and stays out as well.
TEST_F(AvItemTest, CinematicModeDrawsOnlyTheStoryItems) {
    CMannequinView* sword = Make(10);
    CMannequinView* scroll = Make(11, SCROLL);
    CMannequinView* unknown = Make(12, 404);
    ManagerSetFlags(AV_MGR_CINEMATIC);
    EXPECT_FALSE(Drawn(sword));
    EXPECT_TRUE(Drawn(scroll));
    EXPECT_FALSE(Drawn(unknown));
    ManagerClearFlags(AV_MGR_CINEMATIC);
    EXPECT_TRUE(Drawn(sword));
    CArray<HANDLE> models{4};
    EXPECT_FALSE(sword->Animate(true, 0.1f, &models)); // culled
}

// Rays run along x at a chosen side offset and height, so each case tests one limit of the
// cylinder by itself.
TEST_F(AvItemTest, ItemsArePickedThroughAWiderCylinder) {
    CMannequinView* sword = Make(10);
    sword->m_position = {0, 0, 0};
    // With a radius of 10 a ray 14 to the side still hits and one at 16 misses. With a height of 5
    // the ray 20 up hits and the one 30 up misses; up is negative z.
    sword->m_bounds[1][0] = 10;
    sword->m_bounds[1][1] = 5;
    const struct {
        const char* name;
        Coord3f origin, direction;
        bool hit;
    } cases[] = {
        {"inside the widened radius", {-100, 14, -1}, {1, 0, 0}, true},
        {"beyond it", {-100, 16, -1}, {1, 0, 0}, false},
        {"within the least height", {-100, 0, -20}, {1, 0, 0}, true},
        {"above it", {-100, 0, -30}, {1, 0, 0}, false},
    };
    for (const auto& c : cases) {
        float distance = 1000;
        EXPECT_EQ(sword->IntersectRay(c.origin, c.direction, &distance), c.hit) << c.name;
    }
    // The widening must apply to the ray test alone and leave the stored bounds as they were.
    EXPECT_EQ(sword->m_bounds[1][0], 10.0f);
    EXPECT_EQ(sword->m_bounds[1][1], 5.0f);
}

// Several types share a pair of sounds, as 0 and 19 do. Types without an entry of their own, here
// 1 and 255, get AV_ITEM_DROP_SOUND and AV_ITEM_PICKUP_SOUND.
TEST_F(AvItemTest, SoundsFollowTheItemType) {
    const struct {
        uint32_t type, drop, pickUp;
    } cases[] = {
        {0, 91602, 91603},  {19, 91602, 91603},  {16, 91612, 91613}, {32, 91617, 91618},
        {26, 91626, 91627}, {7, 91604, 91605},   {10, 91619, 91620}, {20, 91606, 91611},
        {1, 91607, 91614},  {255, 91607, 91614},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AvItemDropSound(c.type), c.drop) << c.type;
        EXPECT_EQ(AvItemPickUpSound(c.type), c.pickUp) << c.type;
    }
}

TEST_F(AvItemTest, MannequinSlotsBuildPlaceAndDrawNearTheEye) {
    const float at[3] = {100, 200, 0}, facing[2] = {0, 1};
    // The place is set before there is a figure, so the slot has to remember it until the build.
    AvMannequinSet(3, at, facing);
    // The three arrays run in parallel: index 0 gives item 40 with dye 1 and extra 3.
    const uint32_t ids[2] = {40, 41}, dyes[2] = {1, 2}, extras[2] = {3, 4};
    AvMannequinBuild(3, 77, 2, ids, dyes, extras);
    EXPECT_EQ(FakeItems::composite,
              (std::vector<std::string>{"player 77", "item 40 1 3", "item 41 2 4", "files 2"}));
    HModel model = AvMannequinModel(3);
    ASSERT_NE(model, nullptr);
    EXPECT_FLOAT_EQ(ModelGetScale(model), AV_MANNEQUIN_SCALE);

    CArray<HANDLE> models{4};
    // The figure stands at y 200, so this eye is 4999 away and sees it. The next one is exactly
    // 5000 away and does not: the range excludes its end.
    AvMannequinCollect({100, 200 + 4999, 0}, 0.1f, &models);
    EXPECT_GT(models.Count(), 0u);
    // Collecting appends, so the list is emptied before the second eye is tried.
    models.SetCount(0);
    AvMannequinCollect({100, 200 + 5000, 0}, 0.1f, &models);
    EXPECT_EQ(models.Count(), 0u);

    // A rebuild replaces the figure; clearing leaves the slot empty.
    AvMannequinBuild(3, 78, 0, nullptr, nullptr, nullptr);
    EXPECT_NE(AvMannequinModel(3), nullptr);
    AvMannequinClear(3);
    EXPECT_EQ(AvMannequinModel(3), nullptr);
    AvMannequinClear(5); // never made

    // Slots and places come from the server: what is out of range is dropped.
    FakeItems::composite.clear();
    // The slots run from 0 to 63, so 64 is the first bad index. None of the three calls may reach
    // the composites.
    AvMannequinBuild(AV_MANNEQUIN_SLOTS, 77, 0, nullptr, nullptr, nullptr);
    AvMannequinSet(AV_MANNEQUIN_SLOTS, at, facing);
    AvMannequinClear(AV_MANNEQUIN_SLOTS);
    EXPECT_TRUE(FakeItems::composite.empty());
    EXPECT_TRUE(LogCapture::Has("mannequin slot 64 is out of range"));
    const float bad[3] = {NAN, 0, 0};
    AvMannequinSet(4, bad, facing);
    EXPECT_TRUE(LogCapture::Has("not a number"));
    EXPECT_EQ(AvMannequinModel(4), nullptr);
}

} // namespace avitemtest
