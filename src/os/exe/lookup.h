// Asynchronous host-name lookup. Every lookup completes exactly once, on the lookup thread
// "ExeLookup", with the IPv4 addresses found (none on failure, on cancel and at shutdown).
#pragma once

#include "os/netaddr.h"

#include <cstdint>

// (param, the name as the caller wrote it, address count, addresses carrying the port); the
// addresses are valid only during the call.
using LookupProc = void (*)(uintptr_t param, const char16_t* name, uint32_t count,
                            const NetAddr* addrs);

// More addresses than this from one answer are not reported.
constexpr uint32_t LOOKUP_MAX_ADDRESSES = 64;
// Narrow host names (with any ":port" suffix) must fit in this many bytes with their end.
constexpr uint32_t LOOKUP_NAME_CHARS = 128;

// Starts the layer's threads when needed, then a lookup of `name`, which may end in ":port" (C's
// automatic base; 0 keeps `defaultPort`). Writes the lookup's cancel id, an odd number, to
// `cancelId` when given.
void LookupStart(uint32_t* cancelId, LookupProc proc, const char16_t* name, uint32_t defaultPort,
                 uintptr_t param);
// Completes the pending lookups of `proc` with no addresses: the one with `cancelId`, or all
// of them when it is 0. A system lookup under way cannot be stopped; its late answer is dropped.
void LookupCancel(LookupProc proc, uint32_t cancelId);

// Ends the lookup thread, completing what is pending with no addresses, and waits for it
// without limit (ExeLookupTeardown waits at most its time-out). No lookup may start while it
// runs; a later LookupStart starts the thread again.
void LookupDestroy();

// The blocking resolver the lookups run on their own threads: writes at most `capacity`
// host-order IPv4 addresses and returns their count, 0 when the name does not resolve.
using LookupResolverProc = uint32_t (*)(const char* host, uint32_t capacity, uint32_t* addrs);
// Null restores the system resolver.
void LookupSetResolver(LookupResolverProc proc);

// Tests: ends the thread and starts cancel ids again from the first; nothing may be pending.
void LookupResetForTest();
