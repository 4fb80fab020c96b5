// Primitive builders: a box, a disc, a capped cylinder and a rectangle as geosets or as
// one-submodel models, and textures and materials of one colour. Geometry has a position, a
// normal and one texture-coordinate pair per vertex and 16-bit triangle-list indices.
#pragma once

#include "gr/cubetex.h"
#include "gr/geoset.h"
#include "gr/material.h"
#include "gr/model.h"
#include "gr/texture.h"

#include "base/rtl/math.h"

#include <cstdint>

constexpr uint32_t GR_PRIM_FVF = 0x105; // position, normal, texture coordinate set 0
// 16-bit indices bound the ring counts.
constexpr uint32_t GR_PRIM_MAX_DISC_RINGS = 65535;
constexpr uint32_t GR_PRIM_MAX_CYLINDER_RINGS = 16382;

struct GrPrimVertex {
    float px, py, pz;
    float nx, ny, nz;
    float u, v;
};
static_assert(sizeof(GrPrimVertex) == 32);

// texVariant 1: u, v in 0..1 with v pointing down; anything else: -1..1 with v pointing up.
HGrGeoset GrBuildBox(const Coord3f& minPoint, const Coord3f& maxPoint);
HGrModel GrBuildDisc(const Coord3f& centre, float radius, uint32_t rings, uint32_t texVariant,
                     HGrMaterial material);
HGrGeoset GrBuildCylinder(const Coord2f& centre, float radius, const float zRange[2],
                          uint32_t rings);
HGrModel GrBuildCylinderModel(const Coord2f& centre, float radius, const float zRange[2],
                              uint32_t rings, HGrMaterial material);
HGrGeoset GrBuildQuad(const Rect2f& rect, float depth, uint32_t texVariant);
HGrModel GrBuildQuadModel(const Rect2f& rect, float depth, uint32_t texVariant,
                          HGrMaterial material);

// The DXT block (8 bytes for DXT1, 16 for DXT5) of one colour 0xAARRGGBB and its format.
void GrBuildColorBlock(const uint32_t* color, uint32_t* format, uint8_t block[16]);
HGrTexture GrTextureCreateSolidColor(const uint32_t* color);
HGrTexture GrTextureCreateSolidColorEx(const uint32_t* color, uint32_t textureFlags);
HGrTextureCube GrTextureCubeCreateSolidColor(const uint32_t* color, uint32_t textureFlags);
HGrMaterial GrMaterialCreateSolidColor(const uint32_t* color);
HGrMaterial GrMaterialCreateSolidColorEx(const uint32_t* color, uint32_t materialFlags,
                                         uint32_t textureFlags);
