/*
 * Turns key codes into coded texts for display and holds the default bindings. Both lookups check
 * the code first, then take a text id from the loaded constant tables and add what that text
 * needs: a number from a key range, a group number or the key's own character. A code out of
 * range, or a table without the row, falls back to the id TEXTSTRS, so the encoder gets an id in
 * either case.
 */
#include "const/constkey.h"

#include "os/osinput.h"
#include "os/systime.h"
#include "base/rtl/str.h"
#include "text/coded.h"
#include "const/const_local.h"

#include <iterator>

namespace {

// Control keys that share a text and take their number in a range (parameter 1) and, for the
// hero groups, a group number (parameter 2).
struct KeyRange {
    uint32_t first, last, number, group;
};
// The ranges do not overlap, so a key matches one row at most and their order is free. Key 201
// gives 201 - 198 + 9 = 12.
constexpr KeyRange s_keyRanges[] = {
    {129, 132, 1, 0}, {150, 157, 1, 0}, {198, 201, 9, 0}, {164, 171, 1, 0},
    {180, 181, 1, 0}, {229, 236, 1, 1}, {237, 244, 1, 2}, {245, 252, 1, 3},
    {262, 269, 1, 4}, {270, 277, 1, 5}, {278, 285, 1, 6}, {286, 293, 1, 7},
};

// Indexed by engine key. Values below 117 are engine keys, values from 128 up are control keys.
constexpr uint32_t s_defaultKeyMap[CONST_ENGINE_KEYS] = {
    137, 148, 208, 160, 147, 5,   6,   7,   8,   175, 158, 11,  12,  149, 195, 192, 174,
    161, 190, 19,  136, 128, 149, 23,  24,  25,  26,  27,  172, 162, 163, 173, 129, 130,
    131, 132, 178, 179, 180, 181, 184, 228, 141, 135, 116, 116, 116, 116, 48,  164, 165,
    166, 167, 168, 169, 170, 171, 57,  116, 116, 116, 116, 116, 116, 116, 162, 194, 147,
    163, 146, 160, 186, 138, 139, 218, 143, 142, 140, 185, 189, 191, 145, 183, 172, 159,
    182, 188, 173, 177, 253, 144, 91,  92,  93,  94,  95,  96,  97,  98,  99,  100, 101,
    102, 103, 104, 136, 106, 116, 116, 116, 110, 111, 116, 187, 116, 187, 116,
};
static_assert(std::size(s_defaultKeyMap) == KEYS);

// A control key's text id (0 the short text, 1 the long name) with its range numbers.
const char16_t* ControlKeyText(uint32_t key, uint32_t which) {
    // Row 0 belongs to key 128, so key 150 reads row 22.
    const uint32_t(*info)[2] = ConstRow<uint32_t[2]>(CONST_TABLE_KEY_INFO, key - CONST_KEY_FIRST);
    const uint32_t text = info ? (*info)[which] : TEXTSTRS;
    for (const KeyRange& r : s_keyRanges) {
        if (key < r.first || key > r.last)
            continue;
        const uint32_t number = key - r.first + r.number;
        if (r.group)
            return TextEncode(text, TEXT_PARAM_NUM1, number, TEXT_PARAM_NUM1 + 1, r.group, 0);
        return TextEncode(text, TEXT_PARAM_NUM1, number, 0);
    }
    return TextEncodeId(text);
}

} // namespace

const char16_t* ConstKeyGetName(uint32_t key) {
    if (key < CONST_KEY_FIRST || key >= CONST_KEY_TERM) {
        ConstLogBadArg("control key", key);
        return TextEncodeId(TEXTSTRS);
    }
    return ControlKeyText(key, 1);
}

const char16_t* ConstKeyGetText(uint32_t key) {
    // Codes 117 to 127 lie between the two kinds of key and name nothing.
    if (key >= CONST_KEY_TERM || (key >= KEYS && key < CONST_KEY_FIRST)) {
        ConstLogBadArg("key", key);
        return TextEncodeId(TEXTSTRS);
    }
    if (key >= CONST_KEY_FIRST)
        return ControlKeyText(key, 0);
    const uint32_t name = ConstWord(CONST_TABLE_KEY_NAME, key, TEXTSTRS);
    // The keypad's keys (91..106) are always named.
    if (key < KEY_PAD_PLUS || key > KEY_PAD_MINUS) {
        const unsigned ch = OsKeyToChar(key);
        // Space, control characters and DEL have nothing to show, so these keys fall through to
        // the plain name.
        if (ch > 32 && ch != 127) {
            // The key's own character, put into its name's text.
            const char16_t literal[2] = {char16_t(ch), 0};
            return TextEncode(name, TEXT_PARAM_LITERAL1, literal, 0);
        }
    }
    // Keys 32 to 43 count from 1 to 12, keys 95 to 104 from 0 to 9 and keys 107 to 111 from 1 to
    // 5.
    if (key >= 32 && key <= 43)
        return TextEncode(name, TEXT_PARAM_NUM1, key - 31, 0);
    if (key >= 95 && key <= 104)
        return TextEncode(name, TEXT_PARAM_NUM1, key - 95, 0);
    if (key >= 107 && key <= 111)
        return TextEncode(name, TEXT_PARAM_NUM1, key - 106, 0);
    return TextEncodeId(name);
}

const uint32_t* ConstKeyGetDefaultMap() {
    return s_defaultKeyMap;
}
