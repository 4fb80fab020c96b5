// The chapters the logged-in account may play, as bit masks (bit c for chapter c), read from
// the access masks of the account's log-in reply and its later access updates.
#pragma once

#include <cstdint>

// The chapters of role-playing characters, and those open to PvP characters.
uint32_t MissionCliGetChapterAccess();
uint32_t MissionCliGetPvpChapterAccess();
// Forgets the cached masks: the next call reads the account again.
void MissionCliResetChapterAccess();

// The chapter masks of two widened access masks. Bit 0, the chapter of the core professions,
// is set whenever another chapter's is.
uint32_t MissionCliChapterAccessFromMasks(uint64_t accessA, uint64_t accessB);
uint32_t MissionCliPvpChapterAccessFromMasks(uint64_t accessA, uint64_t accessB);
