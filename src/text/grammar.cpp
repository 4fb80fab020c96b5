/*
 * Turns grammar tags in a localized string into articles, plural endings, particles and digit
 * separators, and appends the finished text to an output array. Split cuts the source into word,
 * tag, markup and other spans, Resolve attaches a table entry to each tag, and Write copies the
 * text and lets the entry's key and language decide what a tag becomes. Articles look ahead for
 * gender and number markers while endings look back, so the tags must be resolved before writing
 * starts. The span array is borrowed from the text context and reused from call to call.
 */
#include "text/grammar.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "text/text_local.h"

namespace {

// Tags known by their keys.
enum : uint32_t {
    // These are compared with the fixup field of a looked-up entry. A key alone can be ambiguous:
    // TAG_S is an ending in four languages, and TAG_N is both the neuter marker and a German
    // plural ending, so the entry's type and language matter too.
    TAG_FORM_BASE = 0x0477E01A,
    TAG_M = 0x0B81B762,
    TAG_ARTICLE_A = 0x0C5AEFEC,
    TAG_ARTICLE_B = 0x0EE05402,
    TAG_E = 0x0EE05432,
    TAG_KO_WA = 0x0F42F2A2,
    TAG_EINEM = 0x16B35BF5,
    TAG_PN = 0x1BFFDE88,
    TAG_PF = 0x25A194EB,
    TAG_DEN = 0x2BF9BD5E,
    TAG_AN = 0x2D1887E4,
    TAG_NOSEP = 0x2F8DE7BE,
    TAG_S = 0x33A5EAC2,
    TAG_IT_NONE = 0x37CA9163,
    TAG_F = 0x41CD9892,
    TAG_CLOSE_BRACKET = 0x45FB21B0,
    TAG_KO_NEUN = 0x46E6B73D,
    TAG_EN = 0x47988030,
    TAG_UN = 0x47988080,
    TAG_PLUR = 0x48D633B8,
    TAG_A = 0x5B0236BF,
    TAG_EINES = 0x5EAF9055,
    TAG_EL = 0x66DDF346,
    TAG_OPEN_BRACKET = 0x69D5F712,
    TAG_IT_HI = 0x6E0D3F25,
    TAG_I = 0x6F0D9D1D,
    TAG_KO_RO = 0x733972C1,
    TAG_ER = 0x7754090C,
    TAG_SEP = FIXUP_ESCAPE_AUTO_DIGIT_SEPARATOR,
    TAG_DER = 0x7A253792,
    TAG_FORM_ALT = 0x7E23DCAA,
    TAG_GENDER_REPLACE = 0x81FF8DB2,
    TAG_DES = 0x820B988D,
    TAG_EINEN = 0x86A175A2,
    TAG_N = 0x9BB7CEB3,
    TAG_SING = 0x9F439ECD,
    TAG_LE = 0x9FAFBBCC,
    TAG_P = 0x9FFDDB59,
    TAG_ES = 0xAF66AC63,
    TAG_EIN = 0xB3910700,
    TAG_THE = 0xC067241E,
    TAG_AL = 0xCFDDB272,
    TAG_PM = 0xD2D31168,
    TAG_DEM = 0xDBEFE72D,
    TAG_KO_GA = 0xE55CD33A,
    TAG_IL = 0xE7DD7DAA,
    TAG_PLURAL_REPLACE = 0xE87B47C7,
    TAG_PLURAL_REPLACE3 = 0xF327AD12,
    TAG_KO_REUL = 0xF29C088E,
    TAG_X = 0xF86832CC,
};

// The order is used in arithmetic: value % 3 drops the plural (PF 4 becomes F 1) and adding 3 to a
// singular makes it plural (M 0 becomes PM 3).
enum Gender : uint32_t { GENDER_M, GENDER_F, GENDER_N, GENDER_PM, GENDER_PF, GENDER_PN };

// What remains as word characters is digits, ASCII letters and everything from 0xC0 up, Hangul
// included. Apostrophes and hyphens therefore split words.
bool IsSeparator(char16_t c) {
    return c <= 0x2F || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0xBF);
}

bool IsWordChar(char16_t c) {
    return c != TERM_INTERMEDIATE && c != CONCAT_LITERAL && !IsSeparator(c);
}

// Serves one string: the span array must be empty at the start, and Run is meant to be called
// once, because Split appends to whatever spans are there.
class CFixup {
  public:
    CFixup(CArray<char16_t>* dest, const char16_t* source, uint32_t language, uint32_t gender,
           CArray<TextSpan>* spans)
        : m_dest(dest), m_src(source), m_language(language), m_gender(gender), m_spans(*spans) {}

    void Run() {
        Split();
        Resolve();
        Write();
    }

  private:
    // -----------------------------------------------------------------------------------------
    void Split() {
        // Set to 2 at a backslash and lowered at the next character, which leaves 1 there and 0
        // after it. So exactly one character is escaped, and the second of two backslashes does
        // not start a new escape.
        unsigned escape = 0;
        bool tagOpen = false;
        bool markupOpen = false;
        for (uint32_t i = 0; m_src[i]; ++i) {
            const char16_t c = m_src[i];
            uint32_t type;
            // Coded-string words are handled before the escape counter, so one standing between a
            // backslash and its character does not use up the escape.
            if (c == TERM_INTERMEDIATE || c == CONCAT_LITERAL) {
                type = SPAN_TYPE_OTHER;
            } else {
                if (escape)
                    --escape;
                if (c == u'\\') {
                    if (!escape)
                        escape = 2;
                    type = SPAN_TYPE_OTHER;
                } else if (escape) {
                    // An escaped character becomes OTHER even if it is a letter or bracket. That
                    // keeps it in the same span as its backslash, which PutResolved needs because
                    // it tracks escapes within one call.
                    type = SPAN_TYPE_OTHER;
                } else if (c == u'[') {
                    // Tested before the open-tag and markup states, so a bracket starts a tag
                    // inside markup too. The markup state survives the tag and continues after it.
                    type = SPAN_TYPE_FIXUP;
                    tagOpen = true;
                } else if (tagOpen) {
                    type = SPAN_TYPE_FIXUP;
                    if (c == u']')
                        tagOpen = false;
                } else if (c == u'<') {
                    type = SPAN_TYPE_MARKUP;
                    markupOpen = true;
                } else if (markupOpen) {
                    type = SPAN_TYPE_MARKUP;
                    if (c == u'>')
                        markupOpen = false;
                } else {
                    type = IsSeparator(c) ? SPAN_TYPE_OTHER : SPAN_TYPE_WORD;
                }
            }
            // Neighbouring characters of one type share a span, but an unescaped opening bracket
            // starts a new one, so that two adjacent tags stay separate. The end index is
            // inclusive.
            if (!m_spans.Count() || m_spans.Top()->spanType != type ||
                (c == u'[' && type == SPAN_TYPE_FIXUP))
                m_spans.Add(TextSpan{i, i, type, nullptr});
            else
                m_spans.Top()->end = i;
        }
    }

    // The hashed text of a tag span: [*first, *first + *count).
    void TagText(const TextSpan& span, uint32_t* first, uint32_t* count) const {
        // Leaves out the brackets: a tag of 5 characters at 0 to 4 gives first 1 and count 3. A
        // tag cut off by the end of the string has no closing bracket and keeps its last
        // character. An empty tag gives count 0.
        const uint32_t start = span.start + 1;
        const uint32_t end =
            m_src[span.end] == u']' && span.end > span.start ? span.end : span.end + 1;
        *first = start;
        *count = end > start ? end - start : 0;
    }

    uint32_t TagHash(const TextSpan& span) const {
        uint32_t first, count;
        TagText(span, &first, &count);
        if (!count)
            return 0;
        // With a quoted argument the hash stops after the first quote, so the key is the same
        // whatever the argument says. The search ends because the last character is known to be a
        // quote.
        if (count >= 2 && m_src[first + count - 1] == u'"') {
            uint32_t n = 0;
            while (m_src[first + n] != u'"')
                ++n;
            return StrHashI(m_src + first, n + 1);
        }
        return StrHashI(m_src + first, count);
    }

    void Resolve() {
        // 1 at the start of the string and after markup or other text, 0 directly after a word.
        // Tags leave it alone, so in a row of tags behind a word the later ones still count as
        // attached to it.
        uint32_t standalone = 1;
        for (TextSpan& span : m_spans) {
            if (span.spanType == SPAN_TYPE_WORD) {
                standalone = 0;
                continue;
            }
            if (span.spanType != SPAN_TYPE_FIXUP) {
                standalone = 1;
                continue;
            }
            const uint32_t hash = TagHash(span);
            const TextFixupEntry* entry = TextFixupLookup(hash, m_language, standalone);
            // The string's own language goes first, and language 0 serves as the fallback.
            if (!entry && m_language)
                entry = TextFixupLookup(hash, 0, standalone);
            if (!entry) {
                // Holds the start of the tag for the log: the size passed is at most 16, so a long
                // tag is cut.
                char16_t tag[16];
                const uint32_t chars = span.end - span.start + 1;
                StrCopy(tag, m_src + span.start, chars < 15 ? chars + 1 : 16);
                LogMsg(LOG_ERROR, "Invalid text fixup %S hash %u language %u position %u", tag,
                       hash, m_language, standalone);
                LogMsg(LOG_ERROR, "in text string \"%S\"", m_src);
                // From here on the tag is plain text: it is written with its brackets, and the
                // scans pass over it.
                span.spanType = SPAN_TYPE_OTHER;
                continue;
            }
            span.fixupData = entry;
        }
    }

    // -----------------------------------------------------------------------------------------
    // Scans

    const TextFixupEntry* TagAt(uint32_t i) const {
        // Null for anything but a tag, so the scans below can skip words, markup and other text
        // with one test.
        const TextSpan& span = m_spans[i];
        return span.spanType == SPAN_TYPE_FIXUP ? span.fixupData : nullptr;
    }

    // These end a scan: the markers beyond them belong to another phrase.
    static bool IsArticleOrBreak(const TextFixupEntry* e) {
        return e->type == FIXUP_TYPE_ARTICLE || e->type == FIXUP_TYPE_BREAK;
    }

    static bool IsMarker(const TextFixupEntry* e, uint32_t key) {
        return e->type == FIXUP_TYPE_MARKER && e->fixup == key;
    }

    // Returns -1 for tags that are not gender markers. The type is tested first because a plural
    // ending can have the same key as a marker.
    static int GenderOf(const TextFixupEntry* e) {
        if (e->type != FIXUP_TYPE_MARKER)
            return -1;
        switch (e->fixup) {
        case TAG_M:
            return GENDER_M;
        case TAG_F:
            return GENDER_F;
        case TAG_N:
            return GENDER_N;
        case TAG_PM:
            return GENDER_PM;
        case TAG_PF:
            return GENDER_PF;
        case TAG_PN:
            return GENDER_PN;
        default:
            return -1;
        }
    }

    // Looks from the tag to the next article or break, or to the end of the string.
    bool MarkerFollows(uint32_t at, uint32_t key) const {
        for (uint32_t i = at + 1; i < m_spans.Count(); ++i) {
            const TextFixupEntry* e = TagAt(i);
            if (!e)
                continue;
            if (IsArticleOrBreak(e))
                return false;
            if (IsMarker(e, key))
                return true;
        }
        return false;
    }

    bool NoArticle(uint32_t at) const {
        return MarkerFollows(at, TAG_ARTICLE_A) || MarkerFollows(at, TAG_ARTICLE_B);
    }

    // m, f or n.
    uint32_t ScanGender(uint32_t at) const {
        // The first gender marker wins and its number is dropped, so PF counts as F. Without one
        // the result is neuter, which the callers' tables use for an unknown gender as well.
        for (uint32_t i = at + 1; i < m_spans.Count(); ++i) {
            const TextFixupEntry* e = TagAt(i);
            if (!e)
                continue;
            if (IsArticleOrBreak(e))
                break;
            const int g = GenderOf(e);
            if (g >= 0)
                return uint32_t(g) % 3;
        }
        return GENDER_N;
    }

    bool StartsWithDigit(const TextSpan& span) const {
        return m_src[span.start] >= u'0' && m_src[span.start] <= u'9';
    }

    // The first gender marker wins, whereas of the number markers the last one wins. TAG_PLUR
    // counts just while no word has passed, and words starting with a digit are not counted, so a
    // number may stand before it.
    uint32_t ScanGenderAndNumber(uint32_t at) const {
        int gender = -1;
        bool plural = false;
        bool wordPassed = false;
        for (uint32_t i = at + 1; i < m_spans.Count(); ++i) {
            const TextSpan& span = m_spans[i];
            if (span.spanType == SPAN_TYPE_WORD) {
                if (!StartsWithDigit(span))
                    wordPassed = true;
                continue;
            }
            const TextFixupEntry* e = TagAt(i);
            if (!e)
                continue;
            if (IsArticleOrBreak(e))
                break;
            const int g = GenderOf(e);
            if (g >= 0 && gender < 0)
                gender = g;
            if (IsMarker(e, TAG_P) || (IsMarker(e, TAG_PLUR) && !wordPassed))
                plural = true;
            else if (IsMarker(e, TAG_SING))
                plural = false;
        }
        if (gender < 0)
            gender = GENDER_N;
        // A marker such as PM is plural already and must not be shifted again. F with a plural
        // marker gives 1 + 3 = PF.
        if (plural && gender < int(GENDER_PM))
            gender += 3;
        return uint32_t(gender);
    }

    // The first number marker that applies decides, unlike in ScanGenderAndNumber, where a later
    // one can override it. TAG_PLUR behind a non-numeric word is passed over and the scan goes on.
    bool PluralAfter(uint32_t at) const {
        bool wordPassed = false;
        for (uint32_t i = at + 1; i < m_spans.Count(); ++i) {
            const TextSpan& span = m_spans[i];
            if (span.spanType == SPAN_TYPE_WORD) {
                if (!StartsWithDigit(span))
                    wordPassed = true;
                continue;
            }
            const TextFixupEntry* e = TagAt(i);
            if (!e)
                continue;
            if (IsArticleOrBreak(e))
                return false;
            if (IsMarker(e, TAG_PN) || IsMarker(e, TAG_PF) || IsMarker(e, TAG_P) ||
                IsMarker(e, TAG_PM))
                return true;
            if (IsMarker(e, TAG_SING))
                return false;
            if (IsMarker(e, TAG_PLUR) && !wordPassed)
                return true;
        }
        return false;
    }

    // For endings, which follow the text that sets their number. The nearest marker decides, and
    // TAG_PLUR counts here without regard to words in between.
    bool PluralBefore(uint32_t at) const {
        // The index is tested before it is lowered, so the unsigned count stops at 0 and a tag at
        // index 0 scans nothing.
        for (uint32_t i = at; i-- > 0;) {
            const TextFixupEntry* e = TagAt(i);
            if (!e)
                continue;
            if (IsArticleOrBreak(e))
                return false;
            if (IsMarker(e, TAG_PN) || IsMarker(e, TAG_PF) || IsMarker(e, TAG_PLUR) ||
                IsMarker(e, TAG_P) || IsMarker(e, TAG_PM))
                return true;
            if (IsMarker(e, TAG_SING))
                return false;
        }
        return false;
    }

    // The first word span after the tag, or null.
    const TextSpan* NextWord(uint32_t at) const {
        for (uint32_t i = at + 1; i < m_spans.Count(); ++i)
            if (m_spans[i].spanType == SPAN_TYPE_WORD)
                return &m_spans[i];
        return nullptr;
    }

    // Gives the letter in lower case, or 0 when there is no word or it is too short. A one-letter
    // word thus has 0 as its second letter.
    char16_t NextWordChar(uint32_t at, unsigned index) const {
        const TextSpan* span = NextWord(at);
        if (!span || span->start + index > span->end)
            return 0;
        return CharToLower(m_src[span->start + index]);
    }

    // Reads the source and not the written text, and is not stopped by articles or breaks.
    char16_t PreviousWordChar(uint32_t at) const {
        for (uint32_t i = at; i-- > 0;)
            if (m_spans[i].spanType == SPAN_TYPE_WORD)
                return m_src[m_spans[i].end];
        return 0;
    }

    // Takes effect just when the very next span is other text that begins with a space. If another
    // tag follows directly, nothing is dropped.
    void DropFollowingSpace(uint32_t at) { m_dropSpaceSpan = at + 1; }

    // -----------------------------------------------------------------------------------------
    // Writing

    void Put(const char* text) {
        for (; *text; ++text)
            m_dest->Add(char16_t(uint8_t(*text)));
    }
    void Put(const char16_t* text) {
        for (; *text; ++text)
            m_dest->Add(*text);
    }

    // Characters of [first, end) without the coded-string words, escapes resolved.
    void PutResolved(uint32_t first, uint32_t end, bool dropSpace) {
        // Restarted on each call, which works because Split keeps a backslash and its character in
        // one span.
        bool escaped = false;
        for (uint32_t i = first; i < end; ++i) {
            const char16_t c = m_src[i];
            if (c == TERM_INTERMEDIATE || c == CONCAT_LITERAL)
                continue;
            if (dropSpace && i == first && c == u' ')
                continue;
            // The backslash is dropped and the next character is written as it stands, so two
            // backslashes give one.
            if (c == u'\\' && !escaped) {
                escaped = true;
                continue;
            }
            escaped = false;
            m_dest->Add(c);
        }
    }

    // Removes the word characters at the end of the written text, then writes the argument
    // between the name's quote and the quote before the closing bracket.
    void Replace(const TextSpan& span) {
        uint32_t first, count;
        TagText(span, &first, &count);
        // A tag that only hashes like a replacement may hold no quoted argument at all.
        if (count < 2 || m_src[first + count - 1] != u'"')
            return;
        // Stops at a separator or where this pass began writing. With "the waiter" written and
        // "waitress" as argument, "waiter" is removed and "the waitress" remains.
        while (m_dest->Count() > m_written && IsWordChar(*m_dest->Top()))
            m_dest->SetCount(m_dest->Count() - 1);
        const uint32_t last = first + count - 1; // the closing quote
        uint32_t quote = first;
        while (quote < last && m_src[quote] != u'"')
            ++quote;
        // With empty quotes the word is removed and nothing takes its place.
        if (quote + 1 < last)
            PutResolved(quote + 1, last, false);
    }

    bool ReplaceGender() const {
        // The first form marker anywhere in the string decides, even one after the replacement
        // tag. The gender passed in counts when there is none.
        for (const TextSpan& span : m_spans) {
            if (span.spanType != SPAN_TYPE_FIXUP || !span.fixupData)
                continue;
            if (IsMarker(span.fixupData, TAG_FORM_BASE))
                return false;
            if (IsMarker(span.fixupData, TAG_FORM_ALT))
                return true;
        }
        return m_gender == 1;
    }

    void Separator(uint32_t at) {
        // Walks back through the current number until other text such as a space. A break or
        // TAG_NOSEP on the way means that no separator is written.
        for (uint32_t i = at; i-- > 0;) {
            const TextSpan& span = m_spans[i];
            if (span.spanType == SPAN_TYPE_OTHER)
                break;
            const TextFixupEntry* e = TagAt(i);
            if (!e)
                continue;
            if (e->type == FIXUP_TYPE_BREAK || IsMarker(e, TAG_NOSEP))
                return;
        }
        // These are French, German, Italian and Spanish in the numbering that Write uses.
        const bool dot = m_language >= 2 && m_language <= 5;
        m_dest->Add(dot ? u'.' : u',');
    }

    void Write() {
        for (uint32_t i = 0; i < m_spans.Count(); ++i) {
            const TextSpan& span = m_spans[i];
            // Set by an article one span earlier, so it has to be read before this span is
            // written.
            const bool dropSpace = m_dropSpaceSpan == i;
            if (span.spanType != SPAN_TYPE_FIXUP) {
                PutResolved(span.start, span.end + 1,
                            dropSpace && span.spanType == SPAN_TYPE_OTHER);
                continue;
            }
            // Not null: Resolve has turned the tags without an entry into other text.
            const TextFixupEntry* e = span.fixupData;
            switch (e->fixup) {
            case TAG_CLOSE_BRACKET:
                Put("]");
                break;
            case TAG_OPEN_BRACKET:
                Put("[");
                break;
            case TAG_SEP:
                Separator(i);
                break;
            case TAG_GENDER_REPLACE:
                if (ReplaceGender())
                    Replace(span);
                break;
            case TAG_PLURAL_REPLACE:
            case TAG_PLURAL_REPLACE3:
                // The type is tested as well as the key, and the number comes from the markers
                // before the tag.
                if (e->type == FIXUP_TYPE_PLURAL && PluralBefore(i))
                    Replace(span);
                break;
            default:
                break;
            }
            // Goes by the entry's language and not by the string's, since an entry found through
            // the fallback may differ from it.
            switch (e->language) {
            case 0:
                English(i, e);
                break;
            case 1:
                Korean(i, e);
                break;
            case 2:
                French(i, e);
                break;
            case 3:
                German(i, e);
                break;
            case 4:
                Italian(i, e);
                break;
            case 5:
                Spanish(i, e);
                break;
            default:
                break;
            }
        }
        // The terminator is part of the array's count, so the caller gets a finished string.
        m_dest->Add(0);
    }

    // -----------------------------------------------------------------------------------------
    // Languages

    // Writes nothing and drops the following space when article marker B follows.
    bool NoArticleB(uint32_t at) {
        if (!MarkerFollows(at, TAG_ARTICLE_B))
            return false;
        DropFollowingSpace(at);
        return true;
    }

    void English(uint32_t at, const TextFixupEntry* e) {
        switch (e->fixup) {
        case TAG_AN: {
            // In English both article markers suppress the article. In the other languages with
            // articles, marker A asks for the definite form and marker B alone suppresses.
            if (NoArticle(at)) {
                DropFollowingSpace(at);
                return;
            }
            const TextSpan* word = NextWord(at);
            // Without a word to judge by, both forms are shown.
            if (!word) {
                Put("a(n)");
                return;
            }
            // Goes by the first letter as spelled. The digit 8 is included because it is read as
            // "eight".
            const char16_t c = CharToLower(m_src[word->start]);
            const bool vowel =
                c == u'a' || c == u'e' || c == u'i' || c == u'o' || c == u'u' || c == u'8';
            Put(vowel ? "an" : "a");
            return;
        }
        case TAG_THE:
            if (NoArticle(at)) {
                DropFollowingSpace(at);
                return;
            }
            Put("the");
            return;
        case TAG_S:
            if (PluralBefore(at))
                Put("s");
            return;
        default:
            return;
        }
    }

    void French(uint32_t at, const TextFixupEntry* e) {
        switch (e->fixup) {
        case TAG_UN:
            if (NoArticleB(at))
                return;
            // Tested before the number so that the definite article makes its own plural choice:
            // "les" and not "des".
            if (MarkerFollows(at, TAG_ARTICLE_A)) {
                FrenchDefinite(at);
                return;
            }
            if (PluralAfter(at)) {
                Put("des");
                return;
            }
            // The neuter form doubles as the answer when no gender marker was found.
            Put(ByGender(ScanGender(at), "un", "une", "un(e)"));
            return;
        case TAG_LE:
            if (NoArticleB(at))
                return;
            FrenchDefinite(at);
            return;
        case TAG_S:
            if (PluralBefore(at))
                Put("s");
            return;
        case TAG_X:
            if (PluralBefore(at))
                Put("x");
            return;
        case TAG_AL:
            // -al becomes -aux: the l goes, "ux" follows the a already written.
            if (PluralBefore(at) && m_dest->Count() > m_written && *m_dest->Top() == u'l') {
                m_dest->SetCount(m_dest->Count() - 1);
                Put("ux");
            }
            return;
        default:
            return;
        }
    }

    void FrenchDefinite(uint32_t at) {
        // Comes before the vowel test because "les" does not contract.
        if (PluralAfter(at)) {
            Put("les");
            return;
        }
        const char16_t c = NextWordChar(at, 0);
        // The contracted article joins the word, so the space between them goes: "l'" and "eau"
        // give "l'eau".
        if (c == u'a' || c == u'e' || c == u'i' || c == u'o' || c == u'u' || c == u'y') {
            Put("l'");
            DropFollowingSpace(at);
            return;
        }
        Put(ByGender(ScanGender(at), "le", "la", "le(la)"));
    }

    // Takes a singular gender as ScanGender returns it. A plural value would end up in the last
    // form.
    static const char* ByGender(uint32_t gender, const char* m, const char* f, const char* n) {
        return gender == GENDER_M ? m : gender == GENDER_F ? f : n;
    }

    // One row per case form. The plural is null for indefinite articles, so it must not be read
    // before the row is known to be definite.
    struct GermanArticle {
        uint32_t key;
        uint32_t definite; // the key of the definite article of the same case
        bool indefinite;
        const char* plural;
        const char* m;
        const char* f;
        const char* n;
    };

    // Null for tags that are not articles, such as markers, for which German then writes nothing.
    static const GermanArticle* FindGerman(uint32_t key) {
        static const GermanArticle articles[] = {
            {TAG_DER, TAG_DER, false, "die", "der", "die", "das"},
            {TAG_DEN, TAG_DEN, false, "die", "den", "die", "das"},
            {TAG_DEM, TAG_DEM, false, "den", "dem", "der", "dem"},
            {TAG_DES, TAG_DES, false, "der", "des", "der", "des"},
            {TAG_EIN, TAG_DER, true, nullptr, "ein", "eine", "ein"},
            {TAG_EINEN, TAG_DEN, true, nullptr, "einen", "eine", "ein"},
            {TAG_EINEM, TAG_DEM, true, nullptr, "einem", "einer", "einem"},
            {TAG_EINES, TAG_DES, true, nullptr, "eines", "einer", "eines"},
        };
        for (const GermanArticle& a : articles)
            if (a.key == key)
                return &a;
        return nullptr;
    }

    void German(uint32_t at, const TextFixupEntry* e) {
        // Endings are told apart by type first, since TAG_N would otherwise be mistaken for the
        // gender marker with the same key.
        if (e->type == FIXUP_TYPE_PLURAL) {
            if (!PluralBefore(at))
                return;
            switch (e->fixup) {
            case TAG_E:
                Put("e");
                break;
            case TAG_S:
                Put("s");
                break;
            case TAG_EN:
                Put("en");
                break;
            case TAG_ER:
                Put("er");
                break;
            case TAG_N:
                Put("n");
                break;
            default:
                break;
            }
            return;
        }
        const GermanArticle* article = FindGerman(e->fixup);
        if (!article || NoArticleB(at))
            return;
        if (article->indefinite) {
            // Switches to the definite article of the same case, whose row is in the table.
            // TAG_EINEM then uses the row of TAG_DEM, and the plural test below gives "den".
            if (MarkerFollows(at, TAG_ARTICLE_A)) {
                article = FindGerman(article->definite);
            } else if (PluralAfter(at)) {
                // An indefinite plural has no article, so its space goes too.
                DropFollowingSpace(at);
                return;
            }
        }
        if (!article->indefinite && PluralAfter(at)) {
            Put(article->plural);
            return;
        }
        Put(ByGender(ScanGender(at), article->m, article->f, article->n));
    }

    // Matches lower case, with the plain, grave and diaeresis forms. ItalianClass passes lowered
    // letters, while the plural branch passes the written letter, so a capital vowel at the end is
    // left alone.
    static bool ItalianVowel(char16_t c) {
        switch (c) {
        case u'a':
        case 0xE0:
        case 0xE4:
        case u'e':
        case 0xE8:
        case 0xEB:
        case u'i':
        case 0xEC:
        case 0xEF:
        case u'o':
        case 0xF2:
        case 0xF6:
        case u'u':
        case 0xF9:
        case 0xFC:
            return true;
        default:
            return false;
        }
    }

    // Sorts the next word by how it begins: 0 for an ordinary consonant ("libro"), 1 for a vowel
    // that contracts ("amico"), 2 for sounds that take "lo" and "uno" ("gnomo", "zaino"), 3 for no
    // word. The first three index the form tables.
    uint32_t ItalianClass(uint32_t at) const {
        const char16_t c1 = NextWordChar(at, 0);
        if (!c1)
            return 3;
        const char16_t c2 = NextWordChar(at, 1);
        // An i before another vowel acts as a consonant and gives 2. Otherwise a vowel, h or y
        // gives 1.
        if (ItalianVowel(c1) || c1 == u'h' || c1 == u'y')
            return (c1 == u'i' || c1 == 0xEC || c1 == 0xEF) && ItalianVowel(c2) ? 2 : 1;
        if ((c1 == u'g' && c2 == u'n') || (c1 == u'p' && (c2 == u'n' || c2 == u's')) ||
            (c1 == u's' && !ItalianVowel(c2)) || c1 == u'x' || c1 == u'z')
            return 2;
        return 0;
    }

    void Italian(uint32_t at, const TextFixupEntry* e) {
        if (e->type == FIXUP_TYPE_PLURAL) {
            // Checks that this pass has written something before looking at the last character.
            if (!PluralBefore(at) || m_dest->Count() <= m_written || !ItalianVowel(*m_dest->Top()))
                return;
            // The ending replaces the final vowel: "libro" with TAG_I becomes "libri", and "lago"
            // with TAG_IT_HI becomes "laghi".
            m_dest->SetCount(m_dest->Count() - 1);
            switch (e->fixup) {
            case TAG_E:
                Put("e");
                break;
            case TAG_A:
                Put("a");
                break;
            case TAG_I:
                Put("i");
                break;
            case TAG_IT_HI:
                Put("hi");
                break;
            default:
                break;
            }
            return;
        }
        if (e->fixup != TAG_IL && e->fixup != TAG_UN)
            return;
        if (NoArticleB(at))
            return;
        const uint32_t cls = ItalianClass(at);
        // Must return before the lookup, as the tables have three rows. The space after the tag
        // stays.
        if (cls == 3)
            return;
        const bool definite = e->fixup == TAG_IL || MarkerFollows(at, TAG_ARTICLE_A);
        const uint32_t g = ScanGenderAndNumber(at);
        // The last field serves the masculine and neuter singular as well as PN.
        struct Forms {
            const char* f;
            const char* pm;
            const char* pf;
            const char* other;
        };
        static const Forms il[3] = {
            {"la", "i", "le", "il"}, {"l'", "gli", "le", "l'"}, {"la", "gli", "le", "lo"}};
        static const Forms un[3] = {{"una", "dei", "delle", "un"},
                                    {"un'", "degli", "delle", "un"},
                                    {"una", "degli", "delle", "uno"}};
        // A feminine word of class 1 gets "l'" or "un'", and a masculine one of class 2 gets "lo"
        // or "uno".
        const Forms& forms = definite ? il[cls] : un[cls];
        const char* text = g == GENDER_F    ? forms.f
                           : g == GENDER_PM ? forms.pm
                           : g == GENDER_PF ? forms.pf
                                            : forms.other;
        Put(text);
        const unsigned len = unsigned(__builtin_strlen(text));
        // Forms ending in an apostrophe join the next word. The strings are not empty, so the
        // index is valid.
        if (text[len - 1] == '\'')
            DropFollowingSpace(at);
    }

    void Spanish(uint32_t at, const TextFixupEntry* e) {
        switch (e->fixup) {
        case TAG_UN:
        case TAG_EL: {
            if (NoArticleB(at))
                return;
            // The same choice as in Italian, but the forms depend on gender and number alone, so
            // no following word is needed.
            const bool definite = e->fixup == TAG_EL || MarkerFollows(at, TAG_ARTICLE_A);
            const uint32_t g = ScanGenderAndNumber(at);
            if (definite)
                Put(g == GENDER_PF ? "las" : g == GENDER_F ? "la" : g == GENDER_PM ? "los" : "el");
            else
                Put(g == GENDER_PF   ? "unas"
                    : g == GENDER_F  ? "una"
                    : g == GENDER_PM ? "unos"
                                     : "un");
            return;
        }
        case TAG_S:
            if (PluralBefore(at))
                Put("s");
            return;
        case TAG_ES:
            if (PluralBefore(at))
                Put("es");
            return;
        default:
            return;
        }
    }

    void Korean(uint32_t at, const TextFixupEntry* e) {
        const char16_t c = PreviousWordChar(at);
        // Stays -1 for Latin letters or when no word comes before, and the particle is then
        // written in a form that shows both variants.
        int sound = -1; // 0 consonant, 1 vowel
        // Hangul syllables are laid out in groups of 28 by final consonant, the first of each
        // group having none. U+AC00 gives remainder 0, a vowel ending; U+AC01 gives 1, a
        // consonant. For digits the spoken Korean name counts: 2, 4, 5 and 9 end in a vowel.
        if (c >= 0xAC00 && c <= 0xD7A3)
            sound = (c - 0xAC00) % 28 == 0 ? 1 : 0;
        else if (c >= u'0' && c <= u'9')
            sound = (c == u'2' || c == u'4' || c == u'5' || c == u'9') ? 1 : 0;
        // The order of the forms must match the values of sound, with the unknown case at index 2.
        struct Particle {
            uint32_t key;
            const char16_t* forms[3]; // consonant, vowel, unknown
        };
        static const Particle particles[] = {
            {TAG_KO_GA, {u"\uC774", u"\uAC00", u"\uC774(\uAC00)"}},
            {TAG_KO_NEUN, {u"\uC740", u"\uB294", u"\uC740(\uB294)"}},
            {TAG_KO_REUL, {u"\uC744", u"\uB97C", u"\uC744(\uB97C)"}},
            {TAG_KO_WA, {u"\uACFC", u"\uC640", u"\uACFC(\uC640)"}},
            {TAG_KO_RO, {u"\uC73C\uB85C", u"\uB85C", u"(\uC73C)\uB85C"}},
        };
        for (const Particle& p : particles)
            if (p.key == e->fixup)
                Put(p.forms[sound < 0 ? 2 : sound]);
    }

    // Has to stay above m_written, whose initializer reads the count through this pointer.
    CArray<char16_t>* m_dest;
    const char16_t* m_src;
    uint32_t m_language;
    uint32_t m_gender;
    CArray<TextSpan>& m_spans;
    // The text written before this pass began stays untouched by replacements.
    unsigned m_written = m_dest->Count();
    // Index of the span that loses its leading space. The start value matches no span.
    uint32_t m_dropSpaceSpan = UINT32_MAX;
};

} // namespace

// Appends to dest and ends it with a 0. Text already there is kept.
void TextFixupApply(CArray<char16_t>* dest, const char16_t* source, uint32_t language,
                    uint32_t gender) {
    ASSERTMSG(language < LANGUAGES, "language < LANGUAGES");
    TextContext* context = TextGetContext();
    // Split would extend a leftover last span instead of starting its own, so the array must be
    // empty. A nested call on the same context would overwrite the spans in use.
    context->m_spanArray.SetCount(0);
    CFixup(dest, source, language, gender, &context->m_spanArray).Run();
    // The spans index into this source and mean nothing once the call is over.
    context->m_spanArray.SetCount(0);
}
