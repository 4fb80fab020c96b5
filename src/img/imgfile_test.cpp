/*
 * Tests the image file readers and writers against Pillow and against each other. Pillow, reached
 * through a helper script, writes files that our code decodes and decodes files that our code
 * writes; both sides are reduced to Pixels in ARGB 8888 and compared by ExpectSame. Decoding
 * follows a fixed order: the probe reports format, dims and level count, ImgMemAlloc makes room
 * for them, and the reader fills it. Source supplies the test images. Other tests pin exact bytes,
 * and the last ones feed damaged or undersized files to the probes, which must refuse them before
 * memory is allocated.
 */
#include "img/imgfile.h"

#include "base/rtl/bytes.h"
#include "base/rtl/mem.h"
#include "img/imgblt.h"
#include "img/imgdds.h"
#include "img/imgfmt.h"
#include "img/imgmem.h"
#include "tests/peer/line_peer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using ProbeProc = bool (*)(const uint8_t*, uint32_t, uint32_t*, Coord2u*, uint32_t*);
using ReadProc = void (*)(const uint8_t*, uint32_t, uint32_t, Coord2u, uint32_t, uint8_t* const*,
                          uint32_t*);

// Rows run left to right, and a good result holds w * h entries. RunPil and Decode return it
// empty, 0 x 0, when they fail, and the size checks of their callers turn that into a test
// failure.
struct Pixels {
    uint32_t w = 0, h = 0;
    std::vector<uint32_t> argb; // 0xAARRGGBB
};

// mkstemp wants XXXXXX at the very end of its template, so the extension can only be added
// afterwards. The file it creates is removed at once; the caller creates and unlinks the one with
// the extension.
std::string TempPath(const char* ext) {
    char name[] = "/tmp/qv_img_XXXXXX";
    const int fd = mkstemp(name);
    close(fd);
    unlink(name);
    return std::string(name) + ext;
}

// Runs the Pillow helper and parses "W H" and the RGBA hex it prints.
Pixels RunPil(const std::string& args) {
    // Static, so that one peer object serves all calls instead of a new one for each file.
    static testpeer::LinePeer s_pil(QV_TESTS_DIR "/img/pilcheck.py");
    const std::vector<std::string> answer = s_pil.Ask(args, 2);
    Pixels out;
    if (answer.size() != 2)
        return out;
    const std::string text = answer[0] + "\n" + answer[1];
    unsigned w = 0, h = 0;
    int used = 0;
    // %n stores how many characters were read, which is where the hex digits start. It does not
    // add to the result, so success is 2, not 3.
    if (std::sscanf(text.c_str(), "%u %u\n%n", &w, &h, &used) != 2)
        return out;
    out.w = w;
    out.h = h;
    // Eight hex digits make a pixel. The loop ends at the end of the text or after w * h pixels,
    // so a short answer leaves argb too small and fails the size checks.
    for (size_t i = size_t(used); i + 8 <= text.size() && out.argb.size() < size_t(w) * h; i += 8) {
        const uint32_t rgba = uint32_t(std::strtoul(text.substr(i, 8).c_str(), nullptr, 16));
        // RGBA 0x11223344 becomes ARGB 0x44112233.
        out.argb.push_back((rgba & 0xFF) << 24 | rgba >> 8);
    }
    return out;
}

// A file that cannot be opened gives the same empty result as an empty file.
Bytes ReadFile(const std::string& path) {
    Bytes data;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return data;
    // An int, because a byte of 0xFF must stay distinct from EOF.
    int c;
    while ((c = std::fgetc(f)) != EOF)
        data.push_back(uint8_t(c));
    std::fclose(f);
    return data;
}

void WriteFile(const std::string& path, const uint8_t* data, uint32_t bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    // ASSERT_NE returns from this function only, so the caller carries on after a failure here.
    ASSERT_NE(f, nullptr);
    std::fwrite(data, 1, bytes, f);
    std::fclose(f);
}

// Our decoding of a file, converted to ARGB 8888.
Pixels Decode(const Bytes& file, ProbeProc probe, ReadProc read, uint32_t* formatOut = nullptr) {
    Pixels out;
    uint32_t format, levels;
    Coord2u dims;
    // On refusal formatOut stays unwritten, so a caller may read it only when the decode
    // succeeded.
    if (!probe(file.data(), uint32_t(file.size()), &format, &dims, &levels))
        return out;
    uint32_t* palette = nullptr;
    ImgLevels img = ImgMemAlloc(format, dims, levels, &palette);
    read(file.data(), uint32_t(file.size()), format, dims, levels, img, palette);
    out.w = dims.x;
    out.h = dims.y;
    out.argb.resize(size_t(dims.x) * dims.y);
    // One pointer each and a level count of 1: only the top level is converted, even when the file
    // holds more.
    uint8_t* dest[1] = {reinterpret_cast<uint8_t*>(out.argb.data())};
    const uint8_t* src[1] = {img[0]};
    ImgBltLevels(dest, nullptr, GR_FORMAT_ARGB8888, nullptr, src, palette, format, nullptr, dims, 1,
                 0, nullptr);
    // The pixels now live in out.argb, so the decoded levels can go. palette must not be used
    // after this.
    MemFree(img);
    if (formatOut)
        *formatOut = format;
    return out;
}

// tolerance: per channel, for readers that widen 5- and 6-bit channels by scaling.
void ExpectSame(const Pixels& a, const Pixels& b, uint32_t mask, const char* what,
                int tolerance = 0) {
    // The sizes come first, since the loop below indexes b by the length of a. ASSERT leaves the
    // function at the first difference and so prints one pixel, not thousands.
    ASSERT_EQ(a.w, b.w) << what;
    ASSERT_EQ(a.h, b.h) << what;
    ASSERT_EQ(a.argb.size(), b.argb.size()) << what;
    for (size_t i = 0; i < a.argb.size(); ++i) {
        // The mask removes what a format cannot carry: 0x00FFFFFF ignores alpha.
        const uint32_t x = a.argb[i] & mask, y = b.argb[i] & mask;
        for (int s = 0; s < 32; s += 8)
            ASSERT_LE(std::abs(int((x >> s) & 0xFF) - int((y >> s) & 0xFF)), tolerance)
                << what << " pixel " << i << std::hex << " " << x << " " << y;
    }
}

// Pillow writes a file; our probe and reader must see the same pixels.
// PCX scan lines must be exactly the width, and Pillow pads them to even: width 38.
void CheckPilWrites(const char* fmt, const char* mode, const char* ext, ProbeProc probe,
                    ReadProc read, uint32_t mask, const char* options = "") {
    const std::string path = TempPath(ext);
    // One command does two things: the helper writes the file at path and answers with the pixels
    // it put there.
    const Pixels want =
        RunPil(std::string("make ") + fmt + " " + mode + " 38 13 " + path + " " + options);
    ASSERT_EQ(want.argb.size(), 38u * 13) << fmt << " " << mode;
    // The file is read in full before it is unlinked.
    const Pixels got = Decode(ReadFile(path), probe, read);
    unlink(path.c_str());
    ExpectSame(want, got, mask, (std::string(fmt) + " " + mode + " " + options).c_str());
}

// We write a file; Pillow must see the pixels we wrote.
void CheckOursRead(const Bytes& file, const char* ext, const Pixels& want, uint32_t mask,
                   const char* what, int tolerance = 0) {
    const std::string path = TempPath(ext);
    WriteFile(path, file.data(), uint32_t(file.size()));
    const Pixels got = RunPil("decode " + path);
    unlink(path.c_str());
    ExpectSame(want, got, mask, what, tolerance);
}

// A test image in a format, with its pixels as ARGB 8888.
struct Source {
    uint32_t format;
    Coord2u dims;
    // Owned and freed by the destructor, so pass a Source by reference, as Written does.
    ImgLevels bits;
    // Stays null for formats without a palette, which the constructor tests and the writers are
    // handed as it is.
    uint32_t* palette = nullptr;
    Pixels pixels;
    Source(uint32_t f, Coord2u d) : format(f), dims(d) {
        bits = ImgMemAlloc(f, d, 1, &palette);
        // The factor is odd, so its products modulo 2^24 differ for all 256 indices: a wrong index
        // shows up as a wrong colour.
        if (palette)
            for (uint32_t i = 0; i < 256; ++i)
                palette[i] = 0xFF000000 | (i * 0x3B1D5u & 0xFFFFFF);
        const uint32_t bpp = ImgFmtGetBitCount(f) / 8;
        // An 8-bit image starts 7, 0, 0, 7, 0, 31, 38, so run-length writers meet lone bytes and
        // short runs. The largest sum, 186 + 150 + 7 = 343, wraps to a byte.
        for (uint32_t i = 0; i < d.x * d.y; ++i)
            for (uint32_t b = 0; b < bpp; ++b)
                bits[0][i * bpp + b] = uint8_t((i / 5 % 7) * 31 + b * 50 + (i % 3 == 0 ? 7 : 0));
        pixels.w = d.x;
        pixels.h = d.y;
        pixels.argb.resize(size_t(d.x) * d.y);
        // The expected pixels come from the same converter that Decode uses, so only the
        // comparison with Pillow would reveal a mistake in it.
        uint8_t* dest[1] = {reinterpret_cast<uint8_t*>(pixels.argb.data())};
        const uint8_t* src[1] = {bits[0]};
        ImgBltLevels(dest, nullptr, GR_FORMAT_ARGB8888, nullptr, src, palette, f, nullptr, d, 1, 0,
                     nullptr);
    }
    ~Source() { MemFree(bits); }
};

// EXPECT rather than ASSERT, because ASSERT can only be used in a function that returns void.
template <class W> Bytes Written(const Source& s, W write) {
    CArray<uint8_t> out;
    EXPECT_TRUE(write(s, &out));
    return Bytes(out.Ptr(), out.Ptr() + out.Count());
}

TEST(ImgTgaTest, AgreesWithPillow) {
    CheckPilWrites("TGA", "RGB", ".tga", ImgTgaRead, ImgTgaReadBits, 0xFFFFFFFF);
    CheckPilWrites("TGA", "RGBA", ".tga", ImgTgaRead, ImgTgaReadBits, 0xFFFFFFFF,
                   "compression=tga_rle");
    CheckPilWrites("TGA", "L", ".tga", ImgTgaRead, ImgTgaReadBits, 0xFFFFFFFF,
                   "compression=tga_rle");
    CheckPilWrites("TGA", "P", ".tga", ImgTgaRead, ImgTgaReadBits, 0x00FFFFFF);
    for (uint32_t f : {GR_FORMAT_ARGB8888, GR_FORMAT_RGB888, GR_FORMAT_L8, GR_FORMAT_P8}) {
        // An odd width and height, so row padding or a swapped dimension cannot pass unnoticed.
        Source s(f, {29, 11});
        const Bytes file = Written(s, [](const Source& src, CArray<uint8_t>* out) {
            return ImgTgaWrite(src.bits, src.palette, src.format, src.dims, 1, out);
        });
        CheckOursRead(file, ".tga", s.pixels, 0xFFFFFFFF, "tga");
        ExpectSame(s.pixels, Decode(file, ImgTgaRead, ImgTgaReadBits), 0xFFFFFFFF, "tga back");
    }
}

TEST(ImgTgaTest, RunLengthPacketsAndFooter) {
    Source s(GR_FORMAT_L8, {300, 1});
    std::memset(s.bits[0], 0x42, 300);
    CArray<uint8_t> out;
    ASSERT_TRUE(ImgTgaWrite(s.bits, nullptr, GR_FORMAT_L8, {300, 1}, 1, &out));
    const uint8_t* p = out.Ptr();
    // Type 3 is greyscale, and adding 8 marks it as run-length coded.
    EXPECT_EQ(p[2], 3 + 8);
    // A run packet is 0x80 | (count - 1) and then the value, with at most 128 repeats: 300 = 128 +
    // 128 + 44.
    const uint8_t packets[6] = {0xFF, 0x42, 0xFF, 0x42, 0x80 | 43, 0x42};
    EXPECT_EQ(0, std::memcmp(p + 18, packets, 6));
    // Header, three packets of two bytes, and the footer. The signature's 17 characters and its
    // zero byte are the last 18 of the footer's 26 bytes.
    EXPECT_EQ(out.Count(), 18u + 6 + 26);
    EXPECT_EQ(0, std::memcmp(p + out.Count() - 18, "TRUEVISION-XFILE.", 18));
    // A lower-case signature is recognised (its offsets are checked).
    Bytes file(p, p + out.Count());
    for (size_t i = file.size() - 18; i < file.size() - 2; ++i)
        file[i] = uint8_t(std::tolower(file[i]));
    // The footer starts with the offset of the extension area, and 5 would lie inside the 18-byte
    // header. The refusal shows that the lower-case signature was recognised, since otherwise
    // these bytes would not be taken for an offset.
    ByteStoreLe32(file.data() + file.size() - 26, 5);
    uint32_t f, levels;
    Coord2u dims;
    EXPECT_FALSE(ImgTgaRead(file.data(), uint32_t(file.size()), &f, &dims, &levels));
    // Formats without a TGA form are refused.
    EXPECT_FALSE(ImgTgaWrite(s.bits, nullptr, GR_FORMAT_RGB565, {300, 1}, 1, &out));
}

TEST(ImgBmpTest, AgreesWithPillow) {
    CheckPilWrites("BMP", "RGB", ".bmp", ImgBmpRead, ImgBmpReadBits, 0xFFFFFFFF);
    CheckPilWrites("BMP", "P", ".bmp", ImgBmpRead, ImgBmpReadBits, 0xFFFFFFFF);
    CheckPilWrites("BMP", "L", ".bmp", ImgBmpRead, ImgBmpReadBits, 0xFFFFFFFF);
    CheckPilWrites("BMP", "RGBA", ".bmp", ImgBmpRead, ImgBmpReadBits, 0x00FFFFFF);
    for (uint32_t f :
         {GR_FORMAT_RGB888, GR_FORMAT_XRGB8888, GR_FORMAT_RGB565, GR_FORMAT_RGB555, GR_FORMAT_P8}) {
        // Run-length coding is an 8-bit form, yet it is requested for the wider formats too: the
        // file must still read back with the same pixels and format.
        for (bool rle : {false, true}) {
            Source s(f, {29, 11});
            const Bytes file = Written(s, [rle](const Source& src, CArray<uint8_t>* out) {
                return ImgBmpWrite(src.bits, src.palette, src.format, src.dims, 1, rle, out);
            });
            // The top byte of XRGB is filler and not alpha, so it is left out of the comparison.
            const uint32_t mask = f == GR_FORMAT_XRGB8888 ? 0x00FFFFFF : 0xFFFFFFFF;
            // Pillow widens 5- and 6-bit channels by scaling, a step from bit replication.
            const int tolerance = ImgFmtGetBitCount(f) == 16 ? 1 : 0;
            CheckOursRead(file, ".bmp", s.pixels, mask, "bmp", tolerance);
            uint32_t format;
            ExpectSame(s.pixels, Decode(file, ImgBmpRead, ImgBmpReadBits, &format), mask,
                       "bmp back");
            // Equal pixels are not enough: RGB 555 must come back as RGB 555 and not as a wider
            // format.
            EXPECT_EQ(format, f);
        }
    }
}

TEST(ImgBmpTest, RunLengthCodesAndOffsets) {
    uint8_t out[64];
    const uint8_t ten[10] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    ASSERT_EQ(ImgBmpEncodeRle8(out, sizeof(out), ten, {10, 1}), 4u);
    // A run is a count and a value; 0, 1 ends the bitmap and takes the place of the last row's
    // end-of-line code.
    const uint8_t wantTen[4] = {10, 9, 0, 1};
    EXPECT_EQ(0, std::memcmp(out, wantTen, 4));
    const uint8_t three[6] = {1, 2, 3, 1, 2, 3};
    ASSERT_EQ(ImgBmpEncodeRle8(out, sizeof(out), three, {3, 2}), 16u);
    // Pixels without repeats are stored as 0, count, bytes, with a zero added to make the byte
    // count even. Each row takes 6 + 2 bytes, and the first ends with 0, 0.
    const uint8_t wantThree[16] = {0, 3, 1, 2, 3, 0, 0, 0, 0, 3, 1, 2, 3, 0, 0, 1};
    EXPECT_EQ(0, std::memcmp(out, wantThree, 16));
    EXPECT_EQ(ImgBmpEncodeRle8(out, 5, three, {3, 2}), 0u);

    // Decoding: an overflowing row keeps its first width pixels; end of bitmap fills 255.
    const uint8_t stream[] = {6, 7, 0, 0, 2, 5, 0, 1};
    uint8_t img[8];
    ImgBmpDecodeRle8(img, {4, 2}, stream, sizeof(stream));
    const uint8_t wantImg[8] = {5, 5, 255, 255, 7, 7, 7, 7}; // bottom row stored last
    EXPECT_EQ(0, std::memcmp(img, wantImg, 8));
    // img still holds the previous result, so the 255s prove that the decoder also writes the
    // pixels for which it has no data.
    ImgBmpDecodeRle8(img, {4, 2}, stream, 2); // data ends early
    const uint8_t early[8] = {255, 255, 255, 255, 7, 7, 7, 7};
    EXPECT_EQ(0, std::memcmp(img, early, 8));

    Source x(GR_FORMAT_XRGB8888, {3, 3});
    CArray<uint8_t> file;
    ASSERT_TRUE(ImgBmpWrite(x.bits, nullptr, x.format, x.dims, 1, false, &file));
    // 54 bytes of headers and 12 of channel masks make 66, rounded up to a multiple of 4.
    // Compression 3, checked next, says that the masks are there.
    EXPECT_EQ(ByteLoadLe32(file.Ptr() + 10), 68u);
    EXPECT_EQ(ByteLoadLe32(file.Ptr() + 30), 3u);
    Source p(GR_FORMAT_P8, {16, 4});
    std::memset(p.bits[0], 3, 64);
    ASSERT_TRUE(ImgBmpWrite(p.bits, p.palette, p.format, p.dims, 1, false, &file));
    // 54 + 1024 bytes of palette make 1078, which raw pixels round up to 1080. Run-length data
    // below starts at 1078 without padding.
    EXPECT_EQ(ByteLoadLe32(file.Ptr() + 10), 1080u);
    ASSERT_TRUE(ImgBmpWrite(p.bits, p.palette, p.format, p.dims, 1, true, &file));
    EXPECT_EQ(ByteLoadLe32(file.Ptr() + 10), 1078u);
    EXPECT_EQ(ByteLoadLe32(file.Ptr() + 30), 1u);
    EXPECT_FALSE(ImgBmpWrite(p.bits, p.palette, GR_FORMAT_ARGB8888, p.dims, 1, false, &file));
}

TEST(ImgPcxTest, AgreesWithPillow) {
    CheckPilWrites("PCX", "RGB", ".pcx", ImgPcxRead, ImgPcxReadBits, 0xFFFFFFFF);
    CheckPilWrites("PCX", "P", ".pcx", ImgPcxRead, ImgPcxReadBits, 0xFFFFFFFF);
    CheckPilWrites("PCX", "L", ".pcx", ImgPcxRead, ImgPcxReadBits, 0xFFFFFFFF);
    // Width 29 covers odd scan lines, which the files from Pillow cannot, as it pads them to even.
    for (uint32_t f : {GR_FORMAT_RGB888, GR_FORMAT_L8, GR_FORMAT_P8}) {
        Source s(f, {29, 11});
        const Bytes file = Written(s, [](const Source& src, CArray<uint8_t>* out) {
            return ImgPcxWrite(src.bits, src.palette, src.format, src.dims, 1, out);
        });
        CheckOursRead(file, ".pcx", s.pixels, 0xFFFFFFFF, "pcx");
        ExpectSame(s.pixels, Decode(file, ImgPcxRead, ImgPcxReadBits), 0xFFFFFFFF, "pcx back");
    }
}

TEST(ImgPcxTest, ScanLinesAndDcxPages) {
    Source s(GR_FORMAT_L8, {101, 1});
    std::memset(s.bits[0], 7, 100);
    s.bits[0][100] = 200;
    CArray<uint8_t> out;
    ASSERT_TRUE(ImgPcxWrite(s.bits, nullptr, GR_FORMAT_L8, s.dims, 1, &out));
    // A run byte is 0xC0 | count, with at most 63 repeats: 255 is 63 and 229 is 37, together 100.
    // The 200 needs a count of 1 in front, since a bare byte of 0xC0 or more would be read as a
    // count.
    const uint8_t want[6] = {255, 7, 229, 7, 193, 200};
    EXPECT_EQ(0, std::memcmp(out.Ptr() + 128, want, 6));

    // Three pages 16, 8, 4 read as one image of three levels; a wrong page size is refused.
    Source a(GR_FORMAT_P8, {16, 16});
    ImgLevels levels = ImgMemAlloc(GR_FORMAT_P8, {16, 16}, 3, nullptr);
    // Each level gets its own value, so swapped pages would be noticed.
    for (uint32_t l = 0; l < 3; ++l)
        std::memset(levels[l], int(l + 1), ImgFmtCalcLevelSize(GR_FORMAT_P8, {16, 16}, l));
    CArray<uint8_t> dcx;
    ASSERT_TRUE(ImgDcxWrite(levels, a.palette, GR_FORMAT_P8, {16, 16}, 3, &dcx));
    uint32_t f, count;
    Coord2u dims;
    ASSERT_TRUE(ImgDcxRead(dcx.Ptr(), dcx.Count(), &f, &dims, &count));
    EXPECT_EQ(count, 3u);
    ImgLevels back = ImgMemAlloc(f, dims, count, nullptr);
    uint32_t palette[256];
    ImgDcxReadBits(dcx.Ptr(), dcx.Count(), f, dims, count, back, palette);
    for (uint32_t l = 0; l < 3; ++l)
        EXPECT_EQ(0, std::memcmp(back[l], levels[l], ImgFmtCalcLevelSize(f, dims, l)));
    EXPECT_EQ(palette[5], a.palette[5]);
    MemFree(back);
    Bytes bad(dcx.Ptr(), dcx.Ptr() + dcx.Count());
    // The page offsets follow a 4-byte signature, so page 0 has its offset at byte 4 and page 1 at
    // byte 8.
    const uint32_t page1 = ByteLoadLe32(bad.data() + 8);
    bad[page1 + 8] = 6; // x max of page 1: 7 pixels wide instead of 8
    EXPECT_FALSE(ImgDcxRead(bad.data(), uint32_t(bad.size()), &f, &dims, &count));
    MemFree(levels);
}

TEST(ImgPsdTest, WrittenFilesReadByPillowAndBack) {
    for (uint32_t f : {GR_FORMAT_ARGB8888, GR_FORMAT_RGB888, GR_FORMAT_L8, GR_FORMAT_P8}) {
        Source s(f, {29, 11});
        const Bytes file = Written(s, [](const Source& src, CArray<uint8_t>* out) {
            return ImgPsdWrite(src.bits, src.palette, src.format, src.dims, 1, out);
        });
        if (f == GR_FORMAT_P8) {
            // The bytes are 00 00 03 00; loaded as little-endian they read 0x00030000.
            EXPECT_EQ(ByteLoadLe32(file.data() + 26), 0x00030000u); // 768, big-endian
            // 26 of header, 4 + 768 of palette, two empty sections of 4 bytes each and 2 for the
            // compression make 808. The pixels follow uncoded, one byte each.
            EXPECT_EQ(file.size(), 808u + 29 * 11);
        }
        CheckOursRead(file, ".psd", s.pixels, 0xFFFFFFFF, "psd");
        ExpectSame(s.pixels, Decode(file, ImgPsdRead, ImgPsdReadBits), 0xFFFFFFFF, "psd back");
    }
}

TEST(ImgPsdTest, RunLengthRows) {
    // A 300-pixel greyscale row coded as packets of 128, 128 and 44 repeats.
    Bytes f = {'8', 'B', 'P', 'S', 0, 1,  0, 0, 0, 0, 0,   0, 0,   1, 0,   0,
               0,   1,   0,   0,   1, 44, 0, 8, 0, 1, 0,   0, 0,   0, 0,   0,
               0,   0,   0,   0,   0, 0,  0, 1, 0, 6, 129, 9, 129, 9, 213, 9};
    uint32_t format, levels;
    Coord2u dims;
    // The width is 1 * 256 + 44 = 300 and the row takes 6 bytes. A packet byte n above 128 repeats
    // the next byte 257 - n times, so 129 gives 128 and 213 gives 44.
    ASSERT_TRUE(ImgPsdRead(f.data(), uint32_t(f.size()), &format, &dims, &levels));
    EXPECT_EQ(dims.x, 300u);
    // Filled with a value the row does not contain, so that a pixel left unwritten would show.
    std::vector<uint8_t> img(300, 0xEE);
    uint8_t* lv[1] = {img.data()};
    ImgPsdReadBits(f.data(), uint32_t(f.size()), format, dims, 1, lv, nullptr);
    for (uint8_t v : img)
        ASSERT_EQ(v, 9);
    f[f.size() - 2] = 212; // one pixel too many: the row is refused, the image stays zero
    // The probe is not asked again: the reader itself must notice that 128 + 128 + 45 is 301
    // pixels.
    ImgPsdReadBits(f.data(), uint32_t(f.size()), format, dims, 1, lv, nullptr);
    EXPECT_EQ(img[299], 0);
}

TEST(ImgFileTest, RawWriter) {
    Source s(GR_FORMAT_RGB565, {3, 2});
    CArray<uint8_t> out;
    ASSERT_TRUE(ImgRawWrite(s.bits, nullptr, s.format, s.dims, 1, &out));
    // 3 * 2 pixels of two bytes each, with no header. A paletted format and a second level are
    // refused below.
    EXPECT_EQ(out.Count(), 12u);
    EXPECT_EQ(0, std::memcmp(out.Ptr(), s.bits[0], 12));
    EXPECT_FALSE(ImgRawWrite(s.bits, nullptr, GR_FORMAT_P8, s.dims, 1, &out));
    EXPECT_FALSE(ImgRawWrite(s.bits, nullptr, s.format, s.dims, 2, &out));
}

// Damaged files: every probe either refuses or hands its reader data it can decode within
// bounds.
TEST(ImgFileTest, MutatedFilesAreSafe) {
    struct Case {
        ProbeProc probe;
        ReadProc read;
        Bytes file;
    };
    std::vector<Case> cases;
    // Copies the bytes, because out is reused by the next writer.
    auto add = [&](ProbeProc probe, ReadProc read, const CArray<uint8_t>& out) {
        cases.push_back({probe, read, Bytes(out.Ptr(), out.Ptr() + out.Count())});
    };
    Source rgb(GR_FORMAT_RGB888, {13, 7}), pal(GR_FORMAT_P8, {13, 7}),
        argb(GR_FORMAT_ARGB8888, {13, 7});
    CArray<uint8_t> out;
    ImgTgaWrite(argb.bits, nullptr, argb.format, argb.dims, 1, &out);
    add(ImgTgaRead, ImgTgaReadBits, out);
    ImgTgaWrite(pal.bits, pal.palette, pal.format, pal.dims, 1, &out);
    add(ImgTgaRead, ImgTgaReadBits, out);
    ImgBmpWrite(rgb.bits, nullptr, rgb.format, rgb.dims, 1, false, &out);
    add(ImgBmpRead, ImgBmpReadBits, out);
    // 40 of the 91 pixels become equal, which gives the run-length writers below long runs to
    // code.
    std::memset(pal.bits[0], 4, 40);
    ImgBmpWrite(pal.bits, pal.palette, pal.format, pal.dims, 1, true, &out);
    add(ImgBmpRead, ImgBmpReadBits, out);
    ImgPcxWrite(pal.bits, pal.palette, pal.format, pal.dims, 1, &out);
    add(ImgPcxRead, ImgPcxReadBits, out);
    ImgPsdWrite(argb.bits, nullptr, argb.format, argb.dims, 1, &out);
    add(ImgPsdRead, ImgPsdReadBits, out);
    ImgLevels two = ImgMemAlloc(GR_FORMAT_RGB888, {8, 8}, 2, nullptr);
    ImgDcxWrite(two, nullptr, GR_FORMAT_RGB888, {8, 8}, 2, &out);
    MemFree(two);
    add(ImgDcxRead, ImgDcxReadBits, out);
    std::mt19937 rng(41);
    for (const Case& c : cases) {
        for (int round = 0; round < 600; ++round) {
            Bytes bad = c.file;
            const int edits = 1 + int(rng() % 3);
            for (int e = 0; e < edits; ++e) {
                // Half of the edits fall in the first 130 bytes, where the headers are; the PCX
                // one alone takes 128. The rest may land anywhere.
                const size_t at =
                    rng() % 2 ? rng() % std::min<size_t>(bad.size(), 130) : rng() % bad.size();
                bad[at] = uint8_t(rng());
            }
            // A quarter of the files are also cut, to any length from 0 to one byte less than
            // before.
            if (rng() % 4 == 0)
                bad.resize(rng() % bad.size());
            uint32_t format, levels;
            Coord2u dims;
            if (!c.probe(bad.data(), uint32_t(bad.size()), &format, &dims, &levels))
                continue;
            uint32_t* palette = nullptr;
            // A level count of 0 asks for the whole chain, whatever number of levels the probe
            // reported.
            ImgLevels img = ImgMemAlloc(format, dims, 0, &palette);
            // No pixels are compared: the test fails only if a reader crashes or ends the program.
            c.read(bad.data(), uint32_t(bad.size()), format, dims, levels, img, palette);
            MemFree(img);
        }
    }
}

// Headers are trusted no further than the bytes behind them: dims whose pixel data cannot be
// in the file, or whose whole chain would not fit one block, are refused by the probe, so
// nothing is allocated for them. Each small file ends one byte short of the least data its
// header needs, and is accepted once that byte is there.
TEST(ImgFileTest, ProbesRefuseDimsTheDataCannotFill) {
    // Writes the low 16 bits only, which lets be32 pass its second half without a mask.
    auto be16 = [](Bytes* f, size_t at, uint32_t v) {
        (*f)[at] = uint8_t(v >> 8);
        (*f)[at + 1] = uint8_t(v);
    };
    auto be32 = [&](Bytes* f, size_t at, uint32_t v) {
        be16(f, at, v >> 16);
        be16(f, at + 2, v);
    };
    // A PSD header with empty sections, the compression word and `data` bytes after it.
    auto psd = [&](uint32_t channels, uint32_t mode, uint32_t w, uint32_t h, uint32_t compression,
                   uint32_t mapBytes, size_t data) {
        // 26 of header, the palette length and palette, two empty section lengths of 4 bytes each,
        // the compression word, then data zero bytes.
        Bytes f(26 + 4 + mapBytes + 8 + 2 + data, 0);
        std::memcpy(f.data(), "8BPS", 4);
        be16(&f, 4, 1);
        be16(&f, 12, channels);
        be32(&f, 14, h);
        be32(&f, 18, w);
        be16(&f, 22, 8);
        be16(&f, 24, mode);
        be32(&f, 26, mapBytes);
        be16(&f, 26 + 4 + mapBytes + 8, compression);
        return f;
    };
    auto tga = [](uint32_t depth, bool rle, uint32_t w, uint32_t h, size_t data) {
        Bytes f(18 + data, 0);
        // Type 3 is grey and 2 is true colour; the run-length forms are 8 higher.
        f[2] = uint8_t(rle ? 11 : 3);
        if (depth != 8)
            f[2] = uint8_t(rle ? 10 : 2);
        f[12] = uint8_t(w), f[13] = uint8_t(w >> 8), f[14] = uint8_t(h), f[15] = uint8_t(h >> 8);
        f[16] = uint8_t(depth);
        return f;
    };
    auto pcx = [](uint32_t w, uint32_t h, size_t data) {
        Bytes f(128 + data, 0);
        f[0] = 10, f[1] = 5, f[2] = 1, f[3] = 8;
        // PCX stores the last column and row, not the size, hence w - 1 and h - 1.
        f[8] = uint8_t(w - 1), f[9] = uint8_t((w - 1) >> 8);
        f[10] = uint8_t(h - 1), f[11] = uint8_t((h - 1) >> 8);
        f[65] = 1, f[66] = uint8_t(w), f[67] = uint8_t(w >> 8), f[68] = 2; // one grey plane
        return f;
    };
    struct Case {
        const char* what;
        ProbeProc probe;
        Bytes file; // one byte short
    };
    // TGA packets cover at most 128 pixels: 256 x 2 needs four of 2 bytes, and 129 pixels of 32
    // bits need two of 1 + 4 bytes. Raw data needs every byte, such as 3 planes of 5 x 4.
    const Case cases[] = {
        // 300 pixels: three packets of two bytes after a two-byte row length.
        {"PSD run-length row", ImgPsdRead, psd(1, 1, 300, 1, 1, 0, 2 + 6 - 1)},
        // 258 pixels: two packets that each repeat a byte 129 times.
        {"PSD run-length row of longest runs", ImgPsdRead, psd(1, 1, 258, 1, 1, 0, 2 + 4 - 1)},
        {"PSD raw RGB", ImgPsdRead, psd(3, 3, 5, 4, 0, 0, 3 * 20 - 1)},
        {"PSD raw paletted", ImgPsdRead, psd(1, 2, 7, 3, 0, 768, 21 - 1)},
        {"TGA run-length grey", ImgTgaRead, tga(8, true, 256, 2, 4 * 2 - 1)},
        {"TGA run-length 32-bit", ImgTgaRead, tga(32, true, 129, 1, 2 * 5 - 1)},
        {"TGA raw 24-bit", ImgTgaRead, tga(24, false, 3, 3, 27 - 1)},
        // 64 pixels a line: one pair for 63 and one byte for the last.
        {"PCX grey lines", ImgPcxRead, pcx(64, 5, 5 * 3 - 1)},
    };
    for (const Case& c : cases) {
        uint32_t format, levels;
        Coord2u dims;
        Bytes file = c.file;
        EXPECT_FALSE(c.probe(file.data(), uint32_t(file.size()), &format, &dims, &levels))
            << c.what;
        // The two answers, one byte apart, pin the limit exactly: a stricter probe fails here, a
        // looser one above.
        file.push_back(0);
        EXPECT_TRUE(c.probe(file.data(), uint32_t(file.size()), &format, &dims, &levels)) << c.what;
    }

    // Found by fuzzing: small files whose headers asked for gigabytes or seconds of work.
    const Case found[] = {
        {"27-byte PSD of 21000 x 21000 RGBA", ImgPsdRead, psd(4, 3, 21000, 21000, 0, 0, 0)},
        {"86-byte PSD of 117440517 x 3", ImgPsdRead, psd(3, 3, 117440517, 3, 1, 0, 46)},
        {"paletted PSD of 40000 x 40000", ImgPsdRead, psd(1, 2, 40000, 40000, 1, 768, 200)},
        {"445-byte TGA of 1290 x 60673", ImgTgaRead, tga(8, true, 1290, 60673, 445 - 18)},
        {"PCX of 30000 x 30000 with a byte a line", ImgPcxRead, pcx(30000, 30000, 30000)},
    };
    // The sizes are far apart: a PCX line of 30000 pixels needs 477 pairs, or 954 bytes, but the
    // last file has one byte a line.
    for (const Case& c : found) {
        uint32_t format, levels;
        Coord2u dims;
        EXPECT_FALSE(c.probe(c.file.data(), uint32_t(c.file.size()), &format, &dims, &levels))
            << c.what;
    }
}

// The decoder allocates the whole chain, not one level: a run-length BMP whose top level
// would fit one block but whose chain would not is refused (it used to end the program). The
// data is long enough for runs of 255 pixels to cover either size.
TEST(ImgBmpTest, ProbeMeasuresTheWholeChain) {
    Bytes f(54 + 1024 + 44000u * 44000u / 128 + 2, 0);
    f[0] = 'B', f[1] = 'M';
    ByteStoreLe32(&f[2], uint32_t(f.size()));
    ByteStoreLe32(&f[10], 54 + 1024);
    ByteStoreLe32(&f[14], 40);
    // Two 16-bit fields in one little-endian store: planes in the low half, bits per pixel in the
    // high half.
    ByteStoreLe32(&f[26], 1 | 8 << 16); // one plane, 8 bits
    ByteStoreLe32(&f[30], 1);           // 8-bit run lengths
    ByteStoreLe32(&f[46], 256);
    f[f.size() - 1] = 1; // end of bitmap
    uint32_t format, levels;
    Coord2u dims;
    for (uint32_t side : {40000u, 44000u}) {
        // Only width and height change between rounds, so the large buffer is built once.
        ByteStoreLe32(&f[18], side);
        ByteStoreLe32(&f[22], side);
        const bool oneLevelFits = ImgMemFits(GR_FORMAT_P8, {side, side}, 1);
        // A count of 0 means the whole chain, which adds about a third: 44000 x 44000 is 1.94
        // billion bytes for the top level and about 2.58 billion in all.
        const bool chainFits = ImgMemFits(GR_FORMAT_P8, {side, side}, 0);
        EXPECT_TRUE(oneLevelFits);
        // Compared with ImgMemFits instead of a fixed answer, so the probe and the allocator must
        // agree on the limit. The check after the loop makes sure that a refused size was among
        // those tried.
        EXPECT_EQ(ImgBmpRead(f.data(), uint32_t(f.size()), &format, &dims, &levels), chainFits)
            << side;
    }
    EXPECT_FALSE(ImgMemFits(GR_FORMAT_P8, {44000, 44000}, 0));
}

// Runs code at most 255 pixels in two bytes: a few bytes of run-length data cannot describe
// half a billion pixels, and the probe refuses them before anything is allocated.
TEST(ImgBmpTest, RunLengthDataBoundsThePixels) {
    // The 200 data bytes are all zero and hold no run at all: for the accepted sizes the probe
    // goes by the length of the data, not by its codes.
    Bytes f(54 + 1024 + 200, 0);
    f[0] = 'B', f[1] = 'M';
    ByteStoreLe32(&f[2], uint32_t(f.size()));
    ByteStoreLe32(&f[10], 54 + 1024);
    ByteStoreLe32(&f[14], 40);
    ByteStoreLe32(&f[26], 1 | 8 << 16);
    ByteStoreLe32(&f[30], 1);
    ByteStoreLe32(&f[46], 256);
    uint32_t format, levels;
    Coord2u dims;
    // The limit lies at 128 pixels a byte, just above the true 127.5: 200 * 128 = 25600 is
    // accepted and one pixel more is refused, whatever the shape.
    const struct {
        Coord2u dims;
        bool accepted;
    } cases[] = {
        {{160, 160}, true}, {{25600, 1}, true}, {{25601, 1}, false}, {{983045, 515}, false}};
    for (const auto& c : cases) {
        ByteStoreLe32(&f[18], c.dims.x);
        ByteStoreLe32(&f[22], c.dims.y);
        EXPECT_EQ(ImgBmpRead(f.data(), uint32_t(f.size()), &format, &dims, &levels), c.accepted)
            << c.dims.x << "x" << c.dims.y;
    }
}

} // namespace
