/*
 * Lays out tagged text for a frame control, with images that text can run beside and anchors that
 * can be clicked. One walker goes through the decoded text and hands each run to a callback, so
 * the same walk serves measuring, painting, building child frames and collecting anchor texts. A
 * record hung on the frame keeps the coded and decoded text in one buffer. Setting a text asks for
 * a decode, whose answer brings a new layout, and a change of rectangle rebuilds the anchor and
 * image children. Clicks on those children go up to the parent as an anchor id.
 */
#include "controls/ctlmarkupctl.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "base/util/file.h"
#include "controls/ctlimage.h"
#include "controls/ctltext.h"
#include "controls/ctltextbtn.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "event/frame/frametext.h"

#include <cmath>
#include <new>

namespace {

constexpr uint32_t CTL_TEXTML_LAYER_MASK = 1u << FRAME_TEXT_LAYER;

// An image that text runs beside. It stays listed until the text has passed its lower edge; its
// bounds then tell which side of the area to open again.
struct CtlTextMlFloat {
    // Nonzero gives the text its width back and starts a new line once the image is passed; zero
    // only lifts the limit on the height.
    uint32_t textFlow;
    Rect2f bounds;
};

// State of one control, made on create and freed on destroy. It owns the anchor parameters, the
// segment texts and the materials in images.
struct CtlTextMlRec {
    // The coded text with its terminator, followed by the decoded text once that has arrived.
    // Coded "abc" fills 0 to 3, so its decoded text starts at 4.
    CArray<char16_t> text{128};
    // Index in text where the decoded part begins, or -1 while there is none. Check it before any
    // walk through the text.
    int32_t decodedStart = -1;
    uint32_t filterDecoded = 0;
    uint32_t frameId = 0;
    MarkupStyle base{};
    CArray<CtlTextMl::Segment> segments{32};
    // One entry for each anchor text button. The button's user data points at the same block,
    // which is freed through this list.
    CArray<CtlTextMl::AnchorParam*> anchors{64};
    // Kept in the order of the file names, because an image tag picks its material by index. A
    // null entry is allowed and holds its place.
    CArray<HANDLE> images{64};
};

// The comparisons are negated so that a rectangle with a NaN edge counts as empty too.
bool CtlTextMlRectEmpty(const Rect2f& r) {
    return !(r.x0 < r.x1) || !(r.y0 < r.y1);
}

// Empty rectangles are left out because the total starts as 0,0,0,0: a plain union would drag the
// origin into the bounds of text that lies at 10,80 to 50,100.
void CtlTextMlMerge(Rect2f* out, const Rect2f& r) {
    if (CtlTextMlRectEmpty(r))
        return;
    if (CtlTextMlRectEmpty(*out))
        *out = r;
    else
        MathRectUnion(out, *out, r);
}

// An image tag: places the image in C and tells the callback. False when the tag is skipped.
bool CtlTextMlTagImage(const TagParams& t, const MarkupStyle& style, float lh, Rect2f* c,
                       Coord2f* offset, Rect2f* outBounds, const HANDLE* images,
                       uint32_t imageCount, const char16_t* context,
                       CtlTextMl::ImageCallback imageCallback, void* instance, bool* centred) {
    // This report and the next are only warnings; the tag still goes on to be placed.
    if ((t.specified & CTL_MARKUP_PARAM_VIEW_SIZE) && !(t.specified & CTL_MARKUP_PARAM_ART_SIZE))
        CtlTextMlReport(u"CtlTextMl::MarkupTagImage() WARNING: It does not make sense to specify "
                        u"a view size without also specifying the artwork size. Context: \"%s\".",
                        context);
    if ((t.specified & CTL_MARKUP_PARAM_VALUE) && (t.specified & CTL_MARKUP_PARAM_FILE_ID))
        CtlTextMlReport(u"CtlTextMl::MarkupTagImage() WARNING: It does not make sense to specify "
                        u"both an image index and a file ID. Only one will be used. Context: "
                        u"\"%s\".",
                        context);
    HANDLE material = nullptr;
    bool owned = false;
    // The image index wins when a tag gives both an index and a file ID.
    if (t.specified & CTL_MARKUP_PARAM_VALUE) {
        if (t.value >= imageCount) {
            // With no images listed the highest index is reported as 0, since 0 - 1 would wrap
            // round to 4294967295.
            CtlTextMlReport(u"CtlTextMl::MarkupTagImage() ERROR: The image index of an image tag "
                            u"is %u, but only %u image filenames have been specified (max image "
                            u"index = %u). Context: \"%s\".",
                            t.value, imageCount, imageCount ? imageCount - 1 : 0u, context);
            return false;
        }
        material = images[t.value];
    } else if (t.specified & CTL_MARKUP_PARAM_FILE_ID) {
        if (!t.fileId || !FileHasDefaultArchive() || !ArchiveFileExists(nullptr, t.fileId, 0)) {
            CtlTextMlReport(u"CtlTextMl::MarkupTagImage() ERROR: The image file specified using "
                            u"file ID %u does not exist in this client's archive. Context: "
                            u"\"%s\".",
                            t.fileId, context);
            return false;
        }
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(t.fileId, path);
        material = CtlTextMlCreateMaterial(path);
        // A material made here is this call's to release. One taken from images belongs to the
        // caller and must be left alone.
        owned = true;
    } else {
        CtlTextMlReport(u"CtlTextMl::MarkupTagImage() ERROR: Either the image index or file ID "
                        u"of an image tag must be specified. Examples: \"img=3\" or \"img "
                        u"fileId=1337\". Context: \"%s\".",
                        context);
        return false;
    }
    // Each return below this point has to call it first, or a material made from a file ID leaks.
    const auto release = [&] {
        if (owned && material)
            FrameRendererGet().grMaterialRelease(material);
    };
    if (!(t.specified & CTL_MARKUP_PARAM_SIZE)) {
        CtlTextMlReport(u"CtlTextMl::MarkupTagImage() ERROR: The placement size of an image tag "
                        u"must be specified. Example: \"size=(32,32)\" Context: \"%s\".",
                        context);
        release();
        return false;
    }
    const Coord2f size = t.size;
    // Artwork and view size fall back to the placement size, so a tag with just size=(32,32) shows
    // a view as large as its artwork.
    const Coord2f artSize = (t.specified & CTL_MARKUP_PARAM_ART_SIZE) ? t.artSize : size;
    const Coord2f viewPos = (t.specified & CTL_MARKUP_PARAM_VIEW_POS) ? t.viewPos : Coord2f{0, 0};
    const Coord2f viewSize = (t.specified & CTL_MARKUP_PARAM_VIEW_SIZE) ? t.viewSize : size;
    // Written as a negated test so that NaN fails as well. CtlTextMlImageFrame divides by artSize,
    // so a zero must not get through.
    if (!(size.x > 0 && size.y > 0 && artSize.x > 0 && artSize.y > 0 && viewSize.x > 0 &&
          viewSize.y > 0)) {
        CtlTextMlReport(u"CtlTextMl::MarkupTagImage() ERROR: All size parameters must have "
                        u"dimensions greater than zero. Context: \"%s\".",
                        context);
        release();
        return false;
    }
    const uint32_t halign =
        (t.specified & CTL_MARKUP_PARAM_HALIGN) ? t.halign : uint32_t(CTL_MARKUP_ALIGN_LEFT);
    if (offset->x > 0) {
        offset->x = 0;
        offset->y -= lh;
    }
    // The y axis points up: y1 is the top edge, and the position passed on is the lower left
    // corner of the image.
    const float top = c->y1 + offset->y;
    float x = c->x0;
    // With c from 0 to 200 and an image 32 wide, centring gives x = 84 and right alignment gives x
    // = 168.
    if (halign == CTL_MARKUP_ALIGN_CENTER)
        x = (c->x0 + c->x1 - size.x) / 2;
    else if (halign == CTL_MARKUP_ALIGN_RIGHT)
        x = c->x1 - size.x;
    const Coord2f position{x, top - size.y};
    // A null material is not passed on, but the image still takes up its room below.
    if (material)
        imageCallback(style, material, position, size, artSize, viewPos, viewSize, instance);
    // The reference goes as soon as the callback returns, so a callback that keeps the material
    // needs one of its own.
    release();
    *outBounds = Rect2f{position.x, position.y, position.x + size.x, top};
    *centred = halign == CTL_MARKUP_ALIGN_CENTER;
    if (*centred) {
        // Text goes on underneath a centred image, so only the lowered y1 matters to the caller;
        // the width of c is collapsed.
        c->y1 -= size.y;
        *c = Rect2f{c->x0, c->y1, c->x0, c->y1};
        return true;
    }
    if (halign == CTL_MARKUP_ALIGN_RIGHT)
        c->x1 -= size.x;
    else
        c->x0 += size.x;
    // Text beside the image is held to the image's height: with the top at 100 and a height of 32
    // the floor becomes 68.
    c->y0 = c->y1 - size.y;
    // Has to follow the line that sets y0: the top then drops to that same floor, which leaves no
    // height beside the image.
    if (t.consumeV && (t.specified & CTL_MARKUP_PARAM_CONSUME_V))
        c->y1 -= size.y;
    return true;
}

} // namespace

// Walks the text once, turning tags into changes of style or position and passing each stretch of
// plain text to runCallback. outBounds becomes the union of the runs and images that took room. A
// null imageCallback leaves images and bullets out of the layout.
void CtlTextMl::Markup(const MarkupStyle& base, float baseLineHeight, const Rect2f& rect,
                       Rect2f* outBounds, const char16_t* text, const HANDLE* images,
                       uint32_t imageCount, ImageCallback imageCallback, RunCallback runCallback,
                       void* instance) {
    ASSERTMSG(text && outBounds && runCallback, "text");
    *outBounds = Rect2f{0, 0, 0, 0};
    CtlMarkupState state;
    state.base = base;
    state.current = base;
    CArray<CtlTextMlFloat> floats(8);
    // The area still free. Its top y1 moves down as lines are finished, while images pull in the
    // sides and raise the floor y0.
    Rect2f r = rect;
    const float indentStep = 3 * baseLineHeight;
    // The pen, relative to the top left of r: x grows to the right, and y is zero or negative as
    // lines go down.
    Coord2f offset{0, 0};
    bool anyUsed = false, quoteRest = false;
    uint32_t quoteCount = 0;
    const auto lineHeight = [&] {
        return state.current.textStyle != -1
                   ? FrameGetTextStyleHeight(uint32_t(state.current.textStyle))
                   : baseLineHeight;
    };
    // Folds the depth of the pen into the top and then drops further: y1 = 100, offset.y = -16 and
    // drop = 14 give y1 = 70 with the pen back at the left.
    const auto newLine = [&](float drop) {
        r.y1 += offset.y - drop;
        offset = Coord2f{0, 0};
    };
    while (*text) {
        float lh = lineHeight();
        // Styles changed by a tag are taken up here on the next turn, so the height has to be read
        // both before and after.
        if (state.changed) {
            const float oldLh = lh;
            const uint32_t oldIndent = state.current.indentLevel;
            CtlTextMlCollectStyles(&state);
            lh = lineHeight();
            // A new line height ends the line, even one with nothing on it yet.
            if (lh != oldLh) {
                r.y1 -= oldLh - offset.y;
                offset = Coord2f{0, 0};
            }
            // Both levels are made float before subtracting, because they are unsigned and going
            // from 2 to 1 would wrap. With a base height of 14 that step moves x0 left by 42.
            r.x0 += (float(state.current.indentLevel) - float(oldIndent)) * indentStep;
        }
        // Lines are spaced 2 apart, so a line height of 14 gives a pitch of 16.
        const float adv = lh + 2;
        // While a quote is active a '<' is plain text. quoteRest is never reset and runs to the
        // end; quoteCount falls by the characters used.
        const bool inQuote = quoteRest || quoteCount;
        if (*text == u'<' && !inQuote) {
            const char16_t* tagStart = text;
            uint32_t token = 0;
            TagParams params;
            text = ParseTag(text, &token, &params);
            if ((token & CTL_MARKUP_TAG_OPEN) == CTL_MARKUP_TAG_OPEN ||
                (token & CTL_MARKUP_TAG_CLOSE) == CTL_MARKUP_TAG_CLOSE) {
                ApplyPairedTag(&state, token, params);
                if (token == CTL_MARKUP_TAG_OPEN + CTL_MARKUP_LI) {
                    // The break uses the line height from before the item's own styles, which are
                    // collected on the next turn.
                    newLine(lh);
                    const CtlMarkupBullet& bullet = CtlTextMlGetBullet();
                    if (imageCallback && bullet.material) {
                        const Coord2f size = (params.specified & CTL_MARKUP_PARAM_SIZE)
                                                 ? params.size
                                                 : bullet.viewSize;
                        // Ends the bullet half a base line height before the next indent position.
                        // With x0 = 0, base height 14, a width of 8 and no bullet offset, x is 0 -
                        // 8 - 7 + 42 = 27.
                        const Coord2f pos{r.x0 - size.x - baseLineHeight / 2 + indentStep +
                                              bullet.offset.x,
                                          r.y1 - size.y + bullet.offset.y};
                        imageCallback(state.current, bullet.material, pos, size, bullet.artSize,
                                      bullet.viewPos, bullet.viewSize, instance);
                    }
                }
                continue;
            }
            switch (token) {
            case CTL_MARKUP_BR:
                newLine(lh);
                break;
            case CTL_MARKUP_BRX:
                newLine(FrameRoundUpToPixel(1.5f * lh));
                break;
            case CTL_MARKUP_P:
                newLine(2 * lh);
                break;
            case CTL_MARKUP_QUOTE:
                if (params.specified & CTL_MARKUP_PARAM_VALUE)
                    quoteCount = params.value;
                else
                    quoteRest = true;
                break;
            case CTL_MARKUP_IMG: {
                if (!imageCallback)
                    break;
                // An image starts on a fresh line once any text has been laid out. anyUsed stays
                // set, so later images do the same.
                if (anyUsed)
                    newLine(lh + 2);
                offset = Coord2f{0, 0};
                // Work on a copy, so that a tag refused by CtlTextMlTagImage doesn't narrow the
                // area.
                Rect2f c = r;
                Rect2f bounds{0, 0, 0, 0};
                bool centred = false;
                if (!CtlTextMlTagImage(params, state.current, lh, &c, &offset, &bounds, images,
                                       imageCount, tagStart, imageCallback, instance, &centred))
                    break;
                if (centred) {
                    r.y1 = c.y1;
                } else {
                    // The higher floor wins when images stand side by side, so the text stops
                    // first at the one that ends first.
                    r = Rect2f{c.x0, MathMax(r.y0, c.y0), c.x1, c.y1};
                    const uint32_t flow =
                        (params.specified & CTL_MARKUP_PARAM_TEXT_FLOW) ? params.textFlow : 1;
                    floats.Add(CtlTextMlFloat{flow, bounds});
                }
                CtlTextMlMerge(outBounds, bounds);
                break;
            }
            default:
                break; // unknown tags are dropped
            }
            continue;
        }
        // A run of plain text.
        uint32_t avail = 0;
        if (quoteRest) {
            avail = StrLen(text);
        } else if (quoteCount) {
            // The terminator is tested as well, since a quote may ask for more characters than are
            // left.
            while (avail < quoteCount && text[avail])
                ++avail;
        } else {
            while (text[avail] && text[avail] != u'<')
                ++avail;
        }
        // One line more than fits whole, so a line that starts inside the area may hang over its
        // floor: a height of 40 at a pitch of 16 gives floor(2.5) + 1 = 3 lines, or 48. Less than
        // 1 means the top has sunk below the floor.
        float lines = std::floor((r.y1 - r.y0) / adv) + 1;
        if (lines < 1) {
            // No room left in the rect. A pass over an empty rect (collecting anchors) lays
            // nothing out and goes on to the end of the text.
            if (!CtlTextMlRectEmpty(rect))
                break;
            lines = 0;
        }
        const Rect2f runRect{r.x0, r.y1 - lines * adv, r.x1, r.y1};
        Rect2f bounds{0, 0, 0, 0};
        // Starts at the full length, so a callback that leaves the count alone uses up the whole
        // run. CtlTextMlCollectRun relies on this.
        uint32_t used = avail;
        runCallback(state.current, runRect, &offset, &bounds, &used, text, instance);
        ASSERTMSG(used <= avail, "snippetCharCount");
        if (used) {
            anyUsed = true;
            // Can't wrap: used is at most avail, which is at most quoteCount here.
            if (quoteCount)
                quoteCount -= used;
        }
        const bool partial = used < avail;
        // The text has passed the floor by a whole line, or the run did not fit. With the floor at
        // 68 and a line height of 14, text reaching down to 54 is enough.
        if ((!CtlTextMlRectEmpty(bounds) && r.y0 >= bounds.y0 + lh) || partial) {
            bool removed = false, flowRemoved = false;
            // Goes backwards because RemoveAt moves the later entries down.
            for (unsigned i = floats.Count(); i-- > 0;) {
                const CtlTextMlFloat& f = floats[i];
                // An image that reaches below the current floor still has room beside it and stays
                // listed.
                if (r.y0 > f.bounds.y0)
                    continue;
                if (f.textFlow) {
                    // A left image had pushed x0 past its own left edge, and a right image had
                    // pulled x1 inside its right edge. That shows which side to give back.
                    if (r.x0 > f.bounds.x0)
                        r.x0 = rect.x0;
                    if (r.x1 < f.bounds.x1)
                        r.x1 = rect.x1;
                    offset.x = 0;
                    flowRemoved = true;
                }
                floats.RemoveAt(i);
                removed = true;
            }
            if (removed) {
                // Start again from the full depth, then stop at the highest lower edge among the
                // images that remain.
                r.y0 = rect.y0;
                for (const CtlTextMlFloat& f : floats)
                    r.y0 = MathMax(r.y0, f.bounds.y0);
                if (flowRemoved) {
                    // Text goes on in a new line under the last one, at the new width: offset.y =
                    // -32 and a line height of 14 lower the top by 48.
                    r.y1 += offset.y - lh - 2;
                    offset.y = 0;
                }
            }
        }
        CtlTextMlMerge(outBounds, bounds);
        // Looked up before text moves on, as it needs the last character of this run.
        const bool lineFeed = used && text[used - 1] == u'\n';
        text += used;
        if (lineFeed) {
            offset.x = 0;
            r.y1 -= adv;
        }
        // A run that used nothing would repeat for ever, and a partial run whose area already
        // reached the bottom of rect means the rect is full. Otherwise the remainder is tried
        // again in the changed area.
        if (!used || (partial && runRect.y0 <= rect.y0))
            break;
    }
}

namespace {

// ---------------------------------------------------------------------------------------
// Run and image callbacks of the control.

struct CtlTextMlCall {
    uint32_t frameId;
    CtlTextMlRec* rec;
};

// A negative style means the markup set none, so the frame's own text style is used.
uint32_t CtlTextMlRunStyle(const MarkupStyle& style) {
    return style.textStyle < 0 ? CTL_TEXT_STYLE_FRAME : uint32_t(style.textStyle);
}

uint32_t CtlTextMlRunFlags(uint32_t frameId) {
    return FrameTestStyles(frameId, CTL_TEXTML_STYLE_SINGLE_LINE) ? FRAME_TEXT_SINGLE_LINE : 0u;
}

// Finds the room a run takes without drawing it. The count is capped at the length passed in,
// because Markup asserts that no more than that was used.
void CtlTextMlMeasureRun(const MarkupStyle& style, const Rect2f& runRect, Coord2f* offset,
                         Rect2f* bounds, uint32_t* count, const char16_t* text, void* instance) {
    ASSERTMSG(offset, "offset");
    ASSERTMSG(bounds, "bounds");
    ASSERTMSG(count, "snippetCharCount");
    const auto* call = static_cast<const CtlTextMlCall*>(instance);
    ASSERTMSG(call, "param");
    uint32_t used = 0;
    const FrameTextParams params{FRAME_TEXT_FILL_BOUNDS | FRAME_TEXT_FILL_CHARS |
                                     FRAME_TEXT_USE_PEN,
                                 bounds, &used, nullptr, offset};
    CtlTextMeasureText(call->frameId, text, *count, runRect, CtlTextMlRunFlags(call->frameId),
                       CtlTextMlRunStyle(style), style.effects, &params);
    *count = MathMin(used, *count);
}

void CtlTextMlDrawRun(const MarkupStyle& style, const Rect2f& runRect, Coord2f* offset,
                      Rect2f* bounds, uint32_t* count, const char16_t* text, void* instance) {
    const auto* call = static_cast<const CtlTextMlCall*>(instance);
    ASSERTMSG(call, "param");
    if (style.inAnchor) {
        if (FrameTestStyles(call->frameId, CTL_TEXTML_STYLE_COLLECT_ANCHORS))
            return; // not shown: the whole run counts as used and takes no room
        // Anchor text has to move the pen even though it isn't painted here, or the text after it
        // would start in the same place as the button.
        CtlTextMlMeasureRun(style, runRect, offset, bounds, count, text, instance);
        return; // the anchor buttons draw it
    }
    ASSERTMSG(offset && offset->y <= 0, "offset->y <= 0");
    uint32_t used = 0;
    const FrameTextParams params{FRAME_TEXT_FILL_BOUNDS | FRAME_TEXT_FILL_CHARS |
                                     FRAME_TEXT_USE_PEN,
                                 bounds, &used, nullptr, offset};
    CtlTextLayerText(call->frameId, text, *count, runRect, CtlTextMlRunFlags(call->frameId),
                     CtlTextMlRunStyle(style), style.effects, style.textColor, &params, nullptr,
                     FRAME_TEXT_LAYER);
    *count = MathMin(used, *count);
}

// Makes the buttons for anchor text. All other text is only measured, so that the pen reaches each
// anchor at the right place.
void CtlTextMlAnchorRun(const MarkupStyle& style, const Rect2f& runRect, Coord2f* offset,
                        Rect2f* bounds, uint32_t* count, const char16_t* text, void* instance) {
    const auto* call = static_cast<const CtlTextMlCall*>(instance);
    ASSERTMSG(call, "param");
    const uint32_t frameId = call->frameId;
    if (!style.inAnchor || FrameTestStyles(frameId, CTL_TEXTML_STYLE_COLLECT_ANCHORS)) {
        CtlTextMlMeasureRun(style, runRect, offset, bounds, count, text, instance);
        return;
    }
    uint32_t used = 0;
    CArray<FrameTextLine> lines(8);
    const FrameTextParams params{FRAME_TEXT_FILL_BOUNDS | FRAME_TEXT_FILL_CHARS |
                                     FRAME_TEXT_FILL_LINES | FRAME_TEXT_USE_PEN,
                                 bounds, &used, &lines, offset};
    CtlTextMeasureText(frameId, text, *count, runRect, CtlTextMlRunFlags(frameId),
                       CtlTextMlRunStyle(style), style.effects, &params);
    *count = MathMin(used, *count);
    const uint32_t btnStyles = FrameTestStyles(frameId, CTL_TEXTML_STYLE_CLICK_ON_PRESS)
                                   ? CTL_TEXTBTN_STYLE_CLICK_ON_PRESS
                                   : 0u;
    // An anchor that wraps over two lines gets two buttons, each with its own parameter block but
    // the same anchorId.
    for (const FrameTextLine& line : lines) {
        if (!line.chars)
            continue;
        const uint32_t child = FrameCreate(frameId, btnStyles, CTL_TEXTML_CHILD_ANCHOR,
                                           CtlTextBtnProc, nullptr, nullptr);
        // Without a button this line is skipped, but the room it takes was already counted by the
        // measuring above.
        if (!child)
            continue;
        auto* param = static_cast<CtlTextMl::AnchorParam*>(
            MemAlloc(sizeof(CtlTextMl::AnchorParam), MEM_FLAG_ZERO, MEM_HERE));
        param->anchorId = style.anchorId;
        StrCopy(param->anchorText, style.anchorText, CTL_MARKUP_TEXT_CHARS);
        call->rec->anchors.Add(param);
        FrameSetUserData(child, reinterpret_cast<uintptr_t>(param));
        CtlTextBtnSetText(child, line.text, line.chars);
        FrameSendMsg(child, CTL_TEXTBTN_MSG_SET_COLOR, const_cast<uint32_t*>(&style.anchorColor),
                     nullptr);
        FrameSendMsg(child, CTL_TEXTBTN_MSG_SET_HOVER_COLOR,
                     const_cast<uint32_t*>(&style.anchorHoverColor), nullptr);
        FrameSendMsg(child, CTL_TEXTBTN_MSG_SET_EFFECTS,
                     const_cast<uint32_t*>(&style.anchorTextStyle), nullptr);
        FrameSetRect(child, Coord2f{line.x0, line.y0},
                     Coord2f{line.x1 - line.x0, line.y1 - line.y0});
    }
}

// Copies the text of each run inside an anchor. One anchor split by tags gives several segments
// with the same id. Bounds and pen are left alone because the collecting pass has no area.
void CtlTextMlCollectRun(const MarkupStyle& style, const Rect2f&, Coord2f*, Rect2f*,
                         uint32_t* count, const char16_t* text, void* instance) {
    const auto* call = static_cast<const CtlTextMlCall*>(instance);
    ASSERTMSG(call && count, "param");
    if (!style.inAnchor)
        return;
    // One character extra for the terminator, which is written after the loop because this block
    // isn't zeroed.
    auto* copy = static_cast<char16_t*>(MemAlloc((*count + 1) * sizeof(char16_t), 0, MEM_HERE));
    for (uint32_t i = 0; i < *count; ++i)
        copy[i] = text[i];
    copy[*count] = 0;
    call->rec->segments.Add(CtlTextMl::Segment{style.anchorId, copy});
}

// Used while painting: Markup needs a callback to make room for images, but the image children
// show the pictures themselves.
void CtlTextMlNoImage(const MarkupStyle&, HANDLE, Coord2f, Coord2f, Coord2f, Coord2f, Coord2f,
                      void*) {}

void CtlTextMlImageFrame(const MarkupStyle& style, HANDLE material, Coord2f position, Coord2f size,
                         Coord2f artSize, Coord2f viewPos, Coord2f viewSize, void* instance) {
    ASSERTMSG(material, "material");
    const auto* call = static_cast<const CtlTextMlCall*>(instance);
    ASSERTMSG(call, "param");
    const bool anchor = style.inAnchor != 0;
    const uint32_t child = FrameCreate(
        call->frameId, 0, anchor ? CTL_TEXTML_CHILD_ANCHOR_IMAGE : CTL_TEXTML_CHILD_IMAGE,
        CtlImgProc, nullptr, nullptr);
    if (!child)
        return;
    if (anchor) {
        FrameSetMouseFlags(child, FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER, 0);
        // An image holds the anchor id itself as user data, while a text button holds a pointer to
        // its parameters. FRAME_MSG_NOTIFY has to tell the two apart by child code.
        FrameSetUserData(child, style.anchorId);
    } else {
        FrameSetMouseFlags(child, 0, 0xFFFFFFFFu);
    }
    // View size and position become fractions of the artwork: a view 32 wide in artwork 128 wide
    // gives 0.25.
    CtlImgImage image{material, Coord2f{viewSize.x / artSize.x, viewSize.y / artSize.y},
                      Coord2f{viewPos.x / artSize.x, viewPos.y / artSize.y}, size};
    FrameSendMsg(child, CTL_IMG_MSG_SET_IMAGE, &image, nullptr);
    FrameSetRect(child, position, size);
}

// ---------------------------------------------------------------------------------------
// The control.

const char16_t* CtlTextMlDecoded(const CtlTextMlRec& r) {
    // Valid only while decodedStart is not negative, and only until text changes, since the array
    // may move its storage.
    return r.text.Ptr() + r.decodedStart;
}

void CtlTextMlRun(uint32_t frameId, CtlTextMlRec* r, const Rect2f& rect, Rect2f* bounds,
                  CtlTextMl::ImageCallback images, CtlTextMl::RunCallback run) {
    // Lives on the stack for the length of the walk, so callbacks must not keep the pointer.
    CtlTextMlCall call{frameId, r};
    CtlTextMl::Markup(r->base, FrameGetTextHeight(frameId), rect, bounds, CtlTextMlDecoded(*r),
                      r->images.Ptr(), r->images.Count(), images, run, &call);
}

void CtlTextMlFreeAnchors(CtlTextMlRec* r) {
    for (CtlTextMl::AnchorParam* p : r->anchors)
        MemFree(p);
    r->anchors.Clear();
}

void CtlTextMlFreeSegments(CtlTextMlRec* r) {
    for (CtlTextMl::Segment& s : r->segments)
        MemFree(s.text);
    r->segments.Clear();
}

void CtlTextMlReleaseImages(CtlTextMlRec* r) {
    for (HANDLE m : r->images)
        if (m)
            FrameRendererGet().grMaterialRelease(m);
    r->images.Clear();
}

// Replaces both parts of the buffer and asks for a decode. decodedStart is reset before the
// request; the answer comes back as FRAME_MSG_TEXT_DECODED.
void CtlTextMlSetCoded(uint32_t frameId, CtlTextMlRec* r, const char16_t* coded) {
    r->text.Clear();
    r->text.AddArray(coded, StrLen(coded) + 1);
    r->decodedStart = -1;
    FrameTextDecode(frameId, r->text.Ptr(), 0);
}

void CtlTextMlRelayout(uint32_t frameId) {
    FrameInvalidateLayout(frameId);
    FrameUpdateSize(frameId);
    FrameInvalidateContent(frameId);
}

// Throws away all children and walks the text at the new size to make them again. While no decoded
// text is there the control stays without children.
void CtlTextMlRebuildChildren(uint32_t frameId, CtlTextMlRec* r, Coord2f size) {
    CtlTextMlFreeAnchors(r);
    FrameDestroyChildren(frameId);
    if (r->decodedStart < 0)
        return;
    Rect2f bounds{0, 0, 0, 0};
    CtlTextMlRun(frameId, r, Rect2f{0, 0, size.x, size.y}, &bounds, CtlTextMlImageFrame,
                 CtlTextMlAnchorRun);
}

void CtlTextMlTakeDecoded(uint32_t frameId, CtlTextMlRec* r, const FrameMsgTextDecoded& msg) {
    // Has to be read before the append: the current end of the coded text is where the decoded
    // text will begin.
    r->decodedStart = int32_t(r->text.Count());
    CtlTextAppend(&r->text, msg.text);
    if (r->filterDecoded) {
        // The parent gets a copy, since it may set a new text from inside the notification and so
        // replace the buffer.
        CArray<char16_t> copy(64);
        copy.AddArray(CtlTextMlDecoded(*r), StrLen(CtlTextMlDecoded(*r)) + 1);
        FrameNotifyParent(frameId, CTL_TEXTML_NOTIFY_FILTER, nullptr, &copy);
        // FrameIsValid has to be asked first: when the parent destroys the frame, r is freed with
        // it and decodedStart can't be read.
        if (!FrameIsValid(frameId) || r->decodedStart < 0)
            return; // gone, or given a new text whose decode is on its way
        // The parent may have changed the copy; it is used only up to its terminator.
        if (!copy.Count() || copy[copy.Count() - 1] != 0)
            copy.Add(0);
        // Keeps the coded part and puts the filtered text in place of the first decoded one.
        r->text.Truncate(uint32_t(r->decodedStart));
        r->text.AddArray(copy.Ptr(), StrLen(copy.Ptr()) + 1);
    }
    CtlTextMlRelayout(frameId);
    FrameNotifyParent(frameId, CTL_TEXTML_NOTIFY_DECODED,
                      reinterpret_cast<void*>(uintptr_t(msg.value)), nullptr);
    // The parent may have set a new text meanwhile; its anchors come with its own decode.
    if (!FrameIsValid(frameId) || !FrameTestStyles(frameId, CTL_TEXTML_STYLE_COLLECT_ANCHORS) ||
        r->decodedStart < 0)
        return;
    CtlTextMlFreeSegments(r);
    Rect2f bounds{0, 0, 0, 0};
    // The empty rectangle makes Markup go on to the end of the text however many lines it has, so
    // no anchor is missed.
    CtlTextMlRun(frameId, r, Rect2f{0, 0, 0, 0}, &bounds, nullptr, CtlTextMlCollectRun);
    // The list points into the record, so the parent has to copy any text it wants to keep past
    // the next collection or the end of the control.
    CtlTextMl::SegmentList list{r->segments.Count() ? r->segments.Ptr() : nullptr,
                                r->segments.Count()};
    FrameNotifyParent(frameId, CTL_TEXTML_NOTIFY_ANCHORS, &list, nullptr);
}

// The anchor text children of one anchor, joined, at most maxChars characters with the
// terminator.
void CtlTextMlAnchorText(uint32_t frameId, const CtlTextMl::AnchorQuery& q, char16_t* out,
                         bool paramOnly) {
    ASSERTMSG(out, "decodedText");
    // Without room for even a terminator the buffer is left untouched.
    if (!q.maxChars)
        return;
    out[0] = 0;
    uint32_t used = 0;
    for (uint32_t c = FrameGetRelative(frameId, FRAME_REL_FIRST_CHILD, 0); c;
         c = FrameGetRelative(frameId, FRAME_REL_NEXT_CHILD, c)) {
        if (FrameGetCode(c) != CTL_TEXTML_CHILD_ANCHOR)
            continue;
        const auto* param = reinterpret_cast<const CtlTextMl::AnchorParam*>(FrameGetUserData(c));
        if (!param || param->anchorId != q.anchorId)
            continue;
        if (paramOnly) {
            // All buttons of one anchor carry the same parameter text, so the first match is
            // enough.
            StrCopy(out, param->anchorText, q.maxChars);
            return;
        }
        // Only the terminator would still fit. With maxChars = 8 and "Hello" already copied, used
        // is 5 and the next button gets 3 places, its terminator included.
        if (used + 1 >= q.maxChars)
            return;
        CtlTextBtnGetText(c, out + used, q.maxChars - used);
        used += StrLen(out + used);
    }
}

// Reports whether the value changed, so that setting the same value again costs no new layout.
bool CtlTextMlSetStyleWord(uint32_t* field, uint32_t value) {
    if (*field == value)
        return false;
    *field = value;
    return true;
}

// Control messages; true when the base style changed.
bool CtlTextMlControl(const FrameMsgHdr* hdr, CtlTextMlRec* r, void* p1, void* p2) {
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
    case CTL_TEXTML_MSG_DECODE_AGAIN:
        // Cuts back to the coded text and decodes it again, which lets the parent filter the
        // result anew. If a decode is still awaited there is nothing to repeat.
        if (r->filterDecoded && r->text.Count() && r->decodedStart >= 0) {
            r->text.Truncate(uint32_t(r->decodedStart));
            r->decodedStart = -1;
            FrameTextDecode(frameId, r->text.Ptr(), 0);
        }
        return false;
    case CTL_TEXTML_MSG_GET_ANCHOR_TEXT:
    case CTL_TEXTML_MSG_GET_ANCHOR_PARAM:
        CtlTextMlAnchorText(frameId, *static_cast<const CtlTextMl::AnchorQuery*>(p1),
                            static_cast<char16_t*>(p2),
                            hdr->msgId == CTL_TEXTML_MSG_GET_ANCHOR_PARAM);
        return false;
    case CTL_TEXTML_MSG_GET_DECODED_TEXT:
        ASSERTMSG(p2, "decodedText");
        CtlTextGetShown(static_cast<CArray<char16_t>*>(p2), r->text, r->decodedStart);
        return false;
    case CTL_TEXTML_MSG_GET_CODED_TEXT: {
        auto* out = static_cast<CArray<char16_t>*>(p2);
        ASSERTMSG(out, "codedText");
        out->Clear();
        // Before a decode the whole buffer is coded text; afterwards only the part below
        // decodedStart is. The terminator is copied in both cases.
        const uint32_t n = r->decodedStart < 0
                               ? r->text.Count()
                               : MathMin(uint32_t(r->decodedStart), r->text.Count());
        out->AddArray(r->text.Ptr(), n);
        return false;
    }
    case CTL_TEXTML_MSG_SET_ANCHOR_COLOR:
        // Colours are read through p1, while the style and effects words below travel in the
        // pointer value itself.
        return CtlTextMlSetStyleWord(&r->base.anchorColor, *static_cast<const uint32_t*>(p1));
    case CTL_TEXTML_MSG_SET_ANCHOR_TEXT_STYLE:
        return CtlTextMlSetStyleWord(&r->base.anchorTextStyle,
                                     uint32_t(reinterpret_cast<uintptr_t>(p1)));
    case CTL_TEXTML_MSG_SET_ANCHOR_HOVER_COLOR:
        return CtlTextMlSetStyleWord(&r->base.anchorHoverColor, *static_cast<const uint32_t*>(p1));
    case CTL_TEXTML_MSG_SET_TEXT_COLOR:
        return CtlTextMlSetStyleWord(&r->base.textColor, *static_cast<const uint32_t*>(p1));
    case CTL_TEXTML_MSG_SET_FILTER_DECODED:
        r->filterDecoded = uint32_t(reinterpret_cast<uintptr_t>(p1));
        return false;
    case CTL_TEXTML_MSG_SET_EFFECTS:
        return CtlTextMlSetStyleWord(&r->base.effects, uint32_t(reinterpret_cast<uintptr_t>(p1)));
    case CTL_TEXTML_MSG_SET_CODED_TEXT:
        // The old images go with the old text, as the indices in its tags referred to them.
        CtlTextMlReleaseImages(r);
        CtlTextMlSetCoded(frameId, r, static_cast<const char16_t*>(p1));
        return false;
    case CTL_TEXTML_MSG_SET_CODED_TEXT_IMAGES: {
        const auto& msg = *static_cast<const CtlTextMl::CodedTextImages*>(p1);
        ASSERTMSG(msg.codedText, "msg.codedText");
        ASSERTMSG(!(msg.imageCount && !msg.imageFilenames),
                  "!(msg.imageCount && !msg.imageFilenames)");
        CtlTextMlReleaseImages(r);
        for (uint32_t i = 0; i < msg.imageCount; ++i) {
            ASSERTMSG(msg.imageFilenames[i], "filename");
            // Added even if no material came back, so that "img=3" still means the fourth file
            // name.
            r->images.Add(CtlTextMlCreateMaterial(msg.imageFilenames[i]));
        }
        CtlTextMlSetCoded(frameId, r, msg.codedText);
        return false;
    }
    default:
        return false;
    }
}

} // namespace

int CtlTextMlProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t frameId = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        // Built in place in memory from MemAlloc, so destroy has to call the destructor by hand
        // before MemFree.
        auto* r = new (MemAlloc(sizeof(CtlTextMlRec), MEM_FLAG_ZERO, MEM_HERE)) CtlTextMlRec{};
        r->frameId = frameId;
        r->base = MarkupStyle{0, 0xFF64BEEB, 256, 0xFF78D2FF, 0, 0, -1, 0, 0, {}};
        *hdr->param = reinterpret_cast<uintptr_t>(r);
        // p1 points at a pointer to the first coded text; when that is null the control starts
        // empty.
        if (const auto* coded = static_cast<const char16_t*>(*static_cast<void**>(p1)))
            CtlTextMlSetCoded(frameId, r, coded);
        FrameRegisterMsg(frameId, FRAME_MSG_LANGUAGE);
        return 0;
    }
    // No record means the frame is not set up yet or is already destroyed, and the message is
    // ignored.
    auto* r = hdr->param ? reinterpret_cast<CtlTextMlRec*>(*hdr->param) : nullptr;
    if (!r)
        return 0;
    switch (hdr->msgId) {
    case FRAME_MSG_UPDATE_CONTENT: {
        const auto& p = *static_cast<const FrameUpdateContentParams*>(p1);
        // Paints only when the text layer is asked for and decoded text is there.
        if (r->decodedStart >= 0 && (p.layerMask & CTL_TEXTML_LAYER_MASK)) {
            Rect2f bounds{0, 0, 0, 0};
            CtlTextMlRun(frameId, r, Rect2f{0, 0, p.size.x, p.size.y}, &bounds, CtlTextMlNoImage,
                         CtlTextMlDrawRun);
        }
        return 0;
    }
    case FRAME_MSG_DESTROY:
        CtlTextMlFreeAnchors(r);
        CtlTextMlFreeSegments(r);
        CtlTextMlReleaseImages(r);
        r->~CtlTextMlRec();
        MemFree(r);
        *hdr->param = 0;
        return 0;
    case FRAME_MSG_NOTIFY: {
        const auto& n = *static_cast<const FrameNotify*>(p1);
        uint32_t anchorId = 0;
        if (n.code == CTL_TEXTML_CHILD_ANCHOR_IMAGE && n.notifyId == CTL_IMG_NOTIFY_MOUSE_DOWN) {
            anchorId = uint32_t(FrameGetUserData(n.frameId));
        } else if (n.code == CTL_TEXTML_CHILD_ANCHOR && n.notifyId == CTL_TEXTBTN_NOTIFY_CLICK) {
            const auto* param =
                reinterpret_cast<const CtlTextMl::AnchorParam*>(FrameGetUserData(n.frameId));
            if (!param)
                return 0;
            anchorId = param->anchorId;
        } else {
            return 0;
        }
        // Only the anchor id and the child's param2 go up, so the parent can't tell an anchor
        // image from anchor text here.
        FrameNotifyParent(frameId, CTL_TEXTML_NOTIFY_ANCHOR_CLICK,
                          reinterpret_cast<void*>(uintptr_t(anchorId)), n.param2);
        return 0;
    }
    case FRAME_MSG_RECT_CHANGED:
        CtlTextMlRebuildChildren(frameId, r,
                                 static_cast<const FrameMsgRectChanged*>(p1)->clientSize);
        return 0;
    case FRAME_MSG_MEASURE: {
        const auto& m = *static_cast<const FrameMsgMeasure*>(p1);
        // Asks for no room until decoded text arrives; CtlTextMlTakeDecoded then has the size
        // worked out again.
        if (r->decodedStart < 0) {
            *m.result = Coord2f{0, 0};
            return 0;
        }
        Rect2f bounds{0, 0, 0, 0};
        // No image callback is passed, so the result covers the text runs alone.
        CtlTextMlRun(frameId, r, Rect2f{0, 0, m.w, m.h}, &bounds, nullptr, CtlTextMlMeasureRun);
        *m.result = CtlTextMlRectEmpty(bounds)
                        ? Coord2f{0, 0}
                        : Coord2f{bounds.x1 - bounds.x0, bounds.y1 - bounds.y0};
        return 0;
    }
    case FRAME_MSG_TEXT_STYLE:
        FrameInvalidateContent(frameId);
        FrameUpdateSize(frameId);
        return 0;
    case FRAME_MSG_TEXT_DECODED:
        CtlTextMlTakeDecoded(frameId, r, *static_cast<const FrameMsgTextDecoded*>(p1));
        return 0;
    case FRAME_MSG_LANGUAGE:
        // Nothing to decode: either no text was set, or no coded part lies before the decoded one.
        if (!r->text.Count() || r->decodedStart == 0)
            return 0;
        if (r->decodedStart > 0) {
            r->text.Truncate(uint32_t(r->decodedStart));
            r->decodedStart = -1;
        }
        // The coded text is kept for the life of the text so that it can be decoded again in
        // another language. FRAME_MSG_TEXT_DECODED then brings the new layout.
        FrameTextDecode(frameId, r->text.Ptr(),
                        p1 ? static_cast<const FrameMsgLanguage*>(p1)->flag : 0);
        return 0;
    default:
        // Only a changed base style returns true here. New texts get their layout later, when
        // their decode arrives.
        if (hdr->msgId >= FRAME_MSG_EX && CtlTextMlControl(hdr, r, p1, p2))
            CtlTextMlRelayout(frameId);
        return 0;
    }
}

void CtlTextMlGetDecodedText(uint32_t frameId, CArray<char16_t>* out) {
    ASSERTMSG(out, "decodedText");
    FrameSendMsg(frameId, CTL_TEXTML_MSG_GET_DECODED_TEXT, nullptr, out);
}

void CtlTextMlGetCodedText(uint32_t frameId, CArray<char16_t>* out) {
    ASSERTMSG(out, "codedText");
    FrameSendMsg(frameId, CTL_TEXTML_MSG_GET_CODED_TEXT, nullptr, out);
}

// Joins the texts of the anchor's buttons into buffer, which holds maxChars characters with the
// terminator. It gives an empty string when no button matches, as before the first layout.
void CtlTextMlGetAnchorText(uint32_t frameId, uint32_t anchorId, char16_t* buffer,
                            uint32_t maxChars) {
    CtlTextMl::AnchorQuery q{anchorId, maxChars};
    FrameSendMsg(frameId, CTL_TEXTML_MSG_GET_ANCHOR_TEXT, &q, buffer);
}

// Gives the parameter text stored with the anchor instead of the text shown, under the same
// limits.
void CtlTextMlGetAnchorParam(uint32_t frameId, uint32_t anchorId, char16_t* buffer,
                             uint32_t maxChars) {
    CtlTextMl::AnchorQuery q{anchorId, maxChars};
    FrameSendMsg(frameId, CTL_TEXTML_MSG_GET_ANCHOR_PARAM, &q, buffer);
}

// Drops the current images as well. The handler copies the text into the record, and the decoded
// form isn't ready until the decode is answered.
void CtlTextMlSetCodedText(uint32_t frameId, const char16_t* codedText) {
    ASSERTMSG(codedText, "codedText");
    FrameSendMsg(frameId, CTL_TEXTML_MSG_SET_CODED_TEXT, const_cast<char16_t*>(codedText), nullptr);
}
