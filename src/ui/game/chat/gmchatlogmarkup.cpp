#include "ui/game/chat/gmchatlogmarkup.h"

#include "base/rtl/str.h"

namespace gmchatlogmarkup {

constexpr char16_t QUOTE[] = u"<quote>";
constexpr unsigned QUOTE_CHARS = 7;
constexpr char16_t PARAGRAPH[] = u"<p>";
constexpr unsigned PARAGRAPH_CHARS = 3;
constexpr uint32_t COMM_TYPE_PARAGRAPHS = 11;
constexpr uint32_t COMM_TYPE_NO_LINKS_A = 3;
constexpr uint32_t COMM_TYPE_NO_LINKS_B = 12;

// The first place of a pattern in [text, end), or end.
const char16_t* Find(const char16_t* text, const char16_t* end, const char16_t* pattern,
                     unsigned patternChars) {
    for (const char16_t* at = text; unsigned(end - at) >= patternChars; ++at) {
        unsigned i = 0;
        while (i < patternChars && at[i] == pattern[i])
            ++i;
        if (i == patternChars)
            return at;
    }
    return end;
}

const char16_t* FindChar(const char16_t* text, const char16_t* end, char16_t ch) {
    while (text < end && *text != ch)
        ++text;
    return text;
}

void AddText(CArray<char16_t>* out, const char16_t* text, const char16_t* end) {
    out->AddArray(text, unsigned(end - text));
}

void AddLiteral(CArray<char16_t>* out, const char16_t* text) {
    out->AddArray(text, StrLen(text));
}

void AddFormat(CArray<char16_t>* out, const char16_t* format, uint32_t a, uint32_t b = 0) {
    char16_t buffer[64];
    StrPrintf(buffer, 64, format, a, b);
    AddLiteral(out, buffer);
}

// Ranges [start, end) of the output that hold markup this pass wrote, as pairs.
using MarkupRanges = CArray<uint32_t>;

void KeepMarkup(MarkupRanges* kept, uint32_t start, uint32_t end) {
    if (!kept || start == end)
        return;
    kept->Add(start);
    kept->Add(end);
}

// "<quote=N>" and the N characters it protects.
void AddQuoted(CArray<char16_t>* out, const char16_t* text, const char16_t* end,
               MarkupRanges* kept = nullptr) {
    const uint32_t head = out->Count();
    AddFormat(out, u"<quote=%u>", unsigned(end - text));
    KeepMarkup(kept, head, out->Count());
    AddText(out, text, end);
}

// Censors a marked-up text in place. The filter sees the whole text, but a match that reaches
// into the markup this pass wrote (a censored word such as "quote") leaves the markup as it
// was: a broken "<quote=N>" would hand the player's text to the markup parser. A suppressed
// text stays empty.
void FilterKeepingMarkup(CArray<char16_t>* out, const MarkupRanges& kept,
                         void (*filterText)(char16_t*)) {
    CArray<char16_t> before(128);
    before.AddArray(out->Ptr(), out->Count());
    filterText(out->Ptr());
    if ((*out)[0] == 0)
        return;
    for (uint32_t i = 0; i + 1 < kept.Count(); i += 2)
        for (uint32_t at = kept[i]; at < kept[i + 1] && at < out->Count(); ++at)
            (*out)[at] = before[at];
}

void Terminate(CArray<char16_t>* out) {
    out->Add(0);
}

// The start of what the player typed: just after the first "<quote>"; null when there is none.
const char16_t* PlayerText(const char16_t* text, const char16_t* end) {
    const char16_t* quote = Find(text, end, QUOTE, QUOTE_CHARS);
    return quote == end ? nullptr : quote + QUOTE_CHARS;
}

void CopyPoolText(const CArray<char16_t>& pool, uint32_t start, uint32_t chars,
                  CArray<char16_t>* out) {
    out->Clear();
    if (start <= pool.Count() && chars <= pool.Count() - start)
        out->AddArray(pool.Ptr() + start, chars);
    out->Add(0);
}

// One bracketed "[name;code]" at or after from: the name and code ranges and the bracket ends.
struct Bracket {
    const char16_t* open;
    const char16_t* semicolon;
    const char16_t* close;
};

bool NextBracket(const char16_t* from, const char16_t* end, Bracket* found) {
    const char16_t* open = FindChar(from, end, u'[');
    while (open < end) {
        // A name or code holds no bracket: a second '[' starts the search again from there.
        const char16_t* at = open + 1;
        while (at < end && *at != u';' && *at != u'[' && *at != u']')
            ++at;
        if (at == end)
            return false;
        if (*at == u';' && at != open + 1) {
            const char16_t* close = at + 1;
            while (close < end && *close != u']' && *close != u'[')
                ++close;
            if (close == end)
                return false;
            if (*close == u']' && close != at + 1) {
                *found = {open, at, close};
                return true;
            }
            open = *close == u'[' ? close : FindChar(close + 1, end, u'[');
            continue;
        }
        open = *at == u'[' ? at : FindChar(at + 1, end, u'[');
    }
    return false;
}

} // namespace gmchatlogmarkup

using namespace gmchatlogmarkup;

const GmChatLogLink* GmChatLogLinks::Find(uint32_t linkId) const {
    for (const GmChatLogLink& link : links)
        if (link.linkId == linkId)
            return &link;
    return nullptr;
}

void GmChatLogLinks::CopyCode(const GmChatLogLink& link, CArray<char16_t>* out) const {
    CopyPoolText(pool, link.codeStart, link.codeChars, out);
}

void GmChatLogLinks::CopyName(const GmChatLogLink& link, CArray<char16_t>* out) const {
    CopyPoolText(pool, link.nameStart, link.nameChars, out);
}

namespace gmchatlogmarkup {

// The paragraph pass; the offset of the "<quote>" it wrote before the last piece, or ~0u when
// the text has no player part.
// kept, when given, receives the ranges of the markup the pass wrote.
unsigned MarkParagraphs(const char16_t* text, CArray<char16_t>* out,
                        MarkupRanges* kept = nullptr) {
    out->Clear();
    const char16_t* end = text + StrLen(text);
    const char16_t* rest = PlayerText(text, end);
    if (!rest) {
        AddText(out, text, end);
        Terminate(out);
        return ~0u;
    }
    AddText(out, text, rest - QUOTE_CHARS);
    for (;;) {
        const char16_t* mark = Find(rest, end, PARAGRAPH, PARAGRAPH_CHARS);
        if (mark == end)
            break;
        AddQuoted(out, rest, mark, kept);
        rest = mark + PARAGRAPH_CHARS;
    }
    const unsigned lastQuote = out->Count();
    AddLiteral(out, QUOTE);
    AddText(out, rest, end);
    Terminate(out);
    return lastQuote;
}

// The link pass over the player text that starts after the "<quote>" at quoteOffset. kept
// holds the ranges of markup an earlier pass wrote before quoteOffset; the filter keeps them.
void MarkTemplateLinks(const char16_t* text, unsigned quoteOffset, uint32_t channelColor,
                       const char16_t* const disclaimers[GM_CHAT_LOG_TEMPLATE_TYPES],
                       const GmChatLogMarkupProcs& procs, CArray<char16_t>* out,
                       GmChatLogLinks* links, MarkupRanges* kept);

} // namespace gmchatlogmarkup

void GmChatLogMarkParagraphs(const char16_t* text, CArray<char16_t>* out) {
    MarkParagraphs(text, out);
}

void GmChatLogMarkTemplateLinks(const char16_t* text, uint32_t channelColor,
                                const char16_t* const disclaimers[GM_CHAT_LOG_TEMPLATE_TYPES],
                                const GmChatLogMarkupProcs& procs, CArray<char16_t>* out,
                                GmChatLogLinks* links) {
    const char16_t* end = text + StrLen(text);
    const char16_t* rest = PlayerText(text, end);
    MarkupRanges kept(16);
    MarkTemplateLinks(text, rest ? unsigned(rest - QUOTE_CHARS - text) : ~0u, channelColor,
                      disclaimers, procs, out, links, &kept);
}

void gmchatlogmarkup::MarkTemplateLinks(
    const char16_t* text, unsigned quoteOffset, uint32_t channelColor,
    const char16_t* const disclaimers[GM_CHAT_LOG_TEMPLATE_TYPES],
    const GmChatLogMarkupProcs& procs, CArray<char16_t>* out, GmChatLogLinks* links,
    MarkupRanges* kept) {
    out->Clear();
    links->Clear();
    const char16_t* end = text + StrLen(text);
    if (quoteOffset == ~0u || quoteOffset > unsigned(end - text)) {
        AddText(out, text, end);
        Terminate(out);
        return;
    }
    const char16_t* rest = text + quoteOffset + QUOTE_CHARS;
    AddText(out, text, text + quoteOffset);
    uint32_t linkId = GM_CHAT_LOG_FIRST_TEMPLATE_LINK;
    CArray<char16_t> code(128);
    CArray<char16_t> name(128);
    Bracket bracket;
    while (NextBracket(rest, end, &bracket)) {
        code.Clear();
        AddText(&code, bracket.semicolon + 1, bracket.close);
        Terminate(&code);
        const uint32_t type = procs.templateCodeType(code.Ptr());
        if (type >= GM_CHAT_LOG_TEMPLATE_TYPES)
            break; // not a template: the rest stays plain quoted text
        name.Clear();
        AddText(&name, bracket.open + 1, bracket.semicolon);
        Terminate(&name);
        procs.filterText(name.Ptr());
        const unsigned nameChars = StrLen(name.Ptr());
        const char16_t* disclaimer = disclaimers[type] ? disclaimers[type] : u"";

        AddQuoted(out, rest, bracket.open, kept);
        const uint32_t anchorStart = out->Count();
        AddFormat(out, u"<a=%u color=@Quest>[", linkId);
        AddLiteral(out, disclaimer);
        AddLiteral(out, u"</a>");
        AddFormat(out, u"<a=%u color=%u>", linkId, channelColor);
        KeepMarkup(kept, anchorStart, out->Count());
        AddQuoted(out, name.Ptr(), name.Ptr() + nameChars, kept);
        const uint32_t closeStart = out->Count();
        AddLiteral(out, u"</a>");
        AddFormat(out, u"<a=%u color=@Quest>]</a>", linkId);
        KeepMarkup(kept, closeStart, out->Count());

        GmChatLogLink* link = links->links.New();
        link->linkId = linkId;
        link->templateType = type;
        link->codeStart = links->pool.Count();
        link->codeChars = code.Count() - 1;
        links->pool.AddArray(code.Ptr(), code.Count() - 1);
        link->nameStart = links->pool.Count();
        link->nameChars = nameChars;
        links->pool.AddArray(name.Ptr(), nameChars);
        ++linkId;
        rest = bracket.close + 1;
    }
    AddQuoted(out, rest, end, kept);
    Terminate(out);
    FilterKeepingMarkup(out, *kept, procs.filterText);
    out->Truncate(StrLen(out->Ptr()) + 1); // a suppressed line is empty
}

void GmChatLogMarkLine(const char16_t* text, uint32_t commType, uint32_t channelColor,
                       const char16_t* const disclaimers[GM_CHAT_LOG_TEMPLATE_TYPES],
                       const GmChatLogMarkupProcs& procs, CArray<char16_t>* out,
                       GmChatLogLinks* links) {
    links->Clear();
    CArray<char16_t> paragraphs(128);
    MarkupRanges kept(16);
    unsigned quoteOffset = ~0u;
    if (commType == COMM_TYPE_PARAGRAPHS) {
        // The links are looked for after the "<quote>" this pass wrote: one the player typed
        // inside an earlier paragraph lies in a protected run and must not split it.
        quoteOffset = MarkParagraphs(text, &paragraphs, &kept);
        text = paragraphs.Ptr();
    } else {
        const char16_t* end = text + StrLen(text);
        const char16_t* rest = PlayerText(text, end);
        quoteOffset = rest ? unsigned(rest - QUOTE_CHARS - text) : ~0u;
    }
    if (commType == COMM_TYPE_NO_LINKS_A || commType == COMM_TYPE_NO_LINKS_B) {
        out->Clear();
        AddLiteral(out, text);
        Terminate(out);
        return;
    }
    MarkTemplateLinks(text, quoteOffset, channelColor, disclaimers, procs, out, links, &kept);
}
