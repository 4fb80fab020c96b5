// The variable-length delta codes of the compact skeleton and the conversion of its two coded
// track sections (bones and point tracks) into their full form. Key times are coded as second
// differences, rotations as three coded angles; positions and scales are stored plainly.
#pragma once

#include "base/rtl/array.h"

#include <cstdint>

// One signed delta code against base; 1, or 0 on a parse error (logged).
int ExpandSignedDeltaVLEToWord(const uint8_t** cursor, const uint8_t* end, uint16_t* out,
                               uint16_t base);
// count delta-of-delta values written as little-endian u32 at *out, which advances by
// count x 4 bytes on success. The values must not decrease.
int ExpandUnsignedDeltaDeltaVLEToDword(uint8_t** out, const uint8_t** cursor, const uint8_t* end,
                                       unsigned count);
// count rotation keys: the times, then the quaternions {x, y, z, w}; *out advances by
// count x 20 bytes.
int MdlDecompExpandRotationKeys(uint8_t** out, const uint8_t** cursor, const uint8_t* end,
                                unsigned count);
// The bone section, appended to output; the bone count and root value go into the full
// skeleton header at headerOffset (44).
int MdlDecompExpandBones(const uint8_t** cursor, const uint8_t* end, CArray<uint8_t>* output,
                         CArray<uint8_t>* header, unsigned headerOffset);
// The point-track section; the count and the second word go to header offsets 72 and 76.
int MdlDecompExpandPointTracks(const uint8_t** cursor, const uint8_t* end, CArray<uint8_t>* output,
                               CArray<uint8_t>* header);
