/*
 * Supplies random numbers from a generator record held in a slot of the current property context,
 * and from CRandom objects that carry their own state. Static initializers register the slot's
 * create and destroy procedures and put a static record in the default context. A slot-based draw
 * then goes through CurrentRandom to Next, which advances the record in place without locking.
 */
#include "base/rtl/random.h"

#include "base/rtl/err.h"
#include "base/rtl/mem.h"
#include "base/rtl/prop.h"

namespace {

constinit RandomContext s_defaultRandom = {RANDOM_DEFAULT_SEED1, RANDOM_DEFAULT_SEED2,
                                           RANDOM_DEFAULT_SEED1, RANDOM_DEFAULT_SEED2};

[[maybe_unused]] const unsigned s_createSlot =
    PropRegisterCreateProc(PROP_SLOT_RANDOM, RandomContextCreate);
[[maybe_unused]] const unsigned s_destroySlot =
    PropRegisterDestroyProc(PROP_SLOT_RANDOM, RandomContextDestroy);
// Runs before any thread installs a context, so it lands in the default context.
[[maybe_unused]] const bool s_defaultSet =
    (PropSetDefaultSlot(PROP_SLOT_RANDOM, reinterpret_cast<uintptr_t>(&s_defaultRandom)), true);

RandomContext* CurrentRandom() {
    auto* context = reinterpret_cast<RandomContext*>(PropContextGetSlot(PROP_SLOT_RANDOM));
    // The slot is 0 in a context made without slots, and a draw there ends in this check.
    ASSERT(context);
    return context;
}

uint32_t Next(RandomContext* context) {
    uint32_t z = 36969 * (context->z & 0xFFFF) + (context->z >> 16);
    // Zero would map to zero for good, so z restarts from a seed constant, as w does below.
    if (!z)
        z = RANDOM_DEFAULT_SEED2;
    uint32_t w = 18000 * (context->w & 0xFFFF) + (context->w >> 16);
    if (!w)
        w = RANDOM_DEFAULT_SEED1;
    context->z = z;
    context->w = w;
    // Only z's low 16 bits survive the shift: z = 0x10000 and w = 1 give 1.
    return (z << 16) + w;
}

// Rounds to single precision first, then scales in single precision.
float ToUnitFloat(uint32_t value) {
    return float(value) * 0x1p-32f;
}

} // namespace

uintptr_t RandomContextCreate() {
    auto* context =
        static_cast<RandomContext*>(MemAlloc(sizeof(RandomContext), 0, "base\\rtl\\random", 48));
    *context = {RANDOM_DEFAULT_SEED1, RANDOM_DEFAULT_SEED2, RANDOM_DEFAULT_SEED1,
                RANDOM_DEFAULT_SEED2};
    return reinterpret_cast<uintptr_t>(context);
}

void RandomContextDestroy(uintptr_t context) {
    // The static record did not come from MemAlloc, so it must not reach MemFree.
    if (context != reinterpret_cast<uintptr_t>(&s_defaultRandom))
        MemFree(reinterpret_cast<void*>(context));
}

void RandomSetSeed(uint32_t seed1, uint32_t seed2) {
    RandomContext* context = CurrentRandom();
    context->seed1 = seed1 ? seed1 : RANDOM_DEFAULT_SEED1;
    context->seed2 = seed2 ? seed2 : RANDOM_DEFAULT_SEED2;
    context->w = context->seed1;
    context->z = context->seed2;
}

uint32_t RandomUnsigned() {
    return Next(CurrentRandom());
}

uint32_t RandomRange(uint32_t min, uint32_t max) {
    ASSERT(max > min);
    // A draw of 0x30ED45A2 (820,856,226) in the range 100 to 1,100 leaves 226, giving 326.
    return min + RandomUnsigned() % (max - min);
}

float RandomFloat() {
    return ToUnitFloat(RandomUnsigned());
}

float RandomFloatRange(float min, float max) {
    return min + RandomFloat() * (max - min);
}

float RandomContextFloat(RandomContext* context) {
    ASSERT(context);
    return ToUnitFloat(Next(context));
}

void CRandom::SetSeed(uint32_t seed) {
    m_seed = seed ? seed : CRANDOM_DEFAULT_SEED;
    m_state = m_seed;
}

uint32_t CRandom::GetUnsigned() {
    const uint32_t hi = m_state / 44488;
    uint32_t t = m_state * 48271u - hi * 0x7FFFFFFFu;
    // From state 44,488, hi is 1 and t is -3,399, which becomes 2,147,480,249.
    if (int32_t(t) < 0)
        t += 0x80000000u;
    // A state of 0 would yield 0 for good.
    if (!t)
        t = CRANDOM_DEFAULT_SEED;
    m_state = t;
    return t;
}

float CRandom::GetFloat() {
    return float(GetUnsigned()) * 0x1p-31f;
}

uint32_t CRandom::GetRange(uint32_t min, uint32_t max) {
    const uint32_t span = max - min + 1;
    const uint32_t value = GetUnsigned();
    // A span of 0 is the whole 32-bit range (min 0, max 0xFFFFFFFF): no modulo by zero.
    return span ? min + value % span : min + value;
}
