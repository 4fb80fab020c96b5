// The flash over a newly set quest marker: two counter-rotating orange rings that pop up and
// vanish within a second. A frame of its own that destroys itself when done; its create
// parameter points at the rings' base scale (a float).
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

constexpr float COMPASS_QUEST_EFFECT_SECONDS = 1.0f;

// The animation, apart from its frame.
struct CompassQuestEffectAnim {
    float size = 0;
    float smoothTime = 0.5f;
    float scale = 0.0001f;
    float target = 0.0001f;
    float velocity = 0;
    float elapsed = 0;

    // One step; false once the effect has run its course.
    bool Step(float dt);
    // The rings' colour and the scale and angle of ring 0 or 1, from the last step.
    uint32_t Color() const;
    float RingScale(unsigned ring) const;
    float RingAngle(unsigned ring) const;
};

int CompassQuestEffectFrameProc(const FrameMsgHdr* hdr, void* param1, void* param2);
