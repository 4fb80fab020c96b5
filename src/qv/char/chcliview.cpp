/*
 * Routes the character client's view updates to whichever view layer is installed, and absorbs
 * them when there is none. CharCliViewInstall puts a table in the s_views slot, CharCliViewReset
 * undoes that, and callers reach the procedures through CharCliViews. The built-in table has a
 * stub for each signature: most drop the call and pass through ViewMiss, which logs under a shared
 * flag, while those with a result also hand back a neutral value.
 */
#include "qv/char/chcliview.h"

#include <atomic>

#include "base/rtl/log.h"
#include "base/rtl/upcall.h"

namespace {

// One flag serves the whole built-in table, so the log line can't tell which procedure was called
// first.
std::atomic<bool> s_viewMissLogged{false};

void ViewMiss() {
    if (UpcallFirstMiss(&s_viewMissLogged))
        LogMsg(LOG_ERROR, "Character client: no agent views are installed; view updates dropped");
}

void NullCreateNpcView(uint32_t, uint32_t) {
    ViewMiss();
}
void NullCreatePlayerView(uint32_t, uint32_t, uint32_t) {
    ViewMiss();
}
// Stubs named after their parameters instead of a task are shared by several table entries with
// the same signature. Changing one signature in the table means giving that entry its own stub.
void NullAgent(uint32_t) {
    ViewMiss();
}
void NullQueueAction(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
    ViewMiss();
}
void NullIdAgentFloat(uint32_t, uint32_t, float) {
    ViewMiss();
}
void NullQueuePointAction(uint32_t, const AgentPoint&, float, uint32_t, uint32_t, uint32_t) {
    ViewMiss();
}
void NullQueueEffect(uint32_t, uint32_t, uint32_t, uint32_t) {
    ViewMiss();
}
void NullControlledEffect(const AgentPoint&, uint32_t, uint32_t, uint32_t, uint32_t) {
    ViewMiss();
}
void NullAgentTwo(uint32_t, uint32_t, uint32_t) {
    ViewMiss();
}
void NullBarFloat(uint32_t, uint32_t, float) {
    ViewMiss();
}
void NullBarTarget(uint32_t, uint32_t, uint32_t, float, uint32_t, uint32_t) {
    ViewMiss();
}
void NullBarRange(uint32_t, uint32_t, float, float) {
    ViewMiss();
}
void NullFloatStat(uint32_t, uint32_t, float, uint32_t, uint32_t) {
    ViewMiss();
}
void NullCharData(CharCliViewData, uint32_t, uint32_t) {
    ViewMiss();
}
void NullSetLevel(uint32_t, uint32_t, bool) {
    ViewMiss();
}
void NullAgentValue(uint32_t, uint32_t) {
    ViewMiss();
}
void NullStateFlags(uint32_t, uint32_t, bool) {
    ViewMiss();
}
void NullBaseAndModifier(uint32_t, float, float) {
    ViewMiss();
}
void NullLipSync(uint32_t, const char16_t*, uint32_t) {
    ViewMiss();
}
void NullMannequinBuild(uint32_t, uint32_t, uint32_t, const uint32_t*, const uint32_t*,
                        const uint32_t*) {
    ViewMiss();
}
void NullMannequinSet(uint32_t, const float*, const float*) {
    ViewMiss();
}
// This query skips ViewMiss: no debug flag is set without views, and no update is lost by saying
// so.
bool NullTestDebugFlags(uint32_t) {
    return false;
}
// Nothing waits for views that do not exist: the deferred step runs at once, so that its
// queue never grows.
void NullRunDeferred(void (*callback)()) {
    // The callback runs inside the call, before control returns. A caller must therefore have its
    // state ready before asking for the deferred step, and must not hold anything the callback
    // needs.
    callback();
}
// The summary is zeroed as well as reported missing, so a caller that ignores the false result
// still reads a defined value. The pointer must not be null.
bool NullCompositeSummary(uint32_t* summary) {
    ViewMiss();
    *summary = 0;
    return false;
}

// Zero stands for no target here, as it does for agent ids elsewhere in this layer's stubs.
uint32_t NullManualTarget() {
    ViewMiss();
    return 0;
}

// Designated initializers must follow the order in which CharCliViewProcs declares its members. An
// entry left out would be a null function pointer, so a new procedure needs a stub here too.
constexpr CharCliViewProcs NULL_VIEWS = {
    .createNpcView = NullCreateNpcView,
    .createPlayerView = NullCreatePlayerView,
    .destroyAgent = NullAgent,
    .resetCharData = NullAgent,
    .setControlledAgent = NullAgent,
    .queueAction = NullQueueAction,
    .queueActionFloat = NullIdAgentFloat,
    .queuePointAction = NullQueuePointAction,
    .queueEffect = NullQueueEffect,
    .queueEffectFloat = NullIdAgentFloat,
    .queueControlledEffect10 = NullControlledEffect,
    .gadgetTrigger14 = NullAgentTwo,
    .gadgetTrigger15 = NullQueuePointAction,
    .setBarValue = NullBarFloat,
    .setBarRate = NullBarFloat,
    .setBarFlagValue = NullAgentTwo,
    .setBarTarget = NullBarTarget,
    .setBarRange = NullBarRange,
    .setFloatStat = NullFloatStat,
    .setEnergy = NullBarFloat,
    .setCharData = NullCharData,
    .setLevel = NullSetLevel,
    .setModelClass = NullAgentValue,
    .refreshComposite = NullAgent,
    .updateComposite = NullAgent,
    .setStateFlags = NullStateFlags,
    .resetStatus = NullAgentValue,
    .setBaseAndModifier = NullBaseAndModifier,
    .setVisible = NullAgentValue,
    .setProfessions = NullAgentTwo,
    .playLipSyncSound = NullLipSync,
    .mannequinBuild = NullMannequinBuild,
    .mannequinClear = NullAgent,
    .mannequinSet = NullMannequinSet,
    .testDebugFlags = NullTestDebugFlags,
    .runDeferred = NullRunDeferred,
    .compositeGetSummary = NullCompositeSummary,
    .placeMarker = NullAgent,
    .setTarget = NullAgent,
    .getManualTarget = NullManualTarget,
};

// Constant initialization makes the slot usable from the static initializers of other source
// files, whatever order those run in.
constinit CUpcall<CharCliViewProcs> s_views(&NULL_VIEWS);

} // namespace

void CharCliViewInstall(const CharCliViewProcs* procs) {
    s_views.Install(procs);
}

void CharCliViewReset() {
    s_views.Reset();
}

const CharCliViewProcs& CharCliViews() {
    return s_views.Get();
}

// Gives the built-in table even while another one is installed.
const CharCliViewProcs& CharCliViewNull() {
    return s_views.Null();
}
