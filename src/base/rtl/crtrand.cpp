/*
 * Advances a 32-bit state modulo 2^32 and returns bits 16 to 30.
 */
#include "base/rtl/crtrand.h"

namespace {
thread_local uint32_t s_state = 1;
} // namespace

int CrtRand() {
    s_state = s_state * 214013u + 2531011u;
    return int((s_state >> 16) & 0x7FFF);
}

void CrtSrand(uint32_t seed) {
    s_state = seed;
}
