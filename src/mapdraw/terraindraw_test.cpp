#include "mapdraw/terraindraw.h"
#include "mapdraw/zonesdraw.h"

#include "base/rtl/bytes.h"
#include "base/rtl/handle.h"
#include "base/util/file.h"
#include "gr/geoset.h"
#include "gr/grdevice.h"
#include "gr/material.h"
#include "gr/model_test_util.h"
#include "gr/prim.h"
#include "gr/teximage.h"
#include "gr/texop.h"
#include "gr/texture.h"
#include "img/imgfmt.h"
#include "map/mapdrawing.h"
#include "map/mapgr.h"
#include "map/terrain/terrain.h"
#include "map/terrain/trn_local.h"
#include "map/zones/zones.h"
#include "mapdraw/mapdraw.h"
#include "mapdraw/maprender.h"
#include "mapdraw/scenedraw.h"
#include "mapdraw/zonecoverdraw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// A 4 x 4 DXT3 texture of the renderer's, such as whoever hands the terrain a texture makes.
uintptr_t TerrainTestTexture() {
    static uint8_t s_block[16] = {};
    uint8_t* level = s_block;
    return reinterpret_cast<uintptr_t>(GrTextureCreate(&level, 17, Coord2u{4, 4}, 1, 0));
}

void TerrainTestClose(uintptr_t handle) {
    HandleClose(reinterpret_cast<HANDLE>(handle));
}

// The drawing cannot make the chunks' textures of the plans made so far: their images' bits are
// gone, as though the drawing had dropped them itself.
void TerrainTestDropImages(MapTerrain* t) {
    CArray<TerrainChunkDrawn> chunks;
    TerrainCollectChunks(t, nullptr, &chunks);
    for (const TerrainChunkDrawn& c : chunks)
        for (const uint32_t which : {TERRAIN_PLAN_CURRENT, TERRAIN_PLAN_PENDING}) {
            TerrainChunkImages images;
            if (!TerrainGetChunkImages(t, c.coord, which, &images))
                continue;
            for (uint32_t image = 0; image < TERRAIN_IMAGES; ++image)
                TerrainDropChunkImage(t, c.coord, images.stamp, image);
        }
}

// The levels of a renderer texture read back as `format` blocks, one after the other; none when
// the texture is not of that side.
std::vector<uint8_t> TerrainTestBits(uintptr_t texture, uint32_t format, uint32_t side,
                                     uint32_t levels) {
    const uint32_t id = grtest::IdOf(reinterpret_cast<HANDLE>(texture), GR_KEY_TEXTURE);
    Coord2u dims{};
    uint32_t made = 0, flags = 0;
    DdiTextureGetUploadInfo(id, &dims, &made, &flags);
    if (dims.x != side || dims.y != side || made < levels)
        return {};
    const uint32_t blockBytes = format == 15 ? 8 : 16;
    std::vector<uint8_t> out;
    for (uint32_t l = 0; l < levels; ++l) {
        const uint32_t across = (side >> l) >= 4 ? (side >> l) / 4 : 1;
        std::vector<uint8_t> level(size_t(across) * across * blockBytes);
        DdiTextureBlt(id, level.data(), format, across * blockBytes, l);
        out.insert(out.end(), level.begin(), level.end());
    }
    return out;
}

// Four chunks in a row, built with the camera over the first: one high-detail chunk and
// low-detail ones beside it.
MapTerrain* TerrainTestRow() {
    TerrainInit();
    MapTerrain* t = TerrainCreate(TerrainRect{0, 0, 4 * 3072, 3072}, 0);
    if (!t)
        return nullptr;
    TerrainSetBudget(t, 2);
    const float camera[3] = {1536, 1536, -600};
    TerrainUpdateCamera(t, camera, 1);
    return t;
}

// The last chunk of that row: low detail, with a model; null when the row was not built so.
TrnChunk* TerrainTestLowChunk(MapTerrain* t) {
    TrnChunk* c = t ? TrnGridGet(&t->runtime->grid, Coord2u{3, 0}) : nullptr;
    return c && c->hasModel && !c->Test(CHUNK_FLAG_HIGH_DETAIL) ? c : nullptr;
}

// A recorder of the materials the map's drawing made for the chunks it drew, over the renderer.
struct TerrainDrawRecorder {
    struct Texture {
        uint32_t format, width, height, levels;
        uintptr_t handle;
    };
    struct Material {
        std::vector<uintptr_t> textures; // as the chunk's plan names them
        std::vector<uint32_t> ops;
        bool valid;
        std::vector<uint32_t> ids; // the renderer's texture ids of the layers
    };
    std::vector<Material> materials;
    // Per drawn chunk, the images of its installed plan as they were before the draw (the
    // drawing drops their bits once it made their textures), with the plan's stamp.
    struct Images {
        Coord2u chunk;
        uint64_t stamp;
        TerrainImage image[TERRAIN_IMAGES];
        std::vector<uint8_t> bits[TERRAIN_IMAGES];
    };
    std::vector<Images> images;

    // Draws the terrain and records, per drawn chunk, the material its model draws with and the
    // textures the chunk's plan gave the drawing for it: the device's first choice, else the
    // layered stand-in. Every chunk with a model is drawn.
    void Draw(MapTerrain* t) {
        CArray<uintptr_t> drawn;
        CArray<TerrainChunkDrawn> chunks;
        TerrainCollectChunks(t, nullptr, &chunks);
        images.clear();
        for (const TerrainChunkDrawn& c : chunks) {
            Images kept{c.coord, 0, {}, {}};
            TerrainChunkImages plan;
            if (!c.hasModel || !TerrainGetChunkImages(t, c.coord, TERRAIN_PLAN_CURRENT, &plan))
                continue;
            kept.stamp = plan.stamp;
            for (uint32_t i = 0; i < TERRAIN_IMAGES; ++i) {
                kept.image[i] = plan.images[i];
                if (plan.images[i].bits)
                    kept.bits[i].assign(plan.images[i].bits,
                                        plan.images[i].bits + plan.images[i].bytes);
            }
            images.push_back(std::move(kept));
        }
        TerrainDrawCollect(t, nullptr, &drawn);
        uint32_t modelled = 0;
        for (const TerrainChunkDrawn& c : chunks) {
            if (!c.hasModel)
                continue;
            ASSERT_LT(modelled, drawn.Count());
            CIGrModel* model = IGrModelFromHandle(reinterpret_cast<HGrModel>(drawn[modelled++]));
            ASSERT_TRUE(model);
            Material m{};
            m.valid =
                model->m_submodel[0].material && IGrMaterialIsValid(model->m_submodel[0].material);
            uint32_t count = 0;
            static TerrainMaterialChoice s_choices[TERRAIN_MATERIAL_CHOICES];
            TerrainLayeredMaterial layered;
            // The renderer shares equal materials: the one made here from the same description
            // is the model's when the drawing took that description.
            uintptr_t expected = 0;
            bool compare = true;
            if (TerrainGetChunkMaterial(t, c.coord, MapGrDrawCaps(), &count, s_choices) && count) {
                TerrainMaterialChoice& first = s_choices[0];
                TerrainDrawRoleTextures(t, c.coord, first.textureCount, first.roles,
                                        first.textures);
                m.textures.assign(first.textures, first.textures + first.textureCount);
                m.ops.assign(first.textureCount, 0);
                compare = !first.programs;
                if (compare)
                    expected = MapGrDrawFromData(first.bytes.Count(), first.bytes.Ptr(),
                                                 first.textureCount, first.textures, 0);
            } else if (TerrainGetChunkLayeredMaterial(t, c.coord, &layered)) {
                TerrainDrawRoleTextures(t, c.coord, layered.count, layered.roles, layered.textures);
                m.textures.assign(layered.textures, layered.textures + layered.count);
                m.ops.assign(layered.ops, layered.ops + layered.count);
                HGrTexture layers[TERRAIN_LAYERED_MAX];
                for (uint32_t i = 0; i < layered.count; ++i)
                    layers[i] = reinterpret_cast<HGrTexture>(layered.textures[i]);
                expected = reinterpret_cast<uintptr_t>(
                    GrMaterialCreate(layered.count, layers, layered.ops, layered.samplerFlags,
                                     layered.coordSets, nullptr, 0, 1));
            }
            if (compare) {
                EXPECT_TRUE(expected);
                EXPECT_EQ(model->m_submodel[0].material,
                          IGrMaterialFromHandle(reinterpret_cast<HGrMaterial>(expected)))
                    << "not the material of the plan's first choice";
            }
            if (expected)
                HandleClose(reinterpret_cast<HANDLE>(expected));
            for (uintptr_t texture : m.textures)
                m.ids.push_back(grtest::IdOf(reinterpret_cast<HANDLE>(texture), GR_KEY_TEXTURE));
            materials.push_back(std::move(m));
        }
        EXPECT_EQ(modelled, drawn.Count());
    }
    TerrainDrawRecorder() { MapDrawInstall(&MapRenderDrawing()); }
    ~TerrainDrawRecorder() { MapDrawInstall(nullptr); }
};

// The map's drawing, where a test asks for it, installed for the test's life, and the device's
// answers about program materials asked afresh: put back however the test ends, so no later
// test finds them.
struct TerrainDrawInstalled {
    explicit TerrainDrawInstalled(bool drawing = false) : drawing(drawing) {
        if (drawing)
            MapDrawInstall(&MapRenderDrawing());
        TerrainDrawResetMaterialChecks();
    }
    ~TerrainDrawInstalled() {
        TerrainDrawResetMaterialChecks();
        if (drawing)
            MapDrawInstall(nullptr);
    }
    TerrainDrawInstalled(const TerrainDrawInstalled&) = delete;
    TerrainDrawInstalled& operator=(const TerrainDrawInstalled&) = delete;
    const bool drawing;
};

class TerrainDrawTest : public grtest::ModelTest {
  protected:
    // An 8 x 8 chunk terrain whose window is 7 chunks wide and moves with the camera; the
    // heights, when given, are set before the chunks' bounds are computed.
    template <class Height = std::nullptr_t>
    static MapTerrain* WindowedTerrain(Height height = nullptr) {
        TerrainInit();
        MapTerrain* t = TerrainCreate(TerrainRect{0, 0, 8 * 3072, 8 * 3072}, 0);
        if (!t)
            return nullptr;
        if constexpr (!std::is_same_v<Height, std::nullptr_t>) {
            for (uint32_t y = 0; y <= t->dims.y; ++y)
                for (uint32_t x = 0; x <= t->dims.x; ++x)
                    t->heights[y * (t->dims.x + 1) + x] = height(x, y);
            TerrainComputeChunkBounds(t);
        }
        TerrainSetViewDistance(t, 6144);
        TerrainSetBudget(t, 2);
        return t;
    }
    // The camera moves and the terrain builds until its queue is empty.
    static void Settle(MapTerrain* t, const float camera[3]) {
        TerrainUpdateCamera(t, camera, 1);
        for (uint32_t i = 0; TerrainQueuedTasks(t) && i < 1000; ++i)
            TerrainUpdate(t, 0);
    }
    // A 2 x 2 chunk terrain at budget 2, in detail for a camera 600 above (x, y).
    static MapTerrain* OverlayTerrain(float x, float y) {
        TerrainInit();
        MapTerrain* t = TerrainCreate(TerrainRect{0, 0, 6144, 6144}, 0);
        if (!t)
            return nullptr;
        TerrainSetBudget(t, 2);
        const float camera[3] = {x, y, -600};
        TerrainUpdateCamera(t, camera, 1);
        return t;
    }
    // The vertices a geoset holds, and their count.
    static const void* GeosetVertices(uintptr_t geoset, uint32_t* count) {
        uint32_t fvf = 0;
        const void* vertices = nullptr;
        IGrGeosetGetVertices(
            IGrGeosetGetId(IGrGeosetFromHandle(reinterpret_cast<HGrGeoset>(geoset))), count,
            &vertices, &fvf);
        return vertices;
    }
    // The camera over the middle of chunk (cx, cy), counted from the terrain's top row.
    static void SettleOver(MapTerrain* t, float cx, float cy) {
        const float camera[3] = {3072.0f * cx + 1536.0f, t->rect.y1 - 3072.0f * cy - 1536.0f,
                                 -600.0f};
        Settle(t, camera);
    }
};

// The real renderer behind the terrain: every chunk of the window gets a model of one
// submodel, which the drawing places on the terrain's layer; in the whole-map display each
// model takes its chunk's quarter of the one texture. Destroying the terrain closes them all.
TEST_F(TerrainDrawTest, ChunksGetRendererModels) {
    const TerrainDrawInstalled installed(true);
    TerrainInit();
    MapTerrain* t = TerrainCreate(TerrainRect{0, 0, 6144, 6144}, 0); // 2 x 2 chunks
    ASSERT_TRUE(t);
    TerrainSetBudget(t, 2);
    const float camera[3] = {100, 6000, -600};
    TerrainUpdateCamera(t, camera, 1);
    CArray<uintptr_t> models;
    TerrainDrawCollect(t, nullptr, &models);
    ASSERT_EQ(models.Count(), 4u);
    for (uintptr_t m : models) {
        CIGrModel* model = IGrModelFromHandle(reinterpret_cast<HGrModel>(m));
        ASSERT_TRUE(model);
        EXPECT_EQ(model->m_submodel.Count(), 1u);
        EXPECT_EQ(model->m_layer, TERRAIN_RENDER_LAYER);
        EXPECT_EQ(model->m_textureTransform.Count(), 0u);
    }
    TerrainSetDisplayMode(t, 1);
    CArray<TerrainChunkDrawn> chunks;
    TerrainCollectChunks(t, nullptr, &chunks);
    models.Clear();
    TerrainDrawCollect(t, nullptr, &models);
    ASSERT_EQ(models.Count(), chunks.Count());
    for (uint32_t i = 0; i < chunks.Count(); ++i) {
        CIGrModel* model = IGrModelFromHandle(reinterpret_cast<HGrModel>(models[i]));
        ASSERT_TRUE(model);
        EXPECT_EQ(model->m_layer, TERRAIN_RENDER_LAYER);
        ASSERT_EQ(model->m_textureTransform.Count(), 1u);
        const GrMatrix& m = model->m_textureTransform[0];
        const Coord2u at = chunks[i].coord;
        EXPECT_FLOAT_EQ(m.m[0][0], 0.5f);
        EXPECT_FLOAT_EQ(m.m[1][1], 0.5f);
        EXPECT_FLOAT_EQ(m.m[0][3], 0.5f * float(at.x) - 1.0f / 128.0f);
        EXPECT_FLOAT_EQ(m.m[1][3], 0.5f * float(at.y) - 1.0f / 128.0f);
    }
    TerrainDestroy(t);
}

// The drawing's chunk materials go with what they were made for: retexturing the window again
// and again swaps them without piling up handles, chunks that leave the window take theirs,
// and destroying the terrain closes the rest.
TEST_F(TerrainDrawTest, ChunkMaterialsGoWithTheirChunks) {
    const TerrainDrawInstalled installed(true);
    const uint32_t before = HandleGetStats().allocCount;
    MapTerrain* t = WindowedTerrain();
    ASSERT_TRUE(t);
    SettleOver(t, 1, 1);
    CArray<uintptr_t> models;
    uint32_t handles[4] = {};
    const uint32_t modes[4] = {3, 0, 3, 0};
    for (uint32_t round = 0; round < 4; ++round) {
        TerrainSetDisplayMode(t, modes[round]);
        TerrainFlush(t);
        models.Clear();
        TerrainDrawCollect(t, nullptr, &models);
        ASSERT_GT(models.Count(), 0u) << round;
        for (uintptr_t m : models) {
            CIGrModel* model = IGrModelFromHandle(reinterpret_cast<HGrModel>(m));
            ASSERT_TRUE(model && model->m_submodel[0].material) << round;
            EXPECT_TRUE(IGrMaterialIsValid(model->m_submodel[0].material)) << round;
        }
        handles[round] = HandleGetStats().allocCount;
        if (round >= 2) {
            EXPECT_EQ(handles[round], handles[round - 2]) << round << ": materials piled up";
        }
    }
    SettleOver(t, 6, 6);
    models.Clear();
    TerrainDrawCollect(t, nullptr, &models);
    SettleOver(t, 1, 1);
    models.Clear();
    TerrainDrawCollect(t, nullptr, &models);
    EXPECT_EQ(HandleGetStats().allocCount, handles[3]) << "the window back where it was";
    TerrainDestroy(t);
    EXPECT_EQ(HandleGetStats().allocCount, before);
}

// The environment texture of shiny ground is the drawing's: named by role, it is the solid
// stand-in of the chunk's detail (made once, kept across settings) while the terrain names no
// file, else the texture of the file the terrain names, made again when the setting moves the
// stamp on and the one before let go. Shiny rounds draw without piling up handles, and
// destroying the terrain closes them all.
TEST_F(TerrainDrawTest, EnvironmentTexturesAreTheDrawings) {
    const TerrainDrawInstalled installed(true);
    const uint32_t before = HandleGetStats().allocCount;
    MapTerrain* t = WindowedTerrain();
    ASSERT_TRUE(t);
    TerrainSetShiny(t, nullptr, 0.5f, 2.0f, 1.0f, 100000.0f);
    SettleOver(t, 1, 1);
    CArray<uintptr_t> models;
    const uint8_t roles[2] = {TERRAIN_TEXTURE_ENVIRONMENT_HIGH, TERRAIN_TEXTURE_ENVIRONMENT_LOW};
    uintptr_t standIns[2] = {};
    uint32_t handles[4] = {};
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(0x1234, path);
    for (uint32_t round = 0; round < 4; ++round) {
        const bool named = round >= 2;
        TerrainSetShiny(t, named ? path : nullptr, 0.5f, 2.0f, 1.0f, 100000.0f);
        TerrainSetDisplayMode(t, 3);
        TerrainFlush(t);
        TerrainSetDisplayMode(t, 0);
        TerrainFlush(t);
        models.Clear();
        TerrainDrawCollect(t, nullptr, &models);
        ASSERT_GT(models.Count(), 0u) << round;
        for (uintptr_t m : models) {
            CIGrModel* model = IGrModelFromHandle(reinterpret_cast<HGrModel>(m));
            ASSERT_TRUE(model && model->m_submodel[0].material) << round;
            EXPECT_TRUE(IGrMaterialIsValid(model->m_submodel[0].material)) << round;
        }
        uintptr_t textures[2] = {};
        const bool made = TerrainDrawRoleTextures(t, Coord2u{1, 1}, 2, roles, textures);
        if (!named) {
            ASSERT_TRUE(made) << round;
            ASSERT_NE(textures[0], textures[1]) << round;
            for (uint32_t i = 0; i < 2; ++i) {
                if (round) {
                    EXPECT_EQ(textures[i], standIns[i]) << "a stand-in made again";
                }
                standIns[i] = textures[i];
                const uint32_t id =
                    grtest::IdOf(reinterpret_cast<HANDLE>(textures[i]), GR_KEY_TEXTURE);
                uint32_t format = 0, bitCount = 0;
                DdiTextureGetFallbackFormat(id, 0, &format, &bitCount);
                EXPECT_EQ(format, 15u) << "one DXT1 block";
            }
        } else {
            // Where the renderer makes the file's texture both details read it.
            if (made) {
                EXPECT_EQ(textures[0], textures[1]) << round;
                EXPECT_NE(textures[0], standIns[0]) << round;
            }
        }
        handles[round] = HandleGetStats().allocCount;
        if (round == 1 || round == 3) {
            EXPECT_EQ(handles[round], handles[round - 1]) << round << ": textures piled up";
        }
    }
    TerrainDestroy(t);
    EXPECT_EQ(HandleGetStats().allocCount, before);
}

// The textures made by role hold the bits the materials expect: the environment's stand-ins
// are one DXT1 block of opaque blue for high detail and of 0x841F for low, the solid texture
// one transparent DXT3 block, and the atlas the terrain's composed image, level by level.
TEST_F(TerrainDrawTest, RoleTexturesHoldTheirBits) {
    const TerrainDrawInstalled installed(true);
    MapTerrain* t = WindowedTerrain();
    ASSERT_TRUE(t);
    TerrainSetShiny(t, nullptr, 0.5f, 2.0f, 1.0f, 100000.0f);
    const char16_t* names[2] = {u"a", u"b"};
    TerrainSetTileTextures(t, 2, names);
    const uint8_t blue[8] = {0x1F, 0x00, 0x1F, 0x00, 0, 0, 0, 0};
    const uint8_t pale[8] = {0x1F, 0x84, 0x1F, 0x84, 0, 0, 0, 0};
    const uint8_t clear[16] = {};
    const struct {
        uint8_t role;
        uint32_t format, blockBytes;
        const uint8_t* block;
    } cases[] = {
        {TERRAIN_TEXTURE_ENVIRONMENT_HIGH, 15, 8, blue},
        {TERRAIN_TEXTURE_ENVIRONMENT_LOW, 15, 8, pale},
        {TERRAIN_TEXTURE_SOLID, 17, 16, clear},
    };
    for (const auto& c : cases) {
        uintptr_t texture = 0;
        ASSERT_TRUE(TerrainDrawRoleTextures(t, Coord2u{0, 0}, 1, &c.role, &texture)) << int(c.role);
        const uint32_t id = grtest::IdOf(reinterpret_cast<HANDLE>(texture), GR_KEY_TEXTURE);
        uint8_t block[16] = {};
        DdiTextureBlt(id, block, c.format, c.blockBytes, 0);
        EXPECT_EQ(0, std::memcmp(block, c.block, c.blockBytes)) << int(c.role);
    }
    uint32_t format = 0, levels = 0;
    Coord2u dims{};
    CArray<uint8_t> bits;
    TerrainComposeAtlas(t, &format, &dims, &levels, &bits);
    const uint8_t role = TERRAIN_TEXTURE_ATLAS;
    uintptr_t atlas = 0;
    ASSERT_TRUE(TerrainDrawRoleTextures(t, Coord2u{0, 0}, 1, &role, &atlas));
    const uint32_t id = grtest::IdOf(reinterpret_cast<HANDLE>(atlas), GR_KEY_TEXTURE);
    size_t offset = 0;
    for (uint32_t l = 0; l < levels; ++l) {
        const uint32_t across = (dims.x >> l) / 4, down = (dims.y >> l) / 4;
        std::vector<uint8_t> level(size_t(across) * down * 16);
        DdiTextureBlt(id, level.data(), format, across * 16, l);
        ASSERT_LE(offset + level.size(), bits.Count()) << l;
        EXPECT_EQ(0, std::memcmp(level.data(), bits.Ptr() + offset, level.size())) << l;
        offset += level.size();
    }
    TerrainDestroy(t);
}

// Two terrains at once each keep their own textures by role: the atlases follow each one's
// tiles, and destroying one closes its textures only, leaving the other's live and its chunks
// drawn; destroying the second closes the rest.
TEST_F(TerrainDrawTest, TwoTerrainsKeepTheirOwnRoleTextures) {
    const TerrainDrawInstalled installed(true);
    const uint32_t before = HandleGetStats().allocCount;
    MapTerrain* a = WindowedTerrain();
    MapTerrain* b = WindowedTerrain();
    ASSERT_TRUE(a && b);
    const char16_t* names[3] = {u"a", u"b", u"c"};
    TerrainSetTileTextures(b, 3, names); // 2 x 2 slots against a's 2 x 1
    const uint8_t roles[4] = {TERRAIN_TEXTURE_ATLAS, TERRAIN_TEXTURE_SOLID,
                              TERRAIN_TEXTURE_ENVIRONMENT_HIGH, TERRAIN_TEXTURE_ENVIRONMENT_LOW};
    uintptr_t ta[4] = {}, tb[4] = {};
    ASSERT_TRUE(TerrainDrawRoleTextures(a, Coord2u{0, 0}, 4, roles, ta));
    ASSERT_TRUE(TerrainDrawRoleTextures(b, Coord2u{0, 0}, 4, roles, tb));
    auto live = [](uintptr_t h) {
        return DdiTextureIsValid(grtest::IdOf(reinterpret_cast<HANDLE>(h), GR_KEY_TEXTURE));
    };
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_NE(ta[i], tb[i]) << i << ": one texture shared by two terrains";
    Coord2u dims{};
    uint32_t levels = 0, flags = 0;
    DdiTextureGetUploadInfo(grtest::IdOf(reinterpret_cast<HANDLE>(tb[0]), GR_KEY_TEXTURE), &dims,
                            &levels, &flags);
    EXPECT_EQ(dims.y, 512u) << "the second terrain's atlas follows its own tiles";
    TerrainDestroy(a);
    SettleOver(b, 1, 1);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_TRUE(live(tb[i])) << i << ": closed with the other terrain";
    uintptr_t again[4] = {};
    ASSERT_TRUE(TerrainDrawRoleTextures(b, Coord2u{0, 0}, 4, roles, again));
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(again[i], tb[i]) << i;
    CArray<uintptr_t> models;
    TerrainDrawCollect(b, nullptr, &models);
    ASSERT_GT(models.Count(), 0u);
    for (uintptr_t m : models) {
        CIGrModel* model = IGrModelFromHandle(reinterpret_cast<HGrModel>(m));
        ASSERT_TRUE(model && model->m_submodel[0].material);
        EXPECT_TRUE(IGrMaterialIsValid(model->m_submodel[0].material));
    }
    TerrainDestroy(b);
    EXPECT_EQ(HandleGetStats().allocCount, before);
}

// The atlas and the solid texture are the drawing's: made at the first material that names
// them, kept while the terrain's tiles stay, and the atlas composed again (its grid of slots
// following the tiles) when they are placed anew, the one before let go. Nothing piles up, and
// destroying the terrain closes them.
TEST_F(TerrainDrawTest, AtlasAndSolidTexturesAreTheDrawings) {
    const TerrainDrawInstalled installed(true);
    const uint32_t before = HandleGetStats().allocCount;
    MapTerrain* t = WindowedTerrain();
    ASSERT_TRUE(t);
    SettleOver(t, 1, 1);
    const uint8_t roles[2] = {TERRAIN_TEXTURE_ATLAS, TERRAIN_TEXTURE_SOLID};
    const char16_t* names[3] = {u"a", u"b", u"c"};
    struct Round {
        uint32_t tiles, across, down;
    } rounds[] = {{0, 2, 1}, {3, 2, 2}, {3, 2, 2}, {1, 2, 1}, {1, 2, 1}};
    uint32_t handles[std::size(rounds)] = {};
    uintptr_t solid = 0;
    CArray<uintptr_t> models;
    for (uint32_t r = 0; r < std::size(rounds); ++r) {
        if (r)
            TerrainSetTileTextures(t, rounds[r].tiles, names);
        TerrainSetDisplayMode(t, r % 2 ? 3 : 0);
        TerrainFlush(t);
        models.Clear();
        TerrainDrawCollect(t, nullptr, &models);
        ASSERT_GT(models.Count(), 0u) << r;
        uintptr_t textures[2] = {};
        ASSERT_TRUE(TerrainDrawRoleTextures(t, Coord2u{1, 1}, 2, roles, textures)) << r;
        Coord2u dims{};
        uint32_t levels = 0, flags = 0, format = 0, bitCount = 0;
        const uint32_t atlas = grtest::IdOf(reinterpret_cast<HANDLE>(textures[0]), GR_KEY_TEXTURE);
        DdiTextureGetUploadInfo(atlas, &dims, &levels, &flags);
        DdiTextureGetFallbackFormat(atlas, 0, &format, &bitCount);
        EXPECT_EQ(format, uint32_t(GR_FORMAT_DXT3)) << r;
        EXPECT_EQ(dims.x, 256 * rounds[r].across) << r;
        EXPECT_EQ(dims.y, 256 * rounds[r].down) << r;
        if (r) {
            EXPECT_EQ(textures[1], solid) << "the solid texture made again";
        }
        solid = textures[1];
        // The lit rounds make the chunks' light maps the unlit ones do not name.
        handles[r] = HandleGetStats().allocCount;
        if (r >= 2) {
            EXPECT_EQ(handles[r], handles[r - 2]) << r << ": textures piled up";
        }
    }
    TerrainDestroy(t);
    EXPECT_EQ(HandleGetStats().allocCount, before);
}

// Chunk textures the drawing cannot make leave their chunks without a material to draw: the
// layered stand-in is not handed to the renderer with a layer missing its texture, so lit
// chunks get no models and unlit ones only over the drawing's own atlas; once textures are made
// again a retexture brings every model back.
TEST_F(TerrainDrawTest, RefusedChunkTexturesLeaveChunksUndrawn) {
    const TerrainDrawInstalled installed(true);
    MapTerrain* t = WindowedTerrain();
    ASSERT_TRUE(t);
    SettleOver(t, 1, 1);
    CArray<uintptr_t> models;
    CArray<TerrainChunkDrawn> chunks;
    TerrainCollectChunks(t, nullptr, &chunks);
    uint32_t withModel = 0;
    for (const TerrainChunkDrawn& c : chunks)
        withModel += c.hasModel;
    ASSERT_GT(withModel, 0u);
    for (uint32_t mode : {0u, 3u}) {
        TerrainSetDisplayMode(t, mode);
        TerrainFlush(t);
        TerrainTestDropImages(t);
        models.Clear();
        TerrainDrawCollect(t, nullptr, &models);
        if (mode == 0) {
            EXPECT_EQ(models.Count(), 0u);
        } else {
            EXPECT_LT(models.Count(), withModel) << "low detail drawn without its colour";
        }
    }
    TerrainSetDisplayMode(t, 0);
    TerrainFlush(t);
    models.Clear();
    TerrainDrawCollect(t, nullptr, &models);
    EXPECT_EQ(models.Count(), withModel);
    for (uintptr_t m : models) {
        CIGrModel* model = IGrModelFromHandle(reinterpret_cast<HGrModel>(m));
        ASSERT_TRUE(model && model->m_submodel[0].material);
        EXPECT_TRUE(IGrMaterialIsValid(model->m_submodel[0].material));
    }
    TerrainDestroy(t);
}

// A chunk's light map is made at the first ask from its newest plan, also for a chunk never
// drawn, and the material takes the same texture. A plan waiting for installation gives the
// chunk's light (the lit test, the ground cover) its own light map at once, bit for bit, while
// the material keeps the installed plan's; once installed the material takes the new plan's
// textures and the ones before are closed. Destroying the terrain closes the rest.
TEST_F(TerrainDrawTest, ChunkTexturesFollowTheNewestPlan) {
    const TerrainDrawInstalled installed(true);
    const uint32_t before = HandleGetStats().allocCount;
    MapTerrain* t = TerrainTestRow();
    TrnChunk* c = TerrainTestLowChunk(t);
    ASSERT_TRUE(c);
    const Coord2u at = c->coord;
    uint32_t level = 9;
    const uintptr_t light = TerrainGetLightMap(t, 32 * at.x + 5, 7, &level);
    ASSERT_TRUE(light) << "made for a chunk not drawn";
    EXPECT_EQ(level, uint32_t(c->texLevel));
    EXPECT_EQ(TerrainGetLightMap(t, 32 * at.x + 9, 30, &level), light) << "made once";
    CArray<uintptr_t> models;
    TerrainDrawCollect(t, nullptr, &models);
    ASSERT_EQ(models.Count(), 4u);
    const uint8_t roles[2] = {TERRAIN_TEXTURE_LIGHT, TERRAIN_TEXTURE_COLOUR};
    uintptr_t textures[2] = {};
    ASSERT_TRUE(TerrainDrawRoleTextures(t, at, 2, roles, textures));
    EXPECT_EQ(textures[0], light) << "the material reads the lit test's light map";
    const uint32_t oldIds[2] = {
        grtest::IdOf(reinterpret_cast<HANDLE>(textures[0]), GR_KEY_TEXTURE),
        grtest::IdOf(reinterpret_cast<HANDLE>(textures[1]), GR_KEY_TEXTURE)};

    // A new plan waits with images of known bits.
    TrnChunkMaterialPlan* plan = new TrnChunkMaterialPlan;
    TrnImageCreate(&plan->light, TRN_FORMAT_DXT5, 8, 2);
    TrnImageCreate(&plan->colour, TRN_FORMAT_DXT1, 8, 2);
    for (uint32_t i = 0; i < plan->light.bits.Count(); ++i)
        plan->light.bits[i] = uint8_t(i * 7 + 1);
    for (uint32_t i = 0; i < plan->colour.bits.Count(); ++i)
        plan->colour.bits[i] = uint8_t(i * 5 + 3);
    const std::vector<uint8_t> lightBits(plan->light.bits.begin(), plan->light.bits.end());
    const std::vector<uint8_t> colourBits(plan->colour.bits.begin(), plan->colour.bits.end());
    TrnChunkSetMaterial(c, plan);
    const uintptr_t newest = TerrainGetLightMap(t, 32 * at.x + 5, 7, &level);
    ASSERT_TRUE(newest);
    EXPECT_NE(newest, light);
    EXPECT_EQ(TerrainTestBits(newest, TRN_FORMAT_DXT5, 8, 2), lightBits);
    HGrTexture held = ZonesClusterLight(reinterpret_cast<uintptr_t>(t), int32_t(at.x), 0);
    ASSERT_TRUE(held);
    EXPECT_EQ(grtest::IdOf(held, GR_KEY_TEXTURE),
              grtest::IdOf(reinterpret_cast<HANDLE>(newest), GR_KEY_TEXTURE));
    HandleClose(held);
    ASSERT_TRUE(TerrainDrawRoleTextures(t, at, 2, roles, textures));
    EXPECT_EQ(textures[0], light) << "the material keeps the installed plan's";

    // Installed: the model's new material reads the new plan's textures; the old ones go.
    TerrainInstallChunk(t, c);
    models.Clear();
    TerrainDrawCollect(t, nullptr, &models);
    ASSERT_EQ(models.Count(), 4u);
    ASSERT_TRUE(TerrainDrawRoleTextures(t, at, 2, roles, textures));
    EXPECT_EQ(textures[0], newest);
    EXPECT_EQ(TerrainTestBits(textures[1], TRN_FORMAT_DXT1, 8, 2), colourBits);
    for (const uint32_t id : oldIds)
        EXPECT_FALSE(DdiTextureIsValid(id)) << "the replaced plan's textures are closed";
    EXPECT_EQ(TerrainGetLightMap(t, 4 * 32 + 1, 7, &level), 0u) << "off the terrain";
    EXPECT_EQ(TerrainGetLightMap(nullptr, 0, 0, &level), 0u);
    EXPECT_EQ(MapGetTerrainLightTexture(0, 0, &level), 0u) << "no current map";
    EXPECT_EQ(level, 0u);
    TerrainDestroy(t);
    EXPECT_EQ(HandleGetStats().allocCount, before);
}

// A plan without a light map takes the installed plan's with it: the drawing no longer hands out
// the texture it made from it, neither to a material nor to the chunk's light, while the model
// keeps drawing the material it has.
TEST_F(TerrainDrawTest, APlanWithoutALightMapTakesTheInstalledOnesAway) {
    const TerrainDrawInstalled installed(true);
    const uint32_t before = HandleGetStats().allocCount;
    MapTerrain* t = TerrainTestRow();
    TrnChunk* c = TerrainTestLowChunk(t);
    ASSERT_TRUE(c);
    CArray<uintptr_t> models;
    TerrainDrawCollect(t, nullptr, &models);
    ASSERT_EQ(models.Count(), 4u);
    const uint8_t role = TERRAIN_TEXTURE_LIGHT;
    uintptr_t light = 0;
    ASSERT_TRUE(TerrainDrawRoleTextures(t, c->coord, 1, &role, &light));

    TrnChunkMaterialPlan* plan = new TrnChunkMaterialPlan;
    TrnImageCreate(&plan->colour, TRN_FORMAT_DXT1, 8, 2);
    TrnChunkSetMaterial(c, plan);
    uintptr_t again = 0;
    EXPECT_FALSE(TerrainDrawRoleTextures(t, c->coord, 1, &role, &again));
    EXPECT_EQ(again, 0u) << "the installed plan's light map is still handed out";
    uint32_t level = 9;
    EXPECT_EQ(TerrainGetLightMap(t, 32 * 3 + 5, 7, &level), 0u);
    EXPECT_EQ(level, 0u);
    EXPECT_FALSE(ZonesClusterLight(reinterpret_cast<uintptr_t>(t), 3, 0));
    models.Clear();
    TerrainDrawCollect(t, nullptr, &models);
    ASSERT_EQ(models.Count(), 4u);
    for (uintptr_t model : models)
        EXPECT_TRUE(IGrMaterialIsValid(
            IGrModelFromHandle(reinterpret_cast<HGrModel>(model))->m_submodel[0].material));
    TerrainDestroy(t);
    EXPECT_EQ(HandleGetStats().allocCount, before);
}

// Two terrains at once keep their own chunk textures: each one's light map holds its own
// ground's light, and destroying one leaves the other's live and read; destroying the second
// closes the rest.
TEST_F(TerrainDrawTest, TwoTerrainsKeepTheirOwnChunkTextures) {
    const TerrainDrawInstalled installed(true);
    const uint32_t before = HandleGetStats().allocCount;
    TerrainInit();
    MapTerrain* a = TerrainCreate(TerrainRect{0, 0, 2 * 3072, 3072}, 0);
    MapTerrain* b = TerrainCreate(TerrainRect{0, 0, 2 * 3072, 3072}, 0);
    ASSERT_TRUE(a && b);
    for (uint8_t& v : b->intensity)
        v = 0; // dark ground: its light maps read 255
    const float camera[3] = {3072, 1536, -600};
    for (MapTerrain* t : {a, b}) {
        TerrainSetBudget(t, 2);
        TerrainUpdateCamera(t, camera, 1);
    }
    uint32_t level = 0;
    const uintptr_t la = TerrainGetLightMap(a, 40, 5, &level),
                    lb = TerrainGetLightMap(b, 40, 5, &level);
    ASSERT_TRUE(la && lb);
    EXPECT_NE(grtest::IdOf(reinterpret_cast<HANDLE>(la), GR_KEY_TEXTURE),
              grtest::IdOf(reinterpret_cast<HANDLE>(lb), GR_KEY_TEXTURE));
    EXPECT_FALSE(TerrainIsPointLit(a, 4000, 1500));
    EXPECT_TRUE(TerrainIsPointLit(b, 4000, 1500));
    TerrainDestroy(a);
    EXPECT_TRUE(DdiTextureIsValid(grtest::IdOf(reinterpret_cast<HANDLE>(lb), GR_KEY_TEXTURE)));
    EXPECT_TRUE(TerrainIsPointLit(b, 4000, 1500));
    EXPECT_EQ(TerrainGetLightMap(b, 40, 5, &level), lb);
    TerrainDestroy(b);
    EXPECT_EQ(HandleGetStats().allocCount, before);
}

// Each chunk's model draws the ground the terrain keeps for it: the geoset holds its vertices
// and indices, after the first build and after the camera's move has rebuilt chunks. A chunk
// that leaves the window takes its model with it; destroying the terrain closes the rest.
TEST_F(TerrainDrawTest, ChunkModelsDrawTheKeptGround) {
    const TerrainDrawInstalled installed(true);
    MapTerrain* t = WindowedTerrain(
        [](uint32_t x, uint32_t y) { return -float((x * 7 + y * 13) % 40) * 25.0f; });
    ASSERT_TRUE(t);
    auto settle = [&](float cx, float cy) { SettleOver(t, cx, cy); };
    // The models in collection order, checked against the ground kept for their chunks.
    auto check = [&](CArray<uintptr_t>* models, CArray<TerrainChunkDrawn>* chunks) {
        models->Clear();
        chunks->Clear();
        TerrainDrawCollect(t, nullptr, models);
        TerrainCollectChunks(t, nullptr, chunks);
        ASSERT_EQ(models->Count(), chunks->Count());
        uint32_t high = 0;
        for (uint32_t i = 0; i < chunks->Count(); ++i) {
            const TerrainChunkDrawn& c = (*chunks)[i];
            SCOPED_TRACE(testing::Message() << c.coord.x << "," << c.coord.y);
            CIGrModel* model = IGrModelFromHandle(reinterpret_cast<HGrModel>((*models)[i]));
            ASSERT_TRUE(model);
            ASSERT_EQ(model->m_submodel.Count(), 1u);
            TerrainChunkGeometry g;
            ASSERT_TRUE(TerrainGetChunkGeometry(t, c.coord, &g));
            const uint32_t id = model->m_submodel[0].geosetId;
            uint32_t count = 0, fvf = 0, indexCount = 0, used = 0;
            const void* vertices = nullptr;
            const uint16_t* indices = nullptr;
            IGrGeosetGetVertices(id, &count, &vertices, &fvf);
            IGrGeosetGetIndices(id, &indexCount, &indices, &used);
            EXPECT_EQ(fvf, g.fvf);
            ASSERT_EQ(count, g.vertexCount);
            EXPECT_EQ(std::memcmp(vertices, g.vertices, size_t(count) * g.stride), 0);
            ASSERT_EQ(indexCount, g.indexCount);
            ASSERT_GT(indexCount, 0u);
            EXPECT_EQ(std::memcmp(indices, g.indices, indexCount * 2u), 0);
            if (g.fvf == TERRAIN_FVF_LOW) {
                EXPECT_EQ(used, g.verticesUsed);
            }
            high += g.fvf == TERRAIN_FVF_HIGH;
        }
        EXPECT_GT(high, 0u);
    };
    settle(0, 0);
    CArray<uintptr_t> models;
    CArray<TerrainChunkDrawn> chunks;
    check(&models, &chunks);
    ASSERT_EQ(chunks.Count(), 16u); // the window's corner: 4 x 4 chunks
    ASSERT_TRUE(chunks[0].coord.x == 0 && chunks[0].coord.y == 0);
    ASSERT_TRUE(chunks[5].coord.x == 1 && chunks[5].coord.y == 1);
    // Held here too: the drawing's reference goes when the chunk leaves the window.
    HANDLE corner = HandleDuplicate(reinterpret_cast<HANDLE>(models[0]));
    HANDLE kept = HandleDuplicate(reinterpret_cast<HANDLE>(models[5]));
    CIGrModel* cornerModel = IGrModelFromHandle(static_cast<HGrModel>(corner));
    CIGrModel* keptModel = IGrModelFromHandle(static_cast<HGrModel>(kept));
    const int32_t cornerRefs = cornerModel->GetRefCount();
    const int32_t keptRefs = keptModel->GetRefCount();
    // A second frame over the same ground draws the same models.
    CArray<uintptr_t> again;
    TerrainDrawCollect(t, nullptr, &again);
    ASSERT_EQ(again.Count(), models.Count());
    for (uint32_t i = 0; i < models.Count(); ++i)
        EXPECT_EQ(again[i], models[i]);
    settle(3, 3); // the window now runs from chunk 0 to 6 each way
    check(&models, &chunks);
    EXPECT_EQ(chunks.Count(), 49u);
    settle(6, 6); // chunks 0 .. 2 leave
    check(&models, &chunks);
    EXPECT_EQ(cornerModel->GetRefCount(), cornerRefs - 1) << "the drawing let the chunk go";
    HandleClose(corner);
    EXPECT_EQ(TerrainChunkModelStamp(t, Coord2u{1, 1}), 0u);
    EXPECT_EQ(keptModel->GetRefCount(), keptRefs - 1);
    HandleClose(kept);
    TerrainDestroy(t);
}

// A chunk retriangulated over the same vertices keeps its model and its geoset, which takes
// the new indices in place; whatever changed, each drawn geoset holds the kept triangles.
TEST_F(TerrainDrawTest, RetriangulatedChunksUpdateTheirGeosetInPlace) {
    const TerrainDrawInstalled installed(true);
    MapTerrain* t = WindowedTerrain([](uint32_t x, uint32_t y) {
        return -400.0f - 300.0f * std::sin(0.05f * float(x)) * std::cos(0.04f * float(y));
    });
    ASSERT_TRUE(t);
    struct Seen {
        TerrainChunkDrawn chunk;
        uintptr_t model;
        uint32_t geoset;
        std::vector<uint16_t> indices;
    };
    std::map<uint64_t, Seen> last;
    uint32_t inPlace = 0;
    // The camera climbs and comes down over the middle, then moves off: the far chunks' level
    // of detail follows it.
    const float path[][3] = {{12288, 12288, -600},  {12288, 12288, -2500}, {12288, 12288, -6000},
                             {12288, 12288, -1500}, {12288, 12288, -600},  {13000, 11000, -900},
                             {14500, 9500, -3000},  {16000, 8000, -700}};
    for (uint32_t step = 0; step < std::size(path); ++step) {
        Settle(t, path[step]);
        CArray<uintptr_t> models;
        CArray<TerrainChunkDrawn> chunks;
        TerrainDrawCollect(t, nullptr, &models);
        TerrainCollectChunks(t, nullptr, &chunks);
        ASSERT_EQ(models.Count(), chunks.Count());
        std::map<uint64_t, Seen> now;
        for (uint32_t i = 0; i < chunks.Count(); ++i) {
            const TerrainChunkDrawn& c = chunks[i];
            SCOPED_TRACE(testing::Message() << step << ": " << c.coord.x << "," << c.coord.y);
            CIGrModel* model = IGrModelFromHandle(reinterpret_cast<HGrModel>(models[i]));
            ASSERT_TRUE(model);
            const uint32_t geoset = model->m_submodel[0].geosetId;
            TerrainChunkGeometry g;
            ASSERT_TRUE(TerrainGetChunkGeometry(t, c.coord, &g));
            uint32_t indexCount = 0, used = 0;
            const uint16_t* indices = nullptr;
            IGrGeosetGetIndices(geoset, &indexCount, &indices, &used);
            ASSERT_EQ(indexCount, g.indexCount);
            EXPECT_EQ(std::memcmp(indices, g.indices, indexCount * 2u), 0);
            const uint64_t key = uint64_t(c.coord.y) << 32 | c.coord.x;
            const auto before = last.find(key);
            if (before != last.end() && before->second.chunk.modelStamp == c.modelStamp &&
                before->second.chunk.vertexStamp == c.vertexStamp &&
                before->second.chunk.indexStamp != c.indexStamp) {
                EXPECT_EQ(models[i], before->second.model);
                EXPECT_EQ(geoset, before->second.geoset);
                inPlace += before->second.indices !=
                           std::vector<uint16_t>(g.indices, g.indices + g.indexCount);
            }
            now[key] = Seen{c, models[i], geoset,
                            std::vector<uint16_t>(g.indices, g.indices + g.indexCount)};
        }
        last = std::move(now);
    }
    EXPECT_GT(inPlace, 0u) << "no chunk was retriangulated alone";
    TerrainDestroy(t);
}

// The debug ridges: while the terrain's debug flag is on, each chunk's model is followed by
// a model of its ridges (two along its top and left edges, two more along its middle next to
// the outer ring), each a solid translucent colour on the terrain's layer. The ridges' model is
// kept while the chunk's ground stays, made again when it changes, and goes with the flag.
TEST_F(TerrainDrawTest, DebugRidgesFollowTheFlagAndTheGround) {
    const TerrainDrawInstalled installed(true);
    TerrainInit();
    MapTerrain* t = TerrainCreate(TerrainRect{0, 0, 12288, 12288}, 0); // 4 x 4 chunks
    ASSERT_TRUE(t);
    TerrainSetBudget(t, 2);
    const float far[3] = {10752, 1536, -600};
    TerrainUpdateCamera(t, far, 1);
    t->debug = 1;
    CArray<uintptr_t> models;
    TerrainDrawCollect(t, nullptr, &models);
    CArray<TerrainChunkDrawn> chunks;
    TerrainCollectChunks(t, nullptr, &chunks);
    ASSERT_EQ(chunks.Count(), 16u);
    ASSERT_EQ(models.Count(), 32u);
    // A submodel names its material by the textures it draws; a solid texture is told by its
    // first texel as the renderer stores it.
    auto texel = [](uint32_t texture) {
        Coord2u dims{0, 0};
        uint32_t levels = 0, flags = 0;
        DdiTextureGetUploadInfo(texture, &dims, &levels, &flags);
        std::vector<uint32_t> texels(size_t(dims.x) * dims.y);
        DdiTextureBlt(texture, texels.data(), GR_FORMAT_ARGB8888, dims.x * 4, 0);
        return texels.empty() ? 0u : texels[0];
    };
    auto colourOf = [&](uint32_t collage) {
        uint32_t count = 0;
        const uint32_t* ids = nullptr;
        IGrCollageGetTextures(collage, &count, &ids);
        return count == 1 ? texel(ids[0]) : 0u;
    };
    auto solid = [&](uint32_t colour) {
        HGrTexture t = GrTextureCreateSolidColor(&colour);
        const uint32_t stored = texel(grtest::IdOf(t, GR_KEY_TEXTURE));
        HandleClose(t);
        return stored;
    };
    ASSERT_NE(solid(0x6000FF00), solid(0x600F0FFF));
    std::map<uint64_t, std::pair<uint64_t, HANDLE>> kept; // chunk -> stamp, its ridges
    for (uint32_t i = 0; i < chunks.Count(); ++i) {
        const TerrainChunkDrawn& c = chunks[i];
        CIGrModel* chunk = IGrModelFromHandle(reinterpret_cast<HGrModel>(models[2 * i]));
        ASSERT_TRUE(chunk && c.hasModel);
        EXPECT_EQ(chunk->m_submodel.Count(), 1u);
        EXPECT_EQ(chunk->m_layer, TERRAIN_RENDER_LAYER);
        CIGrModel* ridges = IGrModelFromHandle(reinterpret_cast<HGrModel>(models[2 * i + 1]));
        ASSERT_TRUE(ridges);
        EXPECT_EQ(ridges->m_layer, TERRAIN_RENDER_LAYER);
        const bool middle = c.coord.x >= 1 && c.coord.x <= 2 && c.coord.y >= 1 && c.coord.y <= 2;
        ASSERT_EQ(ridges->m_submodel.Count(), middle ? 4u : 2u);
        EXPECT_EQ(colourOf(ridges->m_submodel[0].materialId), solid(0x6000FF00));
        if (middle) {
            EXPECT_EQ(colourOf(ridges->m_submodel[3].materialId), solid(0x600F0FFF));
        }
        uint32_t indexCount = 0, used = 0;
        const uint16_t* indices = nullptr;
        IGrGeosetGetIndices(ridges->m_submodel[0].geosetId, &indexCount, &indices, &used);
        EXPECT_EQ(indexCount, 32u * 12);
        kept[uint64_t(c.coord.y) << 32 | c.coord.x] = {
            c.stamp, HandleDuplicate(reinterpret_cast<HANDLE>(models[2 * i + 1]))};
    }
    // Another frame over the same ground shows the same ridges.
    CArray<uintptr_t> again;
    TerrainDrawCollect(t, nullptr, &again);
    ASSERT_EQ(again.Count(), 32u);
    for (uint32_t i = 0; i < chunks.Count(); ++i)
        EXPECT_EQ(again[2 * i + 1], models[2 * i + 1]);
    // The camera moves to the other corner: chunks whose ground changed get new ridges, the
    // others keep theirs (the ones held stay alive, so a new model cannot reuse their place).
    const float near[3] = {1536, 10752, -600};
    TerrainUpdateCamera(t, near, 1);
    again.Clear();
    chunks.Clear();
    TerrainDrawCollect(t, nullptr, &again);
    TerrainCollectChunks(t, nullptr, &chunks);
    ASSERT_EQ(again.Count(), 2 * chunks.Count());
    uint32_t remade = 0;
    for (uint32_t i = 0; i < chunks.Count(); ++i) {
        const auto it = kept.find(uint64_t(chunks[i].coord.y) << 32 | chunks[i].coord.x);
        if (it == kept.end())
            continue;
        const bool same = IGrModelFromHandle(reinterpret_cast<HGrModel>(again[2 * i + 1])) ==
                          IGrModelFromHandle(static_cast<HGrModel>(it->second.second));
        EXPECT_EQ(same, chunks[i].stamp == it->second.first) << i;
        remade += !same;
    }
    EXPECT_GT(remade, 0u);
    for (auto& [key, held] : kept)
        HandleClose(held.second);
    // Without the flag only the chunks' models are drawn.
    t->debug = 0;
    again.Clear();
    TerrainDrawCollect(t, nullptr, &again);
    EXPECT_EQ(again.Count(), chunks.Count());
    t->debug = 1;
    TerrainDrawCollect(t, nullptr, &again);
    TerrainDestroy(t);
}

// The debug ridges of a chunk that leaves the window go with it, even on a frame that shows
// nothing, while the flag stays on; a chunk still in the window keeps its ridges unseen.
TEST_F(TerrainDrawTest, DebugRidgesGoWithChunksThatLeaveTheWindow) {
    const TerrainDrawInstalled installed(true);
    MapTerrain* t = WindowedTerrain();
    ASSERT_TRUE(t);
    auto settle = [&](float cx, float cy) { SettleOver(t, cx, cy); };
    t->debug = 1;
    settle(0, 0);
    CArray<uintptr_t> models;
    TerrainDrawCollect(t, nullptr, &models);
    CArray<TerrainChunkDrawn> chunks;
    TerrainCollectChunks(t, nullptr, &chunks);
    ASSERT_EQ(chunks.Count(), 16u);
    ASSERT_EQ(models.Count(), 32u);
    ASSERT_TRUE(chunks[0].coord.x == 0 && chunks[0].coord.y == 0);
    // Held here too, so the count shows whether the drawing still holds its reference.
    HANDLE corner = HandleDuplicate(reinterpret_cast<HANDLE>(models[1]));
    CIGrModel* cornerRidges = IGrModelFromHandle(static_cast<HGrModel>(corner));
    ASSERT_TRUE(cornerRidges);
    const int32_t refs = cornerRidges->GetRefCount();
    // A frame that shows no chunk keeps the ridges of the chunks still in the window.
    const uint32_t none[25] = {};
    models.Clear();
    TerrainDrawCollect(t, none, &models);
    EXPECT_EQ(models.Count(), 0u);
    EXPECT_EQ(cornerRidges->GetRefCount(), refs);
    // The camera goes to the far corner: the first chunks leave the window, and the next frame
    // lets their ridges go though it shows nothing.
    settle(7, 7);
    chunks.Clear();
    TerrainCollectChunks(t, nullptr, &chunks);
    ASSERT_EQ(chunks.Count(), 16u);
    EXPECT_EQ(chunks[0].coord.x, 4u);
    models.Clear();
    TerrainDrawCollect(t, none, &models);
    EXPECT_EQ(models.Count(), 0u);
    EXPECT_EQ(cornerRidges->GetRefCount(), refs - 1) << "the drawing let the chunk's ridges go";
    HandleClose(corner);
    // Coming back makes them again, one model per chunk.
    settle(0, 0);
    models.Clear();
    TerrainDrawCollect(t, nullptr, &models);
    EXPECT_EQ(models.Count(), 32u);
    TerrainDestroy(t);
}

// An overlay's geoset holds the terrain's triangles under the shape, positions only, and is
// made again only when they change; a shape with nothing under it releases it.
TEST_F(TerrainDrawTest, OverlayGeosetFollowsTheDrawnTriangles) {
    const TerrainDrawInstalled installed;
    MapTerrain* t = OverlayTerrain(1536, 4608);
    ASSERT_TRUE(t);
    const TerrainCircle disc{1536, 4608, 500};
    CArray<Coord3f> expected;
    TerrainQueryCircleTriangles(t, disc, &expected);
    ASSERT_GT(expected.Count(), 0u);
    uintptr_t geoset = 0;
    uint32_t key = 0;
    EXPECT_TRUE(TerrainDrawCircleGeometry(t, disc, &geoset, &key));
    ASSERT_TRUE(geoset);
    CIGrGeoset* g = IGrGeosetFromHandle(reinterpret_cast<HGrGeoset>(geoset));
    ASSERT_TRUE(g);
    uint32_t count = 0, fvf = 0;
    const void* vertices = nullptr;
    IGrGeosetGetVertices(IGrGeosetGetId(g), &count, &vertices, &fvf);
    EXPECT_EQ(fvf, 1u);
    ASSERT_EQ(count, expected.Count());
    EXPECT_EQ(std::memcmp(vertices, expected.Ptr(), expected.Bytes()), 0);

    const uint32_t handles = HandleGetStats().allocCount;
    const uintptr_t first = geoset;
    EXPECT_FALSE(TerrainDrawCircleGeometry(t, disc, &geoset, &key));
    EXPECT_EQ(geoset, first);
    // Another shape: the old geoset goes as the new one comes.
    const Coord2f quad[4] = {{100, 100}, {900, 100}, {900, 900}, {100, 900}};
    EXPECT_TRUE(TerrainDrawQuadGeometry(t, quad, &geoset, &key));
    EXPECT_TRUE(geoset);
    EXPECT_EQ(HandleGetStats().allocCount, handles);
    // Off the map, and radius 0: none, and changed.
    EXPECT_TRUE(TerrainDrawCircleGeometry(t, TerrainCircle{-9000, -9000, 100}, &geoset, &key));
    EXPECT_EQ(geoset, 0u);
    EXPECT_EQ(HandleGetStats().allocCount, handles - 1);
    EXPECT_TRUE(TerrainDrawCircleGeometry(t, disc, &geoset, &key));
    EXPECT_TRUE(geoset);
    EXPECT_TRUE(TerrainDrawCircleGeometry(t, TerrainCircle{1536, 4608, 0}, &geoset, &key));
    EXPECT_EQ(geoset, 0u);
    EXPECT_EQ(HandleGetStats().allocCount, handles - 1);
    TerrainDestroy(t);
}

// A moved shape that covers as many triangles, at other places: the geoset follows its
// vertices, not their count; the same triangles again keep it.
TEST_F(TerrainDrawTest, OverlayGeosetFollowsAMoveThatKeepsTheCount) {
    const TerrainDrawInstalled installed;
    MapTerrain* t = OverlayTerrain(1536, 4608);
    ASSERT_TRUE(t);
    const TerrainCircle here{1556, 4628, 50};
    CArray<Coord3f> a, b;
    TerrainQueryCircleTriangles(t, here, &a);
    ASSERT_GT(a.Count(), 0u);
    // The first step along x onto other triangles, as many of them.
    TerrainCircle next = here;
    for (float dx = 8; dx <= 2048; dx += 8) {
        next.x = here.x + dx;
        TerrainQueryCircleTriangles(t, next, &b);
        if (b.Count() == a.Count() && std::memcmp(a.Ptr(), b.Ptr(), a.Bytes()))
            break;
    }
    ASSERT_EQ(a.Count(), b.Count());
    ASSERT_NE(std::memcmp(a.Ptr(), b.Ptr(), a.Bytes()), 0);

    uintptr_t geoset = 0;
    uint32_t key = 0;
    ASSERT_TRUE(TerrainDrawCircleGeometry(t, here, &geoset, &key));
    EXPECT_FALSE(TerrainDrawCircleGeometry(t, here, &geoset, &key));
    EXPECT_TRUE(TerrainDrawCircleGeometry(t, next, &geoset, &key));
    ASSERT_TRUE(geoset);
    uint32_t count = 0;
    const void* vertices = GeosetVertices(geoset, &count);
    ASSERT_EQ(count, b.Count());
    EXPECT_EQ(std::memcmp(vertices, b.Ptr(), b.Bytes()), 0);
    EXPECT_FALSE(TerrainDrawCircleGeometry(t, next, &geoset, &key));
    HandleClose(reinterpret_cast<HANDLE>(geoset));
    TerrainDestroy(t);
}

// One geoset indexes at most 16K vertices: a shape over more gets none rather than a cut one,
// and the geoset held before goes; a shape within the limit gets one again.
TEST_F(TerrainDrawTest, OverlayGeosetOverTheVertexLimitIsNone) {
    const TerrainDrawInstalled installed;
    MapTerrain* t = OverlayTerrain(3072, 3072);
    ASSERT_TRUE(t);
    const TerrainCircle small{3072, 3072, 300}, all{3072, 3072, 5000};
    CArray<Coord3f> triangles;
    TerrainQueryCircleTriangles(t, all, &triangles);
    const uint32_t over = triangles.Count();
    ASSERT_GE(over, 16u * 1024);
    // A small disc stays well within it.
    TerrainQueryCircleTriangles(t, small, &triangles);
    ASSERT_GT(triangles.Count(), 0u);
    ASSERT_LT(triangles.Count(), 16u * 1024);

    uintptr_t geoset = 0;
    uint32_t key = 0;
    ASSERT_TRUE(TerrainDrawCircleGeometry(t, small, &geoset, &key));
    ASSERT_TRUE(geoset);
    const uint32_t handles = HandleGetStats().allocCount;
    EXPECT_TRUE(TerrainDrawCircleGeometry(t, all, &geoset, &key));
    EXPECT_EQ(geoset, 0u);
    EXPECT_EQ(HandleGetStats().allocCount, handles - 1);
    EXPECT_TRUE(TerrainDrawCircleGeometry(t, small, &geoset, &key));
    ASSERT_TRUE(geoset);
    uint32_t count = 0;
    GeosetVertices(geoset, &count);
    EXPECT_EQ(count, triangles.Count());
    HandleClose(reinterpret_cast<HANDLE>(geoset));
    TerrainDestroy(t);
}

} // namespace

namespace {

class TerrainDrawTextureTest : public grtest::ModelTest {
  protected:
    void SetUp() override {
        grtest::ModelTest::SetUp();
        IGrTextureInstall();
    }
};

// Every chunk's material is a renderer material over renderer textures: DXT5 light maps of the
// chunk's level, DXT1 colour for low detail, the DXT3 atlas for high detail; in the overlay and
// unlit modes the last layer changes. Without a device the lit modes draw stored materials.
TEST_F(TerrainDrawTextureTest, ChunksDrawTexturedInEveryDisplayMode) {
    TerrainDrawRecorder recorder;
    MapTerrain* t = TerrainTestRow();
    ASSERT_TRUE(t);
    recorder.Draw(t);
    ASSERT_FALSE(recorder.materials.empty());
    // What the renderer made of a texture a material names.
    auto textureOf = [&](const TerrainDrawRecorder::Material&,
                         uintptr_t h) -> TerrainDrawRecorder::Texture {
        TerrainDrawRecorder::Texture t{0, 0, 0, 0, 0};
        const uint32_t id = grtest::IdOf(reinterpret_cast<HANDLE>(h), GR_KEY_TEXTURE);
        uint32_t flags = 0, bitCount = 0;
        Coord2u dims{};
        if (!h || !id || !DdiTextureGetFallbackFormat(id, 0, &t.format, &bitCount))
            return t;
        DdiTextureGetUploadInfo(id, &dims, &t.levels, &flags);
        t.handle = h;
        t.width = dims.x;
        t.height = dims.y;
        return t;
    };
    // Each drawn chunk's colour texture and light map hold its installed plan's images, level by
    // level; the renderer completes the chain below the 4 x 4 level the terrain builds down to.
    ASSERT_EQ(recorder.images.size(), 4u);
    for (const auto& kept : recorder.images) {
        uintptr_t textures[2] = {};
        const uint8_t roles[2] = {TERRAIN_TEXTURE_LIGHT, TERRAIN_TEXTURE_COLOUR};
        const bool low = kept.image[TERRAIN_IMAGE_COLOUR].side != 0;
        EXPECT_TRUE(TerrainDrawRoleTextures(t, kept.chunk, low ? 2 : 1, roles, textures));
        for (uint32_t i = 0; i < (low ? 2u : 1u); ++i) {
            const uint32_t image = i ? TERRAIN_IMAGE_COLOUR : TERRAIN_IMAGE_LIGHT;
            const TerrainImage& made = kept.image[image];
            ASSERT_FALSE(kept.bits[image].empty()) << "the drawing had made it already";
            const auto texture = textureOf({}, textures[i]);
            EXPECT_EQ(texture.format, made.format);
            EXPECT_EQ(texture.width, made.side);
            EXPECT_EQ(texture.height, made.side);
            EXPECT_GE(texture.levels, made.levels);
            EXPECT_EQ(TerrainTestBits(textures[i], made.format, made.side, made.levels),
                      kept.bits[image])
                << kept.chunk.x << " " << image;
        }
        // Once made, the plan lets its bits go and keeps the image's description.
        TerrainChunkImages now;
        ASSERT_TRUE(TerrainGetChunkImages(t, kept.chunk, TERRAIN_PLAN_CURRENT, &now));
        EXPECT_EQ(now.stamp, kept.stamp);
        EXPECT_EQ(now.images[TERRAIN_IMAGE_LIGHT].bits, nullptr);
        EXPECT_EQ(now.images[TERRAIN_IMAGE_LIGHT].side, kept.image[TERRAIN_IMAGE_LIGHT].side);
    }
    uint32_t high = 0, low = 0;
    for (const auto& m : recorder.materials) {
        ASSERT_EQ(m.textures.size(), 2u);
        EXPECT_TRUE(m.valid);
        const auto first = textureOf(m, m.textures[0]);
        const auto last = textureOf(m, m.textures.back());
        ASSERT_TRUE(first.handle && last.handle);
        EXPECT_EQ(last.format, uint32_t(GR_FORMAT_DXT5));
        if (first.format != uint32_t(GR_FORMAT_DXT1)) {
            ++high;
            EXPECT_EQ(first.format, uint32_t(GR_FORMAT_DXT3));
            EXPECT_EQ(last.width, 256u);
        } else {
            ++low;
            EXPECT_EQ(first.format, uint32_t(GR_FORMAT_DXT1));
            EXPECT_EQ(first.width, last.width * 4);
        }
    }
    EXPECT_GT(high, 0u);
    EXPECT_GT(low, 0u);

    const uintptr_t overlay = TerrainTestTexture();
    const uint32_t overlayId = grtest::IdOf(reinterpret_cast<HANDLE>(overlay), GR_KEY_TEXTURE);
    TerrainSetOverlayTexture(t, overlay);
    TerrainTestClose(overlay); // the terrain keeps a duplicate
    TerrainFlush(t); // the retexture that the new overlay asked for, still in mode 0
    for (uint32_t mode : {1u, 3u}) {
        recorder.materials.clear();
        TerrainSetDisplayMode(t, mode);
        TerrainFlush(t);
        recorder.Draw(t);
        ASSERT_FALSE(recorder.materials.empty());
        for (const auto& m : recorder.materials) {
            ASSERT_FALSE(m.textures.empty()) << mode;
            EXPECT_TRUE(m.valid) << mode;
            // The terrain draws the overlay it was given.
            if (mode == 1)
                EXPECT_EQ(m.ids.back(), overlayId);
            else
                EXPECT_EQ(textureOf(m, m.textures.back()).width, 4u);
        }
    }
    EXPECT_EQ(recorder.materials.size(), 4u) << "every chunk drawn with its material";
    TerrainDestroy(t);
}

// A chunk whose material changes in place keeps its model, which draws the new material.
TEST_F(TerrainDrawTextureTest, ChunkModelsFollowTheirMaterialInPlace) {
    const TerrainDrawInstalled installed(true);
    MapTerrain* t = TerrainTestRow();
    ASSERT_TRUE(t);
    // Each drawn model's submodel against the collage of the material the drawing made.
    std::vector<const CIGrMaterial*> materials, materialsAgain;
    auto draw = [&](std::vector<uintptr_t>* models, std::vector<uint64_t>* stamps,
                    std::vector<const CIGrMaterial*>* drawnMaterials) {
        CArray<uintptr_t> drawn;
        CArray<TerrainChunkDrawn> chunks;
        TerrainDrawCollect(t, nullptr, &drawn);
        TerrainCollectChunks(t, nullptr, &chunks);
        ASSERT_EQ(drawn.Count(), chunks.Count());
        ASSERT_EQ(chunks.Count(), 4u);
        models->assign(drawn.begin(), drawn.end());
        stamps->clear();
        for (uint32_t i = 0; i < chunks.Count(); ++i) {
            CIGrModel* model = IGrModelFromHandle(reinterpret_cast<HGrModel>(drawn[i]));
            ASSERT_TRUE(model && model->m_submodel[0].material);
            GrMaterialDrawInfo info{};
            IGrMaterialGetDrawInfo(model->m_submodel[0].material, &info);
            EXPECT_EQ(model->m_submodel[0].materialId, info.collageId) << i;
            drawnMaterials->push_back(model->m_submodel[0].material);
            stamps->push_back(chunks[i].modelStamp);
            stamps->push_back(chunks[i].materialStamp);
        }
    };
    std::vector<uintptr_t> models, again;
    std::vector<uint64_t> stamps, stampsAgain;
    draw(&models, &stamps, &materials);
    TerrainSetDisplayMode(t, 3);
    TerrainFlush(t);
    draw(&again, &stampsAgain, &materialsAgain);
    ASSERT_EQ(materialsAgain.size(), 4u);
    uint32_t swapped = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        if (stampsAgain[2 * i] != stamps[2 * i])
            continue;
        EXPECT_EQ(again[i], models[i]) << i;
        const bool changed = stampsAgain[2 * i + 1] != stamps[2 * i + 1];
        swapped += changed;
        EXPECT_EQ(materialsAgain[i] != materials[i], changed) << i;
    }
    EXPECT_GT(swapped, 0u) << "no material changed in place";
    TerrainDestroy(t);
}

// A chunk whose new material cannot be made (the drawing cannot make its plan's textures) keeps
// its model and the material it draws; the next plan with textures replaces it in place.
TEST_F(TerrainDrawTextureTest, ChunkModelsKeepTheirMaterialWhereANewOneIsRefused) {
    TerrainDrawRecorder recorder;
    MapTerrain* t = TerrainTestRow();
    ASSERT_TRUE(t);
    auto draw = [&](std::vector<uintptr_t>* models, std::vector<const CIGrMaterial*>* drawn) {
        CArray<uintptr_t> made;
        TerrainDrawCollect(t, nullptr, &made);
        ASSERT_EQ(made.Count(), 4u);
        models->assign(made.begin(), made.end());
        drawn->clear();
        for (uintptr_t m : made) {
            CIGrModel* model = IGrModelFromHandle(reinterpret_cast<HGrModel>(m));
            ASSERT_TRUE(model && model->m_submodel[0].material);
            EXPECT_TRUE(IGrMaterialIsValid(model->m_submodel[0].material));
            drawn->push_back(model->m_submodel[0].material);
        }
    };
    std::vector<uintptr_t> models, again;
    std::vector<const CIGrMaterial*> materials, materialsAgain;
    draw(&models, &materials);
    // Every plan of this mode names a chunk texture (unlit ones may draw over the drawing's own
    // atlas and solid texture alone).
    TerrainSetDisplayMode(t, 1);
    TerrainFlush(t);
    TerrainTestDropImages(t);
    draw(&again, &materialsAgain);
    EXPECT_EQ(again, models);
    EXPECT_EQ(materialsAgain, materials) << "the refused material replaced the one drawn";
    TerrainSetDisplayMode(t, 0);
    TerrainFlush(t);
    draw(&again, &materialsAgain);
    EXPECT_EQ(again, models);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_NE(materialsAgain[i], materials[i]) << i;
    TerrainDestroy(t);
}

// Chunk textures the drawing cannot make leave their chunks without a colour texture or light
// map: the drawing makes no material over a missing texture (the renderer cannot take one), so
// those chunks are not drawn, nor lit; once textures are made again, the plans installed in
// place give every chunk its model.
TEST_F(TerrainDrawTextureTest, ChunksWithoutTexturesWaitForTheirNextPlan) {
    TerrainDrawRecorder recorder;
    const uint32_t handles = HandleGetStats().allocCount;
    MapTerrain* t = TerrainTestRow();
    ASSERT_TRUE(t);
    CArray<TerrainChunkDrawn> chunks;
    TerrainCollectChunks(t, nullptr, &chunks);
    ASSERT_EQ(chunks.Count(), 4u);
    CArray<uintptr_t> drawn;
    for (uint32_t mode : {0u, 1u, 3u, 4u}) {
        TerrainSetDisplayMode(t, mode);
        TerrainFlush(t);
        TerrainTestDropImages(t);
        drawn.Clear();
        TerrainDrawCollect(t, nullptr, &drawn);
        uint32_t level = 9;
        EXPECT_EQ(TerrainGetLightMap(t, 40, 5, &level), 0u) << mode;
        EXPECT_EQ(level, 0u);
        EXPECT_FALSE(TerrainIsPointLit(t, 4000, 1500)) << mode;
        // Unlit high detail draws over the drawing's own atlas and solid texture alone.
        if (mode < 3)
            EXPECT_EQ(drawn.Count(), 0u) << mode;
        else
            EXPECT_LT(drawn.Count(), 4u) << mode << ": low detail drawn without its colour";
        for (uintptr_t m : drawn) {
            CIGrModel* model = IGrModelFromHandle(reinterpret_cast<HGrModel>(m));
            ASSERT_TRUE(model && model->m_submodel[0].material) << mode;
            EXPECT_TRUE(IGrMaterialIsValid(model->m_submodel[0].material)) << mode;
        }
    }
    TerrainSetDisplayMode(t, 0);
    TerrainFlush(t);
    drawn.Clear();
    TerrainDrawCollect(t, nullptr, &drawn);
    ASSERT_EQ(drawn.Count(), 4u) << "the plans installed in place give the chunks their models";
    for (uint32_t i = 0; i < drawn.Count(); ++i) {
        CIGrModel* model = IGrModelFromHandle(reinterpret_cast<HGrModel>(drawn[i]));
        ASSERT_TRUE(model && model->m_submodel[0].material) << i;
        EXPECT_TRUE(IGrMaterialIsValid(model->m_submodel[0].material)) << i;
        EXPECT_EQ(model->m_layer, TERRAIN_RENDER_LAYER) << i;
    }
    TerrainDestroy(t);
    EXPECT_EQ(HandleGetStats().allocCount, handles);
}

// The overlay is read when the drawing makes a chunk's material: chunks whose plans were made
// for the overlay and are first drawn after it went are not drawn until their next plan, which
// the overlay's going brings.
TEST_F(TerrainDrawTextureTest, ChunksPlannedForAGoneOverlayAreNotDrawn) {
    TerrainDrawRecorder recorder;
    MapTerrain* t = TerrainTestRow();
    ASSERT_TRUE(t);
    const uintptr_t overlay = TerrainTestTexture();
    TerrainSetOverlayTexture(t, overlay);
    TerrainTestClose(overlay);
    TerrainSetDisplayMode(t, 1);
    TerrainFlush(t);
    TerrainSetOverlayTexture(t, 0);
    CArray<uintptr_t> drawn;
    TerrainDrawCollect(t, nullptr, &drawn);
    EXPECT_EQ(drawn.Count(), 0u);
    TerrainFlush(t);
    drawn.Clear();
    TerrainDrawCollect(t, nullptr, &drawn);
    EXPECT_EQ(drawn.Count(), 4u) << "the plans without the overlay are drawn";
    TerrainDestroy(t);
}

// Shiny ground adds the environment texture over the lit ground of high and low detail
// chunks alike; in every display mode the renderer accepts every arrangement.
TEST_F(TerrainDrawTextureTest, ShinyGroundAndEveryModeMakeValidMaterials) {
    TerrainDrawRecorder recorder;
    TerrainInit();
    MapTerrain* t = TerrainCreate(TerrainRect{0, 0, 4 * 3072, 3072}, 0);
    ASSERT_TRUE(t);
    TerrainSetBudget(t, 2);
    TerrainSetShiny(t, nullptr, 0.5f, 2.0f, 1.0f, 600.0f); // the ground is 100 up: it shines
    const float camera[3] = {1536, 1536, -600};
    TerrainUpdateCamera(t, camera, 1);
    uint32_t sizes[6] = {};
    for (uint32_t mode : {0u, 2u, 3u, 4u}) {
        recorder.materials.clear();
        TerrainSetDisplayMode(t, mode);
        TerrainFlush(t);
        recorder.Draw(t);
        ASSERT_FALSE(recorder.materials.empty()) << mode;
        for (const auto& m : recorder.materials) {
            ASSERT_FALSE(m.textures.empty()) << mode;
            EXPECT_TRUE(m.valid) << mode;
        }
        // Without a device the lit modes draw stored materials; the layered stand-in each chunk
        // would take where the device refused its choices is made here on the renderer.
        CArray<TerrainChunkDrawn> chunks;
        TerrainCollectChunks(t, nullptr, &chunks);
        for (const TerrainChunkDrawn& c : chunks) {
            TerrainLayeredMaterial layered;
            ASSERT_TRUE(TerrainGetChunkLayeredMaterial(t, c.coord, &layered)) << mode;
            ASSERT_TRUE(
                TerrainDrawRoleTextures(t, c.coord, layered.count, layered.roles, layered.textures))
                << mode;
            HGrTexture textures[TERRAIN_LAYERED_MAX];
            for (uint32_t i = 0; i < layered.count; ++i)
                textures[i] = reinterpret_cast<HGrTexture>(layered.textures[i]);
            const HGrMaterial material =
                GrMaterialCreate(layered.count, textures, layered.ops, layered.samplerFlags,
                                 layered.coordSets, nullptr, 0, 1);
            ASSERT_TRUE(material) << mode;
            EXPECT_TRUE(IGrMaterialIsValid(IGrMaterialFromHandle(material))) << mode;
            HandleClose(material);
            ++sizes[layered.count];
        }
    }
    // Shiny low detail (colour, light map, environment) and high detail (atlas x 3, light map,
    // environment) in modes 0 and 4; unlit (2 and 4 layers) in modes 2 and 3.
    EXPECT_GT(sizes[3], 0u);
    EXPECT_GT(sizes[5], 0u);
    EXPECT_GT(sizes[2], 0u);
    TerrainDestroy(t);
}

// The drawing gives the device the constants the terrain keeps, at the index the materials
// read; without a device, or without a terrain, nothing is set.
TEST_F(TerrainDrawTextureTest, ConstantsReachTheDevice) {
    TerrainInit();
    MapTerrain* t = TerrainCreate(TerrainRect{0, 0, 3072, 3072}, 0);
    ASSERT_TRUE(t);
    TerrainSetShiny(t, nullptr, 0.5f, 4.0f, 1.5f, 400.0f);
    const float direction[3] = {0.6f, 0, 0.5f};
    TerrainSetLightConstants(t, 0xFF20FF00, 2.0f, 0xFF804020, 0.5f, direction);
    TerrainDrawConstants(t); // no device yet
    TerrainDrawConstants(nullptr);
    Create(); // closed by the fixture
    ASSERT_NE(IGrDeviceGetDefaultId(), DDI_INVALID_ID);
    TerrainDrawConstants(t);
    unsigned count = 0;
    const float* values = nullptr;
    IGrDeviceGetShaderConstants(IGrDeviceGetDefaultId(), &count, &values);
    uint32_t kept = 0;
    const TerrainShaderConstant* constants = TerrainGetShaderConstants(t, &kept);
    ASSERT_EQ(kept, 8u);
    for (uint32_t i = 0; i < kept; ++i) {
        const uint32_t at = GrMaterialConstFindVec(constants[i].name);
        ASSERT_LT(at, count) << constants[i].name;
        for (uint32_t k = 0; k < 4; ++k)
            EXPECT_EQ(values[4 * at + k], constants[i].values[k]) << constants[i].name << k;
    }
    const uint32_t strength = GrMaterialConstFindVec("trnShinyStrength");
    EXPECT_EQ(values[4 * strength], 0.5f);
    // A later setting reaches the device at the next draw.
    TerrainSetShiny(t, nullptr, 0.25f, 4.0f, 1.5f, 400.0f);
    IGrDeviceGetShaderConstants(IGrDeviceGetDefaultId(), &count, &values);
    EXPECT_EQ(values[4 * strength], 0.5f);
    TerrainDrawConstants(t);
    IGrDeviceGetShaderConstants(IGrDeviceGetDefaultId(), &count, &values);
    EXPECT_EQ(values[4 * strength], 0.25f);
    // Another terrain that keeps the same constants in another order: each value reaches its
    // own constant, drawn after the first terrain and before it again.
    MapTerrain* u = TerrainCreate(TerrainRect{0, 0, 3072, 3072}, 0);
    ASSERT_TRUE(u);
    TerrainSetLightConstants(u, 0xFF102030, 3.0f, 0xFF405060, 0.75f, direction);
    TerrainSetShiny(u, nullptr, 0.125f, 2.0f, 1.25f, 300.0f);
    const TerrainShaderConstant* other = TerrainGetShaderConstants(u, &kept);
    ASSERT_EQ(kept, 8u);
    ASSERT_STRNE(other[0].name, constants[0].name);
    for (MapTerrain* drawn : {u, t, u}) {
        TerrainDrawConstants(drawn);
        const TerrainShaderConstant* set = TerrainGetShaderConstants(drawn, &kept);
        IGrDeviceGetShaderConstants(IGrDeviceGetDefaultId(), &count, &values);
        for (uint32_t i = 0; i < kept; ++i) {
            const uint32_t at = GrMaterialConstFindVec(set[i].name);
            ASSERT_LT(at, count) << set[i].name;
            for (uint32_t k = 0; k < 4; ++k)
                EXPECT_EQ(values[4 * at + k], set[i].values[k]) << set[i].name << k;
        }
    }
    EXPECT_EQ(values[4 * strength], 0.125f);
    TerrainDestroy(u);
    TerrainDestroy(t);
}

// The zones' lit question reads the renderer's copy of the light map: ground of intensity 0
// stores alpha 255 and reads lit; fully lit ground stores 0.
TEST_F(TerrainDrawTextureTest, ZonesReadTheLightMapThroughTheRenderer) {
    const TerrainDrawInstalled installed(true);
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
    const auto lit = ZonesDrawModels()->pointLit;
    EXPECT_TRUE(lit(word, 4000, 1500));
    EXPECT_TRUE(lit(word, 6100, 3000));
    EXPECT_FALSE(lit(word, 1000, 1500));
    EXPECT_FALSE(lit(word, -10, 1500));
    EXPECT_FALSE(lit(0, 4000, 1500));
    // A read takes no handle of the light map the terrain lends it, lit or not.
    const uint32_t handles = HandleGetStats().allocCount;
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(TerrainIsPointLit(t, 4000, 1500));
        EXPECT_FALSE(TerrainIsPointLit(t, 1000, 1500));
    }
    EXPECT_EQ(HandleGetStats().allocCount, handles);
    TerrainDestroy(t);
}

// The drawing's answers about program materials over the renderer's test device, which answers
// the material check as told; the answers are cleared around each test, which other tests of
// the process would otherwise see.
class TerrainDrawProgramCheckTest : public grtest::ModelTest {
  protected:
    void SetUp() override {
        grtest::ModelTest::SetUp();
        TerrainDrawResetMaterialChecks();
        Create();
    }
    void TearDown() override {
        TerrainDrawResetMaterialChecks();
        grtest::ModelTest::TearDown();
    }
    void Validates(bool valid) {
        if (valid)
            m_layer.answers.erase(DDI_CMD_VALIDATE_MATERIAL);
        else
            m_layer.answers[DDI_CMD_VALIDATE_MATERIAL] = DDI_ERR_UNSUPPORTED;
    }
    size_t Validations() const { return m_layer.OfType(DDI_CMD_VALIDATE_MATERIAL).size(); }
    // One pass over test texture 0; 0 when the drawing gives no material.
    uintptr_t Make(TerrainProgramKind kind) {
        static const uint32_t ps[] = {0xFFFF0101, 0x00000042, 0xB00F0000, 0x00000001,
                                      0x800F0000, 0xB0E40000, 0x0000FFFF};
        const MapGrProgram pixel{false, 7, ps, 0, nullptr};
        MapGrPrograms m{};
        m.passes = 1;
        m.textureCount[0] = 1;
        m.textures[0] = reinterpret_cast<uintptr_t>(m_tex[0]);
        m.samplerFlags[0] = 384;
        return TerrainDrawProgramMaterial(kind, m, &pixel, nullptr);
    }
};

// A program material's programs are made from their words with it and held by it alone: a
// pass whose program cannot be made gives no material, and nothing is left open either way.
TEST_F(TerrainDrawProgramCheckTest, ProgramMaterialsMakeTheirPrograms) {
    static const uint32_t ps[] = {0xFFFF0101, 0x00000042, 0xB00F0000, 0x00000001,
                                  0x800F0000, 0xB0E40000, 0x0000FFFF}; // tex t0; mov r0, t0
    static const uint32_t vs[] = {0xFFFE0101, 0x0000001F, 0x80000000, 0x900F0000,
                                  0x00000001, 0xC00F0000, 0x90E40000, 0x0000FFFF}; // oPos = v0
    static const char* const names[] = {"grViewProjT0"};
    const uintptr_t texture = TerrainTestTexture();
    ASSERT_TRUE(texture);
    const MapGrProgram pixel{false, 7, ps, 0, nullptr}, noWords{false, 0, ps, 0, nullptr};
    const MapGrProgram vertex{true, 8, vs, 1, names}, noVertex{true, 0, nullptr, 0, nullptr};
    const MapGrProgram noNames{true, 8, vs, 1, nullptr};
    const struct {
        const char* what;
        uint32_t passes;
        MapGrProgram pixel[2], vertex[2];
        bool withVertex, made;
    } cases[] = {
        {"one pass", 1, {pixel, pixel}, {noVertex, noVertex}, false, true},
        {"a vertex program", 2, {pixel, pixel}, {noVertex, vertex}, true, true},
        {"a pixel program without words", 2, {pixel, noWords}, {noVertex, noVertex}, true, false},
        {"a vertex program not made", 2, {pixel, pixel}, {noVertex, noNames}, true, false},
        {"too many passes", 3, {pixel, pixel}, {noVertex, noVertex}, false, false},
    };
    for (const auto& c : cases) {
        MapGrPrograms m{};
        m.passes = c.passes;
        for (uint32_t p = 0; p < 2; ++p) {
            m.textureCount[p] = 1;
            m.textures[p] = texture;
            m.samplerFlags[p] = 384;
        }
        m.frameBlend[1] = 3;
        const uint32_t handles = HandleGetStats().allocCount;
        const uintptr_t material = TerrainDrawProgramMaterial(TERRAIN_PROGRAM_HIGH, m, c.pixel,
                                                              c.withVertex ? c.vertex : nullptr);
        EXPECT_EQ(material != 0, c.made) << c.what;
        EXPECT_EQ(HandleGetStats().allocCount, handles + (material ? 1 : 0)) << c.what;
        if (material) {
            EXPECT_TRUE(
                IGrMaterialIsValid(IGrMaterialFromHandle(reinterpret_cast<HGrMaterial>(material))))
                << c.what;
            TerrainTestClose(material);
        }
        EXPECT_EQ(HandleGetStats().allocCount, handles) << c.what;
    }
    TerrainTestClose(texture);
}

// The device is asked once per kind while the drawing runs: a refusal is remembered, so that kind
// is not made again and the terrain goes straight to its next choice; a pass is remembered too, and
// a reset asks again.
TEST_F(TerrainDrawProgramCheckTest, EachKindIsAskedOnce) {
    Validates(false);
    const uint32_t handles = HandleGetStats().allocCount;
    EXPECT_FALSE(Make(TERRAIN_PROGRAM_HIGH));
    EXPECT_EQ(Validations(), 1u);
    EXPECT_EQ(HandleGetStats().allocCount, handles) << "the refused material is closed";
    EXPECT_EQ(TerrainDrawMaterialCheck(TERRAIN_PROGRAM_HIGH), 0);
    EXPECT_FALSE(Make(TERRAIN_PROGRAM_HIGH));
    EXPECT_EQ(Validations(), 1u);
    EXPECT_FALSE(Make(TERRAIN_PROGRAM_LOW));
    EXPECT_EQ(Validations(), 2u);
    EXPECT_EQ(TerrainDrawMaterialCheck(TERRAIN_PROGRAM_HIGH_SHINY), 1) << "never made, never asked";

    // Once refused, a kind stays refused even where the device would now pass it.
    Validates(true);
    EXPECT_FALSE(Make(TERRAIN_PROGRAM_HIGH));
    EXPECT_EQ(Validations(), 2u);

    TerrainDrawResetMaterialChecks();
    for (int i = 0; i < 3; ++i) {
        const uintptr_t material = Make(TERRAIN_PROGRAM_HIGH);
        ASSERT_TRUE(material) << i;
        TerrainTestClose(material);
    }
    EXPECT_EQ(Validations(), 3u);
    EXPECT_EQ(TerrainDrawMaterialCheck(TERRAIN_PROGRAM_HIGH), 2);
    // A passed kind is not asked again, even where the device would now refuse it.
    Validates(false);
    const uintptr_t material = Make(TERRAIN_PROGRAM_HIGH);
    EXPECT_TRUE(material);
    if (material)
        TerrainTestClose(material);
    EXPECT_EQ(Validations(), 3u);
    EXPECT_EQ(HandleGetStats().allocCount, handles);
    EXPECT_FALSE(Make(TERRAIN_PROGRAM_KINDS)) << "no such kind";
    EXPECT_EQ(TerrainDrawMaterialCheck(TERRAIN_PROGRAM_KINDS), 0);
}

// The answers belong to the device of one run of the map's drawing: after its stop and a new
// start (which may come with another device) each kind is asked again, refused or passed.
TEST_F(TerrainDrawProgramCheckTest, ANewRunOfTheDrawingAsksAgain) {
    for (const bool first : {false, true}) {
        SCOPED_TRACE(first ? "passed before" : "refused before");
        MapDrawInit();
        Validates(first);
        const size_t asked = Validations();
        const uintptr_t material = Make(TERRAIN_PROGRAM_LOW);
        EXPECT_EQ(material != 0, first);
        if (material)
            TerrainTestClose(material);
        EXPECT_EQ(Validations(), asked + 1);
        MapDrawShutdown();
        EXPECT_EQ(TerrainDrawMaterialCheck(TERRAIN_PROGRAM_LOW), 1);
        MapDrawInit();
        Validates(!first);
        const uintptr_t again = Make(TERRAIN_PROGRAM_LOW);
        EXPECT_EQ(again != 0, !first) << "the new device's own answer";
        if (again)
            TerrainTestClose(again);
        EXPECT_EQ(Validations(), asked + 2);
        MapDrawShutdown();
    }
}

// The drawing lends the light maps it makes; the ground cover holds its own handle of one, which
// stays good after the terrain has gone.
TEST_F(TerrainDrawTextureTest, ZoneCoverHoldsItsOwnLightMapHandle) {
    const TerrainDrawInstalled installed(true);
    TerrainInit();
    MapTerrain* t = TerrainCreate(TerrainRect{0, 0, 2 * 3072, 3072}, 0);
    ASSERT_TRUE(t);
    TerrainSetBudget(t, 2);
    const float camera[3] = {3072, 1536, -600};
    TerrainUpdateCamera(t, camera, 1);
    uint32_t level = 0;
    const uintptr_t lent = TerrainGetLightMap(t, 32, 0, &level);
    ASSERT_TRUE(lent);
    HGrTexture held = ZonesClusterLight(reinterpret_cast<uintptr_t>(t), 1, 0);
    ASSERT_TRUE(held);
    EXPECT_NE(reinterpret_cast<uintptr_t>(held), lent);
    EXPECT_EQ(grtest::IdOf(held, GR_KEY_TEXTURE),
              grtest::IdOf(reinterpret_cast<HANDLE>(lent), GR_KEY_TEXTURE));
    EXPECT_FALSE(ZonesClusterLight(reinterpret_cast<uintptr_t>(t), 2, 0)) << "off the terrain";
    TerrainDestroy(t);
    EXPECT_TRUE(DdiTextureIsValid(grtest::IdOf(held, GR_KEY_TEXTURE)));
    HandleClose(held);
}

} // namespace
