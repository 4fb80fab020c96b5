/*
 * Draws the overlay shown during cinematics: letterbox bars, a skip button with a skip count,
 * captions, a title label and a full-frame color that fades in and out. GmCinematicEffectsProc
 * receives the frame messages and passes the cinematic ones to OnUiMessage, which calls one
 * handler for each kind. The parts are child frames found by their code whenever they are needed,
 * so whether a child exists is itself the state. The object stores only its frame id and the value
 * of the last start. A start creates the controls and bars, and a stop takes them away and fades
 * the color out.
 */
#include "ui/game/screen/gmcinematiceffects.h"

#include "base/rtl/err.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "controls/ctlimage.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "gr/material.h"
#include "gr/prim.h"
#include "text/coded.h"
#include "game/cinematic/cicliapi.h"
#include "game/mission/mscliapi.h"
#include "ui/controls/uictlbtn.h"
#include "ui/game/hud/gmlabel.h"
#include "ui/game/screen/gmctlbase.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace gmcinematiceffects {

constexpr uint32_t CINE_STYLES_SKIP = 0x222100;
constexpr uint32_t CINE_STYLES_BAR = 0x100;
constexpr uint32_t CINE_STYLES_COLOR = 0x80;
constexpr uint32_t CINE_STYLES_SKIP_COUNT = 0x101;
constexpr uint32_t CINE_STYLES_CAPTION = 0x100;
// The four depths are distinct, so overlapping children have a fixed order that does not depend on
// when each was created.
constexpr int32_t CINE_DEPTH_TEXT = 2;
constexpr int32_t CINE_DEPTH_BAR = 1;
constexpr int32_t CINE_DEPTH_COLOR = -1;
constexpr int32_t CINE_DEPTH_LABEL = 0;
constexpr uint32_t CINE_TEXT_SKIP = 755;
constexpr uint32_t CINE_TEXT_SKIP_COUNT = 756;
constexpr uint32_t CINE_TEXT_LABEL_TITLE = 47340;
constexpr uint32_t CINE_TEXT_LABEL_SECOND = 47341;
// Goes into the same seconds field that CineText fills from milliseconds. At 5000 seconds, over 80
// minutes, the label in practice lasts until CineStopped destroys it.
constexpr float CINE_LABEL_SECONDS = 5000;
constexpr uint32_t CINE_LABEL_COLOR = 0xffffffff;
constexpr uint32_t CINE_CAPTION_TEXT_STYLE = 11;
constexpr uintptr_t CINE_CAPTION_MARKUP = 16;
constexpr uint32_t CINE_BLACK = 0xff000000;
constexpr uint32_t CINE_BLACK_TEX_OP = 7;
constexpr uint32_t CINE_BAR_MATERIAL_FLAGS = 0x3e0;
constexpr uint32_t CINE_COLOR_LAYER_FLAGS = 18;
constexpr uint32_t CINE_COLOR_MATERIAL_FLAGS = 992;
constexpr uint32_t CINE_KEY_BARS = 66;
constexpr uint32_t CINE_KEY_BARS_HOTKEY_FLAGS = 41;
constexpr uint32_t CINE_KEY_BARS_MODIFIERS = 6;
constexpr uint32_t CINE_NOTIFY_CLICKED = 6;
constexpr uint32_t CINE_FADE_FLAGS_INSTANT = 4;
constexpr uint32_t CINE_FADE_FLAGS_OUT = 1;
constexpr float CINE_STOP_FADE_SECONDS = 0.5f;
constexpr float CINE_ASPECT = 1.85f;

// OnCreate registers the overlay for these messages, and OnUiMessage has a case for each. A
// message added there needs an entry here too.
const uint32_t s_cineMessages[] = {UI_MSG_CINE_VALUE,    UI_MSG_CINE_STARTED,   UI_MSG_CINE_CAPTION,
                               UI_MSG_CINE_TEXT,     UI_MSG_CINE_BARS,      UI_MSG_CINE_READY,
                               UI_MSG_CINE_STOPPED,  UI_MSG_CINE_EVENT_7B,  UI_MSG_CINE_EVENT_7C,
                               UI_MSG_MISSION_SRV174};

void DefSendSkip() {
    CinematicCliSendSkip();
}
constexpr GmCineProcs s_cineDefaults = {
    .LabelShow = GmLabelShow,
    .SendSkip = DefSendSkip,
    .MissionTestStateBit2 = MissionCliTestStateBit2,
};
constinit CUpcall<GmCineProcs> s_cineProcs(&s_cineDefaults);

const GmCineProcs& CineSvc() {
    return s_cineProcs.Get();
}

struct CineOverlay final : CUiCtl {
    void OnCreate(void* const*) override;

    // Set first in OnCreate, because the child helpers look up and create children under this id.
    uint32_t frameId = 0;
    // Kept from CineStarted for CineStopped: zero means that the start put up its own label, which
    // the stop must then remove.
    uintptr_t startValue = 0;
};

CineOverlay* GmCineGetObject(const FrameMsgHdr* hdr) {
    return static_cast<CineOverlay*>(CUiCtl::GetInstance(hdr));
}

uint32_t CineChild(const CineOverlay* o, uint32_t code) {
    return FrameGetChild(o->frameId, code);
}

// An absent child is accepted, so callers can clean up without knowing what was created.
void CineDestroyChild(const CineOverlay* o, uint32_t code) {
    if (const uint32_t child = CineChild(o, code))
        FrameDestroy(child);
}

// The message's payload words; null when the sender gave none.
const uintptr_t* CineWords(void* p1) {
    return static_cast<const uintptr_t*>(p1);
}

// Reinterprets the low 32 bits of the word as a float instead of converting the number: 0x3f000000
// becomes 0.5. The copy through memcpy avoids breaking the aliasing rules.
float CineFloatWord(uintptr_t word) {
    const uint32_t bits = uint32_t(word);
    float value;
    static_assert(sizeof(value) == sizeof(bits));
    memcpy(&value, &bits, sizeof(value));
    return value;
}

// Fade times come from the cinematic's script: a value that is not a finite non-negative
// number of seconds fades at once.
float CineSeconds(float seconds) {
    return std::isfinite(seconds) && seconds > 0 ? seconds : 0.0f;
}

// Hands the material to an image control; the control keeps its own reference.
void GiveMaterial(uint32_t image, HANDLE material) {
    if (!image || !material) {
        HandleCloseSafe(material);
        return;
    }
    const float one[2] = {1, 1};
    const float origin[2] = {0, 0};
    CtlImgSetImage(image, material, one, one, origin);
    HandleClose(material);
}

uint32_t CreateCineImage(const CineOverlay* o, uint32_t code, uint32_t styles, int32_t depth) {
    const uint32_t id = FrameCreate(o->frameId, styles, code, CtlImgProc, nullptr, nullptr);
    if (id)
        FrameSetLayer(id, depth);
    return id;
}

// The bottom bar stands for the pair: its presence alone decides whether the bars are shown.
// Asking for the state already in force does nothing, so callers need not check first.
void GmCineSetBars(const CineOverlay* o, bool shown) {
    const uint32_t bottom = CineChild(o, GM_CINE_CHILD_BAR_BOTTOM);
    if (shown) {
        if (bottom)
            return;
        const uint32_t newBottom = CreateCineImage(o, GM_CINE_CHILD_BAR_BOTTOM, CINE_STYLES_BAR, CINE_DEPTH_BAR);
        ASSERTMSG(!FrameGetChild(o->frameId, GM_CINE_CHILD_BAR_TOP),
                  "!FrameGetChild(m_frameId, CHILD_IMAGE_BAR_TOP)");
        const uint32_t newTop = CreateCineImage(o, GM_CINE_CHILD_BAR_TOP, CINE_STYLES_BAR, CINE_DEPTH_BAR);
        const uint32_t black = CINE_BLACK;
        // Each bar needs a material of its own, because GiveMaterial closes the handle it is
        // given. A bar that could not be created has id 0, and its material is just closed.
        for (uint32_t bar : {newBottom, newTop})
            GiveMaterial(bar, GrMaterialCreateSolidColorEx(&black, CINE_BAR_MATERIAL_FLAGS, 0));
        return;
    }
    if (!bottom)
        return;
    const uint32_t barTopFrameId = CineChild(o, GM_CINE_CHILD_BAR_TOP);
    // The bars are created and destroyed together, so a bottom bar without a top one breaks the
    // rule this function keeps.
    ASSERT(barTopFrameId);
    FrameDestroy(bottom);
    FrameDestroy(barTopFrameId);
}

// Covers the frame with one color, reusing the image if it is still there. The fade runs from 0 to
// 1 even for a reused image; a time that CineSeconds turns into zero shows the color at once.
void GmCineFadeColor(const CineOverlay* o, uint32_t color, uint32_t texOp, float seconds) {
    uint32_t image = CineChild(o, GM_CINE_CHILD_COLOR);
    if (!image) {
        image = CreateCineImage(o, GM_CINE_CHILD_COLOR, CINE_STYLES_COLOR, CINE_DEPTH_COLOR);
        if (!image)
            return;
        // A new image starts invisible, so the color does not appear at full strength before its
        // fade begins.
        FrameSetOpacity(image, 0);
    }
    // Stays null if the texture cannot be made; GiveMaterial then leaves the image unchanged.
    HANDLE material = nullptr;
    if (HGrTexture texture = GrTextureCreateSolidColor(&color)) {
        const uint32_t layerFlags = CINE_COLOR_LAYER_FLAGS;
        material = GrMaterialCreate(1, &texture, &texOp, &layerFlags, nullptr, nullptr,
                                    CINE_COLOR_MATERIAL_FLAGS, 0);
        HandleClose(texture);
    }
    GiveMaterial(image, material);
    seconds = CineSeconds(seconds);
    if (seconds > 0) {
        FrameFadeOpacity(image, 0, 1, seconds, 0);
    } else {
        FrameSetOpacity(image, 1);
        FrameFadeOpacity(image, 1, 1, 0, CINE_FADE_FLAGS_INSTANT);
    }
}

// Does nothing when no color image exists. Callers need not care whether the image outlives the
// fade, since GmCineFadeColor makes a new one when it finds none.
void CineFadeOut(const CineOverlay* o, float seconds) {
    if (const uint32_t image = CineChild(o, GM_CINE_CHILD_COLOR))
        FrameFadeOpacity(image, 1, 0, CineSeconds(seconds), CINE_FADE_FLAGS_OUT);
}

// Measures the child within the available size and places it by its measured size.
Coord2f CineMeasure(uint32_t child, Coord2f available) {
    const Coord2f size = FrameMeasure(child, available);
    FrameSetSize(child, size);
    return size;
}

// Coordinates start at the bottom left: the bottom bar sits at y = 0 and the top bar at h - b.
// Children that do not exist are skipped, so this can run at any stage of a cinematic.
void GmCineLayout(const CineOverlay* o, Coord2f size) {
    const float w = size.x, h = size.y;
    Coord2f screen;
    FrameGetRect(0, nullptr, &screen, nullptr, nullptr);
    // The bar height comes from the screen, not from the overlay's own size.
    // GmCineGetLetterboxMargins uses the same input, so the margins it reports match the bars.
    const float b = GmCineBarHeight(screen);
    if (const uint32_t bottom = CineChild(o, GM_CINE_CHILD_BAR_BOTTOM))
        FrameSetRect(bottom, Coord2f{0, 0}, Coord2f{w, b});
    if (const uint32_t top = CineChild(o, GM_CINE_CHILD_BAR_TOP))
        FrameSetRect(top, Coord2f{0, h - b}, Coord2f{w, b});
    if (const uint32_t skip = CineChild(o, GM_CINE_CHILD_BUTTON_SKIP)) {
        const Coord2f c = CineMeasure(skip, Coord2f{w, b});
        // Right-aligned in the bottom bar: the measured width is taken off the right edge.
        FrameSetPos(skip, Coord2f{w - c.x, 0});
    }
    if (const uint32_t count = CineChild(o, GM_CINE_CHILD_SKIP_COUNT)) {
        const Coord2f c = CineMeasure(count, Coord2f{w, b});
        // Centered in the top bar, whose middle line is h - b / 2. With h = 1080, b = 67.5 and a
        // text 20 high, y is 1080 - 33.75 - 10 = 1036.25.
        FrameSetPos(count, Coord2f{w / 2 - c.x / 2, h - b / 2 - c.y / 2});
    }
    if (const uint32_t caption = CineChild(o, GM_CINE_CHILD_CAPTION)) {
        // Limited to 80 percent of the width, so a long caption keeps a margin at both sides of
        // the bottom bar.
        const Coord2f c = CineMeasure(caption, Coord2f{0.8f * w, b});
        FrameSetPos(caption, Coord2f{w / 2 - c.x / 2, b / 2 - c.y / 2});
    }
}

// The key is registered only while the mission's state bit is set, so this must run again when
// that state may have changed.
void RegisterBarsKey(uint32_t frameId) {
    if (CineSvc().MissionTestStateBit2())
        FrameRegisterHotkey(frameId, CINE_KEY_BARS, CINE_KEY_BARS_HOTKEY_FLAGS);
}

void ShowLabel(const CineOverlay* o, const GmCineLabel& label) {
    CineSvc().LabelShow(o->frameId, GM_CINE_CHILD_LABEL, &label);
    // The label function comes from the replaceable table and may leave no child behind, so the
    // layer is set only if one is found.
    if (const uint32_t shown = CineChild(o, GM_CINE_CHILD_LABEL))
        FrameSetLayer(shown, CINE_DEPTH_LABEL);
}

// The timer goes together with the caption; left running, it would remove a later caption too
// early.
void DestroyCaption(const CineOverlay* o) {
    CineDestroyChild(o, GM_CINE_CHILD_CAPTION);
    FrameKillTimer(o->frameId, GM_CINE_TIMER_CAPTION);
}

void CineStarted(CineOverlay* o, uintptr_t value) {
    // The client sends start and stop in pairs; a second start replaces the first one's
    // controls rather than stacking a second set.
    if (CineChild(o, GM_CINE_CHILD_BUTTON_SKIP) || CineChild(o, GM_CINE_CHILD_SKIP_COUNT)) {
        LogMsg(LOG_ERROR, "Cinematic overlay: a start while a cinematic runs; restarted");
        CineDestroyChild(o, GM_CINE_CHILD_BUTTON_SKIP);
        CineDestroyChild(o, GM_CINE_CHILD_SKIP_COUNT);
    }
    // The encoded text lives in this local buffer, which stays alive through the FrameCreate call
    // that reads it.
    CArray<char16_t> caption(16);
    TextBufferEncodeId(&caption, CINE_TEXT_SKIP);
    if (const uint32_t skip = FrameCreate(o->frameId, CINE_STYLES_SKIP, GM_CINE_CHILD_BUTTON_SKIP,
                                          UiCtlBtnProc, caption.Ptr(), nullptr))
        FrameSetLayer(skip, CINE_DEPTH_TEXT);
    if (const uint32_t count = FrameCreate(o->frameId, CINE_STYLES_SKIP_COUNT,
                                           GM_CINE_CHILD_SKIP_COUNT, CtlTextProc, nullptr, nullptr))
        FrameSetLayer(count, CINE_DEPTH_TEXT);
    // Does nothing if the bars are already up, as they can be after a bars message or the key.
    GmCineSetBars(o, true);
    // A start with value 0 covers the picture with black at once and shows the two-line label. Any
    // other value leaves the color and the label as they are.
    if (value == 0) {
        GmCineFadeColor(o, CINE_BLACK, CINE_BLACK_TEX_OP, 0);
        CArray<char16_t> title(16), second(16);
        TextBufferEncodeId(&title, CINE_TEXT_LABEL_TITLE);
        TextBufferEncodeId(&second, CINE_TEXT_LABEL_SECOND);
        ShowLabel(o, GmCineLabel{title.Ptr(), second.Ptr(), 0, CINE_LABEL_SECONDS, CINE_LABEL_COLOR});
    }
    o->startValue = value;
}

// Each part is removed only if present, so even a stop without a start, though logged, still
// clears the bars, the caption and the color.
void CineStopped(CineOverlay* o) {
    const uint32_t skipFrameId = CineChild(o, GM_CINE_CHILD_BUTTON_SKIP);
    const uint32_t skipCountFrameId = CineChild(o, GM_CINE_CHILD_SKIP_COUNT);
    if (!skipFrameId || !skipCountFrameId)
        LogMsg(LOG_ERROR, "Cinematic overlay: a stop without a running cinematic");
    if (skipFrameId)
        FrameDestroy(skipFrameId);
    if (skipCountFrameId)
        FrameDestroy(skipCountFrameId);
    GmCineSetBars(o, false);
    DestroyCaption(o);
    // The color is faded over half a second, while the controls, bars and caption go immediately.
    CineFadeOut(o, CINE_STOP_FADE_SECONDS);
    if (!o->startValue)
        CineDestroyChild(o, GM_CINE_CHILD_LABEL);
}

// Words {2, 5} show the count with the numbers 2 and 5. Words {0, 5} hide it, though its text is
// still updated.
void CineSkipCount(const CineOverlay* o, const uintptr_t* w) {
    const uint32_t skipCountFrameId = CineChild(o, GM_CINE_CHILD_SKIP_COUNT);
    if (!skipCountFrameId) {
        LogMsg(LOG_ERROR, "Cinematic overlay: a skip count without a running cinematic");
        return;
    }
    FrameShow(skipCountFrameId, w[0] != 0);
    CtlTextSetCodedText(skipCountFrameId,
                        TextEncode(CINE_TEXT_SKIP_COUNT, TEXT_PARAM_NUM1, uint32_t(w[0]),
                                   TEXT_PARAM_NUM1 + 1, uint32_t(w[1]), 0));
}

bool CineValidText(const char16_t* coded) {
    return coded && TextValidateCoded(coded);
}

void CineCaption(const CineOverlay* o, const UiMsgCineCaption* shown) {
    // The old caption goes before the new text is checked, so an invalid text leaves no caption on
    // screen.
    DestroyCaption(o);
    const char16_t* text = shown->text;
    if (!CineValidText(text)) {
        LogMsg(LOG_ERROR, "Cinematic overlay: a caption without a valid text ignored");
        return;
    }
    const uint32_t caption = FrameCreate(o->frameId, CINE_STYLES_CAPTION, GM_CINE_CHILD_CAPTION,
                                         CtlTextMlProc, nullptr, nullptr);
    if (!caption)
        return;
    FrameSetLayer(caption, CINE_DEPTH_TEXT);
    FrameSetTextStyle(caption, CINE_CAPTION_TEXT_STYLE);
    FrameSendMsg(caption, CTL_TEXTML_MSG_SET_EFFECTS, reinterpret_cast<void*>(CINE_CAPTION_MARKUP),
                 nullptr);
    CtlTextMlSetCodedText(caption, text);
    // The timer belongs to the overlay, not to the caption, so its message arrives in
    // GmCinematicEffectsProc, which then removes the caption. A duration of 2500 milliseconds
    // becomes 2.5 seconds.
    FrameSetTimer(o->frameId, GM_CINE_TIMER_CAPTION,
                  float(uint32_t(shown->milliseconds)) / 1000.0f);
}

void CineText(const CineOverlay* o, const UiMsgCineText* t) {
    const char16_t* title = t->title;
    const char16_t* second = t->second;
    // Either text may be null, but one that is given must be valid. A single bad text drops the
    // whole message, and the label already shown stays.
    if ((title && !TextValidateCoded(title)) || (second && !TextValidateCoded(second))) {
        LogMsg(LOG_ERROR, "Cinematic overlay: a text that is not a valid coded text ignored");
        return;
    }
    ShowLabel(o, GmCineLabel{title, second, 0, float(uint32_t(t->milliseconds)) / 1000.0f,
                             CINE_LABEL_COLOR});
}

// Lists the messages whose handlers read through the payload pointer. UI_MSG_CINE_STARTED is left
// out on purpose: its parameter is the value itself, and zero is a meaningful value there.
bool CineNeedsWords(uint32_t msg) {
    switch (msg) {
    case UI_MSG_CINE_VALUE:
    case UI_MSG_CINE_CAPTION:
    case UI_MSG_CINE_TEXT:
    case UI_MSG_CINE_BARS:
    case UI_MSG_CINE_EVENT_7B:
    case UI_MSG_CINE_EVENT_7C:
        return true;
    default:
        return false;
    }
}

void OnUiMessage(CineOverlay* o, uint32_t msg, void* p1) {
    const uintptr_t* w = CineWords(p1);
    if (CineNeedsWords(msg) && !w) {
        LogMsg(LOG_ERROR, "Cinematic overlay: message 0x%x without its payload ignored", msg);
        return;
    }
    switch (msg) {
    case UI_MSG_CINE_VALUE:
        CineSkipCount(o, w);
        break;
    case UI_MSG_CINE_STARTED:
        // The pointer's own bits are the start value; nothing is read through it.
        CineStarted(o, reinterpret_cast<uintptr_t>(p1));
        break;
    case UI_MSG_CINE_CAPTION:
        CineCaption(o, static_cast<const UiMsgCineCaption*>(p1));
        break;
    case UI_MSG_CINE_TEXT:
        CineText(o, static_cast<const UiMsgCineText*>(p1));
        break;
    case UI_MSG_CINE_BARS:
        GmCineSetBars(o, w[0] != 0);
        break;
    case UI_MSG_CINE_STOPPED:
        CineStopped(o);
        break;
    case UI_MSG_CINE_READY:
        // Only disables the button; it stays in place until the stop, or a new start, destroys it.
        if (const uint32_t skip = CineChild(o, GM_CINE_CHILD_BUTTON_SKIP))
            FrameEnable(skip, false);
        break;
    case UI_MSG_CINE_EVENT_7B:
        CineFadeOut(o, CineFloatWord(w[0]));
        break;
    case UI_MSG_CINE_EVENT_7C:
        // The words arrive as seconds, color and texture operation, with the seconds stored as
        // float bits.
        GmCineFadeColor(o, uint32_t(w[1]), uint32_t(w[2]), CineFloatWord(w[0]));
        break;
    case UI_MSG_MISSION_SRV174:
        // Clearing first keeps the key from being registered twice, and leaves it unregistered if
        // the state bit is no longer set.
        FrameClearHotkeys(o->frameId);
        RegisterBarsKey(o->frameId);
        break;
    default:
        break;
    }
}

void CineOverlay::OnCreate(void* const*) {
    CineOverlay* o = this;
    frameId = FrameId();
    FrameSetMouseFlags(frameId, 0, ~0u);
    RegisterBarsKey(frameId);
    // With this style the overlay starts out black, before any cinematic message has arrived.
    if (FrameTestStyles(frameId, GM_CINE_STYLE_BLACK))
        GmCineFadeColor(o, CINE_BLACK, CINE_BLACK_TEX_OP, 0);
    for (uint32_t msg : s_cineMessages)
        FrameRegisterMsg(frameId, msg);
}

} // namespace gmcinematiceffects

using namespace gmcinematiceffects;

void GmCineInstall(const GmCineProcs* procs) {
    s_cineProcs.Install(procs);
}
const GmCineProcs& GmCineSvc() {
    return CineSvc();
}

// Half of the height left over by a 1.85:1 picture, with that leftover held between an eighth and
// a half of the screen. For 1920 by 1080 the leftover is about 42, so the minimum of 135 applies
// and a bar is 67.5. For 1600 by 1200 it is about 335, giving bars of about 168.
float GmCineBarHeight(Coord2f screen) {
    const float w = screen.x, h = screen.y;
    return std::max(h / 8, std::min(h - w / CINE_ASPECT, h / 2)) / 2;
}

// Worked out from the screen alone, so the result is the same whether or not an overlay exists or
// its bars are shown.
void GmCineGetLetterboxMargins(FrameInsets* out) {
    Coord2f screen;
    FrameGetRect(0, nullptr, &screen, nullptr, nullptr);
    const float b = GmCineBarHeight(screen);
    *out = FrameInsets{0, b, 0, b};
}

int GmCinematicEffectsProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
    case FRAME_MSG_DESTROY:
        return UiCtlProc<CineOverlay>(hdr, p1, p2);
    case FRAME_MSG_KEY_DOWN: {
        const auto* key = static_cast<const FrameMsgKey*>(p1);
        // The state bit is asked again here, because it may have changed since the key was
        // registered.
        if (key && key->key == CINE_KEY_BARS && key->modifiers == CINE_KEY_BARS_MODIFIERS &&
            CineSvc().MissionTestStateBit2()) {
            CineOverlay* o = GmCineGetObject(hdr);
            GmCineSetBars(o, !CineChild(o, GM_CINE_CHILD_BAR_BOTTOM));
        }
        return 0;
    }
    case FRAME_MSG_NOTIFY: {
        const auto* n = static_cast<const FrameNotify*>(p1);
        if (n && n->code == GM_CINE_CHILD_BUTTON_SKIP && n->notifyId == CINE_NOTIFY_CLICKED) {
            // Disabled before the request is sent, so a second click cannot send another. The next
            // start creates a fresh button.
            FrameEnable(n->frameId, false);
            CineSvc().SendSkip();
        }
        return 0;
    }
    case FRAME_MSG_TIMER: {
        const auto* t = static_cast<const FrameMsgTimer*>(p1);
        if (t && t->code == GM_CINE_TIMER_CAPTION)
            DestroyCaption(GmCineGetObject(hdr));
        return 0;
    }
    case FRAME_MSG_RECT_CHANGED:
        if (const auto* r = static_cast<const FrameMsgRectChanged*>(p1))
            GmCineLayout(GmCineGetObject(hdr), r->clientSize);
        return 0;
    case FRAME_MSG_MEASURE:
        // The overlay takes all the space it is offered.
        if (const auto* m = static_cast<const FrameMsgMeasure*>(p1))
            *m->result = Coord2f{m->w, m->h};
        return 1;
    default:
        // Messages from this id upward go to OnUiMessage, which ignores those it does not know;
        // lower ones get the common control handling.
        if (hdr->msgId >= UI_MSG_CINE_VALUE) {
            OnUiMessage(GmCineGetObject(hdr), hdr->msgId, p1);
            return 0;
        }
        return UiCtlProc<CineOverlay>(hdr, p1, p2);
    }
}
