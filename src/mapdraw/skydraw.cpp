#include "mapdraw/skydraw.h"

#include "map/environment/envlight.h"
#include "map/mapgr.h"

#include <cmath>

namespace {

constexpr float CLOUDSGR_TWO_PI = 6.28318530718f;

// The layer's material with the alpha map as its second stage, or without it; 0 when the
// device refuses it.
uintptr_t CloudsGrMaterial(uintptr_t cloud, uintptr_t alpha) {
    const MapGrServices& gr = MapGr();
    MapGrStages st{};
    st.bufferOp = 7;
    st.materialFlags = 0xC0;
    st.sortOrder = 8;
    if (alpha) {
        static const int32_t s_arrays[3] = {0, 0, 0}, s_transforms[3] = {0, 1, -1};
        st.count = 3;
        st.args[0] = 0x23, st.args[1] = 3, st.args[2] = 8;
        st.textures[0] = cloud, st.textures[1] = alpha;
        st.colorOps[0] = 13, st.colorOps[1] = 13, st.colorOps[2] = 16;
        st.alphaOps[0] = st.alphaOps[1] = st.alphaOps[2] = 13;
        st.flags[0] = 0xE00, st.flags[1] = 0x980;
        st.arrays = s_arrays, st.transforms = s_transforms;
    } else {
        static const int32_t s_arrays[2] = {0, 0}, s_transforms[2] = {0, -1};
        st.count = 2;
        st.args[0] = 0x23, st.args[1] = 8;
        st.textures[0] = cloud;
        st.colorOps[0] = 13, st.colorOps[1] = 16;
        st.alphaOps[0] = st.alphaOps[1] = 13;
        st.flags[0] = 0xE00;
        st.arrays = s_arrays, st.transforms = s_transforms;
    }
    const uintptr_t material = gr.materialStages(st);
    if (material && gr.materialValidate(material))
        return material;
    if (material)
        gr.close(material);
    return 0;
}

uintptr_t CloudsGrGeoset(const SkyMesh& mesh) {
    return MapGr().geosetCreate(uint32_t(mesh.vertices.size()), MAP_GR_FVF_DIFFUSE_TEX1,
                                mesh.vertices.data(), uint32_t(mesh.indices.size()),
                                mesh.indices.data());
}

void CloudsGrClose(uintptr_t* handle) {
    if (*handle)
        MapGr().close(*handle);
    *handle = 0;
}

// A texture for a named file; none for a missing name (the caller puts the placeholder).
uintptr_t SkyGrTexture(const std::u16string& name) {
    if (name.empty())
        return 0;
    return MapGr().textureFromFile(name);
}

// A sky model of one mesh and one layer, in the sky's render layer with an identity world
// transform; the model holds its own references, so the mesh's geoset is closed here.
uintptr_t SkyGrModel(const SkyMesh& mesh, const MapGrLayers& layer) {
    const MapGrServices& gr = MapGr();
    const uintptr_t geoset = CloudsGrGeoset(mesh);
    const uintptr_t material = geoset ? gr.materialLayers(layer) : 0;
    const uintptr_t model = material ? gr.modelCreate(1, &geoset, &material) : 0;
    if (model) {
        gr.modelSetLayer(model, MAP_GR_SKY_LAYER);
        gr.modelSetWorld(model, 1, Coord3f{0, 0, 0});
    }
    if (material)
        gr.close(material);
    if (geoset)
        gr.close(geoset);
    return model;
}

} // namespace

void CloudsBuildDisc(SkyMesh* mesh) {
    mesh->vertices.clear();
    mesh->indices.clear();
    for (uint32_t r = 0; r < CLOUDS_DISC_RINGS; ++r) {
        const float f = float(r) / 6.0f;
        const float radius = f * CLOUDS_DISC_RADIUS;
        const uint32_t alpha = uint32_t(MathRoundToInt((1 - f * f) * 255.0f));
        for (uint32_t j = 0; j < SKY_RING_VERTICES; ++j) {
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
    for (uint32_t r = 1; r + 1 < CLOUDS_DISC_RINGS; ++r) {
        const uint32_t a = r * SKY_RING_VERTICES, b = a + SKY_RING_VERTICES;
        for (uint32_t j = 0; j < SKY_RING_VERTICES - 1; ++j)
            for (uint32_t i : {a + j, b + j, b + j + 1, a + j, b + j + 1, a + j + 1})
                mesh->indices.push_back(uint16_t(i));
    }
}

void CloudsRebuildModels(CloudsModels* m, const EnvClouds* clouds, const MapEnvironment* env) {
    const MapGrServices& gr = MapGr();
    if (!m->disc) {
        SkyMesh disc;
        CloudsBuildDisc(&disc);
        m->disc = CloudsGrGeoset(disc);
    }
    uintptr_t old[ENV_SELECTION_MAX] = {m->layers[0], m->layers[1]};
    for (uint32_t i = 0; i < ENV_SELECTION_MAX; ++i) {
        m->layers[i] = 0;
        m->usesAlpha[i] = 0;
        if (i >= clouds->selection.entries.size() || !m->disc)
            continue;
        const EnvSettings* s = EnvSelectSettings(env, clouds->selection.entries[i].index);
        if (!s || s->cloudTexture.empty())
            continue;
        const uintptr_t texture = gr.textureFromFile(s->cloudTexture);
        uintptr_t alpha = 0;
        for (uint32_t k = 0; k < CLOUDS_MAX_ALPHA_MAPS; ++k)
            if (m->alphaTextures[k] && m->alphaKeys[k] == s->cloudAltitude)
                alpha = m->alphaTextures[k];
        uintptr_t material = alpha ? CloudsGrMaterial(texture, alpha) : 0;
        m->usesAlpha[i] = material ? 1 : 0;
        if (!material)
            material = CloudsGrMaterial(texture, 0);
        if (material) {
            const uintptr_t geometry = m->disc;
            m->layers[i] = gr.modelCreate(1, &geometry, &material);
            if (m->layers[i])
                gr.modelSetLayer(m->layers[i], MAP_GR_SKY_LAYER);
            gr.close(material);
        }
        if (texture)
            gr.close(texture);
    }
    for (uintptr_t& h : old)
        CloudsGrClose(&h);
}

void CloudsRender(CloudsModels* m, const EnvClouds* clouds, const MapEnvironment* env,
                  const Coord3f& camera, CArray<uintptr_t>* out) {
    const MapGrServices& gr = MapGr();
    const auto& entries = clouds->selection.entries;
    for (uint32_t i = 0; i < ENV_SELECTION_MAX && i < entries.size(); ++i) {
        const EnvSettings* s = EnvSelectSettings(env, entries[i].index);
        if (!s || s->cloudTexture.empty() || !m->layers[i])
            continue;
        const CloudsTexTransform cloud =
            CloudsCloudTransform(clouds->scroll, camera, s->cloudTexScale);
        gr.modelSetTexture(m->layers[i], 0, cloud.scale, cloud.offset);
        if (m->usesAlpha[i]) {
            const CloudsTexTransform alpha = CloudsAlphaTransform(env->mapRect, camera);
            gr.modelSetTexture(m->layers[i], 1, alpha.scale, alpha.offset);
        }
        const uint32_t a =
            CloudsLayerAlpha(camera.z, s->cloudAltitude, s->cloudOpacity, entries[i].weight);
        if (!a)
            continue;
        gr.modelSetSubmodelColor(m->layers[i], 0, a << 24 | 0xFFFFFF);
        gr.modelSetWorld(m->layers[i], 1, Coord3f{0, 0, -s->cloudAltitude});
        out->Add(m->layers[i]);
    }
}

void CloudsReleaseModels(CloudsModels* m) {
    for (uintptr_t& h : m->layers)
        CloudsGrClose(&h);
    for (uintptr_t& h : m->alphaTextures)
        CloudsGrClose(&h);
    CloudsGrClose(&m->disc);
}

void CloudsBuildAlphaMaps(CloudsModels* m, const std::vector<CloudsAlphaMap>& maps) {
    for (uint32_t k = 0; k < CLOUDS_MAX_ALPHA_MAPS; ++k) {
        CloudsGrClose(&m->alphaTextures[k]);
        m->alphaKeys[k] = 0;
    }
    for (size_t k = 0; k < maps.size() && k < CLOUDS_MAX_ALPHA_MAPS; ++k) {
        const CloudsAlphaMap& map = maps[k];
        if (map.texels.empty() || map.texels.size() != size_t(map.width) * map.height)
            continue;
        m->alphaTextures[k] = MapGr().alphaTextureCreate(map.width, map.height, map.texels.data());
        m->alphaKeys[k] = map.altitude;
    }
}

bool SkyInitModels(SkyModels* m, float farDistance, const MapEnvironment* env) {
    if (m->dome)
        return true;
    const MapGrServices& gr = MapGr();
    if (!m->placeholder)
        m->placeholder = gr.textureSolid(0);
    SkyMesh dome;
    SkyBuildDome(farDistance, &dome);
    MapGrLayers layer{};
    layer.count = 1;
    layer.textures[0] = m->placeholder;
    layer.modes[0] = 0x300;
    layer.materialFlags = 0x1C0;
    layer.sortOrder = 3;
    m->dome = SkyGrModel(dome, layer);
    constexpr uint32_t shaderBits = 0x808000;
    m->useShaders = (gr.deviceCaps() & shaderBits) == shaderBits;
    if (m->dome && m->useShaders)
        SkyInitShaded(m, farDistance);
    if (env)
        SkyPreloadTextures(m, env);
    return m->dome != 0;
}

void SkyApplySelection(SkyModels* m, const Sky* sky, const MapEnvironment* env) {
    const MapGrServices& gr = MapGr();
    const auto& entries = sky->selection.entries;
    if (!m->dome || entries.empty())
        return;
    const uint32_t count = entries.size() > 1 ? 2 : 1;
    uintptr_t dome[2] = {}, detail[2] = {};
    for (uint32_t i = 0; i < count; ++i) {
        const EnvSettings* s = EnvSelectSettings(env, entries[i].index);
        if (!s)
            continue;
        dome[i] = SkyCachedTexture(m, s->skyTextures[0]);
        if (!dome[i])
            dome[i] = SkyGrTexture(s->skyTextures[0]);
        detail[i] = SkyGrTexture(s->skyTextures[1]);
    }
    if (m->useShaders) {
        uintptr_t clouds[2] = {};
        m->hasClouds = false;
        for (uint32_t i = 0; i < count; ++i) {
            const EnvSettings* s = EnvSelectSettings(env, entries[i].index);
            if (s && !s->skyTextures[2].empty()) {
                clouds[i] = SkyGrTexture(s->skyTextures[2]);
                m->hasClouds = true;
            }
        }
        SkyApplyCloudMaterial(m, count, clouds);
        const uintptr_t pairs[4] = {dome[0], detail[0], dome[1], detail[1]};
        const uintptr_t shaded = SkyShadedDomeMaterial(m, count, pairs);
        m->domeShaded = shaded != 0;
        if (shaded) {
            gr.modelSetMaterialAll(m->dome, shaded);
            gr.close(shaded);
        }
        for (uintptr_t& h : clouds)
            CloudsGrClose(&h);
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
    MapGrLayers l{};
    l.materialFlags = 0x1C0;
    l.sortOrder = 3;
    l.values = s_values;
    auto pick = [&](uintptr_t t) { return t ? t : m->placeholder; };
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
        l.modes[0] = 0x300, l.modes[1] = 0xB00, l.modes[2] = 0x312, l.modes[3] = 0xB12;
        l.indices = s_indices;
    }
    const uintptr_t material = gr.materialLayers(l);
    if (material) {
        gr.modelSetMaterialAll(m->dome, material);
        gr.close(material);
    }
    for (uint32_t i = 0; i < 2; ++i) {
        CloudsGrClose(&dome[i]);
        CloudsGrClose(&detail[i]);
    }
}

void SkyUpdateSun(SkyModels* m, const EnvSettings& b, const Coord3f& sunDirection,
                  float farDistance) {
    if (b.sky[5] == m->sunSize && b.skyTextures[3] == m->sunTexture && b.sunAngle == m->sunAngle)
        return;
    m->sunSize = b.sky[5], m->sunTexture = b.skyTextures[3], m->sunAngle = b.sunAngle;
    const MapGrServices& gr = MapGr();
    CloudsGrClose(&m->sun);
    if (b.skyTextures[3].empty() || b.sky[5] == 0)
        return;
    SkyMesh mesh;
    SkyBuildSun(sunDirection, farDistance, b.sky[5], &mesh);
    MapGrLayers l{};
    l.count = 1;
    l.textures[0] = gr.textureFromFile(b.skyTextures[3]);
    l.texOps[0] = 7;
    l.modes[0] = 0x180;
    l.materialFlags = 0x1C0;
    l.sortOrder = 4;
    m->sun = SkyGrModel(mesh, l);
    if (l.textures[0])
        gr.close(l.textures[0]);
}

void SkyRender(SkyModels* m, const Sky* sky, const SkyFrame& frame, CArray<uintptr_t>* out) {
    const MapGrServices& gr = MapGr();
    if (m->useShaders)
        SkySetConstants(m, sky, frame);
    if (m->dome) {
        if (!m->domeShaded) {
            if (frame.layers == 2)
                gr.modelSetColor(m->dome, frame.domeColor);
            const float scale[2] = {1, 1}, offset[2] = {SkyScrollOffset(sky->scrollDome), 0};
            gr.modelSetTexture(m->dome, 0, scale, offset);
        }
        out->Add(m->dome);
    }
    if (m->cloudDome && m->hasClouds) {
        gr.modelSetWorld(m->cloudDome, frame.cloudScale, Coord3f{0, 0, 0});
        out->Add(m->cloudDome);
    }
    if (m->sun)
        out->Add(m->sun);
}

void SkyReleaseModels(SkyModels* m) {
    SkyReleaseShaded(m);
    m->useShaders = m->domeShaded = m->hasClouds = false;
    SkyReleaseTextureCache(m);
    CloudsGrClose(&m->dome);
    CloudsGrClose(&m->sun);
    CloudsGrClose(&m->placeholder);
}

void SkyDrawCollect(MapEnvironment* env, const Coord3f& camera, CArray<uintptr_t>* out) {
    EnvScene* s = env->scene;
    if (!s)
        return;
    if (!s->drawing)
        s->drawing = new SkyDrawing;
    SkyDrawing* d = s->drawing;
    // The alpha textures first: the layers remade after them take the new ones.
    if (d->alphaMapChanges != s->alphaMapChanges) {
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
    if (d->skyChanges != s->skyChanges) {
        SkyApplySelection(&d->sky, &s->sky, env);
        d->skyChanges = s->skyChanges;
    }
    CloudsRender(&d->clouds, &s->clouds, env, camera, out);
    SkyRender(&d->sky, &s->sky, s->skyFrame, out);
}

void SkyDrawRelease(SkyDrawing* d) {
    if (!d)
        return;
    CloudsReleaseModels(&d->clouds);
    SkyReleaseModels(&d->sky);
    delete d;
}
