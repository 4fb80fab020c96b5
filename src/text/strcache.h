// String files and the string cache: per language up to 99 files of 1,024 string records in
// the data archive. A file is loaded when a decode first needs one of its strings, asked of the
// content download first; records nobody used for a minute are forgotten.
#pragma once

#include <cstdint>

// String file record header; the character data follows.
struct StringHeader {
    uint16_t bytes; // record size, header included (6 for an empty string)
    uint16_t base;  // code point of alphabet index 32; 0 with 16 bits: plain UTF-16
    uint8_t bits;   // bits per character, 1 to 16
    uint8_t unused;
};
static_assert(sizeof(StringHeader) == 6);

constexpr uint32_t TEXT_STRINGS_PER_FILE = 1024;
constexpr uint32_t TEXT_FILES_PER_LANGUAGE = 99;
constexpr uint32_t TEXT_CACHE_EVICT_MS = 60000;

// Asks for a missing archive file; the result is ignored, the cache only polls the file.
using TextDownloadFunc = uint32_t (*)(uint32_t fileId);
// Null installs the neutral default, which answers 0 (not available) and does nothing.
void TextSetDownloadFunc(TextDownloadFunc func, uint32_t stringsPerFile);
// Paths (encoded archive paths or ordinary ones) of the language's files, file i holding the
// ids [i * stringsPerFile, (i + 1) * stringsPerFile). The paths are copied.
void TextSetLanguageFiles(uint32_t language, uint32_t count, const char16_t* const paths[]);
// Once per rendered frame with the frame time, before TextReleaseBuffers.
void TextUpdate(uint32_t elapsedMs);

// Tests: cache entries alive on this thread.
uint32_t TextCacheEntryCount();
