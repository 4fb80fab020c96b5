// The layer III Huffman code lists and the synthesis window: data recovered by tools/mp3tables
// (mp3tables_data.cpp is its output).
#pragma once

#include <cstdint>

// One code word: the pair (x, y) it stands for (count1 quadruples: x = y = vwxy), its length and
// its bits, first stream bit most significant.
struct Mp3Code {
    uint8_t x, y, length;
    uint32_t bits;
};

struct Mp3CodeList {
    int32_t table; // 1..24 big-value tables, 32 count1 table A
    const Mp3Code* codes;
    uint32_t count;
};

constexpr int MP3_CODE_LISTS = 16;
extern const Mp3CodeList g_mp3CodeLists[MP3_CODE_LISTS];
// D[i] of the polyphase synthesis, full scale 1.0; D[64k + 16] and D[64k + 48] always meet zero
// inputs and are stored as 0.
extern const float g_mp3SynthWindow[512];
