/*
 * Runs a control made of an icon, a timed bar and glow children that it creates when an action
 * ends. SkillProgressProc answers child notifications and the control's own messages, finds the
 * ProgProgress state for them, and hands the rest to UiCtlProc. A start message gives the bar a
 * maximum, a value and a speed, and the bar then counts by itself. When the bar reports that it is
 * done, this code just passes the news to the parent; the completed look and its glow wait for a
 * COMPLETED message. Each glow is a frame of a second class, SkillGlowProc, with its own state and
 * fade timer.
 */
#include "ui/game/skills/controls/gmctlskprogress.h"

#include "base/rtl/log.h"
#include "base/util/file.h"
#include "controls/ctlprogress.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "const/const.h"
#include "ui/controls/uictlart.h"
#include "ui/controls/uictlprogress.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/game/skills/controls/gmctlskimage.h"
#include "ui/game/skills/gmtipskill.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace gmctlskprogress {

// The bar's speed in units per second. It has to match the unit of GmSkillProgressMax, or the bar
// would not fill in the given time.
constexpr float PROG_MS_PER_SECOND = 1000.0f;
constexpr int32_t PROG_LAYER_BAR = 0, PROG_LAYER_ICON = 1;
// A content layer inside the glow's own frame, used both as the bit tested in layerMask and as the
// target of the drawing. It is separate from ProgGlow::layer, which goes to FrameSetLayer.
constexpr unsigned PROG_GLOW_CONTENT_LAYER = 4;
constexpr uint32_t PROG_CHILD_NOTIFY = 5;
constexpr uint32_t PROG_TIP_PLACEMENT = 3, PROG_TIP_VALUE_ABOVE = 10, PROG_TIP_VALUE_BELOW = 3;
constexpr uint32_t PROG_GLOW_TIMER = 0;

// Pairs a glow's create parameter with the layer its frame gets once it exists.
struct ProgGlow {
    int32_t layer;
    GmSkillGlowCreate create;
};
constexpr float PROG_INF = std::numeric_limits<float>::infinity();
// The values follow the field order of GmSkillGlowCreate: art file, art size, insets left, top,
// right and bottom, fade-in seconds, opacity, fade-out seconds. This one rises to 0.8 in 0.2 s and
// then fades for 1.1 s.
constexpr ProgGlow PROG_GLOW_DONE = {4, {155927, 16, 16, 8, 4, 8, 4, 0.2f, 0.8f, 1.1f}};
constexpr ProgGlow PROG_GLOW_STOP = {3, {155929, 16, 16, 8, 4, 8, 4, 0.2f, 1.0f, 0.7f}};
constexpr ProgGlow PROG_GLOW_STOP_WIDE = {2, {155931, 16, 16, 8, 4, 8, 4, 1.3f, 0.7f, 2.5f}};

struct ProgProgress : CUiCtl {
    uint32_t frameId = 0;
    // Kept as given, even for an id without a record, and returned unchanged by GET_SKILL.
    uint32_t skill = 0;
    // The side last applied: true while the control's centre is below the middle of the screen.
    // ProgMoved compares against it to notice a change.
    bool tipSide = false;

    void OnCreate(void* const* record) override;
    void OnLayout(const FrameMsgRectChanged* m) override;
    void OnMoved(const FrameMsgMoved*) override;
};

// Carries a plain number in a message's pointer parameter; the pointer is not meant to be
// followed.
void* PROG_W(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}
bool ProgBarOnly(uint32_t frameId) {
    return FrameTestStyles(frameId, GM_SKILL_PROGRESS_STYLE_BAR_ONLY) != 0;
}
uint32_t ProgBar(uint32_t frameId) {
    return FrameGetChild(frameId, GM_SKILL_PROGRESS_CHILD_BAR);
}

// Measures the bar first, because GmSkillProgressArrange needs its height, then applies the rects.
// Children are looked up by code on each call, and one that does not exist is skipped, so the same
// path serves the bar-only style and a control without glows.
void ProgLayout(const ProgProgress& p, Coord2f size) {
    const uint32_t bar = ProgBar(p.frameId);
    const float barHeight = bar ? FrameMeasure(bar, size).y : 0.0f;
    const GmSkillProgressLayout l = GmSkillProgressArrange(size.x, size.y, barHeight, p.tipSide);
    // Turns corner coordinates into the position and size that FrameSetRect takes: {40, 15, 200,
    // 25} becomes position (40, 15) and size (160, 10).
    auto place = [](uint32_t child, const Rect2f& r) {
        if (child)
            FrameSetRect(child, Coord2f{r.x0, r.y0}, Coord2f{r.x1 - r.x0, r.y1 - r.y0});
    };
    place(bar, l.bar);
    place(FrameGetChild(p.frameId, GM_SKILL_PROGRESS_CHILD_ICON), l.icon);
    // Relies on the glow codes being consecutive, 1 to 3. The glows share the icon's square.
    for (uint32_t code = GM_SKILL_PROGRESS_CHILD_GLOW_DONE;
         code <= GM_SKILL_PROGRESS_CHILD_GLOW_STOP_WIDE; ++code)
        place(FrameGetChild(p.frameId, code), l.icon);
    // The offset runs from the icon's lower left corner to the bar's. For a 40 x 40 control with a
    // bar 10 high and tipSide false it is (0, -10).
    if (const uint32_t icon = FrameGetChild(p.frameId, GM_SKILL_PROGRESS_CHILD_ICON))
        FrameSetTooltipPlacement(icon, PROG_TIP_PLACEMENT,
                                 p.tipSide ? PROG_TIP_VALUE_BELOW : PROG_TIP_VALUE_ABOVE,
                                 Coord2f{l.bar.x0 - l.icon.x0, l.bar.y0 - l.icon.y0});
}

// Lays out again at the current size, for a change of tipSide that brings no new size with it.
void ProgRelayout(const ProgProgress& p) {
    Coord2f size{};
    FrameGetRect(p.frameId, nullptr, &size, nullptr, nullptr);
    ProgLayout(p, size);
}

// Replaces any glow already under this code, so a repeated event restarts the fade and there is at
// most one frame per code. A glow that has faded out stays as a transparent child until it is
// replaced here.
void ProgShowGlow(uint32_t frameId, uint32_t code, const ProgGlow& glow) {
    if (ProgBarOnly(frameId))
        return;
    if (const uint32_t old = FrameGetChild(frameId, code))
        FrameDestroy(old);
    // The glow's OnCreate copies these values into its own state, so the local need not outlive
    // this call.
    GmSkillGlowCreate create = glow.create;
    if (const uint32_t g = FrameCreate(frameId, 0, code, SkillGlowProc, &create, nullptr))
        FrameSetLayer(g, glow.layer);
}

// Sets the maximum, rewinds to 0, then sets the speed: 1.5 s gives a maximum of 1500, reached at
// 1000 per second. A null duration is logged and leaves the bar as it was.
void ProgStart(const ProgProgress& p, const float* seconds) {
    const uint32_t bar = ProgBar(p.frameId);
    if (!bar)
        return;
    if (!seconds) {
        LogMsg(LOG_ERROR, "Skill progress %u: start without a duration", p.frameId);
        return;
    }
    FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_MAX, PROG_W(GmSkillProgressMax(*seconds)), nullptr);
    FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_CURR, PROG_W(0), nullptr);
    float speed = PROG_MS_PER_SECOND;
    FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_SPEED, &speed, nullptr);
    FrameSendMsg(bar, UI_PROGRESS_ACTION_MSG_SET_SKIN, PROG_W(GM_SKILL_PROGRESS_MODE_RUNNING),
                 nullptr);
}

// The glow is shown before the bar is looked up, so it does not depend on there being a bar.
// Without atOnce the bar keeps its value and speed and just changes its look.
void ProgCompleted(const ProgProgress& p, bool atOnce) {
    ProgShowGlow(p.frameId, GM_SKILL_PROGRESS_CHILD_GLOW_DONE, PROG_GLOW_DONE);
    const uint32_t bar = ProgBar(p.frameId);
    if (!bar)
        return;
    // The speed goes to 0 first so that the bar stops counting, then the value jumps to the
    // maximum read back from the bar itself.
    if (atOnce) {
        float stop = 0;
        FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_SPEED, &stop, nullptr);
        uint32_t max = 0;
        FrameSendMsg(bar, CTL_PROGRESS_MSG_GET_MAX, nullptr, &max);
        FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_CURR, PROG_W(max), nullptr);
    }
    FrameSendMsg(bar, UI_PROGRESS_ACTION_MSG_SET_SKIN, PROG_W(GM_SKILL_PROGRESS_MODE_DONE),
                 nullptr);
    FrameSendMsg(bar, UI_PROGRESS_ACTION_MSG_HIGHLIGHT_1, nullptr, nullptr);
}

// Stopping by speed alone leaves the bar at the value it had reached; the next ProgStart rewinds
// it. Two glows with different layers and fade times are shown together.
void ProgInterrupted(const ProgProgress& p) {
    if (const uint32_t bar = ProgBar(p.frameId)) {
        float stop = 0;
        FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_SPEED, &stop, nullptr);
    }
    ProgShowGlow(p.frameId, GM_SKILL_PROGRESS_CHILD_GLOW_STOP, PROG_GLOW_STOP);
    ProgShowGlow(p.frameId, GM_SKILL_PROGRESS_CHILD_GLOW_STOP_WIDE, PROG_GLOW_STOP_WIDE);
    if (const uint32_t bar = ProgBar(p.frameId)) {
        FrameSendMsg(bar, UI_PROGRESS_ACTION_MSG_SET_SKIN, PROG_W(GM_SKILL_PROGRESS_MODE_IDLE),
                     nullptr);
        FrameSendMsg(bar, UI_PROGRESS_ACTION_MSG_HIGHLIGHT_0, nullptr, nullptr);
    }
}

// Skill 0 means no skill: it is not logged and the caption parameter is null. A nonzero id without
// a record is logged, but is still stored and sent to the icon and its tooltip.
void ProgSetSkill(ProgProgress* p, uint32_t skill) {
    p->skill = skill;
    // The range is checked before the lookup, so ConstSkillGet is not asked for an id of SKILLS or
    // more.
    const ConstSkillData* s = skill && skill < SKILLS ? ConstSkillGet(skill) : nullptr;
    if (skill && !s)
        LogMsg(LOG_ERROR, "Skill progress: skill %u has no record", skill);
    if (const uint32_t icon = FrameGetChild(p->frameId, GM_SKILL_PROGRESS_CHILD_ICON)) {
        FrameSendMsg(icon, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, PROG_W(skill), nullptr);
        const TipSkillMsgCreate tip = {skill, 0, TipSkillMsgCreate::POWER_RANGE, 0, 0};
        FrameSetTooltip(icon, 0, GmTipSkillProc, &tip, sizeof tip);
    }
    if (const uint32_t bar = ProgBar(p->frameId))
        FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_CAPTION,
                     const_cast<char16_t*>(s ? TextEncodeId(s->name) : nullptr), nullptr);
}

// Creates the lasting children; glows come later. The bar-only style leaves out the icon, which is
// why the other functions test for a zero child id. The icon gets layer 1 and the bar layer 0.
void ProgBuild(ProgProgress* p) {
    const uint32_t id = p->frameId;
    if (!ProgBarOnly(id))
        if (const uint32_t icon =
                FrameCreate(id, 0, GM_SKILL_PROGRESS_CHILD_ICON, SkillImageProc, nullptr, nullptr))
            FrameSetLayer(icon, PROG_LAYER_ICON);
    if (const uint32_t bar = FrameCreate(id, 0, GM_SKILL_PROGRESS_CHILD_BAR,
                                         UiCtlProgressActionProc, nullptr, nullptr)) {
        FrameSetLayer(bar, PROG_LAYER_BAR);
        FrameSetMouseFlags(bar, 0, ~0u);
    }
}

// The tooltip goes below while the control sits in the lower half of the screen (y up).
void ProgMoved(ProgProgress* p) {
    const Rect2f r = FrameGetOuterRect(p->frameId);
    // Compares centres: on a screen 1080 high, a control from 100 to 160 has its centre at 130,
    // below 540, so the flag is true.
    const bool side = (r.y0 + r.y1) / 2 < FrameGetScreenSize().y / 2;
    // Moves within the same half of the screen end here without a new layout.
    if (side == p->tipSide)
        return;
    p->tipSide = side;
    ProgRelayout(*p);
}

struct ProgGlowState : CUiCtl {
    uint32_t frameId = 0;
    // Stays zeroed when OnCreate refuses the parameter; an artFile of 0 then tells OnUpdateContent
    // to draw nothing.
    GmSkillGlowCreate create{};

    void OnCreate(void* const* record) override;
    void OnUpdateContent(const FrameUpdateContentParams* u) override;
};

void ProgProgress::OnCreate(void* const*) {
    frameId = FrameId();
    ProgBuild(this);
}
void ProgProgress::OnLayout(const FrameMsgRectChanged* m) {
    if (m)
        ProgLayout(*this, m->clientSize);
}
void ProgProgress::OnMoved(const FrameMsgMoved*) {
    ProgMoved(this);
}

void ProgGlowState::OnCreate(void* const* record) {
    frameId = FrameId();
    FrameSetMouseFlags(frameId, 0, ~0u);
    const auto* c = record ? static_cast<const GmSkillGlowCreate*>(record[0]) : nullptr;
    if (!c || !c->artFile) {
        LogMsg(LOG_ERROR, "Skill glow %u: no art file; nothing is drawn", frameId);
        return;
    }
    // Copied because the drawing and the fade-out timer need the values after creation has ended.
    create = *c;
    FrameFadeOpacity(frameId, 0.0f, c->opacity, c->fadeInSeconds, 0);
    // The timer fires when the fade-in ends, so the fade-out follows directly: with 0.2 s in and
    // 1.1 s out the glow is gone after about 1.3 s. An infinite fade-out sets no timer and the
    // glow stays at its opacity.
    if (c->fadeOutSeconds != PROG_INF)
        FrameSetTimer(frameId, PROG_GLOW_TIMER, c->fadeInSeconds);
}
void ProgGlowState::OnUpdateContent(const FrameUpdateContentParams* u) {
    // Draws just when the update asks for the glow's content layer and a usable parameter was
    // stored.
    if (create.artFile && u && (u->layerMask & (1u << PROG_GLOW_CONTENT_LAYER))) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(create.artFile, path);
        const GmSkillGlowCreate& c = create;
        // FrameInsets is filled as left, bottom, right, top, while GmSkillGlowCreate stores left,
        // top, right, bottom. Keep the named fields here; copying by position would swap top and
        // bottom.
        FrameSetLayerArtGrid(frameId, u->clientRect,
                             FrameInsets{c.insetLeft, c.insetBottom, c.insetRight, c.insetTop},
                             path, Coord2u{c.artWidth, c.artHeight}, UI_ART_TEX.op,
                             UI_ART_TEX.flags, PROG_GLOW_CONTENT_LAYER, nullptr);
    }
}

} // namespace gmctlskprogress
using namespace gmctlskprogress;

uint32_t GmSkillProgressMax(float seconds) {
    // Written as a negation so that a NaN also gives 0; a test for seconds <= 0 would let it
    // through to the integer cast, which is undefined for NaN.
    if (!(seconds > 0))
        return 0;
    // Rounds up, so a tiny positive duration still gives at least 1. The float's own error counts
    // too: 1.1f lies slightly above 1.1 and gives 1101. Infinity and values past the signed 32-bit
    // range are capped before the cast.
    const double ms = std::ceil(double(seconds) * PROG_MS_PER_SECOND);
    return ms >= double(INT32_MAX) ? uint32_t(INT32_MAX) : uint32_t(ms);
}

// With a bar 10 high, a 200 x 40 control puts the icon at {0, 0, 40, 40} and the bar beside it at
// {40, 15, 200, 25}. A 40 x 40 control puts the bar under the icon at {0, -10, 40, 0}, or above it
// at {0, 40, 40, 50} with tipSide, both outside the control's own rect.
GmSkillProgressLayout GmSkillProgressArrange(float w, float h, float barHeight, bool tipSide) {
    const float side = std::min(w, h);
    GmSkillProgressLayout l{};
    // The icon at the top left (y grows upward).
    l.icon = Rect2f{0, h - side, side, h};
    // The test of h keeps a zero height out of the division. A ratio of exactly
    // GM_SKILL_PROGRESS_WIDE still stacks the bar.
    if (h > 0 && w / h > GM_SKILL_PROGRESS_WIDE) {
        // Beside the icon the bar may not be taller than the control; the stacked cases use the
        // measured height as it is.
        const float bh = std::min(barHeight, h);
        const float y0 = (h - bh) / 2;
        l.bar = Rect2f{side, y0, w, y0 + bh};
    } else if (tipSide) {
        l.bar = Rect2f{0, h, side, h + barHeight};
    } else {
        l.bar = Rect2f{0, l.icon.y0 - barHeight, side, l.icon.y0};
    }
    return l;
}

int SkillProgressProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Notifications and the control's own messages are answered here; nothing below sees them.
    switch (hdr->msgId) {
    case FRAME_MSG_NOTIFY:
        if (const auto* n = static_cast<const FrameNotify*>(p1)) {
            // Checked first and for any child, so a 5 from the bar also goes up as 7. The done
            // notification counts only from the bar; others are dropped. Both parameters are
            // passed on unchanged.
            if (n->notifyId == PROG_CHILD_NOTIFY)
                FrameNotifyParent(hdr->frameId, GM_SKILL_PROGRESS_NOTIFY_CHILD, n->param1,
                                  n->param2);
            else if (n->code == GM_SKILL_PROGRESS_CHILD_BAR &&
                     n->notifyId == CTL_PROGRESS_NOTIFY_DONE)
                FrameNotifyParent(hdr->frameId, GM_SKILL_PROGRESS_NOTIFY_DONE, n->param1,
                                  n->param2);
        }
        return 0;
    case GM_SKILL_PROGRESS_MSG_COMPLETED:
    case GM_SKILL_PROGRESS_MSG_COMPLETED_AT_ONCE:
        if (const ProgProgress* p = GmCtlFind<ProgProgress>(hdr))
            ProgCompleted(*p, hdr->msgId == GM_SKILL_PROGRESS_MSG_COMPLETED_AT_ONCE);
        return 0;
    case GM_SKILL_PROGRESS_MSG_INTERRUPTED:
        if (const ProgProgress* p = GmCtlFind<ProgProgress>(hdr))
            ProgInterrupted(*p);
        return 0;
    case GM_SKILL_PROGRESS_MSG_GET_SKILL:
        // Without a state or an out pointer nothing is written, so the caller's variable keeps its
        // value.
        if (const ProgProgress* p = GmCtlFind<ProgProgress>(hdr); p && p2)
            *static_cast<uint32_t*>(p2) = p->skill;
        return 0;
    case GM_SKILL_PROGRESS_MSG_SET_SKILL:
        if (ProgProgress* p = GmCtlFind<ProgProgress>(hdr))
            ProgSetSkill(p, uint32_t(uintptr_t(p1)));
        return 0;
    case GM_SKILL_PROGRESS_MSG_START:
        if (const ProgProgress* p = GmCtlFind<ProgProgress>(hdr))
            ProgStart(*p, static_cast<const float*>(p1));
        return 0;
    default:
        return UiCtlProc<ProgProgress>(hdr, p1, p2);
    }
}

int SkillGlowProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // The timer set in OnCreate is the one this code puts on a glow, so its id is not checked. The
    // fade starts from the stored opacity, where the fade-in ended.
    if (hdr->msgId == FRAME_MSG_TIMER) {
        if (const ProgGlowState* g = GmCtlFind<ProgGlowState>(hdr))
            FrameFadeOpacity(hdr->frameId, g->create.opacity, 0.0f, g->create.fadeOutSeconds, 0);
        return 0;
    }
    return UiCtlProc<ProgGlowState>(hdr, p1, p2);
}
