/*
 * Shows one text per frame, with its state in a record that is made on FRAME_MSG_CREATE, found
 * through hdr->param and freed on FRAME_MSG_DESTROY. A coded string is stored and passed to
 * FrameTextDecode; the answer comes back as FRAME_MSG_TEXT_DECODED, is appended behind the coded
 * string, and then the frame is redrawn and its parent told. A literal text skips that round trip.
 * Measuring and drawing find the shown part through decodedStart. The setters and getters at the
 * end only send messages, which CtlTextProc hands to CtlTextControlMsg.
 */
#include "controls/ctltext.h"

#include "base/rtl/err.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "controls/ctldef.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "event/frame/frametext.h"

#include <new>

namespace {

constexpr uint32_t CTLTEXT_LAYER_MASK = 1u << FRAME_TEXT_LAYER;

struct CtlTextRec {
    // Either a coded string with its terminator, followed by the decoded text once that has
    // arrived, or a literal text alone.
    CArray<char16_t> text{128};
    // Index in text where the shown part begins: -1 while there is nothing to show, 0 for a
    // literal text, above 0 for decoded text. "Hello" and its terminator take 6 entries, so its
    // decoded text starts at 6.
    int32_t decodedStart = -1;
    uint32_t color = 0;
    uint32_t effects = 0;
    // Read from the styles once, at creation; it decides whether built models are kept in models.
    bool modelKind = false;
    // Holds references of its own, which must be released before the array is refilled or
    // destroyed. It stays empty unless modelKind is set.
    CArray<FrameModel*> models{64};
    // Remembered so that models built by a later content update get the same colour.
    uint32_t modelColor = 0xFFFFFFFFu;
};

uint32_t CtlTextLayoutFlags(uint32_t frameId) {
    uint32_t flags = 0;
    if (FrameTestStyles(frameId, CTLTEXT_STYLE_CENTER))
        flags |= FRAME_TEXT_CENTER;
    if (FrameTestStyles(frameId, CTLTEXT_STYLE_RIGHT))
        flags |= FRAME_TEXT_RIGHT;
    if (FrameTestStyles(frameId, CTLTEXT_STYLE_VCENTER))
        flags |= FRAME_TEXT_VCENTER;
    if (FrameTestStyles(frameId, CTLTEXT_STYLE_BOTTOM))
        flags |= FRAME_TEXT_BOTTOM;
    if (FrameTestStyles(frameId, CTLTEXT_STYLE_SINGLE_LINE))
        flags |= FRAME_TEXT_SINGLE_LINE;
    return flags;
}

// Discards any decoded text behind the old string too, so the caller has to set decodedStart to
// match.
void CtlTextAssign(CArray<char16_t>* out, const char16_t* text) {
    // The text may lie in the array itself; the append copies forward, which is safe then.
    out->Clear();
    CtlTextAppend(out, text);
}

// Needs decodedStart to be 0 or more; at -1 the pointer would lie before the array. Both callers
// test for that first.
const char16_t* CtlTextShown(const CtlTextRec& r) {
    return r.text.Ptr() + r.decodedStart;
}

void CtlTextBuildContent(uint32_t frameId, CtlTextRec* r, const FrameUpdateContentParams& p) {
    // Comes before the early return, so a content update that leaves the text layer alone also
    // drops the kept models.
    if (r->modelKind)
        CtlTextReleaseModels(&r->models);
    if (!r->text.Count() || r->decodedStart < 0 || !(p.layerMask & CTLTEXT_LAYER_MASK))
        return;
    CtlTextLayerText(frameId, CtlTextShown(*r), CTL_TEXT_LENGTH_ALL,
                     Rect2f{0, 0, p.size.x, p.size.y}, CtlTextLayoutFlags(frameId),
                     CTL_TEXT_STYLE_FRAME, r->effects, r->color, nullptr,
                     r->modelKind ? &r->models : nullptr, FRAME_TEXT_LAYER);
    // New models do not know the colour set earlier by CTLTEXT_MSG_SET_MODEL_COLOR, so it is
    // applied after each build. For a plain text the loop has nothing to visit.
    for (FrameModel* model : r->models)
        FrameRendererGet().modelSetColor(model, r->modelColor);
}

void CtlTextMeasureSelf(uint32_t frameId, const CtlTextRec& r, const FrameMsgMeasure& m) {
    // With nothing to show the width is 0, but a single-line control still claims the height of
    // one line.
    if (r.decodedStart < 0) {
        *m.result = Coord2f{0, FrameTestStyles(frameId, CTLTEXT_STYLE_SINGLE_LINE)
                                   ? FrameGetTextHeight(frameId)
                                   : 0.0f};
        return;
    }
    *m.result =
        CtlTextMeasureText(frameId, CtlTextShown(r), CTL_TEXT_LENGTH_ALL, Rect2f{0, 0, m.w, m.h},
                           CtlTextLayoutFlags(frameId), CTL_TEXT_STYLE_FRAME, r.effects, nullptr);
}

// Pass resize when the change can alter the text's extent, as new text or effects can; a colour
// change needs only the redraw.
void CtlTextRedraw(uint32_t frameId, bool resize) {
    FrameInvalidateContentLayers(frameId, CTLTEXT_LAYER_MASK);
    if (resize)
        FrameUpdateSize(frameId);
}

// Getters write through p2 and setters read p1. Returns 1 for a handled message and 0 for an
// unknown one, which CtlTextProc then passes to the base class.
int CtlTextControlMsg(const FrameMsgHdr* hdr, CtlTextRec* r, void* p1, void* p2) {
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
    case CTLTEXT_MSG_GET_CODED_TEXT: {
        auto* out = static_cast<CArray<char16_t>*>(p2);
        ASSERTMSG(out, "codedText");
        out->Clear();
        if (!r->text.Count())
            out->Add(0);
        else
            out->AddArray(r->text.Ptr(), StrLen(r->text.Ptr()) + 1);
        return 1;
    }
    case CTLTEXT_MSG_GET_COLOR:
        ASSERTMSG(p2, "color");
        *static_cast<uint32_t*>(p2) = r->color;
        return 1;
    case CTLTEXT_MSG_GET_DECODED_TEXT:
        ASSERTMSG(p2, "decodedText");
        CtlTextGetShown(static_cast<CArray<char16_t>*>(p2), r->text, r->decodedStart);
        return 1;
    case CTLTEXT_MSG_SET_MODEL_COLOR: {
        ASSERTMSG(FrameTestStyles(frameId, CTLTEXT_STYLE_MODEL) && r->modelKind,
                  "FrameTestStyles(hdr.frameId, CTLTEXT_STYLE_MODEL)");
        const uint32_t color = *static_cast<const uint32_t*>(p1);
        if (color == r->modelColor)
            return 1;
        // Stored for the next build and applied to the kept models at once, so no layer has to be
        // invalidated.
        r->modelColor = color;
        for (FrameModel* model : r->models)
            FrameRendererGet().modelSetColor(model, color);
        return 1;
    }
    case CTLTEXT_MSG_SET_COLOR: {
        const uint32_t color = *static_cast<const uint32_t*>(p1);
        // Setting the same colour again leaves the layer valid and costs no rebuild.
        if (color != r->color) {
            r->color = color;
            CtlTextRedraw(frameId, false);
        }
        return 1;
    }
    case CTLTEXT_MSG_SET_EFFECTS: {
        // The bits travel in the pointer value itself, unlike the colours, which are passed by
        // address.
        const uint32_t effects = uint32_t(reinterpret_cast<uintptr_t>(p1));
        if (effects != r->effects) {
            r->effects = effects;
            CtlTextRedraw(frameId, true);
        }
        return 1;
    }
    case CTLTEXT_MSG_SET_CODED_TEXT:
        ASSERTMSG(p1, "codedText");
        // The record must be ready before the decode is requested, because the answer handler
        // appends to text and moves decodedStart. Until then the control counts as having nothing
        // to show.
        r->decodedStart = -1;
        CtlTextAssign(&r->text, static_cast<const char16_t*>(p1));
        FrameTextDecode(frameId, r->text.Ptr(), 0);
        return 1;
    case CTLTEXT_MSG_SET_TEXT:
        ASSERTMSG(p1, "text");
        // 0 marks the text as literal, which also exempts it from decoding on a language change.
        r->decodedStart = 0;
        CtlTextAssign(&r->text, static_cast<const char16_t*>(p1));
        CtlTextRedraw(frameId, true);
        return 1;
    default:
        return 0;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------
// Text helpers.

bool CtlTextLayerText(uint32_t frameId, const char16_t* text, uint32_t length, const Rect2f& rect,
                      uint32_t layoutFlags, uint32_t style, uint32_t effects, uint32_t color,
                      const FrameTextParams* params, CArray<FrameModel*>* outModels,
                      unsigned layer) {
    ASSERTMSG(text, "text");
    CArray<FrameModel*> temporary(16);
    CArray<FrameModel*>* models = outModels ? outModels : &temporary;
    // outModels may already hold models, and only those added here go to the layer. With 2 present
    // and 3 built, first is 2 and the layer gets entries 2 to 4.
    const unsigned first = models->Count();
    const bool built =
        IFrameTextBuild(FrameGetTextStyle(frameId), text, length, FrameSnapRect(rect), layoutFlags,
                        style, effects, color, params, models);
    const unsigned added = models->Count() - first;
    if (added)
        FrameSeamsGet().contentAddModels(FrameGetPointer(frameId), layer, added, &(*models)[first]);
    // Gives up this function's own references when the caller wants no models; with outModels
    // given, temporary is empty and this does nothing.
    CtlTextReleaseModels(&temporary);
    return built;
}

Coord2f CtlTextMeasureText(uint32_t frameId, const char16_t* text, uint32_t length,
                           const Rect2f& rect, uint32_t layoutFlags, uint32_t style,
                           uint32_t effects, const FrameTextParams* params) {
    ASSERTMSG(text, "text");
    Rect2f bounds{0, 0, 0, 0};
    // Works on a copy, so the caller's params keep their flags and pointers. Bounds are always
    // requested: into the caller's rectangle if both flag and pointer are set, otherwise into the
    // local one.
    FrameTextParams own = params ? *params : FrameTextParams{0, nullptr, nullptr, nullptr, nullptr};
    if (!(own.flags & FRAME_TEXT_FILL_BOUNDS) || !own.bounds) {
        own.flags |= FRAME_TEXT_FILL_BOUNDS;
        own.bounds = &bounds;
    }
    // Without a model array the build only measures, so the colour passed as 0 has no effect.
    if (!IFrameTextBuild(FrameGetTextStyle(frameId), text, length, rect, layoutFlags, style,
                         effects, 0, &own, nullptr))
        return Coord2f{0, 0};
    const Rect2f& b = *own.bounds;
    // An empty or inverted rectangle counts as no size. Bounds from x 10 to 60 and y 0 to 12 give
    // 50 x 12.
    if (b.x1 <= b.x0 || b.y1 <= b.y0)
        return Coord2f{0, 0};
    return Coord2f{b.x1 - b.x0, b.y1 - b.y0};
}

void CtlTextGetShown(CArray<char16_t>* out, const CArray<char16_t>& text, int32_t start) {
    // out must not be the stored array itself, since it is emptied before text is read.
    out->Clear();
    if (start < 0 || uint32_t(start) >= text.Count()) {
        out->Add(0);
        return;
    }
    const char16_t* shown = text.Ptr() + start;
    out->AddArray(shown, StrLen(shown) + 1);
}

void CtlTextReleaseModels(CArray<FrameModel*>* models) {
    for (FrameModel* model : *models)
        FrameRendererGet().modelRelease(model);
    // Emptying the array keeps a second call from releasing the same references again.
    models->Clear();
}

// ---------------------------------------------------------------------------------------
// The control.

int CtlTextProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS) {
        static_cast<FrameBaseQuery*>(p1)->baseProc = CtlDefProc;
        return FrameCallBaseProc(hdr, p1, p2);
    }
    if (hdr->msgId == FRAME_MSG_CREATE) {
        auto* r = new (MemAlloc(sizeof(CtlTextRec), 0, MEM_HERE)) CtlTextRec{};
        r->modelKind = (hdr->styles & CTLTEXT_STYLE_MODEL) != 0;
        *hdr->param = reinterpret_cast<uintptr_t>(r);
        // p1 points to the creation parameter, here an optional coded string; null leaves the
        // control empty. The record is already in hdr->param at this point, so the decode answer
        // can find it.
        const auto* coded = static_cast<const char16_t*>(*static_cast<void**>(p1));
        if (coded) {
            CtlTextAssign(&r->text, coded);
            FrameTextDecode(hdr->frameId, r->text.Ptr(), 0);
        }
        FrameSetMouseFlags(hdr->frameId, 0, 0xFFFFFFFFu);
        FrameRegisterMsg(hdr->frameId, FRAME_MSG_LANGUAGE);
        return FrameCallBaseProc(hdr, p1, p2);
    }
    auto* r = hdr->param ? reinterpret_cast<CtlTextRec*>(*hdr->param) : nullptr;
    // Before creation and after destruction there is no record, and messages go straight to the
    // base class.
    if (!r)
        return FrameCallBaseProc(hdr, p1, p2);
    switch (hdr->msgId) {
    case FRAME_MSG_DESTROY:
        // The models go first, while the array still exists. The record was built by placement
        // new, so its destructor is called by hand before the memory is freed.
        CtlTextReleaseModels(&r->models);
        r->~CtlTextRec();
        MemFree(r);
        *hdr->param = 0;
        break;
    case FRAME_MSG_UPDATE_CONTENT:
        CtlTextBuildContent(hdr->frameId, r, *static_cast<const FrameUpdateContentParams*>(p1));
        break;
    case FRAME_MSG_MEASURE:
        CtlTextMeasureSelf(hdr->frameId, *r, *static_cast<const FrameMsgMeasure*>(p1));
        break;
    case FRAME_MSG_TEXT_STYLE:
        // A new text style changes both look and extent, but the stored text stays valid and needs
        // no new decode.
        FrameInvalidateContent(hdr->frameId);
        FrameUpdateSize(hdr->frameId);
        break;
    case FRAME_MSG_TEXT_DECODED: {
        const auto& msg = *static_cast<const FrameMsgTextDecoded*>(p1);
        // The count is taken before the append, so it is the index at which the decoded text will
        // start.
        r->decodedStart = int32_t(r->text.Count());
        CtlTextAppend(&r->text, msg.text);
        CtlTextRedraw(hdr->frameId, true);
        // Sent after the text is stored, so a parent that asks for the decoded text from its
        // handler gets the new one.
        FrameNotifyParent(hdr->frameId, CTLTEXT_NOTIFY_DECODED,
                          reinterpret_cast<void*>(uintptr_t(msg.value)), nullptr);
        break;
    }
    case FRAME_MSG_LANGUAGE: {
        // An empty control has nothing to decode, and a literal text (start 0) does not depend on
        // the language.
        if (!r->text.Count() || r->decodedStart == 0)
            break;
        if (r->decodedStart > 0) {
            // Cuts back to the coded string and its terminator: "abc" keeps 4 entries. Otherwise
            // the next answer would be appended behind the old decoded text. The redraw follows
            // when that answer arrives.
            r->text.Truncate(uint32_t(r->decodedStart));
            r->decodedStart = -1;
        }
        const auto* lang = static_cast<const FrameMsgLanguage*>(p1);
        FrameTextDecode(hdr->frameId, r->text.Ptr(), lang ? lang->flag : 0);
        break;
    }
    default:
        // Only a control message that was handled ends here; everything else also reaches the base
        // class.
        if (hdr->msgId >= FRAME_MSG_EX && CtlTextControlMsg(hdr, r, p1, p2))
            return 1;
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

void CtlTextGetCodedText(uint32_t frameId, CArray<char16_t>* out) {
    FrameSendMsg(frameId, CTLTEXT_MSG_GET_CODED_TEXT, nullptr, out);
}

void CtlTextGetDecodedText(uint32_t frameId, CArray<char16_t>* out) {
    ASSERTMSG(out, "decodedText");
    out->Clear();
    // Leaves a valid empty string in out even if no class of the frame answers the message.
    out->Add(0);
    FrameSendMsg(frameId, CTLTEXT_MSG_GET_DECODED_TEXT, nullptr, out);
}

void CtlTextSetColor(uint32_t frameId, const uint32_t* color) {
    FrameSendMsg(frameId, CTLTEXT_MSG_SET_COLOR, const_cast<uint32_t*>(color), nullptr);
}

void CtlTextSetEffects(uint32_t frameId, uint32_t effects) {
    FrameSendMsg(frameId, CTLTEXT_MSG_SET_EFFECTS, reinterpret_cast<void*>(uintptr_t(effects)),
                 nullptr);
}

void CtlTextSetCodedText(uint32_t frameId, const char16_t* codedText) {
    ASSERTMSG(codedText, "codedText");
    FrameSendMsg(frameId, CTLTEXT_MSG_SET_CODED_TEXT, const_cast<char16_t*>(codedText), nullptr);
}

void CtlTextSetText(uint32_t frameId, const char16_t* text) {
    ASSERTMSG(text, "text");
    FrameSendMsg(frameId, CTLTEXT_MSG_SET_TEXT, const_cast<char16_t*>(text), nullptr);
}
