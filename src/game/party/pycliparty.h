// The party client: the parties the game server describes (the local player's own and the
// others it names), their players, heroes, henchmen and allied agents, the listings the player
// can join and the player's standing in the own party. Windows read it through the lookups
// and learn of every change through the UI notices below.
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint32_t {
    PARTY_STATE_REQUEST = 0x001,    // request 0xa0 or 0xa1 awaits its answer
    PARTY_STATE_REQUEST_AB = 0x002, // request 0xab awaits its answer
    PARTY_STATE_ENTER = 0x004,      // an enter request awaits its answer
    PARTY_STATE_FLAG3 = 0x008,
    PARTY_STATE_FLAG4 = 0x010,
    PARTY_STATE_FLAG5 = 0x020,
    PARTY_STATE_LOCKED = 0x040,
    PARTY_STATE_LEADER = 0x080,
    PARTY_STATE_FLAG8 = 0x100,
    PARTY_STATE_PENDING = PARTY_STATE_REQUEST | PARTY_STATE_REQUEST_AB | PARTY_STATE_ENTER,
};

// Result codes the client itself uses.
enum : uint32_t {
    PARTY_RESULT_PENDING = 2,
    PARTY_RESULT_LOCK_STATE = 42,
    PARTY_RESULT_NOT_LEADER = 55,
    PARTY_RESULT_ALLOWED = 80,
    PARTY_RESULTS = 88,
};

enum : uint32_t {
    UI_MSG_PARTY_STATE = 0x10000112,      // {party, leader}
    UI_MSG_PARTY_JOIN_ORDER = 0x10000113, // UiMsgPartyCalledTarget
    UI_MSG_TOURN_CHANGED = 0x10000114,
    UI_MSG_PARTY_REQUEST_RESULT = 0x10000115,   // UiMsgPartyNotice
    UI_MSG_PARTY_LOCKED = 0x10000116,           // {0 or 1}
    UI_MSG_PARTY_NOTICE = 0x10000117,           // UiMsgPartyNotice
    UI_MSG_PARTY_FLAG10 = 0x10000118,           // {value}
    UI_MSG_PARTY_HERO_JOINED = 0x10000119,      // UiMsgPartyHeroJoined
    UI_MSG_PARTY_HERO_LEFT = 0x1000011a,        // UiMsgPartyMemberLeft, the agent
    UI_MSG_PARTY_HEROES_CLEARED = 0x1000011b,   // UiMsgPartyIndex
    UI_MSG_PARTY_HENCHMAN_ADDED = 0x1000011c,   // UiMsgPartyHenchmanAdded
    UI_MSG_PARTY_HENCHMAN_REMOVED = 0x1000011d, // UiMsgPartyHenchmanRemoved
    UI_MSG_PARTY_LIST_A_ADDED = 0x1000011e,     // {party}
    UI_MSG_PARTY_LIST_B_ADDED = 0x1000011f,     // {party}
    UI_MSG_PARTY_STATE2 = 0x10000120,
    UI_MSG_PARTY_PLAYER_JOINED = 0x10000121,        // UiMsgPartyPlayer
    UI_MSG_PARTY_PLAYER_FLAG1_SET = 0x10000122,     // UiMsgPartyPlayer
    UI_MSG_PARTY_PLAYER_FLAG4_CLEARED = 0x10000123, // UiMsgPartyPlayer
    UI_MSG_PARTY_PLAYER_FLAG1_CLEARED = 0x10000124, // UiMsgPartyPlayer
    UI_MSG_PARTY_PLAYER_FLAG4_SET = 0x10000125,     // UiMsgPartyPlayer
    UI_MSG_PARTY_PLAYER_LEFT = 0x10000126,          // UiMsgPartyMemberLeft, the player
    UI_MSG_PARTY_PLAYER_FLAG2 = 0x10000127,         // UiMsgPartyPlayer
    UI_MSG_PARTY_LOCK = 0x10000128,                 // UiMsgPartyLock
    UI_MSG_PARTY_FLAG100 = 0x10000129,
    UI_MSG_PARTY_VALUE = 0x1000012a,  // UiMsgPartyNotice
    UI_MSG_PARTY_VALUE2 = 0x1000012b, // UiMsgPartyValue2
    UI_MSG_PARTY_INFO = 0x1000012c,   // UiMsgPartyInfo
    UI_MSG_PARTY_FLAG20 = 0x1000012d,
    UI_MSG_PARTY_READY = 0x1000012e,          // {0 or 1}
    UI_MSG_PARTY_LIST_REMOVED = 0x1000012f,   // {party, which}
    UI_MSG_PARTY_PARTY_VALUE = 0x10000130,    // UiMsgPartyValue
    UI_MSG_PARTY_SEARCH_ADDED = 0x10000131,   // entry
    UI_MSG_PARTY_SEARCH_CLEARED = 0x10000132, // {own}
    UI_MSG_PARTY_SEARCH_REMOVED = 0x10000133, // {index}
    UI_MSG_PARTY_SEARCH_CHANGED = 0x10000134, // UiMsgPartySearchChanged
    UI_MSG_PARTY_SEARCH_35 = 0x10000135,      // UiMsgPartySearchAsk: another listing asked ours
    UI_MSG_PARTY_SEARCH_36 = 0x10000136,      // UiMsgPartySearchEntry: the asks cleared
    UI_MSG_PARTY_SEARCH_37 = 0x10000137,      // UiMsgPartySearchAsk: ours asked another
    UI_MSG_PARTY_TEXT = 0x10000138,           // UiMsgPartyText
    UI_MSG_PARTY_39 = 0x10000139,             // UiMsgPartyAllyAdded
    UI_MSG_PARTY_3A = 0x1000013a,             // UiMsgPartyMemberLeft, the agent
    UI_MSG_PARTY_TEXTSTR = 0x1000013c,        // UiMsgPartyTextStr
};

// What one party may hold; the server cannot grow it past these.
constexpr uint32_t PARTY_MAX_PLAYERS = 64;
constexpr uint32_t PARTY_MAX_HEROES = 64;
constexpr uint32_t PARTY_MAX_HENCHMEN = 64;
constexpr uint32_t PARTY_MAX_ALLIES = 256;
constexpr uint32_t PARTY_HERO_NAME_CHARS = 20;
constexpr uint32_t PARTY_LISTING_NAME_CHARS = 32;

struct PartyPlayer {
    uint32_t playerId;
    uint32_t value;
    uint32_t flags; // 0x1, 0x2, 0x4 set by the server
};
struct PartyHero {
    uint32_t agent; // first: the windows know a hero by a pointer to this word
    char16_t name[PARTY_HERO_NAME_CHARS];
    uint32_t a;
    uint32_t b;
};
static_assert(offsetof(PartyHero, agent) == 0);
struct PartyHenchman {
    uint32_t agent;
    uint32_t owner; // a player id
    uint32_t a;
    uint32_t reserved[2];
    uint32_t b;
};
enum : uint32_t { PARTY_MEMBER_PLAYER = 0, PARTY_MEMBER_AGENT = 1 };
struct PartyMember {
    uint32_t index; // in the player, henchman, hero or ally array
    uint32_t kind;
    uint32_t id; // player id or agent id
};
struct PartyListing {
    uint32_t index;
    uint32_t kind;
    char16_t name[PARTY_LISTING_NAME_CHARS];
    uint32_t a;
    uint32_t b;
    uint32_t tournament; // 0 = none
};

constexpr uint32_t PARTY_INFO_MAX = 16;
// The mission status panel's redirect line: its text (coded, living during the broadcast), whether
// cancelling is offered and the seconds left.
struct UiMsgPartyValue2 {
    const char16_t* text;
    uintptr_t flag;
    uintptr_t seconds;
};
// A party text for the game frame's question box, living during the broadcast.
struct UiMsgPartyTextStr {
    uintptr_t index;
    const char16_t* text;
};

// The information block offers the missions a party may choose and the foes it may face; the
// select-mission dialog shows it.
struct PartyInfoEntry {
    uint32_t value;    // reported back when this foe option is chosen
    uint32_t nameText; // text id of the option's name
    uint32_t descText; // text id of the option's description
};
static_assert(sizeof(PartyInfoEntry) == 12);
// The information block as posted: counts, then the arrays.
struct PartyInfo {
    uint32_t valueCount;
    const uint32_t* values; // mission ids, as the server sent them
    uint32_t entryCount;
    const PartyInfoEntry* entries;
};
// The words of UI_MSG_PARTY_INFO. The formation panel hands the same record on to the party
// window, the party window to the game screen and the game screen to the select-mission dialog
// as its create record: all of them read it as this type.
struct UiMsgPartyInfo {
    const PartyInfo* info;
};

// An entry of the party search list.
struct PartySearchEntry {
    uint32_t index;
    uint32_t e, f;
    uint32_t a;
    uint32_t b, c, d;
    char16_t name[32];
    char16_t name2[20];
    uint32_t g, h, i;
    uint32_t j;
};
// The party members' notices, as the party service posts them and every window reads them. The
// party is the index the windows know it by (0 for the own party); records are the service's
// own, valid during the broadcast.
struct UiMsgPartyIndex {
    uintptr_t party;
};
struct UiMsgPartyHeroJoined {
    uintptr_t party;
    const PartyHero* hero;
};
struct UiMsgPartyHenchmanAdded {
    uintptr_t party;
    const PartyHenchman* henchman;
};
struct UiMsgPartyHenchmanRemoved {
    uintptr_t party;
    uintptr_t agent;
    uintptr_t owner;       // as the server sent it
    uintptr_t storedOwner; // as the party held it
};
struct UiMsgPartyPlayer {
    uintptr_t party;
    const PartyPlayer* player;
};
struct UiMsgPartyMemberLeft {
    uintptr_t party;
    uintptr_t member; // an agent, or a player id for UI_MSG_PARTY_PLAYER_LEFT
};
struct UiMsgPartyValue {
    uintptr_t party;
    uintptr_t value;
};
struct UiMsgPartyAllyAdded {
    uintptr_t party;
    const uint32_t* agent;
};
static_assert(sizeof(UiMsgPartyHenchmanAdded) == 2 * sizeof(uintptr_t));
// The membership lock was taken (1) or released (0).
struct UiMsgPartyLock {
    uintptr_t locked;
};
// A party member called a target; the words of UI_MSG_PARTY_JOIN_ORDER.
struct UiMsgPartyCalledTarget {
    uintptr_t caller;  // the player now calling, 0 for none
    uintptr_t target;  // the caller's target agent
    uintptr_t cleared; // the player whose call was cleared, 0 for none
};
// A result code and its coded text, valid during the broadcast.
struct UiMsgPartyNotice {
    uintptr_t code;
    const char16_t* text;
};
// A result or a server's notice: kind PARTY_TEXT_INDEX_NONE for a refusal of an entry, else
// the kind of the server's notice.
struct UiMsgPartyText {
    uintptr_t code;
    uintptr_t kind;
    const char16_t* text;
};
// The party search notices' words, as the party service posts them and every window reads
// them.
struct UiMsgPartySearchChanged {
    const PartySearchEntry* entry; // the service's own entry, valid during the broadcast
    uintptr_t changes;
};
struct UiMsgPartySearchAsk {
    uintptr_t entry; // the listing whose ask bit was set
    uintptr_t asked; // the listing that was asked
};
struct UiMsgPartySearchEntry {
    uintptr_t entry;
};
static_assert(sizeof(UiMsgPartySearchChanged) == 2 * sizeof(uintptr_t));

// What the party client asks of services built elsewhere.
// Installed by the assembly (`main/seams_clients.cpp`); tests install their own. The default,
// `s_partyNullProcs` in `pycliparty.cpp`, logs once per call and answers none.
struct PartyCliProcs {
    void (*avUpdateMembership)(uint32_t agent);
    void (*avUpdateAllMembership)();
    uint32_t (*playerGetAgent)(uint32_t player); // 0 = none
    bool (*missionHasTournament)(uint32_t tournament);
    // The type of the first registration for a tournament, 0 when none.
    uint32_t (*missionGetRegistrationType)(uint32_t tournament);
    void (*recomputeTournamentNotice)();
};
void PartyCliInstall(const PartyCliProcs* procs); // null restores the failing calls
const PartyCliProcs& PartyCliGetProcs();

// Slot record and message handlers.
uintptr_t PartyCliCreateContext();
void PartyCliDestroyContext(uintptr_t context);
void PartyCliRegisterContext();
void PartyCliRegisterMessages();
void PartyCliUnregisterMessages();
// End of a game connection.
void PartyCliReset();

// Lookups. Party 0 is the own party; an unknown party yields 0 or none.
bool PartyCliPartyExists(uint32_t party);
uint32_t PartyCliGetOwnPartyId();
uint32_t PartyCliGetPlayerCount(uint32_t party);
const PartyPlayer* PartyCliGetPlayer(uint32_t party, uint32_t n);
uint32_t PartyCliGetHeroCount(uint32_t party);
const PartyHero* PartyCliGetHero(uint32_t party, uint32_t n);
uint32_t PartyCliGetHenchmanCount(uint32_t party);
const PartyHenchman* PartyCliGetHenchman(uint32_t party, uint32_t n);
uint32_t PartyCliGetExtraMemberCount(uint32_t party);
const uint32_t* PartyCliGetAlly(uint32_t party, uint32_t n);
uint32_t PartyCliGetPartyValue(uint32_t party);
uint32_t PartyCliGetMemberCount(uint32_t party);
const PartyMember* PartyCliGetMember(uint32_t party, uint32_t n);
const PartyMember* PartyCliFindAgentEntry(uint32_t party, uint32_t agent);
const PartyMember* PartyCliFindPlayerEntry(uint32_t party, uint32_t player);
uint32_t PartyCliFindPlayer(uint32_t party, uint32_t player, uint32_t* index);
uint32_t PartyCliFindHero(uint32_t party, uint32_t agent, uint32_t* index);
uint32_t PartyCliFindHenchman(uint32_t party, uint32_t agent, uint32_t* owner);
uint32_t PartyCliTestMember(uint32_t party, uint32_t player);
const PartyPlayer* PartyCliGetOwnPlayerByOrder(uint32_t n);
uint32_t PartyCliIsPlayerInListB(uint32_t player);
// Appends the party ids of a list; returns how many were written (at most max).
uint32_t PartyCliEnumListA(uint32_t* ids, uint32_t max);
uint32_t PartyCliEnumListB(uint32_t* ids, uint32_t max);
const PartyListing* PartyCliEnumListings(uint32_t* cursor);
uint32_t PartyCliGetState();
uint32_t PartyCliTestStateBit4();
uint32_t PartyCliTestStateBit6();
uint32_t PartyCliTestStateBit7();
uint32_t PartyCliTestStateBit8();
uint32_t PartyCliIsReady();
uint32_t PartyCliHasActivity();
uint32_t PartyCliTestActivityRule();
uint32_t PartyCliGetLockCount();
// True while the server rebuilds a party (between the start and the end of a rebuild).
bool PartyCliIsBuilding();

// Changes from the character client.
void PartyCliAddAlly(uint32_t party, uint32_t agent);
void PartyCliRemoveAlly(uint32_t party, uint32_t agent);
void PartyCliSetPlayerValue(uint32_t player, uint32_t value);

// Requests.
void PartyCliSendMsgA0();
void PartyCliSendRequestB();
void PartyCliSendMsgA3(uint32_t value);
void PartyCliSendMsgA4(uint32_t party);
void PartyCliSendMsgA5(uint32_t party);
void PartyCliSendMsgA6(uint32_t party);
void PartyCliSendMsgA7(uint32_t agent);       // invite by agent
void PartyCliSendMsgA8(uint32_t player);      // invite by player
void PartyCliSendMsgA9(const char16_t* name); // invite by name
void PartyCliLeave();
void PartyCliSendMsgAB();
// Enter through a listing the server described, with a text of at most 63 characters; while
// the membership is locked, by the leader only.
void PartyCliSendMsgAC(uint32_t listing, const char16_t* text);
// The same through the first usable listing of a tournament (listing 0, refused, when none).
void PartyCliSendMsgAC2(uint32_t tournament);
void PartyCliSendMsgAD(uint32_t value);
void PartyCliSendMsgAE(uint32_t mission, uint32_t b, uint32_t value);
void PartyCliSendMsgB0(uint32_t value);
void PartyCliSendMsgB1(uint32_t value);
void PartyCliSendMsgB7(uint32_t value);
void PartyCliSendMsgBA(uint32_t value);
void PartyCliPostInfo();
void PartyCliSendMsgAF();
// record: 16 bytes
void PartyCliSendMsgB8(const uint8_t* record, uint32_t value);
void PartyCliSendMsgB9(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e);

// Party search.
const PartySearchEntry* PartyCliGetSearchEntry(uint32_t index);
uint32_t PartyCliGetSearchOwnEntry();
const PartySearchEntry* PartyCliEnumSearch(uint32_t* cursor);
uint32_t PartyCliSearchTestBitA(uint32_t index); // the entry has asked us
uint32_t PartyCliSearchTestBitB(uint32_t index); // we have asked the entry
void PartyCliSendMsgB2(uint32_t value, const char16_t* text, uint32_t entry);
void PartyCliSendMsgB3();
void PartyCliSendMsgB4(uint32_t entry);
void PartyCliSendMsgB5(uint32_t entry);
void PartyCliSendMsgB6(uint32_t value);
