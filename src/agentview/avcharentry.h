// The entry points through which the game services set a character's data: each goes to the
// agent's character view when it has one, else (for the setters that have a fallback) to the
// agent's record in the character data table, which a view created later reads.
#pragma once

#include <cstdint>

struct CharCliViewProcs;

void AvSetCharWord0(uint32_t agent, uint32_t guild);
// Dropped without a view.
void AvSetCharWord0AndRefresh(uint32_t agent, uint32_t guild);
void AvSetLevel(uint32_t agent, uint32_t level);
void AvLevelUp(uint32_t agent, uint32_t level);
void AvSetProfessions(uint32_t agent, uint32_t primary, uint32_t secondary);
void AvSetBarValue(uint32_t agent, uint32_t bar, float value);
void AvSetCharByte5(uint32_t agent, uint32_t teamColour);
void AvSetCharByte7(uint32_t agent, uint32_t specialAnimation);
void AvSetFloatStat(uint32_t agent, uint32_t source, float amount, uint32_t skill, uint32_t flags);
// Dropped without a view.
void AvResetStatus(uint32_t agent, uint32_t kind);
void AvSetBarTarget(uint32_t agent, uint32_t source, uint32_t bar, float change, uint32_t skill,
                    uint32_t flags);
void AvSetBarRange(uint32_t agent, uint32_t bar, float value, float rate);
void AvSetBarFlagValue(uint32_t agent, uint32_t bar, uint32_t max);
void AvSetBarRate(uint32_t agent, uint32_t bar, float rate);
void AvSetEnergy(uint32_t agent, uint32_t stat, float change);
void AvSetStateFlags(uint32_t agent, uint32_t status);
void AvUpdateStateFlags(uint32_t agent, uint32_t status);
void AvResetCharData(uint32_t agent);

// The character client's record of view calls with these entry points, the view manager's
// controlled agent and followed marker and the controlled player's composite summary behind
// the calls they own, and the mannequin slots; its other calls stay the character client's
// null ones.
const CharCliViewProcs& AvCharCliViews();
