/*
 * Checks the flag-button control on a square of side 256: which control lies under a point, which
 * flags may be given, how hovering and clicks answer, and which picture and rectangle a state
 * gets. The control reads the game through a CompassIntProcs table, so the fixture installs one
 * whose entries read plain file variables. A test sets those variables and then calls the control,
 * and the new values count from that call on. The picture test needs no fixture, as it passes the
 * states as arguments.
 */
#include "ui/game/map/compass/compassaicontrol.h"

#include "ui/game/map/compass/compassint.h"
#include "ui/game/map/compass/compassint_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {
namespace compassaitest {

bool s_outpost = false;
bool s_helpers = false;
std::vector<AgentPoint> s_flags; // one per active hero
AgentPoint s_party{INFINITY, INFINITY, 0, 0};

// The lambdas capture nothing and read the file variables when called, so a test can change heroes
// or map between two calls without installing the table again. Hero i is agent 100 + i, and an
// index past the end answers false.
CompassIntProcs AiProcs() {
    CompassIntProcs p = CompassIntQuietProcs();
    p.inOutpost = [] { return s_outpost; };
    p.partyHasHelpers = [] { return s_helpers; };
    p.heroCount = [] { return uint32_t(s_flags.size()); };
    p.hero = [](uint32_t i, uint32_t* agent, AgentPoint* flag) {
        if (i >= s_flags.size())
            return false;
        *agent = 100 + i;
        *flag = s_flags[i];
        return true;
    };
    p.partyFlagPoint = [] { return s_party; };
    return p;
}
const CompassIntProcs s_aiProcs = AiProcs();

constexpr float SIDE = 256;
constexpr AgentPoint NONE{INFINITY, INFINITY, 0, 0};

// The point of the lower ring at q = a / |(a, b)| and radius r (of the side).
Coord2f OnRing(float q, float r = 0.42f) {
    // For q = -0.4 and r = 0.42, a is -0.168 and b about -0.385, which gives the point (85, 29.5)
    // in the square of 256. The root is negated to stay in the lower half, as y grows upwards.
    const float a = q * r, b = -std::sqrt(r * r - a * a);
    return Coord2f{(a + 0.5f) * SIDE, (b + 0.5f) * SIDE};
}

// The file variables outlive a test, so SetUp puts all of them back: two heroes without flags, no
// helpers, no outpost. TearDown takes the table out again.
class CompassAiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        s_outpost = s_helpers = false;
        s_flags = {NONE, NONE};
        s_party = NONE;
        CompassIntSetProcs(&s_aiProcs);
        m_ai.Resize(SIDE);
    }
    void TearDown() override { CompassIntSetProcs(nullptr); }
    CCompassAiControl m_ai;
};

TEST_F(CompassAiTest, TheRingSplitsIntoButtonsAndTheClearControl) {
    struct Case {
        Coord2f point;
        bool anyPlaced;
        uint32_t button;
        bool clear;
    };
    const Case cases[] = {
        {OnRing(-0.4f), false, 0, false},
        {OnRing(-0.1f), false, 1, false},
        {OnRing(0.2f), false, 2, false},
        {OnRing(0.5f), false, 3, false},
        {OnRing(0.7f), false, COMPASS_FLAG_NONE, false}, // clear-all only while a flag stands
        {OnRing(0.7f), true, COMPASS_FLAG_NONE, true},
        {OnRing(0.95f), true, COMPASS_FLAG_NONE, false},  // past the last control
        {OnRing(-0.4f, 0.3f), false, COMPASS_FLAG_NONE, false}, // inside the ring
        {OnRing(-0.4f, 0.49f), false, COMPASS_FLAG_NONE, false}, // outside it
        {Coord2f{OnRing(-0.1f).x, SIDE - OnRing(-0.1f).y}, true, COMPASS_FLAG_NONE, false}, // upper half
        {Coord2f{NAN, 10}, true, COMPASS_FLAG_NONE, false},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected answer, so a call that leaves *clear unwritten
        // fails.
        bool clear = !c.clear;
        EXPECT_EQ(CompassControlAt(c.point, SIDE, c.anyPlaced, &clear), c.button)
            << c.point.x << "," << c.point.y;
        EXPECT_EQ(clear, c.clear) << c.point.x << "," << c.point.y;
    }
}

TEST_F(CompassAiTest, AvailabilityFollowsHeroesPartyAndMap) {
    // Two heroes: the party flag and heroes 1 and 2.
    EXPECT_TRUE(CompassFlagAvailable(0));
    EXPECT_TRUE(CompassFlagAvailable(2));
    EXPECT_FALSE(CompassFlagAvailable(3));
    EXPECT_FALSE(CompassFlagAvailable(COMPASS_FLAG_NONE));
    s_flags.clear();
    EXPECT_FALSE(CompassButtonsWanted());
    s_helpers = true; // henchmen only
    EXPECT_TRUE(CompassButtonsWanted());
    EXPECT_FALSE(CompassFlagAvailable(1));
    s_flags = {NONE, NONE, NONE};
    s_outpost = true;
    // The outpost outweighs the rest: three heroes and helpers are present, yet no flag may be
    // given.
    for (uint32_t n = 0; n < COMPASS_FLAG_NONE; ++n)
        EXPECT_FALSE(CompassFlagAvailable(n)) << n;
}

TEST_F(CompassAiTest, AnUnavailableButtonNeitherHoversNorResolves) {
    EXPECT_FALSE(m_ai.Hover(OnRing(0.2f + 0.3f))); // hero 3 with two heroes
    EXPECT_EQ(m_ai.Hovered(), COMPASS_FLAG_NONE);
    EXPECT_FALSE(m_ai.HitTest(OnRing(-0.4f, 0.3f)));
    bool clear = false, unavailable = false;
    // Resolve still names the button and reports through the flag that it can't be used, whereas
    // Hover ignores it.
    EXPECT_EQ(m_ai.Resolve(OnRing(0.5f), &clear, &unavailable), 3u);
    EXPECT_TRUE(unavailable);
    EXPECT_TRUE(m_ai.Hover(OnRing(-0.1f)));
    EXPECT_FALSE(m_ai.Hover(OnRing(-0.12f))); // same button: nothing changes
    EXPECT_EQ(m_ai.Hovered(), 1u);
    EXPECT_TRUE(m_ai.HitTest(Coord2f{0, 0})); // hovering keeps the mouse
    // A hero flag beyond the buttons still makes the clear-all control live.
    s_flags = {NONE, NONE, NONE, NONE, {5, 5, 0, 0}};
    EXPECT_TRUE(m_ai.Hover(OnRing(0.7f)));
    EXPECT_TRUE(m_ai.ClearHover());
    EXPECT_TRUE(m_ai.MouseLeft());
    EXPECT_FALSE(m_ai.HitTest(Coord2f{0, 0}));
}

TEST(CompassAiImages, EachStateHasItsPicture) {
    struct Case {
        uint32_t button;
        bool available, hovered, placed;
        uint32_t mode, image;
    };
    // The pictures come in groups of four, with the button added: 0 plain, 4 hovered, 8 placed, 12
    // hovered while placed or chosen, 16 chosen, 20 unavailable. Button 2, chosen and placed but
    // not hovered, gives 16 + 2 = 18; unavailable overrides the other states.
    const Case cases[] = {
        {2, true, false, false, COMPASS_FLAG_NONE, 2},  {2, true, true, false, 8, 6},
        {2, true, false, true, COMPASS_FLAG_NONE, 10},  {2, true, true, true, 8, 14},
        {2, true, true, false, 2, 14},                  {2, true, false, true, 2, 18},
        {2, false, true, true, 2, 22},                  {0, true, false, false, 0, 16},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompassButtonImage(c.button, c.available, c.hovered, c.placed, c.mode), c.image)
            << c.button << c.available << c.hovered << c.placed << c.mode;
    EXPECT_EQ(CompassClearImage(true, false), 24u);
    EXPECT_EQ(CompassClearImage(false, true), 25u);
    EXPECT_EQ(CompassClearImage(false, false), 26u);
    const Rect2f b1 = CompassButtonRect(1, 256);
    EXPECT_FLOAT_EQ(b1.x0, 85);
    // A button's rectangle may begin below the frame's lower edge.
    EXPECT_FLOAT_EQ(b1.y0, -1);
    EXPECT_FLOAT_EQ(CompassClearRect(256).x1, 229);
}

} // namespace compassaitest
} // namespace
