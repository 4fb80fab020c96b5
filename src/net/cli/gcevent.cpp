/*
 * Forwards posts and timers through a replaceable procedure table. Only the default post consults
 * the stored context; timer calls pass none along.
 */
#include "net/cli/gcevent.h"

#include "base/rtl/upcall.h"
#include "event/event.h"

namespace {

// Borrowed pointer, changed only by GcEventSetContext, so it must be reset before that context is
// destroyed.
EventContext* s_context;

bool DefaultPost(uint32_t code, const void* data, uint32_t bytes) {
    // The fallback is looked up at each post, so with no stored context the receiver depends on
    // the calling thread.
    EventContext* context = s_context ? s_context : EventContextGetActive();
    return EventContextPost(context, 0, code, data, bytes);
}
void DefaultSetTimer(float seconds, GcTimerProc proc, uint32_t param) {
    EventSetTimer(seconds, proc, param);
}
void DefaultKillTimer(GcTimerProc proc, uint32_t param) {
    EventKillTimer(proc, param);
}

constexpr GcEventProcs DEFAULT_PROCS = {
    .post = DefaultPost,
    .setTimer = DefaultSetTimer,
    .killTimer = DefaultKillTimer,
};
// Constant initialization makes the defaults usable even from other files' static constructors.
constinit CUpcall<GcEventProcs> s_procs(&DEFAULT_PROCS);

} // namespace

void GcEventInstall(const GcEventProcs* procs) {
    s_procs.Install(procs);
}

void GcEventSetContext(EventContext* context) {
    s_context = context;
}

bool GcPost(uint32_t code, const void* data, uint32_t bytes) {
    return s_procs.Get().post(code, data, bytes);
}

void GcSetTimer(float seconds, GcTimerProc proc, uint32_t param) {
    s_procs.Get().setTimer(seconds, proc, param);
}

void GcKillTimer(GcTimerProc proc, uint32_t param) {
    s_procs.Get().killTimer(proc, param);
}
