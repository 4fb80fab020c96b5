// What the character client keeps for the game screen's windows beside the characters: titles,
// the texts and small notices the server sends, challenges and objectives, the explored map and
// the map markers, statistics and vendor notices, the observer's team ranking and the score
// history. Every change is posted to the windows as a UI message.
#pragma once

#include <cstddef>
#include <cstdint>

#include "map/mappoint.h"

// Tables indexed by a server id take no id at or above these; the message is dropped with a
// log line instead.
constexpr uint32_t CHAR_MAX_TITLES = 256;
constexpr uint32_t CHAR_MAX_MARKERS = 1024;
// Id bit sets (missions, locations, completed challenges) hold ids below this.
constexpr uint32_t CHAR_MAX_ID_BITS = 1u << 16;
// The explored map's sides in cells, and its announced data size.
constexpr uint32_t CHAR_EXPLORED_MAX_SIDE = 4096;
constexpr uint32_t CHAR_EXPLORED_MAX_BYTES = 1u << 20;
// Lists the server fills piece by piece before the message that uses them.
constexpr uint32_t CHAR_MAX_LIST_VALUES = 4096;
constexpr uint32_t CHAR_MAX_SCORE_VALUES = 1u << 16;
constexpr uint32_t CHAR_MAX_LIST_ENTRIES = 1024;
// Words of the pending chat and dialog texts.
constexpr uint32_t CHAR_MAX_PENDING_TEXT = 4096;
constexpr uint32_t CHAR_TEXT_PIECE_CHARS = 121;

constexpr uint32_t CHAR_CHALLENGE_FLAG_DESC_FILLED = 0x1;
constexpr uint32_t CHAR_CHALLENGE_FLAG_MARKER = 0x2;
constexpr uint32_t CHAR_CHALLENGE_ABANDONED = 0xFFFFFFFF;
constexpr uint32_t CHAR_OBJECTIVE_FLAG_DONE = 0x2;
constexpr uint32_t CHAR_QUEST_ITEM_TYPE = 4;
constexpr uint32_t CHAR_STATS = 15;
constexpr uint32_t CHAR_STATS_VIS = 8;
constexpr uint32_t CHAR_FACTIONS = 4;
constexpr uint32_t CHAR_SCORE_KINDS = 32;
constexpr uint32_t CHAR_SCORE_SLICE_VALUES = 3;
constexpr uint32_t CHAR_OBSERVE_RANK_MS = 5000;
constexpr uint32_t CHAR_CHAT_CHANNEL_INFO = 10;
constexpr uint32_t CHAR_STAT_TEXT_ID = 84410;
constexpr uint32_t CHAR_TITLE_TEXT_ID = 33146;
constexpr uint32_t CHAR_TITLE_TENTHS_TEXT_ID = 33145;
constexpr uint32_t CHAR_TITLE_LEVEL_TEXT_ID = 4;
constexpr uint32_t CHAR_FILE_REQUEST_PRIORITY = 20;

enum : uint32_t {
    CHAR_TRANSACTION_ACCT_NAME_SET = 0,
    CHAR_TRANSACTION_BUY = 1,
    CHAR_TRANSACTION_COLLECT = 2,
    CHAR_TRANSACTION_CRAFT = 3,
    CHAR_TRANSACTION_CUSTOMIZE = 4,
    CHAR_TRANSACTION_GUILD_ADD_SERVICE = 5,
    CHAR_TRANSACTION_GUILD_ADJUST_FACTION = 6,
    CHAR_TRANSACTION_GUILD_REGISTER = 8,
    CHAR_TRANSACTION_GUILD_TABARD = 9,
    CHAR_TRANSACTION_LEARN_SKILL = 10,
    CHAR_TRANSACTION_SELL = 11,
    CHAR_TRANSACTION_TRADE_BUY = 12,
    CHAR_TRANSACTION_TRADE_SELL = 13,
    CHAR_TRANSACTION_UNLOCK_HERO = 14,
    CHAR_TRANSACTION_UNLOCK_ITEM = 15,
    CHAR_TRANSACTION_UNLOCK_SKILL = 16,
};

// UI messages; payloads in the comments ({a, b} is an array of uintptr_t words, "value" the
// value itself). A challenge notice is {id, x, y, plane, extra, map, flags}; a quest notice is
// {0, count, item or null, type, a, b, c} with the item pointing at its own last four words (a
// third quest notice puts the two completion-flag words before the item).
enum : uint32_t {
    UI_MSG_CHAR_AGENT_SAY = 0x1000000c,         // UiMsgCharAgentSay
    UI_MSG_CHAR_AGENT_TEXT = 0x10000017,        // UiMsgCharAgentText
    UI_MSG_CHAR_ACCOUNT_NOTICE = 0x10000028,    // the text itself (UiMsgCharAccountNotice)
    UI_MSG_CHAR_SCALED_VALUE = 0x10000034,      // {value, count / 5.0}
    UI_MSG_CHAR_FORMATION_VALUE = 0x10000035,   // {value}
    UI_MSG_CHAR_HENCHMAN_ADDED = 0x10000036,    // {agent}
    UI_MSG_CHAR_AGENT_EVENT_40 = 0x10000040,    // kinds 0..5: 0x10000040 + kind; kind 0:
                                                // UiMsgCharStorageOpened, kind 1:
                                                // UiMsgCharAutoTournOpened
    UI_MSG_CHAR_FEAT_BOARD = 0x10000042,        // kind 2: UiMsgCharFeatBoard
    UI_MSG_CHAR_EFFECT_KEY = 0x10000046,        // {key, value}
    UI_MSG_CHAR_LISTS = 0x10000052,             // UiMsgCharLists
    UI_MSG_CHAR_SKILL_CAPTURE = 0x10000053,     // none
    UI_MSG_CHAR_SKILLBAR_PAGE = 0x10000061,     // value
    UI_MSG_CHAR_PLAYER_TITLE = 0x10000064,      // {player, title}
    UI_MSG_CHAR_TITLE_PROGRESS = 0x10000065,    // index
    UI_MSG_CHAR_STAT_CHANGED = 0x10000066,      // stat
    UI_MSG_CHAR_FACTION_A = 0x10000067,         // A..D: 0x10000067..0x1000006a, none
    UI_MSG_CHAR_STATS_VIS = 0x1000006b,         // {changed, mask}
    UI_MSG_CHAR_AREA_COUNT = 0x1000006c,        // {count, flag}
    UI_MSG_CHAR_NOTICE_6D = 0x1000006d,         // UiMsgCharNotice6D
    UI_MSG_AGENT_FLOAT_SCALED = 0x10000072,     // {a, b, agent}
    UI_MSG_CHAR_POINT_NOTICE = 0x10000073,      // {a, b, x, y, plane, extra}
    UI_MSG_CHAR_CHAT_AGENT = 0x1000007f,        // UiMsgChatAgent
    UI_MSG_CHAR_CHAT_NAMED = 0x10000080,        // UiMsgChatNamed
    UI_MSG_CHAR_CHAT_PLAYER = 0x10000081,       // UiMsgChatPlayer
    UI_MSG_CHAR_EXPLORED_CHANGED = 0x1000008e,  // none
    UI_MSG_CHAR_MARKER_CHANGED = 0x1000008f,    // marker id
    UI_MSG_CHAR_COMPASS_DRAWING = 0x1000009c,   // UiMsgCharCompassDrawing
    UI_MSG_CHAR_COMPASS_PING = 0x1000009d,      // {point, value}
    UI_MSG_CHAR_COMPASS_POINT = 0x1000009f,     // UiMsgCompassPoint
    UI_MSG_CHAR_NPC_DIALOG = 0x100000a1,        // UiMsgCharNpcDialog
    UI_MSG_CHAR_AGENT_BIT = 0x100000a3,         // UiMsgCharAgentBit
    UI_MSG_CHAR_AGENT_DIALOG = 0x100000a4,      // UiMsgCharAgentDialog
    UI_MSG_CHAR_TRANSACTION = 0x100000b3,       // UiMsgCharTransaction
    UI_MSG_CHAR_VENDOR_NOTICE = 0x100000b4,     // UiMsgVendorNotice
    UI_MSG_CHAR_HERO_UNLOCK_LIST = 0x100000b5,  // UiMsgCharHeroUnlockList
    UI_MSG_CHAR_UNLOCK_ITEM_LIST = 0x100000b6,  // UiMsgCharUnlockItemList
    UI_MSG_CHAR_TRADE_QUOTES = 0x100000b7,      // UiMsgCharTradeQuotes
    UI_MSG_CHAR_UNLOCK_SKILL_LIST = 0x100000b8, // UiMsgCharUnlockSkillList
    UI_MSG_CHAR_VENDOR_VALUE = 0x100000b9,      // UiMsgVendorValue
    UI_MSG_CHAR_UNLOCK_ITEM_VALUE = 0x100000ba, // {15, a, b}
    UI_MSG_CHAR_TRADE_VALUE = 0x100000bb,       // {a, b}
    UI_MSG_CHAR_MISSION_MAP_BIT = 0x100000c0,   // UiMsgAcctUnlockSet
    UI_MSG_CHAR_MISSION_BITS = 0x100000c5,      // none
    UI_MSG_CHAR_HINT = 0x100000df,              // UiMsgHint
    UI_MSG_CHAR_HINT_CLOSE = 0x100000e0,        // {value}
    UI_MSG_CHAR_NAMED_VALUE_ADDED = 0x10000147, // UiMsgCharNamedValueAdded
    UI_MSG_CHAR_NAMED_VALUES_CLEARED = 0x10000148,
    UI_MSG_CHAR_CHALLENGE_ADDED = 0x10000149,     // UiMsgChallenge
    UI_MSG_CHAR_CHALLENGE_DESC = 0x1000014a,      // UiMsgChallenge
    UI_MSG_CHAR_CHALLENGE_ABANDONED = 0x1000014b, // none
    UI_MSG_CHAR_CHALLENGE_MARKER = 0x1000014c,    // UiMsgChallenge
    UI_MSG_CHAR_CHALLENGE_REMOVED = 0x1000014d,   // UiMsgChallengeRemoved
    UI_MSG_CHAR_CHALLENGE_ACTIVE = 0x1000014e,    // UiMsgChallenge
    UI_MSG_CHAR_CHALLENGE_MAP = 0x1000014f,       // UiMsgChallenge
    UI_MSG_CHAR_QUEST_REWARD = 0x10000150,        // p1 = UiMsgCharQuestReward*
    UI_MSG_CHAR_QUEST_REWARD2 = 0x10000151,       // p1 = UiMsgCharQuestReward*
    UI_MSG_CHAR_REWARD_LIST = 0x10000152,         // UiMsgCharRewardList
    UI_MSG_CHAR_QUEST_REWARD3 = 0x10000153,       // p1 = UiMsgCharQuestReward3*
    UI_MSG_CHAR_LOCATION_ADDED = 0x10000154,      // p1 = UiMsgCharQuestReward*
    UI_MSG_CHAR_OBJECTIVE_ADDED = 0x10000155,     // UiMsgCharObjectiveAdded
    UI_MSG_CHAR_OBJECTIVE_DONE = 0x10000156,      // {id}
    UI_MSG_CHAR_OBJECTIVE_TEXT = 0x10000157,      // {id}
    UI_MSG_CHAR_NOTICE_158 = 0x10000158,          // UiMsgCharNotice158
    UI_MSG_CHAR_SCORE_HISTORY = 0x10000159,       // none
    UI_MSG_CHAR_SCORE_DETAIL = 0x1000015a,        // {slice count}
    // The observer's ranking of the match's teams, nearest first; the observed-parties bar
    // lays out the teams' first parties in this order.
    UI_MSG_CHAR_OBSERVE_TEAMS = 0x1000010C, // {count, tokens}
};
// The chat lines' words, as the character service posts them and every window reads them. The
// texts are valid during the broadcast.
struct UiMsgChatAgent {
    uintptr_t channel;
    const char16_t* text;
    const char16_t* sender; // coded
    uintptr_t agent;        // who speaks
    uintptr_t hidden;       // 1 when the line is shown elsewhere already: no speech bubble
};
struct UiMsgChatNamed {
    uintptr_t channel;
    const char16_t* text;
    const char16_t* sender; // plain
    const char16_t* tag;    // plain, may be empty
};
struct UiMsgChatPlayer {
    uintptr_t channel;
    const char16_t* text;
    uintptr_t playerId;
};
static_assert(sizeof(UiMsgChatAgent) == 5 * sizeof(uintptr_t));
// An objective was set; its text is the service's own copy. The quest windows read the id.
struct UiMsgCharObjectiveAdded {
    uintptr_t id;
    uintptr_t flags;
    const char16_t* text;
};

// A line an agent speaks. The game screen hands it to one of its dialogue queues as the
// dialogue box's create record; the texts are coded and live during the broadcast.
struct UiMsgCharAgentSay {
    uintptr_t agent;
    const char16_t* name;
    const char16_t* line;
    uintptr_t milliseconds; // 0: the line's reading time; the service posts 0
    uintptr_t speaker;      // the server's kind; 0 puts the box in the second queue
};
// A named value was added; the name is the service's own copy.
struct UiMsgCharNamedValueAdded {
    const char16_t* name;
    uintptr_t value;
};
// The score summary's sides: the server's three values interleaved with its two texts. The
// game screen hands it on as the score banner's create record and message.
struct UiMsgCharNotice158 {
    uintptr_t color1;      // team colour id of side 1, 0 for none
    const char16_t* text1; // coded: side 1 or the one caption
    uintptr_t color2;
    const char16_t* text2;
    uintptr_t value; // not read by the banner
};

// A line drawn on the compass by a party member: its knots are {x, y} pairs on the compass
// grid, living during the broadcast.
struct UiMsgCharCompassDrawing {
    uintptr_t agent; // who drew it
    uintptr_t id;    // the drawing's value
    uintptr_t knotCount;
    const int32_t* knots;
};

// A transaction service offered by a vendor: the header, then the service's fields in the
// layout of the server message that carried them. The server names the service and picks the
// message apart, so the record says which layout it holds and a page reads a list behind a
// pointer only from its own layout; the words the layout leaves out are 0. The lists live only
// during the broadcast.
enum : uintptr_t {
    CHAR_TRANSACTION_FIELDS_NONE = 0,   // nothing behind the header
    CHAR_TRANSACTION_FIELDS_GOODS = 1,  // in `goods`
    CHAR_TRANSACTION_FIELDS_LIST = 2,   // in `list`
    CHAR_TRANSACTION_FIELDS_PAIR = 3,   // in `pair`
    CHAR_TRANSACTION_FIELDS_VALUE = 4,  // in `value`
    CHAR_TRANSACTION_FIELDS_SKILLS = 5, // in `skills`
    CHAR_TRANSACTION_FIELDS_TRADE = 6,  // in `trade`
};
// Goods and their price factor (buy, craft); the collector's offer adds its words and trophy.
struct UiMsgCharTransactionGoods {
    uintptr_t priceFactor; // the float's bits
    uintptr_t count;
    const uint32_t* ids;
    const char16_t* text; // the collector's words, coded, or null
    uintptr_t trophy;     // the collector's trophy item, 0 for none
};
struct UiMsgCharTransactionList {
    uintptr_t count;
    const uint32_t* values;
};
// The skill trainer's offer: count pairs {skill, flag}.
struct UiMsgCharTransactionSkills {
    uintptr_t count;
    const uint32_t* pairs;
};
struct UiMsgCharTransactionPair {
    uintptr_t a; // the guild service page's offered services
    uintptr_t b; // and those the guild owns
};
// The trader's kind and lot size; the buy side has one more word.
struct UiMsgCharTransactionTrade {
    uintptr_t traderKind;
    uintptr_t lotSize;
    uintptr_t extra;
};
struct UiMsgCharTransaction {
    uintptr_t service; // CHAR_TRANSACTION_*
    uintptr_t agent;   // the vendor
    uintptr_t serviceValue;
    uintptr_t newInteraction; // the vendor was named since the last notice
    union {
        UiMsgCharTransactionGoods goods;
        UiMsgCharTransactionList list;
        UiMsgCharTransactionSkills skills;
        UiMsgCharTransactionPair pair;
        uintptr_t value;
        UiMsgCharTransactionTrade trade;
    };
    uintptr_t fields; // CHAR_TRANSACTION_FIELDS_*
};
static_assert(offsetof(UiMsgCharTransaction, goods) == 4 * sizeof(uintptr_t));
static_assert(sizeof(UiMsgCharTransaction) == 10 * sizeof(uintptr_t));

// The vendor's answers: a refusal of a transaction with its code, and a transaction done.
struct UiMsgVendorNotice {
    uintptr_t transaction; // CHAR_TRANSACTION_*
    uintptr_t code;
};
struct UiMsgVendorValue {
    uintptr_t transaction;
};
// The vendor's lists, as the server filled the accumulated lists; the lists live only during
// the broadcast. The kind is the transaction (CHAR_TRANSACTION_*) they belong to.
struct UiMsgCharUnlockItemList {
    uintptr_t kind;
    uintptr_t count;
    const uint32_t* items; // list 0
};
// Items and their prices, one of each per entry (lists 0 and 1, of equal length).
struct UiMsgCharTradeQuotes {
    uintptr_t kind;
    uintptr_t count;
    const uint32_t* items;  // list 0
    const uint32_t* prices; // list 1
};
struct UiMsgCharUnlockSkillList {
    uintptr_t kind;
    uintptr_t unlockedCount;
    const uint32_t* unlocked; // list 0: skills the account has unlocked
    uintptr_t otherCount;
    const uint32_t* others; // list 1
};
struct CharCliHeroData;
struct UiMsgCharHeroUnlockList {
    uintptr_t count;
    uintptr_t value;
    const CharCliHeroData* heroes;
};

// The words of UI_MSG_CHAR_MISSION_MAP_BIT: one bit of the account's mission bits was set.
struct UiMsgAcctUnlockSet {
    uintptr_t id;
    uintptr_t value;
};
// The words of the notices that name a record: the sender fills them and every receiver reads
// them by member. Coordinates are floats' bit patterns (SvcFloatWord, SvcWordFloat).
struct UiMsgCompassPoint {
    uintptr_t x, y, plane, extra;
};
static_assert(sizeof(UiMsgCompassPoint) == 4 * sizeof(uintptr_t));
// A challenge and its marker (infinite coordinates when it has none) on a map.
struct UiMsgChallenge {
    uintptr_t id;
    uintptr_t x, y, plane, extra;
    uintptr_t map; // MISSIONS for none
    uintptr_t flags;
};
static_assert(sizeof(UiMsgChallenge) == 7 * sizeof(uintptr_t));
// A challenge gone from the list.
struct UiMsgChallengeRemoved {
    uintptr_t id;
};
static_assert(sizeof(UiMsgChallengeRemoved) == sizeof(uintptr_t));
// The notice that opens the vote window, which takes its words as they are. The chat's report
// command and the party search post it too, with a value of 0.
struct UiMsgCharNotice6D {
    uintptr_t value;
    const char16_t* name; // valid during the broadcast
};
static_assert(sizeof(UiMsgCharNotice6D) == 2 * sizeof(uintptr_t));
// A hint to queue on the game screen: the server's, or one the game screen raises itself with
// HINT_ID_BIT_CLIENT in its id. The hint window takes the notice as its create record.
struct UiMsgHint {
    static constexpr uint32_t HINT_ID_BIT_CLIENT = 0x10000000; // never in a server's hint id
    uintptr_t hintId;
    const char16_t* text;    // coded; null for none
    uintptr_t pictureFileId; // 0 for none
    uintptr_t milliseconds;
    uintptr_t kind;
};
static_assert(sizeof(UiMsgHint) == 5 * sizeof(uintptr_t));

// ---- Titles ----
struct CharCliTitle {
    uint32_t flags; // bit 0: the level is shown in tenths
    uint32_t level;
    char16_t* name; // coded
};
struct CharCliTitleProgress {
    uint32_t record[8]; // word 1: the progress value, 0 = not shown
    char16_t* name;
    char16_t* description;
};
// Null for an index beyond the table.
const CharCliTitle* CharCliTitleGet(uint32_t index);
const char16_t* CharCliTitleGetText(uint32_t index, uint32_t variant, bool withLevel);
const char16_t* CharCliTitleFormat(uint32_t flags, uint32_t level);
int32_t CharCliTitleProgressEnum(uint32_t* index);
const CharCliTitleProgress* CharCliTitleProgressGet(uint32_t index);
const char16_t* CharCliTitleProgressGetName(uint32_t index);
const char16_t* CharCliTitleProgressGetDesc(uint32_t index);
uint32_t CharCliTitleProgressGetValue(uint32_t index);

// ---- Server texts, hints and notices ----
struct CharCliNpcDialogEntry {
    uint32_t kind; // 12 closes the dialog
    const char16_t* text;
    uint32_t value;
    uint32_t value2;
};
// One answer of the NPC dialog as posted; the NPC window reads it by member.
struct UiMsgCharNpcDialog {
    uintptr_t kind;
    const char16_t* text; // coded, or null
    uintptr_t value;
    uintptr_t value2;
};
uint32_t CharCliEffectFind(uint32_t key);
uint32_t CharCliPartySearchEnum(uint32_t* index);
uint32_t CharCliGetFormationValue();
uint32_t CharCliGetPartyValue();
uint32_t CharCliGetServerValue();
void CharCliPostNpcDialog(const CharCliNpcDialogEntry& entry);

// What an agent says over its head; the game screen shows it in a speech balloon.
struct UiMsgCharAgentText {
    uintptr_t agent = 0;
    const char16_t* text = nullptr; // coded
    uintptr_t milliseconds = 0;     // how long it shows; 0: by its length
    uintptr_t kind = 0;             // nonzero: shortened
};
static_assert(sizeof(UiMsgCharAgentText) == 4 * sizeof(uintptr_t));

// The account notice's payload is the text itself, not a record holding it; the game screen
// hands it on as the announcement window's create parameter.
using UiMsgCharAccountNotice = char16_t; // coded

// Both accumulated lists, list 1 first. The game screen hands the notice on as the skill
// capture dialog's create record, which reads list 1 as the bosses and list 0 as the skills.
struct UiMsgCharLists {
    uintptr_t count1;
    const uint32_t* list1;
    uintptr_t count0;
    const uint32_t* list0;
};

// A skill was offered by an agent. The game screen keeps the agent and hands the notice on as
// the skill place dialog's create record.
struct UiMsgCharAgentBit {
    uintptr_t skill; // the skill inventory bit, a skill id
    uintptr_t agent;
    uintptr_t owned; // 1 when the bit is set in the skill inventory bits
};

// What an agent says to the player. The character client (speaker 1) and the gadget client
// (speaker 0) both post it; the game screen keeps the agent and hands the notice on as the NPC
// window's create record.
enum : uint32_t {
    CHAR_DIALOG_SPEAKER_GADGET = 0,
    CHAR_DIALOG_SPEAKER_CHAR = 1,
};
struct UiMsgCharAgentDialog {
    uintptr_t speaker;
    uintptr_t agent;
    const char16_t* text; // coded, or null: the dialog ends
};

// ---- Challenges, objectives and quest notices ----
// A storage was opened (agent event kind 0). The game screen hands it on as the storage
// window's create record.
struct UiMsgCharStorageOpened {
    uintptr_t agent;
    uintptr_t materials; // bit 0: the account has a material storage
    uintptr_t flag2;     // the server's second flag, unused by the window
};
// The tournament window was asked for (agent event kind 1); the game screen hands it on as the
// window's create record.
struct UiMsgCharAutoTournOpened {
    uintptr_t agent;
};
// The agent event that shows the feat board.
struct UiMsgCharFeatBoard {
    uintptr_t agent;
    uintptr_t feat; // the server's feat index
};
struct CharCliRewardRecord {
    uint32_t a, b, c, d;
};
// The quest notices' words. The notice's value points at its record, which lives only during
// the broadcast; `rewards` points into the record itself, at its one reward, or is 0.
struct UiMsgCharQuestRewardEntry {
    uintptr_t type;
    uintptr_t a, b, c;
};
// Quest reward, second quest reward and location added.
struct UiMsgCharQuestReward {
    uintptr_t text; // const char16_t*, or 0
    uintptr_t count;
    uintptr_t rewards; // const UiMsgCharQuestRewardEntry*
    UiMsgCharQuestRewardEntry reward;
};
// The third quest reward: the mission's completion flags before the reward.
struct UiMsgCharQuestReward3 {
    uintptr_t text; // const char16_t*, or 0
    uintptr_t count;
    uintptr_t rewards; // const UiMsgCharQuestRewardEntry*
    uintptr_t flags;
    uintptr_t flagsGained;
    UiMsgCharQuestRewardEntry reward;
};
struct UiMsgCharRewardList {
    uintptr_t kind; // the medal
    uintptr_t text; // const char16_t*, or 0
    uintptr_t count;
    uintptr_t records; // const CharCliRewardRecord*
};
struct CharCliChallengeInfo {
    const char16_t* name;
    const char16_t* summary;
    uint32_t flags;
};
struct CharCliChallengeDesc {
    const char16_t* description;
    const char16_t* description2;
    const char16_t* detail;
    uint32_t value;
};
int32_t CharCliChallengeEnum(uint32_t* index);
// False (out zeroed) when no challenge has the id.
bool CharCliChallengeGetInfo(uint32_t id, CharCliChallengeInfo* out);
uint32_t CharCliChallengeGetDescription(uint32_t id, CharCliChallengeDesc* out);
bool CharCliChallengeGetActive(uint32_t* id, AgentPoint* marker, uint32_t* map);
// The completed-challenge bits and their word count.
const uint32_t* CharCliGetUnlockBits(uint32_t* words);
int32_t CharCliObjectiveEnum(uint32_t* index);
bool CharCliObjectiveGetInfo(uint32_t id, const char16_t** text, uint32_t* flags);
void CharCliChallengeSendMark(uint32_t challenge);

// ---- Map markers, explored map and id bit sets ----
struct CharCliMarker {
    uint32_t markerId; // the index when used, 0 when free
    AgentPoint point;
    uint32_t kind;
    uint32_t value;
    uint32_t value2;
    const char16_t* name;
};
struct CharCliMapDims {
    uint32_t x, y;
};
CharCliMapDims CharCliGetExploredMapDims();
// x * y / 32 words, row-major; null while there is no map.
const uint32_t* CharCliGetExploredMapBits();
bool CharCliMarkerEnum(uint32_t* index, CharCliMarker* out);
bool CharCliMarkerGet(uint32_t markerId, CharCliMarker* out);
AgentPoint CharCliGetCompassData();
enum CharCliIdSet : uint32_t {
    CHAR_ID_SET_MISSION_A,
    CHAR_ID_SET_MISSION_B,
    CHAR_ID_SET_MISSION_C,
    CHAR_ID_SET_MISSION_D,
    CHAR_ID_SET_MISSION_MAP,
    CHAR_ID_SET_LOCATION,
    CHAR_ID_SET_CHALLENGE_DONE,
    CHAR_ID_SETS
};
// The set's words and their count.
const uint32_t* CharCliIdSetGet(CharCliIdSet set, uint32_t* words);
bool CharCliIdSetTest(CharCliIdSet set, uint32_t id);
const uint32_t* CharCliMissionGetBitsA(uint32_t* words);
const uint32_t* CharCliMissionGetBitsB(uint32_t* words);
const uint32_t* CharCliMissionGetBitsC(uint32_t* words);
const uint32_t* CharCliMissionGetBitsD(uint32_t* words);
const uint32_t* CharCliGetMissionMapBits(uint32_t* words);
const uint32_t* CharCliGetLocationBits(uint32_t* words);
uint32_t CharCliMissionTestBitsAB(uint32_t id);
uint32_t CharCliMissionTestBitsCD(uint32_t id);

// ---- Statistics, lists and vendor notices ----
uint32_t CharCliGetStat(uint32_t stat);
uint32_t CharCliGetFactionValue();
uint32_t CharCliGetFactionValue2();
uint32_t CharCliGetFactionValue3();
uint32_t CharCliGetFactionValue4();
uint32_t CharCliGuildFactionCompare();
bool CharCliIsStatVisible(uint32_t vis);
uint32_t CharCliGetStatsVisMask();
uint32_t CharCliGetAreaCount();
uint32_t CharCliGetAreaFlag();
bool CharCliNamedValueEnum(uint32_t* index, const char16_t** name, uint32_t* value);
// The deferred statistics flush (the agent views run it once they are ready).
void CharCliStatFlushCallback();
// The program-wide vendor agent, for tests.
void CharCliVendorReset();

// ---- Observer team ranking and scores by time slice ----
// Ranks the teams now (posts UI_MSG_CHAR_OBSERVE_TEAMS when there is a reference point).
void CharCliObserverGetState();
// The next score kind at or after *cursor that holds slices; false at the end (cursor at the
// number of kinds).
bool CharCliScoreEnum(uint32_t* cursor, uint32_t* kind);
// Value `column` (0..2) of every slice of the kind, in slice order, into out (room for max);
// the number written.
uint32_t CharCliScoreSetChoice(uint32_t kind, uint32_t column, uint32_t* out, uint32_t max);
uint32_t CharCliScoreGetSliceCount();
// The cost of learning one more skill after `skill` learned ones.
uint32_t CharCliLearnSkillGetCost(uint32_t skill);
