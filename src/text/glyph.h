// Glyph data: run-length-coded 8-bit coverage in a nibble stream, one record per character of
// a range, back to back. The reader, the per-range glyph table, the coverage histogram that
// fonts measure their levels from, kerning profiles, and the pen that places glyphs.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

constexpr unsigned GLYPH_QUARTERS = 4;
constexpr unsigned GLYPH_MAX_SIDE = 128; // small values run to 127, plus one

// Coverage by nibble.
extern const uint8_t s_glyphCoverage[16];

struct GlyphHeader {
    uint32_t top; // empty rows above the glyph in the cell
    uint32_t width;
    uint32_t height;
    uint32_t rleType; // 0, 1 or 15
};

// Reads one record span by span. Records come from files: every read is bounded by the data
// and by the glyph's pixel count, and a record that breaks either is refused.
class CGlyphReader {
  public:
    // False when the header or run type is not valid.
    bool Begin(const uint8_t* data, uint32_t bytes, uint32_t offset);
    const GlyphHeader& Header() const { return m_header; }
    uint32_t Remaining() const { return m_remaining; }
    // The next span: its coverage and pixel count (clipped to nothing past the glyph). False
    // at the end of the glyph or on bad data (Failed() tells which).
    bool NextSpan(uint32_t* coverage, uint32_t* count);
    // Consumes n pixels; false on bad data.
    bool Skip(uint32_t n);
    bool Failed() const { return m_failed; }
    // The record's length in bytes: valid once every pixel was read.
    uint32_t RecordBytes() const { return (m_nibble + 1) / 2 - m_offset; }

  private:
    bool ReadNibble(uint32_t* n);
    bool ReadSmall(uint32_t* v);
    bool ReadRun(uint32_t* v);
    bool Fail() {
        m_failed = true;
        return false;
    }

    const uint8_t* m_data = nullptr;
    uint32_t m_bytes = 0;
    uint32_t m_offset = 0;
    uint32_t m_nibble = 0; // absolute nibble position
    GlyphHeader m_header = {};
    uint32_t m_remaining = 0;
    uint32_t m_spanCoverage = 0;
    uint32_t m_spanCount = 0;
    bool m_alternate = false; // run types 0 and 15: the next run takes the other coverage
    bool m_failed = false;
};

// The record length in bytes at offset, or 0 when the record is not valid.
uint32_t GlyphRecordBytes(const uint8_t* data, uint32_t bytes, uint32_t offset);
// Decodes a record into width x height coverage bytes (row by row); false when not valid.
bool GlyphDecode(const uint8_t* data, uint32_t bytes, uint32_t offset, GlyphHeader* header,
                 uint8_t* pixels, uint32_t pixelCapacity);

struct GlyphProfile {
    uint8_t left[GLYPH_QUARTERS];
    uint8_t width[GLYPH_QUARTERS];
    uint8_t hasProfile;
};

struct GlyphEntry {
    uint32_t offset; // of the record in the range data
    GlyphProfile profile;
    uint32_t rangeIndex;
    char16_t ch;   // 0: empty
    uint32_t next; // next entry of the chain, 0 ends it
};

class CGlyphTable {
  public:
    explicit CGlyphTable(uint32_t mask) : m_mask(mask) {}
    // The mask of a range of characters [first, term]: the power of two of at least the count,
    // minus 1.
    static uint32_t MaskFor(uint32_t first, uint32_t term);

    void Enter(char16_t ch, const GlyphEntry& glyph);
    const GlyphEntry* Find(char16_t ch) const;
    GlyphEntry* Find(char16_t ch);
    uint32_t Mask() const { return m_mask; }
    const CArray<GlyphEntry>& Entries() const { return m_entries; }

  private:
    uint32_t m_mask;
    CArray<GlyphEntry> m_entries{64};
};

// Enters the glyphs of a glyph file for the characters first, first + 1, ... below term. The
// file may end before the range; a bad record or a file longer than the range ends the walk
// with a log line. Returns the glyphs entered.
uint32_t GlyphLoadRange(CGlyphTable* table, uint32_t rangeIndex, const uint8_t* data,
                        uint32_t bytes, char16_t first, uint32_t term);

// Coverage histogram of every glyph of a range.
struct GlyphHistogram {
    uint32_t counter[256];
};
bool GlyphHistogramAdd(GlyphHistogram* histogram, const uint8_t* data, uint32_t bytes,
                       uint32_t offset);
uint32_t GlyphHistogramPercentile(const GlyphHistogram& histogram, uint32_t first, uint32_t last,
                                  uint32_t percent);
uint32_t GlyphHistogramPeak(const GlyphHistogram& histogram, uint32_t first, uint32_t last);

// A letter's profile at threshold t per quarter of the cell; other glyphs get full width.
bool GlyphComputeProfile(const uint8_t* data, uint32_t bytes, uint32_t offset, uint32_t cellHeight,
                         uint32_t threshold, bool isLetter, GlyphProfile* profile);

struct GlyphPen {
    uint32_t x;
    uint32_t edge[GLYPH_QUARTERS]; // right edges of the cell's quarters
};
void GlyphPenStart(GlyphPen* pen, uint32_t x);
// Where the glyph goes; the pen's x moves there.
uint32_t GlyphPlace(GlyphPen* pen, const GlyphProfile& profile, uint32_t spacing, bool previous);
// Moves past the placed glyph; returns the largest edge.
uint32_t GlyphAdvance(GlyphPen* pen, const GlyphProfile& profile, uint32_t extra);
// A space or a missing glyph of width w.
void GlyphPenSpace(GlyphPen* pen, uint32_t w);
