// Texture components of composite characters: one body part's or worn item's geometry file and
// texture images, painted at run time into the rectangles the layout gives it in the model's
// shared blit textures, tinted by skin, hair or dye colours. Every component texture is loaded
// through one cache, so characters wearing the same item share its textures.
#pragma once

#include "gr/texture.h"
#include "const/const.h"
#include "const/constchar.h"

#include <cstdint>
#include <memory>

using HModel = HANDLE;

constexpr uint32_t COMPOSITE_RESOLUTIONS = 2; // 0 full, 1 half
constexpr uint32_t COMPOSITE_TEXTURE_SETS = 4;

enum : uint32_t {
    COMPOSITE_BLIT_SKIN = 0,
    COMPOSITE_BLIT_ARMOR = 1,
    COMPOSITE_BLIT_EMBLEM = 2,
};

// Flags of a component.
enum : uint32_t {
    COMPOSITE_COMP_TINT_A = 0x01, // set 0 tinted by tint A, masked by set 1
    COMPOSITE_COMP_TINT_B = 0x02, // set 2 tinted by tint B, masked by set 3 when present
    COMPOSITE_COMP_HALF = 0x08,
    COMPOSITE_COMP_OVERLAY = 0x10,
    COMPOSITE_COMP_PLACEHOLDER_SHIFT = 5, // bits 5..8: set k holds a placeholder
};

// Requests of the texture cache.
enum : uint32_t {
    COMPOSITE_CACHE_FULL = 0,
    COMPOSITE_CACHE_HALF = 1,                // the half-size companion (file id + 1)
    COMPOSITE_CACHE_FULL_OR_PLACEHOLDER = 2, // upscaled from the companion until the file arrives
    COMPOSITE_CACHE_HALF_FROM_FULL = 3,      // the full file without its top level
};

// An empty modifiable blit texture of the given blit id at a resolution level; null for the
// blit ids without a texture.
HGrTexture CompositeCreateBlitTexture(uint32_t blitId, uint32_t resolution, uint32_t flags);

// A colour adjustment applied to a texture.
class CompositeTint {
  public:
    explicit CompositeTint(const ColorAdjust& adjust);
    // Skin and hair colours: five bytes decoded by the constant tables.
    explicit CompositeTint(const ConstItemColor5& color);
    virtual ~CompositeTint() = default;
    virtual void Apply(HGrTexture texture) const;
    // Brightness, contrast, hue, saturation, luminance.
    const float* Values() const { return m_values; }

  private:
    float m_values[5];
};

// The adjustment of a dye on an item's flags and dye extra; null for the identity.
std::unique_ptr<CompositeTint> CompositeTintFromDye(uint32_t dye, uint32_t flags,
                                                    uint32_t dyeExtra);

class CompositeComponent {
  public:
    CompositeComponent() = default;
    ~CompositeComponent() { Clear(); }
    CompositeComponent(const CompositeComponent&) = delete;
    CompositeComponent& operator=(const CompositeComponent&) = delete;

    // Loads a composite id's geometry and textures for a sex at a resolution level; pending
    // (optional) tells whether a texture is still a placeholder. An id without a record is
    // logged and leaves the component empty (false). The tints are kept.
    bool Set(uint32_t id, uint32_t sex, uint32_t resolution, bool* pending);
    // The geometry file id and whether it goes on top of the base part.
    uint32_t GetGeometry(bool* overlay) const;
    // Swaps in the real textures of placeholders whose files have arrived.
    void Refresh(bool* pending);
    // Paints the component into the model's blit textures.
    void Blit(HModel model, uint32_t profession, uint32_t sex, uint32_t component,
              uint32_t resolution) const;
    // The same into given blit textures (null where there is none).
    void BlitInto(const HGrTexture dest[COMPOSITE_BLIT_IDS], uint32_t profession, uint32_t sex,
                  uint32_t component, uint32_t resolution) const;
    void SetTintA(const ConstItemColor5& color);
    void SetTintB(const ConstItemColor5& color);
    void SetTintBoth(const ColorAdjust& adjust);
    void Clear();
    uint32_t GetId() const { return m_id; }
    uint32_t GetFlags() const { return m_flags; }
    HGrTexture GetTexture(uint32_t set) const;

  private:
    uint32_t FileOf(uint32_t set) const;

    uint32_t m_flags = 0;
    uint32_t m_fileOffset = 0;
    uint32_t m_id = 0;
    uint32_t m_geometry = 0;
    HGrTexture m_texture[COMPOSITE_TEXTURE_SETS] = {};
    std::unique_ptr<CompositeTint> m_tintA;
    std::unique_ptr<CompositeTint> m_tintB;
};

// A new reference to the texture of a file id (COMPOSITE_CACHE_ requests); placeholder
// (optional) tells whether it is an upscaled stand-in. Null when no texture can be made.
HGrTexture CompositeCacheGetTexture(uint32_t fileId, uint32_t flags, bool* placeholder);
// Monster skins by monster class id: a new reference, or null when none is kept.
HGrTexture CompositeCacheFindSkin(uint32_t classId);
// Keeps a reference to the skin of a monster class (replacing any kept one).
void CompositeCacheAddSkin(uint32_t classId, HGrTexture texture);
// Empties both tables, releasing every texture.
void CompositeCacheClear();
// Entries of the file-texture table, for tests.
uint32_t CompositeCacheGetCount();
