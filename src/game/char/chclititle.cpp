// Titles: the own character's title table, the title-progress tracks and the title each
// player shows.
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "text/coded.h"
#include "game/char/chcli_local.h"

namespace {

// Both title tables grow to index + 1, so an index is tested here before it may size one. The
// limit itself is already refused.
bool TitleIndexOk(uint32_t index, const char* what) {
    if (index < CHAR_MAX_TITLES)
        return true;
    LogMsg(LOG_ERROR, "%s: title %u beyond the title table's limit, dropped", what,
           unsigned(index));
    return false;
}

// The slot owns its text and must hold null or a text made by CharCliTextDup. The old text is
// freed before the new one is copied, so text must not point into the slot's own string. An empty
// text is stored as null.
void TitleStoreText(char16_t** slot, const char16_t* text) {
    CharCliTextFree(slot);
    *slot = text && *text ? CharCliTextDup(text) : nullptr;
}

// Title texts are coded texts that the windows nest into others: a malformed one is refused
// here rather than when a window encodes it.
bool TitleCodedOk(const char16_t* text, const char* what, uint32_t index) {
    // The text must not be null, as its first character is read at once. An empty one passes
    // without validation because TitleStoreText keeps it as null.
    if (!*text || TextValidateCoded(text))
        return true;
    LogMsg(LOG_ERROR, "%s: title %u text is no coded string, dropped", what, unsigned(index));
    return false;
}

const char16_t* TitleTextOrEmpty(const char16_t* text) {
    return text ? text : u"";
}

} // namespace

// Frees the names before dropping the entries that own them. This covers the title table alone;
// CharCliTitlesReset does the same for the progress tracks.
void CharCliTitlesFree(CharCliNotes* notes) {
    for (CharCliTitle& title : notes->titles)
        CharCliTextFree(&title.name);
    notes->titles.SetCount(0);
}

void CharCliTitlesReset(CharCliNotes* notes) {
    for (CharCliTitleProgress& entry : notes->titleProgress) {
        CharCliTextFree(&entry.name);
        CharCliTextFree(&entry.description);
    }
    notes->titleProgress.SetCount(0);
}

// The pointer leads into the table, so do not keep it across a CharCliOnTitleSet, which may grow
// the array.
const CharCliTitle* CharCliTitleGet(uint32_t index) {
    CharCliNotes* notes = CharCliNotesGet();
    return notes && index < notes->titles.Count() ? &notes->titles[index] : nullptr;
}

const char16_t* CharCliTitleFormat(uint32_t flags, uint32_t level) {
    // With this flag the level is counted in tenths and shown as two numbers: 37 gives 3 and 7.
    // The closing 0 ends the parameter list.
    if (flags & 1)
        return TextEncode(CHAR_TITLE_TENTHS_TEXT_ID, TEXT_PARAM_NUM1, level / 10, 2u, level % 10,
                          0u);
    return TextEncode(CHAR_TITLE_LEVEL_TEXT_ID, TEXT_PARAM_NUM1, level, 0u);
}

const char16_t* CharCliTitleGetText(uint32_t index, uint32_t variant, bool withLevel) {
    const CharCliTitle* title = CharCliTitleGet(index);
    if (!title) {
        LogMsg(LOG_ERROR, "CharCliTitleGetText: no title %u", unsigned(index));
        return nullptr;
    }
    // Without the level the stored name itself is returned, still owned by the table and null for
    // an unnamed title.
    if (!withLevel)
        return title->name;
    const char16_t* level = CharCliTitleFormat(title->flags, title->level);
    // A nonzero variant selects id 10, otherwise 11. The name is nested as a coded parameter, so a
    // missing one is replaced by an empty text rather than passed as null.
    return TextEncodeAppend(TextEncodeId(variant ? 10 : 11), CHAR_TITLE_TEXT_ID, TEXT_PARAM_CODED1,
                            TitleTextOrEmpty(title->name), 11u, level, 0u);
}

// Walks the tracks whose record[1] is nonzero. The index moves on before the test, so the next
// call resumes behind the returned track: with record[1] values 0, 4, 0, 7 the calls give 1, 3 and
// then -1.
int32_t CharCliTitleProgressEnum(uint32_t* index) {
    CharCliNotes* notes = CharCliNotesGet();
    if (!notes)
        return -1;
    while (*index < notes->titleProgress.Count()) {
        const uint32_t i = (*index)++;
        if (notes->titleProgress[i].record[1])
            return int32_t(i);
    }
    return -1;
}

const CharCliTitleProgress* CharCliTitleProgressGet(uint32_t index) {
    CharCliNotes* notes = CharCliNotesGet();
    return notes && index < notes->titleProgress.Count() ? &notes->titleProgress[index] : nullptr;
}

const char16_t* CharCliTitleProgressGetName(uint32_t index) {
    const CharCliTitleProgress* entry = CharCliTitleProgressGet(index);
    return entry ? entry->name : nullptr;
}

const char16_t* CharCliTitleProgressGetDesc(uint32_t index) {
    const CharCliTitleProgress* entry = CharCliTitleProgressGet(index);
    return entry ? entry->description : nullptr;
}

uint32_t CharCliTitleProgressGetValue(uint32_t index) {
    const CharCliTitleProgress* entry = CharCliTitleProgressGet(index);
    return entry ? entry->record[1] : 0;
}

// All checks come before the table is touched, so a refused message leaves the old title in place.
void CharCliOnTitleSet(uint32_t index, uint32_t flags, uint32_t level, const char16_t* name) {
    CharCliNotes* notes = CharCliNotesGet();
    if (!notes || !TitleIndexOk(index, "CharCliOnTitleSet") ||
        !TitleCodedOk(name, "CharCliOnTitleSet", index))
        return;
    const unsigned old = notes->titles.Count();
    if (index >= old) {
        notes->titles.SetCount(index + 1);
        // Titles may arrive in any order, and skipped places must be zeroed: with 2 entries and
        // index 5 the count becomes 6 and entries 2 to 5 are cleared. TitleStoreText would
        // otherwise free a garbage pointer.
        MemZero(notes->titles.Ptr() + old, (index + 1 - old) * sizeof(CharCliTitle));
    }
    CharCliTitle* title = &notes->titles[index];
    title->flags = flags;
    title->level = level;
    TitleStoreText(&title->name, name);
}

void CharCliOnPlayerTitle(uint32_t player, uint32_t title) {
    CharCliContext* context = CharCliCtx();
    // The players table must reach this id before it is indexed; a failed growth drops the
    // message.
    if (!context || !CharCliGrowPlayers(context, player, "CharCliOnPlayerTitle"))
        return;
    context->players[player].title = title;
    CharCliPost(UI_MSG_CHAR_PLAYER_TITLE, {player, title});
}

void CharCliOnTitleProgressSet(uint32_t index, const uint32_t record[8], const char16_t* name,
                               const char16_t* description) {
    CharCliNotes* notes = CharCliNotesGet();
    // Both texts are checked before either is stored, so a track never ends up with a new name and
    // an old description.
    if (!notes || !TitleIndexOk(index, "CharCliOnTitleProgressSet") ||
        !TitleCodedOk(name, "CharCliOnTitleProgressSet", index) ||
        !TitleCodedOk(description, "CharCliOnTitleProgressSet", index))
        return;
    const unsigned old = notes->titleProgress.Count();
    if (index >= old) {
        notes->titleProgress.SetCount(index + 1);
        MemZero(notes->titleProgress.Ptr() + old, (index + 1 - old) * sizeof(CharCliTitleProgress));
    }
    CharCliTitleProgress* entry = &notes->titleProgress[index];
    // The size is taken from the entry's array; the parameter is only a pointer, and its sizeof
    // would be wrong.
    MemCopy(entry->record, record, sizeof(entry->record));
    TitleStoreText(&entry->name, name);
    TitleStoreText(&entry->description, description);
    CharCliPostValue(UI_MSG_CHAR_TITLE_PROGRESS, index);
}

void CharCliOnTitleProgressValue(uint32_t index, uint32_t value) {
    CharCliNotes* notes = CharCliNotesGet();
    // Updates just the tracks that already have a description, so places zeroed as gaps are
    // ignored. Unlike a full set, this never grows the table.
    if (!notes || index >= notes->titleProgress.Count() || !notes->titleProgress[index].description)
        return;
    notes->titleProgress[index].record[1] = value;
    CharCliPostValue(UI_MSG_CHAR_TITLE_PROGRESS, index);
}
