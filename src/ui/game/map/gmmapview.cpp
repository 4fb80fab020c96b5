/*
 * Draws the world map as flat layers and keeps the models behind them. Init builds the models, the
 * setters change m_state, and Update advances the clock, the chunk cache and the drifting
 * textures. Render asks m_state for a layer plan, gathers models into m_drawList and submits them
 * group by group. RenderMarker draws one marker with the choice, view and projection that Render
 * left behind, so it has to come after Render. Chunk, frontier and satellite work goes to an
 * installed table of procs where an entry is set, and otherwise to the built-in code.
 */
#include "ui/game/map/gmmapview.h"

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "base/util/file.h"
#include "gr/dynset.h"
#include "gr/material.h"
#include "gr/model.h"
#include "gr/prim.h"
#include "gr/render.h"
#include "gr/texjob.h"
#include "gr/texture.h"
#include "gr/texturefile.h"
#include "gr/vertex.h"
#include "gr/xform.h"
#include "const/const.h"
#include "ui/game/map/gmmapmodels.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

namespace gmmapview {

std::atomic<bool> s_footprintMissLogged;

// Stands in while no table is installed. Answering false makes RefreshFootprints return before it
// touches its points.
bool NullFootprints(GmMapFootprintGrid* grid) {
    if (UpcallFirstMiss(&s_footprintMissLogged))
        LogMissingService("World map: no footprint grid from the agent views");
    *grid = {};
    return false;
}

// A null entry selects the built-in path. AvGetFootprintGrid is called without a null check, so an
// installed table must fill it too.
constexpr GmMapViewProcs s_null = {
    .ChunkCacheInit = nullptr,
    .ChunkCacheShutdown = nullptr,
    .ChunkCacheUpdate = nullptr,
    .ChunkCacheRequest = nullptr,
    .ChunkCacheEvict = nullptr,
    .ChunkCacheGet = nullptr,
    .UpdateSatellite = nullptr,
    .UpdateExplored = nullptr,
    .FrontierInit = nullptr,
    .FrontierShutdown = nullptr,
    .FrontierRefresh = nullptr,
    .FrontierBuildModels = nullptr,
    .AvGetFootprintGrid = NullFootprints,
};
constinit CUpcall<GmMapViewProcs> s_svc(&s_null);

// Archive files of the view's pictures.
constexpr uint32_t FILE_DRIFT_A1 = 78881, FILE_DRIFT_A2 = 78880, FILE_DRIFT_B = 72304;
constexpr uint32_t FILE_OVERLAY = 72168, FILE_FOOTPRINT = 66630, FILE_MARKERS = 111829;
constexpr uint32_t TEXTURE_FLAGS = 16, PARCHMENT_FLAGS = 48, SATELLITE_FLAGS = 2;
constexpr uint32_t MATERIAL_FLAGS = 0x3E0;
constexpr uint32_t SATELLITE_FORMAT = 17, SATELLITE_TEXTURE_FLAGS = 0x170;
constexpr uint32_t MARKER_LAYER = 6;
constexpr uint32_t PARCHMENT_TILE = 512;
constexpr float MARKER_SIZE = 24.0f;

HGrTexture TextureOfFile(uint32_t fileId, uint32_t flags) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return GrTextureCreateFromFile(path, flags);
}

// A material of one layer per texture; the textures are released (the material keeps them).
HGrMaterial Material(uint32_t layers, HGrTexture* textures, const uint32_t* ops,
                     const uint32_t* words, const int32_t* texTransform, uint32_t sort) {
    HGrMaterial m =
        GrMaterialCreate(layers, textures, ops, words, nullptr, texTransform, MATERIAL_FLAGS, sort);
    // The textures are closed even when the material could not be made, and null entries are
    // accepted, so callers pass load results in unchecked. The handles in the array must not be
    // used after this call.
    for (uint32_t i = 0; i < layers; ++i)
        HandleCloseSafe(textures[i]);
    return m;
}
HGrMaterial MaterialOfFile(uint32_t fileId, uint32_t op, uint32_t word, uint32_t sort) {
    HGrTexture t = TextureOfFile(fileId, TEXTURE_FLAGS);
    return Material(1, &t, &op, &word, nullptr, sort);
}

// Consumes the material. A null one gives a null model, so a picture that fails to load costs its
// own layer and nothing else. The world transform is the identity because the rectangle is already
// in model coordinates.
HGrModel QuadOf(const Rect2f& rect, HGrMaterial material, const Coord2f& uv) {
    HGrModel model = material ? GmMapBuildQuadModel(rect, material, uv) : nullptr;
    HandleCloseSafe(material);
    if (model) {
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrModelSetWorldTransform(model, 0);
    }
    return model;
}

uint32_t Grey(uint8_t value) {
    return uint32_t(value) * 0x01010101u;
}
// Accepts null so that Render can colour layers that were never built.
void SetColor(HGrModel model, uint32_t color) {
    if (model)
        GrModelSetColor(model, &color);
}
// Writes the result back so that the field does not keep a closed handle; BuildBorder, for one,
// tests m_border to choose between creating and updating.
void Close(HGrModel* model) {
    *model = HandleCloseSafe(*model);
}

} // namespace gmmapview

void GmMapViewInstall(const GmMapViewProcs* procs) {
    gmmapview::s_svc.Install(procs);
}
const GmMapViewProcs& GmMapViewServices() {
    return gmmapview::s_svc.Get();
}

bool CGmMapView::Init(uint32_t world, uint32_t flags) {
    using namespace gmmapview;
    // Lets a live view move to another world. If the new world is then refused, the view stays
    // shut down.
    Shutdown();
    // The index is checked before the lookup. Both chunk counts must be nonzero, since chunkCX is
    // a divisor further down.
    const ConstWorldData* w = world < WORLDS ? ConstWorldGet(world) : nullptr;
    if (!w || !w->chunkCX || !w->chunkCY) {
        LogMsg(LOG_ERROR, "World map: world %u has no map", world);
        return false;
    }
    const GmMapViewProcs& svc = GmMapViewServices();
    if (svc.ChunkCacheInit)
        svc.ChunkCacheInit(world);
    else
        m_chunkCache.Init(world, {w->chunkCX, w->chunkCY});
    if (svc.FrontierInit)
        svc.FrontierInit(world);
    else
        m_frontierLayer.Init(world);
    // Set before the models are built, because the Update(0) at the end returns at once without it
    // and Shutdown would release nothing.
    m_initialised = true;
    m_world = world;
    m_flags = flags;
    m_state = CGmMapViewState();
    m_markerScale = 1;
    m_lastCell = {0, 0};
    m_chunks = {w->chunkCX, w->chunkCY};
    m_parchment = {w->parchmentCX, w->parchmentCY};
    m_satellite = {w->satelliteCX, w->satelliteCY};
    // Pixel width of one satellite picture at 8 map units per pixel. With no satellite pictures it
    // is 0, which avoids the division and makes BuildSatellite and UpdateExplored stop early.
    m_satelliteTexels =
        w->satelliteCX ? uint32_t(uint64_t(w->chunkCX) * GM_MAP_CHUNK_UNITS / 8 / w->satelliteCX)
                       : 0;
    // Map y grows downwards and model y upwards, so the world lies between -height and 0.
    m_worldModelRect = {0, -float(GM_MAP_CHUNK_UNITS) * float(w->chunkCY),
                        float(GM_MAP_CHUNK_UNITS) * float(w->chunkCX), 0};
    // Negating y also swaps the two edges: map y 100..300 becomes -300..-100, which keeps y0 below
    // y1.
    m_worldBounds = {float(w->x0), -float(w->y1), float(w->x1), -float(w->y0)};
    m_state.InitBounds(m_worldBounds);

    // Scales v by the world's proportions so that pictures are not stretched: a world twice as
    // wide as it is high gets v up to 0.5.
    const Coord2f uv = {1, float(w->chunkCY) / float(w->chunkCX)};
    const float smaller = float(std::min(w->chunkCX, w->chunkCY)) * GM_MAP_CHUNK_UNITS;
    if (flags & GM_MAP_VIEW_DRIFT) {
        HGrTexture a[2] = {TextureOfFile(FILE_DRIFT_A1, TEXTURE_FLAGS),
                           TextureOfFile(FILE_DRIFT_A2, TEXTURE_FLAGS)};
        const uint32_t opsA[2] = {7, 7}, wordsA[2] = {0xE1A, 0xE1A};
        // Each layer names its own texture transform slot, which lets Update move the two pictures
        // at different speeds.
        const int32_t transformsA[2] = {0, 1};
        m_driftA = QuadOf(m_worldModelRect, Material(2, a, opsA, wordsA, transformsA, 0), uv);
        m_driftB = QuadOf(m_worldModelRect, MaterialOfFile(FILE_DRIFT_B, 15, 0xE1A, 0), uv);
    }
    m_overlay = QuadOf(m_worldModelRect, MaterialOfFile(FILE_OVERLAY, 15, 0xE1A, 0), uv);
    if (m_overlay) {
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        // Grows with the shorter side, so a larger world gets more repeats instead of a coarser
        // picture: 1920 units give a scale of 10.
        GrTransformScale(GR_TRANSFORM_TEXTURE, smaller / 192.0f);
        GrModelSetTextureTransform(m_overlay, 0);
    }
    // The builders below read the bounds, grid sizes and model rectangle, so all of those have to
    // be set by now.
    BuildBorder();
    BuildParchment();
    BuildSatellite();
    if (svc.FrontierBuildModels)
        svc.FrontierBuildModels(&m_frontier);
    else
        m_frontierLayer.BuildModels(&m_frontier);

    HGrMaterial footprint = MaterialOfFile(FILE_FOOTPRINT, 7, 0x192, 15);
    // The set starts empty and the model refers to it, so RefreshFootprints can rewrite the steps
    // later without building a new model. The view keeps its own handle for locking.
    m_footprintSet = GrDynasetCreate(GR_FVF_POSITION | GR_FVF_TEXCOORD0, 0);
    if (footprint && m_footprintSet) {
        m_footprintModel = GrModelCreate(1, &m_footprintSet, &footprint, nullptr, nullptr);
        if (m_footprintModel) {
            GrModelSetLayer(m_footprintModel, MARKER_LAYER);
            GrTransformIdentity(GR_TRANSFORM_WORLD);
            GrModelSetWorldTransform(m_footprintModel, 0);
        }
    }
    HandleCloseSafe(footprint);

    HGrMaterial marker = MaterialOfFile(FILE_MARKERS, 7, 0x99A, 0);
    for (HGrModel& m : m_markerModels) {
        // A unit quad centred on the origin, so RenderMarker can turn it about its middle and
        // scale it straight to its size in map units. It stays hidden until SetMarkers finds the
        // marker present.
        m = marker ? GrBuildQuadModel({-0.5f, -0.5f, 0.5f, 0.5f}, 0, 1, marker) : nullptr;
        if (!m)
            continue;
        GrModelShow(m, 0);
        GrModelSetLayer(m, MARKER_LAYER);
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        GrModelSetTextureTransform(m, 0);
    }
    HandleCloseSafe(marker);

    m_drawList.SetCount(0);
    m_groups.SetCount(0);
    // m_groups holds boundaries into m_drawList, and the first group needs this leading 0 as its
    // start.
    m_groups.Add(0);
    // A step of zero sends the first chunk request and sets the drift transforms before the first
    // frame.
    Update(0);
    return true;
}

void CGmMapView::Shutdown() {
    using namespace gmmapview;
    // Makes a repeated call, or one on a view that was never set up, do nothing.
    if (!m_initialised)
        return;
    Close(&m_driftA);
    Close(&m_driftB);
    Close(&m_overlay);
    Close(&m_border);
    for (HGrModel m : m_frontier)
        HandleCloseSafe(m);
    m_frontier.SetCount(0);
    Close(&m_parchmentModel);
    Close(&m_footprintModel);
    m_footprintSet = HandleCloseSafe(m_footprintSet);
    for (HGrModel& m : m_markerModels)
        Close(&m);
    for (HGrTexture t : m_satelliteTextures)
        HandleCloseSafe(t);
    m_satelliteTextures.SetCount(0);
    Close(&m_satelliteModel);
    m_drawList.SetCount(0);
    m_groups.SetCount(0);
    m_footprintPoints.clear();
    const GmMapViewProcs& svc = GmMapViewServices();
    if (svc.FrontierShutdown)
        svc.FrontierShutdown();
    // The built-in layer and cache are shut down even when procs stand in for them, which also
    // covers a table installed after Init.
    m_frontierLayer.Shutdown();
    if (svc.ChunkCacheShutdown)
        svc.ChunkCacheShutdown();
    m_chunkCache.Shutdown();
    m_initialised = false;
}

void CGmMapView::BuildBorder() {
    const Rect2f& bounds = m_state.Bounds();
    const Rect2f inner = GmMapBorderInner(bounds, m_parchment.x, m_parchment.y);
    const float width = GmMapBorderWidth(bounds, m_worldBounds);
    // The first call makes the ring with its texture and material; later ones replace just its
    // geometry. If that fails, the old ring stays in use.
    if (!m_border)
        m_border = GmMapBuildBorderModel(inner, width, m_state.BorderRect());
    else
        GmMapUpdateBorderModel(m_border, inner, width, m_state.BorderRect());
}

void CGmMapView::BuildParchment() {
    const uint64_t count = uint64_t(m_parchment.x) * m_parchment.y;
    // The same limit as in GmMapBuildTileGridModel, tested here first so that no pictures are
    // loaded for a grid that would be refused.
    if (!count || count > 0x10000)
        return;
    std::vector<HGrMaterial> materials;
    for (uint32_t r = 0; r < m_parchment.y; ++r) {
        for (uint32_t c = 0; c < m_parchment.x; ++c) {
            const uint32_t file = ConstWorldMapGetParchmentFile(m_world, c, r);
            HGrTexture t = nullptr;
            if (file)
                t = gmmapview::TextureOfFile(file, gmmapview::PARCHMENT_FLAGS);
            // A tile with no file, or one that fails to load, becomes opaque black. The tile keeps
            // its place, so materials stay in row-major step with the grid.
            if (!t) {
                const uint32_t black = 0xFF000000;
                t = GrTextureCreateSolidColor(&black);
            }
            const uint32_t op = 7, word = 0x19A;
            materials.push_back(gmmapview::Material(1, &t, &op, &word, nullptr, 0));
        }
    }
    m_parchmentModel = GmMapBuildTileGridModel(
        m_worldModelRect, m_parchment, {gmmapview::PARCHMENT_TILE, gmmapview::PARCHMENT_TILE}, 1,
        materials.data());
    for (HGrMaterial m : materials)
        HandleCloseSafe(m);
    if (m_parchmentModel) {
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrModelSetWorldTransform(m_parchmentModel, 0);
    }
}

void CGmMapView::BuildSatellite() {
    const uint64_t count = uint64_t(m_satellite.x) * m_satellite.y;
    const uint32_t s = m_satelliteTexels;
    if (!count || count > 0x10000 || !s)
        return;
    std::vector<HGrMaterial> materials;
    for (uint32_t r = 0; r < m_satellite.y; ++r) {
        for (uint32_t c = 0; c < m_satellite.x; ++c) {
            // Each tile is an empty texture owned by the view, with the picture copied in, so
            // shading works on the tile and not on the loaded file texture. Without a file the
            // tile stays in the grid with nothing copied.
            HGrTexture tile = GrTextureCreateEmpty(gmmapview::SATELLITE_FORMAT, {s, s}, 1,
                                                   gmmapview::SATELLITE_TEXTURE_FLAGS);
            const uint32_t file = ConstWorldMapGetSatelliteFile(m_world, c, r);
            if (tile && file) {
                if (HGrTexture picture =
                        gmmapview::TextureOfFile(file, gmmapview::SATELLITE_FLAGS)) {
                    GrTextureCopy(tile, {0, 0}, picture, 0);
                    HandleClose(picture);
                }
            }
            // Added even when null, so that the tile at column c, row r stays at index r *
            // m_satellite.x + c.
            m_satelliteTextures.Add(tile);
            // The view keeps the tile to shade it later; the material takes its own reference.
            const uint32_t op = 7, word = 0x19A;
            // Not made through Material(), which would close the tile.
            materials.push_back(tile ? GrMaterialCreate(1, &tile, &op, &word, nullptr, nullptr,
                                                        gmmapview::MATERIAL_FLAGS, 0)
                                     : nullptr);
        }
    }
    // Shades the full area once: 3 x 2 pictures of 512 pixels give {0, 0, 1536, 1024}.
    UpdateSatellite({0, 0, m_satellite.x * s, m_satellite.y * s});
    m_satelliteModel =
        GmMapBuildTileGridModel(m_worldModelRect, m_satellite, {s, s}, 0, materials.data());
    for (HGrMaterial m : materials)
        HandleCloseSafe(m);
    if (m_satelliteModel) {
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrModelSetWorldTransform(m_satelliteModel, 0);
    }
}

void CGmMapView::Update(float seconds) {
    if (!m_initialised)
        return;
    const GmMapViewProcs& svc = GmMapViewServices();
    // seconds is the step since the last call, while elapsed is the state's clock, which
    // SetViewRect also passes with its requests.
    const float elapsed = m_state.Update(seconds);
    if (svc.ChunkCacheUpdate) {
        svc.ChunkCacheUpdate(seconds);
        svc.ChunkCacheRequest(m_state.FirstChunk(), m_state.VisibleChunks());
        svc.ChunkCacheEvict(elapsed);
    } else {
        m_chunkCache.Update(seconds);
        // Requested before Evict, so the chunks in view are asked for before old ones are
        // considered for removal.
        m_chunkCache.Request(m_state.FirstChunk(), m_state.VisibleChunks(), elapsed);
        m_chunkCache.Evict(elapsed);
    }
    if (!(m_flags & GM_MAP_VIEW_DRIFT))
        return;
    // Ties the pattern size to the shorter side of the world: 12288 units give 2, so the three
    // scales below become 2, 6 and 3.
    const float s0 = float(std::min(m_chunks.x, m_chunks.y)) * GM_MAP_CHUNK_UNITS / 6144.0f;
    struct Drift {
        HGrModel model;
        uint32_t slot;
        float speed, scale;
    };
    // m_driftA is listed twice because its two layers have separate slots. The second moves at
    // half the speed and 1.5 times the scale, so the layers slide against each other.
    const Drift drifts[] = {
        {m_driftA, 0, 0.01f, s0}, {m_driftB, 0, 0.01f, 3 * s0}, {m_driftA, 1, 0.005f, 1.5f * s0}};
    for (const Drift& d : drifts) {
        if (!d.model)
            continue;
        // Rebuilt from the identity each time, with the offset taken from the clock, so no
        // rounding error piles up over frames. At 10 seconds a speed of 0.01 gives {-0.1, 0.1}.
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, {-d.speed * elapsed, d.speed * elapsed, 0});
        GrTransformScale(GR_TRANSFORM_TEXTURE, d.scale);
        GrModelSetTextureTransform(d.model, d.slot);
    }
}

void CGmMapView::SetViewRect(const Rect2f& rect) {
    if (!m_initialised)
        return;
    m_state.SetViewRect(rect);
    const GmMapViewProcs& svc = GmMapViewServices();
    // Asks at once for the chunks that came into view instead of waiting for the next Update.
    if (svc.ChunkCacheRequest)
        svc.ChunkCacheRequest(m_state.FirstChunk(), m_state.VisibleChunks());
    else
        m_chunkCache.Request(m_state.FirstChunk(), m_state.VisibleChunks(), m_state.Elapsed());
}

void CGmMapView::SetRenderRect(const Rect2f& rect) {
    // The ring's shape depends on this rectangle through BorderRect. m_border is null before Init
    // and after Shutdown, so the state can be set then without building anything.
    if (m_state.SetRenderRect(rect) && m_border)
        BuildBorder();
}

void CGmMapView::SetBounds(const Rect2f& rect) {
    // The ring's inner edge and width are both derived from the bounds, so an accepted change
    // needs new geometry.
    if (m_state.SetBounds(rect) && m_border)
        BuildBorder();
}

void CGmMapView::SetCurrentMapRect(const Rect2u& rect) {
    m_state.SetCurrentMapRect(rect);
}

void CGmMapView::SetTransparency(float t) {
    if (!m_state.SetTransparency(t))
        LogMsg(LOG_ERROR, "World map: transparency %g outside 0..1 ignored", double(t));
}

void CGmMapView::SetDetailAmount(float amount) {
    if (!m_state.SetDetailAmount(amount))
        LogMsg(LOG_ERROR, "World map: detail amount %g outside 0..1 ignored", double(amount));
}

void CGmMapView::SetPlayerPosition(const Coord2f& point) {
    m_state.SetPlayerPosition(point);
}

void CGmMapView::SetMarkers(int32_t markerId, const Coord2f& a, const Coord2f& b) {
    m_state.SetMarkers(markerId, a, b);
    for (uint32_t k = 0; k < GM_MAP_MARKERS; ++k) {
        HGrModel model = m_markerModels[k];
        if (!model)
            continue;
        const bool present = CGmMapViewState::IsPresent(m_state.Marker(k));
        GrModelShow(model, present ? 1 : 0);
        if (!present)
            continue;
        // One image: the arrow is its right half, the spinning marker its left half.
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        // Together with the halving below, u from 0..1 becomes 0.5..1 for marker 0 and 0..0.5 for
        // the other.
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, {k == 0 ? 0.5f : 0.0f, 0, 0});
        GrTransformScale3(GR_TRANSFORM_TEXTURE, {0.5f, 1, 1});
        GrModelSetTextureTransform(model, 0);
    }
}

void CGmMapView::ClearMarkers() {
    const float inf = std::numeric_limits<float>::infinity();
    // Goes through the normal path, so hiding the models relies on IsPresent answering false for
    // infinite coordinates.
    SetMarkers(-1, {inf, inf}, {inf, inf});
}

void CGmMapView::RebuildFrontier() {
    if (!m_initialised)
        return;
    for (HGrModel m : m_frontier)
        HandleCloseSafe(m);
    // Emptied before the builder gets the array, since Render draws whatever it holds and the old
    // handles are now closed.
    m_frontier.SetCount(0);
    const GmMapViewProcs& svc = GmMapViewServices();
    if (svc.FrontierRefresh)
        svc.FrontierRefresh();
    else
        m_frontierLayer.RefreshControlPoints();
    // Has to follow the refresh above, so that the new models are built from the current control
    // points.
    if (svc.FrontierBuildModels)
        svc.FrontierBuildModels(&m_frontier);
    else
        m_frontierLayer.BuildModels(&m_frontier);
}

void CGmMapView::UpdateExplored(const Rect2u& rect) {
    if (!m_initialised)
        return;
    const GmMapViewProcs& svc = GmMapViewServices();
    if (svc.UpdateExplored) {
        svc.UpdateExplored(rect);
    } else {
        // A change can alter the corner weights of cells up to 4 away (128 map units).
        auto low = [](uint32_t v) { return uint32_t(std::max(0.0, std::floor((double(v) - 128) / 512))); };
        auto high = [](uint32_t v) { return uint32_t(std::ceil((double(v) + 128) / 512)); };
        // Turns the changed area into a chunk range, rounded outwards: x 600..700 gives 0 for (600
        // - 128) / 512 and 2 for (700 + 128) / 512. Working in doubles and cutting off at 0 keeps
        // a start below 128 from wrapping as an unsigned value.
        m_chunkCache.RefreshShading({low(rect.x0), low(rect.y0), high(rect.x1), high(rect.y1)});
    }
    const double texels = double(m_satellite.x) * m_satelliteTexels;
    // No satellite pictures means nothing to shade, and the next division would be by zero.
    if (!texels)
        return;
    // Map units per satellite pixel; 16 pixels (4 blocks) of margin.
    const double scale = double(GM_MAP_CHUNK_UNITS) * m_chunks.x / texels;
    // Clamped before the cast, because converting a double outside the range of uint32_t is
    // undefined.
    auto at = [scale](double v, double margin) {
        return uint32_t(std::clamp(v / scale + margin, 0.0, double(UINT32_MAX)));
    };
    // Rounds outwards after adding the margin. At 8 units per pixel, x 800..1600 is pixels
    // 100..200 and becomes 84..216. The horizontal scale serves y as well, so pixels are taken to
    // be square.
    UpdateSatellite({uint32_t(std::floor(std::max(0.0, rect.x0 / scale - 16))),
                     uint32_t(std::floor(std::max(0.0, rect.y0 / scale - 16))),
                     at(std::ceil(rect.x1 / scale + 16), 0), at(std::ceil(rect.y1 / scale + 16), 0)});
}

void CGmMapView::UpdateSatellite(const Rect2u& texels) {
    const GmMapViewProcs& svc = GmMapViewServices();
    // Both choices share one signature, so the call below is the same for either.
    auto shade = svc.UpdateSatellite ? svc.UpdateSatellite : GmMapUpdateSatellite;
    shade(m_satelliteTextures.Ptr(), m_satellite, m_satelliteTexels, texels);
}

// Answers true when there is a model to draw. The caller passes signed 64-bit coordinates because
// the first visible chunk can lie left of or above the world.
bool CGmMapView::ChunkOf(int64_t x, int64_t y, HGrModel* model, float* fade) const {
    const GmMapViewProcs& svc = GmMapViewServices();
    // A proc that answers true but leaves the model null counts as having no chunk.
    if (svc.ChunkCacheGet)
        return svc.ChunkCacheGet(int32_t(x), int32_t(y), model, fade) && *model;
    // Tested before the casts, since -1 would otherwise turn into 4294967295.
    if (x < 0 || y < 0 || x > UINT32_MAX || y > UINT32_MAX)
        return false;
    const GmMapChunk* c = m_chunkCache.Find(uint32_t(x), uint32_t(y));
    if (!c || !c->model)
        return false;
    *model = c->model;
    *fade = c->fade > 0 ? c->fade : 0;
    return true;
}

void CGmMapView::RefreshFootprints() {
    GmMapFootprintGrid grid = {};
    if (!GmMapViewServices().AvGetFootprintGrid(&grid))
        return;
    Coord2u cell;
    const Rect2u& map = m_state.CurrentMapRect();
    if (!GmMapFootprintCell(grid, map, m_state.PlayerPosition(), &cell))
        return;
    // The steps are rebuilt when the player's cell changes, not on every frame.
    if (cell.x == m_lastCell.x && cell.y == m_lastCell.y)
        return;
    m_lastCell = cell;
    GmMapFootprintPoints(grid, map, &m_footprintPoints);
    std::vector<GmMapVertex> vertices;
    std::vector<uint16_t> indices;
    GmMapFootprintQuads(m_footprintPoints, &vertices, &indices);
    // m_footprintPoints is already replaced here. With no steps left the set keeps its old
    // content, and Render goes by the empty point list instead.
    if (!m_footprintSet || vertices.empty())
        return;
    uint16_t* i = GrDynasetLockIndices(m_footprintSet, uint32_t(indices.size()));
    if (i) {
        std::copy(indices.begin(), indices.end(), i);
        GrDynasetUnlockIndices(m_footprintSet);
    }
    void* v = GrDynasetLockVertices(m_footprintSet, uint32_t(vertices.size()));
    if (v) {
        std::memcpy(v, vertices.data(), vertices.size() * sizeof(GmMapVertex));
        // Passes the extent of the whole map instead of measuring the steps, so it does not change
        // as they move.
        GrDynasetUnlockVertices(m_footprintSet,
                                {0, -float(GM_MAP_CHUNK_UNITS) * float(m_chunks.y), 0},
                                {float(GM_MAP_CHUNK_UNITS) * float(m_chunks.x), 0, 0});
    }
}

void CGmMapView::Append(HGrModel model) {
    if (model)
        m_drawList.Add(model);
}

// Ends a group at the current length of the draw list. One parchment followed by six chunks leaves
// 0, 1, 7 in m_groups: the ranges 0..1 and 1..7.
void CGmMapView::CloseGroup() {
    m_groups.Add(m_drawList.Count());
}

void CGmMapView::Render() {
    using namespace gmmapview;
    if (!m_initialised)
        return;
    if (m_footprints)
        RefreshFootprints();
    const Rect2f& r = m_state.RenderRect();
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    // Moves the lower left corner of the render rectangle to the origin. For {100, 200, 500, 400},
    // model y -400 goes to 0 and -200 to 200, which fits the 400 x 200 projection set below.
    GrTransformTranslate(GR_TRANSFORM_VIEW, {-r.x0, r.y1, 0});
    // The ortho multiplies: from the identity, or it stacks on whatever was drawn before.
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformOrtho(GR_TRANSFORM_PROJECTION, {0, 0, r.x1 - r.x0, r.y1 - r.y0}, 1.0f);

    const GmMapLayerPlan plan = m_state.PlanLayers();
    // Set once here, as either the detail or the overview branch may append the parchment.
    SetColor(m_parchmentModel, plan.parchmentColor);
    if (plan.detail) {
        Append(m_parchmentModel);
        CloseGroup();
        const Coord2u visible = m_state.VisibleChunks();
        const Coord2i first = m_state.FirstChunk();
        for (uint32_t i = 0; i < visible.y; ++i) {
            for (uint32_t j = 0; j < visible.x; ++j) {
                HGrModel chunk = nullptr;
                float fade = 0;
                // Widened to 64 bits first; adding an unsigned j to a negative int would wrap. A
                // chunk that is not there is skipped, and the parchment from the group before
                // shows through.
                if (!ChunkOf(int64_t(first.x) + j, int64_t(first.y) + i, &chunk, &fade))
                    continue;
                const float alpha = CGmMapViewState::ChunkAlpha(plan.chunkAlpha, fade);
                // White with the alpha in the top byte: 0.5 gives floor(127.5) = 127, so
                // 0x7FFFFFFF. The alpha must stay within 0..1 or the shift spoils the value.
                SetColor(chunk, 0x00FFFFFFu | uint32_t(std::floor(alpha * 255)) << 24);
                Append(chunk);
            }
        }
        CloseGroup();
    }
    if (plan.overview) {
        if (plan.overviewParchment) {
            Append(m_parchmentModel);
            CloseGroup();
        }
        SetColor(m_satelliteModel, plan.satelliteColor);
        Append(m_satelliteModel);
        CloseGroup();
    }
    // Kept for RenderMarker, which makes no plan of its own.
    m_markerToDraw = plan.marker;
    m_markerAlpha = plan.markerAlpha;
    for (HGrModel m : m_frontier) {
        SetColor(m, plan.frontierColor);
        Append(m);
    }
    CloseGroup();
    SetColor(m_overlay, plan.overlayColor);
    Append(m_overlay);
    CloseGroup();
    // Drift, footprints and border share the last group, so the renderer may reorder them. Their
    // materials differ in sort value: 0 for drift, 15 for footprints and border.
    if (m_flags & GM_MAP_VIEW_DRIFT) {
        SetColor(m_driftA, plan.driftAColor);
        SetColor(m_driftB, plan.driftBColor);
        Append(m_driftB);
        Append(m_driftA);
    }
    // An emptied grid leaves the old steps in the dynaset: draw them only while there are any.
    if (m_footprints && !m_footprintPoints.empty()) {
        SetColor(m_footprintModel, plan.footprintColor);
        Append(m_footprintModel);
    }
    SetColor(m_border, plan.borderColor);
    Append(m_border);
    CloseGroup();

    if (m_drawList.Count())
        GrModelSetTransformRefs(m_drawList.Count(), m_drawList.Ptr());
    // One call per group, so that the renderer's sorting never moves a model across groups.
    m_lastGroups.clear();
    for (uint32_t k = 0; k + 1 < m_groups.Count(); ++k) {
        const uint32_t begin = m_groups[k], end = m_groups[k + 1];
        // A layer whose models are all missing leaves two equal boundaries. Such a group is not
        // submitted and does not appear in m_lastGroups.
        if (end <= begin)
            continue;
        m_lastGroups.push_back(end - begin);
        GrDeviceRenderModels(nullptr, end - begin, m_drawList.Ptr() + begin, 0);
    }
    // The list holds handles without owning them, so it is emptied each frame, before
    // RebuildFrontier or Shutdown can close the models. The leading 0 is put back for the next
    // frame.
    m_drawList.SetCount(0);
    m_groups.SetCount(0);
    m_groups.Add(0);
}

void CGmMapView::RenderMarker() {
    if (!m_initialised)
        return;
    // The remainder keeps the index inside the marker array whatever value the plan gave.
    const uint32_t k = m_markerToDraw % GM_MAP_MARKERS;
    const GmMapMarker& marker = m_state.Marker(k);
    HGrModel model = m_markerModels[k];
    if (!model || !CGmMapViewState::IsPresent(marker))
        return;
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    // Placement comes first, then size and rotation, so the quad turns about its own centre and
    // not about the map's origin. y is negated to go from map to model coordinates. At a marker
    // scale of 1 the quad is 24 units wide.
    GrTransformTranslate(GR_TRANSFORM_WORLD, {marker.point.x, -marker.point.y, 0});
    GrTransformScale(GR_TRANSFORM_WORLD, gmmapview::MARKER_SIZE * m_markerScale);
    GrTransformRotate(GR_TRANSFORM_WORLD, marker.angle, {0, 0, -1});
    GrModelSetWorldTransform(model, 0);
    // MarkerAlpha has to answer 0..255, as its value is shifted straight into the top byte.
    const uint32_t color = 0x00FFFFFFu | uint32_t(m_state.MarkerAlpha(k, m_markerAlpha)) << 24;
    GrModelSetColor(model, &color);
    GrModelSetTransformRef(model);
    GrDeviceRenderModels(nullptr, 1, &model, 0);
}
