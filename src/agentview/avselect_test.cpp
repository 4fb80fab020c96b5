#include "agentview/avselect.h"

#include "base/rtl/handle.h"
#include "agentview/avapi.h"
#include "agentview/avchar_test_util.h"
#include "agentview/avmgr.h"
#include "agentview/avpick.h"
#include "agentview/avview_test_util.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace IAgentView;
using avviewtest::TakeCalls;
using avviewtest::TestView;
using svckit::LogCapture;

// Must equal the enemy allegiance the selection compares with; any other value counts as not an
// enemy.
constexpr uint32_t SEL_ENEMY = 3;
constexpr uint32_t SEL_FRIEND = 1;

// The recording manager record with the real selection behind it; rings are recorded.
constexpr AvMgrProcs SELECT_PROCS = [] {
    // With these two entries replaced, ManagerRemoveAgent and ManagerSuspend act on the selection
    // without the tests calling it themselves.
    AvMgrProcs p = avviewtest::RECORDING_PROCS;
    p.selectRemoveAgent = AvSelectRemoveAgent;
    p.selectSuspend = AvSelectSuspend;
    return p;
}();

// The members are static because the procedure record holds plain function pointers, whose lambdas
// cannot capture a test object.
struct FakeGhosts {
    static inline std::vector<std::string> calls;
    static inline int next = 1;
    static inline bool fail = false;
    static inline void (*onEnd)(void*) = nullptr;
};
// Ghost "pointers" are small numbers; nothing reads through them.
constexpr AvSelectGhostProcs FAKE_GHOSTS = {
    .createAtPoint = [](uint32_t file, const Coord3f& at, uint32_t flags) -> void* {
        FakeGhosts::calls.push_back("create " + std::to_string(file) + " " +
                                    std::to_string(int(at.x)) + "," + std::to_string(int(at.y)) +
                                    " flags " + std::to_string(flags));
        // Numbers start at 1 in each test, so a made ghost is never null and the first one is
        // logged as "destroy 1".
        return FakeGhosts::fail ? nullptr : reinterpret_cast<void*>(uintptr_t(FakeGhosts::next++));
    },
    .setEndCallback = [](void*, void (*onEnd)(void*)) { FakeGhosts::onEnd = onEnd; },
    .destroy =
        [](void* ghost) {
            FakeGhosts::calls.push_back("destroy " + std::to_string(uintptr_t(ghost)));
            // Destruction starts: the end callback runs with the ghost.
            if (FakeGhosts::onEnd)
                FakeGhosts::onEnd(ghost);
        },
};

class AvSelectTest : public avchartest::AvCharModuleTest {
  protected:
    const AvCharProcs* Procs() const override { return &avchartest::QUIET_PROCS; }
    void SetUp() override {
        AvCharModuleTest::SetUp();
        AvMgrInstall(&SELECT_PROCS);
        AvSelectInit();
        // Records six words of each notice, the number of fields in UiMsgAgentTargetChanged.
        ui.Watch(UI_MSG_AGENT_TARGET_CHANGED, 6);
        FakeGhosts::calls.clear();
        FakeGhosts::fail = false;
        FakeGhosts::next = 1;
        FakeGhosts::onEnd = nullptr;
        AvSelectGhostInstall(&FAKE_GHOSTS);
        ManagerSetReferencePoint({0, 0, 0});
        AvSetCameraRay({0, 0, 0}, {1, 0, 0}); // facing +x
        // Drops the calls recorded during set-up so that a test sees just its own.
        TakeCalls();
    }
    // AvSelectFreeArt forgets the cursor before the default ghosts return; otherwise a small fake
    // number could reach the real destroy procedure.
    void TearDown() override {
        AvCharModuleTest::TearDown();
        AvSelectFreeArt();
        AvSelectGhostInstall(nullptr);
        ManagerCycleReset();
    }
    // A gadget-typed view that answers the given query bits.
    static TestView* At(uint32_t agent, Coord3f position, uint32_t bits) {
        // The gadget type makes the agent count as not an enemy. The raw pointer is handed to the
        // manager, and the tests remove views through it without deleting them.
        auto* view = new TestView(agent, AV_VIEW_TYPE_GADGET);
        view->m_position = position;
        view->m_matchBits = bits;
        EXPECT_TRUE(ManagerAddAgent(view));
        return view;
    }
    static uint32_t Flags(uint32_t agent) { return ManagerFindAgent(agent)->Flags(); }
    static bool Has(uint32_t agent, uint32_t flag) { return (Flags(agent) & flag) != 0; }
    // Each inner vector reads shown, shown changed, automatic, automatic changed, manual, manual
    // changed.
    std::vector<std::vector<uintptr_t>> TakeNotices() {
        std::vector<std::vector<uintptr_t>> out;
        for (const auto& n : svckit::NoticeRecorder::Of(UI_MSG_AGENT_TARGET_CHANGED))
            out.push_back(n.words);
        svckit::NoticeRecorder::notices.clear();
        return out;
    }
};

using Words = std::vector<uintptr_t>;

TEST_F(AvSelectTest, TargetsMarkTheirViewsAndPostOncePerChange) {
    AddChar(2, SEL_FRIEND);
    AddChar(3, SEL_ENEMY);
    AddChar(4, SEL_FRIEND);

    AvSelectSetTargets(0, 2);
    EXPECT_TRUE(Has(2, AV_VIEW_SELECTED));
    EXPECT_FALSE(Has(2, AV_VIEW_AUTO_TARGET));
    AvSelectSetTargets(0, 2); // the same again: nothing
    EXPECT_EQ(TakeNotices(), (std::vector<Words>{{2, 1, 2, 1, 0, 0}}));

    // A friendly manual target is shown; the automatic one keeps its own mark.
    AvSetTarget(4);
    EXPECT_TRUE(Has(4, AV_VIEW_SELECTED));
    EXPECT_FALSE(Has(2, AV_VIEW_SELECTED));
    EXPECT_TRUE(Has(2, AV_VIEW_AUTO_TARGET));
    EXPECT_EQ(AvSelectGetTarget(), 4u);
    // The shown target moves from 2 to 4 and manual is set, while automatic stays 2, hence the
    // single 0 among the change flags.
    EXPECT_EQ(TakeNotices(), (std::vector<Words>{{4, 1, 2, 0, 4, 1}}));

    // An enemy automatic target beside a manual one loses the mark.
    AvSelectSetTargets(4, 3);
    EXPECT_FALSE(Has(2, AV_VIEW_AUTO_TARGET));
    EXPECT_FALSE(Has(3, AV_VIEW_AUTO_TARGET));
    EXPECT_FALSE(Has(3, AV_VIEW_SELECTED));
    // The manual target 4 stays shown, so just the automatic pair reports a change.
    EXPECT_EQ(TakeNotices(), (std::vector<Words>{{4, 0, 3, 1, 4, 0}}));

    // Clearing the manual target shows the automatic one again.
    AvSelectClearAll();
    EXPECT_FALSE(Has(4, AV_VIEW_SELECTED));
    EXPECT_TRUE(Has(3, AV_VIEW_SELECTED));
    EXPECT_EQ(AvSelectGetTarget(), 3u);
    EXPECT_EQ(AvSelectGetManualTarget(), 0u);
    EXPECT_EQ(AvSelectGetAutoTarget(), 3u);
}

TEST_F(AvSelectTest, IdsWithoutAViewChangeNothing) {
    AddChar(2, SEL_FRIEND);
    AvSetTarget(2);
    AvSetHover(2);
    TakeNotices();
    AvSetTarget(99);
    // The manual id is valid, but the unknown automatic id refuses the whole call, so neither slot
    // changes.
    AvSelectSetTargets(2, 98);
    AvSetHover(97);
    AvSelectOnViewCreated(0);
    EXPECT_EQ(AvSelectGetManualTarget(), 2u);
    EXPECT_EQ(AvSelectGetHover(), 2u);
    EXPECT_TRUE(Has(2, AV_VIEW_SELECTED));
    EXPECT_TRUE(Has(2, AV_VIEW_HOVERED));
    EXPECT_TRUE(TakeNotices().empty());
    EXPECT_TRUE(LogCapture::Has("manual target 99 has no view"));
    EXPECT_TRUE(LogCapture::Has("hover 97 has no view"));
}

TEST_F(AvSelectTest, HoverMovesItsMark) {
    AddChar(2, SEL_FRIEND);
    AddChar(3, SEL_FRIEND);
    AvSetHover(2);
    AvSetHover(3);
    EXPECT_FALSE(Has(2, AV_VIEW_HOVERED));
    EXPECT_TRUE(Has(3, AV_VIEW_HOVERED));
    AvSetHover(0);
    EXPECT_FALSE(Has(3, AV_VIEW_HOVERED));
    EXPECT_EQ(AvSelectGetHover(), 0u);
}

TEST_F(AvSelectTest, AManualTargetComesBackWithANewViewUnlessReplaced) {
    CCharView* view = AddChar(2, SEL_FRIEND);
    AddChar(3, SEL_FRIEND);
    AvSetTarget(2);
    AvSetHover(2);
    ManagerRemoveAgent(view); // a character view: the target waits for the agent's next view
    EXPECT_EQ(AvSelectGetTarget(), 0u);
    EXPECT_EQ(AvSelectGetHover(), 0u);
    AddChar(2, SEL_FRIEND);
    // The announcement is made by hand here; adding the view does not restore the target in this
    // set-up.
    AvSelectOnViewCreated(2);
    EXPECT_EQ(AvSelectGetManualTarget(), 2u);
    EXPECT_TRUE(Has(2, AV_VIEW_SELECTED));

    // A target chosen in between wins.
    ManagerRemoveAgent(ManagerFindAgent(2));
    // Accepting 3 clears the pending 2, so the announcement below finds nothing to restore.
    AvSetTarget(3);
    AddChar(2, SEL_FRIEND);
    AvSelectOnViewCreated(2);
    EXPECT_EQ(AvSelectGetManualTarget(), 3u);

    // Dying (keepPending false) does not bring it back.
    AvSetTarget(2);
    // The view of 2 still exists, so it is the empty pending slot that keeps it from being taken
    // back.
    AvSelectRemoveAgent(2, false);
    AvSelectOnViewCreated(2);
    EXPECT_EQ(AvSelectGetManualTarget(), 0u);
}

TEST_F(AvSelectTest, SuspensionPutsTheSelectionAsideAndBack) {
    AddChar(2, SEL_FRIEND);
    AddChar(3, SEL_FRIEND);
    AvSetTarget(2);
    AvSetHover(3);
    ManagerSuspend();
    EXPECT_EQ(AvSelectGetTarget(), 0u);
    EXPECT_EQ(AvSelectGetHover(), 0u);
    EXPECT_FALSE(Has(2, AV_VIEW_SELECTED));
    EXPECT_FALSE(Has(3, AV_VIEW_HOVERED));
    // While suspended nothing is marked, and a manual target only forgets the pending one.
    AvSetTarget(3);
    AvSetHover(2);
    EXPECT_EQ(AvSelectGetTarget(), 0u);
    EXPECT_EQ(AvSelectGetHover(), 0u);
    AvSelectShowTargetCursor({10, 20, 0, 0});
    // Not even a destroy is recorded, because there was no earlier cursor.
    EXPECT_TRUE(FakeGhosts::calls.empty());
    ManagerResume();
    // The pair saved at suspension returns, manual 2 and hover 3, and not the swapped ids tried in
    // between.
    EXPECT_EQ(AvSelectGetManualTarget(), 2u);
    EXPECT_EQ(AvSelectGetHover(), 3u);
    EXPECT_TRUE(Has(2, AV_VIEW_SELECTED));
    EXPECT_TRUE(Has(3, AV_VIEW_HOVERED));
}

TEST_F(AvSelectTest, ScoringFavoursNearAndFacedAgentsWithinRange) {
    // Facing +x, an agent at 1250 scores 0.9 / 1.2 = 0.75. Close behind, the near part alone gives
    // 0.445 at 100 units; past 168 units nothing is left of it, so 300 behind or to the side
    // scores 0 and is not chosen.
    const struct {
        const char* name;
        Coord3f at;
        bool scored;
    } cases[] = {
        {"ahead", {500, 0, 0}, true},
        {"at the range", {1250, 0, 0}, true},
        {"past the range", {1250.001f, 0, 0}, false},
        {"at the point itself", {0, 0, 0}, false},
        {"close behind", {-100, 0, 0}, true},
        {"far behind", {-300, 0, 0}, false},
        {"far to the side", {0, 300, 0}, false},
    };
    uint32_t agent = 10;
    for (const auto& c : cases) {
        // One view at a time, and no automatic target is set, so neither a rival nor the hold
        // bonus affects the result.
        TestView* view = At(agent, c.at, AV_SELECT_QUERY_SCORED);
        EXPECT_EQ(AvSelectFindBestTarget(), c.scored ? agent : 0u) << c.name;
        ManagerRemoveAgent(view);
        ++agent;
    }
}

TEST_F(AvSelectTest, TheHeldAutomaticTargetNeedsATenthMoreToBeReplaced) {
    // Straight ahead and past 168 the score falls slowly with distance: 580 scores a little
    // more than 600, 100 far more.
    At(2, {600, 0, 0}, AV_SELECT_QUERY_SCORED);
    // Turning the mode on evaluates at once, which makes 2 the automatic target and starts its
    // hold time.
    AvSelectSetScoredMode(1);
    EXPECT_EQ(AvSelectGetAutoTarget(), 2u);
    TestView* close = At(3, {580, 0, 0}, AV_SELECT_QUERY_SCORED);
    // 600 scores 0.7933 and 580 scores 0.7947, below the 0.7933 * 1.1 = 0.8727 needed.
    EXPECT_EQ(AvSelectFindBestTarget(), 2u); // held: the small gain is not enough
    AvSelectUpdate(0.2f);                    // the hold time runs out
    // The update's own evaluation already ran without a bonus and made 3 the automatic target, so
    // 3 now holds the bonus itself.
    EXPECT_EQ(AvSelectFindBestTarget(), 3u);
    ManagerRemoveAgent(close);
    AvSelectUpdateAutoTarget();
    EXPECT_EQ(AvSelectGetAutoTarget(), 2u);
    At(4, {100, 0, 0}, AV_SELECT_QUERY_SCORED);
    // At 100 the score is (0.129 + 0.992) / 1.2 = 0.934, above 0.8727 even with a full bonus for
    // 2.
    EXPECT_EQ(AvSelectFindBestTarget(), 4u); // far better wins at once
}

TEST_F(AvSelectTest, EvaluationRunsEverySecondTickAndFollowsTheModes) {
    At(2, {150, 0, 0}, AV_SELECT_QUERY_NEAREST);
    At(3, {0, 120, 50}, AV_SELECT_QUERY_NEAREST);
    At(4, {190, 0, 0}, AV_SELECT_QUERY_NEAREST);
    At(5, {0, 0, 0}, 0); // matches no query
    AvSelectSetNearestMode(1);
    // sqrt(120 * 120 + 50 * 50) = 130, nearer than the views at 150 and 190.
    EXPECT_EQ(AvSelectGetAutoTarget(), 3u); // 130 away in three dimensions
    ManagerRemoveAgent(ManagerFindAgent(3));
    // Removing the view clears the target; a replacement waits for the next evaluation.
    EXPECT_EQ(AvSelectGetAutoTarget(), 0u);
    AvSelectUpdate(0.01f); // first tick evaluates
    EXPECT_EQ(AvSelectGetAutoTarget(), 2u);
    // Agent 4 is put in by hand as a marker: it survives a skipped tick, and an evaluation
    // replaces it with the nearer 2.
    AvSelectSetTargets(0, 4);
    AvSelectUpdate(0.01f); // skipped
    EXPECT_EQ(AvSelectGetAutoTarget(), 4u);
    AvSelectUpdate(0.01f); // evaluates
    EXPECT_EQ(AvSelectGetAutoTarget(), 2u);
    // Both modes off: none at the next evaluation.
    AvSelectSetNearestMode(0);
    // No tick is needed, as the mode setter evaluates by itself.
    EXPECT_EQ(AvSelectGetAutoTarget(), 0u);
}

TEST_F(AvSelectTest, RefreshRebuildsTheMarks) {
    AddChar(2, SEL_FRIEND);
    AddChar(3, SEL_FRIEND);
    AvSelectSetTargets(3, 2);
    AvSetHover(2);
    TakeNotices();
    TakeCalls();
    AvSelectRefreshAgent(3);
    // Clearing manual 3 makes the automatic 2 the shown target for a moment, and setting 3 again
    // reverses it; automatic stays 2 in both notices.
    EXPECT_EQ(TakeNotices(), (std::vector<Words>{{2, 1, 2, 0, 0, 1}, {3, 1, 2, 0, 3, 1}}));
    EXPECT_TRUE(Has(3, AV_VIEW_SELECTED));
    EXPECT_TRUE(Has(2, AV_VIEW_AUTO_TARGET));
    AvSelectRefreshAgent(2);
    // Agent 2 is both automatic and hovered. The two notices come from clearing and setting the
    // automatic slot; the hover adds none.
    EXPECT_EQ(TakeNotices().size(), 2u);
    EXPECT_TRUE(Has(2, AV_VIEW_AUTO_TARGET));
    EXPECT_TRUE(Has(2, AV_VIEW_HOVERED));
    EXPECT_EQ(AvSelectGetHover(), 2u);
}

TEST_F(AvSelectTest, CyclingMakesTheFoundAgentTheManualTarget) {
    Add(1)->m_position = {0, 0, 0};
    ManagerSetControlledAgent(1);
    // The bit is there to match the query used below; 0x20000 matches no view here.
    At(2, {100, 0, 0}, 0x10000);
    At(3, {200, 0, 0}, 0x10000);
    EXPECT_EQ(AvSelectCycleFirst(0x10000), 2u);
    EXPECT_EQ(AvSelectGetManualTarget(), 2u);
    EXPECT_EQ(AvSelectCycleNext(0x10000), 3u);
    EXPECT_EQ(AvSelectGetManualTarget(), 3u);
    EXPECT_EQ(AvSelectCycleFirst(0x20000), 0u);
    // An empty cycle clears the manual target and does not keep the last one found.
    EXPECT_EQ(AvSelectGetManualTarget(), 0u);
}

TEST_F(AvSelectTest, TheTargetCursorIsReplacedAndForgottenWhenItEnds) {
    AvSelectShowTargetCursor({10, 20, 0, 0});
    void* first = AvSelectGetTargetCursor();
    ASSERT_NE(first, nullptr);
    AvSelectShowTargetCursor({30, 40, 0, 0});
    // The old ghost is destroyed before the new one is made. Its end callback runs inside the
    // destroy, and the second cursor must still be set afterwards.
    EXPECT_EQ(FakeGhosts::calls,
              (std::vector<std::string>{"create 9097 10,20 flags 2", "destroy 1",
                                        "create 9097 30,40 flags 2"}));
    void* second = AvSelectGetTargetCursor();
    EXPECT_NE(second, first);
    AvSelectOnTargetCursorEnd(first); // a stale ghost leaves the cursor alone
    EXPECT_EQ(AvSelectGetTargetCursor(), second);
    AvSelectOnTargetCursorEnd(second);
    EXPECT_EQ(AvSelectGetTargetCursor(), nullptr);
    // The cursor has just ended, so the failing create has nothing to destroy and the getter stays
    // null.
    FakeGhosts::fail = true;
    AvSelectShowTargetCursor({1, 1, 0, 0});
    EXPECT_EQ(AvSelectGetTargetCursor(), nullptr);
    EXPECT_TRUE(LogCapture::Has("target cursor could not be made"));
}

TEST_F(AvSelectTest, TheManagersDefaultRecordReachesTheSelection) {
    // Null puts back the manager's default record, so removal, suspension and rings here go
    // through its own links to the selection.
    AvMgrInstall(nullptr);
    AddChar(2, SEL_FRIEND);
    TestView* gadget = At(3, {0, 0, 0}, 0);
    AvSetTarget(3);
    AvSetHover(2);
    EXPECT_NE(gadget->m_selectionArt, nullptr); // the ring comes from the selection's art
    ManagerRemoveAgent(gadget);
    EXPECT_EQ(AvSelectGetTarget(), 0u);
    ManagerSuspend();
    EXPECT_EQ(AvSelectGetHover(), 0u);
    ManagerResume();
    EXPECT_EQ(AvSelectGetHover(), 2u);
}

TEST_F(AvSelectTest, RingsNeedAKnownKindAndTheirTexture) {
    for (uint32_t art : {SELECT_ART_DASHED, SELECT_ART_DOUBLE, SELECT_ART_SINGLE}) {
        HMapOverlay ring = AvSelectArtCreate(10, art);
        EXPECT_NE(ring, nullptr) << art;
        // The caller owns the ring it gets and closes it.
        HandleCloseSafe(ring);
    }
    // SELECT_ART is one past the last ring kind, so it is the first value to be refused.
    EXPECT_EQ(AvSelectArtCreate(10, SELECT_ART), nullptr);
    // TearDown frees the art once more, so freeing has to work when the textures are already gone.
    AvSelectFreeArt();
    for (uint32_t art : {SELECT_ART_DASHED, SELECT_ART_DOUBLE, SELECT_ART_SINGLE})
        EXPECT_EQ(AvSelectArtCreate(10, art), nullptr) << art;
    EXPECT_TRUE(LogCapture::Has("s_texSelectDashed is not loaded"));
    EXPECT_TRUE(LogCapture::Has("s_texSelect is not loaded"));
    EXPECT_TRUE(LogCapture::Has("ring kind 3 does not exist"));
}

} // namespace
