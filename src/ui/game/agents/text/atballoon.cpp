/*
 * Shows what an agent says in a balloon whose tail points at the speaker. Creation copies the
 * record's coded text and asks for its decoding; the decoded text is stripped, filtered and
 * perhaps shortened, which starts the display timer and a new layout. Content then puts a textured
 * grid on one layer and the text on another. A changed filter level repeats the processing from
 * the kept unfiltered text, and the timer starts the closing fade. All balloons share one
 * material, made by AtBalloonInit and released by AtBalloonShutdown.
 */
#include "ui/game/agents/text/atballoon.h"

#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "base/util/file.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/framemodel.h"
#include "event/frame/frametext.h"
#include "game/chat/chatfilter.h"
#include "pref/pref.h"
#include "ui/dialog/dlgoptgeneral.h"
#include "ui/game/agents/text/atbase.h"
#include "ui/game/screen/gmapi.h"
#include "ui/game/screen/gmreact.h"

#include <atomic>

namespace atballoon {

constexpr uint32_t BALLOON_ART = 144538;
constexpr uint32_t BALLOON_TEXTURE_FLAGS = 0x30;
constexpr uint32_t BALLOON_TEX_OP = 7;
constexpr uint32_t BALLOON_LAYER_FLAGS = 0x192;
constexpr uint32_t BALLOON_MATERIAL_FLAGS = 0x3E0;
constexpr uint32_t BALLOON_SORT_ORDER = 0;
constexpr unsigned MODEL_LAYER = 1;
constexpr float WIDEST = 256.0f;
// High enough that only the width limits the measured text.
constexpr float TALLEST = 1.0e6f;
constexpr float FADE_SECONDS = 1.0f;
constexpr uint32_t FADE_DESTROYS = 1;
constexpr uint32_t WHITE = 0xFFFFFFFFu;
// Kept in the same `flags` word as the AT_FLAG bits, so it must not overlap any of them.
constexpr uint32_t FLAG_EXPLICIT_TIME = 0x80;
// A text of up to 31 characters stays whole; a longer one keeps 28 and gets three dots, which
// makes 31 again.
constexpr unsigned SHORTEN_OVER = 31;
constexpr unsigned SHORTEN_KEEP = 28;
// The insets: x0, y0 (the tail side), x1, y1.
constexpr FrameInsets INSETS = {4, 10, 4, 4};
constexpr float CORNER = 4.0f;
constexpr float TAIL_WIDTH = 8.0f;
constexpr float TAIL_LENGTH = 10.0f;
// Texture coordinates of the grid lines. The columns are corner, stretched part, tail, stretched
// part and corner; they pair with the positions in AtBalloonGrid, so both must change together.
constexpr float GRID_U[6] = {0.0f, 1.0f / 16, 7.0f / 16, 9.0f / 16, 15.0f / 16, 1.0f};
constexpr float GRID_V[4] = {0.0f, 1.0f / 16, 27.0f / 32, 1.0f};
constexpr uint16_t QUAD[6] = {0, 1, 6, 6, 1, 7}; // a cell's corners in the grid of 6 columns

// Null when the texture could not be loaded; Build then leaves the balloon layer without a model
// and still sets the text.
HANDLE s_material;
std::atomic<bool> s_artMissLogged;

const FrameRendererProcs& R() {
    return FrameRendererGet();
}

struct AtMonolog final : AtAvoid {
    CArray<char16_t> text;       // shown
    // Has no elements until a decode has arrived, and at least the closing 0 afterwards; the
    // filter message relies on this difference.
    CArray<char16_t> unfiltered; // decoded, before the filter
    CArray<char16_t> coded;
    void OnCreate(void* const* record) override;
    void OnUpdateContent(const FrameUpdateContentParams* u) override;
};

// Characters without the closing 0; an array that was never filled also counts as 0.
unsigned Length(const CArray<char16_t>& t) {
    return t.Count() ? t.Count() - 1 : 0;
}

// Keeps the array ended by its 0 (an empty one gets it).
void Terminate(CArray<char16_t>* t) {
    if (!t->Count() || (*t)[t->Count() - 1] != 0)
        t->Add(0);
}

// Removes [from, to) by moving the rest down, the closing 0 included, so the text stays
// terminated.
void RemoveRange(CArray<char16_t>* t, unsigned from, unsigned to) {
    const unsigned n = t->Count();
    for (unsigned i = to; i < n; ++i)
        (*t)[from + i - to] = (*t)[i];
    t->Truncate(n - (to - from));
}

// The first `ch` at or after `from` in the first `end` characters; `end` when none.
unsigned Find(const CArray<char16_t>& t, unsigned from, unsigned end, char16_t ch) {
    for (unsigned i = from; i < end; ++i)
        if (t[i] == ch)
            return i;
    return end;
}

// Starts from the unfiltered copy each time because the filter overwrites its input; a milder
// level could not bring words back otherwise.
void Process(AtMonolog* t, uint32_t level) {
    t->text.Assign(t->unfiltered.Ptr(), t->unfiltered.Count());
    AtBalloonProcessText(&t->text, level, (t->flags & AT_FLAG_SHORTEN) != 0);
}

void AtMonolog::OnCreate(void* const* record) {
    const GmViewMonologue* m = AtCreateRecord<GmViewMonologue>(record);
    Bind(m ? m->speaker : 0u);
    FrameShow(FrameId(), false);
    flags |= AT_FLAG_OVER_HEAD;
    FrameEnable(FrameId(), false);
    if (!m) {
        LogMsg(LOG_ERROR, "Speech balloon: created without a record");
        return;
    }
    if (m->kind)
        flags |= AT_FLAG_SHORTEN;
    // A time given in the record runs from creation, 2500 becoming 2.5 seconds; the flag keeps
    // Decoded from replacing this timer.
    if (m->milliseconds) {
        FrameSetTimer(FrameId(), AT_BALLOON_TIMER, float(m->milliseconds) / 1000.0f);
        flags |= FLAG_EXPLICIT_TIME;
    }
    FrameRegisterMsg(FrameId(), AT_BALLOON_MSG_FILTER);
    if (!m->text) {
        // Nothing to decode: an empty balloon that still goes away.
        LogMsg(LOG_ERROR, "Speech balloon %u: a record without a text", agent);
        if (!(flags & FLAG_EXPLICIT_TIME))
            FrameSetTimer(FrameId(), AT_BALLOON_TIMER, GmTextDisplaySeconds(u""));
        return;
    }
    for (const char16_t* c = m->text; *c; ++c)
        coded.Add(*c);
    coded.Add(0);
    FrameTextDecode(FrameId(), coded.Ptr(), 0);
}

void Decoded(AtMonolog* t, const FrameMsgTextDecoded& d) {
    t->unfiltered.Clear();
    // A decode without text still leaves a terminated, empty string, so the processing and the
    // timer below work as usual.
    if (d.text)
        for (const char16_t* c = d.text; *c; ++c)
            t->unfiltered.Add(*c);
    t->unfiltered.Add(0);
    Process(t, PrefGetChatFilterLevel());
    // Set after the processing, so the time follows the text as shown, shortened or filtered, and
    // not the longer original.
    if (!(t->flags & FLAG_EXPLICIT_TIME))
        FrameSetTimer(t->FrameId(), AT_BALLOON_TIMER, GmTextDisplaySeconds(t->text.Ptr()));
    FrameInvalidateLayout(t->FrameId());
    FrameInvalidateContent(t->FrameId());
}

Coord2f Measure(const AtMonolog& t, float available) {
    // A width of 0 or less means no limit was given: 0 and 300 both measure at 256, 100 at 100.
    const float w = available > 0 ? MathMin(available, WIDEST) : WIDEST;
    Coord2f m = {0, 0};
    if (Length(t.text))
        m = FrameMeasureText(t.FrameId(), t.text.Ptr(), Rect2f{0, 0, w, TALLEST}, 0);
    return Coord2f{m.x + 2, m.y + 2};
}

// The balloon over the whole frame (its outer rect: the insets hold the rim and, below, the
// tail); the text in the client rect, the room it was measured for, on the text layer, which
// draws after (over) the balloon's layer.
void Build(const AtMonolog& t, const FrameUpdateContentParams& u) {
    const Rect2f& r = u.outerRect;
    FrameModel* models[1] = {};
    // Stays 0 without a material or when the model cannot be created; the call below then passes
    // an empty list, which replaces an earlier balloon.
    unsigned n = 0;
    if (s_material) {
        FrameModelVertex v[AT_BALLOON_VERTICES];
        uint16_t idx[AT_BALLOON_INDICES];
        const float tail =
            AtBalloonTailOffset(t.anchor.x - t.position.x, t.rect.x1 - t.rect.x0, r.x1 - r.x0);
        AtBalloonGrid(r, tail, v, idx);
        if (FrameModel* model = R().grModelCreate(v, AT_BALLOON_VERTICES, idx, AT_BALLOON_INDICES,
                                                  s_material, FRAME_MODEL_RENDER_LAYER, 0)) {
            // The opacity is clamped first so that the rounded value fits the alpha byte: 0.5
            // gives 128 and the color 0x80FFFFFF.
            const float opacity = MathMax(0.0f, MathMin(FrameGetOpacity(t.FrameId()), 1.0f));
            R().modelSetColor(model, (uint32_t(opacity * 255.0f + 0.5f) << 24) | 0xFFFFFFu);
            models[n++] = model;
        }
    }
    FrameSetLayerModels(t.FrameId(), n, models, MODEL_LAYER);
    // Our own references are dropped only after the layer has been given the models.
    for (unsigned i = 0; i < n; ++i)
        R().modelRelease(models[i]);
    if (!Length(t.text))
        return;
    // Uses the same insets that FRAME_MSG_GET_INSETS reports; with other values the text would be
    // laid out in a different width than it was measured for.
    const Rect2f inner = {r.x0 + INSETS.left, r.y0 + INSETS.bottom, r.x1 - INSETS.right,
                          r.y1 - INSETS.top};
    CArray<FrameModel*> text;
    FrameSetLayerText(t.FrameId(), t.text.Ptr(), inner, 0, &text, FRAME_TEXT_LAYER);
    for (FrameModel* m : text)
        if (m)
            R().modelSetColor(m, WHITE);
    for (FrameModel* m : text)
        if (m)
            R().modelRelease(m);
}

// The balloon and its text go in before the lower classes draw.
void AtMonolog::OnUpdateContent(const FrameUpdateContentParams* u) {
    if (u)
        Build(*this, *u);
}

} // namespace atballoon

// Named in full: other files of a unity batch open namespaces with helpers of the same names.

void AtBalloonStripSections(CArray<char16_t>* text) {
    atballoon::Terminate(text);
    unsigned i = 0;
    for (;;) {
        // Read again in each round, because every removal shortens the text.
        const unsigned end = text->Count() - 1;
        const unsigned open = atballoon::Find(*text, i, end, u'[');
        if (open == end)
            return;
        const unsigned semi = atballoon::Find(*text, open + 1, end, u';');
        // A section with a missing or empty part ends the whole pass, so anything after it is left
        // as it is.
        if (semi == end || semi == open + 1)
            return;
        const unsigned close = atballoon::Find(*text, semi + 1, end, u']');
        if (close == end || close == semi + 1)
            return;
        // Drops the semicolon and the second part but keeps the bracket: in `x[ab;cd]y`, positions
        // 4 to 6 go, `x[ab]y` remains and the search resumes at 5.
        atballoon::RemoveRange(text, semi, close);
        i = semi + 1; // past the kept bracket
    }
}

void AtBalloonStripParagraphs(CArray<char16_t>* text) {
    atballoon::Terminate(text);
    unsigned i = 0;
    for (;;) {
        const unsigned end = text->Count() - 1;
        const unsigned lt = atballoon::Find(*text, i, end, u'<');
        if (lt == end)
            return;
        // The length test comes first so that both following characters exist. Any other `<` stops
        // the pass, and later paragraph marks stay in the text.
        if (lt + 2 >= end || (*text)[lt + 1] != u'p' || (*text)[lt + 2] != u'>')
            return;
        atballoon::RemoveRange(text, lt, lt + 3);
        // Continues at the same position, since the removal may have moved another mark there, as
        // in `<p><p>`.
        i = lt;
    }
}

void AtBalloonShorten(CArray<char16_t>* text) {
    atballoon::Terminate(text);
    if (atballoon::Length(*text) <= atballoon::SHORTEN_OVER)
        return;
    // Cuts off the closing 0 as well; the loop below brings it back along with the dots.
    text->Truncate(atballoon::SHORTEN_KEEP);
    for (char16_t c : u"...")
        text->Add(c); // the dots and the 0
}

// The stripping comes first and leaves the text terminated, which the filter and the scan after it
// need. Shortening comes last, so its limit counts the characters that will really be shown.
void AtBalloonProcessText(CArray<char16_t>* text, uint32_t filterLevel, bool shorten) {
    AtBalloonStripSections(text);
    AtBalloonStripParagraphs(text);
    ChatFilterText(text->Ptr(), filterLevel);
    // The filter works in place: the text ends at its first 0 now.
    unsigned n = 0;
    while ((*text)[n])
        ++n;
    text->Truncate(n + 1);
    if (shorten)
        AtBalloonShorten(text);
}

float AtBalloonTailOffset(float speakerX, float textWidth, float balloonWidth) {
    // A speaker outside the text's width counts as standing at its nearer edge. With a text 100
    // and a balloon 108 wide, a speaker at 50 gives 46, which centers the 8 wide tail on 50; one
    // at 200 gives 96, so the tail ends where the right corner begins. The left limit of 4 wins in
    // balloons narrower than 16.
    const float a = MathMax(0.0f, MathMin(speakerX, textWidth));
    return MathMax(
        atballoon::CORNER,
        MathMin(a - atballoon::CORNER, balloonWidth - atballoon::CORNER - atballoon::TAIL_WIDTH));
}

// Fills 24 vertices, four rows of six, and 90 indices for 15 cells of two triangles; the caller's
// arrays must have that room.
void AtBalloonGrid(const Rect2f& r, float tail, FrameModelVertex* v, uint16_t* idx) {
    const float xs[6] = {r.x0,
                         r.x0 + atballoon::CORNER,
                         r.x0 + tail,
                         r.x0 + tail + atballoon::TAIL_WIDTH,
                         r.x1 - atballoon::CORNER,
                         r.x1};
    // Rows run from y1 down to y0, so the last row of cells is the strip that holds the tail.
    const float ys[4] = {r.y1, r.y1 - atballoon::CORNER, r.y0 + atballoon::TAIL_LENGTH, r.y0};
    for (unsigned row = 0; row < 4; ++row)
        for (unsigned col = 0; col < 6; ++col)
            v[row * 6 + col] = {xs[col], ys[row], 0, atballoon::GRID_U[col],
                                atballoon::GRID_V[row]};
    unsigned k = 0;
    // The cell in row 1, column 2 starts at vertex 8 and gets the indices 8, 9, 14, 14, 9, 15.
    for (unsigned row = 0; row < 3; ++row)
        for (unsigned col = 0; col < 5; ++col)
            for (uint16_t q : atballoon::QUAD)
                idx[k++] = uint16_t(row * 6 + col + q);
}

void AtBalloonInit() {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(atballoon::BALLOON_ART, path);
    HANDLE texture = atballoon::R().grTextureLoad(path, atballoon::BALLOON_TEXTURE_FLAGS);
    if (!texture) {
        // Balloons then show their text without the balloon; said once per process.
        if (UpcallFirstMiss(&atballoon::s_artMissLogged))
            LogMsg(LOG_ERROR, "Speech balloons: no balloon texture %u", atballoon::BALLOON_ART);
        return;
    }
    atballoon::s_material = atballoon::R().grMaterialCreate(
        texture, atballoon::BALLOON_TEX_OP, atballoon::BALLOON_LAYER_FLAGS,
        atballoon::BALLOON_MATERIAL_FLAGS, atballoon::BALLOON_SORT_ORDER);
    // Released only once the material has been made from it.
    atballoon::R().grTextureRelease(texture);
}

void AtBalloonShutdown() {
    if (atballoon::s_material)
        atballoon::R().grMaterialRelease(atballoon::s_material);
    // Cleared so that a second shutdown does nothing and a balloon built later does not use the
    // released material.
    atballoon::s_material = nullptr;
}

int AtBalloonProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS) {
        // Asked before the object exists.
        if (p1)
            static_cast<FrameBaseQuery*>(p1)->baseFlags |= 1u;
        return 0;
    }
    atballoon::AtMonolog* t = GmCtlFind<atballoon::AtMonolog>(hdr);
    if (!t)
        return AtBaseProc<atballoon::AtMonolog>(hdr, p1, p2);
    switch (hdr->msgId) {
    case FRAME_MSG_GET_INSETS:
        if (p2)
            *static_cast<FrameInsets*>(p2) = atballoon::INSETS;
        return 0;
    case FRAME_MSG_MEASURE: {
        const auto* m = static_cast<const FrameMsgMeasure*>(p1);
        if (m && m->result)
            *m->result = atballoon::Measure(*t, m->w);
        return 0;
    }
    case FRAME_MSG_TEXT_DECODED:
        if (p1)
            atballoon::Decoded(t, *static_cast<const FrameMsgTextDecoded*>(p1));
        return 0;
    case FRAME_MSG_TIMER: {
        const auto* timer = static_cast<const FrameMsgTimer*>(p1);
        // Other timers of the frame are ignored here; this one starts a fade of one second that
        // also removes the balloon.
        if (timer && timer->code == AT_BALLOON_TIMER)
            FrameFadeOpacity(hdr->frameId, 1.0f, 0.0f, atballoon::FADE_SECONDS,
                             atballoon::FADE_DESTROYS);
        return 0;
    }
    case AT_BALLOON_MSG_FILTER: {
        const auto* m = static_cast<const UiMsgChatFilterChanged*>(p1);
        // Before the decode there is nothing to process, and Decoded reads the current level
        // itself when the text arrives.
        if (!m || !t->unfiltered.Count())
            return 0;
        // The timer is left alone, so a changed filter does not prolong the balloon's life.
        atballoon::Process(t, uint32_t(m->level));
        FrameInvalidateLayout(hdr->frameId);
        FrameInvalidateContent(hdr->frameId);
        return 0;
    }
    default:
        break;
    }
    return AtBaseProc<atballoon::AtMonolog>(hdr, p1, p2);
}
