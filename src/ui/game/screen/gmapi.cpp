/*
 * Answers small questions for the game-screen windows, mostly by asking other services through a
 * replaceable table of function pointers. The ownership tests first reject id 0, then accept
 * anything for an observer, and only then compare with the local player, the controlled agent and
 * the party. Party members count only while the controlled agent is dead. The text and frame
 * helpers work from their arguments and do not use the table.
 */
#include "ui/game/screen/gmapi.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "agentview/avapi.h"
#include "agentview/avmgr.h"
#include "agentview/avview.h"
#include "game/char/chcliapi.h"
#include "game/mission/mscliapi.h"
#include "game/party/pycliparty.h"


namespace {

// The three Has functions reduce the party lookups to yes or no and drop the extra result, so that
// they fit the signatures in GmApiProcs.
bool HasPlayer(uint32_t party, uint32_t player) {
    uint32_t index = 0;
    return PartyCliFindPlayer(party, player, &index) != 0;
}
bool HasHero(uint32_t party, uint32_t agent) {
    uint32_t index = 0;
    return PartyCliFindHero(party, agent, &index) != 0;
}
bool HasHenchman(uint32_t party, uint32_t agent) {
    uint32_t owner = 0;
    return PartyCliFindHenchman(party, agent, &owner) != 0;
}

constexpr GmApiProcs s_defaults = {
    .MissionCliIsObserver = MissionCliIsObserver,
    .MissionCliGetPlayerId = MissionCliGetPlayerId,
    .CharCliAgentGetControlled = CharCliAgentGetControlled,
    .PartyCliGetOwnPartyId = PartyCliGetOwnPartyId,
    .PartyCliHasPlayer = HasPlayer,
    .PartyCliHasHero = HasHero,
    .PartyCliHasHenchman = HasHenchman,
    .AvGetAgentFlags = AvGetAgentFlags,
    .AvGetPlayerId = AvGetPlayerId,
};
// Constant initialization makes the table usable even from the static initializers of other source
// files.
constinit CUpcall<GmApiProcs> s_api(&s_defaults);

// One row of the item-type names: the text with flag A, with flag B, and with neither. A
// row without its own flag-A text falls through to the flag-B column.
struct ItemTypeName {
    uint32_t type;
    uint32_t withA;
    uint32_t withB;
    uint32_t plain;
};
// Marks a missing flag-A text and is never returned for that column. Type 12 with both flags gives
// 39659, but with flag A alone it reaches the plain column and gives GM_TEXT_NONE.
constexpr uint32_t NEXT_COLUMN = 0;
constexpr ItemTypeName s_itemTypeNames[] = {
    {0, 53717, 8629, 8629},
    {2, 8624, 8636, GM_TEXT_NONE},
    {4, 53717, 8629, 8629},
    {5, 8625, 8637, GM_TEXT_NONE},
    {7, 53717, 8629, 8629},
    {12, NEXT_COLUMN, 39659, GM_TEXT_NONE},
    {13, 53717, 8629, 8629},
    {15, 8626, 8638, GM_TEXT_NONE},
    {16, 53717, 8629, 8629},
    {19, 53717, 8629, 8629},
    {22, NEXT_COLUMN, 39660, GM_TEXT_NONE},
    {24, NEXT_COLUMN, 39661, GM_TEXT_NONE},
    {26, 8627, 8639, GM_TEXT_NONE},
    {27, 8628, 8640, GM_TEXT_NONE},
    {32, 21694, 21697, GM_TEXT_NONE},
    {35, 39535, 39539, GM_TEXT_NONE},
    {36, 39536, 39540, GM_TEXT_NONE},
};
constexpr uint32_t TEXT_ITEM_ALL = 39906;

// The local player's character is dead.
bool ControlledIsDead(const GmApiProcs& api) {
    return (api.AvGetAgentFlags(api.CharCliAgentGetControlled()) & CHAR_STATUS_DEAD) != 0;
}

// Without a local player the answer is no, even for a party member. With own player 7, player 7
// passes at once, while player 8 passes only if the controlled agent is dead and 8 is in the own
// party.
bool IsOwnOrDeadPartyPlayer(const GmApiProcs& api, uint32_t playerId) {
    const uint32_t own = api.MissionCliGetPlayerId();
    if (!own)
        return false;
    if (playerId == own)
        return true;
    return ControlledIsDead(api) && api.PartyCliHasPlayer(api.PartyCliGetOwnPartyId(), playerId);
}

} // namespace

void GmApiInstall(const GmApiProcs* procs) {
    s_api.Install(procs);
}
const GmApiProcs& GmApi() {
    return s_api.Get();
}

uint32_t GmAgentViewType(uint32_t agentId) {
    const IAgentView::CAgentView* view = ManagerFindAgent(agentId);
    return view ? view->Type() : 0;
}

// Counts UTF-16 units up to the terminator, so a surrogate pair counts as two. Twenty units give 1
// + 20 * 0.075 = 2.5 seconds, and an empty text gives 1. The text must not be null.
float GmTextDisplaySeconds(const char16_t* text) {
    ASSERT(text);
    size_t length = 0;
    while (text[length])
        ++length;
    return 1.0f + 0.075f * float(length);
}

uint32_t GmItemTypeGetTextId(uint32_t itemType, uint32_t nameFlags) {
    // Tested before the table, so it wins over the other flags and also applies to types that have
    // no row.
    if (nameFlags & GM_ITEM_NAME_FLAG_ALL)
        return TEXT_ITEM_ALL;
    for (const ItemTypeName& row : s_itemTypeNames) {
        if (row.type != itemType)
            continue;
        // Flag A has priority over flag B: type 2 with both gives 8624, not 8636.
        if ((nameFlags & GM_ITEM_NAME_FLAG_A) && row.withA != NEXT_COLUMN)
            return row.withA;
        if (nameFlags & GM_ITEM_NAME_FLAG_B)
            return row.withB;
        return row.plain;
    }
    return GM_TEXT_NONE;
}

bool GmPlayerIsOwnOrPartyMember(uint32_t playerId) {
    // Comes before the observer test, so id 0 is refused even for an observer.
    if (!playerId)
        return false;
    const GmApiProcs& api = GmApi();
    if (api.MissionCliIsObserver())
        return true;
    return IsOwnOrDeadPartyPlayer(api, playerId);
}

bool GmAgentIsOwnOrPartyMember(uint32_t agentId) {
    if (!agentId)
        return false;
    const GmApiProcs& api = GmApi();
    if (api.MissionCliIsObserver())
        return true;
    // An agent that belongs to a player is settled by that player alone; the hero and henchman
    // tests below are reached only by agents without one.
    if (const uint32_t player = api.AvGetPlayerId(agentId))
        return IsOwnOrDeadPartyPlayer(api, player);
    const uint32_t controlled = api.CharCliAgentGetControlled();
    if (!controlled)
        return false;
    // Covers a controlled agent for which no player id is reported.
    if (agentId == controlled)
        return true;
    if (!ControlledIsDead(api))
        return false;
    const uint32_t party = api.PartyCliGetOwnPartyId();
    return api.PartyCliHasHero(party, agentId) || api.PartyCliHasHenchman(party, agentId);
}

// The walk starts at the parent, so frameId itself is not returned even when it has the class.
uint32_t GmFindAncestorWithClass(uint32_t frameId, FrameProc proc) {
    for (uint32_t frame = FrameGetParent(frameId); frame; frame = FrameGetParent(frame))
        if (FrameHasClass(frame, proc))
            return frame;
    return 0;
}
