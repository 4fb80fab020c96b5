/*
 * Reads glyphs packed as four-bit codes and supplies what layout needs of them: a character table,
 * coverage statistics, outline profiles and a pen that fits glyphs together. GlyphLoadRange walks
 * a range's records and enters their offsets in a CGlyphTable; the decoding functions start from
 * such an offset through CGlyphReader. NextSpan returns false both at the glyph's end and on bad
 * data, so its callers check Failed() after the loop. For each glyph GlyphPlace comes first and
 * GlyphAdvance second, on the same pen and with the same profile.
 */
#include "text/glyph.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"

const uint8_t s_glyphCoverage[16] = {0,   102, 121, 141, 151, 165, 175, 189,
                                     198, 206, 214, 222, 231, 239, 247, 255};

// ---------------------------------------------------------------------------------------------
// Reader

bool CGlyphReader::ReadNibble(uint32_t* n) {
    // The cursor counts nibbles, low half of a byte first: 0x53 reads as 3, then 5.
    const uint32_t byte = m_nibble >> 1;
    if (byte >= m_bytes)
        return Fail();
    *n = (m_nibble & 1) ? (m_data[byte] >> 4) : (m_data[byte] & 15);
    ++m_nibble;
    return true;
}

// One nibble holds 0 to 7; with its top bit set, a second supplies the higher bits, up to 127.
// Nibbles 13, 2 give 5 + 8 * 2 = 21.
bool CGlyphReader::ReadSmall(uint32_t* v) {
    uint32_t n;
    if (!ReadNibble(&n))
        return false;
    if (n < 8) {
        *v = n;
        return true;
    }
    uint32_t high;
    if (!ReadNibble(&high))
        return false;
    *v = (n & 7) + 8 * high;
    return true;
}

// A run is at least 1. Nibble 4 means 5; 15 means 16 plus the following nibbles, up to and
// including the first that is not 15, so 15, 15, 0 is 16 + 15 + 0 = 31.
bool CGlyphReader::ReadRun(uint32_t* v) {
    uint32_t n;
    if (!ReadNibble(&n))
        return false;
    uint32_t value = n + 1;
    if (n == 15) {
        for (;;) {
            if (!ReadNibble(&n))
                return false;
            value += n;
            if (n != 15)
                break;
            // A run never needs to be longer than the largest glyph.
            if (value > GLYPH_MAX_SIDE * GLYPH_MAX_SIDE)
                return Fail();
        }
    }
    *v = value;
    return true;
}

bool CGlyphReader::Begin(const uint8_t* data, uint32_t bytes, uint32_t offset) {
    m_data = data;
    m_bytes = bytes;
    m_offset = offset;
    m_nibble = offset * 2;
    m_failed = false;
    m_spanCount = 0;
    m_alternate = false;
    if (offset >= bytes)
        return Fail();
    uint32_t widthLess1, heightLess1;
    // The fields are stored in this order. Sides are stored less one, so no glyph is empty and a
    // side is at most 128.
    if (!ReadSmall(&m_header.top) || !ReadSmall(&widthLess1) || !ReadSmall(&heightLess1) ||
        !ReadNibble(&m_header.rleType))
        return false;
    if (m_header.rleType != 0 && m_header.rleType != 1 && m_header.rleType != 15)
        return Fail();
    m_header.width = widthLess1 + 1;
    m_header.height = heightLess1 + 1;
    m_remaining = m_header.width * m_header.height;
    return true;
}

bool CGlyphReader::NextSpan(uint32_t* coverage, uint32_t* count) {
    if (!m_remaining || m_failed)
        return false;
    uint32_t run;
    // Type 1 codes each pixel's coverage, and only codes 0 and 15 carry a run length.
    if (m_header.rleType == 1) {
        uint32_t i;
        if (!ReadNibble(&i))
            return false;
        m_spanCoverage = s_glyphCoverage[i];
        run = 1;
        if ((i == 0 || i == 15) && !ReadRun(&run))
            return false;
    } else {
        // The other types alternate between two coverages that add up to 255. As a run cannot be
        // zero long, the type itself has to say which comes first.
        const uint32_t base = s_glyphCoverage[m_header.rleType];
        m_spanCoverage = m_alternate ? 255 - base : base;
        m_alternate = !m_alternate;
        if (!ReadRun(&run))
            return false;
    }
    if (run > m_remaining)
        return Fail(); // spans never cross the glyph's last pixel
    m_remaining -= run;
    *coverage = m_spanCoverage;
    *count = run;
    return true;
}

// May stop inside a span and keep the rest in m_spanCount for the next call: with spans of 5 and
// 10, Skip(7) leaves 8. Skipping past the last pixel is a failure.
bool CGlyphReader::Skip(uint32_t n) {
    while (n) {
        if (m_spanCount) {
            const uint32_t take = n < m_spanCount ? n : m_spanCount;
            m_spanCount -= take;
            n -= take;
            continue;
        }
        uint32_t coverage;
        if (!NextSpan(&coverage, &m_spanCount))
            return Fail();
    }
    return true;
}

// Records store no length, so the glyph is read to its end to find it; 0 means bad data.
uint32_t GlyphRecordBytes(const uint8_t* data, uint32_t bytes, uint32_t offset) {
    CGlyphReader reader;
    if (!reader.Begin(data, bytes, offset))
        return 0;
    uint32_t coverage, count;
    while (reader.NextSpan(&coverage, &count)) {
    }
    return reader.Failed() ? 0 : reader.RecordBytes();
}

bool GlyphDecode(const uint8_t* data, uint32_t bytes, uint32_t offset, GlyphHeader* header,
                 uint8_t* pixels, uint32_t pixelCapacity) {
    CGlyphReader reader;
    if (!reader.Begin(data, bytes, offset))
        return false;
    *header = reader.Header();
    // Checked before any pixel is written; NextSpan's own limit then keeps the loop within width *
    // height.
    if (header->width * header->height > pixelCapacity)
        return false;
    uint32_t at = 0;
    uint32_t coverage, count;
    while (reader.NextSpan(&coverage, &count))
        for (uint32_t i = 0; i < count; ++i)
            pixels[at++] = uint8_t(coverage);
    return !reader.Failed();
}

// ---------------------------------------------------------------------------------------------
// Table

uint32_t CGlyphTable::MaskFor(uint32_t first, uint32_t term) {
    ASSERTMSG(first <= term, "first <= term");
    // Counts term as well. For 32 to 127 that is 96, rounded up to 128 slots, so the mask is 127.
    const uint32_t count = term - first + 1;
    uint32_t size = 1;
    while (size < count)
        size *= 2;
    return size - 1;
}

// The newest glyph takes the slot and the one it displaces moves to the end of the array, linked
// by next. With mask 127, entering 65 and then 193 puts 193 in slot 65 and 65 at index 128. A
// character entered twice is found in its later form. Entries move, so do not keep a pointer from
// Find across a call.
void CGlyphTable::Enter(char16_t ch, const GlyphEntry& glyph) {
    ASSERTMSG(ch, "ch");
    if (!m_entries.Count()) {
        m_entries.SetCount(m_mask + 1);
        for (GlyphEntry& e : m_entries)
            e = GlyphEntry{};
    }
    const uint32_t slot = ch & m_mask;
    uint32_t next = m_entries[slot].next;
    if (m_entries[slot].ch) {
        const GlyphEntry displaced = m_entries[slot];
        next = m_entries.Add(displaced);
    }
    GlyphEntry& target = m_entries[slot];
    target = glyph;
    target.ch = ch;
    target.next = next;
}

const GlyphEntry* CGlyphTable::Find(char16_t ch) const {
    // Character 0 marks an empty slot, so searching for it would match one.
    if (!ch || !m_entries.Count())
        return nullptr;
    uint32_t index = ch & m_mask;
    for (;;) {
        const GlyphEntry& e = m_entries[index];
        if (e.ch == ch)
            return &e;
        // 0 can end a chain because index 0 is a slot, never a displaced entry.
        if (!e.next)
            return nullptr;
        index = e.next;
    }
}

GlyphEntry* CGlyphTable::Find(char16_t ch) {
    return const_cast<GlyphEntry*>(static_cast<const CGlyphTable*>(this)->Find(ch));
}

// Records lie back to back in character order, so a bad one hides where the next starts and ends
// the loading; glyphs entered before it stay. Fewer records than characters is no error.
uint32_t GlyphLoadRange(CGlyphTable* table, uint32_t rangeIndex, const uint8_t* data,
                        uint32_t bytes, char16_t first, uint32_t term) {
    uint32_t index = 0;
    uint32_t entered = 0;
    uint32_t ch = first;
    while (index < bytes) {
        if (ch >= term || !ch) {
            LogMsg(LOG_ERROR, "Glyph data of range %u runs past its characters", rangeIndex);
            break;
        }
        const uint32_t length = GlyphRecordBytes(data, bytes, index);
        if (!length) {
            LogMsg(LOG_ERROR, "Invalid glyph data of range %u at character %#x", rangeIndex, ch);
            break;
        }
        GlyphEntry glyph = {};
        glyph.offset = index;
        glyph.rangeIndex = rangeIndex;
        table->Enter(char16_t(ch), glyph);
        ++entered;
        index += length;
        ++ch;
    }
    return entered;
}

// ---------------------------------------------------------------------------------------------
// Histogram

bool GlyphHistogramAdd(GlyphHistogram* histogram, const uint8_t* data, uint32_t bytes,
                       uint32_t offset) {
    CGlyphReader reader;
    if (!reader.Begin(data, bytes, offset))
        return false;
    uint32_t coverage, count;
    // Spans counted before a failure stay in the histogram.
    while (reader.NextSpan(&coverage, &count))
        histogram->counter[coverage] += count;
    return !reader.Failed();
}

uint32_t GlyphHistogramPercentile(const GlyphHistogram& histogram, uint32_t first, uint32_t last,
                                  uint32_t percent) {
    ASSERTMSG(first <= last && last < 256, "first <= last && last < 256");
    uint32_t total = 0;
    for (uint32_t v = first; v <= last; ++v)
        total += histogram.counter[v];
    if (!total)
        return first;
    // Kept in 32 bits: large totals are divided first.
    uint32_t d = total >= 42949672u ? percent * (total / 100) : percent * total / 100;
    // Finds the value holding pixel number d. With counts 10, 30 and 60 and percent 50, d goes 50,
    // 40, 10 and stops at the third value. At 100 percent no counter exceeds d, and last is
    // returned.
    for (uint32_t v = first; v <= last; ++v) {
        if (d < histogram.counter[v])
            return v;
        d -= histogram.counter[v];
    }
    return last;
}

uint32_t GlyphHistogramPeak(const GlyphHistogram& histogram, uint32_t first, uint32_t last) {
    ASSERTMSG(first <= last && last < 256, "first <= last && last < 256");
    uint32_t best = first;
    // On a tie the lowest value wins.
    for (uint32_t v = first + 1; v <= last; ++v)
        if (histogram.counter[v] > histogram.counter[best])
            best = v;
    return best;
}

// ---------------------------------------------------------------------------------------------
// Profiles

bool GlyphComputeProfile(const uint8_t* data, uint32_t bytes, uint32_t offset, uint32_t cellHeight,
                         uint32_t threshold, bool isLetter, GlyphProfile* profile) {
    ASSERTMSG(cellHeight, "cellHeight");
    GlyphHeader header;
    uint8_t pixels[GLYPH_MAX_SIDE * GLYPH_MAX_SIDE];
    if (!GlyphDecode(data, bytes, offset, &header, pixels, sizeof(pixels)))
        return false;
    *profile = GlyphProfile{};
    // Other characters count as a full-width block in every quarter, with hasProfile left 0.
    if (!isLetter) {
        for (unsigned q = 0; q < GLYPH_QUARTERS; ++q)
            profile->width[q] = uint8_t(header.width);
        return true;
    }
    int lo[GLYPH_QUARTERS], hi[GLYPH_QUARTERS];
    for (unsigned q = 0; q < GLYPH_QUARTERS; ++q) {
        lo[q] = int(header.width);
        hi[q] = -1;
    }
    for (uint32_t r = 0; r < header.height; ++r) {
        // Quarters divide the cell, not the glyph, so glyphs line up: with cell height 20 and top
        // 3, row 4 falls in 7 * 4 / 20 = 1.
        uint32_t q = ((header.top + r) * 4) / cellHeight;
        if (q >= GLYPH_QUARTERS)
            q = GLYPH_QUARTERS - 1; // rows below the cell count with the last quarter
        for (uint32_t c = 0; c < header.width; ++c) {
            if (pixels[r * header.width + c] < threshold)
                continue;
            if (int(c) < lo[q])
                lo[q] = int(c);
            if (int(c) > hi[q])
                hi[q] = int(c);
        }
    }
    for (unsigned q = 0; q < GLYPH_QUARTERS; ++q) {
        // A quarter without a pixel at the threshold keeps width 0, which GlyphPlace skips.
        if (hi[q] >= 0) {
            profile->left[q] = uint8_t(lo[q]);
            profile->width[q] = uint8_t(hi[q] - lo[q] + 1);
        }
    }
    profile->hasProfile = 1;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Pen

namespace {

uint32_t Max(uint32_t a, uint32_t b) {
    return a > b ? a : b;
}

} // namespace

void GlyphPenStart(GlyphPen* pen, uint32_t x) {
    pen->x = x;
    for (uint32_t& e : pen->edge)
        e = x;
}

uint32_t GlyphPlace(GlyphPen* pen, const GlyphProfile& profile, uint32_t spacing, bool previous) {
    uint32_t x = pen->x;
    if (profile.hasProfile || previous) {
        uint32_t b = 0;
        for (unsigned q = 0; q < GLYPH_QUARTERS; ++q) {
            if (!profile.width[q])
                continue;
            const uint32_t edge = pen->edge[q];
            // Moves the glyph left by its own indent in this quarter; an indent larger than the
            // edge is ignored, as the subtraction would wrap.
            const uint32_t c = edge >= profile.left[q] ? edge - profile.left[q] : edge;
            x = Max(x, c);
            b = Max(b, uint32_t(profile.left[q]) + profile.width[q]);
        }
        x += spacing;
        // Limits how far a glyph slides under an overhang, even in quarters it leaves empty. With
        // edges 30, 12, 12, 12 and a glyph 9 wide that is empty at the top, spacing 1 gives 13,
        // but 30 - 3 raises it to 27.
        const uint32_t third = b / 3;
        for (uint32_t e : pen->edge)
            if (e >= third)
                x = Max(x, e - third);
    } else {
        // Reads one edge for all four, so previous must be true whenever the edges may differ.
        x = spacing + Max(x, pen->edge[0]);
    }
    pen->x = x;
    return x;
}

uint32_t GlyphAdvance(GlyphPen* pen, const GlyphProfile& profile, uint32_t extra) {
    // The pen stays at the glyph's left side, moved by extra; the edges carry the right sides.
    // Later glyphs thus cannot start left of this one.
    pen->x += extra;
    const uint32_t x = pen->x;
    uint32_t largest = 0;
    if (profile.hasProfile) {
        for (unsigned q = 0; q < GLYPH_QUARTERS; ++q) {
            const uint32_t right = profile.width[q] ? x + profile.left[q] + profile.width[q] : x;
            // An older overhang outlasts a shorter glyph: at x 10, left 2 and width 5 reach 17,
            // but an edge of 20 stays 20.
            pen->edge[q] = Max(right, pen->edge[q] + extra);
            largest = Max(largest, pen->edge[q]);
        }
    } else {
        const uint32_t edge = Max(x + profile.width[0], pen->edge[0] + extra);
        for (uint32_t& e : pen->edge)
            e = edge;
        largest = edge;
    }
    return largest;
}

void GlyphPenSpace(GlyphPen* pen, uint32_t w) {
    uint32_t m = pen->x;
    for (uint32_t e : pen->edge)
        m = Max(m, e);
    // Levelling all edges at the furthest one stops the next glyph from tucking in across the
    // space: edges 17, 14, 10, 12 and w 4 all become 21.
    pen->x = m + w;
    for (uint32_t& e : pen->edge)
        e = m + w;
}
