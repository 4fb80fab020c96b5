// Program entry.
#include "base/os/osinit.h"
#include "qv/main/program.h"

int main(int argc, char** argv, char** envp) {
    OsInitCore();
    return OsProgramMain(argc, argv, envp);
}
