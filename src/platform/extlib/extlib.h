// Stand-in for loading outside Windows libraries (modules entered through an export by ordinal).
// None can be loaded on this platform: every load fails and the feature that wanted the
// library stays off. Tests register a fake module by name to drive the callers' other paths.
#pragma once

#include <cstdint>

using HExtLib = struct ExtLibModule*;

// Null when the module cannot be loaded (always, unless a fake of that name is registered).
HExtLib ExtLibLoad(const char* name);
// The export of the given ordinal, or null.
void* ExtLibGetProc(HExtLib module, uint32_t ordinal);
// Null does nothing.
void ExtLibFree(HExtLib module);

// Test hooks: a fake module of this name whose ordinal gives `proc` (null: a module without
// that export). Reset forgets every fake; ExtLibLoadCount tells how many modules are loaded.
void ExtLibRegisterFakeForTest(const char* name, uint32_t ordinal, void* proc);
void ExtLibResetForTest();
uint32_t ExtLibLoadCount();
