// The character client: the client-side model of every character the game knows (players,
// NPC classes, the character agents of the world, the own character and its skills), kept in
// one record in property slot 11 and filled from the game server's messages. The windows read
// it through these queries and ask the server for things through its requests.
#pragma once

#include <cstdint>

#include "map/mappoint.h"
#include "const/const.h"

constexpr uint32_t QV_AGENTDEF_CHAR = 1;
constexpr uint32_t QV_AGENTDEF_GADGET = 2;

constexpr uint32_t CHAR_CLASS_MONSTER_BASE = 0x20000000;
constexpr uint32_t CHAR_CLASS_PLAYER_BASE = 0x30000000;
constexpr uint32_t CHAR_CLASS_BASE_MASK = 0xF0000000;

constexpr uint32_t CHAR_STATUS_DEAD = 0x10;
constexpr uint32_t CHAR_STATUS_TRACK_RELEASED = 0x100;
constexpr uint32_t CHAR_CLIENT_FLAG_SYNTH = 0x2;

constexpr uint32_t CHAR_SKILL_HOTKEYS = 8;
constexpr uint32_t CHAR_HOTKEY_NONE = 8;
constexpr uint32_t CHAR_AI_MODES = 3;
constexpr uint32_t CHAR_VOTES = 6;
constexpr uint32_t CHAR_EQUIP_SLOTS = 9;
constexpr uint32_t CHAR_COMPOSITE_PARTS = 5;
constexpr uint32_t MONSTER_COMPOSITE_MAX_DWORDS = 8;
constexpr uint32_t CHAR_MAX_TRANSACT_ITEM_COUNT = 16;
// The largest per-item count an item transaction can carry.
constexpr uint32_t CHAR_MAX_TRANSACT_QUANTITY = 255;
constexpr uint32_t CHAR_MAX_DRAW_MINIMAP_KNOT_COUNT = 16;
constexpr uint32_t CHAR_WEAPON_KIND_NONE = 46;
constexpr uint32_t CHAR_ITEM_TYPE_BUNDLE = 6;
constexpr uint32_t CHAR_TEAM_TOKEN_SPECIAL = 0x616E696D;
constexpr uint32_t CHAR_NAME_TEXT_ID = 2729;
constexpr uint32_t CHAR_UNKNOWN_AGENT_TEXT_ID = 3;

// Server ids index the client's tables; an id at or above these is dropped with a log line
// instead of growing a table without bound.
constexpr uint32_t CHAR_MAX_PLAYER_ID = 0x10000;
constexpr uint32_t CHAR_MAX_NPC_CLASSES = 0x10000;
// Agents: a map holds far fewer; the agent layer's own, larger limit would let a hostile server
// make the per-agent arrays take tens of megabytes.
constexpr uint32_t CHAR_MAX_AGENT_ID = 1u << 16;

// Allegiance codes of CharCliAgentUpdateView.
enum : uint32_t {
    CHAR_ALLEGIANCE_SAME_SIDE = 1,
    CHAR_ALLEGIANCE_SPECIAL = 2,
    CHAR_ALLEGIANCE_ENEMY = 3,
    CHAR_ALLEGIANCE_NEUTRAL = 4,
    CHAR_ALLEGIANCE_NEUTRAL_A = 5,
    CHAR_ALLEGIANCE_NEUTRAL_B = 6,
};

// UI messages of the character client.
enum : uint32_t {
    UI_MSG_AGENT_CHAR_CREATED = 0x10000007,
    UI_MSG_CHAR_MAP_RESET = 0x10000013,
    UI_MSG_CHAR_AGENT_NAME = 0x1000001e, // UiMsgAgentName
    UI_MSG_CHAR_CONTROLLED_PLAYER = 0x10000021,
    UI_MSG_CHAR_SKILL_MONITOR = 0x10000025, // UiMsgAgentSkillUse
    UI_MSG_CHAR_ACCOUNT_NAME_CREATED = 0x1000002a,
    UI_MSG_CHAR_ACCOUNT_NAME_CHANGED = 0x1000002b,
    UI_MSG_CHAR_ACCOUNT_VALUES = 0x1000002c,
    UI_MSG_CHAR_BUNDLE_EQUIPPED = 0x10000031, // UiMsgBundleEquipped
    UI_MSG_CHAR_BUNDLE_DROPPED = 0x10000032,  // UiMsgBundleDropped
    UI_MSG_CHAR_HENCHMAN_REMOVED = 0x10000037,
    UI_MSG_CHAR_PLAYER_LINK = 0x10000048,
    UI_MSG_CHAR_WALK_STOPPED = 0x1000004f,
    UI_MSG_CHAR_SKILL_COPY_ADDED = 0x10000051, // UiMsgSkillCopyAdded
    UI_MSG_CHAR_SKILL_UPDATE = 0x10000054,
    UI_MSG_CHAR_SKILL_ADRENALINE_GAIN = 0x10000058,
    UI_MSG_CHAR_SKILL_ADRENALINE = 0x10000059,
    UI_MSG_CHAR_SKILL_DISABLED = 0x1000005a,
    UI_MSG_CHAR_SKILL_PENDING = 0x1000005b,
    UI_MSG_CHAR_SKILL_ACTIVE = 0x1000005c,
    UI_MSG_CHAR_SKILL_RECHARGE = 0x1000005d,
    UI_MSG_CHAR_SKILLBAR_RESET = 0x1000005e,
    UI_MSG_CHAR_SKILL_INVENTORY = 0x1000005f,
    UI_MSG_CHAR_SKILL_COPY_REMOVED = 0x10000060,  // UiMsgSkillCopyRemoved
    UI_MSG_CHAR_ATTRIB_CHANGED = 0x1000002e,      // UiMsgAttribChanged
    UI_MSG_CHAR_ATTRIB_POINTS_TOTAL = 0x1000002f, // UiMsgAttribChanged, the total points
    UI_MSG_CHAR_ATTRIB_ENTRY = 0x10000030,        // UiMsgAttribEntryChanged
    UI_MSG_CHAR_ATTRIB_REMOVED = 0x1000002d,      // UiMsgAttribRemoved
    UI_MSG_CHAR_MORALE = 0x10000047,
    UI_MSG_CHAR_PROFESSIONS = 0x1000004e,        // UiMsgProfessionsSet
    UI_MSG_CHAR_PROFESSION_BITS = 0x1000004d,    // UiMsgProfessionSecondaryBits
    UI_MSG_CHAR_HERO_ACTIVATE = 0x10000038,      // UiMsgHeroActivate, the active record
    UI_MSG_CHAR_HERO_DATA_ADD = 0x10000039,      // UiMsgHeroDataAdd, the pool record
    UI_MSG_CHAR_HERO_AI_MODE = 0x1000003a,       // the active record
    UI_MSG_CHAR_HERO_DEACTIVATE = 0x1000003b,    // UiMsgHeroDeactivate, a copy of the record
    UI_MSG_CHAR_HERO_DISABLE = 0x1000003c,       // UiMsgHeroDisable, the pool record
    UI_MSG_CHAR_HERO_ENABLE = 0x1000003d,        // UiMsgHeroEnable, the pool record
    UI_MSG_CHAR_HERO_VALUE = 0x1000003e,         // the pool record
    UI_MSG_CHAR_HERO_TARGET = 0x1000003f,        // the active record
    UI_MSG_CHAR_HERO_MOVE_TO_POINT = 0x1000009e, // UiMsgHeroMoveToPoint
    UI_MSG_CHAR_PET_ADD = 0x10000049,            // UiMsgPetAdd
    UI_MSG_CHAR_PET_REMOVE = 0x1000004a,         // UiMsgPetRemove, the agent
    UI_MSG_CHAR_PET_AI_MODE = 0x1000004b,        // {agent, aiMode}
    UI_MSG_CHAR_PET_TARGET = 0x1000004c,         // {agent, target}
    UI_MSG_CHAR_PET_RENAME = 0x100000ab,         // UiMsgPetRename, the agent
    UI_MSG_CHAR_BUFF_TARGET_ADD = 0x10000055,    // UiMsgBuffTargetAdd {agent, record}
    UI_MSG_CHAR_BUFF_TARGET_EXTEND = 0x10000056, // UiMsgBuffTargetExtendTimed
    UI_MSG_CHAR_BUFF_TARGET_REMOVE = 0x10000057, // UiMsgBuffTargetRemove, the buff id
    UI_MSG_CHAR_BUFF_SOURCE_ADD = 0x10000062,    // UiMsgBuffSourceAdd {agent, record}
    UI_MSG_CHAR_BUFF_SOURCE_REMOVE = 0x10000063, // UiMsgBuffSourceRemove {agent, buffId}
};
// The hero flag's words: the sender fills them and every receiver reads them by member. The
// point travels in the notice itself (coordinates as floats' bit patterns, SvcWordFloat), so no
// receiver holds on to the hero's record.
struct UiMsgHeroMoveToPoint {
    uintptr_t agent;
    uintptr_t x, y, plane, extra;
};
static_assert(sizeof(UiMsgHeroMoveToPoint) == 5 * sizeof(uintptr_t));
// An agent and one of its skills. The character service posts it alone for a skill used
// without activation; the agent views' skill notices begin with it, so a reader of any agent
// action text reads these two words the same way.
struct UiMsgAgentSkillUse {
    uintptr_t agent;
    uintptr_t skill;
};
static_assert(sizeof(UiMsgAgentSkillUse) == 2 * sizeof(uintptr_t));
// An agent's new name, valid during the broadcast.
struct UiMsgAgentName {
    uintptr_t agent;
    const char16_t* name;
};
static_assert(sizeof(UiMsgAgentName) == 2 * sizeof(uintptr_t));
// A bundle taken into an agent's hands, and the bundle let go.
struct UiMsgBundleEquipped {
    uintptr_t agent;
    uintptr_t item;
};
static_assert(sizeof(UiMsgBundleEquipped) == 2 * sizeof(uintptr_t));
struct UiMsgBundleDropped {
    uintptr_t agent;
};
static_assert(sizeof(UiMsgBundleDropped) == sizeof(uintptr_t));
// A copy of a skill gained (into a bar slot, or CHAR_SKILL_NO_SLOT) or lost; copies count
// from 0.
struct UiMsgSkillCopyAdded {
    uintptr_t skill;
    uintptr_t copy;
    uintptr_t slot;
};
static_assert(sizeof(UiMsgSkillCopyAdded) == 3 * sizeof(uintptr_t));
struct UiMsgSkillCopyRemoved {
    uintptr_t skill;
    uintptr_t copy;
};
static_assert(sizeof(UiMsgSkillCopyRemoved) == 2 * sizeof(uintptr_t));
// A pet joined the character's pets; the party entries read the agent.
struct UiMsgPetAdd {
    uintptr_t agent;
    uintptr_t aiMode;
};

// The attribute notices' words, as the character service posts them and every window reads them.
struct CharCliAttribEntry;
struct UiMsgAttribRemoved {
    uintptr_t agent;
    uintptr_t attrib;
};
struct UiMsgAttribChanged {
    uintptr_t agent;
    uintptr_t points; // available points; the total for UI_MSG_CHAR_ATTRIB_POINTS_TOTAL
};
struct UiMsgAttribEntryChanged {
    uintptr_t agent;
    const CharCliAttribEntry* entry; // the service's own entry, valid during the broadcast
};
struct UiMsgProfessionsSet {
    uintptr_t agent;
    uintptr_t primary;
    uintptr_t secondary;
};
struct UiMsgProfessionSecondaryBits {
    uintptr_t agent;
    uintptr_t bits;
};
static_assert(sizeof(UiMsgAttribEntryChanged) == 2 * sizeof(uintptr_t));

// The words of UI_MSG_CHAR_BUFF_TARGET_ADD: the target agent and the service's own record,
// valid during the broadcast.
struct CharCliBuffTarget;
struct UiMsgBuffTargetAdd {
    uintptr_t agent;
    const CharCliBuffTarget* record;
};
static_assert(sizeof(UiMsgBuffTargetAdd) == 2 * sizeof(uintptr_t));

// The class record: the same 32 bytes in NPC class entries and in player entries.
struct CharCliClassRecord {
    uint32_t modelFile;
    uint32_t value;
    uint32_t scaleTint; // top byte: scale in percent, 0 = not set
    uint32_t appearance;
    uint32_t flags;
    uint32_t primary;
    uint32_t secondary;
    uint32_t defaultLevel;
};
static_assert(sizeof(CharCliClassRecord) == 32);

constexpr uint32_t CHAR_PLAYER_FLAG_DATA = 0x8;
constexpr uint32_t CHAR_PLAYER_FLAG_PVP = 0x800;

// The account name and the six account values; payload of the account-name notices.
struct CharCliAccountName {
    const char16_t* name;
    uint32_t values[6];
    uint32_t zero;
    char16_t* text;
};

// The players linking to one player entry.
struct CharCliPlayerLinkView {
    uint32_t owner;
    uint32_t value;
    uint32_t memberCount;
    const uint32_t* members;
};

struct CharCliContext;
namespace CharClient {
class CChar;
}

// Context (slot 11).
uintptr_t CharCliContextCreate();
void CharCliContextDestroy(uintptr_t context);
CharCliContext* CharCliGetContext();
// Empties the game data when the game connection ends or the game is left.
void CharCliReset();
// Registers the record's slot procedures (the services' start-up list calls it).
void CharCliContextRegister();
// Installs the character message handlers and the agent factory; CharCliUnregister removes
// the handlers.
void CharCliRegister();
void CharCliUnregister();

// Players.
uint32_t CharCliPlayerGetAgent(uint32_t playerId);
const CharCliClassRecord* CharCliPlayerGetData(uint32_t playerId);
const char16_t* CharCliPlayerGetName(uint32_t playerId);
const char16_t* CharCliPlayerGetCharName(uint32_t playerId);
uint32_t CharCliPlayerFindByCharName(const char16_t* name);
uint32_t CharCliPlayerGetTitle(uint32_t playerId);
bool CharCliPlayerGetLinkedRecord(uint32_t playerId, CharCliPlayerLinkView* out);
bool CharCliPlayerGetLinkRecord(uint32_t playerId, CharCliPlayerLinkView* out);
uint32_t CharCliIsPvpCharacter();
const char16_t* CharCliGetOwnName();
const CharCliAccountName* CharCliGetAcctNameData();
uint32_t CharCliGetClientFlags();
uint32_t CharCliGetOwnTeamToken();

// Classes and characters.
const CharCliClassRecord* CharCliCharacterGetData(uint32_t classId);
const char16_t* CharCliNpcGetName(uint32_t npcIndex);
const CharCliClassRecord* CharCliAgentGetCharacterData(uint32_t agent);
const CharCliClassRecord* CharCliAgentGetClassData(uint32_t agent);
// The name to show for an agent (a coded text for classes and unknown agents).
const char16_t* CharCliAgentGetName(uint32_t agent);
uint32_t CharCliAgentGetControlled();
uint32_t CharCliAgentGetScaleTint(uint32_t agent);
bool CharCliCharacterEnumCompositeData(uint32_t agent, uint32_t* index, uint32_t* compositeId);
// Fields of the packed appearance word (slot < 8): 3 the primary profession, 6 the text variant.
uint32_t CharCliAppearanceMake(uint32_t slot, uint32_t value);
uint32_t CharCliAppearanceGet(uint32_t slot, uint32_t packed);

// Agent entries.
uint32_t CharCliAgentGetComposite(uint32_t agent);
uint32_t CharCliAgentGetCompositePart(uint32_t agent, uint32_t id);
uint32_t CharCliAgentGetCompositeColor(uint32_t agent, uint32_t id);
uint32_t CharCliAgentGetLevel(uint32_t agent);
uint32_t CharCliAgentGetCarriedBundle(uint32_t agent);
uint32_t CharCliAgentGetProp(uint32_t agent, uint32_t visualSlot);
uint32_t CharCliAgentUpdateView(uint32_t agent);
bool CharCliAllegianceIsFriendly(uint32_t code);
bool CharCliNpcHasDisplay(uint32_t agent);
// The NPC class record named by the agent's display record; its flags say how the party windows
// list the agent (0x100 minion, 0x400 kept under the roster style 0x1000, 0x4000 second minion
// group). Null when the agent has no display record or the record names no known NPC class.
const CharCliClassRecord* CharCliNpcGetDisplay(uint32_t agent);
// Pools of the agent at the agent clock: 0 health shown, 1 health cap, 2 energy.
float CharCliAgentGetPoolValue(uint32_t agent, uint32_t pool);
uint32_t CharCliAgentGetPoolFlags(uint32_t agent);
uint32_t CharCliCharCreateGetData();
bool CharCliIsHenchmanAgent(uint32_t agent);

// Controlled character.
void CharCliControlledGetGoal(float goal[2]);
void CharCliControlledSetGoal(const float goal[2]);
bool CharCliControlledRecentAction();
uint32_t CharCliControlledGetMoveFlag();
void CharCliCameraSetControlled(bool on);
void CharCliControlledTurn(float rotation);
void CharCliWalkInDirection(const float direction[2], float scale, float forward, float sideways,
                            bool send);
void CharCliWalkToPoint(const AgentPoint& point);
void CharCliControlledReportPosition();
void CharCliControlledDropBundle();
void CharCliSendGameAction2f();
CharClient::CChar* CharCliGetControlledChar();

// Skills of the controlled character.
uint32_t CharCliSkillCheckTarget(uint32_t type, uint32_t target);
void CharCliSkillBarCheckUse(uint32_t agent, uint32_t hotKey, uint32_t target, uint32_t value);

// Requests (each becomes one client message when its condition holds).
void CharCliHeroSetAiMode(uint32_t agent, uint32_t mode);
void CharCliHeroSetTarget(uint32_t agent, uint32_t target);
void CharCliHeroCancelCommand(uint32_t agent);
void CharCliSkillBarSendHotKey(uint32_t agent, uint32_t hotKey);
void CharCliHeroRequestAdd(uint32_t hero);
void CharCliHeroRequestRemove(uint32_t hero);
void CharCliSendObserveFlag(uint32_t flag);
void CharCliSendEffectCancel(uint32_t agent, uint32_t value);
void CharCliSendEffectAction(uint32_t agent, uint32_t value);
void CharCliSendAgentCall(uint32_t code, uint32_t agent);
void CharCliSkillMonitorSend(uint32_t agent, uint32_t value);
void CharCliWeaponSetSend(uint32_t agent, uint32_t a, uint32_t b);
void CharCliSendCoreAction0(uint32_t agent, uint32_t value);
void CharCliEffectSend(uint32_t value);
void CharCliSendViewAction(uint32_t value);
void CharCliSendViewAction(uint32_t value, uint32_t flag);
void CharCliSendGameAction36(uint32_t value);
void CharCliItemSendUseA(uint32_t item);
void CharCliItemSendUseB(uint32_t agent, uint32_t item);
void CharCliWeaponSetSendSlot(uint32_t slot);
void CharCliSendCoreAction1(uint32_t agent);
// The gold goes in the request's 32-bit field, the service in its byte field.
void CharCliGuildSendAddService(uint32_t gold, uint32_t service, uint32_t count,
                                const uint32_t* values);
void CharCliGuildSendAdjustFaction(uint32_t a, uint32_t b, uint32_t c);
void CharCliGuildSendRegister(uint32_t a, const char16_t* name, const char16_t* tag);
void CharCliGuildSendTabard(uint32_t a, const uint8_t bytes[5], uint32_t word, uint32_t last);
void CharCliSendCoreAction2(uint32_t agent, uint32_t value);
void CharCliNpcSendChoice(uint32_t value);
void CharCliSkillSendPlace(uint32_t value);
void CharCliSendCoreAction3(uint32_t agent, uint32_t value);
void CharCliSendAnnouncementChoice(uint32_t agent, uint32_t value);
void CharCliSendGameAction49(uint32_t agent);
void CharCliMapSendTravel(uint32_t value);
void CharCliSendGameAction4b(uint32_t value);
void CharCliPrefSendData(uint32_t bytes, const void* data);
void CharCliSendMapPoint(const AgentPoint& point);
void CharCliSendTargetAction(uint32_t agent);
// Quantities may be null; both lists hold at most CHAR_MAX_TRANSACT_ITEM_COUNT items. A count
// that must be sent and exceeds CHAR_MAX_TRANSACT_QUANTITY makes the call send nothing.
void CharCliTransactItems(uint32_t kind, uint32_t giveValue, uint32_t giveCount,
                          const uint32_t* giveItems, const uint32_t* giveQuantities,
                          uint32_t recvValue, uint32_t recvCount, const uint32_t* recvItems,
                          const uint32_t* recvQuantities);
void CharCliTradeSendQuote(uint32_t value);
void CharCliTradeTransact(uint32_t kind, bool flag, uint32_t giveValue, uint32_t giveCount,
                          const uint32_t* giveItems, uint32_t recvValue, uint32_t recvCount,
                          const uint32_t* recvItems);
void CharCliAccountSendNameSet(uint32_t kind, const char16_t* name);
void CharCliItemSendAction56(uint32_t a, uint32_t b, uint32_t c);
void CharCliItemSendAction57(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
void CharCliSendCoreAction5(uint32_t agent, uint32_t value);
void CharCliSendTargetAction2(uint32_t agent, uint32_t value);
void CharCliNpcSendDialog(uint32_t value);
void CharCliSendCtlChoice(uint32_t value);
void CharCliSendAttribIncrease(uint32_t a, uint32_t b);
void CharCliSkillCaptureSend();
void CharCliSkillCaptureSend2(uint32_t value);
void CharCliCharCreateSend(uint32_t a, uint32_t b);
void CharCliSendSynthAction(const char16_t* name, uint32_t vote);
void CharCliChallengeSetActive(uint32_t challenge);
void CharCliChallengeClearActive();
void CharCliChallengeSendRequest(uint32_t challenge);
void CharCliChallengeSendAbandon();
void CharCliChallengeSendMark(uint32_t challenge, uint32_t flag);
void CharCliCompassSendPing(uint32_t agent, const AgentPoint& point);
void CharCliCompassSendPingPoint(const AgentPoint& point);
void CharCliTitleSendDisplay(uint32_t title);
void CharCliTitleSendHide();
void CharCliMercenarySendAdd(uint32_t hero);
void CharCliMercenarySendSet(uint32_t hero, uint32_t appearance);
// Walks the skill table from *index + 1 to the next skill of the chapter and profession that
// is listed; false with *index and *skill at SKILLS after the last one.
bool CharCliSkillFindByKeys(uint32_t chapter, uint32_t profession, uint32_t* index,
                            uint32_t* skill);
void CharCliCompassSendDrawing(uint32_t value, uint32_t knotCount, const int32_t* xs,
                               const int32_t* ys);
// Packs one compass knot: y in the high half, x masked to the low half.
uint32_t CharCliCompassPackKnot(int32_t x, int32_t y);
void CharCliCompassUnpackKnot(uint32_t knot, int32_t* x, int32_t* y);

// Skill bars (one per agent the server reports) and the skill inventory.
void CharCliSkillBarGetSlot(uint32_t agent, uint32_t hotKey, uint32_t* skill, uint32_t* copy);
uint32_t CharCliSkillBarQueryA(uint32_t agent, uint32_t hotKey);
uint32_t CharCliSkillBarQueryC(uint32_t agent, uint32_t hotKey);
bool CharCliSkillStateFind(uint32_t agent, uint32_t hotKey);
bool CharCliSkillBarQueryB(uint32_t agent, uint32_t hotKey);
bool CharCliSkillStateEquals(uint32_t agent, uint32_t hotKey);
bool CharCliSkillBarExists(uint32_t agent);
uint32_t CharCliSkillInventoryGetCopies(uint32_t skill);
bool CharCliSkillInventoryEnum(uint32_t* cursor, uint32_t* skill, uint32_t* copies);
bool CharCliSkillInventoryEnumAlt(uint32_t* cursor, uint32_t* skill, uint32_t* copies);
uint32_t CharCliSkillGetUnlockState(uint32_t skill);
uint32_t CharCliSkillBarUseOnTarget(uint32_t agent, uint32_t hotKey, uint32_t target);
uint32_t CharCliSkillBarUse(uint32_t agent, uint32_t hotKey);
uint32_t CharCliSkillBarSendSet(uint32_t agent, uint32_t hotKey, uint32_t skill, uint32_t copy);
uint32_t CharCliSkillTemplateCheck(uint32_t agent, uint32_t count, const uint32_t* skills);
void CharCliSkillBarSetHotKey(uint32_t agent, uint32_t hotKey1, uint32_t hotKey2);
void CharCliSkillPendingAdd(uint32_t agent, uint32_t skill, uint32_t copy);

// Attributes of the agents whose attributes the server reports.
struct CharCliAttribEntry {
    uint32_t attrib;
    uint32_t baseValue; // level bought with points, 0..12
    uint32_t value;     // level with bonuses
    uint32_t refund;    // points of the last bought level
    int32_t nextCost;   // points of the next level, -1 when it cannot be raised
};
static_assert(sizeof(CharCliAttribEntry) == 20);
const CharCliAttribEntry* CharCliAttribGet(uint32_t agent, uint32_t attrib);
uint32_t CharCliAttribGetPointsAvail(uint32_t agent);
uint32_t CharCliAttribGetPointsTotal(uint32_t agent);
// The next attribute id of the agent's list from *index, CHAR_ATTRIBS at the end.
uint32_t CharCliAttribFind(uint32_t agent, uint32_t* index);
void CharCliAttribRaise(uint32_t agent, uint32_t attrib);
void CharCliAttribLower(uint32_t agent, uint32_t attrib);
void CharCliAttribSendSet(uint32_t agent, uint32_t count, const uint32_t* attribs,
                          const uint32_t* values);
// Points of the last bought level and of the next one (-1 at the top).
uint32_t CharCliAttribPointsOfLevel(uint32_t level);
int32_t CharCliAttribPointsOfNext(uint32_t level);

// Professions and morale.
uint32_t CharCliAgentGetPrimaryProfession(uint32_t agent);
uint32_t CharCliAgentGetSecondaryProfession(uint32_t agent);
uint32_t CharCliAgentGetProfessionBits(uint32_t agent);
bool CharCliProfessionHas(uint32_t agent, uint32_t profession);
uint32_t CharCliMoraleFind(uint32_t agent);

// Buffs an agent maintains on others (sources) and buffs lying on it (targets).
struct CharCliBuffSource {
    uint32_t skill;
    uint32_t value;
    uint32_t buffId;
    uint32_t targetAgent;
};
struct CharCliBuffTarget {
    uint32_t skill;
    uint32_t value;
    uint32_t buffId;
    uint32_t sourceAgent; // 0 for a timed buff
    float duration;       // seconds
    uint32_t startTime;   // TimeGetClockMs of the last start or extension; 0 when bound
};
// The record at *index, advancing it; null at the end or without a state.
const CharCliBuffSource* CharCliBuffEnumSource(uint32_t agent, uint32_t* index);
const CharCliBuffTarget* CharCliBuffEnumTarget(uint32_t agent, uint32_t* index);

// Heroes and pets.
struct CharCliHeroData {
    uint32_t hero;
    uint32_t agent; // while active
    uint32_t level;
    uint32_t value1, value2, value3, value4, value5;
    uint32_t flags; // bit 0 disabled
    uint32_t mercenary;
    uint32_t parts[5];
    uint32_t colors[5];
    char16_t name[20];
};
struct CharCliActiveHero {
    uint32_t hero;
    uint32_t agent;
    uint32_t inventoryId;
    uint32_t aiMode;
    AgentPoint point;
    uint32_t target;
};
struct CharCliPetData {
    uint32_t agent;
    uint32_t owner;
    char16_t* name;
    uint32_t value1, value2;
    uint32_t aiMode;
    uint32_t target;
};
const CharCliHeroData* CharCliHeroGetData(uint32_t hero);
// The two model words of a hero-pool record (value3 and value4), as a monster composite takes them.
void CharCliHeroGetModelWords(const CharCliHeroData& record, uint32_t words[2]);
const CharCliActiveHero* CharCliHeroFindByAgent(uint32_t agent);
uint32_t CharCliHeroGetCount();
uint32_t CharCliHeroGetPoolCount();
const CharCliActiveHero* CharCliHeroEnum(uint32_t index);
// The hero pool's record number index, and the active record of a hero; null when none.
const CharCliHeroData* CharCliHeroFindEntry(uint32_t index);
const CharCliActiveHero* CharCliHeroGetRecord(uint32_t hero);
const CharCliPetData* CharCliPetGet(uint32_t agent);
const CharCliPetData* CharCliPetEnum(uint32_t index);
