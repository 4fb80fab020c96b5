/*
 * Routes the sound calls of start-up through a replaceable table of function pointers. MainSnd
 * gives the table to call through, and MainSetSndProcs installs another. The default entries
 * forward to the sound system.
 */
#include "main/seams_snd.h"

#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "sound/snd.h"

namespace {

void DefaultSndLoadCategories(const char16_t* path) {
    SndLoadCategories(path);
}
void DefaultSndLoadReverbPresets(const char16_t* path) {
    // Missing presets are only logged; the caller gets no result and carries on.
    if (!SndLoadReverbPresets(path))
        LogMsg(LOG_INFO, "No reverb presets: sound plays without environment effects");
}
void DefaultSndSetDeviceKind(uint32_t kind) {
    SndSetDeviceKind(kind);
}
void DefaultSndSetVariable(uint32_t key, int32_t value) {
    SndSetVariable(key, value);
}
void DefaultSndInitialize(uint32_t seed) {
    SndInitialize(seed);
}
void DefaultSndSetMusicMode(uint32_t focused) {
    // Any non-zero value counts as active: 2 gives true, 0 gives false.
    SndSetAppActive(focused != 0);
}
void DefaultSndCacheFlush() {
    // This shuts the sound system down, not just a cache.
    SndShutdown();
}

constexpr MainSndProcs s_defaults = {
    .SndLoadCategories = DefaultSndLoadCategories,
    .SndLoadReverbPresets = DefaultSndLoadReverbPresets,
    .SndSetDeviceKind = DefaultSndSetDeviceKind,
    .SndSetVariable = DefaultSndSetVariable,
    .SndInitialize = DefaultSndInitialize,
    .SndSetMusicMode = DefaultSndSetMusicMode,
    .SndCacheFlush = DefaultSndCacheFlush,
};
// constinit rules out a run-time initialiser, so start-up order between files cannot matter.
constinit CUpcall<MainSndProcs> s_seam(&s_defaults);

} // namespace

const MainSndProcs& MainSnd() {
    return s_seam.Get();
}
void MainSetSndProcs(const MainSndProcs* procs) {
    s_seam.Install(procs);
}
const MainSndProcs& MainSndDefaults() {
    return s_seam.Null();
}
