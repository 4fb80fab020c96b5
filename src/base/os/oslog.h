// Messages of the OS layer. They go to the procedure installed here (the program's log
// queue once it exists); with none installed they are written to standard error.
#pragma once

#include <cstdint>

enum : uint32_t {
    OSLOG_DEBUG = 0,
    OSLOG_INFO = 1,
    OSLOG_ERROR = 2,
};

using OsLogProc = void (*)(uint32_t severity, const char* text);
void OsSetLogProc(OsLogProc proc);

void OsLog(uint32_t severity, const char* format, ...) __attribute__((format(printf, 2, 3)));
