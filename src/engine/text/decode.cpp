/*
 * Turns a coded string into plain text by replacing string ids with cached strings until none is
 * outstanding. TextDecode copies the string into a record and requests its ids; each delivery
 * enters through TextDecodeStringReady, which substitutes the text and requests any ids it brought
 * along. Step counts the deliveries down and, at zero, applies the fixups and calls the result
 * function. Records move between the context's active and free lists and are reused.
 */
#include "engine/text/decode.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/text/grammar.h"
#include "engine/text/parser.h"
#include "engine/text/strcache.h"
#include "engine/text/text_local.h"

struct TextDecodeRecord {
    TextResultFunc resultFunc = nullptr;
    uintptr_t param = 0;
    unsigned current = 0;
    CArray<char16_t> buffer0{128};
    CArray<char16_t> buffer1{128};
    uint32_t language = 0;
    // Requests not yet delivered, plus one that TextDecode holds while it starts the record.
    uint32_t m_pendingCount = 0;
    uint32_t gender = 0;
    bool active = false;
    bool inCallback = false;

    CArray<char16_t>& Buffer(unsigned index) { return index ? buffer1 : buffer0; }

    // The current buffer becomes the source; the other, emptied, the destination.
    void Swap(CArray<char16_t>** source, CArray<char16_t>** dest) {
        *source = &Buffer(current);
        current ^= 1;
        *dest = &Buffer(current);
        (*dest)->SetCount(0);
    }
};

namespace {

void AssertValid(const CArray<char16_t>& buffer, const char* text) {
    ASSERTMSG(CParser::Validate(buffer.Ptr(), buffer.End(), true) == buffer.End(), text);
}

void Release(TextContext* context, TextDecodeRecord* record) {
    // A record already on the free list is left alone, so it cannot be added twice.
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
        // Counted before the request is made. The id array is emptied after the loop, so a
        // delivery must not come from inside TextCacheRequest: TextDecodeStringReady asserts that
        // the array is empty.
        ++record->m_pendingCount;
        TextCacheRequest(record->language, id, record);
    }
    context->decodeIdArray.SetCount(0);
}

bool IsInvalidChar(char16_t c) {
    // Control characters except the line feed (10); a tab (9) is invalid too.
    return c < 10 || (c >= 11 && c <= 31);
}

void LogInvalid(const char16_t* text, unsigned count) {
    LogMsg(LOG_ERROR, u"Invalid string:");
    // Eight groups of four digits and a space, plus the terminator. Twenty characters log as lines
    // of 8, 8 and 4.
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

void Step(TextContext* context, TextDecodeRecord* record) {
    ASSERTMSG(record->m_pendingCount, "m_pendingCount");
    if (--record->m_pendingCount)
        return;
    CArray<char16_t>* source;
    CArray<char16_t>* dest;
    record->Swap(&source, &dest);
    TextFixupApply(dest, source->Ptr(), record->language, record->gender);
    ASSERTMSG(dest->Count(), "dest->Count()");
    ASSERTMSG(!*dest->Top(), "!*dest->Top()");
    // Leaves out the terminator, which IsInvalidChar would reject.
    const unsigned count = dest->Count() - 1;
    for (unsigned i = 0; i < count; ++i) {
        if (IsInvalidChar((*dest)[i])) {
            LogInvalid(dest->Ptr(), count);
            // One bad character empties the whole result; the result function is still called,
            // with an empty string.
            dest->SetCount(0);
            dest->Add(0);
            break;
        }
    }
    // Null after TextDecodeCancel: the record finishes silently and is released below.
    if (record->resultFunc) {
        // The pending count is already zero here. Without the flag, a TextDecodeCancel from the
        // callback would free the record, and a new TextDecode could reuse its buffers while the
        // text is still being read.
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
    ASSERTMSG((codedString[0] & ~WORD_BIT_MORE) >= WORD_VALUE_BASE,
              "(codedString[0] & ~WORD_BIT_MORE) >= WORD_VALUE_BASE");
    const char16_t* codedStringTerm = codedString + StrLen(codedString) + 1;
    ASSERTMSG(CParser::Validate(codedString, codedStringTerm, true) == codedStringTerm,
              "CParser::Validate(codedString, codedStringTerm, true ) == codedStringTerm");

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
    record->buffer0.SetCount(0);
    record->buffer0.AddArray(codedString, unsigned(codedStringTerm - codedString));
    record->buffer1.SetCount(0);
    record->current = 0;
    // Taken at the start, so a later TextSetLanguage or TextSetGender does not affect this record.
    record->language = context->language;
    record->gender = context->gender;
    AssertValid(record->buffer0,
                "CParser::Validate(m_buffer[0].Ptr(), m_buffer[0].Term(), true ) == "
                "m_buffer[0].Term()");

    // Holds the record open until the Step at the end. With two ids the count is 3, and two
    // deliveries during TextUpdate leave 1 instead of finishing early.
    record->m_pendingCount = 1;
    ASSERTMSG(!context->decodeIdArray.Count(), "!context->decodeIdArray.Count()");
    TextParserCollectIds(record->buffer0.Ptr(), record->buffer0.End(), &context->decodeIdArray);
    ASSERTMSG(context->decodeIdArray.Count(), "context->decodeIdArray.Count()");
    RequestCollected(context, record);

    TextUpdate(0);
    // Gives up that extra count. If the strings have all arrived, the result function runs before
    // TextDecode returns.
    Step(context, record);
}

void TextDecodeStringReady(TextDecodeRecord* record, uint32_t id, const uint8_t* data,
                           uint32_t bytes) {
    TextContext* context = TextGetContext();
    CArray<char16_t>* source;
    CArray<char16_t>* dest;
    record->Swap(&source, &dest);
    AssertValid(*source, "CParser::Validate(sourceBuffer.Ptr(), sourceBuffer.Term(), true ) == "
                         "sourceBuffer.Term()");
    uint64_t key = 0;
    TextParserFindKey(source->Ptr(), source->End(), id, &key);
    const char16_t* text = TextCacheRecordText(data, bytes, key);
    ASSERTMSG(!context->decodeIdArray.Count(), "!context->decodeIdArray.Count()");
    TextParserSubstitute(source->Ptr(), source->End(), id, text, dest, &context->decodeIdArray);
    AssertValid(*dest, "CParser::Validate(destBuffer.Ptr(), destBuffer.Term(), true ) == "
                       "destBuffer.Term()");
    // New ids are counted before this delivery is taken off: with 1 pending and 2 new ids the
    // count goes 1, 3, 2. The other order would reach zero and finish with ids unresolved.
    RequestCollected(context, record);
    Step(context, record);
}

void TextDecodeCancel(TextResultFunc resultFunc, uintptr_t param) {
    TextContext* context = TextGetContext();
    for (unsigned i = 0; i < context->decodeActive.Count();) {
        TextDecodeRecord* record = context->decodeActive[i];
        // Both function and parameter must match; records already cancelled have no function and
        // are passed over.
        if (!record->resultFunc || record->resultFunc != resultFunc || record->param != param) {
            ++i;
            continue;
        }
        record->resultFunc = nullptr;
        record->param = 0;
        // A record with deliveries due stays active, since the requests carry its pointer; Step
        // releases it later. Release removes entry i, so the index advances just when the record
        // stays.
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

uint32_t TextDecodeActiveCount() {
    return TextGetContext()->decodeActive.Count();
}

// Deletes without calling any result function. The lists keep their stale pointers, so no decode
// or delivery may follow on this context.
void TextDecodeDestroyRecords(TextContext* context) {
    for (TextDecodeRecord* record : context->decodeActive)
        delete record;
    for (TextDecodeRecord* record : context->decodeFree)
        delete record;
}
