/*
 * Builds the general options page from constant tables of switches, rows and sliders, and writes
 * each change made in a control straight to its preference. Build creates the controls and fills
 * them from the preferences; later notices from the children come in through OnChildNotify, which
 * finds the control by its child code. The language lists take a second path: Build requests every
 * language's own name, StoreNativeName collects the replies, and the two lists stay disabled until
 * the set is complete. A refused language change puts the list back to the language in force and
 * may open a message box.
 */
#include "ui/dialog/dlgoptgeneral.h"

#include "base/rtl/array.h"
#include "base/rtl/upcall.h"
#include "controls/ctlbutton.h"
#include "controls/ctldropdown.h"
#include "controls/ctlslider.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/frametext.h"
#include "net/cli/gcaccount.h"
#include "pref/pref.h"
#include "text/coded.h"
#include "text/decode.h"
#include "text/lang/langtable.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictllist.h"
#include "ui/controls/uictlscroll.h"
#include "ui/dialog/dlgoptutil.h"
#include "ui/root/uierror.h"
#include "ui/root/uigmapi.h"
#include "ui/root/uilang.h"
#include "ui/root/uiservices.h"

namespace {
namespace dlgoptgeneral {

enum : uint32_t {
    TEXT_HEADER = 38702,
    TEXT_NAME_WITH_NATIVE = 71289,
    TEXT_VOICE_FOLLOWS_TEXT = 56291,
    TEXT_REFUSED_FOR_STATE = 1382,
    TEXT_REFUSED_FOR_TERRITORY = 40930,
    PREF_FLAG_AUDIO_MATCHES_TEXT = 19,
    PREF_VALUE_CAMERA_ROTATION_SPEED = 37,
    // The REFUSED values are compared with the reason that UiLanguageTrySet hands back; other
    // reasons produce no message.
    REFUSED_STATE = 1,
    REFUSED_TERRITORY = 3,
    // Sizes m_native and bounds each index into it.
    LANGUAGES = 11, // languages with a native name: 0..10
    // Caps how many entries of the language enumeration are looked at. It is one more than
    // LANGUAGES, so ItemName has to cope with a language that has no slot in m_native.
    LANGUAGE_CHOICES = 12,
    HOME_TERRITORY_RATINGS = 1,
    STYLE_CHECKBOX = CTLBTN_STYLE_CHECKBOX,
    STYLE_REFUSAL_BOX = 0xa0,
};
// Added to the widest label to keep a gap before the controls.
constexpr float LABEL_EXTRA = 10.0f;

// One checkbox and the preference flag behind it. The code must be unique and also stand in
// s_switchOrder, or the box gets no place in the layout.
struct SwitchInfo {
    uint32_t code;
    const char16_t* name;
    uint32_t text;
    uint32_t pref;
    bool inverted; // ticked while the preference is 0
};
// Codes 6, 7 and 22 are inverted: with preference 21 at 1, box 6 is unticked.
constexpr SwitchInfo s_switches[] = {
    {5, u"CheckCompassLock", 78871, 92, false},
    {6, u"CheckMouseDisableAction", 1392, 21, true},
    {7, u"CheckMouseDisableWalk", 1393, 23, true},
    {8, u"CheckMouseInvertVertical", 1394, 22, false},
    {9, u"CheckShowKoreanRatings", 73953, 18, false},
    {10, u"CheckSkillDescriptionUseConciseText", 76863, 50, false},
    {11, u"CheckIgnoreNonFriendWhispers", 100269, 85, false},
    {12, u"CheckChatTimestamps", 100271, 86, false},
    {13, u"CheckSkillEffectDisableTip", 55297, 51, false},
    {14, u"CheckSkillHotkeyDisableTip", 55110, 52, false},
    {15, u"CheckInventoryCollapseBags", 100286, 87, false},
    {16, u"CheckInventoryShowRarity", 100287, 88, false},
    {17, u"CheckNameplatesShowOther", 1476, 89, false},
    {18, u"CheckNameplatesShowTargets", 1478, 90, false},
    {19, u"CheckTargetEnableAutoForCombat", 73529, 57, false},
    {20, u"CheckTargetEnableAutoForNonCombat", 73530, 58, false},
    {21, u"CheckTargetHighlight", 1405, 59, false},
    {22, u"CheckTargetTagDistanceFadeEnable", 78225, 60, true},
    {23, u"CheckWalkDoubleTap", 1415, 66, false},
    {24, u"CheckWindowDisableClose", 55111, 69, false},
    {25, u"CheckFloaterSkillShowText", 56289, 17, false},
};
// Order of the switches below the rows.
constexpr uint32_t s_switchOrder[] = {5,  7,  8,  23, 6,  21, 24, 14, 13, 25, 19,
                                      20, 22, 10, 11, 12, 15, 16, 17, 18, 9};

// Pairs a label with its control. The two child codes are independent numbers, for example label 3
// with list 4 and label 26 with slider 33, so neither can be computed from the other.
struct RowInfo {
    uint32_t labelCode;
    const char16_t* labelName;
    uint32_t labelText;
    uint32_t code;
    const char16_t* name;
};
// Label and list or slider, in layout order.
constexpr RowInfo s_rows[] = {
    {0, u"LanguagesText", 1377, 30, u"LanguagesDropList"},
    {1, u"LanguagesAudioText", 56290, 31, u"LanguagesAudioDropList"},
    {2, u"FilterText", 1378, 32, u"FilterDropList"},
    {3, u"ClockText", 78873, 4, u"ClockDropList"},
    {26, u"FloaterScaleLabel", 31686, 33, u"FloaterScaleSlider"},
    {27, u"CameraFovLabel", 100272, 34, u"CameraFovSlider"},
    {28, u"CameraRotateLabel", 100273, 35, u"CameraRotateSlider"},
};

// The preference holds the slider's own whole number, without scaling; SliderReleased converts it
// where the camera wants another unit.
struct SliderInfo {
    uint32_t code;
    int32_t min, max;
    uint32_t pref;
};
constexpr SliderInfo s_sliders[] = {
    {DLG_OPT_GENERAL_FLOATER, 0, 100, PREF_VALUE_FLOATER_SCALE},
    {DLG_OPT_GENERAL_FOV, 50, 100, PREF_VALUE_CAMERA_FOV},
    {DLG_OPT_GENERAL_ROTATE, 25, 175, PREF_VALUE_CAMERA_ROTATION_SPEED},
};

// The position in this array is the filter level that gets stored, so reordering the texts would
// change the meaning of saved preferences. The same holds for the clock texts below and the clock
// mode.
constexpr uint32_t s_filterItems[] = {1379, 1380, 1381};
constexpr uint32_t s_clockItems[] = {78874, 78875, 78876};

constexpr DlgOptGeneralProcs s_procsDefault = {.GcGetHomeTerritory = GcGetHomeTerritory};
// Starts out with the real operations at compile time, so it is usable before any Install call.
constinit CUpcall<DlgOptGeneralProcs> s_procs(&s_procsDefault);

// Null means that the code is not a switch; OnChildNotify relies on that to go on to the lists and
// sliders.
const SwitchInfo* FindSwitch(uint32_t code) {
    for (const SwitchInfo& s : s_switches)
        if (s.code == code)
            return &s;
    return nullptr;
}

class CDlgOptGeneral final : public CDlgOptPage {
  public:
    // Build reads this flag when it decides whether the filter list is enabled, so it has to be
    // set first.
    void OnPageCreate(void* const* record) override { m_filterLocked = record && record[0]; }

  private:
    // Item names are put together for the current language and label widths depend on it too, so
    // both the lists and the layout are redone.
    void OnLanguageChanged() override {
        FillLanguageLists();
        Relayout();
    }
    void OnTextDecoded(const FrameMsgTextDecoded* msg) override {
        if (msg)
            StoreNativeName(*msg);
    }

    void Build() override {
        const uint32_t frame = FrameId();
        DlgOptLabel(frame, DLG_OPT_GENERAL_HEADER, TEXT_HEADER, u"HeaderText", true);
        for (const RowInfo& row : s_rows)
            DlgOptLabel(frame, row.labelCode, row.labelText, row.labelName, false);
        for (uint32_t code : {DLG_OPT_GENERAL_LANGUAGE, DLG_OPT_GENERAL_VOICE,
                              DLG_OPT_GENERAL_FILTER, DLG_OPT_GENERAL_CLOCK})
            FrameCreate(frame, 0, code, UiCtlDropListProc, nullptr, RowName(code));
        // Both language lists stay disabled until StoreNativeName has a name for every language,
        // so the player cannot choose from half-finished items.
        FrameEnable(Child(DLG_OPT_GENERAL_LANGUAGE), false);
        FrameEnable(Child(DLG_OPT_GENERAL_VOICE), false);
        const uint32_t home = s_procs.Get().GcGetHomeTerritory();
        // The filter is fixed for home territories 5 and 6 whatever the create parameter says.
        if (m_filterLocked || home == 5 || home == 6)
            FrameEnable(Child(DLG_OPT_GENERAL_FILTER), false);

        for (const SwitchInfo& s : s_switches) {
            // Outside home territory 1 the box is not created at all, so looking up child 9 finds
            // nothing.
            if (s.code == DLG_OPT_GENERAL_SWITCH_RATINGS && home != HOME_TERRITORY_RATINGS)
                continue;
            const uint32_t box = FrameCreate(frame, STYLE_CHECKBOX, s.code, UiCtlBtnProc,
                                             const_cast<char16_t*>(TextEncodeId(s.text)), s.name);
            const bool set = PrefGetFlag(s.pref) != 0;
            // Comparing with inverted flips the state only for inverted entries: flag 1 gives a
            // tick when inverted is false and none when it is true. OnChildNotify uses the same
            // comparison to go the other way.
            DlgOptSetChecked(box, set != s.inverted);
        }
        for (const SliderInfo& s : s_sliders) {
            const uint32_t slider =
                FrameCreate(frame, 0, s.code, UiCtlSliderProc, nullptr, RowName(s.code));
            DlgOptSliderInit(slider, s.min, s.max, int32_t(PrefGetValue(s.pref)));
        }

        // Has to come after the lists are created, because the replies enable and refill them.
        DecodeNativeNames();
        FillItems(Child(DLG_OPT_GENERAL_CLOCK), s_clockItems);
        // A stored mode above 2 selects the last of the three items instead of an index that does
        // not exist.
        DlgOptSelectIndex(Child(DLG_OPT_GENERAL_CLOCK),
                          std::min<uint32_t>(PrefGetValue(PREF_VALUE_CLOCK_MODE), 2));
        FillItems(Child(DLG_OPT_GENERAL_FILTER), s_filterItems);
        DlgOptSelectIndex(Child(DLG_OPT_GENERAL_FILTER),
                          std::min<uint32_t>(PrefGetChatFilterLevel(), 2));
        // Fills the lists at once with whatever names are there; StoreNativeName fills them again
        // when the set is complete.
        FillLanguageLists();
        FrameRegisterMsg(frame, FRAME_MSG_LANGUAGE);
    }

    static const char16_t* RowName(uint32_t code) {
        for (const RowInfo& row : s_rows)
            if (row.code == code)
                return row.name;
        return nullptr;
    }

    // The array length is deduced from the argument, so a table can grow without a separate count.
    // The item data is 0 because these two lists are read back by index.
    template <size_t N> static void FillItems(uint32_t list, const uint32_t (&texts)[N]) {
        if (!list)
            return;
        for (uint32_t text : texts)
            CtlDropListAddItem(list, TextEncodeId(text), 0);
    }

    // Each name comes back as a decoded-text message in its own language.
    void DecodeNativeNames() {
        // The text language is global state, so it is remembered here and put back after the loop;
        // otherwise the whole interface would be left in language 0.
        const uint32_t current = TextGetLanguage();
        // Counts from 10 down to 0; testing before the decrement keeps the unsigned counter from
        // wrapping inside the loop.
        for (uint32_t n = LANGUAGES; n-- > 0;) {
            TextSetLanguage(n);
            // The last argument comes back as the value of the reply and tells StoreNativeName
            // which language the text belongs to.
            FrameTextDecode(FrameId(), TextEncodeId(LangGetNameTextId(n)), n);
        }
        TextSetLanguage(current);
    }

    void StoreNativeName(const FrameMsgTextDecoded& msg) {
        // The value indexes m_native, so anything from 11 up is dropped.
        if (msg.value >= LANGUAGES || !msg.text)
            return;
        CArray<char16_t>& name = m_native[msg.value];
        name.Clear();
        const char16_t* end = msg.text;
        while (*end)
            ++end;
        // Copies the terminator as well: "De" is stored as 3 characters.
        name.AddArray(msg.text, unsigned(end - msg.text + 1));
        // A count below 2 is a slot that is still unfilled or holds only a terminator. One such
        // slot ends the method, so the lists open up only with the reply that completes the set,
        // in whatever order the replies arrive.
        for (const CArray<char16_t>& n : m_native)
            if (n.Count() < 2)
                return;
        FrameEnable(Child(DLG_OPT_GENERAL_LANGUAGE), true);
        FrameEnable(Child(DLG_OPT_GENERAL_VOICE), true);
        FillLanguageLists();
    }

    // The name in the current language, followed by the language's own name when that differs.
    const char16_t* ItemName(uint32_t language, CArray<char16_t>* out) const {
        CArray<char16_t> name;
        TextBufferEncodeId(&name, LangGetNameTextId(language));
        // The range test stands before the array access, so a language without a slot falls back
        // to its plain name. So does one whose own name has not arrived yet.
        if (language == TextGetLanguage() || language >= LANGUAGES ||
            m_native[language].Count() < 2) {
            // The name is a local buffer, so it is copied to the caller's. The returned pointer
            // belongs to out and lasts only until out is changed.
            out->Clear();
            out->AddArray(name.Ptr(), name.Count());
            return out->Ptr();
        }
        // The translated name goes in as coded text for the first parameter and the own name as
        // literal text for the second; the 0 ends the parameter list.
        return TextBufferEncode(out, TEXT_NAME_WITH_NATIVE, TEXT_PARAM_CODED1, name.Ptr(),
                                TEXT_PARAM_LITERAL1 + 1, m_native[language].Ptr(), 0);
    }

    // Runs again on every language change and when the native names are complete, so each list is
    // emptied first and its selection set anew.
    void FillLanguageLists() {
        const uint32_t count = std::min<uint32_t>(LangGetEnumCount(), LANGUAGE_CHOICES);
        CArray<char16_t> text;
        if (const uint32_t list = Child(DLG_OPT_GENERAL_LANGUAGE)) {
            FrameSendMsg(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
            for (uint32_t i = 0; i < count; ++i) {
                // The loop index is only a position in the enumeration. The language number is
                // kept as item data, since skipped languages make list positions differ from both.
                const uint32_t l = LangEnumToLanguage(i);
                if (LangIsSupported(l) && UiLanguageIsSelectable(l, UI_LANGUAGE_TEXT, nullptr))
                    CtlDropListAddItem(list, ItemName(l, &text), l);
            }
            DlgOptSelectData(list, UiLanguageGet(UI_LANGUAGE_TEXT));
        }
        if (const uint32_t list = Child(DLG_OPT_GENERAL_VOICE)) {
            FrameSendMsg(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
            // Added first so that it is always item 0, which the selections by index here and in
            // ChangeVoiceLanguage depend on.
            CtlDropListAddItem(list, TextEncodeId(TEXT_VOICE_FOLLOWS_TEXT),
                               DLG_OPT_GENERAL_VOICE_FOLLOWS_TEXT);
            for (uint32_t i = 0; i < count; ++i) {
                const uint32_t l = LangEnumToLanguage(i);
                if (LangIsSupported(l) && LangIsAudioLanguage(l) &&
                    UiLanguageIsSelectable(l, UI_LANGUAGE_AUDIO, nullptr))
                    CtlDropListAddItem(list, ItemName(l, &text), l);
            }
            // While the voice follows the text the list shows that choice, not the language
            // actually spoken.
            if (PrefGetFlag(PREF_FLAG_AUDIO_MATCHES_TEXT))
                DlgOptSelectIndex(list, 0);
            else
                DlgOptSelectData(list, UiLanguageGet(UI_LANGUAGE_AUDIO));
        }
    }

    void ChangeTextLanguage(uint32_t list) {
        // With nothing selected the current language is returned, so the next test treats it as no
        // change.
        const uint32_t language = DlgOptSelectedData(list, UiLanguageGet(UI_LANGUAGE_TEXT));
        if (language == UiLanguageGet(UI_LANGUAGE_TEXT))
            return;
        uint32_t reason = 0;
        if (UiLanguageTrySet(language, UI_LANGUAGE_TEXT, &reason)) {
            // When the voice follows the text it is switched along with it. The result of this
            // second attempt is not looked at, so no message appears for it.
            if (PrefGetFlag(PREF_FLAG_AUDIO_MATCHES_TEXT))
                UiLanguageTrySet(language, UI_LANGUAGE_AUDIO, &reason);
            return;
        }
        // The list already shows the player's choice, so it has to be set back to the language
        // still in force.
        DlgOptSelectData(list, UiLanguageGet(UI_LANGUAGE_TEXT));
        ReportRefusal(reason, language);
    }

    void ChangeVoiceLanguage(uint32_t list) {
        const int32_t index = CtlDropListGetSelection(list);
        if (index < 0)
            return;
        const uint32_t data = CtlDropListGetItemData(list, index);
        const uint32_t match = data == DLG_OPT_GENERAL_VOICE_FOLLOWS_TEXT;
        const uint32_t matchedBefore = PrefGetFlag(PREF_FLAG_AUDIO_MATCHES_TEXT);
        // Choosing to follow the text once more changes nothing, so neither the preference nor the
        // language is touched.
        if (match && matchedBefore)
            return;
        UiSys().PrefSetFlag(PREF_FLAG_AUDIO_MATCHES_TEXT, match);
        // The follow item carries a marker, not a language, so the text language takes its place
        // before anything is compared or set.
        const uint32_t language = match ? UiLanguageGet(UI_LANGUAGE_TEXT) : data;
        // The spoken language may already be the right one; then only the flag had to change.
        if (language == UiLanguageGet(UI_LANGUAGE_AUDIO))
            return;
        uint32_t reason = 0;
        if (UiLanguageTrySet(language, UI_LANGUAGE_AUDIO, &reason))
            return;
        // The flag was cleared above before the language was tried. If the voice followed text
        // language 0 and language 4 is refused, the flag goes from 1 to 0 and back to 1, and item
        // 0 is selected again.
        if (matchedBefore) {
            UiSys().PrefSetFlag(PREF_FLAG_AUDIO_MATCHES_TEXT, 1);
            DlgOptSelectIndex(list, 0);
        } else {
            DlgOptSelectData(list, UiLanguageGet(UI_LANGUAGE_AUDIO));
        }
        ReportRefusal(reason, language);
    }

    // Only the refusals the player can act on are explained, in a box over everything.
    void ReportRefusal(uint32_t reason, uint32_t language) const {
        uint32_t text = 0;
        if (reason == REFUSED_STATE)
            text = TEXT_REFUSED_FOR_STATE;
        else if (reason == REFUSED_TERRITORY)
            text = TEXT_REFUSED_FOR_TERRITORY;
        else
            return;
        CArray<char16_t> name, message;
        TextBufferEncodeId(&name, LangGetNameTextId(language));
        TextBufferEncode(&message, text, TEXT_PARAM_CODED1, name.Ptr(), 0);
        const uint32_t top = DlgOptTopFrame(FrameId());
        // The box has one fixed child code under the top frame, so an earlier box still open is
        // removed before a new one takes that code.
        if (const uint32_t old = FrameGetChild(top, DLG_OPT_GENERAL_REFUSAL_BOX))
            FrameDestroy(old);
        FrameCreate(top, STYLE_REFUSAL_BOX, DLG_OPT_GENERAL_REFUSAL_BOX, UiErrorBoxProc,
                    message.Ptr(), nullptr);
    }

    void OnChildNotify(const FrameNotify& n) override {
        // The range from 0 to 28 takes in the row labels, the clock list and the switches, so this
        // test stands before the switch lookup, which would otherwise swallow the notice.
        if (n.code <= DLG_OPT_GENERAL_LABEL_ROTATE && n.notifyId == DLG_OPT_NOTIFY_SIZE) {
            QueueRelayout();
            return;
        }
        if (const SwitchInfo* s = FindSwitch(n.code)) {
            if (n.notifyId == CTLBTN_NOTIFY_CHECKED || n.notifyId == CTLBTN_NOTIFY_UNCHECKED) {
                const bool ticked = n.notifyId == CTLBTN_NOTIFY_CHECKED;
                // Ticking an inverted box stores 0 and unticking it stores 1.
                UiSys().PrefSetFlag(s->pref, ticked != s->inverted ? 1 : 0);
            }
            return;
        }
        switch (n.code) {
        case DLG_OPT_GENERAL_CLOCK:
            if (n.notifyId == CTL_DROPLIST_NOTIFY_SELECTION)
                if (const int32_t index = CtlDropListGetSelection(n.frameId); index >= 0)
                    UiSys().PrefSetValue(PREF_VALUE_CLOCK_MODE, uint32_t(index));
            break;
        case DLG_OPT_GENERAL_LANGUAGE:
            if (n.notifyId == CTL_DROPLIST_NOTIFY_SELECTION)
                ChangeTextLanguage(n.frameId);
            break;
        case DLG_OPT_GENERAL_VOICE:
            if (n.notifyId == CTL_DROPLIST_NOTIFY_SELECTION)
                ChangeVoiceLanguage(n.frameId);
            break;
        case DLG_OPT_GENERAL_FILTER:
            if (n.notifyId == CTL_DROPLIST_NOTIFY_SELECTION) {
                const int32_t index = CtlDropListGetSelection(n.frameId);
                if (index < 0)
                    break;
                // Stored before the broadcast, so a window that reads the preference in response
                // finds the new level.
                PrefSetChatFilterLevel(uint32_t(index));
                // A local record: listeners may use the pointer only during the broadcast.
                UiMsgChatFilterChanged changed = {.level = uint32_t(index)};
                FrameBroadcastMsg(UI_MSG_CHAT_FILTER_CHANGED, &changed, nullptr);
            }
            break;
        case DLG_OPT_GENERAL_FLOATER:
        case DLG_OPT_GENERAL_FOV:
        case DLG_OPT_GENERAL_ROTATE:
            // Only the end of a drag counts; the notices sent while the slider moves change
            // neither the preference nor the camera.
            if (n.notifyId == CTL_SLIDER_NOTIFY_RELEASED)
                SliderReleased(n.code, uint32_t(CtlSliderGetValue(n.frameId)));
            break;
        default:
            break;
        }
    }

    // Stores the raw slider value, then passes it to the camera where there is one to update. A
    // rotation value of 150 is stored as 150 and handed on as 1.5, while a field of view of 70 is
    // passed as 70. The floating text scale is only stored.
    static void SliderReleased(uint32_t code, uint32_t value) {
        for (const SliderInfo& s : s_sliders)
            if (s.code == code)
                UiSys().PrefSetValue(s.pref, value);
        if (code == DLG_OPT_GENERAL_FOV)
            UiSetCameraFov(float(value));
        else if (code == DLG_OPT_GENERAL_ROTATE)
            UiSetCameraRotationSpeed(float(value) / 100.0f);
    }

    void BuildLayout(Ui::CLayout* layout) override {
        using L = DlgOptPlace;
        const uint32_t frame = FrameId();
        // Every label gets the width of the widest one plus the extra, so the controls start on
        // one line: with widths of 80 and 120 each label becomes 130 wide.
        float labelWidth = 0;
        for (const RowInfo& row : s_rows)
            labelWidth = std::max(labelWidth, DlgOptMeasureWidth(frame, row.labelCode));
        labelWidth += LABEL_EXTRA;
        layout->BeginColumn(L::FILL, L::TOP, false);
        layout->AddFrame(DLG_OPT_GENERAL_HEADER, L::LEFT, L::TOP, true);
        layout->AddSpace(3, L::LEFT, L::TOP);
        for (const RowInfo& row : s_rows) {
            layout->BeginRow(L::FILL, L::TOP, true);
            DlgOptFixWidth(layout->AddFrame(row.labelCode, L::LEFT, L::CENTRE, true), labelWidth);
            layout->AddFrame(row.code, L::FILL, L::CENTRE, true);
            layout->End();
        }
        // The ratings switch, which Build may leave out, comes last in the order, so its absence
        // opens no gap between other switches.
        for (uint32_t code : s_switchOrder) {
            layout->AddSpace(3, L::LEFT, L::TOP);
            layout->AddFrame(code, L::LEFT, L::TOP, true);
        }
        layout->End();
    }

    // Indexed by language number; a filled slot includes its terminator.
    CArray<char16_t> m_native[LANGUAGES];
    bool m_filterLocked = false;
};

} // namespace dlgoptgeneral
} // namespace

void DlgOptGeneralInstall(const DlgOptGeneralProcs* procs) {
    dlgoptgeneral::s_procs.Install(procs);
}

int DlgOptGeneralProc(const FrameMsgHdr* hdr, void* param1, void* param2) {
    return DlgOptPageProc<dlgoptgeneral::CDlgOptGeneral>(hdr, param1, param2);
}
