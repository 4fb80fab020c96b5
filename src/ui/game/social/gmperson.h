#pragma once
// Online and offline notices of friends and guild members: changes are held for a short time so
// that a character who is both a friend and a guild member, or whose change arrives twice, gives
// one notice carrying every name it is known by.

#include <cstdint>

constexpr uint32_t NOTIFICATION_TYPES = 2; // 0 went offline, 1 came online
// Longest name taken, terminator included; longer or unterminated names are refused.
constexpr unsigned PERSON_NAME_CHARS = 20;
constexpr float PERSON_DISPATCH_SECONDS = 2.0f;

void PersonCreateContext();
void PersonDestroyContext();
// Drops every pending notice without dispatching it.
void PersonClear();
void PersonUpdate(float elapsedSeconds);

// Offline (Set) and online (Add) changes. Names are terminated strings of at most
// PERSON_NAME_CHARS - 1 characters; the character name may not be empty. A refused name is
// logged and the change dropped.
void PersonSetFriendName(const char16_t* friendName, const char16_t* characterName);
void PersonAddFriendName(const char16_t* friendName, const char16_t* characterName);
void PersonSetGuildMemberName(const char16_t* guildMemberName, const char16_t* characterName);
void PersonAddGuildMemberName(const char16_t* guildMemberName, const char16_t* characterName);

// A pending notice, for inspection; valid until the next call above.
struct PersonNotice {
    uint32_t type;
    float secondsUntilDispatch;
    const char16_t* characterName;
    const char16_t* friendName;      // empty when none
    const char16_t* guildMemberName; // empty when none
};
unsigned PersonCountNotices();
// False when there is no such notice (index from 0, in order of creation).
bool PersonGetNotice(unsigned index, PersonNotice* notice);
