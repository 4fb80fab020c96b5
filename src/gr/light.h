// Lights and light zones. The back end holds at most 32 lights in its light slots; the core
// keeps the slots in least-recently-used order, sends a light only when it needs a slot and
// selects for each lit draw the slots whose lights reach the draw's bounds.
#pragma once

#include "gr/bound.h"
#include "gr/grcmd.h"
#include "spatial/partition.h"

#include "base/rtl/handle.h"
#include "base/rtl/list.h"
#include "base/rtl/math.h"

#include <cstdint>

using HGrLight = HANDLE;
using HGrLightZone = HANDLE;

enum : uint32_t {
    GR_LIGHT_DIRECTIONAL = 0,
    GR_LIGHT_OMNI = 1,
};
constexpr uint32_t GR_LIGHTTYPES = 2;
constexpr uint32_t GR_LIGHT_SLOTS = 32;
constexpr uint32_t GR_LIGHTZONE_EXCLUSIVE = 0x1;

#pragma pack(push, 4)
struct DdiCmdLight {
    DdiCmdHead head;
    uint32_t slot;
    uint32_t type;
    float color[3];
    float secondColor[3];
    float position[3]; // or the unit direction
    float nearDistance;
    float farDistance;
};
#pragma pack(pop)
static_assert(sizeof(DdiCmdLight) == 60);

class CIGrLightZone;

class CIGrLight : public CRefObject {
  public:
    ~CIGrLight() override;

    CIGrLightZone* m_zone = nullptr;
    uint32_t m_type = 0;
    float m_color[3] = {};
    float m_secondColor[3] = {};
    Coord3f m_position = {};
    float m_near = 0;
    float m_far = 0;
    bool m_enabled = true;
    uint32_t m_slot = GR_LIGHT_SLOTS;
    CLink m_zoneLink;
    CLink m_allLink;
    // Its tags in the zone's partition and the stamp of the last query that collected it.
    IPartition::Owner m_partition;
};

class CIGrLightZone : public CRefObject {
  public:
    CIGrLightZone();
    ~CIGrLightZone() override;

    CList<CIGrLight> m_lights;
    // Every light of the zone, filed or not.
    CList<CIGrLight> m_all;
    uint32_t m_flags = 0;
    // The enabled omni lights with a finite range, when the zone has bounds.
    CPartition* m_partition = nullptr;
};

HGrLight GrLightCreate(uint32_t type, const uint32_t* color, float intensity);
HGrLight GrLightCreateInZone(HGrLightZone zone, uint32_t type, const uint32_t* color,
                             float intensity);
void GrLightEnable(HGrLight light);
void GrLightDisable(HGrLight light);
void GrLightSetColor(HGrLight light, const uint32_t* color, float intensity);
void GrLightSetSecondColor(HGrLight light, const uint32_t* color, float intensity);
void GrLightSetDirection(HGrLight light, const Coord3f& direction, bool useWorld);
void GrLightSetPosition(HGrLight light, const Coord3f& position, bool useWorld);
void GrLightSetRange(HGrLight light, float nearDistance, float farDistance);
HGrLightZone GrLightZoneCreate(uint32_t flags);
// Rebuilds the zone's partition (none: the default zone) over the rect and moves its ranged omni
// lights into it. A rect or chunk size the partition cannot take is logged and leaves the zone
// without a partition.
void GrLightZoneSetBounds(HGrLightZone zone, const Rect2f& rect, uint32_t tilesPerChunk);
void GrLightZoneSetActive(HGrLightZone zone);
void GrLightZoneSetDefault();
CIGrLightZone* GrLightZoneGetActive();
CIGrLightZone* IGrLightZoneFromHandle(HGrLightZone zone);
CIGrLight* IGrLightFromHandle(HGrLight light);

// The slots of the lights that reach the bounds: lightMask is cleared and each selected slot's
// bit set in it and in usedMask. False when the slots ran out.
bool IGrLightSelect(uint32_t deviceId, CIGrLightZone* zone, CIGrLightZone* extraZone,
                    const GrBound& bounds, bool allowOmni, uint32_t* lightMask, uint32_t* usedMask);
// The 32 slots numbered 0 to 31, without owners, in index order (least recently used first).
void IGrLightSlotsInit();
void IGrLightSlotsReset();
uint32_t IGrLightGetAmbient();
void IGrLightEndFrame();
// The slot's owner, for tests.
CIGrLight* IGrLightSlotOwner(uint32_t slot);

void IGrLightInstall();
