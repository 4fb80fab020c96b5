// Cube textures: six square faces, loaded from DDS cube maps or made from bits. They share the
// handle and object layer of 2-D textures but are never modified, copied or saved.
#pragma once

#include "gr/texture.h"

using HGrTextureCube = HANDLE;

// faceBits: a six-face block (six level-pointer tables).
HGrTextureCube GrTextureCubeCreate(uint8_t*** faceBits, uint32_t format, Coord2u dims,
                                   uint32_t levels, uint32_t flags);
HGrTextureCube GrTextureCubeCreateFromFile(const char16_t* fileName, uint32_t flags);
// Renderer services slot 33: one level of one face of the device copy.
void DdiTextureCubeBlt(uint32_t id, uint32_t face, void* destLevel, uint32_t destFormat,
                       uint32_t destPitch, uint32_t level);
uint32_t IGrTextureCubeGetCount();
