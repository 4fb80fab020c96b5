// Private records of the checking device.
#pragma once

#include "platform/d3d9/d3d9check.h"
#include "platform/d3d9/d3d9vs.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace d9check {

enum : uint32_t { D9_POOL_NONE = 0xFFFFFFFFu };

class CDevice;
class CSurface;

[[noreturn]] void Fatal(const char* text);

// Scripts, log and counting: every entry point goes through these.
bool Scripted(uint32_t call, D9Result* result);
D9Result Log(uint32_t call, uint32_t device, std::initializer_list<uint32_t> args, D9Result result);
uint32_t NextSerial();
bool Available();
uint32_t AdapterCount();
void LiveAdd();
// Hands an accepted draw to the test's procedure.
void NotifyDraw(ID9Device* device, const D9CallRecord& draw);
void LiveRemove();
const D9CheckAdapter* Adapter(uint32_t index);
bool FormatHas(const D9CheckAdapter* adapter, uint32_t format, uint32_t uses);

// Reference counting shared by every object: refs are the caller's, binds the device's own
// (a bound texture outlives its last Release until it is unbound).
class CCounted {
  public:
    virtual ~CCounted() { LiveRemove(); }
    CCounted() { LiveAdd(); }
    uint32_t Refs() const { return m_refs; }
    uint32_t DoAddRef() { return ++m_refs; }
    uint32_t DoRelease();
    // Owned by the device alone until the caller takes a reference (back buffer, depth).
    void MakeDeviceOwned() {
        m_refs = 0;
        m_binds = 1;
    }
    virtual void Bind() { m_binds++; }
    virtual void Unbind();

  protected:
    virtual void Free() { delete this; }
    uint32_t m_refs = 1;
    uint32_t m_binds = 0;
};

#define D9_COUNTED                                                                                 \
    uint32_t AddRef() override {                                                                   \
        return DoAddRef();                                                                         \
    }                                                                                              \
    uint32_t Release() override {                                                                  \
        return DoRelease();                                                                        \
    }

// A resource of a device: keeps its device alive and counts against its video memory.
class CResource : public CCounted {
  public:
    // pool D9_POOL_NONE for objects that are no pool resource (declarations, shaders, views)
    CResource(CDevice* device, uint32_t pool, uint64_t bytes);
    ~CResource() override;
    CDevice* Device() const { return m_device; }
    uint32_t Pool() const { return m_pool; }

  protected:
    CDevice* m_device;
    uint32_t m_pool;
    uint64_t m_bytes;
};

struct Level {
    uint32_t width;
    uint32_t height;
    uint32_t pitch;
    uint32_t rows;              // rows of pixels, or of blocks for block formats
    std::vector<uint8_t> store; // read and written through Texels()
    bool locked;
    // Clears not stored yet: every texel of every row, `fillBytes` wide (0: none), becomes
    // (texel & fillKeep) | fill. Targets are cleared every frame and seldom read, so clears are
    // stored when the texels are next touched; the padding past each row's texels keeps what it
    // held.
    uint32_t fillBytes = 0;
    uint32_t fillKeep = 0;
    uint32_t fill = 0;

    // The texels, with pending clears stored first.
    uint8_t* Texels();
    // Every texel of every row, `bytes` (2 or 4) wide, becomes (texel & keep) | value.
    void Fill(uint32_t bytes, uint32_t value, uint32_t keep = 0);
};

// Geometry of one level or surface of a format: pitch and rows, padded so that code that
// ignores the pitch shows up.
void LevelGeometry(uint32_t format, uint32_t width, uint32_t height, Level* level);

// Storage and rules shared by 2-D and cube textures.
struct TexCore {
    uint32_t usage;
    uint32_t format;
    uint32_t levelCount;
    uint32_t faces;
    uint32_t lod;
    uint32_t priority;
    std::vector<Level> levels; // face-major
    std::vector<CSurface*> surfaces;
    Level* At(uint32_t face, uint32_t level) { return &levels[face * levelCount + level]; }
};

class CSurface final : public ID9Surface, public CResource {
  public:
    // A surface of its own, or level view of a texture (parent non-null).
    CSurface(CDevice* device, const D9SurfaceDesc& desc, bool lockable, CCounted* parent,
             TexCore* core, uint32_t face, uint32_t level, uint64_t bytes = 0);
    uint32_t AddRef() override;
    uint32_t Release() override;
    void Bind() override;
    void Unbind() override;
    D9Result GetDesc(D9SurfaceDesc* desc) override;
    D9Result LockRect(D9LockedRect* locked, const D9Rect* rect, uint32_t flags) override;
    D9Result UnlockRect() override;

    const D9SurfaceDesc& Desc() const { return m_desc; }
    Level* Storage() { return m_core ? m_core->At(m_face, m_level) : &m_own; }
    bool IsLevel() const { return m_parent != nullptr; }
    uint32_t AppRefs() const;

  private:
    D9SurfaceDesc m_desc;
    bool m_lockable;
    CCounted* m_parent;
    TexCore* m_core;
    uint32_t m_face;
    uint32_t m_level;
    Level m_own;
};

} // namespace d9check
