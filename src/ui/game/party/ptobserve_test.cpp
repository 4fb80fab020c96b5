/*
 * Drives the observe windows through frame messages and checks what they show and report. A table
 * of fake service functions reads a scripted match from one shared record and logs the calls that
 * make materials, so a test can compare the exact order of texture work. The fixture installs the
 * table before a window is made and removes it after the windows are gone. The bar tests post team
 * lists by broadcast and run the layout by hand before they read sizes.
 */
#include "ui/game/party/ptobserve.h"

#include "controls/ctlbutton.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "game/char/chclinote.h"
#include "game/party/pycliparty.h"
#include "ui/game/party/pt_test_util.h"
#include "ui/game/party/ptframe.h"
#include "ui/game/party/ptroster.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {
namespace ptobservetest {

using pttest::s_party;

// The scripted match behind the fake services. A test fills it before it creates a window, since
// the windows ask for teams and parties while they are being made.
struct FakeMatch {
    std::vector<uint32_t> teams;
    std::map<uint32_t, uint32_t> firstParty; // team -> party
    std::map<uint32_t, std::vector<uint32_t>> guilds; // party -> tabard words
    std::map<uint32_t, uint32_t> emblemFiles;
    std::vector<std::string> calls;
    // Handles count up from 100, so the numbers in the log are predictable: the first texture of a
    // build is 100 and the second 101.
    uintptr_t nextHandle = 100;
};
FakeMatch s_match;

void Note(const std::string& s) {
    s_match.calls.push_back(s);
}
HANDLE NewHandle() {
    return reinterpret_cast<HANDLE>(s_match.nextHandle++);
}
std::string H(HANDLE h) {
    return std::to_string(reinterpret_cast<uintptr_t>(h));
}

// The fakes look everything up in s_match when called, so a test may change the match after the
// table is installed.
const PtObserveSvcProcs s_fakeObserve = {
    .enumTeams =
        [](uint32_t* teams, uint32_t max) {
            uint32_t n = 0;
            // Stops at max as the real call must, so a short buffer is not overrun.
            for (; n < s_match.teams.size() && n < max; ++n)
                teams[n] = s_match.teams[n];
            return n;
        },
    .teamParty =
        [](uint32_t team, uint32_t n) {
            const auto it = s_match.firstParty.find(team);
            // A team has at most one party here; a higher index or an unknown team gives 0, the
            // value for no party.
            return n == 0 && it != s_match.firstParty.end() ? it->second : 0u;
        },
    .partyGuild = [](uint32_t party) -> const uint32_t* {
        const auto it = s_match.guilds.find(party);
        return it == s_match.guilds.end() ? nullptr : it->second.data();
    },
    .emblemFile =
        [](uint32_t emblem) {
            const auto it = s_match.emblemFiles.find(emblem);
            return it == s_match.emblemFiles.end() ? 0u : it->second;
        },
    .colorRecord =
        [](uint32_t colorId) {
            Note("record " + std::to_string(colorId));
            // The colour id is carried into the record, which lets the logged offset show which
            // colour was used.
            return ColorAdjust{float(colorId), 1, 0, 1, 1};
        },
    .solidTexture =
        [](uint32_t argb) {
            HANDLE h = NewHandle();
            Note("solid " + std::to_string(argb) + " " + H(h));
            return h;
        },
    .loadTexture =
        [](uint32_t file) {
            HANDLE h = NewHandle();
            Note("load " + std::to_string(file) + " " + H(h));
            return h;
        },
    .adjustColor =
        [](HANDLE t, const ColorAdjust& a) {
            // Logs the offset in tenths, rounded away from zero at the half. A plain cast could
            // turn 2.7 into 26 through float error.
            Note("adjust " + H(t) + " " +
                 std::to_string(int(a.offset * 10 + (a.offset < 0 ? -0.5f : 0.5f))));
        },
    .prepareEmblem = [](HANDLE t) { Note("prepare " + H(t)); },
    .material =
        [](uint32_t layers, const HANDLE*) {
            // Only the layer count is logged. The material takes the next handle number too, but
            // no log entry shows it.
            Note("material " + std::to_string(layers));
            return NewHandle();
        },
    .close = [](HANDLE h) { Note("close " + H(h)); },
};

class PtObserveTest : public pttest::PartyTest {
  protected:
    void SetUp() override {
        PartyTest::SetUp();
        // Replacing the whole record also empties the log and restarts the handles at 100.
        s_match = FakeMatch{};
        s_party.observing = true;
        PtObserveSvcInstall(&s_fakeObserve);
    }
    void TearDown() override {
        // The buttons close their fake materials as they go.
        PartyTest::TearDown();
        // Has to follow the base teardown: with the defaults back any earlier, the fake handles
        // would be closed by the real services.
        PtObserveSvcInstall(nullptr);
    }
    // Party ids differ from the team tokens, so a window that mixes the two up finds no party or
    // the wrong button.
    static void ThreeTeams() {
        s_match.teams = {1, 2, 3};
        s_match.firstParty = {{1, 10}, {2, 20}, {3, 30}};
    }
    // The button writes its state through the second message parameter; the zero start value makes
    // an invalid button read as unchecked.
    static bool Checked(uint32_t button) {
        uint32_t checked = 0;
        FrameSendMsg(button, CTLBTN_MSG_GET_CHECKED, nullptr, &checked);
        return checked != 0;
    }
};

TEST_F(PtObserveTest, ButtonMaterialIsTheTeamColourWithTheGuildEmblem) {
    // No colour falls back to colour 7; no guild gives one layer.
    s_party.color = 0;
    HANDLE m = PtObserveBuildMaterial(10);
    EXPECT_NE(m, nullptr);
    // The solid texture is 0xFFFF0000, opaque red, which the adjustment then turns to the team
    // colour; colour 7 logs as 67, an offset of 6.7. The texture is closed only after the material
    // has been made from it.
    EXPECT_EQ(s_match.calls, (std::vector<std::string>{"record 7", "solid 4294901760 100",
                                                       "adjust 100 67", "material 1",
                                                       "close 100"}));

    // A guild with an emblem adds the emblem, brightened, as the second layer.
    s_match = FakeMatch{};
    s_party.color = 3;
    // The emblem id is the sixth of the seven tabard words.
    s_match.guilds[10] = {0, 0, 0, 0, 0, 44, 0};
    s_match.emblemFiles[44] = 9001;
    PtObserveBuildMaterial(10);
    // Both layers start from the same colour record, but the emblem's offset comes out higher, 3.6
    // against 2.7. The emblem is prepared before it is adjusted, and both textures are closed
    // after the material exists.
    EXPECT_EQ(s_match.calls,
              (std::vector<std::string>{"record 3", "solid 4294901760 100", "adjust 100 27",
                                        "load 9001 101", "prepare 101", "adjust 101 36",
                                        "material 2", "close 100", "close 101"}));

    // A guild whose emblem has no file keeps one layer.
    s_match = FakeMatch{};
    s_match.guilds[10] = {0, 0, 0, 0, 0, 45, 0};
    PtObserveBuildMaterial(10);
    // Only the last two calls matter here: one layer was built and its single texture closed.
    EXPECT_EQ(s_match.calls.back(), "close 100");
    EXPECT_EQ(s_match.calls[s_match.calls.size() - 2], "material 1");
}

TEST_F(PtObserveTest, SwitchHasAButtonPerTeamAndReportsChoices) {
    ThreeTeams();
    s_match.teams.push_back(4); // a team without a party gets no button
    const uint32_t sw = Ctl(PtObserveSwitchProc, 0, 0, 0, 200, 100);
    // A button's child code is its party id + 1, because code 0 belongs to the menu button. Party
    // 10 is therefore child 11.
    for (uint32_t party : {10u, 20u, 30u})
        EXPECT_NE(FrameGetChild(sw, party + 1), 0u) << party;
    const uint32_t menu = FrameGetChild(sw, OBSERVE_SWITCH_CHILD_MENU);
    ASSERT_NE(menu, 0u);
    // The menu has the lowest code but must be the last child, which places it after the party
    // buttons.
    EXPECT_EQ(FrameGetRelative(sw, FRAME_REL_LAST_CHILD, 0), menu);
    uint32_t selected = 0;
    FrameSendMsg(sw, OBSERVE_SWITCH_MSG_GET_PARTY, &selected, nullptr);
    // The first team's party is selected from the start, without a click.
    EXPECT_EQ(selected, 10u);
    EXPECT_TRUE(Checked(FrameGetChild(sw, 11)));

    // A click on a party button moves the check and reports the party.
    FrameSendMsg(FrameGetChild(sw, 21), CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_FALSE(Checked(FrameGetChild(sw, 11)));
    EXPECT_TRUE(Checked(FrameGetChild(sw, 21)));
    // The count of one also shows that the initial selection was not reported.
    ASSERT_EQ(Notes(OBSERVE_SWITCH_NOTIFY_PARTY).size(), 1u);
    EXPECT_EQ(Notes(OBSERVE_SWITCH_NOTIFY_PARTY)[0].p1, 20u);

    // Selecting by message names the party in the record's fifth word; an unknown party
    // selects nothing.
    PtObserveMenuRect pick = {0, 0, 0, 0, 30};
    FrameSendMsg(sw, OBSERVE_SWITCH_MSG_SELECT, &pick, nullptr);
    EXPECT_TRUE(Checked(FrameGetChild(sw, 31)));
    EXPECT_FALSE(Checked(FrameGetChild(sw, 21)));

    // Buttons of 24 flow left to right in rows 25 apart.
    Coord2f p10{}, s10{}, p20{}, p30{}, pm{};
    FrameGetRect(FrameGetChild(sw, 11), &p10, &s10, nullptr, nullptr);
    FrameGetRect(FrameGetChild(sw, 21), &p20, nullptr, nullptr, nullptr);
    FrameGetRect(FrameGetChild(sw, 31), &p30, nullptr, nullptr, nullptr);
    FrameGetRect(menu, &pm, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(s10.x, 24.0f);
    EXPECT_FLOAT_EQ(p20.x - p10.x, 25.0f);
    EXPECT_FLOAT_EQ(p30.x - p20.x, 25.0f);
    // The menu stands 32 from the last button's left edge: the button's 24 and a gap of 8. That
    // puts it 82 from the first button, so everything fits one row of the 200 wide switch.
    EXPECT_FLOAT_EQ(pm.x - p30.x, 32.0f);
    EXPECT_FLOAT_EQ(p10.y, p30.y);

    FrameSendMsg(menu, CTLBTN_MSG_CLICK, nullptr, nullptr);
    const auto menuNotes = Notes(OBSERVE_SWITCH_NOTIFY_MENU);
    ASSERT_EQ(menuNotes.size(), 1u);
}

TEST_F(PtObserveTest, PanelShowsTheChosenPartysRoster) {
    ThreeTeams();
    const uint32_t panel = Ctl(PtObservePanelProc, 0, 0, 0, 200, 300);
    const uint32_t view = FrameGetChild(panel, OBSERVE_CHILD_VIEW);
    ASSERT_NE(view, 0u);
    EXPECT_TRUE(FrameHasClass(CtlViewGetPage(view), PtRosterProc));
    // Creating the panel already reports the initial party once, unlike the switch on its own.
    ASSERT_EQ(Notes(PARTY_PANEL_NOTIFY_VALUE).size(), 1u);
    EXPECT_EQ(Notes(PARTY_PANEL_NOTIFY_VALUE)[0].p1, 10u);

    // The party id itself travels in the pointer parameter; it is not an address.
    FrameSendMsg(panel, PARTY_WINDOW_MSG_SELECT_PARTY, reinterpret_cast<void*>(uintptr_t(30)),
                 nullptr);
    ASSERT_EQ(Notes(PARTY_PANEL_NOTIFY_VALUE).size(), 2u);
    EXPECT_EQ(Notes(PARTY_PANEL_NOTIFY_VALUE)[1].p1, 30u);
    EXPECT_FALSE(FrameIsValid(view)); // the old roster went
}

// SetUp leaves the match empty, so there is no party to select or to report.
TEST_F(PtObserveTest, PanelWithoutTeamsShowsNoRoster) {
    const uint32_t panel = Ctl(PtObservePanelProc, 0, 0, 0, 200, 300);
    EXPECT_EQ(FrameGetChild(panel, OBSERVE_CHILD_VIEW), 0u);
    EXPECT_TRUE(Notes(PARTY_PANEL_NOTIFY_VALUE).empty());
}

class PtObservedBarTest : public PtObserveTest {
  protected:
    // The team list as the character service's observer ranking posts it.
    static void Teams(std::vector<uint32_t> tokens) {
        // The message carries two words, the count and the address of the tokens. The vector is a
        // parameter, so it outlives the broadcast, and the bar keeps party ids rather than this
        // address.
        uintptr_t words[] = {tokens.size(), reinterpret_cast<uintptr_t>(tokens.data())};
        FrameBroadcastMsg(UI_MSG_CHAR_OBSERVE_TEAMS, words, nullptr);
    }
    // Widths come in party id order, which is also the order of the posted lists. Rosters that
    // were never made or are hidden are left out.
    static std::vector<float> ShownWidths(uint32_t bar) {
        std::vector<float> out;
        for (uint32_t party : {10u, 20u, 30u}) {
            const uint32_t r = FrameGetChild(bar, OBSERVED_BAR_ROSTER_FIRST + party);
            if (r && FrameIsShown(r)) {
                Coord2f size{};
                FrameGetRect(r, nullptr, &size, nullptr, nullptr);
                out.push_back(size.x);
            }
        }
        return out;
    }
};

TEST_F(PtObservedBarTest, ShowsAsManyRostersAsFitTheWidth) {
    ThreeTeams();
    struct Case {
        float width;
        size_t shown;
    };
    // The number shown is the width over 220, rounded up: 500 gives 2.27 and so 3, 400 gives 1.82
    // and so 2, and 220 gives exactly 1.
    for (const Case& c : {Case{500, 3}, Case{400, 2}, Case{220, 1}}) {
        const uint32_t bar = Ctl(PtObservedPartiesBarProc, 0, 0, 0, c.width, 100);
        EXPECT_FALSE(FrameIsShown(bar));
        Teams({1, 2, 3});
        EXPECT_TRUE(FrameIsShown(bar));
        FrameSetRect(bar, Coord2f{0, 0}, Coord2f{c.width, 100});
        FrameLayoutRun();
        const std::vector<float> widths = ShownWidths(bar);
        ASSERT_EQ(widths.size(), c.shown) << c.width;
        const float slot = c.width / float(c.shown);
        // The last roster has no gap after it and fills its whole slot, which is why only that one
        // is compared.
        EXPECT_NEAR(widths.back(), slot, 0.01f) << c.width;
        // A bar left alive would also receive the next case's team broadcast.
        FrameDestroy(bar);
    }
}

TEST_F(PtObservedBarTest, IgnoresTeamListsWhileHoveredOrWithoutAList) {
    ThreeTeams();
    const uint32_t bar = Ctl(PtObservedPartiesBarProc, 0, 0, 0, 600, 100);
    // A count of three with a null list must be refused before a token is read.
    uintptr_t broken[] = {3, 0};
    FrameBroadcastMsg(UI_MSG_CHAR_OBSERVE_TEAMS, broken, nullptr);
    EXPECT_FALSE(FrameIsShown(bar));

    // The bar itself counts as hovered, not only the frames inside it.
    pttest::SendFrameMsg(bar, FRAME_MSG_HOVER_FRAME, reinterpret_cast<void*>(uintptr_t(bar)), nullptr);
    Teams({1, 2, 3});
    EXPECT_FALSE(FrameIsShown(bar));
    pttest::SendFrameMsg(bar, FRAME_MSG_HOVER_FRAME, nullptr, nullptr);
    // The list ignored during the hover is not kept, so it has to be posted again.
    Teams({1, 2, 3});
    EXPECT_TRUE(FrameIsShown(bar));
    // A list whose teams have no parties hides the bar again.
    Teams({7});
    EXPECT_FALSE(FrameIsShown(bar));
}

TEST_F(PtObservedBarTest, ContainerMakesTheBarOnceAndKeepsItAtTheNearestEdges) {
    ThreeTeams();
    const uint32_t hud = Ctl(PtObservedPartiesHudProc, 0, 0, 0, 800, 600);
    EXPECT_EQ(FrameGetChild(hud, OBSERVED_BAR_CHILD), 0u);
    FrameBroadcastMsg(UI_MSG_PARTY_FLAG100, nullptr, nullptr);
    const uint32_t bar = FrameGetChild(hud, OBSERVED_BAR_CHILD);
    ASSERT_NE(bar, 0u);
    FrameBroadcastMsg(UI_MSG_PARTY_FLAG100, nullptr, nullptr);
    EXPECT_EQ(FrameGetChild(hud, OBSERVED_BAR_CHILD), bar);
    Teams({1, 2});
    struct Case {
        Coord2f pos; // of a 600 x 200 container in the 800 x 600 parent
        bool left, bottom;
    };
    // Y grows upwards, and the container's centre decides. At (0, 0) the centre is (300, 100),
    // left of 400 and below 300; at (200, 400) it is (500, 500), which is right and top.
    const Case cases[] = {{{0, 0}, true, true}, {{200, 400}, false, false}};
    for (const Case& c : cases) {
        FrameSetRect(hud, c.pos, Coord2f{600, 200});
        FrameLayoutRun();
        Coord2f pos{}, size{};
        FrameGetRect(bar, &pos, &size, nullptr, nullptr);
        EXPECT_GE(size.x, 560.0f); // two parties of 280, and the border
        EXPECT_LT(size.x, 600.0f);
        EXPECT_FLOAT_EQ(pos.x, c.left ? 0.0f : 600.0f - size.x);
        EXPECT_FLOAT_EQ(pos.y, c.bottom ? 0.0f : 200.0f - size.y);
    }
}

} // namespace ptobservetest
} // namespace
