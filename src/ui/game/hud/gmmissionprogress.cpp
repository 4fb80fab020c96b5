/*
 * Shows mission progress as a tree of frames: the panel makes a bar per announced id, a bar makes
 * a meter and a label, and a meter makes the progress control that draws the fill. The id travels
 * down as the create parameter, and bars and meters use it to fetch the current entry from the
 * service instead of keeping a copy. Update messages reach them directly and are filtered by id.
 * The panel picks rows or columns during its layout and sends that orientation down before it
 * measures the bars, since their sizes depend on it.
 */
#include "ui/game/hud/gmmissionprogress.h"

#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "controls/ctlprogress.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "game/mission/mscliapi.h"
#include "game/mission/mscliclock.h"
#include "ui/controls/uictlart.h"
#include "ui/controls/uictlprogress.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/root/uitip.h"

#include <atomic>
#include <cmath>

namespace gmmissionprogress {

constexpr uint32_t BAR_STYLES = 0x100;
constexpr uint32_t METER_STYLES = 0x300;
constexpr uint32_t LABEL_STYLES = 0x80300;
constexpr uint32_t CONTROL_STYLES = 128;
constexpr uint32_t ART_BACKGROUND = 143005;
constexpr Coord2u ART_DIMS{32, 32};
constexpr unsigned ART_LAYER = 7;
constexpr float FADE_IN_SECONDS = 0.2f;
constexpr float FADE_OUT_SECONDS = 0.4f;
// Time handed to the spring step; it matters only in the smooth mission.
constexpr float SMOOTH_SECONDS = 0.5f;
constexpr float METER_THICKNESS = 16;
constexpr float METER_MIN_LENGTH = 150;
constexpr float ROW_GAP = 3;
constexpr float COLUMN_GAP = 2;
constexpr FrameInsets LABEL_INSETS = {5, 5, 5, 2}; // left, bottom, right, top
// The two tooltip placements; BarPlaceTip swaps their order depending on the half of the parent
// the bar is in.
constexpr uint32_t TIP_NEAR = 10, TIP_FAR = 12;
constexpr uint32_t FILL_BOTH = FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT;
// Consuming the height makes the label take its share out of the margins, which leaves the rest to
// the meter laid out after it.
constexpr uint32_t LABEL_PLACE = FRAME_MARGINS_LEFT | FRAME_MARGINS_BOTTOM |
                                 FRAME_MARGINS_CONSUME_HEIGHT;

// Used for both registering and unregistering, so a message added here stays paired.
const uint32_t s_progressPanelMessages[] = {UI_MSG_MISSION_PROGRESS_ADDED,
                                    UI_MSG_MISSION_PROGRESS_REMOVED};
// Flags for logging a kind of miss just once. They are shared by the whole module, so after one
// bar has reported a miss, another bar's miss of the same kind is silent.
std::atomic<bool> s_missBarId, s_missEntry;

const GmMissionProgressProcs s_progressDefaults = {
    .missionId = MissionCliGetMissionId,
    .getEntry = MissionCliGetProgressBar,
};
// Never null, because GmMissionProgressSetProcs turns null into the defaults; callers use it
// unchecked.
const GmMissionProgressProcs* s_progressProcs = &s_progressDefaults;

bool SmoothMission() {
    return s_progressProcs->missionId() == GM_MISSION_PROGRESS_SMOOTH_MISSION;
}

// The entry of a bar; false (logged once) when the service no longer holds it.
bool Entry(uint32_t id, MissionProgressBar* out) {
    if (s_progressProcs->getEntry(id, out))
        return true;
    if (UpcallFirstMiss(&s_missEntry))
        LogMsg(LOG_ERROR, "Mission progress: bar %u is not held by the mission service", id);
    return false;
}

// The id in a bar's or meter's create parameter: a pointer to the announcing message's words.
bool CreateId(void* const* record, uint32_t* id) {
    // Both the record and its first element may be null. On failure the caller's id is left as it
    // was, so hasId, not the id's value, tells whether there is one.
    const auto* words = record ? static_cast<const uintptr_t*>(record[0]) : nullptr;
    if (words) {
        *id = uint32_t(words[0]);
        return true;
    }
    if (UpcallFirstMiss(&s_missBarId))
        LogMsg(LOG_ERROR, "Mission progress: a bar made without its id stays empty");
    return false;
}

// State of one meter. The glide is stepped only in the smooth mission; elsewhere the value goes
// straight to the control.
struct ProgressMeter : CUiCtl {
    uint32_t id = 0;
    bool hasId = false;
    uint32_t orientation = GM_MISSION_PROGRESS_HORIZONTAL;
    UiCtlProgressSpring glide{0, 0, 0};

    void OnCreate(void* const* record) override;
    void OnDestroy() override;
    void OnUpdate(const FrameMsgUpdate* u) override;
    void OnLayout(const FrameMsgRectChanged* m) override;
};

// State of one bar. The two half flags remember the last known position, so OnMoved can tell a
// real change from a move within the same quarter.
struct ProgressBarState : CUiCtl {
    uint32_t id = 0;
    bool hasId = false;
    uint32_t orientation = GM_MISSION_PROGRESS_HORIZONTAL;
    bool lowY = false;
    bool leftHalf = false;

    void OnCreate(void* const* record) override;
    void OnDestroy() override;
    void OnUpdateContent(const FrameUpdateContentParams* u) override;
    void OnMoved(const FrameMsgMoved*) override;
    void OnLayout(const FrameMsgRectChanged* m) override;
};

// State of the panel: the half flags choose the corner from which the bars are stacked.
struct ProgressPanel : CUiCtl {
    bool lowY = false;
    bool leftHalf = false;

    void OnCreate(void* const* record) override;
    void OnDestroy() override;
    void OnMoved(const FrameMsgMoved*) override;
    void OnLayout(const FrameMsgRectChanged* m) override;
};

// Turns a fraction into control steps: 0.5 becomes 1024, and 1.5 becomes 3072, since values above
// 1 are not cut here. The comparison is false for NaN, so NaN and negatives give 0. The upper test
// comes before the cast because converting a double too large for uint32_t is undefined.
uint32_t ToScale(float fraction) {
    const float clamped = fraction > 0 ? fraction : 0;
    const double scaled = std::round(double(clamped) * GM_MISSION_PROGRESS_SCALE);
    return scaled >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(scaled);
}

// Pushes the entry's current value, style and colours into the progress control. It runs at
// creation, on a matching update message and on frame updates in the smooth mission. Without an
// id, entry or control it returns early and the control keeps what it last showed.
void MeterApply(uint32_t frameId, ProgressMeter* m) {
    MissionProgressBar e{};
    if (!m->hasId || !Entry(m->id, &e))
        return;
    const uint32_t control = FrameGetChild(frameId, GM_MISSION_PROGRESS_METER_CONTROL);
    if (!control)
        return;
    // Values are the mission service's: a NaN shows as empty.
    const float value = std::isfinite(e.position) ? e.position : 0;
    if (SmoothMission()) {
        // Only the target moves here; the control gets the glide's present value, which OnUpdate
        // advances. A new meter therefore starts at 0 and climbs.
        m->glide.target = value;
        FrameSendMsg(control, CTL_PROGRESS_MSG_SET_CURR,
                     reinterpret_cast<void*>(uintptr_t(ToScale(m->glide.value))), nullptr);
    } else {
        FrameSendMsg(control, CTL_PROGRESS_MSG_SET_CURR,
                     reinterpret_cast<void*>(uintptr_t(ToScale(value))), nullptr);
        // The speed needs the same scaling as the value: a rate of 0.25 becomes 512 steps. A rate
        // that isn't finite counts as standing still.
        const float rate = std::isfinite(e.rate) ? e.rate : 0;
        CtlProgressSetSpeed(control, rate * float(GM_MISSION_PROGRESS_SCALE));
    }
    FrameSendMsg(control, UI_PROGRESS_FILL_MSG_SET_RATE,
                 reinterpret_cast<void*>(uintptr_t(uint32_t(e.style))), nullptr);
    // The colours are passed as pointers into the local entry, so they are valid only until this
    // function returns.
    FrameSendMsg(control, UI_PROGRESS_FILL_MSG_SET_FILL_COLOR, &e.a, nullptr);
    FrameSendMsg(control, UI_PROGRESS_FILL_MSG_SET_BORDER_COLOR, &e.b, nullptr);
}

void BarPlaceTip(uint32_t frameId, const ProgressBarState& b) {
    FrameSetTooltipPlacement(frameId, b.leftHalf ? TIP_FAR : TIP_NEAR,
                             b.leftHalf ? TIP_NEAR : TIP_FAR, Coord2f{0, 0});
}

// Refreshes the label and the tooltip independently. A text that is null or fails validation is
// skipped, so the earlier one stays in place instead of being cleared.
void BarFillTexts(uint32_t frameId, const ProgressBarState& b) {
    MissionProgressBar e{};
    if (!b.hasId || !Entry(b.id, &e))
        return;
    if (const uint32_t label = FrameGetChild(frameId, GM_MISSION_PROGRESS_BAR_LABEL)) {
        if (e.text1 && TextValidateCoded(e.text1))
            CtlTextSetCodedText(label, e.text1);
    }
    if (e.text2 && TextValidateCoded(e.text2)) {
        CArray<char16_t> tip(64);
        TextBufferAppendCoded(&tip, e.text2);
        // The size is given in bytes, hence the multiplication by the character size.
        FrameSetTooltip(frameId, 0, UiTipTextProc, tip.Ptr(),
                        uint32_t(tip.Count() * sizeof(char16_t)));
    }
}

// Views a progress message's parameter as its array of words; the first word is the bar's id.
const uintptr_t* ProgressWords(void* p1) {
    return static_cast<const uintptr_t*>(p1);
}

// Whether the frame's centre lies in the low-y and left halves of its parent.
void Halves(uint32_t frameId, bool* lowY, bool* leftHalf) {
    // The comparisons are strict, so a centred frame counts as neither low nor left: at x 300 with
    // width 200 in a parent 800 wide, the centre is 400 and leftHalf is false.
    Coord2f pos{}, size{}, parent{};
    FrameGetRect(frameId, &pos, &size, &parent, nullptr);
    *lowY = pos.y + size.y / 2 < parent.y / 2;
    *leftHalf = parent.x / 2 > pos.x + size.x / 2;
}

// Stacks the bars in child order from the panel's corner. A panel wider than tall gets rows,
// otherwise columns, including when it is square. From the high-y edge of a panel 100 high, a
// first bar 30 high sits at y 70, the cursor moves to 67, and a second such bar sits at 37.
void ProgressPanelLayout(uint32_t frameId, const ProgressPanel& p, Coord2f size) {
    const bool rows = size.y < size.x;
    float cursor = rows ? (p.lowY ? 0 : size.y) : (p.leftHalf ? 0 : size.x);
    for (uint32_t bar = FrameGetRelative(frameId, FRAME_REL_FIRST_CHILD, 0); bar;
         bar = FrameGetRelative(frameId, FRAME_REL_NEXT_CHILD, bar)) {
        const uint32_t orientation = rows ? GM_MISSION_PROGRESS_HORIZONTAL
                                          : GM_MISSION_PROGRESS_VERTICAL;
        // Must come before FrameMeasure, because the bar and its meter answer the measure message
        // by their orientation.
        FrameSendMsg(bar, GM_MISSION_PROGRESS_MSG_ORIENTATION,
                     reinterpret_cast<void*>(uintptr_t(orientation)), nullptr);
        if (rows) {
            const Coord2f d = FrameMeasure(bar, Coord2f{size.x, 0});
            const float x = p.leftHalf ? 0 : size.x - d.x;
            if (p.lowY) {
                FrameSetRect(bar, Coord2f{x, cursor}, d);
                cursor += d.y + ROW_GAP;
            } else {
                // Here the cursor marks the bar's far edge, so the bar's own height is subtracted
                // before placing it; the column branch does the same with the width.
                FrameSetRect(bar, Coord2f{x, cursor - d.y}, d);
                cursor -= d.y + ROW_GAP;
            }
        } else {
            const Coord2f d = FrameMeasure(bar, Coord2f{0, size.y});
            const float y = p.lowY ? 0 : size.y - d.y;
            if (p.leftHalf) {
                FrameSetRect(bar, Coord2f{cursor, y}, d);
                cursor += d.x + COLUMN_GAP;
            } else {
                FrameSetRect(bar, Coord2f{cursor - d.x, y}, d);
                cursor -= d.x + COLUMN_GAP;
            }
        }
    }
}

void ProgressMeter::OnCreate(void* const* record) {
    const uint32_t frameId = FrameId();
    hasId = CreateId(record, &id);
    FrameSetMouseFlags(frameId, 0, ~0u);
    // The maximum is set before MeterApply sends the first value, which is expressed in that
    // scale.
    if (const uint32_t control =
            FrameCreate(frameId, CONTROL_STYLES, GM_MISSION_PROGRESS_METER_CONTROL,
                        UiCtlProgressFillProc, nullptr, nullptr))
        FrameSendMsg(control, CTL_PROGRESS_MSG_SET_MAX,
                     reinterpret_cast<void*>(uintptr_t(GM_MISSION_PROGRESS_SCALE)), nullptr);
    MeterApply(frameId, this);
    FrameRegisterMsg(frameId, UI_MSG_MISSION_PROGRESS_UPDATED);
    // Frame updates are requested only when there is a glide to advance.
    if (SmoothMission())
        FrameRegisterMsg(frameId, FRAME_MSG_UPDATE);
}
void ProgressMeter::OnDestroy() {
    FrameUnregisterMsg(FrameId(), UI_MSG_MISSION_PROGRESS_UPDATED);
    // Done without asking for the mission, so the cleanup doesn't depend on the answer still being
    // the one OnCreate got.
    FrameUnregisterMsg(FrameId(), FRAME_MSG_UPDATE);
}
void ProgressMeter::OnUpdate(const FrameMsgUpdate* u) {
    if (!u || !SmoothMission())
        return;
    // A zero, negative or non-finite time step leaves the glide alone, but the entry is still
    // applied below. Stepping first lets that call show the new glide value; the target it sets is
    // used from the next step on.
    if (std::isfinite(u->elapsed) && u->elapsed > 0)
        UiCtlProgressSpringStep(&glide, SMOOTH_SECONDS, u->elapsed);
    MeterApply(FrameId(), this);
}
void ProgressMeter::OnLayout(const FrameMsgRectChanged* m) {
    if (m)
        if (const uint32_t control = FrameGetChild(FrameId(), GM_MISSION_PROGRESS_METER_CONTROL))
            FrameSetRect(control, Coord2f{0, 0}, m->clientSize);
}

void ProgressBarState::OnCreate(void* const* record) {
    const uint32_t frameId = FrameId();
    hasId = CreateId(record, &id);
    // This array lives only until OnCreate returns. That is enough, because the meter's own
    // OnCreate copies the id out through CreateId.
    const uintptr_t words[] = {id};
    // A bar without an id passes null, so its meter has none either and both ignore updates.
    FrameCreate(frameId, METER_STYLES, GM_MISSION_PROGRESS_BAR_METER, GmMissionProgressMeterProc,
                hasId ? const_cast<uintptr_t*>(words) : nullptr, nullptr);
    FrameCreate(frameId, LABEL_STYLES, GM_MISSION_PROGRESS_BAR_LABEL, GmMissionProgressLabelProc,
                nullptr, nullptr);
    BarPlaceTip(frameId, *this);
    BarFillTexts(frameId, *this);
    FrameRegisterMsg(frameId, UI_MSG_MISSION_PROGRESS_UPDATED);
}
void ProgressBarState::OnDestroy() {
    FrameUnregisterMsg(FrameId(), UI_MSG_MISSION_PROGRESS_UPDATED);
}
void ProgressBarState::OnUpdateContent(const FrameUpdateContentParams* u) {
    // The background belongs to the layer of the lowest mask bit; updates for other layers draw
    // nothing here.
    if (u && (u->layerMask & 1))
        UiCtlArtGrid(FrameId(), u->clientRect, ART_BACKGROUND, ART_DIMS, UI_ART_TEX, ART_LAYER);
}
void ProgressBarState::OnMoved(const FrameMsgMoved*) {
    bool low = false, left = false;
    Halves(FrameId(), &low, &left);
    // Work is done only when the centre crosses into another half, so ordinary moves cost no new
    // layout.
    if (low != lowY || left != leftHalf) {
        lowY = low;
        leftHalf = left;
        BarPlaceTip(FrameId(), *this);
        FrameInvalidateLayout(FrameId());
    }
}
void ProgressBarState::OnLayout(const FrameMsgRectChanged* m) {
    if (!m)
        return;
    const Coord2f size = m->clientSize;
    Rect2f margins{0, 0, size.x, size.y};
    const uint32_t label = FrameGetChild(FrameId(), GM_MISSION_PROGRESS_BAR_LABEL);
    // The label goes first and shrinks the shared margins, then the meter fills the remainder. As
    // columns the label is skipped and the meter gets the whole client area.
    if (orientation == GM_MISSION_PROGRESS_HORIZONTAL && label)
        FrameLayoutInMargins(label, LABEL_PLACE, &margins, nullptr);
    if (const uint32_t meter = FrameGetChild(FrameId(), GM_MISSION_PROGRESS_BAR_METER))
        FrameLayoutInMargins(meter, FILL_BOTH, &margins, nullptr);
}

void ProgressPanel::OnCreate(void* const*) {
    FrameSetMouseFlags(FrameId(), 0, ~0u);
    for (uint32_t msg : s_progressPanelMessages)
        FrameRegisterMsg(FrameId(), msg);
}
void ProgressPanel::OnDestroy() {
    for (uint32_t msg : s_progressPanelMessages)
        FrameUnregisterMsg(FrameId(), msg);
}
void ProgressPanel::OnMoved(const FrameMsgMoved*) {
    bool low = false, left = false;
    Halves(FrameId(), &low, &left);
    // A change of half changes the edge the stack starts from, so the bars have to be placed
    // again.
    if (low != lowY || left != leftHalf) {
        lowY = low;
        leftHalf = left;
        FrameInvalidateLayout(FrameId());
    }
}
void ProgressPanel::OnLayout(const FrameMsgRectChanged* m) {
    if (m)
        ProgressPanelLayout(FrameId(), *this, m->clientSize);
}

} // namespace gmmissionprogress

using namespace gmmissionprogress;

// Keeps the pointer, not a copy: the caller's table must outlive its use, or be replaced by
// passing null.
void GmMissionProgressSetProcs(const GmMissionProgressProcs* procs) {
    s_progressProcs = procs ? procs : &s_progressDefaults;
}

float GmMissionProgressMeterShown(uint32_t meter) {
    // The class is checked first because the private message below has its meaning only in the
    // meter's procedure. Other frames give 0, as does a meter whose glide was never stepped.
    if (!FrameIsValid(meter) || !FrameHasClass(meter, GmMissionProgressMeterProc))
        return 0;
    const ProgressMeter* m = nullptr;
    FrameSendMsg(meter, FRAME_MSG_EX + 0x7000, &m, nullptr);
    return m ? m->glide.value : 0;
}

// A text control with its own insets; with no place to write them, the query falls through to the
// base like other messages.
int GmMissionProgressLabelProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = CtlTextProc;
        return 0;
    case FRAME_MSG_GET_INSETS:
        if (p2) {
            *static_cast<FrameInsets*>(p2) = LABEL_INSETS;
            return 0;
        }
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// Answers the meter's own messages once its state exists. Until GmCtlFind returns it, and for
// messages not listed here, UiCtlProc does the work.
int GmMissionProgressMeterProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (ProgressMeter* m = GmCtlFind<ProgressMeter>(hdr)) {
        const uint32_t frameId = hdr->frameId;
        switch (hdr->msgId) {
        case FRAME_MSG_EX + 0x7000:
            if (p1)
                *static_cast<const ProgressMeter**>(p1) = m;
            return 0;
        case GM_MISSION_PROGRESS_MSG_ORIENTATION: {
            const uint32_t o = uint32_t(reinterpret_cast<uintptr_t>(p1));
            // The panel sends the orientation on each layout pass, so a repeated value must not
            // request a new size again. Values out of range are ignored.
            if (o < MISSION_PROGRESS_ORIENTATIONS && o != m->orientation) {
                m->orientation = o;
                FrameUpdateSize(frameId);
            }
            return 0;
        }
        case UI_MSG_MISSION_PROGRESS_UPDATED:
            // The message is not addressed to one meter, so the id in its first word decides
            // whether it applies here.
            if (p1 && m->hasId && uint32_t(ProgressWords(p1)[0]) == m->id)
                MeterApply(frameId, m);
            return 0;
        case FRAME_MSG_MEASURE:
            if (p1) {
                // The length follows the offered space but not below the minimum: a row offered
                // 100 answers 150 by 16, one offered 300 answers 300 by 16. Columns swap the axes.
                const auto& q = *static_cast<const FrameMsgMeasure*>(p1);
                *q.result = m->orientation == GM_MISSION_PROGRESS_HORIZONTAL
                                ? Coord2f{std::fmax(q.w, METER_MIN_LENGTH), METER_THICKNESS}
                                : Coord2f{METER_THICKNESS, std::fmax(q.h, METER_MIN_LENGTH)};
            }
            return 1;
        default:
            break;
        }
    }
    return UiCtlProc<ProgressMeter>(hdr, p1, p2);
}

int GmMissionProgressBarProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (ProgressBarState* b = GmCtlFind<ProgressBarState>(hdr)) {
        const uint32_t frameId = hdr->frameId;
        switch (hdr->msgId) {
        case GM_MISSION_PROGRESS_MSG_ORIENTATION: {
            const uint32_t o = uint32_t(reinterpret_cast<uintptr_t>(p1));
            if (o < MISSION_PROGRESS_ORIENTATIONS && o != b->orientation) {
                b->orientation = o;
                // The meter is told too, so that its measure and the bar's agree; the label is
                // shown only in rows.
                if (const uint32_t meter = FrameGetChild(frameId, GM_MISSION_PROGRESS_BAR_METER))
                    FrameSendMsg(meter, GM_MISSION_PROGRESS_MSG_ORIENTATION, p1, nullptr);
                if (const uint32_t label = FrameGetChild(frameId, GM_MISSION_PROGRESS_BAR_LABEL))
                    FrameShow(label, o == GM_MISSION_PROGRESS_HORIZONTAL);
                // Requested separately from the size, since the children are arranged differently
                // even if the bar's size comes out the same.
                FrameInvalidateLayout(frameId);
                FrameUpdateSize(frameId);
            }
            return 0;
        }
        case UI_MSG_MISSION_PROGRESS_UPDATED:
            if (p1 && b->hasId && uint32_t(ProgressWords(p1)[0]) == b->id)
                BarFillTexts(frameId, *b);
            return 0;
        case FRAME_MSG_MEASURE:
            if (p1) {
                const auto& q = *static_cast<const FrameMsgMeasure*>(p1);
                const uint32_t meter = FrameGetChild(frameId, GM_MISSION_PROGRESS_BAR_METER);
                const uint32_t label = FrameGetChild(frameId, GM_MISSION_PROGRESS_BAR_LABEL);
                // A row is as tall as meter and label together: 16 and 20 give 36. A column leaves
                // the hidden label out, so its width is the meter's alone.
                if (b->orientation == GM_MISSION_PROGRESS_HORIZONTAL) {
                    const float mh = meter ? FrameMeasure(meter, Coord2f{q.w, q.h}).y : 0;
                    const float lh = label ? FrameMeasure(label, Coord2f{q.w, q.h}).y : 0;
                    *q.result = Coord2f{q.w, mh + lh};
                } else {
                    const float mw = meter ? FrameMeasure(meter, Coord2f{q.w, q.h}).x : 0;
                    *q.result = Coord2f{mw, q.h};
                }
            }
            return 1;
        default:
            break;
        }
    }
    return UiCtlProc<ProgressBarState>(hdr, p1, p2);
}

int GmMissionProgressProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (GmCtlFind<ProgressPanel>(hdr)) {
        const uint32_t frameId = hdr->frameId;
        switch (hdr->msgId) {
        case UI_MSG_MISSION_PROGRESS_ADDED: {
            if (!p1)
                return 0;
            const uint32_t id = uint32_t(ProgressWords(p1)[0]);
            // A bar's child code is the service's id, so an id announced again finds its present
            // bar and fades that in instead of creating a second one.
            uint32_t bar = FrameGetChild(frameId, id);
            if (!bar) {
                // Passes the message's words on as the create parameter, which is where CreateId
                // looks for the id.
                bar = FrameCreate(frameId, BAR_STYLES, id, GmMissionProgressBarProc, p1, nullptr);
                if (!bar)
                    return 0;
                // Keeps a new bar invisible until its fade begins.
                FrameSetOpacity(bar, 0);
            }
            FrameFadeOpacity(bar, 0, 1, FADE_IN_SECONDS, 0);
            return 0;
        }
        case UI_MSG_MISSION_PROGRESS_REMOVED:
            // The bar is only faded here, not destroyed by this handler; an id with no bar is
            // ignored.
            if (p1)
                if (const uint32_t bar = FrameGetChild(frameId, uint32_t(ProgressWords(p1)[0])))
                    FrameFadeOpacity(bar, 1, 0, FADE_OUT_SECONDS, 0);
            return 0;
        case FRAME_MSG_MEASURE:
            if (p1) {
                // Takes the whole offered size, so the choice between rows and columns follows the
                // shape of the space the panel is given.
                const auto& q = *static_cast<const FrameMsgMeasure*>(p1);
                *q.result = Coord2f{q.w, q.h};
            }
            return 1;
        default:
            break;
        }
    }
    return UiCtlProc<ProgressPanel>(hdr, p1, p2);
}
