// The texture object and the texture data, shared by the 2-D, cube, sheet and job modules.
#pragma once

#include "base/rtl/list.h"
#include "gr/idmgr.h"
#include "gr/texture.h"

class CIGrTexture;
class CIGrTextureMod;
struct CIGrTextureFile;

// The operations that 2-D and cube data both serve, in the order of their table.
class CIGrTextureData : public CIGrIdObject {
  public:
    CIGrTextureData() : CIGrIdObject(DDI_ID_TEXTURE) {}

    virtual void AddOwner(CIGrTexture* texture, bool readOnly) = 0;
    virtual void RemoveOwner(CIGrTexture* texture) = 0;
    virtual void FreeBits() = 0;
    virtual CIGrTextureData* Clone(uint32_t flags) = 0;
    virtual void Prepare() = 0;
    virtual void GetUploadInfo(Coord2u* dims, uint32_t* levels, uint32_t* flags) = 0;
    virtual uint32_t GetFlags() const = 0;
    virtual uint32_t GetFormat() = 0;
    virtual uint32_t GetType() const = 0;
    virtual bool IsReady() const = 0;
    virtual bool DetachIfSole() = 0;
    virtual bool SaveToFile(const char16_t* fileName) = 0;
};

using GrTextureReleaseProc = void (*)(CIGrTexture* texture, void* arg);

// What a handle names. It carries its data's DDI id and type, so that code holding only the
// handle (the device's target and cursor) can name the texture in commands.
class CIGrTexture : public CIGrIdObject {
  public:
    ~CIGrTexture() override;
    void SetData(CIGrTextureData* data);

    CIGrTextureData* m_data = nullptr;
    GrTextureReleaseProc m_releaseProc = nullptr;
    void* m_releaseArg = nullptr;
};

// The flags a data keeps of the flags it is made with.
uint32_t IGrTextureDeriveFlags(uint32_t flags);
// The level count of a new image: the caller's when forced, one without mips, else the chain.
uint32_t IGrTextureCalcLevels(Coord2u dims, uint32_t levels, uint32_t flags);
// Width and height at least 4 and powers of two.
bool IGrTextureCheckDimsError(Coord2u dims);
// The placeholder: one 4x4 DXT1 level of transparent black.
uint8_t** IGrTextureGetPlaceholder();

class CIGrTexture2dData : public CIGrTextureData {
  public:
    explicit CIGrTexture2dData(uint32_t flags);
    ~CIGrTexture2dData() override;

    void AddOwner(CIGrTexture* texture, bool readOnly) override;
    void RemoveOwner(CIGrTexture* texture) override;
    void FreeBits() override;
    CIGrTextureData* Clone(uint32_t flags) override;
    void Prepare() override;
    void GetUploadInfo(Coord2u* dims, uint32_t* levels, uint32_t* flags) override;
    uint32_t GetFlags() const override { return m_flags; }
    uint32_t GetFormat() override;
    uint32_t GetType() const override { return DDI_TEXTURE_2D; }
    bool IsReady() const override { return m_ready && !m_modHead; }
    bool DetachIfSole() override;
    bool SaveToFile(const char16_t* fileName) override;

    // Gives a data without bits its image; *rejected when a transfer was refused (the
    // caller's block has then been freed).
    void SetBits(uint8_t** bits, uint32_t format, Coord2u dims, uint32_t provided,
                 uint32_t requested, bool transfer, bool* rejected);
    // Level `level` of the engine copy; no bits (format GR_FORMATS) when there is none.
    void GetLevel(uint32_t level, uint8_t** bits, uint32_t* format, Coord2u* dims);
    void MarkChanged();
    void AddDirtyRect(const Rect2u& rect);
    bool IsRenderTarget() const { return m_flags & DDI_TEXTURE_RENDER_TARGET; }
    // Completes a read already under way for this data (blocking).
    void LoadPending();
    // The engine copy again after the device took it over.
    void ReloadIfTransferred();

    uint8_t** m_bits = nullptr;
    Coord2u m_dims = {0, 0};
    Rect2u m_dirtyRect = {0, 0, 0, 0};
    CIGrTextureFile* m_file = nullptr;
    uint32_t m_flags;
    uint32_t m_format;
    uint32_t m_levels = 0;
    uint32_t m_ownerCount = 0;
    CIGrTexture* m_readOnlyTexture = nullptr;
    bool m_ready = false;
    bool m_changed = false;
    bool m_valid = true;
    CIGrTextureMod* m_modHead = nullptr;
    CIGrTextureMod* m_modTail = nullptr;
    CLink m_modLink;
    CLink m_dirtyLink;
};

// A new object on the data (one reference, for the caller).
CIGrTexture* IGrTextureNew(CIGrTextureData* data, bool readOnly);
// Copy-on-write before a modification: a data shared with other objects is cloned for this one.
void IGrTextureEnsureExclusive(CIGrTexture* texture);
uint32_t IGrTextureGetId(CIGrTexture* texture);
uint32_t IGrTextureGetType(CIGrTexture* texture);
bool IGrTextureIsReady(CIGrTexture* texture);
void IGrTexturePrepare(CIGrTexture* texture);
void IGrTextureSetReleaseProc(CIGrTexture* texture, GrTextureReleaseProc proc, void* arg);
uint32_t IGrTextureGetCloneCount();
// The object behind a handle ('grtx'); fails "ptr" when none resolves.
CIGrTexture* IGrTextureFromHandle(HGrTexture texture);
// The 2-D data behind a handle, asserting the type.
CIGrTexture2dData* IGrTexture2dFromHandle(HGrTexture texture, CIGrTexture** object);
// The data of a DDI id (type 10).
CIGrTextureData* IGrTextureDeref(uint32_t id);
// Object and handle of a new texture; the handle holds the object's one reference.
HGrTexture IGrTextureCreateHandle(CIGrTexture* texture, const char* typeName);

// Modification jobs (texjob.cpp).
void IGrTextureRunJobs(CIGrTexture2dData* data, bool forced);
// When the last owner goes: the jobs at the end of the list that only it would see.
void IGrTextureDropTrailingJobs(CIGrTexture2dData* data);
void IGrTextureDropAllJobs(CIGrTexture2dData* data);
// The copy behind Clone: now, or by a job when the source is not ready or has jobs.
void IGrTextureCloneInto(CIGrTexture2dData* target, CIGrTexture2dData* source);
void IGrTextureJobFrameStep();
void IGrTextureResetModificationCount();

// ---- Cube data (cubetex.cpp) ----

class CIGrTextureCubeData : public CIGrTextureData {
  public:
    explicit CIGrTextureCubeData(uint32_t flags);
    ~CIGrTextureCubeData() override;

    void AddOwner(CIGrTexture* texture, bool readOnly) override;
    void RemoveOwner(CIGrTexture* texture) override;
    void FreeBits() override {}
    CIGrTextureData* Clone(uint32_t flags) override;
    void Prepare() override {}
    void GetUploadInfo(Coord2u* dims, uint32_t* levels, uint32_t* flags) override;
    uint32_t GetFlags() const override { return m_flags; }
    uint32_t GetFormat() override;
    uint32_t GetType() const override { return DDI_TEXTURE_CUBE; }
    bool IsReady() const override { return m_ready; }
    bool DetachIfSole() override { return false; }
    bool SaveToFile(const char16_t*) override { return false; }

    void SetBits(uint8_t*** faces, uint32_t format, Coord2u dims, uint32_t provided,
                 uint32_t requested, bool transfer, bool* rejected);
    // After a load error: the placeholder on every face.
    void SetPlaceholder();
    bool IsRenderTarget() const { return m_flags & DDI_TEXTURE_RENDER_TARGET; }

    uint8_t*** m_bits = nullptr;
    Coord2u m_dims = {0, 0};
    CIGrTextureFile* m_file = nullptr;
    uint32_t m_flags;
    uint32_t m_format;
    uint32_t m_levels = 0;
    uint32_t m_ownerCount = 0;
    CIGrTexture* m_readOnlyTexture = nullptr;
    bool m_ready = false;
    bool m_changed = false;
    bool m_valid = true;
};

// ---- The file caches (texturefile.cpp) ----

// Completes the record's read: blocking waits for the data. False when the file is missing
// (the record should then go).
bool IGrTextureFileLoad(CIGrTextureFile* record, bool blocking, uint32_t* byteCounter);
// Closes the file, leaves the cache, frees the record.
void IGrTextureFileDestroy(CIGrTextureFile* record);
bool IGrTextureFileHasOpenFile(const CIGrTextureFile* record);
// Before the data is modified: later requests for the file must not find it.
void IGrTextureFileDetach(CIGrTexture2dData* data);
// The engine copy of a transferred texture is needed again.
void IGrTextureFileReload(CIGrTexture2dData* data, bool blocking);
