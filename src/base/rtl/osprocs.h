// The base library's calls into the OS layer: its clocks, the out-of-memory report, path
// splitting and joining, the program's file, the archive's I/O executor, the crash report's
// notes and absolute paths. Unlike other upward calls these have working defaults in the base
// library, the real behaviour before the OS layer starts: a null procedure in the installed
// record, and the record before any install, use the default. The OS layer's core start
// installs its record; null puts the defaults back.
#pragma once

#include <cstdint>

struct ExeIoRequest;

// Installed by `os/osinit.cpp`; tests install their own. The default, `s_baseOsDefaults` in
// `osprocs.cpp`, calls the real services.
struct BaseOsProcs {
    // A 32-bit millisecond count (it wraps: compare by signed difference); default
    // CLOCK_MONOTONIC.
    uint32_t (*ms)();
    // UTC in 100-ns units since 1601; default CLOCK_REALTIME.
    uint64_t (*fileTime)();
    // The full out-of-memory report; must not return. Default: only the assertion.
    void (*outOfMemory)(const char* file, unsigned line);
    // Path strings (pathstr.h): split returns false when a part did not fit its buffer, make
    // when the result did not fit; the program's file (default /proc/self/exe).
    bool (*pathSplit)(const char16_t* path, char16_t* folder, unsigned folderChars, char16_t* name,
                      unsigned nameChars, char16_t* ext, unsigned extChars);
    bool (*pathMake)(char16_t* path, unsigned pathChars, const char16_t* folder,
                     const char16_t* name, const char16_t* ext);
    bool (*programFile)(char16_t* dest, unsigned destChars);
    // Performs an archive request later, in order with the earlier requests of its file, then
    // calls ExeIoComplete from any thread. Default: at once, on the calling thread.
    void (*ioSubmit)(ExeIoRequest* request);
    // A crash-report note (title, text). Default: none.
    void (*reportNote)(const char* title, const char* text);
    // Makes a path absolute; false when it cannot. Default: relative paths go under the
    // current folder, with '/'.
    bool (*fullPath)(char16_t* dest, const char16_t* source, unsigned destChars);
};

void BaseOsInstall(const BaseOsProcs* procs);
const BaseOsProcs& BaseOsGet();
