// The edit object shared by the editing half (ctledit.cpp) and the display half
// (ctleditview.cpp) of the edit control.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/math.h"
#include "controls/ctledit.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"

#include <cstdint>

struct CtlEditRange {
    uint32_t min, max;
    bool operator==(const CtlEditRange&) const = default;
};

struct CtlEditObj {
    uint32_t frameId = 0;
    bool multi = false;
    uint32_t cursorIndex = 0;
    uint32_t selectionIndex = 0;
    CArray<CtlEditCompositionRun> runs{16};
    bool composing = false;
    bool imeOpen = false;
    bool reversed = false;
    uint32_t imeLanguage = 0;
    uint32_t imeState = 0;
    Coord2f compPoint{0, 0};
    float scrollX = 0;
    uint32_t maxCharCount = 0xFFFF;
    bool readOnly = false;
    CArray<char16_t> text{64};
    CArray<char16_t> prompt{64};
    int32_t promptMark = -1;
    CArray<uint32_t> highlights{64};
    Coord2f mouseDown{0, 0};

    // Multi-line layout state.
    CtlEditRange displayed{0, 0};
    CtlEditRange lineUp{0, 0}, lineDown{0, 0}, pageUp{0, 0}, pageDown{0, 0}, caretRange{0, 0};
    CtlEditRange caretLine{0, 0}, prevLine{0, 0}, nextLine{0, 0};
    int32_t wantedLine = -1;
    float column = 0;
    bool rememberColumn = false;
    Rect2f textRect{0, 0, 0, 0};
};

// What the edit shows and where its focus lies in it.
struct CtlEditFocusIndices {
    uint32_t primary, secondary;
    uint32_t cursorIndex, selectionIndex;
    bool blinkSelection;
    bool showCaret;
};

constexpr uint32_t CTL_EDIT_MOD_ALT = 1;
constexpr uint32_t CTL_EDIT_MOD_CTRL = 2;
constexpr uint32_t CTL_EDIT_MOD_SHIFT = 4;

// Editing half.
uint32_t CtlEditLength(const CtlEditObj& e);
bool CtlEditIsWhitespace(char16_t c);
bool CtlEditIsFocusEdit(const CtlEditObj& e);
bool CtlEditHasDecodedPrompt(const CtlEditObj& e);
const char16_t* CtlEditDecodedPrompt(const CtlEditObj& e);
void CtlEditRedraw(const CtlEditObj& e);
void CtlEditImeSelectionUpdate(const CtlEditObj& e);
// Types a character as FRAME_MSG_CHAR does; false when the edit was destroyed meanwhile.
bool CtlEditTypeChar(CtlEditObj* e, char16_t c);
// The single-line key table; false when the edit was destroyed meanwhile.
bool CtlEditSingleKey(CtlEditObj* e, uint32_t key, uint32_t modifiers);
uint32_t CtlEditWordLeft(const CtlEditObj& e, uint32_t index);
uint32_t CtlEditWordRight(const CtlEditObj& e, uint32_t index);

// Display half.
void CtlEditDisplayText(const CtlEditObj& e, CArray<char16_t>* out);
CtlEditFocusIndices CtlEditGetFocusIndices(const CtlEditObj& e, uint32_t displayLength);
void CtlEditBuildContent(CtlEditObj* e, const FrameUpdateContentParams& p);
int CtlEditBuildElement(uint32_t frameId, const FrameMsgBuildElement& add);
void CtlEditMeasure(const CtlEditObj& e, const FrameMsgMeasure& m);
int CtlEditHitTest(CtlEditObj* e, Coord2f point);
void CtlEditCreated(CtlEditObj* e);
void CtlEditMouseWheel(CtlEditObj* e, int32_t delta);
void CtlEditChildNotify(CtlEditObj* e, const FrameNotify& n);
// The multi-line keys of the display half; false when the key is not one of them.
bool CtlEditMultiKey(CtlEditObj* e, uint32_t key, uint32_t modifiers, bool* alive);
// After any other key of a multi-line edit: keep the caret in view.
void CtlEditMultiFollow(CtlEditObj* e);
void CtlEditPlaceImeWindows(CtlEditObj* e);
void CtlEditResetLayout(CtlEditObj* e);
