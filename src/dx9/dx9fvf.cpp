/*
 * Translates the engine's vertex format words into Direct3D ones, measures such vertices and binds
 * a word on the device. A word from DxFvfFromGrFvf goes to DxFvfSet, which hands plain words to
 * SetFVF and resolves words with extension bits to a vertex declaration. Those declarations are
 * cached in the device context, which owns them until DxFvfReleaseDeclarations drops them.
 */
#include "dx9/dx9fvf.h"

#include "base/rtl/err.h"
#include "base/rtl/mem.h"
#include "dx9/dx9bind.h"
#include "dx9/dx9dev.h"
#include "gr/vertex.h"

namespace {

struct MapRow {
    uint32_t gr;
    uint32_t d3d;
};
// Order matters: the row for position with group must precede plain position, because a matched
// row's bits are removed before the next row is tried.
const MapRow s_map[] = {
    {GR_FVF_POSITION | GR_FVF_GROUP, D9_FVF_XYZB1 | D9_FVF_LASTBETA_D3DCOLOR},
    {GR_FVF_POSITION, D9_FVF_XYZ},
    {GR_FVF_NORMAL, D9_FVF_NORMAL},
    {GR_FVF_TANGENT, D3DFVF_TANGENT},
    {GR_FVF_BITANGENT, D3DFVF_BITANGENT},
    {GR_FVF_DIFFUSE, D9_FVF_DIFFUSE},
    {GR_FVF_TANGENT_FRAME, D3DFVF_TANGENT_FRAME},
};

uint32_t TexCount(uint32_t fvf) {
    return (fvf & D9_FVF_TEXCOUNT_MASK) >> D9_FVF_TEXCOUNT_SHIFT;
}

} // namespace

// Turns the texture sets into a count, then maps the other bits through s_map. A tangent frame
// replaces the separate normal and tangent vectors, so the two may not be combined.
uint32_t DxFvfFromGrFvf(uint32_t grfvf) {
    if (grfvf & GR_FVF_TANGENT_FRAME)
        ASSERTMSG(!(grfvf & (GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT)),
                  "!(grfvf & (GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT))");
    uint32_t fvf = 0;
    uint32_t sets = (grfvf & GR_FVF_TEXCOORD_MASK) >> 8;
    if (sets) {
        // Direct3D stores a count, not a set mask, so the highest set decides: with set 2 alone,
        // sets is 4 and highest ends at 3.
        uint32_t highest = 0;
        while (sets >> highest)
            ++highest;
        fvf = highest << D9_FVF_TEXCOUNT_SHIFT;
        grfvf &= ~GR_FVF_TEXCOORD_MASK;
    }
    uint32_t currFlag = grfvf;
    for (const MapRow& row : s_map) {
        if (!currFlag)
            break;
        // All bits of the row must be present, so a group bit without position matches nothing and
        // trips the assertion below.
        if ((currFlag & row.gr) == row.gr) {
            fvf |= row.d3d;
            currFlag &= ~row.gr;
        }
    }
    ASSERTMSG(!currFlag, "currFlag");
    return fvf;
}

uint32_t DxFvfSize(uint32_t fvf) {
    uint32_t size = 0;
    // Position codes share bits (XYZ is 2, XYZB1 is 6), so the masked field is compared whole
    // instead of testing single bits.
    uint32_t position = fvf & D9_FVF_POSITION_MASK;
    if (position == D9_FVF_XYZ)
        size += 12;
    else if (position == D9_FVF_XYZB1)
        size += 16;
    if (fvf & D9_FVF_NORMAL)
        size += 12;
    if (fvf & D3DFVF_TANGENT)
        size += 12;
    if (fvf & D3DFVF_BITANGENT)
        size += 12;
    if (fvf & D9_FVF_DIFFUSE)
        size += 4;
    // Three packed vectors of 4 bytes each, not three floats.
    if (fvf & D3DFVF_TANGENT_FRAME)
        size += 12;
    return size + 8 * TexCount(fvf);
}

// Builds the elements in stream order, offset advancing by each one's size. Position is added
// whatever the word says. The caller owns the returned reference; null means the device refused.
ID9VertexDeclaration* DxFvfCreateDeclaration(DxDeviceContext* context, uint32_t fvf) {
    // Position, group index, colour, three vectors, eight texture sets and the end marker take 15
    // entries. This relies on a tangent frame excluding the separate vectors.
    D9VertexElement elements[16];
    uint32_t n = 0;
    uint16_t offset = 0;
    auto add = [&](uint8_t type, uint8_t usage, uint8_t index, uint16_t bytes) {
        elements[n++] = {0, offset, type, D9_DECLMETHOD_DEFAULT, usage, index};
        offset = uint16_t(offset + bytes);
    };
    add(D9_DECLTYPE_FLOAT3, D9_DECLUSAGE_POSITION, 0, 12);
    if ((fvf & D9_FVF_POSITION_MASK) == D9_FVF_XYZB1)
        add(D9_DECLTYPE_D3DCOLOR, D9_DECLUSAGE_BLENDINDICES, 0, 4);
    if (fvf & D9_FVF_NORMAL)
        add(D9_DECLTYPE_FLOAT3, D9_DECLUSAGE_NORMAL, 0, 12);
    // The engine's vertices hold the colour before the tangent vectors; the buffers are filled
    // by its conversion, so the declaration reads them in that order.
    if (fvf & D9_FVF_DIFFUSE)
        add(D9_DECLTYPE_D3DCOLOR, D9_DECLUSAGE_COLOR, 0, 4);
    if (fvf & D3DFVF_TANGENT)
        add(D9_DECLTYPE_FLOAT3, D9_DECLUSAGE_TANGENT, 0, 12);
    if (fvf & D3DFVF_BITANGENT)
        add(D9_DECLTYPE_FLOAT3, D9_DECLUSAGE_BINORMAL, 0, 12);
    if (fvf & D3DFVF_TANGENT_FRAME) {
        add(D9_DECLTYPE_D3DCOLOR, D9_DECLUSAGE_NORMAL, 0, 4);
        add(D9_DECLTYPE_D3DCOLOR, D9_DECLUSAGE_TANGENT, 0, 4);
        add(D9_DECLTYPE_D3DCOLOR, D9_DECLUSAGE_BINORMAL, 0, 4);
    }
    for (uint32_t i = 0; i < TexCount(fvf); ++i)
        add(D9_DECLTYPE_FLOAT2, D9_DECLUSAGE_TEXCOORD, uint8_t(i), 8);
    elements[n++] = D9_DECL_END;
    ID9VertexDeclaration* declaration = nullptr;
    if (D9Failed(context->device->CreateVertexDeclaration(elements, &declaration)))
        return nullptr;
    return declaration;
}

void DxFvfSet(DxDeviceContext* context, uint32_t fvf) {
    if (!(fvf & DX_FVF_EXTENSION)) {
        DX_CHECK(context->device->SetFVF(fvf));
        return;
    }
    ASSERTMSG(!(fvf & D3DFVF_TANGENT_FRAME) ||
                  !(fvf & (uint32_t(D9_FVF_NORMAL) | D3DFVF_TANGENT | D3DFVF_BITANGENT)),
              "!(fvf & D3DFVF_TANGENT_FRAME) || !(fvf & (D3DFVF_NORMAL | D3DFVF_TANGENT | "
              "D3DFVF_BITANGENT))");
    DxFvfDecl* entry = nullptr;
    for (uint32_t i = 0; i < context->declCount; ++i)
        if (context->decls[i].fvf == fvf)
            entry = &context->decls[i];
    // The declaration is created before the cache is touched, so a failure leaves both the cache
    // and the device's binding as they were.
    if (!entry) {
        ID9VertexDeclaration* declaration = DxFvfCreateDeclaration(context, fvf);
        if (!declaration)
            return;
        if (context->declCount == context->declAlloc) {
            uint32_t alloc = context->declAlloc ? context->declAlloc * 2 : 8;
            context->decls = static_cast<DxFvfDecl*>(
                MemRealloc(context->decls, sizeof(DxFvfDecl) * alloc, 0, MEM_HERE));
            context->declAlloc = alloc;
        }
        // Taken after any reallocation, since growing may move the array.
        entry = &context->decls[context->declCount++];
        entry->fvf = fvf;
        entry->declaration = declaration;
    }
    DX_CHECK(context->device->SetVertexDeclaration(entry->declaration));
}

// Clearing the pointer and both counts lets a later DxFvfSet start again from an empty cache.
void DxFvfReleaseDeclarations(DxDeviceContext* context) {
    for (uint32_t i = 0; i < context->declCount; ++i)
        context->decls[i].declaration->Release();
    MemFree(context->decls);
    context->decls = nullptr;
    context->declCount = 0;
    context->declAlloc = 0;
}
