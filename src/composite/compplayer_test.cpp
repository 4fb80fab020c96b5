#include "composite/compplayer.h"

#include "model/mdlmodel.h"
#include "game/char/chcliapi.h"
#include "composite/composite_test_util.h"
#include "composite/data/compdata.h"
#include "tests/composite/compdata_writer.h"
#include "tests/const/const_writer.h"
#include "tests/svc/svc_kit.h"

#include <set>
#include <tuple>

namespace {

using namespace comptest;

// Asset messages are informational: every line is kept.
void CaptureAll(uint32_t, const char16_t* text) {
    std::string narrow;
    for (const char16_t* p = text; *p; ++p)
        narrow.push_back(char(*p));
    s_errors.push_back(narrow);
}

uint32_t Word(uint32_t profession, uint32_t race, uint32_t sex, uint32_t height = 0,
              uint32_t face = 0, uint32_t hairColor = 0, uint32_t hairStyle = 0,
              uint32_t skin = 0) {
    return CharCliAppearanceMake(COMPOSITE_APPEARANCE_FACE, face) |
           CharCliAppearanceMake(COMPOSITE_APPEARANCE_HAIR_COLOR, hairColor) |
           CharCliAppearanceMake(COMPOSITE_APPEARANCE_HAIR_STYLE, hairStyle) |
           CharCliAppearanceMake(COMPOSITE_APPEARANCE_PROFESSION, profession) |
           CharCliAppearanceMake(COMPOSITE_APPEARANCE_RACE, race) |
           CharCliAppearanceMake(COMPOSITE_APPEARANCE_HEIGHT, height) |
           CharCliAppearanceMake(COMPOSITE_APPEARANCE_SEX, sex) |
           CharCliAppearanceMake(COMPOSITE_APPEARANCE_SKIN_COLOR, skin);
}

TEST(CompositePlayerScale, HeightsSpanTheProfessionsRangeInFifteenSteps) {
    struct Case {
        uint32_t profession, sex, height;
        float scale;
    } cases[] = {
        {0, 0, 8, 0.92f},                  // -8: the lowest
        {0, 0, 7, 1.08f},                  // the highest
        {0, 0, 0, 0.92f + 8 * 0.16f / 15}, // eight steps of 0.16 / 15
        {3, 0, 8, 0.87f},
        {1, 1, 7, 1.05f + 0.08f - 0.06f},
        {4, 1, 8, 1.03f - 0.08f - 0.06f},
        {10, 0, 0x17, 1.08f}, // only the low four bits count
    };
    for (const Case& c : cases)
        EXPECT_NEAR(
            CompositePlayerScale(Word(c.profession, 0, c.sex, c.height), c.sex, c.profession),
            c.scale, 1e-5f)
            << c.profession << " " << c.sex << " " << c.height;
}

// Parts a body needs, by type; dropping one leaves a combination without assets.
enum Piece : uint32_t { SKELETON, FACE, HAIR, BODY3, BODY4, BODY5, BODY6, PIECES };

class CompositePlayerTest : public svckit::SvcTest {
  protected:
    void SetUp() override {
        SvcTest::SetUp();
        // The sample's colour lists of profession 1, for every race.
        consttest::ConstFileWriter w = consttest::SampleWriter();
        std::vector<consttest::Rec> info(CHAR_COLOR_RACES * CHAR_PROFESSIONS,
                                         consttest::Rec().Words({0, 0, 0, 0}));
        for (uint32_t race = 0; race < CHAR_COLOR_RACES; ++race)
            info[race * CHAR_PROFESSIONS + 1] = consttest::Rec().Words({2, 0, 1, 0});
        w.Add(25, 16, info);
        const consttest::Bytes constants = w.Write();
        ASSERT_TRUE(ConstLoad(constants.data(), uint32_t(constants.size())));
        s_errors.clear();
        ASSERT_TRUE(LogAddHandler(CaptureAll));
        m_count = CompositeGetCount();
    }
    void TearDown() override {
        LogRemoveHandler(CaptureAll);
        CompositeUpdate();
        EXPECT_EQ(CompositeGetCount(), m_count);
        CompositeCacheClear();
        CompositeDataUnload();
        ConstUnload();
        SvcTest::TearDown();
    }
    // Every part of both sexes for a race and profession, apart from the dropped one. Ids of
    // a part are its type * 100 + race * 10 + profession offset in a file id range of its own.
    void Body(uint32_t race, uint32_t profession, std::set<Piece> dropped = {}) {
        const auto add = [&](Piece piece, uint32_t type, std::map<uint32_t, uint32_t> files) {
            if (dropped.count(piece))
                return;
            const uint32_t id = m_writer.Record(type, profession, 0, files);
            m_writer.List(race, profession, type, {uint16_t(id)});
        };
        const uint32_t f = 1000 + 100 * race + 10 * profession;
        add(SKELETON, 1, {{0, f + 1}, {5, f + 2}});
        add(FACE, 10, {{5, f + 3}});
        add(FACE, 11, {{0, f + 3}});
        add(HAIR, 12, {{5, f + 4}});
        add(HAIR, 13, {{0, f + 4}});
        add(BODY3, 3, {{0, f + 5}, {5, f + 5}});
        add(BODY4, 4, {{0, f + 6}, {5, f + 6}});
        add(BODY5, 5, {{0, f + 7}, {5, f + 7}});
        add(BODY6, 6, {{0, f + 8}, {5, f + 8}});
    }
    void Load() {
        const Bytes data = m_writer.Build();
        ASSERT_TRUE(CompositeDataParse(data.data(), uint32_t(data.size())));
    }

    CompDataWriter m_writer{3};
    uint32_t m_count = 0;
};

TEST_F(CompositePlayerTest, EachMissingPartIsNamedForTheWantedCombinationOnly) {
    struct Case {
        Piece dropped;
        const char* message;
    } cases[] = {
        {SKELETON, "Missing skeleton"},
        {FACE, "Missing face"},
        {HAIR, "Missing hair"},
        {BODY3, "Missing base composite"},
        {BODY6, "Missing base composite"},
    };
    for (const Case& c : cases) {
        m_writer = CompDataWriter(3);
        m_writer.Record(0, 0, 0, {});
        Body(0, 1, {c.dropped});
        Load();
        s_errors.clear();
        EXPECT_FALSE(CompositePlayerHasAssets({0, 0, 1}, 0, true));
        EXPECT_TRUE(
            Logged(std::string("Composite: ") + c.message + " [race 0, sex 0, profession 1]"))
            << c.message;
        s_errors.clear();
        EXPECT_FALSE(CompositePlayerHasAssets({0, 0, 1}, 0, false));
        EXPECT_TRUE(s_errors.empty());
    }
    // The constants hold colours for profession 1 only.
    m_writer = CompDataWriter(3);
    m_writer.Record(0, 0, 0, {});
    Body(0, 1);
    Body(0, 2);
    Load();
    EXPECT_TRUE(CompositePlayerHasAssets({0, 0, 1}, 0, true));
    EXPECT_FALSE(CompositePlayerHasAssets({0, 0, 2}, 0, true));
    EXPECT_TRUE(Logged("Missing skin color"));
    // The alternative skeleton is of its own type.
    EXPECT_FALSE(CompositePlayerHasAssets({0, 0, 1}, COMPOSITE_CREATE_ALT_SKELETON, false));
}

TEST_F(CompositePlayerTest, TheSearchTriesRacesThenSexThenProfessions) {
    m_writer.Record(0, 0, 0, {});
    // Race 2 of profession 1 has no skeleton for sex 1; race 1 has every part.
    Body(1, 1);
    Body(2, 1, {SKELETON});
    m_writer.List(2, 1, 1, {uint16_t(m_writer.Record(1, 1, 0, {{0, 5}}))});
    Load();
    struct Case {
        uint32_t word;
        CompositePlayerAssets found;
        bool substituted;
    } cases[] = {
        {Word(1, 1, 1), {1, 1, 1}, false},
        {Word(1, 2, 0), {2, 0, 1}, false},
        {Word(1, 2, 1), {1, 1, 1}, true}, // race 2, 0, then 1
        {Word(1, 0, 1), {1, 1, 1}, true},
        {Word(5, 2, 1), {1, 1, 1}, true},  // professions 5..10, 0, then 1
        {Word(15, 3, 1), {1, 1, 1}, true}, // out of range: reduced, not looped on
        {Word(12, 1, 1), {1, 1, 1}, true}, // reduced to one with assets: still a substitute
        {Word(1, 3, 1), {1, 1, 1}, true},
    };
    for (const Case& c : cases) {
        s_errors.clear();
        CompositePlayerAssets found = {9, 9, 99};
        ASSERT_TRUE(CompositePlayerFindAssets(c.word, 0, &found))
            << (s_errors.empty() ? "" : s_errors[0]);
        EXPECT_EQ(std::tie(found.race, found.sex, found.profession),
                  std::tie(c.found.race, c.found.sex, c.found.profession))
            << std::hex << c.word;
        EXPECT_EQ(Logged("Composite: Substituting [race 1, sex 1, profession 1]"), c.substituted)
            << std::hex << c.word;
        const uint32_t race = CharCliAppearanceGet(COMPOSITE_APPEARANCE_RACE, c.word);
        const uint32_t profession = CharCliAppearanceGet(COMPOSITE_APPEARANCE_PROFESSION, c.word);
        EXPECT_EQ(Logged("Composite: Out of range [race " + std::to_string(race) + ", sex 1, " +
                         "profession " + std::to_string(profession) + "]"),
                  race >= COMPOSITE_PLAYER_RACES || profession >= COMPOSITE_PLAYER_PROFESSIONS)
            << std::hex << c.word;
    }
}

TEST_F(CompositePlayerTest, WithoutAnyAssetsCreationFailsWithAnError) {
    m_writer.Record(0, 0, 0, {});
    Body(0, 2); // no colours for profession 2
    Load();
    CompositePlayerAssets found;
    EXPECT_FALSE(CompositePlayerFindAssets(Word(1, 0, 0), 0, &found));
    EXPECT_TRUE(Logged("Failed to find any composite assets"));
    HModel model = reinterpret_cast<HModel>(1);
    EXPECT_EQ(CICompositePlayer::Create(0, 0, Word(1, 0, 0), {0, 0, 0}, &model, nullptr), nullptr);
    EXPECT_EQ(model, nullptr);
}

TEST_F(CompositePlayerTest, ABuiltCompositeChoosesItsBodyAndRebuildsOnUpdate) {
    m_writer.Record(0, 0, 0, {});
    Body(0, 1);
    Load();
    HModel model = nullptr;
    float scale = 0;
    const uint32_t word = Word(1, 0, 0, 7);
    CICompositePlayer* player = CICompositePlayer::Create(0, 1, word, {0, 0, 0}, &model, &scale);
    ASSERT_NE(player, nullptr);
    ASSERT_NE(model, nullptr);
    EXPECT_FLOAT_EQ(scale, 1.05f + 0.08f);
    EXPECT_FLOAT_EQ(ModelGetScale(model), scale);
    EXPECT_TRUE(player->IsQueued());
    EXPECT_EQ(player->GetProfession(), 1u);
    // Components 0 and 2..6 hold the face, the hair and the four body parts; 1 and 7 stay empty.
    const uint32_t types[COMPOSITE_COMPONENTS] = {11, 0, 13, 3, 5, 6, 4, 0};
    for (uint32_t i = 0; i < COMPOSITE_COMPONENTS; ++i) {
        const uint32_t id = player->GetBaseComponent(i).GetId();
        const CompositeRecord* record = CompositeDataGetItem(id);
        EXPECT_EQ(record ? CompositeRecordType(*record) : 0, types[i]) << i;
    }
    EXPECT_EQ(player->GetGeometryDirty(), 0xFFFFu);
    CompositeUpdate();
    EXPECT_FALSE(player->IsQueued());
    EXPECT_EQ(player->GetGeometryDirty(), 0u);
    EXPECT_EQ(player->GetTextureDirty(), 0u);
    for (uint32_t i = 0; i < COMPOSITE_COMPONENTS; ++i)
        EXPECT_EQ(player->GetClassIndex(i), COMPOSITE_NO_CLASS_INDEX);

    // What each appearance change marks, and whether it needs a new composite.
    const float middle = 0.97f + 8 * 0.16f / 15; // height 0
    struct Case {
        uint32_t word;
        bool kept;
        uint32_t geometryDirty, textureDirty;
        float scale;
    } cases[] = {
        {word, true, 0, 0, 1.13f},
        {Word(1, 0, 0, 0), true, 0, 0, middle},
        {Word(1, 0, 0, 0, 1), true, 0x1, 0x1, middle},
        {Word(1, 0, 0, 0, 1, 1), true, 0, 0x5, middle},
        {Word(1, 0, 0, 0, 1, 1, 1), true, 0x4, 0x4, middle},
        {Word(1, 0, 0, 0, 1, 1, 1, 1), true, 0, 0xFFFF, middle},
        {Word(2, 0, 0), false, 0, 0, middle},
        {Word(1, 1, 0), false, 0, 0, middle},
        {Word(1, 0, 1), false, 0, 0, middle},
    };
    for (const Case& c : cases) {
        float s = 0;
        EXPECT_EQ(player->SetAppearance(c.word, &s), c.kept) << std::hex << c.word;
        EXPECT_NEAR(s, c.scale, 1e-5f) << std::hex << c.word;
        EXPECT_EQ(player->GetGeometryDirty(), c.geometryDirty) << std::hex << c.word;
        EXPECT_EQ(player->GetTextureDirty(), c.textureDirty) << std::hex << c.word;
        EXPECT_EQ(player->IsQueued(), c.textureDirty != 0) << std::hex << c.word;
        CompositeUpdate();
    }
    EXPECT_FLOAT_EQ(ModelGetScale(model), middle);
    EXPECT_EQ(player->GetAppearance(), Word(1, 0, 0, 0, 1, 1, 1, 1));
    HandleClose(model);
    player->Release();
}

TEST_F(CompositePlayerTest, APartWaitingForItsTextureKeepsTheCompositeQueued) {
    m_writer.Record(0, 0, 0, {});
    Body(0, 1, {BODY3});
    // Texture set 2 of the body part: only its half-size companion is downloaded.
    m_writer.List(0, 1, 3, {uint16_t(m_writer.Record(3, 1, 0, {{0, 1500}, {3, 200}}))});
    Load();
    GrTextureSetModificationLimit(false);
    ScratchArchive::Write(201,
                          Image(
                              {128, 64}, [](uint32_t, uint32_t) { return BLUE; }, GR_FORMAT_DXT1));
    HModel model = nullptr;
    CICompositePlayer* player =
        CICompositePlayer::Create(0, 0, Word(1, 0, 0), {0, 0, 0}, &model, nullptr);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->GetPending(), 1u << 3);
    // Passes while the file is missing change nothing.
    CompositeUpdate();
    CompositeUpdate();
    EXPECT_TRUE(player->IsQueued());
    EXPECT_EQ(player->GetPending(), 1u << 3);
    EXPECT_EQ(player->GetTextureDirty(), 0u);

    ScratchArchive::Write(200,
                          Image(
                              {256, 128}, [](uint32_t, uint32_t) { return BLUE; }, GR_FORMAT_DXT1));
    EXPECT_TRUE(player->Update());
    EXPECT_EQ(player->GetPending(), 0u);
    CompositeUpdate();
    EXPECT_FALSE(player->IsQueued());
    HandleClose(model);
    player->Release();
}

TEST_F(CompositePlayerTest, FaceChoicesRunThroughTheRacesListsThenTheOwnRace) {
    m_writer.Record(0, 0, 0, {});
    for (uint32_t race = 0; race < COMPOSITE_PLAYER_RACES; ++race)
        Body(race, 1);
    Load();
    uint32_t count = 0;
    uint32_t face[COMPOSITE_PLAYER_RACES];
    for (uint32_t race = 0; race < COMPOSITE_PLAYER_RACES; ++race)
        face[race] = CompositeDataGetIds(COMPOSITE_TYPE_FACE_SEX0, race, 1, &count)[0];
    const uint32_t a = ConstCharGetAppearanceCount(CHAR_APPEARANCE_FACE, 0, 1, 0);
    const uint32_t b = ConstCharGetAppearanceCount(CHAR_APPEARANCE_FACE, 1, 1, 0);
    const uint32_t c = ConstCharGetAppearanceCount(CHAR_APPEARANCE_FACE, 2, 1, 0);
    ASSERT_GT(a, 0u);
    ASSERT_GT(b, 0u);
    ASSERT_LT(a + b + c, 32u);
    struct Case {
        uint32_t choice, ownRace, race;
    } cases[] = {
        {0, 2, 0},         {a - 1, 2, 0}, {a, 2, 1}, {a + b - 1, 0, 1}, {a + b, 0, c ? 2u : 0u},
        {a + b + c, 0, 0}, {31, 1, 1}, // beyond every list: own race
    };
    for (const Case& k : cases) {
        CICompositePlayer* player = CICompositePlayer::Create(
            0, 0, Word(1, k.ownRace, 0, 0, k.choice), {0, 0, 0}, nullptr, nullptr);
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(player->GetBaseComponent(0).GetId(), face[k.race]) << k.choice;
        player->Release();
    }
}

// Puts composite items straight into item components, as the item operations will.
class ItemPlayer : public CICompositePlayer {
  public:
    ItemPlayer(uint32_t appearance, const CompositePlayerAssets& assets)
        : CICompositePlayer(0, 0, appearance, assets) {
        AddRef();
    }
    using CICompositePlayer::Build;
    void Wear(uint32_t component, uint32_t id) {
        bool pending = false;
        m_componentItem[component].Set(id, m_sex, m_resolution, &pending);
        m_geometryDirty |= 1u << component;
        MarkDirty();
    }
    void Hide(uint16_t baseShown, uint16_t itemShown) {
        m_baseShown = baseShown;
        m_itemShown = itemShown;
        m_geometryDirty = 0xFFFF;
        MarkDirty();
    }
};

TEST_F(CompositePlayerTest, ItemGeometryReplacesOrOverlaysTheBasePart) {
    m_writer.Record(0, 0, 0, {});
    Body(0, 1);
    const uint32_t replacing = m_writer.Record(15, 1, 0, {{0, 1600}});
    const uint32_t overlay = m_writer.Record(15, 1, COMPOSITE_BIT_OVERLAY, {{0, 1601}});
    const uint32_t noGeometry = m_writer.Record(15, 1, 0, {{1, 1602}});
    Load();
    // The base geometries in list order: components 0, 2, 3, 4, 5, 6.
    struct Case {
        uint32_t component, item;
        uint16_t baseShown, itemShown;
        uint8_t classIndex;
    } cases[] = {
        {3, replacing, 0xFFFF, 0xFFFF, 2}, // 0, 2, item
        {3, overlay, 0xFFFF, 0xFFFF, 3},   // 0, 2, 3, item
        {6, replacing, 0xFFFF, 0xFFFF, 5},
        {7, replacing, 0xFFFF, 0xFFFF, 6},                        // no base part there
        {3, replacing, 0xFFFF, 0xFFF7, COMPOSITE_NO_CLASS_INDEX}, // item hidden
        {3, replacing, 0xFFFE, 0xFFFF, 1},                        // face hidden
        {3, noGeometry, 0xFFFF, 0xFFFF, COMPOSITE_NO_CLASS_INDEX},
    };
    for (const Case& c : cases) {
        auto* player = new ItemPlayer(Word(1, 0, 0), {0, 0, 1});
        HModel model = nullptr;
        ASSERT_TRUE(player->Build({0, 0, 0}, &model, nullptr));
        player->Wear(c.component, c.item);
        player->Hide(c.baseShown, c.itemShown);
        CompositeUpdate();
        for (uint32_t i = 0; i < COMPOSITE_COMPONENTS; ++i)
            EXPECT_EQ(player->GetClassIndex(i),
                      i == c.component ? c.classIndex : COMPOSITE_NO_CLASS_INDEX)
                << c.component << " " << c.item << " " << i;
        HandleClose(model);
        player->Release();
    }
}

} // namespace
