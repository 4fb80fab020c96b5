// Model textures: texture names of model files resolved beside the model (without regard to
// case on a file system that keeps it), the placeholder texture, the mip-view textures that
// colour each mip level, and the pictures a model file carries for the user interface.
#pragma once

#include "gr/texture.h"

#include <cstdint>

// Texture index byte: bits 0-6 the path, bit 7 a cube map.
constexpr uint8_t MODEL_TEX_CUBE = 0x80;

// The path of a texture named by a model file: unchanged for archive models, else joined to
// the model's folder when relative and found without case. False when it does not fit.
bool ModelResolveTexturePath(const char16_t* modelFile, const char16_t* textureName, char16_t* dest,
                             unsigned destChars);
HANDLE ModelLoadTexture(const char16_t* modelFile, const char16_t* textureName, bool cube,
                        uint32_t flags);
struct ModelGeometry;
// Loads the textures the geometry's materials use and fills the model's empty blit slots with
// clones of the slots' default textures (left empty under model flag 0x1).
void ModelLoadInstanceTextures(ModelGeometry* geometry, bool translucent, HGrTexture* blitTexs,
                               uint32_t modelFlags);
// A 4 x 4 white texture of 3 levels, each one DXT1 block.
HGrTexture ModelCreatePlaceholderTexture(uint32_t flags);
// Recolours mip levels 1 and up of a DXT1, DXT3 or DXT5 image (red, green, then blue) and
// returns the level count to use; 0 for another format or dimensions that are not powers of
// two.
uint32_t ModelMipViewRewrite(uint8_t* const* bits, uint32_t format, Coord2u dims, uint32_t levels);
// The texture of material level 1; a new reference to the built-in white texture when there is
// no usable image.
HGrTexture ModelLoadMipTexture(const char16_t* modelFile, const char16_t* textureName);
// The pictures the interface shows for a model: each output given is set to null first.
void ModelUnpackUiTexture(const char16_t* path, HGrTexture* outTexture, uint32_t textureFlags,
                          HGrTexture* outMaskTexture, uint32_t maskFlags);
