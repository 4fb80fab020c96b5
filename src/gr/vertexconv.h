// Vertex conversion: turns an array of one vertex format into another, optionally moving
// positions and direction vectors by one transform or, per vertex, by the transform its group
// word selects. A generic routine handles every pair of formats; the conversions that occur
// most have fast paths, registered by static descriptors before main and only read afterwards.
#pragma once

#include "base/rtl/hash.h"
#include "gr/matrix.h"
#include "gr/vertex.h"

#include <cstdint>

// A specialised conversion for one (destination format, source format, transform) triple.
// Each must write exactly what the generic path writes for its triple. Constructing one
// registers it; destroying it removes it. Descriptors are static objects: the registry is
// not locked, so nothing registers once conversions may run on other threads.
class CFvfFastPath {
  public:
    CFvfFastPath(uint32_t destFvf, uint32_t sourceFvf, uint32_t transform);
    virtual ~CFvfFastPath() = default;
    CFvfFastPath(const CFvfFastPath&) = delete;
    CFvfFastPath& operator=(const CFvfFastPath&) = delete;

    // Converts count vertices into dest, which must end exactly at destEnd. transforms[0]
    // moves every vertex when the source has no group, else transforms[group & 0xFF].
    virtual void Convert(uint8_t* dest, const uint8_t* destEnd, const uint8_t* source,
                         unsigned count, const GrMatrix* transforms) const = 0;

    static uint32_t HashKey(uint32_t destFvf, uint32_t sourceFvf, uint32_t transform) {
        return (sourceFvf * 2) ^ (destFvf >> 4) ^ transform ^ destFvf;
    }

    uint32_t m_destFvf;
    uint32_t m_sourceFvf;
    uint32_t m_transform;
    CHashLink m_hashLink;
};

// Converts count vertices of sourceFvf into destBase (destFvf) from vertex destFirst. When
// transform is set, or the source has groups that the destination lacks (groups are always
// consumed by applying them), positions become M (p, 1) and normals, tangents and bitangents
// M's 3 x 3 part times v; texture coordinates are never transformed, and a component only in
// the destination is zero (a tangent frame is packed from the source's three vectors when it
// has them). transforms may be null when nothing is transformed.
void ConvertFvf(void* destBase, unsigned destFirst, uint32_t destFvf, const void* source,
                uint32_t sourceFvf, unsigned count, const GrMatrix* transforms, bool transform);
// destFirst 0 and transform false.
void ConvertFvf(void* dest, uint32_t destFvf, const void* source, uint32_t sourceFvf,
                unsigned count, const GrMatrix* transforms);

// Receives "ConvertFvf(): No fast path ..." when a conversion falls back to the generic
// path. The default is silent; a debug build of the device may install a printer.
using ConvertFvfTraceProc = void (*)(const char* text);
void ConvertFvfSetTraceProc(ConvertFvfTraceProc proc);

// Internal, for tests and benchmarks: the generic path alone (transform is the effective
// flag), the registered fast path of a triple or null, and the number registered.
void IConvertFvfGeneric(uint8_t* dest, uint32_t destFvf, const uint8_t* source, uint32_t sourceFvf,
                        unsigned count, const GrMatrix* transforms, bool transform);
const CFvfFastPath* IConvertFvfFindFastPath(uint32_t destFvf, uint32_t sourceFvf,
                                            uint32_t transform);
unsigned IConvertFvfFastPathCount();
