// Challenges (quests), the current map's objectives and the reward notices.
#include <cmath>

#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "text/coded.h"
#include "game/char/chcli_local.h"

namespace {

// Stored as the map of a challenge without one, and returned when no challenge is active.
constexpr uint32_t QUEST_NO_MAP = MISSIONS;

uintptr_t QuestPtr(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

// Infinite x and y mean no marker. Zero would not do, as it is a valid coordinate.
// CharCliChallengeSendMark tests for this value.
AgentPoint QuestNoMarker() {
    return AgentPoint{INFINITY, INFINITY, 0, 0};
}

// The slot owns its copy. The old text is freed before the new one is copied, so `text` must not
// point into the slot's own string, and the slot must hold null or an owned text.
void QuestStore(char16_t** slot, const char16_t* text) {
    CharCliTextFree(slot);
    *slot = text ? CharCliTextDup(text) : nullptr;
}

const char16_t* QuestTextOrEmpty(const char16_t* text) {
    return text ? text : u"";
}

// Frees the texts but leaves the entry in its array; the caller must remove the entry or empty the
// array next.
void QuestChallengeFree(CharCliChallenge* challenge) {
    CharCliTextFree(&challenge->name);
    CharCliTextFree(&challenge->summary);
    CharCliTextFree(&challenge->detail);
    CharCliTextFree(&challenge->description);
    CharCliTextFree(&challenge->description2);
}

// Server texts stored as coded texts must be coded strings (or empty).
bool QuestCodedOk(std::initializer_list<const char16_t*> texts, const char* what, uint32_t id) {
    // Null and empty texts pass unchecked. Receivers call this before they store any text, so one
    // bad string drops the whole message and not just its own field.
    for (const char16_t* text : texts) {
        if (text && *text && !TextValidateCoded(text)) {
            LogMsg(LOG_ERROR, "%s: challenge %u with an invalid coded string, dropped", what,
                   unsigned(id));
            return false;
        }
    }
    return true;
}

CharCliChallenge* QuestFind(CharCliNotes* notes, uint32_t id, unsigned* index = nullptr) {
    return CharCliSortedFind(notes->challenges, id, &CharCliChallenge::id, index);
}

// The challenge a message names; logged when the client does not hold it.
CharCliChallenge* QuestNamed(CharCliNotes* notes, uint32_t id, const char* what) {
    CharCliChallenge* challenge = QuestFind(notes, id);
    if (!challenge)
        LogMsg(LOG_ERROR, "%s: no challenge %u, dropped", what, unsigned(id));
    return challenge;
}

// Gives the held entry, or a blank one inserted in id order. Null means the list is full, and
// `inserted` is then not written. The pointer goes into the array, so it must not be kept across a
// later insertion or removal.
CharCliChallenge* QuestInsert(CharCliNotes* notes, uint32_t id, bool* inserted, const char* what) {
    unsigned at = 0;
    if (CharCliChallenge* found = QuestFind(notes, id, &at)) {
        *inserted = false;
        return found;
    }
    if (notes->challenges.Count() >= CHAR_MAX_LIST_ENTRIES) {
        LogMsg(LOG_ERROR, "%s: %u challenges held, challenge %u dropped", what,
               unsigned(CHAR_MAX_LIST_ENTRIES), unsigned(id));
        return nullptr;
    }
    CharCliChallenge entry;
    // The text pointers must start as null, because QuestStore frees whatever a slot holds before
    // it stores a new text.
    MemZero(&entry, sizeof(entry));
    entry.id = id;
    entry.marker = QuestNoMarker();
    entry.map = QUEST_NO_MAP;
    notes->challenges.InsertAt(at, entry);
    *inserted = true;
    return &notes->challenges[at];
}

// Flags are a separate argument so that CharCliOnChallengeUpdate can announce the message's flags
// even when the held entry keeps its own.
void QuestPostNotice(uint32_t msg, uint32_t id, const AgentPoint& marker, uint32_t map,
                     uint32_t flags) {
    const UiMsgChallenge notice = {.id = id,
                                   .x = CharCliFloatWord(marker.x),
                                   .y = CharCliFloatWord(marker.y),
                                   .plane = marker.plane,
                                   .extra = marker.extra,
                                   .map = map,
                                   .flags = flags};
    SvcPostUiRecord(msg, notice);
}

void QuestPostChallenge(uint32_t msg, const CharCliChallenge& c) {
    QuestPostNotice(msg, c.id, c.marker, c.map, c.flags);
}

// Leaves both descriptions alone; they arrive in messages of their own.
void QuestStoreTexts(CharCliChallenge* c, const char16_t* name, const char16_t* summary,
                     const char16_t* detail, uint32_t value) {
    QuestStore(&c->name, name);
    QuestStore(&c->summary, summary);
    QuestStore(&c->detail, detail);
    c->value = value;
}

// The active id is cleared and the notice posted even when the challenge is not held. The texts
// are freed before RemoveAt, while the entry that points to them still exists.
void QuestRemove(CharCliNotes* notes, uint32_t id) {
    unsigned at = 0;
    if (CharCliChallenge* challenge = QuestFind(notes, id, &at)) {
        QuestChallengeFree(challenge);
        notes->challenges.RemoveAt(at);
    }
    if (notes->activeChallenge == id)
        notes->activeChallenge = 0;
    SvcPostUiRecord(UI_MSG_CHAR_CHALLENGE_REMOVED, UiMsgChallengeRemoved{.id = id});
}

// {0, count, item, type, a, b, c}: the item points at its own words.
void QuestPostReward(uint32_t msg, bool any, uint32_t a, uint32_t b, uint32_t c) {
    // The notice lives on the stack and `rewards` points into it, so both addresses hold only
    // until this function returns. The pointer is filled in afterwards because it needs the
    // address of the finished notice.
    UiMsgCharQuestReward notice = {
        .text = 0,
        .count = any ? 1u : 0u,
        .rewards = 0,
        .reward = {.type = CHAR_QUEST_ITEM_TYPE, .a = a, .b = b, .c = c}};
    if (any)
        notice.rewards = QuestPtr(&notice.reward);
    CharCliPostValue(msg, QuestPtr(&notice));
}

} // namespace

// The entries hold raw pointers, so each text is freed before the count is reset; afterwards
// nothing would refer to them.
void CharCliObjectivesClear(CharCliNotes* notes) {
    for (CharCliObjective& objective : notes->objectives)
        CharCliTextFree(&objective.text);
    notes->objectives.SetCount(0);
}

void CharCliQuestsReset(CharCliNotes* notes) {
    for (CharCliChallenge& challenge : notes->challenges)
        QuestChallengeFree(&challenge);
    notes->challenges.SetCount(0);
    notes->activeChallenge = 0;
    CharCliObjectivesClear(notes);
    notes->rewards.SetCount(0);
}

// Queries.

int32_t CharCliChallengeEnum(uint32_t* index) {
    CharCliNotes* notes = CharCliNotesGet();
    // The index is a position that starts at 0, not an id. An insertion or removal between calls
    // shifts the entries, so the walk may then skip or repeat one.
    if (!notes || *index >= notes->challenges.Count())
        return -1;
    return int32_t(notes->challenges[(*index)++].id);
}

bool CharCliChallengeGetInfo(uint32_t id, CharCliChallengeInfo* out) {
    CharCliNotes* notes = CharCliNotesGet();
    const CharCliChallenge* c = notes ? QuestFind(notes, id) : nullptr;
    if (!c) {
        *out = CharCliChallengeInfo{u"", u"", 0};
        return false;
    }
    *out = CharCliChallengeInfo{QuestTextOrEmpty(c->name), QuestTextOrEmpty(c->summary), c->flags};
    return true;
}

// A challenge whose description has not arrived gives the same 0 and empty texts as an unknown
// one. Detail and value are held back with it, although they came with the challenge itself.
uint32_t CharCliChallengeGetDescription(uint32_t id, CharCliChallengeDesc* out) {
    CharCliNotes* notes = CharCliNotesGet();
    const CharCliChallenge* c = notes ? QuestFind(notes, id) : nullptr;
    if (!c || !(c->flags & CHAR_CHALLENGE_FLAG_DESC_FILLED)) {
        *out = CharCliChallengeDesc{u"", u"", u"", 0};
        return 0;
    }
    *out = CharCliChallengeDesc{QuestTextOrEmpty(c->description), QuestTextOrEmpty(c->description2),
                                QuestTextOrEmpty(c->detail), c->value};
    return 1;
}

// The active id need not be in the list, for instance after CharCliChallengeSendAbandon; the
// lookup then fails and the result is the same as for no active challenge. Any of the three
// outputs may be null.
bool CharCliChallengeGetActive(uint32_t* id, AgentPoint* marker, uint32_t* map) {
    CharCliNotes* notes = CharCliNotesGet();
    const CharCliChallenge* c = notes ? QuestFind(notes, notes->activeChallenge) : nullptr;
    if (id)
        *id = c ? c->id : 0;
    if (marker)
        *marker = c ? c->marker : QuestNoMarker();
    if (map)
        *map = c ? c->map : QUEST_NO_MAP;
    return c != nullptr;
}

const uint32_t* CharCliGetUnlockBits(uint32_t* words) {
    return CharCliIdSetGet(CHAR_ID_SET_CHALLENGE_DONE, words);
}

int32_t CharCliObjectiveEnum(uint32_t* index) {
    CharCliNotes* notes = CharCliNotesGet();
    if (!notes || *index >= notes->objectives.Count())
        return -1;
    return int32_t(notes->objectives[(*index)++].id);
}

// The text is lent from the stored objective, so it is good only until CharCliOnObjectiveText
// replaces it or the objectives are cleared. It is empty, not null, when there is none.
bool CharCliObjectiveGetInfo(uint32_t id, const char16_t** text, uint32_t* flags) {
    CharCliNotes* notes = CharCliNotesGet();
    const CharCliObjective* objective =
        notes ? CharCliSortedFind(notes->objectives, id, &CharCliObjective::id, nullptr) : nullptr;
    *text = objective ? QuestTextOrEmpty(objective->text) : u"";
    *flags = objective ? objective->flags : 0;
    return objective != nullptr;
}

// Requests. The windows only name challenges they were shown; another one is refused here.

static bool QuestRequestOk(uint32_t challenge, const char* what) {
    CharCliNotes* notes = CharCliNotesGet();
    if (notes && QuestFind(notes, challenge))
        return true;
    LogMsg(LOG_ERROR, "%s: no challenge %u, not sent", what, unsigned(challenge));
    return false;
}

// Only sends the request. The active challenge held here changes later, when
// CharCliOnChallengeActivate or CharCliOnChallengeUpdate receives it.
void CharCliChallengeSetActive(uint32_t challenge) {
    if (QuestRequestOk(challenge, "CharCliChallengeSetActive"))
        CharCliSend({0x12, challenge});
}

// Challenge 0 is none: making it the active one clears the active challenge.
void CharCliChallengeClearActive() {
    if (CharCliNotes* notes = CharCliNotesGet())
        notes->activeChallenge = 0;
    CharCliPostValue(UI_MSG_CHAR_CHALLENGE_ABANDONED, 0);
    // Sent directly because QuestRequestOk would refuse an id that is not in the list.
    CharCliSend({0x12, 0});
}

void CharCliChallengeSendRequest(uint32_t challenge) {
    if (QuestRequestOk(challenge, "CharCliChallengeSendRequest"))
        CharCliSend({0x13, challenge});
}

void CharCliChallengeSendAbandon() {
    // The active id becomes the abandoned mark at once, without waiting for an answer. The
    // challenge itself stays in the list until a receiver removes it.
    if (CharCliNotes* notes = CharCliNotesGet())
        notes->activeChallenge = CHAR_CHALLENGE_ABANDONED;
    CharCliPostValue(UI_MSG_CHAR_CHALLENGE_ABANDONED, 0);
    CharCliSend({0x14});
}

void CharCliChallengeSendMark(uint32_t challenge) {
    CharCliNotes* notes = CharCliNotesGet();
    const CharCliChallenge* c = notes ? QuestFind(notes, challenge) : nullptr;
    if (!c) {
        LogMsg(LOG_ERROR, "CharCliChallengeSendMark: no challenge %u, not sent",
               unsigned(challenge));
        return;
    }
    // Made active here before anything is sent, unlike in CharCliChallengeSetActive.
    notes->activeChallenge = challenge;
    // One finite coordinate is enough to count as a marker. Infinity equals itself, so plain
    // comparison works here. A known marker is shown at once and sent on with 0; otherwise no
    // marker notice is posted and 1 is sent.
    if (c->marker.x != INFINITY || c->marker.y != INFINITY) {
        QuestPostChallenge(UI_MSG_CHAR_CHALLENGE_MARKER, *c);
        CharCliChallengeSendMark(challenge, 0);
    } else {
        CharCliChallengeSendMark(challenge, 1);
    }
}

// Receivers.

void CharCliOnChallengeAdd(uint32_t id, uint32_t flags, const char16_t* name,
                           const char16_t* summary, const char16_t* detail, uint32_t value) {
    CharCliNotes* notes = CharCliNotesGet();
    if (!notes || !QuestCodedOk({name, summary, detail}, "CharCliOnChallengeAdd", id))
        return;
    // Only CharCliOnChallengeDescription may vouch for a description. Accepting the flag here
    // would make CharCliChallengeGetDescription succeed with texts that never came.
    if (flags & CHAR_CHALLENGE_FLAG_DESC_FILLED) {
        LogMsg(LOG_ERROR,
               "CharCliOnChallengeAdd: challenge %u flags %#x claim a description, "
               "dropped",
               unsigned(id), unsigned(flags));
        return;
    }
    bool inserted = false;
    CharCliChallenge* c = QuestInsert(notes, id, &inserted, "CharCliOnChallengeAdd");
    if (!c)
        return;
    // This also overwrites the flags of a challenge already held, which clears its description
    // flag. The old descriptions stay stored but are not given out until a new one arrives.
    c->flags = flags;
    QuestStoreTexts(c, name, summary, detail, value);
    // Needed for a challenge already held, which may have a marker and map from before; a new
    // entry has these values already.
    c->marker = QuestNoMarker();
    c->map = QUEST_NO_MAP;
    QuestPostNotice(UI_MSG_CHAR_CHALLENGE_ADDED, id, QuestNoMarker(), QUEST_NO_MAP, flags);
}

void CharCliOnChallengeUpdate(uint32_t id, const AgentPoint& marker, uint32_t map, uint32_t flags,
                              const char16_t* name, const char16_t* summary, const char16_t* detail,
                              uint32_t value) {
    CharCliNotes* notes = CharCliNotesGet();
    if (!notes || !QuestCodedOk({name, summary, detail}, "CharCliOnChallengeUpdate", id))
        return;
    bool inserted = false;
    CharCliChallenge* c = QuestInsert(notes, id, &inserted, "CharCliOnChallengeUpdate");
    if (!c)
        return;
    // A held challenge keeps its flags, so a description or marker it already has stays valid
    // through the update. If it holds flags 1 and the message says 2, the entry keeps 1 while the
    // notice below carries 2.
    if (inserted)
        c->flags = flags;
    QuestStoreTexts(c, name, summary, detail, value);
    c->marker = marker;
    c->map = map;
    // An update also makes the challenge the active one, which CharCliOnChallengeAdd does not.
    notes->activeChallenge = id;
    QuestPostNotice(UI_MSG_CHAR_CHALLENGE_ADDED, id, marker, map, flags);
}

void CharCliOnChallengeDescription(uint32_t id, const char16_t* description,
                                   const char16_t* description2) {
    CharCliNotes* notes = CharCliNotesGet();
    if (!notes)
        return;
    CharCliChallenge* c = QuestNamed(notes, id, "CharCliOnChallengeDescription");
    if (!c || !QuestCodedOk({description, description2}, "CharCliOnChallengeDescription", id))
        return;
    // Set only after both texts have passed the check, and before the notice, which carries the
    // flags.
    c->flags |= CHAR_CHALLENGE_FLAG_DESC_FILLED;
    QuestStore(&c->description, description);
    QuestStore(&c->description2, description2);
    QuestPostChallenge(UI_MSG_CHAR_CHALLENGE_DESC, *c);
}

void CharCliOnChallengeText(uint32_t id, const char16_t* text) {
    CharCliNotes* notes = CharCliNotesGet();
    if (!notes)
        return;
    CharCliChallenge* c = QuestNamed(notes, id, "CharCliOnChallengeText");
    // Replaces the second text of a description that is already there. Before one has arrived, the
    // message is dropped without a log entry.
    if (!c || !(c->flags & CHAR_CHALLENGE_FLAG_DESC_FILLED) ||
        !QuestCodedOk({text}, "CharCliOnChallengeText", id))
        return;
    QuestStore(&c->description2, text);
    QuestPostChallenge(UI_MSG_CHAR_CHALLENGE_DESC, *c);
}

// Moves a held challenge's marker; null (logged) when the client does not hold it.
static CharCliChallenge* QuestPlace(uint32_t id, const AgentPoint& marker, uint32_t map,
                                    const char* what) {
    CharCliNotes* notes = CharCliNotesGet();
    CharCliChallenge* c = notes ? QuestNamed(notes, id, what) : nullptr;
    if (c) {
        c->marker = marker;
        c->map = map;
    }
    return c;
}

void CharCliOnChallengeMap(uint32_t id, const AgentPoint& marker, uint32_t map) {
    if (CharCliChallenge* c = QuestPlace(id, marker, map, "CharCliOnChallengeMap")) {
        // Set before the notice so that its flags include the marker. The notice goes out whether
        // or not this challenge is active.
        c->flags |= CHAR_CHALLENGE_FLAG_MARKER;
        QuestPostChallenge(UI_MSG_CHAR_CHALLENGE_MAP, *c);
    }
}

// The new place is stored for any held challenge but announced only for the active one; the others
// show it when they are next queried or posted.
void CharCliOnChallengeMarker(uint32_t id, const AgentPoint& marker, uint32_t map) {
    CharCliChallenge* c = QuestPlace(id, marker, map, "CharCliOnChallengeMarker");
    // CharCliNotesGet needs no null check here: QuestPlace returns a challenge only when the notes
    // exist.
    if (c && CharCliNotesGet()->activeChallenge == id)
        QuestPostChallenge(UI_MSG_CHAR_CHALLENGE_MARKER, *c);
}

void CharCliOnChallengeActivate(uint32_t id, const AgentPoint& marker, uint32_t map) {
    // The active id changes only if the challenge is held, so an unknown id leaves the previous
    // one active.
    if (CharCliChallenge* c = QuestPlace(id, marker, map, "CharCliOnChallengeActivate")) {
        CharCliNotesGet()->activeChallenge = id;
        QuestPostChallenge(UI_MSG_CHAR_CHALLENGE_ACTIVE, *c);
    }
}

void CharCliOnChallengeRemove(uint32_t id) {
    if (CharCliNotes* notes = CharCliNotesGet())
        QuestRemove(notes, id);
}

void CharCliOnChallengeComplete(uint32_t id) {
    CharCliNotes* notes = CharCliNotesGet();
    if (!notes)
        return;
    // Recorded before QuestRemove posts its notice, so a window that reacts to the removal can
    // already see the challenge as done. It is recorded even when the challenge is not in the
    // list.
    CharCliIdSetPut(notes, CHAR_ID_SET_CHALLENGE_DONE, id, true, "CharCliOnChallengeComplete");
    QuestRemove(notes, id);
}

void CharCliOnChallengeDoneBits(uint32_t count, const uint32_t* words) {
    if (CharCliNotes* notes = CharCliNotesGet())
        CharCliIdSetAssign(notes, CHAR_ID_SET_CHALLENGE_DONE, count, words);
}

void CharCliOnObjectiveSet(uint32_t id, uint32_t flags, const char16_t* text) {
    CharCliNotes* notes = CharCliNotesGet();
    if (!notes)
        return;
    unsigned at = 0;
    // A repeated id is ignored without a log entry, and neither its text nor its flags change;
    // CharCliOnObjectiveText and CharCliOnObjectiveDone do that. On a miss, `at` is the insertion
    // place used below, and nothing in between alters the array.
    if (CharCliSortedFind(notes->objectives, id, &CharCliObjective::id, &at))
        return;
    if (!QuestCodedOk({text}, "CharCliOnObjectiveSet", id))
        return;
    if (notes->objectives.Count() >= CHAR_MAX_LIST_ENTRIES) {
        LogMsg(LOG_ERROR, "CharCliOnObjectiveSet: %u objectives held, objective %u dropped",
               unsigned(CHAR_MAX_LIST_ENTRIES), unsigned(id));
        return;
    }
    notes->objectives.InsertAt(at, CharCliObjective{id, CharCliTextDup(text), flags});
    // The notice lends the stored copy of the text, not the caller's string.
    SvcPostUiRecord(UI_MSG_CHAR_OBJECTIVE_ADDED,
                    UiMsgCharObjectiveAdded{id, flags, notes->objectives[at].text});
}

void CharCliOnObjectiveDone(uint32_t id) {
    CharCliNotes* notes = CharCliNotesGet();
    CharCliObjective* objective =
        notes ? CharCliSortedFind(notes->objectives, id, &CharCliObjective::id, nullptr) : nullptr;
    if (!objective)
        return;
    // A finished objective stays in the list with this flag until the objectives are cleared.
    objective->flags |= CHAR_OBJECTIVE_FLAG_DONE;
    CharCliPost(UI_MSG_CHAR_OBJECTIVE_DONE, {id});
}

void CharCliOnObjectiveText(uint32_t id, const char16_t* text) {
    CharCliNotes* notes = CharCliNotesGet();
    CharCliObjective* objective =
        notes ? CharCliSortedFind(notes->objectives, id, &CharCliObjective::id, nullptr) : nullptr;
    if (!objective || !QuestCodedOk({text}, "CharCliOnObjectiveText", id))
        return;
    // Stored before the notice, which carries only the id: a window has to fetch the new text
    // through CharCliObjectiveGetInfo.
    QuestStore(&objective->text, text);
    CharCliPost(UI_MSG_CHAR_OBJECTIVE_TEXT, {id});
}

// Challenges, the active id and collected rewards are kept; only what belongs to the map is
// dropped. The notice comes last, so whoever reads the lists in response finds them already empty.
void CharCliOnMapReset() {
    CharCliContext* context = CharCliCtx();
    if (!context)
        return;
    CharCliNamedValuesClear(&context->notes);
    CharCliObjectivesClear(&context->notes);
    context->lastReportedPosition = QuestNoMarker();
    CharCliPostValue(UI_MSG_CHAR_MAP_RESET, 0);
}

// The last two values change places: 1, 2, 3 are posted as a = 1, b = 3, c = 2. If all three are
// zero, the notice still goes out, with count 0.
void CharCliOnQuestReward(uint32_t msg, uint32_t a, uint32_t b, uint32_t c) {
    QuestPostReward(msg, a || b || c, a, c, b);
}

// Only the low two bits of each flag word are kept, so 7 becomes 3. `b` and `c` change places as
// in CharCliOnQuestReward.
void CharCliOnQuestReward3(uint32_t flags, uint32_t flagsGained, uint32_t a, uint32_t b,
                           uint32_t c) {
    UiMsgCharQuestReward3 notice = {
        .text = 0,
        .count = 0,
        .rewards = 0,
        .flags = flags & 3,
        .flagsGained = flagsGained & 3,
        .reward = {.type = CHAR_QUEST_ITEM_TYPE, .a = a, .b = c, .c = b}};
    // `b` alone does not make a reward: with a = 0, b = 5, c = 0 the count stays 0, although the
    // record carries the 5.
    if (a || c) {
        notice.count = 1;
        notice.rewards = QuestPtr(&notice.reward);
    }
    CharCliPostValue(UI_MSG_CHAR_QUEST_REWARD3, QuestPtr(&notice));
}

void CharCliOnLocationBit(uint32_t location, uint32_t a, uint32_t b) {
    CharCliNotes* notes = CharCliNotesGet();
    if (!notes)
        return;
    CharCliIdSetPut(notes, CHAR_ID_SET_LOCATION, location, true, "CharCliOnLocationBit");
    // The count is always 1 here, even when both values are 0. The record's middle value is fixed
    // at 0.
    QuestPostReward(UI_MSG_CHAR_LOCATION_ADDED, true, a, 0, b);
}

// Collects records without posting; they wait for CharCliOnRewardListFlush. Order of arrival is
// kept, and so are duplicates.
void CharCliOnRewardListAdd(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    CharCliNotes* notes = CharCliNotesGet();
    if (!notes)
        return;
    if (notes->rewards.Count() >= CHAR_MAX_LIST_ENTRIES) {
        LogMsg(LOG_ERROR, "CharCliOnRewardListAdd: %u rewards held, record dropped",
               unsigned(CHAR_MAX_LIST_ENTRIES));
        return;
    }
    notes->rewards.Add(CharCliRewardRecord{a, b, c, d});
}

void CharCliOnRewardListFlush(uint32_t kind, const char16_t* text) {
    CharCliNotes* notes = CharCliNotesGet();
    if (!notes)
        return;
    const UiMsgCharRewardList notice = {.kind = kind,
                                        .text = QuestPtr(text),
                                        .count = notes->rewards.Count(),
                                        .records = QuestPtr(notes->rewards.Ptr())};
    // The notice points straight into the list's own storage, so the list may be emptied only
    // after the post. With no records collected it still goes out, with count 0.
    SvcPostUiRecord(UI_MSG_CHAR_REWARD_LIST, notice);
    notes->rewards.SetCount(0);
}
