/*
 * Gives start-up a replaceable table for the event layer, filled by default with that layer's own
 * functions.
 */
#include "main/seams_event.h"

#include "base/rtl/upcall.h"
#include "event/event.h"

namespace {

// Entries follow the declaration order in MainEventProcs, as C++ requires of designated
// initializers; one left out would be null.
constexpr MainEventProcs s_defaults = {
    .EventContextCreate = EventContextCreate,
    .EventContextCreatePlayback = EventContextCreatePlayback,
    .EventRequestQuit = EventRequestQuit,
    .EventRegisterHandler = EventRegisterHandler,
    .EventSetTickRate = EventSetTickRate,
    .EventIsPlayback = EventIsPlayback,
};
constinit CUpcall<MainEventProcs> s_seam(&s_defaults);

} // namespace

const MainEventProcs& MainEvent() {
    return s_seam.Get();
}
void MainSetEventProcs(const MainEventProcs* procs) {
    s_seam.Install(procs);
}
const MainEventProcs& MainEventDefaults() {
    return s_seam.Null();
}
