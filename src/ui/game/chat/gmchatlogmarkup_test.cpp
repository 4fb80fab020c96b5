#include "ui/game/chat/gmchatlogmarkup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace gmchatlogmarkuptest {

// Codes starting with 'S' are skill templates, 'E' equipment, anything else no template.
uint32_t MarkupCodeType(const char16_t* code) {
    if (code[0] == u'S')
        return 0;
    if (code[0] == u'E')
        return 1;
    return 7;
}

// Censors "bad" and suppresses any text holding "HUSH".
void MarkupFilter(char16_t* text) {
    std::u16string s(text);
    if (s.find(u"HUSH") != std::u16string::npos) {
        text[0] = 0;
        return;
    }
    for (size_t at = s.find(u"bad"); at != std::u16string::npos; at = s.find(u"bad", at + 1))
        text[at] = text[at + 1] = text[at + 2] = u'-';
}

const GmChatLogMarkupProcs s_markupProcs = {
    .templateCodeType = MarkupCodeType,
    .filterText = MarkupFilter,
};
const char16_t* const s_disclaimers[GM_CHAT_LOG_TEMPLATE_TYPES] = {u"S!", u"E!"};

std::u16string Text(const CArray<char16_t>& out) {
    EXPECT_GT(out.Count(), 0u);
    EXPECT_EQ(out[out.Count() - 1], 0);
    return std::u16string(out.Ptr());
}

struct LinkSeen {
    uint32_t id, type;
    std::u16string code, name;
    bool operator==(const LinkSeen&) const = default;
};

std::vector<LinkSeen> Links(const GmChatLogLinks& links) {
    std::vector<LinkSeen> seen;
    CArray<char16_t> code, name;
    for (const GmChatLogLink& link : links.links) {
        links.CopyCode(link, &code);
        links.CopyName(link, &name);
        seen.push_back({link.linkId, link.templateType, code.Ptr(), name.Ptr()});
    }
    return seen;
}

} // namespace gmchatlogmarkuptest
} // namespace

using namespace gmchatlogmarkuptest;

TEST(GmChatLogMarkup, ParagraphsBecomeQuotedRuns) {
    struct Case {
        const char16_t* in;
        const char16_t* want;
    } cases[] = {
        {u"Guild: <quote>a<p>b", u"Guild: <quote=1>a<quote>b"},
        {u"<quote>one<p>two<p>three", u"<quote=3>one<quote=3>two<quote>three"},
        {u"<quote><p><p>", u"<quote=0><quote=0><quote>"},
        {u"<quote>no marks", u"<quote>no marks"},
        {u"no quote<p>here", u"no quote<p>here"},
        {u"x<quote>a<p", u"x<quote>a<p"},
        {u"", u""},
    };
    CArray<char16_t> out;
    for (const Case& c : cases) {
        GmChatLogMarkParagraphs(c.in, &out);
        EXPECT_EQ(Text(out), c.want);
    }
}

TEST(GmChatLogMarkup, TemplateLinksBecomeThreeAnchors) {
    struct Case {
        const char16_t* in;
        const char16_t* want;
        std::vector<LinkSeen> links;
    } cases[] = {
        {u"Me: <quote>see [Fire;Sabc] now",
         u"Me: <quote=4>see <a=2 color=@Quest>[S!</a><a=2 color=99><quote=4>Fire</a>"
         u"<a=2 color=@Quest>]</a><quote=4> now",
         {{2, 0, u"Sabc", u"Fire"}}},
        {u"<quote>[A;E1][B;S2]",
         u"<quote=0><a=2 color=@Quest>[E!</a><a=2 color=99><quote=1>A</a><a=2 color=@Quest>]</a>"
         u"<quote=0><a=3 color=@Quest>[S!</a><a=3 color=99><quote=1>B</a>"
         u"<a=3 color=@Quest>]</a><quote=0>",
         {{2, 1, u"E1", u"A"}, {3, 0, u"S2", u"B"}}},
        // A semicolon right after the bracket, or a bracket right after the semicolon: no link.
        {u"<quote>[;Sx] [a;]", u"<quote=10>[;Sx] [a;]", {}},
        // A code of no template ends the scan; what follows stays plain.
        {u"<quote>[a;Xy] [b;Sz]", u"<quote=13>[a;Xy] [b;Sz]", {}},
        {u"<quote>[a;Sy] [b;Xz] [c;Sw]",
         u"<quote=0><a=2 color=@Quest>[S!</a><a=2 color=99><quote=1>a</a>"
         u"<a=2 color=@Quest>]</a><quote=14> [b;Xz] [c;Sw]",
         {{2, 0, u"Sy", u"a"}}},
        // A name holds no bracket: the inner pair is the link.
        {u"<quote>[x [n;Sq]",
         u"<quote=3>[x <a=2 color=@Quest>[S!</a><a=2 color=99><quote=1>n</a>"
         u"<a=2 color=@Quest>]</a><quote=0>",
         {{2, 0, u"Sq", u"n"}}},
        // Unclosed brackets and a text without a player part.
        {u"<quote>[a;Sb", u"<quote=5>[a;Sb", {}},
        {u"System [a;Sb]", u"System [a;Sb]", {}},
        // The name is censored before it is measured; the whole line after.
        {u"<quote>bad [bad;Sb]",
         u"<quote=4>--- <a=2 color=@Quest>[S!</a><a=2 color=99><quote=3>---</a>"
         u"<a=2 color=@Quest>]</a><quote=0>",
         {{2, 0, u"Sb", u"---"}}},
        {u"<quote>HUSH [a;Sb]", u"", {{2, 0, u"Sb", u"a"}}},
    };
    CArray<char16_t> out;
    GmChatLogLinks links;
    for (const Case& c : cases) {
        GmChatLogMarkTemplateLinks(c.in, 99, s_disclaimers, s_markupProcs, &out, &links);
        EXPECT_EQ(Text(out), c.want) << std::string(c.in, c.in + std::u16string(c.in).size());
        EXPECT_EQ(Links(links), c.links);
    }
}

TEST(GmChatLogMarkup, LinesByCommType) {
    struct Case {
        uint32_t commType;
        const char16_t* in;
        const char16_t* want;
    } cases[] = {
        {0, u"<quote>a<p>b", u"<quote=5>a<p>b"},
        {11, u"<quote>a<p>b", u"<quote=1>a<quote=1>b"},
        // A "<quote>" typed inside an earlier paragraph stays inside its protected run.
        {11, u"<quote>a<quote><x><p>b", u"<quote=11>a<quote><x><quote=1>b"},
        {3, u"<quote>[a;Sb]", u"<quote>[a;Sb]"},
        {12, u"<quote>[a;Sb]", u"<quote>[a;Sb]"},
        {1, u"<quote>[a;Sb]",
         u"<quote=0><a=2 color=@Quest>[</a><a=2 color=5><quote=1>a</a><a=2 color=@Quest>]</a>"
         u"<quote=0>"},
    };
    CArray<char16_t> out;
    GmChatLogLinks links;
    const char16_t* const noDisclaimers[GM_CHAT_LOG_TEMPLATE_TYPES] = {nullptr, u""};
    for (const Case& c : cases) {
        GmChatLogMarkLine(c.in, c.commType, 5, noDisclaimers, s_markupProcs, &out, &links);
        EXPECT_EQ(Text(out), c.want) << c.commType;
    }
}

TEST(GmChatLogMarkup, LinkLookupIgnoresUnknownIds) {
    CArray<char16_t> out;
    GmChatLogLinks links;
    GmChatLogMarkTemplateLinks(u"<quote>[a;Sb]", 1, s_disclaimers, s_markupProcs, &out, &links);
    ASSERT_NE(links.Find(2), nullptr);
    EXPECT_EQ(links.Find(1), nullptr);
    EXPECT_EQ(links.Find(3), nullptr);
    // A link whose range lies outside the pool reads as an empty text.
    GmChatLogLink broken = {9, 0, 1000, 5, ~0u, 2};
    CArray<char16_t> text;
    links.CopyCode(broken, &text);
    EXPECT_EQ(std::u16string(text.Ptr()), u"");
    links.CopyName(broken, &text);
    EXPECT_EQ(std::u16string(text.Ptr()), u"");
}

namespace {
namespace gmchatlogmarkuptest {

// A word list that censors words which also spell the markup ("quote", "color", "Quest").
void MarkupWordFilter(char16_t* text) {
    std::u16string s(text);
    for (const std::u16string word : {u"quote", u"color", u"Quest"})
        for (size_t at = s.find(word); at != std::u16string::npos; at = s.find(word, at + 1))
            for (size_t i = 0; i < word.size(); ++i)
                text[at + i] = u'-';
}

} // namespace gmchatlogmarkuptest
} // namespace

TEST(GmChatLogMarkup, CensoredWordsNeverBreakTheMarkup) {
    struct Case {
        uint32_t commType;
        const char16_t* in;
        const char16_t* want;
    } cases[] = {
        // The player's own words are censored; the quoted runs and anchors stay whole, so
        // the typed "<a=1>" remains plain text.
        {0, u"<quote>quote<a=1>x [color;Sb]",
         u"<quote=12>-----<a=1>x <a=2 color=@Quest>[S!</a><a=2 color=7><quote=5>-----</a>"
         u"<a=2 color=@Quest>]</a><quote=0>"},
        {0, u"<quote>[a;Eb] Quest <b>",
         u"<quote=0><a=2 color=@Quest>[E!</a><a=2 color=7><quote=1>a</a>"
         u"<a=2 color=@Quest>]</a><quote=10> ----- <b>"},
        {11, u"<quote>x<p><img>quote",
         u"<quote=1>x<quote=10><img>-----"},
    };
    const GmChatLogMarkupProcs procs = {
        .templateCodeType = MarkupCodeType,
        .filterText = MarkupWordFilter,
    };
    CArray<char16_t> out;
    GmChatLogLinks links;
    for (const Case& c : cases) {
        GmChatLogMarkLine(c.in, c.commType, 7, s_disclaimers, procs, &out, &links);
        EXPECT_EQ(Text(out), c.want) << c.commType;
    }
}
