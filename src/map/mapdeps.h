// Dependency lists: the file names a chunk's data refers to, carried in the chunk's twin. In
// memory a list is consecutive zero-terminated names closed by an empty name.
#pragma once

#include "base/rtl/array.h"

#include <cstdint>

constexpr uint32_t MAP_DEPS_SIGNATURE = 0x29939830;
constexpr uint32_t MAP_DEPS_SIGNATURE_OLD = 0x76981124;
constexpr uint32_t MAP_DEPS_VERSION = 1;
constexpr unsigned MAP_DEPS_NAME_CHARS = 260; // a name holds fewer characters than this

bool MapPath(uint32_t bytes, const void* data, CArray<char16_t>* names);
void MapPathWrite(const char16_t* names, CArray<uint8_t>* out);
bool MapPathCheckName(const char16_t* name, unsigned* length);
