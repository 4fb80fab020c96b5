// The party keys select the own party's members in the party client's order: players by
// player, every other member by its agent; cycling walks that order and wraps.
#include "game/party/pycliparty.h"
#include "ui/game/screen/gminput.h"
#include "ui/game/screen/gmview.h"
#include "tests/svc/svc_kit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {
namespace gminputpartytest {

using svckit::Msg;
using svckit::NoticeRecorder;

constexpr uint32_t P1 = 11, P2 = 12, HENCH = 100, HERO = 200;

struct Picked {
    uint32_t msg, flags, id;
    bool operator==(const Picked&) const = default;
};

class GmInputPartyTest : public svckit::SvcTest {
  protected:
    void SetUp() override {
        svckit::SvcTest::SetUp();
        GmInputInstall(nullptr);
        GmViewSvcInstall(nullptr);
        ui.Watch(UI_MSG_GAME_SELECT_AGENT, 1);
        ui.Watch(UI_MSG_GAME_SELECT_PLAYER, 1);
    }
    void TearDown() override {
        GmInputInstall(nullptr);
        GmViewSvcInstall(nullptr);
        svckit::SvcTest::TearDown();
    }
    // Party 5, led by the player: P1, P2, a henchman of P2 and a hero, built as the server
    // builds it.
    static void BuildParty() {
        for (const Msg& m :
             {Msg(0x1d8).U(5), Msg(0x1d1).U(5).U(P1).U(0x5), Msg(0x1d1).U(5).U(P2).U(0x2),
              Msg(0x1c5).U(5).U(HERO).Str(u"Hero").U(1).U(2),
              Msg(0x1c8).U(5).U(P2).U(HENCH).U(3).U(4), Msg(0x1d9).U(5), Msg(0x1b8).U(5).U(1)})
            ASSERT_TRUE(svckit::Inject(m));
    }
    // The select messages broadcast so far; their payload is {flags, id}.
    static std::vector<Picked> Picks() {
        std::vector<Picked> out;
        for (const svckit::Notice& n : NoticeRecorder::notices)
            if (!n.words.empty())
                out.push_back({n.id, uint32_t(n.words[0]), uint32_t(n.words[0] >> 32)});
        NoticeRecorder::notices.clear();
        return out;
    }
};

} // namespace gminputpartytest
} // namespace

using namespace gminputpartytest;

TEST_F(GmInputPartyTest, MemberKeysSelectPlayersByPlayerAndOthersByAgent) {
    BuildParty();
    ASSERT_EQ(PartyCliGetMemberCount(0), 4u);
    const Picked want[] = {{UI_MSG_GAME_SELECT_PLAYER, 4, P1},
                           {UI_MSG_GAME_SELECT_PLAYER, 4, P2},
                           {UI_MSG_GAME_SELECT_AGENT, 4, HENCH},
                           {UI_MSG_GAME_SELECT_AGENT, 4, HERO}};
    for (uint32_t i = 0; i < std::size(want); ++i) {
        GmViewSelectPartyMember(i);
        EXPECT_EQ(Picks(), std::vector<Picked>{want[i]}) << i;
    }
    // Past the last member, and with no party at all, nothing is selected.
    GmViewSelectPartyMember(4);
    GmViewSelectPartyMember(11);
    EXPECT_TRUE(Picks().empty());
    PartyCliReset();
    GmViewSelectPartyMember(0);
    EXPECT_TRUE(Picks().empty());
}

TEST_F(GmInputPartyTest, CyclingWalksThePartyOrderAndWraps) {
    BuildParty();
    // Every agent the party names has a view; the players' characters are not in the world,
    // so their entries have no agent and are passed over.
    static GmViewSvcProcs view;
    view = GmViewSvc();
    view.ControlledAgent = [] { return 0u; };
    view.AvAgentHasView = [](uint32_t agent) { return agent == HENCH || agent == HERO; };
    GmViewSvcInstall(&view);
    static uint32_t s_target;
    static GmInputProcs input;
    input = GmInputSvc();
    input.AvGetTarget = [] { return s_target; };
    GmInputInstall(&input);

    const struct {
        uint32_t target;
        bool forward;
        uint32_t picked;
    } cases[] = {
        {HENCH, true, HERO},  // the next entry
        {HERO, true, HENCH},  // wraps past the players
        {HERO, false, HENCH}, // the entry before
        {HENCH, false, HERO}, // wraps backwards past the players
        {0, true, HENCH},     // no target: forward starts at the first entry
        {0, false, HERO},     // and backward at the last
    };
    for (const auto& c : cases) {
        s_target = c.target;
        GmViewCyclePartyMember(c.forward);
        EXPECT_EQ(Picks(), (std::vector<Picked>{{UI_MSG_GAME_SELECT_AGENT, 4, c.picked}}))
            << c.target << (c.forward ? " forward" : " backward");
    }
}

TEST_F(GmInputPartyTest, AssistKeySelectsTheAgentTheLatestCallerCalled) {
    BuildParty();
    constexpr uint32_t FOE_A = 300, FOE_B = 400;
    const FrameMsgKey assist = {.key = 159, .repeat = 0, .modifiers = 0};
    // No call yet: the key names no agent.
    GmViewKeyDown(0, assist);
    EXPECT_EQ(Picks(), (std::vector<Picked>{{UI_MSG_GAME_SELECT_AGENT, 4, 0}}));
    PartyCliSetPlayerValue(P1, FOE_A);
    PartyCliSetPlayerValue(P2, FOE_B);
    GmViewKeyDown(0, assist);
    EXPECT_EQ(Picks(), (std::vector<Picked>{{UI_MSG_GAME_SELECT_AGENT, 4, FOE_B}}));
    // P2 takes the call back: P1's call is the latest again.
    PartyCliSetPlayerValue(P2, 0);
    GmViewKeyDown(0, assist);
    EXPECT_EQ(Picks(), (std::vector<Picked>{{UI_MSG_GAME_SELECT_AGENT, 4, FOE_A}}));
}
