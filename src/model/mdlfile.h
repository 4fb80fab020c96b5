// The full stored form of model files: chunk ids, the small chunks (name lists, class values,
// path points, collision records, plane sets) and the structural parse of the geometry (4000)
// and skeleton (4001) chunks. A parse checks every count, size and offset against what remains
// and records where each section lies; it returns one of the MDL_LOAD_ codes.
#pragma once

#include "base/rtl/array.h"

#include <cstdint>

enum : uint32_t {
    MODEL_CHUNK_COMPACT_GEOMETRY = 3000,
    MODEL_CHUNK_COMPACT_SKELETON = 3001,
    MODEL_CHUNK_COMPACT_PATH_POINTS = 3002,
    MODEL_CHUNK_COMPACT_TEXTURE_NAMES = 3003,
    MODEL_CHUNK_COMPACT_SOUND_NAMES = 3004,
    MODEL_CHUNK_COMPACT_LINEAGE_FILES = 3005,
    MODEL_CHUNK_COMPACT_EXTRA = 3006,
    MODEL_CHUNK_COMPACT_PLANES = 3007,
    MODEL_CHUNK_COMPACT_EFFECT_NAMES = 3008,
    MODEL_CHUNK_COMPACT_SKELETON_NAMES2 = 3009,
    MODEL_CHUNK_GEOMETRY = 4000,
    MODEL_CHUNK_SKELETON = 4001,
    MODEL_CHUNK_UI_IMAGE = 4003,
    MODEL_CHUNK_PATH_POINTS = 4004,
    MODEL_CHUNK_TEXTURE_NAMES = 4005,
    MODEL_CHUNK_SOUND_NAMES = 4006,
    MODEL_CHUNK_COLLISION_RECORDS = 4007,
    MODEL_CHUNK_LINEAGE_NAMES = 4008,
    MODEL_CHUNK_EXTRA = 4009,
    MODEL_CHUNK_UI_IMAGE2 = 4010,
    MODEL_CHUNK_PLANES = 4011,
    MODEL_CHUNK_CLASS = 4012,
    MODEL_CHUNK_EFFECT_NAMES = 4013,
    MODEL_CHUNK_SKELETON_NAMES2 = 4014,
};

// Archive streams of a model file.
enum : uint8_t {
    MODEL_STREAM_COMPACT = 0,
    MODEL_STREAM_UI_IMAGE = 1,
    MODEL_STREAM_FULL = 2,
    MODEL_STREAM_COLLISION = 11,
    MODEL_STREAM_UI_IMAGE2 = 12,
};

constexpr uint32_t MODEL_VERSION = 38;
constexpr uint32_t MODEL_GEOMETRY_HEADER_BYTES = 84;
constexpr uint32_t MODEL_SKELETON_HEADER_BYTES = 88;
constexpr uint32_t MODEL_MAX_GEOSETS = 254;

// Parse results of the geometry and skeleton chunks.
enum : uint32_t {
    MDL_LOAD_OK = 0,
    MDL_LOAD_HEADER = 3,
    MDL_LOAD_TRAILING = 4, // geometry: bytes after the last section; skeleton: lineage failed
    MDL_LOAD_VERSION = 6,
    MDL_LOAD_SEQUENCES = 8,
    MDL_LOAD_ACTION_POINTS = 9,
    MDL_LOAD_MATERIALS = 11,
    MDL_LOAD_BONES = 12,
    MDL_LOAD_POINT_TRACKS = 13,
    MDL_LOAD_GEOSETS = 14,
    MDL_LOAD_CLOUDS = 15,       // geometry
    MDL_LOAD_SCALE_CURVES = 15, // skeleton
    MDL_LOAD_CLOTHS = 16,
    MDL_LOAD_WEIGHTS = 17,
    MDL_LOAD_MATERIAL_CURVES = 18,
    MDL_LOAD_BOUNDS = 19,
    MDL_LOAD_LIGHTS = 20,
    MDL_LOAD_EVENTS = 23,
    MDL_LOAD_SOUND_EVENTS = 25,
    MDL_LOAD_LIGHTNING = 27,
    MDL_LOAD_VISIBILITY = 28,
    MDL_LOAD_STREAKS = 29,
    MDL_LOAD_CURVE_SET2 = 30,
    MDL_LOAD_CURVE_SET3 = 31,
    MDL_LOAD_CURVE_SET4 = 32,
    MDL_LOAD_DEFORMERS = 33,
    MDL_LOAD_KEY_TABLE = 34,
};

enum : uint32_t {
    MODEL_GEOMETRY_FLAG_NULL_BONE = 0x1,
    MODEL_GEOMETRY_FLAG_HAS_EFFECTS = 0x2,
    MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM = 0x4,
    MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM = 0x8,
    MODEL_GEOMETRY_FLAG_COMBINED = 0x10,
    MODEL_GEOMETRY_FLAG_FILE_0x1000 = 0x20,
    MODEL_GEOMETRY_FLAG_FROM_PATH = 0x40,
};

// Bits of the skeleton class flags (header offset 28) that say how a linked model is drawn.
enum : uint32_t {
    MODEL_CLASS_DRAWN_ON_HIDDEN_POINT = 0x4,
    MODEL_CLASS_AT_PARENT_POSITION = 0x40,
    MODEL_CLASS_PARENT_ORIENTED = 0x80,
    MODEL_CLASS_HIDDEN_WITH_CLOUDS = 0xF2,
};

enum : uint32_t {
    MODEL_SKELETON_FLAG_IMPOSTOR = 0x1,
    MODEL_SKELETON_FLAG_ANIMATED = 0x2,
    MODEL_SKELETON_FLAG_FILE_BIT0 = 0x4,
};

enum : uint8_t {
    MODEL_FLAG_SINGLE_POINT = 0x1,
    MODEL_FLAG_COLLISION_END = 0x2,
};

constexpr uint8_t MDL_BLIT_NONE = 6;

// ---------------------------------------------------------------------------------------------
// Small chunks

// A name list: u32 count, then count zero-terminated UTF-16 strings. Too short or cut off
// counts as absent (count 0).
struct MdlNameList {
    const uint8_t* data = nullptr; // the chunk
    CArray<uint32_t> offsets;      // byte offset of each name in the chunk
    unsigned Count() const { return offsets.Count(); }
};
void MdlNameListParse(const void* chunk, uint32_t bytes, MdlNameList* list);
// Copies name `index`, cut to capacity characters and terminated; returns its full length.
unsigned MdlNameListGet(const MdlNameList& list, unsigned index, char16_t* dest, unsigned capacity);

struct MdlClass {
    uint32_t classFlags;
    uint32_t classValue;
};
bool MdlParseClass(const void* chunk, uint32_t bytes, MdlClass* out);

// Path points (4004) and collision records (4007): the records in place, 16 bytes each.
struct MdlRecords16 {
    const uint8_t* records = nullptr;
    uint32_t count = 0;
};
bool MdlParsePathPoints(const void* chunk, uint32_t bytes, MdlRecords16* out);
bool MdlParseCollisionRecords(const void* chunk, uint32_t bytes, MdlRecords16* out);

struct MdlPlaneSet {
    uint32_t kind;
    uint32_t flags; // the kind's flag word
    uint32_t planeCount;
    const uint8_t* planes; // planeCount x four f32
};
// False for a bad version, a set that does not fit or an unknown kind.
bool MdlParsePlanes(const void* chunk, uint32_t bytes, CArray<MdlPlaneSet>* sets);
// The flag word of a plane-set kind, or 0 for an unknown kind.
uint32_t MdlPlaneKindToFlags(uint32_t kind);

// ---------------------------------------------------------------------------------------------
// Conversions of stored material fields

uint32_t MdlConvertTexFlags(uint32_t stored);
uint8_t MdlConvertBlendOp(uint32_t stored);
uint8_t MdlConvertShaderKind(uint8_t stored);
// Blit slot 0-5 or MDL_BLIT_NONE, from a stored blit word and the stage's texture ref.
uint8_t MdlConvertBlitSlot(uint8_t blitWord, uint8_t texRef);
uint32_t MdlMaterialRenderFlags(uint8_t flags);
uint32_t MdlMaterialSortFlags(uint8_t flags);
// Seconds to ticks of 1/100000 s, truncated toward zero.
int32_t MdlSecondsToTicks(float seconds);

// ---------------------------------------------------------------------------------------------
// Geometry chunk

struct MdlStage {
    uint32_t texFlags; // converted
    int8_t texCoordSource;
    uint32_t transformKey;
    uint8_t blendOp; // converted
    uint8_t texRef;
    uint8_t blitSlot; // 0-5 or MDL_BLIT_NONE
    uint8_t blitPaired;
};

struct MdlLayeredMtl {
    uint8_t flags;
    uint8_t shaderKind; // converted; the renderer sort class of its materials
    uint8_t pixelShader;
    uint8_t stageCount;
    uint32_t animKey;
    uint32_t firstStage;
    uint32_t renderFlags;
    uint32_t sortFlags; // 0x8: a particle material, whose textures load without mips
};

struct MdlBinaryTex {
    uint32_t flags; // converted from the low byte
    uint8_t texRef;
    uint8_t blitSlot;
    uint8_t blitPaired;
};

struct MdlBinaryConst {
    uint32_t key;
    uint32_t value;
    uint32_t nameOffset; // of the zero-terminated name in the chunk
};

struct MdlBinaryMtl {
    uint8_t flags;
    uint8_t fileIndex;
    uint8_t texCount;
    uint8_t constCount;
    uint8_t uvAnimCount;
    uint32_t animKey;
    uint32_t firstTex;
    uint32_t firstConst;
    uint32_t renderFlags;
    uint32_t sortFlags;
};

struct MdlGeoset {
    uint32_t offset; // of the 36-byte head in the chunk
    uint16_t material;
    uint16_t flags;
    uint32_t indexCount[3];
    uint32_t indexOffset[3]; // level 1 and 2 may share the offset of the level before
    uint32_t vertexCount;
    uint32_t grFvf;
    uint32_t vertexSize;
    uint32_t vertexOffset;
    uint32_t groupCount;
    uint32_t groupOffset;
    uint32_t boneCount;
    uint32_t boneOffset;
    uint32_t seamCount;
    uint32_t seamOffset;
};

struct MdlSection {
    uint32_t offset = 0;
    uint32_t bytes = 0;
};

struct MdlGeometryFile {
    uint32_t sectionFlags = 0;
    uint32_t skeletonSignature = 0;
    uint32_t visibilitySignature = 0;
    uint32_t fileFlags = 0;
    uint32_t geometryFlags = 0;
    uint32_t boneCount = 0;
    uint32_t lightCount = 0;
    uint32_t lightAnimCount = 0;
    uint32_t clothCount = 0;
    uint32_t lightningCount = 0;
    uint32_t streakSystemCount = 0;
    uint32_t streakCount = 0;
    uint32_t collisionCount = 0;
    uint32_t visibilityTrackCount = 0;
    uint32_t cloudCount = 0;
    uint32_t emitterCount = 0;
    uint32_t emitterKindCount = 0;
    bool blitArrays = false;
    CArray<MdlLayeredMtl> layered;
    CArray<MdlStage> stages;
    CArray<MdlBinaryMtl> binary;
    CArray<MdlBinaryTex> binaryTexs;
    CArray<MdlBinaryConst> binaryConsts;
    CArray<uint32_t> binaryAnimKeys;
    CArray<uint32_t> binaryAnimValues;
    CArray<uint32_t> cloths;     // offset of each cloth record
    CArray<uint32_t> collisions; // offset of each collision geoset
    CArray<uint32_t> visibility; // offset of each visibility list
    CArray<MdlGeoset> geosets;
    // Emitters in ascending order of their action point (byte 16 of the record; equal keys
    // keep file order): the cloud of each and the index of its record in the block.
    CArray<uint8_t> emitterCloud;
    CArray<uint32_t> emitterRecord;
    MdlSection lights, lightAnims, lightning, streaks, clouds;
};

// Parses a geometry chunk. textureNameCount is the length of list 4005 (texture refs must
// index it). Returns MDL_LOAD_OK or the code of the first section that is wrong.
uint32_t MdlParseGeometry(const void* chunk, uint32_t bytes, unsigned textureNameCount,
                          MdlGeometryFile* out);

// ---------------------------------------------------------------------------------------------
// Skeleton chunk

struct MdlBound {
    float radius, top, bottom;
};

struct MdlSequence {
    uint8_t source;
    uint32_t id;
    uint32_t start;
    uint32_t end;
    uint8_t firstEvent;
    uint8_t endEvent;
    uint32_t loopStart;
    float speed;
};

struct MdlSkeletonFile {
    uint32_t fileFlags = 0;
    uint32_t skeletonFlags = 0;
    uint32_t skeletonSignature = 0;
    uint32_t visibilitySignature = 0;
    uint32_t classFlags = 0;
    float impostorDistance = 0;
    uint32_t attachKey = 0;
    float geometryScale = 1.0f;
    uint32_t boneCount = 0;
    int32_t rootValue = 0;
    uint32_t actionPointCount = 0;
    uint32_t weightListCount = 0;
    uint32_t eventCount = 0;
    uint32_t keyTableCount = 0;
    uint32_t soundEventCount = 0;
    uint32_t soundLinkCount = 0;
    uint32_t pointTrackCount = 0;
    uint32_t materialCurveCount = 0;
    uint32_t deformerCount = 0;
    MdlBound bounds[3];
    CArray<MdlSequence> sequences;
    CArray<uint32_t> bones; // offset of each bone's key record
    MdlSection boneHeads, actionPoints, weights, events, deformers, sounds, pointTracks,
        materialCurves, scaleCurves, curveSet2, curveSet3, curveSet4, keyTable;
};

void MdlSkeletonDefaultBounds(MdlBound bounds[3]);
// Parses a skeleton chunk; bytes after the last section are allowed.
uint32_t MdlParseSkeleton(const void* chunk, uint32_t bytes, MdlSkeletonFile* out);
// Whether a parsed skeleton moves at all.
bool MdlSkeletonIsAnimated(const void* chunk, const MdlSkeletonFile& skeleton);
