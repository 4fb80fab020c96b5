/*
 * Connects the client services to the rest of the program through replaceable tables of functions.
 * A service asks for the table in use and calls through it, and installing null brings the default
 * back for sending, the game client and events. Those defaults reach the real layers, whereas the
 * defaults for constants and the world mostly log that nothing is installed and return empty
 * results. It also remembers which property slots were registered, so that their create procedures
 * can be withdrawn together.
 */
#include "game/svc/svc.h"

#include <atomic>
#include <cstring>

#include "os/netaddr.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "event/frame/frame.h"
#include "map/map.h"
#include "net/msg/msgconn.h"
#include "net/cli/gcaccount.h"
#include "net/cli/gcauth.h"
#include "net/cli/gcgame.h"
#include "net/cli/gcrequest.h"
#include "net/cli/gctrans.h"
#include "game/svc/svcconst.h"
#include "game/svc/svcgc.h"
#include "game/svc/svcworld.h"

namespace {
// Bit n stands for slot n, so registering slot 3 sets 0x8.
std::atomic<uint64_t> s_svcSlots{0};
static_assert(PROP_SLOTS <= 64, "one bit per slot");
} // namespace

// The slot must be below PROP_SLOTS, since a shift by 64 or more is undefined. The 64-bit one
// matters too: a plain int could not reach the upper slots.
void SvcRegisterSlot(unsigned slot, SvcCreateProc create, SvcDestroyProc destroy) {
    PropRegisterCreateProc(slot, create);
    PropRegisterDestroyProc(slot, destroy);
    s_svcSlots |= uint64_t(1) << slot;
}

void SvcUnregisterSlots() {
    // Reads and empties the set in one step, so a second call finds nothing to do. Slots
    // registered by other means have no bit here and are left alone.
    const uint64_t slots = s_svcSlots.exchange(0);
    for (unsigned slot = 0; slot < PROP_SLOTS; ++slot)
        if (slots & (uint64_t(1) << slot))
            PropRegisterCreateProc(slot, nullptr);
}

// ---- Requests ----

namespace {

std::atomic<bool> s_svcNoConnLogged{false};

// Returns null when there is no connection. The connection is tested first, so the log flag is
// touched only on a miss.
MsgConn* SvcGameConnOrLog() {
    MsgConn* conn = GcGetGameConn();
    if (!conn && UpcallFirstMiss(&s_svcNoConnLogged))
        LogMsg(LOG_DEBUG, "Services: no game connection, request dropped");
    return conn;
}
// Without a connection the request is dropped, not kept for later, and the caller gets no sign of
// it.
void SvcConnSend(uint32_t bytes, const void* record) {
    if (MsgConn* conn = SvcGameConnOrLog())
        MsgConnSend(conn, bytes, record);
}
void SvcConnSendWords(const uintptr_t* words, uint32_t count) {
    if (MsgConn* conn = SvcGameConnOrLog())
        MsgConnSendWords(conn, words, count);
}
constexpr SvcSendProcs s_svcConnSend = {
    .send = SvcConnSend,
    .sendWords = SvcConnSendWords,
};
std::atomic<const SvcSendProcs*> s_svcSend{&s_svcConnSend};

} // namespace

void SvcSendInstall(const SvcSendProcs* procs) {
    // Keeps the pointer and copies nothing, so the table must live as long as it is installed. The
    // release store pairs with the acquire loads below: whoever sees the new pointer also sees the
    // filled table.
    s_svcSend.store(procs ? procs : &s_svcConnSend, std::memory_order_release);
}
void SvcSend(uint32_t bytes, const void* record) {
    // The pointer is loaded for each request, so an install takes effect from the next one.
    s_svcSend.load(std::memory_order_acquire)->send(bytes, record);
}
void SvcSendWords(const uintptr_t* words, uint32_t count) {
    s_svcSend.load(std::memory_order_acquire)->sendWords(words, count);
}

// ---- UI notices ----

void SvcPostUi(uint32_t msgId, const uintptr_t* words) {
    // Receivers read the payload only; the frame call takes it untyped.
    FrameBroadcastMsg(msgId, const_cast<uintptr_t*>(words), nullptr);
}
// The value itself travels in the pointer argument, so a receiver must not dereference it as it
// would the word array of SvcPostUi.
void SvcPostUiValue(uint32_t msgId, uintptr_t value) {
    FrameBroadcastMsg(msgId, reinterpret_cast<void*>(value), nullptr);
}
uintptr_t SvcFloatWord(float value) {
    uint32_t bits;
    // Copies the bits without converting the number: 1.0f becomes 0x3f800000, not 1. On a 64-bit
    // platform the upper half of the word is zero.
    memcpy(&bits, &value, sizeof(bits));
    return bits;
}
float SvcWordFloat(uintptr_t word) {
    // Drops any upper half, which makes this the exact inverse of SvcFloatWord.
    const auto bits = uint32_t(word);
    float value;
    memcpy(&value, &bits, sizeof(value));
    return value;
}

// ---- Constant tables ----

namespace {

// One flag serves all the constant defaults, so they share one report.
std::atomic<bool> s_svcConstLogged{false};
void SvcConstMiss() {
    if (UpcallFirstMiss(&s_svcConstLogged))
        LogMissingService("Services: the game constant tables are not installed");
}
// Clears the output even though it fails, so a caller that skips the result reads zeros; out must
// not be null.
bool SvcConstNullMission(uint32_t, SvcMissionConst* out) {
    SvcConstMiss();
    *out = {};
    return false;
}
uint32_t SvcConstNullSkillCount() {
    SvcConstMiss();
    return 0;
}
// Writes both elements, so the caller's array needs room for two.
bool SvcConstNullSkillIcons(uint32_t, uint32_t files[2]) {
    SvcConstMiss();
    files[0] = files[1] = 0;
    return false;
}
constexpr SvcConstProcs s_svcConstNull = {
    .missionGet = SvcConstNullMission,
    .skillCount = SvcConstNullSkillCount,
    .skillIconFiles = SvcConstNullSkillIcons,
};
CUpcall<SvcConstProcs> s_svcConst{&s_svcConstNull};

} // namespace

void SvcConstInstall(const SvcConstProcs* procs) {
    s_svcConst.Install(procs);
}
const SvcConstProcs& SvcConst() {
    return s_svcConst.Get();
}

// ---- The world ----

namespace {

std::atomic<bool> s_svcWorldLogged{false};
void SvcWorldMiss() {
    if (UpcallFirstMiss(&s_svcWorldLogged))
        LogMissingService("Services: the map's environment and path services are not installed");
}
uint32_t SvcWorldNullPathIsEmpty() {
    SvcWorldMiss();
    // With no path service installed, the path counts as empty.
    return 1;
}
void SvcWorldNullEnvFade(uint32_t, uint32_t, float) {
    SvcWorldMiss();
}
void SvcWorldNullFireworks(const uint32_t*, uint32_t) {
    SvcWorldMiss();
}
void SvcWorldNullStopFireworks() {
    SvcWorldMiss();
}
void SvcWorldNullSoundTile(uint32_t) {
    SvcWorldMiss();
}
// The map's own MapIsCreated; the calls the map does not offer fail.
constexpr SvcWorldProcs s_svcWorldNull = {
    .mapPathIsEmpty = SvcWorldNullPathIsEmpty,
    .mapIsCreated = MapIsCreated,
    .mapEnvFade = SvcWorldNullEnvFade,
    .mapEnvStartFireworks = SvcWorldNullFireworks,
    .mapEnvStopFireworks = SvcWorldNullStopFireworks,
    .avSoundTileType = SvcWorldNullSoundTile,
};
CUpcall<SvcWorldProcs> s_svcWorld{&s_svcWorldNull};

} // namespace

void SvcWorldInstall(const SvcWorldProcs* procs) {
    s_svcWorld.Install(procs);
}
const SvcWorldProcs& SvcWorld() {
    return s_svcWorld.Get();
}
// Gives the default table whatever is installed at the moment, unlike SvcWorld.
const SvcWorldProcs* SvcWorldNull() {
    return &s_svcWorldNull;
}

// ---- The game-client layer and the event context ----

namespace {

void SvcGcTravel(uint32_t mapValue, uint32_t mission, const uint8_t server[24], uint32_t value,
                 uint32_t guildValue, uint32_t value2) {
    NetAddr addr;
    static_assert(sizeof(addr) == 24);
    // Copies the bytes because the array need not be aligned for a NetAddr; the assertion above
    // keeps both sizes at 24.
    memcpy(&addr, server, sizeof(addr));
    GcGameTravel(mapValue, mission, addr, value, guildValue, value2);
}
// The signed values are passed on as unsigned with their bits unchanged, so -1 arrives as
// 0xffffffff.
void SvcGcLoginCharacter(uint32_t gameType, uint32_t mission, uint32_t districtValue,
                         int32_t territory, const char16_t* name, const uint8_t id[16],
                         const uint8_t args[16], int32_t value2) {
    GcLoginCharacter(gameType, mission, districtValue, uint32_t(territory), name, id, args,
                     uint32_t(value2));
}
void SvcGcSetTerritory(int32_t territory) {
    GcSetTerritory(uint32_t(territory));
}
// The services and the network layer each name this error; a change to only one of them stops the
// build here.
static_assert(SVC_GAME_ERROR_NOT_JOINED == GC_ERROR_GAME_CONNECT);
constexpr SvcGcProcs s_svcGcReal = {
    .gameTravel = SvcGcTravel,
    .gameLogin = GcGameLogin,
    .loginCharacter = SvcGcLoginCharacter,
    .cancelRequests = GcCancelRequests,
    .disconnectGame = GcDisconnectGame,
    .endGame = GcEndGame,
    .setTerritory = SvcGcSetTerritory,
    .getMachineGuid = GcGetMachineGuid,
};
std::atomic<const SvcGcProcs*> s_svcGc{&s_svcGcReal};

constexpr SvcEventProcs s_svcEventReal = {
    .setTimer = EventSetTimer,
    .killTimer = EventKillTimer,
    .setContextValue = EventSetContextValue,
};
std::atomic<const SvcEventProcs*> s_svcEvent{&s_svcEventReal};

} // namespace

void SvcGcInstall(const SvcGcProcs* procs) {
    s_svcGc.store(procs ? procs : &s_svcGcReal, std::memory_order_release);
}
const SvcGcProcs& SvcGc() {
    // The reference stays with the table that was current at the call, so holding it across an
    // install keeps using the old one.
    return *s_svcGc.load(std::memory_order_acquire);
}
void SvcEventInstall(const SvcEventProcs* procs) {
    s_svcEvent.store(procs ? procs : &s_svcEventReal, std::memory_order_release);
}
const SvcEventProcs& SvcEvent() {
    return *s_svcEvent.load(std::memory_order_acquire);
}
