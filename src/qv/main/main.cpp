// Program entry.
#include "base/os/osinit.h"
#include "engine/event/input.h"
#include "engine/event/recording.h"
#include "qv/main/program.h"

int main(int argc, char** argv, char** envp) {
    OsInitCore();
    // Window input reaches the interactive context through the event layer's hooks, and the
    // context records and replays event logs through them.
    EventInputInstall();
    EventRecordingInstall();
    return OsProgramMain(argc, argv, envp);
}
