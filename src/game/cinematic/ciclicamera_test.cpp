/*
 * Tests the camera tracks from script bytes to finished camera values. Most cases build a short
 * script, let Play start it and step the clock with Advance to a keyframe or halfway between two,
 * where the expected numbers are easy to work out by hand. GameView supplies the start camera and
 * ViewWorld the characters, so both have to be set before the call that reads them. Take gives the
 * values as a caller of Camera would receive them, while CurrentAngle and CurrentFov show the
 * state before that last conversion.
 */
#include <cmath>

#include "game/cinematic/cicli_test_util.h"
#include "game/cinematic/cicliscript.h"

namespace {

using cinetest::CineTest;
using cinetest::Deg;
using cinetest::GameView;
using cinetest::ScriptBytes;
using cinetest::ViewWorld;
using svckit::LogCapture;

class CineCameraTest : public CineTest {
  protected:
    // Begin comes before StartScene because scene 0 does not take start values itself. No time
    // passes here, so keyframes at time 0 only act after the first Advance, even Advance(0).
    std::unique_ptr<CCinematicScript> Play(const ScriptBytes& s, uint32_t scene = 0) {
        auto script = std::make_unique<CCinematicScript>(s.Data(), s.Size());
        script->Begin();
        script->StartScene(scene);
        return script;
    }
    struct Shot {
        float position[3], lookAt[3], fov;
        uint32_t flags;
    };
    static Shot Take(const CCinematicScript& script) {
        Shot shot{};
        script.Camera(shot.position, shot.lookAt, &shot.fov, &shot.flags);
        return shot;
    }
};

// The flag values add up bit by bit: 0x0a asks for cubic easing and a downward turn, giving 0x20 +
// 0x01 + 0x02 = 0x23. Without the angle argument the turn bits are ignored, so 0x16 gives only
// 0x28.
TEST(CineCameraMath, ModeCodesGiveKeyframeFlags) {
    struct Case {
        uint32_t code;
        bool angle;
        uint32_t flags;
    };
    const Case cases[] = {
        {0x00, true, 0x00}, {0x01, true, 0x20},  {0x08, true, 0x21},  {0x10, true, 0x28},
        {0x18, true, 0x28}, {0x02, true, 0x22},  {0x04, true, 0x24},  {0x06, true, 0x24},
        {0x0a, true, 0x23}, {0x02, false, 0x20}, {0x16, false, 0x28}, {0x00, false, 0x00},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CineModeFlags(c.code, c.angle), c.flags) << c.code << " " << c.angle;
}

// Halfway through, the cubic ease gives 0.5 x 0.5 x 0.5 = 0.125. Two keyframes at the same time
// count as arrived, and -450 degrees loses a full turn to become -90.
TEST(CineCameraMath, EasingAndAngles) {
    EXPECT_FLOAT_EQ(CineEase(1, 0, 2, 0), 0.5f);
    EXPECT_FLOAT_EQ(CineEase(1, 0, 2, CINE_KEY_CUBIC), 0.125f);
    EXPECT_FLOAT_EQ(CineEase(1, 0, 2, CINE_KEY_CUBE_ROOT), std::pow(0.5f, 0.333f));
    EXPECT_FLOAT_EQ(CineEase(3, 3, 3, 0), 1.0f);
    EXPECT_FLOAT_EQ(CineAngleFromDegrees(90), CINE_PI / 2);
    EXPECT_FLOAT_EQ(CineAngleFromDegrees(270), -CINE_PI / 2);
    EXPECT_FLOAT_EQ(CineAngleFromDegrees(-450), -CINE_PI / 2);
}

// In the third row the eye is 40 lower than the target and 30 to the side, so the distance is 50
// and the pitch asin(-40 / 50), about -53 degrees. Positions are compared with a tolerance because
// they pass through angles; the look-at point is copied and must match exactly.
TEST_F(CineCameraTest, StartValuesComeFromTheGameViewAndGiveItsCameraBack) {
    struct Case {
        float eye[3], target[3];
        float distance, yawDeg, pitchDeg;
    };
    const Case cases[] = {
        {{100, 0, -100}, {0, 0, 0}, 141.421356f, 0, 45},
        {{10, 70, 5}, {10, 20, 5}, 50, 90, 0},
        {{-30, 0, 40}, {0, 0, 0}, 50, 180, -53.130102f},
    };
    for (const Case& c : cases) {
        GameView::Set(c.eye[0], c.eye[1], c.eye[2], c.target[0], c.target[1], c.target[2]);
        auto script = Play(ScriptBytes());
        const CineAngle& a = script->CurrentAngle();
        EXPECT_NEAR(a.distance, c.distance, 1e-3);
        EXPECT_NEAR(Deg(a.yaw), c.yawDeg, 1e-3);
        EXPECT_NEAR(Deg(a.pitch), c.pitchDeg, 1e-3);
        const Shot shot = Take(*script);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(shot.position[i], c.eye[i], 1e-3);
            EXPECT_EQ(shot.lookAt[i], c.target[i]);
        }
        EXPECT_FLOAT_EQ(shot.fov, CINE_DEFAULT_FOV);
        EXPECT_EQ(shot.flags, 0u);
    }
}

// The script has no scenes, so StartScene returns at once and Begin's query stays the only one.
// The fallback distance keeps Camera from logging a zero distance.
TEST_F(CineCameraTest, AGameViewThatGivesNoCameraLeavesAUsableStart) {
    GameView::fill = false;
    auto script = Play(ScriptBytes());
    EXPECT_EQ(GameView::queries, 1);
    EXPECT_TRUE(LogCapture::Has("the game view gave no camera"));
    EXPECT_GT(script->CurrentAngle().distance, 0.0f);
    const Shot shot = Take(*script);
    for (float v : shot.position)
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_FALSE(LogCapture::Has("Cinematic Camera:"));
}

// The first keyframe is at 0 and the second at 2 seconds, so one second is halfway and the
// distance must be 150 whichever way the yaw turns.
TEST_F(CineCameraTest, YawTurnsTheWayTheModeSaysOrTheShorterWay) {
    struct Case {
        int16_t from, to;
        uint8_t mode;
        float midYawDeg;
    };
    const Case cases[] = {
        {0, 90, 1, 45},       // shorter way up
        {-170, 170, 1, -180}, // shorter way down through 180
        {170, -170, 1, 180},  // shorter way up through 180
        {0, 90, 2, -135},     // told to turn down: the long way
        {90, 0, 4, 225},      // told to turn up: the long way
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        ScriptBytes s;
        s.Head(23, 0, 0).U16(100).U16(uint16_t(c.from)).U8(0).U8(0);
        s.Head(23, 0, 2000).U16(200).U16(uint16_t(c.to)).U8(0).U8(c.mode);
        auto script = Play(s);
        script->Advance(0);
        EXPECT_NEAR(Deg(script->CurrentAngle().yaw), c.from, 1e-3);
        script->Advance(1);
        EXPECT_NEAR(Deg(script->CurrentAngle().yaw), c.midYawDeg, 1e-3);
        EXPECT_FLOAT_EQ(script->CurrentAngle().distance, 150.0f);
        script->Advance(1);
        // The final yaw may lie a full turn away: going from -170 down to 170 ends at -190, which
        // wraps to 170.
        EXPECT_NEAR(Deg(CineWrapAngle(script->CurrentAngle().yaw)), c.to, 1e-3);
    }
}

TEST_F(CineCameraTest, EasedAndJumpingKeyframes) {
    struct Case {
        uint8_t mode;
        float midDistance;
    };
    // 100 to 200 halfway: linear, cubed, cube root, and a jump that waits for the keyframe.
    const Case cases[] = {
        {1, 150}, {8, 112.5f}, {0x10, 100 + 100 * std::pow(0.5f, 0.333f)}, {0, 100}};
    // The mode belongs to the second keyframe, as the easing is read from the one being
    // approached. Cubed, half the time gives 100 + 100 x 0.125 = 112.5.
    for (const Case& c : cases) {
        ScriptBytes s;
        s.Head(23, 0, 0).U16(100).U16(0).U8(0).U8(0);
        s.Head(23, 0, 2000).U16(200).U16(0).U8(0).U8(c.mode);
        auto script = Play(s);
        script->Advance(1);
        EXPECT_FLOAT_EQ(script->CurrentAngle().distance, c.midDistance) << int(c.mode);
        script->Advance(1);
        EXPECT_FLOAT_EQ(script->CurrentAngle().distance, 200.0f);
    }
}

// 20 degrees lies below the lower limit of 30 and is already replaced in CurrentFov, before Camera
// runs. Statement 26 goes back to the start value, which Begin sets to the default.
TEST_F(CineCameraTest, FieldsOfViewOutsideTheRangeBecomeSeventyFiveDegrees) {
    ScriptBytes s;
    s.Head(25, 0, 0).U8(60).U8(0);
    s.Head(25, 0, 1000).U8(20).U8(0);
    s.Head(26, 0, 2000).U8(0);
    auto script = Play(s);
    script->Advance(0);
    EXPECT_NEAR(Deg(Take(*script).fov), 60, 1e-4);
    script->Advance(1);
    EXPECT_FLOAT_EQ(script->CurrentFov(), CINE_DEFAULT_FOV);
    script->Advance(1);
    EXPECT_FLOAT_EQ(Take(*script).fov, CINE_DEFAULT_FOV);
}

TEST_F(CineCameraTest, LookAtFollowsACharacterEveryFrame) {
    ScriptBytes s;
    s.Head(33, 0, 0).U8(1);
    auto script = Play(s);
    // Binding after the scene has started is early enough, since the token is looked up only when
    // Advance resolves the keyframe.
    script->BindCharacter(1, 101, u"Ann");
    ViewWorld::views[101] = {{10, 20, 30}, 8};
    script->Advance(0);
    Shot shot = Take(*script);
    EXPECT_EQ(shot.lookAt[0], 10.0f);
    EXPECT_EQ(shot.lookAt[1], 20.0f);
    EXPECT_EQ(shot.lookAt[2], 24.0f); // 30 - 0.75 x 8
    ViewWorld::views[101] = {{50, 0, 0}, 8};
    script->Advance(0.1f);
    shot = Take(*script);
    EXPECT_EQ(shot.lookAt[0], 50.0f);
    // The point follows the new position: 0 - 0.75 x 8 = -6.
    EXPECT_EQ(shot.lookAt[2], -6.0f);
}

TEST_F(CineCameraTest, LookAtMovesBetweenTokensAndSaysSo) {
    ScriptBytes s;
    // Statement 8 has neither scene nor time: it defines a position token by number and three
    // coordinates.
    s.U8(8).U8(1).U32(0).U32(0).U32(0);
    s.U8(8).U8(2).U32(100).U32(0).U32(0);
    s.U8(8).U8(3).U32(0).U32(40).U32(10);
    s.Head(30, 0, 0).U8(1).U8(0);
    s.Head(30, 0, 1000).U8(2).U8(1);
    s.Head(31, 0, 2000).U8(3).U8(0).U8(5); // token 3 raised by character 5
    s.Head(30, 0, 3000).U8(9).U8(0);       // undefined token: the point stays
    auto script = Play(s);
    script->BindCharacter(5, 105, u"Cy");
    ViewWorld::views[105] = {{0, 0, 0}, 4};
    script->Advance(0.5f);
    Shot shot = Take(*script);
    EXPECT_FLOAT_EQ(shot.lookAt[0], 50.0f);
    EXPECT_EQ(shot.flags, uint32_t(CINE_UPDATE_LOOKAT_MOVING));
    // At 2 seconds token 3 is the target: its z of 10 less the character's 4 gives 6. The keyframe
    // that follows does not interpolate, so the moving flag is gone.
    script->Advance(1.5f);
    shot = Take(*script);
    EXPECT_EQ(shot.lookAt[1], 40.0f);
    EXPECT_EQ(shot.lookAt[2], 6.0f);
    EXPECT_EQ(shot.flags, 0u);
    script->Advance(1);
    shot = Take(*script);
    EXPECT_EQ(shot.lookAt[1], 40.0f);
    EXPECT_TRUE(LogCapture::Has("Position token 9 unavailable for resolution"));
}

// Scene 1 begins with a keyframe made from the current camera, distance 100 and yaw 0. Halfway to
// 200 and 90 degrees that gives 150 and 45.
TEST_F(CineCameraTest, LaterScenesStartFromTheCurrentCamera) {
    GameView::Set(100, 0, 0, 0, 0, 0);
    ScriptBytes s;
    s.Head(1, 0, 0).U32(0);
    s.Head(23, 1, 1000).U16(200).U16(90).U8(0).U8(1);
    auto script = Play(s, 1);
    script->Advance(0.5f);
    EXPECT_FLOAT_EQ(script->CurrentAngle().distance, 150.0f);
    EXPECT_NEAR(Deg(script->CurrentAngle().yaw), 45, 1e-3);
}

TEST_F(CineCameraTest, HeightOffsetFromACharacterAndAZeroDistanceIsLogged) {
    GameView::Set(100, 0, 0, 0, 0, 0);
    ScriptBytes s;
    s.Head(27, 0, 0).U32(1);
    s.Head(27, 0, 1000).U32(2); // bound, but no view
    s.Head(28, 0, 2000);
    s.Head(23, 0, 3000).U16(0).U16(0).U8(0).U8(0);
    auto script = Play(s);
    script->BindCharacter(1, 101, u"Ann");
    script->BindCharacter(2, 102, u"Bo");
    ViewWorld::views[101] = {{0, 0, 0}, 100};
    script->Advance(0);
    // The offset is the character's 100 less 80, and 20 higher means z -20.
    EXPECT_FLOAT_EQ(Take(*script).position[2], -20.0f);
    script->Advance(1);
    EXPECT_TRUE(LogCapture::Has("Character token 2 invalid agent"));
    // A character that fails validation leaves the earlier offset in place.
    EXPECT_FLOAT_EQ(script->HeightOffset(), 20.0f);
    script->Advance(1);
    EXPECT_FLOAT_EQ(Take(*script).position[2], 0.0f);
    EXPECT_FALSE(LogCapture::Has("Cinematic Camera:"));
    script->Advance(1);
    // With distance 0 the camera sits on the look-at point, which Camera logs but still returns.
    const Shot shot = Take(*script);
    EXPECT_TRUE(LogCapture::Has("Cinematic Camera: mission="));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(shot.position[i], shot.lookAt[i]);
}

// The event at 5 seconds gives Stop something to clear. The last Advance shows that no leftover
// keyframe moves the camera again.
TEST_F(CineCameraTest, StopPutsTheStartCameraBack) {
    GameView::Set(100, 0, 0, 0, 0, 0);
    ScriptBytes s;
    s.Head(23, 0, 0).U16(300).U16(90).U8(0).U8(0);
    s.Head(10, 0, 5000).U16(1);
    auto script = Play(s);
    script->Advance(0);
    EXPECT_FLOAT_EQ(script->CurrentAngle().distance, 300.0f);
    script->Stop();
    EXPECT_FALSE(script->HasEvents());
    EXPECT_TRUE(script->Flags() & CINE_FLAG_ENDED);
    EXPECT_FLOAT_EQ(script->CurrentAngle().distance, 100.0f);
    script->Advance(1);
    EXPECT_FLOAT_EQ(script->CurrentAngle().distance, 100.0f);
}

} // namespace
