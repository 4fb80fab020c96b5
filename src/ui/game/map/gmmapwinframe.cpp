/*
 * Runs the map window as a frame control: messages enter through MapWindow, which handles some
 * itself and passes the others to the handlers of CGmMapWindow. Creation plans what to show,
 * builds the viewport, then the layers that draw on it, and last the player's arrow. Each
 * draw-begin message advances the spring, recentres on the followed point unless a drag or its
 * hold-off prevents it, updates the layers and places the arrow for the next render. The viewport
 * and the layer host are the shared state, so the viewport must exist before the host, and the
 * host before the layers.
 */
#include "base/rtl/log.h"
#include "base/rtl/handle.h"
#include "base/util/file.h"
#include "gr/geoset.h"
#include "gr/material.h"
#include "gr/model.h"
#include "gr/render.h"
#include "gr/texturefile.h"
#include "gr/vertex.h"
#include "gr/xform.h"
#include "event/frame/frame.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "event/frame/frame_seams.h"
#include "event/frame/framecontent.h"
#include "text/coded.h"
#include "const/const.h"
#include "game/char/chclinote.h"
#include "game/mission/mscliapi.h"
#include "ui/game/map/gmmaphelpers.h"
#include "ui/game/map/gmmapgeom.h"
#include "ui/game/map/gmmapinfo.h"
#include "ui/game/map/gmmapwindow.h"
#include "ui/game/map/gmmapwinlayers.h"
#include "ui/game/screen/gmctlbase.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace gmmapwinframe {

constexpr uint32_t MISSION_FLAG_LOCAL_MAP = 0x40000;
constexpr uint32_t MOUSE_CTRL = 2, MOUSE_SHIFT = 4;
constexpr uint32_t BUTTON_LEFT = 1, BUTTON_MIDDLE = 2;
constexpr uint32_t DRAG_CURSOR_FILE = 89821;
constexpr int32_t DRAG_CURSOR_HOTSPOT = 6;
// Seconds during which the view does not follow after a drag, counted down in MwUpdate.
constexpr float HOLD_OFF_OBSERVING = 6.0f, HOLD_OFF_MOVED = 1.0f;
// The square of 0.02 map units, which is 1.92 game units; comparing squares avoids a square root.
constexpr float MOVED_SQ = 0.0004f;
// The pointer spans 2 units over the frame's height, so a drag across all of it changes the zoom
// by 0.5, as much as one wheel notch of 120.
constexpr float MIDDLE_DRAG_ZOOM = 0.25f;
constexpr float LOCAL_ZOOM = 2.5f;
constexpr uint32_t TEXT_TITLE = 699, TEXT_TITLE_AREA = 55784;
constexpr uint32_t MW_CALLOUT_SORT = 992, MW_CALLOUT_LAYER = 1;
constexpr uint32_t MW_CONTENT_CALLOUT = 0x2;
constexpr uint32_t MwUI_MSG_FIRST = 0x10000000, MwUI_MSG_LAST = 0x10000166;
constexpr uint32_t MwUI_MSG_AGENT_CONTROLLED = 0x10000022;
constexpr uint32_t MwWINDOW_UI_MSGS[] = {0x1000008e,
                                         0x1000009e,
                                         0x1000009f,
                                         0x100000cb,
                                         UI_MSG_CHAR_CHALLENGE_ADDED,
                                         UI_MSG_CHAR_CHALLENGE_ABANDONED,
                                         UI_MSG_CHAR_CHALLENGE_MARKER,
                                         UI_MSG_CHAR_CHALLENGE_ACTIVE,
                                         UI_MSG_CHAR_CHALLENGE_REMOVED,
                                         UI_MSG_CHAR_CHALLENGE_MAP};

// The window's state for one frame. Members are destroyed in reverse order, so the layers go
// before the viewport and the host whose addresses they were built with.
struct CGmMapWindow : CUiCtl {
    void OnCreate(void* const* record) override;
    void OnDestroy() override;
    void OnUpdateContent(const FrameUpdateContentParams* u) override;
    void OnMouseDown(const FrameMsgMouse* m) override;
    void OnMouseMove(const FrameMsgMouse* m) override;
    void OnMouseUp(const FrameMsgMouse*) override;
    void OnRender(const FrameMsgRender*) override;
    void OnLayout(const FrameMsgRectChanged* m) override;
    void OnDrawBegin(const float* elapsed) override;

    GmMapLayerHost host{};
    std::unique_ptr<CGmMapViewport> viewport;
    std::vector<std::unique_ptr<CGmMapLayer>> layers;
    bool dragging = false;
    Coord2f lastPointer{0, 0};
    // The followed point at the previous update; the distance from it decides whether the player
    // moved.
    Coord2f lastFollow{0, 0};
    // Seconds left before the view may follow again; exactly 0 means it may.
    float holdOff = 0;
    // Set by GM_MAP_WINDOW_MSG_ANCHOR and used when the inset draws its callout.
    Coord2f anchor{0, 0};
    HGrModel arrow = nullptr;
    float arrowAlpha = 1.0f;
    float ownZoom = GM_MAP_ZOOM_MIN; // used only when no game screen keeps the shared zoom
    // Points at the zoom the service keeps or at ownZoom, and the dialog viewport reads and writes
    // through it, so it must outlive the viewport.
    float* zoom = nullptr;
};

constexpr uint32_t ARROW_FILE = 23867, ARROW_FILE_OBSERVING = 158487;
constexpr uint32_t ARROW_TEXTURE_FLAGS = 16, ARROW_OP = 7, ARROW_LAYER_WORD = 402;
constexpr uint32_t ARROW_MATERIAL_FLAGS = 0x3E0;
constexpr uint16_t ARROW_INDICES[6] = {0, 1, 2, 2, 1, 3};
// The quad is 32 units square but not centred on its origin: y runs from -11.5 to 20.5, so the
// arrow turns about a point 4.5 units below its middle. Texture coordinates stop 1/64 short of
// each edge.
constexpr GmMapVertex ARROW_VERTICES[4] = {
    {-16, 20.5f, 0, 0.015625f, 0.015625f},
    {16, 20.5f, 0, 0.984375f, 0.015625f},
    {-16, -11.5f, 0, 0.015625f, 0.984375f},
    {16, -11.5f, 0, 0.984375f, 0.984375f},
};

// Builds the arrow from texture to material to model and returns null if a step fails, in which
// case the window works without an arrow. Each part's handle is closed once the object using it
// has been made, so the caller owns just the model, which OnDestroy closes.
HGrModel MwArrowModel(bool observer) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(observer ? ARROW_FILE_OBSERVING : ARROW_FILE, path);
    HGrTexture texture = GrTextureCreateFromFile(path, ARROW_TEXTURE_FLAGS);
    if (!texture)
        return nullptr;
    HGrMaterial material = GrMaterialCreate(1, &texture, &ARROW_OP, &ARROW_LAYER_WORD, nullptr,
                                            nullptr, ARROW_MATERIAL_FLAGS, 0);
    HandleClose(texture);
    if (!material)
        return nullptr;
    HGrGeoset geoset = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORD0, ARROW_VERTICES, 6,
                                      ARROW_INDICES, 0);
    HGrModel model = geoset ? GrModelCreate(1, &geoset, &material, nullptr, nullptr) : nullptr;
    // The geoset can be null here, unlike the material, hence the null-tolerant close.
    HandleCloseSafe(geoset);
    HandleClose(material);
    return model;
}

bool MwFinite(const Coord2f& p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

Rect2f MwMapRect() {
    float r[4] = {0, 0, 0, 0};
    GmMapWindowServices().mapRect(r);
    return {r[0], r[1], r[2], r[3]};
}

// Low edges count as inside and high edges as outside, so an empty rectangle contains no point.
bool MwInsideMap(const Rect2f& r, const Coord2f& g) {
    return g.x >= r.x0 && g.x < r.x1 && g.y >= r.y0 && g.y < r.y1;
}

// The followed point: the controlled agent, else the current map marker, else the last one.
Coord2f MwFollowPoint(CGmMapWindow* w) {
    const GmMapWindowProcs& p = GmMapWindowServices();
    Coord2f g{};
    CharCliMarker m{};
    const uint32_t marker = p.currentMarker();
    // The result is stored in host.follow, so when neither source gives a finite point the earlier
    // value stands. Before the first success that is the centre of the home rectangle, set by
    // MwCreate.
    if (p.controlledPosition(&g) && MwFinite(g))
        w->host.follow = w->host.ToMap(g);
    else if (marker && p.markerGet(marker, &m) && MwFinite({m.point.x, m.point.y}))
        w->host.follow = w->host.ToMap({m.point.x, m.point.y});
    return w->host.follow;
}

void MwSetZoom(CGmMapWindow* w, float zoom) {
    // The cast leaves the inset untouched, since its zoom is fixed at 1. Layers are not told here;
    // callers that need it call MwZoomChanged afterwards.
    if (auto* d = dynamic_cast<CGmMapViewportDialog*>(w->viewport.get()))
        d->SetZoom(zoom);
}

void MwZoomChanged(CGmMapWindow* w) {
    for (auto& l : w->layers)
        l->OnZoomChanged();
}

// The arrow stands at the player (or, observing, the camera) and points where the camera looks.
void MwPlaceArrow(uint32_t id, CGmMapWindow* w) {
    if (!w->arrow)
        return;
    const GmMapWindowProcs& p = GmMapWindowServices();
    Coord3f eye{}, target{};
    const bool camera = p.cameraView(&eye, &target);
    Coord2f at = w->host.follow;
    if (w->host.observer && camera && MwFinite({eye.x, eye.y}))
        at = w->host.ToMap({eye.x, eye.y});
    // Without a camera view, or when the camera looks straight down and len is 0, the arrow keeps
    // pointing up the map.
    float nx = 0, ny = 1;
    const float dx = target.x - eye.x, dy = target.y - eye.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    if (camera && len > 0 && std::isfinite(len)) {
        nx = dx / len;
        ny = dy / len;
    }
    // Placed between frames: the transforms of whatever draws next are left as they were.
    for (uint32_t kind : {GR_TRANSFORM_PROJECTION, GR_TRANSFORM_VIEW, GR_TRANSFORM_WORLD})
        GrTransformPush(kind);
    GmMapViewSetup(*w->viewport);
    // These rows times the column (0, 1) give (nx, ny), so the quad's upward axis turns to the
    // camera's heading. For the default heading (0, 1) they are the identity.
    const float row0[4] = {ny, nx, 0, 0}, row1[4] = {-nx, ny, 0, 0}, row2[4] = {0, 0, 1, 0};
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    // Map y runs opposite to the drawing's y, as in PointerToMap, so it is negated.
    GrTransformTranslate(GR_TRANSFORM_WORLD, {at.x, -at.y, 0});
    GrTransformMultiply(GR_TRANSFORM_WORLD, row0, row1, row2);
    // Dividing by the zoom cancels the view's magnification: at zoom 2 the arrow is scaled by 0.5
    // and stays the same size on the screen.
    GrTransformScale(GR_TRANSFORM_WORLD, 1.0f / w->viewport->GetZoom());
    GrModelSetWorldTransform(w->arrow, 0);
    for (uint32_t kind : {GR_TRANSFORM_PROJECTION, GR_TRANSFORM_VIEW, GR_TRANSFORM_WORLD})
        GrTransformPop(kind);
    const float opacity = std::clamp(FrameGetOpacity(id) * w->arrowAlpha, 0.0f, 1.0f);
    // The alpha goes into the top byte over white: an opacity of 0.5 gives floor(127.5) = 127, or
    // 0x7FFFFFFF. The clamp above keeps the value within eight bits.
    const uint32_t color = 0x00FFFFFFu | uint32_t(std::floor(opacity * 255)) << 24;
    GrModelSetColor(w->arrow, &color);
}

void MwCreate(uint32_t id, uint32_t styles, CGmMapWindow* w) {
    const GmMapWindowProcs& p = GmMapWindowServices();
    const GmMapWindowSetup s = GmMapWindowPlan(styles);
    w->zoom = p.zoom();
    if (!w->zoom)
        w->zoom = &w->ownZoom;
    if (s.inset)
        w->viewport = std::make_unique<CGmMapViewportInset>(s.home, s.bounds);
    else
        w->viewport = std::make_unique<CGmMapViewportDialog>(s.home, s.bounds, w->zoom);
    // The host takes a plain pointer to the viewport, so the viewport is made first, and the
    // layers below are given the address of this filled host.
    w->host = GmMapLayerHost{w->viewport.get(), MwMapRect(), s.observer, s.local, {}, id};
    const Rect2u& h = s.home;
    // A starting value for MwFollowPoint to fall back on while there is neither an agent nor a
    // marker.
    w->host.follow = {(float(h.x0) + float(h.x1)) / 2, (float(h.y0) + float(h.y1)) / 2};
    if (s.local) {
        // The map's own picture is looked at closely.
        MwSetZoom(w, LOCAL_ZOOM);
        // Without mission data, as can happen when observing, the image layer is given file 0.
        const ConstMissionClientData* m = p.mission(p.missionId());
        w->layers.push_back(std::make_unique<CGmMapLayerImage>(&w->host, m ? m->compassMapFile : 0));
    } else {
        w->layers.push_back(std::make_unique<CGmMapLayerView>(
            &w->host, s.world, GmMapShowsFootprints(p.mapKind(), p.missionFlags())));
    }
    if (s.flags)
        w->layers.push_back(std::make_unique<CGmMapLayerFlags>(&w->host));
    // The order of pushing is the order of drawing, so markers come after the map and the flags.
    // Mouse presses are offered in the reverse order.
    w->layers.push_back(std::make_unique<CGmMapLayerMarkers>(&w->host));
    if (s.observer) {
        w->layers.push_back(std::make_unique<CGmMapLayerAgents>(&w->host));
        FrameRegisterMsg(id, MwUI_MSG_AGENT_CONTROLLED);
    }
    FrameSetMouseFlags(id, 0x22, 0);
    std::u16string title = TextEncodeId(TEXT_TITLE);
    const ConstMissionClientData* mission = p.mission(p.missionId());
    if (mission && mission->name) {
        const std::u16string area = TextEncodeId(mission->name);
        // The window title and the mission's name are each encoded first, then nested as the two
        // parameters of a text that joins them.
        title = TextEncode(TEXT_TITLE_AREA, uint32_t(TEXT_PARAM_CODED1), title.c_str(),
                           uint32_t(TEXT_PARAM_CODED1) + 1, area.c_str(), 0u);
    }
    FrameSetTitle(id, title.c_str());
    FrameSetMouseFlags(id, FRAME_MOUSE_DROP, 0);
    FrameRegisterMsg(id, FRAME_MSG_DRAW_BEGIN);
    for (uint32_t msg : MwWINDOW_UI_MSGS)
        FrameRegisterMsg(id, msg);
    w->arrow = MwArrowModel(s.observer);
    // Starting lastFollow at the present point keeps the first update from counting as a move.
    w->lastFollow = MwFollowPoint(w);
    MwPlaceArrow(id, w);
    // The frame size is still zero here, so this clamps to the bounds alone; OnLayout clamps again
    // once the size is known.
    w->viewport->SetCenter(w->host.follow, true);
}

void MwUpdate(CGmMapWindow* w, float elapsed) {
    // A bad or negative time becomes 0, so it can neither upset the spring nor lengthen the
    // hold-off.
    if (!std::isfinite(elapsed) || elapsed < 0)
        elapsed = 0;
    const Coord2f f = MwFollowPoint(w);
    const float dx = f.x - w->lastFollow.x, dy = f.y - w->lastFollow.y;
    // Measured between successive updates, not from where the view was last centred.
    const bool moved = dx * dx + dy * dy > MOVED_SQ;
    w->lastFollow = f;
    if (w->holdOff > 0)
        w->holdOff = std::max(0.0f, w->holdOff - elapsed);
    // Advanced before the centre is read, so the margin test below works on this frame's position.
    w->viewport->Update(elapsed);
    CGmMapViewport& v = *w->viewport;
    if (auto* inset = dynamic_cast<CGmMapViewportInset*>(&v)) {
        // Only the part of the inset on the screen shows the map.
        const Rect2f r = FrameGetClientRect(w->host.frameId);
        const Coord2f screen = FrameGetScreenSize();
        inset->SetScreenRect({std::max(r.x0, 0.0f), std::max(r.y0, 0.0f), std::min(r.x1, screen.x),
                              std::min(r.y1, screen.y)});
    }
    if (w->dragging) {
        // Renewed on each update of the drag, so the full six seconds start when the button is
        // released.
        if (w->host.observer)
            w->holdOff = HOLD_OFF_OBSERVING;
        else if (moved)
            w->holdOff = HOLD_OFF_MOVED;
    } else if (w->host.observer) {
        const float zoom = v.GetZoom();
        const Coord2f size = {v.FrameSize().x / zoom, v.FrameSize().y / zoom};
        // The observer's view moves only when the point comes within an eighth of the shorter side
        // from an edge. A 400 x 200 frame at zoom 2 shows 200 x 100 map units, so the margin is
        // 12.5 and the point may stray 87.5 sideways and 37.5 up or down.
        const float margin = std::min(size.x, size.y) / 8;
        const Coord2f c = v.Centre();
        const bool inside = f.x >= c.x - size.x / 2 + margin && f.x <= c.x + size.x / 2 - margin &&
                            f.y >= c.y - size.y / 2 + margin && f.y <= c.y + size.y / 2 - margin;
        // Not snapped, so the spring glides to the point over the following updates.
        if (!inside && w->holdOff == 0)
            v.SetCenter(f, false);
    } else if (moved && w->holdOff == 0) {
        v.SetCenter(f, false);
    }
    for (auto& l : w->layers)
        l->Update(elapsed);
    MwPlaceArrow(w->host.frameId, w);
}

void MwMouseDown(uint32_t id, CGmMapWindow* w, const FrameMsgMouse& m) {
    const GmMapWindowProcs& p = GmMapWindowServices();
    const Coord2f pointer{m.x, m.y};
    if (!MwFinite(pointer))
        return;
    // Ctrl and Shift together send the clicked place as a map point in game units and start no
    // drag, and the layers do not see the press.
    if (p.mapPointAllowed() && (m.modifiers & MOUSE_CTRL) && (m.modifiers & MOUSE_SHIFT)) {
        const Coord2f g = w->viewport->MapToGame(w->viewport->PointerToMap(pointer), MwMapRect());
        p.sendMapPoint(AgentPoint{g.x, g.y, 0, 0});
        return;
    }
    // Layers drawn last are asked first, so what lies on top gets the press. A drag begins only
    // when none of them takes it.
    for (auto it = w->layers.rbegin(); it != w->layers.rend(); ++it)
        if ((*it)->OnMouseDown(m))
            return;
    w->dragging = true;
    w->lastPointer = pointer;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(DRAG_CURSOR_FILE, path);
    FrameSetCursorEx(id, path, Coord2i{DRAG_CURSOR_HOTSPOT, DRAG_CURSOR_HOTSPOT});
}

void MwMouseMove(CGmMapWindow* w, const FrameMsgMouse& m) {
    const Coord2f pointer{m.x, m.y};
    if (!MwFinite(pointer))
        return;
    if (!w->dragging) {
        for (auto& l : w->layers)
            l->OnMouseMove(m);
        return;
    }
    CGmMapViewport& v = *w->viewport;
    if (m.buttonState & BUTTON_LEFT) {
        // Both positions are converted with the same centre, so a minus b is the drag in map
        // units. With 200 units visible, moving the pointer from 0 to 0.1 shifts the centre by
        // -10, which keeps the grabbed point under the pointer.
        const Coord2f a = v.PointerToMap(w->lastPointer), b = v.PointerToMap(pointer);
        const Coord2f c = v.Centre();
        // Snapped so that the map follows the hand without the spring's lag; the centre is still
        // clamped to the bounds.
        v.SetCenter({c.x + a.x - b.x, c.y + a.y - b.y}, true);
    }
    if (m.buttonState & BUTTON_MIDDLE) {
        MwSetZoom(w, v.GetZoom() + (pointer.y - w->lastPointer.y) * MIDDLE_DRAG_ZOOM);
        MwZoomChanged(w);
    }
    // Updated after each move, so the next one adds only its own step.
    w->lastPointer = pointer;
}

// The drop or drag point in game units, when it lies inside the current map.
bool MwDropPoint(const CGmMapWindow* w, const FrameMsgDrag& d, Coord2f* game) {
    const Coord2f pointer{d.x, d.y};
    if (!MwFinite(pointer))
        return false;
    // One rectangle serves both the conversion and the test, so the two agree. The point is
    // written even when it lies outside, and only the result tells whether to use it.
    const Rect2f r = MwMapRect();
    *game = w->viewport->MapToGame(w->viewport->PointerToMap(pointer), r);
    return MwInsideMap(r, *game);
}

} // namespace gmmapwinframe

using namespace gmmapwinframe;

GmMapWindowSetup GmMapWindowPlan(uint32_t styles) {
    const GmMapWindowProcs& p = GmMapWindowServices();
    GmMapWindowSetup s{};
    s.inset = (styles & GM_MAP_WINDOW_STYLE_INSET) != 0;
    s.observer = p.isObserver();
    const uint32_t missionId = p.missionId();
    const ConstMissionClientData* mission = p.mission(missionId);
    s.home = p.missionRect(missionId);
    // A mission without a rectangle of its own shrinks to a point at its icon. That point has no
    // area to overlap with the world, so the bounds below become the same point and the view stays
    // on it.
    if (mission && !s.home.x0 && !s.home.y0 && !s.home.x1 && !s.home.y1)
        s.home = {mission->iconX, mission->iconY, mission->iconX, mission->iconY};
    s.world = mission ? mission->world : 0;
    const ConstWorldData* world = mission ? p.world(mission->world) : nullptr;
    s.bounds = world ? Rect2u{world->x0, world->y0, world->x1, world->y1} : s.home;
    const bool overlap = std::max(s.home.x0, s.bounds.x0) < std::min(s.home.x1, s.bounds.x1) &&
                         std::max(s.home.y0, s.bounds.y0) < std::min(s.home.y1, s.bounds.y1);
    // Keeps the centre from being confined to a world rectangle that does not contain the current
    // map.
    if (!overlap)
        s.bounds = s.home;
    const uint32_t mapKind = p.mapKind();
    // Observers get the local picture in any case; other players need a picture file, the mission
    // flag and the matching map kind all at once.
    s.local = s.observer || (mission && mission->compassMapFile &&
                             (p.missionFlags() & MISSION_FLAG_LOCAL_MAP) &&
                             mapKind == MISSION_MAP_GAME);
    if (s.local) {
        float r[4] = {0, 0, 0, 0};
        p.mapRect(r);
        // Whole map units only: a rectangle 9700 game units wide gives 101. NaN, negative and
        // oversized results fail the comparisons below and become 0, because converting them to an
        // integer would be undefined.
        const float w = std::floor((r[2] - r[0]) / GM_MAP_GAME_UNITS);
        const float h = std::floor((r[3] - r[1]) / GM_MAP_GAME_UNITS);
        // A map rectangle from the map service is outside data: no size means an empty map.
        const uint32_t wu = w > 0 && w < 4.0e9f ? uint32_t(w) : 0;
        const uint32_t hu = h > 0 && h < 4.0e9f ? uint32_t(h) : 0;
        // The local picture has its own coordinates starting at 0, unlike the world map, and the
        // view may not leave it.
        s.home = s.bounds = Rect2u{0, 0, wu, hu};
    }
    s.flags = mapKind != 0 && p.hasHeroes();
    return s;
}

void CGmMapWindow::OnCreate(void* const*) {
    MwCreate(FrameId(), FrameTestStyles(FrameId(), ~0u), this);
}
void CGmMapWindow::OnDestroy() {
    HandleCloseSafe(arrow);
    // Released here while the host and the viewport still exist.
    layers.clear();
}
void CGmMapWindow::OnUpdateContent(const FrameUpdateContentParams* u) {
    if (u && !viewport->IsDialog() && (u->layerMask & MW_CONTENT_CALLOUT))
        // The inset's pointer to the anchor the world map gives.
        GmMapCalloutDraw(FrameId(), anchor, u->clientRect, MW_CALLOUT_SORT, MW_CALLOUT_LAYER);
}
void CGmMapWindow::OnMouseDown(const FrameMsgMouse* m) {
    if (m)
        MwMouseDown(FrameId(), this, *m);
}
void CGmMapWindow::OnMouseMove(const FrameMsgMouse* m) {
    if (m)
        MwMouseMove(this, *m);
}
void CGmMapWindow::OnMouseUp(const FrameMsgMouse*) {
    // Releasing any button ends the drag, and the cursor is cleared only when a drag had set it.
    if (dragging) {
        dragging = false;
        FrameClearCursor(FrameId());
    }
}
void CGmMapWindow::OnRender(const FrameMsgRender*) {
    for (auto& l : layers)
        l->Render();
    // A second pass over all layers, so that one layer's overlay is not covered by the ordinary
    // drawing of a later one.
    for (auto& l : layers)
        l->RenderOverlay();
    // A home without area, such as the one taken from a mission's icon, shows no arrow.
    if (arrow && viewport->Home().x0 < viewport->Home().x1 &&
        viewport->Home().y0 < viewport->Home().y1) {
        // Set up again, so the arrow does not depend on the transforms the layers left behind.
        GmMapViewSetup(*viewport);
        GmMapRenderModel(arrow);
    }
}
void CGmMapWindow::OnLayout(const FrameMsgRectChanged* m) {
    if (!m)
        return;
    const Coord2f size = m->clientSize;
    // A size that is negative or not finite is ignored and the former one kept, since the clamping
    // and pointer conversions divide it by the zoom.
    if (MwFinite(size) && size.x >= 0 && size.y >= 0) {
        viewport->SetFrameSize(size);
        // The limits of the centre depend on the frame size, so the target is aimed at again,
        // without a glide.
        viewport->SetCenter(viewport->Target(), true);
    }
}
void CGmMapWindow::OnDrawBegin(const float* elapsed) {
    if (elapsed)
        MwUpdate(this, *elapsed);
}

int MapWindow(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t id = hdr->frameId;
    // Answered before the window object is looked up, as this query does not need one.
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS) {
        // The map draws itself in its render message, which only a clipping frame gets (in
        // its client viewport, with pointers in -1..1 across it).
        if (auto* q = static_cast<FrameBaseQuery*>(p1); q && q->styles)
            *q->styles |= FRAME_STYLE_CLIP_CHILDREN;
        return 0;
    }
    CGmMapWindow* w = GmCtlFind<CGmMapWindow>(hdr);
    // Until the object exists the general procedure takes the message; the code below may
    // therefore rely on w.
    if (!w)
        return UiCtlProc<CGmMapWindow>(hdr, p1, p2);
    // Messages in this range go to each layer in turn and end here, without reaching the general
    // procedure.
    if (hdr->msgId >= MwUI_MSG_FIRST && hdr->msgId <= MwUI_MSG_LAST) {
        for (auto& l : w->layers)
            l->OnUiMessage(hdr->msgId, p1);
        return 0;
    }
    switch (hdr->msgId) {
    case FRAME_MSG_DROP:
    case FRAME_MSG_DRAG_OVER: {
        if (!p1)
            break;
        const auto& d = *static_cast<const FrameMsgDrag*>(p1);
        Coord2f g{};
        const bool inside = MwDropPoint(w, d, &g);
        // A drop inside the map hands its game point to the parent, while dragging over only
        // reports whether a drop would be accepted. Both then continue to the general procedure.
        if (hdr->msgId == FRAME_MSG_DROP) {
            if (inside)
                FrameNotifyParent(id, FRAME_NOTIFY_EX, &g, nullptr);
        } else if (!d.dragFlags && d.acceptedOut) {
            *d.acceptedOut = inside ? 1 : 0;
        }
        break;
    }
    case FRAME_MSG_MOUSE_WHEEL:
        if (p1) {
            // The wheel amount arrives in the button field and is read as signed: 0xFFFFFF88 is
            // -120, which lowers the zoom by 0.5.
            const auto delta = int32_t(static_cast<const FrameMsgMouse*>(p1)->button);
            MwSetZoom(w, w->viewport->GetZoom() + float(delta) * GM_MAP_WHEEL_ZOOM);
            // The dialog has already recentred in SetZoom; for the inset, where the zoom call does
            // nothing, this aims at the home's centre again.
            w->viewport->SetCenter(w->viewport->Target(), true);
            MwZoomChanged(w);
        }
        break;
    case GM_MAP_WINDOW_MSG_ANCHOR:
        if (p1) {
            const auto* a = static_cast<const float*>(p1);
            w->anchor = {a[0], a[1]};
        }
        return 1;
    default:
        break;
    }
    return UiCtlProc<CGmMapWindow>(hdr, p1, p2);
}
