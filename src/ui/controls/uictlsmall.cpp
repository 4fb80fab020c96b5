/*
 * Implements small controls as frame message procs: a ring with a running texture that marks a
 * selection, a hint box with a close button, a group header made of a check box and a name, a
 * button that hides the interface after a countdown, and text and panels that fade with the
 * pointer. Each proc switches on the message and hands what it does not finish to its base. The
 * ring and the fading text keep state in an object per frame, while the hint's image lists and the
 * hide button's state are shared by the whole file.
 */
#include "ui/controls/uictlsmall.h"

#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "base/rtl/str.h"
#include "base/util/file.h"
#include "controls/ctlbutton.h"
#include "controls/ctltext.h"
#include "controls/ctltextbtn.h"
#include "event/event.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "event/frame/framenonclient.h"
#include "text/coded.h"
#include "ui/controls/uictlart.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictlclose.h"
#include "ui/controls/uictlinstance.h"
#include "ui/root/uiservices.h"
#include "ui/root/uitimer.h"

#include <cmath>

namespace {
namespace uictlsmall {

// ---- Animated selection ----

constexpr uint32_t TEX_SELECTION = 164397;
constexpr uint32_t TEX_SELECTION_FLAGS = 32;
constexpr uint32_t SELECTION_TEX_OP = 4;
constexpr uint32_t SELECTION_LAYER_FLAGS = 794;
constexpr uint32_t SELECTION_LAYER_FLAGS_SECOND = 794 + 0x800;
constexpr uint32_t SELECTION_MATERIAL_FLAGS = 0x1E0;
constexpr uint32_t SELECTION_SORT = 15;
constexpr unsigned LAYER_SELECTION = 9;
constexpr uint32_t SELECTION_TIMER = 0;
constexpr float SELECTION_TICK = 0.01666f;

// Eight triangles, two for each side of the ring. Vertices 0 to 4 are the outer corners and 5 to 9
// the inner ones, so the top side is 0, 1, 6 and 0, 6, 5. The numbering must match the order in
// which BuildRing writes its vertices.
constexpr uint16_t s_ringIndices[UI_ANIM_SELECTION_INDICES] = {
    0, 1, 6, 0, 6, 5, 6, 1, 2, 6, 2, 7, 8, 7, 2, 8, 2, 3, 4, 9, 8, 4, 8, 3,
};

// Owns up to two ring models, which are released with the frame. An entry stays null when its
// texture or material could not be made, so each use tests it.
struct AnimSelection final : CUiCtl {
    void OnCreate(void* const*) override;
    void OnDestroy() override {
        for (FrameModel* model : models)
            if (model)
                FrameRendererGet().modelRelease(model);
    }

    float offset = 0; // of the texture along the ring, in [0, 1)
    float speed = 0;  // per second
    FrameModel* models[2] = {};
};

// A square ring of band width b over r: the outer corners round from the top left, then the
// inner ones, the texture running once round it.
void BuildRing(const Rect2f& r, float b, float vOuter, float vInner,
               FrameModelVertex out[UI_ANIM_SELECTION_VERTICES]) {
    // The first corner is repeated as the fifth: it needs u = 0 where the texture starts and u = 1
    // where it ends, which one vertex cannot hold. y grows upward, so y1 is the top.
    const float xs[5] = {r.x0, r.x1, r.x1, r.x0, r.x0};
    const float ys[5] = {r.y1, r.y1, r.y0, r.y0, r.y1};
    // Steps from each outer corner inward. With a band of 0.13 on the unit square, the outer
    // corner (0, 1) gets the inner corner (0.13, 0.87).
    const float dx[5] = {b, -b, -b, b, b};
    const float dy[5] = {-b, -b, b, b, -b};
    for (unsigned i = 0; i < 5; ++i) {
        const float u = 0.25f * float(i);
        out[i] = FrameModelVertex{xs[i], ys[i], 0, u, vOuter};
        out[5 + i] = FrameModelVertex{xs[i] + dx[i], ys[i] + dy[i], 0, u, vInner};
    }
}

void SelectionCreate(uint32_t frame, AnimSelection* sel) {
    const bool thin = FrameTestStyles(frame, UI_ANIM_SELECTION_STYLE_THIN) != 0;
    sel->speed = thin ? 0.2f : 0.5f;
    // The band is a fraction of the frame, because the ring is built on the unit square and scaled
    // later. At 0.13, a frame 100 wide gets side bands about 13 wide.
    const float band = thin ? 0.051948052f : 0.12987013f;
    const FrameRendererProcs& gr = FrameRendererGet();
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(TEX_SELECTION, path);
    HANDLE texture = gr.grTextureLoad(path, TEX_SELECTION_FLAGS);
    // Without the texture both models stay null and the control draws no ring; the timer below is
    // started all the same.
    if (!texture) {
        LogMsg(LOG_ERROR, "UI: the selection texture %u cannot be loaded", TEX_SELECTION);
    } else {
        // Texture v at the outer and inner edge for each ring: the first uses the half from 0.5 to
        // 1, the second the half from 0 to 0.5.
        static constexpr float s_v[2][2] = {{0.5f, 1.0f}, {0.0f, 0.5f}};
        static constexpr uint32_t s_flags[2] = {SELECTION_LAYER_FLAGS,
                                                SELECTION_LAYER_FLAGS_SECOND};
        for (unsigned i = 0; i < 2; ++i) {
            HANDLE material = gr.grMaterialCreate(texture, SELECTION_TEX_OP, s_flags[i],
                                                  SELECTION_MATERIAL_FLAGS, SELECTION_SORT);
            // A failed material costs only its own ring; the other is still tried.
            if (!material)
                continue;
            FrameModelVertex ring[UI_ANIM_SELECTION_VERTICES];
            BuildRing(Rect2f{0, 0, 1, 1}, band, s_v[i][0], s_v[i][1], ring);
            sel->models[i] = gr.grModelCreate(ring, UI_ANIM_SELECTION_VERTICES, s_ringIndices,
                                              UI_ANIM_SELECTION_INDICES, material, 0, 0);
            // The material and texture handles are needed only while the models are built, so they
            // are released here and just the models are kept.
            gr.grMaterialRelease(material);
        }
        gr.grTextureRelease(texture);
    }
    FrameSetTimer(frame, SELECTION_TIMER, SELECTION_TICK);
}

void SelectionUpdateContent(uint32_t frame, AnimSelection* sel, const FrameUpdateContentParams& p) {
    // Three rows of four that scale the unit square to the frame. At a size of 200 x 40, the
    // corner (1, 1) lands on (200, 40). Being set at each content update, it follows a resize
    // without building the ring again.
    const float world[12] = {p.size.x, 0, 0, 0, 0, p.size.y, 0, 0, 0, 0, 1, 0};
    for (FrameModel* model : sel->models)
        if (model) {
            FrameRendererGet().modelSetWorldMatrix(model, world);
            FrameSetLayerModels(frame, 1, &model, LAYER_SELECTION);
        }
}

// Each tick sets the timer for the next one, so the animation lasts as long as ticks arrive here.
void SelectionTick(uint32_t frame, AnimSelection* sel, float elapsed) {
    FrameSetTimer(frame, SELECTION_TIMER, SELECTION_TICK);
    // A negative or NaN time leaves the offset where it was.
    if (elapsed >= 0.0f) {
        const float offset = sel->offset + sel->speed * elapsed;
        // Keeps the fraction only: 0.9 at speed 0.5 after 0.4 seconds gives 1.1, stored as 0.1. An
        // infinite time gives NaN here, which the negated range test below turns into 0.
        sel->offset = offset - std::floor(offset);
        // Rounding can give 1 for a value just below it.
        if (!(sel->offset >= 0.0f && sel->offset < 1.0f))
            sel->offset = 0.0f;
    }
    // Shifts u by minus the offset and leaves v alone, so the picture moves towards larger u: from
    // the top left corner to the top right and on round the ring.
    const float texture[12] = {1, 0, 0, -sel->offset, 0, 1, 0, 0, 0, 0, 1, 0};
    for (FrameModel* model : sel->models)
        if (model)
            FrameRendererGet().modelSetTextureTransform(model, 0, texture);
    FrameInvalidateContent(frame);
}

// ---- Hint box ----

constexpr uint32_t ART_HINT = 151817;
constexpr uint32_t ART_HINT_WARNING = 151819;
constexpr uint32_t ART_HINT_SECOND = 344369;
constexpr uint32_t ART_CLOSE_STANDARD = 151818;
constexpr uint32_t ART_CLOSE_OTHER = 151820; // the warning and second looks

constexpr unsigned LAYER_FRAME = 1;
constexpr unsigned LAYER_CLOSE = 2;
// The masks are the bits of the two layers above, 1 << 1 and 1 << 2, and have to change with them.
constexpr uint32_t MASK_FRAME = 0x2;
constexpr uint32_t MASK_CLOSE = 0x4;

// The close button: 16 x 16, 2 in from the right and 10 down from the top.
constexpr float CLOSE_RIGHT = 2, CLOSE_LEFT = 18, CLOSE_TOP = 10, CLOSE_BOTTOM = 26;

// LOOKS is the number of looks and sizes the arrays indexed by look.
enum : uint32_t { LOOK_STANDARD, LOOK_WARNING, LOOK_SECOND, LOOKS };

// One close image list per look, shared by the hints: filled at class init, closed at class term.
struct HintState {
    HANDLE closeImages[LOOKS] = {};
};
HintState s_hint;

// The warning look wins when both flags are set.
uint32_t Look(uint32_t flags) {
    if (flags & UI_HINT_WARNING)
        return LOOK_WARNING;
    return (flags & UI_HINT_SECOND_LOOK) ? LOOK_SECOND : LOOK_STANDARD;
}

HANDLE CloseImageList(uint32_t fileId) {
    return UiCtlArtImageList(0, 7, 18, Coord2u{16, 16}, Coord2u{32, 16}, fileId, 2);
}

void HintUpdateContent(const FrameMsgHdr* hdr, const FrameUpdateContentParams& p) {
    const uint32_t look = Look(hdr->flags);
    const Rect2f& r = p.outerRect;
    if (p.layerMask & MASK_FRAME) {
        static constexpr uint32_t s_art[LOOKS] = {ART_HINT, ART_HINT_WARNING, ART_HINT_SECOND};
        UiCtlArtGrid(hdr->frameId, r, s_art[look], Coord2u{32, 32}, UI_ART_TEX, LAYER_FRAME);
    }
    // If the image list for this look is null, the button's image is left out and the frame is
    // still drawn.
    if ((p.layerMask & MASK_CLOSE) && (hdr->flags & UI_HINT_CLOSE) && s_hint.closeImages[look]) {
        uint32_t click = 0, track = 0;
        IFrameNonclientGetElements(FrameGetPointer(hdr->frameId), &click, &track);
        // Image 1 while the close button is the clicked or the tracked element, otherwise image 0.
        const uint32_t image = (click == FRAME_ELEMENT_CLOSE || track == FRAME_ELEMENT_CLOSE);
        // Measured from the top right corner, so it follows a resize. With x1 = 100 and y1 = 50
        // the button covers 82 to 98 across and 24 to 40 up.
        const Rect2f rect{r.x1 - CLOSE_LEFT, r.y1 - CLOSE_BOTTOM, r.x1 - CLOSE_RIGHT,
                          r.y1 - CLOSE_TOP};
        FrameSetLayerImage(hdr->frameId, rect, s_hint.closeImages[look], image, LAYER_CLOSE,
                           nullptr);
    }
}

// Uses the same distances as the drawing, so the area that reacts is the one that is seen. The
// left and bottom edges belong to the button, the right and top ones do not. Elsewhere the result
// is left as the caller set it.
void HintHitTest(const FrameMsgHitTest& hit) {
    const float x = hit.point.x, y = hit.point.y, w = hit.size.x, h = hit.size.y;
    if (x >= w - CLOSE_LEFT && x < w - CLOSE_RIGHT && y >= h - CLOSE_BOTTOM && y < h - CLOSE_TOP)
        *hit.result = int(FRAME_ELEMENT_CLOSE);
}

// ---- Group header ----

constexpr uint32_t NAME_STYLES = 0xA0000;
constexpr uint32_t NAME_COLOR = 0xFFFFEAB8;
constexpr uint32_t NAME_HOVER_COLOR = 0xFFFFF5DF;
constexpr uint32_t NAME_EFFECTS = 16;
constexpr uint32_t NAME_TEXT_STYLE = 8;

void GroupHeaderCreate(uint32_t frame, const char16_t* name) {
    const uint32_t box =
        FrameCreate(frame, 0, UI_GROUP_HEADER_CHILD_BOX, UiCtlBtnExpandProc, nullptr, u"CheckOpen");
    const uint32_t text = FrameCreate(frame, NAME_STYLES, UI_GROUP_HEADER_CHILD_NAME,
                                      CtlTextBtnProc, const_cast<char16_t*>(name), u"TxtName");
    if (text) {
        uint32_t color = NAME_COLOR, hover = NAME_HOVER_COLOR, effects = NAME_EFFECTS;
        FrameSendMsg(text, CTL_TEXTBTN_MSG_SET_COLOR, &color, nullptr);
        FrameSendMsg(text, CTL_TEXTBTN_MSG_SET_HOVER_COLOR, &hover, nullptr);
        FrameSendMsg(text, CTL_TEXTBTN_MSG_SET_EFFECTS, &effects, nullptr);
        FrameSetTextStyle(text, NAME_TEXT_STYLE);
        if (FrameTestStyles(frame, UI_GROUP_HEADER_STYLE_NO_MOUSE))
            FrameSetMouseFlags(text, 0, ~0u);
    }
    FrameApplyForm(frame, u"UiCtlGroupHeader");
    // A fixed header hides its box rather than destroying it, so the open state can still be read
    // and set by message.
    if (FrameTestStyles(frame, UI_GROUP_HEADER_STYLE_FIXED)) {
        if (box)
            FrameShow(box, false);
        if (text)
            FrameEnable(text, false);
    }
}

// Turns the children's notifications into the header's own. The box's checked and unchecked
// notices become the open notice, with 1 or 0 as its parameter. A left press on the name only
// clicks the box, so the open notice has this one source.
void GroupHeaderNotify(uint32_t frame, const FrameNotify& n) {
    if (n.code == UI_GROUP_HEADER_CHILD_BOX) {
        if (n.notifyId == CTLBTN_NOTIFY_CHECKED || n.notifyId == CTLBTN_NOTIFY_UNCHECKED)
            FrameNotifyParent(
                frame, UI_GROUP_HEADER_NOTIFY_OPEN,
                reinterpret_cast<void*>(uintptr_t(n.notifyId == CTLBTN_NOTIFY_CHECKED)), nullptr);
        return;
    }
    if (n.code != UI_GROUP_HEADER_CHILD_NAME)
        return;
    if (n.notifyId == FRAME_NOTIFY_MOUSE_DOWN && n.param1 &&
        static_cast<const FrameMsgMouse*>(n.param1)->button == FRAME_MOUSE_BUTTON_LEFT) {
        // The header's state is the box's check, so the press is passed to the box instead of
        // being noted here.
        if (const uint32_t box = FrameGetChild(frame, UI_GROUP_HEADER_CHILD_BOX))
            FrameSendMsg(box, CTLBTN_MSG_CLICK, nullptr, nullptr);
    } else if (n.notifyId == CTL_TEXTBTN_NOTIFY_TEXT_DECODED) {
        // The decoded text goes on to the parent as it came.
        FrameNotifyParent(frame, UI_GROUP_HEADER_NOTIFY_NAME_DECODED, n.param1, nullptr);
    }
}

// Leaves a terminated string in every case: a missing or empty name gives one element holding 0, a
// name of 4 characters gives 5 elements.
void GroupHeaderGetName(uint32_t frame, CArray<char16_t>* out) {
    out->Clear();
    const uint32_t text = FrameGetChild(frame, UI_GROUP_HEADER_CHILD_NAME);
    uint32_t length = 0;
    if (text)
        FrameSendMsg(text, CTL_TEXTBTN_MSG_GET_TEXT_LENGTH, &length, nullptr);
    out->SetCount(length + 1);
    (*out)[0] = 0;
    if (text && length)
        CtlTextBtnGetText(text, out->Ptr(), length + 1);
}

// ---- Hide-the-interface button ----

constexpr uint32_t TEXT_HIDE_UI = 50513;
constexpr uint32_t HIDE_UI_TIMER = 1;
constexpr uint32_t HIDE_UI_BASE_STYLES = CTLBTN_STYLE_CHECKBOX;
constexpr uint32_t s_inputEvents[] = {EVENT_MOUSE_MOVE, EVENT_MOUSE_DOWN, EVENT_KEY_DOWN};

// State of the single hide button. It lives outside the frame because OnInput is given no frame
// and has to find the button through instance.
struct HideUiState {
    uint32_t instance = 0;
    float countdown = 0; // seconds, counting up to 0
    bool counting = false;
    // Tells this button's hiding from anyone else's, so that ShowUiAgain undoes only its own.
    bool uiHidden = false;  // hidden by this button
    bool listening = false; // the input handlers are registered
};
HideUiState s_hideUi;

void SetCaption(uint32_t frame, const char16_t* coded) {
    FrameSendMsg(frame, CTLBTN_MSG_SET_CODED_TEXT, const_cast<char16_t*>(coded), nullptr);
}

void RestoreCaption(uint32_t frame) {
    SetCaption(frame, TextEncodeId(TEXT_HIDE_UI));
}

// The caption, a space as a literal run, and the time left.
void ShowCountdown(uint32_t frame) {
    const char16_t* caption = TextEncodeId(TEXT_HIDE_UI);
    CArray<char16_t> timerText;
    const char16_t* timer = UiTimerFormat(&s_hideUi.countdown, &timerText);
    CArray<char16_t> words;
    // The caption goes in without its terminator and the time with it, so the three pieces read as
    // one string.
    words.AddArray(caption, StrLen(caption));
    static constexpr char16_t s_space[] = {CONCAT_LITERAL, u' ', TERM_INTERMEDIATE, CONCAT_CODED};
    words.AddArray(s_space, 4);
    words.AddArray(timer, StrLen(timer) + 1);
    // If the joined string is not valid coded text, the plain caption is shown instead.
    SetCaption(frame, TextValidateCoded(words.Ptr()) ? words.Ptr() : caption);
}

// The update message is unregistered only if counting had registered it; the caption is put back
// either way.
void StopCounting(uint32_t frame) {
    if (s_hideUi.counting)
        FrameUnregisterMsg(frame, FRAME_MSG_UPDATE);
    s_hideUi.counting = false;
    RestoreCaption(frame);
}

// Does nothing unless this button hid the interface, so calling it at each input is harmless. The
// cursor was hidden together with the interface and comes back with it.
void ShowUiAgain() {
    if (!s_hideUi.uiHidden)
        return;
    s_hideUi.uiHidden = false;
    FrameShowUi(true);
    FrameShowCursor(1);
}

// Any of the listed inputs ends a running countdown, brings the interface back and starts the full
// delay anew. The hiding therefore needs an unbroken stretch without input.
void OnInput(const EventHdr*, const void*) {
    const uint32_t frame = s_hideUi.instance;
    if (!frame || !FrameIsValid(frame))
        return;
    StopCounting(frame);
    ShowUiAgain();
    FrameSetTimer(frame, HIDE_UI_TIMER, UI_HIDE_UI_DELAY);
}

// Reached both from the button's notification and from the set-checked message. The listening flag
// keeps the handlers from being registered twice, while the delay simply starts again.
void TurnOn(uint32_t frame) {
    if (!s_hideUi.listening)
        for (uint32_t id : s_inputEvents)
            UiSys().EventRegisterHandler(id, OnInput);
    s_hideUi.listening = true;
    FrameSetTimer(frame, HIDE_UI_TIMER, UI_HIDE_UI_DELAY);
}

void RemoveHandlers() {
    if (s_hideUi.listening)
        for (uint32_t id : s_inputEvents)
            UiSys().EventUnregisterHandler(id, OnInput);
    s_hideUi.listening = false;
}

void TurnOff(uint32_t frame) {
    StopCounting(frame);
    RemoveHandlers();
    FrameKillTimer(frame, HIDE_UI_TIMER);
}

// Asks the button itself, so no second copy of the check state has to be kept in step.
bool IsOn(uint32_t frame) {
    uint32_t checked = 0;
    FrameSendMsg(frame, CTLBTN_MSG_GET_CHECKED, nullptr, &checked);
    return checked != 0;
}

// The countdown starts at minus its length and runs up to 0. The counting flag keeps the update
// message from being registered a second time.
void StartCounting(uint32_t frame) {
    UiTimerSetSeconds(&s_hideUi.countdown, -UI_HIDE_UI_COUNTDOWN);
    ShowCountdown(frame);
    if (!s_hideUi.counting)
        FrameRegisterMsg(frame, FRAME_MSG_UPDATE);
    s_hideUi.counting = true;
}

// Runs on each update while counting. A negative or NaN time is ignored.
void Count(uint32_t frame, float elapsed) {
    if (!s_hideUi.counting || !(elapsed >= 0.0f))
        return;
    bool changed = false;
    UiTimerAdvance(&s_hideUi.countdown, elapsed, &changed);
    if (UiTimerGetSeconds(&s_hideUi.countdown) >= 0) {
        StopCounting(frame);
        // If the interface is already hidden by something else, uiHidden stays false and later
        // input does not bring it back.
        if (FrameIsUiShown()) {
            s_hideUi.uiHidden = true;
            FrameShowUi(false);
            FrameShowCursor(0);
        }
    } else if (changed) {
        // The caption is rebuilt only when the timer reports a change, not at each update.
        ShowCountdown(frame);
    }
}

// ---- Shy controls ----

// Whether the frame under the pointer is the watched frame or one of its descendants.
bool PointerIn(uint32_t watched, uint32_t under) {
    return watched && under && FrameIsValid(under) && FrameIsDescendant(watched, under);
}

// A watchedCode below 0 means that no sibling is watched. faint holds the state last faded to, not
// the current opacity.
struct ShyText final : CUiCtl {
    void OnCreate(void* const*) override { FrameRegisterMsg(FrameId(), FRAME_MSG_HOVER_FRAME); }

    int32_t watchedCode = -1;
    bool faint = false;
};

// Looks the sibling up by its code each time instead of keeping its id, so one created after the
// code was set is found too.
uint32_t WatchedFrame(uint32_t frameId, const ShyText& shy) {
    if (shy.watchedCode < 0)
        return 0;
    const uint32_t parent = FrameGetParent(frameId);
    return parent ? FrameGetChild(parent, uint32_t(shy.watchedCode)) : 0;
}

// The text is faint exactly while the pointer is in the watched frame, so equal flags mean nothing
// to do. Moving between children of the watched frame therefore starts no new fade.
void ShyTextUpdate(uint32_t frameId, ShyText* shy, uint32_t under) {
    const bool in = PointerIn(WatchedFrame(frameId, *shy), under);
    if (in == shy->faint)
        return;
    shy->faint = in;
    if (in)
        FrameFadeOpacity(frameId, 1.0f, UI_SHY_TEXT_FAINT, UI_SHY_TEXT_FADE_OUT, 0);
    else
        FrameFadeOpacity(frameId, UI_SHY_TEXT_FAINT, 1.0f, UI_SHY_TEXT_FADE_IN, 0);
}

// Gives null while the frame has no object, as when the create message arrives; callers test for
// that.
template <class T> T* SmallObj(const FrameMsgHdr* hdr) {
    return hdr->param && *hdr->param ? static_cast<T*>(CUiCtl::GetInstance(hdr)) : nullptr;
}

// Ids and codes travel in the pointer itself. A watched code of -1 arrives as 0xFFFFFFFF and
// becomes -1 again when cast to int32_t.
uint32_t Word(const void* p) {
    return uint32_t(reinterpret_cast<uintptr_t>(p));
}

void AnimSelection::OnCreate(void* const*) {
    SelectionCreate(FrameId(), this);
}

} // namespace uictlsmall
} // namespace

// Create and destroy go straight to UiCtlProc, which manages the AnimSelection object. Content
// updates add the ring and then go on to the base, while the control's own timer ends here.
int UiCtlAnimSelectionProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictlsmall;
    AnimSelection* sel = SmallObj<AnimSelection>(hdr);
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
    case FRAME_MSG_DESTROY:
        return UiCtlProc<AnimSelection>(hdr, p1, p2);
    case FRAME_MSG_UPDATE_CONTENT:
        if (sel)
            SelectionUpdateContent(hdr->frameId, sel,
                                   *static_cast<const FrameUpdateContentParams*>(p1));
        break;
    case FRAME_MSG_TIMER:
        // Timers with another code are left to the base.
        if (sel && static_cast<const FrameMsgTimer*>(p1)->code == SELECTION_TIMER) {
            SelectionTick(hdr->frameId, sel, static_cast<const FrameMsgTimer*>(p1)->elapsed);
            return 0;
        }
        break;
    default:
        break;
    }
    return UiCtlProc<AnimSelection>(hdr, p1, p2);
}

int UiCtlHintProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictlsmall;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        s_hint.closeImages[LOOK_STANDARD] = CloseImageList(ART_CLOSE_STANDARD);
        s_hint.closeImages[LOOK_WARNING] = CloseImageList(ART_CLOSE_OTHER);
        // Uses the same art as the warning look but calls for its own list, since class term
        // closes each entry.
        s_hint.closeImages[LOOK_SECOND] = CloseImageList(ART_CLOSE_OTHER);
        break;
    case FRAME_MSG_CLASS_TERM:
        for (HANDLE& list : s_hint.closeImages)
            list = HandleCloseSafe(list);
        break;
    case FRAME_MSG_UPDATE_CONTENT:
        HintUpdateContent(hdr, *static_cast<const FrameUpdateContentParams*>(p1));
        break;
    // With a close button the last inset grows from 12 to 26, which is CLOSE_BOTTOM, so the
    // contents start below the button.
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(p2) =
            FrameInsets{10, 12, 10, (hdr->flags & UI_HINT_CLOSE) ? 26.0f : 12.0f};
        return 0;
    case FRAME_MSG_HIT_TEST:
        // Only a hint with a close button answers the hit test; without one the base decides.
        if (hdr->flags & UI_HINT_CLOSE) {
            HintHitTest(*static_cast<const FrameMsgHitTest*>(p1));
            return 0;
        }
        break;
    case FRAME_MSG_NONCLIENT_STATE:
        // Names the close layer alone, because the frame art does not depend on which element is
        // clicked or tracked.
        UiCtlCloseStateChanged(hdr->frameId, p1, MASK_CLOSE);
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

int UiCtlGroupHeaderProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictlsmall;
    const uint32_t frame = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        // The create parameter is a pointer to the name pointer, and either may be null.
        GroupHeaderCreate(frame, p1 ? *static_cast<const char16_t* const*>(p1) : nullptr);
        return 0;
    case FRAME_MSG_NOTIFY:
        if (p1)
            GroupHeaderNotify(frame, *static_cast<const FrameNotify*>(p1));
        break;
    case UI_GROUP_HEADER_MSG_IS_OPEN: {
        ASSERTMSG(p2, "isOpen");
        // Stays 0 if there is no box, so such a header reports itself closed.
        uint32_t checked = 0;
        if (const uint32_t box = FrameGetChild(frame, UI_GROUP_HEADER_CHILD_BOX))
            FrameSendMsg(box, CTLBTN_MSG_GET_CHECKED, nullptr, &checked);
        if (p2)
            *static_cast<uint32_t*>(p2) = checked != 0;
        return 1;
    }
    case UI_GROUP_HEADER_MSG_GET_NAME:
        ASSERTMSG(p2, "name");
        if (p2)
            GroupHeaderGetName(frame, static_cast<CArray<char16_t>*>(p2));
        return 1;
    // p1 is the new state itself, not a pointer to it, and goes to the box unchanged.
    case UI_GROUP_HEADER_MSG_SET_OPEN:
        if (const uint32_t box = FrameGetChild(frame, UI_GROUP_HEADER_CHILD_BOX))
            FrameSendMsg(box, CTLBTN_MSG_SET_CHECKED, p1, nullptr);
        return 1;
    case UI_GROUP_HEADER_MSG_SET_NAME:
        if (const uint32_t text = FrameGetChild(frame, UI_GROUP_HEADER_CHILD_NAME))
            CtlTextBtnSetCodedText(text, static_cast<const char16_t*>(p1));
        return 1;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

int UiCtlHideUiProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictlsmall;
    const uint32_t frame = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS: {
        // The check box style is added to the styles already there; the checked and unchecked
        // notices drive the countdown.
        auto* q = static_cast<FrameBaseQuery*>(p1);
        q->baseProc = UiCtlBtnProc;
        *q->styles |= HIDE_UI_BASE_STYLES;
        return 0;
    }
    case FRAME_MSG_CREATE: {
        const uint32_t old = s_hideUi.instance;
        s_hideUi = HideUiState{};
        s_hideUi.instance = frame;
        if (old && old != frame && FrameIsValid(old))
            FrameDestroy(old);
        RestoreCaption(frame);
        return 0;
    }
    case FRAME_MSG_DESTROY:
        // A frame that is not the current instance leaves the shared state alone.
        if (s_hideUi.instance == frame) {
            // Both calls read the flags in s_hideUi, so they must run before it is cleared.
            ShowUiAgain();
            RemoveHandlers();
            s_hideUi = HideUiState{};
        }
        return 0;
    case FRAME_MSG_NOTIFY_SELF: {
        const auto* n = static_cast<const FrameNotify*>(p1);
        if (n && n->notifyId == CTLBTN_NOTIFY_CHECKED)
            TurnOn(frame);
        else if (n && n->notifyId == CTLBTN_NOTIFY_UNCHECKED)
            TurnOff(frame);
        break;
    }
    case CTLBTN_MSG_SET_CHECKED: {
        // The base sets the check first, so the button already has its new state when the delay is
        // started or stopped.
        const int result = FrameCallBaseProc(hdr, p1, p2);
        if (p1)
            TurnOn(frame);
        else
            TurnOff(frame);
        return result;
    }
    case FRAME_MSG_TIMER:
        if (static_cast<const FrameMsgTimer*>(p1)->code == HIDE_UI_TIMER) {
            // The check is asked again when the delay runs out, so a button that is no longer on
            // starts no countdown.
            if (IsOn(frame))
                StartCounting(frame);
            return 0;
        }
        break;
    case FRAME_MSG_UPDATE:
        Count(frame, static_cast<const FrameMsgUpdate*>(p1)->elapsed);
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

int UiCtlTextShyProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictlsmall;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = CtlTextProc;
        return 0;
    case FRAME_MSG_CREATE:
    case FRAME_MSG_DESTROY:
        return UiCtlProc<ShyText>(hdr, p1, p2);
    case FRAME_MSG_HOVER_FRAME:
        if (ShyText* shy = SmallObj<ShyText>(hdr))
            ShyTextUpdate(hdr->frameId, shy, Word(p1));
        break;
    case UI_TEXT_SHY_MSG_SET_WATCHED:
        if (ShyText* shy = SmallObj<ShyText>(hdr)) {
            shy->watchedCode = int32_t(Word(p1));
            // Applies the current pointer position at once. If the pointer already rests in the
            // watched frame, the text fades without waiting for the next hover message.
            ShyTextUpdate(hdr->frameId, shy, FrameGetUnderMouse());
        }
        return 0;
    default:
        break;
    }
    return UiCtlProc<ShyText>(hdr, p1, p2);
}

int UiCtlShyPanelProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return UiCtlHoverFadeProc(hdr, p1, p2);
}

// Fades a frame in while the pointer is over it or its descendants and out when it leaves. It
// needs no object: each hover message brings the frame now under the pointer in p1 and the
// previous one in p2.
int UiCtlHoverFadeProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictlsmall;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        // Starts faint without a fade.
        FrameSetOpacity(hdr->frameId, UI_SHY_PANEL_FAINT);
        FrameRegisterMsg(hdr->frameId, FRAME_MSG_HOVER_FRAME);
        return 0;
    case FRAME_MSG_HOVER_FRAME: {
        // Only a crossing of the frame's border fades. Between two children both tests are true,
        // so nothing happens.
        const bool in = PointerIn(hdr->frameId, Word(p1));
        const bool was = PointerIn(hdr->frameId, Word(p2));
        if (in && !was)
            FrameFadeOpacity(hdr->frameId, UI_SHY_PANEL_FAINT, 1.0f, UI_SHY_PANEL_FADE, 0);
        else if (!in && was)
            FrameFadeOpacity(hdr->frameId, 1.0f, UI_SHY_PANEL_FAINT, UI_SHY_PANEL_FADE, 0);
        break;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
