// Counters of the OS layer's activity, read by diagnostics and by the shutdown check.
#pragma once

#include <cstdint>

constexpr uint32_t NUM_IOPERF_COUNTERS = 17;

enum : uint32_t {
    IOPERF_THREADS_RUNNING = 1, // named threads now running
    IOPERF_THREADS_STARTED = 2, // named threads started
    IOPERF_LOOKUPS_RUNNING = 14,
    IOPERF_LOOKUPS_STARTED = 15,
};

uint32_t IoGetPerfCounter(uint32_t id);
void IoPerfCounterAdd(uint32_t id, int32_t delta);
