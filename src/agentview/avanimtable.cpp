/*
 * Keeps what the character views need to know to play each animation in one constant table,
 * indexed by animation number. AvCharAnimGet hands out a row; its two name fields hold either a
 * sequence name to look up in the model's animation set or a marker. AvCharAnimIsName tells the
 * two apart, so a caller can test a field before it searches for it. Nothing here changes at run
 * time.
 */
#include "agentview/avanimtable.h"

#include "base/rtl/err.h"

namespace {

// Short forms that keep the rows narrow. X in the fallback column means there is no second name to
// try.
constexpr uint32_t X = CHAR_ANIM_NAME_NONE;
constexpr uint32_t SCRIPT = CHAR_ANIM_NAME_SCRIPTED;
constexpr uint32_t EMOTE = CHAR_ANIM_NAME_EMOTE;
constexpr uint32_t SKILL = CHAR_ANIM_NAME_SKILL;

// The position of a row is its animation number, so a row can't be moved or inserted without
// renumbering. Row 5, for example, looks for 0x370D234D first and has 0x33E3FEA7 as its fallback,
// at priority 16. Row 44 is the one that restricts the search to the character's own stance.
constexpr CharAnimRow s_animations[] = {
    {0x33E48DF5, X, 0, false, 0, 0, false, 0},
    {0x33E48D3C, X, 0, false, 0, 0, false, 0},
    {0x33E46F23, X, 0, false, 0, 0, false, 0},
    {0x3712868A, X, 1, false, 0, 0, true, 0},
    {0x372F7BDC, X, 16, false, 0, 0, false, 4},
    {0x370D234D, 0x33E3FEA7, 16, false, 0, 0, false, 4},
    {0x33E46E31, X, 16, false, 0, 0, false, 4},
    {0x37128598, X, 17, false, 0, 0, true, 4},
    {0x31B7057B, X, 24, false, 0, 0, false, 4},
    {0x372F7CCE, X, 24, false, 0, 0, false, 4},
    {0x300025FB, X, 24, false, 0, 0, false, 4},
    {0x370D243F, X, 24, false, 0, 0, false, 4},
    {EMOTE, X, 32, false, 0x2, 0, false, 4},
    {EMOTE, X, 32, false, 0x2, 0, false, 0},
    {0x3001CE8E, X, 48, false, 0, 0, false, 4},
    {0x30022D0D, X, 48, false, 0, 0, false, 4},
    {0x33BBD495, X, 48, false, 0, 0, false, 4},
    {0x365BE353, X, 64, false, 0x8, 0, false, 0},
    {0x337428C9, X, 64, false, 0x8, 0, false, 0},
    {0x3712C1C2, X, 64, false, 0x8, 0, false, 0},
    {0x372C6088, X, 64, false, 0x8, 0, false, 0},
    {0x365BD0E4, X, 64, false, 0x8, 0, false, 0},
    {0x37136D6F, X, 64, false, 0x8, 0, false, 0},
    {0x372D0C35, X, 64, false, 0x8, 0, false, 0},
    {0x365BEA51, X, 64, false, 0x8, 0, false, 0},
    {0x304ED229, X, 64, false, 0x8, 0, false, 0},
    {0x304FEF53, X, 64, false, 0x8, 0, false, 0},
    {0x371386DC, X, 64, false, 0x8, 0, false, 0},
    {0x372D25A2, X, 64, false, 0x8, 0, false, 0},
    {0x35A3BF31, 0x00000000, 64, false, 0x8, 0, false, 0},
    {0x365BF223, 0x37316AC3, 64, false, 0x8, 0, false, 0},
    {0x36FF1A97, X, 64, false, 0x8, 0, false, 0},
    {0x304FEF10, X, 64, false, 0x8, 0, false, 0},
    {0x35B1C59C, X, 80, false, 0, 0, false, 4},
    {0x33D7112B, 0x300F0B66, 80, false, 0x400, 0, false, 4},
    {0x3712868A, X, 272, false, 0, 0x20, false, 0},
    {0x30321B82, X, 272, false, 0x1, 0, false, 0},
    {0x3158BD67, X, 272, false, 0x1, 0, false, 0},
    {0x36557AF2, X, 272, false, 0x1, 0, false, 0},
    {0x3719E6E0, X, 272, false, 0x1, 0, false, 0},
    {0x305EA15B, X, 272, false, 0, 0, false, 0},
    {0x337C96C1, X, 288, false, 0, 0x20, false, 4},
    {0x3001DCFE, X, 288, false, 0, 0x20, false, 4},
    {0x3011E7B1, X, 288, false, 0, 0x20, false, 4},
    {0x34D2901F, X, 288, true, 0, 0x20, false, 4},
    {SKILL, X, 288, false, 0, 0, false, 4},
    {0x34249693, X, 288, false, 0x1, 0, false, 4},
    {0x35621277, X, 288, false, 0x1, 0, false, 4},
    {0x30398267, X, 288, false, 0x1, 0, false, 4},
    {0x3160244C, X, 288, false, 0x1, 0, false, 4},
    {0x305009BE, X, 288, false, 0x1, 0, false, 4},
    {0x3176ABA3, X, 288, false, 0x1, 0, false, 4},
    {0x37306E37, 0x30500FF1, 288, false, 0x1, 0, false, 4},
    {0x338019B5, X, 384, false, 0, 0, false, 4},
    {0x36738A6D, X, 384, false, 0, 0, false, 4},
    {0x338019B5, 0x36D2D133, 512, false, 0x410, 0, false, 4},
    {0x3001EFF5, X, 513, false, 0x410, 0, false, 4},
    {0x33E47BF0, X, 512, false, 0x410, 0, false, 0},
    {0x33D7112B, 0x300F0B66, 513, false, 0x410, 0, false, 4},
    {SCRIPT, X, 768, false, 0, 0, false, 4},
    {SCRIPT, X, 768, false, 0, 0, false, 0},
    {0x30213BC4, X, 1280, false, 0, 0, false, 7},
    {0x30213BC4, X, 1280, false, 0x400, 0, false, 4},
};
// Catches a missing or extra row, but not two rows that changed places.
static_assert(sizeof(s_animations) / sizeof(s_animations[0]) == CHAR_ANIMATIONS);

} // namespace

// The reference is to static storage and may be kept. CHAR_ANIMATION_NONE equals the row count, so
// it fails the assertion and must be handled before the call.
const CharAnimRow& AvCharAnimGet(uint32_t animation) {
    ASSERTMSG(animation < CHAR_ANIMATIONS, "animation < CHAR_ANIMATIONS");
    return s_animations[animation];
}

// The markers take the four highest values and CHAR_ANIM_NAME_SKILL is the lowest of them, so one
// comparison excludes them all: 0xFFFFFFFD is no name, 0x33E46F23 is one. A new marker has to go
// below and become the limit here.
bool AvCharAnimIsName(uint32_t name) {
    return name < CHAR_ANIM_NAME_SKILL;
}
