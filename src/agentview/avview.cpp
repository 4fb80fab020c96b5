/*
 * Keeps the visible side of an agent in step with the agent layer and tells the UI what changed.
 * Update reads direction, position and velocity, then runs ground height, basis and model
 * placement in that order, because each step uses the result of the one before. Heights grow
 * downward throughout, so up is (0, 0, -1) and the top of a body has the smaller z. The flags word
 * is shared by nearly everything here: bits that affect the name plate are changed through
 * SetFlag, which compares old and new state and posts a notice only when the plate looks
 * different. Hover and selection share a single ring handle, and ray tests and floating notices
 * rely on the bounds, opacity and position kept here.
 */
#include "agentview/avview.h"

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "agent/agent.h"
#include "gr/model.h"
#include "map/map.h"
#include "mapdraw/mapoverlay.h"
#include "map/mapquery.h"
#include "model/mdlload.h"
#include "model/mdlmodel.h"
#include "text/coded.h"
#include "agentview/avapi.h"
#include "agentview/avmgr.h"
#include "agentview/avseq.h"
#include "const/const.h"
#include "game/svc/svc.h"

#include <cmath>
#include <limits>

namespace IAgentView {

namespace {

constexpr float VIEW_PI = 3.14159265358979f;
constexpr float ONE_DEGREE = 0.017453292f;
constexpr float TURN_RATE = 6.3661976f; // 20 / pi per second
constexpr float TURN_MIN_RATE = 5.0f;
constexpr uint32_t HOVER_MATERIAL_VARIANT = 5;
constexpr uint32_t MODEL_GEOMETRY_TILT = 0x8;
constexpr uint32_t PLATE_FLAGS = AV_VIEW_CURSOR_NEAR | AV_VIEW_HOVERED | AV_VIEW_SELECTED |
                                 AV_VIEW_AUTO_TARGET | AV_VIEW_HIGHLIGHT_A;

// Corrects by one full circle at most, which is enough for the sum or difference of two angles
// that are each within -pi to pi. A target of 3.0 and a facing of -3.0 differ by 6.0, which
// becomes about -0.28, so the turn crosses the seam the short way.
float Wrap(float angle) {
    if (angle > VIEW_PI)
        return angle - 2 * VIEW_PI;
    if (angle < -VIEW_PI)
        return angle + 2 * VIEW_PI;
    return angle;
}

// The agent layer's direction; (0, 0) faces +x.
void AgentDirection(uint32_t agent, float out[2]) {
    AgentGetDirection(out, agent);
    if (out[0] == 0 && out[1] == 0)
        out[0] = 1;
}

// A model that cannot be resolved or has no geometry reports no flags, so ComputeBasis keeps it
// upright.
uint32_t GeometryFlags(HANDLE model) {
    CModel* m = ModelGet(model);
    return m && m->m_geom ? m->m_geom->m_geometryFlags : 0;
}

// Hover is tested first, so a view that is both hovered and selected gets the hover layer.
int32_t PlateStyle(uint32_t flags) {
    if (flags & AV_VIEW_HOVERED)
        return -4;
    return (flags & AV_VIEW_SELECTED) ? -5 : -6;
}

} // namespace

// Suspension overrides everything. Otherwise any single bit of PLATE_FLAGS shows the plate at
// whatever distance, while mere nearness also needs AV_VIEW_HIGHLIGHT_B and is vetoed by
// AV_VIEW_NOT_NEAR_NAME. The second result tells PostPlate to use the near-only colour.
PlateVisibility AvViewPlateVisibility(uint32_t flags) {
    if (flags & AV_VIEW_SUSPENDED)
        return {false, false};
    if (flags & PLATE_FLAGS)
        return {true, false};
    const bool near =
        !(flags & AV_VIEW_NOT_NEAR_NAME) && (flags & AV_VIEW_NEAR) && (flags & AV_VIEW_HIGHLIGHT_B);
    return {near, near};
}

// The speed is proportional to the remaining angle, so a turn starts fast and eases out: half a
// circle begins at 20 radians per second. Below about 0.785 radians the proportional rate would
// drop under 5, so the minimum takes over and the turn ends in finite time. With 0.5 radians left
// and dt 0.02, the rate is raised from 3.18 to 5 and the step is 0.1.
float AvViewTurnStep(float facing, float target, float dt, int* sense) {
    const float delta = Wrap(target - facing);
    *sense = delta > 0 ? 1 : -1;
    // The negated comparison also catches a difference that is not a number, so a corrupt facing
    // is replaced by the target instead of spreading through later frames.
    if (!(std::fabs(delta) >= ONE_DEGREE))
        return target;
    float rate = delta * TURN_RATE;
    float step;
    if (delta > 0) {
        rate = std::fmax(rate, TURN_MIN_RATE);
        // Limiting the step to the remaining angle keeps a long frame from swinging past the
        // target and back.
        step = std::fmin(delta, dt * rate);
    } else {
        rate = std::fmin(rate, -TURN_MIN_RATE);
        step = std::fmax(delta, dt * rate);
    }
    return Wrap(facing + step);
}

// Fades linearly from the limit down to 0 between the two fade distances. At 4875 with a limit of
// 200 the loss is 125 * 200 / 250 = 100, leaving 100. A distance that is not a number fails the
// first test and gives 0.
uint8_t AvViewOpacityAt(float distance, uint8_t limit) {
    if (!(distance <= AV_VIEW_FADE_END))
        return 0;
    if (distance <= AV_VIEW_FADE_START)
        return limit;
    const float fade = std::round((distance - AV_VIEW_FADE_START) * float(limit) /
                                  (AV_VIEW_FADE_END - AV_VIEW_FADE_START));
    // The comparison comes before the subtraction so that the value converted to a byte is never
    // negative.
    return fade >= float(limit) ? 0 : uint8_t(float(limit) - fade);
}

CAgentView::CAgentView(uint32_t agent, uint32_t type)
    : m_followList(), m_agentId(agent), m_type(type) {
    constexpr float INF = std::numeric_limits<float>::infinity();
    // No finite point equals infinity, so the first QueryGround for a real position is sure to ask
    // the map instead of returning the initial height.
    m_groundCache = {INF, INF, 0xFFFFFFFF, 0};
    m_partitionEntry.view = this;
    if (agent != 0 && AgentIsValid(agent)) {
        AgentPoint p;
        AgentGetPosition(&p, agent);
        m_position = {p.x, p.y, 0};
        m_plane = p.plane;
        float v[2];
        AgentGetVelocity(v, agent);
        m_velocity = {v[0], v[1], 0};
        AgentDirection(agent, m_direction);
        m_facing = std::atan2(m_direction[1], m_direction[0]);
        m_forward = {m_direction[0], m_direction[1], 0};
    }
    // The agentless view is not in the manager's table, so no resume would clear the mark.
    if (agent != 0 && !ManagerIsActive())
        m_viewFlags |= AV_VIEW_SUSPENDED;
}

CAgentView::~CAgentView() {
    // The manager takes the view out of the cycling list before it destroys it; a view that is
    // still linked is let go from it here rather than left dangling.
    if (m_selectLink.IsLinked()) {
        LogMsg(LOG_ERROR, "Agent view %u destroyed while in the target list", m_agentId);
        m_selectLink.Unlink();
    }
    m_model = HandleCloseSafe(m_model);
    m_selectionArt = HandleCloseSafe(m_selectionArt);
    // The UI is told only if it should currently be showing a plate; this has to happen while the
    // flags and agent id still describe the view.
    if (IsPlateShown())
        SvcPostUiValue(UI_MSG_AGENT_NAMEPLATE_GONE, m_agentId);
    m_updateLink.Unlink();
    if (m_followList.LinkOffset() != LINK_OFFSET_UNINIT)
        m_followList.UnlinkAll();
}

uint32_t CAgentView::GetNameStyle(bool, NameStyle* out) {
    *out = {0, 2};
    return 0;
}

void CAgentView::GetPlateInfo(PlateInfo* plate, PlateInfo* extra) {
    *plate = {};
    if (extra)
        *extra = {};
}

void CAgentView::ProcessQueues() {}

void CAgentView::OnAgentEvent(CTrigger*) {}

// One shared bit is enough: a query of 0x90 matches a view that is hovered, selected or both. The
// weight is 0 either way.
bool CAgentView::MatchFlags(uint32_t query, float* weight) {
    *weight = 0;
    return (query & m_viewFlags) != 0;
}

// Returns true while the facing changes, which makes Update place the model again. The turn bits
// stay set until the first call that finds the stored direction equal to the agent's.
bool CAgentView::Turn(float dt) {
    float dir[2];
    AgentDirection(m_agentId, dir);
    if (dir[0] == m_direction[0] && dir[1] == m_direction[1]) {
        m_viewFlags &= ~(AV_VIEW_TURN_UP | AV_VIEW_TURN_DOWN);
        return false;
    }
    const float target = std::atan2(dir[1], dir[0]);
    int sense = 0;
    const float facing = AvViewTurnStep(m_facing, target, dt, &sense);
    // On arrival the agent's own vector is copied rather than rebuilt with cosine and sine.
    // Rounding could leave a rebuilt vector slightly different, and the exact comparison at the
    // top would then keep reporting a turn.
    if (facing == target) {
        m_direction[0] = dir[0];
        m_direction[1] = dir[1];
    } else {
        m_direction[0] = std::cos(facing);
        m_direction[1] = std::sin(facing);
    }
    m_facing = facing;
    m_viewFlags &= ~(AV_VIEW_TURN_UP | AV_VIEW_TURN_DOWN);
    m_viewFlags |= sense > 0 ? AV_VIEW_TURN_UP : AV_VIEW_TURN_DOWN;
    return true;
}

void CAgentView::Update(float dt) {
    bool turned = false, moved = false;
    // A view that turns without moving skips the ground query, so its basis is built from the last
    // known normal.
    Coord3f normal = m_groundNormal;
    // An agent the agent layer no longer knows keeps its last place until its view goes.
    if (m_agentId != 0 && AgentIsValid(m_agentId)) {
        turned = Turn(dt);
        AgentPoint p;
        AgentGetPosition(&p, m_agentId);
        p.extra = 0;
        if (p.x != m_position.x || p.y != m_position.y) {
            float v[2];
            AgentGetVelocity(v, m_agentId);
            // Averaging with the previous value smooths the velocity: from 0 toward a steady 100
            // it goes 50, 75, 87.5. It is not smoothed on stopping, when the branch below clears
            // it at once.
            m_velocity.x = (m_velocity.x + v[0]) * 0.5f;
            m_velocity.y = (m_velocity.y + v[1]) * 0.5f;
            // An agent that has just stopped gets one more pass. On a plane other than 0 the pass
            // repeats every frame even at rest, which lets QueryGround retry a failed lookup; on
            // plane 0 a resting agent costs no further ground work.
            moved = true;
        } else if (m_velocity.x != 0 || m_velocity.y != 0 || m_velocity.z != 0 || p.plane != 0) {
            m_velocity = {0, 0, 0};
            moved = true;
        }
        if (moved) {
            m_plane = p.plane;
            m_position.x = p.x;
            m_position.y = p.y;
            m_position.z = QueryGround(p, &normal);
        }
    }
    // The basis must be rebuilt before placement, since PlaceModel reads only the stored position,
    // forward and up vectors.
    if ((turned || moved) && m_model) {
        ComputeBasis(normal);
        PlaceModel();
    }
    const Coord3f* ref = ManagerGetReferencePoint();
    const float dx = m_position.x - ref->x, dy = m_position.y - ref->y, dz = m_position.z - ref->z;
    const bool near = dx * dx + dy * dy + dz * dz < AV_VIEW_NEAR_DIST_SQ;
    if (near != ((m_viewFlags & AV_VIEW_NEAR) != 0))
        SetFlag(AV_VIEW_NEAR, near);
    if (m_selectionArt)
        MapOverlaySetPosition(m_selectionArt, Point(), {m_direction[0], m_direction[1]});
}

// Returns the height from the cache while the point is unchanged. A failed lookup leaves the
// cache, height and normal as they were, so callers get the last good ground, and a point that
// differs from the cached one is asked for again on the next call. Returning to the cached point
// after a failure queries again only on planes other than 0.
float CAgentView::QueryGround(const AgentPoint& point, Coord3f* normal) {
    const bool differs = point.x != m_groundCache.x || point.y != m_groundCache.y ||
                         point.plane != m_groundCache.plane;
    if (differs || (point.plane != 0 && (m_viewFlags & AV_VIEW_GROUND_FAILED))) {
        float altitude = 0;
        float n[3] = {0, 0, -1};
        const AgentPoint at = {point.x, point.y, point.plane, 0};
        // Coordinates that are not finite are rejected before they reach the map and count as a
        // failed lookup.
        if (MapIsCreated() && std::isfinite(point.x) && std::isfinite(point.y) &&
            MapQueryAltitude(at, PickRadius() * 0.25f, &altitude, n)) {
            m_groundCache = {point.x, point.y, point.plane, 0};
            m_viewFlags &= ~AV_VIEW_GROUND_FAILED;
            m_groundNormal = {n[0], n[1], n[2]};
            // Because z grows downward, subtracting 1 puts the stored height one unit above the
            // surface.
            m_groundZ = altitude - 1;
        } else {
            m_viewFlags |= AV_VIEW_GROUND_FAILED;
        }
    }
    if (normal)
        *normal = m_groundNormal;
    return m_groundZ;
}

// Builds the up and forward vectors in one of three ways: upright by default, the full ground
// normal when aligned to the ground, or pitch only for models whose geometry asks for tilt.
// Alignment wins if both apply.
void CAgentView::ComputeBasis(const Coord3f& n) {
    const Coord3f f = {m_direction[0], m_direction[1], 0};
    m_forward = f;
    m_up = {0, 0, -1};
    const bool align = (m_viewFlags & AV_VIEW_ALIGN_GROUND) != 0;
    if (!align && !(m_model && (GeometryFlags(m_model) & MODEL_GEOMETRY_TILT)))
        return;
    if (align) {
        m_up = n;
    } else {
        const float ff = f.x * f.x + f.y * f.y + f.z * f.z;
        // Keeps just the part of the normal that lies along the facing, so the model pitches on
        // slopes but does not roll. Facing (1, 0, 0) on normal (0.6, 0, -0.8) gives k = 0.6 and up
        // (0.6, 0, -0.8); a purely sideways slope gives k = 0 and stays upright.
        const float k = ff > 0 ? (f.x * n.x + f.y * n.y + f.z * n.z) / ff : 0;
        m_up = {k * f.x, k * f.y, k * f.z};
        const float rest = 1 - (m_up.x * m_up.x + m_up.y * m_up.y + m_up.z * m_up.z);
        // Restores unit length with z pointing up. The clamp stops rounding from putting a
        // slightly negative number under the root.
        m_up.z = -std::sqrt(std::fmax(rest, 0.0f));
    }
    // This vector is perpendicular to up by construction. In the slope example it is (0.8, 0,
    // 0.6), which points downhill as z grows downward.
    Coord3f fwd = {-m_up.z * f.x, -m_up.z * f.y, m_up.x * f.x + m_up.y * f.y};
    MathNormalize3(&fwd);
    m_forward = fwd;
}

void CAgentView::PlaceModel() {
    if (!m_model)
        return;
    const Coord3f& f = m_forward;
    const Coord3f& u = m_up;
    // The side vector completes the axes. The model call receives the y and z components of side,
    // forward and up, grouped by component rather than by axis.
    Coord3f r = {f.y * u.z - f.z * u.y, f.z * u.x - f.x * u.z, f.x * u.y - f.y * u.x};
    MathNormalize3(&r);
    ModelSetPositionAndUp(m_model, m_position, {r.y, f.y, u.y}, {r.z, f.z, u.z});
}

unsigned CAgentView::HotRanges(ModelHotRange* out, unsigned capacity) const {
    return ModelGetHotRanges(m_model, out, capacity);
}

// The view holds its own duplicate and the caller keeps its handle. A null model only clears the
// current one and leaves the bounds unchanged.
void CAgentView::SetModel(HANDLE model) {
    m_model = HandleCloseSafe(m_model);
    if (!model)
        return;
    m_model = HandleDuplicate(model);
    for (unsigned i = 0; i < 3; ++i) {
        float radius = 0, top = 0, bottom = 0;
        ModelGetBounds(m_model, i, &radius, &top, &bottom);
        // Bounds are stored already multiplied by the scale, which is why SetScale can later
        // adjust them by a ratio without asking the model.
        m_bounds[i][0] = radius * m_scale;
        m_bounds[i][1] = (top - bottom) * m_scale;
    }
    Coord3f normal;
    m_position.z = QueryGround(Point(), &normal);
    ComputeBasis(normal);
    PlaceModel();
    // UpdateOpacity sends changes only, so a view that is already faded must hand its value to the
    // new model here.
    if (m_opacity != 255)
        ModelSetOpacity(m_model, m_opacity);
}

// The handle goes to the manager to be closed later, and the view forgets it at once so that
// nothing here uses it again.
void CAgentView::DropModel() {
    if (!m_model) {
        LogMsg(LOG_ERROR, "Agent view %u: no model to drop", m_agentId);
        return;
    }
    ManagerDeferClose(m_model);
    m_model = nullptr;
}

// Zero means the normal size of 1. Negative values, values that are not numbers and those from
// 10000 up are refused and change nothing.
void CAgentView::SetScale(float scale, bool applyToModel) {
    if (scale == 0)
        scale = 1;
    if (!(scale > 0 && scale < 10000)) {
        LogMsg(LOG_ERROR, "Agent view %u: bad scale %g", m_agentId, double(scale));
        return;
    }
    // Going from scale 2 to 3 multiplies the bounds by 1.5. The division is sound because the
    // scale starts at 1 and only positive values are stored here.
    const float factor = scale / m_scale;
    for (auto& b : m_bounds) {
        b[0] *= factor;
        b[1] *= factor;
    }
    m_scale = scale;
    if (applyToModel && m_model)
        ModelSetScale(m_model, scale);
}

void CAgentView::SetKeepOpacity(bool on) {
    if (on)
        m_viewFlags |= AV_VIEW_KEEP_OPACITY;
    else
        m_viewFlags &= ~AV_VIEW_KEEP_OPACITY;
}

void CAgentView::SetAlignToGround(bool on) {
    if (on == ((m_viewFlags & AV_VIEW_ALIGN_GROUND) != 0))
        return;
    if (on)
        m_viewFlags |= AV_VIEW_ALIGN_GROUND;
    else
        m_viewFlags &= ~AV_VIEW_ALIGN_GROUND;
    // The basis depends on the alignment bit, so the model is placed again now; a resting agent
    // might otherwise keep its old tilt.
    Coord3f normal;
    QueryGround(Point(), &normal);
    ComputeBasis(normal);
    PlaceModel();
}

void CAgentView::UpdateOpacity() {
    const float d = AvViewDistanceToCamera(m_position);
    uint8_t limit = m_opacityLimit;
    // The cinematic mode lifts the view's own limit unless the view asked to keep it. Fading by
    // distance still applies.
    if (ManagerTestFlags(AV_MGR_CINEMATIC) && !(m_viewFlags & AV_VIEW_KEEP_OPACITY))
        limit = 255;
    const uint8_t value = AvViewOpacityAt(d, limit);
    if (value == m_opacity)
        return;
    m_opacity = value;
    if (m_model)
        ModelSetOpacity(m_model, value);
}

void CAgentView::PostPlate(uint32_t msg, uint32_t flags, const PlateInfo& plate,
                           const PlateInfo& extra) {
    const PlateVisibility vis = AvViewPlateVisibility(flags);
    const bool selected = (flags & AV_VIEW_SELECTED) != 0;
    const uintptr_t show = (plate.words[1] != 0 || !vis.nearName || selected) ? 1 : 0;
    const uintptr_t colour = (vis.nearName && !selected) ? plate.words[3] : plate.words[2];
    // The layer is a small negative number cast through 32 bits first, so -4 arrives as 0xFFFFFFFC
    // even where the field is 64 bits wide.
    const UiMsgAgentPlate notice = {.agent = m_agentId,
                                    .background = show,
                                    .clickable = show,
                                    .name = reinterpret_cast<const char16_t*>(plate.words[0]),
                                    .layer = uintptr_t(uint32_t(PlateStyle(flags))),
                                    .colour = colour,
                                    .style = plate.words[4],
                                    .setting = (flags & AV_VIEW_HOVERED) ? 0x100u : 0u,
                                    .desc = reinterpret_cast<const char16_t*>(extra.words[0]),
                                    .descColour = extra.words[2],
                                    .descStyle = extra.words[4]};
    SvcPostUiRecord(msg, notice);
}

// A plate that disappears sends just the agent id. Otherwise nothing is sent unless the layer or
// visibility changed or the caller forces it, and a plate without a name is never posted.
void CAgentView::RepostPlate(uint32_t oldFlags, uint32_t newFlags, bool force) {
    const PlateVisibility was = AvViewPlateVisibility(oldFlags);
    const PlateVisibility now = AvViewPlateVisibility(newFlags);
    if (was.shown && !now.shown) {
        SvcPostUiValue(UI_MSG_AGENT_NAMEPLATE_GONE, m_agentId);
        return;
    }
    if (!force && PlateStyle(oldFlags) == PlateStyle(newFlags) && was.shown == now.shown &&
        was.nearName == now.nearName)
        return;
    PlateInfo plate = {}, extra = {};
    // The second block fills the description fields, so it is requested only for a hovered view
    // and stays zero otherwise.
    GetPlateInfo(&plate, (newFlags & AV_VIEW_HOVERED) ? &extra : nullptr);
    if (plate.words[0] == 0)
        return;
    PostPlate(was.shown != now.shown ? UI_MSG_AGENT_FLAG_SET : UI_MSG_AGENT_FLAG_CLEARED, newFlags,
              plate, extra);
}

void CAgentView::SetFlag(uint32_t mask, bool on) {
    const uint32_t old = m_viewFlags;
    const uint32_t now = on ? (old | mask) : (old & ~mask);
    if (now == old)
        return;
    // The new flags are stored before the notice is built, so a GetPlateInfo override that reads
    // them sees the new state.
    m_viewFlags = now;
    RepostPlate(old, now, false);
}

void CAgentView::SetHovered(bool on) {
    if (on == ((m_viewFlags & AV_VIEW_HOVERED) != 0))
        return;
    // The controlled agent gets no hover material, though its ring and plate still react.
    const bool controlled = m_agentId != 0 && ManagerGetControlledAgent() == m_agentId;
    const bool selected = (m_viewFlags & AV_VIEW_SELECTED) != 0;
    if (on) {
        if (!controlled && m_model)
            ModelAddMaterialVariant(m_model, HOVER_MATERIAL_VARIANT);
        // A selected view already shows the selection ring. Hover must neither replace it on entry
        // nor close it on leaving.
        if (!selected)
            CreateSelectionArt(false);
        SetFlag(AV_VIEW_HOVERED, true);
    } else {
        if (!controlled && m_model)
            ModelRemoveMaterialVariant(m_model, HOVER_MATERIAL_VARIANT);
        if (!selected)
            m_selectionArt = HandleCloseSafe(m_selectionArt);
        SetFlag(AV_VIEW_HOVERED, false);
    }
}

void CAgentView::SetSelected(bool on) {
    if (on == ((m_viewFlags & AV_VIEW_SELECTED) != 0))
        return;
    if (on) {
        if (m_viewFlags & AV_VIEW_HOVERED)
            m_selectionArt = HandleCloseSafe(m_selectionArt);
        CreateSelectionArt(true);
        SetFlag(AV_VIEW_SELECTED, true);
    } else {
        SetFlag(AV_VIEW_SELECTED, false);
        m_selectionArt = HandleCloseSafe(m_selectionArt);
        // The ring was closed with the selection, so a view still under the cursor needs its hover
        // ring back.
        if (m_viewFlags & AV_VIEW_HOVERED)
            CreateSelectionArt(false);
    }
}

void CAgentView::CreateSelectionArt(bool selected) {
    if (!ManagerIsActive())
        return;
    NameStyle style = {};
    GetNameStyle(selected, &style);
    // A ring left from before is let go rather than leaked.
    m_selectionArt = HandleCloseSafe(m_selectionArt);
    // The radius is read once, at creation. Update moves and turns the ring but does not resize
    // it.
    m_selectionArt = AvMgr().selectArtCreate(PickRadius(), style.artKind);
    if (!m_selectionArt)
        return;
    MapOverlaySetPosition(m_selectionArt, Point(), {m_direction[0], m_direction[1]});
    MapOverlaySetColor(m_selectionArt, style.colour);
}

// Without a prepared model, or if the model has no such point, the result is the middle of the
// body: z = -100 and height 80 give -140.
void CAgentView::GetActionPoint(uint32_t kind, Coord3f* out) const {
    if ((m_viewFlags & AV_VIEW_PREPARED) && m_model && AvGetActionPoint(m_model, kind, out))
        return;
    *out = {m_position.x, m_position.y, m_position.z - Height() * 0.5f};
}

// The vertical part is derived on demand from the gap to the ground divided by 0.1, so a view 5
// units above the ground reports -50.
const Coord3f& CAgentView::GetVelocity() {
    const float ground = QueryGround(Point(), nullptr);
    m_velocity.z = (m_position.z - ground) / 0.1f;
    return m_velocity;
}

// Treats the body as an upright cylinder: first the ray is crossed with the pick circle seen from
// above, then the heights at both crossings are checked. It misses if both are above the top or
// both are below the feet.
bool CAgentView::IntersectRay(const Coord3f& o, const Coord3f& d, float* t) {
    if (m_opacity == 0)
        return false;
    float s1 = 0, s2 = 0;
    if (!MathIntersectRayCircle({m_position.x, m_position.y, PickRadius()}, {o.x, o.y}, {d.x, d.y},
                                &s1, &s2))
        return false;
    // Written so that a distance that is not a number misses.
    if (!(s1 <= *t || s2 <= *t))
        return false;
    const float top = m_position.z - Height(), bottom = m_position.z;
    // With top -80 and bottom 0, crossings at -100 and -50 count as a hit through the top. The
    // distance reported is still that of the earlier circle crossing.
    const float z1 = o.z + s1 * d.z, z2 = o.z + s2 * d.z;
    if ((z1 <= top && z2 <= top) || (z1 >= bottom && z2 >= bottom))
        return false;
    *t = std::fmin(s1, s2);
    return true;
}

bool CAgentView::IsNearRay(const Coord3f& o, const Coord3f& d, float maximum, float spread) const {
    if (m_opacity == 0)
        return false;
    const float q = d.x * d.x + d.y * d.y;
    // A ray without a horizontal part passes near nothing.
    if (!(q > 0))
        return false;
    const float x = m_position.x, y = m_position.y, z = m_position.z;
    const float s = ((x - o.x) * d.x + (y - o.y) * d.y) / q;
    if (s > maximum)
        return false;
    // The tolerance grows along the ray, making it a cone: at s = 1000 with a spread of 0.05,
    // radius, top and bottom are each widened by 50.
    const float g = s * spread;
    if (PickRadius() + g < std::fabs(d.x * (o.y - y) - d.y * (o.x - x)) / q)
        return false;
    const float h = o.z + s * d.z;
    return h >= z - Height() - g && h <= z + g;
}

bool CAgentView::IntersectModelRay(HANDLE model, const Coord3f& origin, const Coord3f& direction,
                                   float* distance) const {
    if (m_opacity == 0 || !(m_viewFlags & AV_VIEW_PREPARED) || !model)
        return false;
    // The frame's list holds the renderer models the view prepared, not its own model.
    return GrModelIntersectRay(model, origin, direction, 0.01f, distance, 0);
}

// Tests the opacity limit, not the current opacity, so a view hidden on purpose (limit 0 or 1)
// stays silent while distance is judged by range alone.
bool CAgentView::MayPostNotice() const {
    return ManagerIsActive() && AvViewDistanceToCamera(m_position) <= AV_MGR_VIEW_RANGE &&
           m_opacityLimit >= 2;
}

void CAgentView::PostFloatText(uint32_t kind, const char16_t* text, uint32_t colour, uint32_t size,
                               uint32_t extra) {
    // Checked before the range test, so a missing text is logged even when the notice would have
    // been dropped.
    if (!text) {
        LogMsg(LOG_ERROR, "Agent view %u: floating text without a text", m_agentId);
        return;
    }
    if (!MayPostNotice())
        return;
    const UiMsgAgentFloatText notice = {m_agentId, kind, text, colour, size, extra};
    SvcPostUiRecord(UI_MSG_AGENT_FLOAT_TEXT, notice);
}

void CAgentView::PostFloatIcon(uint32_t value, uint32_t source, uint32_t flag) {
    if (!MayPostNotice())
        return;
    const UiMsgAgentFloatNumber notice = {
        .agent = m_agentId, .kind = flag, .source = source, .value = value};
    SvcPostUiRecord(UI_MSG_AGENT_FLOAT_ICON, notice);
}

void CAgentView::PostSkillIcon(uint32_t skill, uint32_t value, uint32_t source, uint32_t extra) {
    if (!MayPostNotice())
        return;
    // The lookup supplies the label and runs only for notices that will be sent, so an unknown
    // skill on a distant view is not logged.
    const ConstSkillData* data = ConstSkillGet(skill);
    if (!data) {
        LogMsg(LOG_ERROR, "Agent view %u: unknown skill %u", m_agentId, skill);
        return;
    }
    const UiMsgAgentFloatNumber notice = {.agent = m_agentId,
                                          .kind = extra,
                                          .label = TextEncodeId(data->name),
                                          .labelStyle = 7,
                                          .icon = skill,
                                          .iconMode = ManagerGetDebugAgent() ? 2u : 1u,
                                          .source = source,
                                          .value = value};
    SvcPostUiRecord(UI_MSG_AGENT_FLOAT_ICON, notice);
}

void CAgentView::PostFloatModel(const char16_t* text, uint32_t colour, uint32_t size,
                                uint32_t kind) {
    if (!MayPostNotice())
        return;
    const UiMsgAgentFloatModel notice = {
        .agent = m_agentId, .kind = kind, .text = text, .colour = colour, .style = size};
    SvcPostUiRecord(UI_MSG_AGENT_FLOAT_MODEL, notice);
}

} // namespace IAgentView
