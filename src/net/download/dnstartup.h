// The start-up download: before the game shows anything, the first interactive context makes
// sure this program is the newest one (replacing itself with a verified newer image) and that
// the archive holds every start-up file, with a progress window meanwhile.
#pragma once

#include "net/filecli/filecli.h"

#include <cstdint>

uint32_t DnStartupRun(uint32_t install, uint32_t allFiles, uint32_t checkArchive, uint32_t patchArg);
// Nonzero when the program has handed over to a new image.
uint32_t DnApplyPatch(uint32_t programFileId, uint32_t patchArg);
void DnSplashClose();

// Window states of the progress window.
enum : uint32_t {
    DN_SPLASH_NEW = 0,
    DN_SPLASH_PROGRESS = 1,
    DN_SPLASH_FAILURE = 2,
    DN_SPLASH_DISMISSED = 3,
};
enum : uint32_t {
    DN_SPLASH_ID_TEXT = 3,
    DN_SPLASH_ID_FILES = 4,
    DN_SPLASH_ID_BAR = 2,
    DN_SPLASH_ID_OK = 6,
};
constexpr uint32_t DN_WRITE_TEST_NAMES = 100; // ".000" to ".099"

// Tests: the program file that the write test and the patch use (null: the program's own),
// a hook that sees each pass's window, and the sleep between passes.
void DnStartupSetProgramPathForTest(const char16_t* path);
class DlgBase;
using DnPassHook = void (*)(DlgBase* window, uint32_t windowState, void* context);
void DnStartupSetPassHookForTest(DnPassHook hook, void* context);
