/*
 * Turns a coded string into display text by replacing ids with their strings until none is
 * outstanding, then hands the text to a callback. TextDecode copies the string into a record and
 * requests the ids found in it. Each string that arrives goes through TextDecodeStringReady, which
 * substitutes it from one of the record's buffers into the other and requests the ids it brought
 * along. The pending count ties this together: Step lowers it, and at zero finishes the text,
 * calls back and frees the record. The context's decodeIdArray is shared between decodes and must
 * be empty whenever one starts collecting.
 */
#include "text/decode.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "text/grammar.h"
#include "text/parser.h"
#include "text/strcache.h"
#include "text/text_local.h"

// State of one decode. Records are recycled through the context's free list, so TextDecode resets
// the fields before use.
struct TextDecodeRecord {
    TextResultFunc resultFunc = nullptr;
    uintptr_t param = 0;
    unsigned current = 0;
    CArray<char16_t> buffer0{128};
    CArray<char16_t> buffer1{128};
    uint32_t language = 0;
    // Requests not yet answered, plus one that TextDecode holds while it is still setting up.
    uint32_t m_pendingCount = 0;
    uint32_t gender = 0;
    bool active = false;
    bool inCallback = false;
    // A malformed coded string was refused: the decode ends with the empty text.
    bool failed = false;

    CArray<char16_t>& Buffer(unsigned index) { return index ? buffer1 : buffer0; }

    // The current buffer becomes the source; the other, emptied, the destination.
    void Swap(CArray<char16_t>** source, CArray<char16_t>** dest) {
        *source = &Buffer(current);
        // The source is taken before the flip, so the next swap reads what this one's caller
        // wrote. With current 0, buffer0 is the source and buffer1 the destination.
        current ^= 1;
        *dest = &Buffer(current);
        (*dest)->SetCount(0);
    }
};

namespace {

// The sequence must end exactly at term; one that ends earlier is refused as well.
bool IsValid(const char16_t* data, const char16_t* term) {
    return CParser::Validate(data, term, false) == term;
}

// Coded strings come from servers and string files: one that breaks the grammar is refused with
// a log line and decodes as the empty text, like a text with control characters.
void Refuse(TextDecodeRecord* record, const char* what) {
    // Only the first refusal of a decode is logged.
    if (!record->failed)
        LogMsg(LOG_ERROR, "Text: refused a malformed coded string (%s).", what);
    record->failed = true;
}

void Release(TextContext* context, TextDecodeRecord* record) {
    // A second release would put the record on the free list twice, and two decodes would then
    // share it.
    if (!record->active)
        return;
    record->active = false;
    for (unsigned i = 0; i < context->decodeActive.Count(); ++i) {
        if (context->decodeActive[i] == record) {
            context->decodeActive.RemoveAt(i);
            break;
        }
    }
    context->decodeFree.Add(record);
}

void RequestCollected(TextContext* context, TextDecodeRecord* record) {
    for (uint32_t id : context->decodeIdArray) {
        // Counted before the request, so that each answer has a count for its Step to take off.
        ++record->m_pendingCount;
        TextCacheRequest(record->language, id, record);
    }
    // The array stays filled during the loop. An answer delivered from inside TextCacheRequest
    // would therefore fail the empty-array assertion in TextDecodeStringReady.
    context->decodeIdArray.SetCount(0);
}

// Rejects the words below 32 except the line feed, 10.
bool IsInvalidChar(char16_t c) {
    return c < 10 || (c >= 11 && c <= 31);
}

void LogInvalid(const char16_t* text, unsigned count) {
    LogMsg(LOG_ERROR, u"Invalid string:");
    // Room for eight words of four hex digits and a blank, plus the terminator. Ten words are
    // logged as a line of eight and a line of two.
    char line[8 * 5 + 1];
    unsigned used = 0;
    for (unsigned i = 0; i < count; ++i) {
        StrPrintf(line + used, sizeof(line) - used, "%04x ", unsigned(text[i]));
        used += 5;
        if (used == sizeof(line) - 1 || i + 1 == count) {
            LogMsg(LOG_ERROR, "%s", line);
            used = 0;
        }
    }
}

// Takes off one pending count. Whoever brings it to zero completes the decode, so the record must
// not be touched after calling this.
void Step(TextContext* context, TextDecodeRecord* record) {
    ASSERTMSG(record->m_pendingCount, "m_pendingCount");
    if (--record->m_pendingCount)
        return;
    CArray<char16_t>* source;
    CArray<char16_t>* dest;
    record->Swap(&source, &dest);
    if (record->failed)
        dest->Add(0);
    else
        TextFixupApply(dest, source->Ptr(), record->language, record->gender);
    ASSERTMSG(dest->Count(), "dest->Count()");
    ASSERTMSG(!*dest->Top(), "!*dest->Top()");
    // Leaves out the final 0, which IsInvalidChar would reject.
    const unsigned count = dest->Count() - 1;
    for (unsigned i = 0; i < count; ++i) {
        if (IsInvalidChar((*dest)[i])) {
            LogInvalid(dest->Ptr(), count);
            dest->SetCount(0);
            dest->Add(0);
            break;
        }
    }
    // Null when the decode was cancelled while strings were outstanding.
    if (record->resultFunc) {
        // The count is already zero here, so without this flag a cancel made from the callback
        // would release the record while its buffer is still being read.
        record->inCallback = true;
        record->resultFunc(record->param, dest->Ptr());
        record->inCallback = false;
    }
    Release(context, record);
}

} // namespace

void TextDecode(const char16_t* codedString, TextResultFunc resultFunc, uintptr_t param) {
    ASSERTMSG(codedString, "codedString");
    ASSERTMSG(resultFunc, "resultFunc");
    const char16_t* codedStringTerm = codedString + StrLen(codedString) + 1;
    // The first word must belong to an id, with the continue bit ignored, so a string that opens
    // with a literal run is refused.
    const bool valid = (codedString[0] & ~WORD_BIT_MORE) >= WORD_VALUE_BASE &&
                       IsValid(codedString, codedStringTerm);

    TextContext* context = TextGetContext();
    TextDecodeRecord* record;
    if (context->decodeFree.Count())
        record = context->decodeFree.Pop();
    else
        record = new TextDecodeRecord;
    record->active = true;
    context->decodeActive.Add(record);
    record->resultFunc = resultFunc;
    record->param = param;

    ASSERTMSG(!record->m_pendingCount, "!m_pendingCount");
    record->failed = false;
    record->buffer0.SetCount(0);
    record->buffer1.SetCount(0);
    record->current = 0;
    // Language and gender are fixed at the start; changing them later affects only new decodes.
    record->language = context->language;
    record->gender = context->gender;
    // TextDecode's own count keeps the record alive until the last Step below. With two ids the
    // count reaches 3, and even if both strings arrive during TextUpdate it is still 1.
    record->m_pendingCount = 1;
    if (!valid) {
        // Windows clear a coded text with the empty string: it decodes as the empty text
        // without a word, where anything else that breaks the grammar is refused.
        if (codedString[0])
            Refuse(record, "not a valid coded string");
        record->failed = true;
        // The count is 1, so the callback runs with the empty text before TextDecode returns.
        Step(context, record);
        return;
    }
    // Working on a copy means the caller's string is not needed once TextDecode has returned.
    record->buffer0.AddArray(codedString, unsigned(codedStringTerm - codedString));

    ASSERTMSG(!context->decodeIdArray.Count(), "!context->decodeIdArray.Count()");
    if (!TextParserCollectIds(record->buffer0.Ptr(), record->buffer0.End(),
                              &context->decodeIdArray) ||
        !context->decodeIdArray.Count()) {
        // A failed collection may leave ids behind, and the next decode asserts that the array is
        // empty.
        context->decodeIdArray.SetCount(0);
        Refuse(record, "no string to request");
        Step(context, record);
        return;
    }
    RequestCollected(context, record);

    TextUpdate(0);
    Step(context, record);
}

void TextDecodeStringReady(TextDecodeRecord* record, uint32_t id, const uint8_t* data,
                           uint32_t bytes) {
    TextContext* context = TextGetContext();
    // A failed record still has to wait for its answers, since each request was made with a
    // pointer to it.
    if (record->failed) {
        // The strings still outstanding only count down to the empty result.
        Step(context, record);
        return;
    }
    CArray<char16_t>* source;
    CArray<char16_t>* dest;
    record->Swap(&source, &dest);
    uint64_t key = 0;
    ASSERTMSG(!context->decodeIdArray.Count(), "!context->decodeIdArray.Count()");
    if (!IsValid(source->Ptr(), source->End()) ||
        !TextParserFindKey(source->Ptr(), source->End(), id, &key)) {
        Refuse(record, "source");
        Step(context, record);
        return;
    }
    // The key comes from the coded string itself, where it stands with the id.
    const char16_t* text = TextCacheRecordText(data, bytes, key);
    if (!TextParserSubstitute(source->Ptr(), source->End(), id, text, dest,
                              &context->decodeIdArray) ||
        !IsValid(dest->Ptr(), dest->End())) {
        context->decodeIdArray.SetCount(0);
        Refuse(record, "substitution");
        Step(context, record);
        return;
    }
    // New ids are counted before this answer is taken off. With one request left and two ids
    // found, the count goes from 1 to 3 and then to 2; the other order would finish the text too
    // early.
    RequestCollected(context, record);
    Step(context, record);
}

// Cancels each decode with this callback and parameter. One that still waits for strings stays
// active without a callback and is released by its last Step.
void TextDecodeCancel(TextResultFunc resultFunc, uintptr_t param) {
    TextContext* context = TextGetContext();
    for (unsigned i = 0; i < context->decodeActive.Count();) {
        TextDecodeRecord* record = context->decodeActive[i];
        if (!record->resultFunc || record->resultFunc != resultFunc || record->param != param) {
            ++i;
            continue;
        }
        record->resultFunc = nullptr;
        record->param = 0;
        // Releasing removes the record from the list, so the index stays put to look at whichever
        // record now has that place.
        if (!record->m_pendingCount && !record->inCallback)
            Release(context, record);
        else
            ++i;
    }
}

void TextSetLanguage(uint32_t language) {
    ASSERTMSG(language < LANGUAGES, "language < LANGUAGES");
    TextGetContext()->language = language;
}

uint32_t TextGetLanguage() {
    return TextGetContext()->language;
}

void TextSetGender(uint32_t option) {
    ASSERTMSG(option <= 1, "option <= 1");
    TextGetContext()->gender = option;
}

// Includes cancelled decodes that still wait for strings.
uint32_t TextDecodeActiveCount() {
    return TextGetContext()->decodeActive.Count();
}

// A record is on one of the two lists at a time, so none is deleted twice. Callbacks of unfinished
// decodes are not run.
void TextDecodeDestroyRecords(TextContext* context) {
    for (TextDecodeRecord* record : context->decodeActive)
        delete record;
    for (TextDecodeRecord* record : context->decodeFree)
        delete record;
}
