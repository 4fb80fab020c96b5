// The handlers of the character messages that carry notices: titles, server texts, challenges,
// the map, statistics, vendor notices, the observer and the scores. Each unpacks its record and
// makes one call into the character client.
#include <iterator>

#include "game/char/charmsg_local.h"
#include "game/char/chcli_local.h"

namespace {

// Bounds both the entry count accepted from message 0x78 and the local array that
// NoteOnHeroUnlockList fills, so the check and the array size cannot drift apart.
constexpr uint32_t NOTE_HERO_UNLOCK_MAX = 32;
constexpr uint32_t NOTE_HERO_UNLOCK_LEVEL = 20;

// A handler whose record is some u32 fields passed on as they stand.
template <void (*Proc)(uint32_t)> bool NoteU1(const void* record, uintptr_t) {
    // The reader's constructor already consumes the leading word as the message id, so the first
    // U32 here is the first field after it. A record of the words 0x7b, 5 calls Proc(5).
    CharMsgRec r(record);
    Proc(r.U32());
    return true;
}

// The two fields reach Proc in record order. Proc is a template argument, so each table entry gets
// its own handler with the target fixed at compile time.
template <void (*Proc)(uint32_t, uint32_t)> bool NoteU2(const void* record, uintptr_t) {
    CharMsgRec r(record);
    // The first field is read into a local because C++ leaves the evaluation order of call
    // arguments open. With two U32 calls inside one argument list, the fields could arrive
    // swapped.
    const uint32_t a = r.U32();
    Proc(a, r.U32());
    return true;
}

// For messages that carry no fields: the record is not read at all, not even its id.
template <void (*Proc)()> bool NoteNone(const void*, uintptr_t) {
    Proc();
    return true;
}

// A text of n characters and nothing else.
template <uint32_t N, void (*Proc)(const char16_t*)> bool NoteStr(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const char16_t* text = nullptr;
    // Without a terminator inside the N characters, Str leaves text null and marks the reader bad,
    // so the check below also keeps a null text from Proc. With N = 64 the longest accepted text
    // is 63 characters.
    r.Str(N, &text);
    if (!r.Bad())
        Proc(text);
    // A dropped message returns true as well; the only trace of the drop is the log line written
    // by Bad.
    return true;
}

// A u32 id then a text of n characters.
template <uint32_t N, void (*Proc)(uint32_t, const char16_t*)>
bool NoteIdStr(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t id = r.U32();
    // The text passed on points into the record itself and is not a copy, so it lives only as long
    // as the record does.
    const char16_t* text = nullptr;
    r.Str(N, &text);
    if (!r.Bad())
        Proc(id, text);
    return true;
}

// A list of at most n values appended to one of the accumulated lists.
template <uint32_t N, uint32_t List> bool NoteListAppend(const void* record, uintptr_t) {
    CharMsgRec r(record);
    uint32_t count = 0;
    // List is fixed by the table entry and N is the record's declared capacity. A count above N
    // comes back as 0 with the reader marked bad, so an overlong list is dropped whole and not cut
    // to N.
    const uint32_t* values = r.List32(N, &count);
    if (!r.Bad())
        CharCliOnListAppend(List, count, values);
    return true;
}

// Hands the count and a pointer into the record to Proc. An empty list is valid and still makes
// the call with a count of 0; with N = 64, a count of 65 drops the message.
template <uint32_t N, void (*Proc)(uint32_t, const uint32_t*)>
bool NoteList(const void* record, uintptr_t) {
    CharMsgRec r(record);
    uint32_t count = 0;
    const uint32_t* values = r.List32(N, &count);
    if (!r.Bad())
        Proc(count, values);
    return true;
}

// id, vec2 marker, u16 plane, u16 map.
template <void (*Proc)(uint32_t, const AgentPoint&, uint32_t)>
bool NoteChallengePoint(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t id = r.U32();
    const AgentPoint marker = r.Point();
    const uint32_t map = r.U32();
    // Positive infinity passes in either coordinate, since it means "no place" here; a NaN or
    // negative infinity drops the message. Handlers whose point must be a real position use
    // CharMsgFinite instead.
    if (CharMsgPlace(r.Id(), marker))
        Proc(id, marker, map);
    return true;
}

// Binds the index at compile time so that a message with a single value fits NoteU1.
// NoteU1<NoteFaction<2>> with the value 500 ends in CharCliOnFaction(2, 500).
template <uint32_t Which> void NoteFaction(uint32_t value) {
    CharCliOnFaction(Which, value);
}

// Lets two messages of the same three-word layout share one client call, with Msg telling them
// apart.
template <uint32_t Msg> void NoteQuestReward(uint32_t a, uint32_t b, uint32_t c) {
    CharCliOnQuestReward(Msg, a, b, c);
}

// As in NoteU2, the leading fields go into locals first; only the last read may sit in the
// argument list.
template <void (*Proc)(uint32_t, uint32_t, uint32_t)> bool NoteU3(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t a = r.U32();
    const uint32_t b = r.U32();
    Proc(a, b, r.U32());
    return true;
}

// The slots have fixed widths: 8 characters take 16 bytes and 128 take 256, however short the
// texts are. The numbers after them are therefore read from the right place even when a text is
// malformed, and one check at the end covers both texts.
bool NoteOnFloatText(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const char16_t *text = nullptr, *text2 = nullptr;
    r.Str(8, &text);
    r.Str(128, &text2);
    const uint32_t kind = r.U32();
    const uint32_t value = r.U32();
    if (!r.Bad())
        CharCliOnFloatText(text, text2, kind, value);
    return true;
}

bool NoteOnCinematicEvent(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const float a = r.F32();
    const float b = r.F32();
    // Both values must be ordinary numbers; unlike a place, they have no infinity that means
    // "none".
    if (CharMsgFinite(r.Id(), {a, b}))
        CharCliOnCinematicEvent(a, b);
    return true;
}

// The floats come before the agent in the record, and the reads must keep that order because the
// reader only moves forward.
bool NoteOnAgentFloatScaled(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const float a = r.F32();
    const float b = r.F32();
    const uint32_t agent = r.U32();
    if (CharMsgFinite(r.Id(), {a, b}))
        CharCliOnAgentFloatScaled(a, b, agent);
    return true;
}

bool NoteOnPointNotice(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const float a = r.F32();
    const float b = r.F32();
    const AgentPoint point = r.Point();
    // The point is checked together with the two floats, so a point of positive infinity, which
    // CharMsgPlace would let through, drops this message.
    if (CharMsgFinite(r.Id(), {a, b, point.x, point.y}))
        CharCliOnPointNotice(a, b, point);
    return true;
}

bool NoteOnChallengeUpdate(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t id = r.U32();
    const AgentPoint marker = r.Point();
    const uint32_t map = r.U32();
    const uint32_t flags = r.U32();
    const char16_t *name = nullptr, *summary = nullptr, *detail = nullptr;
    r.Str(8, &name);
    r.Str(8, &summary);
    r.Str(8, &detail);
    const uint32_t value = r.U32();
    // Both checks must pass. Bad comes first, so a record with a malformed text is logged once,
    // for the text, and its marker is not examined.
    if (!r.Bad() && CharMsgPlace(r.Id(), marker))
        CharCliOnChallengeUpdate(id, marker, map, flags, name, summary, detail, value);
    return true;
}

// Differs from the update message in having no marker and no map, so the texts are the only fields
// that can make it drop.
bool NoteOnChallengeAdd(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t id = r.U32();
    const uint32_t flags = r.U32();
    const char16_t *name = nullptr, *summary = nullptr, *detail = nullptr;
    r.Str(8, &name);
    r.Str(8, &summary);
    r.Str(8, &detail);
    const uint32_t value = r.U32();
    if (!r.Bad())
        CharCliOnChallengeAdd(id, flags, name, summary, detail, value);
    return true;
}

bool NoteOnChallengeDescription(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t id = r.U32();
    const char16_t *description = nullptr, *description2 = nullptr;
    r.Str(128, &description);
    r.Str(128, &description2);
    if (!r.Bad())
        CharCliOnChallengeDescription(id, description, description2);
    return true;
}

// The record has the channel first, while the client call takes it last. The tag slot holds 6
// characters, which leaves room for 5 and the terminator.
bool NoteOnChatNamed(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t channel = r.U32();
    const char16_t *name = nullptr, *tag = nullptr;
    r.Str(32, &name);
    r.Str(6, &tag);
    if (!r.Bad())
        CharCliOnChatNamed(name, tag, channel);
    return true;
}

bool NoteOnChatAgent(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t agent = r.U32();
    const uint32_t channel = r.U32();
    const char16_t* name = nullptr;
    r.Str(8, &name);
    if (!r.Bad())
        CharCliOnChatAgent(agent, name, channel);
    return true;
}

// A point of positive infinity is passed on, so the client call has to accept "no place" as well
// as a position.
bool NoteOnCompassPoint(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const AgentPoint point = r.Point();
    if (CharMsgPlace(r.Id(), point))
        CharCliOnCompassPoint(point);
    return true;
}

// 0x78: one hero-pool record per entry; the level is always 20 and only the flag's bit 1 is
// kept.
bool NoteOnHeroUnlockList(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t value = r.U32();
    const uint32_t count = r.U32();
    // The count must be checked before the loop, because every entry writes one element of the
    // fixed array. 32 entries are accepted; 33 drop the whole message. The entries are five words
    // each, so the reader's list functions do not fit and the check is made here.
    if (count > NOTE_HERO_UNLOCK_MAX) {
        LogMsg(LOG_ERROR, "Character message 0x78: %u entries, dropped", unsigned(count));
        return true;
    }
    // Zeroed first, so entries past count and fields that the loop does not set hold no leftover
    // stack data.
    CharCliHeroData heroes[NOTE_HERO_UNLOCK_MAX] = {};
    for (uint32_t i = 0; i < count; ++i) {
        CharCliHeroData& hero = heroes[i];
        // The five reads of an entry follow the record's field order; moving one would shift the
        // later fields and entries.
        hero.hero = r.U32();
        hero.level = NOTE_HERO_UNLOCK_LEVEL;
        hero.value1 = r.U32();
        hero.value3 = r.U32();
        hero.value4 = r.U32();
        // Any nonzero word becomes 2, not just one with that bit set: 1, 2 and 4 all give 2, and 0
        // gives 0.
        hero.flags = r.U32() ? 2 : 0;
    }
    // The array is local to this handler, so the pointer is good only during the call.
    CharCliOnHeroUnlockList(count, value, heroes);
    return true;
}

bool NoteOnHint(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t hintId = r.U32();
    const char16_t* text = nullptr;
    r.Str(8, &text);
    const uint32_t seconds = r.U32();
    const uint32_t value = r.U32();
    const uint32_t value2 = r.U32();
    if (!r.Bad())
        CharCliOnHint(hintId, text, seconds, value, value2);
    return true;
}

bool NoteOnNpcDialog(const void* record, uintptr_t) {
    CharMsgRec r(record);
    // The entry starts zeroed and Str writes straight into its text field, so an unterminated text
    // leaves that field null and the entry is not posted. In a posted entry the text still points
    // into the record.
    CharCliNpcDialogEntry entry = {};
    entry.kind = r.U32();
    r.Str(128, &entry.text);
    entry.value = r.U32();
    entry.value2 = r.U32();
    if (!r.Bad())
        CharCliPostNpcDialog(entry);
    return true;
}

bool NoteOnAgentEvent(const void* record, uintptr_t) {
    CharMsgRec r(record);
    // Agent and kind are read ahead of the call to keep the record order; the third word is the
    // only read left among the arguments.
    const uint32_t agent = r.U32();
    const uint32_t kind = r.U32();
    CharCliOnAgentEvent(agent, kind, r.U32());
    return true;
}

bool NoteOnMarkerSet(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t id = r.U32();
    const AgentPoint point = r.Point();
    const uint32_t kind = r.U32();
    const uint32_t value = r.U32();
    const uint32_t value2 = r.U32();
    const char16_t* name = nullptr;
    r.Str(8, &name);
    // A marker needs a real position: positive infinity is refused here, unlike in the challenge
    // messages.
    if (!r.Bad() && CharMsgFinite(r.Id(), {point.x, point.y}))
        CharCliOnMarkerSet(id, point, kind, value, value2, name);
    return true;
}

// 0x92: each knot packs x in its low half and y in its high half, both signed.
bool NoteOnCompassDrawing(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t agent = r.U32();
    const uint32_t value = r.U32();
    uint32_t count = 0;
    const uint32_t* knots = r.List32(CHAR_MAX_DRAW_MINIMAP_KNOT_COUNT, &count);
    // Leaving here matters because an overlong list comes back with a count of 0; going on would
    // report an empty drawing in place of dropping the message.
    if (r.Bad())
        return true;
    // Two integers per knot at the largest allowed count. Since count has passed the reader's
    // limit, the highest index written, 2 * i + 1, stays inside the array.
    int32_t points[2 * CHAR_MAX_DRAW_MINIMAP_KNOT_COUNT] = {};
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t knot;
        // Copied byte by byte, so the read does not depend on how the record is aligned.
        memcpy(&knot, knots + i, sizeof(knot));
        // Each pair lands side by side: knot 3 fills points[6] and points[7]. The client call
        // receives the number of knots, not the number of integers.
        CharCliCompassUnpackKnot(knot, &points[2 * i], &points[2 * i + 1]);
    }
    CharCliOnCompassDrawing(agent, value, count, points);
    return true;
}

bool NoteOnMissionBits(const void* record, uintptr_t) {
    CharMsgRec r(record);
    uint32_t counts[5];
    const uint32_t* words[5];
    // Each list takes its count word and all 32 slots, 132 bytes, whatever its count is, so the
    // next list starts at a fixed offset. The reader's bad mark is never cleared, so one overlong
    // list among the five drops them all.
    for (uint32_t i = 0; i < 5; ++i)
        words[i] = r.List32(32, &counts[i]);
    if (!r.Bad())
        CharCliOnMissionBits(counts, words);
    return true;
}

bool NoteOnQuestReward3(const void* record, uintptr_t) {
    CharMsgRec r(record);
    uint32_t v[5];
    // Filling an array in a loop fixes the read order, which five reads inside the argument list
    // would not. The words then go on unchanged.
    for (uint32_t& word : v)
        word = r.U32();
    CharCliOnQuestReward3(v[0], v[1], v[2], v[3], v[4]);
    return true;
}

bool NoteOnRewardListAdd(const void* record, uintptr_t) {
    CharMsgRec r(record);
    uint32_t v[4];
    for (uint32_t& word : v)
        word = r.U32();
    CharCliOnRewardListAdd(v[0], v[1], v[2], v[3]);
    return true;
}

bool NoteOnAgentSay(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t agent = r.U32();
    const char16_t *name = nullptr, *text = nullptr;
    r.Str(32, &name);
    // This word lies between the two text slots, so it has to be read here even though the client
    // call takes it last.
    const uint32_t kind = r.U32();
    r.Str(122, &text);
    if (!r.Bad())
        CharCliOnAgentSay(agent, name, text, kind);
    return true;
}

bool NoteOnSoundAtPoint(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const AgentPoint point = r.Point();
    const uint32_t fileId = r.U32();
    // The sound needs an actual position, so any infinity or NaN drops the message.
    if (CharMsgFinite(r.Id(), {point.x, point.y}))
        CharCliOnSoundAtPoint(point, fileId);
    return true;
}

bool NoteOnNamedValueAdd(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const char16_t* name = nullptr;
    r.Str(128, &name);
    // Read before the check; this is sound because Str steps over the full slot even when it finds
    // no terminator.
    const uint32_t value = r.U32();
    if (!r.Bad())
        CharCliOnNamedValueAdd(name, value);
    return true;
}

bool NoteOnObjectiveSet(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t id = r.U32();
    const uint32_t flags = r.U32();
    const char16_t* text = nullptr;
    r.Str(128, &text);
    if (!r.Bad())
        CharCliOnObjectiveSet(id, flags, text);
    return true;
}

// The record groups the three numbers ahead of the two texts, while the client call interleaves
// them as number, text, number, text, number.
bool NoteOnNotice158(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t v1 = r.U32();
    const uint32_t v2 = r.U32();
    const uint32_t v3 = r.U32();
    const char16_t *text = nullptr, *text2 = nullptr;
    r.Str(128, &text);
    r.Str(128, &text2);
    if (!r.Bad())
        CharCliOnNotice158(v1, text, v2, text2, v3);
    return true;
}

bool NoteOnVendorItems(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t kind = r.U32();
    const char16_t* text = nullptr;
    r.Str(122, &text);
    if (!r.Bad())
        CharCliOnVendorItems(kind, text);
    return true;
}

bool NoteOnVendorList(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t kind = r.U32();
    const uint32_t value = r.U32();
    uint32_t count = 0;
    // The list's limit is the client's own transaction constant, so changing that constant also
    // changes the record layout this handler expects.
    const uint32_t* values = r.List32(CHAR_MAX_TRANSACT_ITEM_COUNT, &count);
    if (!r.Bad())
        CharCliOnVendorList(kind, value, count, values);
    return true;
}

bool NoteOnVendorPrices(const void* record, uintptr_t) {
    CharMsgRec r(record);
    // The kind is read on its own line so that it is taken before the float that follows it in the
    // record.
    const uint32_t kind = r.U32();
    CharCliOnVendorPrices(kind, r.F32());
    return true;
}

bool NoteOnVendorTrade(const void* record, uintptr_t) {
    CharMsgRec r(record);
    uint32_t v[4];
    for (uint32_t& word : v)
        word = r.U32();
    CharCliOnVendorTrade(v[0], v[1], v[2], v[3]);
    return true;
}

// Does the work of NoteListAppend for a message that names its target list at run time.
bool NoteOnListAppendSel(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t second = r.U32();
    uint32_t count = 0;
    const uint32_t* values = r.List32(16, &count);
    // Any nonzero selector means list 1, so a value of 7 still gives a valid list index.
    if (!r.Bad())
        CharCliOnListAppend(second ? 1 : 0, count, values);
    return true;
}

bool NoteOnStatsSet(const void* record, uintptr_t) {
    CharMsgRec r(record);
    // One word per statistic, in index order. The record must carry exactly CHAR_STATS words, as
    // there is no count field to check against.
    uint32_t values[CHAR_STATS];
    for (uint32_t& value : values)
        value = r.U32();
    CharCliOnStatsSet(values);
    return true;
}

// The three numbers are passed on without a range check, so the index must be checked by whoever
// uses it to address a table.
bool NoteOnTitleSet(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t index = r.U32();
    const uint32_t flags = r.U32();
    const uint32_t level = r.U32();
    const char16_t* name = nullptr;
    r.Str(8, &name);
    if (!r.Bad())
        CharCliOnTitleSet(index, flags, level, name);
    return true;
}

bool NoteOnTitleProgressSet(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t index = r.U32();
    // The eight words are handed over as one block; their position is their only label, so the
    // order here is part of the contract with the client call.
    uint32_t words[8];
    for (uint32_t& word : words)
        word = r.U32();
    const char16_t *name = nullptr, *description = nullptr;
    r.Str(8, &name);
    r.Str(8, &description);
    if (!r.Bad())
        CharCliOnTitleProgressSet(index, words, name, description);
    return true;
}

// The name slot holds 32 characters, and the value is read from behind the full slot however short
// the name is.
bool NoteOnNotice6D(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const char16_t* name = nullptr;
    r.Str(32, &name);
    const uint32_t value = r.U32();
    if (!r.Bad())
        CharCliOnNotice6D(name, value);
    return true;
}

bool NoteOnObserveAgent(const void* record, uintptr_t) {
    CharMsgRec r(record);
    // Agent first, then the second word: the same read order rule as in NoteU2.
    const uint32_t agent = r.U32();
    CharCliOnObserveAgent(agent, r.U32());
    return true;
}

// Passes both words on in the same order. It has the exact two-argument void signature that NoteU2
// takes as its template parameter.
void NoteChatPlayer(uint32_t player, uint32_t channel) {
    CharCliOnChatPlayer(player, channel);
}

// Pairs each message id with its handler, in ascending order and with no id twice. The sizes given
// to the templates are slot capacities in the record, not just limits: the reader steps by them,
// so each must match the message's declared layout. The second argument of NoteListAppend is the
// target list, so 0x84 and 0xd8 both append to list 0 while 0xd9 and 0xfa append to list 1.
constexpr CharMsgHandler CHAR_MSG_NOTE_HANDLERS[] = {
    {0x34, NoteStr<64, CharCliOnAccountNotice>},
    {0x3d, NoteOnFloatText},
    {0x45, NoteOnCinematicEvent},
    {0x46, NoteOnAgentFloatScaled},
    {0x47, NoteOnPointNotice},
    {0x49, NoteOnChallengeUpdate},
    {0x4a, NoteU1<CharCliOnChallengeComplete>},
    {0x4b, NoteList<64, CharCliOnChallengeDoneBits>},
    {0x4c, NoteOnChallengeDescription},
    {0x4d, NoteChallengePoint<CharCliOnChallengeMap>},
    {0x4e, NoteU3<NoteQuestReward<UI_MSG_CHAR_QUEST_REWARD>>},
    {0x50, NoteOnChallengeAdd},
    {0x51, NoteChallengePoint<CharCliOnChallengeMarker>},
    {0x52, NoteU1<CharCliOnChallengeRemove>},
    {0x53, NoteChallengePoint<CharCliOnChallengeActivate>},
    {0x54, NoteIdStr<128, CharCliOnChallengeText>},
    {0x5d, NoteStr<122, CharCliOnTextAppend>},
    {0x5e, NoteU2<NoteChatPlayer>},
    {0x5f, NoteOnChatAgent},
    {0x60, NoteOnChatNamed},
    {0x61, NoteU2<CharCliOnChatPlayerAlt>},
    {0x67, NoteOnCompassPoint},
    {0x6a, NoteU1<CharCliOnFileRequest>},
    {0x6b, NoteU2<CharCliOnScaledValue>},
    {0x6c, NoteU3<NoteQuestReward<UI_MSG_CHAR_QUEST_REWARD2>>},
    {0x70, NoteU1<CharCliOnFormationValue>},
    {0x71, NoteU1<CharCliOnHenchmanAdd>},
    {0x78, NoteOnHeroUnlockList},
    {0x7a, NoteOnHint},
    {0x7b, NoteU1<CharCliOnHintClose>},
    {0x7c, NoteU1<CharCliOnPartyValue>},
    {0x7d, NoteU1<CharCliOnServerValue>},
    {0x7e, NoteOnNpcDialog},
    {0x80, NoteStr<122, CharCliOnDialogTextAppend>},
    {0x81, NoteU1<CharCliOnAgentDialog>},
    {0x82, NoteU2<CharCliOnAgentBit>},
    {0x83, NoteOnAgentEvent},
    {0x84, NoteListAppend<16, 0>},
    {0x85, NoteU1<CharCliOnUnlockItemList>},
    {0x86, NoteU1<CharCliOnTradeQuotes>},
    {0x8a, NoteList<64, CharCliOnExploredMapData>},
    {0x8b, NoteU3<CharCliOnExploredMapBegin>},
    {0x8c, NoteU2<CharCliOnExploredMapMark>},
    {0x8d, NoteOnMarkerSet},
    {0x8f, NoteU1<CharCliOnMarkerRemove>},
    {0x90, NoteU2<CharCliOnMarkerValue>},
    {0x91, NoteU2<CharCliOnMarkerValue2>},
    {0x92, NoteOnCompassDrawing},
    {0x93, NoteU2<CharCliOnCompassPing>},
    {0x94, NoteU2<CharCliOnEffectKey>},
    {0x95, NoteOnMissionBits},
    {0x96, NoteU2<CharCliOnMissionBitsUpdate>},
    {0x97, NoteOnQuestReward3},
    {0x98, NoteIdStr<128, CharCliOnRewardListFlush>},
    {0x99, NoteOnRewardListAdd},
    {0x9a, NoteU2<CharCliOnMissionMapBit>},
    {0x9f, NoteOnAgentSay},
    {0xa6, NoteIdStr<122, CharCliOnAgentText>},
    {0xa9, NoteOnSoundAtPoint},
    {0xac, NoteNone<CharCliOnMapReset>},
    {0xad, NoteOnObserveAgent},
    {0xae, NoteU1<CharCliOnObserveMarker>},
    {0xba, NoteOnNamedValueAdd},
    {0xbb, NoteNone<CharCliOnNamedValuesClear>},
    {0xbc, NoteOnObjectiveSet},
    {0xbd, NoteU1<CharCliOnObjectiveDone>},
    {0xbe, NoteIdStr<128, CharCliOnObjectiveText>},
    {0xc0, NoteList<64, CharCliOnScoreListAppend>},
    {0xc1, NoteOnNotice158},
    {0xc2, NoteU2<CharCliOnScoreHistory>},
    {0xc3, NoteU2<CharCliOnScoreDetail>},
    {0xc4, NoteU2<CharCliOnVendorOpen>},
    {0xc5, NoteU1<CharCliOnVendorAgent>},
    {0xc6, NoteOnVendorItems},
    {0xc7, NoteU2<CharCliOnVendorNotice>},
    {0xc8, NoteOnVendorList},
    {0xc9, NoteU3<CharCliOnVendorPair>},
    {0xca, NoteU2<CharCliOnVendorValue>},
    {0xcb, NoteOnVendorPrices},
    {0xcc, NoteU1<CharCliOnVendorSkills>},
    {0xcd, NoteU1<CharCliOnVendorClose>},
    {0xce, NoteOnVendorTrade},
    {0xcf, NoteU2<CharCliOnVendorUnlockItem>},
    {0xd5, NoteNone<CharCliOnListsFlush>},
    {0xd6, NoteNone<CharCliOnSkillCapture>},
    {0xd8, NoteListAppend<8, 0>},
    {0xd9, NoteListAppend<4, 1>},
    {0xe0, NoteU2<CharCliOnSkillBarReset>},
    {0xe1, NoteOnListAppendSel},
    {0xe2, NoteU1<CharCliOnUnlockSkillList>},
    {0xea, NoteOnStatsSet},
    {0xeb, NoteU1<NoteFaction<0>>},
    {0xec, NoteU1<NoteFaction<1>>},
    {0xed, NoteU1<NoteFaction<2>>},
    {0xee, NoteU1<NoteFaction<3>>},
    {0xef, NoteU2<CharCliOnStatAdd>},
    {0xf0, NoteU2<CharCliOnStatsVisMask>},
    {0xf4, NoteOnTitleSet},
    {0xf5, NoteU2<CharCliOnPlayerTitle>},
    {0xf6, NoteU2<CharCliOnTitleProgressValue>},
    {0xf7, NoteOnTitleProgressSet},
    {0xf8, NoteU2<CharCliOnTradeValue>},
    {0xfa, NoteListAppend<16, 1>},
    {0xfb, NoteList<32, CharCliOnLocationBits>},
    {0xfc, NoteU3<CharCliOnLocationBit>},
    {0xfd, NoteU2<CharCliOnAreaCount>},
    {0xfe, NoteOnNotice6D},
};

} // namespace

// The count is taken from the array itself, so a new entry needs no other change here. The table
// has static storage: the caller must not free it and may keep the pointer. count is written
// unconditionally and must not be null.
const CharMsgHandler* CharMsgNoteHandlers(uint32_t* count) {
    *count = uint32_t(std::size(CHAR_MSG_NOTE_HANDLERS));
    return CHAR_MSG_NOTE_HANDLERS;
}
