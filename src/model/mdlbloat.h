// Expansion of stored models: the archive keeps each model in a compact form (stream 0); the
// first use, a stale full form or a download expands it into the full form and writes that
// back into the same archive file (streams 2 and 11, and for container type 5 the two images
// in streams 1 and 12). Each stream is written whole, from a finished image, or not at all.
#pragma once

#include "base/rtl/array.h"
#include "base/util/file.h"
#include "base/util/riff.h"

#include <cstdint>

struct ModelBloatState {
    uint32_t fileId = 0;
    uint32_t riffType = 0;
    HRiff source = nullptr;
    HFile fullFile = nullptr;
    HRiff fullRiff = nullptr;
    CArray<uint8_t> fullBytes{256};
    HFile collisionFile = nullptr;
    HRiff collisionRiff = nullptr;
    CArray<uint8_t> collisionBytes{256};
    char16_t path[FILE_ID_PATH_CHARS] = {};
    bool failed = false;
};

// bytes is the content of stream 0. state is null, or the address of a state pointer that is
// null on the first call; with a state, a type-5 model needs a second call (the caller keeps
// the bytes unchanged until then) that copies the images and releases the state. Returns
// nonzero unless a chunk conversion failed.
int ModelBloatFile(uint32_t fileId, uint32_t byteCount, const void* bytes, ModelBloatState** state);
// Copies chunks 4003 and 4010 of stream 0 into streams 1 and 12; 1 when chunk 4003 exists.
int IMdlDecompUnpackUiImpostor(uint32_t fileId);
// The checksum that failure reports give for a compact chunk.
uint32_t MdlDecompChecksum(const void* bytes, uint32_t count);
