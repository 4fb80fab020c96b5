// The renderer behind the map's scene objects: shore strips and fireworks.
#pragma once

#include <cstdint>

struct MapGrServices;
struct MapGrProgram;
struct MapGrPrograms;

void InstallMapGrServices();
// The table InstallMapGrServices installs, for tests that wrap it.
const MapGrServices* MapGrSeamServices();
void ResetMapGrServices();

// Program materials and stored materials, shared with the terrain's record: each refuses (0) a
// description the renderer would assert on.
uint32_t MapGrSeamCaps();
uintptr_t MapGrSeamProgram(const MapGrProgram& program);
uintptr_t MapGrSeamPrograms(const MapGrPrograms& material);
uintptr_t MapGrSeamFromData(uint32_t bytes, const void* data, uint32_t count,
                            const uintptr_t* textures, uint32_t flags);
bool MapGrSeamValidateMaterial(uintptr_t material);
