/*
 * Copies a chat line character by character, looks up the script of each one and puts "#" over
 * those the territory's row does not admit, gathering the reasons as bits. Ideographs are judged
 * by their language mask, other scripts by one bit each. The loop ends at the terminator or at the
 * destination's bound, so src is not read past maxDstChars characters.
 */
#include "net/gamelib/gmchattext.h"

#include "base/rtl/char.h"
#include "base/rtl/charcjk.h"
#include "base/rtl/err.h"

namespace {

constexpr int SCRIPT_CONTROL = 0;
constexpr int SCRIPT_IDEOGRAPH = 11;

// Bit n of scripts admits script n: 0x1E admits scripts 1 to 4. Script 11 is decided by
// ideographMask instead.
struct TerritoryScripts {
    uint32_t scripts;
    uint32_t ideographMask;
};
constexpr unsigned CHAT_TERRITORIES = 8;
constexpr TerritoryScripts s_territories[CHAT_TERRITORIES] = {
    {0x1E, 0},       {0x17C76, 0x03}, {0x1E, 0},       {0x16A76, 0x10},
    {0x1E9FE, 0x0C}, {0x16856, 0xC0}, {0x16856, 0xC0}, {0xFFFFFFFF, 0xFFFFFFFF},
};

} // namespace

unsigned GmChatTextValidate(char16_t* dst, const char16_t* src, unsigned maxDstChars,
                            unsigned territory, bool allScripts, uint32_t* failureFlags) {
    ASSERTMSG(dst, "dst");
    ASSERTMSG(maxDstChars, "maxDstChars");
    ASSERTMSG(src, "src");
    ASSERTMSG(failureFlags, "failureFlags");

    const TerritoryScripts& allowed =
        allScripts ? s_territories[CHAT_TERRITORIES - 1]
                   : s_territories[territory < CHAT_TERRITORIES ? territory : 0];
    uint32_t failed = 0;
    // Chat repeats characters, so the last script found is kept.
    char16_t cachedChar = 0;
    int cachedScript = SCRIPT_CONTROL;
    bool terminated = false;
    for (unsigned i = 0; i < maxDstChars; ++i) {
        const char16_t ch = src[i];
        dst[i] = ch;
        if (!ch) {
            terminated = true;
            break;
        }
        // The terminator has left the loop by now, so the first character differs from the initial
        // zero and is looked up.
        if (ch != cachedChar) {
            cachedChar = ch;
            cachedScript = CharGetScript(ch);
        }
        const int script = cachedScript;
        // Must come before the shift below, which is undefined for a negative script.
        if (script < 0 || script == SCRIPT_CONTROL) {
            dst[i] = u'#';
            failed |= CHAT_FAIL_BAD_CHAR;
        } else if (script == SCRIPT_IDEOGRAPH) {
            if (!(CharCjkLanguageMask(ch) & allowed.ideographMask)) {
                dst[i] = u'#';
                failed |= CHAT_FAIL_FOREIGN;
            }
        } else if (!(allowed.scripts & (1u << script))) {
            dst[i] = u'#';
            failed |= CHAT_FAIL_FOREIGN;
        }
    }
    if (!terminated) {
        dst[maxDstChars - 1] = 0;
        failed |= CHAT_FAIL_TOO_LONG;
    }
    *failureFlags = failed;
    return failed ? CHAT_RESULT_INVALID : 0;
}
