/*
 * Holds the bits of cube textures, six faces with a chain of levels each, in a reference-counted
 * object that textures own. GrTextureCubeCreate fills such an object through SetBits and wraps it
 * in a texture and a handle. GetUploadInfo reports size and levels, first loading from an open
 * file if the data is not ready, and DdiTextureCubeBlt converts one face and level at a time into
 * the caller's memory. While there are no bits, a 4 by 4 DXT1 placeholder takes their place,
 * except for render targets.
 */
#include "gr/cubetex.h"

#include "base/rtl/err.h"
#include "base/rtl/mem.h"
#include "img/imgblt.h"
#include "img/imgfmt.h"
#include "img/imgmem.h"
#include "img/imgmip.h"
#include "gr/teximage.h"
#include "gr/texture_local.h"

namespace {

constexpr uint32_t FACES = 6;
uint32_t s_cubeCount = 0;

// Shifting a 32-bit value by 32 or more is undefined, so such levels go straight to 0 and then to
// 1. A 16 by 4 image at level 3 gives 2 by 1.
Coord2u LevelDims(Coord2u dims, uint32_t level) {
    Coord2u d = {level < 32 ? dims.x >> level : 0, level < 32 ? dims.y >> level : 0};
    return {d.x ? d.x : 1, d.y ? d.y : 1};
}

} // namespace

// GR_FORMATS is outside the valid formats and marks that none has been set yet.
CIGrTextureCubeData::CIGrTextureCubeData(uint32_t flags)
    : m_flags(IGrTextureDeriveFlags(flags)), m_format(GR_FORMATS) {
    ++s_cubeCount;
}

CIGrTextureCubeData::~CIGrTextureCubeData() {
    // A single free releases all faces and levels, so the whole cube must be one allocation,
    // adopted or not.
    MemFree(m_bits);
    if (m_file)
        IGrTextureFileDestroy(m_file);
    ASSERTMSG(s_cubeCount, "s_textureCubeCount");
    --s_cubeCount;
}

// Without GR_TEXTURE_ENABLE_MODIFICATION the data can have only one owner at a time. Each owner
// holds a reference, which RemoveOwner gives back.
void CIGrTextureCubeData::AddOwner(CIGrTexture* texture, bool readOnly) {
    if (!(m_flags & GR_TEXTURE_ENABLE_MODIFICATION))
        ASSERTMSG(!m_ownerCount, "!m_ownerCount");
    AddRef();
    ++m_ownerCount;
    if (readOnly) {
        ASSERTMSG(!m_readOnlyTexture, "!m_readOnlyTexture");
        m_readOnlyTexture = texture;
    }
}

void CIGrTextureCubeData::RemoveOwner(CIGrTexture* texture) {
    if (m_readOnlyTexture == texture)
        m_readOnlyTexture = nullptr;
    ASSERTMSG(m_ownerCount, "m_ownerCount");
    --m_ownerCount;
    // Must come last, as it may drop the final reference and destroy this object.
    Release();
}

CIGrTextureData* CIGrTextureCubeData::Clone(uint32_t) {
    ErrAssertFail("0", __FILE__, __LINE__);
}

// The load comes first because it can change what is reported. Clearing m_changed afterwards lets
// the next change invalidate the texture again.
void CIGrTextureCubeData::GetUploadInfo(Coord2u* dims, uint32_t* levels, uint32_t* flags) {
    if (!m_ready && m_file && IGrTextureFileHasOpenFile(m_file))
        IGrTextureFileLoad(m_file, true, nullptr);
    m_changed = false;
    if (!m_bits && !IsRenderTarget()) {
        *dims = {4, 4};
        *levels = 1;
    } else {
        *dims = m_dims;
        *levels = m_levels;
    }
    *flags = m_flags;
}

// Uses the same condition as GetUploadInfo, so the format matches the reported size.
uint32_t CIGrTextureCubeData::GetFormat() {
    return m_bits || IsRenderTarget() ? m_format : uint32_t(GR_FORMAT_DXT1);
}

// Takes bits only once. With transfer set, the block is either adopted or freed here, so the
// caller must not use or free it afterwards, even when *rejected comes back true.
void CIGrTextureCubeData::SetBits(uint8_t*** faces, uint32_t format, Coord2u dims,
                                  uint32_t provided, uint32_t requested, bool transfer,
                                  bool* rejected) {
    ASSERTMSG(!m_bits, "!m_bits");
    uint32_t levels = IGrTextureCalcLevels(dims, requested, m_flags);
    // Without a reducer for the format the missing levels cannot be generated, so the chain stops
    // at those provided.
    if (faces && provided < levels && !ImgMipFindReducer(format))
        levels = provided;
    const bool adopt = faces && transfer && ImgMemValidateCube(faces, format, dims, levels);
    if (rejected)
        *rejected = transfer && !adopt;
    m_format = format;
    m_dims = dims;
    m_levels = levels;
    if (adopt) {
        m_bits = faces;
    } else if (faces && !IsRenderTarget()) {
        // Copies only levels that exist on both sides; the rest are generated below.
        m_bits = ImgMemAllocCube(format, dims, levels);
        for (uint32_t face = 0; face < FACES; ++face)
            GrImageBlt(m_bits[face], nullptr, format, faces[face], nullptr, format, dims,
                       provided < levels ? provided : levels, 0);
    }
    // Has to follow the copy, which still reads from this block.
    if (transfer && !adopt)
        MemFree(faces);
    if (m_bits && provided < levels)
        for (uint32_t face = 0; face < FACES; ++face)
            ImgMipGenerate(m_bits[face], format, &m_dims, nullptr, provided, levels);
    m_ready = true;
    // Invalidates once; further changes stay quiet until GetUploadInfo clears the flag.
    if (!m_changed) {
        m_changed = true;
        GrIdInvalidate(DDI_ID_TEXTURE, m_id);
    }
}

void CIGrTextureCubeData::SetPlaceholder() {
    m_valid = false;
    ASSERTMSG(!m_bits, "!m_bits");
    m_format = GR_FORMAT_DXT1;
    m_dims = {4, 4};
    m_levels = (m_flags & GR_TEXTURE_NO_MIPS) ? 1 : ImgCalcLevelCount(m_dims);
    if (!IsRenderTarget()) {
        m_bits = ImgMemAllocCube(m_format, m_dims, m_levels);
        for (uint32_t face = 0; face < FACES; ++face) {
            // Eight bytes are one DXT1 block, which is the whole 4 by 4 top level; the smaller
            // levels are generated from it.
            MemCopy(m_bits[face][0], IGrTextureGetPlaceholder()[0], 8);
            ImgMipGenerate(m_bits[face], m_format, &m_dims, nullptr, 1, m_levels);
        }
    }
    m_ready = true;
    if (!m_changed) {
        m_changed = true;
        GrIdInvalidate(DDI_ID_TEXTURE, m_id);
    }
}

HGrTextureCube GrTextureCubeCreate(uint8_t*** faceBits, uint32_t format, Coord2u dims,
                                   uint32_t levels, uint32_t flags) {
    ASSERTMSG(faceBits, "bits");
    ASSERTMSG(format < GR_FORMATS, "format < GR_FORMATS");
    ASSERTMSG(!(ImgFmtClassify(format) & IMG_FMT_PALETTED),
              "!(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
    ASSERTMSG(!IGrTextureCheckDimsError(dims), "!CIGrTextureCubeData::CheckDimsError(dims)");
    ASSERTMSG(levels, "levels");
    ASSERTMSG(!(flags & GR_TEXTURE_ENABLE_MODIFICATION),
              "!(flags & GR_TEXTURE_ENABLE_MODIFICATION)");
    auto* data = new CIGrTextureCubeData(flags);
    // This reference keeps the data alive until the texture has its own, after which it is
    // released.
    data->AddRef();
    data->SetBits(faceBits, format, dims, levels, levels, flags & GR_TEXTURE_TRANSFER_OWNERSHIP,
                  nullptr);
    CIGrTexture* texture = IGrTextureNew(data, true);
    data->Release();
    return IGrTextureCreateHandle(texture, "HGrTextureCube");
}

void DdiTextureCubeBlt(uint32_t id, uint32_t face, void* destLevel, uint32_t destFormat,
                       uint32_t destPitch, uint32_t level) {
    CIGrTextureData* base = IGrTextureDeref(id);
    ASSERTMSG(base->GetType() == DDI_TEXTURE_CUBE, "data.GetType() == DDI_TEXTURE_CUBE");
    auto* data = static_cast<CIGrTextureCubeData*>(base);
    ASSERTMSG(!data->IsRenderTarget(), "!(m_flags & DDI_TEXTURE_RENDER_TARGET)");
    ASSERTMSG(face < FACES, "face < 6");
    const uint8_t* bits;
    uint32_t format;
    Coord2u dims;
    // A level past the end also falls back to the placeholder instead of reading beyond the chain.
    if (data->m_bits && level < data->m_levels) {
        bits = data->m_bits[face][level];
        format = data->m_format;
        dims = LevelDims(data->m_dims, level);
    } else {
        bits = IGrTextureGetPlaceholder()[0];
        format = GR_FORMAT_DXT1;
        // Levels 0, 1 and 2 come out as 4, 2 and 1 texels wide, and one DXT1 block covers each of
        // them.
        dims = LevelDims({4, 4}, level);
    }
    // ImgBltLevels takes arrays of levels, so the single level is passed as arrays of one.
    uint8_t* to[1] = {static_cast<uint8_t*>(destLevel)};
    const uint8_t* from[1] = {bits};
    ImgBltLevels(to, nullptr, destFormat, &destPitch, from, nullptr, format, nullptr, dims, 1, 0,
                 nullptr);
}

uint32_t IGrTextureCubeGetCount() {
    return s_cubeCount;
}
