// Random numbers. Each property context draws from a generator of its own (slot
// PROP_SLOT_RANDOM), so that a recorded context replays the same sequence; CRandom is a
// small seeded generator that its owner keeps.
#pragma once

#include <cstdint>

constexpr uint32_t RANDOM_DEFAULT_SEED1 = 0x1F123BB5;
constexpr uint32_t RANDOM_DEFAULT_SEED2 = 0x159A55E5;

// Two multiply-with-carry generators over 16-bit halves: w runs from seed 1, z from seed 2.
struct RandomContext {
    uint32_t seed1;
    uint32_t seed2;
    uint32_t w;
    uint32_t z;
};

// The slot procedures, registered by this module. The default context's generator is a
// static record that destroy leaves alone.
uintptr_t RandomContextCreate();
void RandomContextDestroy(uintptr_t context);

// These draw from the current context's generator (the default context's when the thread
// has none).
// A seed of 0 stands for that word's default seed.
void RandomSetSeed(uint32_t seed1, uint32_t seed2);
uint32_t RandomUnsigned();
// min included, max excluded; max must exceed min.
uint32_t RandomRange(uint32_t min, uint32_t max);
// In [0, 1]: values within 128 of 2^32 round to exactly 1.0.
float RandomFloat();
float RandomFloatRange(float min, float max);
float RandomContextFloat(RandomContext* context);

constexpr uint32_t CRANDOM_DEFAULT_SEED = 0x075BD924; // 123,459,876

// The minimal-standard generator (48,271 modulo 2^31 - 1) by Schrage's method, with the
// negative case corrected by 2^31 rather than 2^31 - 1. Stored path data depends on this
// exact sequence.
class CRandom {
  public:
    CRandom() { SetSeed(0); }
    explicit CRandom(uint32_t seed) { SetSeed(seed); }

    // A seed of 0 stands for CRANDOM_DEFAULT_SEED.
    void SetSeed(uint32_t seed);
    uint32_t GetUnsigned();
    // In [0, 1].
    float GetFloat();
    // Both ends included.
    uint32_t GetRange(uint32_t min, uint32_t max);

    uint32_t GetSeed() const { return m_seed; }
    uint32_t GetState() const { return m_state; }

  private:
    uint32_t m_seed;
    uint32_t m_state;
};
