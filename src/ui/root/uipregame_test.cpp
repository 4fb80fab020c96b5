/*
 * Checks the pre-game scene in two layers: first the camera arithmetic, called directly with
 * numbers, then the scene frame itself, driven by messages through the PregameSceneTest fixture. A
 * scene test fills the recorders' tables, creates the scene, sends it ticks, camera modes, timers
 * or mouse messages, and reads the outcome from the log or straight from the CPregameScene record.
 * Handles count up from 1 in order of creation, so expected lines such as "place 6" rest on the
 * order in which the scene makes its models.
 */
#include "ui/root/uipregame.h"

#include "controls/ctl_test_util.h"
#include "event/frame/frameinput.h"
#include "gr/light.h"
#include "gr/xform.h"
#include "model/postproc/postprocstate.h"
#include "ui/char/uichmodel.h"
#include "ui/root/uipregame_local.h"
#include "ui/root/uipregame_test_util.h"
#include "ui/root/uistate.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace uipregame_test {

constexpr float PI = 3.1415927f;

// ---------------------------------------------------------------------------------------------
// Camera arithmetic.

TEST(PregameCamera, PlacementLooksAtTheOffsetPointFromTheDistance) {
    // Up is negative z, and at yaw 0 the eye stands on the positive y side of the point it looks
    // at. First row: the offset moves that point to (0, -50, -75), and 100 along y puts the eye at
    // (0, 50, -75). Second row: a quarter turn sends the distance along x, 10 + 100 = 110, and the
    // lift of 35 takes z from 30 to -5.
    struct Case {
        PregameCameraPose pose;
        Coord3f stand, eye, lookAt;
    } cases[] = {
        {{0, 0, 100, {-50, 75}}, {0, 0, 0}, {0, 50, -75}, {0, -50, -75}},
        {{PI / 2, 0, 100, {0, 35}}, {10, 20, 30}, {110, 20, -5}, {10, 20, -5}},
        // Pitched up by 30 degrees: the eye rises (z falls) by half the distance.
        {{0, PI / 6, 100, {0, 0}}, {0, 0, 0}, {0, 86.60254f, -50}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        Coord3f eye, at;
        PregameCameraPlace(c.pose, c.stand, &eye, &at);
        EXPECT_NEAR(eye.x, c.eye.x, 1e-3f);
        EXPECT_NEAR(eye.y, c.eye.y, 1e-3f);
        EXPECT_NEAR(eye.z, c.eye.z, 1e-3f);
        EXPECT_NEAR(at.x, c.lookAt.x, 1e-3f);
        EXPECT_NEAR(at.y, c.lookAt.y, 1e-3f);
        EXPECT_NEAR(at.z, c.lookAt.z, 1e-3f);
    }
}

TEST(PregameCamera, TurnsTiltsAndZoomsWithinTheirLimits) {
    // {function, start, change, result}
    struct Case {
        // All four functions take the current value and a change, so one table serves them. Yaw
        // wraps at pi, while pitch and zoom stop at their limits. A drag of 100 is worth
        // 0.13962634 radians: pitch 0.9 would reach 1.0396 and stops at 0.9424779, and -0.2 would
        // reach -0.3396 and stops at -0.24504423. Zooming 100 by -50 stops at 85, and 200 by 75
        // stops at 250.
        float (*f)(float, float);
        float start, change, want;
    } cases[] = {
        {PregameAutoYaw, 0.0f, 1.0f, 0.01f},
        {PregameAutoYaw, 3.14f, 0.5f, 3.145f - 6.2831855f}, // just past pi: to just past -pi
        {PregameDragYaw, 0.0f, 100.0f, 0.13962634f},
        {PregameDragYaw, 3.1f, 100.0f, 3.1f + 0.13962634f - 6.2831855f},
        {PregameDragYaw, -3.1f, -100.0f, -3.1f - 0.13962634f + 6.2831855f},
        {PregameDragPitch, 0.0f, -100.0f, 0.13962634f}, // dragging up tilts up
        {PregameDragPitch, 0.9f, -100.0f, 0.9424779f},
        {PregameDragPitch, -0.2f, 100.0f, -0.24504423f},
        {PregameZoom, 100.0f, -50.0f, 85.0f},
        {PregameZoom, 200.0f, 75.0f, 250.0f},
        {PregameZoom, 100.0f, 13.75f, 113.75f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.f(c.start, c.change), c.want, 1e-5f) << c.start << " by " << c.change;
}

TEST(PregameCamera, ModesAllowTheirControlsAndFramingKeepsTheHeadInView) {
    EXPECT_EQ(PregameModeControls(PREGAME_CAMERA_LOGIN), 0u);
    EXPECT_EQ(PregameModeControls(PREGAME_CAMERA_CREATE_FULL), PREGAME_CONTROL_YAW);
    // 7 sets the three lowest control bits, where the full view above has the yaw bit alone.
    EXPECT_EQ(PregameModeControls(PREGAME_CAMERA_CREATE_CLOSE), 7u);
    EXPECT_EQ(PregameModeControls(PREGAME_CAMERA_CHAR_SELECT), 7u);
    EXPECT_EQ(PregameModeControls(9), 0u);
    struct Case {
        // The results fit the larger of height / 2 and height - visible / 2. With 100 visible, 70
        // - 50 = 20 is below the middle of the body, so 35 holds; with 60 visible, 70 - 30 = 40
        // wins and keeps the head in view.
        float height, visible, want;
    } cases[] = {{70, 200, 35}, {70, 100, 35}, {70, 60, 40}, {70, 0, 70}};
    for (const Case& c : cases)
        EXPECT_EQ(PregameFrameOffset(c.height, c.visible).y, c.want) << c.visible;
    EXPECT_EQ(PregameFrameOffset(70, 60).x, 0.0f);
}

TEST(PregameCamera, WindSwaysWithItsClockAtAFixedStrength) {
    for (float clock : {0.0f, 0.5f, 3.0f}) {
        // The clock may turn the wind but not change its strength: the length stays at 5.6 within
        // 0.05, and z stays exactly 0, so the wind blows level.
        const Coord3f w = PregameWind(clock);
        EXPECT_NEAR(std::sqrt(w.x * w.x + w.y * w.y), 5.6f, 0.05f) << clock;
        EXPECT_EQ(w.z, 0.0f);
    }
    EXPECT_GT(PregameWind(0.0f).y, 0.0f); // sin(0.1243123)
}

// ---------------------------------------------------------------------------------------------
// The scene.

using namespace pregametest;

TEST_F(PregameSceneTest, CreationBuildsTheSetLightsAndSoundsInOrder) {
    Scene();
    // The whole log is compared, so an extra, missing or reordered call fails. The nine models
    // take handles 1 to 9 in this order, which makes "place 6" the model of file 164377; the
    // default light takes 10, the zone 11 and its two lights 12 and 13. Calls whose recorder has
    // an empty body, such as LightSetDirection, leave no line here.
    const std::vector<std::string> want = {
        "material mode 1",
        "stop sounds 500",
        "model 301007 34",
        "model 301072 34",
        "model 300852 34",
        "model 300851 34",
        "model 229360 34",
        "model 164377 34",
        "model 301069 162",
        "model 301016 34",
        "model 301026 34",
        "light default ff464950 0.8",
        "zone",
        "light zone ff5792b7 0.553554",
        "light zone ff464950 0.6182184",
        "place 6 at 0 0 0 facing 0 1 0",
        "download 134812 flags 17",
        "sound 96693 65",
        "fog ff111523 1190 13503",
        "haze 4999 5000",
    };
    EXPECT_EQ(s_log, want);
    ASSERT_NE(PregameScene(), nullptr);
    // No log-in argument: the player is logged in and picks a character at once.
    EXPECT_EQ(s_charSelectOpened.size(), 1u);
    EXPECT_TRUE(s_loginParams.empty());
}

TEST_F(PregameSceneTest, ALoginArgumentOpensTheLoginScreenWithIt) {
    int argument = 0;
    Scene(&argument);
    ASSERT_EQ(s_loginParams.size(), 1u);
    EXPECT_EQ(s_loginParams[0], &argument);
    EXPECT_TRUE(s_charSelectOpened.empty());
}

TEST_F(PregameSceneTest, TheStandMarkGivesWhereCharactersStandAndFace) {
    // Two positions are given to show that the first one counts. The direction loses its z and is
    // then normalised: (0, 3, 4) becomes (0, 3, 0) and then (0, 1, 0).
    s_linkPositions = {{10, 20, 30}, {1, 1, 1}};
    s_linkDirections = {{0, 3, 4}};
    Scene();
    EXPECT_TRUE(Logged("place 6 at 10 20 30 facing 0 1 0"));
    const CPregameScene* s = PregameScene();
    EXPECT_EQ(s->standPosition.x, 10.0f);
    EXPECT_NEAR(s->standDirection.y, 1.0f, 1e-6f);
}

// Without a mark, or with one that points straight up, the characters still face a way on
// the ground (a zero forward is refused by the model placement and collapses the figure).
TEST_F(PregameSceneTest, WithoutAFacingOnTheGroundTheStandFacesTheModelsForward) {
    // Position and facing fall back separately: the second row keeps its position and takes only
    // the default facing. (0, 0, 5) has no length left once z is dropped, so it counts as no
    // facing, while (-2, 0, 5) leaves (-2, 0, 0) and gives (-1, 0, 0).
    struct Case {
        std::vector<Coord3f> positions, directions;
        const char* placed;
    } cases[] = {
        {{}, {}, "place 6 at 0 0 0 facing 0 1 0"},
        {{{10, 20, 30}}, {}, "place 6 at 10 20 30 facing 0 1 0"},
        {{{10, 20, 30}}, {{0, 0, 5}}, "place 6 at 10 20 30 facing 0 1 0"},
        {{{10, 20, 30}}, {{-2, 0, 5}}, "place 6 at 10 20 30 facing -1 0 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.placed);
        s_linkPositions = c.positions;
        s_linkDirections = c.directions;
        // The second and third rows expect the same line, so without this the third would pass on
        // the line left by the second.
        s_log.clear();
        s_nextHandle = 1; // the stand is the sixth model made
        const uint32_t id = Scene();
        EXPECT_TRUE(Logged(c.placed));
        // Must come before the next row, because a new scene is refused while this one lives.
        FrameDestroy(id);
    }
}

TEST_F(PregameSceneTest, OnlyOneSceneLivesAndDestroyingItClosesWhatItMade) {
    const uint32_t id = Scene();
    const CPregameScene* first = PregameScene();
    Scene(); // refused: the first scene stays
    EXPECT_EQ(PregameScene(), first);
    FrameDestroy(id);
    EXPECT_EQ(PregameScene(), nullptr);
    // The count is exact: a handle left open would lower it and a second close of the same handle
    // would raise it.
    EXPECT_EQ(s_closed, 9u + 4u); // nine models, three lights and the zone
    EXPECT_TRUE(Logged("material mode 0"));
}

TEST_F(PregameSceneTest, TheLoginCameraTurnsByItselfAndOtherModesHoldStill) {
    int argument = 0;
    const uint32_t id = Scene(&argument); // the log-in screen: camera mode 0
    CPregameScene* s = PregameScene();
    Tick(id, 2.0f);
    // The camera turns 0.01 radians per unit of time, so a step of 2.0 gives 0.02.
    EXPECT_NEAR(s->yaw.value[0], 0.02f, 1e-6f);
    // Value and target move together so that the spring has no gap to close. The next tick then
    // adds only the automatic 0.01, which passes pi and wraps.
    s->yaw.value[0] = s->yaw.target[0] = 3.14f;
    Tick(id, 1.0f);
    EXPECT_NEAR(s->yaw.value[0], 3.15f - 6.2831855f, 1e-5f);
    Mode(id, PREGAME_CAMERA_CHAR_SELECT);
    // The mode change only sets targets; 200 steps of 0.1 give the yaw spring time to settle on
    // them.
    for (int i = 0; i < 200; ++i)
        Tick(id, 0.1f);
    EXPECT_NEAR(s->yaw.value[0], 0.0f, 1e-3f); // carried to its target and held there
}

TEST_F(PregameSceneTest, CameraModesSetTheirTargets) {
    int argument = 0;
    const uint32_t id = Scene(&argument);
    CPregameScene* s = PregameScene();
    // The order of the rows matters. The scene starts with the log-in camera, so the character
    // select row comes from there and takes its own distance of 100; placed after the close view
    // it would keep that view's 85. The bit pattern 0x42F00001 is the next float above 120,
    // spelled out because the comparisons below are exact.
    struct Case {
        uint32_t mode;
        float pitch, distance, fov;
    } cases[] = {
        {PREGAME_CAMERA_CHAR_SELECT, 0.0190058f, 100.0f, 1.3089970f},
        {PREGAME_CAMERA_CREATE_CLOSE, 0.0190058f, 85.0f, 0.8726647f},
        {PREGAME_CAMERA_CREATE_FULL, 0.0190058f, std::bit_cast<float>(0x42F00001u), 1.3089970f},
        {PREGAME_CAMERA_LOGIN, 0.0f, 100.0f, 1.3089970f},
    };
    for (const Case& c : cases) {
        Mode(id, c.mode);
        EXPECT_EQ(s->cameraMode, c.mode);
        // Targets are compared, not values, since the springs need ticks to carry the values
        // there.
        EXPECT_EQ(s->pitch.target[0], c.pitch) << c.mode;
        EXPECT_EQ(s->distance.target[0], c.distance) << c.mode;
        EXPECT_EQ(s->fov.target[0], c.fov) << c.mode;
    }
    // Character select keeps a dragged camera unless it comes from the log-in camera.
    Mode(id, PREGAME_CAMERA_CREATE_CLOSE);
    // Stands for a zoom by the player; the mode change that follows must leave it alone.
    s->distance.target[0] = 150.0f;
    Mode(id, PREGAME_CAMERA_CHAR_SELECT);
    EXPECT_EQ(s->distance.target[0], 150.0f);
    Mode(id, 4); // no such mode
    EXPECT_EQ(s->cameraMode, PREGAME_CAMERA_CHAR_SELECT);
    // The log-in camera looks past the stand at a fixed offset.
    Mode(id, PREGAME_CAMERA_LOGIN);
    EXPECT_EQ(s->offset.target[0], -50.0f);
    EXPECT_EQ(s->offset.target[1], 75.0f);
}

TEST_F(PregameSceneTest, MouseControlsFollowTheModeAndTheUiState) {
    // Button 0x4 turns and tilts, 0x2 zooms. A move of -0.1 with 0x2 adds 75 to the distance, and
    // a wheel step of 120 takes off 13.75, so -240 gives 127.5 and 120 gives 86.25. The
    // UI_STATE_STORE row uses a mode that does allow zooming, which shows that the UI state alone
    // stops the wheel.
    struct Case {
        uint32_t mode;
        uint32_t msg;
        uint32_t button; // buttons held, or the wheel's delta
        float dx, dy;
        uint32_t uiState;
        float yaw, pitch, distance;
    } cases[] = {
        {3, FRAME_MSG_MOUSE_MOVE_RELATIVE, 0x4, 100, 0, 2, 0.13962634f, 0, 100},
        {3, FRAME_MSG_MOUSE_MOVE_RELATIVE, 0x4, 0, 1000, 2, 0, -0.24504423f, 100},
        {3, FRAME_MSG_MOUSE_MOVE_RELATIVE, 0x2, 0, -0.1f, 2, 0, 0, 175},
        {1, FRAME_MSG_MOUSE_MOVE_RELATIVE, 0x4, 100, 100, 2, 0.13962634f, 0, 100}, // yaw only
        {1, FRAME_MSG_MOUSE_MOVE_RELATIVE, 0x2, 0, -0.1f, 2, 0, 0, 100},           // no zoom
        {0, FRAME_MSG_MOUSE_MOVE_RELATIVE, 0x4, 100, 100, 2, 0, 0, 100},           // nothing
        {3, FRAME_MSG_MOUSE_WHEEL, uint32_t(-240), 0, 0, 2, 0, 0, 127.5f},
        {3, FRAME_MSG_MOUSE_WHEEL, 120, 0, 0, 2, 0, 0, 86.25f},
        {3, FRAME_MSG_MOUSE_WHEEL, uint32_t(-240), 0, 0, UI_STATE_STORE, 0, 0, 100},
        {0, FRAME_MSG_MOUSE_WHEEL, uint32_t(-240), 0, 0, 2, 0, 0, 100},
        {1, FRAME_MSG_MOUSE_WHEEL, uint32_t(-240), 0, 0, 2, 0, 0, 100},
    };
    for (const Case& c : cases) {
        const uint32_t id = Scene();
        CPregameScene* s = PregameScene();
        // Written to the record instead of sent as a message, so that no mode change sets camera
        // targets of its own.
        s->cameraMode = c.mode;
        // Value and target start equal in all three springs, so any difference found below comes
        // from the one mouse message.
        s->yaw = {1, {0}, {0}, {0}};
        s->pitch = {1, {0}, {0}, {0}};
        s->distance = {1, {100}, {100}, {0}};
        s_uiState = c.uiState;
        FrameMsgMouse m{};
        if (c.msg == FRAME_MSG_MOUSE_WHEEL) {
            // The wheel's delta travels in the unsigned button field, so -240 is stored wrapped
            // around and has to be read back as signed.
            m.button = c.button;
        } else {
            m.buttonState = c.button;
            m.x = c.dx;
            m.y = c.dy;
        }
        Send(id, c.msg, &m);
        EXPECT_NEAR(s->yaw.value[0], c.yaw, 1e-6f) << c.mode << " " << c.msg << " " << c.button;
        EXPECT_NEAR(s->pitch.value[0], c.pitch, 1e-6f) << c.mode << " " << c.msg;
        EXPECT_NEAR(s->distance.value[0], c.distance, 1e-4f) << c.mode << " " << c.msg;
        // Mouse input moves value and target together: the camera follows the hand at once and
        // does not spring after it.
        EXPECT_EQ(s->distance.target[0], s->distance.value[0]);
        FrameDestroy(id);
    }
}

TEST_F(PregameSceneTest, FramingUsesTheShownPreviewsHeights) {
    const uint32_t id = Scene();
    CPregameScene* s = PregameScene();
    // Each entry is the height followed by the two reference heights. The recorders make the
    // visible height 0, so the offset comes out as the full height, for example 80 - 0 / 2 = 80.
    s_heights = {{80, 60, 90}, {50, 0, 0}};
    s->slots.resize(2);
    s->slots[0].preview = Preview(0);
    s->slots[1].preview = Preview(1);
    // The last row depends on the one before it: with no character to measure, the height of 80
    // found there stays in use.
    struct Case {
        uint32_t selected, creation, mode;
        float offsetY;
    } cases[] = {
        {0, PREGAME_NONE, PREGAME_CAMERA_CHAR_SELECT, 80},  // its height, nothing visible
        {0, PREGAME_NONE, PREGAME_CAMERA_CREATE_FULL, 90},  // its second reference height
        {1, PREGAME_NONE, PREGAME_CAMERA_CHAR_SELECT, 70},  // no reference heights: 70 tall
        {PREGAME_NONE, 0, PREGAME_CAMERA_CREATE_CLOSE, 80}, // the preview being created
        {PREGAME_NONE, PREGAME_NONE, PREGAME_CAMERA_CREATE_CLOSE, 80}, // none: as before
    };
    for (const Case& c : cases) {
        s->selectedSlot = c.selected;
        s->charCreation = c.creation;
        // Counted as a difference, because creating the scene and the earlier rows may have polled
        // already.
        const unsigned polls = s_compositePolls;
        Mode(id, c.mode);
        EXPECT_EQ(s->offset.target[1], c.offsetY) << c.selected << " " << c.mode;
        EXPECT_EQ(s->offset.target[0], 0.0f);
        if (c.selected != PREGAME_NONE || c.creation != PREGAME_NONE) {
            EXPECT_EQ(s_compositePolls, polls + 1); // composites polled before measuring
        }
    }
}

TEST_F(PregameSceneTest, DrawingShowsTheSelectedCharacterAndTheDevicesBackdrop) {
    const uint32_t id = Scene();
    CPregameScene* s = PregameScene();
    s_heights = {{70, 70, 70}};
    // Slot 1 keeps its null preview, which the rows below use as the empty slot.
    s->slots.resize(2);
    s->slots[0].preview = Preview(0);
    // A model's handle is its index plus one, so sets 7 and 8 show as 8 and 9. Backdrop 4 replaces
    // 3 only in the row where metric 19 is 0x10000 and metric 9 is 2. With a character shown, the
    // stand 6, model 2 and the character's own 1000 come between backdrop and sky.
    struct Case {
        uint32_t selected, metric19, metric9;
        const char* draw;
    } cases[] = {
        // set, sets 7 and 8, the plain backdrop, then the sky
        {PREGAME_NONE, 0, 0, "draw 1 8 9 3 7"},
        {1, 0x10000, 2, "draw 1 8 9 4 7"}, // an empty slot draws no character
        {1, 0x10000, 1, "draw 1 8 9 3 7"},
        {0, 0, 0, "draw 1 8 9 3 6 2 1000 7"},
    };
    for (const Case& c : cases) {
        s->selectedSlot = c.selected;
        s_metric19 = c.metric19;
        s_metric9 = c.metric9;
        s_log.clear();
        float t = 0.016f;
        Send(id, FRAME_MSG_RENDER, &t);
        ASSERT_FALSE(s_log.empty());
        EXPECT_EQ(s_log.back(), c.draw) << c.selected;
    }
    // The clock advances with each render message, here once per row: 4 * 0.016 = 0.064.
    EXPECT_NEAR(s->windClock, 4 * 0.016f, 1e-6f);
}

TEST_F(PregameSceneTest, TheSecondSoundWaitsForItsFile) {
    const uint32_t id = Scene();
    s_log.clear();
    // Each firing of this timer looks for file 134812 again. While the file is missing nothing is
    // played, and the first firing after it has arrived starts the sound.
    FrameMsgTimer timer{PREGAME_TIMER_SECOND_SOUND, 0.0f};
    Send(id, FRAME_MSG_TIMER, &timer);
    EXPECT_TRUE(s_log.empty());
    s_fileExists = true;
    Send(id, FRAME_MSG_TIMER, &timer);
    EXPECT_EQ(s_log, std::vector<std::string>{"sound 134812 67"});
    // No character is waiting for item files, so the deferred timer finds nothing to do and logs
    // nothing.
    FrameMsgTimer other{PREGAME_TIMER_DEFERRED, 0.0f};
    s_log.clear();
    Send(id, FRAME_MSG_TIMER, &other);
    EXPECT_TRUE(s_log.empty());
}

TEST_F(PregameSceneTest, ScreenRangeProjectsTheCreatedCharactersHeights) {
    const uint32_t id = Scene();
    CPregameScene* s = PregameScene();
    // Starts at 5 so that the zeros below prove that the scene wrote both ends.
    float range[2] = {5, 5};
    FrameSendMsg(id, PREGAME_MSG_GET_CREATE_SCREEN_RANGE, nullptr, range);
    EXPECT_EQ(range[0], 0.0f); // nothing being created
    EXPECT_EQ(range[1], 0.0f);
    // The stand is at the origin and up is negative z, so a reference height of 30 lies at z =
    // -30, which ProjectY turns into 0.3; 90 gives 0.9 in the same way. The height of 80 plays no
    // part in the range.
    s_heights = {{80, 90, 30}, {50, 0, 0}};
    s->slots.resize(2);
    s->slots[0].preview = Preview(0);
    s->slots[1].preview = Preview(1);
    s->charCreation = 0;
    FrameSendMsg(id, PREGAME_MSG_GET_CREATE_SCREEN_RANGE, nullptr, range);
    EXPECT_NEAR(range[0], 0.3f, 1e-6f);
    EXPECT_NEAR(range[1], 0.9f, 1e-6f);
    // The array still holds 0.3 and 0.9 from the call before, so a zero here was written by this
    // call.
    s->charCreation = 1; // no reference heights
    FrameSendMsg(id, PREGAME_MSG_GET_CREATE_SCREEN_RANGE, nullptr, range);
    EXPECT_EQ(range[1], 0.0f);
}

TEST_F(PregameSceneTest, PreviewsWithoutACharacterMeasureNothingAndTheSceneGoesOn) {
    // The default previews, without the select screen and the download indicator this fixture
    // has no texts for.
    static PregamePeerProcs peer;
    // The table is static because the scene outlives the test body: TearDown destroys it before it
    // installs another table.
    peer = PregamePeerNull();
    peer.charSelectProc = nullptr;
    peer.dnStatProc = nullptr;
    PregamePeerInstall(&peer);
    const uint32_t id = Scene();
    CPregameScene* s = PregameScene();
    // A preview whose character was never made: no composite, no model.
    UiCharModel* preview = UiCharModelCreate();
    s->slots.resize(1);
    s->slots[0].preview = preview;
    s->selectedSlot = 0;
    Mode(id, PREGAME_CAMERA_CHAR_SELECT);
    // The preview measures as zero, so the default of 70 stands in and the camera still has a
    // height to frame.
    EXPECT_EQ(s->charHeight, 70.0f);
    Tick(id, 0.1f);
    float t = 0.1f;
    Send(id, FRAME_MSG_RENDER, &t);
    // The scene releases the previews in its slots when it goes. Emptying the slots first leaves
    // the release below as the only one.
    s->slots.clear();
    UiCharModelRelease(preview);
}

// By default the scene drives the screen effects themselves: whatever was scripted before is
// reset, and each frame holds the base level at one half with smoothing added.
TEST_F(PregameSceneTest, TheSceneResetsTheScreenEffectsAndHoldsItsBaseLevel) {
    // Without an installed table PregameSys answers the defaults. The three post-processing
    // entries must be read before the mixed table goes in, else they would be the empty recorders.
    PregameSysInstall(nullptr);
    static PregameSysProcs sys;
    sys = s_sys;
    sys.PostProcResetEffects = PregameSys().PostProcResetEffects;
    sys.PostProcSetBaseLevel = PregameSys().PostProcSetBaseLevel;
    sys.PostProcUpdate = PregameSys().PostProcUpdate;
    PregameSysInstall(&sys);
    // Builds up a scripted level first, and the assertion below makes sure that there is something
    // for the scene to reset.
    PostProcSetBaseLevel(0.1f, 0);
    PostProcFadeIn(0.0f);
    PostProcSetLevel(0.9f);
    PostProcUpdate(1.0f);
    ASSERT_NE(PostProcGetValues().scripted, 0u);
    const uint32_t id = Scene();
    EXPECT_EQ(PostProcGetValues().scripted, 0u);
    PostProcSetBaseLevel(0.1f, 0); // the frame puts its own back
    Tick(id, 0.1f);
    EXPECT_EQ(PostProcGetAddSmooth(), 1);
    EXPECT_FLOAT_EQ(PostProcGetValues().level, 0.5f);
    PostProcResetEffects();
}

// The scene's lights shine along the scene's own directions whatever world matrix the last
// drawing left behind: back from a map it is the map's last model's, and it turned the preview
// lights so that the figure stood in their warm second colour.
TEST_F(PregameSceneTest, TheLightsKeepTheirDirectionsWhateverWorldMatrixWasLeft) {
    InstallRealLights();
    // Leaves a world matrix turned by 2 radians about z and moved far off. A light direction
    // passed through it would miss the expected one by far more than the tolerance of 1e-5.
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformRotate(GR_TRANSFORM_WORLD, 2.0f, Coord3f{0, 0, 1});
    GrTransformTranslate(GR_TRANSFORM_WORLD, Coord3f{500, -300, 20});

    const uint32_t id = Scene();
    Tick(id, 0.1f); // the key light is set again every frame
    const CPregameScene* s = PregameScene();
    ASSERT_NE(s, nullptr);
    // The key direction is a unit vector given by two angles: heading 1.0 about z and 0.27830899
    // out of the ground plane. The fill light shares it. The rim direction is about 0.862 long as
    // written, so it is scaled to length 1 before it is compared.
    const float c = std::cos(0.27830899f);
    const Coord3f key{std::cos(1.0f) * c, std::sin(1.0f) * c, std::sin(0.27830899f)};
    Coord3f rim{-0.2632630f, -0.8018020f, -0.1771770f};
    const float rimLength = std::sqrt(rim.x * rim.x + rim.y * rim.y + rim.z * rim.z);
    rim = Coord3f{rim.x / rimLength, rim.y / rimLength, rim.z / rimLength};
    const struct {
        const char* name;
        HANDLE light;
        Coord3f direction;
    } rows[] = {{"key", s->keyLight, key}, {"rim", s->rimLight, rim}, {"fill", s->fillLight, key}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NE(row.light, nullptr);
        const Coord3f& d = IGrLightFromHandle(row.light)->m_position;
        EXPECT_NEAR(d.x, row.direction.x, 1e-5);
        EXPECT_NEAR(d.y, row.direction.y, 1e-5);
        EXPECT_NEAR(d.z, row.direction.z, 1e-5);
    }

    // A plain FrameDestroy would leave the real lights open, since HandleClose is still a recorder
    // here.
    DestroyWithRealLights(id);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
}

} // namespace uipregame_test
