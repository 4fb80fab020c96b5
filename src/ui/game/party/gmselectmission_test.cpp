/*
 * Runs the select-mission dialog under a host frame and checks what it reports, draws and
 * measures. Open builds the party information block and creates the dialog from it; the tests then
 * change selections through the list controls or deliver hand-made messages to a frame. A
 * confirmed choice travels as a notify from the dialog to the host, which stores it in s_results,
 * and the tests read it there. SetUp empties that shared vector, so the counts a test sees are its
 * own.
 */
#include "ui/game/party/gmselectmission.h"

#include "base/rtl/random.h"
#include "controls/ctldropdown.h"
#include "controls/ctlframelist.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "const/const.h"
#include "ui/controls/uictlthumb.h"
#include "ui/controls/uictledit_test_util.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {
namespace gmselectmissiontest {

std::vector<GmSelectMissionResult> s_results;
// Results are copied by value, since the dialog closes itself after reporting and its data cannot
// be relied on later. The notify still goes on to the base procedure.
int DialogHost(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY && p1) {
        const auto& n = *static_cast<const FrameNotify*>(p1);
        if (n.notifyId == GM_SELECT_MISSION_NOTIFY_CHOSEN && n.param1)
            s_results.push_back(*static_cast<const GmSelectMissionResult*>(n.param1));
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

class GmSelectMissionTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        s_results.clear();
        m_host = Ctl(DialogHost, 0, 0, 0, 600, 500, nullptr, 50);
    }
    void TearDown() override {
        // Confirm and cancel make the dialog close itself, so the id kept here may no longer name
        // a frame.
        if (m_dialog && FrameIsValid(m_dialog))
            FrameDestroy(m_dialog);
        UiCtlTextTest::TearDown();
    }
    void Open(std::initializer_list<uint32_t> missions,
              std::initializer_list<PartyInfoEntry> foes) {
        m_missions.assign(missions);
        m_foes.assign(foes);
        // The block points into the two member vectors, so they are filled first and must not be
        // changed while the dialog may still read them.
        m_list = {uint32_t(m_missions.size()), m_missions.data(), uint32_t(m_foes.size()),
                  m_foes.data()};
        UiMsgPartyInfo c{&m_list};
        m_dialog = FrameCreate(m_host, 0, 60, GmSelectMissionProc, &c, nullptr);
        FrameSetRect(m_dialog, Coord2f{0, 0}, Coord2f{600, 500});
        FrameLayoutRun();
    }
    uint32_t List() const {
        // The list child is a scrolling view; the frame list with the entries is the page inside
        // it.
        return CtlViewGetPage(FrameGetChild(m_dialog, GM_SELECT_MISSION_CHILD_LIST));
    }
    uint32_t Drop() const {
        return FrameGetChild(FrameGetChild(m_dialog, GM_SELECT_MISSION_CHILD_FOE),
                             GM_SELECT_FOE_CHILD_DROP);
    }
    // Probes the codes one by one from 0, so the result is in ascending order however the list
    // shows its entries. Code 0 is the random entry.
    std::vector<uint32_t> Entries() const {
        std::vector<uint32_t> codes;
        for (uint32_t code = 0; code < MISSIONS; ++code)
            if (CtlFrameListGetItemFrameId(List(), code))
                codes.push_back(code);
        return codes;
    }
    // Imitates a button press: the dialog gets notify 6 as if from its child with this code,
    // without mouse input passing through the button.
    void Press(uint32_t code) {
        FrameNotify n{FrameGetChild(m_dialog, code), code, 6, nullptr, nullptr};
        Deliver(m_dialog, FRAME_MSG_NOTIFY, &n, nullptr);
    }
    // Button 0 is left, 1 middle and 2 right. The message goes straight to the entry's frame, so
    // the item must be in the list.
    void Click(uint32_t item, uint32_t button, uint32_t doubleClick) {
        FrameMsgMouse m{button, doubleClick, 0, 0, 1, 0, 0};
        Deliver(CtlFrameListGetItemFrameId(List(), item), FRAME_MSG_MOUSE_DOWN, &m, nullptr);
    }
    std::vector<uint32_t> m_missions;
    std::vector<PartyInfoEntry> m_foes;
    PartyInfo m_list = {};
    uint32_t m_host = 0, m_dialog = 0;
};

TEST_F(GmSelectMissionTest, TheRandomEntriesDrawFromTheOffers) {
    Open({12, 40, 77}, {{100, 1, 2}, {200, 3, 4}});
    EXPECT_EQ(Entries(), (std::vector<uint32_t>{0, 12, 40, 77}));
    // Starts at a value no entry has, so a selection that was never written cannot pass for the
    // random entry's 0.
    uint32_t selected = 99;
    ASSERT_TRUE(CtlFrameListGetSelection(List(), &selected));
    EXPECT_EQ(selected, 0u);
    Press(GM_SELECT_MISSION_CHILD_CONFIRM);
    ASSERT_EQ(s_results.size(), 1u);
    // The draw may give any offer, so the test accepts each of them; a reported 0, the random
    // entry's own code, would fail.
    EXPECT_TRUE(std::set<uint32_t>({12, 40, 77}).count(s_results[0].mission));
    EXPECT_TRUE(std::set<uint32_t>({100, 200}).count(s_results[0].foe));
    EXPECT_FALSE(FrameIsValid(m_dialog)); // it closes itself after reporting
}

// With one mission and one foe the draw has a single possible outcome, so exact values can be
// expected although both selections are still on random.
TEST_F(GmSelectMissionTest, ASingleOfferIsAlwaysTheRandomChoice) {
    Open({5}, {{7, 1, 2}});
    EXPECT_EQ(Entries(), (std::vector<uint32_t>{0, 5}));
    Press(GM_SELECT_MISSION_CHILD_CONFIRM);
    ASSERT_EQ(s_results.size(), 1u);
    EXPECT_EQ(s_results[0].mission, 5u);
    EXPECT_EQ(s_results[0].foe, 7u);
}

TEST_F(GmSelectMissionTest, ChosenEntriesAndFoesAreReported) {
    Open({12, 40}, {{100, 1, 2}, {200, 3, 4}});
    CtlFrameListSetSelection(List(), 40);
    // Index 0 of the drop list is the random option, so the foes start at 1 and index 2 is the
    // second one, with value 200.
    CtlDropListSetSelection(Drop(), 2);
    Press(GM_SELECT_MISSION_CHILD_CONFIRM);
    ASSERT_EQ(s_results.size(), 1u);
    EXPECT_EQ(s_results[0].mission, 40u);
    EXPECT_EQ(s_results[0].foe, 200u);
}

TEST_F(GmSelectMissionTest, OnlyALeftDoubleClickConfirms) {
    Open({12, 40}, {{100, 1, 2}});
    // Both clicks carry the double-click flag, so the button is all that keeps them from
    // confirming.
    Click(40, 2, 1); // right
    Click(40, 1, 1); // middle
    EXPECT_TRUE(s_results.empty());
    // A single left click moves the selection to 40 but reports nothing.
    Click(40, 0, 0);
    EXPECT_TRUE(s_results.empty());
    uint32_t selected = 0;
    ASSERT_TRUE(CtlFrameListGetSelection(List(), &selected));
    EXPECT_EQ(selected, 40u);
    // Entry 40 is still selected here, so a report of 12 shows that the selection moves before the
    // dialog confirms.
    Click(12, 0, 1); // a left double click selects and confirms
    ASSERT_EQ(s_results.size(), 1u);
    EXPECT_EQ(s_results[0].mission, 12u);
    EXPECT_EQ(s_results[0].foe, 100u);
}

TEST_F(GmSelectMissionTest, EntriesShowTheirSelectionAndHover) {
    constexpr uint32_t NONE = 0, HOVER = 122679, SELECTED = 122681, BOTH = 122683;
    Open({12, 40}, {{100, 1, 2}});
    // Gives the file of the first picture drawn by the entry's child 0, or NONE when it draws
    // nothing, as for an entry neither selected nor hovered.
    auto drawn = [this](uint32_t item) {
        const uint32_t entry = CtlFrameListGetItemFrameId(List(), item);
        const std::vector<uiskintest::Art> art = DrawArt(FrameGetChild(entry, 0), 1, 300, 100);
        return art.empty() ? NONE : art.front().fileId;
    };
    auto hover = [this](uint32_t item, bool over) {
        // The over flag travels in the pointer parameter itself, not in memory it points to.
        Deliver(CtlFrameListGetItemFrameId(List(), item), FRAME_MSG_MOUSE_OVER,
                reinterpret_cast<void*>(uintptr_t(over)), nullptr);
    };
    struct Step {
        // MISSIONS can stand for none because valid mission ids lie below it; 0 cannot, being the
        // random entry.
        uint32_t select; // item to select first; MISSIONS for none
        uint32_t hoverItem;
        bool over;
        // The rows build on each other, as selection and hover persist. Row four hovers 40 while
        // 12 was never left, so 12 keeps HOVER and 40, selected in row two, shows BOTH. Row five
        // selects 12 and ends its hover, which leaves 40 with HOVER alone.
        uint32_t random, twelve, forty;
    } steps[] = {
        {MISSIONS, MISSIONS, false, SELECTED, NONE, NONE}, // the random entry starts selected
        {40, MISSIONS, false, NONE, NONE, SELECTED},
        {MISSIONS, 12, true, NONE, HOVER, SELECTED},
        {MISSIONS, 40, true, NONE, HOVER, BOTH},
        {12, 12, false, NONE, SELECTED, HOVER},
        {MISSIONS, 40, false, NONE, SELECTED, NONE},
    };
    for (const Step& s : steps) {
        if (s.select != MISSIONS)
            CtlFrameListSetSelection(List(), s.select);
        if (s.hoverItem != MISSIONS)
            hover(s.hoverItem, s.over);
        EXPECT_EQ(drawn(0), s.random) << s.select << " " << s.hoverItem;
        EXPECT_EQ(drawn(12), s.twelve) << s.select << " " << s.hoverItem;
        EXPECT_EQ(drawn(40), s.forty) << s.select << " " << s.hoverItem;
    }
}

TEST_F(GmSelectMissionTest, TheFoePanelFollowsTheSelections) {
    Open({12, 40}, {{100, 1, 2}, {200, 3, 4}});
    const uint32_t foe = FrameGetChild(m_dialog, GM_SELECT_MISSION_CHILD_FOE);
    auto missionName = [foe] {
        CArray<char16_t> coded{32};
        CtlTextGetCodedText(FrameGetChild(foe, GM_SELECT_FOE_CHILD_MISSION), &coded);
        return std::u16string(coded.Ptr());
    };
    // The description is the page of a view, like the mission list. Its count can include closing
    // zeros, which are stripped so that the text compares equal to a plain string.
    auto description = [foe] {
        CArray<char16_t> coded{32};
        CtlTextMlGetCodedText(CtlViewGetPage(FrameGetChild(foe, GM_SELECT_FOE_CHILD_DESC)),
                              &coded);
        std::u16string text = coded.Count() ? std::u16string(coded.Ptr(), coded.Count()) : u"";
        while (!text.empty() && text.back() == 0)
            text.pop_back();
        return text;
    };
    // With both selections on random the panel shows text 841 for the mission and 839 for the foe.
    EXPECT_EQ(missionName(), std::u16string(TextEncodeId(841)));
    EXPECT_EQ(description(), std::u16string(TextEncodeId(839)));
    CtlFrameListSetSelection(List(), 40);
    // When the record is missing, the expected name is the encoding of text id 0, so the check
    // holds with or without the tables.
    const ConstMissionClientData* forty = ConstMissionGet(40); // none without the tables
    EXPECT_EQ(missionName(), std::u16string(TextEncodeId(forty ? forty->name : 0)));
    CtlFrameListSetSelection(List(), 0);
    EXPECT_EQ(missionName(), std::u16string(TextEncodeId(841)));
    // The drop list reports its choice as notify 6 with the entry's index.
    FrameNotify n{Drop(), GM_SELECT_FOE_CHILD_DROP, 6, reinterpret_cast<void*>(uintptr_t(2)),
                  nullptr};
    // Index 2 is the entry {200, 3, 4}, whose last field, 4, is the text id of its description.
    Deliver(foe, FRAME_MSG_NOTIFY, &n, nullptr);
    EXPECT_EQ(description(), std::u16string(TextEncodeId(4)));
    // A null parameter is index 0, the random option, so the description returns to text 839.
    n.param1 = nullptr;
    Deliver(foe, FRAME_MSG_NOTIFY, &n, nullptr);
    EXPECT_EQ(description(), std::u16string(TextEncodeId(839)));
}

TEST_F(GmSelectMissionTest, EntriesShowTheirMissionsPictures) {
    // Static because the functions in the table below are lambdas without captures and can reach
    // only static data. The vector is cleared since it outlives a single run of the test.
    static ConstMissionClientData records[MISSIONS];
    static std::vector<uint32_t> requested;
    requested.clear();
    for (uint32_t m : {12u, 40u})
        records[m].mapFile = 5000 + m;
    const UiMissionThumbProcs thumbs = {
        .missionGet = [](uint32_t m) -> const ConstMissionClientData* {
            return m < MISSIONS ? &records[m] : nullptr;
        },
        .downloadRequestFiles =
            [](uint32_t count, const uint32_t* files, uint32_t) {
                requested.insert(requested.end(), files, files + count);
                return 0u;
            },
    };
    // Installed before Open, because the pictures are requested while the dialog is built, and
    // taken out straight after, as the table is a local of this test. Mission 12 has file 5000 +
    // 12 = 5012.
    UiMissionThumbInstall(&thumbs);
    Open({12, 40}, {{100, 1, 2}});
    UiMissionThumbInstall(nullptr);
    // The random entry shows the default picture.
    EXPECT_EQ(requested, (std::vector<uint32_t>{164483, 5012, 5040}));
}

TEST_F(GmSelectMissionTest, CancelReportsNothing) {
    Open({12}, {{100, 1, 2}});
    Press(GM_SELECT_MISSION_CHILD_CANCEL);
    EXPECT_FALSE(FrameIsValid(m_dialog));
    EXPECT_TRUE(s_results.empty());
}

TEST_F(GmSelectMissionTest, BadOffersAreLeftOutAndNothingIsReportedWithoutChoices) {
    // MISSIONS is the first id past the valid range, so of these three offers only 9 joins the
    // random entry.
    Open({MISSIONS, 9, 5000}, {});
    EXPECT_EQ(Entries(), (std::vector<uint32_t>{0, 9}));
    Press(GM_SELECT_MISSION_CHILD_CONFIRM); // no foe option to report
    EXPECT_TRUE(s_results.empty());
    // The next dialog is created under the same host with the same child code 60, so this one goes
    // first.
    FrameDestroy(m_dialog);
    // No list at all.
    UiMsgPartyInfo none{nullptr};
    // The notice exists but its list pointer is null; the dialog must still be created, and
    // confirming must report nothing.
    m_dialog = FrameCreate(m_host, 0, 60, GmSelectMissionProc, &none, nullptr);
    ASSERT_TRUE(FrameIsValid(m_dialog));
    Press(GM_SELECT_MISSION_CHILD_CONFIRM);
    EXPECT_TRUE(s_results.empty());
}

TEST_F(GmSelectMissionTest, EntriesAndFoePanelHaveTheirHeights) {
    Open({12}, {{100, 1, 2}});
    const uint32_t item = CtlFrameListGetItemFrameId(List(), 12);
    // The height offered is 1000, so the expected 100 for an entry and 160 for the foe panel are
    // their own heights and not the space available.
    EXPECT_FLOAT_EQ(FrameMeasure(item, Coord2f{300, 1000}).y, 100);
    const uint32_t foe = FrameGetChild(m_dialog, GM_SELECT_MISSION_CHILD_FOE);
    EXPECT_FLOAT_EQ(FrameMeasure(foe, Coord2f{300, 1000}).y, 160);
}

} // namespace gmselectmissiontest
} // namespace
