/*
 * Keeps a fixed table of atomic counters, which threads may read and change without a lock.
 */
#include "os/ioperf.h"

#include "base/rtl/err.h"

#include <atomic>

namespace {

std::atomic<uint32_t> s_counters[NUM_IOPERF_COUNTERS];

} // namespace

uint32_t IoGetPerfCounter(uint32_t id) {
    ASSERTMSG(id < NUM_IOPERF_COUNTERS, "id < NUM_IOPERF_COUNTERS");
    return s_counters[id].load(std::memory_order_acquire);
}

void IoPerfCounterAdd(uint32_t id, int32_t delta) {
    ASSERTMSG(id < NUM_IOPERF_COUNTERS, "id < NUM_IOPERF_COUNTERS");
    // A negative delta wraps: -1 becomes 0xFFFFFFFF, and 5 goes to 4.
    s_counters[id].fetch_add(uint32_t(delta), std::memory_order_acq_rel);
}
