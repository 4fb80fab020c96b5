/*
 * Turns an item's base name, type, flags and packed code words into coded texts for its name, its
 * single name and its description. Compose resets the composer, writes the fixed opening lines,
 * walks the code words run by run, adds the closing lines and then joins the pieces. Each line
 * gathers in m_line with its conditions in m_cond until Flush moves both into a description group,
 * while prefix, suffix, dye and colour marks wait in members for FinalName. The name and
 * description therefore have to be built last. The resulting pointers lead into the composer's own
 * buffers, so the next Compose on the same composer overwrites them. The functions at the end fill
 * the arguments from an item or a PvP record, or hand back texts already stored with the item.
 */
#include "game/item/itname.h"

#include <iterator>

#include "base/rtl/log.h"
#include "text/coded.h"
#include "const/const.h"
#include "const/consttext.h"
#include "game/item/itcli_local.h"

namespace {

// Parameter kinds of the coded-text encoder.
constexpr uint32_t NUM1 = TEXT_PARAM_NUM1;
constexpr uint32_t NUM2 = TEXT_PARAM_NUM1 + 1;
constexpr uint32_t LIT1 = TEXT_PARAM_LITERAL1;
constexpr uint32_t STR1 = TEXT_PARAM_CODED1;
constexpr uint32_t STR2 = TEXT_PARAM_CODED1 + 1;
constexpr uint32_t STR3 = TEXT_PARAM_CODED1 + 2;

// Text id put between two lines of a group and between two groups of the description.
constexpr uint32_t NAME_TEXT_NEWLINE = 2;
// One past the last damage kind the lookups accept, and also the mark in m_damage for "no damage
// kind seen yet".
constexpr uint32_t NAME_DAMAGE_NONE = 14;
constexpr uint32_t NAME_CHAR_KINDS = 12;
constexpr uint32_t NAME_CONDITIONS = 9;
constexpr uint32_t NAME_ITEM_TYPES = 46;

// Composer flags.
enum : uint32_t {
    // The flags from here to NAME_SHOW_USAGE are copied from the caller's name flags in Reset; the
    // later ones record what the walk over the item has met so far.
    NAME_COLORIZE = 0x1,
    NAME_REQ_COLOR = 0x2,
    NAME_FORCE_QUANTITY = 0x4,
    NAME_NO_ATTRIBUTES = 0x8,
    NAME_SHOW_PRICE = 0x10,
    NAME_SHOW_USAGE = 0x20,
    NAME_SKIP_CODE = 0x40,
    NAME_HAS_UPGRADE = 0x80,
    NAME_HAS_PREFIX = 0x100,
    NAME_HAS_SUFFIX = 0x200,
    // Marks that the pending conditions hold a requirement. Flush reads it to pick the condition
    // colour and clears it together with m_cond.
    NAME_LINE_REQ = 0x400,
    NAME_DYED = 0x800,
    // Set by code 587 after a prefix word. It gives the next damage line colour 2, and codes 584
    // and 634 clear it once that line is made.
    NAME_DAMAGE_PREFIX = 0x1000,
    // Set by Flush for any line of colour 2; FinalName then colours an otherwise unmarked name
    // with text 2367.
    NAME_RARE_LINE = 0x2000,
};

// Kinds of the attribute words right before the current word.
enum : uint32_t {
    // Run collects these bits over consecutive attribute words and clears them after the next
    // ordinary word, so a mark reaches just one ordinary word.
    NAME_PREV_PREFIX = 0x1,
    NAME_PREV_SUFFIX = 0x2,
    NAME_PREV_UPGRADE = 0x4,
};

// Indexed by m_colorCurr. Entry 2 is empty because colour 2 is a placeholder that Flush replaces
// with one of 3 to 7 before the lookup.
constexpr uint32_t s_colorText[9] = {2366, 2363, TEXTSTRS, 2364, 2370, 2368, 2371, 65820, 71727};

// One list shared by several codes, each with its own offset: 611 uses its number as it is, 615
// adds 2, 606 adds 3 and 609 adds 13. Moving an entry therefore changes the text of more than one
// code.
constexpr uint32_t s_numberList[18] = {TEXTSTRS, 2444,  2445,  2446,  2448,     2449,
                                       2450,     2447,  74690, 74699, TEXTSTRS, 84431,
                                       84432,    69416, 69417, 69418, 69419,    69420};

// Indexed by grade 1 to 3; entry 0 is just filler so that the grade can be used without
// subtracting.
constexpr uint32_t s_gradeText[4] = {TEXTSTRS, 2394, 2395, 2396};

// Only the first count entries of text are used; shorter groups leave the rest zero.
struct NameAttribGroup {
    uint32_t count;
    uint32_t text[5];
};
// Attribute groups of the restricting attributes 45..50.
constexpr NameAttribGroup s_attribGroups[6] = {
    {5, {2104, 2078, 2092, 2098, 2146}}, {4, {2078, 2080, 2082, 2084}},
    {4, {2092, 2086, 2090, 2088}},       {5, {2098, 2094, 2096, 2100, 2102}},
    {4, {2104, 2106, 2110, 2108}},       {4, {2144, 2148, 2150, 2146}},
};
// Attribute 45 selects s_attribGroups[0], so attribute 47 selects index 2, which holds four texts.
constexpr uint32_t NAME_GROUP_FIRST = 45;

uint32_t NameNumber(uint32_t index) {
    // An index past the list gives the empty text, which NameText turns into null, so the caller
    // adds no line.
    return index < 18 ? s_numberList[index] : TEXTSTRS;
}

// A coded text of id with parameters ((kind, value) pairs); null for the empty text, which is
// never added.
template <class... A> const char16_t* NameText(uint32_t id, A... params) {
    // Line, Cond, Prefix and Suffix all accept null and add no text for it, so callers can pass an
    // unmapped id without testing it first.
    if (id == TEXTSTRS)
        return nullptr;
    // The closing zero ends the list of kind and value pairs, so callers of this template leave it
    // out.
    return TextEncode(id, params..., 0u);
}
// A text id as a parameter: always a text, the empty one included.
const char16_t* NameId(uint32_t id) {
    return TextEncodeId(id);
}

// The constant tables' names, with their indexes checked here so that server values never
// reach a lookup out of range.
uint32_t NameAttrib(uint32_t attribute) {
    return attribute < CHAR_ATTRIBS ? ConstAttribGetName(attribute) : TEXTSTRS;
}
uint32_t NameDamage(uint32_t damage) {
    return damage < NAME_DAMAGE_NONE ? ConstCharGetDamageName(damage) : TEXTSTRS;
}
uint32_t NameDamage2(uint32_t damage) {
    return damage < NAME_DAMAGE_NONE ? ConstCharGetDamageName2(damage) : TEXTSTRS;
}
uint32_t NameKind(uint32_t kind) {
    return kind < NAME_CHAR_KINDS ? ConstCharGetKindName(kind) : TEXTSTRS;
}
uint32_t NameKindSlaying(uint32_t kind) {
    return kind < NAME_CHAR_KINDS ? ConstCharGetKindSlayingName(kind) : TEXTSTRS;
}
uint32_t NameCondition(uint32_t condition) {
    return condition < NAME_CONDITIONS ? ConstCharGetConditionName(condition) : TEXTSTRS;
}
uint32_t NameSkill(uint32_t skill) {
    // A skill number out of range and a skill without a record both end up as the empty text.
    const ConstSkillData* data = skill < SKILLS ? ConstSkillGet(skill) : nullptr;
    return data ? data->name : TEXTSTRS;
}
uint32_t NameTypeText(uint32_t type) {
    return type < NAME_ITEM_TYPES ? ItemTypeGetNameText(type) : TEXTSTRS;
}

// AR(attribute, grade).
const char16_t* NameAttribGraded(uint32_t attribute, uint32_t grade) {
    // Grades outside 1 to 3 give the plain attribute name, which also keeps s_gradeText within its
    // bounds.
    if (grade >= 1 && grade <= 3)
        return TextEncode(2443, STR1, NameId(NameAttrib(attribute)), STR2,
                          NameId(s_gradeText[grade]), 0u);
    return NameId(NameAttrib(attribute));
}

// Reads a 10-bit field as two's complement; d must already be masked to 10 bits. 5 stays 5, 0x3FB
// is 1019 - 1024 = -5, and 0x200 is the lowest value, -512.
int32_t NameSigned10(uint32_t d) {
    return (d & 0x200) ? int32_t(d) - 0x400 : int32_t(d);
}
// The same for an 18-bit field: 0x3FFFF is 262143 - 262144 = -1.
int32_t NameSigned18(uint32_t e) {
    return (e & 0x20000) ? int32_t(e) - 0x40000 : int32_t(e);
}
// A word is a terminator when both top bits are set. The value 2 in those bits is an ordinary
// word, which code 6 tells apart from the others.
bool NameIsTerminator(uint32_t word) {
    return (word & 0xC0000000u) == 0xC0000000u;
}
// The id sits in bits 20 to 29, below the two top bits and above the run and skip bits 0x80000 and
// 0x40000.
uint32_t NameWordId(uint32_t word) {
    return (word >> 20) & 0x3FF;
}

bool NameIsEmpty(const CArray<char16_t>& buffer) {
    return buffer.Count() == 0;
}
// Null is skipped here, so the buffer keeps its content and its emptiness, which Flush and Cond
// test to decide on separators.
void NameAppend(CArray<char16_t>* buffer, const char16_t* coded) {
    if (coded)
        TextBufferAppendCoded(buffer, coded);
}
void NameSet(CArray<char16_t>* buffer, const char16_t* coded) {
    buffer->Clear();
    NameAppend(buffer, coded);
}
// The buffer's coded text; the empty text when nothing was written.
const char16_t* NameCoded(const CArray<char16_t>& buffer) {
    return buffer.Count() ? buffer.Ptr() : nullptr;
}

// How deep the nested sequences of a coded text go; the text must be valid.
const char16_t* NameSkipValue(const char16_t* p) {
    // A value may span several words; WORD_BIT_MORE says that another follows. The loop also steps
    // over the last word, so p ends just behind the value.
    while (*p++ & WORD_BIT_MORE) {
    }
    return p;
}
const char16_t* NameSkipLiteral(const char16_t* p) {
    // A literal runs up to its own TERM_INTERMEDIATE, and the result points behind it.
    while (*p != TERM_INTERMEDIATE)
        ++p;
    return p + 1;
}
// Walks one sequence and returns the position behind its terminator, so that the caller can go on
// with its own next parameter. deepest is shared by the whole recursion and only ever grows.
const char16_t* NameSequenceDepth(const char16_t* p, uint32_t depth, uint32_t* deepest) {
    if (depth > *deepest)
        *deepest = depth;
    for (;;) {
        const char16_t w = *p;
        if (w == TERM_FINAL || w == TERM_INTERMEDIATE)
            return p + 1;
        // Literal characters are skipped as a block, since they must not be read as values or
        // parameter kinds.
        if (w == CONCAT_LITERAL) {
            p = NameSkipLiteral(p + 1);
            continue;
        }
        // A joined coded piece has the same layout as a first piece once its marker is skipped,
        // and it stays at the same depth.
        if (w == CONCAT_CODED)
            ++p;
        p = NameSkipValue(p);
        // A second value may follow the text id. It is recognised by WORD_BIT_MORE on its first
        // word, which a parameter marker would not have in valid text.
        if (*p & WORD_BIT_MORE)
            p = NameSkipValue(p);
        while (*p > CONCAT_LITERAL) {
            const uint32_t kind = uint32_t(*p++) - WORD_VALUE_BASE;
            // Only coded parameters open a nested sequence. Literals are passed over up to their
            // terminator, and the remaining kinds hold a single value.
            if (kind >= TEXT_PARAM_CODED1 && kind <= TEXT_PARAM_CODED3)
                p = NameSequenceDepth(p, depth + 1, deepest);
            else if (kind >= TEXT_PARAM_LITERAL1 && kind <= TEXT_PARAM_LITERAL3)
                p = NameSkipLiteral(p);
            else
                p = NameSkipValue(p);
        }
    }
}
// A text without coded parameters has depth 0.
uint32_t NameCodedDepth(const char16_t* coded) {
    uint32_t deepest = 0;
    NameSequenceDepth(coded, 0, &deepest);
    return deepest;
}
// The composer nests the base name this many levels deeper in the names it builds.
constexpr uint32_t NAME_BASE_NESTING = 2;

} // namespace

// ---------------------------------------------------------------------------------------------
// Composition

ItemNameComposer::ItemNameComposer() {
    // The groups start with 32 zero elements each. Reset clears them before any line is added;
    // otherwise NameIsEmpty would take the zeros for text.
    for (CArray<char16_t>& group : m_groups)
        group.SetCount(32, 0);
}

// Composes with the composer the caller hands in, so unlike ItemNameCompose it needs no item
// client context.
bool ItemNameComposeWith(ItemNameComposer* composer, const ItemNameArgs& args, ItemNameTexts* out) {
    return composer->Compose(args, out);
}

// Puts every working member back to its start, since one composer serves many items. The base name
// and code words are kept as pointers, so they must stay valid until Compose returns.
void ItemNameComposer::Reset(const ItemNameArgs& args) {
    m_baseName = args.baseName;
    m_type = args.type;
    m_dataFlags = args.dataFlags;
    m_value = args.value;
    m_code = args.code;
    // A null code array counts as zero words, whatever count came with it, so the later loops
    // never touch it.
    m_codeCount = args.code ? args.codeCount : 0;
    m_reqValue = 0;
    // CHAR_ATTRIBS stands for "no restricting attribute". Req and codes 640, 642 and 643 test for
    // it, and it stays unless Preamble finds a word 633.
    m_attribRestrict = CHAR_ATTRIBS;
    m_colorCurr = 1;
    m_damage = NAME_DAMAGE_NONE;
    m_upgradeName = TEXTSTRS;
    // These two carry a number from one code word to a later one: 579 to 578, 600 to 601, and 8 to
    // the slaying suffix of 546 and 548.
    m_memoValue = 0;
    m_memoAttrib = 0;
    m_lineGroup = 2;
    m_prev = 0;
    m_line.Clear();
    m_cond.Clear();
    for (CArray<char16_t>& group : m_groups)
        group.Clear();
    m_prefix.Clear();
    m_suffix.Clear();
    m_outName.Clear();
    m_outSingle.Clear();
    m_outDescription.Clear();
    m_flags = 0;
    const uint32_t nameFlags = args.nameFlags;
    if (nameFlags & ITEM_NAME_FLAG_COLORIZE)
        m_flags |= NAME_COLORIZE;
    if (nameFlags & ITEM_NAME_FLAG_REQUIREMENT_COLOR)
        m_flags |= NAME_REQ_COLOR;
    if (nameFlags & ITEM_NAME_FLAG_FORCE_QUANTITY)
        m_flags |= NAME_FORCE_QUANTITY;
    if (nameFlags & ITEM_NAME_FLAG_NO_ATTRIBUTES)
        m_flags |= NAME_NO_ATTRIBUTES;
    // A zero price drops the price line in Trailer and also the text that FinalName would append
    // for it.
    if ((nameFlags & ITEM_NAME_FLAG_PRICE) && args.price)
        m_flags |= NAME_SHOW_PRICE;
    if (nameFlags & ITEM_NAME_FLAG_USAGE)
        m_flags |= NAME_SHOW_USAGE;
}

// Returns false with out left at its defaults when the base name can't be used; on success out
// points into this composer.
bool ItemNameComposer::Compose(const ItemNameArgs& args, ItemNameTexts* out) {
    *out = ItemNameTexts{};
    // Validation has to come before the depth check, because NameSequenceDepth relies on
    // well-formed text to find its terminators.
    if (!args.baseName || !TextValidateCoded(args.baseName)) {
        LogMsg(LOG_ERROR, "ItemName: no valid base name (m_baseName), nothing composed");
        return false;
    }
    // The base name becomes a parameter of the name pattern, and that in turn a parameter of the
    // colour text. A flat base of depth 0 thus ends up at depth 2, which must stay below
    // TEXT_MAX_NESTING.
    if (NameCodedDepth(args.baseName) + NAME_BASE_NESTING >= TEXT_MAX_NESTING) {
        LogMsg(LOG_ERROR, "ItemName: base name nested too deep for the names, nothing composed");
        return false;
    }
    Reset(args);
    m_nameFlags = args.nameFlags;
    Preamble(args.nameFlags);
    // Type 17 skips the code words altogether, but still gets its preamble, trailer and name.
    if (!(m_flags & NAME_SKIP_CODE)) {
        uint32_t start = 0;
        for (uint32_t i = 0; i < m_codeCount; ++i) {
            // Bit 0x80000 marks the last word of a run, and the last word of the array closes a
            // run even without it. With four words and the bit on the second, Run gets [0, 2) and
            // then [2, 4).
            if ((m_code[i] & 0x80000) || i + 1 == m_codeCount) {
                Run(start, i + 1);
                start = i + 1;
            }
        }
    }
    // The trailer comes after all runs so that its lines stand at the end of group 2.
    Trailer(args.quantity, args.unitValue, args.price);
    // For type 20 the unit value is the number shown in the name instead of the quantity.
    out->name = FinalName(&m_outName, m_type == 20 ? args.unitValue : args.quantity);
    // A separate buffer is used here, since reusing m_outName would overwrite the text out->name
    // already points to.
    out->single = FinalName(&m_outSingle, 1);
    out->description = Description();
    return true;
}

// Writes the lines that depend on type and flags alone, ahead of the code lines in each group.
// Each is flushed at once, because m_line has just one group and one colour at a time.
void ItemNameComposer::Preamble(uint32_t nameFlags) {
    const uint32_t flags = m_dataFlags;
    if (flags & 0x800000) {
        Line(1, 2, NameText(2453));
        Flush();
    }
    // Bits 26 and 27 are read as one number, so the line appears for bit 27 without bit 26 and not
    // when both are set.
    if (((flags >> 26) & 3) == 2) {
        Line(2, 2, NameText(55327));
        Flush();
    }
    if ((flags & 0x2) && (flags & 0x4000) && m_type) {
        Line(2, 1, NameText(70534));
        Flush();
    }
    const bool label = (nameFlags & ITEM_NAME_FLAG_TYPE_LABEL) != 0;
    switch (m_type) {
    case 0:
        if (label)
            Line(0, 1, NameText(2461));
        break;
    case 8:
        if (label)
            Line(0, 1, NameText(2454));
        break;
    case 11:
        if (label && !(flags & 0x20000) && !(flags & 0x100))
            Line(0, 1, NameText((flags & 0x20) ? 2458 : 2457));
        break;
    case 17:
        if (label)
            Line(0, 1, NameText(2461));
        // Set whether or not a label is asked for, so type 17 never shows lines from its code
        // words.
        m_flags |= NAME_SKIP_CODE;
        break;
    case 21:
        if (label)
            Line(0, 1, NameText(2460));
        break;
    default:
        break;
    }
    // Serves all the labels of the switch; without one the line is empty and Flush does nothing.
    Flush();
    if (flags & 0x200000 && m_type != 5) {
        Line(2, 0, NameText(m_type == 32 ? 2451 : 2452));
        Flush();
    }
    // The requirement is looked up in all words beforehand, because words of an earlier run may
    // need it. If 633 occurs twice, the last one counts. For example, 0x27902D09 has id 633, value
    // 9 and attribute 0x2D, which is 45.
    for (uint32_t i = 0; i < m_codeCount; ++i) {
        const uint32_t word = m_code[i];
        if (NameIsTerminator(word) || NameWordId(word) != 633)
            continue;
        m_reqValue = word & 0xFF;
        m_attribRestrict = (word >> 8) & 0x3FF;
    }
}

// Writes the closing lines, all into group 2: the total value, the price and the usage hint, in
// that order.
void ItemNameComposer::Trailer(uint32_t quantity, uint32_t unitValue, uint32_t price) {
    // The total needs a unit value and bit 0 of the data flags. Types 3 and 20 never show it; for
    // type 20 the unit value is already the number in the name.
    if ((m_nameFlags & ITEM_NAME_FLAG_TOTAL_VALUE) && unitValue && m_type != 20 && m_type != 3 &&
        (m_dataFlags & 0x1)) {
        // Shows the value of the whole stack: 5 pieces worth 300 each are formatted as 1500, that
        // is 1 platinum and 500 gold.
        Line(2, 0,
             NameText(2442, STR1, NameId(2393), STR2, ItemNameFormatGold(quantity * unitValue, 1)));
        Flush();
    }
    if (m_flags & NAME_SHOW_PRICE) {
        Line(2, 8, NameText(2442, STR1, NameId(71728), STR2, ItemNameFormatGold(price, 1)));
        Flush();
    }
    if (m_flags & NAME_SHOW_USAGE) {
        // Types missing from the switch keep the empty text, so NameText gives null and the Flush
        // below finds nothing to write.
        uint32_t text = TEXTSTRS;
        switch (m_type) {
        case 0:
        case 17:
            text = 2462;
            break;
        case 8:
            text = 2455;
            break;
        case 10:
            text = 2456;
            break;
        case 14:
            text = 2459;
            break;
        case 31:
            text = 2463;
            break;
        case 33:
            text = 771;
            break;
        case 34:
            text = 770;
            break;
        default:
            break;
        }
        Line(2, 0, NameText(text));
        Flush();
    }
}

// One run of words: at most one line of its own, then flushed.
void ItemNameComposer::Run(uint32_t start, uint32_t end) {
    // Marks from the previous run must not reach the first word of this one.
    m_prev = 0;
    for (uint32_t i = start; i < end; ++i) {
        const uint32_t word = m_code[i];
        // Skipped words leave m_prev alone, so an attribute word still counts as preceding the
        // next word that is handled.
        if (NameIsTerminator(word) || (word & 0x40000))
            continue;
        const uint32_t id = NameWordId(word);
        // Words 7 and 595 don't make a value line from their fields but name the item; they go to
        // Attribute, which sets m_prev for the word behind them.
        if (id == 7 || id == 595) {
            if (m_flags & NAME_NO_ATTRIBUTES) {
                ++i; // the word after it belongs to it
                continue;
            }
            Attribute(word);
            continue;
        }
        // Word sees the marks of the attribute words before it, and they are dropped right
        // afterwards. The run's start goes along so that Word can tell how far it may look back.
        Word(i, start);
        m_prev = 0;
    }
    // Ends the run's line. A run that produced only conditions leaves them in m_cond, where they
    // join the next line that is flushed.
    Flush();
}

// Bits 1 to 16 hold the attribute index, bit 17 marks an upgrade and bit 0 a suffix; with neither
// it is a prefix. Low bits of 5 mean attribute 2 as a suffix. For each kind the first word wins,
// but m_prev is set for later ones too.
void ItemNameComposer::Attribute(uint32_t word) {
    const uint32_t index = (word >> 1) & 0xFFFF;
    const uint32_t text = index < ITEM_ATTRIBUTES ? ConstItemGetAttribute(index) : TEXTSTRS;
    // Tested first, so bit 0 has no say for an upgrade word.
    if (word & 0x20000) {
        m_prev |= NAME_PREV_UPGRADE;
        if (m_flags & NAME_HAS_UPGRADE)
            return;
        m_upgradeName = text;
        // For type 8 the upgrade is not a line of the description; FinalName makes it the whole
        // name instead.
        if (m_type != 8 && text != TEXTSTRS) {
            Line(1, 2, NameText(56261, STR1, NameId(text)));
            Flush();
        }
        m_flags |= NAME_HAS_UPGRADE;
    } else if (word & 0x1) {
        m_prev |= NAME_PREV_SUFFIX;
        if (m_flags & NAME_HAS_SUFFIX)
            return;
        Suffix(NameText(text));
        // The mark is set even if Suffix turned the text down, so a second suffix attribute is not
        // tried. The words that follow can still fill the suffix through their own calls.
        m_flags |= NAME_HAS_SUFFIX;
    } else {
        m_prev |= NAME_PREV_PREFIX;
        if (m_flags & NAME_HAS_PREFIX)
            return;
        Prefix(NameText(text));
        m_flags |= NAME_HAS_PREFIX;
    }
}

// Writes the line for a skill at a grade, and names the item after that skill when a suffix
// attribute comes directly before. Codes 600, 601 and 638 end here.
void ItemNameComposer::SkillLine(uint32_t skill, uint32_t grade) {
    if (m_prev & NAME_PREV_SUFFIX) {
        const char16_t* p = grade >= 1 && grade <= 3
                                ? TextEncode(2443, STR1, NameId(NameSkill(skill)), STR2,
                                             NameId(s_gradeText[grade]), 0u)
                                : NameId(NameSkill(skill));
        Suffix(NameText(8, STR1, p));
    }
    const ConstSkillData* data = skill < SKILLS ? ConstSkillGet(skill) : nullptr;
    // Without a record there is no description to fill in; the Flush still sends out whatever line
    // was already pending.
    if (!data) {
        LogMsg(LOG_ERROR, "ItemName: skill %u of an item code is not in the skill table", skill);
        Flush();
        return;
    }
    // Wording A wins if a skill has both flags; a skill with neither gets no extra condition.
    if (data->flags & SKILLFLAG_ITEM_WORDING_A)
        Cond(NameText(8, STR1, NameId(2481)));
    else if (data->flags & SKILLFLAG_ITEM_WORDING_B)
        Cond(NameText(8, STR1, NameId(2482)));
    // Turns the grade into a skill level: grade 1 gives (15 - 14) / 2 = 0, grade 2 gives 16 / 2 =
    // 8 and grade 3 gives 31 / 2 = 15. Grade 0 is handled apart, because 15 * 0 - 14 would wrap
    // around in unsigned arithmetic.
    const uint32_t level = (grade == 0 ? 1 : 15 * grade - 14) / 2;
    const int32_t v =
        ConstSkillInterpolate(level, int32_t(data->number1At0), int32_t(data->number1At15));
    Line(1, 2, NameText(8, STR1, TextEncode(data->conciseDescription, NUM1, uint32_t(v), 0u)));
    Flush();
}

// Writes a value that depends on the piece it sits in. Types 4, 13, 16, 19 and 7 fix the factor
// and need one line; any other type gets three lines, one for each factor.
void ItemNameComposer::Tiered(uint32_t group, uint32_t color, uint32_t text,
                              const char16_t* subject, uint32_t n) {
    switch (m_type) {
    case 4:
    case 13:
    case 16:
    case 7:
    case 19: {
        // Type 7 counts triple, type 19 double and the rest single: n = 5 shows as 15, 10 or 5.
        const uint32_t k = m_type == 7 ? 3 : m_type == 19 ? 2 : 1;
        Line(group, color, NameText(text, STR1, subject, NUM1, k * n));
        Flush();
        return;
    }
    default:
        break;
    }
    // Each factor is paired with the text of the condition under which it holds. For n = 5 the
    // lines read 15, 10 and 5.
    const uint32_t tiers[3][2] = {{3, 51815}, {2, 51816}, {1, 51817}};
    for (const auto& tier : tiers) {
        Line(group, color, NameText(text, STR1, subject, NUM1, tier[0] * n));
        Cond(NameText(tier[1]));
        // Flushing inside the loop keeps the three values on separate lines, each with its own
        // condition.
        Flush();
    }
}

// Writes one complete damage line with its requirement. Code 634 calls it once for each attribute
// of a group, so it flushes itself and leaves NAME_DAMAGE_PREFIX for the caller to clear.
void ItemNameComposer::Damage(uint32_t n1, uint32_t n2, uint32_t attribText) {
    if (m_damage == NAME_DAMAGE_NONE)
        Line(0, 1, NameText(2440, STR1, NameId(2382), NUM1, n1, NUM2, n2));
    else
        Line(0, (m_flags & NAME_DAMAGE_PREFIX) ? 2 : 1,
             NameText(2441, STR1, NameId(2382), STR2, NameId(NameDamage2(m_damage)), NUM1, n1, NUM2,
                      n2));
    Cond(NameText(2473, STR1, NameId(attribText), NUM1, m_reqValue));
    m_flags |= NAME_LINE_REQ;
    Flush();
}

// The sign chooses the text and the number is passed without it: -5 with texts 2436 and 2430
// becomes text 2430 with 5. Zero takes the positive text.
void ItemNameComposer::Signed(uint32_t group, uint32_t color, uint32_t positive, uint32_t negative,
                              const char16_t* subject, int32_t n) {
    // Negating in 64 bits keeps the lowest int32_t value from overflowing.
    const uint32_t magnitude = n < 0 ? uint32_t(-int64_t(n)) : uint32_t(n);
    Line(group, color, NameText(n < 0 ? negative : positive, STR1, subject, NUM1, magnitude));
}

// Appends to the pending line instead of starting a new one; only Flush ends a line. Group and
// colour belong to the line as a whole, so the latest call decides them, even when its text is
// null.
void ItemNameComposer::Line(uint32_t group, uint32_t color, const char16_t* text) {
    m_lineGroup = group;
    m_colorCurr = color;
    NameAppend(&m_line, text);
}

// Conditions gather apart from the line, so they may be added before or after it as long as no
// Flush comes between.
void ItemNameComposer::Cond(const char16_t* text) {
    if (!text)
        return;
    // The separator goes only between two conditions, never before the first.
    if (!NameIsEmpty(m_cond))
        NameAppend(&m_cond, NameId(2475));
    NameAppend(&m_cond, text);
}

// Adds the requirement found by Preamble to the pending line. Without a word 633 there is no
// attribute to name, so it is logged and the line stays without it.
void ItemNameComposer::Req() {
    if (m_attribRestrict >= CHAR_ATTRIBS) {
        LogMsg(LOG_ERROR, "ItemName: a requirement without its attribute "
                          "(m_attribRestrict < CHAR_ATTRIBS), left out");
        return;
    }
    Cond(NameText(2473, STR1, NameId(NameAttrib(m_attribRestrict)), NUM1, m_reqValue));
    m_flags |= NAME_LINE_REQ;
}

// The first text wins and later ones are ignored.
void ItemNameComposer::Prefix(const char16_t* text) {
    if (!text || !NameIsEmpty(m_prefix))
        return;
    // Data flag 0x10 without 0x10000000 means that the item takes no prefix, so its base name
    // stays as it is.
    if ((m_dataFlags & 0x10) && !(m_dataFlags & 0x10000000))
        return;
    NameSet(&m_prefix, text);
}

// Follows the same rules as Prefix. Since the first text wins, the suffix attribute's own text
// comes before the skill, attribute or dye names that later words offer.
void ItemNameComposer::Suffix(const char16_t* text) {
    if (!text || !NameIsEmpty(m_suffix))
        return;
    if ((m_dataFlags & 0x10) && !(m_dataFlags & 0x10000000))
        return;
    NameSet(&m_suffix, text);
}

// Ends the pending line: works out its colour, adds it with its conditions to its group and
// empties the line. It can be called at any time, as an empty line changes nothing.
void ItemNameComposer::Flush() {
    // Conditions without a line are kept here, not dropped, together with NAME_LINE_REQ.
    if (NameIsEmpty(m_line))
        return;
    if (m_lineGroup > 2)
        m_lineGroup = 2;
    CArray<char16_t>* group = &m_groups[m_lineGroup];
    if (!NameIsEmpty(*group))
        NameAppend(group, NameId(NAME_TEXT_NEWLINE));
    // Colour 2 takes its real colour from the data flags, tested in this order because several can
    // be set. With 0x20000 alone it becomes 5, so text 2368; with none of them it becomes 3.
    if (m_colorCurr == 2) {
        m_flags |= NAME_RARE_LINE;
        if (m_dataFlags & 0x10)
            m_colorCurr = (m_dataFlags & 0x10000000) ? 7 : 6;
        else if (m_dataFlags & 0x400000)
            m_colorCurr = 4;
        else if (m_dataFlags & 0x20000)
            m_colorCurr = 5;
        else
            m_colorCurr = 3;
    }
    // Guards the table lookup below. Index 0 is the fallback, so the line is still shown in that
    // colour.
    if (m_colorCurr >= std::size(s_colorText) || s_colorText[m_colorCurr] == TEXTSTRS) {
        LogMsg(LOG_ERROR,
               "ItemName: line colour %u has no text (m_colorCurr < "
               "arrsize(s_colorText)), drawn plain",
               m_colorCurr);
        m_colorCurr = 0;
    }
    if (m_flags & NAME_COLORIZE)
        NameAppend(group, TextEncode(s_colorText[m_colorCurr], STR1, m_line.Ptr(), 0u));
    else
        NameAppend(group, m_line.Ptr());
    if (!NameIsEmpty(m_cond)) {
        // All conditions together are wrapped once in text 2472, then coloured apart from the line
        // they follow.
        const char16_t* p = TextEncode(2472, STR1, m_cond.Ptr(), 0u);
        if (m_flags & NAME_COLORIZE)
            NameAppend(
                group,
                TextEncode(((m_flags & NAME_REQ_COLOR) && (m_flags & NAME_LINE_REQ)) ? 2369 : 2366,
                           STR1, p, 0u));
        else
            NameAppend(group, p);
        m_flags &= ~NAME_LINE_REQ;
        m_cond.Clear();
    }
    m_line.Clear();
}

// Searches the words after index to the end of the array, across runs. Codes 556, 572 and 584 use
// it to print just their last occurrence; found receives the whole word, so the caller can read
// its fields.
bool ItemNameComposer::LaterHas(uint32_t index, uint32_t id, uint32_t* found) const {
    for (uint32_t j = index + 1; j < m_codeCount; ++j) {
        if (NameIsTerminator(m_code[j]) || NameWordId(m_code[j]) != id)
            continue;
        if (found)
            *found = m_code[j];
        return true;
    }
    return false;
}

// Combines base name, prefix and suffix for the number n, then adds colour. It relies on what the
// runs left behind: the affixes, NAME_DYED, NAME_RARE_LINE and the upgrade name.
const char16_t* ItemNameComposer::FinalName(CArray<char16_t>* out, uint32_t n) {
    out->Clear();
    const char16_t* base = m_baseName;
    const char16_t* result;
    // An upgraded type 8 item is named after its upgrade alone: base name, quantity, affixes and
    // colour are all left out.
    if (m_type == 8 && m_upgradeName != TEXTSTRS) {
        result = TextEncode(56261, STR1, NameId(m_upgradeName), 0u);
    } else {
        const char16_t* p = NameCoded(m_prefix);
        const char16_t* x = NameCoded(m_suffix);
        const bool dyed = (m_flags & NAME_DYED) != 0;
        // The flag shows the number even for a single piece. The parameter places depend on the
        // pattern: the base is always STR1, but a suffix is STR3 beside a prefix and STR2 without
        // one. Three pieces with only an undyed suffix use text 2361 with NUM1 = 3.
        if (n > 1 || (m_flags & NAME_FORCE_QUANTITY)) {
            if (p && x)
                result = TextEncode(dyed ? 2360 : 2359, NUM1, n, STR1, base, STR2, p, STR3, x, 0u);
            else if (p)
                result = TextEncode(2358, NUM1, n, STR1, base, STR2, p, 0u);
            else if (x)
                result = TextEncode(dyed ? 2362 : 2361, NUM1, n, STR1, base, STR2, x, 0u);
            else
                result = TextEncode(2357, NUM1, n, STR1, base, 0u);
        } else {
            if (p && x)
                result = TextEncode(dyed ? 2354 : 2353, STR1, base, STR2, p, STR3, x, 0u);
            else if (p)
                result = TextEncode(2352, STR1, base, STR2, p, 0u);
            else if (x)
                result = TextEncode(dyed ? 2356 : 2355, STR1, base, STR2, x, 0u);
            else
                result = base;
        }
        if (m_flags & NAME_COLORIZE) {
            const uint32_t flags = m_dataFlags;
            // The first matching flag decides, so a rare line matters only for items with none of
            // the marking flags.
            uint32_t color = 2365;
            if ((flags & 0x10) && (flags & 0x10000000))
                color = 65820;
            else if (flags & 0x10)
                color = 2371;
            else if (flags & 0x20000)
                color = 2368;
            else if (flags & 0x400000)
                color = 2370;
            else if (m_flags & NAME_RARE_LINE)
                color = 2367;
            result = TextEncode(color, STR1, result, 0u);
        }
    }
    NameAppend(out, result);
    // Appended behind the finished name, outside its colour.
    if (m_flags & NAME_SHOW_PRICE)
        NameAppend(out, NameId(71729));
    return out->Ptr();
}

// Joins the non-empty groups in index order, with a separator only between two of them, and gives
// null if no line was written at all.
const char16_t* ItemNameComposer::Description() {
    m_outDescription.Clear();
    for (const CArray<char16_t>& group : m_groups) {
        if (NameIsEmpty(group))
            continue;
        if (!NameIsEmpty(m_outDescription))
            NameAppend(&m_outDescription, NameId(NAME_TEXT_NEWLINE));
        NameAppend(&m_outDescription, group.Ptr());
    }
    return NameCoded(m_outDescription);
}

// 1000 gold make one platinum. 750 uses text 2498, 3000 uses 2499 with 3, and 2500 uses 2500 or
// 2501 with 2 and 500; flag matters only in that last, mixed case. Zero is shown as 0 gold.
const char16_t* ItemNameFormatGold(uint32_t amount, uint32_t flag) {
    const uint32_t platinum = amount / 1000;
    const uint32_t gold = amount % 1000;
    if (!platinum)
        return TextEncode(2498, NUM1, gold, 0u);
    if (!gold)
        return TextEncode(2499, NUM1, platinum, 0u);
    return TextEncode(flag ? 2500 : 2501, NUM1, platinum, NUM2, gold, 0u);
}

// One code word; attribute words are handled by Run.
void ItemNameComposer::Word(uint32_t index, uint32_t start) {
    // Fields of the word: b is bits 0 to 7, d is bits 8 to 17 and e is both together as one 18-bit
    // number. Each code decides which of them it reads and whether d is signed.
    const uint32_t word = m_code[index];
    const uint32_t id = NameWordId(word);
    const uint32_t b = word & 0xFF;
    const uint32_t d = (word >> 8) & 0x3FF;
    const int32_t sd = NameSigned10(d);
    const uint32_t e = word & 0x3FFFF;
    const bool prevSuffix = (m_prev & NAME_PREV_SUFFIX) != 0;
    auto line12 = [this](uint32_t text, uint32_t subject, uint32_t n) {
        Line(1, 2, NameText(text, STR1, NameId(subject), NUM1, n));
    };
    auto condRange = [this](uint32_t text, uint32_t n) {
        Cond(NameText(text, STR1, NameId(2376), NUM1, n));
    };
    // The suffix rule of codes 546 and 548.
    auto slayingSuffix = [&]() {
        // Names the item after the creature kind when the run holds a kind condition, a suffix
        // attribute and this word in a row, with at least one word before them. The offset check
        // also keeps index - 2 inside the run. Code 8 left the kind in m_memoValue.
        if (prevSuffix && index >= start + 3 && !NameIsTerminator(m_code[index - 2]) &&
            NameWordId(m_code[index - 2]) == 8)
            Suffix(NameText(NameKindSlaying(m_memoValue)));
    };

    switch (id) {
    case 1:
    case 14:
        // An unknown attribute would give a requirement without a name, so the condition is left
        // out.
        if (d >= CHAR_ATTRIBS) {
            LogMsg(LOG_ERROR,
                   "ItemName: code %u names attribute %u (m_attribRestrict < "
                   "CHAR_ATTRIBS), left out",
                   id, d);
            break;
        }
        Cond(NameText(id == 1 ? 2473 : 2483, STR1, NameId(NameAttrib(d)), NUM1, b));
        m_flags |= NAME_LINE_REQ;
        break;
    case 3:
        Cond(NameText(2477));
        break;
    case 4:
        Cond(NameText(2480));
        break;
    case 5:
        // Damage kinds past the table fall back to text 3, so the condition still has a subject.
        Cond(NameText(2476, STR1, d < NAME_DAMAGE_NONE ? NameId(NameDamage2(d)) : NameId(3)));
        break;
    case 6:
        // The top two bits choose the use of the number: with 2 it is a requirement on the current
        // line, otherwise a line of its own in group 2.
        if ((word >> 30) == 2) {
            Cond(NameText(2473, STR1, NameId(2390), NUM1, d));
            m_flags |= NAME_LINE_REQ;
        } else {
            Line(2, 0, NameText(2474, STR1, NameId(2389), NUM1, d));
        }
        break;
    case 8:
        if (d >= NAME_CHAR_KINDS) {
            LogMsg(LOG_ERROR, "ItemName: creature kind %u (kind < CHAR_KINDS), left out", d);
            break;
        }
        Cond(NameText(2479, STR1, NameId(NameKind(d))));
        // Remembered for slayingSuffix, which codes 546 and 548 call.
        m_memoValue = d;
        break;
    case 9:
        Cond(NameText(2484));
        break;
    case 10:
        Cond(NameText(2496));
        break;
    case 11:
    case 20: {
        const uint32_t label = ItemTypeGetLabelText(d);
        if (label != TEXTSTRS) {
            Cond(NameText(id == 11 ? 52124 : 52125, STR1, NameId(label)));
            m_flags |= NAME_LINE_REQ;
        }
        break;
    }
    case 12:
        Cond(NameText(2489));
        break;
    case 13:
        Cond(NameText(2495));
        break;
    case 15:
        Cond(NameText(27726, NUM1, d));
        break;
    case 16:
        Cond(NameText(31874, NUM1, d));
        break;
    case 17:
        Cond(NameText(2490));
        break;
    case 18:
        Cond(NameText(52062));
        break;
    case 19:
        Cond(NameText(52064));
        break;
    case 513:
    case 514:
        Cond(NameText(id == 513 ? 2484 : 2485));
        line12(2430, 2372, b);
        break;
    case 515:
    case 516:
        // The word stores what remains, the line shows the reduction: d = 80 is shown as 20.
        line12(2431, id == 515 ? 2374 : 2375, 100 - d);
        break;
    case 517:
    case 518:
        line12(2431, id == 517 ? 2379 : 2380, b);
        break;
    case 519:
        condRange(2439, d);
        line12(2430, 56143, b);
        break;
    case 520:
    case 521:
    case 522:
        Cond(NameText(id == 520 ? 2487 : id == 521 ? 2488 : 2490));
        line12(2430, 56143, b);
        break;
    case 523:
        line12(2430, 2383, b);
        break;
    case 524:
        line12(2430, 2385, b);
        break;
    case 525:
        line12(2430, 2386, b);
        break;
    case 526:
        line12(2430, 2387, b);
        break;
    case 527:
        // Stored as a signed number, so one code covers both a bonus and a penalty.
        Signed(1, 2, 2436, 2430, NameId(2372), sd);
        break;
    case 528:
        line12(2436, 2372, b);
        break;
    case 529:
        Cond(NameText(2476, STR1, NameId(NameDamage2(d))));
        line12(2436, 2372, b);
        break;
    case 530:
    case 531:
        Cond(NameText(2477));
        line12(2436, 2372, b);
        break;
    case 532:
        Cond(NameText(2479, STR1, NameId(NameKind(d))));
        line12(2436, 2372, b);
        break;
    case 533:
    case 534:
        Cond(NameText(2480));
        line12(2436, 2372, b);
        break;
    case 535:
    case 536:
    case 537:
    case 540: {
        const uint32_t text = id == 535 ? 2484 : id == 536 ? 2485 : id == 537 ? 2487 : 2488;
        Cond(NameText(text));
        line12(2436, 2372, b);
        break;
    }
    case 538:
    case 539:
        Cond(NameText(id == 538 ? 2492 : 2491, STR1, NameId(2386), NUM1, d));
        line12(2436, 2372, b);
        break;
    case 541:
        line12(2437, 2374, d);
        break;
    case 542:
    case 543:
        // Here b is both the grade in the suffix and the amount in the line: with b = 2 the suffix
        // takes grade text 2395.
        if (prevSuffix)
            Suffix(NameText(8, STR1, NameAttribGraded(d, b)));
        Cond(NameText(id == 542 ? 2482 : 2481));
        line12(2436, NameAttrib(d), b);
        break;
    case 544:
        condRange(2439, d);
        Line(1, 2, NameText(2432, STR1, NameId(2375)));
        break;
    case 545:
    case 569:
        condRange(2439, d);
        Line(1, 2,
             NameText(2433, STR1, NameId(id == 545 ? 2375 : 2392), STR2, NameId(NameAttrib(b))));
        break;
    case 546:
        slayingSuffix();
        Signed(1, 2, 2436, 2430, NameId(2382), sd);
        break;
    case 547:
        line12(2437, 2380, b);
        break;
    case 548:
        slayingSuffix();
        Signed(1, 2, 2437, 2431, NameId(2382), sd);
        break;
    case 549:
    case 550:
    case 553:
    case 554: {
        const uint32_t text = id == 549 ? 2478 : id == 550 ? 2487 : id == 553 ? 2488 : 2490;
        Cond(NameText(text));
        line12(2437, 2380, b);
        break;
    }
    case 551:
    case 552:
        Cond(NameText(id == 551 ? 2492 : 2491, STR1, NameId(2386), NUM1, d));
        line12(2437, 2380, b);
        break;
    case 555:
        Line(1, 2, NameText(2466, NUM1, b));
        break;
    case 556:
        // When the code repeats, only the last word prints, so the item shows one such value.
        if (!LaterHas(index, 556))
            Signed(0, 1, 2436, 2430, NameId(2071), sd);
        break;
    case 557:
        line12(2436, 2383, b);
        break;
    case 558:
        Signed(1, 2, 2436, 2430, NameId(2072), sd);
        break;
    case 563:
        Signed(1, 2, 2436, 2430, NameId(2069), sd);
        break;
    case 565:
        Signed(1, 2, 2436, 2430, NameId(2070), sd);
        break;
    case 613:
        Signed(1, 2, 2436, 2430, NameId(2071), sd);
        break;
    case 619:
        Signed(1, 2, 2436, 2430, NameId(56143), sd);
        break;
    case 559:
    case 562:
        Cond(NameText(id == 559 ? 2487 : 2488));
        line12(2436, 2383, b);
        break;
    case 560:
    case 561:
        Cond(NameText(id == 560 ? 2492 : 2491, STR1, NameId(2386), NUM1, d));
        line12(2436, 2383, b);
        break;
    case 564:
        line12(2436, 2386, d);
        break;
    case 566:
    case 567:
    case 568:
        Cond(NameText(id == 566 ? 2487 : id == 567 ? 2488 : 2490));
        line12(2436, 2386, d);
        break;
    case 570:
        condRange(2439, d);
        // A value of 1 is treated as a basic property and goes to the top group in colour 1; other
        // values are listed with the bonuses.
        if (b == 1)
            Line(0, 1, NameText(2432, STR1, NameId(2392)));
        else
            Line(1, 2, NameText(2432, STR1, NameId(2392)));
        break;
    case 571:
    case 602:
        condRange(2439, b);
        Line(1, 2, NameText(id == 571 ? 2465 : 2467));
        break;
    case 572:
        if (!LaterHas(index, 572))
            Line(0, 1, NameText(2438, STR1, NameId(2372), NUM1, d));
        break;
    case 573:
        // With a known m_value the range b to d is narrowed to one number in steps of a twentieth,
        // rounded down: b = 2, d = 12 and m_value = 5 give 2 + 50 / 20 = 4. With zero the whole
        // range is shown.
        if (m_value)
            Line(0, 1, NameText(2438, STR1, NameId(2372), NUM1, b + m_value * (d - b) / 20));
        else
            Line(0, 1, NameText(2440, STR1, NameId(2372), NUM1, b, NUM2, d));
        Cond(NameText(51163));
        break;
    case 574:
        line12(2437, 2373, b);
        break;
    case 575:
        condRange(2439, d);
        line12(2437, 2373, b);
        break;
    case 577:
        if (prevSuffix)
            Suffix(NameText(NameAttrib(d)));
        Cond(NameText(2497, NUM1, b));
        line12(2436, NameAttrib(d), 1);
        break;
    case 578:
        if (prevSuffix)
            Suffix(NameText(8, STR1, NameId(NameSkill(e))));
        Cond(NameText(2494, STR1, NameId(NameSkill(e))));
        // Attribute and amount come from the word 579, which must stand before this one.
        line12(2436, NameAttrib(m_memoAttrib), m_memoValue);
        break;
    case 579:
        // Writes nothing itself; it only hands its fields on to code 578.
        m_memoValue = b;
        m_memoAttrib = d;
        break;
    case 580:
        Line(0, 1, NameText(2464, NUM1, d));
        break;
    case 581:
        Line(1, 0, NameText(2438, STR1, NameId(2377), NUM1, e));
        break;
    case 582:
    case 583:
        Cond(NameText(2481));
        Line(1, 2, NameText(id == 582 ? 2468 : 2471, STR1, NameId(NameSkill(e))));
        break;
    case 584:
        // An item shows one damage line of this code, from its last word.
        if (LaterHas(index, 584))
            break;
        // The damage kind must already be known here, so word 587 has to precede this one; without
        // it the pattern that names no kind is used.
        if (m_damage == NAME_DAMAGE_NONE)
            Line(0, 1, NameText(2440, STR1, NameId(2382), NUM1, b, NUM2, d));
        else
            Line(0, (m_flags & NAME_DAMAGE_PREFIX) ? 2 : 1,
                 NameText(2441, STR1, NameId(2382), STR2, NameId(NameDamage2(m_damage)), NUM1, b,
                          NUM2, d));
        // The special colour is for this one line.
        m_flags &= ~NAME_DAMAGE_PREFIX;
        break;
    case 585:
        // The number is a percentage of the normal amount, and only the part above 100 is shown: d
        // = 120 gives 20, while 100 or less gives no line.
        if (d > 100)
            Line(1, 1, NameText(2437, STR1, NameId(2380), NUM1, d - 100));
        break;
    case 587:
        m_damage = d;
        // A damage kind right behind a prefix attribute gives the item its prefix and makes the
        // coming damage line colour 2.
        if (m_prev & NAME_PREV_PREFIX) {
            Prefix(NameText(NameDamage(d)));
            m_flags |= NAME_DAMAGE_PREFIX;
        }
        if (m_type == 8)
            Line(1, 2, NameText(2443, STR1, NameId(2380), STR2, NameId(NameDamage2(m_damage))));
        break;
    case 589:
        if (d >= ITEM_COLORS) {
            LogMsg(LOG_ERROR, "ItemName: dye colour %u (color < ITEM_COLORS), left out", d);
            break;
        }
        // Colour 0 means undyed. Any other colour is offered as a suffix, and colour 1 also gets a
        // line of its own. NAME_DYED makes FinalName use the dyed patterns.
        if (d) {
            const uint32_t color = ConstItemGetColor(d);
            if (d == 1)
                Line(0, 1, NameText(2442, STR1, NameId(2378), STR2, NameId(color)));
            Suffix(NameText(8, STR1, NameId(color)));
            m_flags |= NAME_DYED;
        }
        break;
    case 593:
        line12(2438, 2384, b);
        break;
    case 594:
        line12(2438, 2388, d);
        break;
    case 596:
        Line(1, 2, NameText(2439, STR1, NameId(2391), NUM1, b));
        break;
    case 600:
        // If a word 601 follows, it brings the grade and writes the line, so only the skill is
        // stored. Otherwise the skill is shown at grade 1.
        if (LaterHas(index, 601))
            m_memoValue = e;
        else
            SkillLine(e, 1);
        break;
    case 601:
        // Grades are stored from zero: e = 2 means grade 3. No word 8 or 579 may stand between 600
        // and this word, since they overwrite m_memoValue.
        SkillLine(m_memoValue, e + 1);
        break;
    case 603: {
        const uint32_t typeName = NameTypeText(d);
        if (typeName == TEXTSTRS)
            break;
        if (m_type == 8 && (m_dataFlags & 0x4000000))
            Line(2, 0, NameText(37404, STR1, TextEncode(56363, STR1, NameId(typeName), 0u)));
        else
            Line(2, 0, NameText(37404, STR1, NameId(typeName)));
        break;
    }
    case 606:
        // Shown only with the usage hint. d = 1 reads entry 4 of the list, text 2448.
        if ((m_flags & NAME_SHOW_USAGE) && d + 3 < 18)
            Line(2, 0, NameText(NameNumber(d + 3)));
        break;
    case 607:
    case 608:
        Line(1, 2, NameText(id == 607 ? 2470 : 2469));
        break;
    case 609:
        // Maps d = 0 to 4 onto the last five entries, texts 69416 to 69420; larger values give no
        // line.
        if (m_type == 5 && d + 13 < 18)
            Line(2, 0, NameText(69415, STR1, NameId(NameNumber(d + 13))));
        break;
    case 610:
        Line(1, 1, NameText(2505));
        break;
    case 611:
        Line(2, 0, NameText(NameNumber(d)));
        break;
    case 615:
        // b selects the text and d is the number in it: b = 0 takes entry 2, text 2445.
        Line(2, 1, NameText(NameNumber(b + 2), NUM1, d));
        break;
    case 620:
        Tiered(1, 2, 2436, NameId(2383), b);
        break;
    case 621:
        Tiered(1, 2, 2436, NameId(2386), d);
        break;
    case 622:
    case 623:
    case 626: {
        const uint32_t condText = id == 622 ? 27726 : id == 623 ? 31874 : 52063;
        // The steps at which the bonus applies, one row for each code. Code 623 thus writes three
        // lines with the same amount, for 1, 2 and 3.
        const uint32_t list[3][3] = {{1, 3, 5}, {1, 2, 3}, {1, 3, 5}};
        for (uint32_t v : list[id == 622 ? 0 : id == 623 ? 1 : 2]) {
            line12(2436, 2372, d);
            Cond(NameText(condText, NUM1, v));
            // Each line needs its own condition, so it is flushed before the next begins.
            Flush();
        }
        break;
    }
    case 624:
        for (uint32_t a : {2094u, 2096u, 2100u, 2102u}) {
            line12(2436, 2372, d);
            Cond(NameText(2473, STR1, NameId(a), NUM1, b));
            Flush();
        }
        break;
    case 625: {
        const uint32_t label = ItemTypeGetLabelText(b);
        if (label == TEXTSTRS)
            break;
        for (uint32_t v : {1u, 2u, 3u, 4u}) {
            line12(2436, 2372, d);
            Cond(NameText(52126, STR1, NameId(label), NUM1, v));
            Flush();
        }
        break;
    }
    case 627:
        for (uint32_t v : {80u, 60u, 40u, 20u}) {
            line12(2436, 2372, d);
            Cond(NameText(2491, STR1, NameId(2386), NUM1, v));
            Flush();
        }
        break;
    case 628:
        Cond(NameText(53730));
        line12(2436, 2372, d);
        break;
    case 629:
    case 646:
        Tiered(1, 2, 53729, NameId(NameDamage2(b)), d);
        break;
    case 631:
        // 9 is the first number past the condition names; if either half holds it, the word writes
        // nothing.
        if (b == 9 || d == 9)
            break;
        Cond(NameText(2482));
        Line(1, 2, NameText(2471, STR1, NameId(NameCondition(b))));
        // Separates the two lines of this word. Flush empties the conditions too, hence the second
        // Cond; the second line is flushed by Run.
        Flush();
        Cond(NameText(2482));
        Line(1, 2, NameText(2471, STR1, NameId(NameCondition(d))));
        break;
    case 632:
        if (e < ITEM_DESCRIPTIONS)
            Line(2, 0, NameText(ConstItemGetDescription(e)));
        break;
    case 634:
        // A restricting attribute of 45 or above stands for a group, and every member gets its own
        // damage line. Attribute 47 writes four lines, for 2092, 2086, 2090 and 2088.
        if (m_attribRestrict >= NAME_GROUP_FIRST && m_attribRestrict < CHAR_ATTRIBS) {
            const NameAttribGroup& group = s_attribGroups[m_attribRestrict - NAME_GROUP_FIRST];
            for (uint32_t k = 0; k < group.count; ++k)
                Damage(b, d, group.text[k]);
        } else {
            Damage(b, d, NameAttrib(m_attribRestrict));
        }
        // Cleared after the whole group, so that all its lines share one colour.
        m_flags &= ~NAME_DAMAGE_PREFIX;
        break;
    case 635:
        Line(0, 1, NameText(2438, STR1, NameId(2372), NUM1, d));
        Req();
        break;
    case 636:
        // Only attribute 45 is spelled out here, as five lines; other attributes give one line
        // with the requirement from Req.
        if (m_attribRestrict == NAME_GROUP_FIRST) {
            const NameAttribGroup& group = s_attribGroups[0];
            for (uint32_t k = 0; k < group.count; ++k) {
                Signed(0, 1, 2436, 2430, NameId(2071), sd);
                Cond(NameText(2473, STR1, NameId(group.text[k]), NUM1, m_reqValue));
                m_flags |= NAME_LINE_REQ;
                Flush();
            }
        } else {
            Signed(0, 1, 2436, 2430, NameId(2071), sd);
            Req();
        }
        break;
    case 637:
        Signed(0, 1, 2436, 2430, NameId(2069), sd);
        Req();
        break;
    case 638:
        // Skill and grade share one number: the low 16 bits are the skill and the two bits above
        // are the grade less one. 0x10005 means skill 5 at grade 2.
        SkillLine(e & 0xFFFF, e / 65536 + 1);
        break;
    case 639:
        line12(2430, 56143, d);
        break;
    case 640:
    case 642: {
        const uint32_t text = id == 640 ? 2375 : 2392;
        condRange(2439, d);
        // Without a restricting attribute the general text is used, which has no place for an
        // attribute name.
        if (m_attribRestrict == CHAR_ATTRIBS)
            Line(1, 2, NameText(56260, STR1, NameId(text)));
        else
            Line(1, 2,
                 NameText(2433, STR1, NameId(text), STR2, NameId(NameAttrib(m_attribRestrict))));
        break;
    }
    case 641:
        Signed(1, 2, 2436, 2430, NameId(2372), sd);
        Req();
        break;
    case 643:
        condRange(2439, d);
        line12(2436, m_attribRestrict == CHAR_ATTRIBS ? 56454 : NameAttrib(m_attribRestrict), 1);
        break;
    case 644: {
        uint32_t later = 0;
        // The word carries only the amount; its attribute is borrowed from the first word 542
        // behind it. If there is none, text 56454 takes the attribute's place.
        const bool has = LaterHas(index, 542, &later);
        Cond(NameText(2481));
        line12(2436, has ? NameAttrib((later >> 8) & 0x3FF) : 56454, b);
        break;
    }
    case 645:
        if (d == 9)
            break;
        Cond(NameText(2481));
        Line(1, 2, NameText(2471, STR1, NameId(NameCondition(d))));
        break;
    case 649:
        // Reads all 18 bits as one signed number, for amounts that don't fit the 10 bits of code
        // 563, which uses the same texts.
        Signed(1, 2, 2436, 2430, NameId(2069), NameSigned18(e));
        break;
    // An unknown code adds no text, but Run still clears the marks of the attribute words before
    // it.
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// The item client's names

using ItemClient::CItem;

namespace {

// Null when there is no item client context, so callers must test the result before composing.
ItemNameComposer* ItemNameContextComposer() {
    ItemCliContext* ctx = ItemCliGetContext();
    return ctx ? ctx->nameComposer : nullptr;
}

// The item with its detail, or null (reported).
const CItem* ItemNameDetailed(uint32_t itemId) {
    ItemCliContext* ctx = ItemCliGetContext();
    const CItem* item = ctx ? ItemFind(*ctx, itemId) : nullptr;
    if (!item) {
        ItemCliReport("ptr");
        return nullptr;
    }
    // Only an item with high detail is used for naming; for any other the name functions report it
    // and give up.
    if (!item->IsDetailHigh()) {
        ItemCliReport("ptr->IsDetailHigh()");
        return nullptr;
    }
    return item;
}

const char16_t* ItemNameStored(const std::u16string& text) {
    // Stored names use the empty string for "no text", while callers of the name functions expect
    // null for it.
    return text.empty() ? nullptr : text.c_str();
}

ItemNameArgs ItemNameArgsOf(const CItem& item, uint32_t quantity, uint32_t value,
                            uint32_t nameFlags) {
    // Filled by position, so the order must match the fields of ItemNameArgs. Base name and code
    // point into the item, which must not change while the composer works.
    return ItemNameArgs{item.m_nameData.c_str(),
                        quantity,
                        item.m_data.type,
                        value,
                        nameFlags,
                        item.m_data.flags,
                        item.m_data.value,
                        item.m_price,
                        uint32_t(item.m_code.size()),
                        item.m_code.data()};
}

// A PvP record's texts: the name with its quantity and the description.
bool ItemNamePvp(const ItemNameArgs& args, const char16_t** name, const char16_t** description) {
    ItemNameTexts texts;
    // On failure the outputs stay untouched; both PvP callers have set them to null beforehand.
    if (!ItemNameCompose(args, &texts))
        return false;
    *name = texts.name;
    *description = texts.description;
    return true;
}

// Like ItemNameCompose, but for an item and without a log entry when there is no composer.
bool ItemNameOfItem(const CItem& item, uint32_t quantity, uint32_t value, uint32_t nameFlags,
                    ItemNameTexts* out) {
    ItemNameComposer* composer = ItemNameContextComposer();
    if (!composer) {
        *out = ItemNameTexts{};
        return false;
    }
    return composer->Compose(ItemNameArgsOf(item, quantity, value, nameFlags), out);
}

// The custom text and the extra line the windows ask for, after a description.
const char16_t* ItemNameDescriptionExtras(const CItem& item, uint32_t nameFlags,
                                          const char16_t* result) {
    if ((nameFlags & ITEM_NAME_FLAG_CUSTOM_TEXT) && item.m_customText) {
        // The custom text is plain text, so it goes in as a literal parameter, not as coded text.
        const char16_t* custom = TextEncode(2503, LIT1, item.m_customText->c_str(), 0u);
        // The separator is only wanted behind an existing description; without one the custom text
        // stands alone.
        result = result
                     ? TextConcatCoded(TextConcatCoded(result, NameId(NAME_TEXT_NEWLINE)), custom)
                     : custom;
    }
    if ((nameFlags & ITEM_NAME_FLAG_EXTRA_LINE) && (item.m_data.flags & 0x40000000)) {
        const char16_t* extra = NameId(77462);
        result = result ? TextConcatCoded(TextConcatCoded(result, NameId(NAME_TEXT_NEWLINE)), extra)
                        : extra;
    }
    return result;
}

} // namespace

bool ItemNameCompose(const ItemNameArgs& args, ItemNameTexts* out) {
    ItemNameComposer* composer = ItemNameContextComposer();
    if (!composer) {
        *out = ItemNameTexts{};
        LogMsg(LOG_ERROR, "ItemName: no item client on this thread, nothing composed");
        return false;
    }
    return composer->Compose(args, out);
}

const char16_t* ItemCliFormatGold(uint32_t amount, uint32_t flag) {
    return ItemNameFormatGold(amount, flag);
}

const char16_t* ItemCliGetName(uint32_t itemId, uint32_t nameFlags, uint32_t quantity) {
    const CItem* item = ItemNameDetailed(itemId);
    if (!item)
        return nullptr;
    // With both low flags set and no quantity of the caller's own, the name kept with the item is
    // returned and nothing is composed.
    if ((nameFlags & 3) == 3 && !quantity)
        return ItemNameStored(item->m_name);
    ItemNameTexts texts;
    // A quantity of zero means the item's own quantity.
    if (!ItemNameOfItem(*item, quantity ? quantity : item->m_quantity, 0, nameFlags, &texts))
        return nullptr;
    return (nameFlags & ITEM_NAME_FLAG_WITH_QUANTITY) ? texts.name : texts.single;
}

const char16_t* ItemCliGetDescription(uint32_t itemId, uint32_t nameFlags, uint32_t value) {
    const CItem* item = ItemNameDetailed(itemId);
    if (!item)
        return nullptr;
    const char16_t* result = nullptr;
    // The stored description fits only if all bits of this mask are set and no value is passed;
    // otherwise it is composed anew.
    if (!value && (nameFlags & 0xE5) == 0xE5) {
        result = ItemNameStored(item->m_description);
    } else {
        ItemNameTexts texts;
        if (ItemNameOfItem(*item, item->m_quantity, value, nameFlags, &texts))
            result = texts.description;
    }
    return ItemNameDescriptionExtras(*item, nameFlags, result);
}

// Either output may be null: a caller that wants only the name passes no description.
bool ItemCliGetTooltipText(uint32_t itemId, uint32_t nameFlags, uint32_t quantity, uint32_t value,
                           const char16_t** name, const char16_t** description) {
    const char16_t* ignored = nullptr;
    // A missing output is pointed at a local, so the code below can write both without testing
    // them. Both texts are null on every failing path.
    if (!name)
        name = &ignored;
    if (!description)
        description = &ignored;
    *name = nullptr;
    *description = nullptr;
    const CItem* item = ItemNameDetailed(itemId);
    if (!item)
        return false;
    const char16_t* desc = nullptr;
    const char16_t* title = nullptr;
    // The stored texts serve only when all the masked flags are set and no quantity is passed;
    // otherwise both texts come from a single Compose.
    if ((nameFlags & 0xFD) == 0xFD && !quantity) {
        title = ItemNameStored((nameFlags & ITEM_NAME_FLAG_WITH_QUANTITY) ? item->m_name
                                                                          : item->m_nameSingle);
        desc = ItemNameStored(item->m_description);
    } else {
        ItemNameTexts texts;
        if (!ItemNameOfItem(*item, quantity ? quantity : item->m_quantity, value, nameFlags,
                            &texts))
            return false;
        title = (nameFlags & ITEM_NAME_FLAG_WITH_QUANTITY) ? texts.name : texts.single;
        desc = texts.description;
    }
    *name = title;
    *description = ItemNameDescriptionExtras(*item, nameFlags, desc);
    return true;
}

bool ItemCliGetTooltipTextSimple(uint32_t itemId, uint32_t nameFlags, uint32_t quantity,
                                 const char16_t** name, const char16_t** description) {
    return ItemCliGetTooltipText(itemId, nameFlags, quantity, 0, name, description);
}

bool ItemCliGetPvpItemName(uint32_t pvpItemIndex, uint32_t nameFlags, const char16_t** name,
                           const char16_t** description) {
    *name = nullptr;
    *description = nullptr;
    const ConstItemPvpItem* rec =
        pvpItemIndex < ITEM_PVP_ITEM_COUNT ? ConstItemPvpGetItem(pvpItemIndex) : nullptr;
    if (!rec) {
        ItemCliReport("pvpItemIndex < ITEM_PVP_ITEM_COUNT");
        return false;
    }
    // A record stands for one piece without value or price, so no value or price line appears, and
    // a zero data value makes code 573 show its full range. Bit 0 of the flags is cleared.
    const ItemNameArgs args = {NameId(rec->name),
                               1,
                               rec->itemType,
                               0,
                               nameFlags,
                               rec->flags & ~1u,
                               0,
                               0,
                               rec->values ? rec->valueCount : 0,
                               rec->values};
    return ItemNamePvp(args, name, description);
}

bool ItemCliGetPvpUnlockName(uint32_t unlockIndex, uint32_t nameFlags, uint32_t codeCount,
                             const uint32_t* code, const char16_t** name,
                             const char16_t** description) {
    *name = nullptr;
    *description = nullptr;
    const ConstItemPvpUnlock* rec =
        unlockIndex < ITEM_PVP_UNLOCK_COUNT ? ConstItemPvpGetUnlock(unlockIndex) : nullptr;
    if (!rec) {
        ItemCliReport("unlockIndex < ITEM_PVP_UNLOCK_COUNT");
        return false;
    }
    // An unlock is always named as type 8, so an upgrade among the caller's code words replaces
    // the base name. A null code array counts as empty.
    const ItemNameArgs args = {NameId(rec->name),    1,   8, 0, nameFlags, rec->flags & ~1u, 0, 0,
                               code ? codeCount : 0, code};
    return ItemNamePvp(args, name, description);
}

bool ItemCliGetPvpItemLimits(uint32_t pvpItemIndex, uint32_t* attribute, uint32_t* value) {
    *attribute = CHAR_ATTRIBS;
    *value = 0;
    const ConstItemPvpItem* rec =
        pvpItemIndex < ITEM_PVP_ITEM_COUNT ? ConstItemPvpGetItem(pvpItemIndex) : nullptr;
    if (!rec || !rec->values)
        return false;
    // A word 633 decides at once and is the only one that gives true. A word 1 fills the outputs,
    // but the search goes on, so a later 633 replaces its values. With neither, they stay
    // CHAR_ATTRIBS and 0.
    for (uint32_t i = 0; i < rec->valueCount; ++i) {
        const uint32_t word = rec->values[i];
        const uint32_t id = NameWordId(word);
        if (id != 633 && id != 1)
            continue;
        *attribute = (word >> 8) & 0x3FF;
        *value = word & 0xFF;
        if (id == 633)
            return true;
    }
    return false;
}

// The names kept with an item: composed with the cached name flags.
bool ItemNameComposeItem(ItemCliContext& ctx, const CItem& item, ItemComposedNames* out) {
    if (!ctx.nameComposer)
        return false;
    ItemNameTexts texts;
    // Composes with the item's own quantity and no unit value, matching the calls above that may
    // later return the stored text.
    if (!ctx.nameComposer->Compose(ItemNameArgsOf(item, item.m_quantity, 0, ITEM_NAME_FLAGS_CACHED),
                                   &texts))
        return false;
    // A missing text is kept as an empty string, which ItemNameStored turns back into null when it
    // is asked for.
    out->name = texts.name ? texts.name : u"";
    out->nameSingle = texts.single ? texts.single : u"";
    out->description = texts.description ? texts.description : u"";
    return true;
}
