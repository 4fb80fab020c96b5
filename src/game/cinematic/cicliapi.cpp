/*
 * Turns the server's cinematic messages 0x100 to 0x107 into the life of one script, held by the
 * context in the cinematic slot. Data pieces collect in a pending buffer until an empty piece
 * builds the script; a begin message starts it, scene and bind messages feed it, and the per-frame
 * update advances it and reads its camera. Stop and end messages leave the script in place for the
 * update to free once no events are left, while a new cinematic or a reset ends it at once. Agent
 * views and terrain are reached through a replaceable table that falls back to failing stubs.
 */
#include "game/cinematic/cicliapi.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/upcall.h"
#include "agent/agent.h"
#include "map/map.h"
#include "net/proto/protocinematic.h"
#include "game/cinematic/cicliscript.h"
#include "net/download/download.h"
#include "game/svc/svc.h"

namespace {

constexpr uint32_t CINE_MSG_SKIP = 0x6a;
// Script data past this is refused: a server that never closes a script cannot grow it
// without end.
constexpr size_t CINE_MAX_SCRIPT_BYTES = 1u << 20;

// The script is owned here and exists from the closing data piece, before it is begun, until
// CineEndScript. Pending bytes belong to the next script, not to this one.
struct CinematicCliContext {
    uint32_t agent = 0;
    CCinematicScript* script = nullptr;
    std::vector<uint8_t> pending;
    // The pending data outgrew its cap: the script it belonged to is refused whole.
    bool pendingRefused = false;
};

CinematicCliContext* CineCtx() {
    return SvcGetRecord<CinematicCliContext>(PROP_SLOT_CINEMATICCLI);
}

// ---- The agent views and the terrain ----

std::atomic<bool> s_cineWorldLogged{false};
// The whole table shares one logged flag, so the first stub reached writes the line and the others
// stay quiet after it.
void CineWorldMiss() {
    if (UpcallFirstMiss(&s_cineWorldLogged))
        LogMissingService("CinematicCli: the agent views and the terrain are not installed");
}
void CineNullVoid() {
    CineWorldMiss();
}
bool CineNullAgentBool(uint32_t) {
    CineWorldMiss();
    return false;
}
bool CineNullPosition(uint32_t, float[3]) {
    CineWorldMiss();
    return false;
}
float CineNullRotation(uint32_t) {
    CineWorldMiss();
    return 0;
}
void CineNullLipSync(uint32_t, HSound) {
    CineWorldMiss();
}
void CineNullAgent(uint32_t) {
    CineWorldMiss();
}
void CineNullTracked(uint32_t, float, uint32_t) {
    CineWorldMiss();
}
void CineNullAgent2(uint32_t, uint32_t) {
    CineWorldMiss();
}
void CineNullAnim(uint32_t, uint32_t, uint32_t, uint32_t) {
    CineWorldMiss();
}
void CineNullAgent3(uint32_t, uint32_t, uint32_t) {
    CineWorldMiss();
}
void CineNullSeqIndex(uint32_t, uint32_t, float) {
    CineWorldMiss();
}
bool CineNullAltitude(float, float, float*) {
    CineWorldMiss();
    return false;
}
// The callers here use the entries without a null test, so a member needs a stub. Stubs are shared
// by signature, not by meaning: CineNullAgent also serves setTerrainUpdates, whose argument is a
// switch.
constexpr CinematicCliWorldProcs s_cineWorldNull = {
    .enterCinematic = CineNullVoid,
    .rebuildCharViews = CineNullVoid,
    .validate = CineNullAgentBool,
    .getPosition = CineNullPosition,
    .getRotation = CineNullRotation,
    .setLipSyncSound = CineNullLipSync,
    .stopLipSyncSound = CineNullAgent,
    .setTrackedValue = CineNullTracked,
    .queueAction9Or27 = CineNullAgent2,
    .startAnim = CineNullAnim,
    .endAnim = CineNullAgent,
    .playSequence = CineNullAgent3,
    .stopSequence = CineNullAgent2,
    .playSequenceIndex = CineNullSeqIndex,
    .terrainAltitude = CineNullAltitude,
    .setTerrainUpdates = CineNullAgent,
};
CUpcall<CinematicCliWorldProcs> s_cineWorld{&s_cineWorldNull};

// ---- Script life ----

void CineBeginScript(CinematicCliContext* ctx) {
    // The map's cinematic state and the download pause set here are undone in CineEndScript, so an
    // addition here needs its counterpart there.
    ctx->script->Begin();
    MapBeginCinematic();
    CinematicCliWorld().enterCinematic();
    DownloadSetPaused(true);
}

void CineEndScript(CinematicCliContext* ctx, bool post) {
    ctx->script->RestoreVolumes();
    MapEndCinematic();
    CinematicCliWorld().rebuildCharViews();
    delete ctx->script;
    ctx->script = nullptr;
    // The script pointer is already null when the notice goes out, so CinematicCliIsRunning
    // answers false to its receiver.
    if (post)
        SvcPostUiValue(UI_MSG_CINE_STOPPED, 0);
    DownloadSetPaused(false);
}

// A new cinematic ends the one that runs.
void CineEndRunning(CinematicCliContext* ctx) {
    if (!ctx->script)
        return;
    LogMsg(LOG_DEBUG, "Cinematic already running (map #%d)", MapIsCreated() ? int(MapGetId()) : -1);
    CineEndScript(ctx, true);
}

// ---- The cinematic agent ----

void CineAgentNotify(const AgentNotify* notify) {
    CinematicCliContext* ctx = CineCtx();
    if (!ctx)
        return;
    // A destroyed agent clears the id only if it is still the current one: if 41 has replaced 40,
    // the later end of 40 leaves 41 in place.
    if (notify->code == AGENT_NOTIFY_CREATED)
        ctx->agent = notify->agentId;
    else if (notify->code == AGENT_NOTIFY_DESTROYED && ctx->agent == notify->agentId)
        ctx->agent = 0;
}
void CineAgentIgnore(const AgentNotify*) {}

void CineAgentFactory(uint32_t agentId, uint32_t serverData, uint32_t, AgentNotifyFunc* notifyFunc,
                      uintptr_t* ownerData, float[3], uint32_t[3]) {
    *ownerData = 0;
    CinematicCliContext* ctx = CineCtx();
    // A refused agent still gets a notify function, one that does nothing, so its creation and end
    // cannot touch the stored id. A missing context refuses it without a log line.
    if (serverData || !ctx) {
        if (serverData)
            LogMsg(LOG_ERROR, "CinematicCli: cinematic agent %u with server data %u ignored",
                   agentId, serverData);
        *notifyFunc = CineAgentIgnore;
        return;
    }
    ctx->agent = agentId;
    *notifyFunc = CineAgentNotify;
}

} // namespace

void CinematicCliWorldInstall(const CinematicCliWorldProcs* procs) {
    s_cineWorld.Install(procs);
}
const CinematicCliWorldProcs* CinematicCliWorldNull() {
    return &s_cineWorldNull;
}
const CinematicCliWorldProcs& CinematicCliWorld() {
    return s_cineWorld.Get();
}

void CinematicCliRegisterContext() {
    SvcRegisterSlot(PROP_SLOT_CINEMATICCLI, CinematicCliContextCreate, CinematicCliContextDestroy);
}

uintptr_t CinematicCliContextCreate() {
    AgentRegisterDef(AGENT_DEF_CINEMATIC, CineAgentFactory);
    return reinterpret_cast<uintptr_t>(new CinematicCliContext);
}

void CinematicCliContextDestroy(uintptr_t context) {
    auto* ctx = reinterpret_cast<CinematicCliContext*>(context);
    if (!ctx)
        return;
    delete ctx->script;
    delete ctx;
}

// True as soon as a script is loaded, even before message 0x105 begins it.
bool CinematicCliIsRunning() {
    const CinematicCliContext* ctx = CineCtx();
    return ctx && ctx->script;
}

void CinematicCliUpdate(float seconds, float position[3], float lookAt[3], float* fov,
                        uint32_t* flags) {
    *flags = 0;
    CinematicCliContext* ctx = CineCtx();
    if (!ctx || !ctx->script) {
        LogMsg(LOG_ERROR, "CinematicCli: camera update without a cinematic");
        for (int i = 0; i < 3; ++i)
            position[i] = lookAt[i] = 0;
        *fov = CINE_DEFAULT_FOV;
        *flags = CINE_UPDATE_ENDED;
        return;
    }
    CCinematicScript* script = ctx->script;
    script->Advance(seconds);
    script->Camera(position, lookAt, fov, flags);
    // After message 0x107 the queued events still play out: an end marked at 500 ms with an event
    // due at 2000 ms takes effect in the update that reaches 2000 ms. The camera is read before
    // this test because CineEndScript deletes the script.
    if ((script->Flags() & CINE_FLAG_ENDED) && !script->HasEvents()) {
        *flags |= CINE_UPDATE_ENDED;
        CineEndScript(ctx, true);
    }
}

void CinematicCliSendSkip() {
    if (!CinematicCliIsRunning())
        return;
    const uintptr_t words[] = {CINE_MSG_SKIP};
    SvcSendWords(words, 1);
}

void CinematicCliReset() {
    CinematicCliContext* ctx = CineCtx();
    if (!ctx)
        return;
    if (ctx->script)
        CineEndScript(ctx, false);
    // Swapping with an empty vector gives the memory back, up to 1 MiB, where clear() would keep
    // the capacity.
    std::vector<uint8_t>().swap(ctx->pending);
    ctx->pendingRefused = false;
    ctx->agent = 0;
}

uint32_t CinematicCliGetAgent() {
    const CinematicCliContext* ctx = CineCtx();
    return ctx ? ctx->agent : 0;
}

uint32_t CinematicCliGetPendingBytes() {
    const CinematicCliContext* ctx = CineCtx();
    return ctx ? uint32_t(ctx->pending.size()) : 0;
}

// ---- Server messages ----

namespace {

// The script a message needs; null (logged) without one.
CCinematicScript* CineScriptFor(uint32_t msgId) {
    CinematicCliContext* ctx = CineCtx();
    if (ctx && ctx->script)
        return ctx->script;
    LogMsg(LOG_ERROR, "CinematicCli: message %#x without a cinematic ignored", msgId);
    return nullptr;
}

// Does not free the script: it only tells it to stop, and the next CinematicCliUpdate finds no
// events left and ends it. Like the other handlers it returns true even when there is nothing to
// act on.
bool OnCineStop(const void*, uintptr_t) { // 0x100
    CinematicCliContext* ctx = CineCtx();
    if (ctx && ctx->script)
        ctx->script->Stop();
    return true;
}
bool OnCineValue(const void* record, uintptr_t) { // 0x101
    CSvcRecordReader in(record);
    const uint32_t a = in.U32();
    const uint32_t b = in.U32();
    CinematicCliContext* ctx = CineCtx();
    if (ctx && ctx->script && (ctx->script->Flags() & CINE_FLAG_PLAYING)) {
        const uintptr_t words[] = {a, b};
        SvcPostUi(UI_MSG_CINE_VALUE, words);
    }
    return true;
}
bool OnCineScene(const void* record, uintptr_t) { // 0x102
    const uint32_t scene = CSvcRecordReader(record).U32();
    if (CCinematicScript* script = CineScriptFor(0x102))
        script->StartScene(scene);
    return true;
}
bool OnCineEmpty(const void* record, uintptr_t) { // 0x103
    const uint32_t flag = CSvcRecordReader(record).U32();
    CinematicCliContext* ctx = CineCtx();
    if (!ctx)
        return true;
    // Ending the old cinematic comes first so that its stopped notice precedes the started notice
    // of the new one. Pieces gathered for another script are dropped, and a refusal is forgotten
    // with them.
    CineEndRunning(ctx);
    ctx->script = new CCinematicScript(nullptr, 0);
    std::vector<uint8_t>().swap(ctx->pending);
    ctx->pendingRefused = false;
    CineBeginScript(ctx);
    SvcPostUiValue(UI_MSG_CINE_STARTED, 0);
    if (flag)
        SvcPostUiValue(UI_MSG_CINE_READY, 0);
    return true;
}
bool OnCineBind(const void* record, uintptr_t) { // 0x104
    CSvcRecordReader in(record);
    const uint32_t token = in.U32();
    const uint32_t agent = in.U32();
    const char16_t* name = in.Str(80);
    if (CCinematicScript* script = CineScriptFor(0x104))
        script->BindCharacter(token, agent, name);
    return true;
}
bool OnCineBegin(const void*, uintptr_t) { // 0x105
    CinematicCliContext* ctx = CineCtx();
    if (!CineScriptFor(0x105))
        return true;
    CineBeginScript(ctx);
    SvcPostUiValue(UI_MSG_CINE_STARTED, 1);
    return true;
}
bool OnCineData(const void* record, uintptr_t) { // 0x106
    CSvcRecordReader in(record);
    uint32_t count = 0;
    const uint8_t* data = in.Bytes(1024, &count);
    CinematicCliContext* ctx = CineCtx();
    if (!ctx)
        return true;
    // Any piece ends the cinematic in place, the closing one included, so a script that was loaded
    // but not begun is discarded by further data.
    CineEndRunning(ctx);
    if (!count) {
        if (ctx->pendingRefused)
            LogMsg(LOG_ERROR, "CinematicCli: script over %u bytes refused",
                   unsigned(CINE_MAX_SCRIPT_BYTES));
        else
            ctx->script = new CCinematicScript(ctx->pending.data(), uint32_t(ctx->pending.size()));
        // The bytes are freed right after the script is built, so the pointer handed over is good
        // only during the constructor.
        std::vector<uint8_t>().swap(ctx->pending);
        ctx->pendingRefused = false;
        return true;
    }
    if (ctx->pendingRefused)
        return true;
    // The cap is inclusive: 1024 pieces of 1024 bytes make exactly 1048576 and pass, and one more
    // byte refuses the script. Testing the count first keeps an oversized one out of the sum and
    // away from the copy.
    if (count > 1024 || ctx->pending.size() + count > CINE_MAX_SCRIPT_BYTES) {
        std::vector<uint8_t>().swap(ctx->pending);
        ctx->pendingRefused = true;
        return true;
    }
    ctx->pending.insert(ctx->pending.end(), data, data + count);
    return true;
}
bool OnCineEnd(const void*, uintptr_t) { // 0x107
    if (CCinematicScript* script = CineScriptFor(0x107))
        script->MarkEnded();
    return true;
}

struct CineHandlerRow {
    uint32_t id;
    MsgDispatchProc proc;
};
// Registering and unregistering both walk this table, so a new message needs just a row here.
constexpr CineHandlerRow s_cineHandlers[] = {
    {0x100, OnCineStop}, {0x101, OnCineValue}, {0x102, OnCineScene}, {0x103, OnCineEmpty},
    {0x104, OnCineBind}, {0x105, OnCineBegin}, {0x106, OnCineData},  {0x107, OnCineEnd},
};

} // namespace

void CinematicCliRegisterMessages() {
    for (const CineHandlerRow& row : s_cineHandlers)
        ProtoCinematicSetHandler(row.id, row.proc);
}

void CinematicCliUnregisterMessages() {
    for (const CineHandlerRow& row : s_cineHandlers)
        ProtoCinematicSetHandler(row.id, nullptr);
}
