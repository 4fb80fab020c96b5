/*
 * Remembers which instance was last chosen for each tournament, in one array held by a global
 * context. Create must come before reset, lookup and remember, which assert that the context
 * exists.
 */
#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "ui/game/pvp/autotourn/atnmain.h"

namespace atncontext {

// Tournament ids index the array; the mission service keeps them below this.
constexpr uint32_t MAX_TOURNAMENT = 4096;

struct AtnContext {
    CArray<uint32_t> instances{64}; // by tournament id
};
AtnContext* s_context = nullptr;

} // namespace atncontext

void AutoTournCreateContext() {
    ASSERTMSG(!atncontext::s_context, "!s_context");
    atncontext::s_context = new atncontext::AtnContext;
}

void AutoTournDestroyContext() {
    // The pointer is cleared so that a later create passes its assert; destroying twice does
    // nothing.
    delete atncontext::s_context;
    atncontext::s_context = nullptr;
}

void AutoTournResetContext() {
    ASSERTMSG(atncontext::s_context, "s_context");
    atncontext::s_context->instances.Clear();
}

uint32_t AutoTournRememberedInstance(uint32_t tournament) {
    ASSERTMSG(atncontext::s_context, "s_context");
    const CArray<uint32_t>& a = atncontext::s_context->instances;
    return tournament < a.Count() ? a[tournament] : 0;
}

void AutoTournRemember(uint32_t tournament, uint32_t instance) {
    ASSERTMSG(atncontext::s_context, "s_context");
    if (tournament >= atncontext::MAX_TOURNAMENT) {
        LogMsg(LOG_ERROR, "AutoTourn: tournament id %u is out of range; not remembered",
               tournament);
        return;
    }
    CArray<uint32_t>& a = atncontext::s_context->instances;
    // New slots are filled with 0, which lookup also returns for ids past the end. Remembering
    // tournament 5 in an empty array adds six zeros, then sets the last.
    while (a.Count() <= tournament)
        a.Add(0);
    a[tournament] = instance;
}
