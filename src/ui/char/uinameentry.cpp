/*
 * Builds a name entry control out of child frames and keeps it in step with what is typed.
 * CNameCreator fills the drop list from the home territory, and the selected mode decides which
 * CRuleLine children are shown. A selection change rebuilds the lines and the hint and then
 * validates; an edit change goes straight to validation, which marks the edit box, writes the
 * summary, tells the shown lines whether they are met and stores the verdict. The lines are frames
 * of their own reached by messages, so they must exist and know their mode before a verdict is
 * sent.
 */
#include "ui/char/uinameentry.h"

#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/handle.h"
#include "controls/ctldropdown.h"
#include "controls/ctledit.h"
#include "controls/ctlimage.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "net/gamelib/gmname.h"
#include "net/cli/gcaccount.h"
#include "ui/controls/uictlart.h"
#include "ui/controls/uictledit.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictllist.h"

namespace {
namespace uinameentry {

// ---- the rule table

struct RuleRow {
    uint32_t bits;
    uint32_t check;
};
// Rule bits are taken in this order, each time by the first row that covers any left.
constexpr RuleRow RULE_ROWS[RULE_CHECKS] = {
    {NAME_RULE_FLAG_MAXIMUM_CHARS, 0},
    {NAME_RULE_FLAG_MINIMUM_CHARS, 1},
    {NAME_RULE_FLAG_NATIVE_CHARS, 3},
    {NAME_RULE_FLAG_MULTIPLE_WORDS, 4},
    {NAME_RULE_FLAG_NO_SPACES, 5},
    {NAME_RULE_FLAG_NO_FOREIGN_CHARS | NAME_RULE_FLAG_NO_DIGITS, 2},
};

// Turns a check number back into its flags, so that Validate can compare a line with the failed
// flags. Check 2 gives two flags, so its line fails when either of them did; an unknown check
// gives 0.
uint32_t CheckBits(uint32_t check) {
    for (const RuleRow& row : RULE_ROWS)
        if (row.check == check)
            return row.bits;
    return 0;
}

struct TextPair {
    uint32_t failed, met;
};
constexpr uint32_t TEXT_MODE_NOT_SET = 3;
constexpr TextPair TEXT_MAX_LENGTH{1179, 1180};
constexpr TextPair TEXT_MIN_LENGTH{1181, 1182};
constexpr TextPair TEXT_MULTIPLE_WORDS{1191, 1192};
constexpr TextPair TEXT_NO_SPACES{1205, 1206};
// Indexed by mode. The third entry has no text of its own and holds the not-set id, which keeps
// the later entries aligned with their modes.
constexpr TextPair TEXT_NATIVE[NAME_MODES] = {
    {18430, 18431}, {1185, 1186}, {TEXT_MODE_NOT_SET, TEXT_MODE_NOT_SET}, {1187, 1188},
    {1189, 1190}};
constexpr TextPair TEXT_CHARS[NAME_MODES] = {
    {1193, 1194}, {1195, 1196}, {1197, 1198}, {1199, 1200}, {1201, 1202}};
constexpr TextPair TEXT_TAG_CHARS_HANGUL{1203, 1204};

// Indexed by mode value, not by position in the drop list: a list offering modes 4 and 2 shows
// texts 1170 and 1168.
constexpr uint32_t TEXT_MODE_ITEMS[NAME_MODES] = {1166, 1167, 1168, 1169, 1170};
// A 0 means that the mode has no hint; UpdateHint then hides the hint frame.
constexpr uint32_t TEXT_MODE_HINTS[NAME_MODES] = {0, 1175, 1176, 1177, 1178};
constexpr uint32_t TEXT_MODE_LABEL = 1165;
constexpr uint32_t TEXT_SUMMARY_TOO_LONG = 1173;
constexpr uint32_t TEXT_SUMMARY_VACANT = 1171;
constexpr uint32_t TEXT_SUMMARY_OK = 1172;

// ---- children and layout

constexpr uint32_t CHILD_STYLES = 0x300;
constexpr uint32_t EDIT_STYLES = 0x92E300;
constexpr uint32_t TAG_EDIT_STYLES = 0x922300;
constexpr uint32_t RULE_TEXT_STYLES = 0x20300;
constexpr uint32_t PLACEMENT = 276;
constexpr uint32_t RULE_PLACEMENT = 134;
constexpr float EDIT_WIDTH = 250;
constexpr uint32_t NAME_CHARS = 33; // 32 characters and the terminator
// Stands in the validators' output where a character was rejected; MarkRejected looks for it.
constexpr char16_t REJECTED = u'#';
constexpr uint32_t REORDER_LAST = 1; // before no sibling: at the end

enum : uint32_t {
    RULE_CHILD_IMAGE = 0,
    RULE_CHILD_TEXT = 1,
};
constexpr uint32_t IMAGE_MET = 1;
constexpr uint32_t IMAGE_FAILED = 3;
constexpr uint32_t ART_RULE_IMAGES = 157942;

uint32_t HomeTerritoryDefault() {
    return GcGetHomeTerritory();
}
constexpr UiNameEntryProcs DEFAULT_PROCS{.GcGetHomeTerritory = HomeTerritoryDefault};
UiNameEntryProcs s_procs = DEFAULT_PROCS;

// Shared by the rule lines: made at class init, which has to come before a line is created, and
// closed at class term.
HANDLE s_ruleImages = nullptr; // sm_imageList

// Packs a number into the pointer parameter of a message. UiNameRuleLineProc casts it back and
// does not dereference it.
void* Word(uintptr_t value) {
    return reinterpret_cast<void*>(value);
}

// Gives 0 and 0 for a mode that is not set, so a rule line can ask before its first SetMode.
// Otherwise the creator type chooses which limits are read.
void LengthLimits(uint32_t creatorType, uint32_t mode, unsigned* minChars, unsigned* maxChars) {
    *minChars = *maxChars = 0;
    if (mode >= NAME_MODES)
        return;
    switch (creatorType) {
    case NAME_CREATOR_CHARACTER:
        GmNameGetLengthLimits(mode, minChars, maxChars);
        break;
    case NAME_CREATOR_GUILD:
        GmNameGetLengthLimits2(mode, minChars, maxChars);
        break;
    default:
        GmNameGetTagLengthLimits(mode, minChars, maxChars);
        break;
    }
}

// Guild tags have a rule source of their own. RebuildRules and Validate both ask here, so the
// lines shown and the lines told of a verdict come from the same flags.
uint32_t ModeRules(uint32_t creatorType, uint32_t mode) {
    return creatorType == NAME_CREATOR_GUILD_TAG ? GmNameModeGetCharRules(mode)
                                                 : GmNameModeGetRules(mode);
}

// ---- a rule line

class CRuleLine : public CUiCtl {
  public:
    // A new line is failed and has no mode: the image is set to agree with m_met, and the text is
    // the not-set one until SetMode. Both fields of the record are copied, so the creating code
    // may pass a local struct.
    void OnCreate(void* const* record) override {
        const auto* create = static_cast<const UiNameRuleLineCreate*>(record[0]);
        ASSERTMSG(create, "create");
        ASSERTMSG(create->creatorType < NAME_CREATOR_TYPES,
                  "m_creatorType < NAME_CREATOR_TYPES");
        ASSERTMSG(create->rulesCheck < RULE_CHECKS, "m_rulesCheck < RULE_CHECKS");
        m_creatorType = create->creatorType;
        m_rulesCheck = create->rulesCheck;
        const uint32_t frameId = FrameId();
        const uint32_t image =
            FrameCreate(frameId, CHILD_STYLES, RULE_CHILD_IMAGE, CtlImageListProc, nullptr, nullptr);
        if (image)
            CtlImageListSetImage(image, s_ruleImages, IMAGE_FAILED);
        FrameCreate(frameId, RULE_TEXT_STYLES, RULE_CHILD_TEXT, CtlTextProc, nullptr, nullptr);
        RefreshText();
    }
    void OnLayout(const FrameMsgRectChanged* r) override { Place(r->clientSize, nullptr); }
    void OnMeasure(const FrameMsgMeasure* m) override {
        Coord2f used{0, 0};
        Place(Coord2f{m->w, m->h}, &used);
        *m->result = used;
    }

    // NAME_MODES itself is accepted and means not set.
    void SetMode(uint32_t mode) {
        ASSERTMSG(mode <= NAME_MODES, "nameMode <= NAME_MODES");
        if (mode == m_nameMode)
            return;
        m_nameMode = mode;
        RefreshText();
    }
    // Image and text change together. Returning early on an equal value is right from the start
    // because OnCreate gave the image the state that m_met begins with.
    void SetMet(bool met) {
        if (met == m_met)
            return;
        m_met = met;
        if (const uint32_t image = FrameGetChild(FrameId(), RULE_CHILD_IMAGE))
            CtlImageListSetImage(image, s_ruleImages, met ? IMAGE_MET : IMAGE_FAILED);
        RefreshText();
    }

  private:
    void RefreshText() {
        const uint32_t text = FrameGetChild(FrameId(), RULE_CHILD_TEXT);
        if (!text)
            return;
        const uint32_t id = UiNameRuleTextId(m_rulesCheck, m_creatorType, m_nameMode, m_met);
        unsigned minChars = 0, maxChars = 0;
        LengthLimits(m_creatorType, m_nameMode, &minChars, &maxChars);
        // The length checks alone have a number to show. With limits of 3 and 19, check 0 gets 19
        // and check 1 gets 3; the other checks pass UINT32_MAX.
        uint32_t param = UINT32_MAX;
        if (m_rulesCheck == 0)
            param = maxChars;
        else if (m_rulesCheck == 1)
            param = minChars;
        CtlTextSetCodedText(text, TextEncode(id, TEXT_PARAM_NUM1, param, 0));
    }
    // Measures when used is given and lays out when it is null. Both walk the same children
    // against the same margins, so the measured size agrees with the layout; the image comes first
    // and the text gets the room that is left.
    void Place(Coord2f size, Coord2f* used) {
        Rect2f m{0, 0, size.x, size.y};
        for (const uint32_t code : {RULE_CHILD_IMAGE, RULE_CHILD_TEXT}) {
            const uint32_t child = FrameGetChild(FrameId(), code);
            if (!child)
                continue;
            if (used)
                FrameMeasureInMargins(child, RULE_PLACEMENT, &m, used, nullptr);
            else
                FrameLayoutInMargins(child, RULE_PLACEMENT, &m, nullptr);
        }
    }

    uint32_t m_creatorType = 0;
    uint32_t m_rulesCheck = 0;
    // Starts as not set, so the first real mode gets past the early return in SetMode.
    uint32_t m_nameMode = NAME_MODES;
    bool m_met = false;
};

// ---- the name creator

class CNameCreator : public CUiCtl {
  public:
    // The order matters. The label must exist before FillModes, which may hide it; the selection
    // made there is what RebuildRules and UpdateHint read; Validate comes last because it sends
    // its verdict to the lines. The empty text has thus been judged before the owner can ask.
    void OnCreate(void* const* record) override {
        const auto* type = static_cast<const uint32_t*>(record[0]);
        ASSERTMSG(type, "creatorType");
        ASSERTMSG(*type < NAME_CREATOR_TYPES, "m_creatorType < NAME_CREATOR_TYPES");
        m_creatorType = *type;
        // Keeps OnNotify from acting on what the children report during setup, when the lines may
        // not exist yet. The owner gets no change notification for creation either.
        m_building = true;
        const uint32_t frameId = FrameId();
        const bool tag = m_creatorType == NAME_CREATOR_GUILD_TAG;
        const uint32_t mode = FrameCreate(frameId, CHILD_STYLES, NAMECREATOR_CHILD_MODE,
                                          UiCtlDropListProc, nullptr, nullptr);
        FrameCreate(frameId, tag ? TAG_EDIT_STYLES : EDIT_STYLES, NAMECREATOR_CHILD_EDIT,
                    UiCtlEditProc, nullptr, nullptr);
        FrameCreate(frameId, CHILD_STYLES, NAMECREATOR_CHILD_HINT, CtlTextProc, nullptr, nullptr);
        const uint32_t label = FrameCreate(frameId, CHILD_STYLES, NAMECREATOR_CHILD_MODE_LABEL,
                                           CtlTextProc, nullptr, nullptr);
        if (label)
            CtlTextSetCodedText(label, TextEncodeId(TEXT_MODE_LABEL));
        FrameCreate(frameId, CHILD_STYLES, NAMECREATOR_CHILD_SUMMARY, CtlTextMlProc, nullptr,
                    nullptr);
        FillModes(mode);
        RebuildRules();
        UpdateHint();
        Validate();
        m_building = false;
    }
    // Goes by child code, so hidden rule lines are switched as well; codes without a child are
    // skipped.
    void OnEnable(bool enable) override {
        for (uint32_t code = 0; code < CHILD_RULES_CHECK_TERM; ++code)
            if (const uint32_t child = Child(code))
                FrameEnable(child, enable);
    }
    // Both accepted sources end in Validate and one notification. It is sent after the verdict is
    // stored, so the owner can ask for NAMECREATOR_MSG_IS_VALID while handling it.
    void OnNotify(const FrameNotify* n) override {
        if (m_building || n->notifyId != CTL_DROPLIST_NOTIFY_SELECTION)
            return;
        // The drop list's selection and the edit's change share the notification id.
        if (n->code == NAMECREATOR_CHILD_MODE) {
            // Has to come before Validate, which addresses the lines of the new mode.
            RebuildRules();
            UpdateHint();
        } else if (n->code != NAMECREATOR_CHILD_EDIT) {
            return;
        }
        Validate();
        FrameNotifyParent(FrameId(), NAMECREATOR_NOTIFY_CHANGED, nullptr, nullptr);
    }
    void OnLayout(const FrameMsgRectChanged* r) override { Place(r->clientSize, nullptr); }
    void OnMeasure(const FrameMsgMeasure* m) override {
        Coord2f used{0, 0};
        Place(Coord2f{m->w, m->h}, &used);
        *m->result = used;
    }

    void Focus() {
        if (const uint32_t edit = Child(NAMECREATOR_CHILD_EDIT))
            FrameSetFocus(edit);
    }
    uint32_t Edit() const { return Child(NAMECREATOR_CHILD_EDIT); }
    bool IsValid() const { return m_nameIsValid; }

  private:
    uint32_t Child(uint32_t code) const { return FrameGetChild(FrameId(), code); }

    // Each item carries its mode as data, since position and mode differ: with modes 4 and 2, item
    // 0 means mode 4.
    void FillModes(uint32_t mode) {
        // Asked once, while the control is created; a later change of territory does not reach a
        // control already built.
        const uint32_t territory = s_procs.GcGetHomeTerritory();
        unsigned count = 0;
        const unsigned* modes = m_creatorType == NAME_CREATOR_GUILD_TAG
                                    ? GmNameModeGetList2(territory, &count)
                                    : GmNameModeGetList(territory, &count);
        ASSERTMSG(modes, "nameModes");
        ASSERTMSG(count, "nameModeCount");
        if (!mode)
            return;
        for (unsigned i = 0; i < count; ++i) {
            ASSERTMSG(modes[i] < NAME_MODES, "TEXTSTRS != nameModeTextStr");
            CtlDropListAddItem(mode, TextEncodeId(TEXT_MODE_ITEMS[modes[i]]), modes[i]);
            CtlDropListSetItemData(mode, int32_t(i), modes[i]);
        }
        CtlDropListSetSelection(mode, 0);
        // With a single mode there is nothing to choose. The list is hidden and not destroyed,
        // because Mode still reads its selection.
        if (count == 1) {
            FrameShow(mode, false);
            if (const uint32_t label = Child(NAMECREATOR_CHILD_MODE_LABEL))
                FrameShow(label, false);
        }
    }

    // Returns NAME_MODES when there is no drop list; UpdateHint and Validate test for it before
    // they use the mode.
    uint32_t Mode() const {
        const uint32_t list = Child(NAMECREATOR_CHILD_MODE);
        if (!list)
            return NAME_MODES;
        const uint32_t mode = CtlDropListGetItemData(list, CtlDropListGetSelection(list));
        ASSERTMSG(mode < NAME_MODES, "nameMode < NAME_MODES");
        return mode;
    }

    // Lines are reused: they are hidden first, then the needed ones are shown and moved to the
    // end, or created there. Going from checks 0, 1, 3, 2 to 0, 1, 4, 2 leaves 3 hidden in front,
    // moves 0 and 1, creates 4 and moves 2 behind it, so the shown lines stand in table order.
    void RebuildRules() {
        const uint32_t frameId = FrameId();
        for (uint32_t code = NAMECREATOR_CHILD_RULES; code < CHILD_RULES_CHECK_TERM; ++code)
            if (const uint32_t line = Child(code))
                FrameShow(line, false);
        const uint32_t mode = Mode();
        uint32_t checks[RULE_CHECKS];
        const uint32_t count = UiNameRuleChecks(ModeRules(m_creatorType, mode), checks);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t code = NAMECREATOR_CHILD_RULES + checks[i];
            uint32_t line = Child(code);
            if (line) {
                FrameShow(line, true);
                // Without the move a line shown again would keep its old spot, and check 2 would
                // stand above a check 4 created after it.
                FrameReorder(line, REORDER_LAST, 0);
            } else {
                UiNameRuleLineCreate create{checks[i], m_creatorType};
                line = FrameCreate(frameId, CHILD_STYLES, code, UiNameRuleLineProc, &create,
                                   nullptr);
            }
            // Reused lines need it too: their check stays the same, but their text and length
            // limit depend on the mode.
            if (line)
                FrameSendMsg(line, NAMERULE_MSG_SET_MODE, Word(mode), nullptr);
        }
        FrameInvalidateLayout(frameId);
        FrameUpdateSize(frameId);
    }

    void UpdateHint() {
        const uint32_t hint = Child(NAMECREATOR_CHILD_HINT);
        if (!hint)
            return;
        // Read before FrameShow changes it; the layout is redone here just when the hint appears
        // or disappears.
        const bool wasShown = FrameIsShown(hint);
        bool show = false;
        if (m_creatorType != NAME_CREATOR_GUILD_TAG) {
            const uint32_t mode = Mode();
            if (mode < NAME_MODES && TEXT_MODE_HINTS[mode]) {
                CtlTextSetCodedText(hint, TextEncodeId(TEXT_MODE_HINTS[mode]));
                show = true;
            }
        }
        FrameShow(hint, show);
        if (show != wasShown) {
            FrameInvalidateLayout(FrameId());
            FrameUpdateSize(FrameId());
        }
    }

    // Runs the validator of the creator type on the edit's text and spreads the result: marks,
    // summary, rule lines and m_nameIsValid. Without an edit or a mode it returns and the last
    // verdict stands.
    void Validate() {
        const uint32_t edit = Child(NAMECREATOR_CHILD_EDIT);
        const uint32_t mode = Mode();
        if (!edit || mode >= NAME_MODES)
            return;
        char16_t text[NAME_CHARS] = {};
        char16_t checked[NAME_CHARS] = {};
        // Takes at most 32 characters, so a longer text is judged by its beginning; MarkRejected
        // covers the rest. The last slot of both buffers is set to 0 so that reading them ends
        // inside the array.
        CtlEditGetText(edit, NAME_CHARS, text);
        text[NAME_CHARS - 1] = 0;
        uint32_t failed = 0;
        unsigned vacant = 0;
        switch (m_creatorType) {
        case NAME_CREATOR_CHARACTER:
            GmNameValidateCreatorType0(checked, text, NAME_CHARS, mode, &failed, &vacant);
            break;
        case NAME_CREATOR_GUILD:
            GmNameValidateCreatorType1(checked, text, NAME_CHARS, mode, &failed, &vacant);
            break;
        default:
            GmNameValidateCreatorType2(checked, text, NAME_CHARS, mode, &failed, &vacant);
            break;
        }
        checked[NAME_CHARS - 1] = 0;
        MarkRejected(edit, checked);

        // Too long goes before the vacant count: "Ab" under a limit of 19 reports 17 vacant. The
        // summary speaks of length alone; the other rules show in their lines.
        if (const uint32_t summary = Child(NAMECREATOR_CHILD_SUMMARY)) {
            const char16_t* coded;
            if (failed & NAME_RULE_FLAG_MAXIMUM_CHARS)
                coded = TextEncodeId(TEXT_SUMMARY_TOO_LONG);
            else if (vacant)
                coded = TextEncode(TEXT_SUMMARY_VACANT, TEXT_PARAM_NUM1, uint32_t(vacant), 0);
            else
                coded = TextEncodeId(TEXT_SUMMARY_OK);
            CtlTextMlSetCodedText(summary, coded);
        }

        uint32_t checks[RULE_CHECKS];
        const uint32_t count = UiNameRuleChecks(ModeRules(m_creatorType, mode), checks);
        // Lines outside the current mode keep their old state. They are brought up to date when
        // their mode returns, since Validate follows RebuildRules.
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t line = Child(NAMECREATOR_CHILD_RULES + checks[i]);
            if (line)
                FrameSendMsg(line, NAMERULE_MSG_SET_MET,
                             Word(!(CheckBits(checks[i]) & failed)), nullptr);
        }
        m_nameIsValid = failed == 0;
    }

    // Every character the check rejected, and every one past what it could take, is marked.
    static void MarkRejected(uint32_t edit, const char16_t* checked) {
        // The length is that of the whole edit text, not of the part that was checked. With 40
        // letters and a limit of 19, the first 19 get 0 and the other 21 get 1, either for the
        // rejected sign or for lying past the checked text.
        const uint32_t length = CtlEditGetTextLength(edit);
        uint32_t checkedLength = 0;
        while (checkedLength < NAME_CHARS && checked[checkedLength])
            ++checkedLength;
        CArray<uint32_t> marks;
        marks.SetCount(length);
        for (uint32_t i = 0; i < length; ++i)
            marks[i] = i < checkedLength ? uint32_t(checked[i] == REJECTED) : 1u;
        // Sent for an empty text too, with a count of 0. The values belong to the local array and
        // are gone when this function returns, so a receiver that needs them longer must copy
        // them.
        CtlEditHighlights h{length, marks.Ptr()};
        FrameSendMsg(edit, CTL_EDIT_MSG_SET_HIGHLIGHTS, &h, nullptr);
    }

    // One walk serves measuring (used given) and layout (used null), so a child or gap added here
    // counts in both. Gaps are fractions of the text height and follow the font.
    void Place(Coord2f size, Coord2f* used) {
        Rect2f m{0, 0, size.x, size.y};
        const float line = FrameGetTextHeight(FrameId());
        auto shrink = [&](float amount) {
            if (used)
                FrameMarginsConsume(amount, FRAME_MARGINS_TOP, &m, used);
            else
                FrameMarginsShrink(amount, FRAME_MARGINS_TOP, &m);
        };
        auto place = [&](uint32_t child, FrameMarginsParams* params = nullptr) {
            if (!child)
                return;
            if (used)
                FrameMeasureInMargins(child, PLACEMENT, &m, used, params);
            else
                FrameLayoutInMargins(child, PLACEMENT, &m, params);
        };
        const uint32_t label = Child(NAMECREATOR_CHILD_MODE_LABEL);
        // FillModes hides the label and the chooser together, so the label's state decides for
        // both.
        if (label && FrameIsShown(label)) {
            place(label);
            place(Child(NAMECREATOR_CHILD_MODE));
            shrink(line * 0.25f);
        }
        FrameMarginsParams editWidth{0x1, Coord2f{EDIT_WIDTH, 0}, {}, {}};
        place(Child(NAMECREATOR_CHILD_EDIT), &editWidth);
        shrink(line * 0.5f);
        place(Child(NAMECREATOR_CHILD_SUMMARY));
        const uint32_t hint = Child(NAMECREATOR_CHILD_HINT);
        if (hint && FrameIsShown(hint)) {
            shrink(line);
            place(hint);
        }
        // The rule lines in sibling order: a line brought back moves to the end.
        for (uint32_t child = FrameGetRelative(FrameId(), FRAME_REL_FIRST_CHILD, 0); child;
             child = FrameGetRelative(FrameId(), FRAME_REL_NEXT_CHILD, child)) {
            const uint32_t code = FrameGetCode(child);
            // The walk meets the fixed children as well, which were placed above; hidden lines
            // take neither room nor gap.
            if (code < NAMECREATOR_CHILD_RULES || code >= CHILD_RULES_CHECK_TERM ||
                !FrameIsShown(child))
                continue;
            shrink(line * 0.5f);
            place(child);
        }
    }

    uint32_t m_creatorType = 0;
    // The verdict of the last Validate; IsValid hands it out without checking the text again.
    bool m_nameIsValid = false;
    bool m_building = false;
};

// Gives null for a message that arrives while the frame holds no instance, so UiNameCreatorProc
// can call it before looking at the message id.
CNameCreator* Creator(const FrameMsgHdr* hdr) {
    if (!hdr->param || !*hdr->param)
        return nullptr;
    return static_cast<CNameCreator*>(CUiCtl::GetInstance(hdr));
}

} // namespace uinameentry
} // namespace

// Walks the rows once, so a check appears at most once and the array cannot overflow. Taking both
// flags of the last row together gives one line: the two length flags plus both character flags
// are four bits but three checks, 0, 1 and 2.
uint32_t UiNameRuleChecks(uint32_t ruleFlags, uint32_t checks[RULE_CHECKS]) {
    using namespace uinameentry;
    uint32_t count = 0;
    uint32_t left = ruleFlags;
    for (const RuleRow& row : RULE_ROWS) {
        if (!(left & row.bits))
            continue;
        left &= ~row.bits;
        checks[count++] = row.check;
    }
    // A flag that no row covers would have no line to show it.
    ASSERTMSG(!left, "rulesCheck < RULE_CHECKS");
    return count;
}

uint32_t UiNameRuleTextId(uint32_t rulesCheck, uint32_t creatorType, uint32_t nameMode,
                          bool met) {
    using namespace uinameentry;
    // Must stay ahead of the table lookups below, which use the mode as an index.
    if (nameMode >= NAME_MODES)
        return TEXT_MODE_NOT_SET;
    TextPair pair{TEXT_MODE_NOT_SET, TEXT_MODE_NOT_SET};
    switch (rulesCheck) {
    case 0:
        pair = TEXT_MAX_LENGTH;
        break;
    case 1:
        pair = TEXT_MIN_LENGTH;
        break;
    // Tags in the Hangul mode have wording of their own: 1203 when failed, where a character name
    // in that mode gets 1201.
    case 2:
        pair = (creatorType == NAME_CREATOR_GUILD_TAG && nameMode == NAME_MODE_HANGUL)
                   ? TEXT_TAG_CHARS_HANGUL
                   : TEXT_CHARS[nameMode];
        break;
    case 3:
        pair = TEXT_NATIVE[nameMode];
        break;
    case 4:
        pair = TEXT_MULTIPLE_WORDS;
        break;
    case 5:
        pair = TEXT_NO_SPACES;
        break;
    default:
        break;
    }
    return met ? pair.met : pair.failed;
}

// Copies the table, so the caller need not keep it. It takes effect for controls created
// afterwards.
void UiNameEntryInstall(const UiNameEntryProcs* procs) {
    uinameentry::s_procs = procs ? *procs : uinameentry::DEFAULT_PROCS;
}

int UiNameRuleLineProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uinameentry;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        // The list is made once and kept if it already exists.
        if (!s_ruleImages)
            s_ruleImages = UiCtlArtImageList(0, 7, 18, Coord2u{32, 32}, Coord2u{64, 64},
                                             ART_RULE_IMAGES, 4);
        return 0;
    case FRAME_MSG_CLASS_TERM:
        s_ruleImages = HandleCloseSafe(s_ruleImages);
        return 0;
    case NAMERULE_MSG_SET_MODE:
    case NAMERULE_MSG_SET_MET:
        // A line without an instance ignores both messages, yet they still count as handled.
        if (hdr->param && *hdr->param) {
            auto* line = static_cast<CRuleLine*>(CUiCtl::GetInstance(hdr));
            const uintptr_t value = reinterpret_cast<uintptr_t>(p1);
            if (hdr->msgId == NAMERULE_MSG_SET_MODE)
                line->SetMode(uint32_t(value));
            else
                line->SetMet(value != 0);
        }
        return 1;
    default:
        break;
    }
    return UiCtlProc<CRuleLine>(hdr, p1, p2);
}

// The three queries are answered here and return 1. Length and validity read 0 when there is no
// instance, while GET_TEXT leaves the destination as it was.
int UiNameCreatorProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uinameentry;
    CNameCreator* creator = Creator(hdr);
    switch (hdr->msgId) {
    case NAMECREATOR_MSG_GET_TEXT:
        ASSERTMSG(p2, "dest");
        if (creator && p2 && creator->Edit())
            CtlEditGetText(creator->Edit(), uint32_t(reinterpret_cast<uintptr_t>(p1)),
                           static_cast<char16_t*>(p2));
        return 1;
    case NAMECREATOR_MSG_GET_TEXT_LENGTH:
        ASSERTMSG(p2, "textLen");
        if (p2)
            *static_cast<uint32_t*>(p2) =
                creator && creator->Edit() ? CtlEditGetTextLength(creator->Edit()) : 0;
        return 1;
    case NAMECREATOR_MSG_IS_VALID:
        ASSERTMSG(p2, "nameIsValid");
        if (p2)
            *static_cast<uint32_t*>(p2) = creator && creator->IsValid() ? 1 : 0;
        return 1;
    case FRAME_MSG_FOCUS:
        // A focus message with a nonzero p1 is handed on to the edit box; the message then still
        // goes to UiCtlProc.
        if (creator && p1)
            creator->Focus();
        break;
    default:
        break;
    }
    return UiCtlProc<CNameCreator>(hdr, p1, p2);
}
