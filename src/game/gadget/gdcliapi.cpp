/*
 * Keeps the client's record of gadget agents and applies the server's gadget messages to it. A
 * context in a service slot holds a table of gadget kinds and the set of live gadget objects; each
 * agent's data word points to its object, which is how later calls find it. A message handler
 * unpacks its record and calls a public function, which updates the table or object and passes the
 * visible effect to an installable table of world procedures. The context must exist before kinds
 * are stored or agents created, since without it both are ignored. The world table and the
 * half-gathered dialog text lie outside the context.
 */
#include "game/gadget/gdcliapi.h"

#include <atomic>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/upcall.h"
#include "agent/agent.h"
#include "net/proto/protogadget.h"
#include "game/char/chclinote.h"
#include "game/svc/svc.h"

namespace {

// The client object of one gadget agent.
struct GadgetObject {
    uint32_t agentId;
    // Copied from the kind record when the agent is created; a later change to the record does not
    // reach objects that already exist.
    uint32_t flags;
    uint32_t kind;
    // The last state set, except that a trigger clears the active bit.
    uint32_t state;
    // Owned, allocated with new[]. Null means that the gadget goes by the name of its kind.
    char16_t* name;
};

struct GadgetCliContext {
    // Indexed by kind number, with zeroed records in the gaps. Each name is owned and allocated
    // with new[]. Growth may move the records, so a pointer to one must not be kept across a
    // write.
    std::vector<GadgetKindRecord> kinds;
    // Agents still alive when the records go are dropped without a notification, so the
    // records own their gadget objects and free what is left.
    std::unordered_set<GadgetObject*> objects;
};

// Null while the slot holds no context, which callers have to check.
GadgetCliContext* GadgetCtx() {
    return SvcGetRecord<GadgetCliContext>(PROP_SLOT_GADGETCLI);
}

// Copies the terminator too. The text must not be null, and the caller frees the copy with
// delete[].
char16_t* GadgetDupText(const char16_t* text) {
    const size_t n = std::char_traits<char16_t>::length(text);
    auto* copy = new char16_t[n + 1];
    memcpy(copy, text, (n + 1) * sizeof(char16_t));
    return copy;
}

// ---- The world behind the gadgets ----

std::atomic<bool> s_gadgetWorldLogged{false};
void GadgetWorldMiss() {
    if (UpcallFirstMiss(&s_gadgetWorldLogged))
        LogMissingService("GadgetCli: the gadget views and map props are not installed");
}
void GadgetNullAgentKind(uint32_t, uint32_t) {
    GadgetWorldMiss();
}
void GadgetNullAgent(uint32_t) {
    GadgetWorldMiss();
}
void GadgetNullProp3(uint32_t, uint32_t, uint32_t) {
    GadgetWorldMiss();
}
bool GadgetNullTeamColor(uint32_t, uint32_t) {
    GadgetWorldMiss();
    return false;
}
// Refusing every team means that, with no world installed, GadgetCliSetTeam logs an error and
// stops before setParty.
bool GadgetNullValidateTeam(uint32_t) {
    GadgetWorldMiss();
    return false;
}
constexpr GadgetCliWorldProcs s_gadgetWorldNull = {
    .createView = GadgetNullAgentKind,
    .destroyView = GadgetNullAgent,
    .launch = GadgetNullAgent,
    .setTexture = GadgetNullAgentKind,
    .setParty = GadgetNullAgentKind,
    .playSeqA = GadgetNullAgentKind,
    .playSeqB = GadgetNullAgentKind,
    .setSelectable = GadgetNullAgentKind,
    .propPlaySequence = GadgetNullProp3,
    .propSetTeamColor = GadgetNullTeamColor,
    .propRestoreBlitTexture = GadgetNullAgentKind,
    .propPaint = GadgetNullAgentKind,
    .setPropPathable = GadgetNullProp3,
    .setSightEnabled = GadgetNullAgentKind,
    .validateTeam = GadgetNullValidateTeam,
};
CUpcall<GadgetCliWorldProcs> s_gadgetWorld{&s_gadgetWorldNull};
const GadgetCliWorldProcs& GadgetWorld() {
    return s_gadgetWorld.Get();
}

// ---- Gadget agents ----

// The gadget object of an agent of definition 2, else null.
GadgetObject* GadgetFind(uint32_t agentId) {
    // Without the records every gadget object has gone with them.
    if (!GadgetCtx())
        return nullptr;
    uint32_t def = 0;
    uintptr_t data = 0;
    // The definition is checked before the cast because another definition's data word is not a
    // GadgetObject. The data is zero when the factory ran without a context.
    if (!AgentGetDefAndData(agentId, &def, &data) || def != AGENT_DEF_GADGET || !data)
        return nullptr;
    return reinterpret_cast<GadgetObject*>(data);
}
bool GadgetHasView(const GadgetObject* g) {
    return !(g->flags & GADGET_FLAG_NO_VIEW);
}

void GadgetNotify(const AgentNotify* notify) {
    auto* g = reinterpret_cast<GadgetObject*>(notify->agentData);
    GadgetCliContext* ctx = GadgetCtx();
    // The pointer is looked up in the set before it is read, so one whose object was freed with
    // the context is ignored and not dereferenced.
    if (!g || !ctx || !ctx->objects.count(g))
        return;
    switch (notify->code) {
    case AGENT_NOTIFY_CREATED:
        if (GadgetHasView(g))
            GadgetWorld().createView(g->agentId, g->kind);
        break;
    case AGENT_NOTIFY_DESTROYED:
        // The view goes first, while the object can still be read. The object leaves the set
        // before it is deleted, so that GadgetCliContextDestroy cannot free it a second time.
        if (GadgetHasView(g))
            GadgetWorld().destroyView(g->agentId);
        ctx->objects.erase(g);
        delete[] g->name;
        delete g;
        break;
    default:
        break;
    }
}

void GadgetFactory(uint32_t agentId, uint32_t kind, uint32_t, AgentNotifyFunc* notifyFunc,
                   uintptr_t* ownerData, float[3], uint32_t[3]) {
    *notifyFunc = GadgetNotify;
    *ownerData = 0;
    // Both outputs are already set, so an agent made without a context still has a notify
    // function, and its zero data makes GadgetFind and GadgetNotify treat it as no gadget.
    GadgetCliContext* ctx = GadgetCtx();
    if (!ctx)
        return;
    auto* g = new GadgetObject{agentId, 0, kind, 0, nullptr};
    // A kind with no record yet leaves the flags at 0, which means a view is made. To prevent
    // that, the kind's no-view flag must arrive before the agent is created.
    if (const GadgetKindRecord* rec = GadgetCliGetRecord(kind))
        g->flags = rec->flags;
    ctx->objects.insert(g);
    *ownerData = reinterpret_cast<uintptr_t>(g);
}

void GadgetAltNotify(const AgentNotify*) {}
// Agents of this second definition get no object and ignore their notices; GadgetFind returns null
// for them.
void GadgetAltFactory(uint32_t, uint32_t, uint32_t, AgentNotifyFunc* notifyFunc,
                      uintptr_t* ownerData, float[3], uint32_t[3]) {
    *notifyFunc = GadgetAltNotify;
    *ownerData = 0;
}

// Grows the table to hold the kind; false (logged) for a kind beyond any table.
GadgetKindRecord* GadgetKindForWrite(uint32_t kind) {
    GadgetCliContext* ctx = GadgetCtx();
    if (!ctx)
        return nullptr;
    // The kind may come straight from a server message. The limit bounds how far one message can
    // grow the table, and it is checked before kind + 1 is computed.
    if (kind >= GADGET_MAX_KINDS) {
        LogMsg(LOG_ERROR, "GadgetCli: gadget kind %u refused", kind);
        return nullptr;
    }
    // With 3 records and kind 7 the table grows to 8; kinds 3 to 6 become zeroed records without a
    // name, and GadgetCliGetKindCount counts them too.
    if (kind >= ctx->kinds.size())
        ctx->kinds.resize(kind + 1, GadgetKindRecord{0, 0, 0, nullptr});
    return &ctx->kinds[kind];
}

} // namespace

void GadgetCliWorldInstall(const GadgetCliWorldProcs* procs) {
    s_gadgetWorld.Install(procs);
}
const GadgetCliWorldProcs* GadgetCliWorldNull() {
    return &s_gadgetWorldNull;
}
const GadgetCliWorldProcs& GadgetCliWorld() {
    return GadgetWorld();
}

void GadgetCliRegisterContext() {
    SvcRegisterSlot(PROP_SLOT_GADGETCLI, GadgetCliContextCreate, GadgetCliContextDestroy);
}

// The factories fetch the context when they run, not here, so they can be registered before it
// exists.
uintptr_t GadgetCliContextCreate() {
    AgentRegisterDef(AGENT_DEF_GADGET, GadgetFactory);
    AgentRegisterDef(AGENT_DEF_GADGET_ALT, GadgetAltFactory);
    return reinterpret_cast<uintptr_t>(new GadgetCliContext);
}

void GadgetCliContextDestroy(uintptr_t context) {
    auto* ctx = reinterpret_cast<GadgetCliContext*>(context);
    if (!ctx)
        return;
    for (GadgetKindRecord& rec : ctx->kinds)
        delete[] rec.name;
    // Destroyed agents have already taken their objects out of the set, so each one left is freed
    // exactly once. The views are not told.
    for (GadgetObject* g : ctx->objects) {
        delete[] g->name;
        delete g;
    }
    delete ctx;
}

// The record still belongs to the table, and the pointer holds only until the table next grows or
// the context goes.
const GadgetKindRecord* GadgetCliGetRecord(uint32_t kind) {
    const GadgetCliContext* ctx = GadgetCtx();
    return ctx && kind < ctx->kinds.size() ? &ctx->kinds[kind] : nullptr;
}

uint32_t GadgetCliGetKindCount() {
    const GadgetCliContext* ctx = GadgetCtx();
    return ctx ? uint32_t(ctx->kinds.size()) : 0;
}

// The gadget's own name wins over its kind's; null if neither is set. The text is borrowed and
// ends with the next rename or with its owner.
const char16_t* GadgetCliGetName(uint32_t agentId) {
    const GadgetObject* g = GadgetFind(agentId);
    if (!g)
        return nullptr;
    if (g->name)
        return g->name;
    const GadgetKindRecord* rec = GadgetCliGetRecord(g->kind);
    return rec ? rec->name : nullptr;
}

void GadgetCliSetRecord(uint32_t kind, uint32_t modelFile, uint32_t flags, uint32_t scale,
                        const char16_t* name) {
    GadgetKindRecord* rec = GadgetKindForWrite(kind);
    if (!rec)
        return;
    rec->modelFile = modelFile;
    rec->flags = flags;
    rec->scale = scale;
    // An empty or null name keeps the earlier one, although the three numbers above are always
    // replaced. The old name is freed before the copy, so the text must not be the record's own
    // name.
    if (name && name[0]) {
        delete[] rec->name;
        rec->name = GadgetDupText(name);
    }
}

// Replaces all the flags instead of adding one, and creates the record if the kind is new. Agents
// that already exist keep their view.
void GadgetCliSetNoView(uint32_t kind) {
    if (GadgetKindRecord* rec = GadgetKindForWrite(kind))
        rec->flags = GADGET_FLAG_NO_VIEW;
}

void GadgetCliPostMessage(uint32_t agentId, const char16_t* text) {
    SvcPostUiRecord(UI_MSG_GADGET_MESSAGE, UiMsgGadgetMessage{0, agentId, text});
}

void GadgetCliPostDialog(uint32_t agentId, const char16_t* text) {
    SvcPostUiRecord(UI_MSG_CHAR_AGENT_DIALOG,
                    UiMsgCharAgentDialog{
                        .speaker = CHAR_DIALOG_SPEAKER_GADGET, .agent = agentId, .text = text});
}

void GadgetCliTrigger(uint32_t agentId) {
    GadgetObject* g = GadgetFind(agentId);
    if (!g || !GadgetHasView(g))
        return;
    GadgetWorld().launch(agentId);
    // The active bit is cleared here without waiting for a state message, and no sequence is
    // played for it. A gadget without a view returned earlier, so its state stays as it was.
    g->state &= ~GADGET_STATE_ACTIVE;
}

void GadgetCliPropPlay(uint32_t prop, uint32_t sequence, uint32_t flags) {
    // Flag 1 becomes 3 and flag 2 becomes 4, so flags 3 gives mode 7 and 0 gives 0. Higher bits
    // are dropped.
    const uint32_t mode = ((flags & 1) ? 3u : 0u) | ((flags & 2) ? 4u : 0u);
    GadgetWorld().propPlaySequence(prop, sequence, mode);
}

// Colour 0 stands for no team: both blit textures, 1 and 2, are then restored.
void GadgetCliPropTeamColor(uint32_t prop, uint32_t teamColor) {
    if (teamColor) {
        GadgetWorld().propSetTeamColor(prop, teamColor);
        return;
    }
    GadgetWorld().propRestoreBlitTexture(prop, 1);
    GadgetWorld().propRestoreBlitTexture(prop, 2);
}

void GadgetCliPropPaint(uint32_t prop, uint32_t flag) {
    GadgetWorld().propPaint(prop, flag);
}

// Only the bits in the mask are applied. With mask 6 and values 2, bit 0 is skipped, bit 1 is set
// and gives pathable 0 and sight 2, and bit 2 is clear and gives pathable 1 and sight 1.
void GadgetCliPropBlocking(uint32_t prop, uint32_t values, uint32_t mask) {
    for (uint32_t bit = 0; bit < 32; ++bit) {
        if (!(mask >> bit & 1))
            continue;
        const bool set = values >> bit & 1;
        GadgetWorld().setPropPathable(prop, bit, set ? 0 : 1);
        GadgetWorld().setSightEnabled(prop, set ? 2 : 1);
    }
}

void GadgetCliSetTexture(uint32_t agentId, uint32_t value) {
    const GadgetObject* g = GadgetFind(agentId);
    if (g && GadgetHasView(g))
        GadgetWorld().setTexture(agentId, value);
}

void GadgetCliSetName(uint32_t agentId, const char16_t* text) {
    GadgetObject* g = GadgetFind(agentId);
    if (!g || !text || !text[0])
        return;
    // The old name is freed before the new one is copied, so the text must not be the pointer
    // GadgetCliGetName returned for this gadget.
    delete[] g->name;
    g->name = GadgetDupText(text);
}

void GadgetCliSetTeam(uint32_t agentId, uint32_t teamToken) {
    // The team is checked before the agent, so a wrong team is logged even when the agent is
    // unknown or has no view.
    if (!GadgetWorld().validateTeam(teamToken)) {
        LogMsg(LOG_ERROR, "GadgetCli: team %u of gadget %u is not a team of this map", teamToken,
               agentId);
        return;
    }
    const GadgetObject* g = GadgetFind(agentId);
    if (g && GadgetHasView(g))
        GadgetWorld().setParty(agentId, teamToken);
}

void GadgetCliSetState(uint32_t agentId, uint32_t state) {
    GadgetObject* g = GadgetFind(agentId);
    if (!g)
        return;
    const uint32_t old = g->state;
    g->state = state;
    // The sequence is played on every call, even if the state is unchanged. A gadget without a
    // view only stores the state.
    if (GadgetHasView(g)) {
        if (state & GADGET_STATE_ACTIVE)
            GadgetWorld().playSeqA(agentId, state);
        else
            GadgetWorld().playSeqB(agentId, state);
    }
    // The XOR keeps only bits that differ, so the world is told when selectability changes and not
    // on a repeat. A new gadget starts at state 0, so the first state with the bit set counts as a
    // change. This step does not depend on the view.
    if ((old ^ state) & GADGET_STATE_SELECTABLE)
        GadgetWorld().setSelectable(agentId, (state & GADGET_STATE_SELECTABLE) ? 1 : 0);
}

// An unknown agent gives 0, the same as a gadget whose state was never set.
uint32_t GadgetCliGetState(uint32_t agentId) {
    const GadgetObject* g = GadgetFind(agentId);
    return g ? g->state : 0;
}

// ---- Server messages ----

namespace {

// The long dialog text gathered from pieces, one for the whole program; capped so that a
// server that never ends it cannot grow it without end.
constexpr size_t GADGET_DIALOG_MAX_CHARS = 0x10000;
std::u16string s_gadgetDialogText;

// The reader moves on with each read, and C++ does not fix the order in which call arguments are
// evaluated. The fields are therefore read into locals first, with at most one read left inside
// the call; the handlers below do the same.
bool OnGadgetRecord(const void* record, uintptr_t) { // 0x10a
    CSvcRecordReader in(record);
    const uint32_t kind = in.U32();
    const uint32_t modelFile = in.U32();
    const uint32_t flags = in.U32();
    const uint32_t scale = in.U32();
    GadgetCliSetRecord(kind, modelFile, flags, scale, in.Str(32));
    return true;
}
bool OnGadgetNoView(const void* record, uintptr_t) { // 0x10b
    GadgetCliSetNoView(CSvcRecordReader(record).U32());
    return true;
}
bool OnGadgetMessage(const void* record, uintptr_t) { // 0x10c
    CSvcRecordReader in(record);
    const uint32_t agent = in.U32();
    GadgetCliPostMessage(agent, in.Str(122));
    return true;
}
bool OnGadgetDialogPiece(const void* record, uintptr_t) { // 0x10e
    CSvcRecordReader in(record);
    const std::u16string_view piece(in.Str(122));
    // Only the piece that would pass the limit is dropped. The text gathered so far stays, and a
    // shorter piece may still fit.
    if (s_gadgetDialogText.size() + piece.size() > GADGET_DIALOG_MAX_CHARS) {
        LogMsg(LOG_ERROR, "GadgetCli: dialog text over %u characters, piece dropped",
               unsigned(GADGET_DIALOG_MAX_CHARS));
        return true;
    }
    s_gadgetDialogText.append(piece);
    return true;
}
bool OnGadgetDialog(const void* record, uintptr_t) { // 0x10f
    const uint32_t agent = CSvcRecordReader(record).U32();
    // The text is taken out before it is posted, so the next dialog starts empty. The swap is
    // needed because a moved-from string has unspecified contents.
    std::u16string text = std::move(s_gadgetDialogText);
    std::u16string().swap(s_gadgetDialogText);
    // A dialog that ends without any piece is posted with a null text, not an empty one.
    GadgetCliPostDialog(agent, text.empty() ? nullptr : text.c_str());
    return true;
}
bool OnGadgetTrigger(const void* record, uintptr_t) { // 0x110
    GadgetCliTrigger(CSvcRecordReader(record).U32());
    return true;
}
bool OnGadgetPropPlay(const void* record, uintptr_t) { // 0x111
    CSvcRecordReader in(record);
    const uint32_t prop = in.U32();
    const uint32_t sequence = in.U32();
    GadgetCliPropPlay(prop, sequence, in.U32());
    return true;
}
bool OnGadgetPropColor(const void* record, uintptr_t) { // 0x112
    CSvcRecordReader in(record);
    const uint32_t prop = in.U32();
    GadgetCliPropTeamColor(prop, in.U32());
    return true;
}
bool OnGadgetPropPaint(const void* record, uintptr_t) { // 0x113
    CSvcRecordReader in(record);
    const uint32_t prop = in.U32();
    GadgetCliPropPaint(prop, in.U32());
    return true;
}
// The values come before the mask in the record, the same order as the parameters of
// GadgetCliPropBlocking.
bool OnGadgetPropBlocking(const void* record, uintptr_t) { // 0x114
    CSvcRecordReader in(record);
    const uint32_t prop = in.U32();
    const uint32_t values = in.U32();
    GadgetCliPropBlocking(prop, values, in.U32());
    return true;
}
bool OnGadgetTexture(const void* record, uintptr_t) { // 0x115
    CSvcRecordReader in(record);
    const uint32_t agent = in.U32();
    GadgetCliSetTexture(agent, in.U32());
    return true;
}
bool OnGadgetName(const void* record, uintptr_t) { // 0x116
    CSvcRecordReader in(record);
    const uint32_t agent = in.U32();
    GadgetCliSetName(agent, in.Str(32));
    return true;
}
bool OnGadgetTeam(const void* record, uintptr_t) { // 0x117
    CSvcRecordReader in(record);
    const uint32_t agent = in.U32();
    GadgetCliSetTeam(agent, in.U32());
    return true;
}
bool OnGadgetState(const void* record, uintptr_t) { // 0x118
    CSvcRecordReader in(record);
    const uint32_t agent = in.U32();
    GadgetCliSetState(agent, in.U32());
    return true;
}

// One table drives both registering and unregistering, so a handler added to it is also removed
// again.
struct GadgetHandlerRow {
    uint32_t id;
    MsgDispatchProc proc;
};
// 0x10d, the NPC dialog, belongs to the character client.
constexpr GadgetHandlerRow s_gadgetHandlers[] = {
    {0x10a, OnGadgetRecord},       {0x10b, OnGadgetNoView},    {0x10c, OnGadgetMessage},
    {0x10e, OnGadgetDialogPiece},  {0x10f, OnGadgetDialog},    {0x110, OnGadgetTrigger},
    {0x111, OnGadgetPropPlay},     {0x112, OnGadgetPropColor}, {0x113, OnGadgetPropPaint},
    {0x114, OnGadgetPropBlocking}, {0x115, OnGadgetTexture},   {0x116, OnGadgetName},
    {0x117, OnGadgetTeam},         {0x118, OnGadgetState},
};

} // namespace

void GadgetCliRegisterMessages() {
    for (const GadgetHandlerRow& row : s_gadgetHandlers)
        ProtoGadgetSetHandler(row.id, row.proc);
}

void GadgetCliUnregisterMessages() {
    for (const GadgetHandlerRow& row : s_gadgetHandlers)
        ProtoGadgetSetHandler(row.id, nullptr);
    // Drops a dialog whose end never came; otherwise its pieces would stand in front of the next
    // dialog after the handlers are registered again.
    std::u16string().swap(s_gadgetDialogText);
}
