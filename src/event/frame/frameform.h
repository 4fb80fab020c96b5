// Forms: the design size of a window and, for each of its named controls, where the control
// sits and how it follows the window when the window's size differs from the design. Forms come
// from one INI-style form file (a section per form, y measured downward from the top) or from
// tables in code; a form in the file wins over a table of the same name.
#pragma once

#include "base/rtl/math.h"

#include <cstdint>

struct Frame;

// Control-line letter flags.
enum : uint32_t {
    FRAME_FORM_BOTTOM = 0x1,
    FRAME_FORM_LEFT = 0x2,
    FRAME_FORM_RIGHT = 0x4,
    FRAME_FORM_TOP = 0x8,
    FRAME_FORM_SCREEN = 0x10,
    FRAME_FORM_FROM_CODE = 0x80000000u, // the line names its child by code, not by name
};

struct FrameDlgSpec {
    uint32_t nameHash; // first: the tables are sorted on it
    uint16_t defWidth;
    uint16_t defHeight;
    uint16_t firstCtl;
    uint16_t ctlCount;
};
static_assert(sizeof(FrameDlgSpec) == 12);

struct FrameCtlSpec {
    uint32_t key; // name hash, or the child code for a line registered in code
    uint32_t formHash;
    uint32_t flags;
    int16_t x;
    int16_t y;
    uint16_t width;
    uint16_t height;
    uint16_t minWidth;
    uint16_t minHeight;
};
static_assert(sizeof(FrameCtlSpec) == 24);

// A control record of a form built in code: eight 32-bit values.
struct FrameFormControl {
    uint32_t code;
    int32_t x;
    int32_t y;
    uint32_t width;
    uint32_t height;
    uint32_t flags;
    uint32_t minWidth;
    uint32_t minHeight;
};
static_assert(sizeof(FrameFormControl) == 32);

// Loads every form of the file once; later calls do nothing and return false. False when the
// file cannot be read.
bool FrameFormLoadFile(const char16_t* filename);
// The frame part's own calls, installed as the frame seams' defaults.
void IFrameFormApply(Frame* frame, const char16_t* formName);
bool IFrameFormRegister(const char16_t* formName, const uint32_t defSize[2], uint32_t count,
                        const FrameFormControl* controls);
bool IFrameFormDefSize(Frame* frame, Coord2f* size);
bool IFrameFormSize(Frame* frame, Coord2f parentSize, Coord2f* size);
bool IFrameFormPos(Frame* frame, Coord2f parentTopLeft, Coord2f parentSize, Coord2f size,
                   Coord2f* pos);
bool IFrameFormMinSize(Frame* frame, Coord2u* size);
void IFrameFormBindingInit(Frame* frame);

// The tables, for tests; and their reset (tests only: the tables otherwise live until exit).
unsigned FrameFormCount();
const FrameDlgSpec* FrameFormFind(const char16_t* formName);
const FrameCtlSpec* FrameFormCtl(unsigned index);
void FrameFormReset();
