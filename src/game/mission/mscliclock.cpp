// The mission clock, the progress bars and the feature lists.
#include "game/mission/mscliclock.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "base/rtl/log.h"
#include "base/rtl/time.h"
#include "net/proto/protomission.h"
#include "game/mission/mscli_local.h"
#include "game/svc/svc.h"

namespace {

// Feature groups are asked for by the windows; a server that invents new ones must not grow
// the table without end.
// Feature lists: a map shows a few groups of a few entries. These bounds hold whatever widths
// the message's fields get: a group's entries are indexed below FEATURE_MAX_INDEX, and all
// groups together keep at most FEATURE_MAX_ENTRIES texts.
constexpr size_t CLOCK_MAX_FEATURE_GROUPS = 256;
constexpr uint32_t FEATURE_MAX_INDEX = 256;
constexpr size_t FEATURE_MAX_ENTRIES = 4096;
constexpr uint32_t CLOCK_TEXT_CHARS = 122;

// Set by OnClockStart whatever the server sends and cleared by OnClockStop. It decides what the
// clock's time field means, see ClockShown.
constexpr uint32_t CLOCK_FLAG_RUNNING = 0x4;

// While the clock runs, time is the clock reading at which elapsed was 0; once stopped it is the
// elapsed value itself. Whoever changes the running flag must therefore rewrite time as well.
// Nothing ticks: the value is worked out again on each call, so started with elapsed 5000 and
// limit 60000 it gives 55000, and without a limit 5000.
uint32_t ClockShown(const MissionCliClock& clock) {
    const uint32_t elapsed =
        (clock.flags & CLOCK_FLAG_RUNNING) ? TimeGetClockMs() - clock.time : clock.time;
    if (!clock.limit)
        return elapsed;
    // The comparison keeps the unsigned subtraction from wrapping: elapsed 65000 against a limit
    // of 60000 gives 0, not a huge number.
    return elapsed < clock.limit ? clock.limit - elapsed : 0;
}

// The notice carries no time, which a window reads through MissionCliGetClock. The caption goes
// out as a pointer into the clock's own string, so it lasts no longer than this clock or its next
// caption.
void ClockPostSet(const MissionCliClock& clock) {
    SvcPostUiRecord(
        UI_MSG_MISSION_CLOCK_SET,
        UiMsgMissionClockSet{clock.flags & 1, (clock.flags >> 1) & 1, clock.caption.c_str()});
}

bool OnClockRemove(const void*, uintptr_t) { // 0x185
    MissionCliContext* ctx = MissionCliMsgContext(0x185);
    // Without a clock there is no notice either. The clock goes first, so whoever reads it on the
    // notice already finds none.
    if (ctx && ctx->clock) {
        ctx->clock.reset();
        SvcPostUiValue(UI_MSG_MISSION_CLOCK_CLEARED, 0);
    }
    return true;
}

bool OnClockUpdate(const void* record, uintptr_t) { // 0x186
    MissionCliContext* ctx = MissionCliMsgContext(0x186);
    if (!ctx || !ctx->clock)
        return true;
    const uint32_t value = CSvcRecordReader(record).U32();
    MissionCliClock& clock = *ctx->clock;
    bool changed = false;
    // The message holds elapsed ms. For a running clock it is first turned into a start point, so
    // that it can be compared with the stored one.
    if (clock.flags & CLOCK_FLAG_RUNNING) {
        // Only ever moved back: the shown time never jumps ahead of what the server says.
        const uint32_t t = TimeGetClockMs() - value;
        // A later start point means less elapsed time. At 100000 with time 95000 the clock has run
        // 5000: a value of 3000 gives 97000 and is taken, a value of 7000 gives 93000 and is
        // ignored. The signed difference keeps the order right when the ms counter wraps. With a
        // limit, less elapsed shows as more time left.
        if (int32_t(t - clock.time) > 0) {
            clock.time = t;
            changed = true;
        }
    } else if (clock.time != value) {
        // Stopped, time is the elapsed value, so a differing one is taken whether larger or
        // smaller.
        clock.time = value;
        changed = true;
    }
    if (changed)
        ClockPostSet(clock);
    return true;
}

// Replaces a standing clock instead of changing it, so windows get CLEARED and then SET. Without
// an earlier clock only SET goes out.
bool OnClockStart(const void* record, uintptr_t) { // 0x187
    MissionCliContext* ctx = MissionCliMsgContext(0x187);
    if (!ctx)
        return true;
    CSvcRecordReader in(record);
    const char16_t* caption = in.Str(CLOCK_TEXT_CHARS);
    const uint32_t flags = in.U32();
    const uint32_t elapsed = in.U32();
    const uint32_t limit = in.U32();
    if (ctx->clock) {
        // Unlike in OnClockRemove, the notice goes out while the old clock is still held.
        SvcPostUiValue(UI_MSG_MISSION_CLOCK_CLEARED, 0);
        ctx->clock.reset();
    }
    ctx->clock = std::make_unique<MissionCliClock>();
    MissionCliClock& clock = *ctx->clock;
    clock.limit = limit;
    // The running bit is forced on, as the time stored next is a start point and would be read as
    // plain elapsed ms without it.
    clock.flags = flags | CLOCK_FLAG_RUNNING;
    // Dates the start back: at 20000 with 5000 elapsed it is 15000. If elapsed is larger than the
    // current reading this wraps, and the subtraction in ClockShown wraps back to the right value.
    clock.time = TimeGetClockMs() - elapsed;
    clock.caption = caption;
    ClockPostSet(clock);
    return true;
}

// Posts no notice, so windows see the stop only by reading the clock. The flag and the time change
// together because the flag tells how the time is read; from here on it is the final elapsed
// value.
bool OnClockStop(const void* record, uintptr_t) { // 0x188
    MissionCliContext* ctx = MissionCliMsgContext(0x188);
    if (ctx && ctx->clock) {
        ctx->clock->flags &= ~CLOCK_FLAG_RUNNING;
        ctx->clock->time = CSvcRecordReader(record).U32();
    }
    return true;
}

bool OnClockCaption(const void* record, uintptr_t) { // 0x189
    MissionCliContext* ctx = MissionCliMsgContext(0x189);
    if (!ctx || !ctx->clock)
        return true;
    CSvcRecordReader in(record);
    const char16_t* caption = in.Str(CLOCK_TEXT_CHARS);
    const uint32_t flag = in.U32();
    MissionCliClock& clock = *ctx->clock;
    // Only bit 0 follows the message; bit 1 and the running bit stay. Flags 0x6 become 0x7 with a
    // flag of 1 and stay 0x6 with 0.
    clock.flags = flag ? clock.flags | 1 : clock.flags & ~1u;
    clock.caption = caption;
    ClockPostSet(clock);
    return true;
}

// ---- Progress bars ----

MissionCliProgressBar* ProgressFind(MissionCliContext* ctx, uint32_t id) {
    // The vector is only as long as the highest id added so far needs, so an id may lie past its
    // end as well as name an emptied slot. Both give null.
    return id < ctx->progressBars.size() ? ctx->progressBars[id].get() : nullptr;
}

// The shown record points into the bar's own strings, so each text change has to come through here
// to renew the pointers. They survive a resize of progressBars because the vector moves only the
// owning pointer, not the bar.
void ProgressSetTexts(MissionCliProgressBar* bar, const char16_t* text1, const char16_t* text2) {
    bar->text1 = text1;
    bar->text2 = text2;
    // An empty text from the server is none.
    bar->shown.text1 = bar->text1.empty() ? nullptr : bar->text1.c_str();
    bar->shown.text2 = bar->text2.empty() ? nullptr : bar->text2.c_str();
}

// The values of 0x1a6 and 0x1a8, in the bar's own record so that they are checked before any
// bar is made or changed.
struct ProgressValues {
    int32_t style;
    float rate, position;
    uint32_t a, b;
};

// False (logged) when the rate or the position is no number or infinite: a bar moves by
// rate x seconds within 0..1, and neither has a meaning then.
bool ProgressReadValues(CSvcRecordReader* in, uint32_t msgId, uint32_t id, ProgressValues* out) {
    // Only the low byte counts and it is signed: 0xFE becomes -2.
    out->style = int32_t(int8_t(uint8_t(in->U32())));
    out->rate = in->F32();
    out->position = in->F32();
    out->a = in->U32();
    out->b = in->U32();
    // By now the output is already filled, so on false the caller must not use it. Both callers
    // read into a local and return.
    if (!std::isfinite(out->rate) || !std::isfinite(out->position)) {
        LogMsg(LOG_ERROR,
               "MissionCli: message %#x: progress bar %u with a rate or position of no "
               "number, dropped",
               msgId, id);
        return false;
    }
    return true;
}

// Position is stored as sent; the limit to 0..1 is applied by the next MissionCliAdvanceProgress.
void ProgressSetValues(MissionCliProgressBar* bar, const ProgressValues& v) {
    bar->shown.style = v.style;
    bar->shown.rate = v.rate;
    bar->shown.position = v.position;
    bar->shown.a = v.a;
    bar->shown.b = v.b;
}

void ProgressPost(uint32_t msgId, uint32_t id) {
    const uintptr_t words[] = {id};
    SvcPostUi(msgId, words);
}

bool OnProgressAdd(const void* record, uintptr_t) { // 0x1a6
    MissionCliContext* ctx = MissionCliMsgContext(0x1a6);
    if (!ctx)
        return true;
    CSvcRecordReader in(record);
    const uint32_t id = in.U32();
    // A taken slot is refused, not replaced, which also keeps an id from standing twice in
    // progressOrder and moving at double speed.
    if (id >= MISSION_PROGRESS_BARS || ProgressFind(ctx, id)) {
        LogMsg(LOG_ERROR, "MissionCli: progress bar %u cannot be added, dropped", id);
        return true;
    }
    const char16_t* text1 = in.Str(CLOCK_TEXT_CHARS);
    const char16_t* text2 = in.Str(CLOCK_TEXT_CHARS);
    ProgressValues values;
    // Nothing has been made or resized yet, so a dropped message leaves no trace in the stores.
    if (!ProgressReadValues(&in, 0x1a6, id, &values))
        return true;
    auto bar = std::make_unique<MissionCliProgressBar>();
    bar->shown = {};
    bar->shown.id = id;
    ProgressSetTexts(bar.get(), text1, text2);
    ProgressSetValues(bar.get(), values);
    // Skipped ids become empty slots: adding bar 3 first gives four slots, with 0 to 2 null.
    if (ctx->progressBars.size() <= id)
        ctx->progressBars.resize(id + 1);
    ctx->progressBars[id] = std::move(bar);
    // progressOrder must list exactly the filled slots, since MissionCliAdvanceProgress follows it
    // without a null check.
    ctx->progressOrder.push_back(id);
    ProgressPost(UI_MSG_MISSION_PROGRESS_ADDED, id);
    return true;
}

// The bar a message names, or null (logged) when its slot is empty.
MissionCliProgressBar* ProgressOfMessage(MissionCliContext* ctx, uint32_t msgId, uint32_t id) {
    MissionCliProgressBar* bar = ProgressFind(ctx, id);
    if (!bar)
        LogMsg(LOG_ERROR, "MissionCli: message %#x names no progress bar %u, dropped", msgId, id);
    return bar;
}

bool OnProgressRemove(const void* record, uintptr_t) { // 0x1a7
    MissionCliContext* ctx = MissionCliMsgContext(0x1a7);
    if (!ctx)
        return true;
    const uint32_t id = CSvcRecordReader(record).U32();
    if (!ProgressOfMessage(ctx, 0x1a7, id))
        return true;
    // Posted before the slot is emptied, while the bar can still be read.
    ProgressPost(UI_MSG_MISSION_PROGRESS_REMOVED, id);
    ctx->progressBars[id].reset();
    // Goes with the reset above: an id left in the list would make the next advance dereference an
    // empty slot.
    std::erase(ctx->progressOrder, id);
    return true;
}

bool OnProgressValues(const void* record, uintptr_t) { // 0x1a8
    MissionCliContext* ctx = MissionCliMsgContext(0x1a8);
    if (!ctx)
        return true;
    CSvcRecordReader in(record);
    const uint32_t id = in.U32();
    MissionCliProgressBar* bar = ProgressOfMessage(ctx, 0x1a8, id);
    if (!bar)
        return true;
    ProgressValues values;
    // A refused message leaves the bar with its former values and posts nothing.
    if (!ProgressReadValues(&in, 0x1a8, id, &values))
        return true;
    ProgressSetValues(bar, values);
    ProgressPost(UI_MSG_MISSION_PROGRESS_UPDATED, id);
    return true;
}

bool OnProgressTexts(const void* record, uintptr_t) { // 0x1a9
    MissionCliContext* ctx = MissionCliMsgContext(0x1a9);
    if (!ctx)
        return true;
    CSvcRecordReader in(record);
    const uint32_t id = in.U32();
    MissionCliProgressBar* bar = ProgressOfMessage(ctx, 0x1a9, id);
    if (!bar)
        return true;
    const char16_t* text1 = in.Str(CLOCK_TEXT_CHARS);
    const char16_t* text2 = in.Str(CLOCK_TEXT_CHARS);
    // Both texts are replaced each time, so an empty one removes what stood there. Style, rate and
    // position stay.
    ProgressSetTexts(bar, text1, text2);
    ProgressPost(UI_MSG_MISSION_PROGRESS_UPDATED, id);
    return true;
}

// ---- Features ----

constexpr uint32_t FeatureKey(uint32_t group, uint32_t key) {
    // The group takes the high 16 bits: group 700 with key 2 gives 45875202. Pairs stay distinct
    // as long as both numbers fit in 16 bits.
    return (group << 16) | key;
}

// Reads the whole record, then checks the index, the total and the number of groups, and only then
// touches the store. A refused entry thus changes nothing.
bool OnFeatureAdd(const void* record, uintptr_t) { // 0x198
    MissionCliContext* ctx = MissionCliMsgContext(0x198);
    if (!ctx)
        return true;
    CSvcRecordReader in(record);
    const uint32_t group = in.U32();
    const uint32_t value = in.U32();
    const uint32_t key = in.U32();
    const uint32_t index = in.U32();
    const uint32_t value2 = in.U32();
    // This view and those in items only borrow the record's text; the characters are copied into
    // the entry's own buffer before the handler returns.
    const std::u16string_view text(in.Str(64));
    // Cut to the size of items here and in MissionFeatureEntry, as the loops below index both by
    // it.
    const uint32_t count = std::min(in.U32(), MISSION_FEATURE_ITEMS);
    std::u16string_view items[MISSION_FEATURE_ITEMS];
    for (uint32_t i = 0; i < count; ++i)
        items[i] = in.Str(20);

    if (index >= FEATURE_MAX_INDEX) {
        LogMsg(LOG_ERROR, "MissionCli: feature entry %u of group %u past %u, dropped", index,
               group, FEATURE_MAX_INDEX);
        return true;
    }
    auto found = ctx->features.find(FeatureKey(group, key));
    // Only growth counts against the bound: an entry replaced in place adds nothing, and a
    // completed group starts again from empty.
    const MissionCliFeatureGroup* existing =
        found == ctx->features.end() ? nullptr : &found->second;
    // Worked cases for a group of 3 slots: still open, index 5 keeps 3 and grows by 3, and index 1
    // grows by 0; completed, index 1 keeps none, frees 3 and grows by 2.
    const size_t kept = existing && !existing->complete ? existing->entries.size() : 0;
    const size_t freed = existing ? existing->entries.size() - kept : 0;
    const size_t grown = index >= kept ? index + 1 - kept : 0;
    size_t entries = 0;
    // Counts slots, not texts: a group holding only index 2 counts as 3, because the two empty
    // slots before it take room too.
    for (const auto& [k, g] : ctx->features)
        entries += g.entries.size();
    if (entries - freed + grown > FEATURE_MAX_ENTRIES) {
        LogMsg(LOG_ERROR, "MissionCli: over %zu feature entries, entry of group %u dropped",
               FEATURE_MAX_ENTRIES, group);
        return true;
    }
    if (found == ctx->features.end()) {
        if (ctx->features.size() >= CLOCK_MAX_FEATURE_GROUPS) {
            LogMsg(LOG_ERROR, "MissionCli: over %zu feature groups, group %u dropped",
                   CLOCK_MAX_FEATURE_GROUPS, group);
            return true;
        }
        found = ctx->features.emplace(FeatureKey(group, key), MissionCliFeatureGroup{}).first;
        found->second.group = group;
        found->second.key = key;
    }
    MissionCliFeatureGroup& g = found->second;
    // The completed list stays readable until the first entry of the next one arrives here. Entry
    // pointers handed out for this group end at that moment.
    if (g.complete) {
        g.entries.clear();
        g.complete = false;
    }
    auto stored = std::make_unique<MissionCliFeatureEntry>();
    // All texts share one buffer, each with its own terminator: "First", "a" and "bb" need 6 + 2 +
    // 3 = 11 characters.
    size_t chars = text.size() + 1;
    for (uint32_t i = 0; i < count; ++i)
        chars += items[i].size() + 1;
    stored->buffer = std::make_unique<char16_t[]>(chars);
    char16_t* at = stored->buffer.get();
    MissionFeatureEntry& e = stored->entry;
    // Zeroed first, so the items beyond count stay null.
    e = {};
    e.group = group;
    e.value = value;
    e.key = key;
    e.index = index;
    e.value2 = value2;
    e.count = count;
    e.text = at;
    at = std::copy(text.begin(), text.end(), at);
    *at++ = 0;
    for (uint32_t i = 0; i < count; ++i) {
        e.items[i] = at;
        at = std::copy(items[i].begin(), items[i].end(), at);
        *at++ = 0;
    }
    if (g.entries.size() <= index)
        g.entries.resize(index + 1);
    // An entry already at this index is freed along with its texts. Entries at other indexes keep
    // their address even when the vector grows, since it holds only pointers to them.
    g.entries[index] = std::move(stored);
    return true;
}

void FeaturePost(uint32_t group, uint32_t key) {
    const uintptr_t words[] = {group, key};
    SvcPostUi(UI_MSG_MISSION_FEATURE, words);
}

bool OnFeatureComplete(const void* record, uintptr_t) { // 0x199
    MissionCliContext* ctx = MissionCliMsgContext(0x199);
    if (!ctx)
        return true;
    CSvcRecordReader in(record);
    const uint32_t group = in.U32();
    const uint32_t key = in.U32();
    auto found = ctx->features.find(FeatureKey(group, key));
    // A group that got no entry is not in the table, so its completion passes without a notice.
    if (found == ctx->features.end())
        return true;
    MissionCliFeatureGroup& g = found->second;
    // An entry would have cleared the mark, so finding it still set means that nothing came since
    // the last completion: the new list is empty and the old entries go.
    if (g.complete)
        g.entries.clear();
    g.complete = true;
    // MissionCliRequestFeature measures the list's age from here.
    g.completedAt = TimeGetClockMs();
    FeaturePost(group, key);
    return true;
}

constexpr MissionCliHandlerRow s_clockHandlers[] = {
    {0x185, OnClockRemove},     {0x186, OnClockUpdate},   {0x187, OnClockStart},
    {0x188, OnClockStop},       {0x189, OnClockCaption},  {0x198, OnFeatureAdd},
    {0x199, OnFeatureComplete}, {0x1a6, OnProgressAdd},   {0x1a7, OnProgressRemove},
    {0x1a8, OnProgressValues},  {0x1a9, OnProgressTexts},
};

} // namespace

uint32_t MissionCliGetClock(uint32_t* out) {
    const MissionCliContext& ctx = MissionCliView();
    if (!ctx.clock) {
        *out = 0;
        return 0;
    }
    *out = ClockShown(*ctx.clock);
    return 1;
}

void MissionCliAdvanceProgress(float seconds) {
    MissionCliContext* ctx = MissionCliGetContext();
    if (!ctx)
        return;
    // Posts no notice; windows read the new positions themselves. In 0.25 s a bar at 0.75 with
    // rate -2 moves to 0.25. The rate is kept at either end, so the bar rests there until new
    // values come.
    for (uint32_t id : ctx->progressOrder) {
        MissionProgressBar& bar = ctx->progressBars[id]->shown;
        float position = bar.position + seconds * bar.rate;
        if (!(position >= 0.0f)) // also a position that is not a number
            position = 0.0f;
        else if (position > 1.0f)
            position = 1.0f;
        bar.position = position;
    }
}

// The copy still points at the bar's own texts, so these pointers hold only until the texts change
// or the bar goes.
uint32_t MissionCliGetProgressBar(uint32_t id, MissionProgressBar* out) {
    const MissionCliContext& ctx = MissionCliView();
    if (id >= ctx.progressBars.size() || !ctx.progressBars[id]) {
        *out = {};
        return 0;
    }
    *out = ctx.progressBars[id]->shown;
    return 1;
}

const MissionFeatureEntry* MissionCliGetFeature(uint32_t group, uint32_t key, uint32_t index) {
    const MissionCliContext& ctx = MissionCliView();
    auto found = ctx.features.find(FeatureKey(group, key));
    // A slot can be null when a higher index arrived before it. The entry returned stays owned by
    // the store and ends when it is replaced, its group restarts or the stores are reset.
    if (found == ctx.features.end() || index >= found->second.entries.size() ||
        !found->second.entries[index])
        return nullptr;
    return &found->second.entries[index]->entry;
}

void MissionCliRequestFeature(uint32_t group, uint32_t key) {
    const MissionCliContext& ctx = MissionCliView();
    auto found = ctx.features.find(FeatureKey(group, key));
    // A completedAt of 0 means not completed so far. The unsigned age survives a counter wrap;
    // 59999 ms is still fresh, 60000 is not.
    if (found != ctx.features.end() && found->second.completedAt &&
        TimeGetClockMs() - found->second.completedAt < MISSION_FEATURE_FRESH_MS) {
        FeaturePost(group, key);
        return;
    }
    // The answer comes later as 0x198 entries closed by 0x199, which posts the same notice as the
    // branch above.
    const uint32_t msg[] = {0x94, group & 0xFFFF, key & 0xFF};
    SvcSendRecord(msg);
}

// Empties the stores without telling the windows. The bars and their order list must go together,
// as the list is followed without a check.
void MissionCliClockReset(MissionCliContext* ctx) {
    ctx->clock.reset();
    ctx->progressBars.clear();
    ctx->progressOrder.clear();
    ctx->features.clear();
}

void MissionCliClockSetHandlers(bool remove) {
    MissionCliSetHandlerRows(s_clockHandlers, std::size(s_clockHandlers), remove);
}
