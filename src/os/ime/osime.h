// Input-method support: typing Chinese, Japanese and Korean into the game's own edit controls
// while the game draws composition, candidates and reading itself. Two back ends, the
// input-method manager and text services, switched by the active keyboard layout; both turn
// what the input method reports into OS input records and the blocks below. Everything runs
// on the game window's thread and locks nothing.
#pragma once

#include "os/osinput.h"

#include <cstdint>

// IME languages, from a keyboard layout's language id.
enum : uint32_t {
    IME_LANG_NONE = 0,
    IME_LANG_KOR = 1,
    IME_LANG_CHT = 2,
    IME_LANG_CHS = 3,
    IME_LANG_JPN = 4,
};
uint32_t ImeGetLanguage(uintptr_t layout);

// Data of OS_INPUT_IME_COMPOSITION: this head, the text (UTF-16, terminator included), then
// the runs.
struct ImeCompositionHead {
    uint32_t selStart;
    uint32_t selEnd;
    uint32_t caret;
    uint32_t composing;
    uint32_t interim; // a Korean character shown while it is being composed
    uint32_t runCount;
    uint32_t textBytes;
    uint32_t runBytes;
};
static_assert(sizeof(ImeCompositionHead) == 32);
// Attributes 0-5 are the input method's (input, target converted, converted, target not
// converted, input error, fixed converted); anything else is 6.
struct ImeRun {
    uint32_t start;
    uint32_t end;
    uint32_t attribute;
};
static_assert(sizeof(ImeRun) == 12);
constexpr uint32_t IME_MAX_RUNS = 256;

// Data of the candidate records: this head, then the page's zero-terminated strings.
struct ImeCandidateHead {
    uint32_t layout; // 1: a vertical list
    uint32_t count;  // of the whole list
    uint32_t firstLabel;
    int32_t selection; // in the whole list, -1 none
    uint32_t pageStart;
    uint32_t pageSize;
    uint32_t strings; // in this page
    uint32_t stringBytes;
};
static_assert(sizeof(ImeCandidateHead) == 32);
constexpr uint32_t IME_CANDIDATE_BLOCK_BYTES = 5152;
constexpr uint32_t IME_CANDIDATE_MAX_CHARS = 255;
constexpr uint32_t IME_PAGE_MAX = 10;

// Data of OS_INPUT_IME_READING: this head, then each character followed by a terminator.
struct ImeReadingHead {
    uint32_t layout; // 1: horizontal
    uint32_t count;
    int32_t errorIndex; // -1 none
    uint32_t stringBytes;
};
static_assert(sizeof(ImeReadingHead) == 16);

// --- Life cycle (the device layer, on the window's thread) ----------------------------------

void ImeInitialize();
void ImeSetWindow(uintptr_t window);
void ImeShutdown(uintptr_t window);
// Text services only: whether the system draws candidates and reading.
void ImeSetUiLess(int value);

// The engine's IME commands.
enum : uint32_t {
    IME_CMD_DISABLE = 0,
    IME_CMD_ENABLE = 1,
    IME_CMD_CLOSE_CANDIDATES = 2,
    IME_CMD_SELECT_CANDIDATE = 3,
    IME_CMD_SELECT_CANDIDATE_PAGE = 4,
    IME_CMD_CANCEL_COMPOSITION = 5,
    IME_CMD_COMPLETE_COMPOSITION = 6,
};
void ImeCommand(uint32_t op, uint32_t index, uint32_t value);
void ImeDisable();
void ImeEnable();
void ImeCloseCandidates(uint32_t index);
void ImeSelectCandidate(uint32_t index, uint32_t value);
void ImeSelectCandidatePage(uint32_t index, uint32_t value);
void ImeCancelComposition();
void ImeCompleteComposition();

// --- Message path (the input translation calls these) -----------------------------------------

int ImeMessageFilter(OsRawMessage* rawMessage);
int ImeTranslate(const OsRawMessage* rawMessage, OsInputRecord* record);
int ImeGetMessage(OsWinMsg* message, int* swallow);
int ImePeekMessage(OsWinMsg* message);
void ImeFocusGained(uintptr_t window);
void ImeFocusLost(uintptr_t window);

// The edit control's text (count includes the terminator), selection and text rectangle.
void ImeSetText(const char16_t* text, uint32_t count);
void ImeSetSelection(uint32_t caret, uint32_t start, uint32_t end);
void ImeSetTextRect(int32_t left, int32_t top, int32_t right, int32_t bottom);

// Installs this layer as the input translation's input-method procedures.
void ImeInstall();

// The game window's messages and key state, as the window layer gives them. Any procedure may
// be null: no message, no key down, not a pop-up. Until one is installed the null
// implementation answers the same and logs once; null resets.
// Installed by `os/winsys.cpp`; tests install their own. The default, `s_noWindowProcs` in
// `osime.cpp`, fails each call and logs once.
struct ImeWindowProcs {
    int (*peekMessage)(OsWinMsg* msg);
    int (*getMessage)(OsWinMsg* msg);     // 0 for the quit message
    uint32_t (*getKeyState)(uint32_t vk); // bit 15 down, bit 0 toggled
    bool (*isPopup)(uintptr_t window);
};
void ImeWindowInstall(const ImeWindowProcs* procs);

// Tests.
bool ImeIsTextServicesModeForTest();
bool ImeIsEnabledForTest();
void ImeResetForTest();
