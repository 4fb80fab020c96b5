/*
 * Packs block-compressed mip chains into a header and one record per level, and unpacks them
 * again. A record holds run-coded passes for blocks that are transparent, uniform in alpha or of
 * one common colour, then the raw words of the remaining halves. Two bit sets track the alpha and
 * colour halves already settled; encoder and decoder must fill them in the same order, since each
 * pass covers just the blocks still unset. ImgHtexRead checks a file and yields the format, dims
 * and count that ImgHtexReadBits needs. ImgHtexBloat decodes, scales the missing levels and
 * encodes the full chain.
 */
#include "img/imghtex.h"

#include "base/rtl/bytes.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "img/imgblt.h"
#include "img/imgdxt.h"
#include "img/imgfmt.h"
#include "img/imgmem.h"
#include "img/imgscale.h"

#include <cstring>
#include <utility>

namespace {

// The longest run has a two-bit code of its own, outside the range 2 to 17 that the six-bit form
// can carry.
constexpr uint32_t MAX_RUN = 18;

// Ties the four characters at header bytes 4 to 7 to a format. There is no terminator, so the code
// is compared and copied as exactly four bytes.
struct FormatCode {
    char code[4];
    uint32_t format;
};
constexpr FormatCode s_codes[] = {
    {{'D', 'X', 'T', '1'}, GR_FORMAT_DXT1}, {{'D', 'X', 'T', '2'}, GR_FORMAT_DXT2},
    {{'D', 'X', 'T', '3'}, GR_FORMAT_DXT3}, {{'D', 'X', 'T', '4'}, GR_FORMAT_DXT4},
    {{'D', 'X', 'T', '5'}, GR_FORMAT_DXT5}, {{'D', 'X', 'T', 'A'}, GR_FORMAT_DXTA},
    {{'D', 'X', 'T', 'L'}, GR_FORMAT_DXTL}, {{'D', 'X', 'T', 'N'}, GR_FORMAT_DXTN},
};

// Reads byte by byte, so odd offsets work; UniformAlpha8 needs that for half + 5.
uint32_t Load16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

// The block layout of a format: words per block, and where its halves sit.
struct Layout {
    // Counted in 32-bit words: 2 for an 8-byte block, 4 for a 16-byte one.
    uint32_t words;
    bool alphaHalf; // words 0 and 1
    bool colorHalf; // the last two words
    // Index of the first of the two colour words: endpoints here, the sixteen 2-bit indices in the
    // word after it. Not read when colorHalf is false.
    uint32_t colorWord;
};

Layout LayoutOf(uint32_t format) {
    switch (format) {
    case GR_FORMAT_DXT1:
        return {2, false, true, 0};
    case GR_FORMAT_DXTA:
        return {2, true, false, 0};
    default:
        return {4, true, true, 2};
    }
}

// Formats whose alpha half is sixteen plain 4-bit values. DXTN is in neither this group nor the
// next, so its alpha halves go out raw.
bool HasAlpha4Pass(uint32_t f) {
    return f == GR_FORMAT_DXT2 || f == GR_FORMAT_DXT3;
}
// Formats whose alpha half is two 8-bit endpoints followed by 48 bits of 3-bit indices.
bool HasAlpha8Pass(uint32_t f) {
    return f == GR_FORMAT_DXT4 || f == GR_FORMAT_DXT5 || f == GR_FORMAT_DXTA || f == GR_FORMAT_DXTL;
}

Coord2u LevelDims(Coord2u dims, uint32_t level) {
    // Shifting a 32-bit value by 32 or more is undefined, hence the guard. Each side stops at 1:
    // level 7 of 256x64 is 2x1.
    Coord2u d = {level < 32 ? dims.x >> level : 0, level < 32 ? dims.y >> level : 0};
    if (!d.x)
        d.x = 1;
    if (!d.y)
        d.y = 1;
    return d;
}

uint32_t BlockCount(Coord2u d) {
    // Partial blocks count as whole ones: 5x3 pixels give 2 * 1 = 2 blocks.
    return ((d.x + 3) >> 2) * ((d.y + 3) >> 2);
}

// One bit per block.
class BlockSet {
  public:
    // Sized once for the largest level and reused for the smaller ones, with Clear between levels.
    // An empty set still gets one word, and block numbers are not range-checked, so callers must
    // stay below `blocks`.
    explicit BlockSet(uint32_t blocks) : m_words((blocks + 31) / 32) {
        m_bits = static_cast<uint32_t*>(MemAlloc(size_t(m_words ? m_words : 1) * 4, 0, MEM_HERE));
        Clear();
    }
    ~BlockSet() { MemFree(m_bits); }
    // The destructor frees m_bits, so a copy would free the same memory twice.
    BlockSet(const BlockSet&) = delete;
    BlockSet& operator=(const BlockSet&) = delete;
    void Clear() { std::memset(m_bits, 0, size_t(m_words ? m_words : 1) * 4); }
    bool Test(uint32_t n) const { return (m_bits[n / 32] >> (n % 32)) & 1; }
    void Set(uint32_t n) { m_bits[n / 32] |= 1u << (n % 32); }

  private:
    uint32_t m_words;
    uint32_t* m_bits;
};

// TERRAIN_BORDERS is a 32-bit mask that repeats twice along each axis of a 64x64 block grid. A
// block belongs to the border when the bit of its column or of its row is set.
bool IsBorderBlock(uint32_t n) {
    const uint32_t x = n % 64, y = n / 64;
    return ((TERRAIN_BORDERS >> (x % 32)) & 1) || ((TERRAIN_BORDERS >> (y % 32)) & 1);
}

// A 256x256 level is exactly the 64x64 block grid that IsBorderBlock and ImgHtexMirrorBorders
// hard-code, and these formats have the 16-byte explicit-alpha block that MirrorBlock expects.
bool BordersApply(uint32_t format, Coord2u levelDims) {
    return HasAlpha4Pass(format) && levelDims.x == 256 && levelDims.y == 256;
}

// ---------------------------------------------------------------------------------------
// Bit stream: 32-bit little-endian words, bits most significant first.

class BitWriter {
  public:
    explicit BitWriter(CArray<uint8_t>* out) : m_out(out) {}
    // Appends the low `bits` bits of value, highest first; anything above them is ignored.
    void Put(uint32_t value, uint32_t bits) {
        for (uint32_t i = bits; i-- > 0;) {
            m_word = m_word << 1 | ((value >> i) & 1);
            if (++m_used == 32)
                Flush();
        }
    }
    // Pads the last word with zeros at its low end, so that the raw words after the stream start
    // on a word boundary. Put flushes at 32, so m_used is at most 31 here and the shift stays in
    // range.
    void Finish() {
        if (m_used) {
            m_word <<= 32 - m_used;
            Flush();
        }
    }

  private:
    void Flush() {
        uint8_t bytes[4];
        ByteStoreLe32(bytes, m_word);
        m_out->AddArray(bytes, 4);
        m_word = 0;
        m_used = 0;
    }
    CArray<uint8_t>* m_out;
    uint32_t m_word = 0;
    uint32_t m_used = 0;
};

class BitReader {
  public:
    BitReader(const uint8_t* data, uint32_t words) : m_data(data), m_words(words) {}
    // Looks ahead without moving, so GetRunCode can tell the code lengths apart before consuming
    // anything.
    uint32_t Peek(uint32_t bits) const {
        uint32_t v = 0;
        for (uint32_t i = 0; i < bits; ++i)
            v = v << 1 | Bit(m_pos + i);
        return v;
    }
    uint32_t Get(uint32_t bits) {
        const uint32_t v = Peek(bits);
        m_pos += bits;
        return v;
    }
    // Counts bits asked for, including zero bits supplied past the end, so it can exceed the size
    // of the data.
    uint64_t Consumed() const { return m_pos; }

  private:
    uint32_t Bit(uint64_t pos) const {
        const uint64_t word = pos / 32;
        if (word >= m_words) // zero bits once the level's words are used up
            return 0;
        // Stream bit 0 is bit 31 of the first word, matching the order in which BitWriter fills a
        // word.
        return (ByteLoadLe32(m_data + 4 * word) >> (31 - pos % 32)) & 1;
    }
    const uint8_t* m_data;
    uint64_t m_words;
    uint64_t m_pos = 0;
};

// Must agree with PutRunCode, because PassBits uses these lengths to decide whether a pass pays
// for itself.
uint32_t RunCodeBits(uint32_t length) {
    return length == 1 ? 1 : length == MAX_RUN ? 2 : 6;
}
// Length 1 is "1", 18 is "01", and 2 to 17 are "00" plus four bits of 17 - length: 2 gives 001111
// and 17 gives 000000. Since 17 - length never exceeds 15 there, the leading "00" keeps the three
// forms distinct. The length must be 1 to 18.
void PutRunCode(BitWriter* w, uint32_t length) {
    if (length == 1)
        w->Put(1, 1);
    else if (length == MAX_RUN)
        w->Put(1, 2);
    else
        w->Put(17 - length, 6);
}
// The result is at least 1, so GetRuns makes progress on any input. Once the data has run out, the
// zero bits read as a run of 17, and GetState then gives state 0.
uint32_t GetRunCode(BitReader* r) {
    if (r->Peek(1)) {
        r->Get(1);
        return 1;
    }
    if (r->Peek(2) == 1) {
        r->Get(2);
        return MAX_RUN;
    }
    return 17 - (r->Get(6) & 0xF);
}

uint32_t StateCodeBits(uint32_t state, bool threeStates) {
    return threeStates && state ? 2 : 1;
}
// With three states the codes are 0 as "0", 1 as "10" and 2 as "11"; with two states a single bit
// is enough.
void PutState(BitWriter* w, uint32_t state, bool threeStates) {
    if (!threeStates)
        w->Put(state, 1);
    else if (!state)
        w->Put(0, 1);
    else
        w->Put(state == 1 ? 2 : 3, 2);
}
uint32_t GetState(BitReader* r, bool threeStates) {
    if (!r->Get(1))
        return 0;
    if (!threeStates)
        return 1;
    return r->Get(1) ? 2 : 1;
}

// ---------------------------------------------------------------------------------------
// Block halves.

uint32_t Word(const uint8_t* level, uint32_t block, uint32_t words, uint32_t w) {
    // The index is widened to size_t before multiplying, so large levels do not wrap in 32 bits on
    // a 64-bit build.
    return ByteLoadLe32(level + (size_t(block) * words + w) * 4);
}
void SetWord(uint8_t* level, uint32_t block, uint32_t words, uint32_t w, uint32_t v) {
    ByteStoreLe32(level + (size_t(block) * words + w) * 4, v);
}

// The colour that the common index k of a colour half selects, 0 with alpha 0 when
// transparent.
uint32_t HalfColor(uint32_t word0, uint32_t k) {
    uint32_t colors[4];
    ImgDxtColorValues(colors, word0 & 0xFFFF, word0 >> 16, true);
    return colors[k];
}

bool SolidColorCandidate(uint32_t word0, uint32_t word1, uint32_t* color) {
    // These four words are the ones in which all sixteen 2-bit indices are equal (0, 1, 2 or 3),
    // so the low two bits speak for the whole block.
    if (word1 != 0 && word1 != 0x55555555u && word1 != 0xAAAAAAAAu && word1 != 0xFFFFFFFFu)
        return false;
    const uint32_t c = HalfColor(word0, word1 & 3);
    // Transparent results are refused, because the colour pass stores 24 bits and has no room for
    // alpha.
    if ((c >> 24) != 0xFF)
        return false;
    *color = c;
    return true;
}

bool UniformAlpha4(uint32_t w0, uint32_t w1, uint32_t* alpha) {
    // Multiplying by 0x11111111 repeats a 4-bit value eight times: 0xA becomes 0xAAAAAAAA. Both
    // words must match it. *alpha is written just on success, so callers must look at the result
    // first.
    const uint32_t a = w0 & 0xF;
    if (w0 != a * 0x11111111u || w1 != a * 0x11111111u)
        return false;
    *alpha = a;
    return true;
}

bool UniformAlpha8(const uint8_t* half, uint32_t* alpha) {
    // Each word is one 3-bit index repeated, as seen from bit 16 of the 48 index bits. For index 1
    // the set bits are 2, 5, 8 and so on, because 16 + 2 is a multiple of 3.
    static constexpr uint32_t patterns[8] = {0x00000000, 0x24924924, 0x49249249, 0x6DB6DB6D,
                                             0x92492492, 0xB6DB6DB6, 0xDB6DB6DB, 0xFFFFFFFF};
    // Bytes 4 to 7 cover index bits 16 to 47 and are matched against the patterns. This comparison
    // ties bits 0 to 15 to bits 24 to 39; as 24 is a multiple of 3, the repeating index then
    // extends over the first bits too.
    if (Load16(half + 2) != Load16(half + 5))
        return false;
    const uint32_t tail = ByteLoadLe32(half + 4);
    bool found = false;
    for (uint32_t p : patterns)
        found = found || p == tail;
    if (!found)
        return false;
    uint32_t values[8];
    // Equal indices mean one alpha for the block, so the value picked by the first index stands
    // for all sixteen pixels, whatever the endpoints are.
    ImgDxtAlpha8Values(values, half[0], half[1]);
    *alpha = values[half[2] & 7];
    return true;
}

// The best (most frequent, first to reach its count) non-zero value among `values` with
// `uniform` set; 0 when none.
uint32_t BestValue(const uint32_t* values, const bool* uniform, uint32_t count, uint32_t range) {
    uint32_t counts[256] = {};
    uint32_t best = 0, bestCount = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Zero is left out because it has state 1 of its own. The range test also keeps the index
        // inside counts, so range must not exceed 256.
        if (!uniform[i] || !values[i] || values[i] >= range)
            continue;
        // The strict comparison settles ties: for 5, 7, 7, 5 the value 7 reaches two first and is
        // kept.
        if (++counts[values[i]] > bestCount) {
            bestCount = counts[values[i]];
            best = values[i];
        }
    }
    return best;
}

// Runs of equal states over the covered blocks (states[i] for covered block i in order).
uint64_t PassBits(const uint8_t* states, uint32_t count, uint32_t headerBits, bool threeStates) {
    // Splits runs exactly as PutRuns does, and the two must stay in step. Twenty equal zero states
    // become runs of 18 and 2, costing (2 + 1) + (6 + 1) = 10 bits.
    uint64_t bits = headerBits;
    for (uint32_t i = 0; i < count;) {
        uint32_t run = 1;
        while (i + run < count && run < MAX_RUN && states[i + run] == states[i])
            ++run;
        bits += RunCodeBits(run) + StateCodeBits(states[i], threeStates);
        i += run;
    }
    return bits;
}

void PutRuns(BitWriter* w, const uint8_t* states, uint32_t count, bool threeStates) {
    for (uint32_t i = 0; i < count;) {
        uint32_t run = 1;
        while (i + run < count && run < MAX_RUN && states[i + run] == states[i])
            ++run;
        PutRunCode(w, run);
        PutState(w, states[i], threeStates);
        i += run;
    }
}

// Reads the runs of one pass; apply(block, state) for every covered block.
template <class Apply>
void GetRuns(BitReader* r, const BlockSet& resolved, uint32_t blocks, bool threeStates,
             Apply apply) {
    // Covered blocks are those outside the set when the pass starts; the decoder only adds
    // blocks behind its position, so testing as it goes gives the same walk.
    uint32_t n = 0;
    // Resolved blocks have no code in the stream, so the walk must stand on a covered block before
    // each code is read.
    while (n < blocks && resolved.Test(n))
        ++n;
    while (n < blocks) {
        uint32_t run = GetRunCode(r);
        const uint32_t state = GetState(r, threeStates);
        // A run counts covered blocks and passes over resolved ones for free. The bound on n cuts
        // off a run that is longer than what is left of the level.
        while (run && n < blocks) {
            if (!resolved.Test(n)) {
                apply(n, state);
                --run;
            }
            ++n;
        }
        // Without this skip, a level ending in resolved blocks would read one run code that the
        // encoder never wrote, and everything after it would shift.
        while (n < blocks && resolved.Test(n))
            ++n;
    }
}

// ---------------------------------------------------------------------------------------
// Encoding one level.

struct PassScratch {
    // Working arrays owned by ImgHtexWrite, with one entry per block of the largest level. Entry i
    // of the other three describes block covered[i], not block i.
    uint32_t* covered;
    uint8_t* states;
    // Meaningful just where uniform[i] is true; other entries keep stale data.
    uint32_t* values;
    bool* uniform;
};

// Collects the blocks outside `resolved` in order; returns their number.
uint32_t Covered(const BlockSet& resolved, uint32_t blocks, uint32_t* covered) {
    uint32_t n = 0;
    for (uint32_t b = 0; b < blocks; ++b)
        if (!resolved.Test(b))
            covered[n++] = b;
    return n;
}

bool WorthWriting(const uint8_t* states, uint32_t count, uint32_t headerBits, bool threeStates) {
    uint64_t saved = 0;
    // Each non-zero state removes one 64-bit piece from the raw data. A lone hit at the start of
    // 4096 two-state blocks costs 2 + 227 * 3 + 7 = 690 bits and saves 64, so that pass is
    // dropped. With no hits nothing is saved and the answer is false.
    for (uint32_t i = 0; i < count; ++i)
        saved += states[i] != 0;
    return PassBits(states, count, headerBits, threeStates) < 64 * saved;
}

// The colour a solid colour block encodes to, repeated until it settles.
uint32_t SettleColor(uint32_t color, bool dxt1) {
    // Encoding can shift a colour, so the result is fed back in until it reproduces itself. The
    // cap of 256 rounds ends the loop even for colours that would cycle.
    for (int i = 0; i < 256; ++i) {
        uint8_t block[8];
        ImgDxtEncodeSolidColor(block, color, dxt1);
        const uint32_t next = HalfColor(ByteLoadLe32(block), ByteLoadLe32(block + 4) & 3);
        if (next == color)
            break;
        color = next;
    }
    return color;
}

// Sorts by the low 24 bits, one byte per pass from the lowest up; each pass is stable, which the
// next relies on. tmp needs room for n values, and the result ends up in v.
void RadixSort24(uint32_t* v, uint32_t* tmp, uint32_t n) {
    for (int shift = 0; shift < 24; shift += 8) {
        // Counts are stored one slot up, so after the running sum counts[k] is the first output
        // position for byte k.
        uint32_t counts[257] = {};
        for (uint32_t i = 0; i < n; ++i)
            ++counts[((v[i] >> shift) & 0xFF) + 1];
        for (int i = 0; i < 256; ++i)
            counts[i + 1] += counts[i];
        for (uint32_t i = 0; i < n; ++i)
            tmp[counts[(v[i] >> shift) & 0xFF]++] = v[i];
        std::memcpy(v, tmp, size_t(n) * 4);
    }
}

// Appends one level record. The order of borders, transparent, alpha and colour passes, then raw
// alpha and raw colour, is the file layout, and DecodeLevel must follow the same order.
void EncodeLevel(const uint8_t* level, uint32_t format, Coord2u ld, bool borders,
                 CArray<uint8_t>* out, BlockSet* alphaSet, BlockSet* colorSet,
                 const PassScratch& s) {
    const Layout lay = LayoutOf(format);
    const uint32_t blocks = BlockCount(ld);
    const uint32_t headAt = out->Count();
    // Room for the record head, which is filled in at the end when size and flags are known.
    // headAt is kept as an offset because appending may move the buffer.
    out->Extend(8);
    uint32_t flags = 0;
    alphaSet->Clear();
    colorSet->Clear();
    if (borders) {
        flags |= HTEX_LEVEL_BORDERS;
        for (uint32_t b = 0; b < blocks; ++b)
            if (IsBorderBlock(b)) {
                // Marking both sets keeps border blocks out of the passes and the raw words; the
                // decoder rebuilds them by mirroring.
                alphaSet->Set(b);
                colorSet->Set(b);
            }
    }
    BitWriter w(out);

    if (format == GR_FORMAT_DXT1) {
        const uint32_t n = Covered(*colorSet, blocks, s.covered);
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t w0 = Word(level, s.covered[i], 2, 0),
                           w1 = Word(level, s.covered[i], 2, 1);
            // Index 3 means transparent in DXT1 when the first endpoint is not greater than the
            // second, so all ones in the index word makes the whole block transparent. The
            // endpoints themselves are not kept.
            s.states[i] = w1 == 0xFFFFFFFFu && (w0 & 0xFFFF) <= (w0 >> 16);
        }
        if (WorthWriting(s.states, n, 0, false)) {
            flags |= HTEX_LEVEL_TRANSPARENT;
            PutRuns(&w, s.states, n, false);
            for (uint32_t i = 0; i < n; ++i)
                if (s.states[i]) {
                    // A DXT1 block is nothing but its colour half, so setting colorSet is what
                    // removes it from the later pass and the raw words.
                    alphaSet->Set(s.covered[i]);
                    colorSet->Set(s.covered[i]);
                }
        }
    }
    if (HasAlpha4Pass(format) || HasAlpha8Pass(format)) {
        const bool four = HasAlpha4Pass(format);
        const uint32_t n = Covered(*alphaSet, blocks, s.covered);
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t b = s.covered[i];
            if (four)
                s.uniform[i] = UniformAlpha4(Word(level, b, lay.words, 0),
                                             Word(level, b, lay.words, 1), &s.values[i]);
            else
                s.uniform[i] = UniformAlpha8(level + size_t(b) * lay.words * 4, &s.values[i]);
        }
        const uint32_t best = BestValue(s.values, s.uniform, n, four ? 16 : 256);
        // State 0 stays raw, 1 is uniformly zero and 2 is uniformly `best`. A uniform block with
        // some other value also stays raw, since the pass header has room for one value.
        for (uint32_t i = 0; i < n; ++i)
            s.states[i] = !s.uniform[i]                   ? 0
                          : s.values[i] == 0              ? 1
                          : (best && s.values[i] == best) ? 2
                                                          : 0;
        const uint32_t headerBits = four ? 4 : 8;
        if (WorthWriting(s.states, n, headerBits, true)) {
            flags |= four ? HTEX_LEVEL_ALPHA4 : HTEX_LEVEL_ALPHA8;
            w.Put(best, headerBits);
            PutRuns(&w, s.states, n, true);
            for (uint32_t i = 0; i < n; ++i)
                if (s.states[i])
                    alphaSet->Set(s.covered[i]);
        }
    }
    if (lay.colorHalf) {
        const uint32_t n = Covered(*colorSet, blocks, s.covered);
        uint32_t candidates = 0;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t b = s.covered[i];
            s.uniform[i] =
                SolidColorCandidate(Word(level, b, lay.words, lay.colorWord),
                                    Word(level, b, lay.words, lay.colorWord + 1), &s.values[i]);
            // Counted first so that the sort buffer can be sized exactly: 8 bytes per candidate,
            // half for the values and half for the sort's scratch space.
            if (s.uniform[i])
                ++candidates;
        }
        // The most frequent candidate colour, the smallest among equals.
        uint32_t common = 0;
        if (candidates) {
            uint32_t* sorted =
                static_cast<uint32_t*>(MemAlloc(size_t(candidates) * 8, 0, MEM_HERE));
            uint32_t m = 0;
            for (uint32_t i = 0; i < n; ++i)
                if (s.uniform[i])
                    sorted[m++] = s.values[i];
            RadixSort24(sorted, sorted + candidates, candidates);
            uint32_t bestRun = 0;
            for (uint32_t i = 0; i < candidates;) {
                uint32_t j = i;
                while (j < candidates && sorted[j] == sorted[i])
                    ++j;
                // Equal colours are adjacent after the sort, so the longest stretch is the most
                // frequent colour. The strict comparison keeps the earlier, smaller one on a tie.
                if (j - i > bestRun) {
                    bestRun = j - i;
                    common = sorted[i];
                }
                i = j;
            }
            MemFree(sorted);
        }
        for (uint32_t i = 0; i < n; ++i)
            s.states[i] = s.uniform[i] && s.values[i] == common;
        if (WorthWriting(s.states, n, 24, false)) {
            flags |= HTEX_LEVEL_COLOR;
            // The settled colour goes into the file, and blocks in state 1 will all decode to it.
            // The states were taken from `common`, before settling.
            const uint32_t stored = SettleColor(common, format == GR_FORMAT_DXT1);
            w.Put(stored & 0xFFFFFF, 24);
            PutRuns(&w, s.states, n, false);
            for (uint32_t i = 0; i < n; ++i)
                if (s.states[i])
                    colorSet->Set(s.covered[i]);
        }
    }
    // Must come before the raw words, which are appended straight to the output and would
    // otherwise land ahead of the last partial word.
    w.Finish();

    uint8_t bytes[4];
    if (lay.alphaHalf)
        for (uint32_t b = 0; b < blocks; ++b)
            if (!alphaSet->Test(b))
                for (uint32_t k = 0; k < 2; ++k) {
                    // Alpha words go out block by block, both words of a block together.
                    ByteStoreLe32(bytes, Word(level, b, lay.words, k));
                    out->AddArray(bytes, 4);
                }
    // Colour is split instead: the endpoint words of all remaining blocks come first, then all
    // their index words. DecodeLevel reads with the same loop nesting.
    if (lay.colorHalf)
        for (uint32_t k = 0; k < 2; ++k)
            for (uint32_t b = 0; b < blocks; ++b)
                if (!colorSet->Test(b)) {
                    ByteStoreLe32(bytes, Word(level, b, lay.words, lay.colorWord + k));
                    out->AddArray(bytes, 4);
                }
    // The pointer is taken only now that the buffer has stopped growing. The stored size includes
    // the 8-byte head, so a reader adds it to the record's start to reach the next one.
    uint8_t* head = out->Ptr() + headAt;
    ByteStoreLe32(head, out->Count() - headAt);
    ByteStoreLe32(head + 4, flags);
}

// ---------------------------------------------------------------------------------------
// Decoding one level.

void DecodeLevel(const uint8_t* data, uint32_t dataBytes, uint32_t flags, uint32_t format,
                 Coord2u ld, uint8_t* level, BlockSet* alphaSet, BlockSet* colorSet) {
    const Layout lay = LayoutOf(format);
    const uint32_t blocks = BlockCount(ld);
    const uint32_t words = dataBytes / 4;
    // A border flag on a format or size without border handling is ignored.
    const bool borders = (flags & HTEX_LEVEL_BORDERS) && BordersApply(format, ld);
    alphaSet->Clear();
    colorSet->Clear();
    uint64_t rawStart = 0;
    // With no flags there is no bit stream and the raw words begin at word 0.
    if (flags) {
        BitReader r(data, words);
        if (borders)
            for (uint32_t b = 0; b < blocks; ++b)
                if (IsBorderBlock(b)) {
                    alphaSet->Set(b);
                    colorSet->Set(b);
                }
        if ((flags & HTEX_LEVEL_TRANSPARENT) && format == GR_FORMAT_DXT1)
            GetRuns(&r, *colorSet, blocks, false, [&](uint32_t b, uint32_t state) {
                if (!state)
                    return;
                // Any endpoints in non-increasing order would do: 0xFFFE is not greater than
                // 0xFFFF, so index 3 in every pixel reads as transparent.
                SetWord(level, b, 2, 0, 0xFFFFFFFEu);
                SetWord(level, b, 2, 1, 0xFFFFFFFFu);
                alphaSet->Set(b);
                colorSet->Set(b);
            });
        if ((flags & HTEX_LEVEL_ALPHA4) && HasAlpha4Pass(format)) {
            const uint32_t best = r.Get(4);
            GetRuns(&r, *alphaSet, blocks, true, [&](uint32_t b, uint32_t state) {
                if (!state)
                    return;
                // The 4-bit value is repeated over all sixteen pixels; state 1 writes zero alpha.
                const uint32_t v = state == 1 ? 0 : best * 0x11111111u;
                SetWord(level, b, lay.words, 0, v);
                SetWord(level, b, lay.words, 1, v);
                alphaSet->Set(b);
            });
        }
        if ((flags & HTEX_LEVEL_ALPHA8) && HasAlpha8Pass(format)) {
            const uint32_t best = r.Get(8);
            GetRuns(&r, *alphaSet, blocks, true, [&](uint32_t b, uint32_t state) {
                if (!state)
                    return;
                // Both endpoint bytes get the value and all indices are 0, so 0x80 is stored as
                // 0x00008080 followed by a zero word.
                SetWord(level, b, lay.words, 0, state == 1 ? 0 : best * 0x101u);
                SetWord(level, b, lay.words, 1, 0);
                alphaSet->Set(b);
            });
        }
        if ((flags & HTEX_LEVEL_COLOR) && lay.colorHalf) {
            const uint32_t color = r.Get(24);
            uint8_t solid[8];
            // Encoded once and then copied to each block of state 1.
            ImgDxtEncodeSolidColor(solid, color, format == GR_FORMAT_DXT1);
            GetRuns(&r, *colorSet, blocks, false, [&](uint32_t b, uint32_t state) {
                if (!state)
                    return;
                SetWord(level, b, lay.words, lay.colorWord, ByteLoadLe32(solid));
                SetWord(level, b, lay.words, lay.colorWord + 1, ByteLoadLe32(solid + 4));
                colorSet->Set(b);
            });
        }
        // Rounds up to a whole word, the counterpart of the padding in BitWriter's Finish.
        rawStart = (r.Consumed() + 31) / 32;
    }
    uint64_t next = rawStart;
    auto raw = [&]() -> uint32_t {
        // A record shorter than its blocks need yields zero words rather than reads past its end.
        const uint32_t v = next < words ? ByteLoadLe32(data + 4 * next) : 0;
        ++next;
        return v;
    };
    if (lay.alphaHalf)
        for (uint32_t b = 0; b < blocks; ++b)
            if (!alphaSet->Test(b)) {
                SetWord(level, b, lay.words, 0, raw());
                SetWord(level, b, lay.words, 1, raw());
            }
    if (lay.colorHalf)
        for (uint32_t k = 0; k < 2; ++k)
            for (uint32_t b = 0; b < blocks; ++b)
                if (!colorSet->Test(b))
                    SetWord(level, b, lay.words, lay.colorWord + k, raw());
    // Comes last because the mirrored blocks are copied from neighbours that must already be
    // decoded.
    if (borders)
        ImgHtexMirrorBorders(level);
}

// Mirrors one explicit-alpha block left to right and/or top to bottom.
void MirrorBlock(uint8_t* block, bool lr, bool tb) {
    // Bytes 0 to 7 are four 16-bit alpha rows, 8 to 11 the colour endpoints and 12 to 15 one index
    // byte per row. Mirroring moves pixels, so the endpoints stay as they are.
    uint8_t* idx = block + 12;
    if (lr) {
        for (int row = 0; row < 4; ++row) {
            const uint32_t a = Load16(block + 2 * row);
            // Reverses the four 4-bit values of a row: 0xABCD becomes 0xDCBA.
            const uint32_t ra =
                (a & 0xF) << 12 | ((a >> 4) & 0xF) << 8 | ((a >> 8) & 0xF) << 4 | a >> 12;
            block[2 * row] = uint8_t(ra);
            block[2 * row + 1] = uint8_t(ra >> 8);
            const uint32_t c = idx[row];
            // Reverses the four 2-bit indices of a row: 0x1B (0, 1, 2, 3 from the top) becomes
            // 0xE4.
            idx[row] = uint8_t((c & 3) << 6 | ((c >> 2) & 3) << 4 | ((c >> 4) & 3) << 2 | c >> 6);
        }
    }
    if (tb) {
        for (int row = 0; row < 2; ++row) {
            // Swaps row 0 with 3 and row 1 with 2, for the alpha rows and the index bytes alike.
            std::swap(block[2 * row], block[2 * (3 - row)]);
            std::swap(block[2 * row + 1], block[2 * (3 - row) + 1]);
            std::swap(idx[row], idx[3 - row]);
        }
    }
}

} // namespace

// Rebuilds the border blocks in place. The level must be 64x64 blocks of 16 bytes, already decoded
// elsewhere.
void ImgHtexMirrorBorders(uint8_t* level) {
    for (uint32_t n = 0; n < 64 * 64; ++n) {
        if (!IsBorderBlock(n))
            continue;
        const uint32_t x = n % 64, y = n / 64;
        const bool bx = (TERRAIN_BORDERS >> (x % 32)) & 1, by = (TERRAIN_BORDERS >> (y % 32)) & 1;
        // x ^ 3 reflects a position within its group of four: 0 and 3 trade places, as do 1 and 2.
        // The source is a stored block just when TERRAIN_BORDERS does not mark both members of
        // such a pair.
        const uint32_t xs = bx ? x ^ 3 : x, ys = by ? y ^ 3 : y;
        uint8_t* block = level + size_t(n) * 16;
        std::memcpy(block, level + (size_t(ys) * 64 + xs) * 16, 16);
        MirrorBlock(block, bx, false);
        MirrorBlock(block, false, by);
    }
}

namespace {

// Whether a level record of this many data bytes can describe every block of its level. The
// cheapest description is a pass of longest runs: three bits (run and state) per MAX_RUN
// blocks. Border blocks of a terrain level are rebuilt rather than stored.
bool RecordCanFill(uint32_t dataBytes, uint32_t flags, uint32_t format, Coord2u ld) {
    if ((flags & HTEX_LEVEL_BORDERS) && BordersApply(format, ld))
        return true;
    // A 64x64-block level needs 22 data words: 704 / 3 * 18 = 4212 covers its 4096 blocks, while
    // 21 words reach 4032. This keeps a tiny record from claiming a huge level.
    const uint64_t bits = uint64_t(dataBytes / 4) * 32;
    return bits / 3 * MAX_RUN >= BlockCount(ld);
}

} // namespace

// Checks the header, then walks the record heads without decoding. *format and *dims may be filled
// in even when the result is false; *levelCount stays 0 in that case once they are set.
bool ImgHtexRead(const uint8_t* data, uint32_t length, uint32_t* format, Coord2u* dims,
                 uint32_t* levelCount) {
    if (!data || length < 20)
        return false;
    const uint32_t magic = ByteLoadLe32(data);
    if (magic != HTEX_MAGIC_HTEX && magic != HTEX_MAGIC_HTTX)
        return false;
    uint32_t f = GR_FORMATS;
    for (const FormatCode& c : s_codes)
        if (std::memcmp(data + 4, c.code, 4) == 0)
            f = c.format;
    if (f == GR_FORMATS)
        return false;
    *format = f;
    *dims = {Load16(data + 8), Load16(data + 10)};
    *levelCount = 0;
    // Zero dims, or dims too large for an image block, are refused.
    if (!dims->x || !dims->y || !ImgMemFits(f, *dims, 0))
        return false;
    uint64_t offset = HTEX_HEADER_BYTES;
    uint32_t count = 0;
    while (offset != length) {
        // Stops once both sides have shifted down to nothing, so 256x64 gives at most 9 levels;
        // bytes after that are left unread. The limit of 32 keeps the shifts defined.
        if (count >= 32 || (!(dims->x >> count) && !(dims->y >> count)))
            break;
        if (offset + 8 > length)
            return false; // a record head cut short
        const uint32_t bytes = ByteLoadLe32(data + offset);
        const uint32_t flags = ByteLoadLe32(data + offset + 4);
        // The size includes the head, so 8 or less means no data. Refusing it also guarantees that
        // the walk moves forward.
        if (bytes <= 8)
            return false;
        offset += bytes;
        if (offset > length)
            return false;
        // Only the low five bits may be set in a level's flags.
        if (flags >= 32)
            return false;
        if (!RecordCanFill(bytes - 8, flags, f, LevelDims(*dims, count)))
            return false;
        ++count;
    }
    *levelCount = count;
    return count > 0;
}

// Expects the format, dims and count from ImgHtexRead, and a buffer per level large enough for its
// blocks. If decoding ends early, the remaining levels are left untouched.
void ImgHtexReadBits(const uint8_t* data, uint32_t length, uint32_t format, Coord2u dims,
                     uint32_t levelCount, uint8_t* const* levels, uint32_t* palette) {
    ASSERT(!palette);
    BlockSet alphaSet(BlockCount(dims)), colorSet(BlockCount(dims));
    uint64_t offset = HTEX_HEADER_BYTES;
    for (uint32_t level = 0; level < levelCount; ++level) {
        // The probe has checked the records; a record that does not fit ends the decoding.
        if (offset + 8 > length)
            break;
        const uint32_t bytes = ByteLoadLe32(data + offset);
        const uint32_t flags = ByteLoadLe32(data + offset + 4);
        if (bytes <= 8 || offset + bytes > length)
            break;
        DecodeLevel(data + offset + 8, bytes - 8, flags, format, LevelDims(dims, level),
                    levels[level], &alphaSet, &colorSet);
        offset += bytes;
    }
}

// Returns false for formats outside the compressed class, empty dims or no levels. Sides must stay
// below 65536 because the header gives each two bytes.
bool ImgHtexWrite(const uint8_t* const* levels, uint32_t format, Coord2u dims, uint32_t levelCount,
                  uint32_t magic, CArray<uint8_t>* output) {
    if (format >= GR_FORMATS || !(ImgFmtClassify(format) & IMG_FMT_COMPRESSED) || dims.x >= 65536 ||
        dims.y >= 65536 || !levelCount || !dims.x || !dims.y)
        return false;
    const Coord2u block = {4, 4};
    // Raw size plus a head per level is an upper limit. Each pass is written just when its bits
    // are fewer than the multiple of 64 it saves, so even after padding to a word the stream
    // cannot make a record larger.
    uint64_t bound = HTEX_HEADER_BYTES;
    for (uint32_t level = 0; level < levelCount; ++level)
        bound += 8 + ImgCalcLevelSize64(ImgFmtGetBitCount(format), block, dims, level);
    if (bound >= MAX_ALLOC)
        return false;
    output->SetCount(uint32_t(bound));
    output->SetCount(0);
    uint8_t head[HTEX_HEADER_BYTES];
    ByteStoreLe32(head, magic);
    for (const FormatCode& c : s_codes)
        if (c.format == format)
            std::memcpy(head + 4, c.code, 4);
    head[8] = uint8_t(dims.x);
    head[9] = uint8_t(dims.x >> 8);
    head[10] = uint8_t(dims.y);
    head[11] = uint8_t(dims.y >> 8);
    output->AddArray(head, HTEX_HEADER_BYTES);

    const uint32_t maxBlocks = BlockCount(dims);
    BlockSet alphaSet(maxBlocks), colorSet(maxBlocks);
    PassScratch s;
    s.covered = static_cast<uint32_t*>(MemAlloc(size_t(maxBlocks) * 4, 0, MEM_HERE));
    s.states = static_cast<uint8_t*>(MemAlloc(maxBlocks, 0, MEM_HERE));
    s.values = static_cast<uint32_t*>(MemAlloc(size_t(maxBlocks) * 4, 0, MEM_HERE));
    s.uniform = static_cast<bool*>(MemAlloc(maxBlocks, 0, MEM_HERE));
    for (uint32_t level = 0; level < levelCount; ++level) {
        const Coord2u ld = LevelDims(dims, level);
        // Border blocks are left out just for the top level of a file written with the HTTX magic.
        const bool borders = magic == HTEX_MAGIC_HTTX && level == 0 && BordersApply(format, ld);
        EncodeLevel(levels[level], format, ld, borders, output, &alphaSet, &colorSet, s);
    }
    MemFree(s.covered);
    MemFree(s.states);
    MemFree(s.values);
    MemFree(s.uniform);
    return true;
}

// ---------------------------------------------------------------------------------------
// The expansion job.

struct ImgHtexJob {
    // The chain in the file's own format: decoded levels first, later also the converted new ones.
    ImgLevels image;
    uint32_t format;
    Coord2u dims;
    uint32_t levelsProvided;
    uint32_t levelCount;
    // The next level to scale and, below, the next to convert back; both start at the first level
    // the file lacks.
    uint32_t nextScale;
    uint32_t nextConvert;
    // The same chain as ARGB8888, where scaling happens. It is the same pointer as image when no
    // conversion is needed.
    ImgLevels work;
    bool converted;
};

namespace {

void FreeJob(ImgHtexJob* job) {
    // work may be image itself, which must not be freed twice.
    if (job->work && job->work != job->image)
        MemFree(job->work);
    MemFree(job->image);
    MemFree(job);
}

// One step; true while more follow. *result holds the job's result once it is over.
bool BloatStep(ImgHtexJob** jobp, uint32_t length, const uint8_t* data, CArray<uint8_t>* output,
               uint32_t* result) {
    ImgHtexJob* job = *jobp;
    if (!job) {
        job = static_cast<ImgHtexJob*>(MemAlloc(sizeof(ImgHtexJob), MEM_FLAG_ZERO, MEM_HERE));
        uint32_t format = GR_FORMATS, count = 0;
        Coord2u dims = {0, 0};
        // A failure here leaves *jobp null, so nothing is left for the caller to release.
        if (!ImgHtexRead(data, length, &format, &dims, &count)) {
            MemFree(job);
            *result = 0;
            return false;
        }
        // The working copy holds the whole chain at four bytes a pixel.
        if (format != GR_FORMAT_ARGB8888 && !ImgMemFits(GR_FORMAT_ARGB8888, dims, 0)) {
            LogMsg(LOG_ERROR, "Texture of %ux%u too large to expand", dims.x, dims.y);
            MemFree(job);
            *result = 0;
            return false;
        }
        job->image = ImgMemAlloc(format, dims, 0, nullptr);
        ImgHtexReadBits(data, length, format, dims, count, job->image, nullptr);
        job->format = format;
        job->dims = dims;
        job->levelsProvided = count;
        job->levelCount = ImgCalcLevelCount(dims);
        // If the file already has every level, both loops have nothing to do and the job goes
        // straight on to writing.
        job->nextScale = job->nextConvert = count;
        *jobp = job;
        return true;
    }
    if (!job->converted) {
        job->converted = true;
        if (job->format == GR_FORMAT_ARGB8888) {
            job->work = job->image;
        } else {
            job->work = ImgMemAlloc(GR_FORMAT_ARGB8888, job->dims, 0, nullptr);
            // Converts just the levels the file provided; the others do not exist yet.
            ImgBltLevels(job->work, nullptr, GR_FORMAT_ARGB8888, nullptr, job->image, nullptr,
                         job->format, nullptr, job->dims, job->levelsProvided, 0, nullptr);
        }
        return true;
    }
    if (job->nextScale < job->levelCount) {
        const uint32_t s = job->nextScale++;
        // Each new level is made from the one above it, so the steps must run in order. Level s -
        // 1 exists because ImgHtexRead accepts no file without levels.
        ImgScaleBicubic(reinterpret_cast<uint32_t*>(job->work[s]), LevelDims(job->dims, s),
                        reinterpret_cast<const uint32_t*>(job->work[s - 1]),
                        LevelDims(job->dims, s - 1), 1.0f);
        return true;
    }
    if (job->nextConvert < job->levelCount) {
        const uint32_t s = job->nextConvert++;
        // Only new levels are converted back. The provided ones stay as decoded and are not
        // compressed a second time.
        uint8_t* dest[1] = {job->image[s]};
        const uint8_t* source[1] = {job->work[s]};
        ImgBltLevels(dest, nullptr, job->format, nullptr, source, nullptr, GR_FORMAT_ARGB8888,
                     nullptr, LevelDims(job->dims, s), 1, 0, nullptr);
        return true;
    }
    output->SetCount(0);
    *result =
        ImgHtexWrite(job->image, job->format, job->dims, job->levelCount, HTEX_MAGIC_HTEX, output)
            ? 1
            : 0;
    FreeJob(job);
    *jobp = nullptr;
    return false;
}

} // namespace

uint32_t ImgHtexBloat(uint32_t length, const uint8_t* data, CArray<uint8_t>* output,
                      ImgHtexJob** job) {
    uint32_t result = 0;
    // With a job pointer each call does one step, starting when *job is null. The result is 1 both
    // while steps remain and on success; *job going back to null marks the end, and 0 means
    // failure.
    if (job) {
        if (BloatStep(job, length, data, output, &result))
            return 1;
        return result;
    }
    ImgHtexJob* local = nullptr;
    // Without a job pointer the steps run to the end in this one call.
    while (BloatStep(&local, length, data, output, &result)) {
    }
    return result;
}
