// The client's entropy pool and the two credential digests of the log-in commands. The pool
// hands out bytes for connection seeds, request values and padding seeds; every call stirs
// in fresh bytes from the operating system's random source.
#pragma once

#include <cstdint>

constexpr uint32_t GM_DIGEST_BYTES = 20;
constexpr uint32_t GM_PASSWORD_MAX_CHARS = 100;
constexpr uint32_t GM_ACCOUNT_NAME_MAX_CHARS = 63;

// XORs fresh pool output into the buffer, so the result is random whatever it held.
void GmEntropyGetBytes(uint32_t bytes, void* buffer);
void GmEntropyRandom32(void* buffer);

// SHA-1 over the password's UTF-16 units (at most 100) followed by the account name's (at
// most 63) with A-Z lower-cased; no terminators.
void GmPasswordDigest(const char16_t* accountName, const char16_t* password,
                      uint8_t digest[GM_DIGEST_BYTES]);
// SHA-1 over valueA, valueB (little-endian u32) and a 20-byte digest.
void GmChallengeDigest(uint32_t valueA, uint32_t valueB, const uint8_t digestIn[GM_DIGEST_BYTES],
                       uint8_t digest[GM_DIGEST_BYTES]);

// Clears the pool (tests).
void GmEntropyReset();
