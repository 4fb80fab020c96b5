// vs_1_1 vertex-shader byte code: a validator holding programs to the platform's rules (the
// checking device refuses what it refuses) and an interpreter that runs one vertex, so that
// generated programs can be tested by what they compute.
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint32_t {
    D9VS_MAX_TOKENS = 0x10000, // a program longer than this is refused
    D9VS_MAX_SLOTS = 128,
    D9VS_TEMPS = 12,
    D9VS_INPUTS = 16,
    D9VS_TEX_OUTPUTS = 8,
    D9VS_NO_INPUT = 0xFFFFFFFFu,
};

// What validation learnt of a program.
struct D9VsInfo {
    uint32_t tokenCount;          // including the version and end tokens
    uint32_t slots;               // instruction slots (matrix macros count their rows)
    uint32_t tempCount;           // highest temporary used + 1
    uint32_t inputs[D9VS_INPUTS]; // usage | usage index << 8 of each declared input
    uint32_t writtenPos;          // component masks written of oPos, oD0, oD1, oFog, oTn
    uint32_t writtenColor[2];
    uint32_t writtenFog;
    uint32_t writtenTex[D9VS_TEX_OUTPUTS];
    uint32_t highestConstant; // highest constant register read or defined + 1
    bool relative;            // reads constants relative to a0.x
};

// Validates a vs_1_1 program against a device with constCount constant registers. tokens is
// read up to the end token and never past maxTokens. On failure answers false and writes a
// message into error (when given).
bool D9VsValidate(const uint32_t* tokens, size_t maxTokens, uint32_t constCount, D9VsInfo* info,
                  char* error, size_t errorSize);
// A program handed over without its length: the tokens up to and with its end token, walked
// instruction by instruction (comments skipped whole, parameters by their marker bit or, for
// def, by count; an end token in a parameter's place ends the walk); 0 when none comes within
// maxTokens.
size_t D9VsLength(const uint32_t* tokens, size_t maxTokens);

struct D9VsOutput {
    float pos[4];
    float color[2][4];
    float fog;
    float tex[D9VS_TEX_OUTPUTS][4];
    bool relativeOutOfRange; // some relative read left the constants (it read zeros)
};

// Runs a program that D9VsValidate accepted over one vertex: inputs are the 16 input
// registers, constants constCount registers (def instructions take precedence). Outputs not
// written are zero.
void D9VsRun(const uint32_t* tokens, const float (*constants)[4], uint32_t constCount,
             const float (*inputs)[4], D9VsOutput* output);
