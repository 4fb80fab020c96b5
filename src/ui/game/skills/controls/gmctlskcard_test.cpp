/*
 * Checks the skill card, the figure and tag rules behind it, the layout and timing of the skill
 * progress control, and the glow. Card tests create a card under an owner frame whose proc answers
 * the card's drag questions from file-level variables, which a test sets before it presses the
 * mouse. Drags go to a recorder installed in place of the real drag services, so a test reads back
 * what would have been started. Because these variables outlive a test, the fixture resets them
 * and installs the recorder before each one, then removes the recorder afterwards. The rule tests
 * without the fixture call plain functions with tables of cases.
 */
#include "ui/game/skills/controls/gmctlskcard.h"

#include "base/rtl/array.h"
#include "base/rtl/time.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctlmarkuptok.h"
#include "controls/ctlprogress.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/event.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "const/const.h"
#include "pref/pref.h"
#include "ui/controls/uictledit_test_util.h"
#include "ui/game/skills/controls/gmctlsklist_test_util.h"
#include "ui/game/skills/controls/gmctlskprogress.h"
#include "ui/game/skills/controls/gmctlskstat.h"
#include "ui/game/skills/gmskill.h"
#include "ui/game/skills/gmtipskill.h"
#include "tests/const/const_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {
namespace gmctlskcardtest {

// One recorded drag start, with the picture size and offset of the icon request that came before
// it.
struct Drag {
    uint32_t frameId, skill, agent;
    Coord2f size, offset;
};
std::vector<Drag> s_drags;
// Arguments of the latest CreateDragFrame call, held until Start copies them into a Drag. The
// recorder therefore relies on the icon being requested before the drag starts.
Coord2f s_dragSize, s_dragOffset;
const GmSkillDragProcs s_dragProcs = {
    .CreateDragFrame = [](Coord2f size, Coord2f offset) -> uint32_t {
        // The answer 0 means no icon frame was made. Tests still expect Start after it, so a drag
        // must not depend on having an icon.
        s_dragSize = size;
        s_dragOffset = offset;
        return 0;
    },
    .Start =
        [](uint32_t frameId, uint32_t skill, uint32_t agent) {
            s_drags.push_back(Drag{frameId, skill, agent, s_dragSize, s_dragOffset});
        },
    .Close = [] {},
};

// The owner of a control under test: answers drag questions as told and may destroy the
// control while it answers one of them.
uint32_t s_permit = 0;
// Only the first value decides whether the owner answers, so a test that sets the width must set
// the height too.
float s_answerSize[2] = {0, 0}; // 0: leave the default
// While this is 0 the owner destroys nothing.
uint32_t s_destroyOn = 0;       // a notification id
// Ids from FRAME_NOTIFY_EX upward in the order they arrived; lower ids are left out so that tests
// can compare the whole list.
std::vector<uint32_t> s_ownerNotes;
// Takes each notification in a fixed order: record it, write the answer through param2, then
// perhaps destroy the sender. Notifications end here with 0 and do not reach the base proc; other
// messages do.
int OwnerProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY && p1) {
        const auto& n = *static_cast<const FrameNotify*>(p1);
        if (n.notifyId >= FRAME_NOTIFY_EX)
            s_ownerNotes.push_back(n.notifyId);
        // The permission is written even when it is 0, so a refusal is an explicit answer.
        if (n.notifyId == GM_SKILL_CARD_NOTIFY_DRAG_PERMIT && n.param2)
            *static_cast<uint32_t*>(n.param2) = s_permit;
        if (n.notifyId == GM_SKILL_CARD_NOTIFY_DRAG_SIZE && n.param2 && s_answerSize[0] > 0) {
            *static_cast<Coord2f*>(n.param2) = Coord2f{s_answerSize[0], s_answerSize[1]};
        }
        // Runs last, after the answer is written, so the sender gets a valid answer and yet finds
        // itself destroyed when its notification returns.
        if (s_destroyOn && n.notifyId == s_destroyOn)
            FrameDestroy(n.frameId);
        return 0;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// Fixture that owns the parent frame of the cards and offers helpers to read their child controls.
class SkillCardTest : public sklisttest::SkillControlTest {
  protected:
    void SetUp() override {
        // The base fixture goes first because the owner frame below is made with its helper.
        SkillControlTest::SetUp();
        s_drags.clear();
        s_ownerNotes.clear();
        s_permit = 0;
        s_answerSize[0] = s_answerSize[1] = 0;
        s_destroyOn = 0;
        GmSkillDragInstall(&s_dragProcs);
        m_owner = Ctl(OwnerProc, 0, 0, 0, 400, 400, nullptr, 7);
    }
    void TearDown() override {
        // Puts the real drag services back before the base teardown, so the recorder does not stay
        // installed for tests that use another fixture.
        GmSkillDragInstall(nullptr);
        SkillControlTest::TearDown();
    }
    // Makes a 300 x 200 card under the owner, so its drag questions reach OwnerProc. The card is
    // laid out before the skill is sent; skill 0 travels as a null p1, which is the clearing form
    // of the message.
    uint32_t Card(uint32_t skill) {
        const uint32_t id = FrameCreate(m_owner, 0, 1, SkillCardProc, nullptr, nullptr);
        FrameSetRect(id, Coord2f{0, 0}, Coord2f{300, 200});
        FrameLayoutRun();
        FrameSendMsg(id, GM_SKILL_CARD_MSG_SET_SKILL, reinterpret_cast<void*>(uintptr_t(skill)),
                     nullptr);
        return id;
    }
    // Returns the coded text rather than the displayed one, so expectations are built with
    // TextEncodeId and do not depend on a language. A child without text gives an empty string.
    static std::u16string Text(uint32_t id, uint32_t code) {
        CArray<char16_t> text(32);
        CtlTextGetCodedText(FrameGetChild(id, code), &text);
        return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
    }
    // The description child is a view, and the text belongs to the page inside it, so Text()
    // cannot read it.
    static std::u16string Description(uint32_t id) {
        CArray<char16_t> text(32);
        CtlTextMlGetCodedText(CtlViewGetPage(FrameGetChild(id, GM_SKILL_CARD_CHILD_DESCRIPTION)),
                              &text);
        return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
    }
    // Sends the mouse message straight to the frame, without any pointer position or hit test.
    // Button 0 is the left one.
    static void Press(uint32_t id, uint32_t button = 0) {
        FrameMsgMouse m{};
        m.button = button;
        IFrameSend(IFrameFromId(id), FRAME_MSG_MOUSE_DOWN, &m, nullptr);
    }
    // Reports which figure children exist, not whether they are visible, as an absent figure is
    // expected to have no child at all. The loop needs the four child ids to stay consecutive,
    // from cost (1) to extra (4).
    static std::vector<bool> Figures(uint32_t id) {
        std::vector<bool> shown;
        for (uint32_t code = GM_SKILL_CARD_CHILD_COST; code <= GM_SKILL_CARD_CHILD_EXTRA; ++code)
            shown.push_back(FrameGetChild(id, code) != 0);
        return shown;
    }
    uint32_t m_owner = 0;
};

} // namespace gmctlskcardtest
} // namespace

using namespace gmctlskcardtest;

// Covers the choice within each column. In the extra column upkeep beats sacrifice, and sacrifice
// beats the stat-9 cost: the sacrifice case also has costB 3 with its flag set and still shows
// sacrifice. Its duration of 5 shows that an ordinary duration is not upkeep, while 0x20000 is. An
// energy index of 200 must give no figure instead of reading beyond the energy table.
TEST(GmSkillFigures, ColumnsByWhatTheRecordHas) {
    constexpr uint32_t NONE = GM_CTL_SKILL_STAT_NONE;
    struct Case {
        const char* what;
        uint8_t energyIndex;
        uint16_t adrenaline;
        float activation;
        uint32_t recharge, duration0;
        uint8_t sacrifice, costB;
        uint32_t flags;
        GmSkillFigures want;
    } cases[] = {
        {"nothing", 0, 0, 0, 0, 0, 0, 0, 0, {NONE, NONE, NONE, NONE}},
        {"energy wins over adrenaline",
         11,
         100,
         0,
         0,
         0,
         0,
         0,
         0,
         {GM_CTL_SKILL_STAT_ENERGY, NONE, NONE, NONE}},
        {"adrenaline", 0, 100, 0, 0, 0, 0, 0, 0, {GM_CTL_SKILL_STAT_ADRENALINE, NONE, NONE, NONE}},
        {"energy index past the table", 200, 0, 0, 0, 0, 0, 0, 0, {NONE, NONE, NONE, NONE}},
        {"times",
         0,
         0,
         0.75f,
         8,
         0,
         0,
         0,
         0,
         {NONE, GM_CTL_SKILL_STAT_ACTIVATION, GM_CTL_SKILL_STAT_RECHARGE, NONE}},
        {"endless recharge", 0, 0, 0, 0x7FFFFFFF, 0, 0, 0, 0, {NONE, NONE, NONE, NONE}},
        {"upkeep wins over sacrifice",
         0,
         0,
         0,
         0,
         0x20000,
         5,
         0,
         0,
         {NONE, NONE, NONE, GM_CTL_SKILL_STAT_UPKEEP}},
        {"sacrifice", 0, 0, 0, 0, 5, 5, 3, 1, {NONE, NONE, NONE, GM_CTL_SKILL_STAT_SACRIFICE}},
        {"stat 9 with flag", 0, 0, 0, 0, 0, 0, 3, 1, {NONE, NONE, NONE, GM_CTL_SKILL_STAT_COST_B}},
        {"stat 9 without flag", 0, 0, 0, 0, 0, 0, 3, 0, {NONE, NONE, NONE, NONE}},
    };
    for (const Case& c : cases) {
        // Starts from a zeroed record, so only the fields named by the case can produce a figure.
        ConstSkillData s = {};
        s.energyIndex = c.energyIndex;
        s.adrenaline = c.adrenaline;
        s.activation = c.activation;
        s.recharge = c.recharge;
        s.duration0 = c.duration0;
        s.healthSacrifice = c.sacrifice;
        s.costB = c.costB;
        s.flags = c.flags;
        const GmSkillFigures f = GmSkillGetFigures(s);
        EXPECT_EQ(f.cost, c.want.cost) << c.what;
        EXPECT_EQ(f.activation, c.want.activation) << c.what;
        EXPECT_EQ(f.recharge, c.want.recharge) << c.what;
        EXPECT_EQ(f.extra, c.want.extra) << c.what;
    }
}

// Flag 1 alone carries no text, and with both tag bits set, as in 7 = 1 + 2 + 4, the first tag is
// chosen.
TEST(GmSkillEntryTag, TagABeatsTagB) {
    EXPECT_EQ(GmSkillEntryTagText(0), 0u);
    EXPECT_EQ(GmSkillEntryTagText(1), 0u);
    EXPECT_EQ(GmSkillEntryTagText(2), 903u);
    EXPECT_EQ(GmSkillEntryTagText(4), 904u);
    EXPECT_EQ(GmSkillEntryTagText(7), 903u);
}

TEST_F(SkillCardTest, WithoutSkillShowsTextOneAndCannotBeDragged) {
    const uint32_t card = Card(0);
    const std::u16string none = TextEncodeId(1);
    EXPECT_EQ(Text(card, GM_SKILL_CARD_CHILD_NAME), none);
    EXPECT_EQ(Description(card), none);
    EXPECT_EQ(Figures(card), (std::vector<bool>{false, false, false, false}));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(card, GM_SKILL_CARD_CHILD_TAG)));
    // The owner would now allow a drag, so the empty note list below proves that a card without a
    // skill does not even ask.
    s_permit = 1;
    Press(card);
    EXPECT_TRUE(s_ownerNotes.empty());
    EXPECT_TRUE(s_drags.empty());
}

// Reuses one card for a known skill, an id without a record and then no skill, so it also proves
// that the figures of the earlier skill are removed.
TEST_F(SkillCardTest, ShowsNameDescriptionAndFiguresOfItsSkill) {
    const uint32_t card = Card(1);
    EXPECT_EQ(Text(card, GM_SKILL_CARD_CHILD_NAME), std::u16string(TextEncodeId(1001)));
    EXPECT_EQ(Description(card), std::u16string(GmSkillGetDescription(1)));
    // The sample skill costs energy, has an activation and a recharge, and nothing else.
    EXPECT_EQ(Figures(card), (std::vector<bool>{true, true, true, false}));
    // A skill without a record shows the missing texts and no figures.
    FrameSendMsg(card, GM_SKILL_CARD_MSG_SET_SKILL, reinterpret_cast<void*>(uintptr_t(SKILLS)),
                 nullptr);
    EXPECT_EQ(Text(card, GM_SKILL_CARD_CHILD_NAME), std::u16string(TextEncodeId(1)));
    EXPECT_EQ(Figures(card), (std::vector<bool>{false, false, false, false}));
    FrameSendMsg(card, GM_SKILL_CARD_MSG_SET_SKILL, nullptr, nullptr);
    EXPECT_EQ(Description(card), std::u16string(TextEncodeId(1)));
}

// All cases run on the same card, so each one also tests the change from the case before: the
// final 0 must hide the tag that 6 had shown. The name is read every time because flags must not
// disturb it.
TEST_F(SkillCardTest, TagFollowsFlagBitsOneAndTwo) {
    const uint32_t card = Card(1);
    const uint32_t tag = FrameGetChild(card, GM_SKILL_CARD_CHILD_TAG);
    struct Case {
        uint32_t flags;
        bool shown;
        uint32_t text;
    } cases[] = {{1, false, 0}, {2, true, 903}, {4, true, 904}, {6, true, 903}, {0, false, 0}};
    for (const Case& c : cases) {
        FrameSendMsg(card, GM_SKILL_CARD_MSG_SET_FLAGS, reinterpret_cast<void*>(uintptr_t(c.flags)),
                     nullptr);
        EXPECT_EQ(FrameIsShown(tag), c.shown) << c.flags;
        // The text of a hidden tag is not checked; only its visibility matters.
        if (c.shown) {
            EXPECT_EQ(Text(card, GM_SKILL_CARD_CHILD_TAG), std::u16string(TextEncodeId(c.text)));
        }
        EXPECT_EQ(Text(card, GM_SKILL_CARD_CHILD_NAME), std::u16string(TextEncodeId(1001)));
    }
}

TEST_F(SkillCardTest, DragNeedsPermissionAndTakesTheAnsweredSize) {
    const uint32_t card = Card(3);
    FrameSendMsg(card, GM_SKILL_CARD_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t(42)),
                 nullptr);
    Press(card);
    // Exactly one note: after a refusal the card must not go on to ask for the picture size.
    EXPECT_EQ(s_ownerNotes, (std::vector<uint32_t>{GM_SKILL_CARD_NOTIFY_DRAG_PERMIT}));
    EXPECT_TRUE(s_drags.empty());

    s_permit = 1;
    Press(card, 1); // only the left button drags
    EXPECT_TRUE(s_drags.empty());
    Press(card);
    ASSERT_EQ(s_drags.size(), 1u);
    EXPECT_EQ(s_drags[0].skill, 3u);
    EXPECT_EQ(s_drags[0].agent, 42u);
    EXPECT_EQ(s_drags[0].size, (Coord2f{56, 56}));
    // The offset is half the picture size, 56 / 2 = 28 here and 30 x 40 giving 15 x 20 below, so
    // the picture is held by its centre.
    EXPECT_EQ(s_drags[0].offset, (Coord2f{28, 28}));

    s_answerSize[0] = 30;
    s_answerSize[1] = 40;
    Press(card);
    ASSERT_EQ(s_drags.size(), 2u);
    EXPECT_EQ(s_drags[1].size, (Coord2f{30, 40}));
    EXPECT_EQ(s_drags[1].offset, (Coord2f{15, 20}));
}

// The owner may destroy the card inside either question, while the card's own mouse handler is
// still running. The drag code has to check the frame again after each answer and before Start.
// Every pass needs a new card because the previous one is gone.
TEST_F(SkillCardTest, CardDestroyedWhileAnsweringStartsNoDrag) {
    s_permit = 1;
    for (uint32_t note : {GM_SKILL_CARD_NOTIFY_DRAG_PERMIT, GM_SKILL_CARD_NOTIFY_DRAG_SIZE}) {
        const uint32_t card = Card(1);
        s_destroyOn = note;
        Press(card);
        // Accepts a frame that is already gone as well as one still being destroyed, since the
        // destruction happens in the middle of a message.
        EXPECT_FALSE(FrameIsValid(card) && !FrameIsDestroying(card)) << note;
        EXPECT_TRUE(s_drags.empty()) << note;
    }
}

// The duration goes to a bar that counts whole milliseconds: 0.0011 s is 1.1 ms and becomes 2, so
// a short but real duration is not lost. Negative and NaN durations give 0, and 1e9 s, which is
// 1e12 ms, is held at 0x7FFFFFFF.
TEST(GmSkillProgressMax, MillisecondsRoundedUpAndHeldToTheBar) {
    struct Case {
        float seconds;
        uint32_t max;
    } cases[] = {
        {1.5f, 1500},
        {0.0011f, 2},
        {0, 0},
        {-1, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), 0x7FFFFFFF},
        {1e9f, 0x7FFFFFFF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmSkillProgressMax(c.seconds), c.max) << c.seconds;
}

// The icon is a square with the shorter side as its edge. A control wider than 1.2 times its
// height puts the bar beside it, centred: with height 40 and bar 10 it runs from 15 to 25.
// Otherwise the icon sits at the far y end, from 20 to 60 in a height of 60, and the bar touches
// one of its edges, even where that lies outside the control, as with -10 to 0 or 60 to 70.
TEST(GmSkillProgressArrange, BarBesideWhenWideElseBelowOrAbove) {
    struct Case {
        float w, h, barHeight;
        bool tipSide;
        Rect2f icon, bar;
    } cases[] = {
        {100, 40, 10, false, {0, 0, 40, 40}, {40, 15, 100, 25}},
        {100, 40, 60, false, {0, 0, 40, 40}, {40, 0, 100, 40}}, // no taller than the control
        {48, 40, 10, false, {0, 0, 40, 40}, {0, -10, 40, 0}},   // 1.2 exactly is not wide
        {40, 60, 10, false, {0, 20, 40, 60}, {0, 10, 40, 20}},
        {40, 60, 10, true, {0, 20, 40, 60}, {0, 60, 40, 70}},
    };
    for (const Case& c : cases) {
        const GmSkillProgressLayout l = GmSkillProgressArrange(c.w, c.h, c.barHeight, c.tipSide);
        EXPECT_EQ(l.icon, c.icon) << c.w << "x" << c.h;
        EXPECT_EQ(l.bar, c.bar) << c.w << "x" << c.h << " " << c.tipSide;
    }
}

// Runs one full cycle with the icon and one with the bar only. Without the icon the glow children
// must not appear either.
TEST_F(SkillCardTest, ProgressRunsCompletesAndGlows) {
    struct Case {
        uint32_t styles;
        bool icon, glows;
    } cases[] = {{0, true, true}, {GM_SKILL_PROGRESS_STYLE_BAR_ONLY, false, false}};
    for (const Case& c : cases) {
        const uint32_t p = Ctl(SkillProgressProc, c.styles, 0, 0, 40, 60, nullptr, 9);
        const uint32_t bar = FrameGetChild(p, GM_SKILL_PROGRESS_CHILD_BAR);
        ASSERT_NE(bar, 0u);
        EXPECT_EQ(FrameGetChild(p, GM_SKILL_PROGRESS_CHILD_ICON) != 0, c.icon) << c.styles;
        FrameSendMsg(p, GM_SKILL_PROGRESS_MSG_SET_SKILL, reinterpret_cast<void*>(uintptr_t(2)),
                     nullptr);
        uint32_t skill = 0;
        FrameSendMsg(p, GM_SKILL_PROGRESS_MSG_GET_SKILL, nullptr, &skill);
        EXPECT_EQ(skill, 2u);
        const float seconds = 1.25f;
        // The duration is passed by address, unlike the skill id above, which travels in the
        // pointer itself.
        FrameSendMsg(p, GM_SKILL_PROGRESS_MSG_START, const_cast<float*>(&seconds), nullptr);
        // The current value starts at 7 so that reading 0 proves the bar answered.
        uint32_t max = 0, curr = 7;
        FrameSendMsg(bar, CTL_PROGRESS_MSG_GET_MAX, nullptr, &max);
        FrameSendMsg(bar, CTL_PROGRESS_MSG_GET_CURR, nullptr, &curr);
        EXPECT_EQ(max, 1250u);
        EXPECT_EQ(curr, 0u);
        FrameSendMsg(p, GM_SKILL_PROGRESS_MSG_COMPLETED_AT_ONCE, nullptr, nullptr);
        FrameSendMsg(bar, CTL_PROGRESS_MSG_GET_CURR, nullptr, &curr);
        // Completion moves the bar to its maximum at once, without any time passing.
        EXPECT_EQ(curr, 1250u);
        EXPECT_EQ(FrameGetChild(p, GM_SKILL_PROGRESS_CHILD_GLOW_DONE) != 0, c.glows);
        FrameSendMsg(p, GM_SKILL_PROGRESS_MSG_INTERRUPTED, nullptr, nullptr);
        EXPECT_EQ(FrameGetChild(p, GM_SKILL_PROGRESS_CHILD_GLOW_STOP) != 0, c.glows);
        EXPECT_EQ(FrameGetChild(p, GM_SKILL_PROGRESS_CHILD_GLOW_STOP_WIDE) != 0, c.glows);
        // A start without a duration is refused.
        FrameSendMsg(p, GM_SKILL_PROGRESS_MSG_START, nullptr, nullptr);
        FrameDestroy(p);
    }
}

// A glow made without a create record has no art and must draw nothing, while the same proc with a
// record draws its file exactly once.
TEST_F(SkillCardTest, GlowWithoutArtDrawsNothing) {
    const uint32_t bare = Ctl(SkillGlowProc, 0, 0, 0, 16, 16, nullptr, 11);
    EXPECT_TRUE(DrawArt(bare, 1u << 4, 16, 16).empty());
    GmSkillGlowCreate create = {155927, 16, 16,   8,    4,
                                8,      4,  0.2f, 0.8f, std::numeric_limits<float>::infinity()};
    const uint32_t glow = Ctl(SkillGlowProc, 0, 0, 0, 16, 16, &create, 12);
    const std::vector<uiskintest::Art> art = DrawArt(glow, 1u << 4, 16, 16);
    ASSERT_EQ(art.size(), 1u);
    EXPECT_EQ(art[0].fileId, 155927u);
}
