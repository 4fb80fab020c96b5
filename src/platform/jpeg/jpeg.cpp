/*
 * Encoder for builds without QV_JPEG_TURBO: it refuses each call.
 */
#include "platform/jpeg/jpeg.h"

#ifndef QV_JPEG_TURBO

bool JpegAvailable() {
    return false;
}

bool JpegEncodeBgrx(const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, const JpegSink&) {
    return false;
}

#endif
