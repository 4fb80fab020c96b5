#include "tests/world/builder/world_build.h"

#include "base/rtl/array.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "base/util/exefile.h"
#include "base/util/riff.h"
#include "composite/compplayer.h"
#include "composite/data/compdata.h"
#include "const/const.h"
#include "const/constchar.h"
#include "const/constfile.h"
#include "const/constkey.h"
#include "const/consttext.h"
#include "img/imgfile.h"
#include "model/mdleffects.h"
#include "model/mdlfile.h"
#include "os/osinput.h"
#include "tests/sound/mp3_pcm.h"
#include "tests/world/builder/world_content.h"
#include "text/parser.h"
#include "ui/game/map/gmmapctllocationtag.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <zlib.h>

namespace {

using world::Bytes;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class WorldBuildTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/qv_world_XXXXXX";
        s_dir = mkdtemp(pattern);
        s_world = new world::World(world::BuildWorld());
        std::string error;
        ASSERT_TRUE(world::WriteWorld(*s_world, s_dir + "/a", &error)) << error;
    }
    static void TearDownTestSuite() {
        delete s_world;
        s_world = nullptr;
        const std::string command = "rm -rf '" + s_dir + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    // Stream 0 of a file through the client's archive code; empty when it does not open.
    static Bytes Read(CExeArchive* arc, uint32_t id) {
        uintptr_t opened = 0;
        if (!ExeArchiveOpenFile(arc, id, 0, EXE_OPEN_READ, &opened))
            return {};
        uint32_t bytes = 0;
        void* data = ExeArchiveLockFile(arc, id, 0, &bytes);
        const auto* p = static_cast<const uint8_t*>(data);
        Bytes out(p, p + bytes);
        ExeFileUnlock(data);
        ExeArchiveCloseFile(arc, id, 0, &opened);
        return out;
    }

    static std::string s_dir;
    static world::World* s_world;
};
std::string WorldBuildTest::s_dir;
world::World* WorldBuildTest::s_world = nullptr;

TEST_F(WorldBuildTest, EveryRunWritesTheSameBytes) {
    std::string error;
    ASSERT_TRUE(world::WriteWorld(world::BuildWorld(), s_dir + "/b", &error)) << error;
    for (const char* name : {"full.dat", "client.dat", "world.json"}) {
        const std::string a = ReadAll(s_dir + "/a/" + name), b = ReadAll(s_dir + "/b/" + name);
        EXPECT_FALSE(a.empty()) << name;
        EXPECT_TRUE(a == b) << name << " differs between runs";
    }
}

TEST_F(WorldBuildTest, ArchivesOpenAndHoldTheirFiles) {
    struct Case {
        const char* name;
        bool client;
    } cases[] = {{"full.dat", false}, {"client.dat", true}};
    for (const Case& c : cases) {
        const std::string path = s_dir + "/a/" + c.name;
        const std::u16string wide(path.begin(), path.end());
        uint32_t error = 0;
        CExeArchive* arc = ExeArchiveOpen(wide.c_str(), EXE_OPEN_READ, &error, nullptr);
        ASSERT_NE(arc, nullptr) << c.name << " error " << error;
        uint32_t absent = 0;
        for (const auto& [id, f] : s_world->files) {
            const bool expected = !c.client || f.inClient;
            EXPECT_EQ(ExeArchiveFileExists(arc, id, 0), expected) << c.name << " " << f.what;
            if (!expected) {
                ++absent;
                continue;
            }
            EXPECT_TRUE(Read(arc, id) == f.data) << c.name << " " << f.what;
        }
        // The client's archive lacks the explorable area's files and nothing else.
        if (c.client) {
            EXPECT_GT(absent, 0u);
        }
        ExeArchiveRelease(arc);
    }
}

TEST_F(WorldBuildTest, ManifestListsEveryFileAndTheWorldsKeyValues) {
    const std::string json = ReadAll(s_dir + "/a/world.json");
    for (const auto& [id, f] : s_world->files)
        EXPECT_NE(json.find("{\"id\": " + std::to_string(id) + ","), std::string::npos) << f.what;
    for (const char* member : {"\"professions\"", "\"skills\"", "\"account\"", "\"items\"",
                               "\"maps\"", "\"monster\"", "\"merchant\"", "\"portal\"",
                               "\"spawn\"", "\"files\"", "\"chapter_access_mask\""})
        EXPECT_NE(json.find(member), std::string::npos) << member;
}

TEST_F(WorldBuildTest, ConstantFileLoadsWithTheWorldsTables) {
    const world::WorldFile* f = s_world->Find(CONST_FILE_ID);
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(ConstLoad(f->data.data(), uint32_t(f->data.size())));
    for (const world::ProfessionDef& p : world::PROFESSIONS) {
        EXPECT_EQ(ConstCharGetProfessionName(p.id), world::TEXT_PROFESSION_NAME + p.id);
        for (uint32_t a = 0; a < world::ATTRIBUTES_PER_PROFESSION; ++a) {
            EXPECT_EQ(ConstAttribGetProfession(p.attributes[a]), p.id);
            EXPECT_EQ(ConstAttribIsPrimary(p.attributes[a]), a == 0);
        }
    }
    for (const world::SkillDef& s : world::SKILLS_DEF) {
        const ConstSkillData* skill = ConstSkillGet(s.id);
        ASSERT_NE(skill, nullptr) << s.name;
        EXPECT_EQ(skill->profession, s.profession);
        EXPECT_EQ(skill->name, world::TEXT_SKILL_NAME + s.id);
        EXPECT_NE(s_world->Find(skill->icon), nullptr) << s.name << " has no icon";
    }
    // A mission's picture (the travel panel's thumbnail) is a picture the texture reader takes,
    // never the map's stored form.
    struct MissionCase {
        uint32_t mission, mapType, picture;
    } missions[] = {{world::MISSION_OUTPOST, world::MAP_TYPE_OUTPOST, world::FILE_COMPASS_OUTPOST},
                    {world::MISSION_EXPLORABLE, world::MAP_TYPE_EXPLORABLE,
                     world::FILE_COMPASS_EXPLORABLE}};
    for (const MissionCase& m : missions) {
        const ConstMissionClientData* r = ConstMissionGet(m.mission);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->chapter, world::CHAPTER_WORLD);
        EXPECT_EQ(r->mapType, m.mapType);
        EXPECT_EQ(r->mapFile, m.picture);
        const world::WorldFile* f = s_world->Find(r->mapFile);
        ASSERT_NE(f, nullptr) << m.mission;
        uint32_t format = 0, levels = 0;
        Coord2u dims{};
        EXPECT_TRUE(ImgTgaRead(f->data.data(), uint32_t(f->data.size()), &format, &dims, &levels))
            << f->what;
    }
    // The world map of the maps' world: its chunk grid holds its bounds, and every chunk,
    // parchment tile and satellite picture it names is a picture of the archive.
    const ConstWorldData* map = ConstWorldGet(world::WORLD_INDEX);
    ASSERT_NE(map, nullptr);
    ASSERT_GT(map->chunkCX, 0u);
    EXPECT_GE(map->chunkCX * 512, map->x1);
    EXPECT_GE(map->chunkCY * 512, map->y1);
    for (uint32_t y = 0; y < map->chunkCY; ++y)
        for (uint32_t x = 0; x < map->chunkCX; ++x)
            EXPECT_NE(s_world->Find(ConstWorldMapGetChunkFile(world::WORLD_INDEX, x, y)), nullptr);
    for (uint32_t y = 0; y < map->parchmentCY; ++y)
        for (uint32_t x = 0; x < map->parchmentCX; ++x)
            EXPECT_NE(s_world->Find(ConstWorldMapGetParchmentFile(world::WORLD_INDEX, x, y)),
                      nullptr);
    ASSERT_EQ(map->satelliteCX * map->satelliteCY, 1u);
    EXPECT_NE(s_world->Find(ConstWorldMapGetSatelliteFile(world::WORLD_INDEX, 0, 0)), nullptr);
    // Creation draws a new character's first looks from the colours offered to it (flag bit
    // 0); with none offered its whole appearance, profession and sex with it, stays 0.
    for (const world::ProfessionDef& p : world::PROFESSIONS)
        for (uint32_t sex = 0; sex < 2; ++sex) {
            struct Colors {
                const char* what;
                const ConstItemColor5* (*list)(uint32_t, uint32_t, uint32_t, uint32_t*);
                uint32_t (*flags)(uint32_t);
            } kinds[] = {{"hair", ConstColorHairGet, ConstColorHairGetFlags},
                         {"skin", ConstColorSkinGet, ConstColorSkinGetFlags}};
            for (const Colors& k : kinds) {
                uint32_t count = 0, offered = 0;
                if (k.list(0, sex, p.id, &count))
                    for (uint32_t i = 0; i < count; ++i)
                        offered += k.flags(i) & 1;
                EXPECT_GT(offered, 0u) << p.name << " sex " << sex << " " << k.what;
            }
        }
    // Creation's dye pickers colour each choice by its dye on the item's material.
    for (uint32_t i = 0; ConstItemColorGetChoice(i); ++i)
        for (uint32_t material : {0u, ITEM_MATERIALS - 1}) {
            ColorAdjust adjust;
            EXPECT_TRUE(ConstItemColorUnpack(ConstItemColorGetChoice(i), ITEM_CLASS_DYE_MIX,
                                             material, &adjust))
                << "dye " << ConstItemColorGetChoice(i) << " on material " << material;
        }
    // Every language's string files are in the archive.
    for (uint32_t language = 0; language < TEXT_LANGUAGES; ++language) {
        const uint32_t* ids = ConstTextGetFileIds(language);
        ASSERT_NE(ids, nullptr) << language;
        for (uint32_t i = 0; i < world::STRING_FILES; ++i)
            EXPECT_NE(s_world->Find(ids[i]), nullptr) << language << " " << i;
    }
    ConstUnload();
}

TEST_F(WorldBuildTest, EveryProfessionHasACompleteCompositeBody) {
    // The body needs the colour lists of the constant file too.
    const world::WorldFile* constants = s_world->Find(CONST_FILE_ID);
    ASSERT_TRUE(ConstLoad(constants->data.data(), uint32_t(constants->data.size())));
    const world::WorldFile* f = s_world->Find(COMPOSITE_DATA_FILE_ID);
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(CompositeDataParse(f->data.data(), uint32_t(f->data.size())));
    for (const world::ProfessionDef& p : world::PROFESSIONS)
        for (uint32_t sex = 0; sex < 2; ++sex) {
            for (uint32_t flags : {0u, uint32_t(COMPOSITE_CREATE_ALT_SKELETON)})
                EXPECT_TRUE(CompositePlayerHasAssets({0, sex, p.id}, flags, true))
                    << p.name << " " << sex << " " << flags;
            for (uint32_t type : {1u, 2u, 3u, 4u, 5u, 6u, sex ? 10u : 11u, sex ? 12u : 13u}) {
                uint32_t count = 0;
                const uint16_t* ids = CompositeDataGetIds(type, 0, p.id, &count);
                ASSERT_TRUE(ids && count) << p.name << " type " << type;
                const CompositeRecord* r = CompositeDataGetItem(ids[0]);
                ASSERT_NE(r, nullptr);
                const uint32_t geometry = r->file[sex ? COMPOSITE_FILE_GEOMETRY_SEX1 : COMPOSITE_FILE_GEOMETRY_SEX0];
                EXPECT_NE(s_world->Find(geometry), nullptr) << p.name << " type " << type;
                // A texture kind with a reduced companion has it at the next id, at half size:
                // half-resolution figures load it.
                for (uint32_t kind = 0; kind < COMPOSITE_FILE_KINDS; ++kind) {
                    if (!r->file[kind] || !CompositeDataGetFileFlag(kind))
                        continue;
                    const world::WorldFile* full = s_world->Find(r->file[kind]);
                    const world::WorldFile* half = s_world->Find(r->file[kind] + 1);
                    ASSERT_TRUE(full && half) << p.name << " type " << type << " kind " << kind;
                    uint32_t format = 0, levels = 0;
                    Coord2u fullDims{}, halfDims{};
                    ASSERT_TRUE(ImgTgaRead(full->data.data(), uint32_t(full->data.size()), &format,
                                           &fullDims, &levels));
                    ASSERT_TRUE(ImgTgaRead(half->data.data(), uint32_t(half->data.size()), &format,
                                           &halfDims, &levels))
                        << p.name << " type " << type << " kind " << kind;
                    EXPECT_EQ(halfDims.x * 2, fullDims.x);
                    EXPECT_EQ(halfDims.y * 2, fullDims.y);
                    // The part's picture (set 0) is painted into the armour texture over one
                    // square of its own size, which the constant file lays out.
                    if (kind != 1 && kind != 6)
                        continue;
                    uint32_t words = 0;
                    const uint32_t* rect = ConstCompositeGetTextures(
                        p.id, sex, COMPOSITE_BLIT_ARMOR, ConstCompositeGetComponent(type), &words);
                    ASSERT_TRUE(rect && words == 4) << p.name << " type " << type;
                    EXPECT_EQ(rect[2] - rect[0], fullDims.x);
                    EXPECT_EQ(rect[3] - rect[1], fullDims.y);
                }
            }
        }
    CompositeDataUnload();
    ConstUnload();
}

// A part's mesh reads the blit texture its picture is painted into: one the constant file lays
// the part's component out in. Any other slot is a texture nothing paints, and the figure draws
// black.
TEST_F(WorldBuildTest, EveryCompositePartReadsTheTextureItsPictureIsPaintedInto) {
    const world::WorldFile* constants = s_world->Find(CONST_FILE_ID);
    ASSERT_TRUE(ConstLoad(constants->data.data(), uint32_t(constants->data.size())));
    const world::WorldFile* f = s_world->Find(COMPOSITE_DATA_FILE_ID);
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(CompositeDataParse(f->data.data(), uint32_t(f->data.size())));
    uint32_t stages = 0;
    for (const world::ProfessionDef& p : world::PROFESSIONS)
        for (uint32_t sex = 0; sex < 2; ++sex)
            for (uint32_t type : {3u, 4u, 5u, 6u, sex ? 10u : 11u, sex ? 12u : 13u}) {
                uint32_t count = 0;
                const uint16_t* ids = CompositeDataGetIds(type, 0, p.id, &count);
                ASSERT_TRUE(ids && count) << p.name << " type " << type;
                const CompositeRecord* r = CompositeDataGetItem(ids[0]);
                ASSERT_NE(r, nullptr);
                const world::WorldFile* part = s_world->Find(
                    r->file[sex ? COMPOSITE_FILE_GEOMETRY_SEX1 : COMPOSITE_FILE_GEOMETRY_SEX0]);
                ASSERT_NE(part, nullptr) << p.name << " type " << type;
                HRiff riff = RiffOpen(3, uint32_t(part->data.size()), part->data.data());
                ASSERT_NE(riff, nullptr) << part->what;
                uint32_t bytes = 0;
                const void* geometry = RiffChunkLock(riff, MODEL_CHUNK_GEOMETRY, &bytes);
                ASSERT_NE(geometry, nullptr) << part->what;
                MdlGeometryFile file;
                ASSERT_EQ(MdlParseGeometry(geometry, bytes, 1, &file), uint32_t(MDL_LOAD_OK))
                    << part->what;
                for (const MdlStage& stage : file.stages) {
                    ASSERT_LT(stage.blitSlot, COMPOSITE_BLIT_IDS) << part->what;
                    uint32_t words = 0;
                    EXPECT_NE(ConstCompositeGetTextures(p.id, sex, stage.blitSlot,
                                                        ConstCompositeGetComponent(type), &words),
                              nullptr)
                        << part->what << " reads blit texture " << uint32_t(stage.blitSlot);
                    EXPECT_EQ(words, 4u) << part->what;
                    ++stages;
                }
                RiffChunkUnlock(riff, MODEL_CHUNK_GEOMETRY);
                HandleClose(riff);
            }
    EXPECT_GT(stages, 0u);
    CompositeDataUnload();
    ConstUnload();
}

// A profession's figure skeleton for one sex (the composite data parsed), read through the
// client's reader; `chunk` is null when any step fails.
struct FigureSkeleton {
    HRiff riff = nullptr;
    const uint8_t* chunk = nullptr;
    MdlSkeletonFile file;

    FigureSkeleton(const world::World& w, uint32_t profession, uint32_t sex) {
        uint32_t count = 0;
        const uint16_t* ids = CompositeDataGetIds(COMPOSITE_TYPE_SKELETON, 0, profession, &count);
        const CompositeRecord* r = ids && count ? CompositeDataGetItem(ids[0]) : nullptr;
        const world::WorldFile* f =
            r ? w.Find(r->file[sex ? COMPOSITE_FILE_GEOMETRY_SEX1 : COMPOSITE_FILE_GEOMETRY_SEX0])
              : nullptr;
        riff = f ? RiffOpen(3, uint32_t(f->data.size()), f->data.data()) : nullptr;
        if (!riff)
            return;
        uint32_t bytes = 0;
        const auto* data =
            static_cast<const uint8_t*>(RiffChunkLock(riff, MODEL_CHUNK_SKELETON, &bytes));
        if (data && MdlParseSkeleton(data, bytes, &file) == MDL_LOAD_OK)
            chunk = data;
        else if (data)
            RiffChunkUnlock(riff, MODEL_CHUNK_SKELETON);
    }
    ~FigureSkeleton() {
        if (chunk)
            RiffChunkUnlock(riff, MODEL_CHUNK_SKELETON);
        if (riff)
            HandleClose(riff);
    }
    FigureSkeleton(const FigureSkeleton&) = delete;
    FigureSkeleton& operator=(const FigureSkeleton&) = delete;
};

// The character screens aim at a figure's link points: character select's portraits and
// creation's face thumbnails at the head point (0x9A20), creation's sex cards at the chest point
// (0x8EBF); a card whose figure lacks its point shows the background alone.
TEST_F(WorldBuildTest, EveryFigureHasThePointsTheCharacterScreensAimAt) {
    const world::WorldFile* f = s_world->Find(COMPOSITE_DATA_FILE_ID);
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(CompositeDataParse(f->data.data(), uint32_t(f->data.size())));
    for (const world::ProfessionDef& p : world::PROFESSIONS) {
        const FigureSkeleton skeleton(*s_world, p.id, 0);
        ASSERT_TRUE(skeleton.chunk) << p.name;
        std::vector<uint32_t> keys;
        for (uint32_t i = 0; i < skeleton.file.actionPointCount; ++i) {
            uint32_t key = 0;
            std::memcpy(&key, skeleton.chunk + skeleton.file.actionPoints.offset + 24 * i, 4);
            keys.push_back(key);
        }
        for (uint32_t want : {0x9A20u, 0x8EBFu})
            EXPECT_NE(std::find(keys.begin(), keys.end(), want), keys.end())
                << p.name << " lacks link point " << want;
    }
    CompositeDataUnload();
}

// The lowest and highest z of a model file's vertices (up is -z), through the client's reader.
struct ZSpan {
    float low = 1e30f, high = -1e30f;
    void Add(const ZSpan& o) {
        low = std::min(low, o.low);
        high = std::max(high, o.high);
    }
    float Height() const { return high - low; }
};

ZSpan ModelZSpan(const world::WorldFile& f) {
    ZSpan span;
    HRiff riff = RiffOpen(3, uint32_t(f.data.size()), f.data.data());
    EXPECT_NE(riff, nullptr) << f.what;
    if (!riff)
        return span;
    uint32_t bytes = 0, nameBytes = 0;
    const auto* chunk =
        static_cast<const uint8_t*>(RiffChunkLock(riff, MODEL_CHUNK_GEOMETRY, &bytes));
    const void* names = RiffChunkLock(riff, MODEL_CHUNK_TEXTURE_NAMES, &nameBytes);
    MdlNameList list;
    if (names)
        MdlNameListParse(names, nameBytes, &list);
    MdlGeometryFile file;
    EXPECT_NE(chunk, nullptr) << f.what;
    if (chunk && MdlParseGeometry(chunk, bytes, list.Count(), &file) == MDL_LOAD_OK)
        for (const MdlGeoset& g : file.geosets)
            for (uint32_t i = 0; i < g.vertexCount; ++i) {
                float z = 0;
                std::memcpy(&z, chunk + g.vertexOffset + g.vertexSize * i + 8, 4);
                span.low = std::min(span.low, -z);
                span.high = std::max(span.high, -z);
            }
    if (chunk)
        RiffChunkUnlock(riff, MODEL_CHUNK_GEOMETRY);
    if (names)
        RiffChunkUnlock(riff, MODEL_CHUNK_TEXTURE_NAMES);
    HandleClose(riff);
    return span;
}

// The character screens frame a figure of about 70 (the height they take a figure without
// bounds to be; the equipment doll fits 72): a taller one shows cut off. The merchant and the
// monsters stand at the same scale, and what a figure holds is at its hand's scale.
TEST_F(WorldBuildTest, EveryPersonStandsAtTheHeightTheCharacterScreensFrame) {
    const world::WorldFile* f = s_world->Find(COMPOSITE_DATA_FILE_ID);
    ASSERT_NE(f, nullptr);
    const world::WorldFile* markFile = s_world->Find(301072);
    ASSERT_NE(markFile, nullptr);
    const ZSpan mark = ModelZSpan(*markFile);
    ASSERT_TRUE(CompositeDataParse(f->data.data(), uint32_t(f->data.size())));
    for (const world::ProfessionDef& p : world::PROFESSIONS)
        for (uint32_t sex = 0; sex < 2; ++sex) {
            const uint32_t geometryKind =
                sex ? COMPOSITE_FILE_GEOMETRY_SEX1 : COMPOSITE_FILE_GEOMETRY_SEX0;
            ZSpan body;
            for (uint32_t type : {3u, 4u, 5u, 6u, sex ? 10u : 11u, sex ? 12u : 13u}) {
                uint32_t count = 0;
                const uint16_t* ids = CompositeDataGetIds(type, 0, p.id, &count);
                ASSERT_TRUE(ids && count) << p.name << " type " << type;
                const world::WorldFile* part =
                    s_world->Find(CompositeDataGetItem(ids[0])->file[geometryKind]);
                ASSERT_NE(part, nullptr) << p.name << " type " << type;
                body.Add(ModelZSpan(*part));
            }
            EXPECT_NEAR(body.low, 0.0f, 0.5f) << p.name << " stands on its soles";
            EXPECT_GE(body.Height(), 64.0f) << p.name;
            EXPECT_LE(body.Height(), 72.0f) << p.name;

            // The skeleton's whole-figure bounds, which the screens fit to their frame, say as
            // much; its link points stay on the body: the head point in the face, the hands'
            // below the shoulders.
            const FigureSkeleton skeleton(*s_world, p.id, sex);
            ASSERT_TRUE(skeleton.chunk) << p.name;
            const uint8_t* chunk = skeleton.chunk;
            const MdlSkeletonFile& file = skeleton.file;
            EXPECT_NEAR(file.bounds[0].top, body.Height(), 1.0f) << p.name;
            for (uint32_t i = 0; i < file.actionPointCount; ++i) {
                uint32_t key = 0, bone = 0;
                float z = 0, pivotZ = 0;
                const uint8_t* point = chunk + file.actionPoints.offset + 24 * i;
                std::memcpy(&key, point, 4);
                std::memcpy(&z, point + 12, 4);
                std::memcpy(&bone, point + 16, 4);
                ASSERT_LT(bone, file.boneCount) << p.name;
                std::memcpy(&pivotZ, chunk + file.boneHeads.offset + 16 * bone + 8, 4);
                const float height = -(pivotZ + z);
                EXPECT_GT(height, 0.0f) << p.name << " point " << key;
                EXPECT_LT(height, body.high) << p.name << " point " << key;
                if (key == 0x9A20) {
                    EXPECT_GT(height, body.Height() * 0.83f) << p.name << " head point";
                    // Character select's mark stands on the head point: its stone rests just
                    // over the hair, neither in the head nor floating above it.
                    EXPECT_GE(height + mark.low, body.high) << p.name << " mark in the head";
                    EXPECT_LE(height + mark.low, body.high + 4.0f) << p.name << " mark floats";
                }
            }
        }
    CompositeDataUnload();

    const struct {
        uint32_t id;
        float low, high;
    } others[] = {{world::FILE_MERCHANT_MODEL, 64, 72},
                  {world::FILE_MONSTER_MODEL, 20, 40},
                  {world::FILE_WEAPON_SWORD, 30, 50},
                  {world::FILE_WEAPON_STAFF, 50, 70}};
    for (const auto& o : others) {
        const world::WorldFile* model = s_world->Find(o.id);
        ASSERT_NE(model, nullptr) << o.id;
        const ZSpan span = ModelZSpan(*model);
        EXPECT_GE(span.Height(), o.low) << model->what;
        EXPECT_LE(span.Height(), o.high) << model->what;
    }
}

TEST_F(WorldBuildTest, SoundsDecodeToTonesThroughTheClientsDecoder) {
    uint32_t sounds = 0;
    for (const auto& [id, f] : s_world->files) {
        if (f.kind != "sound" && f.kind != "music")
            continue;
        ++sounds;
        const std::vector<int16_t> pcm = mp3test::OurPcm(f.data);
        ASSERT_GT(pcm.size(), 1152u) << f.what;
        int peak = 0;
        for (int16_t s : pcm)
            peak = std::max(peak, std::abs(int(s)));
        EXPECT_GT(peak, 500) << f.what << " is silent";
        EXPECT_LT(peak, 32767) << f.what << " clips";
    }
    EXPECT_GE(sounds, 5u);
}

TEST_F(WorldBuildTest, TheWindowsFilesAreThereInTheFormTheClientReads) {
    ASSERT_FALSE(world::WindowFiles().empty());
    for (const world::WindowFile& want : world::WindowFiles()) {
        const world::WorldFile* f = s_world->Find(want.id);
        ASSERT_NE(f, nullptr) << want.what << " " << want.id;
        EXPECT_TRUE(f->inClient) << want.what;
        if (std::string(want.kind) == "sound") {
            EXPECT_EQ(f->kind, "sound") << want.what << " " << want.id;
            continue; // every sound's decoding is checked above
        }
        EXPECT_EQ(f->kind, "picture") << want.what << " " << want.id;
        uint32_t format = 0, levels = 0;
        Coord2u dims{};
        EXPECT_TRUE(ImgTgaRead(f->data.data(), uint32_t(f->data.size()), &format, &dims, &levels))
            << want.what << " " << want.id;
        if (std::string(want.kind) == "cursor") {
            EXPECT_EQ(dims.x, 32u) << want.what;
            EXPECT_EQ(dims.y, 32u) << want.what;
        }
    }
}

// The outpost's location tag on the world map draws its picture from the world's art, never the
// placeholder square of a map type without pictures, as it stands and under the pointer. (The
// explorable area's map type gives its tag a name and no picture.)
TEST_F(WorldBuildTest, TheOutpostsLocationTagDrawsTheWorldsArt) {
    const world::WorldFile* constants = s_world->Find(CONST_FILE_ID);
    ASSERT_NE(constants, nullptr);
    ASSERT_TRUE(ConstLoad(constants->data.data(), uint32_t(constants->data.size())));
    const ConstMissionClientData* r = ConstMissionGet(world::MISSION_OUTPOST);
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(r->iconX || r->iconY) << "the outpost has no place on the world map";
    for (bool hover : {false, true}) {
        GmMapLocationFacts facts{};
        facts.mission = world::MISSION_OUTPOST;
        facts.world = r->world;
        facts.kind = r->mapType;
        facts.flags = r->missionFlags;
        facts.faction = 4; // no frontier holder
        facts.hover = hover;
        CArray<GmMapImageToken> tokens{16};
        GmMapLocationBuildTokens(facts, &tokens);
        ASSERT_GT(tokens.Count(), 0u);
        for (const GmMapImageToken& t : tokens) {
            ASSERT_EQ(t.imageTokenType, uint32_t(IMAGE_TOKEN_TYPE_LIST_IMAGE)) << hover;
            const GmMapLocationList& list = GmMapLocationListGet(t.imageListIndex);
            const GmMapLocationSizeClass& c = GmMapLocationSizeClassGet(list.sizeClass);
            const world::WorldFile* f = s_world->Find(list.artFile);
            ASSERT_NE(f, nullptr) << "list " << t.imageListIndex << " art " << list.artFile;
            uint32_t format = 0, levels = 0;
            Coord2u dims{};
            ASSERT_TRUE(
                ImgTgaRead(f->data.data(), uint32_t(f->data.size()), &format, &dims, &levels));
            EXPECT_EQ(dims.x, list.single ? c.imageW : c.artW) << list.artFile;
            EXPECT_EQ(dims.y, list.single ? c.imageH : c.artH) << list.artFile;
        }
    }
}

// A map's own picture is the compass's minimap and the map window's picture: one pixel per map
// unit (96 game units), so that it covers the map once; the compass shows only the corner of a
// larger one.
TEST_F(WorldBuildTest, EachMapsOwnPictureHasAPixelPer96Units) {
    for (uint32_t id : {world::FILE_COMPASS_OUTPOST, world::FILE_COMPASS_EXPLORABLE}) {
        const world::WorldFile* f = s_world->Find(id);
        ASSERT_NE(f, nullptr) << id;
        uint32_t format = 0, levels = 0;
        Coord2u dims{};
        ASSERT_TRUE(ImgTgaRead(f->data.data(), uint32_t(f->data.size()), &format, &dims, &levels));
        EXPECT_EQ(dims.x, uint32_t(world::MAP_SIZE / 96)) << f->what;
        EXPECT_EQ(dims.y, uint32_t(world::MAP_SIZE / 96)) << f->what;
    }
}

// The models the views ask for by number beyond the world's own: a missing one draws as the
// white placeholder.
TEST_F(WorldBuildTest, TheViewsOwnModelsAreThereWithGeometry) {
    for (uint32_t id : {world::FILE_ITEM_GROUND_MARKER, world::FILE_ITEM_SPAWN_EFFECT,
                        world::FILE_SKILL_END_GHOST}) {
        const world::WorldFile* f = s_world->Find(id);
        ASSERT_NE(f, nullptr) << id;
        EXPECT_EQ(f->kind, "model") << id;
        HRiff riff = RiffOpen(3, uint32_t(f->data.size()), f->data.data());
        ASSERT_NE(riff, nullptr) << f->what;
        for (uint32_t chunk : {MODEL_CHUNK_GEOMETRY, MODEL_CHUNK_SKELETON}) {
            uint32_t bytes = 0;
            const void* data = RiffChunkLock(riff, chunk, &bytes);
            EXPECT_TRUE(data && bytes) << f->what << " chunk " << chunk;
            if (data)
                RiffChunkUnlock(riff, chunk);
        }
        HandleClose(riff);
    }
}

// A model's layers draw their texture as the light falls on it: the texture times the lit
// vertex colour. A layer that adds the constant colour instead adds the model's colour, white
// unless something tints it, and draws the whole model plain white.
TEST_F(WorldBuildTest, EveryModelLayerDrawsItsTextureLit) {
    uint32_t layers = 0;
    for (const auto& [id, f] : s_world->files) {
        if (f.kind != "model")
            continue;
        HRiff riff = RiffOpen(3, uint32_t(f.data.size()), f.data.data());
        ASSERT_NE(riff, nullptr) << f.what;
        uint32_t bytes = 0, nameBytes = 0;
        const void* geometry = RiffChunkLock(riff, MODEL_CHUNK_GEOMETRY, &bytes);
        const void* names = RiffChunkLock(riff, MODEL_CHUNK_TEXTURE_NAMES, &nameBytes);
        MdlNameList list;
        if (names)
            MdlNameListParse(names, nameBytes, &list);
        if (geometry) {
            MdlGeometryFile file;
            ASSERT_EQ(MdlParseGeometry(geometry, bytes, list.Count(), &file), uint32_t(MDL_LOAD_OK))
                << f.what;
            for (const MdlStage& stage : file.stages) {
                EXPECT_EQ(stage.texFlags & 0x7F, 0x2u | 0x20u) << f.what;
                ++layers;
            }
            RiffChunkUnlock(riff, MODEL_CHUNK_GEOMETRY);
        }
        if (names)
            RiffChunkUnlock(riff, MODEL_CHUNK_TEXTURE_NAMES);
        HandleClose(riff);
    }
    EXPECT_GT(layers, 20u);
}

// A model drawn with a variant word that the effects table lacks draws as a white wireframe. Each
// word of the variants the client sets has a key, and the key restyles nothing.
TEST_F(WorldBuildTest, TheModelEffectsTableHasEveryVariantWord) {
    const world::WorldFile* f = s_world->Find(206255);
    ASSERT_NE(f, nullptr);
    ModelEffectsTable table;
    table.buffer.AddArray(f->data.data(), uint32_t(f->data.size()));
    ASSERT_TRUE(ModelEffectsPrepare(table.buffer.Ptr(), table.buffer.Count()));
    table.data = table.buffer.Ptr();
    for (uint32_t word : {0x5u, 0x8u, 0x508u, 0x4u, 0x0405080Au}) {
        ModelEffectLayers layers;
        uint32_t modelFlags = 0;
        EXPECT_NE(ModelEffectFind(&table, word, &layers, 0, &modelFlags), nullptr) << word;
        EXPECT_EQ(layers.count, 0u) << word;
        EXPECT_EQ(modelFlags, 0u) << word;
    }
    for (uint32_t word : world::ModelVariantWords()) {
        uint32_t flags = 1;
        EXPECT_TRUE(ModelEffectKeyFlags(&table, word, &flags)) << word;
    }
    EXPECT_EQ(world::ModelVariantWords().size(), 15u);
}

// Without its body picture a game window draws its title strip alone and its controls float over
// the world. The dialog class picks the body by the window's flags: plain, titled, filled, and
// resizable in width, height or both (the options, skills, quest, guild and merchant windows).
// The key-binding page names each command and each key from the constant file: every command the
// default key map binds, and every key it binds, has words of the world's own.
TEST_F(WorldBuildTest, TheDefaultKeyMapsCommandsAndKeysHaveNames) {
    const world::WorldFile* f = s_world->Find(CONST_FILE_ID);
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(ConstLoad(f->data.data(), uint32_t(f->data.size())));
    // The names are coded texts, made in a text context of the test's own.
    TextRegister();
    PropContext* saved = PropContextGet();
    PropContext* context = PropContextCreate(0);
    PropContextSet(context);
    const auto named = [](const char16_t* coded) {
        CArray<uint32_t> ids;
        if (!coded || !TextParserCollectIds(coded, coded + StrLen(coded) + 1, &ids) ||
            !ids.Count())
            return false;
        const auto it = s_world->texts.find(ids[0]);
        return it != s_world->texts.end() && !it->second.empty();
    };
    const uint32_t* map = ConstKeyGetDefaultMap();
    uint32_t commands = 0;
    for (uint32_t key = 0; key < CONST_ENGINE_KEYS; ++key) {
        if (map[key] == KEY_UNKNOWN)
            continue;
        EXPECT_TRUE(named(ConstKeyGetText(key))) << "key " << key;
        if (map[key] < CONST_KEY_FIRST)
            continue;
        ++commands;
        EXPECT_TRUE(named(ConstKeyGetName(map[key]))) << "command " << map[key];
        EXPECT_TRUE(named(ConstKeyGetText(map[key]))) << "command " << map[key];
    }
    EXPECT_GT(commands, 60u);
    PropContextSet(saved);
    PropContextDestroy(context);
    ConstUnload();
}

// The bars (health, energy, experience, casting) cut their fills from strips and lay frames over
// them: each picture is there at the size the bar cuts it at (a larger one is packed cut off, a
// missing one draws nothing), and a strip's filled side stands apart from its empty side.
TEST_F(WorldBuildTest, TheBarsArtIsThereAtTheSizesTheBarsCutIt) {
    struct Art {
        uint32_t first, last;
        uint32_t w, h;
        uint32_t filledColumn, emptyColumn; // both 0: no strip
    };
    const Art arts[] = {
        {205419, 205422, 256, 16, 0, 255}, // action bar skins
        {205423, 205425, 32, 32, 0, 0},    // action bar frame and highlights
        {205426, 205436, 16, 16, 0, 15},   // stat bar fills and the team art
        {205437, 205437, 32, 32, 0, 0},    // stat bar wide frame
        {205438, 205441, 16, 16, 0, 0},    // stat bar frame and highlights
        {198581, 198582, 16, 16, 0, 15},   // fill bar base and marker
        {198583, 198583, 16, 16, 0, 0},    // fill bar border
        {31522, 31522, 32, 16, 0, 0},      // rate arrows
    };
    for (const Art& art : arts)
        for (uint32_t id = art.first; id <= art.last; ++id) {
            const world::WorldFile* f = s_world->Find(id);
            ASSERT_NE(f, nullptr) << id;
            EXPECT_TRUE(f->inClient) << id;
            uint32_t format = 0, levels = 0;
            Coord2u dims{};
            ASSERT_TRUE(
                ImgTgaRead(f->data.data(), uint32_t(f->data.size()), &format, &dims, &levels))
                << id;
            EXPECT_EQ(dims.x, art.w) << id;
            EXPECT_EQ(dims.y, art.h) << id;
            // The world writes plain 32-bit pictures: an 18-byte header, then the pixels.
            if (art.emptyColumn && dims.x == art.w && dims.y == art.h &&
                f->data.size() == 18 + size_t(art.w) * art.h * 4) {
                const auto pixel = [&](uint32_t x) {
                    uint32_t v = 0;
                    std::memcpy(&v, f->data.data() + 18 + (size_t(art.h / 2) * art.w + x) * 4, 4);
                    return v;
                };
                EXPECT_NE(pixel(art.filledColumn), pixel(art.emptyColumn)) << id;
            }
        }
}

TEST_F(WorldBuildTest, EveryWindowBodyTheDialogClassDrawsIsAPicture) {
    const struct {
        uint32_t id;
        const char* what;
    } bodies[] = {{134710, "no title"},           {134712, "titled"},
                  {158484, "filled"},             {134711, "resizable"},
                  {293020, "resizable in width"}, {293021, "resizable in height"},
                  {134731, "title strip"}};
    for (const auto& body : bodies) {
        const world::WorldFile* f = s_world->Find(body.id);
        ASSERT_NE(f, nullptr) << body.what << " " << body.id;
        EXPECT_TRUE(f->inClient) << body.what;
        EXPECT_EQ(f->kind, "picture") << body.what;
        uint32_t format = 0, levels = 0;
        Coord2u dims{};
        EXPECT_TRUE(ImgTgaRead(f->data.data(), uint32_t(f->data.size()), &format, &dims, &levels))
            << body.what;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The maps and tiles as the client's archive writer expands a download of them.

#include "base/util/riff.h"
#include "main/assembly.h"
#include "main/bloat.h"
#include "map/environment/env.h"
#include "map/map.h"
#include "map/mapdeps.h"
#include "map/terrain/terrain.h"
#include "tests/filecli/archive_writer_fixture.h"
#include "tests/map/map_writer.h"
#include "model/mdlanim.h"
#include "model/mdlcollide.h"
#include "model/mdlpose.h"
#include "model/mdlseq.h"
#include "tests/model/log_capture.h"
#include "tests/world/builder/world_model.h"

namespace {

class WorldMapTest : public fcwriter::ArchiveWriterTest {
  protected:
    void SetUp() override {
        AssemblyStart();
        fcwriter::ArchiveWriterTest::SetUp();
        FileSetDefaultArchive(m_archive);
        FcArchiveSetBloatProcs(MainBloatProcs());
        m_world = world::BuildWorld();
        // Everything but the maps is already in the archive, as it is when a map arrives.
        for (const auto& [id, f] : m_world.files) {
            if (f.kind == "map")
                continue;
            fcwriter::PutEntry(m_arc, id, f.data);
            for (const auto& [stream, data] : f.streams)
                fcwriter::PutEntry(m_arc, id, data, {}, stream);
        }
    }
    void TearDown() override {
        FcArchiveSetBloatProcs(nullptr);
        FileSetDefaultArchive(nullptr);
        fcwriter::ArchiveWriterTest::TearDown();
    }
    // Expands a file as a download of it would be; false when the expansion failed.
    bool Expand(uint32_t fileId, Bytes* out) {
        const world::WorldFile* f = m_world.Find(fileId);
        if (!f)
            return false;
        CArray<uint8_t> expanded(16);
        bool failed = false;
        MainBloatProcs()->bloat(fileId, uint32_t(f->data.size()), f->data.data(), &failed, &expanded,
                                nullptr);
        out->assign(expanded.Ptr(), expanded.Ptr() + expanded.Count());
        return !failed;
    }
    world::World m_world;
};

TEST_F(WorldMapTest, BothMapsExpandWithTerrainPropsAndPathData) {
    for (uint32_t id : {world::FILE_MAP_OUTPOST, world::FILE_MAP_EXPLORABLE}) {
        mdltest::LogCapture log;
        Bytes unused;
        const bool expanded0 = Expand(id, &unused);
        std::string said;
        for (const std::u16string& line : log.Lines())
            said += std::string(line.begin(), line.end()) + "\n";
        ASSERT_TRUE(expanded0) << id << "\n" << said;
        const Bytes expanded = Get(id, MAP_STREAM_BLOATED);
        ASSERT_GT(expanded.size(), 5u) << id;
        HRiff riff = RiffOpen(RIFF_CREATE_NOCOPY, uint32_t(expanded.size()), expanded.data());
        ASSERT_TRUE(riff) << id;
        const bool outpost = id == world::FILE_MAP_OUTPOST;
        EnvSettings water{};
        // The environment first: the ground is checked against its water.
        for (uint32_t kind : {9u, 2u, 4u, 8u}) {
            uint32_t bytes = 0;
            const void* chunk = RiffChunkLock(riff, maptest::Tag(kind, 0, 2), &bytes);
            EXPECT_TRUE(chunk && bytes) << id << " kind " << kind;
            // The explorable area's ground lies at the water line: water that showed there
            // would cover it. The outpost's water shows, drawn with its pattern.
            if (chunk && kind == 9) {
                const float rect[4] = {0, 0, float(world::MAP_SIZE), float(world::MAP_SIZE)};
                uint32_t namesBytes = 0;
                const void* names = RiffChunkLock(riff, maptest::Tag(kind, 1, 2), &namesBytes);
                CArray<char16_t> list(64);
                if (names)
                    ASSERT_TRUE(MapPath(namesBytes, names, &list)) << id;
                list.Add(0); // the empty name that closes the list
                MapEnvironment* env = EnvImport(rect, bytes, chunk, list.Ptr());
                ASSERT_NE(env, nullptr) << id;
                EnvBlend(env, world::MAP_SIZE / 2.0f, world::MAP_SIZE / 2.0f, &water);
                EXPECT_EQ(water.waterColorA.a != 0 || water.waterColorB.a != 0, outpost) << id;
                EXPECT_EQ(water.waterTextures[0].empty(), !outpost) << id;
                EXPECT_EQ(water.waterFlags, uint32_t(ENV_WATER_REFLECT_ALL)) << id;
                EnvDestroy(env);
                if (names)
                    RiffChunkUnlock(riff, maptest::Tag(kind, 1, 2));
            }
            // Every chunk of the ground has a shadow record that decodes.
            if (chunk && kind == 2) {
                const TerrainRect rect{0, 0, world::MAP_SIZE, world::MAP_SIZE};
                MapTerrain* t = TerrainImport(rect, 0, bytes, chunk, u"", nullptr);
                ASSERT_NE(t, nullptr) << id;
                std::vector<uint8_t> shadow(TERRAIN_SHADOW_BYTES);
                for (uint32_t y = 0; y < t->chunkDims.y; ++y)
                    for (uint32_t x = 0; x < t->chunkDims.x; ++x)
                        EXPECT_TRUE(TerrainDecodeChunkShadow(t, x, y, shadow.data()))
                            << id << " chunk " << x << "," << y;
                // The outpost's ground stays above its water, wave and all, but in the pond,
                // whose bed lies below it (heights grow downwards).
                if (outpost) {
                    const float level = -water.waterHeight, wave = 3 * std::fabs(water.water[0]);
                    const struct {
                        const char* what;
                        float x, y;
                        bool wet;
                    } spots[] = {
                        {"spawn", world::OUTPOST_SPAWN.x, world::OUTPOST_SPAWN.y, false},
                        {"merchant", world::MERCHANT_SPAWN.x, world::MERCHANT_SPAWN.y, false},
                        {"road", 3024, 3072, false},
                        {"portal", world::PORTAL_X, world::PORTAL_Y, false},
                        {"pond", 3024, 2544, true},
                    };
                    for (const auto& spot : spots) {
                        float altitude = 0, normal[3];
                        ASSERT_TRUE(TerrainQueryAltitude(t, {spot.x, spot.y, 1}, &altitude, normal))
                            << spot.what;
                        if (spot.wet)
                            EXPECT_GT(altitude, level + wave) << spot.what;
                        else
                            EXPECT_LT(altitude, level - wave) << spot.what;
                    }
                }
                TerrainDestroy(t);
            }
            if (chunk)
                RiffChunkUnlock(riff, maptest::Tag(kind, 0, 2));
        }
        HandleClose(riff);
        // Expanding a map expands the plain tiles it names, and says so; nothing else is said.
        for (const std::u16string& line : log.Lines())
            if (line.rfind(u"Bloating terrain texture", 0) != 0)
                ADD_FAILURE() << id << ": " << std::string(line.begin(), line.end());
    }
}

// The checksum a map stores is the one its path data gets when built: the client warns that its
// path data is out of step with the server's when the two differ. The built checksum is the
// CRC-32 of record 8's data exclusive-ored with that of record 13's (zlib's CRC is the oracle).
TEST_F(WorldMapTest, StoredPathChecksumsMatchTheBuiltPathData) {
    for (uint32_t id : {world::FILE_MAP_OUTPOST, world::FILE_MAP_EXPLORABLE}) {
        Bytes unused;
        ASSERT_TRUE(Expand(id, &unused)) << id;
        const Bytes expanded = Get(id, MAP_STREAM_BLOATED);
        HRiff riff = RiffOpen(RIFF_CREATE_NOCOPY, uint32_t(expanded.size()), expanded.data());
        ASSERT_TRUE(riff) << id;
        uint32_t bytes = 0;
        const auto* chunk =
            static_cast<const uint8_t*>(RiffChunkLock(riff, maptest::Tag(8, 0, 2), &bytes));
        ASSERT_TRUE(chunk && bytes > 12) << id;
        const Bytes path(chunk, chunk + bytes);
        RiffChunkUnlock(riff, maptest::Tag(8, 0, 2));
        HandleClose(riff);

        // Past the signature, version and sequence: records of a tag byte and a 32-bit length.
        uint32_t built = 0, stored = 0, mismatch = 0xFF;
        bool sawPaths = false, sawObstacles = false, sawChecksum = false;
        for (size_t at = 12; at + 5 <= path.size();) {
            const uint8_t tag = path[at];
            uint32_t length;
            memcpy(&length, &path[at + 1], 4);
            at += 5;
            ASSERT_LE(length, path.size() - at) << id << " record " << int(tag);
            if (tag == 8 || tag == 13) {
                built ^= uint32_t(crc32(0, path.data() + at, length));
                (tag == 8 ? sawPaths : sawObstacles) = true;
            } else if (tag == 14) {
                ASSERT_EQ(length, 5u) << id;
                memcpy(&stored, &path[at], 4);
                mismatch = path[at + 4];
                sawChecksum = true;
            }
            at += length;
        }
        ASSERT_TRUE(sawPaths && sawObstacles && sawChecksum) << id;
        EXPECT_EQ(stored, built) << "map " << id << ": store checksum 0x" << std::hex << built;
        EXPECT_EQ(mismatch, 0u) << id;
    }
}

// The client reads the collision data of every prop a map places (and of models it lays on the
// ground); a model without its collision stream would have stream 0 expanded as a compact form,
// which here is the full form: the expansion overwrites the full form with an empty model, which
// draws as a white placeholder.
TEST_F(WorldMapTest, ReadingAModelsCollisionKeepsItsFullForm) {
    uint32_t models = 0;
    for (const auto& [id, f] : m_world.files) {
        if (f.kind != "model")
            continue;
        ++models;
        mdltest::LogCapture log;
        uint32_t error = 0;
        HFile file = ModelLoadCollisionData(world::FileIdPath(id).c_str(), &error);
        ASSERT_NE(file, nullptr) << f.what << " (" << error << ")";
        uint32_t classValue = 0, classFlags = 0;
        EXPECT_TRUE(ModelReadCollisionData(file, &classValue, &classFlags, nullptr, nullptr))
            << f.what;
        HandleClose(file);
        EXPECT_EQ(Get(id, MODEL_STREAM_FULL), f.streams.at(MODEL_STREAM_FULL)) << f.what;
        for (const std::u16string& line : log.Lines())
            ADD_FAILURE() << f.what << ": " << std::string(line.begin(), line.end());
    }
    EXPECT_GT(models, 10u);
}

// Model times are ticks of 1/100000 s. Read by the client, every sequence lasts what the world
// means in seconds and its keys turn the bones when the world means: a world that wrote
// milliseconds played every animation a hundred times too fast.
TEST_F(WorldMapTest, SequencesAndKeysAreTimedInSeconds) {
    uint32_t skeletons = 0;
    for (const auto& [id, f] : m_world.files) {
        if (f.kind != "model")
            continue;
        HRiff riff = RiffOpen(3, uint32_t(f.data.size()), f.data.data());
        ASSERT_NE(riff, nullptr) << f.what;
        uint32_t bytes = 0;
        const bool animated = RiffChunkLock(riff, MODEL_CHUNK_SKELETON, &bytes) != nullptr;
        if (animated)
            RiffChunkUnlock(riff, MODEL_CHUNK_SKELETON);
        HandleClose(riff);
        if (!animated)
            continue;
        ++skeletons;
        ModelSkeleton* skel = nullptr;
        ModelLoadFile(world::FileIdPath(id).c_str(), nullptr, &skel, nullptr);
        ASSERT_TRUE(skel && skel->SeqCount()) << f.what;
        ModelAcquireData(skel);
        for (unsigned i = 0; i < skel->SeqCount(); ++i) {
            ModelSequenceInfo info;
            ModelGetSequenceInfo(skel, i, &info);
            EXPECT_TRUE(info.duration >= 0.1f && info.duration <= 10.0f)
                << f.what << " sequence " << i << " lasts " << info.duration << " s";
        }
        ModelReleaseData(skel, true);
    }
    EXPECT_GT(skeletons, 10u);

    // The hound raises its front legs over the first 0.15 s of its attack and tips onto its
    // side over the first 0.6 s of its death: half-way, each bone is turned half-way.
    ModelSkeleton* hound = nullptr;
    ModelLoadFile(world::FileIdPath(world::FILE_MONSTER_MODEL).c_str(), nullptr, &hound, nullptr);
    ASSERT_NE(hound, nullptr);
    ModelAcquireData(hound);
    ModelRig rig;
    ASSERT_TRUE(ModelRigBuild(hound, &rig));
    const struct {
        uint32_t sequence;
        float seconds;
        float duration;
        unsigned bone;
        float angle;
    } cases[] = {{world::SequenceVariant(0x3712868A, 'u'), 0.075f, 0.6f, 1, -0.6f},
                 {world::SequenceVariant(0x30213BC4, 'u'), 0.3f, 1.0f, 0, 0.7f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sequence);
        unsigned count = 0, index = 0;
        ModelFindSequences(hound, c.sequence, &count, &index);
        ASSERT_EQ(count, 1u);
        ModelSequenceInfo info;
        ModelGetSequenceInfo(hound, index, &info);
        EXPECT_NEAR(info.duration, c.duration, 1e-4f);
        ASSERT_LT(c.bone, rig.bones.Count());
        const ModelBone& bone = rig.bones[c.bone];
        ASSERT_GE(bone.rotCount, 2u);
        const int32_t t = int32_t(hound->m_seqs[index].start) +
                          int32_t(c.seconds * float(MODEL_TICKS_PER_SECOND));
        const ModelQuat q = KeyLerpQuat(bone.rot, bone.rotCount, t);
        EXPECT_NEAR(q.x, std::sin(c.angle / 2), 1e-3f);
        EXPECT_NEAR(q.w, std::cos(c.angle / 2), 1e-3f);
    }
    ModelReleaseData(hound, true);
}

// A tile is expanded by decoding and coding it again: the tile file must begin with the tile
// as shipped, or the client says the expansion does not match the download.
TEST_F(WorldMapTest, EveryTileExpandsIntoATileFileThatBeginsWithIt) {
    uint32_t tiles = 0;
    for (const auto& [id, f] : m_world.files) {
        if (f.kind != "tile")
            continue;
        ++tiles;
        mdltest::LogCapture log;
        Bytes out;
        EXPECT_TRUE(Expand(id, &out)) << f.what;
        EXPECT_TRUE(out.size() > f.data.size() &&
                    std::equal(f.data.begin(), f.data.end(), out.begin()))
            << f.what << ": the tile file does not begin with the tile";
        for (const std::u16string& line : log.Lines())
            ADD_FAILURE() << f.what << ": " << std::string(line.begin(), line.end());
    }
    EXPECT_GT(tiles, 0u);
}

} // namespace
