/*
 * Packs equally sized images on page textures and hands out one cached material per page. An index
 * alone fixes an image's page and cell, so no record is kept per image. Indices come from a free
 * list or a counter and must be live when an image is read, written or removed. Writes meet in one
 * blit routine that clips to the image's cell and creates the page texture on demand; a new
 * texture drops the page's material, and the next request rebuilds it from the layers that have a
 * texture there.
 */
#include "event/frame/frameimagelist.h"

#include "base/rtl/array.h"
#include "event/frame/frame_seams.h"

#include <algorithm>

namespace {

constexpr uint32_t LAYER_FLAGS_ADDED = 0x180;

// pages is indexed by page number and grows on demand. It may be shorter than the number of pages
// in use and may hold nulls, so readers test both the count and the entry.
struct ImageListLayer {
    uint32_t format = 0, texOp = 0, flags = 0;
    CArray<HANDLE> pages{16};
};

// The list owns its page textures and one material handle per page. m_materials and m_refused are
// indexed by page like the layers' pages, but each array grows on its own.
class FrameImageList : public CRefObject {
  public:
    ~FrameImageList() override {
        ASSERTMSG(!GetRefCount(), "!m_refCount");
        for (unsigned l = 0; l < m_layerCount; ++l)
            for (HANDLE page : m_layers[l].pages)
                if (page)
                    FrameRendererGet().grTextureRelease(page);
        for (HANDLE material : m_materials)
            if (material)
                FrameRendererGet().grMaterialRelease(material);
    }
    unsigned m_layerCount = 0;
    ImageListLayer m_layers[FRAME_IMAGE_LIST_LAYERS];
    CArray<HANDLE> m_materials{64};
    // Pages whose material the renderer refused (and logged): not asked again until the page's
    // textures or the list's material values change, so the refusal is logged once.
    CArray<uint8_t> m_refused{64};
    Coord2u m_imgDims{0, 0};
    Coord2u m_pageDims{0, 0};
    // Both the next fresh index and the upper bound of the valid ones; it does not go down when
    // images are removed.
    uint32_t m_nextIndex = 0;
    CArray<uint32_t> m_free{64};
    uint32_t m_materialFlags = 0;
    uint32_t m_sortOrder = 0;
};

FrameImageList* List(HFrameImageList handle) {
    ASSERTMSG(handle, "imgList");
    return HandleGetObjectT<FrameImageList>(handle, 0);
}

// Rounds up: 40 gives 64, 64 stays 64, and 0 gives 1. The loop stops at 0x80000000 because one
// more shift would make p zero and it would never end.
uint32_t Pow2AtLeast(uint32_t v) {
    uint32_t p = 1;
    while (p < v && p < 0x80000000u)
        p <<= 1;
    return p;
}

// Layers are numbered in the order they are added. Each list is created with layer 0, which leaves
// room for one more.
void AddLayer(FrameImageList* list, uint32_t format, uint32_t texOp, uint32_t flags) {
    ASSERTMSG(list->m_layerCount < FRAME_IMAGE_LIST_LAYERS, "layer < LAYERS");
    ImageListLayer& layer = list->m_layers[list->m_layerCount++];
    layer.format = format;
    layer.texOp = texOp;
    layer.flags = flags | LAYER_FLAGS_ADDED;
}

HFrameImageList NewList(uint32_t format, uint32_t texOp, uint32_t flags, Coord2u imgDims,
                        Coord2u pageDims, uint32_t nextIndex) {
    auto* list = new FrameImageList;
    AddLayer(list, format, texOp, flags);
    list->m_imgDims = imgDims;
    list->m_pageDims = pageDims;
    list->m_nextIndex = nextIndex;
    return HandleCreate(list, "HFrameImageList", 0, nullptr, nullptr);
}

// An index is live if it was handed out and is not in the free list. The scan also catches a
// second removal, which would otherwise give one index to two images. Its cost grows with the
// number of freed indices.
void CheckIndex(const FrameImageList* list, uint32_t index) {
    ASSERTMSG(index < list->m_nextIndex, "index < m_nextIndex");
    for (uint32_t freed : list->m_free)
        ASSERTMSG(index != freed, "index != *ptr");
}

// Cells run left to right, then down. With 32 x 32 images on a 256 x 128 page there are 8 columns
// and 4 rows, so index 41 is cell 9 of page 1, at (32, 32).
Coord2u ImagePos(const FrameImageList* list, uint32_t index, uint32_t* page) {
    const uint32_t cols = list->m_pageDims.x / list->m_imgDims.x;
    const uint32_t rows = list->m_pageDims.y / list->m_imgDims.y;
    const uint32_t perPage = cols * rows;
    // Zero when the page is smaller than the image in either direction; the divisions below need
    // at least one cell.
    ASSERTMSG(perPage, "perPage");
    const uint32_t n = index % perPage;
    *page = index / perPage;
    const Coord2u pos{list->m_imgDims.x * (n % cols), list->m_imgDims.y * (n / cols)};
    ASSERTMSG(pos.x < list->m_pageDims.x, "pos->x < m_pageDims.x");
    ASSERTMSG(pos.y < list->m_pageDims.y, "pos->y < m_pageDims.y");
    return pos;
}

HANDLE* PageSlot(CArray<HANDLE>& pages, uint32_t page) {
    // The gap is filled with nulls: asking for page 3 of an array with one entry adds three.
    while (pages.Count() <= page)
        pages.Add(nullptr);
    return &pages[page];
}

uint8_t* RefusedSlot(FrameImageList* list, uint32_t page) {
    // A new entry is 0, not refused, so a page's material is asked for at its first use.
    while (list->m_refused.Count() <= page)
        list->m_refused.Add(0);
    return &list->m_refused[page];
}

// The page's texture in a layer, created empty on first use; the page's material is then
// rebuilt at its next use.
HANDLE PageTexture(FrameImageList* list, unsigned layer, uint32_t page) {
    ASSERTMSG(layer < list->m_layerCount, "layer < m_layerCount");
    HANDLE* slot = PageSlot(list->m_layers[layer].pages, page);
    // A creation that failed left null here, so the next blit to the page tries again.
    if (*slot)
        return *slot;
    *slot = FrameRendererGet().grTextureCreate(list->m_layers[layer].format, list->m_pageDims.x,
                                               list->m_pageDims.y, FRAME_IMAGE_PAGE_FLAGS, nullptr);
    HANDLE* material = PageSlot(list->m_materials, page);
    if (*material) {
        // This gives up the list's own handle. Callers of IFrameImageListGetImage were given
        // duplicates, which they close themselves.
        FrameRendererGet().grMaterialRelease(*material);
        *material = nullptr;
    }
    *RefusedSlot(list, page) = 0;
    return *slot;
}

// Copies rect of src to the offset inside the image's cell. The index must be live, and bit 0x2
// needs a list with a second layer, or PageTexture asserts.
void Blit(FrameImageList* list, uint32_t index, Coord2u inside, HANDLE src, const Rect2u& rect,
          uint32_t value, uint32_t flags) {
    ASSERTMSG(src, "srcTexture");
    CheckIndex(list, index);
    uint32_t page;
    const Coord2u pos = ImagePos(list, index, &page);
    HANDLE dst = PageTexture(list, (flags & 0x2) ? 1 : 0, page);
    // A rect larger than the image stops at its edges.
    Rect2u r = rect;
    const Coord2u& dims = list->m_imgDims;
    // The test keeps the unsigned subtraction from wrapping when the offset lies beyond the image.
    // For a 4 x 4 image, offset (2, 2) leaves room for 2 x 2, so a source rect from (10, 10) to
    // (16, 16) ends at (12, 12). Neighbouring cells on the page are not touched.
    const uint32_t roomX = inside.x < dims.x ? dims.x - inside.x : 0;
    const uint32_t roomY = inside.y < dims.y ? dims.y - inside.y : 0;
    r.x1 = r.x0 + std::min(r.x1 - r.x0, roomX);
    r.y1 = r.y0 + std::min(r.y1 - r.y0, roomY);
    if (dst)
        FrameRendererGet().grTextureBlt(dst, Coord2u{pos.x + inside.x, pos.y + inside.y}, src, r,
                                        value, flags & 1);
}

} // namespace

HFrameImageList FrameImageListCreate(uint32_t format, uint32_t texOp, uint32_t flags,
                                     Coord2u imgDims, Coord2u artDims, const char16_t* artFilename,
                                     uint32_t imageCount) {
    ASSERTMSG(artFilename, "artFilename");
    ASSERTMSG(imgDims.x, "imgDims.x");
    ASSERTMSG(imgDims.y, "imgDims.y");
    ASSERTMSG(artDims.x >= imgDims.x, "artDims.x >= imgDims.x");
    ASSERTMSG(artDims.y >= imgDims.y, "artDims.y >= imgDims.y");
    // The art becomes page 0, so artDims is also the size of later pages. Indices below imageCount
    // are live from the start, and FrameImageListNewImage goes on from imageCount.
    HFrameImageList handle = NewList(format, texOp, flags, imgDims, artDims, imageCount);
    FrameImageList* list = List(handle);
    *PageSlot(list->m_layers[0].pages, 0) =
        FrameRendererGet().grTextureLoad(artFilename, FRAME_IMAGE_PAGE_FLAGS);
    return handle;
}

HFrameImageList FrameImageListCreateEmpty(uint32_t format, uint32_t texOp, uint32_t flags,
                                          Coord2u imgDims) {
    ASSERTMSG(imgDims.x, "imgDims.x");
    ASSERTMSG(imgDims.y, "imgDims.y");
    // Pages are the image size rounded up to a power of two (at most 512 for images that fit;
    // a larger image gets a page of its own rather than none).
    const Coord2u pageDims{Pow2AtLeast(imgDims.x), Pow2AtLeast(imgDims.y)};
    // The rounded size is less than twice the image size, so a page holds one image and page
    // numbers equal indices: 40 x 40 images get 64 x 64 pages.
    return NewList(format, texOp, flags, imgDims, pageDims, 0);
}

// May be called after pages exist: a page's material takes in the new layer once a blit has
// created that layer's texture there.
void FrameImageListAddLayer(HFrameImageList imgList, uint32_t format, uint32_t texOp,
                            uint32_t flags) {
    AddLayer(List(imgList), format, texOp, flags);
}

uint32_t FrameImageListNewImage(HFrameImageList imgList) {
    FrameImageList* list = List(imgList);
    // The most recently freed index is reused first. Its cell still holds the old image's pixels
    // until something is blitted over them.
    if (list->m_free.Count())
        return list->m_free.Pop();
    return list->m_nextIndex++;
}

void FrameImageListRemoveImage(HFrameImageList imgList, uint32_t index) {
    FrameImageList* list = List(imgList);
    CheckIndex(list, index);
    // Only the index is given back; the page's textures and material stay for later images.
    list->m_free.Add(index);
}

Coord2f FrameImageListGetImageDims(HFrameImageList imgList) {
    // A null list is accepted here and has size zero, while the other calls assert on it.
    if (!imgList)
        return Coord2f{0, 0};
    const FrameImageList* list = List(imgList);
    return Coord2f{float(list->m_imgDims.x), float(list->m_imgDims.y)};
}

void FrameImageListSetUserValues(HFrameImageList imgList, uint32_t materialFlags,
                                 uint32_t sortOrder) {
    FrameImageList* list = List(imgList);
    // These values are read when a material is created. Pages that already have one keep it;
    // clearing the marks lets refused pages be asked for again with the new values.
    list->m_materialFlags = materialFlags;
    list->m_sortOrder = sortOrder;
    for (uint8_t& refused : list->m_refused)
        refused = 0;
}

HANDLE IFrameImageListGetImage(HFrameImageList imgList, uint32_t index, Coord2f* texDims,
                               Coord2f* texPos) {
    FrameImageList* list = List(imgList);
    ASSERTMSG(texDims, "texDims");
    ASSERTMSG(texPos, "texPos");
    CheckIndex(list, index);
    uint32_t page;
    const Coord2u pos = ImagePos(list, index, &page);
    // Both values are fractions of the page. A 32 texel image at x 32 on a 256 page starts at 32.5
    // / 256 and is 31 / 256 wide, so it ends at 63.5 / 256 and filtering does not reach into the
    // next cell.
    const float pw = float(list->m_pageDims.x), ph = float(list->m_pageDims.y);
    *texDims =
        Coord2f{float(list->m_imgDims.x) / pw - 1 / pw, float(list->m_imgDims.y) / ph - 1 / ph};
    *texPos = Coord2f{(float(pos.x) + 0.5f) / pw, (float(pos.y) + 0.5f) / ph};
    HANDLE* material = PageSlot(list->m_materials, page);
    uint8_t* refused = RefusedSlot(list, page);
    if (!*material && !*refused) {
        HANDLE textures[FRAME_IMAGE_LIST_LAYERS];
        uint32_t ops[FRAME_IMAGE_LIST_LAYERS], flags[FRAME_IMAGE_LIST_LAYERS];
        unsigned count = 0;
        // Layers without a texture on this page are left out and the rest close up, so textures,
        // ops and flags stay in step under one count.
        for (unsigned l = 0; l < list->m_layerCount; ++l) {
            const ImageListLayer& layer = list->m_layers[l];
            if (page < layer.pages.Count() && layer.pages[page]) {
                textures[count] = layer.pages[page];
                ops[count] = layer.texOp;
                flags[count] = layer.flags;
                ++count;
            }
        }
        *material = FrameRendererGet().grMaterialCreateLayers(
            count, textures, ops, flags, list->m_materialFlags | 0x3E0, list->m_sortOrder);
        *refused = *material ? 0 : 1;
    }
    // The list keeps its own handle for the next request. Null means the renderer refused the
    // material, now or earlier.
    return *material ? HandleDuplicate(*material) : nullptr;
}

HANDLE FrameImageListCopyImageToTexture(HFrameImageList imgList, uint32_t index, Coord2f* texDims,
                                        Coord2f* texPos) {
    FrameImageList* list = List(imgList);
    ASSERTMSG(texDims, "texDims");
    ASSERTMSG(texPos, "texPos");
    CheckIndex(list, index);
    uint32_t page;
    const Coord2u pos = ImagePos(list, index, &page);
    const uint32_t tw = Pow2AtLeast(list->m_imgDims.x), th = Pow2AtLeast(list->m_imgDims.y);
    HANDLE result = FrameRendererGet().grTextureCreate(FRAME_GR_FORMAT_ARGB8888, tw, th,
                                                       FRAME_IMAGE_PAGE_FLAGS, nullptr);
    // Turns false after a layer was really copied, so a skipped layer 0 still lets the next one be
    // copied with mode 0 as the first.
    bool first = true;
    for (unsigned l = 0; result && l < list->m_layerCount; ++l) {
        const ImageListLayer& layer = list->m_layers[l];
        if (page >= layer.pages.Count() || !layer.pages[page])
            continue;
        // The scratch texture holds this layer's cell cut out of the page, moved to the origin and
        // at the result's size, because the copy below takes no position.
        HANDLE scratch = FrameRendererGet().grTextureCreate(FRAME_GR_FORMAT_ARGB8888, tw, th,
                                                            FRAME_IMAGE_PAGE_FLAGS, nullptr);
        if (!scratch)
            continue;
        FrameRendererGet().grTextureBlt(
            scratch, Coord2u{0, 0}, layer.pages[page],
            Rect2u{pos.x, pos.y, pos.x + list->m_imgDims.x, pos.y + list->m_imgDims.y}, 0, 0);
        FrameRendererGet().grTextureCopy(result, scratch, first ? 0 : 1);
        FrameRendererGet().grTextureRelease(scratch);
        first = false;
    }
    *texPos = Coord2f{0.5f / float(tw), 0.5f / float(th)};
    *texDims =
        Coord2f{float(list->m_imgDims.x - 1) / float(tw), float(list->m_imgDims.y - 1) / float(th)};
    // Null if the first creation failed; the texture rect is filled in either way. For a 4 texel
    // image it starts at 0.5 / 4 and is 3 / 4 wide.
    return result;
}

void FrameImageListSetImage(HFrameImageList imgList, uint32_t index, HANDLE srcTexture,
                            Coord2u srcPos, uint32_t value, uint32_t flags) {
    FrameImageList* list = List(imgList);
    Blit(list, index, Coord2u{0, 0}, srcTexture,
         Rect2u{srcPos.x, srcPos.y, srcPos.x + list->m_imgDims.x, srcPos.y + list->m_imgDims.y},
         value, flags);
}

void FrameImageListUpdateImage(HFrameImageList imgList, uint32_t index, Coord2u pos,
                               HANDLE srcTexture, const Rect2u& srcRect, uint32_t value,
                               uint32_t flags) {
    // A reversed rect would wrap to a huge unsigned width in Blit and pass as one that fills the
    // cell.
    ASSERTMSG(srcRect.x0 <= srcRect.x1 && srcRect.y0 <= srcRect.y1, "srcRect");
    Blit(List(imgList), index, pos, srcTexture, srcRect, value, flags);
}

void FrameImageListCopy(HFrameImageList dstList, uint32_t dstIndex, HFrameImageList srcList,
                        uint32_t srcIndex, uint32_t flags) {
    ASSERTMSG(dstList, "dstList");
    ASSERTMSG(srcList, "srcList");
    FrameImageList* dst = List(dstList);
    FrameImageList* src = List(srcList);
    ASSERTMSG(dst->m_imgDims.x == src->m_imgDims.x && dst->m_imgDims.y == src->m_imgDims.y,
              "m_imgDims == srcList.m_imgDims");
    CheckIndex(src, srcIndex);
    uint32_t page;
    const Coord2u pos = ImagePos(src, srcIndex, &page);
    // The source is read from its layer 0; bit 0x2 of flags chooses the layer in the destination
    // list. If the source page has no texture, the destination is left as it was.
    const CArray<HANDLE>& pages = src->m_layers[0].pages;
    if (page >= pages.Count() || !pages[page])
        return;
    Blit(dst, dstIndex, Coord2u{0, 0}, pages[page],
         Rect2u{pos.x, pos.y, pos.x + src->m_imgDims.x, pos.y + src->m_imgDims.y}, 0, flags);
}

// Plain arithmetic on the index: it does not check that the image is live.
Coord2u IFrameImageListImagePos(HFrameImageList imgList, uint32_t index, uint32_t* page) {
    ASSERTMSG(page, "pos");
    return ImagePos(List(imgList), index, page);
}

Coord2u IFrameImageListPageDims(HFrameImageList imgList) {
    return List(imgList)->m_pageDims;
}

HANDLE IFrameImageListPage(HFrameImageList imgList, unsigned layer, uint32_t page) {
    const FrameImageList* list = List(imgList);
    if (layer >= list->m_layerCount || page >= list->m_layers[layer].pages.Count())
        return nullptr;
    // This is the list's own handle, not a duplicate, so the caller must not release it.
    return list->m_layers[layer].pages[page];
}

void FrameImageListInstall() {
    FrameSeamsGet().imageListGetImage = IFrameImageListGetImage;
}
