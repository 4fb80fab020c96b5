/*
 * Plays a short effect of two rings that turn opposite ways, grow and shrink again. OnCreate
 * builds the models and registers for the draw message; each of those steps the animation by the
 * elapsed time and places the rings anew, while a content update stores the frame's size and draws
 * them. Once the time is up the frame destroys itself, and OnDestroy releases the models.
 */
#include "ui/game/map/compass/compassquesteffect.h"

#include "base/rtl/err.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "ui/game/map/compass/compassgr.h"
#include "ui/game/screen/gmctlbase.h"

#include <cmath>

namespace compassquesteffect {

constexpr uint32_t EFFECT_RINGS_ART = 111831;
constexpr float EFFECT_PI = 3.14159265358979f;
constexpr float EFFECT_FADE_SECONDS = 0.1f;

struct CCompassQuestEffect final : CUiCtl {
    void OnCreate(void* const* record) override;
    void OnDestroy() override;

    uint32_t frameId = 0;
    CompassQuestEffectAnim anim;
    Coord2f size{0, 0}; // of the frame, from the last content update
    FrameModel* rings[2] = {nullptr, nullptr};
};

float EffectClamp01(float v) {
    return std::fmin(std::fmax(v, 0.0f), 1.0f);
}

// The quad runs from -1 to 1 around the origin, so a scale is half the ring's side and turning
// keeps it centred. The material is shared by both rings and let go once they are built.
void EffectBuildRings(CCompassQuestEffect* e) {
    HANDLE material = CompassMaterial(EFFECT_RINGS_ART, 0, 4, 410, 992, 0);
    for (FrameModel*& ring : e->rings)
        ring = CompassQuadModel(Rect2f{-1, -1, 1, 1}, Coord2f{0, 1}, Coord2f{1, 0}, material);
    CompassReleaseMaterial(&material);
}

void EffectPlace(CCompassQuestEffect* e) {
    const Coord2f size = e->size;
    for (unsigned i = 0; i < 2; ++i) {
        const float s = e->anim.RingScale(i);
        CompassXform x;
        x.Translate(size.x * 0.5f, size.y * 0.5f, 0).Scale(s).RotateDown(e->anim.RingAngle(i));
        CompassSetWorld(e->rings[i], x);
        CompassSetColor(e->rings[i], e->anim.Color());
    }
}

void CCompassQuestEffect::OnCreate(void* const* record) {
    frameId = FrameId();
    // The create parameter points at the rings' size; a missing one leaves them at nothing.
    const auto* size = record ? static_cast<const float*>(record[0]) : nullptr;
    // A size that is missing, infinite or NaN becomes 0, which keeps it out of the transforms.
    anim.size = size && std::isfinite(*size) ? *size : 0.0f;
    EffectBuildRings(this);
    FrameRegisterMsg(frameId, FRAME_MSG_DRAW_BEGIN);
    FrameSetMouseFlags(frameId, 0, 0xFFFFFFFFu);
}

void CCompassQuestEffect::OnDestroy() {
    for (FrameModel*& ring : rings)
        CompassReleaseModel(&ring);
}

} // namespace compassquesteffect

using namespace compassquesteffect;

// Moves scale toward target as a critically damped spring, with no overshoot from rest. e
// approximates exp(-k) and stays between 0 and 1 however long the frame: k = 1 gives 0.375 against
// 0.368. The target is 1 for the first half second and nearly 0 after it. A negative or non-finite
// dt counts as 0, so it cannot spoil the stored state.
bool CompassQuestEffectAnim::Step(float dt) {
    if (!std::isfinite(dt) || dt < 0)
        dt = 0;
    elapsed += dt;
    const float t = std::fmin(elapsed, COMPASS_QUEST_EFFECT_SECONDS);
    target = t < 0.5f ? 1.0f : 0.0001f;
    const float w = 2.0f / smoothTime;
    const float k = w * dt;
    const float d = scale - target;
    const float r = (velocity + w * d) * dt;
    const float e = 1.0f / (1.0f + k + 0.5f * k * k + 0.16666667f * k * k * k);
    scale = target + (d + r) * e;
    velocity = (velocity - w * r) * e;
    return !(elapsed > COMPASS_QUEST_EFFECT_SECONDS);
}

// Fades in over the first 0.1 s and out from 0.9 s to 1 s. The full alpha is 0.85 x 255, floored
// to 216; at 0.05 s a is 0.5 and the alpha 108. It goes in the top byte above the fixed colour.
uint32_t CompassQuestEffectAnim::Color() const {
    const float t = std::fmin(elapsed, COMPASS_QUEST_EFFECT_SECONDS);
    float a = 1;
    if (t <= EFFECT_FADE_SECONDS)
        a = t / EFFECT_FADE_SECONDS;
    else if (t > 1.0f - EFFECT_FADE_SECONDS)
        a = 1.0f - (t - (1.0f - EFFECT_FADE_SECONDS)) / EFFECT_FADE_SECONDS;
    const auto alpha = uint32_t(std::floor(EffectClamp01(a) * 0.85f * 255.0f));
    return alpha << 24 | 0xFF8019;
}

float CompassQuestEffectAnim::RingScale(unsigned ring) const {
    return size * scale * (ring ? 1.65f : 1.0f);
}

float CompassQuestEffectAnim::RingAngle(unsigned ring) const {
    const float t = std::fmin(elapsed, COMPASS_QUEST_EFFECT_SECONDS);
    // In one second ring 1 turns by 270 degrees and ring 0 by 162 the other way.
    return ring ? 1.5f * EFFECT_PI * t : -0.9f * EFFECT_PI * t;
}

int CompassQuestEffectFrameProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t id = hdr->frameId;
    CCompassQuestEffect* e = GmCtlFind<CCompassQuestEffect>(hdr);
    switch (hdr->msgId) {
    case FRAME_MSG_UPDATE_CONTENT:
        if (e) {
            // Without parameters the size from the last update is kept.
            if (p1)
                e->size = static_cast<const FrameUpdateContentParams*>(p1)->size;
            EffectPlace(e);
            for (FrameModel* ring : e->rings)
                CompassDrawModel(id, ring, 4);
        }
        break;
    case FRAME_MSG_DRAW_BEGIN:
        if (e && p1) {
            const bool running = e->anim.Step(*static_cast<const float*>(p1));
            EffectPlace(e);
            if (!running) {
                // Destroying the frame ends the effect's state too, so this returns at once:
                // neither e nor the common handler below may be used for this message any more.
                FrameDestroy(id);
                return 1;
            }
        }
        break;
    default:
        break;
    }
    return UiCtlProc<CCompassQuestEffect>(hdr, p1, p2);
}
