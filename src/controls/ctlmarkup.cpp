/*
 * Turns markup tags into text styles and image materials. ParseTag matches a tag's name and hands
 * the rest to ConvertParamSeries, which reads each value by the parameter's index and sets the
 * matching bit in the record. ApplyPairedTag then pushes or removes a record on the caller's
 * stack, and CtlTextMlCollectStyles folds base and stack into the current style; until it runs
 * after a stack change, the current style is stale. Parsers return null on a bad value, and the
 * series parser logs it and goes on with the next parameter. Only the bullet is kept here between
 * calls.
 */
#include "controls/ctlmarkup.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "controls/ctlmarkuptok.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frametext.h"

#include <cstdarg>

namespace {

constexpr unsigned CTL_MARKUP_REPORT_CHARS = 1024;
// Buffers for a word hold one more element than this, for the terminator.
constexpr unsigned CTL_MARKUP_NAME_CHARS = 80;
// Failed conversions leave this in the output, but "#FFFFFF" yields the same number, so callers
// must test the returned pointer and not the value.
constexpr uint32_t CTL_MARKUP_INVALID = 0xFFFFFFFFu;
constexpr uint32_t CTL_MARKUP_IMAGE_TEXTURE_FLAGS = 48;
constexpr uint32_t CTL_MARKUP_MATERIAL_FLAGS = 0x3E0;

// Owns its material: CtlTextMlSetBulletImage releases the old one before it stores another.
CtlMarkupBullet s_bullet;

// The values index MESSAGES in CtlMarkupReportForm, so both must keep the same order.
enum CtlMarkupForm { FORM_ALIGN, FORM_COORD, FORM_UNSIGNED, FORM_COLOR, FORM_TEXT };

// The form of each parameter, by index.
constexpr CtlMarkupForm CTL_MARKUP_FORMS[TAG_PARAMS] = {
    FORM_ALIGN, FORM_COORD,    FORM_UNSIGNED, FORM_UNSIGNED, FORM_COLOR,    FORM_COORD,
    FORM_COLOR, FORM_UNSIGNED, FORM_COORD,    FORM_COORD,    FORM_UNSIGNED, FORM_TEXT,
};

// Covers tab, line feed, vertical tab, form feed and carriage return (9 to 13) besides the space.
// The terminator is not a blank, so loops that skip blanks stop at the end of the text.
bool CtlMarkupIsBlank(char16_t c) {
    return c == u' ' || (c >= 9 && c <= 13);
}

// Gives 0 to 15, or -1 for any other character. The terminator also gives -1, which keeps digit
// loops from running past the end of a text.
int CtlMarkupHex(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// A word up to a blank or '>' (at most CTL_MARKUP_NAME_CHARS characters); false when longer.
bool CtlMarkupWord(const char16_t** text, char16_t (&buffer)[CTL_MARKUP_NAME_CHARS + 1]) {
    const char16_t* p = *text;
    unsigned n = 0;
    while (*p && *p != u'>' && !CtlMarkupIsBlank(*p)) {
        if (n == CTL_MARKUP_NAME_CHARS)
            return false;
        buffer[n++] = *p++;
    }
    // The buffer is terminated and the caller's position moved only here, on success. After a
    // false return the buffer must not be read as a string. An empty word counts as success and is
    // left for the token lookup to judge.
    buffer[n] = 0;
    *text = p;
    return true;
}

// Error recovery: moves to the next point where a parameter can start or the tag ends, without
// consuming the blank or '>' found there.
const char16_t* CtlMarkupSkipToBlank(const char16_t* p) {
    while (*p && *p != u'>' && !CtlMarkupIsBlank(*p))
        ++p;
    return p;
}

const char16_t* CtlMarkupSkipBlanks(const char16_t* p) {
    while (*p == u' ' || *p == u'\t' || *p == u'\r' || *p == u'\n')
        ++p;
    return p;
}

void CtlMarkupReportForm(CtlMarkupForm form, const char16_t* context) {
    // One message for each CtlMarkupForm value, in the enum's order. The messages themselves hold
    // no '>', because CtlTextMlReport cuts the line at the first one it meets.
    static const char16_t* const MESSAGES[] = {
        u"CtlTextMl::ConvertParamSeries() ERROR: Unknown alignment name detected. Context: "
        u"\"%s\".",
        u"CtlTextMl::ConvertParamSeries() ERROR: Invalid coordinate format detected. Context: "
        u"\"%s\".",
        u"CtlTextMl::ConvertParamSeries() ERROR: Invalid unsigned integer detected. Context: "
        u"\"%s\".",
        u"CtlTextMl::ConvertParamSeries() ERROR: Invalid color detected. Context: \"%s\".",
        u"CtlTextMl::ConvertParamSeries() ERROR: Invalid text param. Context: \"%s\".",
    };
    CtlTextMlReport(MESSAGES[form], context);
}

// Reads a parameter's value into the record; the text after it, or null on failure.
const char16_t* CtlMarkupReadValue(unsigned index, const char16_t* p, TagParams* out) {
    // The index is the parameter's bit number in the mask, so index 10 (the default branch's last
    // choice) belongs to CTL_MARKUP_PARAM_VALUE, 0x400. On failure a field may already have been
    // written; it counts as absent because the caller sets the bit only on success.
    switch (index) {
    case 0: {
        char16_t word[CTL_MARKUP_NAME_CHARS + 1];
        uint32_t value = 0;
        // A word that is too long and a word that is no alignment name fail alike. p is this
        // function's own copy, so the caller can still recover from where the value began.
        if (!CtlMarkupWord(&p, word) || !CtlMarkupAlignTokens().Find(word, &value))
            return nullptr;
        out->halign = value;
        return p;
    }
    case 1:
    case 5:
    case 8:
    case 9: {
        Coord2f* target = index == 1   ? &out->artSize
                          : index == 5 ? &out->size
                          : index == 8 ? &out->viewPos
                                       : &out->viewSize;
        float v[2] = {0, 0};
        // The converter zeroes v before it parses, so even a failed coordinate stores defined
        // numbers in the target.
        p = CtlTextMl::ConvertParamCoordinateFloat(p, 2, v);
        *target = Coord2f{v[0], v[1]};
        return p;
    }
    case 11: {
        // Text runs through blanks up to '>', so it swallows whatever follows it and has to be the
        // last parameter of its tag. At most 127 characters fit with the terminator; a longer text
        // is refused whole rather than cut.
        unsigned n = 0;
        while (*p && *p != u'>') {
            if (n == CTL_MARKUP_TEXT_CHARS - 1)
                return nullptr;
            out->text[n++] = *p++;
        }
        out->text[n] = 0;
        return p;
    }
    default: {
        uint32_t* target = index == 2   ? &out->consumeV
                           : index == 3 ? &out->fileId
                           : index == 4 ? &out->color
                           : index == 6 ? &out->hoverColor
                           : index == 7 ? &out->textFlow
                                        : &out->value;
        // Separator warnings are on here because a single number has no use for a ',' or '.' after
        // it, unlike the numbers inside a coordinate.
        return CtlTextMl::ConvertParamUnsigned(p, target, true);
    }
    }
}

} // namespace

void CtlTextMlReport(const char16_t* format, ...) {
    ASSERTMSG(format, "format");
    char16_t text[CTL_MARKUP_REPORT_CHARS];
    va_list args;
    va_start(args, format);
    StrPrintfV(text, CTL_MARKUP_REPORT_CHARS, format, args);
    va_end(args);
    // Guarantees an end for the scan below whatever the formatter wrote. A '>' can then be found
    // at index 1022 at the latest, so writing p[1] stays inside the buffer.
    text[CTL_MARKUP_REPORT_CHARS - 1] = 0;
    for (char16_t* p = text; *p; ++p) {
        if (*p == u'>') {
            p[1] = 0;
            break;
        }
    }
    // The finished text goes in as an argument and not as the format, so a '%' that came from the
    // markup is not read as a conversion.
    LogMsg(LOG_ERROR, u"%s", text);
}

const char16_t* CtlTextMl::ConvertParamUnsigned(const char16_t* text, uint32_t* out,
                                                bool warnSeparators) {
    ASSERTMSG(text && out, "text");
    // The first character picks the form: '#' six hex digits, '@' a colour name, '$' a text style
    // tag, "0x" hex, a digit decimal. Anything else, a minus sign included, gives null without a
    // log line, which is left to the caller.
    const char16_t* p = text;
    *out = CTL_MARKUP_INVALID;
    if (*p == u'#') {
        uint32_t value = 0;
        // Exactly six digits are needed. A text that ends early meets its terminator, which is not
        // a hex digit, so the loop never reads beyond it. "#32F00d" builds 0x32F00D and, with full
        // alpha added, gives 0xFF32F00D; p + 7 then steps over the '#' and the digits.
        for (int i = 1; i <= 6; ++i) {
            const int h = CtlMarkupHex(p[i]);
            if (h < 0) {
                CtlTextMlReport(u"CtlTextMl::ConvertParamUnsigned() ERROR: A non-hex character "
                                u"was found in some text that should be a set of six hex digits. "
                                u"Both upper and lower case letters are accepted. Example of a "
                                u"correct number: \"#32F00d\". Context: \"%s\".",
                                text);
                return nullptr;
            }
            value = value << 4 | uint32_t(h);
        }
        *out = 0xFF000000u | value;
        return p + 7;
    }
    if (*p == u'@' || *p == u'$') {
        const bool color = *p == u'@';
        ++p;
        char16_t word[CTL_MARKUP_NAME_CHARS + 1];
        if (!CtlMarkupWord(&p, word))
            return nullptr;
        if (color) {
            uint32_t value = 0;
            if (!CtlMarkupColorTokens().Find(word, &value))
                return nullptr;
            *out = value;
        } else {
            // The result is a style index, not a colour; a negative index means that no style has
            // this tag.
            const int style = FrameTextStyleFindByTag(word);
            if (style < 0)
                return nullptr;
            *out = uint32_t(style);
        }
        return p;
    }
    if (p[0] == u'0' && (p[1] == u'x' || p[1] == u'X')) {
        p += 2;
        uint32_t value = 0;
        // Stops after eight digits, as many as 32 bits hold; a ninth is left in the text for the
        // caller.
        for (int i = 0; i < 8 && CtlMarkupHex(*p) >= 0; ++i, ++p)
            value = value << 4 | uint32_t(CtlMarkupHex(*p));
        *out = value;
        return p;
    }
    if (*p >= u'0' && *p <= u'9') {
        // The sum is 64 bits wide and clamped after each digit, so the next multiplication by ten
        // cannot overflow: 4294967296 becomes 4294967295, and further digits are consumed without
        // changing it.
        uint64_t value = 0;
        while (*p >= u'0' && *p <= u'9') {
            value = value * 10 + uint64_t(*p - u'0');
            if (value > 0xFFFFFFFFu)
                value = 0xFFFFFFFFu; // saturates
            ++p;
        }
        // The number has already ended at the separator: "1,000" yields 1 and returns a pointer to
        // the ','. The warning does not turn this into a failure.
        if (warnSeparators && (*p == u',' || *p == u'.'))
            CtlTextMlReport(u"CtlTextMl::ConvertParamUnsigned() WARNING: An unexpected digit "
                            u"separator was found inside of text for an unsigned integer. If this "
                            u"is because of a numerical substitution being made during text "
                            u"decoding, please use \"[nosep]\" to remove these digit "
                            u"serperators. Context: \"%s\".",
                            text);
        *out = uint32_t(value);
        return p;
    }
    return nullptr;
}

const char16_t* CtlTextMl::ConvertParamCoordinateFloat(const char16_t* text, unsigned count,
                                                       float* out) {
    ASSERTMSG(out, "coordinateStart");
    ASSERTMSG(text, "text");
    // Clears the outputs before any check, so an early failure leaves zeros instead of the
    // caller's old values. Numbers parsed before a later failure do stay in place.
    for (unsigned i = 0; i < count; ++i)
        out[i] = 0;
    if (*text != u'(') {
        CtlTextMlReport(u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: Coordinates must begin "
                        u"with a left parenthesis. Example: \"(200, 100)\" Context: \"%s\".",
                        text);
        return nullptr;
    }
    const char16_t* p = text + 1;
    for (unsigned i = 0; i < count; ++i) {
        p = CtlMarkupSkipBlanks(p);
        // Catches a missing number before it is parsed: "()" reports 0 dimensions and "(32,)"
        // reports 1.
        if (!*p || *p == u')' || *p == u'>') {
            CtlTextMlReport(u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: %u dimensions were "
                            u"expected, but only %u dimension(s) could be parsed out. Context: "
                            u"\"%s\".",
                            count, i, text);
            return nullptr;
        }
        uint32_t value = 0;
        // Warnings are off because the ',' after a number is the delimiter expected here.
        p = ConvertParamUnsigned(p, &value, false);
        if (!p)
            return nullptr;
        out[i] = float(value);
        p = CtlMarkupSkipBlanks(p);
        // Only the gaps between numbers need a ','. A coordinate that stops early, as "(32)" does,
        // is reported as too short, while a wrong character, as in "(1;2)", is reported as a
        // missing delimiter.
        if (i + 1 < count && *p != u',') {
            if (!*p || *p == u')' || *p == u'>') {
                CtlTextMlReport(u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: %u dimensions "
                                u"were expected, but only %u dimension(s) could be parsed out. "
                                u"Context: \"%s\".",
                                count, i + 1, text);
            } else {
                CtlTextMlReport(u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: A dimension "
                                u"delimeter was expected, but could not be found. Context: "
                                u"\"%s\".",
                                text);
            }
            return nullptr;
        }
        if (i + 1 < count)
            ++p; // the ','
    }
    // Surplus numbers end up here: with a count of 2, "(1,2,3)" still has a ',' where the ')' must
    // stand.
    if (*p != u')') {
        CtlTextMlReport(u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: %u dimensions were "
                        u"expected, but the coordinate's end was not found after %u dimensions "
                        u"were parsed out. Context: \"%s\".",
                        count, count, text);
        return nullptr;
    }
    return p + 1;
}

const char16_t* CtlTextMl::ConvertParamSeries(const char16_t* text, TagParams* out) {
    ASSERTMSG(out, "paramSeries");
    // The record is not cleared here, and bits already set make a parameter count as redundant, so
    // callers must pass a zeroed one.
    const char16_t* p = text;
    for (;;) {
        while (CtlMarkupIsBlank(*p))
            ++p;
        if (!*p || *p == u'>')
            return p;
        // Kept for the log lines, since p moves past the name before the value is checked.
        const char16_t* nameStart = p;
        uint32_t index = 0;
        if (!CtlMarkupAttributeTokens().Parse(&p, &index)) {
            CtlTextMlReport(u"CtlTextMl::ConvertParamSeries() ERROR: Invalid parameter name "
                            u"detected. Context: \"%s\".",
                            nameStart);
            // Going on at the next blank costs only the bad word: in "halign=middle color=#00FF00"
            // the colour is still read.
            p = CtlMarkupSkipToBlank(p);
            continue;
        }
        ASSERTMSG(index < TAG_PARAMS, "tagParam < TAG_PARAMS");
        if (out->specified & (1u << index)) {
            CtlTextMlReport(u"CtlTextMl::ConvertParamSeries() WARNING: Redundant tag parameter "
                            u"found and ignored. Full Context: \"%s\".",
                            nameStart);
            continue; // the value that follows then fails as a name
        }
        const char16_t* next = CtlMarkupReadValue(index, p, out);
        if (!next) {
            CtlMarkupReportForm(CTL_MARKUP_FORMS[index], nameStart);
            p = CtlMarkupSkipToBlank(p);
            continue;
        }
        // Set only after the value was read in full, so a set bit vouches for its field.
        out->specified |= 1u << index;
        p = next;
    }
}

const char16_t* CtlTextMl::ParseTag(const char16_t* text, uint32_t* token, TagParams* params) {
    ASSERTMSG(text && *text == u'<', "text");
    ASSERTMSG(token && params, "params");
    *params = TagParams{};
    const char16_t* p = text;
    uint32_t value = 0;
    // The match starts at the '<' itself and takes the longest name, so "<brx" is not read as
    // "<br" with a parameter.
    if (!CtlMarkupTagTokens().Parse(&p, &value)) {
        CtlTextMlReport(u"CtlTextMl::Markup() ERROR: Invalid tag name detected. Context: \"%s\".",
                        text);
        // An unknown tag is dropped up to and including its '>', so its parameters are neither
        // parsed nor shown as text.
        while (*p && *p != u'>')
            ++p;
        *token = CTL_MARKUP_UNKNOWN;
        return *p ? p + 1 : p;
    }
    *token = value;
    p = ConvertParamSeries(p, params);
    // A tag cut off by the end of the text ends there.
    return *p == u'>' ? p + 1 : p;
}

void CtlTextMl::ApplyPairedTag(CtlMarkupState* state, uint32_t token, const TagParams& params) {
    const uint32_t kind = token & ~CTL_MARKUP_TAG_CLOSE;
    // Compares with the whole mask because an opening token can share bits with a closing one; a
    // plain non-zero test would take it for a closing tag.
    if ((token & CTL_MARKUP_TAG_CLOSE) == CTL_MARKUP_TAG_CLOSE) {
        // Searches from the top and removes one record wherever it lies, so overlapping tags work:
        // after "<b><u></b>" the underline stays open. An empty stack ends the loop at once.
        for (unsigned i = state->stack.Count(); i-- > 0;) {
            if (state->stack[i].kind == kind) {
                state->stack.RemoveAt(i);
                break;
            }
        }
    } else {
        state->stack.Add(CtlMarkupStyleRec{kind, params});
    }
    state->changed = true;
}

void CtlTextMlCollectStyles(CtlMarkupState* state) {
    MarkupStyle& s = state->current;
    // Starting again from the base each time is what undoes a closed tag, since the fold below
    // only adds or overwrites. Later records win for colours and fonts, while effects and
    // indentation build up.
    s = state->base;
    for (const CtlMarkupStyleRec& rec : state->stack) {
        const TagParams& t = rec.params;
        switch (rec.kind) {
        case CTL_MARKUP_A:
            s.inAnchor = 1;
            s.anchorId = (t.specified & CTL_MARKUP_PARAM_VALUE) ? t.value : 0xFFFFFFFFu;
            if (t.specified & CTL_MARKUP_PARAM_COLOR) {
                s.anchorColor = t.color;
                // Without a hover colour of its own, the anchor gets its colour with 30 added to
                // each channel, capped at 255, and the same alpha: 0x00 becomes 0x1E and 0xF0
                // becomes 0xFF.
                uint32_t hover = t.color & 0xFF000000u;
                for (int shift = 0; shift < 24; shift += 8) {
                    const uint32_t c = MathMin((t.color >> shift & 0xFF) + 30, 255u);
                    hover |= c << shift;
                }
                s.anchorHoverColor = hover;
            }
            if (t.specified & CTL_MARKUP_PARAM_HOVER_COLOR)
                s.anchorHoverColor = t.hoverColor;
            if (t.specified & CTL_MARKUP_PARAM_TEXT)
                StrCopy(s.anchorText, t.text, CTL_MARKUP_TEXT_CHARS);
            else
                s.anchorText[0] = 0;
            break;
        case CTL_MARKUP_B:
            s.effects |= 0x1;
            break;
        case CTL_MARKUP_C:
            s.textColor = (t.specified & CTL_MARKUP_PARAM_VALUE) ? t.value : 0xFFFFFFFFu;
            break;
        case CTL_MARKUP_FONT:
            s.textStyle = (t.specified & CTL_MARKUP_PARAM_VALUE) ? int32_t(t.value) : -1;
            break;
        case CTL_MARKUP_INDENT:
        case CTL_MARKUP_LI:
            s.indentLevel += 1;
            break;
        case CTL_MARKUP_U:
            s.effects |= 0x100;
            break;
        case CTL_MARKUP_S:
            s.effects |= 0x80;
            break;
        default:
            break;
        }
    }
    state->changed = false;
}

static HANDLE CtlTextMlCreateMaterialEx(const char16_t* fileName, uint32_t flags) {
    ASSERTMSG(fileName, "filename");
    const FrameRendererProcs& gr = FrameRendererGet();
    HANDLE texture = gr.grTextureLoad(fileName, CTL_MARKUP_IMAGE_TEXTURE_FLAGS);
    if (!texture) {
        LogMsg(LOG_ERROR, u"Markup text: no texture from image \"%s\"", fileName);
        return nullptr;
    }
    HANDLE material = gr.grMaterialCreate(texture, 7, flags, CTL_MARKUP_MATERIAL_FLAGS, 0);
    // The texture is released whether or not a material came out of it, so the failure path does
    // not leak it.
    gr.grTextureRelease(texture);
    if (!material)
        LogMsg(LOG_ERROR, u"Markup text: no material for image \"%s\"", fileName);
    return material;
}

HANDLE CtlTextMlCreateMaterial(const char16_t* fileName) {
    return CtlTextMlCreateMaterialEx(fileName, 410);
}

void CtlTextMlSetBulletImage(const char16_t* fileName, const float artSize[2],
                             const float viewPos[2], const float viewSize[2],
                             const float offset[2]) {
    // The old material must be released before the reset below overwrites its only handle here.
    if (s_bullet.material)
        FrameRendererGet().grMaterialRelease(s_bullet.material);
    s_bullet = CtlMarkupBullet{};
    // The arrays are not read on this path, so they may be null when the bullet is only being
    // removed.
    if (!fileName)
        return;
    s_bullet.material = CtlTextMlCreateMaterialEx(fileName, 18);
    s_bullet.artSize = Coord2f{artSize[0], artSize[1]};
    s_bullet.viewPos = Coord2f{viewPos[0], viewPos[1]};
    s_bullet.viewSize = Coord2f{viewSize[0], viewSize[1]};
    s_bullet.offset = Coord2f{offset[0], offset[1]};
}

// Returns the shared record itself, so a later CtlTextMlSetBulletImage changes what the caller
// sees and releases the material in it.
const CtlMarkupBullet& CtlTextMlGetBullet() {
    return s_bullet;
}

void CtlTextMlQuote(const char16_t* text, CArray<char16_t>* out) {
    ASSERTMSG(text && out, "text");
    // Drops the terminator of an earlier append; otherwise the joined text would end there for its
    // readers. The count is tested first because an empty array has no last element.
    if (out->Count() && !(*out)[out->Count() - 1])
        out->Truncate(out->Count() - 1);
    const uint32_t length = StrLen(text);
    // An empty text adds no tag, only the terminator. The length counts char16_t units, so a
    // character stored as a surrogate pair counts as two.
    if (length) {
        char16_t head[32];
        StrPrintf(head, 32, u"<quote=%u>", length);
        out->AddArray(head, StrLen(head));
        out->AddArray(text, length);
    }
    out->Add(0);
}
