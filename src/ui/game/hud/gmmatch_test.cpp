/*
 * Drives the match cards through stub services and checks which maps show them, their order,
 * texts, circle placement and fade timing. The stubs read one shared world, which the fixture
 * resets and the tests fill before GmMatchShow builds the cards under a parent screen. Cards are
 * then looked up by team key, and fades are observed through a replaced frame seam, so the timing
 * checks depend on advancing the frame timer by hand.
 */
#include "ui/game/hud/gmmatch.h"

#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "ui/controls/uictledit_test_util.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {
namespace gmmatchtest {

// State behind the stub services. The defaults describe a map that shows cards, so a test only has
// to fill in teams and whatever it varies.
struct MatchWorld {
    uint32_t mapKind = 1, missionType = 3;
    std::vector<uint32_t> teams; // one entry per party, as the service lists them
    std::map<uint32_t, uint32_t> rank; // by party (= team * 10)
    std::vector<uint32_t> capeMsgs;
};
MatchWorld s_match;
std::vector<uint32_t> s_fadedIn;

// Records only messages from FRAME_MSG_EX upward, so ordinary frame traffic doesn't count as cape
// input; everything still goes on to the base procedure.
int CapeStubProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId >= FRAME_MSG_EX)
        s_match.capeMsgs.push_back(hdr->msgId);
    return FrameCallBaseProc(hdr, p1, p2);
}

// Party ids are the team key times ten, and team 99 has no party. Parties 20 and 30 get special
// kinds and only party 10 has a rating, which gives the text checks their distinct cases.
const GmMatchProcs s_matchTestProcs = {
    .MapKind = [] { return s_match.mapKind; },
    .MissionType = [] { return s_match.missionType; },
    .EnumTeams =
        [](uint32_t* teams, uint32_t max) {
            // Copies at most max entries but returns the full count, so the result can be larger
            // than what was written.
            const uint32_t n = std::min(uint32_t(s_match.teams.size()), max);
            std::copy(s_match.teams.begin(), s_match.teams.begin() + n, teams);
            return uint32_t(s_match.teams.size());
        },
    .TeamParty = [](uint32_t team, uint32_t) { return team == 99 ? 0u : team * 10; },
    .PartyName = [](uint32_t) -> const char16_t* { return TextEncodeId(700); },
    .PartyKind = [](uint32_t party) { return party == 20   ? uint32_t(-2)
                                             : party == 30 ? 9u
                                                           : 1u; },
    .PartyRank = [](uint32_t party) { return s_match.rank[party]; },
    .PartyRating = [](uint32_t party) { return party == 10 ? 1500u : 0u; },
    .PartyColor = [](uint32_t) { return 2u; },
    .PartyGuild = [](uint32_t) -> const uint32_t* { return nullptr; },
    .TeamPrimaryColor = [](uint32_t) { return 0xFF112233u; },
    .cape = CapeStubProc,
};

class GmMatchTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        s_match = MatchWorld{};
        GmMatchInstall(&s_matchTestProcs);
        m_screen = Ctl(ctltest::CtlTestParentProc, 0, 0, 0, 800, 600, nullptr, 50);
        s_fadedIn.clear();
        m_hostFade = FrameSeamsGet().contentFade;
        // Replaces the real fade and does not call it: only fades from 0 to 1 are noted, by frame
        // id, and fades out are ignored.
        FrameSeamsGet().contentFade = [](Frame* f, float source, float target, float, uint32_t) {
            if (source == 0 && target == 1)
                s_fadedIn.push_back(IFrameGetId(f));
        };
    }
    void TearDown() override {
        // The screen goes first, while the stubs and the replaced fade are still in place for its
        // children's teardown.
        FrameDestroy(m_screen);
        FrameSeamsGet().contentFade = m_hostFade;
        GmMatchInstall(nullptr);
        UiCtlTextTest::TearDown();
    }
    uint32_t Match() const { return FrameGetChild(m_screen, 0); }
    // Walks the siblings in child order; a card's code is its team key, so the result reads as the
    // ranking.
    std::vector<uint32_t> CardOrder() const {
        std::vector<uint32_t> keys;
        for (uint32_t c = FrameGetRelative(Match(), FRAME_REL_FIRST_CHILD, 0); c;
             c = FrameGetRelative(Match(), FRAME_REL_NEXT_CHILD, c))
            keys.push_back(FrameGetCode(c));
        return keys;
    }
    static std::u16string Coded(uint32_t card, uint32_t code) {
        CArray<char16_t> text(32);
        CtlTextGetCodedText(FrameGetChild(card, code), &text);
        return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
    }
    uint32_t m_screen = 0;
    void (*m_hostFade)(Frame*, float, float, float, uint32_t) = nullptr;
};

} // namespace gmmatchtest
} // namespace

using namespace gmmatchtest;

// The last case lists two parties under one team key: distinct teams are counted, not entries.
TEST_F(GmMatchTest, OnlyVersusMapsWithTwoTeamsShowCards) {
    struct Case {
        uint32_t kind, type;
        std::vector<uint32_t> teams;
        bool shown;
    } const cases[] = {
        {1, 3, {1, 2}, true},   {1, 12, {1, 2}, true}, {1, 16, {1, 2}, true},
        {0, 3, {1, 2}, false},  {1, 4, {1, 2}, false}, {1, 3, {1}, false},
        {1, 3, {1, 1}, false}, // two parties of one team
    };
    for (const Case& c : cases) {
        s_match.mapKind = c.kind;
        s_match.missionType = c.type;
        s_match.teams = c.teams;
        GmMatchShow(m_screen);
        EXPECT_EQ(Match() != 0, c.shown) << c.kind << " " << c.type << " " << c.teams.size();
        // Removes the frame so that Match() can't find it again in the next case.
        if (Match())
            FrameDestroy(Match());
    }
}

TEST_F(GmMatchTest, CardsAreRankedAndTheUnrankedComeLast) {
    // Team 3 is listed twice but gets one card. Ranks 2, 5, 5 and 0 give the order 3, 2, 4, 1: the
    // tied teams 2 and 4 stay in listed order, and rank 0 sorts last instead of first.
    s_match.teams = {1, 2, 3, 3, 4};
    s_match.rank = {{10, 0}, {20, 5}, {30, 2}, {40, 5}};
    GmMatchShow(m_screen);
    EXPECT_EQ(CardOrder(), (std::vector<uint32_t>{3, 2, 4, 1}));
    const uint32_t unranked = FrameGetChild(Match(), 1);
    // Team 1 has rank 0, so coded text 537 takes the place of the rank number, while its own
    // rating of 1500 is kept.
    std::u16string rank = TextEncodeId(537);
    EXPECT_EQ(Coded(unranked, GM_MATCH_CARD_RANK),
              std::u16string(TextEncode(531, TEXT_PARAM_CODED1, rank.c_str(), TEXT_PARAM_NUM1,
                                        1500, 0)));
    // Team 2 has rank 5 but a rating of 0, and the card is expected to show 1000 instead.
    std::u16string ranked = TextEncode(4, TEXT_PARAM_NUM1, 5, 0);
    EXPECT_EQ(Coded(FrameGetChild(Match(), 2), GM_MATCH_CARD_RANK),
              std::u16string(TextEncode(531, TEXT_PARAM_CODED1, ranked.c_str(), TEXT_PARAM_NUM1,
                                        1000, 0)));
    // Regions: a known code, the any-region code and an unknown one.
    EXPECT_EQ(Coded(unranked, GM_MATCH_CARD_REGION), std::u16string(TextEncodeId(2580)));
    EXPECT_EQ(Coded(FrameGetChild(Match(), 2), GM_MATCH_CARD_REGION),
              std::u16string(TextEncodeId(2575)));
    EXPECT_EQ(Coded(FrameGetChild(Match(), 3), GM_MATCH_CARD_REGION),
              std::u16string(TextEncodeId(100298)));
    // The guild stub returns null, yet the cape control must still have been sent something.
    EXPECT_FALSE(s_match.capeMsgs.empty());
}

TEST_F(GmMatchTest, CardsStandOnACircleAndFadeInTurn) {
    struct Case {
        std::vector<uint32_t> teams;
        float radius;
        std::vector<float> delays;
    } const cases[] = {
        {{1, 2}, 100, {2, 2}},
        {{1, 2, 3, 4, 5}, 240, {2, 2.2f, 2.4f, 2.6f, 2.8f}},
    };
    for (const Case& c : cases) {
        s_match.teams = c.teams;
        GmMatchShow(m_screen);
        // Rectangles are only meaningful after a layout pass, so it runs before they are read.
        FrameLayoutRun();
        Coord2f size;
        FrameGetRect(Match(), nullptr, &size, nullptr, nullptr);
        const std::vector<uint32_t> order = CardOrder();
        // With two cards the step is half a turn: the first centre lies 100 above the middle in y,
        // the second 100 below. With five, the step is 72 degrees.
        const float step = 2 * 3.14159265f / float(order.size());
        for (size_t i = 0; i < order.size(); ++i) {
            Coord2f pos, card;
            FrameGetRect(FrameGetChild(Match(), order[i]), &pos, &card, nullptr, nullptr);
            const FrameInsets in = FrameGetClientInsets(FrameGetChild(Match(), order[i]));
            EXPECT_FLOAT_EQ(card.x - in.left - in.right, 300);
            EXPECT_NEAR(pos.x + card.x / 2, size.x / 2 + std::sin(i * step) * c.radius, 0.01f);
            EXPECT_NEAR(pos.y + card.y / 2, size.y / 2 + std::cos(i * step) * c.radius, 0.01f);
        }
        // Each card fades in at its delay, in rank order.
        float t = 0;
        for (size_t i = 0; i < order.size(); ++i) {
            const uint32_t card = FrameGetChild(Match(), order[i]);
            // Checks just before and just after a delay. For five cards the clock goes to 1.95,
            // 2.05, 2.15, 2.25 and so on. A card sharing the previous delay, as with two teams,
            // must already have faded in, so time isn't advanced again.
            if (c.delays[i] > t) {
                FrameTimerAdvance(c.delays[i] - t - 0.05f);
                EXPECT_TRUE(std::find(s_fadedIn.begin(), s_fadedIn.end(), card) ==
                            s_fadedIn.end())
                    << i;
                FrameTimerAdvance(0.1f);
                t = c.delays[i] + 0.05f;
            }
            EXPECT_TRUE(std::find(s_fadedIn.begin(), s_fadedIn.end(), card) != s_fadedIn.end())
                << i;
        }
        FrameDestroy(Match());
    }
}

TEST_F(GmMatchTest, ATeamWithoutPartyGetsAnEmptyCard) {
    // Key 99 makes the TeamParty stub return 0; the card must still exist, but without its name
    // and cape children.
    s_match.teams = {99, 2};
    GmMatchShow(m_screen);
    const uint32_t card = FrameGetChild(Match(), 99);
    ASSERT_NE(card, 0u);
    EXPECT_EQ(FrameGetChild(card, GM_MATCH_CARD_NAME), 0u);
    EXPECT_EQ(FrameGetChild(card, GM_MATCH_CARD_CAPE), 0u);
    // The last card going hides the match frame.
    FrameDestroy(card);
    EXPECT_FLOAT_EQ(FrameGetOpacity(Match()), 1);
    FrameDestroy(FrameGetChild(Match(), 2));
    EXPECT_FLOAT_EQ(FrameGetOpacity(Match()), 0);
}
