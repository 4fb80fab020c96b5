/*
 * Exercises the skill icon's child effects on two levels. The first tests call the timing and
 * image-lookup helpers directly with plain numbers, so they need no frames. The later ones create
 * real frames through the shared fixture, lay them out, advance the frame timer by hand and
 * destroy them. The download test replaces the archive check with a counting one and puts the real
 * check back before it ends.
 */
#include "ui/game/skills/controls/gmctlskeffects.h"

#include "event/frame/frame.h"
#include "event/frame/frameapi.h"
#include "ui/controls/uictledit_test_util.h"

#include <gtest/gtest.h>

#include <limits>

namespace {
constexpr float INF = std::numeric_limits<float>::infinity();
}

TEST(GmCtlSkillEffects, AnimationStepsEverySixteenthSecondAndWraps) {
    // The index comes from the low 4 bits: 0x1F & 0xF is 15, the last image, so the next step also
    // tests the wrap.
    GmCtlSkillAnim anim = GmCtlSkillAnimStart(0x1F, 0.5f);
    EXPECT_EQ(anim.frameIndex, 15u);
    EXPECT_LT(anim.accumulator, GM_CTL_SKILL_ANIM_STEP);
    anim.accumulator = 0;
    // 0.03 s stays below the 0.0625 s step. Another 0.04 s makes 0.07 s, which moves image 15 to
    // 0. The accumulator then restarts at 0 and does not keep the 0.0075 s left over.
    EXPECT_FALSE(GmCtlSkillAnimAdvance(&anim, 0.03f));
    EXPECT_TRUE(GmCtlSkillAnimAdvance(&anim, 0.04f));
    EXPECT_EQ(anim.frameIndex, 0u);
    EXPECT_EQ(anim.accumulator, 0.0f);
    // A fraction of 1 lies just outside the documented range, yet the accumulator must still start
    // below one step.
    EXPECT_LT(GmCtlSkillAnimStart(0, 1.0f).accumulator, GM_CTL_SKILL_ANIM_STEP);
}

TEST(GmCtlSkillEffects, AdrenalineFractionClampsAndRedrawsOnlyOnChange) {
    GmCtlAdrenalineFill fill;
    EXPECT_FALSE(GmCtlAdrenalineSetFraction(&fill, 3.0f)); // clamps to the starting 1
    EXPECT_TRUE(GmCtlAdrenalineSetFraction(&fill, -2.0f));
    EXPECT_EQ(fill.fraction, 0.0f);
    EXPECT_FALSE(GmCtlAdrenalineSetFraction(&fill, 0.0f));
    EXPECT_TRUE(GmCtlAdrenalineSetFraction(&fill, 0.5f));
    EXPECT_EQ(GmCtlAdrenalineFillLine(fill, 64.0f), 32.0f);
}

TEST(GmCtlSkillEffects, AdrenalineBlinksInItsLastSecondsAndVanishes) {
    // No timer and a zero timer never run down.
    for (float seconds : {INF, 0.0f}) {
        GmCtlAdrenalineFill fill;
        GmCtlAdrenalineSetDecay(&fill, seconds);
        for (int i = 0; i < 100; ++i)
            GmCtlAdrenalineAdvance(&fill, 0.1f);
        EXPECT_FALSE(fill.hidden) << seconds;
    }
    // A short timer blinks at once, faster as it runs down, and hides the fill at 0.
    GmCtlAdrenalineFill fill;
    GmCtlAdrenalineSetDecay(&fill, 3.0f);
    EXPECT_TRUE(GmCtlAdrenalineAdvance(&fill, 0.01f));
    EXPECT_TRUE(fill.hidden);
    // The timer now reads 3 - 0.01 = 2.99 s. The next toggle is due a third of a second further
    // down, at about 2.657 s.
    EXPECT_NEAR(fill.blinkThreshold, 2.99f - 0.33333334f, 1e-4f);
    int toggles = 0;
    bool last = fill.hidden;
    // Small steps of 0.01 s let the loop see the separate toggles; it ends when the timer runs
    // out.
    while (fill.decayTimer > 0.0f) {
        GmCtlAdrenalineAdvance(&fill, 0.01f);
        toggles += fill.hidden != last;
        last = fill.hidden;
    }
    EXPECT_GT(toggles, 8);
    EXPECT_TRUE(fill.hidden);
    // A hidden fill has its line at 0 whatever its fraction, which is still 1 here.
    EXPECT_EQ(GmCtlAdrenalineFillLine(fill, 64.0f), 0.0f);
    for (int i = 0; i < 10; ++i)
        GmCtlAdrenalineAdvance(&fill, 0.1f);
    EXPECT_TRUE(fill.hidden); // stays hidden until a new timer
    // A new timer brings the fill back. With 10 s left it stays visible, because blinking begins
    // at 4 s.
    GmCtlAdrenalineSetDecay(&fill, 10.0f);
    EXPECT_FALSE(fill.hidden);
    EXPECT_EQ(fill.blinkThreshold, 4.0f);
}

TEST(GmCtlSkillEffects, DurationBarFollowsRemainingTime) {
    struct Case {
        // Worked case: 5 of 10 s on a bar of 10000 gives the value 5000 and a speed of -10000 / 10
        // = -1000 per second. Coming from 0 the bar would have to grow, hence the reset; 9000 down
        // to 2500 needs none.
        float remaining, total;
        uint32_t current, value;
        float speed;
        bool reset;
    } cases[] = {
        {INF, 10.0f, 0, 10000, 0.0f, true},     // full and still
        {INF, 10.0f, 10000, 10000, 0.0f, false},
        {5.0f, 0.0f, 300, 0, 0.0f, false},      // empty and still
        {5.0f, 10.0f, 0, 5000, -1000.0f, true}, // grew: restart first
        {2.5f, 10.0f, 9000, 2500, -1000.0f, false},
        {20.0f, 10.0f, 0, 10000, -1000.0f, true}, // more left than the total: full
        {5.0f, -1.0f, 0, 0, 0.0f, false},
    };
    for (const Case& c : cases) {
        const GmCtlDurationBarStep step = GmCtlDurationBarUpdate(c.remaining, c.total, 10000, c.current);
        EXPECT_EQ(step.value, c.value) << c.remaining << " " << c.total;
        EXPECT_FLOAT_EQ(step.speed, c.speed) << c.remaining << " " << c.total;
        EXPECT_EQ(step.reset, c.reset) << c.remaining << " " << c.total;
    }
    EXPECT_EQ(GmCtlRechargeElapsed(8.0f, 8.0f), 0.0f);
    // Infinity minus infinity is not a number, so this pair needs its own answer of 0. More time
    // remaining than the total also counts as nothing elapsed.
    EXPECT_EQ(GmCtlRechargeElapsed(INF, INF), 0.0f);
    EXPECT_EQ(GmCtlRechargeElapsed(9.0f, 8.0f), 0.0f);
    EXPECT_EQ(GmCtlRechargeElapsed(3.0f, 8.0f), 5.0f);
}

TEST(GmCtlSkillEffects, KeyAndRequirementImages) {
    struct Case {
        uint32_t key;
        bool shown;
        // Keys 49 to 57 and 96 to 104 share images 0 to 8, while 48 and 95 share image 9. The
        // image is compared just for keys that have one.
        uint32_t image;
    } keys[] = {{49, true, 0}, {57, true, 8}, {96, true, 0}, {104, true, 8}, {48, true, 9},
                {95, true, 9}, {32, true, 10}, {43, true, 21}, {44, false, 0}, {117, false, 0},
                {0xFFFFFFFF, false, 0}};
    for (const Case& c : keys) {
        uint32_t image = 0;
        EXPECT_EQ(GmCtlSkillKeyImage(c.key, &image), c.shown) << c.key;
        if (c.shown) {
            EXPECT_EQ(image, c.image) << c.key;
        }
    }
    uint32_t image = 99;
    // Link values are not image numbers: provided link 0 maps to image 3. Link 6 means none and 7
    // lies outside the table, and both report false.
    EXPECT_TRUE(GmCtlSkillProvidedLinkImage(0, &image));
    EXPECT_EQ(image, 3u);
    EXPECT_TRUE(GmCtlSkillProvidedLinkImage(5, &image));
    EXPECT_EQ(image, 5u);
    EXPECT_FALSE(GmCtlSkillProvidedLinkImage(6, &image));
    EXPECT_FALSE(GmCtlSkillProvidedLinkImage(7, &image));
    EXPECT_TRUE(GmCtlSkillRequiredLinkImage(4, &image));
    EXPECT_EQ(image, 4u);
    EXPECT_FALSE(GmCtlSkillRequiredLinkImage(5, &image)); // no mark for 5
    EXPECT_TRUE(GmCtlSkillWeaponImage(8, &image));
    EXPECT_EQ(image, 1u);
    EXPECT_FALSE(GmCtlSkillWeaponImage(9, &image));
    EXPECT_FALSE(GmCtlSkillWeaponImage(12, &image));
}

namespace {
namespace gmctlskeffectstest {
using SkillEffectFrameTest = uiskintest::UiCtlTextTest;
} // namespace gmctlskeffectstest
} // namespace

using namespace gmctlskeffectstest;

TEST_F(SkillEffectFrameTest, ChildrenLiveAndDrawWithTheirSharedLists) {
    const FrameProc procs[] = {SkillHotkeyFlagProc, SkillSelectedProc,   SkillHoverProc,
                               SkillActiveHotkeyProc, SkillReadyProc, SkillDropTargetProc,
                               SkillKeyLabelProc};
    // Siblings need distinct child codes, so the counter moves on with each frame created.
    uint32_t code = 5;
    for (FrameProc proc : procs) {
        // Two frames of one class are alive together, so the second has to work with the image
        // list the first one uses, and still does after the first is destroyed.
        const uint32_t a = Ctl(proc, 0, 0, 0, 56, 56, nullptr, code++);
        const uint32_t b = Ctl(proc, 0, 0, 0, 56, 56, nullptr, code++);
        ASSERT_NE(a, 0u);
        ASSERT_NE(b, 0u);
        FrameLayoutRun();
        FrameDestroy(a);
        FrameDestroy(b);
    }
    // Key labels take keys up to "none"; a larger one is refused without harm.
    const uint32_t label = Ctl(SkillKeyLabelProc, 0, 0, 0, 56, 56, nullptr, code++);
    // 49 is a normal key, 117 removes the label and 500 is above the limit. The message returns 0
    // in all three cases.
    for (uintptr_t key : {uintptr_t(49), uintptr_t(GM_CTL_SKILL_KEYS), uintptr_t(500)})
        EXPECT_EQ(FrameSendMsg(label, GM_CTL_SKILL_KEY_MSG_SET, reinterpret_cast<void*>(key),
                               nullptr),
                  0);
    FrameLayoutRun();
    // Offered 100 by 10, the label asks for a width of 24 and keeps to the 10 of height it was
    // given.
    const Coord2f size = FrameMeasure(label, Coord2f{100, 10});
    EXPECT_EQ(size.x, 24.0f);
    EXPECT_EQ(size.y, 10.0f);
    FrameDestroy(label);
}

namespace {
namespace gmctlskeffectstest {
// Counter and answer live outside the test because the archive check is a plain function pointer,
// and a lambda that captures cannot convert to one.
int s_checks = 0;
bool s_arrived = false;
} // namespace gmctlskeffectstest
} // namespace

TEST_F(SkillEffectFrameTest, DownloadIndicatorPollsEverySecondUntilTheIconArrives) {
    s_checks = 0;
    s_arrived = false;
    GmCtlSkillEffectsSetArchiveCheck([](uint32_t fileId) {
        EXPECT_EQ(fileId, 4242u);
        ++s_checks;
        return s_arrived;
    });
    const uint32_t id = Ctl(SkillIconLoadingProc, 0, 0, 0, 56, 56,
                            reinterpret_cast<void*>(uintptr_t(4242)), 5);
    // Half a second is short of the 1 s poll interval. The next 0.6 s brings the total to 1.1 s
    // and causes exactly one check.
    FrameTimerAdvance(0.5f);
    EXPECT_EQ(s_checks, 0);
    FrameTimerAdvance(0.6f);
    EXPECT_EQ(s_checks, 1);
    s_arrived = true;
    FrameTimerAdvance(1.0f);
    EXPECT_EQ(s_checks, 2);
    // Three seconds outlast the 1.5 s fade, so the frame may already be gone afterwards; that is
    // why the id is tested before it is destroyed.
    FrameTimerAdvance(3.0f); // fading: no more checks
    EXPECT_EQ(s_checks, 2);
    if (FrameIsValid(id))
        FrameDestroy(id);
    // A zero file id makes an inert frame.
    const uint32_t bare = Ctl(SkillIconLoadingProc, 0, 0, 0, 56, 56, nullptr, 6);
    // Two seconds would be enough for further polls, so an unchanged count shows that this frame
    // does not poll.
    FrameTimerAdvance(2.0f);
    EXPECT_EQ(s_checks, 2);
    FrameDestroy(bare);
    // Without this, later tests in the same process would still call the lambda above.
    GmCtlSkillEffectsSetArchiveCheck(nullptr);

    // The use-pending animation registers for the per-frame update and lets it go.
    const uint32_t pending = Ctl(SkillUsePendingProc, 0, 0, 0, 56, 56, nullptr, 7);
    FrameLayoutRun();
    FrameDestroy(pending);
}
