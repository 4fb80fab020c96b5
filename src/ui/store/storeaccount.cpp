/*
 * Runs three account form pages of the store: one to link an existing account, one for the
 * personal details of a new account and one for its login. Each page builds its child controls in
 * OnCreate, and child notices arrive in OnNotify, which judges the entries again and tells the
 * parent frame whether the page is complete. The entered data stays in the controls until a fill
 * message asks a page to copy it into the caller's record. The two creation pages keep one bit per
 * rule and show a note beside the rows for each; their rules are plain functions at the end that
 * need no frame. The clock and the email check go through a replaceable table that both creation
 * pages' code shares.
 */
#include "ui/store/storeaccount.h"

#include "os/systime.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "controls/ctlbutton.h"
#include "controls/ctldef.h"
#include "controls/ctldropdown.h"
#include "controls/ctledit.h"
#include "controls/ctlimage.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "net/gamelib/gmname.h"
#include "const/constkey.h"
#include "const/consttext.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictledit.h"
#include "ui/store/storearrange.h"
#include "ui/store/storecart.h"
#include "ui/store/storecheckout.h"
#include "ui/store/storectl.h"
#include "ui/store/storeexchange.h"
#include "ui/store/storefieldnote.h"
#include "ui/store/storeform.h"
#include "ui/store/storerequest.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string.h>

namespace storeaccount {

using storeform::CFieldText;
using storeform::Child;
using storeform::EditRow;
using storeform::Fit;
using storeform::MakeEdit;
using storeform::MakeList;
using storeform::MakeText;
using storeform::NONE;
using storeform::SelectedData;
using storeform::Selection;
using storeform::Show;
using storeform::Shown;
using storeform::StackRows;
using storeform::Word;
using storeform::WordOf;

constexpr uint32_t TEXT_DAY = 4, TEXT_YEAR = 8;
constexpr uint32_t LINK_ART = 200561;
constexpr uint32_t RADIO_STYLES = 0x40300, LINK_EDIT_FRAME_STYLES = 0x302;
// Both values shape the year list, whose positions count from FIRST_YEAR; MIN_AGE is tested again
// on the exact birth date.
constexpr uint32_t FIRST_YEAR = 1900, MIN_AGE = 13;
constexpr uint32_t EMAIL_CHARS = 65;
constexpr float NOTE_WIDTH_SHARE = 0.4f;

void DefToday(uint32_t* year, uint32_t* month, uint32_t* day) {
    OsTimeDesc desc{};
    TimeToDesc(TimeGetClockFileTime(), &desc);
    *year = desc.year;
    *month = desc.month;
    *day = desc.day;
}
// The check writes its result into a scratch buffer that nobody reads; only the return code
// counts, and 0 means the address was accepted.
bool DefEmailOk(const char16_t* email) {
    char16_t checked[EMAIL_CHARS];
    const bool ok = GmNameCheckEmail(checked, email, EMAIL_CHARS, 0) == 0;
    // The buffer can hold the player's address. A plain memset before the return could be
    // optimised away, explicit_bzero is not.
    explicit_bzero(checked, sizeof checked);
    return ok;
}
constexpr StoreAccountProcs DEFAULTS{
    .Today = DefToday,
    .EmailOk = DefEmailOk,
};
// Both pointers are set at all times: the defaults fill both and StoreAccountInstall replaces any
// null one, so the callers don't test them.
StoreAccountProcs s_procs = DEFAULTS;

bool IsLetter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}
// Folds ASCII capitals only, so u'Q' becomes u'q' while accented letters come back unchanged.
char16_t Lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
}
bool Empty(const char16_t* s) {
    return !s || !*s;
}
// A missing child reads as unchecked, because the result starts at 0 and no message is sent.
bool Checked(uint32_t frame, uint32_t code) {
    uint32_t checked = 0;
    if (const uint32_t c = Child(frame, code))
        FrameSendMsg(c, CTLBTN_MSG_GET_CHECKED, nullptr, &checked);
    return checked != 0;
}
// The flag is true while the rule fails, so callers pass the inverse of the rule's bit.
void SetNote(uint32_t frame, uint32_t code, bool missing) {
    if (const uint32_t c = Child(frame, code))
        FrameSendMsg(c, STORE_NOTE_MSG_SET, Word(missing), nullptr);
}
void MakeNote(uint32_t parent, uint32_t code, uint32_t text) {
    FrameCreate(parent, 0, code, StoreFieldNoteProc, Word(text), nullptr);
}
void MakeRadio(uint32_t parent, uint32_t styles, uint32_t code, uint32_t text) {
    FrameCreate(parent, styles, code, UiCtlBtnProc, const_cast<char16_t*>(TextEncodeId(text)),
                nullptr);
}
// The colour travels as a pointer to this function's own parameter, which stops being valid when
// the call returns.
void SetLabelColor(uint32_t frame, uint32_t code, uint32_t color) {
    if (const uint32_t c = Child(frame, code))
        FrameSendMsg(c, UI_LABELEDIT_MSG_SET_LABEL_COLOR, &color, nullptr);
}
void Enable(uint32_t frame, uint32_t code, bool enable) {
    if (const uint32_t c = Child(frame, code))
        FrameEnable(c, enable);
}

// Field notes stacked against the right edge from the top, beside the rows they judge; the
// rows take the rest.
void ArrangeWithNotes(uint32_t frame, const uint32_t (*rows)[3], uint32_t rowCount,
                      const uint32_t* notes, uint32_t noteCount, Rect2f* m, Coord2f* measured) {
    // Works in two modes: with a null measured it places the children, otherwise it only adds up
    // sizes and moves nothing. Both modes must shrink the column alike, or the measured size won't
    // match the layout.
    const float gap = storeform::HalfLine(frame);
    Rect2f column = *m;
    // With margins 800 wide the notes get the rightmost 320, and the rows end one gap before x =
    // 480.
    column.x0 = column.x1 - (m->x1 - m->x0) * NOTE_WIDTH_SHARE;
    float noteHeight = 0;
    for (uint32_t i = 0; i < noteCount; ++i) {
        const uint32_t c = Child(frame, notes[i]);
        if (!c)
            continue;
        // The width is fixed to the column and the height left at 0, so a note reports the height
        // its text needs at that width.
        const Coord2f size = FrameMeasure(c, Coord2f{column.x1 - column.x0, 0});
        noteHeight += size.y + gap;
        if (!measured)
            FrameLayoutInMargins(
                c, FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_HEIGHT, &column,
                nullptr);
        else
            FrameMarginsShrink(size.y, FRAME_MARGINS_TOP, &column);
        // The gap is taken off after each note in both modes, matching the gap added to noteHeight
        // above.
        FrameMarginsShrink(gap, FRAME_MARGINS_TOP, &column);
    }
    Rect2f left = *m;
    left.x1 = column.x0 - gap;
    Coord2f used{0, 0};
    StackRows(frame, rows, rowCount, &left, measured ? &used : nullptr);
    // The rows get only 0.6 of the form, so their width is scaled back up: 300 used becomes 500.
    // Notes and rows stand side by side, so the height is the larger of the two, not the sum.
    // Sizes already in measured act as a minimum.
    if (measured) {
        measured->x = std::max(measured->x, used.x / (1 - NOTE_WIDTH_SHARE));
        measured->y = std::max({measured->y, used.y, noteHeight});
    }
}

// Copies a field into a record text of the given size, always terminated.
template <size_t N> void Put(char16_t (&field)[N], const char16_t* text) {
    // A null text is stored as an empty one. N comes from the field's own type, so the limit
    // follows the record when a field changes size.
    StrCopy(field, text ? text : u"", unsigned(N));
}

// ---------------------------------------------------------------------------------------------
// LinkExisting

constexpr uint32_t LINK_NAME_CHARS = STORE_LINK_NAME_CHARS - 1;
// One less than the record's size, which leaves room for the terminator when the field is copied
// by Fill.
constexpr uint32_t LINK_PASSWORD_CHARS = STORE_LINK_PASSWORD_CHARS - 1;
// A row names up to three child codes, and NONE fills the unused places. Each radio button shares
// its row with one of the login fields.
constexpr uint32_t LINK_ROWS[][3] = {
    {STORE_LINK_IMAGE, NONE, NONE},
    {STORE_LINK_TEXT, NONE, NONE},
    {STORE_LINK_RADIO_LINK, STORE_LINK_NAME, NONE},
    {STORE_LINK_RADIO_CREATE, STORE_LINK_PASSWORD, NONE},
};

// The page where the player chooses between linking an account and creating one. The two radio
// buttons are separate controls, so the class itself keeps them exclusive, and the login fields
// accept input only while linking is chosen.
class CLinkExisting : public CStoreArranged {
  public:
    void OnCreate(void* const*) override {
        const uint32_t f = FrameId();
        MakeText(f, 0, STORE_LINK_TEXT, 34850);
        MakeRadio(f, RADIO_STYLES, STORE_LINK_RADIO_LINK, 34852);
        MakeRadio(f, RADIO_STYLES, STORE_LINK_RADIO_CREATE, 34851);
        MakeEdit(f, {STORE_LINK_NAME, 0, LINK_NAME_CHARS, 34877, true}, LINK_EDIT_FRAME_STYLES);
        MakeEdit(f, {STORE_LINK_PASSWORD, CTL_EDIT_STYLE_PASSWORD, LINK_PASSWORD_CHARS, 172, true},
                 LINK_EDIT_FRAME_STYLES);
        StoreSetImageArt(FrameCreate(f, 0, STORE_LINK_IMAGE, CtlImgProc, nullptr, nullptr),
                         LINK_ART, 256, 128);
        // Nothing is chosen yet: the login fields wait for the choice to link.
        SetEdits(false);
        // This message reaches the page only through registration, so OnDestroy has to undo it.
        FrameRegisterMsg(f, STORE_MSG_ACCOUNT_PAGE);
    }
    void OnDestroy() override { FrameUnregisterMsg(FrameId(), STORE_MSG_ACCOUNT_PAGE); }

    void OnNotify(const FrameNotify* n) override {
        if (!n)
            return;
        // Only the notice of becoming checked counts as a choice. The other button is cleared
        // first, so that by the time the parent hears of the choice just one is checked.
        if (n->code == STORE_LINK_RADIO_LINK && n->notifyId == CTLBTN_NOTIFY_CHECKED) {
            Uncheck(STORE_LINK_RADIO_CREATE);
            EnableEdits(true);
        } else if (n->code == STORE_LINK_RADIO_CREATE && n->notifyId == CTLBTN_NOTIFY_CHECKED) {
            Uncheck(STORE_LINK_RADIO_LINK);
            DisableEdits(true);
        } else if ((n->code == STORE_LINK_NAME || n->code == STORE_LINK_PASSWORD) &&
                   n->notifyId == STORE_ACCOUNT_NOTIFY_COMPLETE) {
            NotifyComplete();
        }
    }
    // Applies the current choice again when the account page is shown. Passing false keeps the
    // parent from getting a second choice notice and leaves the focus off the name field. With
    // neither button checked nothing happens.
    void AccountPageShown() {
        const uint32_t f = FrameId();
        if (Checked(f, STORE_LINK_RADIO_CREATE))
            DisableEdits(false);
        else if (Checked(f, STORE_LINK_RADIO_LINK))
            EnableEdits(false);
    }
    void ClearPassword() { storeform::SetEdit(FrameId(), STORE_LINK_PASSWORD, u""); }
    // Reads the fields at the record's full sizes; the completeness check reads just their first
    // character. A null record is ignored.
    void Fill(StoreLinkRecord* r) const {
        if (!r)
            return;
        const uint32_t f = FrameId();
        const CFieldText name(f, STORE_LINK_NAME, STORE_LINK_NAME_CHARS),
            password(f, STORE_LINK_PASSWORD, STORE_LINK_PASSWORD_CHARS);
        Put(r->name, name.Get());
        Put(r->password, password.Get());
    }

  private:
    void Uncheck(uint32_t code) {
        if (const uint32_t c = Child(FrameId(), code))
            FrameSendMsg(c, CTLBTN_MSG_SET_CHECKED, Word(0), nullptr);
    }
    // Enabling and label colour are changed together, so that a field looks the way it behaves.
    void SetEdits(bool on) {
        const uint32_t f = FrameId();
        for (uint32_t code : {STORE_LINK_NAME, STORE_LINK_PASSWORD}) {
            Enable(f, code, on);
            SetLabelColor(f, code, on ? STORE_LINK_LABEL_ON : STORE_LINK_LABEL_OFF);
        }
    }
    void EnableEdits(bool justChosen) {
        const uint32_t f = FrameId();
        // The parent learns of the choice before it gets the completeness notice sent at the end
        // of this method.
        if (justChosen)
            FrameNotifyParent(f, STORE_LINK_NOTIFY_CHOICE, Word(1), nullptr);
        SetEdits(true);
        // The focus goes to the name once it can take it.
        if (justChosen)
            if (const uint32_t name = Child(f, STORE_LINK_NAME))
                FrameSetFocus(name);
        // Text typed earlier survives a switch between the two choices, so the parent has to be
        // told whether it already makes a complete login.
        NotifyComplete();
    }
    // Sends no completeness notice: when creating an account the login fields don't matter, and
    // the choice notice is what the parent gets.
    void DisableEdits(bool justChosen) {
        const uint32_t f = FrameId();
        if (justChosen)
            FrameNotifyParent(f, STORE_LINK_NOTIFY_CHOICE, Word(0), nullptr);
        SetEdits(false);
        // Clears the focus in either case, so that it doesn't stay on a field that has just been
        // disabled.
        FrameSetFocus(0);
    }
    void NotifyComplete() {
        const uint32_t f = FrameId();
        // A size of 2 is enough to tell an empty field from a filled one, and keeps the whole
        // password from being copied on each change.
        const CFieldText name(f, STORE_LINK_NAME, 2), password(f, STORE_LINK_PASSWORD, 2);
        FrameNotifyParent(f, STORE_ACCOUNT_NOTIFY_COMPLETE,
                          Word(!Empty(name.Get()) && !Empty(password.Get())), nullptr);
    }
    void Arrange(Rect2f* m, Coord2f* measured) override {
        FrameMarginsShrink(storeform::HalfLine(FrameId()), FRAME_MARGINS_LEFT | FRAME_MARGINS_RIGHT,
                           m);
        StackRows(FrameId(), LINK_ROWS, sizeof LINK_ROWS / sizeof LINK_ROWS[0], m, measured);
    }
};

// ---------------------------------------------------------------------------------------------
// CreateNew

enum : uint32_t {
    // Bit i belongs to note text i and to the note with code STORE_NEW_NOTE_FIRST + i. A new rule
    // needs its bit, its text, its note and a new NEW_RULES count together.
    RULE_NAMES = 0x1,
    RULE_BIRTH = 0x2,
    RULE_ADDRESS = 0x4,
    RULE_PHONE = 0x8,
    RULE_EMAIL = 0x10,
};
constexpr uint32_t NEW_RULES = 5;
constexpr uint32_t NEW_NOTE_TEXTS[NEW_RULES] = {41043, 44248, 41046, 41045, 41044};
using Req = StoreAccountRequest;
// Each length is given along with the request field that will receive the text, which ties the
// edit's limit to the record Fill writes.
constexpr EditRow NEW_EDITS[] = {
    {STORE_NEW_FIRST_NAME, CTL_EDIT_STYLE_ENABLE_IME, Fit(28, &Req::firstName), 34867, true},
    {STORE_NEW_LAST_NAME, CTL_EDIT_STYLE_ENABLE_IME, Fit(28, &Req::lastName), 34868, true},
    {STORE_NEW_ADDRESS1, CTL_EDIT_STYLE_ENABLE_IME, Fit(32, &Req::address1), 34872, true},
    {STORE_NEW_ADDRESS2, CTL_EDIT_STYLE_ENABLE_IME, Fit(32, &Req::address2), 1, true},
    {STORE_NEW_CITY, CTL_EDIT_STYLE_ENABLE_IME, Fit(28, &Req::city), 36095, true},
    {STORE_NEW_POSTAL, 0, Fit(12, &Req::postalCode), 34887, true},
    {STORE_NEW_OTHER_STATE, CTL_EDIT_STYLE_ENABLE_IME, Fit(32, &Req::otherState), 40399, false},
    {STORE_NEW_PHONE, 0, Fit(18, &Req::phone), 34874, true},
    {STORE_NEW_EMAIL, 0, Fit(50, &Req::email), 34876, true},
};
// Fixed labels. Their bare codes appear again in NEW_ROWS, for example 17 beside the country list
// and 21 beside the two choices, so a code must be changed in both tables.
constexpr struct {
    uint32_t code, styles, text;
} NEW_TEXTS[] = {{17, 0x8000, 36097}, {18, 0x8000, 34871}, {19, 0, 40398},
                 {20, 0, 34873},      {21, 0x8000, 34875}, {STORE_NEW_STATE_LABEL, 0x8001, 36096}};
// The state list, its label and the other-state field have fixed rows here although
// ApplyVisibility shows and hides them.
constexpr uint32_t NEW_ROWS[][3] = {
    {20, NONE, NONE},
    {STORE_NEW_FIRST_NAME, NONE, NONE},
    {STORE_NEW_LAST_NAME, NONE, NONE},
    {19, NONE, NONE},
    {18, NONE, NONE},
    {STORE_NEW_MONTHS, STORE_NEW_DAYS, STORE_NEW_YEARS},
    {21, STORE_NEW_CHOICE1, STORE_NEW_CHOICE2},
    {STORE_NEW_ADDRESS1, NONE, NONE},
    {STORE_NEW_ADDRESS2, NONE, NONE},
    {STORE_NEW_CITY, NONE, NONE},
    {17, STORE_NEW_COUNTRIES, NONE},
    {STORE_NEW_STATE_LABEL, STORE_NEW_STATES, NONE},
    {STORE_NEW_POSTAL, NONE, NONE},
    {STORE_NEW_OTHER_STATE, NONE, NONE},
    {STORE_NEW_PHONE, NONE, NONE},
    {STORE_NEW_EMAIL, NONE, NONE},
};
// Sets the stacking order of the notes from top to bottom, apart from the order of the rule bits.
constexpr uint32_t NEW_NOTES[] = {23, 26, 24, 27, 25};

// The personal details page. Its controls hold the entries; the members keep the country and state
// choices for rebuilding the lists, and the bits of the rules that hold at the moment.
class CCreateNew : public CStoreArranged {
  public:
    void OnCreate(void* const*) override {
        const uint32_t f = FrameId();
        for (const EditRow& row : NEW_EDITS)
            MakeEdit(f, row);
        MakeRadio(f, RADIO_STYLES, STORE_NEW_CHOICE1, 420);
        MakeRadio(f, RADIO_STYLES, STORE_NEW_CHOICE2, 421);
        storeform::MakeCountryList(f, 0x1300, STORE_NEW_COUNTRIES);
        storeform::MakeStateList(f, 0x1301, STORE_NEW_STATES);
        FillDates();
        for (const auto& t : NEW_TEXTS)
            MakeText(f, t.styles, t.code, t.text);
        for (uint32_t i = 0; i < NEW_RULES; ++i)
            MakeNote(f, STORE_NEW_NOTE_FIRST + i, NEW_NOTE_TEXTS[i]);
        FrameRegisterMsg(f, FRAME_MSG_APP_MSG);
        FrameRegisterMsg(f, FRAME_MSG_LANGUAGE);
        // Runs after all children exist, because it shows and hides some of them and checks the
        // address rule, which depends on what is shown.
        ApplyVisibility();
        // Goes through the bits 0x1, 0x2, 0x4, 0x8 and 0x10, so that each note starts in the right
        // state for an empty form.
        for (uint32_t rule = RULE_NAMES; rule <= RULE_EMAIL; rule <<= 1)
            Check(rule);
        m_created = true;
    }

    // Edits and lists report changes under the same notice id, so one test filters them and the
    // child's code selects the rules to judge again.
    void OnNotify(const FrameNotify* n) override {
        if (!n || n->notifyId != STORE_ACCOUNT_NOTIFY_COMPLETE)
            return;
        const uint32_t f = FrameId();
        switch (n->code) {
        case STORE_NEW_FIRST_NAME:
        case STORE_NEW_LAST_NAME:
            Check(RULE_NAMES);
            break;
        case STORE_NEW_COUNTRIES:
            // The choice is kept in a member because OnLanguage rebuilds the list and must select
            // it again.
            m_country = SelectedData(f, STORE_NEW_COUNTRIES, storeform::PROMPT);
            m_countryChosen = true;
            ApplyVisibility();
            break;
        case STORE_NEW_STATES:
            m_state = SelectedData(f, STORE_NEW_STATES, 0);
            m_stateChosen = true;
            ApplyVisibility();
            break;
        case STORE_NEW_MONTHS:
        case STORE_NEW_DAYS:
        case STORE_NEW_YEARS:
            Check(RULE_BIRTH);
            Check(RULE_ADDRESS);
            break;
        case STORE_NEW_ADDRESS1:
        case STORE_NEW_ADDRESS2:
        case STORE_NEW_CITY:
        case STORE_NEW_POSTAL:
        case STORE_NEW_OTHER_STATE:
            Check(RULE_ADDRESS);
            break;
        case STORE_NEW_PHONE:
            // The field is cleaned first, so the rule judges the text that the player then sees.
            CleanPhone();
            Check(RULE_PHONE);
            break;
        case STORE_NEW_EMAIL:
            Check(RULE_EMAIL);
            break;
        default:
            break;
        }
    }
    // The list entries are text in the display language. Both lists are filled again with the kept
    // choice, and visibility is worked out afterwards because it reads the new selections.
    void OnLanguage(const FrameMsgLanguage*) override {
        const uint32_t f = FrameId();
        storeform::Rebuild(Child(f, STORE_NEW_COUNTRIES), m_countryChosen, m_country,
                           storeform::FillCountries);
        storeform::Rebuild(Child(f, STORE_NEW_STATES), m_stateChosen, m_state,
                           storeform::FillStates);
        ApplyVisibility();
    }

    void Fill(StoreAccountRequest* r) const {
        if (!r)
            return;
        const uint32_t f = FrameId();
        // The date lists are read by position: year position 95 gives 1995 and month position 0
        // gives 1. No selection is negative and is raised to 0, so an untouched date would be
        // stored as 1 January 1900.
        r->birthYear = FIRST_YEAR + uint32_t(std::max(0, Selection(f, STORE_NEW_YEARS)));
        r->birthMonth = uint32_t(std::max(0, Selection(f, STORE_NEW_MONTHS))) + 1;
        r->birthDay = uint32_t(std::max(0, Selection(f, STORE_NEW_DAYS))) + 1;
        // Only the first button is read, so the second one checked and none checked both give 0.
        r->firstChoice = Checked(f, STORE_NEW_CHOICE1) ? 1 : 0;
        const CFieldText first(f, STORE_NEW_FIRST_NAME), last(f, STORE_NEW_LAST_NAME),
            line1(f, STORE_NEW_ADDRESS1), line2(f, STORE_NEW_ADDRESS2), city(f, STORE_NEW_CITY),
            postal(f, STORE_NEW_POSTAL), phone(f, STORE_NEW_PHONE), email(f, STORE_NEW_EMAIL),
            otherState(f, STORE_NEW_OTHER_STATE);
        Put(r->firstName, first.Get());
        Put(r->lastName, last.Get());
        Put(r->address1, line1.Get());
        Put(r->address2, line2.Get());
        Put(r->city, city.Get());
        Put(r->postalCode, postal.Get());
        Put(r->phone, phone.Get());
        Put(r->email, email.Get());
        const char16_t* country = SelectedCountry();
        // Starts as zeros, so that without a country the record gets an empty code. The size of 3
        // fits two letters and the terminator.
        char16_t code[3] = {};
        if (country)
            StrCopy(code, country, 3);
        Put(r->countryCode, code);
        Put(r->otherCountry, u"");
        // The state list counts for the US only. A US address with the state CA stores "CA";
        // another country, or no state, stores "Ot".
        const bool us = country && StrCmp(country, u"US") == 0;
        const char16_t* state = us ? SelectedState() : nullptr;
        char16_t stateCode[3] = {u'O', u't', 0};
        if (state)
            StrCopy(stateCode, state, 3);
        Put(r->stateCode, stateCode);
        // Text typed before the field was hidden stays in the control, so a hidden field is sent
        // as empty.
        Put(r->otherState, Shown(f, STORE_NEW_OTHER_STATE) ? otherState.Get() : u"");
    }

  private:
    const char16_t* SelectedCountry() const {
        return storeform::CountryCode(
            SelectedData(FrameId(), STORE_NEW_COUNTRIES, storeform::PROMPT));
    }
    const char16_t* SelectedState() const {
        const uint32_t list = Child(FrameId(), STORE_NEW_STATES);
        // Without this test the fallback value 0 below would be looked up as a state even though
        // the list has no entries.
        if (!list || !CtlDropListGetCount(list))
            return nullptr;
        return ConstStateGetCode(SelectedData(FrameId(), STORE_NEW_STATES, 0));
    }
    // The lists start with no selection.
    void FillDates() {
        // Fill and Holds turn list positions back into dates, so the entries must be added in
        // ascending order without gaps.
        const uint32_t f = FrameId();
        uint32_t year = 0, month = 0, day = 0;
        s_procs.Today(&year, &month, &day);
        if (const uint32_t list = MakeList(f, 0x1300, STORE_NEW_MONTHS))
            for (uint32_t m = 1; m <= 12; ++m)
                CtlDropListAddItem(list, ConstTimeGetMonthName(m, false), m - 1);
        if (const uint32_t list = MakeList(f, 0x1300, STORE_NEW_DAYS))
            for (uint32_t d = 1; d <= 31; ++d)
                AddNumber(list, TEXT_DAY, d);
        if (const uint32_t list = MakeList(f, 0x1300, STORE_NEW_YEARS))
            for (uint32_t y = FIRST_YEAR; y + MIN_AGE <= year; ++y)
                AddNumber(list, TEXT_YEAR, y);
    }
    static void AddNumber(uint32_t list, uint32_t text, uint32_t value) {
        // The number is put as literal text into the day or year text, so the language decides
        // what surrounds it. 16 characters hold any int with sign and terminator.
        char16_t number[16];
        StrPrintf(number, 16, u"%d", int(value));
        CtlDropListAddItem(list, TextEncode(text, TEXT_PARAM_LITERAL1, number, 0), value);
    }
    void ApplyVisibility() {
        const uint32_t f = FrameId();
        // Until the player picks a country, null is passed instead of whatever the list has
        // selected.
        const StoreAddressShown shown =
            StoreAddressVisibility(m_countryChosen ? SelectedCountry() : nullptr, SelectedState());
        Show(f, STORE_NEW_STATES, shown.states);
        Show(f, STORE_NEW_STATE_LABEL, shown.states);
        Show(f, STORE_NEW_OTHER_STATE, shown.otherState);
        // Showing or hiding a row moves the ones below it, so the layout has to be worked out
        // again.
        FrameInvalidateLayout(f);
        // The other-state field is required only while shown, so a change of visibility can turn
        // the address rule either way.
        Check(RULE_ADDRESS);
    }
    // Writes the text back only if characters were removed, which leaves an already clean field
    // untouched.
    void CleanPhone() {
        const uint32_t f = FrameId();
        const uint32_t edit = Child(f, STORE_NEW_PHONE);
        if (!edit)
            return;
        char16_t text[storeform::FIELD_TEXT_MAX] = {};
        CtlEditGetText(edit, storeform::FIELD_TEXT_MAX, text);
        // Guarantees a terminator for the scan in StorePhoneClean, even if the text fills the
        // buffer.
        text[storeform::FIELD_TEXT_MAX - 1] = 0;
        if (StorePhoneClean(text))
            CtlEditSetText(edit, text);
        explicit_bzero(text, sizeof text);
    }
    // Judges one rule from what the controls hold now and changes nothing; Check stores the
    // result. An unknown bit counts as not held.
    bool Holds(uint32_t rule) const {
        const uint32_t f = FrameId();
        switch (rule) {
        case RULE_NAMES: {
            const CFieldText first(f, STORE_NEW_FIRST_NAME, 2), last(f, STORE_NEW_LAST_NAME, 2);
            return !Empty(first.Get()) && !Empty(last.Get());
        }
        case RULE_BIRTH: {
            const int32_t y = Selection(f, STORE_NEW_YEARS), m = Selection(f, STORE_NEW_MONTHS),
                          d = Selection(f, STORE_NEW_DAYS);
            // A negative position means nothing is selected, and all three parts are needed before
            // an age can be worked out.
            if (y < 0 || m < 0 || d < 0)
                return false;
            uint32_t year = 0, month = 0, day = 0;
            s_procs.Today(&year, &month, &day);
            // Holds from age 13 on: born on 15 June 2011, a player fails on 14 June 2024 with 12
            // and passes a day later. The limit is cast to int32_t to keep the comparison signed,
            // so a negative age can't pass as a huge one.
            return StoreAgeOn(FIRST_YEAR + uint32_t(y), uint32_t(m) + 1, uint32_t(d) + 1, year,
                              month, day) > int32_t(MIN_AGE) - 1;
        }
        case RULE_ADDRESS: {
            const CFieldText line1(f, STORE_NEW_ADDRESS1, 2), city(f, STORE_NEW_CITY, 2),
                postal(f, STORE_NEW_POSTAL, 2), other(f, STORE_NEW_OTHER_STATE, 2);
            // The second address line is optional and not tested. A country counts only once the
            // player has picked one and its code isn't "__".
            const char16_t* country = m_countryChosen ? SelectedCountry() : nullptr;
            return !Empty(line1.Get()) && !Empty(city.Get()) && !Empty(postal.Get()) &&
                   (!Shown(f, STORE_NEW_OTHER_STATE) || !Empty(other.Get())) && country &&
                   StrCmp(country, u"__") != 0;
        }
        case RULE_PHONE: {
            const CFieldText phone(f, STORE_NEW_PHONE, storeform::FIELD_TEXT_MAX);
            // Counts digits alone, so "(555) 123-456" has exactly the 9 required.
            return StoreDigitCount(phone.Get()) >= 9;
        }
        case RULE_EMAIL: {
            const CFieldText email(f, STORE_NEW_EMAIL);
            return s_procs.EmailOk(email.Get());
        }
        default:
            return false;
        }
    }
    void Check(uint32_t rule) {
        const uint32_t f = FrameId();
        // Sets or clears just the bit of this rule; the others keep their last result.
        m_flags = Holds(rule) ? m_flags | rule : m_flags & ~rule;
        // All notes are set from the bits, not just the one judged. With 0x1D only bit 1 is clear,
        // so only the birth note is marked missing.
        for (uint32_t i = 0; i < NEW_RULES; ++i)
            SetNote(f, STORE_NEW_NOTE_FIRST + i, !(m_flags & (1u << i)));
        // The store applies this page's state as it makes it; the first rule check only
        // marks the notes, and Next stays off until the player completes the form.
        if (m_created)
            FrameNotifyParent(f, STORE_ACCOUNT_NOTIFY_COMPLETE, Word(m_flags == STORE_NEW_ALL),
                              nullptr);
    }
    void Arrange(Rect2f* m, Coord2f* measured) override {
        ArrangeWithNotes(FrameId(), NEW_ROWS, sizeof NEW_ROWS / sizeof NEW_ROWS[0], NEW_NOTES,
                         sizeof NEW_NOTES / sizeof NEW_NOTES[0], m, measured);
    }

    bool m_countryChosen = false, m_stateChosen = false;
    // These values count only while the matching chosen flag above is true; until then they hold
    // the starting values.
    uint32_t m_country = storeform::PROMPT, m_state = 0;
    // A set bit means the rule held at its last check; the page is complete when the value equals
    // STORE_NEW_ALL.
    uint32_t m_flags = 0;
    bool m_created = false;
};

// ---------------------------------------------------------------------------------------------
// CreateLogin

constexpr uint32_t LOGIN_RULES = 3;
// Text i belongs to the rule bit 1 << i: 0x1 is the login name, 0x2 the password pair and 0x4 the
// question with its answer.
constexpr uint32_t LOGIN_NOTE_TEXTS[LOGIN_RULES] = {36300, 36301, 36302};
constexpr uint32_t LOGIN_SECRET = CTL_EDIT_STYLE_PASSWORD | CTL_EDIT_STYLE_NO_WHITESPACE;
// Both password fields take their length from the same request field, because the second is only
// compared with the first and has no place in the record.
constexpr EditRow LOGIN_EDITS[] = {
    {STORE_LOGIN_NAME, CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_NUMERIC, Fit(12, &Req::loginName),
     34877, true},
    {STORE_LOGIN_PASSWORD, LOGIN_SECRET, Fit(13, &Req::password), 34878, true},
    {STORE_LOGIN_PASSWORD2, LOGIN_SECRET, Fit(13, &Req::password), 36098, true},
    {STORE_LOGIN_QUESTION, CTL_EDIT_STYLE_ENABLE_IME, Fit(256, &Req::question), 34869, true},
    {STORE_LOGIN_ANSWER, CTL_EDIT_STYLE_ENABLE_IME, Fit(32, &Req::answer), 34870, true},
};
// As on the details page, these label codes are used again in the row table below and must agree
// with it.
constexpr struct {
    uint32_t code, styles, text;
} LOGIN_TEXTS[] = {{7, 0x8000, 40396}, {8, 0, 34873}, {9, 0, 40395}, {10, 0, 40394}};
constexpr uint32_t LOGIN_ROWS[][3] = {
    {8, NONE, NONE},
    {STORE_LOGIN_NAME, NONE, NONE},
    {STORE_LOGIN_PASSWORD, NONE, NONE},
    {STORE_LOGIN_PASSWORD2, NONE, NONE},
    {STORE_LOGIN_QUESTION, NONE, NONE},
    {STORE_LOGIN_ANSWER, NONE, NONE},
    {9, NONE, NONE},
    {STORE_LOGIN_CHECK, 10, NONE},
    {7, NONE, NONE},
};
constexpr uint32_t LOGIN_NOTES[] = {11, 12, 13};
constexpr uint32_t LOGIN_READ = storeform::FIELD_TEXT_MAX;

class CCreateLogin : public CStoreArranged {
  public:
    void OnCreate(void* const*) override {
        const uint32_t f = FrameId();
        for (const EditRow& row : LOGIN_EDITS)
            MakeEdit(f, row);
        MakeRadio(f, 0x8300, STORE_LOGIN_CHECK, 40397);
        for (const auto& t : LOGIN_TEXTS)
            MakeText(f, t.styles, t.code, t.text);
        for (uint32_t i = 0; i < LOGIN_RULES; ++i)
            MakeNote(f, STORE_LOGIN_NOTE_FIRST + i, LOGIN_NOTE_TEXTS[i]);
        FrameRegisterMsg(f, FRAME_MSG_APP_MSG);
        for (uint32_t i = 0; i < LOGIN_RULES; ++i)
            Check(1u << i);
        // Set last, so the first round of checks marks the notes without sending a notice to the
        // parent.
        m_created = true;
    }
    void OnNotify(const FrameNotify* n) override {
        if (!n || n->notifyId != STORE_ACCOUNT_NOTIFY_COMPLETE)
            return;
        switch (n->code) {
        case STORE_LOGIN_NAME:
            Check(0x1);
            break;
        case STORE_LOGIN_PASSWORD:
        case STORE_LOGIN_PASSWORD2:
            // Either password field can make the pair match or differ, so both lead to the same
            // rule.
            Check(0x2);
            break;
        case STORE_LOGIN_QUESTION:
        case STORE_LOGIN_ANSWER:
            Check(0x4);
            break;
        default:
            break;
        }
    }
    void Fill(StoreAccountRequest* r) const {
        if (!r)
            return;
        // The repeated password isn't read here; the password rule has already compared it with
        // the first.
        const uint32_t f = FrameId();
        const CFieldText name(f, STORE_LOGIN_NAME, LOGIN_READ),
            password(f, STORE_LOGIN_PASSWORD, LOGIN_READ),
            question(f, STORE_LOGIN_QUESTION, LOGIN_READ),
            answer(f, STORE_LOGIN_ANSWER, LOGIN_READ);
        Put(r->loginName, name.Get());
        Put(r->password, password.Get());
        Put(r->question, question.Get());
        Put(r->answer, answer.Get());
        r->loginChecked = Checked(f, STORE_LOGIN_CHECK) ? 1 : 0;
    }

  private:
    bool Holds(uint32_t rule) const {
        const uint32_t f = FrameId();
        switch (rule) {
        case 0x1: {
            const CFieldText name(f, STORE_LOGIN_NAME, LOGIN_READ);
            return StoreLoginNameOk(name.Get());
        }
        case 0x2: {
            const CFieldText a(f, STORE_LOGIN_PASSWORD, LOGIN_READ),
                b(f, STORE_LOGIN_PASSWORD2, LOGIN_READ);
            return StorePasswordOk(a.Get(), b.Get());
        }
        case 0x4: {
            const CFieldText q(f, STORE_LOGIN_QUESTION, LOGIN_READ),
                a(f, STORE_LOGIN_ANSWER, LOGIN_READ);
            return StoreQuestionOk(q.Get(), a.Get());
        }
        default:
            return false;
        }
    }
    void Check(uint32_t rule) {
        const uint32_t f = FrameId();
        // The bit is updated even while the page is disabled, so the first check after enabling
        // shows every note correctly and reports on all three rules.
        m_flags = Holds(rule) ? m_flags | rule : m_flags & ~rule;
        if (!FrameIsEnabled(f))
            return;
        for (uint32_t i = 0; i < LOGIN_RULES; ++i)
            SetNote(f, STORE_LOGIN_NOTE_FIRST + i, !(m_flags & (1u << i)));
        if (m_created)
            FrameNotifyParent(f, STORE_ACCOUNT_NOTIFY_COMPLETE, Word(m_flags == STORE_LOGIN_ALL),
                              nullptr);
    }
    void Arrange(Rect2f* m, Coord2f* measured) override {
        ArrangeWithNotes(FrameId(), LOGIN_ROWS, sizeof LOGIN_ROWS / sizeof LOGIN_ROWS[0],
                         LOGIN_NOTES, sizeof LOGIN_NOTES / sizeof LOGIN_NOTES[0], m, measured);
    }

    uint32_t m_flags = 0;
    bool m_created = false;
};

// Gives null while a message has no object attached, so the procedures can skip it. The cast isn't
// checked: T must be the class that the same procedure hands to UiCtlProc.
template <class T> T* Instance(const FrameMsgHdr* hdr) {
    return hdr->param && *hdr->param ? static_cast<T*>(CUiCtl::GetInstance(hdr)) : nullptr;
}
// Class defaults of the two forms: the control layer's dialog procedure and styles 0x1000.
bool FormDefaults(const FrameMsgHdr* hdr, void* p1) {
    if (hdr->msgId != FRAME_MSG_GET_BASE_CLASS)
        return false;
    // The query counts as answered even without a place for the result. The style bit is added to
    // those already set.
    if (p1) {
        auto* q = static_cast<FrameBaseQuery*>(p1);
        q->baseProc = CtlDefDlgProc;
        *q->styles |= 0x1000;
    }
    return true;
}

} // namespace storeaccount

// ---------------------------------------------------------------------------------------------
// Rules

int32_t StoreAgeOn(uint32_t birthYear, uint32_t birthMonth, uint32_t birthDay, uint32_t year,
                   uint32_t month, uint32_t day) {
    const int32_t years = int32_t(year) - int32_t(birthYear);
    // The birthday itself counts as reached. Born on 10 May 2000, the age on 9 May 2020 is 20 - 1
    // = 19, and on 10 May it is 20.
    const bool hadBirthday = birthMonth < month || (birthMonth == month && birthDay <= day);
    return hadBirthday ? years : years - 1;
}

// Filters the text in place, which works because the write position never gets ahead of the read
// position. "12a-3" becomes "12-3" and returns true; a null text returns false.
bool StorePhoneClean(char16_t* text) {
    if (!text)
        return false;
    char16_t* out = text;
    for (const char16_t* in = text; *in; ++in) {
        const char16_t c = *in;
        const bool keep = (c >= u'0' && c <= u'9') || c == u' ' || c == u'(' || c == u')' ||
                          c == u'+' || c == u'-' || c == u'/' || c == u'X' || c == u'x' ||
                          c == u'\\';
        if (keep)
            *out++ = c;
    }
    // Must be tested before the terminator is written. If nothing was dropped, out stands on the
    // old terminator; otherwise it stands on a leftover character, which is not 0.
    const bool removed = *out != 0;
    *out = 0;
    return removed;
}

// Counts only the ASCII digits 0 to 9; a null text gives 0.
uint32_t StoreDigitCount(const char16_t* text) {
    uint32_t n = 0;
    for (; text && *text; ++text)
        n += *text >= u'0' && *text <= u'9';
    return n;
}

bool StoreLoginNameOk(const char16_t* name) {
    // The length test comes before the look at the first character, so an empty name fails there.
    // "abcd" is too short and "1abcd" starts with a digit.
    return name && StrLen(name) >= 5 && storeaccount::IsLetter(name[0]);
}

// Accepts two entries that match without regard to ASCII case, have at least 8 characters, start
// with a letter and contain a non-letter. "Abcdefg1" passes, "abcdefgh" does not.
bool StorePasswordOk(const char16_t* password, const char16_t* again) {
    using storeaccount::IsLetter;
    using storeaccount::Lower;
    if (!password || !again)
        return false;
    const char16_t *a = password, *b = again;
    for (; *a && *b; ++a, ++b)
        if (Lower(*a) != Lower(*b))
            return false;
    // The loop stops at the end of the shorter text, so anything left in either one means that the
    // lengths differ.
    if (*a || *b)
        return false;
    if (StrLen(password) < 8 || !IsLetter(password[0]))
        return false;
    // Starts at the second character, since the first is already known to be a letter.
    for (const char16_t* p = password + 1; *p; ++p)
        if (!IsLetter(*p))
            return true;
    return false;
}

bool StoreQuestionOk(const char16_t* question, const char16_t* answer) {
    // Needs a question of at least 3 characters and an answer of at least one; null for either
    // fails.
    return question && StrLen(question) >= 3 && answer && *answer;
}

// Copies the table, so the caller's own needn't outlive the call. Null brings back the defaults,
// and a table with only one entry set gets the default for the other.
void StoreAccountInstall(const StoreAccountProcs* procs) {
    storeaccount::s_procs = procs ? *procs : storeaccount::DEFAULTS;
    if (!storeaccount::s_procs.Today)
        storeaccount::s_procs.Today = storeaccount::DefToday;
    if (!storeaccount::s_procs.EmailOk)
        storeaccount::s_procs.EmailOk = storeaccount::DefEmailOk;
}

// ---------------------------------------------------------------------------------------------
// Procedures

int StoreLinkExistingProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace storeaccount;
    // The page's own messages return 0 even without an object; everything else, including creation
    // and notices, goes on to UiCtlProc.
    switch (hdr->msgId) {
    case STORE_ACCOUNT_MSG_RESET:
        if (CLinkExisting* l = Instance<CLinkExisting>(hdr))
            l->ClearPassword();
        return 0;
    case STORE_LINK_MSG_FILL:
        // The record is taken from p2 if given, otherwise from p1, so a sender may use either
        // parameter.
        if (CLinkExisting* l = Instance<CLinkExisting>(hdr))
            l->Fill(static_cast<StoreLinkRecord*>(p2 ? p2 : p1));
        return 0;
    case STORE_MSG_ACCOUNT_PAGE:
        if (CLinkExisting* l = Instance<CLinkExisting>(hdr))
            l->AccountPageShown();
        return 0;
    default:
        return UiCtlProc<CLinkExisting>(hdr, p1, p2);
    }
}

int StoreCreateNewProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace storeaccount;
    if (hdr->msgId == STORE_ACCOUNT_MSG_FILL) {
        if (CCreateNew* c = Instance<CCreateNew>(hdr))
            c->Fill(static_cast<StoreAccountRequest*>(p2 ? p2 : p1));
        return 0;
    }
    // Comes before UiCtlProc, so that the base class query gets the dialog procedure from
    // FormDefaults as its answer.
    if (FormDefaults(hdr, p1))
        return 0;
    return UiCtlProc<CCreateNew>(hdr, p1, p2);
}

int StoreCreateLoginProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace storeaccount;
    // Handles the same fill message as the details page. Each page writes only its own fields, so
    // one request can be passed to both in turn.
    if (hdr->msgId == STORE_ACCOUNT_MSG_FILL) {
        if (CCreateLogin* c = Instance<CCreateLogin>(hdr))
            c->Fill(static_cast<StoreAccountRequest*>(p2 ? p2 : p1));
        return 0;
    }
    if (FormDefaults(hdr, p1))
        return 0;
    return UiCtlProc<CCreateLogin>(hdr, p1, p2);
}
