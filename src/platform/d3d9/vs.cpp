/*
 * Checks, measures and interprets vs_1_1 vertex shader byte code. D9VsValidate walks the tokens
 * once through Validator, which tracks declared inputs and written registers and fills a D9VsInfo.
 * D9VsRun executes a program for one vertex: it fetches sources into local arrays, computes a
 * four-component result and writes it through the destination's mask. It checks neither token
 * bounds nor opcodes, so a program has to pass D9VsValidate first. D9VsLength only looks for the
 * end token and judges nothing else. The validator and the interpreter share the opcode table and
 * the token field helpers, so a change to either affects both.
 */
#include "platform/d3d9/d3d9vs.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Opcodes are the low 16 bits of an instruction token; the REG_ values are what RegType returns
// for a parameter token.
enum : uint32_t {
    OP_NOP = 0,
    OP_MOV = 1,
    OP_ADD = 2,
    OP_SUB = 3,
    OP_MAD = 4,
    OP_MUL = 5,
    OP_RCP = 6,
    OP_RSQ = 7,
    OP_DP3 = 8,
    OP_DP4 = 9,
    OP_MIN = 10,
    OP_MAX = 11,
    OP_SLT = 12,
    OP_SGE = 13,
    OP_FRC = 19,
    OP_M4X4 = 20,
    OP_M4X3 = 21,
    OP_M3X4 = 22,
    OP_M3X3 = 23,
    OP_M3X2 = 24,
    OP_DCL = 31,
    OP_DEF = 81,
    OP_COMMENT = 0xFFFE,
    OP_END = 0xFFFF,

    REG_TEMP = 0,
    REG_INPUT = 1,
    REG_CONST = 2,
    REG_ADDR = 3,
    REG_RASTOUT = 4,
    REG_ATTROUT = 5,
    REG_TEXCRDOUT = 6,

    VERSION_VS11 = 0xFFFE0101u,
};

// Sources read, slots taken and, for the matrix macros, rows and the components of the
// vector source read.
struct OpInfo {
    uint32_t op;
    uint32_t sources;
    uint32_t slots;
    uint32_t rows;
    uint32_t vectorMask; // 0: per-component by the write mask
    // Reads one component, chosen by a swizzle that names the same component four times.
    bool scalar;
};

// The instructions the validator accepts besides dcl, def and comments. An entry added here also
// needs a case in D9VsRun, whose default branch treats an opcode as a matrix macro.
constexpr OpInfo OPS[] = {
    {OP_NOP, 0, 1, 0, 0, false},    {OP_MOV, 1, 1, 0, 0, false},    {OP_ADD, 2, 1, 0, 0, false},
    {OP_SUB, 2, 1, 0, 0, false},    {OP_MAD, 3, 1, 0, 0, false},    {OP_MUL, 2, 1, 0, 0, false},
    {OP_RCP, 1, 1, 0, 0, true},     {OP_RSQ, 1, 1, 0, 0, true},     {OP_DP3, 2, 1, 0, 0x7, false},
    {OP_DP4, 2, 1, 0, 0xF, false},  {OP_MIN, 2, 1, 0, 0, false},    {OP_MAX, 2, 1, 0, 0, false},
    {OP_SLT, 2, 1, 0, 0, false},    {OP_SGE, 2, 1, 0, 0, false},    {OP_FRC, 1, 3, 0, 0, false},
    {OP_M4X4, 2, 4, 4, 0xF, false}, {OP_M4X3, 2, 3, 3, 0xF, false}, {OP_M3X4, 2, 4, 4, 0x7, false},
    {OP_M3X3, 2, 3, 3, 0x7, false}, {OP_M3X2, 2, 2, 2, 0x7, false},
};

// Returns null for an opcode outside the table. That includes dcl, def, comment and end, which the
// walks handle before they look here.
const OpInfo* FindOp(uint32_t op) {
    for (const OpInfo& info : OPS) {
        if (info.op == op) {
            return &info;
        }
    }
    return nullptr;
}

// The write mask a matrix macro must have: one component per row.
uint32_t MacroMask(uint32_t rows) {
    // Two rows give 0x3 (xy), three 0x7 and four 0xF.
    return (1u << rows) - 1;
}

inline uint32_t RegType(uint32_t token) {
    // The type is split: its low three bits are token bits 28 to 30, its high two are bits 11 and
    // 12. 0x90E40001 gives type 1, an input, and its low bits give register 1.
    return ((token >> 28) & 7) | ((token >> 8) & 0x18);
}
inline uint32_t RegNum(uint32_t token) {
    // Eleven bits, so up to 2047: the number has to be compared with the register file's size
    // before it indexes an array.
    return token & 0x7FF;
}
inline uint32_t WriteMask(uint32_t token) {
    return (token >> 16) & 0xF;
}
inline uint32_t Swizzle(uint32_t token) {
    // Two bits for each component, x lowest, in the place where a destination keeps its write
    // mask. 0xE4 is the identity: components 0, 1, 2, 3.
    return (token >> 16) & 0xFF;
}
inline uint32_t SrcMod(uint32_t token) {
    return (token >> 24) & 0xF;
}
inline bool Relative(uint32_t token) {
    return (token & 0x2000) != 0;
}
inline uint32_t SwizzleComp(uint32_t swizzle, uint32_t c) {
    return (swizzle >> (2 * c)) & 3;
}

// Components of a source that an instruction reads.
uint32_t ReadMask(const OpInfo& info, uint32_t swizzle, uint32_t writeMask, bool matrixRow) {
    uint32_t mask = 0;
    if (matrixRow) {
        return info.vectorMask;
    }
    if (info.scalar) {
        return 1u << SwizzleComp(swizzle, 0);
    }
    const uint32_t wanted = info.vectorMask ? info.vectorMask : writeMask;
    // The swizzle maps each wanted component to the one really read. Swizzle 0x1B (wzyx) with
    // write mask 0x5 (xz) reads w and y, so the result is 0xA.
    for (uint32_t c = 0; c < 4; c++) {
        if (wanted & (1u << c)) {
            mask |= 1u << SwizzleComp(swizzle, c);
        }
    }
    return mask;
}

class Validator {
  public:
    Validator(const uint32_t* tokens, size_t maxTokens, uint32_t constCount, D9VsInfo* info,
              char* error, size_t errorSize)
        : m_tokens(tokens), m_max(maxTokens), m_constCount(constCount), m_info(info),
          m_error(error), m_errorSize(errorSize) {}

    bool Run();

  private:
    // The implicit this is argument 1, which makes the format string argument 2. The result is
    // false so that a check can end with return Fail(...).
    bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool Params(size_t at, size_t count, const char* what);
    bool Dcl(size_t at);
    bool Def(size_t at);
    bool Instruction(const OpInfo& info, size_t at);
    bool Source(const OpInfo& info, uint32_t token, uint32_t writeMask, uint32_t index,
                uint32_t* constSeen, uint32_t* inputSeen);

    const uint32_t* m_tokens;
    size_t m_max;
    uint32_t m_constCount;
    D9VsInfo* m_info;
    char* m_error;
    size_t m_errorSize;
    size_t m_instruction = 0; // token index of the instruction being checked
    bool m_body = false;      // an arithmetic instruction was seen
    // One bit for each component written so far. The opcode table has no branches, so token order
    // is execution order and a single pass is enough.
    uint32_t m_tempInit[D9VS_TEMPS] = {};
    bool m_addrInit = false;
    bool m_declared[D9VS_INPUTS] = {};
    bool m_defined[256] = {};
};

bool Validator::Fail(const char* format, ...) {
    if (m_error && m_errorSize) {
        // snprintf returns the length it wanted, not what fitted. In an 8-byte buffer "token 12: "
        // returns 10, and the size test below then keeps the second print from starting past the
        // end.
        int used = snprintf(m_error, m_errorSize, "token %zu: ", m_instruction);
        if (used < 0) {
            used = 0;
        }
        if (size_t(used) < m_errorSize) {
            va_list args;
            va_start(args, format);
            vsnprintf(m_error + used, m_errorSize - size_t(used), format, args);
            va_end(args);
        }
    }
    return false;
}

// The count parameter tokens after the instruction at `at` lie inside the program and none
// of them is the end token: a program cut short ends there, and nothing past it is read.
bool Validator::Params(size_t at, size_t count, const char* what) {
    for (size_t i = 1; i <= count; i++) {
        // The bound is tested before the token is read.
        if (at + i >= m_max) {
            return Fail("%s runs past the end", what);
        }
        if (m_tokens[at + i] == 0x0000FFFFu) {
            return Fail("%s cut short by the end token", what);
        }
    }
    return true;
}

bool Validator::Run() {
    memset(m_info, 0, sizeof(*m_info));
    // Zero cannot mean undeclared, because usage 0 with index 0 packs to 0 in Dcl.
    for (uint32_t& input : m_info->inputs) {
        input = D9VS_NO_INPUT;
    }
    if (!m_tokens || m_max == 0) {
        return Fail("no byte code");
    }
    if (m_tokens[0] != VERSION_VS11) {
        return Fail("version 0x%08x is not vs_1_1", m_tokens[0]);
    }
    size_t at = 1;
    for (;;) {
        // Set before any check of this token, so that Fail reports where the instruction starts
        // and not the parameter at fault.
        m_instruction = at;
        if (at >= m_max) {
            return Fail("no end token");
        }
        const uint32_t token = m_tokens[at];
        const uint32_t op = token & 0xFFFF;
        if (op == OP_END) {
            if (token != 0x0000FFFF) {
                return Fail("malformed end token 0x%08x", token);
            }
            at++;
            break;
        }
        if (op == OP_COMMENT) {
            // The length is 15 bits and is not compared with the bound here: a comment that runs
            // too far takes `at` past m_max, and the next round reports a missing end token.
            const size_t length = (token >> 16) & 0x7FFF;
            at += 1 + length;
            continue;
        }
        if (token & 0xFFFF0000u) {
            return Fail("control bits 0x%08x on an instruction", token);
        }
        if (op == OP_DCL) {
            if (!Dcl(at)) {
                return false;
            }
            at += 3;
            continue;
        }
        if (op == OP_DEF) {
            if (!Def(at)) {
                return false;
            }
            at += 6;
            continue;
        }
        const OpInfo* info = FindOp(op);
        if (!info) {
            return Fail("opcode %u is not supported", op);
        }
        // A destination plus the sources: mul takes 3 parameters, and `at` then advances by 4.
        if (!Params(at, info->op == OP_NOP ? 0 : 1 + info->sources, "instruction")) {
            return false;
        }
        if (!Instruction(*info, at)) {
            return false;
        }
        // A nop sets this too, so no dcl or def may follow one.
        m_body = true;
        m_info->slots += info->slots;
        at += info->op == OP_NOP ? 1 : 2 + info->sources;
    }
    // Counts the version and end tokens as well.
    m_info->tokenCount = uint32_t(at);
    if (m_info->slots > D9VS_MAX_SLOTS) {
        return Fail("%u instruction slots, more than %u", m_info->slots, D9VS_MAX_SLOTS);
    }
    // Masks add up over the program, so one write to xyz (0x7) and another to w (0x8) together
    // satisfy this.
    if (m_info->writtenPos != 0xF) {
        return Fail("oPos is not fully written (mask 0x%x)", m_info->writtenPos);
    }
    return true;
}

bool Validator::Dcl(size_t at) {
    if (!Params(at, 2, "dcl")) {
        return false;
    }
    if (m_body) {
        return Fail("dcl after the first instruction");
    }
    const uint32_t usage = m_tokens[at + 1];
    const uint32_t dest = m_tokens[at + 2];
    if (!(usage & 0x80000000u) || !(dest & 0x80000000u)) {
        return Fail("dcl parameter without its marker bit");
    }
    const uint32_t kind = usage & 0x1F;
    const uint32_t index = (usage >> 16) & 0xF;
    // Usage is in bits 0 to 4 and its index in bits 16 to 19. Apart from the marker bit, the rest
    // has to be zero.
    if (kind > 13 || (usage & 0x7FF0FFE0u)) {
        return Fail("dcl usage token 0x%08x", usage);
    }
    // The mask 0x0FFF2000 covers the write mask, the modifier and shift bits and the relative bit;
    // only the full write mask may be set among them.
    if (RegType(dest) != REG_INPUT || RegNum(dest) >= D9VS_INPUTS || WriteMask(dest) != 0xF ||
        (dest & 0x0FFF2000u) != 0x000F0000u) {
        return Fail("dcl of something other than a whole input register (0x%08x)", dest);
    }
    const uint32_t reg = RegNum(dest);
    if (m_declared[reg]) {
        return Fail("v%u declared twice", reg);
    }
    // Usage 5 with index 1 becomes 0x105.
    const uint32_t packed = kind | index << 8;
    // Two registers with the same usage and index would leave it unclear which one the vertex data
    // belongs to.
    for (uint32_t other = 0; other < D9VS_INPUTS; other++) {
        if (m_declared[other] && m_info->inputs[other] == packed) {
            return Fail("usage %u index %u declared twice", kind, index);
        }
    }
    m_declared[reg] = true;
    m_info->inputs[reg] = packed;
    return true;
}

bool Validator::Def(size_t at) {
    // The four values are raw bits: only the register may not be the end token.
    if (at + 6 > m_max) {
        return Fail("def runs past the end");
    }
    if (!Params(at, 1, "def")) {
        return false;
    }
    if (m_body) {
        return Fail("def after the first instruction");
    }
    const uint32_t dest = m_tokens[at + 1];
    if (!(dest & 0x80000000u) || RegType(dest) != REG_CONST || WriteMask(dest) != 0xF ||
        (dest & 0x0FFF2000u) != 0x000F0000u) {
        return Fail("def of something other than a whole constant register (0x%08x)", dest);
    }
    const uint32_t reg = RegNum(dest);
    // The limit of 256 is the size of m_defined, and it holds even when the caller allows more
    // constants.
    if (reg >= m_constCount || reg >= 256) {
        return Fail("def c%u beyond the %u constant registers", reg, m_constCount);
    }
    if (m_defined[reg]) {
        return Fail("c%u defined twice", reg);
    }
    m_defined[reg] = true;
    // One past the highest register named, so def c95 gives 96. Source raises the same value for
    // constants that are read.
    if (reg + 1 > m_info->highestConstant) {
        m_info->highestConstant = reg + 1;
    }
    return true;
}

bool Validator::Source(const OpInfo& info, uint32_t token, uint32_t writeMask, uint32_t index,
                       uint32_t* constSeen, uint32_t* inputSeen) {
    // constSeen and inputSeen live in the caller across all sources of one instruction, with
    // 0xFFFFFFFF for none yet. They enforce one distinct constant and one distinct input register
    // for each instruction.
    if (!(token & 0x80000000u)) {
        return Fail("source %u without its marker bit", index);
    }
    if (token & 0x00001800u) {
        return Fail("source %u: register type beyond vs_1_1", index);
    }
    const uint32_t mod = SrcMod(token);
    if (mod > 1) {
        return Fail("source %u: modifier %u (only negation exists)", index, mod);
    }
    const uint32_t type = RegType(token);
    const uint32_t reg = RegNum(token);
    const bool relative = Relative(token);
    // The second source of a macro names the first of several consecutive registers: m4x4 with c4
    // reads c4 to c7, and each check below covers the whole run.
    const bool matrix = info.rows && index == 1;
    const uint32_t rows = matrix ? info.rows : 1;
    const uint32_t swizzle = Swizzle(token);
    // Multiplying by 0x55 copies the two-bit component into all four places: component 2 gives
    // 0xAA, which is zzzz.
    if (info.scalar && SwizzleComp(swizzle, 0) * 0x55u != swizzle) {
        return Fail("source of a scalar instruction without a replicate swizzle");
    }
    const uint32_t reads = ReadMask(info, swizzle, writeMask, matrix);
    if (relative && type != REG_CONST) {
        return Fail("relative addressing of a register other than a constant");
    }
    switch (type) {
    case REG_TEMP:
        // This comes before the loop because the loop indexes m_tempInit with reg + row.
        if (reg + rows > D9VS_TEMPS) {
            return Fail("r%u beyond the %u temporaries", reg + rows - 1, D9VS_TEMPS);
        }
        for (uint32_t row = 0; row < rows; row++) {
            // All components read must have been written by earlier instructions. After a write to
            // r0.xy, reading r0.xyz fails.
            if ((m_tempInit[reg + row] & reads) != reads) {
                return Fail("r%u read before it is written", reg + row);
            }
        }
        if (reg + rows > m_info->tempCount) {
            m_info->tempCount = reg + rows;
        }
        return true;
    case REG_INPUT:
        if (reg + rows > D9VS_INPUTS) {
            return Fail("v%u beyond the inputs", reg + rows - 1);
        }
        for (uint32_t row = 0; row < rows; row++) {
            if (!m_declared[reg + row]) {
                return Fail("v%u read without a declaration", reg + row);
            }
        }
        // Naming the same register twice is fine: mul r0, v0, v0 passes, while mul r0, v0, v1 does
        // not.
        if (*inputSeen != 0xFFFFFFFFu && *inputSeen != reg) {
            return Fail("two input registers in one instruction");
        }
        *inputSeen = reg;
        return true;
    case REG_CONST: {
        // The final index depends on a0 at run time, so no bound is tested here. Fetch tests it
        // for each read, and info->relative records that highestConstant does not cover such
        // reads.
        if (relative) {
            if (!m_addrInit) {
                return Fail("a0.x read before it is written");
            }
            m_info->relative = true;
        } else if (reg + rows > m_constCount) {
            return Fail("c%u beyond the %u constant registers", reg + rows - 1, m_constCount);
        }
        if (!relative && reg + rows > m_info->highestConstant) {
            m_info->highestConstant = reg + rows;
        }
        // Bit 16 lies above the 11-bit register number, so c4 and c4 offset by a0 count as two
        // different constants.
        const uint32_t key = reg | (relative ? 0x10000u : 0);
        if (*constSeen != 0xFFFFFFFFu && *constSeen != key) {
            return Fail("two constant registers in one instruction");
        }
        *constSeen = key;
        return true;
    }
    default:
        return Fail("register type %u cannot be read", type);
    }
}

bool Validator::Instruction(const OpInfo& info, size_t at) {
    if (info.op == OP_NOP) {
        return true;
    }
    const uint32_t dest = m_tokens[at + 1];
    if (!(dest & 0x80000000u)) {
        return Fail("destination without its marker bit");
    }
    // Bits 11 to 13 and 20 to 27 have to be clear. Bits 11 and 12 belong to the register type, so
    // the type is at most 7 from here on.
    if (dest & 0x0FF03800u & ~0x000F0000u) {
        return Fail("destination modifier, shift or addressing beyond vs_1_1 (0x%08x)", dest);
    }
    const uint32_t type = RegType(dest);
    const uint32_t reg = RegNum(dest);
    const uint32_t mask = WriteMask(dest);
    if (mask == 0) {
        return Fail("empty write mask");
    }
    if (info.rows && mask != MacroMask(info.rows)) {
        return Fail("matrix instruction with write mask 0x%x", mask);
    }
    uint32_t constSeen = 0xFFFFFFFFu;
    uint32_t inputSeen = 0xFFFFFFFFu;
    // Sources are checked before the destination is marked as written, so add r0, r0, c0 cannot
    // count its own write as the initialisation of r0.
    for (uint32_t i = 0; i < info.sources; i++) {
        if (!Source(info, m_tokens[at + 2 + i], mask, i, &constSeen, &inputSeen)) {
            return false;
        }
    }
    // A macro stands for one dot product a row. Were the rows run one after another, writing the
    // vector source would change what later rows read.
    if (info.rows) {
        const uint32_t src = m_tokens[at + 2];
        if (RegType(src) == type && RegNum(src) == reg) {
            return Fail("matrix instruction writes its own vector source");
        }
    }
    switch (type) {
    case REG_TEMP:
        if (reg >= D9VS_TEMPS) {
            return Fail("r%u beyond the %u temporaries", reg, D9VS_TEMPS);
        }
        m_tempInit[reg] |= mask;
        if (reg + 1 > m_info->tempCount) {
            m_info->tempCount = reg + 1;
        }
        return true;
    case REG_ADDR:
        // The address register has only its x component here, and D9VsRun takes the value from
        // r[0].
        if (info.op != OP_MOV || reg != 0 || mask != 1) {
            return Fail("a0 is written only by mov a0.x");
        }
        m_addrInit = true;
        return true;
    case REG_RASTOUT:
        if (reg == 0) {
            m_info->writtenPos |= mask;
        } else if (reg == 1) {
            m_info->writtenFog |= mask;
        } else {
            return Fail("rasterizer output %u is not used", reg);
        }
        return true;
    case REG_ATTROUT:
        if (reg > 1) {
            return Fail("oD%u does not exist", reg);
        }
        m_info->writtenColor[reg] |= mask;
        return true;
    case REG_TEXCRDOUT:
        if (reg >= D9VS_TEX_OUTPUTS) {
            return Fail("oT%u does not exist", reg);
        }
        m_info->writtenTex[reg] |= mask;
        return true;
    default:
        return Fail("register type %u cannot be written", type);
    }
}

// --- Interpreter --------------------------------------------------------------------------

struct Machine {
    float temp[D9VS_TEMPS][4];
    // A copy, so that def can override values without changing the caller's array.
    float constant[256][4];
    uint32_t constCount;
    const float (*input)[4];
    int32_t a0;
    D9VsOutput* out;
};

// Reads one source into value, with `row` added to the register number for the rows of a matrix.
// An index outside the constants reads as zeros and raises relativeOutOfRange instead of stopping
// the program.
void Fetch(Machine* m, uint32_t token, uint32_t row, float value[4]) {
    const uint32_t type = RegType(token);
    uint32_t reg = RegNum(token) + row;
    const float zero[4] = {0, 0, 0, 0};
    const float* src = zero;
    switch (type) {
    case REG_TEMP:
        src = m->temp[reg];
        break;
    case REG_INPUT:
        src = m->input[reg];
        break;
    case REG_CONST: {
        // Signed and 64 bits wide, so a negative offset does not wrap: c2 with a0 = -5 gives -3,
        // which the range test rejects.
        int64_t index = reg;
        if (Relative(token)) {
            index += m->a0;
        }
        if (index >= 0 && index < int64_t(m->constCount)) {
            src = m->constant[index];
        } else {
            m->out->relativeOutOfRange = true;
        }
        break;
    }
    default:
        break;
    }
    const uint32_t swizzle = Swizzle(token);
    for (uint32_t c = 0; c < 4; c++) {
        float v = src[SwizzleComp(swizzle, c)];
        // Negation applies after the swizzle has picked the component.
        value[c] = SrcMod(token) == 1 ? -v : v;
    }
}

// Returns the four floats a destination writes to. Destinations without storage get the caller's
// scratch array, so the write goes nowhere. D9VsRun handles a0 and fog before it calls this.
float* Target(Machine* m, uint32_t token, float* scratch) {
    const uint32_t reg = RegNum(token);
    switch (RegType(token)) {
    case REG_TEMP:
        return m->temp[reg];
    case REG_RASTOUT:
        return reg == 0 ? m->out->pos : scratch; // oFog: x goes to the fog value below
    case REG_ATTROUT:
        return m->out->color[reg];
    case REG_TEXCRDOUT:
        return m->out->tex[reg];
    default:
        return scratch;
    }
}

float Dot(const float* a, const float* b, uint32_t n) {
    // Starts from the first product and adds from left to right. The order affects the rounding,
    // and starting from 0 would turn a sum of -0 into +0.
    float sum = a[0] * b[0];
    for (uint32_t c = 1; c < n; c++) {
        sum = sum + a[c] * b[c];
    }
    return sum;
}

} // namespace

bool D9VsValidate(const uint32_t* tokens, size_t maxTokens, uint32_t constCount, D9VsInfo* info,
                  char* error, size_t errorSize) {
    // Stands in when the caller passes no info, because Validator writes to it unconditionally.
    D9VsInfo local;
    if (error && errorSize) {
        error[0] = 0;
    }
    if (maxTokens > D9VS_MAX_TOKENS) {
        maxTokens = D9VS_MAX_TOKENS;
    }
    Validator validator(tokens, maxTokens, constCount, info ? info : &local, error, errorSize);
    return validator.Run();
}

// Returns the token count including version and end, or 0 when no end token is found within
// maxTokens. For version, mov, destination, source, end it returns 5.
size_t D9VsLength(const uint32_t* tokens, size_t maxTokens) {
    if (!tokens || maxTokens == 0) {
        return 0;
    }
    for (size_t at = 1; at < maxTokens;) {
        const uint32_t token = tokens[at];
        if (token == 0x0000FFFFu) {
            return at + 1;
        }
        const uint32_t op = token & 0xFFFF;
        at++;
        if (op == OP_COMMENT) {
            at += (token >> 16) & 0x7FFF;
        } else if (op == OP_DEF) {
            // The register and four raw values. Without a length a def cut short cannot be
            // told from a value with the end token's bits: both end the walk.
            for (uint32_t i = 0; i < 5 && at < maxTokens && tokens[at] != 0x0000FFFFu; i++) {
                at++;
            }
        } else {
            // Parameters carry bit 31 and opcodes do not, so unknown instructions can be stepped
            // over without the table. The raw values of a def lack that guarantee and are counted
            // above.
            while (at < maxTokens && (tokens[at] & 0x80000000u)) {
                at++;
            }
        }
    }
    return 0;
}

void D9VsRun(const uint32_t* tokens, const float (*constants)[4], uint32_t constCount,
             const float (*inputs)[4], D9VsOutput* output) {
    static_assert(sizeof(float) == 4);
    Machine m;
    // Registers and outputs the program does not write read as zero, as do all constants when the
    // caller passes none.
    memset(&m, 0, sizeof(m));
    memset(output, 0, sizeof(*output));
    m.constCount = constCount < 256 ? constCount : 256;
    if (constants) {
        memcpy(m.constant, constants, sizeof(float) * 4 * m.constCount);
    }
    m.input = inputs;
    m.out = output;
    size_t at = 1;
    // def first: it overrides the constants for the whole program.
    for (size_t scan = 1; (tokens[scan] & 0xFFFF) != OP_END;) {
        const uint32_t op = tokens[scan] & 0xFFFF;
        if (op == OP_COMMENT) {
            scan += 1 + ((tokens[scan] >> 16) & 0x7FFF);
        } else if (op == OP_DEF) {
            const uint32_t reg = RegNum(tokens[scan + 1]);
            if (reg < m.constCount) {
                // Copies the bits unchanged; the size assertion above is what lets four tokens
                // fill four floats.
                memcpy(m.constant[reg], &tokens[scan + 2], sizeof(float) * 4);
            }
            scan += 6;
        } else if (op == OP_DCL) {
            scan += 3;
        } else {
            const OpInfo* info = FindOp(op);
            scan += op == OP_NOP ? 1 : 2 + info->sources;
        }
    }
    for (;;) {
        const uint32_t token = tokens[at];
        const uint32_t op = token & 0xFFFF;
        if (op == OP_END) {
            break;
        }
        if (op == OP_COMMENT) {
            at += 1 + ((token >> 16) & 0x7FFF);
            continue;
        }
        if (op == OP_DCL) {
            at += 3;
            continue;
        }
        if (op == OP_DEF) {
            at += 6;
            continue;
        }
        if (op == OP_NOP) {
            at++;
            continue;
        }
        const OpInfo* info = FindOp(op);
        const uint32_t dest = tokens[at + 1];
        float s[3][4] = {};
        // Macros are skipped here because they fetch one matrix row at a time in the default case
        // below.
        for (uint32_t i = 0; i < info->sources && !info->rows; i++) {
            Fetch(&m, tokens[at + 2 + i], 0, s[i]);
        }
        float r[4] = {0, 0, 0, 0};
        switch (op) {
        case OP_MOV:
            memcpy(r, s[0], sizeof(r));
            break;
        case OP_ADD:
        case OP_SUB:
        case OP_MUL:
        case OP_MIN:
        case OP_MAX:
        case OP_SLT:
        case OP_SGE:
            for (uint32_t c = 0; c < 4; c++) {
                const float a = s[0][c];
                const float b = s[1][c];
                // All four components are computed and the write mask selects later. The
                // comparisons settle NaN: min and max return b if either operand is NaN, slt and
                // sge return 0.
                r[c] = op == OP_ADD   ? a + b
                       : op == OP_SUB ? a - b
                       : op == OP_MUL ? a * b
                       : op == OP_MIN ? (a < b ? a : b)
                       : op == OP_MAX ? (a >= b ? a : b)
                       : op == OP_SLT ? (a < b ? 1.0f : 0.0f)
                                      : (a >= b ? 1.0f : 0.0f);
            }
            break;
        case OP_MAD:
            for (uint32_t c = 0; c < 4; c++) {
                r[c] = s[0][c] * s[1][c] + s[2][c];
            }
            break;
        case OP_RCP:
        case OP_RSQ: {
            float x = s[0][0];
            float v;
            if (op == OP_RSQ) {
                // The sign is dropped first, so -4 gives 0.5 just as 4 does.
                x = std::fabs(x);
                v = x == 1.0f ? 1.0f : x == 0.0f ? INFINITY : 1.0f / std::sqrt(x);
            } else {
                // -0 compares equal to 0, so it gives positive infinity, where a plain division
                // would give negative infinity.
                v = x == 1.0f ? 1.0f : x == 0.0f ? INFINITY : 1.0f / x;
            }
            r[0] = r[1] = r[2] = r[3] = v;
            break;
        }
        case OP_DP3:
        case OP_DP4:
            r[0] = r[1] = r[2] = r[3] = Dot(s[0], s[1], op == OP_DP3 ? 3 : 4);
            break;
        case OP_FRC:
            for (uint32_t c = 0; c < 4; c++) {
                // Rounding down keeps the result from going negative: -1.25 gives -1.25 + 2 =
                // 0.75.
                r[c] = s[0][c] - std::floor(s[0][c]);
            }
            break;
        default: { // matrix macros: one dot product per row
            float v[4];
            Fetch(&m, tokens[at + 2], 0, v);
            const uint32_t n = info->vectorMask == 0xF ? 4 : 3;
            for (uint32_t row = 0; row < info->rows; row++) {
                float rowValue[4];
                Fetch(&m, tokens[at + 3], row, rowValue);
                // The validator demands a write mask with exactly one bit for each row, so
                // components of r beyond the rows stay 0 and are never stored.
                r[row] = Dot(v, rowValue, n);
            }
            break;
        }
        }
        const uint32_t mask = WriteMask(dest);
        if (RegType(dest) == REG_ADDR) {
            // -1.5 becomes -2; a bare cast would truncate to -1 and select a different constant.
            m.a0 = int32_t(std::floor(r[0])); // vs_1_1 rounds down into a0
        } else if (RegType(dest) == REG_RASTOUT && RegNum(dest) == 1) {
            if (mask & 1) {
                output->fog = r[0];
            }
        } else {
            float scratch[4];
            float* target = Target(&m, dest, scratch);
            // Components outside the mask keep their earlier value. Since r was finished before
            // this loop, mov r0, r0.yzwx reads only old values.
            for (uint32_t c = 0; c < 4; c++) {
                if (mask & (1u << c)) {
                    target[c] = r[c];
                }
            }
        }
        at += 2 + info->sources;
    }
}
