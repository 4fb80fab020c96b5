// Which announcements the message-of-the-day panel shows: sections of the message file whose
// flag lists match the player's region and language, dated event announcements whose window
// holds the present moment, and the entries of the two weekly rotations.
#pragma once

#include <cstdint>

// Text ids of one announcement's header and body.
struct ActMotdTexts {
    uint32_t header;
    uint32_t body;
};
constexpr uint32_t ACT_MOTD_DATED = 14;
constexpr uint32_t ACT_MOTD_TOKEN_CHARS = 256;

// ORs the flags of a blank- or tab-separated token list (quotes group) into *flags; false at
// the first token the table does not know, whose text (cut to badChars) goes to badToken.
// A null or empty list gives 0.
bool ActMotdParseFlags(const char16_t* list, uint32_t* flags, char16_t* badToken,
                       uint32_t badChars);
// The player's mask: a territory bit (-1 counts as 0) and a language bit; a value outside the
// known territories or languages adds no bit.
uint32_t ActMotdMask(int32_t territory, uint32_t language);
// All exact flags in the mask, and one of the partial flags when there are any.
bool ActMotdAccepts(uint32_t exact, uint32_t partial, uint32_t mask);
// The dated announcements whose window holds the moment (seconds since 1970, the clock's
// year), in table order; their count (at most max).
uint32_t ActMotdDated(int64_t now, ActMotdTexts* out, uint32_t max);
// The rotations' entry for their current key; false when the key has none.
bool ActMotdRotationA(uint32_t key, ActMotdTexts* out);
bool ActMotdRotationB(uint32_t key, ActMotdTexts* out);
