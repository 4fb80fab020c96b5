/*
 * Serves the event procedure record, whose defaults are the engine's event functions themselves,
 * entered without wrappers; the initialiser must therefore follow the record's field order and
 * signatures.
 */
#include "qv/main/seams_event.h"

#include "engine/event/event.h"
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
