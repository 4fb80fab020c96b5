/*
 * Serves loads from a list of registered fakes: a load copies the matching entry into a new module
 * that the caller must free, and a counter tracks the modules not yet freed.
 */
#include "platform/extlib/extlib.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

struct ExtLibModule {
    std::string name;
    uint32_t ordinal;
    void* proc;
};

namespace {

struct ExtLibFake {
    std::string name;
    uint32_t ordinal;
    void* proc;
};

std::mutex s_extLibLock;
std::vector<ExtLibFake> s_extLibFakes;
// Atomic because ExtLibFree lowers it without taking the lock.
std::atomic<uint32_t> s_extLibLoaded{0};

} // namespace

HExtLib ExtLibLoad(const char* name) {
    if (!name)
        return nullptr;
    std::lock_guard<std::mutex> lock(s_extLibLock);
    // The first match wins, so a second fake of the same name stays hidden.
    for (const ExtLibFake& f : s_extLibFakes)
        if (f.name == name) {
            ++s_extLibLoaded;
            // The module is a copy, so a reset leaves loaded ones usable.
            return new ExtLibModule{f.name, f.ordinal, f.proc};
        }
    return nullptr;
}

void* ExtLibGetProc(HExtLib module, uint32_t ordinal) {
    return module && module->ordinal == ordinal ? module->proc : nullptr;
}

void ExtLibFree(HExtLib module) {
    if (!module)
        return;
    --s_extLibLoaded;
    delete module;
}

void ExtLibRegisterFakeForTest(const char* name, uint32_t ordinal, void* proc) {
    std::lock_guard<std::mutex> lock(s_extLibLock);
    s_extLibFakes.push_back({name, ordinal, proc});
}

void ExtLibResetForTest() {
    std::lock_guard<std::mutex> lock(s_extLibLock);
    s_extLibFakes.clear();
}

uint32_t ExtLibLoadCount() {
    return s_extLibLoaded.load();
}
