/*
 * Owns the life cycle of the mission client's record and answers the lookups made against it. The
 * service registration creates and destroys the record through slot procedures, and
 * MissionCliResetContext returns its per-connection part to the initial state in place. Plain
 * getters go through MissionCliView, which falls back to a constant initial record when the thread
 * has none, while setters and the reset do nothing in that case. Lookups about the current mission
 * first turn the stored mission id into a constant record with MissionCliCurrentConst and answer 0
 * when that fails.
 */
#include "game/mission/mscliapi.h"

#include <cstring>

#include "base/rtl/log.h"
#include "base/rtl/time.h"
#include "game/mission/mscli_local.h"
#include "net/cli/gcaccount.h"
#include "game/svc/svc.h"
#include "game/svc/svcconst.h"

namespace {

// Sets just the fields whose "none" value is not zero, so callers must hand in a record that is
// already zeroed. New records and the fallback record both pass through here, which keeps their
// starting values identical.
void MissionCliSetInitial(MissionCliContext* ctx) {
    ctx->district = -1;
    ctx->language = int32_t(MISSION_LANGUAGE_NONE);
    ctx->mission = MISSIONS;
    ctx->homeMission = MISSIONS;
    ctx->map = MISSION_MAPS;
    ctx->homeMap = MISSION_MAPS;
}

// Built once on first use, even when several threads arrive together, and never deleted, so a
// reference from MissionCliView to it stays valid until the process ends.
const MissionCliContext* MissionCliInitialRecord() {
    static const MissionCliContext* initial = [] {
        auto* ctx = new MissionCliContext{};
        MissionCliSetInitial(ctx);
        return ctx;
    }();
    return initial;
}

// Copies at most chars - 1 characters and a terminator.
void MissionCliCopyText(char16_t* dst, uint32_t chars, const char16_t* src) {
    // The loop stops one short of chars to leave room for the terminator: with 20 chars and a
    // 26-letter name, n ends at 19. A null src leaves n at 0 and yields an empty text.
    uint32_t n = 0;
    if (src)
        for (; n + 1 < chars && src[n]; ++n)
            dst[n] = src[n];
    // Clears the whole tail and not just one terminator, so no characters of a longer earlier text
    // stay behind in the field.
    memset(dst + n, 0, (chars - n) * sizeof(char16_t));
}

} // namespace

const MissionCliContext& MissionCliView() {
    const MissionCliContext* ctx = MissionCliGetContext();
    return ctx ? *ctx : *MissionCliInitialRecord();
}

uintptr_t MissionCliCreateContext() {
    auto* ctx = new MissionCliContext{};
    MissionCliSetInitial(ctx);
    return reinterpret_cast<uintptr_t>(ctx);
}

// The cast must name the type that MissionCliCreateContext allocated, since delete runs that
// type's destructor and so frees the text buffer.
void MissionCliDestroyContext(uintptr_t context) {
    delete reinterpret_cast<MissionCliContext*>(context);
}

void MissionCliRegisterContext() {
    SvcRegisterSlot(PROP_SLOT_MISSIONCLI, MissionCliCreateContext, MissionCliDestroyContext);
}

// Home mission and home map are deliberately absent below, so they still name the last home after
// mission and map have gone back to none.
void MissionCliResetContext() {
    MissionCliContext* ctx = MissionCliGetContext();
    if (!ctx)
        return;
    memset(ctx->characterName, 0, sizeof(ctx->characterName));
    memset(ctx->currentServer, 0, sizeof(ctx->currentServer));
    ctx->gameFlags = 0;
    ctx->district = -1;
    ctx->language = int32_t(MISSION_LANGUAGE_NONE);
    ctx->mission = MISSIONS;
    ctx->map = MISSION_MAPS;
    ctx->lastObserveRequest = 0;
    ctx->playerFlags = 0;
    ctx->serverClockOffset = 0;
    ctx->itemServiceValue = 0;
    // Swapping with an empty temporary also releases the memory; clear() would keep the capacity
    // of a long text.
    std::u16string().swap(ctx->textBuffer);
    ctx->download.mission = MISSIONS;
    ctx->download.phase = MANIFEST_PHASE_NONE;
    ctx->download.type = MANIFEST_TYPES;
    MissionCliClockReset(ctx);
    MissionCliObserveReset(ctx);
    MissionCliTeamReset(ctx);
    MissionCliTournReset(ctx);
}

// ---- Lookups ----

uint32_t MissionCliGetMap() {
    return MissionCliView().map;
}
uint32_t MissionCliGetMissionId() {
    return MissionCliView().mission;
}
uint32_t MissionCliGetHomeMissionId() {
    return MissionCliView().homeMission;
}
uint32_t MissionCliGetHomeMap() {
    return MissionCliView().homeMap;
}
int32_t MissionCliGetDistrict() {
    return MissionCliView().district;
}
int32_t MissionCliGetLanguage() {
    return MissionCliView().language;
}
uint32_t MissionCliGetPlayerId() {
    return MissionCliView().playerId;
}
uint64_t MissionCliGetServerTime() {
    // The sum is modulo 2^64, so an offset converted from a negative value moves the clock back:
    // -5000 gives a time 5000 ticks earlier.
    return TimeGetClockFileTime() + uint64_t(MissionCliView().serverClockOffset);
}
uint32_t MissionCliGetItemServiceValue() {
    return MissionCliView().itemServiceValue;
}
uint32_t MissionCliGetSummaryValue() {
    // Reads the same field as MissionCliGetItemServiceValue, so a change or reset of one shows in
    // both.
    return MissionCliView().itemServiceValue;
}
uint32_t MissionCliGetNoticeNumber() {
    return MissionCliView().noticeNumber;
}
uint32_t MissionCliIsObserver() {
    return (MissionCliView().playerFlags & PLAYER_FLAG_OBSERVER) ? 1 : 0;
}
uint32_t MissionCliIsGameMaster() {
    return (MissionCliView().playerFlags & PLAYER_FLAG_GAME_MASTER) ? 1 : 0;
}
uint32_t MissionCliTestStateBit1() {
    return (MissionCliView().playerFlags & PLAYER_FLAG_CONNECTED) ? 1 : 0;
}
uint32_t MissionCliTestStateBit2() {
    return (MissionCliView().playerFlags & PLAYER_FLAG_STATE2) ? 1 : 0;
}
uint32_t MissionCliGetMapFlag() {
    return (MissionCliView().gameFlags & GAME_FLAG_MAP_READY) ? 1 : 0;
}
uint32_t MissionCliTestMapFlags220() {
    // The two flags are 0x020 and 0x200, together the 0x220 of the name; either one is enough.
    return (MissionCliView().gameFlags & (GAME_FLAG_TRAVELLING | GAME_FLAG_REDIRECTING)) ? 1 : 0;
}
uint32_t MissionCliGetPlayerFlags() {
    return MissionCliView().playerFlags;
}
uint32_t MissionCliGetGameFlags() {
    return MissionCliView().gameFlags;
}

// False means that out holds no usable record. The test is >= because MISSIONS itself stands for
// no mission, and it keeps larger ids from reaching the constant table too.
bool MissionCliCurrentConst(SvcMissionConst* out) {
    const uint32_t mission = MissionCliView().mission;
    if (mission >= MISSIONS) {
        // A caller asked about the current mission while no map is loaded.
        LogMsg(LOG_ERROR, "MissionCli: no current mission");
        *out = {};
        return false;
    }
    return SvcConst().missionGet(mission, out);
}

uint32_t MissionCliGetMissionFlags() {
    SvcMissionConst rec;
    // rec starts uninitialized and is read only after the lookup has succeeded.
    return MissionCliCurrentConst(&rec) ? rec.missionFlags : 0;
}
uint32_t MissionCliGetMissionType() {
    SvcMissionConst rec;
    return MissionCliCurrentConst(&rec) ? rec.mapType : 0;
}
uint32_t MissionCliGetWorld() {
    SvcMissionConst rec;
    return MissionCliCurrentConst(&rec) ? rec.world : 0;
}
uint32_t MissionCliIsMissionKind5() {
    SvcMissionConst rec;
    return MissionCliCurrentConst(&rec) && rec.chapter == 5 ? 1 : 0;
}
uint32_t MissionCliIsTerritoryVariant() {
    // Depends on the account's home territory alone, so it also works without a current mission
    // and logs nothing.
    const uint32_t territory = GcGetHomeTerritory();
    return territory == 5 || territory == 6 ? 1 : 0;
}
uint32_t MissionCliTestChatRule() {
    SvcMissionConst rec;
    if (!MissionCliCurrentConst(&rec))
        return 0;
    // These two conditions hold on any map, whereas the flag and type 6 below count only inside a
    // game map. The mission lookup comes first, so without a current mission the answer is 0
    // whatever the territory is.
    if (rec.mapType == 4 || int32_t(GcGetTerritory()) == -2)
        return 1;
    return MissionCliView().map == MISSION_MAP_GAME &&
                   ((rec.missionFlags & 0x40000) || rec.mapType == 6)
               ? 1
               : 0;
}

// Points into the record itself: a later MissionCliSetRecord100 changes the bytes seen through it,
// and it must not outlive the record.
const uint8_t* MissionCliGetRecord100() {
    return MissionCliView().characterId;
}
void MissionCliSetRecord100(const uint8_t id[16]) {
    if (MissionCliContext* ctx = MissionCliGetContext())
        memcpy(ctx->characterId, id, sizeof(ctx->characterId));
}
const char16_t* MissionCliGetName20() {
    return MissionCliView().characterName;
}
void MissionCliSetName20(const char16_t* name) {
    if (MissionCliContext* ctx = MissionCliGetContext())
        MissionCliCopyText(ctx->characterName, MISSION_CHAR_NAME_CHARS, name);
}
const char16_t* MissionCliGetText64() {
    return MissionCliView().accountName;
}
void MissionCliSetText64(const char16_t* text) {
    if (MissionCliContext* ctx = MissionCliGetContext())
        MissionCliCopyText(ctx->accountName, MISSION_ACCOUNT_NAME_CHARS, text);
}

void MissionCliSendMsg92(const char16_t* name, const uint8_t value[8]) {
    // The message words carry this buffer's address, so it is valid only until the function
    // returns. The count of 3 includes the message id, and value must point to 8 readable bytes.
    char16_t text[MISSION_CHAR_NAME_CHARS];
    MissionCliCopyText(text, MISSION_CHAR_NAME_CHARS, name);
    const uintptr_t words[] = {0x92, reinterpret_cast<uintptr_t>(text),
                               reinterpret_cast<uintptr_t>(value)};
    SvcSendWords(words, 3);
}
