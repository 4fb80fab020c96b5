/*
 * Walks a coded string, a run of 16-bit words closed by a zero word, by recursive descent: a
 * sequence holds literal and id items, an id item holds parameters, and a parameter may hold a
 * nested sequence. The exported calls reset parserFailed in the text context, start a walk at the
 * outermost sequence and judge it by that flag. Collecting gives the ids whose parameters hold no
 * other id; substituting then replaces one id per pass and reports the items this made ready,
 * which can feed later passes. Resolving reference parameters is a separate walk with validation
 * before and after it.
 */
#include "text/parser.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "text/text_local.h"

namespace {

// Coded strings reach the walks from servers and string files: a word that breaks the grammar
// ends the walk (logged once) and the caller gets a failure, never an assertion. Every walk
// returns `term` after a refusal, so the loops above it end at their next bounds check.
const char16_t* Refuse(const char* what, const char16_t* term) {
    // The flag stays set until an exported call clears it, so refusals that follow from the first
    // one in the same walk add no log lines.
    TextContext* context = TextGetContext();
    if (!context->parserFailed) {
        context->parserFailed = true;
        LogMsg(LOG_ERROR, "Text parser: refused a malformed coded string (%s).", what);
    }
    return term;
}

// Returns from the enclosing function, which needs a pointer result and a variable named term in
// scope.
#define PARSE_CHECK(expr, text)                                                                    \
    do {                                                                                           \
        if (!(expr))                                                                               \
            return Refuse((text), term);                                                           \
    } while (0)
// For functions with a bool result. ParamsReady thus answers false both for an unready item and
// for a malformed one; the flag set by Refuse tells them apart.
#define PARSE_CHECK_BOOL(expr, text)                                                               \
    do {                                                                                           \
        if (!(expr)) {                                                                             \
            Refuse((text), term);                                                                  \
            return false;                                                                          \
        }                                                                                          \
    } while (0)
#define PARSE_CHECK_VOID(expr, text)                                                               \
    do {                                                                                           \
        if (!(expr)) {                                                                             \
            Refuse((text), term);                                                                  \
            return;                                                                                \
        }                                                                                          \
    } while (0)

// Position matters: PlaceholderKind turns index i into kind TEXT_PARAM_NUM1 + i, so the entries
// cannot be reordered.
constexpr uint32_t HASH_NUM[6] = {0x5829E095, 0x7C9A0264, 0xA8306315,
                                  0x7D560162, 0x24A97EA7, 0xA9970028};
// Index i stands for TEXT_PARAM_LITERAL1 + i, and WriteParam lets nested strings fill the same
// three placeholders.
constexpr uint32_t HASH_STR[3] = {0x91B35395, 0xEE949334, 0x11325663};

// Reads a number written in digits of base WORD_VALUE_RADIX, highest first. A word carries its
// digit plus WORD_VALUE_BASE, and WORD_BIT_MORE says that another digit follows. The words 0x8101,
// 0x0100 hold the digits 1 and 0 and give 1 * WORD_VALUE_RADIX + 0. On success data ends up past
// the last digit.
uint64_t ReadValue(const char16_t*& data, const char16_t* term) {
    uint64_t v = 0;
    for (;;) {
        // The bounds test has to come first because the second operand reads *data. A word under
        // WORD_VALUE_BASE is no digit, and the subtraction below would wrap for it.
        if (data >= term || (*data & ~WORD_BIT_MORE) < WORD_VALUE_BASE) {
            // With data moved to term, the caller's next bounds check fails, so callers may ignore
            // the 0 returned here.
            data = Refuse(
                data < term ? "(*data & ~WORD_BIT_MORE) >= WORD_VALUE_BASE" : "data < term", term);
            return 0;
        }
        const char16_t w = *data++;
        v = v * WORD_VALUE_RADIX + ((w & ~WORD_BIT_MORE) - WORD_VALUE_BASE);
        if (!(w & WORD_BIT_MORE))
            return v;
    }
}

// Reads an id item's id and key; data is past its optional CONCAT_CODED.
uint32_t ReadIdAndKey(const char16_t*& data, const char16_t* term, uint64_t* key) {
    const uint32_t id = uint32_t(ReadValue(data, term));
    // At least a terminator must follow the id, and the key test below reads that next word.
    if (data >= term) {
        data = Refuse("data < term", term);
        return 0;
    }
    uint64_t k = 0;
    // WORD_BIT_MORE on the first word tells a key from a parameter. A small key therefore starts
    // with a zero digit: key 2 is written 0x8100, 0x0102 and read as 0 * WORD_VALUE_RADIX + 2.
    // Without a key, k stays 0.
    if (*data & WORD_BIT_MORE)
        k = ReadValue(data, term);
    if (key)
        *key = k;
    return id;
}

// Past the closing TERM_INTERMEDIATE of a literal payload.
const char16_t* SkipLiteral(const char16_t* data, const char16_t* term) {
    for (;;) {
        PARSE_CHECK(data < term, "data < term");
        const char16_t w = *data++;
        if (w == TERM_INTERMEDIATE)
            return data;
        // The final zero word is refused here as well, since a payload has to be closed by
        // TERM_INTERMEDIATE.
        PARSE_CHECK(w >= STRING_CHAR_FIRST,
                    "(*data == TERM_INTERMEDIATE) || (*data >= STRING_CHAR_FIRST)");
    }
}

// Declared ahead of its body because it and SkipParams call each other: a parameter can hold a
// sequence whose items have parameters again.
const char16_t* SkipSequence(const char16_t* data, const char16_t* term);

// Past the parameters of an id item, at the word 0 to 3 that ends them.
const char16_t* SkipParams(const char16_t* data, const char16_t* term) {
    for (;;) {
        PARSE_CHECK(data < term, "data < term");
        const char16_t w = *data;
        // The ending word is left unread; the sequence loop takes it next, as a terminator or as
        // the start of another item.
        if (w <= CONCAT_LITERAL)
            return data;
        PARSE_CHECK(TextIsParam(w), "IsParam(data)");
        // The kind alone decides how the payload is laid out: a nested sequence, characters up to
        // TERM_INTERMEDIATE, or a value. ReadValue is called just to move data forward.
        const uint32_t kind = TextParamKind(w);
        ++data;
        if (TextIsParamSegment(kind))
            data = SkipSequence(data, term);
        else if (TextIsParamLiteral(kind))
            data = SkipLiteral(data, term);
        else
            ReadValue(data, term);
    }
}

// Past the terminator of a sequence.
const char16_t* SkipSequence(const char16_t* data, const char16_t* term) {
    for (;;) {
        PARSE_CHECK(data < term, "data < term");
        const char16_t w = *data;
        if (w == TERM_INTERMEDIATE)
            return data + 1;
        // The final word must be the last one before term. Met inside a nested sequence it also
        // returns term, and the parameter loop above then refuses the string at its bounds check,
        // so an unclosed nested sequence does not pass.
        if (w == TERM_FINAL) {
            PARSE_CHECK(data + 1 == term, "data + 1 == term");
            return term;
        }
        if (w == CONCAT_LITERAL) {
            data = SkipLiteral(data + 1, term);
            continue;
        }
        if (w == CONCAT_CODED)
            ++data;
        // A word that is neither a control word nor a digit, such as 4, also gets here and is
        // refused by ReadValue.
        ReadIdAndKey(data, term, nullptr);
        data = SkipParams(data, term);
    }
}

// True when every nested sequence among the parameters holds literal items only.
bool ParamsReady(const char16_t* data, const char16_t* term) {
    for (;;) {
        PARSE_CHECK_BOOL(data < term, "data < term");
        const char16_t w = *data;
        // Getting this far means that no nested id item was met. An item without parameters is
        // ready at once.
        if (w <= CONCAT_LITERAL)
            return true;
        PARSE_CHECK_BOOL(TextIsParam(w), "IsParam(data)");
        const uint32_t kind = TextParamKind(w);
        ++data;
        if (TextIsParamSegment(kind)) {
            for (;;) {
                PARSE_CHECK_BOOL(data < term, "data < term");
                if (*data == TERM_INTERMEDIATE) {
                    ++data;
                    break;
                }
                // An id item here still waits for its own text. A misplaced final word gives false
                // too, without a refusal; SubstituteSequence then copies the item and refuses it
                // on the way.
                if (*data != CONCAT_LITERAL)
                    return false;
                data = SkipLiteral(data + 1, term);
            }
        } else if (TextIsParamLiteral(kind)) {
            data = SkipLiteral(data, term);
        } else {
            ReadValue(data, term);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Collecting ids

const char16_t* CollectSequence(const char16_t* data, const char16_t* term, CArray<uint32_t>* ids,
                                bool* parentReady) {
    for (;;) {
        PARSE_CHECK(data < term, "data < term");
        const char16_t w = *data;
        if (w == TERM_INTERMEDIATE)
            return data + 1;
        if (w == TERM_FINAL) {
            PARSE_CHECK(data + 1 == term, "data + 1 == term");
            return term;
        }
        if (w == CONCAT_LITERAL) {
            data = SkipLiteral(data + 1, term);
            continue;
        }
        if (w == CONCAT_CODED)
            ++data;
        // The presence of a nested id item blocks the parent, whether that item is ready itself or
        // not; literal items do not. The pointer is null for the outermost sequence, which has no
        // parent.
        if (parentReady)
            *parentReady = false;
        const uint32_t id = ReadIdAndKey(data, term, nullptr);
        bool ready = true;
        for (;;) {
            PARSE_CHECK(data < term, "data < term");
            const char16_t p = *data;
            if (p <= CONCAT_LITERAL)
                break;
            PARSE_CHECK(TextIsParam(p), "IsParam(data)");
            const uint32_t kind = TextParamKind(p);
            ++data;
            if (TextIsParamSegment(kind))
                data = CollectSequence(data, term, ids, &ready);
            else if (TextIsParamLiteral(kind))
                data = SkipLiteral(data, term);
            else
                ReadValue(data, term);
        }
        // For id 5 with id 6 nested in a parameter, the inner call clears ready, so 6 is added and
        // 5 is not. An id that occurs in two ready items is added twice.
        if (ready)
            ids->Add(id);
    }
}

// ---------------------------------------------------------------------------------------------
// Finding a key

const char16_t* FindKeySequence(const char16_t* data, const char16_t* term, uint32_t id,
                                uint64_t* key) {
    for (;;) {
        PARSE_CHECK(data < term, "data < term");
        const char16_t w = *data;
        if (w == TERM_INTERMEDIATE)
            return data + 1;
        if (w == TERM_FINAL) {
            PARSE_CHECK(data + 1 == term, "data + 1 == term");
            return term;
        }
        if (w == CONCAT_LITERAL) {
            data = SkipLiteral(data + 1, term);
            continue;
        }
        if (w == CONCAT_CODED)
            ++data;
        uint64_t itemKey = 0;
        // Later matches overwrite earlier ones, and a match without a key writes 0. The item is
        // tested before its parameters are walked, so a nested item with the same id wins over the
        // outer one.
        if (ReadIdAndKey(data, term, &itemKey) == id)
            *key = itemKey;
        for (;;) {
            PARSE_CHECK(data < term, "data < term");
            const char16_t p = *data;
            if (p <= CONCAT_LITERAL)
                break;
            PARSE_CHECK(TextIsParam(p), "IsParam(data)");
            const uint32_t kind = TextParamKind(p);
            ++data;
            if (TextIsParamSegment(kind))
                data = FindKeySequence(data, term, id, key);
            else if (TextIsParamLiteral(kind))
                data = SkipLiteral(data, term);
            else
                ReadValue(data, term);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Formatting a template

void WriteAscii(CArray<char16_t>* dest, const char* text) {
    for (; *text; ++text)
        dest->Add(char16_t(*text));
}

// Writes the value in decimal with a [sep] tag between groups of three digits and a number tag at
// the end: 1234567 becomes 1[sep]234[sep]567[plur].
void WriteNumber(CArray<char16_t>* dest, uint32_t value) {
    // The largest uint32_t, 4294967295, has ten digits.
    char digits[10];
    unsigned count = 0;
    uint32_t v = value;
    // Digits come out lowest first. The body runs before the test so that 0 still gives one digit.
    do {
        digits[count++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    for (unsigned i = count; i-- > 0;) {
        const unsigned digit = unsigned(digits[i] - '0');
        ASSERTMSG(digit < 10, "digit < 10");
        dest->Add(char16_t(digits[i]));
        // Here i is the number of digits still to come. For 1234567 the tag follows at i = 6 and i
        // = 3, and the test for a nonzero i keeps it off the end.
        if (i && i % 3 == 0)
            WriteAscii(dest, "[sep]");
    }
    // Just the value 1 takes the singular tag; 0 is plural.
    WriteAscii(dest, value == 1 ? "[sing]" : "[plur]");
}

// Writes the parameter that fills a placeholder (kinds 10 to 12 count as 7 to 9).
void WriteParam(CArray<char16_t>* dest, const char16_t* params, const char16_t* term,
                uint32_t wanted) {
    // The kind words and literal characters below are read without bounds checks. This relies on
    // SubstituteSequence, which formats after ParamsReady has walked the same parameters up to
    // their ending word.
    const char16_t* data = params;
    for (;;) {
        const char16_t w = *data;
        if (w <= CONCAT_LITERAL)
            return;
        const uint32_t kind = TextParamKind(w);
        ++data;
        const uint32_t filling = TextIsParamSegment(kind) ? kind - 3 : kind;
        if (filling == wanted) {
            if (kind <= TEXT_PARAM_NUM6) {
                WriteNumber(dest, uint32_t(ReadValue(data, term)));
            } else if (TextIsParamLiteral(kind)) {
                for (; *data != TERM_INTERMEDIATE; ++data)
                    dest->Add(*data);
            } else {
                // A ready nested sequence can hold several literal items; their characters are
                // joined and the words around them are left out.
                for (;;) {
                    PARSE_CHECK_VOID(data < term, "data < term");
                    if (*data == TERM_INTERMEDIATE)
                        break;
                    PARSE_CHECK_VOID(*data == CONCAT_LITERAL, "*data == CONCAT_LITERAL");
                    for (++data; *data != TERM_INTERMEDIATE; ++data)
                        dest->Add(*data);
                    ++data;
                }
            }
            // The first parameter that fits wins. If none fits, the placeholder leaves no text.
            return;
        }
        if (TextIsParamSegment(kind))
            data = SkipSequence(data, term);
        else if (TextIsParamLiteral(kind))
            data = SkipLiteral(data, term);
        else
            ReadValue(data, term);
    }
}

// Gives 0 for an unknown hash, which FormatTemplate takes as nothing to write.
uint32_t PlaceholderKind(uint32_t hash) {
    for (uint32_t i = 0; i < 6; ++i)
        if (HASH_NUM[i] == hash)
            return TEXT_PARAM_NUM1 + i;
    for (uint32_t i = 0; i < 3; ++i)
        if (HASH_STR[i] == hash)
            return TEXT_PARAM_LITERAL1 + i;
    return 0;
}

// Writes the payload alone; SubstituteSequence adds the words that open and close the literal item
// around it.
void FormatTemplate(const char16_t* text, const char16_t* params, const char16_t* term,
                    CArray<char16_t>* dest) {
    const char16_t* p = text;
    for (;;) {
        // Template texts come from files: a word below the character range would break the
        // coded string, so it becomes a control character that the finished text is refused
        // for.
        for (; *p && *p != u'%'; ++p)
            dest->Add(*p < STRING_CHAR_FIRST ? TEXT_TEMPLATE_BAD_CHAR : *p);
        if (!*p)
            return;
        ++p; // past the percent sign
        // A doubled percent sign stands for one: "100%% sure" becomes "100% sure".
        if (*p == u'%') {
            dest->Add(u'%');
            ++p;
            continue;
        }
        const uint32_t hash = StrHashI(p, 5);
        const char16_t* close = p;
        while (*close && *close != u'%')
            ++close;
        // An unclosed placeholder drops the rest of the template; what was written before it
        // stays.
        if (!*close)
            return;
        // An unknown name writes nothing but is still consumed through its closing percent sign,
        // so "%x%y" gives "y".
        if (const uint32_t kind = PlaceholderKind(hash))
            WriteParam(dest, params, term, kind);
        p = close + 1;
    }
}

// ---------------------------------------------------------------------------------------------
// Substitution

struct ItemFlags {
    // No id item is left in the nested sequences.
    bool ready;
    // At least one directly nested item was replaced in this pass.
    bool substituted;
};

// The end lies past the closing TERM_INTERMEDIATE, so that word is copied too and callers must not
// add another.
const char16_t* CopyLiteral(const char16_t* data, const char16_t* term, CArray<char16_t>* dest) {
    const char16_t* end = SkipLiteral(data, term);
    dest->AddArray(data, unsigned(end - data));
    return end;
}

// Copies one sequence to dest and replaces the ready items of id s on the way. The parent flags
// belong to the item whose parameter holds this sequence; the outermost call passes null.
const char16_t* SubstituteSequence(const char16_t* data, const char16_t* term, uint32_t s,
                                   const char16_t* text, CArray<char16_t>* dest,
                                   CArray<uint32_t>* ids, ItemFlags* parent) {
    for (;;) {
        PARSE_CHECK(data < term, "data < term");
        const char16_t w = *data;
        if (w == TERM_INTERMEDIATE) {
            dest->Add(TERM_INTERMEDIATE);
            return data + 1;
        }
        if (w == TERM_FINAL) {
            PARSE_CHECK(data + 1 == term, "data + 1 == term");
            dest->Add(TERM_FINAL);
            return term;
        }
        if (w == CONCAT_LITERAL) {
            dest->Add(CONCAT_LITERAL);
            data = CopyLiteral(data + 1, term, dest);
            continue;
        }
        // Taken before the optional CONCAT_CODED so that an item which stays is copied with it. A
        // replaced item loses that word, as CONCAT_LITERAL takes its place.
        const char16_t* itemStart = data;
        if (w == CONCAT_CODED)
            ++data;
        const uint32_t id = ReadIdAndKey(data, term, nullptr);
        const char16_t* params = data;
        // An item with the right id but an unready parameter is kept in this pass. If id 5 holds
        // another id 5 and s is 5, the inner one is replaced and the outer one goes to ids, ready
        // for a further pass.
        if (id == s && ParamsReady(params, term)) {
            dest->Add(CONCAT_LITERAL);
            FormatTemplate(text, params, term, dest);
            dest->Add(TERM_INTERMEDIATE);
            data = SkipParams(params, term);
            if (parent)
                parent->substituted = true;
            continue;
        }
        // An item that stays blocks its parent; a replaced one does not, because it is literal
        // text now.
        if (parent)
            parent->ready = false;
        // Copying the words themselves, not the parsed id, keeps the key in the output.
        dest->AddArray(itemStart, unsigned(params - itemStart));
        ItemFlags own = {true, false};
        for (;;) {
            PARSE_CHECK(data < term, "data < term");
            const char16_t p = *data;
            if (p <= CONCAT_LITERAL)
                break;
            PARSE_CHECK(TextIsParam(p), "IsParam(data)");
            const uint32_t kind = TextParamKind(p);
            dest->Add(p);
            ++data;
            if (TextIsParamSegment(kind)) {
                data = SubstituteSequence(data, term, s, text, dest, ids, &own);
            } else if (TextIsParamLiteral(kind)) {
                data = CopyLiteral(data, term, dest);
            } else {
                const char16_t* value = data;
                ReadValue(data, term);
                dest->AddArray(value, unsigned(data - value));
            }
        }
        // Both flags are needed. With ids 6 and 7 nested in 5, replacing 6 leaves ready false
        // because of 7; replacing 7 in a later pass makes both true and reports 5. Without the
        // second flag, an item that was ready before the pass would be reported again.
        if (own.ready && own.substituted)
            ids->Add(id);
    }
}

// ---------------------------------------------------------------------------------------------
// Resolving reference parameters

const char16_t* ResolveSequence(const char16_t* data, const char16_t* term, uint32_t first,
                                uint32_t last, TextResolveProc resolver, CArray<char16_t>* dest) {
    for (;;) {
        PARSE_CHECK(data < term, "data < term");
        const char16_t w = *data;
        // The final word needs no position test here: TextResolveParams puts term just past the
        // first zero word.
        if (w == TERM_INTERMEDIATE || w == TERM_FINAL) {
            dest->Add(w);
            return data + 1;
        }
        if (w == CONCAT_LITERAL) {
            dest->Add(CONCAT_LITERAL);
            data = CopyLiteral(data + 1, term, dest);
            continue;
        }
        const char16_t* itemStart = data;
        if (w == CONCAT_CODED)
            ++data;
        ReadIdAndKey(data, term, nullptr);
        dest->AddArray(itemStart, unsigned(data - itemStart));
        for (;;) {
            PARSE_CHECK(data < term, "data < term");
            const char16_t p = *data;
            if (p <= CONCAT_LITERAL)
                break;
            PARSE_CHECK(TextIsParam(p), "IsParam(data)");
            const uint32_t kind = TextParamKind(p);
            ++data;
            // Literal and nested kinds hold no value to resolve, so they are copied even when the
            // range covers them.
            if (kind >= first && kind <= last && !TextIsParamSegment(kind) &&
                !TextIsParamLiteral(kind)) {
                const uint32_t value = uint32_t(ReadValue(data, term));
                if (const char16_t* result = resolver(value)) {
                    // The distance from first picks the slot, so the first kind of the range ends
                    // up in the first string placeholder, whether it becomes a nested string or an
                    // empty literal.
                    dest->Add(char16_t(WORD_VALUE_BASE + TEXT_PARAM_CODED1 + (kind - first)));
                    // StrLen leaves out the result's own final word. The TERM_INTERMEDIATE added
                    // below closes the nested sequence instead, or the empty literal after a null
                    // result.
                    dest->AddArray(result, StrLen(result));
                } else {
                    dest->Add(char16_t(WORD_VALUE_BASE + TEXT_PARAM_LITERAL1 + (kind - first)));
                }
                dest->Add(TERM_INTERMEDIATE);
                continue;
            }
            dest->Add(p);
            if (TextIsParamSegment(kind)) {
                data = ResolveSequence(data, term, first, last, resolver, dest);
            } else if (TextIsParamLiteral(kind)) {
                data = CopyLiteral(data, term, dest);
            } else {
                const char16_t* value = data;
                ReadValue(data, term);
                dest->AddArray(value, unsigned(data - value));
            }
        }
    }
}

} // namespace

bool TextParserCollectIds(const char16_t* data, const char16_t* term, CArray<uint32_t>* ids) {
    CParserDebugScope scope(data, term);
    // The flag is shared through the context and may still be set from an earlier walk.
    TextGetContext()->parserFailed = false;
    CollectSequence(data, term, ids, nullptr);
    return !TextGetContext()->parserFailed;
}

bool TextParserFindKey(const char16_t* data, const char16_t* term, uint32_t id, uint64_t* key) {
    CParserDebugScope scope(data, term);
    TextGetContext()->parserFailed = false;
    FindKeySequence(data, term, id, key);
    return !TextGetContext()->parserFailed;
}

// Output is appended to dest and ids, so a caller that chains passes starts each one with an empty
// dest.
bool TextParserSubstitute(const char16_t* data, const char16_t* term, uint32_t id,
                          const char16_t* text, CArray<char16_t>* dest, CArray<uint32_t>* ids) {
    CParserDebugScope scope(data, term);
    TextContext* context = TextGetContext();
    context->parserDebugSubstituteId = id;
    context->parserDebugSubstituteText = text;
    context->parserFailed = false;
    SubstituteSequence(data, term, id, text, dest, ids, nullptr);
    return !context->parserFailed;
}

const char16_t* TextResolveParams(const char16_t* coded, uint32_t firstKind, uint32_t lastKind,
                                  TextResolveProc resolver) {
    ASSERTMSG(resolver, "resolver");
    // The distance from firstKind is added to TEXT_PARAM_CODED1 and TEXT_PARAM_LITERAL1. With
    // three slots for literals, a wider range would spill into other kinds.
    ASSERTMSG(firstKind <= lastKind && lastKind <= TEXT_PARAM_REF3 &&
                  lastKind - firstKind < TEXT_PARAM_LITERAL3 - TEXT_PARAM_LITERAL1 + 1,
              "firstKind <= lastKind");
    CArray<char16_t>* dest = TextTakeScratchBuffer();
    if (TextValidateCoded(coded)) {
        const char16_t* term = coded + StrLen(coded) + 1;
        // No debug scope here: the resolver may encode, and encoding validates.
        TextGetContext()->parserFailed = false;
        ResolveSequence(coded, term, firstKind, lastKind, resolver, dest);
        // The resolver's words were copied unchecked, so the whole output is validated; a check
        // that stops before the end means that a result broke the string.
        if (!TextGetContext()->parserFailed &&
            CParser::Validate(dest->Ptr(), dest->End(), false) == dest->End())
            return dest->Ptr();
    }
    // Drops the partial output and writes id 0 instead, the words 0x0100 and 0.
    dest->SetCount(0);
    TextWriteValue(dest, 0);
    dest->Add(TERM_FINAL);
    return dest->Ptr();
}
