// Shared pieces of the party windows: the services they read, the parts of the windows that
// other modules supply, the hero selection key, the search category order, party sizes and
// names, the situation tests, the party message set and the roster's agent plates.
#pragma once

#include "base/rtl/array.h"
#include "event/frame/frame.h"
#include "game/party/pycliparty.h"

#include <cstdint>

// The party message set: henchmen added, removed and cleared; hero added and removed; player
// added and removed; added member count changed. Each names a party index (PtPartyOfMessage).
enum : uint32_t {
    PT_MSG_HENCHMAN_ADDED = UI_MSG_PARTY_HERO_JOINED,      // p1 = UiMsgPartyHeroJoined*
    PT_MSG_HENCHMAN_REMOVED = UI_MSG_PARTY_HERO_LEFT,      // p1 = UiMsgPartyMemberLeft*
    PT_MSG_HENCHMEN_CLEARED = UI_MSG_PARTY_HEROES_CLEARED, // p1 = UiMsgPartyIndex*
    PT_MSG_HERO_ADDED = UI_MSG_PARTY_HENCHMAN_ADDED,       // p1 = UiMsgPartyHenchmanAdded*
    PT_MSG_HERO_REMOVED = UI_MSG_PARTY_HENCHMAN_REMOVED,   // p1 = UiMsgPartyHenchmanRemoved*
    PT_MSG_INVITE_IN_ADDED = UI_MSG_PARTY_LIST_A_ADDED,    // {party id}
    PT_MSG_INVITE_OUT_ADDED = UI_MSG_PARTY_LIST_B_ADDED,   // {party id}
    PT_MSG_LEADER_CHANGED = 0x10000120,
    PT_MSG_PLAYER_ADDED = UI_MSG_PARTY_PLAYER_JOINED,  // p1 = UiMsgPartyPlayer*
    PT_MSG_PLAYER_REMOVED = UI_MSG_PARTY_PLAYER_LEFT,  // p1 = UiMsgPartyMemberLeft*
    PT_MSG_LOCK_CHANGED = UI_MSG_PARTY_LOCK,           // p1 = UiMsgPartyLock*
    PT_MSG_INVITE_REMOVED = UI_MSG_PARTY_LIST_REMOVED, // {party id, kind}
    PT_MSG_ADDED_COUNT = UI_MSG_PARTY_PARTY_VALUE,     // p1 = UiMsgPartyValue*
    PT_MSG_TEAM_AGENT_ADDED = UI_MSG_PARTY_39,         // p1 = UiMsgPartyAllyAdded*
    PT_MSG_TEAM_AGENT_REMOVED = UI_MSG_PARTY_3A,       // p1 = UiMsgPartyMemberLeft*
    PT_MSG_RANDOM_COLOR = 0x100001A9,
};
constexpr uint32_t PT_PARTY_MESSAGES = 8;
extern const uint32_t PT_PARTY_MESSAGE_SET[PT_PARTY_MESSAGES];
bool PtIsPartyMessage(uint32_t msgId);
// The party index a member notice (the party message set and the team agents) names, read
// through that notice's own record; false for any other message or a null payload.
bool PtPartyOfMessage(uint32_t msgId, const void* p1, uint32_t* party);
void PtRegisterPartyMessages(uint32_t frameId);
void PtUnregisterPartyMessages(uint32_t frameId);

// The kinds of map the windows choose their content by.
enum : uint32_t {
    PT_MAP_OUTPOST = 0,
    PT_MAP_GAME = 1,
};

// What the party windows read of and ask of the mission, party and character services.
// Party entries are the party service's records.
// Only tests install their own. The default, `s_ptSvcDefaults` in `ptutil.cpp`, calls the real
// services.
struct PtSvcProcs {
    uint32_t (*mapKind)();
    bool (*observing)();
    uint32_t (*missionType)();
    uint32_t (*missionFlags)();
    uint32_t (*ownPlayerId)();
    uint32_t (*maxPartySize)();                   // of the current map
    const char16_t* (*partyName)(uint32_t party); // coded, null when none
    uint32_t (*partyInfoValue)(uint32_t party);
    uint32_t (*partyColor)(uint32_t party); // team colour id, 0 = none
    uint32_t (*teamPrimaryColor)(uint32_t colorId);
    uint32_t (*random)();
    uint32_t (*ownPartyId)();
    uint32_t (*playerCount)(uint32_t party);
    const PartyPlayer* (*player)(uint32_t party, uint32_t n);
    uint32_t (*heroCount)(uint32_t party);
    uint32_t (*henchmanCount)(uint32_t party);
    const uint32_t* (*henchmanAgent)(uint32_t party, uint32_t n); // the entry's agent id word
    uint32_t (*addedCount)(uint32_t party);
    const uint32_t* (*teamAgent)(uint32_t party, uint32_t n);
    // Appends the party ids of the incoming or outgoing invitations; the count written.
    uint32_t (*invites)(bool incoming, uint32_t* ids, uint32_t max);
    bool (*leads)();
    bool (*modeFlag)();
    bool (*membershipLocked)();
    bool (*playerFlagSet)(uint32_t player); // the own party's player flag bit 1
    void (*removeHenchman)(uint32_t agent);
    void (*removePlayer)(uint32_t player);
    void (*cancelInvite)(uint32_t party);
    void (*leave)();
    void (*setMode)(uint32_t value);
    void (*acceptRedirect)();
    bool (*removeHero)(uint32_t agent); // false when the hero has no record
    void (*removeAllHeroes)();
    bool (*isPet)(uint32_t agent);
    uint32_t (*displayFlags)(uint32_t agent); // 0 when unknown
    const char16_t* (*hotkeyText)();          // of the party window's key; null when none is mapped
    uint32_t (*agentPlayer)(uint32_t agent);  // the player behind an agent, 0 = none
    bool (*agentInvitable)(uint32_t agent);   // the agent's character flag bit 4
    bool (*playerInOwnParty)(uint32_t player);
    bool (*playerInvited)(uint32_t player); // in a party the own party invited
    bool (*henchmanInOwnParty)(uint32_t agent);
};
void PtSvcInstall(const PtSvcProcs* procs); // null puts the defaults back
const PtSvcProcs& PtSvc();

// The parts of the party windows that other modules supply: the roster's entries, the outpost
// formation panel and the observe panel. A null proc makes no frame, and that member or panel
// is not shown.
// Only tests install their own. The default, `s_ptPartsDefaults` in `ptutil.cpp`, calls the real
// services.
struct PtPartProcs {
    // The roster makes each entry with the party service's notice that listed the member.
    FrameProc playerEntry;    // create value: UiMsgPartyPlayer*
    FrameProc henchmanEntry;  // create value: UiMsgPartyHeroJoined*
    FrameProc inviteEntry;    // create value: PtInviteCreateValue(party id)
    FrameProc teamAgentEntry; // create value: UiMsgPartyAllyAdded*
    FrameProc formation;
    FrameProc observe;
};
void PtPartsInstall(const PtPartProcs* procs); // null puts the defaults back
const PtPartProcs& PtParts();
// An invite entry's create value is the party id itself, not a record.
void* PtInviteCreateValue(uint32_t party);
uint32_t PtInviteParty(void* const* createRecord); // 0 without one
// Logs once per part that a null part was asked for.
void PtLogMissingPart(uint32_t part, const char* what);

// Hero selection key: player id in the high 16 bits, hero agent id in the low 16 bits. Ids of
// 0xFFFF or more do not fit: false and the key is left alone.
bool PtHeroKeyPack(uint32_t playerId, uint32_t heroAgentId, uint32_t* key);
void PtHeroKeyUnpack(uint32_t key, uint32_t* playerId, uint32_t* heroAgentId);

// Party search categories in display order; past the order the terminator.
constexpr uint32_t PT_SEARCH_CATEGORY_END = 5;
uint32_t PtSearchCategoryAt(uint32_t position);
int32_t PtSearchCategoryPosition(uint32_t category); // -1 when not listed
uint32_t PtSearchCategoryTitle(uint32_t category);

uint32_t PtPartySize(uint32_t party);
uint32_t PtPartySizeWithoutHenchmen(uint32_t party);
// The party's display name, coded, into text; false (text empty) when the party has none.
bool PtPartyDisplayName(uint32_t party, CArray<char16_t>* text);
// The window colour of a party: 0 when none, else its team colour at alpha 0xBE.
uint32_t PtPartyColor(uint32_t party);
uint32_t PtTeamColor(uint32_t colorId);

// Whom targeting an agent would invite: a player not in the own party and not yet invited, or
// an invitable agent not yet the own party's henchman.
enum : uint32_t {
    PT_INVITE_NONE = 0,
    PT_INVITE_AGENT = 1,
    PT_INVITE_PLAYER = 2,
};
struct PtInviteTarget {
    uint32_t kind;
    uint32_t id; // agent id or player id by kind
};
PtInviteTarget PtInviteTargetOf(uint32_t agent);

bool PtPartyControlsAllowed(uint32_t missionFlags);
bool PtHasEnterButton(uint32_t missionType, uint32_t missionFlags);
bool PtIsCountdownEntry(uint32_t missionType, uint32_t mapKind);

// The style word of a roster entry's agent plate for the entry frame's styles.
uint32_t PtPlateStyles(uint32_t entryStyles);
// The plate class: the agent status control, a little taller on scaled screens.
int PtAgentPlateProc(const FrameMsgHdr* hdr, void* param1, void* param2);
