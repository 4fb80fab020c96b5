/*
 * Builds shared, reference-counted materials from texture layers or from material files and
 * answers the back end's questions about them. Creation turns texture handles into objects, finds
 * or makes a collage (the ordered texture list) and a shader, then finds or makes the material
 * that joins the two. Sharing goes through the tables in Share(), keyed by the bytes of each
 * description, so a description must be brought to its final form before its key is built. A layer
 * material is complete at creation. A file material is completed once by IGrMaterialResolve, which
 * may swap its shader, so the query functions resolve first and read afterwards.
 */
#include "engine/gr/material.h"

#include "engine/gr/device_hooks.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "base/services/file.h"

#include <cstring>

namespace {

constexpr uint32_t HASH_SEED = 0x325D1EAE;
// Creation flags a file material must not carry; CreateFileMaterial asserts on them.
// FileShaderFlags passes none of these bits on to the shader.
constexpr uint32_t FILE_INVALID_FLAGS = 0x718418;

// With this answer cube masks stay 0, and materials that wait for their textures count as ready at
// once.
void DefaultTextureInfo(CIGrIdObject*, bool* isCube, bool* isReady) {
    *isCube = false;
    *isReady = true;
}
// Never null, because GrMaterialSetTextureInfoProc puts the default back for a null argument;
// callers use it unchecked.
GrMaterialTextureInfoProc s_textureInfo = DefaultTextureInfo;

// Appends the raw bytes of the value. T must have no padding, or equal values could give different
// keys.
template <class T> void PutValue(CArray<uint8_t>* key, const T& value) {
    key->AddArray(reinterpret_cast<const uint8_t*>(&value), sizeof value);
}

uint32_t KeyHash(const CArray<uint8_t>& key) {
    HashRecord record = {HASH_SEED};
    return HashBytes(&record, key.Ptr(), key.Count());
}

// A sharing table: objects found again by the bytes of their description.
template <class T> struct ShareTable {
    // Nodes are linked through their own m_hashLink, so a shared type needs m_hashLink and m_key
    // members besides AddRef.
    CHashTable<T> table;
    ShareTable() { table.Initialize(LINK_OFFSET(T, m_hashLink)); }
    // The equal object with one more reference, or null.
    T* Find(const CArray<uint8_t>& key, uint32_t hash) {
        // The hash only narrows the search; length and bytes decide, so two descriptions with
        // colliding hashes stay apart.
        T* found = table.FindByHash(hash, [&key](const T* node) {
            return node->m_key.Count() == key.Count() &&
                   std::memcmp(node->m_key.Ptr(), key.Ptr(), key.Count()) == 0;
        });
        if (found)
            found->AddRef();
        return found;
    }
    // No reference is added for the table here: the creator's reference goes on to whoever asked
    // for the object. The key is copied into the node, so the caller's buffer may go.
    void Add(T* node, const CArray<uint8_t>& key, uint32_t hash) {
        node->m_key.Assign(key.Ptr(), key.Count());
        table.Add(node, hash);
    }
};

} // namespace

// ---- Collages ----

class CIGrCollage : public CIGrIdObject {
  public:
    CIGrCollage() : CIGrIdObject(DDI_ID_COLLAGE) {}
    // Gives back the reference IGrCollageFind took for each entry; a texture listed twice is
    // released twice.
    ~CIGrCollage() override {
        for (CIGrIdObject* t : m_texture)
            t->Release();
    }
    CArray<CIGrIdObject*> m_texture{8};
    // Parallel to m_texture. A copy of the ids, which can go stale and is refreshed by
    // IGrCollageGetTextures.
    CArray<uint32_t> m_ids{8};
    // Bit i is set when texture i is a cube texture; IGrMaterialResolve compares it with the type
    // mask in the file's header.
    uint32_t m_cubeMask = 0;
    // Goes from false to true once, in IGrMaterialIsReadyObj, and is not asked for again after
    // that.
    bool m_ready = false;
    CHashLink m_hashLink;
    CArray<uint8_t> m_key{32};
};

// ---- Shaders ----

class CIGrShader : public CIGrIdObject {
  public:
    CIGrShader() : CIGrIdObject(DDI_ID_SHADER) {}
    // On entry stageCount[pass] is the room in stages, on success the number of stages written.
    // After false the stages may be half filled, and IGrShaderGetPass overwrites them with its
    // fallback.
    virtual bool GetPass(uint32_t pass, uint32_t* stageCount, GrTexStage* stages, bool* isLast) = 0;
    // All bits set: without a file to say otherwise, every texture counts as used.
    virtual uint32_t GetTextureUseMask(uint32_t) { return 0xFFFFFFFF; }
    // True promises a CIGrFileShader: IGrMaterialResolve and IGrShaderGetBinary cast on the
    // strength of it.
    virtual bool IsBinary() { return false; }

    // Part of the sharing key of a file shader, so a shader already in the table must not have its
    // flags changed in place; IGrMaterialResolve looks up another shader instead.
    uint32_t m_flags = 0;
    // One past the highest vertex array index in use, 0 if there is none. File shaders get it from
    // the header, during resolve.
    uint32_t m_texArrayRange = 0;
    uint32_t m_texTransformRange = 0;
    CHashLink m_hashLink;
    CArray<uint8_t> m_key{64};
};

namespace {

// Keeps the normalised layer lists and compiles them into stages at each GetPass call; no compiled
// result is stored.
class CIGrLayerShader : public CIGrShader {
  public:
    bool GetPass(uint32_t pass, uint32_t* stageCount, GrTexStage* stages, bool* isLast) override {
        // Compiling writes both the stages and their count, so the completion step below must come
        // second and read the new count.
        GrStageCompile(m_texOp.Count(), m_texOp.Ptr(), m_texFlags.Ptr(), pass, stageCount, stages,
                       isLast);
        GrStageCompleteLayers(stages, stageCount[pass], m_texArray.Ptr(), m_texTransform.Ptr());
        return stageCount[pass] != 0;
    }
    // The four lists run in parallel, one entry per layer. IGrMaterialCreate puts their raw bytes
    // into the key at four bytes an entry, so the element size must stay four.
    CArray<uint32_t> m_texOp{8};
    CArray<int32_t> m_texArray{8};
    CArray<int32_t> m_texTransform{8};
    CArray<uint32_t> m_texFlags{8};
};

class CIGrFileShader : public CIGrShader {
  public:
    // There is no null check, so m_file must be set right after construction, as FindFileShader
    // does.
    ~CIGrFileShader() override { m_file->Release(); }
    bool GetPass(uint32_t pass, uint32_t* stageCount, GrTexStage* stages, bool* isLast) override;
    uint32_t GetTextureUseMask(uint32_t index) override {
        BlockingResolve();
        // The masks are filled from the header by IGrMaterialResolve. The index wraps into the
        // four of them: 5 reads mask 1.
        return m_file->m_textureUseMasks[index & 3];
    }
    bool IsBinary() override { return true; }
    void BlockingResolve() { IGrMaterialFileFindChunk(m_file, GR_MATERIAL_CHUNK_GRMT); }

    CIGrMaterialFile* m_file = nullptr;
    // The caller's transform indices; the file's layers choose from this list by position.
    CArray<int32_t> m_transforms{8};
    // The number of textures given at creation, and the bound for the texture indices GetPass
    // reads from the file.
    uint32_t m_textureCount = 0;
};

// Translates the file's layer list into the arrays a layer shader would hold, compiles them, then
// replaces layer numbers by texture indices. It fails on missing or empty layers, on a transform
// or texture index out of range, and when no stage comes out.
bool CIGrFileShader::GetPass(uint32_t pass, uint32_t* stageCount, GrTexStage* stages,
                             bool* isLast) {
    GrMaterialFileLayers layers;
    if (!IGrMaterialFileGetLayers(m_file, &layers) || !layers.count)
        return false;
    CArray<uint32_t> ops, flags;
    CArray<int32_t> texArray, texTransform;
    ops.SetCount(layers.count);
    flags.SetCount(layers.count);
    texArray.SetCount(layers.count);
    texTransform.SetCount(layers.count);
    for (uint32_t i = 0; i < layers.count; ++i) {
        ops[i] = GrTexOpFromFile(GrMaterialFileLayerValue(layers.ops, i));
        flags[i] = IGrTexFlagsFromFile(GrMaterialFileLayerValue(layers.flags, i));
        int32_t array = int32_t(GrMaterialFileLayerValue(layers.texArray, i));
        // Of the negative values only -1, -2 and -3 are kept; another one, say -7, is treated as
        // -2.
        if (array < 0 && array != -1 && array != -2 && array != -3)
            array = -2;
        texArray[i] = array;
        // Values from the file: an index past the lists makes the pass unbuildable.
        const int32_t index = int32_t(GrMaterialFileLayerValue(layers.texTransform, i));
        if (index >= int32_t(m_transforms.Count()))
            return false;
        // Two steps: the file's index picks from the caller's list. With m_transforms {4, 0} a
        // file index of 1 gives 0, an index of 2 has failed above, and a negative one gives -1 for
        // no transform.
        texTransform[i] = index < 0 ? -1 : m_transforms[uint32_t(index)];
    }
    GrStageCompile(layers.count, ops.Ptr(), flags.Ptr(), pass, stageCount, stages, isLast);
    const uint32_t count = stageCount[pass];
    if (!count)
        return false;
    // Texture words come from the file's arrays, by layer.
    CArray<int32_t> layerArray, layerTransform;
    layerArray.SetCount(layers.count);
    layerTransform.SetCount(layers.count);
    for (uint32_t i = 0; i < layers.count; ++i) {
        layerArray[i] = texArray[i];
        layerTransform[i] = texTransform[i];
    }
    GrStageCompleteLayers(stages, count, layerArray.Ptr(), layerTransform.Ptr());
    // The last stage closes the pass and is left alone: two layers compile to three stages, of
    // which the first two are visited.
    for (uint32_t s = 0; s + 1 < count; ++s) {
        if (stages[s].texLayer < 0)
            continue;
        // Until here texLayer is a layer number, which the completion step above needs; from here
        // on it is an index into the collage. If layer 0 names texture 1, its stage changes from 0
        // to 1.
        const uint32_t texIndex = GrMaterialFileLayerValue(layers.texIndex, stages[s].texLayer);
        // The value is unsigned, so a negative number in the file shows up as a huge one and fails
        // here too.
        if (texIndex >= m_textureCount)
            return false;
        stages[s].texLayer = int32_t(texIndex);
    }
    return true;
}

// Layer and file shaders have separate tables because their keys are laid out differently. In one
// table equal bytes could return the wrong class, and IGrMaterialResolve would cast it.
struct Tables {
    ShareTable<CIGrCollage> collages;
    ShareTable<CIGrShader> layerShaders;
    ShareTable<CIGrShader> fileShaders;
    ShareTable<CIGrMaterial> materials;
};
// A local static is built on the first call, so the tables are initialised before any lookup,
// whatever the order of other static objects.
Tables& Share() {
    static Tables s_tables;
    return s_tables;
}

// Returns the collage with one reference for the caller, found or new. The key is the texture
// addresses in order, so {A, B} and {B, A} are two collages. The collage's references keep those
// addresses from passing to other textures while it lives.
CIGrCollage* IGrCollageFind(uint32_t count, CIGrIdObject* const* textures) {
    CArray<uint8_t> key;
    for (uint32_t i = 0; i < count; ++i)
        PutValue(&key, reinterpret_cast<uintptr_t>(textures[i]));
    const uint32_t hash = KeyHash(key);
    if (CIGrCollage* found = Share().collages.Find(key, hash))
        return found;
    auto* collage = new CIGrCollage;
    collage->AddRef();
    for (uint32_t i = 0; i < count; ++i) {
        textures[i]->AddRef();
        collage->m_texture.Add(textures[i]);
        collage->m_ids.Add(textures[i]->m_id);
        bool cube, ready;
        s_textureInfo(textures[i], &cube, &ready);
        // Cube textures at 0 and 2 give mask 0x5. The modulo keeps the shift defined for long
        // lists, where texture 33 shares bit 1.
        if (cube)
            collage->m_cubeMask |= 1u << (i % 32);
    }
    Share().collages.Add(collage, key, hash);
    return collage;
}

bool IsTranslucent(const CIGrShader* shader) {
    return shader->m_flags & GR_SHADER_TRANSLUCENT;
}

// Takes over the caller's references to the collage and the shader.
CIGrMaterial* IGrMaterialFind(CIGrCollage* collage, CIGrShader* shader, uint32_t flags,
                              uint32_t sortOrder) {
    // The order in a file material's header replaces whatever is passed here, so only layer
    // materials have theirs chosen and checked.
    const bool binary = shader->IsBinary();
    if (!binary) {
        // The default follows from the flags. Stencil use comes before translucency, and increment
        // wins over decrement, which wins over test: with both increment and test set the order is
        // 12.
        if (sortOrder == GR_SORT_DEFAULT) {
            if (flags & GR_MATERIAL_STENCIL_INCREMENT)
                sortOrder = 12;
            else if (flags & GR_MATERIAL_STENCIL_DECREMENT)
                sortOrder = 13;
            else if (flags & GR_MATERIAL_STENCIL_TEST)
                sortOrder = 14;
            else
                sortOrder = IsTranslucent(shader) ? 11 : 2;
        } else if (IsTranslucent(shader) && sortOrder >= 1 && sortOrder <= 3) {
            // Orders 1 to 3 belong to opaque materials. A wrong order is logged and corrected, and
            // creation goes on.
            LogMsg(LOG_ERROR, "Sort order %u not valid for translucent material", sortOrder);
            sortOrder = 11;
        } else if (!IsTranslucent(shader) && !(sortOrder >= 1 && sortOrder <= 3) &&
                   !(sortOrder >= 12 && sortOrder <= 14)) {
            // Opaque materials may use 1 to 3 and the stencil orders 12 to 14; an order of 5
            // becomes 2.
            LogMsg(LOG_ERROR, "Sort order %u not valid for opaque material", sortOrder);
            sortOrder = 2;
        }
    }
    // The sort bits matter only where the drawing order shows in the result. Clearing them before
    // the key is built lets materials that differ in nothing else be shared.
    if (!(shader->m_flags & GR_SHADER_ORDERED))
        flags &= ~uint32_t(GR_MATERIAL_SORT_MASK);
    // Built after the corrections above, so a request for a wrong order finds the same material as
    // one for the corrected order.
    CArray<uint8_t> key;
    PutValue(&key, reinterpret_cast<uintptr_t>(collage));
    PutValue(&key, reinterpret_cast<uintptr_t>(shader));
    PutValue(&key, flags);
    // Left out for file materials, whose order is not known until resolve. Their keys are thus
    // four bytes shorter and cannot equal a layer material's key.
    if (!binary)
        PutValue(&key, sortOrder);
    const uint32_t hash = KeyHash(key);
    if (CIGrMaterial* found = Share().materials.Find(key, hash)) {
        // The found material already holds its own references to this same collage and shader, so
        // the caller's are surplus.
        collage->Release();
        shader->Release();
        return found;
    }
    auto* material = new CIGrMaterial;
    material->AddRef();
    material->m_collage = collage;
    material->m_shader = shader;
    material->m_flags = flags;
    material->m_sortOrder = sortOrder;
    // A layer material has nothing left to load; a file material waits for IGrMaterialResolve.
    material->m_resolved = !binary;
    Share().materials.Add(material, key, hash);
    return material;
}

// Uses up the caller's reference. The handle must hold its own by then, or a new material would be
// destroyed by the release.
HGrMaterial MakeHandle(CIGrMaterial* material) {
    HGrMaterial handle = HandleCreate(material, "HGrMaterial", GR_KEY_MATERIAL, nullptr, nullptr);
    material->Release();
    return handle;
}

// Moves the few material flags that file materials honour to their shader bits and drops the rest:
// 0x41 gives 0x102. IGrMaterialResolve calls it again to combine the result with the header's
// bits.
uint32_t FileShaderFlags(uint32_t flags) {
    uint32_t s = 0;
    if (flags & 0x80)
        s |= GR_SHADER_CULL_NONE;
    if (flags & 0x1)
        s |= 0x2;
    if (flags & 0x20)
        s |= 0x80;
    if (flags & 0x40)
        s |= 0x100;
    if (flags & 0x4000)
        s |= 0x1000;
    return s;
}

// The shared file shader of a file, transform list and flags; takes a reference to the file.
CIGrShader* FindFileShader(CIGrMaterialFile* file, uint32_t transformCount,
                           const int32_t* transforms, uint32_t textureCount, uint32_t flags) {
    CArray<uint8_t> key;
    PutValue(&key, reinterpret_cast<uintptr_t>(file));
    PutValue(&key, flags);
    PutValue(&key, textureCount);
    // The transforms come last in the key, so its length also tells how many there are and no
    // count is needed.
    for (uint32_t i = 0; i < transformCount; ++i)
        PutValue(&key, transforms[i]);
    const uint32_t hash = KeyHash(key);
    if (CIGrShader* found = Share().fileShaders.Find(key, hash))
        return found;
    auto* shader = new CIGrFileShader;
    shader->AddRef();
    // Only a new shader takes this reference; a found one has had its own since it was made.
    file->AddRef();
    shader->m_file = file;
    shader->m_flags = flags;
    shader->m_textureCount = textureCount;
    int32_t largest = -1;
    for (uint32_t i = 0; i < transformCount; ++i) {
        shader->m_transforms.Add(transforms[i]);
        if (transforms[i] > largest)
            largest = transforms[i];
    }
    // Starting from -1 makes an empty list give 0; the list {0, 3} gives 4.
    shader->m_texTransformRange = uint32_t(largest + 1);
    Share().fileShaders.Add(shader, key, hash);
    return shader;
}

// Stops at the first bad handle and leaves the list partly filled. No reference is added here, so
// the textures must stay alive until IGrCollageFind adds its own.
bool ResolveTextures(uint32_t count, const HGrTexture* texture, CArray<CIGrIdObject*>* out) {
    for (uint32_t i = 0; i < count; ++i) {
        auto* ptr = static_cast<CIGrIdObject*>(HandleGetObject(texture[i], GR_KEY_TEXTURE));
        ASSERTMSG(ptr, "texturePtr[layer]");
        if (!ptr)
            return false;
        IGrIdCheckType(ptr, DDI_ID_TEXTURE);
        out->Add(ptr);
    }
    return true;
}

// Returns the material with one reference for the caller, or null for a bad texture handle. The
// caller's reference to the file is left untouched.
CIGrMaterial* CreateFileMaterial(CIGrMaterialFile* file, uint32_t textureCount,
                                 const HGrTexture* texture, uint32_t texTransformCount,
                                 const int32_t* texTransform, uint32_t flags) {
    const uint32_t invalidFlags = FILE_INVALID_FLAGS;
    ASSERTMSG(!(flags & invalidFlags), "!(materialFlags & invalidFlags)");
    CArray<CIGrIdObject*> textures;
    if (!ResolveTextures(textureCount, texture, &textures))
        return nullptr;
    CIGrCollage* collage = IGrCollageFind(textures.Count(), textures.Ptr());
    CIGrShader* shader =
        FindFileShader(file, texTransformCount, texTransform, textureCount, FileShaderFlags(flags));
    // The 2 only holds the place until resolve sets the order from the file.
    return IGrMaterialFind(collage, shader, flags, 2);
}

} // namespace

CIGrMaterial::~CIGrMaterial() {
    if (m_collage)
        m_collage->Release();
    if (m_shader)
        m_shader->Release();
}

// Translates creation flags bit by bit into shader flags. Flags 0x9 with sort order 2 give 0x22
// plus the counterclockwise cull flag.
uint32_t IGrShaderFlagsFromCreation(uint32_t flags, uint32_t sortOrder) {
    uint32_t s = 0;
    if (flags & 0x1)
        s |= 0x2;
    if (flags & 0x8)
        s |= 0x20;
    if (flags & 0x10)
        s |= 0x40;
    if (flags & GR_MATERIAL_DISABLE_DEPTH_TEST)
        s |= 0x80;
    if (flags & GR_MATERIAL_DISABLE_DEPTH_WRITE)
        s |= 0x100;
    // This flag and 0x8000 below each add a bit of their own and also the common bit 0x20000000.
    if (flags & 0x400)
        s |= 0x800 | 0x20000000;
    if (flags & 0x4000)
        s |= 0x1000;
    if (flags & 0x8000)
        s |= 0x8000 | 0x20000000;
    const uint32_t stencil =
        GR_MATERIAL_STENCIL_INCREMENT | GR_MATERIAL_STENCIL_DECREMENT | GR_MATERIAL_STENCIL_TEST;
    // Has no effect when a stencil flag is present.
    if ((flags & 0x10000) && !(flags & stencil))
        s |= 0x10000;
    bool cullOther = false;
    // At most one stencil bit is set, in the same order of preference as the default sort orders
    // in IGrMaterialFind.
    if (flags & GR_MATERIAL_STENCIL_INCREMENT) {
        s |= 0x800000;
    } else if (flags & GR_MATERIAL_STENCIL_DECREMENT) {
        s |= 0x1000000;
        cullOther = true;
    } else if (flags & GR_MATERIAL_STENCIL_TEST) {
        s |= 0x2000000;
    }
    // Switching culling off wins over the reversed culling that a stencil decrement asks for.
    if (flags & GR_MATERIAL_DISABLE_CULLING)
        s |= GR_SHADER_CULL_NONE;
    else
        s |= cullOther ? GR_SHADER_CULL_CW : GR_SHADER_CULL_CCW;
    if (flags & 0x800000)
        s |= 0x20000;
    if (flags & 0x1000000)
        s |= 0x80000;
    // Sees the order as the caller passed it, before IGrMaterialFind replaces a default or wrong
    // one.
    if (sortOrder == 1)
        s |= GR_SHADER_SORT_ONE;
    return s;
}

void GrMaterialSetTextureInfoProc(GrMaterialTextureInfoProc proc) {
    // Collages that already exist keep the cube mask and the ready state they got from the earlier
    // proc.
    s_textureInfo = proc ? proc : DefaultTextureInfo;
}

// Expects at least one layer, since the first and last ops are read unchecked. The three optional
// arrays may be null and then count as zeros. Returns the material with a reference for the
// caller.
CIGrMaterial* IGrMaterialCreate(uint32_t layerCount, CIGrIdObject* const* texture,
                                const uint32_t* texOp, const uint32_t* texFlags,
                                const int32_t* texArray, const int32_t* texTransform,
                                uint32_t flags, uint32_t sortOrder) {
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    CIGrCollage* collage = IGrCollageFind(layerCount, texture);
    // Built in full before the lookup, because the key is taken from its normalised lists; it is
    // dropped if an equal shader exists.
    auto* shader = new CIGrLayerShader;
    shader->AddRef();
    shader->m_flags = IGrShaderFlagsFromCreation(flags, sortOrder) & GR_SHADER_IDENTITY_MASK;
    int32_t arrayRange = 0, transformRange = 0;
    bool wireframe = false, allAlphaTested = true;
    for (uint32_t i = 0; i < layerCount; ++i) {
        const uint32_t op = texOp[i];
        uint32_t f = texFlags ? texFlags[i] : 0;
        const int32_t array = texArray ? texArray[i] : 0;
        int32_t transform = texTransform ? texTransform[i] : 0;
        const bool alphaTestOp = op == 1 || op == 2 || op == 4 || op == 5 || op == 7 || op == 8;
        // Other ops lose the alpha test flag, so such a layer also keeps the material from
        // counting as fully alpha-tested.
        if (!alphaTestOp)
            f &= ~GR_TEXFLAG_ALPHA_TEST;
        // A negative array number stands for something other than a vertex array. Projection is
        // kept only in that case.
        if (array < 0)
            f |= DDI_TEXFLAG_PROCEDURAL_3D;
        else
            f &= ~uint32_t(GR_TEXFLAG_PROJECTED);
        // Without the flag the index has no effect, so it is set to -1 and descriptions that
        // differ only there share a shader.
        if (!(f & GR_TEXFLAG_TRANSFORM))
            transform = -1;
        shader->m_texOp.Add(op);
        shader->m_texFlags.Add(f);
        shader->m_texArray.Add(array);
        shader->m_texTransform.Add(transform);
        // Arrays 0, 2 and -1 give a range of 3; negative ones do not count.
        if (array >= 0 && array + 1 > arrayRange)
            arrayRange = array + 1;
        if ((f & GR_TEXFLAG_TRANSFORM) && transform + 1 > transformRange)
            transformRange = transform + 1;
        if (array == -2 || array == -3)
            shader->m_flags |= GR_SHADER_TEXGEN;
        // A layer with the DXTL flag does not mark the shader for constant colour, even if it
        // carries those flags as well.
        if (f & GR_TEXFLAG_DXTL)
            shader->m_flags |= GR_SHADER_DXTL;
        else if (f & (GR_TEXFLAG_CONSTANT_COLOR | GR_TEXFLAG_CONSTANT_ALPHA))
            shader->m_flags |= GR_SHADER_CONSTANT_COLOR;
        if (f & (GR_TEXFLAG_LIT_COLOR | GR_TEXFLAG_LIT_ALPHA))
            shader->m_flags |= GR_SHADER_LIT;
        if (f & GR_TEXFLAG_WIREFRAME)
            wireframe = true;
        if (!(f & GR_TEXFLAG_ALPHA_TEST))
            allAlphaTested = false;
    }
    if (wireframe)
        shader->m_flags |= GR_SHADER_WIREFRAME;
    if (texOp[0] != GR_TEXOP_LOAD)
        shader->m_flags |= GR_SHADER_NO_PLAIN_LOAD;
    const uint32_t lastOp = texOp[layerCount - 1];
    // Translucent needs all three: the first layer does not replace what is behind it, the last op
    // is neither 1 nor 2, and some layer lacks the alpha test.
    if (!CheckLoadOp(texOp[0]) && lastOp != 1 && lastOp != 2 && !allAlphaTested) {
        shader->m_flags |= GR_SHADER_TRANSLUCENT;
        // Adding only, or modulating only, gives the same result in whatever order such surfaces
        // are drawn. {ADD, ADD} is therefore translucent but not ordered, while {ADD, MODULATE} is
        // both.
        bool sameCommutative = texOp[0] == GR_TEXOP_ADD || texOp[0] == GR_TEXOP_MODULATE;
        for (uint32_t i = 1; i < layerCount && sameCommutative; ++i)
            sameCommutative = texOp[i] == texOp[0];
        if (!sameCommutative)
            shader->m_flags |= GR_SHADER_ORDERED;
    }
    shader->m_texArrayRange = uint32_t(arrayRange);
    shader->m_texTransformRange = uint32_t(transformRange);

    CArray<uint8_t> key;
    // The flags added since the first mask follow from the lists, which are in the key too, so
    // cutting them off here loses nothing.
    PutValue(&key, shader->m_flags & GR_SHADER_IDENTITY_MASK);
    // Four lists of equal length make the key 4 + 16 bytes per layer, 36 for two layers, so its
    // length fixes the layer count.
    key.AddArray(reinterpret_cast<const uint8_t*>(shader->m_texOp.Ptr()), layerCount * 4);
    key.AddArray(reinterpret_cast<const uint8_t*>(shader->m_texArray.Ptr()), layerCount * 4);
    key.AddArray(reinterpret_cast<const uint8_t*>(shader->m_texTransform.Ptr()), layerCount * 4);
    key.AddArray(reinterpret_cast<const uint8_t*>(shader->m_texFlags.Ptr()), layerCount * 4);
    const uint32_t hash = KeyHash(key);
    CIGrShader* shared = Share().layerShaders.Find(key, hash);
    if (shared) {
        // An equal description: the new object (and its id) goes again.
        shader->Release();
    } else {
        Share().layerShaders.Add(shader, key, hash);
        shared = shader;
    }
    return IGrMaterialFind(collage, shared, flags, sortOrder);
}

// Each success gives a new handle, even when the material behind it is shared. Bad arguments and
// bad texture handles give null.
HGrMaterial GrMaterialCreate(uint32_t layerCount, const HGrTexture* texture, const uint32_t* texOp,
                             const uint32_t* texFlags, const int32_t* texArray,
                             const int32_t* texTransform, uint32_t flags, uint32_t sortOrder) {
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    ASSERTMSG(layerCount && texture && texOp, "layerCount && texture && texOp");
    ASSERTMSG(sortOrder < GR_SORTS, "sortOrder < GR_SORTS");
    if (!layerCount || !texture || !texOp || sortOrder >= GR_SORTS)
        return nullptr;
    // The last plain load starts the material: the layers before it are never seen.
    uint32_t first = 0;
    // Searches from the top down and stops above layer 0, which starts the material anyway. Ops
    // {7, 0, 13} have their load at layer 1, so two layers remain.
    for (uint32_t i = layerCount - 1; i > 0; --i)
        if (texOp[i] == GR_TEXOP_LOAD) {
            first = i;
            break;
        }
    const uint32_t count = layerCount - first;
    // Effect ops are allowed only in the starting layer. Layers cut off above are not checked.
    for (uint32_t i = 1; i < count; ++i) {
        ASSERTMSG(texOp[first + i] < GR_TEXOP_FIRST_EFFECT, "texOp < GR_TEXOP_FIRST_EFFECT");
        if (texOp[first + i] >= GR_TEXOP_FIRST_EFFECT)
            return nullptr;
    }
    ASSERTMSG(texOp[first] < GR_TEXOPS, "texOp < GR_TEXOPS");
    CArray<CIGrIdObject*> textures;
    if (!ResolveTextures(count, texture + first, &textures))
        return nullptr;
    if (texFlags)
        IGrTexFlagsValidate(count, texFlags + first);
    // The arrays move forward together so that entry 0 is the starting layer; a null one stays
    // null and is not offset.
    return MakeHandle(IGrMaterialCreate(
        count, textures.Ptr(), texOp + first, texFlags ? texFlags + first : nullptr,
        texArray ? texArray + first : nullptr, texTransform ? texTransform + first : nullptr, flags,
        sortOrder));
}

HGrMaterial GrMaterialCreateFromFile(const char16_t* filename, uint32_t textureCount,
                                     const HGrTexture* texture, uint32_t texTransformCount,
                                     const int32_t* texTransform, uint32_t flags) {
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    CIGrMaterialFile* file = IGrMaterialFileFromName(filename);
    CIGrMaterial* material =
        CreateFileMaterial(file, textureCount, texture, texTransformCount, texTransform, flags);
    // Released whether or not creation worked, since a file shader holds its own reference. The
    // header is not looked at here but on the first query.
    file->Release();
    return material ? MakeHandle(material) : nullptr;
}

HGrMaterial GrMaterialCreateFromData(uint32_t bytes, const void* data, uint32_t textureCount,
                                     const HGrTexture* texture, uint32_t texTransformCount,
                                     const int32_t* texTransform, uint32_t flags) {
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    CIGrMaterialFile* file = IGrMaterialFileFromData(bytes, data);
    CIGrMaterial* material =
        CreateFileMaterial(file, textureCount, texture, texTransformCount, texTransform, flags);
    file->Release();
    if (!material)
        return nullptr;
    // Must be set before the resolve, whose messages use it to avoid naming a file that does not
    // exist. A handle is returned even if the resolve finds the material invalid.
    material->m_embedded = true;
    IGrMaterialResolve(material);
    return MakeHandle(material);
}

CIGrMaterial* IGrMaterialFromHandle(HGrMaterial material) {
    auto* ptr = static_cast<CIGrMaterial*>(HandleGetObject(material, GR_KEY_MATERIAL));
    ASSERTMSG(ptr, "ptr");
    return ptr;
}

// Completes a file material from its header: checks it against the textures and transforms given,
// then sets sort order and shader. Failure shows only in m_valid and the log. Later calls return
// at once.
void IGrMaterialResolve(CIGrMaterial* material) {
    if (material->m_resolved)
        return;
    // Set before the work, so a failed resolve is not tried and logged again at each query.
    material->m_resolved = true;
    auto* shader = static_cast<CIGrFileShader*>(material->m_shader);
    CIGrMaterialFile* file = shader->m_file;
    GrMaterialFileHeader header;
    if (!IGrMaterialFileGetHeader(file, &header)) {
        material->m_valid = false;
        return;
    }
    bool valid = true;
    // Both ranges are checked before giving up, so one pass logs both errors. Eight passes, nine
    // does not.
    if (header.texArrayRange > 8) {
        LogMsg(LOG_ERROR, "Material texArrayRange %u invalid.", unsigned(header.texArrayRange));
        valid = false;
    }
    if (header.texTransformRange > 8) {
        LogMsg(LOG_ERROR, "Material texTransformRange %u invalid.",
               unsigned(header.texTransformRange));
        valid = false;
    }
    if (!valid) {
        material->m_valid = false;
        return;
    }
    // Stored on the file, where GetTextureUseMask of each shader made from it reads them.
    for (int k = 0; k < 4; ++k)
        file->m_textureUseMasks[k] = header.textureUseMasks[k];
    char name[512];
    IGrMaterialFileGetRefName(file, name, sizeof name);
    const uint32_t got = material->m_collage->m_texture.Count();
    if (header.textureCount != got) {
        LogMsg(LOG_ERROR, "Material expected %u textures but got %u.",
               unsigned(header.textureCount), got);
        // Surplus textures are only logged; missing ones make the material invalid, since the file
        // would refer past the collage.
        if (got < header.textureCount)
            material->m_valid = false;
    }
    const uint32_t fileMask = header.textureTypeMask;
    // A mismatch in texture types is logged but leaves the material valid.
    if (fileMask != material->m_collage->m_cubeMask) {
        if (material->m_embedded)
            LogMsg(LOG_ERROR, "Embedded material texture types 0x%x don't match collage 0x%x!",
                   fileMask, material->m_collage->m_cubeMask);
        else
            LogMsg(LOG_ERROR, "Material '%s' texture types 0x%x don't match collage 0x%x!", name,
                   fileMask, material->m_collage->m_cubeMask);
    }
    const uint32_t given = shader->m_transforms.Count();
    if (header.texTransformRange != given) {
        // An embedded material has no file name to show.
        LogMsg(LOG_ERROR, "Material %s expected %u texture transform indices but got %u.",
               material->m_embedded ? "(embedded)" : name, unsigned(header.texTransformRange),
               given);
        if (given < header.texTransformRange)
            material->m_valid = false;
    }
    material->m_sortOrder = GrMaterialSortFromClass(header.sortClass);
    const uint32_t flags =
        FileShaderFlags(material->m_flags) | GrMaterialShaderFlagsFromFile(header.flags);
    if (flags != shader->m_flags) {
        // The transform list passed here belongs to the old shader, so that shader must not be
        // released until this call is done.
        CIGrShader* resolved =
            FindFileShader(file, given, shader->m_transforms.Ptr(), shader->m_textureCount, flags);
        resolved->m_texArrayRange = header.texArrayRange;
        // The material's sharing key names the old shader, whose address the heap may hand
        // to an unrelated shader once it is released: the entry goes before the release.
        Share().materials.table.Remove(material);
        // Being out of the table, this material is no longer found: creating it again with the
        // same arguments makes a new one.
        material->m_shader = resolved;
        shader->Release();
    } else {
        shader->m_texArrayRange = header.texArrayRange;
    }
}

bool IGrMaterialIsValid(CIGrMaterial* material) {
    IGrMaterialResolve(material);
    return material->m_valid;
}

bool IGrMaterialIsReadyObj(CIGrMaterial* material) {
    IGrMaterialResolve(material);
    if (!material->m_valid)
        return false;
    if (!(material->m_flags & GR_MATERIAL_WAIT_FOR_TEXTURES))
        return true;
    CIGrCollage* collage = material->m_collage;
    // The answer is kept on the collage, so materials with the same textures share it. A collage
    // without textures is ready at once.
    if (!collage->m_ready) {
        bool all = true;
        for (CIGrIdObject* t : collage->m_texture) {
            bool cube, ready;
            s_textureInfo(t, &cube, &ready);
            all = all && ready;
        }
        collage->m_ready = all;
    }
    return collage->m_ready;
}

bool GrMaterialIsReady(HGrMaterial material) {
    return IGrMaterialIsReadyObj(IGrMaterialFromHandle(material));
}

// Resolving comes first because it can replace both the shader and the sort order; ids read
// earlier could belong to a released shader.
void IGrMaterialGetDrawInfo(CIGrMaterial* material, GrMaterialDrawInfo* info) {
    IGrMaterialResolve(material);
    ASSERTMSG(material->m_sortOrder != GR_SORT_DEFAULT, "m_sortOrder != GR_SORT_DEFAULT");
    ASSERTMSG(material->m_shader, "m_shader");
    info->shaderId = material->m_shader->m_id;
    info->shaderFlags = material->m_shader->m_flags;
    info->collageId = material->m_collage->m_id;
    info->materialFlags = material->m_flags;
    info->sortOrder = material->m_sortOrder;
}

uint32_t IGrMaterialGetTexArrayRange(CIGrMaterial* material) {
    IGrMaterialResolve(material);
    return material->m_shader->m_texArrayRange;
}

uint32_t IGrMaterialGetTexTransformRange(CIGrMaterial* material) {
    IGrMaterialResolve(material);
    // For a file shader this comes from the caller's transform indices, not from the header's
    // range.
    return material->m_shader->m_texTransformRange;
}

void IGrMaterialRecordTextureUse(CIGrMaterial* material, uint32_t deviceId, uint32_t maskIndex,
                                 int depth) {
    IGrMaterialResolve(material);
    const CIGrCollage* collage = material->m_collage;
    GrIdMarkTextures(deviceId, collage->m_ids.Count(), collage->m_ids.Ptr(),
                     material->m_shader->GetTextureUseMask(maskIndex), depth);
}

// The returned ids point into the collage: they hold only while it lives, and the next call for it
// rewrites them.
void IGrCollageGetTextures(uint32_t collageId, uint32_t* count, const uint32_t** ids) {
    auto* collage = IGrIdDerefT<CIGrCollage>(DDI_ID_COLLAGE, collageId);
    // Textures may have been given new ids since.
    for (uint32_t i = 0; i < collage->m_texture.Count(); ++i)
        collage->m_ids[i] = collage->m_texture[i]->m_id;
    *count = collage->m_ids.Count();
    *ids = collage->m_ids.Ptr();
}

// False still leaves something to draw: two stages of lit vertex colour, marked as the last pass.
// Stages must have room for two entries whatever stageCount says.
bool IGrShaderGetPass(uint32_t shaderId, uint32_t pass, uint32_t* stageCount, GrTexStage* stages,
                      uint32_t* shaderFlags, bool* isLast) {
    auto* shader = IGrIdDerefT<CIGrShader>(DDI_ID_SHADER, shaderId);
    *shaderFlags = shader->m_flags;
    *isLast = false;
    // With room for fewer than two stages the shader is not asked at all.
    if (stageCount[pass] >= 2 && shader->GetPass(pass, stageCount, stages, isLast))
        return true;
    // Opaque lit vertex colour.
    stageCount[pass] = 2;
    stages[0] = GrTexStage{
        GR_TEXARG_COLOR_LIT, GR_TEXOP_LOAD, GR_TEXOP_KEEP, 0, -1, GR_TEXARRAY_NO_TEXTURE, -1,
        0xFFFFFFFF,          0xFFFFFFFF};
    stages[1] = GrTexStage{0,  GR_TEXOP_LOAD, GR_TEXOPS, 0, -1, GR_TEXARRAY_NO_TEXTURE,
                           -1, 0xFFFFFFFF,    0xFFFFFFFF};
    *isLast = true;
    return false;
}

// All returned pointers belong to the shader or its file. The chunk pointer is to its start, ahead
// of the contents.
const uint8_t* IGrShaderGetBinary(uint32_t shaderId, uint32_t tag, uint32_t* shaderFlags,
                                  uint32_t* transformCount, const int32_t** transforms) {
    auto* shader = IGrIdDerefT<CIGrShader>(DDI_ID_SHADER, shaderId);
    // A layer shader has no file or transform list, so the cast below holds only for binary ones.
    ASSERTMSG(shader->IsBinary(), "shader->IsBinary()");
    auto* file = static_cast<CIGrFileShader*>(shader);
    *shaderFlags = shader->m_flags;
    *transformCount = file->m_transforms.Count();
    *transforms = file->m_transforms.Ptr();
    return IGrMaterialFileFindChunk(file->m_file, tag);
}

bool IGrShaderIsBinary(uint32_t shaderId) {
    return IGrIdDerefT<CIGrShader>(DDI_ID_SHADER, shaderId)->IsBinary();
}

namespace {
bool MaterialGetProgram(CRefObject* object, uint32_t* programId) {
    auto* material = static_cast<CIGrMaterial*>(object);
    // The validity check also resolves, so the id read below is that of the final shader.
    if (!IGrMaterialIsValid(material))
        return false;
    *programId = material->m_shader->m_id;
    return true;
}
} // namespace

// The functions are stored under one common type, so a caller must cast back to the exact
// signature; changing one here means changing its callers too.
void IGrMaterialInstall() {
    GrServicesRegister(GR_SERVICE_COLLAGE_GET_TEXTURES,
                       reinterpret_cast<GrServiceProc>(IGrCollageGetTextures));
    GrServicesRegister(GR_SERVICE_SHADER_GET_PASS,
                       reinterpret_cast<GrServiceProc>(IGrShaderGetPass));
    GrServicesRegister(GR_SERVICE_SHADER_GET_BINARY,
                       reinterpret_cast<GrServiceProc>(IGrShaderGetBinary));
    GrServicesRegister(GR_SERVICE_SHADER_IS_BINARY,
                       reinterpret_cast<GrServiceProc>(IGrShaderIsBinary));
    GrDeviceHooksGet().materialGetProgram = MaterialGetProgram;
}

