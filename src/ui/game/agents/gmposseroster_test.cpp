/*
 * Drives rosters inside a real frame tree while test procs stand in for the services. The procs
 * answer from one world record, and the fake portrait notes the latest value of the messages it
 * knows under its frame id. A test fills the heroes, opens rosters, sends presses, direct messages
 * or party broadcasts, then compares child codes, noted portrait state and the notifications the
 * parent collected. The world, the installed procs and the roster's shared selection outlive a
 * single test, so the fixture resets them around each one.
 */
#include "ui/game/agents/gmposseroster.h"

#include "controls/ctl_test_util.h"
#include "event/frame/frame.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "game/party/pycliparty.h"
#include "ui/game/agents/gmagentdoll.h"
#include "ui/game/items/gmdoll.h"

#include <map>
#include <vector>

namespace {
namespace gmposserostertest {

struct PortraitState {
    uint32_t agent = 0;
    uint32_t color = 0, flag = 0;
    uint32_t selected = 0, hover = 0;
    // Starts at values no test expects, so the check for 0, 0, 14 fails if the control message
    // never came.
    uint32_t control[3] = {9, 9, 9};
    uint32_t framing[2] = {0, 0};
};

struct PosseWorld {
    uint32_t controlled = 7;
    uint32_t player = 3;
    std::vector<PartyHenchman> heroes;
    // Makes HeroCount report one entry more than the vector holds; Hero then answers null for that
    // last index, as for a hero without a record.
    bool missingEntry = false;
    std::map<uint32_t, PortraitState> portraits; // by frame id
};
PosseWorld s_posse;

const GmPosseRosterProcs s_testProcs = {
    .ControlledAgent = [] { return s_posse.controlled; },
    .LocalPlayer = [] { return s_posse.player; },
    .HeroCount = [] { return uint32_t(s_posse.heroes.size()) + (s_posse.missingEntry ? 1u : 0u); },
    .Hero = [](uint32_t n) -> const PartyHenchman* {
        return n < s_posse.heroes.size() ? &s_posse.heroes[n] : nullptr;
    },
    .Portrait =
        [](const FrameMsgHdr* hdr, void* p1, void* p2) {
            PortraitState& s = s_posse.portraits[hdr->frameId];
            // Only the color, control and framing messages point at words. The agent, selected and
            // hover messages carry their value in the pointer itself, so `w` must not be read for
            // those.
            const auto* w = static_cast<const uint32_t*>(p1);
            switch (hdr->msgId) {
            case AGENT_DOLL_MSG_SET_AGENT:
                s.agent = uint32_t(reinterpret_cast<uintptr_t>(p1));
                break;
            case AGENT_DOLL_MSG_SET_BACKGROUND_COLOR:
                s.color = w[0];
                s.flag = w[1];
                break;
            case AGENT_DOLL_MSG_SET_SELECTED:
                s.selected = uint32_t(reinterpret_cast<uintptr_t>(p1));
                break;
            case AGENT_DOLL_MSG_SET_HOVER:
                s.hover = uint32_t(reinterpret_cast<uintptr_t>(p1));
                break;
            case AGENT_DOLL_MSG_SET_CONTROL:
                std::copy(w, w + 3, s.control);
                break;
            case AGENT_DOLL_MSG_SET_FRAMING:
                std::copy(w, w + 2, s.framing);
                break;
            case FRAME_MSG_DESTROY:
                // The record goes with its frame, so `portraits` does not keep the state of a
                // closed roster's portraits.
                s_posse.portraits.erase(hdr->frameId);
                break;
            default:
                break;
            }
            return FrameCallBaseProc(hdr, p1, p2);
        },
};

constexpr uint32_t A = CHILD_DOLL_AGENT_FIRST;

class GmPosseRosterTest : public ctltest::CtlTest {
  protected:
    void SetUp() override {
        CtlTest::SetUp();
        s_posse = PosseWorld{};
        // Clears what an earlier test may have left behind; a selection still held would make a
        // new roster start at the wrong agent.
        GmPosseRosterResetForTest();
        GmPosseRosterInstall(&s_testProcs);
    }
    void TearDown() override {
        // The rosters go down with their parent while the test procs are still installed; only
        // then do the defaults return and the shared selection get cleared.
        FrameDestroy(m_parent);
        GmPosseRosterInstall(nullptr);
        GmPosseRosterResetForTest();
        CtlTest::TearDown();
    }
    // `code` is the roster's child code under the parent and comes back as the first word of a
    // note, so rosters open together need different codes.
    uint32_t Open(uint32_t code = 1) { return Ctl(GmPosseRosterProc, 0, 0, 0, 400, 80, nullptr, code); }
    // Walks the children in sibling order, so comparing the result checks the order of portraits
    // and placeholders as well as their presence.
    static std::vector<uint32_t> Codes(uint32_t roster) {
        std::vector<uint32_t> out;
        for (uint32_t c = FrameGetRelative(roster, FRAME_REL_FIRST_CHILD, 0); c;
             c = FrameGetRelative(roster, FRAME_REL_NEXT_CHILD, c))
            out.push_back(FrameGetCode(c));
        return out;
    }
    static uint32_t Selected(uint32_t roster) {
        uint32_t agent = 0;
        FrameSendMsg(roster, POSSE_ROSTER_MSG_GET_AGENT, &agent, nullptr);
        return agent;
    }
    // A code without a portrait gives a default record instead of failing. The references stay
    // valid while other portraits are added, because map nodes do not move.
    static const PortraitState& Of(uint32_t roster, uint32_t code) {
        return s_posse.portraits[FrameGetChild(roster, code)];
    }
    // Sends the notification a portrait would send for a press, so no real mouse input or layout
    // is needed. Button 0 is the left one.
    static void Press(uint32_t roster, uint32_t agent, uint32_t button = 0) {
        FrameMsgMouse m{button, 0, 0, 0, 1, 0, 0};
        FrameNotifyParent(FrameGetChild(roster, A + agent), AGENT_DOLL_NOTIFY_MOUSE_DOWN, &m,
                          nullptr);
    }
    static void HeroLeft(uint32_t party, uint32_t agent, uint32_t owner) {
        UiMsgPartyHenchmanRemoved m = {
            .party = party, .agent = agent, .owner = owner, .storedOwner = owner};
        FrameBroadcastMsg(UI_MSG_PARTY_HENCHMAN_REMOVED, &m, nullptr);
    }
    static void HeroJoined(uint32_t party, const PartyHenchman& hero) {
        UiMsgPartyHenchmanAdded m = {.party = party, .henchman = &hero};
        FrameBroadcastMsg(UI_MSG_PARTY_HENCHMAN_ADDED, &m, nullptr);
    }
};

} // namespace gmposserostertest
} // namespace

using namespace gmposserostertest;

TEST_F(GmPosseRosterTest, WithoutHeroesTheOwnPortraitIsSelectedBesideSevenPlaceholders) {
    const uint32_t roster = Open();
    // The own portrait takes one of the eight places; the seven placeholders are numbered from 0,
    // so the last code is 6.
    EXPECT_EQ(Codes(roster), (std::vector<uint32_t>{A + 7, 0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Selected(roster), 7u);
    const PortraitState& own = Of(roster, A + 7);
    EXPECT_EQ(own.agent, 7u);
    EXPECT_EQ(own.color, 0xFFF0D050u);
    EXPECT_EQ(own.flag, 0u);
    EXPECT_EQ(own.selected, 1u);
    EXPECT_EQ(own.framing[0], 3u);
    EXPECT_EQ(own.framing[1], 1u);
    const PortraitState& pad = Of(roster, 3);
    EXPECT_EQ(pad.agent, 0u);
    EXPECT_EQ(pad.color, 0xFF000000u);
    EXPECT_EQ(pad.flag, 1u);
    for (const PortraitState* s : {&own, &pad})
        EXPECT_EQ(std::vector<uint32_t>(s->control, s->control + 3),
                  (std::vector<uint32_t>{0, 0, 14}));
    EXPECT_TRUE(ctltest::s_ctlNotes.empty());
}

TEST_F(GmPosseRosterTest, OnlyThePlayersOwnHeroesGetPortraitsAndPlaceholdersFillToEight) {
    struct Case {
        std::vector<PartyHenchman> heroes;
        bool missingEntry;
        // Expected child codes in order: the own character, the accepted heroes, then placeholders
        // up to eight in total. Two accepted heroes leave room for five, codes 0..4; eight heroes
        // make nine portraits and no placeholder.
        std::vector<uint32_t> codes;
    } const cases[] = {
        {{{20, 3, 1, {}, 0}, {21, 4, 2, {}, 0}, {22, 3, 3, {}, 0}},
         false,
         {A + 7, A + 20, A + 22, 0, 1, 2, 3, 4}},
        // Agent ids the roster cannot key and a missing entry are left out.
        {{{0, 3, 1, {}, 0}, {A, 3, 2, {}, 0}, {23, 3, 3, {}, 0}, {23, 3, 3, {}, 0}},
         true,
         {A + 7, A + 23, 0, 1, 2, 3, 4, 5}},
        {{{31, 3, 1, {}, 0}, {32, 3, 1, {}, 0}, {33, 3, 1, {}, 0}, {34, 3, 1, {}, 0},
          {35, 3, 1, {}, 0}, {36, 3, 1, {}, 0}, {37, 3, 1, {}, 0}, {38, 3, 1, {}, 0}},
         false,
         {A + 7, A + 31, A + 32, A + 33, A + 34, A + 35, A + 36, A + 37, A + 38}},
    };
    for (const Case& c : cases) {
        s_posse.heroes = c.heroes;
        s_posse.missingEntry = c.missingEntry;
        const uint32_t roster = Open();
        EXPECT_EQ(Codes(roster), c.codes);
        // Closing the roster lets the next case open with the same code and build its portraits
        // from the new hero list.
        FrameDestroy(roster);
    }
}

TEST_F(GmPosseRosterTest, APressInOneRosterMovesTheSelectionInAllAndEachTellsItsParent) {
    s_posse.heroes = {{20, 3, 1, {}, 0}, {21, 3, 2, {}, 0}};
    const uint32_t a = Open(1), b = Open(2);
    Press(a, 20, 1); // not the left button
    EXPECT_EQ(Selected(a), 7u);
    Press(a, 20);
    EXPECT_EQ(Selected(a), 20u);
    EXPECT_EQ(Selected(b), 20u);
    // Exactly one note from each roster: the ignored press added none, and the roster that was
    // pressed reports to its parent just like the other one.
    EXPECT_EQ(ctltest::s_ctlNotes,
              (std::vector<ctltest::CtlNote>{{1, POSSE_ROSTER_NOTIFY_AGENT, 20, 0},
                                             {2, POSSE_ROSTER_NOTIFY_AGENT, 20, 0}}));
    for (uint32_t roster : {a, b}) {
        EXPECT_EQ(Of(roster, A + 20).selected, 1u);
        EXPECT_EQ(Of(roster, A + 20).color, 0xFFF0D050u);
        EXPECT_EQ(Of(roster, A + 7).selected, 0u);
        EXPECT_EQ(Of(roster, A + 7).color, 0xFF100060u);
        EXPECT_EQ(Of(roster, A + 7).flag, 0u);
    }
    // Asked directly, the second roster moves both again.
    ctltest::s_ctlNotes.clear();
    FrameSendMsg(b, POSSE_ROSTER_MSG_SELECT, reinterpret_cast<void*>(uintptr_t(21)), nullptr);
    EXPECT_EQ(Selected(a), 21u);
    EXPECT_EQ(ctltest::s_ctlNotes.size(), 2u);
    // A hover is passed back to its portrait.
    FrameNotifyParent(FrameGetChild(a, A + 21), AGENT_DOLL_NOTIFY_MOUSE_OVER,
                      reinterpret_cast<void*>(uintptr_t(1)), nullptr);
    EXPECT_EQ(Of(a, A + 21).hover, 1u);
}

TEST_F(GmPosseRosterTest, HeroesJoiningAndLeavingTheOwnPartyChangeThePortraits) {
    s_posse.heroes = {{20, 3, 1, {}, 0}};
    const uint32_t roster = Open();
    Press(roster, 20);
    // Drops the note of the press, so the later comparison sees only what the party messages
    // cause.
    ctltest::s_ctlNotes.clear();
    // Another party's or another player's hero changes nothing.
    HeroJoined(5, PartyHenchman{21, 3, 2, {}, 0});
    // Party 0 is the own party here and player 3 the local one; each of these calls has one of the
    // two wrong.
    HeroJoined(0, PartyHenchman{22, 4, 2, {}, 0});
    HeroLeft(0, 20, 4);
    HeroLeft(5, 20, 3);
    HeroLeft(0, 99, 3); // no portrait: logged, nothing else
    EXPECT_EQ(Codes(roster), (std::vector<uint32_t>{A + 7, A + 20, 0, 1, 2, 3, 4, 5}));
    // The hero is not put into `s_posse.heroes`, so the new portrait can only come from the record
    // in the message.
    HeroJoined(0, PartyHenchman{23, 3, 2, {}, 0});
    EXPECT_EQ(Codes(roster), (std::vector<uint32_t>{A + 7, A + 20, A + 23, 0, 1, 2, 3, 4}));
    // The selected hero leaves: the player's own character is selected.
    HeroLeft(0, 20, 3);
    // The freed place is filled again: two portraits are left, so there are six placeholders,
    // 0..5.
    EXPECT_EQ(Codes(roster), (std::vector<uint32_t>{A + 7, A + 23, 0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(Selected(roster), 7u);
    EXPECT_EQ(Of(roster, A + 7).selected, 1u);
    EXPECT_EQ(ctltest::s_ctlNotes,
              (std::vector<ctltest::CtlNote>{{1, POSSE_ROSTER_NOTIFY_AGENT, 7, 0}}));
    // A rebuild without the selected hero selects the own character too.
    Press(roster, 23);
    s_posse.heroes.clear();
    // Carries no hero, so the roster has to read the now empty list through the procs again.
    FrameBroadcastMsg(UI_MSG_PARTY_STATE, nullptr, nullptr);
    EXPECT_EQ(Codes(roster), (std::vector<uint32_t>{A + 7, 0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Selected(roster), 7u);
}

TEST_F(GmPosseRosterTest, TheSharedSelectionIsForgottenWhenTheLastRosterCloses) {
    s_posse.heroes = {{20, 3, 1, {}, 0}};
    uint32_t a = Open(1);
    const uint32_t b = Open(2);
    Press(a, 20);
    FrameDestroy(a);
    // One roster is still open: a new one starts at the shared selection.
    a = Open(1);
    // Without the count of open rosters, closing the first would have cleared the selection and
    // this one would start at 7.
    EXPECT_EQ(Selected(a), 20u);
    EXPECT_EQ(Of(a, A + 20).selected, 1u);
    FrameDestroy(a);
    FrameDestroy(b);
    const uint32_t c = Open(3);
    EXPECT_EQ(Selected(c), 7u);
}

TEST_F(GmPosseRosterTest, PortraitsShareTheWidthUpTo45AndStandOneAndAHalfTimesAsHigh) {
    const uint32_t roster = Open();
    struct Case {
        // Width offered to the eight portraits, and the size expected: 200 gives 25 each and a
        // height of 37.5; 1000 would give 125, is capped at 45 and measures 360 by 67.5; 80 gives
        // 10 each and a height of 15.
        float w;
        Coord2f size;
    } const cases[] = {{200, {200, 37.5f}}, {1000, {360, 67.5f}}, {80, {80, 15}}};
    for (const Case& c : cases)
        EXPECT_EQ(Measure(roster, c.w, 0), c.size) << c.w;
    // Higher than the 37.5 the portraits need, which shows that they keep their proportions and
    // sit at the y1 edge instead of stretching.
    FrameSetRect(roster, Coord2f{0, 0}, Coord2f{200, 80});
    FrameLayoutRun();
    const Rect2f first = FrameGetClientRect(FrameGetChild(roster, A + 7));
    const Rect2f second = FrameGetClientRect(FrameGetChild(roster, 0));
    const Rect2f box = FrameGetClientRect(roster);
    EXPECT_FLOAT_EQ(first.x1 - first.x0, 25);
    EXPECT_FLOAT_EQ(first.y1 - first.y0, 37.5f);
    EXPECT_FLOAT_EQ(first.y1, box.y1);
    EXPECT_FLOAT_EQ(second.x0, first.x1);
}
