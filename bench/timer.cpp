// Event timers: 10,000 timers set with distinct delays, half of them killed in random order,
// the rest fired as the clock passes their due times millisecond by millisecond; against a
// std::priority_queue that kills by lazy deletion (a count of kills per handler and param,
// taken off as their timers come out), which also takes the timer due first. Both sides fire
// the same timers in the same order, compared once before timing.
#include "bench/bench_ratio.h"
#include "event/event_local.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <queue>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

constexpr uint32_t TIMERS = 10000;

struct TimerPlan {
    std::vector<uint32_t> delays; // ms, by param: a permutation of 1..TIMERS
    std::vector<uint32_t> kills;  // params
};

const TimerPlan& Plan() {
    // Built on the first call and then shared. The fixed seed gives both sides and every round the
    // same delays and kills.
    static const TimerPlan plan = [] {
        TimerPlan p;
        std::mt19937 rng(17);
        p.delays.resize(TIMERS);
        for (uint32_t i = 0; i < TIMERS; ++i)
            p.delays[i] = i + 1;
        std::shuffle(p.delays.begin(), p.delays.end(), rng);
        // Every even param is killed, 5,000 in all. As the delays are shuffled, the kills are
        // spread over the whole time range.
        for (uint32_t i = 0; i < TIMERS; i += 2)
            p.kills.push_back(i);
        std::shuffle(p.kills.begin(), p.kills.end(), rng);
        return p;
    }();
    return plan;
}

// Params in firing order. Both sides write here, so it must be cleared before each round.
std::vector<uint32_t> s_benchFired;

void BenchTimerFired(const EventHdr*, const void* data) {
    EventTimerPayload payload;
    std::memcpy(&payload, data, sizeof payload);
    s_benchFired.push_back(payload.param);
}

// One round through the event layer's timers of an interactive context.
void TimersOurs(EventContext& context) {
    const TimerPlan& plan = Plan();
    // The extra half millisecond puts the time in the middle of its millisecond: a delay of 7 is
    // passed as 0.0075 s, and a small float error cannot pull it below 7 ms.
    for (uint32_t param = 0; param < TIMERS; ++param)
        EventTimerSet(&context, (float(plan.delays[param]) + 0.5f) / 1000.0f, BenchTimerFired,
                      param);
    // All kills come before the clock moves, so they hit timers that are still waiting.
    for (uint32_t param : plan.kills)
        EventTimerKill(&context, BenchTimerFired, param);
    // A round starts where the last one left the clock, so one context can serve many rounds.
    const uint32_t base = context.eventTime;
    for (uint32_t ms = 1; ms <= TIMERS; ++ms) {
        context.eventTime = base + ms;
        EventTimersFire(&context, base + ms);
    }
}

struct PeerTimer {
    uint32_t due, sequence;
    EventHandler handler;
    uint32_t param;
};
// std::priority_queue keeps its greatest element on top, so ordering by "later" brings out the
// earliest timer. Equal due times come out in the order they were set.
struct PeerLater {
    bool operator()(const PeerTimer& a, const PeerTimer& b) const {
        // The signed difference survives the wrap of the clock: due 5 against 0xFFFFFFFE gives 7,
        // so 5 is later. This holds while due times lie less than 2^31 ms apart.
        const int32_t d = int32_t(a.due - b.due);
        return d ? d > 0 : int32_t(a.sequence - b.sequence) > 0;
    }
};
struct PeerKey {
    EventHandler handler;
    uint32_t param;
    bool operator==(const PeerKey&) const = default;
};
struct PeerKeyHash {
    size_t operator()(const PeerKey& k) const {
        return std::hash<uintptr_t>()(reinterpret_cast<uintptr_t>(k.handler)) * 31 + k.param;
    }
};
// For one handler and param: pending counts its timers still queued, killed ones included, and
// killed never exceeds pending.
struct PeerCounts {
    uint32_t pending = 0, killed = 0;
};

struct PeerTimers {
    std::priority_queue<PeerTimer, std::vector<PeerTimer>, PeerLater> queue;
    std::unordered_map<PeerKey, PeerCounts, PeerKeyHash> counts;
    uint32_t now = 0, sequence = 0;

    void Set(uint32_t delay, EventHandler handler, uint32_t param) {
        queue.push({now + delay, sequence++, handler, param});
        ++counts[{handler, param}].pending;
    }
    void Kill(EventHandler handler, uint32_t param) {
        auto it = counts.find({handler, param});
        // A kill with no live timer left to take is ignored; otherwise it would swallow a timer
        // set later.
        if (it != counts.end() && it->second.pending > it->second.killed)
            ++it->second.killed;
    }
    void Fire(uint32_t time) {
        // Set first, so that a handler setting a timer counts its delay from the current time.
        now = time;
        while (!queue.empty() && int32_t(queue.top().due - time) <= 0) {
            // Copied because pop ends the life of the element that top refers to.
            const PeerTimer t = queue.top();
            queue.pop();
            // Always found: each queued timer is counted in pending, and the entry goes only when
            // that reaches 0.
            auto it = counts.find({t.handler, t.param});
            PeerCounts& c = it->second;
            --c.pending;
            // The timer due first takes the kill: with two of one key due at 5 and 9 and one kill,
            // 5 is dropped and 9 fires. The result is kept in a local because the erase below ends
            // the life of c.
            const bool killed = c.killed > 0;
            if (killed)
                --c.killed;
            if (!c.pending)
                counts.erase(it);
            if (killed)
                continue;
            const EventTimerPayload payload = {t.param, 0.0f};
            const EventHdr hdr = {0, EVENT_TIMER, sizeof payload, nullptr, nullptr};
            t.handler(&hdr, &payload);
        }
    }
};

void TimersPeer(PeerTimers& peer) {
    const TimerPlan& plan = Plan();
    for (uint32_t param = 0; param < TIMERS; ++param)
        peer.Set(plan.delays[param], BenchTimerFired, param);
    for (uint32_t param : plan.kills)
        peer.Kill(BenchTimerFired, param);
    const uint32_t base = peer.now;
    // The longest delay is TIMERS, so the last step empties the queue for the next round.
    for (uint32_t ms = 1; ms <= TIMERS; ++ms)
        peer.Fire(base + ms);
}

// Both sides fire the same timers in the same order.
bool TimersAgree() {
    EventContext context;
    context.kind = EVENT_CONTEXT_INTERACTIVE;
    s_benchFired.clear();
    TimersOurs(context);
    const std::vector<uint32_t> ours = s_benchFired;
    PeerTimers peer;
    s_benchFired.clear();
    TimersPeer(peer);
    // The size check keeps two equally wrong lists from passing: exactly the 5,000 timers not
    // killed must fire.
    return ours == s_benchFired && ours.size() == TIMERS / 2;
}

void Timers10000Ours(benchmark::State& state) {
    // Checked in both benchmarks, since a filter may run only one, and before the loop, so it is
    // not timed.
    if (!TimersAgree()) {
        state.SkipWithError("the timers and the peer fired differently");
        return;
    }
    EventContext context;
    context.kind = EVENT_CONTEXT_INTERACTIVE;
    for (auto _ : state) {
        // Clearing keeps the capacity, so later rounds record without reallocating.
        s_benchFired.clear();
        TimersOurs(context);
        benchmark::DoNotOptimize(s_benchFired.data());
    }
    // Counts every timer set, the killed half included.
    state.SetItemsProcessed(state.iterations() * TIMERS);
}
BENCHMARK(Timers10000Ours);

void Timers10000PriorityQueue(benchmark::State& state) {
    if (!TimersAgree()) {
        state.SkipWithError("the timers and the peer fired differently");
        return;
    }
    PeerTimers peer;
    for (auto _ : state) {
        s_benchFired.clear();
        TimersPeer(peer);
        benchmark::DoNotOptimize(s_benchFired.data());
    }
    state.SetItemsProcessed(state.iterations() * TIMERS);
}
BENCHMARK(Timers10000PriorityQueue);

} // namespace

int main(int argc, char** argv) {
    // The names must match the functions registered with BENCHMARK; the 1 passed below is the
    // number of pairs.
    static const char* const pairs[][2] = {{"Timers10000Ours", "Timers10000PriorityQueue"}};
    return benchratio::RunAndPrintRatios(argc, argv, pairs, 1);
}
