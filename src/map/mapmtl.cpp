/*
 * Serialises a material description into the renderer's material file bytes: signature and
 * version, then a header chunk, then a chunk with the layer list. Each chunk starts with its tag
 * and byte count, so any field added must be added to the count too.
 */
#include "map/mapmtl.h"

namespace {

constexpr uint32_t MAP_MTL_SIGNATURE = 0x54414D48; // "HMAT"
constexpr uint32_t MAP_MTL_VERSION = 4;
constexpr uint32_t MAP_MTL_CHUNK_HEADER = 0x544D5247; // "GRMT"
constexpr uint32_t MAP_MTL_CHUNK_LAYERS = 0x4E535247; // "GRSN"
constexpr uint32_t MAP_MTL_HEADER_BYTES = 24;

// Writes the low byte first whatever the host's byte order.
void MapMtlPut32(CArray<uint8_t>* out, uint32_t v) {
    for (uint32_t i = 0; i < 4; ++i)
        out->Add(uint8_t(v >> (8 * i)));
}

} // namespace

uint32_t MapMtlFileFlags(uint32_t sampler) {
    // Bits 3 to 15 move down by one to close the gap left by bit 2, which is dropped: 0x8009
    // becomes 0x4005.
    uint32_t f = (sampler & 0x3) | ((sampler & 0xFFF8) >> 1);
    if (sampler & MAP_MTL_SAMPLER_ALPHA_TEST)
        f |= 0x20000;
    return f;
}

void MapMtlBuild(const MapMtlDesc& d, CArray<uint8_t>* out) {
    out->SetCount(0);
    MapMtlPut32(out, MAP_MTL_SIGNATURE);
    MapMtlPut32(out, MAP_MTL_VERSION);
    MapMtlPut32(out, MAP_MTL_CHUNK_HEADER);
    MapMtlPut32(out, MAP_MTL_HEADER_BYTES);
    out->Add(d.coordSets);
    out->Add(d.textureCount);
    // The highest slot used plus one, not the number of layers with a transform: slots -1, 0 and 2
    // give 3.
    uint8_t transforms = 0;
    for (uint32_t i = 0; i < d.layerCount; ++i)
        if (d.layers[i].transform >= 0 && uint32_t(d.layers[i].transform) + 1 > transforms)
            transforms = uint8_t(d.layers[i].transform + 1);
    out->Add(transforms);
    out->Add(d.sortClass);
    out->Add(uint8_t(d.flags));
    out->Add(uint8_t(d.flags >> 8));
    out->Add(uint8_t(d.cubeMask));
    out->Add(uint8_t(d.cubeMask >> 8));
    // One bit per texture, so 3 textures give 0x7; the shift needs a count below 32.
    const uint32_t useMask = d.textureCount ? (1u << d.textureCount) - 1 : 0;
    for (uint32_t k = 0; k < 4; ++k)
        MapMtlPut32(out, useMask);
    // The layer list: count, five self-relative array positions, then the five arrays.
    const uint32_t n = d.layerCount;
    MapMtlPut32(out, MAP_MTL_CHUNK_LAYERS);
    MapMtlPut32(out, 24 + 20 * n);
    MapMtlPut32(out, n);
    for (uint32_t k = 0; k < 5; ++k)
        MapMtlPut32(out, 24 + 4 * n * k - (4 + 4 * k));
    for (uint32_t i = 0; i < n; ++i)
        MapMtlPut32(out, d.layers[i].op);
    for (uint32_t i = 0; i < n; ++i)
        MapMtlPut32(out, uint32_t(d.layers[i].coordSet));
    for (uint32_t i = 0; i < n; ++i)
        MapMtlPut32(out, uint32_t(d.layers[i].transform));
    for (uint32_t i = 0; i < n; ++i)
        MapMtlPut32(out, MapMtlFileFlags(d.layers[i].sampler));
    for (uint32_t i = 0; i < n; ++i)
        MapMtlPut32(out, d.layers[i].texIndex);
}
