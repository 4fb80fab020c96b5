/*
 * Shares a fixed set of device light slots among the lights of several zones. Creating or changing
 * a light updates its own state, its place in the zone and its hold on a slot; the device hears of
 * it when IGrLightSelect walks the zones for a draw and GetSlot finds that the light owns no slot.
 * A setter must therefore give up the slot after a change, or the device keeps the old values.
 * Slots, their order of use and the default and active zones sit in one static that the functions
 * share.
 */
#include "gr/light.h"

#include "gr/device_hooks.h"
#include "gr/device_local.h"
#include "gr/perf.h"
#include "gr/xform.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"

#include <cmath>
#include <limits>

namespace {

// Stands for "no range". CreateLight gives it to both distances; Refile tests m_far for it to
// choose between list and partition, and SelectLight tests m_near to decide whether the range box
// applies.
constexpr float UNATTENUATING_NEAR_DIST = std::numeric_limits<float>::infinity();

// The owner pointer holds no reference, so ~CIGrLight has to clear it. A light's m_slot may be
// stale: the two belong together only while the slot's owner points back at the light.
struct Slot {
    uint32_t index;
    CIGrLight* owner;
    CLink link;
};

struct Lights {
    Slot slots[GR_LIGHT_SLOTS];
    CList<Slot> lru{LINK_OFFSET(Slot, link)}; // least recently used first
    // Neither zone pointer holds a reference; ~CIGrLightZone resets them so that they don't
    // outlive the zone.
    CIGrLightZone* defaultZone = nullptr;
    CIGrLightZone* activeZone = nullptr;
    // The most lights given slots by one IGrLightSelect call since the last IGrLightEndFrame, not
    // a sum over draws.
    uint32_t frameMax = 0;
    Lights() {
        for (uint32_t i = 0; i < GR_LIGHT_SLOTS; ++i) {
            slots[i].index = i;
            slots[i].owner = nullptr;
            lru.LinkTail(&slots[i]);
        }
    }
};
Lights& L() {
    static Lights s_lights;
    return s_lights;
}

// Reads the lowest byte as component 0 and ignores the top byte. For 0x00FF8000 at intensity 1 the
// result is 0, 128/255 and 1. A null color gives black, and the intensity is not clamped, so
// components can exceed 1.
void SetColor(float out[3], const uint32_t* color, float intensity) {
    const uint32_t c = color ? *color : 0;
    for (int i = 0; i < 3; ++i)
        out[i] = float((c >> (8 * i)) & 0xFF) * intensity / 255.0f;
}

// Takes the slot away so that the next selection sends the light again. m_slot keeps its old
// number, which is why readers check the owner too.
void InvalidateSlot(CIGrLight* light) {
    if (light->m_slot >= GR_LIGHT_SLOTS)
        return;
    Slot& slot = L().slots[light->m_slot];
    // The slot may have passed to another light since; that light must keep it.
    if (slot.owner != light)
        return;
    slot.owner = nullptr;
    // At the head it is the first candidate for reuse, so a light that was only changed often gets
    // the same slot back.
    L().lru.LinkHead(&slot);
}

// The zone list holds the enabled lights that the partition does not: omni at the head,
// directional at the tail. A ranged omni light of a zone with bounds lives in the partition.
void Refile(CIGrLight* light) {
    // Needs m_zone, m_type, m_enabled and m_far to be up to date, as it derives the light's place
    // from them. Directional lights ignore the partition.
    CIGrLightZone* zone = light->m_zone;
    CPartition* part = light->m_type == GR_LIGHT_OMNI ? zone->m_partition : nullptr;
    if (!light->m_enabled) {
        light->m_zoneLink.Unlink();
        if (part)
            part->Remove(light);
        return;
    }
    // A light whose circle misses the grid ends up without a cell and outside the list, but stays
    // in m_all, from where RefileZoneLights can find it again.
    if (part && std::isfinite(light->m_far)) {
        part->InsertCircle(light, Coord2f{light->m_position.x, light->m_position.y}, light->m_far);
        light->m_zoneLink.Unlink();
        return;
    }
    // The light may have been ranged until now; left in the partition, it would be found both
    // there and in the list.
    if (part)
        part->Remove(light);
    if (light->m_type == GR_LIGHT_OMNI)
        zone->m_lights.LinkHead(light);
    else
        zone->m_lights.LinkTail(light);
}

// Returns the light's slot, assigning one and queuing its record if needed, or GR_LIGHT_SLOTS when
// usedMask covers every slot. Slots in usedMask are never taken from their owners, since the draw
// being set up already refers to them.
uint32_t GetSlot(uint32_t deviceId, CIGrLight* light, uint32_t usedMask) {
    Lights& l = L();
    // Still the owner: the device holds current values, so marking the slot as recently used is
    // enough and nothing is queued.
    if (light->m_slot < GR_LIGHT_SLOTS && l.slots[light->m_slot].owner == light) {
        l.lru.LinkTail(&l.slots[light->m_slot]);
        return light->m_slot;
    }
    // Starts at the least recently used slot and skips those in use. With usedMask 0xF and slots
    // in index order, slots 0 to 3 are passed over and slot 4 is taken.
    Slot* slot = l.lru.Head();
    while (slot && (usedMask >> slot->index & 1))
        slot = l.lru.Next(slot);
    if (!slot)
        return GR_LIGHT_SLOTS;
    if (slot->owner)
        slot->owner = nullptr;
    // A previous owner isn't told. Its m_slot still names this slot, but the owner test above
    // fails for it and it gets a new slot when next selected.
    slot->owner = light;
    l.lru.LinkTail(slot);
    light->m_slot = slot->index;
    CIGrDevice* device = IGrDeviceDeref(deviceId);
    // The only place that sends light data; a new light property that the device needs must be
    // copied here, and its setter must call InvalidateSlot.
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

// Gives the light a slot when it reaches the bounds; false when the slots ran out.
bool SelectLight(uint32_t deviceId, CIGrLight* light, const GrBound& bounds, bool allowOmni,
                 uint32_t* lightMask, uint32_t* usedMask, uint32_t* given) {
    // The test uses a cube of half-size m_far around the light, so a light can pass although its
    // sphere misses the bounds. Missing them is no failure: true lets the caller go on to the next
    // light.
    if (std::isfinite(light->m_near)) {
        const Coord3f& p = light->m_position;
        const float r = light->m_far;
        if (!GrBoundOverlapsBox(bounds, Coord3f{p.x - r, p.y - r, p.z - r},
                                Coord3f{p.x + r, p.y + r, p.z + r}))
            return true;
    }
    if (light->m_type == GR_LIGHT_OMNI && !allowOmni)
        return true;
    const uint32_t slot = GetSlot(deviceId, light, *usedMask);
    if (slot >= GR_LIGHT_SLOTS)
        return false;
    *lightMask |= 1u << slot;
    *usedMask |= 1u << slot;
    // Counts selections, including those that found the light's slot still valid.
    ++*given;
    return true;
}

// Takes the listed lights first, then the partitioned ones. It stops at the first light without a
// slot and leaves the bits set so far in the masks.
bool ZoneSelect(uint32_t deviceId, CIGrLightZone* zone, const GrBound& bounds, bool allowOmni,
                uint32_t* lightMask, uint32_t* usedMask, uint32_t* given) {
    for (CIGrLight* light = zone->m_lights.Head(); light; light = zone->m_lights.Next(light)) {
        ASSERTMSG(!zone->m_partition || light->m_type != GR_LIGHT_OMNI ||
                      !std::isfinite(light->m_far),
                  "ranged omni light outside its zone's partition");
        if (!SelectLight(deviceId, light, bounds, allowOmni, lightMask, usedMask, given))
            return false;
    }
    CPartition* part = zone->m_partition;
    // The partition holds nothing but omni lights, so there is no use in querying it when they are
    // not wanted.
    if (!part || !allowOmni)
        return true;
    // Looks up the XY square around the bounding sphere. That only narrows the candidates;
    // SelectLight still tests each one against the bounds, height included.
    const Coord3f& c = bounds.m_center;
    const float r = bounds.m_sphereRadius;
    Rect2u cells;
    part->WorldToCellRect(&cells, Rect2f{c.x - r, c.y - r, c.x + r, c.y + r});
    part->Query(cells);
    // Each light once, however many of the cells it covers.
    const uint32_t stamp = ++part->m_queryStamp;
    const CArray<IPartition::Cell*>& found = part->Results();
    for (uint32_t i = 0; i < found.Count(); ++i) {
        CList<IPartition::Tag>& tags = found[i]->tags;
        for (IPartition::Tag* tag = tags.Head(); tag; tag = tags.Next(tag)) {
            auto* light = static_cast<CIGrLight*>(tag->owner);
            // A light over four cells has a tag in each. The first visit stamps it and the other
            // three are skipped, so it is counted once.
            if (light->m_partition.stamp == stamp)
                continue;
            light->m_partition.stamp = stamp;
            if (!SelectLight(deviceId, light, bounds, allowOmni, lightMask, usedMask, given))
                return false;
        }
    }
    return true;
}

// Puts the zone's ranged omni lights where the zone's partition (or its absence) wants them:
// all of them, also those a partition held without a cell (off its grid).
void RefileZoneLights(CIGrLightZone* zone) {
    for (CIGrLight* light = zone->m_all.Head(); light; light = zone->m_all.Next(light))
        if (light->m_enabled && light->m_type == GR_LIGHT_OMNI && std::isfinite(light->m_far))
            Refile(light);
}

// Frees the zone's partition; its lights go back to the list.
void DropPartition(CIGrLightZone* zone) {
    CPartition* part = zone->m_partition;
    if (!part)
        return;
    // Must be cleared before RefileZoneLights, since Refile would otherwise insert the lights into
    // the partition that was just deleted.
    zone->m_partition = nullptr;
    part->Destroy();
    delete part;
    RefileZoneLights(zone);
}

// The light starts enabled and without range, so Refile puts it in the zone's list whatever its
// type. Its zone, type and distances have to be set before that call.
CIGrLight* CreateLight(CIGrLightZone* zone, uint32_t type, const uint32_t* color, float intensity) {
    auto* light = new CIGrLight;
    // Each light holds a reference to its zone, which ~CIGrLight gives back.
    zone->AddRef();
    light->m_zone = zone;
    light->m_type = type;
    SetColor(light->m_color, color, intensity);
    light->m_near = UNATTENUATING_NEAR_DIST;
    light->m_far = UNATTENUATING_NEAR_DIST;
    zone->m_all.LinkTail(light);
    Refile(light);
    return light;
}

} // namespace

// Detaches the light from slot, lists and partition, all of which hold plain pointers to it.
CIGrLight::~CIGrLight() {
    InvalidateSlot(this);
    m_zoneLink.Unlink();
    m_allLink.Unlink();
    if (m_zone && m_zone->m_partition)
        m_zone->m_partition->Remove(this);
    // Comes last: this may be the final reference, and the zone's partition goes with the zone.
    if (m_zone)
        m_zone->Release();
}

CIGrLightZone::CIGrLightZone()
    : m_lights(LINK_OFFSET(CIGrLight, m_zoneLink)), m_all(LINK_OFFSET(CIGrLight, m_allLink)) {}

CIGrLightZone::~CIGrLightZone() {
    m_lights.UnlinkAll();
    m_all.UnlinkAll();
    delete m_partition;
    Lights& l = L();
    // When the default zone dies there is nothing to fall back to, so an active pointer to it
    // becomes null. If another zone dies while active, the default zone takes over.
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
    // Made on demand, also again after an earlier default zone has died. It becomes active only if
    // no zone is.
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
    if (!light || light->m_enabled)
        return;
    // The flag has to change before Refile, which reads it to decide whether the light is filed at
    // all.
    light->m_enabled = true;
    InvalidateSlot(light);
    Refile(light);
}

void GrLightDisable(HGrLight handle) {
    CIGrLight* light = IGrLightFromHandle(handle);
    if (!light || !light->m_enabled)
        return;
    light->m_enabled = false;
    // Frees the slot at once for other lights instead of letting it age through the list.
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
    // A directional light keeps its unit direction in m_position, which GetSlot copies into the
    // record's position field. Its place in the zone doesn't depend on it, so no Refile is needed.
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
    // Setting the same place again keeps the slot and saves a resend; the comparison is made after
    // the transform.
    if (p.x == light->m_position.x && p.y == light->m_position.y && p.z == light->m_position.z)
        return;
    light->m_position = p;
    InvalidateSlot(light);
    // The partition files by position, so a ranged light has to be entered anew under its new
    // cells.
    Refile(light);
}

void GrLightSetRange(HGrLight handle, float nearDistance, float farDistance) {
    CIGrLight* light = IGrLightFromHandle(handle);
    if (!light)
        return;
    ASSERTMSG(light->m_type != GR_LIGHT_DIRECTIONAL, "m_type != GR_LIGHT_DIRECTIONAL");
    // Infinity equals infinity, so making an unranged light unranged again also stops here.
    if (nearDistance == light->m_near && farDistance == light->m_far)
        return;
    light->m_near = nearDistance;
    light->m_far = farDistance;
    InvalidateSlot(light);
    // A change of m_far between finite and infinite moves the light between partition and list; a
    // change of size alters the cells it covers.
    Refile(light);
}

HGrLightZone GrLightZoneCreate(uint32_t flags) {
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    auto* zone = new CIGrLightZone;
    zone->m_flags = flags;
    return HandleCreate(zone, "HGrLightZone", GR_KEY_LIGHT_ZONE, nullptr, nullptr);
}

void GrLightZoneSetBounds(HGrLightZone zone, const Rect2f& rect, uint32_t tilesPerChunk) {
    CIGrLightZone* ptr = zone ? IGrLightZoneFromHandle(zone) : L().defaultZone;
    if (!ptr)
        return;
    // Ranged omni lights held by the old partition go back to the list first.
    DropPartition(ptr);
    // The rect and chunk size come from map data: a grid the partition cannot hold is refused.
    const float cell = float(tilesPerChunk) * PARTITION_TILE_SIZE;
    const bool chunkOk =
        MathIsPow2(tilesPerChunk) && tilesPerChunk >= MAP_VIS_TILES_PER_BIT_XY &&
        tilesPerChunk < (1u << (MAP_VIS_TILES_PER_BIT_XY_LOG2 + MAP_VIS_MIP_LEVELS));
    const float w = rect.x1 - rect.x0, h = rect.y1 - rect.y0;
    // chunkOk is tested before the divisions by the cell size. Each side must be positive, finite
    // and under 256 cells: 1920 units in cells of 192 make 10, while a NaN side already fails
    // isfinite.
    const bool rectOk = std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0 && chunkOk &&
                        std::ceil(w / cell) < 256 && std::ceil(h / cell) < 256;
    if (!rectOk) {
        LogMsg(LOG_ERROR, "Light zone bounds refused: %u tiles per chunk over %g x %g",
               tilesPerChunk, double(w), double(h));
        RefileZoneLights(ptr);
        return;
    }
    auto* part = new CPartition;
    // Tells the partition where its record sits inside a CIGrLight; needed before the first light
    // is inserted.
    part->SetOwnerOffset(LINK_OFFSET(CIGrLight, m_partition));
    part->Create(rect, tilesPerChunk);
    // Refile reads this pointer, so it must be set before the lights are filed again.
    ptr->m_partition = part;
    RefileZoneLights(ptr);
}

void GrLightZoneSetActive(HGrLightZone zone) {
    CIGrLightZone* ptr = IGrLightZoneFromHandle(zone);
    if (ptr)
        L().activeZone = ptr;
}

void GrLightZoneSetDefault() {
    L().activeZone = L().defaultZone;
}

CIGrLightZone* GrLightZoneGetActive() {
    return L().activeZone;
}

bool IGrLightSelect(uint32_t deviceId, CIGrLightZone* zone, CIGrLightZone* extraZone,
                    const GrBound& bounds, bool allowOmni, uint32_t* lightMask,
                    uint32_t* usedMask) {
    Lights& l = L();
    *lightMask = 0;
    // The extra zone goes first, then the given or active zone, then the default zone, so when
    // slots are short the earlier zones are served. After a failure the remaining zones are
    // skipped. With no zone at all the result is true and an empty mask.
    uint32_t given = 0;
    bool ok = true;
    // usedMask is not cleared here: bits that the caller passes in protect slots chosen by earlier
    // calls.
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
    if (given > l.frameMax)
        l.frameMax = given;
    return ok;
}

void IGrLightSlotsInit() {
    Lights& l = L();
    // Relinking from empty restores index order, which IGrLightSlotsReset does not do.
    l.lru.UnlinkAll();
    for (uint32_t i = 0; i < GR_LIGHT_SLOTS; ++i) {
        l.slots[i].owner = nullptr;
        l.lru.LinkTail(&l.slots[i]);
    }
    l.frameMax = 0;
}

// Forgets the owners but keeps the order of use. Lights keep stale slot numbers, fail the owner
// test in GetSlot and are sent again when next selected.
void IGrLightSlotsReset() {
    for (Slot& slot : L().slots)
        slot.owner = nullptr;
}

uint32_t IGrLightGetAmbient() {
    return 0;
}

// Adds the peak to the counter and starts the next frame from zero.
void IGrLightEndFrame() {
    IGrPerfAdd(GR_COUNTER_LIGHTS, L().frameMax);
    L().frameMax = 0;
}

CIGrLight* IGrLightSlotOwner(uint32_t slot) {
    return slot < GR_LIGHT_SLOTS ? L().slots[slot].owner : nullptr;
}

void IGrLightInstall() {
    // Connects the slot reset and the frame statistics to the device hooks; the reset ignores the
    // hook's argument.
    GrDeviceHooksGet().lightResetSubFrame = [](uint32_t) { IGrLightSlotsReset(); };
    GrDeviceHooksGet().lightFrameStats = IGrLightEndFrame;
}
