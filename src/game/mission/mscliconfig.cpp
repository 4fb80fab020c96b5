// The server's configuration values and the observe list.
#include "game/mission/mscliconfig.h"

#include <algorithm>
#include <iterator>

#include "os/path.h"
#include "base/rtl/log.h"
#include "base/rtl/time.h"
#include "net/proto/protomission.h"
#include "game/mission/mscli_local.h"
#include "game/svc/svc.h"

namespace {

// Each table holds what the server names; one that invents names must not grow it without end.
constexpr size_t CONFIG_MAX_VALUES = 1024;
// Games listed between two commits.
constexpr size_t OBSERVE_MAX_PENDING = 1024;

// The tables are keyed by narrow names because the getters take them so. Two wide names that
// narrow to the same text share one entry.
std::string ConfigName(const char16_t* wide) {
    char name[MISSION_CONFIG_NAME_CHARS];
    OsWideToNarrow(name, wide, MISSION_CONFIG_NAME_CHARS);
    return name;
}

// Serves both the number tables and the text table. A known name is overwritten even when the
// table is full; only a new name counts against the bound, so the 1025th is dropped with a log
// line.
template <class Table, class Value>
void ConfigSet(Table* table, uint32_t msgId, const char16_t* wideName, const Value& value) {
    std::string name = ConfigName(wideName);
    auto found = table->find(name);
    if (found != table->end()) {
        found->second = value;
        return;
    }
    if (table->size() >= CONFIG_MAX_VALUES) {
        LogMsg(LOG_ERROR, "MissionCli: message %#x: over %zu values, \"%s\" dropped", msgId,
               CONFIG_MAX_VALUES, name.c_str());
        return;
    }
    table->emplace(std::move(name), value);
}

bool OnConfigValueA(const void* record, uintptr_t) { // 0x18a
    if (MissionCliContext* ctx = MissionCliMsgContext(0x18a)) {
        CSvcRecordReader in(record);
        // Read in a statement of its own: C++ leaves the order of function arguments open, and the
        // name has to leave the record before the value.
        const char16_t* name = in.Str(128);
        ConfigSet(&ctx->configA, 0x18a, name, in.U32());
    }
    return true;
}

bool OnConfigText(const void* record, uintptr_t) { // 0x18b
    if (MissionCliContext* ctx = MissionCliMsgContext(0x18b)) {
        CSvcRecordReader in(record);
        const char16_t* name = in.Str(128);
        ConfigSet(&ctx->configText, 0x18b, name, std::u16string(in.Str(256)));
    }
    return true;
}

bool OnConfigValueB(const void* record, uintptr_t) { // 0x18c
    if (MissionCliContext* ctx = MissionCliMsgContext(0x18c)) {
        CSvcRecordReader in(record);
        const char16_t* name = in.Str(128);
        // Goes to the table that MissionCliGetConfigValue reads; 0x18a fills the separate one
        // behind MissionCliGetConfigValueA. The same name may hold different values in the two.
        ConfigSet(&ctx->configB, 0x18c, name, in.U32());
    }
    return true;
}

// ---- Observe list ----

bool OnObserveEntry(const void* record, uintptr_t) { // 0x1a3
    MissionCliContext* ctx = MissionCliMsgContext(0x1a3);
    if (!ctx)
        return true;
    // Counts only entries waiting for a commit, so a long committed list does not use up the
    // bound.
    if (ctx->observeTable.pending.size() >= OBSERVE_MAX_PENDING) {
        LogMsg(LOG_ERROR, "MissionCli: over %zu observe entries before a commit, entry dropped",
               OBSERVE_MAX_PENDING);
        return true;
    }
    CSvcRecordReader in(record);
    auto stored = std::make_unique<MissionCliObserveStored>();
    MissionObserveEntry& e = stored->entry;
    e = {};
    e.gameKey = in.U32();
    e.a = in.U32();
    e.b = in.U32();
    e.c = in.U32();
    e.d = in.U32();
    e.e = in.U32();
    // Cut to the size of the teams array, which the loop below indexes.
    e.teamCount = std::min(in.U32(), MISSION_OBSERVE_TEAMS);
    for (uint32_t i = 0; i < e.teamCount; ++i) {
        MissionObserveTeam& t = e.teams[i];
        const uint32_t flags = in.U32();
        t.flag0 = flags & 1;
        t.flag1 = (flags >> 1) & 1;
        t.byte1 = in.U32();
        t.byte2 = in.U32();
        t.byte3 = in.U32();
        t.byte4 = in.U32();
        t.byte5 = in.U32();
        t.byte6 = in.U32();
        t.value = in.U32();
        t.value2 = in.U32();
        // The entry points at the name kept beside it. This holds through the push and the later
        // swap because both move only the owning pointer.
        stored->names[i] = in.Str(48);
        t.name = stored->names[i].c_str();
    }
    // The getters see the entry only after OnObserveCommit.
    ctx->observeTable.pending.push_back(std::move(stored));
    return true;
}

bool OnObserveCommit(const void*, uintptr_t) { // 0x1a4
    MissionCliContext* ctx = MissionCliMsgContext(0x1a4);
    if (!ctx)
        return true;
    MissionCliObserveTable& table = ctx->observeTable;
    // The map holds plain pointers into the committed entries, so it is emptied before they are
    // freed.
    table.byKey.clear();
    table.committed.clear();
    // As committed was just cleared, the swap also leaves pending empty for the next list. A
    // commit with nothing pending gives an empty list.
    table.committed.swap(table.pending);
    for (const auto& stored : table.committed)
        table.byKey.emplace(stored->entry.gameKey, stored.get()); // the first of a key wins
    // Posted last, so a window that reads the list on this notice gets the new one.
    SvcPostUiValue(UI_MSG_MISSION_OBSERVE_LIST, 0);
    return true;
}

constexpr MissionCliHandlerRow s_configHandlers[] = {
    {0x18a, OnConfigValueA}, {0x18b, OnConfigText},    {0x18c, OnConfigValueB},
    {0x1a3, OnObserveEntry}, {0x1a4, OnObserveCommit},
};

} // namespace

uint32_t MissionCliGetConfigValue(const char* name, uint32_t def) {
    const MissionCliContext& ctx = MissionCliView();
    auto found = ctx.configB.find(name);
    return found == ctx.configB.end() ? def : found->second;
}

// Tells a missing name from a stored 0, and leaves the output untouched when the name is missing.
bool MissionCliGetConfigValueA(const char* name, uint32_t* out) {
    const MissionCliContext& ctx = MissionCliView();
    auto found = ctx.configA.find(name);
    if (found == ctx.configA.end())
        return false;
    *out = found->second;
    return true;
}

// The text belongs to the table, so the pointer holds only until the server sets that name again
// or the table is emptied.
const char16_t* MissionCliGetConfigText(const char* name) {
    const MissionCliContext& ctx = MissionCliView();
    auto found = ctx.configText.find(name);
    return found == ctx.configText.end() ? nullptr : found->second.c_str();
}

void MissionCliRequestObserveList() {
    MissionCliContext* ctx = MissionCliGetContext();
    if (!ctx)
        return;
    const uint32_t now = TimeGetClockMs();
    // Within the interval the list already held is announced again, so the asker still gets its
    // notice. A stamp of 0 means not asked so far.
    if (ctx->lastObserveRequest && now - ctx->lastObserveRequest < MISSION_OBSERVE_REQUEST_MS) {
        SvcPostUiValue(UI_MSG_MISSION_OBSERVE_LIST, 0);
        return;
    }
    const uint32_t msg = 0x97;
    SvcSendRecord(msg);
    // Stamped only when a request is really sent, so repeated calls do not push the next one
    // further away.
    ctx->lastObserveRequest = now;
}

uint32_t MissionCliGetListCount() {
    return uint32_t(MissionCliView().observeTable.committed.size());
}

const MissionObserveEntry* MissionCliGetListEntry(uint32_t index) {
    const MissionCliObserveTable& table = MissionCliView().observeTable;
    return index < table.committed.size() ? &table.committed[index]->entry : nullptr;
}

const MissionObserveEntry* MissionCliFindListEntry(uint32_t gameKey) {
    const MissionCliObserveTable& table = MissionCliView().observeTable;
    auto found = table.byKey.find(gameKey);
    return found == table.byKey.end() ? nullptr : &found->second->entry;
}

void MissionCliObserveGame(uint32_t gameKey) {
    // An unknown game is answered at once with the DONE notice, and no 0x95 goes out.
    if (!MissionCliFindListEntry(gameKey)) {
        LogMsg(LOG_ERROR, "MissionCli: game %u is not in the observe list", gameKey);
        SvcPostUiValue(UI_MSG_MISSION_OBSERVE_DONE, 0);
        return;
    }
    const uint32_t msg[] = {0x95, gameKey};
    SvcSendRecord(msg);
}

// The map goes before the entries it points at. Pending goes too, so that a half-sent list cannot
// mix with the next one.
void MissionCliObserveReset(MissionCliContext* ctx) {
    ctx->observeTable.byKey.clear();
    ctx->observeTable.committed.clear();
    ctx->observeTable.pending.clear();
}

void MissionCliConfigSetHandlers(bool remove) {
    MissionCliSetHandlerRows(s_configHandlers, std::size(s_configHandlers), remove);
}
