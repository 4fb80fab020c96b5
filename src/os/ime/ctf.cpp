// The text-services back end: the program's text store for the game window, the sinks that
// turn what text services report into the same records as the manager back end, and the
// commands.
#include "os/ime/ime_local.h"
#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/mem.h"
#include "platform/ime/ime.h"

#include <algorithm>
#include <cstring>

namespace {

// Feeds a text buffer to text services and turns their callbacks into messages and input records
// for the game window. CtfStart attaches the UI element and profile sinks, then CtfCreateStore
// activates text services, builds the one text store and pushes it as both store and composition
// sink. Edits reach the store under a lock, and when an edit ends the text edit sink has the store
// post a snapshot of text, selection and attribute runs. Candidate, reading and language changes
// go through their own sinks. All of them share s_ctf, whose shuttingDown flag silences posting
// from CtfStop until the next CtfStart.
constexpr uint32_t CTF_COMPOSITION_CHARS = 255;

class CtfTextStore;

// Shared by the store, the sinks and the commands. CtfStop resets part of it, while
// CtfResetForTest replaces it whole.
struct CtfState {
    CtfTextStore* store = nullptr;
    bool started = false;
    // Set between CtfFocusEnabled and CtfFocusDisabled. Language and selection records are dropped
    // while it is false; composition, candidate and reading messages don't look at it.
    bool enabledFocus = false;
    // When true, the UI element sink ignores its callbacks and leaves the show flag untouched, so
    // the system draws its own windows.
    bool systemUi = false;
    bool shuttingDown = false;
    // Label of the first candidate on a page, 0 or 1, taken from the active profile and copied
    // into each candidate block.
    uint32_t firstLabel = 1;
    uintptr_t window = 0;
    // UI elements.
    uint32_t candidateId = 0;
    // Chooses between the opening message and the plain update, and gates the abort and select
    // commands, which need a valid candidateId.
    bool candidatesOpen = false;
    // Candidate elements begun and not yet ended. The close message waits until it falls back to
    // 0, so overlapping lists produce one close.
    uint32_t candidateBegun = 0;
    uint32_t candidateLayout = 0;
    bool readingOpen = false;
};
CtfState s_ctf;

// Takes ownership of data. A block normally passes to the record's consumer, so when shutdown
// drops the message it has to be freed here or it would leak.
void Post(uint32_t message, void* data) {
    if (s_ctf.shuttingDown) {
        MemFree(data);
        return;
    }
    ImePostApp(s_ctf.window, message, data);
}

void PostRecord(const OsInputRecord& record) {
    if (!s_ctf.shuttingDown)
        ImePostRecord(s_ctf.window, record);
}

// Holds the text as UTF-16 units with a closing zero, and addresses it by unit offset from 0 to
// Length(). Reads and edits coming from text services need the lock granted through RequestLock;
// the program's own setters take the lock themselves and do nothing if it is already held.
class CtfTextStore final : public ITsfTextStore, public ITsfCompositionSink {
  public:
    // The closing zero goes in at once because Length() is Count() - 1, which would wrap on an
    // empty array.
    explicit CtfTextStore(uintptr_t window) : m_window(window) { m_text.Add(0); }

    // --- ITsfTextStore ---
    int32_t AdviseSink(ITsfTextStoreSink* sink, uint32_t mask) override {
        if (!sink)
            return TSF_E_INVALIDARG;
        // Advising the same sink again just replaces its mask. A second, different sink is
        // refused, as the store keeps a single one.
        if (sink == m_sink) {
            m_mask = mask;
            return TSF_S_OK;
        }
        if (m_sink)
            return TSF_CONNECT_E_ADVISELIMIT;
        m_sink = sink;
        m_mask = mask;
        return TSF_S_OK;
    }
    int32_t UnadviseSink(ITsfTextStoreSink* sink) override {
        if (!sink || sink != m_sink)
            return TSF_CONNECT_E_NOCONNECTION;
        m_sink = nullptr;
        m_mask = 0;
        return TSF_S_OK;
    }
    // Grants the lock by calling the sink back within this call; the session's own result goes to
    // lockResult, while the return value tells whether the request itself was handled.
    int32_t RequestLock(uint32_t flags, int32_t* lockResult) override {
        if (!m_sink || !lockResult)
            return TSF_E_FAIL;
        if (!m_locked) {
            Lock(flags);
            *lockResult = m_sink->OnLockGranted(flags);
            Unlock();
            return TSF_S_OK;
        }
        // A nested synchronous request can't be met while the lock is held. The refusal travels in
        // lockResult and the call itself still succeeds.
        if (flags & TSF_LF_SYNC) {
            *lockResult = TSF_TS_E_SYNCHRONOUS;
            return TSF_S_OK;
        }
        // The one nested request that is accepted is an upgrade from read to read-write. It is
        // remembered and granted by Unlock once the current session ends.
        if ((m_lockFlags & TSF_LF_READWRITE) == TSF_LF_READ &&
            (flags & TSF_LF_READWRITE) == TSF_LF_READWRITE) {
            m_pendingWrite = true;
            *lockResult = TSF_TS_S_ASYNC;
            return TSF_S_OK;
        }
        return TSF_E_FAIL;
    }
    int32_t GetStatus(uint32_t* dynamicFlags, uint32_t* staticFlags) override {
        if (!dynamicFlags || !staticFlags)
            return TSF_E_INVALIDARG;
        *dynamicFlags = 0;
        *staticFlags = TSF_SS_REGIONS;
        return TSF_S_OK;
    }
    int32_t QueryInsert(int32_t start, int32_t end, int32_t* resultStart,
                        int32_t* resultEnd) override {
        if (start < 0 || end < start || end > Length())
            return TSF_E_INVALIDARG;
        *resultStart = start;
        *resultEnd = end;
        return TSF_S_OK;
    }
    int32_t GetSelection(uint32_t index, uint32_t count, TsfSelection* selections,
                         uint32_t* fetched) override {
        if (!m_locked)
            return TSF_TS_E_NOLOCK;
        if (!fetched)
            return TSF_E_INVALIDARG;
        *fetched = 0;
        if (!count)
            return TSF_S_OK;
        if (!selections || (index != TSF_DEFAULT_SELECTION && index > 1))
            return TSF_E_INVALIDARG;
        TsfSelection& s = selections[0];
        s.start = int32_t(m_selStart);
        s.end = int32_t(m_selEnd);
        s.interim = m_interim;
        // An interim selection has no active end. Otherwise the caret decides, and for an empty
        // selection with the caret on it the start wins.
        s.activeEnd = m_interim ? TSF_AE_NONE : m_caret == m_selStart ? TSF_AE_START : TSF_AE_END;
        *fetched = 1;
        return TSF_S_OK;
    }
    int32_t SetSelection(uint32_t count, const TsfSelection* selections) override {
        if (!m_locked)
            return TSF_TS_E_NOLOCK;
        if (count != 1 || !selections)
            return TSF_E_INVALIDARG;
        const TsfSelection& s = selections[0];
        // Offsets are clamped to the text and put in order, so m_selStart <= m_selEnd holds for
        // Insert, which subtracts one from the other.
        uint32_t start = Clamp(s.start), end = Clamp(s.end);
        if (start > end)
            std::swap(start, end);
        m_selStart = start;
        m_selEnd = end;
        m_interim = s.interim ? 1 : 0;
        m_caret = s.activeEnd == TSF_AE_START && !m_interim ? start : end;
        // During a composition the caret and selection travel with the composition message from
        // OnEndEdit, so a separate selection record is sent just outside one.
        if (!m_composing && s_ctf.enabledFocus && !s_ctf.shuttingDown) {
            OsInputRecord record = {};
            record.type = OS_INPUT_IME_SELECTION;
            record.x = int32_t(m_caret);
            record.code = m_selStart;
            record.flag = m_selEnd;
            PostRecord(record);
        }
        return TSF_S_OK;
    }
    // Copies a stretch of text and reports where the next read should start. With text "hello",
    // start 1, end -1 and room for 2 units, it copies "el", sets copied to 2 and next to 3.
    int32_t GetText(int32_t start, int32_t end, char16_t* text, uint32_t chars, uint32_t* copied,
                    int32_t* next) override {
        if (!m_locked)
            return TSF_TS_E_NOLOCK;
        if (!copied || !next)
            return TSF_E_INVALIDARG;
        *copied = 0;
        *next = start;
        if (start < 0 || start > Length())
            return TSF_TS_E_INVALIDPOS;
        if (start == Length())
            return TSF_S_OK;
        // An end before start, such as -1, or past the text means "up to the end".
        if (end < start || end > Length())
            end = Length();
        const uint32_t count = uint32_t(end - start);
        // Without a buffer this is a measuring call: it reports the full length of the range and
        // copies nothing.
        if (!chars || !text) {
            *copied = count;
            *next = start + int32_t(count);
            return TSF_S_OK;
        }
        const uint32_t n = std::min(count, chars);
        std::memcpy(text, m_text.Ptr() + start, n * sizeof(char16_t));
        *copied = n;
        *next = start + int32_t(n);
        return TSF_S_OK;
    }
    // Replaces a range by selecting it and running the same Insert as typed text, so the selection
    // afterwards spans the new text. It needs a read-write lock; a read lock is refused.
    int32_t SetText(int32_t start, int32_t end, const char16_t* text, uint32_t count,
                    TsfTextChange* change) override {
        if (!m_locked || (m_lockFlags & TSF_LF_READWRITE) != TSF_LF_READWRITE)
            return TSF_TS_E_NOLOCK;
        uint32_t s = Clamp(start), e = Clamp(end);
        if (s > e)
            std::swap(s, e);
        m_selStart = s;
        m_selEnd = e;
        m_interim = 0;
        int32_t a, b;
        return Insert(text, count, &a, &b, change);
    }
    int32_t InsertTextAtSelection(uint32_t flags, const char16_t* text, uint32_t count,
                                  int32_t* start, int32_t* end, TsfTextChange* change) override {
        if (!m_locked)
            return TSF_TS_E_NOLOCK;
        if (flags == (TSF_IAS_QUERYONLY | TSF_IAS_NOQUERY) || ((flags & TSF_IAS_NOQUERY) && !text))
            return TSF_E_INVALIDARG;
        // A query reports where text would go, which is the current selection, and changes
        // nothing.
        if (flags & TSF_IAS_QUERYONLY) {
            if (start)
                *start = int32_t(m_selStart);
            if (end)
                *end = int32_t(m_selEnd);
            return TSF_S_OK;
        }
        if (!text && count)
            return TSF_E_INVALIDARG;
        return Insert(text, count, start, end, change);
    }
    int32_t GetEndACP(int32_t* end) override {
        if (!m_locked)
            return TSF_TS_E_NOLOCK;
        if (!end)
            return TSF_E_INVALIDARG;
        *end = Length();
        return TSF_S_OK;
    }

    // --- ITsfCompositionSink ---
    bool OnStartComposition() override {
        // A start that arrives while already composing keeps the attributes gathered so far.
        if (!m_composing) {
            m_composing = 1;
            m_attrsPresent = false;
            m_interim = 0;
        }
        return true;
    }
    // Remembers the composition's place and text for OnEndEdit, which reads attributes just inside
    // this range. A missing range leaves everything as it was.
    void OnUpdateComposition(const int32_t* rangeStart, const int32_t* rangeEnd) override {
        if (!rangeStart || !rangeEnd)
            return;
        const uint32_t start = Clamp(*rangeStart);
        const uint32_t end = std::max(start, Clamp(*rangeEnd));
        const uint32_t length = end - start;
        // The start moved forward and the text got shorter, so the front part has left the
        // composition. The caret must not stay behind the new start: going from 0..5 to 3..5 with
        // the caret at 1 moves it to 3.
        if (m_compStart < start && length < m_compLength)
            m_caret = std::max(m_caret, start);
        // The copy is capped at 255 units, leaving room for the closing zero in m_compString.
        // m_compEnd still marks the real end of the range.
        const uint32_t kept = std::min(length, CTF_COMPOSITION_CHARS);
        if (kept == m_compLength &&
            !std::memcmp(m_compString, m_text.Ptr() + start, kept * sizeof(char16_t)))
            return;
        std::memcpy(m_compString, m_text.Ptr() + start, kept * sizeof(char16_t));
        m_compString[kept] = 0;
        m_compLength = kept;
        m_compStart = start;
        m_compEnd = end;
    }
    void OnEndComposition(int32_t rangeStart, int32_t rangeEnd) override {
        // A non-empty range means text remained after the composition, so the caret goes behind
        // it. With an empty range the caret stays where it is.
        if (rangeStart != rangeEnd)
            m_caret = m_selEnd;
        m_composing = 0;
        m_interim = 0;
        m_attrsPresent = false;
        m_compLength = 0;
        // The composition range collapses to its end, so OnEndEdit skips attribute ranges that
        // reach past this point.
        m_compStart = m_compEnd = Clamp(rangeEnd);
        m_compString[0] = 0;
    }

    // --- The edit's end: attributes and the composition record ---
    void OnEndEdit(const TsfEditRecord& record) {
        for (uint32_t i = 0; i < record.count; ++i) {
            const TsfAttributeRange& range = record.ranges[i];
            uint32_t attribute;
            // Ranges whose value is not an atom, or whose atom has no attribute info, carry
            // nothing to display.
            if (!range.isAtom || !TsfGetAttributeInfo(range.atom, &attribute))
                continue;
            if (range.end < 0 || uint32_t(range.end) > m_compEnd)
                continue;
            // Attributes are stored by absolute text position, so those at position 256 and beyond
            // are dropped. Values above 5 are stored as 6.
            for (int32_t p = std::max(range.start, 0); p < range.end && p < 256; ++p)
                m_attributes[p] = uint8_t(attribute <= 5 ? attribute : 6);
            m_attrsPresent = true;
        }
        ImeRun runs[IME_MAX_RUNS];
        uint32_t runCount = 0;
        if (m_attrsPresent) {
            const uint32_t end = std::min<uint32_t>(m_compStart + m_compLength, 256);
            // Neighbouring positions with equal attributes merge into one run with an exclusive
            // end. A composition at 2..6 with attributes 1, 1, 2, 2 gives the runs {2, 4, 1} and
            // {4, 6, 2}.
            for (uint32_t p = m_compStart; p < end; ++p) {
                if (runCount && runs[runCount - 1].attribute == m_attributes[p] &&
                    runs[runCount - 1].end == p) {
                    // Extending needs the last run to end exactly here. Once the run table is full
                    // and a position is dropped, this test fails for the rest, so no run can
                    // stretch across the gap.
                    runs[runCount - 1].end = p + 1;
                } else if (runCount < IME_MAX_RUNS) {
                    runs[runCount++] = ImeRun{p, p + 1, m_attributes[p]};
                }
            }
        }
        const ImeCompositionHead head = {m_selStart, m_selEnd, m_caret, m_composing,
                                         m_interim,  runCount, 0,       0};
        // The unit count includes the closing zero. The block then belongs to Post.
        Post(OS_APP_MSG_IME_COMPOSITION,
             ImeMakeCompositionBlock(head, runs, m_text.Ptr(), m_text.Count()));
    }

    // --- Program side ---
    void SetWholeText(const char16_t* text, uint32_t count) {
        if (m_locked)
            return;
        Lock(TSF_LF_READWRITE);
        if (!text || !count) {
            m_text.SetCount(1);
            m_text[0] = 0;
        } else {
            m_text.SetCount(count);
            std::memcpy(m_text.Ptr(), text, count * sizeof(char16_t));
            m_text[count - 1] = 0;
        }
        // The new text may be shorter than the old, so the selection and caret are pulled back
        // inside it before the lock is released.
        m_selStart = std::min(m_selStart, uint32_t(Length()));
        m_selEnd = std::min(m_selEnd, uint32_t(Length()));
        m_caret = std::min(m_caret, uint32_t(Length()));
        Unlock();
    }
    void SetProgramSelection(uint32_t caret, uint32_t start, uint32_t end) {
        if (m_locked)
            return;
        Lock(TSF_LF_READWRITE);
        // The cap comes before the cast because a large unsigned value would turn negative and
        // clamp to 0. This way 0xFFFFFFFF means the end of the text.
        m_caret = Clamp(int32_t(std::min<uint32_t>(caret, 0x7FFFFFFF)));
        const uint32_t a = Clamp(int32_t(std::min<uint32_t>(start, 0x7FFFFFFF)));
        const uint32_t b = Clamp(int32_t(std::min<uint32_t>(end, 0x7FFFFFFF)));
        m_selStart = std::min(a, b);
        m_selEnd = std::max(a, b);
        Unlock();
    }
    void SetRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
        m_rect[0] = left;
        m_rect[1] = top;
        m_rect[2] = right;
        m_rect[3] = bottom;
    }
    // Drops the composing flag alone; the composition's text and range stay until
    // OnEndComposition.
    void ClearComposing() { m_composing = 0; }
    uintptr_t Window() const { return m_window; }

  private:
    // Text length without the closing zero, and so the highest valid position.
    int32_t Length() const { return int32_t(m_text.Count() - 1); }
    uint32_t Clamp(int32_t position) const { return uint32_t(std::clamp(position, 0, Length())); }
    void Lock(uint32_t flags) {
        m_locked = true;
        m_lockFlags = flags;
    }
    // Releases the lock first, then settles what had to wait for it. Both flags are cleared before
    // calling out, because the sink may come back into the store.
    void Unlock() {
        m_locked = false;
        m_lockFlags = 0;
        if (m_pendingWrite) {
            m_pendingWrite = false;
            int32_t result;
            // The lock is free now, so this grants the postponed write at once and runs through
            // Unlock again. That inner pass also sends any pending layout change, and the outer
            // one then finds its flag cleared.
            RequestLock(TSF_LF_READWRITE, &result);
        }
        if (m_pendingLayout) {
            m_pendingLayout = false;
            if (m_sink)
                m_sink->OnLayoutChange(TSF_LC_CHANGE, 0);
        }
    }
    // Replaces the selection with count units and leaves the new text selected. Replacing 2..4 of
    // "abcdef" with "XYZ": total is 7 with the zero, tail 3, newTotal 8; the tail moves from 4 to
    // 5, the text lands at 2, and change becomes {2, 4, 5}.
    int32_t Insert(const char16_t* text, uint32_t count, int32_t* start, int32_t* end,
                   TsfTextChange* change) {
        const uint32_t oldEnd = m_selEnd;
        const uint32_t total = m_text.Count();
        const uint32_t tail = total - m_selEnd;
        const uint32_t newTotal = total - (m_selEnd - m_selStart) + count;
        // The array must grow before the tail moves right and may shrink just after it has moved
        // left; otherwise the move would run past the array or lose the tail.
        if (newTotal > total)
            m_text.SetCount(newTotal);
        // Source and target can overlap, hence memmove. The tail includes the closing zero, so the
        // text stays terminated.
        std::memmove(m_text.Ptr() + m_selStart + count, m_text.Ptr() + m_selEnd,
                     tail * sizeof(char16_t));
        if (newTotal < total)
            m_text.SetCount(newTotal);
        if (count)
            std::memcpy(m_text.Ptr() + m_selStart, text, count * sizeof(char16_t));
        m_selEnd = m_selStart + count;
        if (start)
            *start = int32_t(m_selStart);
        if (end)
            *end = int32_t(m_selEnd);
        if (change)
            *change = TsfTextChange{int32_t(m_selStart), int32_t(oldEnd), int32_t(m_selEnd)};
        // The sink can't be told of the layout change while the lock is held, so Unlock sends it.
        m_pendingLayout = true;
        return TSF_S_OK;
    }

    uintptr_t m_window;
    ITsfTextStoreSink* m_sink = nullptr;
    uint32_t m_mask = 0;
    bool m_locked = false;
    uint32_t m_lockFlags = 0;
    bool m_pendingWrite = false;
    bool m_pendingLayout = false;
    uint32_t m_composing = 0;
    char16_t m_compString[CTF_COMPOSITION_CHARS + 1] = {};
    uint32_t m_compLength = 0;
    uint32_t m_compStart = 0;
    uint32_t m_compEnd = 0;
    bool m_attrsPresent = false;
    // Indexed by position in the whole text, not within the composition; the contents count just
    // while m_attrsPresent is set.
    uint8_t m_attributes[256] = {};
    CArray<char16_t> m_text{256};
    uint32_t m_selStart = 0;
    uint32_t m_selEnd = 0;
    uint32_t m_caret = 0;
    uint32_t m_interim = 0;
    int32_t m_rect[4] = {};
};

// --- Sinks -------------------------------------------------------------------------------------

void PostLanguage(uint32_t open, uint32_t language) {
    if (!s_ctf.enabledFocus)
        return;
    OsInputRecord record = {};
    record.type = OS_INPUT_IME_LANGUAGE;
    record.x = 1;
    record.code = open;
    record.flag = ImeGetLanguage(language);
    PostRecord(record);
}

// A compartment that can't be read counts as 0, that is, closed.
uint32_t ReadCompartment(uint32_t compartment) {
    int32_t value = 0;
    return TsfGetCompartment(compartment, &value) ? uint32_t(value) : 0;
}

// The low ten bits of a language identifier are the primary language, and 0x12 is Korean: 0x0412 &
// 0x3FF = 0x12. Korean keeps its state in a compartment of its own, where just the value 1 counts
// as open; other languages use the open/close compartment and pass its value on as it is.
void ReportLanguage(uint32_t language) {
    uint32_t open;
    if ((language & 0x3FF) == 0x12)
        open = ReadCompartment(TSF_COMPARTMENT_KOREAN) == 1 ? 1 : 0;
    else
        open = ReadCompartment(TSF_COMPARTMENT_OPENCLOSE);
    PostLanguage(open, language);
}

class CtfTextEditSink final : public ITsfTextEditSink {
  public:
    void OnEndEdit(const TsfEditRecord& record) override {
        if (s_ctf.store)
            s_ctf.store->OnEndEdit(record);
    }
};

class CtfCompartmentSink final : public ITsfCompartmentSink {
  public:
    void OnChange(uint32_t compartment) override {
        uint32_t language = 0;
        if (!TsfGetCurrentLanguage(&language))
            return;
        uint32_t open;
        if ((language & 0x3FF) == 0x12) {
            // Under Korean the other compartments don't affect the reported state, so their
            // changes are ignored.
            if (compartment != TSF_COMPARTMENT_KOREAN)
                return;
            open = ReadCompartment(TSF_COMPARTMENT_KOREAN) == 1 ? 1 : 0;
        } else {
            open = ReadCompartment(TSF_COMPARTMENT_OPENCLOSE);
        }
        PostLanguage(open, language);
    }
};

// Each compartment is released before it is advised, so the repeated calls, from CtfCreateStore
// and from each keyboard profile activation, don't stack up registrations.
void WatchCompartments(ITsfCompartmentSink* sink) {
    for (uint32_t c = 0; c < TSF_COMPARTMENTS; ++c) {
        TsfUnadviseCompartment(c);
        TsfAdviseCompartment(c, sink);
    }
}

class CtfProfileSink final : public ITsfProfileSink {
  public:
    void OnActivated(const TsfProfile& profile) override;
};

// Lays the candidates out again in even pages of 9, or of 10 if some existing page holds more than
// 9. With 20 candidates, page starts 0 and 10 keep size 10, while starts 0, 9 and 18 keep size 9.
void Repaginate(uint32_t id, TsfUiElement* element) {
    bool big = false;
    for (uint32_t page = 0; page < element->pageCount; ++page) {
        const uint32_t start = element->pageStarts[page];
        const uint32_t end =
            page + 1 < element->pageCount ? element->pageStarts[page + 1] : element->count;
        if (end > start && end - start > 9)
            big = true;
        // Once a page reaches the last candidate, further page starts add nothing.
        if (end >= element->count)
            break;
    }
    const uint32_t size = big ? 10 : 9;
    uint32_t starts[TSF_MAX_CANDIDATES];
    uint32_t pages = 0;
    for (uint32_t s = 0; s < element->count && pages < TSF_MAX_CANDIDATES; s += size)
        starts[pages++] = s;
    TsfCandidateSetPageIndex(id, starts, pages);
}

class CtfUiElementSink final : public ITsfUiElementSink {
  public:
    void BeginUIElement(uint32_t id, bool* show) override {
        if (s_ctf.systemUi)
            return;
        TsfUiElement* element = TsfGetUiElement(id);
        if (!element)
            return;
        // Clearing show tells text services not to draw the list, as the game draws it from the
        // posted blocks.
        if (element->kind == TSF_UI_CANDIDATES) {
            *show = false;
            s_ctf.candidateId = id;
            ++s_ctf.candidateBegun;
            uint32_t language = 0;
            // The layout depends on the language. Japanese (0x11) gets 1 and non-Chinese languages
            // get 0. Chinese identifiers outside 0x0800..0x0BFF, such as 0x0404 and 0x0C04, get 1;
            // within it, as for 0x0804, the element's horizontalChs decides.
            if (!TsfGetCurrentLanguage(&language))
                s_ctf.candidateLayout = 0;
            else if ((language & 0x3FF) == 0x11)
                s_ctf.candidateLayout = 1;
            else if ((language & 0x3FF) != 0x04)
                s_ctf.candidateLayout = 0;
            else if (language < 0x0800 || language > 0x0BFF)
                s_ctf.candidateLayout = 1;
            else
                s_ctf.candidateLayout = element->horizontalChs ? 0 : 1;
        } else if (element->kind == TSF_UI_READING) {
            *show = false;
        }
    }
    // Posts a fresh block with the current page of candidates, or with the reading text. The first
    // candidate update after a close goes out as the opening message, later ones as plain updates.
    void UpdateUIElement(uint32_t id) override {
        if (s_ctf.systemUi)
            return;
        TsfUiElement* element = TsfGetUiElement(id);
        if (!element)
            return;
        if (element->kind == TSF_UI_CANDIDATES) {
            // New strings may come with uneven pages, so they are laid out again; a mere change of
            // selection or page doesn't need it.
            if (element->updatedFlags & TSF_CLUIE_STRING)
                Repaginate(id, element);
            const uint32_t count = std::min(element->count, TSF_MAX_CANDIDATES);
            const int32_t selection = element->hasSelection ? int32_t(element->selection) : -1;
            uint32_t pageStart = 0, pageEnd = count;
            // Without valid page data the page starts at 0 and runs to the count. With starts 0,
            // 9, 18, current page 1 and 20 candidates it is 9..18; the last page ends at the
            // count. IME_PAGE_MAX then limits its length.
            if (element->pageCount && element->currentPage < element->pageCount) {
                pageStart = std::min(element->pageStarts[element->currentPage], count);
                if (element->currentPage + 1 < element->pageCount)
                    pageEnd =
                        std::clamp(element->pageStarts[element->currentPage + 1], pageStart, count);
            }
            pageEnd = std::min(pageEnd, pageStart + IME_PAGE_MAX);
            ImeCandidateHead head = {s_ctf.candidateLayout,
                                     element->count,
                                     s_ctf.firstLabel,
                                     selection,
                                     pageStart,
                                     0,
                                     0,
                                     0};
            void* block = ImeNewCandidateBlock(head);
            uint32_t copied = 0;
            for (uint32_t i = pageStart; i < pageEnd; ++i)
                if (ImeAddCandidate(block, element->strings[i], TSF_MAX_ELEMENT_TEXT))
                    ++copied;
            // The head is read back from the block instead of reusing the local copy, so anything
            // the block builders stored there survives the change of pageSize.
            std::memcpy(&head, block, sizeof head);
            // A short page still reports 9, so a last page with 2 candidates keeps the normal page
            // size, while a page of 10 reports 10.
            head.pageSize = std::max<uint32_t>(copied, 9);
            std::memcpy(block, &head, sizeof head);
            Post(s_ctf.candidatesOpen ? OS_APP_MSG_IME_CANDIDATES : OS_APP_MSG_IME_CANDIDATES_OPEN,
                 block);
            s_ctf.candidatesOpen = true;
        } else if (element->kind == TSF_UI_READING) {
            uint32_t n = 0;
            // The reading text may fill its buffer without a closing zero, so the scan is bounded
            // as well.
            while (n < TSF_MAX_ELEMENT_TEXT && element->reading[n])
                ++n;
            // An error position outside the text becomes -1, meaning no error.
            const int32_t error = element->errorIndex >= 0 && uint32_t(element->errorIndex) < n
                                      ? element->errorIndex
                                      : -1;
            Post(OS_APP_MSG_IME_READING,
                 ImeMakeReadingBlock(element->vertical ? 0 : 1, element->reading, n, error));
            s_ctf.readingOpen = true;
        }
    }
    void EndUIElement(uint32_t id) override {
        if (s_ctf.systemUi)
            return;
        TsfUiElement* element = TsfGetUiElement(id);
        if (!element)
            return;
        if (element->kind == TSF_UI_CANDIDATES) {
            // The check for 0 comes first so that an end without a matching begin can't wrap the
            // counter.
            if (s_ctf.candidateBegun && --s_ctf.candidateBegun == 0) {
                s_ctf.candidatesOpen = false;
                Post(OS_APP_MSG_IME_CANDIDATES_CLOSE, nullptr);
            }
        } else if (element->kind == TSF_UI_READING) {
            s_ctf.readingOpen = false;
            Post(OS_APP_MSG_IME_READING_CLOSE, nullptr);
        }
    }
};

// The sinks hold no state of their own and have static lifetime, so the pointers handed to text
// services stay valid across stops and restarts.
CtfTextEditSink s_editSink;
CtfCompartmentSink s_compartmentSink;
CtfProfileSink s_profileSink;
CtfUiElementSink s_uiSink;

// Reports the new input language and adopts its candidate labels. Deactivations and profiles
// outside the keyboard category are ignored. Without a processor it reports language 0 and leaves
// the labels and compartment watches alone.
void CtfProfileSink::OnActivated(const TsfProfile& profile) {
    if (!profile.active || !profile.keyboardCategory)
        return;
    if (!profile.processor) {
        ReportLanguage(0);
        return;
    }
    ReportLanguage(profile.language);
    s_ctf.firstLabel = profile.labelsFromZero ? 0 : 1;
    WatchCompartments(&s_compartmentSink);
}

// With no message source it fabricates a quit message and returns 0, as GetMessage does for
// WM_QUIT, so a message loop ends instead of spinning.
int WindowGet(OsWinMsg* msg) {
    if (ImeWindow().getMessage)
        return ImeWindow().getMessage(msg);
    *msg = OsWinMsg{0, OS_WM_QUIT, 0, 0, 0};
    return 0;
}

} // namespace

// Returns 1 once text services run with both sinks attached, otherwise 0 with everything undone.
// CtfCreateStore does nothing until this has succeeded.
int CtfStart() {
    s_ctf.shuttingDown = false;
    if (!TsfStart())
        return 0;
    // Set before the sinks are advised, because CtfStop calls TsfStop just when it is set.
    s_ctf.started = true;
    if (!TsfAdviseUiElementSink(&s_uiSink) || !TsfAdviseProfileSink(&s_profileSink)) {
        CtfStop();
        return 0;
    }
    return 1;
}

// Does nothing before a successful CtfStart or when a store exists, so repeated calls are
// harmless. If activation fails no store is made, and a later call may try again.
void CtfCreateStore(uintptr_t window) {
    if (!s_ctf.started || s_ctf.store)
        return;
    uint32_t clientId = 0;
    if (!TsfActivate(4, &clientId))
        return;
    s_ctf.window = window;
    // Built in place in MemAlloc memory, so CtfStop has to run the destructor by hand and then
    // call MemFree.
    s_ctf.store = new (MemAlloc(sizeof(CtfTextStore), 0, MEM_HERE)) CtfTextStore(window);
    if (!TsfPushContext(s_ctf.store, s_ctf.store))
        return;
    TsfAdviseTextEdit(&s_editSink);
    WatchCompartments(&s_compartmentSink);
}

void CtfStop() {
    // Comes first, since the teardown calls below may still reach the sinks and nothing may be
    // posted to the window any more.
    s_ctf.shuttingDown = true;
    TsfUnadviseTextEdit();
    // The context refers to the store, so it is popped before the store is destroyed.
    TsfPopContext();
    if (s_ctf.store) {
        s_ctf.store->~CtfTextStore();
        MemFree(s_ctf.store);
        s_ctf.store = nullptr;
    }
    TsfUnadviseUiElementSink();
    TsfUnadviseProfileSink();
    for (uint32_t c = 0; c < TSF_COMPARTMENTS; ++c)
        TsfUnadviseCompartment(c);
    TsfDeactivate();
    if (s_ctf.started)
        TsfStop();
    s_ctf.started = false;
    s_ctf.enabledFocus = false;
    s_ctf.candidatesOpen = false;
    s_ctf.candidateBegun = 0;
}

void CtfFocusEnabled() {
    TsfSetFocus(TSF_DOC_STORE);
    // Must be set before the language is reported, or PostLanguage would drop the record.
    s_ctf.enabledFocus = true;
    uint32_t language = 0;
    if (TsfGetCurrentLanguage(&language))
        ReportLanguage(language);
}

void CtfFocusDisabled() {
    TsfSetFocus(TSF_DOC_EMPTY);
    s_ctf.enabledFocus = false;
}

int CtfPeekMessage(OsWinMsg* msg) {
    return ImeWindow().peekMessage ? ImeWindow().peekMessage(msg) : 0;
}

// Fetches a message and offers key presses and releases to text services. swallow becomes 1 when
// they consumed the key, and the caller should then not handle it itself.
int CtfGetMessage(OsWinMsg* msg, int* swallow) {
    *swallow = 0;
    const int result = WindowGet(msg);
    bool eaten = false;
    if (msg->message == OS_WM_KEYDOWN) {
        // The test call asks whether the key is wanted, and the real call follows just on a yes.
        // The key is swallowed if that second call also succeeds and reports it eaten.
        if (TsfTestKeyDown(msg->wParam, msg->lParam, &eaten) && eaten)
            *swallow = TsfKeyDown(msg->wParam, msg->lParam, &eaten) && eaten ? 1 : 0;
    } else if (msg->message == OS_WM_KEYUP) {
        if (TsfTestKeyUp(msg->wParam, msg->lParam, &eaten) && eaten)
            *swallow = TsfKeyUp(msg->wParam, msg->lParam, &eaten) && eaten ? 1 : 0;
    }
    return result;
}

void CtfSetText(const char16_t* text, uint32_t count) {
    if (s_ctf.store)
        s_ctf.store->SetWholeText(text, count);
}

void CtfSetSelection(uint32_t caret, uint32_t start, uint32_t end) {
    if (s_ctf.store)
        s_ctf.store->SetProgramSelection(caret, start, end);
}

void CtfSetTextRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (s_ctf.store)
        s_ctf.store->SetRect(left, top, right, bottom);
}

void CtfAbortCandidates() {
    if (s_ctf.candidatesOpen)
        TsfCandidateAbort(s_ctf.candidateId);
}

void CtfSelectCandidate(uint32_t index) {
    if (s_ctf.candidatesOpen)
        TsfCandidateSetSelection(s_ctf.candidateId, index);
}

void CtfTerminateComposition() {
    if (s_ctf.store)
        TsfTerminateComposition();
}

void CtfSetUiLess(int value) {
    // UI-less: the game draws candidates and reading, not the system.
    const bool systemUi = value == 0;
    if (systemUi == s_ctf.systemUi)
        return;
    // The flag is cleared first so that any composition message posted while terminating already
    // says that nothing is being composed.
    if (s_ctf.store)
        s_ctf.store->ClearComposing();
    CtfTerminateComposition();
    // Switched after the termination: EndUIElement ignores its callbacks under the system UI, so a
    // list closing during the termination can still post its close message when leaving UI-less
    // mode.
    s_ctf.systemUi = systemUi;
}

void CtfResetForTest() {
    if (s_ctf.started || s_ctf.store)
        CtfStop();
    // CtfStop leaves shuttingDown set and keeps some fields, so the whole state goes back to its
    // defaults.
    s_ctf = CtfState{};
}
