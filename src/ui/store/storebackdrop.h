// The store's 3-D backdrop: five scenes cross-faded by weight over a background colour, with a
// textured overlay in front. The item the details page shows picks its campaign's scene,
// colour and music state; otherwise the page state does. Weights and colour follow their
// targets on critically damped springs.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/math.h"
#include "spatial/spring.h"

#include <cstdint>

constexpr uint32_t STORE_BACKDROPS = 5;
// Sound state the store leaves behind when it closes (the value of backdrop 2).
constexpr int32_t STORE_SOUND_STATE_VAR = 4;
constexpr uint32_t STORE_SOUND_STATE_CLOSED = 0xF1145736;

// What the backdrop wants for a page state and a shown item.
struct StoreBackdropAim {
    uint32_t backdrop;
    uint8_t red, green, blue;
    bool fromItem;     // the item picked it; its sound state then applies
    uint32_t soundKey; // with fromItem
};
StoreBackdropAim StoreBackdropAimFor(uint32_t state, uint32_t shownItem);

// Alpha of a backdrop's models from its blend weight: 40% at most, truncated to a byte.
uint8_t StoreBackdropAlpha(float blend);
// Height share of the overlay texture: the category pages leave their bar uncovered.
float StoreOverlayTexHeight(uint32_t state, float frameHeight);

// The engine calls of the backdrop; the defaults are the real ones. Null puts them back.
// Only tests install their own. The default, `BACKDROP_DEFAULTS` in `storebackdrop.cpp`, calls the
// real services.
struct StoreBackdropProcs {
    HANDLE (*ModelCreate)(uint32_t fileId);
    void (*ModelPrepare)(HANDLE model, float seconds, CArray<HANDLE>* list);
    void (*ModelSetAlpha)(HANDLE grModel, uint8_t alpha);
    // Perspective, camera, back buffer, viewport and clear in the colour (0xAARRGGBB).
    void (*BeginScene)(uint32_t frame, const Rect2f& viewport, uint32_t color);
    void (*RenderModels)(uint32_t count, const HANDLE* models);
    // The overlay over a frame of the size, its texture spanning 0..texHeight vertically;
    // null when it cannot be made.
    HANDLE (*QuadCreate)(Coord2f size, float texHeight);
    void (*QuadRender)(HANDLE quad, Coord2f size);
    void (*HandleClose)(HANDLE handle);
    void (*SndSetStateVariables)(int32_t value, int32_t key);
};
void StoreBackdropInstall(const StoreBackdropProcs* procs);

class StoreBackdrop {
  public:
    StoreBackdrop();
    StoreBackdrop(const StoreBackdrop&) = delete;
    StoreBackdrop& operator=(const StoreBackdrop&) = delete;

    void CreateModels();
    // Releases the models and the overlay and leaves the closed store's sound state.
    void Release();

    void SetShownItem(uint32_t item) { m_shownItem = item; }
    uint32_t ShownItem() const { return m_shownItem; }
    void Aim(uint32_t state);
    void Update(float dt);
    void Build(uint32_t state, Coord2f size);
    void Render(uint32_t frame, const Rect2f& viewport, Coord2f size, float elapsed);

    const SpringDamper3& Color() const { return m_color; }
    const SpringDamper1& Blend(uint32_t i) const { return m_blend[i]; }
    HANDLE Quad() const { return m_quad; }

  private:
    HANDLE m_models[STORE_BACKDROPS] = {};
    SpringDamper3 m_color;
    SpringDamper1 m_blend[STORE_BACKDROPS];
    uint32_t m_shownItem;
    HANDLE m_quad = nullptr;
};
