/*
 * Checks the message cipher against a separate Python implementation and the key exchange against
 * its own arithmetic. The cipher tests compare whole keystreams, then encrypt and decrypt with
 * copied states that must stay at the same stream position. The exchange tests use TestGroup,
 * which swaps the built-in server key for one whose private exponent is known, so the test can
 * play the server and compute the shared value itself. The last test feeds blocks with a wrong
 * length or version and expects both results to come back empty.
 */
#include "net/msg/msgcrypt.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/crypt/bignum.h"
#include "tests/net/net_test_util.h"

namespace {

using nettest::Bytes;
using nettest::Hex;

// Runs the cipher in place over zeros; where data is XORed with the stream, zeros leave the bare
// stream as the output.
Bytes Keystream(const Bytes& key, uint32_t bytes) {
    MsgCipher cipher;
    MsgCipherInit(&cipher, uint32_t(key.size()), key.data());
    Bytes out(bytes, 0);
    MsgCipherProcess(&cipher, bytes, out.data(), out.data());
    return out;
}

Bytes NumberBytes(const CBigNum& n) {
    uint32_t bytes = 0;
    const CBigNum::Val* words = n.GetData(&bytes);
    Bytes out(bytes);
    memcpy(out.data(), words, bytes);
    return out;
}

TEST(MsgCipherTest, KeystreamMatchesTheIndependentCipher) {
    // Short keys are zero-padded before the mix, so they differ from their padded forms only
    // through the bytes given.
    const Bytes keys[] = {
        {0x01},
        {0x01, 0x02, 0x03, 0x04, 0x05},
        {0xFF, 0x00, 0x7E, 0x80, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66,
         0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x0F},
    };
    for (const Bytes& key : keys) {
        std::string expect;
        ASSERT_TRUE(nettest::RunPython("msgcrypto.py", {"keystream", Hex(key), "300"}, &expect));
        EXPECT_EQ(Hex(Keystream(key, 300)), expect) << Hex(key);
    }
    Bytes padded = {0x01, 0x02, 0x03, 0x04, 0x05};
    padded.resize(20, 0);
    EXPECT_EQ(Keystream({0x01, 0x02, 0x03, 0x04, 0x05}, 64), Keystream(padded, 64));
}

TEST(MsgCipherTest, CopyContinuesTheSameKeystreamAndProcessIsItsOwnInverse) {
    const Bytes key = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    MsgCipher recv, send, again;
    MsgCipherInit(&recv, 20, key.data());
    // The copy is taken before recv processes anything, so both states start at the first
    // keystream byte.
    MsgCipherCopy(&send, recv);
    MsgCipherInit(&again, 20, key.data());
    const uint8_t plain[3] = {'a', 'b', 'c'};
    uint8_t sealed[3], opened[3];
    MsgCipherProcess(&send, 3, plain, sealed);
    MsgCipherProcess(&recv, 3, sealed, opened); // same keystream position
    EXPECT_EQ(memcmp(plain, opened, 3), 0);
    EXPECT_NE(memcmp(plain, sealed, 3), 0);
    // Pieces continue one stream: 1 + 2 bytes equal 3 bytes in one call.
    uint8_t inPlace[3] = {'a', 'b', 'c'};
    MsgCipherProcess(&again, 1, inPlace, inPlace);
    MsgCipherProcess(&again, 2, inPlace + 1, inPlace + 1);
    EXPECT_EQ(memcmp(inPlace, sealed, 3), 0);
    MsgCipherClear(&again);
    EXPECT_FALSE(again.IsReady());
}

TEST(MsgCipherTest, KeyLongerThanTwentyBytesIsFatal) {
    const uint8_t key[21] = {};
    MsgCipher cipher;
    EXPECT_DEATH(MsgCipherInit(&cipher, 21, key), "init");
}

// A group with a server key whose private value the test knows.
struct TestGroup {
    MsgKeyParams params;
    CBigNum y{0xC0FFEE01u};
    CBigNum prime;

    TestGroup() {
        uint32_t bytes = 0;
        memcpy(&params, MsgGetKeyParams(&bytes), sizeof(params));
        prime.SetBytes(sizeof(params.prime), params.prime);
        CBigNum g(params.generator), pub;
        pub.PowMod(g, y, prime);
        Bytes b = NumberBytes(pub);
        // pub can have fewer bytes than the field, and the number is stored low byte first, so the
        // cleared tail reads as high zeros.
        memset(params.serverPublic, 0, sizeof(params.serverPublic));
        memcpy(params.serverPublic, b.data(), b.size());
    }
};

TEST(MsgKeyExchangeTest, BothEndsReachTheSameSharedValue) {
    uint32_t bytes = 0;
    const MsgKeyParams* builtIn = MsgGetKeyParams(&bytes);
    EXPECT_EQ(bytes, 136u);
    EXPECT_EQ(builtIn->version, 1u);
    EXPECT_EQ(builtIn->prime[63] & 0x80, 0x80); // a full 512-bit prime

    TestGroup group;
    const uint8_t seed[20] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                              11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    CBigNum shared, pub;
    MsgKeyExchange(sizeof(group.params), &group.params, 20, seed, &shared, &pub);
    // Two empty numbers would compare equal below, so an exchange that produced nothing has to
    // stop here.
    ASSERT_GT(shared.Count(), 0u);
    ASSERT_LE(pub.Count(), 16u);
    // The server's side: client public ^ y.
    CBigNum serverShared;
    // With x as the client's exponent, (g^x)^y and (g^y)^x are equal mod the prime, so the test
    // never needs x.
    serverShared.PowMod(pub, group.y, group.prime);
    EXPECT_EQ(NumberBytes(serverShared), NumberBytes(shared));

    // A function of the seed alone.
    CBigNum shared2, pub2;
    MsgKeyExchange(sizeof(group.params), &group.params, 20, seed, &shared2, &pub2);
    EXPECT_EQ(NumberBytes(pub2), NumberBytes(pub));
    uint8_t other[20];
    memcpy(other, seed, 20);
    // Changes the last byte from 20 to 21, so the seed's final byte has to count too.
    other[19] ^= 1;
    MsgKeyExchange(sizeof(group.params), &group.params, 20, other, &shared2, &pub2);
    EXPECT_NE(NumberBytes(pub2), NumberBytes(pub));
}

TEST(MsgKeyExchangeTest, InvalidBlockLeavesBothEmpty) {
    TestGroup group;
    const uint8_t seed[20] = {7};
    // Non-zero starting values make the zero counts below show that the call cleared them.
    CBigNum shared(5u), pub(6u);
    MsgKeyExchange(135, &group.params, 20, seed, &shared, &pub);
    EXPECT_EQ(shared.Count(), 0u);
    EXPECT_EQ(pub.Count(), 0u);
    group.params.version = 2;
    // The length is valid this time, so the version alone causes the rejection.
    MsgKeyExchange(136, &group.params, 20, seed, &shared, &pub);
    EXPECT_EQ(shared.Count(), 0u);
    EXPECT_EQ(pub.Count(), 0u);
}

} // namespace
