#include "base/rtl/prop.h"

#include "base/rtl/err.h"
#include "base/rtl/mem.h"

namespace {

// Constant-initialised, so they are complete before any static initialiser registers a
// procedure or stores a default slot.
constinit PropCreateProc s_createProcs[PROP_SLOTS] = {};
constinit PropDestroyProc s_destroyProcs[PROP_SLOTS] = {};
// Its flag starts at 0, so the default context counts as interactive.
constinit PropContext s_defaultContext = {};
constinit thread_local PropContext* s_current = nullptr;

bool IsNone(const PropContext* context) {
    return reinterpret_cast<uintptr_t>(context) == PROP_CONTEXT_NONE;
}

// The context that slot reads and writes go to: the current one, or the default one.
PropContext* GetContextSafe() {
    return s_current ? s_current : &s_defaultContext;
}

// The default context's slots are released when the process ends.
struct PropExit {
    ~PropExit() { PropDestroyDefaultContext(); }
} s_exit;

} // namespace

PropContext* PropContextGet() {
    return s_current;
}

void PropContextSet(PropContext* context) {
    s_current = context;
}

PropContext* PropContextCreate(uint32_t flags) {
    auto* context = static_cast<PropContext*>(
        MemAlloc(sizeof(PropContext), MEM_FLAG_ZERO, "base\\rtl\\prop", 90));
    context->nonInteractive = (flags & PROP_CONTEXT_INTERACTIVE) ? 0 : 1;

    // Create procedures that look up other slots see the context being built.
    PropContext* const saved = s_current;
    s_current = context;
    if (!(flags & PROP_CONTEXT_NO_SLOTS)) {
        for (unsigned slot = 0; slot < PROP_SLOTS; ++slot) {
            if (PropCreateProc proc = s_createProcs[slot])
                context->slots[slot] = proc();
        }
    }
    s_current = saved;
    return context;
}

void PropContextDestroy(PropContext* context) {
    ASSERT(context);
    // Checked before the destroy procedures run, so the default context's slots stay intact.
    ASSERTMSG(context != &s_defaultContext && !IsNone(context), "context != GetContextSafe()");

    PropContext* const saved = s_current;
    s_current = context;
    for (unsigned slot = PROP_SLOTS; slot-- > 0;) {
        PropDestroyProc proc = s_destroyProcs[slot];
        if (proc && context->slots[slot])
            proc(context->slots[slot]);
    }
    s_current = (saved == context) ? nullptr : saved;
    ASSERTMSG(context != GetContextSafe(), "context != GetContextSafe()");
    MemFree(context);
}

uintptr_t PropContextGetSlot(unsigned slot) {
    ASSERT(slot < PROP_SLOTS);
    PropContext* context = GetContextSafe();
    return IsNone(context) ? 0 : context->slots[slot];
}

void PropSetDefaultSlot(unsigned slot, uintptr_t value) {
    ASSERT(slot < PROP_SLOTS);
    PropContext* context = GetContextSafe();
    ASSERTMSG(!IsNone(context), "context");
    context->slots[slot] = value;
}

unsigned PropRegisterCreateProc(unsigned slot, PropCreateProc proc) {
    ASSERT(slot < PROP_SLOTS);
    s_createProcs[slot] = proc;
    return slot;
}

unsigned PropRegisterDestroyProc(unsigned slot, PropDestroyProc proc) {
    ASSERT(slot < PROP_SLOTS);
    s_destroyProcs[slot] = proc;
    return slot;
}

bool PropIsInteractive() {
    PropContext* context = GetContextSafe();
    // No context at all is not the interactive one.
    return !IsNone(context) && context->nonInteractive == 0;
}

bool PropIsDefault() {
    return s_current == nullptr;
}

void PropDestroyDefaultContext() {
    ASSERTMSG(GetContextSafe() == &s_defaultContext, "context == &s_defaultContext");
    for (unsigned slot = PROP_SLOTS; slot-- > 0;) {
        PropDestroyProc proc = s_destroyProcs[slot];
        if (proc && s_defaultContext.slots[slot]) {
            proc(s_defaultContext.slots[slot]);
            s_destroyProcs[slot] = nullptr;
        }
    }
}

const char16_t* PropGetProductId() {
    return u"qv1";
}

const char16_t* PropGetProductCode() {
    return u"Qv";
}

const char16_t* PropGetProductName() {
    return u"Quillvane";
}

uint32_t GetProgramId() {
    return 1;
}

uint32_t GetBuildId() {
    return 41207;
}
