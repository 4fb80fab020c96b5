/*
 * Sets up or loads a map's parameters (rectangle, flags, identity words) and its mission data
 * (eye, target, start points), each from defaults or from a chunk's bytes. Along the way it
 * chooses the material mode from the map's version, remembers it in s_mapMaterialMode and passes
 * it to the installed model layer. MapParamsFinish settles the mode from the loaded flags and
 * MapParamsClose returns it to 0.
 */
#include "map/mapparams.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "base/rtl/str.h"
#include "base/rtl/upcall.h"

#include <atomic>
#include <cmath>

namespace {

std::atomic<bool> s_mapNoModelLogged;

void MapNullSetMaterialMode(uint32_t mode) {
    if (UpcallFirstMiss(&s_mapNoModelLogged))
        LogMissingService("Map: no model layer installed (material mode %u not applied)", mode);
}

// Without a model layer there are no models to hold at any detail.
void MapNullSetHighDetail(bool) {}

constexpr MapModelProcs MAP_NULL_MODEL = {.setMaterialMode = MapNullSetMaterialMode,
                                          .setHighDetail = MapNullSetHighDetail};
constinit CUpcall<MapModelProcs> s_mapModelProcs(&MAP_NULL_MODEL);
uint32_t s_mapMaterialMode = 0;

// The mode is stored as well as sent, so that MapModelInstall can repeat it to a model layer that
// arrives later.
void SetMaterialMode(uint32_t mode) {
    s_mapMaterialMode = mode;
    s_mapModelProcs.Get().setMaterialMode(mode);
}

} // namespace

void MapModelInstall(const MapModelProcs* procs) {
    s_mapModelProcs.Install(procs);
    // A null install only restores the default, which has no models to apply the mode to.
    if (procs)
        procs->setMaterialMode(s_mapMaterialMode);
}

void MapModelSetHighDetail(bool on) {
    s_mapModelProcs.Get().setHighDetail(on);
}

uint32_t MapParamsGetMaterialMode() {
    return s_mapMaterialMode;
}

// The version is the top byte of the flags: 0x03000000 gives 3.
uint32_t MapParamsVersion(const MapParams* params) {
    return params->flags >> 24;
}

void MapParamsInit(MapParams* params, MapDims dims) {
    const int cx = int(std::lround(dims.x / float(CHUNK_DIMS)));
    const int cy = int(std::lround(dims.y / float(CHUNK_DIMS)));
    // Multiplying the rounded chunk count back shows whether the size was a whole number of
    // chunks; the rectangle below is built from the counts alone.
    ASSERTMSG(float(cx * int(CHUNK_DIMS)) == dims.x, "chunkDims.x * CHUNK_DIMS == dims.x");
    ASSERTMSG(float(cy * int(CHUNK_DIMS)) == dims.y, "chunkDims.y * CHUNK_DIMS == dims.y");
    // The origin falls on a chunk border, and an odd count puts the extra chunk on the positive
    // side: 5 chunks run from -2 to 3 chunk widths.
    params->x0 = -float((cx / 2) * int(CHUNK_DIMS));
    params->x1 = float((cx - cx / 2) * int(CHUNK_DIMS));
    params->y0 = -float((cy / 2) * int(CHUNK_DIMS));
    params->y1 = float((cy - cy / 2) * int(CHUNK_DIMS));
    params->flags = 0x03000000;
    SetMaterialMode(1);
    params->flags |= MAP_FLAG_VERSION3;
    for (uint32_t& word : params->identity)
        word = 0;
}

bool MapParamsLoad(MapParams* params, const char16_t* name, uint32_t bytes, const void* data) {
    // Signature and format take 5 bytes, so anything shorter is turned away before they are read.
    if (bytes == 16 || bytes < 5 || !data)
        return false;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    const uint8_t* end = p + bytes;
    uint32_t signature;
    uint8_t format;
    MsReadU32(&p, end, &signature);
    MsReadU8(&p, end, &format);
    if (signature != MAP_PARAMS_SIGNATURE || format != MAP_PARAMS_FORMAT ||
        bytes < MAP_PARAMS_BYTES)
        return false;
    MsReadF32(&p, end, &params->x0);
    MsReadF32(&p, end, &params->y0);
    MsReadF32(&p, end, &params->x1);
    MsReadF32(&p, end, &params->y1);
    MsReadU32(&p, end, &params->flags);
    // Every later chunk sizes itself from the rectangle: one that is not finite or is inverted
    // is corrupt.
    if (!std::isfinite(params->x0) || !std::isfinite(params->y0) || !std::isfinite(params->x1) ||
        !std::isfinite(params->y1) || params->x1 < params->x0 || params->y1 < params->y0)
        return false;
    for (uint32_t& word : params->identity)
        MsReadU32(&p, end, &word);
    // Version 0 is raised to 1 and gets material mode 0 at once; other versions leave the mode as
    // it is until MapParamsFinish.
    if (MapParamsVersion(params) == 0) {
        params->flags |= 0x01000000;
        SetMaterialMode(0);
    }
    if (MapParamsVersion(params) >= 3)
        params->flags |= MAP_FLAG_VERSION3;
    ASSERTMSG(name && name[0], "filename[0]");
    // Multiplication binds before the exclusive or, so the doubled hash of the name without its
    // first character is combined with the hash of the whole name. The key ties the identity words
    // to the file name as well as to the stored data.
    const uint32_t key = StrHashI(name + 1) * 2 ^ StrHashI(name);
    for (uint32_t& word : params->identity)
        word ^= key;
    return true;
}

void MapParamsFinish(const MapParams* params) {
    SetMaterialMode(MapParamsVersion(params) >= 3 ? 1 : 0);
}

void MapParamsClose() {
    SetMaterialMode(0);
}

void MapMissionInit(MapMission* mission) {
    // MapMissionLoad appends to these lists, so after this call the origin point stays ahead of
    // the loaded ones.
    for (CArray<MapStartPoint>& list : mission->start)
        list.Add(MapStartPoint{0.0f, 0.0f, 0.0f, 0});
    mission->eye[0] = 0.0f;
    mission->eye[1] = 0.0f;
    mission->eye[2] = -7000.0f;
    mission->target[0] = 0.0f;
    mission->target[1] = 1.0f;
    mission->target[2] = 0.0f;
}

bool MapMissionLoad(MapMission* mission, uint32_t bytes, const void* data) {
    if (!data)
        return false;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    const uint8_t* end = p + bytes;
    uint32_t signature;
    uint8_t format;
    if (!MsReadU32(&p, end, &signature) || !MsReadU8(&p, end, &format) ||
        signature != MAP_MISSION_SIGNATURE || format != MAP_MISSION_FORMAT)
        return false;
    // Six floats of 4 bytes: once this passes, the eye and target reads cannot run short.
    if (end - p < 24)
        return false;
    for (float& v : mission->eye)
        MsReadF32(&p, end, &v);
    for (float& v : mission->target)
        MsReadF32(&p, end, &v);

    for (uint32_t type = 0; type < MAP_MISSION_START_TYPES; ++type) {
        // The first two types store x, y, a one-byte angle and a value, 4 + 4 + 1 + 4 bytes; the
        // others store just two floats.
        const uint32_t recordBytes = type < 2 ? 13 : 8;
        uint16_t count;
        // A list that is missing or cut short ends the loading without failing it: the lists
        // before it are kept and the function still returns true.
        if (!MsReadU16(&p, end, &count) || size_t(end - p) < size_t(count) * recordBytes)
            break;
        CArray<MapStartPoint>& list = mission->start[type];
        list.SetCount(list.Count() + count, list.Count());
        for (uint32_t i = 0; i < count; ++i) {
            MapStartPoint point{};
            if (type < 2) {
                uint32_t x, y, value;
                uint8_t angle;
                MsReadU32(&p, end, &x);
                MsReadU32(&p, end, &y);
                MsReadU8(&p, end, &angle);
                MsReadU32(&p, end, &value);
                // The words are signed whole numbers: 0xFFFFFFFF becomes -1.
                point.x = float(int32_t(x));
                point.y = float(int32_t(y));
                // The signed byte maps 127 to pi, so 64 gives about 1.58 radians and 0xC0, which
                // is -64, about -1.58.
                point.angle = float(double(int8_t(angle)) * double(3.1415927f) / 127.0);
                point.value = value;
            } else {
                // Angle and value keep the zeros that point was initialised with.
                MsReadF32(&p, end, &point.x);
                MsReadF32(&p, end, &point.y);
            }
            list.Add(point);
        }
    }
    return true;
}
