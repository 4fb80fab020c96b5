/*
 * Implements the progress bar as a frame class whose steps are messages, so a skin stacked on it
 * can replace any of them. A change of value, maximum or caption sends change bits to the top
 * class; the default answer marks the bar or text layer stale. The later content update formats
 * the automatic text, packs the state into a draw record and sends it as a draw message, which by
 * default builds the fill and sends the caption on as a text message. Update messages move the
 * value while a speed is set. Sent messages can end in the frame's destruction, so the handlers
 * check it before going on.
 */
#include "controls/ctlprogress.h"

#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/mem.h"
#include "controls/ctlcommon.h"
#include "controls/ctldef.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "event/frame/frametext.h"

#include <cmath>
#include <cstdio>
#include <new>

namespace {
namespace ctlprogress {

// BAR_MASK is the bit of BAR_LAYER, 1 << 4 = 0x10, so the two have to change together.
constexpr uint32_t BAR_MASK = 0x10;
constexpr uint32_t TEXT_MASK = 0x40;
constexpr unsigned BAR_LAYER = 4;
constexpr uint32_t CAPTION_FLAGS = 0x15; // centred both ways, one line
constexpr uint32_t CAPTION_EFFECTS = 0x10;
constexpr float CAPTION_MIN_LINES = 0.85f;
// Room for the longest automatic text, two ten-digit numbers with " / " between them: 23
// characters and the terminator.
constexpr unsigned AUTO_TEXT_CHARS = 64;

struct Progress {
    uint32_t frameId = 0;
    uint32_t curr = 0;
    uint32_t max = 100;
    float speed = 0;
    // Seconds not yet turned into whole steps; the remainder carries over to the next update.
    float elapsed = 0;
    // The coded text as it was set, kept so that it can be decoded again when the language
    // changes. An empty array means no caption, which also makes late decoded text be ignored.
    CArray<char16_t> caption{128};
    // The text to draw, decoded or automatic, with its terminator counted as an element.
    CArray<char16_t> shown{128};
};

bool Auto(const Progress& p) {
    return FrameTestStyles(p.frameId, CTL_PROGRESS_AUTO_TEXT_STYLE_MASK) != 0;
}

// The default answer to the change bits: the bar's own layers.
void InvalidateLayers(const Progress& p, uint32_t bits) {
    // Bits 1 and 2 both mark the bar and bit 4 marks the text: 3 gives 0x10, 7 gives 0x50.
    uint32_t mask = 0;
    if (bits & 3)
        mask |= BAR_MASK;
    if (bits & 4)
        mask |= TEXT_MASK;
    if (mask)
        FrameInvalidateContentLayers(p.frameId, mask);
}
// Change bits go to the top class as a message, so a skin with layers of its own hears them.
void Invalidate(const Progress& p, uint32_t bits) {
    FrameSendMsg(p.frameId, CTL_PROGRESS_MSG_INVALIDATE, reinterpret_cast<void*>(uintptr_t(bits)),
                 nullptr);
}
// An automatic text changes with the value, so its layer is marked along with the bar.
void Redraw(const Progress& p) {
    Invalidate(p, Auto(p) ? 7 : 3);
}

void RefreshAutoText(Progress* p) {
    const uint32_t styles = FrameTestStyles(p->frameId, CTL_PROGRESS_AUTO_TEXT_STYLE_MASK);
    if (!styles)
        return;
    char narrow[AUTO_TEXT_CHARS];
    // Percent wins when both automatic styles are set. A maximum of 0 shows 0% instead of dividing
    // by zero.
    if (styles & CTL_PROGRESS_STYLE_AUTO_PERCENT) {
        // Unsigned 32-bit arithmetic, as the stored values are.
        const uint32_t percent = p->max ? uint32_t(p->curr * 100u) / p->max : 0;
        std::snprintf(narrow, sizeof narrow, "%u%%", percent);
    } else {
        std::snprintf(narrow, sizeof narrow, "%u / %u", p->curr, p->max);
    }
    p->shown.Clear();
    for (const char* c = narrow; *c; ++c)
        p->shown.Add(char16_t(*c));
    p->shown.Add(0);
}

// The terminator is counted, so "x" has a count of 2 and gives null, while "0%" has 3 and is
// drawn.
const char16_t* ShownText(const Progress& p) {
    return p.shown.Count() > 2 ? p.shown.Ptr() : nullptr;
}

// The update registration stays: a skin may listen for updates for animations of its own, and a
// frame has one registration per message.
void Stop(Progress* p) {
    // The speed is cleared before the parent is told, so a new speed set from inside the
    // notification is kept. The parent may also destroy the frame there, so p is not touched
    // afterwards.
    p->speed = 0;
    FrameNotifyParent(p->frameId, CTL_PROGRESS_NOTIFY_DONE, nullptr, nullptr);
}

void Run(Progress* p, float e) {
    if (p->speed == 0)
        return;
    // A maximum lowered beneath the value ends the run here; below this point max - curr cannot
    // wrap around.
    if (p->curr > p->max) {
        Stop(p);
        return;
    }
    p->elapsed += e;
    const float rate = std::fabs(p->speed);
    // At 4 a second, 0.3 s gives floor(1.2) = 1 step; that step uses up 0.25 s and 0.05 s stays in
    // elapsed.
    const double n = std::floor(double(rate) * double(p->elapsed));
    if (n < 1)
        return;
    p->elapsed -= float(n / double(rate));
    // Converting a double beyond the 32-bit range would be undefined, so the count is capped
    // first. The step itself is then limited to the distance left, which makes the value land
    // exactly on 0 or the maximum.
    const uint32_t steps = n > 4294967295.0 ? 0xFFFFFFFFu : uint32_t(n);
    if (p->speed > 0)
        p->curr += MathMin(steps, p->max - p->curr);
    else
        p->curr -= MathMin(steps, p->curr);
    Redraw(*p);
    if (p->curr == 0 || p->curr == p->max)
        Stop(p);
}

void DrawDefault(const Progress& p, const CtlProgressDraw& d) {
    if (d.layerMask & BAR_MASK) {
        // Divides in double because a float cannot hold every 32-bit value exactly. A maximum of 0
        // draws an empty bar.
        const float fraction = d.max ? float(double(d.curr) / double(d.max)) : 0.0f;
        Rect2f r = d.frameRect;
        // A vertical bar is the horizontal art turned a quarter: built on the turned rect and
        // turned back, so its fill grows upward and its art stands upright.
        const bool vertical = CtlProgressRectIsVertical(r);
        if (vertical)
            CtlProgressRotateRect(&r);
        r.x1 = r.x0 + (r.x1 - r.x0) * fraction;
        FrameModel* model = nullptr;
        // The model is asked for only when it has to be turned back; it is released once its
        // transform is set.
        FrameBuildElement(p.frameId, 1, 0, r, BAR_LAYER, vertical ? &model : nullptr);
        if (model) {
            CtlProgressRotateModels(1, &model);
            FrameRendererGet().modelRelease(model);
        }
    }
    // Captions appear only on horizontal bars that are high enough. The text goes out as a
    // message, so a skin can draw it in its own way.
    if ((d.layerMask & TEXT_MASK) && d.text && !CtlProgressRectIsVertical(d.frameRect) &&
        d.frameRect.y1 - d.frameRect.y0 >= CAPTION_MIN_LINES * FrameGetTextHeight(p.frameId))
        FrameSendMsgText(p.frameId, CTL_PROGRESS_MSG_DRAW_TEXT, d.text, 0xFFFFFFFFu, d.frameRect,
                         CAPTION_FLAGS, CAPTION_EFFECTS, 0, nullptr, 0);
}

int Proc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = CtlDefProc;
        return FrameCallBaseProc(hdr, p1, p2);
    case FRAME_MSG_CREATE: {
        // Creation is handled before the instance lookup below, as there is no instance yet; the
        // slot has to be empty.
        ASSERTMSG(!*hdr->param, "!*hdr.param");
        auto* p = new (MemAlloc(sizeof(Progress), MEM_FLAG_ZERO, MEM_HERE)) Progress{};
        p->frameId = hdr->frameId;
        *hdr->param = reinterpret_cast<uintptr_t>(p);
        FrameSetMouseFlags(p->frameId, 0, 0xFFFFFFFFu);
        FrameRegisterMsg(p->frameId, FRAME_MSG_LANGUAGE);
        return 0;
    }
    default:
        break;
    }
    auto* p = CtlInstance<Progress>(hdr);
    if (!p)
        return FrameCallBaseProc(hdr, p1, p2);
    // Copied because p may be freed while a message is being sent; the validity checks below rely
    // on this copy.
    const uint32_t frameId = p->frameId;
    // Integer arguments travel in the pointer value itself, not behind it.
    const auto word = [p1] { return uint32_t(reinterpret_cast<uintptr_t>(p1)); };
    switch (hdr->msgId) {
    case FRAME_MSG_DESTROY:
        // The object was built by placement new in MemAlloc memory, so it is destroyed and freed
        // in two separate steps.
        p->~Progress();
        MemFree(p);
        *hdr->param = 0;
        return 0;
    case CTL_PROGRESS_MSG_GET_CURR:
        ASSERTMSG(p2, "curr");
        *static_cast<uint32_t*>(p2) = p->curr;
        return 1;
    case CTL_PROGRESS_MSG_GET_MAX:
        ASSERTMSG(p2, "max");
        *static_cast<uint32_t*>(p2) = p->max;
        return 1;
    case CTL_PROGRESS_MSG_SET_CURR:
        if (word() != p->curr) {
            p->curr = word();
            Redraw(*p);
        }
        return 1;
    case CTL_PROGRESS_MSG_SET_SPEED: {
        ASSERTMSG(p1, "incrementsPerSecond");
        const float speed = *static_cast<const float*>(p1);
        // Setting the same speed again keeps the time already gathered; a new speed starts
        // counting from zero.
        if (speed != p->speed) {
            p->speed = speed;
            p->elapsed = 0;
            FrameRegisterMsg(frameId, FRAME_MSG_UPDATE);
        }
        return 1;
    }
    case CTL_PROGRESS_MSG_SET_MAX:
        if (word() != p->max) {
            p->max = word();
            Redraw(*p);
        }
        return 1;
    case CTL_PROGRESS_MSG_SET_PERCENT: {
        // Multiplies before dividing and rounds down: 50 percent of a maximum of 3 is 150 / 100 =
        // 1.
        const uint32_t curr = uint32_t(p->max * word()) / 100u;
        if (curr != p->curr) {
            p->curr = curr;
            Redraw(*p);
        }
        return 1;
    }
    case CTL_PROGRESS_MSG_SET_CAPTION: {
        ASSERTMSG(!Auto(*p), "!(styles & CTL_PROGRESS_AUTO_TEXT_STYLE_MASK)");
        const auto* coded = static_cast<const char16_t*>(p1);
        if (!coded) {
            p->caption.Clear();
            p->shown.Clear();
            Invalidate(*p, 4);
            return 1;
        }
        if (p->caption.Count() && CtlTextEquals(p->caption, coded))
            return 1;
        p->caption.Clear();
        CtlTextAppend(&p->caption, coded);
        // Nothing is marked stale here: the old text stays until FRAME_MSG_TEXT_DECODED brings the
        // new one.
        FrameTextDecode(frameId, p->caption.Ptr(), 0);
        return 1;
    }
    case CTL_PROGRESS_MSG_DRAW_TEXT: {
        const auto& t = *static_cast<const FrameMsgText*>(p1);
        FrameLayerTextRec rec{t.text, t.rect, t.word1, nullptr};
        FrameSetLayerTextEx(frameId, &rec);
        return 1;
    }
    case CTL_PROGRESS_MSG_DRAW:
        DrawDefault(*p, *static_cast<const CtlProgressDraw*>(p1));
        return 1;
    case CTL_PROGRESS_MSG_INVALIDATE:
        InvalidateLayers(*p, word());
        return 1;
    case FRAME_MSG_UPDATE_CONTENT: {
        const auto& c = *static_cast<const FrameUpdateContentParams*>(p1);
        // Formatted just before drawing, so value changes only need to mark the layer. The text
        // pointer in d refers to p->shown and is good only for this message.
        RefreshAutoText(p);
        CtlProgressDraw d{c.layerMask, c.outerRect, c.clientRect, p->curr, p->max, ShownText(*p)};
        FrameSendMsg(frameId, CTL_PROGRESS_MSG_DRAW, &d, nullptr);
        if (!FrameIsValid(frameId))
            return 0;
        break;
    }
    case FRAME_MSG_UPDATE: {
        Run(p, static_cast<const FrameMsgUpdate*>(p1)->elapsed);
        if (!FrameIsValid(frameId))
            return 0;
        break;
    }
    case FRAME_MSG_MEASURE: {
        auto* m = static_cast<FrameMsgMeasure*>(p1);
        *m->result = Coord2f{m->w, 1.5f * FrameGetTextHeight(frameId)};
        return 1;
    }
    case FRAME_MSG_TEXT_STYLE:
        Redraw(*p);
        Invalidate(*p, 4);
        // The measured height is 1.5 text lines, so a new text style also changes the wanted size.
        FrameUpdateSize(frameId);
        break;
    case FRAME_MSG_TEXT_DECODED:
        // A text asked for before the caption was cleared arrives late: nothing to show.
        if (!p->caption.Count())
            break;
        p->shown.Clear();
        CtlTextAppend(&p->shown, static_cast<const FrameMsgTextDecoded*>(p1)->text);
        Invalidate(*p, 4);
        break;
    case FRAME_MSG_LANGUAGE:
        if (p->caption.Count())
            FrameTextDecode(frameId, p->caption.Ptr(), 0);
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

} // namespace ctlprogress
} // namespace

int CtlProgressProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return ctlprogress::Proc(hdr, p1, p2);
}

void CtlProgressSetSpeed(uint32_t frameId, float incrementsPerSecond) {
    FrameSendMsg(frameId, CTL_PROGRESS_MSG_SET_SPEED, &incrementsPerSecond, nullptr);
}

bool CtlProgressRectIsVertical(const Rect2f& rect) {
    ASSERTMSG(MathRectIsValid(rect), "MathRectIsValid(rect)");
    // A square counts as horizontal.
    return rect.y1 - rect.y0 > rect.x1 - rect.x0;
}

void CtlProgressRotateRect(Rect2f* rect) {
    // The result is wider than it is tall, so turning the same rect twice fails this check.
    // Example: {0, 0, 20, 100} becomes {0, -20, 100, 0}.
    ASSERTMSG(rect && CtlProgressRectIsVertical(*rect), "CtlProgressRectIsVertical(rect)");
    const Rect2f r = *rect;
    *rect = Rect2f{r.y0, -r.x1, r.y1, -r.x0};
}

void CtlProgressRotateModels(unsigned count, FrameModel* const* models) {
    // Three rows of four, translation last. The corner (30, 0) of a turned fill goes to (0, 30),
    // and (0, -20) goes to (20, 0).
    static constexpr float QUARTER_BACK[12] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    for (unsigned i = 0; i < count; ++i)
        FrameRendererGet().modelSetWorldMatrix(models[i], QUARTER_BACK);
}
