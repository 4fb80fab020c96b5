// Client-side checks of character names, tags and e-mail addresses before they go to the
// server. The validators copy the name, show every offending character as "#" and report the
// broken rules as bits, so that the name windows can point at the problem.
#pragma once

#include <cstdint>

constexpr unsigned NAME_MODES = 5;
constexpr unsigned NAME_MODE_CHS = 0;
constexpr unsigned NAME_MODE_CHT = 1;
constexpr unsigned NAME_MODE_ENGLISH = 2;
constexpr unsigned NAME_MODE_JPN = 3;
constexpr unsigned NAME_MODE_HANGUL = 4;

// Rule bits and failure bits share their values.
constexpr uint32_t NAME_RULE_FLAG_MAXIMUM_CHARS = 0x01;
constexpr uint32_t NAME_RULE_FLAG_MINIMUM_CHARS = 0x02;
constexpr uint32_t NAME_RULE_FLAG_NATIVE_CHARS = 0x04;
constexpr uint32_t NAME_RULE_FLAG_MULTIPLE_WORDS = 0x08;
constexpr uint32_t NAME_RULE_FLAG_NO_FOREIGN_CHARS = 0x10;
constexpr uint32_t NAME_RULE_FLAG_NO_DIGITS = 0x20;
constexpr uint32_t NAME_RULE_FLAG_NO_SPACES = 0x40;

constexpr uint32_t NAME_RULE_FLAGS_ENGLISH_FORCE = 0x33;
constexpr uint32_t NAME_RULE_FLAGS_CHS_FORCE = 0x73;
constexpr uint32_t NAME_RULE_FLAGS_CHT_FORCE = 0x73;
constexpr uint32_t NAME_RULE_FLAGS_JPN_FORCE = 0x73;

// Validator flags.
constexpr uint32_t NAME_FLAG_ALLOW_ONE_WORD = 0x01;
constexpr uint32_t NAME_FLAG_ANY_CAPITALS = 0x02;
constexpr uint32_t NAME_FLAG_SINGLE_WEIGHT = 0x04;

// Answers of the clean-up and the e-mail check.
constexpr unsigned NAME_RESULT_OK = 0;
constexpr unsigned NAME_RESULT_TOO_SHORT = 27;
constexpr unsigned NAME_RESULT_INVALID_CHAR = 28;
constexpr unsigned NAME_RESULT_TOO_LONG = 30;

// The three creator types share one signature: dst receives the checked copy (cchMaxDst
// characters), the failed rules and the room left in English characters come back out.
void GmNameValidateCreatorType0(char16_t* dst, const char16_t* src, unsigned cchMaxDst,
                                unsigned nameMode, uint32_t* failedRuleFlags,
                                unsigned* vacantEnglishCount);
void GmNameValidateCreatorType1(char16_t* dst, const char16_t* src, unsigned cchMaxDst,
                                unsigned nameMode, uint32_t* failedRuleFlags,
                                unsigned* vacantEnglishCount);
void GmNameValidateCreatorType2(char16_t* dst, const char16_t* src, unsigned cchMaxDst,
                                unsigned nameMode, uint32_t* failedRuleFlags,
                                unsigned* vacantEnglishCount);

// The validator of one mode with explicit limits, rules and flags.
void GmNameValidate(unsigned nameMode, char16_t* dst, const char16_t* src, unsigned maxDstChars,
                    unsigned minChars, unsigned maxValidChars, uint32_t nameRules, uint32_t flags,
                    uint32_t* failedRuleFlags, unsigned* vacantEnglishCount);

uint32_t GmNameModeGetRules(unsigned nameMode);
uint32_t GmNameModeGetCharRules(unsigned nameMode);
void GmNameGetLengthLimits(unsigned nameMode, unsigned* cchMin, unsigned* cchMax);
void GmNameGetLengthLimits2(unsigned nameMode, unsigned* cchMin, unsigned* cchMax);
void GmNameGetTagLengthLimits(unsigned nameMode, unsigned* cchMin, unsigned* cchMax);

// The name modes a territory offers, and the one it uses; an unknown territory reads as 0.
const unsigned* GmNameModeGetList(unsigned territory, unsigned* nameModeCount);
const unsigned* GmNameModeGetList2(unsigned territory, unsigned* nameModeCount);

// Cleans a typed name in place: capitalised words joined by single spaces. 27 when fewer
// than two characters remain, else 0.
unsigned GmNameCollapseSpaces(char16_t* name);

// Checks an e-mail address into dst (lower-cased, bad characters as "#"): 0, 27 (a part is
// missing), 28 (a bad character) or 30 (no terminator within cchMaxDst).
constexpr uint32_t NAME_EMAIL_FLAG_NO_DOMAIN_DOT = 0x02;
constexpr uint32_t NAME_EMAIL_FLAG_BACKSLASH = 0x04;
unsigned GmNameCheckEmail(char16_t* dst, const char16_t* src, unsigned cchMaxDst, uint32_t flags);
bool ValidateEmailChar(char16_t ch, uint32_t flags);
bool GmEmailCharIsValid(char16_t ch, uint32_t flags);
