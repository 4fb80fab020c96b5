// The props' expansion with the model layer the assembly installs: a model's collision
// container on disk gives its outline vertices and bound radius.
#include "main/seams_props.h"

#include "base/rtl/handle.h"
#include "base/util/file.h"
#include "gr/texture_local.h"
#include "gr/texturefile.h"
#include "main/assembly.h"
#include "map/cubemap/cubemap.h"
#include "map/map_test_util.h"
#include "map/props/props.h"
#include "map/props/props_local.h"
#include "mapdraw/cubemapdraw.h"
#include "mapdraw/mapdraw_test_util.h"
#include "mapdraw/propsdraw.h"
#include "model/mdlfile.h"
#include "model/mdlmodel.h"
#include "model/mdlplace.h"
#include "tests/model/impostor_writer.h"
#include "tests/model/mdl_writer.h"
#include "tests/riff/riff_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

void PropSeamPutF32(rifftest::Bytes* out, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    rifftest::PutU32(out, bits);
}

// Path points (version 2): two outline vertices of path map 1, the second ending the outline
// and a portal side of pair 3 towards the ground. Bounds (version 1): a kind-2 bound of radius
// 99, then the kind-0 bound of radius 25, then another of radius 7.
std::string PropSeamOutlineModel() {
    rifftest::Bytes points;
    rifftest::PutU32(&points, 2);
    rifftest::PutU32(&points, 2);
    points.insert(points.end(), {1, 1, 0, 0});
    for (float f : {1.5f, -2.0f, 3.0f})
        PropSeamPutF32(&points, f);
    points.insert(points.end(), {1, 2 | 8, 3, 0});
    for (float f : {-4.0f, 5.0f, 0.0f})
        PropSeamPutF32(&points, f);
    rifftest::Bytes bounds;
    rifftest::PutU32(&bounds, 1);
    rifftest::PutU32(&bounds, 3);
    for (const auto& [kind, radius] : {std::pair{2u, 99.0f}, {0u, 25.0f}, {0u, 7.0f}}) {
        rifftest::PutU32(&bounds, kind);
        PropSeamPutF32(&bounds, radius);
        PropSeamPutF32(&bounds, 0);
        rifftest::PutU32(&bounds, 0);
    }
    const rifftest::Bytes image =
        rifftest::Image(2, {{4004, std::string(points.begin(), points.end())},
                            {4007, std::string(bounds.begin(), bounds.end())}});
    return std::string(image.begin(), image.end());
}

// A model file of one texture and sequences 3 and 5, written to a temporary path.
std::filesystem::path PropSeamSequenceModel(const char* tag) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("qv_prop_" + std::string(tag) + "_" + std::to_string(getpid()) + ".mdl");
    const mdltest::Buf file = mdltest::Container(
        2, {{MODEL_CHUNK_GEOMETRY, mdltest::MinimalGeometry()},
            {MODEL_CHUNK_TEXTURE_NAMES, mdltest::NameList({u"a.tex"})},
            {MODEL_CHUNK_SKELETON, mdltest::FullSkeleton(1, {}, {{3, 0, 0}, {5, 0, 0}})}});
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.b.data()), std::streamsize(file.b.size()));
    return path;
}

// A model file whose one material shows its first texture in blit slot 1 and, when asked, its
// second in slot 2 (the files are missing: the slots hold the renderer's placeholder).
std::filesystem::path PropSeamBlitModel(const char* tag, bool second) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("qv_prop_" + std::string(tag) + "_" + std::to_string(getpid()) + ".mdl");
    mdltest::Layered material;
    material.stages = {mdltest::Stage{.texRef = 0, .blit = 2}};
    if (second)
        material.stages.push_back(mdltest::Stage{.blend = 6, .texRef = 1, .blit = 3});
    mdltest::Buf geometry = mdltest::GeometryHeader();
    geometry.Set8(mdltest::GH_LAYERED, 1);
    geometry.Set8(mdltest::GH_STAGES, uint32_t(material.stages.size()));
    geometry.Set32(mdltest::GH_BLIT, 1);
    geometry.Set32(mdltest::GH_GEOSETS, 1);
    geometry.Add(mdltest::LayeredBlock({material}, true));
    geometry.Add(mdltest::GeosetRecord(mdltest::Geoset{}));
    const mdltest::Buf file =
        mdltest::Container(2, {{MODEL_CHUNK_GEOMETRY, geometry},
                               {MODEL_CHUNK_TEXTURE_NAMES, mdltest::NameList({u"a.tex", u"b.tex"})},
                               {MODEL_CHUNK_SKELETON, mdltest::MinimalSkeleton()}});
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.b.data()), std::streamsize(file.b.size()));
    return path;
}

// The texture data a model's blit slot shows, and the slot's default's; null for none.
const void* PropSeamData(HGrTexture texture) {
    return texture ? IGrTexture2dFromHandle(texture, nullptr) : nullptr;
}
const void* PropSeamSlot(uintptr_t model, uint32_t slot) {
    return PropSeamData(ModelGet(reinterpret_cast<HANDLE>(model))->m_blitTexs[slot]);
}
const void* PropSeamSlotDefault(uintptr_t model, uint32_t slot) {
    return PropSeamData(ModelGet(reinterpret_cast<HANDLE>(model))->m_geom->m_blitBaseTexs[slot]);
}

struct PropSeamPainted {
    const void* data;
    uintptr_t userData;
    uint32_t secondary;
};
std::vector<PropSeamPainted> s_painted;
void PropSeamPaint(uintptr_t texture, uintptr_t userData, uint32_t secondary) {
    s_painted.push_back({PropSeamData(reinterpret_cast<HGrTexture>(texture)), userData, secondary});
}

// A painter that asks the props for more as it paints: 40 sequences on the prop of its data.
MapProps* s_paintedProps;
void PropSeamPaintAndAsk(uintptr_t texture, uintptr_t userData, uint32_t secondary) {
    PropSeamPaint(texture, userData, secondary);
    for (int i = 0; i < 40; ++i)
        PropsPlaySequence(s_paintedProps, uint32_t(userData), 7, 0);
}

} // namespace

TEST(PropSeamTest, OutlinesComeFromTheModelsCollisionData) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("qv_prop_outline_" + std::to_string(getpid()) + ".mdl");
    {
        const std::string model = PropSeamOutlineModel();
        std::ofstream(path, std::ios::binary).write(model.data(), std::streamsize(model.size()));
    }
    const std::string narrow = path.string(); // ASCII: a temporary directory and our name
    const std::u16string name(narrow.begin(), narrow.end());
    std::vector<PropOutlineVertex> vertices;
    float radius = -1;
    EXPECT_EQ(PropBloatSeam().readOutline(name, &vertices, &radius), PROP_OUTLINE_READ);
    ASSERT_EQ(vertices.size(), 2u);
    EXPECT_EQ(vertices[0].pathMap, 1u);
    EXPECT_EQ(vertices[0].flags, 1u);
    EXPECT_EQ(vertices[0].x, 1.5f);
    EXPECT_EQ(vertices[0].y, -2.0f);
    EXPECT_EQ(vertices[0].z, 3.0f);
    EXPECT_EQ(vertices[1].flags, 10u);
    EXPECT_EQ(vertices[1].pair, 3u);
    EXPECT_EQ(vertices[1].x, -4.0f);
    EXPECT_EQ(radius, 25.0f); // the first bound of kind 0

    // A file that is not there has no collision data.
    vertices.clear();
    EXPECT_EQ(PropBloatSeam().readOutline(u"/no/such/model.mdl", &vertices, &radius),
              PROP_OUTLINE_NONE);
    EXPECT_TRUE(vertices.empty());
    EXPECT_EQ(radius, 0.0f);
    std::filesystem::remove(path);
}

// A prop whose model file is missing still gets the model layer's stand-in, placed and scaled,
// with bounds, in the props' drawing mode; a texture name that is an ordinary path is never
// opened.
TEST(PropSeamTest, APropsModelIsMadeWhereThePropStands) {
    AssemblyStart();
    const float rect[4] = {0, 0, 6144, 6144};
    MapProps* props = PropsCreate(rect);
    Prop prop{};
    prop.position = {100, 200, -50};
    prop.forward = {0, 1, 0};
    prop.up = {0, 0, -1};
    prop.scale = 2;
    prop.textureName = u"/etc/passwd";
    PropModelBounds bounds{-1, -1, -1, true};
    const uintptr_t model = PropModelDraw().create(props, prop, u"/no/such/prop.mdl", &bounds);
    ASSERT_NE(model, 0u);
    ASSERT_TRUE(props->drawing);
    EXPECT_EQ(props->drawing->models, std::vector<HANDLE>{reinterpret_cast<HANDLE>(model)});
    EXPECT_EQ(ModelGetRenderMode(reinterpret_cast<HANDLE>(model)), 3u);
    EXPECT_GE(bounds.radius, 0.0f);
    EXPECT_FALSE(bounds.noFade);
    EXPECT_EQ(bounds.fileFlags, ModelGetFlags(reinterpret_cast<HANDLE>(model)));
    CArray<HGrModel> grModels;
    ModelPrepareRender(static_cast<HModel>(reinterpret_cast<HANDLE>(model)), 0, &grModels, 0);
    EXPECT_EQ(ModelGet(reinterpret_cast<HANDLE>(model))->m_blitTexs[3], nullptr);

    // The props going release the model through the map's drawing record: our own reference
    // is the one left.
    CModel* held = ModelGet(reinterpret_cast<HANDLE>(model));
    held->AddRef();
    const int32_t before = held->GetRefCount();
    PropsDestroy(props);
    EXPECT_EQ(held->GetRefCount(), before - 1);
    held->Release();
}

// A prop's own texture is its model's blit texture 3 when its name is an archive reference
// (here one the archive lacks: the renderer's placeholder), never opened from an ordinary
// path; the drawing keeps no handle of its own once the props go.
TEST(PropSeamTest, APropsOwnTextureIsLoadedOnlyFromTheArchive) {
    AssemblyStart();
    char16_t reference[FILE_ID_PATH_CHARS];
    FileIdToPath(0x1234, reference);
    HandleClose(GrTextureCreateFromFile(reference, 0)); // the placeholder, made once
    const struct {
        std::u16string name;
        bool loaded;
    } cases[] = {{reference, true}, {u"/etc/passwd", false}, {u"bark.tex", false}};
    for (const auto& c : cases) {
        const uint32_t handles = HandleGetStats().allocCount;
        const float rect[4] = {0, 0, 6144, 6144};
        MapProps* props = PropsCreate(rect);
        props->modelData.push_back(PropModelData{u"/no/such/prop.mdl"});
        const uint32_t index = maptest::AddTestProp(props, {100, 200, -50}, 40, 0x02);
        props->props[index].textureName = c.name;
        PropsCreateModel(props, &props->props[index]);
        ASSERT_NE(props->props[index].model, 0u);
        const HGrTexture own =
            ModelGet(reinterpret_cast<HANDLE>(props->props[index].model))->m_blitTexs[3];
        EXPECT_EQ(own != nullptr, c.loaded) << c.loaded;
        PropsDestroy(props);
        EXPECT_EQ(HandleGetStats().allocCount, handles) << c.loaded;
    }
}

// Made through the props with the installed layer: dressed, in drawing mode 3, and a blit
// texture id from outside that the model does not have is refused with a log line.
TEST(PropSeamTest, PropsDressTheirModelsThroughTheModelLayer) {
    AssemblyStart();
    const float rect[4] = {0, 0, 6144, 6144};
    MapProps* props = PropsCreate(rect);
    props->modelData.push_back(PropModelData{u"/no/such/prop.mdl"});
    const uint32_t index = maptest::AddTestProp(props, {100, 200, -50}, 40);
    props->props[index].flags = 0x02;
    PropsPlaySequence(props, index, 3, 0);
    EXPECT_EQ(PropsGetModel(props, index), 0u); // no model yet
    PropsCreateModel(props, &props->props[index]);
    ASSERT_NE(props->props[index].model, 0u);
    const HANDLE model = reinterpret_cast<HANDLE>(props->props[index].model);
    EXPECT_EQ(ModelGetRenderMode(model), 3u);
    EXPECT_EQ(std::u16string(PropsGetModelName(props, index)), u"/no/such/prop.mdl");
    // A handle of its own to the prop's model; none for a prop that does not exist.
    const uintptr_t copy = PropsGetModel(props, index);
    ASSERT_NE(copy, 0u);
    EXPECT_NE(copy, props->props[index].model);
    EXPECT_EQ(ModelGet(reinterpret_cast<HANDLE>(copy)), ModelGet(model));
    HandleClose(reinterpret_cast<HANDLE>(copy));
    EXPECT_EQ(PropsGetModel(props, index + 1), 0u);
    // A fade that moved reaches the model once, rounded to a byte.
    props->firstList = {index};
    props->props[index].opacity = 0.5f;
    props->props[index].opacityChanged = true;
    PropsDrawShowOpacity(props);
    EXPECT_EQ(ModelGet(model)->m_targetOpacity, 128u);
    EXPECT_FALSE(props->props[index].opacityChanged);
    props->props[index].opacity = 0.2f;
    PropsDrawShowOpacity(props); // unchanged since: left as it was
    EXPECT_EQ(ModelGet(model)->m_targetOpacity, 128u);
    for (int i = 0; i < 6; ++i)
        PropsCycleVisMode(props);
    const float tint[5] = {0, 1, 0, 1, 1};
    PropsSetColorAdjust(props, index, tint);
    PropsDrawShowLooks(props); // the stand-in has no blit texture to recolour
    EXPECT_TRUE(props->looks.empty());
    maptest::LogCapture lines;
    PropsRestoreBlitTexture(props, index, 9);
    EXPECT_EQ(lines.Lines(), std::vector<std::u16string>{u"Props: no blit texture 9 to restore"});
    PropsDestroy(props);
}

// The visibility mode reaches the models when the drawing next draws, before the pass collects
// them: each mode's effect, material level 2 around the material mode, and a model made in
// between shows the mode its drawing shows until the same draw brings it on.
TEST(PropSeamTest, VisModesReachTheModelsAtTheNextDraw) {
    AssemblyStart();
    const float rect[4] = {0, 0, 6144, 6144};
    MapProps* props = PropsCreate(rect);
    props->modelData.push_back(PropModelData{u"/no/such/prop.mdl"});
    const uint32_t first = maptest::AddTestProp(props, {100, 200, -50}, 40);
    const uint32_t later = maptest::AddTestProp(props, {300, 200, -50}, 40);
    props->props[first].flags = props->props[later].flags = 0x02 | 0x01;
    props->visMode = 3;
    PropsCreateModel(props, &props->props[first]);
    ASSERT_NE(props->props[first].model, 0u);
    const auto shown = [&](uint32_t index) {
        const CModel* m = ModelGet(reinterpret_cast<HANDLE>(props->props[index].model));
        return std::pair{m->m_effect, m->m_mtlLevel};
    };
    EXPECT_EQ(shown(first), std::pair(9u, 0u));

    struct Step {
        uint32_t mode, effect, level;
    };
    const Step steps[] = {{4, 10, 0}, {5, 0, 2}, {6, 0, 0}, {0, 0, 0},
                          {1, 1, 0},  {2, 0, 0}, {3, 9, 0}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.mode);
        const auto before = shown(first);
        PropsCycleVisMode(props);
        ASSERT_EQ(props->visMode, step.mode);
        EXPECT_EQ(shown(first), before); // not before the draw
        PropsDrawShowVisMode(props);
        EXPECT_EQ(shown(first), std::pair(step.effect, step.level));
    }

    // Through the material mode and out of it between two draws: level 0 again.
    PropsCycleVisMode(props);
    PropsCycleVisMode(props);
    PropsDrawShowVisMode(props);
    EXPECT_EQ(shown(first), std::pair(0u, 2u));
    PropsCycleVisMode(props);
    PropsCycleVisMode(props);
    PropsDrawShowVisMode(props);
    EXPECT_EQ(shown(first), std::pair(0u, 0u));

    // Mode 1 asked, then a model made before the draw: it shows mode 0 with the others, and the
    // draw brings both to mode 1.
    PropsCycleVisMode(props);
    ASSERT_EQ(props->visMode, 1u);
    PropsCreateModel(props, &props->props[later]);
    ASSERT_NE(props->props[later].model, 0u);
    EXPECT_EQ(shown(later), std::pair(0u, 0u));
    PropsDrawShowVisMode(props);
    EXPECT_EQ(shown(first), std::pair(1u, 0u));
    EXPECT_EQ(shown(later), std::pair(1u, 0u));
    PropsDestroy(props);
}

// Each prop of a model file answers with that file's flag word, the same word its own model
// reads, whichever of the file's props made the first model; a prop of a missing file answers
// with its stand-in's word.
TEST(PropSeamTest, EveryPropOfAFileAnswersWithItsFlagWord) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("qv_prop_flags_" + std::to_string(getpid()) + ".mdl");
    {
        mdltest::Buf geometry = mdltest::MinimalGeometry();
        geometry.Set32(mdltest::GH_FILE_FLAGS, 0x1D0);
        const mdltest::Buf file =
            mdltest::Container(2, {{MODEL_CHUNK_GEOMETRY, geometry},
                                   {MODEL_CHUNK_TEXTURE_NAMES, mdltest::NameList({u"a.tex"})},
                                   {MODEL_CHUNK_SKELETON, mdltest::MinimalSkeleton()}});
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.b.data()), std::streamsize(file.b.size()));
    }
    const std::string narrow = path.string(); // ASCII: a temporary directory and our name
    AssemblyStart();
    const float rect[4] = {0, 0, 6144, 6144};
    MapProps* props = PropsCreate(rect);
    props->modelData.push_back(PropModelData{std::u16string(narrow.begin(), narrow.end())});
    props->modelData.push_back(PropModelData{u"/no/such/prop.mdl"});
    uint32_t index[4];
    for (uint32_t k = 0; k < 4; ++k) {
        index[k] = maptest::AddTestProp(props, {100.0f + 200 * k, 200, -50}, 40, 0x02);
        props->props[index[k]].modelData = k == 3 ? 1 : 0;
    }
    // Made out of order: the second prop's model comes first.
    for (uint32_t k : {1u, 0u, 2u, 3u}) {
        EXPECT_EQ(PropsGetModelFlags(props, index[k]), 0u) << k; // no model yet
        PropsCreateModel(props, &props->props[index[k]]);
        ASSERT_NE(props->props[index[k]].model, 0u) << k;
    }
    for (uint32_t k = 0; k < 4; ++k) {
        const HANDLE model = reinterpret_cast<HANDLE>(props->props[index[k]].model);
        EXPECT_EQ(PropsGetModelFlags(props, index[k]), ModelGetFlags(model)) << k;
        if (k < 3) {
            EXPECT_EQ(PropsGetModelFlags(props, index[k]), 0x1D0u) << k;
        }
    }
    EXPECT_TRUE(props->modelData[0].flags & 2); // flag 0x40: the file's props never fade
    PropsDestroy(props);
    std::filesystem::remove(path);
}

// A frame as the map draws it: the main pass, then the fades handed to the models. A prop
// whose model is made in that very pass shows its first step on that frame; a prop whose
// fade did not move keeps whatever its model shows; the reflection pass hands nothing.
TEST(PropSeamTest, AFadeReachesTheModelOnTheFrameItMoves) {
    AssemblyStart();
    const float rect[4] = {0, 0, 6144, 6144};
    MapProps* props = PropsCreate(rect);
    PropsSetFadeEnabled(props, false); // nothing occludes: a faded prop comes back
    props->modelData.push_back(PropModelData{u"/no/such/prop.mdl"});
    const uint32_t fading = maptest::AddTestProp(props, {100, 200, -50}, 40, 0x02);
    const uint32_t steady = maptest::AddTestProp(props, {300, 200, -50}, 40, 0x02);
    props->props[fading].opacity = 0.5f;
    props->props[fading].fadeHold = 0.5f;
    props->firstList = {fading, steady};
    props->secondList = {fading, steady};
    uint32_t frame = 0;
    auto drawFrame = [&](float seconds) {
        std::vector<uintptr_t> main;
        PropsDrawPrepareRender(props, 0, seconds, ++frame, &main, nullptr);
        PropsDrawFade(props, seconds);
    };
    auto target = [&](uint32_t index) {
        return uint32_t(ModelGet(reinterpret_cast<HANDLE>(props->props[index].model))
                            ->m_targetOpacity);
    };

    drawFrame(0.0625f);
    ASSERT_NE(props->props[fading].model, 0u);
    ASSERT_NE(props->props[steady].model, 0u);
    EXPECT_EQ(target(fading), 191u); // 0.75 of 255, rounded
    ModelSetOpacity(reinterpret_cast<HANDLE>(props->props[steady].model), 7);

    drawFrame(0.125f);
    EXPECT_EQ(target(fading), 255u);
    EXPECT_EQ(target(steady), 7u);

    ModelSetOpacity(reinterpret_cast<HANDLE>(props->props[fading].model), 9);
    std::vector<uintptr_t> reflection;
    PropsDrawPrepareRender(props, 1, 0.125f, ++frame, &reflection, nullptr);
    drawFrame(0.125f);
    EXPECT_EQ(target(fading), 9u);
    PropsDestroy(props);
}

// A model file of two crossed upright triangles, each given both ways round, through the
// model's axis from z -100 to 100, with bounds slot 0 of radius 50, top 100 and bottom 0.
mdltest::Buf PropSeamCrossModel() {
    mdltest::Geoset cross;
    cross.indices = {0, 1, 2, 2, 1, 0, 3, 4, 5, 5, 4, 3};
    cross.vertexCount = 6;
    mdltest::Buf geoset = mdltest::GeosetRecord(cross);
    const float corners[18] = {0,   -50, -100, 0,  50, -100, 0, 0, 100,
                               -50, 0,   -100, 50, 0,  -100, 0, 0, 100};
    const size_t vertices = 36 + 2 * cross.indices.size();
    for (size_t k = 0; k < 18; ++k) {
        uint32_t bits;
        std::memcpy(&bits, &corners[k], 4);
        geoset.Set32(vertices + 4 * k, bits);
    }
    mdltest::Buf geometry = mdltest::GeometryHeader();
    geometry.Set8(mdltest::GH_LAYERED, 1);
    geometry.Set8(mdltest::GH_STAGES, 1);
    geometry.Set32(mdltest::GH_GEOSETS, 1);
    geometry.Add(mdltest::LayeredBlock({mdltest::Layered{}}, false));
    geometry.Add(geoset);
    mdltest::Buf skeleton = mdltest::SkeletonHeader(1, 1);
    skeleton.Set32(20, 1);
    skeleton.U32(0).F32(50).F32(100).F32(0);
    skeleton.Zero(16).Add(mdltest::BoneRecord({}));
    skeleton.Add(mdltest::SequenceRecord(0, 7, 0, 1000));
    return mdltest::Container(2, {{MODEL_CHUNK_GEOMETRY, geometry},
                                  {MODEL_CHUNK_TEXTURE_NAMES, mdltest::NameList({u"a.tex"})},
                                  {MODEL_CHUNK_SKELETON, skeleton}});
}

// The occlusion fade on real geometry: the map asks for a ray wherever the camera's way passes
// the prop's circle, and the renderer models decide. A way over the triangles keeps the prop
// whole; a way through them holds, then fades it, and the model shows the step.
TEST(PropSeamTest, TheFadeFollowsTheRenderModelsTheCamerasWayMeets) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("qv_prop_cross_" + std::to_string(getpid()) + ".mdl");
    {
        const mdltest::Buf file = PropSeamCrossModel();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.b.data()), std::streamsize(file.b.size()));
    }
    const std::string narrow = path.string(); // ASCII: a temporary directory and our name
    AssemblyStart();
    const float rect[4] = {0, 0, 6144, 6144};
    MapProps* props = PropsCreate(rect);
    props->modelData.push_back(PropModelData{std::u16string(narrow.begin(), narrow.end())});
    const uint32_t index = maptest::AddTestProp(props, {1000, 1000, -50}, 60, 0x02);
    const Prop& prop = props->props[index];
    uint32_t frame = 0;
    auto drawFrame = [&](float eyeZ, float seconds) {
        PropsUpdate(props, {700, 1000, eyeZ}, {1300, 1000, eyeZ}, 1e9f, {});
        std::vector<uintptr_t> main;
        PropsDrawPrepareRender(props, 0, seconds, ++frame, &main, nullptr);
        PropsDrawFade(props, seconds);
    };

    drawFrame(-500, 1.0f);
    ASSERT_NE(prop.model, 0u);
    ASSERT_EQ(props->modelData[0].top, 100.0f);
    EXPECT_TRUE(PropsFadeWantsRay(props, prop)); // asked, and the way passes over the top
    EXPECT_EQ(prop.fadeHold, 1.5f);
    EXPECT_EQ(prop.opacity, 1.0f);

    drawFrame(-50, 1.0f);
    EXPECT_EQ(prop.fadeHold, 0.5f);
    drawFrame(-50, 1.0f);
    EXPECT_EQ(prop.fadeHold, 0.0f);
    drawFrame(-50, 0.125f);
    EXPECT_EQ(prop.opacity, 0.75f);
    EXPECT_EQ(uint32_t(ModelGet(reinterpret_cast<HANDLE>(prop.model))->m_targetOpacity), 191u);

    // The map lets a camera direction a little off unit length ask for the ray, the renderer's
    // ray takes unit length only: the way through the triangles goes on fading the prop.
    const struct {
        float scale, opacity;
    } offUnit[] = {{0.92f, 0.5f}, {1.08f, 0.25f}};
    for (const auto& c : offUnit) {
        PropsUpdate(props, {700, 1000, -50}, {1300, 1000, -50}, 1e9f, {});
        Coord3f& d = props->camera.direction;
        d = {d.x * c.scale, d.y * c.scale, d.z * c.scale};
        std::vector<uintptr_t> main;
        PropsDrawPrepareRender(props, 0, 0.125f, ++frame, &main, nullptr);
        ASSERT_TRUE(PropsFadeWantsRay(props, prop)) << c.scale;
        PropsDrawFade(props, 0.125f);
        EXPECT_EQ(prop.opacity, c.opacity) << c.scale;
    }
    PropsDestroy(props);
    std::filesystem::remove(path);
}

// The drawing collects the render models of the props the map lists, from real models: the
// main pass's in list order into the frame (a flag 0x40 prop's also into the second list) and
// kept with the props; the reflection's in the reflection's drawing; a refused model gives none.
TEST(PropSeamTest, ThePassesCollectTheListedModelsRenderModels) {
    mapdrawtest::PropModelFile file;
    AssemblyStart();
    const float rect[4] = {0, 0, 6144, 6144};
    MapProps* props = PropsCreate(rect);
    props->modelData.push_back(PropModelData{file.name});
    const uint32_t plain = maptest::AddTestProp(props, {100, 200, -50}, 40, 0x02);
    const uint32_t refused = maptest::AddTestProp(props, {200, 200, -50}, 40, 0x02);
    const uint32_t second = maptest::AddTestProp(props, {300, 200, -50}, 40, 0x02 | 0x40);
    props->props[refused].modelFailed = true;
    PropsUpdate(props, {0, 0, -500}, {100, 0, 0}, 1e9f, {});
    std::vector<uintptr_t> main = {5}, extra = {6};
    PropsDrawPrepareRender(props, 0, 0.1f, 1, &main, &extra);
    ASSERT_NE(props->props[plain].model, 0u);
    ASSERT_NE(props->props[second].model, 0u);
    const std::vector<uintptr_t> plainModels =
        mapdrawtest::RenderModelsOf(props->props[plain].model, 0);
    const std::vector<uintptr_t> secondModels =
        mapdrawtest::RenderModelsOf(props->props[second].model, 0);
    ASSERT_FALSE(plainModels.empty());
    ASSERT_FALSE(secondModels.empty());
    ASSERT_NE(plainModels, secondModels); // so that the order shows
    std::vector<uintptr_t> expected = {5};
    expected.insert(expected.end(), plainModels.begin(), plainModels.end());
    expected.insert(expected.end(), secondModels.begin(), secondModels.end());
    EXPECT_EQ(main, expected);
    expected = {6};
    expected.insert(expected.end(), secondModels.begin(), secondModels.end());
    EXPECT_EQ(extra, expected);
    for (const uint32_t index : {plain, second}) {
        const uintptr_t* models = nullptr;
        uint32_t count = 0;
        ASSERT_TRUE(PropsGetRenderModels(props, index, &models, &count)) << index;
        EXPECT_EQ(std::vector<uintptr_t>(models, models + count),
                  index == plain ? plainModels : secondModels);
    }

    std::vector<uintptr_t> reflection;
    PropsDrawPrepareRender(props, 1, 0.1f, 2, &reflection, nullptr);
    expected = mapdrawtest::RenderModelsOf(props->props[plain].model, 2);
    const std::vector<uintptr_t> more = mapdrawtest::RenderModelsOf(props->props[second].model, 2);
    expected.insert(expected.end(), more.begin(), more.end());
    EXPECT_EQ(reflection, expected);
    PropsDestroy(props);
}

// The main pass picks each model's detail from its distance to the camera; the reflection's
// keeps what the main pass picked.
TEST(PropSeamTest, TheReflectionKeepsTheDetailTheMainPassPicked) {
    mapdrawtest::PropModelFile file;
    AssemblyStart();
    const float rect[4] = {0, 0, 6144, 6144};
    MapProps* props = PropsCreate(rect);
    props->modelData.push_back(PropModelData{file.name});
    const uint32_t index = maptest::AddTestProp(props, {100, 200, -50}, 40, 0x02);
    PropsUpdate(props, {0, 0, -500}, {100, 0, 0}, 1e9f, {});
    auto level = [&] {
        const HModel model =
            static_cast<HModel>(reinterpret_cast<HANDLE>(props->props[index].model));
        return ModelGet(model)->m_flags2 & MODEL_FLAG2_LOD_MASK;
    };
    std::vector<uintptr_t> main, reflection;
    ModelViewSet(100, 300, -50, 0, -1, 0); // near: full detail
    PropsDrawPrepareRender(props, 0, 0.1f, 1, &main, nullptr);
    ASSERT_NE(props->props[index].model, 0u);
    ASSERT_EQ(level(), 1u);
    ModelViewSet(100, 5000, -50, 0, -1, 0); // far: the least detail
    PropsDrawPrepareRender(props, 1, 0.1f, 2, &reflection, nullptr);
    EXPECT_EQ(level(), 1u);
    PropsDrawPrepareRender(props, 0, 0.1f, 2, &main, nullptr);
    EXPECT_EQ(level(), 4u);
    ModelViewReset();
    PropsDestroy(props);
}

// Each pass moves a prop's animation on by the step the map lists for it: the main pass by the
// frame's time at the prop's speed, once a frame whichever pass comes first.
TEST(PropSeamTest, EachPassMovesTheAnimationOnByTheListedStep) {
    mapdrawtest::PropModelFile file;
    AssemblyStart();
    const float rect[4] = {0, 0, 6144, 6144};
    MapProps* props = PropsCreate(rect);
    props->modelData.push_back(PropModelData{file.name});
    const uint32_t index = maptest::AddTestProp(props, {100, 200, -50}, 40, 0x02);
    props->props[index].sequenceId = 7;
    PropsUpdate(props, {0, 0, -500}, {100, 0, 0}, 1e9f, {});
    std::vector<uintptr_t> models;
    auto time = [&] {
        const HModel model =
            static_cast<HModel>(reinterpret_cast<HANDLE>(props->props[index].model));
        return ModelGet(model)->m_anim.primary.time;
    };
    // 100,000 ticks a second; frame 3 starts the main pass at speed 1.05.
    const struct {
        uint32_t pass, frame;
        float elapsed;
        int32_t time;
    } passes[] = {
        {0, 3, 0.002f, 210}, // 200 ticks at 1.05
        {0, 3, 0.002f, 210}, // the same frame again
        {1, 3, 0.002f, 210}, // its reflection
        {1, 4, 0.001f, 310}, // the reflection comes first: the frame's time as it is
        {0, 4, 0.001f, 310},
    };
    for (const auto& p : passes) {
        SCOPED_TRACE(testing::Message() << "pass " << p.pass << " frame " << p.frame);
        PropsDrawPrepareRender(props, p.pass, p.elapsed, p.frame, &models, nullptr);
        ASSERT_NE(props->props[index].model, 0u);
        EXPECT_NEAR(time(), p.time, 1); // ticks are whole
    }
    PropsDestroy(props);
}

// A decal asked to lie on a collision layer the model lacks (the stand-in has none): the model
// layer refuses it with a log line and the decal's geoset and checksum stay as they were.
TEST(PropSeamTest, ALayerTheModelLacksLeavesTheDecalAsItWas) {
    AssemblyStart();
    Prop prop{};
    prop.position = {100, 200, -50};
    prop.forward = {0, 1, 0};
    prop.up = {0, 0, -1};
    prop.scale = 1;
    const float rect[4] = {0, 0, 6144, 6144};
    MapProps* props = PropsCreate(rect);
    PropModelBounds bounds{};
    const uintptr_t model = PropModelDraw().create(props, prop, u"/no/such/prop.mdl", &bounds);
    ASSERT_NE(model, 0u);
    uintptr_t geoset = 0;
    uint32_t key = 77;
    bool changed = true;
    maptest::LogCapture lines;
    PropsDrawSurfaceGeoset(model, {100, 200, -50}, 1, 20, &geoset, &key, &changed);
    EXPECT_FALSE(changed);
    EXPECT_EQ(geoset, 0u);
    EXPECT_EQ(key, 77u);
    const std::vector<std::u16string> logged = lines.Lines();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find(u"no collision layer 1"), std::u16string::npos);
    PropsDestroy(props);
}

// A model file that keeps a far picture: a plain prop's model keeps it at the file's distance;
// a prop of flag 0x02 or 0x10 is always drawn whole, its sequence played all the same.
TEST(PropSeamTest, PropsOfFlagsTwoAndSixteenTurnTheImpostorOff) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("qv_prop_impostor_" + std::to_string(getpid()) + ".mdl");
    {
        const mdltest::Buf file = mdltest::ImpFile(40, 0, -80, 1000);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.b.data()), std::streamsize(file.b.size()));
    }
    const std::string narrow = path.string(); // ASCII: a temporary directory and our name
    AssemblyStart();
    const float rect[4] = {0, 0, 6144, 6144};
    MapProps* props = PropsCreate(rect);
    props->modelData.push_back(PropModelData{std::u16string(narrow.begin(), narrow.end())});
    struct Case {
        uint32_t flags;
        bool impostor;
    };
    const Case cases[] = {{0, true}, {0x02, false}, {0x10, false}, {0x12 | 0x01, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        const uint32_t index = maptest::AddTestProp(props, {100, 200, -50}, 40, c.flags);
        PropsPlaySequence(props, index, 7, 0);
        PropsCreateModel(props, &props->props[index]);
        ASSERT_NE(props->props[index].model, 0u);
        const CModel* m = ModelGet(reinterpret_cast<HANDLE>(props->props[index].model));
        ASSERT_TRUE(m->m_impostor);
        EXPECT_EQ((m->m_flags & MODEL_FLAG_IMPOSTOR) != 0, c.impostor);
        EXPECT_EQ(m->m_impostorDistSq, c.impostor ? 1000000.0f : INFINITY);
    }
    PropsDestroy(props);
    std::filesystem::remove(path);
}

// A prop's model starts with the sequence asked before it was made; a later one reaches it at
// the next draw, and two asked between draws are played in their order.
TEST(PropSeamTest, SequencesReachTheModelAtTheNextDraw) {
    const std::filesystem::path path = PropSeamSequenceModel("sequence");
    const std::string narrow = path.string(); // ASCII: a temporary directory and our name
    AssemblyStart();
    const float rect[4] = {0, 0, 6144, 6144};
    MapProps* props = PropsCreate(rect);
    props->modelData.push_back(PropModelData{std::u16string(narrow.begin(), narrow.end())});
    const uint32_t index = maptest::AddTestProp(props, {100, 200, -50}, 40, 0x02);
    PropsPlaySequence(props, index, 5, 0);
    PropsCreateModel(props, &props->props[index]);
    ASSERT_NE(props->props[index].model, 0u);
    EXPECT_TRUE(props->looks.empty());
    const CModel* m = ModelGet(reinterpret_cast<HANDLE>(props->props[index].model));
    const auto playing = [&]() { return m->m_anim.primary.seq ? m->m_anim.primary.seq->id : 0u; };
    EXPECT_EQ(playing(), 5u);

    PropsPlaySequence(props, index, 3, 0);
    EXPECT_EQ(playing(), 5u); // not before the draw
    PropsDrawShowLooks(props);
    EXPECT_EQ(playing(), 3u);
    EXPECT_TRUE(props->looks.empty());

    PropsPlaySequence(props, index, 5, 0);
    PropsPlaySequence(props, index, 3, 0);
    PropsDrawShowLooks(props);
    EXPECT_EQ(playing(), 3u);
    PropsPlaySequence(props, index, 3, 0);
    PropsPlaySequence(props, index, 5, 0);
    PropsDrawShowLooks(props);
    EXPECT_EQ(playing(), 5u);
    PropsDestroy(props);
    std::filesystem::remove(path);
}

// Painting and recolouring on real models: a new model is dressed as it is made, blit texture
// 2 taken before 1; later changes reach the model at the next draw, in the order asked, each
// starting from the slot's default again.
TEST(PropSeamTest, ModelsArePaintedAndRecolouredOnTheirBlitTextures) {
    const std::filesystem::path both = PropSeamBlitModel("blit2", true);
    const std::filesystem::path one = PropSeamBlitModel("blit1", false);
    AssemblyStart();
    const float rect[4] = {0, 0, 6144, 6144};
    MapProps* props = PropsCreate(rect);
    for (const std::filesystem::path& path : {both, one}) {
        const std::string narrow = path.string(); // ASCII: a temporary directory and our name
        props->modelData.push_back(PropModelData{std::u16string(narrow.begin(), narrow.end())});
    }
    const float tint[5] = {0.5f, 1, 0, 1, 1};
    s_painted.clear();
    const uint32_t painted = maptest::AddTestProp(props, {100, 200, -50}, 40, 0x02);
    const uint32_t tinted = maptest::AddTestProp(props, {300, 200, -50}, 40, 0x02);
    props->props[tinted].modelData = 1;
    PropsSetPainter(props, painted, 42, PropSeamPaint);
    PropsSetColorAdjust(props, tinted, tint);
    PropsCreateModel(props, &props->props[painted]);
    PropsCreateModel(props, &props->props[tinted]);
    const uintptr_t p = props->props[painted].model, t = props->props[tinted].model;
    ASSERT_NE(p, 0u);
    ASSERT_NE(t, 0u);
    ASSERT_TRUE(PropSeamSlot(p, 1) && PropSeamSlot(p, 2) && PropSeamSlot(t, 1));
    ASSERT_FALSE(PropSeamSlot(t, 2));
    // The painter ran once on texture 2 as the model shows it; the other's texture 1 is
    // recoloured apart from its default.
    ASSERT_EQ(s_painted.size(), 1u);
    EXPECT_EQ(s_painted[0].data, PropSeamSlot(p, 2));
    EXPECT_EQ(s_painted[0].userData, 42u);
    EXPECT_EQ(s_painted[0].secondary, 1u);
    EXPECT_EQ(PropSeamSlot(p, 1), PropSeamSlotDefault(p, 1));
    EXPECT_NE(PropSeamSlot(t, 1), PropSeamSlotDefault(t, 1));
    EXPECT_TRUE(props->looks.empty());

    // Restored, then recoloured again: nothing before the draw, recoloured after it.
    const void* before = PropSeamSlot(t, 1);
    PropsRestoreBlitTexture(props, tinted, 1);
    const float other[5] = {0.25f, 1, 0, 1, 1};
    PropsSetColorAdjust(props, tinted, other);
    EXPECT_EQ(PropSeamSlot(t, 1), before);
    PropsDrawShowLooks(props);
    EXPECT_NE(PropSeamSlot(t, 1), before);
    EXPECT_NE(PropSeamSlot(t, 1), PropSeamSlotDefault(t, 1));
    // Recoloured, then restored: the default shows.
    PropsSetColorAdjust(props, tinted, tint);
    PropsRestoreBlitTexture(props, tinted, 1);
    PropsDrawShowLooks(props);
    EXPECT_EQ(PropSeamSlot(t, 1), PropSeamSlotDefault(t, 1));

    // The painter taken off: texture 2 restored, nothing painted; a painter set again paints
    // on texture 1 of a model without texture 2.
    PropsSetPainter(props, painted, 0, nullptr);
    PropsSetPainter(props, tinted, 42, PropSeamPaint);
    EXPECT_EQ(s_painted.size(), 1u);
    PropsDrawShowLooks(props);
    EXPECT_EQ(PropSeamSlot(p, 2), PropSeamSlotDefault(p, 2));
    ASSERT_EQ(s_painted.size(), 2u);
    EXPECT_EQ(s_painted[1].data, PropSeamSlot(t, 1));
    EXPECT_EQ(s_painted[1].secondary, 0u);
    // A painter's data without a function: texture 2 painted again is only restored.
    PropsSetPainter(props, painted, 42, PropSeamPaint);
    PropsDrawShowLooks(props);
    ASSERT_EQ(s_painted.size(), 3u);
    EXPECT_EQ(s_painted[2].data, PropSeamSlot(p, 2));
    PropsSetPainter(props, painted, 9, nullptr);
    PropsDrawShowLooks(props);
    EXPECT_EQ(s_painted.size(), 3u);
    EXPECT_EQ(PropSeamSlot(p, 2), PropSeamSlotDefault(p, 2));

    // A painter asking for changes as the drawing applies them: they wait for the next draw.
    s_paintedProps = props;
    PropsSetPainter(props, tinted, tinted, PropSeamPaintAndAsk);
    PropsDrawShowLooks(props);
    ASSERT_EQ(s_painted.size(), 4u);
    EXPECT_EQ(props->looks.size(), 40u);
    PropsDrawShowLooks(props);
    EXPECT_TRUE(props->looks.empty());
    PropsDestroy(props);
    std::filesystem::remove(both);
    std::filesystem::remove(one);
}

// The post-processing target reaches the models of props of flag 0x40 when it is not the one
// they were last given, and only theirs; nothing before the props have models.
TEST(PropSeamTest, ANewRenderTargetReachesThePostProcessedProps) {
    AssemblyStart();
    const float rect[4] = {0, 0, 6144, 6144};
    MapProps* props = PropsCreate(rect);
    props->modelData.push_back(PropModelData{u"/no/such/prop.mdl"});
    const uint32_t shown = maptest::AddTestProp(props, {100, 200, -50}, 40, 0x02 | 0x40);
    const uint32_t plain = maptest::AddTestProp(props, {300, 200, -50}, 40, 0x02);
    const HGrTexture first = GrTextureCreateFromFile(u"/no/such/first.tex", 0);
    const HGrTexture second = GrTextureCreateFromFile(u"/no/such/second.tex", 0);
    const HGrTexture other = GrTextureCreateFromFile(u"/no/such/other.tex", 0);
    ASSERT_TRUE(first && second && other);
    PropsDrawShowRenderTarget(props, reinterpret_cast<uintptr_t>(first)); // no drawing yet
    EXPECT_FALSE(props->drawing);
    for (uint32_t index : {shown, plain}) {
        PropsCreateModel(props, &props->props[index]);
        ASSERT_NE(props->props[index].model, 0u);
    }
    const auto slot5 = [&](uint32_t index) {
        return ModelGet(reinterpret_cast<HANDLE>(props->props[index].model))->m_blitTexs[5];
    };
    ASSERT_EQ(slot5(plain), nullptr);

    PropsDrawShowRenderTarget(props, reinterpret_cast<uintptr_t>(first));
    ASSERT_TRUE(slot5(shown));
    EXPECT_EQ(PropSeamData(slot5(shown)), PropSeamData(first));
    EXPECT_EQ(slot5(plain), nullptr);
    // The same target again is not handed out again.
    ModelSetBlitTexture(reinterpret_cast<HANDLE>(props->props[shown].model), 5, other);
    PropsDrawShowRenderTarget(props, reinterpret_cast<uintptr_t>(first));
    EXPECT_EQ(PropSeamData(slot5(shown)), PropSeamData(other));
    PropsDrawShowRenderTarget(props, reinterpret_cast<uintptr_t>(second));
    EXPECT_EQ(PropSeamData(slot5(shown)), PropSeamData(second));
    EXPECT_EQ(slot5(plain), nullptr);

    // A model made afterwards starts with the target the drawing last handed out; a shiny one
    // with the cube texture of the cube map nearest to it, which stays the cube maps' own.
    MapCubeMap* cubes = CubeMapCreate();
    cubes->entries.Add({100, 1000, 0, 1, 0, 0});
    cubes->entries.Add({500, 300, 0, 0, 0, 0});
    props->cubeMaps = cubes;
    const uint32_t later = maptest::AddTestProp(props, {500, 200, -50}, 40, 0x02 | 0x40 | 0x20);
    PropsCreateModel(props, &props->props[later]);
    ASSERT_NE(props->props[later].model, 0u);
    EXPECT_EQ(PropSeamData(slot5(later)), PropSeamData(second));
    const HGrTexture cube =
        ModelGet(reinterpret_cast<HANDLE>(props->props[later].model))->m_blitTexs[4];
    ASSERT_TRUE(cube);
    const float near[3] = {500, 300, 0}, far[3] = {100, 1000, 0};
    const uintptr_t nearest = CubeMapGetForPoint(cubes, near);
    ASSERT_NE(nearest, 0u);
    EXPECT_NE(reinterpret_cast<uintptr_t>(cube), nearest); // the model's own handle
    EXPECT_EQ(cube->object, reinterpret_cast<HANDLE>(nearest)->object);
    EXPECT_NE(cube->object, reinterpret_cast<HANDLE>(CubeMapGetForPoint(cubes, far))->object);
    // A prop that is not shiny takes no cube texture, though the props have cube maps.
    const uint32_t dull = maptest::AddTestProp(props, {500, 250, -50}, 40, 0x02);
    PropsCreateModel(props, &props->props[dull]);
    ASSERT_NE(props->props[dull].model, 0u);
    EXPECT_EQ(ModelGet(reinterpret_cast<HANDLE>(props->props[dull].model))->m_blitTexs[4],
              nullptr);
    // The cube maps may go before the props: the model keeps what it was given, the set's
    // textures go with the set.
    CRefObject* const object = cube->object;
    const int32_t refs = object->GetRefCount();
    props->cubeMaps = nullptr;
    CubeMapDestroy(cubes);
    EXPECT_EQ(cube->object, object);
    EXPECT_EQ(object->GetRefCount(), refs - 1);
    PropsDestroy(props);
    for (HGrTexture texture : {first, second, other})
        HandleClose(texture);
}
