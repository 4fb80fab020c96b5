// A regenerating pool: the value of a health- or energy-like bar between server messages. The
// server sends a value, a maximum and a rate per second; the client extrapolates from the last
// stored value on the agent clock.
#pragma once

#include <cstdint>

struct CharPool {
    float value;   // at `time`
    float max;     // upper bound
    float rate;    // change per second, negative for decay
    uint32_t time; // agent ms of the stored value
};

void CharPoolInit(CharPool* pool);
// The extrapolated value at now; nothing is stored.
float CharPoolGetValue(const CharPool* pool, uint32_t now);
// Stores the extrapolated value with time = now and returns it.
float CharPoolUpdate(CharPool* pool, uint32_t now);
void CharPoolSetValue(CharPool* pool, uint32_t now, float value);
// fraction <= 1 (asserted).
void CharPoolSetFraction(CharPool* pool, uint32_t now, float fraction);
float CharPoolAddValue(CharPool* pool, uint32_t now, float base, float delta, bool clampLow);
// True when the rate changed.
bool CharPoolSetRate(CharPool* pool, uint32_t now, float rate);
// range > 0 (asserted). True when the maximum changed; with shift the value moves by the
// change of the maximum.
bool CharPoolSetMax(CharPool* pool, uint32_t now, uint32_t range, bool shift);
