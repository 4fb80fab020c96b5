#include "map/map_test_util.h"
#include "map/mapmtl.h"
#include "map/terrain/trn_local.h"
#include "map/terrain/trn_test_util.h"
#include "platform/d3d9/d3d9vs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using trntest::FakeObject;
using trntest::FakeRenderer;

constexpr uint32_t CAP_PROGRAMS = 0x200, CAP_PIXEL = 0x8000, CAP_FOUR = 0x400000,
                   CAP_SHINY = 0x800000;

// Four chunks in a row with the camera over the first: one high-detail chunk and low-detail
// ones beside it.
class TrnMaterialTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TerrainInit();
        t = TerrainCreate(TerrainRect{0, 0, 4 * 3072, 3072}, 0);
        for (float& h : t->heights)
            h = -500.0f; // ground 500 units up
        TerrainComputeChunkBounds(t);
        TerrainSetBudget(t, 2);
        const float camera[3] = {1536, 1536, -600};
        TerrainUpdateCamera(t, camera, 1);
        TerrainFlush(t);
        Draw();
    }
    void TearDown() override {
        gr.DropMaterials();
        TerrainDestroy(t);
        EXPECT_EQ(gr.Live(), 0);
    }
    const TrnChunk* Chunk(bool high) {
        for (uint32_t x = 0; x < 4; ++x) {
            const TrnChunk* c = TrnGridGet(&t->runtime->grid, Coord2u{x, 0});
            if (c && c->hasModel && c->Test(CHUNK_FLAG_HIGH_DETAIL) == high)
                return c;
        }
        ADD_FAILURE() << "no chunk of that detail";
        return nullptr;
    }
    // The material the map's drawing holds for the chunk.
    uintptr_t Material(const TrnChunk* c) { return gr.MaterialFor(t, c->coord, c->materialStamp); }
    const FakeObject& MaterialOf(const TrnChunk* c) { return gr.Get(Material(c)); }
    // A frame's draw: the chunks with models get their materials.
    void Draw() {
        for (uint32_t x = 0; x < 4; ++x) {
            const TrnChunk* c = TrnGridGet(&t->runtime->grid, Coord2u{x, 0});
            if (c && c->hasModel)
                Material(c);
        }
    }
    void Retexture() {
        TerrainRetextureWindow(t, 1);
        TerrainFlush(t);
        Draw();
    }
    // "layered", "stored", or the passes' program lengths ("P25", "P25+P8/V33").
    std::string Describe(const FakeObject& m) {
        if (!m.blob.empty())
            return "stored";
        if (!m.passes)
            return "layered";
        std::string out;
        for (uint32_t p = 0; p < m.passes; ++p) {
            out += (p ? "+P" : "P") + std::to_string(gr.Get(m.programs[2 * p]).words.size());
            if (m.programs[2 * p + 1])
                out += "/V" + std::to_string(gr.Get(m.programs[2 * p + 1]).words.size());
        }
        return out;
    }
    FakeRenderer gr;
    MapTerrain* t = nullptr;
};

// Which material each capability set gives the high- and the low-detail chunks, plain and
// shiny, when the device accepts or refuses program materials.
TEST_F(TrnMaterialTest, ChoiceByCapabilities) {
    const struct {
        uint32_t caps;
        bool validates, shiny;
        uint32_t quality;
        const char *high, *low;
    } cases[] = {
        {0, true, false, 2, "stored", "stored"},
        {CAP_PIXEL | CAP_FOUR | CAP_SHINY, true, true, 2, "stored", "stored"},
        {CAP_PROGRAMS, false, false, 2, "layered", "layered"},
        {CAP_PROGRAMS, true, false, 2, "P18+P7", "P14"},
        {CAP_PROGRAMS | CAP_PIXEL | CAP_FOUR, true, false, 2, "P25", "P14"},
        {CAP_PROGRAMS | CAP_PIXEL | CAP_FOUR, false, false, 2, "layered", "layered"},
        // Shiny ground needs both shiny bits; without a cube texture the reflection reads
        // the environment texture alone.
        {CAP_PROGRAMS | CAP_PIXEL | CAP_FOUR | CAP_SHINY, true, true, 2, "P25+P8/V33",
         "P14+P8/V33"},
        {CAP_PROGRAMS | CAP_PIXEL | CAP_FOUR | CAP_SHINY, true, true, 4, "P25+P8/V33",
         "P14+P8/V33"},
        {CAP_PROGRAMS | CAP_PIXEL | CAP_FOUR, true, true, 2, "P25", "P14"},
        {CAP_PROGRAMS | CAP_FOUR | CAP_SHINY, true, true, 2, "P18+P7", "P14"},
    };
    for (const auto& c : cases) {
        gr.caps = c.caps;
        gr.validates = c.validates;
        t->runtime->texQuality = c.quality;
        TerrainSetShiny(t, nullptr, c.shiny ? 0.5f : 0.0f, 4.0f, 1.0f, 600.0f);
        Retexture();
        const std::string where = std::to_string(c.caps) + (c.shiny ? " shiny" : "");
        EXPECT_EQ(Describe(MaterialOf(Chunk(true))), c.high) << where;
        EXPECT_EQ(Describe(MaterialOf(Chunk(false))), c.low) << where;
    }
}

// What a chunk's installed plan gives the drawing is what its material was made of: the first
// choice the device took, or the layered stand-in when it took none or the mode has no choice.
// Chunks outside the grid or not built give nothing.
TEST_F(TrnMaterialTest, InstalledPlanDescribesTheMaterial) {
    const struct {
        uint32_t caps;
        bool validates;
        uint32_t mode;
    } cases[] = {
        {0, true, 0},
        {0, true, 4},
        {CAP_PROGRAMS, true, 0},
        {CAP_PROGRAMS | CAP_PIXEL | CAP_FOUR | CAP_SHINY, true, 0},
        {CAP_PROGRAMS | CAP_PIXEL | CAP_FOUR, false, 0},
        {CAP_PROGRAMS, true, 1},
        {CAP_PROGRAMS, true, 3},
    };
    const uintptr_t overlay = FakeRenderer::Overlay();
    TerrainSetOverlayTexture(t, overlay);
    HandleClose(reinterpret_cast<HANDLE>(overlay)); // the terrain keeps its own
    TerrainSetShiny(t, nullptr, 0.5f, 4.0f, 1.0f, 600.0f);
    TerrainMaterialChoice choices[TERRAIN_MATERIAL_CHOICES];
    for (const auto& c : cases) {
        gr.caps = c.caps;
        gr.validates = c.validates;
        TerrainSetDisplayMode(t, c.mode);
        Retexture();
        for (const bool high : {true, false}) {
            const TrnChunk* chunk = Chunk(high);
            ASSERT_TRUE(chunk);
            const std::string where = std::to_string(c.caps) + " mode " + std::to_string(c.mode) +
                                      (high ? " high" : " low");
            const FakeObject& m = MaterialOf(chunk);
            uint32_t n = 99;
            ASSERT_TRUE(TerrainGetChunkMaterial(t, chunk->coord, c.caps, &n, choices)) << where;
            TerrainLayeredMaterial layered;
            ASSERT_TRUE(TerrainGetChunkLayeredMaterial(t, chunk->coord, &layered)) << where;
            // The textures named by role, filled in as the drawing fills them.
            gr.Roles(t, chunk->coord, layered.count, layered.roles, layered.textures);
            if (n && choices[0].programs)
                gr.Roles(t, chunk->coord, MAP_GR_PROGRAM_TEXTURES, choices[0].roles,
                         choices[0].layout.textures);
            else if (n)
                gr.Roles(t, chunk->coord, choices[0].textureCount, choices[0].roles,
                         choices[0].textures);
            if (c.mode == 1 || c.mode == 3) {
                EXPECT_EQ(n, 0u) << where;
            }
            const std::string kind = Describe(m);
            if (kind == "layered") {
                EXPECT_EQ(m.textures, std::vector<uintptr_t>(layered.textures,
                                                             layered.textures + layered.count))
                    << where;
                EXPECT_EQ(m.ops, std::vector<uint32_t>(layered.ops, layered.ops + layered.count))
                    << where;
                EXPECT_EQ(m.samplerFlags,
                          std::vector<uint32_t>(layered.samplerFlags,
                                                layered.samplerFlags + layered.count))
                    << where;
                EXPECT_EQ(m.coordSets, std::vector<int32_t>(layered.coordSets,
                                                            layered.coordSets + layered.count))
                    << where;
                continue;
            }
            ASSERT_GT(n, 0u) << where;
            const TerrainMaterialChoice& first = choices[0];
            if (kind == "stored") {
                ASSERT_FALSE(first.programs) << where;
                EXPECT_EQ(m.blob, std::vector<uint8_t>(first.bytes.begin(), first.bytes.end()))
                    << where;
                EXPECT_EQ(m.textures, std::vector<uintptr_t>(first.textures,
                                                             first.textures + first.textureCount))
                    << where;
                continue;
            }
            ASSERT_TRUE(first.programs) << where;
            EXPECT_EQ(m.passes, first.layout.passes) << where;
            uint32_t textures = 0;
            for (uint32_t p = 0; p < first.layout.passes; ++p) {
                textures += first.layout.textureCount[p];
                EXPECT_EQ(gr.Get(m.programs[2 * p]).words.size(), first.pixel[p].words) << where;
            }
            EXPECT_EQ(m.textures, std::vector<uintptr_t>(first.layout.textures,
                                                         first.layout.textures + textures))
                << where;
        }
    }
    uint32_t n = 99;
    for (const Coord2u at : {Coord2u{4, 0}, Coord2u{0, 1}, Coord2u{~0u, 0}}) {
        EXPECT_FALSE(TerrainGetChunkMaterial(t, at, 0, &n, choices)) << at.x << ", " << at.y;
        EXPECT_EQ(n, 0u);
        TerrainLayeredMaterial layered;
        layered.count = 7;
        EXPECT_FALSE(TerrainGetChunkLayeredMaterial(t, at, &layered));
        EXPECT_EQ(layered.count, 0u);
    }
    TerrainSetDisplayMode(t, 0);
}

// The program materials' inputs: the atlas on coordinate pairs 1 to 3 and the light map on 0
// with the terrain's sampler flags; the reflection pass reads the environment texture and is
// added to the frame.
TEST_F(TrnMaterialTest, ProgramMaterialInputs) {
    gr.caps = CAP_PROGRAMS | CAP_PIXEL | CAP_FOUR | CAP_SHINY;
    gr.validates = true;
    TerrainSetShiny(t, nullptr, 0.5f, 4.0f, 1.0f, 600.0f);
    Retexture();
    const TrnChunk* high = Chunk(true);
    const FakeObject& m = MaterialOf(high);
    ASSERT_EQ(m.passes, 2u);
    const uintptr_t atlas = gr.atlas;
    const uintptr_t light = gr.Light(t, high->coord);
    EXPECT_EQ(m.textures,
              (std::vector<uintptr_t>{atlas, atlas, atlas, light, gr.environmentSolid[0]}));
    EXPECT_EQ(m.coordSets, (std::vector<int32_t>{1, 2, 3, 0, 0}));
    EXPECT_EQ(m.samplerFlags, (std::vector<uint32_t>(5, 384)));
    EXPECT_EQ(m.textureCounts, (std::vector<uint32_t>{4, 1}));
    EXPECT_EQ(m.frameBlends, (std::vector<uint32_t>{0, 3}));
    const FakeObject& vs = gr.Get(m.programs[3]);
    EXPECT_TRUE(vs.isVertex);
    ASSERT_EQ(vs.constantNames.size(), TRN_VS_CONSTANT_COUNT);
    EXPECT_EQ(vs.constantNames[0], "grViewProjT0");
    EXPECT_EQ(vs.constantNames[7], "trnShinyHeight");
    const FakeObject& low = MaterialOf(Chunk(false));
    EXPECT_EQ(low.textures[2], gr.environmentSolid[1]);
}

// The kinds of program material asked for, in order: a refused high program falls back to
// the two passes, a refused low program to the layers; the shiny kinds are never asked for
// plain ground. (The drawing asks the device about each kind once.)
TEST_F(TrnMaterialTest, RefusedKindsFallBackInOrder) {
    gr.caps = CAP_PROGRAMS | CAP_PIXEL | CAP_FOUR;
    gr.validates = false;
    gr.kinds.clear();
    Retexture();
    // Per high-detail chunk the program, then the passes; per low-detail chunk its program.
    std::vector<TerrainProgramKind> expected;
    for (uint32_t x = 0; x < 4; ++x) {
        const TrnChunk* c = TrnGridGet(&t->runtime->grid, Coord2u{x, 0});
        ASSERT_TRUE(c);
        if (c->Test(CHUNK_FLAG_HIGH_DETAIL)) {
            expected.push_back(TERRAIN_PROGRAM_HIGH);
            expected.push_back(TERRAIN_PROGRAM_HIGH_PASSES);
        } else {
            expected.push_back(TERRAIN_PROGRAM_LOW);
        }
    }
    std::vector<TerrainProgramKind> asked = gr.kinds;
    std::sort(asked.begin(), asked.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(asked, expected);
    for (size_t i = 0; i < gr.kinds.size(); ++i)
        if (gr.kinds[i] == TERRAIN_PROGRAM_HIGH) {
            ASSERT_LT(i + 1, gr.kinds.size());
            EXPECT_EQ(gr.kinds[i + 1], TERRAIN_PROGRAM_HIGH_PASSES);
        }
    EXPECT_EQ(Describe(MaterialOf(Chunk(true))), "layered");
    EXPECT_EQ(Describe(MaterialOf(Chunk(false))), "layered");

    gr.validates = true;
    gr.kinds.clear();
    Retexture();
    EXPECT_EQ(gr.kinds.size(), 4u) << "each chunk's first choice is made";
    EXPECT_EQ(Describe(MaterialOf(Chunk(true))), "P25");
}

// A renderer that makes no program or stored material leaves the layered one, with nothing
// left open.
TEST_F(TrnMaterialTest, RefusedEverythingFallsBackToLayers) {
    gr.makeMaterials = false;
    for (uint32_t caps : {0u, CAP_PROGRAMS, CAP_PROGRAMS | CAP_PIXEL | CAP_FOUR | CAP_SHINY}) {
        gr.caps = caps;
        TerrainSetShiny(t, nullptr, 0.5f, 4.0f, 1.0f, 600.0f);
        for (uint32_t mode : {0u, 4u}) {
            TerrainSetDisplayMode(t, mode);
            Retexture();
            EXPECT_EQ(Describe(MaterialOf(Chunk(true))), "layered") << caps << " " << mode;
            EXPECT_EQ(Describe(MaterialOf(Chunk(false))), "layered") << caps << " " << mode;
        }
    }
    TerrainSetDisplayMode(t, 0);
}

uintptr_t s_trnListCube;
uintptr_t TrnListCube(const float*) {
    return s_trnListCube;
}

// The choices in the order they are tried, listed without making any of them: program kinds
// by number, stored materials by their texture count; the full shiny forms come first with a
// cube texture and the quality for them, are left out without, and a chunk without its light
// map has no choice. The longest list fills every place.
TEST_F(TrnMaterialTest, CandidatesListedInOrderWithoutMaking) {
    const struct {
        uint32_t caps;
        bool shiny, mode4, cube;
        uint32_t quality;
        const char *high, *low;
    } cases[] = {
        {0, false, false, false, 4, "S2", "S2"},
        {0, false, true, false, 4, "S2", "S2"},
        {CAP_PIXEL | CAP_SHINY, true, false, false, 4, "S3 S2", "S3 S2"},
        {CAP_PIXEL | CAP_SHINY, true, false, true, 2, "S4 S3 S2", "S4 S3 S2"},
        {CAP_PROGRAMS, false, false, false, 4, "P1", "P2"},
        {CAP_PROGRAMS | CAP_PIXEL | CAP_FOUR, false, false, false, 4, "P0 P1", "P2"},
        {CAP_PROGRAMS | CAP_PIXEL | CAP_FOUR | CAP_SHINY, true, false, false, 4, "P4 P0 P1",
         "P6 P2"},
        {CAP_PROGRAMS | CAP_PIXEL | CAP_FOUR | CAP_SHINY, true, false, true, 4, "P3 P4 P0 P1",
         "P5 P6 P2"},
        {CAP_PROGRAMS | CAP_PIXEL | CAP_FOUR | CAP_SHINY, true, false, true, 2, "P4 P0 P1",
         "P6 P2"},
        {CAP_PROGRAMS | CAP_FOUR | CAP_SHINY, true, false, true, 4, "P1", "P2"},
        {CAP_PROGRAMS | CAP_PIXEL | CAP_FOUR | CAP_SHINY, true, true, true, 4, "S2", "S2"},
    };
    static const uint8_t block[16] = {};
    s_trnListCube = FakeRenderer::Texture(17, 4, 1, block);
    TerrainSetShiny(t, nullptr, 0.5f, 4.0f, 1.0f, 600.0f);
    TrnMaterialCandidate out[TRN_MATERIAL_CANDIDATES];
    for (const auto& c : cases) {
        TerrainSetCubeLookup(c.cube ? TrnListCube : nullptr);
        t->runtime->texQuality = c.quality;
        for (const bool high : {true, false}) {
            const TrnChunk* chunk = Chunk(high);
            ASSERT_TRUE(chunk);
            ASSERT_TRUE(TrnPlanLight(chunk, TRN_PLAN_CURRENT));
            TrnChunkMaterialPlan plan;
            plan.mode = c.mode4 ? 4 : 0;
            plan.high = high;
            plan.shiny = c.shiny;
            plan.quality = c.quality;
            TrnImageCreate(&plan.colour, TRN_FORMAT_DXT1, 4, 1);
            TrnImageCreate(&plan.light, TRN_FORMAT_DXT5, 4, 1);
            // The environment stand-in and the atlas exist before the objects are counted.
            TrnMaterialCandidates(t, chunk, plan, c.caps, out);
            const int live = gr.Live();
            const uint32_t n = TrnMaterialCandidates(t, chunk, plan, c.caps, out);
            EXPECT_EQ(gr.Live(), live) << "listing made something";
            std::string got;
            for (uint32_t i = 0; i < n; ++i) {
                got += i ? " " : "";
                got += out[i].programs ? "P" + std::to_string(out[i].kind)
                                       : "S" + std::to_string(out[i].textureCount);
                EXPECT_TRUE(out[i].programs || out[i].bytes.Count() > 0);
            }
            EXPECT_EQ(got, high ? c.high : c.low)
                << c.caps << (c.shiny ? " shiny" : "") << (c.cube ? " cube" : "") << " quality "
                << c.quality;
            // Without the colour image only high detail (which draws the atlas) has choices;
            // without the light map none has.
            plan.colour.Clear();
            EXPECT_EQ(TrnMaterialCandidates(t, chunk, plan, c.caps, out) > 0, high);
            TrnImageCreate(&plan.colour, TRN_FORMAT_DXT1, 4, 1);
            plan.light.Clear();
            EXPECT_EQ(TrnMaterialCandidates(t, chunk, plan, c.caps, out), 0u);
        }
    }
    TerrainSetCubeLookup(nullptr);
    FakeRenderer::Close(s_trnListCube);
    t->runtime->texQuality = 2;
}

// The layered material is described only when every choice was refused: a chosen program
// material on shiny ground the device cannot reflect leaves the environment stand-ins unmade.
TEST_F(TrnMaterialTest, LayeredStandInsOnlyWhenWanted) {
    gr.caps = CAP_PROGRAMS | CAP_PIXEL | CAP_FOUR;
    gr.validates = true;
    TerrainSetShiny(t, nullptr, 0.5f, 4.0f, 1.0f, 600.0f);
    Retexture();
    EXPECT_EQ(Describe(MaterialOf(Chunk(true))), "P25");
    EXPECT_EQ(gr.environmentSolid[0], 0u);
    EXPECT_EQ(gr.environmentSolid[1], 0u);
    gr.validates = false;
    gr.kinds.clear();
    Retexture();
    EXPECT_EQ(Describe(MaterialOf(Chunk(true))), "layered");
    EXPECT_NE(gr.environmentSolid[0], 0u);
    EXPECT_NE(gr.environmentSolid[1], 0u);
}

uint32_t Word(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

// The stored low-detail material, byte for byte: the colour texture, then the light map
// blended by its alpha; the variant is lit, and mode 4 loads the light map over the ground.
// Only the lit one modulates the colour by the lit colour: an unlit item has no lights set.
TEST_F(TrnMaterialTest, StoredMaterialBytes) {
    gr.caps = 0;
    const struct {
        uint32_t mode;
        bool variant;
        uint32_t lightOp;
        uint16_t flags;
        uint32_t colourFlags;
    } cases[] = {{0, false, 6, 0, 0xC0},
                 {0, true, 6, 2, 0xF2},
                 {4, false, 0, 0, 0xC0},
                 {4, true, 0, 2, 0xF2}};
    for (const auto& c : cases) {
        TerrainSetTextureVariant(t, c.variant);
        TerrainSetDisplayMode(t, c.mode);
        Retexture();
        const TrnChunk* low = Chunk(false);
        const FakeObject& m = MaterialOf(low);
        ASSERT_EQ(m.blob.size(), 8u + 32u + 8u + 24u + 40u);
        const std::vector<uint8_t>& b = m.blob;
        EXPECT_EQ(Word(b, 0), 0x54414D48u); // "HMAT"
        EXPECT_EQ(Word(b, 4), 4u);
        EXPECT_EQ(Word(b, 8), 0x544D5247u); // "GRMT"
        EXPECT_EQ(Word(b, 12), 24u);
        EXPECT_EQ(b[16], 1); // one coordinate pair
        EXPECT_EQ(b[17], 2); // two textures
        EXPECT_EQ(b[20] | b[21] << 8, c.flags);
        EXPECT_EQ(Word(b, 24), 3u);          // both textures used
        EXPECT_EQ(Word(b, 40), 0x4E535247u); // "GRSN"
        EXPECT_EQ(Word(b, 44), 64u);
        EXPECT_EQ(Word(b, 48), 2u);
        // Array positions relative to each position word, then ops, pairs, transforms,
        // sampler flags (384, or 384 | 0x62 when lit, and 384 as the file stores them),
        // texture indices.
        const uint32_t arrays[] = {20,        24, 28, 32,         36,         0,
                                   c.lightOp, 0,  0,  0xFFFFFFFF, 0xFFFFFFFF, c.colourFlags,
                                   0xC0,      0,  1};
        for (uint32_t i = 0; i < 15; ++i)
            EXPECT_EQ(Word(b, 52 + 4 * i), arrays[i]) << c.mode << " " << i;
        ASSERT_EQ(m.textures.size(), 2u);
        EXPECT_EQ(gr.Get(m.textures[0]).format, 15u); // the chunk's DXT1 colour
        EXPECT_EQ(m.textures[1], gr.Light(t, low->coord));
    }
    TerrainSetDisplayMode(t, 0);
}

// Shiny ground on a device without programs: the stored material adds the environment
// texture; the high-detail one reads the atlas on three coordinate pairs.
TEST_F(TrnMaterialTest, StoredShinyMaterial) {
    gr.caps = CAP_PIXEL | CAP_SHINY;
    TerrainSetShiny(t, nullptr, 0.5f, 4.0f, 1.0f, 600.0f);
    Retexture();
    const TrnChunk* high = Chunk(true);
    const FakeObject& m = MaterialOf(high);
    ASSERT_FALSE(m.blob.empty());
    const uintptr_t atlas = gr.atlas;
    EXPECT_EQ(m.textures,
              (std::vector<uintptr_t>{atlas, gr.Light(t, high->coord), gr.environmentSolid[0]}));
    EXPECT_EQ(m.blob[16], 4);        // coordinate pairs 0 to 3
    EXPECT_EQ(Word(m.blob, 48), 5u); // three atlas layers, the light map, the environment
}

// The bits of a plan's image as the drawing reads them.
std::vector<uint8_t> Bits(const TrnImage* image) {
    return image ? std::vector<uint8_t>(image->bits.begin(), image->bits.end())
                 : std::vector<uint8_t>{};
}

// The stamp of a chunk's plan, 0 for none.
uint64_t Stamp(const TrnChunk* c, uint32_t which) {
    return c->plan[which] ? c->plan[which]->stamp : 0;
}

// A low-detail chunk's installed plan keeps the colour and light-map images its material's
// textures are made from, bit for bit, for as long as it keeps that material; a new plan, with a
// stamp of its own, replaces them when it is installed. High detail keeps no colour image.
TEST_F(TrnMaterialTest, ImagesKeptWithTheirMaterial) {
    for (const uint32_t caps : {0u, CAP_PIXEL, CAP_PROGRAMS | CAP_PIXEL}) {
        gr.caps = caps;
        Retexture();
        const TrnChunk* low = Chunk(false);
        const TrnImage* colour = TrnPlanColour(low, TRN_PLAN_CURRENT);
        ASSERT_TRUE(colour) << caps;
        EXPECT_EQ(colour->format, TRN_FORMAT_DXT1);
        EXPECT_EQ(colour->side, 1024u >> low->texLevel);
        ASSERT_EQ(TrnPlanLight(low, TRN_PLAN_CURRENT)->format, TRN_FORMAT_DXT5);
        const std::vector<uintptr_t> textures = MaterialOf(low).textures;
        for (const uint32_t image : {TERRAIN_IMAGE_COLOUR, TERRAIN_IMAGE_LIGHT}) {
            const uintptr_t texture =
                image == TERRAIN_IMAGE_LIGHT ? gr.Light(t, low->coord) : gr.Colour(t, low->coord);
            EXPECT_NE(std::find(textures.begin(), textures.end(), texture), textures.end());
            EXPECT_EQ(
                gr.Get(texture).bits,
                Bits(image == TERRAIN_IMAGE_LIGHT ? TrnPlanLight(low, TRN_PLAN_CURRENT) : colour))
                << caps << " " << image;
        }
        EXPECT_FALSE(low->plan[TRN_PLAN_PENDING]) << "installed with its material";
        EXPECT_FALSE(TrnPlanColour(Chunk(true), TRN_PLAN_CURRENT)) << "high detail draws the atlas";
        EXPECT_TRUE(TrnPlanLight(Chunk(true), TRN_PLAN_CURRENT));
        const uint64_t stamp = Stamp(low, TRN_PLAN_CURRENT);
        EXPECT_NE(stamp, Stamp(Chunk(true), TRN_PLAN_CURRENT));
        const uintptr_t material = Material(low);
        Retexture();
        EXPECT_NE(Material(low), material) << caps;
        EXPECT_NE(Stamp(low, TRN_PLAN_CURRENT), stamp) << caps;
    }
}

// The stage images go to the plan without a copy: the texture task's buffers are left empty.
TEST_F(TrnMaterialTest, StageImagesMoveIntoThePlan) {
    Retexture();
    EXPECT_TRUE(t->runtime->tex.lightMap.Empty());
    EXPECT_EQ(t->runtime->tex.lightMap.bits.Alloc(), 0u);
    EXPECT_TRUE(t->runtime->tex.loRes.Empty());
    EXPECT_EQ(t->runtime->tex.loRes.bits.Alloc(), 0u);
    const TrnImage* light = TrnPlanLight(Chunk(false), TRN_PLAN_CURRENT);
    ASSERT_TRUE(light);
    EXPECT_EQ(light->bits.Count(), TrnImageLevelOffset(*light, light->levels));
}

// A new light map waits with the plan it was made for: the installed plan keeps its own, which
// the drawing's material reads, until the new one is installed, while the chunk's light samples
// read the newest. A pending plan replaced before its installation lets its images go.
TEST_F(TrnMaterialTest, LightMapKeptWithItsMaterial) {
    Retexture();
    TrnChunk* c = const_cast<TrnChunk*>(Chunk(false));
    ASSERT_TRUE(c);
    const uint64_t installed = Stamp(c, TRN_PLAN_CURRENT);
    const std::vector<uint8_t> oldBits = Bits(TrnPlanLight(c, TRN_PLAN_CURRENT));
    ASSERT_FALSE(oldBits.empty());
    uint64_t stamps[2];
    TerrainChunkImages images;
    for (uint32_t i = 0; i < 2; ++i) {
        TrnChunkMaterialPlan* plan = new TrnChunkMaterialPlan;
        TrnImageCreate(&plan->light, TRN_FORMAT_DXT5, 4, 1);
        plan->light.bits[0] = uint8_t(i + 1);
        stamps[i] = plan->stamp;
        TrnChunkSetMaterial(c, plan);
        ASSERT_TRUE(TerrainGetChunkImages(t, c->coord, TERRAIN_PLAN_LIGHT, &images));
        EXPECT_EQ(images.stamp, stamps[i]) << "samples read the newest";
        ASSERT_TRUE(images.images[TERRAIN_IMAGE_LIGHT].bits);
        EXPECT_EQ(images.images[TERRAIN_IMAGE_LIGHT].bits[0], i + 1);
        EXPECT_EQ(images.level, uint32_t(c->texLevel));
        ASSERT_TRUE(TerrainGetChunkImages(t, c->coord, TERRAIN_PLAN_CURRENT, &images));
        EXPECT_EQ(images.stamp, installed) << "the installed material's stays";
        EXPECT_EQ(Bits(TrnPlanLight(c, TRN_PLAN_CURRENT)), oldBits);
    }
    EXPECT_NE(stamps[0], stamps[1]);
    TrnChunkTakePendingMaterial(c);
    EXPECT_EQ(Stamp(c, TRN_PLAN_CURRENT), stamps[1]);
    EXPECT_FALSE(TrnPlanLight(c, TRN_PLAN_PENDING));
    EXPECT_FALSE(TerrainGetChunkImages(t, c->coord, TERRAIN_PLAN_PENDING, &images));
    ASSERT_TRUE(TerrainGetChunkImages(t, c->coord, TERRAIN_PLAN_LIGHT, &images));
    EXPECT_EQ(images.stamp, stamps[1]);
}

// A plan made without a light map leaves the chunk none at once: the light samples read
// nothing rather than the installed plan's, whose light image goes (the drawing's material
// holds its texture).
TEST_F(TrnMaterialTest, PlanWithoutLightMapLeavesTheChunkNone) {
    TrnChunk* c = const_cast<TrnChunk*>(Chunk(false));
    ASSERT_TRUE(c);
    ASSERT_TRUE(TrnPlanLight(c, TRN_PLAN_CURRENT));
    const uintptr_t oldLight = gr.Light(t, c->coord);
    ASSERT_EQ(gr.Get(oldLight).refs, 2) << "the drawing's and its material's";
    TrnChunkSetMaterial(c, new TrnChunkMaterialPlan);
    TerrainChunkImages images;
    EXPECT_FALSE(TerrainGetChunkImages(t, c->coord, TERRAIN_PLAN_LIGHT, &images));
    EXPECT_FALSE(TrnPlanLight(c, TRN_PLAN_CURRENT));
    ASSERT_TRUE(TerrainGetChunkImages(t, c->coord, TERRAIN_PLAN_CURRENT, &images));
    EXPECT_EQ(images.images[TERRAIN_IMAGE_LIGHT].side, 0u);
    EXPECT_EQ(gr.Light(t, c->coord), 0u);
    EXPECT_GE(gr.Get(oldLight).refs, 1) << "the material keeps its own";
    TrnChunkTakePendingMaterial(c);
    EXPECT_FALSE(TerrainGetChunkImages(t, c->coord, TERRAIN_PLAN_LIGHT, &images));
    float x = float(c->coord.x) * 3072 + 100;
    TerrainLightSample sample;
    EXPECT_FALSE(TerrainGetLightSample(t, x, 3000, &sample));
}

// A renderer that refuses every material: the drawing keeps the materials it has, while each
// new plan is installed with its own images, the samples read the newest, and the textures of
// the plans replaced go, so retexturing again and again leaves nothing behind.
TEST_F(TrnMaterialTest, RefusedMaterialLeavesNothingBehind) {
    Retexture();
    const TrnChunk* low = Chunk(false);
    ASSERT_TRUE(low);
    const uintptr_t material = Material(low), colour = gr.Colour(t, low->coord);
    ASSERT_TRUE(material && colour);
    gr.makeMaterials = gr.makeLayered = false;
    int live = -1;
    uint64_t lastStamp = Stamp(low, TRN_PLAN_CURRENT);
    for (int round = 0; round < 3; ++round) {
        Retexture();
        EXPECT_EQ(Material(low), material) << round;
        EXPECT_NE(Stamp(low, TRN_PLAN_CURRENT), lastStamp) << round;
        lastStamp = Stamp(low, TRN_PLAN_CURRENT);
        EXPECT_FALSE(low->plan[TRN_PLAN_PENDING]) << round;
        EXPECT_TRUE(TrnPlanColour(low, TRN_PLAN_CURRENT) && TrnPlanLight(low, TRN_PLAN_CURRENT))
            << round;
        TerrainChunkImages images;
        ASSERT_TRUE(TerrainGetChunkImages(t, low->coord, TERRAIN_PLAN_LIGHT, &images));
        EXPECT_EQ(images.stamp, lastStamp) << round << ": samples read the newest";
        EXPECT_EQ(gr.Get(colour).refs, 1) << round << ": held by the kept material alone";
        if (round > 0) {
            EXPECT_EQ(gr.Live(), live) << round << ": retexturing piles up renderer objects";
        }
        live = gr.Live();
    }
}

// A renderer that refuses the chunks' textures: the plan keeps its images, but no material is
// made over the missing textures, so the drawing keeps the material it has (which alone holds
// the textures of the plan replaced) and the light reads nothing; a later plan whose textures
// are made is drawn again.
TEST_F(TrnMaterialTest, RefusedTexturesLeaveTheChunkUndrawn) {
    const TrnChunk* low = Chunk(false);
    ASSERT_TRUE(low);
    const uintptr_t material = Material(low), colour = gr.Colour(t, low->coord),
                    light = gr.Light(t, low->coord);
    ASSERT_TRUE(material && colour && light);
    gr.makeTextures = false;
    Retexture();
    EXPECT_TRUE(TrnPlanColour(low, TRN_PLAN_CURRENT) && TrnPlanLight(low, TRN_PLAN_CURRENT));
    EXPECT_EQ(gr.Light(t, low->coord), 0u);
    EXPECT_EQ(gr.PlanTexture(t, low->coord, TERRAIN_PLAN_LIGHT, TERRAIN_IMAGE_LIGHT), 0u);
    TerrainLayeredMaterial layered;
    ASSERT_TRUE(TerrainGetChunkLayeredMaterial(t, low->coord, &layered));
    ASSERT_EQ(layered.count, 2u);
    EXPECT_EQ(layered.roles[0], TERRAIN_TEXTURE_COLOUR);
    EXPECT_EQ(layered.roles[1], TERRAIN_TEXTURE_LIGHT);
    EXPECT_FALSE(gr.Roles(t, low->coord, layered.count, layered.roles, layered.textures));
    EXPECT_EQ(Material(low), material);
    EXPECT_EQ(gr.Get(colour).refs, 1) << "held by the kept material alone";
    EXPECT_EQ(gr.Get(light).refs, 1);
    const int live = gr.Live();
    Retexture();
    EXPECT_EQ(gr.Live(), live) << "retexturing piles up renderer objects";
    gr.makeTextures = true;
    Retexture();
    EXPECT_TRUE(gr.Light(t, low->coord));
    EXPECT_NE(Material(low), material) << "the new plan's material replaces the kept one";
    EXPECT_EQ(gr.Get(colour).refs, 0) << "let go with the material made from it";
    EXPECT_EQ(gr.Get(light).refs, 0);
}

// The drawing may drop an image's bits once it made the texture: the plan of that stamp keeps
// the image's description, so the chunk still has its light map and material choices; another
// stamp drops nothing.
TEST_F(TrnMaterialTest, DroppedImageKeepsItsDescription) {
    TrnChunk* c = const_cast<TrnChunk*>(Chunk(false));
    ASSERT_TRUE(c);
    TerrainChunkImages before, after;
    ASSERT_TRUE(TerrainGetChunkImages(t, c->coord, TERRAIN_PLAN_CURRENT, &before));
    TerrainDropChunkImage(t, c->coord, before.stamp + 1000, TERRAIN_IMAGE_LIGHT);
    TerrainDropChunkImage(t, c->coord, before.stamp, TERRAIN_IMAGES);
    TerrainDropChunkImage(t, Coord2u{9, 9}, before.stamp, TERRAIN_IMAGE_LIGHT);
    ASSERT_TRUE(TerrainGetChunkImages(t, c->coord, TERRAIN_PLAN_CURRENT, &after));
    EXPECT_TRUE(after.images[TERRAIN_IMAGE_LIGHT].bits);
    EXPECT_TRUE(after.images[TERRAIN_IMAGE_COLOUR].bits);
    TerrainDropChunkImage(t, c->coord, before.stamp, TERRAIN_IMAGE_LIGHT);
    ASSERT_TRUE(TerrainGetChunkImages(t, c->coord, TERRAIN_PLAN_CURRENT, &after));
    EXPECT_EQ(after.stamp, before.stamp);
    const TerrainImage &was = before.images[TERRAIN_IMAGE_LIGHT],
                       &is = after.images[TERRAIN_IMAGE_LIGHT];
    EXPECT_EQ(is.bits, nullptr);
    EXPECT_EQ(is.bytes, 0u);
    EXPECT_EQ(is.format, was.format);
    EXPECT_EQ(is.side, was.side);
    EXPECT_EQ(is.levels, was.levels);
    EXPECT_TRUE(after.images[TERRAIN_IMAGE_COLOUR].bits) << "the other image stays";
    EXPECT_TRUE(TerrainGetChunkImages(t, c->coord, TERRAIN_PLAN_LIGHT, &after));
    TerrainMaterialChoice choices[TERRAIN_MATERIAL_CHOICES];
    uint32_t count = 0;
    EXPECT_TRUE(TerrainGetChunkMaterial(t, c->coord, CAP_PROGRAMS, &count, choices));
    EXPECT_GT(count, 0u);
}

uintptr_t s_trnTestCube;
uintptr_t TrnTestCube(const float point[3]) {
    // The high-detail chunk's top corner at its highest ground.
    return point[0] == 0 && point[1] == 3072 && point[2] == -500 ? s_trnTestCube : 0;
}

// With a cube map near the chunk and texture quality above 2, the reflection reads the cube
// texture along the reflected ray; on a device without programs the stored material does.
TEST_F(TrnMaterialTest, ShinyWithTheNearestCubeTexture) {
    static const uint8_t block[16] = {};
    s_trnTestCube = FakeRenderer::Texture(17, 4, 1, block);
    TerrainSetCubeLookup(TrnTestCube);
    TerrainSetShiny(t, nullptr, 0.5f, 4.0f, 1.0f, 600.0f);
    t->runtime->texQuality = 3;
    gr.caps = CAP_PROGRAMS | CAP_PIXEL | CAP_FOUR | CAP_SHINY;
    gr.validates = true;
    Retexture();
    const TrnChunk* high = Chunk(true);
    EXPECT_EQ(Describe(MaterialOf(high)), "P25+P14/V91");
    EXPECT_EQ(MaterialOf(high).textures.back(), s_trnTestCube);
    EXPECT_EQ(MaterialOf(high).coordSets.back(), 1);
    // The low-detail chunks lie elsewhere: no cube, the environment alone.
    EXPECT_EQ(Describe(MaterialOf(Chunk(false))), "P14+P8/V33");
    // A refused full form falls back to the lite one.
    gr.validates = false;
    gr.kinds.clear();
    Retexture();
    const std::vector<TerrainProgramKind>& asked = gr.kinds;
    const auto full = std::find(asked.begin(), asked.end(), TERRAIN_PROGRAM_HIGH_SHINY);
    ASSERT_NE(full, asked.end());
    ASSERT_NE(full + 1, asked.end());
    EXPECT_EQ(full[1], TERRAIN_PROGRAM_HIGH_SHINY_LITE);
    EXPECT_EQ(Describe(MaterialOf(high)), "layered");

    gr.caps = CAP_PIXEL | CAP_SHINY;
    Retexture();
    const FakeObject& stored = MaterialOf(high);
    ASSERT_FALSE(stored.blob.empty());
    EXPECT_EQ(stored.textures.back(), s_trnTestCube);
    EXPECT_EQ(stored.blob[22], 1u << 3); // the fourth texture is a cube
    TerrainSetCubeLookup(nullptr);
    FakeRenderer::Close(s_trnTestCube);
    t->runtime->texQuality = 2;
}

// Without the map's drawing there is no lookup: a shiny chunk takes the form without the cube
// texture, and the lack is said as a missing service once however many chunks ask (at most
// once per process: an earlier test may have used the line up).
TEST_F(TrnMaterialTest, WithoutALookupShinyChunksReflectNoCube) {
    TerrainSetCubeLookup(nullptr);
    maptest::LogCapture log;
    TerrainSetShiny(t, nullptr, 0.5f, 4.0f, 1.0f, 600.0f);
    t->runtime->texQuality = 3;
    gr.caps = CAP_PROGRAMS | CAP_PIXEL | CAP_FOUR | CAP_SHINY;
    gr.validates = true;
    Retexture();
    Retexture();
    const FakeObject& high = MaterialOf(Chunk(true));
    EXPECT_EQ(Describe(high), "P25+P8/V33"); // the lite form, no cube
    for (uintptr_t texture : high.textures)
        EXPECT_NE(texture, 0u);
    size_t lack = 0;
    for (const std::u16string& line : log.Lines())
        if (line.find(u"cube map lookup") != std::u16string::npos) {
            EXPECT_EQ(line, u"missing service: Terrain: no cube map lookup installed, shiny "
                            u"chunks reflect nothing");
            ++lack;
        }
    EXPECT_LE(lack, 1u);
    t->runtime->texQuality = 2;
}

// The reflection programs pass the platform's vs_1_1 rules, and compute the mirrored eye ray,
// the environment coordinates, the strength fading to the shiny height, and the haze.
TEST(TrnMaterialProgramTest, ReflectionProgramsRun) {
    char error[256] = "";
    D9VsInfo info;
    ASSERT_TRUE(D9VsValidate(TRN_VS_SHINY, TRN_VS_SHINY_WORDS, 96, &info, error, sizeof error))
        << error;
    EXPECT_EQ(info.tokenCount, TRN_VS_SHINY_WORDS);
    ASSERT_TRUE(
        D9VsValidate(TRN_VS_SHINY_LITE, TRN_VS_SHINY_LITE_WORDS, 96, &info, error, sizeof error))
        << error;
    EXPECT_EQ(info.tokenCount, TRN_VS_SHINY_LITE_WORDS);

    float c[TRN_VS_CONSTANT_COUNT][4] = {};
    for (int i = 0; i < 4; ++i)
        c[i][i] = 1; // identity view-projection
    c[4][2] = 1;     // view depth = z
    // Camera 100 to the west and 100 up of the vertex at the origin.
    c[5][0] = -100, c[5][2] = -100;
    c[6][0] = 0.001f, c[6][1] = 0.25f; // haze
    const float height = 400;
    c[7][0] = -1 / (2 * height);
    for (float& v : c[8])
        v = 0.5f;              // strength
    c[9][0] = c[9][1] = 0.25f; // 1 / shiny scale
    c[10][0] = 1;              // normal scale
    c[11][0] = 1;
    float in[16][4] = {};
    in[0][0] = 40, in[0][1] = 80, in[0][2] = -100, in[0][3] = 1; // 100 up
    in[1][2] = -1;                                               // normal up
    D9VsOutput out;
    D9VsRun(TRN_VS_SHINY, c, TRN_VS_CONSTANT_COUNT, in, &out);
    EXPECT_FLOAT_EQ(out.pos[0], 40);
    EXPECT_FLOAT_EQ(out.tex[0][0], 10);
    EXPECT_FLOAT_EQ(out.tex[0][1], 20);
    // The eye ray (140, 80, 0) normalised, mirrored by the flat ground: unchanged in z = 0.
    const float len = std::sqrt(140.0f * 140 + 80 * 80);
    EXPECT_NEAR(out.tex[1][0], 140 / len, 1e-5);
    EXPECT_NEAR(out.tex[1][1], 80 / len, 1e-5);
    EXPECT_NEAR(out.tex[1][2], 0, 1e-5);
    // 100 up of a shiny height of 400: three quarters of the strength.
    EXPECT_NEAR(out.color[0][0], 0.375f, 1e-6);
    EXPECT_NEAR(out.fog, -100 * 0.001f + 0.25f, 1e-6);

    // Looking straight down on the ground, the ray comes straight back up.
    in[0][0] = -100, in[0][1] = 0, in[0][2] = 0;
    D9VsRun(TRN_VS_SHINY, c, TRN_VS_CONSTANT_COUNT, in, &out);
    EXPECT_NEAR(out.tex[1][0], 0, 1e-5);
    EXPECT_NEAR(out.tex[1][2], -1, 1e-5);
    EXPECT_NEAR(out.color[0][3], 0.5f, 1e-6); // ground level: the full strength
}

} // namespace
