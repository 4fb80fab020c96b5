/*
 * Connects the text layer to the renderer through a table of functions that pass sheets and
 * textures as integer handles. Page pixels are placed in a sheet, which yields a texture and its
 * position; the textures then go into page records from which a model is built. A successful build
 * consumes the caller's texture references, while a refused one leaves them to be released through
 * the table.
 */
#include "gr/grfont.h"

#include "base/rtl/log.h"
#include "gr/geoset.h"
#include "img/imgfmt.h"
#include "gr/material.h"
#include "gr/model.h"
#include "gr/texsheet.h"
#include "gr/texture_local.h"
#include "gr/vertex.h"

namespace {

constexpr uint32_t FONT_VERTEX_FVF = GR_FVF_POSITION | GR_FVF_TEXCOORDS(1);

uintptr_t SheetCreate() {
    return reinterpret_cast<uintptr_t>(IGrTextureSheetCreate({FONT_SHEET_SIZE, FONT_SHEET_SIZE},
                                                             GR_FORMAT_ARGB4444, FONT_SHEET_FLAGS));
}

void SheetRelease(uintptr_t sheet) {
    IGrTextureSheetRelease(reinterpret_cast<CIGrTextureSheet*>(sheet));
}

// Sheets carry no mip levels: only the page's first level is copied.
uintptr_t SheetPlace(uintptr_t sheet, const FontPageImage& image, uint32_t* x, uint32_t* y) {
    // Reserves no more rows than the image has: a 16 x 16 page with uploadRows 8 takes a 16 x 8
    // area.
    const uint32_t rows = image.uploadRows < image.height ? image.uploadRows : image.height;
    Rect2u rect = {};
    CIGrTexture* texture = IGrTextureSheetAlloc(
        reinterpret_cast<CIGrTextureSheet*>(sheet), {image.width, rows}, image.level,
        GR_FORMAT_ARGB4444, {image.width, image.height}, 1, &rect);
    // With no room the result is 0 and *x and *y keep their old values.
    if (!texture)
        return 0;
    *x = rect.x0;
    *y = rect.y0;
    return reinterpret_cast<uintptr_t>(texture);
}

void TextureRelease(uintptr_t texture) {
    reinterpret_cast<CIGrTexture*>(texture)->Release();
}

// One material and one geoset per page; the model keeps the pages' textures through its
// materials, so the caller's references go once it exists.
HANDLE ModelCreate(const FontModelPage* pages, uint32_t count) {
    if (!count)
        return nullptr;
    // Every page is checked before anything is created, so a refusal has nothing to undo. 16-bit
    // indices reach vertices 0 to 0xFFFF, hence at most 0x10000 per page.
    for (uint32_t p = 0; p < count; ++p)
        if (pages[p].vertexCount > 0x10000 || !pages[p].texture) {
            LogMsg(LOG_ERROR, "Text page %u cannot be drawn (%u vertices)", p,
                   pages[p].vertexCount);
            return nullptr;
        }
    CArray<CIGrIdObject*> geosets(count);
    CArray<CIGrMaterial*> materials(count);
    geosets.SetCount(count);
    materials.SetCount(count);
    for (uint32_t p = 0; p < count; ++p) {
        // The handle was made from a CIGrTexture pointer, so it is cast back to that type before
        // converting to the base.
        CIGrIdObject* texture = reinterpret_cast<CIGrTexture*>(pages[p].texture);
        const uint32_t op = FONT_MATERIAL_SETTINGS[0], texFlags = FONT_MATERIAL_SETTINGS[1];
        materials[p] = IGrMaterialCreate(1, &texture, &op, &texFlags, nullptr, nullptr,
                                         FONT_MATERIAL_SETTINGS[2], GR_SORT_DEFAULT);
        geosets[p] = IGrGeosetCreate(pages[p].vertexCount, FONT_VERTEX_FVF, pages[p].vertices,
                                     pages[p].indexCount, pages[p].indices, 0);
    }
    CIGrModel* model = IGrModelCreate(count, geosets.Ptr(), materials.Ptr(), nullptr, nullptr);
    IGrModelSetLayer(model, FONT_MODEL_LAYER);
    IGrModelResetCombinedTransform(model, 0);
    for (uint32_t p = 0; p < count; ++p) {
        geosets[p]->Release();
        materials[p]->Release();
        TextureRelease(pages[p].texture);
    }
    return IGrModelMakeHandle(model);
}

void StatSheets(uint32_t) {}

// Each channel is rescaled to the target's depth: 0xFF8040C0 becomes 0xF84B in ARGB4444.
uint32_t ConvertPixel(uint32_t format, uint32_t argb) {
    return ImgFmtConvertPixel(format, GR_FORMAT_ARGB8888, argb);
}

const FontGrProcs s_procs = {
    .sheetCreate = SheetCreate,
    .sheetRelease = SheetRelease,
    .sheetPlace = SheetPlace,
    .textureRelease = TextureRelease,
    .modelCreate = ModelCreate,
    .statSheets = StatSheets,
    .convertPixel = ConvertPixel,
};

} // namespace

const FontGrProcs* GrFontRendererProcs() {
    return &s_procs;
}
