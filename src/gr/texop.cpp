/*
 * Turns the layers of a material, given as an op and flags per layer, into texture stage records
 * for one rendering pass at a time. IGrStageGroup collects layers that can be reordered, Compiler
 * places them in stages and closes a pass with a stage for the buffer blend, and
 * GrStageCompleteLayers then fills in arguments and texture slots. Passes must be compiled in
 * ascending order, since a later call replays the earlier ones with the stage counts they left.
 * Smaller parts answer questions about ops, convert flags from material files and keep a shared
 * registry of named constants.
 */
#include "gr/texop.h"

#include "gr/grdevice.h"
#include "gr/materialfile.h"

#include "base/rtl/err.h"
#include "base/rtl/hash.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"

namespace {

// Gives for an op the one that does the same with its operands exchanged; 24 stands for none. The
// table is not symmetric throughout: 9 and 10 name each other, while 1 gives 18 and 18 has no
// reverse.
constexpr uint8_t s_reversed[GR_TEXOPS] = {0,  18, 17, 3,  20, 19, 6,  22, 21, 10, 9,  12,
                                           11, 13, 14, 24, 24, 24, 24, 24, 24, 24, 24, 24};
// Ops a texture stage can compute (the others exist only as buffer blends).
constexpr uint32_t STAGE_OPS = 1u << 0 | 1u << 3 | 1u << 5 | 1u << 6 | 1u << 7 | 1u << 11 |
                               1u << 13 | 1u << 14 | 1u << 15 | 1u << 16 | 1u << 19 | 1u << 21 |
                               1u << 22 | 1u << 23;
// File values 0 to 5 equal the op, 6 to 14 are one below it, and 15 means op 6.
constexpr uint8_t s_fileOps[16] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 6};

uint32_t Lowest(uint32_t mask) {
    return uint32_t(__builtin_ctz(mask));
}

// A group of layers compiled together; masks are by layer index minus `first`.
struct Group {
    unsigned first = 0;
    unsigned end = 0; // one past the last layer
    uint32_t op = 0;
    bool hasLoad = false;
    bool endedByBreak = false;
    uint32_t texture = 0;
    uint32_t identity = 0;
    uint32_t opArg = 0;
    // At most one bit is set: the layer whose argument op cannot be exchanged with the group's op,
    // so it has to be placed in the first stage of a pass.
    uint32_t nonComm = 0;

    uint32_t Bits() const { return texture | identity | opArg | nonComm; }
    uint32_t Remaining() const { return texture | opArg; }
};

// Collects from layer g on a run of layers that share one op and may be placed in another order. A
// leading load layer joins the layers after it: load, modulate, modulate, add without op arguments
// gives layers 0 to 2, with modulate as op and 3 as end. The first layer is accepted in any case,
// so the caller moves on with each group.
Group IGrStageGroup(unsigned layerCount, const uint32_t* ops, const uint32_t* flags, unsigned g) {
    Group group;
    group.first = g;
    group.hasLoad = CheckLoadOp(ops[g]);
    group.op = group.hasLoad && g + 1 < layerCount ? ops[g + 1] : ops[g];
    const unsigned firstCombining = group.hasLoad ? g + 1 : g;
    unsigned i = g;
    for (; i < layerCount && i - g < 32; ++i) {
        if (i > g && (flags[i] & GR_TEXFLAG_WIREFRAME)) {
            group.endedByBreak = true;
            break;
        }
        // The first combining layer sets the op, and more may join if it is the same and
        // associative. Without a load in front it must be commutative too.
        if (i > firstCombining && (ops[i] != group.op || !GrTexOpIsAssociative(group.op) ||
                                   (!group.hasLoad && !GrTexOpIsCommutative(group.op))))
            break;
        const uint32_t argOp = GrTexFlagsArgOp(flags[i]);
        bool nonComm = false;
        if (argOp != GR_TEXOPS) {
            const bool hasCombining = !group.hasLoad || i >= g + 1;
            const bool commutative =
                hasCombining && argOp == group.op && GrTexOpIsAssociative(group.op);
            if (!commutative) {
                // A second such layer would also need the first stage, so it starts a new group.
                // One behind the front needs a reversed op, because Step loads it before the
                // layers it should follow.
                if (group.nonComm)
                    break;
                if (i != g && GrTexOpReversed(ops[i]) == GR_TEXOPS)
                    break;
                nonComm = true;
            }
        }
        const uint32_t bit = 1u << (i - g);
        if (flags[i] & GR_TEXFLAG_TEXTURE_IDENTITY) {
            ASSERTMSG(argOp != GR_TEXOPS, "identity layer needs an op argument");
            group.identity |= bit;
        } else {
            group.texture |= bit;
            if (argOp != GR_TEXOPS)
                group.opArg |= bit;
        }
        if (nonComm)
            group.nonComm |= bit;
    }
    group.end = i;
    return group;
}

// Replays the passes from 0 up to the wanted one. Records are written for the wanted pass alone;
// the earlier ones are run through just to find which layers they used up.
struct Compiler {
    unsigned layerCount;
    const uint32_t* ops;
    const uint32_t* flags;
    unsigned wanted;
    uint32_t* stageCount;
    GrTexStage* stages;

    unsigned pass = 0;
    uint32_t stage = 0;
    uint32_t frameOp = 0;
    // Op for the load layer when a later layer was loaded in its place; 0 if the order was kept.
    uint32_t revLoad = 0;
    bool passMarkSeen = false;
    bool wireSeen = false;

    uint32_t Capacity() const { return stageCount[pass]; }

    void Emit(unsigned layer, uint32_t colorOp, uint32_t alphaOp, int32_t texLayer) {
        ASSERTMSG(stage < Capacity(), "stage < capacity");
        if (pass == wanted) {
            GrTexStage& s = stages[stage];
            s = GrTexStage{};
            s.colorOp = colorOp;
            s.alphaOp = alphaOp;
            s.texFlags = flags[layer] | (wireSeen ? uint32_t(GR_TEXFLAG_WIREFRAME) : 0u) |
                         (passMarkSeen ? uint32_t(GR_TEXFLAG_PASS_MARK) : 0u);
            s.texLayer = texLayer;
            s.pixelProgram = 0xFFFFFFFF;
            s.vertexProgram = 0xFFFFFFFF;
        }
        ++stage;
        if (flags[layer] & GR_TEXFLAG_PASS_MARK)
            passMarkSeen = true;
        if (flags[layer] & GR_TEXFLAG_WIREFRAME)
            wireSeen = true;
    }

    // Steps a to c once; false when nothing could be emitted.
    bool Step(Group& g) {
        bool emitted = false;
        // a. The load step: a texture with an op argument goes first.
        if (stage == 0 && g.opArg) {
            // The layer that cannot be reordered goes first, as this is the one stage that can
            // take it; its texture and argument share the stage.
            const uint32_t pick = (g.nonComm & g.opArg) ? (g.nonComm & g.opArg) : g.opArg;
            const unsigned bit = Lowest(pick);
            const unsigned layer = g.first + bit;
            bool chosen = false;
            bool skip = false;
            if (layer != g.first && g.hasLoad) {
                // The layer loaded here should have come after the load layer, so that one must be
                // applied to it with the reversed op. For a second layer with op 9, the load layer
                // is later emitted with op 10.
                revLoad = GrTexOpReversed(ops[layer]);
                ASSERTMSG(revLoad != GR_TEXOPS, "reversed op");
                chosen = true;
                skip = revLoad >= GR_TEXOP_FIRST_EFFECT && Capacity() < 2;
            }
            if (!skip) {
                const uint32_t argOp = GrTexFlagsArgOp(flags[layer]);
                const bool alpha = GrTexOpNeedsAlpha(chosen ? revLoad : frameOp);
                Emit(layer, argOp, alpha ? argOp : GR_TEXOP_KEEP, int32_t(layer));
                const uint32_t m = ~(1u << bit);
                g.texture &= m;
                g.opArg &= m;
                g.nonComm &= m;
                emitted = true;
            }
        }
        // b. The texture step.
        if (stage + 1 < Capacity()) {
            const uint32_t pick = (g.texture | g.identity) & ~g.nonComm;
            if (pick) {
                const unsigned bit = Lowest(pick);
                const unsigned layer = g.first + bit;
                const bool identity = g.identity & (1u << bit);
                uint32_t colorOp, alphaOp;
                if (stage == 0) {
                    colorOp = GR_TEXOP_LOAD;
                    alphaOp = GrTexOpNeedsAlpha(frameOp) ? GR_TEXOP_LOAD : GR_TEXOP_KEEP;
                } else {
                    ASSERTMSG(!(stage == 1 && revLoad && !CheckLoadOp(ops[layer])),
                              "op after a reversed load");
                    colorOp = ops[layer] == GR_TEXOP_LOAD ? revLoad : ops[layer];
                    alphaOp = GR_TEXOP_KEEP;
                }
                Emit(layer, colorOp, alphaOp, identity ? -1 : int32_t(layer));
                if (identity)
                    g.identity &= ~(1u << bit);
                else
                    g.texture &= ~(1u << bit);
                emitted = true;
            }
        }
        // c. The op-argument step, once every commutative texture is in.
        if (stage + 1 < Capacity() && !(g.texture & ~g.nonComm) && !(revLoad && stage == 1)) {
            const uint32_t pick = g.opArg & ~g.nonComm;
            if (pick) {
                const unsigned bit = Lowest(pick);
                const unsigned layer = g.first + bit;
                const uint32_t argOp = GrTexFlagsArgOp(flags[layer]);
                if (stage == 0) {
                    ASSERTMSG(argOp != GR_TEXOPS, "op argument");
                    frameOp = argOp;
                    Emit(layer, GR_TEXOP_LOAD,
                         GrTexOpNeedsAlpha(frameOp) ? GR_TEXOP_LOAD : GR_TEXOP_KEEP, -1);
                } else {
                    Emit(layer, argOp, GR_TEXOP_KEEP, -1);
                }
                const uint32_t m = ~(1u << bit);
                g.identity &= m;
                g.opArg &= m;
                g.nonComm &= m;
                emitted = true;
            }
        }
        return emitted;
    }

    // Decides after a Step if the pass is closed. It is when just the buffer stage is left, when
    // the remaining layers all need a first stage, or when the buffer op is neither a load nor
    // commutative. With nothing remaining, a load pass can stay open so that the next group fills
    // its free stages.
    bool PassEnds(const Group& g) const {
        const uint32_t remaining = g.Remaining();
        if (stage + 1 >= Capacity())
            return true;
        if (remaining && !(remaining & ~g.nonComm))
            return true;
        if (!CheckLoadOp(frameOp) && !GrTexOpIsCommutative(frameOp))
            return true;
        if (GrTexOpIsCommutative(frameOp) && !remaining)
            return true;
        if (g.end == layerCount && !remaining)
            return true;
        if (g.endedByBreak && !remaining)
            return true;
        return wireSeen;
    }

    // Writes the buffer stage; true when this was the wanted or the last pass.
    bool EndPass(Group& g, bool* isLast) {
        ASSERTMSG(stage < Capacity(), "stage < capacity");
        if (pass == wanted) {
            GrTexStage& s = stages[stage];
            s = GrTexStage{};
            s.colorOp = frameOp;
            s.alphaOp = GR_TEXOPS;
            s.texFlags = (wireSeen ? uint32_t(GR_TEXFLAG_WIREFRAME) : 0u) |
                         (passMarkSeen ? uint32_t(GR_TEXFLAG_PASS_MARK) : 0u);
            s.texLayer = -1;
            s.pixelProgram = 0xFFFFFFFF;
            s.vertexProgram = 0xFFFFFFFF;
        }
        ++stage;
        g.identity &= ~1u;
        // An earlier pass must come out as it did in its own call, or the layers left for this
        // pass would differ; the counts must therefore be kept between calls.
        if (pass < wanted)
            ASSERTMSG(stage == stageCount[pass], "stage count of an earlier pass");
        else
            stageCount[pass] = stage;
        stage = 0;
        revLoad = 0;
        wireSeen = false;
        // If the group goes on in a new pass, its load is already done, so that pass is blended
        // with the op of the group's last layer.
        frameOp = ops[g.end - 1];
        *isLast = !g.Remaining() && g.end == layerCount;
        return pass == wanted || *isLast;
    }
};

// The named constants: a table by name hash over a list of all of them.
struct Constant {
    CHashLink link;
    char* name;
    uint32_t id;
    uint32_t registers;
};
struct Constants {
    CHashTable<Constant> table;
    CArray<Constant*> all{16};
    Constants() { table.Initialize(LINK_OFFSET(Constant, link)); }
    ~Constants() {
        for (Constant* k : all) {
            MemFree(k->name);
            delete k;
        }
    }
};
Constants& Consts() {
    static Constants s_constants;
    return s_constants;
}

} // namespace

uint32_t GrTexOpReversed(uint32_t op) {
    ASSERTMSG(op < GR_TEXOPS, "op < GR_TEXOPS");
    return s_reversed[op];
}

bool GrTexOpCanStage(uint32_t op) {
    return op < GR_TEXOPS && (STAGE_OPS >> op & 1);
}

bool GrTexOpIsCommutative(uint32_t op) {
    return op == GR_TEXOP_ADD || op == GR_TEXOP_MODULATE;
}

bool GrTexOpIsAssociative(uint32_t op) {
    return op == GR_TEXOP_ADD || op == GR_TEXOP_ADD_ALPHA || op == GR_TEXOP_ADD_SMOOTH ||
           op == GR_TEXOP_MODULATE;
}

// An op counts too if its reverse is an effect, as Step may put the reverse in its place. Values
// past the table return early, before the lookup.
bool GrTexOpNeedsAlpha(uint32_t op) {
    if (op >= GR_TEXOPS)
        return false;
    return op >= GR_TEXOP_FIRST_EFFECT || s_reversed[op] >= GR_TEXOP_FIRST_EFFECT ||
           op == GR_TEXOP_BLEND_PREMULTIPLIED || op == GR_TEXOP_ADD_ALPHA_INV;
}

bool CheckLoadOp(uint32_t op) {
    return op <= GR_TEXOP_LOAD_ALPHA_TEST_INV;
}

uint32_t GrTexFlagsArgOp(uint32_t flags) {
    if (flags & GR_TEXFLAG_DXTL)
        return GR_TEXOP_BLEND_ALPHA;
    if (flags & GR_TEXFLAG_ADD_ARG)
        return GR_TEXOP_ADD;
    if (flags & GR_TEXFLAG_MODULATE_ARG)
        return GR_TEXOP_MODULATE;
    if (flags & GR_TEXFLAG_MODULATE_2X_ARG)
        return GR_TEXOP_MODULATE_2X;
    return GR_TEXOPS;
}

// Returns the first rule broken, or null. DXTL and constant arguments exclude each other over all
// layers, so that check waits for the end: DXTL on layer 0 and a constant on layer 2 is a fault.
const char* IGrTexFlagsFault(unsigned layerCount, const uint32_t* texFlags) {
    bool dxtl = false, constant = false;
    for (unsigned i = 0; i < layerCount; ++i) {
        const uint32_t f = texFlags[i];
        const uint32_t opArg = f & GR_TEXFLAG_OP_ARG_MASK;
        const uint32_t color = f & GR_TEXFLAG_ARG_COLOR_MASK;
        const uint32_t alpha = f & GR_TEXFLAG_ARG_ALPHA_MASK;
        if ((f & GR_TEXFLAG_TEXTURE_IDENTITY) && !opArg)
            return "identity needs an op argument";
        if (opArg && !(color || alpha))
            return "op argument needs an argument";
        if ((color || alpha) && !opArg)
            return "argument needs an op argument";
        if (color == GR_TEXFLAG_ARG_COLOR_MASK)
            return "one colour argument";
        if (alpha == GR_TEXFLAG_ARG_ALPHA_MASK)
            return "one alpha argument";
        if (f & GR_TEXFLAG_DXTL) {
            if (opArg)
                return "DXTL excludes op arguments";
            dxtl = true;
        }
        if (f & (GR_TEXFLAG_CONSTANT_COLOR | GR_TEXFLAG_CONSTANT_ALPHA))
            constant = true;
    }
    return dxtl && constant ? "DXTL with a constant argument" : nullptr;
}

void IGrTexFlagsValidate(unsigned layerCount, const uint32_t* texFlags) {
    const char* fault = IGrTexFlagsFault(layerCount, texFlags);
    ASSERTMSG(!fault, fault);
}

uint32_t GrTexOpFromFile(uint32_t fileOp) {
    return fileOp < 16 ? uint32_t(s_fileOps[fileOp]) : uint32_t(GR_TEXOP_LOAD);
}

// Translates layer flags from a material file, then drops combinations that IGrTexFlagsFault would
// reject, such as several op arguments or an argument without an op.
uint32_t IGrTexFlagsFromFile(uint32_t file) {
    uint32_t f = file & (GR_MATERIAL_LAYER_ADD_ARG | GR_MATERIAL_LAYER_MODULATE_ARG);
    if (file & GR_MATERIAL_LAYER_MODULATE_2X_ARG)
        f |= GR_TEXFLAG_MODULATE_2X_ARG;
    f |= (file & GR_MATERIAL_LAYER_SHIFTED) << 1;
    if (file & GR_MATERIAL_LAYER_MIP_LINEAR)
        f |= GR_TEXFLAG_MIP_LINEAR;
    if (file & GR_MATERIAL_LAYER_ALPHA_TEST)
        f |= GR_TEXFLAG_ALPHA_TEST;
    if (file & GR_MATERIAL_LAYER_TEXTURE_IDENTITY)
        f |= GR_TEXFLAG_TEXTURE_IDENTITY;
    const uint32_t opArg = f & GR_TEXFLAG_OP_ARG_MASK;
    // Clearing the lowest set bit leaves something only if two or more were set: 6 & 5 = 4, but 4
    // & 3 = 0.
    if (opArg & (opArg - 1))
        f &= ~GR_TEXFLAG_OP_ARG_MASK;
    if ((f & GR_TEXFLAG_ARG_COLOR_MASK) == GR_TEXFLAG_ARG_COLOR_MASK)
        f &= ~GR_TEXFLAG_ARG_COLOR_MASK;
    if ((f & GR_TEXFLAG_ARG_ALPHA_MASK) == GR_TEXFLAG_ARG_ALPHA_MASK)
        f &= ~GR_TEXFLAG_ARG_ALPHA_MASK;
    const uint32_t args = GR_TEXFLAG_ARG_COLOR_MASK | GR_TEXFLAG_ARG_ALPHA_MASK;
    // The pairing is checked last, since the clearing above can leave an argument or an op on its
    // own. With two op arguments and a colour, the ops went above and the colour goes in the next
    // test.
    if ((f & GR_TEXFLAG_OP_ARG_MASK) && !(f & args))
        f &= ~GR_TEXFLAG_OP_ARG_MASK;
    if ((f & args) && !(f & GR_TEXFLAG_OP_ARG_MASK))
        f &= ~args;
    return f;
}

// On entry stageCount[pass] is the room in stages; on return it is the number of records used,
// with the buffer stage. A load layer and a modulate layer with room for 3 give one pass: load,
// modulate, buffer stage with load. With room for 2, pass 0 holds layer 0 and its buffer stage,
// and pass 1 loads layer 1 and blends it into the buffer with modulate.
void GrStageCompile(unsigned layerCount, const uint32_t* ops, const uint32_t* texFlags,
                    unsigned pass, uint32_t* stageCount, GrTexStage* stages, bool* isLast) {
    ASSERTMSG(layerCount, "layerCount");
    Compiler c{layerCount, ops, texFlags, pass, stageCount, stages};
    *isLast = false;
    unsigned start = 0;
    for (;;) {
        // 1. The next group.
        Group g = IGrStageGroup(layerCount, ops, texFlags, start);
        if (c.stage == 0)
            c.frameOp = ops[g.first];
        c.revLoad = 0;
        bool done = false;
        // 2. Its layers, pass by pass.
        while (g.Bits()) {
            const bool emitted = c.Step(g);
            if (c.PassEnds(g)) {
                if (c.EndPass(g, isLast)) {
                    done = true;
                    break;
                }
                ++c.pass;
                continue;
            }
            // A group whose layers cannot be placed would loop for ever.
            ASSERTMSG(emitted || !g.Bits(), "stage compiler made no progress");
        }
        if (g.end >= layerCount && !done) {
            // Every layer is in; close the open pass.
            if (c.stage)
                c.EndPass(g, isLast);
            *isLast = true;
            done = true;
        }
        if (done) {
            // Asked for a pass past the last one: it has no records.
            if (c.pass < pass)
                stageCount[pass] = 0;
            return;
        }
        start = g.end;
    }
}

// The last record is the buffer stage and is left as it is. Bits are only added to args, so the
// records should come fresh from GrStageCompile.
void GrStageCompleteLayers(GrTexStage* stages, uint32_t count, const int32_t* texArray,
                           const int32_t* texTransform) {
    for (uint32_t i = 0; i + 1 < count; ++i) {
        GrTexStage& s = stages[i];
        const uint32_t f = s.texFlags;
        const bool first = i == 0;
        if (s.texLayer < 0) {
            if (f & GR_TEXFLAG_LIT_COLOR)
                s.args |= GR_TEXARG_COLOR_LIT;
            else if (f & GR_TEXFLAG_CONSTANT_COLOR)
                s.args |= GR_TEXARG_COLOR_CONSTANT;
            else
                s.colorOp = GR_TEXOP_KEEP;
        } else {
            s.args |= GR_TEXARG_COLOR_TEXTURE;
            // The first stage has no earlier result to combine with, so it names its argument as a
            // second operand; with no argument it becomes a plain load.
            if (first) {
                if (f & GR_TEXFLAG_LIT_COLOR)
                    s.args |= GR_TEXARG_COLOR_LIT2;
                else if (f & (GR_TEXFLAG_CONSTANT_COLOR | GR_TEXFLAG_DXTL))
                    s.args |= GR_TEXARG_COLOR_CONSTANT2;
                else
                    s.colorOp = GR_TEXOP_LOAD;
            }
        }
        // Alpha follows the same choice, except that DXTL brings no second operand here: without a
        // lit or constant alpha, the first stage's alpha op becomes a load.
        if (s.alphaOp != GR_TEXOP_KEEP) {
            if (s.texLayer < 0) {
                if (f & GR_TEXFLAG_LIT_ALPHA)
                    s.args |= GR_TEXARG_ALPHA_LIT;
                else if (f & GR_TEXFLAG_CONSTANT_ALPHA)
                    s.args |= GR_TEXARG_ALPHA_CONSTANT;
                else
                    s.alphaOp = GR_TEXOP_KEEP;
            } else {
                s.args |= GR_TEXARG_ALPHA_TEXTURE;
                if (first) {
                    if (f & GR_TEXFLAG_LIT_ALPHA)
                        s.args |= GR_TEXARG_ALPHA_LIT2;
                    else if (f & GR_TEXFLAG_CONSTANT_ALPHA)
                        s.args |= GR_TEXARG_ALPHA_CONSTANT2;
                    else
                        s.alphaOp = GR_TEXOP_LOAD;
                }
            }
        }
        s.pixelProgram = 0xFFFFFFFF;
        s.vertexProgram = 0xFFFFFFFF;
        if (s.texLayer < 0) {
            s.texArray = GR_TEXARRAY_NO_TEXTURE;
            s.texTransform = -1;
        } else {
            // Indexed by layer and not by stage, since the compiler may have changed the order.
            s.texArray = texArray[s.texLayer];
            s.texTransform = texTransform[s.texLayer];
        }
    }
}

// Returns the id for a name and creates the entry on first use. If callers disagree on the size,
// the smaller wins: 4 and then 2 registers gives 2, and asking for 4 again leaves 2 and logs an
// error.
uint32_t GrMaterialConstFind(const char* name, uint32_t registers) {
    Constants& c = Consts();
    const uint32_t hash = StrHash(name);
    Constant* found =
        c.table.FindByHash(hash, [name](const Constant* k) { return StrCmp(k->name, name) == 0; });
    if (found) {
        if (found->registers != registers) {
            LogMsg(LOG_ERROR, "Constant %s already specified as %u registers not %u.", name,
                   found->registers, registers);
            if (registers < found->registers)
                found->registers = registers;
        }
        return found->id;
    }
    auto* k = new Constant;
    const unsigned chars = StrLen(name) + 1;
    k->name = static_cast<char*>(MemAlloc(chars, 0, MEM_HERE));
    MemCopy(k->name, name, chars);
    k->id = c.all.Count();
    k->registers = registers;
    c.table.Add(k, hash);
    c.all.Add(k);
    return k->id;
}

uint32_t GrMaterialConstFindVec(const char* name) {
    return GrMaterialConstFind(name, 1);
}

// An unknown id gives an empty string. The returned name belongs to the registry, which keeps it
// until the program ends.
const char* GrMaterialConstGetName(uint32_t id) {
    for (const Constant* k : Consts().all)
        if (k->id == id)
            return k->name;
    return "";
}

uint32_t GrMaterialConstGetRegisters(uint32_t id) {
    for (const Constant* k : Consts().all)
        if (k->id == id)
            return k->registers;
    return 0;
}

void IGrTexOpInstall() {
    // The casts drop the signatures, so a user of the service has to cast back to the function's
    // own type before calling.
    GrServicesRegister(GR_SERVICE_MATERIAL_CONST_FIND,
                       reinterpret_cast<GrServiceProc>(GrMaterialConstFind));
    GrServicesRegister(GR_SERVICE_MATERIAL_CONST_GET_NAME,
                       reinterpret_cast<GrServiceProc>(GrMaterialConstGetName));
}
