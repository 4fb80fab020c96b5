#include "mapdraw/scenedraw.h"

#include "base/rtl/handle.h"
#include "gr/material.h"
#include "gr/materialfile.h"
#include "gr/model_test_util.h"
#include "gr/texture.h"
#include "map/mapgr.h"
#include "map/mapmtl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class MapGrDrawTest : public grtest::ModelTest {
  protected:
    void SetUp() override {
        grtest::ModelTest::SetUp();
        IGrTextureInstall();
    }
    static void Close(uintptr_t h) { HandleClose(reinterpret_cast<HANDLE>(h)); }
};

} // namespace

namespace {

// The map's stored materials read back through the renderer's own reader: header, layer ops
// and the sampler flags the layers were written with.
TEST_F(MapGrDrawTest, StoredMaterialsReadBackThroughTheRenderer) {
    const MapMtlLayer layers[3] = {{MAP_MTL_OP_LOAD, 1, 384 | 0x62, 0},
                                   {MAP_MTL_OP_BLEND_ALPHA, 2, 8576 | 0x62, 0},
                                   {MAP_MTL_OP_ADD, -2, 0x300, 1}};
    const MapMtlDesc desc{2, 3, 3, MAP_MTL_LIT, 2, 3, layers};
    CArray<uint8_t> bytes;
    MapMtlBuild(desc, &bytes);
    CIGrMaterialFile* file = IGrMaterialFileFromData(bytes.Count(), bytes.Ptr());
    GrMaterialFileHeader header;
    ASSERT_TRUE(IGrMaterialFileGetHeader(file, &header));
    EXPECT_EQ(header.textureCount, 2);
    EXPECT_EQ(header.texArrayRange, 3);
    EXPECT_EQ(header.flags, GR_MATERIAL_FILE_LIT);
    EXPECT_EQ(header.textureTypeMask, 2);
    GrMaterialFileLayers l;
    ASSERT_TRUE(IGrMaterialFileGetLayers(file, &l));
    ASSERT_EQ(l.count, 3u);
    const uint32_t ops[3] = {GR_TEXOP_LOAD, GR_TEXOP_BLEND_ALPHA, GR_TEXOP_ADD};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(GrTexOpFromFile(GrMaterialFileLayerValue(l.ops, i)), ops[i]) << i;
        EXPECT_EQ(IGrTexFlagsFromFile(GrMaterialFileLayerValue(l.flags, i)), layers[i].sampler)
            << i;
        EXPECT_EQ(int32_t(GrMaterialFileLayerValue(l.texArray, i)), layers[i].coordSet) << i;
        EXPECT_EQ(GrMaterialFileLayerValue(l.texIndex, i), layers[i].texIndex) << i;
    }
    file->Release();
    const uintptr_t textures[2] = {reinterpret_cast<uintptr_t>(m_tex[0]),
                                   reinterpret_cast<uintptr_t>(m_tex[1])};
    // The creation flags reach the renderer (the sky's dome: no culling, no depth writes);
    // flags the renderer would assert on are refused.
    const uintptr_t material = MapGrDrawFromData(bytes.Count(), bytes.Ptr(), 2, textures, 0xC0);
    ASSERT_TRUE(material);
    EXPECT_EQ(IGrMaterialFromHandle(reinterpret_cast<HGrMaterial>(material))->m_flags, 0xC0u);
    Close(material);
    for (uint32_t refused : {0x8u, 0x10u, 0x400u, 0x100000u})
        EXPECT_FALSE(MapGrDrawFromData(bytes.Count(), bytes.Ptr(), 2, textures, refused))
            << refused;
    EXPECT_FALSE(MapGrDrawFromData(bytes.Count(), bytes.Ptr(), 2, nullptr, 0));
}

// Stored bytes that ask for texture transforms: a header cut short, or one asking for more
// transforms than a material may have, gives a material that never becomes ready, without
// reading past the bytes; one asking for one transform gets the model's slot 0.
TEST_F(MapGrDrawTest, StoredMaterialTransformCountsFromTheBytes) {
    const MapMtlLayer layers[1] = {{MAP_MTL_OP_LOAD, 0, 0x800, 0, 0}};
    const MapMtlDesc desc{1, 1, 0, 0, 0, 1, layers};
    CArray<uint8_t> bytes;
    MapMtlBuild(desc, &bytes);
    ASSERT_GT(bytes.Count(), 19u);
    ASSERT_EQ(bytes[18], 1u);
    const uintptr_t textures[1] = {reinterpret_cast<uintptr_t>(m_tex[0])};
    // Ready or not; 0 when the renderer made nothing.
    const auto ready = [&](uint32_t count, const uint8_t* data) -> int {
        const uintptr_t m = MapGrDrawFromData(count, data, 1, textures, 0);
        if (!m)
            return 0;
        const bool r = GrMaterialIsReady(reinterpret_cast<HGrMaterial>(m));
        const uint32_t range = IGrMaterialGetTexTransformRange(
            IGrMaterialFromHandle(reinterpret_cast<HGrMaterial>(m)));
        Close(m);
        return r ? int(1 + range) : -1;
    };
    EXPECT_EQ(ready(bytes.Count(), bytes.Ptr()), 2); // ready, one transform
    for (uint32_t cut : {10u, 18u, 19u}) {
        std::vector<uint8_t> head(bytes.Ptr(), bytes.Ptr() + cut);
        EXPECT_LE(ready(cut, head.data()), 0) << cut;
    }
    for (uint8_t asked : {uint8_t(9), uint8_t(255)}) {
        std::vector<uint8_t> wide(bytes.Ptr(), bytes.Ptr() + bytes.Count());
        wide[18] = asked;
        EXPECT_LE(ready(uint32_t(wide.size()), wide.data()), 0) << int(asked);
    }
}

// Program materials through the renderer; descriptions it would assert on are refused.
TEST_F(MapGrDrawTest, ProgramMaterialsAndRefusedDescriptions) {
    static const uint32_t pixel[] = {0xFFFF0101, 0x00000042, 0xB00F0000, 0x00000001,
                                     0x800F0000, 0xB0E40000, 0x0000FFFF};
    static const char* const names[] = {"grFogColor"};
    const uintptr_t program = MapGrDrawProgram(MapGrProgram{false, 7, pixel, 1, names});
    ASSERT_TRUE(program);
    MapGrPrograms m{};
    m.passes = 1;
    m.pixel[0] = program;
    m.textureCount[0] = 1;
    m.textures[0] = reinterpret_cast<uintptr_t>(m_tex[0]);
    m.samplerFlags[0] = 0x300;
    m.sortOrder = 3;
    const uintptr_t material = MapGrDrawPrograms(m);
    EXPECT_TRUE(material);
    if (material)
        Close(material);
    MapGrPrograms bad = m;
    bad.passes = 0;
    EXPECT_FALSE(MapGrDrawPrograms(bad));
    bad = m;
    bad.frameBlend[0] = 99;
    EXPECT_FALSE(MapGrDrawPrograms(bad));
    bad = m;
    bad.textures[0] = 0;
    EXPECT_FALSE(MapGrDrawPrograms(bad));
    bad = m;
    bad.sortOrder = 17;
    EXPECT_FALSE(MapGrDrawPrograms(bad));
    EXPECT_FALSE(MapGrDrawProgram(MapGrProgram{false, 0, pixel, 0, nullptr}));
    EXPECT_FALSE(MapGrDrawFromData(0, nullptr, 0, nullptr, 0));
    Close(program);
}

} // namespace
