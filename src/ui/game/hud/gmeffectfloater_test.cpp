/*
 * Checks the track arithmetic directly, then a live control driven by broadcast update messages.
 * The second test reads the control through GmEffectFloaterGetState and counts the notes in
 * ctltest::s_ctlNotes, so it covers the shared clock, the clamp at the end and the single end
 * notice together.
 */
#include "ui/game/hud/gmeffectfloater.h"

#include "event/frame/frameapi.h"
#include "ui/controls/uictl_test_util.h"

#include <vector>

namespace {
namespace gmeffectfloatertest {

class GmEffectFloaterTest : public uiskintest::UiCtlSkinTest {};

void Tick(float seconds) {
    FrameMsgUpdate u = {seconds, seconds};
    IFrameBroadcast(FRAME_MSG_UPDATE, &u, nullptr);
}

} // namespace gmeffectfloatertest
} // namespace

using namespace gmeffectfloatertest;

TEST(GmFloaterTrack, KeysInterpolate) {
    const GmFloaterKey1 keys[] = {
        {5.0f, GM_FLOATER_INTERP_CUBE, 0.0f}, // the first key starts at 0 and holds
        {1.0f, GM_FLOATER_INTERP_LINEAR, 1.0f},
        {1.0f, GM_FLOATER_INTERP_CUBE, 0.0f},
        {1.0f, GM_FLOATER_INTERP_CUBE_ROOT, 1.0f},
        {1.0f, 9, 5.0f},                         // unknown: the previous value holds
        {-3.0f, GM_FLOATER_INTERP_LINEAR, 7.0f}, // a negative duration counts as none
    };
    GmFloaterTrack track;
    track.Set(keys, 6);
    // The starts come out as 0, 1, 2, 3, 4, 4: the first duration of 5 is ignored and the negative
    // one adds nothing.
    EXPECT_EQ(track.total, 4.0f);
    struct Case {
        float t, want;
    } cases[] = {
        {-1.0f, 0.0f}, {0.0f, 0.0f},   {0.5f, 0.5f}, {1.0f, 1.0f}, {1.5f, 0.875f},
        {2.0f, 0.0f},  {2.125f, 0.5f}, {3.5f, 1.0f}, {4.0f, 7.0f}, {100.0f, 7.0f},
    };
    // At 2.125 the cube-root key is one eighth of the way, and the cube root of 0.125 is 0.5. At
    // 4.0 two keys start together and the later one wins, so the value is 7 and not 5.
    for (const Case& c : cases) {
        float v[2];
        track.Eval(c.t, -1.0f, v);
        EXPECT_FLOAT_EQ(v[0], c.want) << c.t;
    }
    GmFloaterTrack empty;
    empty.Set(static_cast<const GmFloaterKey1*>(nullptr), 3);
    float v[2];
    empty.Eval(1.0f, 0.25f, v);
    EXPECT_EQ(v[0], 0.25f);
    EXPECT_EQ(empty.total, 0.0f);
}

TEST_F(GmEffectFloaterTest, EndsOnceAfterTheLongestTrack) {
    const GmFloaterKey1 opacity[] = {{0, 0, 1.0f}, {0.5f, GM_FLOATER_INTERP_LINEAR, 0.0f}};
    const GmFloaterKey2 position[] = {{0, 0, 0, 0}, {1.0f, GM_FLOATER_INTERP_LINEAR, 10, 20}};
    const GmFloaterKey1 scale[] = {{0, 0, 1.0f}, {0.2f, GM_FLOATER_INTERP_LINEAR, 2.0f}};
    GmEffectFloaterCreate create = {nullptr, 0, 0,        32, 32,    32, 32,
                                    opacity, 2, position, 2,  scale, 2};
    const uint32_t id = Ctl(GmEffectFloaterProc, 0, 0, 0, 100, 100, &create);
    ctltest::s_ctlNotes.clear();
    struct Case {
        float step;
        float x, opacity, scale;
        size_t notes;
    } cases[] = {
        {0.25f, 2.5f, 0.5f, 2.0f, 0},
        {0.5f, 7.5f, 0.0f, 2.0f, 0},
        {0.5f, 10.0f, 0.0f, 2.0f, 1}, // clamped at 1 s
        {0.5f, 10.0f, 0.0f, 2.0f, 1}, // no second notice
    };
    // The steps add up on one clock, so the order of the cases matters. After 0.25 s opacity is
    // halfway through its 0.5 s, x has covered a quarter of 10, and scale, finished at 0.2 s,
    // holds 2.
    for (const Case& c : cases) {
        Tick(c.step);
        GmEffectFloaterState s;
        ASSERT_TRUE(GmEffectFloaterGetState(id, &s));
        EXPECT_FLOAT_EQ(s.x, c.x);
        EXPECT_FLOAT_EQ(s.opacity, c.opacity);
        EXPECT_FLOAT_EQ(s.scale, c.scale);
        EXPECT_EQ(ctltest::s_ctlNotes.size(), c.notes);
    }
    GmEffectFloaterState s;
    ASSERT_TRUE(GmEffectFloaterGetState(id, &s));
    EXPECT_EQ(s.time, 1.0f);
    EXPECT_TRUE(s.done);
}
