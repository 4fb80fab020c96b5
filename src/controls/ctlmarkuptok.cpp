/*
 * Turns four constant word lists of the markup language into token tables and hands out references
 * to them. CtlMarkupTokensInit builds the whole set once, and the four table accessors go through
 * Get, which asserts that the set exists. CtlMarkupTokensReset frees the set, so a reference taken
 * earlier must not be used after it, and Init has to run again before the next lookup.
 */
#include "controls/ctlmarkuptok.h"

#include "base/rtl/err.h"

#include <memory>

namespace {

constexpr TokenEntry ALIGN[] = {{u"center", 1}, {u"left", 2}, {u"right", 3}};

// The names include their "=", so a word matches only with the sign directly after it. The bare
// "=" serves a value attached to the tag itself, as in <a=7>.
constexpr TokenEntry ATTRIBUTES[] = {
    {u"halign=", 0},  {u"artSize=", 1},  {u"consumeV=", 2},   {u"fileId=", 3},
    {u"color=", 4},   {u"size=", 5},     {u"hoverColor=", 6}, {u"textFlow=", 7},
    {u"viewPos=", 8}, {u"viewSize=", 9}, {u"=", 10},          {u"text=", 11},
};

// "<brx" before "<br" before "<b": the longest tag sharing a prefix is listed first.
constexpr TokenEntry TAGS[] = {
    {u"<brx", 1},
    {u"<br", 0},
    {u"<img", 2},
    {u"<p", 3},
    {u"<quote", 4},
    {u"<a", CTL_MARKUP_TAG_OPEN + 5},
    {u"</a", CTL_MARKUP_TAG_CLOSE + 5},
    {u"<b", CTL_MARKUP_TAG_OPEN + 6},
    {u"</b", CTL_MARKUP_TAG_CLOSE + 6},
    {u"<c", CTL_MARKUP_TAG_OPEN + 7},
    {u"</c", CTL_MARKUP_TAG_CLOSE + 7},
    {u"<font", CTL_MARKUP_TAG_OPEN + 8},
    {u"</font", CTL_MARKUP_TAG_CLOSE + 8},
    {u"<indent", CTL_MARKUP_TAG_OPEN + 9},
    {u"</indent", CTL_MARKUP_TAG_CLOSE + 9},
    {u"<li", CTL_MARKUP_TAG_OPEN + 10},
    {u"</li", CTL_MARKUP_TAG_CLOSE + 10},
    {u"<u", CTL_MARKUP_TAG_OPEN + 11},
    {u"</u", CTL_MARKUP_TAG_CLOSE + 11},
    {u"<s", CTL_MARKUP_TAG_OPEN + 12},
    {u"</s", CTL_MARKUP_TAG_CLOSE + 12},
};

// Values are alpha, red, green, blue from the top byte down, all with full alpha. Several names
// may share a colour.
constexpr TokenEntry COLORS[] = {
    {u"CinName", 0xFFFFD373},       {u"ItemCommon", 0xFFFFFFFF}, {u"ItemEnhance", 0xFFA0F5F8},
    {u"ItemUncommon", 0xFFB38AEC},  {u"ItemRare", 0xFFFFD24F},   {u"ItemUnique", 0xFF00FF00},
    {u"ItemUniquePvp", 0xFFED1C24}, {u"ItemDull", 0xFFA0A0A0},   {u"ItemBasic", 0xFFFFFFFF},
    {u"ItemBonus", 0xFFA0F5F8},     {u"ItemAssign", 0xFF6CC16D}, {u"ItemCustom", 0xFFA0A0A0},
    {u"ItemRestrict", 0xFFF67D4D},  {u"ItemSell", 0xFFFFFF00},   {u"Label", 0xFFFFEAB8},
    {u"Quest", 0xFF00FF00},         {u"SkillDull", 0xFFA0A0A0},  {u"Warning", 0xFFED0002},
};

// One allocation for all four, so a single pointer tells whether they exist.
struct Tables {
    CTokenTable align, attributes, tags, colors;
};
std::unique_ptr<Tables> s_tables;

// The count comes from the array's type, so adding an entry needs no other change.
template <size_t N> void Build(CTokenTable* table, const TokenEntry (&entries)[N]) {
    table->Init(unsigned(N), entries);
}

// Reading the tables before the assembly built them is a programming error.
const Tables& Get() {
    ASSERTMSG(s_tables, "CtlMarkupTokensInit");
    return *s_tables;
}

} // namespace

void CtlMarkupTokensInit() {
    if (s_tables)
        return;
    // Filled in a local first, so s_tables does not point at a half-built set.
    auto tables = std::make_unique<Tables>();
    Build(&tables->align, ALIGN);
    Build(&tables->attributes, ATTRIBUTES);
    Build(&tables->tags, TAGS);
    Build(&tables->colors, COLORS);
    s_tables = std::move(tables);
}

void CtlMarkupTokensReset() {
    s_tables.reset();
}

bool CtlMarkupTokensReady() {
    return s_tables != nullptr;
}

const CTokenTable& CtlMarkupAlignTokens() {
    return Get().align;
}
const CTokenTable& CtlMarkupAttributeTokens() {
    return Get().attributes;
}
const CTokenTable& CtlMarkupTagTokens() {
    return Get().tags;
}
const CTokenTable& CtlMarkupColorTokens() {
    return Get().colors;
}
