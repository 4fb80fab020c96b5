#include "mapdraw/scenedraw.h"

#include "gr/material.h"
#include "gr/materialfile.h"
#include "gr/model_test_util.h"
#include "gr/teximage.h"
#include "gr/texture.h"
#include "img/imgfmt.h"
#include "map/mapgr.h"
#include "map/mapmtl.h"
#include "os/os_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// What the back end was given for a texture: its id, size, level count and format.
struct MapGrDrawTexInfo {
    uint32_t id;
    Coord2u dims;
    uint32_t levels, format;
};
MapGrDrawTexInfo MapGrDrawTextureInfo(uintptr_t texture) {
    MapGrDrawTexInfo t{grtest::IdOf(reinterpret_cast<HANDLE>(texture), GR_KEY_TEXTURE), {}, 0, 0};
    uint32_t flags, bits;
    DdiTextureGetUploadInfo(t.id, &t.dims, &t.levels, &flags);
    DdiTextureGetFallbackFormat(t.id, 0, &t.format, &bits);
    return t;
}

class MapGrDrawTest : public grtest::ModelTest {
  protected:
    void SetUp() override {
        grtest::ModelTest::SetUp();
        IGrTextureInstall();
        InstallMapGrServices();
    }
    void TearDown() override {
        ResetMapGrServices();
        grtest::ModelTest::TearDown();
    }
};

} // namespace

namespace {

// The cloud alpha maps become block-compressed textures with their whole mip chain.
TEST_F(MapGrDrawTest, AlphaMapsBecomeCompressedTextures) {
    std::vector<uint32_t> texels(16 * 8, 0x80FFFFFF);
    const uintptr_t texture = MapGrDrawServices()->alphaTextureCreate(16, 8, texels.data());
    ASSERT_TRUE(texture);
    const MapGrDrawTexInfo t = MapGrDrawTextureInfo(texture);
    EXPECT_EQ(t.dims.x, 16u);
    EXPECT_EQ(t.dims.y, 8u);
    EXPECT_EQ(t.levels, 5u);
    EXPECT_EQ(t.format, uint32_t(GR_FORMAT_DXT5));
    MapGrDrawServices()->close(texture);
    // Too small for compressed blocks: none.
    EXPECT_FALSE(MapGrDrawServices()->alphaTextureCreate(2, 2, texels.data()));
}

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
    const uintptr_t material =
        MapGrDrawServices()->materialFromData(bytes.Count(), bytes.Ptr(), 2, textures, 0xC0);
    ASSERT_TRUE(material);
    EXPECT_EQ(IGrMaterialFromHandle(reinterpret_cast<HGrMaterial>(material))->m_flags, 0xC0u);
    MapGrDrawServices()->close(material);
    for (uint32_t refused : {0x8u, 0x10u, 0x400u, 0x100000u})
        EXPECT_FALSE(
            MapGrDrawServices()->materialFromData(bytes.Count(), bytes.Ptr(), 2, textures, refused))
            << refused;
    EXPECT_FALSE(MapGrDrawServices()->materialFromData(bytes.Count(), bytes.Ptr(), 2, nullptr, 0));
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
    const MapGrServices& gr = *MapGrDrawServices();
    // Ready or not; 0 when the renderer made nothing.
    const auto ready = [&](uint32_t count, const uint8_t* data) -> int {
        const uintptr_t m = gr.materialFromData(count, data, 1, textures, 0);
        if (!m)
            return 0;
        const bool r = GrMaterialIsReady(reinterpret_cast<HGrMaterial>(m));
        const uint32_t range = IGrMaterialGetTexTransformRange(
            IGrMaterialFromHandle(reinterpret_cast<HGrMaterial>(m)));
        gr.close(m);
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
    const MapGrServices& gr = *MapGrDrawServices();
    const uintptr_t program = gr.programCreate(MapGrProgram{false, 7, pixel, 1, names});
    ASSERT_TRUE(program);
    MapGrPrograms m{};
    m.passes = 1;
    m.pixel[0] = program;
    m.textureCount[0] = 1;
    m.textures[0] = reinterpret_cast<uintptr_t>(m_tex[0]);
    m.samplerFlags[0] = 0x300;
    m.sortOrder = 3;
    const uintptr_t material = gr.materialPrograms(m);
    EXPECT_TRUE(material);
    if (material)
        gr.close(material);
    MapGrPrograms bad = m;
    bad.passes = 0;
    EXPECT_FALSE(gr.materialPrograms(bad));
    bad = m;
    bad.frameBlend[0] = 99;
    EXPECT_FALSE(gr.materialPrograms(bad));
    bad = m;
    bad.textures[0] = 0;
    EXPECT_FALSE(gr.materialPrograms(bad));
    bad = m;
    bad.sortOrder = 17;
    EXPECT_FALSE(gr.materialPrograms(bad));
    EXPECT_FALSE(gr.programCreate(MapGrProgram{false, 0, pixel, 0, nullptr}));
    EXPECT_FALSE(gr.materialFromData(0, nullptr, 0, nullptr, 0));
    gr.close(program);
}

} // namespace

namespace {

// Writes its image files into a folder of its own, removed with the test.
class MapGrDrawImageTest : public MapGrDrawTest {
  protected:
    std::u16string File(const char16_t* name) const {
        const std::string& dir = m_folder.Path();
        return std::u16string(dir.begin(), dir.end()) + u"/" + name;
    }

    // An ARGB 8888 image of `levels` levels written to `name` in the folder.
    std::u16string WriteImage(const char16_t* name, Coord2u dims, uint32_t levels) const {
        const std::u16string path = File(name);
        uint8_t** bits = GrImageAlloc(GR_FORMAT_ARGB8888, dims, levels, nullptr);
        for (uint32_t i = 0; i < dims.x * dims.y; ++i)
            std::memcpy(bits[0] + size_t(i) * 4, "\x84\x82\xFF\xFF", 4); // blue, green, red, alpha
        if (levels > 1)
            GrImageGenerateMips(bits, nullptr, GR_FORMAT_ARGB8888, dims, 1, levels, 0.5f);
        EXPECT_TRUE(GrImageSaveFile(path.c_str(), bits, nullptr, GR_FORMAT_ARGB8888, dims, levels));
        GrImageFree(bits);
        return path;
    }

    OsTempFolder m_folder;
};

} // namespace

// The sky's road without shaders: an image file's levels, converted to RGB 565 level by level,
// become a texture that takes the converted block over.
TEST_F(MapGrDrawImageTest, ImagesBecomeRgb565TexturesWithEveryLevel) {
    const MapGrServices& gr = *MapGrDrawServices();
    const std::u16string path = WriteImage(u"dome.dds", Coord2u{16, 8}, 3);
    MapGrImage image{};
    ASSERT_TRUE(gr.imageLoad(path, &image));
    EXPECT_EQ(image.width, 16u);
    EXPECT_EQ(image.height, 8u);
    EXPECT_EQ(image.levels, 3u);
    MapGrImage rgb{};
    ASSERT_TRUE(gr.imageConvert(image, MAP_GR_FORMAT_RGB565, &rgb));
    gr.imageFree(image);
    EXPECT_EQ(rgb.format, uint32_t(GR_FORMAT_RGB565));
    EXPECT_EQ(rgb.levels, 3u);
    // Red 0xFF, green 0x82, blue 0x84 in five, six and five bits, on every level.
    for (uint32_t level = 0; level < 3; ++level) {
        uint16_t texel;
        std::memcpy(&texel, reinterpret_cast<uint8_t**>(rgb.bits)[level], 2);
        EXPECT_EQ(texel, 31 << 11 | 32 << 5 | 16) << level;
    }
    const uintptr_t texture = gr.textureFromImage(rgb, MAP_GR_TEXTURE_TAKE_BITS);
    ASSERT_TRUE(texture);
    const MapGrDrawTexInfo t = MapGrDrawTextureInfo(texture);
    EXPECT_EQ(t.dims.x, 16u);
    EXPECT_EQ(t.format, uint32_t(GR_FORMAT_RGB565));
    // A second handle outlives the first.
    const uintptr_t second = gr.duplicate(texture);
    ASSERT_TRUE(second);
    gr.close(texture);
    EXPECT_EQ(grtest::IdOf(reinterpret_cast<HANDLE>(second), GR_KEY_TEXTURE), t.id);
    gr.close(second);
    EXPECT_EQ(gr.duplicate(0), 0u);
}

// Files and images the renderer would fail or assert on are refused, and a refused block that
// was handed over is freed.
TEST_F(MapGrDrawImageTest, ImagesTheRendererCannotTakeAreRefused) {
    const MapGrServices& gr = *MapGrDrawServices();
    MapGrImage image{};
    EXPECT_FALSE(gr.imageLoad(File(u"missing.dds"), &image));
    const std::u16string odd = WriteImage(u"odd.tga", Coord2u{12, 8}, 1);
    ASSERT_TRUE(gr.imageLoad(odd, &image));
    MapGrImage out{};
    EXPECT_FALSE(gr.imageConvert(image, MAP_GR_FORMAT_RGB565, &out)); // not a power of two
    gr.imageFree(image);

    const std::u16string small = WriteImage(u"small.tga", Coord2u{2, 2}, 1);
    ASSERT_TRUE(gr.imageLoad(small, &image));
    EXPECT_FALSE(gr.textureFromImage(image, MAP_GR_TEXTURE_TAKE_BITS)); // freed, not leaked
    const std::u16string fine = WriteImage(u"fine.tga", Coord2u{8, 8}, 1);
    ASSERT_TRUE(gr.imageLoad(fine, &image));
    for (uint32_t format : {uint32_t(GR_FORMATS), 99u})
        EXPECT_FALSE(gr.imageConvert(image, format, &out)) << format;
    MapGrImage tooManyLevels = image;
    tooManyLevels.levels = 9;
    EXPECT_FALSE(gr.imageConvert(tooManyLevels, MAP_GR_FORMAT_RGB565, &out));
    gr.imageFree(image);
}

// Every format a file decodes to converts to the sky's RGB 565 with its whole chain, under the
// address checks, and the converted block becomes an RGB 565 texture.
TEST_F(MapGrDrawTest, EveryDecodedFormatConvertsToRgb565) {
    const MapGrServices& gr = *MapGrDrawServices();
    const Coord2u dims{16, 8};
    const uint32_t levels = GrImageCalcLevelCount(dims);
    for (uint32_t format = 0; format < GR_FORMATS; ++format) {
        if (ImgFmtClassify(format) & IMG_FMT_PALETTED)
            continue; // decoders give paletted files back in direct colour
        uint8_t** bits = GrImageAlloc(format, dims, levels, nullptr);
        ASSERT_TRUE(bits) << format;
        const MapGrImage image{reinterpret_cast<uintptr_t>(bits), format, dims.x, dims.y, levels};
        MapGrImage rgb{};
        const bool converted = gr.imageConvert(image, MAP_GR_FORMAT_RGB565, &rgb);
        gr.imageFree(image);
        EXPECT_TRUE(converted) << format;
        if (!converted)
            continue;
        EXPECT_EQ(rgb.levels, levels) << format;
        const uintptr_t texture = gr.textureFromImage(rgb, MAP_GR_TEXTURE_TAKE_BITS);
        ASSERT_TRUE(texture) << format;
        const MapGrDrawTexInfo t = MapGrDrawTextureInfo(texture);
        EXPECT_EQ(t.format, uint32_t(GR_FORMAT_RGB565)) << format;
        EXPECT_EQ(t.dims.x, 16u) << format;
        EXPECT_EQ(t.dims.y, 8u) << format;
        gr.close(texture);
    }
}
