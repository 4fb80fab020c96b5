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

class LoopbackWorldEntryTest : public svckit::SvcTest {};

TEST_F(LoopbackWorldEntryTest, TheWorldsOutpostEntryIsTakenWholeByTheServices) {
    const std::vector<Bytes> messages = EntryMessages("outpost");
    ASSERT_GE(messages.size(), 6u);
    // The stand-in world's maps span +-4096 around their centre.
    AgentSetWorldRect(AgentRect{-4096, -4096, 4096, 4096});
    for (size_t i = 0; i < messages.size(); ++i) {
        ASSERT_GE(messages[i].size(), 2u);
        EXPECT_TRUE(svckit::InjectBytes(messages[i]))
            << "message " << i << " (id " << (messages[i][0] | messages[i][1] << 8) << ")";
        AgentUpdate(0);
    }
    EXPECT_EQ(MissionCliGetMissionId(), 1u);
    EXPECT_EQ(MissionCliGetMap(), 0u); // an outpost
    EXPECT_EQ(MissionCliGetPlayerId(), 1u);
    EXPECT_TRUE(AgentIsValid(1));                 // the player's character
    EXPECT_EQ(CharCliAgentGetControlled(), 1u);   // under the player's control
    EXPECT_TRUE(AgentIsValid(2));                 // the merchant
    // Nothing the server sent was found wanting (services this test leaves out say so apart).
    for (const char* fault : {"Invalid", "out of sync", "not valid", "refused", "malformed"})
        EXPECT_FALSE(svckit::LogCapture::Has(fault)) << fault;
}

} // namespace
