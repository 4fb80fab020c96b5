// Territory tables: which territories count as one group, the district languages a territory
// offers, and the widening of the account access masks stored from a log-in reply.
#pragma once

#include <cstdint>

constexpr int TERRITORY_COUNT = 7;
// Passed as the other territory: "the group of the territories 0 to 4".
constexpr int TERRITORY_DEFAULT_GROUP = -2;

bool TerritorySameGroup(int territory, int other);

// The district language that territory offers for language: the language itself when the
// territory offers it, else English (0).
uint32_t GmDistrictLanguage(int territory, uint32_t language);
const uint32_t* GmDistrictLanguageList(int territory, unsigned* count);

// Widens the two access masks in place for an account whose first mask has bit 62 set.
void GmAccountAccessExpand(uint64_t* firstMask, uint64_t* secondMask, uint32_t accountKind);
