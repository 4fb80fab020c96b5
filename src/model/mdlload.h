// Loading model files into their two shared halves, the geometry (chunk 4000) and the skeleton
// (chunk 4001). Each half is parsed once, cached by kind and name, shared by every model of
// that file and kept 125 ms after its last holder lets go, so that a model re-created at once
// does not reparse. A compact stored model is expanded on first use.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/hash.h"
#include "base/rtl/list.h"
#include "base/util/file.h"
#include "model/mdlfile.h"

#include <cstdint>

constexpr unsigned MODEL_PATH_CHARS = 260;
constexpr uint32_t MODEL_UNUSED_EXPIRY_MS = 125;

enum : uint32_t {
    MODEL_DATA_SKELETON = 0,
    MODEL_DATA_GEOMETRY = 1,
};

// The common base of both halves.
struct ModelFileData {
    explicit ModelFileData(uint32_t kind, const char16_t* name);
    virtual ~ModelFileData();
    ModelFileData(const ModelFileData&) = delete;
    ModelFileData& operator=(const ModelFileData&) = delete;

    CHashLink m_hashLink;
    uint32_t m_kind;
    char16_t* m_name; // as given
    uint32_t m_instanceCount = 0;
    CLink m_unusedLink;
    uint32_t m_expiry = 0;
    // The chunk as read; the parse records offsets into it.
    CArray<uint8_t> m_chunk{256};
    bool m_loading = false; // between creation and the end of its load
};

struct ModelMtls;

struct ModelGeometry : ModelFileData {
    explicit ModelGeometry(const char16_t* name) : ModelFileData(MODEL_DATA_GEOMETRY, name) {}
    ~ModelGeometry() override;
    void Clear();
    bool IsLoaded() const { return m_file.geosets.Count() != 0 || m_loaded; }

    uint32_t m_geometryFlags = 0;
    MdlGeometryFile m_file;
    CArray<uint8_t> m_textureNameBytes{64};
    MdlNameList m_textureNames; // 4005
    CArray<uint8_t> m_effectNameBytes{64};
    MdlNameList m_effectNames; // 4013
    bool m_loaded = false;

    // Renderer objects shared by the models of this geometry, made when the first is built.
    CArray<HANDLE> m_baseTexs{8}; // one per texture name, loaded on demand
    HANDLE m_blitBaseTexs[6] = {};
    HANDLE m_blitAltTexs[6] = {};
    CArray<HANDLE> m_mipTexs{8};
    CArray<ModelMtls*> m_lMtls{4}; // material sets, live and unused
    CArray<HANDLE> m_grGeosets{8}; // three per geoset: finest, reduced, lowest
    CArray<HANDLE> m_collisionGeosets{2};
    CArray<int32_t> m_stageXforms{8}; // texture-transform word of each layered stage
    CArray<uint32_t> m_stageFlags{8}; // layer flags of each layered stage as drawn
    bool m_renderBuilt = false;
};

// Frees the renderer objects of a geometry (its data is being freed).
void ModelGeometryReleaseRender(ModelGeometry* geometry);

struct ModelSequenceEvent {
    uint32_t code;
    float time; // seconds
};

struct ModelSequence {
    uint32_t id;
    uint8_t source; // 0 this skeleton, n lineage entry n
    uint32_t start;
    uint32_t end;
    float speed;
    uint32_t loopStart;
    uint32_t eventCount;
    const ModelSequenceEvent* events;
};

struct ModelSkeleton : ModelFileData {
    explicit ModelSkeleton(const char16_t* name);
    ~ModelSkeleton() override;
    void Clear();

    uint32_t m_skeletonFlags = 0;
    MdlBound m_bounds[3];
    MdlSkeletonFile m_file;
    CArray<ModelSequence> m_seqs{16};
    CArray<ModelSequenceEvent> m_events{16};
    CArray<uint8_t> m_soundNameBytes{64};
    MdlNameList m_soundNames; // 4006
    CArray<uint8_t> m_lineageNameBytes{64};
    MdlNameList m_lineageNames; // 4008
    CArray<ModelSkeleton*> m_lineage{8};
    CArray<uint8_t> m_names2Bytes{64};
    MdlNameList m_names2; // 4014
    ModelSkeleton* m_parent = nullptr;

    unsigned SeqCount() const { return m_seqs.Count(); }
};

// Loads the halves whose outputs are given; a half found in the cache is not read again.
// fileOut, when given, receives the opened model file (or null).
void ModelLoadFile(const char16_t* fileName, ModelGeometry** geometryOut,
                   ModelSkeleton** skeletonOut, HFile* fileOut);
// The model's full form: an archive name opens stream 2, expanding stream 0 when that fails.
HFile ModelOpenFile(const char16_t* fileName, uint32_t openFlags);
void ModelPurgeUnused();
// Expands the stored compact form (stream 0) of an archive model into its full streams.
bool ModelExpandStored(uint32_t fileId);
// Whether the geometry half of this file is in the cache (held or waiting).
bool ModelIsGeometryCached(const char16_t* fileName);
// Drops one holder; at zero the half is destroyed now or waits on the unused list.
void ModelReleaseData(ModelFileData* data, bool now);
void ModelAcquireData(ModelFileData* data);
void ModelSetRetainData(uint32_t value);
uint32_t ModelGetRetainData();
// Destroys every unused half (the shutdown and the last model's destruction).
void ModelFlushUnused();
// Halves alive now, cached or waiting (tests).
unsigned ModelDataCount();
// A per-model copy of a loaded skeleton and of its lineage, outside the cache, that a
// composite rewrites when its parts are combined; it holds its parent until destroyed.
ModelSkeleton* ModelDeriveSkeleton(ModelSkeleton* parent);
// Copies the parent's parsed data again (and the lineage's), undoing a combine.
void ModelRederiveSkeleton(ModelSkeleton* derived);
// An empty geometry outside the cache (empty name), for a composite's combined parts.
ModelGeometry* ModelCreateEmptyGeometry();
// Shutdown: destroys every cached half. Halves still held are reported and freed.
void ModelLoadShutdown();
