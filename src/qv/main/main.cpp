// Program entry: the assembly gives every subsystem its registrations and services, then the
// program runs.
#include "qv/main/assembly.h"
#include "qv/main/program.h"

int main(int argc, char** argv, char** envp) {
    AssemblyStart();
    const int result = OsProgramMain(argc, argv, envp);
    AssemblyStop();
    return result;
}
