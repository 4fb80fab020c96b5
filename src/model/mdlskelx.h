// Expansion of the compact skeleton chunk (3001) into the full skeleton chunk (4001): section
// counts move into the full header, key tracks are decoded, sequences widened and sound events
// resolved to sequence indices. Lineage files named by chunk 3005 lend their sequences and
// events, which are merged into this skeleton's tables.
#pragma once

#include "base/rtl/array.h"
#include "base/util/riff.h"

#include <cstdint>

constexpr uint32_t MDL_COMPACT_SKELETON_HEADER_BYTES = 44;
constexpr uint32_t MDL_SOUND_ANY_SEQUENCE = 0xD3BDF2C9;
constexpr uint32_t MDL_SOUND_NO_SEQUENCE = 0x10000;
constexpr unsigned MDL_PATH_CHARS = 260;

// 1 on success; a chunk of at most 4 bytes is success with nothing written. modelPath names
// the model (an encoded archive path or an ordinary path); source is the compact container
// (its chunk 3005 names the lineage). Outputs: class flags, the 16-byte bounding records and
// the lineage count with its terminated names back to back.
int MdlDecompExpandSkeleton(const uint8_t* bytes, const uint8_t* end, CArray<uint8_t>* output,
                            const char16_t* modelPath, uint32_t* classFlags, uint32_t* boundsCount,
                            HRiff source, CArray<uint8_t>* bounds, uint32_t* lineageCount,
                            CArray<char16_t>* lineageNames);
// The display name of a file in messages: "%#08x" of its archive file id, else the path.
void MdlDecompFileName(const char16_t* path, char16_t* dest, unsigned destChars);
