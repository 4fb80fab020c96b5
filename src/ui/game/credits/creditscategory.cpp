/*
 * Turns one section's feat records into a list of entry frames and drives that list in one of two
 * forms, picked by a style bit when the window is created. A set message or a chapter choice leads
 * to the same refill, which clears the list and hands one record to each new entry. In the roll
 * form the first layout must place the list before update ticks move it, and the last tick
 * destroys the window. An entry makes its title and subtitle at once, then asks for its two block
 * texts to be decoded; each answer is split into tokens, one child per token. Measuring and laying
 * out an entry run through the same placing code, so that the two agree.
 */
#include "ui/game/credits/creditscategory.h"

#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "const/consttext.h"
#include "controls/ctldropdown.h"
#include "controls/ctlframelist.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "event/frame/frametext.h"
#include "text/coded.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictllist.h"
#include "ui/controls/uictlscroll.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace creditscategory {

// ---- The window ----

constexpr uint32_t VIEW_STYLES = 0x20000, CHAPTERS_STYLES = 0x100, ROLL_LIST_STYLES = 0x100;
constexpr uint32_t PLACE_CHAPTERS = 0x130, PLACE_LIST = 0x60;
// The feat records of one section are few; a walk that never ends is cut here.
constexpr uint32_t MAX_RECORDS = 1024;
// Room offered to a measure that has no bound of its own.
constexpr float UNBOUNDED = 1.0e6f;

// Infinite, not-a-number and negative extents become UNBOUNDED, while 0 stays 0. Half of an
// infinite width is still infinite, so without this the column split of an entry would have no
// usable place.
float Bounded(float v) {
    return std::isfinite(v) && v >= 0 ? v : UNBOUNDED;
}

// The window in both forms. In the interactive form the child CREDITS_CATEGORY_CHILD_LIST is a
// view around the list, in the roll form it is the list itself; code that needs the list must go
// through List().
class CCreditsWindow final : public CUiCtl {
  public:
    // The style is read once here and kept, so changing the frame's style later does not change
    // the form. The interactive branch returns before the update message is registered.
    void OnCreate(void* const*) override {
        const uint32_t frame = FrameId();
        m_interactive = FrameTestStyles(frame, CREDITS_CATEGORY_STYLE_INTERACTIVE) != 0;
        if (m_interactive) {
            const CtlViewContent content = {0, CtlFrameListProc, nullptr};
            FrameCreate(frame, VIEW_STYLES, CREDITS_CATEGORY_CHILD_LIST, UiCtlViewProc,
                        const_cast<CtlViewContent*>(&content), nullptr);
            // The item data is the chapter number, 1 to 5, while the item index runs from 0 to 4.
            // Refill relies on this order when it selects category - 1, and Chosen reads the data
            // back as the section to list.
            if (const uint32_t drop =
                    FrameCreate(frame, CHAPTERS_STYLES, CREDITS_CATEGORY_CHILD_CHAPTERS,
                                UiCtlDropListProc, nullptr, nullptr))
                for (uint32_t chapter = 1; chapter <= CREDITS_CATEGORY_CHAPTERS; ++chapter)
                    CtlDropListAddItem(drop, TextEncodeId(ConstChapterGetName(chapter)), chapter);
            return;
        }
        const uint32_t list = FrameCreate(frame, ROLL_LIST_STYLES, CREDITS_CATEGORY_CHILD_LIST,
                                          CtlFrameListProc, nullptr, nullptr);
        if (list)
            FrameSetMouseFlags(list, 0, ~0u);
        FrameSetMouseFlags(frame, 0, ~0u);
        // Taken before updates are registered, so the first tick measures from the window's
        // creation and not from clock zero.
        m_lastTick = TimeGetClockMs();
        FrameRegisterMsg(frame, FRAME_MSG_UPDATE);
    }

    void OnNotify(const FrameNotify* n) override {
        if (n && n->code == CREDITS_CATEGORY_CHILD_CHAPTERS &&
            n->notifyId == CTL_DROPLIST_NOTIFY_SELECTION)
            Chosen();
    }
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (m)
            Arrange(m->clientSize);
    }
    // The roll may end the window: nothing of it is read after.
    void OnUpdate(const FrameMsgUpdate*) override {
        if (!m_interactive)
            Tick();
    }

    // Serves both the set message and the chapter choice. A section outside 1 to 5 is logged in
    // the interactive form and leaves the choice as it was, but its records are still listed. The
    // roll has no chapter child and skips that part. m_offset is not reset here, so a refill in
    // mid-roll goes on from the same offset.
    void Refill(uint32_t category) {
        const uint32_t frame = FrameId();
        if (const uint32_t drop = FrameGetChild(frame, CREDITS_CATEGORY_CHILD_CHAPTERS)) {
            if (category >= 1 && category <= CREDITS_CATEGORY_CHAPTERS) {
                // A selection notification sent from inside this call would come back through
                // OnNotify and Chosen and start a second Refill within the first. The flag makes
                // Chosen drop it.
                m_choosing = true;
                // Section 3 selects index 2.
                CtlDropListSetSelection(drop, int32_t(category - 1));
                m_choosing = false;
            } else {
                LogMsg(LOG_ERROR, "Credits: section %u has no chapter to show", unsigned(category));
            }
        }
        const uint32_t list = List();
        if (!list)
            return;
        // Cleared before the records are looked up, so a section that has none leaves an empty
        // list and not the previous section's entries.
        FrameSendMsg(list, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
        uint32_t cursor = 0;
        // The cursor starts at 0 and carries the walk's position from one find to the next, so it
        // must not be reset inside the loop.
        for (uint32_t n = 0; n < MAX_RECORDS; ++n) {
            const ConstFeatText* record = ConstFeatFind(category, &cursor);
            if (!record)
                break;
            // The cursor, as the find left it, becomes the item's code, which keeps codes distinct
            // and in record order. The record pointer arrives in CCreditsEntry::OnCreate as
            // record[0]; the cast drops const, but the entry just reads from it.
            CtlFrameListAddItem(list, 0, cursor, CreditsEntryProc,
                                const_cast<ConstFeatText*>(record));
        }
        // The list's height, and with it the roll's distance, depends on the records just added,
        // so Arrange has to run again. The interactive form places its children from the window's
        // size alone.
        if (!m_interactive)
            FrameInvalidateLayout(frame);
    }

  private:
    // Yields the list itself in both forms: the page of the view when interactive, the direct
    // child when rolling. A result of 0 means there is no list to fill.
    uint32_t List() const {
        const uint32_t child = FrameGetChild(FrameId(), CREDITS_CATEGORY_CHILD_LIST);
        if (!child || !m_interactive)
            return child;
        return CtlViewGetPage(child);
    }

    // Index 1 carries item data 2, so section 2 is listed. Refill then selects index 1 once more,
    // with m_choosing set. A negative index means that nothing is chosen, and the list is left
    // alone.
    void Chosen() {
        if (m_choosing)
            return;
        const uint32_t drop = FrameGetChild(FrameId(), CREDITS_CATEGORY_CHILD_CHAPTERS);
        const int32_t index = drop ? CtlDropListGetSelection(drop) : -1;
        if (index >= 0)
            Refill(CtlDropListGetItemData(drop, index));
    }

    void Arrange(Coord2f size) {
        const uint32_t frame = FrameId();
        const float w = Bounded(size.x), h = Bounded(size.y);
        if (m_interactive) {
            // Both children are placed in the same margins, which shrink as they are used: the
            // chapter choice takes its strip at the top first and the view gets what remains.
            // Swapping the two would give the view the whole window.
            Rect2f margins = {0, 0, w, h};
            if (const uint32_t drop = FrameGetChild(frame, CREDITS_CATEGORY_CHILD_CHAPTERS))
                FrameLayoutInMargins(drop, PLACE_CHAPTERS, &margins, nullptr);
            if (const uint32_t view = FrameGetChild(frame, CREDITS_CATEGORY_CHILD_LIST))
                FrameLayoutInMargins(view, PLACE_LIST, &margins, nullptr);
            return;
        }
        float listH = 0;
        if (const uint32_t list = FrameGetChild(frame, CREDITS_CATEGORY_CHILD_LIST)) {
            // Measured at the window's width but with free height, since the list may be far
            // taller than the window.
            listH = Bounded(FrameMeasure(list, {w, UNBOUNDED}).y);
            // The list starts below the window and rises into it.
            FrameSetRect(list, {0, -listH}, {w, listH});
        }
        // The list's upper edge starts at the window's lower edge, with y growing upward. For a
        // window 100 high and a list 50 high, the list lies from -50 to 0; after 100 units its
        // upper edge reaches the top, and after 150 its lower edge does. Without a list, or with
        // an empty one, the distance is the window's height.
        m_distance = h + listH;
        m_placed = true;
    }

    void Tick() {
        const uint32_t now = TimeGetClockMs();
        // Unsigned subtraction stays right when the millisecond clock wraps: from 0xFFFFFFFB to 5
        // it gives 10.
        const uint32_t elapsed = now - m_lastTick;
        // Stored even when the roll has not been placed yet, so the time spent waiting is not
        // added in one leap at the first tick after layout.
        m_lastTick = now;
        // Until the first layout has placed the list there is no distance to roll: the roll
        // starts from there rather than ending before it was seen.
        if (!m_placed)
            return;
        // Progress follows elapsed time and not the number of ticks: 1000 ms add 16 units, 250 ms
        // add 4. One long pause can therefore cross the whole distance in a single tick.
        m_offset += float(elapsed) * CREDITS_ROLL_SPEED / 1000.0f;
        // At exactly m_distance the list's lower edge just touches the window's top, and the
        // window lives until a later tick passes it. After FrameDestroy the method must return at
        // once, as the scroll call below would address a destroyed frame.
        if (m_offset > m_distance) {
            FrameDestroy(FrameId());
            return;
        }
        FrameSetScrollOffset(FrameId(), {0, m_offset});
    }

    bool m_interactive = false;
    // True just while Refill sets the selection itself.
    bool m_choosing = false;
    bool m_placed = false;
    uint32_t m_lastTick = 0;
    // Units rolled so far; it grows from 0 and is compared with m_distance, which each roll layout
    // computes anew.
    float m_offset = 0;
    float m_distance = 0;
};

// ---- An entry ----

constexpr uint32_t TEXT_STYLES = CTLTEXT_STYLE_SINGLE_LINE, TEXT_EFFECTS = 64;
constexpr uint32_t TITLE_TEXT_STYLE = 9, SUBTITLE_TEXT_STYLE = 8, LINE_TEXT_STYLE = 0;
// These insets make the gaps between stacked rows, as Stack adds none of its own. A title keeps 16
// units above and 64 below, a subtitle half of both.
constexpr FrameInsets TITLE_INSETS = {0, 64, 0, 16}; // left, bottom, right, top
constexpr FrameInsets SUBTITLE_INSETS = {0, 32, 0, 8};
constexpr FrameInsets LINE_INSETS = {4, 4, 4, 4};
constexpr uint32_t PLACE_STACKED =
    FRAME_MARGINS_TOP | FRAME_MARGINS_CENTER | FRAME_MARGINS_CONSUME_HEIGHT;
// The left column is pushed to the right of its half and the right column to the left of its own,
// so that the pairs meet at the middle line.
constexpr uint32_t PLACE_LEFT_COLUMN =
    FRAME_MARGINS_TOP | FRAME_MARGINS_RIGHT | FRAME_MARGINS_CONSUME_HEIGHT;
constexpr uint32_t PLACE_RIGHT_COLUMN =
    FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_HEIGHT;
// A double quote among the separators opens a quoted token, which keeps its ";".
constexpr char16_t SEPARATORS[] = u";\"";

// A text control that adds nothing but its own insets; other messages go on to CtlTextProc, named
// here as the base.
int TextProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = CtlTextProc;
        return 0;
    case FRAME_MSG_GET_INSETS:
        if (p2) {
            // The child's code decides the insets, so a title or subtitle has to be created under
            // its own code. Line and pair children share LINE_INSETS.
            const uint32_t code = FrameGetCode(hdr->frameId);
            *static_cast<FrameInsets*>(p2) = code == CREDITS_ENTRY_CHILD_TITLE ? TITLE_INSETS
                                             : code == CREDITS_ENTRY_CHILD_SUBTITLE
                                                 ? SUBTITLE_INSETS
                                                 : LINE_INSETS;
            return 0;
        }
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// A null coded text makes an empty control that Fill gives its text afterwards. Returns 0 when the
// frame could not be made.
uint32_t CreateText(uint32_t entry, uint32_t code, const char16_t* coded, uint32_t textStyle) {
    const uint32_t t =
        FrameCreate(entry, TEXT_STYLES, code, TextProc, const_cast<char16_t*>(coded), nullptr);
    if (t) {
        FrameSetTextStyle(t, textStyle);
        CtlTextSetEffects(t, TEXT_EFFECTS);
    }
    return t;
}

// Destroys the children from code up to end, stopping at the first that is missing.
void DestroyFrom(uint32_t entry, uint32_t code, uint32_t end) {
    // Block children have consecutive codes, so the first gap ends the block. Without that stop
    // the walk would try up to 0x1000000 line codes or 0x10000000 pair codes.
    for (; code < end; ++code) {
        const uint32_t child = FrameGetChild(entry, code);
        if (!child)
            return;
        FrameDestroy(child);
    }
}

// One record shown as text children. Of the record it keeps just the two block ids, which a
// language change needs again; no pointer to the record is held after OnCreate.
class CCreditsEntry final : public CUiCtl {
  public:
    void OnCreate(void* const* record) override {
        const auto* r = record ? static_cast<const ConstFeatText*>(record[0]) : nullptr;
        const uint32_t frame = FrameId();
        // Without a record both ids stay CREDITS_TEXT_NONE and the language message is not
        // registered, so nothing is decoded later.
        if (!r) {
            LogMsg(LOG_ERROR, "Credits: an entry without a record stays empty");
            return;
        }
        // Set before Decode, which reads both ids, and before Fill, which reads m_lines to tell
        // whether a lone pair may become a line.
        m_lines = r->text[2];
        m_pairs = r->text[3];
        if (r->text[0] != CREDITS_TEXT_NONE)
            CreateText(frame, CREDITS_ENTRY_CHILD_TITLE, TextEncodeId(r->text[0]),
                       TITLE_TEXT_STYLE);
        if (r->text[1] != CREDITS_TEXT_NONE)
            CreateText(frame, CREDITS_ENTRY_CHILD_SUBTITLE, TextEncodeId(r->text[1]),
                       SUBTITLE_TEXT_STYLE);
        FrameSetMouseFlags(frame, 0, ~0u);
        Decode();
        FrameRegisterMsg(frame, FRAME_MSG_LANGUAGE);
    }

    void OnTextDecoded(const FrameMsgTextDecoded* d) override {
        if (d)
            Decoded(d->value, d->text);
    }
    // The blocks are decoded again and come back through OnTextDecoded, where Fill reuses the
    // children that exist.
    void OnLanguage(const FrameMsgLanguage*) override { Decode(); }
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (m)
            Arrange(m->clientSize);
    }
    // After the lower classes have measured.
    void OnMeasured(const FrameMsgMeasure* m) {
        if (m && m->result)
            *m->result = Measure({m->w, m->h});
    }

  private:
    // The block's first child code travels with the request as its tag and comes back as the value
    // that Decoded tests. An id of CREDITS_TEXT_NONE asks for nothing.
    void Decode() {
        const uint32_t frame = FrameId();
        if (m_lines != CREDITS_TEXT_NONE)
            FrameTextDecode(frame, TextEncodeId(m_lines), CREDITS_ENTRY_CHILD_LINE);
        if (m_pairs != CREDITS_TEXT_NONE)
            FrameTextDecode(frame, TextEncodeId(m_pairs), CREDITS_ENTRY_CHILD_PAIR);
    }

    void Decoded(uint32_t value, const char16_t* text) {
        const uint32_t frame = FrameId();
        if (value == CREDITS_ENTRY_CHILD_LINE) {
            Fill(text, CREDITS_ENTRY_CHILD_LINE, CREDITS_ENTRY_CHILD_LINE_END);
        } else if (value == CREDITS_ENTRY_CHILD_PAIR) {
            Fill(text, CREDITS_ENTRY_CHILD_PAIR, CREDITS_ENTRY_CHILD_PAIR_END);
        } else {
            LogMsg(LOG_ERROR, "Credits: a decoded text for %u belongs to no block",
                   unsigned(value));
            return;
        }
        // New or removed children change the entry's own size as well as the places inside it, so
        // both are renewed. An unknown value returns earlier and costs neither.
        FrameUpdateSize(frame);
        FrameInvalidateLayout(frame);
    }

    // One child per token from the block's first code; surplus children of an earlier,
    // longer text go.
    void Fill(const char16_t* text, uint32_t first, uint32_t end) {
        const uint32_t frame = FrameId();
        // Must be read before the split, which may move first to the line block; after that, first
        // no longer tells which text this was.
        const bool pairs = first == CREDITS_ENTRY_CHILD_PAIR;
        std::vector<std::u16string> tokens;
        CreditsEntrySplit(text, pairs, m_lines != CREDITS_TEXT_NONE, &first, &end, &tokens);
        uint32_t code = first;
        for (const std::u16string& token : tokens) {
            // Existing children are kept and get new text. After "one;two;three", the text "only"
            // rewrites code 2, and DestroyFrom below removes codes 3 and 4.
            uint32_t child = FrameGetChild(frame, code);
            if (!child)
                child = CreateText(frame, code, nullptr, LINE_TEXT_STYLE);
            if (child)
                CtlTextSetText(child, token.c_str());
            ++code;
        }
        DestroyFrom(frame, code, end);
        // Pairs shown as a line, or a line left from when they were: the other block's
        // children would otherwise outlive the text that made them.
        if (pairs && m_lines == CREDITS_TEXT_NONE) {
            // After the split, first tells where the text went. A lone "C" moved to the line
            // block, so old pair children go; "A;B" stayed a pair, so an old line goes. A record
            // with lines does not come here, because its line block belongs to the other text.
            if (first == CREDITS_ENTRY_CHILD_LINE)
                DestroyFrom(frame, CREDITS_ENTRY_CHILD_PAIR, CREDITS_ENTRY_CHILD_PAIR_END);
            else
                DestroyFrom(frame, CREDITS_ENTRY_CHILD_LINE, CREDITS_ENTRY_CHILD_LINE_END);
        }
    }

    // The stacked part: title, subtitle and lines, from the upper edge.
    void Stack(Rect2f* margins, Coord2f* used, bool layout) const {
        const uint32_t frame = FrameId();
        for (uint32_t code :
             {uint32_t(CREDITS_ENTRY_CHILD_TITLE), uint32_t(CREDITS_ENTRY_CHILD_SUBTITLE)})
            if (const uint32_t child = FrameGetChild(frame, code))
                Place(child, PLACE_STACKED, margins, used, layout);
        // Fill leaves no gaps in the block, so the first missing child ends the walk long before
        // the end code.
        for (uint32_t code = CREDITS_ENTRY_CHILD_LINE; code < CREDITS_ENTRY_CHILD_LINE_END;
             ++code) {
            const uint32_t child = FrameGetChild(frame, code);
            if (!child)
                break;
            Place(child, PLACE_STACKED, margins, used, layout);
        }
    }

    // One column of pairs (left entries from the first pair code, right ones from the next).
    void Column(uint32_t firstCode, uint32_t place, Rect2f* margins, Coord2f* used,
                bool layout) const {
        const uint32_t frame = FrameId();
        // Steps by two: from the first pair code it visits offsets 0, 2, 4, from the next one 1,
        // 3, 5. Three entries put two on the left and one on the right.
        for (uint32_t code = firstCode; code < CREDITS_ENTRY_CHILD_PAIR_END; code += 2) {
            const uint32_t child = FrameGetChild(frame, code);
            if (!child)
                break;
            Place(child, place, margins, used, layout);
        }
    }

    // The one place where layout and measuring part. Both shrink the margins child by child; the
    // used size is gathered when measuring and left alone in layout.
    static void Place(uint32_t child, uint32_t place, Rect2f* margins, Coord2f* used, bool layout) {
        if (layout)
            FrameLayoutInMargins(child, place, margins, nullptr);
        else
            FrameMeasureInMargins(child, place, margins, used, nullptr);
        // A column taller than the room left stops shrinking at its edge.
        if (margins->y1 < margins->y0)
            margins->y1 = margins->y0;
    }

    void Arrange(Coord2f size) const {
        const float w = Bounded(size.x), h = Bounded(size.y);
        Rect2f m = {0, 0, w, h};
        Coord2f used = {0, 0};
        Stack(&m, &used, true);
        // The margins start at x = 0, so an entry 400 wide splits at 200.
        const float split = (w - m.x0) / 2;
        // Each column gets its own copy of the room left under the stack, so both start at the
        // same height and neither pushes the other down.
        Rect2f left = {m.x0, m.y0, split, m.y1};
        Rect2f right = {split, m.y0, m.x1, m.y1};
        Column(CREDITS_ENTRY_CHILD_PAIR, PLACE_LEFT_COLUMN, &left, &used, true);
        Column(CREDITS_ENTRY_CHILD_PAIR + 1, PLACE_RIGHT_COLUMN, &right, &used, true);
    }

    // Only the offered width counts. The height starts at UNBOUNDED so that rows are not squeezed
    // by the room on offer.
    Coord2f Measure(Coord2f avail) const {
        const float w = Bounded(avail.x);
        Rect2f m = {0, 0, w, UNBOUNDED};
        Coord2f used = {0, 0};
        Stack(&m, &used, false);
        const float split = (w - m.x0) / 2;
        Rect2f left = {m.x0, m.y0, split, m.y1};
        Rect2f right = {split, m.y0, m.x1, m.y1};
        Coord2f l = {0, 0}, r = {0, 0};
        Column(CREDITS_ENTRY_CHILD_PAIR, PLACE_LEFT_COLUMN, &left, &l, false);
        Column(CREDITS_ENTRY_CHILD_PAIR + 1, PLACE_RIGHT_COLUMN, &right, &r, false);
        // The columns stand side by side, so their widths add up and the taller one sets the
        // height. A stack of 150 by 60 with columns of 80 by 30 and 120 by 45 gives 200 by 105.
        return {MathMax(used.x, l.x + r.x), used.y + MathMax(l.y, r.y)};
    }

    uint32_t m_lines = CREDITS_TEXT_NONE;
    uint32_t m_pairs = CREDITS_TEXT_NONE;
};

int WindowProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == CREDITS_CATEGORY_MSG_SET) {
        // The section travels as the value of p1, not as something it points to. With an empty
        // instance slot the message is dropped, still answered with 0.
        if (hdr->param && *hdr->param)
            static_cast<CCreditsWindow*>(CUiCtl::GetInstance(hdr))
                ->Refill(uint32_t(reinterpret_cast<uintptr_t>(p1)));
        return 0;
    }
    return UiCtlProc<CCreditsWindow>(hdr, p1, p2);
}

// Moves *p past the token it reads, and leaves out untouched when there is none.
bool NextToken(const char16_t** p, std::u16string* out) {
    CArray<char16_t> token(64);
    if (!StrTokenize(p, &token, SEPARATORS))
        return false;
    *out = token.Ptr();
    return true;
}

} // namespace creditscategory

void CreditsEntrySplit(const char16_t* text, bool pairs, bool hasLines, uint32_t* first,
                       uint32_t* end, std::vector<std::u16string>* tokens) {
    using namespace creditscategory;
    tokens->clear();
    const char16_t* p = text ? text : u"";
    std::u16string token;
    while (NextToken(&p, &token)) {
        // Looks ahead on a copy of the position, so p does not move. "Solo;" has no second token
        // and goes to the line block; "A;B" stays a pair.
        if (tokens->empty() && pairs && !hasLines) {
            const char16_t* rest = p;
            std::u16string next;
            if (!NextToken(&rest, &next)) {
                // One entry with no lines: a centred line rather than half a pair.
                *first = CREDITS_ENTRY_CHILD_LINE;
                *end = CREDITS_ENTRY_CHILD_LINE_END;
            }
        }
        // Checked after the possible move, so the limit is that of the block really used. The
        // tokens gathered so far are kept and still shown.
        if (tokens->size() >= *end - *first) {
            LogMsg(LOG_ERROR, "Credits: a text of more than %u entries is cut",
                   unsigned(*end - *first));
            return;
        }
        tokens->push_back(std::move(token));
    }
}

int CreditsCategoryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return creditscategory::WindowProc(hdr, p1, p2);
}

int CreditsEntryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using creditscategory::CCreditsEntry;
    // Measuring takes its own route so that OnMeasured runs last and its size replaces what the
    // base classes wrote.
    if (hdr->msgId == FRAME_MSG_MEASURE)
        return UiCtlMeasureAfterBase<CCreditsEntry>(hdr, p1, p2);
    return UiCtlProc<CCreditsEntry>(hdr, p1, p2);
}
