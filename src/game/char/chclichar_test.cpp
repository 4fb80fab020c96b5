#include "game/char/chcli_test_util.h"

#include <cmath>

#include "game/mission/mscli_local.h"

using chclitest::CharCliFixture;
using chclitest::Record;
using svckit::SendRecorder;

namespace {

constexpr uint32_t SELF = 70;

AgentPoint Pt(float x, float y, uint32_t plane = 0) {
    return AgentPoint{x, y, plane, 0};
}

class CharObjectTest : public CharCliFixture {
  protected:
    void SetUp() override {
        CharCliFixture::SetUp();
        MissionCliGetContext()->playerId = 2;
        CreateAgent(SELF, CHAR_CLASS_PLAYER_BASE + 2, 100, 100);
        self = CharCliGetControlledChar();
        ASSERT_NE(self, nullptr);
    }
    // The agent world's clock, which runs the character's timers.
    static void Play(uint32_t ms) {
        AgentMsgTime m{AGENT_MSG_TIME_ADVANCE, ms};
        AgentMessage(&m);
    }
    CharClient::CChar* self = nullptr;
};

TEST(CharPathTest, UsablePointsOfAPathQuery) {
    const AgentPoint start = Pt(10, 10);
    std::vector<AgentPoint> twelve;
    for (int i = 0; i < 12; ++i)
        twelve.push_back(Pt(10.0f + 5.0f * float(i), 10));
    const struct {
        const char* what;
        std::vector<AgentPoint> points;
        bool found;
        uint32_t first, count;
    } cases[] = {
        {"near points skipped", {Pt(10.5f, 10.5f), Pt(12, 10), Pt(20, 10)}, true, 1, 3},
        {"all near", {Pt(10.5f, 10), Pt(10, 10.9f)}, false, 2, 2},
        {"near but another plane", {Pt(10.5f, 10, 1)}, true, 0, 1},
        {"nine kept of twelve", twelve, true, 1, 9},
        {"nothing", {}, false, 0, 0},
    };
    for (const auto& c : cases) {
        uint32_t count = uint32_t(c.points.size()), first = 99;
        EXPECT_EQ(CharCliPathFirst(start, c.points.data(), &count, &first), c.found) << c.what;
        EXPECT_EQ(count, c.count) << c.what;
        if (c.found) {
            EXPECT_EQ(first, c.first) << c.what;
        }
    }
}

TEST_F(CharObjectTest, DueTimesAcrossTheWrapPickTheEarlier) {
    struct Timer : AgentTimer {
        void OnTimer() override {}
    } timer;
    // The clock just before the wrap (set as a server sets it); the second due time lies after
    // it.
    AgentMsgTime set{AGENT_MSG_TIME_SET, 0xFFFFFF00u};
    AgentMessage(&set);
    ASSERT_EQ(AgentGetTime(), 0xFFFFFF00u);
    const uint32_t due[2] = {0xFFFFFFF0u, 0x10u};
    CharCliTimerReschedule(&timer, 3, 2, due);
    EXPECT_EQ(timer.Target(), due[0]);
    // Only the set bits count.
    CharCliTimerReschedule(&timer, 2, 2, due);
    EXPECT_EQ(timer.Target(), due[1]);
    CharCliTimerReschedule(&timer, 0, 2, due);
    EXPECT_FALSE(timer.IsQueued());
}

TEST_F(CharObjectTest, PathFollowsItsPointsAndIgnoresStaleArrivals) {
    const AgentPoint points[4] = {Pt(120, 100), Pt(140, 100), Pt(160, 100), Pt(180, 100)};
    self->m_pathSequence = 5;
    self->SetPathAfter(points, 4, 0);
    EXPECT_EQ(self->m_path[0].x, 140.0f);
    EXPECT_EQ(self->m_path[2].x, 180.0f);
    EXPECT_TRUE(std::isinf(self->m_path[3].x));

    AgentNotify arrived{};
    arrived.code = AGENT_NOTIFY_MOVE_ARRIVED;
    arrived.agentId = SELF;
    arrived.param = 5;
    self->OnNotify(arrived);
    // Moved on to the next point.
    EXPECT_EQ(self->m_pathSequence, 6u);
    EXPECT_EQ(self->m_path[0].x, 160.0f);

    arrived.param = 5; // an older order's arrival
    self->OnNotify(arrived);
    EXPECT_EQ(self->m_pathSequence, 0u);
    for (const AgentPoint& p : self->m_path)
        EXPECT_TRUE(std::isinf(p.x));
}

TEST_F(CharObjectTest, TurnInputReportsEachNewRotationOnce) {
    CharCliControlledTurn(0.0f);
    CharCliControlledTurn(0.0f);
    ASSERT_EQ(SendRecorder::Ids(), (std::vector<uint32_t>{0x47}));
    // The current facing (1, 0) and full speed.
    EXPECT_EQ(svckit::WordFloat(SendRecorder::sent[0].fields[0].u), 0.0f);
    EXPECT_EQ(svckit::WordFloat(SendRecorder::sent[0].fields[1].u), 1.0f);
    CharCliControlledTurn(-0.5f);
    ASSERT_EQ(SendRecorder::sent.size(), 2u);
    EXPECT_TRUE(std::isinf(svckit::WordFloat(SendRecorder::sent[1].fields[0].u)));
    EXPECT_EQ(svckit::WordFloat(SendRecorder::sent[1].fields[1].u), 0.5f);

    // Dead or held characters do not turn.
    Record dead(0xf1);
    dead.U32(SELF).U32(CHAR_STATUS_DEAD);
    Deliver(dead);
    CharCliControlledTurn(0.7f);
    self->SetTurnInput(0.9f);
    EXPECT_EQ(SendRecorder::sent.size(), 2u);
    EXPECT_EQ(self->m_turnInput, 0.0f);
}

TEST_F(CharObjectTest, GoalDirectionIsReportedAfterAQuarterSecond) {
    CharCliCameraSetControlled(true);
    const float goal[2] = {0.0f, 1.0f};
    CharCliControlledSetGoal(goal);
    Play(200);
    EXPECT_TRUE(SendRecorder::sent.empty());
    Play(100);
    ASSERT_EQ(SendRecorder::Ids(), (std::vector<uint32_t>{0x47}));
    // A quarter turn is more than half of a second's turn: full rate.
    EXPECT_FLOAT_EQ(svckit::WordFloat(SendRecorder::sent[0].fields[0].u), 1.5707964f);
    EXPECT_EQ(svckit::WordFloat(SendRecorder::sent[0].fields[1].u), 1.0f);

    // A goal within 0.1 of the half-second turn is not turned to.
    SendRecorder::sent.clear();
    const float near[2] = {std::cos(0.1f), std::sin(0.1f)};
    CharCliControlledSetGoal(near);
    Play(300);
    EXPECT_TRUE(SendRecorder::sent.empty());
}

TEST_F(CharObjectTest, ServerClockJumpsLeaveNoTimerDueInThePast) {
    CharCliCameraSetControlled(true);
    const float goal[2] = {0.0f, 1.0f};
    for (const uint32_t jump : {100000u, 0u}) {
        SendRecorder::sent.clear();
        CharCliControlledSetGoal(goal);
        // The server sets the clock while the report is pending: the queue shifts the timer, the
        // character's own due times stay where they were.
        AgentMsgTime set{AGENT_MSG_TIME_SET, jump};
        AgentMessage(&set);
        Play(300);
        EXPECT_EQ(SendRecorder::Ids(), (std::vector<uint32_t>{0x47})) << jump;
        EXPECT_TRUE(!self->IsQueued() || int32_t(self->Target() - AgentGetTime()) >= 0) << jump;
        // Turned to the goal already: the next goal is the opposite way.
        const float back[2] = {-goal[0], -goal[1]};
        CharCliControlledSetGoal(back);
        Play(300);
    }
}

TEST_F(CharObjectTest, HeldCharacterNeitherTurnsNorReports) {
    Record held(0xa0);
    held.U32(8).U32(SELF).U32(1);
    Deliver(held);
    EXPECT_EQ(CharCliControlledGetMoveFlag(), uint32_t(CharClient::CChar::FLAG_HELD));
    CharCliControlledTurn(1.0f);
    CharCliCameraSetControlled(true);
    Play(1000);
    EXPECT_TRUE(SendRecorder::sent.empty());
}

TEST_F(CharObjectTest, FloatValuesAndSourcesSetTheTarget) {
    CreateAgent(71, CHAR_CLASS_PLAYER_BASE + 3, 300, 400);
    Record target(0xa1);
    target.U32(4).U32(SELF).U32(71).U32(0);
    Deliver(target);
    EXPECT_EQ(self->m_targetPoint.x, 300.0f);
    EXPECT_EQ(self->m_targetPoint.y, 400.0f);
    EXPECT_NE(self->m_targetTime, 0u);
    Record value(0xa3);
    value.U32(51).U32(SELF).F32(0.75f);
    Deliver(value);
    EXPECT_EQ(self->m_targetValue, 0.75f);
}

TEST_F(CharObjectTest, SkillTargetKindsAcceptTheirTargets) {
    // NPC classes: 1 same side with 0x4000, 2 same side, 3 hostile with 0x8.
    for (const auto& [npc, flags] : {std::pair{1u, 0x10u | 0x4000u}, {2u, 0x10u}, {3u, 0x8u}}) {
        CharCliClassRecord record{};
        record.flags = flags;
        CharCliOnNpcClass(npc, record, u"");
    }
    CreateAgent(81, CHAR_CLASS_MONSTER_BASE + 1, 200, 100);
    CreateAgent(82, CHAR_CLASS_MONSTER_BASE + 2, 300, 100);
    CreateAgent(83, CHAR_CLASS_MONSTER_BASE + 2, 400, 100);
    CreateAgent(84, CHAR_CLASS_MONSTER_BASE + 3, 500, 100, 0x656E656D);
    CharCliOnAgentStateFlags(83, CHAR_STATUS_DEAD);
    const struct {
        uint32_t type, target, valid;
    } cases[] = {
        {18, 81, 1}, {18, 82, 0}, {19, 81, 1}, {9, 82, 0},  {4, SELF, 0}, {0, SELF, 1},
        {3, 82, 1},  {5, 82, 0},  {5, 84, 1},  {16, 84, 1}, {1, 83, 0},  {15, 83, 1},
        {15, SELF, 0}, {11, 84, 0}, {12, SELF, 1}, {13, SELF, 0}, {8, 82, 0},
        // Target kinds come from the skill table of the data archive: an unknown one accepts
        // nothing instead of ending the program.
        {17, 82, 0}, {20, 82, 0}, {255, SELF, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CharCliSkillCheckTarget(c.type, c.target), c.valid)
            << "kind " << c.type << " target " << c.target;
}

} // namespace
