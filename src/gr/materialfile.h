// Material files: "HMAT" version 4, a header and tagged chunks. The core reads "GRMT" (the
// material header) and "GRSN" (the layer list); every other chunk, the back end's shader among
// them, goes to the back end as raw bytes by tag. Files named by path load asynchronously and
// are shared by name; files given as bytes are shared by content.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/hash.h"
#include "base/rtl/list.h"

#include <cstdint>

constexpr uint32_t GR_MATERIAL_FILE_SIGNATURE = 'H' | 'M' << 8 | 'A' << 16 | uint32_t('T') << 24;
constexpr uint32_t GR_MATERIAL_FILE_VERSION = 4;
constexpr uint32_t GR_MATERIAL_FILE_HEADER_BYTES = 8;

// A chunk tag from its four characters, first character in the lowest byte.
constexpr uint32_t GR_MATERIAL_TAG(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t GR_MATERIAL_CHUNK_GRMT = GR_MATERIAL_TAG('G', 'R', 'M', 'T');
constexpr uint32_t GR_MATERIAL_CHUNK_GRSN = GR_MATERIAL_TAG('G', 'R', 'S', 'N');
constexpr uint32_t GR_MATERIAL_CHUNK_DX9S = GR_MATERIAL_TAG('D', 'X', '9', 'S');

// "GRMT" flag bits.
enum : uint16_t {
    GR_MATERIAL_FILE_BUMP = 0x1,
    GR_MATERIAL_FILE_LIT = 0x2,
    GR_MATERIAL_FILE_LIT2 = 0x4,
    GR_MATERIAL_FILE_TEXGEN_FILE = 0x8,
    GR_MATERIAL_FILE_WIREFRAME = 0x10,
    GR_MATERIAL_FILE_CONSTANT_COLOR = 0x20,
    GR_MATERIAL_FILE_TEXGEN = 0x40,
    GR_MATERIAL_FILE_TRANSLUCENT = 0x80,
    GR_MATERIAL_FILE_TRANSLUCENT_ORDERED = 0x100,
};

// "GRSN" layer ops as files store them; the reader maps them to GR_TEXOP values (file op 6
// is GR_TEXOP_BLEND_ALPHA, and every op from there on sits one below its GR_TEXOP).
enum : uint32_t {
    GR_MATERIAL_LAYER_OP_LOAD = 0,
    GR_MATERIAL_LAYER_OP_ADD = 3,
    GR_MATERIAL_LAYER_OP_BLEND_ALPHA = 6,
    GR_MATERIAL_LAYER_OP_MODULATE = 12,
    GR_MATERIAL_LAYER_OP_MODULATE_2X = 13,
    GR_MATERIAL_LAYER_OP_MODULATE_INV = 14,
    GR_MATERIAL_LAYER_OP_ADD_SMOOTH = 15,
};

// "GRSN" layer flag bits as files store them. They are not GR_TEXFLAG bits: from the constant
// colour up to the lower mip bias each sits one place below its GR_TEXFLAG, and the 2x
// modulation, linear mips, alpha test and texture identity have places of their own.
enum : uint32_t {
    GR_MATERIAL_LAYER_ADD_ARG = 0x1,
    GR_MATERIAL_LAYER_MODULATE_ARG = 0x2,
    GR_MATERIAL_LAYER_CONSTANT_COLOR = 0x4,
    GR_MATERIAL_LAYER_CONSTANT_ALPHA = 0x8,
    GR_MATERIAL_LAYER_LIT_COLOR = 0x10,
    GR_MATERIAL_LAYER_LIT_ALPHA = 0x20,
    GR_MATERIAL_LAYER_CLAMP_U = 0x40,
    GR_MATERIAL_LAYER_CLAMP_V = 0x80,
    GR_MATERIAL_LAYER_TRANSFORM = 0x400,
    GR_MATERIAL_LAYER_PROJECTED = 0x800,
    GR_MATERIAL_LAYER_ANISOTROPIC = 0x1000,
    GR_MATERIAL_LAYER_LOD_BIAS_UP = 0x2000,
    GR_MATERIAL_LAYER_LOD_BIAS_DOWN = 0x4000,
    GR_MATERIAL_LAYER_SHIFTED = 0x7FFC, // the bits one place below their GR_TEXFLAG
    GR_MATERIAL_LAYER_MIP_LINEAR = 0x10000,
    GR_MATERIAL_LAYER_ALPHA_TEST = 0x20000,
    GR_MATERIAL_LAYER_TEXTURE_IDENTITY = 0x100000,
    GR_MATERIAL_LAYER_MODULATE_2X_ARG = 0x200000,
};

// The "GRMT" chunk, read field by field (24 bytes).
struct GrMaterialFileHeader {
    uint8_t texArrayRange;
    uint8_t textureCount;
    uint8_t texTransformRange;
    uint8_t sortClass;
    uint16_t flags;
    uint16_t textureTypeMask; // bit i: texture i is a cube texture
    uint32_t textureUseMasks[4];
};
constexpr uint32_t GR_MATERIAL_GRMT_BYTES = 24;

// The "GRSN" layer list: six header words, then five arrays of one u32 per layer. The
// pointers are into the file's bytes and need not be aligned; read them with
// GrMaterialFileLayerValue.
struct GrMaterialFileLayers {
    uint32_t count;
    const uint8_t* ops;
    const uint8_t* texArray;
    const uint8_t* texTransform;
    const uint8_t* flags;
    const uint8_t* texIndex;
};
uint32_t GrMaterialFileLayerValue(const uint8_t* array, uint32_t layer);

// Sort order (GR_SORT value) of a "GRMT" sort class; 12 or more gives 2.
uint32_t GrMaterialSortFromClass(uint8_t sortClass);
// The shader flags that "GRMT" flag bits add.
uint32_t GrMaterialShaderFlagsFromFile(uint16_t fileFlags);

class CIGrMaterialLoader;

// A material's bytes of one kind; kind 0 holds a private copy of a file.
class CIGrMaterialData : public CRefObject {
  public:
    uint32_t m_kind = 0;
    CArray<uint8_t> m_bytes{256};
};

class CIGrMaterialFile : public CRefObject {
  public:
    ~CIGrMaterialFile() override;

    CIGrMaterialData* m_data = nullptr;
    CIGrMaterialLoader* m_loader = nullptr;
    uint32_t m_textureUseMasks[4] = {};
    CHashLink m_hashLink; // the registry of files made from bytes
};

// The file named by path: shared with every earlier request of exactly this name, otherwise
// new and its loading started. One reference for the caller.
CIGrMaterialFile* IGrMaterialFileFromName(const char16_t* name);
// The file holding exactly these bytes, shared by content; one reference for the caller.
// Signature and version are not checked.
CIGrMaterialFile* IGrMaterialFileFromData(uint32_t bytes, const void* data);
// The loader registered under exactly this name, or null.
CIGrMaterialLoader* IGrMaterialFileFind(const char16_t* name);
// One loading step; false only when an ordinary path cannot be opened.
bool GrMaterialLoadFile(CIGrMaterialLoader* loader, bool wait);
// Completes a pending load, then the first chunk with this tag (its header), or null. Only
// chunks lying wholly inside the data are returned.
const uint8_t* IGrMaterialFileFindChunk(CIGrMaterialFile* file, uint32_t tag);
// The data and size of the first chunk with this tag; false when there is none or it runs
// past the end of the file.
bool IGrMaterialFileGetChunk(CIGrMaterialFile* file, uint32_t tag, const uint8_t** data,
                             uint32_t* bytes);
// "GRMT"; false when missing or shorter than 24 bytes.
bool IGrMaterialFileGetHeader(CIGrMaterialFile* file, GrMaterialFileHeader* header);
// "GRSN"; false when missing or when its header or an array lies outside the chunk.
bool IGrMaterialFileGetLayers(CIGrMaterialFile* file, GrMaterialFileLayers* layers);
// The file reference name for messages ("%#08x" of the archive file id for an encoded path, else
// the path); empty for files made from bytes.
void IGrMaterialFileGetRefName(CIGrMaterialFile* file, char* out, unsigned chars);
void IGrMaterialFileSetData(CIGrMaterialFile* file, uint32_t bytes, const void* data);
// One non-blocking step of every pending load; run at the end of every device frame.
void IGrMaterialPollLoads();
unsigned IGrMaterialPendingCount();

// Installs the per-frame poll.
void IGrMaterialFileInstall();
