// The props around the camera: the cell grid that files them, the lists the camera sees, their
// animation and occlusion fade, and the ray tests against them.
#include "base/rtl/log.h"
#include "map/mapdrawing.h"
#include "map/props/props.h"
#include "map/props/props_local.h"

#include <algorithm>
#include <cmath>

namespace {

// Stands in until a model system is installed. It warns on the first call only, since it may be
// asked for many props, and its 0 means no model, so the render passes skip the prop.
uintptr_t NullPropCreate(MapProps*, const Prop&, const std::u16string&, PropModelBounds*) {
    static bool s_warned;
    if (!s_warned) {
        s_warned = true;
        LogMissingService("Props: no model system installed");
    }
    return 0;
}
bool NullPropRay(uintptr_t, const Coord3f&, const Coord3f&, float*, uint32_t*) {
    return false;
}
bool NullPropHeight(uintptr_t, const Coord3f&, uint32_t, float, float*) {
    return false;
}
// Both the starting table and the one a null install falls back to, so s_propModels is never null
// and callers need no check.
const PropModelServices NULL_PROP_MODELS = {
    .create = NullPropCreate,
    .intersectRay = NullPropRay,
    .queryHeight = NullPropHeight,
};
const PropModelServices* s_propModels = &NULL_PROP_MODELS;

// A listed prop's render model index before the drawing hands its models back.
constexpr uint32_t PROP_NO_RENDER_MODELS = UINT32_MAX;

// Animation speeds spread over neighbouring props so that equal models do not move in step.
const float PROP_ANIM_SPEEDS[7] = {1.00f, 1.04f, 1.01f, 1.05f, 1.02f, 1.06f, 1.03f};

// Caps the columns, the rows and the query radius, so a huge map rect or view distance cannot blow
// up the grid or the walk over it.
constexpr uint32_t PROPS_MAX_CELLS = 255;
// Real props cover a few cells each; 65,535 props each covering the whole grid would ask for
// billions of entries.
constexpr uint64_t PROPS_MAX_CELL_ENTRIES = uint64_t{1} << 22;

// A cell coordinate from a world offset, clamped into [0, count - 1]; NaN gives 0.
int32_t PropsCellOf(float offset, uint32_t count) {
    const float c = std::floor(offset / PROPS_CELL_SIZE);
    // Written as a negated test so that NaN, which fails every comparison, lands here with the
    // negative offsets.
    if (!(c >= 0))
        return 0;
    // Compared as a float before the cast, because converting an infinite or huge value to int32_t
    // is undefined.
    return c >= float(count) ? int32_t(count) - 1 : int32_t(c);
}

// Each row takes PROPS_VIS_WORDS words of 32 bits: bx 37 is bit 5 of the row's second word. Places
// outside the window count as unset.
bool PropsVisBit(const uint32_t* bits, int32_t bx, int32_t by) {
    if (bx < 0 || by < 0 || bx >= int32_t(PROPS_VIS_ROWS) || by >= int32_t(PROPS_VIS_ROWS))
        return false;
    return bits[uint32_t(by) * PROPS_VIS_WORDS + (uint32_t(bx) >> 5)] >> (bx & 31) & 1;
}

// A cell's place in the visibility window, whose chunk 12 holds the eye.
int32_t PropsVisCoord(int32_t cell, int32_t chunk) {
    // A chunk is two cells wide, so the eye's own chunk takes places 24 and 25: with chunk 1, cell
    // 3 gives 1 + (12 << 1) = 25. Cells before the window are clamped to place 0.
    return std::max((cell & 1) + (((cell >> 1) - chunk + 12) << 1), 0);
}

float PropsDot3(const Coord3f& a, const Coord3f& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Does the 2-D segment from (ox, oy) along (vx, vy), t in [0, 1], meet the circle?
bool PropsSegmentMeetsCircle(float ox, float oy, float vx, float vy, float cx, float cy, float r) {
    const float dx = ox - cx, dy = oy - cy;
    const float ex = dx + vx, ey = dy + vy;
    // Tests both ends first. This also catches a segment wholly inside the circle, whose two
    // crossings lie outside [0, 1] and would be missed below.
    if (dx * dx + dy * dy <= r * r || ex * ex + ey * ey <= r * r)
        return true;
    const float a = vx * vx + vy * vy;
    // A segment of no length is a point, already found outside; going on would divide by zero.
    if (a == 0)
        return false;
    const float b = 2 * (dx * vx + dy * vy), c = dx * dx + dy * dy - r * r;
    const float disc = b * b - 4 * a * c;
    if (disc < 0)
        return false;
    const float root = std::sqrt(disc);
    // The crossings as fractions of the segment. From (0, 0) along (10, 0) with a circle of radius
    // 1 at (5, 0): a = 100, b = -100, c = 24, root = 20, so t0 = 0.4 and t1 = 0.6.
    const float t0 = (-b - root) / (2 * a), t1 = (-b + root) / (2 * a);
    return (t0 >= 0 && t0 <= 1) || (t1 >= 0 && t1 <= 1);
}

} // namespace

void PropsSetModelServices(const PropModelServices* services) {
    s_propModels = services ? services : &NULL_PROP_MODELS;
}

const PropModelServices& PropsModels() {
    return *s_propModels;
}

void PropsPartitionCreate(MapProps* p) {
    PropsPartition& part = p->partition;
    part.x0 = p->mapRect[0];
    part.y0 = p->mapRect[1];
    part.x1 = p->mapRect[2];
    part.y1 = p->mapRect[3];
    // Rounds a part cell up to a whole one and gives at least one cell, also for an empty,
    // reversed or NaN span, so the grid always has a cell to file into.
    auto count = [](float span) {
        const float n = std::ceil(span / PROPS_CELL_SIZE);
        return n >= 1 ? uint32_t(std::min(n, float(PROPS_MAX_CELLS))) : 1u;
    };
    part.cols = count(part.x1 - part.x0);
    part.rows = count(part.y1 - part.y0);
    part.cells.assign(size_t(part.cols) * part.rows, {});
    // One mark per cell, at the same index as the cell. A mark means something only while its cell
    // is in the latest query result.
    part.marks.assign(part.cells.size(), 0);
}

namespace {

// The cells a prop's circle covers: columns c0..c1, rows r0..r1.
struct PropsCellSpan {
    int32_t c0, c1, r0, r1;
};
// Columns count from the left edge but rows count down from y1, so the larger y gives the smaller
// row. Clamping files a prop beyond the rect in the edge cells.
PropsCellSpan PropsCellsOf(const PropsPartition& part, const Prop& prop) {
    const float x = prop.position.x, y = prop.position.y, r = prop.radius;
    return {PropsCellOf(x - r - part.x0, part.cols), PropsCellOf(x + r - part.x0, part.cols),
            PropsCellOf(part.y1 - (y + r), part.rows), PropsCellOf(part.y1 - (y - r), part.rows)};
}

} // namespace

// Files a prop by its current position and radius. Props with flag 0x02 go to the always list
// instead and take no cells.
bool PropsPartitionInsert(MapProps* p, uint32_t index) {
    const Prop& prop = p->props[index];
    if (prop.flags & 0x02) {
        p->always.push_back(index);
        return true;
    }
    PropsPartition& part = p->partition;
    const PropsCellSpan span = PropsCellsOf(part, prop);
    const uint64_t covered = uint64_t(span.c1 - span.c0 + 1) * uint64_t(span.r1 - span.r0 + 1);
    // Checked before anything is pushed, so a refused prop leaves the grid and its entry count as
    // they were.
    if (part.entries + covered > PROPS_MAX_CELL_ENTRIES)
        return false;
    part.entries += covered;
    for (int32_t row = span.r0; row <= span.r1; ++row)
        for (int32_t col = span.c0; col <= span.c1; ++col)
            part.cells[size_t(row) * part.cols + size_t(col)].push_back(index);
    return true;
}

// Moves a filed prop to the cells of its new radius. The old cells are worked out again from the
// prop, so its position and radius must still be those it was filed with. Not for props with flag
// 0x02: they have no cells to leave, and inserting again would list them twice.
bool PropsPartitionResize(MapProps* p, uint32_t index, float radius) {
    Prop& prop = p->props[index];
    PropsPartition& part = p->partition;
    const PropsCellSpan span = PropsCellsOf(part, prop);
    for (int32_t row = span.r0; row <= span.r1; ++row)
        for (int32_t col = span.c0; col <= span.c1; ++col) {
            std::vector<uint32_t>& cell = part.cells[size_t(row) * part.cols + size_t(col)];
            const auto at = std::find(cell.begin(), cell.end(), index);
            // Insertion files an index once per cell, so one erase is enough. The count drops only
            // for entries really found, which keeps it equal to the sum of the cell sizes.
            if (at != cell.end()) {
                cell.erase(at);
                --part.entries;
            }
        }
    const float old = prop.radius;
    prop.radius = radius;
    if (PropsPartitionInsert(p, index))
        return true;
    prop.radius = old;
    PropsPartitionInsert(p, index); // fits: its old cells were just freed
    return false;
}

// Drops the drawing together with the waiting changes, which are meant for its models. Clearing
// each handle makes the props count as having no model; what they remember, such as sequence and
// colours, stays.
void PropsReleaseModels(MapProps* p) {
    MapDrawReleaseProps(p->drawing);
    p->drawing = nullptr;
    p->looks.clear();
    for (Prop& prop : p->props)
        prop.model = 0;
}

void PropsSetFadeEnabled(MapProps* p, bool enabled) {
    p->fadeDisabled = !enabled;
}

// Collects the filled cells in a square around the point that the visibility bits let through, and
// marks each with 1 for visible, 2 for water or 3 for both.
void PropsQueryPoint(MapProps* p, float x, float y, const PropsVisBits& vis) {
    PropsPartition& part = p->partition;
    part.result.clear();
    // The rect's last tile holds points beyond it; a rect narrower than one unit keeps its
    // first edge (std::clamp would be handed bounds the wrong way round).
    x = std::max(std::min(x, part.x1 - 1), part.x0);
    y = std::max(std::min(y, part.y1 - 1), part.y0);
    const float tileX = std::floor((x - part.x0) / 96.0f),
                tileY = std::floor((part.y1 - y) / 96.0f);
    // Refuses NaN and far-off values before the casts below, which could not hold them.
    if (!(tileX >= 0) || !(tileY >= 0) || tileX > 1e6f || tileY > 1e6f)
        return;
    const int32_t tx = int32_t(tileX), ty = int32_t(tileY);
    const int32_t cellX = tx >> (PROPS_VIS_LEVEL + 1), cellY = ty >> (PROPS_VIS_LEVEL + 1);
    // A chunk is 32 tiles of 96 units. A point 5000 units from the left edge is in tile 52 and so
    // in chunk 1.
    const int32_t chunkX = tx >> 5, chunkY = ty >> 5;
    const int32_t radius = int32_t(part.radius);
    const int32_t x0 = std::max(cellX - radius, 0), y0 = std::max(cellY - radius, 0);
    const int32_t x1 = std::min(cellX + radius, int32_t(part.cols) - 1);
    const int32_t y1 = std::min(cellY + radius, int32_t(part.rows) - 1);
    for (int32_t row = y0; row <= y1; ++row)
        for (int32_t col = x0; col <= x1; ++col) {
            const size_t cell = size_t(row) * part.cols + size_t(col);
            if (part.cells[cell].empty())
                continue;
            const int32_t bx = PropsVisCoord(col, chunkX), by = PropsVisCoord(row, chunkY);
            // The two bit sets default differently: without visible bits every cell is visible,
            // without water bits none is a water cell.
            const bool visible = !vis.visible || PropsVisBit(vis.visible, bx, by);
            const bool water = vis.water && PropsVisBit(vis.water, bx, by);
            if (!visible && !water)
                continue;
            part.marks[cell] = uint8_t((visible ? 1 : 0) | (water ? 2 : 0));
            part.result.push_back(uint32_t(cell));
        }
}

// Sets the camera and rebuilds both lists. PropsPrepareRender, PropsFadeWantsRay and
// PropsIntersectRay work from what this leaves, so it has to run before them.
void PropsUpdate(MapProps* p, const Coord3f& eye, const Coord3f& target, float viewDistance,
                 const PropsVisBits& vis) {
    PropsCamera& cam = p->camera;
    cam.eye = eye;
    cam.vector = {target.x - eye.x, target.y - eye.y, target.z - eye.z};
    cam.distance = std::sqrt(PropsDot3(cam.vector, cam.vector));
    // With the eye on its target the direction becomes zero instead of NaN; PropsFadeWantsRay
    // recognises that by its length.
    const float inv = cam.distance > 0 ? 1.0f / cam.distance : 0.0f;
    cam.direction = {cam.vector.x * inv, cam.vector.y * inv, cam.vector.z * inv};
    // The shorter of the two distances, rounded up to whole cells: 4000 units over cells of 1536
    // give 3. NaN or a negative reach gives 0, the eye's own cell.
    const float reach = std::ceil(std::min(viewDistance, p->viewDistance) / PROPS_CELL_SIZE);
    p->partition.radius = reach >= 0 ? uint32_t(std::min(reach, float(PROPS_MAX_CELLS))) : 0;

    p->firstList.clear();
    p->secondList.clear();
    PropsQueryPoint(p, eye.x, eye.y, vis);
    // A prop is filed in every cell it covers; the fresh stamp lets it into a list once. Each list
    // has its own stamp, so a prop may be in both.
    const uint32_t stamp = ++p->queryStamp;
    for (uint32_t cell : p->partition.result) {
        const uint8_t mark = p->partition.marks[cell];
        for (uint32_t index : p->partition.cells[cell]) {
            Prop& prop = p->props[index];
            if ((mark & 1) && prop.firstStamp != stamp) {
                prop.firstStamp = stamp;
                p->firstList.push_back(index);
            }
            if ((mark & 2) && prop.secondStamp != stamp) {
                prop.secondStamp = stamp;
                p->secondList.push_back(index);
            }
        }
    }
    // These are in no cell, so they join both lists whatever the distance or visibility, and need
    // no stamp.
    p->firstList.insert(p->firstList.end(), p->always.begin(), p->always.end());
    p->secondList.insert(p->secondList.end(), p->always.begin(), p->always.end());
}

// Makes missing models for the listed props and fills the items to draw: pass 1 takes the second
// list, any other value is the main pass over the first.
void PropsPrepareRender(MapProps* p, uint32_t pass, float elapsed, uint32_t frameStamp,
                        std::vector<PropsRenderItem>* items) {
    items->clear();
    if (pass == 1) {
        for (uint32_t index : p->secondList) {
            Prop& prop = p->props[index];
            PropsCreateModel(p, &prop);
            if (!prop.model)
                continue;
            // A prop in both lists is drawn twice in a frame but may advance only once; the second
            // time its step is 0.
            const float step = frameStamp == prop.animStamp ? 0.0f : elapsed;
            items->push_back({index, step});
            prop.animStamp = frameStamp;
        }
        // Returns before the stamp and the model list are touched, so what was handed back for the
        // main pass stays valid.
        return;
    }
    // Makes every earlier hand-back stale at once: a prop not listed this time keeps its old stamp
    // and is refused by the stamp checks.
    ++p->renderStamp;
    p->grModels.clear();
    // The starting speed shifts with the frame: stamp 9 starts at entry 2, 1.01. While frames
    // count up by one, a prop keeping its place in the list runs through all seven speeds and
    // gains no lasting lead.
    uint32_t k = frameStamp % 7;
    for (uint32_t index : p->firstList) {
        Prop& prop = p->props[index];
        PropsCreateModel(p, &prop);
        prop.grIndex = PROP_NO_RENDER_MODELS;
        prop.grCount = 0;
        if (prop.model) {
            const float step = frameStamp == prop.animStamp ? 0.0f : elapsed * PROP_ANIM_SPEEDS[k];
            items->push_back({index, step});
            prop.animStamp = frameStamp;
            prop.renderStamp = p->renderStamp;
        }
        // Advances for props without a model too, so a neighbour's speed does not depend on which
        // models exist.
        k = k == 6 ? 0 : k + 1;
    }
}

// The drawing's answer to a main pass: stores the render models of one listed prop for
// PropsGetRenderModels to find.
bool PropsSetRenderModels(MapProps* p, uint32_t index, const uintptr_t* models, uint32_t count) {
    if (index >= p->props.size())
        return false;
    Prop& prop = p->props[index];
    // Only a prop listed in this main pass, once: a hand-back of no models counts too.
    if (!prop.model || prop.renderStamp != p->renderStamp || prop.grIndex != PROP_NO_RENDER_MODELS)
        return false;
    // An index rather than a pointer, because the shared list may move in memory as later props
    // append to it.
    prop.grIndex = uint32_t(p->grModels.size());
    prop.grCount = count;
    p->grModels.insert(p->grModels.end(), models, models + count);
    return true;
}

// Cheap test of whether a prop may stand between camera and target. It compares the ground plan
// only, not heights.
bool PropsFadeWantsRay(const MapProps* p, const Prop& prop) {
    const PropModelData& data = p->modelData[prop.modelData];
    const PropsCamera& cam = p->camera;
    // The negated comparison also turns away a NaN top.
    if (p->fadeDisabled || (data.flags & 2) || !(data.top > 36.0f))
        return false;
    const float lengthSq = PropsDot3(cam.direction, cam.direction);
    if (!(lengthSq >= 0.8f && lengthSq <= 1.2f)) {
        // A camera at its own target has no direction: nothing can stand in its way.
        LogMsg(LOG_ERROR, "Props: uVec=(%g,%g,%g) pos=(%g,%g,%g) dist=%g", double(cam.direction.x),
               double(cam.direction.y), double(cam.direction.z), double(cam.eye.x),
               double(cam.eye.y), double(cam.eye.z), double(cam.distance));
        return false;
    }
    return PropsSegmentMeetsCircle(cam.eye.x, cam.eye.y, cam.vector.x, cam.vector.y,
                                   prop.position.x, prop.position.y, data.radius);
}

// Fades a prop with a hold time against flicker. From rest (opacity 1, hold 1.5) an occluding prop
// waits 1.5 seconds, then falls by 2 a second to 0.2, in 0.4 seconds. Once clear, the hold first
// climbs back to 0.5, then opacity rises by 4 a second, from 0.2 to 1 in 0.2 seconds.
void PropsUpdateOpacity(float elapsed, Prop* prop, bool occluding) {
    const float before = prop->opacity;
    float& o = prop->opacity;
    float& h = prop->fadeHold;
    if (occluding) {
        if (h > 0)
            h = std::max(h - elapsed, 0.0f);
        else
            o = std::max(o - 2 * elapsed, 0.2f);
    } else if (h < 0.5f) {
        h = std::min(h + elapsed, 0.5f);
    } else {
        o += 4 * elapsed;
        // Reaching full opacity refills the hold, so a prop occluded only briefly gets its whole
        // wait back.
        if (o >= 1.0f) {
            o = 1.0f;
            h = 1.5f;
        }
    }
    // Only ever set here, and only on a real change, so a prop at rest asks for no update.
    if (o != before)
        prop->opacityChanged = true;
}

// Meets a segment with an upright cylinder by solving for the circle in plan, then comparing
// heights at the two crossings.
bool PropsRayCylinder(const Coord3f& origin, const Coord3f& direction, float distance,
                      float centreX, float centreY, float radius, float zLow, float zHigh,
                      float* hitDistance) {
    const float vx = direction.x * distance, vy = direction.y * distance;
    const float vz = direction.z * distance;
    const float dx = origin.x - centreX, dy = origin.y - centreY;
    const float a = vx * vx + vy * vy;
    // A vertical or empty segment has no crossing in plan and counts as a miss, even inside the
    // circle.
    if (a == 0)
        return false;
    const float b = 2 * (dx * vx + dy * vy), c = dx * dx + dy * dy - radius * radius;
    const float disc = b * b - 4 * a * c;
    if (!(disc >= 0))
        return false;
    const float root = std::sqrt(disc);
    const float t0 = (-b - root) / (2 * a), t1 = (-b + root) / (2 * a);
    // The last case is a segment wholly inside the circle, with one crossing behind its start and
    // one past its end.
    const bool meets = (t0 >= 0 && t0 <= 1) || (t1 >= 0 && t1 <= 1) || (t0 < 0 && t1 > 1);
    if (!meets)
        return false;
    const float z0 = origin.z + t0 * vz, z1 = origin.z + t1 * vz;
    const float lo = std::min(zLow, zHigh), hi = std::max(zLow, zHigh);
    // A miss only if both crossings are beyond the same end. With heights 0 to 10, crossings at 12
    // and 5 hit, as the line enters through the end face.
    if ((z0 <= lo && z1 <= lo) || (z0 >= hi && z1 >= hi))
        return false;
    // Measured in plan, without the height, and negative when the origin is already inside the
    // circle.
    if (hitDistance)
        *hitDistance = std::sqrt(a) * t0;
    return true;
}

bool PropsIntersectBounds(const MapProps* p, uint32_t index, const Coord3f& origin,
                          const Coord3f& direction, float distance) {
    if (distance < 0.1f || index >= p->props.size())
        return false;
    const Prop& prop = p->props[index];
    const PropModelData& data = p->modelData[prop.modelData];
    const float s = prop.scale;
    // Up is towards smaller z, so top and bottom are subtracted: at z 0 with scale 2, a top of 100
    // reaches -200.
    return PropsRayCylinder(origin, direction, distance, prop.position.x, prop.position.y,
                            s * data.radius, prop.position.z - s * data.top,
                            prop.position.z - s * data.bottom, nullptr);
}

// The pointer handed out leads into the shared list, so it holds only until the next main pass or
// hand-back.
bool PropsGetRenderModels(const MapProps* p, uint32_t index, const uintptr_t** models,
                          uint32_t* count) {
    *models = nullptr;
    *count = 0;
    if (index >= p->props.size())
        return false;
    const Prop& prop = p->props[index];
    // Added as size_t, since the no-models marker is UINT32_MAX and a 32-bit sum would wrap round
    // to a small index.
    if (!prop.model || !prop.grCount || prop.renderStamp != p->renderStamp ||
        size_t(prop.grIndex) + prop.grCount > p->grModels.size())
        return false;
    *models = p->grModels.data() + prop.grIndex;
    *count = prop.grCount;
    return true;
}

// Searches only the first list of the last PropsUpdate. A later hit overwrites an earlier one, so
// the result is the nearest prop only if intersectRay shortens the shared distance and reports
// nothing farther.
bool PropsIntersectRay(const MapProps* p, const Coord3f& origin, const Coord3f& direction,
                       float* distance, uint32_t* propIndex, uint32_t* propLayer) {
    *propIndex = 0;
    *propLayer = 0;
    bool hit = false;
    for (uint32_t index : p->firstList) {
        const Prop& prop = p->props[index];
        uint32_t layer = 0;
        // A listed prop may not have its model until the next main pass.
        if (prop.model &&
            s_propModels->intersectRay(prop.model, origin, direction, distance, &layer)) {
            hit = true;
            *propIndex = index;
            *propLayer = layer;
        }
    }
    return hit;
}

bool PropsQueryAltitude(const MapProps* p, uint32_t index, uint32_t layer, const Coord3f& point,
                        float referenceZ, float* altitude) {
    *altitude = 0;
    // The index comes from the path data, which may name a prop this map does not hold.
    if (index >= p->props.size() || !p->props[index].model)
        return false;
    // Layers count from 0 here, but the service is asked for one more: layer 0 goes out as 1.
    return s_propModels->queryHeight(p->props[index].model, point, layer + 1, referenceZ, altitude);
}

// The flags belong to the model data, so props sharing it answer alike. 0 can mean no such prop,
// no model yet, or a model file without flags.
uint32_t PropsGetModelFlags(const MapProps* p, uint32_t index) {
    if (index >= p->props.size() || !p->props[index].model)
        return 0;
    return p->modelData[p->props[index].modelData].fileFlags;
}
