// The cinematic camera: three keyframe tracks (angle around the look-at point, field of view,
// look-at point) advanced and interpolated with the script's clock.
#include <cmath>
#include <cstring>

#include "base/rtl/log.h"
#include "game/cinematic/cicliapi.h"
#include "game/cinematic/cicliscript.h"
#include "game/mission/mscliapi.h"
#include "game/svc/svc.h"

namespace {

// Plays the camera part of a cinematic: it moves three keyframe tracks along with m_time and turns
// the result into a camera position. Each Advance method drops the keyframes already passed, so
// the front one is the last reached, and blends it with the next one if that interpolates.
// Keyframes that refer to start values or tokens are filled in only when needed and then marked
// CINE_KEY_READY, so the start values have to be set first. Camera reads what the tracks left in
// m_cameraAngle, m_cameraFov and m_lookAt. A smaller z is higher up throughout.
constexpr float CINE_FOV_MIN = 0.5235988f;     // 30 degrees
constexpr float CINE_FOV_MAX_KEY = 3.1415927f; // 180 degrees
// Tighter than the keyframe limit: 150 degrees would pass AdvanceFov and stay in m_cameraFov, but
// Camera would hand out CINE_DEFAULT_FOV instead.
constexpr float CINE_FOV_MAX_OUT = 2.3561945f; // 135 degrees

// Where the camera starts when the game view gives no usable view: behind the look-at point,
// a little above it.
constexpr CineAngle CINE_FALLBACK_ANGLE = {400.0f, 0.0f, 0.224f, 0};

// The weight e is not clamped. It stays between 0 and 1 because the tracks only blend while m_time
// lies between the two keyframes.
float CineLerp(float from, float to, float e) {
    return from + e * (to - from);
}

} // namespace

// The query hands out pointers to locals, so they must be filled by the time SvcPostUiRecord
// returns. Infinity marks a value nobody wrote.
void CCinematicScript::TakeStartValues() {
    const float unset = HUGE_VALF;
    float position[3] = {unset, unset, unset};
    float fov = unset;
    float lookAt[3] = {unset, unset, unset};
    SvcPostUiRecord(UI_MSG_CINE_CAMERA,
                    CinematicCameraQuery{.position = position, .fov = &fov, .lookAt = lookAt});

    const bool lookAtSet =
        std::isfinite(lookAt[0]) && std::isfinite(lookAt[1]) && std::isfinite(lookAt[2]);
    // An unset position needs no test of its own: it makes the distance infinite or NaN, which the
    // check below catches together with a zero distance that has no direction.
    const float v[3] = {position[0] - lookAt[0], position[1] - lookAt[1], position[2] - lookAt[2]};
    const float distance = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!lookAtSet || !std::isfinite(distance) || distance == 0.0f) {
        LogMsg(LOG_ERROR, "Cinematic: the game view gave no camera to start from");
        m_startAngle = CINE_FALLBACK_ANGLE;
        // A valid look-at point is kept even without a position; the fallback angle is then
        // applied around it.
        if (lookAtSet)
            memcpy(m_startLookAt, lookAt, sizeof(m_startLookAt));
        return;
    }
    // Straight above or below the look-at point the yaw is taken as 0.
    m_startAngle.distance = distance;
    // The sign flips because up is negative z. An eye at (100, 0, -100) looking at the origin has
    // distance 141.42 and asin(0.707), a pitch of 45 degrees.
    m_startAngle.pitch = CineWrapAngle(std::asin(-v[2] / distance));
    m_startAngle.yaw = CineWrapAngle(std::atan2(v[1] / distance, v[0] / distance));
    m_startAngle.mode = 0;
    memcpy(m_startLookAt, lookAt, sizeof(m_startLookAt));
}

// Turns a "use the start angle" keyframe (24) into an ordinary one (23), keeping its own mode.
// Since the statement changes, a second call leaves the angle alone.
void CCinematicScript::PrepareAngle(CineKey* key) const {
    if (key->statement != 24)
        return;
    const uint32_t mode = key->angle.mode;
    key->statement = 23;
    key->angle = m_startAngle;
    key->angle.mode = mode;
}

// Needs at least one keyframe, which Advance checks. Of several keyframes already due, the last
// one wins.
void CCinematicScript::AdvanceAngle() {
    while (m_angleKeys.size() > 1 && m_angleKeys[1].time <= m_time)
        m_angleKeys.pop_front();
    CineKey& cur = m_angleKeys[0];
    if (!(cur.flags & CINE_KEY_READY)) {
        PrepareAngle(&cur);
        // Overwrites the interpolation and turn bits as well; they describe the way to a keyframe
        // and no longer matter once it is the current one.
        cur.flags = CINE_KEY_READY;
    }
    // Without an interpolating successor the camera stands still here until the next keyframe's
    // time comes.
    if (m_angleKeys.size() < 2 || !(m_angleKeys[1].flags & CINE_KEY_INTERPOLATE)) {
        m_cameraAngle = cur.angle;
        return;
    }
    CineKey& next = m_angleKeys[1];
    if (!(cur.flags & CINE_KEY_READY) || !(next.flags & CINE_KEY_READY)) {
        PrepareAngle(&cur);
        PrepareAngle(&next);
        // The previous turn may have left this yaw outside the half turn, for example at 190
        // degrees, so it is brought back to -170 before the next direction is chosen.
        cur.angle.yaw = CineWrapAngle(cur.angle.yaw);
        next.angle.yaw = CineWrapAngle(next.angle.yaw);
        // Without a direction the turn takes the shorter way.
        if (!(next.flags & (CINE_KEY_YAW_DOWN | CINE_KEY_YAW_UP))) {
            if (next.angle.yaw < cur.angle.yaw)
                next.flags |=
                    cur.angle.yaw - next.angle.yaw > CINE_PI ? CINE_KEY_YAW_UP : CINE_KEY_YAW_DOWN;
            else
                next.flags |=
                    next.angle.yaw - cur.angle.yaw > CINE_PI ? CINE_KEY_YAW_DOWN : CINE_KEY_YAW_UP;
        }
        // Shifts the target by a full turn so that plain interpolation runs the chosen way. From
        // 170 up to -170 the target becomes 190 and the halfway yaw is 180. Equal angles are not
        // shifted, so they cause no full turn.
        if ((next.flags & CINE_KEY_YAW_UP) && cur.angle.yaw > next.angle.yaw)
            next.angle.yaw += 2 * CINE_PI;
        else if ((next.flags & CINE_KEY_YAW_DOWN) && cur.angle.yaw < next.angle.yaw)
            next.angle.yaw -= 2 * CINE_PI;
        cur.flags |= CINE_KEY_READY;
        // Adds the bit instead of overwriting, because the interpolation and easing flags are read
        // again on every later frame.
        next.flags |= CINE_KEY_READY;
    }
    const float e = CineEase(m_time, cur.time, next.time, next.flags);
    m_cameraAngle.distance = CineLerp(cur.angle.distance, next.angle.distance, e);
    m_cameraAngle.yaw = CineLerp(cur.angle.yaw, next.angle.yaw, e);
    m_cameraAngle.pitch = CineLerp(cur.angle.pitch, next.angle.pitch, e);
    m_cameraAngle.mode = next.angle.mode;
}

// Field-of-view keyframes keep their value in angle.distance. Statement 26 takes m_startFov when
// it is first needed.
void CCinematicScript::AdvanceFov() {
    while (m_fovKeys.size() > 1 && m_fovKeys[1].time <= m_time)
        m_fovKeys.pop_front();
    auto prepare = [this](CineKey* key) {
        if (key->statement == 26) {
            key->statement = 25;
            key->angle.distance = m_startFov;
        }
        key->flags |= CINE_KEY_READY;
    };
    CineKey& cur = m_fovKeys[0];
    if (!(cur.flags & CINE_KEY_READY))
        prepare(&cur);
    float fov = cur.angle.distance;
    if (m_fovKeys.size() > 1 && (m_fovKeys[1].flags & CINE_KEY_INTERPOLATE)) {
        CineKey& next = m_fovKeys[1];
        if (!(next.flags & CINE_KEY_READY))
            prepare(&next);
        fov = CineLerp(cur.angle.distance, next.angle.distance,
                       CineEase(m_time, cur.time, next.time, next.flags));
    }
    // Tested after blending, so a movement that starts below 30 degrees shows the default until
    // the blended value enters the range.
    m_cameraFov = fov < CINE_FOV_MIN || fov > CINE_FOV_MAX_KEY ? CINE_DEFAULT_FOV : fov;
}

// Starts from the current look-at point, so a token that cannot be found leaves the camera where
// it looks. Without CINE_KEY_READY the keyframe is tried again on the next frame.
void CCinematicScript::Resolve(CineKey* key) {
    const CinematicCliWorldProcs& world = CinematicCliWorld();
    memcpy(key->point, m_lookAt, sizeof(key->point));
    uint32_t agent = 0;
    switch (key->statement) {
    case 29:
    case 33:
        if (!CharAgent(key->a, &agent)) {
            LogMsg(LOG_ERROR, "Character token %d unavailable for resolution", int(key->a));
            return;
        }
        if (!world.validate(agent) || !world.getPosition(agent, key->point))
            return;
        // With z 30 and a getRotation value of 8 the point ends up at 24.
        key->point[2] -= 0.75f * world.getRotation(agent);
        key->flags |= CINE_KEY_READY;
        return;
    case 30:
    case 31:
        if (!PositionToken(key->a, key->point)) {
            LogMsg(LOG_ERROR, "Position token %d unavailable for resolution", int(key->a));
            return;
        }
        if (key->statement == 30) {
            key->flags |= CINE_KEY_READY;
            return;
        }
        // The point already holds the bare token position here. It is used as it is until the
        // character can be found to raise it.
        if (!CharAgent(key->c, &agent)) {
            LogMsg(LOG_ERROR, "Relative token %d unavailable for resolution", int(key->c));
            return;
        }
        if (world.validate(agent)) {
            key->point[2] -= world.getRotation(agent);
            key->flags |= CINE_KEY_READY;
        }
        return;
    case 32:
        memcpy(key->point, m_startLookAt, sizeof(key->point));
        key->flags |= CINE_KEY_READY;
        return;
    default:
        return;
    }
}

void CCinematicScript::AdvanceLookAt() {
    while (m_lookAtKeys.size() > 1 && m_lookAtKeys[1].time <= m_time)
        m_lookAtKeys.pop_front();
    CineKey& cur = m_lookAtKeys[0];
    constexpr uint32_t follow = CINE_KEY_FOLLOW | CINE_KEY_HOLD;
    // Only a keyframe with both bits (33) is resolved on every frame while current. A statement 29
    // keyframe follows its character while it is approached and then keeps the last point.
    if (!(cur.flags & CINE_KEY_READY) || (cur.flags & follow) == follow)
        Resolve(&cur);
    CineKey* next = m_lookAtKeys.size() > 1 ? &m_lookAtKeys[1] : nullptr;
    if (!next || (cur.flags & CINE_KEY_HOLD) || !(next->flags & CINE_KEY_INTERPOLATE)) {
        memcpy(m_lookAt, cur.point, sizeof(m_lookAt));
    } else {
        if (!(next->flags & CINE_KEY_READY) || (next->flags & CINE_KEY_FOLLOW))
            Resolve(next);
        const float e = CineEase(m_time, cur.time, next->time, next->flags);
        for (int i = 0; i < 3; ++i)
            m_lookAt[i] = CineLerp(cur.point[i], next->point[i], e);
    }
    // Worked out anew on each call, so the flag drops as soon as no interpolating keyframe lies
    // ahead.
    if (next && (next->flags & CINE_KEY_INTERPOLATE))
        m_flags |= CINE_FLAG_LOOKAT_MOVING;
    else
        m_flags &= ~CINE_FLAG_LOOKAT_MOVING;
}

// Converts angle and distance back into a position, the reverse of TakeStartValues. The height
// offset raises only the position, not the look-at point, so it also tilts the view.
void CCinematicScript::Camera(float position[3], float lookAt[3], float* fov,
                              uint32_t* flags) const {
    memcpy(lookAt, m_lookAt, sizeof(m_lookAt));
    const CineAngle& a = m_cameraAngle;
    if (a.distance == 0.0f)
        LogMsg(LOG_ERROR,
               "Cinematic Camera: mission=%d, t=%g, lookAt=(%g,%g,%g) cam=(%g,%g,%d) "
               "lookAtStart=(%g,%g,%g), flags=%x",
               int(MissionCliGetMissionId()), double(m_time), double(m_lookAt[0]),
               double(m_lookAt[1]), double(m_lookAt[2]), double(a.yaw), double(a.pitch),
               int(a.mode), double(m_startLookAt[0]), double(m_startLookAt[1]),
               double(m_startLookAt[2]), m_flags);
    position[0] = lookAt[0] + std::cos(a.yaw) * std::cos(a.pitch) * a.distance;
    position[1] = lookAt[1] + std::sin(a.yaw) * std::cos(a.pitch) * a.distance;
    position[2] = lookAt[2] - a.distance * std::sin(a.pitch) - m_heightOffset;
    *fov = m_cameraFov >= CINE_FOV_MIN && m_cameraFov <= CINE_FOV_MAX_OUT ? m_cameraFov
                                                                          : CINE_DEFAULT_FOV;
    *flags = (m_flags & CINE_FLAG_LOOKAT_MOVING) ? uint32_t(CINE_UPDATE_LOOKAT_MOVING) : 0u;
}
