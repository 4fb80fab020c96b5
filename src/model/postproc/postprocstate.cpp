/*
 * Keeps one set of effect state for the whole program and turns it into the values the passes
 * read. The setters mostly record spring targets or base values; PostProcUpdate then advances the
 * master fade and the springs of the scripted effects and writes the results to the current
 * values. An effect's scripted bit decides whether its setter starts the spring afresh or only
 * moves its target. An update that finds the master faded out clears those bits, so a fade-in has
 * to be requested before the next update for newly scripted values to show.
 */
#include "model/postproc/postprocstate.h"

#include "spatial/spring.h"

namespace {

// Serves both as the level below which the master counts as faded out and as the smallest effect
// amount that counts as visible.
constexpr float EPSILON = 1.0f / 512;
// About 1 / 255, so a colour byte of 0xFF becomes 1.
constexpr float BYTE_SCALE = 0.003921569f;

// How fast scripted values follow a new target.
constexpr float SCRIPTED_SMOOTH_TIME = 0.5f;

template <class S> S Spring() {
    S s;
    s.smoothTime = SCRIPTED_SMOOTH_TIME;
    return s;
}

// The defaults are neutral: no level, motion or tint, a motion scale and saturation of 1, and
// white. The current values start out equal to the base values, so reading them before the first
// update is valid.
struct State {
    SpringDamper1 master;
    float baseLevel = 0;
    int32_t addSmooth = 0;
    float baseMotion[2] = {0, 1};
    float baseTint[2] = {0, 1};
    float baseColor[3] = {1, 1, 1};
    SpringDamper1 level = Spring<SpringDamper1>();
    SpringDamper3 distort = Spring<SpringDamper3>();
    SpringDamper2 motion = Spring<SpringDamper2>();
    SpringDamper2 tint = Spring<SpringDamper2>();
    SpringDamper3 color = Spring<SpringDamper3>();
    PostProcValues cur = {0, 0, 0, 0, 0, 1, 0, 1, {1, 1, 1}, 0, 0, 0};
};

State s_pp;

void Rgb(uint32_t color, float out[3]) {
    out[0] = float((color >> 16) & 0xFF) * BYTE_SCALE;
    out[1] = float((color >> 8) & 0xFF) * BYTE_SCALE;
    out[2] = float(color & 0xFF) * BYTE_SCALE;
}

// Distortion has no base values, so its fields keep what they last held.
void TakeBase() {
    PostProcValues& c = s_pp.cur;
    c.level = s_pp.baseLevel;
    c.motionAmount = s_pp.baseMotion[0];
    c.motionScale = s_pp.baseMotion[1];
    c.tintAmount = s_pp.baseTint[0];
    c.saturation = s_pp.baseTint[1];
    for (int i = 0; i < 3; ++i)
        c.color[i] = s_pp.baseColor[i];
}

} // namespace

// The time is the spring's smooth time, not an exact duration. With 0 the master jumps to 1 at the
// next update.
void PostProcFadeIn(float seconds) {
    s_pp.master.smoothTime = seconds;
    s_pp.master.target[0] = 1;
}

// Zero seconds moves the value along with the target instead of leaving the drop to the spring.
void PostProcFadeOut(float seconds) {
    if (seconds != 0) {
        s_pp.master.smoothTime = seconds;
        s_pp.master.target[0] = 0;
    } else {
        s_pp.master.target[0] = 0;
        s_pp.master.value[0] = 0;
    }
}

void PostProcSetLevel(float level) {
    s_pp.level.target[0] = level;
    // The first call after the bit was cleared starts at rest from the base level. Later calls
    // only move the target, so a running change continues without a jump.
    if (!(s_pp.cur.scripted & POSTPROC_LEVEL)) {
        s_pp.level.value[0] = s_pp.baseLevel;
        s_pp.level.velocity[0] = 0;
    }
    s_pp.cur.scripted |= POSTPROC_LEVEL;
}

void PostProcSetRange(float amplitude, float frequency, float rate) {
    SpringDamper3& d = s_pp.distort;
    d.target[0] = amplitude;
    d.target[1] = frequency;
    d.target[2] = rate;
    // Only the amplitude grows from zero. Frequency and rate start at their targets, so the wave
    // does not change shape while it fades in.
    if (!(s_pp.cur.scripted & POSTPROC_DISTORT)) {
        d.value[0] = 0;
        d.value[1] = frequency;
        d.value[2] = rate;
        d.velocity[0] = d.velocity[1] = d.velocity[2] = 0;
        s_pp.cur.phase = 0;
    }
    s_pp.cur.scripted |= POSTPROC_DISTORT;
}

void PostProcSetPair(float amount, float scale) {
    SpringDamper2& m = s_pp.motion;
    m.target[0] = amount;
    m.target[1] = scale;
    // Starts at its targets, so the master fade alone brings the effect in.
    if (!(s_pp.cur.scripted & POSTPROC_MOTION)) {
        m.value[0] = amount;
        m.value[1] = scale;
        m.velocity[0] = m.velocity[1] = 0;
    }
    s_pp.cur.scripted |= POSTPROC_MOTION;
}

void PostProcSetTint(float amount, uint32_t color, float saturation) {
    s_pp.tint.target[0] = amount;
    s_pp.tint.target[1] = saturation;
    Rgb(color, s_pp.color.target);
    // As with motion blur, the first tint is taken over at once and later ones are approached on
    // the springs.
    if (!(s_pp.cur.scripted & POSTPROC_TINT)) {
        for (int i = 0; i < 2; ++i) {
            s_pp.tint.value[i] = s_pp.tint.target[i];
            s_pp.tint.velocity[i] = 0;
        }
        for (int i = 0; i < 3; ++i) {
            s_pp.color.value[i] = s_pp.color.target[i];
            s_pp.color.velocity[i] = 0;
        }
    }
    s_pp.cur.scripted |= POSTPROC_TINT;
}

// The level shows after the next update, while addSmooth can be read back at once and is kept
// through a fade-out.
void PostProcSetBaseLevel(float level, int32_t addSmooth) {
    s_pp.baseLevel = level;
    s_pp.addSmooth = addSmooth;
}

void PostProcSetEnvColor(float amount, uint32_t color, float saturation) {
    s_pp.baseTint[0] = amount;
    s_pp.baseTint[1] = saturation;
    Rgb(color, s_pp.baseColor);
}

// Also drops the base values and the master fade, so the environment's settings must be given
// again afterwards.
void PostProcResetEffects() {
    s_pp = State();
}

void PostProcUpdate(float dt) {
    PostProcValues& c = s_pp.cur;
    c.active = 0;
    s_pp.master.Update(dt);
    const float master = s_pp.master.value[0];
    c.master = master;
    // Both tests are needed: at the start of a fade-in the master is still near zero, but its
    // target is already 1 and the scripted bits must survive.
    if (master <= EPSILON && s_pp.master.target[0] <= 0) {
        TakeBase();
        c.scripted = 0;
    } else {
        if (c.scripted & POSTPROC_LEVEL) {
            s_pp.level.Update(dt);
            // The master weighs the spring against the base: base 0.3, spring 0.9 and master 0.25
            // give 0.45.
            c.level = s_pp.baseLevel + (s_pp.level.value[0] - s_pp.baseLevel) * master;
        } else {
            c.level = s_pp.baseLevel;
        }
        if (c.scripted & POSTPROC_DISTORT) {
            s_pp.distort.Update(dt);
            c.amplitude = s_pp.distort.value[0];
            c.frequency = s_pp.distort.value[1];
            // The phase is accumulated from the rate, so a change of rate alters the wave's speed
            // without making it jump.
            c.phase += s_pp.distort.value[2] * dt;
        }
        if (c.scripted & POSTPROC_MOTION) {
            s_pp.motion.Update(dt);
            c.motionAmount =
                s_pp.baseMotion[0] + (s_pp.motion.value[0] - s_pp.baseMotion[0]) * master;
            c.motionScale =
                s_pp.baseMotion[1] + (s_pp.motion.value[1] - s_pp.baseMotion[1]) * master;
        } else {
            c.motionAmount = s_pp.baseMotion[0];
            c.motionScale = s_pp.baseMotion[1];
        }
        if (c.scripted & POSTPROC_TINT) {
            s_pp.tint.Update(dt);
            s_pp.color.Update(dt);
            c.tintAmount = s_pp.baseTint[0] + (s_pp.tint.value[0] - s_pp.baseTint[0]) * master;
            c.saturation = s_pp.baseTint[1] + (s_pp.tint.value[1] - s_pp.baseTint[1]) * master;
            for (int i = 0; i < 3; ++i)
                c.color[i] += (s_pp.color.value[i] - c.color[i]) * master;
        } else {
            c.tintAmount = s_pp.baseTint[0];
            c.saturation = s_pp.baseTint[1];
            for (int i = 0; i < 3; ++i)
                c.color[i] = s_pp.baseColor[i];
        }
    }
    if (c.level > EPSILON)
        c.active |= POSTPROC_LEVEL;
    if (c.motionAmount > EPSILON)
        c.active |= POSTPROC_MOTION;
    // Reduced saturation needs the tint pass even when the tint amount is zero.
    if (c.tintAmount > EPSILON || c.saturation < 0.98f)
        c.active |= POSTPROC_TINT;
}

// The reference is to the live state, so what a caller holds changes with each later update,
// setter or reset.
const PostProcValues& PostProcGetValues() {
    return s_pp.cur;
}

int32_t PostProcGetAddSmooth() {
    return s_pp.addSmooth;
}
