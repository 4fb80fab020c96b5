// The character client's notice state (titles, texts, challenges, map, statistics, observer,
// scores): part of the client record, emptied with it.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "agent/agent.h"
#include "sound/snd.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"

// The text members are plain pointers and the struct has no destructor, so dropping an entry from
// its array releases none of them; code that removes or overwrites an entry has to settle its
// texts first.
struct CharCliChallenge {
    uint32_t id;
    uint32_t flags;
    char16_t* name;
    char16_t* summary;
    char16_t* detail;
    uint32_t value;
    // Infinite coordinates stand for no marker: a challenge just added is announced with them and
    // with map MISSIONS.
    AgentPoint marker;
    uint32_t map;
    // Both descriptions arrive in a message of their own after the challenge. A later
    // CharCliOnChallengeText replaces description2 alone, and does nothing while no description
    // has come.
    char16_t* description;
    char16_t* description2;
};

struct CharCliObjective {
    uint32_t id;
    char16_t* text;
    uint32_t flags;
};

// One slot of the marker table. Slots below a set id may be free: with id 4 set alone,
// CharCliMarkerGet(2) fails and enumeration returns 4 at once, leaving its cursor at 5.
struct CharCliMarkerEntry {
    uint32_t markerId;
    AgentPoint point;
    uint32_t kind;
    uint32_t value;
    uint32_t value2;
    char16_t* name;
};

// One pair per key: a second value for a key replaces the first. CharCliEffectFind answers 0 for a
// key not listed, so a stored 0 reads the same as none.
struct CharCliEffectKey {
    uint32_t key;
    uint32_t value;
};

struct CharCliNamedValue {
    uint32_t value;
    char16_t* name;
};

// Additions gather without touching what CharCliGetStat returns until a deferred flush. Adding 1,
// 2 and 3 to a statistic at 0 still reads 0, then the flush shows 6 and posts one change. Amounts
// that cancel, such as 5 and -5, post nothing.
struct CharCliStat {
    uint32_t pending;
    uint32_t shown;
};

struct CharCliTeamScore {
    float score;
    uint32_t token;
};

namespace CharClient {

// Ranks the teams of an observed match by their nearness to the observed agent or marker, on
// request and every CHAR_OBSERVE_RANK_MS after.
class CObserver : public AgentTimer {
  public:
    ~CObserver() override;
    void OnTimer() override;
    void ObserveAgent(uint32_t agent);
    void ObserveMarker(uint32_t marker);
    // Members add up within a team, so three far members can outrank one that is nearer. The
    // observed agent's team is put first whatever the sums say.
    void SortTeams();
    // Has to leave the timer queue, since the ranking would otherwise go on being called for a
    // match that has ended.
    void Reset();

    enum : uint32_t { TIMER_RANK = 0x2 };
    CArray<CharCliTeamScore> m_teams{16}; // by token between rankings
    uint32_t m_timerFlags = 0;
    uint32_t m_rankDue = 0;
    uint32_t m_agent = 0;
    uint32_t m_marker = 0;
};

// The history of the score kinds, slice by slice.
class CScoreTable {
  public:
    ~CScoreTable() { Clear(); }
    // False (logged, table unchanged) when the values do not fill the named kinds exactly.
    bool SetAll(uint32_t sliceCount, uint32_t kindMask, uint32_t valueCount,
                const uint32_t* values);
    // Takes only the slice that follows the last one held. A kind named for the first time is
    // filled with zeros for the earlier slices: with two slices held, the values 20, 21, 22 for
    // kind 1 make its column 0 read 0, 0, 20.
    bool AddSlice(uint32_t slice, uint32_t kindMask, uint32_t valueCount, const uint32_t* values);
    // The cursor starts at 0 and is left one past the kind found; kinds with no values are
    // skipped. As CharCliScoreEnum hands them out, kinds 0 and 3 give cursors 1 and 4, and the
    // failing call leaves 4.
    bool NextKind(uint32_t* cursor) const;
    // Reads one value of each slice, at slice * CHAR_SCORE_SLICE_VALUES + column. A kind holding 1
    // to 6 in two slices of three gives 2 and 5 for column 1.
    uint32_t GetColumn(uint32_t kind, uint32_t column, uint32_t* out, uint32_t max) const;
    void Clear();
    uint32_t KindCount() const { return m_kindCount; }
    uint32_t SliceCount(uint32_t kind) const;

    uint32_t m_timeSliceCount = 0;

  private:
    // Each kind: CHAR_SCORE_SLICE_VALUES words per slice.
    CArray<uint32_t> m_kinds[CHAR_SCORE_KINDS];
    uint32_t m_kindCount = 0;
};

} // namespace CharClient

struct CharCliNotes {
    // Titles.
    CArray<CharCliTitle> titles{8};
    CArray<CharCliTitleProgress> titleProgress{8};

    // Texts.
    CArray<char16_t> pendingChat{128};
    // Kept apart from the chat text so that a dialog arriving in pieces cannot mix with a chat
    // line. CharCliOnAgentDialog takes what has gathered and leaves this empty.
    CArray<char16_t> pendingDialog{128};
    CArray<CharCliEffectKey> effectKeys{16};
    CArray<uint32_t> requestedFiles{16}; // ascending
    CArray<HSound> sounds{8};
    uint32_t formationValue = 0;
    uint32_t partyValue = 0;
    uint32_t serverValue = 0;

    // Challenges.
    CArray<CharCliChallenge> challenges{16}; // by id
    // An id, not an index, because inserting into the sorted array moves entries. 0 is none, and
    // CHAR_CHALLENGE_ABANDONED marks one given up.
    uint32_t activeChallenge = 0;
    CArray<CharCliObjective> objectives{16}; // by id
    CArray<CharCliRewardRecord> rewards{8};

    // Map.
    CharCliMapDims accumMapInitDims = {};
    // Holds the run data until the announced byte count is complete, then is decoded and emptied.
    // Data past that count is cut.
    CArray<uint8_t> accumMapInitData{256};
    uint32_t accumMapInitOffset = 0;
    CharCliMapDims mapDims = {};
    // Rows follow one another from y 0, each mapDims.x / 32 words long, with the lowest bit for
    // the smallest x. On a map 64 wide, cell (63, 31) is bit 31 of word 31 * 2 + 1 = 63.
    CArray<uint32_t> mapBits{256};
    CArray<CharCliMarkerEntry> markers{16};
    AgentPoint compass;
    // One bit per id: word id / 32, bit id % 32. Id 40 needs two words and is bit 8 of word 1. Ids
    // past the words held read as clear.
    CArray<uint32_t> idSets[CHAR_ID_SETS];

    // Statistics and lists.
    CharCliStat stats[CHAR_STATS] = {};
    uint32_t pendingStat = 0;
    // The reset leaves D as it was.
    uint32_t factions[CHAR_FACTIONS] = {}; // A, B, C, D
    uint32_t statsVisMask = 0;
    uint32_t areaCount = 0;
    uint32_t areaFlag = 0;
    // Filled by CharCliOnListAppend and emptied by the handler that uses them, even when it posts
    // nothing, so leftovers do not join the next list. An append that would pass
    // CHAR_MAX_LIST_VALUES is refused whole.
    CArray<uint32_t> accumIntList[2];
    CArray<CharCliNamedValue> namedValues{8};
    // Emptied by the history and detail handlers whether or not the values fit, so a refused set
    // cannot shift the next one.
    CArray<uint32_t> scoreValues{64};

    CharClient::CObserver observer;
    CharClient::CScoreTable scores;
};

struct CharCliContext;
// Creation, the game connection's end (the own titles, the explored map, the id bit sets and
// the score table stay) and destruction (everything freed).
void CharCliNotesInit(CharCliContext* context);
void CharCliNotesReset(CharCliContext* context);
void CharCliNotesFree(CharCliContext* context);
void CharCliNotesRemoveAgent(uint32_t agent);
void CharCliTitlesReset(CharCliNotes* notes);
void CharCliTitlesFree(CharCliNotes* notes);
void CharCliTextsReset(CharCliNotes* notes);
void CharCliQuestsReset(CharCliNotes* notes);
void CharCliMapReset(CharCliNotes* notes);
void CharCliMapFree(CharCliNotes* notes);
// Has to forget a queued flush as well: the deferred call may be dropped with the game, and the
// next addition must be able to queue one.
void CharCliStatsReset(CharCliNotes* notes);
void CharCliNamedValuesClear(CharCliNotes* notes);
void CharCliObjectivesClear(CharCliNotes* notes);
// Grows an id bit set to hold `id`; false (logged) for an id at or above CHAR_MAX_ID_BITS.
bool CharCliIdSetPut(CharCliNotes* notes, CharCliIdSet set, uint32_t id, bool on, const char* what);
// Replaces a set with count words.
void CharCliIdSetAssign(CharCliNotes* notes, CharCliIdSet set, uint32_t count,
                        const uint32_t* words);
CharCliNotes* CharCliNotesGet();
// The player-name resolver of coded texts: null for an id that names no player.
const char16_t* CharCliPlayerNameResolve(uint32_t playerId);
// The marker table's count, for the observer.
uint32_t CharCliMarkerCount();
bool CharCliMarkerPointGet(uint32_t markerId, AgentPoint* point);

// Receivers of the server's notice messages (called by the message handlers).
void CharCliOnTitleSet(uint32_t index, uint32_t flags, uint32_t level, const char16_t* name);
void CharCliOnPlayerTitle(uint32_t player, uint32_t title);
void CharCliOnTitleProgressSet(uint32_t index, const uint32_t record[8], const char16_t* name,
                               const char16_t* description);
void CharCliOnTitleProgressValue(uint32_t index, uint32_t value);

void CharCliOnTextAppend(const char16_t* text);
void CharCliOnChatPlayer(uint32_t player, uint32_t channel);
void CharCliOnChatAgent(uint32_t agent, const char16_t* name, uint32_t channel);
void CharCliOnChatNamed(const char16_t* name, const char16_t* tag, uint32_t channel);
void CharCliOnChatPlayerAlt(uint32_t player, uint32_t channel);
void CharCliOnDialogTextAppend(const char16_t* text);
void CharCliOnAgentDialog(uint32_t agent);
// Turns seconds into milliseconds plus 500, so 3 gives 3500, and clamps to UINT32_MAX instead of
// wrapping.
void CharCliOnHint(uint32_t hintId, const char16_t* text, uint32_t seconds, uint32_t value,
                   uint32_t value2);
void CharCliOnHintClose(uint32_t value);
void CharCliOnFloatText(const char16_t* text, const char16_t* text2, uint32_t kind, uint32_t value);
void CharCliOnCinematicEvent(float a, float b);
void CharCliOnAgentFloatScaled(float a, float b, uint32_t agent);
void CharCliOnPointNotice(float a, float b, const AgentPoint& point);
void CharCliOnScaledValue(uint32_t count, uint32_t value);
void CharCliOnAccountNotice(const char16_t* text);
void CharCliOnAgentSay(uint32_t agent, const char16_t* name, const char16_t* text, uint32_t kind);
void CharCliOnAgentText(uint32_t agent, const char16_t* text);
void CharCliOnAgentEvent(uint32_t agent, uint32_t kind, uint32_t value);
void CharCliOnAgentBit(uint32_t agent, uint32_t bit);
void CharCliOnEffectKey(uint32_t key, uint32_t value);
void CharCliOnHenchmanAdd(uint32_t agent);
void CharCliOnFormationValue(uint32_t value);
void CharCliOnPartyValue(uint32_t value);
void CharCliOnServerValue(uint32_t value);
void CharCliOnFileRequest(uint32_t fileId);
void CharCliOnSoundAtPoint(const AgentPoint& point, uint32_t fileId);
void CharCliOnSkillBarReset(uint32_t agent, uint32_t value);
void CharCliOnSkillCapture();
void CharCliOnNotice158(uint32_t value1, const char16_t* text, uint32_t value2,
                        const char16_t* text2, uint32_t value3);
void CharCliOnNotice6D(const char16_t* name, uint32_t value);

void CharCliOnChallengeAdd(uint32_t id, uint32_t flags, const char16_t* name,
                           const char16_t* summary, const char16_t* detail, uint32_t value);
void CharCliOnChallengeUpdate(uint32_t id, const AgentPoint& marker, uint32_t map, uint32_t flags,
                              const char16_t* name, const char16_t* summary, const char16_t* detail,
                              uint32_t value);
void CharCliOnChallengeDescription(uint32_t id, const char16_t* description,
                                   const char16_t* description2);
void CharCliOnChallengeText(uint32_t id, const char16_t* text);
void CharCliOnChallengeMap(uint32_t id, const AgentPoint& marker, uint32_t map);
void CharCliOnChallengeMarker(uint32_t id, const AgentPoint& marker, uint32_t map);
void CharCliOnChallengeActivate(uint32_t id, const AgentPoint& marker, uint32_t map);
void CharCliOnChallengeRemove(uint32_t id);
void CharCliOnChallengeComplete(uint32_t id);
void CharCliOnChallengeDoneBits(uint32_t count, const uint32_t* words);
void CharCliOnObjectiveSet(uint32_t id, uint32_t flags, const char16_t* text);
void CharCliOnObjectiveDone(uint32_t id);
void CharCliOnObjectiveText(uint32_t id, const char16_t* text);
void CharCliOnMapReset();
void CharCliOnQuestReward(uint32_t msg, uint32_t a, uint32_t b, uint32_t c);
void CharCliOnQuestReward3(uint32_t flags, uint32_t flagsGained, uint32_t a, uint32_t b,
                           uint32_t c);
void CharCliOnLocationBit(uint32_t location, uint32_t a, uint32_t b);
void CharCliOnRewardListAdd(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
void CharCliOnRewardListFlush(uint32_t kind, const char16_t* text);

void CharCliOnExploredMapBegin(uint32_t x, uint32_t y, uint32_t bytes);
void CharCliOnExploredMapData(uint32_t count, const uint32_t* words);
void CharCliOnExploredMapMark(uint32_t x, uint32_t y);
// Decodes the run data into the map's bits; false (logged, map cleared) for dimensions that
// are no whole words wide.
bool CharCliExploredMapDecode(CharCliNotes* notes);
void CharCliOnMarkerSet(uint32_t id, const AgentPoint& point, uint32_t kind, uint32_t value,
                        uint32_t value2, const char16_t* name);
void CharCliOnMarkerRemove(uint32_t id);
void CharCliOnMarkerValue(uint32_t id, uint32_t value);
void CharCliOnMarkerValue2(uint32_t id, uint32_t value);
void CharCliOnCompassPoint(const AgentPoint& point);
void CharCliOnCompassDrawing(uint32_t agent, uint32_t value, uint32_t knotCount,
                             const int32_t* knots);
void CharCliOnCompassPing(uint32_t point, uint32_t value);
// Five sets of at most 32 words each: A, B, C, D and the mission-map set.
void CharCliOnMissionBits(const uint32_t counts[5], const uint32_t* const words[5]);
void CharCliOnMissionBitsUpdate(uint32_t id, uint32_t flags);
void CharCliOnMissionMapBit(uint32_t id, uint32_t value);
void CharCliOnLocationBits(uint32_t count, const uint32_t* words);

void CharCliOnStatsSet(const uint32_t values[CHAR_STATS]);
void CharCliOnStatAdd(uint32_t stat, uint32_t delta);
void CharCliOnFaction(uint32_t which, uint32_t value);
void CharCliOnStatsVisMask(uint32_t bits, uint32_t changed);
void CharCliOnAreaCount(uint32_t count, uint32_t flag);
void CharCliOnListAppend(uint32_t list, uint32_t count, const uint32_t* values);
void CharCliOnUnlockItemList(uint32_t kind);
void CharCliOnTradeQuotes(uint32_t kind);
void CharCliOnUnlockSkillList(uint32_t kind);
void CharCliOnListsFlush();
void CharCliOnVendorAgent(uint32_t agent);
void CharCliOnVendorOpen(uint32_t kind, uint32_t value);
void CharCliOnVendorItems(uint32_t kind, const char16_t* text);
void CharCliOnVendorList(uint32_t kind, uint32_t value, uint32_t count, const uint32_t* values);
void CharCliOnVendorPair(uint32_t kind, uint32_t a, uint32_t b);
void CharCliOnVendorValue(uint32_t kind, uint32_t a);
void CharCliOnVendorPrices(uint32_t kind, float factor);
void CharCliOnVendorSkills(uint32_t kind);
void CharCliOnVendorTrade(uint32_t kind, uint32_t a, uint32_t b, uint32_t c);
void CharCliOnVendorUnlockItem(uint32_t a, uint32_t b);
void CharCliOnVendorNotice(uint32_t a, uint32_t b);
void CharCliOnVendorClose(uint32_t value);
void CharCliOnTradeValue(uint32_t a, uint32_t b);
void CharCliOnHeroUnlockList(uint32_t count, uint32_t value, const CharCliHeroData* records);
void CharCliOnNamedValueAdd(const char16_t* name, uint32_t value);
void CharCliOnNamedValuesClear();
void CharCliOnScoreListAppend(uint32_t count, const uint32_t* values);
void CharCliOnScoreHistory(uint32_t sliceCount, uint32_t kindMask);
void CharCliOnScoreDetail(uint32_t slice, uint32_t kindMask);

void CharCliOnObserveAgent(uint32_t agent, uint32_t select);
void CharCliOnObserveMarker(uint32_t marker);
