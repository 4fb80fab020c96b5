// The frame record and the core's internal calls, shared by the frame core's files.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/hash.h"
#include "base/rtl/list.h"
#include "event/frame/frame.h"
#include "event/frame/frame_seams.h"

#include <cmath>

struct Frame;
struct FrameListener;
class FrameLayoutItem;
struct FrameCursorArt;
struct FrameContent;

// The message part: the class stack, the child code, the id and the frame's registrations.
struct CMsg {
    CMsg();
    CArray<FrameClass> m_classes;
    uint32_t m_childCode = 0;
    uint32_t m_id = 0;
    CList<FrameListener> m_listeners;

    static bool Validate(uint32_t id);
};

struct FrameListener {
    CMsg* msg;
    uint32_t msgId;
    CLink idLink;    // in the id's FrameMsgListeners list
    CLink frameLink; // in the frame's own list
};

// A marker is a relation without a parent: walks skip it, so a walker keeps its place in a
// child or depth list while frames come and go around it.
struct FrameRelation {
    struct Key {
        FrameRelation* m_parent;
        uint32_t code;
    };
    Key m_keyCode{nullptr, 0};
    uint32_t m_nameHash = 0;
    bool m_hasName = false;
    CList<FrameRelation> m_childList;
    CList<FrameRelation> m_depthList;
    int32_t m_layer = 0;
    CLink m_childLink;
    CLink m_depthLink;
    CHashLink m_codeHashLink;
    CHashLink m_nameHashLink;
    Frame* m_frame = nullptr; // null for a marker

    FrameRelation();
    FrameRelation* GetParent() const { return m_keyCode.m_parent; }
};

struct FrameRectPart {
    CLink m_queueLink;
    FramePosition m_position{FRAME_ANCHOR_FORM, 0, 0, 0, 0};
    Rect2f m_client{0, 0, 0, 0};
    Rect2f m_clip{0, 0, 0, 0};
    Rect2f m_outer{0, 0, 0, 0};
    int16_t m_maxSize[2] = {0, 0};
    int16_t m_minSize[2] = {0, 0};
    int16_t m_scroll[2] = {0, 0};
};

struct FrameTimerNode;
struct FrameTimerPart {
    CLink m_activeLink;
    CList<FrameTimerNode> m_nodes;
    Frame* m_frame = nullptr; // null for the advance cursor
    FrameTimerPart();
};

struct Frame {
    uintptr_t cacheWord = 0;
    uintptr_t formRef[2] = {uintptr_t(-1), uintptr_t(-1)};
    CArray<FrameLayoutItem*> anchors{64}; // owned; placed in this order
    CMsg msg;
    uintptr_t nonClientWord = 0;
    FrameRectPart rect;
    FrameRelation relation;
    uint32_t state = FRAME_STATE_INITIAL;
    uint32_t styles = 0;
    uint32_t textStyle = 0;
    FrameTimerPart timer;
    void* tooltip = nullptr;
    FrameCursorArt* cursorArt = nullptr; // the frame's own cursor, or none
    FrameContent* content = nullptr;     // content layers, opacity and fades
    uintptr_t userData = 0;

    // Destruction bookkeeping: a frame whose destruction has begun is owned by that call;
    // a destruction that must wait for a child still being destroyed further up the stack
    // is resumed when that child is gone.
    uint8_t destroyPhase = 0;
    bool destroyDeferred = false;

    bool TestState(uint32_t bits) const { return (state & bits) != 0; }
};

// Records and ids.
Frame* FrameFromIdOrNull(uint32_t frameId);
Frame* IFrameFromIdOrRoot(uint32_t frameId); // 0 = the root
Frame* IFrameFromNonZeroId(uint32_t frameId);
uint32_t FrameGetParentId(const Frame* frame);
uint32_t FrameCreatePeekId();
bool FrameIsWindowSizeValid();
void FrameSetWindowSizeValid(bool valid);
Frame* IFrameRoot();
Frame* IFrameParent(const Frame* frame);
bool FrameIdValid(uint32_t frameId);

// Messages.
void IFrameBuildClasses(Frame* frame, FrameProc proc, void* createParam,
                        CArray<void*>* createParams);
void IFrameCreateClasses(Frame* frame, CArray<void*>* createParams);
void IFrameDestroyClasses(Frame* frame);
int IFrameSend(Frame* frame, uint32_t msgId, void* param1, void* param2);
int IFrameNotify(Frame* frame, uint32_t notifyId, void* param1, void* param2);
void IFrameBroadcast(uint32_t msgId, void* param1, void* param2);
void IFrameMsgTeardown(Frame* frame);
void IFrameMsgReset();
void IFrameClassTerm();
unsigned IFrameClassInitCount();

// Relations.
void IFrameRelationInit(Frame* frame, Frame* parent, uint32_t code, const char16_t* name);
void IFrameRelationTeardown(Frame* frame);
void IFramePopupAdd(Frame* frame);
void IFramePopupRemove(Frame* frame);
void IFrameRelationReset();
Frame* FrameFindByCode(Frame* parent, uint32_t code);
Frame* FrameFindByName(Frame* parent, uint32_t nameHash);
Frame* FrameRelationGetFrame(Frame* frame, uint32_t relation, Frame* reference);
Frame* FrameRelationGetLayered(Frame* frame, uint32_t relation, Frame* sibling, bool* layerChanged);
int32_t FrameRelationLayer(Frame* frame);
void FrameMarkerInit(FrameRelation* marker);
Frame* FrameMarkerStep(Frame* frame, uint32_t relation, FrameRelation* marker);
void FrameCollectPopups(CArray<Frame*>* array);
void FrameCollectOverlays(CArray<Frame*>* array);
void FrameTopOfPopup(Frame* frame);
bool FrameVisibilityChanged(uint32_t state, uint32_t changed);
bool IFrameIsVisible(const Frame* frame);

// Rects.
void IFrameRectInit(Frame* frame);
void IFrameRectTeardown(Frame* frame);
void IFrameParentReact(Frame* frame, Frame* parent);
void FrameQueueLayout(Frame* frame, bool dirty);
void IFrameRectReset();
// Changes whenever a frame's client or clip rect, a frame's existence, the scale or the screen
// size changes: viewports worked out from them stay right while it does not.
uint32_t IFrameRectEpoch();
Rect2f FrameRectFromPosition(const FramePosition& position, Coord2f parentSize);
FramePosition FramePositionFromRect(const Rect2f& rect, Coord2f parentSize, uint32_t anchorFlags);
Rect2f FrameRectCompute(Frame* frame);
void IFrameLayout(Frame* frame, const Rect2f& rect);
int IFrameHitTest(Frame* frame, Coord2f point);
Rect2f FrameGetOwnClipRect(const Frame* frame);
Coord2f FramePointToNormalized(Frame* frame, Coord2f point);
Coord2f FrameScreenToClient(Frame* frame, Coord2f point);
void FrameSetPosLeftTop(Frame* frame, Coord2f pos);
Coord2f FrameGetPosLeftTop(Frame* frame);
Coord2f IFrameParentClientSize(const Frame* frame);
bool FrameRectEqual(const Rect2f& a, const Rect2f& b);

// Layout by anchors: destroys the frame's anchor list, last entry first.
void IFrameAnchorsFree(Frame* frame);

// Timers.
void IFrameTimerTeardown(Frame* frame);
void IFrameTimerReset();
