/*
 * Joins the services to the rest of the client. Requests, constant tables and world calls each go
 * through a replaceable table of procedures, while UI notices are broadcast straight to the
 * frames. By default requests go to the game connection and are dropped when there is none. The
 * constant and world defaults log the miss and return empty answers, so callers need no null
 * checks on the tables.
 */
#include "qv/svc/svc.h"

#include <atomic>
#include <cstring>

#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "engine/frame/frame.h"
#include "net/msg/msgconn.h"
#include "qv/net/cli/gcgame.h"
#include "qv/svc/svcconst.h"
#include "qv/svc/svcworld.h"

void SvcRegisterSlot(unsigned slot, SvcCreateProc create, SvcDestroyProc destroy) {
    PropRegisterCreateProc(slot, create);
    PropRegisterDestroyProc(slot, destroy);
}

// ---- Requests ----

namespace {

std::atomic<bool> s_svcNoConnLogged{false};

// Null tells the sender to drop the request. The shared flag keeps repeated drops from filling the
// log.
MsgConn* SvcGameConnOrLog() {
    MsgConn* conn = GcGetGameConn();
    if (!conn && UpcallFirstMiss(&s_svcNoConnLogged))
        LogMsg(LOG_DEBUG, "Services: no game connection, request dropped");
    return conn;
}
void SvcConnSend(uint32_t bytes, const void* record) {
    if (MsgConn* conn = SvcGameConnOrLog())
        MsgConnSend(conn, bytes, record);
}
void SvcConnSendWords(const uintptr_t* words, uint32_t count) {
    if (MsgConn* conn = SvcGameConnOrLog())
        MsgConnSendWords(conn, words, count);
}
constexpr SvcSendProcs s_svcConnSend = {SvcConnSend, SvcConnSendWords};
std::atomic<const SvcSendProcs*> s_svcSend{&s_svcConnSend};

} // namespace

// Null brings back the connection sender. Only the pointer is stored, so the table must outlive
// its use. The release store pairs with the acquire loads in the send calls: a thread that sees
// the new pointer also sees the table's contents.
void SvcSendInstall(const SvcSendProcs* procs) {
    s_svcSend.store(procs ? procs : &s_svcConnSend, std::memory_order_release);
}
void SvcSend(uint32_t bytes, const void* record) {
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
// The value itself travels in the pointer argument, so a receiver must cast it back and not
// dereference it.
void SvcPostUiValue(uint32_t msgId, uintptr_t value) {
    FrameBroadcastMsg(msgId, reinterpret_cast<void*>(value), nullptr);
}
// Keeps the float's bit pattern instead of converting its value: 1.0f becomes 0x3F800000, not 1.
uintptr_t SvcFloatWord(float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// ---- Constant tables ----

namespace {

std::atomic<bool> s_svcConstLogged{false};
void SvcConstMiss() {
    if (UpcallFirstMiss(&s_svcConstLogged))
        LogMsg(LOG_ERROR, "Services: the game constant tables are not installed");
}
// The record is cleared as well, so a caller that ignores the false result reads zeros.
bool SvcConstNullMission(uint32_t, SvcMissionConst* out) {
    SvcConstMiss();
    *out = {};
    return false;
}
uint32_t SvcConstNullSkillCount() {
    SvcConstMiss();
    return 0;
}
bool SvcConstNullSkillIcons(uint32_t, uint32_t files[2]) {
    SvcConstMiss();
    files[0] = files[1] = 0;
    return false;
}
constexpr SvcConstProcs s_svcConstNull = {SvcConstNullMission, SvcConstNullSkillCount,
                                          SvcConstNullSkillIcons};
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
        LogMsg(LOG_ERROR, "Services: the map's environment and path services are not installed");
}
// Without path services the path counts as empty, in line with the null answer that no map is
// created.
uint32_t SvcWorldNullPathIsEmpty() {
    SvcWorldMiss();
    return 1;
}
bool SvcWorldNullMapIsCreated() {
    SvcWorldMiss();
    return false;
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
constexpr SvcWorldProcs s_svcWorldNull = {SvcWorldNullPathIsEmpty,   SvcWorldNullMapIsCreated,
                                          SvcWorldNullEnvFade,       SvcWorldNullFireworks,
                                          SvcWorldNullStopFireworks, SvcWorldNullSoundTile};
CUpcall<SvcWorldProcs> s_svcWorld{&s_svcWorldNull};

} // namespace

void SvcWorldInstall(const SvcWorldProcs* procs) {
    s_svcWorld.Install(procs);
}
const SvcWorldProcs& SvcWorld() {
    return s_svcWorld.Get();
}
// Gives the null table itself, whatever is installed at the moment.
const SvcWorldProcs* SvcWorldNull() {
    return &s_svcWorldNull;
}
