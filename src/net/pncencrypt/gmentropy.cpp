/*
 * Produces random bytes from a 20-byte pool and computes the two SHA-1 log-in digests. Each
 * request, under one lock, folds the caller's buffer, system random words, clocks and performance
 * counters into the pool, hashes it, XORs the hash into the buffer and feeds it back. The digests
 * use no pool state, so equal inputs give equal results.
 */
#include "net/pncencrypt/gmentropy.h"

#include <bit>
#include <cstring>
#include <mutex>
#include <string.h>

#include "base/crypt/bignum.h"
#include "base/crypt/crypt.h"
#include "os/clock.h"
#include "os/ioperf.h"
#include "base/rtl/bytes.h"
#include "base/rtl/err.h"

// The digests hash UTF-16 text as it lies in memory, least significant byte first.
static_assert(std::endian::native == std::endian::little);

namespace {

// Equal to the SHA-1 digest size, so a digest covers the pool byte for byte; it also makes five
// 32-bit words, index 0 to 4.
constexpr uint32_t POOL_BYTES = 20;

// One lock keeps concurrent callers from tearing the pool's words.
std::mutex s_poolLock;
uint8_t s_pool[POOL_BYTES];

uint32_t Rotl1(uint32_t v) {
    return v << 1 | v >> 31;
}

void PoolXorWord(uint32_t index, uint32_t value) {
    ByteStoreLe32(s_pool + 4 * index, ByteLoadLe32(s_pool + 4 * index) ^ value);
}

// Fresh bytes from the operating system into the pool.
void StirOsRandom() {
    CBigNum seed;
    BigNumSeedFromOs(&seed, POOL_BYTES / 4);
    uint32_t bytes = 0;
    const CBigNum::Val* words = seed.GetData(&bytes);
    // The second condition stops at the data the number reports, which may be less than five
    // words.
    for (uint32_t i = 0; i < POOL_BYTES / 4 && 4 * i < bytes; ++i)
        PoolXorWord(i, words[i]);
}

// The caller passes steps no smaller than bytes or the pool size, so both loops reach the whole
// buffer. bytes must not be zero, as it is a divisor.
void EntropyMix(uint32_t bytes, uint8_t* buffer, uint32_t steps) {
    std::lock_guard<std::mutex> guard(s_poolLock);
    for (uint32_t k = 0; k < steps; ++k)
        s_pool[k % POOL_BYTES] ^= buffer[k % bytes];
    StirOsRandom();
    PoolXorWord(0, TimeGetMs());
    // Words 1 and 3 take word 0 as it stands at that moment, so the order of these lines decides
    // the result.
    PoolXorWord(1, Rotl1(ByteLoadLe32(s_pool)));
    PoolXorWord(2, uint32_t(TimeGetFileTime()));
    PoolXorWord(3, Rotl1(ByteLoadLe32(s_pool)));
    PoolXorWord(0, IoGetPerfCounter(5));
    PoolXorWord(1, Rotl1(ByteLoadLe32(s_pool)));
    PoolXorWord(2, IoGetPerfCounter(4));
    PoolXorWord(3, Rotl1(ByteLoadLe32(s_pool)));
    uint8_t d[CRYPT_SHA1_BYTES];
    CryptDigest(CRYPT_ALGORITHM_SHA1, d, POOL_BYTES, s_pool);
    for (uint32_t k = 0; k < steps; ++k)
        buffer[k % bytes] ^= d[k % POOL_BYTES];
    // Feeding the digest back makes the next call start from a changed pool.
    for (uint32_t i = 0; i < POOL_BYTES; ++i)
        s_pool[i] ^= d[i];
    // Unlike a plain memset, this wipe is not dropped by the optimiser.
    explicit_bzero(d, sizeof(d));
}

} // namespace

void GmEntropyGetBytes(uint32_t bytes, void* buffer) {
    if (!bytes)
        return;
    ASSERT(buffer);
    // For 2 bytes this gives 20 steps, so each buffer byte takes in ten digest bytes; for 32 it
    // gives 32.
    EntropyMix(bytes, static_cast<uint8_t*>(buffer), bytes > POOL_BYTES ? bytes : POOL_BYTES);
}

void GmEntropyRandom32(void* buffer) {
    ASSERT(buffer);
    EntropyMix(4, static_cast<uint8_t*>(buffer), POOL_BYTES);
}

void GmEntropyReset() {
    std::lock_guard<std::mutex> guard(s_poolLock);
    explicit_bzero(s_pool, sizeof(s_pool));
}

void GmPasswordDigest(const char16_t* accountName, const char16_t* password,
                      uint8_t digest[GM_DIGEST_BYTES]) {
    ASSERT(accountName && password && digest);
    uint32_t passwordChars = 0;
    while (passwordChars < GM_PASSWORD_MAX_CHARS && password[passwordChars])
        ++passwordChars;
    char16_t name[GM_ACCOUNT_NAME_MAX_CHARS];
    uint32_t nameChars = 0;
    for (; nameChars < GM_ACCOUNT_NAME_MAX_CHARS && accountName[nameChars]; ++nameChars) {
        char16_t c = accountName[nameChars];
        name[nameChars] = c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
    }
    // Sizes are in bytes, two per UTF-16 unit: "Secret1" gives 14 and "player" 12.
    const uint32_t sizes[2] = {passwordChars * 2, nameChars * 2};
    const void* const pointers[2] = {password, name};
    CryptDigestPieces(CRYPT_ALGORITHM_SHA1, digest, 2, sizes, pointers);
}

void GmChallengeDigest(uint32_t valueA, uint32_t valueB, const uint8_t digestIn[GM_DIGEST_BYTES],
                       uint8_t digest[GM_DIGEST_BYTES]) {
    ASSERT(digestIn && digest);
    uint8_t data[8 + GM_DIGEST_BYTES];
    ByteStoreLe32(data, valueA);
    ByteStoreLe32(data + 4, valueB);
    memcpy(data + 8, digestIn, GM_DIGEST_BYTES);
    CryptDigest(CRYPT_ALGORITHM_SHA1, digest, sizeof(data), data);
    explicit_bzero(data, sizeof(data));
}
