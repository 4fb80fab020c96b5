// The frame system: every window and control of the user interface is a frame named by a
// 32-bit id. A frame's behaviour is a stack of class procedures that receive synchronous
// messages; frames form one tree under the root (id 1) and are laid out in UI units with
// the origin at the bottom-left corner of the screen and y growing upward. Everything here
// runs on the interactive event context's thread and takes no lock.
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/math.h"

#include <cstdint>

struct Frame;

// ---------------------------------------------------------------------------------------
// Messages and notifications.

enum : uint32_t {
    FRAME_MSG_BUILD_ELEMENT = 1,
    FRAME_MSG_ACTIVATE = 2,
    FRAME_MSG_CHAR = 3,
    FRAME_MSG_GET_BASE_CLASS = 4,
    FRAME_MSG_CLASS_INIT = 5,
    FRAME_MSG_CLASS_TERM = 6,
    FRAME_MSG_CLOSE = 7,
    FRAME_MSG_UPDATE_CONTENT = 8,
    FRAME_MSG_CREATE = 9,
    FRAME_MSG_CREATED = 10,
    FRAME_MSG_DESTROY = 11,
    FRAME_MSG_ENABLE = 12,
    FRAME_MSG_GET_INSETS = 19,
    FRAME_MSG_HIT_TEST_CLIENT = 20,
    FRAME_MSG_HIT_TEST = 21,
    FRAME_MSG_IME_CANDIDATES = 22,
    FRAME_MSG_IME_CANDIDATES_CLOSE = 23,
    FRAME_MSG_IME_CANDIDATES_OPEN = 24,
    FRAME_MSG_IME_LANGUAGE = 25,
    FRAME_MSG_IME_READING_CLOSE = 26,
    FRAME_MSG_IME_READING = 27,
    FRAME_MSG_IME_SELECTION = 28,
    FRAME_MSG_IME_COMPOSITION = 29,
    FRAME_MSG_KEY_DOWN = 30,
    FRAME_MSG_FOCUS = 31,
    FRAME_MSG_KEY_UP = 32,
    FRAME_MSG_OPACITY = 33,
    FRAME_MSG_MOUSE_DOWN = 34,
    FRAME_MSG_MOUSE_OVER = 35,
    FRAME_MSG_DRAG_FINISH = 36,
    FRAME_MSG_DRAG_MOVE = 37,
    FRAME_MSG_DROP = 38,
    FRAME_MSG_DRAG_TARGET = 39,
    FRAME_MSG_DRAG_OVER = 40,
    FRAME_MSG_NONCLIENT_STATE = 41,
    FRAME_MSG_MOUSE_MOVE = 42,
    FRAME_MSG_MOUSE_MOVE_RELATIVE = 43,
    FRAME_MSG_MOUSE_UP = 44,
    FRAME_MSG_MOUSE_WHEEL = 45,
    FRAME_MSG_NOTIFY = 46,
    FRAME_MSG_NOTIFY_SELF = 47,
    FRAME_MSG_MOVED = 48,
    FRAME_MSG_RENDER = 49,
    FRAME_MSG_SHOW = 50,
    FRAME_MSG_RECT_CHANGED = 51,
    FRAME_MSG_MEASURE = 52,
    FRAME_MSG_TEXT_STYLE = 53,
    FRAME_MSG_TEXT_DECODED = 54,
    FRAME_MSG_TIMER = 55,
    FRAME_MSG_MOVE_BEGIN = 56,
    FRAME_MSG_MOVE_END = 57,
    FRAME_MSG_RESIZE_BEGIN = 58,
    FRAME_MSG_RESIZE_END = 59,
    FRAME_MSG_RENDER_TICK = 60,
    FRAME_MSG_UPDATE = 61,
    FRAME_MSG_INPUT_LANGUAGE = 62,
    FRAME_MSG_KEY_REMAP = 63,
    FRAME_MSG_LANGUAGE = 64,
    FRAME_MSG_HOVER_FRAME = 65,
    FRAME_MSG_APP_MSG = 66,
    FRAME_MSG_DRAW_BEGIN = 67,
    FRAME_MSG_DRAW_END = 68,
    FRAME_MSG_SCREEN_SIZE = 69,
    FRAME_MSG_EX = 70, // the first id a class may define
};

enum : uint32_t {
    FRAME_NOTIFY_CLOSE = 1,
    FRAME_NOTIFY_CREATED = 2,
    FRAME_NOTIFY_DESTROYING = 3,
    FRAME_NOTIFY_SIZE = 4,
    FRAME_NOTIFY_MOUSE_DOWN = 5,
    FRAME_NOTIFY_EX = 6, // the first id a class may define
};

// ---------------------------------------------------------------------------------------
// State and style bits.

enum : uint32_t {
    FRAME_STATE_SCROLLED = 0x1,
    FRAME_STATE_CLIPPED = 0x2,
    FRAME_STATE_CREATED = 0x4,
    FRAME_STATE_DESTROYING = 0x8,
    FRAME_STATE_DISABLED = 0x10,
    FRAME_STATE_FOCUSED = 0x20,
    FRAME_STATE_MOUSE_OVER = 0x40,
    FRAME_STATE_DRAG_TARGET = 0x80,
    FRAME_STATE_TEXT_0x100 = 0x100, // set at creation; only the text part reacts to it
    FRAME_STATE_HIDDEN = 0x200,
    FRAME_STATE_OWN_OPACITY = 0x400,
    FRAME_STATE_LAID_OUT = 0x800,
    FRAME_STATE_NO_RENDER_MSG = 0x1000,
    FRAME_STATE_RECT_DIRTY = 0x2000,
    FRAME_STATE_HIDE_WITH_UI = 0x4000,
    FRAME_STATE_MOVING = 0x8000,
    FRAME_STATE_SIZING = 0x10000,
    FRAME_STATE_TRANSPARENT = 0x20000,
};
constexpr uint32_t FRAME_STATE_INITIAL = 0x4100;
constexpr uint32_t FRAME_STATE_INVISIBLE_MASK = 0x20202; // hidden, clipped, transparent

enum : uint32_t {
    FRAME_STYLE_HIDDEN = 0x1,
    FRAME_STYLE_DISABLED = 0x2,
    FRAME_STYLE_EPHEMERAL = 0x8,
    FRAME_STYLE_MODAL = 0x10,
    FRAME_STYLE_POPUP = 0x20,
    FRAME_STYLE_CLIP_CHILDREN = 0x40,
    FRAME_STYLE_FILL_PARENT = 0x80,
    FRAME_STYLE_LAYOUT_PARENT = 0x100,
    FRAME_STYLE_SIZE_PARENT = 0x200,
    FRAME_STYLE_OVERLAY = 0x400,
};
constexpr uint32_t FRAME_STYLE_TOP_LEVEL_MASK = 0x420; // popup or overlay

// Child codes of the two special popups.
constexpr uint32_t FRAME_CODE_TOOLTIP = 0xFFFFFFFF;
constexpr uint32_t FRAME_CODE_DRAG = 0xFFFFFFFE;

// ---------------------------------------------------------------------------------------
// Class procedures.

struct FrameMsgHdr {
    uint32_t frameId; // 0 for the frame-less messages 4, 5 and 6
    uint32_t msgId;
    uintptr_t* param; // the receiving class entry's word; classes keep instance pointers here
    uint32_t styles;
    uint32_t flags;    // the receiving class entry's flags
    uint32_t reserved; // the receiving class entry's index
};

using FrameProc = int (*)(const FrameMsgHdr* hdr, void* param1, void* param2);

// Set by the frame system from a class's CREATE to after its DESTROY; callers never touch it.
constexpr uint32_t CLASS_FLAG_DISPATCHABLE = 0x80000000u;

struct FrameClass {
    FrameProc proc; // may be null: delivery skips the entry
    uintptr_t param;
    uint32_t flags;
};

// param1 of FRAME_MSG_GET_BASE_CLASS.
struct FrameBaseQuery {
    uint32_t parentId;
    uint32_t* styles; // the new frame's styles; a class may change them
    void* createParam;
    FrameProc baseProc;    // out: null = no base
    uint32_t baseFlags;    // out
    void* baseCreateParam; // out, preset to createParam
};

// param1 of FRAME_MSG_NOTIFY and FRAME_MSG_NOTIFY_SELF.
struct FrameNotify {
    uint32_t frameId; // the notifying child
    uint32_t code;    // its child code
    uint32_t notifyId;
    void* param1;
    void* param2;
};

// param1 of FrameSendMsgText's message.
struct FrameMsgText {
    const char16_t* text;
    uint32_t value;
    Rect2f rect;
    uint32_t word1;
    uint32_t word2;
    uint32_t word3;
    void* data;
    uintptr_t extra;
};

// param1 of FRAME_MSG_TIMER.
struct FrameMsgTimer {
    uint32_t code;
    float elapsed; // seconds; may exceed the duration
};

// param2 of FRAME_MSG_GET_INSETS, zeroed for the classes to fill.
struct FrameInsets {
    float left, bottom, right, top;
};

// param1 of FRAME_MSG_RECT_CHANGED.
struct FrameMsgRectChanged {
    Coord2f clientSize;
    Rect2f outerRect; // relative to the client origin
};

// param1 of FRAME_MSG_MOVED.
struct FrameMsgMoved {
    Coord2f pos; // outer origin relative to the parent's client origin
    Coord2f size;
    Coord2f parentSize;
};

// param1 of FRAME_MSG_MEASURE.
struct FrameMsgMeasure {
    float w, h;      // the inner size available
    Coord2f* result; // zeroed; the classes fill it
};

// param1 of FRAME_MSG_HIT_TEST and FRAME_MSG_HIT_TEST_CLIENT.
struct FrameMsgHitTest {
    Coord2f point; // relative to the outer (or client) origin
    Coord2f size;
    int* result;
};

// ---------------------------------------------------------------------------------------
// Positions and margins.

enum : uint32_t {
    FRAME_ANCHOR_FORM = 0x1,
    FRAME_ANCHOR_LEFT = 0x2,
    FRAME_ANCHOR_BOTTOM = 0x4,
    FRAME_ANCHOR_RIGHT = 0x8,
    FRAME_ANCHOR_TOP = 0x10,
};

struct FramePosition {
    uint32_t anchorFlags;
    float left, bottom, right, top;
};

struct FrameMarginsParams {
    static constexpr uint32_t INPUT_ILLEGAL_BIT_FIRST = 0x40;
    uint32_t inputMask;
    Coord2f inputDims;
    Coord2f outPos;  // written by the call
    Coord2f outDims; // written by the call
};

enum : uint32_t {
    FRAME_MARGINS_BOTTOM = 0x1,
    FRAME_MARGINS_CENTER = 0x2,
    FRAME_MARGINS_LEFT = 0x4,
    FRAME_MARGINS_RIGHT = 0x8,
    FRAME_MARGINS_TOP = 0x10,
    FRAME_MARGINS_FILL_WIDTH = 0x20,
    FRAME_MARGINS_FILL_HEIGHT = 0x40,
    FRAME_MARGINS_CONSUME_WIDTH = 0x80,
    FRAME_MARGINS_CONSUME_HEIGHT = 0x100,
};
constexpr uint32_t EDGE_FLAGS = 0x1D;

// ---------------------------------------------------------------------------------------
// Start and end; records and lifecycle.

using HGrDevice = HANDLE;

void FrameInit(HGrDevice device);
void FrameShutdown();
bool FrameIsInitialized();

uint32_t FrameCreate(uint32_t parentId, uint32_t styles, uint32_t childCode, FrameProc proc,
                     void* createParam, const char16_t* name);
Frame* IFrameCreate(Frame* parent, uint32_t styles, uint32_t childCode, FrameProc proc,
                    void* createParam, const char16_t* name);
void FrameDestroy(uint32_t frameId);
void IFrameDestroy(Frame* frame);
void FrameDestroyChildren(uint32_t frameId);
void FrameClose(uint32_t frameId);
bool FrameCloseRecord(Frame* frame);

bool FrameIsValid(uint32_t frameId);
void FrameValidate(uint32_t frameId);
Frame* FrameGetPointer(uint32_t frameId);
Frame* IFrameFromId(uint32_t frameId);
uint32_t IFrameGetId(const Frame* frame);
bool FrameIsDestroying(uint32_t frameId);
uint32_t FrameTestStyles(uint32_t frameId, uint32_t mask);
void FrameSetUserData(uint32_t frameId, uintptr_t value);
uintptr_t FrameGetUserData(uint32_t frameId);
uint32_t FrameGetState(uint32_t frameId);
// new = (set | (old & ~clear)) ^ toggle; the parts are told the new value and the changed bits.
void FrameStateChange(Frame* frame, uint32_t set, uint32_t clear, uint32_t toggle);

// Makes the ids of frames destroyed since the last call available again; the update tick
// calls it when its smoothed elapsed time is positive.
void FrameIdRecycle();
uint32_t FrameGetLiveCount();

// ---------------------------------------------------------------------------------------
// Class stacks and delivery.

unsigned FrameAddClass(uint32_t frameId, FrameProc proc, uint32_t flags);
void FrameSetClass(uint32_t frameId, unsigned index, FrameProc proc, uint32_t flags);
void FrameRemoveClass(uint32_t frameId, unsigned index);
void FrameSetClassFlags(uint32_t frameId, FrameProc proc, uint32_t set, uint32_t clear);
bool FrameHasClass(uint32_t frameId, FrameProc proc);
int FrameCallBaseProc(const FrameMsgHdr* hdr, void* param1, void* param2);

int FrameSendMsg(uint32_t frameId, uint32_t msgId, void* param1, void* param2);
int FrameSendMsgText(uint32_t frameId, uint32_t msgId, const char16_t* text, uint32_t value,
                     const Rect2f& rect, uint32_t word1, uint32_t word2, uint32_t word3, void* data,
                     uintptr_t extra);
int FrameNotifyParent(uint32_t childId, uint32_t notifyId, void* param1, void* param2);
void FrameRegisterMsg(uint32_t frameId, uint32_t msgId);
void FrameUnregisterMsg(uint32_t frameId, uint32_t msgId);
void FrameBroadcastMsg(uint32_t msgId, void* param1, void* param2);

// ---------------------------------------------------------------------------------------
// Tree and relations.

enum : uint32_t {
    FRAME_REL_FIRST_DEPTH = 0,
    FRAME_REL_FIRST_CHILD = 1,
    FRAME_REL_NEXT_DEPTH = 2,
    FRAME_REL_LAST_CHILD = 3,
    FRAME_REL_PREV_DEPTH = 4,
    FRAME_REL_NEXT_CHILD = 5,
    FRAME_REL_PREV_CHILD = 6,
    FRAME_REL_LAST_DEPTH = 7,
};

uint32_t FrameGetChild(uint32_t frameId, uint32_t code);
uint32_t FrameGetParent(uint32_t frameId);
uint32_t FrameGetCode(uint32_t frameId);
uint32_t FrameGetRelative(uint32_t frameId, uint32_t relation, uint32_t refFrameId);
bool FrameIsDescendant(uint32_t frameId, uint32_t otherId);
void FrameReorder(uint32_t frameId, uint32_t where, uint32_t siblingId);
void FrameSetLayer(uint32_t frameId, int32_t layer);
void FrameActivate(uint32_t frameId);
bool FrameIsVisible(uint32_t frameId);
bool FrameIsEnabledTree(uint32_t frameId);

// ---------------------------------------------------------------------------------------
// Rectangles, positions and margins.

void FrameSetScreenSize(uint32_t pixelWidth, uint32_t pixelHeight);
Coord2f FrameGetScreenSize();
float FrameGetScale();
Coord2f FrameSnapPoint(Coord2f point);
float FrameRoundUpToPixel(float v);
Rect2f FrameSnapRect(const Rect2f& rect);

void FrameSetRect(uint32_t frameId, Coord2f pos, Coord2f size);
void FrameSetRectAnchored(uint32_t frameId, Coord2f pos, Coord2f size, uint32_t anchorFlags);
void FrameSetPos(uint32_t frameId, Coord2f pos);
void FrameSetSize(uint32_t frameId, Coord2f size);
void FrameSetWidth(uint32_t frameId, float w);
void FrameSetHeight(uint32_t frameId, float h);
void FrameSetPosition(uint32_t frameId, const FramePosition* position);
void FrameGetPosition(uint32_t frameId, FramePosition* position);
void FrameSetMinSize(uint32_t frameId, Coord2u size);
void FrameSetMaxSize(uint32_t frameId, Coord2u size);
Coord2u FrameGetMinSizeOrDef(uint32_t frameId);
Coord2u FrameGetMaxSize(uint32_t frameId);
void FrameSetScrollOffset(uint32_t frameId, Coord2f offset);
void FrameGetRect(uint32_t frameId, Coord2f* outPos, Coord2f* outSize, Coord2f* outParentSize,
                  uint32_t* outAnchorFlags);
FrameInsets FrameGetClientInsets(uint32_t frameId);
Rect2f FrameGetClipRect(uint32_t frameId);
Rect2f FrameGetClientRect(uint32_t frameId); // screen coordinates
Rect2f FrameGetOuterRect(uint32_t frameId);  // screen coordinates
Coord2f FrameMeasure(uint32_t frameId, Coord2f available);
Coord2f FrameGetDesiredSize(uint32_t frameId);
void FrameInvalidateLayout(uint32_t frameId);
void FrameUpdateSize(uint32_t frameId);
Coord2f FrameConvertPoint(uint32_t srcId, Coord2f point, uint32_t dstId);
Coord2f FrameMapNormalizedPoint(uint32_t frameId, Coord2f point);
void FrameSetPerspective(uint32_t frameId, float fov, float zFar, uint32_t type);

void FrameLayoutInMargins(uint32_t frameId, uint32_t marginsFlags, Rect2f* margins,
                          FrameMarginsParams* params);
void FrameMeasureInMargins(uint32_t frameId, uint32_t marginsFlags, Rect2f* margins,
                           Coord2f* occupiedDims, FrameMarginsParams* params);
void FrameMarginsConsume(float amount, uint32_t marginsFlags, Rect2f* margins,
                         Coord2f* occupiedDims);
void FrameMarginsShrink(float amount, uint32_t marginsFlags, Rect2f* margins);

// The layout pass, run by the render handler before drawing.
void FrameLayoutRun();
void FrameRelayoutAll();

// ---------------------------------------------------------------------------------------
// Timers: one-shot FRAME_MSG_TIMER after a number of seconds of frame time.

void FrameSetTimer(uint32_t frameId, uint32_t code, float seconds);
void FrameKillTimer(uint32_t frameId, uint32_t code);
// Advances frame time; the render tick calls it with the tick's raw elapsed seconds.
void FrameTimerAdvance(float seconds);
