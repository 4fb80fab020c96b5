// The program's assembly: the one ordered place where every built subsystem is given what it
// needs before the start-up runs (its registrations and the upward-call services it calls) and
// where that is taken back at exit. main() and the tests run the same assembly.
#pragma once

// Before OsProgramMain, on the main thread before any thread starts; once per process (a later
// call does nothing).
void AssemblyStart();
// After OsProgramMain: resets the installed services in reverse order.
void AssemblyStop();
// Whether AssemblyStart has run and AssemblyStop has not.
bool AssemblyIsStarted();
