// The screen effects behind the post-processing passes: brightness level, distortion, motion
// blur and tint. Scripted values (cinematics, the game view) follow their targets on springs
// and are blended over the environment's base values by a master fade.
#pragma once

#include <cstdint>

enum : uint32_t {
    POSTPROC_LEVEL = 0x1,
    POSTPROC_DISTORT = 0x2,
    POSTPROC_MOTION = 0x4,
    POSTPROC_TINT = 0x8,
};

struct PostProcValues {
    float level;
    float amplitude, frequency, phase;
    float motionAmount, motionScale;
    float tintAmount, saturation;
    float color[3];
    uint32_t active;   // effects visible this frame
    uint32_t scripted; // effects scripted since the last reset
    float master;
};

void PostProcFadeIn(float seconds);
void PostProcFadeOut(float seconds);
void PostProcSetLevel(float level);
void PostProcSetRange(float amplitude, float frequency, float rate);
void PostProcSetPair(float amount, float scale);
void PostProcSetTint(float amount, uint32_t color, float saturation);
void PostProcSetBaseLevel(float level, int32_t addSmooth);
void PostProcSetEnvColor(float amount, uint32_t color, float saturation);
void PostProcResetEffects();
void PostProcUpdate(float elapsed);
const PostProcValues& PostProcGetValues();
int32_t PostProcGetAddSmooth();
