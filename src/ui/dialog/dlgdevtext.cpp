/*
 * Fills a scrolling list with a sample and a description for the text styles, followed by a line
 * per markup colour. The frame procedure builds the whole window on its create message and
 * measures it later through the view child. Describing a style takes two steps: DescribeStyle
 * copies the constant record into a plain struct, and DlgDevTextDescribe turns that struct into
 * text. The second step needs no tables or frames, so it can be called with made-up values.
 */
#include "ui/dialog/dlgdevtext.h"

#include "base/rtl/array.h"
#include "base/rtl/str.h"
#include "controls/ctlframelist.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "const/consttext.h"
#include "ui/controls/uictldlg.h"
#include "ui/controls/uictlscroll.h"

#include <iterator>

namespace dlgdevtext {

constexpr uint32_t WINDOW_STYLE = 0x20;
constexpr uint32_t VIEW_STYLE = 0x20380;
constexpr uint32_t DIALOG_FLAGS = 0x59;
constexpr uint32_t SAMPLE_TEXT = 41;
constexpr uint32_t DESCRIPTION_COLOR = 0xFFC7F0FE;
constexpr uint32_t MARKUP_TEXT_STYLE = 9;
constexpr uint32_t MARKUP_CHARS = 64;
constexpr uint32_t TEXT_LITERAL = 8; // %str1% as literal text: a literal as a whole coded string

// Indexed by style number, so the order must follow the style numbers. Twelve names cover styles 0
// to 11; Name gives ? for 12 to 14.
constexpr const char16_t* s_styleNames[] = {
    u"BODY",       u"BODY_EMPHASIS",    u"BODY_DEEMPHASIS",
    u"CONTROL",    u"CONTROL_DISABLED", u"CONTROL_HIGHLIGHT",
    u"TITLEBAR",   u"HEADER_1",         u"HEADER_2",
    u"BANNER_SUB", u"BANNER",           u"CINECAPTION",
};
constexpr const char16_t* s_fontNames[] = {
    u"BODY",     u"BODY_EMPHASIS", u"TITLEBAR",   u"HEADER_1",
    u"HEADER_2", u"CINECAPTION",   u"BANNER_SUB", u"BANNER",
};
struct Effect {
    uint32_t bit;
    const char16_t* name;
};
constexpr Effect s_effects[] = {
    {0x1, u"Bold"},         {0x2, u"Hotkey"},     {0x4, u"Inverse"},
    {0x8, u"Outline"},      {0x10, u"Shadow"},    {0x20, u"Shadow Inverse"},
    {0x40, u"Shadow Soft"}, {0x80, u"Strikeout"}, {0x100, u"Underline"},
};
constexpr const char16_t* s_markupColors[] = {
    u"@CinName",    u"@ItemCommon",   u"@ItemEnhance", u"@ItemUncommon", u"@ItemRare",
    u"@ItemUnique", u"@ItemDull",     u"@ItemBasic",   u"@ItemBonus",    u"@ItemAssign",
    u"@ItemCustom", u"@ItemRestrict", u"@Label",       u"@Quest",        u"@Warning",
};

template <size_t N> const char16_t* Name(const char16_t* const (&names)[N], uint32_t index) {
    return index < N ? names[index] : u"?";
}

// left holds the bits not yet named, which decides the punctuation. With 0x9, Bold leaves 0x8 and
// gets a comma, then Outline leaves 0 and closes the bracket. With 0x201, Bold leaves 0x200, which
// has no name, so the text ends in ?).
void DescribeEffects(uint32_t effects, CArray<char16_t>* out) {
    StrArrayPrintf(out, u"    * Effects: %#x", effects);
    if (!effects)
        return;
    StrArrayPrintf(out, u" (");
    uint32_t left = effects;
    for (const Effect& e : s_effects) {
        if (!(left & e.bit))
            continue;
        left &= ~e.bit;
        StrArrayPrintf(out, left ? u"%s, " : u"%s)", e.name);
    }
    if (left)
        StrArrayPrintf(out, u"?)");
}

void DescribeStyle(uint32_t style, CArray<char16_t>* out) {
    const ConstTextStyle* record = ConstTxtStyleGet(style);
    if (!record) {
        DlgDevTextDescribe(style, nullptr, out);
        return;
    }
    // The braces fill the struct by position: the record's value is the font, its flags are the
    // effects, and levels 0 to 2 are red, green and blue. The height comes from the frame API, not
    // from the record.
    const DlgDevTextStyleInfo info{record->value,    record->flags,
                                   record->level[0], record->level[1],
                                   record->level[2], FrameGetTextStyleHeight(style)};
    DlgDevTextDescribe(style, &info, out);
}

void Build(uint32_t frame) {
    const CtlViewContent content{0, CtlFrameListProc, nullptr};
    const uint32_t view = FrameCreate(frame, VIEW_STYLE, DLG_DEV_TEXT_CHILD_VIEW, UiCtlViewProc,
                                      const_cast<CtlViewContent*>(&content), nullptr);
    const uint32_t list = view ? CtlViewGetPage(view) : 0;
    if (list) {
        // Counts on even when an item could not be made, so the codes stay fixed: style i has its
        // sample at 2 * i and its description at 2 * i + 1, and the colours follow from 30.
        uint32_t code = 0;
        CArray<char16_t> text;
        for (uint32_t i = 0; i < DLG_DEV_TEXT_STYLES; ++i) {
            if (const uint32_t sample = CtlFrameListAddItem(
                    list, 0, code++, CtlTextProc, const_cast<char16_t*>(TextEncodeId(SAMPLE_TEXT))))
                FrameSetTextStyle(sample, i);
            if (const uint32_t about = CtlFrameListAddItem(list, 0, code++, CtlTextProc, nullptr)) {
                CtlTextSetColor(about, &DESCRIPTION_COLOR);
                // The buffer is reused and the formatters append to it, so without this a
                // description would also hold those before it.
                text.Clear();
                DescribeStyle(i, &text);
                CtlTextSetText(about, text.Count() ? text.Ptr() : u"");
            }
        }
        for (const char16_t* name : s_markupColors) {
            char16_t markup[MARKUP_CHARS];
            // Takes 8 characters plus the name twice and a terminator: a 13-character name needs
            // 35 of the 64, and names of up to 27 characters fit.
            StrPrintf(markup, MARKUP_CHARS, u"<c=%s>%s</c>", name, name);
            if (const uint32_t item =
                    CtlFrameListAddItem(list, 0, code++, CtlTextMlProc, nullptr)) {
                FrameSetTextStyle(item, MARKUP_TEXT_STYLE);
                text.Clear();
                CtlTextMlSetCodedText(
                    item, TextBufferEncode(&text, TEXT_LITERAL, TEXT_PARAM_LITERAL1, markup, 0));
            }
        }
    }
    FrameAddClass(frame, UiCtlDlgProc, DIALOG_FLAGS);
    CArray<char16_t> title;
    FrameSetTitle(frame,
                  TextBufferEncode(&title, TEXT_LITERAL, TEXT_PARAM_LITERAL1, u"DlgDevText", 0));
}

} // namespace dlgdevtext

namespace dt = dlgdevtext;

void DlgDevTextDescribe(uint32_t style, const DlgDevTextStyleInfo* info, CArray<char16_t>* out) {
    if (!info) {
        StrArrayPrintf(out, u"    * Style: %s (%d)\n    * (no record)\n\n",
                       dt::Name(dt::s_styleNames, style), int(style));
        return;
    }
    StrArrayPrintf(out, u"    * Style: %s (%d)\n    * Font: %s (%d)\n",
                   dt::Name(dt::s_styleNames, style), int(style),
                   dt::Name(dt::s_fontNames, info->font), int(info->font));
    // Leaves its line open, so the colour line starts with the line break.
    dt::DescribeEffects(info->effects, out);
    const uint32_t r = info->red, g = info->green, b = info->blue;
    StrArrayPrintf(out, u"\n    * Color (RGB): 0x%X%X%X (%u, %u, %u)\n", r, g, b, r, g, b);
    StrArrayPrintf(out, u"    * Height: %.1f\n\n", double(info->height));
}

int DlgDevTextProc(const FrameMsgHdr* hdr, void* param1, void* param2) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        *static_cast<FrameBaseQuery*>(param1)->styles |= dt::WINDOW_STYLE;
        return 0;
    case FRAME_MSG_CREATE:
        dt::Build(hdr->frameId);
        break;
    // Answered with 1 even when there is nothing to measure; the result is then left as the caller
    // set it.
    case FRAME_MSG_MEASURE:
        if (param1) {
            const auto& m = *static_cast<const FrameMsgMeasure*>(param1);
            if (const uint32_t view = FrameGetChild(hdr->frameId, DLG_DEV_TEXT_CHILD_VIEW))
                *m.result = FrameMeasure(view, Coord2f{m.w, m.h});
        }
        return 1;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, param1, param2);
}
