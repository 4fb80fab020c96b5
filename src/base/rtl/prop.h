// Property contexts: the per-context state of every service lives in one numbered slot of
// the calling thread's current context, so that code finds its records without globals.
// Threads with no context of their own share one process-wide default context.
// Also answers the program's identity.
#pragma once

#include <cstdint>

constexpr unsigned PROP_SLOTS = 24;

enum PropSlot : unsigned {
    PROP_SLOT_RANDOM = 0,
    PROP_SLOT_TIME = 1,
    PROP_SLOT_AGENT = 2,
    PROP_SLOT_EVENT = 3,
    PROP_SLOT_MAP = 5, // stored and cleared by the map layer itself
    PROP_SLOT_TEXT = 6,
    PROP_SLOT_FILECLI = 8, // destroy procedure only: the client stores it
    PROP_SLOT_MSG = 9,
    PROP_SLOT_ACCOUNTCLI = 10,
    PROP_SLOT_CHARCLI = 11,
    PROP_SLOT_CINEMATICCLI = 12,
    PROP_SLOT_GADGETCLI = 14,
    PROP_SLOT_GUILDCLI = 15,
    PROP_SLOT_ITEMCLI = 16,
    PROP_SLOT_MISSIONCLI = 17,
    PROP_SLOT_PARTYCLI = 19,
    PROP_SLOT_TRADECLI = 22,
};

// PropContextCreate flags.
enum : uint32_t {
    PROP_CONTEXT_INTERACTIVE = 0x1, // the interactive context, the one the renderer runs in
    PROP_CONTEXT_NO_SLOTS = 0x2,    // leave every slot 0 instead of calling the create procedures
};

struct PropContext {
    uintptr_t slots[PROP_SLOTS]; // 0 when unused
    uint32_t nonInteractive;     // 0 for the interactive context, 1 for all others
};

// Installed as a thread's current context, this value means no context at all, not even the
// default one: PropContextGetSlot then returns 0 and PropSetDefaultSlot fails.
constexpr uintptr_t PROP_CONTEXT_NONE = 0xFFFFFFFF;

// Fills a slot of each new context; runs with that context current.
using PropCreateProc = uintptr_t (*)();
// Releases a slot's value; called only for slots that are not 0.
using PropDestroyProc = void (*)(uintptr_t value);

PropContext* PropContextGet();
void PropContextSet(PropContext* context);
PropContext* PropContextCreate(uint32_t flags);
// Must not be the default context; destroying the caller's current context leaves it with none.
void PropContextDestroy(PropContext* context);

// The slot in the current context, or in the default context when the thread has none.
uintptr_t PropContextGetSlot(unsigned slot);
void PropSetDefaultSlot(unsigned slot, uintptr_t value);

// Registered by static initialisers, before the first context is created. Both return the slot.
unsigned PropRegisterCreateProc(unsigned slot, PropCreateProc proc);
unsigned PropRegisterDestroyProc(unsigned slot, PropDestroyProc proc);

bool PropIsInteractive();
bool PropIsDefault();

// Releases the default context's slots through their destroy procedures and unregisters those
// procedures; the slot values are left as they are. Runs at process exit by itself and must be
// called on a thread with no context.
void PropDestroyDefaultContext();

// Program identity.
const char16_t* PropGetProductId();
const char16_t* PropGetProductCode();
const char16_t* PropGetProductName();
uint32_t GetProgramId();
uint32_t GetBuildId();
