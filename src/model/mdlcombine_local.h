// The working records of one combine call, shared by the material pass and the geometry pass.
#pragma once

#include "model/mdlcombine.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace MdlCombine {

struct CopyVertex;
struct SeamVertex;

// A skin group of one combination: up to four transforms, ascending.
struct GroupData {
    uint32_t flags = 0; // 1: skins a vertex run; 2: a cloth or a geoset names it
    int32_t index = -1;
    uint32_t transformCount = 0;
    uint32_t transforms[MDL_COMBINE_MAX_TRANSFORM_IDS] = {};
    std::vector<CopyVertex*> copies;
};

struct GroupTable {
    std::unordered_multimap<uint32_t, GroupData*> byKey;
    std::vector<std::unique_ptr<GroupData>> order;
    uint32_t transformTotal = 0;
};

// A run of source vertices of one geoset, copied as a block.
struct CopyVertex {
    uint32_t vertexCount = 0;
    const uint8_t* first = nullptr;
    uint32_t index = 0;  // of the first vertex in its geoset
    uint32_t geoset = 0; // within the combination
    SeamVertex* seamVert = nullptr;
};

struct ComboSet;

struct SeamCopyCmd {
    CopyVertex* cv = nullptr;
    std::vector<CopyVertex*> verts; // welded onto cv
    GroupData* group = nullptr;
    ComboSet* combo = nullptr;
};

struct SeamVertex {
    uint32_t key0 = 0, key1 = 0;
    float position[3] = {};
    float normal[3] = {};
    std::vector<SeamCopyCmd*> cmds;
    std::vector<GroupData*> groups;
};

struct PartGeoset {
    const ModelGeometry* part = nullptr;
    const MdlGeoset* head = nullptr;
    std::vector<GroupData*> groups;
    std::vector<uint32_t> vertexMap;
};

struct PartCloth {
    const ModelGeometry* part = nullptr;
    uint32_t offset = 0; // of its record in the part's chunk
    uint32_t bytes = 0;
};

struct PartCloud {
    const ModelGeometry* part = nullptr;
    const uint8_t* record = nullptr;   // 88 bytes
    const uint8_t* emitters = nullptr; // its emitters, 80 bytes each
    const uint8_t* planes = nullptr;   // its planes, 16 bytes each
    const uint8_t* drags = nullptr;
    const uint8_t* types = nullptr;
};

struct ComboSet {
    uint32_t mtlType = 0; // 0 layered, 1 binary
    const ModelGeometry* part = nullptr;
    unsigned mtlIndex = 0; // within its type in the part
    int32_t comboIndex = -1;
    uint32_t visTrack = 0;
    uint32_t hmatPathIndex = 0;
    uint32_t texCoordCount = 0;
    unsigned texCount = 0; // stages or textures
    uint32_t texPathIndex[MDL_COMBINE_MAX_STAGES] = {};
    uint8_t texRefs[MDL_COMBINE_MAX_STAGES] = {};
    bool hasPath[MDL_COMBINE_MAX_STAGES] = {};
    uint32_t fvf = 0, vertexSize = 0;
    uint32_t vertexCount = 0;
    uint32_t indexCounts[3] = {};
    std::vector<PartGeoset> geosets;
    std::vector<PartCloth> cloths;
    std::vector<PartCloud> clouds;
    GroupTable groups;
    std::vector<std::vector<GroupData*>> clothGroups;
    std::vector<uint8_t> verts;
    std::vector<uint16_t> tris[3];
    int32_t geosetNumber = -1;
};

struct TransformRemap {
    uint32_t usage = 0; // 0 unused, 1 used by geometry, 2 only as an ancestor or anchor
    int32_t newTransform = -1;
    int32_t matrix = -1;
    uint32_t actionPtCount = 0;
};

struct Table {
    ModelGeometry* combined = nullptr;
    const ModelSkeleton* skeleton = nullptr;
    std::vector<std::unique_ptr<ComboSet>> combos;
    std::unordered_multimap<uint32_t, ComboSet*> comboByKey;
    std::vector<TransformRemap> remap;
    std::vector<std::unique_ptr<SeamVertex>> seams;
    std::unordered_multimap<uint32_t, SeamVertex*> seamByKey;
    std::vector<std::unique_ptr<CopyVertex>> copies;
    std::vector<std::unique_ptr<SeamCopyCmd>> seamCmds;
    bool failed = false;
};

// Logs the first reason a combine is refused; the call then leaves everything as it was.
bool Refuse(Table* t, const char* what);
GroupData* FindGroup(GroupTable* table, const uint32_t* transforms, uint32_t count);
// Marks a transform used by geometry; false for one the skeleton does not have.
bool MarkUsed(Table* t, uint32_t transform);

// The geometry pass, in the order the driver calls it.
bool CombineSkinGroups(Table* t);
bool CombineVertexRuns(Table* t);
void CombineSeamSkinning(Table* t);
void CombineNumberGroups(Table* t);
bool CombineCopyVertices(Table* t);
// Creates the geosets of the combinations with vertices: three handles per geoset, finest
// first, into `geosets`; the records they were made from go to `records`.
bool CombineCreateGeosets(Table* t, CArray<HANDLE>* geosets, CArray<MdlGeoset>* records,
                          CArray<uint8_t>* chunk);

} // namespace MdlCombine
