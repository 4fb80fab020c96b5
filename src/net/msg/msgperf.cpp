#include "net/msg/msgperf.h"

#include <atomic>
#include <mutex>

#include "base/rtl/err.h"
#include "base/rtl/time.h"

namespace {

constexpr uint32_t SLOTS = 8;
constexpr uint32_t SLOT_MASK = ~uint32_t(511); // slots are 512 ms wide
constexpr uint32_t RATE_WINDOW_MS = 4096;

struct Slot {
    std::atomic<uint32_t> time;
    std::atomic<uint32_t> total; // the counter's total as of this slot, not the slot's bytes
};

struct Table {
    std::atomic<uint32_t> cur;
    Slot slots[SLOTS];
};

struct State {
    std::mutex lock; // slot changes of both tables and the rate computation
    Table tables[2];
};

State s_perf;

template <class T, size_t N> constexpr size_t arrsize(const T (&)[N]) {
    return N;
}

} // namespace

void MsgPerfAdd(uint32_t counter, uint32_t bytes) {
    ASSERTMSG(counter < arrsize(s_perf.tables), "counter < arrsize(s_tables)");
    Table& table = s_perf.tables[counter];
    const uint32_t now = TimeGetClockMs() & SLOT_MASK;
    const uint32_t cur = table.cur.load();
    if (table.slots[cur].time.load() == now) {
        table.slots[cur].total.fetch_add(bytes);
        return;
    }
    uint32_t next;
    {
        std::lock_guard<std::mutex> guard(s_perf.lock);
        const uint32_t current = table.cur.load();
        next = (current + 1) % SLOTS;
        // Another thread may have moved on already.
        if (table.slots[next].time.load() != now) {
            table.slots[next].total.exchange(table.slots[current].total.load());
            table.slots[next].time.store(now);
            table.cur.store(next);
        }
    }
    table.slots[next].total.fetch_add(bytes);
}

uint32_t MsgPerfGetRate(uint32_t counter) {
    ASSERTMSG(counter < arrsize(s_perf.tables), "counter < arrsize(s_tables)");
    Table& table = s_perf.tables[counter];
    std::lock_guard<std::mutex> guard(s_perf.lock);
    const uint32_t now = TimeGetClockMs() & SLOT_MASK;
    const uint32_t cur = table.cur.load();
    for (uint32_t c = (cur + 1) % SLOTS; c != cur; c = (c + 1) % SLOTS) {
        const uint32_t d = now - table.slots[c].time.load();
        if (d > RATE_WINDOW_MS)
            continue;
        if (!d)
            return 0;
        // The difference of totals is right modulo 2^32; the product is taken in 64 bits so
        // that more than 4 MB in the window does not wrap the rate.
        const uint32_t bytes = table.slots[cur].total.load() - table.slots[c].total.load();
        const uint64_t rate = uint64_t(bytes) * 1000 / d;
        return rate > UINT32_MAX ? UINT32_MAX : uint32_t(rate);
    }
    return 0;
}

void MsgPerfReset() {
    std::lock_guard<std::mutex> guard(s_perf.lock);
    for (Table& table : s_perf.tables) {
        table.cur.store(0);
        for (Slot& slot : table.slots) {
            slot.time.store(0);
            slot.total.store(0);
        }
    }
}
