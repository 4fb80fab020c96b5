/*
 * Models a bounded value that changes linearly with time, computed on demand from a stored value,
 * a rate and a millisecond stamp. Reading stores nothing. Setting the value restamps it, while a
 * real change of rate or maximum first folds in the elapsed change.
 */
#include "game/char/charpool.h"

#include "base/rtl/err.h"

void CharPoolInit(CharPool* pool) {
    pool->value = 1.0f;
    pool->max = 1.0f;
    pool->rate = 0.0f;
    pool->time = 0;
}

float CharPoolGetValue(const CharPool* pool, uint32_t now) {
    // An earlier `now` reads as a huge elapsed time: the pool then sits at a bound.
    const float elapsed = float(uint32_t(now - pool->time)) * 0.001f;
    const float step = pool->rate * elapsed;
    const float v = pool->value + step;
    if (v > pool->max)
        return pool->max;
    // A positive pool drains to exactly 0; one already at or below 0 never sinks further.
    const float low = pool->value > 0.0f ? 0.0f : pool->value;
    return v < low ? low : v;
}

float CharPoolUpdate(CharPool* pool, uint32_t now) {
    pool->value = CharPoolGetValue(pool, now);
    pool->time = now;
    return pool->value;
}

void CharPoolSetValue(CharPool* pool, uint32_t now, float value) {
    pool->value = value < pool->max ? value : pool->max;
    pool->time = now;
}

void CharPoolSetFraction(CharPool* pool, uint32_t now, float fraction) {
    ASSERTMSG(fraction <= 1.0f, "fraction <= 1.0f");
    pool->value = fraction * pool->max;
    pool->time = now;
}

// The sum starts from the caller's base; the stored value and any change accrued since its stamp
// are overwritten.
float CharPoolAddValue(CharPool* pool, uint32_t now, float base, float delta, bool clampLow) {
    pool->time = now;
    float v = base + delta;
    if (v > pool->max)
        v = pool->max;
    if (clampLow) {
        const float low = base < 0.0f ? base : 0.0f;
        if (v < low)
            v = low;
    }
    pool->value = v;
    return v;
}

bool CharPoolSetRate(CharPool* pool, uint32_t now, float rate) {
    if (rate == pool->rate)
        return false;
    // Must precede the new rate, or past time would be recounted with it: 50 at rate 10 for 2500
    // ms gives 75, but rate -4 would give 40.
    CharPoolUpdate(pool, now);
    pool->rate = rate;
    return true;
}

bool CharPoolSetMax(CharPool* pool, uint32_t now, uint32_t range, bool shift) {
    ASSERTMSG(range > 0, "range > 0");
    const float newMax = float(range);
    if (newMax == pool->max)
        return false;
    CharPoolUpdate(pool, now);
    const float d = newMax - pool->max;
    pool->max = newMax;
    // Without shift, a stored value above a lowered maximum stays until the next read or update
    // clamps it.
    if (shift) {
        if (d > 0.0f) {
            const float v = pool->value + d;
            pool->value = v > newMax ? newMax : v;
        } else {
            pool->value -= -d;
        }
    }
    return true;
}
