// Program entry.
#include "base/os/osinit.h"
#include "engine/event/input.h"
#include "qv/main/program.h"

int main(int argc, char** argv, char** envp) {
    OsInitCore();
    // Window input reaches the interactive context through the event layer's hooks.
    EventInputInstall();
    return OsProgramMain(argc, argv, envp);
}
