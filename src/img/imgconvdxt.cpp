// Converters with a block-compressed side: decoders out of the DXT formats, encoders into
// them, direct conversions between block formats, and compositing into DXT blocks.
#include "base/rtl/bytes.h"
#include "base/rtl/err.h"
#include "img/imgblt_local.h"
#include "img/imgdxt.h"

#include <cstddef>
#include <cstring>

namespace {

uint32_t Load32(const uint8_t* p) {
    return ByteLoadLe32(p);
}
void Store32(uint8_t* p, uint32_t v) {
    ByteStoreLe32(p, v);
}
// Widens to 32 bits so that callers can compare two 565 endpoints as plain integers and shift the
// result without a cast.
uint32_t Load16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
void Store16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
// Reads the six index bytes of an interpolated alpha block as one little-endian number, so texel i
// has its 3-bit index at bit 3 * i. It stops at six bytes because callers pass block + 2, and two
// more would run past the 8-byte alpha block.
uint64_t Load48(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 5; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

// How one format drives the shared block codec: the first two fields are handed to
// ImgDxtDecodeBlock and ImgDxtEncodeBlock as they stand, and blockBytes is the step from one block
// to the next.
struct Modes {
    uint32_t alphaEnc, alphaMode, blockBytes;
};

// Any format without a case of its own gets the DXT5 settings, so a new format with 8-byte blocks
// needs its own case here or the walkers will step too far.
Modes FormatModes(uint32_t format) {
    switch (format) {
    case GR_FORMAT_DXT1:
        return {1, 0, 8};
    case GR_FORMAT_DXT2:
        return {2, 1, 16};
    case GR_FORMAT_DXT3:
        return {2, 0, 16};
    case GR_FORMAT_DXT4:
        return {3, 1, 16};
    case GR_FORMAT_DXTA:
        return {3, 3, 8};
    case GR_FORMAT_DXTL:
        return {3, 2, 16};
    default: // DXT5, DXTN
        return {3, 0, 16};
    }
}

// The count comes from the encoder: two words fill an 8-byte block, four fill a 16-byte one. A
// caller may pass a smaller count to write only the front of a block.
void StoreWords(uint8_t* block, const uint32_t* words, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        Store32(block + 4 * i, words[i]);
}

// ---------------------------------------------------------------------------------------
// Decoders (the block's texels as the converters out of DXT formats produce them).

template <uint32_t F> void DecodeTexels(uint32_t* texels, const uint8_t* block) {
    // F is a compile-time constant, so each instantiation follows a single branch. The two special
    // formats come first because their texels need rearranging after the block decode.
    if (F == GR_FORMAT_DXTA) {
        ImgDxtDecodeBlock(texels, block, 3, 3);
        // DXTA carries alpha only, so the colour is forced to white and the decoded alpha is left
        // in the top byte.
        for (int i = 0; i < 16; ++i)
            texels[i] |= 0xFFFFFF;
    } else if (F == GR_FORMAT_DXTN) {
        ImgDxtDecodeBlock(texels, block, 3, 0);
        // Moves the alpha channel into red, keeps green and blue, and makes the texel opaque:
        // 0x80FF4020 becomes 0xFF804020. EncodeRows does the opposite move, so the two must change
        // together.
        for (int i = 0; i < 16; ++i)
            texels[i] = 0xFF000000u | (texels[i] >> 24) << 16 | (texels[i] & 0xFFFF);
    } else {
        const Modes m = FormatModes(F);
        ImgDxtDecodeBlock(texels, block, m.alphaEnc, m.alphaMode);
    }
}

// Pixel writers for DecodeRows. Each takes one ARGB 8888 value and stores it in BYTES bytes at p;
// memcpy is used here so that p needs no particular alignment.
struct WArgb8888 {
    static constexpr uint32_t BYTES = 4;
    static void Write(uint8_t* p, uint32_t c) { std::memcpy(p, &c, 4); }
};
struct WRgb565 {
    static constexpr uint32_t BYTES = 2;
    static void Write(uint8_t* p, uint32_t c) {
        Store16(p, ImgPack565((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF));
    }
};
struct WL8 {
    static constexpr uint32_t BYTES = 1;
    static void Write(uint8_t* p, uint32_t c) { p[0] = uint8_t(ImgLuminance(c)); }
};
struct WA8 {
    static constexpr uint32_t BYTES = 1;
    static void Write(uint8_t* p, uint32_t c) { p[0] = uint8_t(c >> 24); }
};
// Alpha is cut to its top bit, so 0x7F becomes 0 and 0x80 becomes 1, while each colour channel is
// reduced to five bits.
struct WArgb1555 {
    static constexpr uint32_t BYTES = 2;
    static void Write(uint8_t* p, uint32_t c) {
        Store16(p, (c >> 31) << 15 | ImgDn5From8((c >> 16) & 0xFF) << 10 |
                       ImgDn5From8((c >> 8) & 0xFF) << 5 | ImgDn5From8(c & 0xFF));
    }
};
struct WArgb4444 {
    static constexpr uint32_t BYTES = 2;
    static void Write(uint8_t* p, uint32_t c) {
        Store16(p, ImgDn4From8(c >> 24) << 12 | ImgDn4From8((c >> 16) & 0xFF) << 8 |
                       ImgDn4From8((c >> 8) & 0xFF) << 4 | ImgDn4From8(c & 0xFF));
    }
};

template <uint32_t F, class W>
void DecodeRows(uint8_t* dest, const uint32_t*, const uint8_t*, int32_t destPitch,
                const uint8_t* source, const uint32_t*, int32_t sourcePitch, const Coord2u* dims) {
    // The two pitches count different things: destPitch is one row of pixels, sourcePitch one row
    // of blocks. That is why dest moves by four pitches per pass and source by one.
    const uint32_t blockBytes = FormatModes(F).blockBytes;
    for (uint32_t y = 0; y < dims->y; y += 4) {
        const uint8_t* s = source;
        for (uint32_t x = 0; x < dims->x; x += 4, s += blockBytes) {
            uint32_t texels[16];
            DecodeTexels<F>(texels, s);
            // Clips the block to the rectangle. With a 5x5 rectangle there are 2x2 blocks, and the
            // last one writes only the pixel at (4, 4), so nothing is stored past the edge.
            for (uint32_t j = 0; j < 4 && y + j < dims->y; ++j) {
                // The cast keeps the product signed. Multiplying the unsigned j directly by a
                // negative pitch would turn the pitch into a huge positive number.
                uint8_t* row = dest + ptrdiff_t(j) * destPitch;
                for (uint32_t i = 0; i < 4 && x + i < dims->x; ++i)
                    W::Write(row + (x + i) * W::BYTES, texels[4 * j + i]);
            }
        }
        dest += ptrdiff_t(4) * destPitch;
        source += sourcePitch;
    }
}

// ---------------------------------------------------------------------------------------
// Encoders from ARGB 8888.

// Gathers the texels of the block at pixel (x, 0) of four source rows; texels outside the
// rectangle repeat the one before. `merge` combines each texel inside with the existing one.
template <class Merge>
void Gather(uint32_t* texels, const uint8_t* rows, int32_t pitch, uint32_t x, uint32_t y,
            const Coord2u* dims, Merge merge) {
    // This zero never reaches a texel, since callers start each block at an x and y inside the
    // rectangle and so texel 0 is always read.
    uint32_t last = 0;
    for (uint32_t j = 0; j < 4; ++j) {
        // Rows is already at row y, so y serves only for the clipping test below. For rows below
        // the rectangle this pointer is formed but not read.
        const uint8_t* row = rows + ptrdiff_t(j) * pitch;
        for (uint32_t i = 0; i < 4; ++i) {
            const uint32_t t = 4 * j + i;
            // For a block with just two pixels A and B in its first row, that row becomes A B B B
            // and the other three rows are all B. Padding repeats the merged value, so merge is
            // not called for texels outside.
            if (x + i < dims->x && y + j < dims->y) {
                uint32_t v;
                std::memcpy(&v, row + 4 * (x + i), 4);
                last = merge(t, v);
            }
            texels[t] = last;
        }
    }
}

template <uint32_t F>
void EncodeRows(uint8_t* dest, const uint32_t*, const uint8_t*, int32_t destPitch,
                const uint8_t* source, const uint32_t*, int32_t sourcePitch, const Coord2u* dims) {
    const Modes m = FormatModes(F);
    // Here the roles of the pitches are swapped against DecodeRows: dest advances one block row
    // while source advances four pixel rows.
    for (uint32_t y = 0; y < dims->y; y += 4) {
        uint8_t* d = dest;
        for (uint32_t x = 0; x < dims->x; x += 4) {
            uint32_t texels[16];
            Gather(texels, source, sourcePitch, x, y, dims, [](uint32_t, uint32_t v) {
                // Red goes to alpha, the red slot gets the constant 0x80, and source alpha is
                // dropped: 0xFF804020 becomes 0x80804020. DecodeTexels overwrites the red slot
                // with alpha, so the constant does not show up after decoding.
                if (F == GR_FORMAT_DXTN) // the red channel travels in the alpha block
                    return ((v >> 16) & 0xFF) << 24 | 0x800000u | (v & 0xFFFF);
                return v;
            });
            uint32_t words[4], count;
            ImgDxtEncodeBlock(words, &count, texels, m.alphaEnc, m.alphaMode);
            StoreWords(d, words, count);
            // The step follows the encoder's word count, so 8-byte and 16-byte formats share this
            // loop.
            d += 4 * count;
        }
        dest += destPitch;
        source += ptrdiff_t(4) * sourcePitch;
    }
}

// Only the alpha block of each DXT3 or DXT5 block is written.
template <uint32_t ENC>
void EncodeAlphaHalf(uint8_t* dest, const uint32_t*, const uint8_t*, int32_t destPitch,
                     const uint8_t* source, const uint32_t*, int32_t sourcePitch,
                     const Coord2u* dims) {
    for (uint32_t y = 0; y < dims->y; y += 4) {
        uint8_t* d = dest;
        for (uint32_t x = 0; x < dims->x; x += 4, d += 16) {
            uint32_t texels[16];
            Gather(texels, source, sourcePitch, x, y, dims, [](uint32_t, uint32_t v) { return v; });
            uint32_t words[4], count;
            // The encoder builds a full 16-byte block, colour included, although only its alpha
            // part is used. ENC is 2 for DXT3 and 3 for DXT5, matching FormatModes.
            ImgDxtEncodeBlock(words, &count, texels, ENC, 0);
            ASSERTMSG(count == 4, "resultCount == 4");
            // The alpha block is the first half of a DXT3 or DXT5 block, so storing two words
            // leaves the colour at d + 8 as it was.
            StoreWords(d, words, 2);
        }
        dest += destPitch;
        source += ptrdiff_t(4) * sourcePitch;
    }
}

// DXT1 merges: operation 4 takes the source alpha, operation 2 the source colour.
template <uint32_t OP>
void MergeDxt1(uint8_t* dest, const uint32_t*, const uint8_t*, int32_t destPitch,
               const uint8_t* source, const uint32_t*, int32_t sourcePitch, const Coord2u* dims) {
    for (uint32_t y = 0; y < dims->y; y += 4) {
        uint8_t* d = dest;
        for (uint32_t x = 0; x < dims->x; x += 4, d += 8) {
            uint32_t existing[16], texels[16];
            // The old block has to be decoded before it is overwritten, because the merge takes
            // half of every texel from it.
            ImgDxtDecodeBlock(existing, d, 1, 0);
            // Gather passes the texel number t as well as the source pixel, which is what lets the
            // lambda find the matching texel of the existing block.
            Gather(texels, source, sourcePitch, x, y, dims, [&](uint32_t t, uint32_t v) {
                if (OP == GR_BLT_PRESERVE_DEST_RGB)
                    return (existing[t] & 0xFFFFFF) | (v & 0xFF000000);
                return (v & 0xFFFFFF) | (existing[t] & 0xFF000000);
            });
            uint32_t words[4], count;
            // Colour and alpha share one set of indices in DXT1, so the block cannot be patched in
            // place. It is encoded again as a whole, and the preserved channel goes through that
            // lossy step too.
            ImgDxtEncodeBlock(words, &count, texels, 1, 0);
            ASSERTMSG(count == 2, "resultCount == 2");
            StoreWords(d, words, 2);
        }
        dest += destPitch;
        source += ptrdiff_t(4) * sourcePitch;
    }
}

// Whole-block walk: calls fn(destBlock, sourceBlock) for every block of the rectangle.
template <class Fn>
void WalkBlocks(uint8_t* dest, int32_t destPitch, uint32_t destBytes, const uint8_t* source,
                int32_t sourcePitch, uint32_t sourceBytes, const Coord2u* dims, Fn fn) {
    // Dimensions are in pixels and round up to whole blocks: a width of 5 visits two blocks. Edge
    // blocks are handed over complete, without clipping, and both pitches are rows of blocks.
    for (uint32_t y = 0; y < dims->y; y += 4) {
        uint8_t* d = dest;
        const uint8_t* s = source;
        for (uint32_t x = 0; x < dims->x; x += 4, d += destBytes, s += sourceBytes)
            fn(d, s, x, y);
        dest += destPitch;
        source += sourcePitch;
    }
}

// DXTA into DXT5 (operation 0: with a white colour block; 4: alpha block only) and DXT3.
template <uint32_t OP>
void Dxt5FromDxta(uint8_t* dest, const uint32_t*, const uint8_t*, int32_t destPitch,
                  const uint8_t* source, const uint32_t*, int32_t sourcePitch,
                  const Coord2u* dims) {
    WalkBlocks(dest, destPitch, 16, source, sourcePitch, 8, dims,
               [](uint8_t* d, const uint8_t* s, uint32_t, uint32_t) {
                   // Both formats use the same 8-byte interpolated alpha block, so it is copied
                   // without decoding.
                   std::memcpy(d, s, 8);
                   if (OP == 0) {
                       // Read little-endian, the endpoints are 0xFFFF and 0xFFFE. The first is
                       // larger, which selects four-colour mode, and the zero indices make all
                       // sixteen texels take the first endpoint, pure white.
                       static constexpr uint8_t WHITE[8] = {0xFF, 0xFF, 0xFE, 0xFF, 0, 0, 0, 0};
                       std::memcpy(d + 8, WHITE, 8);
                   }
               });
}

void Dxt3AlphaFromDxta(uint8_t* dest, const uint32_t*, const uint8_t*, int32_t destPitch,
                       const uint8_t* source, const uint32_t*, int32_t sourcePitch,
                       const Coord2u* dims) {
    WalkBlocks(dest, destPitch, 16, source, sourcePitch, 8, dims,
               [](uint8_t* d, const uint8_t* s, uint32_t, uint32_t) {
                   uint32_t values[8];
                   // Expands the two endpoints into the eight alpha values that the 3-bit indices
                   // select from.
                   ImgDxtAlpha8Values(values, s[0], s[1]);
                   const uint64_t idx = Load48(s + 2);
                   uint64_t bits = 0;
                   // Turns each 8-bit alpha into a 4-bit one with rounding: 128 gives (1920 + 128)
                   // / 255 = 8, and 255 gives 15. Texel i lands at bit 4 * i, the order of DXT3's
                   // explicit alpha.
                   for (int i = 0; i < 16; ++i)
                       bits |= uint64_t((15 * values[(idx >> (3 * i)) & 7] + 128) / 255) << (4 * i);
                   // Only the first eight bytes are written, so the colour block of the
                   // destination survives, as operation 4 requires.
                   Store32(d, uint32_t(bits));
                   Store32(d + 4, uint32_t(bits >> 32));
               });
}

// DXT1 signals its mode through endpoint order: a larger first endpoint means four opaque colours,
// otherwise there are three colours and index 3 means transparent. Equal endpoints count as the
// three-colour case.
bool FourColour(const uint8_t* colorBlock) {
    return Load16(colorBlock) > Load16(colorBlock + 2);
}

// DXT1 onto DXT1: operation 1 blends, operation 3 blends colour only.
template <uint32_t OP>
void BlendDxt1(uint8_t* dest, const uint32_t*, const uint8_t*, int32_t destPitch,
               const uint8_t* source, const uint32_t*, int32_t sourcePitch, const Coord2u* dims) {
    WalkBlocks(dest, destPitch, 8, source, sourcePitch, 8, dims,
               [](uint8_t* d, const uint8_t* s, uint32_t, uint32_t) {
                   const bool four = FourColour(s);
                   const uint32_t idx = Load32(s + 4);
                   if (OP == GR_BLT_BLEND) {
                       // A four-colour source has no transparent texel, so under a plain blend it
                       // replaces the destination completely and can be copied without loss.
                       if (four) {
                           std::memcpy(d, s, 8);
                           return;
                       }
                       // Every index is 3 in three-colour mode, so the whole source block is
                       // transparent and the destination stays untouched.
                       if (idx == 0xFFFFFFFFu)
                           return;
                   } else if (!four && idx == 0xFFFFFFFFu) {
                       // When blending colour only, an opaque source cannot simply be copied,
                       // because the destination's own transparent texels must be kept. The test
                       // on four matters: in four-colour mode index 3 is an ordinary colour.
                       return;
                   }
                   uint32_t st[16], dt[16];
                   ImgDxtDecodeBlock(st, s, 1, 0);
                   ImgDxtDecodeBlock(dt, d, 1, 0);
                   for (int i = 0; i < 16; ++i) {
                       // Each index takes two bits, and only in three-colour mode does the value 3
                       // mean clear. Skipped texels keep the destination's decoded colour and
                       // alpha.
                       const bool transparent = !four && ((idx >> (2 * i)) & 3) == 3;
                       if (transparent)
                           continue;
                       // Operation 1 makes every covered texel opaque, even where the destination
                       // was clear. Operation 3 replaces the colour and carries the old alpha
                       // over.
                       dt[i] = OP == GR_BLT_BLEND ? (st[i] | 0xFF000000u)
                                                  : (st[i] & 0xFFFFFF) | (dt[i] & 0xFF000000);
                   }
                   uint32_t words[4], count;
                   ImgDxtEncodeBlock(words, &count, dt, 1, 0);
                   StoreWords(d, words, count);
               });
}

// ---------------------------------------------------------------------------------------
// Direct conversions between block formats.

bool ExplicitOpaque(const uint8_t* a) {
    return Load32(a) == 0xFFFFFFFFu && Load32(a + 4) == 0xFFFFFFFFu;
}
bool ExplicitTransparent(const uint8_t* a) {
    return Load32(a) == 0 && Load32(a + 4) == 0;
}
// Recognises two encodings of full opacity: all indices 0 with a first endpoint of 255, or all
// indices 7 when the first endpoint is not larger, a mode in which index 7 stands for 255. Any
// other block returns false, even if it decodes to 255 throughout; callers then take their slower
// general path.
bool InterpOpaque(const uint8_t* a) {
    const uint64_t idx = Load48(a + 2);
    return (a[0] == 255 && idx == 0) || (a[0] <= a[1] && idx == 0xFFFFFFFFFFFFull);
}
// The long constant is the bit pattern 001 repeated sixteen times, so every texel selects the
// second endpoint. The other accepted form is all indices 0 with a first endpoint of 0. As in
// InterpOpaque, false means only that no known pattern matched.
bool InterpTransparent(const uint8_t* a) {
    const uint64_t idx = Load48(a + 2);
    return (a[1] == 0 && idx == 0x249249249249ull) || (a[0] == 0 && idx == 0);
}

void Dxt3FromDxt1(uint8_t* dest, const uint32_t*, const uint8_t*, int32_t destPitch,
                  const uint8_t* source, const uint32_t*, int32_t sourcePitch,
                  const Coord2u* dims) {
    WalkBlocks(dest, destPitch, 16, source, sourcePitch, 8, dims,
               [](uint8_t* d, const uint8_t* s, uint32_t, uint32_t) {
                   // The colour block is carried over bit for bit; only the alpha half has to be
                   // built from the DXT1 indices.
                   std::memcpy(d + 8, s, 8);
                   // Starts fully opaque, which is the final answer for a four-colour source.
                   uint64_t bits = ~0ull;
                   if (!FourColour(s)) {
                       const uint32_t idx = Load32(s + 4);
                       // Gives each texel 0xF unless its index is 3. If only texel 0 is clear, the
                       // result is 0xFFFFFFFFFFFFFFF0.
                       bits = 0;
                       for (int i = 0; i < 16; ++i)
                           if (((idx >> (2 * i)) & 3) != 3)
                               bits |= uint64_t(0xF) << (4 * i);
                   }
                   Store32(d, uint32_t(bits));
                   Store32(d + 4, uint32_t(bits >> 32));
               });
}

void Dxt5FromDxt1(uint8_t* dest, const uint32_t*, const uint8_t*, int32_t destPitch,
                  const uint8_t* source, const uint32_t*, int32_t sourcePitch,
                  const Coord2u* dims) {
    WalkBlocks(dest, destPitch, 16, source, sourcePitch, 8, dims,
               [](uint8_t* d, const uint8_t* s, uint32_t, uint32_t) {
                   std::memcpy(d + 8, s, 8);
                   if (FourColour(s)) {
                       // Eight 0xFF bytes mean both endpoints are 255 and all indices are 7, which
                       // reads as opaque everywhere. This is the second pattern that InterpOpaque
                       // accepts.
                       std::memset(d, 0xFF, 8);
                       return;
                   }
                   const uint32_t idx = Load32(s + 4);
                   // Scratch texels for the alpha encoder: a clear texel becomes 0 and the rest
                   // get alpha 255 with empty colour bits, since the colour block has already been
                   // copied.
                   uint32_t texels[16];
                   for (int i = 0; i < 16; ++i)
                       texels[i] = ((idx >> (2 * i)) & 3) == 3 ? 0 : 0xFF000000u;
                   ImgDxtEncodeAlpha8(d, texels);
               });
}

void Dxt1FromDxt3(uint8_t* dest, const uint32_t*, const uint8_t*, int32_t destPitch,
                  const uint8_t* source, const uint32_t*, int32_t sourcePitch,
                  const Coord2u* dims) {
    WalkBlocks(dest, destPitch, 8, source, sourcePitch, 16, dims,
               [](uint8_t* d, const uint8_t* s, uint32_t, uint32_t) {
                   if (ExplicitOpaque(s)) {
                       // With full alpha everywhere the colour half alone describes the block, so
                       // it is taken over without being compressed again.
                       std::memcpy(d, s + 8, 8);
                   } else if (ExplicitTransparent(s)) {
                       // Writing the same endpoint twice selects three-colour mode, and all
                       // indices at 3 then make every texel clear. The order rule in FourColour is
                       // what makes this work.
                       const uint32_t c0 = Load16(s + 8);
                       Store32(d, c0 | c0 << 16);
                       Store32(d + 4, 0xFFFFFFFFu);
                   } else {
                       // Mixed alpha cannot be copied, so the block is decoded with the DXT3
                       // settings and encoded with the DXT1 ones.
                       uint32_t texels[16], words[4], count;
                       ImgDxtDecodeBlock(texels, s, 2, 0);
                       ImgDxtEncodeBlock(words, &count, texels, 1, 0);
                       ASSERTMSG(count == 2, "resultCount == 2");
                       StoreWords(d, words, 2);
                   }
               });
}

void Dxt3FromDxt5(uint8_t* dest, const uint32_t*, const uint8_t*, int32_t destPitch,
                  const uint8_t* source, const uint32_t*, int32_t sourcePitch,
                  const Coord2u* dims) {
    WalkBlocks(dest, destPitch, 16, source, sourcePitch, 16, dims,
               [](uint8_t* d, const uint8_t* s, uint32_t, uint32_t) {
                   std::memcpy(d + 8, s + 8, 8);
                   uint32_t values[8];
                   // Rounds interpolated alpha to four bits just as Dxt3AlphaFromDxta does: 200
                   // gives (3000 + 128) / 255 = 12. A change to the rounding belongs in both
                   // places.
                   ImgDxtAlpha8Values(values, s[0], s[1]);
                   const uint64_t idx = Load48(s + 2);
                   uint64_t bits = 0;
                   for (int i = 0; i < 16; ++i)
                       bits |= uint64_t((values[(idx >> (3 * i)) & 7] * 15 + 128) / 255) << (4 * i);
                   Store32(d, uint32_t(bits));
                   Store32(d + 4, uint32_t(bits >> 32));
               });
}

void Dxt1FromDxtl(uint8_t* dest, const uint32_t*, const uint8_t*, int32_t destPitch,
                  const uint8_t* source, const uint32_t*, int32_t sourcePitch,
                  const Coord2u* dims) {
    WalkBlocks(dest, destPitch, 8, source, sourcePitch, 16, dims,
               [](uint8_t* d, const uint8_t* s, uint32_t, uint32_t) {
                   if (InterpOpaque(s)) {
                       std::memcpy(d, s + 8, 8);
                   } else if (InterpTransparent(s)) {
                       // The endpoints become 1 and 0, which is four-colour mode, and every index
                       // is 1. A fully transparent source therefore turns into an opaque black
                       // block rather than a clear one.
                       Store32(d, 1);
                       Store32(d + 4, 0x55555555u);
                   } else {
                       uint32_t texels[16], words[4], count;
                       // The modes are given by hand and differ from the DXTL entry in
                       // FormatModes: decoding uses alpha mode 0, and encoding uses mode 1, the
                       // one listed for DXT2 and DXT4, with alpha encoding 0.
                       ImgDxtDecodeBlock(texels, s, 3, 0);
                       ImgDxtEncodeBlock(words, &count, texels, 0, 1);
                       ASSERTMSG(count == 2, "resultCount == 2");
                       StoreWords(d, words, 2);
                   }
               });
}

void Dxt5FromArgb4444(uint8_t* dest, const uint32_t*, const uint8_t*, int32_t destPitch,
                      const uint8_t* source, const uint32_t*, int32_t sourcePitch,
                      const Coord2u* dims) {
    for (uint32_t y = 0; y < dims->y; y += 4) {
        uint8_t* d = dest;
        for (uint32_t x = 0; x < dims->x; x += 4, d += 16) {
            // Gather reads 4-byte pixels, so this loop repeats its edge rule for 2-byte ones:
            // texels outside the rectangle take the last pixel read.
            uint32_t texels[16], last = 0;
            for (uint32_t j = 0; j < 4; ++j)
                for (uint32_t i = 0; i < 4; ++i) {
                    if (x + i < dims->x && y + j < dims->y) {
                        const uint32_t v =
                            Load16(source + ptrdiff_t(j) * sourcePitch + 2 * (x + i));
                        // Multiplying a 4-bit value by 0x11 doubles the digit, which maps 0 to 0
                        // and 15 to 255 exactly. The pixel 0x8F3C becomes 0x88FF33CC.
                        last = (v >> 12) * 0x11000000u | ((v >> 8) & 0xF) * 0x110000u |
                               ((v >> 4) & 0xF) * 0x1100u | (v & 0xF) * 0x11u;
                    }
                    texels[4 * j + i] = last;
                }
            uint32_t words[4], count;
            ImgDxtEncodeBlock(words, &count, texels, 3, 0);
            StoreWords(d, words, count);
        }
        dest += destPitch;
        source += ptrdiff_t(4) * sourcePitch;
    }
}

// ---------------------------------------------------------------------------------------
// Compositing into DXT blocks.

enum SourceKind { SRC_EXPLICIT, SRC_INTERP };
// What ComposeBlocks may copy when the source block is fully opaque. The choice has to fit the
// operation: whole block for 1, colour half for 3, alpha half for 5. CUT_COLOR_IF_FOUR is for DXT1
// destinations whose alpha must be kept.
enum Shortcut { CUT_WHOLE, CUT_COLOR, CUT_ALPHA, CUT_COLOR_IF_FOUR };

// Family A: block onto block.
template <uint32_t DF, uint32_t SF, uint32_t OP, Shortcut CUT>
void ComposeBlocks(uint8_t* dest, const uint32_t*, const uint8_t*, int32_t destPitch,
                   const uint8_t* source, const uint32_t*, int32_t sourcePitch,
                   const Coord2u* dims) {
    constexpr bool explicitSrc = SF == GR_FORMAT_DXT2 || SF == GR_FORMAT_DXT3;
    constexpr bool premultSrc = SF == GR_FORMAT_DXT2 || SF == GR_FORMAT_DXT4;
    const Modes dm = FormatModes(DF);
    WalkBlocks(dest, destPitch, dm.blockBytes, source, sourcePitch, 16, dims,
               [&](uint8_t* d, const uint8_t* s, uint32_t, uint32_t) {
                   // The source layout picks the test: DXT2 and DXT3 store explicit alpha, the
                   // others interpolated alpha. All source formats used here have 16-byte blocks
                   // with alpha first.
                   const bool opaque = explicitSrc ? ExplicitOpaque(s) : InterpOpaque(s);
                   const bool transparent =
                       explicitSrc ? ExplicitTransparent(s) : InterpTransparent(s);
                   // Zero alpha contributes neither colour nor coverage, so leaving early also
                   // spares the destination block another lossy encode.
                   if (transparent)
                       return;
                   if (opaque) {
                       if (DF == GR_FORMAT_DXT1) {
                           // A DXT1 block in three-colour mode may hold clear texels, and
                           // overwriting it would lose them. In that case the code falls through
                           // to the texel loop, which keeps the destination alpha.
                           if (CUT != CUT_COLOR_IF_FOUR || FourColour(d)) {
                               std::memcpy(d, s + 8, 8);
                               return;
                           }
                       } else if (CUT == CUT_WHOLE) {
                           // Also valid from DXT2 into DXT3, because at full alpha a premultiplied
                           // colour equals the plain one.
                           std::memcpy(d, s, 16);
                           return;
                       } else if (CUT == CUT_COLOR) {
                           std::memcpy(d + 8, s + 8, 8);
                           return;
                       } else if (CUT == CUT_ALPHA) {
                           std::memcpy(d, s, 8);
                           return;
                       }
                   }
                   // Source colours raw (premultiplied ones stay so) and alphas.
                   uint32_t st[16], dt[16];
                   ImgDxtDecodeBlock(st, s, explicitSrc ? 2 : 3, 0);
                   // Premultiplied destinations are decoded with alpha mode 1 and encoded again
                   // below with the same mode, so the blend works on one consistent form of the
                   // colour.
                   ImgDxtDecodeBlock(dt, d, dm.alphaEnc, dm.alphaMode == 1 ? 1 : 0);
                   uint64_t sBits = 0;
                   // Keeps the original 4-bit alphas, so that they serve directly as blend weights
                   // instead of being derived again from the decoded 8-bit alpha.
                   if (explicitSrc)
                       sBits = uint64_t(Load32(s)) | uint64_t(Load32(s + 4)) << 32;
                   for (int i = 0; i < 16; ++i) {
                       const uint32_t as = st[i] >> 24, ad = dt[i] >> 24;
                       // Weight of the source, with the destination getting 15 - k. Explicit alpha
                       // supplies it as stored; interpolated alpha is converted from eight bits.
                       const uint32_t k =
                           explicitSrc ? uint32_t((sBits >> (4 * i)) & 0xF) : ImgBlendWeight(as);
                       uint32_t alpha;
                       if (OP == 3) {
                           alpha = ad;
                       } else if (DF == GR_FORMAT_DXT1) {
                           // An opaque destination texel stays opaque, and a clear one takes the
                           // source alpha. The factor 17 widens the 4-bit value, so 8 becomes 136.
                           alpha = ad ? 255 : (explicitSrc ? 17 * k : as);
                       } else {
                           // Coverage never shrinks: source alpha 0x60 over destination 0x90 keeps
                           // 0x90.
                           alpha = ImgMax(as, ad);
                       }
                       uint32_t colour;
                       if (OP == 5) {
                           colour = dt[i] & 0xFFFFFF;
                       } else {
                           // Blending black over the destination leaves just the destination's
                           // share. A premultiplied source has already been scaled by its alpha,
                           // so it is added to that share with saturation; a normal blend would
                           // apply its alpha twice.
                           const uint32_t dTerm = ImgBlendRgb(k, 0, dt[i]); // entry[15 - k][d]
                           if (premultSrc)
                               colour = ImgBlendSaturate(st[i] & 0xFFFFFF, dTerm);
                           else
                               colour = ImgBlendRgb(k, st[i], dt[i]);
                       }
                       // The result replaces the destination texel in place, which works because
                       // its old alpha and colour were read earlier in the same pass.
                       dt[i] = alpha << 24 | colour;
                   }
                   uint32_t words[4], count;
                   ImgDxtEncodeBlock(words, &count, dt, dm.alphaEnc, dm.alphaMode);
                   if (DF == GR_FORMAT_DXT1)
                       ASSERTMSG(count == 2, "resultCount == 2");
                   StoreWords(d, words, count);
               });
}

// Family B: pixels onto block; operation 1 or 3, source ARGB 8888 or ARGB 4444.
template <uint32_t DF, uint32_t OP, bool SRC4444>
void ComposePixels(uint8_t* dest, const uint32_t*, const uint8_t*, int32_t destPitch,
                   const uint8_t* source, const uint32_t*, int32_t sourcePitch,
                   const Coord2u* dims) {
    const Modes dm = FormatModes(DF);
    for (uint32_t y = 0; y < dims->y; y += 4) {
        uint8_t* d = dest;
        for (uint32_t x = 0; x < dims->x; x += 4, d += dm.blockBytes) {
            uint32_t texels[16];
            // Loading the existing block first gives texels outside the rectangle their old
            // values, where the plain encoders would pad by repetition. Those texels still pass
            // through the encode below with the rest of the block.
            ImgDxtDecodeBlock(texels, d, dm.alphaEnc, dm.alphaMode);
            for (uint32_t j = 0; j < 4 && y + j < dims->y; ++j) {
                const uint8_t* row = source + ptrdiff_t(j) * sourcePitch;
                for (uint32_t i = 0; i < 4 && x + i < dims->x; ++i) {
                    uint32_t sp;
                    // Both pixel sizes end up as ARGB 8888 in sp, so the blend that follows has
                    // one form. The 4-bit channels are widened by digit doubling, as in
                    // Dxt5FromArgb4444.
                    if (SRC4444) {
                        const uint32_t v = Load16(row + 2 * (x + i));
                        sp = (v >> 12) * 0x11000000u | ((v >> 8) & 0xF) * 0x110000u |
                             ((v >> 4) & 0xF) * 0x1100u | (v & 0xF) * 0x11u;
                    } else {
                        std::memcpy(&sp, row + 4 * (x + i), 4);
                    }
                    uint32_t& t = texels[4 * j + i];
                    const uint32_t k = ImgBlendWeight(sp >> 24);
                    // Operation 1 takes the larger alpha, so 0x40 drawn over 0xC0 leaves 0xC0.
                    // Operation 3 keeps the destination's. The value must be computed before t is
                    // overwritten on the next line.
                    const uint32_t alpha = OP == 1 ? ImgMax(sp >> 24, t >> 24) : t >> 24;
                    t = alpha << 24 | ImgBlendRgb(k, sp, t);
                }
            }
            uint32_t words[4], count;
            ImgDxtEncodeBlock(words, &count, texels, dm.alphaEnc, dm.alphaMode);
            StoreWords(d, words, count);
        }
        dest += destPitch;
        source += ptrdiff_t(4) * sourcePitch;
    }
}

// Family C: alpha halves only (operation 4).
template <uint32_t F>
void CopyAlphaHalf(uint8_t* dest, const uint32_t*, const uint8_t*, int32_t destPitch,
                   const uint8_t* source, const uint32_t*, int32_t sourcePitch,
                   const Coord2u* dims) {
    // Source and destination share one format, and both DXT3 and DXT5 keep alpha in the first
    // eight bytes, so a raw copy is enough and the colour half is not touched.
    WalkBlocks(dest, destPitch, 16, source, sourcePitch, 16, dims,
               [](uint8_t* d, const uint8_t* s, uint32_t, uint32_t) { std::memcpy(d, s, 8); });
}

void Dxt1AlphaFromDxt1(uint8_t* dest, const uint32_t*, const uint8_t*, int32_t destPitch,
                       const uint8_t* source, const uint32_t*, int32_t sourcePitch,
                       const Coord2u* dims) {
    WalkBlocks(dest, destPitch, 8, source, sourcePitch, 8, dims,
               [](uint8_t* d, const uint8_t* s, uint32_t, uint32_t) {
                   const bool sFour = FourColour(s), dFour = FourColour(d);
                   // Matches a block that is clear throughout: strictly ascending endpoints with
                   // every index at 3. Equal endpoints do not match, so such a block goes through
                   // the rewrite below.
                   auto canonicalClear = [](const uint8_t* b) {
                       return Load16(b) < Load16(b + 2) && Load32(b + 4) == 0xFFFFFFFFu;
                   };
                   // Nothing needs to change when both blocks are opaque or when both are already
                   // clear.
                   if ((sFour && dFour) || (canonicalClear(s) && canonicalClear(d)))
                       return;
                   uint32_t c0 = Load16(d), c1 = Load16(d + 2);
                   // Puts the smaller endpoint first to force three-colour mode, the only one in
                   // which index 3 means clear. Endpoints 0xF800 and 0x001F are stored as 0x001F
                   // and 0xF800.
                   if (c0 > c1) {
                       const uint32_t t = c0;
                       c0 = c1;
                       c1 = t;
                   }
                   const uint32_t sIdx = Load32(s + 4);
                   uint32_t idx = 0;
                   // Index 3 marks a clear texel only if the source is in three-colour mode. For a
                   // four-colour source the mask stays empty, so no texel is made clear.
                   if (!sFour)
                       for (int i = 0; i < 16; ++i)
                           if (((sIdx >> (2 * i)) & 3) == 3)
                               idx |= 3u << (2 * i);
                   Store32(d, c0 | c1 << 16);
                   Store32(d + 4, idx);
               });
}

// Pastes the GR_FORMAT_ prefix and puts the fields in table order. A converter with several
// template arguments must be passed in its own parentheses, or the preprocessor would split it at
// the commas.
#define KEY(proc, dest, source, op)                                                                \
    { proc, GR_FORMAT_##dest, GR_FORMAT_##source, op }
#define DXT(F) GR_FORMAT_##F

// Maps a destination format, source format and operation to one converter, and no such combination
// appears twice. The template arguments repeat the formats and operation of the key, and nothing
// checks that they agree, so both have to be edited together. All converters share one signature,
// which is why many leave parameters unnamed.
constexpr ImgBltConverter s_keys[] = {
    // Decoders.
    KEY((&DecodeRows<DXT(DXT1), WArgb8888>), ARGB8888, DXT1, 0),
    KEY((&DecodeRows<DXT(DXT2), WArgb8888>), ARGB8888, DXT2, 0),
    KEY((&DecodeRows<DXT(DXT3), WArgb8888>), ARGB8888, DXT3, 0),
    KEY((&DecodeRows<DXT(DXT4), WArgb8888>), ARGB8888, DXT4, 0),
    KEY((&DecodeRows<DXT(DXT5), WArgb8888>), ARGB8888, DXT5, 0),
    KEY((&DecodeRows<DXT(DXTA), WArgb8888>), ARGB8888, DXTA, 0),
    KEY((&DecodeRows<DXT(DXTL), WArgb8888>), ARGB8888, DXTL, 0),
    KEY((&DecodeRows<DXT(DXTN), WArgb8888>), ARGB8888, DXTN, 0),
    KEY((&DecodeRows<DXT(DXT1), WRgb565>), RGB565, DXT1, 0),
    KEY((&DecodeRows<DXT(DXT1), WL8>), L8, DXT1, 0),
    KEY((&DecodeRows<DXT(DXT1), WA8>), A8, DXT1, 0),
    KEY((&DecodeRows<DXT(DXT1), WArgb1555>), ARGB1555, DXT1, 0),
    KEY((&DecodeRows<DXT(DXT2), WArgb4444>), ARGB4444, DXT2, 0),
    KEY((&DecodeRows<DXT(DXT3), WArgb4444>), ARGB4444, DXT3, 0),
    KEY((&DecodeRows<DXT(DXT4), WArgb4444>), ARGB4444, DXT4, 0),
    KEY((&DecodeRows<DXT(DXT5), WArgb4444>), ARGB4444, DXT5, 0),
    KEY((&DecodeRows<DXT(DXTA), WArgb4444>), ARGB4444, DXTA, 0),
    KEY((&DecodeRows<DXT(DXTL), WRgb565>), RGB565, DXTL, 0),
    // Encoders and the converters into DXT formats.
    KEY(&EncodeRows<DXT(DXT1)>, DXT1, ARGB8888, 0),
    KEY(&EncodeRows<DXT(DXT2)>, DXT2, ARGB8888, 0),
    KEY(&EncodeRows<DXT(DXT3)>, DXT3, ARGB8888, 0),
    KEY(&EncodeRows<DXT(DXT4)>, DXT4, ARGB8888, 0),
    KEY(&EncodeRows<DXT(DXT5)>, DXT5, ARGB8888, 0),
    KEY(&EncodeRows<DXT(DXTA)>, DXTA, ARGB8888, 0),
    KEY(&EncodeRows<DXT(DXTL)>, DXTL, ARGB8888, 0),
    KEY(&EncodeRows<DXT(DXTN)>, DXTN, ARGB8888, 0),
    KEY(&EncodeAlphaHalf<2>, DXT3, ARGB8888, 4),
    KEY(&EncodeAlphaHalf<3>, DXT5, ARGB8888, 4),
    KEY(&MergeDxt1<GR_BLT_PRESERVE_DEST_RGB>, DXT1, ARGB8888, 4),
    KEY(&MergeDxt1<GR_BLT_PRESERVE_DEST_ALPHA>, DXT1, ARGB8888, 2),
    KEY(&Dxt5FromDxta<0>, DXT5, DXTA, 0),
    KEY(&Dxt5FromDxta<4>, DXT5, DXTA, 4),
    KEY(&Dxt3AlphaFromDxta, DXT3, DXTA, 4),
    KEY(&BlendDxt1<1>, DXT1, DXT1, 1),
    KEY(&BlendDxt1<3>, DXT1, DXT1, 3),
    // Direct conversions.
    KEY(&Dxt3FromDxt1, DXT3, DXT1, 0),
    KEY(&Dxt5FromDxt1, DXT5, DXT1, 0),
    KEY(&Dxt1FromDxt3, DXT1, DXT3, 0),
    KEY(&Dxt3FromDxt5, DXT3, DXT5, 0),
    KEY(&Dxt1FromDxtl, DXT1, DXTL, 0),
    KEY(&Dxt5FromArgb4444, DXT5, ARGB4444, 0),
    // Compositing: block onto block.
    KEY((&ComposeBlocks<DXT(DXT2), DXT(DXT2), 1, CUT_WHOLE>), DXT2, DXT2, 1),
    KEY((&ComposeBlocks<DXT(DXT2), DXT(DXT2), 3, CUT_COLOR>), DXT2, DXT2, 3),
    KEY((&ComposeBlocks<DXT(DXT3), DXT(DXT3), 1, CUT_WHOLE>), DXT3, DXT3, 1),
    KEY((&ComposeBlocks<DXT(DXT3), DXT(DXT3), 3, CUT_COLOR>), DXT3, DXT3, 3),
    KEY((&ComposeBlocks<DXT(DXT4), DXT(DXT4), 1, CUT_WHOLE>), DXT4, DXT4, 1),
    KEY((&ComposeBlocks<DXT(DXT4), DXT(DXT4), 3, CUT_COLOR>), DXT4, DXT4, 3),
    KEY((&ComposeBlocks<DXT(DXT5), DXT(DXT5), 1, CUT_WHOLE>), DXT5, DXT5, 1),
    KEY((&ComposeBlocks<DXT(DXT5), DXT(DXT5), 3, CUT_COLOR>), DXT5, DXT5, 3),
    KEY((&ComposeBlocks<DXT(DXT5), DXT(DXT5), 5, CUT_ALPHA>), DXT5, DXT5, 5),
    KEY((&ComposeBlocks<DXT(DXT3), DXT(DXT2), 1, CUT_WHOLE>), DXT3, DXT2, 1),
    KEY((&ComposeBlocks<DXT(DXT3), DXT(DXT2), 3, CUT_COLOR>), DXT3, DXT2, 3),
    KEY((&ComposeBlocks<DXT(DXT1), DXT(DXT2), 1, CUT_COLOR>), DXT1, DXT2, 1),
    KEY((&ComposeBlocks<DXT(DXT1), DXT(DXT3), 1, CUT_COLOR>), DXT1, DXT3, 1),
    KEY((&ComposeBlocks<DXT(DXT1), DXT(DXT5), 3, CUT_COLOR_IF_FOUR>), DXT1, DXT5, 3),
    // Compositing: pixels onto block.
    KEY((&ComposePixels<DXT(DXT1), 1, false>), DXT1, ARGB8888, 1),
    KEY((&ComposePixels<DXT(DXT2), 1, false>), DXT2, ARGB8888, 1),
    KEY((&ComposePixels<DXT(DXT3), 1, false>), DXT3, ARGB8888, 1),
    KEY((&ComposePixels<DXT(DXT4), 1, false>), DXT4, ARGB8888, 1),
    KEY((&ComposePixels<DXT(DXT5), 1, false>), DXT5, ARGB8888, 1),
    KEY((&ComposePixels<DXT(DXTA), 1, false>), DXTA, ARGB8888, 1),
    KEY((&ComposePixels<DXT(DXTL), 1, false>), DXTL, ARGB8888, 1),
    KEY((&ComposePixels<DXT(DXT1), 3, false>), DXT1, ARGB8888, 3),
    KEY((&ComposePixels<DXT(DXT2), 3, false>), DXT2, ARGB8888, 3),
    KEY((&ComposePixels<DXT(DXT3), 3, false>), DXT3, ARGB8888, 3),
    KEY((&ComposePixels<DXT(DXT4), 3, false>), DXT4, ARGB8888, 3),
    KEY((&ComposePixels<DXT(DXT5), 3, false>), DXT5, ARGB8888, 3),
    KEY((&ComposePixels<DXT(DXTA), 3, false>), DXTA, ARGB8888, 3),
    KEY((&ComposePixels<DXT(DXTL), 3, false>), DXTL, ARGB8888, 3),
    KEY((&ComposePixels<DXT(DXT5), 1, true>), DXT5, ARGB4444, 1),
    // Alpha halves.
    KEY(&CopyAlphaHalf<DXT(DXT3)>, DXT3, DXT3, 4),
    KEY(&CopyAlphaHalf<DXT(DXT5)>, DXT5, DXT5, 4),
    KEY(&Dxt1AlphaFromDxt1, DXT1, DXT1, 4),
};

} // namespace

// The table has static storage, so the returned pointer stays valid for the life of the program,
// and the count follows the array when entries are added.
ImgBltKeyList ImgConvDxtKeys() {
    return {s_keys, uint32_t(sizeof(s_keys) / sizeof(s_keys[0]))};
}
