// The program's entry: runs the application's start-up hook, parks the main thread until the
// OS layer releases it, and runs the shutdown hook. A quit signal (SIGINT, SIGTERM, SIGHUP) asks
// the event layer to quit, so the program always ends through the same path.
#pragma once

// Returns the exit code: 0, or 1 when start-up failed before the program ran (another copy
// runs, no usable lock). Called once by main().
int OsProgramMain(int argc, char** argv, char** envp);

// The watcher of the quit signals: blocks them on the calling thread (so that every thread
// started later inherits the block) and starts a named thread that turns each one into a quit
// request. Stop ends the thread, drops quit signals still pending and restores the mask.
void MainQuitSignalsStart();
// Blocks the quit signals before any thread exists, ahead of the watcher (the entry calls it
// before the assembly starts threads); the watcher's stop restores the mask from before.
void MainQuitSignalsBlock();
void MainQuitSignalsStop();
// Quit requests made by the watcher so far.
unsigned MainQuitSignalCount();
