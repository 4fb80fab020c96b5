// Program entry: the assembly gives every subsystem its registrations and services, then the
// program runs.
#include "main/assembly.h"
#include "main/program.h"

int main(int argc, char** argv, char** envp) {
    // Before the assembly starts any thread, so that none of them dies of a quit signal.
    MainQuitSignalsBlock();
    AssemblyStart();
    const int result = OsProgramMain(argc, argv, envp);
    AssemblyStop();
    return result;
}
