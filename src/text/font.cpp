/*
 * Lays out text in fonts made of character ranges and turns it into coverage images or textured
 * models. Ranges load from their files on first use: layout, raster and model building first run
 * Prepare, which loads what the text needs and measures levels and glyph profiles, then walk the
 * characters with a GlyphPen. A model build renders the line in bands, averages mip levels,
 * converts them through a colour ramp into pages and places those on sheets shared by all fonts
 * through s_font. The renderer is reached through a replaceable procedure table. GrFontEndFrame
 * advances the time by which GrFontTrimRanges drops unused ranges.
 */
#include "text/font.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "base/rtl/upcall.h"
#include "base/util/file.h"
#include "text/fontband.h"
#include "text/fontdefault.h"
#include "text/fontgr.h"
#include "text/fontramp.h"
#include "text/glyph.h"

namespace {

// Covers the characters from first up to but not including term. data holds the file's bytes and
// table finds a glyph's offset in them, so the two are filled and dropped together. path, first
// and term outlive a trim, so that the range can be read again.
struct CharRange {
    uint32_t state = GRFONT_RANGE_NOT_LOADED;
    std::u16string path;
    uint32_t first = 0;
    uint32_t term = 0;
    uint32_t lastUsed = 0;
    std::vector<uint8_t> data;
    std::unique_ptr<CGlyphTable> table;
};

class CFont : public CRefObject {
  public:
    ~CFont() override;

    uint32_t m_serial = 0;
    // Indices of the two ranges used last, newest first, or -1. They stay right because ranges are
    // appended and none is removed.
    int m_recent[2] = {-1, -1};
    bool m_dirty = true;
    // RenderBand takes this as the furthest a glyph extends right of its start and skips glyphs
    // whose start plus reach does not pass the band's left edge.
    uint32_t m_reach = 0;
    uint32_t m_cellHeight = 0;
    uint32_t m_options = 0;
    // Coverage levels handed to the colour ramp. Recompute keeps level 1 at or above level 0, and
    // level 3 at or above level 2.
    uint8_t m_level[4] = {};
    uint32_t m_spacing = 0;
    uint32_t m_spaceWidth = 0;
    uint32_t m_threshold = 0;
    std::vector<std::unique_ptr<CharRange>> m_ranges;
};

struct FontState {
    std::vector<CFont*> fonts;
    std::vector<uintptr_t> sheets; // the page cache, shared by every font
    uint32_t builds = 0;
    uint32_t serial = 0;
    // Set in GrFontEndFrame alone, so lookups within one frame share a stamp.
    uint32_t frameTime = 0;
    uint32_t (*clock)() = nullptr;
};
FontState s_font;

CFont::~CFont() {
    // The font has to leave the list first, or the test for an empty list below would fail for the
    // last one.
    for (size_t i = 0; i < s_font.fonts.size(); ++i) {
        if (s_font.fonts[i] == this) {
            s_font.fonts.erase(s_font.fonts.begin() + long(i));
            break;
        }
    }
    // The last font takes the page cache with it.
    if (s_font.fonts.empty()) {
        for (uintptr_t sheet : s_font.sheets)
            FontGrGet().sheetRelease(sheet);
        s_font.sheets.clear();
    }
}

CFont* FontGet(HGrFont font) {
    return HandleGetObjectT<CFont>(font, GRFONT_ACCESS_KEY);
}

// s_font and the fonts are used without a lock, which is why creating, laying out and drawing
// demand the interactive thread.
void AssertInteractive() {
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
}

bool IsLetter(uint32_t ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= 0xC0 && ch <= 0x17F);
}

// Reads the whole file and indexes its glyphs. A failure is logged and leaves the range FAILED and
// without a table; TouchRange does not try it again.
void LoadRange(CFont* font, unsigned index) {
    CharRange& range = *font->m_ranges[index];
    uint32_t error = 0;
    HFile file = FileOpen(range.path.c_str(), FILE_OPEN_READ, &error);
    uint32_t bytes = 0;
    void* data = file ? FileLock(file, &bytes) : nullptr;
    if (!data) {
        if (file)
            HandleClose(file);
        LogMsg(LOG_ERROR, "Failed to load font range 0x%x - 0x%x", range.first, range.term);
        range.state = GRFONT_RANGE_FAILED;
        return;
    }
    // Copying the bytes lets the file be unlocked and closed at once; glyph entries refer to this
    // copy by offset.
    range.data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes);
    FileUnlock(file, data);
    HandleClose(file);
    range.table = std::make_unique<CGlyphTable>(CGlyphTable::MaskFor(range.first, range.term));
    GlyphLoadRange(range.table.get(), index, range.data.data(), uint32_t(range.data.size()),
                   char16_t(range.first), range.term);
    font->m_dirty = true;
    range.state = GRFONT_RANGE_LOADED;
}

// Loads a range that is new or trimmed; a failed one stays failed and a built-in one has no file.
// GrFontTrimRanges judges by the stamp set here.
void TouchRange(CFont* font, unsigned index) {
    CharRange& range = *font->m_ranges[index];
    if (range.state == GRFONT_RANGE_NOT_LOADED || range.state == GRFONT_RANGE_TRIMMED)
        LoadRange(font, index);
    range.lastUsed = s_font.frameTime;
}

bool InRange(const CFont* font, int index, uint32_t ch) {
    if (index < 0)
        return false;
    const CharRange& r = *font->m_ranges[size_t(index)];
    return ch >= r.first && ch < r.term;
}

struct FoundGlyph {
    const CharRange* range;
    const GlyphEntry* entry;
};

// Finds a character's glyph, loading its range if needed. The two recent ranges are tried before
// the scan, since neighbouring characters tend to share one; a hit on the second swaps them. A
// space, a character outside the ranges, a range that failed to load and a missing glyph all give
// null pointers, which callers treat as a space.
FoundGlyph Lookup(CFont* font, uint32_t ch) {
    if (ch == ' ')
        return {};
    int found = -1;
    if (InRange(font, font->m_recent[0], ch)) {
        found = font->m_recent[0];
    } else if (InRange(font, font->m_recent[1], ch)) {
        found = font->m_recent[1];
        font->m_recent[1] = font->m_recent[0];
        font->m_recent[0] = found;
    } else {
        for (size_t i = 0; i < font->m_ranges.size(); ++i) {
            if (InRange(font, int(i), ch)) {
                found = int(i);
                font->m_recent[1] = font->m_recent[0];
                font->m_recent[0] = found;
                break;
            }
        }
    }
    if (found < 0)
        return {};
    TouchRange(font, unsigned(found));
    const CharRange& range = *font->m_ranges[size_t(found)];
    if (!range.table)
        return {};
    const GlyphEntry* entry = range.table->Find(char16_t(ch));
    return entry ? FoundGlyph{&range, entry} : FoundGlyph{};
}

bool IsReady(const CharRange& r) {
    return (r.state == GRFONT_RANGE_LOADED || r.state == GRFONT_RANGE_BUILT_IN) && r.table;
}

// Measures levels where the options ask for it, then gives all ready ranges new profiles, because
// the threshold may have moved. Ranges not loaded take no part, so the levels can change when
// another one loads.
void Recompute(CFont* font) {
    font->m_dirty = false;
    uint8_t* L = font->m_level;
    const uint32_t opt = font->m_options;
    if (opt & 0xF) {
        // Level 2 becomes the lowest value found across the ranges and so starts at 255; levels 1
        // and 3 become the highest and start at 0.
        if (opt & GRFONT_OPT_MEASURE_L2)
            L[2] = 255;
        if (opt & GRFONT_OPT_MEASURE_L1)
            L[1] = 0;
        if (opt & GRFONT_OPT_MEASURE_L3)
            L[3] = 0;
        for (const auto& rp : font->m_ranges) {
            if (!IsReady(*rp))
                continue;
            GlyphHistogram hist = {};
            const uint32_t bytes = uint32_t(rp->data.size());
            for (const GlyphEntry& e : rp->table->Entries())
                if (e.ch)
                    GlyphHistogramAdd(&hist, rp->data.data(), bytes, e.offset);
            if (opt & GRFONT_OPT_MEASURE_L2) {
                // Coverage 0 and 255 is left out: the peak is sought between the median of the
                // partial values and 254.
                const uint32_t median = GlyphHistogramPercentile(hist, 1, 254, 50);
                const uint32_t peak = GlyphHistogramPeak(hist, median, 254);
                if (peak < L[2])
                    L[2] = uint8_t(peak);
            }
            if (opt & GRFONT_OPT_L0_ZERO)
                L[0] = 0;
            if (opt & GRFONT_OPT_MEASURE_L1) {
                // Level 1 is a 90th percentile below level 2, and level 3 a 95th above it: with
                // level 2 at 180 they look at 1 to 179 and 181 to 255. The guards here and below
                // keep the bounds from leaving the byte range.
                const uint32_t last = L[2] <= 1 ? L[2] : L[2] - 1u;
                const uint32_t p = GlyphHistogramPercentile(hist, 1, last, 90);
                if (p > L[1])
                    L[1] = uint8_t(p);
            }
            if (opt & GRFONT_OPT_MEASURE_L3) {
                const uint32_t first = L[2] == 255 ? 255u : L[2] + 1u;
                const uint32_t p = GlyphHistogramPercentile(hist, first, 255, 95);
                if (p > L[3])
                    L[3] = uint8_t(p);
            }
        }
    }
    // Taken before the levels are put in order below, so it is the mean of the raw pair; fixed
    // levels of 0 and 255 give 127.
    font->m_threshold = (uint32_t(L[0]) + L[1]) / 2;
    if (L[1] < L[0])
        L[1] = L[0];
    if (L[3] < L[2])
        L[3] = L[2];
    for (const auto& rp : font->m_ranges) {
        if (!IsReady(*rp))
            continue;
        const uint32_t bytes = uint32_t(rp->data.size());
        // Entries are reached through the table's own array so that profiles are kept.
        CGlyphTable& table = *rp->table;
        for (uint32_t i = 0; i < table.Entries().Count(); ++i) {
            const GlyphEntry& e = table.Entries()[i];
            if (!e.ch)
                continue;
            GlyphEntry* entry = table.Find(e.ch);
            // A character entered twice keeps only its slot copy reachable.
            if (entry != &e)
                continue;
            GlyphProfile profile;
            if (GlyphComputeProfile(rp->data.data(), bytes, e.offset, font->m_cellHeight,
                                    font->m_threshold, IsLetter(e.ch), &profile))
                entry->profile = profile;
        }
    }
    // Both divisions round up: a cell height of 30 gives a spacing of 2 and a space width of 8.
    if (opt & GRFONT_OPT_SPACING)
        font->m_spacing = (font->m_cellHeight + 23) / 24;
    if (opt & GRFONT_OPT_SPACE_WIDTH)
        font->m_spaceWidth = (font->m_cellHeight + 3) / 4;
}

// Loads the ranges the text needs, so that levels and profiles are measured before layout.
void Prepare(CFont* font, const char16_t* text, uint32_t length) {
    // Lookup is called here for its loading alone. Recomputing waits for the whole text, because
    // the levels depend on the loaded ranges together; without this pass a range loaded during
    // layout would bring glyphs with no profile.
    for (uint32_t i = 0; i < length; ++i)
        Lookup(font, text[i]);
    if (font->m_dirty)
        Recompute(font);
}

// Returns the width in columns, the cell height and the number of characters that fit. It stops
// before the first character whose end passes limit; a mnemonic underscore just before that
// character is counted, though it takes no room.
GrFontLayoutResult Layout(CFont* font, const char16_t* text, uint32_t length, uint32_t flags,
                          uint64_t limit) {
    Prepare(font, text, length);
    const bool bold = flags & GRFONT_TEXT_BOLD;
    const uint32_t spacing = font->m_spacing + (bold ? 1 : 0);
    GlyphPen pen;
    GlyphPenStart(&pen, 0);
    // True means that no spacing is owed before the next glyph. A glyph with a profile adds
    // spacing after itself; one without does not, so a profiled glyph following it adds the
    // spacing in front. Starting with true keeps the line from opening with a gap.
    bool previous = true;
    bool pendingMnemonic = false;
    uint32_t width = 0;
    uint32_t chars = 0;
    for (; chars < length; ++chars) {
        const char16_t ch = text[chars];
        // An underscore marks the character after it and takes no room; a second one in a row is
        // laid out, so a doubled underscore shows one.
        if ((flags & GRFONT_TEXT_MNEMONIC) && ch == u'_' && !pendingMnemonic) {
            pendingMnemonic = true;
            continue;
        }
        pendingMnemonic = false;
        const FoundGlyph found = Lookup(font, ch);
        GlyphPen next = pen;
        uint32_t end;
        bool nextPrevious;
        if (!found.entry) {
            GlyphPenSpace(&next, font->m_spaceWidth);
            end = next.x;
            nextPrevious = true;
        } else {
            const GlyphProfile& profile = found.entry->profile;
            const bool has = profile.hasProfile;
            GlyphPlace(&next, profile, has && !previous ? spacing : 0, previous);
            end = GlyphAdvance(&next, profile, has ? spacing : (bold ? 1 : 0));
            nextPrevious = has;
        }
        if (end > limit)
            break;
        pen = next;
        previous = nextPrevious;
        if (end > width)
            width = end;
    }
    return {width, font->m_cellHeight, chars};
}

uint32_t Now() {
    return s_font.clock ? s_font.clock() : TimeGetClockMs();
}

} // namespace

// measureAll sets all option bits, so the levels come from the glyphs. Otherwise they are fixed at
// 0, 255, 255, 255, and just the spacing and the space width are derived.
HGrFont GrFontCreate(bool measureAll, uint32_t reachWidth, uint32_t cellHeight) {
    AssertInteractive();
    CFont* font = new CFont;
    font->m_serial = ++s_font.serial;
    font->m_reach = reachWidth;
    font->m_cellHeight = cellHeight;
    if (measureAll) {
        font->m_options = 0xFFFFFFFF;
    } else {
        font->m_options = GRFONT_OPT_SPACING | GRFONT_OPT_SPACE_WIDTH;
        font->m_level[0] = 0;
        font->m_level[1] = font->m_level[2] = font->m_level[3] = 255;
    }
    // The list holds plain pointers and keeps no font alive; the destructor takes the entry out
    // again.
    s_font.fonts.push_back(font);
    return HandleCreate(font, "HGrFont", GRFONT_ACCESS_KEY, nullptr, nullptr);
}

HGrFont GrFontCreateDefault() {
    const FontDefaultData& d = s_fontDefaultData;
    HGrFont handle = GrFontCreate(false, d.reach, d.cellHeight);
    CFont* font = FontGet(handle);
    auto range = std::make_unique<CharRange>();
    // This state keeps the range from being loaded or trimmed. It has no path, so once dropped it
    // could not be read back.
    range->state = GRFONT_RANGE_BUILT_IN;
    range->first = d.first;
    range->term = d.term;
    range->table = std::make_unique<CGlyphTable>(GRFONT_BUILT_IN_MASK);
    if (d.data && d.bytes) {
        range->data.assign(d.data, d.data + d.bytes);
        GlyphLoadRange(range->table.get(), 0, range->data.data(), d.bytes, char16_t(d.first),
                       d.term);
    }
    font->m_ranges.push_back(std::move(range));
    font->m_dirty = true;
    return handle;
}

// Registers the range and opens nothing: a bad path shows at the first lookup of one of its
// characters.
void GrFontSetCharRange(HGrFont handle, uint32_t first, uint32_t term, const char16_t* path) {
    AssertInteractive();
    CFont* font = FontGet(handle);
    ASSERTMSG(font, "fontPtr");
    ASSERTMSG(path, "path");
    // first must not be 0, because a table entry with character 0 counts as an empty slot. term is
    // exclusive, so 0x10000 takes in the last UTF-16 unit.
    ASSERTMSG(first && first < term && term <= 0x10000, "first < term");
    auto range = std::make_unique<CharRange>();
    range->path = path;
    range->first = first;
    range->term = term;
    font->m_ranges.push_back(std::move(range));
}

void GrFontGetMetrics(HGrFont handle, uint32_t metrics[2]) {
    CFont* font = handle ? FontGet(handle) : nullptr;
    metrics[0] = font ? font->m_reach : 0;
    metrics[1] = font ? font->m_cellHeight : 0;
}

GrFontLayoutResult GrFontLayout(HGrFont handle, const char16_t* text, uint32_t length,
                                uint32_t flags, uint64_t limit) {
    AssertInteractive();
    CFont* font = FontGet(handle);
    ASSERTMSG(font, "fontPtr");
    ASSERTMSG(text || !length, "text");
    return Layout(font, text, length, flags, limit);
}

// Draws one line with its cell's top left corner at x, y, clipped to the image, and returns the
// line's full width in columns, clipped parts included. There are no flags, so an underscore is
// drawn like other characters.
uint32_t GrFontRasterLine(HGrFont handle, const char16_t* text, uint32_t length, uint8_t* image,
                          uint32_t width, uint32_t height, uint32_t pitch, int32_t x, int32_t y) {
    AssertInteractive();
    CFont* font = FontGet(handle);
    ASSERTMSG(font, "fontPtr");
    ASSERTMSG(text || !length, "text");
    ASSERTMSG(image || !width || !height, "image");
    Prepare(font, text, length);
    GlyphPen pen;
    GlyphPenStart(&pen, 0);
    bool previous = true;
    uint32_t lineWidth = 0;
    uint8_t pixels[GLYPH_MAX_SIDE * GLYPH_MAX_SIDE];
    for (uint32_t k = 0; k < length; ++k) {
        const FoundGlyph found = Lookup(font, text[k]);
        if (!found.entry) {
            GlyphPenSpace(&pen, font->m_spaceWidth);
            previous = true;
            lineWidth = pen.x > lineWidth ? pen.x : lineWidth;
            continue;
        }
        const GlyphProfile& profile = found.entry->profile;
        const bool has = profile.hasProfile;
        const uint32_t startX =
            GlyphPlace(&pen, profile, has && !previous ? font->m_spacing : 0, previous);
        GlyphHeader header;
        const CharRange& range = *found.range;
        if (GlyphDecode(range.data.data(), uint32_t(range.data.size()), found.entry->offset,
                        &header, pixels, sizeof(pixels)))
            for (uint32_t r = 0; r < header.height; ++r) {
                // The sums are 64-bit, so a negative or large offset compares correctly with the
                // edges and does not wrap.
                const int64_t row = int64_t(y) + header.top + r;
                if (row < 0 || row >= int64_t(height))
                    continue;
                for (uint32_t c = 0; c < header.width; ++c) {
                    const int64_t col = int64_t(x) + startX + c;
                    if (col < 0 || col >= int64_t(width))
                        continue;
                    uint8_t& dst = image[size_t(row) * pitch + size_t(col)];
                    const uint8_t v = pixels[r * header.width + c];
                    // The brighter value wins, so the blank part of a glyph's box does not erase
                    // its neighbour.
                    dst = v > dst ? v : dst;
                }
            }
        const uint32_t end = GlyphAdvance(&pen, profile, has ? font->m_spacing : 0);
        lineWidth = end > lineWidth ? end : lineWidth;
        previous = has;
    }
    return lineWidth;
}

void GrFontMeasureText(HGrFont handle, const char16_t* text, uint32_t length, float availWidth,
                       float height, uint32_t flags, uint32_t* chars, float* width) {
    AssertInteractive();
    CFont* font = FontGet(handle);
    ASSERTMSG(font, "fontPtr");
    ASSERTMSG(text, "text");
    ASSERTMSG(height > 0, "height > 0");
    ASSERTMSG(chars || width, "chars || width");
    uint64_t limit = UINT64_MAX;
    // Turns the available width into columns, rounded to the nearest: a cell height of 32, a width
    // of 100 and a height of 16 give 200.5, cut to 200.
    const double cols = (double(font->m_cellHeight) * availWidth + height / 2.0) / height;
    // A negative width allows no columns. From 2^32 up the limit stays unlimited, since converting
    // such a value to uint32_t would be undefined.
    if (cols < 0)
        limit = 0;
    else if (cols < 4294967296.0)
        limit = uint64_t(uint32_t(cols));
    const GrFontLayoutResult r = Layout(font, text, length, flags, limit);
    if (chars)
        *chars = r.chars;
    if (width)
        *width = font->m_cellHeight ? float(double(r.width) * height / font->m_cellHeight) : 0.0f;
}

void GrFontTrimRanges() {
    AssertInteractive();
    for (CFont* font : s_font.fonts) {
        for (auto& rp : font->m_ranges) {
            if (rp->state != GRFONT_RANGE_LOADED)
                continue;
            // The signed difference survives a wrap of the clock: frame time 5 and last use
            // 0xFFFFFFFB give 10. A range idle for exactly GRFONT_TRIM_MS is kept.
            if (int32_t(s_font.frameTime - rp->lastUsed) <= int32_t(GRFONT_TRIM_MS))
                continue;
            // clear alone would keep the memory. Glyph pointers from an earlier Lookup into this
            // range end here.
            rp->data.clear();
            rp->data.shrink_to_fit();
            rp->table.reset();
            rp->state = GRFONT_RANGE_TRIMMED;
        }
    }
}

void GrFontEndFrame() {
    FontGrGet().statSheets(uint32_t(s_font.sheets.size()));
    s_font.frameTime = Now();
    s_font.builds = 0;
}

GrFontLevels GrFontGetLevels(HGrFont handle) {
    CFont* font = FontGet(handle);
    ASSERTMSG(font, "fontPtr");
    // Covers the ranges already loaded and loads none. A font that measures its levels and has no
    // range loaded gives 0, 0, 255, 255.
    if (font->m_dirty)
        Recompute(font);
    GrFontLevels levels;
    memcpy(levels.level, font->m_level, 4);
    levels.threshold = font->m_threshold;
    levels.spacing = font->m_spacing;
    levels.spaceWidth = font->m_spaceWidth;
    return levels;
}

uint32_t GrFontGetRangeState(HGrFont handle, unsigned rangeIndex) {
    CFont* font = FontGet(handle);
    ASSERTMSG(font && rangeIndex < font->m_ranges.size(), "rangeIndex");
    return font->m_ranges[rangeIndex]->state;
}

void GrFontSetClockProc(uint32_t (*clock)()) {
    s_font.clock = clock;
}

uint32_t GrFontCount() {
    return uint32_t(s_font.fonts.size());
}

// ---------------------------------------------------------------------------------------------
// Renderer procedures

namespace {

std::atomic<bool> s_grWarned{false};
void GrWarn() {
    if (UpcallFirstMiss(&s_grWarned))
        LogMissingService("Text models need the renderer, which is not installed");
}
// Returning 0 makes PlacePage fail, so without a renderer GrFontBuildModel returns null instead of
// calling through an empty pointer.
uintptr_t NullSheetCreate() {
    GrWarn();
    return 0;
}
void NullSheetRelease(uintptr_t) {}
uintptr_t NullSheetPlace(uintptr_t, const FontPageImage&, uint32_t*, uint32_t*) {
    GrWarn();
    return 0;
}
void NullTextureRelease(uintptr_t) {}
HANDLE NullModelCreate(const FontModelPage*, uint32_t) {
    GrWarn();
    return nullptr;
}
void NullStatSheets(uint32_t) {}
uint32_t NullConvertPixel(uint32_t, uint32_t) {
    GrWarn();
    return 0;
}

constexpr FontGrProcs s_nullGr = {
    .sheetCreate = NullSheetCreate,
    .sheetRelease = NullSheetRelease,
    .sheetPlace = NullSheetPlace,
    .textureRelease = NullTextureRelease,
    .modelCreate = NullModelCreate,
    .statSheets = NullStatSheets,
    .convertPixel = NullConvertPixel,
};
// constinit has it initialised at compile time, so static initialisers elsewhere can call through
// it.
constinit CUpcall<FontGrProcs> s_gr(&s_nullGr);

} // namespace

void FontGrSetProcs(const FontGrProcs* procs) {
    s_gr.Install(procs);
    s_grWarned.store(false, std::memory_order_relaxed);
    // Ramps hold pixels of the old conversion.
    IFontRampReset();
}

bool FontGrIsInstalled() {
    return s_gr.IsInstalled();
}

const FontGrProcs& FontGrGet() {
    return s_gr.Get();
}

// ---------------------------------------------------------------------------------------------
// Band rendering and text models

namespace {

// Coverage of one band with its mip levels. level[i] points into block, packed without padding at
// w >> i columns, at least 1; whatever resizes block must set the pointers again.
struct BandBuffer {
    uint32_t w = 0, h = 0, levels = 0;
    std::vector<uint8_t> block;
    uint8_t* level[FONT_MAX_LEVELS] = {};
};

void BandBufferInit(BandBuffer* b, const FontBandLayout& layout) {
    b->w = layout.dimsX;
    b->h = layout.dimsY;
    b->levels = layout.levels < FONT_MAX_LEVELS ? layout.levels : FONT_MAX_LEVELS;
    size_t total = 0;
    size_t offsets[FONT_MAX_LEVELS];
    // Offsets come first and pointers after the assign, which may move the block. For 64 x 32 and
    // three levels the offsets are 0, 2048 and 2560.
    for (uint32_t i = 0; i < b->levels; ++i) {
        offsets[i] = total;
        total += size_t((b->w >> i) ? b->w >> i : 1) * ((b->h >> i) ? b->h >> i : 1);
    }
    b->block.assign(total, 0);
    for (uint32_t i = 0; i < b->levels; ++i)
        b->level[i] = b->block.data() + offsets[i];
}

// The last band may be narrower than the others: its levels are packed at its own width, so
// that it converts into a last page narrower than a full band.
void BandBufferSetWidth(BandBuffer* b, uint32_t w) {
    b->w = w;
    size_t total = 0;
    for (uint32_t i = 0; i < b->levels; ++i) {
        b->level[i] = b->block.data() + total;
        total += size_t((b->w >> i) ? b->w >> i : 1) * ((b->h >> i) ? b->h >> i : 1);
    }
}

// Each smaller level averages 2 x 2 pixels of the one above.
void BandBufferMips(BandBuffer* b) {
    // Goes from large to small because each level reads the one before it, so level 0 must be
    // finished by now.
    for (uint32_t i = 1; i < b->levels; ++i) {
        const uint32_t pw = (b->w >> (i - 1)) ? b->w >> (i - 1) : 1;
        const uint32_t ph = (b->h >> (i - 1)) ? b->h >> (i - 1) : 1;
        const uint32_t w = (b->w >> i) ? b->w >> i : 1, h = (b->h >> i) ? b->h >> i : 1;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                uint32_t sum = 0, n = 0;
                for (uint32_t dy = 0; dy < 2; ++dy)
                    for (uint32_t dx = 0; dx < 2; ++dx) {
                        const uint32_t sx = 2 * x + dx, sy = 2 * y + dy;
                        // Where a side is one pixel long, half of the four samples do not exist.
                        // Dividing by the number found keeps the average right: 200 and 100 give
                        // 150.
                        if (sx < pw && sy < ph) {
                            sum += b->level[i - 1][sy * pw + sx];
                            ++n;
                        }
                    }
                b->level[i][y * w + x] = uint8_t(n ? sum / n : 0);
            }
    }
}

// Where the next band takes up the text: the character to resume at and the column it starts at.
// This spares each band a walk from the start of the line.
struct BandCursor {
    uint32_t index = 0;
    uint32_t penX = 0;
};

// Renders band i's coverage; false when the band does not exist (the text is done).
bool RenderBand(CFont* font, const FontBandLayout& layout, uint32_t i, const char16_t* text,
                uint32_t length, uint32_t flags, BandCursor* cursor, BandBuffer* buffer,
                uint32_t* usedTop, uint32_t* usedBottom) {
    FontBand band;
    if (!FontBandGet(layout, i, &band))
        return false;
    BandBufferSetWidth(buffer, band.bufferWidth < layout.dimsX ? band.bufferWidth : layout.dimsX);
    memset(buffer->level[0], 0, size_t(buffer->w) * buffer->h);
    const bool bold = flags & GRFONT_TEXT_BOLD;
    const uint32_t spacing = font->m_spacing + (bold ? 1 : 0);
    const int64_t top = layout.clip.top, bottom = layout.clip.bottom;
    GlyphPen pen;
    // penX is the placed start of the character, spacing included; previous being true keeps that
    // spacing from being added a second time.
    GlyphPenStart(&pen, cursor->penX);
    bool previous = true;
    bool pendingMnemonic = false;
    int64_t ulStart = 0, ulWidth = 0;
    bool ulSet = false;
    BandCursor next = *cursor;
    bool carrying = true;
    uint8_t pixels[GLYPH_MAX_SIDE * GLYPH_MAX_SIDE];
    for (uint32_t k = cursor->index; k < length; ++k) {
        const char16_t ch = text[k];
        if ((flags & GRFONT_TEXT_MNEMONIC) && ch == u'_' && !pendingMnemonic) {
            pendingMnemonic = true;
            continue;
        }
        const bool underlined = pendingMnemonic;
        pendingMnemonic = false;
        const FoundGlyph found = Lookup(font, ch);
        uint32_t startX;
        if (!found.entry) {
            startX = pen.x;
            for (uint32_t e : pen.edge)
                startX = e > startX ? e : startX;
            GlyphPenSpace(&pen, font->m_spaceWidth);
            previous = true;
        } else {
            const GlyphProfile& profile = found.entry->profile;
            const bool has = profile.hasProfile;
            startX = GlyphPlace(&pen, profile, has && !previous ? spacing : 0, previous);
            // The characters after this one are taken to start no further left, so the band is
            // done.
            if (int64_t(startX) >= band.end)
                break;
            // A glyph too far left of the band is not decoded but still advances the pen, since
            // later positions depend on it.
            if (int64_t(startX) + font->m_reach > band.start) {
                GlyphHeader header;
                const CharRange& range = *found.range;
                if (GlyphDecode(range.data.data(), uint32_t(range.data.size()), found.entry->offset,
                                &header, pixels, sizeof(pixels))) {
                    for (uint32_t r = 0; r < header.height; ++r) {
                        const int64_t row = int64_t(header.top) + r;
                        if (row < top || row >= bottom || row - top >= int64_t(buffer->h))
                            continue;
                        for (uint32_t c = 0; c < header.width; ++c) {
                            const int64_t col = int64_t(startX) + c;
                            if (col < band.start || col >= band.end)
                                continue;
                            uint8_t& dst = buffer->level[0][size_t(row - top) * buffer->w +
                                                            size_t(col - band.start)];
                            const uint8_t v = pixels[r * header.width + c];
                            dst = v > dst ? v : dst;
                        }
                    }
                    if (underlined && !ulSet) {
                        ulSet = true;
                        ulStart = startX;
                        ulWidth = header.width;
                    }
                }
            }
            GlyphAdvance(&pen, profile, has ? spacing : (bold ? 1 : 0));
            previous = has;
        }
        // Remembers the last character that starts at or before nextClipStart. Once one starts
        // beyond it, carrying stays off, so a later character cannot move the cursor past one the
        // next band needs.
        if (carrying && int64_t(startX) <= band.nextClipStart) {
            next.index = k;
            next.penX = startX;
            if (underlined && k > 0)
                next.index = k - 1; // keep the underscore that underlines it
        } else {
            carrying = false;
        }
    }
    *cursor = next;
    // The end of the visible rows. With a clip from 0 to 40 and a cell height of 32 it is 32,
    // which puts an underline on row 31 and a strike on row 16.
    const int64_t u = bottom < int64_t(font->m_cellHeight) ? bottom : font->m_cellHeight;
    auto fillRow = [&](int64_t row, int64_t from, int64_t to) {
        if (row < top || row >= bottom || row - top >= int64_t(buffer->h))
            return;
        for (int64_t col = from; col < to; ++col)
            if (col >= band.start && col < band.end)
                buffer->level[0][size_t(row - top) * buffer->w + size_t(col - band.start)] = 255;
    };
    if (ulSet && !(flags & GRFONT_TEXT_UNDERLINE))
        fillRow(u - 1, ulStart, ulStart + ulWidth);
    if (flags & GRFONT_TEXT_UNDERLINE)
        fillRow(u - 1, band.start, band.end);
    if (flags & GRFONT_TEXT_STRIKE)
        fillRow((u - top) / 2 + top, band.start, band.end);
    *usedTop = uint32_t(top);
    *usedBottom = uint32_t(u > top ? u : top);
    return true;
}

// Puts the page on the first sheet that takes it, and makes a new sheet when none does. The new
// sheet joins the list before the page is placed, so it is kept for later pages, and released with
// the last font, even if placing fails. Returns 0 on failure.
uintptr_t PlacePage(const FontPageImage& image, uint32_t* x, uint32_t* y) {
    const FontGrProcs& gr = FontGrGet();
    for (uintptr_t sheet : s_font.sheets)
        if (uintptr_t t = gr.sheetPlace(sheet, image, x, y))
            return t;
    const uintptr_t sheet = gr.sheetCreate();
    if (!sheet)
        return 0;
    s_font.sheets.push_back(sheet);
    return gr.sheetPlace(sheet, image, x, y);
}

} // namespace

// Returns null when the box gives no bands, when there is no ramp, or when a page or the model
// cannot be made.
HANDLE GrFontBuildModel(HGrFont handle, const char16_t* text, uint32_t length, float height,
                        const float position[3], const float clip[4], uint32_t color,
                        uint32_t flags) {
    AssertInteractive();
    CFont* font = FontGet(handle);
    ASSERTMSG(font, "fontPtr");
    ASSERTMSG(text, "text");
    ASSERTMSG(height > 0, "height > 0");
    ++s_font.builds;
    // Has to come first: it loads the ranges and brings up to date the levels that are read for
    // the ramp below.
    const GrFontLayoutResult laid = Layout(font, text, length, flags, UINT64_MAX);
    FontBandLayout layout;
    const FontBox box =
        FontVisibleBox(height, position[0], position[1], clip, laid.width, laid.cellHeight);
    if (!FontBandLayoutInit(&layout, box))
        return nullptr;
    FontPageLayout pages;
    FontPageLayoutInit(&pages, layout);
    const uint8_t levels[4] = {font->m_level[0], font->m_level[1], font->m_level[2],
                               font->m_level[3]};
    const FontRamp* ramp = FontRampGet(FONT_PAGE_FORMAT, color, levels);
    if (!ramp)
        return nullptr;
    // Page images, all mip levels in one block each.
    std::vector<FontPageImage> images(pages.pages);
    // Page images and the band buffer are scratch kept from build to build: text models are
    // built on the interactive thread only, and fresh megabytes each time cost page faults.
    static std::vector<std::vector<uint8_t>> s_blocks;
    if (s_blocks.size() < pages.pages)
        s_blocks.resize(pages.pages);
    std::vector<std::vector<uint8_t>>& blocks = s_blocks;
    for (uint32_t p = 0; p < pages.pages; ++p) {
        const bool last = p + 1 == pages.pages;
        FontPageImage& img = images[p];
        img.width = last ? pages.lastW : pages.fullW;
        img.height = last ? pages.lastH : pages.fullH;
        img.levels = last ? pages.lastLevels : pages.fullLevels;
        if (img.levels > FONT_MAX_LEVELS)
            img.levels = FONT_MAX_LEVELS;
        img.uploadRows = img.height;
        size_t total = 0;
        size_t offsets[FONT_MAX_LEVELS];
        for (uint32_t i = 0; i < img.levels; ++i) {
            offsets[i] = total;
            // Two bytes a pixel: a 64 x 64 page takes 8192 bytes for level 0 and 2048 for level 1.
            total += 2 * size_t((img.width >> i) ? img.width >> i : 1) *
                     ((img.height >> i) ? img.height >> i : 1);
        }
        blocks[p].assign(total, 0);
        for (uint32_t i = 0; i < img.levels; ++i)
            img.level[i] = blocks[p].data() + offsets[i];
    }
    static BandBuffer s_buffer;
    BandBuffer& buffer = s_buffer;
    BandBufferInit(&buffer, layout);
    BandCursor cursor;
    uint32_t usedTop = 0, usedBottom = 0;
    for (uint32_t i = 0;
         RenderBand(font, layout, i, text, length, flags, &cursor, &buffer, &usedTop, &usedBottom);
         ++i) {
        uint32_t page, row;
        FontBandPage(layout, i, &page, &row);
        if (page >= pages.pages)
            break;
        // The smaller levels are made once glyphs, underlines and strikes are all in level 0.
        BandBufferMips(&buffer);
        FontPageImage& img = images[page];
        const uint8_t* src[FONT_MAX_LEVELS];
        for (uint32_t l = 0; l < FONT_MAX_LEVELS; ++l)
            src[l] = buffer.level[l];
        const uint32_t convLevels = img.levels < buffer.levels ? img.levels : buffer.levels;
        FontConvert(img.level, 0, row, img.width, src, buffer.w, buffer.h, convLevels, flags, ramp,
                    2);
    }
    // With a single band, rows below the used part need no upload. Both bounds are taken relative
    // to the clip's top, which is row 0 of the band buffer.
    if (pages.bands == 1 && pages.pages == 1) {
        const uint32_t rows = FontSingleBandRows(usedTop - uint32_t(layout.clip.top),
                                                 usedBottom - uint32_t(layout.clip.top));
        images[0].uploadRows = rows < images[0].height ? rows : images[0].height;
    }
    std::vector<FontPageGeometry> geometry = FontMakeQuads(
        layout, pages, position[0], position[1], position[2], height, clip, laid.cellHeight);
    std::vector<FontModelPage> modelPages(pages.pages);
    const FontGrProcs& gr = FontGrGet();
    bool ok = true;
    for (uint32_t p = 0; p < pages.pages && ok; ++p) {
        uint32_t x = 0, y = 0;
        const uintptr_t texture = PlacePage(images[p], &x, &y);
        if (!texture) {
            ok = false;
            break;
        }
        // The quads were made before the page had its place, so their texture coordinates are
        // moved to it here. modelPages then keeps pointers into geometry, which must stay
        // unchanged until modelCreate has returned.
        FontRemapToSheet(&geometry[p], x, y, images[p].width, images[p].height);
        modelPages[p] = {geometry[p].vertices.data(), uint32_t(geometry[p].vertices.size()),
                         geometry[p].indices.data(), uint32_t(geometry[p].indices.size()), texture};
    }
    HANDLE model = ok ? gr.modelCreate(modelPages.data(), pages.pages) : nullptr;
    // modelPages starts zeroed, so pages that were not reached have texture 0 and are skipped.
    // After a success no texture is released here.
    if (!model) {
        for (const FontModelPage& page : modelPages)
            if (page.texture)
                gr.textureRelease(page.texture);
    }
    return model;
}

uint32_t GrFontBuildCount() {
    return s_font.builds;
}

uint32_t GrFontSheetCount() {
    return uint32_t(s_font.sheets.size());
}
