// Traffic counters of the message layer: bytes received and bytes sent, kept as running totals
// in a ring of 512-ms slots so that the UI can show a rate over the last few seconds.
#pragma once

#include <cstdint>

enum MsgPerfCounter : uint32_t {
    MSG_PERF_IN = 0,
    MSG_PERF_OUT = 1,
};

// Connections add each received piece and each socket send with this estimate of the packet
// headers, and only on the interactive thread.
constexpr uint32_t MSG_PERF_HEADER_BYTES = 52;

void MsgPerfAdd(uint32_t counter, uint32_t bytes);
// Bytes per second over the oldest slot no more than 4,096 ms old; 0 when there is none.
uint32_t MsgPerfGetRate(uint32_t counter);

// Clears both counters (tests).
void MsgPerfReset();
