// The image library's routines entered into the renderer's converter registries before main,
// one registration per key of each registry's key table.
#include "base/rtl/err.h"
#include "gr/convreg.h"
#include "img/imgadj.h"
#include "img/imgblt.h"
#include "img/imgflip.h"
#include "img/imgfmt.h"
#include "img/imgmip.h"
#include "img/imgsample.h"

namespace {

template <class F> ConvProc Proc(F* proc) {
    return reinterpret_cast<ConvProc>(proc);
}

// Colour adjustment of one level.
template <uint32_t FORMAT> void AdjustLevel(uint8_t* bits, Coord2u dims, const ImgAdjMatrix* m) {
    uint8_t* levels[1] = {bits};
    ImgAdjustColor(levels, FORMAT, dims, 1, m);
}

// Mip reduction of one level; op 0 halves both axes, 1 only x, 2 only y.
template <uint32_t FORMAT>
void ReduceLevel(uint32_t op, uint8_t* dest, uint32_t destPitch, const Coord2u* nextDims,
                 const uint8_t* source, uint32_t sourcePitch) {
    const ImgMipReducer* r = ImgMipFindReducer(FORMAT);
    const ImgMipReduceProc proc = op == 0 ? r->reduceXY : op == 1 ? r->reduceX : r->reduceY;
    proc(dest, destPitch, nextDims, source, sourcePitch);
}

// The DXT5 alpha splitters: one level of blocks.
template <uint32_t HALF> void SplitDxt5(uint8_t* blocks, Coord2u dims) {
    uint8_t* levels[1] = {blocks};
    ImgUnpack(levels, GR_FORMAT_DXT5, dims, 1, HALF != 0);
}

ConvProc AdjustProc(uint32_t format) {
    switch (format) {
#define CASE(f)                                                                                    \
    case f:                                                                                        \
        return Proc(&AdjustLevel<f>)
        CASE(0);
        CASE(1);
        CASE(2);
        CASE(3);
        CASE(4);
        CASE(5);
        CASE(6);
        CASE(8);
        CASE(9);
        CASE(10);
        CASE(11);
        CASE(15);
        CASE(16);
        CASE(17);
        CASE(18);
        CASE(19);
        CASE(21);
#undef CASE
    default:
        return nullptr;
    }
}

ConvProc ReduceProc(uint32_t format) {
    switch (format) {
#define CASE(f)                                                                                    \
    case f:                                                                                        \
        return Proc(&ReduceLevel<f>)
        CASE(0);
        CASE(1);
        CASE(2);
        CASE(3);
        CASE(4);
        CASE(5);
        CASE(6);
        CASE(8);
        CASE(9);
        CASE(10);
        CASE(11);
        CASE(12);
        CASE(15);
        CASE(16);
        CASE(17);
        CASE(18);
        CASE(19);
        CASE(20);
        CASE(21);
#undef CASE
    default:
        return nullptr;
    }
}

ConvProc Lookup(uint32_t registry, const ConvKey& key) {
    switch (registry) {
    case CONV_REG_BLT: {
        // The image library keys its converters by (first field, second field, flags) too.
        const ImgBltConverter* c = ImgBltFindConverter(key.k[0], key.k[1], key.k[2]);
        return c ? Proc(c->convert) : nullptr;
    }
    case CONV_REG_ADJUST:
        return AdjustProc(key.k[0]);
    case CONV_REG_FLIP: {
        ImgFlipProc proc = ImgFlipFind(key.k[0], key.k[1] != 0, key.k[2] != 0);
        return proc ? Proc(proc) : nullptr;
    }
    case CONV_REG_MIP:
        return ImgMipFindReducer(key.k[0]) ? ReduceProc(key.k[0]) : nullptr;
    case CONV_REG_ALPHA_SPLIT:
        if (key.k[0] != GR_FORMAT_DXT5)
            return nullptr; // the ARGB 8888 splitters register themselves
        return key.k[1] ? Proc(&SplitDxt5<1>) : Proc(&SplitDxt5<0>);
    default:
        return nullptr;
    }
}

// Holds the registrations for the life of the process; they leave the registries at exit.
class ImageRegistrations {
  public:
    ImageRegistrations() {
        for (uint32_t registry :
             {uint32_t(CONV_REG_BLT), uint32_t(CONV_REG_ADJUST), uint32_t(CONV_REG_FLIP),
              uint32_t(CONV_REG_MIP), uint32_t(CONV_REG_ALPHA_SPLIT)}) {
            unsigned count = 0;
            const ConvKey* keys = ConvGetKeyTable(registry, &count);
            for (unsigned i = 0; i < count; ++i) {
                if (registry == CONV_REG_ALPHA_SPLIT && keys[i].k[0] != GR_FORMAT_DXT5)
                    continue;
                const ConvProc proc = Lookup(registry, keys[i]);
                // The key tables and the image library must agree.
                ASSERTMSG(proc, "proc");
                ASSERTMSG(m_count < MAX, "m_count < MAX");
                m_regs[m_count++] = new CConvReg(registry, keys[i], proc);
            }
        }
    }
    ~ImageRegistrations() {
        while (m_count)
            delete m_regs[--m_count];
    }

  private:
    static constexpr unsigned MAX = CONV_BLT_COUNT + CONV_ADJUST_COUNT + CONV_FLIP_COUNT +
                                    CONV_MIP_COUNT + CONV_ALPHA_SPLIT_COUNT;
    CConvReg* m_regs[MAX] = {};
    unsigned m_count = 0;
};

} // namespace

void GrImageConvRegister() {
    // Made on the first call, kept for the process; they leave the registries at exit.
    static const ImageRegistrations s_imageRegistrations;
}
