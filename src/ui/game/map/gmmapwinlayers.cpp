/*
 * Builds and draws the map window's layers: the map's own picture, the surrounding world view,
 * marker icons, flags and the agents that can be clicked. The layers reach game state through one
 * replaceable table of functions, and their constructors already call it, so a replacement table
 * has to be installed before a layer is made. They share a host holding the viewport, the game
 * rectangle, the followed position and the frame id. Game positions pass through the host's
 * conversion into map units, whose y grows downwards, and the models placed from them negate y.
 * Drawing sets the view and projection first, then a world transform, then submits the model.
 */
#include "ui/game/map/gmmapwinlayers.h"

#include "agentview/avapi.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/util/file.h"
#include "const/const.h"
#include "const/constchar.h"
#include "event/frame/frame.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "game/mission/mscliapi.h"
#include "game/party/pycliparty.h"
#include "game/svc/svc.h"
#include "gr/geoset.h"
#include "gr/material.h"
#include "gr/model.h"
#include "gr/render.h"
#include "gr/texjob.h"
#include "gr/texture.h"
#include "gr/texturefile.h"
#include "gr/vertex.h"
#include "gr/xform.h"
#include "img/imgfmt.h"
#include "ui/game/camera/gmcam.h"
#include "ui/game/map/compass/compassmap.h"
#include "ui/game/map/gmmapgeom.h"
#include "ui/game/map/gmmaphelpers.h"
#include "ui/game/map/gmmapmodels.h"
#include "ui/game/screen/gmcontext.h"
#include "ui/game/screen/gminput.h"
#include "ui/root/uitip.h"

#include <cmath>
#include <limits>

namespace gmmapwinlayers {

constexpr uint32_t MlUI_MSG_MAP_EXPLORED = 0x1000008e;
constexpr uint32_t MlUI_MSG_MAP_MARKER = 0x1000008f;
constexpr uint32_t MlUI_MSG_HERO_FLAG = 0x1000009e;
constexpr uint32_t MlUI_MSG_PARTY_FLAG = 0x1000009f;
constexpr uint32_t MlUI_MSG_GUILD_LIST = 0x100000cb;
constexpr uint32_t MlUI_MSG_AGENT_CONTROLLED = 0x10000022;
// Tested against a marker's value word; a marker with this bit skips the explored-ground test.
constexpr uint32_t MARKER_FLAG_ANYWHERE = 0x1;
// Radii in screen pixels. The hit tests divide them by the zoom, so at zoom 2 a marker is hit
// within 6.5 map units.
constexpr float MARKER_HIT = 13.0f, AGENT_HIT = 7.0f;
// Kept squared because it is compared with MlDistSq, which takes no root: 384 * 384 = 147456.
constexpr float FLAG_NEAR_MARKER_SQ = 147456.0f; // 384 game units
// In map units of 96 game units each: 5000 / 96 = 52.083.
constexpr float EXPLORED_HALF = 52.083332f;      // 5000 game units around the player
constexpr float TIP_OFFSET = 32.0f;
constexpr uint32_t TIP_PLACEMENT = 10;
constexpr float MlINF = std::numeric_limits<float>::infinity();

// Agent categories in drawing order: the query mask of the agent views and a drawing flag.
constexpr uint32_t MlAGENT_QUERIES[] = {0xfc0008, 0x140900, 0x40001, 0x1f8d0,
                                     0x1f808,  0x5f900,  0x801};

uint32_t DefaultMissionId() {
    return MissionCliGetMissionId();
}
const ConstMissionClientData* DefaultMission(uint32_t mission) {
    return GmMapQuery().ConstMissionGet(mission);
}
void DefaultMapRect(float rect[4]) {
    GmMapQuery().MapGetRect(rect);
}
bool DefaultObserver() {
    return MissionCliIsObserver() != 0;
}
bool DefaultMapPointAllowed() {
    return MissionCliTestStateBit2() != 0;
}
// Heroes of the own party count only while the party state bit is set; otherwise the character's
// own hero list decides.
bool DefaultHasHeroes() {
    return (PartyCliTestStateBit7() && PartyCliGetHeroCount(PartyCliGetOwnPartyId())) ||
           CharCliHeroGetCount();
}
// Returns the grid with its length in 32-bit words, which is 0 when there is no grid. The product
// is taken in 64 bits so that large dimensions cannot wrap before the division; 64 x 32 cells give
// 64 words.
const uint32_t* DefaultExploredBits(uint32_t* words) {
    const CharCliMapDims dims = CharCliGetExploredMapDims();
    const uint32_t* bits = CharCliGetExploredMapBits();
    *words = bits ? uint32_t(uint64_t(dims.x) * dims.y / 32) : 0;
    return bits;
}
// Drops the height and leaves the output untouched on failure. The agent is validated before its
// position is asked for.
bool DefaultControlled(Coord2f* out) {
    const uint32_t agent = AvGetControlledAgent();
    Coord3f p{};
    if (!agent || !AvValidate(agent) || !AvGetPosition(&p, agent))
        return false;
    *out = {p.x, p.y};
    return true;
}
bool DefaultAgentPosition(uint32_t agent, Coord2f* out) {
    Coord3f p{};
    if (!AvValidate(agent) || !AvGetPosition(&p, agent))
        return false;
    *out = {p.x, p.y};
    return true;
}
bool DefaultQuest(uint32_t* id, Coord2f* point) {
    // Starts at infinity, the value this code uses for a point without a place.
    AgentPoint marker{MlINF, MlINF, 0, 0};
    uint32_t map = 0;
    if (!GmMapQuery().CharCliChallengeGetActive(id, &marker, &map))
        return false;
    *point = {marker.x, marker.y};
    return true;
}
// Hands out the address of the context's zoom rather than its value, so a change made through the
// pointer lands in the context itself. Null while there is no context.
float* DefaultZoom() {
    GmContext* c = GmContextGet();
    return c ? &c->worldMapZoom : nullptr;
}

bool DefaultCameraView(Coord3f* eye, Coord3f* target) {
    float fov = 0;
    GmCamGetView(eye, target, &fov);
    return true;
}

constexpr GmMapWindowProcs Mls_default = {
    .missionId = DefaultMissionId,
    .mission = DefaultMission,
    .missionRect = GmMapGetMissionRect,
    .world = ConstWorldGet,
    .mapRect = DefaultMapRect,
    .mapKind = MissionCliGetMap,
    .missionFlags = MissionCliGetMissionFlags,
    .isObserver = DefaultObserver,
    .mapPointAllowed = DefaultMapPointAllowed,
    .hasHeroes = DefaultHasHeroes,
    .markerEnum = CharCliMarkerEnum,
    .markerGet = CharCliMarkerGet,
    .exploredDims = CharCliGetExploredMapDims,
    .exploredBits = DefaultExploredBits,
    .sendMapPoint = CharCliSendMapPoint,
    .sendTravel = CharCliMapSendTravel,
    .partyFlag = CharCliGetCompassData,
    .heroCount = CharCliHeroGetCount,
    .heroEnum = CharCliHeroEnum,
    .controlledPosition = DefaultControlled,
    .currentMarker = AvGetMarker,
    .enumAgents = AvEnumAgents,
    .agentPosition = DefaultAgentPosition,
    .controlledAgent = AvGetControlledAgent,
    .activeQuest = DefaultQuest,
    .zoom = DefaultZoom,
    .cameraView = DefaultCameraView,
    .loadPicture = CompassLoadDxt1,
};
// Stays non-null: it starts at the defaults and GmMapWindowInstall turns null back into them, so
// callers use it without a check.
const GmMapWindowProcs* Mls_procs = &Mls_default;

bool MlFinite(const Coord2f& p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

float MlDistSq(const Coord2f& a, const Coord2f& b) {
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// Places a tooltip beside the pointer, or clears it for an empty text.
void MlShowTip(uint32_t frameId, const CGmMapViewport& v, const FrameMsgMouse& m,
             const char16_t* text) {
    // An empty text clears the tip just as null does, so callers can pass on whatever name they
    // found.
    if (!text || !*text) {
        FrameClearTooltip(frameId);
        return;
    }
    uint32_t chars = 0;
    while (text[chars])
        ++chars;
    // The size is in bytes and includes the terminator: a three-letter name is passed as 8 bytes.
    FrameSetTooltip(frameId, 0, UiTipTextProc, text, (chars + 1) * uint32_t(sizeof(char16_t)));
    const Coord2f size = v.FrameSize();
    // The pointer runs from -1 to 1 with y upwards. The pixel's y becomes 0 at the top edge and
    // negative below it: on a 200 x 100 frame, (0.5, 0.5) gives (150, -25), and the tip goes to
    // (182, -57).
    const Coord2f pixel = {(m.x + 1) / 2 * size.x, (m.y + 1) / 2 * size.y - size.y};
    FrameSetTooltipPlacement(frameId, TIP_PLACEMENT, TIP_PLACEMENT,
                             Coord2f{pixel.x + TIP_OFFSET, pixel.y - TIP_OFFSET});
}

} // namespace gmmapwinlayers

using namespace gmmapwinlayers;

// Keeps the pointer, not a copy, so the table must outlive its use. Null restores the defaults.
void GmMapWindowInstall(const GmMapWindowProcs* procs) {
    Mls_procs = procs ? procs : &Mls_default;
}

const GmMapWindowProcs& GmMapWindowServices() {
    return *Mls_procs;
}

// Offsets from the rectangle's left and top edges are divided by 96 and added to the home corner.
// With home (0, 0, 100, 50) and a game rectangle of 9600 x 4800, game point (960, 2400) becomes
// (10, 25). The y axis flips because game y grows upwards.
Coord2f GmMapLayerHost::ToMap(const Coord2f& game) const {
    const Rect2u& h = viewport->Home();
    // A home without area, such as the plain icon point, turns each game position into its corner.
    // That includes infinite ones, so a caller that needs "no place" must test before converting.
    if (h.x0 >= h.x1 || h.y0 >= h.y1)
        return {float(h.x0), float(h.y0)};
    return {float(h.x0) + (game.x - mapRect.x0) / GM_MAP_GAME_UNITS,
            float(h.y0) + (mapRect.y1 - game.y) / GM_MAP_GAME_UNITS};
}

// ---- the map's own picture

void GmMapViewSetup(const CGmMapViewport& v) {
    // Frame pixels divided by the zoom give the visible size in map units: 200 x 100 pixels at
    // zoom 2.5 show 80 x 40 units.
    const float zoom = v.GetZoom();
    Coord2f size = {v.FrameSize().x / zoom, v.FrameSize().y / zoom};
    Coord2f c = v.Centre();
    v.AdjustView(&size, &c);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    // Moves the lower left corner of the visible part to the origin, where the projection starts.
    // Centre (50, 25) with size 80 x 40 has its left edge at 10 and its bottom at map y 45, drawn
    // at -45, so the shift is (-10, 45).
    GrTransformTranslate(GR_TRANSFORM_VIEW, {-(c.x - size.x / 2), c.y + size.y / 2, 0});
    GrTransformIdentity(GR_TRANSFORM_PROJECTION); // the ortho multiplies
    GrTransformOrtho(GR_TRANSFORM_PROJECTION, {0, 0, size.x, size.y}, 1.0f);
}

// Null is accepted, so layers can pass models that failed to build. Call GmMapViewSetup first: the
// model is handed the transforms current at this point, and the renderer refuses one without a
// view.
void GmMapRenderModel(HGrModel model) {
    if (!model)
        return;
    GrModelSetTransformRef(model);
    GrDeviceRenderModels(nullptr, 1, &model, 0);
}

// Decodes the picture, cuts it into tiles, makes one material for each and joins them into a grid
// model. On any failure m_picture stays null, and Update and Render then do nothing.
CGmMapLayerImage::CGmMapLayerImage(GmMapLayerHost* host, uint32_t file) : CGmMapLayer(host) {
    constexpr uint32_t TILE_TEXTURE_FLAGS = 32, TILE_OP = 7, TILE_LAYER_WORD = 410;
    constexpr uint32_t TILE_MATERIAL_FLAGS = 0x3E0;
    CArray<uint8_t> blocks{4096};
    Coord2u dims{0, 0};
    if (!file || !Mls_procs->loadPicture(file, &blocks, &dims))
        return;
    const Coord2u tiles = GmMapPictureTiles(dims);
    if (!tiles.x || !tiles.y) {
        LogMsg(LOG_ERROR, "Map window: picture %u of %u x %u pixels is not shown", file, dims.x,
               dims.y);
        return;
    }
    // A single buffer serves the whole picture; each cut overwrites the tile before it.
    CArray<uint8_t> tile{GM_MAP_PICTURE_TILE_BYTES};
    tile.SetCount(GM_MAP_PICTURE_TILE_BYTES);
    CArray<HGrMaterial> materials{16};
    bool ok = true;
    // Tiles go row by row, and the grid model receives the materials in that same order. The ok
    // test in both loops stops the work at the first failure.
    for (uint32_t r = 0; r < tiles.y && ok; ++r)
        for (uint32_t c = 0; c < tiles.x && ok; ++c) {
            ok = GmMapCutPictureTile(blocks.Ptr(), blocks.Count(), dims, c, r, tile.Ptr());
            uint8_t* levels[1] = {tile.Ptr()};
            HGrTexture texture =
                ok ? GrTextureCreate(levels, GR_FORMAT_DXT1,
                                     {GM_MAP_PICTURE_TILE, GM_MAP_PICTURE_TILE}, 1, TILE_TEXTURE_FLAGS)
                   : nullptr;
            HGrMaterial m = texture ? GrMaterialCreate(1, &texture, &TILE_OP, &TILE_LAYER_WORD,
                                                       nullptr, nullptr, TILE_MATERIAL_FLAGS, 0)
                                    : nullptr;
            // The texture was only needed to make the material, so this handle is given up whether
            // or not that succeeded.
            HandleCloseSafe(texture);
            ok = ok && m;
            if (m)
                materials.Add(m);
        }
    // All or nothing: one missing tile leaves no picture, as the grid needs a material for each of
    // its cells.
    if (ok) {
        const float w = float(GM_MAP_PICTURE_TILE) * tiles.x, h = float(GM_MAP_PICTURE_TILE) * tiles.y;
        // The grid hangs from y = 0 down to -h, which puts the picture's top edge at map y 0 in
        // the negated drawing axis.
        m_picture = GmMapBuildTileGridModel({0, -h, w, 0}, tiles,
                                            {GM_MAP_PICTURE_TILE, GM_MAP_PICTURE_TILE}, 0,
                                            materials.Ptr());
        m_tiles = tiles;
    }
    // Runs after a failure too, releasing the materials made up to then. Only non-null handles
    // were added, so plain HandleClose is enough.
    for (HGrMaterial m : materials)
        HandleClose(m);
}

CGmMapLayerImage::~CGmMapLayerImage() {
    HandleCloseSafe(m_picture);
    HandleCloseSafe(m_border);
}

// Keeps the border model fitted to the visible part. The work is skipped while the view lies
// inside the rectangle of the last fit, so zooming in around the same centre costs nothing and
// panning out of it triggers a new fit.
void CGmMapLayerImage::Update(float) {
    constexpr float BORDER = 32;
    const CGmMapViewport& v = *m_host->viewport;
    const float zoom = v.GetZoom();
    const Coord2f size = {v.FrameSize().x / zoom, v.FrameSize().y / zoom};
    const Coord2f c = v.Centre();
    const Rect2f seen = {c.x - size.x / 2, -c.y - size.y / 2, c.x + size.x / 2, -c.y + size.y / 2};
    if (!m_picture || (seen.x0 >= m_cached.x0 && seen.y0 >= m_cached.y0 && seen.x1 <= m_cached.x1 &&
                       seen.y1 <= m_cached.y1))
        return;
    m_cached = seen;
    const Rect2u& b = v.Bounds();
    // Negating y swaps the two edges: bounds (0, 0, 100, 50) become (0, -50, 100, 0), which keeps
    // y0 below y1.
    const Rect2f inner = {float(b.x0), -float(b.y1), float(b.x1), -float(b.y0)};
    // Changes the existing border in place when that works; otherwise it is closed and built anew.
    if (!m_border || !GmMapUpdateBorderModel(m_border, inner, BORDER, seen)) {
        HandleCloseSafe(m_border);
        m_border = GmMapBuildBorderModel(inner, BORDER, seen);
    }
}

void CGmMapLayerImage::Render() {
    if (!m_picture)
        return;
    GmMapViewSetup(*m_host->viewport);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(m_picture, 0);
    GmMapRenderModel(m_picture);
    GmMapRenderModel(m_border);
}

// ---- world map around the current map

CGmMapLayerView::CGmMapLayerView(GmMapLayerHost* host, uint32_t world, bool footprints)
    : CGmMapLayer(host) {
    const CGmMapViewport& v = *host->viewport;
    m_view.Init(world, 0);
    m_view.SetCurrentMapRect(v.Home());
    const Rect2u& b = v.Bounds();
    m_view.SetBounds({float(b.x0), float(b.y0), float(b.x1), float(b.y1)});
    m_view.ShowFootprints(footprints);
    m_view.SetDetailAmount(1.0f);
    m_view.SetTransparency(1.0f);
    uint32_t quest = 0;
    Coord2f point{MlINF, MlINF};
    // A quest that is already active sends no new notice when the window opens, so its marker is
    // fetched here.
    if (Mls_procs->activeQuest(&quest, &point))
        PlaceQuest(quest, point);
}

// Remembers the quest's id as well as placing its marker, because a later removal notice is
// matched against that id.
void CGmMapLayerView::PlaceQuest(uint32_t quest, const Coord2f& game) {
    Coord2f at{MlINF, MlINF};
    // An infinite x means no place. It skips the conversion, which would give a finite corner for
    // a home without area.
    if (std::isfinite(game.x))
        at = m_host->ToMap(game);
    m_questMarker = int32_t(quest);
    m_view.SetMarkers(int32_t(quest), Coord2f{MlINF, MlINF}, at);
}

// Passes the visible rectangle and the player's position to the view before updating it, so the
// update works on this frame's values. Centre (50, 25) at 80 x 40 units gives (10, 5, 90, 45).
void CGmMapLayerView::Update(float seconds) {
    const float zoom = m_host->viewport->GetZoom();
    Coord2f size = m_host->viewport->FrameSize();
    size = {size.x / zoom, size.y / zoom};
    Coord2f c = m_host->viewport->Centre();
    m_host->viewport->AdjustView(&size, &c);
    const Rect2f r = {c.x - size.x / 2, c.y - size.y / 2, c.x + size.x / 2, c.y + size.y / 2};
    m_view.SetViewRect(r);
    m_view.SetRenderRect(r);
    m_view.SetPlayerPosition(m_host->follow);
    m_view.Update(seconds);
}

void CGmMapLayerView::OnUiMessage(uint32_t msg, const void* data) {
    switch (msg) {
    case MlUI_MSG_MAP_EXPLORED: {
        const Coord2f f = m_host->follow;
        // Negative edges are raised to 0 because the rectangle is unsigned. A player at (500, 500)
        // refreshes (447, 447, 552, 552) after truncation.
        const float x0 = std::fmax(0.0f, f.x - EXPLORED_HALF), y0 = std::fmax(0.0f, f.y - EXPLORED_HALF);
        const float x1 = std::fmax(0.0f, f.x + EXPLORED_HALF), y1 = std::fmax(0.0f, f.y + EXPLORED_HALF);
        // The position itself is tested because fmax discards a NaN and would return 0, which
        // looks like a valid edge. The upper limit keeps the conversion to uint32_t in range.
        if (MlFinite(f) && x1 < 4.0e9f && y1 < 4.0e9f)
            m_view.UpdateExplored({uint32_t(x0), uint32_t(y0), uint32_t(x1), uint32_t(y1)});
        break;
    }
    case MlUI_MSG_GUILD_LIST:
        m_view.RebuildFrontier();
        break;
    case UI_MSG_CHAR_CHALLENGE_ADDED:
    case UI_MSG_CHAR_CHALLENGE_MARKER:
    case UI_MSG_CHAR_CHALLENGE_ACTIVE:
    case UI_MSG_CHAR_CHALLENGE_MAP: {
        if (!data)
            break;
        const auto* quest = static_cast<const UiMsgChallenge*>(data);
        const auto id = uint32_t(quest->id);
        uint32_t active = 0;
        Coord2f ignored{};
        // A notice about a quest other than the active one is ignored. When no quest is reported
        // active, the notice is taken as it stands.
        if (!Mls_procs->activeQuest(&active, &ignored) || active == id)
            PlaceQuest(id, Coord2f{SvcWordFloat(quest->x), SvcWordFloat(quest->y)});
        break;
    }
    case UI_MSG_CHAR_CHALLENGE_ABANDONED:
        m_view.ClearMarkers();
        m_questMarker = -1;
        break;
    case UI_MSG_CHAR_CHALLENGE_REMOVED:
        // Only the removal of the quest being shown clears the marker: with quest 5 shown, a
        // notice for quest 6 changes nothing.
        if (const auto* removed = static_cast<const UiMsgChallengeRemoved*>(data);
            removed && int32_t(uint32_t(removed->id)) == m_questMarker) {
            m_view.ClearMarkers();
            m_questMarker = -1;
        }
        break;
    default:
        break;
    }
}

// ---- markers

// A unit quad centred on 0 over the whole of a texture file, or null.
HGrModel MlIconModel(uint32_t fileId, uint32_t texFlags, uint32_t op, uint32_t teamColor) {
    // Two triangles, 0-1-2 and 2-1-3, share the edge between the top right and bottom left
    // corners.
    constexpr uint16_t QUAD[6] = {0, 1, 2, 2, 1, 3};
    constexpr GmMapVertex V[4] = {{-0.5f, 0.5f, 0, 0, 0}, {0.5f, 0.5f, 0, 1, 0},
                                  {-0.5f, -0.5f, 0, 0, 1}, {0.5f, -0.5f, 0, 1, 1}};
    constexpr uint32_t LAYER_WORD = 0, MATERIAL_FLAGS = 0x3E0, SORT = 0;
    // The icon's file id comes with the marker from the server.
    if (!fileId || fileId > FILE_MAX_ENCODED_ID)
        return nullptr;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    HGrTexture texture = GrTextureCreateFromFile(path, texFlags);
    if (!texture)
        return nullptr;
    // Team colour 0 means no tint, and the texture stays as loaded.
    if (teamColor) {
        const ColorAdjust a = ConstColorGetTeamRecord(teamColor);
        GrTextureAdjustColor(texture, a.offset, a.scale, a.hue, a.saturation, a.lightness);
    }
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &op, &LAYER_WORD, nullptr, nullptr, MATERIAL_FLAGS, SORT);
    HandleClose(texture);
    // Each later step yields null once an earlier one failed, so the handles are released in one
    // place and the caller gets either a whole model or null.
    HGrGeoset g = material ? GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORD0, V, 6, QUAD, 0)
                           : nullptr;
    HGrModel model = g ? GrModelCreate(1, &g, &material, nullptr, nullptr) : nullptr;
    HandleCloseSafe(g);
    HandleCloseSafe(material);
    return model;
}

CGmMapLayerMarkers::CGmMapLayerMarkers(GmMapLayerHost* host) : CGmMapLayer(host) {
    constexpr uint32_t HIGHLIGHT_FILE = 191421, HIGHLIGHT_FLAGS = 32, HIGHLIGHT_OP = 4;
    m_highlight = MlIconModel(HIGHLIGHT_FILE, HIGHLIGHT_FLAGS, HIGHLIGHT_OP, 0);
    FrameRegisterMsg(host->frameId, MlUI_MSG_MAP_MARKER);
    // The index carries the position of the enumeration from call to call and has to start at 0.
    uint32_t index = 0;
    CharCliMarker m{};
    while (Mls_procs->markerEnum(&index, &m))
        UpdateMarker(m.markerId);
}

bool CGmMapLayerMarkers::Visible(const CharCliMarker& m) const {
    return GmMapMarkerVisible(*m_host, m);
}

// Decides whether a marker is shown: always with the anywhere bit or on a local map, otherwise
// only on explored ground. It stands outside the class because the flags layer applies the same
// rule to the markers it looks at.
bool GmMapMarkerVisible(const GmMapLayerHost& host, const CharCliMarker& m) {
    if ((m.value & MARKER_FLAG_ANYWHERE) || host.local)
        return true;
    GmMapExploredGrid grid{nullptr, {0, 0}, 0};
    const CharCliMapDims dims = Mls_procs->exploredDims();
    grid.dims = {dims.x, dims.y};
    grid.bits = Mls_procs->exploredBits(&grid.words);
    // The service's grid is outside data: a point beyond it counts as unexplored.
    return GmMapIsBlockExplored(grid, host.ToMap({m.point.x, m.point.y}));
}

CGmMapLayerMarkers::~CGmMapLayerMarkers() {
    for (GmMapMarkerSlot& s : m_slots)
        s.model = HandleCloseSafe(s.model);
    m_highlight = HandleCloseSafe(m_highlight);
}

void CGmMapLayerMarkers::Render() {
    constexpr float ICON = 32, HIGHLIGHT = 32;
    GmMapViewSetup(*m_host->viewport);
    const float zoom = m_host->viewport->GetZoom();
    // Draws a model at a marker's point with a fixed size on screen. A unit quad scaled by 32 /
    // zoom covers 12.8 map units at zoom 2.5, which is 32 pixels again.
    const auto place = [&](HGrModel model, const CharCliMarker& m, float size) {
        const Coord2f at = m_host->ToMap({m.point.x, m.point.y});
        // A marker without a finite place is left out instead of putting infinities into the
        // transform.
        if (!MlFinite(at))
            return;
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrTransformTranslate(GR_TRANSFORM_WORLD, {at.x, -at.y, 0});
        GrTransformScale(GR_TRANSFORM_WORLD, size / zoom);
        GrModelSetWorldTransform(model, 0);
        GmMapRenderModel(model);
    };
    CharCliMarker m{};
    const uint32_t current = Mls_procs->currentMarker();
    if (m_highlight && current && Mls_procs->markerGet(current, &m))
        place(m_highlight, m, HIGHLIGHT);
    // The record is fetched again for each drawing, so the icon stands at the marker's current
    // point, and one that has vanished is skipped even before its update arrives.
    for (const GmMapMarkerSlot& s : m_slots)
        if (s.markerId && s.visible && s.model && Mls_procs->markerGet(s.markerId, &m))
            place(s.model, m, ICON);
}

// Null for an id that was never given a slot; a hidden marker still returns its slot. The pointer
// leads into m_slots, so do not keep it across UpdateMarker, which can grow that array.
const GmMapMarkerSlot* CGmMapLayerMarkers::Slot(uint32_t id) const {
    return id && id < m_slots.Count() && m_slots[id].markerId ? &m_slots[id] : nullptr;
}

// Brings one slot in line with the marker's record. The id is the index into m_slots, while the
// image cell is numbered by arrival and stays with the marker for the layer's life.
void CGmMapLayerMarkers::UpdateMarker(uint32_t id) {
    // Ids index the array directly, so the limit bounds its growth and also keeps id + 1 from
    // wrapping. Id 0 means no marker and is dropped without a message.
    if (!id || id >= GM_MAP_MARKER_ID_LIMIT) {
        if (id)
            LogMsg(LOG_ERROR, "Map window: marker id %u out of range", id);
        return;
    }
    if (m_slots.Count() < id + 1) {
        const uint32_t old = m_slots.Count();
        // Fills the gap up to the new id with empty slots: a first marker with id 30 creates slots
        // 0 to 30, and only slot 30 is then used.
        m_slots.SetCount(id + 1);
        for (uint32_t i = old; i <= id; ++i)
            m_slots[i] = GmMapMarkerSlot{0, 0, false, nullptr};
    }
    // Taken only after the array has grown, since growing can move the elements.
    GmMapMarkerSlot& s = m_slots[id];
    CharCliMarker m{};
    if (!Mls_procs->markerGet(id, &m)) {
        // The slot and its image cell stay; the marker is drawn transparent until it returns.
        if (s.markerId) {
            s.visible = false;
            m_pages[s.image / GM_MAP_MARKER_PAGE_IMAGES] = 1;
        }
        return;
    }
    const bool visible = Visible(m);
    if (!s.markerId) {
        // Image numbers start at 0 and a page holds 16, so the 17th marker gets image 16 and opens
        // the second page. The page must exist before its byte is written below.
        if (m_nextImage % GM_MAP_MARKER_PAGE_IMAGES == 0)
            m_pages.Add(1);
        s = GmMapMarkerSlot{id, m_nextImage++, visible, nullptr};
        m_pages[s.image / GM_MAP_MARKER_PAGE_IMAGES] = 1;
    } else if (s.visible != visible) {
        s.visible = visible;
        m_pages[s.image / GM_MAP_MARKER_PAGE_IMAGES] = 1;
    }
    // The icon and its team tint may have changed with the record.
    constexpr uint32_t ICON_FLAGS = 112, ICON_OP = 7;
    // The old model is released on each update, even if the icon is the same. A failed load leaves
    // null, and Render skips that slot.
    HandleCloseSafe(s.model);
    s.model = MlIconModel(m.value2, ICON_FLAGS, ICON_OP, m.kind);
}

// Finds the visible marker nearest to a map point, or 0. The best distance starts at the squared
// hit radius and only a smaller one replaces it, so a marker exactly on the radius is missed and
// the lower id wins a tie.
uint32_t CGmMapLayerMarkers::MarkerAt(const Coord2f& p) const {
    const float r = MARKER_HIT / m_host->viewport->GetZoom();
    float best = r * r;
    uint32_t found = 0;
    for (const GmMapMarkerSlot& s : m_slots) {
        CharCliMarker m{};
        if (!s.markerId || !s.visible || !Mls_procs->markerGet(s.markerId, &m))
            continue;
        const float d = MlDistSq(m_host->ToMap({m.point.x, m.point.y}), p);
        if (d < best) {
            best = d;
            found = s.markerId;
        }
    }
    return found;
}

// A hit takes the click even when not observing, so that the press does not start a drag; travel
// is requested only while observing.
bool CGmMapLayerMarkers::OnMouseDown(const FrameMsgMouse& mouse) {
    const uint32_t id = MarkerAt(m_host->viewport->PointerToMap({mouse.x, mouse.y}));
    if (!id)
        return false;
    if (m_host->observer)
        Mls_procs->sendTravel(id);
    return true;
}

void CGmMapLayerMarkers::OnMouseMove(const FrameMsgMouse& mouse) {
    const uint32_t id = MarkerAt(m_host->viewport->PointerToMap({mouse.x, mouse.y}));
    // The tip is touched only when the hovered marker changes, not on each pointer move.
    if (id == m_hovered)
        return;
    m_hovered = id;
    CharCliMarker m{};
    // A marker that cannot be fetched any more gives a null text, which clears the tip.
    const bool known = id && Mls_procs->markerGet(id, &m);
    MlShowTip(m_host->frameId, *m_host->viewport, mouse, known ? m.name : nullptr);
}

void CGmMapLayerMarkers::OnUiMessage(uint32_t msg, const void* data) {
    // Newly explored ground can reveal markers that did not change themselves, so each one is
    // evaluated again.
    if (msg == MlUI_MSG_MAP_EXPLORED) {
        uint32_t index = 0;
        CharCliMarker m{};
        while (Mls_procs->markerEnum(&index, &m))
            UpdateMarker(m.markerId);
    } else if (msg == MlUI_MSG_MAP_MARKER) {
        // The message's data pointer is the marker id itself and must not be dereferenced.
        UpdateMarker(uint32_t(reinterpret_cast<uintptr_t>(data)));
    }
}

void CGmMapLayerMarkers::OnZoomChanged() {
    for (uint8_t& p : m_pages)
        p = 1;
}

// ---- flags

CGmMapLayerFlags::CGmMapLayerFlags(GmMapLayerHost* host) : CGmMapLayer(host) {
    constexpr uint32_t FLAG_ART = 256682, FLAG_OP = 7, FLAG_LAYER_WORD = 0, FLAG_FLAGS = 0x3E0;
    constexpr uint16_t QUAD[6] = {0, 1, 2, 2, 1, 3};
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(FLAG_ART, path);
    HGrTexture texture = GrTextureCreateFromFile(path, 0);
    HGrMaterial material = texture ? GrMaterialCreate(1, &texture, &FLAG_OP, &FLAG_LAYER_WORD,
                                                      nullptr, nullptr, FLAG_FLAGS, 0)
                                   : nullptr;
    HandleCloseSafe(texture);
    for (uint32_t i = 0; material && i < GM_MAP_FLAGS; ++i)
        for (uint32_t row = 0; row < 2; ++row) {
            // The sheet holds the four flags side by side; the second row marks a flag on a marker.
            const float u0 = float(i) * 0.25f, v0 = float(row) * 0.5f;
            // Flag 2 on the second row takes u 0.5 to 0.75 and v 0.5 to 1. The quad is 32 units
            // wide and is scaled by 1 / zoom when drawn, so it stays 32 pixels wide.
            const GmMapVertex v[4] = {{-16, 16, 0, u0, v0},
                                      {16, 16, 0, u0 + 0.25f, v0},
                                      {-16, -16, 0, u0, v0 + 0.5f},
                                      {16, -16, 0, u0 + 0.25f, v0 + 0.5f}};
            HGrGeoset g = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORD0, v, 6, QUAD, 0);
            m_models[i][row] = g ? GrModelCreate(1, &g, &material, nullptr, nullptr) : nullptr;
            HandleCloseSafe(g);
        }
    HandleCloseSafe(material);
    const AgentPoint party = Mls_procs->partyFlag();
    // Flag 0 belongs to the party; flag i belongs to hero i - 1 of the list.
    SetFlag(0, {party.x, party.y});
    const uint32_t heroes = Mls_procs->heroCount();
    for (uint32_t i = 1; i < GM_MAP_FLAGS; ++i) {
        const CharCliActiveHero* h = i - 1 < heroes ? Mls_procs->heroEnum(i - 1) : nullptr;
        // Places without a hero get an infinite point, which Shown reports as hidden.
        SetFlag(i, h ? Coord2f{h->point.x, h->point.y} : Coord2f{MlINF, MlINF});
    }
}

CGmMapLayerFlags::~CGmMapLayerFlags() {
    for (auto& flag : m_models)
        for (HGrModel& m : flag)
            m = HandleCloseSafe(m);
}

void CGmMapLayerFlags::Render() {
    GmMapViewSetup(*m_host->viewport);
    const float zoom = m_host->viewport->GetZoom();
    for (uint32_t i = 0; i < GM_MAP_FLAGS; ++i) {
        HGrModel model = m_models[i][m_row[i] & 1];
        // Shown accepts a point with just one finite coordinate, but drawing needs both.
        if (!model || !Shown(i) || !MlFinite(m_point[i]))
            continue;
        const Coord2f at = m_host->ToMap(m_point[i]);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrTransformTranslate(GR_TRANSFORM_WORLD, {at.x, -at.y, 0});
        GrTransformScale(GR_TRANSFORM_WORLD, 1.0f / zoom);
        GrModelSetWorldTransform(model, 0);
        GmMapRenderModel(model);
    }
}

bool CGmMapLayerFlags::Shown(uint32_t flag) const {
    return flag < GM_MAP_FLAGS && (std::isfinite(m_point[flag].x) || std::isfinite(m_point[flag].y));
}

// Stores the point in game units and picks the art row. The row is worked out only here, so a
// marker that appears or moves later does not change it until the flag is set again.
void CGmMapLayerFlags::SetFlag(uint32_t flag, const Coord2f& p) {
    if (flag >= GM_MAP_FLAGS)
        return;
    m_point[flag] = p;
    m_row[flag] = 0;
    if (!Shown(flag))
        return;
    uint32_t index = 0;
    CharCliMarker m{};
    while (Mls_procs->markerEnum(&index, &m)) {
        // Strictly nearer than 384 units counts: a marker 383 away selects the second row, one 384
        // away does not. Hidden markers are passed over.
        if (MlDistSq({m.point.x, m.point.y}, p) < FLAG_NEAR_MARKER_SQ && GmMapMarkerVisible(*m_host, m)) {
            m_row[flag] = 1;
            break;
        }
    }
}

void CGmMapLayerFlags::OnUiMessage(uint32_t msg, const void* data) {
    if (!data)
        return;
    if (msg == MlUI_MSG_PARTY_FLAG) {
        const auto* point = static_cast<const UiMsgCompassPoint*>(data);
        // The words hold the bits of a float, so they are reinterpreted rather than converted as
        // integers.
        SetFlag(0, {SvcWordFloat(point->x), SvcWordFloat(point->y)});
    } else if (msg == MlUI_MSG_HERO_FLAG) {
        const auto* flag = static_cast<const UiMsgHeroMoveToPoint*>(data);
        const uint32_t heroes = Mls_procs->heroCount();
        // An agent missing from the list leaves i at the hero count, which selects the place after
        // the last listed hero. With two heroes, an unknown agent sets flag 3; with three, i + 1
        // is 4 and the notice is dropped.
        uint32_t i = 0;
        while (i < heroes) {
            const CharCliActiveHero* h = Mls_procs->heroEnum(i);
            if (h && h->agent == flag->agent)
                break;
            ++i;
        }
        // A hero beyond the third has no flag here.
        if (i + 1 < GM_MAP_FLAGS)
            SetFlag(i + 1, {SvcWordFloat(flag->x), SvcWordFloat(flag->y)});
    }
}

// ---- agents (observing)

void CGmMapLayerAgents::Update(float) {
    // Both arrays are rebuilt together and stay parallel: m_points[i] is the map position of
    // m_agents[i]. Hit tests use these stored points, so they find nothing before the first
    // update.
    m_agents.SetCount(0);
    m_points.SetCount(0);
    CArray<uint32_t> ids{16};
    for (uint32_t query : MlAGENT_QUERIES) {
        ids.SetCount(0);
        Mls_procs->enumAgents(query, &ids);
        for (uint32_t agent : ids) {
            Coord2f g{};
            // An agent without a position is added to neither array.
            if (!Mls_procs->agentPosition(agent, &g))
                continue;
            m_agents.Add(agent);
            m_points.Add(m_host->ToMap(g));
        }
    }
}

uint32_t CGmMapLayerAgents::AgentAt(const Coord2f& p) const {
    const float r = AGENT_HIT / m_host->viewport->GetZoom();
    float best = r * r;
    uint32_t found = 0;
    Coord2f ignored{};
    for (uint32_t i = 0; i < m_agents.Count(); ++i) {
        const float d = MlDistSq(m_points[i], p);
        // The position is asked for only to confirm that the agent still exists since the last
        // update; the distance uses the stored point.
        if (d < best && Mls_procs->agentPosition(m_agents[i], &ignored)) {
            best = d;
            found = m_agents[i];
        }
    }
    return found;
}

bool CGmMapLayerAgents::OnMouseDown(const FrameMsgMouse& mouse) {
    const uint32_t agent = AgentAt(m_host->viewport->PointerToMap({mouse.x, mouse.y}));
    if (!agent)
        return false;
    // Set before the broadcast, because a receiver may change the controlled agent during it, and
    // OnUiMessage must already know that the click was the cause.
    m_clicked = true;
    // A double click sends 3 and a single click 6, each with the agent's id.
    UiMsgGameSelect select = {(mouse.doubleClick & 1) ? 3u : 6u, agent};
    FrameBroadcastMsg(UI_MSG_GM_MAP_AGENT_CLICKED, &select, nullptr);
    return true;
}

void CGmMapLayerAgents::OnMouseMove(const FrameMsgMouse& mouse) {
    const uint32_t agent = AgentAt(m_host->viewport->PointerToMap({mouse.x, mouse.y}));
    if (agent == m_hovered)
        return;
    m_hovered = agent;
    MlShowTip(m_host->frameId, *m_host->viewport, mouse, agent ? CharCliAgentGetName(agent) : nullptr);
}

void CGmMapLayerAgents::OnUiMessage(uint32_t msg, const void*) {
    // Only a change of the controlled agent matters here. The first one after a click uses up
    // m_clicked and leaves the view alone; the next one centres on the followed position.
    if (msg != MlUI_MSG_AGENT_CONTROLLED)
        return;
    // A change that this map's click caused does not move the map.
    if (m_clicked)
        m_clicked = false;
    else
        m_host->viewport->SetCenter(m_host->follow, false);
}
