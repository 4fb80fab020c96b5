/*
 * Builds, joins and checks coded texts: strings of 16-bit words that name a text by number, may
 * carry a key and typed parameters, and can be followed by more items or runs of literal text. The
 * encoders write into a scratch buffer or the caller's array, close the text with a terminator and
 * validate it whole before returning a pointer to its words. Scratch results last until
 * TextReleaseBuffers makes their buffers available again. Lists, counters and debug pointers live
 * in one context kept in a property slot, so TextRegister must come before the slot's context is
 * used.
 */
#include "text/coded.h"

#include <cstdarg>
#include <new>

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "text/text_local.h"

namespace {

// Idle scratch buffers kept after a release.
constexpr unsigned SCRATCH_FREE_LIMIT = 16;
constexpr unsigned SCRATCH_CHUNK = 128;

// The slot holds a plain integer, so the context pointer is cast on the way in and cast back in
// ContextDestroy and TextGetContext.
uintptr_t ContextCreate() {
    auto* context = new TextContext;
    context->cache = TextCacheCreate();
    return reinterpret_cast<uintptr_t>(context);
}

void ContextDestroy(uintptr_t value) {
    auto* context = reinterpret_cast<TextContext*>(value);
    // Buffers still in use go as well, so every scratch text ends with the context.
    for (CArray<char16_t>* buffer : context->bufferUsed)
        delete buffer;
    for (CArray<char16_t>* buffer : context->bufferFree)
        delete buffer;
    TextDecodeDestroyRecords(context);
    TextCacheDestroy(context->cache);
    delete context;
}

// ---------------------------------------------------------------------------------------------
// Validation

const char16_t* Fail(bool assertFlag, const char* text) {
    // Without assertFlag a bad text is just a null result, which lets TextValidateCoded test texts
    // from outside; with it the words are logged and the assertion is raised.
    if (assertFlag)
        TextParserFail(text, __FILE__, __LINE__);
    return nullptr;
}

// Returns from the function it is used in, which must return a pointer and have a variable named
// assertFlag.
#define VCHECK(expr, text)                                                                         \
    do {                                                                                           \
        if (!(expr))                                                                               \
            return Fail(assertFlag, (text));                                                       \
    } while (0)

// A value is a run of words with WORD_BIT_MORE set on all but the last. Returns the word after it,
// or null if the run leaves the range or meets a word below WORD_VALUE_BASE.
const char16_t* SkipValue(const char16_t* data, const char16_t* term, bool assertFlag) {
    for (;;) {
        VCHECK(data < term, "data < term");
        const char16_t w = *data++;
        VCHECK((w & ~WORD_BIT_MORE) >= WORD_VALUE_BASE,
               "(*data & ~WORD_BIT_MORE) >= WORD_VALUE_BASE");
        if (!(w & WORD_BIT_MORE))
            return data;
    }
}

// Skips character words up to and including the closing TERM_INTERMEDIATE.
const char16_t* SkipLiteral(const char16_t* data, const char16_t* term, bool assertFlag) {
    for (;;) {
        VCHECK(data < term, "data < term");
        const char16_t w = *data++;
        if (w == TERM_INTERMEDIATE)
            return data;
        // Another structural word, such as the final terminator, means that the literal was never
        // closed.
        VCHECK(w >= STRING_CHAR_FIRST,
               "(*data == TERM_INTERMEDIATE) || (*data >= STRING_CHAR_FIRST)");
    }
}

// Checks items until a terminator. The final one returns term and an intermediate one returns the
// word after it, which is how a nested text hands back to its parameter list. Callers therefore
// compare the result with term to know that the whole string was used.
const char16_t* ValidateSequence(const char16_t* data, const char16_t* term, bool assertFlag,
                                 unsigned depth) {
    for (;;) {
        VCHECK(data < term, "data < term");
        const char16_t b = *data;
        if (b == TERM_INTERMEDIATE) {
            ++data;
            // An intermediate terminator closes a nested text, so the enclosing one still needs at
            // least its own terminator.
            VCHECK(data < term, "data + 1 < term");
            return data;
        }
        if (b == TERM_FINAL) {
            // A nested text that runs into the final terminator also returns term, and the
            // enclosing parameter loop then fails on data < term.
            VCHECK(data + 1 == term, "data + 1 == term");
            return term;
        }
        if (b == CONCAT_LITERAL) {
            data = SkipLiteral(data + 1, term, assertFlag);
            if (!data)
                return nullptr;
            // A literal run has no id or parameters, so the next item or terminator follows at
            // once.
            continue;
        }
        // Only a joined item has this marker; the first item begins with its id.
        if (b == CONCAT_CODED)
            ++data;
        data = SkipValue(data, term, assertFlag);
        if (!data)
            return nullptr;
        VCHECK(data < term, "data < term");
        // A second value is taken as the key only if its first word has WORD_BIT_MORE; without
        // that bit the word is read as a parameter kind.
        if (*data & WORD_BIT_MORE) {
            data = SkipValue(data, term, assertFlag);
            if (!data)
                return nullptr;
        }
        for (;;) {
            VCHECK(data < term, "data < term");
            const char16_t w = *data;
            // Structural words end the parameter list and are left for the outer loop to handle.
            if (w <= CONCAT_LITERAL)
                break;
            VCHECK(TextIsParam(w), "IsParam(data)");
            const uint32_t kind = TextParamKind(w);
            ++data;
            if (TextIsParamSegment(kind)) {
                // The nesting is set by the data, so this limit is what bounds the recursion.
                VCHECK(depth < TEXT_MAX_NESTING, "depth < TEXT_MAX_NESTING");
                data = ValidateSequence(data, term, assertFlag, depth + 1);
            } else if (TextIsParamLiteral(kind)) {
                data = SkipLiteral(data, term, assertFlag);
            } else {
                data = SkipValue(data, term, assertFlag);
            }
            if (!data)
                return nullptr;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Encoding

bool IsEncrypted(const TextContext* context, uint32_t id) {
    // One bit per text: id 10 is bit 2 of byte 1. Without a table, or past its count, a text
    // counts as not encrypted.
    return context->strBits && id < context->strCount &&
           (context->strBits[id >> 3] & (1u << (id & 7)));
}

// Makes room for another item by turning the old terminator into a joint. Afterwards dest is empty
// or ends in CONCAT_CODED, and the caller has to write the item and a new terminator.
void BeginItem(CArray<char16_t>* dest) {
    // An empty string (first word 0) takes the item alone.
    if (dest->Count() && (*dest)[0] == TERM_FINAL)
        dest->SetCount(0);
    if (dest->Count()) {
        ASSERTMSG(*dest->Top() == TERM_FINAL, "*dest->Top() == TERM_FINAL");
        *dest->Top() = CONCAT_CODED;
    }
}

void WriteId(CArray<char16_t>* dest, uint32_t id) {
    if (IsEncrypted(TextGetContext(), id)) {
        LogMsg(LOG_ERROR,
               u"Text: Encoding encrypted string (%u). Check this string's security field.", id);
        // Text 0 takes its place, so the result is still a complete coded text.
        id = 0;
    }
    TextWriteValue(dest, id);
}

// Words below STRING_CHAR_FIRST are the string's own structure: literal text from a server or a
// player cannot carry them, so each becomes a blank. A literal parameter also escapes the
// brackets of its markup.
void CodedWriteLiteral(CArray<char16_t>* dest, const char16_t* text, bool escapeMarkup) {
    // Remembered so that the log gets one line per literal, however many characters were replaced.
    bool blanked = false;
    for (; *text; ++text) {
        char16_t ch = *text;
        if (ch < STRING_CHAR_FIRST) {
            ch = u' ';
            blanked = true;
        }
        // Text such as a[b] becomes a\[b\], so brackets in the value are not taken as markup.
        if (escapeMarkup && (ch == u'[' || ch == u'\\' || ch == u']'))
            dest->Add(u'\\');
        dest->Add(ch);
    }
    if (blanked)
        LogMsg(LOG_ERROR, "Text: control characters in literal text shown as blanks");
    dest->Add(TERM_INTERMEDIATE);
}

// Reads pairs of a kind and its value until a kind of 0, which every caller must pass last. The
// kind decides the type taken from the list, a string pointer or a 32-bit number, so an argument
// of another type would be misread along with those after it.
void WriteParams(CArray<char16_t>* dest, va_list args) {
    for (;;) {
        const uint32_t kind = va_arg(args, uint32_t);
        if (!kind)
            break;
        ASSERTMSG(kind <= TEXT_PARAM_REF3, "IsParam(data)");
        dest->Add(char16_t(WORD_VALUE_BASE + kind));
        if (TextIsParamLiteral(kind)) {
            const char16_t* text = va_arg(args, const char16_t*);
            ASSERTMSG(text, "text");
            CodedWriteLiteral(dest, text, true);
        } else if (TextIsParamSegment(kind)) {
            const char16_t* coded = va_arg(args, const char16_t*);
            ASSERTMSG(coded, "coded");
            // Coded texts also arrive from servers: one that does not parse stands as text 0
            // instead of breaking the text it joins.
            if (!TextValidateCoded(coded)) {
                LogMsg(LOG_ERROR, "Text: a coded parameter that does not parse shown as text 0");
                // The replacement is built in a scratch buffer of its own, so the text being
                // written to dest is not disturbed.
                coded = TextEncodeId(0);
            }
            // Copied without its final terminator, which may stand only at the end of the whole
            // string; the intermediate one added next closes it instead.
            dest->AddArray(coded, StrLen(coded));
            dest->Add(TERM_INTERMEDIATE);
        } else {
            TextWriteValue(dest, va_arg(args, uint32_t));
        }
    }
}

void Close(CArray<char16_t>* dest) {
    // Catches an item that was begun but never written. Needs at least one word in dest.
    const char16_t last = *dest->Top();
    ASSERTMSG(last != TERM_FINAL && last != CONCAT_CODED && last != CONCAT_LITERAL,
              "(*dest->Top() != TERM_FINAL) && (*dest->Top() != CONCAT_CODED) && "
              "(*dest->Top() != CONCAT_LITERAL)");
    dest->Add(TERM_FINAL);
}

// The end is taken after the last word was added, since adding may move the storage. For the same
// reason the returned pointer holds only until the array is changed again.
const char16_t* Checked(CArray<char16_t>* dest) {
    const char16_t* term = dest->End();
    ASSERTMSG(CParser::Validate(dest->Ptr(), term, true) == term,
              "CParser::Validate(dest->Ptr(), dest->Term(), true) == dest->Term()");
    return dest->Ptr();
}

void EncodeV(CArray<char16_t>* dest, uint32_t id, va_list args) {
    BeginItem(dest);
    WriteId(dest, id);
    WriteParams(dest, args);
    Close(dest);
}

void EncodeId(CArray<char16_t>* dest, uint32_t id) {
    BeginItem(dest);
    WriteId(dest, id);
    Close(dest);
}

// An existing string must be empty or valid; its words with the terminator are copied.
void CopyExisting(CArray<char16_t>* dest, const char16_t* existing) {
    // Leaves dest empty, so the item that follows becomes the first one.
    if (!existing || !*existing)
        return;
    // Counts the terminator, which BeginItem later turns into the joint.
    const unsigned count = StrLen(existing) + 1;
    ASSERTMSG(CParser::Validate(existing, existing + count, true) == existing + count,
              "CParser::Validate(existing, existingTerm, true) == existingTerm");
    dest->AddArray(existing, count);
}

void AppendCoded(CArray<char16_t>* dest, const char16_t* coded) {
    // Stricter than CopyExisting: the text must begin with an id, so null and empty texts are
    // refused.
    ASSERTMSG(coded, "coded");
    ASSERTMSG((coded[0] & ~WORD_BIT_MORE) >= WORD_VALUE_BASE,
              "(coded[0] & ~WORD_BIT_MORE) >= WORD_VALUE_BASE");
    const unsigned count = StrLen(coded) + 1;
    ASSERTMSG(CParser::Validate(coded, coded + count, true) == coded + count,
              "CParser::Validate(coded, codedTerm, true) == codedTerm");
    BeginItem(dest);
    // The copied words bring their own terminator, so Close is not needed.
    dest->AddArray(coded, count);
}

void DumpWords(const char16_t* data, const char16_t* term) {
    // Holds eight words of four hex digits and a space, plus the closing zero.
    char line[8 * 5 + 1];
    unsigned used = 0;
    for (const char16_t* p = data; p < term; ++p) {
        StrPrintf(line + used, sizeof(line) - used, "%04x ", unsigned(*p));
        used += 5;
        // Written out when the line is full or the words end: ten words give a line of eight and a
        // line of two.
        if (used == sizeof(line) - 1 || p + 1 == term) {
            LogMsg(LOG_ERROR, "%s", line);
            used = 0;
        }
    }
    LogMsg(LOG_ERROR, "");
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Shared helpers

void TextRegister() {
    PropRegisterCreateProc(PROP_SLOT_TEXT, ContextCreate);
    PropRegisterDestroyProc(PROP_SLOT_TEXT, ContextDestroy);
}

TextContext* TextGetContext() {
    auto* context = reinterpret_cast<TextContext*>(PropContextGetSlot(PROP_SLOT_TEXT));
    // Fails if the current property context has nothing in the text slot.
    ASSERTMSG(context, "context");
    return context;
}

// Records the words being parsed so that a failure can log them. Scopes cannot be nested, which is
// why nested texts are checked by ValidateSequence calling itself and not through Validate.
CParserDebugScope::CParserDebugScope(const char16_t* data, const char16_t* term)
    : m_context(TextGetContext()) {
    ASSERTMSG(!m_context->parserDebugDataStart, "!context->parserDebugDataStart");
    ASSERTMSG(!m_context->parserDebugDataTerm, "!context->parserDebugDataTerm");
    ASSERTMSG(data, "data");
    ASSERTMSG(term, "term");
    m_context->parserDebugDataStart = data;
    m_context->parserDebugDataTerm = term;
}

CParserDebugScope::~CParserDebugScope() {
    m_context->parserDebugDataStart = nullptr;
    m_context->parserDebugDataTerm = nullptr;
    // The substitute is cleared too, although the constructor does not set it, so a later dump
    // cannot show one from an earlier parse.
    m_context->parserDebugSubstituteId = 0;
    m_context->parserDebugSubstituteText = nullptr;
}

void TextParserDebugDump() {
    const TextContext* context = TextGetContext();
    LogMsg(LOG_ERROR, "Text parser data string:");
    if (context->parserDebugDataStart)
        DumpWords(context->parserDebugDataStart, context->parserDebugDataTerm);
    else
        LogMsg(LOG_ERROR, "");
    if (const char16_t* text = context->parserDebugSubstituteText) {
        LogMsg(LOG_ERROR, "Text parser substitute string %u:", context->parserDebugSubstituteId);
        DumpWords(text, text + StrLen(text));
    }
}

void TextParserFail(const char* expr, const char* file, unsigned line) {
    // Logged first, so the words are on record even if the assertion does not return.
    TextParserDebugDump();
    ErrAssertFail(expr, file, line);
}

// Writes v as digits in base WORD_VALUE_RADIX, highest first, with WORD_BIT_MORE on all but the
// last. For v = 2 * WORD_VALUE_RADIX + 1 the loop writes digit 2 with the bit, and the last line
// writes digit 1 without it. Small values, 0 included, take one word.
void TextWriteValue(CArray<char16_t>* dest, uint32_t v) {
    if (v >= WORD_VALUE_RADIX) {
        uint64_t e = WORD_VALUE_RADIX;
        // Finds the weight of the highest digit, so no leading zero digits are written.
        while (v / e >= WORD_VALUE_RADIX)
            e *= WORD_VALUE_RADIX;
        for (; e >= WORD_VALUE_RADIX; e /= WORD_VALUE_RADIX)
            dest->Add(char16_t(((v / e) % WORD_VALUE_RADIX) + WORD_VALUE_BASE + WORD_BIT_MORE));
    }
    dest->Add(char16_t(v % WORD_VALUE_RADIX + WORD_VALUE_BASE));
}

// The buffer stays on the context's used list, so callers must not delete it. Each call hands out
// a different buffer until the next release, so several results can be held at once.
CArray<char16_t>* TextTakeScratchBuffer() {
    TextContext* context = TextGetContext();
    CArray<char16_t>* buffer;
    if (context->bufferFree.Count()) {
        ASSERTMSG(context->m_freeCount, "m_freeCount");
        buffer = context->bufferFree[0];
        context->bufferFree.RemoveAt(0);
        --context->m_freeCount;
    } else {
        buffer = new CArray<char16_t>(SCRATCH_CHUNK);
    }
    context->bufferUsed.Add(buffer);
    // A reused buffer still holds its former text.
    buffer->SetCount(0);
    return buffer;
}

// ---------------------------------------------------------------------------------------------
// Public operations

const char16_t* CParser::Validate(const char16_t* data, const char16_t* term, bool assertFlag) {
    CParserDebugScope scope(data, term);
    return ValidateSequence(data, term, assertFlag, 0);
}

bool TextValidateCoded(const char16_t* str) {
    // Null has to be turned away here because the debug scope in Validate asserts on it. Empty
    // texts and those that begin with a structural word are refused as well.
    if (!str || (str[0] & ~WORD_BIT_MORE) < WORD_VALUE_BASE)
        return false;
    // One past the terminator, which belongs to the range that is checked.
    const char16_t* term = str + StrLen(str) + 1;
    return CParser::Validate(str, term, false) == term;
}

const char16_t* TextEncodeId(uint32_t id) {
    CArray<char16_t>* dest = TextTakeScratchBuffer();
    EncodeId(dest, id);
    return Checked(dest);
}

const char16_t* TextEncode(uint32_t id, ...) {
    CArray<char16_t>* dest = TextTakeScratchBuffer();
    va_list args;
    va_start(args, id);
    EncodeV(dest, id, args);
    va_end(args);
    return Checked(dest);
}

// Makes a new text from the id and key of an existing one, with the parameters given here. The
// source is only read.
const char16_t* TextEncodeCoded(const char16_t* coded, ...) {
    ASSERTMSG(coded, "coded");
    CArray<char16_t>* dest = TextTakeScratchBuffer();
    // The first item's id and key; its parameters and later items stay behind.
    const char16_t* data = coded;
    // The words are copied as they stand, without decoding the number; the last one is the first
    // without WORD_BIT_MORE.
    for (;;) {
        const char16_t value = *data++;
        ASSERTMSG((value & ~WORD_BIT_MORE) >= WORD_VALUE_BASE,
                  "(value & ~WORD_BIT_MORE) >= WORD_VALUE_BASE");
        dest->Add(value);
        if (!(value & WORD_BIT_MORE))
            break;
    }
    // The same test for a key as in ValidateSequence. The word after the id exists even in the
    // shortest text, where it is the terminator.
    if (*data & WORD_BIT_MORE) {
        for (;;) {
            const char16_t value = *data++;
            ASSERTMSG((value & ~WORD_BIT_MORE) >= WORD_VALUE_BASE,
                      "(value & ~WORD_BIT_MORE) >= WORD_VALUE_BASE");
            dest->Add(value);
            if (!(value & WORD_BIT_MORE))
                break;
        }
    }
    va_list args;
    va_start(args, coded);
    WriteParams(dest, args);
    va_end(args);
    Close(dest);
    return Checked(dest);
}

const char16_t* TextEncodeAppendId(const char16_t* existing, uint32_t id) {
    CArray<char16_t>* dest = TextTakeScratchBuffer();
    // Works on a copy, so existing keeps its words and may itself be an earlier scratch result.
    CopyExisting(dest, existing);
    EncodeId(dest, id);
    return Checked(dest);
}

const char16_t* TextEncodeAppend(const char16_t* existing, uint32_t id, ...) {
    CArray<char16_t>* dest = TextTakeScratchBuffer();
    CopyExisting(dest, existing);
    va_list args;
    va_start(args, id);
    EncodeV(dest, id, args);
    va_end(args);
    return Checked(dest);
}

// If existing is null or empty, the result is just a copy of coded.
const char16_t* TextConcatCoded(const char16_t* existing, const char16_t* coded) {
    CArray<char16_t>* dest = TextTakeScratchBuffer();
    CopyExisting(dest, existing);
    AppendCoded(dest, coded);
    return Checked(dest);
}

// Replaces what the array held. The result lives in the caller's array, so TextReleaseBuffers does
// not affect it.
const char16_t* TextBufferEncodeId(CArray<char16_t>* array, uint32_t id) {
    array->SetCount(0);
    EncodeId(array, id);
    return Checked(array);
}

const char16_t* TextBufferEncode(CArray<char16_t>* array, uint32_t id, ...) {
    array->SetCount(0);
    va_list args;
    va_start(args, id);
    EncodeV(array, id, args);
    va_end(args);
    return Checked(array);
}

// Keeps what the array holds, which must be nothing or a text that ends in its terminator.
const char16_t* TextBufferAppendId(CArray<char16_t>* array, uint32_t id) {
    EncodeId(array, id);
    return Checked(array);
}

const char16_t* TextBufferAppend(CArray<char16_t>* array, uint32_t id, ...) {
    va_list args;
    va_start(args, id);
    EncodeV(array, id, args);
    va_end(args);
    return Checked(array);
}

const char16_t* TextBufferAppendCoded(CArray<char16_t>* array, const char16_t* coded) {
    AppendCoded(array, coded);
    return Checked(array);
}

const char16_t* TextBufferAppendLiteral(CArray<char16_t>* array, const char16_t* literal) {
    ASSERTMSG(literal, "literal");
    // Like an item, but the run's own marker takes the place of the final terminator.
    BeginItem(array);
    // BeginItem has left CONCAT_CODED in the last place; an empty array has no joint, so the
    // marker is added as the first word.
    if (array->Count())
        *array->Top() = CONCAT_LITERAL;
    else
        array->Add(CONCAT_LITERAL);
    // Brackets are not escaped here, unlike in a literal parameter.
    CodedWriteLiteral(array, literal, false);
    array->Add(TERM_FINAL);
    return Checked(array);
}

// Keeps the pointer, not a copy, so the table must stay alive while texts are encoded and hold a
// bit for each of count texts. A later call can change the table, but not a count that is already
// set.
void TextSetEncryptedStrings(uint32_t count, const uint8_t* bits) {
    TextContext* context = TextGetContext();
    ASSERTMSG(!context->strCount || (context->strCount == count),
              "!context->strCount || (context->strCount == count)");
    context->strCount = count;
    context->strBits = bits;
}

// Ends the life of every scratch text handed out so far: its buffer may be reused by the next
// encoder or deleted below.
void TextReleaseBuffers() {
    TextContext* context = TextGetContext();
    for (CArray<char16_t>* buffer : context->bufferUsed)
        context->bufferFree.Add(buffer);
    // Kept equal to the length of the free list, which TextTakeScratchBuffer relies on.
    context->m_freeCount += context->bufferUsed.Count();
    context->bufferUsed.SetCount(0);
    // Limits what a burst of encoding leaves behind: 14 idle buffers and 5 released ones make 19,
    // so 3 are deleted.
    while (context->m_freeCount > SCRATCH_FREE_LIMIT) {
        delete context->bufferFree[0];
        context->bufferFree.RemoveAt(0);
        --context->m_freeCount;
    }
}

unsigned TextScratchBuffersInUse() {
    return TextGetContext()->bufferUsed.Count();
}

unsigned TextScratchBuffersFree() {
    return TextGetContext()->m_freeCount;
}
