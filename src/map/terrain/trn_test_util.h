// A recording renderer for the terrain's tests and benchmark: textures keep their bits,
// materials their parts, and every handle counts its references so that a test sees what is
// still open. It stands in for the map's drawing as well: it makes the materials and the
// textures they name by role. The overlay is a base handle (Overlay).
#pragma once

#include "base/rtl/handle.h"
#include "map/mapgr.h"
#include "map/terrain/terrain.h"

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace trntest {

struct FakeObject {
    enum Kind { MATERIAL, TEXTURE, PROGRAM } kind = MATERIAL;
    int refs = 1;
    // Textures: format, side, levels and bits; layered materials: textures and their layers.
    uint32_t format = 0, side = 0, height = 0, levels = 0;
    std::vector<uint8_t> bits;
    std::vector<uintptr_t> textures;
    std::vector<uint32_t> ops, samplerFlags;
    std::vector<int32_t> coordSets;
    std::u16string file; // a texture made from a file
    // Program materials: their programs, passes and frame blends; programs: their words.
    std::vector<uintptr_t> programs;
    uint32_t passes = 0;
    std::vector<uint32_t> textureCounts, frameBlends, words;
    std::vector<std::string> constantNames;
    bool isVertex = false;
    // Stored materials: the file's bytes.
    std::vector<uint8_t> blob;
};

class FakeRenderer {
  public:
    static FakeRenderer*& Current() {
        static FakeRenderer* s_current;
        return s_current;
    }
    FakeRenderer() { Current() = this; }
    ~FakeRenderer() {
        DropMaterials();
        Current() = nullptr;
    }
    FakeObject& Get(uintptr_t h) { return objects[h - 1]; }
    // A handle this renderer made (not a base handle such as the overlay's).
    bool Owns(uintptr_t h) const { return h && h <= objects.size(); }
    // A texture made as the drawing makes one from an image; 0 while makeTextures is false.
    static uintptr_t Texture(uint32_t format, uint32_t side, uint32_t levels, const uint8_t* bits) {
        return TextureCreate(format, side, side, levels, bits);
    }
    static void Close(uintptr_t h) { Release(h); }
    // An overlay texture as the map's drawing hands it over: a base handle whose references
    // the test counts (Refs).
    struct OverlayObject : CRefObject {};
    static uintptr_t Overlay() {
        return reinterpret_cast<uintptr_t>(
            HandleCreate(new OverlayObject, "HTestOverlay", 0, nullptr, nullptr));
    }
    static int32_t Refs(uintptr_t overlay) {
        return HandleGetObject(reinterpret_cast<HANDLE>(overlay), 0)->GetRefCount();
    }
    int Live() const {
        int n = 0;
        for (const FakeObject& o : objects)
            n += o.refs > 0;
        return n;
    }
    std::vector<FakeObject> objects;
    // The device: its capability word and whether it draws program materials, and the kinds of
    // program material asked for in order; makeMaterials false refuses every program and stored
    // material; makeLayered false refuses the layered material too; makeTextures false refuses
    // every texture made from bits. The materials are made as the map's drawing makes them from
    // the chunks' plans (MaterialFor).
    uint32_t caps = 0x200;
    bool validates = false, makeMaterials = true, makeLayered = true, makeTextures = true;
    std::vector<TerrainProgramKind> kinds;
    // The light-map reads: texture, u, v and level.
    struct Sample {
        uintptr_t texture;
        float u, v;
        uint32_t level;
    };
    std::vector<Sample> samples;

  private:
    static uintptr_t Add(FakeObject o) {
        FakeRenderer* r = Current();
        r->objects.push_back(std::move(o));
        return r->objects.size();
    }
    static void Release(uintptr_t h) {
        if (!Current()->Owns(h))
            return;
        FakeObject& o = Current()->Get(h);
        if (--o.refs > 0)
            return;
        std::vector<uintptr_t> parts;
        for (uintptr_t t : o.textures)
            if (t)
                parts.push_back(t);
        for (uintptr_t t : o.programs)
            if (t)
                parts.push_back(t);
        for (uintptr_t p : parts)
            Release(p);
    }
    static uintptr_t TextureCreate(uint32_t format, uint32_t width, uint32_t height,
                                   uint32_t levels, const uint8_t* bits) {
        if (!Current()->makeTextures)
            return 0;
        FakeObject o;
        o.kind = FakeObject::TEXTURE;
        o.format = format;
        o.side = width;
        o.height = height;
        o.levels = levels;
        size_t bytes = 0;
        for (uint32_t l = 0, w = width, h = height; l < levels; ++l, w /= 2, h /= 2)
            bytes += size_t(w >= 4 ? w / 4 : 1) * (h >= 4 ? h / 4 : 1) * (format == 15 ? 8 : 16);
        o.bits.assign(bits, bits + bytes);
        return Add(std::move(o));
    }
    static uintptr_t MaterialCreate(uint32_t layers, const uintptr_t* textures, const uint32_t* ops,
                                    const uint32_t* samplerFlags, const int32_t* coordSets) {
        if (!Current()->makeLayered)
            return 0;
        // As the drawing does, a layer without its texture refuses the material.
        for (uint32_t i = 0; i < layers; ++i)
            if (!textures[i])
                return 0;
        FakeObject o;
        o.kind = FakeObject::MATERIAL;
        o.textures.assign(textures, textures + layers);
        o.ops.assign(ops, ops + layers);
        o.samplerFlags.assign(samplerFlags, samplerFlags + layers);
        o.coordSets.assign(coordSets, coordSets + layers);
        for (uintptr_t t : o.textures)
            if (Current()->Owns(t))
                ++Current()->Get(t).refs;
        return Add(std::move(o));
    }
    static uintptr_t TextureFromFile(const char16_t* name) {
        FakeObject o;
        o.kind = FakeObject::TEXTURE;
        o.file = name;
        return Add(std::move(o));
    }
    static uintptr_t Program(const MapGrProgram& p) {
        FakeObject o;
        o.kind = FakeObject::PROGRAM;
        o.isVertex = p.isVertex;
        o.words.assign(p.tokens, p.tokens + p.words);
        for (uint32_t i = 0; i < p.constantCount; ++i)
            o.constantNames.push_back(p.constants[i]);
        return Add(std::move(o));
    }
    static void Refer(FakeObject* o, uintptr_t part) {
        if (Current()->Owns(part))
            ++Current()->Get(part).refs;
        o->textures.push_back(part);
    }
    // Makes the programs from their words, as the drawing does, and lets them go with the
    // material; a device that draws no program material refuses every kind.
    static uintptr_t Programs(TerrainProgramKind kind, const MapGrPrograms& layout,
                              const MapGrProgram* pixel, const MapGrProgram* vertex) {
        Current()->kinds.push_back(kind);
        if (!Current()->makeMaterials || !Current()->validates)
            return 0;
        MapGrPrograms m = layout;
        for (uint32_t p = 0; p < m.passes; ++p) {
            m.pixel[p] = Program(pixel[p]);
            m.vertex[p] = vertex && vertex[p].words ? Program(vertex[p]) : 0;
        }
        FakeObject o;
        o.kind = FakeObject::MATERIAL;
        o.passes = m.passes;
        uint32_t n = 0;
        for (uint32_t p = 0; p < m.passes; ++p) {
            o.programs.push_back(m.pixel[p]);
            o.programs.push_back(m.vertex[p]);
            o.textureCounts.push_back(m.textureCount[p]);
            o.frameBlends.push_back(m.frameBlend[p]);
            n += m.textureCount[p];
        }
        for (uint32_t i = 0; i < n; ++i) {
            Refer(&o, m.textures[i]);
            o.samplerFlags.push_back(m.samplerFlags[i]);
            o.coordSets.push_back(m.coordSets[i]);
        }
        // The material holds the only reference of its programs.
        return Add(std::move(o));
    }
    static uintptr_t FromData(uint32_t bytes, const void* data, uint32_t count,
                              const uintptr_t* textures) {
        if (!Current()->makeMaterials)
            return 0;
        FakeObject o;
        o.kind = FakeObject::MATERIAL;
        o.blob.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes);
        for (uint32_t i = 0; i < count; ++i)
            Refer(&o, textures[i]);
        return Add(std::move(o));
    }

  public:
    // The texture of an image of a chunk's plan (TERRAIN_PLAN_CURRENT, TERRAIN_PLAN_PENDING or
    // TERRAIN_PLAN_LIGHT), made once per plan stamp as the drawing makes it and kept while the
    // plan lives (or until DropPlanTextures); 0 when the plan has no such image or it was
    // refused. The plan keeps its bits, so that tests read them.
    uintptr_t PlanTexture(MapTerrain* t, Coord2u chunk, uint32_t which, uint32_t image) {
        TerrainChunkImages images;
        if (!TerrainGetChunkImages(t, chunk, which, &images))
            return 0;
        const uint64_t key = uint64_t(chunk.y) << 32 | chunk.x;
        // What was made from the chunk's plans that have gone goes, as the drawing prunes it.
        uint64_t live[2] = {};
        TerrainChunkImages plan;
        for (const uint32_t w : {TERRAIN_PLAN_CURRENT, TERRAIN_PLAN_PENDING})
            if (TerrainGetChunkImages(t, chunk, w, &plan))
                live[w] = plan.stamp;
        for (auto it = plans_.begin(); it != plans_.end();) {
            if (it->first[0] != key || it->first[1] == live[0] || it->first[1] == live[1]) {
                ++it;
                continue;
            }
            if (it->second.texture)
                Release(it->second.texture);
            it = plans_.erase(it);
        }
        const TerrainImage& source = images.images[image];
        PlanMade& made = plans_[{key, images.stamp, image}];
        if (!source.side || !source.bits || made.tried)
            return source.side ? made.texture : 0;
        made.tried = true;
        made.texture = Texture(source.format, source.side, source.levels, source.bits);
        return made.texture;
    }
    uintptr_t Light(MapTerrain* t, Coord2u chunk) {
        return PlanTexture(t, chunk, TERRAIN_PLAN_CURRENT, TERRAIN_IMAGE_LIGHT);
    }
    uintptr_t Colour(MapTerrain* t, Coord2u chunk) {
        return PlanTexture(t, chunk, TERRAIN_PLAN_CURRENT, TERRAIN_IMAGE_COLOUR);
    }
    // The textures the material of a chunk names by role, made as the map's drawing makes them:
    // the terrain's environment file once per stamp, else the solid stand-in of the detail; the
    // atlas composed again when its stamp moved on; the solid texture once; the colour texture
    // and light map from the chunk's installed plan. False when one could not be made.
    bool Roles(MapTerrain* t, Coord2u chunk, uint32_t count, const uint8_t* roles,
               uintptr_t* textures) {
        bool made = true;
        for (uint32_t i = 0; i < count; ++i) {
            if (!roles[i])
                continue;
            if (roles[i] == TERRAIN_TEXTURE_COLOUR || roles[i] == TERRAIN_TEXTURE_LIGHT) {
                textures[i] =
                    roles[i] == TERRAIN_TEXTURE_LIGHT ? Light(t, chunk) : Colour(t, chunk);
                made = made && textures[i];
                continue;
            }
            if (roles[i] == TERRAIN_TEXTURE_ATLAS || roles[i] == TERRAIN_TEXTURE_SOLID) {
                textures[i] = roles[i] == TERRAIN_TEXTURE_ATLAS ? Atlas(t) : Solid();
                made = made && textures[i];
                continue;
            }
            const bool high = roles[i] == TERRAIN_TEXTURE_ENVIRONMENT_HIGH;
            uint64_t stamp = 0;
            const char16_t* name = TerrainGetEnvironment(t, &stamp);
            if (!environmentTried || environmentStamp != stamp) {
                if (environment)
                    Release(environment);
                environment = *name ? TextureFromFile(name) : 0;
                environmentStamp = stamp;
                environmentTried = true;
            }
            uintptr_t& solid = environmentSolid[high ? 0 : 1];
            if (!environment && !solid) {
                const uint16_t c = high ? 0x001F : 0x841F;
                const uint8_t block[8] = {uint8_t(c), uint8_t(c >> 8), uint8_t(c), uint8_t(c >> 8)};
                solid = TextureCreate(15, 4, 4, 1, block);
            }
            textures[i] = environment ? environment : solid;
            made = made && textures[i];
        }
        return made;
    }
    uintptr_t Atlas(MapTerrain* t) {
        const uint64_t stamp = TerrainAtlasStamp(t);
        if (atlas && atlasStamp == stamp)
            return atlas;
        if (atlas)
            Release(atlas);
        uint32_t format = 0, levels = 0;
        Coord2u dims{};
        CArray<uint8_t> bits;
        TerrainComposeAtlas(t, &format, &dims, &levels, &bits);
        atlas = TextureCreate(format, dims.x, dims.y, levels, bits.Ptr());
        atlasStamp = stamp;
        return atlas;
    }
    uintptr_t Solid() {
        static const uint8_t clearBlock[16] = {};
        if (!solid)
            solid = TextureCreate(17, 4, 4, 1, clearBlock);
        return solid;
    }
    // The textures made for the materials by role, 0 before any.
    uintptr_t atlas = 0, solid = 0;
    uint64_t atlasStamp = 0;
    uintptr_t environment = 0;
    uint64_t environmentStamp = 0;
    bool environmentTried = false;
    uintptr_t environmentSolid[2] = {0, 0};

    // The material the map's drawing makes for a built chunk's installed plan: the first of its
    // choices the device takes (passing over one whose textures could not be made), else the
    // layered stand-in. Kept one a chunk while `key` (the
    // chunk's material stamp) stays; a new key makes the chunk's next one, and where that is
    // refused the one before stays, as on the drawing's model. 0 when none was made.
    uintptr_t MaterialFor(MapTerrain* t, Coord2u chunk, uint64_t key) {
        Made& made = made_[uint64_t(chunk.y) << 32 | chunk.x];
        if (made.material && made.key == key)
            return made.material;
        uint32_t count = 0;
        TerrainMaterialChoice choices[TERRAIN_MATERIAL_CHOICES];
        uintptr_t material = 0;
        if (TerrainGetChunkMaterial(t, chunk, caps, &count, choices)) {
            for (uint32_t i = 0; i < count && !material; ++i) {
                TerrainMaterialChoice& c = choices[i];
                if (c.programs) {
                    if (Roles(t, chunk, MAP_GR_PROGRAM_TEXTURES, c.roles, c.layout.textures))
                        material =
                            Programs(c.kind, c.layout, c.pixel, c.hasVertex ? c.vertex : nullptr);
                } else if (Roles(t, chunk, c.textureCount, c.roles, c.textures)) {
                    material = FromData(c.bytes.Count(), c.bytes.Ptr(), c.textureCount, c.textures);
                }
            }
            TerrainLayeredMaterial layered;
            if (!material && TerrainGetChunkLayeredMaterial(t, chunk, &layered)) {
                Roles(t, chunk, layered.count, layered.roles, layered.textures);
                material = MaterialCreate(layered.count, layered.textures, layered.ops,
                                          layered.samplerFlags, layered.coordSets);
            }
        }
        made.key = key;
        if (material) {
            if (made.material)
                Release(made.material);
            made.material = material;
        }
        return made.material;
    }
    // The drawing lets every material it made go.
    void DropMaterials() {
        for (auto& [at, made] : made_)
            if (made.material)
                Release(made.material);
        made_.clear();
        DropPlanTextures();
        for (uintptr_t* texture :
             {&environment, &environmentSolid[0], &environmentSolid[1], &atlas, &solid})
            if (*texture) {
                Release(*texture);
                *texture = 0;
            }
        environmentTried = false;
    }
    // The textures made from the plans' images go, as the drawing lets them go when the plans
    // do.
    void DropPlanTextures() {
        for (auto& [key, made] : plans_)
            if (made.texture)
                Release(made.texture);
        plans_.clear();
    }

    // The drawing's read of a light map's texel, over the fake's bits: the alpha of texel
    // (floor(u (w - 1)), floor(v (h - 1))) of the level; every read is recorded.
    static uint32_t SampleAlpha(uintptr_t texture, float u, float v, uint32_t level) {
        FakeRenderer* r = Current();
        r->samples.push_back({texture, u, v, level});
        const FakeObject& o = r->Get(texture);
        if (o.format != 19 || level >= o.levels)
            return 255;
        size_t offset = 0;
        uint32_t w = o.side, h = o.height;
        for (uint32_t l = 0; l<level; ++l, w = w> 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1)
            offset += size_t((w + 3) / 4) * ((h + 3) / 4) * 16;
        const uint32_t x = uint32_t(u * float(w - 1)), y = uint32_t(v * float(h - 1));
        const uint8_t* block =
            o.bits.data() + offset + (size_t(y / 4) * ((w + 3) / 4) + x / 4) * 16;
        uint64_t indices = 0;
        for (int i = 5; i >= 0; --i)
            indices = indices << 8 | block[2 + i];
        const uint32_t k = uint32_t(indices >> (3 * (4 * (y % 4) + x % 4))) & 7;
        const uint32_t a0 = block[0], a1 = block[1];
        if (k < 2)
            return k ? a1 : a0;
        if (a0 > a1)
            return ((8 - k) * a0 + (k - 1) * a1) / 7;
        return k == 6 ? 0 : k == 7 ? 255 : ((6 - k) * a0 + (k - 1) * a1) / 5;
    }

  private:
    struct Made {
        uint64_t key = 0;
        uintptr_t material = 0;
    };
    std::map<uint64_t, Made> made_;
    struct PlanMade {
        uintptr_t texture = 0;
        bool tried = false;
    };
    std::map<std::array<uint64_t, 3>, PlanMade> plans_;
};

// World triangles of a built chunk's ground as the terrain keeps it: three positions each
// (none when the chunk has no installed ground).
inline std::vector<std::array<float, 3>> Triangles(const MapTerrain* t, Coord2u chunk) {
    std::vector<std::array<float, 3>> out;
    TerrainChunkGeometry g;
    if (!TerrainGetChunkGeometry(t, chunk, &g))
        return out;
    for (uint32_t i = 0; i < g.indexCount; ++i) {
        std::array<float, 3> p{};
        if (g.indices[i] < g.vertexCount)
            std::memcpy(p.data(), static_cast<const uint8_t*>(g.vertices) + g.indices[i] * g.stride,
                        sizeof p);
        out.push_back(p);
    }
    return out;
}

// The shader constant of that name as the terrain keeps it for the drawing; zeroes when the
// terrain never set it.
inline std::array<float, 4> Constant(const MapTerrain* t, const char* name) {
    uint32_t count = 0;
    const TerrainShaderConstant* c = TerrainGetShaderConstants(t, &count);
    for (uint32_t i = 0; i < count; ++i)
        if (std::string(c[i].name) == name)
            return {c[i].values[0], c[i].values[1], c[i].values[2], c[i].values[3]};
    return {};
}

} // namespace trntest
