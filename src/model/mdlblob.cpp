/*
 * Writes a material description as bytes: a signature and version, then two tagged chunks, the
 * header and the layer list. Each chunk is filled in its own array first, because its byte count
 * is written ahead of its data.
 */
#include "model/mdlblob.h"

#include "gr/materialfile.h"

namespace {

// Stores the low byte first by shifting, so the bytes do not depend on the machine's byte order.
void BlobPut32(CArray<uint8_t>* out, uint32_t v) {
    const unsigned at = out->Count();
    out->SetCount(at + 4);
    for (unsigned i = 0; i < 4; ++i)
        (*out)[at + i] = uint8_t(v >> (8 * i));
}

void BlobPutChunk(CArray<uint8_t>* out, uint32_t tag, const CArray<uint8_t>& data) {
    BlobPut32(out, tag);
    BlobPut32(out, data.Count());
    for (uint8_t b : data)
        out->Add(b);
}

} // namespace

void ModelBlobBuild(const ModelBlobDesc& d, CArray<uint8_t>* out) {
    out->SetCount(0);
    BlobPut32(out, GR_MATERIAL_FILE_SIGNATURE);
    BlobPut32(out, GR_MATERIAL_FILE_VERSION);
    CArray<uint8_t> grmt{32};
    grmt.Add(d.textureCount); // coordinate sets in use: one per texture at most
    grmt.Add(d.textureCount);
    grmt.Add(d.texTransformRange);
    grmt.Add(d.sortClass);
    grmt.Add(uint8_t(d.flags));
    grmt.Add(uint8_t(d.flags >> 8));
    grmt.Add(0); // no cube textures
    grmt.Add(0);
    // One bit per texture in use: 2 textures give binary 11, none gives 0.
    const uint32_t useMask = d.textureCount ? (1u << d.textureCount) - 1 : 0;
    for (unsigned k = 0; k < 4; ++k)
        BlobPut32(&grmt, useMask);
    BlobPutChunk(out, GR_MATERIAL_CHUNK_GRMT, grmt);
    // The layer list: count, five self-relative array positions, then the arrays.
    CArray<uint8_t> grsn{64};
    const uint32_t n = d.layerCount;
    BlobPut32(&grsn, n);
    // Each position counts from its own field, at byte 4 + 4k, to array k, at byte 24 + 4nk. With
    // n = 2 and k = 1 the field at byte 8 holds 24, and the array starts at byte 32.
    for (uint32_t k = 0; k < 5; ++k)
        BlobPut32(&grsn, 24 + 4 * n * k - (4 + 4 * k));
    for (uint32_t i = 0; i < n; ++i)
        BlobPut32(&grsn, d.layers[i].op);
    for (uint32_t i = 0; i < n; ++i)
        BlobPut32(&grsn, uint32_t(d.layers[i].texArray));
    for (uint32_t i = 0; i < n; ++i)
        BlobPut32(&grsn, uint32_t(d.layers[i].texTransform));
    for (uint32_t i = 0; i < n; ++i)
        BlobPut32(&grsn, d.layers[i].flags);
    for (uint32_t i = 0; i < n; ++i)
        BlobPut32(&grsn, d.layers[i].texIndex);
    BlobPutChunk(out, GR_MATERIAL_CHUNK_GRSN, grsn);
}
