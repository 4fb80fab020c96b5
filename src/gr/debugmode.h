// Debug render modes: modes 2 to 5 draw everything with a few debug materials chosen per draw
// from its own flags (overdraw counting, wireframe, material kinds); mode 1 shows the back
// end's performance overlay.
#pragma once

#include "gr/device_hooks.h"
#include "gr/material.h"

#include <cstdint>

enum : uint32_t {
    GR_DEBUG_NONE = 0,
    GR_DEBUG_PERF_HUD = 1,
    GR_DEBUG_OVERDRAW = 2,
    GR_DEBUG_OVERDRAW_WIREFRAME = 3,
    GR_DEBUG_WIREFRAME = 4,
    GR_DEBUG_MATERIAL_KINDS = 5,
};

// The overdraw modes clear to this colour whatever the caller asked for.
constexpr uint32_t GR_DEBUG_OVERDRAW_CLEAR_COLOR = 0x00000080;
constexpr uint32_t GR_DEBUG_MATERIALS_MAX = 6;

class CIGrDebugMaterials : public IGrDebugSet {
  public:
    struct Entry {
        CIGrMaterial* material;
        GrMaterialDrawInfo info;
    };

    ~CIGrDebugMaterials() override;
    void FilterClear(uint32_t* flags, uint32_t* color) override;
    void Select(uint32_t* shaderId, uint32_t* shaderFlags, uint32_t* collageId,
                uint32_t* creationFlags) override;

    uint32_t m_mode = GR_DEBUG_NONE;
    bool m_overdraw = false;
    uint32_t m_count = 0;
    Entry m_materials[GR_DEBUG_MATERIALS_MAX] = {};
};

// The set of a mode with one reference; null for modes 0 and 1 and any unknown value. Every
// call queues the overlay switch on the current device (on for mode 1 only).
CIGrDebugMaterials* GrDebugCreate(uint32_t mode);
void GrDebugSelect(CIGrDebugMaterials* set, uint32_t* shaderId, uint32_t* shaderFlags,
                   uint32_t* collageId, uint32_t* creationFlags);
void GrDebugAdjustClear(CIGrDebugMaterials* set, uint32_t* clearFlags, uint32_t* clearColor);

// Makes devices build their debug sets here.
void IGrDebugInstall();
