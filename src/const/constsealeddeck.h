// Sealed decks: a reproducible selection of skills drawn from fixed lists by a 32-bit deck
// seed. The server draws the same deck from the same seed, so the drawing order, the lists and
// the generator are part of the protocol.
#pragma once

#include "base/rtl/array.h"

#include <cstdint>

constexpr uint32_t SEALED_DECK_SIZE = 20;
constexpr uint32_t SEALED_DECK_ALL_PROFESSIONS = 11;

// Appends the deck's skills: profession 1..10 its fixed skills and packs, 11 every
// profession's and then skills 0 and 2, 0 only skills 0 and 2. A seed of 0 appends nothing.
void ConstSealedDeckBuild(CArray<uint32_t>* skills, uint32_t seed, uint32_t deckSize,
                          uint32_t profession, bool skipElitePacks);
// Whether a skill of a profession is in the deck of size 20 (its elite pack when `elite`);
// every skill is without a seed.
bool ConstSealedDeckContainsSkill(uint32_t skill, uint32_t seed, uint32_t profession, bool elite);
// The maps whose skills are limited to the sealed deck, and those where every skill is allowed.
bool ConstSealedDeckMapUsesDeck(uint32_t mission);
bool ConstSealedDeckMapAllowsAll(uint32_t mission);
// Pack sizes for a deck size; 0 for a profession outside 1..10.
uint32_t ConstSealedDeckRegularCount(uint32_t deckSize, uint32_t profession);
uint32_t ConstSealedDeckEliteCount(uint32_t deckSize, uint32_t profession);
