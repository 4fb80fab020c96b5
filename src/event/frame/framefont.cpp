/*
 * Keeps font definitions and turns them into renderer fonts on demand. FrameLoadFonts files each
 * definition under language, size step and font index, with file names and character ranges in
 * shared pools. IFrameGetFont resolves an index for the current language and step, creates the
 * font on first use and caches it. Cached fonts fit only one language and step, so both setters
 * empty the cache and later requests rebuild it.
 */
#include "event/frame/framefont.h"

#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "event/frame/frame.h"
#include "event/frame/frame_seams.h"

#include <new>

namespace {

// An entry with extents.y of 0 counts as undefined. firstName is a character offset into the names
// pool and firstRange an index into the ranges pool; offsets stay valid when the pools grow.
struct FrameFontData {
    uint32_t fontFlags;
    Coord2u extents;
    uint32_t fileCount;
    uint32_t firstName;
    uint32_t firstRange;
};

// A null font marks a slot not loaded yet. Each slot owns its handle, which FrameFontCacheRelease
// closes.
struct FrameLoadedFont {
    HANDLE font;
    uint32_t fontFlags;
    uint32_t height; // pixels
};

using StepDefs = CArray<FrameFontData>;
using LanguageDefs = CArray<StepDefs>;

struct FontState {
    CArray<LanguageDefs> languages{4};
    CArray<char16_t> names{256};
    CArray<FrameCharRange> ranges{64};
    CArray<FrameLoadedFont> loaded{16};
    uint32_t language = 0;
    // 0 and above pick a defined step; -1 to -9 keep step 0's fonts and shrink the interface scale
    // instead.
    int curScale = 0;
};
FontState s_font;

// The elements are arrays themselves, so each new one is constructed in place. Asking for index 2
// of an empty array appends three.
template <class T> T* GrowTo(CArray<T>& array, unsigned index) {
    while (array.Count() <= index)
        new (array.New()) T();
    return &array[index];
}

template <class T> void GrowZero(CArray<T>& array, unsigned index) {
    while (array.Count() <= index)
        *array.New() = T{};
}

// A language that is out of range or has no steps falls back to language 0; null means that has
// none either. The step is clamped: with three steps, -2 gives step 0 and 7 gives step 2.
const StepDefs* IFrameFontDefs(uint32_t language, int step) {
    const CArray<LanguageDefs>& langs = s_font.languages;
    if (!langs.Count())
        return nullptr;
    const LanguageDefs* defs =
        language < langs.Count() && langs[language].Count() ? &langs[language] : &langs[0];
    if (!defs->Count())
        return nullptr;
    const int last = int(defs->Count()) - 1;
    return &(*defs)[unsigned(step < 0 ? 0 : step > last ? last : step)];
}

} // namespace

void FrameLoadFonts(uint32_t language, uint32_t step, uint32_t fontIndex, uint32_t fontFlags,
                    Coord2u extents, uint32_t fileCount, const char16_t* const* filenames,
                    const FrameCharRange* charRanges) {
    ASSERTMSG(extents.y, "extents.y");
    ASSERTMSG(!fileCount || filenames, "!fileCount || filenames");
    ASSERTMSG(!fileCount || charRanges, "!fileCount || charRange");
    LanguageDefs* lang = GrowTo(s_font.languages, language);
    StepDefs* steps = GrowTo(*lang, step);
    GrowZero(*steps, fontIndex);
    FrameFontData* data = &(*steps)[fontIndex];
    // An index may be defined once per language and step; extents.y catches a repeat even when the
    // first definition had no files.
    ASSERTMSG(data->fileCount == 0 && data->extents.y == 0, "data->fileCount == 0");
    *data =
        FrameFontData{fontFlags, extents, fileCount, s_font.names.Count(), s_font.ranges.Count()};
    for (uint32_t i = 0; i < fileCount; ++i) {
        // A null name is stored as an empty string, so that names and ranges stay paired by
        // position.
        const char16_t* name = filenames[i] ? filenames[i] : u"";
        s_font.names.AddArray(name, StrLen(name) + 1);
        s_font.ranges.Add(charRanges[i]);
    }
}

void IFrameGetFont(uint32_t fontIndex, HANDLE* font, float* height, uint32_t* flags) {
    // Makes a slot for every index up to fontIndex, so slot 0 and any lower index chosen below
    // exist too.
    GrowZero(s_font.loaded, fontIndex);
    const StepDefs* defs = IFrameFontDefs(s_font.language, s_font.curScale);
    unsigned f = fontIndex;
    if (!defs || !defs->Count()) {
        FrameLoadedFont& slot = s_font.loaded[0];
        if (!slot.font)
            slot = FrameLoadedFont{FrameFontTextGet().grFontCreateDefault(), 0,
                                   FRAME_DEFAULT_FONT_HEIGHT};
        f = 0;
    } else {
        int d = int(MathMin(float(fontIndex), float(defs->Count() - 1)));
        // Walks down to the nearest defined index. With 0 and 2 defined, a request for 1 uses 0,
        // and a request for 5 is first clamped to 2.
        while (d > 0 && !(*defs)[unsigned(d)].extents.y)
            --d;
        const FrameFontData& data = (*defs)[unsigned(d)];
        // The definitions come from the constant file, which may leave the lowest index of a
        // step undefined: that index draws with the default font.
        if (!data.extents.y && !s_font.loaded[unsigned(d)].font)
            LogMsg(LOG_ERROR,
                   "Frame: no font defined at or below index %u; the default font is used",
                   fontIndex);
        FrameLoadedFont& slot = s_font.loaded[unsigned(d)];
        if (!slot.font) {
            if (data.fileCount) {
                slot.font = FrameFontTextGet().grFontCreate(0, data.extents);
                const char16_t* name = s_font.names.Ptr() + data.firstName;
                for (uint32_t i = 0; i < data.fileCount; ++i) {
                    // An empty name adds no range, but the walk still steps over its terminator to
                    // reach the next name.
                    if (*name) {
                        const FrameCharRange& r = s_font.ranges[data.firstRange + i];
                        FrameFontTextGet().grFontSetCharRange(slot.font, r.first, r.last, name);
                    }
                    name += StrLen(name) + 1;
                }
                uint32_t metrics[4] = {0, 0, 0, 0};
                FrameFontTextGet().grFontGetMetrics(slot.font, metrics);
                slot.height = metrics[1];
            } else {
                slot.font = FrameFontTextGet().grFontCreateDefault();
                slot.height = data.extents.y ? data.extents.y : FRAME_DEFAULT_FONT_HEIGHT;
            }
            slot.fontFlags = data.fontFlags;
        }
        if (unsigned(d) != fontIndex) {
            // Caches the substitute under the requested index with a handle of its own, so that
            // releasing the cache closes each slot independently.
            FrameLoadedFont& alias = s_font.loaded[fontIndex];
            if (!alias.font)
                alias = FrameLoadedFont{slot.font ? HandleDuplicate(slot.font) : nullptr,
                                        slot.fontFlags, slot.height};
        }
    }
    const FrameLoadedFont& slot = s_font.loaded[f];
    if (font)
        *font = slot.font ? HandleDuplicate(slot.font) : nullptr;
    if (height)
        *height = float(slot.height) * FrameGetScale();
    if (flags)
        *flags = slot.fontFlags;
}

float IFrameFontScale() {
    ASSERTMSG(s_font.curScale > -10, "s_curScale > -10");
    // Each step below zero takes off a tenth: -3 gives 0.7. At -10 the scale would be 0, hence the
    // assertion and the clamp in IFrameFontSetStep.
    if (s_font.curScale < 0)
        return 1 + 0.1f * float(s_font.curScale);
    const StepDefs* now = IFrameFontDefs(s_font.language, s_font.curScale);
    const StepDefs* base = IFrameFontDefs(0, 0);
    if (!now || !base || now == base || !base->Count() || !now->Count() || !(*base)[0].extents.y)
        return 1;
    // Font index 0 sets the scale against language 0, step 0: heights of 21 and 14 give 1.5.
    return float((*now)[0].extents.y) / float((*base)[0].extents.y);
}

// Handles given out by IFrameGetFont are duplicates, so closing the cached ones leaves the
// callers' to the callers.
void FrameFontCacheRelease() {
    for (FrameLoadedFont& slot : s_font.loaded)
        HandleCloseSafe(slot.font);
    s_font.loaded.Reallocate(0, 0);
}

void IFrameFontSetLanguage(uint32_t language) {
    s_font.language = language;
    FrameFontCacheRelease();
}

void IFrameFontSetStep(int step) {
    // Only the lower end is clamped here; IFrameFontDefs limits steps that are too high.
    s_font.curScale = step < -9 ? -9 : step;
    FrameFontCacheRelease();
}

void IFrameFontsReset() {
    FrameFontCacheRelease();
}

void IFrameFontsClearDefinitions() {
    FrameFontCacheRelease();
    // GrowTo built the nested arrays by placement new, so they are destroyed by hand, steps before
    // their language.
    for (LanguageDefs& lang : s_font.languages) {
        for (StepDefs& step : lang)
            step.~StepDefs();
        lang.Clear();
        lang.~LanguageDefs();
    }
    s_font.languages.Clear();
    s_font.languages.Reallocate(0, 0);
    s_font.names.Reallocate(0, 0);
    s_font.ranges.Reallocate(0, 0);
    s_font.language = 0;
    s_font.curScale = 0;
}

// Only stores function pointers; no font is created until IFrameGetFont asks for one.
void FrameFontInstall() {
    FrameSeams& seams = FrameSeamsGet();
    seams.fontSetLanguage = IFrameFontSetLanguage;
    seams.fontCacheRelease = FrameFontCacheRelease;
    seams.fontSetStep = IFrameFontSetStep;
    seams.fontScale = IFrameFontScale;
}
