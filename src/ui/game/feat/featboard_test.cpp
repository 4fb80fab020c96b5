/*
 * Runs the board, its entry rows, the detail tip and the name flow on real control frames, with
 * the services replaced by an in-memory fake. A test fills s_svc, broadcasts a show message or an
 * answer, and then reads back the child frames or the logged requests. The fake does not answer a
 * request by itself: the test calls Answer, upon which the board pulls the entries from the map.
 * Time passes through FrameTimerAdvance, so the 30 second interval is tested without waiting.
 */
#include "ui/game/feat/featboard.h"

#include "controls/ctl_test_util.h"
#include "controls/ctlbutton.h"
#include "controls/ctlframelist.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctlpage.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "game/char/chclinote.h"
#include "game/mission/mscliclock.h"
#include "text/coded.h"
#include "ui/controls/uictledit_test_util.h"

#include <array>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {
namespace featboardtest {

using FeatKey = std::tuple<uint32_t, uint32_t, uint32_t>; // feat, category, place

struct Service {
    // Map nodes keep their address when others are added, so a pointer handed out by GetFeature
    // holds until its entry is erased or the service is reset.
    std::map<FeatKey, MissionFeatureEntry> entries;
    // One pair of feat and category for each request, in the order they were made.
    std::vector<std::pair<uint32_t, uint32_t>> requests;
    // Being in this map is what makes an agent valid; the value is its coded name.
    std::map<uint32_t, std::u16string> names; // valid agents
};
Service s_svc;

// Copies into a string so that comparisons go by content, not by address; null becomes the empty
// string.
std::u16string S(const char16_t* coded) {
    return coded ? std::u16string(coded) : std::u16string();
}

const FeatBoardProcs s_fake = {
    .GetFeature = [](uint32_t feat, uint32_t category,
                     uint32_t index) -> const MissionFeatureEntry* {
        // A key not in the map gives null, which is also what ends the board's loop over the
        // places.
        auto it = s_svc.entries.find(FeatKey{feat, category, index});
        return it == s_svc.entries.end() ? nullptr : &it->second;
    },
    .RequestFeature =
        [](uint32_t feat, uint32_t category) {
            s_svc.requests.push_back({feat, category});
        },
    .AgentIsValid = [](uint32_t agent) { return s_svc.names.count(agent) != 0; },
    .AgentName = [](uint32_t agent) -> const char16_t* {
        auto it = s_svc.names.find(agent);
        return it == s_svc.names.end() ? nullptr : it->second.c_str();
    },
    .MapText = [] { return 4242u; },
};

// Names and texts of the entries live as long as the test.
const char16_t* const s_members[FEAT_NAMES] = {u"Aa", u"Bb", u"Cc", u"Dd",
                                               u"Ee", u"Ff", u"Gg", u"Hh"};
// Entry keeps a pointer into this string, so it is set in SetUp before an entry is made and left
// alone during the test.
std::u16string s_entryText;

// Builds an entry whose score follows from its place: place 3 scores 97. A nonzero detail is what
// the tests expect to bring a tooltip, whatever the number of names; names may be at most
// FEAT_NAMES, the size of s_members.
MissionFeatureEntry Entry(uint32_t feat, uint32_t category, uint32_t place, uint32_t detail,
                          uint32_t names) {
    MissionFeatureEntry e{};
    e.group = feat;
    e.value = detail;
    e.key = category;
    e.index = place;
    e.value2 = 100 - place;
    e.text = s_entryText.c_str();
    e.count = names;
    for (uint32_t i = 0; i < names; ++i)
        e.items[i] = s_members[i];
    return e;
}

class FeatBoardTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        // The service is a global, so entries and requests of the test before would otherwise
        // carry over.
        s_svc = Service{};
        s_entryText = S(TextEncodeId(777));
        FeatBoardInstall(&s_fake);
    }
    void TearDown() override {
        // The installed table is global too; null puts the defaults back for whatever runs next.
        FeatBoardInstall(nullptr);
        UiCtlTextTest::TearDown();
    }
    uint32_t Board() { return Ctl(FeatBoardProc, 0, 10, 10, 500, 400, nullptr, 30); }
    // A broadcast reaches the boards registered at that moment, so Board() has to be called first.
    static void Show(uint32_t agent, uint32_t feat) {
        UiMsgCharFeatBoard notice = {.agent = agent, .feat = feat};
        FrameBroadcastMsg(UI_MSG_FEAT_BOARD, &notice, nullptr);
    }
    static void Answer(uint32_t feat, uint32_t category) {
        // Two pointer-sized words in the order OnFeature reads them, feat and then category; the
        // entries are not part of the message.
        uintptr_t words[2] = {feat, category};
        FrameBroadcastMsg(UI_MSG_MISSION_FEATURE, words, nullptr);
    }
    // Probes the item codes 0 to 15 and so returns places in rising order, whatever order the list
    // shows them in; a place of 16 or more would go unnoticed.
    static std::vector<uint32_t> Places(uint32_t board, uint32_t category) {
        const uint32_t list =
            FrameGetChild(FeatBoardCycleList(board, category), FEAT_LIST_CHILD_LIST);
        std::vector<uint32_t> places;
        for (uint32_t place = 0; place < 16; ++place)
            if (CtlFrameListGetItemFrameId(list, place))
                places.push_back(place);
        return places;
    }
    static uint32_t EntryFrame(uint32_t board, uint32_t category, uint32_t place) {
        const uint32_t list =
            FrameGetChild(FeatBoardCycleList(board, category), FEAT_LIST_CHILD_LIST);
        return CtlFrameListGetItemFrameId(list, place);
    }
    static std::u16string Coded(uint32_t frame) {
        CArray<char16_t> text;
        CtlTextGetCodedText(frame, &text);
        // The count is checked first, so a frame without text compares as an empty string.
        return text.Count() ? S(text.Ptr()) : std::u16string();
    }
};

TEST_F(FeatBoardTest, ShowingAFeatTitlesDescribesAndAsksForTheCurrentCategory) {
    const uint32_t b = Board();
    s_svc.names[61] = S(TextEncodeId(9061));
    Show(61, 4);
    CArray<char16_t> description;
    CtlTextMlGetCodedText(FrameGetChild(b, FEAT_BOARD_CHILD_DESCRIPTION), &description);
    ASSERT_NE(description.Count(), 0u);
    // 32477 is row 4 of the description table.
    EXPECT_EQ(S(description.Ptr()), S(TextEncodeId(32477)));
    // Page 0 is current from the start, so the first request already names a category.
    EXPECT_EQ(s_svc.requests, (std::vector<std::pair<uint32_t, uint32_t>>{{4, 0}}));
    // The timer asks again every 30 seconds while the board is open.
    FrameTimerAdvance(29.0f);
    EXPECT_EQ(s_svc.requests.size(), 1u);
    // 29 + 1.5 = 30.5 seconds, just past the interval.
    FrameTimerAdvance(1.5f);
    EXPECT_EQ(s_svc.requests.size(), 2u);
    // A feat without a row and an agent no longer there change nothing.
    Show(61, 13);
    // 13 is the first index without a row and 99 lies far beyond; both return before Refresh, so
    // no request is added.
    Show(62, 99);
    EXPECT_EQ(s_svc.requests.size(), 2u);
    EXPECT_EQ(FeatDescriptionText(13), 100298u);
    FrameDestroy(b);
    // Two more intervals would pass here: a timer that outlived its board would show up as extra
    // requests.
    FrameTimerAdvance(60.0f);
    EXPECT_EQ(s_svc.requests.size(), 2u);
}

TEST_F(FeatBoardTest, SwitchingTabsAsksAtOnceAndRestartsTheTimer) {
    const uint32_t b = Board();
    Show(0, 9);
    FrameTimerAdvance(20.0f);
    // The page control keeps the tab button of page n as child ~n, so ~2u below is the button of
    // category 2.
    const uint32_t pages = FrameGetChild(b, FEAT_BOARD_CHILD_PAGES);
    // The player clicks the third tab.
    FrameNotifyParent(FrameGetChild(pages, ~2u), CTLBTN_NOTIFY_CLICK, nullptr, nullptr);
    ASSERT_EQ(s_svc.requests.size(), 2u);
    EXPECT_EQ(s_svc.requests.back(), (std::pair<uint32_t, uint32_t>{9, 2}));
    FrameTimerAdvance(20.0f); // 40 s after the first request, 20 after the switch
    // The interval begun by Show would have ended 10 seconds after the switch; a third request
    // here would mean that the old timer was not killed.
    EXPECT_EQ(s_svc.requests.size(), 2u);
    // 20 + 11 = 31 seconds after the switch, so the restarted timer has now fired once.
    FrameTimerAdvance(11.0f);
    EXPECT_EQ(s_svc.requests.size(), 3u);
}

TEST_F(FeatBoardTest, AnswersRefillTheirCategoryOnly) {
    const uint32_t b = Board();
    Show(0, 5);
    for (uint32_t place : {0u, 1u, 2u, 3u})
        s_svc.entries[FeatKey{5, 1, place}] = Entry(5, 1, place, 0, 0);
    s_svc.entries[FeatKey{6, 1, 0}] = Entry(6, 1, 0, 0, 0);
    // The service does hold an entry for feat 6, so the list stays empty because of the feat check
    // and not for want of data.
    Answer(6, 1); // another feat
    EXPECT_TRUE(Places(b, 1).empty());
    Answer(5, 1);
    EXPECT_EQ(Places(b, 1), (std::vector<uint32_t>{0, 1, 2, 3}));
    EXPECT_TRUE(Places(b, 0).empty());
    // The next answer replaces the list; a hole ends it.
    s_svc.entries.erase(FeatKey{5, 1, 2});
    // Place 3 is still in the service, but the loop stops at the missing place 2 and never reaches
    // it.
    Answer(5, 1);
    EXPECT_EQ(Places(b, 1), (std::vector<uint32_t>{0, 1}));
    // A category the board has no page for is the server's mistake: dropped.
    s_svc.entries[FeatKey{5, 7, 0}] = Entry(5, 7, 0, 0, 0);
    // The entry added above exists, so nothing but the missing page can keep it out.
    Answer(5, 7);
    // Cast to a signed page code this would be -1, which is why the range is checked before the
    // cast.
    Answer(5, 0xFFFFFFFFu);
    EXPECT_EQ(Places(b, 1), (std::vector<uint32_t>{0, 1}));
}

TEST_F(FeatBoardTest, EntriesShowPlaceScoreAndTextWithATipOnlyForDetails) {
    const uint32_t b = Board();
    Show(0, 5);
    // Detail is set for places 0 and 3 and clear for 1 and 2. Place 3 has detail but no names,
    // which shows that the tooltip depends on the detail value alone.
    s_svc.entries[FeatKey{5, 0, 0}] = Entry(5, 0, 0, 1, 2);
    s_svc.entries[FeatKey{5, 0, 1}] = Entry(5, 0, 1, 0, 0);
    s_svc.entries[FeatKey{5, 0, 2}] = Entry(5, 0, 2, 0, 0);
    s_svc.entries[FeatKey{5, 0, 3}] = Entry(5, 0, 3, 1, 0);
    Answer(5, 0);
    const uint32_t first = EntryFrame(b, 0, 0), fourth = EntryFrame(b, 0, 3);
    ASSERT_NE(first, 0u);
    ASSERT_NE(fourth, 0u);
    // The first three places show an icon, the others their number.
    EXPECT_NE(FrameGetChild(first, FEAT_ENTRY_CHILD_ICON), 0u);
    EXPECT_EQ(FrameGetChild(first, FEAT_ENTRY_CHILD_PLACE), 0u);
    EXPECT_EQ(FrameGetChild(fourth, FEAT_ENTRY_CHILD_ICON), 0u);
    // Places count from 0 inside and from 1 on screen, so place 3 reads 4; its score is 100 - 3 =
    // 97.
    EXPECT_EQ(Coded(FrameGetChild(fourth, FEAT_ENTRY_CHILD_PLACE)),
              S(TextEncode(27505, TEXT_PARAM_NUM1, 4u, 0u)));
    EXPECT_EQ(Coded(FrameGetChild(fourth, FEAT_ENTRY_CHILD_SCORE)),
              S(TextEncode(4, TEXT_PARAM_NUM1, 97u, 0u)));
    EXPECT_EQ(Coded(FrameGetChild(fourth, FEAT_ENTRY_CHILD_TEXT)), s_entryText);
    EXPECT_EQ(FrameGetTextStyle(FrameGetChild(first, FEAT_ENTRY_CHILD_TEXT)), 8u);
    EXPECT_EQ(FrameGetTextStyle(FrameGetChild(EntryFrame(b, 0, 2), FEAT_ENTRY_CHILD_TEXT)), 7u);
    EXPECT_EQ(FrameGetTextStyle(FrameGetChild(fourth, FEAT_ENTRY_CHILD_TEXT)), 0u);
    EXPECT_TRUE(FrameHasTooltip(first));
    EXPECT_FALSE(FrameHasTooltip(EntryFrame(b, 0, 1)));
    EXPECT_TRUE(FrameHasTooltip(fourth));
}

TEST_F(FeatBoardTest, EntryColumnsAndStripesOfEvenPlaces) {
    struct Case {
        uint32_t place;
        float icon; // 0: the place is a number
        bool stripe;
    } cases[] = {
        {0, 32, true}, {1, 24, false}, {2, 24, true}, {3, 0, false}, {4, 0, true},
    };
    for (const Case& c : cases) {
        const MissionFeatureEntry e = Entry(5, 0, c.place, 0, 0);
        // The row is made straight from its proc, without board or list, so its width is known
        // exactly.
        const uint32_t f = Ctl(FeatEntryProc, 0, 10, 10, 400, 40, &e, 40 + c.place);
        ASSERT_NE(f, 0u);
        const Rect2f outer = FrameGetOuterRect(f);
        const float left = outer.x0 + 20; // the entry's own inset
        const Rect2f score = FrameGetOuterRect(FrameGetChild(f, FEAT_ENTRY_CHILD_SCORE));
        const Rect2f text = FrameGetOuterRect(FrameGetChild(f, FEAT_ENTRY_CHILD_TEXT));
        // The columns add up from the inset: 40 for the place and a gap of 4 put the score at 44;
        // its 90 and another 4 put the text at 138.
        EXPECT_FLOAT_EQ(score.x0, left + 44) << c.place;
        EXPECT_FLOAT_EQ(score.x1 - score.x0, 90) << c.place;
        EXPECT_FLOAT_EQ(text.x0, left + 138) << c.place;
        EXPECT_FLOAT_EQ(text.x1, outer.x1 - 20) << c.place;
        if (c.icon > 0) {
            const Rect2f icon = FrameGetOuterRect(FrameGetChild(f, FEAT_ENTRY_CHILD_ICON));
            EXPECT_FLOAT_EQ(icon.x1 - icon.x0, c.icon) << c.place;
            EXPECT_FLOAT_EQ(icon.y1 - icon.y0, c.icon) << c.place;
            // Icons are centred in the 40 wide place column, so a 24 wide one runs from left + 8
            // to left + 32.
            EXPECT_FLOAT_EQ((icon.x0 + icon.x1) / 2, left + 20) << c.place;
        } else {
            const Rect2f place = FrameGetOuterRect(FrameGetChild(f, FEAT_ENTRY_CHILD_PLACE));
            EXPECT_FLOAT_EQ(place.x0, left) << c.place;
            EXPECT_FLOAT_EQ(place.x1 - place.x0, 40) << c.place;
        }
        // The counts add up over draws, so those of the case before must go first.
        ctltest::s_ctlLayerModels.clear();
        Draw(f, 1, 360, 32);
        unsigned models = 0;
        // Only layer 0 is counted, the one where the stripe is expected; models on other layers do
        // not matter here.
        for (const auto& [layer, count] : ctltest::s_ctlLayerModels)
            models += layer == 0 ? count : 0;
        EXPECT_EQ(models != 0, c.stripe) << c.place;
        FrameDestroy(f);
    }
}

TEST_F(FeatBoardTest, BrokenEntryTextIsNotShown) {
    const uint32_t b = Board();
    Show(0, 5);
    // A first word below every text id: not a coded string.
    const char16_t broken[] = {0x0005, 0x0101, 0};
    // Makes sure that the sample really is invalid; otherwise the test would prove nothing.
    ASSERT_FALSE(TextValidateCoded(broken));
    s_svc.entries[FeatKey{5, 0, 0}] = Entry(5, 0, 0, 0, 0);
    s_svc.entries[FeatKey{5, 0, 0}].text = broken;
    Answer(5, 0);
    const uint32_t e = EntryFrame(b, 0, 0);
    // The row itself is still made: a broken text costs the entry its text, not its place in the
    // list.
    ASSERT_NE(e, 0u);
    EXPECT_EQ(Coded(FrameGetChild(e, FEAT_ENTRY_CHILD_TEXT)), u"");
}

TEST_F(FeatBoardTest, DetailListsTheMembersOfItsEntry) {
    // No board is needed: the tip looks its entry up through the procs by feat, category and
    // place.
    s_svc.entries[FeatKey{5, 1, 4}] = Entry(5, 1, 4, 1, 3);
    const FeatDetailParam p{5, 1, 4};
    const uint32_t tip = Ctl(FeatDetailProc, 0, 10, 10, 400, 200, &p, 31);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(Coded(FrameGetChild(tip, FEAT_DETAIL_CHILD_NAME_FIRST + i)),
                  S(TextEncode(8, TEXT_PARAM_LITERAL1, s_members[i], 0u)));
    // Three names take children 3 to 5, so 6 must be missing. Their bullets, one fewer, are
    // children 11 and 12, so 13 must be missing too.
    EXPECT_EQ(FrameGetChild(tip, FEAT_DETAIL_CHILD_NAME_FIRST + 3), 0u);
    EXPECT_EQ(FrameGetChild(tip, FEAT_DETAIL_CHILD_BULLET_FIRST + 2), 0u);
    EXPECT_NE(FrameGetChild(tip, FEAT_DETAIL_CHILD_BULLET_FIRST + 1), 0u);
    EXPECT_EQ(Coded(FrameGetChild(tip, FEAT_DETAIL_CHILD_MAP)), S(TextEncodeId(4242)));
    const std::u16string category = S(TextEncodeId(31843)),
                         place = S(TextEncode(27505, TEXT_PARAM_NUM1, 5u, 0u));
    // The summary nests two coded texts, the tab text of category 1 and the place, 4 + 1 = 5, and
    // adds the score, 100 - 4 = 96.
    EXPECT_EQ(Coded(FrameGetChild(tip, FEAT_DETAIL_CHILD_SUMMARY)),
              S(TextEncode(34034, TEXT_PARAM_CODED1, category.c_str(), TEXT_PARAM_CODED1 + 1u,
                           place.c_str(), TEXT_PARAM_NUM1, 96u, 0u)));
    const Coord2f size = FrameMeasure(tip, Coord2f{0, 0});
    EXPECT_GE(size.x, 224.0f + 68.0f);
    EXPECT_GE(size.y, 96.0f);
    // Without its entry the tip stays empty.
    const FeatDetailParam gone{5, 1, 5};
    // The service has place 4 but not 5, so the lookup gives null and no children are made.
    const uint32_t empty = Ctl(FeatDetailProc, 0, 10, 10, 400, 200, &gone, 32);
    EXPECT_EQ(FrameGetChild(empty, FEAT_DETAIL_CHILD_MAP), 0u);
    EXPECT_EQ(FrameGetChild(empty, FEAT_DETAIL_CHILD_NAME_FIRST), 0u);
}

TEST_F(FeatBoardTest, NamesWrapAndHideTheBulletsAtLineEnds) {
    // One row of the flow: `lines` and `x` have a value per name, `bullets` one fewer, as no
    // bullet goes before the first name.
    struct Case {
        std::vector<float> widths;
        float width;
        std::vector<uint32_t> lines;
        std::vector<bool> bullets; // before each name after the first
        std::vector<float> x;
    } cases[] = {
        // 10 + 2 + 9 = 21, 21 + 10 = 31 fits in 40; the third would end at 52.
        {{10, 10, 10}, 40, {0, 0, 1}, {true, false}, {0, 21, 0}},
        {{10, 10, 10}, 52, {0, 0, 0}, {true, true}, {0, 21, 42}},
        // Names wider than the line each take their own.
        {{90, 90, 90, 90, 90, 90, 90, 90},
         100,
         {0, 1, 2, 3, 4, 5, 6, 7},
         {false, false, false, false, false, false, false},
         {0, 0, 0, 0, 0, 0, 0, 0}},
        {{30}, 10, {0}, {}, {0}},
    };
    // The first two cases differ in width alone: the third name ends at 42 + 10 = 52, so 40 wraps
    // it and exactly 52 still holds it.
    for (const Case& c : cases) {
        FeatNameFlow flow{};
        FeatDetailFlowNames(c.widths.data(), uint32_t(c.widths.size()), c.width, &flow);
        for (size_t i = 0; i < c.widths.size(); ++i) {
            EXPECT_EQ(flow.line[i], c.lines[i]) << c.width << " name " << i;
            EXPECT_FLOAT_EQ(flow.x[i], c.x[i]) << c.width << " name " << i;
            if (i) {
                EXPECT_EQ(flow.bulletShown[i], c.bullets[i - 1]) << c.width << " name " << i;
            }
        }
        // Lines count from 0, so the number of lines is the last name's line plus 1.
        EXPECT_EQ(flow.lines, c.lines.back() + 1);
    }
    // More names than an entry holds are not laid out.
    const float many[12] = {};
    FeatNameFlow flow{};
    FeatDetailFlowNames(many, 12, 100, &flow);
    EXPECT_EQ(flow.lines, 1u);
}

} // namespace featboardtest
} // namespace
