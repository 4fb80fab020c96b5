/*
 * Checks the bars in two ways: tables of cases run through the pure geometry, easing and colour
 * functions, and whole controls driven by messages. The control tests use a fixture that hooks the
 * renderer and the content seam. A model made during a build is recorded with its vertices, gets
 * its layer when it is added to the frame, and has its tint and alpha updated as the control sets
 * them. Build returns copies of those records right after drawing; Current reads the same models
 * again later, so a fade can be followed without a rebuild.
 */
#include "ui/controls/uictlprogress.h"

#include "base/util/file.h"
#include "controls/ctlimage.h"
#include "controls/ctlprogress.h"
#include "event/frame/framecursor.h"
#include "event/frame/framemodel.h"
#include "gr/texture.h"
#include "ui/controls/uictl_test_util.h"

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {
namespace uiprogresstest {

using uiskintest::Art;
using uiskintest::s_art;

// A bar model the skins made themselves (not frame art): its geometry, tint and alpha, and the
// content layer it went on.
struct Bar {
    std::vector<FrameModelVertex> vertices;
    unsigned indexCount = 0;
    bool textured = false;
    uint32_t color = 0xFFFFFFFF;
    uint32_t alpha = 255;
    unsigned layer = ~0u;
};
// Keyed by the token that the model hook hands out. Build empties s_order but not this map, so a
// colour or alpha set on a model from an earlier build still finds its record.
std::map<FrameModel*, Bar> s_bars;
std::vector<FrameModel*> s_order;
// The host operations are kept in statics because the hooks are plain function pointers, and a
// lambda that captures cannot become one.
FrameModel* (*s_hostModel)(const FrameModelVertex*, unsigned, const uint16_t*, unsigned, HANDLE,
                           uint32_t, uint32_t) = nullptr;
void (*s_hostAddModels)(Frame*, unsigned, unsigned, FrameModel* const*) = nullptr;
std::vector<std::vector<float>> s_adjusts;
// Only the addresses of these bytes are used, as model handles that differ from one another. After
// 4096 models in one test the addresses repeat, and a new record replaces the old one.
char s_tokens[4096];
unsigned s_nextToken = 0;
HANDLE s_whiteTexture = nullptr;
HANDLE s_whiteMaterial = nullptr; // what plain quads are drawn with
HANDLE (*s_hostMaterial)(HANDLE, uint32_t, uint32_t, uint32_t, uint32_t) = nullptr;

// Flags of every art load, by path.
std::vector<std::pair<std::u16string, uint32_t>> s_loads;

// Copies the five floats, because the caller's array need not outlive the call.
void RecordAdjust(HANDLE, const float a[5]) {
    s_adjusts.push_back(std::vector<float>(a, a + 5));
}
constexpr UiCtlProgressProcs s_recordingProcs = {.textureAdjustColor = RecordAdjust};

// Stands between the skins and the host renderer. The hooks work on state shared by the whole
// file, so SetUp clears it for each test, and s_order describes just the latest build, whichever
// control that was for.
class UiCtlProgressTest : public uiskintest::UiCtlSkinTest {
  protected:
    void SetUp() override {
        UiCtlSkinTest::SetUp();
        s_bars.clear();
        s_order.clear();
        s_adjusts.clear();
        s_nextToken = 0;
        UiCtlProgressInstall(&s_recordingProcs);
        FrameRendererProcs& gr = frametest::TestRenderer();
        // Art files load as small host pictures, so that the textured paths run.
        s_loads.clear();
        // Every path gets the same 256 x 256 picture, so the drawing does not need the files
        // themselves. The path and flags are kept for the check on how art is loaded.
        gr.grTextureLoad = [](const char16_t* path, uint32_t flags) -> HANDLE {
            s_loads.emplace_back(path, flags);
            return IFrameHostTextureCreate(0, 256, 256, 0, nullptr);
        };
        // Remembers the solid texture so that the material hook can tell which material belongs to
        // plain quads.
        gr.grTextureCreateSolid = [](uint32_t) -> HANDLE {
            s_whiteTexture = IFrameHostTextureCreate(0, 1, 1, 0, nullptr);
            return s_whiteTexture;
        };
        s_hostMaterial = FrameHostRenderer()->grMaterialCreate;
        gr.grMaterialCreate = [](HANDLE texture, uint32_t op, uint32_t flags,
                                 uint32_t materialFlags, uint32_t sortOrder) {
            HANDLE m = s_hostMaterial(texture, op, flags, materialFlags, sortOrder);
            // The null check matters: before a solid texture exists s_whiteTexture is null too,
            // and a material without a texture would otherwise be taken for the plain one.
            if (texture && texture == s_whiteTexture)
                s_whiteMaterial = m;
            return m;
        };
        s_hostModel = FrameHostRenderer()->grModelCreate;
        gr.grModelCreate = [](const FrameModelVertex* v, unsigned nv, const uint16_t* idx,
                              unsigned ni, HANDLE material, uint32_t renderLayer,
                              uint32_t debugId) {
            // The stand-in answers one model for all: each gets a token of its own here.
            FrameModel* m = s_hostModel(v, nv, idx, ni, material, renderLayer, debugId);
            // A null from the host stays null, so a failed creation is not recorded as a bar. The
            // token is no real model and must not be dereferenced.
            if (m)
                m = reinterpret_cast<FrameModel*>(&s_tokens[s_nextToken++ % sizeof s_tokens]);
            // Models that carry the frame's own debug id are frame art, so they get a token but no
            // record.
            if (debugId != FRAME_MODEL_DEBUG_ID && m) {
                Bar bar;
                bar.vertices.assign(v, v + nv);
                bar.indexCount = ni;
                // Decided by elimination: whatever is not drawn with the plain quads' material
                // counts as textured.
                bar.textured = material != s_whiteMaterial;
                s_bars[m] = bar;
                s_order.push_back(m);
            }
            return m;
        };
        gr.modelSetAlpha = [](FrameModel* m, uint32_t alpha) {
            if (s_bars.count(m))
                s_bars[m].alpha = alpha;
        };
        // A colour for a model that is not a recorded bar goes to the newest art entry. This holds
        // as long as the colour is set right after its art was made, before more art follows.
        gr.modelSetColor = [](FrameModel* m, uint32_t color) {
            if (s_bars.count(m))
                s_bars[m].color = color;
            else if (!s_art.empty())
                s_art.back().color = color;
        };
        FrameSeams& seams = FrameSeamsGet();
        // Saved before it is replaced, so that the hook can pass the call on.
        s_hostAddModels = seams.contentAddModels;
        seams.contentAddModels = [](Frame* f, unsigned layer, unsigned count,
                                    FrameModel* const* models) {
            // The content layer is known only here, not when the model is created. A bar that is
            // made but not added to the frame keeps the layer ~0u.
            for (unsigned i = 0; i < count; ++i)
                if (s_bars.count(models[i]))
                    s_bars[models[i]].layer = layer;
            s_hostAddModels(f, layer, count, models);
        };
    }
    void TearDown() override {
        UiCtlProgressInstall(nullptr);
        UiCtlSkinTest::TearDown();
    }
    // Each control gets a code of its own, counting from 1. The size is remembered for Build, so a
    // control must be built before one of another size is made. With the default width of 100 and
    // a maximum of 100, one step of the value is one unit of x.
    uint32_t Make(FrameProc proc, uint32_t styles = 0, float w = 100, float h = 16) {
        m_w = w;
        m_h = h;
        return Ctl(proc, styles, 0, 0, w, h, nullptr, ++m_code);
    }
    // The bar models of one build of the layers in mask, in the order they were made.
    std::vector<Bar> Build(uint32_t id, uint32_t mask) {
        // Both lists start empty so that the result holds this build alone. The mask has one bit
        // for each layer: 0x30 asks for layers 4 and 5, and 0x300 for layers 8 and 9.
        s_order.clear();
        s_art.clear();
        Draw(id, mask, m_w, m_h);
        std::vector<Bar> out;
        for (FrameModel* m : s_order)
            out.push_back(s_bars[m]);
        return out;
    }
    // The current state of the models made by the latest build.
    std::vector<Bar> Current() const {
        std::vector<Bar> out;
        for (FrameModel* m : s_order)
            out.push_back(s_bars[m]);
        return out;
    }
    // Hands the message straight to the control, whether or not it is listening for updates. Tests
    // that depend on the listening itself use Broadcast.
    static void Update(uint32_t id, float seconds) {
        FrameMsgUpdate u{seconds, seconds};
        Deliver(id, FRAME_MSG_UPDATE, &u, nullptr);
    }
    // An update as the frame system delivers it: only to the frames listening for it.
    static void Broadcast(float seconds) {
        FrameMsgUpdate u{seconds, seconds};
        IFrameBroadcast(FRAME_MSG_UPDATE, &u, nullptr);
    }
    // Packs the value into the pointer parameter. Messages that expect a pointer to a colour
    // cannot go through here and are sent with FrameSendMsg and the address of a variable.
    static void Send(uint32_t id, uint32_t msg, uintptr_t value) {
        FrameSendMsg(id, msg, reinterpret_cast<void*>(value), nullptr);
    }
    // The maximum goes first, so the value does not arrive while the old maximum still stands.
    static void SetValue(uint32_t id, uint32_t curr, uint32_t max) {
        Send(id, CTL_PROGRESS_MSG_SET_MAX, max);
        Send(id, CTL_PROGRESS_MSG_SET_CURR, curr);
    }
    static std::vector<uint32_t> ArtIds() {
        std::vector<uint32_t> ids;
        for (const Art& a : s_art)
            ids.push_back(a.fileId);
        return ids;
    }
    float m_w = 100, m_h = 16;
    uint32_t m_code = 0;
};

} // namespace uiprogresstest
} // namespace

using namespace uiprogresstest;

TEST(UiCtlProgressMath, EaseAndColourFadeFollowTheTimeLeft) {
    struct Case {
        float left, duration, ease;
        uint32_t color; // fading 0xFF000000 -> 0x80FF4020
    };
    // With 0.125 of 0.5 s left the progress is 0.75, and smoothstep gives 3 x 0.5625 - 2 x
    // 0.421875 = 0.84375. Alpha then runs from 255 toward 128 and reaches 147.8, rounded to 148 or
    // 0x94. Exact halves round up: 191.5 becomes 0xC0.
    const Case cases[] = {
        {0.5f, 0.5f, 0.0f, 0xFF000000},  // just started: the start colour
        {0.25f, 0.5f, 0.5f, 0xC0802010}, // half way
        {0.125f, 0.5f, 0.84375f, 0x94D7361B}, {0.0f, 0.5f, 1.0f, 0x80FF4020}, // done: the target
        {-1.0f, 0.5f, 1.0f, 0x80FF4020},                                      // past the end
        {2.0f, 0.5f, 0.0f, 0xFF000000}, // longer than the fade: held at the start
        {0.3f, 0.0f, 1.0f, 0x80FF4020}, // no duration: at once
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << " of " << c.duration);
        EXPECT_FLOAT_EQ(UiCtlProgressEase(c.left, c.duration), c.ease);
        EXPECT_EQ(UiCtlProgressFadeColor(0xFF000000, 0x80FF4020, c.left, c.duration), c.color);
    }
}

TEST(UiCtlProgressMath, FillPutsTheStripEdgeAtTheValue) {
    const UiCtlProgressFillSource wide{nullptr, 0, 0, 1, 1, 256, 16, 180, 186};
    const UiCtlProgressFillSource small{nullptr, 0, 0, 1, 1, 16, 16, 5, 4};
    struct Column {
        float x, u;
    };
    struct Case {
        const char* what;
        const UiCtlProgressFillSource* source;
        Rect2f rect;
        uint32_t value, max;
        std::vector<Column> columns;
    };
    // The wide strip is laid one texel to a unit. Half of the rect from 10 to 110 is x 60, which
    // gets texel 183, the middle of the boundary, so the ends get texels 133 and 233. Without a
    // maximum the value sits at x 10 on texel 180; the 76 texels left end at x 86, and the last
    // one is stretched on to 110.
    const Case cases[] = {
        {"half: the strip covers the bar",
         &wide,
         {10, 0, 110, 16},
         50,
         100,
         {{10, 133.0f / 256}, {110, 233.0f / 256}}},
        {"no maximum: empty, the last texel stretched",
         &wide,
         {10, 0, 110, 16},
         7,
         0,
         {{10, 180.0f / 256}, {86, 1}, {110, 1}}},
        {"full: the first texel stretched",
         &small,
         {0, 0, 100, 10},
         100,
         100,
         {{0, 0}, {95, 0}, {100, 3.0f / 16}}},
        {"strip inside the bar: both ends stretched",
         &small,
         {0, 0, 100, 10},
         50,
         100,
         {{0, 0}, {45, 0}, {63, 1}, {100, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UiCtlProgressFillMesh mesh{};
        UiCtlProgressFillGeometry(c.rect, c.value, c.max, *c.source, &mesh);
        // Each column is a pair of vertices, and two neighbouring columns form a quad of six
        // indices. Three columns therefore give 6 vertices and 12 indices.
        ASSERT_EQ(mesh.vertexCount, 2 * c.columns.size());
        EXPECT_EQ(mesh.indexCount, 6 * (c.columns.size() - 1));
        for (size_t i = 0; i < c.columns.size(); ++i) {
            const FrameModelVertex& bottom = mesh.vertices[2 * i];
            // The bottom vertex of a pair comes first, and v is 0 at the bottom and 1 at the top.
            // The tests on built bars index vertices by the same order.
            const FrameModelVertex& top = mesh.vertices[2 * i + 1];
            EXPECT_FLOAT_EQ(bottom.x, c.columns[i].x) << i;
            EXPECT_FLOAT_EQ(top.x, c.columns[i].x) << i;
            EXPECT_FLOAT_EQ(bottom.u, c.columns[i].u) << i;
            EXPECT_EQ(bottom.y, c.rect.y1);
            EXPECT_EQ(bottom.v, 0.0f);
            EXPECT_EQ(top.y, c.rect.y0);
            EXPECT_EQ(top.v, 1.0f);
        }
        // An index past vertexCount would point at a vertex that was not written.
        for (unsigned i = 0; i < mesh.indexCount; ++i)
            EXPECT_LT(mesh.indices[i], mesh.vertexCount);
    }
}

TEST(UiCtlProgressMath, ThinFlashRelaxesLikeACriticallyDampedSpring) {
    // From rest at 1 the spring follows (1 + wt) e^-wt with w = 4, whatever the step size.
    struct Case {
        float seconds;
        unsigned steps;
    };
    const Case cases[] = {{0.05f, 1}, {0.25f, 5}, {0.5f, 50}, {0.5f, 3}, {1.0f, 60}, {2.0f, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.seconds << " s in " << c.steps << " steps");
        // Released from rest, one unit away from its target.
        UiCtlProgressSpring s{1, 0, 0};
        float lowest = 1;
        for (unsigned i = 0; i < c.steps; ++i) {
            UiCtlProgressSpringStep(&s, 0.5f, c.seconds / float(c.steps));
            // The value may not rise between steps, even with the coarse steps of a quarter second
            // in the last case.
            EXPECT_LE(s.value, lowest);
            lowest = s.value;
        }
        // The 4 belongs to the smooth time of 0.5 passed above, so the two must change together.
        // At 0.25 s wt is 1 and the exact value is 2 / e, about 0.736; the tolerance leaves room
        // for an approximated exponential.
        const float wt = 4 * c.seconds;
        EXPECT_NEAR(s.value, (1 + wt) * std::exp(-wt), 0.02f);
        EXPECT_GE(s.value, 0.0f); // never past the target
    }
}

TEST(UiCtlProgressMath, HighlightFadesInThenOut) {
    struct Case {
        float at;
        float alpha;
        bool running;
    };
    // The alpha rises over 0.2 s and falls over the following 1.0 s, eased both ways. At 1.19 s a
    // straight line would still give 0.01, outside the tolerance, while smoothstep gives about
    // 0.0003.
    const Case cases[] = {{0.0f, 0.0f, true}, {0.1f, 0.5f, true},  {0.2f, 1.0f, true},
                          {0.7f, 0.5f, true}, {1.19f, 0.0f, true}, {1.2f, 0.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        float time = 0;
        // Starts outside the valid range, so a step that leaves alpha unwritten fails, also in the
        // case that returns false.
        float alpha = -1;
        EXPECT_EQ(UiCtlProgressHighlightStep(&time, c.at, &alpha), c.running);
        EXPECT_NEAR(alpha, c.alpha, 1e-3f);
    }
}

TEST(UiCtlProgressMath, StatSourceBySkinAndTeamColour) {
    struct Case {
        uint32_t skin, team, source;
    };
    // Skins 7 and 8 map one higher than their own number. A team colour counts only with skin 5,
    // where the source is 10 plus the colour, so colour 3 gives 13; with another skin it leaves no
    // source at all.
    const Case cases[] = {
        {0, 8, 0},  {6, 8, 6},  {7, 8, 8},  {8, 8, 9}, {9, 8, 18}, // no team colour
        {5, 0, 10}, {5, 3, 13}, {5, 7, 17},                        // health in a team colour
        {0, 3, 18}, {9, 3, 18},                                    // other skins: none
    };
    for (const Case& c : cases)
        EXPECT_EQ(UiCtlProgressStatSource(c.skin, c.team), c.source)
            << "skin " << c.skin << " team " << c.team;
}

TEST(UiCtlProgressMath, RateArrowsStartBesideTheTextAndStayInside) {
    const Rect2f bar{0, 0, 200, 16}; // arrows 10 wide, centre 100
    struct Case {
        int32_t count;
        float text;
        std::vector<float> lefts;
    };
    // Eight arrows from 115 would end at 195. They are pulled back to 110 and end at 190, which
    // keeps one arrow width free before the bar's edge at 200; the negative case mirrors this and
    // stops at 10. Negative counts run outward from the centre, so their left edges descend.
    const Case cases[] = {
        {2, 0, {115, 125}},                               // centre + 15
        {2, 40, {130, 140}},                              // centre + (40 + 20) / 2
        {-2, 0, {75, 65}},                                // right edge at centre - 15
        {-3, 40, {60, 50, 40}},                           // right edge at centre - 30
        {8, 0, {110, 120, 130, 140, 150, 160, 170, 180}}, // pulled back to fit
        {-8, 0, {80, 70, 60, 50, 40, 30, 20, 10}},
        {30, 0, {}}, // more than the bar holds: the first would leave it
        {0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        // Room for more than the largest count in the table, so the bar's width is the limit under
        // test and not the size of the array.
        Rect2f rects[40];
        const unsigned n = UiCtlProgressRateArrows(bar, c.count, c.text, rects, 40);
        ASSERT_EQ(n, c.lefts.size());
        for (unsigned i = 0; i < n; ++i) {
            EXPECT_FLOAT_EQ(rects[i].x0, c.lefts[i]) << i;
            EXPECT_FLOAT_EQ(rects[i].x1 - rects[i].x0, 10) << i;
            EXPECT_EQ(rects[i].y0, 0);
            EXPECT_EQ(rects[i].y1, 16);
        }
    }
}

TEST_F(UiCtlProgressTest, ActionSkinChangeCrossFadesOnlyBetweenRealSkins) {
    const uint32_t id = Make(UiCtlProgressActionProc);
    SetValue(id, 30, 100);
    // No skin: two solid quads.
    std::vector<Bar> bars = Build(id, 0x30);
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars[0].color, 0xFFFF00FFu);
    EXPECT_EQ(bars[1].color, 0xFF800080u);
    // Vertex 2 is the lower right corner of the filled quad: 30 of 100 over a width of 100.
    EXPECT_FLOAT_EQ(bars[0].vertices[2].x, 30);

    struct Step {
        uint32_t skin;
        bool flash;
    };
    // A flash needs a change from one real skin to a different one. Sending 0 twice changes
    // nothing, and going to or from 4 leaves one side without art to fade.
    const Step steps[] = {{0, false}, {0, false}, {2, true}, {4, false}, {1, false}, {3, true}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.skin);
        Send(id, UI_PROGRESS_ACTION_MSG_SET_SKIN, s.skin);
        bars = Build(id, 0x30);
        // Layer 4 the current skin; layer 5 the previous one while the flash runs.
        const size_t current = s.skin == 4 ? 2 : 1;
        ASSERT_EQ(bars.size(), current + (s.flash ? 1 : 0));
        EXPECT_EQ(bars[0].layer, 4u);
        if (!s.flash)
            continue;
        EXPECT_TRUE(bars.back().textured);
        EXPECT_EQ(bars.back().layer, 5u);
        EXPECT_EQ(bars.back().alpha, 255u);
        // The previous skin fades out over 0.3 s.
        Update(id, 0.15f);
        // Half of the time gives an ease of 0.5, and 127.5 rounds to 128.
        EXPECT_EQ(Current().back().alpha, 128u);
        Update(id, 0.15f);
        EXPECT_EQ(Current().back().alpha, 0u);
        // The finished flash stays in the old build at alpha 0; the next build leaves it out.
        EXPECT_EQ(Build(id, 0x30).size(), 1u);
    }
}

TEST_F(UiCtlProgressTest, ActionHighlightIsGoneAfterItsCourse) {
    const uint32_t id = Make(UiCtlProgressActionProc);
    for (uint32_t msg : {UI_PROGRESS_ACTION_MSG_HIGHLIGHT_0, UI_PROGRESS_ACTION_MSG_HIGHLIGHT_1}) {
        SCOPED_TRACE(msg);
        Send(id, msg, 0);
        Build(id, 0x300);
        // The two messages share the art 205424 underneath and differ in the art that is laid over
        // it.
        const uint32_t art = msg == UI_PROGRESS_ACTION_MSG_HIGHLIGHT_0 ? 205423 : 205425;
        const Rect2f outer{-3, -2, 104, 19};
        ASSERT_EQ(s_art.size(), 2u);
        EXPECT_EQ(s_art[0].fileId, 205424u);
        EXPECT_EQ(s_art[0].rect, outer);
        EXPECT_EQ(s_art[1].fileId, art);
        EXPECT_EQ(s_art[1].texOp, 4u);
        EXPECT_EQ(s_art[1].rect, outer);
        // Eleven steps make 1.1 s, just short of the 1.2 s course, and the 0.2 s below goes past
        // the end. Broadcast also proves that the bar is listening while the highlight runs.
        for (int i = 0; i < 11; ++i)
            Broadcast(0.1f);
        Build(id, 0x300);
        EXPECT_EQ(ArtIds(), (std::vector<uint32_t>{205424, art})); // still fading out
        Broadcast(0.2f);
        Build(id, 0x300);
        EXPECT_EQ(ArtIds(), (std::vector<uint32_t>{205424}));
    }
}

TEST_F(UiCtlProgressTest, FillBarColoursFadeOverHalfASecond) {
    const uint32_t id = Make(UiCtlProgressFillProc);
    SetValue(id, 50, 100);
    std::vector<Bar> bars = Build(id, 0x130);
    ASSERT_EQ(bars.size(), 2u); // the tinted base fill, the marker
    EXPECT_EQ(bars[0].layer, 4u);
    EXPECT_EQ(bars[1].layer, 5u);
    EXPECT_EQ(bars[0].color, 0xFFFFFFFFu);
    ASSERT_EQ(s_art.size(), 1u);
    EXPECT_EQ(s_art[0].fileId, 198583u);
    EXPECT_EQ(s_art[0].rect, (Rect2f{-3, -3, 103, 19}));

    // The message takes the address of the colour, so the word has to be a variable that lives
    // through the send.
    uint32_t red = 0xFFFF0000;
    FrameSendMsg(id, UI_PROGRESS_FILL_MSG_SET_FILL_COLOR, &red, nullptr);
    struct Step {
        float dt;
        uint32_t fill;
    };
    // White fades to red, so only green and blue move. After 0.25 s they are at 127.5, or 0x80;
    // after 0.375 s the ease is 0.84375 and 39.8 is left, or 0x28. Time past the end changes
    // nothing.
    const Step steps[] = {
        {0.25f, 0xFFFF8080}, {0.125f, 0xFFFF2828}, {0.125f, 0xFFFF0000}, {1.0f, 0xFFFF0000}};
    for (const Step& s : steps) {
        // The engine control stops listening whenever it is not running; the bar keeps on.
        Broadcast(s.dt);
        // Nothing is rebuilt between the steps, so the tint must reach the models that already
        // exist.
        EXPECT_EQ(Current()[0].color, s.fill);
        EXPECT_EQ(Current()[1].color, 0xFFFFFFFFu); // the marker is never tinted
    }
    // A new target mid-fade starts from the colour shown.
    uint32_t blue = 0xFF0000FF;
    FrameSendMsg(id, UI_PROGRESS_FILL_MSG_SET_FILL_COLOR, &blue, nullptr);
    // Halfway from the red on show to blue, both channels stand at 127.5 and round to 0x80.
    Update(id, 0.25f);
    EXPECT_EQ(Current()[0].color, 0xFF800080u);
    // Rate arrows go on layer 6 once a count is set.
    Send(id, UI_PROGRESS_FILL_MSG_SET_RATE, 2);
    s_art.clear();
    // Build does not empty the image list itself, so images from earlier drawing would be counted
    // as arrows.
    uiskintest::s_images.clear();
    Build(id, 0x40);
    EXPECT_EQ(uiskintest::s_images, (std::vector<uint32_t>{1, 1}));
}

TEST_F(UiCtlProgressTest, ThinBarFlashesWhiteAndRelaxes) {
    const uint32_t id = Make(UiCtlProgressThinProc, 0, 100, 3);
    SetValue(id, 1, 2);
    const uint32_t green = 0xFF00C000;
    Send(id, UI_PROGRESS_THIN_MSG_SET_COLOR, green);
    std::vector<Bar> bars = Build(id, 0x3);
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars[0].layer, 0u);
    EXPECT_EQ(bars[0].color, 0xFF000000u);
    EXPECT_EQ(bars[1].layer, 1u);
    EXPECT_EQ(bars[1].color, green);
    // One unit in from the edges; (100 - 2) / 2 = 49 units filled.
    EXPECT_FLOAT_EQ(bars[1].vertices[1].x, 1);
    EXPECT_FLOAT_EQ(bars[1].vertices[3].x, 50);
    EXPECT_FLOAT_EQ(bars[1].vertices[0].y, 2);

    Send(id, UI_PROGRESS_THIN_MSG_FLASH, 0);
    EXPECT_EQ(Current()[1].color, 0xFFFFFFFFu);
    Update(id, 0.25f); // three quarters of the flash are left after one step
    // Red and blue keep 0.75 x 255 = 191, or 0xBF. Green goes from 0xC0 three quarters of the way
    // to white: 192 + 0.75 x 63 = 239, or 0xEF.
    EXPECT_EQ(Current()[1].color, 0xFFBFEFBFu);
    // Six more seconds let the spring settle so far that rounding gives the exact colour.
    for (int i = 0; i < 60; ++i)
        Update(id, 0.1f);
    EXPECT_EQ(Current()[1].color, green);
    // Opacity is squared on both quads.
    float half = 0.5f;
    Deliver(id, FRAME_MSG_OPACITY, &half, nullptr);
    // 0.5 squared is 0.25, and 255 x 0.25 rounds to 64, or 0x40, in the alpha byte; the colour
    // channels stay as they were.
    EXPECT_EQ(Current()[0].color, 0x40000000u);
    EXPECT_EQ(Current()[1].color, 0x4000C000u);
    // An empty bar keeps a sliver of foreground.
    SetValue(id, 0, 2);
    bars = Build(id, 0x2);
    ASSERT_EQ(bars.size(), 1u);
    // The tolerance is a tenth of the expected width, so a quad of zero width would fail.
    EXPECT_NEAR(bars[0].vertices[3].x - bars[0].vertices[1].x, 0.001f, 1e-4f);
}

TEST_F(UiCtlProgressTest, StatBarTeamArtIsLoadedForTheColourAdjustedClones) {
    Make(UiCtlProgressStatProc);
    ASSERT_EQ(s_adjusts.size(), 8u);
    // The stat bar's art: 205426 to 205436, the team art 205435 among them.
    size_t statLoads = 0;
    // The list also holds loads outside the stat bar's range, so each path is turned back into its
    // file id and filtered.
    for (const auto& [path, flags] : s_loads) {
        const uint32_t id = ExtractArchiveFileId(path.c_str(), nullptr);
        if (id < 205426 || id > 205436)
            continue;
        ++statLoads;
        // Comparing the two conditions checks both directions: the team art must have the flag and
        // the other ten must not.
        EXPECT_EQ((flags & GR_TEXTURE_ENABLE_MODIFICATION) != 0, id == 205435) << id;
    }
    // Without the count the loop would also pass if no path fell into the range.
    EXPECT_EQ(statLoads, 11u);
}

TEST_F(UiCtlProgressTest, StatBarSecondValueTeamColourAndFlags) {
    const uint32_t id = Make(UiCtlProgressStatProc);
    // Class start made the 8 team fills from team colour records.
    EXPECT_EQ(s_adjusts.size(), 8u);
    SetValue(id, 40, 100);
    Send(id, UI_PROGRESS_STAT_MSG_SET_SKIN, 0);
    std::vector<Bar> bars = Build(id, 0x30);
    ASSERT_EQ(bars.size(), 1u); // no second value yet
    EXPECT_TRUE(bars[0].textured);

    struct Case {
        uint32_t second;
        size_t fills;
    };
    // The second fill appears when its value is below the maximum of 100, on either side of the
    // current value of 40. A value at or above the maximum leaves one fill.
    const Case cases[] = {{60, 2}, {100, 1}, {0, 2}, {0xFFFFFFFF, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        Send(id, UI_PROGRESS_STAT_MSG_SET_SECOND, c.second);
        EXPECT_EQ(Build(id, 0x30).size(), c.fills);
    }
    // Health in a team colour fades from the old fill over 0.2 s.
    Send(id, UI_PROGRESS_STAT_MSG_SET_SKIN, 5);
    Update(id, 0.2f); // finish that fade
    Send(id, UI_PROGRESS_STAT_MSG_SET_TEAM_COLOR, 3);
    bars = Build(id, 0x30);
    // The last case above left no second fill, so the extra model here is the old fill fading out.
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars[1].layer, 5u);
    EXPECT_EQ(bars[1].alpha, 255u);
    Update(id, 0.1f);
    EXPECT_EQ(Current()[1].alpha, 128u);
    // A team colour on another skin: the plain bar.
    Send(id, UI_PROGRESS_STAT_MSG_SET_SKIN, 2);
    // Only layer 4 is asked for, which keeps a fading fill on layer 5 out of the count. The two
    // models are the solid quads drawn when there is no source.
    bars = Build(id, 0x10);
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars[0].color, 0xFFFF00FFu);
    // Out-of-range values are refused and change nothing.
    Send(id, UI_PROGRESS_STAT_MSG_SET_SKIN, 10);
    Send(id, UI_PROGRESS_STAT_MSG_SET_TEAM_COLOR, 9);
    EXPECT_EQ(Build(id, 0x10).size(), 2u);

    struct Flags {
        bool highlight, mark;
        std::vector<uint32_t> art;
    };
    // The art id is 205438 plus the flag bits, highlight 1 and mark 2, so both together give
    // 205441. With neither set nothing is drawn.
    const Flags flags[] = {{false, false, {}},
                           {true, false, {205439}},
                           {false, true, {205440}},
                           {true, true, {205441}}};
    for (const Flags& f : flags) {
        Send(id, UI_PROGRESS_STAT_MSG_SET_HIGHLIGHT, f.highlight);
        Send(id, UI_PROGRESS_STAT_MSG_SET_MARK, f.mark);
        Build(id, 0x200);
        EXPECT_EQ(ArtIds(), f.art);
    }
}

TEST_F(UiCtlProgressTest, StatBarFrameArtAndDimmedAlpha) {
    const uint32_t plain = Make(UiCtlProgressStatProc);
    Build(plain, 0x40);
    EXPECT_EQ(s_art, (std::vector<Art>{{205438, Rect2f{-2, -2, 102, 18}, 6, 0, 7, 26}}));
    // The wide style changes the art and reaches 7 units past the sides instead of 2; top and
    // bottom stay at 2.
    const uint32_t wide = Make(UiCtlProgressStatProc, UI_PROGRESS_STAT_STYLE_WIDE_FRAME);
    Build(wide, 0x40);
    EXPECT_EQ(s_art, (std::vector<Art>{{205437, Rect2f{-7, -2, 107, 18}, 6, 0, 7, 26}}));
    const uint32_t dim = Make(UiCtlProgressStatProc, UI_PROGRESS_STAT_STYLE_DIMMED);
    SetValue(dim, 1, 2);
    for (const Bar& b : Build(dim, 0x30))
        EXPECT_EQ(b.alpha, 60u);
}

TEST_F(UiCtlProgressTest, VerticalBarIsBuiltTurnedAndTurnedBack) {
    const uint32_t id = Make(UiCtlProgressStatProc, 0, 16, 100);
    SetValue(id, 50, 100);
    Send(id, UI_PROGRESS_STAT_MSG_SET_SKIN, 1);
    // The log keeps counting across drawing, so the check below compares against the count taken
    // here.
    const unsigned turns = FrameGrLogGet().worldMatrices;
    std::vector<Bar> bars = Build(id, 0x10);
    ASSERT_EQ(bars.size(), 1u);
    // Built along the turned rect {0, -16, 100, 0}.
    EXPECT_FLOAT_EQ(bars[0].vertices[0].y, 0);
    EXPECT_FLOAT_EQ(bars[0].vertices[1].y, -16);
    EXPECT_EQ(FrameGrLogGet().worldMatrices, turns + 1);
}

TEST_F(UiCtlProgressTest, BulletShowsItsStateAndMeasuresSmall) {
    const uint32_t id = Make(UiCtlBulletProc, 0, 13, 13);
    // 10 x 10 and the right inset of 2.
    EXPECT_EQ(Measure(id, 100, 100), (Coord2f{12, 10}));
    for (bool on : {true, false}) {
        Send(id, UI_BULLET_MSG_SET_STATE, on);
        // A value that is no valid answer, so a query that goes unanswered fails.
        uint32_t index = 99;
        FrameSendMsg(id, CTL_IMAGELIST_MSG_GET_INDEX, nullptr, &index);
        EXPECT_EQ(index, on ? 0u : 1u);
    }
}
