/*
 * Keeps the renderer's lights and light zones in step with a map environment's light record.
 * EnvLightsDraw creates them on first use, then compares update counters and, when they differ,
 * hands the last applied record and the current one to EnvLightUpdate, which sends the colours and
 * sun direction only where they changed. Choosing a zone runs through EnvLightsDraw first, so the
 * zones exist by the time one is made active.
 */
#include "mapdraw/envlightdraw.h"

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "map/map.h"
#include "map/mapdata.h"

namespace {

constexpr uint32_t ENV_LIGHT_WHITE = 0xFFFFFFFF;
constexpr uint32_t ENV_LIGHT_ZONE_TILES = 32;

// Exact comparison is enough, since it only has to tell whether the record was changed.
bool EnvLightSameColor(const EnvColor& a, const EnvColor& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

// A light that was never made is left alone: the renderer would stop on its handle.
void EnvLightDrawColor(HGrLight light, uint32_t color, float intensity) {
    if (light)
        GrLightSetColor(light, &color, intensity);
}
void EnvLightDrawSecondColor(HGrLight light, uint32_t color, float intensity) {
    if (light)
        GrLightSetSecondColor(light, &color, intensity);
}
// The directions are the world's own: they do not pass through the world transform.
void EnvLightDrawDirection(HGrLight light, const Coord3f& direction) {
    if (light)
        GrLightSetDirection(light, direction, false);
}
// No zone is the renderer's default zone.
HGrLight EnvLightDrawInZone(HGrLightZone zone, uint32_t color, float intensity) {
    if (!zone)
        return GrLightCreate(GR_LIGHT_DIRECTIONAL, &color, intensity);
    return GrLightCreateInZone(zone, GR_LIGHT_DIRECTIONAL, &color, intensity);
}

} // namespace

void EnvLightInit(EnvLightsDrawing* l, const float mapRect[4], const EnvLightRecord& r) {
    l->sunDirection = EnvLightSunDirectionOf(r.sunAngle);
    const uint32_t sun = EnvLightColorWord(r.sun), ambient = EnvLightColorWord(r.ambient);
    l->sun = EnvLightDrawInZone(nullptr, sun, r.sunIntensity);
    EnvLightDrawDirection(l->sun, l->sunDirection);
    EnvLightDrawSecondColor(l->sun, ambient, r.ambientIntensity);
    l->cameraZone = GrLightZoneCreate(0);
    // The camera light is white whatever the sun's colour and takes a fixed share of the sun's
    // intensity. Its direction is not set here; EnvLightUpdate derives it from the view.
    l->cameraLight =
        EnvLightDrawInZone(l->cameraZone, ENV_LIGHT_WHITE, r.sunIntensity * ENV_CAMERA_LIGHT_SHARE);
    l->secondZone = GrLightZoneCreate(GR_LIGHTZONE_EXCLUSIVE);
    // This zone has a sun of its own with the same colours and direction as the first, so whatever
    // changes one must change the other, as EnvLightUpdate does.
    l->secondSun = EnvLightDrawInZone(l->secondZone, sun, r.sunIntensity);
    EnvLightDrawDirection(l->secondSun, l->sunDirection);
    EnvLightDrawSecondColor(l->secondSun, ambient, r.ambientIntensity);
    GrLightZoneSetBounds(nullptr, Rect2f{mapRect[0], mapRect[1], mapRect[2], mapRect[3]},
                         ENV_LIGHT_ZONE_TILES);
}

void EnvLightDestroy(EnvLightsDrawing* l) {
    for (HANDLE* h : {&l->sun, &l->cameraZone, &l->cameraLight, &l->secondZone, &l->secondSun})
        if (*h) {
            // Clearing each handle after closing it makes a second call do nothing.
            HandleClose(*h);
            *h = nullptr;
        }
}

// previous must be the record the lights were last set from, or a change would be missed. If only
// ambientIntensity goes from 0.5 to 0.7, the two suns get a new second colour and their main
// colour and direction are left alone.
void EnvLightUpdate(EnvLightsDrawing* l, const Coord3f& view, const EnvLightRecord& previous,
                    const EnvLightRecord& r) {
    l->sunDirection = EnvLightSunDirectionOf(r.sunAngle);
    if (!EnvLightSameColor(previous.sun, r.sun) || previous.sunIntensity != r.sunIntensity) {
        EnvLightDrawColor(l->sun, EnvLightColorWord(r.sun), r.sunIntensity);
        EnvLightDrawColor(l->secondSun, EnvLightColorWord(r.sun), r.sunIntensity);
        EnvLightDrawColor(l->cameraLight, ENV_LIGHT_WHITE, r.sunIntensity * ENV_CAMERA_LIGHT_SHARE);
    }
    if (!EnvLightSameColor(previous.ambient, r.ambient) ||
        previous.ambientIntensity != r.ambientIntensity) {
        EnvLightDrawSecondColor(l->sun, EnvLightColorWord(r.ambient), r.ambientIntensity);
        EnvLightDrawSecondColor(l->secondSun, EnvLightColorWord(r.ambient), r.ambientIntensity);
    }
    if (previous.sunAngle != r.sunAngle) {
        EnvLightDrawDirection(l->sun, l->sunDirection);
        EnvLightDrawDirection(l->secondSun, l->sunDirection);
    }
    // Sent on every update, because the view is not part of the records and so has no previous
    // value to compare with.
    EnvLightDrawDirection(l->cameraLight, EnvLightCameraDirection(view));
}

bool EnvLightSetZone(EnvLightsDrawing* l, uint32_t zone) {
    // A zone that was never made leaves the default zone active.
    HGrLightZone made = nullptr;
    switch (zone) {
    case ENV_LIGHT_ZONE_DEFAULT:
        break;
    case ENV_LIGHT_ZONE_CAMERA:
        made = l->cameraZone;
        break;
    case ENV_LIGHT_ZONE_SECOND:
        made = l->secondZone;
        break;
    // An unknown zone returns before the renderer is touched, so the active zone stays as it was.
    default:
        LogMsg(LOG_ERROR, "Environment lights: no light zone %u", zone);
        return false;
    }
    if (made)
        GrLightZoneSetActive(made);
    else
        GrLightZoneSetDefault();
    return true;
}

Coord3f EnvLightGetSunDirection(const EnvLightsDrawing* l) {
    return l->sunDirection;
}

void EnvLightsDraw(MapEnvironment* env) {
    EnvLights* lights = env ? env->lights : nullptr;
    if (!lights)
        return;
    EnvLightsDrawing* d = lights->drawing;
    if (!d) {
        d = lights->drawing = new EnvLightsDrawing;
        EnvLightInit(d, env->mapRect, lights->record);
        // The lights were just made from this record, so it becomes the baseline, and an update
        // that follows at once finds no colour or angle to change.
        d->record = lights->record;
    }
    if (d->updates == lights->updates)
        return;
    EnvLightUpdate(d, lights->view, d->record, lights->record);
    // Stored only after the update, which reads d->record as the previous state; storing it
    // earlier would compare the record with itself and send no colour or angle changes.
    d->record = lights->record;
    d->updates = lights->updates;
}

// Closes the handles before the memory that holds them is freed; null is accepted for an
// environment whose lights were never drawn.
void EnvLightsDrawRelease(EnvLightsDrawing* drawing) {
    if (!drawing)
        return;
    EnvLightDestroy(drawing);
    delete drawing;
}

bool EnvSetLightZone(MapEnvironment* env, uint32_t zone) {
    if (!env->lights) {
        LogMsg(LOG_ERROR, "Environment lights: light zone %u asked for before the lights exist",
               zone);
        return false;
    }
    // The zones are the renderer's from the first call on, drawn or not.
    EnvLightsDraw(env);
    // EnvLightsDraw has made the drawing by now if there was none, so the pointer is not null
    // here. The call also applies any pending change before the zone becomes active.
    return EnvLightSetZone(env->lights->drawing, zone);
}

bool MapEnvSetLightZone(uint32_t zone) {
    MapData* map = MapGetCurrent();
    if (!map || !map->environment) {
        LogMsg(LOG_ERROR, "Map: light zone %u asked for without a map environment", zone);
        return false;
    }
    return EnvSetLightZone(map->environment, zone);
}
