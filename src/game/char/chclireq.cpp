// The controlled character and the player's requests: the checks made before a request leaves
// and the client message each one becomes.
#include <cmath>

#include "base/rtl/log.h"
#include "map/map.h"
#include "map/mapquery.h"
#include "game/char/chcli_local.h"
#include "game/char/chclipeer.h"
#include "game/char/chcliview.h"
#include "const/const.h"
#include "game/mission/mscliapi.h"

namespace {

// Hero 0 is reserved: the add and remove requests assert against it, so a usable hero number
// starts at 1.
constexpr uint32_t CHAR_HERO_UNUSED = 0;
constexpr uint32_t CHAR_SKILL_TYPE_NONE = 0;
// CharCliSkillBarCheckUse refuses this type, like type 0, before anything is stopped or sent.
constexpr uint32_t CHAR_SKILL_TYPE_PASSIVE = 17;
// Skills of this type leave as message 0x2e, the others as 0x4d.
constexpr uint32_t CHAR_SKILL_TYPE_ALT_USE = 14;
// A skill with this bit set is sent without stopping the character first.
constexpr uint32_t CHAR_SKILL_FLAG_NO_STOP = 0x800000;

// The lookup is made afresh on each call, and null covers both a missing context and a context
// with no controlled character, so callers need a single test.
CharClient::CChar* Controlled() {
    CharCliContext* context = CharCliCtx();
    return context ? context->playerControlledChar : nullptr;
}

// The gate for requests that need a character able to act: a dead one counts as absent and the
// request is dropped silently. Requests that must still work while dead test Controlled instead,
// and some senders below test neither.
CharClient::CChar* Living() {
    CharClient::CChar* character = Controlled();
    return character && !character->IsDead() ? character : nullptr;
}

// Living, and the controlled character stops before the action.
bool LivingStops() {
    // The stop is a side effect of the test, made only once the character is known to be alive.
    // Callers use the result directly as the condition for sending, so a false result means that
    // nothing was stopped and nothing is sent.
    CharClient::CChar* character = Living();
    if (!character)
        return false;
    character->StopWalking();
    return true;
}

// The rectangle is read as minimum x, minimum y, maximum x, maximum y, and is half open: with 0,
// 0, 100, 100 the point (0, 0) is inside and (100, 50) is outside. A NaN coordinate fails its
// comparisons and counts as outside.
bool InsideMap(float x, float y) {
    float rect[4];
    MapGetRect(rect);
    return x >= rect[0] && x < rect[2] && y >= rect[1] && y < rect[3];
}

// Used when a local walk is refused. The position is read after the stop, so it is the resting
// place that gets tested; only when that place cannot be snapped to a path are all agents
// resynchronised, not just this one.
void StopAndResync(CharClient::CChar* character) {
    character->StopWalking();
    AgentPoint position;
    AgentGetPosition(&position, character->m_agent);
    if (!MapCanSnapToPath(position))
        AgentResyncAll();
}

// The row comes from forward (positive, negative, neither) and the column from sideways (negative,
// zero, positive). Forward 1 with sideways 0 gives row 0, column 1, kind 1; forward -1 with
// sideways 0.5 gives row 1, column 2, kind 6. No input on either axis also gives kind 1, the same
// as straight ahead.
uint32_t MoveKind(float forward, float sideways) {
    const int side = sideways < 0.0f ? 0 : sideways == 0.0f ? 1 : 2;
    static constexpr uint32_t KINDS[3][3] = {{2, 1, 3}, {5, 4, 6}, {7, 1, 8}};
    const int row = forward > 0.0f ? 0 : forward < 0.0f ? 1 : 2;
    return KINDS[row][side];
}

// The message word holds only the address, not the contents, so the array or string must stay
// alive at least until CharCliSend returns.
uintptr_t Ptr(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

} // namespace

CharClient::CChar* CharCliGetControlledChar() {
    return Controlled();
}

// Both elements are written in every case, with zeros when there is no controlled character. A
// dead character still reports its goal, although CharCliControlledSetGoal refuses to change it.
void CharCliControlledGetGoal(float goal[2]) {
    const CharClient::CChar* character = Controlled();
    goal[0] = character ? character->m_goal[0] : 0.0f;
    goal[1] = character ? character->m_goal[1] : 0.0f;
}

void CharCliControlledSetGoal(const float goal[2]) {
    if (CharClient::CChar* character = Living())
        character->SetGoalDirection(goal[0], goal[1]);
}

// A zero m_lastMotion means no motion was recorded and gives false whatever the clock says. The
// limit is exclusive: for a motion at 10000, time 12499 is still recent and 12500 is not.
bool CharCliControlledRecentAction() {
    const CharClient::CChar* character = Controlled();
    return character && character->m_lastMotion && AgentGetTime() - character->m_lastMotion < 2500;
}

// The masked bits are returned in place, not reduced to 0 or 1, so compare the result with zero
// rather than with 1.
uint32_t CharCliControlledGetMoveFlag() {
    const CharClient::CChar* character = Controlled();
    return character ? (character->m_flags & CharClient::CChar::FLAG_HELD) : 0;
}

// Unlike CharCliControlledTurn, this also reaches a dead character.
void CharCliCameraSetControlled(bool on) {
    if (CharClient::CChar* character = Controlled())
        character->SetCameraTurn(on);
}

void CharCliControlledTurn(float rotation) {
    // The range is asserted before the character is looked up, so a bad rotation is reported even
    // when nobody is there to turn.
    ASSERTMSG(rotation >= -1.0f && rotation <= 1.0f, "(rotation >= -1.0f) && (rotation <= 1.0f)");
    if (CharClient::CChar* character = Living())
        character->SetTurnInput(rotation);
}

// Walks locally first, then reports to the server if send is set. A refused local walk stops the
// character and may resynchronise, but does not hold back the message; send controls the message
// alone, not the local movement.
void CharCliWalkInDirection(const float direction[2], float scale, float forward, float sideways,
                            bool send) {
    CharClient::CChar* character = Living();
    if (!character)
        return;
    // Taken before the walk begins, because the message must carry the point the displacement is
    // measured from.
    AgentPoint start;
    AgentGetPosition(&start, character->m_agent);
    // The displacement is the direction stretched by scale: direction (0.6, 0.8) with scale 10
    // gives (6, 8). The local walk receives both vectors, the message only the displacement.
    const float displacement[2] = {direction[0] * scale, direction[1] * scale};
    const uint32_t kind = MoveKind(forward, sideways);
    if (!character->WalkInDirection(start, direction, displacement, kind))
        StopAndResync(character);
    if (send)
        CharCliSend({0x44, CharCliFloatWord(start.x), CharCliFloatWord(start.y), start.plane,
                     CharCliFloatWord(displacement[0]), CharCliFloatWord(displacement[1]), kind});
}

// A point outside the map is dropped before any local movement. Otherwise message 0x45 carries the
// destination, not the starting point, and leaves even if the local walk was refused.
void CharCliWalkToPoint(const AgentPoint& point) {
    CharClient::CChar* character = Living();
    if (!character || !InsideMap(point.x, point.y))
        return;
    if (!character->WalkToPoint(point))
        StopAndResync(character);
    CharCliSend({0x45, CharCliFloatWord(point.x), CharCliFloatWord(point.y), point.plane});
}

// Meant to be called repeatedly: it sends only when the position differs enough from the last one
// reported, and remembers what it sent for the next comparison.
void CharCliControlledReportPosition() {
    CharClient::CChar* character = Living();
    CharCliContext* context = CharCliCtx();
    if (!character || !context)
        return;
    AgentPoint position;
    AgentGetPosition(&position, character->m_agent);
    // This is a reference into the context, so the comparison has to be finished before
    // lastReportedPosition is overwritten below. The axes are tested separately: from (10, 10), a
    // move to (10.9, 10.9) is not reported, while a move to (11, 10) is. A change of plane is
    // enough by itself.
    const AgentPoint& last = context->lastReportedPosition;
    // The never-reported position is infinite, so any real one differs by more than 1.
    const bool moved = !(std::fabs(position.x - last.x) < 1.0f) ||
                       !(std::fabs(position.y - last.y) < 1.0f) || position.plane != last.plane;
    if (!moved)
        return;
    context->lastReportedPosition = position;
    // The extra field takes no part in the comparison or the message, so the stored copy does not
    // keep it.
    context->lastReportedPosition.extra = 0;
    character->ReleaseTrack();
    CharCliSend({0x4e, CharCliFloatWord(position.x), CharCliFloatWord(position.y), position.plane});
}

// Tests Controlled rather than Living, so death does not block the request. The weapon kind must
// be a bundle and the first equipment entry must be filled.
void CharCliControlledDropBundle() {
    const CharClient::CChar* character = Controlled();
    if (character && character->m_weaponKind == CHAR_ITEM_TYPE_BUNDLE && character->m_equipment[0])
        CharCliSend({0x35});
}

void CharCliSendGameAction2f() {
    if (Living())
        CharCliSend({0x2f});
}

// Skills.

uint32_t CharCliSkillCheckTarget(uint32_t type, uint32_t target) {
    // Answers whether a skill of the given target kind accepts this agent. An unknown agent or a
    // missing context gives 0 before the controlled character is asserted, so that assertion
    // matters only once the target has been found.
    ASSERTMSG(target, "targetAgent");
    CharCliContext* context = CharCliCtx();
    const CharClient::CChar* self = Controlled();
    const CharClient::CChar* other = CharCliCharFind(target);
    if (!context || !other)
        return 0;
    ASSERTMSG(self, "controlledAgent");
    const bool isSelf = other == self;
    const bool alive = !other->IsDead();
    const bool friendly = CharCliAllegianceIsFriendly(CharCliAgentUpdateView(target));
    const CharCliClassRecord* record = CharCliClassFind(context, other->m_classId);
    // Without a class record the flags are 0, so the kinds that need a class flag (9, 11, 14, 18
    // and 19) refuse the target.
    const uint32_t flags = record ? record->flags : 0;
    const bool player = other->IsPlayer();
    switch (type) {
    case 0:
        return alive && isSelf;
    case 1:
        return alive;
    case 2:
        return alive && !isSelf;
    case 3:
        return friendly && alive;
    case 4:
        return friendly && alive && !isSelf;
    case 5:
    case 16:
        // Only allegiance and life count here; there is no separate test against targeting
        // oneself.
        return !friendly && alive;
    case 6:
        // A dead party member other than oneself. Kind 15 is the wider counterpart, asking for
        // friendly allegiance instead of party membership.
        return !alive && !isSelf && CharCliPartyHasMember(target, other->m_classId);
    case 7:
        return !alive && CharCliPetOwnedBy(target, self->m_agent);
    case 8:
    case 10:
        // Known kinds that accept no agent. They are listed so that they do not reach the default
        // case, which logs an error.
        return 0;
    case 9:
        return alive && (flags & 0x200);
    case 11:
        // The target must be dead, have status bit 0x4 clear and belong to a class with flag 0x8.
        return !alive && !(other->m_status & 0x4) && (flags & 0x8);
    case 12:
        return alive && player;
    case 13:
        return alive && player && !isSelf;
    case 14:
        return friendly && alive && (flags & 0x100);
    case 15:
        return friendly && !alive && !isSelf;
    case 18:
        return friendly && alive && (flags & 0x4000);
    case 19:
        return alive && (flags & 0x4000);
    default:
        // The kind is a skill's, read from the data archive: an unknown one accepts nothing.
        LogMsg(LOG_ERROR, "CharCliSkillCheckTarget: target kind %u unknown, no target accepted",
               unsigned(type));
        return 0;
    }
}

// Turns a hot key into a skill request, passing through map state, slot, slot query and skill type
// in turn; the first failure returns without stopping the character or sending. The agent names
// whose skill bar is read, while the character tested and stopped is always the controlled one.
void CharCliSkillBarCheckUse(uint32_t agent, uint32_t hotKey, uint32_t target, uint32_t value) {
    ASSERTMSG(hotKey < CHAR_SKILL_HOTKEYS, "hotKey < CHAR_SKILL_HOTKEYS");
    CharClient::CChar* character = Living();
    if (CharCliMissionMap() != 1 || !character)
        return;
    // Both start at 0 so that a slot lookup that writes nothing reads as an empty slot and ends
    // the request.
    uint32_t skill = 0, copy = 0;
    CharCliSkillBarGetSlot(agent, hotKey, &skill, &copy);
    if (!skill || CharCliSkillBarQueryC(agent, hotKey))
        return;
    uint32_t type = 0, skillFlags = 0;
    if (!CharCliSkillGetType(skill, &type, &skillFlags) || type == CHAR_SKILL_TYPE_NONE ||
        type == CHAR_SKILL_TYPE_PASSIVE)
        return;
    // The stop is skipped if either the type is in the set or the skill carries the flag; both
    // must be absent for the character to halt.
    if (!CharCliSkillTypeInSet(type) && !(skillFlags & CHAR_SKILL_FLAG_NO_STOP))
        character->StopWalking();
    // The pending entry is added only after every check has passed, so no refused use leaves one
    // behind. It uses the same skill and copy pair as the message.
    CharCliSkillPendingAdd(agent, skill, copy);
    // Only the low byte of value is sent: 0x1FF becomes 0xFF. The casts give both message numbers
    // the unsigned word type, since an int chosen at run time would be a narrowing conversion
    // inside the braces.
    CharCliSend({type == CHAR_SKILL_TYPE_ALT_USE ? uintptr_t(0x2e) : uintptr_t(0x4d), skill, copy,
                 target, value & 0xFF});
}

// Requests.

void CharCliHeroSetAiMode(uint32_t agent, uint32_t mode) {
    ASSERTMSG(mode < CHAR_AI_MODES, "mode < CHAR_AI_MODES");
    CharCliSend({0x17, agent, mode});
}

void CharCliHeroSetTarget(uint32_t agent, uint32_t target) {
    CharCliSend({0x18, agent, target});
}

void CharCliHeroCancelCommand(uint32_t agent) {
    CharCliSend({0x19, agent});
}

void CharCliSkillBarSendHotKey(uint32_t agent, uint32_t hotKey) {
    ASSERTMSG(hotKey < CHAR_SKILL_HOTKEYS, "hotKey < CHAR_SKILL_HOTKEYS");
    CharCliSend({0x1b, agent, hotKey});
}

void CharCliHeroRequestAdd(uint32_t hero) {
    ASSERTMSG(hero < HEROES, "hero < HEROES");
    ASSERTMSG(hero != CHAR_HERO_UNUSED, "hero != HERO_UNUSED");
    // In any other map state the request is dropped without a word to the caller.
    if (CharCliMissionMap() == 0)
        CharCliSend({0x21, hero});
}

void CharCliHeroRequestRemove(uint32_t hero) {
    ASSERTMSG(hero <= HEROES, "hero <= HEROES");
    ASSERTMSG(hero != CHAR_HERO_UNUSED, "hero != HERO_UNUSED");
    if (CharCliMissionMap() == 0)
        CharCliSend({0x22, hero});
}

void CharCliSendObserveFlag(uint32_t flag) {
    CharCliSend({0x23, flag});
}

void CharCliSendEffectCancel(uint32_t agent, uint32_t value) {
    CharCliSend({0x24, agent, value});
}

void CharCliSendEffectAction(uint32_t agent, uint32_t value) {
    CharCliSend({0x25, agent, value});
}

void CharCliSendAgentCall(uint32_t code, uint32_t agent) {
    CharCliSend({0x26, code, agent});
}

void CharCliSkillMonitorSend(uint32_t agent, uint32_t value) {
    CharCliSend({0x2b, agent, value});
}

void CharCliWeaponSetSend(uint32_t agent, uint32_t a, uint32_t b) {
    CharCliSend({0x2c, agent, a, b});
}

// Asks for a game map and a controlled character but not a living one, which is why it stops the
// character itself instead of using LivingStops.
void CharCliSendCoreAction0(uint32_t agent, uint32_t value) {
    CharClient::CChar* character = Controlled();
    if (!CharCliInGameMap() || !character)
        return;
    character->StopWalking();
    CharCliSend({0x2d, agent, value});
}

void CharCliEffectSend(uint32_t value) {
    if (Controlled())
        CharCliSend({0x30, value});
}

// Short form that supplies 1 as the flag; the map check is left to the two-argument overload.
void CharCliSendViewAction(uint32_t value) {
    CharCliSendViewAction(value, 1);
}

void CharCliSendViewAction(uint32_t value, uint32_t flag) {
    if (CharCliInGameMap())
        CharCliSend({0x33, value, flag});
}

void CharCliSendGameAction36(uint32_t value) {
    CharCliSend({0x36, value});
}

void CharCliItemSendUseA(uint32_t item) {
    CharCliSend({0x37, item});
}

void CharCliItemSendUseB(uint32_t agent, uint32_t item) {
    CharCliSend({0x38, agent, item});
}

void CharCliWeaponSetSendSlot(uint32_t slot) {
    CharCliSend({0x39, slot});
}

void CharCliSendCoreAction1(uint32_t agent) {
    if (LivingStops())
        CharCliSend({0x3a, agent});
}

// A count above 4 is cut, not refused: with 6 values the first 4 are announced and the rest
// ignored. The values array must hold at least the count that remains.
void CharCliGuildSendAddService(uint32_t gold, uint32_t service, uint32_t count,
                                const uint32_t* values) {
    if (count > 4)
        count = 4;
    if (Living())
        CharCliSend({0x3b, gold, service, count, Ptr(values)});
}

void CharCliGuildSendAdjustFaction(uint32_t a, uint32_t b, uint32_t c) {
    if (Living())
        CharCliSend({0x3c, a, b, c});
}

void CharCliGuildSendRegister(uint32_t a, const char16_t* name, const char16_t* tag) {
    if (Living())
        CharCliSend({0x3d, a, Ptr(name), Ptr(tag)});
}

// Each of the five bytes is widened into a message word of its own, so the array is read here and
// no pointer to it is sent.
void CharCliGuildSendTabard(uint32_t a, const uint8_t bytes[5], uint32_t word, uint32_t last) {
    if (Living())
        CharCliSend({0x3f, a, bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], word, last});
}

void CharCliSendCoreAction2(uint32_t agent, uint32_t value) {
    if (LivingStops())
        CharCliSend({0x40, agent, value});
}

void CharCliNpcSendChoice(uint32_t value) {
    if (Living())
        CharCliSend({0x42, value});
}

void CharCliSkillSendPlace(uint32_t value) {
    if (Living())
        CharCliSend({0x43, value});
}

void CharCliSendCoreAction3(uint32_t agent, uint32_t value) {
    if (LivingStops())
        CharCliSend({0x46, agent, value});
}

void CharCliSendAnnouncementChoice(uint32_t agent, uint32_t value) {
    CharCliSend({0x48, agent, value});
}

void CharCliSendGameAction49(uint32_t agent) {
    CharCliSend({0x49, agent});
}

void CharCliMapSendTravel(uint32_t value) {
    CharCliSend({0x4a, value});
}

void CharCliSendGameAction4b(uint32_t value) {
    CharCliSend({0x4b, value});
}

// The size limit is asserted even when there is no controlled character. The data travels by
// address and must hold the given number of bytes; a dead character may still send it.
void CharCliPrefSendData(uint32_t bytes, const void* data) {
    ASSERTMSG(bytes <= 256, "bytes <= sizeof(message.data)");
    if (Controlled())
        CharCliSend({0x4c, bytes, Ptr(data)});
}

void CharCliSendMapPoint(const AgentPoint& point) {
    if (InsideMap(point.x, point.y) && Living())
        CharCliSend({0x4f, CharCliFloatWord(point.x), CharCliFloatWord(point.y), point.plane});
}

void CharCliSendTargetAction(uint32_t agent) {
    if (LivingStops())
        CharCliSend({0x50, agent});
}

// Chooses between two messages: 0x51, which lists items only, and 0x54, which adds a byte count
// per item. Everything is checked before either is sent, so a refused transaction sends nothing.
void CharCliTransactItems(uint32_t kind, uint32_t giveValue, uint32_t giveCount,
                          const uint32_t* giveItems, const uint32_t* giveQuantities,
                          uint32_t recvValue, uint32_t recvCount, const uint32_t* recvItems,
                          const uint32_t* recvQuantities) {
    // These limits also protect the fixed byte arrays further down, which are filled up to the two
    // counts.
    ASSERTMSG(giveCount <= CHAR_MAX_TRANSACT_ITEM_COUNT,
              "giveItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT");
    ASSERTMSG(recvCount <= CHAR_MAX_TRANSACT_ITEM_COUNT,
              "recvItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT");
    if (!Living())
        return;
    // Quantities that all equal the stacks' counts say nothing: they are not sent.
    bool giveDiffers = false;
    // Only the give side is compared with the stacks. Stacks of 5 and 10 with quantities 5 and 10
    // drop the list; quantities 5 and 3 keep it. The pointer is part of the loop condition, so a
    // null list is never read.
    for (uint32_t i = 0; giveQuantities && i < giveCount; ++i)
        giveDiffers |= giveQuantities[i] != CharCliPeers().itemGetQuantity(giveItems[i]);
    if (!giveDiffers)
        giveQuantities = nullptr;
    // The short form needs both lists absent: a receive list forces message 0x54 even when the
    // give list has just been dropped.
    if (!giveQuantities && !recvQuantities) {
        CharCliSend({0x51, kind, giveValue, giveCount, Ptr(giveItems), recvValue, recvCount,
                     Ptr(recvItems)});
        return;
    }
    // Per-item counts travel as bytes: a larger count is refused, never cut short.
    for (uint32_t i = 0; i < giveCount || i < recvCount; ++i) {
        // One loop serves both sides, running to the larger count, so each list is guarded by its
        // own pointer and its own count before it is indexed.
        if ((giveQuantities && i < giveCount && giveQuantities[i] > CHAR_MAX_TRANSACT_QUANTITY) ||
            (recvQuantities && i < recvCount && recvQuantities[i] > CHAR_MAX_TRANSACT_QUANTITY)) {
            LogMsg(LOG_ERROR, "Item transaction: a count above %u is not sent",
                   CHAR_MAX_TRANSACT_QUANTITY);
            return;
        }
    }
    uint8_t give[CHAR_MAX_TRANSACT_ITEM_COUNT], recv[CHAR_MAX_TRANSACT_ITEM_COUNT];
    for (uint32_t i = 0; i < giveCount; ++i)
        give[i] = uint8_t(giveQuantities ? giveQuantities[i] : 1);
    for (uint32_t i = 0; i < recvCount; ++i)
        recv[i] = uint8_t(recvQuantities ? recvQuantities[i] : 1);
    // Each count appears twice, once ahead of the item array and once ahead of the byte array of
    // the same length. Both byte arrays are locals, so their addresses are good only until this
    // function returns.
    CharCliSend({0x54, kind, giveValue, giveCount, Ptr(giveItems), giveCount, Ptr(give), recvValue,
                 recvCount, Ptr(recvItems), recvCount, Ptr(recv)});
}

void CharCliTradeSendQuote(uint32_t value) {
    if (Living())
        CharCliSend({0x52, value});
}

// Has no per-item quantities, so a single message form is enough. Both counts are asserted even if
// no living character is there to trade.
void CharCliTradeTransact(uint32_t kind, bool flag, uint32_t giveValue, uint32_t giveCount,
                          const uint32_t* giveItems, uint32_t recvValue, uint32_t recvCount,
                          const uint32_t* recvItems) {
    ASSERTMSG(giveCount <= CHAR_MAX_TRANSACT_ITEM_COUNT,
              "giveItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT");
    ASSERTMSG(recvCount <= CHAR_MAX_TRANSACT_ITEM_COUNT,
              "recvItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT");
    if (Living())
        CharCliSend({0x53, kind, flag ? 1u : 0u, giveValue, giveCount, Ptr(giveItems), recvValue,
                     recvCount, Ptr(recvItems)});
}

void CharCliAccountSendNameSet(uint32_t kind, const char16_t* name) {
    if (Living())
        CharCliSend({0x55, kind, Ptr(name)});
}

void CharCliItemSendAction56(uint32_t a, uint32_t b, uint32_t c) {
    CharCliSend({0x56, a, b, c});
}

void CharCliItemSendAction57(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    CharCliSend({0x57, a, b, c, d});
}

void CharCliSendCoreAction5(uint32_t agent, uint32_t value) {
    if (LivingStops())
        CharCliSend({0x58, agent, value});
}

void CharCliSendTargetAction2(uint32_t agent, uint32_t value) {
    if (LivingStops())
        CharCliSend({0x59, agent, value});
}

void CharCliNpcSendDialog(uint32_t value) {
    if (Living())
        CharCliSend({0x5a, value});
}

void CharCliSendCtlChoice(uint32_t value) {
    CharCliSend({0x5c, value});
}

void CharCliSendAttribIncrease(uint32_t a, uint32_t b) {
    CharCliSend({0x5e, a, b});
}

void CharCliSkillCaptureSend() {
    CharCliSend({0x61});
}

void CharCliSkillCaptureSend2(uint32_t value) {
    CharCliSend({0x62, value});
}

void CharCliCharCreateSend(uint32_t a, uint32_t b) {
    CharCliSend({0x67, a, b});
}

void CharCliSendSynthAction(const char16_t* name, uint32_t vote) {
    ASSERTMSG(vote < CHAR_VOTES, "vote < CHAR_VOTES");
    CharCliSend({0xc8, Ptr(name), vote});
}

// Puts y in the upper 16 bits and x in the lower 16. Masking x keeps the sign bits of a negative
// value out of y: x -1 and y 2 give 0x0002FFFF. Coordinates must fit a signed 16-bit value, since
// higher bits are lost.
uint32_t CharCliCompassPackKnot(int32_t x, int32_t y) {
    return (uint32_t(y) << 16) | (uint32_t(x) & 0xFFFF);
}

// The casts to int16_t restore the sign that packing cut down to 16 bits: 0x0002FFFF gives back x
// -1 and y 2.
void CharCliCompassUnpackKnot(uint32_t knot, int32_t* x, int32_t* y) {
    *x = int16_t(knot & 0xFFFF);
    *y = int16_t(knot >> 16);
}

void CharCliCompassSendDrawing(uint32_t value, uint32_t knotCount, const int32_t* xs,
                               const int32_t* ys) {
    // The count bounds the local array below, and xs and ys must each hold that many entries.
    ASSERTMSG(knotCount <= CHAR_MAX_DRAW_MINIMAP_KNOT_COUNT,
              "knotCount <= arrsize(message.knotData)");
    uint32_t knots[CHAR_MAX_DRAW_MINIMAP_KNOT_COUNT];
    for (uint32_t i = 0; i < knotCount; ++i)
        knots[i] = CharCliCompassPackKnot(xs[i], ys[i]);
    CharCliSend({0x32, value, knotCount, Ptr(knots)});
}

// Clears the local state first, then tells the server. In an outpost the hero is also removed with
// 0x22, the message CharCliHeroRequestRemove uses, and this goes out ahead of 0x5d.
void CharCliMercenarySendAdd(uint32_t hero) {
    CharCliHeroDisableLocally(hero);
    CharCliHeroSetMercenary(hero, 0);
    if (CharCliMissionMap() == MISSION_MAP_OUTPOST)
        CharCliSend({0x22, hero});
    CharCliSend({0x5d, hero, 0});
}

void CharCliMercenarySendSet(uint32_t hero, uint32_t appearance) {
    // The summary kept locally comes from the composite view, not from the appearance argument;
    // that argument goes only into the message.
    uint32_t summary = 0;
    CharCliViews().compositeGetSummary(&summary);
    CharCliHeroSetMercenary(hero, summary);
    if (CharCliMissionMap() == MISSION_MAP_OUTPOST)
        CharCliSend({0x22, hero});
    // The appearance is shifted by one because 0 in this place is what CharCliMercenarySendAdd
    // sends: appearance 0 travels as 1, appearance 3 as 4.
    CharCliSend({0x5d, hero, appearance + 1});
}

// A resumable search: index is the cursor, and scanning starts at the entry after it. Starting
// from 0, the first skill examined is 1; calling again with the index left by a match finds the
// next one. At the end both outputs are SKILLS, and a further call returns false again.
bool CharCliSkillFindByKeys(uint32_t chapter, uint32_t profession, uint32_t* index,
                            uint32_t* skill) {
    while (*index + 1 < SKILLS) {
        *skill = ++*index;
        const ConstSkillData* data = ConstSkillGet(*skill);
        // Only the low byte of the stored chapter is compared, so a chapter argument above 255
        // matches nothing. Null records are skipped rather than ending the scan.
        if (data && (data->chapter & 0xFF) == chapter && data->profession == profession &&
            data->listed == 1)
            return true;
    }
    *index = *skill = SKILLS;
    return false;
}

void CharCliChallengeSendMark(uint32_t challenge, uint32_t flag) {
    CharCliSend({0x16, challenge, flag});
}

// The point is sent as given, without the InsideMap test that CharCliSendMapPoint makes; being in
// a game map is the only condition.
void CharCliCompassSendPing(uint32_t agent, const AgentPoint& point) {
    if (CharCliInGameMap())
        CharCliSend({0x1d, agent, CharCliFloatWord(point.x), CharCliFloatWord(point.y), point.plane});
}

void CharCliCompassSendPingPoint(const AgentPoint& point) {
    if (CharCliInGameMap())
        CharCliSend({0x1e, CharCliFloatWord(point.x), CharCliFloatWord(point.y), point.plane});
}

void CharCliTitleSendDisplay(uint32_t title) {
    CharCliSend({0x5f, title});
}

void CharCliTitleSendHide() {
    CharCliSend({0x60});
}
