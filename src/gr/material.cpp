/*
 * Builds materials from texture layers, explicit passes, programs or material files, and shares
 * equal ones. A creation call turns its handles into objects, makes or finds a collage (the list
 * of textures) and a shader (how they are combined), and IGrMaterialFind joins the two with flags
 * and a sort order. Collages, shaders, programs and materials are found again by a byte key in the
 * tables behind Share(), so an object must not change in what its key describes. A file material
 * is made before its header has been checked; IGrMaterialResolve does that once, and the functions
 * that read a material's shader, sort order or validity call it first. Drawing code reaches
 * collages, shaders and programs by id, through the services registered in IGrMaterialInstall.
 */
#include "gr/material.h"

#include "gr/device_hooks.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "base/util/file.h"

#include <climits>
#include <cstring>

namespace {

constexpr uint32_t HASH_SEED = 0x325D1EAE;
constexpr uint32_t FILE_INVALID_FLAGS = 0x718418;

// Stands in until GrMaterialSetTextureInfoProc gives a real one: each texture then counts as a
// ready texture that is not a cube.
void DefaultTextureInfo(CIGrIdObject*, bool* isCube, bool* isReady) {
    *isCube = false;
    *isReady = true;
}
GrMaterialTextureInfoProc s_textureInfo = DefaultTextureInfo;

// Appends the raw bytes of the value. A type with padding must not be passed, since stray padding
// bytes would make equal descriptions differ. Pointers go in as addresses, which is enough where
// the object pointed to is itself shared.
template <class T> void PutValue(CArray<uint8_t>* key, const T& value) {
    key->AddArray(reinterpret_cast<const uint8_t*>(&value), sizeof value);
}

// One fixed seed for every key, since an object can be found again only if its description hashes
// the same each time.
uint32_t KeyHash(const CArray<uint8_t>& key) {
    HashRecord record = {HASH_SEED};
    return HashBytes(&record, key.Ptr(), key.Count());
}

// A sharing table: objects found again by the bytes of their description.
template <class T> struct ShareTable {
    // T brings its own m_hashLink and m_key, and the link sits inside the object, so an object can
    // be in one such table at a time.
    CHashTable<T> table;
    ShareTable() { table.Initialize(LINK_OFFSET(T, m_hashLink)); }
    // The equal object with one more reference, or null.
    T* Find(const CArray<uint8_t>& key, uint32_t hash) {
        // The hash only narrows the search. The whole key is compared, so two descriptions that
        // collide in the hash stay two objects.
        T* found = table.FindByHash(hash, [&key](const T* node) {
            return node->m_key.Count() == key.Count() &&
                   std::memcmp(node->m_key.Ptr(), key.Ptr(), key.Count()) == 0;
        });
        if (found)
            found->AddRef();
        return found;
    }
    // Copies the key into the node, so the caller's key may be a local. No reference is added
    // here: the node lives by the references of its users, and the creator keeps its own.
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
    ~CIGrCollage() override {
        // Gives back the references IGrCollageFind took. Until then they also keep the texture
        // addresses in m_key from being reused for other textures.
        for (CIGrIdObject* t : m_texture)
            t->Release();
    }
    CArray<CIGrIdObject*> m_texture{8};
    // The ids of m_texture, in the same order. RefreshIds writes them again after textures have
    // been renumbered.
    CArray<uint32_t> m_ids{8};
    uint32_t m_idsRead = 0; // the renumber count when m_ids was last read
    // Bit i % 32 is set when texture i was a cube at the time the collage was made: a cube as the
    // third texture gives 0x4. IGrMaterialResolve compares it with the mask in a material file.
    uint32_t m_cubeMask = 0;
    // Set once all textures have been seen ready and not cleared again, so later queries skip the
    // walk over the textures.
    bool m_ready = false;
    CHashLink m_hashLink;
    CArray<uint8_t> m_key{32};
};

// ---- Shaders ----

class CIGrShader : public CIGrIdObject {
  public:
    CIGrShader() : CIGrIdObject(DDI_ID_SHADER) {}
    // stageCount is indexed by pass. On entry stageCount[pass] is the room in stages; on success
    // it is the number of stages written, the closing buffer stage included. After a false result
    // the outputs may be half written, and IGrShaderGetPass replaces them.
    virtual bool GetPass(uint32_t pass, uint32_t* stageCount, GrTexStage* stages, bool* isLast) = 0;
    // All ones marks every texture as used. CIGrFileShader narrows this with the masks from its
    // file.
    virtual uint32_t GetTextureUseMask(uint32_t) { return 0xFFFFFFFF; }
    // True promises that the object is a CIGrFileShader: IGrShaderGetBinary and IGrMaterialResolve
    // downcast on the strength of it.
    virtual bool IsBinary() { return false; }

    uint32_t m_flags = 0;
    // One past the highest vertex coordinate set the shader reads: sets 0 and 1 give 2, no set
    // gives 0. m_texTransformRange counts transform indices in the same way.
    uint32_t m_texArrayRange = 0;
    uint32_t m_texTransformRange = 0;
    CHashLink m_hashLink;
    CArray<uint8_t> m_key{64};
};

namespace {

class CIGrLayerShader : public CIGrShader {
  public:
    // The passes are compiled from the layers at each call, not stored. A count of 0 after
    // GrStageCompile means that there is nothing to draw for this pass, and it becomes the false
    // result.
    bool GetPass(uint32_t pass, uint32_t* stageCount, GrTexStage* stages, bool* isLast) override {
        GrStageCompile(m_texOp.Count(), m_texOp.Ptr(), m_texFlags.Ptr(), pass, stageCount, stages,
                       isLast);
        GrStageCompleteLayers(stages, stageCount[pass], m_texArray.Ptr(), m_texTransform.Ptr());
        return stageCount[pass] != 0;
    }
    CArray<uint32_t> m_texOp{8};
    CArray<int32_t> m_texArray{8};
    CArray<int32_t> m_texTransform{8};
    CArray<uint32_t> m_texFlags{8};
};

class CIGrFileShader : public CIGrShader {
  public:
    // There is no null test here, so m_file must be set before the shader can be released.
    // FindFileShader sets it right after construction and gives the shader its own reference.
    ~CIGrFileShader() override { m_file->Release(); }
    bool GetPass(uint32_t pass, uint32_t* stageCount, GrTexStage* stages, bool* isLast) override;
    // IGrMaterialResolve copies the four masks from the file header, and
    // IGrMaterialRecordTextureUse resolves the material before it asks. The index wraps to 0..3,
    // so 5 reads mask 1.
    uint32_t GetTextureUseMask(uint32_t index) override {
        BlockingResolve();
        return m_file->m_textureUseMasks[index & 3];
    }
    bool IsBinary() override { return true; }
    void BlockingResolve() { IGrMaterialFileFindChunk(m_file, GR_MATERIAL_CHUNK_GRMT); }

    CIGrMaterialFile* m_file = nullptr;
    // The transform indices given by the creator. The file's layers do not name transforms
    // directly; they hold positions in this list.
    CArray<int32_t> m_transforms{8};
    // The number of textures given at creation, and so the bound for the texture indices read from
    // the file.
    uint32_t m_textureCount = 0;
};

// Reads the layers out of the file, brings their values into the ranges the stage compiler
// expects, compiles the pass, and last turns layer numbers into texture indices. Any index outside
// the creator's lists fails the pass, which makes IGrShaderGetPass hand out its plain two-stage
// pass instead.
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
        // Of the negative values only -1, -2 and -3 have a meaning of their own. Any other one,
        // such as -7, is read as -2.
        if (array < 0 && array != -1 && array != -2 && array != -3)
            array = -2;
        texArray[i] = array;
        // As for layers given in code: a layer without a vertex coordinate set makes its own,
        // and only such a layer is read projected. The back end takes any other projected
        // stage for a fault, so a file's flags must not make one.
        if (array < 0)
            flags[i] |= DDI_TEXFLAG_PROCEDURAL_3D;
        else
            flags[i] &= ~uint32_t(GR_TEXFLAG_PROJECTED);
        // Values from the file: an index past the lists makes the pass unbuildable.
        const int32_t index = int32_t(GrMaterialFileLayerValue(layers.texTransform, i));
        // With transforms {5, 9} in the list, a file value of 1 selects transform 9 and a value of
        // 2 fails the pass. A negative value means no transform and becomes -1.
        if (index >= int32_t(m_transforms.Count()))
            return false;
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
    // The last stage of a pass is its buffer stage, which has no texture, so the walk stops one
    // short of it. With count 3, stages 0 and 1 are visited.
    for (uint32_t s = 0; s + 1 < count; ++s) {
        if (stages[s].texLayer < 0)
            continue;
        // Up to here texLayer is the number of a layer, which GrStageCompleteLayers needs for its
        // lookups. From here on it is a position in the collage. Two layers may name the same
        // texture, so the two numberings can differ, and the replacement has to come after the
        // completion.
        const uint32_t texIndex = GrMaterialFileLayerValue(layers.texIndex, stages[s].texLayer);
        if (texIndex >= m_textureCount)
            return false;
        stages[s].texLayer = int32_t(texIndex);
    }
    return true;
}

// Copies of a program's constant names, shared by equal lists.
class CIGrProgramConstants : public CRefObject {
  public:
    // The names one after another, each with its terminating zero. m_names points into this
    // buffer, so it must not grow once the pointers have been taken.
    CArray<char> m_text{64};
    CArray<const char*> m_names{8};
    CHashLink m_hashLink;
    CArray<uint8_t> m_key{64};
};

} // namespace

class CIGrMaterialProgram : public CIGrIdObject {
  public:
    explicit CIGrMaterialProgram(bool isVertex)
        : CIGrIdObject(isVertex ? DDI_ID_PROGRAM_VERTEX : DDI_ID_PROGRAM_PIXEL),
          m_vertex(isVertex) {}
    ~CIGrMaterialProgram() override {
        // The program owns one reference to its list of names. Other programs with an equal list
        // hold the same object.
        if (m_constants)
            m_constants->Release();
    }
    CArray<uint8_t> m_code{256};
    bool m_vertex;
    CIGrProgramConstants* m_constants = nullptr;
    CHashLink m_hashLink;
    CArray<uint8_t> m_key{256};
};

namespace {

// Pass and program shaders: their stage records are built once, pass by pass.
class CIGrStageShader : public CIGrShader {
  public:
    ~CIGrStageShader() override {
        // One reference for each entry, taken in GrMaterialCreateWithProgram. They keep the
        // programs alive whose ids are written in the stages.
        for (CIGrMaterialProgram* program : m_programs)
            program->Release();
    }
    // The stages of the passes lie end to end in m_stages, so a pass begins after the sum of the
    // counts before it: with counts {3, 2}, pass 1 is stages 3 and 4. Too little room in the
    // caller's array is a failure, not a cut-off pass.
    bool GetPass(uint32_t pass, uint32_t* stageCount, GrTexStage* stages, bool* isLast) override {
        if (pass >= m_passCounts.Count())
            return false;
        uint32_t first = 0;
        for (uint32_t p = 0; p < pass; ++p)
            first += m_passCounts[p];
        const uint32_t count = m_passCounts[pass];
        if (stageCount[pass] < count)
            return false;
        for (uint32_t i = 0; i < count; ++i)
            stages[i] = m_stages[first + i];
        stageCount[pass] = count;
        *isLast = pass + 1 == m_passCounts.Count();
        return true;
    }
    // The number of stages in each pass, the buffer stage at its end included. A pass with two
    // textures has 3.
    CArray<uint32_t> m_passCounts{4};
    CArray<GrTexStage> m_stages{16};
    // In pass order, the pixel program first and then the vertex program if that pass has one.
    CArray<CIGrMaterialProgram*> m_programs{4};
};

// Each way of making a shader has its own table, because the keys are laid out differently. Equal
// bytes mean equal shaders only among keys of one layout.
struct Tables {
    ShareTable<CIGrCollage> collages;
    ShareTable<CIGrShader> layerShaders;
    ShareTable<CIGrShader> passShaders;
    ShareTable<CIGrShader> programShaders;
    ShareTable<CIGrShader> fileShaders;
    ShareTable<CIGrMaterial> materials;
    ShareTable<CIGrMaterialProgram> programs;
    ShareTable<CIGrProgramConstants> constants;
};
// A static inside the function is built at the first call, so the tables are ready even when they
// are used during the start-up of another source file.
Tables& Share() {
    static Tables s_tables;
    return s_tables;
}

// Returns the collage with one reference for the caller. The key is the list of texture addresses
// in order, so {A, B} and {B, A} are different collages. No textures at all is allowed and gives
// one shared empty collage.
CIGrCollage* IGrCollageFind(uint32_t count, CIGrIdObject* const* textures) {
    CArray<uint8_t> key;
    for (uint32_t i = 0; i < count; ++i)
        PutValue(&key, reinterpret_cast<uintptr_t>(textures[i]));
    const uint32_t hash = KeyHash(key);
    if (CIGrCollage* found = Share().collages.Find(key, hash))
        return found;
    auto* collage = new CIGrCollage;
    collage->AddRef();
    // Records which renumbering the ids below belong to. RefreshIds leaves them alone until the
    // count has moved on.
    collage->m_idsRead = IGrIdTextureRenumberCount();
    for (uint32_t i = 0; i < count; ++i) {
        textures[i]->AddRef();
        collage->m_texture.Add(textures[i]);
        collage->m_ids.Add(textures[i]->m_id);
        // Only the cube answer is kept. Whether a texture is ready can still change, so
        // IGrMaterialIsReadyObj asks for it again.
        bool cube, ready;
        s_textureInfo(textures[i], &cube, &ready);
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
    const bool binary = shader->IsBinary();
    // Settles the sort order for shaders made in code. By default a stencil flag decides first
    // (12, 13 or 14), then translucency (11) and otherwise 2. A given order is checked: an opaque
    // material may have 1..3 or 12..14, so 7 is logged and becomes 2, while a translucent one
    // given 1..3 becomes 11. A file material skips this, since its order comes from the file when
    // it is resolved.
    if (!binary) {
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
            LogMsg(LOG_ERROR, "Sort order %u not valid for translucent material", sortOrder);
            sortOrder = 11;
        } else if (!IsTranslucent(shader) && !(sortOrder >= 1 && sortOrder <= 3) &&
                   !(sortOrder >= 12 && sortOrder <= 14)) {
            LogMsg(LOG_ERROR, "Sort order %u not valid for opaque material", sortOrder);
            sortOrder = 2;
        }
    }
    // The sort bits matter only to a shader whose layers depend on their order. They are cleared
    // before the key is built, so that materials differing in nothing else become one.
    if (!(shader->m_flags & GR_SHADER_ORDERED))
        flags &= ~uint32_t(GR_MATERIAL_SORT_MASK);
    // The collage and the shader are shared already, so their addresses stand for their whole
    // contents. The material holds a reference to both, which keeps the two addresses from being
    // reused while its entry is in the table.
    CArray<uint8_t> key;
    PutValue(&key, reinterpret_cast<uintptr_t>(collage));
    PutValue(&key, reinterpret_cast<uintptr_t>(shader));
    PutValue(&key, flags);
    // The order of a file material is replaced in IGrMaterialResolve, so it cannot be part of what
    // identifies the material.
    if (!binary)
        PutValue(&key, sortOrder);
    const uint32_t hash = KeyHash(key);
    // The material found has references of its own, so the two passed in are surplus and must go.
    // A new material below keeps them instead, and its destructor releases them.
    if (CIGrMaterial* found = Share().materials.Find(key, hash)) {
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
    // IGrMaterialResolve downcasts the shader to a file shader, so a material made in code must
    // start as resolved and never get that far.
    material->m_resolved = !binary;
    Share().materials.Add(material, key, hash);
    return material;
}

// Uses up the caller's reference, which must be one the caller owns, such as the one from
// IGrMaterialFind. The material pointer should not be used afterwards.
HGrMaterial MakeHandle(CIGrMaterial* material) {
    HGrMaterial handle = HandleCreate(material, "HGrMaterial", GR_KEY_MATERIAL, nullptr, nullptr);
    material->Release();
    return handle;
}

// The material flags that a file shader takes from its creator: 0x81, for example, gives
// GR_SHADER_CULL_NONE | 0x2. IGrMaterialResolve calls this again with the same flags, so the
// shader changes there only when the file's own flags add bits.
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
    // The transforms come last and have no count in front. All that precedes them has a fixed
    // size, so the length of the key already tells how many there are.
    CArray<uint8_t> key;
    PutValue(&key, reinterpret_cast<uintptr_t>(file));
    PutValue(&key, flags);
    PutValue(&key, textureCount);
    for (uint32_t i = 0; i < transformCount; ++i)
        PutValue(&key, transforms[i]);
    const uint32_t hash = KeyHash(key);
    if (CIGrShader* found = Share().fileShaders.Find(key, hash))
        return found;
    auto* shader = new CIGrFileShader;
    shader->AddRef();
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
    // One past the largest index: {0, 3} gives 4. An empty list, or one of -1 alone, gives 0.
    shader->m_texTransformRange = uint32_t(largest + 1);
    Share().fileShaders.Add(shader, key, hash);
    return shader;
}

// Appends the texture objects without taking references; IGrCollageFind does that when it makes a
// collage. On false, out may already hold the textures before the bad one.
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

// Null if a texture handle does not resolve. The caller keeps its reference to the file, since the
// shader takes one of its own.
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
    // The order 2 is only a placeholder until IGrMaterialResolve reads the sort class from the
    // file.
    return IGrMaterialFind(collage, shader, flags, 2);
}

} // namespace

// Releases the references that IGrMaterialFind took over from its caller, or the shader that
// IGrMaterialResolve put in place.
CIGrMaterial::~CIGrMaterial() {
    if (m_collage)
        m_collage->Release();
    if (m_shader)
        m_shader->Release();
}

// Translates material flags to shader flags bit by bit; some material flags set two shader flags
// at once. Exactly one of the three culling flags is always set, unlike in FileShaderFlags, which
// sets one only when culling is off.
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
    if (flags & 0x400)
        s |= 0x800 | 0x20000000;
    if (flags & 0x4000)
        s |= 0x1000;
    if (flags & 0x8000)
        s |= 0x8000 | 0x20000000;
    const uint32_t stencil =
        GR_MATERIAL_STENCIL_INCREMENT | GR_MATERIAL_STENCIL_DECREMENT | GR_MATERIAL_STENCIL_TEST;
    // This flag gives way when any of the three stencil modes is asked for.
    if ((flags & 0x10000) && !(flags & stencil))
        s |= 0x10000;
    bool cullOther = false;
    // The stencil modes exclude each other. If several are given, increment wins over decrement
    // and decrement over test.
    if (flags & GR_MATERIAL_STENCIL_INCREMENT) {
        s |= 0x800000;
    } else if (flags & GR_MATERIAL_STENCIL_DECREMENT) {
        s |= 0x1000000;
        // The decrement mode culls the opposite winding from all the others, so it draws the faces
        // that an increment material leaves out. GR_MATERIAL_DISABLE_CULLING overrides this and
        // draws both.
        cullOther = true;
    } else if (flags & GR_MATERIAL_STENCIL_TEST) {
        s |= 0x2000000;
    }
    if (flags & GR_MATERIAL_DISABLE_CULLING)
        s |= GR_SHADER_CULL_NONE;
    else
        s |= cullOther ? GR_SHADER_CULL_CW : GR_SHADER_CULL_CCW;
    if (flags & 0x800000)
        s |= 0x20000;
    if (flags & 0x1000000)
        s |= 0x80000;
    if (sortOrder == 1)
        s |= GR_SHADER_SORT_ONE;
    return s;
}

// Null brings the default back. Collages made earlier keep the cube mask they read at creation, so
// the procedure should be set before materials are made.
void GrMaterialSetTextureInfoProc(GrMaterialTextureInfoProc proc) {
    s_textureInfo = proc ? proc : DefaultTextureInfo;
}

// Builds a layer shader from checked arguments and returns a material with one reference for the
// caller. layerCount must be at least 1, as the first and the last operation are read without a
// test. Of the arrays only texture and texOp are required: missing flags, coordinate sets and
// transforms count as 0.
CIGrMaterial* IGrMaterialCreate(uint32_t layerCount, CIGrIdObject* const* texture,
                                const uint32_t* texOp, const uint32_t* texFlags,
                                const int32_t* texArray, const int32_t* texTransform,
                                uint32_t flags, uint32_t sortOrder) {
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    CIGrCollage* collage = IGrCollageFind(layerCount, texture);
    auto* shader = new CIGrLayerShader;
    shader->AddRef();
    // Only the identity bits are taken from the creation flags. The bits added further down follow
    // from the layers.
    shader->m_flags = IGrShaderFlagsFromCreation(flags, sortOrder) & GR_SHADER_IDENTITY_MASK;
    int32_t arrayRange = 0, transformRange = 0;
    bool wireframe = false, allAlphaTested = true;
    for (uint32_t i = 0; i < layerCount; ++i) {
        const uint32_t op = texOp[i];
        uint32_t f = texFlags ? texFlags[i] : 0;
        const int32_t array = texArray ? texArray[i] : 0;
        int32_t transform = texTransform ? texTransform[i] : 0;
        // The alpha test is kept for these operations only. Dropping the flag elsewhere lets
        // layers that differ merely in an ineffective flag share one shader.
        const bool alphaTestOp = op == 1 || op == 2 || op == 4 || op == 5 || op == 7 || op == 8;
        if (!alphaTestOp)
            f &= ~GR_TEXFLAG_ALPHA_TEST;
        // The same rule as in CIGrFileShader::GetPass: a negative set makes its own coordinates,
        // and a layer that reads a vertex set loses the projected flag.
        if (array < 0)
            f |= DDI_TEXFLAG_PROCEDURAL_3D;
        else
            f &= ~uint32_t(GR_TEXFLAG_PROJECTED);
        // Without the transform flag the given index has no effect. It becomes -1, so that such
        // leftovers do not make two keys out of one description.
        if (!(f & GR_TEXFLAG_TRANSFORM))
            transform = -1;
        shader->m_texOp.Add(op);
        shader->m_texFlags.Add(f);
        shader->m_texArray.Add(array);
        shader->m_texTransform.Add(transform);
        // Sets 0 and 2 give a range of 3: the range is the highest set plus one, not the number of
        // sets in use. Negative sets do not count.
        if (array >= 0 && array + 1 > arrayRange)
            arrayRange = array + 1;
        if ((f & GR_TEXFLAG_TRANSFORM) && transform + 1 > transformRange)
            transformRange = transform + 1;
        if (array == -2 || array == -3)
            shader->m_flags |= GR_SHADER_TEXGEN;
        // The DXTL flag takes precedence: a layer that has it does not mark the shader for a
        // constant colour, even if it carries the constant flags too.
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
    // The material is translucent when its first layer does not load, its last operation is
    // neither 1 nor 2, and at least one layer is without the alpha test. Each condition alone is
    // enough to make it opaque.
    if (!CheckLoadOp(texOp[0]) && lastOp != 1 && lastOp != 2 && !allAlphaTested) {
        shader->m_flags |= GR_SHADER_TRANSLUCENT;
        // Adding and modulating give the same result in any order, as long as all layers do the
        // same one. {ADD, ADD} needs no fixed order, while {ADD, MODULATE} is marked as ordered
        // and so keeps its sort bits in IGrMaterialFind.
        bool sameCommutative = texOp[0] == GR_TEXOP_ADD || texOp[0] == GR_TEXOP_MODULATE;
        for (uint32_t i = 1; i < layerCount && sameCommutative; ++i)
            sameCommutative = texOp[i] == texOp[0];
        if (!sameCommutative)
            shader->m_flags |= GR_SHADER_ORDERED;
    }
    shader->m_texArrayRange = uint32_t(arrayRange);
    shader->m_texTransformRange = uint32_t(transformRange);

    // The key takes the layers after the clean-up above, not as they were given. It is 4 bytes of
    // flags and 16 bytes for each layer, so 2 layers make 36 bytes, and the length alone gives the
    // layer count.
    CArray<uint8_t> key;
    PutValue(&key, shader->m_flags & GR_SHADER_IDENTITY_MASK);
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
        // The table lookup gives one reference and a new shader already has its creation
        // reference. Either way IGrMaterialFind gets exactly one to take over.
        shared = shader;
    }
    return IGrMaterialFind(collage, shared, flags, sortOrder);
}

// Each condition is tested again after its assert, so the call returns null if execution gets past
// the assert. The caller gets a handle, and the internal references are settled before the return.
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
    // Searches from the top down. For {MODULATE, LOAD, ADD} it stops at layer 1, so first is 1 and
    // count is 2. Layer 0 is not looked at, as it is the start in any case. From then on every
    // array has to be read from first, or layers and textures no longer match.
    for (uint32_t i = layerCount - 1; i > 0; --i)
        if (texOp[i] == GR_TEXOP_LOAD) {
            first = i;
            break;
        }
    const uint32_t count = layerCount - first;
    // An effect operation may stand only in the layer that starts the material, so the check
    // begins at the second one that remains.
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
    return MakeHandle(IGrMaterialCreate(
        count, textures.Ptr(), texOp + first, texFlags ? texFlags + first : nullptr,
        texArray ? texArray + first : nullptr, texTransform ? texTransform + first : nullptr, flags,
        sortOrder));
}

namespace {

// GR_TEXOPS is one past the valid operations and marks the stage that ends a pass. Its colorOp is
// then the blend into the frame. Texture stages must therefore have a smaller alphaOp, which
// GrMaterialCreatePasses checks.
bool IsBufferStage(const GrTexStage& s) {
    return s.alphaOp == GR_TEXOPS;
}

// Texture-coordinate sets and transforms a stage shader needs; false when the sets used are
// not exactly 0..range-1.
bool StageRanges(CIGrStageShader* shader) {
    // For sets 0 and 1 the bits are 0b11 and the range is 2, so the expected (1 << 2) - 1 fits.
    // For sets 0 and 2 the bits are 0b101 but 0b111 is expected, and the shader is refused. A
    // shader that uses no vertex set passes with 0. Transforms may have gaps, as only their range
    // is kept.
    uint32_t arrayBits = 0, arrayRange = 0, transformRange = 0;
    for (const GrTexStage& st : shader->m_stages) {
        if (IsBufferStage(st))
            continue;
        if (st.texArray >= 0 && st.texArray < 32) {
            arrayBits |= 1u << st.texArray;
            if (uint32_t(st.texArray) + 1 > arrayRange)
                arrayRange = uint32_t(st.texArray) + 1;
        }
        if ((st.texFlags & GR_TEXFLAG_TRANSFORM) && st.texTransform >= 0 &&
            uint32_t(st.texTransform) + 1 > transformRange)
            transformRange = uint32_t(st.texTransform) + 1;
    }
    shader->m_texArrayRange = arrayRange;
    shader->m_texTransformRange = transformRange;
    // Shifting a 32-bit value by 32 is undefined, so the full range is given as a constant.
    const uint32_t expected = arrayRange >= 32 ? 0xFFFFFFFFu : (1u << arrayRange) - 1;
    ASSERTMSG(expected == arrayBits, "(1u << m_texArrayRange) - 1 == texArrayBits");
    return expected == arrayBits;
}

// Derives the flags of a pass shader in one walk over its stages. Texture stages add their flags
// and decide whether the pass is alpha tested; the buffer stage that closes the pass then judges
// its blend. The unnamed parameter is there only to fit the function pointer of ShareStageShader.
void PassShaderFinalize(CIGrStageShader* shader, uint32_t) {
    uint32_t flags = shader->m_flags;
    bool plainLoad = false, sameOp = true, translucent = false, walking = true, alphaTested = false;
    uint32_t firstBufferOp = GR_TEXOPS;
    for (const GrTexStage& st : shader->m_stages) {
        if (st.texFlags & GR_TEXFLAG_WIREFRAME)
            flags |= GR_SHADER_WIREFRAME;
        if (!IsBufferStage(st)) {
            if (st.colorOp == GR_TEXOP_BUMP || st.alphaOp == GR_TEXOP_BUMP)
                flags |= GR_SHADER_BUMP;
            if (st.texArray == -2 || st.texArray == -3)
                flags |= GR_SHADER_TEXGEN;
            if (st.args & 0x30c)
                flags |= GR_SHADER_CONSTANT_COLOR;
            if (st.args & 0xc30)
                flags |= GR_SHADER_LIT;
            // A stage that keeps the alpha leaves the earlier verdict standing. Otherwise the last
            // stage that writes alpha decides for the pass.
            if (st.alphaOp != GR_TEXOP_KEEP)
                alphaTested = (st.texFlags & GR_TEXFLAG_ALPHA_TEST) != 0;
            continue;
        }
        const uint32_t op = st.colorOp;
        if (op == GR_TEXOP_LOAD)
            plainLoad = true;
        if (firstBufferOp == GR_TEXOPS)
            firstBufferOp = op;
        else if (op != firstBufferOp)
            sameOp = false;
        // The first pass that loads settles the matter: it covers what earlier passes blended, so
        // the material is opaque, and later passes blend over the material's own pixels. Without a
        // load, one pass with a blend outside the listed operations and no alpha test makes it
        // translucent.
        if (walking) {
            if (op == GR_TEXOP_LOAD) {
                translucent = false;
                walking = false;
            } else if (op != 1 && op != 2 && op != 16 && op != 17 && op != 18 && !alphaTested) {
                translucent = true;
            }
        }
        // The next pass starts without an alpha test of its own until one of its stages sets it.
        alphaTested = false;
    }
    if (!plainLoad)
        flags |= GR_SHADER_NO_PLAIN_LOAD;
    if (translucent) {
        flags |= GR_SHADER_TRANSLUCENT;
        // As with layers, blends that are all ADD or all MODULATE can be drawn in any order. Any
        // other mixture needs its order kept.
        if (!(sameOp && (firstBufferOp == GR_TEXOP_ADD || firstBufferOp == GR_TEXOP_MODULATE)))
            flags |= GR_SHADER_ORDERED;
    }
    shader->m_flags = flags;
}

// The shared stage shader equal to `shader`, which is dropped when one exists.
CIGrShader* ShareStageShader(ShareTable<CIGrShader>* table, CIGrStageShader* shader,
                             const CArray<uint8_t>& key,
                             void (*finalize)(CIGrStageShader*, uint32_t), uint32_t creation) {
    // Takes over the caller's reference on every path, so the caller must not release the shader,
    // not even after a null result. The caller builds the key before this call, and finalize runs
    // after the lookup, so the flags derived there play no part in the search.
    const uint32_t hash = KeyHash(key);
    if (CIGrShader* found = table->Find(key, hash)) {
        shader->Release();
        return found;
    }
    // Checked only for a new shader, since one found in the table has passed this already.
    if (!StageRanges(shader)) {
        shader->Release();
        return nullptr;
    }
    finalize(shader, creation);
    table->Add(shader, key, hash);
    return shader;
}

// The number of passes stands before the two lists, so that the end of the counts cannot be
// mistaken for the start of the stages. Stages go in as raw bytes, so each of their fields must be
// set, even the unused ones.
void PutStages(CArray<uint8_t>* key, const CIGrStageShader* shader) {
    PutValue(key, shader->m_flags & GR_SHADER_IDENTITY_MASK);
    PutValue(key, shader->m_passCounts.Count());
    key->AddArray(reinterpret_cast<const uint8_t*>(shader->m_passCounts.Ptr()),
                  shader->m_passCounts.Count() * uint32_t(sizeof(uint32_t)));
    key->AddArray(reinterpret_cast<const uint8_t*>(shader->m_stages.Ptr()),
                  shader->m_stages.Count() * uint32_t(sizeof(GrTexStage)));
}

// Sums counts given by a caller; false past 65,535 (no pass list is that long).
bool SumCounts(uint32_t n, const uint32_t* counts, uint32_t* sum) {
    // Summed in 64 bits, because a 32-bit sum could wrap: {0xFFFFFFFF, 2} would come out as 1 and
    // pass the limit. On false, sum is left unwritten.
    uint64_t total = 0;
    for (uint32_t i = 0; i < n; ++i)
        total += counts[i];
    if (total > 0xFFFFu)
        return false;
    *sum = uint32_t(total);
    return true;
}

// All creation-derived flags join the program shader once it is known to be new.
void ProgramShaderFinalize(CIGrStageShader* shader, uint32_t creation) {
    uint32_t flags = shader->m_flags | creation;
    const uint32_t passes = shader->m_passCounts.Count();
    uint32_t first = 0;
    bool allAddOrModulate = true;
    uint32_t firstBlend = GR_TEXOPS;
    for (uint32_t p = 0; p < passes; ++p) {
        // After the addition, first is the end of pass p, and the stage before it is the buffer
        // stage. Counts {3, 2} read stages 2 and 4.
        first += shader->m_passCounts[p];
        const uint32_t blend = shader->m_stages[first - 1].colorOp;
        if (p == 0)
            firstBlend = blend;
        if (blend != GR_TEXOP_ADD && blend != GR_TEXOP_MODULATE)
            allAddOrModulate = false;
    }
    // Only the blend of the first pass decides here, as the later passes draw over its result.
    // Whether the order matters depends on all of them.
    if (!CheckLoadOp(firstBlend)) {
        flags |= GR_SHADER_TRANSLUCENT;
        if (!allAddOrModulate)
            flags |= GR_SHADER_ORDERED;
    }
    for (const GrTexStage& st : shader->m_stages)
        if (st.texFlags & GR_TEXFLAG_BUMP)
            flags |= GR_SHADER_BUMP;
    shader->m_flags = flags;
}

// Takes no reference; a caller that keeps the program has to add one. The type tells vertex
// programs from pixel programs, which share one kind of handle.
CIGrMaterialProgram* ProgramFromHandle(HGrMaterialProgram handle, uint32_t type) {
    auto* ptr = static_cast<CIGrMaterialProgram*>(HandleGetObject(handle, GR_KEY_PROGRAM));
    ASSERTMSG(ptr, "programPtr");
    if (!ptr)
        return nullptr;
    IGrIdCheckType(ptr, type);
    return ptr;
}

} // namespace

// The stage arrays hold the texture stages of all passes end to end, and stageCount divides them
// up. All arguments and textures are checked before the shader is made, so the early returns have
// nothing to release.
HGrMaterial GrMaterialCreatePasses(uint32_t passCount, const uint32_t* bufferOp,
                                   const uint32_t* stageCount, uint32_t stageTotalCount,
                                   const uint32_t* stageArgs, const HGrTexture* texture,
                                   const uint32_t* texColorOp, const uint32_t* texAlphaOp,
                                   const uint32_t* texFlags, const int32_t* texArray,
                                   const int32_t* texTransform, uint32_t flags,
                                   uint32_t sortOrder) {
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    const bool given =
        passCount && bufferOp && stageCount && stageArgs && texture && texColorOp && texAlphaOp;
    ASSERTMSG(given, "passCount && bufferOp && stageCount && stageArgs && texture && texColorOp "
                     "&& texAlphaOp");
    ASSERTMSG(sortOrder < GR_SORTS, "sortOrder < GR_SORTS");
    if (!given || sortOrder >= GR_SORTS)
        return nullptr;
    uint32_t total = 0;
    // The two counts come separately from the caller. They must agree, because the arrays are read
    // by the total but divided among the passes by the single counts.
    const bool counted = SumCounts(passCount, stageCount, &total) && total == stageTotalCount;
    ASSERTMSG(counted, "sum of stageCount == stageTotalCount");
    if (!counted)
        return nullptr;
    for (uint32_t i = 0; i < stageTotalCount; ++i) {
        const bool ok = texColorOp[i] < GR_TEXOPS && texAlphaOp[i] < GR_TEXOPS;
        ASSERTMSG(ok, "texColorOp < GR_TEXOPS && texAlphaOp < GR_TEXOPS");
        if (!ok)
            return nullptr;
    }
    for (uint32_t p = 0; p < passCount; ++p) {
        ASSERTMSG(bufferOp[p] < GR_TEXOPS, "bufferOp < GR_TEXOPS");
        if (bufferOp[p] >= GR_TEXOPS)
            return nullptr;
    }
    // Stages without a texture read none; the others index the present textures.
    CArray<CIGrIdObject*> textures;
    CArray<int32_t> texLayer;
    texLayer.SetCount(stageTotalCount);
    for (uint32_t i = 0; i < stageTotalCount; ++i) {
        texLayer[i] = -1;
        if (!texture[i])
            continue;
        // The index is the number of textures found so far, taken before the next one is appended.
        // Handles {A, none, B} give layers {0, -1, 1} and a collage of two textures.
        texLayer[i] = int32_t(textures.Count());
        if (!ResolveTextures(1, &texture[i], &textures))
            return nullptr;
    }
    auto* shader = new CIGrStageShader;
    shader->AddRef();
    shader->m_flags = IGrShaderFlagsFromCreation(flags, sortOrder) & GR_SHADER_IDENTITY_MASK;
    // Each pass gets one stage more than the caller described, for its blend into the frame.
    shader->m_stages.SetCount(stageTotalCount + passCount);
    // Reading and writing move at different speeds: with stage counts {2, 1}, pass 1 reads from
    // stage 2 but writes from stage 3.
    uint32_t in = 0, out = 0;
    for (uint32_t p = 0; p < passCount; ++p) {
        const uint32_t n = stageCount[p];
        GrStageBuildPass(n, stageArgs + in, texLayer.Ptr() + in, texColorOp + in, texAlphaOp + in,
                         texFlags ? texFlags + in : nullptr, texArray ? texArray + in : nullptr,
                         texTransform ? texTransform + in : nullptr, bufferOp[p],
                         shader->m_stages.Ptr() + out);
        shader->m_passCounts.Add(n + 1);
        in += n;
        out += n + 1;
    }
    CArray<uint8_t> key;
    PutStages(&key, shader);
    CIGrShader* shared = ShareStageShader(&Share().passShaders, shader, key, PassShaderFinalize, 0);
    // The shader has already been released at this point. The collage is made only afterwards, so
    // that this return does not leave a reference behind.
    if (!shared)
        return nullptr;
    CIGrCollage* collage = IGrCollageFind(textures.Count(), textures.Ptr());
    return MakeHandle(IGrMaterialFind(collage, shared, flags, sortOrder));
}

// Each pass has a pixel program, perhaps a vertex program, any number of textures and a blend.
// vertexProgram may be missing as a whole or for single passes. The textures of all passes form
// one collage, in the order given.
HGrMaterial GrMaterialCreateWithProgram(uint32_t passCount, const HGrMaterialProgram* pixelProgram,
                                        const HGrMaterialProgram* vertexProgram,
                                        const uint32_t* textureCount, const HGrTexture* texture,
                                        const uint32_t* texFlags, const int32_t* texArray,
                                        const int32_t* texTransform, const uint32_t* frameBlend,
                                        uint32_t flags, uint32_t sortOrder) {
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    const bool given = passCount && pixelProgram && textureCount && frameBlend;
    ASSERTMSG(given, "passCount && pixelProgram && textureCount && frameBlend");
    ASSERTMSG(sortOrder < GR_SORTS, "sortOrder < GR_SORTS");
    if (!given || sortOrder >= GR_SORTS)
        return nullptr;
    uint32_t total = 0;
    const bool counted = SumCounts(passCount, textureCount, &total) && (texture || !total);
    ASSERTMSG(counted, "textureCount sum");
    if (!counted)
        return nullptr;
    CArray<CIGrIdObject*> textures;
    if (!ResolveTextures(total, texture, &textures))
        return nullptr;
    auto* shader = new CIGrStageShader;
    shader->AddRef();
    bool vertexGiven = false;
    for (uint32_t p = 0; p < passCount; ++p) {
        const bool blendOk = frameBlend[p] < GR_TEXOPS;
        ASSERTMSG(blendOk, "frameBlend < GR_TEXOPS");
        CIGrMaterialProgram* pixel = ProgramFromHandle(pixelProgram[p], DDI_ID_PROGRAM_PIXEL);
        CIGrMaterialProgram* vertex =
            vertexProgram && vertexProgram[p]
                ? ProgramFromHandle(vertexProgram[p], DDI_ID_PROGRAM_VERTEX)
                : nullptr;
        // Releasing the shader also gives back the programs collected in the earlier rounds, as
        // its destructor walks m_programs. That is why each program is added only together with
        // its own reference.
        if (!blendOk || !pixel || (vertexProgram && vertexProgram[p] && !vertex)) {
            shader->Release();
            return nullptr;
        }
        pixel->AddRef();
        shader->m_programs.Add(pixel);
        if (vertex) {
            vertex->AddRef();
            shader->m_programs.Add(vertex);
            vertexGiven = true;
        }
    }
    const uint32_t creation = IGrShaderFlagsFromCreation(flags, sortOrder);
    // The program flags are set before the key is built. The creation flags outside the identity
    // mask join later, in ProgramShaderFinalize.
    shader->m_flags = (creation & GR_SHADER_IDENTITY_MASK) | GR_SHADER_PROGRAM |
                      (vertexGiven ? uint32_t(GR_SHADER_VERTEX_PROGRAMS) : 0u);
    uint32_t position = 0, program = 0;
    for (uint32_t p = 0; p < passCount; ++p) {
        // The position runs on through all passes, since the texture arrays and the collage do so
        // too. With texture counts {2, 1}, the texture of pass 1 is at position 2.
        for (uint32_t t = 0; t < textureCount[p]; ++t, ++position) {
            uint32_t f = texFlags ? texFlags[position] : 0;
            const int32_t array = texArray ? texArray[position] : 0;
            if (array < 0)
                f |= DDI_TEXFLAG_PROCEDURAL_3D;
            // All fields are assigned, because the raw bytes of the record go into the sharing key
            // and into what GetPass hands out.
            GrTexStage st;
            st.args = GR_TEXARG_COLOR_TEXTURE | GR_TEXARG_ALPHA_TEXTURE;
            st.colorOp = GR_TEXOP_LOAD;
            st.alphaOp = GR_TEXOP_KEEP;
            st.texFlags = f;
            st.texLayer = int32_t(position);
            st.texArray = array;
            st.texTransform =
                (f & GR_TEXFLAG_TRANSFORM) ? (texTransform ? texTransform[position] : 0) : -1;
            st.pixelProgram = 0xFFFFFFFF;
            st.vertexProgram = 0xFFFFFFFF;
            shader->m_stages.Add(st);
        }
        // Walks m_programs in the order in which the first loop filled it. The test for a vertex
        // program must stay the same in both loops, or the programs slip to the wrong passes.
        CIGrMaterialProgram* pixel = shader->m_programs[program++];
        CIGrMaterialProgram* vertex =
            vertexProgram && vertexProgram[p] ? shader->m_programs[program++] : nullptr;
        GrTexStage b;
        b.args = INT_MAX;
        b.colorOp = frameBlend[p];
        b.alphaOp = GR_TEXOPS;
        b.texFlags = 0;
        b.texLayer = -1;
        b.texArray = GR_TEXARRAY_NO_TEXTURE;
        b.texTransform = INT_MAX;
        // The programs of a pass are named in its buffer stage. The texture stages before it carry
        // 0xFFFFFFFF for none, as does this one when the pass has no vertex program.
        b.pixelProgram = pixel->m_id;
        b.vertexProgram = vertex ? vertex->m_id : 0xFFFFFFFF;
        shader->m_stages.Add(b);
        shader->m_passCounts.Add(textureCount[p] + 1);
    }
    CArray<uint8_t> key;
    PutStages(&key, shader);
    for (CIGrMaterialProgram* prog : shader->m_programs)
        PutValue(&key, reinterpret_cast<uintptr_t>(prog));
    CIGrShader* shared =
        ShareStageShader(&Share().programShaders, shader, key, ProgramShaderFinalize, creation);
    if (!shared)
        return nullptr;
    CIGrCollage* collage = IGrCollageFind(textures.Count(), textures.Ptr());
    return MakeHandle(IGrMaterialFind(collage, shared, flags, sortOrder));
}

// Makes the shared list of constant names first, then the shared program that holds it. A null
// name counts as an empty one, and a program without constants still gets a list object, so
// readers need no null test.
HGrMaterialProgram GrMaterialProgramCreate(bool isVertex, uint32_t bytes, const void* data,
                                           uint32_t constantCount,
                                           const char* const* constantName) {
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    const bool given = bytes && data && (constantName || !constantCount);
    ASSERTMSG(given, "bytes && data && (constantName || !constantCount)");
    if (!given)
        return nullptr;
    // The constant names first: equal lists are one object.
    CArray<uint8_t> nameKey;
    PutValue(&nameKey, constantCount);
    for (uint32_t i = 0; i < constantCount; ++i) {
        const char* name = constantName[i] ? constantName[i] : "";
        // The terminating zero goes in too, so that {"ab", "c"} and {"a", "bc"} give different
        // keys.
        nameKey.AddArray(reinterpret_cast<const uint8_t*>(name), uint32_t(std::strlen(name)) + 1);
    }
    const uint32_t nameHash = KeyHash(nameKey);
    CIGrProgramConstants* constants = Share().constants.Find(nameKey, nameHash);
    if (!constants) {
        constants = new CIGrProgramConstants;
        constants->AddRef();
        // Skips the 4 bytes of the count; the rest of the key is just the text wanted. All of it
        // is copied before the loop takes pointers, as growing the buffer could move it.
        constants->m_text.AddArray(reinterpret_cast<const char*>(nameKey.Ptr()) + 4,
                                   nameKey.Count() - 4);
        const char* p = constants->m_text.Ptr();
        for (uint32_t i = 0; i < constantCount; ++i) {
            constants->m_names.Add(p);
            p += std::strlen(p) + 1;
        }
        Share().constants.Add(constants, nameKey, nameHash);
    }
    CArray<uint8_t> key;
    key.AddArray(static_cast<const uint8_t*>(data), bytes);
    // The kind is part of the key, so the same bytes given once as vertex and once as pixel code
    // make two programs.
    PutValue(&key, uint32_t(isVertex));
    const uint32_t hash = KeyHash(key);
    CIGrMaterialProgram* program = Share().programs.Find(key, hash);
    if (program) {
        constants->Release();
    } else {
        program = new CIGrMaterialProgram(isVertex);
        program->AddRef();
        program->m_code.AddArray(static_cast<const uint8_t*>(data), bytes);
        // The new program takes over the reference to the names and its destructor releases it. On
        // the other branch it has to be released by hand.
        program->m_constants = constants;
        Share().programs.Add(program, key, hash);
    }
    HGrMaterialProgram handle =
        HandleCreate(program, "HGrMaterialProgram", GR_KEY_PROGRAM, nullptr, nullptr);
    program->Release();
    return handle;
}

// The header is not looked at here: a file with unsuitable contents still gives a handle, and the
// fault shows at the first call that resolves the material. The file reference is dropped at the
// end on both outcomes, as the shader has its own.
HGrMaterial GrMaterialCreateFromFile(const char16_t* filename, uint32_t textureCount,
                                     const HGrTexture* texture, uint32_t texTransformCount,
                                     const int32_t* texTransform, uint32_t flags) {
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    CIGrMaterialFile* file = IGrMaterialFileFromName(filename);
    CIGrMaterial* material =
        CreateFileMaterial(file, textureCount, texture, texTransformCount, texTransform, flags);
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
    // Set before the resolve, whose log lines use it to leave out the file name. The resolve runs
    // at once here, but an invalid result still gives a handle; IGrMaterialIsValid tells the
    // difference.
    material->m_embedded = true;
    IGrMaterialResolve(material);
    return MakeHandle(material);
}

// Adds no reference here, so the pointer should not be kept beyond the life of the handle.
CIGrMaterial* IGrMaterialFromHandle(HGrMaterial material) {
    auto* ptr = static_cast<CIGrMaterial*>(HandleGetObject(material, GR_KEY_MATERIAL));
    ASSERTMSG(ptr, "ptr");
    return ptr;
}

// Checks the file's header against what the creator gave, then takes the sort order, use masks and
// shader flags from it. Too little is an error that makes the material invalid; too much is only
// logged.
void IGrMaterialResolve(CIGrMaterial* material) {
    if (material->m_resolved)
        return;
    // Set before the checks, so a failure is final: a bad file is read and logged once, not at
    // each draw.
    material->m_resolved = true;
    auto* shader = static_cast<CIGrFileShader*>(material->m_shader);
    CIGrMaterialFile* file = shader->m_file;
    GrMaterialFileHeader header;
    if (!IGrMaterialFileGetHeader(file, &header)) {
        material->m_valid = false;
        return;
    }
    bool valid = true;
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
    // The masks go to the file object, so that all shaders of this file read the same ones.
    for (int k = 0; k < 4; ++k)
        file->m_textureUseMasks[k] = header.textureUseMasks[k];
    char name[512];
    IGrMaterialFileGetRefName(file, name, sizeof name);
    const uint32_t got = material->m_collage->m_texture.Count();
    if (header.textureCount != got) {
        LogMsg(LOG_ERROR, "Material expected %u textures but got %u.",
               unsigned(header.textureCount), got);
        // A file that wants 3 textures is invalid with 2, as a layer could name the missing one.
        // With 4 it stays valid and the extra one is merely logged.
        if (got < header.textureCount)
            material->m_valid = false;
    }
    const uint32_t fileMask = header.textureTypeMask;
    // Different texture types are reported, but the material stays valid.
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
    // The creator's flags and the file's flags together. They are known in full only now, so the
    // shader made at creation may have been filed under too few.
    const uint32_t flags =
        FileShaderFlags(material->m_flags) | GrMaterialShaderFlagsFromFile(header.flags);
    // The shader may be shared with other materials and its flags are part of its key, so they are
    // not changed in place. The shader with the full flags is looked up or made instead.
    if (flags != shader->m_flags) {
        CIGrShader* resolved =
            FindFileShader(file, given, shader->m_transforms.Ptr(), shader->m_textureCount, flags);
        resolved->m_texArrayRange = header.texArrayRange;
        // The material's sharing key names the old shader, whose address the heap may hand
        // to an unrelated shader once it is released: the entry goes before the release.
        Share().materials.table.Remove(material);
        // Takes over the reference from FindFileShader. As the material has left the sharing
        // table, a later creation with the same arguments builds a new material, which then
        // resolves for itself.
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

// An invalid material is never ready. One that did not ask to wait is ready at once, whatever its
// textures say. For the others the answer is stored in the collage, so every material with the
// same textures profits from it.
bool IGrMaterialIsReadyObj(CIGrMaterial* material) {
    IGrMaterialResolve(material);
    if (!material->m_valid)
        return false;
    if (!(material->m_flags & GR_MATERIAL_WAIT_FOR_TEXTURES))
        return true;
    CIGrCollage* collage = material->m_collage;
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

// Resolving comes first because it can exchange the shader and set the sort order: values read
// before it could belong to the provisional shader.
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
    return material->m_shader->m_texTransformRange;
}

namespace {

// Textures may have been given new ids since the list was read; read per draw, it is read
// again only when some id has changed.
void RefreshIds(CIGrCollage* collage) {
    // The ids are overwritten in place and their number stays the same, so a pointer given out by
    // IGrCollageGetTextures shows the new ids too.
    const uint32_t count = IGrIdTextureRenumberCount();
    if (collage->m_idsRead == count)
        return;
    for (uint32_t i = 0; i < collage->m_texture.Count(); ++i)
        collage->m_ids[i] = collage->m_texture[i]->m_id;
    collage->m_idsRead = count;
}

} // namespace

void IGrMaterialRecordTextureUse(CIGrMaterial* material, uint32_t deviceId, uint32_t maskIndex,
                                 int depth) {
    // A material's shader, textures and use masks stay once resolved: marked for the device
    // under the same marks and ids, its bits are all still set. Every queued submodel asks.
    const uint64_t epoch = GrIdTextureMarkEpoch(deviceId);
    const uint32_t ids = IGrIdTextureRenumberCount();
    // An epoch of 0 never takes the short way. The material remembers just its last marking, so
    // calls that alternate between two devices or two mask indices mark again each time.
    if (epoch && material->m_markEpoch == epoch && material->m_markDevice == deviceId &&
        material->m_markIndex == maskIndex && material->m_markIds == ids && material->m_resolved)
        return;
    IGrMaterialResolve(material);
    CIGrCollage* collage = material->m_collage;
    RefreshIds(collage);
    GrIdMarkTextures(deviceId, collage->m_ids.Count(), collage->m_ids.Ptr(),
                     material->m_shader->GetTextureUseMask(maskIndex), depth);
    // Read again after the marking, so that the value stored is the one in force with these marks
    // made.
    material->m_markEpoch = GrIdTextureMarkEpoch(deviceId);
    material->m_markDevice = deviceId;
    material->m_markIndex = maskIndex;
    material->m_markIds = ids;
}

// The pointer leads into the collage's own list, so it is good only as long as the collage lives.
void IGrCollageGetTextures(uint32_t collageId, uint32_t* count, const uint32_t** ids) {
    auto* collage = IGrIdDerefT<CIGrCollage>(DDI_ID_COLLAGE, collageId);
    RefreshIds(collage);
    *count = collage->m_ids.Count();
    *ids = collage->m_ids.Ptr();
}

bool IGrShaderGetPass(uint32_t shaderId, uint32_t pass, uint32_t* stageCount, GrTexStage* stages,
                      uint32_t* shaderFlags, bool* isLast) {
    auto* shader = IGrIdDerefT<CIGrShader>(DDI_ID_SHADER, shaderId);
    *shaderFlags = shader->m_flags;
    *isLast = false;
    // Two stages are the least a drawn pass consists of, one for the source and one for the
    // buffer, so less room is not even tried.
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

// Only for shaders that IGrShaderIsBinary confirms, as the object is downcast. The transforms are
// the creator's list, in which the file's layers look up their indices, and they remain the
// property of the shader.
const uint8_t* IGrShaderGetBinary(uint32_t shaderId, uint32_t tag, uint32_t* shaderFlags,
                                  uint32_t* transformCount, const int32_t** transforms) {
    auto* shader = IGrIdDerefT<CIGrShader>(DDI_ID_SHADER, shaderId);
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
// Both pointers lead into the program and its list of names, which own the memory. m_constants is
// set for each program made by GrMaterialProgramCreate, so it is read without a test.
void ProgramGetInfo(uint32_t type, uint32_t programId, uint32_t* bytes, const void** code,
                    uint32_t* constantCount, const char* const** constantNames) {
    auto* program = IGrIdDerefT<CIGrMaterialProgram>(type, programId);
    *bytes = program->m_code.Count();
    *code = program->m_code.Ptr();
    *constantCount = program->m_constants->m_names.Count();
    *constantNames = program->m_constants->m_names.Ptr();
}
} // namespace

void IGrProgramGetInfoPixel(uint32_t programId, uint32_t* bytes, const void** code,
                            uint32_t* constantCount, const char* const** constantNames) {
    ProgramGetInfo(DDI_ID_PROGRAM_PIXEL, programId, bytes, code, constantCount, constantNames);
}

void IGrProgramGetInfoVertex(uint32_t programId, uint32_t* bytes, const void** code,
                             uint32_t* constantCount, const char* const** constantNames) {
    ProgramGetInfo(DDI_ID_PROGRAM_VERTEX, programId, bytes, code, constantCount, constantNames);
}

namespace {
// The number given out is the id of the material's shader. Validity is asked first because that
// resolves the material, and resolving can replace the shader and with it the id.
bool MaterialGetProgram(CRefObject* object, uint32_t* programId) {
    auto* material = static_cast<CIGrMaterial*>(object);
    if (!IGrMaterialIsValid(material))
        return false;
    *programId = material->m_shader->m_id;
    return true;
}
} // namespace

// The services are stored under one general function type. Whoever calls one has to cast it back
// to its exact signature, so a changed parameter list here needs the same change at the callers,
// and the compiler will not point it out.
void IGrMaterialInstall() {
    GrServicesRegister(GR_SERVICE_COLLAGE_GET_TEXTURES,
                       reinterpret_cast<GrServiceProc>(IGrCollageGetTextures));
    GrServicesRegister(GR_SERVICE_SHADER_GET_PASS,
                       reinterpret_cast<GrServiceProc>(IGrShaderGetPass));
    GrServicesRegister(GR_SERVICE_SHADER_GET_BINARY,
                       reinterpret_cast<GrServiceProc>(IGrShaderGetBinary));
    GrServicesRegister(GR_SERVICE_SHADER_IS_BINARY,
                       reinterpret_cast<GrServiceProc>(IGrShaderIsBinary));
    GrServicesRegister(GR_SERVICE_PROGRAM_GET_INFO_PIXEL,
                       reinterpret_cast<GrServiceProc>(IGrProgramGetInfoPixel));
    GrServicesRegister(GR_SERVICE_PROGRAM_GET_INFO_VERTEX,
                       reinterpret_cast<GrServiceProc>(IGrProgramGetInfoVertex));
    GrDeviceHooksGet().materialGetProgram = MaterialGetProgram;
}
