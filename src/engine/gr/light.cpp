/*
 * Keeps lights in zones and lends them a fixed number of device slots when something is drawn.
 * Selection walks the enabled lights of up to three zones and asks for a slot for each; a light
 * that still owns its slot costs nothing, and another takes the least recently used free one and
 * has its state queued to the device. The shared rule is that an owned slot matches its light's
 * present state. Any change to what the device receives must therefore drop the slot, which makes
 * the next selection send the light again.
 */
#include "engine/gr/light.h"

#include "engine/gr/device_hooks.h"
#include "engine/gr/device_local.h"
#include "engine/gr/perf.h"
#include "engine/gr/xform.h"

#include "base/rtl/err.h"
#include "base/rtl/prop.h"

#include <cmath>
#include <limits>

namespace {

// Infinity marks a light without distance limits, which the bounds test in ZoneSelect passes over.
constexpr float UNATTENUATING_NEAR_DIST = std::numeric_limits<float>::infinity();

// The owner pointer holds no reference. A light's m_slot is just a hint, valid only while the slot
// names that light as its owner.
struct Slot {
    uint32_t index;
    CIGrLight* owner;
    CLink link;
};

// Every slot is linked into the list from construction on and is only moved within it afterwards,
// so owned slots can be found for reuse too.
struct Lights {
    Slot slots[GR_LIGHT_SLOTS];
    CList<Slot> lru{LINK_OFFSET(Slot, link)}; // least recently used first
    CIGrLightZone* defaultZone = nullptr;
    CIGrLightZone* activeZone = nullptr;
    uint32_t frameMax = 0;
    Lights() {
        for (uint32_t i = 0; i < GR_LIGHT_SLOTS; ++i) {
            slots[i].index = i;
            slots[i].owner = nullptr;
            lru.LinkTail(&slots[i]);
        }
    }
};
// Built on first use, so the slot list is ready whichever function is called first.
Lights& L() {
    static Lights s_lights;
    return s_lights;
}

// The low byte goes to out[0], so the order is blue, green, red and the top byte is ignored. With
// intensity 1, 0xFF8040C0 gives about 0.75, 0.25, 0.50. A null colour is black, and results above
// 1 are not limited.
void SetColor(float out[3], const uint32_t* color, float intensity) {
    const uint32_t c = color ? *color : 0;
    for (int i = 0; i < 3; ++i)
        out[i] = float((c >> (8 * i)) & 0xFF) * intensity / 255.0f;
}

void InvalidateSlot(CIGrLight* light) {
    if (light->m_slot >= GR_LIGHT_SLOTS)
        return;
    Slot& slot = L().slots[light->m_slot];
    // The slot may have passed to another light since; that light must not lose it.
    if (slot.owner != light)
        return;
    slot.owner = nullptr;
    // A freed slot goes to the head, so it is taken before a slot whose light is still current.
    L().lru.LinkHead(&slot);
}

// The zone list holds the enabled lights: omni at the head, directional at the tail.
void Refile(CIGrLight* light) {
    CList<CIGrLight>& list = light->m_zone->m_lights;
    if (!light->m_enabled) {
        light->m_zoneLink.Unlink();
        return;
    }
    // Selection walks from the head, so omni lights ask for slots before directional ones.
    if (light->m_type == GR_LIGHT_OMNI)
        list.LinkHead(light);
    else
        list.LinkTail(light);
}

// Returns the light's slot, or GR_LIGHT_SLOTS when each one is already in usedMask.
uint32_t GetSlot(uint32_t deviceId, CIGrLight* light, uint32_t usedMask) {
    Lights& l = L();
    if (light->m_slot < GR_LIGHT_SLOTS && l.slots[light->m_slot].owner == light) {
        // The device already has this light's state, so the slot is only marked as recently used
        // and no command is queued.
        l.lru.LinkTail(&l.slots[light->m_slot]);
        return light->m_slot;
    }
    Slot* slot = l.lru.Head();
    // Slots in usedMask belong to lights already chosen; taking one would replace a light that is
    // still needed.
    while (slot && (usedMask >> slot->index & 1))
        slot = l.lru.Next(slot);
    if (!slot)
        return GR_LIGHT_SLOTS;
    if (slot->owner)
        slot->owner = nullptr;
    // The former owner keeps its old m_slot, but the owner check above fails for it from now on
    // and it will ask for a new slot.
    slot->owner = light;
    l.lru.LinkTail(slot);
    light->m_slot = slot->index;
    CIGrDevice* device = IGrDeviceDeref(deviceId);
    auto* cmd = IGrQueueNew<DdiCmdLight>(device, GR_QUEUE_DEVICE, DDI_CMD_LIGHT);
    cmd->slot = slot->index;
    cmd->type = light->m_type;
    for (int i = 0; i < 3; ++i) {
        cmd->color[i] = light->m_color[i];
        cmd->secondColor[i] = light->m_secondColor[i];
    }
    cmd->position[0] = light->m_position.x;
    cmd->position[1] = light->m_position.y;
    cmd->position[2] = light->m_position.z;
    cmd->nearDistance = light->m_near;
    cmd->farDistance = light->m_far;
    return slot->index;
}

// Adds the zone's matching lights to both masks. False means the slots ran out; the lights given
// slots until then stay in the masks.
bool ZoneSelect(uint32_t deviceId, CIGrLightZone* zone, const GrBound& bounds, bool allowOmni,
                uint32_t* lightMask, uint32_t* usedMask, uint32_t* given) {
    for (CIGrLight* light = zone->m_lights.Head(); light; light = zone->m_lights.Next(light)) {
        // The light is tested as a box of half-width m_far: at x = 10 with a far distance of 5 it
        // spans 5 to 15. The box encloses the sphere, so a light near a corner may be kept
        // needlessly.
        if (std::isfinite(light->m_near)) {
            const Coord3f& p = light->m_position;
            const float r = light->m_far;
            if (!GrBoundOverlapsBox(bounds, Coord3f{p.x - r, p.y - r, p.z - r},
                                    Coord3f{p.x + r, p.y + r, p.z + r}))
                continue;
        }
        if (light->m_type == GR_LIGHT_OMNI && !allowOmni)
            continue;
        const uint32_t slot = GetSlot(deviceId, light, *usedMask);
        if (slot >= GR_LIGHT_SLOTS)
            return false;
        *lightMask |= 1u << slot;
        *usedMask |= 1u << slot;
        ++*given;
    }
    return true;
}

CIGrLight* CreateLight(CIGrLightZone* zone, uint32_t type, const uint32_t* color, float intensity) {
    auto* light = new CIGrLight;
    // The light holds a reference on its zone, so the zone outlives the list links made by Refile.
    zone->AddRef();
    light->m_zone = zone;
    light->m_type = type;
    SetColor(light->m_color, color, intensity);
    light->m_near = UNATTENUATING_NEAR_DIST;
    light->m_far = UNATTENUATING_NEAR_DIST;
    // Refile reads the zone and the type, so both must be set first.
    Refile(light);
    return light;
}

} // namespace

CIGrLight::~CIGrLight() {
    // Clears the slot's raw pointer to this light. The unlinking must come before the release,
    // because the release may destroy the zone that owns the list.
    InvalidateSlot(this);
    m_zoneLink.Unlink();
    if (m_zone)
        m_zone->Release();
}

CIGrLightZone::CIGrLightZone() : m_lights(LINK_OFFSET(CIGrLight, m_zoneLink)) {}

CIGrLightZone::~CIGrLightZone() {
    m_lights.UnlinkAll();
    // The active and default pointers hold no reference, so a dying zone has to clear them itself.
    // An active zone gives way to the default one; if the default itself dies, nothing is left to
    // fall back on.
    Lights& l = L();
    if (l.defaultZone == this) {
        l.defaultZone = nullptr;
        if (l.activeZone == this)
            l.activeZone = nullptr;
    }
    if (l.activeZone == this)
        l.activeZone = l.defaultZone;
}

CIGrLight* IGrLightFromHandle(HGrLight light) {
    auto* ptr = static_cast<CIGrLight*>(HandleGetObject(light, GR_KEY_LIGHT));
    ASSERTMSG(ptr, "ptr");
    return ptr;
}

CIGrLightZone* IGrLightZoneFromHandle(HGrLightZone zone) {
    auto* ptr = static_cast<CIGrLightZone*>(HandleGetObject(zone, GR_KEY_LIGHT_ZONE));
    ASSERTMSG(ptr, "ptr");
    return ptr;
}

HGrLight GrLightCreate(uint32_t type, const uint32_t* color, float intensity) {
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    ASSERTMSG(type < GR_LIGHTTYPES, "type < GR_LIGHTTYPES");
    if (type >= GR_LIGHTTYPES)
        return nullptr;
    Lights& l = L();
    // Made with the first light that needs it, and made anew if its destructor has cleared the
    // pointer since. It becomes active only if no other zone is.
    if (!l.defaultZone) {
        // The default zone lives while lights hold it.
        l.defaultZone = new CIGrLightZone;
        if (!l.activeZone)
            l.activeZone = l.defaultZone;
    }
    CIGrLight* light = CreateLight(l.defaultZone, type, color, intensity);
    return HandleCreate(light, "HGrLight", GR_KEY_LIGHT, nullptr, nullptr);
}

HGrLight GrLightCreateInZone(HGrLightZone zone, uint32_t type, const uint32_t* color,
                             float intensity) {
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    auto* zonePtr = static_cast<CIGrLightZone*>(HandleGetObject(zone, GR_KEY_LIGHT_ZONE));
    ASSERTMSG(zonePtr, "zonePtr");
    ASSERTMSG(type < GR_LIGHTTYPES, "type < GR_LIGHTTYPES");
    if (!zonePtr || type >= GR_LIGHTTYPES)
        return nullptr;
    CIGrLight* light = CreateLight(zonePtr, type, color, intensity);
    return HandleCreate(light, "HGrLight", GR_KEY_LIGHT, nullptr, nullptr);
}

void GrLightEnable(HGrLight handle) {
    CIGrLight* light = IGrLightFromHandle(handle);
    // A light already enabled is left alone and so keeps its place in the zone list.
    if (!light || light->m_enabled)
        return;
    light->m_enabled = true;
    InvalidateSlot(light);
    Refile(light);
}

void GrLightDisable(HGrLight handle) {
    CIGrLight* light = IGrLightFromHandle(handle);
    if (!light || !light->m_enabled)
        return;
    light->m_enabled = false;
    // Frees the slot at once, so other lights can take it before any current one is displaced.
    InvalidateSlot(light);
    Refile(light);
}

void GrLightSetColor(HGrLight handle, const uint32_t* color, float intensity) {
    CIGrLight* light = IGrLightFromHandle(handle);
    if (!light)
        return;
    SetColor(light->m_color, color, intensity);
    InvalidateSlot(light);
}

void GrLightSetSecondColor(HGrLight handle, const uint32_t* color, float intensity) {
    CIGrLight* light = IGrLightFromHandle(handle);
    if (!light)
        return;
    SetColor(light->m_secondColor, color, intensity);
    InvalidateSlot(light);
}

void GrLightSetDirection(HGrLight handle, const Coord3f& direction, bool useWorld) {
    CIGrLight* light = IGrLightFromHandle(handle);
    if (!light)
        return;
    ASSERTMSG(light->m_type == GR_LIGHT_DIRECTIONAL, "m_type == GR_LIGHT_DIRECTIONAL");
    Coord3f d = direction;
    if (useWorld)
        GrTransformGetMatrix(GR_TRANSFORM_WORLD)->TransformVector(&d, d);
    MathNormalize3(&d);
    // A directional light keeps its direction in m_position, which GetSlot sends as the position.
    // It is normalized after the transform, since a scaling world matrix would change its length.
    light->m_position = d;
    InvalidateSlot(light);
}

void GrLightSetPosition(HGrLight handle, const Coord3f& position, bool useWorld) {
    CIGrLight* light = IGrLightFromHandle(handle);
    if (!light)
        return;
    ASSERTMSG(light->m_type != GR_LIGHT_DIRECTIONAL, "m_type != GR_LIGHT_DIRECTIONAL");
    Coord3f p = position;
    if (useWorld)
        GrTransformGetMatrix(GR_TRANSFORM_WORLD)->TransformPoint(&p, p);
    // Compared after the transform, in the space that is stored. Setting the same place again
    // keeps the slot and queues nothing.
    if (p.x == light->m_position.x && p.y == light->m_position.y && p.z == light->m_position.z)
        return;
    light->m_position = p;
    InvalidateSlot(light);
    Refile(light);
}

void GrLightSetRange(HGrLight handle, float nearDistance, float farDistance) {
    CIGrLight* light = IGrLightFromHandle(handle);
    if (!light)
        return;
    ASSERTMSG(light->m_type != GR_LIGHT_DIRECTIONAL, "m_type != GR_LIGHT_DIRECTIONAL");
    if (nearDistance == light->m_near && farDistance == light->m_far)
        return;
    // A finite near distance is what makes ZoneSelect start testing the light against bounds,
    // using the far distance as radius.
    light->m_near = nearDistance;
    light->m_far = farDistance;
    InvalidateSlot(light);
    Refile(light);
}

HGrLightZone GrLightZoneCreate(uint32_t flags) {
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    auto* zone = new CIGrLightZone;
    zone->m_flags = flags;
    return HandleCreate(zone, "HGrLightZone", GR_KEY_LIGHT_ZONE, nullptr, nullptr);
}

void GrLightZoneSetActive(HGrLightZone zone) {
    CIGrLightZone* ptr = IGrLightZoneFromHandle(zone);
    // Stored without a reference; the zone's destructor clears it. A handle that gives no zone
    // leaves the active one in place.
    if (ptr)
        L().activeZone = ptr;
}

void GrLightZoneSetDefault() {
    // May leave no active zone at all, when no default zone exists yet.
    L().activeZone = L().defaultZone;
}

CIGrLightZone* GrLightZoneGetActive() {
    return L().activeZone;
}

// Takes the extra zone first, then the given or active zone, then the default zone unless that was
// just walked or the main zone is exclusive. lightMask starts afresh, while usedMask is kept from
// the caller, so slots taken in earlier calls stay protected. The first zone to run out of slots
// stops the rest.
bool IGrLightSelect(uint32_t deviceId, CIGrLightZone* zone, CIGrLightZone* extraZone,
                    const GrBound& bounds, bool allowOmni, uint32_t* lightMask,
                    uint32_t* usedMask) {
    Lights& l = L();
    *lightMask = 0;
    uint32_t given = 0;
    bool ok = true;
    if (extraZone)
        ok = ZoneSelect(deviceId, extraZone, bounds, allowOmni, lightMask, usedMask, &given);
    CIGrLightZone* main = zone ? zone : l.activeZone;
    if (ok && main) {
        ok = ZoneSelect(deviceId, main, bounds, allowOmni, lightMask, usedMask, &given);
        if (ok && l.defaultZone && main != l.defaultZone &&
            !(main->m_flags & GR_LIGHTZONE_EXCLUSIVE))
            ok =
                ZoneSelect(deviceId, l.defaultZone, bounds, allowOmni, lightMask, usedMask, &given);
    }
    // Keeps the largest single selection, not a sum: calls giving 3, 5 and 2 lights leave 5.
    if (given > l.frameMax)
        l.frameMax = given;
    return ok;
}

void IGrLightSlotsReset() {
    // Forgets the owners without reordering the list, so each light is sent again when next
    // selected.
    for (Slot& slot : L().slots)
        slot.owner = nullptr;
}

uint32_t IGrLightGetAmbient() {
    return 0;
}

void IGrLightEndFrame() {
    GrPerfAddCounter(GR_COUNTER_LIGHTS, L().frameMax);
    // Restarts the maximum for the next frame once it has been reported.
    L().frameMax = 0;
}

CIGrLight* IGrLightSlotOwner(uint32_t slot) {
    // Null both for a slot out of range and for one that nobody owns.
    return slot < GR_LIGHT_SLOTS ? L().slots[slot].owner : nullptr;
}

void IGrLightInstall() {
    GrDeviceHooksGet().lightResetSubFrame = [](uint32_t) { IGrLightSlotsReset(); };
    GrDeviceHooksGet().lightFrameStats = IGrLightEndFrame;
}

