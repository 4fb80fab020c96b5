/*
 * Checks names against the rules of a naming mode, and tidies or checks related text. Each
 * character of a name gets a class from the mode's classifier, the class is tested against the one
 * before it, and all classes met are gathered in a mask from which the failed rules follow;
 * characters at fault are shown as "#". The creator entry points only choose lengths, rules and
 * flags before that common validation. Space collapsing and the e-mail check are separate and use
 * none of the mode tables. The tables are constant, so the calls keep no state between them.
 */
#include "net/gamelib/gmname.h"

#include "base/rtl/char.h"
#include "base/rtl/charcjk.h"
#include "base/rtl/err.h"

namespace {

// Character classes; a class may only follow the classes of its mask.
constexpr uint32_t CLASS_INVALID = 0x01;
constexpr uint32_t CLASS_SPACE = 0x02;
constexpr uint32_t CLASS_LOWER = 0x04;
constexpr uint32_t CLASS_UPPER = 0x08;
constexpr uint32_t CLASS_DIGIT = 0x10;
constexpr uint32_t CLASS_HANGUL = 0x20;
constexpr uint32_t CLASS_HANZI = 0x40;
constexpr uint32_t CLASS_KANA = 0x80;
constexpr uint32_t CLASS_MIDDLE_DOT = 0x100;
constexpr uint32_t CLASS_PROLONGED = 0x200;
// Added to a character's own class when it follows a class it may not follow; the classifiers do
// not return it.
constexpr uint32_t CLASS_MISPLACED = 0x400;
constexpr uint32_t CLASS_ANY = 0xFFFFFFFF;

constexpr uint32_t LETTERS_ENGLISH = CLASS_SPACE | CLASS_LOWER | CLASS_UPPER;
// Space and digit are left out because in the Chinese modes either one fails the name. The mask is
// only compared with names that passed.
constexpr uint32_t LETTERS_CHINESE = CLASS_LOWER | CLASS_UPPER | CLASS_HANZI;
constexpr uint32_t LETTERS_JAPANESE = CLASS_SPACE | CLASS_LOWER | CLASS_UPPER | CLASS_HANZI |
                                      CLASS_KANA | CLASS_MIDDLE_DOT | CLASS_PROLONGED;
constexpr uint32_t LETTERS_HANGUL =
    CLASS_SPACE | CLASS_LOWER | CLASS_UPPER | CLASS_DIGIT | CLASS_HANGUL;

constexpr uint32_t NAME_RULE_FLAGS_LENGTH = NAME_RULE_FLAG_MAXIMUM_CHARS |
                                            NAME_RULE_FLAG_MINIMUM_CHARS |
                                            NAME_RULE_FLAG_NO_FOREIGN_CHARS; // 0x13

struct NameClass {
    uint32_t cls;
    // Mask of classes the previous character may have. If it shares no bit with the previous
    // class, the character is misplaced.
    uint32_t allowedAfter;
    bool hash;    // always shown as "#"
    bool doubled; // counts as two characters
};

struct ModeTable {
    uint32_t rules;
    // Shortest and longest length, the first pair for creator type 0 and the second for type 1.
    // Double characters count twice towards them.
    unsigned min0, max0, min1, max1;
};
// Indexed by mode number, so the rows must stay in the order of the NAME_MODE values.
constexpr ModeTable s_modes[NAME_MODES] = {
    {0x77, 4, 16, 4, 16}, {0x77, 3, 16, 3, 16}, {0x3B, 3, 19, 3, 31},
    {0x77, 4, 16, 4, 16}, {0x17, 3, 19, 3, 31},
};
constexpr uint32_t NAME_CHAR_RULES = 0x73;
constexpr unsigned NAME_TAG_MIN = 2;
constexpr unsigned NAME_TAG_MAX = 4;
constexpr uint32_t NAME_TAG_FLAGS = NAME_FLAG_ANY_CAPITALS | NAME_FLAG_SINGLE_WEIGHT;

constexpr unsigned TERRITORIES = 7;
constexpr unsigned s_modeList0[] = {NAME_MODE_ENGLISH};
constexpr unsigned s_modeList1[] = {NAME_MODE_HANGUL, NAME_MODE_ENGLISH};
constexpr unsigned s_modeList3[] = {NAME_MODE_CHT, NAME_MODE_ENGLISH};
constexpr unsigned s_modeList4[] = {NAME_MODE_JPN, NAME_MODE_ENGLISH};
constexpr unsigned s_modeList5[] = {NAME_MODE_CHS, NAME_MODE_ENGLISH};
struct ModeList {
    const unsigned* modes;
    unsigned count;
};
// Indexed by territory. The first mode of a list matters most, since GmNameModeGetList2 reports
// that one alone.
constexpr ModeList s_modeLists[TERRITORIES] = {
    {s_modeList0, 1}, {s_modeList1, 2}, {s_modeList0, 1}, {s_modeList3, 2},
    {s_modeList4, 2}, {s_modeList5, 2}, {s_modeList5, 2},
};

bool IsUpper(char16_t ch) {
    return ch >= u'A' && ch <= u'Z';
}
bool IsLower(char16_t ch) {
    return ch >= u'a' && ch <= u'z';
}
bool IsDigit(char16_t ch) {
    return ch >= u'0' && ch <= u'9';
}
// Tests the code range only; the classifiers also ask whether the ideograph belongs to the mode's
// language.
bool IsHanzi(char16_t ch) {
    return ch >= 0x4E00 && ch <= 0x9FA5;
}
// Stops at 0x30FA because 0x30FB and 0x30FC have classes of their own with stricter placement.
bool IsKana(char16_t ch) {
    return (ch >= 0x3041 && ch <= 0x3094) || (ch >= 0x30A1 && ch <= 0x30FA);
}
bool IsHangul(char16_t ch) {
    return ch >= 0xAC00 && ch <= 0xD7A3;
}
bool IsWhite(char16_t ch) {
    return ch == u' ' || (ch >= 9 && ch <= 13);
}

// Without NAME_FLAG_ANY_CAPITALS a capital may only start a word and a small letter may not. At
// the start, where the previous class is space, "john" becomes "#ohn"; in "JoHn" the H follows a
// small letter, giving "Jo#n". The masks include CLASS_INVALID so that one bad character does not
// make the next letter misplaced too.
NameClass ClassifyEnglish(char16_t ch, uint32_t rules, uint32_t flags) {
    if (IsUpper(ch))
        return {CLASS_UPPER,
                (flags & NAME_FLAG_ANY_CAPITALS) ? CLASS_ANY : CLASS_INVALID | CLASS_SPACE, false,
                false};
    if (IsLower(ch))
        return {CLASS_LOWER, CLASS_INVALID | CLASS_LOWER | CLASS_UPPER, false, false};
    if (ch == u' ')
        return {CLASS_SPACE, ~CLASS_SPACE, (rules & NAME_RULE_FLAG_NO_SPACES) != 0, false};
    if (IsDigit(ch))
        return {CLASS_DIGIT, CLASS_ANY, true, false};
    return {CLASS_INVALID, CLASS_ANY, true, false};
}

// The two Chinese modes share this and differ only in cjkBit, the language set an ideograph must
// belong to. 0x4F stands for invalid, space, small letter, capital and Hanzi. Without the capitals
// flag, a capital directly after a Hanzi is misplaced, while a small letter there is accepted.
NameClass ClassifyChinese(char16_t ch, uint32_t flags, uint32_t cjkBit) {
    if (IsUpper(ch))
        return {CLASS_UPPER, (flags & NAME_FLAG_ANY_CAPITALS) ? 0x4F : CLASS_INVALID | CLASS_SPACE,
                false, false};
    if (IsLower(ch))
        return {CLASS_LOWER, CLASS_INVALID | CLASS_LOWER | CLASS_UPPER | CLASS_HANZI, false, false};
    if (ch == u' ')
        return {CLASS_SPACE, CLASS_ANY, true, false};
    if (IsDigit(ch))
        return {CLASS_DIGIT, CLASS_ANY, true, false};
    // An ideograph in range but outside the language set falls through to CLASS_INVALID and is
    // hidden.
    if (IsHanzi(ch) && (CharCjkLanguageMask(ch) & cjkBit))
        return {CLASS_HANZI, CLASS_ANY, false, true};
    return {CLASS_INVALID, CLASS_ANY, true, false};
}

// Like the Chinese classifier, with kana and two marks added. Here 0xCF stands for invalid, space,
// small letter, capital, Hanzi and kana.
NameClass ClassifyJapanese(char16_t ch, uint32_t flags) {
    if (IsUpper(ch))
        return {CLASS_UPPER, (flags & NAME_FLAG_ANY_CAPITALS) ? 0xCF : CLASS_INVALID | CLASS_SPACE,
                false, false};
    if (IsLower(ch))
        return {CLASS_LOWER, CLASS_INVALID | CLASS_LOWER | CLASS_UPPER | CLASS_HANZI | CLASS_KANA,
                false, false};
    if (ch == u' ')
        return {CLASS_SPACE, CLASS_ANY, true, false};
    if (IsDigit(ch))
        return {CLASS_DIGIT, CLASS_ANY, true, false};
    if (IsHanzi(ch) && (CharCjkLanguageMask(ch) & CHAR_CJK_JAPANESE_1))
        return {CLASS_HANZI, CLASS_ANY, false, true};
    if (IsKana(ch))
        return {CLASS_KANA, CLASS_ANY, false, true};
    // 0xFC covers the classes from small letter to kana. It has neither space nor invalid, the two
    // possible starting classes, so the dot cannot open a name, and it lacks the dot itself, so
    // two in a row are refused.
    if (ch == 0x30FB)
        return {CLASS_MIDDLE_DOT, 0xFC, false, true};
    // Needs a Hanzi or kana directly before it, so this mark can neither open a name nor be
    // repeated.
    if (ch == 0x30FC)
        return {CLASS_PROLONGED, CLASS_HANZI | CLASS_KANA, false, true};
    return {CLASS_INVALID, CLASS_ANY, true, false};
}

// Digits are ordinary characters here unless the rules forbid them, and Hangul counts as one
// character, unlike Hanzi and kana in the other modes. 0x2F stands for invalid, space, small
// letter, capital and Hangul.
NameClass ClassifyHangul(char16_t ch, uint32_t rules, uint32_t flags) {
    if (IsUpper(ch))
        return {CLASS_UPPER, (flags & NAME_FLAG_ANY_CAPITALS) ? 0x2F : CLASS_INVALID | CLASS_SPACE,
                false, false};
    if (IsLower(ch))
        return {CLASS_LOWER, CLASS_INVALID | CLASS_LOWER | CLASS_UPPER | CLASS_DIGIT | CLASS_HANGUL,
                false, false};
    if (ch == u' ')
        return {CLASS_SPACE, ~CLASS_SPACE, (rules & NAME_RULE_FLAG_NO_SPACES) != 0, false};
    if (IsDigit(ch))
        return {CLASS_DIGIT, CLASS_ANY, (rules & NAME_RULE_FLAG_NO_DIGITS) != 0, false};
    if (IsHangul(ch))
        return {CLASS_HANGUL, CLASS_ANY, false, false};
    return {CLASS_INVALID, CLASS_ANY, true, false};
}

// The default branch takes the Hangul mode; GmNameValidate has already asserted that mode is in
// range.
NameClass Classify(unsigned mode, char16_t ch, uint32_t rules, uint32_t flags) {
    switch (mode) {
    case NAME_MODE_CHS:
        return ClassifyChinese(ch, flags, CHAR_CJK_CHINESE);
    case NAME_MODE_CHT:
        return ClassifyChinese(ch, flags, CHAR_CJK_COMMON);
    case NAME_MODE_ENGLISH:
        return ClassifyEnglish(ch, rules, flags);
    case NAME_MODE_JPN:
        return ClassifyJapanese(ch, flags);
    default:
        return ClassifyHangul(ch, rules, flags);
    }
}

// Stops a caller whose rules lack the bits the mode depends on. The validation enforces several
// rules without looking at the caller's bits, so the two must agree beforehand.
void AssertForcedRules(unsigned mode, uint32_t rules) {
    switch (mode) {
    case NAME_MODE_CHS:
        ASSERT((rules & NAME_RULE_FLAGS_CHS_FORCE) == NAME_RULE_FLAGS_CHS_FORCE);
        break;
    case NAME_MODE_CHT:
        ASSERT((rules & NAME_RULE_FLAGS_CHT_FORCE) == NAME_RULE_FLAGS_CHT_FORCE);
        break;
    case NAME_MODE_ENGLISH:
        ASSERT((rules & NAME_RULE_FLAGS_ENGLISH_FORCE) == NAME_RULE_FLAGS_ENGLISH_FORCE);
        break;
    case NAME_MODE_JPN:
        ASSERT((rules & NAME_RULE_FLAGS_JPN_FORCE) == NAME_RULE_FLAGS_JPN_FORCE);
        break;
    default:
        ASSERT(rules & NAME_RULE_FLAGS_LENGTH);
        break;
    }
}

uint32_t LetterMask(unsigned mode) {
    switch (mode) {
    case NAME_MODE_CHS:
    case NAME_MODE_CHT:
        return LETTERS_CHINESE;
    case NAME_MODE_ENGLISH:
        return LETTERS_ENGLISH;
    case NAME_MODE_JPN:
        return LETTERS_JAPANESE;
    default:
        return LETTERS_HANGUL;
    }
}

// The mode's own rules once the whole name is known; n is the name's length (at least 1).
uint32_t EndRules(unsigned mode, char16_t* dst, unsigned n, uint32_t allFlags, uint32_t rules,
                  uint32_t flags) {
    uint32_t failed = 0;
    // Read from dst, after hiding. A last character already shown as "#" matches none of the tests
    // below; its failure comes from the gathered classes instead.
    const char16_t last = dst[n - 1];
    switch (mode) {
    case NAME_MODE_ENGLISH:
        if (rules & NAME_RULE_FLAG_NO_SPACES) {
            if (allFlags & CLASS_SPACE)
                failed |= NAME_RULE_FLAG_NO_SPACES;
        } else {
            // A space is only known to be trailing once the name has ended, so the loop could not
            // hide it. "John " becomes "John#" and fails for that alone, because its space still
            // counts towards the word rule below.
            if (last == u' ') {
                dst[n - 1] = u'#';
                failed |= NAME_RULE_FLAG_NO_FOREIGN_CHARS;
            }
            if (!(allFlags & CLASS_SPACE) && !(flags & NAME_FLAG_ALLOW_ONE_WORD))
                failed |= NAME_RULE_FLAG_MULTIPLE_WORDS;
        }
        break;
    case NAME_MODE_CHS:
    case NAME_MODE_CHT:
        if (allFlags & CLASS_SPACE)
            failed |= NAME_RULE_FLAG_NO_SPACES;
        // One Hanzi anywhere in the name is enough; a name of Latin letters alone fails when the
        // rule is set.
        if ((rules & NAME_RULE_FLAG_NATIVE_CHARS) && !(allFlags & CLASS_HANZI))
            failed |= NAME_RULE_FLAG_NATIVE_CHARS;
        break;
    case NAME_MODE_JPN:
        // A middle dot is legal between characters but may not close the name.
        if (last == u' ' || last == 0x30FB) {
            dst[n - 1] = u'#';
            failed |= NAME_RULE_FLAG_NO_FOREIGN_CHARS;
        }
        if ((rules & NAME_RULE_FLAG_NATIVE_CHARS) && !(allFlags & (CLASS_HANZI | CLASS_KANA)))
            failed |= NAME_RULE_FLAG_NATIVE_CHARS;
        if (allFlags & CLASS_SPACE)
            failed |= NAME_RULE_FLAG_NO_SPACES;
        break;
    default:
        if (rules & NAME_RULE_FLAG_NO_SPACES) {
            if (allFlags & CLASS_SPACE)
                failed |= NAME_RULE_FLAG_NO_SPACES;
        } else if (last == u' ') {
            dst[n - 1] = u'#';
            failed |= NAME_RULE_FLAG_NO_FOREIGN_CHARS;
        }
        if ((rules & NAME_RULE_FLAG_NATIVE_CHARS) && !(allFlags & CLASS_HANGUL))
            failed |= NAME_RULE_FLAG_NATIVE_CHARS;
        break;
    }
    return failed;
}

} // namespace

// Copies and classifies in one pass, derives the failed rules from the gathered classes, and last
// hides whatever exceeds the length. Lengths are weighted: Hanzi, kana and the two Japanese marks
// count as two unless NAME_FLAG_SINGLE_WEIGHT is set. Outputs are written on every normal return,
// and dst always ends with a terminator.
void GmNameValidate(unsigned mode, char16_t* dst, const char16_t* src, unsigned maxDstChars,
                    unsigned minChars, unsigned maxValidChars, uint32_t rules, uint32_t flags,
                    uint32_t* failedRuleFlags, unsigned* vacantEnglishCount) {
    ASSERT(mode < NAME_MODES);
    ASSERTMSG(1 < maxDstChars, "1 < maxDstChars");
    ASSERTMSG(1 < maxValidChars, "1 < maxValidChars");
    AssertForcedRules(mode, rules);

    const bool singleWeight = (flags & NAME_FLAG_SINGLE_WEIGHT) != 0;
    uint32_t failed = 0;
    unsigned vacant = maxValidChars;
    // Acts as the character before the first. Space forces a capital at the start; with the
    // capitals flag, invalid lets a small letter open the name as well.
    uint32_t prevClass = (flags & NAME_FLAG_ANY_CAPITALS) ? CLASS_INVALID : CLASS_SPACE;
    uint32_t allFlags = 0;
    unsigned n = 0;
    unsigned doubled = 0;
    bool terminated = false;

    for (; n < maxDstChars; ++n) {
        const char16_t ch = src[n];
        dst[n] = ch;
        if (!ch) {
            terminated = true;
            break;
        }
        const NameClass c = Classify(mode, ch, rules, flags);
        uint32_t cls = c.cls;
        // The character's own class is kept beside the misplaced bit, so what follows is still
        // judged by it: in "JoHn" the n is accepted after the refused H.
        if (!(prevClass & c.allowedAfter)) {
            cls |= CLASS_MISPLACED;
            dst[n] = u'#';
        }
        if (c.hash)
            dst[n] = u'#';
        const bool dbl = c.doubled && !singleWeight;
        // Stops at zero instead of wrapping when the name is too long. With a maximum of 16, two
        // Hanzi leave 12.
        vacant -= vacant ? 1 : 0;
        if (dbl) {
            vacant -= vacant ? 1 : 0;
            ++doubled;
        }
        allFlags |= cls;
        // English letters may not follow CLASS_DIGIT, so a digit is passed on as invalid. "A1b"
        // then shows "A#b" instead of hiding the b as well.
        prevClass = (mode == NAME_MODE_ENGLISH && cls == CLASS_DIGIT) ? CLASS_INVALID : cls;
    }

    // No terminator within the destination: the position past the last copied character is
    // not the caller's memory, so the end is known from the loop and not read back.
    if (!terminated)
        failed |= NAME_RULE_FLAG_MAXIMUM_CHARS;
    // With a maximum of 16, eight Hanzi weigh 16 and fit, while nine weigh 18 and fail.
    const unsigned weighted = n + doubled;
    if (weighted < minChars)
        failed |= NAME_RULE_FLAG_MINIMUM_CHARS;
    // An empty name has no last character, so the end rules cannot run. It fails the mode's word
    // or native character rule directly, whatever the caller's rules say.
    if (!n) {
        failed |= (mode == NAME_MODE_ENGLISH) ? NAME_RULE_FLAG_MULTIPLE_WORDS
                                              : NAME_RULE_FLAG_NATIVE_CHARS;
    } else {
        if (weighted > maxValidChars)
            failed |= NAME_RULE_FLAG_MAXIMUM_CHARS;
        if (allFlags & (CLASS_INVALID | CLASS_MISPLACED))
            failed |= NAME_RULE_FLAG_NO_FOREIGN_CHARS;
        // Digits fail in every mode except Hangul, where the caller's rules decide.
        if ((allFlags & CLASS_DIGIT) &&
            (mode != NAME_MODE_HANGUL || (rules & NAME_RULE_FLAG_NO_DIGITS)))
            failed |= NAME_RULE_FLAG_NO_DIGITS;
        // The end rules look at the last character, which is only known when the name ended.
        if (terminated)
            failed |= EndRules(mode, dst, n, allFlags, rules, flags);
        // A name that passed must consist of the mode's letters only; anything else would mean a
        // classifier and the rules above disagree.
        if (!failed) {
            const uint32_t mask = LetterMask(mode);
            ASSERTMSG(!(allFlags & ~mask), "! (allFlags & ~MASK)");
            ASSERTMSG(allFlags & mask, "allFlags & MASK");
        }
    }

    if (failed & NAME_RULE_FLAG_MAXIMUM_CHARS) {
        // For a name that ended, this is its terminator's place. Otherwise n equals maxDstChars
        // and the last copied character gives way to the terminator.
        const unsigned end = n < maxDstChars - 1 ? n : maxDstChars - 1;
        dst[end] = 0;
        // Show the part beyond the allowed length as "#", counting double characters twice.
        unsigned remainingDouble = 0;
        if (!singleWeight) {
            // Classified from src, because dst may already hold "#" in place of a double
            // character.
            for (unsigned i = 0; i < end; ++i)
                if (Classify(mode, src[i], rules, flags).doubled)
                    ++remainingDouble;
        }
        // Walks back until the characters from 0 to pos fit. They weigh pos + 1 + remainingDouble,
        // hence the "less than" test. With a maximum of 4, three Hanzi give 2 + 3 at the last one,
        // which is hidden, then 1 + 2 at the second, which stays.
        for (unsigned pos = end; pos-- > 0;) {
            if (pos + remainingDouble < maxValidChars)
                break;
            // Done after the test, because the weight at pos includes the character itself.
            if (!singleWeight && Classify(mode, src[pos], rules, flags).doubled)
                --remainingDouble;
            dst[pos] = u'#';
        }
    }

    *failedRuleFlags = failed;
    *vacantEnglishCount = vacant;
}

namespace {

// Chooses limits, rules and flags by creatorType and passes the rest on. Types 0 and 1 differ in
// their limits alone. Any other value gets the tag settings, which do not depend on the mode: 2 to
// 4 characters, capitals anywhere, and Hanzi counted once, so four Hanzi fit.
void ValidateCreator(char16_t* dst, const char16_t* src, unsigned cchMaxDst, unsigned nameMode,
                     uint32_t* failedRuleFlags, unsigned* vacantEnglishCount, int creatorType) {
    ASSERTMSG(dst, "dst");
    ASSERTMSG(src, "src");
    ASSERTMSG(cchMaxDst, "cchMaxDst");
    ASSERTMSG(failedRuleFlags, "failedRuleFlags");
    ASSERTMSG(vacantEnglishCount, "vacantEnglishCount");
    ASSERTMSG(nameMode < NAME_MODES, "(unsigned)nameMode < NAME_MODES");
    const ModeTable& m = s_modes[nameMode];
    switch (creatorType) {
    case 0:
        GmNameValidate(nameMode, dst, src, cchMaxDst, m.min0, m.max0, m.rules, 0, failedRuleFlags,
                       vacantEnglishCount);
        break;
    case 1:
        GmNameValidate(nameMode, dst, src, cchMaxDst, m.min1, m.max1, m.rules, 0, failedRuleFlags,
                       vacantEnglishCount);
        break;
    default:
        GmNameValidate(nameMode, dst, src, cchMaxDst, NAME_TAG_MIN, NAME_TAG_MAX, NAME_CHAR_RULES,
                       NAME_TAG_FLAGS, failedRuleFlags, vacantEnglishCount);
        break;
    }
}

// Called before the limits are written, so a null pointer is reported by name.
void AssertLimits(unsigned* cchMin, unsigned* cchMax) {
    ASSERTMSG(cchMin, "cchMin");
    ASSERTMSG(cchMax, "cchMax");
}

} // namespace

void GmNameValidateCreatorType0(char16_t* dst, const char16_t* src, unsigned cchMaxDst,
                                unsigned nameMode, uint32_t* failedRuleFlags,
                                unsigned* vacantEnglishCount) {
    ValidateCreator(dst, src, cchMaxDst, nameMode, failedRuleFlags, vacantEnglishCount, 0);
}

void GmNameValidateCreatorType1(char16_t* dst, const char16_t* src, unsigned cchMaxDst,
                                unsigned nameMode, uint32_t* failedRuleFlags,
                                unsigned* vacantEnglishCount) {
    ValidateCreator(dst, src, cchMaxDst, nameMode, failedRuleFlags, vacantEnglishCount, 1);
}

void GmNameValidateCreatorType2(char16_t* dst, const char16_t* src, unsigned cchMaxDst,
                                unsigned nameMode, uint32_t* failedRuleFlags,
                                unsigned* vacantEnglishCount) {
    ValidateCreator(dst, src, cchMaxDst, nameMode, failedRuleFlags, vacantEnglishCount, 2);
}

// Answers 0 for an unknown mode, whereas the validators assert on one.
uint32_t GmNameModeGetRules(unsigned nameMode) {
    return nameMode < NAME_MODES ? s_modes[nameMode].rules : 0;
}

// The mode is ignored: all modes share the rules that ValidateCreator applies to tags.
uint32_t GmNameModeGetCharRules(unsigned) {
    return NAME_CHAR_RULES;
}

// Gives the weighted limits that creator type 0 is checked with, or 0 and 0 for an unknown mode.
// The next two functions do the same for type 1 and for tags.
void GmNameGetLengthLimits(unsigned nameMode, unsigned* cchMin, unsigned* cchMax) {
    AssertLimits(cchMin, cchMax);
    *cchMin = nameMode < NAME_MODES ? s_modes[nameMode].min0 : 0;
    *cchMax = nameMode < NAME_MODES ? s_modes[nameMode].max0 : 0;
}

void GmNameGetLengthLimits2(unsigned nameMode, unsigned* cchMin, unsigned* cchMax) {
    AssertLimits(cchMin, cchMax);
    *cchMin = nameMode < NAME_MODES ? s_modes[nameMode].min1 : 0;
    *cchMax = nameMode < NAME_MODES ? s_modes[nameMode].max1 : 0;
}

void GmNameGetTagLengthLimits(unsigned nameMode, unsigned* cchMin, unsigned* cchMax) {
    AssertLimits(cchMin, cchMax);
    *cchMin = nameMode < NAME_MODES ? NAME_TAG_MIN : 0;
    *cchMax = nameMode < NAME_MODES ? NAME_TAG_MAX : 0;
}

// The list is a constant table that the caller must not free. Territories of 7 or more read as 0.
const unsigned* GmNameModeGetList(unsigned territory, unsigned* nameModeCount) {
    ASSERTMSG(nameModeCount, "nameModeCount");
    const ModeList& list = s_modeLists[territory < TERRITORIES ? territory : 0];
    *nameModeCount = list.count;
    return list.modes;
}

// Returns the same pointer as GmNameModeGetList but a count of 1, so callers must go by the count.
// For territory 1 that leaves Hangul without English.
const unsigned* GmNameModeGetList2(unsigned territory, unsigned* nameModeCount) {
    ASSERTMSG(nameModeCount, "nameModeCount");
    const ModeList& list = s_modeLists[territory < TERRITORIES ? territory : 0];
    *nameModeCount = 1;
    return list.modes;
}

// Drops white space at both ends, reduces each inner run to one space, and starts each word with a
// capital followed by small letters: "  jOHN   smITH " becomes "John Smith". The result counts
// characters other than white space, so "a" and an empty name are both too short.
unsigned GmNameCollapseSpaces(char16_t* name) {
    ASSERTMSG(name, "name");
    unsigned out = 0;
    unsigned letters = 0;
    bool wordStart = true;
    bool pendingSpace = false;
    for (const char16_t* in = name; *in; ++in) {
        const char16_t ch = *in;
        if (IsWhite(ch)) {
            wordStart = true;
            // The space is only noted here and written before the next character. A run at the end
            // is thus dropped, and one at the start is not noted at all.
            pendingSpace = out != 0;
            continue;
        }
        if (pendingSpace) {
            name[out++] = u' ';
            pendingSpace = false;
        }
        // The output never runs ahead of the input, so the name is cleaned in place.
        name[out++] = wordStart ? CharToUpperAscii(ch) : CharToLowerAscii(ch);
        wordStart = false;
        ++letters;
    }
    name[out] = 0;
    return letters < 2 ? NAME_RESULT_TOO_SHORT : NAME_RESULT_OK;
}

// Capitals are refused, so callers must lower the text first, as GmNameCheckEmail does.
bool ValidateEmailChar(char16_t ch, uint32_t flags) {
    if (ch == u'+' || ch == u'-' || ch == u'.' || ch == u'@' || ch == u'_')
        return true;
    if (IsDigit(ch) || IsLower(ch))
        return true;
    if ((flags & NAME_EMAIL_FLAG_BACKSLASH) && (ch == u';' || ch == u'\\'))
        return true;
    return false;
}

bool GmEmailCharIsValid(char16_t ch, uint32_t flags) {
    return ValidateEmailChar(ch, flags);
}

unsigned GmNameCheckEmail(char16_t* dst, const char16_t* src, unsigned cchMaxDst, uint32_t flags) {
    ASSERTMSG(cchMaxDst, "cchMaxDst");
    ASSERT(dst && src);
    const char16_t* pattern = (flags & NAME_EMAIL_FLAG_NO_DOMAIN_DOT) ? u"*@*" : u"*@*.*";
    const char16_t* state = pattern;
    // The wildcard must not be a character an address may contain.
    ASSERTMSG(!ValidateEmailChar(*state, 0), "!ValidateEmailChar(*state, 0)");

    unsigned result = NAME_RESULT_OK;
    bool afterAt = false;
    char16_t prev = 0;
    for (unsigned i = 0; i < cchMaxDst; ++i) {
        const char16_t ch = CharToLowerAscii(src[i]);
        dst[i] = ch;
        // The terminator is already copied. A literal still outstanding means too short, even if a
        // bad character was found before.
        if (!ch)
            return state[0] && state[1] ? NAME_RESULT_TOO_SHORT : result;
        // With the flag, a backslash matches as the "@", though dst keeps the backslash.
        const char16_t cmp = ((flags & NAME_EMAIL_FLAG_BACKSLASH) && ch == u'\\') ? u'@' : ch;
        bool literal = false;
        // The pattern alternates wildcard and literal: state points at the current wildcard.
        if (state[0] && state[1] && cmp == state[1]) {
            literal = true;
            // A literal in first place means nothing stands before the "@".
            if (!i)
                result = NAME_RESULT_TOO_SHORT;
            state += 2;
        }
        if (cmp == u'@' && literal)
            afterAt = true;
        // The next character is only looked at inside the caller's bound.
        const bool last = i + 1 < cchMaxDst && !src[i + 1];
        bool bad = !ValidateEmailChar(ch, flags);
        // The address must end in a letter or digit, so a closing dot is hidden.
        if (last && !IsDigit(ch) && !CharIsLetter(ch))
            bad = true;
        if (cmp == u'+' && afterAt)
            bad = true;
        // The pattern takes one "@"; a second one finds no literal to match and is refused.
        if (cmp == u'@' && !literal)
            bad = true;
        // Refuses empty parts such as "a..b", "a.@b" and "a@.b".
        if ((cmp == u'.' || cmp == u'@') && (prev == u'.' || prev == u'@'))
            bad = true;
        if (bad) {
            dst[i] = u'#';
            result = NAME_RESULT_INVALID_CHAR;
        }
        prev = cmp;
    }
    // Reached only when cchMaxDst characters held no terminator. The last one copied gives way to
    // it, and too long replaces any earlier result.
    dst[cchMaxDst - 1] = 0;
    return NAME_RESULT_TOO_LONG;
}
