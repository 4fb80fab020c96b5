/*
 * Caches the per-language district counts of each mission and territory pair. A request adds a
 * record if needed and sends a query; the answer comes back later as an application message, is
 * checked for length, stored in the record and announced to all frames, which then read state and
 * counts. The cache must exist before a request or a clear. Clock, login and query calls go
 * through s_procs, so that they can be replaced.
 */
#include "ui/root/uidistrictcounts.h"

#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/time.h"
#include "base/rtl/upcall.h"
#include "event/event.h"
#include "event/frame/frame.h"
#include "game/mission/msnteam.h"
#include "net/cli/gcaccount.h"
#include "net/cli/gcportal.h"
#include "net/cli/gcrequest.h"
#include "ui/root/uiservices.h"

#include <cstring>
#include <new>

static_assert(DISTRICT_COUNT_LANGUAGES == GC_DISTRICT_COUNTS);

namespace {
namespace uidistrictcounts {

// Answers this young are not asked for again; older ones count as stale.
constexpr uint32_t FRESH_MS = 31000;
// Answers older than this are dropped when the player leaves a map.
constexpr uint32_t KEEP_MS = 301000;
// Age would turn this into clock + 1, which looks young, so the callers of Age test `valid` first.
constexpr uint32_t NEVER = 0xFFFFFFFFu;

// `valid` and `pending` are independent: while a refresh is under way both are set, and the old
// counts stay readable.
struct QueryRecord {
    uint32_t mission;
    int32_t territory;
    uint32_t districtCounts[DISTRICT_COUNT_LANGUAGES];
    bool valid;
    bool pending;
    uint32_t received; // clock of the last answer, NEVER before one
};

// The answer as the transaction layer posts it after the application-message header.
struct Answer {
    uint32_t error;
    uint32_t gameType;
    uint32_t mission;
    int32_t territory;
    uint32_t total;
    uint32_t counts[DISTRICT_COUNT_LANGUAGES];
};
// The answer is copied byte for byte out of the message, so the layout must not change: five
// 4-byte fields take 20 bytes, and the counts fill the other 44.
static_assert(sizeof(Answer) == 64);

CArray<QueryRecord>* s_context = nullptr;

void Login() {
    GcLogin(nullptr, nullptr, nullptr, nullptr);
}
constexpr DistrictCountsProcs s_defaults = {
    .TimeGetClockMs = TimeGetClockMs,
    .GcIsCharacterLoggedIn = GcIsCharacterLoggedIn,
    .GcLogin = Login,
    .MissionCliGetGameType = MissionCliGetGameType,
    .GcQueryDistrictCounts = GcQueryDistrictCounts,
};
constinit CUpcall<DistrictCountsProcs> s_procs(&s_defaults);

uint32_t Age(const QueryRecord& r) {
    // Unsigned subtraction survives the clock wrapping round: received at 0xFFFFFFFB and read at 5
    // gives 10.
    return s_procs.Get().TimeGetClockMs() - r.received;
}

// The result points into the array, so do not keep it across an add or a removal.
QueryRecord* Find(uint32_t mission, int32_t territory) {
    if (!s_context)
        return nullptr;
    for (QueryRecord& r : *s_context)
        if (r.mission == mission && r.territory == territory)
            return &r;
    return nullptr;
}

// A failed query keeps what was known but is no longer outstanding, so that it can be asked
// again and whoever waits for it stops waiting.
void OnAnswer(const Answer& a) {
    QueryRecord* r = Find(a.mission, a.territory);
    if (!r)
        return; // nobody asked, or it was pruned meanwhile
    r->pending = false;
    if (a.error == 0) {
        memcpy(r->districtCounts, a.counts, sizeof(r->districtCounts));
        r->valid = true;
        r->received = s_procs.Get().TimeGetClockMs();
    }
    // Sent after a failure too, so that listeners look at the state again.
    UiMsgDistrictCounts msg{a.mission, a.territory};
    FrameBroadcastMsg(UI_MSG_DISTRICT_COUNTS, &msg, nullptr);
}

void ImplInstall(const DistrictCountsProcs* procs) {
    s_procs.Install(procs);
}

void ImplCreate() {
    ASSERTMSG(!s_context, "!DistrictCounts::s_context");
    // MemAlloc gives raw memory, so the array is constructed in place; ImplDestroy must likewise
    // run the destructor by hand before MemFree.
    s_context = new (MemAlloc(sizeof(CArray<QueryRecord>), 0, MEM_HERE)) CArray<QueryRecord>(8);
    UiSys().EventRegisterHandler(EVENT_APP_MSG, DistrictCountsOnAppMsg);
}

void ImplDestroy() {
    // Unregistered first, so that no event arrives while the array is being taken apart.
    UiSys().EventUnregisterHandler(EVENT_APP_MSG, DistrictCountsOnAppMsg);
    ASSERTMSG(s_context, "DistrictCounts::s_context");
    s_context->~CArray<QueryRecord>();
    MemFree(s_context);
    s_context = nullptr;
}

bool ImplExists() {
    return s_context != nullptr;
}

void ImplClear() {
    ASSERTMSG(s_context, "DistrictCounts::s_context");
    s_context->Clear();
}

void ImplPrune() {
    if (!s_context)
        return;
    // Runs from the end, so a removal never makes the loop skip an entry it has yet to visit.
    for (unsigned i = s_context->Count(); i-- > 0;) {
        const QueryRecord& r = (*s_context)[i];
        // This also drops a first query still under way; its late answer then finds no record and
        // is ignored.
        if (!r.valid || Age(r) >= KEEP_MS)
            s_context->RemoveAt(i);
    }
}

uint32_t ImplGetState(uint32_t mission, int32_t territory) {
    const QueryRecord* r = Find(mission, territory);
    if (!r)
        return DISTRICT_COUNTS_NONE;
    // A first query that failed leaves neither counts nor a query: worth asking again.
    if (!r->valid && !r->pending)
        return DISTRICT_COUNTS_STALE;
    // At an age of 30999 ms counts are fresh, at 31000 stale. A first query still waiting for its
    // answer reports fresh as well, with zero counts, so that nobody asks twice.
    return r->valid && Age(*r) >= FRESH_MS ? DISTRICT_COUNTS_STALE : DISTRICT_COUNTS_FRESH;
}

uint32_t ImplGetCount(uint32_t mission, int32_t territory, uint32_t language) {
    // The record must exist, so check the state for DISTRICT_COUNTS_NONE before calling.
    const QueryRecord* r = Find(mission, territory);
    ASSERTMSG(r, "queryRecord");
    ASSERTMSG(language < DISTRICT_COUNT_LANGUAGES,
              "language < marrsize(DistrictCounts::QueryRecord, districtCounts)");
    return r->districtCounts[language];
}

void ImplRequest(uint32_t mission, int32_t territory) {
    ASSERTMSG(s_context, "DistrictCounts::s_context");
    QueryRecord* r = Find(mission, territory);
    if (!r) {
        QueryRecord fresh{};
        fresh.mission = mission;
        fresh.territory = territory;
        fresh.received = NEVER;
        r = s_context->At(s_context->Add(fresh));
    }
    // A pending query blocks another one even when the stored counts are stale.
    if (r->pending || (r->valid && Age(*r) < FRESH_MS))
        return;
    const DistrictCountsProcs& procs = s_procs.Get();
    // The login is started before the query goes out.
    if (!procs.GcIsCharacterLoggedIn())
        procs.GcLogin();
    procs.GcQueryDistrictCounts(procs.MissionCliGetGameType(mission, 0), mission,
                                uint32_t(territory));
    r->pending = true;
}

void ImplOnAppMsg(const EventHdr* hdr, const void* data) {
    if (!hdr || !data || hdr->bytes < sizeof(EventAppMsgPayload))
        return;
    EventAppMsgPayload app;
    // Copied out, because the payload pointer need not be aligned for the struct.
    memcpy(&app, data, sizeof(app));
    if (app.code != GC_APP_MSG_DISTRICT_COUNTS)
        return;
    const uint32_t bytes = hdr->bytes - uint32_t(sizeof(app));
    // Both the length the message states and the bytes that really follow the header must cover an
    // answer: a stated 64 with only 40 delivered is refused, which keeps the copy below inside the
    // event's data.
    if (app.bytes < sizeof(Answer) || bytes < sizeof(Answer)) {
        LogMsg(LOG_ERROR, "District counts: an answer of %u bytes is too short", app.bytes);
        return;
    }
    Answer answer;
    memcpy(&answer, static_cast<const uint8_t*>(data) + sizeof(app), sizeof(answer));
    OnAnswer(answer);
}

} // namespace uidistrictcounts
} // namespace

void DistrictCountsInstall(const DistrictCountsProcs* procs) {
    uidistrictcounts::ImplInstall(procs);
}
void DistrictCountsCreate() {
    uidistrictcounts::ImplCreate();
}
void DistrictCountsDestroy() {
    uidistrictcounts::ImplDestroy();
}
bool DistrictCountsExists() {
    return uidistrictcounts::ImplExists();
}
void DistrictCountsClear() {
    uidistrictcounts::ImplClear();
}
void DistrictCountsPrune() {
    uidistrictcounts::ImplPrune();
}
uint32_t DistrictCountsGetState(uint32_t mission, int32_t territory) {
    return uidistrictcounts::ImplGetState(mission, territory);
}
uint32_t DistrictCountsGetCount(uint32_t mission, int32_t territory, uint32_t language) {
    return uidistrictcounts::ImplGetCount(mission, territory, language);
}
void DistrictCountsRequest(uint32_t mission, int32_t territory) {
    uidistrictcounts::ImplRequest(mission, territory);
}
// Registered as the event handler by ImplCreate and removed by the same pointer in ImplDestroy, so
// the two must keep naming this function.
void DistrictCountsOnAppMsg(const EventHdr* hdr, const void* data) {
    uidistrictcounts::ImplOnAppMsg(hdr, data);
}
