// The per-thread state of the text system and the helpers its modules share.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "text/coded.h"
#include "text/fixup.h"

struct TextDecodeRecord;
class CTextStringCache;

enum : uint32_t {
    SPAN_TYPE_FIXUP = 0,
    SPAN_TYPE_MARKUP = 1,
    SPAN_TYPE_WORD = 2,
    SPAN_TYPE_OTHER = 3,
};

struct TextSpan {
    uint32_t start;
    uint32_t end; // inclusive
    uint32_t spanType;
    const TextFixupEntry* fixupData;
};

struct TextContext {
    // Scratch buffers of the encoder.
    CArray<CArray<char16_t>*> bufferUsed{16};
    CArray<CArray<char16_t>*> bufferFree{16};
    unsigned m_freeCount = 0;

    CTextStringCache* cache = nullptr;

    // Decodes in progress and released decode records.
    CArray<TextDecodeRecord*> decodeActive{16};
    CArray<TextDecodeRecord*> decodeFree{16};

    // Work arrays of decoding.
    CArray<uint8_t> decipherArray{256};
    CArray<uint32_t> decodeIdArray{64};
    CArray<char16_t> recordText{128};

    CArray<TextSpan> m_spanArray{16};

    uint32_t gender = 0;
    uint32_t language = 0;

    uint32_t strCount = 0;
    const uint8_t* strBits = nullptr;

    const char16_t* parserDebugDataStart = nullptr;
    const char16_t* parserDebugDataTerm = nullptr;
    uint32_t parserDebugSubstituteId = 0;
    const char16_t* parserDebugSubstituteText = nullptr;
    // Set when a walk refused a malformed coded string; cleared when a walk starts.
    bool parserFailed = false;
};

TextContext* TextGetContext();

// Records the range of a top-level parse for the debug dump, and clears it on leaving.
class CParserDebugScope {
  public:
    CParserDebugScope(const char16_t* data, const char16_t* term);
    ~CParserDebugScope();
    CParserDebugScope(const CParserDebugScope&) = delete;
    CParserDebugScope& operator=(const CParserDebugScope&) = delete;

  private:
    TextContext* m_context;
};

// Logs the recorded parse data (and substitute text) before a grammar assertion fires.
void TextParserDebugDump();
[[noreturn]] void TextParserFail(const char* expr, const char* file, unsigned line);

inline bool TextIsParam(char16_t w) {
    return w > WORD_VALUE_BASE && w <= WORD_VALUE_BASE + TEXT_PARAM_REF3;
}
inline uint32_t TextParamKind(char16_t w) {
    return uint32_t(w) - WORD_VALUE_BASE;
}
inline bool TextIsParamSegment(uint32_t kind) {
    return kind >= TEXT_PARAM_CODED1 && kind <= TEXT_PARAM_CODED3;
}
inline bool TextIsParamLiteral(uint32_t kind) {
    return kind >= TEXT_PARAM_LITERAL1 && kind <= TEXT_PARAM_LITERAL3;
}

// Appends the words of value v.
void TextWriteValue(CArray<char16_t>* dest, uint32_t v);

// Takes a scratch buffer of the calling thread, emptied.
CArray<char16_t>* TextTakeScratchBuffer();

// The string cache's part of the context's life.
CTextStringCache* TextCacheCreate();
void TextCacheDestroy(CTextStringCache* cache);
// The decoder's part.
void TextDecodeDestroyRecords(TextContext* context);

// Between the decoder and the string cache.
void TextCacheRequest(uint32_t language, uint32_t id, TextDecodeRecord* record);
// The template text of a record (null data: the empty text), in a work array of the context
// valid until the next call.
const char16_t* TextCacheRecordText(const uint8_t* data, uint32_t bytes, uint64_t key);
void TextDecodeStringReady(TextDecodeRecord* record, uint32_t id, const uint8_t* data,
                           uint32_t bytes);
