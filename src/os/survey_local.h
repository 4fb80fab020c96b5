// Pieces of the system survey that its tests reach directly.
#pragma once

#include "os/survey.h"

// The DirectX level code from the versions of d3d9.dll, d3d8.dll and ddraw.dll; a null
// version is a file that has none.
uint16_t SurveyDirectXLevel(const OsFileVersion* d3d9, const OsFileVersion* d3d8,
                            const OsFileVersion* ddraw);

// The clock in MHz from the time-stamp counter over elapsed milliseconds, 0 when none elapsed.
uint16_t SurveyClockMhz(uint64_t cycles, uint32_t elapsedMs);
