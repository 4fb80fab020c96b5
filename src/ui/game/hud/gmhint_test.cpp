/*
 * Runs the hint control in a frame queue against fake services and checks what it shows and when
 * it leaves. The tests enqueue a frame with a UiMsgHint record, then look at its children, its
 * fades and the active frame of the queue while they advance the frame timer by hand. The fakes
 * answer from one static world and write down there what they were asked, and a listener frame
 * adds the kinds that were announced. That world therefore has to be set before a hint is
 * enqueued, and its recordings cleared between rounds.
 */
#include "ui/game/hud/gmhint.h"

#include "controls/ctlmarkupctl.h"
#include "gr/prim.h"
#include "ui/game/skills/controls/gmctlskimage.h"
#include "ui/game/screen/gmapi.h"
#include "ui/game/screen/gmreact.h"
#include "ui/game/hud/gmqueueitem_test_util.h"

#include <string>
#include <vector>

using namespace gmqueueitemtest;

namespace {
namespace gmhinttest {

// Holds both sides of the exchange: agent, skills and pictureLoads are answers a test chooses,
// while slotsAsked, shownKinds and iconSkill are filled in by the fakes and the listener.
struct HintWorld {
    uint32_t agent = 11;
    uint32_t skills[8] = {};
    std::vector<uint32_t> slotsAsked;
    bool pictureLoads = true;
    std::vector<uint32_t> shownKinds;
    uint32_t iconSkill = 0;
};
HintWorld s_hint;

const GmHintProcs s_hintTestProcs = {
    .ControlledAgent = [] { return s_hint.agent; },
    .SkillBarSkill = [](uint32_t agent, uint32_t slot) -> uint32_t {
        // Recorded before the range check below, so a question for a slot past 7 would show up
        // too.
        s_hint.slotsAsked.push_back(slot);
        // A foreign agent or a slot of 8 and up answers 0, the same as an empty slot.
        return agent == s_hint.agent && slot < 8 ? s_hint.skills[slot] : 0;
    },
    .PictureMaterial = [](uint32_t) -> HANDLE {
        if (!s_hint.pictureLoads)
            return nullptr;
        // One white material serves for whatever file id is asked, so no picture file has to
        // exist.
        const uint32_t white = 0xFFFFFFFF;
        return GrMaterialCreateSolidColorEx(&white, 0, 0);
    },
    .SkillIcon =
        [](const FrameMsgHdr* hdr, void* p1, void* p2) {
            // The skill id travels in the pointer value itself, so it is cast and not
            // dereferenced.
            if (hdr->msgId == GM_CTL_SKILL_IMAGE_MSG_SET_SKILL)
                s_hint.iconSkill = uint32_t(reinterpret_cast<uintptr_t>(p1));
            return FrameCallBaseProc(hdr, p1, p2);
        },
};

int HintListenerProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == UI_MSG_HINT_SHOWN)
        s_hint.shownKinds.push_back(uint32_t(reinterpret_cast<uintptr_t>(p1)));
    return FrameCallBaseProc(hdr, p1, p2);
}

class GmHintTest : public GmQueueItemTest {
  protected:
    void SetUp() override {
        GmQueueItemTest::SetUp();
        // The world is static and outlives the fixture, so each test has to start it afresh.
        s_hint = HintWorld{};
        GmHintInstall(&s_hintTestProcs);
        // Needs the screen that the base SetUp makes. The listener only hears the announcement
        // because it registers for that message on the next line.
        m_listener = FrameCreate(m_screen, 0, 77, HintListenerProc, nullptr, nullptr);
        FrameRegisterMsg(m_listener, UI_MSG_HINT_SHOWN);
    }
    void TearDown() override {
        GmHintInstall(nullptr);
        GmQueueItemTest::TearDown();
    }
    // Works out the expected time from the text the hint really shows, with the shared
    // reading-time function, so no test depends on a fixed number of seconds for a text.
    static float ReadingSeconds(uint32_t hint) {
        CArray<char16_t> text(64);
        CtlTextMlGetDecodedText(FrameGetChild(hint, GM_HINT_CHILD_TEXT), &text);
        return GmTextDisplaySeconds(text.Ptr());
    }
    uint32_t m_listener = 0;
};

} // namespace gmhinttest
} // namespace

using namespace gmhinttest;

TEST_F(GmHintTest, AHintShowsForItsTimePlusASecondThenLeaves) {
    std::u16string text = TextEncodeId(700);
    struct Case {
        uint32_t ms;
        bool fromText;
    } const cases[] = {{0, true}, {2500, false}};
    for (const Case& c : cases) {
        const UiMsgHint record{1, text.c_str(), 0, c.ms, 3};
        // The fade log is shared by both rounds, and entries of the first could satisfy the checks
        // of the second.
        s_queueFades.clear();
        const uint32_t hint = Enqueue(GmHintProc, &record);
        ASSERT_NE(hint, 0u);
        EXPECT_TRUE(FadedIn(hint));
        const float seconds = c.fromText ? ReadingSeconds(hint) : 2.5f;
        EXPECT_GT(seconds, 1.0f);
        // Stops just short of the end and then steps over it. With 2500 ms the hint is due at 3.5
        // s: the clock stands at 3.45 s here and at 3.55 s after the next step.
        FrameTimerAdvance(seconds + 1 - 0.05f);
        EXPECT_FALSE(FadedOut(hint)) << c.ms;
        FrameTimerAdvance(0.1f);
        EXPECT_TRUE(FadedOut(hint)) << c.ms;
        EXPECT_EQ(UiFrameQueueGetActive(), 0u);
        FrameDestroy(hint);
    }
    EXPECT_EQ(s_hint.shownKinds, (std::vector<uint32_t>{3, 3}));
}

TEST_F(GmHintTest, SkillKindsShowTheSlotsSkillAndOtherKindsThePicture) {
    s_hint.skills[3] = 250;
    struct Case {
        uint32_t kind;
        uint32_t picture;
        bool loads;
        uint32_t icon; // child code, ~0u for none
    } const cases[] = {
        {9, 0, true, GM_HINT_CHILD_SKILL},      // slot 3 holds a skill
        {10, 0, true, ~0u},                     // slot 4 is empty
        {9, 1234, true, GM_HINT_CHILD_SKILL},   // a skill kind shows no picture
        {2, 1234, true, GM_HINT_CHILD_PICTURE}, // any other kind may
        {2, 1234, false, ~0u},                  // a picture that cannot load is left out
        {14, 0, true, ~0u},                     // past the skill bar and no picture
    };
    std::u16string text = TextEncodeId(700);
    for (const Case& c : cases) {
        s_hint.pictureLoads = c.loads;
        // Cleared each round because the check below wants exactly one question, for this round's
        // slot.
        s_hint.slotsAsked.clear();
        const UiMsgHint record{1, text.c_str(), c.picture, 0, c.kind};
        const uint32_t hint = Enqueue(GmHintProc, &record);
        ASSERT_NE(hint, 0u);
        // Looks at both codes in every round, so a case marked ~0u demands that neither child
        // exists and the others demand exactly one.
        for (uint32_t code : {GM_HINT_CHILD_PICTURE, GM_HINT_CHILD_SKILL})
            EXPECT_EQ(FrameGetChild(hint, code) != 0, code == c.icon) << c.kind << " " << code;
        EXPECT_EQ(s_hint.iconSkill, c.icon == GM_HINT_CHILD_SKILL ? 250u : 0u);
        // Without this reset the 250 of a skill round would still stand in a later round that
        // expects 0.
        s_hint.iconSkill = 0;
        if (c.kind >= 6 && c.kind <= 13) {
            // The slot is the kind less 6: kind 9 asks for slot 3 and kind 10 for slot 4, once
            // each.
            EXPECT_EQ(s_hint.slotsAsked, (std::vector<uint32_t>{c.kind - 6}));
        } else {
            EXPECT_TRUE(s_hint.slotsAsked.empty());
        }
        FrameDestroy(hint);
    }
}

TEST_F(GmHintTest, ThePictureStandsOnTheScreensNearerSide) {
    std::u16string text = TextEncodeId(700);
    const UiMsgHint record{1, text.c_str(), 1234, 0, 2};
    const uint32_t hint = Enqueue(GmHintProc, &record);
    // The checks split at x 400: the 300 wide frame spans 20 to 320 in the first round and 600 to
    // 900 in the second.
    for (float x : {20.0f, 600.0f}) {
        FrameSetRect(hint, Coord2f{x, 20}, Coord2f{300, 150});
        FrameLayoutRun();
        Coord2f outer, pp, ps, tp, ts;
        FrameGetRect(hint, nullptr, &outer, nullptr, nullptr);
        const FrameInsets in = FrameGetClientInsets(hint);
        // Children are placed inside the frame's border, so the insets come off the outer size
        // before anything is compared.
        const Coord2f size{outer.x - in.left - in.right, outer.y - in.bottom - in.top};
        FrameGetRect(FrameGetChild(hint, GM_HINT_CHILD_PICTURE), &pp, &ps, nullptr, nullptr);
        FrameGetRect(FrameGetChild(hint, GM_HINT_CHILD_TEXT), &tp, &ts, nullptr, nullptr);
        EXPECT_EQ(ps.x, 96);
        EXPECT_FLOAT_EQ(pp.y + ps.y, size.y); // at the high-y edge
        EXPECT_FLOAT_EQ(tp.y, 0);
        // The text gives up 100: the 96 of the picture and a gap of 4.
        EXPECT_FLOAT_EQ(ts.x, size.x - 100);
        if (x < 400) {
            EXPECT_FLOAT_EQ(pp.x, 0) << x;
            EXPECT_FLOAT_EQ(tp.x, 100) << x;
        } else {
            EXPECT_FLOAT_EQ(pp.x, size.x - 96) << x;
            EXPECT_FLOAT_EQ(tp.x, 0) << x;
        }
    }
    // Measured, the picture and its gap stand beside the text.
    const Coord2f m = FrameMeasure(hint, Coord2f{300, 0});
    EXPECT_GE(m.x, 100);
    EXPECT_GE(m.y, 96);
}

TEST_F(GmHintTest, AHintWithoutRecordOrTextNeverBlocksTheQueue) {
    const char16_t broken[] = {0x8101, 0};
    const uint32_t none = Enqueue(GmHintProc, nullptr);
    EXPECT_FALSE(FadedIn(none));
    const UiMsgHint bad{1, broken, 0, 0, 1};
    const uint32_t hint = Enqueue(GmHintProc, &bad);
    // No text to read: it shows for its fade and leaves.
    EXPECT_TRUE(FadedIn(hint));
    EXPECT_EQ(FrameGetChild(hint, GM_HINT_CHILD_TEXT), 0u);
    // With no reading time only the extra second is left, so 1.1 s is enough to pass the end.
    FrameTimerAdvance(1.1f);
    EXPECT_TRUE(FadedOut(hint));
    EXPECT_EQ(UiFrameQueueGetActive(), 0u);
}

TEST_F(GmHintTest, TheGameScreenQueuesAHintOnceWhileItsTextIsQueued) {
    const uint32_t priority = 2;
    const uint32_t queue =
        FrameCreate(m_screen, 0, 95, UiFrameQueueProc, const_cast<uint32_t*>(&priority), nullptr);
    std::u16string text = TextEncodeId(700), other = TextEncodeId(701);
    UiMsgHint first{1, text.c_str(), 0, 0, 3};
    UiMsgHint second{2, other.c_str(), 0, 0, 3};
    EXPECT_TRUE(GmViewReact(m_screen, 0x100000df, &first));
    EXPECT_TRUE(GmViewReact(m_screen, 0x100000df, &first)); // the same key: not again
    EXPECT_TRUE(GmViewReact(m_screen, 0x100000df, &second));
    // Three messages were sent, two of them with the same key, so a walk over the queue's children
    // has to find two frames.
    uint32_t hints = 0;
    for (uint32_t c = FrameGetRelative(queue, FRAME_REL_FIRST_CHILD, 0); c;
         c = FrameGetRelative(queue, FRAME_REL_NEXT_CHILD, c))
        ++hints;
    EXPECT_EQ(hints, 2u);
    EXPECT_EQ(s_hint.shownKinds, (std::vector<uint32_t>{3})); // the second waits its turn
}
