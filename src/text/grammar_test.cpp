/*
 * Runs TextFixupApply on short tagged texts and compares what comes out with the wanted text. Fix
 * wraps a plain text in the coded source form and takes the terminator off the output, and Check
 * sends a table of rows through Fix. In the rows, an article tag takes its form from the tags and
 * letters that follow it, while plural endings and Korean particles depend on what stands before
 * them. Separate tests cover unknown tags and whole-word replacement.
 */
#include "text/grammar.h"

#include <gtest/gtest.h>

#include <string>

#include "base/rtl/log.h"
#include "text/coded.h"
#include "text/text_test_util.h"

namespace {

// Texts with these hashes stand for tags whose own spelling does not matter here.
#define TAG_ARTICLE_A u"[proper]"
// Drops the article before the noun: "[the] [u]Bob" gives "Bob". TAG_ARTICLE_A does so in English
// too, but in French, German and Spanish it turns an indefinite article into the definite one.
#define TAG_ARTICLE_B u"[u]"
#define TAG_FORM_BASE u"[5lce86]"
#define TAG_CLOSE_BRACKET u"[vqn2iz]"

using TextGrammarTest = TextContextTest;

// Makes the text a single literal item, so brackets and backslashes in it reach the fix-up pass
// unchanged.
std::u16string Fix(uint32_t language, const std::u16string& text, uint32_t gender = 0) {
    std::u16string source;
    source += CONCAT_LITERAL;
    source += text;
    source += TERM_INTERMEDIATE;
    CArray<char16_t> dest(16);
    TextFixupApply(&dest, source.c_str(), language, gender);
    EXPECT_TRUE(dest.Count() && !*dest.Top());
    // The count includes the terminating 0, which is left out of the returned string.
    return std::u16string(dest.Ptr(), dest.Count() - 1);
}

struct Case {
    // The tables pair 0 with English, 1 with Korean, 2 with French, 3 with German, 4 with Italian
    // and 5 with Spanish.
    uint32_t language;
    const char16_t* text;
    const char16_t* result;
};

// Rows run with gender 0. A mismatch is reported by row index, counted from 0, and the remaining
// rows still run.
void Check(const Case* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const std::u16string got = Fix(cases[i].language, cases[i].text);
        EXPECT_TRUE(got == cases[i].result) << "case " << i;
    }
}

TEST_F(TextGrammarTest, English) {
    // "an" goes by the next word's start, so 8 takes "an" and markup such as <b> is passed over.
    // With no word to look at, the result is "a(n)". An ending such as [s] needs a plural number
    // before it.
    const Case cases[] = {
        {0, u"[an] apple", u"an apple"},
        {0, u"[an] 8-ball", u"an 8-ball"},
        {0, u"[an] pear", u"a pear"},
        {0, u"[an] Orange", u"an Orange"},
        {0, u"Take [an]", u"Take a(n)"},
        {0, u"[the] " TAG_ARTICLE_B u"Bob", u"Bob"},
        {0, u"[an] " TAG_ARTICLE_A u"Bob", u"Bob"},
        {0, u"[the] sword", u"the sword"},
        {0, u"5[plur] sword[s]", u"5 swords"},
        {0, u"1[sing] sword[s]", u"1 sword"},
        {0, u"sword[s]", u"sword"},
        {0, u"1[sep]234", u"1,234"},
        {0, u"[nosep]1[sep]234", u"1234"},
        {3, u"1[sep]234", u"1.234"},
        {6, u"1[sep]234", u"1,234"},
        {3, u"[the] Tor", u"the Tor"}, // found among the English rows
        {0, u"[an][the]", u"a(n)the"},
        {0, u"a\\[s\\] b", u"a[s] b"},
        {0, u"x\\\\y", u"x\\y"},
        {0, u"<b>[an] apple</b>", u"<b>an apple</b>"},
        {0, u"a" TAG_CLOSE_BRACKET u"b", u"a]b"},
        {0, u"Fin[]", u"Fin[]"},
    };
    Check(cases, std::size(cases));
}

TEST_F(TextGrammarTest, UnknownTagIsLoggedAndKept) {
    LogReader* reader = LogOpen(0);
    EXPECT_TRUE(Fix(0, u"a [zzz] b") == u"a [zzz] b");
    uint32_t severity;
    const char16_t* text = LogReadNext(reader, &severity);
    ASSERT_TRUE(text);
    // rfind with position 0 can match only at the start, so this checks a prefix and leaves the
    // hash digits after it open.
    EXPECT_EQ(std::u16string(text).rfind(u"Invalid text fixup [zzz] hash ", 0), 0u);
    EXPECT_EQ(severity, LOG_ERROR);
    text = LogReadNext(reader, &severity);
    ASSERT_TRUE(text);
    EXPECT_EQ(std::u16string(text).rfind(u"in text string \"", 0), 0u);
    LogClose(reader);
}

TEST_F(TextGrammarTest, GenderAndPluralReplacements) {
    // Gender replacement: the word before the tag becomes the quoted text.
    EXPECT_TRUE(Fix(0, u"actor[f:\"actress\"] here", 0) == u"actor here");
    // Gender 1 picks the f: text; with gender 0 the tag vanishes and "actor" stays.
    EXPECT_TRUE(Fix(0, u"actor[f:\"actress\"] here", 1) == u"actress here");
    // The tag before the word keeps the base form even though gender 1 would replace it.
    EXPECT_TRUE(Fix(0, TAG_FORM_BASE u"actor[f:\"actress\"]", 1) == u"actor");
    // Plural replacement after a plural number.
    EXPECT_TRUE(Fix(0, u"2[plur] mouse[pl:\"mice\"]") == u"2 mice");
    EXPECT_TRUE(Fix(0, u"1[sing] mouse[pl:\"mice\"]") == u"1 mouse");
    // Only a quoted argument replaces; an empty one removes the word.
    EXPECT_TRUE(Fix(0, u"actor[f:\"\"]!", 1) == u"!");
    // A lone quote mark holds no quoted text, so the word stays although the number is plural.
    EXPECT_TRUE(Fix(0, u"2[plur] sheep[\"]", 0) == u"2 sheep");
    // Without a prefix the quoted text acts as the plural form, just as with pl:.
    EXPECT_TRUE(Fix(0, u"2[plur] mouse[\"mice\"]", 0) == u"2 mice");
    EXPECT_TRUE(Fix(0, u"1[sing] mouse[\"mice\"]", 0) == u"1 mouse");
}

TEST_F(TextGrammarTest, French) {
    // Before a vowel [le] elides and swallows the space, so no gender tag is needed; before a
    // consonant without one, both forms appear. cheval[al] swaps the ending "al" for "aux".
    const Case cases[] = {
        {2, u"[le] arbre", u"l'arbre"},
        {2, u"[le] [f]maison", u"la maison"},
        {2, u"[le] [m]chat", u"le chat"},
        {2, u"[le] X", u"le(la) X"},
        {2, u"[un] [p]chats", u"des chats"},
        {2, u"[un] [f]pomme", u"une pomme"},
        {2, u"[un] X", u"un(e) X"},
        {2, u"[le] " TAG_ARTICLE_B u"Paris", u"Paris"},
        {2, u"[un] " TAG_ARTICLE_A u"[f]reine", u"la reine"},
        {2, u"2[plur] cheval[al]", u"2 chevaux"},
        {2, u"2[plur] jeu[x]", u"2 jeux"},
        {2, u"1[sing] jeu[x]", u"1 jeu"},
        {2, u"1[sep]000", u"1.000"},
    };
    Check(cases, std::size(cases));
}

TEST_F(TextGrammarTest, German) {
    // The article tag carries the case and the noun's tag the gender, so [dem] with [f] gives
    // "der". In [pm] the plural outweighs the gender, and before a number [ein] disappears.
    const Case cases[] = {
        {3, u"[den] [f]Frau", u"die Frau"},
        {3, u"[einen] [n]Schwert", u"ein Schwert"},
        {3, u"[ein] 5[plur] Schwert[er]", u"5 Schwerter"},
        {3, u"[der] [m]Mann", u"der Mann"},
        {3, u"[dem] [f]Frau", u"der Frau"},
        {3, u"[des] [pm]Manns", u"der Manns"},
        {3, u"[der] [p]Leute", u"die Leute"},
        {3, u"[ein] " TAG_ARTICLE_A u"[n]Haus", u"das Haus"},
        {3, u"[einem] [f]Frau", u"einer Frau"},
        {3, u"[der] " TAG_ARTICLE_B u"Tor", u"Tor"},
        {3, u"2[plur] Tag[e]", u"2 Tage"},
        {3, u"2[plur] Frau[en]", u"2 Frauen"},
    };
    Check(cases, std::size(cases));
}

TEST_F(TextGrammarTest, Italian) {
    // The ending replaces the word's last letter: cuoco[hi] loses its "o" and gains "hi", and [_]
    // only removes the letter. An ending with a letter right after it, as in libr[i]o, is dropped.
    // Masculine articles also go by the first letters, as with z, gn and iu.
    const Case cases[] = {
        {4, u"[il] [m]zaino", u"lo zaino"},
        {4, u"[il] [m]albero", u"l'albero"},
        {4, u"[il] [pm]albero", u"gli albero"},
        {4, u"[un] [f]amica", u"un'amica"},
        {4, u"[il] [m]libro", u"il libro"},
        {4, u"[il] [f]casa", u"la casa"},
        {4, u"[un] [m]gnomo", u"uno gnomo"},
        {4, u"[un] [m]iuta", u"uno iuta"},
        {4, u"[il] [pf]case", u"le case"},
        {4, u"[un] [pm]libri", u"dei libri"},
        {4, u"[il]", u""},
        {4, u"2[plur] libr[i]o", u"2 libro"},
        {4, u"2[plur] libro[i]", u"2 libri"},
        {4, u"2[plur] casa[e]", u"2 case"},
        {4, u"2[plur] cuoco[hi]", u"2 cuochi"},
        {4, u"2[plur] virt\u00f9[_]", u"2 virt"},
    };
    Check(cases, std::size(cases));
}

TEST_F(TextGrammarTest, Spanish) {
    // A plural comes either from the noun's own tag, as in [pf], or from a number between article
    // and noun, which makes [el] "los" while [m] still supplies the gender.
    const Case cases[] = {
        {5, u"[el] [pf]casa[s]", u"las casas"},
        {5, u"[el] [f]casa", u"la casa"},
        {5, u"[el] [m]perro", u"el perro"},
        {5, u"[el] 2[plur] [m]perro[s]", u"los 2 perros"},
        {5, u"[un] [pm]perro[s]", u"unos perros"},
        {5, u"[un] [f]casa", u"una casa"},
        {5, u"[un] " TAG_ARTICLE_A u"[f]casa", u"la casa"},
        {5, u"2[plur] flor[es]", u"2 flores"},
    };
    Check(cases, std::size(cases));
}

TEST_F(TextGrammarTest, Korean) {
    // Each tag holds the form used after a final consonant, then the one used after a vowel. In
    // Unicode, a Hangul syllable has no final consonant when its offset from AC00 divides by 28:
    // AC00 has offset 0, AC01 offset 1. Digits go by their Korean reading, and Latin letters or an
    // empty start give both forms.
    const Case cases[] = {
        {1, u"\uAC00[\uC774\uAC00]", u"\uAC00\uAC00"}, // no final consonant
        {1, u"\uAC01[\uC774\uAC00]", u"\uAC01\uC774"}, // final consonant
        {1, u"3[\uC744\uB97C]", u"3\uC744"},
        {1, u"2[\uC744\uB97C]", u"2\uB97C"},
        {1, u"Bob[\uC744\uB97C]", u"Bob\uC744(\uB97C)"},
        {1, u"[\uC740\uB294]", u"\uC740(\uB294)"},
        {1, u"\uAC00[\uACFC\uC640]", u"\uAC00\uC640"},
        {1, u"\uAC01[\uC73C\uB85C\uB85C]", u"\uAC01\uC73C\uB85C"},
        {1, u"\uAC00 [\uC73C\uB85C\uB85C]", u"\uAC00 \uB85C"},
    };
    Check(cases, std::size(cases));
}

} // namespace
