/*
 * Keeps the client's record of parties, listings and party search entries, changes it as server
 * messages arrive, and sends the player's requests. A handler table binds message ids to functions
 * that typically find the context, look up the party, change it and post a UI notice; the exported
 * functions read the same context or check its state bits before sending. The context owns the
 * parties, while the own party and the two lists are plain pointers into them. Merged member lists
 * are rebuilt on demand after a change. The context slot and the handlers must be registered
 * before messages can have an effect.
 */
#include "game/party/pycliparty.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "base/rtl/log.h"
#include "text/coded.h"
#include "net/proto/protoparty.h"
#include "game/comm/commcli.h"
#include "const/const.h"
#include "game/mission/mscliapi.h"
#include "game/svc/svc.h"

namespace {

constexpr uint32_t PARTY_CHAT_CHANNEL = 10;
// Used for result codes whose table entry is PARTY_NO_TEXT.
constexpr uint32_t PARTY_TEXT_DEFAULT = 2599;
constexpr uint32_t PARTY_NO_TEXT = 0;
constexpr uint32_t PARTY_TEXTSTR_COUNT = 8;
// One past the last valid text index, so it cannot be confused with the indexes 0 to 7.
constexpr uint32_t PARTY_TEXT_INDEX_NONE = 8;

// Indexed by result code. A 0 means the code has no text of its own: code 2 holds 0, so
// PartyResultText gives text 2599 for it. Codes the list did not reach would also be 0 and fall
// back the same way.
constexpr uint32_t s_partyResultText[PARTY_RESULTS] = {
    59896, 63117, 0,     2582,  2583,  2584,  62668, 55090, 55091, 2585,  2587,  2588,  2589,
    62670, 2590,  2591,  59836, 59837, 61676, 59897, 64065, 64066, 64067, 61677, 59898, 59838,
    59899, 61678, 59900, 64903, 68607, 80958, 2592,  0,     2593,  2594,  2595,  2596,  2597,
    2598,  0,     0,     2599,  2600,  75274, 77637, 2601,  2602,  2603,  2604,  2605,  2606,
    2607,  2608,  2609,  2610,  2611,  2612,  2613,  2614,  2615,  57807, 57808, 2616,  51802,
    2617,  51803, 2618,  57809, 2619,  82876, 83575, 83576, 85987, 88098, 88099, 89153, 89154,
    89155, 89156, 33746, 2620,  2621,  2622,  2623,  2624,  2625,  51804,
};
// Indexed by the text index of messages 0x1eb and 0x1ec. The same eight ids close the result
// table, so a change of one may concern both.
constexpr uint32_t s_partyTextStr[PARTY_TEXTSTR_COUNT] = {33746, 2620, 2621, 2622,
                                                          2623,  2624, 2625, 51804};

// One row of a lookup index: an agent or player id and the position of its entry in
// Party::members. Rows are sorted by id for the binary search in PartyFindById.
struct PartyById {
    uint32_t id;
    uint32_t member;
};

// Players, heroes, henchmen and allies are the source lists; members, byAgent and byPlayer are
// derived from them by PartyRebuild. Code that changes a source list must set dirty, or the member
// lookups go on answering from the old lists.
struct Party {
    uint32_t partyId = 0;
    std::vector<PartyPlayer> players;
    std::vector<PartyHero> heroes;
    std::vector<PartyHenchman> henchmen;
    std::vector<uint32_t> allies;
    std::vector<PartyMember> members;
    std::vector<PartyById> byAgent, byPlayer;
    uint32_t value = 0;
    bool dirty = false;
    // A party is in at most one list. This field and the presence of its pointer in listA or listB
    // must change together, as OnPartyList does.
    uint32_t list = 0; // 0 none, 1 listA, 2 listB
};

enum : uint32_t { PARTY_LIST_NONE = 0, PARTY_LIST_A = 1, PARTY_LIST_B = 2 };

// Bits of a set kept in 32-bit words; a bit beyond the words reads as clear and clearing drops
// trailing zero words.
struct PartyBits {
    std::vector<uint32_t> words;
    // The bound is tested before the word is read, so an index the server never used is simply
    // clear.
    bool Test(uint32_t bit) const {
        return bit / 32 < words.size() && (words[bit / 32] >> (bit % 32)) & 1;
    }
    // Grows the words to reach the bit: bit 37 needs word 1 and sets mask 0x20 there, since 37 =
    // 32 + 5.
    void Set(uint32_t bit) {
        if (bit / 32 >= words.size())
            words.resize(bit / 32 + 1);
        words[bit / 32] |= 1u << (bit % 32);
    }
    void Clear(uint32_t bit) {
        if (bit / 32 < words.size())
            words[bit / 32] &= ~(1u << (bit % 32));
        // Runs even when the bit was beyond the words, so the set shrinks back to empty once its
        // last bit is cleared.
        while (!words.empty() && !words.back())
            words.pop_back();
    }
};

// Entries are looked up by the server's index, and an empty slot means no entry. They are held by
// pointer so that growing the table does not move them, because notices hand out their addresses.
// The two bit sets are relative to ownEntry and lose their meaning when it changes.
struct PartySearch {
    uint32_t ownEntry = 0;
    PartyBits askedByUs, askedUs;
    std::vector<std::unique_ptr<PartySearchEntry>> entries;
};

// The whole party state of a session. The vector parties owns the Party objects, while listA,
// listB and m_partyClient only point at them, so replacing an object in use would leave those
// pointers dangling; a rebuild moves new contents into the existing object instead.
struct PartyCliContext {
    uint32_t flags = 0; // 0x1: the information block is valid
    std::vector<uint32_t> infoValues;
    std::vector<PartyInfoEntry> infoEntries;
    PartySearch search;
    std::vector<std::unique_ptr<PartyListing>> listings;
    uint32_t state = 0;
    uint32_t serverFlags = 0;
    std::vector<Party*> listA, listB;
    // Counts the reasons for which membership is locked: message 0x1bf takes one and a running
    // activity another. The UI hears only of the first taken and the last released.
    uint32_t m_membershipLockRefCount = 0;
    std::vector<std::unique_ptr<Party>> parties;
    // Set between messages 0x1d8 and 0x1d9. It is not in parties during that time, so queries
    // still see the old party.
    std::unique_ptr<Party> m_partyBuilding;
    Party* m_partyClient = nullptr;
    uint32_t activity = 0;
    // Positions in the own party's players whose value is not zero, the latest at the back.
    // Removing or replacing players must adjust it, because it holds positions and not player ids.
    std::vector<uint32_t> joinOrder;
};

// ---- Services built elsewhere ----

void PartyNullLog(const char* what) {
    // One flag serves all the null procedures, so just the first call logs, whichever service it
    // names.
    static bool s_partyNullLogged;
    if (!s_partyNullLogged) {
        s_partyNullLogged = true;
        LogMissingService("PartyCli: %s is not installed", what);
    }
}
void PartyNullAvUpdate(uint32_t) {
    PartyNullLog("the agent views");
}
void PartyNullAvUpdateAll() {
    PartyNullLog("the agent views");
}
// Agent 0 is taken as no agent, so a leaving player then causes no view update.
uint32_t PartyNullPlayerGetAgent(uint32_t) {
    PartyNullLog("the character client");
    return 0;
}
// With this answer PartyListingUsable rejects any listing that names a tournament.
bool PartyNullHasTournament(uint32_t) {
    PartyNullLog("the tournament table");
    return false;
}
uint32_t PartyNullRegistrationType(uint32_t) {
    PartyNullLog("the tournament table");
    return 0;
}
void PartyNullTournamentNotice() {
    PartyNullLog("the tournament notice");
}
// Fills every procedure the code here calls, so callers need no null test before a call.
constexpr PartyCliProcs s_partyNullProcs = {
    .avUpdateMembership = PartyNullAvUpdate,
    .avUpdateAllMembership = PartyNullAvUpdateAll,
    .playerGetAgent = PartyNullPlayerGetAgent,
    .missionHasTournament = PartyNullHasTournament,
    .missionGetRegistrationType = PartyNullRegistrationType,
    .recomputeTournamentNotice = PartyNullTournamentNotice,
};
// Never null: PartyCliInstall puts the null table back when it is given no procedures.
const PartyCliProcs* s_partyProcs = &s_partyNullProcs;

// ---- Record ----

PartyCliContext* PartyCtx() {
    return SvcGetRecord<PartyCliContext>(PROP_SLOT_PARTYCLI);
}

// The context lookup for message handlers. They return true even when this gives null, so the
// message counts as handled and is merely dropped.
PartyCliContext* PartyMsgCtx(uint32_t id) {
    PartyCliContext* ctx = PartyCtx();
    if (!ctx)
        LogMsg(LOG_ERROR, "PartyCli: message %#x without a party record, dropped", id);
    return ctx;
}

// A lookup's party: 0 is the own party.
Party* PartyLookup(PartyCliContext* ctx, uint32_t id) {
    if (!ctx)
        return nullptr;
    // Null as long as the server has not named an own party, so callers must check even for id 0.
    if (id == 0)
        return ctx->m_partyClient;
    return id < ctx->parties.size() ? ctx->parties[id].get() : nullptr;
}

// For the exported queries: without a context it answers null silently, where the message handlers
// would log.
Party* PartyLookup(uint32_t id) {
    return PartyLookup(PartyCtx(), id);
}

// A message's party: the building party when its id matches.
Party* PartyOfMsg(PartyCliContext* ctx, uint32_t id) {
    // While a party is rebuilt, messages with its id go to the new copy and leave the visible one
    // alone until the rebuild ends.
    if (ctx->m_partyBuilding && ctx->m_partyBuilding->partyId == id)
        return ctx->m_partyBuilding.get();
    return PartyLookup(ctx, id);
}

// The logging form of PartyOfMsg. Hero arrivals and party values call PartyOfMsg directly and so
// drop an unknown party without a log line.
Party* PartyMustExist(PartyCliContext* ctx, uint32_t msgId, uint32_t id) {
    Party* party = PartyOfMsg(ctx, id);
    if (!party)
        LogMsg(LOG_ERROR, "PartyCli: message %#x names unknown party %u, dropped", msgId, id);
    return party;
}

// Notices name the own party 0, the same convention the lookups take: if party 12 is the own one
// it is announced as 0, while party 7 stays 7.
uintptr_t PartyNoticeId(PartyCliContext* ctx, const Party* party) {
    return party == ctx->m_partyClient ? 0 : party->partyId;
}

// Used to hold back notices about a copy the UI cannot look up yet. The party must not be null:
// null would match whenever no rebuild is running.
bool PartyIsBuilding(PartyCliContext* ctx, const Party* party) {
    return party == ctx->m_partyBuilding.get();
}

// Tables indexed by a server's id or index, each with its own bound so that a wider field in
// the message tables cannot make them grow past it.
constexpr uint32_t PARTY_MAX_ID = 0x10000;
constexpr uint32_t PARTY_MAX_LISTINGS = 256;
constexpr uint32_t PARTY_MAX_SEARCH_ENTRIES = 0x10000;

// The limit itself is excluded: with a limit of 256, index 255 passes and 256 is logged and
// dropped. Call it before resizing a table to an index from a message.
bool PartyIndexOk(uint32_t index, uint32_t limit, const char* what) {
    if (index < limit)
        return true;
    LogMsg(LOG_ERROR, "PartyCli: %s %u past %u, dropped", what, index, limit);
    return false;
}

// Creates an empty party at an id (never 0: that one is the own party's name); null (logged)
// past the table's bound.
Party* PartyCreateAt(PartyCliContext* ctx, uint32_t id) {
    if (!PartyIndexOk(id, PARTY_MAX_ID, "party"))
        return nullptr;
    // Growing moves only the owning pointers, so the addresses kept in the lists and in
    // m_partyClient stay valid. The slots in between stay null. The slot at this id must be empty,
    // since the next step would destroy a party already there.
    if (id >= ctx->parties.size())
        ctx->parties.resize(size_t(id) + 1);
    ctx->parties[id] = std::make_unique<Party>();
    ctx->parties[id]->partyId = id;
    return ctx->parties[id].get();
}

// Builds the member list in display order: each player followed by the henchmen he owns, then
// heroes, then allies. With players 5 and 9, henchman 70 owned by 9 and hero 80, the members are
// player 5, player 9, agent 70, agent 80. Each entry also keeps its position in its source list. A
// henchman whose owner is not in the party gets no entry.
void PartyRebuild(Party* party) {
    if (!party->dirty)
        return;
    party->members.clear();
    party->byAgent.clear();
    party->byPlayer.clear();
    // The row is recorded before the member is pushed, so the current size is the position the
    // member is about to take.
    auto addAgent = [party](uint32_t index, uint32_t agent) {
        party->byAgent.push_back({agent, uint32_t(party->members.size())});
        party->members.push_back({index, PARTY_MEMBER_AGENT, agent});
    };
    for (uint32_t p = 0; p < party->players.size(); ++p) {
        const uint32_t player = party->players[p].playerId;
        party->byPlayer.push_back({player, uint32_t(party->members.size())});
        party->members.push_back({p, PARTY_MEMBER_PLAYER, player});
        for (uint32_t h = 0; h < party->henchmen.size(); ++h)
            if (party->henchmen[h].owner == player)
                addAgent(h, party->henchmen[h].agent);
    }
    for (uint32_t h = 0; h < party->heroes.size(); ++h)
        addAgent(h, party->heroes[h].agent);
    for (uint32_t a = 0; a < party->allies.size(); ++a)
        addAgent(a, party->allies[a]);
    auto byId = [](const PartyById& x, const PartyById& y) { return x.id < y.id; };
    // A stable sort keeps rows with equal ids in member order, so a search finds the earliest
    // member when an agent occurs twice.
    std::stable_sort(party->byAgent.begin(), party->byAgent.end(), byId);
    std::stable_sort(party->byPlayer.begin(), party->byPlayer.end(), byId);
    party->dirty = false;
}

// Searches the agent or the player index; the two are kept apart because an agent and a player may
// carry the same number. The result points into the member list and is good only until the next
// rebuild.
const PartyMember* PartyFindById(Party* party, bool agent, uint32_t id) {
    if (!party)
        return nullptr;
    PartyRebuild(party);
    const std::vector<PartyById>& index = agent ? party->byAgent : party->byPlayer;
    // Gives the first row whose id is not smaller, which may belong to a larger id or be the end;
    // hence both tests that follow.
    auto it = std::lower_bound(index.begin(), index.end(), id,
                               [](const PartyById& e, uint32_t key) { return e.id < key; });
    if (it == index.end() || it->id != id)
        return nullptr;
    return &party->members[it->member];
}

// Searches the source list, so it needs no rebuild and returns a record that may be changed. The
// index is written only when the player is found.
PartyPlayer* PartyFindPlayerRecord(Party* party, uint32_t player, uint32_t* index = nullptr) {
    for (uint32_t i = 0; i < party->players.size(); ++i)
        if (party->players[i].playerId == player) {
            if (index)
                *index = i;
            return &party->players[i];
        }
    return nullptr;
}

// ---- Lock ----

// A notice whose payload is a record of one word.
void PartyPostWord(uint32_t msgId, uintptr_t value) {
    // The notice's words live on the stack, so whoever receives them must copy what it wants to
    // keep.
    const uintptr_t words[] = {value};
    SvcPostUi(msgId, words);
}

void PartyPostLock(uintptr_t locked) {
    const UiMsgPartyLock notice = {locked};
    SvcPostUiRecord(UI_MSG_PARTY_LOCK, notice);
}

// Posts only when the count goes from 0 to 1; a second holder changes the count silently.
void PartyTakeLock(PartyCliContext* ctx) {
    if (++ctx->m_membershipLockRefCount == 1)
        PartyPostLock(1);
}

// With the lock held twice, the first release brings the count to 1 and posts nothing, and the
// second brings it to 0 and posts the unlock. The zero test keeps an unmatched release from
// wrapping the unsigned count to its largest value.
void PartyReleaseLock(PartyCliContext* ctx) {
    if (ctx->m_membershipLockRefCount == 0) {
        LogMsg(LOG_ERROR, "PartyCli: membership lock released while not held, ignored");
        return;
    }
    if (--ctx->m_membershipLockRefCount == 0)
        PartyPostLock(0);
}

// ---- Texts ----

// The coded text of a result code; null (logged) for a code outside the table.
const char16_t* PartyResultText(uint32_t code) {
    if (code >= PARTY_RESULTS) {
        LogMsg(LOG_ERROR, "PartyCli: result code %u outside the table, dropped", code);
        return nullptr;
    }
    // Code 2 finds 0 here and ends with the default text, so null is returned only for a code past
    // the table.
    const uint32_t id = s_partyResultText[code];
    return TextEncodeId(id == PARTY_NO_TEXT ? PARTY_TEXT_DEFAULT : id);
}

// Tells the player about a result code, first in chat if asked and then as a notice. A code
// outside the table produces neither.
void PartyPostCodeText(uint32_t msgId, uint32_t code, bool showInChat) {
    const char16_t* text = PartyResultText(code);
    if (!text)
        return;
    if (showInChat)
        CommCliDisplayCoded(PARTY_CHAT_CHANNEL, text);
    const UiMsgPartyNotice notice = {code, text};
    SvcPostUiRecord(msgId, notice);
}

// The common way to tell the player that a request was refused, whether the server refused it or a
// check here did.
void PartyRefusal(uint32_t code) {
    PartyPostCodeText(UI_MSG_PARTY_NOTICE, code, true);
}

// The second word is the text's index for texts of the small table and PARTY_TEXT_INDEX_NONE for
// the others.
void PartyPostText(uint32_t code, uint32_t kind, const char16_t* text) {
    const UiMsgPartyText notice = {code, kind, text};
    SvcPostUiRecord(UI_MSG_PARTY_TEXT, notice);
}

// ---- Listings ----

void PartyFreeListings(PartyCliContext* ctx) {
    // Swapping with an empty vector frees the slots as well as the listings. Pointers obtained
    // from PartyCliEnumListings end here.
    std::vector<std::unique_ptr<PartyListing>>().swap(ctx->listings);
}

// Decides which listings are offered. Null slots are expected, because the table has gaps.
bool PartyListingUsable(const PartyListing* listing) {
    if (!listing)
        return false;
    // Tournament 0 passes this test, so a listing without a tournament is usable unless its kind
    // is 6, 7 or 8.
    if (listing->tournament && !s_partyProcs->missionHasTournament(listing->tournament))
        return false;
    if (listing->kind == 6 || listing->kind == 7 || listing->kind == 8) {
        // The registration is the listing's tournament's, which must be in the table.
        if (!s_partyProcs->missionHasTournament(listing->tournament))
            return false;
        const uint32_t type = s_partyProcs->missionGetRegistrationType(listing->tournament);
        // Kind 6 goes with registration type 0, and kinds 7 and 8 with any other type.
        return listing->kind == 6 ? type == 0 : type != 0;
    }
    return true;
}

// ---- Server messages ----

bool OnPartyOwn(const void* record, uintptr_t) { // 0x1b8
    PartyCliContext* ctx = PartyMsgCtx(0x1b8);
    if (!ctx)
        return true;
    CSvcRecordReader in(record);
    const uint32_t id = in.U32();
    const uint32_t leader = in.U32();
    // Id 0 finds the current own party, so it succeeds only if there already is one.
    Party* party = PartyLookup(ctx, id);
    if (!party) {
        LogMsg(LOG_ERROR, "PartyCli: own party %u is not known, dropped", id);
        return true;
    }
    // Done only after the party was found: a message for an unknown party leaves the pending state
    // as it was.
    ctx->state &= ~PARTY_STATE_PENDING;
    ctx->m_partyClient = party;
    ctx->state = leader ? ctx->state | PARTY_STATE_LEADER : ctx->state & ~PARTY_STATE_LEADER;
    // This notice carries the id as the server sent it, not the 0 that PartyNoticeId would give
    // for the own party.
    const uintptr_t words[] = {id, leader};
    SvcPostUi(UI_MSG_PARTY_STATE, words);
    if (leader)
        SvcPostUiValue(UI_MSG_PARTY_STATE2, 0);
    // Whether an agent belongs to the own party may have changed for any agent, so all views are
    // refreshed.
    s_partyProcs->avUpdateAllMembership();
    return true;
}

// Used by 0x1b9 and 0x1bb. The reads must stay in record order, since each one moves the reader
// on. A listing already at the index is replaced.
void PartyStoreListing(PartyCliContext* ctx, const void* record) {
    CSvcRecordReader in(record);
    auto listing = std::make_unique<PartyListing>();
    listing->index = in.U32();
    listing->kind = in.U32();
    // Copies the full width of the name array whatever the length of the text, so the field read
    // must be as wide as the array.
    memcpy(listing->name, in.Str(PARTY_LISTING_NAME_CHARS), sizeof(listing->name));
    listing->a = in.U32();
    listing->b = in.U32();
    listing->tournament = in.U32();
    const uint32_t index = listing->index;
    if (!PartyIndexOk(index, PARTY_MAX_LISTINGS, "listing"))
        return;
    // Index 5 in an empty table makes six slots of which five stay null, so readers have to test
    // each slot.
    if (index >= ctx->listings.size())
        ctx->listings.resize(size_t(index) + 1);
    ctx->listings[index] = std::move(listing);
}

bool OnPartyListing(const void* record, uintptr_t) { // 0x1b9
    if (PartyCliContext* ctx = PartyMsgCtx(0x1b9)) {
        PartyStoreListing(ctx, record);
        // Storing used a reader of its own, so this one starts again at the front: it skips the
        // index and reads the kind. Listings of kind 6 are stored without a change notice.
        CSvcRecordReader in(record);
        in.U32();
        if (in.U32() != 6)
            SvcPostUiValue(UI_MSG_TOURN_CHANGED, 0);
    }
    return true;
}

bool OnPartyListingsCleared(const void*, uintptr_t) { // 0x1ba
    if (PartyCliContext* ctx = PartyMsgCtx(0x1ba)) {
        PartyFreeListings(ctx);
        SvcPostUiValue(UI_MSG_TOURN_CHANGED, 0);
    }
    return true;
}

// Stores like 0x1b9 but posts nothing; message 0x1bc posts the change notice on its own.
bool OnPartyListingQuiet(const void* record, uintptr_t) { // 0x1bb
    if (PartyCliContext* ctx = PartyMsgCtx(0x1bb))
        PartyStoreListing(ctx, record);
    return true;
}

bool OnPartyListingsChanged(const void*, uintptr_t) { // 0x1bc
    SvcPostUiValue(UI_MSG_TOURN_CHANGED, 0);
    return true;
}

bool OnPartyListingRemoved(const void* record, uintptr_t) { // 0x1bd
    PartyCliContext* ctx = PartyMsgCtx(0x1bd);
    if (!ctx)
        return true;
    const uint32_t index = CSvcRecordReader(record).U32();
    if (index >= ctx->listings.size()) {
        LogMsg(LOG_ERROR, "PartyCli: listing %u beyond %zu listings, dropped", index,
               ctx->listings.size());
        return true;
    }
    // Empties the slot but keeps the table's size, so the other indexes stay valid. An already
    // empty slot is accepted and the notice is posted all the same.
    ctx->listings[index].reset();
    SvcPostUiValue(UI_MSG_TOURN_CHANGED, 0);
    return true;
}

bool OnPartyRequestResult(const void* record, uintptr_t) { // 0x1be
    if (PartyCliContext* ctx = PartyMsgCtx(0x1be)) {
        // Ends the wait begun by PartySendRequest. Messages 0x1bf and 0x1c0 end it too.
        ctx->state &= ~PARTY_STATE_REQUEST;
        PartyPostCodeText(UI_MSG_PARTY_REQUEST_RESULT, CSvcRecordReader(record).U32(), true);
    }
    return true;
}

// The server locked the membership. This takes one lock reference, which 0x1c0 gives back, so the
// two messages must come in pairs.
bool OnPartyLocked(const void*, uintptr_t) { // 0x1bf
    if (PartyCliContext* ctx = PartyMsgCtx(0x1bf)) {
        PartyTakeLock(ctx);
        ctx->state = (ctx->state & ~PARTY_STATE_REQUEST) | PARTY_STATE_LOCKED;
        PartyPostWord(UI_MSG_PARTY_LOCKED, 1);
    }
    return true;
}

bool OnPartyUnlocked(const void*, uintptr_t) { // 0x1c0
    if (PartyCliContext* ctx = PartyMsgCtx(0x1c0)) {
        // Listings last only as long as the lock. They go before the lock is released, so when the
        // unlock notice is posted there are none left to enumerate.
        PartyFreeListings(ctx);
        SvcPostUiValue(UI_MSG_TOURN_CHANGED, 0);
        ctx->state &= ~(PARTY_STATE_REQUEST | PARTY_STATE_LOCKED);
        PartyPostWord(UI_MSG_PARTY_LOCKED, 0);
        PartyReleaseLock(ctx);
    }
    return true;
}

bool OnPartyValue2(const void* record, uintptr_t) { // 0x1c1
    if (PartyCliContext* ctx = PartyMsgCtx(0x1c1)) {
        CSvcRecordReader in(record);
        const uint32_t a = in.U32();
        const uint32_t flag = in.U32();
        const char16_t* text = in.Str(122);
        // Message 0x1df also writes this bit, so the later of the two messages decides.
        ctx->state = flag ? ctx->state | PARTY_STATE_FLAG3 : ctx->state & ~PARTY_STATE_FLAG3;
        SvcPostUiRecord(UI_MSG_PARTY_VALUE2, UiMsgPartyValue2{text, flag, a});
    }
    return true;
}

bool OnPartyRefusal(const void* record, uintptr_t) { // 0x1c2
    // Needs no context: the code is only turned into text and shown.
    PartyRefusal(CSvcRecordReader(record).U32());
    return true;
}

bool OnPartyServerFlags(const void* record, uintptr_t) { // 0x1c3
    if (PartyCliContext* ctx = PartyMsgCtx(0x1c3)) {
        // Bit 0 is read by PartyCliTestActivityRule; the tournament notice is worked out again
        // because it may depend on these flags.
        ctx->serverFlags = CSvcRecordReader(record).U32();
        s_partyProcs->recomputeTournamentNotice();
    }
    return true;
}

bool OnPartyFlag4(const void* record, uintptr_t) { // 0x1c4
    if (PartyCliContext* ctx = PartyMsgCtx(0x1c4)) {
        const uint32_t value = CSvcRecordReader(record).U32();
        // The server's word on a bit that PartyCliSendMsgA3 already changes locally when the
        // request is sent.
        ctx->state = value ? ctx->state | PARTY_STATE_FLAG4 : ctx->state & ~PARTY_STATE_FLAG4;
        const uintptr_t words[] = {value};
        SvcPostUi(UI_MSG_PARTY_FLAG10, words);
    }
    return true;
}

bool OnPartyHeroJoined(const void* record, uintptr_t) { // 0x1c5
    PartyCliContext* ctx = PartyMsgCtx(0x1c5);
    if (!ctx)
        return true;
    CSvcRecordReader in(record);
    const uint32_t id = in.U32();
    PartyHero hero{};
    hero.agent = in.U32();
    memcpy(hero.name, in.Str(PARTY_HERO_NAME_CHARS), sizeof(hero.name));
    hero.a = in.U32();
    hero.b = in.U32();
    // An unknown party is passed over without a log line, unlike in the other membership messages.
    Party* party = PartyOfMsg(ctx, id);
    if (!party)
        return true;
    // A hero already present is ignored. The test comes before the limit, so a repeat in a full
    // party is not logged as an error.
    for (const PartyHero& h : party->heroes)
        if (h.agent == hero.agent)
            return true;
    if (party->heroes.size() >= PARTY_MAX_HEROES) {
        LogMsg(LOG_ERROR, "PartyCli: party %u already has %u heroes, hero dropped", id,
               PARTY_MAX_HEROES);
        return true;
    }
    party->heroes.push_back(hero);
    party->dirty = true;
    // Heroes of a party being rebuilt are not announced one by one; OnPartyBuildEnd refreshes all
    // views once at the end.
    if (!PartyIsBuilding(ctx, party)) {
        // Points at the stored hero, an address that holds only until the hero list changes again.
        const UiMsgPartyHeroJoined notice = {PartyNoticeId(ctx, party), &party->heroes.back()};
        SvcPostUiRecord(UI_MSG_PARTY_HERO_JOINED, notice);
        s_partyProcs->avUpdateMembership(hero.agent);
    }
    return true;
}

bool OnPartyHeroLeft(const void* record, uintptr_t) { // 0x1c6
    PartyCliContext* ctx = PartyMsgCtx(0x1c6);
    if (!ctx)
        return true;
    CSvcRecordReader in(record);
    const uint32_t id = in.U32();
    const uint32_t agent = in.U32();
    Party* party = PartyMustExist(ctx, 0x1c6, id);
    if (!party)
        return true;
    // Does nothing when the agent is not a hero of the party; the notice and the view update
    // follow regardless.
    std::erase_if(party->heroes, [agent](const PartyHero& h) { return h.agent == agent; });
    party->dirty = true;
    if (!PartyIsBuilding(ctx, party)) {
        const UiMsgPartyMemberLeft notice = {PartyNoticeId(ctx, party), agent};
        SvcPostUiRecord(UI_MSG_PARTY_HERO_LEFT, notice);
        s_partyProcs->avUpdateMembership(agent);
    }
    return true;
}

bool OnPartyHeroesCleared(const void* record, uintptr_t) { // 0x1c7
    PartyCliContext* ctx = PartyMsgCtx(0x1c7);
    if (!ctx)
        return true;
    Party* party = PartyMustExist(ctx, 0x1c7, CSvcRecordReader(record).U32());
    if (!party)
        return true;
    party->heroes.clear();
    party->dirty = true;
    const UiMsgPartyIndex notice = {PartyNoticeId(ctx, party)};
    SvcPostUiRecord(UI_MSG_PARTY_HEROES_CLEARED, notice);
    // Clearing says nothing of the individual agents, so all views are refreshed instead of one.
    s_partyProcs->avUpdateAllMembership();
    return true;
}

bool OnPartyHenchmanAdded(const void* record, uintptr_t) { // 0x1c8
    PartyCliContext* ctx = PartyMsgCtx(0x1c8);
    if (!ctx)
        return true;
    CSvcRecordReader in(record);
    const uint32_t id = in.U32();
    PartyHenchman henchman{};
    henchman.owner = in.U32();
    henchman.agent = in.U32();
    henchman.a = in.U32();
    henchman.b = in.U32();
    Party* party = PartyMustExist(ctx, 0x1c8, id);
    if (!party)
        return true;
    if (party->henchmen.size() >= PARTY_MAX_HENCHMEN) {
        LogMsg(LOG_ERROR, "PartyCli: party %u already has %u henchmen, henchman dropped", id,
               PARTY_MAX_HENCHMEN);
        return true;
    }
    // Unlike heroes, henchmen are not checked for duplicates: the same agent sent twice takes two
    // places.
    party->henchmen.push_back(henchman);
    party->dirty = true;
    if (!PartyIsBuilding(ctx, party)) {
        const UiMsgPartyHenchmanAdded notice = {PartyNoticeId(ctx, party), &party->henchmen.back()};
        SvcPostUiRecord(UI_MSG_PARTY_HENCHMAN_ADDED, notice);
        s_partyProcs->avUpdateMembership(henchman.agent);
    }
    return true;
}

bool OnPartyHenchmanRemoved(const void* record, uintptr_t) { // 0x1c9
    PartyCliContext* ctx = PartyMsgCtx(0x1c9);
    if (!ctx)
        return true;
    CSvcRecordReader in(record);
    const uint32_t id = in.U32();
    const uint32_t owner = in.U32();
    const uint32_t agent = in.U32();
    Party* party = PartyMustExist(ctx, 0x1c9, id);
    if (!party)
        return true;
    // Looks the henchman up by agent alone. Only the first match is removed, and the loop must
    // stop there because erasing invalidates the iterator.
    for (auto it = party->henchmen.begin(); it != party->henchmen.end(); ++it)
        if (it->agent == agent) {
            // Taken before the erase, since the record is gone afterwards. The notice carries both
            // the owner named in the message and the stored one; a stored owner of 0 posts no
            // notice.
            const uint32_t stored = it->owner;
            party->henchmen.erase(it);
            party->dirty = true;
            if (stored) {
                const UiMsgPartyHenchmanRemoved notice = {PartyNoticeId(ctx, party), agent, owner,
                                                          stored};
                SvcPostUiRecord(UI_MSG_PARTY_HENCHMAN_REMOVED, notice);
            }
            break;
        }
    s_partyProcs->avUpdateMembership(agent);
    return true;
}

// Messages 0x1ca to 0x1cf: a party joins or leaves one of the two lists.
struct PartyListStep {
    uint32_t msgId;
    uint32_t list;
    bool link;
    uint32_t which; // the removal notice's second word
};
// The first two rows add a party to a list, the other four remove it. The last column tells the
// four removals apart for the UI: 0x1cd gives 0, 0x1cc gives 1, 0x1ce gives 2 and 0x1cf gives 3.
constexpr PartyListStep s_partyListSteps[] = {
    {0x1ca, PARTY_LIST_B, true, 0},  {0x1cb, PARTY_LIST_A, true, 0},
    {0x1cc, PARTY_LIST_B, false, 1}, {0x1cd, PARTY_LIST_A, false, 0},
    {0x1ce, PARTY_LIST_A, false, 2}, {0x1cf, PARTY_LIST_B, false, 3},
};

// The record begins with its message id, which lets one handler serve several messages; the record
// reader starts at the field after it. Copying the bytes asks nothing of the record's alignment.
uint32_t PartyRecordId(const void* record) {
    uint32_t id;
    memcpy(&id, record, sizeof(id));
    return id;
}

// Serves all six list messages through s_partyListSteps. It keeps a party in at most one list and
// its list field in step with the vectors.
bool OnPartyList(const void* record, uintptr_t) {
    const uint32_t msgId = PartyRecordId(record);
    PartyCliContext* ctx = PartyMsgCtx(msgId);
    if (!ctx)
        return true;
    const PartyListStep* step = nullptr;
    for (const PartyListStep& s : s_partyListSteps)
        if (s.msgId == msgId)
            step = &s;
    if (!step)
        return true;
    Party* party = PartyMustExist(ctx, msgId, CSvcRecordReader(record).U32());
    // A party being rebuilt may not be linked: when the rebuild updates an existing party, the
    // temporary object is freed and the list would keep a dangling pointer.
    if (!party || PartyIsBuilding(ctx, party)) {
        if (party)
            LogMsg(LOG_ERROR, "PartyCli: message %#x names a party being rebuilt, dropped", msgId);
        return true;
    }
    std::vector<Party*>& list = step->list == PARTY_LIST_A ? ctx->listA : ctx->listB;
    if (step->link) {
        // Refuses any second link, including one to the same list, so the pointer cannot appear
        // twice.
        if (party->list != PARTY_LIST_NONE) {
            LogMsg(LOG_ERROR, "PartyCli: party %u is already in a list, dropped", party->partyId);
            return true;
        }
        party->list = step->list;
        list.push_back(party);
        const uintptr_t words[] = {PartyNoticeId(ctx, party)};
        SvcPostUi(step->list == PARTY_LIST_A ? UI_MSG_PARTY_LIST_A_ADDED
                                             : UI_MSG_PARTY_LIST_B_ADDED,
                  words);
        return true;
    }
    // The party must be in the list this message is about: a removal from list A does not touch a
    // party of list B.
    if (party->list != step->list) {
        LogMsg(LOG_ERROR, "PartyCli: party %u is not in that list, dropped", party->partyId);
        return true;
    }
    party->list = PARTY_LIST_NONE;
    std::erase(list, party);
    const uintptr_t words[] = {PartyNoticeId(ctx, party), step->which};
    SvcPostUi(UI_MSG_PARTY_LIST_REMOVED, words);
    return true;
}

bool OnPartyLeader(const void* record, uintptr_t) { // 0x1d0
    if (PartyCliContext* ctx = PartyMsgCtx(0x1d0)) {
        const uint32_t leader = CSvcRecordReader(record).U32();
        ctx->state = leader ? ctx->state | PARTY_STATE_LEADER : ctx->state & ~PARTY_STATE_LEADER;
        // Posted for both values of the flag, whereas message 0x1b8 posts it only for a leader.
        SvcPostUiValue(UI_MSG_PARTY_STATE2, 0);
    }
    return true;
}

bool OnPartyPlayerJoined(const void* record, uintptr_t) { // 0x1d1
    PartyCliContext* ctx = PartyMsgCtx(0x1d1);
    if (!ctx)
        return true;
    CSvcRecordReader in(record);
    const uint32_t id = in.U32();
    const uint32_t player = in.U32();
    const uint32_t flags = in.U32();
    Party* party = PartyMustExist(ctx, 0x1d1, id);
    if (!party)
        return true;
    if (party->players.size() >= PARTY_MAX_PLAYERS) {
        LogMsg(LOG_ERROR, "PartyCli: party %u already has %u players, player dropped", id,
               PARTY_MAX_PLAYERS);
        return true;
    }
    // A new player starts with value 0, which means he is not in the join order. Only flags 0x1
    // and 0x2 are taken from the message, so 0x7 is stored as 0x3; flag 0x4 comes from 0x1d3.
    party->players.push_back({player, 0, flags & 0x3});
    party->dirty = true;
    if (!PartyIsBuilding(ctx, party)) {
        const UiMsgPartyPlayer notice = {PartyNoticeId(ctx, party), &party->players.back()};
        SvcPostUiRecord(UI_MSG_PARTY_PLAYER_JOINED, notice);
    }
    return true;
}

// Messages 0x1d2 to 0x1d5 and 0x1d7: a player's flag changes.
struct PartyFlagStep {
    uint32_t msgId;
    uint32_t flag;
    bool set; // ignored for 0x1d7, whose message carries the value
    uint32_t notice;
};
// Binds each message to its flag, its direction and the notice to post. Flag 0x1 is set by 0x1d4
// and cleared by 0x1d5, flag 0x4 set by 0x1d3 and cleared by 0x1d2.
constexpr PartyFlagStep s_partyFlagSteps[] = {
    {0x1d2, 0x4, false, UI_MSG_PARTY_PLAYER_FLAG4_CLEARED},
    {0x1d3, 0x4, true, UI_MSG_PARTY_PLAYER_FLAG4_SET},
    {0x1d4, 0x1, true, UI_MSG_PARTY_PLAYER_FLAG1_SET},
    {0x1d5, 0x1, false, UI_MSG_PARTY_PLAYER_FLAG1_CLEARED},
    {0x1d7, 0x2, false, UI_MSG_PARTY_PLAYER_FLAG2},
};

// Serves all five flag messages through s_partyFlagSteps. It changes only the record's flags, so
// the member lists need no rebuild.
bool OnPartyPlayerFlag(const void* record, uintptr_t) {
    const uint32_t msgId = PartyRecordId(record);
    PartyCliContext* ctx = PartyMsgCtx(msgId);
    if (!ctx)
        return true;
    const PartyFlagStep* step = nullptr;
    for (const PartyFlagStep& s : s_partyFlagSteps)
        if (s.msgId == msgId)
            step = &s;
    if (!step)
        return true;
    CSvcRecordReader in(record);
    const uint32_t id = in.U32();
    const uint32_t player = in.U32();
    // Only 0x1d7 has a third word, so it is read for that message alone.
    const bool set = msgId == 0x1d7 ? in.U32() != 0 : step->set;
    Party* party = PartyMustExist(ctx, msgId, id);
    if (!party)
        return true;
    PartyPlayer* rec = PartyFindPlayerRecord(party, player);
    if (!rec) {
        LogMsg(LOG_ERROR, "PartyCli: message %#x names player %u not in party %u, dropped", msgId,
               player, id);
        return true;
    }
    rec->flags = set ? rec->flags | step->flag : rec->flags & ~step->flag;
    const UiMsgPartyPlayer notice = {PartyNoticeId(ctx, party), rec};
    SvcPostUiRecord(step->notice, notice);
    return true;
}

bool OnPartyPlayerLeft(const void* record, uintptr_t) { // 0x1d6
    PartyCliContext* ctx = PartyMsgCtx(0x1d6);
    if (!ctx)
        return true;
    CSvcRecordReader in(record);
    const uint32_t id = in.U32();
    const uint32_t player = in.U32();
    Party* party = PartyMustExist(ctx, 0x1d6, id);
    if (!party)
        return true;
    uint32_t index = 0;
    // Finds the position as well as the record, because both the erase and the join order work by
    // position.
    if (!PartyFindPlayerRecord(party, player, &index)) {
        LogMsg(LOG_ERROR, "PartyCli: player %u left party %u without being in it, dropped", player,
               id);
        return true;
    }
    party->players.erase(party->players.begin() + index);
    party->dirty = true;
    if (party == ctx->m_partyClient) {
        // The join order names player indices: drop the one that left and move the later ones.
        std::erase(ctx->joinOrder, index);
        // If positions 2, 0, 1 are in the order and the player at 1 leaves, 2, 0 remain and become
        // 1, 0, matching the shortened player list.
        for (uint32_t& i : ctx->joinOrder)
            if (i > index)
                --i;
    }
    const UiMsgPartyMemberLeft notice = {PartyNoticeId(ctx, party), player};
    SvcPostUiRecord(UI_MSG_PARTY_PLAYER_LEFT, notice);
    // A player without an agent gives 0 and has no view to refresh.
    if (const uint32_t agent = s_partyProcs->playerGetAgent(player))
        s_partyProcs->avUpdateMembership(agent);
    return true;
}

bool OnPartyBuildStart(const void* record, uintptr_t) { // 0x1d8
    PartyCliContext* ctx = PartyMsgCtx(0x1d8);
    if (!ctx)
        return true;
    const uint32_t id = CSvcRecordReader(record).U32();
    // One rebuild runs at a time. A second start is dropped, so the parts gathered so far are
    // kept.
    if (ctx->m_partyBuilding) {
        LogMsg(LOG_ERROR, "PartyCli: rebuild of party %u while party %u is being rebuilt, dropped",
               id, ctx->m_partyBuilding->partyId);
        return true;
    }
    ctx->m_partyBuilding = std::make_unique<Party>();
    // The temporary party carries the id so that PartyOfMsg can direct the following messages to
    // it. Id 0 is accepted and stands for the own party.
    ctx->m_partyBuilding->partyId = id;
    return true;
}

bool OnPartyBuildEnd(const void* record, uintptr_t) { // 0x1d9
    PartyCliContext* ctx = PartyMsgCtx(0x1d9);
    if (!ctx)
        return true;
    const uint32_t id = CSvcRecordReader(record).U32();
    // The end must name the party that was started; otherwise the running rebuild goes on.
    if (!ctx->m_partyBuilding || ctx->m_partyBuilding->partyId != id) {
        LogMsg(LOG_ERROR, "PartyCli: end of a rebuild of party %u that is not running, dropped",
               id);
        return true;
    }
    // Ends the rebuild whatever happens below: the context no longer has a building party, and the
    // parts are freed on return if they were not taken over.
    std::unique_ptr<Party> built = std::move(ctx->m_partyBuilding);
    // An existing party takes over the three lists but stays the same object, which keeps the
    // pointers to it valid. Its allies, value and list membership are left as they were.
    if (Party* party = PartyLookup(ctx, id)) {
        // The new player records hold no values, so no index stays in the join order.
        if (party == ctx->m_partyClient)
            ctx->joinOrder.clear();
        party->players = std::move(built->players);
        party->heroes = std::move(built->heroes);
        party->henchmen = std::move(built->henchmen);
        party->dirty = true;
    } else if (id == 0) {
        // Id 0 is a name for the own party and not a slot, so without an own party there is
        // nowhere to store the result.
        LogMsg(LOG_ERROR, "PartyCli: rebuilt party 0 without an own party, dropped");
    } else if (PartyIndexOk(id, PARTY_MAX_ID, "rebuilt party")) {
        // A party not known before is stored as a new object. It is marked dirty because its lists
        // were filled while the member lists are still empty.
        built->dirty = true;
        if (id >= ctx->parties.size())
            ctx->parties.resize(size_t(id) + 1);
        ctx->parties[id] = std::move(built);
    }
    // Makes up for the agent updates that were withheld while the party was being rebuilt.
    s_partyProcs->avUpdateAllMembership();
    return true;
}

bool OnPartyActivity(const void* record, uintptr_t) { // 0x1df
    PartyCliContext* ctx = PartyMsgCtx(0x1df);
    if (!ctx)
        return true;
    CSvcRecordReader in(record);
    const uint32_t activity = in.U32();
    const uint32_t flag = in.U32();
    const char16_t* text = in.Str(122);
    // Cleared before the comparison below, so even a message repeating the current activity ends a
    // waiting request.
    ctx->state &= ~(PARTY_STATE_FLAG3 | PARTY_STATE_REQUEST_AB | PARTY_STATE_ENTER);
    if (activity && flag)
        ctx->state |= PARTY_STATE_FLAG3;
    // Keeps the lock balanced: only a real change may take or release it.
    if (activity == ctx->activity)
        return true;
    // Going from none to some activity takes a lock reference, and going back to none releases it.
    // A change such as 2 to 3 does neither and only stores the new value.
    if (!ctx->activity) {
        PartyTakeLock(ctx);
        PartyPostWord(UI_MSG_PARTY_READY, 1);
        if (text[0]) {
            SvcPostUiRecord(UI_MSG_PARTY_VALUE2, UiMsgPartyValue2{text, flag, 0});
        }
    } else if (!activity) {
        PartyPostWord(UI_MSG_PARTY_READY, 0);
        PartyReleaseLock(ctx);
    }
    ctx->activity = activity;
    s_partyProcs->recomputeTournamentNotice();
    return true;
}

bool OnPartyPartyValue(const void* record, uintptr_t) { // 0x1e0
    PartyCliContext* ctx = PartyMsgCtx(0x1e0);
    if (!ctx)
        return true;
    CSvcRecordReader in(record);
    const uint32_t id = in.U32();
    const uint32_t value = in.U32();
    // An unknown party is ignored without a log line.
    Party* party = PartyOfMsg(ctx, id);
    if (!party)
        return true;
    party->value = value;
    const UiMsgPartyValue notice = {PartyNoticeId(ctx, party), value};
    SvcPostUiRecord(UI_MSG_PARTY_PARTY_VALUE, notice);
    return true;
}

bool OnPartyEnterCode(const void* record, uintptr_t) { // 0x1e9
    if (PartyCliContext* ctx = PartyMsgCtx(0x1e9)) {
        // The answer has come, so the wait ends even if the code turns out to have no table entry
        // and no text is shown.
        ctx->state &= ~PARTY_STATE_ENTER;
        const uint32_t code = CSvcRecordReader(record).U32();
        if (const char16_t* text = PartyResultText(code))
            PartyPostText(code, PARTY_TEXT_INDEX_NONE, text);
    }
    return true;
}

bool OnPartyEnterText(const void* record, uintptr_t) { // 0x1ea
    if (PartyCliContext* ctx = PartyMsgCtx(0x1ea)) {
        ctx->state &= ~PARTY_STATE_ENTER;
        // The server sent the text itself, so the code is PARTY_RESULT_ALLOWED and there is no
        // text index.
        PartyPostText(PARTY_RESULT_ALLOWED, PARTY_TEXT_INDEX_NONE,
                      CSvcRecordReader(record).Str(122));
    }
    return true;
}

// The bounds check for the index the server sends; callers treat null as already logged.
const char16_t* PartyTextStr(uint32_t index) {
    if (index >= PARTY_TEXTSTR_COUNT) {
        LogMsg(LOG_ERROR, "PartyCli: text index %u outside the table, dropped", index);
        return nullptr;
    }
    return TextEncodeId(s_partyTextStr[index]);
}

bool OnPartyEnterTextStr(const void* record, uintptr_t) { // 0x1eb
    if (PartyCliContext* ctx = PartyMsgCtx(0x1eb)) {
        const uint32_t index = CSvcRecordReader(record).U32();
        const char16_t* text = PartyTextStr(index);
        // An index outside the table leaves before the state is touched, so the enter request
        // stays marked as waiting.
        if (!text)
            return true;
        ctx->state &= ~PARTY_STATE_ENTER;
        PartyPostText(PARTY_RESULT_ALLOWED, index, text);
    }
    return true;
}

bool OnPartyTextStr(const void* record, uintptr_t) { // 0x1ec
    const uint32_t index = CSvcRecordReader(record).U32();
    if (const char16_t* text = PartyTextStr(index)) {
        SvcPostUiRecord(UI_MSG_PARTY_TEXTSTR, UiMsgPartyTextStr{index, text});
    }
    return true;
}

bool OnPartyMissionText(const void* record, uintptr_t) { // 0x1da
    SvcPostUiRecord(UI_MSG_MISSION_SRV1DA, UiMsgMissionText{CSvcRecordReader(record).Str(122)});
    return true;
}

bool OnPartyFlag8(const void*, uintptr_t) { // 0x1db
    if (PartyCliContext* ctx = PartyMsgCtx(0x1db)) {
        // No message clears this bit again; it lasts until the context is reset or destroyed.
        ctx->state |= PARTY_STATE_FLAG8;
        SvcPostUiValue(UI_MSG_PARTY_FLAG100, 0);
    }
    return true;
}

bool OnPartyAnswerAB(const void* record, uintptr_t) { // 0x1dc
    if (PartyCliContext* ctx = PartyMsgCtx(0x1dc)) {
        // Ends the wait started by PartyCliSendMsgAB, which refuses a second request while the bit
        // is set.
        ctx->state &= ~PARTY_STATE_REQUEST_AB;
        PartyPostCodeText(UI_MSG_PARTY_VALUE, CSvcRecordReader(record).U32(), true);
    }
    return true;
}

// The notice points at a local record whose pointers lead into the context's vectors, so a
// receiver must copy what it wants to keep.
void PartyPostInfoBlock(PartyCliContext* ctx) {
    const PartyInfo info = {uint32_t(ctx->infoValues.size()), ctx->infoValues.data(),
                            uint32_t(ctx->infoEntries.size()), ctx->infoEntries.data()};
    SvcPostUiRecord(UI_MSG_PARTY_INFO, UiMsgPartyInfo{.info = &info});
}

bool OnPartyInfo(const void* record, uintptr_t) { // 0x1dd
    PartyCliContext* ctx = PartyMsgCtx(0x1dd);
    if (!ctx)
        return true;
    CSvcRecordReader in(record);
    uint32_t count = 0;
    const uint8_t* data = in.Bytes(PARTY_INFO_MAX * 2, &count);
    const uint32_t entries = in.U32();
    // Both counts are checked before the old block is cleared, so a message that is too large
    // leaves the earlier information in place.
    if (count > PARTY_INFO_MAX || entries > PARTY_INFO_MAX) {
        LogMsg(LOG_ERROR, "PartyCli: information block of %u values and %u records, dropped", count,
               entries);
        return true;
    }
    ctx->infoValues.clear();
    // Values arrive as two bytes each with the low byte first: 0x34, 0x12 becomes 0x1234.
    for (uint32_t i = 0; i < count; ++i)
        ctx->infoValues.push_back(uint32_t(data[2 * i]) | uint32_t(data[2 * i + 1]) << 8);
    ctx->infoEntries.clear();
    for (uint32_t i = 0; i < entries; ++i) {
        PartyInfoEntry e;
        e.value = in.U32();
        e.nameText = in.U32();
        e.descText = in.U32();
        ctx->infoEntries.push_back(e);
    }
    // From now on PartyCliPostInfo answers from this copy instead of asking the server.
    ctx->flags |= 0x1;
    PartyPostInfoBlock(ctx);
    return true;
}

bool OnPartyFlag5(const void*, uintptr_t) { // 0x1de
    if (PartyCliContext* ctx = PartyMsgCtx(0x1de)) {
        ctx->state |= PARTY_STATE_FLAG5;
        SvcPostUiValue(UI_MSG_PARTY_FLAG20, 0);
    }
    return true;
}

// ---- Party search ----

PartySearchEntry* PartySearchAt(PartyCliContext* ctx, uint32_t index) {
    // Null both for an index beyond the table and for an emptied slot. It logs nothing, unlike
    // PartySearchOfMsg.
    return index < ctx->search.entries.size() ? ctx->search.entries[index].get() : nullptr;
}

bool OnPartySearchAsk(const void* record, uintptr_t) { // 0x1e1, 0x1e2
    const uint32_t msgId = PartyRecordId(record);
    PartyCliContext* ctx = PartyMsgCtx(msgId);
    if (!ctx)
        return true;
    CSvcRecordReader in(record);
    const uint32_t from = in.U32();
    const uint32_t to = in.U32();
    // Both sides must be known entries; otherwise the message is passed over silently and no bit
    // is set for an empty slot.
    if (!PartySearchAt(ctx, from) || !PartySearchAt(ctx, to))
        return true;
    PartySearch& s = ctx->search;
    const bool ask = msgId == 0x1e1;
    // The side that is the own entry decides the bit set: asks from us are kept under the target's
    // index, asks to us under the sender's. Message 0x1e1 sets the bit and 0x1e2 clears it. A
    // message between two other entries changes nothing.
    if (from == s.ownEntry) {
        if (ask) {
            s.askedByUs.Set(to);
            const UiMsgPartySearchAsk notice = {to, to};
            SvcPostUiRecord(UI_MSG_PARTY_SEARCH_37, notice);
        } else {
            s.askedByUs.Clear(to);
            const UiMsgPartySearchEntry notice = {to};
            SvcPostUiRecord(UI_MSG_PARTY_SEARCH_36, notice);
        }
    } else if (to == s.ownEntry) {
        if (ask) {
            s.askedUs.Set(from);
            const UiMsgPartySearchAsk notice = {from, to};
            SvcPostUiRecord(UI_MSG_PARTY_SEARCH_35, notice);
        } else {
            s.askedUs.Clear(from);
            const UiMsgPartySearchEntry notice = {from};
            SvcPostUiRecord(UI_MSG_PARTY_SEARCH_36, notice);
        }
    }
    return true;
}

bool OnPartySearchEntry(const void* record, uintptr_t) { // 0x1e3
    PartyCliContext* ctx = PartyMsgCtx(0x1e3);
    if (!ctx)
        return true;
    CSvcRecordReader in(record);
    PartySearchEntry e{};
    e.index = in.U32();
    e.a = in.U32();
    e.b = in.U32();
    e.c = in.U32();
    e.d = in.U32();
    e.e = in.U32();
    e.f = in.U32();
    memcpy(e.name, in.Str(32), sizeof(e.name));
    memcpy(e.name2, in.Str(20), sizeof(e.name2));
    e.g = in.U32();
    e.h = in.U32();
    e.i = in.U32();
    e.j = in.U32();
    std::vector<std::unique_ptr<PartySearchEntry>>& entries = ctx->search.entries;
    if (!PartyIndexOk(e.index, PARTY_MAX_SEARCH_ENTRIES, "search entry"))
        return true;
    if (e.index >= entries.size())
        entries.resize(size_t(e.index) + 1);
    // An existing entry is overwritten in place, so pointers handed out earlier stay good and see
    // the new values. Here the change notice carries mask 0; the partial updates use non-zero
    // masks.
    if (PartySearchEntry* old = entries[e.index].get()) {
        *old = e;
        const UiMsgPartySearchChanged notice = {old, 0};
        SvcPostUiRecord(UI_MSG_PARTY_SEARCH_CHANGED, notice);
    } else {
        entries[e.index] = std::make_unique<PartySearchEntry>(e);
        // The entry's address is itself the notice's value, not wrapped in a record as in the
        // change notice.
        SvcPostUiValue(UI_MSG_PARTY_SEARCH_ADDED,
                       reinterpret_cast<uintptr_t>(entries[e.index].get()));
    }
    return true;
}

bool OnPartySearchOwn(const void* record, uintptr_t) { // 0x1e4
    if (PartyCliContext* ctx = PartyMsgCtx(0x1e4)) {
        const uint32_t own = CSvcRecordReader(record).U32();
        ctx->search.ownEntry = own;
        // The bits say who asked whom relative to the old own entry, so they are dropped when the
        // server names an entry, even the same one.
        ctx->search.askedByUs = {};
        ctx->search.askedUs = {};
        PartyPostWord(UI_MSG_PARTY_SEARCH_CLEARED, own);
    }
    return true;
}

// The entry a change message names; null (logged when beyond the array) when there is none.
PartySearchEntry* PartySearchOfMsg(PartyCliContext* ctx, uint32_t msgId, uint32_t index) {
    if (index >= ctx->search.entries.size()) {
        LogMsg(LOG_ERROR, "PartyCli: message %#x names search entry %u beyond %zu, dropped", msgId,
               index, ctx->search.entries.size());
        return nullptr;
    }
    return ctx->search.entries[index].get();
}

bool OnPartySearchRemoved(const void* record, uintptr_t) { // 0x1e5
    PartyCliContext* ctx = PartyMsgCtx(0x1e5);
    if (!ctx)
        return true;
    const uint32_t index = CSvcRecordReader(record).U32();
    if (!PartySearchOfMsg(ctx, 0x1e5, index)) {
        // PartySearchOfMsg has already logged an index beyond the table; only the empty slot still
        // needs its line here.
        if (index < ctx->search.entries.size())
            LogMsg(LOG_ERROR, "PartyCli: removal of empty search entry %u, dropped", index);
        return true;
    }
    PartySearch& s = ctx->search;
    // Open asks are ended before the entry goes, with a single notice even if both sides had
    // asked. Otherwise a later entry at the same index would start out as already asked.
    if (s.askedByUs.Test(index) || s.askedUs.Test(index)) {
        s.askedByUs.Clear(index);
        s.askedUs.Clear(index);
        const UiMsgPartySearchEntry notice = {index};
        SvcPostUiRecord(UI_MSG_PARTY_SEARCH_36, notice);
    }
    // The slot stays in the table as null, so the other entries keep their indexes.
    s.entries[index].reset();
    PartyPostWord(UI_MSG_PARTY_SEARCH_REMOVED, index);
    return true;
}

bool OnPartySearchCD(const void* record, uintptr_t) { // 0x1e6
    PartyCliContext* ctx = PartyMsgCtx(0x1e6);
    if (!ctx)
        return true;
    CSvcRecordReader in(record);
    const uint32_t index = in.U32();
    const uint32_t c = in.U32();
    const uint32_t d = in.U32();
    if (PartySearchEntry* e = PartySearchOfMsg(ctx, 0x1e6, index)) {
        e->c = c;
        e->d = d;
        // Mask 1 stands for the pair c and d, and it is posted even when both values are the same
        // as before.
        const UiMsgPartySearchChanged notice = {e, 1};
        SvcPostUiRecord(UI_MSG_PARTY_SEARCH_CHANGED, notice);
    }
    return true;
}

bool OnPartySearchEF(const void* record, uintptr_t) { // 0x1e8
    PartyCliContext* ctx = PartyMsgCtx(0x1e8);
    if (!ctx)
        return true;
    CSvcRecordReader in(record);
    const uint32_t index = in.U32();
    const uint32_t ev = in.U32();
    const uint32_t fv = in.U32();
    PartySearchEntry* e = PartySearchOfMsg(ctx, 0x1e8, index);
    if (!e)
        return true;
    // Worked out before the new values are stored: 4 if e changed, 2 if f changed, 6 for both.
    // When neither changed no notice is posted, unlike for 0x1e6.
    const uint32_t mask = (e->e != ev ? 4u : 0u) | (e->f != fv ? 2u : 0u);
    e->e = ev;
    e->f = fv;
    if (mask) {
        const UiMsgPartySearchChanged notice = {e, mask};
        SvcPostUiRecord(UI_MSG_PARTY_SEARCH_CHANGED, notice);
    }
    return true;
}

struct PartyHandlerRow {
    uint32_t id;
    MsgDispatchProc proc;
};
// Binds message ids to handlers, both for registering and for unregistering. Ids that share
// OnPartyList, OnPartyPlayerFlag or OnPartySearchAsk are told apart by the id at the front of the
// record.
constexpr PartyHandlerRow s_partyHandlers[] = {
    {0x1b8, OnPartyOwn},
    {0x1b9, OnPartyListing},
    {0x1ba, OnPartyListingsCleared},
    {0x1bb, OnPartyListingQuiet},
    {0x1bc, OnPartyListingsChanged},
    {0x1bd, OnPartyListingRemoved},
    {0x1be, OnPartyRequestResult},
    {0x1bf, OnPartyLocked},
    {0x1c0, OnPartyUnlocked},
    {0x1c1, OnPartyValue2},
    {0x1c2, OnPartyRefusal},
    {0x1c3, OnPartyServerFlags},
    {0x1c4, OnPartyFlag4},
    {0x1c5, OnPartyHeroJoined},
    {0x1c6, OnPartyHeroLeft},
    {0x1c7, OnPartyHeroesCleared},
    {0x1c8, OnPartyHenchmanAdded},
    {0x1c9, OnPartyHenchmanRemoved},
    {0x1ca, OnPartyList},
    {0x1cb, OnPartyList},
    {0x1cc, OnPartyList},
    {0x1cd, OnPartyList},
    {0x1ce, OnPartyList},
    {0x1cf, OnPartyList},
    {0x1d0, OnPartyLeader},
    {0x1d1, OnPartyPlayerJoined},
    {0x1d2, OnPartyPlayerFlag},
    {0x1d3, OnPartyPlayerFlag},
    {0x1d4, OnPartyPlayerFlag},
    {0x1d5, OnPartyPlayerFlag},
    {0x1d6, OnPartyPlayerLeft},
    {0x1d7, OnPartyPlayerFlag},
    {0x1d8, OnPartyBuildStart},
    {0x1d9, OnPartyBuildEnd},
    {0x1da, OnPartyMissionText},
    {0x1db, OnPartyFlag8},
    {0x1dc, OnPartyAnswerAB},
    {0x1dd, OnPartyInfo},
    {0x1de, OnPartyFlag5},
    {0x1df, OnPartyActivity},
    {0x1e0, OnPartyPartyValue},
    {0x1e1, OnPartySearchAsk},
    {0x1e2, OnPartySearchAsk},
    {0x1e3, OnPartySearchEntry},
    {0x1e4, OnPartySearchOwn},
    {0x1e5, OnPartySearchRemoved},
    {0x1e6, OnPartySearchCD},
    {0x1e8, OnPartySearchEF},
    {0x1e9, OnPartyEnterCode},
    {0x1ea, OnPartyEnterText},
    {0x1eb, OnPartyEnterTextStr},
    {0x1ec, OnPartyTextStr},
};
// Stops the build when the protocol's number of received messages and the rows differ. It compares
// counts only, so a doubled or mistyped id would still compile.
static_assert(std::size(s_partyHandlers) == PROTO_PARTY_RECV_COUNT);

// ---- Requests ----

void PartySend(std::initializer_list<uintptr_t> words) {
    // The first word is the message id. Texts travel as pointers to the caller's buffers, which
    // live only until the caller returns, so sending has to be done with them by then.
    SvcSendWords(words.begin(), uint32_t(words.size()));
}

// The record of a request that needs the own party; null (logged) without one.
PartyCliContext* PartyOwnCtx(const char* request) {
    PartyCliContext* ctx = PartyCtx();
    if (ctx && ctx->m_partyClient)
        return ctx;
    LogMsg(LOG_ERROR, "PartyCli: %s without an own party, not sent", request);
    return nullptr;
}

// A player who is not the leader gets null without a log line or a refusal text; only a lack of an
// own party is logged.
PartyCliContext* PartyLeaderCtx(const char* request) {
    PartyCliContext* ctx = PartyOwnCtx(request);
    return ctx && (ctx->state & PARTY_STATE_LEADER) ? ctx : nullptr;
}

// Sends 0xa0, which needs an unlocked party, or 0xa1, which needs a locked one, if the own state
// allows it.
void PartySendRequest(uint32_t msgId, bool needLocked) {
    PartyCliContext* ctx = PartyOwnCtx(msgId == 0xa0 ? "request 0xa0" : "request 0xa1");
    if (!ctx)
        return;
    // Each later test overrides the earlier result, so pending outranks a wrong lock state, and
    // that outranks not being leader. The player is told only the strongest reason.
    uint32_t code =
        (ctx->state & PARTY_STATE_LEADER) ? PARTY_RESULT_ALLOWED : PARTY_RESULT_NOT_LEADER;
    if (((ctx->state & PARTY_STATE_LOCKED) != 0) != needLocked)
        code = PARTY_RESULT_LOCK_STATE;
    if (ctx->state & PARTY_STATE_PENDING)
        code = PARTY_RESULT_PENDING;
    if (code != PARTY_RESULT_ALLOWED) {
        PartyRefusal(code);
        return;
    }
    PartySend({msgId});
    // Remembers that an answer is due; messages 0x1be, 0x1bf and 0x1c0 clear the bit.
    ctx->state |= PARTY_STATE_REQUEST;
}

void PartySendToListed(uint32_t msgId, uint32_t party, uint32_t list) {
    PartyCliContext* ctx = PartyLeaderCtx("a request to a listed party");
    if (!ctx)
        return;
    Party* target = PartyLookup(ctx, party);
    // Compares with the list last reported by the server, so a request cannot go to a party that
    // has meanwhile left that list.
    if (!target || target->list != list) {
        LogMsg(LOG_ERROR, "PartyCli: request %#x for party %u that is not in its list, not sent",
               msgId, party);
        return;
    }
    PartySend({msgId, party});
}

// The enter requests' common end: true when the request may go (it then awaits its answer);
// any other code is told to the player.
bool PartyEnterGo(PartyCliContext* ctx, uint32_t code) {
    // Tested only for an allowed request; a refused one shows its reason even without an own
    // party.
    if (code == PARTY_RESULT_ALLOWED && !ctx->m_partyClient) {
        LogMsg(LOG_ERROR, "PartyCli: enter request without an own party, not sent");
        return false;
    }
    if (code != PARTY_RESULT_ALLOWED) {
        // A refusal also clears the waiting bit, which an earlier request may have set.
        ctx->state &= ~PARTY_STATE_ENTER;
        if (const char16_t* text = PartyResultText(code))
            PartyPostText(code, PARTY_TEXT_INDEX_NONE, text);
        return false;
    }
    // Set before the caller sends, so a caller that gets true must go on to send. Messages 0x1df,
    // 0x1e9, 0x1ea and 0x1eb clear it.
    ctx->state |= PARTY_STATE_ENTER;
    return true;
}

// The rule of 0xad and 0xae: a leader with no activity.
bool PartyEnterAllowed(PartyCliContext* ctx) {
    uint32_t code;
    // The first reason that applies wins: pending, then a running activity, then not being leader.
    if (ctx->state & PARTY_STATE_PENDING)
        code = PARTY_RESULT_PENDING;
    else if (ctx->activity)
        code = PARTY_RESULT_LOCK_STATE;
    else
        code = (ctx->state & PARTY_STATE_LEADER) ? PARTY_RESULT_ALLOWED : PARTY_RESULT_NOT_LEADER;
    return PartyEnterGo(ctx, code);
}

// The rule of 0xac: the membership is locked with no activity, the player leads, and the
// listing is one the server described (listing 0 never is). Listings come from 8-bit indices,
// so a larger one is never known.
bool PartyEnterListingAllowed(PartyCliContext* ctx, uint32_t listing) {
    // The starting value covers several refusals at once: membership not locked, an activity
    // running, or a leader naming an unknown listing.
    uint32_t code = PARTY_RESULT_LOCK_STATE;
    if (ctx->state & PARTY_STATE_PENDING) {
        code = PARTY_RESULT_PENDING;
    } else if ((ctx->state & PARTY_STATE_LOCKED) && !ctx->activity) {
        // The size test comes before the slot is read, and the slot itself may be null for an
        // index the server skipped or removed.
        const bool known = listing != 0 && listing < ctx->listings.size() && ctx->listings[listing];
        if (!(ctx->state & PARTY_STATE_LEADER))
            code = PARTY_RESULT_NOT_LEADER;
        else if (known)
            code = PARTY_RESULT_ALLOWED;
    }
    return PartyEnterGo(ctx, code);
}

} // namespace

const PartyCliProcs& PartyCliGetProcs() {
    return *s_partyProcs;
}

// Keeps the pointer and does not copy the table, so the procedures must stay alive until another
// table or null is installed.
void PartyCliInstall(const PartyCliProcs* procs) {
    s_partyProcs = procs ? procs : &s_partyNullProcs;
}

// The service slot stores a plain number, so the context travels as one; PartyCliDestroyContext
// turns it back to delete it.
uintptr_t PartyCliCreateContext() {
    return reinterpret_cast<uintptr_t>(new PartyCliContext{});
}

void PartyCliDestroyContext(uintptr_t context) {
    delete reinterpret_cast<PartyCliContext*>(context);
}

// Has to run before PartyCtx can find a record, since the slot's create procedure is what makes
// one.
void PartyCliRegisterContext() {
    SvcRegisterSlot(PROP_SLOT_PARTYCLI, PartyCliCreateContext, PartyCliDestroyContext);
}

void PartyCliRegisterMessages() {
    for (const PartyHandlerRow& row : s_partyHandlers)
        ProtoPartySetHandler(row.id, row.proc);
}

// Walks the same table as the registration, so no handler is left behind.
void PartyCliUnregisterMessages() {
    for (const PartyHandlerRow& row : s_partyHandlers)
        ProtoPartySetHandler(row.id, nullptr);
}

// Replaces the contents and keeps the context's address. Parties, listings and search entries are
// freed, the lock count returns to 0 and no notice is posted, so pointers obtained earlier must
// not be used.
void PartyCliReset() {
    if (PartyCliContext* ctx = PartyCtx())
        *ctx = PartyCliContext{};
}

bool PartyCliPartyExists(uint32_t party) {
    return PartyLookup(party) != nullptr;
}

// Gives 0 when there is no own party, so the result alone does not prove that one exists.
uint32_t PartyCliGetOwnPartyId() {
    PartyCliContext* ctx = PartyCtx();
    return ctx && ctx->m_partyClient ? ctx->m_partyClient->partyId : 0;
}

namespace {
// Null past the end. The pointer leads into the vector and is good only until that list changes.
template <class T> const T* PartyNth(const std::vector<T>& items, uint32_t n) {
    return n < items.size() ? &items[n] : nullptr;
}
} // namespace

// The count and getter functions below take 0 for the own party and answer 0 or null for an
// unknown one. While a party is being rebuilt they still describe its old contents.
uint32_t PartyCliGetPlayerCount(uint32_t party) {
    const Party* p = PartyLookup(party);
    return p ? uint32_t(p->players.size()) : 0;
}
const PartyPlayer* PartyCliGetPlayer(uint32_t party, uint32_t n) {
    const Party* p = PartyLookup(party);
    return p ? PartyNth(p->players, n) : nullptr;
}
uint32_t PartyCliGetHeroCount(uint32_t party) {
    const Party* p = PartyLookup(party);
    return p ? uint32_t(p->heroes.size()) : 0;
}
const PartyHero* PartyCliGetHero(uint32_t party, uint32_t n) {
    const Party* p = PartyLookup(party);
    return p ? PartyNth(p->heroes, n) : nullptr;
}
uint32_t PartyCliGetHenchmanCount(uint32_t party) {
    const Party* p = PartyLookup(party);
    return p ? uint32_t(p->henchmen.size()) : 0;
}
const PartyHenchman* PartyCliGetHenchman(uint32_t party, uint32_t n) {
    const Party* p = PartyLookup(party);
    return p ? PartyNth(p->henchmen, n) : nullptr;
}
uint32_t PartyCliGetExtraMemberCount(uint32_t party) {
    const Party* p = PartyLookup(party);
    return p ? uint32_t(p->allies.size()) : 0;
}
const uint32_t* PartyCliGetAlly(uint32_t party, uint32_t n) {
    const Party* p = PartyLookup(party);
    return p ? PartyNth(p->allies, n) : nullptr;
}
uint32_t PartyCliGetPartyValue(uint32_t party) {
    const Party* p = PartyLookup(party);
    return p ? p->value : 0;
}
// Rebuilds first if needed. The result can be smaller than the sum of the four lists, because
// henchmen without an owner in the party are not members.
uint32_t PartyCliGetMemberCount(uint32_t party) {
    Party* p = PartyLookup(party);
    if (!p)
        return 0;
    PartyRebuild(p);
    return uint32_t(p->members.size());
}
// The pointer leads into the derived list, so a lookup after a change to the party can invalidate
// it.
const PartyMember* PartyCliGetMember(uint32_t party, uint32_t n) {
    Party* p = PartyLookup(party);
    if (!p)
        return nullptr;
    PartyRebuild(p);
    return PartyNth(p->members, n);
}
const PartyMember* PartyCliFindAgentEntry(uint32_t party, uint32_t agent) {
    return PartyFindById(PartyLookup(party), true, agent);
}
const PartyMember* PartyCliFindPlayerEntry(uint32_t party, uint32_t player) {
    return PartyFindById(PartyLookup(party), false, player);
}
// Gives the position in the player list, not in the merged member list, and leaves the index
// untouched when the player is not found.
uint32_t PartyCliFindPlayer(uint32_t party, uint32_t player, uint32_t* index) {
    Party* p = PartyLookup(party);
    return p && PartyFindPlayerRecord(p, player, index) ? 1 : 0;
}
uint32_t PartyCliFindHero(uint32_t party, uint32_t agent, uint32_t* index) {
    const Party* p = PartyLookup(party);
    if (p)
        for (uint32_t i = 0; i < p->heroes.size(); ++i)
            if (p->heroes[i].agent == agent) {
                if (index)
                    *index = i;
                return 1;
            }
    return 0;
}
uint32_t PartyCliFindHenchman(uint32_t party, uint32_t agent, uint32_t* owner) {
    const Party* p = PartyLookup(party);
    if (p)
        for (const PartyHenchman& h : p->henchmen)
            if (h.agent == agent) {
                if (owner)
                    *owner = h.owner;
                return 1;
            }
    return 0;
}
// Tests flag 0x2 of a player. It answers 1 when the party is unknown or there is no own party yet,
// and 0 with a log line when the party does not have the player.
uint32_t PartyCliTestMember(uint32_t party, uint32_t player) {
    PartyCliContext* ctx = PartyCtx();
    Party* p = PartyLookup(ctx, party);
    if (!p || !ctx->m_partyClient)
        return 1;
    const PartyPlayer* rec = PartyFindPlayerRecord(p, player);
    if (!rec) {
        LogMsg(LOG_ERROR, "PartyCli: player %u is not in party %u", player, party);
        return 0;
    }
    return (rec->flags & 0x2) ? 1 : 0;
}
const PartyPlayer* PartyCliGetOwnPlayerByOrder(uint32_t n) {
    PartyCliContext* ctx = PartyCtx();
    if (!ctx || !ctx->m_partyClient || n >= ctx->joinOrder.size())
        return nullptr;
    // Counts from the back, so n = 0 is the latest. With positions 2, 0, 1 in the order, n = 0
    // gives player 1 and n = 2 gives player 2.
    const uint32_t index = ctx->joinOrder[ctx->joinOrder.size() - 1 - n];
    return PartyNth(ctx->m_partyClient->players, index);
}
uint32_t PartyCliIsPlayerInListB(uint32_t player) {
    PartyCliContext* ctx = PartyCtx();
    if (ctx)
        for (Party* p : ctx->listB)
            if (PartyFindPlayerRecord(p, player))
                return 1;
    return 0;
}

namespace {
// Returns the number of ids written, not the length of the list: with max 2 and three parties the
// answer is 2. These are the parties' real ids, even for the own one.
uint32_t PartyEnumList(const std::vector<Party*>* list, uint32_t* ids, uint32_t max) {
    uint32_t n = 0;
    if (list)
        for (const Party* p : *list)
            if (n < max)
                ids[n++] = p->partyId;
    return n;
}
} // namespace

uint32_t PartyCliEnumListA(uint32_t* ids, uint32_t max) {
    PartyCliContext* ctx = PartyCtx();
    return PartyEnumList(ctx ? &ctx->listA : nullptr, ids, max);
}
uint32_t PartyCliEnumListB(uint32_t* ids, uint32_t max) {
    PartyCliContext* ctx = PartyCtx();
    return PartyEnumList(ctx ? &ctx->listB : nullptr, ids, max);
}

// The caller starts the cursor at 0 and passes it back unchanged. Null slots and listings that are
// not usable are skipped, so the cursor may jump by more than one.
const PartyListing* PartyCliEnumListings(uint32_t* cursor) {
    PartyCliContext* ctx = PartyCtx();
    if (!ctx)
        return nullptr;
    for (; *cursor < ctx->listings.size(); ++*cursor) {
        const PartyListing* listing = ctx->listings[*cursor].get();
        if (PartyListingUsable(listing)) {
            // Moved past the listing before returning, or the next call would give the same one
            // again.
            ++*cursor;
            return listing;
        }
    }
    return nullptr;
}

uint32_t PartyCliGetState() {
    PartyCliContext* ctx = PartyCtx();
    return ctx ? ctx->state : 0;
}
namespace {
uint32_t PartyStateBit(uint32_t bit) {
    return (PartyCliGetState() & bit) ? 1 : 0;
}
} // namespace
uint32_t PartyCliTestStateBit4() {
    return PartyStateBit(PARTY_STATE_FLAG4);
}
uint32_t PartyCliTestStateBit6() {
    return PartyStateBit(PARTY_STATE_LOCKED);
}
uint32_t PartyCliTestStateBit7() {
    return PartyStateBit(PARTY_STATE_LEADER);
}
uint32_t PartyCliTestStateBit8() {
    return PartyStateBit(PARTY_STATE_FLAG8);
}
bool PartyCliIsBuilding() {
    PartyCliContext* ctx = PartyCtx();
    return ctx && ctx->m_partyBuilding;
}
// True while the membership lock is held for either reason, the server's lock or an activity.
uint32_t PartyCliIsReady() {
    return PartyCliGetLockCount() > 0 ? 1 : 0;
}
uint32_t PartyCliHasActivity() {
    PartyCliContext* ctx = PartyCtx();
    return ctx && ctx->activity ? 1 : 0;
}
// Holds for activity 3 or when bit 0 of the server's flags is set, whatever the activity.
uint32_t PartyCliTestActivityRule() {
    PartyCliContext* ctx = PartyCtx();
    return ctx && (ctx->activity == 3 || (ctx->serverFlags & 1)) ? 1 : 0;
}
uint32_t PartyCliGetLockCount() {
    PartyCliContext* ctx = PartyCtx();
    return ctx ? ctx->m_membershipLockRefCount : 0;
}

// Adds an ally agent and creates the party if it is not known yet, so allies may come before the
// server describes the party.
void PartyCliAddAlly(uint32_t party, uint32_t agent) {
    PartyCliContext* ctx = PartyCtx();
    if (!ctx)
        return;
    Party* p = PartyLookup(ctx, party);
    if (!p) {
        // Id 0 cannot be created, since it only stands for an own party that exists.
        if (party == 0) {
            LogMsg(LOG_ERROR, "PartyCli: ally %u for the own party before there is one", agent);
            return;
        }
        p = PartyCreateAt(ctx, party);
        if (!p)
            return;
    }
    // A repeated ally is ignored without a notice, and before the limit can be reported for it.
    if (std::find(p->allies.begin(), p->allies.end(), agent) != p->allies.end())
        return;
    if (p->allies.size() >= PARTY_MAX_ALLIES) {
        LogMsg(LOG_ERROR, "PartyCli: party %u already has %u allies, ally dropped", party,
               PARTY_MAX_ALLIES);
        return;
    }
    p->allies.push_back(agent);
    p->dirty = true;
    const UiMsgPartyAllyAdded notice = {PartyNoticeId(ctx, p), &p->allies.back()};
    SvcPostUiRecord(UI_MSG_PARTY_39, notice);
    s_partyProcs->avUpdateMembership(agent);
}

void PartyCliRemoveAlly(uint32_t party, uint32_t agent) {
    PartyCliContext* ctx = PartyCtx();
    Party* p = PartyLookup(ctx, party);
    if (!p)
        return;
    // The notice is posted only if the agent was an ally, but its view is refreshed in either
    // case.
    auto it = std::find(p->allies.begin(), p->allies.end(), agent);
    if (it != p->allies.end()) {
        p->allies.erase(it);
        p->dirty = true;
        const UiMsgPartyMemberLeft notice = {PartyNoticeId(ctx, p), agent};
        SvcPostUiRecord(UI_MSG_PARTY_3A, notice);
    }
    s_partyProcs->avUpdateMembership(agent);
}

// Sets a player's value in the own party and keeps the join order in step: a non-zero value puts
// him at the back as the latest, zero takes him out. An unknown player is ignored.
void PartyCliSetPlayerValue(uint32_t player, uint32_t value) {
    PartyCliContext* ctx = PartyCtx();
    if (!ctx || !ctx->m_partyClient)
        return;
    Party* own = ctx->m_partyClient;
    uint32_t index = 0;
    PartyPlayer* rec = PartyFindPlayerRecord(own, player, &index);
    if (!rec)
        return;
    const uint32_t old = rec->value;
    rec->value = value;
    bool wasLast = false;
    // Only a player whose old value was not zero can be in the order. He is taken out first, so a
    // new value moves him to the back instead of listing him twice.
    if (old) {
        auto it = std::find(ctx->joinOrder.begin(), ctx->joinOrder.end(), index);
        if (it != ctx->joinOrder.end()) {
            // Must be worked out before the erase, which invalidates the iterator.
            wasLast = it + 1 == ctx->joinOrder.end();
            ctx->joinOrder.erase(it);
        }
    }
    if (value) {
        ctx->joinOrder.push_back(index);
        const UiMsgPartyCalledTarget notice = {player, value, 0};
        SvcPostUiRecord(UI_MSG_PARTY_JOIN_ORDER, notice);
        return;
    }
    // Names the player who was cleared, and also the new latest one if the cleared player was the
    // latest. With player 5 holding value 40 and then player 9 holding 41, clearing 9 posts 5, 40,
    // 9, while clearing 5 posts 0, 0, 5.
    UiMsgPartyCalledTarget notice = {0, 0, player};
    if (wasLast && !ctx->joinOrder.empty()) {
        if (const PartyPlayer* last = PartyNth(own->players, ctx->joinOrder.back())) {
            notice.caller = last->playerId;
            notice.target = last->value;
        }
    }
    SvcPostUiRecord(UI_MSG_PARTY_JOIN_ORDER, notice);
}

void PartyCliSendMsgA0() {
    PartySendRequest(0xa0, false);
}
void PartyCliSendRequestB() {
    PartySendRequest(0xa1, true);
}
void PartyCliSendMsgA3(uint32_t value) {
    PartyCliContext* ctx = PartyOwnCtx("request 0xa3");
    if (!ctx)
        return;
    // Changed at once without waiting for an answer; message 0x1c4 later sets the bit to the
    // server's value.
    ctx->state = value ? ctx->state | PARTY_STATE_FLAG4 : ctx->state & ~PARTY_STATE_FLAG4;
    PartySend({0xa3, value & 0xFF});
}
// Goes out only if the player leads and the target is currently in list A; 0xa6 has the same rule
// and 0xa5 the one for list B.
void PartyCliSendMsgA4(uint32_t party) {
    PartySendToListed(0xa4, party, PARTY_LIST_A);
}
void PartyCliSendMsgA5(uint32_t party) {
    PartySendToListed(0xa5, party, PARTY_LIST_B);
}
void PartyCliSendMsgA6(uint32_t party) {
    PartySendToListed(0xa6, party, PARTY_LIST_A);
}
void PartyCliSendMsgA7(uint32_t agent) {
    if (PartyLeaderCtx("invite 0xa7"))
        PartySend({0xa7, agent & 0xFFFF});
}
void PartyCliSendMsgA8(uint32_t player) {
    if (PartyLeaderCtx("invite 0xa8"))
        PartySend({0xa8, player & 0xFFFF});
}
void PartyCliSendMsgA9(const char16_t* name) {
    if (!name || !PartyLeaderCtx("invite 0xa9"))
        return;
    // Holds 19 characters and a terminator. A longer name is cut, and the zero fill ends the text
    // in both cases.
    char16_t text[20] = {};
    for (uint32_t i = 0; i + 1 < std::size(text) && name[i]; ++i)
        text[i] = name[i];
    PartySend({0xa9, reinterpret_cast<uintptr_t>(text)});
}
void PartyCliLeave() {
    PartyCliContext* ctx = PartyOwnCtx("leave 0xaa");
    if (!ctx)
        return;
    const Party* own = ctx->m_partyClient;
    // Allies do not count, so a player alone with allies sends nothing.
    if (own->players.size() + own->heroes.size() + own->henchmen.size() >= 2)
        PartySend({0xaa});
}
void PartyCliSendMsgAB() {
    PartyCliContext* ctx = PartyCtx();
    if (!ctx)
        return;
    // One request at a time: while this one or an enter request awaits its answer, the player gets
    // the lock state refusal instead.
    if (ctx->state & (PARTY_STATE_REQUEST_AB | PARTY_STATE_ENTER)) {
        PartyRefusal(PARTY_RESULT_LOCK_STATE);
        return;
    }
    if (!PartyOwnCtx("request 0xab"))
        return;
    PartySend({0xab});
    // Cleared by the answer 0x1dc or by an activity message 0x1df.
    ctx->state |= PARTY_STATE_REQUEST_AB;
}
void PartyCliSendMsgAC(uint32_t listing, const char16_t* text) {
    PartyCliContext* ctx = PartyCtx();
    // A true answer has already marked the enter request as waiting, so the message must follow.
    if (!ctx || !PartyEnterListingAllowed(ctx, listing))
        return;
    // Holds 63 characters and a terminator. A longer text is cut, and a null text is sent as an
    // empty one.
    char16_t buffer[64] = {};
    for (uint32_t i = 0; text && i + 1 < std::size(buffer) && text[i]; ++i)
        buffer[i] = text[i];
    PartySend({0xac, listing, reinterpret_cast<uintptr_t>(buffer)});
}
void PartyCliSendMsgAC2(uint32_t tournament) {
    // Takes the first usable listing of the tournament. If there is none, listing stays 0, which
    // PartyEnterListingAllowed never accepts, so the player sees a refusal and nothing is sent.
    uint32_t listing = 0, cursor = 0;
    while (const PartyListing* l = PartyCliEnumListings(&cursor))
        if (l->tournament == tournament) {
            listing = l->index;
            break;
        }
    PartyCliSendMsgAC(listing, u"");
}
void PartyCliSendMsgAD(uint32_t value) {
    PartyCliContext* ctx = PartyCtx();
    if (ctx && PartyEnterAllowed(ctx))
        PartySend({0xad, value & 0xFF});
}
void PartyCliSendMsgAE(uint32_t mission, uint32_t b, uint32_t value) {
    // The id MISSIONS stands for no particular mission here, so the request goes out as 0xad,
    // without mission and second value.
    if (mission == MISSIONS) {
        PartyCliSendMsgAD(value);
        return;
    }
    PartyCliContext* ctx = PartyCtx();
    if (ctx && PartyEnterAllowed(ctx))
        PartySend({0xae, mission & 0xFFFF, b, value & 0xFF});
}
void PartyCliSendMsgB0(uint32_t value) {
    if (PartyLeaderCtx("request 0xb0"))
        PartySend({0xb0, value & 0xFFFF});
}
void PartyCliSendMsgB1(uint32_t value) {
    if (PartyLeaderCtx("request 0xb1"))
        PartySend({0xb1, value & 0xFFFF});
}
void PartyCliSendMsgB7(uint32_t value) {
    if (PartyOwnCtx("request 0xb7"))
        PartySend({0xb7, value & 0xFF});
}
void PartyCliSendMsgBA(uint32_t value) {
    PartySend({0xba, value & 0xFF});
}

void PartyCliPostInfo() {
    PartyCliContext* ctx = PartyCtx();
    if (!ctx)
        return;
    // Posts the stored block if one has arrived; otherwise asks the server, whose 0x1dd then
    // stores it and posts the notice.
    if (ctx->flags & 0x1)
        PartyPostInfoBlock(ctx);
    else
        PartySend({0xa2});
}
void PartyCliSendMsgAF() {
    PartyCliContext* ctx = PartyCtx();
    // One comparison checks three bits: FLAG5 and LEADER must be set and PENDING clear. If that
    // fails or an activity runs, nothing is sent and the player is told nothing.
    const uint32_t mask = PARTY_STATE_PENDING | PARTY_STATE_FLAG5 | PARTY_STATE_LEADER;
    if (!ctx || (ctx->state & mask) != (PARTY_STATE_FLAG5 | PARTY_STATE_LEADER) || ctx->activity)
        return;
    PartySend({0xaf});
    ctx->state |= PARTY_STATE_ENTER;
}
void PartyCliSendMsgB8(const uint8_t* record, uint32_t value) {
    if (record)
        PartySend({0xb8, reinterpret_cast<uintptr_t>(record), value & 0xFF});
}
void PartyCliSendMsgB9(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e) {
    PartySend({0xb9, a & 0xFFFF, b & 0xFF, c & 0xFFFF, d & 0xFF, e & 0xFF});
}

const PartySearchEntry* PartyCliGetSearchEntry(uint32_t index) {
    PartyCliContext* ctx = PartyCtx();
    return ctx ? PartySearchAt(ctx, index) : nullptr;
}
uint32_t PartyCliGetSearchOwnEntry() {
    PartyCliContext* ctx = PartyCtx();
    return ctx ? ctx->search.ownEntry : 0;
}
// Works like PartyCliEnumListings: start the cursor at 0 and call until null. Emptied slots are
// skipped.
const PartySearchEntry* PartyCliEnumSearch(uint32_t* cursor) {
    PartyCliContext* ctx = PartyCtx();
    if (!ctx)
        return nullptr;
    for (; *cursor < ctx->search.entries.size(); ++*cursor)
        if (const PartySearchEntry* e = ctx->search.entries[*cursor].get()) {
            ++*cursor;
            return e;
        }
    return nullptr;
}
// Bit A tells whether that entry asked us and bit B whether we asked it; both read 0 for an index
// that was never used.
uint32_t PartyCliSearchTestBitA(uint32_t index) {
    PartyCliContext* ctx = PartyCtx();
    return ctx && ctx->search.askedUs.Test(index) ? 1 : 0;
}
uint32_t PartyCliSearchTestBitB(uint32_t index) {
    PartyCliContext* ctx = PartyCtx();
    return ctx && ctx->search.askedByUs.Test(index) ? 1 : 0;
}
void PartyCliSendMsgB2(uint32_t value, const char16_t* text, uint32_t entry) {
    PartyCliContext* ctx = PartyCtx();
    if (!ctx || !(ctx->state & PARTY_STATE_LEADER))
        return;
    // An entry that does not exist is sent as 0 instead of stopping the request.
    if (!PartySearchAt(ctx, entry))
        entry = 0;
    // Holds 31 characters and a terminator; a longer text is cut, and null becomes an empty text.
    char16_t buffer[32] = {};
    for (uint32_t i = 0; text && i + 1 < std::size(buffer) && text[i]; ++i)
        buffer[i] = text[i];
    PartySend({0xb2, value & 0xFF, reinterpret_cast<uintptr_t>(buffer), entry});
}
void PartyCliSendMsgB3() {
    PartyCliContext* ctx = PartyCtx();
    if (ctx && (ctx->state & PARTY_STATE_LEADER))
        PartySend({0xb3});
}
// Requests 0xb4 and 0xb5 go out only for an entry that still exists, so an index kept after its
// removal sends nothing.
void PartyCliSendMsgB4(uint32_t entry) {
    if (PartyCliGetSearchEntry(entry))
        PartySend({0xb4, entry});
}
void PartyCliSendMsgB5(uint32_t entry) {
    if (PartyCliGetSearchEntry(entry))
        PartySend({0xb5, entry});
}
void PartyCliSendMsgB6(uint32_t value) {
    // Own entry 0 is taken as having none, and then nothing is sent.
    if (PartyCliGetSearchOwnEntry())
        PartySend({0xb6, value & 0xFF});
}
