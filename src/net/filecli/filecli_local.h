// What the file client's modules call of each other.
#pragma once

#include <cstdint>

// Request layer entries for the archive writer.
void FcFileCorrupt(uint32_t fileId, uint32_t baseId);
uint32_t FcOnTable(uint32_t baseId, uint32_t bytes, const void* data);
void FcRunPending(bool check);
