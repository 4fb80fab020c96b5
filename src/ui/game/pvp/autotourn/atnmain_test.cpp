/*
 * Drives the tournament window through the frame system, with the service table swapped for one
 * that reads a global in-memory world. A test fills that world, opens the window or calls Batch to
 * have it read again, clicks buttons, and then checks list order, visible panels, section sizes
 * and logged touches. The fixture empties the world before each test; the log of open and close
 * notices is outside that reset, so the test that uses it clears it first.
 */
#include "ui/game/pvp/autotourn/atnmain.h"

#include "controls/ctlbutton.h"
#include "controls/ctldropdown.h"
#include "controls/ctlframelist.h"
#include "event/frame/frameapi.h"
#include "game/mission/msclitourn.h"
#include "game/party/pycliparty.h"
#include "ui/controls/uictledit_test_util.h"
#include "ui/game/pvp/autotourn/atntourn.h"
#include "ui/game/screen/gmfloat.h"
#include "ui/game/party/ptsearch.h"
#include "ui/game/party/ptsearchparts.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {
namespace atnmaintest {

// Touches are logged as "id/instance" in call order, for example 4/1. A tournament missing from
// own reads as 0, meaning no instance of its own.
struct World {
    std::map<uint32_t, AtnTournament> tourns;
    std::map<uint32_t, std::vector<AtnParty>> parties; // by instance
    std::map<uint32_t, uint32_t> own;
    std::map<uint32_t, uint32_t> values, flags;
    std::vector<std::string> touches;
};
World s_world;

// The lambdas capture nothing so that they convert to the table's plain function pointers, which
// is why the world is a global.
const AtnSvcProcs s_fake = {
    .getTournament =
        [](uint32_t id, AtnTournament* out) {
            auto f = s_world.tourns.find(id);
            if (f == s_world.tourns.end())
                return false;
            *out = f->second;
            return true;
        },
    .enumTournaments =
        [](uint32_t* cursor, AtnTournament* out) {
            // The cursor is the lowest id still to be returned: with ids 2, 4 and 9 it goes 0, 3,
            // 5, 10, and the search from 10 finds nothing. Entries arrive in id order, so start
            // order has to come from the list's own sort.
            auto f = s_world.tourns.lower_bound(*cursor);
            if (f == s_world.tourns.end())
                return false;
            *out = f->second;
            *cursor = f->first + 1;
            return true;
        },
    .partyCount = [](uint32_t,
                     uint32_t instance) { return uint32_t(s_world.parties[instance].size()); },
    .getParty =
        [](uint32_t, uint32_t instance, uint32_t index, AtnParty* out) {
            const auto& list = s_world.parties[instance];
            if (index >= list.size())
                return false;
            *out = list[index];
            return true;
        },
    .touch =
        [](uint32_t id, uint32_t instance) {
            s_world.touches.push_back(std::to_string(id) + "/" + std::to_string(instance));
        },
    .ownInstance = [](uint32_t id) { return s_world.own.count(id) ? s_world.own[id] : 0u; },
    .prefGetValue = [](uint32_t pref) { return s_world.values[pref]; },
    .prefSetValue = [](uint32_t pref, uint32_t value) { s_world.values[pref] = value; },
    .prefGetFlag = [](uint32_t pref) { return s_world.flags[pref]; },
    .prefSetFlag = [](uint32_t pref, uint32_t value) { s_world.flags[pref] = value; },
};

// Round 2 of 4 in period 2 makes AtnPhaseOf return the playing phase; a test reaches another phase
// by changing these fields.
AtnTournament Tourn(uint32_t id, uint32_t start, uint32_t instances = 3) {
    AtnTournament t{};
    t.id = id;
    t.name = 5000 + id;
    t.description = ATN_TEXT_NONE;
    t.startTime = start;
    t.instanceCount = instances;
    t.roundCount = 4;
    t.currentRound = 2;
    t.period = 2;
    return t;
}

// State 1 keeps the bye exception of the pairing out of play, so the opponent indices alone decide
// who is paired.
AtnParty Party(int32_t opponent, uint32_t active = 1) {
    AtnParty p{};
    p.name = u"Party";
    p.tag = u"";
    p.opponent = opponent;
    p.active = active;
    p.state = 1;
    return p;
}

std::vector<bool> s_shown;
int ListenerProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == UI_MSG_AUTOTOURN_SHOWN)
        s_shown.push_back(p1 != nullptr);
    return FrameCallBaseProc(hdr, p1, p2);
}

class AtnMainTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        // The world is emptied and the table installed before the context is created and a window
        // opened, so the window reads its tournaments from this test's data.
        s_world = World{};
        AtnSvcInstall(&s_fake);
        AutoTournCreateContext();
    }
    void TearDown() override {
        // The context goes while the fake table is still installed; the null afterwards puts the
        // default table back.
        AutoTournDestroyContext();
        AtnSvcInstall(nullptr);
        UiCtlTextTest::TearDown();
    }
    uint32_t Open() { return Ctl(AutoTournMainProc, 0, 0, 0, 600, 700); }
    // Announces that a batch of tournament records is complete, which makes an open window read
    // the world again, then runs the layout so that checks see settled frames.
    static void Batch() {
        FrameBroadcastMsg(UI_MSG_TOURN_BATCH_DONE, nullptr, nullptr);
        FrameLayoutRun();
    }
    static uint32_t Panel(uint32_t w) { return FrameGetChild(w, ATN_MAIN_CHILD_LIST); }
    static uint32_t Parties(uint32_t w) { return FrameGetChild(w, ATN_MAIN_CHILD_PARTIES); }
    static uint32_t View(uint32_t w) { return FrameGetChild(Panel(w), ATN_PANEL_CHILD_VIEW); }
    static uint32_t Items(uint32_t w) {
        const uint32_t list = FrameGetChild(Panel(w), ATN_PANEL_CHILD_LIST);
        return PtSearchViewList(FrameGetChild(list, ATN_LIST_CHILD_VIEW));
    }
    // Collects the item codes, which are tournament ids, in display order. Clearing item before
    // each step ends the loop when a call finds no further item and leaves it unwritten.
    static std::vector<uint32_t> Listed(uint32_t w) {
        std::vector<uint32_t> codes;
        uint32_t item = 0, code = 0;
        CtlFrameListGetRelatedItem(Items(w), CTL_FRAMELIST_REL_FIRST, 0, &item, &code);
        while (item) {
            codes.push_back(code);
            item = 0;
            CtlFrameListGetRelatedItem(Items(w), CTL_FRAMELIST_REL_NEXT, code, &item, &code);
        }
        return codes;
    }
    static void Click(uint32_t button) { FrameSendMsg(button, CTLBTN_MSG_CLICK, nullptr, nullptr); }
    // The entries of a section of the parties view, as {code, shown}.
    static uint32_t SectionEntries(uint32_t w, uint32_t section) {
        const uint32_t list = FrameGetChild(Parties(w), ATN_PARTIES_CHILD_LIST);
        const uint32_t sections = PtSearchViewList(FrameGetChild(list, ATN_PARTYLIST_CHILD_VIEW));
        // A section that does not exist and a section without entries both count as 0.
        const uint32_t s = CtlFrameListGetItemFrameId(sections, section);
        if (!s)
            return 0;
        uint32_t n = 0, item = 0, code = 0;
        const uint32_t entries = FrameGetChild(s, ATN_SECTION_CHILD_LIST);
        CtlFrameListGetRelatedItem(entries, CTL_FRAMELIST_REL_FIRST, 0, &item, &code);
        while (item) {
            ++n;
            item = 0;
            CtlFrameListGetRelatedItem(entries, CTL_FRAMELIST_REL_NEXT, code, &item, &code);
        }
        return n;
    }
};

// Tournaments 4 and 9 both start at 100, so the id decides between them; 2 comes last because it
// starts at 300, although its id is the lowest.
TEST_F(AtnMainTest, TheListOrdersByStartThenIdAndSelectsTheFirstArrival) {
    EXPECT_EQ(GmFloatGetProcs().procs[DLG_AUTO_TOURN], AutoTournMainProc);
    const uint32_t w = Open();
    EXPECT_TRUE(FrameIsShown(Panel(w)));
    EXPECT_FALSE(FrameIsShown(Parties(w)));
    EXPECT_TRUE(Listed(w).empty());
    EXPECT_FALSE(FrameIsEnabled(View(w)));
    s_world.tourns = {{9, Tourn(9, 100)}, {4, Tourn(4, 100)}, {2, Tourn(2, 300)}};
    Batch();
    EXPECT_EQ(Listed(w), (std::vector<uint32_t>{4, 9, 2}));
    EXPECT_TRUE(FrameIsEnabled(View(w)));
    // A tournament the service drops leaves the list.
    s_world.tourns.erase(9);
    Batch();
    EXPECT_EQ(Listed(w), (std::vector<uint32_t>{4, 2}));
    s_world.tourns.clear();
    Batch();
    EXPECT_TRUE(Listed(w).empty());
    EXPECT_FALSE(FrameIsEnabled(View(w)));
}

TEST_F(AtnMainTest, ViewingTouchesTheInstanceEveryFiveSecondsAndRemembersIt) {
    s_world.tourns = {{4, Tourn(4, 100, 3)}};
    const uint32_t w = Open();
    Click(View(w));
    EXPECT_TRUE(FrameIsShown(Parties(w)));
    EXPECT_FALSE(FrameIsShown(Panel(w)));
    ASSERT_FALSE(s_world.touches.empty());
    EXPECT_EQ(s_world.touches.back(), "4/1");
    const size_t before = s_world.touches.size();
    // The extra tenth carries the clock just past one interval and far short of a second one, so
    // exactly one touch is added.
    FrameTimerAdvance(ATN_TOUCH_SECONDS + 0.1f);
    EXPECT_EQ(s_world.touches.size(), before + 1);
    // Row 2 of the chooser is instance 2; the next visit starts there.
    const uint32_t drop = FrameGetChild(Parties(w), ATN_PARTIES_CHILD_INSTANCE);
    ASSERT_EQ(CtlDropListGetCount(drop), 3u);
    // The notice carries the row counted from 0, so 1 picks the second row.
    FrameNotifyParent(drop, CTL_DROPLIST_NOTIFY_SELECTION, reinterpret_cast<void*>(1), nullptr);
    EXPECT_EQ(s_world.touches.back(), "4/2");
    EXPECT_EQ(AutoTournRememberedInstance(4), 2u);
    Click(FrameGetChild(Parties(w), ATN_PARTIES_CHILD_BACK));
    EXPECT_TRUE(FrameIsShown(Panel(w)));
    Click(View(w));
    EXPECT_EQ(s_world.touches.back(), "4/2");
    // A remembered instance at or past the count falls back to the party's own, then to 1.
    AutoTournRemember(4, 3);
    Click(FrameGetChild(Parties(w), ATN_PARTIES_CHILD_BACK));
    s_world.own[4] = 2;
    Click(View(w));
    EXPECT_EQ(s_world.touches.back(), "4/2");
    AutoTournRemember(4, 7);
    s_world.own.clear();
    Click(FrameGetChild(Parties(w), ATN_PARTIES_CHILD_BACK));
    Click(View(w));
    EXPECT_EQ(s_world.touches.back(), "4/1");
    // The context forgets on a reset.
    AutoTournResetContext();
    EXPECT_EQ(AutoTournRememberedInstance(4), 0u);
}

// The defaults of Tourn give the playing phase. Party 2 stays unpaired but is active, so section 1
// holds 0, 1 and 2, while section 2 lists all four, including party 3 whose active word is 0.
TEST_F(AtnMainTest, PlayingShowsPairsOfActivePartiesAndAllStandings) {
    s_world.tourns = {{4, Tourn(4, 100, 1)}};
    // 0 and 1 play each other; 2 names 0, which does not name it back; 3 is out.
    s_world.parties[1] = {Party(1), Party(0), Party(0), Party(-1, 0)};
    const uint32_t w = Open();
    Click(View(w));
    FrameLayoutRun();
    EXPECT_EQ(SectionEntries(w, 0), 0u);
    EXPECT_EQ(SectionEntries(w, 1), 3u);
    EXPECT_EQ(SectionEntries(w, 2), 4u);
    const uint32_t list = FrameGetChild(Parties(w), ATN_PARTIES_CHILD_LIST);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(list, ATN_PARTYLIST_CHILD_HEADER)));
    // In the registration period only names are listed, in one section without a header.
    s_world.tourns[4].period = 1;
    // Registration puts each party in section 0 without looking at its active word, so party 3
    // counts here too and the total is four.
    Batch();
    EXPECT_EQ(SectionEntries(w, 0), 4u);
    EXPECT_EQ(SectionEntries(w, 1), 0u);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(list, ATN_PARTYLIST_CHILD_HEADER)));
    // The tournament vanishes: the view goes back to the list.
    s_world.tourns.clear();
    Batch();
    EXPECT_TRUE(FrameIsShown(Panel(w)));
}

TEST_F(AtnMainTest, TheWindowTellsWhetherItIsOpen) {
    s_shown.clear();
    const uint32_t l = Ctl(ListenerProc, 0, 0, 0, 10, 10, nullptr, 2);
    // Must come before the window opens, or the listener misses the first notice and the log lacks
    // its leading true.
    FrameRegisterMsg(l, UI_MSG_AUTOTOURN_SHOWN);
    const uint32_t w = Open();
    // Starting from 0 means that the 1 read back is the window's answer.
    UiMsgButton2Query shown = {.refused = 0};
    FrameBroadcastMsg(UI_MSG_AUTOTOURN_QUERY_SHOWN, &shown, nullptr);
    EXPECT_EQ(shown.refused, 1u);
    Click(FrameGetChild(Panel(w), ATN_PANEL_CHILD_CLOSE));
    EXPECT_FALSE(FrameIsValid(w));
    EXPECT_EQ(s_shown, (std::vector<bool>{true, false}));
    FrameUnregisterMsg(l, UI_MSG_AUTOTOURN_SHOWN);
}

} // namespace atnmaintest
} // namespace
