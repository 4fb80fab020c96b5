// Encryption of two texts under the store's public key for the purchase command: RSAES-OAEP
// with SHA-1, an empty label and MGF1, over a 2048-bit modulus.
#pragma once

#include <cstdint>

constexpr uint32_t PNC_MODULUS_BYTES = 256;
constexpr uint32_t PNC_HASH_BYTES = 20;
// The longest message the padding takes: 256 - 2 * 20 - 2.
constexpr uint32_t PNC_MAX_TEXT_BYTES = PNC_MODULUS_BYTES - 2 * PNC_HASH_BYTES - 2;

struct PncPublicKey {
    uint8_t modulus[PNC_MODULUS_BYTES]; // least significant byte first
    uint8_t exponent[3];                // least significant byte first
};

// The built-in key.
const PncPublicKey* PncGetPublicKey();

// XORs dataBytes bytes of data with the MGF1 (SHA-1) mask of the seed.
void MsgMaskXor(const void* seed, uint32_t seedBytes, void* data, uint32_t dataBytes);

// Encrypts the UTF-8 form of "textA:textB" under the built-in key into dst (at least 256 bytes)
// and returns 256. A text too long for the padding (over 214 bytes) or a smaller destination is
// fatal.
uint32_t PncEncrypt(uint32_t dstBytes, uint8_t* dst, const char16_t* textA, const char16_t* textB);
// The same under a given key.
uint32_t PncEncryptWith(const PncPublicKey& key, uint32_t dstBytes, uint8_t* dst,
                        const char16_t* textA, const char16_t* textB);
