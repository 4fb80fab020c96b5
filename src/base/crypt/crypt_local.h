// Block functions behind the digests, visible to the tests so that both the portable code
// and the processor's SHA extensions are checked on a machine that has them.
#pragma once

#include <cstddef>
#include <cstdint>

using CryptBlockProc = void (*)(uint32_t* state, const uint8_t* data, size_t blocks);

void CryptSha1BlocksPortable(uint32_t* state, const uint8_t* data, size_t blocks);
void CryptSha256BlocksPortable(uint32_t* state, const uint8_t* data, size_t blocks);

// True when the processor has the SHA extensions (with SSSE3 and SSE4.1).
bool CryptHasShaExtensions();
void CryptSha1BlocksShaExt(uint32_t* state, const uint8_t* data, size_t blocks);
void CryptSha256BlocksShaExt(uint32_t* state, const uint8_t* data, size_t blocks);

// Digest of the pieces with the given block function (20 or 32 bytes as for the algorithm).
void CryptDigestWith(uint32_t algorithm, CryptBlockProc blocks, uint8_t* digest, uint32_t count,
                     const uint32_t sizes[], const void* const pointers[]);
