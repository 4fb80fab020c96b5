/*
 * Tests the general options page by opening it under a test parent frame and acting as the player:
 * clicking boxes, choosing list items and releasing sliders. The fixture replaces the home
 * territory lookup, records chat filter broadcasts and supplies the native language names the page
 * waits for. Most tests run a table of cases and compare the control's state with the stored
 * preference; those about the camera and languages also look at the recorded interface calls.
 */
#include "ui/dialog/dlgoptgeneral.h"

#include "controls/ctlbutton.h"
#include "controls/ctldropdown.h"
#include "controls/ctlslider.h"
#include "event/frame/frameapi.h"
#include "event/frame/frametext.h"
#include "pref/pref.h"
#include "text/decode.h"
#include "text/lang/langtable.h"
#include "ui/dialog/dlg_test_util.h"
#include "ui/dialog/dlgoptutil.h"

namespace {

class DlgOptGeneralTest : public DlgTest {
  protected:
    void SetUp() override {
        DlgTest::SetUp();
        // Static members outlive a test, so the territory and the recorded levels are reset here
        // for each one.
        s_home = 0;
        // The lambda reads s_home when it is called, so a test can change the territory after this
        // and before it opens a page. The table is static so that its address stays valid once
        // SetUp returns.
        static const DlgOptGeneralProcs s_procs = {.GcGetHomeTerritory = [] { return s_home; }};
        DlgOptGeneralInstall(&s_procs);
        m_listener = FrameCreate(m_parent, 0, 60, Listener, nullptr, nullptr);
        FrameRegisterMsg(m_listener, UI_MSG_CHAT_FILTER_CHANGED);
        s_filterLevels.clear();
    }
    void TearDown() override {
        // The page goes first, while the replaced procedures are still installed; a test may
        // already have destroyed it.
        if (m_page && FrameIsValid(m_page))
            FrameDestroy(m_page);
        DlgOptGeneralInstall(nullptr);
        DlgTest::TearDown();
    }
    // Keeps each level in order of arrival, so a test can check both the value and the number of
    // broadcasts.
    static int Listener(const FrameMsgHdr* hdr, void* p1, void* p2) {
        if (hdr->msgId == UI_MSG_CHAT_FILTER_CHANGED && p1)
            s_filterLevels.push_back(
                uint32_t(static_cast<const UiMsgChatFilterChanged*>(p1)->level));
        return FrameCallBaseProc(hdr, p1, p2);
    }
    // The page always takes child code 5, so a test that opens several destroys each one before
    // the next.
    uint32_t Open(void* param = nullptr) {
        m_page = FrameCreate(m_parent, 0, 5, DlgOptGeneralProc, param, nullptr);
        return m_page;
    }
    uint32_t Child(uint32_t code) const { return FrameGetChild(m_page, code); }
    // The player picks the item.
    void Choose(uint32_t code, int32_t index) {
        // The selection is set first because the page reads it back from the list when the notice
        // arrives.
        CtlDropListSetSelection(Child(code), index);
        FrameNotifyParent(Child(code), CTL_DROPLIST_NOTIFY_SELECTION, nullptr, nullptr);
    }
    int32_t IndexOfData(uint32_t code, uint32_t data) {
        const uint32_t list = Child(code);
        for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i)
            if (CtlDropListGetItemData(list, int32_t(i)) == data)
                return int32_t(i);
        // No item carries the data, which tests use to show that a language is not offered.
        return -1;
    }
    // The fallback is not a language number, so a list without a selection cannot be mistaken for
    // one showing language 0.
    uint32_t SelectedData(uint32_t code) { return DlgOptSelectedData(Child(code), 0xDEAD); }
    // Every language's own name arrives, as the frame text service delivers them.
    void DecodeAll() {
        // The position is the language number: 2 is "Fr" and 3 is "De", which the list test relies
        // on.
        static const char16_t* const s_names[11] = {u"En", u"Ko", u"Fr", u"De", u"It", u"Es",
                                                    u"Tw", u"Rx", u"Pl", u"Ru", u"Jp"};
        for (uint32_t n = 0; n < 11; ++n) {
            FrameMsgTextDecoded msg{n, s_names[n]};
            // Sent straight to the page, so the test does not depend on when the text service
            // would answer.
            Deliver(m_page, FRAME_MSG_TEXT_DECODED, &msg, nullptr);
        }
    }
    static std::u16string ItemText(uint32_t list, int32_t index) {
        char16_t buffer[256] = {};
        CtlDropListGetItemText(list, index, 256, buffer);
        return buffer;
    }
    static inline uint32_t s_home = 0;
    static inline std::vector<uint32_t> s_filterLevels;
    uint32_t m_listener = 0;
    uint32_t m_page = 0;
};

TEST_F(DlgOptGeneralTest, SwitchesShowAndWriteTheirFlagsInvertedWhereTheyShouldBe) {
    struct Case {
        uint32_t code, pref;
        bool inverted;
    };
    // Includes the three inverted switches, 6, 7 and 22, among plain ones. The preference numbers
    // are written out so that a wrong entry in the page's table shows up.
    const Case cases[] = {{5, 92, false},  {6, 21, true},   {7, 23, true},   {8, 22, false},
                          {10, 50, false}, {12, 86, false}, {22, 60, true},  {25, 17, false},
                          {19, 57, false}, {24, 69, false}, {23, 66, false}, {13, 51, false}};
    // All flags are set before the page opens, because the boxes take their first state from them
    // on creation.
    for (const Case& c : cases)
        PrefStoreFlag(c.pref, 1, false);
    Open();
    for (const Case& c : cases) {
        const uint32_t box = Child(c.code);
        ASSERT_NE(box, 0u) << c.code;
        EXPECT_EQ(DlgOptIsChecked(box), !c.inverted) << c.code;
        // For the inverted box 6 the flag starts at 1 and the box unticked; the first click ticks
        // it and stores 0, the second stores 1 again. A plain box starts ticked and stores the
        // same values.
        FrameSendMsg(box, CTLBTN_MSG_CLICK, nullptr, nullptr); // the player clicks it
        EXPECT_EQ(DlgOptIsChecked(box), c.inverted) << c.code;
        EXPECT_EQ(PrefGetFlag(c.pref), 0u) << c.code;
        FrameSendMsg(box, CTLBTN_MSG_CLICK, nullptr, nullptr);
        EXPECT_EQ(PrefGetFlag(c.pref), 1u) << c.code;
    }
}

TEST_F(DlgOptGeneralTest, RatingsBoxAndChatFilterDependOnTheHomeTerritoryAndTheCreateParam) {
    struct Case {
        uint32_t home;
        bool param;
        bool ratings, filterEnabled;
    };
    // Territory 1 alone gets the ratings box, 5 and 6 lock the filter, and the last case locks it
    // through the create parameter although territory 2 would not.
    const Case cases[] = {
        {1, false, true, true},   {0, false, false, true}, {5, false, false, false},
        {6, false, false, false}, {2, true, false, false},
    };
    // Only its address matters: the page tests the create parameter for null and does not read
    // what it points at.
    int marker = 0;
    for (const Case& c : cases) {
        s_home = c.home;
        Open(c.param ? &marker : nullptr);
        EXPECT_EQ(Child(DLG_OPT_GENERAL_SWITCH_RATINGS) != 0, c.ratings) << c.home;
        EXPECT_EQ(FrameIsEnabled(Child(DLG_OPT_GENERAL_FILTER)), c.filterEnabled) << c.home;
        FrameDestroy(m_page);
    }
}

TEST_F(DlgOptGeneralTest, SlidersStoreOnlyWhenTheDragFinishesAndDriveTheCamera) {
    struct Case {
        uint32_t code;
        int32_t value;
        uint32_t pref;
        const char* call; // "" for none
    };
    // The rotation slider's 150 becomes a speed of 1.5, which appears in the recorded call as
    // 1500.
    const Case cases[] = {
        {DLG_OPT_GENERAL_FLOATER, 40, 7, ""},
        {DLG_OPT_GENERAL_FOV, 70, 36, "GmCamSetFovDegrees(70)"},
        {DLG_OPT_GENERAL_ROTATE, 150, 37, "GmCamSetRotationSpeed(1500)"},
    };
    Open();
    for (const Case& c : cases) {
        const uint32_t slider = Child(c.code);
        const uint32_t before = PrefGetValue(c.pref);
        // Calls made while the page was being built or by the previous case must not count for
        // this one.
        UiRec::calls.clear();
        CtlSliderSetValue(slider, c.value);
        // A notice from the middle of a drag: the slider already shows the new value, but the
        // preference must still hold the old one.
        FrameNotifyParent(slider, CTL_SLIDER_NOTIFY_CHANGED, nullptr, nullptr);
        EXPECT_EQ(PrefGetValue(c.pref), before) << c.code;
        FrameNotifyParent(slider, CTL_SLIDER_NOTIFY_RELEASED, nullptr, nullptr);
        EXPECT_EQ(PrefGetValue(c.pref), uint32_t(c.value)) << c.code;
        // The floating text scale has no camera call to look for.
        if (*c.call) {
            EXPECT_TRUE(UiRec::Called(c.call)) << c.code;
        }
    }
}

TEST_F(DlgOptGeneralTest, ClockAndChatFilterStoreTheChosenIndex) {
    // Stored before opening, so the list has to start on index 1 and not on its first item.
    PrefStoreValue(PREF_VALUE_CLOCK_MODE, 1, false);
    Open();
    EXPECT_EQ(CtlDropListGetSelection(Child(DLG_OPT_GENERAL_CLOCK)), 1);
    EXPECT_EQ(CtlDropListGetCount(Child(DLG_OPT_GENERAL_FILTER)), 3u);
    Choose(DLG_OPT_GENERAL_CLOCK, 2);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_CLOCK_MODE), 2u);
    Choose(DLG_OPT_GENERAL_FILTER, 1);
    EXPECT_EQ(PrefGetChatFilterLevel(), 1u);
    // Comparing the whole vector also proves that one choice causes exactly one broadcast and that
    // the clock choice causes none.
    EXPECT_EQ(s_filterLevels, std::vector<uint32_t>{1});
}

TEST_F(DlgOptGeneralTest, LanguageListsShowTheOwnNameOfEveryOtherLanguage) {
    const uint32_t before = TextGetLanguage();
    Open();
    EXPECT_EQ(TextGetLanguage(), before); // decoding in each language put it back
    const uint32_t text = Child(DLG_OPT_GENERAL_LANGUAGE);
    const uint32_t voice = Child(DLG_OPT_GENERAL_VOICE);
    // 11 is the first number past the last language, so it tests the edge of the range check.
    FrameMsgTextDecoded stray{11, u"Xx"}; // no such language: ignored
    Deliver(m_page, FRAME_MSG_TEXT_DECODED, &stray, nullptr);
    DecodeAll();
    EXPECT_TRUE(FrameIsEnabled(text));
    EXPECT_TRUE(FrameIsEnabled(voice));

    const uint32_t current = TextGetLanguage();
    // The current language is listed by its plain name, without its own name repeated after it.
    const int32_t own = IndexOfData(DLG_OPT_GENERAL_LANGUAGE, current);
    ASSERT_GE(own, 0);
    CArray<char16_t> plain;
    TextBufferEncodeId(&plain, LangGetNameTextId(current));
    EXPECT_EQ(ItemText(text, own), std::u16string(plain.Ptr()));
    // Any language but the current one will do, so 3 stands in when 2 is current; the expected own
    // name below follows the same choice.
    const uint32_t other = current == 2 ? 3 : 2;
    const int32_t otherIndex = IndexOfData(DLG_OPT_GENERAL_LANGUAGE, other);
    ASSERT_GE(otherIndex, 0);
    CArray<char16_t> name, both;
    TextBufferEncodeId(&name, LangGetNameTextId(other));
    // Builds the expected item the way the page should: the translated name as the first parameter
    // and the own name as the second.
    TextBufferEncode(&both, 71289, TEXT_PARAM_CODED1, name.Ptr(), TEXT_PARAM_LITERAL1 + 1,
                     other == 2 ? u"Fr" : u"De", 0);
    EXPECT_EQ(ItemText(text, otherIndex), std::u16string(both.Ptr()));
    // The language without text files is not offered; voice lists only spoken ones.
    EXPECT_LT(IndexOfData(DLG_OPT_GENERAL_LANGUAGE, 7), 0);
    EXPECT_LT(IndexOfData(DLG_OPT_GENERAL_VOICE, 8), 0);
    // The page selects the follow choice by index 0, so its position matters as well as its
    // presence.
    EXPECT_EQ(CtlDropListGetItemData(voice, 0), DLG_OPT_GENERAL_VOICE_FOLLOWS_TEXT);
}

TEST_F(DlgOptGeneralTest, LanguageChangesAppliedOrRefusedWithTheRightMessage) {
    struct Case {
        const char* what;
        uint32_t list;
        bool matchBefore;
        uint32_t choose; // item data
        // A 0 in either field leaves that condition as it was reset for the case.
        uint32_t refuseState, refuseHome;
        bool matchAfter;
        uint32_t selectedAfter; // item data
        bool box;
    };
    const uint32_t F = DLG_OPT_GENERAL_VOICE_FOLLOWS_TEXT;
    // Language 0 is in force at the start of every case, so a refused choice ends with 0 selected,
    // or with the follow item if the voice followed the text. The refusals by region expect no
    // box, since the page explains only two of the possible reasons.
    const Case cases[] = {
        {"text applied", DLG_OPT_GENERAL_LANGUAGE, false, 3, 0, 0, false, 3, false},
        {"text refused in the store", DLG_OPT_GENERAL_LANGUAGE, false, 6, 6, 0, false, 0, true},
        {"text refused by region", DLG_OPT_GENERAL_LANGUAGE, false, 2, 0, 5, false, 0, false},
        {"voice applied", DLG_OPT_GENERAL_VOICE, false, 4, 0, 0, false, 4, false},
        {"voice refused while following", DLG_OPT_GENERAL_VOICE, true, 4, 0, 5, true, F, false},
        {"voice refused", DLG_OPT_GENERAL_VOICE, false, 4, 0, 5, false, 0, false},
        {"follow chosen again", DLG_OPT_GENERAL_VOICE, true, F, 0, 0, true, F, false},
    };
    for (const Case& c : cases) {
        // Everything a previous case may have changed is put back before the page opens, because
        // the page reads these settings while it fills its lists.
        UiLanguageSet(0, UI_LANGUAGE_TEXT);
        UiLanguageSet(0, UI_LANGUAGE_AUDIO);
        PrefStoreFlag(19, c.matchBefore, false);
        UiRec::uiState = 10;
        UiRec::installTerritory = -1;
        Open();
        DecodeAll();
        // The refusing conditions are set only after the lists are filled, so the language is
        // there to be chosen and the refusal comes at the moment of choosing.
        if (c.refuseState)
            UiRec::uiState = c.refuseState;
        if (c.refuseHome) // before log-in the installation's territory decides
            UiRec::installTerritory = int32_t(c.refuseHome);
        UiRec::calls.clear();
        const int32_t index = IndexOfData(c.list, c.choose);
        ASSERT_GE(index, 0) << c.what;
        Choose(c.list, index);
        EXPECT_EQ(PrefGetFlag(19) != 0, c.matchAfter) << c.what;
        EXPECT_EQ(SelectedData(c.list), c.selectedAfter) << c.what;
        // The box hangs under the top frame and not under the page, so destroying the page would
        // not remove it; it is destroyed here to keep it out of the next case.
        const uint32_t top = DlgOptTopFrame(m_page);
        const uint32_t box = FrameGetChild(top, DLG_OPT_GENERAL_REFUSAL_BOX);
        EXPECT_EQ(box != 0, c.box) << c.what;
        if (box)
            FrameDestroy(box);
        const uint32_t use =
            c.list == DLG_OPT_GENERAL_LANGUAGE ? UI_LANGUAGE_TEXT : UI_LANGUAGE_AUDIO;
        if (c.choose != F) { // applied when the list keeps the choice
            // If the list kept the choice the language must be in force; otherwise it must still
            // be the 0 set at the start.
            EXPECT_EQ(UiLanguageGet(use), c.selectedAfter == c.choose ? c.choose : 0u) << c.what;
        }
        if (c.choose == F) {
            // Choosing the follow item again must not reach the game at all.
            EXPECT_TRUE(UiRec::calls.empty()) << c.what;
        }
        FrameDestroy(m_page);
    }
}

} // namespace
