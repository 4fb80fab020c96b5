// CRC-32 of archive streams, downloaded files and records: the standard reflected
// polynomial 0xEDB88320 with the register complemented on entry and exit, so a value
// can be continued over any split of the data.
#pragma once

#include <cstddef>
#include <cstdint>

// Continues `previous` (0 to start) over the data; null data is allowed with 0 bytes.
uint32_t CrcCompute(uint32_t previous, const void* data, size_t bytes);

// The portable path (eight bytes per step through eight tables); CrcCompute uses a
// carry-less multiply path instead when the processor has one. Same results.
uint32_t CrcComputePortable(uint32_t previous, const void* data, size_t bytes);
