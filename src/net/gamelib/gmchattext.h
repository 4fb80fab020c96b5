// Checks a chat line before it is sent: every character the player's territory may not use
// in chat is shown as "#", and the kinds of problem found come back as bits.
#pragma once

#include <cstdint>

constexpr uint32_t CHAT_FAIL_TOO_LONG = 0x01; // no terminator within the destination: cut
constexpr uint32_t CHAT_FAIL_BAD_CHAR = 0x02; // a control character or one outside all scripts
constexpr uint32_t CHAT_FAIL_FOREIGN = 0x08;  // a script (or ideograph) the territory lacks
constexpr unsigned CHAT_RESULT_INVALID = 138;

// Copies src into dst (maxDstChars characters, always terminated) and answers 0 or 138.
// allScripts lets every script and ideograph through; a territory above 7 reads as 0.
unsigned GmChatTextValidate(char16_t* dst, const char16_t* src, unsigned maxDstChars,
                            unsigned territory, bool allScripts, uint32_t* failureFlags);
