// Vertex formats: the renderer core's format word as a Direct3D flexible vertex format, bound
// as a plain FVF or, for the back end's own tangent bits, as a cached vertex declaration.
#pragma once

#include "platform/d3d9/d3d9.h"

#include <cstdint>

struct DxDeviceContext;

// Bits beyond Direct3D's range: such a word is bound through a declaration.
enum : uint32_t {
    D3DFVF_TANGENT = 0x10000,
    D3DFVF_BITANGENT = 0x20000,
    D3DFVF_TANGENT_FRAME = 0x40000,
    DX_FVF_EXTENSION = 0x70000,
};

uint32_t DxFvfFromGrFvf(uint32_t grfvf);
void DxFvfSet(DxDeviceContext* context, uint32_t fvf);
ID9VertexDeclaration* DxFvfCreateDeclaration(DxDeviceContext* context, uint32_t fvf);
void DxFvfReleaseDeclarations(DxDeviceContext* context);
// Bytes of one vertex of a Direct3D word, extension bits included.
uint32_t DxFvfSize(uint32_t fvf);
