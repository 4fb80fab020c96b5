// The program's own compressor: an LZ77 dictionary coder with per-block Huffman codes,
// optionally coding against an older version of the same data (delta). Archive streams
// and downloaded files are stored this way. A compressed buffer does not record its
// uncompressed length; the caller keeps it.
#pragma once

#include <cstdint>

enum : uint32_t {
    CMP_METHOD_PLAIN = 0,
    CMP_METHOD_DELTA = 1,
};

// Compresses `source` into `output`, which has room for sourceBytes bytes; *outputBytes
// receives the stored length, never more than sourceBytes (equal means stored raw). With an
// old source of comparable size the data is coded against it. `flags` must be 0.
void CmpCompress(void* output, uint32_t* outputBytes, const void* source, uint32_t sourceBytes,
                 const void* oldSource, uint32_t oldSourceBytes, uint32_t flags);

// True when coding `source` on its own would save next to nothing, so that a caller free to
// store it as it is can skip the coder: every stretch of 16 KiB has nearly uniform byte values
// and repeats within the window cover under 1/256 of the data. Sources under 16 KiB are always
// worth coding.
bool CmpLooksIncompressible(const void* source, uint32_t sourceBytes);

// Fills exactly outputBytes bytes from a buffer written by CmpCompress with the same old
// source. Returns false, with one log line, when the data is corrupt; the output's content is
// then undefined. compressedBytes must not exceed outputBytes.
bool CmpDecompress(void* output, uint32_t outputBytes, const void* compressed,
                   uint32_t compressedBytes, const void* oldSource, uint32_t oldSourceBytes);
