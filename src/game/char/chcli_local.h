// The character client's record and the helpers its files share.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "base/rtl/array.h"
#include "agent/agent.h"
#include "game/char/charpool.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote_local.h"
#include "game/svc/svc.h"

struct CharCliPlayerLink {
    uint32_t owner;
    uint32_t value;
    CArray<uint32_t> members;
};

struct CharCliPlayerEntry {
    uint32_t agent;
    CharCliClassRecord cls;
    char16_t* displayName; // coded
    char16_t* charName;    // as the server sent it
    uint32_t link;
    uint32_t title;
    CharCliPlayerLink linkRecord;
};
template <> struct ArrayRelocatable<CharCliPlayerEntry> : std::true_type {};

struct CharCliNpcClassEntry {
    CharCliClassRecord cls;
    char16_t* name; // coded
    uint32_t compositeCount;
    uint32_t composite[MONSTER_COMPOSITE_MAX_DWORDS];
};

struct CharCliAgentEntry {
    uint32_t compositeBase;
    uint32_t parts[CHAR_COMPOSITE_PARTS];
    uint32_t colors[CHAR_COMPOSITE_PARTS];
    uint32_t level;
    uint32_t scaleTint;
    char16_t* name;
};

enum : uint32_t { CHAR_POOL_A = 0, CHAR_POOL_B = 1, CHAR_POOL_C = 2, CHAR_POOLS = 3 };

struct CharCliPoolRecord {
    CharPool pools[CHAR_POOLS];
    uint32_t flags;
};

struct CharCliNpcDisplay {
    uint32_t agent;
    uint32_t teamToken;
    uint32_t classId;
};

struct CharCliHotKey {
    uint32_t adrenaline;
    uint32_t adrenalineShown;
    uint32_t rechargeEnd; // TimeGetClockMs; 0 ready, 0xFFFFFFFF disabled until further notice
    uint32_t skill;
    uint32_t copy;
};

struct CharCliPendingSkill {
    uint32_t key; // skill << 16 | copy
    uint32_t refCount;
};

struct CharCliHotKeyState {
    uint32_t agent = 0;
    CharCliHotKey hotKey[CHAR_SKILL_HOTKEYS] = {};
    uint32_t disabledMask = 0;
    CArray<CharCliPendingSkill> pending{32};
    uint32_t activeHotKey = CHAR_HOTKEY_NONE;
};
template <> struct ArrayRelocatable<CharCliHotKeyState> : std::true_type {};

struct CharCliSkillCount {
    uint32_t skill;
    uint32_t copies;
};

struct CharCliAttribMod {
    uint32_t sequence;
    uint32_t attrib;
    int32_t deltaLevel;
    int32_t deltaPoints;
};

struct CharCliAttribState {
    uint32_t agent = 0;
    CharCliAttribEntry attrib[CHAR_ATTRIBS] = {};
    CArray<CharCliAttribMod> mods{16};
    CArray<uint32_t> freeSequences{64};
    uint32_t nextSequence = 0;
    CArray<uint32_t> list{64}; // attribute ids, ascending
    uint32_t pointsAvail = 0;
    uint32_t pointsTotal = 0;
};
template <> struct ArrayRelocatable<CharCliAttribState> : std::true_type {};

struct CharCliProfession {
    uint32_t agent;
    uint32_t primary;
    uint32_t secondary;
    uint32_t secondaryBits;
    uint32_t pvp;
};

struct CharCliMorale {
    uint32_t agent;
    uint32_t value;
};

struct CharCliBuffState {
    uint32_t agent = 0;
    CArray<CharCliBuffSource> sources{8}; // by buffId
    CArray<CharCliBuffTarget> targets{8}; // by buffId
};
template <> struct ArrayRelocatable<CharCliBuffState> : std::true_type {};

constexpr uint32_t CHAR_STAGING_WORDS = 5; // agent value kinds 23 .. 27

namespace CharClient {

// The character object of one character agent: its equipment, status, and for the controlled
// character the client side of walking and turning.
class CChar : public AgentTimer {
  public:
    CChar(uint32_t agent, uint32_t classId);
    ~CChar() override;
    void OnTimer() override;

    void OnNotify(const AgentNotify& notify);
    bool WalkInDirection(const AgentPoint& start, const float direction[2],
                         const float displacement[2], uint32_t kind);
    bool WalkToPoint(const AgentPoint& point);
    void SetTurnInput(float rotation);
    void SetGoalDirection(float x, float y);
    void SetCameraTurn(bool on);
    void SetEquipment(uint32_t slot, uint32_t item);
    void SetStatus(uint32_t status);
    void OnAgentValue(uint32_t kind, uint32_t sourceAgent, uint32_t value);
    void OnAgentFloatValue(uint32_t kind, float value);
    void StopWalking();
    void ReleaseTrack();
    void ScheduleGoalReport();
    void ScheduleMotionSample();
    void NoteMotion();
    void ReportGoalDirection();
    bool IsPlayer() const { return (m_classId & CHAR_CLASS_BASE_MASK) == CHAR_CLASS_PLAYER_BASE; }
    bool IsDead() const { return (m_status & CHAR_STATUS_DEAD) != 0; }

    enum : uint32_t {
        FLAG_HELD = 0x1,
        FLAG_CONTROLLED = 0x2,
        FLAG_CAMERA_TURN = 0x4,
        FLAG_NPC_SIDE_A = 0x8,
        FLAG_NPC_SIDE_B = 0x10,
        FLAG_NEVER_TURN = 0x20,
        FLAG_GAME_LISTED = 0x40,
    };
    enum : uint32_t { TIMER_GOAL = 0x1, TIMER_SAMPLE = 0x2 };
    static constexpr uint32_t PATH_POINTS = 8;

    uint32_t m_agent;
    uint32_t m_classId;
    uint32_t m_overrideClassId = 0;
    uint32_t m_hiddenPartMask = 0;
    uint32_t m_equipment[CHAR_EQUIP_SLOTS] = {};
    uint32_t m_weaponKind = CHAR_WEAPON_KIND_NONE;
    float m_goal[2] = {};
    float m_walkDir[2] = {};
    uint32_t m_moveKind = 1;
    uint32_t m_moveMode = 1;
    uint32_t m_flags = 0;
    uint32_t m_pathSequence = 0;
    float m_speedFactor = 1.0f;
    AgentPoint m_path[PATH_POINTS];
    AgentPoint m_targetPoint;
    uint32_t m_targetTime = 0;
    float m_turnInput = 0.0f;
    float m_lastRotation[2];
    uint32_t m_status = 0;
    uint32_t m_timerFlags = 0;
    uint32_t m_goalDue = 0;
    uint32_t m_sampleDue = 0;
    float m_targetValue = 0.0f;
    uint32_t m_lastMotion = 0;

    // The points after the move target fill the path; the rest is invalid.
    void SetPathAfter(const AgentPoint* points, uint32_t count, uint32_t first);
    void ResetPath();

  private:
};

} // namespace CharClient

struct CharCliContext {
    CharCliAccountName* acctNameData = nullptr;
    CArray<CharCliPoolRecord> poolRecords{4};
    CArray<CharCliNpcDisplay> npcDisplays{21};
    CArray<CharClient::CChar*> chars{16};
    uint32_t clientFlags = 0;
    uint32_t staging[CHAR_STAGING_WORDS] = {};
    CArray<uint32_t> henchmen{64}; // party-search agents, ascending
    uint32_t pendingFloatSource = 0;
    uint32_t ownPlayerId = 0;
    CharClient::CChar* playerControlledChar = nullptr;
    char16_t* ownName = nullptr;
    AgentPoint lastReportedPosition;
    AgentPoint pendingGoalPoint;
    uint32_t charCreateAgent = 0;
    uint32_t playerTeamToken = 0;
    CArray<CharCliAgentEntry> agents{4};
    CArray<CharCliNpcClassEntry> npcClasses{5};
    CArray<CharCliPlayerEntry> players{3};
    CArray<uint32_t> gameMapAgents{64}; // ascending

    // Skills.
    CArray<CharCliHotKeyState> skillBars{4};
    CArray<uint32_t> serverSkillBits{64};
    CArray<uint32_t> inventoryBits{64};
    CArray<CharCliSkillCount> inventoryCounts{16};
    CArray<uint32_t> skillAdrenalineUpdateArray{16};

    CArray<CharCliAttribState> attribStates{4};
    CArray<CharCliProfession> professions{12};
    CArray<CharCliMorale> morale{8};

    CArray<CharCliBuffState> buffStates{8};
    CArray<CharCliHeroData> heroPool{2};       // by hero
    CArray<CharCliActiveHero> activeHeroes{7}; // by agent
    CArray<CharCliPetData> pets{9};            // by agent

    CharCliNotes notes;
};

// Lower-bound search of an array kept sorted by one u32 field; *index (when given) receives
// the place where the key is or would be inserted.
template <class T>
T* CharCliSortedFind(CArray<T>& array, uint32_t key, uint32_t T::*field, unsigned* index) {
    unsigned lo = 0, hi = array.Count();
    while (lo < hi) {
        const unsigned mid = (lo + hi) / 2;
        if (array[mid].*field < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (index)
        *index = lo;
    return lo < array.Count() && array[lo].*field == key ? &array[lo] : nullptr;
}

// The record of the calling thread's context, null when it has none.
CharCliContext* CharCliCtx();

// Grows a table indexed by a server id to hold `id`; false (logged) when the id is at or above
// the cap, and the table is left as it is.
bool CharCliGrowAgents(CharCliContext* context, uint32_t agent, const char* what);
bool CharCliGrowPlayers(CharCliContext* context, uint32_t playerId, const char* what);
// False (logged) for an agent id at or above CHAR_MAX_AGENT_ID: tables keyed by agent ids take
// no entry for it.
bool CharCliAgentIdOk(uint32_t agent, const char* what);
CharCliPoolRecord* CharCliPoolRecordGet(CharCliContext* context, uint32_t agent);
CharCliAgentEntry* CharCliAgentEntryFind(CharCliContext* context, uint32_t agent);
CharCliNpcDisplay* CharCliNpcDisplayFind(CharCliContext* context, uint32_t agent, unsigned* index);
// The agent's character object, null when the agent is no character.
CharClient::CChar* CharCliCharFind(uint32_t agent);
const CharCliClassRecord* CharCliClassFind(CharCliContext* context, uint32_t classId);
char16_t* CharCliTextDup(const char16_t* text);
void CharCliTextFree(char16_t** text);
uint32_t CharCliMissionMap();
uint32_t CharCliOwnPlayerId();
bool CharCliInGameMap();

// A UI notice with a payload of words (valid during the call only).
void CharCliPost(uint32_t msg, std::initializer_list<uintptr_t> words);
void CharCliPostValue(uint32_t msg, uintptr_t value);
// Queues a client message in its word form on the game connection (dropped without one).
void CharCliSend(std::initializer_list<uintptr_t> words);
uintptr_t CharCliFloatWord(float value);

// Skill-state internals used by the client-message and request paths.
CharCliHotKeyState* CharCliSkillBarFind(CharCliContext* context, uint32_t agent, unsigned* index);
void CharCliSkillStateReset(CharCliContext* context);
void CharCliSkillBarRemoveAgent(uint32_t agent);
void CharCliAttribRemoveAgent(uint32_t agent);
void CharCliAttribStateReset(CharCliContext* context);
void CharCliProfessionRemoveAgent(uint32_t agent);
void CharCliBuffStateReset(CharCliContext* context);
void CharCliBuffRemoveAgent(uint32_t agent);
void CharCliHeroPetForget(uint32_t agent);
void CharCliHeroSetMercenary(uint32_t hero, uint32_t mercenary);
void CharCliHeroDisableLocally(uint32_t hero);
void CharCliAgentForgetAll(CharCliContext* context);
void CharCliFaceAgent(CharClient::CChar* character, uint32_t agent);
// The first usable point of a path query of *count points (cut to 9): the first one farther
// than 1 from the start or on another plane. False when there is none.
bool CharCliPathFirst(const AgentPoint& start, const AgentPoint* points, uint32_t* count,
                      uint32_t* first);
// Wrap-aware: the earliest due time of the set bits; mask 0 takes the timer out of the queue.
void CharCliTimerReschedule(AgentTimer* timer, uint32_t mask, uint32_t count,
                            const uint32_t* dueTimes);
void CharCliHeroSetLevel(uint32_t agent, uint32_t level);
// Constant-table answers the client needs.
bool CharCliTestNonTag(uint32_t token);
bool CharCliItemType(uint32_t item, uint32_t* type);
// The skill's adrenaline cost, 0 for a skill without one.
uint32_t CharCliSkillAdrenalineCost(uint32_t skill);
// The skill's type, and whether it belongs to the types used without stopping.
bool CharCliSkillGetType(uint32_t skill, uint32_t* type, uint32_t* flags);
bool CharCliSkillTypeInSet(uint32_t type);
void CharCliSkillPreloadEffects(uint32_t skill);
// Starts loading a model by its archive file id ahead of its first use; 0 or an id the archive
// cannot name does nothing.
void CharCliPreloadModel(uint32_t fileId);
bool CharCliPartyHasMember(uint32_t agent, uint32_t classId);
bool CharCliPetOwnedBy(uint32_t pet, uint32_t owner);
void CharCliRegisterAgentDef();
// Deletes a character object; it leaves the context's list.
void CharCliCharDelete(CharClient::CChar* character);

// Receivers of the server's character messages (called by the message handlers).
void CharCliOnAccountNameCreate(const char16_t* name, const uint32_t values[6]);
void CharCliOnAccountNameSet(const char16_t* name);
void CharCliOnAccountNameValues(const uint32_t values[6]);
void CharCliOnNpcClass(uint32_t index, const CharCliClassRecord& record, const char16_t* name);
void CharCliOnNpcClassComposite(uint32_t index, uint32_t count, const uint32_t* ids);
void CharCliOnPlayerName(uint32_t playerId, const char16_t* name);
void CharCliOnPlayerData(uint32_t playerId, uint32_t agent, const CharCliClassRecord& record,
                         const char16_t* name);
void CharCliOnPlayerRemove(uint32_t playerId);
void CharCliOnClientFlags(uint32_t flags);
void CharCliOnOwnName(const char16_t* name);
void CharCliOnOwnTeamToken(uint32_t token);
void CharCliOnPlayerLinkValue(uint32_t playerId, uint32_t value);
void CharCliOnPlayerLink(uint32_t playerId, uint32_t linkTo);

void CharCliOnAgentValue(uint32_t kind, uint32_t agent, uint32_t source, uint32_t value);
void CharCliOnAgentFloatValue(uint32_t kind, uint32_t agent, uint32_t source, float value);
void CharCliOnAgentPoolScale(uint32_t agent, float a, float b);
void CharCliOnAgentStateFlags(uint32_t agent, uint32_t flags);
void CharCliOnAgentStateFlagsUpdate(uint32_t agent, uint32_t flags);
void CharCliOnAgentScaleTint(uint32_t agent, uint32_t word);
void CharCliOnAgentName(uint32_t agent, const char16_t* name);
void CharCliOnAgentPointEffect(uint32_t agent, const AgentPoint& point, float value, uint32_t a,
                               uint32_t b, uint32_t c);
void CharCliOnAgentAction(uint32_t agent, uint32_t a, uint32_t b);
void CharCliOnNpcDisplay(uint32_t agent, uint32_t team, uint32_t classId);
void CharCliOnAgentModel(uint32_t agent, uint32_t npcIndex);
void CharCliOnAgentCompositeRefresh(uint32_t agent);
void CharCliOnControlledStatusReset(uint32_t agent, uint32_t target, uint32_t value);
void CharCliOnAgentSpeech(uint32_t agent, uint32_t fileId);
void CharCliOnAgentRemove(uint32_t agent);
void CharCliOnAgentEquipSlot(uint32_t agent, uint32_t slot, uint32_t item);
void CharCliOnAgentEquipment(uint32_t agent, uint32_t count, const uint32_t* items);
void CharCliOnAgentForget(uint32_t agent);

void CharCliSkillPendingRemove(uint32_t agent, uint32_t skill, uint32_t copy);
void CharCliSkillBarSetDisabled(uint32_t agent, uint32_t hotKey, uint32_t value);
void CharCliSkillBarSetDisabledMask(uint32_t agent, uint32_t mask);
void CharCliSkillBarActivate(uint32_t agent, uint32_t skill, uint32_t copy);
void CharCliSkillBarDeactivate(uint32_t agent);
void CharCliSkillAdrenalineGain(uint32_t agent, uint32_t amount);
void CharCliSkillAdrenalineClear(uint32_t agent);
void CharCliSkillAdrenalineSet(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t value);
void CharCliSkillAdrenalineSpend(uint32_t agent, uint32_t skill, uint32_t copy);
void CharCliSkillSetServerBits(uint32_t count, const uint32_t* words);
void CharCliSkillInventorySetBits(uint32_t count, const uint32_t* words);
void CharCliSkillInventoryAdd(uint32_t skill, uint32_t copies);
void CharCliSkillInventorySetCopies(uint32_t skill, uint32_t copies);
void CharCliSkillInventoryRemove(uint32_t skill);
void CharCliSkillInventoryReplace(uint32_t target, uint32_t source, uint32_t copy);
void CharCliSkillRechargeStart(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t seconds);
void CharCliSkillRechargeDone(uint32_t agent, uint32_t skill, uint32_t copy);
void CharCliSkillRechargeDisable(uint32_t agent, uint32_t skill, uint32_t copy);
void CharCliSkillRechargeSet(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t total,
                             float seconds);
void CharCliSkillBarSetSlot(uint32_t agent, uint32_t hotKey, uint32_t skill, uint32_t copy);
void CharCliSkillBarLoad(uint32_t agent, uint32_t count, const uint32_t* skills,
                         const uint32_t* copies, bool create);

void CharCliAttribOnModAck(uint32_t agent, uint32_t sequence);
void CharCliAttribCreateState(uint32_t agent, uint32_t points, uint32_t total);
void CharCliAttribSetPointsAvail(uint32_t agent, uint32_t points);
void CharCliAttribSetPointsTotal(uint32_t agent, uint32_t value);
void CharCliAttribSetAll(uint32_t agent, uint32_t count, const uint32_t* attribs,
                         const uint32_t* bases, const uint32_t* values);
void CharCliAttribSetOne(uint32_t agent, uint32_t attrib, uint32_t base, uint32_t value);
void CharCliAttribRevalidate(uint32_t agent);
void CharCliProfessionSet(uint32_t agent, uint32_t primary, uint32_t secondary, uint32_t pvp);
void CharCliOnProfessionSecondaryBits(uint32_t agent, uint32_t bits);
void CharCliMoraleSet(uint32_t agent, uint32_t value);

void BuffSourceAdd(uint32_t target, uint32_t source, uint32_t skill, uint32_t value,
                   uint32_t buffId);
void BuffSourceRemove(uint32_t agent, uint32_t buffId);
void BuffTargetAdd(uint32_t target, uint32_t source, uint32_t skill, uint32_t value,
                   uint32_t buffId);
void BuffTargetAddTimed(uint32_t target, uint32_t skill, uint32_t value, uint32_t buffId,
                        float duration);
void BuffTargetExtendTimed(uint32_t agent, uint32_t value, uint32_t buffId, float duration);
void BuffTargetRemove(uint32_t agent, uint32_t buffId);
void HeroDataAdd(const CharCliHeroData& record);
void HeroActivate(uint32_t hero, uint32_t agent, uint32_t inventoryId, uint32_t aiMode);
void HeroDeactivate(uint32_t agent);
void HeroDisable(uint32_t hero);
void HeroEnable(uint32_t hero);
void HeroSetValue(uint32_t hero, uint32_t value);
void CommandMoveToPoint(uint32_t agent, const AgentPoint& point);
void HeroPetSetAiMode(uint32_t agent, uint32_t aiMode);
void HeroPetSetTarget(uint32_t agent, uint32_t target);
void PetAdd(uint32_t agent, uint32_t owner, const char16_t* name, uint32_t value1, uint32_t value2,
            uint32_t aiMode);
void PetRemove(uint32_t agent);
void PetRename(uint32_t agent, const char16_t* name);
