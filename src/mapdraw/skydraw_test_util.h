// Test support for the sky's drawing on the renderer's test device: image files in a folder of
// the test's own (so that the renderer's file cache finds the same texture again), a device
// with a chosen capability word, and what the renderer's models, materials and textures hold.
#pragma once

#include "base/rtl/handle.h"
#include "gr/grcmd.h"
#include "gr/model_test_util.h"
#include "gr/teximage.h"
#include "gr/texture.h"
#include "gr/texturefile.h"
#include "img/imgfmt.h"
#include "map/mapdrawing.h"
#include "mapdraw/maprender.h"
#include "mapdraw/skydraw.h"
#include "os/os_test_util.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace skytest {

// What the back end was given for a texture: its size, level count and format.
struct TexInfo {
    Coord2u dims;
    uint32_t levels, format;
};

class SkyDrawTest : public grtest::ModelTest {
  protected:
    void SetUp() override {
        grtest::ModelTest::SetUp();
        IGrTextureInstall();
        // The map's drawing record, so that the scene's models go with the environment.
        MapDrawInstall(&MapRenderDrawing());
        m_open = HandleGetStats().allocCount;
    }
    void TearDown() override {
        MapDrawInstall(nullptr);
        grtest::ModelTest::TearDown();
    }

    std::u16string File(const char16_t* name) const {
        const std::string& dir = m_folder.Path();
        return std::u16string(dir.begin(), dir.end()) + u"/" + name;
    }
    // An ARGB 8888 image of `levels` levels written as `name` in the folder; its path.
    std::u16string Image(const char16_t* name, Coord2u dims = {4, 4}, uint32_t levels = 1) const {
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

    // A device over the recording layer whose windowed mode reports `caps`; the handles open
    // from here on are counted.
    void Device(uint32_t caps) {
        Create();
        const uint32_t id = IGrDeviceGetDefaultId();
        IGrDeviceSetMode(id, GR_MODE_WINDOWED, false);
        IGrDeviceSetMetric(id, GR_MODE_WINDOWED, GR_METRIC_CAPS, caps, false);
        m_open = HandleGetStats().allocCount;
    }
    // The device refuses every material it is asked to validate.
    void RefuseMaterials() { m_layer.answers[DDI_CMD_VALIDATE_MATERIAL] = DDI_ERR_UNSUPPORTED; }
    // The device's value of a named shader constant.
    static std::array<float, 4> Constant(const char* name) {
        unsigned count = 0;
        const float* values = nullptr;
        IGrDeviceGetShaderConstants(IGrDeviceGetDefaultId(), &count, &values);
        const uint32_t index = GrMaterialConstFindVec(name);
        if (index >= count)
            return {};
        return {values[4 * index], values[4 * index + 1], values[4 * index + 2],
                values[4 * index + 3]};
    }
    static void SetConstant(const char* name, float value) {
        const float v[4] = {value, value, value, value};
        GrDeviceSetShaderConstant(nullptr, GrMaterialConstFindVec(name), v);
    }

    // Handles open beyond those at the start of the test (or of its device).
    uint32_t OpenHandles() const { return HandleGetStats().allocCount - m_open; }

    static uint32_t Id(HGrTexture texture) { return grtest::IdOf(texture, GR_KEY_TEXTURE); }
    // The id of the renderer's shared texture of a file (someone else must hold it).
    static uint32_t FileId(const std::u16string& path) {
        HGrTexture t = GrTextureCreateFromFile(path.c_str(), 0);
        const uint32_t id = Id(t);
        HandleClose(t);
        return id;
    }
    static TexInfo Info(HGrTexture texture) {
        TexInfo t{{0, 0}, 0, 0};
        uint32_t flags, bits;
        DdiTextureGetUploadInfo(Id(texture), &t.dims, &t.levels, &flags);
        DdiTextureGetFallbackFormat(Id(texture), 0, &t.format, &bits);
        return t;
    }

    static CIGrModel& Model(HGrModel model) { return *IGrModelFromHandle(model); }
    static CIGrMaterial* MaterialOf(HGrModel model) { return Model(model).m_submodel[0].material; }
    // The ids of the textures the model's material reads, in its order.
    static std::vector<uint32_t> TexturesOf(HGrModel model) {
        GrMaterialDrawInfo info;
        IGrMaterialGetDrawInfo(MaterialOf(model), &info);
        uint32_t count = 0;
        const uint32_t* ids = nullptr;
        IGrCollageGetTextures(info.collageId, &count, &ids);
        return std::vector<uint32_t>(ids, ids + count);
    }
    static const CIGrGeosetData& GeosetOf(HGrModel model) {
        return *Model(model).m_submodel[0].geoset->m_data;
    }
    // The world transform's matrix of a model without groups.
    static const GrMatrix& World(HGrModel model) {
        const CIGrModel& m = Model(model);
        return m.m_combinedTransform[m.m_worldToCombined[0]];
    }
    // True when the model's material is the one the renderer makes of that description; the
    // renderer shares materials by content. The expected material is closed here.
    static bool Is(HGrModel model, HGrMaterial expected) {
        const bool same = expected && MaterialOf(model) == IGrMaterialFromHandle(expected);
        HandleCloseSafe(expected);
        return same;
    }

    OsTempFolder m_folder;
    uint32_t m_open = 0;
};

inline uintptr_t Word(HANDLE h) {
    return reinterpret_cast<uintptr_t>(h);
}

} // namespace skytest
