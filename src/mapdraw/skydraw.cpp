/*
 * Turns the environment's clouds and sky into renderer models and, each frame, appends the ones to
 * draw to a list. SkyDrawCollect drives it: it compares the scene's change counters with those
 * kept in the SkyDrawing, remakes what differs, then lets CloudsRender and SkyRender set
 * transforms and colours and add the models. Order matters there: alpha textures come before the
 * cloud layers that use them, and the dome before the selection that gives it its material. The
 * list receives plain handles without references, so the models must outlive its use;
 * SkyDrawRelease closes them.
 */
#include "mapdraw/skydraw.h"

#include "base/rtl/handle.h"
#include "gr/grdevice.h"
#include "gr/model.h"
#include "gr/prim.h"
#include "gr/teximage.h"
#include "gr/texture.h"
#include "gr/texturefile.h"
#include "gr/xform.h"
#include "img/imgfmt.h"
#include "map/environment/envlight.h"
#include "mapdraw/scenedraw.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float CLOUDSGR_TWO_PI = 6.28318530718f;

// The layer's material with the alpha map as its second stage, or without it; none when the
// device refuses it.
HGrMaterial CloudsGrMaterial(HGrTexture cloud, HGrTexture alpha) {
    const uint32_t bufferOp = 7;
    // One more stage than there are textures: cloud and alpha map plus an untextured last stage,
    // or cloud alone plus that stage.
    const uint32_t count = alpha ? 3 : 2;
    uint32_t args[3] = {}, colorOps[3] = {}, alphaOps[3] = {}, flags[3] = {};
    HGrTexture textures[3] = {};
    const int32_t* arrays;
    const int32_t* transforms;
    if (alpha) {
        // Static because the pointers are used after this block ends. Transforms 0 and 1 are the
        // slots CloudsRender fills for the cloud and the alpha map; the untextured stage names
        // none with -1.
        static const int32_t s_arrays[3] = {0, 0, 0}, s_transforms[3] = {0, 1, -1};
        args[0] = 0x23, args[1] = 3, args[2] = 8;
        textures[0] = cloud, textures[1] = alpha;
        colorOps[0] = 13, colorOps[1] = 13, colorOps[2] = 16;
        alphaOps[0] = alphaOps[1] = alphaOps[2] = 13;
        flags[0] = 0xE00, flags[1] = 0x980;
        arrays = s_arrays, transforms = s_transforms;
    } else {
        static const int32_t s_arrays[2] = {0, 0}, s_transforms[2] = {0, -1};
        args[0] = 0x23, args[1] = 8;
        textures[0] = cloud;
        colorOps[0] = 13, colorOps[1] = 16;
        alphaOps[0] = alphaOps[1] = 13;
        flags[0] = 0xE00;
        arrays = s_arrays, transforms = s_transforms;
    }
    const HGrMaterial material =
        GrMaterialCreatePasses(1, &bufferOp, &count, count, args, textures, colorOps, alphaOps,
                               flags, arrays, transforms, 0xC0, 8);
    // The caller gets either a handle it must close or null. Without a device SkyMaterialValid
    // says no, so no cloud material is made then.
    if (material && SkyMaterialValid(material))
        return material;
    if (material)
        HandleClose(material);
    return nullptr;
}

HGrGeoset CloudsGrGeoset(const SkyMesh& mesh) {
    return GrGeosetCreate(uint32_t(mesh.vertices.size()), MAP_GR_FVF_DIFFUSE_TEX1,
                          mesh.vertices.data(), uint32_t(mesh.indices.size()), mesh.indices.data(),
                          0);
}

// The result is written back because the fields are tested later: SkyRender, for one, takes a
// non-null sun as one to draw.
void CloudsGrClose(HANDLE* handle) {
    *handle = HandleCloseSafe(*handle);
}

// A texture for a named file; none for a missing name (the caller puts the placeholder).
HGrTexture SkyGrTexture(const std::u16string& name) {
    if (name.empty())
        return nullptr;
    return GrTextureCreateFromFile(name.c_str(), 0);
}

// A layered material: per layer a texture, a texture operation and a mode word (values and
// indices may be null for the renderer's defaults).
struct SkyGrLayers {
    // A count of 0 makes SkyGrModel give up before it creates a material. Four layers are the
    // largest case: dome and detail texture for each of two blended settings.
    uint32_t count = 0;
    HGrTexture textures[4] = {};
    uint32_t texOps[4] = {};
    uint32_t modes[4] = {};
    const int32_t* values = nullptr;
    const int32_t* indices = nullptr;
    uint32_t materialFlags = 0, sortOrder = 0;
};

HGrMaterial SkyGrLayered(const SkyGrLayers& l) {
    return GrMaterialCreate(l.count, l.textures, l.texOps, l.modes, l.values, l.indices,
                            l.materialFlags, l.sortOrder);
}

// The world transform: a uniform scale, then a translation.
void SkyGrPlace(HGrModel model, float scale, const Coord3f& translation) {
    // The push and pop leave the caller's world transform as it was. GrModelSetWorldTransform is
    // given no matrix and works from the current one, so it has to run before the pop.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformScaleOffset(GR_TRANSFORM_WORLD, Coord3f{scale, scale, scale}, translation);
    GrModelSetWorldTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD);
}

// A sky model of one mesh and one layer, in the sky's render layer with an identity world
// transform; the model holds its own references, so the mesh's geoset is closed here.
HGrModel SkyGrModel(const SkyMesh& mesh, const SkyGrLayers& layer) {
    HGrGeoset geoset = CloudsGrGeoset(mesh);
    // Each step runs only if the one before it gave a handle, so a failure carries through as null
    // and the two closes below still run on whatever was made.
    HGrMaterial material = geoset && layer.count ? SkyGrLayered(layer) : nullptr;
    HGrModel model = material ? GrModelCreate(1, &geoset, &material, nullptr, nullptr) : nullptr;
    if (model) {
        GrModelSetLayer(model, MAP_GR_SKY_LAYER);
        SkyGrPlace(model, 1, Coord3f{0, 0, 0});
    }
    HandleCloseSafe(material);
    HandleCloseSafe(geoset);
    return model;
}

} // namespace

uint32_t SkyDeviceCaps() {
    // With no device the caps read as 0, so SkyInitModels chooses the form without shaders.
    return GrDeviceIsCreated() ? GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) : 0;
}

bool SkyMaterialValid(HGrMaterial material) {
    return GrDeviceIsCreated() && GrDeviceValidateMaterial(nullptr, material);
}

// Builds a flat disc around the origin at z 0 from concentric rings, opaque white in the middle
// and fading outwards. Texture coordinates run from 0 at the centre to half a unit out at ring 6.
// The mesh is cleared first, so it may be reused.
void CloudsBuildDisc(SkyMesh* mesh) {
    mesh->vertices.clear();
    mesh->indices.clear();
    for (uint32_t r = 0; r < CLOUDS_DISC_RINGS; ++r) {
        const float f = float(r) / 6.0f;
        const float radius = f * CLOUDS_DISC_RADIUS;
        // Alpha falls with the square of the distance: ring 3 has f = 0.5, so (1 - 0.25) x 255 =
        // 191.25 gives 191, and ring 6 gives 0.
        const uint32_t alpha = uint32_t(MathRoundToInt((1 - f * f) * 255.0f));
        for (uint32_t j = 0; j < SKY_RING_VERTICES; ++j) {
            // Dividing by 23 puts vertex 23 a full turn on, at the place of vertex 0. The ring is
            // thus closed by a repeated vertex, and the index loops stop one short instead of
            // wrapping.
            const float a = CLOUDSGR_TWO_PI * float(j) / 23.0f;
            mesh->vertices.push_back({{radius * std::cos(a), radius * std::sin(a), 0},
                                      alpha << 24 | 0xFFFFFF,
                                      f / 2 * std::cos(a),
                                      f / 2 * std::sin(a)});
        }
    }
    // Ring 0 lies at the centre: its first vertex is the fan's hub.
    for (uint32_t j = 0; j < SKY_RING_VERTICES - 1; ++j)
        for (uint32_t i : {0u, SKY_RING_VERTICES + j, SKY_RING_VERTICES + j + 1})
            mesh->indices.push_back(uint16_t(i));
    // Joins ring r to ring r + 1 with two triangles per segment, wound like the fan. It starts at
    // 1 because all of ring 0 lies in one point, which the fan already covers.
    for (uint32_t r = 1; r + 1 < CLOUDS_DISC_RINGS; ++r) {
        const uint32_t a = r * SKY_RING_VERTICES, b = a + SKY_RING_VERTICES;
        for (uint32_t j = 0; j < SKY_RING_VERTICES - 1; ++j)
            for (uint32_t i : {a + j, b + j, b + j + 1, a + j, b + j + 1, a + j + 1})
                mesh->indices.push_back(uint16_t(i));
    }
}

// Remakes the model of each selection entry, layer i for entry i. A layer stays null when its
// entry, settings, cloud texture name or the disc is missing, and CloudsRender skips it. The disc
// does not depend on the selection, so it is built once and kept until CloudsReleaseModels.
void CloudsRebuildModels(CloudsModels* m, const EnvClouds* clouds, const MapEnvironment* env) {
    if (!m->disc) {
        SkyMesh disc;
        CloudsBuildDisc(&disc);
        m->disc = CloudsGrGeoset(disc);
    }
    // The old models are closed only at the end, so whatever the new ones share with them keeps a
    // reference throughout.
    HGrModel old[ENV_SELECTION_MAX] = {m->layers[0], m->layers[1]};
    for (uint32_t i = 0; i < ENV_SELECTION_MAX; ++i) {
        m->layers[i] = nullptr;
        m->usesAlpha[i] = 0;
        if (i >= clouds->selection.entries.size() || !m->disc)
            continue;
        const EnvSettings* s = EnvSelectSettings(env, clouds->selection.entries[i].index);
        if (!s || s->cloudTexture.empty())
            continue;
        HGrTexture texture = GrTextureCreateFromFile(s->cloudTexture.c_str(), 0);
        HGrTexture alpha = nullptr;
        // The map belongs to the settings whose cloud altitude equals its key exactly. The texture
        // is tested too, since an empty slot has key 0 and would otherwise match an altitude of 0.
        // If several match, the last one wins.
        for (uint32_t k = 0; k < CLOUDS_MAX_ALPHA_MAPS; ++k)
            if (m->alphaTextures[k] && m->alphaKeys[k] == s->cloudAltitude)
                alpha = m->alphaTextures[k];
        HGrMaterial material = alpha ? CloudsGrMaterial(texture, alpha) : nullptr;
        m->usesAlpha[i] = material ? 1 : 0;
        // Reached without a matching map or when the device refused the three-stage form.
        // usesAlpha is already 0 by then, so CloudsRender leaves transform 1 alone.
        if (!material)
            material = CloudsGrMaterial(texture, nullptr);
        if (material) {
            HGrGeoset geometry = m->disc;
            m->layers[i] = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
            if (m->layers[i])
                GrModelSetLayer(m->layers[i], MAP_GR_SKY_LAYER);
            HandleClose(material);
        }
        // Only the cloud texture was opened here. The alpha handle is borrowed from alphaTextures
        // and must not be closed with it.
        HandleCloseSafe(texture);
    }
    for (HGrModel& h : old)
        CloudsGrClose(&h);
}

// Entry i must still be the one layer i was built for, so a changed selection needs
// CloudsRebuildModels first; SkyDrawCollect keeps that order.
void CloudsRender(CloudsModels* m, const EnvClouds* clouds, const MapEnvironment* env,
                  const Coord3f& camera, CArray<uintptr_t>* out) {
    const auto& entries = clouds->selection.entries;
    for (uint32_t i = 0; i < ENV_SELECTION_MAX && i < entries.size(); ++i) {
        const EnvSettings* s = EnvSelectSettings(env, entries[i].index);
        if (!s || s->cloudTexture.empty() || !m->layers[i])
            continue;
        const CloudsTexTransform cloud =
            CloudsCloudTransform(clouds->scroll, camera, s->cloudTexScale);
        MapDrawTextureTransform(m->layers[i], 0, cloud.scale, cloud.offset);
        if (m->usesAlpha[i]) {
            const CloudsTexTransform alpha = CloudsAlphaTransform(env->mapRect, camera);
            MapDrawTextureTransform(m->layers[i], 1, alpha.scale, alpha.offset);
        }
        const uint32_t a =
            CloudsLayerAlpha(camera.z, s->cloudAltitude, s->cloudOpacity, entries[i].weight);
        // A layer that has faded out completely is left off the list for this frame but keeps its
        // model.
        if (!a)
            continue;
        // The layer's alpha over white, so the texture's own colours stay: an alpha of 128 gives
        // 0x80FFFFFF.
        const uint32_t tint = a << 24 | 0xFFFFFF;
        GrModelSetSubmodelColor(m->layers[i], 0, &tint);
        // The altitude enters only through the world transform, which is why one disc at z 0 can
        // serve both layers.
        SkyGrPlace(m->layers[i], 1, Coord3f{0, 0, -s->cloudAltitude});
        out->Add(reinterpret_cast<uintptr_t>(m->layers[i]));
    }
}

// The alpha keys and usesAlpha flags may stay as they are, since they are read only where the
// texture or layer beside them is not null.
void CloudsReleaseModels(CloudsModels* m) {
    for (HGrModel& h : m->layers)
        CloudsGrClose(&h);
    for (HGrTexture& h : m->alphaTextures)
        CloudsGrClose(&h);
    CloudsGrClose(&m->disc);
}

// Replaces all alpha textures. Every slot is emptied first, so a shorter or empty list leaves no
// old map behind; maps beyond CLOUDS_MAX_ALPHA_MAPS are ignored.
void CloudsBuildAlphaMaps(CloudsModels* m, const std::vector<CloudsAlphaMap>& maps) {
    for (uint32_t k = 0; k < CLOUDS_MAX_ALPHA_MAPS; ++k) {
        CloudsGrClose(&m->alphaTextures[k]);
        m->alphaKeys[k] = 0;
    }
    for (size_t k = 0; k < maps.size() && k < CLOUDS_MAX_ALPHA_MAPS; ++k) {
        const CloudsAlphaMap& map = maps[k];
        // CloudsAlphaTexture copies width x height texels without knowing the array's length, so a
        // map whose size disagrees is dropped here and its slot stays empty.
        if (map.texels.empty() || map.texels.size() != size_t(map.width) * map.height)
            continue;
        m->alphaTextures[k] = CloudsAlphaTexture(map.width, map.height, map.texels.data());
        m->alphaKeys[k] = map.altitude;
    }
}

// Makes a DXT5 texture with mip levels from width x height 32-bit ARGB texels; the caller closes
// it. Null when a side is below 4, the edge of a DXT block, or when an image cannot be allocated.
HGrTexture CloudsAlphaTexture(uint32_t width, uint32_t height, const uint32_t* texels) {
    const Coord2u dims{width, height};
    if (width < 4 || height < 4)
        return nullptr;
    const uint32_t levels = GrImageCalcLevelCount(dims);
    uint8_t** argb = GrImageAlloc(GR_FORMAT_ARGB8888, dims, levels, nullptr);
    uint8_t** dxt = GrImageAlloc(GR_FORMAT_DXT5, dims, levels, nullptr);
    HGrTexture texture = nullptr;
    if (argb && dxt) {
        std::memcpy(argb[0], texels, size_t(width) * height * 4);
        // The smaller levels are made from level 0 while the image is still uncompressed; only
        // then is the whole chain converted to DXT5.
        GrImageGenerateMips(argb, nullptr, GR_FORMAT_ARGB8888, dims, 1, levels, 0.5f);
        GrImageBlt(dxt, nullptr, GR_FORMAT_DXT5, argb, nullptr, GR_FORMAT_ARGB8888, dims, levels,
                   0);
        texture = GrTextureCreate(dxt, GR_FORMAT_DXT5, dims, levels, 0);
    }
    // Tested one by one, because one allocation may have succeeded while the other failed.
    if (argb)
        GrImageFree(argb);
    if (dxt)
        GrImageFree(dxt);
    return texture;
}

// Makes the dome once; later calls return at once and ignore their arguments, so it can run on
// each frame that reports the sky as started. If the dome fails, the next call tries again with
// the placeholder it already has.
bool SkyInitModels(SkyModels* m, float farDistance, const MapEnvironment* env) {
    if (m->dome)
        return true;
    if (!m->placeholder) {
        const uint32_t black = 0;
        m->placeholder = GrTextureCreateSolidColor(&black);
    }
    SkyMesh dome;
    SkyBuildDome(farDistance, &dome);
    SkyGrLayers layer;
    layer.count = 1;
    // The dome wears the placeholder until SkyApplySelection gives it a real material.
    layer.textures[0] = m->placeholder;
    layer.modes[0] = 0x300;
    layer.materialFlags = 0x1C0;
    layer.sortOrder = 3;
    m->dome = SkyGrModel(dome, layer);
    constexpr uint32_t shaderBits = 0x808000;
    // Both bits must be present: caps of 0x8000 alone, for instance, do not turn the shaders on.
    m->useShaders = (SkyDeviceCaps() & shaderBits) == shaderBits;
    if (m->dome && m->useShaders)
        SkyInitShaded(m, farDistance);
    if (env)
        SkyPreloadTextures(m, env);
    return m->dome != nullptr;
}

// Gives the dome a material for the first one or two selection entries: the shaded one if the
// device can, else a layered one. Nothing happens without a dome or entries. Texture handles
// opened on the way are closed before it returns.
void SkyApplySelection(SkyModels* m, const Sky* sky, const MapEnvironment* env) {
    const auto& entries = sky->selection.entries;
    if (!m->dome || entries.empty())
        return;
    const uint32_t count = entries.size() > 1 ? 2 : 1;
    HGrTexture dome[2] = {}, detail[2] = {};
    for (uint32_t i = 0; i < count; ++i) {
        const EnvSettings* s = EnvSelectSettings(env, entries[i].index);
        // Settings that cannot be found leave both handles null; the layered form then shows the
        // placeholder in their place.
        if (!s)
            continue;
        // Cached or freshly opened, this handle is closed at the end, so the cache has to hand out
        // a reference of its own.
        dome[i] = SkyCachedTexture(m, s->skyTextures[0]);
        if (!dome[i])
            dome[i] = SkyGrTexture(s->skyTextures[0]);
        detail[i] = SkyGrTexture(s->skyTextures[1]);
    }
    if (m->useShaders) {
        HGrTexture clouds[2] = {};
        m->hasClouds = false;
        for (uint32_t i = 0; i < count; ++i) {
            const EnvSettings* s = EnvSelectSettings(env, entries[i].index);
            if (s && !s->skyTextures[2].empty()) {
                clouds[i] = SkyGrTexture(s->skyTextures[2]);
                m->hasClouds = true;
            }
        }
        SkyApplyCloudMaterial(m, count, clouds);
        const HGrTexture pairs[4] = {dome[0], detail[0], dome[1], detail[1]};
        HGrMaterial shaded = SkyShadedDomeMaterial(m, count, pairs);
        // SkyRender reads this to skip the model colour and scroll transform, which it applies
        // only to the layered material.
        m->domeShaded = shaded != nullptr;
        if (shaded) {
            GrModelSetMaterialAll(m->dome, shaded);
            HandleClose(shaded);
        }
        for (HGrTexture& h : clouds)
            CloudsGrClose(&h);
        // Without a shaded material the dome and detail textures stay open, because the layered
        // form below is built from the same handles.
        if (shaded) {
            for (uint32_t i = 0; i < 2; ++i) {
                CloudsGrClose(&dome[i]);
                CloudsGrClose(&detail[i]);
            }
            return;
        }
    }
    static const int32_t s_values[4] = {0, 0, 0, 0};
    static const int32_t s_indices[4] = {-1, 0, -1, 0};
    SkyGrLayers l;
    l.materialFlags = 0x1C0;
    l.sortOrder = 3;
    l.values = s_values;
    auto pick = [&](HGrTexture t) { return t ? t : m->placeholder; };
    // Four cases by entries and detail textures: one entry takes one layer, or two with its
    // detail; two entries take two layers, or four as soon as either has a detail. With four, the
    // placeholder fills in for a missing detail so that the layer positions stay fixed.
    if (count == 1 && !detail[0]) {
        l.count = 1;
        l.textures[0] = pick(dome[0]);
        l.modes[0] = 0x300;
    } else if (count == 1) {
        l.count = 2;
        l.textures[0] = pick(dome[0]), l.textures[1] = detail[0];
        l.texOps[1] = 7;
        l.modes[0] = 0x300, l.modes[1] = 0xB00;
    } else if (!detail[0] && !detail[1]) {
        l.count = 2;
        l.textures[0] = pick(dome[0]), l.textures[1] = pick(dome[1]);
        l.texOps[1] = 7;
        l.modes[0] = 0x300, l.modes[1] = 0x312;
    } else {
        l.count = 4;
        l.textures[0] = pick(dome[0]), l.textures[1] = pick(detail[0]);
        l.textures[2] = pick(dome[1]), l.textures[3] = pick(detail[1]);
        l.texOps[1] = l.texOps[2] = l.texOps[3] = 7;
        // The second entry's modes are the first's with 0x12 added: 0x300 becomes 0x312 and 0xB00
        // becomes 0xB12.
        l.modes[0] = 0x300, l.modes[1] = 0xB00, l.modes[2] = 0x312, l.modes[3] = 0xB12;
        l.indices = s_indices;
    }
    HGrMaterial material = SkyGrLayered(l);
    // If creation fails, the dome keeps the material it had.
    if (material) {
        GrModelSetMaterialAll(m->dome, material);
        HandleClose(material);
    }
    for (uint32_t i = 0; i < 2; ++i) {
        CloudsGrClose(&dome[i]);
        CloudsGrClose(&detail[i]);
    }
}

// Rebuilds the sun only when its size, texture name or angle differs from the last one built. The
// direction and far distance are not compared, so a change in them alone has no effect until one
// of the three changes.
void SkyUpdateSun(SkyModels* m, const EnvSettings& b, const Coord3f& sunDirection,
                  float farDistance) {
    if (b.sky[5] == m->sunSize && b.skyTextures[3] == m->sunTexture && b.sunAngle == m->sunAngle)
        return;
    // Stored before anything can return early, so settings without a sun are not worked through
    // again on every update.
    m->sunSize = b.sky[5], m->sunTexture = b.skyTextures[3], m->sunAngle = b.sunAngle;
    CloudsGrClose(&m->sun);
    if (b.skyTextures[3].empty() || b.sky[5] == 0)
        return;
    SkyMesh mesh;
    SkyBuildSun(sunDirection, farDistance, b.sky[5], &mesh);
    SkyGrLayers l;
    l.count = 1;
    l.textures[0] = GrTextureCreateFromFile(b.skyTextures[3].c_str(), 0);
    l.texOps[0] = 7;
    l.modes[0] = 0x180;
    l.materialFlags = 0x1C0;
    l.sortOrder = 4;
    m->sun = SkyGrModel(mesh, l);
    HandleCloseSafe(l.textures[0]);
}

// Appends the dome, the cloud dome and the sun, as far as they exist. The shader constants are set
// first when shaders are in use.
void SkyRender(SkyModels* m, const Sky* sky, const SkyFrame& frame, CArray<uintptr_t>* out) {
    if (m->useShaders)
        SkySetConstants(m, sky, frame);
    if (m->dome) {
        if (!m->domeShaded) {
            if (frame.layers == 2)
                GrModelSetColor(m->dome, &frame.domeColor);
            // Only the first texture coordinate scrolls, and only on transform 0.
            const float scale[2] = {1, 1}, offset[2] = {SkyScrollOffset(sky->scrollDome), 0};
            MapDrawTextureTransform(m->dome, 0, scale, offset);
        }
        out->Add(reinterpret_cast<uintptr_t>(m->dome));
    }
    // The selection decides hasClouds, so the cloud dome can exist and still be left out when no
    // entry names a cloud texture.
    if (m->cloudDome && m->hasClouds) {
        SkyGrPlace(m->cloudDome, frame.cloudScale, Coord3f{0, 0, 0});
        out->Add(reinterpret_cast<uintptr_t>(m->cloudDome));
    }
    if (m->sun)
        out->Add(reinterpret_cast<uintptr_t>(m->sun));
}

void SkyReleaseModels(SkyModels* m) {
    SkyReleaseShaded(m);
    m->useShaders = m->domeShaded = m->hasClouds = false;
    SkyReleaseTextureCache(m);
    CloudsGrClose(&m->dome);
    CloudsGrClose(&m->sun);
    CloudsGrClose(&m->placeholder);
}

// The per-frame entry. The drawing is created on the first call with a scene and lives until
// SkyDrawRelease.
void SkyDrawCollect(MapEnvironment* env, const Coord3f& camera, CArray<uintptr_t>* out) {
    EnvScene* s = env->scene;
    if (!s)
        return;
    if (!s->drawing)
        s->drawing = new SkyDrawing;
    SkyDrawing* d = s->drawing;
    // The alpha textures first: the layers remade after them take the new ones.
    if (d->alphaMapChanges != s->alphaMapChanges) {
        // Each counter is copied after its work, so the work runs once per change; any difference
        // counts, not just an increase.
        CloudsBuildAlphaMaps(&d->clouds, s->alphaMaps);
        d->alphaMapChanges = s->alphaMapChanges;
    }
    if (d->cloudsChanges != s->cloudsChanges) {
        CloudsRebuildModels(&d->clouds, &s->clouds, env);
        d->cloudsChanges = s->cloudsChanges;
    }
    if (s->skyStarted) {
        // The cache's loads depend on the device, which the sky learns as it starts.
        SkyInitModels(&d->sky, SKY_FAR_DISTANCE, env);
        for (const std::u16string& name : s->skyTexturesAhead)
            SkyLoadTexture(&d->sky, name);
    }
    if (s->updated) {
        // The last update's blend became the current settings.
        SkyUpdateSun(&d->sky, env->current, EnvGetSunDirection(env), SKY_FAR_DISTANCE);
    }
    // Must follow SkyInitModels: without a dome the selection does nothing, yet its counter would
    // be recorded as handled.
    if (d->skyChanges != s->skyChanges) {
        SkyApplySelection(&d->sky, &s->sky, env);
        d->skyChanges = s->skyChanges;
    }
    CloudsRender(&d->clouds, &s->clouds, env, camera, out);
    SkyRender(&d->sky, &s->sky, s->skyFrame, out);
}

// Accepts null. The scene's own pointer is not reset here, so the caller must not draw through it
// afterwards.
void SkyDrawRelease(SkyDrawing* d) {
    if (!d)
        return;
    CloudsReleaseModels(&d->clouds);
    SkyReleaseModels(&d->sky);
    delete d;
}
