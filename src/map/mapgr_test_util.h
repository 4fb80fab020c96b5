// A recording stand-in for the scene objects' renderer record: every object gets a fresh
// handle, every call is kept, and a test can see what is still open.
#pragma once

#include "map/mapgr.h"
#include "map/recorder_test_util.h"

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace mapgrtest {

struct Object {
    std::string kind; // "texture", "geoset", "material", "model"
    std::u16string name;
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
    std::vector<uintptr_t> parts; // a model's geometry, or a material's textures
    std::vector<uintptr_t> materials;
    MapGrLayers layers{};
    MapGrStages stages{};
    MapGrPrograms programs{};    // a program material (its texture list is in parts)
    std::vector<uint32_t> words; // a program's tokens, or a stored material's bytes
    std::vector<std::string> constants;
    bool isVertex = false;
    MapGrImage image{};   // an image, or the image a texture was made from
    uintptr_t copyOf = 0; // a second handle: the handle it was made from
    bool open = true;
};

struct Call {
    std::string what;
    uintptr_t handle;
    uint32_t index;
    float values[4];
    uint32_t color;
};

struct Recorder {
    std::map<uintptr_t, Object> objects;
    std::vector<Call> calls;
    uintptr_t next = 0x1000;
    bool validMaterials = true;
    uint32_t caps = 0;              // the device's capability word
    bool makePrograms = true;       // false: program and stored materials are refused
    bool makeVertexPrograms = true; // false: vertex programs alone are refused
    std::map<std::string, std::array<float, 4>> constants;
    // Every image file reads as `image` but those named in `unreadable`; an image of
    // `refusedFormat` does not convert.
    MapGrImage image{0, 0, 64, 64, 7}; // ARGB 8888 with its whole chain
    std::vector<std::u16string> unreadable;
    uint32_t refusedFormat = ~0u;
    MapGrServices services{};

    static Recorder*& Current() {
        static Recorder* s_current;
        return s_current;
    }
    static uintptr_t Make(const std::string& kind) {
        Recorder* r = Current();
        const uintptr_t h = r->next++;
        r->objects[h].kind = kind;
        return h;
    }
    static uintptr_t FromFile(const std::u16string& name) {
        const uintptr_t h = Make("texture");
        Current()->objects[h].name = name;
        return h;
    }
    static uintptr_t Layers(const MapGrLayers& l) {
        const uintptr_t h = Make("material");
        Object& o = Current()->objects[h];
        o.layers = l;
        o.parts.assign(l.textures, l.textures + l.count);
        return h;
    }
    static uintptr_t Stages(const MapGrStages& s) {
        const uintptr_t h = Make("material");
        Object& o = Current()->objects[h];
        o.stages = s;
        o.stages.arrays = nullptr;
        o.stages.transforms = nullptr;
        o.parts.assign(s.textures, s.textures + s.count);
        return h;
    }
    static bool Validate(uintptr_t) { return Current()->validMaterials; }
    static uintptr_t Geoset(uint32_t count, uint32_t fvf, const void* v, uint32_t indexCount,
                            const uint16_t* indices) {
        const uintptr_t h = Make("geoset");
        Object& o = Current()->objects[h];
        const uint32_t stride = fvf == MAP_GR_FVF_DIFFUSE_TEX1 ? 24 : 0;
        o.vertices.assign(static_cast<const uint8_t*>(v),
                          static_cast<const uint8_t*>(v) + size_t(count) * stride);
        o.indices.assign(indices, indices + indexCount);
        return h;
    }
    static uintptr_t Model(uint32_t count, const uintptr_t* g, const uintptr_t* m) {
        const uintptr_t h = Make("model");
        Object& o = Current()->objects[h];
        o.parts.assign(g, g + count);
        o.materials.assign(m, m + count);
        return h;
    }
    static void Layer(uintptr_t m, uint32_t layer) {
        Current()->calls.push_back({"layer", m, layer, {}, 0});
    }
    static void World(uintptr_t m, float scale, const Coord3f& t) {
        Current()->calls.push_back({"world", m, 0, {scale, t.x, t.y, t.z}, 0});
    }
    static void Texture(uintptr_t m, uint32_t slot, const float s[2], const float o[2]) {
        Current()->calls.push_back({"texture", m, slot, {s[0], s[1], o[0], o[1]}, 0});
    }
    static void SubColor(uintptr_t m, uint32_t i, uint32_t c) {
        Current()->calls.push_back({"subcolor", m, i, {}, c});
    }
    static uintptr_t Solid(uint32_t) { return Make("texture"); }
    static void Color(uintptr_t m, uint32_t c) {
        Current()->calls.push_back({"color", m, 0, {}, c});
    }
    static void MaterialAll(uintptr_t m, uintptr_t material) {
        Current()->calls.push_back({"materialall", m, 0, {}, 0});
        Current()->objects[m].materials.assign(1, material);
    }
    static uintptr_t AlphaTexture(uint32_t w, uint32_t h, const uint32_t* texels) {
        const uintptr_t t = Make("texture");
        Object& o = Current()->objects[t];
        o.vertices.assign(reinterpret_cast<const uint8_t*>(texels),
                          reinterpret_cast<const uint8_t*>(texels) + size_t(w) * h * 4);
        o.indices = {uint16_t(w), uint16_t(h)};
        return t;
    }
    static void Close(uintptr_t h) {
        auto it = Current()->objects.find(h);
        if (it == Current()->objects.end() || !it->second.open)
            Current()->calls.push_back({"badclose", h, 0, {}, 0});
        else
            it->second.open = false;
    }

    static uint32_t Caps() { return Current()->caps; }
    static uintptr_t Program(const MapGrProgram& p) {
        if (p.isVertex && !Current()->makeVertexPrograms)
            return 0;
        const uintptr_t h = Make("program");
        Object& o = Current()->objects[h];
        o.isVertex = p.isVertex;
        o.words.assign(p.tokens, p.tokens + p.words);
        for (uint32_t i = 0; i < p.constantCount; ++i)
            o.constants.push_back(p.constants[i]);
        return h;
    }
    static uintptr_t Programs(const MapGrPrograms& m) {
        if (!Current()->makePrograms)
            return 0;
        const uintptr_t h = Make("material");
        Object& o = Current()->objects[h];
        o.programs = m;
        uint32_t n = 0;
        for (uint32_t p = 0; p < m.passes; ++p)
            n += m.textureCount[p];
        o.parts.assign(m.textures, m.textures + n);
        return h;
    }
    static uintptr_t FromData(uint32_t bytes, const void* data, uint32_t count,
                              const uintptr_t* textures, uint32_t flags) {
        if (!Current()->makePrograms)
            return 0;
        const uintptr_t h = Make("material");
        Object& o = Current()->objects[h];
        o.name = u"stored";
        o.layers.materialFlags = flags;
        o.words.assign(static_cast<const uint8_t*>(data),
                       static_cast<const uint8_t*>(data) + bytes);
        o.parts.assign(textures, textures + count);
        return h;
    }
    static void Constant(const char* name, const float v[4]) {
        Current()->constants[name] = {v[0], v[1], v[2], v[3]};
    }
    static bool ImageLoad(const std::u16string& name, MapGrImage* image) {
        Recorder* r = Current();
        r->calls.push_back({"imageload", 0, 0, {}, 0});
        for (const std::u16string& bad : r->unreadable)
            if (bad == name)
                return false;
        *image = r->image;
        image->bits = Make("image");
        r->objects[image->bits].name = name;
        r->objects[image->bits].image = *image;
        return true;
    }
    static bool ImageConvert(const MapGrImage& source, uint32_t format, MapGrImage* out) {
        Recorder* r = Current();
        r->calls.push_back({"imageconvert", source.bits, source.levels, {}, format});
        if (source.format == r->refusedFormat)
            return false;
        *out = source;
        out->format = format;
        out->bits = Make("image");
        r->objects[out->bits].name = r->objects[source.bits].name;
        r->objects[out->bits].image = *out;
        return true;
    }
    static uintptr_t TextureFromImage(const MapGrImage& image, uint32_t flags) {
        Recorder* r = Current();
        r->calls.push_back({"texturefromimage", image.bits, flags, {}, image.format});
        const uintptr_t h = Make("texture");
        r->objects[h].name = r->objects[image.bits].name;
        r->objects[h].image = image;
        if (flags & MAP_GR_TEXTURE_TAKE_BITS)
            Close(image.bits);
        return h;
    }
    static void ImageFree(const MapGrImage& image) { Close(image.bits); }
    static uintptr_t HandleCopy(uintptr_t h) {
        const Object& original = Current()->objects[h];
        const uintptr_t copy = Make(original.kind);
        Object& o = Current()->objects[copy];
        o.name = original.name;
        o.image = original.image;
        o.copyOf = h;
        return copy;
    }

    Recorder() {
        Current() = this;
        services = {.textureFromFile = FromFile,
                    .materialLayers = Layers,
                    .materialStages = Stages,
                    .materialValidate = Validate,
                    .geosetCreate = Geoset,
                    .modelCreate = Model,
                    .modelSetLayer = Layer,
                    .modelSetWorld = World,
                    .modelSetTexture = Texture,
                    .modelSetSubmodelColor = SubColor,
                    .close = Close,
                    .textureSolid = Solid,
                    .modelSetColor = Color,
                    .modelSetMaterialAll = MaterialAll,
                    .alphaTextureCreate = AlphaTexture,
                    .deviceCaps = Caps,
                    .programCreate = Program,
                    .materialPrograms = Programs,
                    .materialFromData = FromData,
                    .setShaderConstant = Constant,
                    .imageLoad = ImageLoad,
                    .imageConvert = ImageConvert,
                    .textureFromImage = TextureFromImage,
                    .imageFree = ImageFree,
                    .duplicate = HandleCopy};
        MapGrInstall(&services);
    }
    ~Recorder() {
        MapGrInstall(static_cast<const MapGrServices*>(nullptr));
        Current() = nullptr;
    }
    size_t Open(const std::string& kind) const { return OpenObjects(objects, &kind); }
    size_t OpenAll() const { return OpenObjects(objects, nullptr); }
    size_t Count(const std::string& what) const { return CountCalls(calls, what); }
    const Call* Last(const std::string& what, uintptr_t handle, uint32_t index) const {
        for (size_t i = calls.size(); i-- > 0;)
            if (calls[i].what == what && calls[i].handle == handle && calls[i].index == index)
                return &calls[i];
        return nullptr;
    }
};

} // namespace mapgrtest
