// The books' shared art: the art files of each book kind made into materials once per book
// frame, and the recipe that turns an archive texture into a book material.
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/math.h"

#include <cstdint>

constexpr uint32_t BOOK_ART_FILES = 11;

enum BookArtSet : uint32_t {
    BOOK_ART_SET_PAGES = 0,      // the page-turning book
    BOOK_ART_SET_MODEL = 1,      // the model book
    BOOK_ART_SET_COLLECTION = 2, // loads none
    BOOK_ART_SET_LETTER = 3,
};

enum BookArt : uint32_t {
    BOOK_ART_MODEL_PAGE = 0,
    BOOK_ART_MODEL_SIDE = 1,
    BOOK_ART_ITEM_BACKGROUND = 2,
    BOOK_ART_LEFT_PICTURE = 3,
    BOOK_ART_LEFT_PLAIN = 4,
    BOOK_ART_EMPTY_FRAME = 5,
    BOOK_ART_RIGHT_PAGE = 6,
    BOOK_ART_LETTER = 7,
    BOOK_ART_SHADE_A = 8,
    BOOK_ART_SHADE_B = 9,
    BOOK_ART_CORNER = 10,
};

struct BookArtFile {
    uint32_t width, height;
    uint32_t sets; // bit n: art set n loads it
    uint32_t fileId;
};
const BookArtFile& BookArtGetFile(uint32_t file);

// How a material is made and handles are kept; the defaults go to the renderer.
// Only tests install their own. The default, `s_defaults` in `bkart.cpp`, calls the real services.
struct BookArtProcs {
    // A book material of an archive texture (dimmed: desaturated and darker); null on failure.
    HANDLE (*MaterialFromFile)(uint32_t fileId, bool dimmed);
    HANDLE (*Duplicate)(HANDLE handle);
    void (*Close)(HANDLE handle);
    // A book material of an interface texture by id; null on failure or when left unset.
    HANDLE (*MaterialFromUi)(uint32_t textureId, bool dimmed);
};
// Null puts the defaults back.
void BookArtInstall(const BookArtProcs* procs);
HANDLE BookArtMaterialFromFile(uint32_t fileId, bool dimmed);
HANDLE BookArtMaterialFromUi(uint32_t textureId, bool dimmed);

// Replaces the art manager by one that holds the art of the set; false when some art could
// not be made (what could be made is kept).
bool BookArtInit(uint32_t set);
void BookArtFree();
bool BookArtExists();
// A new handle to the file's material (the caller closes it); null when the file is beyond
// the table or the current set holds no material for it.
HANDLE BookArtGetMaterial(uint32_t file);
// The art's size in texels; {0, 0} beyond the table.
Coord2u BookArtGetDims(uint32_t file);
