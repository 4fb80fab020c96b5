/*
 * Checks the binary blobs that carry account and character preferences: the exact bytes a save
 * produces, what a load takes from whole or damaged data, and how blobs of older versions are
 * converted. A blob is a 16-bit version word followed by tagged records. The tests fill the
 * preference store, save it and read the bytes from PrefServerLog, or build bytes by hand and pass
 * them to PrefLoadBlob or the upgrade functions. The store outlives a save, so a test that reloads
 * its own blob calls PrefResetForTest and then PrefInit in between, or old values would satisfy
 * the checks.
 */
#include "base/rtl/array.h"
#include "base/rtl/str.h"
#include "pref/pref.h"
#include "pref/pref_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A record with its header.
Bytes Rec(char tag, const Bytes& content) {
    // The length goes low byte first and leaves out the three header bytes. A content above 65535
    // bytes would lose the high bits of its size.
    Bytes b = {uint8_t(tag), uint8_t(content.size()), uint8_t(content.size() >> 8)};
    b.insert(b.end(), content.begin(), content.end());
    return b;
}
// Order matters to the cases built with this: decoding stops at the first damaged record, so what
// stands before it is applied and what follows is not.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}
// An 'f' record naming one key, on or off.
Bytes FlagRec(uint32_t key, bool on) {
    // Each of the two bit sets takes n bytes, whole 32-bit words up to the one holding the key.
    // Key 72 gives n = 12, with its present bit in c[10] and its on bit in c[22], bit 0 both
    // times.
    const uint32_t n = 4 * (1 + key / 32);
    Bytes c(1 + 2 * n, 0);
    c[0] = uint8_t(n);
    c[1 + key / 8] = uint8_t(1u << (key % 8));
    if (on)
        c[1 + n + key / 8] = uint8_t(1u << (key % 8));
    return Rec('f', c);
}
// Version words of the current account and character blobs, low byte first.
const Bytes V8 = {8, 0};
const Bytes V5 = {5, 0};

void SetWindow(uint32_t pref, uint32_t flags, float left, float bottom, float right, float top) {
    const PrefWindow window = {flags, left, bottom, right, top};
    PrefStoreWindow(pref, &window, false);
}

// Every account window hidden from the blob (visible and placed by its form).
void HideAccountWindows() {
    // Windows 70 and 93 are skipped because they are not account windows; 93 appears in the
    // character blob below.
    for (uint32_t pref = 0; pref < PREF_WINDOWS; ++pref)
        if (pref != 70 && pref != 93)
            SetWindow(pref, PREF_WINDOW_VISIBLE | PREF_WINDOW_FORM, 0, 0, 0, 0);
}

// The account state whose blob the known bytes below describe.
void SetAccountState() {
    PrefInit();
    uint32_t keys[KEYS];
    // Starting from the current bindings leaves the other keys at their defaults, so just entries
    // 5 and 116 reach the 'K' record. The value 0x102 needs both bytes of its entry.
    std::memcpy(keys, PrefGetKeyBindings(), sizeof keys);
    keys[5] = 9;
    keys[116] = 0x102;
    PrefStoreKeyBindings(keys, false);
    PrefStoreString(PREF_STRING_SLOT_ORDER, u"ab", false);
    PrefStoreValue(PREF_VALUE_SKILL_LIST_SORT_METHOD, 3, false); // stored as 7
    // These values sit at the edges of the encoded widths: 7 fits in 4 bits, 8 and 127 take 8, 128
    // takes 16 and 32768 takes 32. A width is usable while its top bit stays clear.
    PrefStoreValue(3, 8, false);
    PrefStoreValue(4, 127, false);
    PrefStoreValue(5, 128, false);
    PrefStoreValue(6, 7, false);
    PrefStoreValue(29, 32768, false);
    PrefStoreValue(PREF_VALUE_CLOCK_MODE, 2, false);
    // Must come before the SetWindow calls, which bring windows 0 to 2 back into the blob.
    HideAccountWindows();
    // Each axis is written as a position and a size, as signed bytes if both fit and in 16 bits
    // otherwise. Here x is 10 and 110 - 10 = 100, y is 20 and 40 - 20 = 20.
    SetWindow(0, PREF_WINDOW_VISIBLE | PREF_WINDOW_LEFT | PREF_WINDOW_BOTTOM, 10, 20, 110, 40);
    // With right and top anchors the position comes from those fields and the size leads back to
    // left and bottom: 200 and 260 - 200 = 60, then 5 and 50 - 5 = 45.
    SetWindow(1, PREF_WINDOW_RIGHT | PREF_WINDOW_TOP, 260, 50, 200, 5);
    // Without an anchor the second number is the sum of the two edges: 7 - 5 = 2 for x. For y, 4 -
    // 130 = -126 is negative and becomes 0, and -130 is too low for a signed byte.
    SetWindow(2, PREF_WINDOW_VISIBLE, -5, -130, 7, 4);
}

// Bit k of byte i in a bit set stands for key 8 * i + k, so 0x86 in byte 6 of the window set names
// keys 49, 50 and 55. Values form a stream of bits, lowest first and without padding: a 2-bit
// code, 0 to 3 for 4, 8, 16 or 32 bits, then the value. Key 29 starts at byte 0x21: code 1, then
// 0x21 >> 2 = 8, with the two top bits taken from the next byte.
const Bytes KNOWN_ACCT = {
    0x08, 0x00,
    // Flags: 16 bytes of present keys, 16 of those on.
    'f', 0x21, 0x00, 0x10, 0x38, 0x43, 0x7f, 0xde, 0x68, 0x8e, 0xf5, 0x93, 0xff, 0xff, 0x00, 0xc1,
    0x3f, 0x00, 0x00, 0x00, 0x18, 0x42, 0x00, 0x1e, 0x00, 0x80, 0x00, 0x10, 0x00, 0x3c, 0x00, 0x01,
    0x00, 0x00, 0x00, 0x00,
    // Key bindings that differ from the defaults.
    'K', 0x0a, 0x00, 0x02, 0x00, 0x05, 0x00, 0x09, 0x00, 0x74, 0x00, 0x02, 0x01,
    // SlotOrder with its terminator.
    's', 0x07, 0x00, 0x03, 'a', 0x00, 'b', 0x00, 0x00, 0x00,
    // Values of keys 24-27, 29-33 and 40, widths 4 bits (below 8) to 32 bits.
    'v', 0x17, 0x00, 0x08, 0x00, 0x00, 0x00, 0xef, 0x03, 0x01, 0x00, 0x00, 0x08, 0x87, 0x00, 0x21,
    0xf4, 0x27, 0x20, 0x00, 0x37, 0x00, 0x20, 0x00, 0x00, 0x02,
    // Windows of keys 49, 50 and 55.
    'w', 0x1c, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x86, 0x00, 0x67, 0x0a, 0x64, 0x14,
    0x14,                                     // left/bottom anchored, byte pairs
    0x58, 0xc8, 0x00, 0x3c, 0x00, 0x05, 0x2d, // right/top: x at 200 takes 16 bits
    0x21, 0xfb, 0x02, 0x7e, 0xff, 0x00, 0x00, // no anchor; y size -126 written as 0
};

// Comparing the whole blob also fixes the order of the records: flags, keys, strings, values,
// windows.
TEST_F(PrefRecordTest, AccountBlobHasKnownBytes) {
    SetAccountState();
    PrefSaveBlob(PREF_LOCATION_ACCT);
    EXPECT_EQ(PrefServerLog::acctSends, 1);
    EXPECT_EQ(PrefServerLog::charSends, 0);
    EXPECT_EQ(PrefServerLog::acct, KNOWN_ACCT);
}

// This blob has no key record, yet it keeps the empty string and value records. Window 93 has key
// 94, bit 6 of byte 11, so the window set needs 12 bytes. The y position 300 does not fit in a
// signed byte, which puts the y size in 16 bits as well.
TEST_F(PrefRecordTest, CharacterBlobHasKnownBytes) {
    PrefInit();
    SetWindow(93, PREF_WINDOW_VISIBLE | PREF_WINDOW_LEFT | PREF_WINDOW_BOTTOM, 10, 300, 110, 500);
    PrefSaveBlob(PREF_LOCATION_CHAR);
    const Bytes expected = {
        0x05, 0x00,                                                 //
        'f',  0x11, 0x00, 0x08, 0xc0, 0x3c, 0x00, 0x00, 0x10, 0x00, //
        0x00, 0x04, 0x40, 0x3c, 0x00, 0x00, 0x10, 0x00, 0x00, 0x04, //
        's',  0x00, 0x00,                                           // no character strings
        'v',  0x01, 0x00, 0x00,                                     // nor values
        'w',  0x14, 0x00, 0x0c, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, //
        0x00, 0x00, 0x00, 0x00, 0x00, 0x40,                         // key 94
        0x27, 0x0a, 0x64, 0x2c, 0x01, 0xc8, 0x00,                   // x bytes, y 16 bits
    };
    EXPECT_EQ(PrefServerLog::chr, expected);
    EXPECT_EQ(PrefServerLog::acctSends, 0);
}

TEST_F(PrefRecordTest, ALongestStringKeepsEveryUnit) {
    PrefInit();
    // A string's count is one byte and normally includes the terminator, which 255 units leave no
    // room for. The different last unit reveals a string cut by one.
    std::u16string text(255, u'x');
    text[254] = u'y';
    PrefStoreString(PREF_STRING_SLOT_ORDER, text.c_str(), false);
    PrefSaveBlob(PREF_LOCATION_ACCT);
    // Empties the store so that the text can only come from the blob.
    PrefResetForTest();
    PrefInit();
    PrefLoadBlob(PREF_LOCATION_ACCT, uint32_t(PrefServerLog::acct.size()),
                 PrefServerLog::acct.data());
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_SLOT_ORDER)), text);
}

TEST_F(PrefRecordTest, DecodingRestoresTheStoreAndSkipsUnknownRecords) {
    SetAccountState();
    PrefSaveBlob(PREF_LOCATION_ACCT);
    Bytes blob = PrefServerLog::acct;
    PrefWindow saved[2];
    PrefGetWindow(0, &saved[0]);
    PrefGetWindow(1, &saved[1]);
    const uint32_t flag18 = PrefGetFlag(18);

    // An unknown record of length 3 before the windows.
    const Bytes z = Rec('z', {1, 2, 3});
    // The window record is the last one and takes 3 header bytes plus 0x1c = 28 bytes of content,
    // 31 in all. A change to the windows in SetAccountState changes this number.
    const size_t w = blob.size() - 31;
    ASSERT_EQ(blob[w], 'w');
    blob.insert(blob.begin() + ptrdiff_t(w), z.begin(), z.end());

    PrefResetForTest();
    PrefInit();
    HideAccountWindows();
    // Flag 18 starts out opposite to its saved state, so the check below passes only if the load
    // really sets it.
    PrefStoreFlag(18, !flag18, false);
    PrefLoadBlob(PREF_LOCATION_ACCT, uint32_t(blob.size()), blob.data());
    EXPECT_EQ(PrefGetFlag(18), flag18);
    EXPECT_EQ(PrefGetKeyBindings()[5], 9u);
    EXPECT_EQ(PrefGetKeyBindings()[116], 0x102u);
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_SLOT_ORDER)), u"ab");
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD), 3u);
    // The blob carries the stored form, 7, while the getter gives back the 3 that was set; both
    // must survive.
    EXPECT_EQ(PrefGetValueStored(PREF_VALUE_SKILL_LIST_SORT_METHOD), 7u);
    const uint32_t values[][2] = {{3, 8}, {4, 127}, {5, 128}, {6, 7}, {29, 32768}, {40, 2}};
    for (const auto& v : values)
        EXPECT_EQ(PrefGetValue(v[0]), v[1]) << v[0];
    // Window 2 is not compared, because its y size was written as 0 and cannot come back as it
    // was.
    for (uint32_t i = 0; i < 2; ++i) {
        PrefWindow window;
        PrefGetWindow(i, &window);
        EXPECT_TRUE(PrefWindowEqual(window, saved[i])) << i;
    }
    EXPECT_FALSE(Logged("Pref:"));
}

// What a decoding case checks afterwards: 'f' flag, 'k' key binding, 'v' client value,
// 's' string length, 'w' window flags, 'x' window left, 'y' window bottom.
struct Expect {
    char kind;
    uint32_t id;
    uint32_t value;
};

// The field logged says whether the load must report a problem. An empty expects means that the
// report alone is checked.
struct DecodeCase {
    const char* name;
    uint32_t location;
    Bytes blob;
    bool logged;
    std::vector<Expect> expects;
};

// Coordinates pass through int32_t, which drops a fraction and gives negative ones a defined
// unsigned form. An unknown kind yields 0xDEAD, which no case expects, so a mistyped kind fails.
uint32_t Actual(const Expect& e) {
    PrefWindow window;
    switch (e.kind) {
    case 'f':
        return PrefGetFlag(e.id);
    case 'k':
        return PrefGetKeyBindings()[e.id];
    case 'v':
        return PrefGetValue(e.id);
    case 's':
        return StrLen(PrefGetString(e.id));
    case 'w':
        PrefGetWindow(e.id, &window);
        return window.flags;
    case 'x':
        PrefGetWindow(e.id, &window);
        return uint32_t(int32_t(window.left));
    case 'y':
        PrefGetWindow(e.id, &window);
        return uint32_t(int32_t(window.bottom));
    }
    return 0xDEAD;
}

// Many records here have a length of 0 and are still read, since a known record is measured by its
// own counts and bit sets; the length serves to step over unknown tags. Damage does not undo
// entries already read: with key index 117, binding 5 is already 9, but binding 7 and the flag
// record after it are never reached. Data meant for the other location is no damage, so it is
// passed over without a report.
TEST_F(PrefRecordTest, DecodingRefusesDamagedDataAndKeepsWhatCameBefore) {
    // Account flag 0 has key 72 (default off); character flag 49 key 7 (default off), flag 48
    // key 6 (default on). Window 0 has key 49.
    const DecodeCase cases[] = {
        {"one byte", PREF_LOCATION_ACCT, {8}, true, {}},
        {"too new", PREF_LOCATION_ACCT, Cat({{9, 0}, FlagRec(72, true)}), true, {{'f', 0, 0}}},
        {"version 0 is not used",
         PREF_LOCATION_ACCT,
         Cat({{0, 0}, FlagRec(72, true)}),
         true,
         {{'f', 0, 0}}},
        {"character version 1 is not used",
         PREF_LOCATION_CHAR,
         Cat({{1, 0}, {'f', 0x80, 0}}),
         true,
         {{'f', 49, 0}}},
        {"header cut after a good record",
         PREF_LOCATION_ACCT,
         Cat({V8, FlagRec(72, true), {'f', 1}}),
         true,
         {{'f', 0, 1}}},
        {"flag bit sets cut",
         PREF_LOCATION_ACCT,
         Cat({V8, {'f', 0, 0, 10}, Bytes(10, 0xFF), Bytes(9, 0xFF)}),
         true,
         {{'f', 0, 0}}},
        {"flags of the other location are ignored",
         PREF_LOCATION_ACCT,
         Cat({V8, FlagRec(7, true)}),
         false,
         {{'f', 49, 0}}},
        {"key count beyond the entries installs those read",
         PREF_LOCATION_ACCT,
         Cat({V8, {'K', 0, 0, 3, 0, 5, 0, 9, 0, 6, 0, 10, 0}}),
         true,
         {{'k', 5, 9}, {'k', 6, 10}, {'k', 7, 7}}},
        {"key index 117 stops the record and the blob",
         PREF_LOCATION_ACCT,
         Cat({V8, {'K', 0, 0, 3, 0, 5, 0, 9, 0, 117, 0, 1, 0, 7, 0, 1, 0}, FlagRec(72, true)}),
         true,
         {{'k', 5, 9}, {'k', 7, 7}, {'f', 0, 0}}},
        {"short key form",
         PREF_LOCATION_ACCT,
         Cat({V8, Rec('k', {2, 5, 9, 6, 10})}),
         false,
         {{'k', 5, 9}, {'k', 6, 10}}},
        {"character keys change nothing",
         PREF_LOCATION_CHAR,
         Cat({V5, Rec('K', {1, 0, 5, 0, 9, 0}), FlagRec(7, true)}),
         false,
         {{'k', 5, 5}, {'f', 49, 1}}},
        {"string count beyond the data",
         PREF_LOCATION_ACCT,
         Cat({V8, {'s', 0, 0, 5, 'a', 0, 'b', 0}}),
         true,
         {{'s', 1, 0}}},
        {"string without terminator ends at its count",
         PREF_LOCATION_ACCT,
         Cat({V8, Rec('s', {2, 'a', 0, 'b', 0}), FlagRec(72, true)}),
         false,
         {{'s', 1, 2}, {'f', 0, 1}}},
        {"string ends at its first zero",
         PREF_LOCATION_ACCT,
         Cat({V8, Rec('s', {3, 'a', 0, 0, 0, 'b', 0})}),
         false,
         {{'s', 1, 1}}},
        {"value bit set cut", PREF_LOCATION_ACCT, Cat({V8, {'v', 0, 0, 8, 0, 0, 0}}), true, {}},
        {"value stream runs out",
         PREF_LOCATION_ACCT,
         Cat({V8, {'v', 0, 0, 4, 0, 0, 0, 0x60, 0x14}}),
         true,
         {{'v', 3, 5}, {'v', 4, 7}}},
        {"values of other locations still take their bits",
         PREF_LOCATION_ACCT,
         Cat({V8, {'v', 0, 0, 4, 0x02, 0, 0, 0x20, 0x0C, 0x05}, FlagRec(72, true)}),
         false,
         {{'v', 13, 0}, {'v', 3, 5}, {'f', 0, 1}}},
        {"window entry cut",
         PREF_LOCATION_ACCT,
         Cat({V8, {'w', 0, 0, 8, 0, 0, 0, 0, 0, 0, 0x02, 0, 0x67, 10, 100, 20}}),
         true,
         {{'w', 0, 3}}},
        {"window anchored right and top",
         PREF_LOCATION_ACCT,
         Cat({V8, Rec('w', {8, 0, 0, 0, 0, 0, 0, 0x02, 0, 0x18, 0xC8, 0, 0x3C, 0, 5, 0, 0x2D, 0})}),
         false,
         {{'w', 0, 0x30}, {'x', 0, 260}, {'y', 0, 50}}},
        {"unknown record longer than the data",
         PREF_LOCATION_ACCT,
         Cat({V8, FlagRec(72, true), {'z', 5, 0, 1, 2}}),
         true,
         {{'f', 0, 1}}},
    };
    // Two of the value cases by hand: in 0x14 the code is 0 and the value 0x14 >> 2 = 5, then the
    // next value lacks its bits and value 4 keeps its default 7. In 0x0C, 0x05 the first value, 3,
    // belongs to a character preference and is dropped, but its 6 bits must be consumed for the 5
    // to be read correctly.
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        PrefResetForTest();
        PrefInit();
        // Cleared for each case so that a message from an earlier one cannot count for this one.
        EventLogCapture::lines.clear();
        PrefLoadBlob(c.location, uint32_t(c.blob.size()), c.blob.data());
        EXPECT_EQ(Logged("Pref:"), c.logged);
        for (const Expect& e : c.expects)
            EXPECT_EQ(Actual(e), e.value) << e.kind << " " << e.id;
    }
}

// The resets do not add up over versions: version 4 resets windows 18 and 56 but leaves 7, 73 and
// 55, which belong to versions 5, 6 and 7.
TEST_F(PrefRecordTest, OlderAccountBlobsResetTheWindowsTheirVersionChanged) {
    struct ResetCase {
        Bytes blob;
        std::vector<uint32_t> reset;
    };
    const ResetCase cases[] = {
        {{4, 0}, {18, 56}}, {{5, 0}, {7}}, {{6, 0}, {73}},
        {{7, 0}, {55}},     {{8, 0}, {}},  {{4, 0, 'f', 1}, {}}, // a damaged record skips the reset
    };
    const uint32_t watched[] = {7, 18, 55, 56, 73};
    for (const ResetCase& c : cases) {
        PrefResetForTest();
        PrefInit();
        // Gives each watched window a state other than its default, so that a reset can be told
        // from a window left alone.
        for (uint32_t pref : watched)
            SetWindow(pref, PREF_WINDOW_LEFT, 1, 2, 3, 4);
        PrefLoadBlob(PREF_LOCATION_ACCT, uint32_t(c.blob.size()), c.blob.data());
        for (uint32_t pref : watched) {
            const bool reset = std::find(c.reset.begin(), c.reset.end(), pref) != c.reset.end();
            EXPECT_EQ(PrefIsWindowDefault(pref), reset)
                << "version " << int(c.blob[0]) << " window " << pref;
        }
    }
}

// The field reached is the version at which conversion ended; when a step fails, it is the version
// that step started from.
struct UpgradeCase {
    const char* name;
    bool account;
    uint32_t from;
    Bytes input;
    uint32_t reached;
    Bytes output; // checked when the current version is reached
};

// Old records carry no length, so a converter must understand each one to find the next, and an
// unknown tag or a cut entry stops it. In the "account 3" window case, bits 23 and 30 lose their
// visible bit (0x61 to 0x60, 0x01 to 0x00) while 16 and 22 keep it, and the added length is 1 + 4
// + 3 * 5 + 9 = 29. Character version 4 lists windows by count and key instead of a bit set.
TEST_F(PrefRecordTest, UpgradesConvertOldBlobsStepByStep) {
    Bytes manyPairs = {2, 0, 7};
    // Fills in 256 key pairs, one more than a one-byte count can express, so the conversion has to
    // stop at version 2.
    manyPairs.resize(3 + 2 * 256, 1);
    const UpgradeCase cases[] = {
        {"account 1",
         true,
         1,
         {1, 0, 'f', 0x18, 0, 'k', 1, 5, 9},
         8,
         {8, 0, 'f', 5, 0, 2, 0x78, 0, 0x58, 0, 'k', 3, 0, 1, 5, 9}},
        {"account 3 hides windows 44 to 72",
         true,
         3,
         {3,    0, 'w', 4, 0, 0,    0xC1, 0x40, 0x61, 1, 2, 3, 4, 0x61, 1,   2, 3,   4,
          0x61, 1, 2,   3, 4, 0x01, 1,    0,    2,    0, 3, 0, 4, 0,    's', 1, 'A', 0},
         8,
         {8,    0, 'w', 29, 0, 4,    0, 0, 0xC1, 0x40, 0x61, 1, 2, 3, 4,   0x61, 1, 2, 3,   4,
          0x60, 1, 2,   3,  4, 0x00, 1, 0, 2,    0,    3,    0, 4, 0, 's', 3,    0, 1, 'A', 0}},
        {"account 5", true, 5, {5, 0, 0xAA, 0xBB}, 8, {8, 0, 0xAA, 0xBB}},
        {"account 0", true, 0, {0, 0}, 0, {}},
        {"account 1 with the word of version 2", true, 1, {2, 0}, 1, {}},
        {"account 2 flags cut", true, 2, {2, 0, 'f', 1, 2, 3}, 2, {}},
        {"account 3 tag unknown then", true, 3, {3, 0, 'v', 0}, 3, {}},
        {"account 3 window entry cut", true, 3, {3, 0, 'w', 1, 0x01, 0x61, 1, 2, 3}, 3, {}},
        {"character 2",
         false,
         2,
         {2, 0, 7, 1, 2, 3, 4, 5},
         5,
         {5, 0, 'f', 5, 0, 2, 0x38, 0, 0x38, 0}},
        {"character 3",
         false,
         3,
         {3, 0, 'f', 0x10, 0, 'k', 1, 1, 2},
         5,
         {5, 0, 'f', 5, 0, 2, 0x10, 0, 0x10, 0}},
        {"character 4 drops keys and windows",
         false,
         4,
         {4, 0, 'w', 1, 5, 0x60, 1, 2, 3, 4, 'k', 0, 'f', 1, 0, 2, 0},
         5,
         {5, 0, 'f', 5, 0, 2, 1, 0, 2, 0}},
        {"character 4 window entry cut", false, 4, {4, 0, 'w', 1, 5, 0x00, 1, 2, 3, 4}, 4, {}},
        {"character 2 without its bits", false, 2, {2, 0}, 2, {}},
        {"character 2 with more pairs than a count holds", false, 2, manyPairs, 2, {}},
        {"character 1", false, 1, {1, 0, 'f', 0, 0}, 1, {}},
    };
    for (const UpgradeCase& c : cases) {
        SCOPED_TRACE(c.name);
        CArray<uint8_t> out(256);
        const uint32_t from = c.from;
        const uint32_t reached =
            c.account ? PrefUpgradeAccount(from, uint32_t(c.input.size()), c.input.data(), &out)
                      : PrefUpgradeCharacter(from, uint32_t(c.input.size()), c.input.data(), &out);
        EXPECT_EQ(reached, c.reached);
        // A conversion that stopped early may leave anything in out, so the bytes are compared
        // only at the current version.
        if (reached == (c.account ? PREF_BLOB_VERSION_ACCT : PREF_BLOB_VERSION_CHAR)) {
            EXPECT_EQ(Bytes(out.begin(), out.end()), c.output);
        }
    }
}

TEST_F(PrefRecordTest, ConvertedBlobsAreDecoded) {
    PrefInit();
    // Version 1: flag keys 3 to 6 present; key 4 (flag 47) and key 6 (flag 48, character:
    // ignored) from the word, key 5 (flag 22) off, key 3 (flag 23) from bit 6 inverted.
    const Bytes blob = {1, 0, 'f', 0x00, 0x00, 'k', 1, 5, 9};
    PrefStoreFlag(23, 0, false);
    PrefStoreFlag(47, 0, false);
    // Loading an old blob converts it first and then decodes the result, without any report.
    PrefLoadBlob(PREF_LOCATION_ACCT, uint32_t(blob.size()), blob.data());
    EXPECT_EQ(PrefGetFlag(23), 0u); // bit 3 clear in 0x40
    EXPECT_EQ(PrefGetFlag(47), 0u);
    // Shows that the old 'k' record, which had no length, came through the conversion.
    EXPECT_EQ(PrefGetKeyBindings()[5], 9u);
    EXPECT_FALSE(Logged("Pref:"));
}

using PrefRecordDeathTest = PrefRecordTest;

TEST_F(PrefRecordDeathTest, OnlyServerLocationsHaveBlobs) {
    PrefInit();
    // The blob itself is valid, so only the location can end the process.
    const Bytes blob = V8;
    EXPECT_DEATH(PrefLoadBlob(PREF_LOCATION_LOCAL, 2, blob.data()),
                 "No valid case for switch variable 'location'");
    // The bars are escaped because the expected message is a regular expression.
    EXPECT_DEATH(PrefSaveBlob(PREF_LOCATION_LOCAL),
                 "location == PREF_LOCATION_ACCT \\|\\| location == PREF_LOCATION_CHAR");
}

} // namespace
