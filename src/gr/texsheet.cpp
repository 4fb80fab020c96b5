/*
 * Packs many small textures into one large one. A sheet owns a rectangle packer and a texture made
 * on first need; each allocation reserves a rectangle and returns a new texture object over the
 * same texel data, with the rectangle telling the caller where its part lies. A release hook on
 * that object gives the rectangle back to the packer, and still works after the sheet has gone.
 * The packer's free texel count is lowered by the sheet's Alloc and raised by the packer's Free,
 * so the two must stay paired.
 */
#include "gr/texsheet.h"

#include "base/rtl/array.h"
#include "base/rtl/blockalloc.h"
#include "base/rtl/err.h"
#include "base/rtl/list.h"
#include "base/rtl/mem.h"
#include "base/rtl/prop.h"
#include "img/imgblt.h"
#include "img/imgfmt.h"
#include "img/imgmem.h"
#include "gr/teximage.h"
#include "gr/texture_local.h"

// Rectangle packer: leaves are free or used rectangles; inner nodes have both children.
class CIGrRectangleSheet {
  public:
    // The rectangle is half open: x1 and y1 lie one past the last texel. Only leaves are ever
    // marked used.
    struct Node {
        static constexpr uint32_t GUARD_VALUE = 0x5EE7B10C;
        uint32_t guardValue;
        Node* parent;
        Node* child[2];
        bool used;
        uint32_t x0, y0, x1, y1;
        uint32_t Width() const { return x1 - x0; }
        uint32_t Height() const { return y1 - y0; }
    };

    explicit CIGrRectangleSheet(Coord2u dims) {
        m_totalTexels = dims.x * dims.y;
        m_freeTexels = m_totalTexels;
        m_width = dims.x;
        m_height = dims.y;
        // Set in the body and not in an initializer because NewNode draws on m_nodes, which is
        // constructed after m_root.
        m_root = NewNode(nullptr, 0, 0, dims.x, dims.y);
    }
    ~CIGrRectangleSheet() { m_nodes.FreeAll(); }

    // Goes down to a free leaf and cuts it until one piece matches exactly. In an empty 256x256
    // sheet, a 64x32 request first cuts off a 256x32 strip, then cuts 64x32 from its left end. A
    // second 64x32 request finds the strip by its height and takes the next 64 texels. The free
    // texel count is not touched here.
    Node* Find(uint32_t w, uint32_t h, Node* node, bool probe) {
        ASSERTMSG(node, "node");
        for (;;) {
            Check(node);
            if (node->child[0]) {
                ASSERTMSG(node->child[1], "node->child[1]");
                // A first child of exactly the wanted height is tried first, which fills strips
                // with pieces of equal height; otherwise the search begins in the remainder.
                const int first = h == node->child[0]->Height() ? 0 : 1;
                if (Node* hit = Find(w, h, node->child[first], probe))
                    return hit;
                return Find(w, h, node->child[1 - first], probe);
            }
            if (node->used || w > node->Width() || h > node->Height())
                return nullptr;
            if (w == node->Width() && h == node->Height()) {
                // A probe leaves the leaf unmarked, but the cuts made on the way down stay in the
                // tree.
                if (!probe)
                    node->used = true;
                return node;
            }
            const bool isFirstChild = node->parent && node->parent->child[0] == node;
            // The exact match has already returned, so each branch cuts along a side that is
            // really too long, and the loop goes on in child 0, which now fits on that side.
            if (h == node->Height() || (isFirstChild && w != node->Width())) {
                node->child[0] = NewNode(node, node->x0, node->y0, node->x0 + w, node->y1);
                node->child[1] = NewNode(node, node->x0 + w, node->y0, node->x1, node->y1);
            } else {
                node->child[0] = NewNode(node, node->x0, node->y0, node->x1, node->y0 + h);
                node->child[1] = NewNode(node, node->x0, node->y0 + h, node->x1, node->y1);
            }
            node = node->child[0];
        }
    }

    // Marks a leaf free, then merges upward for as long as the sibling is also a free leaf. Merged
    // parents were never marked used, so their texels are not counted a second time.
    void Free(Node* node) {
        for (;;) {
            Check(node);
            ASSERTMSG(!node->child[0] && !node->child[1], "!node->child[0] && !node->child[1]");
            if (node->used) {
                m_freeTexels += node->Width() * node->Height();
                ASSERTMSG(m_freeTexels <= m_width * m_height,
                          "m_freeTexels <= rootWidth * rootHeight");
            }
            node->used = false;
            Node* parent = node->parent;
            if (!parent)
                return;
            Node* sibling = parent->child[0] == node ? parent->child[1] : parent->child[0];
            Check(sibling);
            if (sibling->used || sibling->child[0])
                return;
            // This frees node itself as well as its sibling, so the loop must go on from parent
            // and not touch node again.
            m_nodes.Free(parent->child[0]);
            m_nodes.Free(parent->child[1]);
            parent->child[0] = parent->child[1] = nullptr;
            node = parent;
        }
    }

    Node* Root() const { return m_root; }
    uint32_t m_totalTexels;
    // Texels outside used leaves. They may be scattered, so a large enough count does not mean
    // that a rectangle fits.
    uint32_t m_freeTexels;

  private:
    static void Check(const Node* node) {
        ASSERTMSG(node->guardValue == Node::GUARD_VALUE, "node->guardValue == Node::GUARD_VALUE");
    }
    Node* NewNode(Node* parent, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
        auto* node = static_cast<Node*>(m_nodes.Alloc(sizeof(Node), "CIGrRectangleSheet"));
        *node = Node{Node::GUARD_VALUE, parent, {nullptr, nullptr}, false, x0, y0, x1, y1};
        return node;
    }

    uint32_t m_width, m_height;
    Node* m_root;
    CBlockAlloc m_nodes;
};

// Ties a texture object to its rectangle. A live record is linked in m_allocs with sheet set; a
// spare one is unlinked and has no node; one that outlived its sheet has a null sheet.
struct CIGrSheetAlloc {
    CLink link;
    CIGrRectangleSheet::Node* node = nullptr;
    CIGrTextureSheet* sheet = nullptr;
};

class CIGrTextureSheet : public CRefObject {
  public:
    CIGrTextureSheet(Coord2u dims, uint32_t format, uint32_t flags)
        : m_flags(flags), m_format(format), m_packer(dims), m_dims(dims) {}
    ~CIGrTextureSheet() override {
        if (m_texture)
            m_texture->Release();
        for (CIGrSheetAlloc* record : m_spare)
            delete record;
        // The textures still hold these records as their release argument, so they are detached
        // and not deleted. The null sheet tells ReleaseProc to delete the record itself and leave
        // the packer alone.
        while (CIGrSheetAlloc* record = m_allocs.Head()) {
            record->sheet = nullptr;
            m_allocs.Unlink(record);
        }
    }

    // Valid only once EnsureTexture has run, since it reads through m_texture.
    CIGrTexture2dData* Data() { return static_cast<CIGrTexture2dData*>(m_texture->m_data); }

    void EnsureTexture() {
        if (m_texture)
            return;
        auto* data = new CIGrTexture2dData(m_flags | GR_TEXTURE_ENABLE_MODIFICATION);
        data->AddRef();
        data->m_format = m_format;
        data->m_dims = m_dims;
        data->m_levels = IGrTextureCalcLevels(m_dims, 0, data->m_flags);
        // Ready is set although no texel memory exists yet; the first upload in
        // IGrTextureSheetAlloc allocates it.
        data->m_ready = true;
        data->MarkChanged();
        m_texture = IGrTextureNew(data, false);
        data->Release();
    }

    // Runs when an allocated texture goes away. The record is unlinked before it is reused or
    // deleted, so m_allocs never holds a dead entry.
    static void ReleaseProc(CIGrTexture*, void* arg) {
        auto* record = static_cast<CIGrSheetAlloc*>(arg);
        CIGrTextureSheet* sheet = record->sheet;
        record->link.Unlink();
        if (!sheet) {
            delete record;
            return;
        }
        sheet->m_packer.Free(record->node);
        record->node = nullptr;
        sheet->m_spare.Add(record);
    }

    // Reserves w x h; the new texture object, or null.
    CIGrTexture* Alloc(uint32_t w, uint32_t h, Rect2u* rect, CIGrRectangleSheet::Node** out) {
        // A cheap refusal before the tree is searched, multiplied in 64 bits so that huge sizes
        // cannot wrap. It also keeps the 32-bit product subtracted below within range.
        if (uint64_t(w) * h > m_packer.m_freeTexels)
            return nullptr;
        CIGrRectangleSheet::Node* node = m_packer.Find(w, h, m_packer.Root(), false);
        if (!node)
            return nullptr;
        m_packer.m_freeTexels -= w * h;
        ASSERTMSG(rect, "rect");
        *rect = {node->x0, node->y0, node->x1, node->y1};
        // Must come before the new texture object is made, which takes its data from m_texture.
        EnsureTexture();
        *out = node;
        CIGrSheetAlloc* record = m_spare.Count() ? m_spare.Pop() : new CIGrSheetAlloc;
        record->sheet = this;
        record->node = node;
        m_allocs.LinkTail(record);
        CIGrTexture* texture = IGrTextureNew(m_texture->m_data, false);
        IGrTextureSetReleaseProc(texture, ReleaseProc, record);
        return texture;
    }

    uint32_t m_flags;
    uint32_t m_format;
    CIGrRectangleSheet m_packer;
    Coord2u m_dims;
    CList<CIGrSheetAlloc> m_allocs{LINK_OFFSET(CIGrSheetAlloc, link)};
    CArray<CIGrSheetAlloc*> m_spare{64};
    CIGrTexture* m_texture = nullptr;
};

namespace {

CIGrTextureSheet* FromHandle(HGrTextureSheet sheet) {
    auto* ptr = HandleGetObjectT<CIGrTextureSheet>(sheet, GR_KEY_TEXTURE_SHEET);
    ASSERTMSG(ptr, "ptr");
    return ptr;
}

} // namespace

// The caller receives the one reference and gives it back through IGrTextureSheetRelease.
CIGrTextureSheet* IGrTextureSheetCreate(Coord2u dims, uint32_t format, uint32_t flags) {
    ASSERTMSG(format < GR_FORMATS, "format < GR_FORMATS");
    ASSERTMSG(!IGrTextureCheckDimsError(dims), "!CIGrTexture2dData::CheckDimsError(dims)");
    auto* sheet = new CIGrTextureSheet(dims, format, flags);
    sheet->AddRef();
    return sheet;
}

HGrTextureSheet GrTextureSheetCreate(Coord2u dims) {
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    CIGrTextureSheet* sheet = IGrTextureSheetCreate(
        dims, GR_FORMAT_ARGB8888,
        DDI_TEXTURE_RENDER_TARGET | GR_TEXTURE_FORCE_MIP_LEVELS | GR_TEXTURE_NO_REDUCE);
    HGrTextureSheet handle =
        HandleCreate(sheet, "HGrTextureSheet", GR_KEY_TEXTURE_SHEET, nullptr, nullptr);
    // Drops the creator's reference, so from here on the handle keeps the sheet alive.
    sheet->Release();
    return handle;
}

HGrTexture GrTextureSheetGetTexture(HGrTextureSheet sheet) {
    CIGrTextureSheet* ptr = FromHandle(sheet);
    ptr->EnsureTexture();
    // This extra reference goes with the handle; the sheet keeps its own until its destructor
    // releases it.
    ptr->m_texture->AddRef();
    return IGrTextureCreateHandle(ptr->m_texture, "HGrTexture");
}

// Only reserves the space: no texels are written, and a null handle means that no rectangle was
// found.
HGrTexture GrTextureSheetAllocTexture(HGrTextureSheet sheet, Coord2u dims, Rect2u* rect) {
    CIGrTextureSheet* ptr = FromHandle(sheet);
    CIGrRectangleSheet::Node* node = nullptr;
    CIGrTexture* texture = ptr->Alloc(dims.x, dims.y, rect, &node);
    return texture ? IGrTextureCreateHandle(texture, "HGrTexture") : nullptr;
}

// Reserves a rectangle of dataDims and copies the image into it. dims is the size of the source
// image, so 48x20 texels of data in a 64x32 image take up only 48x20 of the sheet.
CIGrTexture* IGrTextureSheetAlloc(CIGrTextureSheet* sheet, Coord2u dataDims,
                                  const uint8_t* const* bits, uint32_t format, Coord2u dims,
                                  uint32_t levels, Rect2u* rect) {
    ASSERTMSG(dataDims.x <= dims.x && dataDims.y <= dims.y,
              "dataDims.x <= dims.x && dataDims.y <= dims.y");
    if (sheet->m_flags & GR_TEXTURE_NO_MIPS)
        ASSERTMSG(!levels || levels == 1, "!mipLevels || levels == 1");
    CIGrRectangleSheet::Node* node = nullptr;
    CIGrTexture* texture = sheet->Alloc(dataDims.x, dataDims.y, rect, &node);
    if (!texture)
        return nullptr;
    CIGrTexture2dData* data = sheet->Data();
    ASSERTMSG(data->m_ready, "m_ready");
    // Read before the memory is allocated below, because it decides at the end how much is
    // reported as changed.
    const bool existed = data->m_bits != nullptr;
    if (!existed) {
        data->m_bits = ImgMemAlloc(data->m_format, data->m_dims, data->m_levels, nullptr);
        for (uint32_t level = 0; level < data->m_levels; ++level)
            MemZero(data->m_bits[level], ImgFmtCalcLevelSize(data->m_format, data->m_dims, level));
    }
    // Zero asks for the full chain, and larger requests are cut to it: with 9 levels in the sheet,
    // 0 gives 9, 4 gives 4 and 12 gives 9.
    uint32_t count = levels && levels < data->m_levels ? levels : data->m_levels;
    GrImageBlt(data->m_bits, nullptr, data->m_format, {rect->x0, rect->y0}, data->m_dims, bits,
               nullptr, format, {0, 0, dataDims.x, dataDims.y}, dims, count, 0);
    // Later uploads report just their own rectangle. The first one reports everything, since the
    // zeroed surroundings are new too.
    if (existed)
        data->AddDirtyRect(*rect);
    else
        data->MarkChanged();
    return texture;
}

bool GrTextureSheetCanFit(HGrTextureSheet sheet, Coord2u dims) {
    CIGrTextureSheet* ptr = FromHandle(sheet);
    CIGrRectangleSheet& packer = ptr->m_packer;
    const uint64_t texels = uint64_t(dims.x) * dims.y;
    if (texels > packer.m_freeTexels)
        return false;
    // A request of a quarter of the sheet or more is answered without searching.
    if (texels * 4 >= packer.m_totalTexels)
        return true;
    // The probe neither marks the leaf nor lowers the free count, so the Free below adds no texels
    // back.
    CIGrRectangleSheet::Node* node = packer.Find(dims.x, dims.y, packer.Root(), true);
    if (!node)
        return false;
    packer.Free(node); // undoes the probe's splits as far as they merge back
    return true;
}

// Goes by the texel count alone, so a single free texel anywhere means not full.
bool GrTextureSheetIsFull(HGrTextureSheet sheet) {
    return FromHandle(sheet)->m_packer.m_freeTexels == 0;
}

void IGrTextureSheetRelease(CIGrTextureSheet* sheet) {
    // The internal owner holds the only reference: dropping it destroys the sheet now.
    if (sheet)
        sheet->Release();
}
