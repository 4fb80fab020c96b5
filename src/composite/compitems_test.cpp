/*
 * Exercises how a player composite puts items on: which component a record lands in, what costumes
 * hide, what the summary lists and how the emblem is applied. SetUp writes constants and composite
 * records in memory; a test adds its own records, then calls Start, which loads them and builds a
 * player that an update pass has taken off the queue. From there items are announced with Item and
 * put into slots, or SetItem is called directly. Dirty bits are checked before the next
 * CompositeUpdate, which clears them.
 */
#include "composite/compplayer.h"

#include "model/mdlmodel.h"
#include "game/char/chcliapi.h"
#include "composite/composite_test_util.h"
#include "composite/data/compdata.h"
#include "game/item/itcli.h"
#include "tests/composite/compdata_writer.h"
#include "tests/const/const_writer.h"
#include "tests/svc/svc_kit.h"

#include <string>
#include <vector>

namespace compitems_test {

using namespace comptest;
using svckit::Msg;

constexpr uint32_t PROFESSION = 1;
// Costume composite ids: the body costume that hides the head, a head costume hiding the face.
constexpr uint32_t HIDING_BODY = 2801, FACE_HAT = 2795, PLAIN_COSTUME = 3000;
// Composite ids that the constants' costume sets name for the profession (slot 0 of body set
// 15, hat sets 11 and 12).
constexpr uint32_t SET15_PIECE = 40, HAT11_PIECE = 41, HAT12_PIECE = 42;

uint32_t Word(uint32_t profession) {
    return CharCliAppearanceMake(COMPOSITE_APPEARANCE_PROFESSION, profession);
}

class CompositeItemsTest : public svckit::SvcTest {
  protected:
    void SetUp() override {
        SvcTest::SetUp();
        consttest::ConstFileWriter w = consttest::SampleWriter();
        // Body costume sets 1..15 and hat sets 1..17, empty apart from the pieces above.
        std::vector<consttest::Rec> bodies(15, consttest::Rec().Repeat(0, 41));
        bodies[14] = consttest::Rec()
                         .Repeat(0, 1 + 4 * (PROFESSION - 1))
                         .U32(SET15_PIECE)
                         .Repeat(0, 40 - 4 * (PROFESSION - 1));
        w.Add(33, 164, bodies);
        std::vector<consttest::Rec> hats(17, consttest::Rec().Repeat(0, 11));
        // Set numbers count from 1, so index 10 is set 11 and index 11 is set 12. The piece sits
        // in the word at index PROFESSION: one zero, the piece and nine zeros make 11 words, the
        // 44 bytes of a record.
        hats[10] =
            consttest::Rec().Repeat(0, PROFESSION).U32(HAT11_PIECE).Repeat(0, 10 - PROFESSION);
        hats[11] =
            consttest::Rec().Repeat(0, PROFESSION).U32(HAT12_PIECE).Repeat(0, 10 - PROFESSION);
        w.Add(34, 44, hats);
        const consttest::Bytes constants = w.Write();
        ASSERT_TRUE(ConstLoad(constants.data(), uint32_t(constants.size())));
        s_errors.clear();
        ASSERT_TRUE(LogAddHandler(CaptureErrors));
        m_count = CompositeGetCount();

        // Records 0..39 fill the ids below the costume pieces; the body of profession 1 follows.
        for (uint32_t i = 0; i < SET15_PIECE; ++i)
            m_writer.Record(0, 0, 0, {});
        // Record returns the id it gives out, in order from 0. The constants name these three by
        // number, so they must land on 40, 41 and 42; type 15 puts them all in component 3.
        for (uint32_t piece : {SET15_PIECE, HAT11_PIECE, HAT12_PIECE})
            EXPECT_EQ(m_writer.Record(15, PROFESSION, 0, {{0, 1700 + piece}}), piece);
        uint32_t file = 1100;
        for (uint32_t type : {1u, 10u, 11u, 12u, 13u, 3u, 4u, 5u, 6u}) {
            ++file;
            m_writer.List(0, PROFESSION, type,
                          {uint16_t(m_writer.Record(type, PROFESSION, 0, {{0, file}, {5, file}}))});
        }
    }
    void TearDown() override {
        LogRemoveHandler(CaptureErrors);
        // The player is null if a test stopped before Start. It goes before the count is compared,
        // and the cache, composite data and constants are dropped only after that.
        if (m_player)
            m_player->Release();
        HandleCloseSafe(m_model);
        CompositeUpdate();
        EXPECT_EQ(CompositeGetCount(), m_count);
        CompositeCacheClear();
        CompositeDataUnload();
        ConstUnload();
        SvcTest::TearDown();
    }
    // An item record of a type (14..19: components 6, 3, 4, 2, 5, 1) for the profession.
    uint32_t ItemRecord(uint32_t type, uint32_t profession = PROFESSION, uint32_t bits = 0) {
        // Records must be added before Start, which builds the data from what the writer holds at
        // that moment.
        return m_writer.Record(type, profession, bits, {{0, 1800 + type}});
    }
    // Loads the data and makes a built, updated player.
    void Start() {
        const Bytes data = m_writer.Build();
        ASSERT_TRUE(CompositeDataParse(data.data(), uint32_t(data.size())));
        m_player = CICompositePlayer::Create(0, 0, Word(PROFESSION), {0, 0, 0}, &m_model, nullptr);
        ASSERT_NE(m_player, nullptr);
        // Works off the dirty bits of the build itself, so that bits seen later come from the
        // test's own calls.
        CompositeUpdate();
        ASSERT_FALSE(m_player->IsQueued());
        // Messages logged while the player was built are dropped, so a test sees only its own.
        s_errors.clear();
    }
    // An item as the server announces it.
    static void Item(uint32_t id, uint32_t fileId, uint32_t flags, uint32_t dyeExtra = 0,
                     uint32_t type = 0) {
        // The dye extra is the fourth value and the flags the eighth; the item's own dye, the
        // fifth, is left at 0.
        ASSERT_TRUE(svckit::Inject(
            Msg(0x162).U(id).U(fileId).U(type).U(dyeExtra).U(0).U(0).U(0).U(flags).U(0)));
        ASSERT_NE(ItemCliGetData(id), nullptr);
    }
    std::vector<uint32_t> ItemIds() const {
        std::vector<uint32_t> ids;
        for (uint32_t i = 0; i < COMPOSITE_COMPONENTS; ++i)
            ids.push_back(m_player->GetItemComponent(i).GetId());
        return ids;
    }

    CompDataWriter m_writer{1};
    CICompositePlayer* m_player = nullptr;
    HModel m_model = nullptr;
    uint32_t m_count = 0;
};

TEST_F(CompositeItemsTest, SetItemWearsWhatFitsAndRefusesTheRestWithItsReason) {
    const uint32_t chest = ItemRecord(15);    // component 3
    const uint32_t other = ItemRecord(15, 2); // another profession
    const uint32_t dev = ItemRecord(15, PROFESSION, COMPOSITE_BIT_DEVELOPMENT);
    const uint32_t skeleton = m_writer.Record(1, PROFESSION, 0, {{0, 1900}}); // no component
    Start();
    const auto refused = [](const char* what, uint32_t id) {
        return std::string(what) + std::to_string(id);
    };
    // The profession and the development flag are tested before the component. The skeleton passes
    // both and fails because its type has no component, while 60000 has no record at all and fails
    // at the same place.
    struct Case {
        uint32_t id;
        std::string logged;
        uint32_t component; // COMPOSITE_COMPONENTS: refused
        uint16_t shown;     // both masks after
    } cases[] = {
        {chest, "", 3, 0xFFFF},
        {SET15_PIECE, "", 3, 0xFFF8}, // its body set hides the head parts
        {HAT12_PIECE, "", 3, 0xFFFE}, // its hat set hides the face
        {HAT11_PIECE, "", 3, 0xFFFF},
        {other,
         refused("Composite item ", other) + " is not compatible with character profession 1", 8,
         0xFFFF},
        {dev, refused("Composite item ", dev) + " marked with DEV flag used in LIVE build", 8,
         0xFFFF},
        {skeleton, refused("SetItem(): Undefined component for composite item ", skeleton), 8,
         0xFFFF},
        {60000, "SetItem(): Undefined component for composite item 60000.", 8, 0xFFFF},
    };
    for (const Case& c : cases) {
        // Each case starts with empty components, all parts shown and no dirty bits. The update
        // after the reset is needed, since the reset itself marks everything.
        m_player->ReleaseItemTextures();
        m_player->SetShownMasks(0xFFFF, 0, 0xFFFF, 0);
        CompositeUpdate();
        s_errors.clear();
        m_player->SetItem(c.id, 0, 0, 0);
        EXPECT_EQ(c.logged.empty() ? bool(CompositeQuiet()) : Logged(c.logged), true) << c.id;
        std::vector<uint32_t> ids(COMPOSITE_COMPONENTS, 0);
        if (c.component < COMPOSITE_COMPONENTS)
            ids[c.component] = c.id;
        EXPECT_EQ(ItemIds(), ids) << c.id;
        EXPECT_EQ(m_player->GetBaseShown(), c.shown) << c.id;
        EXPECT_EQ(m_player->GetItemShown(), c.shown) << c.id;
        const uint32_t worn = c.component < COMPOSITE_COMPONENTS ? 1u << c.component : 0;
        // Dirty are the worn component and the parts hidden: the piece of body set 15 gives 0x8 |
        // 0x7 = 0xF and that of hat set 12 gives 0x8 | 0x1 = 0x9. A refused item gives 0, as
        // SetItem returns before it marks or queues anything.
        EXPECT_EQ(m_player->GetGeometryDirty(), worn | (0xFFFFu & ~c.shown)) << c.id;
        EXPECT_EQ(m_player->GetTextureDirty(), worn | (0xFFFFu & ~c.shown)) << c.id;
        EXPECT_EQ(m_player->IsQueued(), worn != 0) << c.id;
    }
    // The same item again is not reloaded: only its texture is stale.
    m_player->SetItem(chest, 0, 0, 0);
    CompositeUpdate();
    m_player->SetItem(chest, 0x1234, COMPOSITE_ITEM_CUSTOM_COLOR, 7);
    EXPECT_EQ(m_player->GetGeometryDirty(), 0u);
    EXPECT_EQ(m_player->GetTextureDirty(), 1u << 3);
}

TEST_F(CompositeItemsTest, CostumesHideAndShowTheHeadPartsInBothMasks) {
    const uint32_t helm = ItemRecord(17); // component 2
    const uint32_t mask = ItemRecord(19); // component 1
    Start();
    // The costume ids have no composite record. That logs nothing, because slots 7 and 8 never
    // reach SetItem and only have their ids compared with fixed values.
    Item(1, HIDING_BODY, ITEM_FLAG_COMPOSITE);
    Item(2, FACE_HAT, ITEM_FLAG_COMPOSITE);
    Item(3, PLAIN_COSTUME, ITEM_FLAG_COMPOSITE);
    Item(4, helm, ITEM_FLAG_COMPOSITE);
    Item(5, mask, ITEM_FLAG_COMPOSITE);
    // Steps in order: slot, item (0 removes), both masks after, item components 1 and 2.
    struct Step {
        uint32_t slot, item;
        uint16_t shown;
        uint32_t component1, component2;
    } steps[] = {
        {2, 4, 0xFFFF, 0, helm},    {3, 5, 0xFFFF, mask, helm},
        {7, 1, 0xFFF8, mask, helm},                       // the body costume hides face, 1 and hair
        {8, 2, 0xFFF8, 0, 0},                             // a head costume clears 1 and 2
        {7, 0, 0xFFFE, 0, 0},                             // shown again, but the face stays hidden
        {8, 0, 0xFFFF, 0, 0},       {8, 3, 0xFFFF, 0, 0}, // a costume that hides nothing
        {7, 3, 0xFFFF, 0, 0},       {8, 2, 0xFFFE, 0, 0},
        {7, 1, 0xFFF8, 0, 0},       {8, 0, 0xFFF8, 0, 0}, // the body costume still hides the head
        {7, 0, 0xFFFF, 0, 0},
    };
    // The steps build on one another. When the head costume, item 2, comes off under the hiding
    // body costume, its removal first shows the face, 0xFFF9, and then hides all head parts again,
    // 0xFFF8.
    for (const Step& s : steps) {
        m_player->SetSlotItem(s.slot, s.item, 0);
        const std::string at = std::to_string(s.slot) + " " + std::to_string(s.item);
        EXPECT_EQ(m_player->GetBaseShown(), s.shown) << at;
        EXPECT_EQ(m_player->GetItemShown(), s.shown) << at;
        EXPECT_EQ(m_player->GetItemComponent(1).GetId(), s.component1) << at;
        EXPECT_EQ(m_player->GetItemComponent(2).GetId(), s.component2) << at;
        CompositeUpdate();
    }
    EXPECT_TRUE(CompositeQuiet());
}

TEST_F(CompositeItemsTest, RemovingAnItemClearsItsComponentAndThePairOfOneAndTwo) {
    const uint32_t helm = ItemRecord(17);  // component 2
    const uint32_t mask = ItemRecord(19);  // component 1
    const uint32_t chest = ItemRecord(15); // component 3
    Start();
    Item(1, helm, ITEM_FLAG_COMPOSITE);
    Item(2, mask, ITEM_FLAG_COMPOSITE);
    Item(3, chest, ITEM_FLAG_COMPOSITE);
    Item(4, 0x5000, 0, 0, 32); // a linked weapon
    struct Case {
        uint32_t removed;                // slot emptied
        std::vector<uint32_t> remaining; // item components 1, 2 and 3 after
    } cases[] = {
        {2, {0, 0, chest}},
        {3, {0, 0, chest}},
        {5, {mask, helm, 0}},
        {0, {mask, helm, chest}}, // the weapon: only its links change
    };
    for (const Case& c : cases) {
        // After the first case slot 3 still holds the mask although component 1 is empty. Setting
        // the same item again would do nothing, so all slots are emptied before they are filled.
        for (uint32_t slot : {0u, 2u, 3u, 5u})
            m_player->SetSlotItem(slot, 0, 0);
        CompositeUpdate();
        m_player->SetSlotItem(2, 1, 0);
        m_player->SetSlotItem(3, 2, 0);
        m_player->SetSlotItem(5, 3, 0);
        m_player->SetSlotItem(0, 4, 0);
        CompositeUpdate();
        EXPECT_EQ(ItemIds(), std::vector<uint32_t>({0, mask, helm, chest, 0, 0, 0, 0}));
        m_player->SetSlotItem(c.removed, 0, 0);
        const std::vector<uint32_t> ids = ItemIds();
        EXPECT_EQ(std::vector<uint32_t>(ids.begin() + 1, ids.begin() + 4), c.remaining)
            << c.removed;
        uint16_t cleared = 0;
        // Entry i is component i + 1, so its bit is 2 << i: losing components 1 and 2 gives 0x2 |
        // 0x4 = 0x6, losing the chest gives 0x8.
        for (uint32_t i = 0; i < 3; ++i)
            if (!c.remaining[i])
                cleared |= uint16_t(2u << i);
        EXPECT_EQ(m_player->GetGeometryDirty(), cleared) << c.removed;
        // The weapon's type 32 covers links 0 and 1, hence mask 3; taking off the composite items
        // marks no link.
        EXPECT_EQ(m_player->GetLinkInvalid(), c.removed == 0 ? 3u : 0u) << c.removed;
        CompositeUpdate();
    }
    m_player->ReleaseItemTextures();
    EXPECT_EQ(ItemIds(), std::vector<uint32_t>(COMPOSITE_COMPONENTS, 0));
    EXPECT_EQ(m_player->GetGeometryDirty(), 0xFFFFu);
    EXPECT_EQ(m_player->GetTextureDirty(), 0xFFFFu);
    EXPECT_TRUE(m_player->IsQueued());
    EXPECT_TRUE(CompositeQuiet());
}

TEST_F(CompositeItemsTest, TheSummaryListsCompositeItemsOfFiveSlotsInOrder) {
    const uint32_t helm = ItemRecord(17), chest = ItemRecord(15), boots = ItemRecord(18),
                   hands = ItemRecord(16);
    Start();
    Item(1, helm, ITEM_FLAG_COMPOSITE, 9);
    Item(2, chest, ITEM_FLAG_COMPOSITE);
    Item(3, boots, ITEM_FLAG_COMPOSITE, 5);
    Item(4, hands, ITEM_FLAG_COMPOSITE);
    Item(6, 0x5000, 0, 0, 32);
    // Left uninitialised, so the zeros compared below have to come from GetSummary.
    uint32_t out[COMPOSITE_SUMMARY_WORDS];
    m_player->GetSummary(out);
    const std::vector<uint32_t> empty = {
        Word(PROFESSION), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint32_t>(out, out + COMPOSITE_SUMMARY_WORDS), empty);

    m_player->SetSlotItem(0, 4, 0);    // a composite item in a slot not listed
    m_player->SetSlotItem(1, 6, 0);    // a linked item
    m_player->SetSlotItem(5, 3, 0x22); // dyed: dye extra 5
    m_player->SetSlotItem(2, 2, 0x33); // dyed without dye extra: 43
    m_player->SetSlotItem(4, 1, 0);    // undyed: dye extra 0
    m_player->GetSummary(out);
    // The order is that of slots 4, 2, 6, 3, 5: helm, chest, then boots, as 6 and 3 are empty.
    // After the count come five ids, five dyes and five dye extras. The helm's own extra 9 is not
    // listed, because the item has no custom colour.
    const std::vector<uint32_t> expected = {
        Word(PROFESSION), 3, helm, chest, boots, 0, 0, 0, 0x33, 0x22, 0, 0, 0, 43, 5, 0, 0};
    EXPECT_EQ(std::vector<uint32_t>(out, out + COMPOSITE_SUMMARY_WORDS), expected);
}

TEST_F(CompositeItemsTest, TheEmblemComesFromTheFirstEmblemAndATeamColourTintsTheModel) {
    const uint32_t emblem = m_writer.Record(COMPOSITE_TYPE_EMBLEM, PROFESSION, 0, {{0, 1950}});
    // The last case has no emblem to show, so the call stops before it touches the model, and the
    // parameter stays as it was in spite of the team colour.
    struct Case {
        bool emblems;
        uint32_t team;
        bool tabard;
        const char* logged;
        bool param;
    } cases[] = {
        {true, 2, false, nullptr, true},
        {true, 0, true, nullptr, false},
        {true, 3, true, nullptr, true},
        {false, 2, false, "Composite: no emblems found for profession 1", false},
    };
    const CompositeTabard tabard = {0x4F, 0x40, 0x95, 0, 0, 0, 0};
    for (const Case& c : cases) {
        // The emblem list is part of the loaded data, so each case needs a new load, with the old
        // player and model gone first.
        if (m_player)
            m_player->Release();
        m_player = nullptr;
        m_model = HandleCloseSafe(m_model);
        CompositeDataUnload();
        // Listing the type again replaces the earlier list; the last case relies on that to end up
        // with no emblem.
        m_writer.List(0, PROFESSION, COMPOSITE_TYPE_EMBLEM,
                      c.emblems ? std::vector<uint16_t>{uint16_t(emblem)}
                                : std::vector<uint16_t>{});
        Start();
        const float before[4] = {0.1f, 0.2f, 0.3f, 0.4f};
        // Known values beforehand show whether the call wrote the parameter or left it alone.
        ModelSetMaterialParam(m_model, 3, before);
        m_player->SetTeamColorOrTabard(c.team, c.tabard ? &tabard : nullptr);
        EXPECT_EQ(c.logged ? Logged(c.logged) : !Logged("Composite: "), true) << c.team;
        EXPECT_EQ(m_player->GetBaseComponent(7).GetId(), c.emblems ? emblem : 0) << c.team;
        EXPECT_EQ(m_player->GetTextureDirty(), c.emblems ? 0x80u : 0u) << c.team;
        const float* param = ModelGet(m_model)->m_mtlParams[3];
        if (c.param) {
            const uint32_t color = ConstColorGetTeamPrimary(c.team);
            EXPECT_FLOAT_EQ(param[0], float(color >> 16 & 0xFF) / 255);
            EXPECT_FLOAT_EQ(param[1], float(color >> 8 & 0xFF) / 255);
            EXPECT_FLOAT_EQ(param[2], float(color & 0xFF) / 255);
            EXPECT_FLOAT_EQ(param[3], 0);
        } else {
            EXPECT_EQ(std::vector<float>(param, param + 4), std::vector<float>(before, before + 4));
        }
        if (c.emblems) {
            // Clears the bits set above, so the geometry bit checked next comes from ClearEmblem.
            CompositeUpdate();
            m_player->ClearEmblem();
            EXPECT_EQ(m_player->GetBaseComponent(7).GetId(), 0u);
            EXPECT_EQ(m_player->GetGeometryDirty(), 0x80u);
            EXPECT_TRUE(m_player->IsQueued());
        }
    }
}

TEST_F(CompositeItemsTest, ClassFlagsAreZeroForEmptyUnknownAndUnshownItems) {
    // This type has no component. The record must be written before Start although its item is put
    // on last.
    const uint32_t skeleton = m_writer.Record(1, PROFESSION, 0, {{0, 1900}});
    const uint32_t chest = ItemRecord(15);
    Start();
    Item(1, chest, ITEM_FLAG_COMPOSITE);
    Item(2, 0x5000, 0, 0, 32);
    m_player->SetSlotItem(5, 1, 0);
    m_player->SetSlotItem(0, 2, 0);
    CompositeUpdate();
    EXPECT_EQ(m_player->GetItemClassFlags(1), 0u);  // empty
    EXPECT_EQ(m_player->GetItemClassFlags(0), 0u);  // a linked item without a model
    EXPECT_EQ(m_player->GetItemClassFlags(99), 0u); // no such slot
    EXPECT_EQ(m_player->GetClassIndex(3), 2u);      // after the face and the hair
    // Only the item mask loses component 3. The class index follows with the next update pass, so
    // the flags are read after it; slot 5 still holds the chest.
    m_player->SetShownMasks(0, 0, 0, 1u << 3);
    CompositeUpdate();
    EXPECT_EQ(m_player->GetItemClassFlags(5), 0u); // not shown: no class index
    EXPECT_TRUE(CompositeQuiet());
    // An item the data file has no component for.
    Item(3, skeleton, ITEM_FLAG_COMPOSITE);
    m_player->SetSlotItem(6, 3, 0);
    // Putting the item on has already made SetItem log an error, which is dropped here so that
    // only the query's own message remains.
    s_errors.clear();
    EXPECT_EQ(m_player->GetItemClassFlags(6), 0u);
    EXPECT_TRUE(Logged("GetItemClassFlags(): Undefined component for composite item"));
}

} // namespace compitems_test
