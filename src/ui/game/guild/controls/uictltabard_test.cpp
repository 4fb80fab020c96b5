#include "ui/game/guild/controls/uictltabard.h"

#include "composite/comptabard.h"
#include "game/guild/gucliapi.h"
#include "ui/controls/uictl_test_util.h"

#include <map>
#include <optional>
#include <vector>

namespace {
namespace uitabardtest {

// Handles are tokens with a reference count; kind 'T' textures, 'M' materials.
struct Token {
    char kind;
    // Stays in the map at 0 after the last close, so a second close of the same handle fails the
    // check in HandleClose.
    int refs;
    std::vector<HANDLE> textures; // a material's textures
};
std::map<uintptr_t, Token> s_tokens;
// Not reset between tests: a handle left over from an earlier test finds no token in the emptied
// map instead of matching a new one.
uintptr_t s_next = 0x1000;
HANDLE NewToken(char kind, std::vector<HANDLE> textures = {}) {
    s_next += 0x10;
    s_tokens[s_next] = Token{kind, 1, std::move(textures)};
    return reinterpret_cast<HANDLE>(s_next);
}
// Tokens of a kind that are still referenced. Closed ones remain in s_tokens with a count of 0, so
// the map's size would not tell.
int Live(char kind) {
    int n = 0;
    for (const auto& [h, t] : s_tokens)
        n += t.kind == kind && t.refs > 0;
    return n;
}

struct Painted {
    uint32_t resolution;
    std::optional<CompositeTabard> tabard;
    uint32_t team;
};
// One record for each ApplyTabard call, which makes its size the number of paintings done since
// SetUp.
std::vector<Painted> s_painted;
std::vector<uint32_t> s_loaded; // files loaded as the overlay
std::optional<GuildTabard> s_ownGuild;
// Each switch makes one service return null: the overlay load, the two-pass material and the
// layered material, in that order.
bool s_overlayExists = true, s_passesDraw = true, s_layersMade = true;
int s_passTries = 0;

constexpr UiTabardProcs s_procs = {
    .GuildGetTabard = [](uint32_t guild) -> const GuildTabard* {
        // Answers for guild 0 alone. The pointer leads into the optional itself, so a test changes
        // the guild's design by assigning s_ownGuild and removes it with reset.
        return guild == 0 && s_ownGuild ? &*s_ownGuild : nullptr;
    },
    .CreateTabardTexture = [](uint32_t) { return NewToken('T'); },
    .ApplyTabard =
        [](HANDLE, uint32_t resolution, const CompositeTabard* tabard, uint32_t team) {
            // The design is copied into the record, which keeps it comparable whatever later
            // happens to the storage behind the pointer.
            s_painted.push_back({resolution, tabard ? std::optional(*tabard) : std::nullopt, team});
            return true;
        },
    .TextureUnpack = [](HANDLE) {},
    .TextureLoad = [](uint32_t file, uint32_t flags) -> HANDLE {
        // Logged before the result is known, so a load that fails still counts as asked for.
        s_loaded.push_back(file);
        return s_overlayExists && flags == 16 ? NewToken('T') : nullptr;
    },
    .MaterialCreatePasses = [](HANDLE painted, HANDLE overlay, uint32_t flags) -> HANDLE {
        // Counted before the refusal below, which lets a test tell a refused attempt (1) from no
        // attempt (0).
        ++s_passTries;
        if (!s_passesDraw || flags != 0x3E0)
            return nullptr;
        // The material takes a reference of its own on both textures. They stay alive through it
        // even when the control closes the handles it loaded them with.
        ++s_tokens[uintptr_t(painted)].refs;
        ++s_tokens[uintptr_t(overlay)].refs;
        return NewToken('M', {painted, overlay});
    },
    .MaterialCreateLayers = [](uint32_t count, const HANDLE* textures, uint32_t flags) -> HANDLE {
        // Flags other than 0x3E0 give null as well, so a wrong value shows up as a missing
        // material in the tests.
        if (!s_layersMade || flags != 0x3E0)
            return nullptr;
        for (uint32_t i = 0; i < count; ++i)
            ++s_tokens[uintptr_t(textures[i])].refs;
        return NewToken('M', std::vector<HANDLE>(textures, textures + count));
    },
    .HandleClose =
        [](HANDLE h) {
            Token& t = s_tokens.at(uintptr_t(h));
            ASSERT_GT(t.refs, 0);
            // The last close of a material gives back one reference on each of its textures. A
            // texture's own list is empty, so one level is enough.
            if (--t.refs == 0)
                for (HANDLE texture : t.textures)
                    --s_tokens.at(uintptr_t(texture)).refs;
        },
    .HandleDuplicate =
        [](HANDLE h) {
            // A duplicate has the same value as the original. That is why the tests can compare
            // handles to see whether two controls draw one material.
            ++s_tokens.at(uintptr_t(h)).refs;
            return h;
        },
};

// One quad as drawn. The transform stays empty until the texture transform call that follows the
// quad fills it in.
struct Shown {
    Rect2f rect;
    HANDLE material;
    std::vector<float> transform;
};
std::vector<Shown> s_shown;
// The renderer's own quad function, kept at file level because the hook that calls it is a lambda
// without captures.
decltype(FrameSeams::modelQuad) s_hostQuad = nullptr;

// Seven different values, so two design words swapped in a key or in the painting would not
// compare equal.
constexpr CompositeTabard DESIGN_A = {0x31, 0x52, 0x73, 2, 5, 9, 3};
constexpr CompositeTabard DESIGN_B = {0x11, 0x22, 0x33, 1, 1, 1, 0};

class UiTabardTest : public uiskintest::UiCtlSkinTest {
  protected:
    void SetUp() override {
        UiCtlSkinTest::SetUp();
        s_tokens.clear();
        s_painted.clear();
        s_loaded.clear();
        s_shown.clear();
        s_ownGuild.reset();
        s_overlayExists = s_passesDraw = s_layersMade = true;
        s_passTries = 0;
        UiTabardInstall(&s_procs);
        FrameSeams& seams = FrameSeamsGet();
        s_hostQuad = seams.modelQuad;
        seams.modelQuad = [](const Rect2f& rect, HANDLE material, Coord2f origin, Coord2f size,
                             uint32_t color) {
            EXPECT_EQ(size, (Coord2f{1, 1}));
            EXPECT_EQ(origin, (Coord2f{0, 0}));
            // Logged first with an empty transform; the transform hook then writes to the last
            // element. The quad has to come before its transform for the two to be paired.
            s_shown.push_back({rect, material, {}});
            // The token is no material the renderer knows, so the quad is passed on with a null
            // one.
            return s_hostQuad(rect, nullptr, origin, size, color);
        };
        m_hostTransform = frametest::TestRenderer().modelSetTextureTransform;
        frametest::TestRenderer().modelSetTextureTransform = [](FrameModel*, uint32_t slot,
                                                                const float m[12]) {
            EXPECT_EQ(slot, 0u);
            if (!s_shown.empty())
                s_shown.back().transform.assign(m, m + 12);
        };
        // Tests compare with this count instead of 0, so entries alive before the test do not
        // disturb them.
        m_entries = UiTabardCacheEntries();
    }
    // The controls go first, while the counting services are still installed: their references
    // must be closed through the same table that made the handles.
    void TearDown() override {
        for (uint32_t id : m_tabards)
            FrameDestroy(id);
        // Every design released with its last control, and every handle with it.
        EXPECT_EQ(UiTabardCacheEntries(), m_entries);
        EXPECT_EQ(Live('M'), 0);
        EXPECT_EQ(Live('T'), 0);
        frametest::TestRenderer().modelSetTextureTransform = m_hostTransform;
        UiTabardInstall(nullptr);
        UiCtlSkinTest::TearDown();
    }
    // Each control gets a child code of its own, 11 for the first one. The default size of 30 by
    // 100 is the narrow case, with bars above and below the tabard.
    uint32_t Tabard(uint32_t styles, const UiTabardRequest* request, float w = 30, float h = 100) {
        const uint32_t id = Ctl(UiTabardCtlProc, styles, 0, 0, w, h, request, ++m_code);
        m_tabards.push_back(id);
        return id;
    }
    // Also takes the id off the list, or TearDown would destroy the same frame again.
    void Destroy(uint32_t id) {
        FrameDestroy(id);
        std::erase(m_tabards, id);
    }
    // Draws one frame with the mask 0x20, which is bit 5 and so content layer 5, and returns just
    // the quads of that draw.
    static std::vector<Shown> Shows(uint32_t id, float w = 30, float h = 100) {
        s_shown.clear();
        Draw(id, 0x20, w, h);
        return s_shown;
    }
    static void Set(uint32_t id, const UiTabardRequest& request) {
        FrameSendMsg(id, UI_TABARD_MSG_SET, const_cast<UiTabardRequest*>(&request), nullptr);
    }
    std::vector<uint32_t> m_tabards;
    uint32_t m_code = 10;
    uint32_t m_entries = 0;
    void (*m_hostTransform)(FrameModel*, uint32_t, const float*) = nullptr;
};

TEST(UiTabard, KeysCarryTheTeamTheFlagsAndTheDesign) {
    struct Case {
        UiTabardRequest request;
        uint32_t styles;
        UiTabardKey key;
    };
    // The own guild style leaves no trace in the key: styles 0x5000 give flag 4 for the overlay
    // alone. Styles 0x6000 without a design give 1 + 2 + 4 = 7.
    const Case cases[] = {
        {{3, nullptr}, 0, {{3, 1, 0, 0, 0, 0, 0, 0, 0}}},
        {{0, &DESIGN_A}, 0, {{0, 0, 0x31, 0x52, 0x73, 2, 5, 9, 3}}},
        {{0, &DESIGN_A}, 0x2000, {{0, 2, 0x31, 0x52, 0x73, 2, 5, 9, 3}}},
        {{5, &DESIGN_B}, 0x4000 | 0x1000, {{5, 4, 0x11, 0x22, 0x33, 1, 1, 1, 0}}},
        {{7, nullptr}, 0x6000, {{7, 7, 0, 0, 0, 0, 0, 0, 0}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UiTabardMakeKey(c.request, c.styles), c.key) << c.request.teamColorId;
}

TEST(UiTabard, StandsUprightCentredAtOneToTwo) {
    // A width of 30 asks for a height of 60, and (100 - 60) / 2 leaves 20 above and below. In a
    // square of 100 the height rules: 50 wide, with 25 on either side. A side of 0 gives an empty
    // rect.
    const std::pair<Coord2f, Rect2f> rects[] = {
        {{30, 100}, {0, 20, 30, 80}},   // narrow: full width, centred vertically
        {{100, 100}, {25, 0, 75, 100}}, // wide: full height, centred horizontally
        {{50, 100}, {0, 0, 50, 100}},   {{0, 100}, {0, 0, 0, 0}}, {{40, 0}, {0, 0, 0, 0}},
    };
    for (const auto& [size, rect] : rects) {
        const Rect2f got = UiTabardRect(size);
        EXPECT_NEAR(got.x0, rect.x0, 1e-4f) << size;
        EXPECT_NEAR(got.y0, rect.y0, 1e-4f) << size;
        EXPECT_NEAR(got.x1, rect.x1, 1e-4f) << size;
        EXPECT_NEAR(got.y1, rect.y1, 1e-4f) << size;
    }
    const std::pair<Coord2f, Coord2f> measures[] = {
        {{1000, 1000}, {64, 128}},                       // never more than 64 by 128
        {{40, 1000}, {40, 80}},    {{64, 64}, {32, 64}}, // too low: shrunk to the height
        {{0, 10}, {0, 0}},         {{20, 0}, {0, 0}},
    };
    for (const auto& [available, want] : measures)
        EXPECT_EQ(UiTabardMeasure(available), want) << available;
}

TEST_F(UiTabardTest, DrawsThePaintedDesignTurnedUprightOnLayerFive) {
    const UiTabardRequest request{2, &DESIGN_A};
    const uint32_t id = Tabard(0, &request);
    EXPECT_EQ(Measure(id, 200, 300), (Coord2f{64, 128}));
    const std::vector<Shown> shown = Shows(id);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rect, (Rect2f{0, 20, 30, 80}));
    // Read as three rows of four, the first takes minus the second coordinate and the second takes
    // the first: a quarter turn that sets the painted design upright.
    EXPECT_EQ(shown[0].transform, (std::vector<float>{0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0}));
    ASSERT_EQ(ctltest::s_ctlLayerModels.size(), 1u);
    EXPECT_EQ(ctltest::s_ctlLayerModels[0].first, 5u);
    ASSERT_EQ(s_painted.size(), 1u);
    // Resolution 1 is the normal one; full resolution is 0, as the sharing test checks.
    EXPECT_EQ(s_painted[0].resolution, 1u);
    ASSERT_TRUE(s_painted[0].tabard);
    EXPECT_EQ(std::memcmp(&*s_painted[0].tabard, &DESIGN_A, sizeof DESIGN_A), 0);
    EXPECT_EQ(s_painted[0].team, 2u);
    EXPECT_TRUE(Shows(id, 30, 100).size() == 1 && Shows(id, 30, 100)[0].material);
    EXPECT_EQ(s_painted.size(), 1u); // painted once, then shared
    s_shown.clear();
    Draw(id, 0x1, 30, 100);
    EXPECT_TRUE(s_shown.empty()) << "other content layers";
}

TEST_F(UiTabardTest, PlainTeamColourAndNothingWithoutARequest) {
    const UiTabardRequest team{4, nullptr};
    const uint32_t plain = Tabard(0, &team);
    ASSERT_EQ(Shows(plain).size(), 1u);
    ASSERT_EQ(s_painted.size(), 1u);
    EXPECT_FALSE(s_painted[0].tabard);
    EXPECT_EQ(s_painted[0].team, 4u);
    const uint32_t empty = Tabard(0, nullptr);
    EXPECT_TRUE(Shows(empty).empty());
    EXPECT_EQ(FrameSendMsg(empty, UI_TABARD_MSG_SET, nullptr, nullptr), 1); // no record: ignored
    EXPECT_TRUE(Shows(empty).empty());
}

TEST_F(UiTabardTest, ControlsOfOneDesignShareOneEntryAndOneMaterial) {
    const UiTabardRequest request{0, &DESIGN_A};
    // Equal requests and styles give equal keys, so a and b hold two references on one entry. The
    // full resolution flag changes the key, and the third control gets its own.
    const uint32_t a = Tabard(0, &request), b = Tabard(0, &request);
    const uint32_t full = Tabard(UI_TABARD_STYLE_FULL_RES, &request);
    const uint32_t shared = UiTabardCacheIdOf(UiTabardMakeKey(request, 0));
    const uint32_t own = UiTabardCacheIdOf(UiTabardMakeKey(request, UI_TABARD_STYLE_FULL_RES));
    ASSERT_NE(shared, 0u);
    ASSERT_NE(own, 0u);
    EXPECT_NE(shared, own);
    EXPECT_EQ(UiTabardCacheRefCount(shared), 2u);
    EXPECT_EQ(UiTabardCacheRefCount(own), 1u);
    const HANDLE material = Shows(a).at(0).material;
    EXPECT_EQ(Shows(b).at(0).material, material);
    EXPECT_NE(Shows(full).at(0).material, material);
    ASSERT_EQ(s_painted.size(), 2u);
    EXPECT_EQ(s_painted[1].resolution, 0u); // full resolution
    Destroy(a);
    EXPECT_EQ(UiTabardCacheRefCount(shared), 1u);
    // The shared material survives because b still refers to it; the other one belongs to the full
    // resolution control.
    EXPECT_EQ(Live('M'), 2);
    EXPECT_EQ(Shows(b).at(0).material, material);
    EXPECT_EQ(s_painted.size(), 2u);
    Destroy(b);
    EXPECT_EQ(UiTabardCacheIdOf(UiTabardMakeKey(request, 0)), 0u);
    EXPECT_EQ(Live('M'), 1);
}

TEST_F(UiTabardTest, ChangingTheDesignMovesTheReferenceAndReusesFreedIds) {
    const UiTabardRequest a{0, &DESIGN_A}, b{0, &DESIGN_B}, c{3, nullptr};
    const uint32_t first = Tabard(0, &a), second = Tabard(0, &b);
    const uint32_t idA = UiTabardCacheIdOf(UiTabardMakeKey(a, 0));
    Destroy(first);
    EXPECT_EQ(UiTabardCacheRefCount(idA), 0u);
    const uint32_t third = Tabard(0, &c);
    // The entry freed by the first control is taken up again, so an id names a design only while
    // something refers to it.
    EXPECT_EQ(UiTabardCacheIdOf(UiTabardMakeKey(c, 0)), idA);
    // Showing the same design again keeps its entry; another one releases it.
    const uint32_t idB = UiTabardCacheIdOf(UiTabardMakeKey(b, 0));
    Set(second, b);
    EXPECT_EQ(UiTabardCacheRefCount(idB), 1u);
    Set(second, a);
    EXPECT_EQ(UiTabardCacheRefCount(idB), 0u);
    EXPECT_EQ(UiTabardCacheIdOf(UiTabardMakeKey(b, 0)), 0u);
    const uint32_t idA2 = UiTabardCacheIdOf(UiTabardMakeKey(a, 0));
    Set(third, a);
    EXPECT_EQ(UiTabardCacheRefCount(idA2), 2u);
    // Both controls show a by now, so the entries of b and c are gone and one is left above the
    // starting count.
    EXPECT_EQ(UiTabardCacheEntries(), m_entries + 1);
    // third let go of c's entry (idA) after b's (idB): the last freed id comes back first.
    Set(third, b);
    EXPECT_EQ(UiTabardCacheIdOf(UiTabardMakeKey(b, 0)), idA);
    Set(second, c);
    EXPECT_EQ(UiTabardCacheIdOf(UiTabardMakeKey(c, 0)), idB);
}

TEST_F(UiTabardTest, OverlayAndMaterialFallbacks) {
    struct Case {
        const char* name;
        uint32_t styles;
        bool overlayExists, passesDraw, layersMade;
        int passTries;
        size_t textures; // of the material drawn; 0: nothing drawn
    };
    // The overlay cases share one key, as do the two cases without it. Each case therefore has to
    // free its entry before the next, or the next would be handed the cached result and make
    // nothing.
    const Case cases[] = {
        {"no overlay style", 0, true, true, true, 0, 1},
        {"two passes", UI_TABARD_STYLE_OVERLAY, true, true, true, 1, 2},
        {"passes refused: layers", UI_TABARD_STYLE_OVERLAY, true, false, true, 1, 2},
        {"overlay art missing", UI_TABARD_STYLE_OVERLAY, false, true, true, 0, 1},
        {"no material at all", UI_TABARD_STYLE_OVERLAY, true, false, false, 1, 0},
        {"no layered material", 0, true, true, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_overlayExists = c.overlayExists, s_passesDraw = c.passesDraw;
        s_layersMade = c.layersMade;
        s_passTries = 0;
        s_loaded.clear();
        const UiTabardRequest request{1, &DESIGN_B};
        const uint32_t id = Tabard(c.styles, &request);
        const std::vector<Shown> shown = Shows(id);
        EXPECT_EQ(s_passTries, c.passTries);
        // The overlay file is asked for once per entry, also when it is missing, and not at all
        // without the overlay style.
        EXPECT_EQ(s_loaded, (c.styles ? std::vector<uint32_t>{107270} : std::vector<uint32_t>{}));
        if (c.textures) {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(s_tokens.at(uintptr_t(shown[0].material)).textures.size(), c.textures);
        } else {
            EXPECT_TRUE(shown.empty());
            // A design whose material failed is not painted again on every draw.
            const size_t painted = s_painted.size();
            EXPECT_TRUE(Shows(id).empty());
            EXPECT_EQ(s_painted.size(), painted);
        }
        Destroy(id);
        EXPECT_EQ(Live('T'), 0);
        EXPECT_EQ(Live('M'), 0);
    }
}

TEST_F(UiTabardTest, OwnGuildStyleFollowsTheGuildsDesign) {
    const UiTabardRequest ignored{6, nullptr};
    const uint32_t none = Tabard(UI_TABARD_STYLE_OWN_GUILD, &ignored);
    EXPECT_TRUE(Shows(none).empty()); // no own guild yet: the request is not shown either
    // The service and the painter use two separate types for the same design words, hence the byte
    // copy.
    GuildTabard design;
    std::memcpy(&design, &DESIGN_A, sizeof design);
    s_ownGuild = design;
    const uint32_t own = Tabard(UI_TABARD_STYLE_OWN_GUILD, nullptr);
    const UiTabardRequest a{0, &DESIGN_A}, b{0, &DESIGN_B};
    // Just the new control counts here. The earlier one was created before the guild had a design
    // and looks again only at the broadcast below.
    EXPECT_EQ(UiTabardCacheRefCount(UiTabardCacheIdOf(UiTabardMakeKey(a, 0))), 1u);
    std::memcpy(&design, &DESIGN_B, sizeof design);
    s_ownGuild = design;
    FrameBroadcastMsg(UI_MSG_GUILD_SRV137, nullptr, nullptr);
    EXPECT_EQ(UiTabardCacheIdOf(UiTabardMakeKey(a, 0)), 0u);
    // Both controls with the own guild style moved to the new design, which freed the old entry.
    EXPECT_EQ(UiTabardCacheRefCount(UiTabardCacheIdOf(UiTabardMakeKey(b, 0))), 2u);
    ASSERT_EQ(Shows(own).size(), 1u);
    ASSERT_EQ(Shows(none).size(), 1u);
    // The guild leaving keeps the last design shown.
    s_ownGuild.reset();
    FrameBroadcastMsg(UI_MSG_GUILD_SRV137, nullptr, nullptr);
    EXPECT_EQ(UiTabardCacheRefCount(UiTabardCacheIdOf(UiTabardMakeKey(b, 0))), 2u);
    // A plain control does not follow the guild.
    const uint32_t plain = Tabard(0, &ignored);
    FrameBroadcastMsg(UI_MSG_GUILD_SRV137, nullptr, nullptr);
    EXPECT_EQ(UiTabardCacheRefCount(UiTabardCacheIdOf(UiTabardMakeKey(ignored, 0))), 1u);
    (void)plain;
}

} // namespace uitabardtest
} // namespace
