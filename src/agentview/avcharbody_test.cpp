/*
 * Checks how held items, carried objects and put-away weapons decide what a character's hands show
 * and how it stands. Plain functions are tested first, with tables of inputs and expected results.
 * The view tests then inject item records, set fields or the status word on a view, call one
 * operation, and compare the view's fields and the link and unlink calls that Take() hands back.
 * Take() also empties that record, so each check sees just the calls since the previous one. The
 * last fixture loads a real model to test hit materials.
 */
#include "agentview/avcharbody.h"

#include "agentview/av_test_util.h"
#include "agentview/avchar_test_util.h"
#include "agentview/avcharview.h"
#include "agentview/avsound.h"

namespace avcharbodytest {

using namespace avchartest;

constexpr uint8_t NONE = AV_CHAR_ITEM_TYPE_NONE;

// ---- decisions ----

TEST(AvCharBodyDecision, StanceAndSoundOfTheHeldItems) {
    // The expected pair is the stance, then the sound class. The off hand can change the first
    // without the second: type 5 alone gives {4, 1}, and with a type-24 off hand {1, 1}. Types 22
    // and 36 are the exceptions that keep their own stance beside type 24.
    const struct {
        const char* name;
        uint8_t main, off;
        bool modifier;
        uint32_t damage;
        AvCharStance stance;
    } cases[] = {
        {"empty hands", NONE, NONE, false, 14, {0, 0}},
        {"bow", 5, NONE, false, 14, {4, 1}},
        {"bow and a type-24 off hand", 5, 24, false, 14, {1, 1}},
        {"type 22 keeps its stance with a type-24 off hand",
         22,
         24,
         false,
         3,
         {7, uint8_t(AvSoundItemClass(3))}},
        {"type 36 keeps its stance too", 36, 24, false, 14, {11, 6}},
        {"type 6 with its modifier", 6, NONE, true, 14, {3, 0}},
        {"type 6 without", 6, NONE, false, 14, {6, 0}},
        {"type 26 sounds by its damage", 26, NONE, false, 6, {8, uint8_t(AvSoundItemClass(6))}},
        {"type 42", 42, NONE, false, 14, {5, 0}},
        {"an unknown type", 99, NONE, false, 14, {0, 0}},
    };
    for (const auto& c : cases) {
        const AvCharStance s = AvCharStanceOf(c.main, c.off, c.modifier, c.damage);
        EXPECT_EQ(s.stance, c.stance.stance) << c.name;
        EXPECT_EQ(s.soundClass, c.stance.soundClass) << c.name;
    }
}

TEST(AvCharBodyDecision, CarriedObjects) {
    // The expected values are main model, off-hand model, off-hand kind and stance. A variant is
    // laid over the result of the kind: kind 5 alone gives stance 2, while variant 2 with a type-2
    // main item adds model 230701 as kind 8 and raises the stance to 9. All zeros with -1 means
    // the real items stay visible and the stance is left alone.
    const struct {
        const char* name;
        uint32_t kind, variant;
        uint8_t main;
        AvCharCarriedShow show;
    } cases[] = {
        {"kind 1", 1, 0, 5, {369360, 0, 0, 11}},
        {"kind 2 fills both hands", 2, 0, 5, {369359, 369356, 10, 1}},
        {"kind 3 with a type-2 item", 3, 0, 2, {14392, 0, 0, 1}},
        {"kind 3 with another item", 3, 0, 5, {0, 0, 0, -1}},
        {"kind 4", 4, 0, 5, {14392, 158394, 8, 9}},
        {"kind 5", 5, 0, NONE, {14392, 0, 0, 2}},
        {"variant 1 adds an off-hand model", 1, 1, 5, {369360, 175885, 8, 11}},
        {"variant 2 with type 2", 5, 2, 2, {14392, 230701, 8, 9}},
        {"variant 2 with another type", 5, 2, 5, {14392, 0, 0, 2}},
        {"an unknown kind", 9, 0, 5, {0, 0, 0, -1}},
    };
    for (const auto& c : cases) {
        const AvCharCarriedShow s = AvCharCarriedOf(c.kind, c.variant, c.main);
        EXPECT_EQ(s.mainModel, c.show.mainModel) << c.name;
        EXPECT_EQ(s.offModel, c.show.offModel) << c.name;
        EXPECT_EQ(s.offKind, c.show.offKind) << c.name;
        EXPECT_EQ(s.stance, c.show.stance) << c.name;
    }
}

TEST(AvCharBodyDecision, PutAwayMaterialsAndColours) {
    EXPECT_EQ(AvCharPutAwayOf(32).kind, 7u);
    EXPECT_EQ(AvCharPutAwayOf(32).model, 164529u);
    EXPECT_EQ(AvCharPutAwayOf(5).kind, 8u);
    EXPECT_EQ(AvCharPutAwayOf(36).model, 265608u);
    EXPECT_EQ(AvCharPutAwayOf(6).model, 0u) << "stays in the hand";

    EXPECT_EQ(AvCharMaterialMask(0), 8u);
    // Flags are translated to other bits, not copied: 0x8 and 0x4000 come out as 0x40 and 0x200.
    // The value 8 appears when no flag is mapped, so an unarmoured slot still has a material.
    EXPECT_EQ(AvCharMaterialMask(0x1 | 0x8 | 0x4000), 0x1u | 0x40 | 0x200);
    EXPECT_EQ(AvCharMaterialMask(0x800 | 0x2000), 0x2u | 0x10);
    EXPECT_EQ(AvCharMaterialMask(0x2), 8u) << "bits outside the map count as none";

    // A non-zero team in a team map overrides the hidden setting. With team 0 the map makes no
    // difference and the hidden setting decides again.
    EXPECT_TRUE(AvCharColoursShown(true, 2, true)) << "a team map shows its teams";
    EXPECT_FALSE(AvCharColoursShown(true, 0, true));
    EXPECT_TRUE(AvCharColoursShown(false, 0, false));
}

// ---- the view ----

class AvCharBodyTest : public AvCharBodylessTest {
  protected:
    // An item of the type as the server reports it.
    static void Item(uint32_t id, uint32_t type) {
        // Only the id and the type vary between records; the other fields are fixed filler for
        // these tests. A failed assertion here leaves this helper only, and the calling test
        // carries on.
        svckit::Msg m(0x162);
        m.U(id).U(0x1000).U(type).U(1).U(0x0203).U(0).U(0).U(0).U(0);
        ASSERT_TRUE(svckit::Inject(m));
    }
};

TEST_F(AvCharBodyTest, EquippedItemsSetTheStance) {
    CCharView* view = AddChar(5);
    // The records must arrive before the items are equipped, because the type is looked up by id
    // and an unknown id leaves the hand empty.
    Item(30, 5);
    Item(31, 24);
    Item(32, 2);
    view->m_animation = 2;
    AvCharEquip(view, 0, 30);
    EXPECT_EQ(view->m_mainItemType, 5);
    EXPECT_EQ(view->m_stance, 4);
    EXPECT_EQ(view->m_weaponSoundClass, 1);
    AvCharEquip(view, 1, 31);
    EXPECT_EQ(view->m_stance, 1) << "a type-24 off hand";
    // The stance is worked out again from both hands on each change, so removing the type-24 item
    // brings back the bow's own 4.
    AvCharUnequip(view, 1);
    EXPECT_EQ(view->m_offItemType, NONE);
    EXPECT_EQ(view->m_stance, 4);
    EXPECT_EQ(Take(), Calls{}) << "no carried object, nothing linked";

    // Carrying an object: the held items change, the hands keep showing the object.
    view->m_dataVisible.m_status = 1u << 16;
    // Status bits from 16 up hold the carried kind, here 1. The new type-2 item is stored, but the
    // stance comes from the carried object, 11.
    AvCharEquip(view, 0, 32);
    EXPECT_EQ(view->m_mainItem, 32u);
    EXPECT_EQ(view->m_mainItemType, 2);
    // 1920 is 0x780, bits 7 to 10, the same numbers as the kinds linked in these tests. The old
    // links go before the new one is made, otherwise both would show.
    EXPECT_EQ(Take(), (Calls{"unlink 1920", "link 9 369360"}));
    EXPECT_EQ(view->m_stance, 11);
}

TEST_F(AvCharBodyTest, PuttingAWeaponAway) {
    CCharView* view = AddChar(5);
    view->m_mainItem = 40;
    view->m_mainItemType = 32;
    view->m_dataVisible.m_status = AV_CHAR_STATUS_WEAPON_AWAY;
    AvCharApplyWeaponAway(view);
    EXPECT_EQ(Take(), (Calls{"unlink 1920", "link 7 164529"}));

    view->m_mainItemType = 6;
    AvCharApplyWeaponAway(view);
    // The unlink still happens when there is no model to link, so a weapon shown by an earlier
    // call does not linger.
    EXPECT_EQ(Take(), (Calls{"unlink 1920"})) << "type 6 stays in the hand";

    view->m_mainItemType = 32;
    view->m_dataVisible.m_status = AV_CHAR_STATUS_WEAPON_AWAY | (1u << 16);
    AvCharApplyWeaponAway(view);
    // Not even an unlink is expected: with a carried kind set, this operation must leave the hand
    // links to AvCharApplyCarried.
    EXPECT_EQ(Take(), Calls{}) << "a carried object takes the hands";
}

TEST_F(AvCharBodyTest, CarryingReplacesTheHeldItems) {
    CCharView* view = AddChar(5);
    view->m_mainItem = 40;
    view->m_mainItemType = 2;
    view->m_stance = 2;
    view->m_animation = 2;
    // Variant 2 sits in the bits from 24 and kind 4 in those from 16. Kind 4 alone would link
    // 158394 in the off hand; variant 2 with a type-2 item replaces it with 230701.
    view->m_dataVisible.m_status = (2u << 24) | (4u << 16);
    AvCharApplyCarried(view);
    EXPECT_EQ(Take(), (Calls{"unlink 1920", "link 9 14392", "link 8 230701"}));
    EXPECT_EQ(view->m_stance, 9);
    EXPECT_EQ(view->m_animation, 2) << "the resting stance played again for the new stance";

    view->m_mainItem = 0;
    // Only the item id is cleared; the type is still 2. Kind 1 therefore depends on the id being
    // non-zero, unlike kind 5, which shows in empty hands.
    view->m_dataVisible.m_status = 1u << 16;
    AvCharApplyCarried(view);
    EXPECT_EQ(Take(), (Calls{"unlink 1920"})) << "empty hands carry nothing";
}

TEST_F(AvCharBodyTest, HeldItemIdsKeepTheirHighBits) {
    // The item service numbers its items past 16 bits: the hand keeps the whole id, not the
    // item whose id is its low half.
    CCharView* view = AddChar(5);
    Item(0x10005, 5);
    Item(0x20024, 24);
    // Item 5 is a decoy: 0x10005 cut to 16 bits is 5, so a shortened id would find type 2 instead
    // of the expected type 5.
    Item(5, 2);
    AvCharEquip(view, 0, 0x10005);
    AvCharEquip(view, 1, 0x20024);
    EXPECT_EQ(view->m_mainItem, 0x10005u);
    EXPECT_EQ(view->m_offItem, 0x20024u);
    EXPECT_EQ(view->m_mainItemType, 5);
    EXPECT_EQ(view->m_stance, 1) << "a bow with a type-24 off hand";
    EXPECT_EQ(view->m_weaponSoundClass, 1);

    // A carried object put down gives the hands back their items, whole.
    view->m_dataVisible.m_status = 0;
    AvCharApplyCarried(view);
    EXPECT_EQ(view->m_mainItem, 0x10005u);
    EXPECT_EQ(view->m_stance, 1);
}

TEST_F(AvCharBodyTest, EmptyHandsPutDownTheCarriedStance) {
    CCharView* view = AddChar(5);
    view->m_animation = 2;
    view->m_dataVisible.m_status = 5u << 16;
    AvCharApplyCarried(view);
    EXPECT_EQ(Take(), (Calls{"unlink 1920", "link 9 14392"})) << "kind 5 shows in empty hands";
    EXPECT_EQ(view->m_stance, 2);

    view->m_dataVisible.m_status = 0;
    // With no kind in the status, the stance is taken from the held items again, and two empty
    // hands give 0.
    AvCharApplyCarried(view);
    EXPECT_EQ(Take(), (Calls{"unlink 1920"}));
    EXPECT_EQ(view->m_stance, 0) << "the empty hands' own stance again";
    EXPECT_EQ(view->m_animation, 2);
}

TEST_F(AvCharBodyTest, UnknownItemsAreNotShown) {
    CCharView* view = AddChar(5);
    AvCharEquip(view, 0, 0xFFFF);
    EXPECT_EQ(view->m_mainItem, 0u);
    EXPECT_EQ(view->m_mainItemType, NONE);
    EXPECT_EQ(Take(), Calls{});
}

TEST_F(AvCharBodyTest, TransformationWithoutABodyEnds) {
    CCharView* view = AddChar(5);
    view->m_transformClass = 3;
    AvCharEndTransform(view);
    EXPECT_EQ(view->m_transformClass, 0u);
    // All 32 bits are set, so ending a transformation drops links of every kind, not just the hand
    // kinds covered by 1920. The class is reset even though there is no body to restore.
    EXPECT_EQ(Take(), (Calls{"unlink 4294967295"}));
}

// ---- the body's model ----

class AvCharBodyModelTest : public avtest::AvModelTest {
  protected:
    // TearDown undoes these steps in reverse, so the character code shuts down while the base
    // fixture's model support still exists.
    void SetUp() override {
        AvModelTest::SetUp();
        Device(0);
        AvCharInstall(&BODYLESS);
        AvCharInit();
    }
    void TearDown() override {
        AvCharShutdown();
        AvCharInstall(nullptr);
        AvModelTest::TearDown();
    }
    // A model whose file flags hold the item class flags of the armour it wears.
    HModel Armoured(uint32_t fileFlags) {
        using namespace mdltest;
        // The flags are patched into the geometry before it is packed into the container, since
        // the file is stored and opened from those bytes. Each call writes to the same path.
        Buf geometry = MinimalGeometry();
        geometry.Set32(GH_FILE_FLAGS, fileFlags);
        archtest::SetFile("/mem/av/armoured.mdl",
                          Container(2, {{MODEL_CHUNK_GEOMETRY, geometry},
                                        {MODEL_CHUNK_TEXTURE_NAMES, NameList({u"a.tex"})},
                                        {MODEL_CHUNK_SKELETON, MinimalSkeleton()}})
                              .b);
        return Open(u"/mem/av/armoured.mdl");
    }
};

TEST_F(AvCharBodyModelTest, AnNpcsArmourSoundsByItsModel) {
    HModel model = Armoured(0x8 | 0x4000);
    ASSERT_TRUE(ModelIsLoaded(model));
    CCharView npc(0, IAgentView::AV_VIEW_TYPE_CHAR, 0, 1, 0);
    npc.SetModel(model);
    // No items are equipped, so the flags come from the model's file and give the same mask for
    // each armour slot from 2 to 6.
    for (uint32_t slot = 2; slot <= 6; ++slot)
        EXPECT_EQ(AvCharGetMaterialMask(&npc, slot), 0x40u | 0x200) << slot;
}

} // namespace avcharbodytest
