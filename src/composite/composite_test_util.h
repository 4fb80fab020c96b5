// Test support of the composite layer: images written as files and texels read back, a data
// archive in a scratch folder, made the default archive, and a log capture of error lines.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/util/file.h"
#include "img/imgfmt.h"
#include "gr/teximage.h"
#include "gr/texjob.h"
#include "gr/texture_local.h"
#include "const/constchar.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace comptest {

constexpr uint32_t RED = 0xFFFF0000, GREEN = 0xFF00FF00, BLUE = 0xFF0000FF, WHITE = 0xFFFFFFFF,
                   BLACK = 0xFF000000;
// What Texel reads from a texture that was never painted.
constexpr uint32_t NO_IMAGE = 0xDEADBEEF;

// An image whose texel colours come from a function, as a TGA file (ARGB) or as a DDS file of
// another format.
inline std::vector<uint8_t> Image(Coord2u dims,
                                  const std::function<uint32_t(uint32_t, uint32_t)>& color,
                                  uint32_t format = GR_FORMAT_ARGB8888) {
    uint8_t** argb = GrImageAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
    for (uint32_t y = 0; y < dims.y; ++y)
        for (uint32_t x = 0; x < dims.x; ++x)
            reinterpret_cast<uint32_t*>(argb[0])[y * dims.x + x] = color(x, y);
    uint8_t** bits = argb;
    if (format != GR_FORMAT_ARGB8888) {
        bits = GrImageAlloc(format, dims, 1, nullptr);
        GrImageBlt(bits, nullptr, format, argb, nullptr, GR_FORMAT_ARGB8888, dims, 1, 0);
    }
    CArray<uint8_t> file;
    EXPECT_TRUE(GrImageEncode(&file, format == GR_FORMAT_ARGB8888 ? u"c.tga" : u"c.dds", bits,
                              nullptr, format, dims, 1));
    if (bits != argb)
        GrImageFree(bits);
    GrImageFree(argb);
    return std::vector<uint8_t>(file.Ptr(), file.Ptr() + file.Count());
}
// Red top-left, green bottom-right, blue elsewhere.
inline std::vector<uint8_t> Quadrants(Coord2u dims) {
    return Image(dims, [dims](uint32_t x, uint32_t y) {
        const bool right = x >= dims.x / 2, bottom = y >= dims.y / 2;
        return !right && !bottom ? RED : right && bottom ? GREEN : BLUE;
    });
}
inline std::vector<uint8_t> Solid(Coord2u dims, uint32_t color) {
    return Image(dims, [color](uint32_t, uint32_t) { return color; });
}

// Runs the texture's pending work and reads one texel as ARGB.
inline uint32_t Texel(HGrTexture texture, uint32_t x, uint32_t y) {
    CIGrTexture2dData* data = IGrTexture2dFromHandle(texture, nullptr);
    IGrTextureRunJobs(data, true);
    uint8_t* level = nullptr;
    uint32_t format = 0;
    Coord2u dims = {0, 0};
    data->GetLevel(0, &level, &format, &dims);
    if (!level || x >= dims.x || y >= dims.y)
        return NO_IMAGE;
    uint8_t** argb = GrImageAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
    GrImageBlt(argb, nullptr, GR_FORMAT_ARGB8888, &level, nullptr, format, dims, 1, 0);
    const uint32_t texel = reinterpret_cast<uint32_t*>(argb[0])[y * dims.x + x];
    GrImageFree(argb);
    return texel;
}
inline Coord2u Dims(HGrTexture texture) {
    CIGrTexture2dData* data = IGrTexture2dFromHandle(texture, nullptr);
    IGrTextureRunJobs(data, true);
    return data->m_dims;
}

// Colours equal within what block compression and 16 alpha levels lose.
inline bool Near(uint32_t a, uint32_t b) {
    for (uint32_t shift = 0; shift < 24; shift += 8)
        if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > 16)
            return false;
    return true;
}
inline std::string Hex(uint32_t v) {
    char text[16];
    snprintf(text, sizeof text, "%08X", v);
    return text;
}

// A colour adjusted as the renderer does it, on a texture of its own.
inline uint32_t Adjusted(uint32_t color, const ColorAdjust& a) {
    uint8_t** bits = GrImageAlloc(GR_FORMAT_ARGB8888, {4, 4}, 1, nullptr);
    for (uint32_t i = 0; i < 16; ++i)
        reinterpret_cast<uint32_t*>(bits[0])[i] = color;
    HGrTexture t =
        GrTextureCreate(bits, GR_FORMAT_ARGB8888, {4, 4}, 1, GR_TEXTURE_ENABLE_MODIFICATION);
    GrImageFree(bits);
    GrTextureAdjustColor(t, a.offset, a.scale, a.hue, a.saturation, a.lightness);
    const uint32_t texel = Texel(t, 1, 1);
    HandleClose(t);
    return texel;
}
// Whether two handles name one texture.
inline bool SameTexture(HGrTexture a, HGrTexture b) {
    return IGrTexture2dFromHandle(a, nullptr) == IGrTexture2dFromHandle(b, nullptr);
}

inline std::vector<std::string> s_errors;
inline void CaptureErrors(uint32_t severity, const char16_t* text) {
    if (severity < LOG_ERROR)
        return;
    std::string narrow;
    for (const char16_t* p = text; *p; ++p)
        narrow.push_back(char(*p));
    s_errors.push_back(narrow);
}

inline bool Logged(const std::string& part) {
    for (const std::string& e : s_errors)
        if (e.find(part) != std::string::npos)
            return true;
    return false;
}

// No error of the composite layer; the model system's complaints about a test's missing
// geometry files do not count.
inline testing::AssertionResult CompositeQuiet() {
    for (const std::string& e : s_errors)
        if (e.rfind("Model:", 0) != 0 && e.find("omposite") != std::string::npos)
            return testing::AssertionFailure() << e;
    return testing::AssertionSuccess();
}

class ScratchArchive {
  public:
    ~ScratchArchive() { Close(); }
    void Open() {
        char dir[] = "/tmp/compositeXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        const std::string path = m_dir + "/data.qv";
        const std::u16string wide(path.begin(), path.end());
        m_archive = ArchiveOpen(wide.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        FileSetDefaultArchive(m_archive);
    }
    void Close() {
        if (m_archive)
            HandleClose(m_archive);
        m_archive = nullptr;
        if (!m_dir.empty()) {
            EXPECT_EQ(system(("rm -rf '" + m_dir + "'").c_str()), 0);
        }
        m_dir.clear();
    }
    static void Write(uint32_t fileId, const std::vector<uint8_t>& data) {
        HFile file = FileOpenById(fileId, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        FileWrite(file, data.data(), uint32_t(data.size()));
        HandleClose(file);
    }

  private:
    HArchive m_archive = nullptr;
    std::string m_dir;
};

} // namespace comptest
