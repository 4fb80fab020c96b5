// The UI notices the game screen handles, as the services post them: the payload words the
// posters fill with pointers of their own (texts), or a value in place of words. Codes that hand
// the payload straight to the input module (selection, item use, hotkeys) are left out. Shared
// by the game screen's fuzz target and the sweep.
#pragma once

#include <cstdint>

namespace gmnotices {

struct Code {
    uint32_t msg;
    uint32_t pointerWords; // bit n: word n points to a buffer
    bool value;            // the payload is a value, not words
};
constexpr Code CODES[] = {
    {0x10000001, 0, false},   {0x10000007, 0, true},    {0x10000008, 0, false},
    {0x10000009, 0, false},   {0x1000000c, 0x6, false}, {0x1000000d, 0, false},
    {0x1000000e, 0, true},    {0x1000000f, 0, false},   {0x10000010, 0, true},
    {0x10000011, 0, false},   {0x10000012, 0, true},    {0x10000017, 0x2, false},
    {0x10000018, 0, true},    {0x10000019, 0, false},   {0x1000001a, 0, true},
    {0x1000001b, 0, false},   {0x1000001f, 0, false},   {0x10000020, 0, false},
    {0x10000023, 0, false},   {0x10000025, 0, false},   {0x10000027, 0, false},
    {0x10000021, 0, true},    {0x10000022, 0, false},   {0x10000028, 0, false},
    {0x10000029, 0, false},   {0x1000002d, 0, false},   {0x10000030, 0x2, false},
    {0x10000034, 0, false},   {0x10000038, 0, false},   {0x1000003a, 0, false},
    {0x10000040, 0, false},   {0x10000041, 0, false},   {0x10000042, 0, false},
    {0x10000043, 0, true},    {0x10000044, 0, true},    {0x10000045, 0, true},
    {0x10000048, 0, true},    {0x1000004f, 0, true},    {0x10000052, 0, false},
    {0x10000055, 0x2, false}, {0x10000057, 0, true},    {0x10000066, 0, true},
    {0x1000006d, 0x2, false}, {0x1000006e, 0x7, false}, {0x1000006f, 0, false},
    {0x10000070, 0, false},   {0x10000071, 0, false},   {0x10000072, 0, false},
    {0x10000073, 0, false},   {0x10000075, 0, true},    {0x10000079, 0, true},
    {0x10000083, 0, false},   {0x1000007f, 0x6, false}, {0x1000007e, 0x2, false},
    {0x10000081, 0x2, false}, {0x10000089, 0x1, false}, {0x1000008b, 0, true},
    {0x1000008c, 0, true},    {0x10000090, 0, false},   {0x10000097, 0, false},
    {0x100000a0, 0x1, false}, {0x100000a3, 0, false},   {0x100000a4, 0x4, false},
    {0x100000b3, 0, false},   {0x100000bc, 0, false},   {0x100000be, 0x2, false},
    {0x100000c0, 0, false},   {0x100000c1, 0, false},   {0x100000c3, 0, true},
    {0x100000c9, 0, true},    {0x100000d3, 0, false},   {0x100000d8, 0x1, false},
    {0x100000df, 0, false},   {0x100000e0, 0, false},   {0x100000e1, 0, false},
    {0x100000ef, 0, false},   {0x100000f2, 0, false},   {0x100000f4, 0, false},
    {0x100000f7, 0, true},    {0x100000fc, 0, true},    {0x100000fe, 0, true},
    {0x10000100, 0, false},   {0x10000101, 0, false},   {0x10000104, 0, true},
    {0x10000106, 0, false},   {0x10000107, 0, true},    {0x10000108, 0, true},
    {0x10000112, 0, false},   {0x10000116, 0, false},   {0x10000117, 0x2, false},
    {0x1000011c, 0x2, false}, {0x1000011d, 0, false},   {0x10000121, 0x2, false},
    {0x10000128, 0, false},   {0x1000012d, 0, true},    {0x1000012e, 0, false},
    {0x10000135, 0, false},   {0x10000138, 0x4, false}, {0x1000013f, 0, false},
    {0x10000141, 0, false},   {0x10000149, 0, false},   {0x10000150, 0, false},
    {0x10000158, 0, false},   {0x10000160, 0, false},   {0x10000169, 0, false},
    {0x1000016a, 0, true},    {0x1000016b, 0, true},    {0x10000185, 0, true},
    {0x10000187, 0, false},   {0x1000018d, 0, true},    {0x10000190, 0, false},
    {0x10000191, 0, true},    {0x10000192, 0, true},    {0x10000196, 0, true},
    {0x10000197, 0, false},   {0x10000198, 0, false},   {0x10000199, 0, false},
    {0x1000019b, 0, false},   {0x1000019d, 0, false},   {0x1000019e, 0, false},
    {0x100001a0, 0, false},   {0x100001a1, 0, false},   {0x100001a3, 0, false},
    {0x100001a8, 0, true},    {0x100001aa, 0, false},   {0x100001ad, 0, false},
    {0x100001af, 0, false},   {0x100001b4, 0, false},   {0x100001b5, 0, false},
    {0x100001b6, 0, false},   {0x100001b7, 0, false},   {0x100001b8, 0, false},
    {0x100001b9, 0x2, false},
};

} // namespace gmnotices
