/*
 * Routes the main program's sound calls through a replaceable table of procedures. The default
 * entries only write a debug line and return, so the program can run without a sound system. One
 * seam object holds the choice of table for the whole program.
 */
#include "qv/main/seams_snd.h"

#include "base/rtl/log.h"
#include "base/rtl/upcall.h"

namespace {

void DefaultSndLoadCategories(const char16_t*) {
    LogMsg(LOG_DEBUG, "SndLoadCategories: no sound system yet");
}
void DefaultSndLoadReverbPresets(const char16_t*) {
    LogMsg(LOG_DEBUG, "SndLoadReverbPresets: no sound system yet");
}
void DefaultSndSetDeviceKind(uint32_t kind) {
    LogMsg(LOG_DEBUG, "SndSetDeviceKind(%u): no sound system yet", kind);
}
void DefaultSndSetVariable(uint32_t key, int32_t value) {
    LogMsg(LOG_DEBUG, "SndSetVariable(%#x, %d): no sound system yet", key, value);
}
void DefaultSndInitialize(uint32_t) {
    LogMsg(LOG_DEBUG, "SndInitialize: no sound system yet; running without sound");
}
void DefaultSndSetMusicMode(uint32_t focused) {
    LogMsg(LOG_DEBUG, "SndSetMusicMode(%u): no sound system yet", focused);
}
void DefaultSndCacheFlush() {
    LogMsg(LOG_DEBUG, "SndCacheFlush: no sound system yet");
}

// Entries are matched by position. Several share a signature, such as the two file loaders, so
// swapping them would still compile.
constexpr MainSndProcs s_defaults = {DefaultSndLoadCategories, DefaultSndLoadReverbPresets,
                                     DefaultSndSetDeviceKind,  DefaultSndSetVariable,
                                     DefaultSndInitialize,     DefaultSndSetMusicMode,
                                     DefaultSndCacheFlush};
// Constant initialisation makes the seam usable from static constructors in other files.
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
