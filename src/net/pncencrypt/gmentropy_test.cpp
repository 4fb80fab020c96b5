#include "net/pncencrypt/gmentropy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/net/net_test_util.h"

namespace {

using nettest::Hex;

TEST(GmEntropyTest, EveryCallGivesFreshBytesWhateverTheBufferHeld) {
    GmEntropyReset();
    uint8_t a[32] = {}, b[32] = {};
    GmEntropyGetBytes(32, a);
    GmEntropyGetBytes(32, b); // same input, likely the same millisecond
    EXPECT_NE(memcmp(a, b, 32), 0);
    uint8_t zero[32] = {};
    EXPECT_NE(memcmp(a, zero, 32), 0);
    uint32_t r1 = 0, r2 = 0;
    GmEntropyRandom32(&r1);
    GmEntropyRandom32(&r2);
    EXPECT_NE(r1, r2);
    // One byte and more than 20 bytes both work; nothing past the buffer is touched.
    uint8_t small[3] = {0, 0, 0x5A};
    GmEntropyGetBytes(2, small);
    EXPECT_EQ(small[2], 0x5A);
}

TEST(GmDigestTest, PasswordDigestKnownAnswers) {
    // SHA-1 with each word stored least significant byte first, as the base library gives it.
    struct Row {
        const char16_t* name;
        const char16_t* password;
        const char* digest;
    } rows[] = {
        {u"Player", u"Secret1", "7c79ff0faf16c388bd720a44096619973b0900db"},
        {u"player", u"Secret1", "7c79ff0faf16c388bd720a44096619973b0900db"},
        {u"PLAYER", u"Secret1", "7c79ff0faf16c388bd720a44096619973b0900db"},
    };
    for (const Row& r : rows) {
        uint8_t d[20];
        GmPasswordDigest(r.name, r.password, d);
        EXPECT_EQ(Hex(d, 20), r.digest);
    }
    uint8_t upper[20], lower[20];
    GmPasswordDigest(u"Player", u"SECRET1", upper);
    GmPasswordDigest(u"Player", u"secret1", lower);
    EXPECT_NE(memcmp(upper, lower, 20), 0);
    // At most 100 password and 63 name characters count.
    std::u16string pw(120, u'p'), name(70, u'N');
    uint8_t d[20];
    GmPasswordDigest(name.c_str(), pw.c_str(), d);
    EXPECT_EQ(Hex(d, 20), "7d3e0374da5d0389508a2d8f47e0ec7f7c7476d2");
}

TEST(GmDigestTest, ChallengeDigestKnownAnswer) {
    uint8_t in[20], d[20];
    for (int i = 0; i < 20; ++i)
        in[i] = uint8_t(i);
    GmChallengeDigest(0x11223344, 0xAABBCCDD, in, d);
    EXPECT_EQ(Hex(d, 20), "de396dd9a0cc3b22d8f03689104de012fb2c914a");
}

} // namespace
