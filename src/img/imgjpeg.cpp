/*
 * Passes a single-level XRGB 8888 image to the platform encoder, whose output returns through a
 * callback that appends it to the caller's array.
 */
#include "img/imgjpeg.h"

#include "img/imgfmt.h"
#include "platform/jpeg/jpeg.h"

namespace {

bool Append(void* user, const uint8_t* bytes, uint32_t count) {
    CArray<uint8_t>* out = static_cast<CArray<uint8_t>*>(user);
    // The sum is taken in 64 bits so that it cannot wrap before the compare; the total must stay
    // below 0x7FFFFFFF bytes.
    if (uint64_t(out->Count()) + count >= 0x7FFFFFFF)
        return false;
    out->AddArray(bytes, count);
    return true;
}

} // namespace

bool ImgJpegWrite(const uint8_t* const* levels, const uint32_t* palette, uint32_t format,
                  Coord2u dims, uint32_t levelCount, CArray<uint8_t>* output) {
    (void)palette;
    if (format != GR_FORMAT_XRGB8888 || levelCount != 1 || !dims.x || !dims.y)
        return false;
    // The encoder is looked for once; an unavailable one stays unavailable.
    static const bool s_available = JpegAvailable();
    if (!s_available)
        return false;
    const JpegSink sink = {
        .user = output,
        .write = &Append,
    };
    return JpegEncodeBgrx(levels[0], dims.x, dims.y, dims.x * 4, IMG_JPEG_QUALITY, sink);
}
