/*
 * Encrypts two joined texts with RSA under OAEP padding. The texts become one UTF-8 message, which
 * is placed at the end of a 256-byte block, masked together with a random seed, and raised to the
 * key's exponent as one large number. The seed comes from the entropy pool, so equal texts encrypt
 * differently. Keys and the number class use least significant byte first, while the block and the
 * result are most significant first, so bytes are reversed on the way in and out.
 */
#include "net/pncencrypt/pncencrypt.h"

#include <cstring>
#include <string.h>

#include "base/crypt/bignum.h"
#include "base/crypt/crypt.h"
#include "base/rtl/err.h"
#include "base/rtl/str.h"
#include "net/pncencrypt/gmentropy.h"

namespace {

// The store's public key.
const PncPublicKey s_publicKey = {
    {
        0x05, 0x0E, 0xD9, 0x2D, 0x71, 0x25, 0xD1, 0xF2, 0x58, 0x5F, 0x20, 0x7D, 0x33, 0x4B, 0x4D,
        0xFD, 0xEF, 0x7E, 0x11, 0x54, 0xB9, 0x4A, 0xA8, 0x54, 0xB1, 0xF8, 0xA8, 0xCA, 0xF2, 0x2D,
        0xA2, 0x7E, 0x43, 0x00, 0xEE, 0xE7, 0xE0, 0x1C, 0xD1, 0x53, 0x16, 0x4C, 0xD9, 0x60, 0x31,
        0x4F, 0xDC, 0x39, 0x3A, 0x83, 0x47, 0x05, 0x66, 0x49, 0xCE, 0x2C, 0x13, 0x98, 0xB9, 0xFD,
        0x74, 0x57, 0x4D, 0x29, 0x3A, 0x62, 0xD3, 0xD9, 0x70, 0x28, 0x27, 0xE3, 0x5D, 0x99, 0xBE,
        0xC5, 0x46, 0xEE, 0xC6, 0x65, 0xB0, 0x61, 0x63, 0x20, 0x6E, 0xBE, 0x99, 0xC2, 0xC5, 0x56,
        0xEE, 0x02, 0xDC, 0x76, 0x3D, 0x6C, 0x0B, 0xB1, 0xA6, 0x62, 0x13, 0xAA, 0xC0, 0x37, 0x23,
        0x3D, 0x4F, 0xAF, 0xCA, 0x9B, 0xE3, 0x1F, 0x18, 0x5B, 0x70, 0xB5, 0xAA, 0x2A, 0xAB, 0x68,
        0x5D, 0xC5, 0xEA, 0xB9, 0xFD, 0xC5, 0x9B, 0x68, 0xCE, 0x71, 0x7E, 0x64, 0x8A, 0x8B, 0xFE,
        0x62, 0x92, 0xC8, 0x72, 0xD7, 0x34, 0xA1, 0x75, 0x96, 0x67, 0xAE, 0x8F, 0xAB, 0x36, 0xEC,
        0x96, 0xDB, 0x31, 0x81, 0x98, 0xE5, 0xD1, 0x09, 0x1D, 0x82, 0x28, 0x1D, 0xDE, 0xA7, 0x34,
        0x67, 0x6F, 0xF0, 0x37, 0x97, 0x74, 0x11, 0x56, 0xFF, 0x38, 0xAF, 0x28, 0x4E, 0xF4, 0xE5,
        0xAC, 0xBD, 0x85, 0x51, 0x47, 0x46, 0x66, 0x57, 0x4F, 0x23, 0xD9, 0x59, 0x6F, 0x68, 0x5E,
        0x2E, 0xEA, 0x01, 0x7E, 0xC7, 0xE4, 0xE0, 0x8B, 0x47, 0x50, 0x8D, 0xCD, 0x90, 0x74, 0xE1,
        0xC2, 0xA4, 0x15, 0x1B, 0x6E, 0x4D, 0x76, 0xDB, 0x41, 0xED, 0xB9, 0xCF, 0xC1, 0xCE, 0xE4,
        0x76, 0xA8, 0x88, 0x06, 0xB9, 0xB3, 0xFD, 0xFD, 0x0C, 0x57, 0x95, 0x35, 0xD2, 0x21, 0x15,
        0xF3, 0x87, 0x4C, 0xCC, 0xB4, 0x0A, 0xDC, 0x8E, 0x55, 0x1B, 0xD1, 0x46, 0xD3, 0xEB, 0x44,
        0xBF,
    },
    {0x01, 0x00, 0x01},
};

// The published SHA-1 digest (big-endian words): the padding is read by a standard decryptor,
// while the base library's digest stores each word least significant byte first.
void Sha1Standard(uint8_t digest[PNC_HASH_BYTES], uint32_t count, const uint32_t sizes[],
                  const void* const pointers[]) {
    // Reverses each four-byte word in place: bytes 0 1 2 3 become 3 2 1 0. Without it the label
    // hash and the masks would not match those of a standard decryptor.
    CryptDigestPieces(CRYPT_ALGORITHM_SHA1, digest, count, sizes, pointers);
    for (uint32_t i = 0; i < PNC_HASH_BYTES; i += 4) {
        uint8_t t = digest[i];
        digest[i] = digest[i + 3];
        digest[i + 3] = t;
        t = digest[i + 1];
        digest[i + 1] = digest[i + 2];
        digest[i + 2] = t;
    }
}

} // namespace

const PncPublicKey* PncGetPublicKey() {
    return &s_publicKey;
}

void MsgMaskXor(const void* seed, uint32_t seedBytes, void* data, uint32_t dataBytes) {
    ASSERT(seed || !seedBytes);
    ASSERT(data || !dataBytes);
    uint8_t* out = static_cast<uint8_t*>(data);
    uint8_t counter[4];
    uint8_t t[PNC_HASH_BYTES];
    const uint32_t sizes[2] = {seedBytes, sizeof(counter)};
    // The second piece points at counter itself, so rewriting its bytes in the loop changes the
    // next digest's input.
    const void* const pointers[2] = {seed, counter};
    for (uint32_t c = 0, done = 0; done < dataBytes; ++c) {
        // MGF1 wants the counter most significant byte first: 258 is stored as 0, 0, 1, 2.
        counter[0] = uint8_t(c >> 24);
        counter[1] = uint8_t(c >> 16);
        counter[2] = uint8_t(c >> 8);
        counter[3] = uint8_t(c);
        Sha1Standard(t, 2, sizes, pointers);
        // The last digest is cut to what remains: 45 bytes are masked in runs of 20, 20 and 5.
        uint32_t take = dataBytes - done < PNC_HASH_BYTES ? dataBytes - done : PNC_HASH_BYTES;
        for (uint32_t i = 0; i < take; ++i)
            out[done + i] ^= t[i];
        done += take;
    }
    explicit_bzero(t, sizeof(t));
}

uint32_t PncEncryptWith(const PncPublicKey& key, uint32_t dstBytes, uint8_t* dst,
                        const char16_t* textA, const char16_t* textB) {
    ASSERT(dst && textA && textB);
    constexpr uint32_t k = PNC_MODULUS_BYTES;
    constexpr uint32_t dbBytes = k - PNC_HASH_BYTES - 1;
    // M = UTF-8 of "textA:textB", measured before it is written so that nothing is cut.
    const uint32_t aBytes = StrUtf8Bytes(textA) - 1;
    const uint32_t bBytes = StrUtf8Bytes(textB) - 1;
    // The sum is made in 64 bits so that two huge lengths cannot wrap past the check below.
    const uint64_t srcBytes = uint64_t(aBytes) + 1 + bBytes;
    const uint32_t destBytes = k;
    ASSERTMSG(srcBytes <= destBytes - 2 * PNC_HASH_BYTES - 2,
              "srcBytes <= destBytes - 2 * HASH_LEN - 2");
    ASSERTMSG(dstBytes >= k, "dstBytes >= outBytes");

    // EM = 0x00 || seed || DB, DB = lHash || zeros || 0x01 || M.
    uint8_t em[k] = {};
    // Byte 0 stays zero, which keeps the number below any modulus whose top byte is not zero. The
    // seed fills bytes 1 to 20 and DB the remaining 235.
    uint8_t* seed = em + 1;
    uint8_t* db = em + 1 + PNC_HASH_BYTES;
    const uint32_t noSizes[1] = {0};
    const void* const noPointers[1] = {""};
    Sha1Standard(db, 1, noSizes, noPointers);
    // The message is aligned to the end and the 0x01 before it marks its start. At the limit of
    // 214 bytes, m is db + 21 and the marker directly follows the 20-byte label hash, with no
    // zeros between.
    uint8_t* m = db + dbBytes - srcBytes;
    m[-1] = 0x01;
    // The texts are converted here because the last terminator would fall one byte past em. The
    // longest case needs 214 bytes plus that terminator.
    char text[PNC_MAX_TEXT_BYTES + 2];
    StrToUtf8(text, textA, aBytes + 1);
    // Replaces the terminator of the first text, for which the call above left room.
    text[aBytes] = ':';
    StrToUtf8(text + aBytes + 1, textB, bBytes + 1);
    memcpy(m, text, srcBytes);
    explicit_bzero(text, sizeof(text));

    // The pool XORs into the buffer; em began as zeros, so the seed is the pool's output alone.
    GmEntropyGetBytes(PNC_HASH_BYTES, seed);
    // DB is masked with the plain seed first, then the seed with the masked DB. A decryptor undoes
    // these in reverse, so swapping them would make the result unreadable.
    MsgMaskXor(seed, PNC_HASH_BYTES, db, dbBytes);
    MsgMaskXor(db, dbBytes, seed, PNC_HASH_BYTES);

    // c = m ^ e mod n, with m read big-endian.
    uint8_t le[k];
    for (uint32_t i = 0; i < k; ++i)
        le[i] = em[k - 1 - i];
    explicit_bzero(em, sizeof(em));
    CBigNum message(k, le);
    explicit_bzero(le, sizeof(le));
    CBigNum modulus(sizeof(key.modulus), key.modulus);
    CBigNum exponent(sizeof(key.exponent), key.exponent);
    CBigNum cipher;
    cipher.PowMod(message, exponent, modulus);
    message.Clear();
    uint32_t cipherBytes = 0;
    const CBigNum::Val* words = cipher.GetData(&cipherBytes);
    ASSERT(cipherBytes <= k);
    // A result with leading zero bytes may come back shorter than 256, and this fill supplies
    // them.
    memset(dst, 0, k);
    // Byte i of the number, counted from the least significant, lands at 255 - i: byte 5 is the
    // second byte of words[1] and goes to dst[250].
    for (uint32_t i = 0; i < cipherBytes; ++i)
        dst[k - 1 - i] = uint8_t(words[i / 4] >> (8 * (i % 4)));
    return k;
}

uint32_t PncEncrypt(uint32_t dstBytes, uint8_t* dst, const char16_t* textA, const char16_t* textB) {
    return PncEncryptWith(s_publicKey, dstBytes, dst, textA, textB);
}
