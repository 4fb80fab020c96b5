// The install folder dialog on a text console: the proposed folder, the folders below the one
// selected (with the parent and any typed path to move around), OK and Cancel. Selecting a
// folder proposes it joined with the game name; OK checks the proposal (InstallCheckFolder)
// and keeps the dialog open with the reason when it is not usable.
#pragma once

#include <cstdint>

struct ConConsole;

// Runs the dialog starting at path; 1 with the chosen full path in path on OK, 0 on Cancel
// or when the console closes.
int InstallFolderDialogRun(ConConsole* console, unsigned chars, char16_t* path);
