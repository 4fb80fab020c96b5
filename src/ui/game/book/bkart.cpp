/*
 * Loads one set of book art at a time and hands out handles to its materials. BookArtInit drops
 * the previous set, then fills the manager's slots through the installed procs; BookArtGetMaterial
 * duplicates a slot's handle, and BookArtFree closes what the slots hold. The default procs turn a
 * file or interface texture into a material, recoloured first when dimmed. Because closing also
 * goes through the installed procs, held art has to be freed before other procs are installed.
 */
#include "ui/game/book/bkart.h"

#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "base/util/file.h"
#include "gr/material.h"
#include "gr/texjob.h"
#include "gr/texturefile.h"
#include "composite/comptabard.h"

#include <memory>

namespace bkart {

// The dimmed flags are the plain ones plus 0x40, and go with the textures that MaterialFromTexture
// recolours.
constexpr uint32_t TEXTURE_FLAGS = 0x30, TEXTURE_FLAGS_DIMMED = 0x70;
constexpr uint32_t MATERIAL_TEX_OP = 7, MATERIAL_LAYER_FLAGS = 0x192, MATERIAL_FLAGS = 0x3E0;
constexpr float DIM_BRIGHTNESS = 0, DIM_CONTRAST = 1, DIM_HUE = 0, DIM_SATURATION = 0.3f,
                DIM_LUMINANCE = 0.8f;

// clang-format off
constexpr BookArtFile s_artFiles[BOOK_ART_FILES] = {
    {256, 512, 0x2, 332762},
    {128, 512, 0x2, 329763},
    { 64,  64, 0x2, 335309},
    {256, 512, 0x1, 329742},
    {256, 512, 0x1, 329744},
    {128, 128, 0x1, 329765},
    {256, 512, 0x3, 329746},
    {512, 512, 0x8, 329768},
    {128, 512, 0x1, 332766},
    {128, 512, 0x1, 332768},
    { 64,  64, 0x1, 332770},
};
// clang-format on
constexpr BookArtFile s_noFile = {0, 0, 0, 0};

// Takes the texture: the material keeps its own reference.
HANDLE MaterialFromTexture(HANDLE texture, bool dimmed) {
    // Lets the loaders pass on a failed load unchecked: null in, null out.
    if (!texture)
        return nullptr;
    if (dimmed)
        GrTextureAdjustColor(texture, DIM_BRIGHTNESS, DIM_CONTRAST, DIM_HUE, DIM_SATURATION,
                             DIM_LUMINANCE);
    const uint32_t op = MATERIAL_TEX_OP, layerFlags = MATERIAL_LAYER_FLAGS;
    HANDLE material =
        GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, MATERIAL_FLAGS, 0);
    // Closed whether or not the material was made, so a failure does not leak the texture.
    HandleClose(texture);
    return material;
}

HANDLE DefMaterialFromFile(uint32_t fileId, bool dimmed) {
    // Ids outside 1 to FILE_MAX_ENCODED_ID are turned away before they are encoded into a path.
    if (!fileId || fileId > FILE_MAX_ENCODED_ID)
        return nullptr;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return MaterialFromTexture(
        GrTextureCreateFromFile(path, dimmed ? TEXTURE_FLAGS_DIMMED : TEXTURE_FLAGS), dimmed);
}

HANDLE DefMaterialFromUi(uint32_t textureId, bool dimmed) {
    return textureId ? MaterialFromTexture(CompositeLoadUiTexture(textureId), dimmed) : nullptr;
}

constexpr BookArtProcs s_defaults = {
    .MaterialFromFile = DefMaterialFromFile,
    .Duplicate = HandleDuplicate,
    .Close = HandleClose,
    .MaterialFromUi = DefMaterialFromUi,
};
// constinit has the defaults in place before any dynamic initialisation runs.
constinit CUpcall<BookArtProcs> s_procs(&s_defaults);
const BookArtProcs& ArtP() {
    return s_procs.Get();
}

// Slots are indexed by BookArt; null means not in the set or not made. There is no destructor to
// close the handles, so they must be closed before the manager is dropped, as BookArtFree does.
struct ArtManager {
    HANDLE m_materials[BOOK_ART_FILES] = {};
};
std::unique_ptr<ArtManager> s_artManager;

} // namespace bkart

const BookArtFile& BookArtGetFile(uint32_t file) {
    return file < BOOK_ART_FILES ? bkart::s_artFiles[file] : bkart::s_noFile;
}

void BookArtInstall(const BookArtProcs* procs) {
    bkart::s_procs.Install(procs);
}

HANDLE BookArtMaterialFromFile(uint32_t fileId, bool dimmed) {
    return bkart::ArtP().MaterialFromFile(fileId, dimmed);
}

HANDLE BookArtMaterialFromUi(uint32_t textureId, bool dimmed) {
    const BookArtProcs& p = bkart::ArtP();
    // This entry may be left unset, so it is checked before the call.
    return p.MaterialFromUi ? p.MaterialFromUi(textureId, dimmed) : nullptr;
}

void BookArtFree() {
    if (!bkart::s_artManager)
        return;
    for (HANDLE& m : bkart::s_artManager->m_materials)
        if (m)
            bkart::ArtP().Close(m), m = nullptr;
    bkart::s_artManager.reset();
}

bool BookArtInit(uint32_t set) {
    BookArtFree();
    bkart::s_artManager = std::make_unique<bkart::ArtManager>();
    bool all = true;
    for (uint32_t i = 0; i < BOOK_ART_FILES; ++i) {
        // Set 3 tests bit 0x8 and so loads only the letter; set 2 tests 0x4, which no row has.
        // Shifting by 32 or more would be undefined, hence the range check first.
        if (set >= 32 || !(bkart::s_artFiles[i].sets & (1u << set)))
            continue;
        bkart::s_artManager->m_materials[i] =
            bkart::ArtP().MaterialFromFile(bkart::s_artFiles[i].fileId, false);
        if (!bkart::s_artManager->m_materials[i]) {
            LogMsg(LOG_ERROR, "Book: art file %u could not be made a material; not drawn",
                   bkart::s_artFiles[i].fileId);
            all = false;
        }
    }
    return all;
}

bool BookArtExists() {
    // Also true for a set that loads nothing or whose art failed, since the manager is made before
    // any file.
    return bkart::s_artManager != nullptr;
}

HANDLE BookArtGetMaterial(uint32_t file) {
    if (!bkart::s_artManager || file >= BOOK_ART_FILES || !bkart::s_artManager->m_materials[file])
        return nullptr;
    return bkart::ArtP().Duplicate(bkart::s_artManager->m_materials[file]);
}

Coord2u BookArtGetDims(uint32_t file) {
    const BookArtFile& f = BookArtGetFile(file);
    return Coord2u{f.width, f.height};
}
