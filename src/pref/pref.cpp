/*
 * Keeps the running program's preferences in one in-memory store and writes changes back in
 * batches for each storage location. PrefInit fills the store with defaults and then loads the
 * local settings over them; the account and character data are decoded over the defaults when they
 * are handed in. A setter normally passes through the matching PrefStore function, which drops a
 * change that makes no difference, updates the store and calls PrefMarkDirty to arm a timer. When
 * that timer fires, FlushTimerProc saves the location and closes its batch. Storage and platform
 * calls go through two installable procedure tables, whose built-in versions stand in until others
 * are installed.
 */
#include "pref/pref.h"

#include "os/survey.h"
#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "base/rtl/upcall.h"
#include "event/event.h"
#include "event/frame/frame.h"
#include "event/frame/frameinput.h"
#include "pref/pref_local.h"

#include <atomic>
#include <cstring>
#include <iterator>

namespace {

// The largest uint32_t, so the minimum taken in PrefMarkDirty picks the first real delay over it.
constexpr uint32_t PREF_NO_DELAY = 0xFFFFFFFF;

// Flush delay by volatility: 0 for everything but windows, 1 for windows.
constexpr uint32_t s_delay[] = {3000, 30000};

// A mapped value whose stored form differs from its client form, by the row's key.
struct PrefStoredForm {
    uint32_t key;
    uint32_t stored;
};

struct PrefStore {
    bool initialized = false;
    // Holds the position in the row's value list, not the value itself; PrefGetEnum turns it back
    // into a value.
    uint32_t enumIndex[PREF_ENUMS] = {};
    uint32_t flags[PREF_FLAGS] = {};
    uint32_t keyBindings[KEYS] = {};
    char16_t strings[PREF_STRINGS][PREF_STRING_CHARS] = {};
    uint32_t values[PREF_VALUES] = {};
    PrefWindow windows[PREF_WINDOWS] = {};
    // Sorted by key, because the lookups use LowerBound. A mapped value with no entry here has a
    // stored form equal to its client form.
    CArray<PrefStoredForm> storedForms{32};
    uint32_t dirtyFlags = 0; // bit per location: unwritten changes
    uint32_t flushOpen = 0;  // bit per location: a flush window is open
    // Clock time at which the current flush window opened; later changes in the same window are
    // measured from it.
    uint32_t firstChange[PREF_LOCATION_COUNT] = {};
    uint32_t due[PREF_LOCATION_COUNT] = {}; // clock time of the armed write
    // The delay last armed, which caps the next one. PREF_NO_DELAY is the idle state; a 0 here
    // would make the next change flush at once.
    uint32_t flushDelay[PREF_LOCATION_COUNT] = {};
};
PrefStore s_pref;

// Fixes the table at 117 four-byte entries. Whole-table copies and compares use this size, so a
// table passed in must hold as many.
static_assert(sizeof(s_pref.keyBindings) == 468);

// ---------------------------------------------------------------------------------------
// Seams.

void DecodeAccount(uint32_t bytes, const void* data) {
    PrefLoadBlob(PREF_LOCATION_ACCT, bytes, data);
}
void DecodeCharacter(uint32_t bytes, const void* data) {
    PrefLoadBlob(PREF_LOCATION_CHAR, bytes, data);
}
// The services below have no owner until the assembly installs one: each fails its call the
// way the call fails and says so once.
std::atomic<bool> s_missStore, s_missCharData, s_missTerritory, s_missMetric, s_missDisplay,
    s_missLanguage, s_missAudio, s_missKeyMap;

void Missing(std::atomic<bool>* flag, const char* service) {
    if (UpcallFirstMiss(flag))
        LogMissingService("Preferences: no %s service", service);
}

bool NoStoreAuthData(uint32_t, const void*) {
    Missing(&s_missStore, "account data store");
    return false;
}
void NoSendCharData(uint32_t, const void*) {
    Missing(&s_missCharData, "character data send");
}
uint32_t NoHomeTerritory() {
    Missing(&s_missTerritory, "home territory");
    return 0;
}
uint32_t NoMetric(uint32_t) {
    Missing(&s_missMetric, "device metric");
    return 0;
}
// Both outputs must be written, since PrefGetDisplayDefaults passes uninitialised locals and reads
// them straight afterwards. Zeros lead to the lowest settings there: reflections 0, terrain 1,
// shadows 1 and texture LOD 2.
void NoDisplay(uint32_t* caps, uint64_t* memory) {
    Missing(&s_missDisplay, "display query");
    *caps = 0;
    *memory = 0;
}
// Without the language table no language counts as supported, so the clamps fall back to 0.
bool NoLanguage(uint32_t) {
    Missing(&s_missLanguage, "language table");
    return false;
}
uint32_t NoAudioLanguage(uint32_t) {
    Missing(&s_missAudio, "audio language table");
    return 0;
}
// Without the game's default bindings every key keeps its own meaning: a table that bound
// keys elsewhere would leave the keyboard unusable.
void NoKeyMap(uint32_t* table) {
    Missing(&s_missKeyMap, "default key map");
    for (uint32_t k = 0; k < KEYS; ++k)
        table[k] = k;
}

constexpr PrefStoreProcs s_defaultStore = {
    .loadLocal = PrefLoadLocal,
    .saveLocal = PrefSaveLocal,
    .saveBlob = PrefSaveBlob,
    .decodeAccount = DecodeAccount,
    .decodeCharacter = DecodeCharacter,
    .getMappingTable = PrefGetBuiltInMapping,
};
// The constinit initialisation puts the default table in place before any dynamic initialiser
// runs, so a call made early in start-up already has procedures to reach.
constinit CUpcall<PrefStoreProcs> s_store(&s_defaultStore);

// NoLanguage serves both language checks, so the two share one miss flag and one log message
// between them.
constexpr PrefServices s_nullServices = {
    .getHomeTerritory = NoHomeTerritory,
    .deviceGetMetric = NoMetric,
    .queryDisplay = NoDisplay,
    .langIsSupported = NoLanguage,
    .langIsAudioLanguage = NoLanguage,
    .langGetAudioLanguage = NoAudioLanguage,
    .getDefaultKeyMap = NoKeyMap,
    .storeAuthData = NoStoreAuthData,
    .sendCharData = NoSendCharData,
};
constinit CUpcall<PrefServices> s_services(&s_nullServices);

// ---------------------------------------------------------------------------------------
// Helpers.

bool Ready() {
    ASSERTMSG(s_pref.initialized, "s_initialized");
    return s_pref.initialized;
}

// The message lives on this function's stack, so its address is good only until the broadcast
// returns.
void Announce(uint32_t msgId, uint32_t pref, uint32_t value) {
    PrefChangeMsg msg = {pref, value};
    FrameBroadcastMsg(msgId, &msg, nullptr);
}

// Carries a pointer to the live row rather than a copy, so whoever reads through it sees the row
// as it is at that moment.
void AnnounceWindow(uint32_t pref) {
    PrefWindowChangeMsg msg = {pref, &s_pref.windows[pref]};
    FrameBroadcastMsg(UI_MSG_PREF_WINDOW_CHANGED, &msg, nullptr);
}

// The result has zero coordinates and the form anchor. Only the visible bit is taken from the
// table row; its other flags are masked out.
PrefWindow DefaultWindow(uint32_t pref) {
    PrefWindow window = {};
    window.flags = PREF_WINDOW_FORM | (s_windowInfo[pref].flags & PREF_WINDOW_VISIBLE);
    return window;
}

// Leaves the location with nothing pending: no delay armed, a closed flush window.
void ClearFlushState(uint32_t location) {
    s_pref.flushDelay[location] = PREF_NO_DELAY;
    s_pref.firstChange[location] = TimeGetClockMs();
    s_pref.dirtyFlags &= ~(1u << location);
    s_pref.flushOpen &= ~(1u << location);
}

// Runs when a location's delay ends. The location travels as the timer's parameter, the same
// number that PrefMarkDirty gives to EventSetTimer.
void FlushTimerProc(const EventHdr*, const void* data) {
    EventTimerPayload payload;
    // Copied out instead of cast, so the alignment of data does not matter.
    std::memcpy(&payload, data, sizeof(payload));
    const uint32_t location = payload.param;
    ASSERTMSG(s_pref.dirtyFlags != 0, "s_dirtyFlags != 0");
    if (location >= PREF_LOCATION_COUNT) {
        ASSERTMSG(false, "No valid case for switch variable 'location'");
        return;
    }
    // Another location may be what keeps dirtyFlags non-zero, so this location's own bit decides
    // whether there is anything to save.
    if (!(s_pref.dirtyFlags & (1u << location)))
        return;
    switch (location) {
    case PREF_LOCATION_ACCT:
        s_store.Get().saveBlob(PREF_LOCATION_ACCT);
        break;
    case PREF_LOCATION_CHAR:
        s_store.Get().saveBlob(PREF_LOCATION_CHAR);
        break;
    case PREF_LOCATION_LOCAL:
        s_store.Get().saveLocal();
        break;
    }
    // Resetting after the save lets the next change open a new window with the full delay, instead
    // of inheriting the used-up one.
    ClearFlushState(location);
}

// Fetches the mapping rows of a value. Both outputs are cleared first and the size is forced to 0
// when the table is null, so callers can loop over the result without a null check of their own.
void GetMapping(uint32_t pref, const PrefMapping** table, unsigned* tableSize) {
    const PrefValueInfo& info = s_valueInfo[pref];
    ASSERTMSG(info.getMappingProc, "info.getMappingProc");
    *table = nullptr;
    *tableSize = 0;
    info.getMappingProc(pref, table, tableSize);
    ASSERTMSG(*table, "mappingPtr");
    ASSERTMSG(*tableSize, "tableSize");
    if (!*table)
        *tableSize = 0;
}

} // namespace

void PrefGetMappingTable(uint32_t pref, const PrefMapping** table, unsigned* tableSize) {
    s_store.Get().getMappingTable(pref, table, tableSize);
}

void PrefStoreProcsInstall(const PrefStoreProcs* procs) {
    s_store.Install(procs);
}

const PrefStoreProcs& PrefGetStoreProcs() {
    return s_store.Get();
}

const PrefStoreProcs* PrefDefaultStoreProcs() {
    return &s_defaultStore;
}

void PrefServicesInstall(const PrefServices* services) {
    s_services.Install(services);
    // Each missing service is told once again after a fresh install.
    for (std::atomic<bool>* flag : {&s_missStore, &s_missCharData, &s_missTerritory, &s_missMetric,
                                    &s_missDisplay, &s_missLanguage, &s_missAudio, &s_missKeyMap})
        flag->store(false, std::memory_order_relaxed);
}

const PrefServices* PrefNullServices() {
    return &s_nullServices;
}

bool PrefIsInitialized() {
    return s_pref.initialized;
}

// Reads only the constant table, so it works before PrefInit.
PrefWindow PrefGetDefaultWindow(uint32_t pref) {
    ASSERTMSG(pref < PREF_WINDOWS, "pref < PREF_WINDOWS");
    return pref < PREF_WINDOWS ? DefaultWindow(pref) : PrefWindow{};
}

void PrefGetDefaultKeyMap(uint32_t* table) {
    s_services.Get().getDefaultKeyMap(table);
}

const PrefServices& PrefGetServices() {
    return s_services.Get();
}

// Returns the store to its state before PrefInit, leaving the installed procedure tables alone.
// The zero flush delays are not the idle value; PrefInit has to run again to set PREF_NO_DELAY
// before changes are batched.
void PrefResetForTest() {
    s_pref.storedForms.Reallocate(0, 0);
    s_pref.initialized = false;
    std::memset(s_pref.enumIndex, 0, sizeof s_pref.enumIndex);
    std::memset(s_pref.flags, 0, sizeof s_pref.flags);
    std::memset(s_pref.keyBindings, 0, sizeof s_pref.keyBindings);
    std::memset(s_pref.strings, 0, sizeof s_pref.strings);
    std::memset(s_pref.values, 0, sizeof s_pref.values);
    std::memset(s_pref.windows, 0, sizeof s_pref.windows);
    s_pref.dirtyFlags = s_pref.flushOpen = 0;
    for (uint32_t location = 0; location < PREF_LOCATION_COUNT; ++location) {
        s_pref.firstChange[location] = 0;
        s_pref.flushDelay[location] = 0;
    }
}

// ---------------------------------------------------------------------------------------
// Clamps.

uint32_t PrefClampValue(uint32_t pref, uint32_t value) {
    if (pref < 7 || pref >= PREF_VALUES || !s_valueBounds[pref].bounded)
        return value;
    const PrefValueBounds& bounds = s_valueBounds[pref];
    return value < bounds.low || value > bounds.high ? bounds.low : value;
}

// Numbers 0 to 10 and 17 go straight to the support check; any other is first replaced by the
// system's language. For example, 12 becomes the system language, and that becomes 0 if the
// language service does not support it.
uint32_t PrefClampLanguage(uint32_t, uint32_t value) {
    if (value != 17 && value > 10)
        value = uint32_t(OsGetUserLanguage());
    return s_services.Get().langIsSupported(value) ? value : 0;
}

uint32_t PrefClampLanguageAudio(uint32_t, uint32_t value) {
    if (s_services.Get().langIsAudioLanguage(value))
        return value;
    // The replacement is looked up from the system language; the rejected value plays no part in
    // it.
    return s_services.Get().langGetAudioLanguage(uint32_t(OsGetUserLanguage()));
}

// ---------------------------------------------------------------------------------------
// Readers.

int32_t PrefGetEnum(uint32_t pref) {
    if (!Ready())
        return 0;
    ASSERTMSG(pref < PREF_ENUMS, "pref < PREF_ENUMS");
    if (pref >= PREF_ENUMS)
        return 0;
    const PrefEnumInfo& info = s_enumInfo[pref];
    const uint32_t index = s_pref.enumIndex[pref];
    return info.values[index < info.count ? index : 0];
}

uint32_t PrefGetEnumIndex(uint32_t pref) {
    if (!Ready())
        return 0;
    ASSERTMSG(pref < PREF_ENUMS, "pref < PREF_ENUMS");
    if (pref >= PREF_ENUMS)
        return 0;
    return s_pref.enumIndex[pref] < s_enumInfo[pref].count ? s_pref.enumIndex[pref] : 0;
}

uint32_t PrefGetFlag(uint32_t pref) {
    if (!Ready())
        return 0;
    ASSERTMSG(pref < PREF_FLAGS, "pref < PREF_FLAGS");
    return pref < PREF_FLAGS ? s_pref.flags[pref] : 0;
}

// Returns a pointer into the store, not a copy, so a later store to the same preference changes
// the text behind it. Null means not initialised or out of range.
const char16_t* PrefGetString(uint32_t pref) {
    if (!Ready())
        return nullptr;
    ASSERTMSG(pref < PREF_STRINGS, "pref < PREF_STRINGS");
    return pref < PREF_STRINGS ? s_pref.strings[pref] : nullptr;
}

uint32_t PrefGetValue(uint32_t pref) {
    if (!Ready())
        return 0;
    ASSERTMSG(pref < PREF_VALUES, "pref < PREF_VALUES");
    return pref < PREF_VALUES ? s_pref.values[pref] : 0;
}

// Gives the form that goes to storage. For a mapped value it looks for an exact key match in
// storedForms; without one, the client value is already the stored form.
uint32_t PrefGetValueStored(uint32_t pref) {
    if (!Ready())
        return 0;
    ASSERTMSG(pref < PREF_VALUES, "pref < PREF_VALUES");
    if (pref >= PREF_VALUES)
        return 0;
    const PrefValueInfo& info = s_valueInfo[pref];
    if (info.getMappingProc) {
        // LowerBound gives only the place where the key would go, so both the end of the array and
        // the key itself must be checked before the entry is used.
        const unsigned at = s_pref.storedForms.LowerBound(info.key);
        if (at < s_pref.storedForms.Count() && s_pref.storedForms[at].key == info.key)
            return s_pref.storedForms[at].stored;
    }
    return s_pref.values[pref];
}

// Leaves *window untouched when the store is not ready or the index is out of range, so a caller
// that may hit those cases must initialise it first.
void PrefGetWindow(uint32_t pref, PrefWindow* window) {
    if (!Ready())
        return;
    ASSERTMSG(pref < PREF_WINDOWS, "pref < PREF_WINDOWS");
    ASSERTMSG(window, "window");
    if (pref < PREF_WINDOWS && window)
        *window = s_pref.windows[pref];
}

bool PrefGetWindowVisible(uint32_t pref) {
    if (!Ready())
        return false;
    ASSERTMSG(pref < PREF_WINDOWS, "pref < PREF_WINDOWS");
    return pref < PREF_WINDOWS && (s_pref.windows[pref].flags & PREF_WINDOW_VISIBLE);
}

bool PrefIsWindowDefault(uint32_t pref) {
    if (!Ready())
        return false;
    ASSERTMSG(pref < PREF_WINDOWS, "pref < PREF_WINDOWS");
    return pref < PREF_WINDOWS && PrefWindowEqual(s_pref.windows[pref], DefaultWindow(pref));
}

// Coordinates are compared after rounding, so 100.2 and 100.4 count as equal, while flags must
// match exactly. PrefStoreWindow relies on this to ignore sub-unit movement.
bool PrefWindowEqual(const PrefWindow& a, const PrefWindow& b) {
    return a.flags == b.flags && MathRoundToInt(a.left) == MathRoundToInt(b.left) &&
           MathRoundToInt(a.bottom) == MathRoundToInt(b.bottom) &&
           MathRoundToInt(a.right) == MathRoundToInt(b.right) &&
           MathRoundToInt(a.top) == MathRoundToInt(b.top);
}

// Returns null before PrefInit without the assert that the other getters raise. The pointer leads
// to the live table of KEYS entries.
const uint32_t* PrefGetKeyBindings() {
    return s_pref.initialized ? s_pref.keyBindings : nullptr;
}

// Territories 5 and 6 force level 3 whatever the flags say. Elsewhere flag 2 gives level 2,
// otherwise flag 3 gives level 0, and neither gives level 1; flag 2 wins if both are set.
uint32_t PrefGetChatFilterLevel() {
    if (!Ready())
        return 0;
    const uint32_t territory = s_services.Get().getHomeTerritory();
    if (territory == 5 || territory == 6)
        return 3;
    if (s_pref.flags[2])
        return 2;
    if (s_pref.flags[3])
        return 0;
    return 1;
}

namespace {
// Window flag -> frame position anchor flag.
struct PrefAnchorBit {
    uint32_t window;
    uint32_t position;
};
// Used in both directions by the two functions below, so each row must stay one bit to one bit. A
// window with PREF_WINDOW_FORM and PREF_WINDOW_RIGHT gives position flags 0x1 | 0x8 = 0x9.
constexpr PrefAnchorBit s_anchorBits[] = {
    {PREF_WINDOW_FORM, 0x1},  {PREF_WINDOW_LEFT, 0x2},    {PREF_WINDOW_TOP, 0x4},
    {PREF_WINDOW_RIGHT, 0x8}, {PREF_WINDOW_BOTTOM, 0x10},
};
// Must cover the window flags listed in s_anchorBits: PrefGetWindowForFrame clears this set before
// adding anchors, and a bit left out would survive from the old placement.
constexpr uint32_t PREF_WINDOW_PLACEMENT =
    PREF_WINDOW_FORM | PREF_WINDOW_LEFT | PREF_WINDOW_BOTTOM | PREF_WINDOW_RIGHT | PREF_WINDOW_TOP;
} // namespace

void PrefGetWindowPosition(const PrefWindow* window, FramePosition* position) {
    ASSERTMSG(position, "position");
    ASSERTMSG(window, "window");
    if (!position || !window)
        return;
    position->anchorFlags = 0;
    for (const PrefAnchorBit& bit : s_anchorBits)
        if (window->flags & bit.window)
            position->anchorFlags |= bit.position;
    position->left = window->left;
    position->top = window->top;
    position->right = window->right;
    position->bottom = window->bottom;
}

// Builds a window record from a frame's present placement. It starts from the stored window so
// that flags unrelated to placement, such as visibility, are kept, then replaces the anchors and
// coordinates. If PrefGetWindow refuses, the flags kept are those the caller passed in.
void PrefGetWindowForFrame(uint32_t pref, const FramePosition* position, PrefWindow* window) {
    ASSERTMSG(window, "window");
    ASSERTMSG(position, "position");
    if (!window || !position)
        return;
    PrefGetWindow(pref, window);
    window->flags &= ~PREF_WINDOW_PLACEMENT;
    for (const PrefAnchorBit& bit : s_anchorBits)
        if (position->anchorFlags & bit.position)
            window->flags |= bit.window;
    window->left = position->left;
    window->top = position->top;
    window->right = position->right;
    window->bottom = position->bottom;
}

// ---------------------------------------------------------------------------------------
// Dirty marking and flushing.

void PrefMarkDirty(uint32_t location, uint32_t volatility) {
    ASSERTMSG(location < PREF_LOCATION_COUNT, "location < PREF_LOCATION_COUNT");
    // A replay writes no file of the user's. The servers' copies are still sent, as the live
    // run sent them (a replay's messages reach no server): a replay that sent less would wait
    // for no answer where the live run waited, and go another way.
    if (location >= PREF_LOCATION_COUNT || (location == PREF_LOCATION_LOCAL && EventIsPlayback()))
        return;
    const uint32_t now = TimeGetClockMs();
    uint32_t elapsed = 0;
    if (!(s_pref.flushOpen & (1u << location))) {
        s_pref.flushOpen |= 1u << location;
        s_pref.firstChange[location] = now;
    } else {
        // Unsigned subtraction stays right when the 32-bit millisecond clock wraps round.
        elapsed = now - s_pref.firstChange[location];
    }
    ASSERTMSG(volatility < std::size(s_delay), "volatility < arrsize(s_delay)");
    if (volatility >= std::size(s_delay))
        return;
    // Signed: a clock read just before the window opened counts as no time passed.
    const int64_t left = int64_t(s_delay[volatility]) - int64_t(int32_t(elapsed));
    // The window may already be older than this change's delay. A volatility 0 change 5000 ms
    // after a window move opened the batch gives 3000 - 5000, which is raised to 0 and flushes as
    // soon as the timer can run.
    const uint32_t remaining = left < 0 ? 0 : uint32_t(left);
    // Taking the smaller delay keeps a slow change from stretching a short one: after a flag has
    // armed 3000 ms, a window move cannot raise it to 30000 ms.
    const uint32_t delay =
        remaining < s_pref.flushDelay[location] ? remaining : s_pref.flushDelay[location];
    // The old timer is removed first so that a location has one timer at a time. The delay is kept
    // in milliseconds and converted here, so 3000 is passed as 3.0.
    EventKillTimer(FlushTimerProc, location);
    EventSetTimer(float(delay) / 1000.0f, FlushTimerProc, location);
    s_pref.dirtyFlags |= 1u << location;
    s_pref.flushDelay[location] = delay;
    s_pref.due[location] = now + delay;
}

// Arms the timers of dirty locations again from their recorded due times, without granting a fresh
// delay. With a write due at 5000, a call at 4200 arms 800 ms and a call at 5600 arms 0.
void PrefStartFlushTimers() {
    if (!s_pref.initialized)
        return;
    const uint32_t now = TimeGetClockMs();
    for (uint32_t location = 0; location < PREF_LOCATION_COUNT; ++location) {
        // The due time is meaningful only while the dirty bit is set, because PrefMarkDirty writes
        // the two together and ClearFlushState clears only the bit.
        if (!(s_pref.dirtyFlags & (1u << location)) ||
            (location == PREF_LOCATION_LOCAL && EventIsPlayback()))
            continue;
        // Signed: a write already due goes at once.
        const int32_t left = int32_t(s_pref.due[location] - now);
        const uint32_t delay = left < 0 ? 0 : uint32_t(left);
        EventKillTimer(FlushTimerProc, location);
        EventSetTimer(float(delay) / 1000.0f, FlushTimerProc, location);
    }
}

// Saves pending local changes at once instead of waiting for the timer. Account and character
// changes are not sent here, and the dirty bit stays set, so a second call would save again.
void PrefFlushLocalOnQuit() {
    if (!s_pref.initialized || !(s_pref.dirtyFlags & (1u << PREF_LOCATION_LOCAL)) ||
        EventIsPlayback())
        return;
    s_store.Get().saveLocal();
}

// ---------------------------------------------------------------------------------------
// Internal stores.

void PrefSetEnumIndex(uint32_t pref, uint32_t index, bool markDirty) {
    ASSERTMSG(pref < PREF_ENUMS, "pref < PREF_ENUMS");
    if (pref >= PREF_ENUMS || s_pref.enumIndex[pref] == index)
        return;
    s_pref.enumIndex[pref] = index;
    if (markDirty)
        PrefMarkDirty(s_enumInfo[pref].location, 0);
    Announce(UI_MSG_PREF_ENUM_CHANGED, pref, index);
}

// Turns a value into its index by linear search; the first match wins and an unknown value selects
// index 0. For a row of 10, 20, 30, storing 20 gives index 1 and storing 25 gives index 0.
void PrefStoreEnum(uint32_t pref, int32_t value, bool markDirty) {
    ASSERTMSG(pref < PREF_ENUMS, "pref < PREF_ENUMS");
    if (pref >= PREF_ENUMS)
        return;
    const PrefEnumInfo& info = s_enumInfo[pref];
    ASSERTMSG(info.count, "tableCount");
    uint32_t index = 0;
    for (uint32_t i = 0; i < info.count; ++i) {
        if (info.values[i] == value) {
            index = i;
            break;
        }
    }
    PrefSetEnumIndex(pref, index, markDirty);
}

void PrefStoreFlag(uint32_t pref, uint32_t value, bool markDirty) {
    ASSERTMSG(pref < PREF_FLAGS, "pref < PREF_FLAGS");
    // Flags are compared by truth, so going from 1 to 5 is no change and the stored number stays
    // 1.
    if (pref >= PREF_FLAGS || !s_pref.flags[pref] == !value)
        return;
    s_pref.flags[pref] = value;
    if (markDirty)
        PrefMarkDirty(s_flagInfo[pref].location, 0);
    Announce(UI_MSG_PREF_FLAG_CHANGED, pref, value);
}

// Runs the row's filter, then stores the text if it differs. Unlike enums, flags and windows, a
// string change is not broadcast.
void PrefStoreString(uint32_t pref, const char16_t* text, bool markDirty) {
    ASSERTMSG(pref < PREF_STRINGS, "pref < PREF_STRINGS");
    ASSERTMSG(text, "string");
    if (pref >= PREF_STRINGS || !text)
        return;
    const PrefStringInfo& info = s_stringInfo[pref];
    char16_t filtered[PREF_STRING_CHARS];
    if (info.filterProc) {
        // The filter may write its result into the local buffer; a null result rejects the text
        // and leaves the stored string as it was.
        text = info.filterProc(text, PREF_STRING_CHARS, filtered);
        if (!text)
            return;
    }
    char16_t* stored = s_pref.strings[pref];
    // Without the case-sensitive flag, a change of case alone is dropped: storing "abc" over "Abc"
    // keeps "Abc".
    const bool same = (info.flags & PREF_STRING_CASE_SENSITIVE)
                          ? StrCmp(stored, text, PREF_STRING_CHARS) == 0
                          : StrCmpI(stored, text, PREF_STRING_CHARS) == 0;
    if (same)
        return;
    StrCopy(stored, text, PREF_STRING_CHARS);
    if (markDirty)
        PrefMarkDirty(info.location, 0);
}

// Clamps the value, stores it and keeps storedForms in step. It does not broadcast; PrefSetValue
// does that itself, so loads and resets of values are silent.
void PrefStoreValue(uint32_t pref, uint32_t value, bool markDirty) {
    ASSERTMSG(pref < PREF_VALUES, "pref < PREF_VALUES");
    if (pref >= PREF_VALUES)
        return;
    const PrefValueInfo& info = s_valueInfo[pref];
    // Clamping comes before the comparison, so a bad value that clamps to the current one counts
    // as no change.
    if (info.clampProc)
        value = info.clampProc(pref, value);
    if (value == s_pref.values[pref])
        return;
    s_pref.values[pref] = value;
    if (info.getMappingProc) {
        const PrefMapping* table;
        unsigned tableSize;
        GetMapping(pref, &table, &tableSize);
        const PrefMapping* row = table;
        const PrefMapping* term = table + tableSize;
        while (row != term && uint32_t(row->client) != value)
            ++row;
        ASSERTMSG(row != term, "mappingPtr != mappingTerm");
        // A client value with no row is given stored form 0.
        const uint32_t stored = row != term ? uint32_t(row->stored) : 0;
        CArray<PrefStoredForm>& forms = s_pref.storedForms;
        const unsigned at = forms.LowerBound(info.key);
        const bool found = at < forms.Count() && forms[at].key == info.key;
        // An entry exists only while the two forms differ. If client 5 maps to stored 9, an entry
        // holding 9 is added; moving on to client 3 with stored 3 removes it, or
        // PrefGetValueStored would go on returning 9. Inserting at the LowerBound position keeps
        // the array sorted.
        if (stored != value) {
            if (found)
                forms[at].stored = stored;
            else
                forms.InsertAt(at, {info.key, stored});
        } else if (found) {
            forms.RemoveAt(at);
        }
    }
    if (markDirty)
        PrefMarkDirty(info.location, 0);
}

// The reverse of the mapping in PrefStoreValue: the first row with this stored form supplies the
// client value. An unknown stored form takes the first row's client value, while a value with no
// mapping, or an empty table, is used as it is. The result is still clamped by PrefStoreValue.
void PrefStoreValueFromStored(uint32_t pref, uint32_t stored, bool markDirty) {
    ASSERTMSG(pref < PREF_VALUES, "pref < PREF_VALUES");
    if (pref >= PREF_VALUES)
        return;
    uint32_t client = stored;
    if (s_valueInfo[pref].getMappingProc) {
        const PrefMapping* table;
        unsigned tableSize;
        GetMapping(pref, &table, &tableSize);
        if (tableSize) {
            client = uint32_t(table[0].client);
            for (unsigned i = 0; i < tableSize; ++i) {
                if (uint32_t(table[i].stored) == stored) {
                    client = uint32_t(table[i].client);
                    break;
                }
            }
        }
    }
    PrefStoreValue(pref, client, markDirty);
}

// Windows use volatility 1, the 30000 ms delay, so that dragging or resizing does not cause a
// write every few seconds.
void PrefStoreWindow(uint32_t pref, const PrefWindow* window, bool markDirty) {
    ASSERTMSG(pref < PREF_WINDOWS, "pref < PREF_WINDOWS");
    ASSERTMSG(window, "window");
    if (pref >= PREF_WINDOWS || !window || PrefWindowEqual(s_pref.windows[pref], *window))
        return;
    s_pref.windows[pref] = *window;
    if (markDirty)
        PrefMarkDirty(s_windowInfo[pref].location, 1);
    AnnounceWindow(pref);
}

void PrefStoreKeyBindings(const uint32_t* table, bool markDirty) {
    ASSERTMSG(table, "table");
    if (!table || MemCmp(s_pref.keyBindings, table, sizeof s_pref.keyBindings) == 0)
        return;
    std::memcpy(s_pref.keyBindings, table, sizeof s_pref.keyBindings);
    if (markDirty)
        PrefMarkDirty(PREF_LOCATION_ACCT, 0);
    // The frame layer is given the table on every real change, so key input follows the new
    // bindings without waiting for the save.
    FrameSetKeyRemapTable(KEYS, s_pref.keyBindings);
}

// ---------------------------------------------------------------------------------------
// Public setters.

void PrefSetEnum(uint32_t pref, int32_t value) {
    if (!Ready())
        return;
    PrefStoreEnum(pref, value, true);
}

void PrefSetFlag(uint32_t pref, uint32_t value) {
    if (!Ready())
        return;
    PrefStoreFlag(pref, value, true);
}

// Inverse of PrefGetChatFilterLevel. Level 2 sets flag 2, level 0 sets flag 3, and any other level
// clears both, so storing 3 reads back as 1 outside territories 5 and 6.
void PrefSetChatFilterLevel(uint32_t level) {
    if (!Ready())
        return;
    PrefStoreFlag(2, level == 2, true);
    PrefStoreFlag(3, level == 0, true);
}

void PrefSetString(uint32_t pref, const char16_t* text) {
    if (!Ready())
        return;
    PrefStoreString(pref, text, true);
}

void PrefSetValue(uint32_t pref, uint32_t value) {
    if (!Ready())
        return;
    ASSERTMSG(pref < PREF_VALUES, "pref < PREF_VALUES");
    if (pref >= PREF_VALUES)
        return;
    const PrefValueInfo& info = s_valueInfo[pref];
    // A strict row reports an out-of-range value but does not refuse it; PrefStoreValue below
    // clamps it again and stores the result.
    if (info.flags & PREF_VALUE_STRICT) {
        ASSERTMSG(info.clampProc, "info.clampProc");
        if (info.clampProc) {
            const uint32_t clampedValue = info.clampProc(pref, value);
            if (clampedValue != value) {
                LogMsg(LOG_ERROR,
                       "Pref: Client value out of range (pref: %u, value: %u, clamped: %u)", pref,
                       value, clampedValue);
                ASSERTMSG(clampedValue == value, "clampedValue == clientValue");
            }
        }
    }
    PrefStoreValue(pref, value, true);
    // Sent even when nothing changed, and with the value read back from the store, so listeners
    // see the clamped number and not the requested one.
    Announce(UI_MSG_PREF_VALUE_CHANGED, pref, s_pref.values[pref]);
}

void PrefSetWindow(uint32_t pref, const PrefWindow* window) {
    if (!Ready())
        return;
    PrefStoreWindow(pref, window, true);
}

void PrefSetWindowVisible(uint32_t pref, bool visible) {
    ASSERTMSG(pref < PREF_WINDOWS, "pref < PREF_WINDOWS");
    if (pref >= PREF_WINDOWS)
        return;
    PrefWindow& window = s_pref.windows[pref];
    // Compares truth values, which also makes the XOR below right: it is reached only when the bit
    // differs from the request, so toggling sets exactly what was asked for.
    if (!(window.flags & PREF_WINDOW_VISIBLE) == !visible)
        return;
    window.flags ^= PREF_WINDOW_VISIBLE;
    PrefMarkDirty(s_windowInfo[pref].location, 1);
    AnnounceWindow(pref);
}

void PrefResetWindow(uint32_t pref) {
    if (!Ready())
        return;
    ASSERTMSG(pref < PREF_WINDOWS, "pref < PREF_WINDOWS");
    if (pref >= PREF_WINDOWS)
        return;
    const PrefWindow window = DefaultWindow(pref);
    PrefStoreWindow(pref, &window, true);
}

void PrefSetKeyBindings(unsigned count, const uint32_t* table) {
    if (!Ready())
        return;
    ASSERTMSG(count == KEYS, "count == KEYS");
    if (count != KEYS)
        return;
    PrefStoreKeyBindings(table, true);
}

// ---------------------------------------------------------------------------------------
// Defaults.

void PrefGetDisplayDefaults(bool useDevice, PrefDisplayDefaults* defaults) {
    ASSERTMSG(defaults, "defaults");
    if (!defaults)
        return;
    uint32_t caps, a, b;
    uint64_t memory;
    if (useDevice) {
        caps = s_services.Get().deviceGetMetric(PREF_METRIC_CAPS);
        memory = s_services.Get().deviceGetMetric(PREF_METRIC_VIDEO_MEMORY);
        a = s_services.Get().deviceGetMetric(PREF_METRIC_A);
        b = s_services.Get().deviceGetMetric(PREF_METRIC_B);
    } else {
        s_services.Get().queryDisplay(&caps, &memory);
        a = b = 1;
    }
    // Adding half a megabyte before the shift rounds to the nearest one: 33030144 bytes, or 31.5
    // MB, counts as 32 and so reaches the thresholds below.
    const uint64_t mb = (memory + 0x80000) >> 20;
    const bool big = caps & PREF_CAPS_BIG;
    const bool shader = caps & PREF_CAPS_SHADER;

    defaults->reflections = 0;
    if (big && mb >= 32)
        defaults->reflections = b < 1 ? 1 : b >= 2 ? 3 : 2;
    defaults->terrain = 1;
    if (mb >= 16 && big && (a || b))
        defaults->terrain = mb > 32 && shader ? 3 : 2;
    defaults->shadows = mb > 32 && b >= 1 ? 2 : 1;
    defaults->post = shader && mb >= 64 && (caps & PREF_CAPS_MULTI) && a >= 1 ? 1 : 0;
    defaults->multi =
        (caps & (PREF_CAPS_SHADER | PREF_CAPS_MULTI)) == (PREF_CAPS_SHADER | PREF_CAPS_MULTI) &&
                a >= 2
            ? 1
            : 0;
    // Less memory gives a higher number: up to 8 MB gives 2, 9 to 16 MB gives 1, and more gives 0.
    defaults->textureLod = mb <= 8 ? 2 : mb <= 16 ? 1 : 0;
}

namespace {

// The first mapping row serves as the default. An empty table leaves the current value in place.
void StoreFirstMappingRow(uint32_t pref) {
    const PrefMapping* table;
    unsigned tableSize;
    GetMapping(pref, &table, &tableSize);
    if (tableSize)
        PrefStoreValue(pref, uint32_t(table[0].client), false);
}

} // namespace

// Writes the rows directly, so unlike PrefStoreWindow it neither broadcasts nor marks anything
// dirty.
void PrefResetWindows() {
    for (uint32_t pref = 0; pref < PREF_WINDOWS; ++pref)
        s_pref.windows[pref] = DefaultWindow(pref);
}

// Passes false for markDirty throughout, so restoring defaults does not schedule a write over the
// account's saved data.
void PrefResetAccount() {
    PrefStoreString(PREF_STRING_SLOT_ORDER, u"", false);
    for (const PrefFlagDefault& flag : s_acctFlagDefaults)
        PrefStoreFlag(flag.pref, flag.value, false);
    StoreFirstMappingRow(PREF_VALUE_AUTO_TOURN_PARTY_SORT);
    StoreFirstMappingRow(PREF_VALUE_SKILL_LIST_FILTER_RARITY);
    StoreFirstMappingRow(PREF_VALUE_SKILL_LIST_SORT_METHOD);
    StoreFirstMappingRow(PREF_VALUE_SKILL_LIST_VIEW_MODE);
    PrefStoreValue(PREF_VALUE_CLOCK_MODE, 0, false);
    uint32_t table[KEYS];
    s_services.Get().getDefaultKeyMap(table);
    // Copied directly instead of through PrefStoreKeyBindings, which returns early on an equal
    // table; this way the frame layer receives the bindings even when they did not change.
    std::memcpy(s_pref.keyBindings, table, sizeof s_pref.keyBindings);
    FrameSetKeyRemapTable(KEYS, s_pref.keyBindings);
}

void PrefResetCharacter() {
    for (uint32_t pref = 11; pref <= 16; ++pref)
        PrefStoreFlag(pref, 1, false);
    PrefStoreFlag(48, 1, false);
    PrefStoreFlag(49, 0, false);
}

// Sets the local defaults without marking them dirty, so they are not written until some later
// change marks the location. The general rules still apply: values pass their row's clamp, and
// enums are given by value, with one not in the row's list becoming index 0.
void PrefResetLocal() {
    const uint32_t language = uint32_t(OsGetUserLanguage());
    PrefStoreValue(PREF_VALUE_LANGUAGE, language, false);
    PrefStoreValue(PREF_VALUE_LANGUAGE_AUDIO, language, false);
    PrefStoreFlag(19, 1, false);
    PrefDisplayDefaults display;
    PrefGetDisplayDefaults(false, &display);
    PrefStoreEnum(PREF_ENUM_REFLECTIONS, int32_t(display.reflections), false);
    PrefStoreEnum(PREF_ENUM_TERRAIN_QUALITY, int32_t(display.terrain), false);
    PrefStoreEnum(PREF_ENUM_SHADOW_QUALITY, int32_t(display.shadows), false);
    PrefStoreFlag(44, display.post, false);
    PrefStoreValue(PREF_VALUE_TEXTURE_LOD, display.textureLod, false);
    PrefStoreValue(PREF_VALUE_FULLSCREEN_GAMMA, 0, false);
    PrefStoreFlag(65, 1, false);
    PrefStoreFlag(84, 0, false);
    PrefStoreEnum(PREF_ENUM_MULTI_SAMPLE, 0, false);
    PrefStoreEnum(PREF_ENUM_SHADER_QUALITY, 3, false);
    PrefStoreValue(23, 0, false);
    PrefStoreEnum(PREF_ENUM_UI_SCALE, 0, false);
    PrefStoreEnum(PREF_ENUM_FPS_LIMIT, 0, false);
    PrefStoreFlag(83, 0, false);
    struct ValueDefault {
        uint32_t pref;
        uint32_t value;
    };
    // Pairs of value index and default, so {14, 1024} sets value 14 to 1024.
    static constexpr ValueDefault s_screen[] = {
        {13, 0}, {14, 1024}, {15, 768}, {30, 0}, {31, 0}, {32, 1024}, {33, 768},
    };
    for (const ValueDefault& v : s_screen)
        PrefStoreValue(v.pref, v.value, false);
    PrefStoreFlag(46, 1, false);
    static constexpr ValueDefault s_sound[] = {
        {38, 2}, {39, 100}, {24, 75}, {26, 75}, {27, 75}, {25, 75}, {28, 75}, {36, 75}, {37, 100},
        {7, 50}, {9, 1},    {2, 0},   {1, 0},   {3, 18},  {4, 7},   {5, 18},  {6, 7},   {19, 2},
    };
    for (const ValueDefault& v : s_sound)
        PrefStoreValue(v.pref, v.value, false);
    for (uint32_t pref : {54u, 55u, 56u, 78u})
        PrefStoreFlag(pref, 0, false);
    for (uint32_t pref : {67u, 68u, 71u, 72u})
        PrefStoreFlag(pref, 1, false);
    PrefStoreFlag(82, 0, false);
    PrefStoreFlag(45, 1, false);
    PrefStoreValue(34, 0, false);
    PrefStoreValue(35, 0, false);
    for (uint32_t pref = 73; pref <= 77; ++pref)
        PrefStoreFlag(pref, 1, false);
}

// ---------------------------------------------------------------------------------------
// Life cycle.

void PrefInit() {
    if (s_pref.initialized)
        return;
    // Set before the defaults are stored, because storing them broadcasts changes and a listener
    // that reads a preference back must get past Ready.
    s_pref.initialized = true;
    for (uint32_t location = 0; location < PREF_LOCATION_COUNT; ++location) {
        ASSERTMSG(location < std::size(s_pref.flushDelay), "location < arrsize(s_flushDelay)");
        // Needed before the first change: the zeroed flushDelay would win the minimum in
        // PrefMarkDirty and turn every delay into 0.
        ClearFlushState(location);
    }
    PrefResetWindows();
    PrefResetAccount();
    PrefResetCharacter();
    PrefResetLocal();
    // Loaded last so that saved settings replace the defaults; in the other order the resets would
    // overwrite them.
    s_store.Get().loadLocal();
}

// Puts account and character preferences back to their defaults and discards their unsaved
// changes. Pending local writes keep their timer, though every window row is reset whatever its
// location.
void PrefResetServerPrefs() {
    if (!Ready())
        return;
    for (uint32_t location : {uint32_t(PREF_LOCATION_ACCT), uint32_t(PREF_LOCATION_CHAR)}) {
        ClearFlushState(location);
        // A timer left running would find its dirty bit gone and, with no other location dirty,
        // trip the assert in FlushTimerProc.
        EventKillTimer(FlushTimerProc, location);
    }
    PrefResetWindows();
    PrefResetAccount();
    PrefResetCharacter();
}

void PrefLoadAccountData(uint32_t bytes, const void* data) {
    ASSERTMSG(bytes || !data, "bytes || !data");
    s_store.Get().decodeAccount(bytes, data);
    // Pushed after decoding, whether or not the bindings changed, so the frame layer matches the
    // store.
    FrameSetKeyRemapTable(KEYS, s_pref.keyBindings);
}

void PrefLoadCharacterData(uint32_t bytes, const void* data) {
    ASSERTMSG(bytes || !data, "bytes || !data");
    constexpr uint32_t PREF_WINDOW_CHAR = 93;
    PrefWindow window = s_pref.windows[PREF_WINDOW_CHAR];
    window.flags &= ~PREF_WINDOW_VISIBLE;
    // Hidden before decoding so that the decoder has the last word on this window. It is not
    // marked dirty, since loading is not a user's change, but listeners are told if the window was
    // visible.
    PrefStoreWindow(PREF_WINDOW_CHAR, &window, false);
    s_store.Get().decodeCharacter(bytes, data);
}
