#include "ui/char/uicharpreview.h"

#include "base/util/file.h"
#include "agent/agent.h"
#include "model/mdlanim.h"
#include "model/mdlmodel.h"
#include "model/mdlmtls.h"
#include "game/item/itcli.h"
#include "gr/material.h"
#include "gr/model.h"
#include "gr/prim.h"
#include "gr/xform.h"
#include "tests/model/mdl_writer.h"
#include "tests/model/mem_disk.h"
#include "tests/svc/svc_kit.h"

#include <string>
#include <vector>

namespace uicharpreview_test {

using svckit::Msg;

constexpr uint32_t TWO_HANDED = 0x200000;
// Item ids and types: a sword (type 2), a two-handed staff (type 26), a shield (type 24), a bow
// (type 5) and a hat.
enum : uint32_t { SWORD = 1, STAFF = 2, SHIELD = 3, BOW = 4, HAT = 5, UNKNOWN = 77 };
constexpr uint32_t MODEL_FILE = 0x7100;

uint32_t Seq(char letter) {
    return UiCharStanceSequenceId(letter);
}

class UiCharPreviewTest : public svckit::SvcTest {
  protected:
    void SetUp() override {
        SvcTest::SetUp();
        Item(SWORD, 0x5001, 2, 0);
        Item(STAFF, 0x5002, 26, TWO_HANDED);
        Item(SHIELD, 0x5003, 24, 0);
        Item(BOW, 0x5004, 5, 0);
        Item(HAT, 0x5005, 0, 0);
        // A model with stances c, s, u and w at sequence indexes 0 to 3 (in order of id).
        const mdltest::Buf skeleton = mdltest::FullSkeleton(
            1, {}, {{Seq('c'), 0, 0}, {Seq('s'), 0, 0}, {Seq('u'), 0, 0}, {Seq('w'), 0, 0}});
        const mdltest::Buf file = mdltest::Container(2, {{MODEL_CHUNK_SKELETON, skeleton}});
        archtest::SetFile("/mem/stances.mdl", file.b);
        m_model = ModelCreate(u"/mem/stances.mdl", {0, 0, 0}, 0, nullptr);
        ASSERT_NE(m_model, nullptr);
        ASSERT_NE(ModelGet(m_model)->m_skel, nullptr);
        ASSERT_EQ(ModelGet(m_model)->m_skel->SeqCount(), 4u);
        m_composite = CompositeCreateMonster(MODEL_FILE, 0, {0, 0, 0}, nullptr, nullptr);
        ASSERT_NE(m_composite, nullptr);
    }
    void TearDown() override {
        HandleCloseSafe(m_composite);
        HandleCloseSafe(m_model);
        CompositeUpdate();
        SvcTest::TearDown();
        // The services' context slots stay registered for the process, and their records need
        // the agents' context: later tests' interactive contexts get one, as in the program.
        AgentInit();
    }
    static void Item(uint32_t id, uint32_t fileId, uint32_t type, uint32_t flags) {
        ASSERT_TRUE(
            svckit::Inject(Msg(0x162).U(id).U(fileId).U(type).U(0).U(0).U(0).U(0).U(flags).U(0)));
    }
    // The sequence index the model plays.
    int Playing() const {
        const CModel* m = ModelGet(m_model);
        const ModelSeqState& s = m->m_anim.primary;
        return s.seq ? int(s.seq - m->m_skel->m_seqs.Ptr()) : -1;
    }
    uint32_t PlayFlags() const { return ModelGet(m_model)->m_anim.primary.flags; }
    std::vector<uint32_t> Slots() const {
        std::vector<uint32_t> ids;
        for (uint32_t slot = 0; slot < COMPOSITE_EQUIP_SLOTS; ++slot)
            ids.push_back(CompositeGetSlotItemId(m_composite, slot));
        return ids;
    }

    mdltest::MemDiskScope m_disk;
    HModel m_model = nullptr;
    HComposite m_composite = nullptr;
};

TEST(UiCharStance, LettersByItemTypeAndTheirSequenceIds) {
    struct Case {
        uint32_t type;
        std::string letters;
    } cases[] = {{1, "wstuhcr"},  {27, "wstuhcr"}, {5, "bswuhcr"},  {6, "phbuscr"},
                 {15, "hbwsucr"}, {22, "rswcubh"}, {24, "stuhbcr"}, {26, "crswuhb"},
                 {28, "tsrcubh"}, {32, "dswtuhc"}, {35, "yhcwsur"}, {36, "atrswch"},
                 {46, "usthbcr"}, {0, "usthbcr"},  {255, "usthbcr"}};
    for (const Case& c : cases) {
        const char* letters = UiCharStanceLetters(c.type);
        EXPECT_EQ(std::string(letters), c.letters) << c.type;
        for (uint32_t i = uint32_t(c.letters.size()); i < UI_CHAR_STANCE_CHARS; ++i)
            EXPECT_EQ(letters[i], 0) << c.type;
    }
    struct Id {
        char letter;
        uint32_t id;
    } ids[] = {{'a', 0x8985FC25}, {'j', 0x8985FC2E}, {'k', 0x8985FC2E}, {'l', 0x8985FC2F},
               {'u', 0x8985FC38}, {'v', 0x8985FC34}, {'w', 0x8985FC39}, {'y', 0x8985FC3B},
               {'z', 0x8985FC3A}, {0, 0x33E46F23}};
    for (const Id& i : ids)
        EXPECT_EQ(UiCharStanceSequenceId(i.letter), i.id) << i.letter;
}

TEST_F(UiCharPreviewTest, WeaponSlotsFollowTheTwoHandedRuleAndPlayTheirStance) {
    struct Case {
        uint32_t items[COMPOSITE_EQUIP_SLOTS];
        uint32_t slot;
        std::vector<uint32_t> worn;
        int stance; // sequence index played
    } cases[] = {
        // Sword: w first.
        {{SWORD, SHIELD}, 0, {SWORD, SHIELD, 0, 0, 0, 0, 0, 0, 0}, 3},
        // The off hand's own stance (shield: s), then the main hand's last.
        {{SWORD, SHIELD}, 1, {SWORD, SHIELD, 0, 0, 0, 0, 0, 0, 0}, 3},
        {{0, SHIELD}, 1, {0, SHIELD, 0, 0, 0, 0, 0, 0, 0}, 1},
        // Two-handed staff: the off hand is emptied even with a shield given; c first.
        {{STAFF, SHIELD}, 1, {STAFF, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {{STAFF, SHIELD}, 0, {STAFF, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
        // No weapon: the default letters, u first.
        {{0, 0}, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0}, 2},
        // Unknown items count as empty.
        {{UNKNOWN, UNKNOWN}, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0}, 2},
        // Bow: b is missing, s follows.
        {{BOW, 0}, 0, {BOW, 0, 0, 0, 0, 0, 0, 0, 0}, 1},
    };
    for (const Case& c : cases) {
        for (uint32_t slot = 0; slot < COMPOSITE_EQUIP_SLOTS; ++slot)
            CompositeSetSlotItem(m_composite, slot, 0, 0);
        // Something else plays before.
        ModelPlaySequenceIndex(m_model, unsigned(c.stance + 1) % 4, 16);
        UiCharModelSetEquipSlot(m_composite, m_model, c.items, nullptr, c.slot, 0);
        EXPECT_EQ(Slots(), c.worn) << c.items[0] << " " << c.items[1] << " " << c.slot;
        EXPECT_EQ(Playing(), c.stance) << c.items[0] << " " << c.items[1] << " " << c.slot;
    }
}

TEST_F(UiCharPreviewTest, TheStanceModeFlagChoosesThePlayFlags) {
    const uint32_t items[COMPOSITE_EQUIP_SLOTS] = {SWORD, SHIELD};
    struct Case {
        uint32_t slot, flags, playFlags;
    } cases[] = {
        {0, 0, 16},
        {0, UI_CHAR_EQUIP_STANCE_MODE, 18},
        {1, UI_CHAR_EQUIP_STANCE_MODE, 18}, // the main hand's stance, played last
        {1, UI_CHAR_EQUIP_STANCE_MODE | UI_CHAR_EQUIP_NO_HEAD, 18},
        {1, UI_CHAR_EQUIP_NO_HEAD, 16},
    };
    for (const Case& c : cases) {
        ModelPlaySequenceIndex(m_model, 0, 0);
        UiCharModelSetEquipSlot(m_composite, m_model, items, nullptr, c.slot, c.flags);
        EXPECT_EQ(Playing(), 3) << c.slot << " " << c.flags;
        EXPECT_EQ(PlayFlags(), c.playFlags) << c.slot << " " << c.flags;
    }
    UiCharModelPlayStance(m_model, 0, true);
    EXPECT_EQ(Playing(), 2);
    EXPECT_EQ(PlayFlags(), 18u);
}

TEST_F(UiCharPreviewTest, OtherSlotsTakeTheirItemUnlessAFlagKeepsThemEmpty) {
    const uint32_t items[COMPOSITE_EQUIP_SLOTS] = {0, 0, 0, 0, HAT, 0, 0, HAT, HAT};
    const uint32_t dyes[COMPOSITE_EQUIP_SLOTS] = {};
    struct Case {
        uint32_t slot, flags, worn;
    } cases[] = {
        {4, 0, HAT},
        {4, UI_CHAR_EQUIP_NO_HEAD, 0},
        {4, UI_CHAR_EQUIP_NO_BODY_COSTUME, HAT},
        {7, UI_CHAR_EQUIP_NO_BODY_COSTUME, 0},
        {7, UI_CHAR_EQUIP_NO_HEAD, HAT},
        {8, UI_CHAR_EQUIP_NO_HEAD_COSTUME, 0},
        {8, 0, HAT},
    };
    for (const Case& c : cases) {
        CompositeSetSlotItem(m_composite, c.slot, SWORD, 0);
        UiCharModelSetEquipSlot(m_composite, nullptr, items, dyes, c.slot, c.flags);
        EXPECT_EQ(CompositeGetSlotItemId(m_composite, c.slot), c.worn) << c.slot << " " << c.flags;
    }
    UiCharModelSetEquipSlot(m_composite, nullptr, items, nullptr, COMPOSITE_EQUIP_SLOTS, 0);
}

TEST_F(UiCharPreviewTest, TheLightRigLivesFromTheFirstReferenceToTheLastAtItsFirstFactor) {
    ASSERT_EQ(UiCharLightGetZone(), nullptr);
    const int32_t mode = ModelGetMaterialMode();
    struct Case {
        int32_t materialMode;
        float factor;
    } cases[] = {{0, 1.0f}, {1, 0.5f}};
    for (const Case& c : cases) {
        ModelSetMaterialMode(c.materialMode);
        UiCharLightAddRef();
        const HGrLightZone zone = UiCharLightGetZone();
        ASSERT_NE(zone, nullptr);
        // A second reference after the mode changed keeps the lights and their factor.
        ModelSetMaterialMode(c.materialMode ? 0 : 1);
        UiCharLightAddRef();
        EXPECT_EQ(UiCharLightGetZone(), zone);
        const CIGrLight* first = IGrLightFromHandle(UiCharLightGet(0));
        const CIGrLight* second = IGrLightFromHandle(UiCharLightGet(1));
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_FLOAT_EQ(first->m_color[0], 134 * 0.347f * c.factor / 255);
        EXPECT_FLOAT_EQ(first->m_color[2], 209 * 0.347f * c.factor / 255);
        EXPECT_FLOAT_EQ(first->m_secondColor[0], 112 * c.factor / 255);
        EXPECT_FLOAT_EQ(second->m_color[1], 205 * 0.323232f * c.factor / 255);
        EXPECT_FLOAT_EQ(second->m_secondColor[0], 0);
        EXPECT_EQ(first->m_zone, IGrLightZoneFromHandle(zone));
        UiCharLightRelease();
        EXPECT_EQ(UiCharLightGetZone(), zone);
        UiCharLightRelease();
        EXPECT_EQ(UiCharLightGetZone(), nullptr);
        EXPECT_EQ(UiCharLightGet(0), nullptr);
    }
    ModelSetMaterialMode(mode);
}

// A portrait card draws its background and the character into one target with one depth
// buffer: a background at the near end of its depth range hides the character behind it.
TEST_F(UiCharPreviewTest, ACardsBackgroundLiesAtTheFarEndOfItsDepthRange) {
    const uint32_t white = 0xFFFFFFFF;
    HGrTexture texture = GrTextureCreateSolidColor(&white);
    const uint32_t op = 0, layerFlags = 0;
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, 0x180, 0);
    ASSERT_NE(material, nullptr);
    HGrModel background = UiCharCardBackground(material);
    ASSERT_NE(background, nullptr);
    // The card draws it with the identity world matrix.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(background, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    // The card's projection is orthographic over -1..1 with depth 1: depth is z itself.
    for (const Coord2f at : {Coord2f{0, 0}, Coord2f{-0.9f, 0.9f}, Coord2f{0.9f, -0.9f}}) {
        float distance = 10;
        ASSERT_TRUE(GrModelIntersectRay(background, Coord3f{at.x, at.y, -1}, Coord3f{0, 0, 1}, 0,
                                        &distance, 0))
            << at.x << ", " << at.y;
        const float depth = distance - 1;
        EXPECT_GE(depth, 0.99f) << at.x << ", " << at.y;
        EXPECT_LT(depth, 1.0f) << at.x << ", " << at.y;
    }
    HandleClose(background);
    HandleClose(material);
    HandleClose(texture);
}

} // namespace uicharpreview_test
