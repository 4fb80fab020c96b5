#include "ui/game/map/compass/compasscanvas.h"

#include "base/rtl/handle.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameimagelist.h"
#include "event/frame/frame_seams_test_util.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "ui/controls/uictledit_test_util.h"
#include "ui/game/map/compass/compassaicontrol.h"
#include "ui/game/map/compass/compassint.h"
#include "ui/game/map/compass/compassint_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A drawing as the character service posts it.
void Drawing(uint32_t frame, const UiMsgCharCompassDrawing& drawing) {
    CompassCanvasNotify(frame, UI_MSG_CHAR_COMPASS_DRAWING, &drawing, nullptr);
}
namespace compasscanvastest {

// The world the canvas sees: a clock, the active heroes with their flags, the party flag, and
// what it sent.
uint32_t s_now = 1000;
std::vector<std::pair<uint32_t, AgentPoint>> s_heroes; // agent, flag point
AgentPoint s_party{INFINITY, INFINITY, 0, 0};
std::vector<std::string> s_sent;
std::vector<std::vector<int32_t>> s_batches; // id, then x, y pairs
std::vector<uint32_t> s_sounds;
std::vector<std::string> s_ghosts;
int s_invalidated = 0;
uint32_t s_pingAgent = 0;
Coord2f s_pingAgentPos{0, 0};

std::string PointText(const AgentPoint& p) {
    if (std::isinf(p.x))
        return "none";
    return std::to_string(int(p.x)) + "," + std::to_string(int(p.y)) + "," +
           std::to_string(p.plane);
}

CompassIntProcs TestProcs() {
    CompassIntProcs p = CompassIntQuietProcs();
    p.clockMs = [] { return s_now; };
    p.heroCount = [] { return uint32_t(s_heroes.size()); };
    p.hero = [](uint32_t i, uint32_t* agent, AgentPoint* flag) {
        if (i >= s_heroes.size())
            return false;
        *agent = s_heroes[i].first;
        *flag = s_heroes[i].second;
        return true;
    };
    p.partyFlagPoint = [] { return s_party; };
    p.sendHeroFlag = [](uint32_t agent, const AgentPoint& point) {
        s_sent.push_back("hero " + std::to_string(agent) + " " + PointText(point));
    };
    p.sendPartyFlag = [](const AgentPoint& point) { s_sent.push_back("party " + PointText(point)); };
    p.sendDrawing = [](uint32_t id, uint32_t count, const int32_t* xs, const int32_t* ys) {
        std::vector<int32_t> b{int32_t(id)};
        for (uint32_t i = 0; i < count; ++i) {
            b.push_back(xs[i]);
            b.push_back(ys[i]);
        }
        s_batches.push_back(b);
    };
    p.agentPosition = [](uint32_t agent, Coord2f* out) {
        if (!agent || agent != s_pingAgent)
            return false;
        *out = s_pingAgentPos;
        return true;
    };
    p.groundUnderScreen = [](Coord2f screen, AgentPoint* out) {
        if (screen.x < 0)
            return false;
        *out = AgentPoint{screen.x * 10, screen.y * 10, 2, 0};
        return true;
    };
    p.flagGhostShow = [](uint32_t flag, const AgentPoint&) {
        s_ghosts.push_back("show " + std::to_string(flag));
    };
    p.flagGhostRemove = [](uint32_t flag) { s_ghosts.push_back("remove " + std::to_string(flag)); };
    p.playSound = [](uint32_t file) { s_sounds.push_back(file); };
    p.frameVisible = [](uint32_t) { return true; };
    p.invalidate = [](uint32_t) { ++s_invalidated; };
    return p;
}
const CompassIntProcs s_testProcs = TestProcs();

// A disc of side 200 at y 20..220, centred on the world origin, north up.
constexpr CompassView VIEW{Rect2f{0, 20, 200, 220}, Coord2f{0, 0}, Coord2f{0, 1}, Coord2f{0, 1}};
constexpr uint32_t FRAME = 4242;

class CompassCanvasTest : public ::testing::Test {
  protected:
    void SetUp() override {
        s_now = 1000;
        s_heroes.clear();
        s_party = AgentPoint{INFINITY, INFINITY, 0, 0};
        s_sent.clear();
        s_batches.clear();
        s_sounds.clear();
        s_ghosts.clear();
        s_invalidated = 0;
        s_pingAgent = 0;
        CompassIntSetProcs(&s_testProcs);
        m_canvas = CompassCanvasOf(FRAME, true);
        m_canvas->Update(VIEW);
    }
    void TearDown() override {
        CompassCanvasRelease(FRAME);
        CompassIntSetProcs(nullptr);
    }
    // Lets ms pass, then updates.
    void Step(uint32_t ms) {
        s_now += ms;
        m_canvas->Update(VIEW);
    }
    // The frame point of a world point.
    static Coord2f At(float x, float y) { return CompassWorldToFrame(VIEW, Coord2f{x, y}); }
    void Receive(uint32_t sender, uint32_t id, std::vector<int32_t> xy) {
        Drawing(FRAME, {sender, id, xy.size() / 2, xy.data()});
    }
    CCompassCanvas* m_canvas = nullptr;
};

TEST_F(CompassCanvasTest, PingsFadeGrowAndExpire) {
    m_canvas->AddPing(Coord2f{0, 0}, 0x80FF0000);
    EXPECT_EQ(s_sounds, std::vector<uint32_t>{COMPASS_PING_SOUND});
    struct Case {
        uint32_t ms; // since the ping
        uint32_t markAlpha, waveAlpha;
        float waveScale;
    };
    // The mark keeps its alpha for 2 s and fades in the third; the wave restarts every second
    // and is drawn 0.4 times as large after the first.
    const Case cases[] = {
        {500, 0x80, uint32_t(std::floor(128 * 0.75f)), 2.0f},
        {1500, 0x80, uint32_t(std::floor(128 * 0.75f)), 1 / 0.2f},
        {2500, uint32_t(std::floor(128 * 0.75f)), uint32_t(std::floor(128 * 0.75f)), 1 / 0.2f},
    };
    uint32_t elapsed = 0;
    for (const Case& c : cases) {
        Step(c.ms - elapsed);
        elapsed = c.ms;
        ASSERT_EQ(m_canvas->Pings().Count(), 1u) << c.ms;
        const CompassPing& p = m_canvas->Pings()[0];
        EXPECT_EQ(p.markColour >> 24, c.markAlpha) << c.ms;
        EXPECT_EQ(p.waveColour >> 24, c.waveAlpha) << c.ms;
        EXPECT_NEAR(p.waveScale, c.waveScale, 1e-3f) << c.ms;
        EXPECT_NEAR(p.mark.x, 100, 1e-3f);
        EXPECT_NEAR(p.mark.y, 120, 1e-3f);
    }
    const int before = s_invalidated;
    Step(501);
    EXPECT_EQ(m_canvas->Pings().Count(), 0u);
    EXPECT_GT(s_invalidated, before);
}

TEST_F(CompassCanvasTest, NinthPingIsDroppedAndFarPingsStayInside) {
    for (int i = 0; i < 9; ++i)
        m_canvas->AddPing(Coord2f{6000, 0}, COMPASS_RED);
    EXPECT_EQ(m_canvas->Pings().Count(), COMPASS_PINGS_MAX);
    Step(16);
    // 6000 units lies past the rim: the mark sits on the circle of radius 0.375.
    EXPECT_NEAR(m_canvas->Pings()[0].mark.x, 100 + 0.375f * 200, 1e-2f);
    EXPECT_NEAR(m_canvas->Pings()[0].mark.y, 120, 1e-2f);
}

TEST_F(CompassCanvasTest, AgentPingFollowsItsAgentUntilTheViewGoes) {
    m_canvas->AddAgentPing(0);
    EXPECT_EQ(m_canvas->Pings().Count(), 0u);
    s_pingAgent = 9;
    s_pingAgentPos = Coord2f{450, 0};
    const uintptr_t party[3] = {1, 9, 0}; // the called target
    CompassCanvasNotify(FRAME, 0x10000113, party, nullptr);
    Step(16);
    ASSERT_EQ(m_canvas->Pings().Count(), 1u);
    EXPECT_EQ(m_canvas->Pings()[0].kind, COMPASS_PING_AGENT);
    EXPECT_FLOAT_EQ(m_canvas->Pings()[0].x, 450);
    EXPECT_NEAR(m_canvas->Pings()[0].waveScale, 2 / 0.016f, 1e-1f);
    s_pingAgent = 0;
    Step(16);
    EXPECT_EQ(m_canvas->Pings().Count(), 0u);
}

TEST_F(CompassCanvasTest, FlagsShowMoveAndGoAway) {
    s_heroes = {{31, {INFINITY, INFINITY, 0, 0}}, {32, {INFINITY, INFINITY, 0, 0}},
                {33, {INFINITY, INFINITY, 0, 0}}, {34, {INFINITY, INFINITY, 0, 0}}};
    m_canvas->ShowFlag(34, AgentPoint{6000, 0, 0, 0}, false);
    m_canvas->ShowFlag(0, AgentPoint{INFINITY, INFINITY, 3, 0}, true);
    m_canvas->ShowFlag(77, AgentPoint{1, 1, 0, 0}, false); // not an active hero
    Step(16);
    // Hero 4 shares hero 1's picture; a flag past the rim is drawn on it.
    ASSERT_TRUE(m_canvas->Flag(4).shown);
    EXPECT_EQ(m_canvas->Flag(4).image, 1u);
    EXPECT_NEAR(m_canvas->Flag(4).pos.x, 100 + COMPASS_DISC_RADIUS * 200, 1e-2f);
    EXPECT_NEAR(m_canvas->Flag(4).scale, 200.0f / 256 * 32, 1e-3f);
    // (+inf, +inf) on another plane still shows a flag; onMarker picks the marker picture.
    ASSERT_TRUE(m_canvas->Flag(0).shown);
    EXPECT_EQ(m_canvas->Flag(0).image, 4u);
    EXPECT_EQ(m_canvas->Flag(0).scale, 0.0f); // no place on the disc: drawn at no size
    EXPECT_EQ(s_ghosts, (std::vector<std::string>{"show 4", "show 0"}));
    EXPECT_EQ(s_sounds, (std::vector<uint32_t>{COMPASS_FLAG_SOUND, COMPASS_FLAG_SOUND}));
    m_canvas->ShowFlag(34, AgentPoint{INFINITY, INFINITY, 0, 0}, false);
    EXPECT_FALSE(m_canvas->Flag(4).shown);
    EXPECT_EQ(s_ghosts.back(), "remove 4");
    // A point that is no number neither shows nor moves a flag.
    const size_t ghosts = s_ghosts.size(), sounds = s_sounds.size();
    m_canvas->ShowFlag(34, AgentPoint{NAN, 5, 0, 0}, false);
    EXPECT_FALSE(m_canvas->Flag(4).shown);
    m_canvas->ShowFlag(0, AgentPoint{5, NAN, 1, 0}, false);
    EXPECT_EQ(m_canvas->Flag(0).x, INFINITY); // still where the last good point put it
    EXPECT_EQ(s_ghosts.size(), ghosts);
    EXPECT_EQ(s_sounds.size(), sounds);
}

// The flag messages ask whether the flag's world point lies on a map marker, which picks the
// marker picture.
TEST_F(CompassCanvasTest, FlagMessagesAskTheMarkersForTheirPicture) {
    s_heroes = {{31, {INFINITY, INFINITY, 0, 0}}};
    const auto onMarker = [](Coord2f world) { return world.x == 500 && world.y == 600; };
    const auto word = [](float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof(bits));
        return uintptr_t(bits);
    };
    const struct {
        bool hero;
        float x, y;
        uint32_t flag, image;
    } cases[] = {{true, 500, 600, 1, 5},
                 {true, 400, 600, 1, 1},
                 {false, 500, 600, 0, 4},
                 {false, 500, 700, 0, 0}};
    for (const auto& c : cases) {
        m_canvas->ShowFlag(c.hero ? 31 : 0, AgentPoint{INFINITY, INFINITY, 0, 0}, false);
        if (c.hero) {
            const UiMsgHeroMoveToPoint flag = {
                .agent = 31, .x = word(c.x), .y = word(c.y), .plane = 0, .extra = 0};
            CompassCanvasNotify(FRAME, UI_MSG_CHAR_HERO_MOVE_TO_POINT, &flag, onMarker);
        } else {
            const UiMsgCompassPoint flag = {.x = word(c.x), .y = word(c.y), .plane = 0, .extra = 0};
            CompassCanvasNotify(FRAME, UI_MSG_CHAR_COMPASS_POINT, &flag, onMarker);
        }
        ASSERT_TRUE(m_canvas->Flag(c.flag).shown) << c.x;
        EXPECT_EQ(m_canvas->Flag(c.flag).image, c.image) << c.x;
        EXPECT_EQ(m_canvas->Flag(c.flag).x, c.x);
        EXPECT_EQ(m_canvas->Flag(c.flag).y, c.y);
    }
}

TEST_F(CompassCanvasTest, FlagCommandsGoToTheRightHeroAndOnlyForPlacedFlags) {
    s_heroes = {{31, {5, 5, 0, 0}}, {32, {INFINITY, INFINITY, 0, 0}}, {33, {7, 7, 1, 0}}};
    s_party = AgentPoint{1, 2, 0, 0};
    CompassRemoveFlags(COMPASS_FLAG_NONE);
    EXPECT_EQ(s_sent, (std::vector<std::string>{"party none", "hero 31 none", "hero 33 none"}));
    s_sent.clear();
    CompassRemoveFlags(2); // not placed
    CompassPlaceFlagAtPoint(2, Coord2f{100, 200});
    CompassPlaceFlagAtPoint(5, Coord2f{100, 200}); // no fifth hero
    CompassPlaceFlagAtPoint(COMPASS_FLAG_NONE, Coord2f{100, 200});
    CompassPlaceFlagAtScreen(0, Coord2f{3, 4});
    CompassPlaceFlagAtScreen(0, Coord2f{-1, 4}); // nothing under the point
    EXPECT_EQ(s_sent, (std::vector<std::string>{"hero 32 100,200,0", "party 30,40,2"}));
}

TEST_F(CompassCanvasTest, AClickIsAPingAndSendsOneKnot) {
    m_canvas->BeginDrawing(At(960, 192));
    m_canvas->EndDrawing(At(960, 192));
    ASSERT_EQ(m_canvas->Pings().Count(), 1u);
    EXPECT_EQ(m_canvas->Pings()[0].colour, COMPASS_RED);
    EXPECT_EQ(m_canvas->DrawingCount(), 0u);
    Step(250);
    ASSERT_EQ(s_batches.size(), 1u);
    EXPECT_EQ(s_batches[0], (std::vector<int32_t>{7, 10, 2}));
    // Others see a one-knot drawing as a red ping at 96 times the knot.
    CCompassCanvas* other = CompassCanvasOf(FRAME + 1, true);
    CompassCanvasUpdate(FRAME + 1, VIEW);
    Drawing(FRAME + 1, {55, 7, 1, &s_batches[0][1]});
    ASSERT_EQ(other->Pings().Count(), 1u);
    EXPECT_FLOAT_EQ(other->Pings()[0].x, 960);
    EXPECT_FLOAT_EQ(other->Pings()[0].y, 192);
    CompassCanvasRelease(FRAME + 1);
    EXPECT_EQ(CompassCanvasOf(FRAME + 1, false), nullptr);
}

TEST_F(CompassCanvasTest, AStrokeIsSentInBatchesAndBlocksTheNextUntilSent) {
    m_canvas->BeginDrawing(At(0, 0));
    for (int i = 1; i <= 20; ++i) {
        s_now += 30;
        m_canvas->ContinueDrawing(At(96.0f * i, 0));
    }
    m_canvas->EndDrawing(At(96.0f * 21, 0));
    EXPECT_EQ(m_canvas->WaitingKnots(), 22u);
    m_canvas->BeginDrawing(At(0, 0)); // refused: the last batch is unsent
    EXPECT_EQ(m_canvas->DrawingCount(), 1u);
    Step(250);
    // The start knot, twenty steps and the end; a message holds 16, the rest follows.
    ASSERT_EQ(s_batches.size(), 2u);
    EXPECT_EQ(s_batches[0].size(), 1u + 2 * 16);
    EXPECT_EQ(s_batches[1].size(), 1u + 2 * 6);
    EXPECT_EQ(s_batches[0][0], 7);
    EXPECT_EQ(s_batches[0][1], 0);
    EXPECT_EQ(s_batches[1].back(), 0);
    EXPECT_EQ(s_batches[1][s_batches[1].size() - 2], 21);
    m_canvas->BeginDrawing(At(0, 0));
    EXPECT_EQ(m_canvas->DrawingCount(), 2u);
    EXPECT_NE(m_canvas->Find(COMPASS_SENDER_LOCAL, 6), nullptr);
}

TEST_F(CompassCanvasTest, LocalIdsRunFromSevenDownThenCountUp) {
    for (uint32_t i = 0; i < 9; ++i) {
        m_canvas->BeginDrawing(At(0, 0));
        s_now += 30;
        m_canvas->ContinueDrawing(At(500, 0));
        m_canvas->EndDrawing(At(500, 0));
        Step(250);
        Step(250);
    }
    ASSERT_EQ(s_batches.size(), 9u);
    std::vector<int32_t> ids;
    for (const auto& b : s_batches)
        ids.push_back(b[0]);
    EXPECT_EQ(ids, (std::vector<int32_t>{7, 6, 5, 4, 3, 2, 1, 0, 8}));
    // Once their knots are older than 5 s the drawings go and their ids are free again.
    Step(5100);
    EXPECT_EQ(m_canvas->DrawingCount(), 0u);
}

TEST_F(CompassCanvasTest, ReplayedBatchesUnrollAndLinesBuildTheirRibbons) {
    Receive(55, 3, {0, 0, 10, 0, 20, 0, 30, 0, 40, 0, 50, 0, 60, 0, 70, 0, 80, 0, 90, 0});
    ASSERT_NE(m_canvas->Find(55, 3), nullptr);
    Step(0);
    // Nothing is due yet: every knot is still fading in, the first a full step away.
    EXPECT_EQ(m_canvas->Vertices().Count(), 2u * (4 * 10 - 3));
    EXPECT_EQ(m_canvas->Indices().Count(), 24u * (10 - 1));
    EXPECT_EQ(m_canvas->Vertices()[0].color >> 24, 0u);
    Step(250);
    const FrameDynasetVertex& last = m_canvas->Vertices()[m_canvas->Vertices().Count() - 1];
    EXPECT_GE(last.color >> 24, 250u);
    EXPECT_FLOAT_EQ(last.v, 0.5f);
    EXPECT_FLOAT_EQ(m_canvas->Vertices()[0].v, 0.0f);
    // A later batch under the same key extends the line.
    Receive(55, 3, {100, 0});
    EXPECT_EQ(m_canvas->Find(55, 3)->knots.Count(), 11u);
    // Every index stays inside the vertices.
    Step(16);
    for (uint16_t i : m_canvas->Indices())
        EXPECT_LT(i, m_canvas->Vertices().Count());
}

TEST_F(CompassCanvasTest, HostileDrawingsAreRefused) {
    std::vector<int32_t> many(2 * 17, 1);
    Receive(55, 1, many);                   // more knots than a batch holds
    Receive(55, 2, {40000, 0, 1, 1});       // off the 16-bit grid
    Receive(COMPASS_SENDER_LOCAL, 7, {1, 1, 2, 2}); // claims to be this client
    Receive(COMPASS_SENDER_PATH, COMPASS_SENDER_PATH, {1, 1, 2, 2});
    Drawing(FRAME, {55, 4, 3, nullptr});
    CompassCanvasNotify(FRAME, UI_MSG_CHAR_COMPASS_DRAWING, nullptr, nullptr);
    EXPECT_EQ(m_canvas->DrawingCount(), 0u);
    EXPECT_EQ(m_canvas->Pings().Count(), 0u);
}

TEST_F(CompassCanvasTest, LinesFadeAndALoneKnotIsNotDrawn) {
    const Coord2f path[] = {{0, 0}, {1000, 0}, {NAN, 0}};
    m_canvas->SetPath(3, path);
    m_canvas->SetPath(3, path); // replaces the first
    EXPECT_EQ(m_canvas->DrawingCount(), 1u);
    EXPECT_EQ(m_canvas->Find(COMPASS_SENDER_PATH, COMPASS_SENDER_PATH)->knots.Count(), 2u);
    Step(2500);
    const uint32_t alpha = uint32_t(std::floor((1 - 0.25f) * 255));
    EXPECT_EQ(m_canvas->Vertices()[0].color, (alpha << 24) | 0xFFFF20u);
    // A line whose other knots have gone and that keeps one knot is not drawn.
    Receive(55, 1, {0, 0, 20, 20});
    Step(3000);
    EXPECT_EQ(m_canvas->Find(COMPASS_SENDER_PATH, COMPASS_SENDER_PATH), nullptr);
    EXPECT_EQ(m_canvas->Vertices().Count(), 2u * (4 * 2 - 3));
    Receive(55, 1, {40, 40});
    Step(2100);
    ASSERT_NE(m_canvas->Find(55, 1), nullptr);
    EXPECT_EQ(m_canvas->Find(55, 1)->knots.Count(), 1u);
    EXPECT_EQ(m_canvas->Vertices().Count(), 0u);
    EXPECT_EQ(m_canvas->Indices().Count(), 0u);
}

TEST(CompassGrid, WorldPointsRoundToTheGridAndStayInside) {
    EXPECT_EQ(CompassGridOf(95), 1);
    EXPECT_EQ(CompassGridOf(-47), 0);
    EXPECT_EQ(CompassGridOf(-49), -1);
    EXPECT_EQ(CompassGridOf(1e9f), 32767);
    EXPECT_EQ(CompassGridOf(-1e9f), -32768);
    EXPECT_EQ(CompassGridOf(NAN), -32768);
    Coord2f world{0, 0};
    uint32_t colour = 0;
    const uintptr_t ping[2] = {0xFFFE0003, 0x8000FF00};
    ASSERT_TRUE(CompassPingDecode(ping, &world, &colour));
    EXPECT_FLOAT_EQ(world.x, 3 * 96.0f);
    EXPECT_FLOAT_EQ(world.y, -2 * 96.0f);
    EXPECT_EQ(colour, 0x8000FF00u);
}

// The frame hands out its image lists as the compass frame does.
CompassImages s_frameImages{nullptr, nullptr};
int PlainProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == COMPASS_MSG_GET_IMAGES && p2) {
        *static_cast<CompassImages*>(p2) = s_frameImages;
        return 1;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// The canvas's models through the frame renderer's stand-in, with art for every file and a
// frame to draw on.
class CompassCanvasModelTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        frametest::TestRenderer().grTextureLoad = [](const char16_t*, uint32_t) {
            return FrameHostRenderer()->grTextureCreateSolid(0xFFFFFFFFu);
        };
        s_now = 1000;
        s_heroes.clear();
        s_party = AgentPoint{INFINITY, INFINITY, 0, 0};
        s_sounds.clear();
        s_ghosts.clear();
        s_invalidated = 0;
        s_pingAgent = 0;
        CompassIntSetProcs(&s_testProcs);
        const char16_t art[] = u"flags";
        s_frameImages.flags =
            FrameImageListCreate(17, 7, 18, Coord2u{32, 32}, Coord2u{128, 64}, art, 8);
        m_frame = Ctl(PlainProc, 0, 0, 0, 200, 220, nullptr, 13);
        m_canvas = CompassCanvasOf(m_frame, true);
        m_canvas->Update(VIEW);
    }
    void TearDown() override {
        CompassCanvasRelease(m_frame);
        FrameDestroy(m_frame);
        HandleClose(s_frameImages.flags);
        s_frameImages.flags = nullptr;
        CompassIntSetProcs(nullptr);
        UiCtlTextTest::TearDown();
    }
    void Step(uint32_t ms) {
        s_now += ms;
        m_canvas->Update(VIEW);
    }
    // The {layer, model count} of each model the canvas puts on the content.
    std::vector<std::pair<unsigned, unsigned>> Drawn() {
        ctltest::s_ctlLayerModels.clear();
        m_canvas->Draw(m_frame);
        return ctltest::s_ctlLayerModels;
    }
    uint32_t m_frame = 0;
    CCompassCanvas* m_canvas = nullptr;
};
using Layers = std::vector<std::pair<unsigned, unsigned>>;

// A line handed to the canvas is in the line model's fill of the very update that takes it:
// pairs of vertices across the curve at each knot and three steps between, joined by two
// triangles a step, and no content rebuild asked for.
TEST_F(CompassCanvasModelTest, ALineShowsInTheFillOfTheUpdateThatTakesIt) {
    const FrameGrLog& log = FrameGrLogGet();
    EXPECT_EQ(Drawn(), (Layers{{4, 1}}));
    const unsigned fills = log.dynasetFills;
    const Coord2f path[] = {{0, 0}, {2250, 0}};
    m_canvas->SetPath(2, path);
    m_canvas->Update(VIEW);
    EXPECT_EQ(log.dynasetFills, fills + 1);
    EXPECT_EQ(log.dynasetRefusals, 0u);
    EXPECT_EQ(s_invalidated, 0);
    // From (100, 100) to (140.625, 100) of the disc rectangle; the curve's x at t = 0.25, 0.5
    // and 0.75 is 100 + 40.625 (-t^3 + 1.5 t^2 + 0.5 t).
    const float xs[5] = {100, 108.251953f, 120.3125f, 132.373047f, 140.625f};
    const float vs[5] = {0, 0.25f, 0.25f, 0.25f, 0.5f};
    ASSERT_EQ(log.lastDynasetVertexCount, 10u);
    for (unsigned i = 0; i < 10; ++i) {
        const FrameDynasetVertex& got = log.lastDynasetVertices[i];
        EXPECT_NEAR(got.x, xs[i / 2], 1e-3f) << i;
        EXPECT_NEAR(got.y, i % 2 ? 101.92f : 98.08f, 1e-3f) << i;
        EXPECT_EQ(got.z, 0.0f) << i;
        EXPECT_EQ(got.color, COMPASS_PATH_COLOUR) << i;
        EXPECT_EQ(got.u, i % 2 ? 0.5f : 0.0f) << i;
        EXPECT_EQ(got.v, vs[i / 2]) << i;
    }
    ASSERT_EQ(log.lastDynasetIndexCount, 24u);
    for (unsigned step = 0; step < 4; ++step) {
        const unsigned b = 2 * step;
        const uint16_t want[6] = {uint16_t(b), uint16_t(b + 2), uint16_t(b + 1),
                                  uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 3)};
        for (unsigned k = 0; k < 6; ++k)
            EXPECT_EQ(log.lastDynasetIndices[6 * step + k], want[k]) << step << " " << k;
    }
    EXPECT_EQ(log.lastDynasetMin.x, 0.0f);
    EXPECT_EQ(log.lastDynasetMax.x, 256.0f);
    EXPECT_EQ(log.lastDynasetMax.z, 256.0f);
    // The same single model holds it on the content.
    EXPECT_EQ(Drawn(), (Layers{{4, 1}}));
    // Once the knots have aged out the model is emptied, bounds and all.
    Step(5100);
    EXPECT_EQ(log.lastDynasetVertexCount, 0u);
    EXPECT_EQ(log.lastDynasetIndexCount, 0u);
    EXPECT_EQ(log.lastDynasetMax.x, 0.0f);
    EXPECT_EQ(s_invalidated, 0);
}

// Pings and flags have models of their own on the content. A ping that goes while the compass
// rebuilds its content asks for no rebuild (the one under way draws the pings left); one that
// goes in a frame's update does.
TEST_F(CompassCanvasModelTest, PingsAndFlagsAreDrawnAndAGonePingRebuildsOnlyOutsideARebuild) {
    const FrameGrLog& log = FrameGrLogGet();
    s_heroes = {{31, {INFINITY, INFINITY, 0, 0}}};
    m_canvas->AddPing(Coord2f{0, 0}, COMPASS_RED);
    m_canvas->ShowFlag(31, AgentPoint{450, 0, 0, 0}, false);
    EXPECT_EQ(s_invalidated, 2); // a new ping and a new flag each need the content rebuilt
    Step(16);
    // The flag's icon is the last model placed: at its disc point, 32 of the disc's 256.
    const float side = 200.0f / 256 * 32;
    const float icon[12] = {side, 0, 0, 108.125f, 0, side, 0, 120, 0, 0, side, 0};
    for (unsigned i = 0; i < 12; ++i)
        EXPECT_NEAR(log.lastWorldMatrix[i], icon[i], 1e-3f) << i;
    EXPECT_EQ(Drawn(), (Layers{{4, 1}, {8, 1}, {8, 1}, {8, 1}}));

    s_invalidated = 0;
    s_now += 3000;
    m_canvas->Update(VIEW, true);
    EXPECT_EQ(m_canvas->Pings().Count(), 0u);
    EXPECT_EQ(s_invalidated, 0);
    EXPECT_EQ(Drawn(), (Layers{{4, 1}, {8, 1}}));

    m_canvas->AddPing(Coord2f{0, 0}, COMPASS_RED);
    s_invalidated = 0;
    Step(3001);
    EXPECT_EQ(m_canvas->Pings().Count(), 0u);
    EXPECT_EQ(s_invalidated, 1);
}

// Peers may send any number of drawings: the lines that fit the model's 16-bit indices are
// drawn, the rest left out, and the fill is never refused.
TEST_F(CompassCanvasModelTest, MoreLinesThanTheModelHoldsAreLeftOut) {
    const FrameGrLog& log = FrameGrLogGet();
    std::vector<int32_t> knots;
    for (int32_t k = 0; k < int32_t(COMPASS_DRAWING_KNOTS_MAX); ++k) {
        knots.push_back(k);
        knots.push_back(-k);
    }
    // 122 vertices a line of 16 knots: 600 lines would need 73200.
    for (uint32_t id = 0; id < 600; ++id) {
        Drawing(m_frame, {55, id, COMPASS_DRAWING_KNOTS_MAX, knots.data()});
    }
    Step(1000);
    EXPECT_EQ(log.dynasetRefusals, 0u);
    EXPECT_EQ(log.lastDynasetVertexCount, m_canvas->Vertices().Count());
    EXPECT_EQ(m_canvas->Vertices().Count(), (FRAME_DYNASET_MAX_VERTICES / 122) * 122);
    for (uint16_t i : m_canvas->Indices())
        ASSERT_LT(i, m_canvas->Vertices().Count());
}

} // namespace compasscanvastest
} // namespace
