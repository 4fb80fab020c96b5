// Installation into a folder of the user's: the install strings, the install values in the
// registry ("Software\Halcyra\" and the product name), applying and removing the steps that
// have a meaning here (folder, program image, registry values, clean-up), and choosing and
// checking the install folder. The Start-menu and desktop shortcuts are a desktop entry with
// the program's icon (install/desktop.h). Internet shortcuts, the game explorer, the media
// centre and the uninstall entry belong to another system: those steps do nothing but say so
// in the debug log.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t INSTALL_STRINGS = 15;
constexpr uint32_t INSTALL_GAME_ID_BYTES = 16;

// Once, at start-up: 15 localised 8-bit texts (copied) and the game id.
void InstallSetStrings(const char* const* strings, const uint8_t* gameId);
// Whether the texts have been handed over (the registry values need them first).
bool InstallStringsSet();
const char16_t* IInStrGetLocalizedGameName();
const char* InstallGetString(uint32_t index);
void InstallGetStringWide(uint32_t index, unsigned chars, char16_t* buffer);

// Registry values: where the program is installed, the disc, the territory (-1 when absent).
int InstallGetPath(unsigned chars, char16_t* out);
void InstallGetCdPath(char16_t* out, unsigned chars);
int32_t InstallGetTerritory();
void InstallWriteChapter(uint32_t chapter);
void InstallWriteTerritory(int32_t territory);
// The user's data folder.
void InstallGetUserDataPath(char16_t* out, unsigned chars);

// Installs a checked program image at programPath (folder, image, install values) and starts
// it as a self-patch does; 0 when a required step failed (the steps done are undone).
int InstallApply(const void* image, size_t bytes, const char16_t* programPath, bool withImage);
// Removes what the recorded installation put in place.
void InstallUninstall();
// No elevation here: every user installs into folders of their own.
int InstallIsUserAdmin();
void InstallRunElevated();

// The install folder.
void InstallGetFolder(unsigned chars, char16_t* out);
// 0 when a file can be made in the folder (the folders are created; `created` receives the
// first folder that did not exist, empty when none); otherwise the system's error code.
uint32_t InstallProbeFolder(unsigned chars, char16_t* path, char16_t* created);
int InstallProbeGameFolder(unsigned chars, const char16_t* folder);
// 1 when the folder is usable (path becomes the full path); otherwise the reason is shown
// and 0 returned. The Reason form gives the reason's text instead of showing it.
int InstallCheckFolder(uintptr_t owner, unsigned chars, char16_t* path);
int InstallCheckFolderReason(unsigned chars, char16_t* path, char* message, size_t capacity);
// The folder dialog (install/folderdlg.h), on the terminal: 1 with the chosen folder in path
// on OK, 0 on Cancel or when there is no terminal to ask.
int InstallBrowseFolder(unsigned chars, char16_t* path);

// Tests: forget the strings; the program file's name as the setup test sees it.
void InstallResetForTest();
void InstallSetProgramNameForTest(const char16_t* name);
