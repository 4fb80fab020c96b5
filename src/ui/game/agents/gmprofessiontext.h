// Profession texts: an agent's profession abbreviations with its level, as shown by the name
// and profession label, the commanders and the party windows.
#pragma once

#include <cstdint>

// The level word that asks for no level.
constexpr uint32_t GM_PROFESSION_NO_LEVEL = 0xFFFFFFFF;

enum : uint32_t {
    GM_PROFESSION_TEXT_EMPTY = 1,
    GM_PROFESSION_TEXT_LEVEL = 705,      // %num1%
    GM_PROFESSION_TEXT_PRIMARY = 825,    // %str1% [%num1%]
    GM_PROFESSION_TEXT_BOTH = 826,       // %str1% %str2% [%num1%]
};

// Coded text of the professions (0 = none) and the level (GM_PROFESSION_NO_LEVEL = none). An
// unknown profession counts as none. The result lives in the thread's text scratch buffers.
const char16_t* GmFormatProfessionText(uint32_t primary, uint32_t secondary, uint32_t level);
// The agent's professions, with its level when asked.
const char16_t* GmFormatAgentProfessionText(uint32_t agent, bool withLevel);
