/*
 * Supplies the neutral procedures behind the seams and the single record that holds the installed
 * pointers. Most defaults do nothing or answer false, three renderer ones write to a shared log,
 * and the draw-order one walks the frame tree itself. One builder fills the record both at
 * start-up and on reset, so the two states cannot drift apart.
 */
#include "engine/frame/frame_seams.h"

#include "engine/frame/frame_local.h"

namespace {

FrameGrLog s_grLog{0, nullptr, true, 0, 0, 0, 0, 0, 0};

void NoFrame(Frame*) {}
void NoState(Frame*, uint32_t, uint32_t) {}
void NoHandler(uint32_t) {}
bool NoDisplaySize(Coord2u*) {
    return false;
}
bool NoPlayback() {
    return false;
}
void NoCapture() {}
void NoShutdownCallback(void (*)()) {}

// The answer comes from the log record, so a test can make validation fail by clearing
// validateResult.
bool LogValidate(HANDLE device) {
    ++s_grLog.validateCalls;
    s_grLog.lastValidated = device;
    return s_grLog.validateResult;
}
void LogPerspective(float fov, float zFar, float aspect, uint32_t type) {
    ++s_grLog.perspectiveCalls;
    s_grLog.lastFov = fov;
    s_grLog.lastZFar = zFar;
    s_grLog.lastAspect = aspect;
    s_grLog.lastType = type;
}
// The aspect is ignored, so the field of view passes through uncorrected.
float SameFov(float fov, float) {
    return fov;
}
void LogRenderListDirty() {
    ++s_grLog.renderListDirty;
}

void NoContentLayout(Frame*, unsigned) {}
// The form and extent defaults leave their output untouched, so a caller must test the result
// before reading it.
bool NoFormSize(Frame*, Coord2f, Coord2f*) {
    return false;
}
bool NoFormPlace(Frame*, Coord2f, Coord2f, Coord2f, Coord2f*) {
    return false;
}
bool NoFormDefSize(Frame*, Coord2f*) {
    return false;
}
bool NoFormMinSize(Frame*, Coord2u*) {
    return false;
}
void NoAnchoredLayout(Frame*, Coord2f) {}
bool NoAnchoredExtent(Frame*, Coord2f*) {
    return false;
}
float UnitFontScale() {
    return 1.0f;
}

// Without a render cache every visible frame below the root counts as drawn: parents before
// their children, siblings in depth order.
void CollectVisible(Frame* frame, CArray<Frame*>* frames) {
    for (Frame* child = FrameRelationGetFrame(frame, FRAME_REL_FIRST_DEPTH, nullptr); child;
         child = FrameRelationGetFrame(frame, FRAME_REL_NEXT_DEPTH, child)) {
        // Skips the whole subtree: children of an invisible frame are not visited, whatever their
        // own state.
        if (child->state & FRAME_STATE_INVISIBLE_MASK)
            continue;
        // Added before the descent: siblings A and B, where A has a child C, come out as A, C, B.
        frames->Add(child);
        CollectVisible(child, frames);
    }
}
void TreeDrawOrder(CArray<Frame*>* frames) {
    // The root itself is not listed, but an invisible root leaves the list as it was.
    if (Frame* root = IFrameRoot(); root && !(root->state & FRAME_STATE_INVISIBLE_MASK))
        CollectVisible(root, frames);
}

void NoNonclientMouse(Frame*, uint32_t, const EventMousePayload*, int) {}
void NoCall() {}
void NoCursorPos(const EventMousePayload*) {}

FrameSeams Defaults() {
    // Every pointer starts null, so a seam added to the record needs a default here before the
    // core can call it.
    FrameSeams seams{};
    for (FramePartHooks& part : seams.parts)
        part = {NoFrame, NoState, NoFrame};
    seams.registerHandler = NoHandler;
    seams.getDisplaySize = NoDisplaySize;
    seams.isPlayback = NoPlayback;
    seams.preparePlaybackCapture = NoCapture;
    seams.setShutdownCallback = NoShutdownCallback;
    seams.grDeviceValidate = LogValidate;
    seams.grSetPerspective = LogPerspective;
    seams.grCalcPerspective = SameFov;
    seams.markRenderListDirty = LogRenderListDirty;
    seams.contentOnLayout = NoContentLayout;
    seams.formSize = NoFormSize;
    seams.formPlace = NoFormPlace;
    seams.formDefSize = NoFormDefSize;
    seams.formMinSize = NoFormMinSize;
    seams.layoutAnchoredChildren = NoAnchoredLayout;
    seams.anchoredExtent = NoAnchoredExtent;
    seams.fontScale = UnitFontScale;
    seams.collectDrawOrder = TreeDrawOrder;
    seams.nonclientClear = NoFrame;
    seams.nonclientMouse = NoNonclientMouse;
    seams.mouseCaptureOff = NoCall;
    seams.cursorSetPos = NoCursorPos;
    seams.cursorFromFrame = NoFrame;
    seams.cursorUpdate = NoCall;
    seams.tooltipUnderMouse = NoFrame;
    return seams;
}

FrameSeams s_seams = Defaults();

} // namespace

FrameSeams& FrameSeamsGet() {
    return s_seams;
}

// Assigns into the existing records, so references obtained earlier stay valid but see the
// defaults again.
void FrameSeamsReset() {
    s_seams = Defaults();
    s_grLog = FrameGrLog{0, nullptr, true, 0, 0, 0, 0, 0, 0};
}

FrameGrLog& FrameGrLogGet() {
    return s_grLog;
}
