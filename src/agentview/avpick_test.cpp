/*
 * Checks the cycle score on its own, then drives cycling and picking through the view manager with
 * test views at known positions. The fixtures build on one another: the first puts the controlled
 * agent at the origin, the next makes both transforms the identity, and the last sets up a camera
 * and a frame step so that rays can be cast. Cycle state and transform stacks outlive a test body,
 * so set-up and tear-down bracket them.
 */
#include "agentview/avpick.h"

#include "gr/xform.h"
#include "agentview/avmgr.h"
#include "agentview/avview_test_util.h"

#include <cmath>
#include <numbers>

namespace {

using namespace IAgentView;
using avviewtest::AvViewTest;
using avviewtest::TestView;

constexpr uint32_t PICK_QUERY = 0x10000;
constexpr uint32_t PICK_OTHER_QUERY = 0x20000;
constexpr float PICK_PI = std::numbers::pi_v<float>;

// The expected scores are distance + angle * 3.1830988 + weight * 750: a half turn costs 10 and a
// quarter turn 5, so 100 units straight behind score 110. Bearings must be compared around the
// circle, as 2 pi - 0.1 and 0.0997 are only 0.2 radians apart. The limit itself still scores: 4500
// passes, 3800 + 750 = 4550 does not.
TEST(AvCycleScore, AngleDistanceAndWeightAddUp) {
    const struct {
        const char* name;
        float facing;
        Coord2f at;
        float weight;
        bool scores;
        float score;
    } cases[] = {
        {"straight ahead", 0, {100, 0}, 0, true, 100},
        {"straight behind", 0, {-100, 0}, 0, true, 100 + PICK_PI * 3.1830988f},
        {"to the left", 0, {0, 100}, 0, true, 100 + PICK_PI / 2 * 3.1830988f},
        {"to the right", 0, {0, -100}, 0, true, 100 + PICK_PI / 2 * 3.1830988f},
        {"facing across the zero bearing", 2 * PICK_PI - 0.1f, {100, 10}, 0, true,
         (0.1f + std::atan2(10.0f, 100.0f)) * 3.1830988f + std::hypot(100.0f, 10.0f)},
        {"a weight pushes back", 0, {100, 0}, 1, true, 850},
        {"just within", 0, {4500, 0}, 0, true, 4500},
        {"too far", 0, {4600, 0}, 0, false, 0},
        {"weighted past the limit", 0, {3800, 0}, 1, false, 0},
        {"not a number", 0, {NAN, 0}, 0, false, 0},
    };
    for (const auto& c : cases) {
        float score = -1;
        EXPECT_EQ(AvCycleScore({0, 0}, c.facing, c.at, c.weight, &score), c.scores) << c.name;
        if (c.scores) {
            EXPECT_NEAR(score, c.score, 0.01f) << c.name;
        }
    }
}

// The base class decides the match; the weight it left is then overwritten, on a mismatch too. A
// test can so change the score without changing which queries match.
class WeightedView : public TestView {
  public:
    WeightedView(uint32_t agent, float weight) : TestView(agent, AV_VIEW_TYPE_CHAR), m_weight(weight) {}
    bool MatchFlags(uint32_t query, float* weight) override {
        const bool match = TestView::MatchFlags(query, weight);
        *weight = m_weight;
        return match;
    }
    float m_weight;
};

// The controlled agent stands at the origin facing +x and matches no query.
class AvPickTest : public AvViewTest {
  protected:
    // The cycle lives outside the fixture, so it is cleared here and in TearDown; agents visited
    // by one test would otherwise count as visited in the next.
    void SetUp() override {
        AvViewTest::SetUp();
        ManagerCycleReset();
        m_self = Add(1);
        m_self->m_position = {0, 0, 0};
        ManagerSetControlledAgent(1);
    }
    void TearDown() override {
        ManagerCycleReset();
        AvViewTest::TearDown();
    }
    // Position and bits are set after the view is added, so a step has to read them from the view
    // when it runs.
    static TestView* At(uint32_t agent, Coord3f position, uint32_t bits = PICK_QUERY) {
        TestView* view = Add(agent);
        view->m_position = position;
        view->m_matchBits = bits;
        return view;
    }
    static uint32_t Id(const CAgentView* view) { return view ? view->AgentId() : 0; }
    TestView* m_self = nullptr;
};

// Agents 2, 3, 5 and 4 score 100, 101, 105 and 110, which gives the order. The visited list is
// then 2 3 5 4; with nothing new left, each next moves the head to the end, giving 3 5 4 2 and
// then 5 4 2 3. Stepping back from 3 walks that list to 2 and 4.
TEST_F(AvPickTest, CyclingVisitsNearestFirstAndWraps) {
    At(2, {100, 0, 0});
    At(3, {101, 0, 0});
    At(4, {-100, 0, 0}); // behind: 110
    At(5, {105, 0, 0});
    At(6, {4600, 0, 0}); // never
    const struct {
        const char* step;
        uint32_t expected;
    } steps[] = {{"first", 2}, {"next", 3}, {"next", 5}, {"next", 4},
                 {"next", 2}, // wraps: 2 moves to the end
                 {"next", 3}, {"prev", 2}, {"prev", 4}, {"next", 2}};
    for (const auto& s : steps) {
        CAgentView* got = std::string(s.step) == "first" ? ManagerCycleFirst(PICK_QUERY)
                          : std::string(s.step) == "next" ? ManagerCycleNext(PICK_QUERY)
                                                          : ManagerCyclePrev(PICK_QUERY);
        EXPECT_EQ(Id(got), s.expected) << s.step;
        EXPECT_EQ(ManagerCycleCurrent(), got);
    }
}

// The weight makes agent 2 the farthest by score, 850 against 200 and 300, though it stands
// nearest. Each step back past the head puts the largest unvisited score in front: 3, then 2 3,
// then 4 2 3. Next from 4 is therefore 2.
TEST_F(AvPickTest, PrevTakesTheFarthestUnvisitedAndWeightsPushBack) {
    auto* heavy = new WeightedView(2, 1); // 100 + 750
    heavy->m_position = {100, 0, 0};
    heavy->m_matchBits = PICK_QUERY;
    ASSERT_TRUE(ManagerAddAgent(heavy));
    At(3, {200, 0, 0});
    At(4, {300, 0, 0});
    EXPECT_EQ(Id(ManagerCycleFirst(PICK_QUERY)), 3u);
    EXPECT_EQ(Id(ManagerCyclePrev(PICK_QUERY)), 2u); // nothing before 3: the largest score
    EXPECT_EQ(Id(ManagerCyclePrev(PICK_QUERY)), 4u); // then the remaining one, at the head
    EXPECT_EQ(Id(ManagerCycleNext(PICK_QUERY)), 2u);
}

TEST_F(AvPickTest, ANewQueryStartsAFreshCycle) {
    At(2, {100, 0, 0}, PICK_QUERY | PICK_OTHER_QUERY);
    At(3, {101, 0, 0}, PICK_QUERY | PICK_OTHER_QUERY);
    EXPECT_EQ(Id(ManagerCycleFirst(PICK_QUERY)), 2u);
    // The same agents match, but the visited list was dropped: 2 again, not 3.
    EXPECT_EQ(Id(ManagerCycleNext(PICK_OTHER_QUERY)), 2u);
    EXPECT_EQ(Id(ManagerCycleNext(PICK_OTHER_QUERY)), 3u);
    ManagerCycleReset();
    EXPECT_EQ(ManagerCycleCurrent(), nullptr);
    EXPECT_EQ(Id(ManagerCycleNext(PICK_OTHER_QUERY)), 2u);
}

TEST_F(AvPickTest, WithoutAControlledViewStepsAnswerNothingAndKeepTheCycle) {
    At(2, {100, 0, 0});
    At(3, {101, 0, 0});
    CAgentView* first = ManagerCycleFirst(PICK_QUERY);
    // Without a view for the controlled agent there is no origin to score from. Next, prev and
    // screen steps leave the visited list alone, so the cycle later goes on to 3; first clears it
    // even though it finds nothing.
    ManagerSetControlledAgent(77); // no view
    EXPECT_EQ(ManagerCycleNext(PICK_QUERY), nullptr);
    EXPECT_EQ(ManagerCyclePrev(PICK_QUERY), nullptr);
    EXPECT_EQ(ManagerCycleScreen(PICK_QUERY, 1), nullptr);
    EXPECT_EQ(ManagerCycleCurrent(), first);
    ManagerSetControlledAgent(1);
    EXPECT_EQ(Id(ManagerCycleNext(PICK_QUERY)), 3u);
    ManagerSetControlledAgent(77);
    EXPECT_EQ(ManagerCycleFirst(PICK_QUERY), nullptr);
    EXPECT_EQ(ManagerCycleCurrent(), nullptr);
}

TEST_F(AvPickTest, NothingInReachGivesNothing) {
    At(2, {4600, 0, 0});
    At(3, {100, 0, 0}, PICK_OTHER_QUERY);
    EXPECT_EQ(ManagerCycleFirst(PICK_QUERY), nullptr);
    EXPECT_EQ(ManagerCycleNext(PICK_QUERY), nullptr);
    EXPECT_EQ(ManagerCyclePrev(PICK_QUERY), nullptr);
}

TEST_F(AvPickTest, RemovingAVisitedViewMovesTheCycleOn) {
    TestView* a = At(2, {100, 0, 0});
    TestView* b = At(3, {101, 0, 0});
    TestView* c = At(4, {102, 0, 0});
    ManagerCycleFirst(PICK_QUERY);
    ManagerCycleNext(PICK_QUERY);
    ManagerCycleNext(PICK_QUERY); // visited 2, 3, 4; current 4
    ManagerRemoveAgent(b);   // not current: only leaves the list
    EXPECT_EQ(Id(ManagerCycleCurrent()), 4u);
    ManagerRemoveAgent(c); // current, no successor: the predecessor
    EXPECT_EQ(ManagerCycleCurrent(), a);
    At(5, {103, 0, 0});
    At(6, {104, 0, 0});
    ManagerCycleNext(PICK_QUERY);
    ManagerCycleNext(PICK_QUERY); // visited 2, 5, 6
    // Stepping back to 2 leaves 5 and 6 after it, so its removal has successors to choose from,
    // unlike the removal of 4 above. By then 5 matches nothing, which leaves 6.
    ManagerCyclePrev(PICK_QUERY);
    ManagerCyclePrev(PICK_QUERY); // current 2 again
    ASSERT_EQ(ManagerCycleCurrent(), a);
    ManagerFindAgent(5)->SetFlag(0, false);
    static_cast<TestView*>(ManagerFindAgent(5))->m_matchBits = 0; // no longer scores: skipped
    ManagerRemoveAgent(a);
    EXPECT_EQ(Id(ManagerCycleCurrent()), 6u);
    EXPECT_EQ(Id(ManagerCycleNext(PICK_QUERY)), 6u); // 5 was dropped on the way; 6 wraps to itself
}

// The projection is the identity and so is the view: a point's screen x is x / z.
class AvPickScreenTest : public AvPickTest {
  protected:
    // Both stacks are pushed before they are overwritten, so one pop of each in TearDown brings
    // back the earlier transforms.
    void SetUp() override {
        AvPickTest::SetUp();
        for (uint32_t kind : {GR_TRANSFORM_PROJECTION, GR_TRANSFORM_VIEW}) {
            GrTransformPush(kind);
            GrTransformIdentity(kind);
        }
    }
    void TearDown() override {
        for (uint32_t kind : {GR_TRANSFORM_PROJECTION, GR_TRANSFORM_VIEW})
            GrTransformPop(kind, 1);
        AvPickTest::TearDown();
    }
};

// The first step right has no current view and lands on 3, the first one right of the centre.
// Nothing lies right of 4, so the step wraps to the leftmost, 2, and a step left from there wraps
// back to 4.
TEST_F(AvPickScreenTest, ScreenCyclingStepsSidewaysAndWraps) {
    At(2, {-50, 0, 100});  // -0.5
    At(3, {20, 0, 100});   // 0.2
    At(4, {80, 0, 100});   // 0.8
    At(5, {0, 0, -100});   // behind the camera
    At(6, {300, 0, 100});  // off the screen
    At(7, {10, 200, 100}); // above the screen
    const struct {
        int direction;
        uint32_t expected;
    } steps[] = {{1, 3}, {1, 4}, {1, 2}, {-1, 4}, {-1, 3}, {-1, 2}, {1, 3}};
    for (const auto& s : steps)
        EXPECT_EQ(Id(ManagerCycleScreen(PICK_QUERY, s.direction)), s.expected) << s.direction;

    // Alone on the screen: the current view stays.
    At(8, {10, 0, 100}, PICK_OTHER_QUERY);
    EXPECT_EQ(Id(ManagerCycleScreen(PICK_OTHER_QUERY, 1)), 8u);
    EXPECT_EQ(Id(ManagerCycleScreen(PICK_OTHER_QUERY, 1)), 8u);
    EXPECT_EQ(Id(ManagerCycleScreen(PICK_OTHER_QUERY, -1)), 8u);
    // Screen steps join the visited list: next finds nothing new and wraps to it.
    EXPECT_EQ(Id(ManagerCycleNext(PICK_OTHER_QUERY)), 8u);
}

// A camera at (-1000, 0, -50) looking along +x (z grows downward); the screen centre's ray runs
// through the middle of 100-high views standing on the x axis.
class AvPickRayTest : public AvPickScreenTest {
  protected:
    // The look-at replaces the identity on the level the base fixture pushed, so the same pop
    // removes it. The fake world's eye must equal the camera position given there.
    void SetUp() override {
        AvPickScreenTest::SetUp();
        GrTransformLookAt(GR_TRANSFORM_VIEW, {-1000, 0, -50}, {0, 0, -50}, {0, 0, -1});
        avviewtest::FakeWorld::eye = {-1000, 0, -50};
        ManagerSetControlledAgent(0);
    }
    // Files the views and marks those in range, as a drawn frame does.
    static void Frame() {
        // Must run after views or cell bits change and before the pick, which considers only views
        // marked in range.
        ManagerUpdate(0.1f);
        CArray<HANDLE> out;
        ManagerCollectModels(0.1f, &out);
    }
};

// From the camera, agent 4 is 200 away, 2 is 1000 and 3 is 1500. A controlled agent's distance
// replaces the default near limit: at x -900 it is 100, which lets 4 in; at x 200 it is 1200,
// which rules 2 out.
TEST_F(AvPickRayTest, PickTakesTheNearestHitBeyondTheNearLimit) {
    auto* weighted = new WeightedView(2, 0);
    weighted->m_position = {0, 0, 0};
    weighted->m_matchBits = PICK_QUERY;
    ASSERT_TRUE(ManagerAddAgent(weighted));
    At(3, {500, 0, 0});
    At(4, {-800, 0, 0}); // nearer than the default near limit of 500
    const struct {
        const char* name;
        uint32_t query;
        Coord2f screen;
        float weight;
        Coord3f controlled; // x > 9000: no controlled view
        uint32_t cellBits;
        uint32_t expected;
    } cases[] = {
        {"nearest beyond 500", PICK_QUERY, {0, 0}, 0, {9999, 0, 0}, 0x1, 2},
        {"controlled nearby", PICK_QUERY, {0, 0}, 0, {-900, 0, 0}, 0x1, 4},
        {"controlled beyond the first", PICK_QUERY, {0, 0}, 0, {200, 0, 0}, 0x1, 3},
        {"a weight pushes back", PICK_QUERY, {0, 0}, 5, {9999, 0, 0}, 0x1, 3},
        {"no match", PICK_OTHER_QUERY, {0, 0}, 0, {9999, 0, 0}, 0x1, 0},
        {"out of range", PICK_QUERY, {0, 0}, 0, {9999, 0, 0}, 0, 0},
        {"ray aside", PICK_QUERY, {0.5f, 0}, 0, {9999, 0, 0}, 0x1, 0},
        {"not a number", PICK_QUERY, {NAN, 0}, 0, {9999, 0, 0}, 0x1, 0},
    };
    for (const auto& c : cases) {
        weighted->m_weight = c.weight;
        m_self->m_position = c.controlled;
        ManagerSetControlledAgent(c.controlled.x > 9000 ? 0 : 1);
        avviewtest::FakeWorld::cellBits = c.cellBits;
        Frame();
        EXPECT_EQ(AvPickAgent(c.query, c.screen), c.expected) << c.name;
    }
}

// Agent 3 stands 400 aside at a depth of 1000, so screen x 0.4 aims straight at it. Each pick
// brings the marks in line with its own ray and query instead of adding to the earlier ones.
TEST_F(AvPickRayTest, CursorNearMarksFollowTheRay) {
    TestView* on = At(2, {0, 0, 0});
    TestView* beside = At(3, {0, -400, 0}); // screen right is -y
    Frame();
    // The flag on a view and its place in the list must agree. This reads both views, so it must
    // not be called once one is removed; the last check reads the count instead.
    const auto marked = [&] {
        std::vector<uint32_t> ids;
        CArray<CAgentView*>* list = ManagerCursorNearList();
        for (unsigned i = 0; i < list->Count(); ++i)
            ids.push_back((*list)[i]->AgentId());
        EXPECT_EQ(bool(on->Flags() & AV_VIEW_CURSOR_NEAR),
                  std::find(ids.begin(), ids.end(), 2u) != ids.end());
        EXPECT_EQ(bool(beside->Flags() & AV_VIEW_CURSOR_NEAR),
                  std::find(ids.begin(), ids.end(), 3u) != ids.end());
        return ids;
    };
    AvPickAgent(PICK_QUERY, {0, 0});
    EXPECT_EQ(marked(), std::vector<uint32_t>{2});
    AvPickAgent(PICK_QUERY, {0, 0}); // kept, not doubled
    EXPECT_EQ(marked(), std::vector<uint32_t>{2});
    AvPickAgent(PICK_QUERY, {0.4f, 0}); // the ray swings toward the other one
    EXPECT_EQ(marked(), std::vector<uint32_t>{3});
    AvPickAgent(PICK_OTHER_QUERY, {0.4f, 0}); // no longer matches
    EXPECT_EQ(marked(), std::vector<uint32_t>{});
    ManagerSuspend(); // suspended views are never marked
    AvPickAgent(PICK_QUERY, {0, 0});
    EXPECT_EQ(marked(), std::vector<uint32_t>{});
    ManagerResume();
    AvPickAgent(PICK_QUERY, {0, 0});
    ManagerRemoveAgent(on); // leaves the list with its view
    EXPECT_EQ(ManagerCursorNearList()->Count(), 0u);
}

} // namespace
