// The C runtime's rand: numbers 0 to 32767 from a linear congruential state kept per thread and
// seeded with 1, so that effects that draw from it repeat exactly for a given seed.
#pragma once

#include <cstdint>

constexpr int CRT_RAND_MAX = 0x7FFF;

int CrtRand();
void CrtSrand(uint32_t seed);
