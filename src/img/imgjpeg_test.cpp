/*
 * Writes a small image, checks the refusals and the ends of the JPEG data, then has a Python
 * script decode the file.
 */
#include "img/imgjpeg.h"

#include "base/rtl/mem.h"
#include "img/imgfmt.h"
#include "img/imgmem.h"
#include "platform/jpeg/jpeg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

TEST(ImgJpegTest, WritesXrgbOnly) {
    ImgLevels img = ImgMemAlloc(GR_FORMAT_XRGB8888, {16, 8}, 1, nullptr);
    // Red climbs by 2 a pixel, from 0 to 254 at i = 127, while green stays 0x40 and blue 0x80, so
    // the last two can be checked at any pixel.
    for (uint32_t i = 0; i < 16 * 8; ++i)
        reinterpret_cast<uint32_t*>(img[0])[i] = 0x00000000u | (i * 2) << 16 | 0x4080;
    CArray<uint8_t> out;
    EXPECT_FALSE(ImgJpegWrite(img, nullptr, GR_FORMAT_RGB888, {16, 8}, 1, &out));
    EXPECT_FALSE(ImgJpegWrite(img, nullptr, GR_FORMAT_XRGB8888, {16, 8}, 2, &out));
    const bool written = ImgJpegWrite(img, nullptr, GR_FORMAT_XRGB8888, {16, 8}, 1, &out);
    // Without an encoder the write must fail, and the checks of the data are skipped.
    EXPECT_EQ(written, JpegAvailable());
    if (written) {
        ASSERT_GT(out.Count(), 4u);
        // A JPEG stream opens with the marker FF D8 and closes with FF D9.
        EXPECT_EQ(out.Ptr()[0], 0xFF);
        EXPECT_EQ(out.Ptr()[1], 0xD8);
        EXPECT_EQ(out.Ptr()[out.Count() - 2], 0xFF);
        EXPECT_EQ(out.Ptr()[out.Count() - 1], 0xD9);
        // Pillow decodes it to colours near the source.
        char name[] = "/tmp/qv_img_jpeg_XXXXXX";
        // mkstemp fills in the X characters in place, which is why name is a writable array.
        const int fd = mkstemp(name);
        ASSERT_EQ(write(fd, out.Ptr(), out.Count()), ssize_t(out.Count()));
        close(fd);
        const std::string cmd =
            std::string("/usr/bin/python3 " QV_TESTS_DIR "/img/pilcheck.py decode ") + name;
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        unsigned w = 0, h = 0, r = 0, g = 0, b = 0;
        EXPECT_EQ(std::fscanf(p, "%u %u\n%2x%2x%2x", &w, &h, &r, &g, &b), 5);
        pclose(p);
        unlink(name);
        EXPECT_EQ(w, 16u);
        EXPECT_EQ(h, 8u);
        EXPECT_NEAR(double(g), 0x40, 12.0); // chroma is subsampled
        EXPECT_NEAR(double(b), 0x80, 12.0);
    }
    MemFree(img);
}

} // namespace
