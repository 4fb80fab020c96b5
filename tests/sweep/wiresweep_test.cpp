// The sweep: every message a server may send on every channel, first plain, then each field in
// turn at each extreme of its kind, decoded by the channel's own table into the services while
// the game screen and its windows listen. The client must live through all of it; a fault shows
// as a sanitizer report or an assertion that ends the program.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/sweep/gmnotices.h"
#include "ui/game/screen/gmreact.h"
#include "tests/sweep/sweep_world.h"
#include "tests/sweep/wiresweep.h"

namespace {

// The world lives for the whole program and stops once at its end.
class SweepEnvironment : public testing::Environment {
  public:
    void TearDown() override { sweepworld::Stop(); }
};
const testing::Environment* const s_environment =
    testing::AddGlobalTestEnvironment(new SweepEnvironment);

struct Tally {
    uint32_t definitions = 0;
    uint32_t messages = 0;
    uint32_t refused = 0; // broke the definition: the connection would be dropped
};

void SweepChannel(const sweepworld::Channel& c, Tally* tally) {
    const MsgRecvTable table = MsgChannelGetRecvTable(c.channel);
    for (uint32_t id = 0; id < table.count; ++id) {
        const MsgDef& def = table.defs[id];
        if (!def.cmds || !def.count || sweepworld::NeedsSession(c, id))
            continue;
        ++tally->definitions;
        auto send = [&](const wiresweep::Bytes& wire) {
            ++tally->messages;
            if (!sweepworld::Deliver(c, wire))
                ++tally->refused;
        };
        send(wiresweep::Plain(def.cmds, def.count));
        for (const wiresweep::Target& t : wiresweep::Targets(def.cmds, def.count))
            for (uint32_t v = 0; v < wiresweep::ValueCount(def.cmds, t); ++v)
                send(wiresweep::Extreme(def.cmds, def.count, t, v));
        TextReleaseBuffers();
    }
}

} // namespace

TEST(WireSweep, EveryServerMessageWithEachFieldAtItsExtremes) {
    ASSERT_TRUE(sweepworld::Start());
    sweepworld::Enter();
    ASSERT_TRUE(FrameIsValid(sweepworld::W().screen));
    Tally game, auth;
    // Twice: the second pass meets what the first left behind (a map's player id, agents,
    // open windows), as a server's later messages meet its earlier ones.
    for (int pass = 0; pass < 2; ++pass) {
        SweepChannel(sweepworld::W().game, &game);
        SweepChannel(sweepworld::W().auth, &auth);
    }
    sweepworld::Leave();
    printf("sweep, two passes: game channel %u definitions, %u messages (%u refused by the "
           "decoder); authentication channel %u definitions, %u messages (%u refused)\n",
           game.definitions, game.messages, game.refused, auth.definitions, auth.messages,
           auth.refused);
    EXPECT_GT(game.definitions, 2 * 300u);
    EXPECT_GT(auth.definitions, 2 * 20u);
}

// The notices the services post to the game screen, each payload word in turn at the extremes of
// a 32-bit value (texts: empty, one character, the longest, all ones), the others zero and their
// texts one character, while the real services answer the screen's questions. Action texts are
// on, so that their notices reach past the on/off check.
TEST(WireSweep, EveryGameScreenNoticeWithEachWordAtItsExtremes) {
    ASSERT_TRUE(sweepworld::Start());
    sweepworld::Enter();
    GmViewSetActionTexts(sweepworld::W().screen, true);
    constexpr uint32_t kWords = 12, kTextChars = 1024;
    static char16_t texts[4][kTextChars];
    for (uint32_t i = 0; i + 1 < kTextChars; ++i) {
        texts[2][i] = u'A';
        texts[3][i] = u'\xFFFF';
    }
    texts[1][0] = u'A';
    uint32_t codes = 0, notices = 0;
    for (const gmnotices::Code& code : gmnotices::CODES) {
        if (code.pointerWords == gmnotices::GM_NOTICE_NESTED)
            continue;
        ++codes;
        if (code.value) {
            for (uint32_t v : wiresweep::WordValues()) {
                FrameBroadcastMsg(code.msg, reinterpret_cast<void*>(uintptr_t(v)), nullptr);
                ++notices;
            }
            continue;
        }
        for (uint32_t target = 0; target < kWords; ++target) {
            const bool text = code.pointerWords & (1u << target);
            const uint32_t values = text ? 4 : uint32_t(wiresweep::WordValues().size());
            for (uint32_t v = 0; v < values; ++v) {
                uintptr_t words[512] = {};
                for (uint32_t w = 0; w < kWords; ++w)
                    if (code.pointerWords & (1u << w))
                        words[w] = reinterpret_cast<uintptr_t>(texts[1]);
                words[target] = text ? reinterpret_cast<uintptr_t>(texts[v])
                                     : uintptr_t(wiresweep::WordValues()[v]);
                FrameBroadcastMsg(code.msg, words, nullptr);
                ++notices;
            }
        }
        TextReleaseBuffers();
    }
    GmViewSetActionTexts(sweepworld::W().screen, false); // the setting outlives the screen
    sweepworld::Leave();
    printf("sweep: %u game screen notices, %u payloads\n", codes, notices);
}

// A value a message leaves behind meets later messages: the map's player id at each of its
// extremes, then every message once plain (an observed agent, a trade, the windows that look the
// player up), with the real decoder and the game screen.
TEST(WireSweep, AMapsPlayerIdAtItsExtremesMeetsEveryLaterMessage) {
    ASSERT_TRUE(sweepworld::Start());
    sweepworld::Enter();
    const sweepworld::Channel& game = sweepworld::W().game;
    const MsgDef* mapInfo = MsgChannelGetRecvDef(game.channel, 0x19f);
    ASSERT_NE(mapInfo, nullptr);
    const wiresweep::Target player{1, 0};
    const MsgRecvTable table = MsgChannelGetRecvTable(game.channel);
    for (uint32_t v = 0; v < wiresweep::ValueCount(mapInfo->cmds, player); ++v) {
        sweepworld::Deliver(game, wiresweep::Extreme(mapInfo->cmds, mapInfo->count, player, v));
        for (uint32_t id = 0; id < table.count; ++id)
            if (table.defs[id].cmds && table.defs[id].count && id != 0x19f && id != 0x1aa)
                sweepworld::Deliver(game, wiresweep::Plain(table.defs[id].cmds, table.defs[id].count));
        TextReleaseBuffers();
    }
    sweepworld::Leave();
}
