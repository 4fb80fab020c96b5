/*
 * Checks the address parser, formatter and comparison of os/netaddr.h through gtest. A table of
 * texts runs through both the wide and the narrow parser, and the records must match byte for
 * byte; accepted ones are then read back as text and port, and some are compared with the system's
 * inet_aton. The other tests pin the stored byte layout, the cutting of text to a buffer, the
 * ordering of records and the assertions on bad arguments.
 */
#include "os/netaddr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <string>

namespace {

// Goes through uint8_t so that a byte above 127 widens to the same value instead of being
// sign-extended.
std::u16string Wide(const char* text) {
    std::u16string wide;
    for (; *text; ++text)
        wide += char16_t(uint8_t(*text));
    return wide;
}

std::string ToString(const NetAddr& addr, uint32_t format) {
    char16_t buffer[32];
    NetAddrToString(&addr, buffer, 32, format);
    std::string text;
    for (const char16_t* c = buffer; *c; ++c)
        text += char(*c);
    return text;
}

// `host` and `port` are looked at only in rows with `ok` true; rejected rows hold nullptr and 0
// there.
struct ParseCase {
    const char* text;
    bool ok;
    const char* host; // dotted form of the expected address
    uint32_t port;
};

// Default port 7130 throughout.
const ParseCase s_parseCases[] = {
    {"127.0.0.1", true, "127.0.0.1", 7130},
    {"10.1", true, "10.1.0.0", 7130},
    {"10", true, "10.0.0.0", 7130},
    {"1.2.3", true, "1.2.3.0", 7130},
    {"1.2.3:80", true, "1.2.3.0", 80},
    {"0x7f.0.0.1", true, "127.0.0.1", 7130},
    {"010.0.0.1", true, "8.0.0.1", 7130},
    {"0xFF.0xff.0377.255", true, "255.255.255.255", 7130},
    {" \t10.0.0.1", true, "10.0.0.1", 7130},
    {"10.0.0.1 trailing", true, "10.0.0.1", 7130},
    {"1.2.3.4:258", true, "1.2.3.4", 258},
    {"1.2.3.4:0x1F90", true, "1.2.3.4", 8080},
    {"1.2.3.4:65535", true, "1.2.3.4", 65535},
    {"1.2.3.4:+80", true, "1.2.3.4", 80},
    {"0.0.0.1", true, "0.0.0.1", 7130},
    {"10.0.0.1:0", false, nullptr, 0},
    {"0.0.0.0", false, nullptr, 0},
    {"0", false, nullptr, 0},
    {"1.2.3.4.5", false, nullptr, 0},
    {"1.2.3.4.", false, nullptr, 0},
    {"1.2.3.", false, nullptr, 0},
    {"256.1.1.1", false, nullptr, 0},
    {"1.2.3.0x100", false, nullptr, 0},
    {"4294967297.1.1.1", false, nullptr, 0},
    {"08.0.0.1", false, nullptr, 0},
    {"1..2", false, nullptr, 0},
    {"-1.2.3.4", false, nullptr, 0},
    {"+1.2.3.4", false, nullptr, 0},
    {"a.b.c.d", false, nullptr, 0},
    {"localhost", false, nullptr, 0},
    {"", false, nullptr, 0},
    {"1.2.3.4:", false, nullptr, 0},
    {"1.2.3.4:65536", false, nullptr, 0},
    {"1.2.3.4:-1", false, nullptr, 0},
    {"1.2.3.4:99999999999999999999", false, nullptr, 0},
    {"1.2.3.4/8", false, nullptr, 0},
};

} // namespace

TEST(NetAddrTest, ParsesTheTableOfTexts) {
    for (const ParseCase& c : s_parseCases) {
        SCOPED_TRACE(c.text);
        NetAddr addr;
        // Filled with a pattern so that a byte the parser leaves unwritten, padding included,
        // shows up in the memcmp calls below.
        std::memset(&addr, 0xCC, sizeof addr);
        const std::u16string wide = Wide(c.text);
        const bool ok = NetAddrParse(&addr, wide.c_str(), 7130);
        ASSERT_EQ(ok, c.ok);
        NetAddr narrow;
        EXPECT_EQ(NetAddrParse(&narrow, c.text, 7130), c.ok);
        EXPECT_EQ(std::memcmp(&addr, &narrow, sizeof addr), 0);
        if (!ok) {
            const NetAddr zero{};
            EXPECT_EQ(std::memcmp(&addr, &zero, sizeof addr), 0) << "left cleared";
            continue;
        }
        EXPECT_EQ(ToString(addr, NETADDR_FORMAT_HOST), c.host);
        EXPECT_EQ(NetAddrGetPort(&addr), c.port);
        // The system's parser agrees wherever the text has four parts and no port.
        const std::string text(c.text);
        if (std::count(text.begin(), text.end(), '.') == 3 && text.find(':') == std::string::npos &&
            text.find(' ') == std::string::npos) {
            in_addr oracle{};
            ASSERT_EQ(inet_aton(c.text, &oracle), 1);
            EXPECT_EQ(addr.addr, oracle.s_addr);
        }
    }
}

TEST(NetAddrTest, RecordBytesAreTheSystemAddressPaddedToTwentyFour) {
    NetAddr addr;
    ASSERT_TRUE(NetAddrParse(&addr, u"1.2.3.4:258", 1));
    // Family 2 in the machine's little-endian order, port 258 (0x0102) in network order as 1, 2,
    // then the four address bytes; the 16 bytes not listed are zero.
    const uint8_t expected[24] = {2, 0, 1, 2, 1, 2, 3, 4};
    EXPECT_EQ(std::memcmp(&addr, expected, sizeof expected), 0);

    sockaddr_in system{};
    system.sin_family = AF_INET;
    system.sin_port = htons(258);
    inet_aton("1.2.3.4", &system.sin_addr);
    EXPECT_EQ(std::memcmp(&addr, &system, sizeof system), 0);
}

TEST(NetAddrTest, FormatsHostAndPortAndCutsToTheBuffer) {
    NetAddr addr;
    NetAddrSet(&addr, 0xC0A80001, 65535);
    EXPECT_EQ(ToString(addr, NETADDR_FORMAT_HOST), "192.168.0.1");
    EXPECT_EQ(ToString(addr, NETADDR_FORMAT_HOST_PORT), "192.168.0.1:65535");

    // Six units leave room for five characters and the terminator, so the text ends inside the
    // second part.
    char16_t small[6];
    std::memset(small, 0x55, sizeof small);
    NetAddrToString(&addr, small, 6, NETADDR_FORMAT_HOST_PORT);
    EXPECT_EQ(std::u16string(small), u"192.1");
    // With a size of 0 not even a terminator may be written.
    char16_t untouched = 0x55;
    NetAddrToString(&addr, &untouched, 0, NETADDR_FORMAT_HOST);
    EXPECT_EQ(untouched, 0x55);
}

TEST(NetAddrTest, ComparesStoredWordsAndPortsAsStored) {
    NetAddr a, b;
    // Stored in network order, so 1.0.0.2 (word 0x02000001) sorts after 2.0.0.1 (0x01000002).
    NetAddrSet(&a, 0x01000002, 80);
    NetAddrSet(&b, 0x02000001, 80);
    EXPECT_GT(NetAddrCompare(&a, &b), 0);
    EXPECT_LT(NetAddrCompare(&b, &a), 0);
    EXPECT_FALSE(NetAddrEqualHost(&a, &b));

    // Same host: the difference of the stored port words (256 is stored as 0x0001, 1 as 0x0100).
    NetAddrSet(&b, 0x01000002, 256);
    NetAddrSet(&a, 0x01000002, 1);
    // 256 - 1 = 255, positive although port 1 is the smaller number: the order is that of the
    // stored words on a little-endian machine.
    EXPECT_EQ(NetAddrCompare(&a, &b), 0x0100 - 0x0001);
    EXPECT_TRUE(NetAddrEqualHost(&a, &b));
    EXPECT_EQ(NetAddrCompare(&a, &a), 0);

    // The setter and getter speak host order, while the field itself holds network order.
    NetAddrSetPort(&a, 0xABCD);
    EXPECT_EQ(NetAddrGetPort(&a), 0xABCDu);
    EXPECT_EQ(a.port, htons(0xABCD));
}

TEST(NetAddrDeathTest, FormatAndArgumentsAreChecked) {
    NetAddr addr{};
    char16_t buffer[32];
    // The pattern is a regular expression, hence the escaped parentheses. Format 2 is the first
    // value past the end of the format table.
    EXPECT_DEATH(NetAddrToString(&addr, buffer, 32, 2), "format < arrsize\\(s_fmts\\)");
    EXPECT_DEATH(NetAddrToString(&addr, nullptr, 32, 0), "str");
    EXPECT_DEATH(NetAddrParse(nullptr, u"1.2.3.4", 1), "addr");
    // The cast picks the wide overload; a bare nullptr would fit the narrow one as well.
    EXPECT_DEATH(NetAddrParse(&addr, static_cast<const char16_t*>(nullptr), 1), "str");
}
