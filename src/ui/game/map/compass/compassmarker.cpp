/*
 * Places the character service's map markers on the compass, decides which ones may show, and
 * answers which marker lies under a point. Every service call goes through one replaceable
 * function table, read when the marker set is built and again on later queries. Markers enter
 * through the constructor's enumeration or a UI message; each shown one gets an atlas cell with
 * its icon. Update then turns the entries into quads, one vertex list per atlas, and Draw submits
 * the models. Entries are never removed, so each use asks the service whether the marker still
 * exists.
 */
#include "ui/game/map/compass/compassmarker.h"

#include "base/rtl/log.h"
#include "base/util/file.h"
#include "const/const.h"
#include "const/constchar.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameimagelist.h"
#include "game/mission/mscliapi.h"
#include "gr/texjob.h"
#include "ui/game/map/compass/compassgr.h"
#include "ui/game/map/compass/compassmap.h"
#include "ui/game/map/gmmaphelpers.h"

#include <cmath>

namespace compassmarker {

constexpr uint32_t UI_MSG_MAP_EXPLORED = 0x1000008e;
constexpr uint32_t UI_MSG_MAP_MARKER = 0x1000008f;
// Distances here are fractions of the compass's side, the unit in which the disc's rim is at
// 0.40625.
constexpr float MARKER_NEAR_RIM = 0.328125f;
constexpr float MARKER_FADE_RADIUS = 0.1015625f;
constexpr float MARKER_HIT_RADIUS_SQ = 0.002197265625f; // 0.046875²
constexpr uint32_t MARKER_ICON_TEXTURE_FLAGS = 0x70;
// The atlas (writable) and its material.
constexpr uint32_t MARKER_ATLAS_TEXTURE_FLAGS = 0x70;
constexpr uint32_t MARKER_ATLAS_TEX_OP = 7;
constexpr uint32_t MARKER_ATLAS_LAYER_FLAGS = 482;
constexpr uint32_t MARKER_ATLAS_MATERIAL_FLAGS = 992;
constexpr uint32_t MARKER_ATLAS_SORT_ORDER = 11;
constexpr unsigned MARKER_CONTENT_LAYER = 9;
constexpr Coord3f MARKER_BOUNDS_MIN{0, 0, 0};
constexpr Coord3f MARKER_BOUNDS_MAX{256, 256, 256};
constexpr uint32_t MARKER_CELLS_PER_ROW = COMPASS_MARKER_ATLAS_TEXELS / COMPASS_MARKER_CELL_TEXELS;

// Six indices a quad, (k, k+1, k+2, k+2, k+1, k+3) from its first vertex k: the same for every
// batch.
struct MarkerIndices {
    // With 16 cells a batch the highest index is 15 * 4 + 3 = 63, so 16 bits are ample.
    uint16_t v[COMPASS_MARKER_BATCH_CELLS * 6];
    constexpr MarkerIndices() : v{} {
        constexpr uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
        for (unsigned q = 0; q < COMPASS_MARKER_BATCH_CELLS; ++q)
            for (unsigned i = 0; i < 6; ++i)
                v[q * 6 + i] = uint16_t(q * 4 + quad[i]);
    }
};
constexpr MarkerIndices MARKER_INDICES;

const ConstMissionClientData* MarkerCurrentMission() {
    return GmMapQuery().ConstMissionGet(MissionCliGetMissionId());
}
void MarkerMapRect(float rect[4]) {
    GmMapQuery().MapGetRect(rect);
}
bool MarkerIsObserver() {
    return MissionCliIsObserver() != 0;
}
// The product is taken in 64 bits so that large dimensions cannot wrap. For example, 40 x 20
// blocks give 800 bits, or 25 words. Without bits the count is 0, which makes Visible treat every
// block as unexplored.
const uint32_t* MarkerExploredBits(uint32_t* words) {
    const CharCliMapDims dims = CharCliGetExploredMapDims();
    const uint32_t* bits = CharCliGetExploredMapBits();
    // The service keeps x * y / 32 whole words; a partial last word is not read.
    *words = bits ? uint32_t(uint64_t(dims.x) * dims.y / 32) : 0;
    return bits;
}
// The tint changes the texture itself, so it has to be done before CopyIcon blits the icon into
// its cell. Team colour 0 leaves the picture as loaded.
HANDLE MarkerIconTexture(uint32_t fileId, uint32_t teamColor) {
    HANDLE texture = CompassTexture(fileId, MARKER_ICON_TEXTURE_FLAGS);
    if (texture && teamColor) {
        const ColorAdjust a = ConstColorGetTeamRecord(teamColor);
        GrTextureAdjustColor(texture, a.offset, a.scale, a.hue, a.saturation, a.lightness);
    }
    return texture;
}

constexpr CompassMapProcs s_mapDefault = {
    .mission = MarkerCurrentMission,
    .mapRect = MarkerMapRect,
    .mapKind = MissionCliGetMap,
    .world = MissionCliGetWorld,
    .isObserver = MarkerIsObserver,
    .missionFlags = MissionCliGetMissionFlags,
    .chunkFile = ConstWorldMapGetChunkFile,
    .loadDxt1 = CompassLoadDxt1,
    .ringMaterial = CompassRingMaterial,
    .exploredDims = CharCliGetExploredMapDims,
    .exploredBits = MarkerExploredBits,
    .markerEnum = CharCliMarkerEnum,
    .markerGet = CharCliMarkerGet,
    .iconTexture = MarkerIconTexture,
};
const CompassMapProcs* s_mapProcs = &s_mapDefault;

bool MarkerFinite(Coord2f p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

} // namespace compassmarker

using namespace compassmarker;

// Only the pointer is kept, so the table must outlive its use. A CCompassMarkers reads the map
// rectangle, mission and reveal state once in its constructor, so a table installed later does not
// change those for an existing object.
void CompassMapInstall(const CompassMapProcs* procs) {
    s_mapProcs = procs ? procs : &s_mapDefault;
}

const CompassMapProcs& CompassMapServices() {
    return *s_mapProcs;
}

Rect2u CompassMissionRect(const ConstMissionClientData& m, uint32_t mapKind) {
    const uint32_t(&r)[4] = mapKind == MISSION_MAP_GAME ? m.gameArea : m.outpostArea;
    return Rect2u{r[0], r[1], r[2], r[3]};
}

// The alpha rises from 0 at the centre to 158 at MARKER_FADE_RADIUS, stays there up to
// MARKER_NEAR_RIM, then climbs to 191 at the rim. Half the fade radius, 0.05078125, gives
// floor(79.05) = 79. The caller passes the distance before pinning, so out-of-range markers take
// the fixed 191. Hovering overrides all of it.
uint32_t CompassMarkerAlpha(float d, bool hovered) {
    if (hovered)
        return 255;
    if (d > COMPASS_DISC_RADIUS)
        return 191;
    if (d > MARKER_NEAR_RIM)
        return uint32_t(std::floor((d - MARKER_NEAR_RIM) / 0.078125f * 33.15f + 158.1f));
    if (d < MARKER_FADE_RADIUS)
        return uint32_t(std::floor(d * 158.1f / MARKER_FADE_RADIUS));
    return 158;
}

// The map rectangle and the reveal state must be set before the enumeration at the end, because
// AddOrRefresh calls Visible, which reads them.
CCompassMarkers::CCompassMarkers(const Rect2f& rect) : m_rect(rect) {
    const CompassMapProcs& p = *s_mapProcs;
    float r[4] = {0, 0, 0, 0};
    p.mapRect(r);
    m_mapRect = Rect2f{r[0], r[1], r[2], r[3]};
    const ConstMissionClientData* mission = p.mission();
    const uint32_t kind = p.mapKind();
    m_revealAll = p.isObserver() ||
                  (mission && mission->compassMapFile && kind == MISSION_MAP_GAME &&
                   (p.missionFlags() & COMPASS_MISSION_FLAG_REVEALED));
    if (m_revealAll) {
        // One map unit is 96 world units, so a span of 24576 gives 256. The range tests also
        // reject NaN, since converting a float that does not fit to uint32_t is undefined.
        const float w = std::floor((m_mapRect.x1 - m_mapRect.x0) / 96);
        const float h = std::floor((m_mapRect.y1 - m_mapRect.y0) / 96);
        m_reveal = Rect2u{0, 0, w > 0 && w < 4e9f ? uint32_t(w) : 0,
                          h > 0 && h < 4e9f ? uint32_t(h) : 0};
    } else if (mission) {
        m_reveal = CompassMissionRect(*mission, kind);
    }
    // markerEnum moves index on to the next marker itself; n only caps the number of calls.
    uint32_t index = 0;
    CharCliMarker marker{};
    // The service's list is finite, but a count from outside never bounds a loop alone.
    for (uint32_t n = 0; n < COMPASS_MARKER_ID_LIMIT && p.markerEnum(&index, &marker); ++n)
        AddOrRefresh(marker);
}

CCompassMarkers::~CCompassMarkers() {
    for (CompassMarkerBatch& b : m_batches) {
        CompassReleaseModel(&b.model);
        CompassReleaseTexture(&b.atlas);
    }
    // Pairs with the explicit ConstructElements in BatchOf.
    CArray<CompassMarkerBatch>::DestroyElements(m_batches.Ptr(), m_batches.Count());
}

// Besides testing that the service still knows the id, this hands back its current record, so
// callers work with the marker's present position and not a stored one. Entry 0 and gaps between
// ids have markerId 0 and fail at once.
bool CCompassMarkers::Exists(const CompassMarkerEntry& e, CharCliMarker* out) const {
    CharCliMarker m{};
    if (!e.markerId || !s_mapProcs->markerGet(e.markerId, &m) || m.markerId != e.markerId)
        return false;
    if (out)
        *out = m;
    return true;
}

const CompassMarkerEntry* CCompassMarkers::Entry(uint32_t marker) const {
    return marker && marker < m_entries.Count() && m_entries[marker].markerId ? &m_entries[marker]
                                                                              : nullptr;
}

uint32_t CCompassMarkers::AlphaOf(uint32_t marker) const {
    return marker < m_alpha.Count() ? m_alpha[marker] : 0;
}

// The shown flag is required first; then the anywhere flag, a fully revealed map or an explored
// map of zero width each suffice. Otherwise the explored bit of the marker's block decides.
bool CCompassMarkers::Visible(const CharCliMarker& m) const {
    if (!(m.value & COMPASS_MARKER_SHOWN))
        return false;
    const CharCliMapDims dims = s_mapProcs->exploredDims();
    if ((m.value & COMPASS_MARKER_ANYWHERE) || m_revealAll || dims.x == 0)
        return true;
    float px = float(m_reveal.x0), py = float(m_reveal.y0);
    // World y grows upwards while map rows grow downwards, hence the subtraction from y1. With an
    // empty reveal rectangle the marker's position is ignored and the block of the rectangle's
    // corner decides.
    if (m_reveal.x1 > m_reveal.x0 && m_reveal.y1 > m_reveal.y0) {
        px += (m.point.x - m_mapRect.x0) / 96;
        py += (m_mapRect.y1 - m.point.y) / 96;
    }
    // A block is 32 map units, or 3072 world units, a side. With the reveal corner at 0, 0 and a
    // map of 0 to 24576, the point (4000, 20000) gives px 41.7 and py 47.7, so block (1, 1). With
    // dims.x = 8 that is bit 9 of word 0.
    const float bx = std::floor(px / 32), by = std::floor(py / 32);
    // A block outside the explored area (or no position at all) counts as unexplored.
    if (!(bx >= 0 && by >= 0 && bx < float(dims.x) && by < float(dims.y)))
        return false;
    const uint64_t bit = uint64_t(bx) + uint64_t(by) * dims.x;
    uint32_t words = 0;
    const uint32_t* bits = s_mapProcs->exploredBits(&words);
    return bits && bit / 32 < words && (bits[bit / 32] >> (bit % 32) & 1);
}

// Both arrays are indexed directly by marker id and grow together, filled with empty entries up to
// that id. The limit keeps a bad id from causing a huge allocation.
void CCompassMarkers::AddOrRefresh(const CharCliMarker& m) {
    const uint32_t id = m.markerId;
    if (!id || id >= COMPASS_MARKER_ID_LIMIT) {
        LogMsg(LOG_ERROR, "Compass: map marker %u out of range; not shown", id);
        return;
    }
    while (m_entries.Count() <= id)
        m_entries.Add(CompassMarkerEntry{0, 0, COMPASS_MARKER_NO_CELL, INFINITY, INFINITY});
    while (m_alpha.Count() <= id)
        m_alpha.Add(0);
    // The reference is taken only after the arrays have grown, since growing may move the
    // elements.
    CompassMarkerEntry& e = m_entries[id];
    if (!e.markerId) {
        e.markerId = id;
        e.x = e.y = INFINITY;
    }
    e.visible = Visible(m);
    // A marker that is flagged as shown but lies in unexplored land still gets its cell and icon
    // here. RefreshVisibility can then reveal it later by changing the flag alone.
    if (!e.visible && !(m.value & COMPASS_MARKER_SHOWN))
        return;
    // Cells are handed out in order and not reused, so an id takes at most one, and the id limit
    // bounds the number of batches.
    if (e.cell == COMPASS_MARKER_NO_CELL)
        e.cell = m_nextCell++;
    // The icon (and its tint) may have changed: copied again from the record.
    CopyIcon(e.cell, m);
}

// Opens batches until the index exists. The returned pointer is good only until the array grows
// again. If the atlas cannot be created, the batch still exists with a null atlas and model, so
// that indexing by cell stays valid.
CompassMarkerBatch* CCompassMarkers::BatchOf(uint32_t cell) {
    const uint32_t index = cell / COMPASS_MARKER_BATCH_CELLS;
    while (m_batches.Count() <= index) {
        CompassMarkerBatch* b = m_batches.Extend(1);
        CArray<CompassMarkerBatch>::ConstructElements(b, 1);
        const FrameRendererProcs& gr = FrameRendererGet();
        b->atlas =
            gr.grTextureCreate(FRAME_GR_FORMAT_ARGB8888, COMPASS_MARKER_ATLAS_TEXELS,
                               COMPASS_MARKER_ATLAS_TEXELS, MARKER_ATLAS_TEXTURE_FLAGS, nullptr);
        if (b->atlas) {
            HANDLE material =
                gr.grMaterialCreate(b->atlas, MARKER_ATLAS_TEX_OP, MARKER_ATLAS_LAYER_FLAGS,
                                    MARKER_ATLAS_MATERIAL_FLAGS, MARKER_ATLAS_SORT_ORDER);
            b->model = CompassDynamicModel(material);
            CompassReleaseMaterial(&material);
        }
        m_newBatch = true;
    }
    return &m_batches[index];
}

void CCompassMarkers::CopyIcon(uint32_t cell, const CharCliMarker& m) {
    // Done before the icon is loaded, so the batch exists even when the icon fails; Update indexes
    // m_batches by cell without a check.
    CompassMarkerBatch* b = BatchOf(cell);
    HANDLE icon = s_mapProcs->iconTexture(m.value2, m.kind);
    if (!icon || !b->atlas) {
        CompassReleaseTexture(&icon);
        return;
    }
    // Cell 22, for example, is place 6 of batch 1: column 2, row 1, so texel (64, 32).
    const uint32_t place = cell % COMPASS_MARKER_BATCH_CELLS;
    const Coord2u pos{place % MARKER_CELLS_PER_ROW * COMPASS_MARKER_CELL_TEXELS,
                      place / MARKER_CELLS_PER_ROW * COMPASS_MARKER_CELL_TEXELS};
    // At most one cell of the icon: a larger picture never spills into its neighbours.
    const Rect2u whole{0, 0, COMPASS_MARKER_CELL_TEXELS, COMPASS_MARKER_CELL_TEXELS};
    FrameRendererGet().grTextureBlt(b->atlas, pos, icon, whole, 0, 0);
    CompassReleaseTexture(&icon);
}

// Runs when the explored area changes. Markers the service no longer has keep their old flag,
// which does no harm because the drawing and hit tests call Exists as well.
void CCompassMarkers::RefreshVisibility() {
    for (CompassMarkerEntry& e : m_entries) {
        CharCliMarker m{};
        if (Exists(e, &m))
            e.visible = Visible(m);
    }
}

// Rebuilds all quads from the service's current positions and leaves each drawn marker's frame
// position and alpha for MarkerAtFrame and AlphaOf. Skipped markers keep their previous values. An
// invalid rectangle leaves the models as they were.
void CCompassMarkers::Update(const CompassView& view) {
    m_rect = view.disc;
    if (!MathRectIsValid(m_rect))
        return;
    const float s = std::fmin(m_rect.x1 - m_rect.x0, m_rect.y1 - m_rect.y0);
    // Half the icon's side: a 256-pixel compass gives 16, so the icon is 32 pixels wide, one pixel
    // per texel of its cell.
    const float h = s * 16 / 256;
    const Coord2f r = view.rotation;
    for (CompassMarkerEntry& e : m_entries) {
        CharCliMarker m{};
        if (e.cell == COMPASS_MARKER_NO_CELL || !e.visible || !Exists(e, &m) ||
            !MarkerFinite(Coord2f{m.point.x, m.point.y}))
            continue;
        const float k = COMPASS_DISC_RADIUS / COMPASS_RANGE;
        float ex = (m.point.x - view.centre.x) * k, ey = (m.point.y - view.centre.y) * k;
        const float d = std::sqrt(ex * ex + ey * ey);
        // Scaling both parts by the same factor pins the marker to the rim in its true direction.
        // d itself stays unchanged for the alpha.
        if (d > COMPASS_DISC_RADIUS) {
            ex *= COMPASS_DISC_RADIUS / d;
            ey *= COMPASS_DISC_RADIUS / d;
        }
        const uint32_t alpha = CompassMarkerAlpha(d, e.markerId == m_hovered);
        m_alpha[e.markerId] = alpha;
        // Rotation holds a sine-like x and a cosine-like y: (0, 1) leaves the offset as it is.
        const float u = ex * r.y - ey * r.x, v = ex * r.x + ey * r.y;
        e.x = (u + 0.5f) * s;
        e.y = (v + 0.5f) * s + m_rect.y0;
        const uint32_t place = e.cell % COMPASS_MARKER_BATCH_CELLS;
        const float cx = float(place % MARKER_CELLS_PER_ROW * COMPASS_MARKER_CELL_TEXELS);
        const float cy = float(place / MARKER_CELLS_PER_ROW * COMPASS_MARKER_CELL_TEXELS);
        const float atlas = float(COMPASS_MARKER_ATLAS_TEXELS);
        const float uL = cx / atlas, vT = cy / atlas;
        const float uR = (cx + COMPASS_MARKER_CELL_TEXELS) / atlas;
        const float vB = (cy + COMPASS_MARKER_CELL_TEXELS) / atlas;
        const uint32_t colour = alpha << 24 | 0xFFFFFF;
        CArray<FrameDynasetVertex>& quads = m_batches[e.cell / COMPASS_MARKER_BATCH_CELLS].vertices;
        // Vertex order is left and right at y + h, then left and right at y - h, as MARKER_INDICES
        // expects. The top of the cell goes to y + h, because frame y grows upwards.
        quads.Add(FrameDynasetVertex{e.x - h, e.y + h, 0, colour, uL, vT});
        quads.Add(FrameDynasetVertex{e.x + h, e.y + h, 0, colour, uR, vT});
        quads.Add(FrameDynasetVertex{e.x - h, e.y - h, 0, colour, uL, vB});
        quads.Add(FrameDynasetVertex{e.x + h, e.y - h, 0, colour, uR, vB});
    }
    // Batches without quads are passed too, with zero counts. Clearing the list afterwards keeps
    // the next update from adding to this one's quads.
    for (CompassMarkerBatch& b : m_batches) {
        const unsigned quads = b.vertices.Count() / 4;
        CompassFillModel(b.model, b.vertices.Ptr(), b.vertices.Count(), MARKER_INDICES.v, quads * 6,
                         MARKER_BOUNDS_MIN, MARKER_BOUNDS_MAX);
        b.vertices.Clear();
    }
}

void CCompassMarkers::Draw(uint32_t frameId) {
    for (CompassMarkerBatch& b : m_batches)
        CompassDrawModel(frameId, b.model, MARKER_CONTENT_LAYER);
    m_newBatch = false;
}

// Finds the nearest visible marker by its position from the last Update, so pinned markers are hit
// where they are drawn. Distances are divided by the frame height: at 256 pixels the reach is 12.
// Entries not yet placed are still at infinity and are skipped. pos is written only when a marker
// is found.
uint32_t CCompassMarkers::MarkerAtFrame(Coord2f point, Coord2f* pos) const {
    const float h = m_rect.y1 - m_rect.y0;
    if (!(h > 0) || !MarkerFinite(point))
        return 0;
    uint32_t best = 0;
    float bestSq = MARKER_HIT_RADIUS_SQ;
    for (const CompassMarkerEntry& e : m_entries) {
        if (!e.visible || !Exists(e) || !MarkerFinite(Coord2f{e.x, e.y}))
            continue;
        const float dx = point.x - e.x, dy = point.y - e.y;
        const float sq = (dx * dx + dy * dy) / (h * h);
        if (sq < bestSq) {
            bestSq = sq;
            best = e.markerId;
            if (pos)
                *pos = Coord2f{e.x, e.y};
        }
    }
    return best;
}

// Compares world positions scaled to disc units, so neither the rotation nor an earlier Update
// matters, and a pinned marker is found at its real place, not at the rim. Unlike MarkerAtFrame, a
// distance equal to the best is accepted, so on a tie the higher id wins.
uint32_t CCompassMarkers::MarkerAtWorld(Coord2f point) const {
    if (!MarkerFinite(point))
        return 0;
    uint32_t best = 0;
    float bestSq = MARKER_HIT_RADIUS_SQ;
    const float k = COMPASS_DISC_RADIUS / COMPASS_RANGE;
    for (const CompassMarkerEntry& e : m_entries) {
        CharCliMarker m{};
        if (!e.visible || !Exists(e, &m))
            continue;
        const float dx = (point.x - m.point.x) * k, dy = (point.y - m.point.y) * k;
        const float sq = dx * dx + dy * dy;
        if (sq <= bestSq) {
            bestSq = sq;
            best = e.markerId;
        }
    }
    return best;
}

bool CCompassMarkers::OnUiMessage(uint32_t msg, const void* p1) {
    if (msg == UI_MSG_MAP_EXPLORED) {
        RefreshVisibility();
        return true;
    }
    if (msg != UI_MSG_MAP_MARKER)
        return false;
    // The pointer argument carries the marker id itself, not an address. If the service has no
    // such marker nothing changes, but the message still counts as handled.
    const auto id = uint32_t(reinterpret_cast<uintptr_t>(p1));
    CharCliMarker m{};
    if (id && s_mapProcs->markerGet(id, &m) && m.markerId == id)
        AddOrRefresh(m);
    return true;
}
