// The character animations: a fixed list of 63, each with the sequence names the animation set
// of the model resolves for the character's stance, its priority, the state bits it holds or
// sets and the play flags its sequence starts with.
#pragma once

#include <cstdint>

constexpr uint32_t CHAR_ANIMATIONS = 63;
constexpr uint32_t CHAR_ANIMATION_NONE = 63;

// Sequence names that are not sequences: the animation's sequence comes from elsewhere.
enum : uint32_t {
    CHAR_ANIM_NAME_NONE = 0xFFFFFFFF,
    CHAR_ANIM_NAME_SCRIPTED = 0xFFFFFFFE, // played by a script (59, 60)
    CHAR_ANIM_NAME_EMOTE = 0xFFFFFFFD,    // the emote action's own sequence (12, 13)
    CHAR_ANIM_NAME_SKILL = 0xFFFFFFFC,    // the skill's own sequence (45)
};

struct CharAnimRow {
    uint32_t sequence;
    uint32_t fallback;
    uint32_t priority;
    bool oneStance; // the animation set searches only the character's own stance
    uint32_t heldBits;
    uint32_t setBits;
    bool keepsAttacking; // keeps state bit 0x20 of a previous attack
    uint32_t playFlags;
};

const CharAnimRow& AvCharAnimGet(uint32_t animation);
// True for a sequence name of the table (not a marker of a sequence that comes from elsewhere).
bool AvCharAnimIsName(uint32_t name);
