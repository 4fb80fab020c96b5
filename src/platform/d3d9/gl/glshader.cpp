// GLSL made from Direct3D state and byte code: the fixed-function vertex and pixel stages, and
// vs_1_1 and ps_1_x programs. Every program ends in the same conversion from Direct3D's clip
// space (depth 0 to 1, y up, pixel centres on integers) to GL's, drawn upside down so that
// the first row in memory is the top row.
#include "platform/d3d9/gl/gl_local.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace d9gl {

namespace {

// Shared opening of the vertex programs. d9Out must get the finished Direct3D clip position: it
// tests the planes in uClip before the flip, then maps depth 0..w to -w..w, so z = 0 gives -w and
// z = w gives w. The uHalf shift is multiplied by w so that the later perspective divide leaves a
// constant offset on screen. A plane whose uClipMask bit is clear gets distance 1.0, which clips
// nothing.
const char* const VERTEX_HEAD = R"(#version 330 core
out vec4 vD0;
out vec4 vD1;
out vec4 vT[8];
out float vFog;
out float gl_ClipDistance[6];
uniform vec4 uHalf;
uniform vec4 uClip[6];
uniform int uClipMask;
float d9inf() { return uintBitsToFloat(0x7F800000u); }
void d9Out(vec4 p) {
    for (int i = 0; i < 6; i++)
        gl_ClipDistance[i] = ((uClipMask >> i) & 1) != 0 ? dot(uClip[i], p) : 1.0;
    gl_Position = vec4(p.x + p.w * uHalf.x, -p.y + p.w * uHalf.y, 2.0 * p.z - p.w, p.w);
}
)";

// The inputs must keep the names and types of the outputs in VERTEX_HEAD, since GL links the two
// stages by name. uBump holds a 2x2 matrix whose xz pair makes the first offset and yw the second;
// uBumpL holds a luminance scale in x and an offset in y.
const char* const PIXEL_HEAD = R"(#version 330 core
in vec4 vD0;
in vec4 vD1;
in vec4 vT[8];
in float vFog;
out vec4 oColor;
uniform vec4 uTFactor;
uniform vec4 uFogColor;
uniform vec4 uFog;
uniform float uAlphaRef;
uniform vec4 uBump[8];
uniform vec4 uBumpL[8];
)";

// The attribute makes the compiler check the arguments from the third on against the format
// string. It sits on a separate declaration because GCC does not accept it after the declarator of
// a definition.
void Append(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string* out, const char* format, ...) {
    // One call adds at most 511 characters, since vsnprintf cuts the text to this buffer.
    char line[512];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    *out += line;
}

// Declares samplers for just the stages whose key names a texture: 2 makes a cube sampler, other
// nonzero values a flat one. Code that samples stage s must use the name uS followed by s and must
// skip stages with texture 0, or the shader refers to an undeclared name.
void Samplers(std::string* out, const GlPixelKey& key) {
    for (uint32_t s = 0; s < STAGES; s++) {
        if (key.stages[s].texture) {
            Append(out, "uniform %s uS%u;\n",
                   key.stages[s].texture == 2 ? "samplerCube" : "sampler2D", s);
        }
    }
}

// Fog and the alpha test, applied to the finished colour c.
void PixelTail(std::string* out, const GlPixelKey& key) {
    // Indexed by the Direct3D compare function, 1 (never) to 8 (always); entry 0 merely fills the
    // slot, as 0 means no test.
    static const char* const COMPARE[9] = {"true",  "false",  "a < r",  "a == r", "a <= r",
                                           "a > r", "a != r", "a >= r", "true"};
    // The reference is compared on the 0 to 255 scale, not 0 to 1. An alpha of 0.5 becomes
    // floor(127.5 + 0.5) = 128, so function 7 with a reference of 128 keeps the pixel.
    if (key.alphaFunc && key.alphaFunc <= 8) {
        // Direct3D compares the alpha as an 8-bit value.
        Append(out,
               "    { float a = floor(clamp(c.a, 0.0, 1.0) * 255.0 + 0.5); float r = uAlphaRef;\n"
               "      if (!(%s)) discard; }\n",
               COMPARE[key.alphaFunc]);
    }
    // Picks how f, the share of the pixel's own colour, is found: 1 takes the vertex factor, 2 and
    // 3 are exponential and squared exponential in depth, 4 is linear. With uFog.x = 0.2, uFog.y =
    // 0.8 and depth 0.5, linear fog gives 0.3 / 0.6 = 0.5.
    switch (key.fog) {
    case 1:
        *out += "    float f = clamp(vFog, 0.0, 1.0);\n";
        break;
    case 2:
        *out += "    float f = exp(-gl_FragCoord.z * uFog.z);\n";
        break;
    case 3:
        *out += "    float f = exp(-(gl_FragCoord.z * uFog.z) * (gl_FragCoord.z * uFog.z));\n";
        break;
    case 4:
        *out += "    float f = clamp((uFog.y - gl_FragCoord.z) / (uFog.y - uFog.x), 0.0, 1.0);\n";
        break;
    default:
        break;
    }
    // f = 1 leaves the colour alone and f = 0 gives pure fog; alpha is not fogged. The key must
    // hold 0 to 4, because a higher value would reach this mix without a declared f.
    if (key.fog) {
        *out += "    c.rgb = mix(uFogColor.rgb, c.rgb, f);\n";
    }
    *out += "    oColor = c;\n}\n";
}

// --- Fixed-function pixel stages ----------------------------------------------------------

std::string StageArg(uint32_t arg, uint32_t stage) {
    // Indexed by the low four bits of a Direct3D texture argument. These are names of variables
    // and uniforms in the generated main(), so renaming one there means renaming it here;
    // selectors above 6 fall back to cur.
    static const char* const SOURCES[7] = {"vD0", "cur", "tex",      "uTFactor",
                                           "vD1", "tmp", "vec4(0.0)"};
    std::string value = SOURCES[(arg & 0xF) < 7 ? (arg & 0xF) : 1];
    if (stage == 0 && (arg & 0xF) == 1) {
        value = "vD0"; // the first stage's current colour is the diffuse colour
    }
    // Alpha replication has to come before the complement. Argument 0x32 starts as tex, becomes
    // vec4((tex).a) and ends as (vec4(1.0) - vec4((tex).a)). Both forms come out closed in
    // brackets, so StageOp can join them with operators as they are.
    if (arg & 0x20) {
        value = "vec4((" + value + ").a)";
    }
    if (arg & 0x10) {
        value = "(vec4(1.0) - " + value + ")";
    }
    return value;
}

// The op's result as a vec4 from vec4 arguments.
std::string StageOp(uint32_t op, const std::string& a0, const std::string& a1,
                    const std::string& a2) {
    // The cases are Direct3D's texture operation numbers. Results are bare expressions without
    // outer brackets and may leave 0 to 1, so the caller brackets them before taking .rgb or .a
    // and clamps afterwards. Case 9 on 0.75 and 0.5, for instance, gives (0.75 + 0.5 - 0.5) * 2 =
    // 1.5, which is stored as 1.0.
    switch (op) {
    case 2:
        return a1;
    case 3:
        return a2;
    case 4:
        return a1 + " * " + a2;
    case 5:
        return a1 + " * " + a2 + " * 2.0";
    case 6:
        return a1 + " * " + a2 + " * 4.0";
    case 7:
        return a1 + " + " + a2;
    case 8:
        return a1 + " + " + a2 + " - vec4(0.5)";
    case 9:
        return "(" + a1 + " + " + a2 + " - vec4(0.5)) * 2.0";
    case 10:
        return a1 + " - " + a2;
    case 11:
        return a1 + " + " + a2 + " - " + a1 + " * " + a2;
    case 12:
        // In the blends, mix(a2, a1, f) weights the first argument by f: with a texture alpha of
        // 0.25, case 13 yields a quarter of a1 and three quarters of a2.
        return "mix(" + a2 + ", " + a1 + ", vD0.a)";
    case 13:
        return "mix(" + a2 + ", " + a1 + ", tex.a)";
    case 14:
        return "mix(" + a2 + ", " + a1 + ", uTFactor.a)";
    case 15:
        return a1 + " + " + a2 + " * (1.0 - tex.a)";
    case 16:
        return "mix(" + a2 + ", " + a1 + ", cur.a)";
    case 18:
        return "vec4((" + a1 + ").rgb + (" + a1 + ").a * (" + a2 + ").rgb, (" + a1 + ").a)";
    case 19:
        return "vec4((" + a1 + ").rgb * (" + a2 + ").rgb + vec3((" + a1 + ").a), (" + a1 + ").a)";
    case 20:
        return "vec4((1.0 - (" + a1 + ").a) * (" + a2 + ").rgb + (" + a1 + ").rgb, (" + a1 + ").a)";
    case 21:
        return "vec4((vec3(1.0) - (" + a1 + ").rgb) * (" + a2 + ").rgb + vec3((" + a1 + ").a), (" +
               a1 + ").a)";
    case 24:
        // Colours stand for signed vectors here, so 0..1 is spread to -1..1 before the dot
        // product. The colour (1.0, 0.5, 0.5) is the vector (1, 0, 0), and its product with itself
        // is 1.
        return "vec4(clamp(dot(((" + a1 + ").rgb - 0.5) * 2.0, ((" + a2 +
               ").rgb - 0.5) * 2.0), 0.0, 1.0))";
    case 25:
        return a0 + " + " + a1 + " * " + a2;
    case 26:
        return "mix(" + a2 + ", " + a1 + ", " + a0 + ")";
    default: // PREMODULATE and the bump ops pass the current colour on
        return "cur";
    }
}

// --- Byte code --------------------------------------------------------------------------

inline uint32_t RegType(uint32_t token) {
    // The register type is split in the token: bits 28 to 30 are its low three bits and bits 11
    // and 12 its upper two. Token 0xB0E40001 gives (0xB & 7) = 3, with register number 1.
    return ((token >> 28) & 7) | ((token >> 8) & 0x18);
}
inline uint32_t RegNum(uint32_t token) {
    return token & 0x7FF;
}
inline uint32_t WriteMask(uint32_t token) {
    return (token >> 16) & 0xF;
}

// Two bits per component, x first, choose the source component. 0xE4 is the identity and adds
// nothing; 0x1B reads 3, 2, 1, 0 and appends ".wzyx". The base must be an expression that can take
// a suffix directly.
std::string Swizzled(const std::string& base, uint32_t token) {
    const uint32_t swizzle = (token >> 16) & 0xFF;
    if (swizzle == 0xE4) {
        return base;
    }
    std::string out = base + ".";
    for (uint32_t c = 0; c < 4; c++) {
        out += "xyzw"[(swizzle >> (2 * c)) & 3];
    }
    return out;
}

// mov, add, sub, mad and mul, alike in every program kind.
std::string Arithmetic(uint32_t op, const std::string* s) {
    switch (op) {
    case 1:
        return s[0];
    case 2:
        return s[0] + " + " + s[1];
    case 3:
        return s[0] + " - " + s[1];
    case 4:
        return s[0] + " * " + s[1] + " + " + s[2];
    default:
        return s[0] + " * " + s[1];
    }
}

// Turns write mask bits into a GLSL suffix, bit 0 being x: 0xB becomes "xyw". Used on both sides
// of an assignment, it keeps each component in its own place.
std::string Mask(uint32_t mask) {
    std::string out;
    for (uint32_t c = 0; c < 4; c++) {
        if (mask & (1u << c)) {
            out += "xyzw"[c];
        }
    }
    return out;
}

// Returns a null pointer, which converts to false, so that functions returning bool can write
// return Fail(...). A missing or zero-sized buffer drops the message, and a long message is cut to
// fit.
const char* Fail(char* error, size_t errorSize, const char* text) {
    if (error && errorSize) {
        snprintf(error, errorSize, "%s", text);
    }
    return nullptr;
}

// --- vs_1_1 -------------------------------------------------------------------------------

struct VsOp {
    uint32_t op;
    // Source operands without the destination, so an instruction takes 2 + sources tokens; both
    // walks in GlVsTranslate step by this.
    uint32_t sources;
    // Nonzero for the matrix macros: the number of consecutive registers their second operand
    // spans.
    uint32_t rows;
    uint32_t size; // components of the dot products of the matrix macros
};
constexpr VsOp VS_OPS[] = {{1, 1, 0, 0},  {2, 2, 0, 0},  {3, 2, 0, 0},  {4, 3, 0, 0},
                           {5, 2, 0, 0},  {6, 1, 0, 0},  {7, 1, 0, 0},  {8, 2, 0, 3},
                           {9, 2, 0, 4},  {10, 2, 0, 0}, {11, 2, 0, 0}, {12, 2, 0, 0},
                           {13, 2, 0, 0}, {19, 1, 0, 0}, {20, 2, 4, 4}, {21, 2, 3, 4},
                           {22, 2, 4, 3}, {23, 2, 3, 3}, {24, 2, 2, 3}};

// Text for one source operand. row is added to the register number so that a matrix macro can read
// consecutive registers: a matrix at c4 with rows 0 to 3 reads c[4] to c[7]. Relative reads go
// through d9c, since a0 is known only when the shader runs. Of the modifiers, just negation (1) is
// applied.
std::string VsSource(uint32_t token, uint32_t row) {
    const uint32_t reg = RegNum(token) + row;
    std::string base;
    switch (RegType(token)) {
    case 0:
        base = "r[" + std::to_string(reg) + "]";
        break;
    case 1:
        base = "v" + std::to_string(reg);
        break;
    case 2:
        base = (token & 0x2000) ? "d9c(a0 + " + std::to_string(reg) + ")"
                                : "c[" + std::to_string(reg) + "]";
        break;
    default:
        base = "vec4(0.0)";
        break;
    }
    std::string value = Swizzled(base, token);
    return ((token >> 24) & 0xF) == 1 ? "(-" + value + ")" : value;
}

// Pastes both operands several times and puts a component after each, so they must be names,
// swizzles or bracketed expressions. A size of 4 adds the w term; otherwise three components
// count.
std::string Dot(const std::string& a, const std::string& b, uint32_t size) {
    std::string out =
        "(" + a + ".x * " + b + ".x + " + a + ".y * " + b + ".y + " + a + ".z * " + b + ".z";
    if (size == 4) {
        out += " + " + a + ".w * " + b + ".w";
    }
    return out + ")";
}

} // namespace

// Vertex stage for positions that are already in clip space, or in pixels when uRhw is set. For
// pixels, x and y become -1..1 and are multiplied by w, which the later divide undoes while
// keeping perspective interpolation. In a 640 by 480 viewport at the origin, (320, 120) with rhw
// 0.5 gives w = 2, ndc (0, 0.5) and so p.xy = (0, 1). Specular alpha carries the fog factor.
std::string GlFixedVertexSource() {
    std::string out = VERTEX_HEAD;
    out += R"(layout(location = 0) in vec4 aPos;
layout(location = 2) in vec4 aDiffuse;
layout(location = 3) in vec4 aSpecular;
layout(location = 4) in vec4 aT0;
layout(location = 5) in vec4 aT1;
layout(location = 6) in vec4 aT2;
layout(location = 7) in vec4 aT3;
layout(location = 8) in vec4 aT4;
layout(location = 9) in vec4 aT5;
layout(location = 10) in vec4 aT6;
layout(location = 11) in vec4 aT7;
uniform int uRhw;
uniform vec4 uViewport;
void main() {
    vD0 = aDiffuse;
    vD1 = vec4(aSpecular.rgb, 0.0);
    vT[0] = aT0; vT[1] = aT1; vT[2] = aT2; vT[3] = aT3;
    vT[4] = aT4; vT[5] = aT5; vT[6] = aT6; vT[7] = aT7;
    vFog = aSpecular.a;
    vec4 p = aPos;
    if (uRhw != 0) {
        // Screen pixels: no viewport scale, the depth as given, 1 / rhw for perspective.
        float w = aPos.w != 0.0 ? 1.0 / aPos.w : 1.0;
        vec2 ndc = vec2((aPos.x - uViewport.x) / uViewport.z * 2.0 - 1.0,
                        1.0 - (aPos.y - uViewport.y) / uViewport.w * 2.0);
        p = vec4(ndc * w, aPos.z * w, w);
    }
    d9Out(p);
}
)";
    return out;
}

// Chains the texture stages as GLSL text. cur holds the running colour, tmp the second result
// register, and bump and lum carry one stage's effect into the next one's texture read.
std::string GlFixedPixelSource(const GlPixelKey& key) {
    std::string out = PIXEL_HEAD;
    Samplers(&out, key);
    out += "void main() {\n    vec4 cur = vD0;\n    vec4 tmp = vec4(0.0);\n    vec4 tex;\n"
           "    vec2 bump = vec2(0.0);\n    float lum = 1.0;\n";
    for (uint32_t s = 0; s < STAGES; s++) {
        const GlStageKey& st = key.stages[s];
        // Operation 1 is Direct3D's disable, and it ends the whole chain: stages after it are
        // ignored even if they are set up.
        if (st.colorOp <= 1) {
            break;
        }
        const std::string coord = "vT[" + std::to_string(st.texIndex & 7) + "]";
        if (st.texture == 2) {
            Append(&out, "    tex = texture(uS%u, %s.xyz);\n", s, coord.c_str());
        } else if (st.texture == 1) {
            // Division binds tighter than the + bump that follows, so the offset is added after
            // projection: (4, 2) with w = 2 reads at (2, 1) plus bump.
            const std::string uv = st.projected ? coord + ".xy / " + coord + ".w" : coord + ".xy";
            Append(&out, "    tex = texture(uS%u, %s + bump);\n", s, uv.c_str());
        } else {
            out += "    tex = vec4(1.0);\n"; // a stage without a texture reads opaque white
        }
        // bump and lum from the stage before have now been used and are reset. This must stay
        // after the read and before the lines below that set them for the next stage; otherwise an
        // effect would vanish or leak into later stages.
        out += "    tex.rgb *= lum;\n    lum = 1.0;\n    bump = vec2(0.0);\n";
        if (st.colorOp == 23) {
            Append(&out, "    lum = clamp(tex.z * uBumpL[%u].x + uBumpL[%u].y, 0.0, 1.0);\n", s, s);
        }
        if (st.colorOp == 22 || st.colorOp == 23) {
            // The next stage's coordinates move by this texture's (du, dv) through the matrix.
            Append(&out, "    bump = vec2(dot(uBump[%u].xz, tex.xy), dot(uBump[%u].yw, tex.xy));\n",
                   s, s);
        }
        // Argument 0 is the extra third operand, which just operations 25 and 26 read; arguments 1
        // and 2 are the usual pair.
        const std::string color = StageOp(st.colorOp, StageArg(st.colorArg[0], s),
                                          StageArg(st.colorArg[1], s), StageArg(st.colorArg[2], s));
        // A stage whose alpha operation is off passes the current alpha through.
        std::string alpha = "cur.a";
        if (st.colorOp == 24) {
            alpha = "(" + color + ").a"; // the dot product fills alpha too
        } else if (s == 0 && st.alphaOp <= 1) {
            alpha = "vD0.a";
        } else if (st.alphaOp > 1) {
            // Named first: a literal + a temporary string sets off GCC 12's false overlap
            // warning (-Wrestrict) at -O3.
            const std::string op = StageOp(st.alphaOp, StageArg(st.alphaArg[0], s),
                                           StageArg(st.alphaArg[1], s), StageArg(st.alphaArg[2], s));
            alpha = "(" + op + ").a";
        }
        // Colour and alpha are computed together into r before cur or tmp changes, so the alpha
        // expression still sees the old cur. The braces opened here are closed by the next line
        // and let every stage reuse the name r.
        Append(&out, "    { vec4 r = clamp(vec4((%s).rgb, %s), 0.0, 1.0);\n", color.c_str(),
               alpha.c_str());
        // 5 is Direct3D's temporary register as the destination; cur then goes unchanged into the
        // next stage.
        out += st.resultArg == 5 ? "      tmp = r; }\n" : "      cur = r; }\n";
    }
    out += "    vec4 c = cur;\n";
    // Specular is added after the last stage and before the alpha test and fog, and leaves alpha
    // untouched.
    if (key.specular) {
        out += "    c.rgb = clamp(c.rgb + vD1.rgb, 0.0, 1.0);\n";
    }
    PixelTail(&out, key);
    return out;
}

// Translates in two walks over validated byte code. The first gathers the def constants, because
// they and the d9c lookup must stand before main(); the second writes the instructions. Both walks
// rely on D9VsValidate having accepted the tokens. *source is assigned at the very end, so a
// failure leaves it as it was.
bool GlVsTranslate(const uint32_t* tokens, size_t length, std::string* source, char* error,
                   size_t errorSize) {
    D9VsInfo info;
    if (!D9VsValidate(tokens, length, VS_CONSTANTS, &info, error, errorSize)) {
        return false;
    }
    std::string out = VERTEX_HEAD;
    for (uint32_t reg = 0; reg < D9VS_INPUTS; reg++) {
        if (info.inputs[reg] != D9VS_NO_INPUT) {
            // The attribute location equals the input register number, so vertex data for v3 must
            // be bound at location 3.
            Append(&out, "layout(location = %u) in vec4 v%u;\n", reg, reg);
        }
    }
    // def values stand in for the constants they name, also for relative reads.
    std::string defs;
    std::string lookups;
    // Starts after the version token. Token counts differ by kind: a comment holds its length in
    // bits 16 to 30, a dcl (31) takes three tokens, a def (81) six and a nop one. The second walk
    // must step in the same way.
    for (size_t at = 1; (tokens[at] & 0xFFFF) != 0xFFFF;) {
        const uint32_t op = tokens[at] & 0xFFFF;
        if (op == 0xFFFE) {
            at += 1 + ((tokens[at] >> 16) & 0x7FFF);
        } else if (op == 31) {
            at += 3;
        } else if (op == 81) {
            const uint32_t reg = RegNum(tokens[at + 1]);
            // The raw bits are printed as integers so that the float arrives exactly, with no
            // rounding through decimal text: 1.0 is 1065353216u.
            Append(&defs,
                   "const vec4 k%u = vec4(uintBitsToFloat(%uu), uintBitsToFloat(%uu), "
                   "uintBitsToFloat(%uu), uintBitsToFloat(%uu));\n",
                   reg, tokens[at + 2], tokens[at + 3], tokens[at + 4], tokens[at + 5]);
            Append(&lookups, "    if (i == %u) return k%u;\n", reg, reg);
            at += 6;
        } else if (op == 0) {
            at++;
        } else {
            uint32_t sources = 0;
            for (const VsOp& candidate : VS_OPS) {
                if (candidate.op == op) {
                    sources = candidate.sources;
                }
            }
            at += 2 + sources;
        }
    }
    // d9c checks the def values first and reads zero for an index outside 0 to 255, instead of
    // indexing past the array. Registers and outputs are initialised because GLSL leaves unwritten
    // ones undefined; vFog starts at 1.0, which means no fog.
    out += "uniform vec4 c[256];\nint a0 = 0;\n" + defs + "vec4 d9c(int i) {\n" + lookups +
           "    return i >= 0 && i < 256 ? c[i] : vec4(0.0);\n}\n"
           "float d9rcp(float x) { return x == 1.0 ? 1.0 : x == 0.0 ? d9inf() : 1.0 / x; }\n"
           "void main() {\n    vec4 r[12];\n    for (int i = 0; i < 12; i++) r[i] = vec4(0.0);\n"
           "    vec4 oPos = vec4(0.0);\n    vD0 = vec4(0.0);\n    vD1 = vec4(0.0);\n"
           "    for (int i = 0; i < 8; i++) vT[i] = vec4(0.0);\n    vFog = 1.0;\n    vec4 t;\n";
    for (size_t at = 1; (tokens[at] & 0xFFFF) != 0xFFFF;) {
        const uint32_t op = tokens[at] & 0xFFFF;
        if (op == 0xFFFE) {
            at += 1 + ((tokens[at] >> 16) & 0x7FFF);
            continue;
        }
        if (op == 31) {
            at += 3;
            continue;
        }
        if (op == 81) {
            at += 6;
            continue;
        }
        if (op == 0) {
            at++;
            continue;
        }
        // The opcode's table entry; it hides the validation result of the same name, which has
        // served its purpose once the inputs are declared.
        const VsOp* info = nullptr;
        for (const VsOp& candidate : VS_OPS) {
            if (candidate.op == op) {
                info = &candidate;
            }
        }
        if (!info) {
            return Fail(error, errorSize, "unknown instruction after validation");
        }
        const uint32_t dest = tokens[at + 1];
        std::string s[3];
        for (uint32_t i = 0; i < info->sources; i++) {
            s[i] = VsSource(tokens[at + 2 + i], 0);
        }
        std::string value;
        switch (op) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
            value = Arithmetic(op, s);
            break;
        case 6:
            // The .x follows the operand's own swizzle, so a source written with .w yields
            // r[0].wwww.x, which is w. The scalar is copied to all four components, and zero gives
            // infinity through d9rcp.
            value = "vec4(d9rcp(" + s[0] + ".x))";
            break;
        case 7:
            value = "vec4(d9rcp(sqrt(abs(" + s[0] + ".x))))";
            break;
        case 8:
        case 9:
            value = "vec4(" + Dot(s[0], s[1], info->size) + ")";
            break;
        case 10:
            // With a boolean vector, mix selects components instead of blending, so an infinity on
            // the side not chosen cannot turn the result into NaN. Where s[0] is less than s[1] it
            // takes s[0]: 3 and 5 give 3.
            value = "mix(" + s[1] + ", " + s[0] + ", lessThan(" + s[0] + ", " + s[1] + "))";
            break;
        case 11:
            value = "mix(" + s[1] + ", " + s[0] + ", greaterThanEqual(" + s[0] + ", " + s[1] + "))";
            break;
        case 12:
            value = "vec4(lessThan(" + s[0] + ", " + s[1] + "))";
            break;
        case 13:
            value = "vec4(greaterThanEqual(" + s[0] + ", " + s[1] + "))";
            break;
        case 19:
            // The fraction is measured from the floor, so it is not negative: -0.25 gives 0.75.
            value = s[0] + " - floor(" + s[0] + ")";
            break;
        default: {
            // One dot product per matrix row, with the second operand's register moving up by one
            // each time. Opcode 21 on a matrix at c8 uses c[8], c[9] and c[10] with four
            // components and fills w with 0.0; the write mask then decides what is stored.
            value = "vec4(";
            for (uint32_t row = 0; row < 4; row++) {
                value += row < info->rows ? Dot(s[0], VsSource(tokens[at + 3], row), info->size)
                                          : std::string("0.0");
                value += row < 3 ? ", " : ")";
            }
            break;
        }
        }
        // Constants a def names read as the def's value.
        for (size_t k = 0; k < value.size(); k++) {
            // The character before is checked so that c[ is not taken from the tail of a longer
            // name. With c5 set by a def, c[5].xxxx becomes k5.xxxx. Relative reads are spelled
            // d9c( and do not match; that function looks up the defs itself.
            if (value.compare(k, 2, "c[") == 0 && (k == 0 || !isalnum(value[k - 1]))) {
                const size_t end = value.find(']', k);
                const std::string number = value.substr(k + 2, end - k - 2);
                // The trailing space ends the number; without it c[1] would also match the
                // declaration of k12.
                const std::string defined = "const vec4 k" + number + " ";
                if (defs.find(defined) != std::string::npos) {
                    value.replace(k, end - k + 1, "k" + number);
                }
            }
        }
        // Going through t lets the mask be put on whatever expression was built: mask xz becomes
        // r[1].xz = t.xz.
        Append(&out, "    t = %s;\n", value.c_str());
        const std::string mask = Mask(WriteMask(dest));
        const uint32_t reg = RegNum(dest);
        switch (RegType(dest)) {
        case 0:
            Append(&out, "    r[%u].%s = t.%s;\n", reg, mask.c_str(), mask.c_str());
            break;
        case 3:
            // floor comes first because int() cuts towards zero: -0.5 must address -1, not 0.
            out += "    a0 = int(floor(t.x));\n";
            break;
        case 4:
            if (reg == 0) {
                Append(&out, "    oPos.%s = t.%s;\n", mask.c_str(), mask.c_str());
            } else if (WriteMask(dest) & 1) {
                out += "    vFog = t.x;\n";
            }
            break;
        case 5:
            Append(&out, "    vD%u.%s = t.%s;\n", reg, mask.c_str(), mask.c_str());
            break;
        case 6:
            Append(&out, "    vT[%u].%s = t.%s;\n", reg, mask.c_str(), mask.c_str());
            break;
        default:
            break;
        }
        at += 2 + info->sources;
    }
    // The position is converted once, after the last write. d9Out mixes w into x, y and z, so a
    // program that sets oPos in parts must have finished first.
    out += "    d9Out(oPos);\n}\n";
    *source = out;
    return true;
}

// --- ps_1_x -------------------------------------------------------------------------------

size_t GlPsLength(const uint32_t* tokens, size_t maxTokens) {
    // A pixel program's version token has 0xFFFF in its upper half. Zero is the answer for a null
    // pointer, an empty range, another kind of token or a missing end token; otherwise the count
    // includes both the version and the end token.
    if (!tokens || maxTokens == 0 || (tokens[0] & 0xFFFF0000u) != 0xFFFF0000u) {
        return 0;
    }
    for (size_t at = 1; at < maxTokens;) {
        const uint32_t token = tokens[at];
        if (token == 0x0000FFFFu) {
            return at + 1;
        }
        // Comments are jumped by their stated length, so that data inside them is not read as
        // instructions or as the end token.
        if ((token & 0xFFFF) == 0xFFFE) {
            at += 1 + ((token >> 16) & 0x7FFF);
            continue;
        }
        if ((token & 0xFFFF) == 81) {
            // A register and four raw values, whatever their bits; without a length a def cut
            // short cannot be told from a value with the end token's bits, so both end here.
            at++;
            for (uint32_t i = 0; i < 5 && at < maxTokens && tokens[at] != 0x0000FFFFu; i++) {
                at++;
            }
            continue;
        }
        at++;
        while (at < maxTokens && (tokens[at] & 0x80000000u)) {
            at++; // parameter tokens carry the top bit
        }
    }
    return 0;
}

namespace {

// Text for one source operand. From version 1.4 on, a t register is the interpolated coordinate
// itself; before that it is the local variable holding the result of a texture instruction.
// Modified operands come back bracketed, so they can be joined with operators or take a suffix.
std::string PsSource(uint32_t token, uint32_t version) {
    const uint32_t reg = RegNum(token);
    std::string base;
    switch (RegType(token)) {
    case 0:
        base = "r" + std::to_string(reg);
        break;
    case 1:
        base = reg == 0 ? "vD0" : "vD1";
        break;
    case 2:
        base = "pc[" + std::to_string(reg) + "]";
        break;
    case 3:
        base = version >= 0x104 ? "vT[" + std::to_string(reg) + "]" : "t" + std::to_string(reg);
        break;
    default:
        base = "vec4(0.0)";
        break;
    }
    const uint32_t mod = (token >> 24) & 0xF;
    std::string v = Swizzled(base, token);
    // Source modifiers after the swizzle. Modifier 4 spreads 0..1 to -1..1, so 0.75 becomes 0.5; 5
    // is its negative. Modifier 9 turns (4, 2, 2) into (2, 1, 1, 1).
    switch (mod) {
    case 1:
        return "(-" + v + ")";
    case 2:
        return "(" + v + " - vec4(0.5))";
    case 3:
        return "(vec4(0.5) - " + v + ")";
    case 4:
        return "((" + v + " - vec4(0.5)) * 2.0)";
    case 5:
        return "((vec4(0.5) - " + v + ") * 2.0)";
    case 6:
        return "(vec4(1.0) - " + v + ")";
    case 7:
        return "(" + v + " * 2.0)";
    case 8:
        return "(" + v + " * -2.0)";
    case 9: // divide by z
        return "vec4(" + v + ".xy / " + v + ".z, 1.0, 1.0)";
    case 10: // divide by w
        return "vec4(" + v + ".xy / " + v + ".w, 1.0, 1.0)";
    default:
        return v;
    }
}

// A sample of stage `stage` at a coordinate expression (vec2 for flat textures, vec3 for cube
// ones); opaque white where the stage has no texture.
std::string PsSample(const GlPixelKey& key, uint32_t stage, const std::string& coord) {
    // The range test must come first, as it guards the array read behind it.
    if (stage >= STAGES || !key.stages[stage].texture) {
        return "vec4(1.0)";
    }
    const std::string sampler = "uS" + std::to_string(stage);
    // The brackets around coord matter: the bump instructions pass a sum, and a bare suffix would
    // apply to its last term.
    return key.stages[stage].texture == 2 ? "texture(" + sampler + ", (" + coord + ").xyz)"
                                          : "texture(" + sampler + ", (" + coord + ").xy)";
}

// Operand counts of the instructions translated: destination first, then sources.
int PsOperands(uint32_t op, uint32_t version) {
    // The caller compares this count with the parameter tokens found, so an opcode listed here
    // also needs a case in GlPsTranslate. -1 marks an opcode that is not translated.
    switch (op) {
    case 1:
        return 2;
    case 2:
    case 3:
    case 5:
    case 8:
    case 9:
    case 89: // bem
        return 3;
    case 4:
    case 18:
    case 80:
    case 88:
        return 4;
    case 64: // texcoord, texcrd
    case 66: // tex, texld
        // From 1.4 on these instructions name their coordinate source; earlier, the destination
        // number implies it.
        return version >= 0x104 ? 2 : 1;
    case 65: // texkill
        return 1;
    case 67: // texbem
    case 68: // texbeml
    case 69: // texreg2ar
    case 70: // texreg2gb
    case 71: // texm3x2pad
    case 72: // texm3x2tex
    case 73: // texm3x3pad
    case 74: // texm3x3tex
    case 82: // texreg2rgb
    case 83: // texdp3tex
    case 85: // texdp3
    case 86: // texm3x3
        return 2;
    case 81: // def
        return 5;
    default:
        return -1;
    }
}

} // namespace

// Builds the body of main() first and puts the declarations in front afterwards, since the def
// constants are known only when the walk ends. *source is written on success alone.
bool GlPsTranslate(const uint32_t* tokens, size_t maxTokens, const GlPixelKey& key,
                   std::string* source, char* error, size_t errorSize) {
    const size_t length = GlPsLength(tokens, maxTokens);
    if (!length) {
        return Fail(error, errorSize, "pixel program without a version or an end token");
    }
    const uint32_t version = tokens[0] & 0xFFFF;
    if (version < 0x101 || version > 0x104) {
        Fail(error, errorSize, "pixel program version is not 1.1 to 1.4");
        return false;
    }
    // Registers hold [-1, 1] up to 1.3 and [-8, 8] in 1.4.
    const char* const range = version >= 0x104 ? "8.0" : "1.0";
    std::string defs;
    // Starting at zero gives registers that are read before being written a defined value. The
    // names must cover the destinations accepted below, r0 to r5 and t0 to t3.
    std::string out = "    vec4 r0 = vec4(0.0), r1 = vec4(0.0), r2 = vec4(0.0), r3 = vec4(0.0),"
                      " r4 = vec4(0.0), r5 = vec4(0.0);\n"
                      "    vec4 t0 = vec4(0.0), t1 = vec4(0.0), t2 = vec4(0.0), t3 = vec4(0.0);\n"
                      "    vec3 m3 = vec3(0.0);\n";
    // Co-issued instructions read their sources before either writes: writes wait until the
    // next instruction that is not co-issued.
    std::string pendingWrites;
    // Numbers the result variables p0, p1 and so on. They need separate names because a pending
    // write still refers to an earlier one while a co-issued instruction computes its own.
    uint32_t temp = 0;
    uint32_t padRow = 0; // rows of a texm3x2 or texm3x3 matrix seen so far
    // The bound leaves out the end token, which is the last of the length tokens.
    for (size_t at = 1; at + 1 < length;) {
        const uint32_t token = tokens[at];
        const uint32_t op = token & 0xFFFF;
        size_t params = 0;
        // Parameter tokens are recognised by their top bit, and the count is checked against the
        // opcode's before an operand is used.
        while (at + 1 + params < length && (tokens[at + 1 + params] & 0x80000000u)) {
            params++;
        }
        if (op == 81) {
            // The four values of a def are raw floats whose top bit is the sign, so they cannot be
            // counted that way: 1.0 is 0x3F800000 with the bit clear. If a def is cut short, 0
            // makes the operand check below reject it.
            params = at + 6 < length ? 5 : 0;
        }
        if (op == 0xFFFE) {
            at += 1 + ((token >> 16) & 0x7FFF);
            continue;
        }
        // Bit 30 marks a co-issued instruction. Given mul r0.rgb followed by a co-issued mov r0.a,
        // r0.b, the mov must read the old blue, so the first write stays pending until a later
        // instruction without the bit. Comments are skipped above this point and so do not split a
        // pair.
        if (!(token & 0x40000000u)) {
            out += pendingWrites;
            pendingWrites.clear();
        }
        if (op == 0 || op == 0xFFFD) { // nop, phase
            at += 1 + params;
            continue;
        }
        const int operands = PsOperands(op, version);
        if (operands < 0) {
            return Fail(error, errorSize, "pixel instruction not translated");
        }
        if (params != size_t(operands)) {
            return Fail(error, errorSize, "pixel instruction with the wrong number of operands");
        }
        const uint32_t dest = tokens[at + 1];
        const uint32_t destType = RegType(dest);
        const uint32_t reg = RegNum(dest);
        if (op == 81) {
            // Eight constants match the size of pc, and the single-digit number is what the
            // replacement of pc[n] further down counts on.
            if (destType != 2 || reg >= 8) {
                return Fail(error, errorSize, "malformed def in a pixel program");
            }
            Append(&defs,
                   "const vec4 pk%u = vec4(uintBitsToFloat(%uu), uintBitsToFloat(%uu), "
                   "uintBitsToFloat(%uu), uintBitsToFloat(%uu));\n",
                   reg, tokens[at + 2], tokens[at + 3], tokens[at + 4], tokens[at + 5]);
            at += 1 + params;
            continue;
        }
        const bool textureDest = destType == 3 && reg < 4;
        if (!textureDest && !(destType == 0 && reg <= 5)) {
            return Fail(error, errorSize, "pixel instruction writes a register it cannot");
        }
        for (size_t i = 1; i < params; i++) {
            const uint32_t type = RegType(tokens[at + 1 + i]);
            // The pc and vT arrays have eight elements, so register 7 is the highest index.
            if (type > 3 || RegNum(tokens[at + 1 + i]) > 7) {
                return Fail(error, errorSize, "pixel instruction reads a register it cannot");
            }
        }
        const std::string name = (destType == 0 ? "r" : "t") + std::to_string(reg);
        std::string s[3];
        for (size_t i = 0; i + 1 < params && i < 3; i++) {
            s[i] = PsSource(tokens[at + 2 + i], version);
        }
        // In texture instructions before 1.4 the destination number picks both the coordinate and
        // the stage: t2 reads vT[2] and samples uS2.
        const std::string coord = "vT[" + std::to_string(reg) + "]";
        // The source register of the texture-addressing instructions, as written.
        const std::string texSource =
            params > 1 ? "t" + std::to_string(RegNum(tokens[at + 2])) : std::string();
        std::string value;
        switch (op) {
        case 64:
            value = version >= 0x104 ? s[0] : "clamp(" + coord + ", 0.0, 1.0)";
            break;
        case 65: // texkill: any of the first three components below zero
            // Emitted directly and then skips the write code below, as this instruction produces
            // no value. Version 1.4 tests the named register, earlier versions the coordinate of
            // that number.
            out += "    if (any(lessThan((" + (version >= 0x104 ? name : coord) +
                   ").xyz, vec3(0.0)))) discard;\n";
            at += 1 + params;
            continue;
        case 66:
            value = PsSample(key, reg, version >= 0x104 ? s[0] : coord);
            break;
        case 67:
        case 68: {
            const std::string m = "uBump[" + std::to_string(reg) + "]";
            // The offset is the source's xy through the stage matrix. With uBump = (0.5, 0, 0,
            // 0.5), a source of (0.2, -0.4) moves the coordinate by (0.1, -0.2).
            value = PsSample(key, reg,
                             coord + ".xy + vec2(dot(" + m + ".xz, " + texSource + ".xy), dot(" +
                                 m + ".yw, " + texSource + ".xy))");
            if (op == 68) { // scaled by the source's luminance
                const std::string l = "uBumpL[" + std::to_string(reg) + "]";
                value = "(" + value + ") * vec4(vec3(clamp(" + texSource + ".z * " + l + ".x + " +
                        l + ".y, 0.0, 1.0)), 1.0)";
            }
            break;
        }
        case 69:
            value = PsSample(key, reg, "vec2(" + texSource + ".a, " + texSource + ".r)");
            break;
        case 70:
            value = PsSample(key, reg, "vec2(" + texSource + ".g, " + texSource + ".b)");
            break;
        case 82:
            value = PsSample(key, reg, texSource + ".rgb");
            break;
        case 71:
        case 73:
            // A two-row matrix has one pad row before its texture instruction, a three-row one has
            // two. The check also keeps padRow within the "xy" index below.
            if (padRow >= (op == 71 ? 1u : 2u)) {
                return Fail(error, errorSize, "too many matrix rows before their texture");
            }
            // Pad rows store their dot products in m3 for the instruction that ends the matrix.
            // With pads on t1 and t2 and the end on t3, m3.x comes from vT[1], m3.y from vT[2],
            // and the third value is computed from vT[3] on the spot.
            Append(&out, "    m3.%c = dot(%s.xyz, %s.xyz);\n", "xy"[padRow], coord.c_str(),
                   texSource.c_str());
            padRow++;
            value = "vec4(0.0)";
            break;
        case 72:
            // The closing instruction supplies the last row itself; resetting the count lets
            // another matrix start.
            padRow = 0;
            value = PsSample(key, reg, "vec2(m3.x, dot(" + coord + ".xyz, " + texSource + ".xyz))");
            break;
        case 74:
        case 86: {
            padRow = 0;
            const std::string v = "vec3(m3.x, m3.y, dot(" + coord + ".xyz, " + texSource + ".xyz))";
            value = op == 74 ? PsSample(key, reg, v) : "vec4(" + v + ", 1.0)";
            break;
        }
        case 83:
            value = PsSample(key, reg, "vec2(dot(" + coord + ".xyz, " + texSource + ".xyz), 0.0)");
            break;
        case 85:
            value = "vec4(dot(" + coord + ".xyz, " + texSource + ".xyz))";
            break;
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
            value = Arithmetic(op, s);
            break;
        case 8:
            value = "vec4(dot((" + s[0] + ").xyz, (" + s[1] + ").xyz))";
            break;
        case 9:
            value = "vec4(dot(" + s[0] + ", " + s[1] + "))";
            break;
        case 18: // lrp
            // s[0] weights s[1]: at 0.25 the result is a quarter of s[1] and three quarters of
            // s[2].
            value = "mix(" + s[2] + ", " + s[1] + ", " + s[0] + ")";
            break;
        case 80: // cnd: per component in 1.4, on r0.a before
            // The comparison is strict, so exactly 0.5 chooses s[2].
            value = version >= 0x104
                        ? "mix(" + s[2] + ", " + s[1] + ", greaterThan(" + s[0] + ", vec4(0.5)))"
                        : "((" + s[0] + ").a > 0.5 ? " + s[1] + " : " + s[2] + ")";
            break;
        case 88: // cmp
            // Zero counts as passing and chooses s[1], component by component.
            value = "mix(" + s[2] + ", " + s[1] + ", greaterThanEqual(" + s[0] + ", vec4(0.0)))";
            break;
        case 89: { // bem: the destination's stage matrix
            const std::string m = "uBump[" + std::to_string(reg) + "]";
            value = "vec4((" + s[0] + ").xy + vec2(dot(" + m + ".xz, (" + s[1] + ").xy), dot(" + m +
                    ".yw, (" + s[1] + ").xy)), (" + s[0] + ").zw)";
            break;
        }
        default:
            return Fail(error, errorSize, "pixel instruction not translated");
        }
        // def values replace the constants they name
        for (size_t k = 0; k < value.size(); k++) {
            // pc[n] is five characters with a one-digit n, so five are replaced. Constants without
            // a def stay as uniform reads.
            if (value.compare(k, 3, "pc[") == 0) {
                const std::string number = value.substr(k + 3, 1);
                if (defs.find("const vec4 pk" + number + " ") != std::string::npos) {
                    value.replace(k, 5, "pk" + number);
                }
            }
        }
        const std::string t = "p" + std::to_string(temp++);
        Append(&out, "    vec4 %s = %s;\n", t.c_str(), value.c_str());
        const uint32_t shift = (dest >> 24) & 0xF;
        // The shift is a signed four-bit field: 1 to 3 multiply by 2, 4 and 8, while 13 to 15
        // stand for -3 to -1 and divide by 8, 4 and 2. An empty entry means no scaling.
        static const char* const SHIFTS[16] = {"", " * 2.0",   " * 4.0",  " * 8.0", "", "",
                                               "", "",         "",        "",       "", "",
                                               "", " * 0.125", " * 0.25", " * 0.5"};
        if (*SHIFTS[shift]) {
            Append(&out, "    %s = %s%s;\n", t.c_str(), t.c_str(), SHIFTS[shift]);
        }
        // Bit 20 asks for saturation to 0..1; otherwise the value is held to the register range of
        // the version. Scaling comes first, so 0.75 doubled is 1.5 and is then limited to 1.0 in
        // version 1.1.
        if (dest & 0x00100000u) {
            Append(&out, "    %s = clamp(%s, 0.0, 1.0);\n", t.c_str(), t.c_str());
        } else {
            Append(&out, "    %s = clamp(%s, -%s, %s);\n", t.c_str(), t.c_str(), range, range);
        }
        const std::string mask = Mask(WriteMask(dest));
        // The value is ready in its own variable, but the register changes only when the pending
        // text is flushed.
        Append(&pendingWrites, "    %s.%s = %s.%s;\n", name.c_str(), mask.c_str(), t.c_str(),
               mask.c_str());
        at += 1 + params;
    }
    // The last instruction has no successor to flush its write, so without this line its result
    // would be lost.
    out += pendingWrites;
    std::string program = PIXEL_HEAD;
    program += "uniform vec4 pc[8];\n" + defs;
    Samplers(&program, key);
    // The pixel's colour is whatever r0 holds at the end; the alpha test and fog then work on the
    // copy c.
    program += "void main() {\n" + out + "    vec4 c = r0;\n";
    PixelTail(&program, key);
    *source = program;
    return true;
}

} // namespace d9gl
