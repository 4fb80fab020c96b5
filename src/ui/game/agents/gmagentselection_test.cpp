// The target frame tints its backdrop with the target's name colour unless the target stands
// on one of the two neutral teams the agent layer reports for it.
#include "ui/game/agents/gmagentselection.h"

#include "agent/agent.h"
#include "agent/agentmsg.h"
#include "tests/svc/svc_kit.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {
namespace gmagentselectiontest {

class GmAgentSelectionTest : public svckit::SvcTest {
  protected:
    void SetUp() override {
        svckit::SvcTest::SetUp();
        GmAgentSelectionInstall(nullptr);
        // A game map, a character view and a foe, so that the team decides.
        static GmAgentSelectionProcs procs;
        procs = GmAgentSelectionSvc();
        procs.inGameMap = [] { return true; };
        procs.missionFlags = [] { return 0u; };
        procs.viewType = [](uint32_t) { return 219u; };
        procs.allegiance = [](uint32_t) { return 3u; };
        procs.nameColor = [](uint32_t, uint32_t* argb) {
            *argb = 0xFF123456;
            return true;
        };
        GmAgentSelectionInstall(&procs);
    }
    void TearDown() override {
        GmAgentSelectionInstall(nullptr);
        svckit::SvcTest::TearDown();
    }
};

} // namespace gmagentselectiontest
} // namespace

using namespace gmagentselectiontest;

TEST_F(GmAgentSelectionTest, NeutralTeamsAreNotTinted) {
    constexpr uint32_t AGENT = 40;
    ASSERT_TRUE(svckit::CreateAgent(AGENT, 1, 0));
    const struct {
        uint32_t team;
        uint32_t tint;
    } cases[] = {
        {0x6E6F6E63, 0},          // "nonc"
        {0x6E6F6E6E, 0},          // "nonn"
        {0x6E6F6E64, 0x80123456}, // one letter off
        {0x636E6F6E, 0x80123456}, // "nonc" with its bytes reversed
        {0x616E696D, 0x80123456}, // the special team
        {0, 0x80123456},          // no team
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(svckit::Inject(svckit::Msg(AGENT_MSG_SET_TEAM).U(AGENT).U(c.team)));
        AgentUpdate(0);
        ASSERT_EQ(AgentGetTeamToken(AGENT), c.team);
        EXPECT_EQ(GmAgentSelectionTint(AGENT), c.tint) << std::hex << c.team;
    }
    // An agent the agent layer does not hold has no team, and asking costs nothing.
    EXPECT_EQ(GmAgentSelectionTint(AGENT + 1), 0x80123456u);
    EXPECT_EQ(GmAgentSelectionTint(5000), 0x80123456u);
}
