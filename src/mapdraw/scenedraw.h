// The renderer behind the map's record of material procedures (the zones' cover materials).
#pragma once

#include <cstdint>

struct MapGrServices;
struct MapGrProgram;
struct MapGrPrograms;

void InstallMapGrServices();
// The table InstallMapGrServices installs, for tests that wrap it.
const MapGrServices* MapGrDrawServices();
void ResetMapGrServices();

// Program materials and stored materials, shared with the terrain's record: each refuses (0) a
// description the renderer would assert on.
uint32_t MapGrDrawCaps();
uintptr_t MapGrDrawProgram(const MapGrProgram& program);
uintptr_t MapGrDrawPrograms(const MapGrPrograms& material);
uintptr_t MapGrDrawFromData(uint32_t bytes, const void* data, uint32_t count,
                            const uintptr_t* textures, uint32_t flags);
bool MapGrDrawValidateMaterial(uintptr_t material);
