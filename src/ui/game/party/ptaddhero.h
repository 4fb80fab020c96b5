// The own player's add-hero list in the party window: a drop list of the pool's heroes that may
// still join, by primary profession; choosing one asks the server to add it.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    ADD_HERO_CHILD_LIST = 0,
};

// The list's first item: data 0, chosen when nothing else is.
constexpr uint32_t PT_ADD_HERO_TEXT_PROMPT = 50539;
// An item: %str1% the profession text, %str2% the hero's name.
constexpr uint32_t PT_ADD_HERO_TEXT_ITEM = 1222;
constexpr uint32_t PT_ADD_HERO_MAX_ACTIVE = 7;

int PtAddHeroListProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// Whether the own player's entry holds the list at all: in an outpost, in a mission that allows
// heroes, with a hero in the pool.
bool PtAddHeroListWanted(uint32_t player);
