/*
 * Holds what the party windows share: two replaceable tables of functions, one for game data and
 * requests and one for the window parts, and the helpers built on them. Callers reach the tables
 * through PtSvc and PtParts, which give the installed table or the default one. The defaults pass
 * on to the party, mission, character and agent view clients. The helpers fetch the table anew on
 * each call, so a newly installed one takes effect at once. The tables are plain pointers without
 * a lock.
 */
#include "ui/game/party/ptutil.h"

#include "base/rtl/log.h"
#include "base/rtl/random.h"
#include "base/rtl/upcall.h"
#include "text/coded.h"
#include "agentview/avapi.h"
#include "game/char/chcliapi.h"
#include "const/const.h"
#include "const/constchar.h"
#include "game/mission/mscliapi.h"
#include "game/mission/msnteam.h"
#include "ui/game/agents/gmagentstatus.h"
#include "ui/game/party/ptformation.h"
#include "ui/game/party/pthenchman.h"
#include "ui/game/party/ptobserve.h"
#include "ui/game/party/ptpartyentry.h"
#include "ui/game/party/ptplayer.h"
#include "ui/game/party/ptteamagent.h"
#include "ui/root/uiutil.h"

#include <atomic>
#include <iterator>

// PtIsPartyMessage and the register and unregister helpers all walk this one set. The team agent
// messages are not in it although PtPartyOfMessage can read them, so a window that wants them
// registers for them itself.
const uint32_t PT_PARTY_MESSAGE_SET[PT_PARTY_MESSAGES] = {
    PT_MSG_HENCHMAN_ADDED, PT_MSG_HENCHMAN_REMOVED, PT_MSG_HENCHMEN_CLEARED, PT_MSG_HERO_ADDED,
    PT_MSG_HERO_REMOVED,   PT_MSG_PLAYER_ADDED,     PT_MSG_PLAYER_REMOVED,   PT_MSG_ADDED_COUNT,
};

namespace ptutil {

// One bit per mission type, read by PtHasEnterButton. 0x9BF3 has bits 0, 1, 4 to 9, 11, 12 and 15
// set, so types 2 and 3, for example, have no enter button.
constexpr uint32_t ENTER_BUTTON_TYPES = 0x9BF3;
constexpr uint32_t MISSION_FLAG_NO_PARTY_CONTROLS = 0x80000;
constexpr uint32_t MISSION_FLAG_NO_ENTER = 0x1000000;
constexpr uint32_t MISSION_TYPE_GUILD_HALL = 4;
constexpr uint32_t MISSION_TYPE_COUNTDOWN = 15;
constexpr uint32_t KEY_PARTY_WINDOW = 191;
constexpr uint32_t TEXT_EMPTY_TITLE = 100298;
constexpr uint32_t TEXT_NAMED_PARTY = 2655;
constexpr uint32_t COLOR_ALPHA = 0xBE000000;
// The limit itself is refused, so the largest id that fits a key half is 0xFFFE.
constexpr uint32_t HERO_KEY_LIMIT = 0xFFFF;

// Lists the categories by their position on screen, while the titles below are indexed by
// category. Position 0 is category 1 with title 57784, and category 0 comes third with title
// 57782.
constexpr uint32_t CATEGORY_ORDER[] = {1, 2, 0, 4, 3};
constexpr uint32_t CATEGORY_TITLES[] = {57782, 57784, 57785, 57786, 57833};

// ---- Default services ----

bool Observing() {
    return MissionCliIsObserver() != 0;
}
uint32_t MaxPartySize() {
    const ConstMissionClientData* mission = ConstMissionGet(MissionCliGetMissionId());
    // Without data for the current mission the size is 0, which callers must not take for a real
    // limit.
    return mission ? mission->maxPartySize : 0;
}
const uint32_t* HenchmanAgent(uint32_t party, uint32_t n) {
    // The party service keeps the henchmen as its hero records.
    const PartyHero* entry = PartyCliGetHero(party, n);
    // The result points into the party service's record and is not a copy, so it should be read at
    // once and not kept.
    return entry ? &entry->agent : nullptr;
}
uint32_t Invites(bool incoming, uint32_t* ids, uint32_t max) {
    // List A holds the incoming invites and list B the others. PlayerInvited asks list B as well,
    // so the two must change together.
    return incoming ? PartyCliEnumListA(ids, max) : PartyCliEnumListB(ids, max);
}
bool Leads() {
    return PartyCliTestStateBit7() != 0;
}
bool ModeFlag() {
    return PartyCliTestStateBit4() != 0;
}
bool Locked() {
    return PartyCliGetLockCount() > 0;
}
bool PlayerFlagSet(uint32_t player) {
    uint32_t index = 0;
    // The player is looked up first, so the flag is tested only for someone who is in party 0, the
    // own party. The index is not used.
    return PartyCliFindPlayer(0, player, &index) && PartyCliTestMember(0, player) != 0;
}
bool RemoveHero(uint32_t agent) {
    // The request takes the hero's id and not the agent's, hence the lookup. For an agent that is
    // no active hero nothing is sent and the answer is false.
    const CharCliActiveHero* hero = CharCliHeroFindByAgent(agent);
    if (!hero)
        return false;
    CharCliHeroRequestRemove(hero->hero);
    return true;
}
void RemoveAllHeroes() {
    // HEROES stands where RemoveHero passes a single hero's id, so one request covers them all.
    CharCliHeroRequestRemove(HEROES);
}
bool IsPet(uint32_t agent) {
    return CharCliPetGet(agent) != nullptr;
}
uint32_t DisplayFlags(uint32_t agent) {
    const CharCliClassRecord* display = CharCliNpcGetDisplay(agent);
    return display ? display->flags : 0;
}
const char16_t* HotkeyText() {
    return UiControlKeyText(KEY_PARTY_WINDOW, false);
}

bool PlayerInOwnParty(uint32_t player) {
    return PartyCliFindPlayer(0, player, nullptr) != 0;
}
bool PlayerInvited(uint32_t player) {
    return PartyCliIsPlayerInListB(player) != 0;
}
bool HenchmanInOwnParty(uint32_t agent) {
    // The party service keeps the henchmen as its hero records.
    return PartyCliFindHero(0, agent, nullptr) != 0;
}

// The words hero and henchman swap meaning between this table and the party service. The count,
// agent, membership and removal entries must keep to the same swap, or the windows would mix the
// two kinds. The designated initializers have to follow the order of the members in PtSvcProcs.
constexpr PtSvcProcs s_ptSvcDefaults = {
    .mapKind = MissionCliGetMap,
    .observing = Observing,
    .missionType = MissionCliGetMissionType,
    .missionFlags = MissionCliGetMissionFlags,
    .ownPlayerId = MissionCliGetPlayerId,
    .maxPartySize = MaxPartySize,
    .partyName = MissionCliGetPartyName,
    .partyInfoValue = MissionCliGetPartyInfoValue,
    .partyColor = MissionCliGetPartyColor,
    .teamPrimaryColor = ConstColorGetTeamPrimary,
    .random = RandomUnsigned,
    .ownPartyId = PartyCliGetOwnPartyId,
    .playerCount = PartyCliGetPlayerCount,
    .player = PartyCliGetPlayer,
    .heroCount = PartyCliGetHenchmanCount, // the party service's henchman records are the heroes
    .henchmanCount = PartyCliGetHeroCount,
    .henchmanAgent = HenchmanAgent,
    .addedCount = PartyCliGetExtraMemberCount,
    .teamAgent = PartyCliGetAlly,
    .invites = Invites,
    .leads = Leads,
    .modeFlag = ModeFlag,
    .membershipLocked = Locked,
    .playerFlagSet = PlayerFlagSet,
    .removeHenchman = PartyCliSendMsgB0,
    .removePlayer = PartyCliSendMsgB1,
    .cancelInvite = PartyCliSendMsgA5,
    .leave = PartyCliLeave,
    .setMode = PartyCliSendMsgA3,
    .acceptRedirect = PartyCliSendMsgAF,
    .removeHero = RemoveHero,
    .removeAllHeroes = RemoveAllHeroes,
    .isPet = IsPet,
    .displayFlags = DisplayFlags,
    .hotkeyText = HotkeyText,
    .agentPlayer = AvGetPlayerId,
    .agentInvitable = AvTestCharFlag10,
    .playerInOwnParty = PlayerInOwnParty,
    .playerInvited = PlayerInvited,
    .henchmanInOwnParty = HenchmanInOwnParty,
};
const PtSvcProcs* s_ptSvc = &s_ptSvcDefaults;

constexpr PtPartProcs s_ptPartsDefaults = {
    .playerEntry = PtPlayerEntryProc,
    .henchmanEntry = PtHenchmanEntryProc,
    .inviteEntry = PtPartyEntryProc,
    .teamAgentEntry = PtTeamAgentEntryProc,
    .formation = PtFormationProc,
    .observe = PtObservePanelProc,
};
const PtPartProcs* s_ptParts = &s_ptPartsDefaults;
constexpr uint32_t MISSING_PARTS = 8;
// One flag for each part number, so that a miss of one part does not affect the log line of
// another.
std::atomic<bool> s_missPart[MISSING_PARTS];

} // namespace ptutil
using namespace ptutil;

// Keeps the pointer and copies nothing, so the table must live until another one is installed.
// Null brings back the defaults, which is why PtSvc can dereference without a check.
void PtSvcInstall(const PtSvcProcs* procs) {
    s_ptSvc = procs ? procs : &s_ptSvcDefaults;
}
const PtSvcProcs& PtSvc() {
    return *s_ptSvc;
}
// The same contract as PtSvcInstall: the table is borrowed, and null restores the defaults.
void PtPartsInstall(const PtPartProcs* procs) {
    s_ptParts = procs ? procs : &s_ptPartsDefaults;
}
const PtPartProcs& PtParts() {
    return *s_ptParts;
}
void PtLogMissingPart(uint32_t part, const char* what) {
    // The range test has to come first because it keeps the index inside the flag array. A part
    // number of 8 or more logs nothing.
    if (part < MISSING_PARTS && UpcallFirstMiss(&s_missPart[part]))
        LogMissingService("Party windows: no %s yet; it is not shown", what);
}

// Each message has its own record type, so the party is read through the matching one. On a null
// record or an unknown message the result is false and *party stays unchanged.
bool PtPartyOfMessage(uint32_t msgId, const void* p1, uint32_t* party) {
    if (!p1)
        return false;
    uintptr_t index = 0;
    switch (msgId) {
    case PT_MSG_HENCHMAN_ADDED:
        // The record types carry the party service's names, so a henchman message uses the hero
        // record and the hero messages further down use the henchman ones.
        index = static_cast<const UiMsgPartyHeroJoined*>(p1)->party;
        break;
    case PT_MSG_HENCHMAN_REMOVED:
    case PT_MSG_PLAYER_REMOVED:
    case PT_MSG_TEAM_AGENT_REMOVED:
        index = static_cast<const UiMsgPartyMemberLeft*>(p1)->party;
        break;
    case PT_MSG_HENCHMEN_CLEARED:
        index = static_cast<const UiMsgPartyIndex*>(p1)->party;
        break;
    case PT_MSG_HERO_ADDED:
        index = static_cast<const UiMsgPartyHenchmanAdded*>(p1)->party;
        break;
    case PT_MSG_HERO_REMOVED:
        index = static_cast<const UiMsgPartyHenchmanRemoved*>(p1)->party;
        break;
    case PT_MSG_PLAYER_ADDED:
        index = static_cast<const UiMsgPartyPlayer*>(p1)->party;
        break;
    case PT_MSG_ADDED_COUNT:
        index = static_cast<const UiMsgPartyValue*>(p1)->party;
        break;
    case PT_MSG_TEAM_AGENT_ADDED:
        index = static_cast<const UiMsgPartyAllyAdded*>(p1)->party;
        break;
    default:
        return false;
    }
    *party = uint32_t(index);
    return true;
}

void* PtInviteCreateValue(uint32_t party) {
    // The party number itself travels in the pointer and must never be dereferenced. PtInviteParty
    // turns it back.
    return reinterpret_cast<void*>(uintptr_t(party));
}
uint32_t PtInviteParty(void* const* createRecord) {
    // A missing record gives 0, the same answer as a stored party 0.
    return createRecord ? uint32_t(reinterpret_cast<uintptr_t>(createRecord[0])) : 0;
}

bool PtIsPartyMessage(uint32_t msgId) {
    for (uint32_t msg : PT_PARTY_MESSAGE_SET)
        if (msg == msgId)
            return true;
    return false;
}
void PtRegisterPartyMessages(uint32_t frameId) {
    for (uint32_t msg : PT_PARTY_MESSAGE_SET)
        FrameRegisterMsg(frameId, msg);
}
void PtUnregisterPartyMessages(uint32_t frameId) {
    for (uint32_t msg : PT_PARTY_MESSAGE_SET)
        FrameUnregisterMsg(frameId, msg);
}

// The player goes into the high 16 bits and the hero's agent into the low 16: player 5 and agent
// 300 give 0x0005012C. An id that does not fit would spill into the other half, so it is refused
// and *key is left alone.
bool PtHeroKeyPack(uint32_t playerId, uint32_t heroAgentId, uint32_t* key) {
    if (playerId >= HERO_KEY_LIMIT || heroAgentId >= HERO_KEY_LIMIT)
        return false;
    *key = (playerId << 16) | heroAgentId;
    return true;
}
void PtHeroKeyUnpack(uint32_t key, uint32_t* playerId, uint32_t* heroAgentId) {
    *playerId = key >> 16;
    *heroAgentId = key & 0xFFFF;
}

uint32_t PtSearchCategoryAt(uint32_t position) {
    // Any position past the last gives the end mark, which callers can use to stop a loop without
    // knowing the count.
    return position < std::size(CATEGORY_ORDER) ? CATEGORY_ORDER[position] : PT_SEARCH_CATEGORY_END;
}
int32_t PtSearchCategoryPosition(uint32_t category) {
    for (uint32_t position = 0;; ++position) {
        const uint32_t at = PtSearchCategoryAt(position);
        // The end is tested before the match, so looking for the end mark itself gives -1 and not
        // a position. Category 4, for example, is found at position 3.
        if (at == PT_SEARCH_CATEGORY_END)
            return -1;
        if (at == category)
            return int32_t(position);
    }
}
uint32_t PtSearchCategoryTitle(uint32_t category) {
    return category < std::size(CATEGORY_TITLES) ? CATEGORY_TITLES[category] : TEXT_EMPTY_TITLE;
}

uint32_t PtPartySize(uint32_t party) {
    // Players, heroes and added members come from the helper below; only the henchmen are added
    // here.
    return PtPartySizeWithoutHenchmen(party) + PtSvc().henchmanCount(party);
}
uint32_t PtPartySizeWithoutHenchmen(uint32_t party) {
    const PtSvcProcs& svc = PtSvc();
    return svc.playerCount(party) + svc.heroCount(party) + svc.addedCount(party);
}

bool PtPartyDisplayName(uint32_t party, CArray<char16_t>* text) {
    // Cleared before any check, so a caller that ignores a false result has an empty text and not
    // an old one.
    text->Clear();
    const char16_t* name = PtSvc().partyName(party);
    // The name is used as coded text below, so one that does not validate is treated like a
    // missing name.
    if (!name || !*name || !TextValidateCoded(name))
        return false;
    // A nonzero value selects the text that combines it with the name; otherwise the name stands
    // alone. The closing 0 ends the list of parameter pairs.
    if (const uint32_t value = PtSvc().partyInfoValue(party))
        TextBufferEncode(text, TEXT_NAMED_PARTY, TEXT_PARAM_NUM1, value, TEXT_PARAM_CODED1, name,
                         0);
    else
        TextBufferAppendCoded(text, name);
    return true;
}

uint32_t PtTeamColor(uint32_t colorId) {
    // Replaces whatever alpha the colour had: 0xFF3366CC becomes 0xBE3366CC.
    return (PtSvc().teamPrimaryColor(colorId) & 0x00FFFFFF) | COLOR_ALPHA;
}
uint32_t PtPartyColor(uint32_t party) {
    const uint32_t colorId = party ? PtSvc().partyColor(party) : 0;
    // 0 means no colour. It cannot be mistaken for a real one, since PtTeamColor always sets a
    // nonzero alpha.
    return colorId ? PtTeamColor(colorId) : 0;
}

PtInviteTarget PtInviteTargetOf(uint32_t agent) {
    const PtSvcProcs& svc = PtSvc();
    if (!agent)
        return {PT_INVITE_NONE, 0};
    // An agent that belongs to a player is settled in this branch and never reaches the henchman
    // test. The target then carries the player id, whereas an invitable agent is returned by its
    // agent id.
    if (const uint32_t player = svc.agentPlayer(agent)) {
        if (svc.playerInOwnParty(player) || svc.playerInvited(player))
            return {PT_INVITE_NONE, 0};
        return {PT_INVITE_PLAYER, player};
    }
    if (svc.agentInvitable(agent) && !svc.henchmanInOwnParty(agent))
        return {PT_INVITE_AGENT, agent};
    return {PT_INVITE_NONE, 0};
}

bool PtPartyControlsAllowed(uint32_t missionFlags) {
    return (missionFlags & MISSION_FLAG_NO_PARTY_CONTROLS) == 0;
}
bool PtHasEnterButton(uint32_t missionType, uint32_t missionFlags) {
    // The range test comes first because shifting a 32-bit value by 32 or more is undefined. For
    // type 4 the shift gives 0x9BF, whose lowest bit is set; for type 2 it gives 0x26FC, whose
    // lowest bit is clear.
    return missionType < 32 && (ENTER_BUTTON_TYPES >> missionType) & 1 &&
           !(missionFlags & MISSION_FLAG_NO_ENTER);
}
bool PtIsCountdownEntry(uint32_t missionType, uint32_t mapKind) {
    return (missionType == MISSION_TYPE_GUILD_HALL || missionType == MISSION_TYPE_COUNTDOWN) &&
           mapKind == PT_MAP_OUTPOST;
}

uint32_t PtPlateStyles(uint32_t entryStyles) {
    // Every plate gets these four styles, and three bits of the entry's style each add one more:
    // 0x3000, for example, adds the no-dot and team colour styles. Other entry bits are dropped.
    uint32_t styles = AGENT_STATUS_STYLE_PLACEHOLDER | AGENT_STATUS_STYLE_TRACK_VIEW |
                      AGENT_STATUS_STYLE_SHOW_HEALTH | AGENT_STATUS_STYLE_HIGHLIGHT;
    if (entryStyles & 0x1000)
        styles |= AGENT_STATUS_STYLE_NO_DOT;
    if (entryStyles & 0x2000)
        styles |= AGENT_STATUS_STYLE_TEAM_COLOR;
    if (entryStyles & 0x4000)
        styles |= AGENT_STATUS_STYLE_FLAT;
    return styles;
}

int PtAgentPlateProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Naming GmAgentStatusProc as the base class makes this a thin layer over the status plate.
    // Apart from the measuring below, messages go to that base unchanged.
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS) {
        if (p1)
            static_cast<FrameBaseQuery*>(p1)->baseProc = GmAgentStatusProc;
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_MEASURE && p1) {
        // The base has to run first because it fills in the size that is adjusted afterwards.
        const int result = FrameCallBaseProc(hdr, p1, p2);
        Coord2f* size = static_cast<const FrameMsgMeasure*>(p1)->result;
        // Above a scale of 1 the plate gets 4 units more height. The rounding comes after that, so
        // the final height falls on a whole pixel.
        if (FrameGetScale() > 1.0f)
            size->y += 4.0f;
        size->y = FrameRoundUpToPixel(size->y);
        return result;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
