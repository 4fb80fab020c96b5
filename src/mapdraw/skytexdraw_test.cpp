#include "mapdraw/skydraw.h"

#include "map/environment/envscene.h"
#include "mapdraw/skydraw_test_util.h"

#include <gtest/gtest.h>

#include <set>

namespace {

constexpr uint32_t kSkyTexShaderCaps = 0x808000;

using SkyTextureCacheTest = skytest::SkyDrawTest;

} // namespace

TEST_F(SkyTextureCacheTest, ANameIsLoadedOnceAsWritten) {
    Device(kSkyTexShaderCaps);
    SkyModels models;
    ASSERT_TRUE(SkyInitModels(&models, SKY_FAR_DISTANCE));
    ASSERT_TRUE(models.useShaders);
    const uint32_t open = OpenHandles();
    const std::u16string night = Image(u"night.dds");
    for (int i = 0; i < 3; ++i)
        SkyLoadTexture(&models, night);
    SkyLoadTexture(&models, u""); // no name: nothing
    EXPECT_EQ(OpenHandles(), open + 1);
    EXPECT_EQ(models.textureCache.size(), 1u);
    // With shaders the file is the renderer's to read: the cache holds its shared texture.
    EXPECT_EQ(Id(models.textureCache.at(night)), FileId(night));
    // Names are compared as written.
    const std::u16string upper = Image(u"NIGHT.dds");
    SkyLoadTexture(&models, upper);
    EXPECT_EQ(models.textureCache.size(), 2u);
    EXPECT_EQ(OpenHandles(), open + 2);
    // The cache hands out second handles and keeps its own.
    HGrTexture copy = SkyCachedTexture(&models, night);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, models.textureCache.at(night));
    EXPECT_EQ(Id(copy), Id(models.textureCache.at(night)));
    EXPECT_EQ(SkyCachedTexture(&models, u"day.dds"), nullptr);
    HandleClose(copy);
    EXPECT_EQ(Id(models.textureCache.at(night)), FileId(night)); // still open
    SkyReleaseModels(&models);
    EXPECT_TRUE(models.textureCache.empty());
    EXPECT_EQ(OpenHandles(), 0u);
}

// With shaders the file becomes the texture; without them its image is converted to RGB 565
// with every level and handed over to the texture; an image that cannot be read or converted
// leaves a second handle of the placeholder. Nothing stays open after the sky goes.
TEST_F(SkyTextureCacheTest, EachRoadMakesTheTextureOrThePlaceholder) {
    struct Case {
        const char* what;
        bool shaders, unreadable, unconvertible, placeholder;
    };
    const Case cases[] = {
        {"shaders", true, false, false, false},
        {"image", false, false, false, false},
        {"unreadable image", false, true, false, true},
        {"unconvertible image", false, false, true, true},
    };
    for (const Case& c : cases) {
        Device(c.shaders ? kSkyTexShaderCaps : 0);
        // A 32 x 16 image with its six levels; one the renderer cannot take is 12 x 8.
        const std::u16string sky = c.unreadable      ? File(u"missing.dds")
                                   : c.unconvertible ? Image(u"odd.tga", Coord2u{12, 8}, 1)
                                                     : Image(u"sky.dds", Coord2u{32, 16}, 6);
        SkyModels models;
        ASSERT_TRUE(SkyInitModels(&models, SKY_FAR_DISTANCE)) << c.what;
        const uint32_t textures = IGrTextureGetCount();
        SkyLoadTexture(&models, sky);
        ASSERT_EQ(models.textureCache.size(), 1u) << c.what;
        HGrTexture t = models.textureCache.at(sky);
        ASSERT_NE(t, nullptr) << c.what;
        if (c.placeholder) {
            EXPECT_NE(t, models.placeholder) << c.what;
            EXPECT_EQ(Id(t), Id(models.placeholder)) << c.what;
            EXPECT_EQ(IGrTextureGetCount(), textures) << c.what;
        } else if (c.shaders) {
            EXPECT_EQ(Id(t), FileId(sky)) << c.what;
        } else {
            // A texture of its own, not the file's shared one, of every level in RGB 565.
            EXPECT_EQ(IGrTextureGetCount(), textures + 1) << c.what;
            const skytest::TexInfo info = Info(t);
            EXPECT_EQ(info.format, uint32_t(GR_FORMAT_RGB565)) << c.what;
            EXPECT_EQ(info.levels, 6u) << c.what;
            EXPECT_EQ(info.dims.x, 32u) << c.what;
            EXPECT_EQ(info.dims.y, 16u) << c.what;
        }
        SkyReleaseModels(&models);
        EXPECT_EQ(OpenHandles(), 0u) << c.what;
        Close(m_devices.back());
    }
}

// The sky's start loads the dome texture of the base and of each zone that overrides the sky;
// the dome then takes those from the cache and reads only names it has not seen.
TEST_F(SkyTextureCacheTest, StartPreloadsDomeTexturesTheSelectionTakes) {
    const float rect[4] = {0, 0, 6144, 6144};
    MapEnvironment* env = EnvCreateDefault(rect);
    env->base.settings.skyTextures[0] = Image(u"day.dds");
    // The second zone does not override the sky; the third has no dome texture.
    const struct {
        uint32_t groups;
        const char16_t* dome;
    } zones[] = {
        {ENV_GROUP_SKY, u"dusk.dds"}, {ENV_GROUP_CLOUDS, u"storm.dds"},
        {ENV_GROUP_SKY, u""},         {ENV_GROUP_SKY | ENV_GROUP_FOG, u"day.dds"},
        {ENV_GROUP_SKY, u"Dusk.dds"},
    };
    for (const auto& z : zones) {
        EnvRecord zone;
        EnvDefaultSettings(&zone.settings);
        zone.groups = z.groups;
        zone.settings.skyTextures[0] = *z.dome ? Image(z.dome) : u"";
        env->zones.push_back(zone);
    }
    const std::u16string day = File(u"day.dds"), dusk = File(u"dusk.dds");
    const uint32_t textures = IGrTextureGetCount();
    SkyModels models;
    ASSERT_TRUE(SkyInitModels(&models, SKY_FAR_DISTANCE, env));
    std::set<std::u16string> names;
    for (const auto& entry : models.textureCache)
        names.insert(entry.first);
    EXPECT_EQ(names, (std::set<std::u16string>{day, dusk, File(u"Dusk.dds")}));
    // Three images read: three textures of their own, with the placeholder.
    EXPECT_EQ(IGrTextureGetCount(), textures + 4);

    Sky sky;
    EnvSelectAddWeight(&sky.selection, 0, 0.5f);
    EnvSelectAddWeight(&sky.selection, -1, 0.5f);
    SkyApplySelection(&models, &sky, env);
    EXPECT_EQ(TexturesOf(models.dome), (std::vector<uint32_t>{Id(models.textureCache.at(dusk)),
                                                              Id(models.textureCache.at(day))}));
    EXPECT_EQ(IGrTextureGetCount(), textures + 4);
    // A name the cache has not seen comes from its file.
    const std::u16string late = Image(u"late.dds");
    env->zones[0].settings.skyTextures[0] = late;
    SkyApplySelection(&models, &sky, env);
    EXPECT_EQ(TexturesOf(models.dome).at(0), FileId(late));
    EXPECT_FALSE(models.textureCache.count(late));
    SkyReleaseModels(&models);
    EXPECT_EQ(OpenHandles(), 0u);
    EnvDestroy(env);
}

// A show's night sky is loaded into the cache by the first draw after it starts, before any
// update; once however often the show runs; and it goes with the environment.
TEST_F(SkyTextureCacheTest, FireworksLoadTheirSkyTextureAhead) {
    const float rect[4] = {0, 0, 6144, 6144};
    MapEnvironment* env = EnvCreateDefault(rect);
    const std::u16string textures[4] = {u"spark.dds", u"star.dds", u"smoke.dds", u"glow.dds"};
    const std::u16string night = Image(u"night.dds");
    EnvStartFireworks(env, textures, night, u"", 0);
    ASSERT_NE(env->scene, nullptr);
    CArray<uintptr_t> drawn(8);
    SkyDrawCollect(env, Coord3f{100, 100, -100}, &drawn);
    ASSERT_NE(env->scene->drawing, nullptr);
    const SkyModels& models = env->scene->drawing->sky;
    ASSERT_TRUE(models.textureCache.count(night));
    const uint32_t loaded = Id(models.textureCache.at(night));
    const uint32_t made = IGrTextureGetCount();
    EXPECT_EQ(Info(models.textureCache.at(night)).format, uint32_t(GR_FORMAT_RGB565));
    const float point[3] = {100, 100, 0}, view[3] = {1, 0, 0};
    EnvUpdate(env, nullptr, 0.1f, point, view);
    EXPECT_NE(env->scene->sky.selection.key, ENV_SELECTION_INVALID);
    EnvStopFireworks(env);
    EXPECT_EQ(env->scene->sky.selection.key, ENV_SELECTION_INVALID);
    EnvUpdate(env, nullptr, 0.1f, point, view);
    SkyDrawCollect(env, Coord3f{100, 100, -100}, &drawn);
    EnvStartFireworks(env, textures, night, u"", 1);
    EXPECT_EQ(env->scene->sky.selection.key, ENV_SELECTION_INVALID);
    SkyDrawCollect(env, Coord3f{100, 100, -100}, &drawn);
    EnvUpdate(env, nullptr, 0.1f, point, view);
    SkyDrawCollect(env, Coord3f{100, 100, -100}, &drawn);
    // Still the one texture read at the first start: no image was read again.
    EXPECT_EQ(Id(models.textureCache.at(night)), loaded);
    EXPECT_EQ(IGrTextureGetCount(), made);
    EnvDestroy(env);
    EXPECT_EQ(OpenHandles(), 0u);
}

// The sky's road without shaders: an image file's levels, converted to RGB 565 level by level,
// become a texture that takes the converted block over.
TEST_F(SkyTextureCacheTest, ImagesBecomeRgb565WithEveryLevel) {
    const std::u16string path = Image(u"dome.dds", Coord2u{16, 8}, 3);
    SkyImage image;
    ASSERT_TRUE(GrImageLoadFile(path.c_str(), &image.bits, nullptr, &image.format, &image.dims,
                                &image.levels));
    EXPECT_EQ(image.dims.x, 16u);
    EXPECT_EQ(image.dims.y, 8u);
    EXPECT_EQ(image.levels, 3u);
    SkyImage rgb;
    ASSERT_TRUE(SkyImageToRgb565(image, &rgb));
    GrImageFree(image.bits);
    EXPECT_EQ(rgb.format, uint32_t(GR_FORMAT_RGB565));
    EXPECT_EQ(rgb.levels, 3u);
    // Red 0xFF, green 0x82, blue 0x84 in five, six and five bits, on every level.
    for (uint32_t level = 0; level < 3; ++level) {
        uint16_t texel;
        std::memcpy(&texel, rgb.bits[level], 2);
        EXPECT_EQ(texel, 31 << 11 | 32 << 5 | 16) << level;
    }
    GrImageFree(rgb.bits);

    // Through the sky's cache: the texture has the image's size and format.
    SkyModels models;
    ASSERT_TRUE(SkyInitModels(&models, SKY_FAR_DISTANCE));
    SkyLoadTexture(&models, path);
    const skytest::TexInfo t = Info(models.textureCache.at(path));
    EXPECT_EQ(t.dims.x, 16u);
    EXPECT_EQ(t.format, uint32_t(GR_FORMAT_RGB565));
    SkyReleaseModels(&models);
    EXPECT_EQ(OpenHandles(), 0u);
}

// Images the renderer would fail or assert on are refused, and the source stays the caller's.
TEST_F(SkyTextureCacheTest, ImagesTheRendererCannotTakeAreRefused) {
    const auto load = [](const std::u16string& path, SkyImage* image) {
        return GrImageLoadFile(path.c_str(), &image->bits, nullptr, &image->format, &image->dims,
                               &image->levels) != 0;
    };
    SkyImage image, out;
    EXPECT_FALSE(load(File(u"missing.dds"), &image));
    for (const Coord2u dims : {Coord2u{12, 8}, Coord2u{2, 2}}) { // not a power of two; too small
        ASSERT_TRUE(load(Image(u"odd.tga", dims, 1), &image));
        EXPECT_FALSE(SkyImageToRgb565(image, &out)) << dims.x;
        GrImageFree(image.bits);
    }
    ASSERT_TRUE(load(Image(u"fine.tga", Coord2u{8, 8}, 1), &image));
    SkyImage tooManyLevels = image;
    tooManyLevels.levels = 9;
    EXPECT_FALSE(SkyImageToRgb565(tooManyLevels, &out));
    SkyImage badFormat = image;
    badFormat.format = 99;
    EXPECT_FALSE(SkyImageToRgb565(badFormat, &out));
    GrImageFree(image.bits);
    // The cache puts the placeholder in for each.
    SkyModels models;
    ASSERT_TRUE(SkyInitModels(&models, SKY_FAR_DISTANCE));
    for (const char16_t* name : {u"missing.dds", u"odd.tga"}) {
        SkyLoadTexture(&models, File(name));
        EXPECT_EQ(Id(models.textureCache.at(File(name))), Id(models.placeholder));
    }
    SkyReleaseModels(&models);
    EXPECT_EQ(OpenHandles(), 0u);
}

// Every format a file decodes to converts to the sky's RGB 565 with its whole chain, under the
// address checks, and the converted block becomes an RGB 565 texture.
TEST_F(SkyTextureCacheTest, EveryDecodedFormatConvertsToRgb565) {
    const Coord2u dims{16, 8};
    const uint32_t levels = GrImageCalcLevelCount(dims);
    for (uint32_t format = 0; format < GR_FORMATS; ++format) {
        if (ImgFmtClassify(format) & IMG_FMT_PALETTED)
            continue; // decoders give paletted files back in direct colour
        SkyImage image;
        image.bits = GrImageAlloc(format, dims, levels, nullptr);
        ASSERT_TRUE(image.bits) << format;
        image.format = format, image.dims = dims, image.levels = levels;
        SkyImage rgb;
        const bool converted = SkyImageToRgb565(image, &rgb);
        GrImageFree(image.bits);
        EXPECT_TRUE(converted) << format;
        if (!converted)
            continue;
        EXPECT_EQ(rgb.levels, levels) << format;
        HGrTexture texture = GrTextureCreate(rgb.bits, rgb.format, rgb.dims, rgb.levels,
                                             GR_TEXTURE_TRANSFER_OWNERSHIP);
        ASSERT_TRUE(texture) << format;
        const skytest::TexInfo t = Info(texture);
        EXPECT_EQ(t.format, uint32_t(GR_FORMAT_RGB565)) << format;
        EXPECT_EQ(t.dims.x, 16u) << format;
        EXPECT_EQ(t.dims.y, 8u) << format;
        HandleClose(texture);
    }
}
