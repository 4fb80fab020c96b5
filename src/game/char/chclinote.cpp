// The notice state's life with the client record, and the id bit sets.
#include <cmath>

#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "game/char/chcli_local.h"
#include "const/chardata.h"

// Null while there is no client record, so a caller checks the result before use; CharCliIdSetGet
// turns that case into an empty set.
CharCliNotes* CharCliNotesGet() {
    CharCliContext* context = CharCliCtx();
    return context ? &context->notes : nullptr;
}

void CharCliNotesInit(CharCliContext* context) {
    context->notes.compass = AgentPoint{INFINITY, INFINITY, 0, 0};
}

// The own titles, the explored map, the id bit sets and the score table stay until the server
// replaces them.
void CharCliNotesReset(CharCliContext* context) {
    CharCliNotes* notes = &context->notes;
    CharCliTitlesReset(notes);
    CharCliTextsReset(notes);
    CharCliQuestsReset(notes);
    CharCliMapReset(notes);
    CharCliStatsReset(notes);
    notes->observer.Reset();
    notes->scoreValues.SetCount(0);
}

void CharCliNotesFree(CharCliContext* context) {
    // The reset comes first; what follows also releases what it keeps, such as the score table.
    CharCliNotesReset(context);
    CharCliNotes* notes = &context->notes;
    CharCliTitlesFree(notes);
    CharCliMapFree(notes);
    notes->scores.Clear();
}

bool CharCliIdSetPut(CharCliNotes* notes, CharCliIdSet set, uint32_t id, bool on,
                     const char* what) {
    // The bound also caps growth: ids below 65536 need at most 2048 words per set.
    if (id >= CHAR_MAX_ID_BITS) {
        LogMsg(LOG_ERROR, "%s: id %u beyond the id sets' limit, dropped", what, unsigned(id));
        return false;
    }
    CArray<uint32_t>& words = notes->idSets[set];
    const uint32_t word = id / 32;
    if (word >= words.Count()) {
        // A bit past the end already reads as clear, so clearing it needs no growth.
        if (!on)
            return true;
        const unsigned old = words.Count();
        words.SetCount(word + 1);
        // Ids skipped by the growth must read as clear. With one word held, id 70 grows the set to
        // three, zeroes words 1 and 2, then sets bit 6 of word 2.
        MemZero(words.Ptr() + old, (word + 1 - old) * sizeof(uint32_t));
    }
    if (on)
        words[word] |= 1u << (id % 32);
    else
        words[word] &= ~(1u << (id % 32));
    return true;
}

void CharCliIdSetAssign(CharCliNotes* notes, CharCliIdSet set, uint32_t count,
                        const uint32_t* words) {
    notes->idSets[set].Assign(words, count);
}

// The pointer leads into the set's own array, so fetch it again after a put or assign, which may
// resize it.
const uint32_t* CharCliIdSetGet(CharCliIdSet set, uint32_t* words) {
    CharCliNotes* notes = CharCliNotesGet();
    if (!notes || set >= CHAR_ID_SETS) {
        *words = 0;
        return nullptr;
    }
    *words = notes->idSets[set].Count();
    return notes->idSets[set].Ptr();
}

bool CharCliIdSetTest(CharCliIdSet set, uint32_t id) {
    uint32_t count = 0;
    const uint32_t* words = CharCliIdSetGet(set, &count);
    // The count check must come first: it is 0 when the pointer is null, and it makes ids past the
    // end read as clear.
    return id / 32 < count && (words[id / 32] >> (id % 32) & 1);
}

const char16_t* CharCliPlayerNameResolve(uint32_t playerId) {
    if (playerId & CHAR_CLASS_BASE_MASK)
        return nullptr;
    return CharCliPlayerGetName(playerId);
}

uint32_t CharCliLearnSkillGetCost(uint32_t skill) {
    return CharDataLearnSkillGetCost(skill);
}
