// The water's generated data: the reflection target's size, the three generated textures, the
// disc and the shader data.
#include "base/rtl/bytes.h"
#include "gr/materialfile.h"
#include "mapdraw/waterdraw.h"

#include <cmath>

namespace {

// The largest power of two not above v; values below 2 give 0.
uint32_t WaterTexPow2Floor(uint32_t v) {
    if (v < 2)
        return 0;
    uint32_t p = 1;
    while (p <= v / 2)
        p *= 2;
    return p;
}

// Sizes the image for all levels of width x height down to 1 x 1 and calls `texel` (level, i,
// j, w, h) for every texel of every level, `bytes` bytes each.
template <class F>
void WaterTexFill(WaterImage* image, uint32_t format, uint32_t width, uint32_t height,
                  uint32_t bytes, F texel) {
    image->format = format;
    image->width = width;
    image->height = height;
    image->levels = 0;
    image->texels.clear();
    for (uint32_t w = width, h = height;; w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1) {
        for (uint32_t j = 0; j < h; ++j)
            for (uint32_t i = 0; i < w; ++i) {
                uint8_t out[2];
                texel(image->levels, i, j, w, h, out);
                image->texels.insert(image->texels.end(), out, out + bytes);
            }
        ++image->levels;
        if (w == 1 && h == 1)
            break;
    }
}

// Grown by resize and stored in place: a range insert into a small vector sets off GCC 12's
// false bounds warnings at -O3.
void WaterTexPut32(std::vector<uint8_t>* out, uint32_t v) {
    const size_t at = out->size();
    out->resize(at + 4);
    ByteStoreLe32(out->data() + at, v);
}

void WaterTexPutChunk(std::vector<uint8_t>* out, uint32_t tag, const std::vector<uint8_t>& data) {
    WaterTexPut32(out, tag);
    WaterTexPut32(out, uint32_t(data.size()));
    out->insert(out->end(), data.begin(), data.end());
}

// ps_1_1, the surface: the reflection read through the perturbation, blended with the
// absorption colour by the fresnel term, the pattern added in its colour; alpha from the
// absorption colour. c0..c3 are the four water constants.
constexpr uint32_t WATER_PS_SURFACE[] = {
    0xFFFF0101,                                                 // ps_1_1
    0x00000042, 0xB00F0000,                                     // tex t0
    0x00000043, 0xB00F0001, 0xB0E40000,                         // texbem t1, t0
    0x00000042, 0xB00F0002,                                     // tex t2
    0x00000042, 0xB00F0003,                                     // tex t3
    0x00000005, 0x80080001, 0xB0FF0002, 0xA0FF0001,             // mul r1.a, t2.a, c1.a
    0x00000012, 0x80070000, 0x80FF0001, 0xB0E40001, 0xA0E40000, // lrp r0.rgb, r1.a, t1, c0
    0x00000001, 0x80080000, 0xA0FF0000,                         // mov r0.a, c0.a
    0x00000004, 0x80070000, 0xB0E40003, 0xA0E40002, 0x80E40000, // mad r0.rgb, t3, c2, r0
    0x0000FFFF,                                                 // end
};

// ps_1_1, the highlight pass (added): the specular texture in the sun's colour, faded by the
// fresnel term.
constexpr uint32_t WATER_PS_HIGHLIGHT[] = {
    0xFFFF0101,                                     // ps_1_1
    0x00000042, 0xB00F0000,                         // tex t0
    0x00000042, 0xB00F0001,                         // tex t1
    0x00000042, 0xB00F0002,                         // tex t2
    0x00000005, 0x800F0000, 0xB0E40000, 0xA0E40003, // mul r0, t0, c3
    0x00000005, 0x800F0000, 0x80E40000, 0xB0FF0002, // mul r0, r0, t2.a
    0x0000FFFF,                                     // end
};

} // namespace

// Register order: c0..c3 are the water's own constants, the rest the renderer's common ones.
const char* const WATER_PROGRAM_CONSTANTS[25] = {
    "waterAbsorption", "waterFresnel", "waterPattern", "waterSpecularColor",
    "grConstColor",    "grCamera",     "grViewProjT0", "grViewProjT1",
    "grViewProjT2",    "grViewProjT3", "grOne",        "grHalf",
    "grWorldT0",       "grWorldT1",    "grWorldT2",    "grTexT0",
    "grTexT1",         "grTexT2",      "grTexT3",      "grLightDir",
    "grLightColor",    "grAmbient",    "grFogParams",  "grZhot",
    "grTime",
};

void WaterReflectionDims(uint32_t quality, uint32_t screenWidth, uint32_t screenHeight,
                         uint32_t memory, uint32_t* width, uint32_t* height) {
    if (quality && memory < 0x4000000)
        quality = 0;
    // U runs across the screen, V down it.
    uint32_t u = WaterTexPow2Floor(screenWidth), v = WaterTexPow2Floor(screenHeight);
    if (quality) {
        v = v > 512 ? 512 : v;
        u = u > 1024 ? 1024 : u;
    } else {
        v = v / 2 > 256 ? 256 : v / 2;
        u = u / 2 > 512 ? 512 : u / 2;
    }
    if (v <= u) {
        *width = u < 8 * v ? u : 8 * v;
        *height = v;
    } else {
        *width = u;
        *height = u;
    }
}

void WaterFresnelImage(WaterImage* image) {
    WaterTexFill(image, WATER_FORMAT_A8, 256, 4, 1,
                 [](uint32_t, uint32_t i, uint32_t, uint32_t w, uint32_t, uint8_t* out) {
                     const double f = std::pow(1.0 + double(i) / double(w), 8.0);
                     out[0] = uint8_t(std::floor(255.0 / f));
                 });
}

void WaterPerturbationImage(WaterImage* image) {
    WaterTexFill(image, WATER_FORMAT_VU88, 256, 256, 2,
                 [](uint32_t level, uint32_t i, uint32_t j, uint32_t w, uint32_t h, uint8_t* out) {
                     const double x = double(i) / w - 0.5, y = double(j) / h - 0.5;
                     const double a = std::pow(0.75, double(level));
                     const double a1 = 80 * (0.85 * y - x), a2 = 55 * (x + y);
                     const double a3 = 140 * (x + y), a4 = 150 * (0.85 * x - y);
                     const double u = 32 * a * (std::cos(a1) + std::cos(a2)) +
                                      24 * a * (std::cos(a3) + std::cos(a4));
                     const double v = 32 * a * (std::sin(a1) + std::sin(a2)) +
                                      24 * a * (std::sin(a3) + std::sin(a4));
                     out[0] = uint8_t(int8_t(std::lround(u)));
                     out[1] = uint8_t(int8_t(std::lround(v)));
                 });
}

void WaterSpecularImage(WaterImage* image) {
    WaterTexFill(image, WATER_FORMAT_L8, 256, 256, 1,
                 [](uint32_t, uint32_t i, uint32_t j, uint32_t w, uint32_t h, uint8_t* out) {
                     const double x = double(i) / w - 0.5, y = double(j) / h - 0.5;
                     const double r = std::sqrt(x * x + y * y);
                     double value = std::pow(1.0 - r / 0.6, 8.0) * 255.0;
                     value = value < 0 ? 0 : value > 255 ? 255 : value;
                     out[0] = uint8_t(value);
                 });
}

void WaterBuildDisc(float farDistance, std::vector<WaterVertex>* vertices,
                    std::vector<uint16_t>* indices) {
    vertices->clear();
    indices->clear();
    vertices->push_back({0, 0, 0, 0, 0, -1});
    const uint32_t last = WATER_DISC_SEGMENTS - 1;
    for (uint32_t r = 0; r < WATER_DISC_RINGS; ++r) {
        const float t = float(r) / float(WATER_DISC_RINGS - 1);
        const float radius = t * t * farDistance;
        for (uint32_t j = 0; j < WATER_DISC_SEGMENTS; ++j) {
            // The last vertex closes the ring on the first one's angle.
            const float angle = 6.2831855f * float(j) / float(last);
            vertices->push_back({radius * std::cos(angle), radius * std::sin(angle), 0, 0, 0, -1});
        }
    }
    for (uint32_t j = 0; j < last; ++j) {
        const uint16_t a = uint16_t(1 + j);
        indices->insert(indices->end(), {0, a, uint16_t(a + 1)});
    }
    for (uint32_t r = 0; r + 1 < WATER_DISC_RINGS; ++r)
        for (uint32_t j = 0; j < last; ++j) {
            const uint16_t a = uint16_t(1 + r * WATER_DISC_SEGMENTS + j);
            const uint16_t b = uint16_t(a + WATER_DISC_SEGMENTS);
            indices->insert(indices->end(),
                            {a, b, uint16_t(b + 1), a, uint16_t(b + 1), uint16_t(a + 1)});
        }
}

const uint32_t* WaterPixelProgram(uint32_t pass, uint32_t* bytes) {
    if (pass == 0) {
        *bytes = sizeof WATER_PS_SURFACE;
        return WATER_PS_SURFACE;
    }
    *bytes = sizeof WATER_PS_HIGHLIGHT;
    return WATER_PS_HIGHLIGHT;
}

// For devices without programs: the reflection, read through its projective mapping and
// clamped at the target's edges, with the pattern added over it. The layers name the textures
// (perturbation, reflection, fresnel, pattern) by their place and their mappings by their place
// in the transform words (2, 1, 0). Ops and flags are the file's own numbers, not the
// renderer's: a layer without the transform flag ignores its mapping, and without the
// projected flag the reflection is read at the disc's raw positions.
void WaterStoredMaterial(std::vector<uint8_t>* out) {
    struct Layer {
        uint32_t op;
        int32_t texArray, texTransform;
        uint32_t flags, texIndex;
    };
    constexpr int32_t GENERATED = -1; // coordinates from the position, none from the vertices
    constexpr uint32_t REFLECTION_FLAGS = GR_MATERIAL_LAYER_TRANSFORM |
                                          GR_MATERIAL_LAYER_PROJECTED | GR_MATERIAL_LAYER_CLAMP_U |
                                          GR_MATERIAL_LAYER_CLAMP_V;
    static constexpr Layer layers[] = {
        {GR_MATERIAL_LAYER_OP_LOAD, GENERATED, 1, REFLECTION_FLAGS, 1},
        {GR_MATERIAL_LAYER_OP_ADD, GENERATED, 2, GR_MATERIAL_LAYER_TRANSFORM, 3},
    };
    constexpr uint32_t n = sizeof layers / sizeof layers[0];
    constexpr uint8_t TEXTURES = 4, TRANSFORMS = 3;
    constexpr uint8_t SORT_CLASS_WATER = 5; // the sort order the other techniques draw with
    out->clear();
    WaterTexPut32(out, GR_MATERIAL_FILE_SIGNATURE);
    WaterTexPut32(out, GR_MATERIAL_FILE_VERSION);
    // No layer reads a vertex coordinate set.
    std::vector<uint8_t> grmt = {0, TEXTURES, TRANSFORMS, SORT_CLASS_WATER,
                                 uint8_t(GR_MATERIAL_FILE_TRANSLUCENT), 0, 0, 0};
    for (int k = 0; k < 4; ++k)
        WaterTexPut32(&grmt, (1u << TEXTURES) - 1);
    WaterTexPutChunk(out, GR_MATERIAL_CHUNK_GRMT, grmt);
    std::vector<uint8_t> grsn;
    WaterTexPut32(&grsn, n);
    // Each array's place, counted from the header word that names it.
    for (uint32_t k = 0; k < 5; ++k)
        WaterTexPut32(&grsn, 24 + 4 * n * k - (4 + 4 * k));
    for (const Layer& l : layers)
        WaterTexPut32(&grsn, l.op);
    for (const Layer& l : layers)
        WaterTexPut32(&grsn, uint32_t(l.texArray));
    for (const Layer& l : layers)
        WaterTexPut32(&grsn, uint32_t(l.texTransform));
    for (const Layer& l : layers)
        WaterTexPut32(&grsn, l.flags);
    for (const Layer& l : layers)
        WaterTexPut32(&grsn, l.texIndex);
    WaterTexPutChunk(out, GR_MATERIAL_CHUNK_GRSN, grsn);
}
