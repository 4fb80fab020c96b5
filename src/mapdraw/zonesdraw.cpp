/*
 * Turns the zones' placed props and ground-cover blocks into graphics models and gathers, per
 * frame and view, the models to draw. ZonesDrawCollect first lets the map advance through
 * ZonesPrepareRender, then calls ZonesDrawPrepare, which compares change counts and stamps to drop
 * or remake whatever no longer matches the map. Props are modelled one by one, while the cover of
 * a block is merged into a single model that draws from one shared atlas. All handles live in the
 * ZonesDrawing attached to the zones, whose prop and cluster lists run parallel to the map's lists
 * by index. ZonesDrawRelease closes what is left.
 */
#include "mapdraw/zonesdraw.h"

#include "base/rtl/err.h"
#include "base/rtl/handle.h"
#include "gr/geoset.h"
#include "gr/material.h"
#include "gr/model.h"
#include "gr/texjob.h"
#include "gr/texture.h"
#include "gr/vertex.h"
#include "gr/xform.h"
#include "img/imgfmt.h"
#include "map/terrain/terrain.h"
#include "map/zones/zones.h"
#include "mapdraw/terraindraw.h"
#include "mapdraw/zonecoverdraw.h"
#include "model/mdlcluster.h"
#include "model/mdlcollide.h"
#include "model/mdlmodel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

// One list of prop models per pool of the zones.
static_assert(std::extent_v<decltype(ZonesDrawing::props)> == ZONE_SLOTS_PER_CHUNK + 1);

namespace {

// The collected list stores model handles as plain words; ZonesDrawCollect casts them back for its
// ray test.
uintptr_t ZoneDrawWord(const void* h) {
    return reinterpret_cast<uintptr_t>(h);
}

// ---- Placed models ----

// A placed prop's model, made as a zone prop at its point (flag 0x40 where the point is lit),
// drawn in the zone props' mode, placed, scaled, with its impostor distance and first opacity.
HModel ZoneDrawMakeProp(const ZoneProp& p) {
    // The layer must be set and modelIndex must lie below its modelCount; ZonesDrawPrepare checks
    // both before calling.
    const ZoneModelEntry& entry = p.layer->models[p.modelIndex];
    HModel model = ModelCreate(entry.name.c_str(), p.position, p.lit ? 0x40 : 0, nullptr);
    if (!model)
        return nullptr;
    ModelSetRenderMode(model, ZONE_PROP_RENDER_MODE);
    ModelSetPositionAndUp(model, p.position, p.forward, p.up);
    ModelSetScale(model, p.scale);
    ModelSetImpostorDistance(model, entry.impostorDistance);
    // Opacity goes from a fraction to a byte by rounding, so 0.5 gives 127.5 and is stored as 128.
    // ZonesDrawCollect uses the same conversion when a prop fades.
    ModelSetOpacity(model, uint32_t(std::lround(p.opacity * 255.0f)));
    return model;
}

// The drawing's record of a visible prop: found by the prop's place in its pool.
ZonePropModel* ZoneDrawPropOf(MapZones* z, ZonesDrawing* d, const ZoneProp* p) {
    // Pool 0 is left out because it holds the ground-cover props, which ZonesClusterInstances
    // reads and which have no model of their own.
    for (uint32_t k = 1; k <= ZONE_SLOTS_PER_CHUNK; ++k) {
        const std::vector<ZoneProp>& props = z->map.pools[k].props;
        if (!props.empty() && p >= props.data() && p < props.data() + props.size()) {
            // The prop's offset in its pool is also its index in the parallel list of models. This
            // holds only while the pool's storage has not moved since the pointer was taken.
            const size_t index = size_t(p - props.data());
            return index < d->props[k].size() ? &d->props[k][index] : nullptr;
        }
    }
    return nullptr;
}

// Succeeds only if the file both loads and reads. The file is closed whether or not the read
// worked, and the class value and error code are dropped.
bool ZoneDrawCollision(const char16_t* fileName, uint32_t* typeWord, CArray<uint8_t>* records) {
    uint32_t error = 0;
    HFile file = ModelLoadCollisionData(fileName, &error);
    if (!file)
        return false;
    uint32_t classValue = 0;
    const bool read = ModelReadCollisionData(file, &classValue, typeWord, nullptr, records);
    HandleClose(file);
    return read;
}
// The zones hold the terrain they were handed as a word.
bool ZoneDrawLit(uintptr_t terrain, float x, float y) {
    return TerrainIsPointLit(reinterpret_cast<MapTerrain*>(terrain), x, y);
}

// The table has static storage, so the pointer handed out by ZonesDrawModels and
// InstallZonesServices stays valid for the whole run.
constexpr ZonesModelServices s_zoneDrawModels = {
    .readCollision = ZoneDrawCollision,
    .pointLit = ZoneDrawLit,
};

// ---- Ground cover ----

// A quad of 32 x 32 units standing on the ground: position, normal, one coordinate pair.
HGrGeoset ZoneDrawQuad() {
    // The eight floats must keep the order of the vertex format flags passed below: position,
    // normal, then texture coordinates.
    struct Vertex {
        float x, y, z, nx, ny, nz, u, v;
    };
    // The quad rises towards negative z. The rows built in ZonesClusterInstances negate that axis,
    // so for an upright prop z = -32 ends up 32 units above its position. The top edge has v = 0
    // and the ground edge v = 1.
    static const Vertex vertices[4] = {{-16, 0, 0, 0, 0, -1, 0, 1},
                                       {-16, 0, -32, 0, 0, -1, 0, 0},
                                       {16, 0, 0, 0, 0, -1, 1, 1},
                                       {16, 0, -32, 0, 0, -1, 1, 0}};
    // Both triangles share the edge between vertices 1 and 2 and wind the same way, so they face
    // the same side.
    static const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    return GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORD0, vertices, 6,
                          indices, 0);
}

// Opaque white DXT3: every block's alpha all ones, colour 0 white, colour 1 black, indices 0.
HGrTexture ZoneDrawWhite(uint32_t width, uint32_t height) {
    // DXT3 stores 4 x 4 texels in 16 bytes: a 64 x 32 texture has 16 * 8 = 128 blocks, or 2048
    // bytes. Width and height should be multiples of 4, since the division drops any remainder.
    const uint32_t blocks = (width / 4) * (height / 4);
    std::vector<uint8_t> bits(size_t(blocks) * 16, 0);
    for (uint32_t b = 0; b < blocks; ++b) {
        std::memset(&bits[size_t(b) * 16], 0xFF, 8);
        bits[size_t(b) * 16 + 8] = 0xFF;
        bits[size_t(b) * 16 + 9] = 0xFF;
    }
    uint8_t* level[1] = {bits.data()};
    return GrTextureCreate(level, GR_FORMAT_DXT3, Coord2u{width, height}, 1, 0);
}

// Copies texture i to positions[i], so the positions must cover every texture. Null textures are
// skipped and the sources stay with the caller. Without an atlas the result is null, and
// ZoneDrawCluster then builds nothing.
HGrTexture ZoneDrawAtlas(uint32_t width, uint32_t height, const std::vector<HGrTexture>& textures,
                         const std::vector<std::array<uint32_t, 2>>& positions) {
    HGrTexture atlas = GrTextureCreateEmpty(GR_FORMAT_DXT3, Coord2u{width, height}, 0, 64);
    if (!atlas)
        return nullptr;
    for (size_t i = 0; i < textures.size(); ++i)
        if (textures[i])
            GrTextureCopy(atlas, Coord2u{positions[i][0], positions[i][1]}, textures[i], 0);
    return atlas;
}

// The merge's texture-coordinate modes: pair 1 cleared and pair 2 the tuft's origin for tufts
// cut out by alpha; the light map of the stored materials reads pair 2 as well.
constexpr uint32_t ZONE_SEAM_COORDS_ALPHA = 288, ZONE_SEAM_COORDS_ORIGIN = 0x100;

// Merges all instances of a block into one model with one material. On entry flags holds at most
// the alpha bit; ZonesClusterMaterial may add the multitextured bit, which is cleared again when
// the material or the model cannot be made, so it stands only for a model that exists.
HGrModel ZoneDrawCluster(uint32_t count, const ZoneClusterInstance* instances, HGrTexture atlas,
                         uint32_t mapFlags, uintptr_t terrain, int32_t chunkX, int32_t chunkY,
                         uint32_t* shaderState, uint32_t* flags) {
    if (!count || !atlas)
        return nullptr;
    HGrTexture light = ZonesClusterLight(terrain, chunkX, chunkY);
    HGrMaterial material = ZonesClusterMaterial(atlas, light, mapFlags, shaderState, flags);
    if (!material) {
        if (light)
            HandleClose(light);
        *flags &= ~uint32_t(ZONE_CLUSTER_FLAG_MULTITEXTURED);
        return nullptr;
    }
    std::vector<HANDLE> geosets(count);
    // Flat arrays, one per matrix or coordinate row: the first three take four floats per
    // instance, the last two take three. Reserving four per instance is enough for either kind.
    std::vector<float> rows[5];
    for (auto& r : rows)
        r.reserve(size_t(count) * 4);
    for (uint32_t i = 0; i < count; ++i) {
        const ZoneClusterInstance& in = instances[i];
        geosets[i] = in.geoset;
        for (int k = 0; k < 3; ++k)
            rows[k].insert(rows[k].end(), in.world[k], in.world[k] + 4);
        rows[3].insert(rows[3].end(), in.u, in.u + 3);
        rows[4].insert(rows[4].end(), in.v, in.v + 3);
    }
    // Views the flat floats as one row per instance, so row 2 starts at element 8. The vectors
    // must not grow while these pointers are in use.
    auto rows4 = [](const std::vector<float>& r) {
        return reinterpret_cast<const float(*)[4]>(r.data());
    };
    auto rows3 = [](const std::vector<float>& r) {
        return reinterpret_cast<const float(*)[3]>(r.data());
    };
    // Alpha is tested first. Its mode, 288, is 0x100 plus 0x20, so a cluster that has both alpha
    // and a light map still carries the bit of the origin mode.
    HGrModel model = GrModelCreateTransformed(
        count, geosets.data(), material, rows4(rows[0]), rows4(rows[1]), rows4(rows[2]),
        rows3(rows[3]), rows3(rows[4]),
        (*flags & ZONE_CLUSTER_FLAG_ALPHA)           ? ZONE_SEAM_COORDS_ALPHA
        : (*flags & ZONE_CLUSTER_FLAG_MULTITEXTURED) ? ZONE_SEAM_COORDS_ORIGIN
                                                     : 0);
    // The local handles are released before the model is checked, so success and failure both pass
    // through here.
    HandleClose(material);
    if (light)
        HandleClose(light);
    if (!model) {
        *flags &= ~uint32_t(ZONE_CLUSTER_FLAG_MULTITEXTURED);
        return nullptr;
    }
    const uint32_t white = 0xFFFFFFFF;
    GrModelSetSubmodelColor(model, 0, &white);
    // The instance rows already place every tuft, so the model's own world transform must be the
    // identity. Push and pop keep the caller's transform intact.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD);
    GrModelSetLayer(model, 8);
    return model;
}

// Alpha must lie within 0 to 255, as it fills the top byte over white: 128 gives 0x80FFFFFF.
void ZoneDrawAlpha(HGrModel model, uint32_t alpha) {
    const uint32_t color = 0xFFFFFFu | alpha << 24;
    GrModelSetSubmodelColor(model, 0, &color);
}

// The light map of a 3072-unit terrain chunk, v counted from the chunk's top: the point moves
// by the offset to the chunk's corner first, then scales to the chunk, and only then does v
// move up by one (a unit translate before the scale would put v in [-1, 0], and the clamped
// light map would read its top row everywhere).
void ZoneDrawTextureTransform(HGrModel model, float offsetX, float offsetY) {
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    // With x and y already moved by the offset, u = x / 3072 and v = 1 - y / 3072, so a moved
    // point at (768, 768) reads the light map at (0.25, 0.75).
    GrTransformScaleOffset(GR_TRANSFORM_TEXTURE, Coord3f{1.0f / 3072.0f, -1.0f / 3072.0f, 1},
                           Coord3f{0, 1, 0});
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, Coord3f{offsetX, offsetY, 0});
    GrModelSetTextureTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_TEXTURE);
}

// Leaves propChanges as it is, so unless the drawing is deleted afterwards, ZonesDrawPrepare makes
// no new models until the map's count changes.
void ZoneDrawCloseProps(ZonesDrawing* d) {
    for (std::vector<ZonePropModel>& pool : d->props) {
        for (ZonePropModel& p : pool)
            if (p.model)
                HandleClose(p.model);
        pool.clear();
    }
}

// Drops everything derived from the cover definitions, and the merged clusters with it because
// they were built from these geosets and this atlas. Prop models are not touched, since they do
// not depend on the cover.
void ZoneDrawCloseAll(ZonesDrawing* d) {
    for (ZoneClusterModel& c : d->clusters)
        if (c.model)
            HandleClose(c.model);
    d->clusters.clear();
    for (ZoneCoverModel& e : d->coverModels)
        if (e.geoset)
            HandleClose(e.geoset);
    d->coverModels.clear();
    if (d->atlas)
        HandleClose(d->atlas);
    d->atlas = nullptr;
    d->atlasSize[0] = d->atlasSize[1] = 0;
}

// The ground-cover models of the definitions in use, loaded once, and the atlas of their
// textures; the textures themselves go once copied.
void ZoneDrawBuildCover(MapZones* z, ZonesDrawing* d) {
    // The two lists are parallel: names[i] is the model name of covers[i]. With no cover in use
    // the atlas and the cover models stay empty, as ZoneDrawCloseAll left them.
    std::vector<const ZoneCover*> covers;
    std::vector<std::u16string> names;
    ZonesCoverInUse(z, &covers, &names);
    if (covers.empty())
        return;
    const uint32_t n = uint32_t(covers.size());
    std::vector<const char16_t*> namePtrs;
    std::vector<uint8_t> sizeCodes;
    for (uint32_t i = 0; i < n; ++i) {
        namePtrs.push_back(names[i].c_str());
        sizeCodes.push_back(covers[i]->sizeCode);
    }
    std::vector<HGrGeoset> geosets(n, nullptr);
    std::vector<HGrTexture> loaded(n, nullptr);
    ZoneCoverLoad load;
    load.textureOf.assign(n, 0);
    load.flags.assign(n, 0);
    // Geosets, textureOf and flags are indexed by name, but the loaded textures by texture number,
    // so several names may refer to one texture.
    ModelCreateCluster(n, namePtrs.data(), geosets.data(), load.textureOf.data(), loaded.data(),
                       load.flags.data(), &load.textureCount);
    for (uint32_t i = 0; i < n; ++i)
        load.geometry.push_back(geosets[i] != nullptr);
    ZoneCoverPlan plan;
    ZonesCoverPlan(sizeCodes, load, &plan);
    std::vector<HGrTexture> textures(plan.sizes.size(), nullptr);
    for (size_t t = 0; t < textures.size(); ++t)
        if (plan.standInOf[t] < 0)
            textures[t] = loaded[t];
    for (uint32_t i = 0; i < n; ++i) {
        if (plan.quad[i])
            geosets[i] = ZoneDrawQuad();
        const uint32_t t = plan.textureOf[i];
        if (plan.standInOf[t] == int32_t(i))
            textures[t] =
                ZoneDrawWhite(ZonesCoverWidth(sizeCodes[i]), ZonesCoverHeight(sizeCodes[i]));
    }
    d->atlas = ZoneDrawAtlas(plan.atlas[0], plan.atlas[1], textures, plan.positions);
    d->atlasSize[0] = plan.atlas[0];
    d->atlasSize[1] = plan.atlas[1];
    // Entries by cluster index, so that a prop's cluster index finds its own model whatever
    // the order of the chunk's list.
    uint32_t top = 0;
    for (const ZoneCover* c : covers)
        top = std::max(top, c->cluster);
    // Cluster indices may have gaps: indices 2 and 5 give six entries, of which 0, 1, 3 and 4 keep
    // a null geoset and are passed over by ZonesClusterInstances.
    d->coverModels.assign(size_t(top) + 1, ZoneCoverModel{});
    for (uint32_t i = 0; i < n; ++i) {
        ZoneCoverModel& e = d->coverModels[covers[i]->cluster];
        // If two covers share a cluster index the later one wins, and the earlier geoset is closed
        // before its entry is overwritten.
        if (e.geoset)
            HandleClose(e.geoset);
        e = plan.rows[i];
        e.geoset = geosets[i];
    }
    for (HGrTexture t : textures)
        if (t)
            HandleClose(t);
}

// Only the alpha bit of the combined cover flags is passed on. A block without usable tufts gives
// a null model.
HGrModel ZoneDrawMakeCluster(MapZones* z, ZonesDrawing* d, const ZoneCluster& c, uint32_t* flags) {
    std::vector<ZoneClusterInstance> instances;
    *flags = ZonesClusterInstances(z, c, d->coverModels, &instances) & ZONE_CLUSTER_FLAG_ALPHA;
    if (instances.empty())
        return nullptr;
    return ZoneDrawCluster(uint32_t(instances.size()), instances.data(), d->atlas, z->mapFlags,
                           z->terrain, c.lightChunk[0], c.lightChunk[1], &d->shaderState, flags);
}

} // namespace

const ZonesModelServices* ZonesDrawModels() {
    return &s_zoneDrawModels;
}
void InstallZonesServices() {
    ZonesSetModelServices(&s_zoneDrawModels);
}
void ResetZonesServices() {
    ZonesSetModelServices(nullptr);
}

void ZonesCoverPlan(const std::vector<uint8_t>& sizeCodes, const ZoneCoverLoad& load,
                    ZoneCoverPlan* plan) {
    const uint32_t n = uint32_t(sizeCodes.size());
    ASSERT(load.geometry.size() == n && load.textureOf.size() == n && load.flags.size() == n);
    // Up to n loaded textures and one stand-in per name.
    const uint32_t loaded = std::min(load.textureCount, n);
    uint32_t textureCount = loaded;
    std::vector<std::array<uint32_t, 2>> sizes(2 * size_t(n), {0, 0});
    std::vector<int32_t> standInOf(2 * size_t(n), -1);
    plan->textureOf = load.textureOf;
    plan->quad.assign(n, false);
    std::vector<uint32_t> flags = load.flags;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t w = ZonesCoverWidth(sizeCodes[i]), h = ZonesCoverHeight(sizeCodes[i]);
        if (!load.geometry[i]) {
            // A model that did not load is drawn as a white quad.
            plan->quad[i] = true;
            standInOf[textureCount] = int32_t(i);
            plan->textureOf[i] = textureCount++;
            // The quad has nothing to do with the model that failed, so none of its flags may
            // reach the cluster, alpha included.
            flags[i] = 0;
        } else if (plan->textureOf[i] >= loaded) {
            // Geometry without a texture of its own: drawn white.
            standInOf[textureCount] = int32_t(i);
            plan->textureOf[i] = textureCount++;
        }
        // Sizes come from the size code rather than from the texture. Where names share a texture,
        // the last one's size stands.
        sizes[plan->textureOf[i]] = {w, h};
    }
    sizes.resize(textureCount);
    standInOf.resize(textureCount);
    plan->positions.assign(textureCount, {0, 0});
    ZonesPackAtlas(textureCount, reinterpret_cast<const uint32_t(*)[2]>(sizes.data()),
                   reinterpret_cast<uint32_t(*)[2]>(plan->positions.data()), plan->atlas);
    const float W = float(plan->atlas[0]), H = float(plan->atlas[1]);
    plan->rows.assign(n, ZoneCoverModel{});
    for (uint32_t i = 0; i < n; ++i) {
        ZoneCoverModel& e = plan->rows[i];
        const uint32_t t = plan->textureOf[i];
        // Each row holds the factors for u and v and then an offset. A texture 64 wide at x = 128
        // in an atlas 256 wide gives 0.25, 0 and 0.5, so u from 0 to 1 lands on 0.5 to 0.75.
        e.u[0] = float(sizes[t][0]) / W;
        e.u[1] = 0;
        e.u[2] = float(plan->positions[t][0]) / W;
        e.v[0] = 0;
        e.v[1] = float(sizes[t][1]) / H;
        e.v[2] = float(plan->positions[t][1]) / H;
        e.flags = flags[i];
    }
    // Moved out last, because the rows above still read the sizes.
    plan->sizes = std::move(sizes);
    plan->standInOf = std::move(standInOf);
}

// Fills the list with one entry per drawable tuft and returns the flags of all of them combined. A
// block with stamp zero yields an empty list.
uint32_t ZonesClusterInstances(MapZones* z, const ZoneCluster& c,
                               const std::vector<ZoneCoverModel>& cover,
                               std::vector<ZoneClusterInstance>* out) {
    out->clear();
    uint32_t flags = 0;
    if (!c.stamp)
        return 0;
    // A block covers 4 x 4 cells from its first cell: block (8, 12) reads x 8 to 11 and y 12 to
    // 15.
    for (int32_t y = c.block[1]; y < c.block[1] + 4; ++y)
        for (int32_t x = c.block[0]; x < c.block[0] + 4; ++x) {
            ZoneProp* first;
            uint32_t mask;
            const uint32_t k = ZonesReadCell(z, 0, x, y, &first, &mask);
            for (uint32_t i = 0; i < k; ++i) {
                const ZoneProp& p = first[i];
                // The prop's model number is the cluster index by which ZoneDrawBuildCover filed
                // the cover models. Numbers out of range or without geometry are skipped.
                if (p.model >= cover.size() || !cover[p.model].geoset)
                    continue;
                const ZoneCoverModel& e = cover[p.model];
                const Coord3f& f = p.forward;
                const Coord3f& u = p.up;
                // The cross product of forward and up, giving the third axis.
                const Coord3f side{f.y * u.z - f.z * u.y, f.z * u.x - f.x * u.z,
                                   f.x * u.y - f.y * u.x};
                // Each row is three factors and a position. For forward (1, 0, 0) and up (0, 0, 1)
                // side is (0, -1, 0), and the quad's corner (-16, 0, -32) lands at the prop's
                // position plus (0, 16, 32).
                out->push_back(ZoneClusterInstance{e.geoset,
                                                   {{-side.x, side.y, -side.z, p.position.x},
                                                    {-f.x, f.y, -f.z, p.position.y},
                                                    {-u.x, u.y, -u.z, p.position.z}},
                                                   {e.u[0], e.u[1], e.u[2]},
                                                   {e.v[0], e.v[1], e.v[2]}});
                flags |= e.flags;
            }
        }
    return flags;
}

ZonesDrawing* ZonesDrawPrepare(MapZones* z) {
    if (!z->drawing)
        z->drawing = new ZonesDrawing;
    ZonesDrawing* d = z->drawing;
    const ZoneMap& m = z->map;
    // Must run before the cluster pass below: a cover change empties the cluster list, and the
    // resize there refills it with blank entries.
    if (d->coverChanges != m.coverChanges) {
        ZoneDrawCloseAll(d);
        d->coverChanges = m.coverChanges;
        ZoneDrawBuildCover(z, d);
    }
    // Props stored since the last draw get their models, those of cleared cells lose theirs.
    if (d->propChanges != m.propChanges) {
        d->propChanges = m.propChanges;
        for (uint32_t k = 1; k <= ZONE_SLOTS_PER_CHUNK; ++k) {
            const std::vector<ZoneProp>& props = m.pools[k].props;
            std::vector<ZonePropModel>& models = d->props[k];
            models.resize(props.size());
            for (size_t i = 0; i < props.size(); ++i) {
                const ZoneProp& p = props[i];
                ZonePropModel& pm = models[i];
                // An equal stamp means the slot still holds the same prop, so its model is kept.
                if (pm.stamp == p.stamp)
                    continue;
                if (pm.model)
                    HandleClose(pm.model);
                pm = ZonePropModel{};
                // The stamp is recorded even if no model results, so a failed creation is not
                // tried again until the slot's stamp changes.
                pm.stamp = p.stamp;
                if (p.stamp && p.mipLevel > 0 && p.layer && p.modelIndex < p.layer->modelCount)
                    pm.model = ZoneDrawMakeProp(p);
            }
        }
    }
    // A block rebuilt or cleared since its model was made: the model goes now, the next one is
    // made when the block is drawn.
    d->clusters.resize(m.clusters.size());
    for (size_t i = 0; i < d->clusters.size(); ++i) {
        ZoneClusterModel& c = d->clusters[i];
        if (c.stamp != m.clusters[i].stamp) {
            if (c.model)
                HandleClose(c.model);
            c = ZoneClusterModel{};
        }
    }
    return d;
}

void ZonesDrawCollect(MapZones* z, uint32_t view, float seconds, float windStrength,
                      uint32_t frameStamp, CArray<uintptr_t>* models) {
    std::vector<ZonePropStep> steps;
    // Runs before ZonesDrawPrepare, so that any change it makes to the map is picked up in the
    // same frame. The steps point into the prop pools, which must not be resized until the loop
    // below is done.
    ZonesPrepareRender(z, view, seconds, windStrength, frameStamp, &steps);
    ZonesDrawing* d = ZonesDrawPrepare(z);
    ZoneMap& m = z->map;
    CArray<HGrModel> list;
    for (const ZonePropStep& s : steps) {
        ZoneProp* p = s.prop;
        const ZonePropModel* pm = ZoneDrawPropOf(z, d, p);
        HModel model = pm ? pm->model : nullptr;
        // Marks where this prop's models begin in the shared list, so the ray test below covers
        // these alone.
        const uint32_t first = models->Count();
        if (model) {
            list.Clear();
            ModelPrepareRender(model, s.step, &list, view == 0 ? 0 : 2);
            for (uint32_t i = 0; i < list.Count(); ++i)
                models->Add(ZoneDrawWord(list[i]));
        }
        // Prop fading advances with view 0 only, so further views of the same frame do not speed
        // it up.
        if (view != 0)
            continue;
        // A prop between the camera and the look-at point fades while its models hide it.
        bool hides = false;
        if (first < models->Count() && ZonesPropMayHide(z, p))
            for (uint32_t i = first; i < models->Count() && !hides; ++i) {
                // Reset for every model, because the call takes the distance by pointer. One hit
                // is enough to end the search.
                float distance = m.viewDistance;
                hides = GrModelIntersectRay(reinterpret_cast<HGrModel>((*models)[i]), m.camera,
                                            m.viewDir, 0, &distance, 0);
            }
        const float before = p->opacity;
        ZonesFadeProp(z, p, seconds, hides);
        if (p->opacity != before && model)
            ModelSetOpacity(model, uint32_t(std::lround(p->opacity * 255.0f)));
    }
    for (uint32_t index : m.visibleClusters[view]) {
        ZoneCluster& c = m.clusters[index];
        ZoneClusterModel& cm = d->clusters[index];
        if (cm.stamp != c.stamp) {
            cm.stamp = c.stamp;
            // ZonesDrawPrepare has already closed the model of any entry whose stamp differs, so
            // no handle is lost here. The stamp is set even for a null result, which keeps an
            // empty block from being rebuilt every frame.
            cm.model = ZoneDrawMakeCluster(z, d, c, &cm.flags);
            // Matches the opaque white ZoneDrawCluster gives a new model, so the colour is written
            // only once the fade differs from 255.
            cm.alpha = 255;
        }
        ZonesClusterFade(z, &c);
        if (cm.model && c.alpha != cm.alpha) {
            cm.alpha = c.alpha;
            ZoneDrawAlpha(cm.model, c.alpha);
        }
        if (cm.model && (cm.flags & ZONE_CLUSTER_FLAG_MULTITEXTURED))
            ZoneDrawTextureTransform(cm.model, c.lightOffset[0], c.lightOffset[1]);
        // A fully faded block keeps its model and is merely left out of the list.
        if (c.alpha != 0 && cm.model)
            models->Add(ZoneDrawWord(cm.model));
    }
    ZonesCoverSetWind(m.windPhase);
}

// Accepts null. Closes every handle the drawing owns before deleting it, so no collected model
// word may be used afterwards.
void ZonesDrawRelease(ZonesDrawing* d) {
    if (!d)
        return;
    ZoneDrawCloseProps(d);
    ZoneDrawCloseAll(d);
    delete d;
}
