#include "qv/main/seams_event.h"

#include "base/os/clock.h"
#include "base/os/exe/exe.h"
#include "engine/event/event.h"
// The event layer takes its OS procedures through its own seam.
#include "engine/event/event_local.h"
#include "qv/main/seams.h"

namespace {

constexpr MainEventProcs s_defaults = {
    EventContextCreate,   EventContextCreatePlayback, EventRequestQuit,
    EventRegisterHandler, EventSetTickRate,           EventIsPlayback,
};
constinit CMainSeam<MainEventProcs> s_seam(&s_defaults);

} // namespace

const MainEventProcs& MainEvent() {
    return s_seam.Get();
}
void MainSetEventProcs(const MainEventProcs* procs) {
    s_seam.Set(procs);
}
const MainEventProcs& MainEventDefaults() {
    return s_seam.Defaults();
}

void MainInstallEventOsProcs() {
    static const EventOsProcs procs = {ExeIdleAdd, ExeIdleRemove,  OsSignalMain,
                                       OsSleep,    TimeGetCounter, TimeGetCounterFrequency()};
    EventSetOsProcs(&procs);
}
