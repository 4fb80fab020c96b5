// The binding to Direct3D 9: loaded on first need, held while any device context uses it, and
// released with the last one. Also the common check of results that must not fail.
#pragma once

#include "platform/d3d9/d3d9.h"

#include <cstdint>

// The Direct3D object, loading the binding when it is not loaded; null when Direct3D 9 is not
// available. Takes no reference.
ID9Object* DxBindGet();
// 1 when the binding is (or now gets) loaded, 0 otherwise; the reference counts either way.
uint32_t DxBindAddRef();
// The last release frees the adapter list and the Direct3D object.
void DxBindRelease();
uint32_t DxBindRefCount();
// Tests: frees a binding that no device holds (a query may leave one loaded).
void DxBindUnload();

// A failed result ends the program with the result in the assertion text.
void DxCheckResult(D9Result result, const char* file, unsigned line);
#define DX_CHECK(expr) DxCheckResult((expr), __FILE__, __LINE__)
