/*
 * Builds indexed geosets, hands them out through handles and reads them back for merging, bounds
 * and the back end. BuildData checks and gathers the caller's arrays into a reference-counted
 * record; a CIGrGeoset points at that record and keeps its own copy of two of its counts. A change
 * of indices goes through CopyData, which makes a fresh record that SetData puts in place before
 * the old one is released and the id invalidated. The back end finds a geoset by its id, through
 * the two procedures that IGrGeosetInstall registers.
 */
#include "gr/geoset.h"

#include "gr/grdevice.h"
#include "gr/vertex.h"
#include "gr/vertexconv.h"

#include "base/rtl/err.h"
#include "base/rtl/mem.h"
#include "base/rtl/prop.h"

namespace {

// The position comes first in a vertex and takes three floats, 3 * 4 = 12 bytes; the group word
// follows it.
constexpr uint32_t GROUP_WORD_OFFSET = 12;

// The caller's block when owned (it must hold the count), else a copy.
template <class T> T* TakeBlock(const T* source, uint32_t count, size_t elementBytes, bool own) {
    const size_t bytes = size_t(count) * elementBytes;
    if (own) {
        // The record later frees an owned block with MemFree, so it must come from MemAlloc. 30
        // indices need a block of at least 60 bytes.
        ASSERTMSG(!count || (source && MemSize(source) >= bytes), "m_alloc >= m_count");
        return const_cast<T*>(source);
    }
    // An empty list is stored as null, and the source may then be null too.
    if (!count)
        return nullptr;
    ASSERT(source);
    T* block = static_cast<T*>(MemAlloc(bytes, 0, MEM_HERE));
    MemCopy(block, source, bytes);
    return block;
}

// Returns a record with one reference, which the caller passes on to a CIGrGeoset. Only the two
// own flags are looked at, each for its own block.
CIGrGeosetData* BuildData(uint32_t vertexCount, uint32_t vertexFvf, const void* vertices,
                          uint32_t indexCount, const uint16_t* indices, uint32_t groupCount,
                          const uint32_t* groupTransformCount, uint32_t transformIndexCount,
                          const uint32_t* groupTransforms, uint32_t flags) {
    ASSERTMSG((groupCount <= 1) || (vertexFvf & GR_FVF_GROUP),
              "(groupCount <= 1) || (vertexFvf & GR_FVF_GROUP)");
    // The fixed offset of the group word also relies on the position being there.
    ASSERTMSG(vertexFvf & GR_FVF_POSITION, "vertexFvf & GR_FVF_POSITION");
    auto* geo = new CIGrGeosetData;
    geo->AddRef();
    geo->m_vertexFvf = vertexFvf;
    geo->m_vertexCount = vertexCount;
    geo->m_activeVertexCount = vertexCount;
    geo->m_vertexSize = GrFvfGetVertexSize(vertexFvf);
    geo->m_vertices = TakeBlock(static_cast<const uint8_t*>(vertices), vertexCount,
                                geo->m_vertexSize, flags & GR_GEOSET_OWN_VERTICES);
    geo->m_indices =
        TakeBlock(indices, indexCount, sizeof(uint16_t), flags & GR_GEOSET_OWN_INDICES);
    geo->m_indexCount = indexCount;

    // Zero groups means one, so later code can count on group 0.
    if (!groupCount)
        groupCount = 1;
    geo->m_groupCount = groupCount;
    geo->m_groupVertexCount.SetCount(groupCount);
    for (uint32_t& count : geo->m_groupVertexCount)
        count = 0;
    // Vertices per group are counted from the group words, and a group without vertices keeps 0.
    if ((vertexFvf & GR_FVF_GROUP) && vertexCount) {
        for (uint32_t v = 0; v < vertexCount; ++v) {
            uint32_t group;
            // Copied out bytewise, since the vertices are held as plain bytes of a run-time size.
            MemCopy(&group, geo->m_vertices + size_t(v) * geo->m_vertexSize + GROUP_WORD_OFFSET,
                    sizeof group);
            // Must come before the increment, which would otherwise write outside the array.
            ASSERTMSG(group < groupCount, "group < groupCount");
            ++geo->m_groupVertexCount[group];
        }
    } else {
        // Also reached with a group word but no vertices, so an empty geoset can have only one
        // group.
        ASSERTMSG(groupCount == 1, "groupCount == 1");
        geo->m_groupVertexCount[0] = vertexCount;
    }

    geo->m_groupTransformCount.SetCount(groupCount);
    for (uint32_t group = 0; group < groupCount; ++group) {
        // Without an array each group uses one transform; a given count of 0 is refused.
        geo->m_groupTransformCount[group] = groupTransformCount ? groupTransformCount[group] : 1;
        ASSERTMSG(geo->m_groupTransformCount[group], "geo->groupTransformCount[group]");
    }
    // There is at least one slot number per group, and extra ones are kept: 2 slots for 1 group
    // give n = 2. A given groupTransforms must hold n entries.
    const uint32_t n = transformIndexCount > groupCount ? transformIndexCount : groupCount;
    geo->m_groupTransforms.SetCount(n);
    uint32_t largest = 0;
    for (uint32_t i = 0; i < n; ++i) {
        geo->m_groupTransforms[i] = groupTransforms ? groupTransforms[i] : 0;
        if (geo->m_groupTransforms[i] > largest)
            largest = geo->m_groupTransforms[i];
    }
    // Slot numbers start at 0, so the count is the highest one plus 1, gaps included: slots 5, 1
    // and 3 give 6.
    geo->m_transformCount = largest + 1;
    return geo;
}

// A full copy of the data with the given indices.
CIGrGeosetData* CopyData(const CIGrGeosetData& source, uint32_t indexCount, const uint16_t* indices,
                         uint32_t flags) {
    auto* geo = new CIGrGeosetData;
    geo->AddRef();
    geo->m_groupCount = source.m_groupCount;
    geo->m_activeVertexCount = source.m_activeVertexCount;
    geo->m_vertexFvf = source.m_vertexFvf;
    geo->m_vertexCount = source.m_vertexCount;
    geo->m_vertexSize = source.m_vertexSize;
    geo->m_transformCount = source.m_transformCount;
    // Copied even when the indices are taken over, because each record frees its own vertex block.
    geo->m_vertices =
        TakeBlock(source.m_vertices, source.m_vertexCount, source.m_vertexSize, false);
    geo->m_groupVertexCount.CopyConstruct(source.m_groupVertexCount);
    geo->m_groupTransformCount.CopyConstruct(source.m_groupTransformCount);
    geo->m_groupTransforms.CopyConstruct(source.m_groupTransforms);
    geo->m_indices =
        TakeBlock(indices, indexCount, sizeof(uint16_t), flags & GR_GEOSET_OWN_INDICES);
    geo->m_indexCount = indexCount;
    return geo;
}

// Expects a geoset with the one reference its creator added, and gives that reference up once the
// handle exists.
HGrGeoset MakeHandle(CIGrGeoset* geoset) {
    HGrGeoset handle = HandleCreate(geoset, "HGrGeoset", GR_KEY_GEOMETRY, nullptr, nullptr);
    geoset->Release(); // the handle holds it now
    return handle;
}

CIGrGeoset* FromId(uint32_t id) {
    return IGrIdDerefT<CIGrGeoset>(DDI_ID_GEOSET, id);
}

// destVertices points at the geoset's own first vertex in the merged buffer, not at the start of
// the buffer; no vertex offset is added here.
void WriteTexCoord(CIGrGeoset* geoset, void* destVertices, uint32_t destFvf, uint32_t destStride,
                   const Coord2f& uv, uint32_t texCoord) {
    const unsigned texCount = GR_FVF_TEXCOORD_COUNT(destFvf);
    ASSERTMSG(texCoord < texCount, "texCoord < texCount");
    const CIGrGeosetData* geo = geoset->m_data;
    // Sets are numbered from 0, so having set texCoord takes texCoord + 1 sets. The values already
    // there are then left alone.
    if (GR_FVF_TEXCOORD_COUNT(geo->m_vertexFvf) >= texCoord + 1)
        return;
    // The set's offset in the destination: everything before the texture coordinates, then
    // the earlier sets.
    const uint32_t offset = GrFvfGetVertexSize(destFvf & ~GR_FVF_TEXCOORD_MASK) + 8 * texCoord;
    // A set is two floats, 8 bytes. With a position and one set, set 0 lies at offset 12 and the
    // stride is 20.
    auto* dest = static_cast<uint8_t*>(destVertices) + offset;
    for (uint32_t v = 0; v < geo->m_vertexCount; ++v)
        MemCopy(dest + size_t(v) * destStride, &uv, sizeof uv);
}

} // namespace

// Blocks taken from the caller and blocks copied by TakeBlock are freed alike, so a caller must
// not free a block it has given away.
CIGrGeosetData::~CIGrGeosetData() {
    MemFree(m_vertices);
    MemFree(m_indices);
}

// Takes over the caller's reference to the record without adding one; the destructor releases it.
CIGrGeoset::CIGrGeoset(CIGrGeosetData* data) : CIGrIdObject(DDI_ID_GEOSET) {
    SetData(data);
}

// The counts are copied only here, so a record must have its final values before it is passed in.
void CIGrGeoset::SetData(CIGrGeosetData* data) {
    m_data = data;
    m_indexCount = data->m_indexCount;
    m_activeVertexCount = data->m_activeVertexCount;
}

CIGrGeoset::~CIGrGeoset() {
    m_data->Release();
}

HGrGeoset GrGeosetCreate(uint32_t vertexCount, uint32_t vertexFvf, const void* vertices,
                         uint32_t indexCount, const uint16_t* indices, uint32_t flags) {
    return MakeHandle(
        IGrGeosetCreate(vertexCount, vertexFvf, vertices, indexCount, indices, flags));
}

HGrGeoset GrGeosetCreateGroups(uint32_t vertexCount, uint32_t vertexFvf, const void* vertices,
                               uint32_t indexCount, const uint16_t* indices, uint32_t groupCount,
                               const uint32_t* groupTransformCount, uint32_t transformIndexCount,
                               const uint32_t* groupTransforms, uint32_t flags) {
    CIGrGeosetData* data =
        BuildData(vertexCount, vertexFvf, vertices, indexCount, indices, groupCount,
                  groupTransformCount, transformIndexCount, groupTransforms, flags);
    auto* geoset = new CIGrGeoset(data);
    geoset->AddRef();
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    return MakeHandle(geoset);
}

HGrGeoset GrGeosetDuplicate(HGrGeoset source, uint32_t indexCount, const uint16_t* indices,
                            uint32_t flags) {
    // Looked up as the base type, so that the null and type checks run before the cast to
    // CIGrGeoset.
    auto* sourcePtr = static_cast<CIGrIdObject*>(HandleGetObject(source, GR_KEY_GEOMETRY));
    ASSERTMSG(sourcePtr, "sourcePtr");
    IGrIdCheckType(sourcePtr, DDI_ID_GEOSET);
    const CIGrGeosetData& data = *static_cast<CIGrGeoset*>(sourcePtr)->m_data;
    auto* geoset = new CIGrGeoset(CopyData(data, indexCount, indices, flags));
    geoset->AddRef();
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    return MakeHandle(geoset);
}

// Swaps the record under the same geoset, so its handles and id stay valid. Pointers obtained
// earlier from the old record must not be used afterwards.
void GrGeosetSetIndices(HGrGeoset handle, uint32_t indexCount, const uint16_t* indices,
                        uint32_t activeVertexCount, uint32_t flags) {
    CIGrGeoset* geoset = IGrGeosetFromHandle(handle);
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    CIGrGeosetData* old = geoset->m_data;
    CIGrGeosetData* data = CopyData(*old, indexCount, indices, flags);
    ASSERTMSG(activeVertexCount <= data->m_vertexCount, "activeVertexCount <= vertexCount");
    data->m_activeVertexCount = activeVertexCount;
    // The groups that the active vertices reach.
    const uint32_t groups = data->m_groupVertexCount.Count();
    uint32_t sum = 0;
    // The limit is the full array, not the old m_groupCount, so a larger active count brings back
    // groups cut off earlier. With three groups of 10 vertices, 15 active ones give sums 10 and
    // 20, hence 2 groups. Exactly 10 also gives 2, as the comparison is strict, and 30 keeps all
    // 3.
    data->m_groupCount = groups;
    for (uint32_t k = 1; k <= groups; ++k) {
        sum += data->m_groupVertexCount[k - 1];
        if (sum > activeVertexCount) {
            data->m_groupCount = k;
            break;
        }
    }
    // The new record goes in before the old one is released, so m_data does not dangle. The id is
    // invalidated last, so that a later read by the back end gets the new indices.
    geoset->SetData(data);
    old->Release();
    GrIdInvalidate(DDI_ID_GEOSET, geoset->m_id);
}

// The caller owns the returned reference and must release it; no handle is made.
CIGrGeoset* IGrGeosetCreate(uint32_t vertexCount, uint32_t vertexFvf, const void* vertices,
                            uint32_t indexCount, const uint16_t* indices, uint32_t flags) {
    CIGrGeosetData* data = BuildData(vertexCount, vertexFvf, vertices, indexCount, indices, 1,
                                     nullptr, 0, nullptr, flags);
    auto* geoset = new CIGrGeoset(data);
    geoset->AddRef();
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    return geoset;
}

CIGrGeoset* IGrGeosetFromHandle(HGrGeoset geoset) {
    return IGrIdFromHandleT<CIGrGeoset>(geoset, GR_KEY_GEOMETRY, DDI_ID_GEOSET);
}

uint32_t IGrGeosetGetGroupCount(CIGrGeoset* geoset) {
    return geoset->m_data->m_groupCount;
}
uint32_t IGrGeosetGetId(CIGrGeoset* geoset) {
    return geoset->m_id;
}
uint32_t IGrGeosetGetIndexCount(CIGrGeoset* geoset) {
    return geoset->m_indexCount;
}
uint32_t IGrGeosetGetTransformCount(CIGrGeoset* geoset) {
    return geoset->m_data->m_transformCount;
}
uint32_t IGrGeosetGetVertexCount(CIGrGeoset* geoset) {
    return geoset->m_activeVertexCount;
}

// Both results point into the current record and last only until the indices are replaced.
void IGrGeosetGetGroupTransforms(CIGrGeoset* geoset, const CArray<uint32_t>** counts,
                                 const CArray<uint32_t>** slots) {
    *counts = &geoset->m_data->m_groupTransformCount;
    *slots = &geoset->m_data->m_groupTransforms;
}

// Needs room for m_groupCount bounds and relies on the vertices being stored in group order.
// Counts of 2, 0 and 3 make the groups start at vertices 0, 2 and 2.
void IGrGeosetGetGroupBounds(CIGrGeoset* geoset, GrBound* bounds) {
    const CIGrGeosetData* geo = geoset->m_data;
    uint32_t first = 0;
    for (uint32_t group = 0; group < geo->m_groupCount; ++group) {
        const uint32_t count = geo->m_groupVertexCount[group];
        GrBoundsFromPoints(&bounds[group], count,
                           geo->m_vertices + size_t(first) * geo->m_vertexSize, geo->m_vertexSize);
        first += count;
    }
}

void IGrGeosetAppend(CIGrGeoset* geoset, void* destVertices, uint32_t destFvf,
                     uint16_t* destIndices, uint32_t* vertexOffset, uint32_t* indexOffset,
                     const GrMatrix* worldMatrix, const GrMatrix* textureMatrix) {
    const CIGrGeosetData* geo = geoset->m_data;
    // Merged indices are 16-bit: a wrapped offset would point the triangles at other vertices.
    ASSERTMSG(*vertexOffset + geo->m_vertexCount <= 0x10000,
              "vertexOffset + vertexCount <= 0x10000");
    // Converts the whole vertex array, not just the active part, which keeps the indices valid
    // after a plain shift.
    ConvertFvf(destVertices, *vertexOffset, destFvf, geo->m_vertices, geo->m_vertexFvf,
               geo->m_vertexCount, worldMatrix, worldMatrix != nullptr);
    // Works on the converted vertices in the destination, so the source record stays unchanged.
    if (GR_FVF_TEXCOORD_COUNT(destFvf) && textureMatrix)
        GrFvfTransformTexCoords(destVertices, *vertexOffset, destFvf, 0, geo->m_vertexCount,
                                *textureMatrix);
    // With 4 vertices already merged, index 1 becomes 5. Both offsets move on only afterwards,
    // ready for the next geoset.
    for (uint32_t i = 0; i < geo->m_indexCount; ++i)
        destIndices[*indexOffset + i] = uint16_t(geo->m_indices[i] + *vertexOffset);
    *vertexOffset += geo->m_vertexCount;
    *indexOffset += geo->m_indexCount;
}

void IGrGeosetFillTexCoord(CIGrGeoset* geoset, void* destVertices, uint32_t destFvf,
                           uint32_t destStride, const Coord2f& uv, uint32_t texCoord) {
    WriteTexCoord(geoset, destVertices, destFvf, destStride, uv, texCoord);
}

void IGrGeosetClearTexCoord(CIGrGeoset* geoset, void* destVertices, uint32_t destFvf,
                            uint32_t destStride, uint32_t texCoord) {
    WriteTexCoord(geoset, destVertices, destFvf, destStride, Coord2f{0, 0}, texCoord);
}

void IGrGeosetGetIndices(uint32_t id, uint32_t* indexCount, const uint16_t** indices,
                         uint32_t* activeVertexCount) {
    const CIGrGeosetData* geo = FromId(id)->m_data;
    *indexCount = geo->m_indexCount;
    *indices = geo->m_indices;
    *activeVertexCount = geo->m_activeVertexCount;
}

// Gives the full vertex count, while IGrGeosetGetIndices reports the active one.
void IGrGeosetGetVertices(uint32_t id, uint32_t* vertexCount, const void** vertices,
                          uint32_t* vertexFvf) {
    const CIGrGeosetData* geo = FromId(id)->m_data;
    *vertexCount = geo->m_vertexCount;
    *vertices = geo->m_vertices;
    *vertexFvf = geo->m_vertexFvf;
}

// The casts drop the parameter types, so a caller must cast back to the exact signature; the
// compiler will not notice if only one side changes.
void IGrGeosetInstall() {
    GrServicesRegister(GR_SERVICE_GEOSET_GET_INDICES,
                       reinterpret_cast<GrServiceProc>(IGrGeosetGetIndices));
    GrServicesRegister(GR_SERVICE_GEOSET_GET_VERTICES,
                       reinterpret_cast<GrServiceProc>(IGrGeosetGetVertices));
}

