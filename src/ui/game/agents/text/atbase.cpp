/*
 * Places texts over agents on the screen and keeps those derived from AtAvoid from covering one
 * another. Once per pass AgentTextAvoidUpdate has every registered text project its agent and
 * compute a rect and a frame position, sorts the visible ones by vertical centre, pushes
 * overlapping ones apart and only then moves the frames. The registry is filled by the AtAvoid
 * constructor and emptied by OnDestroy, so its raw pointers are good only while that pairing
 * holds. AtAnswer handles the messages all kinds share, and outside services are reached through
 * the installed AtProcs table.
 */
#include "ui/game/agents/text/atbase.h"

#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/handle.h"
#include "base/rtl/upcall.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "gr/prim.h"
#include "gr/xform.h"
#include "agentview/avapi.h"
#include "pref/pref.h"
#include "ui/game/agents/text/atballoon.h"
#include "ui/game/agents/text/atfloat.h"
#include "ui/game/agents/text/atname.h"
#include "ui/game/camera/gmcam.h"
#include "ui/game/agents/gmagentdoll.h"
#include "ui/game/screen/gminput.h"

namespace atbase {

// Added once to the whole width and height, so each side gets 1.5.
constexpr float MARGIN = 3.0f;
constexpr float HEAD_GAP = 12.0f;
constexpr float FEET_LIFT = 2.0f;
constexpr uint32_t BACKGROUND_COLOURS[2] = {0x40000000u, 0x80000000u};
constexpr uint32_t BACKGROUND_MATERIAL_FLAGS = 0x3E0;
constexpr unsigned BACKGROUND_LAYER = 0;
constexpr uint32_t AT_MSG_GET_OBJECT = 0x7F;
constexpr float NAME_AREA_MARGIN = 10.0f;

constexpr AtProcs s_defaults = {
    .dollProc = GmAgentDollProc,
    .PrefGetFlag = PrefGetFlag,
    .PrefGetValue = PrefGetValue,
    .AvValidate = AvValidate,
    .AvGetPosition = AvGetPosition,
    .AvGetHeight = AvGetHeight,
};
// constinit has the table set up before any dynamic initialisation runs, so static constructors
// elsewhere can already use it.
constinit CUpcall<AtProcs> s_procs(&s_defaults);

HANDLE s_backgroundMaterial[2];
// The avoiding texts in the order they were made; the pass sorts a copy every frame.
CArray<AtAvoid*> s_registry;
// Scratch arrays of the avoidance pass, kept between frames to reuse their storage. Index i means
// the same text in all four while the pass runs.
CArray<AtAvoid*> s_sorted;
CArray<float> s_centres;
CArray<Rect2f*> s_rects;
CArray<float*> s_ys;

bool Hidden(const AtBase& t) {
    return (t.flags & AT_FLAG_HIDDEN) != 0;
}

// The flag mirrors the frame's shown state, so FrameShow is called on a change and not every
// frame. A new text starts with the flag set.
void Hide(AtBase* t) {
    if (!Hidden(*t)) {
        t->flags |= AT_FLAG_HIDDEN;
        FrameShow(t->FrameId(), false);
    }
}

// Projects the agent's overhead point; places `anchor` in the parent frame when visible.
bool Project(AtBase* t) {
    Coord3f p = {};
    const AtProcs& svc = s_procs.Get();
    if (!t->agent || !svc.AvValidate(t->agent) || !svc.AvGetPosition(&p, t->agent)) {
        Hide(t);
        return false;
    }
    // The anchor is raised in world space, before the view and projection transforms, so the gap
    // over the head shrinks with distance as the agent does.
    p.z = AtAnchorZ(p.z, svc.AvGetHeight(t->agent), t->flags);
    GrTransformPoints(GR_TRANSFORM_VIEW, false, 1, &p);
    GrTransformPoints(GR_TRANSFORM_PROJECTION, false, 1, &p);
    Coord2f normalized = {};
    if (!AtProjectedOnScreen(p, &normalized)) {
        Hide(t);
        return false;
    }
    if (Hidden(*t)) {
        t->flags &= ~AT_FLAG_HIDDEN;
        FrameShow(t->FrameId(), true);
    }
    t->anchor = FrameMapNormalizedPoint(FrameGetParent(t->FrameId()), normalized);
    return true;
}

float ViewWidth(uint32_t frame) {
    Coord2f pos = {}, size = {};
    FrameGetRect(FrameGetParent(frame), &pos, &size, nullptr, nullptr);
    return size.x;
}

Coord2f Measure(uint32_t frame) {
    return FrameMeasure(frame, Coord2f{0, 0});
}

// The dark flag only picks the material; whether a background is drawn at all is decided in
// OnUpdateContent. A null material draws nothing.
void DrawBackground(const AtBase& t, const FrameUpdateContentParams& u) {
    const HANDLE material =
        s_backgroundMaterial[(t.flags & AT_FLAG_DARK_BACKGROUND) ? 1 : 0];
    if (material)
        FrameSetLayerModel(t.FrameId(), u.clientRect, material, Coord2f{1, 1}, Coord2f{0, 0},
                           BACKGROUND_LAYER, nullptr);
}

// With child 1 absent or hidden the whole text takes the pointer. Otherwise only the corner at low
// x and high y does: a 100 x 20 name in a 200 x 60 frame is hit where x < 110 and y > 30.
bool HitsNameArea(const AtBase& t, Coord2f point, Coord2f size) {
    const uint32_t desc = FrameGetChild(t.FrameId(), 1);
    if (!desc || !FrameIsShown(desc))
        return true;
    const uint32_t name = FrameGetChild(t.FrameId(), 0);
    const Coord2f n = name ? Measure(name) : Coord2f{0, 0};
    return point.y > size.y - (n.y + NAME_AREA_MARGIN) && point.x < n.x + NAME_AREA_MARGIN;
}

} // namespace atbase

using namespace atbase;

void AtInstall(const AtProcs* procs) {
    s_procs.Install(procs);
}

const AtProcs& AtSvc() {
    return s_procs.Get();
}

bool AtCameraDistance2(uint32_t agent, float* distance2) {
    *distance2 = 0;
    Coord3f at = {};
    const AtProcs& svc = s_procs.Get();
    if (!agent || !svc.AvValidate(agent) || !svc.AvGetPosition(&at, agent))
        return false;
    Coord3f eye = {}, target = {};
    float fov = 0;
    GmCamGetView(&eye, &target, &fov);
    // Left squared to save the root: offsets of 3, 4 and 12 give 169. Compare it with squared
    // limits.
    const float dx = at.x - eye.x, dy = at.y - eye.y, dz = at.z - eye.z;
    *distance2 = dx * dx + dy * dy + dz * dz;
    return true;
}

const AtProcs& AtDefaults() {
    return s_procs.Null();
}

// ---- Pure steps ----

bool AtRectsOverlap(const Rect2f& a, const Rect2f& b) {
    // Strict comparisons: rects that merely share an edge do not overlap. AtAvoidResolve relies on
    // this, since it moves a rect until it just touches the other.
    return MathMin(a.x1, b.x1) > MathMax(a.x0, b.x0) && MathMin(a.y1, b.y1) > MathMax(a.y0, b.y0);
}

// Over-head wins if both flags are set. With z 0 and height 80 the results are -92 over the head,
// -72 at three quarters and 2 with neither flag.
float AtAnchorZ(float z, float height, uint32_t flags) {
    if (flags & AT_FLAG_OVER_HEAD)
        return z - (height + HEAD_GAP);
    if (flags & AT_FLAG_THREE_QUARTERS)
        return z - (0.75f * height + HEAD_GAP);
    return z + FEET_LIFT;
}

bool AtProjectedOnScreen(const Coord3f& projected, Coord2f* normalized) {
    // Also refuses a depth of exactly 0 and anything that is not a number.
    if (!(projected.z > 0.0f))
        return false;
    const Coord2f n = {projected.x / projected.z, projected.y / projected.z};
    // The edges count as on screen. Written as a negated "inside" test so that a NaN coordinate is
    // refused too.
    if (!(n.x >= -1.0f && n.x <= 1.0f && n.y >= -1.0f && n.y <= 1.0f))
        return false;
    *normalized = n;
    return true;
}

Rect2f AtCentreRect(Coord2f centre, Coord2f size, float viewWidth) {
    Rect2f r = {centre.x - size.x * 0.5f, centre.y - size.y * 0.5f, centre.x + size.x * 0.5f,
                centre.y + size.y * 0.5f};
    // Only x is clamped, to one unit inside the view. In a view 800 wide, a 40 wide rect centred
    // on 790 spans 770 to 810 and shifts by -11 to 759 to 799. There is a single shift, so a rect
    // wider than the view less 2 still sticks out on one side.
    float shift = 0;
    if (r.x1 > viewWidth - 1.0f)
        shift = (viewWidth - 1.0f) - r.x1;
    else if (r.x0 < 1.0f)
        shift = 1.0f - r.x0;
    r.x0 += shift;
    r.x1 += shift;
    return r;
}

// Earlier rects stay put and only rects[x] moves. Spans 0-10, 5-15 and 8-18 in one column become
// 0-10, 10-20 and 20-30. An entry of ys may be null, in which case only the rect moves.
void AtAvoidResolve(Rect2f* const* rects, float* const* ys, unsigned count) {
    for (unsigned x = 1; x < count; ++x) {
        Rect2f& r = *rects[x];
        for (unsigned w = x; w-- > 0;) {
            if (!AtRectsOverlap(*rects[w], r))
                continue;
            const float d = rects[w]->y1 - r.y0;
            r.y0 += d;
            r.y1 += d;
            if (ys[x])
                *ys[x] += d;
            // The move may have pushed r into a rect already passed over, so the scan restarts;
            // the loop's decrement makes the next index x - 1.
            w = x; // look back again from the predecessor
        }
    }
}

// Equal centres are stepped over, so a newcomer goes after them: 20 into 10, 20, 20, 30 gives 3.
// Texts at the same height thus keep their registry order from frame to frame instead of swapping
// places.
unsigned AtSortedIndex(const float* centres, unsigned count, float centre) {
    unsigned i = 0;
    while (i < count && !(centres[i] > centre))
        ++i;
    return i;
}

// ---- Base object ----

bool AtBase::UpdatePlacement() {
    if (!Project(this))
        return false;
    const uint32_t child = FrameGetChild(FrameId(), 0);
    const Coord2f m = Measure(child ? child : FrameId());
    const Coord2f centre = {anchor.x + offset.x, anchor.y + offset.y};
    rect = AtCentreRect(centre, Coord2f{m.x + MARGIN, m.y + MARGIN}, ViewWidth(FrameId()));
    position = {rect.x0, rect.y0};
    // The rect covers child 0 alone, and that is what avoidance works with. The frame's extra
    // height goes towards smaller y: with a child 20 high in a frame of 50, the position lies 30
    // below rect.y0.
    if (child)
        position.y -= Measure(FrameId()).y - m.y;
    return true;
}

void AtBase::Commit() const {
    FrameSetPos(FrameId(), position);
}

void AtBase::OnUpdateContent(const FrameUpdateContentParams* u) {
    // Bit 0 of the mask stands for BACKGROUND_LAYER; the two must change together.
    if (u && (u->layerMask & 1u) && (flags & AT_FLAG_BACKGROUND))
        DrawBackground(*this, *u);
}

AtAvoid::AtAvoid() {
    // Registered before Bind has set an agent. Until then Project fails on agent 0 and the text
    // stays out of the pass.
    s_registry.Add(this);
}

void AtAvoid::OnDestroy() {
    for (unsigned i = 0; i < s_registry.Count(); ++i)
        if (s_registry[i] == this) {
            s_registry.RemoveAt(i);
            break;
        }
    // The last pass may have left this text in s_sorted, so it is taken out there as well.
    for (unsigned i = 0; i < s_sorted.Count(); ++i)
        if (s_sorted[i] == this) {
            s_sorted.RemoveAt(i);
            break;
        }
}

// ---- The system ----

void AgentTextInit() {
    // A second init without a shutdown between would overwrite the material handles, hence the
    // check that both slots are empty.
    ASSERT(!s_backgroundMaterial[0] && !s_backgroundMaterial[1]);
    for (unsigned i = 0; i < 2; ++i)
        s_backgroundMaterial[i] =
            GrMaterialCreateSolidColorEx(&BACKGROUND_COLOURS[i], BACKGROUND_MATERIAL_FLAGS, 0);
    ASSERT(s_registry.Count() == 0);
    s_sorted.Clear();
    AtFloatInit();
    AtNameInit();
    AtBalloonInit();
}

void AgentTextShutdown() {
    for (HANDLE& m : s_backgroundMaterial)
        m = HandleCloseSafe(m);
    // A text leaves the registry on its frame's destroy message.
    while (s_registry.Count()) {
        // Taken from the end, since OnDestroy removes entries while this loop runs. If the count
        // has not dropped, the entry is removed by hand, or the loop would never end; a later
        // OnDestroy then simply finds nothing.
        const unsigned last = s_registry.Count() - 1;
        FrameDestroy(s_registry[last]->FrameId());
        // A frame already on its way out keeps its text until its own destroy message.
        if (s_registry.Count() == last + 1)
            s_registry.RemoveAt(last);
    }
    s_sorted.Clear();
    AtFloatShutdown();
    AtNameShutdown();
    AtBalloonShutdown();
}

unsigned AgentTextAvoidCount() {
    return s_registry.Count();
}

void AgentTextAvoidUpdate() {
    s_sorted.Clear();
    s_centres.Clear();
    for (unsigned i = 0; i < s_registry.Count(); ++i) {
        AtAvoid* t = s_registry[i];
        // UpdatePlacement is virtual, so the hidden flag is checked besides its answer.
        if (!t->UpdatePlacement() || Hidden(*t))
            continue;
        const float centre = (t->rect.y0 + t->rect.y1) * 0.5f;
        const unsigned at = AtSortedIndex(s_centres.Ptr(), s_centres.Count(), centre);
        s_sorted.InsertAt(at, t);
        s_centres.InsertAt(at, centre);
    }
    s_rects.Clear();
    s_ys.Clear();
    for (unsigned i = 0; i < s_sorted.Count(); ++i) {
        // These point into the texts themselves, so resolving changes each text's rect and
        // position directly. Commit follows in a loop of its own, once the positions are final.
        s_rects.Add(&s_sorted[i]->rect);
        s_ys.Add(&s_sorted[i]->position.y);
    }
    AtAvoidResolve(s_rects.Ptr(), s_ys.Ptr(), s_rects.Count());
    for (unsigned i = 0; i < s_sorted.Count(); ++i)
        s_sorted[i]->Commit();
}

// A frame that does not answer the message leaves the result null.
AtBase* AtFromFrame(uint32_t frameId) {
    AtBase* t = nullptr;
    if (frameId)
        FrameSendMsg(frameId, AT_MSG_GET_OBJECT, &t, nullptr);
    return t;
}

// Returning false passes the message on to UiCtlProc through AtBaseProc; true ends it there with a
// result of 0. The hit test's own answer goes out through h->result instead.
bool AtAnswer(AtBase* t, const FrameMsgHdr* hdr, void* p1, int* result) {
    *result = 0;
    switch (hdr->msgId) {
    case AT_MSG_GET_OBJECT:
        if (p1)
            *static_cast<AtBase**>(p1) = t;
        return true;
    case FRAME_MSG_HIT_TEST_CLIENT: {
        const auto* h = static_cast<const FrameMsgHitTest*>(p1);
        if (!(t->flags & AT_FLAG_MOUSE) || !h || !h->result)
            return false;
        *h->result = HitsNameArea(*t, h->point, h->size) ? 1 : 0;
        return true;
    }
    case FRAME_MSG_MOUSE_DOWN: {
        const auto* m = static_cast<const FrameMsgMouse*>(p1);
        if (!(t->flags & AT_FLAG_MOUSE) || !m || m->button != FRAME_MOUSE_BUTTON_LEFT ||
            !AtSvc().AvValidate(t->agent))
            return false;
        UiMsgGameSelect select = {
            UiMsgGameSelect::FLAG_DUE_TO_CLICK |
                ((m->doubleClick & 1u) ? uint32_t(UiMsgGameSelect::FLAG_DBL_CLICK) : 0u),
            t->agent};
        FrameBroadcastMsg(AT_UI_MSG_SELECT, &select, nullptr);
        return true;
    }
    case FRAME_MSG_MOUSE_OVER: {
        if (!(t->flags & AT_FLAG_MOUSE) || !AtSvc().AvValidate(t->agent))
            return false;
        // A null p1 is taken as the pointer leaving, and is broadcast as agent 0.
        AtMsgHover hover = {p1 ? t->agent : 0u};
        FrameBroadcastMsg(AT_UI_MSG_HOVER, &hover, nullptr);
        return true;
    }
    default:
        return false;
    }
}
