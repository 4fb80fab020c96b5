#include "main/seams_terrain.h"
#include "main/seams_zones.h"

#include "base/rtl/bytes.h"
#include "base/util/riff.h"
#include "img/imgfmt.h"
#include "gr/model_test_util.h"
#include "gr/teximage.h"
#include "gr/texture.h"
#include "map/terrain/terrain.h"
#include "map/zones/zones.h"
#include "main/tile_test_util.h"
#include "tests/map/tile_writer.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// The real services behind a recorder of what the terrain asked for and got.
struct TerrainSeamRecorder {
    struct Texture {
        uint32_t format, width, height, levels;
        uintptr_t handle;
        // What the renderer made of it.
        uint32_t madeFormat, madeLevels;
        Coord2u madeDims;
    };
    struct Material {
        std::vector<uintptr_t> textures;
        std::vector<uint32_t> ops;
        uintptr_t handle;
        bool valid;
        std::vector<uint32_t> ids; // the renderer's texture ids of the layers
        size_t texturesBefore;     // textures recorded when it was made
    };
    std::vector<Texture> textures;
    std::vector<Material> materials;
    TerrainGrServices services{};

    static TerrainSeamRecorder*& Current() {
        static TerrainSeamRecorder* s_current;
        return s_current;
    }
    static uintptr_t TextureCreate(uint32_t format, uint32_t w, uint32_t h, uint32_t levels,
                                   const uint8_t* bits) {
        const uintptr_t handle = TerrainSeamServices()->textureCreate(format, w, h, levels, bits);
        Texture t{format, w, h, levels, handle, 0, 0, {0, 0}};
        if (handle) {
            const uint32_t id = grtest::IdOf(reinterpret_cast<HANDLE>(handle), GR_KEY_TEXTURE);
            uint32_t flags, bitCount;
            DdiTextureGetUploadInfo(id, &t.madeDims, &t.madeLevels, &flags);
            DdiTextureGetFallbackFormat(id, 0, &t.madeFormat, &bitCount);
        }
        Current()->textures.push_back(t);
        return handle;
    }
    static uintptr_t MaterialCreate(uint32_t n, const uintptr_t* textures, const uint32_t* ops,
                                    const uint32_t* flags, const int32_t* sets) {
        const uintptr_t handle =
            TerrainSeamServices()->materialCreate(n, textures, ops, flags, sets);
        const bool valid =
            handle &&
            IGrMaterialIsValid(IGrMaterialFromHandle(reinterpret_cast<HGrMaterial>(handle)));
        std::vector<uint32_t> ids;
        for (uint32_t i = 0; i < n; ++i)
            ids.push_back(grtest::IdOf(reinterpret_cast<HANDLE>(textures[i]), GR_KEY_TEXTURE));
        Current()->materials.push_back(Material{std::vector<uintptr_t>(textures, textures + n),
                                                std::vector<uint32_t>(ops, ops + n), handle, valid,
                                                ids, Current()->textures.size()});
        return handle;
    }
    // Stored materials (mode 4) are recorded like the layered ones.
    static uintptr_t FromData(uint32_t bytes, const void* data, uint32_t n,
                              const uintptr_t* textures) {
        const uintptr_t handle = TerrainSeamServices()->materialFromData(bytes, data, n, textures);
        const bool valid =
            handle &&
            IGrMaterialIsValid(IGrMaterialFromHandle(reinterpret_cast<HGrMaterial>(handle)));
        std::vector<uint32_t> ids;
        for (uint32_t i = 0; i < n; ++i)
            ids.push_back(grtest::IdOf(reinterpret_cast<HANDLE>(textures[i]), GR_KEY_TEXTURE));
        Current()->materials.push_back(Material{std::vector<uintptr_t>(textures, textures + n),
                                                std::vector<uint32_t>(n, 0), handle, valid, ids,
                                                Current()->textures.size()});
        return handle;
    }
    // A device with programs that refuses them: the chunks take their layered materials.
    static uint32_t Caps() { return 0x200; }
    static bool Refuse(uintptr_t) { return false; }
    TerrainSeamRecorder() {
        Current() = this;
        services = *TerrainSeamServices();
        services.textureCreate = TextureCreate;
        services.materialCreate = MaterialCreate;
        services.deviceCaps = Caps;
        services.materialValidate = Refuse;
        services.materialFromData = FromData;
        TerrainSetGrServices(&services);
    }
    ~TerrainSeamRecorder() {
        TerrainSetGrServices(nullptr);
        Current() = nullptr;
    }
};

class TerrainSeamTest : public grtest::ModelTest {};

// The real renderer behind the terrain: every chunk of the window gets a model of one
// submodel on the terrain's layer, and destroying the terrain closes them all.
TEST_F(TerrainSeamTest, ChunksGetRendererModels) {
    InstallTerrainServices();
    TerrainInit();
    MapTerrain* t = TerrainCreate(TerrainRect{0, 0, 6144, 6144}, 0);
    ASSERT_TRUE(t);
    TerrainSetBudget(t, 2);
    const float camera[3] = {100, 6000, -600};
    TerrainUpdateCamera(t, camera, 1);
    CArray<uintptr_t> models;
    TerrainCollectModels(t, nullptr, &models);
    ASSERT_EQ(models.Count(), 4u);
    for (uintptr_t m : models) {
        CIGrModel* model = IGrModelFromHandle(reinterpret_cast<HGrModel>(m));
        ASSERT_TRUE(model);
        EXPECT_EQ(model->m_submodel.Count(), 1u);
        EXPECT_EQ(model->m_layer, TERRAIN_RENDER_LAYER);
    }
    TerrainDestroy(t);
    ResetTerrainServices();
}

} // namespace

namespace {

class TerrainSeamTextureTest : public grtest::ModelTest {
  protected:
    void SetUp() override {
        grtest::ModelTest::SetUp();
        IGrTextureInstall();
    }
};

// Every chunk's material is a renderer material over renderer textures: DXT5 light maps of the
// chunk's level, DXT1 colour for low detail, the DXT3 atlas for high detail; in the overlay and
// unlit modes the last layer changes.
TEST_F(TerrainSeamTextureTest, ChunksDrawTexturedInEveryDisplayMode) {
    TerrainSeamRecorder recorder;
    TerrainInit();
    MapTerrain* t = TerrainCreate(TerrainRect{0, 0, 4 * 3072, 3072}, 0);
    ASSERT_TRUE(t);
    TerrainSetBudget(t, 2);
    const float camera[3] = {1536, 1536, -600};
    TerrainUpdateCamera(t, camera, 1);
    ASSERT_FALSE(recorder.materials.empty());
    // The texture a material's handle named when the material was made: a closed handle's
    // value may come back for a later texture.
    auto textureOf = [&](const TerrainSeamRecorder::Material& m,
                         uintptr_t h) -> const TerrainSeamRecorder::Texture* {
        for (size_t i = m.texturesBefore; i-- > 0;)
            if (recorder.textures[i].handle == h)
                return &recorder.textures[i];
        return nullptr;
    };
    for (const auto& tex : recorder.textures) {
        ASSERT_TRUE(tex.handle) << "the renderer refused a terrain texture";
        EXPECT_EQ(tex.madeFormat, tex.format);
        EXPECT_EQ(tex.madeDims.x, tex.width);
        EXPECT_EQ(tex.madeDims.y, tex.height);
        // The renderer completes the chain below the 4 x 4 level the terrain builds down to.
        EXPECT_GE(tex.madeLevels, tex.levels);
    }
    uint32_t high = 0, low = 0;
    for (const auto& m : recorder.materials) {
        ASSERT_TRUE(m.handle);
        EXPECT_TRUE(m.valid);
        const auto* first = textureOf(m, m.textures[0]);
        const auto* last = textureOf(m, m.textures.back());
        ASSERT_TRUE(first && last);
        EXPECT_EQ(last->format, uint32_t(GR_FORMAT_DXT5));
        if (m.textures.size() == 4) {
            ++high;
            EXPECT_EQ(first->format, uint32_t(GR_FORMAT_DXT3));
            EXPECT_EQ(last->width, 256u);
        } else {
            ++low;
            EXPECT_EQ(first->format, uint32_t(GR_FORMAT_DXT1));
            EXPECT_EQ(first->width, last->width * 4);
        }
    }
    EXPECT_GT(high, 0u);
    EXPECT_GT(low, 0u);

    static const uint8_t block[16] = {};
    const uintptr_t overlay = TerrainSeamServices()->textureCreate(17, 4, 4, 1, block);
    const uint32_t overlayId = grtest::IdOf(reinterpret_cast<HANDLE>(overlay), GR_KEY_TEXTURE);
    TerrainSetOverlayTexture(t, overlay);
    TerrainFlush(t); // the retexture that the new overlay asked for, still in mode 0
    for (uint32_t mode : {1u, 3u}) {
        recorder.materials.clear();
        TerrainSetDisplayMode(t, mode);
        ASSERT_FALSE(recorder.materials.empty());
        for (const auto& m : recorder.materials) {
            ASSERT_TRUE(m.handle) << mode;
            // The terrain keeps its own handle of the overlay: the same renderer texture.
            if (mode == 1)
                EXPECT_EQ(m.ids.back(), overlayId);
            else
                EXPECT_EQ(textureOf(m, m.textures.back())->width, 4u);
        }
    }
    CArray<uintptr_t> models;
    TerrainCollectModels(t, nullptr, &models);
    EXPECT_EQ(models.Count(), 4u);
    TerrainSeamServices()->close(overlay);
    TerrainDestroy(t);
}

// Shiny ground adds the environment texture over the lit ground of high and low detail
// chunks alike; in every display mode the renderer accepts every arrangement.
TEST_F(TerrainSeamTextureTest, ShinyGroundAndEveryModeMakeValidMaterials) {
    TerrainSeamRecorder recorder;
    TerrainInit();
    MapTerrain* t = TerrainCreate(TerrainRect{0, 0, 4 * 3072, 3072}, 0);
    ASSERT_TRUE(t);
    TerrainSetBudget(t, 2);
    TerrainSetShiny(t, nullptr, 0.5f, 2.0f, 1.0f, 600.0f); // the ground is 100 up: it shines
    const float camera[3] = {1536, 1536, -600};
    TerrainUpdateCamera(t, camera, 1);
    const auto first = recorder.materials;
    uint32_t sizes[6] = {};
    for (uint32_t mode : {0u, 2u, 3u, 4u}) {
        recorder.materials.clear();
        if (mode == 0) // the window as first built
            recorder.materials = first;
        TerrainSetDisplayMode(t, mode);
        TerrainFlush(t);
        ASSERT_FALSE(recorder.materials.empty()) << mode;
        for (const auto& m : recorder.materials) {
            ASSERT_TRUE(m.handle) << mode;
            EXPECT_TRUE(m.valid) << mode;
            ++sizes[m.textures.size()];
        }
    }
    // Shiny low detail (colour, light map, environment) and high detail (atlas x 3, light map,
    // environment) in modes 0 and 4; unlit (2 and 4 layers) in modes 2 and 3.
    EXPECT_GT(sizes[3], 0u);
    EXPECT_GT(sizes[5], 0u);
    EXPECT_GT(sizes[2], 0u);
    TerrainDestroy(t);
}

// The zones' lit question reads the renderer's copy of the light map: ground of intensity 0
// stores alpha 255 and reads lit; fully lit ground stores 0.
TEST_F(TerrainSeamTextureTest, ZonesReadTheLightMapThroughTheRenderer) {
    InstallTerrainServices();
    TerrainInit();
    MapTerrain* t = TerrainCreate(TerrainRect{0, 0, 2 * 3072, 3072}, 0);
    ASSERT_TRUE(t);
    for (uint32_t y = 0; y <= t->dims.y; ++y)
        for (uint32_t x = 32; x <= 64; ++x)
            t->intensity[y * (t->dims.x + 1) + x] = 0;
    TerrainSetBudget(t, 2);
    const float camera[3] = {3072, 1536, -600};
    TerrainUpdateCamera(t, camera, 1);
    const uintptr_t word = reinterpret_cast<uintptr_t>(t);
    const auto lit = ZonesSeamModels()->pointLit;
    EXPECT_TRUE(lit(word, 4000, 1500));
    EXPECT_TRUE(lit(word, 6100, 3000));
    EXPECT_FALSE(lit(word, 1000, 1500));
    EXPECT_FALSE(lit(word, -10, 1500));
    EXPECT_FALSE(lit(0, 4000, 1500));
    TerrainDestroy(t);
    ResetTerrainServices();
}

} // namespace

namespace {

// The 8-bit colour of each texel of a DXT3 block (four-colour palette), alpha in the top byte.
std::vector<uint32_t> TerrainSeamTexels(const uint8_t* block) {
    uint32_t c[4][3];
    for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t v = ByteLoadLe16(block + 8 + 2 * k);
        const uint32_t r = v >> 11, g = (v >> 5) & 63, b = v & 31;
        c[k][0] = r << 3 | r >> 2;
        c[k][1] = g << 2 | g >> 4;
        c[k][2] = b << 3 | b >> 2;
    }
    for (uint32_t ch = 0; ch < 3; ++ch) {
        c[2][ch] = (2 * c[0][ch] + c[1][ch] + 1) / 3;
        c[3][ch] = (c[0][ch] + 2 * c[1][ch] + 1) / 3;
    }
    std::vector<uint32_t> out;
    const uint32_t indices = ByteLoadLe32(block + 12);
    for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t* p = c[(indices >> (2 * i)) & 3];
        const uint32_t a = (block[i / 2] >> (4 * (i % 2))) & 15;
        out.push_back((a * 17) << 24 | p[0] << 16 | p[1] << 8 | p[2]);
    }
    return out;
}

// A plain tile of four 128 x 128 quadrants, opaque red, green, blue and yellow, expanded by the
// image library: each low-detail patch shows the quadrant the table gives it (its overlay when it
// has one, as the overlays are opaque), away from the blurred quadrant edges.
TEST(TerrainImageSeamTest, PlainTileExpandsToTheQuadrantsOfEachPatch) {
    InstallTerrainImageServices();
    const uint16_t colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFE0};
    const uint32_t argb[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};
    const rifftest::Bytes plain = maptest::PlainHttx(256, 1, [&](uint32_t, uint32_t x, uint32_t y) {
        return maptest::SolidBlock(colours[x / 32 + 2 * (y / 32)]);
    });
    CArray<uint8_t> out;
    ASSERT_TRUE(TerrainExpandTile(uint32_t(plain.size()), plain.data(), &out));
    const uint32_t offset = TileFileContainerOffset(out.Ptr(), out.Count());
    ASSERT_NE(offset, 0u);

    uint8_t** bits = DecodeDxt3Image(offset, out.Ptr(), 256, 9);
    ASSERT_TRUE(bits);
    // The middle of the top-left quadrant keeps its colour on the level the patches come from.
    EXPECT_EQ(TerrainSeamTexels(bits[2] + 16 * (4 * 16 + 4))[5], argb[0]);
    GrImageFree(bits);

    HRiff riff = RiffOpen(RIFF_CREATE_NOCOPY, out.Count() - 12 - offset, out.Ptr() + offset);
    ASSERT_TRUE(riff);
    EXPECT_EQ(RiffGetType(riff), 7u);
    uint32_t lowBytes = 0, averageBytes = 0;
    const void* low = RiffChunkLock(riff, 1, &lowBytes);
    const void* average = RiffChunkLock(riff, 2, &averageBytes);
    ASSERT_TRUE(low && average);
    EXPECT_EQ(averageBytes, 2u);
    bits = DecodeDxt3Image(lowBytes, low, 128, 4);
    ASSERT_TRUE(bits);
    // Quadrant shown by patch m: its overlay, else its base (k for Qk and Rk alike).
    const uint32_t shown[16] = {0, 3, 1, 0, 1, 2, 1, 1, 3, 3, 2, 3, 0, 3, 1, 2};
    for (uint32_t m = 0; m < 16; ++m) {
        // Blocks patch by patch: block (3, 3) of patch m's 8 x 8 on the first level.
        const std::vector<uint32_t> texels = TerrainSeamTexels(bits[0] + 16 * (64 * m + 8 * 3 + 3));
        for (uint32_t texel : texels)
            EXPECT_EQ(texel, argb[shown[m]]) << "patch " << m;
    }
    GrImageFree(bits);
    RiffChunkUnlock(riff, 1);
    RiffChunkUnlock(riff, 2);
    HandleClose(riff);
    // Left installed: it is the record the assembly installs, and the assembly's tests that run
    // after this one (in any order) expect it.
}

struct TerrainSeamTileStore {
    static std::map<std::u16string, rifftest::Bytes>& Files() {
        static std::map<std::u16string, rifftest::Bytes> s_files;
        return s_files;
    }
    static int& Writes() {
        static int s_writes;
        return s_writes;
    }
    static bool Read(const char16_t* name, CArray<uint8_t>* data) {
        auto it = Files().find(name);
        if (it == Files().end())
            return false;
        data->Assign(it->second.data(), uint32_t(it->second.size()));
        return true;
    }
    static bool Write(const char16_t* name, const uint8_t* data, uint32_t bytes) {
        ++Writes();
        Files()[name] = rifftest::Bytes(data, data + bytes);
        return true;
    }
};

// Through the assembly's image library a plain tile loads, is kept expanded, and gives its
// average colour; a tile of 128 x 128 texels is refused and shows the white substitute.
TEST(TerrainImageSeamTest, TilesLoadThroughTheImageLibrary) {
    InstallTerrainImageServices();
    static const TerrainTileFiles files = {
        .read = TerrainSeamTileStore::Read,
        .write = TerrainSeamTileStore::Write,
    };
    TerrainSetTileFiles(&files);
    TerrainSeamTileStore::Files().clear();
    TerrainSeamTileStore::Writes() = 0;
    auto solid = [](uint16_t colour) {
        return [colour](uint32_t, uint32_t, uint32_t) { return maptest::SolidBlock(colour); };
    };
    TerrainSeamTileStore::Files()[u"red"] = maptest::PlainHttx(256, 1, solid(0xF800));
    TerrainSeamTileStore::Files()[u"small"] = maptest::PlainHttx(128, 1, solid(0x07E0));
    const char16_t* names[] = {u"red", u"small"};
    for (int round = 0; round < 2; ++round) {
        MapTerrain* t = TerrainCreate(TerrainRect{0, -3072, 3072, 0}, 0);
        ASSERT_TRUE(t);
        TerrainSetTileTextures(t, 2, names);
        uint32_t count = 0;
        const uint16_t* attributes = TerrainGetTileAttributes(t, &count);
        ASSERT_EQ(count, 2u);
        EXPECT_EQ(attributes[0], 0xF800);
        EXPECT_EQ(attributes[1], 0xFFFF);
        TerrainDestroy(t);
        // Expanded once, on the first round only.
        EXPECT_EQ(TerrainSeamTileStore::Writes(), 1) << round;
    }
    const rifftest::Bytes& red = TerrainSeamTileStore::Files()[u"red"];
    EXPECT_EQ(std::string(red.end() - 4, red.end()), "XTTH");
    TerrainSetTileFiles(nullptr);
}

} // namespace
