/*
 * Checks the attribute list against a fake service held in s_world, which the procs in s_testProcs
 * read and record into. The look functions are tested directly with tables of cases. The fixture
 * installs the fake procs before a test makes its list and restores the defaults afterwards. A
 * test then changes s_world, posts a notice and looks at the frames, because the list reads the
 * service again only when told to.
 */
#include "ui/game/character/attributes/attriblist.h"

#include "controls/ctlbutton.h"
#include "controls/ctlframelist.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "event/frame/frametextbuild.h"
#include "game/char/chcliapi.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictledit_test_util.h"

#include <map>
#include <utility>
#include <vector>

namespace {
namespace attriblisttest {

// The fake service knows AGENT alone; OTHER serves to show that notices for a different agent are
// ignored.
constexpr uint32_t AGENT = 7, OTHER = 9;

// Here order drives Find and entries answers Get, so an attribute can be listed without an entry
// or the reverse. finds counts the calls of Find, and calls logs each raise as '+' and each lower
// as '-'.
struct AttribWorld {
    std::vector<uint32_t> order;
    std::map<uint32_t, AttribListEntry> entries;
    uint32_t avail = 10;
    uint32_t map = 0, mapFlag = 0, missionFlags = 0;
    uint32_t finds = 0;
    std::vector<std::pair<char, uint32_t>> calls;
};
AttribWorld s_world;

// Raising and lowering are only logged and change no entry. The null AttribTip makes SetTip return
// early, so no tooltips are set.
const AttribListProcs s_testProcs = {
    .Find = [](uint32_t agent, uint32_t* index) -> uint32_t {
        ++s_world.finds;
        // 51 is the end mark: ListRefill stops at the first id that is not below CHAR_ATTRIBS.
        if (agent != AGENT || *index >= s_world.order.size())
            return 51;
        // Returns one id and moves the caller's cursor on, so the walk ends when the cursor
        // reaches the size of order.
        return s_world.order[(*index)++];
    },
    .Get =
        [](uint32_t agent, uint32_t attrib, AttribListEntry* out) {
            auto it = s_world.entries.find(attrib);
            if (agent != AGENT || it == s_world.entries.end())
                return false;
            *out = it->second;
            return true;
        },
    .PointsAvail = [](uint32_t) { return s_world.avail; },
    .Increase =
        [](uint32_t, uint32_t attrib) {
            s_world.calls.push_back({'+', attrib});
        },
    .Decrease =
        [](uint32_t, uint32_t attrib) {
            s_world.calls.push_back({'-', attrib});
        },
    .Map = [] { return s_world.map; },
    .MapFlag = [] { return s_world.mapFlag; },
    .MissionFlags = [] { return s_world.missionFlags; },
    .AttribName = [](uint32_t attrib) { return 1000 + attrib; },
    .AttribTip = nullptr,
};

class AttribListTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        // A fresh world also resets the counters and the log, so the tests don't depend on one
        // another.
        s_world = AttribWorld{};
        s_world.order = {3, 1, 20};
        // The fields are base level, shown level, points spent and next cost. Attribute 3 can't be
        // lowered, 1 can't be raised, and 20 is under a penalty with both buttons usable.
        s_world.entries[3] = {0, 0, 0, 1};
        s_world.entries[1] = {12, 12, 20, -1};
        s_world.entries[20] = {5, 3, 5, 6};
        AttribListInstall(&s_testProcs);
    }
    void TearDown() override {
        // The list goes before the defaults come back, so its frames never run against the real
        // services.
        if (m_list)
            FrameDestroy(m_list);
        AttribListInstall(nullptr);
        UiCtlTextTest::TearDown();
    }
    // The list is created without an agent, so its rows appear only once this message arrives.
    void Make(uint32_t agent) {
        m_list = Ctl(AttribListProc, 0, 10, 10, 300, 200);
        FrameSendMsg(m_list, ATTRIB_LIST_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t(agent)),
                     nullptr);
    }
    uint32_t List() const { return CtlViewGetPage(FrameGetChild(m_list, ATTRIB_LIST_CHILD_VIEW)); }
    // Collects the item codes in display order. The codes are the attribute ids, so the result can
    // be compared with the ids the service listed.
    std::vector<uint32_t> Codes() const {
        std::vector<uint32_t> codes;
        uint32_t frame = 0, code = 0;
        CtlFrameListGetRelatedItem(List(), CTL_FRAMELIST_REL_FIRST, 0, &frame, &code);
        while (frame) {
            codes.push_back(code);
            // code is both the item to step from and the place where the next one is written; a
            // frame of 0 ends the walk.
            CtlFrameListGetRelatedItem(List(), CTL_FRAMELIST_REL_NEXT, code, &frame, &code);
        }
        return codes;
    }
    // Goes down from the row to the button holder and on to the holder's child 0, the actual
    // control. Gives 0 if a step is missing, as it is for an attribute without a row.
    uint32_t Btn(uint32_t attrib, uint32_t child) const {
        const uint32_t row = CtlFrameListGetItemFrameId(List(), attrib);
        const uint32_t holder = row ? FrameGetChild(row, child) : 0;
        return holder ? FrameGetChild(holder, 0) : 0;
    }
    // Broadcasts a payload of two words: the agent, then a value that depends on the notice, such
    // as an attribute id, a point count or the address of an entry record.
    static void Post(uint32_t msg, uintptr_t a, uintptr_t b) {
        uintptr_t words[2] = {a, b};
        FrameBroadcastMsg(msg, words, nullptr);
    }
    uint32_t m_list = 0;
};

} // namespace attriblisttest
} // namespace

using namespace attriblisttest;

// The world fields are points left, map, map flag and mission flags. Map 0 acts as the outpost in
// these cases and map 2 as a place outside one.
TEST(AttribListLook, Buttons) {
    struct Case {
        uint32_t kind;
        AttribListEntry entry;
        AttribBtnWorld world;
        AttribBtnLook want;
    } cases[] = {
        // level 0: no decrease, increase costs 1
        {ATTRIB_BTN_KIND_DEC, {0, 0, 0, 1}, {10, 0, 0, 0}, {false, false, 0}},
        {ATTRIB_BTN_KIND_INC, {0, 0, 0, 1}, {10, 0, 0, 0}, {true, true, 1}},
        // level 12: no increase, decrease reads 20
        {ATTRIB_BTN_KIND_INC, {12, 12, 20, -1}, {10, 0, 0, 0}, {false, false, 0}},
        {ATTRIB_BTN_KIND_DEC, {12, 12, 20, -1}, {10, 0, 0, 0}, {true, true, 20}},
        // 10 points left, next costs 11: shown, disabled
        {ATTRIB_BTN_KIND_INC, {9, 9, 13, 11}, {10, 0, 0, 0}, {true, false, 11}},
        {ATTRIB_BTN_KIND_INC, {9, 9, 13, 11}, {11, 0, 0, 0}, {true, true, 11}},
        // outside an outpost: decrease only with the map flag
        {ATTRIB_BTN_KIND_DEC, {3, 3, 3, 4}, {10, 2, 0, 0}, {true, false, 3}},
        {ATTRIB_BTN_KIND_DEC, {3, 3, 3, 4}, {10, 2, 1, 0}, {true, true, 3}},
        // mission flag 0x40000 locks raising outside outposts only
        {ATTRIB_BTN_KIND_INC, {3, 3, 3, 4}, {10, 2, 0, 0x40000}, {true, false, 4}},
        {ATTRIB_BTN_KIND_INC, {3, 3, 3, 4}, {10, 0, 0, 0x40000}, {true, true, 4}},
        {ATTRIB_BTN_KIND_INC, {3, 3, 3, 4}, {10, 2, 0, 0x4000}, {true, true, 4}},
        // a cost below -1 is no price: hidden, not a huge unsigned number
        {ATTRIB_BTN_KIND_INC, {3, 3, 3, -7}, {0xFFFFFFFF, 0, 0, 0}, {false, false, 0}},
    };
    for (const Case& c : cases) {
        const AttribBtnLook got = AttribBtnLookOf(c.kind, c.entry, c.world);
        EXPECT_EQ(got.shown, c.want.shown) << c.entry.baseValue << " kind " << c.kind;
        EXPECT_EQ(got.enabled, c.want.enabled) << c.entry.baseValue << " kind " << c.kind;
        // The caption of a hidden button is never displayed, so it is not compared.
        if (c.want.shown) {
            EXPECT_EQ(got.caption, c.want.caption);
        }
    }
}

// Covers equal, lowered and raised levels, then the clamp: -3 on base 2 shows 0 as a penalty, but
// -1 on base 0 shows a plain 0. The last case has a base that would be negative as a signed 32-bit
// number and must still read as a penalty.
TEST(AttribListLook, Level) {
    struct Case {
        uint32_t base;
        int32_t value;
        uint32_t level, color;
    } cases[] = {
        {5, 5, 5, 0xFFF0F0F0},           {5, 3, 3, 0xFFE65046},  {5, 8, 8, 0xFF4BB3F6},
        {2, -3, 0, 0xFFE65046},          {0, -1, 0, 0xFFF0F0F0}, {0, 2, 2, 0xFF4BB3F6},
        {0x80000000u, 4, 4, 0xFFE65046},
    };
    for (const Case& c : cases) {
        const AttribLevelLook got = AttribLevelLookOf(AttribListEntry{c.base, c.value, 0, 0});
        EXPECT_EQ(got.level, c.level) << c.base << "/" << c.value;
        EXPECT_EQ(got.color, c.color) << c.base << "/" << c.value;
    }
}

TEST_F(AttribListTest, RowsFollowTheAgentsList) {
    Make(AGENT);
    // The rows keep the service's order and are not sorted by id.
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{3, 1, 20}));
    // An unchanged call count proves that the service was not walked again, which the row codes
    // alone could not show.
    const uint32_t finds = s_world.finds;
    FrameSendMsg(m_list, ATTRIB_LIST_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t(AGENT)),
                 nullptr);
    EXPECT_EQ(s_world.finds, finds) << "the same agent again refills nothing";

    CharCliAttribEntry added{40, 1, 1, 1, 2};
    s_world.entries[40] = {1, 1, 1, 2};
    // The notices are posted by number, which also pins the values of the message constants. This
    // one is the entry notice; the other agent's copy must not add a row.
    Post(0x10000030, OTHER, reinterpret_cast<uintptr_t>(&added));
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{3, 1, 20}));
    Post(0x10000030, AGENT, reinterpret_cast<uintptr_t>(&added));
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{3, 1, 20, 40}));
    // Neither an attribute past the range nor a null record may add a row.
    CharCliAttribEntry bad{51, 1, 1, 1, 2};
    Post(0x10000030, AGENT, reinterpret_cast<uintptr_t>(&bad));
    Post(0x10000030, AGENT, 0);
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{3, 1, 20, 40}));

    // None of these may remove a row: the first is for another agent, the second names an
    // attribute without a row and the third is out of range.
    Post(0x1000002d, OTHER, 1);
    Post(0x1000002d, AGENT, 33);
    Post(0x1000002d, AGENT, 0xFFFFFFFF);
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{3, 1, 20, 40}));
    Post(0x1000002d, AGENT, 1);
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{3, 20, 40}));

    // A refill replaces the rows instead of merging them: 40 disappears although it still has an
    // entry, because order no longer lists it.
    s_world.order = {20, 5};
    s_world.entries[5] = {0, 0, 0, 1};
    Post(0x1000004e, AGENT, 0);
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{20, 5}));

    // A null parameter is agent 0, which empties the list.
    FrameSendMsg(m_list, ATTRIB_LIST_MSG_SET_AGENT, nullptr, nullptr);
    EXPECT_TRUE(CtlFrameListIsEmpty(List()));
}

TEST_F(AttribListTest, ServiceListsAreNotTrusted) {
    // Repeated and out-of-range ids, and a list that never ends.
    s_world.order = {3, 3, 60, 1};
    Make(AGENT);
    // The second 3 already has a row and is skipped, then 60 ends the walk, so the valid 1 behind
    // it is never reached.
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{3}));
    // The walk gives up after CHAR_ATTRIBS steps, long before the 500 repeats run out, and they
    // share a single row.
    s_world.order.assign(500, 3);
    Post(0x1000004e, AGENT, 0);
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{3}));
}

TEST_F(AttribListTest, ButtonsShowCostsAndAskTheService) {
    Make(AGENT);
    // Attribute 3 has base level 0, so there is nothing to lower, while attribute 1 has a next
    // cost of -1 and can't be raised. Raising 20 costs 6 of the 10 points left.
    EXPECT_FALSE(FrameIsShown(Btn(3, ATTRIB_ROW_CHILD_DEC)));
    EXPECT_TRUE(FrameIsShown(Btn(3, ATTRIB_ROW_CHILD_INC)));
    EXPECT_FALSE(FrameIsShown(Btn(1, ATTRIB_ROW_CHILD_INC)));
    EXPECT_TRUE(FrameIsEnabled(Btn(20, ATTRIB_ROW_CHILD_INC)));

    // The click goes to the inner control, whose notification reaches the holder's proc and from
    // there the service.
    FrameSendMsg(Btn(20, ATTRIB_ROW_CHILD_INC), CTLBTN_MSG_CLICK, nullptr, nullptr);
    FrameSendMsg(Btn(1, ATTRIB_ROW_CHILD_DEC), CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(s_world.calls, (std::vector<std::pair<char, uint32_t>>{{'+', 20}, {'-', 1}}));

    // The points notice of this agent updates every button; another agent's does not.
    s_world.avail = 5;
    // The points have already dropped below the cost of 6, but the button stays enabled because
    // nothing has made it read them again.
    Post(0x1000002e, OTHER, 5);
    EXPECT_TRUE(FrameIsEnabled(Btn(20, ATTRIB_ROW_CHILD_INC)));
    Post(0x1000002e, AGENT, 5);
    EXPECT_FALSE(FrameIsEnabled(Btn(20, ATTRIB_ROW_CHILD_INC)));

    // An entry notice reaches only its attribute's buttons.
    s_world.entries[3] = {1, 1, 1, 2};
    CharCliAttribEntry other{20, 5, 3, 5, 6};
    // The entry of 3 has changed, yet a notice about 20 must leave the buttons of 3 as they were.
    Post(0x10000030, AGENT, reinterpret_cast<uintptr_t>(&other));
    EXPECT_FALSE(FrameIsShown(Btn(3, ATTRIB_ROW_CHILD_DEC)));
    CharCliAttribEntry mine{3, 1, 1, 1, 2};
    // The notice only says which attribute to read; the new look comes from Get, that is, from
    // s_world.entries.
    Post(0x10000030, AGENT, reinterpret_cast<uintptr_t>(&mine));
    EXPECT_TRUE(FrameIsShown(Btn(3, ATTRIB_ROW_CHILD_DEC)));
}

TEST_F(AttribListTest, TheListAndEachLevelHaveTheFramedBackground) {
    Make(AGENT);
    EXPECT_TRUE(FrameHasClass(FrameGetChild(m_list, ATTRIB_LIST_CHILD_VIEW), UiCtlBorderProc));
    const uint32_t row = CtlFrameListGetItemFrameId(List(), 3);
    const uint32_t level = row ? FrameGetChild(row, ATTRIB_ROW_CHILD_LEVEL) : 0;
    // Stops here if the frame is missing, since the checks below need a real level frame.
    ASSERT_NE(level, 0u);
    EXPECT_TRUE(FrameHasClass(level, UiCtlBorderProc));
    // The level keeps its own one-unit insets over the background's.
    const FrameInsets in = FrameGetClientInsets(level);
    // The values match the insets AttribLevelProc fills in, so they show that its answer wins over
    // that of the base class.
    EXPECT_EQ(in.left, 0.0f);
    EXPECT_EQ(in.bottom, 1.0f);
    EXPECT_EQ(in.right, 0.0f);
    EXPECT_EQ(in.top, 1.0f);
    // A list made with the no-frame style leaves its view bare.
    const uint32_t bare =
        Ctl(AttribListProc, ATTRIB_LIST_STYLE_NO_FRAME, 10, 10, 300, 200, nullptr, 2);
    EXPECT_FALSE(FrameHasClass(FrameGetChild(bare, ATTRIB_LIST_CHILD_VIEW), UiCtlBorderProc));
    // TearDown destroys m_list alone, so this second list has to be removed here.
    FrameDestroy(bare);
}

TEST_F(AttribListTest, RowWithoutAValidAttributeStaysEmpty) {
    // A plain frame list lets the test add rows with parameters that ListRefill would never pass.
    m_list = Ctl(CtlFrameListProc, 0, 10, 10, 300, 200);
    AttribRowParam bad{AGENT, 51};
    const uint32_t row = CtlFrameListAddItem(m_list, 0, 51, AttribListItemProc, &bad);
    // The row frame is still created; only its children are missing.
    ASSERT_NE(row, 0u);
    EXPECT_EQ(FrameGetChild(row, ATTRIB_ROW_CHILD_DEC), 0u);
    EXPECT_EQ(FrameGetChild(row, ATTRIB_ROW_CHILD_NAME), 0u);
    // With no parameter at all, the first pointer of the create record is null, which RowParamOf
    // must accept without reading it.
    const uint32_t none = CtlFrameListAddItem(m_list, 0, 2, AttribListItemProc, nullptr);
    ASSERT_NE(none, 0u);
    EXPECT_EQ(FrameGetChild(none, ATTRIB_ROW_CHILD_LEVEL), 0u);
}

TEST_F(AttribListTest, ButtonCaptionsStayCentredOnTheArt) {
    Make(AGENT);
    // The button control asks for a caption centred both ways in its rect; the art keeps that
    // centring and only nudges the text by a pixel or three.
    for (uint32_t child : {ATTRIB_ROW_CHILD_DEC, ATTRIB_ROW_CHILD_INC}) {
        const uint32_t btn = Btn(20, child);
        ASSERT_NE(btn, 0u);
        // Filled in with the extent of the drawn text, as FRAME_TEXT_FILL_BOUNDS asks.
        Rect2f bounds{0, 0, 0, 0};
        FrameTextParams params{FRAME_TEXT_FILL_BOUNDS, &bounds, nullptr, nullptr, nullptr};
        FrameSendMsgText(btn, CTLBTN_MSG_DRAW_CAPTION, u"8", CTL_TEXT_LENGTH_ALL,
                         Rect2f{0, 0, 100, 100}, FRAME_TEXT_VCENTER | FRAME_TEXT_CENTER,
                         CTL_TEXT_EFFECT_HOTKEY, 0, &params, 0);
        // An empty extent would mean that no text was laid out, and then the centre would say
        // nothing.
        ASSERT_GT(bounds.x1, bounds.x0) << "child " << child;
        // The rect from 0 to 100 has its centre at 50, and so has the art box from 34 to 66. At
        // rest the caption moves up by 1 when decreasing and by 2 when increasing, which is why y
        // gets the wider tolerance.
        EXPECT_NEAR((bounds.x0 + bounds.x1) / 2, 50.0f, 3.0f) << "child " << child;
        EXPECT_NEAR((bounds.y0 + bounds.y1) / 2, 50.0f, 4.0f) << "child " << child;
    }
}
