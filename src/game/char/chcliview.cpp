/*
 * Routes the character client's calls to its views through a replaceable table of functions.
 * CharCliViews() returns the table in force, which is the one given to CharCliViewInstall or,
 * before that and after CharCliViewReset, the built-in null table. Nearly all null entries drop
 * the call and log their name the first time, using one shared word of bits; the deferred step is
 * the exception and runs its callback at once. Callers can therefore use the table without asking
 * whether an owner is present.
 */
#include "game/char/chcliview.h"

#include <atomic>
#include <cstdint>

#include "base/rtl/log.h"
#include "base/rtl/upcall.h"

namespace {

// One bit per entry, so that each entry without an owner is named once.
std::atomic<uint64_t> s_missed{0};

// The fetch_or returns the bits from before the call, so of several threads missing the same entry
// just one sees it clear and logs. Relaxed order is enough because no other data depends on the
// bit. The entry must stay below 64, the width of the word.
void ViewMiss(unsigned entry, const char* name) {
    const uint64_t bit = uint64_t(1) << entry;
    if (!(s_missed.fetch_or(bit, std::memory_order_relaxed) & bit))
        LogMissingService("Character client: no owner for %s; the call is dropped", name);
}

// Each lambda passes its own number to ViewMiss; if two shared one, the first to be called would
// silence the other's log line. Numbers 0 to 38 are taken, so a new entry continues at 39. Give
// each new member a function here too, as callers do not test for null.
constexpr CharCliViewProcs NULL_VIEWS = {
    .createNpcView = [](uint32_t, uint32_t) { ViewMiss(0, "create NPC view"); },
    .createPlayerView = [](uint32_t, uint32_t, uint32_t) { ViewMiss(1, "create player view"); },
    .destroyAgent = [](uint32_t) { ViewMiss(2, "destroy agent"); },
    .resetCharData = [](uint32_t) { ViewMiss(3, "reset character data"); },
    .setControlledAgent = [](uint32_t) { ViewMiss(4, "set controlled agent"); },
    .queueAction = [](uint32_t, uint32_t, uint32_t, uint32_t,
                      uint32_t) { ViewMiss(5, "queue action"); },
    .queueActionFloat = [](uint32_t, uint32_t, float) { ViewMiss(6, "queue action with a value"); },
    .queuePointAction = [](uint32_t, const AgentPoint&, float, uint32_t, uint32_t,
                           uint32_t) { ViewMiss(7, "queue point action"); },
    .queueEffect = [](uint32_t, uint32_t, uint32_t, uint32_t) { ViewMiss(8, "queue effect"); },
    .queueEffectFloat = [](uint32_t, uint32_t, float) { ViewMiss(9, "queue effect with a value"); },
    .queueControlledEffect10 = [](const AgentPoint&, uint32_t, uint32_t, uint32_t,
                                  uint32_t) { ViewMiss(10, "queue controlled effect"); },
    .gadgetTrigger14 = [](uint32_t, uint32_t, uint32_t) { ViewMiss(11, "gadget trigger 14"); },
    .gadgetTrigger15 = [](uint32_t, const AgentPoint&, float, uint32_t, uint32_t,
                          uint32_t) { ViewMiss(12, "gadget trigger 15"); },
    .setBarValue = [](uint32_t, uint32_t, float) { ViewMiss(13, "set bar value"); },
    .setBarRate = [](uint32_t, uint32_t, float) { ViewMiss(14, "set bar rate"); },
    .setBarFlagValue = [](uint32_t, uint32_t, uint32_t) { ViewMiss(15, "set bar flag value"); },
    .setBarTarget = [](uint32_t, uint32_t, uint32_t, float, uint32_t,
                       uint32_t) { ViewMiss(16, "set bar target"); },
    .setBarRange = [](uint32_t, uint32_t, float, float) { ViewMiss(17, "set bar range"); },
    .setFloatStat = [](uint32_t, uint32_t, float, uint32_t,
                       uint32_t) { ViewMiss(18, "set float stat"); },
    .setEnergy = [](uint32_t, uint32_t, float) { ViewMiss(19, "set energy"); },
    .setCharData = [](CharCliViewData, uint32_t, uint32_t) { ViewMiss(20, "set character data"); },
    .setLevel = [](uint32_t, uint32_t, bool) { ViewMiss(21, "set level"); },
    .setModelClass = [](uint32_t, uint32_t) { ViewMiss(22, "set model class"); },
    .refreshComposite = [](uint32_t) { ViewMiss(23, "refresh composite"); },
    .updateComposite = [](uint32_t) { ViewMiss(24, "update composite"); },
    .setStateFlags = [](uint32_t, uint32_t, bool) { ViewMiss(25, "set state flags"); },
    .resetStatus = [](uint32_t, uint32_t) { ViewMiss(26, "reset status"); },
    .setBaseAndModifier = [](uint32_t, float, float) { ViewMiss(27, "set base and modifier"); },
    .setVisible = [](uint32_t, uint32_t) { ViewMiss(28, "set visible"); },
    .setProfessions = [](uint32_t, uint32_t, uint32_t) { ViewMiss(29, "set professions"); },
    .playLipSyncSound = [](uint32_t, const char16_t*,
                           uint32_t) { ViewMiss(30, "play lip sync sound"); },
    .mannequinBuild = [](uint32_t, uint32_t, uint32_t, const uint32_t*, const uint32_t*,
                         const uint32_t*) { ViewMiss(31, "mannequin build"); },
    .mannequinClear = [](uint32_t) { ViewMiss(32, "mannequin clear"); },
    .mannequinSet = [](uint32_t, const float*, const float*) { ViewMiss(33, "mannequin set"); },
    // No bit is ever set without an owner.
    .testDebugFlags =
        [](uint32_t) {
            ViewMiss(34, "test debug flags");
            return false;
        },
    // Nothing waits for views that do not exist: the deferred step runs at once, so that its
    // queue never grows.
    .runDeferred = [](void (*callback)()) { callback(); },
    .compositeGetSummary =
        [](uint32_t* summary) {
            // The summary is zeroed besides returning false, so a caller that ignores the result
            // does not read an uninitialized value.
            ViewMiss(35, "composite summary");
            *summary = 0;
            return false;
        },
    .placeMarker = [](uint32_t) { ViewMiss(36, "place marker"); },
    .setTarget = [](uint32_t) { ViewMiss(37, "set target"); },
    .getManualTarget =
        []() -> uint32_t {
            ViewMiss(38, "manual target");
            return 0;
        },
};

// Initialized at compile time, so static constructors in other source files can already call
// through the null table, whatever order they run in.
constinit CUpcall<CharCliViewProcs> s_views(&NULL_VIEWS);

} // namespace

// Installing or resetting does not clear s_missed: an entry logged before an owner came stays
// silent if the owner leaves again.
void CharCliViewInstall(const CharCliViewProcs* procs) {
    s_views.Install(procs);
}

void CharCliViewReset() {
    s_views.Reset();
}

// Fetch the table for each call instead of keeping the reference, so that a later install or reset
// takes effect.
const CharCliViewProcs& CharCliViews() {
    return s_views.Get();
}

// Gives the null table even while an owner is installed. An owner that implements part of the
// views can take the remaining entries from here.
const CharCliViewProcs& CharCliViewNull() {
    return s_views.Null();
}
