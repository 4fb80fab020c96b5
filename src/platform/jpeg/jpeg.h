// JPEG encoding, the platform's image codec: libjpeg-turbo when it was built in, else a null
// encoder that reports itself unavailable (callers then fall back to another file kind).
#pragma once

#include <cstdint>

// Encoder output: a growing byte buffer owned by the caller.
struct JpegSink {
    void* user;
    // Appends bytes; false when they cannot be taken.
    bool (*write)(void* user, const uint8_t* bytes, uint32_t count);
};

bool JpegAvailable();
// Encodes width x height pixels of 4 bytes (blue, green, red, unused) at `stride` bytes per
// row with the given quality (1..100). False when unavailable or on an encoder error.
bool JpegEncodeBgrx(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride,
                    uint32_t quality, const JpegSink& sink);
