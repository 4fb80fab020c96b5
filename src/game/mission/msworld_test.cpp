// The services fed what the loopback world's game server sends a client entering its outpost
// (tests/world/servers, --dump-entry): every message decodes, the map is entered, the player's
// character becomes the controlled one and the map's agents exist.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "agent/agent.h"
#include "game/char/chcliapi.h"
#include "game/mission/mscliapi.h"
#include "tests/svc/svc_kit.h"

namespace {

using svckit::Bytes;

// The entry's messages, one wire message a line (hex).
std::vector<Bytes> EntryMessages(const char* map) {
    const std::string command = std::string("/usr/bin/python3 " QV_TESTS_DIR
                                            "/world/servers/world_servers.py --dump-entry ") +
                                map;
    std::vector<Bytes> out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char line[8192];
    while (fgets(line, sizeof line, pipe)) {
        Bytes bytes;
        for (size_t i = 0; line[i] && line[i + 1] && line[i] != '\n'; i += 2) {
            unsigned v = 0;
            if (sscanf(line + i, "%2x", &v) != 1)
                break;
            bytes.push_back(uint8_t(v));
        }
        out.push_back(bytes);
    }
    EXPECT_EQ(pclose(pipe), 0);
    return out;
}

class LoopbackWorldEntryTest : public svckit::SvcTest {
  protected:
    // Feeds the entry of a map through the game channel; false at the first message refused.
    static bool Enter(const char* map) {
        const std::vector<Bytes> messages = EntryMessages(map);
        EXPECT_GE(messages.size(), 6u);
        // The stand-in world's maps span +-4096 around their centre.
        AgentSetWorldRect(AgentRect{-4096, -4096, 4096, 4096});
        for (size_t i = 0; i < messages.size(); ++i) {
            if (messages[i].size() < 2 || !svckit::InjectBytes(messages[i])) {
                ADD_FAILURE() << "message " << i << " refused";
                return false;
            }
            AgentUpdate(0);
        }
        return !messages.empty();
    }
    static void ExpectNothingWanting() {
        // Services this test leaves out say so apart; nothing the server sent was wanting.
        for (const char* fault : {"Invalid", "out of sync", "not valid", "refused", "malformed"})
            EXPECT_FALSE(svckit::LogCapture::Has(fault)) << fault;
    }
};

TEST_F(LoopbackWorldEntryTest, TheOutpostEntryIsTakenWholeByTheServices) {
    ASSERT_TRUE(Enter("outpost"));
    EXPECT_EQ(MissionCliGetMissionId(), 1u);
    EXPECT_EQ(MissionCliGetMap(), 0u); // an outpost
    EXPECT_EQ(MissionCliGetPlayerId(), 1u);
    EXPECT_TRUE(AgentIsValid(1));               // the player's character
    EXPECT_EQ(CharCliAgentGetControlled(), 1u); // under the player's control
    EXPECT_TRUE(AgentIsValid(2));               // the merchant
    ExpectNothingWanting();
}

TEST_F(LoopbackWorldEntryTest, TheExplorableAreasMonsterWalksItsWay) {
    ASSERT_TRUE(Enter("explorable"));
    EXPECT_EQ(MissionCliGetMissionId(), 2u);
    EXPECT_EQ(MissionCliGetMap(), 1u); // a game map
    EXPECT_EQ(CharCliAgentGetControlled(), 1u);
    ASSERT_TRUE(AgentIsValid(2)); // the monster, sent on its way at once
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    AgentGetPositionXy(&x0, &y0, 2);
    ASSERT_TRUE(svckit::Inject(svckit::Msg(AGENT_MSG_TIME_ADVANCE).U(1000)));
    AgentUpdate(1000);
    AgentGetPositionXy(&x1, &y1, 2);
    EXPECT_GT(x1, x0); // its way leads east
    EXPECT_FLOAT_EQ(y1, y0);
    ExpectNothingWanting();
}

} // namespace
