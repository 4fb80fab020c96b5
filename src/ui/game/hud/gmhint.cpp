/*
 * Shows a queued hint popup: a text with an optional picture or skill icon beside it, which fades
 * in and stays for a set or a reading time. HintCreate builds the children from the record and
 * leaves the frame transparent, and the queue later calls HintShowItem through s_hintClass to
 * start the fade and the timer. GmHintProc offers each message for an existing Hint to the queue
 * first and to the control's own handlers after that. Measuring and layout find the icon through
 * HintIcon, and HintMoved decides on which side it goes.
 */
#include "ui/game/hud/gmhint.h"

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "base/util/file.h"
#include "controls/ctlimage.h"
#include "controls/ctlmarkupctl.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "gr/material.h"
#include "gr/texturefile.h"
#include "text/coded.h"
#include "agentview/avapi.h"
#include "game/char/chcliapi.h"
#include "ui/controls/uictlsmall.h"
#include "ui/game/skills/controls/gmctlskimage.h"
#include "ui/game/screen/gmapi.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/game/hud/gmqueueitem.h"

#include <algorithm>

namespace gmhint {

constexpr uint32_t HINT_STYLES_ADDED = FRAME_STYLE_POPUP;
constexpr uint32_t HINT_TEXT_STYLES = 0x300;
constexpr uint32_t HINT_PICTURE_STYLES = 0x8000;
constexpr uint32_t HINT_TEXT_STYLE = 7;
constexpr float HINT_PICTURE_SIZE = 96;
constexpr float HINT_SKILL_SIZE = 64;
constexpr float HINT_ICON_GAP = 4;
constexpr float HINT_FADE_SECONDS = 1;
constexpr float HINT_NO_TEXT_SECONDS = 0.001f;
constexpr uint32_t HINT_TEXTURE_FLAGS = 16;
// The picture's material as the other one-layer UI materials make it: layer flags 18,
// material flags 992, the default sort (992 is no sort order: the renderer refuses it).
constexpr uint32_t HINT_TEX_OP = 7;
constexpr uint32_t HINT_LAYER_FLAGS = 18;
constexpr uint32_t HINT_MATERIAL_FLAGS = 992;
constexpr uint32_t HINT_MATERIAL_SORT = GR_SORT_DEFAULT;

struct Hint : CUiCtl {
    // Its seconds hold the time on show, where 0 means not known yet. A record with 2500
    // milliseconds gives 2.5.
    GmQueueItem queue;
    uint32_t kind = 0;
    // Set by HintMoved and read by HintLayout: true puts the icon to the left of the text, false
    // to the right.
    bool leftHalf = false;

    void OnCreate(void* const* record) override;
    void OnMoved(const FrameMsgMoved* m) override;
    void OnLayout(const FrameMsgRectChanged* m) override;
    void OnMeasure(const FrameMsgMeasure* m) override;
};

// Returns 0 for an empty slot, which HintCreate takes as no icon. The second value of the slot has
// to be fetched but is not used.
uint32_t HintSkill(uint32_t agent, uint32_t slot) {
    uint32_t skill = 0, copy = 0;
    CharCliSkillBarGetSlot(agent, slot, &skill, &copy);
    return skill;
}
// Makes a one-layer material from the file, or null if the texture does not load. The caller owns
// the result and must close it, as HintCreate does after handing it to the image.
HANDLE HintMaterial(uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    HGrTexture texture = GrTextureCreateFromFile(path, HINT_TEXTURE_FLAGS);
    if (!texture)
        return nullptr;
    // The material call takes its per-layer values as arrays, so the constants need addressable
    // copies; with one layer, a pointer to a single value is enough.
    const uint32_t op = HINT_TEX_OP, layerFlags = HINT_LAYER_FLAGS;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr,
                                            HINT_MATERIAL_FLAGS, HINT_MATERIAL_SORT);
    HandleClose(texture);
    return material;
}
constexpr GmHintProcs s_hintDefaults = {
    .ControlledAgent = AvGetControlledAgent,
    .SkillBarSkill = HintSkill,
    .PictureMaterial = HintMaterial,
    .SkillIcon = SkillImageProc,
};
// Initialised at compile time, so it is usable from other static initialisers whatever order they
// run in.
constinit CUpcall<GmHintProcs> s_hintProcs(&s_hintDefaults);

void HintCreate(uint32_t frameId, Hint* h, const UiMsgHint* record) {
    if (!record) {
        LogMsg(LOG_ERROR, "Hint: made without its record; it never shows");
        GmQueueItemStayOut(frameId);
        return;
    }
    const GmHintProcs& p = s_hintProcs.Get();
    h->kind = uint32_t(record->kind);
    // A time from the record stands; without one the text's reading time is taken.
    h->queue.seconds = float(uint32_t(record->milliseconds)) / 1000.0f;
    FrameSetTextStyle(frameId, HINT_TEXT_STYLE);
    // Kinds in this range name a skill bar slot: GM_HINT_KIND_SKILL_FIRST + 3 reads slot 3 of the
    // controlled agent. The range test must come before the subtraction, which would wrap for
    // smaller kinds. Such a hint ignores the record's picture, even when the slot is empty.
    if (h->kind >= GM_HINT_KIND_SKILL_FIRST && h->kind <= GM_HINT_KIND_SKILL_LAST) {
        const uint32_t skill = p.SkillBarSkill(p.ControlledAgent(), h->kind - GM_HINT_KIND_SKILL_FIRST);
        if (skill) {
            const uint32_t icon =
                FrameCreate(frameId, 0, GM_HINT_CHILD_SKILL, p.SkillIcon, nullptr, nullptr);
            if (icon) {
                FrameSetMouseFlags(icon, 0, ~0u);
                FrameSendMsg(icon, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL,
                             reinterpret_cast<void*>(uintptr_t(skill)), nullptr);
            }
        }
    } else if (record->pictureFileId) {
        // A picture that cannot be loaded leaves the hint without one.
        if (HANDLE material = p.PictureMaterial(uint32_t(record->pictureFileId))) {
            const uint32_t image = FrameCreate(frameId, HINT_PICTURE_STYLES, GM_HINT_CHILD_PICTURE,
                                               CtlImgProc, nullptr, nullptr);
            if (image) {
                const float size[2] = {HINT_PICTURE_SIZE, HINT_PICTURE_SIZE};
                const float origin[2] = {0, 0};
                CtlImgSetImage(image, material, size, size, origin);
            }
            HandleClose(material);
        } else {
            LogMsg(LOG_ERROR, "Hint: picture %u cannot be shown",
                   uint32_t(record->pictureFileId));
        }
    }
    const char16_t* text = record->text;
    // Checked before the text control sees it. A bad text is then handled like a missing one, so
    // the hint still gets a time below and does not wait for a text that never decodes.
    if (text && !TextValidateCoded(text)) {
        LogMsg(LOG_ERROR, "Hint: the text is not a valid coded text; none shown");
        text = nullptr;
    }
    if (text) {
        const uint32_t child = FrameCreate(frameId, HINT_TEXT_STYLES, GM_HINT_CHILD_TEXT,
                                           CtlTextMlProc, const_cast<char16_t*>(text), nullptr);
        if (child)
            FrameSetMouseFlags(child, 0, ~0u);
    } else if (h->queue.seconds == 0) {
        // No text is ever decoded to give a time: the hint shows just for its fade.
        h->queue.seconds = HINT_NO_TEXT_SECONDS;
    }
    // The frame has to exist while it waits, because its text is decoded there to give the reading
    // time. It stays transparent until HintShow.
    FrameSetOpacity(frameId, 0);
}

// Puts the hint on screen. The shown flag is set first, so whatever the broadcast or the
// activation sets off finds it already set.
void HintShow(uint32_t frameId, Hint* h) {
    h->queue.shown = true;
    FrameKillTimer(frameId, GM_HINT_TIMER);
    FrameFadeOpacity(frameId, 0, 1, HINT_FADE_SECONDS, 0);
    // The added 1 is the length of the fade in, so a hint of 4 seconds stays fully visible for 4
    // and the timer fires after 5. It must change together with HINT_FADE_SECONDS.
    FrameSetTimer(frameId, GM_HINT_TIMER, h->queue.seconds + 1);
    FrameBroadcastMsg(UI_MSG_HINT_SHOWN, reinterpret_cast<void*>(uintptr_t(h->kind)), nullptr);
    FrameActivate(frameId);
}

// The queue hands back the item pointer given to GmQueueItemDispatch, so that argument must be a
// Hint for this cast to hold.
void HintShowItem(uint32_t frameId, void* item) {
    HintShow(frameId, static_cast<Hint*>(item));
}
constexpr GmQueueItemClass s_hintClass = {GM_HINT_CHILD_TEXT, CTL_TEXTML_NOTIFY_DECODED, true, 0,
                                          GM_HINT_TIMER, HintShowItem};

// The icon beside the text: the picture or the skill icon, with its side length.
uint32_t HintIcon(uint32_t frameId, float* size) {
    if (const uint32_t picture = FrameGetChild(frameId, GM_HINT_CHILD_PICTURE)) {
        *size = HINT_PICTURE_SIZE;
        return picture;
    }
    *size = HINT_SKILL_SIZE;
    return FrameGetChild(frameId, GM_HINT_CHILD_SKILL);
}

// The icon goes to the bottom corner on the chosen side, the text to the top of the remaining
// width. With a picture at width 400, the left form puts the icon at 0 and the text at 100; the
// right form puts the text at 0 and the icon at 304. Both give the text 300.
void HintLayout(uint32_t frameId, const Hint& h, Coord2f size) {
    float side = 0;
    float used = 0;
    if (const uint32_t icon = HintIcon(frameId, &side)) {
        FrameSetRect(icon, Coord2f{h.leftHalf ? 0 : size.x - side, size.y - side},
                     Coord2f{side, side});
        used = side + HINT_ICON_GAP;
    }
    if (const uint32_t text = FrameGetChild(frameId, GM_HINT_CHILD_TEXT)) {
        // Held at 0 or more, since a frame narrower than icon and gap would give the text a
        // negative width.
        const float width = std::max(size.x - used, 0.0f);
        const Coord2f d = FrameMeasure(text, Coord2f{width, 0});
        FrameSetRect(text, Coord2f{h.leftHalf ? used : 0, 0}, Coord2f{width, d.y});
    }
}

// Takes off the same icon width and gap as HintLayout; otherwise the text would wrap differently
// there and not fit the measured height. With a skill icon and width 300 the text is measured at
// 232, and a text of 200 by 40 gives 268 by 64.
Coord2f HintMeasure(uint32_t frameId, float width) {
    float side = 0;
    Coord2f out{0, 0};
    if (HintIcon(frameId, &side)) {
        out.x = side + HINT_ICON_GAP;
        out.y = side;
    }
    if (const uint32_t text = FrameGetChild(frameId, GM_HINT_CHILD_TEXT)) {
        const Coord2f d = FrameMeasure(text, Coord2f{std::max(width - out.x, 0.0f), 0});
        out.x += d.x;
        out.y = std::max(out.y, d.y);
    }
    return out;
}

void HintMoved(uint32_t frameId, Hint* h, const FrameMsgMoved& m) {
    // The position is relative to the parent, so the centre is converted to the coordinates of
    // frame 0 before it is compared with that frame's width.
    const Coord2f centre =
        FrameConvertPoint(FrameGetParent(frameId),
                          Coord2f{m.pos.x + m.size.x / 2, m.pos.y + m.size.y / 2}, 0);
    Coord2f screen{0, 0};
    FrameGetRect(0, nullptr, &screen, nullptr, nullptr);
    const bool left = centre.x < screen.x / 2;
    // Layout is invalidated on a change of side alone, so moving within one half costs no new
    // layout. A centre exactly in the middle counts as the right half.
    if (left != h->leftHalf) {
        h->leftHalf = left;
        FrameInvalidateLayout(frameId);
    }
}

void Hint::OnCreate(void* const* record) {
    // The record is the first element of the creation parameters. Missing parameters and an empty
    // first element both end in the logged case of HintCreate.
    HintCreate(FrameId(), this, record ? static_cast<const UiMsgHint*>(record[0]) : nullptr);
}
void Hint::OnMoved(const FrameMsgMoved* m) {
    if (m)
        HintMoved(FrameId(), this, *m);
}
void Hint::OnLayout(const FrameMsgRectChanged* m) {
    if (m)
        HintLayout(FrameId(), *this, m->clientSize);
}
void Hint::OnMeasure(const FrameMsgMeasure* m) {
    if (m && m->result)
        *m->result = HintMeasure(FrameId(), m->w);
}

} // namespace gmhint

using namespace gmhint;

// The table is read while a hint is being created, so a new one affects hints made afterwards and
// not those that already have their children.
void GmHintInstall(const GmHintProcs* procs) {
    s_hintProcs.Install(procs);
}

// The base class query concerns the class and not one hint, so it is answered before any Hint is
// looked up. The style is added with an or, which keeps the styles the creator asked for.
int GmHintProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS) {
        if (auto* q = static_cast<FrameBaseQuery*>(p1)) {
            q->baseProc = UiCtlHintProc;
            q->baseFlags = UI_HINT_CLOSE;
            if (q->styles)
                *q->styles |= HINT_STYLES_ADDED;
        }
        return 0;
    }
    // A frame without a Hint skips the queue and goes straight to UiCtlProc. When the queue has
    // used up a message, the 1 returned here keeps it from the control's handlers.
    if (Hint* h = GmCtlFind<Hint>(hdr);
        h && GmQueueItemDispatch(hdr, p1, p2, &h->queue, h, s_hintClass))
        return 1;
    return UiCtlProc<Hint>(hdr, p1, p2);
}
