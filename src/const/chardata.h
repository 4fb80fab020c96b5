// Formulas of the character model that the client and the server share: the packed appearance
// word, attribute point costs, the experience curve and the cost of learning skills.
#pragma once

#include <cstdint>

constexpr uint32_t CHAR_APPEARANCE_SLOTS = 8;
constexpr uint32_t CHAR_ATTRIB_LEVELS = 13; // levels 0..12

// A field of the appearance word; 0 (and a log line) for a slot outside 0..7.
uint32_t CharDataAppearancePack(uint32_t slot, uint32_t value);
uint32_t CharDataAppearanceUnpack(uint32_t slot, uint32_t word);
// The points the last step to a level cost (0 at level 0), and the points of the next step
// (-1 at level 12). Levels above 12 answer 0 and -1.
int32_t CharDataAttribGetPoints(uint32_t level);
int32_t CharDataAttribGetPointsNext(uint32_t level);
// Experience needed for a number of skills; saturates at 0xFFFFFFFF.
uint32_t CharDataExperienceGetSkillRequirement(uint32_t skills);
// The requirements around an experience value: lower <= experience < upper (upper saturates).
void CharDataExperienceGetBounds(uint32_t experience, uint32_t* lower, uint32_t* upper);
// Indexes above 20 cost as much as 20.
uint32_t CharDataLearnSkillGetCost(uint32_t index);
