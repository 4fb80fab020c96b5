/*
 * Supplies the text layer with a table of renderer procedures for placing glyph pages in texture
 * sheets and converting pixels. Sheets and textures cross the boundary as plain integers, with 0
 * for failure, and are cast back here. The text layer releases each through the matching
 * procedure.
 */
#include "engine/gr/grfont.h"

#include "base/rtl/log.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/texsheet.h"
#include "engine/gr/texture_local.h"

namespace {

uintptr_t SheetCreate() {
    return reinterpret_cast<uintptr_t>(IGrTextureSheetCreate({FONT_SHEET_SIZE, FONT_SHEET_SIZE},
                                                             GR_FORMAT_ARGB4444, FONT_SHEET_FLAGS));
}

void SheetRelease(uintptr_t sheet) {
    IGrTextureSheetRelease(reinterpret_cast<CIGrTextureSheet*>(sheet));
}

// Sheets carry no mip levels: only the page's first level is copied.
uintptr_t SheetPlace(uintptr_t sheet, const FontPageImage& image, uint32_t* x, uint32_t* y) {
    // Reserves only the rows worth uploading, never more than the page has: 8 of 16 rows take a
    // strip 8 high.
    const uint32_t rows = image.uploadRows < image.height ? image.uploadRows : image.height;
    Rect2u rect = {};
    CIGrTexture* texture = IGrTextureSheetAlloc(
        reinterpret_cast<CIGrTextureSheet*>(sheet), {image.width, rows}, image.level,
        GR_FORMAT_ARGB4444, {image.width, image.height}, 1, &rect);
    // On failure x and y are left as the caller had them.
    if (!texture)
        return 0;
    *x = rect.x0;
    *y = rect.y0;
    return reinterpret_cast<uintptr_t>(texture);
}

void TextureRelease(uintptr_t texture) {
    reinterpret_cast<CIGrTexture*>(texture)->Release();
}

// Logs the error once, however many models are asked for.
bool s_modelWarned = false;
HANDLE ModelCreate(const FontModelPage*, uint32_t) {
    if (!s_modelWarned)
        LogMsg(LOG_ERROR, "Text models cannot be made: the renderer has no models yet");
    s_modelWarned = true;
    return nullptr;
}

void StatSheets(uint32_t) {}

uint32_t ConvertPixel(uint32_t format, uint32_t argb) {
    return ImgFmtConvertPixel(format, GR_FORMAT_ARGB8888, argb);
}

// Filled by position, so the order must follow the members of FontGrProcs.
const FontGrProcs s_procs = {SheetCreate, SheetRelease, SheetPlace,  TextureRelease,
                             ModelCreate, StatSheets,   ConvertPixel};

} // namespace

const FontGrProcs* GrFontRendererProcs() {
    return &s_procs;
}
