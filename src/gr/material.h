// Materials: which textures a submodel reads (its collage), how they combine (its shader),
// creation flags and a sort order. Everything behind the handles is shared by content: equal
// texture lists share a collage, equal shader descriptions a shader, equal combinations a
// material object. Collages (id type 0) and shaders (id type 7) are read by the back end by id.
#pragma once

#include "gr/grdevice.h"
#include "gr/idmgr.h"
#include "gr/materialfile.h"
#include "gr/texop.h"

#include "base/rtl/array.h"
#include "base/rtl/hash.h"

#include <cstdint>

enum : uint32_t {
    GR_MATERIAL_WAIT_FOR_TEXTURES = 0x2,
    GR_MATERIAL_DISABLE_DEPTH_TEST = 0x20,
    GR_MATERIAL_DISABLE_DEPTH_WRITE = 0x40,
    GR_MATERIAL_DISABLE_CULLING = 0x80,
    GR_MATERIAL_SORT_MASK = 0xE0000,
    GR_MATERIAL_STENCIL_INCREMENT = 0x100000,
    GR_MATERIAL_STENCIL_DECREMENT = 0x200000,
    GR_MATERIAL_STENCIL_TEST = 0x400000,
};

using HGrMaterialProgram = HANDLE;

constexpr uint32_t GR_SORTS = 17;
constexpr uint32_t GR_SORT_DEFAULT = 0;
constexpr uint32_t GR_SHADER_IDENTITY_MASK = 0x3381b9fe;

enum : uint32_t {
    GR_SHADER_CULL_CCW = 0x4,
    GR_SHADER_CULL_CW = 0x8,
    GR_SHADER_CULL_NONE = 0x10,
    GR_SHADER_SORT_ONE = 0x2000,
    GR_SHADER_BUMP = 0x4000,
    GR_SHADER_CONSTANT_COLOR = 0x20000,
    GR_SHADER_DXTL = 0x40000,
    GR_SHADER_LIT = 0x80000,
    GR_SHADER_TEXGEN = 0x100000,
    GR_SHADER_ORDERED = 0x400000,
    GR_SHADER_TRANSLUCENT = 0x4000000,
    GR_SHADER_NO_PLAIN_LOAD = 0x8000000,
    GR_SHADER_PROGRAM = 0x10000000,
    GR_SHADER_VERTEX_PROGRAMS = 0x20000000,
    GR_SHADER_WIREFRAME = 0x40000000,
};

// The shader flags that creation flags and a sort order give.
uint32_t IGrShaderFlagsFromCreation(uint32_t flags, uint32_t sortOrder);

// What materials need to know of a texture object. Until the texture module installs its
// procedure every texture is a ready 2-D texture.
using GrMaterialTextureInfoProc = void (*)(CIGrIdObject* texture, bool* isCube, bool* isReady);
void GrMaterialSetTextureInfoProc(GrMaterialTextureInfoProc proc);

class CIGrCollage;
class CIGrShader;

class CIGrMaterial : public CRefObject {
  public:
    ~CIGrMaterial() override;

    CIGrCollage* m_collage = nullptr;
    CIGrShader* m_shader = nullptr;
    uint32_t m_flags = 0;
    uint32_t m_sortOrder = 0;
    bool m_resolved = false;
    bool m_valid = true;
    bool m_embedded = false;
    // What the material's textures were last marked under for a device: asked again with the
    // same, the marks are still in place (see IGrMaterialRecordTextureUse).
    uint64_t m_markEpoch = 0;
    uint32_t m_markDevice = 0;
    uint32_t m_markIndex = 0;
    uint32_t m_markIds = 0;
    CHashLink m_hashLink;
    CArray<uint8_t> m_key{32};
};

HGrMaterial GrMaterialCreate(uint32_t layerCount, const HGrTexture* texture, const uint32_t* texOp,
                             const uint32_t* texFlags, const int32_t* texArray,
                             const int32_t* texTransform, uint32_t flags, uint32_t sortOrder);
// Explicit passes: bufferOp and stageCount have passCount entries, the other arrays
// stageTotalCount entries, pass by pass. A texture entry may be none (the stage reads none).
HGrMaterial GrMaterialCreatePasses(uint32_t passCount, const uint32_t* bufferOp,
                                   const uint32_t* stageCount, uint32_t stageTotalCount,
                                   const uint32_t* stageArgs, const HGrTexture* texture,
                                   const uint32_t* texColorOp, const uint32_t* texAlphaOp,
                                   const uint32_t* texFlags, const int32_t* texArray,
                                   const int32_t* texTransform, uint32_t flags, uint32_t sortOrder);
// Per pass a pixel program, an optional vertex program, a texture count and a frame blend op;
// the texture arrays have the sum of the texture counts.
HGrMaterial GrMaterialCreateWithProgram(uint32_t passCount, const HGrMaterialProgram* pixelProgram,
                                        const HGrMaterialProgram* vertexProgram,
                                        const uint32_t* textureCount, const HGrTexture* texture,
                                        const uint32_t* texFlags, const int32_t* texArray,
                                        const int32_t* texTransform, const uint32_t* frameBlend,
                                        uint32_t flags, uint32_t sortOrder);
// Shared by byte code and kind; a later program of the same code keeps the first one's
// constant names.
HGrMaterialProgram GrMaterialProgramCreate(bool isVertex, uint32_t bytes, const void* data,
                                           uint32_t constantCount, const char* const* constantName);
HGrMaterial GrMaterialCreateFromFile(const char16_t* filename, uint32_t textureCount,
                                     const HGrTexture* texture, uint32_t texTransformCount,
                                     const int32_t* texTransform, uint32_t flags);
HGrMaterial GrMaterialCreateFromData(uint32_t bytes, const void* data, uint32_t textureCount,
                                     const HGrTexture* texture, uint32_t texTransformCount,
                                     const int32_t* texTransform, uint32_t flags);
bool GrMaterialIsReady(HGrMaterial material);

// Texture objects instead of handles; no precondition checks; one reference for the caller.
CIGrMaterial* IGrMaterialCreate(uint32_t layerCount, CIGrIdObject* const* texture,
                                const uint32_t* texOp, const uint32_t* texFlags,
                                const int32_t* texArray, const int32_t* texTransform,
                                uint32_t flags, uint32_t sortOrder);
CIGrMaterial* IGrMaterialFromHandle(HGrMaterial material);

struct GrMaterialDrawInfo {
    uint32_t shaderId;
    uint32_t shaderFlags;
    uint32_t collageId;
    uint32_t materialFlags;
    uint32_t sortOrder;
};
void IGrMaterialGetDrawInfo(CIGrMaterial* material, GrMaterialDrawInfo* info);
uint32_t IGrMaterialGetTexArrayRange(CIGrMaterial* material);
uint32_t IGrMaterialGetTexTransformRange(CIGrMaterial* material);
bool IGrMaterialIsValid(CIGrMaterial* material);
bool IGrMaterialIsReadyObj(CIGrMaterial* material);
void IGrMaterialRecordTextureUse(CIGrMaterial* material, uint32_t deviceId, uint32_t maskIndex,
                                 int depth);
void IGrMaterialResolve(CIGrMaterial* material);

// Back end, by DDI id.
void IGrCollageGetTextures(uint32_t collageId, uint32_t* count, const uint32_t** ids);
bool IGrShaderGetPass(uint32_t shaderId, uint32_t pass, uint32_t* stageCount, GrTexStage* stages,
                      uint32_t* shaderFlags, bool* isLast);
const uint8_t* IGrShaderGetBinary(uint32_t shaderId, uint32_t tag, uint32_t* shaderFlags,
                                  uint32_t* transformCount, const int32_t** transforms);
bool IGrShaderIsBinary(uint32_t shaderId);
// Byte code and constant names of a material program, by id of type 8 (pixel) or 9 (vertex).
void IGrProgramGetInfoPixel(uint32_t programId, uint32_t* bytes, const void** code,
                            uint32_t* constantCount, const char* const** constantNames);
void IGrProgramGetInfoVertex(uint32_t programId, uint32_t* bytes, const void** code,
                             uint32_t* constantCount, const char* const** constantNames);

void IGrMaterialInstall();
