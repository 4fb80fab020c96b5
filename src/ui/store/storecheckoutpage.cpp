/*
 * Builds the checkout page, the card and address entries it hosts, and the confirmation page shown
 * for a purchase result. The page asks for a subtotal by timer; the answer comes back as an app
 * message, which it hands on to the totals panel and the card entry. Each entry checks itself
 * after a change and tells the page whether it is complete. The page keeps these answers as flags
 * together with its own two, and its parent hears whether all four are set. When the order is
 * sent, one request record passes through the page and both entries, each writing its own part.
 */
#include "ui/store/storecheckoutpage.h"

#include "os/systime.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "controls/ctlbutton.h"
#include "controls/ctldropdown.h"
#include "controls/ctledit.h"
#include "controls/ctlimage.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "const/constkey.h"
#include "const/consttext.h"
#include "net/cli/gcrequest.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictledit.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictllist.h"
#include "ui/store/storearrange.h"
#include "ui/store/storecart.h"
#include "ui/store/storecheckout.h"
#include "ui/store/storectl.h"
#include "ui/store/storedetails.h"
#include "ui/store/storeform.h"
#include "ui/store/storenav.h"
#include "ui/store/storerequest.h"
#include "ui/root/uistate.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string.h>

namespace storecheckoutpage {

// The notify id that both entries take as a change in one of their edits or lists.
constexpr uint32_t NOTIFY_CHANGED = 6;
constexpr uint32_t TEXT_NAME_PLACE = 1, TEXT_YEAR = 8;
constexpr uint32_t TEXT_MARKED_KIND = 34866, TEXT_KIND13_NOTE = 36099;
constexpr uint32_t TEXT_CARD_HEADING = 40462, TEXT_EXPIRY = 34886, TEXT_START = 43666;
constexpr uint32_t TEXT_NO_START = 44249, TEXT_ADDRESS_HEADING = 40461;
constexpr uint32_t TEXT_COUNTRY = 36097, TEXT_STATE = 36096, TEXT_CHECKOUT = 37711;
constexpr uint32_t CARD_ART = 200550, CARD_ART2 = 296977;
constexpr uint32_t HEADING_STYLE = 7;
constexpr uint32_t YEARS_AHEAD = 20, FIRST_START_YEAR = 2000;
using storeform::Child;
using storeform::Clear;
using storeform::EditRow;
using storeform::HalfLine;
using storeform::MakeEdit;
using storeform::MakeList;
using storeform::MakeText;
using storeform::Fit;
using storeform::NONE;
using storeform::Select;
using storeform::SelectedData;
using storeform::SetEdit;
using storeform::Show;
using storeform::StackRows;
using storeform::Take;
using storeform::Word;
using storeform::WordOf;
using CFieldText = storeform::CFieldText;
// The country list is built with the storeform value while this code compares with its own, so the
// two must be equal.
static_assert(storeform::PROMPT == STORE_ADDRESS_PROMPT);

// ---------------------------------------------------------------------------------------------
// Services

uint32_t DefCurrentYear() {
    OsTimeDesc desc{};
    TimeToDesc(TimeGetClockFileTime(), &desc);
    return desc.year;
}
// Wrapped in a function so that UiScreens is asked at the time of the call, not when the table is
// set up.
uint32_t DefErrorShow(uint32_t frame, uint32_t child, uint32_t appMsg, const void* record) {
    return UiScreens().ErrorShow(frame, child, appMsg, record);
}
constexpr StoreCheckoutProcs DEFAULTS{
    .RequestSubtotal = GcStoreCheckout,
    .ErrorShow = DefErrorShow,
    .CurrentYear = DefCurrentYear,
};
// Shared by every card entry and checkout page; StoreCheckoutInstall replaces the whole table.
StoreCheckoutProcs s_procs = DEFAULTS;

// ---------------------------------------------------------------------------------------------
// Card entry

using Req = StoreCheckoutRequest;

constexpr EditRow CARD_EDITS[] = {
    {STORE_CARD_NAME, CTL_EDIT_STYLE_ENABLE_IME, Fit(64, &Req::nameOnCard), 34879, true},
    {STORE_CARD_NUMBER, CTL_EDIT_STYLE_NUMERIC, 19, 34882, true},
    {STORE_CARD_CODE, CTL_EDIT_STYLE_NUMERIC, 4, 34884, true},
    {STORE_CARD_BANK_A, 0, Fit(64, &Req::bankA), 43664, false},
    {STORE_CARD_BANK_B, 0, Fit(64, &Req::bankB), 43663, false},
    {STORE_CARD_BANK_C, CTL_EDIT_STYLE_NUMERIC, 8, 43662, false},
    {STORE_CARD_ISSUE, CTL_EDIT_STYLE_NUMERIC, 32, 43665, false},
};
// Children of one row, from the top row down, padded with NONE. The bank rows run A, C, B, which
// is not the order of their names.
constexpr uint32_t CARD_ROWS[][3] = {
    {STORE_CARD_HEADING, NONE, NONE},
    {STORE_CARD_NOTE, NONE, NONE},
    {STORE_CARD_NAME, NONE, NONE},
    {STORE_CARD_KINDS, STORE_CARD_IMAGE2, NONE},
    {STORE_CARD_NUMBER, NONE, NONE},
    {STORE_CARD_CODE, STORE_CARD_IMAGE, NONE},
    {STORE_CARD_EXPIRY_LABEL, STORE_CARD_EXPIRY_MONTH, STORE_CARD_EXPIRY_YEAR},
    {STORE_CARD_BANK_A, NONE, NONE},
    {STORE_CARD_BANK_C, NONE, NONE},
    {STORE_CARD_BANK_B, NONE, NONE},
    {STORE_CARD_START_LABEL, STORE_CARD_START_MONTH, STORE_CARD_START_YEAR},
    {STORE_CARD_NO_START, NONE, NONE},
    {STORE_CARD_ISSUE, NONE, NONE},
};

// The card entry. m_kinds is the authority on the selected kind: the fields shown, the
// completeness check and the record all start from it, while the other values are read from the
// child controls when needed.
class CCardEntry : public CStoreArranged {
  public:
    void OnCreate(void* const*) override {
        const uint32_t f = FrameId();
        // Comes before everything else, since the Reset at the end reads m_kinds.
        StoreCardKindsReset(&m_kinds);
        // Read once, so the year lists keep the range of the moment the entry was created.
        m_year = s_procs.CurrentYear();
        MakeList(f, 0x1302, STORE_CARD_KINDS);
        FillMonths(MakeList(f, 0x1300, STORE_CARD_EXPIRY_MONTH));
        // Both ends are included: with the year 2021 the list runs from 2021 to 2041, which is 21
        // items.
        FillYears(MakeList(f, 0x1300, STORE_CARD_EXPIRY_YEAR), m_year, m_year + YEARS_AHEAD);
        for (const EditRow& row : CARD_EDITS)
            MakeEdit(f, row);
        StoreSetImageArt(FrameCreate(f, 0, STORE_CARD_IMAGE, CtlImgProc, nullptr, nullptr),
                         CARD_ART, 128, 32);
        StoreSetImageArt(FrameCreate(f, 0, STORE_CARD_IMAGE2, CtlImgProc, nullptr, nullptr),
                         CARD_ART2, 48, 29);
        FillMonths(MakeList(f, 0x1301, STORE_CARD_START_MONTH));
        // The maximum keeps at least the year 2000 in the list when the clock reports an earlier
        // year.
        FillYears(MakeList(f, 0x1301, STORE_CARD_START_YEAR), FIRST_START_YEAR,
                  std::max(m_year, FIRST_START_YEAR));
        FrameCreate(f, 0x8301, STORE_CARD_NO_START, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_NO_START)), nullptr);
        if (const uint32_t heading = MakeText(f, 0, STORE_CARD_HEADING, TEXT_CARD_HEADING))
            FrameSetTextStyle(heading, HEADING_STYLE);
        MakeText(f, 0x8000, STORE_CARD_EXPIRY_LABEL, TEXT_EXPIRY);
        MakeText(f, 0, STORE_CARD_NOTE, TEXT_NAME_PLACE);
        MakeText(f, 0x8000, STORE_CARD_START_LABEL, TEXT_START);
        // Has to be last, because it clears, shows and hides the children created above.
        Reset();
    }

    // Puts the entry back to the state without a kind. It runs at creation and again when the page
    // sends STORE_CARD_MSG_RESET after a successful purchase.
    void Reset() {
        const uint32_t f = FrameId();
        Clear(f, STORE_CARD_KINDS);
        // The drop list and the entry count are emptied together. FillKinds refuses while the list
        // has items, so the next subtotal can fill in the kinds only after both are gone.
        m_kinds.entries = 0;
        m_kinds.selected = -1;
        // The name is not in this list, so what the player typed there stays for the next
        // purchase.
        for (uint32_t code : {STORE_CARD_NUMBER, STORE_CARD_CODE, STORE_CARD_BANK_C,
                              STORE_CARD_BANK_B, STORE_CARD_BANK_A, STORE_CARD_ISSUE})
            SetEdit(f, code, u"");
        // Position 0 is January in the month lists and the first year in the year lists.
        for (uint32_t code : {STORE_CARD_EXPIRY_MONTH, STORE_CARD_EXPIRY_YEAR,
                              STORE_CARD_START_MONTH, STORE_CARD_START_YEAR})
            Select(f, code, 0);
        // Without a kind the entry shows the common card fields; this loop and the next one undo
        // whatever Apply showed or hid for the last kind.
        for (uint32_t code : {STORE_CARD_NAME, STORE_CARD_NUMBER, STORE_CARD_CODE,
                              STORE_CARD_EXPIRY_MONTH, STORE_CARD_EXPIRY_YEAR,
                              STORE_CARD_EXPIRY_LABEL})
            Show(f, code, true);
        for (uint32_t code : {STORE_CARD_BANK_A, STORE_CARD_BANK_B, STORE_CARD_BANK_C,
                              STORE_CARD_ISSUE, STORE_CARD_START_LABEL, STORE_CARD_START_MONTH,
                              STORE_CARD_START_YEAR, STORE_CARD_NO_START, STORE_CARD_IMAGE2})
            Show(f, code, false);
        ShowNote(m_kinds.data[0].cardType == STORE_CARD_KIND_LAST, m_kinds.data[0].value);
        FrameInvalidateLayout(f);
    }

    void FillKinds(const StoreSubtotal* s) {
        const uint32_t list = Child(FrameId(), STORE_CARD_KINDS);
        // Subtotals arrive again after each cart change. Once the list has items they are ignored
        // here, so the player's chosen kind and typed data are not disturbed.
        if (!s || !list || CtlDropListGetCount(list))
            return;
        // StoreCardKindsFill refuses a list that has entries, and at this point the visible list
        // is known to be empty.
        m_kinds.entries = 0;
        if (!StoreCardKindsFill(&m_kinds, *s))
            return;
        // Walks the listed entries, not the options, and stores the entry index as item data,
        // since unlisted kinds make the two numberings differ.
        for (uint32_t e = 0; e < m_kinds.entries; ++e) {
            const StoreCardOption& o = m_kinds.data[m_kinds.entryOption[e]];
            const uint32_t name = STORE_CARD_KIND_NAME_BASE + o.cardType;
            // A plain option shows just the kind's name; a marked one wraps that name in a further
            // text.
            const char16_t* text =
                o.value == STORE_CARD_OPTION_PLAIN
                    ? TextEncodeId(name)
                    : TextEncode(TEXT_MARKED_KIND, TEXT_PARAM_CODED1, TextEncodeId(name), 0);
            CtlDropListAddItem(list, text, e);
        }
        // With at least one entry the fill has set a valid selection. Without any, the fields stay
        // as Reset left them.
        if (m_kinds.entries)
            Apply(m_kinds.selected);
        FrameEnable(list, true);
    }

    // Selects a list entry and shows what its option needs.
    void Apply(int32_t entry) {
        const uint32_t f = FrameId();
        // Rejects -1 and stale positions, so the lookups below stay within the filled part of the
        // arrays.
        if (entry < 0 || uint32_t(entry) >= m_kinds.entries)
            return;
        // Stored before anything is shown, because Check at the end reads the kind back from
        // m_kinds.
        m_kinds.selected = entry;
        Select(f, STORE_CARD_KINDS, entry);
        const StoreCardOption& o = m_kinds.data[m_kinds.entryOption[entry]];
        const uint32_t fields = StoreCardFields(o.cardType);
        // Ties each field bit to the children that appear with it. The note is missing here, as it
        // also needs the option's value and goes through ShowNote.
        const struct {
            uint32_t field;
            uint32_t codes[3];
        } map[] = {
            {STORE_CARD_FIELD_NAME, {STORE_CARD_NAME, NONE, NONE}},
            {STORE_CARD_FIELD_NUMBER, {STORE_CARD_NUMBER, NONE, NONE}},
            {STORE_CARD_FIELD_CODE, {STORE_CARD_CODE, NONE, NONE}},
            {STORE_CARD_FIELD_EXPIRY,
             {STORE_CARD_EXPIRY_LABEL, STORE_CARD_EXPIRY_MONTH, STORE_CARD_EXPIRY_YEAR}},
            {STORE_CARD_FIELD_ISSUE, {STORE_CARD_ISSUE, NONE, NONE}},
            {STORE_CARD_FIELD_START,
             {STORE_CARD_START_LABEL, STORE_CARD_START_MONTH, STORE_CARD_START_YEAR}},
            {STORE_CARD_FIELD_NO_START_BOX, {STORE_CARD_NO_START, NONE, NONE}},
            {STORE_CARD_FIELD_IMAGE2, {STORE_CARD_IMAGE2, NONE, NONE}},
            {STORE_CARD_FIELD_BANK, {STORE_CARD_BANK_A, STORE_CARD_BANK_B, STORE_CARD_BANK_C}},
        };
        // Every mapped child is set to shown or hidden, so nothing remains from the previous kind.
        // Going from kind 8 to kind 1 hides the start date, the box, the issue number and the
        // second image.
        for (const auto& m : map)
            for (uint32_t code : m.codes)
                if (code != NONE)
                    Show(f, code, (fields & m.field) != 0);
        const bool note = (fields & STORE_CARD_FIELD_NOTE) != 0;
        ShowNote(note, o.value);
        if (const uint32_t focus = Child(f, note ? STORE_CARD_NAME : STORE_CARD_NUMBER))
            FrameSetFocus(focus);
        // A new kind changes what is required although no text has changed, so the page must hear
        // a fresh answer.
        Check();
        FrameInvalidateLayout(f);
    }

    void Check() {
        const uint32_t f = FrameId();
        // These locals must outlive the input below, which holds only the pointers their Get calls
        // return.
        const CFieldText name(f, STORE_CARD_NAME), number(f, STORE_CARD_NUMBER),
            code(f, STORE_CARD_CODE), a(f, STORE_CARD_BANK_A), b(f, STORE_CARD_BANK_B),
            c(f, STORE_CARD_BANK_C), issue(f, STORE_CARD_ISSUE);
        const StoreCardInput in = Input(name, number, code, a, b, c, issue);
        // The answer is sent even when it is the same as before; the page also uses these notices
        // as a sign that the player is active.
        FrameNotifyParent(f, STORE_CHECKOUT_NOTIFY_READY, Word(StoreCardComplete(in)), nullptr);
    }

    void Fill(StoreCheckoutRequest* r) {
        const uint32_t f = FrameId();
        // Without a record there is nothing to write, and StoreCardWrite does not check for null.
        if (!r)
            return;
        // Read again from the controls instead of being kept from the last check, so the record
        // gets what the fields hold now.
        const CFieldText name(f, STORE_CARD_NAME), number(f, STORE_CARD_NUMBER),
            code(f, STORE_CARD_CODE), a(f, STORE_CARD_BANK_A), b(f, STORE_CARD_BANK_B),
            c(f, STORE_CARD_BANK_C), issue(f, STORE_CARD_ISSUE);
        const StoreCardInput in = Input(name, number, code, a, b, c, issue);
        StoreCardWrite(in, r);
    }

    void OnNotify(const FrameNotify* n) override {
        // The no-start box reports checked and unchecked under its own ids, so it is let past the
        // test for a change.
        if (!n || (n->notifyId != NOTIFY_CHANGED && n->code != STORE_CARD_NO_START))
            return;
        const uint32_t f = FrameId();
        // The branches compare child codes by range as well as by value. The numeric order of the
        // STORE_CARD codes is therefore part of this logic, and a new child must be numbered with
        // that in mind.
        if (n->code == STORE_CARD_KINDS) {
            // The notice carries the picked entry, which Apply checks against the list before
            // using it.
            Apply(int32_t(WordOf(n->param1)));
        } else if (n->code <= STORE_CARD_ISSUE) {
            Check();
        } else if (n->code == STORE_CARD_NO_START) {
            if (n->notifyId != CTLBTN_NOTIFY_CHECKED && n->notifyId != CTLBTN_NOTIFY_UNCHECKED)
                return;
            // A checked box switches both start lists off, an unchecked one switches them on
            // again.
            const bool enable = n->notifyId == CTLBTN_NOTIFY_UNCHECKED;
            for (uint32_t code : {STORE_CARD_START_MONTH, STORE_CARD_START_YEAR})
                if (const uint32_t c = Child(f, code))
                    FrameEnable(c, enable);
            // The box waives the comparison of start and expiry, so the card can become complete
            // or incomplete by this click alone.
            Check();
        } else if (n->code >= STORE_CARD_EXPIRY_MONTH && n->code <= STORE_CARD_START_YEAR) {
            Check();
        }
    }

  private:
    void Arrange(Rect2f* m, Coord2f* measured) override {
        // Indents the whole entry by half a line before the rows are stacked.
        FrameMarginsShrink(HalfLine(FrameId()), FRAME_MARGINS_LEFT, m);
        StackRows(FrameId(), CARD_ROWS, sizeof CARD_ROWS / sizeof CARD_ROWS[0], m, measured);
    }

    StoreCardInput Input(const CFieldText& name, const CFieldText& number, const CFieldText& code,
                         const CFieldText& a, const CFieldText& b, const CFieldText& c,
                         const CFieldText& issue) const {
        const uint32_t f = FrameId();
        // Null while no kind is selected; the kind then becomes NET_SHOP_CARD_INVALID, which
        // StoreCardComplete always rejects.
        const StoreCardOption* o = StoreCardKindsSelected(m_kinds);
        StoreCardInput in{};
        in.kind = o ? o->cardType : NET_SHOP_CARD_INVALID;
        in.name = name.Get();
        in.number = number.Get();
        in.code = code.Get();
        in.bankA = a.Get();
        in.bankB = b.Get();
        in.bankC = c.Get();
        in.issue = issue.Get();
        // The lists carry their values as item data: a zero-based month and a full year. That is
        // the form StoreCardInput asks for, so nothing is converted here.
        in.expiryMonth = SelectedData(f, STORE_CARD_EXPIRY_MONTH, 0);
        in.expiryYear = SelectedData(f, STORE_CARD_EXPIRY_YEAR, 0);
        in.startMonth = SelectedData(f, STORE_CARD_START_MONTH, 0);
        in.startYear = SelectedData(f, STORE_CARD_START_YEAR, 0);
        // Stays 0 if the box does not exist. The box is asked even while hidden, so a mark set
        // under kind 8 is still reported under another kind.
        uint32_t checked = 0;
        if (const uint32_t box = Child(f, STORE_CARD_NO_START))
            FrameSendMsg(box, CTLBTN_MSG_GET_CHECKED, nullptr, &checked);
        in.noStartDate = checked != 0;
        return in;
    }

    void ShowNote(bool show, int32_t value) {
        const uint32_t note = Child(FrameId(), STORE_CARD_NOTE);
        if (!note)
            return;
        // The text is rebuilt only when it is about to be seen; hiding the note leaves the old
        // text in place.
        if (show) {
            // Enough for the longest value, "-2147483648", which takes 11 characters and a
            // terminator.
            char16_t number[16];
            StrPrintf(number, 16, u"%d", int(value));
            CtlTextSetCodedText(note, TextEncode(TEXT_KIND13_NOTE, TEXT_PARAM_LITERAL1, number, 0));
        }
        FrameShow(note, show);
    }
    static void FillMonths(uint32_t list) {
        if (!list)
            return;
        for (uint32_t month = 1; month <= 12; ++month)
            CtlDropListAddItem(list, ConstTimeGetMonthName(month, false), month - 1);
        CtlDropListSetSelection(list, 0);
    }
    static void FillYears(uint32_t list, uint32_t first, uint32_t last) {
        if (!list)
            return;
        for (uint32_t year = first; year <= last; ++year) {
            char16_t number[16];
            StrPrintf(number, 16, u"%u", unsigned(year));
            // The item data is the year itself, not its position, so a list that starts at another
            // year needs no change in its readers.
            CtlDropListAddItem(list, TextEncode(TEXT_YEAR, TEXT_PARAM_LITERAL1, number, 0), year);
        }
        CtlDropListSetSelection(list, 0);
    }

    // Holds the options and the selected entry. It must be emptied and filled together with the
    // drop list, whose item data are indexes into it.
    StoreCardKinds m_kinds{};
    uint32_t m_year = 0;
};

// ---------------------------------------------------------------------------------------------
// Address entry

constexpr EditRow ADDRESS_EDITS[] = {
    {STORE_ADDRESS_LINE1, CTL_EDIT_STYLE_ENABLE_IME, 32, 34872, true},
    {STORE_ADDRESS_LINE2, CTL_EDIT_STYLE_ENABLE_IME, 32, 1, true},
    {STORE_ADDRESS_CITY, CTL_EDIT_STYLE_ENABLE_IME, Fit(28, &Req::city), 36095, true},
    {STORE_ADDRESS_OTHER_STATE, CTL_EDIT_STYLE_ENABLE_IME, Fit(28, &Req::otherState), 40399, false},
    {STORE_ADDRESS_OTHER_COUNTRY, CTL_EDIT_STYLE_ENABLE_IME, Fit(28, &Req::otherCountry), 40399, false},
    {STORE_ADDRESS_POSTAL, 0, Fit(12, &Req::postalCode), 34887, true},
};
// The country row comes before the state row, and each "other" edit follows directly below the
// list that makes it appear.
constexpr uint32_t ADDRESS_ROWS[][3] = {
    {STORE_ADDRESS_HEADING, NONE, NONE},
    {STORE_ADDRESS_LINE1, NONE, NONE},
    {STORE_ADDRESS_LINE2, NONE, NONE},
    {STORE_ADDRESS_COUNTRY_LABEL, STORE_ADDRESS_COUNTRIES, NONE},
    {STORE_ADDRESS_OTHER_COUNTRY, NONE, NONE},
    {STORE_ADDRESS_STATE_LABEL, STORE_ADDRESS_STATES, NONE},
    {STORE_ADDRESS_OTHER_STATE, NONE, NONE},
    {STORE_ADDRESS_CITY, NONE, NONE},
    {STORE_ADDRESS_POSTAL, NONE, NONE},
};

using storeform::CountryCode;

// The address entry. It remembers the item data of the picked country and state so that the lists
// can be rebuilt in another language, but what is checked and written is read from the lists
// themselves.
class CAddressEntry : public CStoreArranged {
  public:
    void OnCreate(void* const*) override {
        const uint32_t f = FrameId();
        for (const EditRow& row : ADDRESS_EDITS)
            MakeEdit(f, row);
        if (const uint32_t heading = MakeText(f, 0, STORE_ADDRESS_HEADING, TEXT_ADDRESS_HEADING))
            FrameSetTextStyle(heading, HEADING_STYLE);
        MakeText(f, 0x8000, STORE_ADDRESS_COUNTRY_LABEL, TEXT_COUNTRY);
        MakeText(f, 0x8000, STORE_ADDRESS_STATE_LABEL, TEXT_STATE);
        storeform::MakeCountryList(f, 0x1300, STORE_ADDRESS_COUNTRIES);
        storeform::MakeStateList(f, 0x1301, STORE_ADDRESS_STATES);
        // OnLanguage depends on this registration; it rebuilds the two lists, whose item names
        // follow the language.
        FrameRegisterMsg(f, FRAME_MSG_LANGUAGE);
        // Sets the starting visibility and sends the page a first answer, so it has to follow the
        // creation of all children.
        ApplyVisibility();
    }

    void OnNotify(const FrameNotify* n) override {
        if (!n || n->notifyId != NOTIFY_CHANGED)
            return;
        const uint32_t f = FrameId();
        if (n->code == STORE_ADDRESS_COUNTRIES) {
            m_country = SelectedData(f, STORE_ADDRESS_COUNTRIES, STORE_ADDRESS_PROMPT);
            // Until this is set the country counts as null, so whatever the list shows by itself
            // does not make an address complete.
            m_countryChosen = true;
            ApplyVisibility();
        } else if (n->code == STORE_ADDRESS_STATES) {
            m_state = SelectedData(f, STORE_ADDRESS_STATES, 0);
            m_stateChosen = true;
            // The picked country decides on the state list, and the picked state on the other
            // state edit, so both branches redo the visibility.
            ApplyVisibility();
        } else if (n->code <= STORE_ADDRESS_POSTAL) {
            // Typing changes no visibility, so only the completeness is worked out again.
            Check();
        }
    }
    void OnEnable(bool enabled) override {
        // Showing the fields again also repeats the check, so the page gets a current answer once
        // the entry is usable.
        if (enabled)
            ApplyVisibility();
    }
    void OnLanguage(const FrameMsgLanguage*) override {
        const uint32_t f = FrameId();
        // The remembered value is item data rather than a position, so it still names the same
        // country if the items stand in another order afterwards.
        storeform::Rebuild(Child(f, STORE_ADDRESS_COUNTRIES), m_countryChosen, m_country,
                           storeform::FillCountries);
        storeform::Rebuild(Child(f, STORE_ADDRESS_STATES), m_stateChosen, m_state,
                           storeform::FillStates);
        FrameInvalidateLayout(f);
    }

    void Fill(StoreCheckoutRequest* r) {
        if (!r)
            return;
        const uint32_t f = FrameId();
        // The field texts have to live until StoreAddressWrite returns, as the input built from
        // them holds pointers only.
        const CFieldText line1(f, STORE_ADDRESS_LINE1), line2(f, STORE_ADDRESS_LINE2),
            city(f, STORE_ADDRESS_CITY), otherState(f, STORE_ADDRESS_OTHER_STATE),
            otherCountry(f, STORE_ADDRESS_OTHER_COUNTRY), postal(f, STORE_ADDRESS_POSTAL);
        StoreAddressWrite(Input(line1, line2, city, otherState, otherCountry, postal), r);
    }

  private:
    // The list's selection is what the record uses, chosen by the player or not.
    const char16_t* SelectedCountry() const {
        return CountryCode(SelectedData(FrameId(), STORE_ADDRESS_COUNTRIES, STORE_ADDRESS_PROMPT));
    }
    const char16_t* SelectedState() const {
        const uint32_t list = Child(FrameId(), STORE_ADDRESS_STATES);
        // An empty list gives null instead of the code for item data 0. StoreAddressWrite turns a
        // null state into "Ot".
        if (!list || !CtlDropListGetCount(list))
            return nullptr;
        return ConstStateGetCode(SelectedData(FrameId(), STORE_ADDRESS_STATES, 0));
    }
    StoreAddressInput Input(const CFieldText& line1, const CFieldText& line2, const CFieldText& city,
                            const CFieldText& otherState, const CFieldText& otherCountry,
                            const CFieldText& postal) const {
        // The country is withheld until the player has picked one. The state has no such
        // condition: the list's current item counts even if the player never touched it.
        return {line1.Get(),        line2.Get(),  city.Get(),
                otherState.Get(),   otherCountry.Get(), postal.Get(),
                m_countryChosen ? SelectedCountry() : nullptr, SelectedState()};
    }
    void ApplyVisibility() {
        const uint32_t f = FrameId();
        // Uses the same two codes as Input, so the edits shown here are the ones the check
        // demands.
        const StoreAddressShown shown =
            StoreAddressVisibility(m_countryChosen ? SelectedCountry() : nullptr, SelectedState());
        Show(f, STORE_ADDRESS_OTHER_COUNTRY, shown.otherCountry);
        Show(f, STORE_ADDRESS_STATES, shown.states);
        Show(f, STORE_ADDRESS_STATE_LABEL, shown.states);
        Show(f, STORE_ADDRESS_OTHER_STATE, shown.otherState);
        FrameInvalidateLayout(f);
        // Comes last, because the change of country or state that led here may add or drop a
        // required text.
        Check();
    }
    void Check() {
        const uint32_t f = FrameId();
        const CFieldText line1(f, STORE_ADDRESS_LINE1), line2(f, STORE_ADDRESS_LINE2),
            city(f, STORE_ADDRESS_CITY), otherState(f, STORE_ADDRESS_OTHER_STATE),
            otherCountry(f, STORE_ADDRESS_OTHER_COUNTRY), postal(f, STORE_ADDRESS_POSTAL);
        const bool complete =
            StoreAddressComplete(Input(line1, line2, city, otherState, otherCountry, postal));
        FrameNotifyParent(f, STORE_CHECKOUT_NOTIFY_READY, Word(complete), nullptr);
    }
    void Arrange(Rect2f* m, Coord2f* measured) override {
        StackRows(FrameId(), ADDRESS_ROWS, sizeof ADDRESS_ROWS / sizeof ADDRESS_ROWS[0], m,
                  measured);
    }

    // The flags tell a real pick from the starting values below, which alone could not show
    // whether the player has chosen.
    bool m_countryChosen = false, m_stateChosen = false;
    uint32_t m_country = STORE_ADDRESS_PROMPT, m_state = 0;
};

// ---------------------------------------------------------------------------------------------
// Checkout page

class CCheckout : public CStoreArranged {
  public:
    void OnCreate(void* const*) override {
        const uint32_t f = FrameId();
        // Created apart from the panels below, with its own style bits and without the added
        // StorePanelProc class.
        FrameCreate(f, 0x1300 | STORE_PANEL_STYLE_COMPACT, STORE_CHECKOUT_CHILD_CART,
                    StoreCartPanelProc, nullptr, nullptr);
        const struct {
            uint32_t code;
            FrameProc proc;
        } panels[] = {{STORE_CHECKOUT_CHILD_CARD, StoreCardEntryProc},
                      {STORE_CHECKOUT_CHILD_ADDRESS, StoreAddressEntryProc},
                      {STORE_CHECKOUT_CHILD_TOTALS, StoreTotalsProc}};
        // The three panels share one style, and each gets StorePanelProc added to its own
        // procedure. A panel that could not be created is skipped.
        for (const auto& c : panels)
            if (const uint32_t child = FrameCreate(f, 0x300, c.code, c.proc, nullptr, nullptr))
                FrameAddClass(child, StorePanelProc, 0);
        MakeText(f, 0x300, STORE_CHECKOUT_CHILD_TEXT, TEXT_CHECKOUT);
        FrameRegisterMsg(f, FRAME_MSG_APP_MSG);
        // The result of a purchase reaches StoreCheckoutProc as this message and goes to
        // PurchaseResult.
        FrameRegisterMsg(f, STORE_MSG_PURCHASE_RESULT);
        SetFlag(STORE_CHECKOUT_SUBTOTAL, false);
        // The first subtotal is asked for by timer, through the same path in OnTimer that later
        // retries take, rather than from inside the creation.
        FrameSetTimer(f, STORE_CHECKOUT_TIMER_SUBTOTAL, 0);
    }

    void OnTimer(const FrameMsgTimer* t) override {
        if (!t)
            return;
        // One timer asks for the subtotal; the other tells the parent that the player has been
        // idle.
        if (t->code == STORE_CHECKOUT_TIMER_SUBTOTAL)
            RequestSubtotal();
        else if (t->code == STORE_CHECKOUT_TIMER_IDLE)
            FrameNotifyParent(FrameId(), STORE_CHECKOUT_NOTIFY_IDLE, nullptr, nullptr);
    }

    void OnAppMsg(const FrameMsgAppMsg* msg) override {
        // App messages of every kind can arrive here, and only the subtotal belongs to this page.
        if (!msg || msg->code != STORE_APP_SUBTOTAL)
            return;
        const uint32_t f = FrameId();
        // Lives on the heap until the delete at the end, which every branch reaches. The children
        // receive pointers into it and must take what they need during the call.
        auto* s = new StoreSubtotal;
        if (!StoreSubtotalRead(msg->data, msg->bytes, s)) {
            // An answer that cannot be used is shown as a failed one; closing asks again.
            const StorePurchaseResult failed{1, 0, 0, 0, 0, 0, 0, 0, 0};
            s_procs.ErrorShow(f, STORE_CHECKOUT_CHILD_ERROR, STORE_APP_SUBTOTAL, &failed);
        } else if (s->totals.error == STORE_ERROR_NONE) {
            // Raised before the children are told, so the parent may hear that the page is ready
            // before the totals are shown.
            SetFlag(STORE_CHECKOUT_SUBTOTAL, true);
            if (const uint32_t totals = Child(f, STORE_CHECKOUT_CHILD_TOTALS))
                FrameSendMsg(totals, STORE_TOTALS_MSG_SHOW, &s->totals, nullptr);
            // The card entry takes its kinds from the first usable subtotal and ignores later ones
            // until it is reset.
            if (const uint32_t card = Child(f, STORE_CHECKOUT_CHILD_CARD))
                FrameSendMsg(card, STORE_CARD_MSG_SUBTOTAL, s, nullptr);
        } else if (s->totals.error == STORE_SUBTOTAL_NOT_READY) {
            // The server has no total yet: the page counts as not ready and the timer asks again
            // after a pause, without troubling the player.
            SetFlag(STORE_CHECKOUT_SUBTOTAL, false);
            FrameSetTimer(f, STORE_CHECKOUT_TIMER_SUBTOTAL, STORE_CHECKOUT_RETRY_SECONDS);
        } else {
            // Any other error goes to the player in a box; when it closes, OnNotify asks for the
            // subtotal again.
            s_procs.ErrorShow(f, STORE_CHECKOUT_CHILD_ERROR, STORE_APP_SUBTOTAL, &s->totals);
        }
        delete s;
    }

    void OnNotify(const FrameNotify* n) override {
        if (!n)
            return;
        if (n->code == STORE_CHECKOUT_CHILD_ERROR) {
            // The box answers 6 (confirmed) or 7 (declined) as it closes; either way the
            // player has closed it, so the subtotal is asked for again.
            if (n->notifyId == STORE_CHECKOUT_NOTIFY_READY ||
                n->notifyId == STORE_CHECKOUT_NOTIFY_IDLE)
                RequestSubtotal();
            // The box's answers share their numbers with this page's own notices, so its code is
            // handled first and never reaches the tests below.
            return;
        }
        if (n->notifyId != STORE_CHECKOUT_NOTIFY_READY)
            return;
        if (n->code == STORE_CHECKOUT_CHILD_CARD || n->code == STORE_CHECKOUT_CHILD_ADDRESS) {
            // The sender's code picks the flag and the parameter gives its new value, so an entry
            // can withdraw its readiness as well as report it.
            SetFlag(n->code == STORE_CHECKOUT_CHILD_CARD ? STORE_CHECKOUT_CARD
                                                         : STORE_CHECKOUT_ADDRESS,
                    WordOf(n->param1) != 0);
            // Set on each answer from an entry, changed or not, so typing alone keeps pushing the
            // idle notice back.
            FrameSetTimer(FrameId(), STORE_CHECKOUT_TIMER_IDLE, STORE_CHECKOUT_IDLE_SECONDS);
        }
    }

    void CartChanged() {
        // The shown total no longer fits the cart, so the page stops being ready at once, before
        // the new request has even gone out.
        SetFlag(STORE_CHECKOUT_SUBTOTAL, false);
        // Waiting instead of asking straight away leaves time for further changes to the cart. The
        // quantity flag is brought up to date by the same later request.
        FrameSetTimer(FrameId(), STORE_CHECKOUT_TIMER_SUBTOTAL, STORE_CHECKOUT_RETRY_SECONDS);
    }

    void PurchaseResult(bool success) {
        const uint32_t f = FrameId();
        // Undoes the lock that Fill put on the cart; needed after a failure too, so the player can
        // change the order.
        if (const uint32_t cart = Child(f, STORE_CHECKOUT_CHILD_CART))
            FrameEnable(cart, true);
        // A failed purchase keeps the card data, so the player can correct it and try again.
        if (!success)
            return;
        if (const uint32_t card = Child(f, STORE_CHECKOUT_CHILD_CARD))
            FrameSendMsg(card, STORE_CARD_MSG_RESET, nullptr, nullptr);
        // Cleared here directly, after the message has emptied the card entry. Clearing the
        // quantity flag as well keeps the page from becoming ready again before the cart has been
        // looked at anew.
        SetFlag(STORE_CHECKOUT_CARD, false);
        SetFlag(STORE_CHECKOUT_QUANTITIES, false);
    }

    void Fill(StoreCheckoutRequest* r) {
        const uint32_t f = FrameId();
        const StoreCart* cart = StoreGetCart();
        if (!r)
            return;
        auto* items = new StoreCheckoutItems;
        // Entries of quantity 0 are kept here, unlike in RequestSubtotal. The quantity flag is on
        // only when a collection found none.
        if (cart && StoreCheckoutCollect(*cart, false, items)) {
            r->itemCount = items->count;
            std::copy(items->productIds, items->productIds + items->count, r->productIds);
            std::copy(items->quantities, items->quantities + items->count, r->quantities);
        } else {
            // No cart, or one past the record's room: the store refuses to send it.
            r->itemCount = STORE_CHECKOUT_ITEMS + 1;
        }
        delete items;
        // The entries write into the same record by message, so each one's part is complete when
        // its call returns. The order of the two does not matter, as they fill different fields.
        if (const uint32_t card = Child(f, STORE_CHECKOUT_CHILD_CARD))
            FrameSendMsg(card, STORE_CARD_MSG_FILL, r, nullptr);
        if (const uint32_t address = Child(f, STORE_CHECKOUT_CHILD_ADDRESS))
            FrameSendMsg(address, STORE_ADDRESS_MSG_FILL, r, nullptr);
        // Locks the cart so that its contents cannot drift from the record while the purchase is
        // under way; PurchaseResult unlocks it.
        if (const uint32_t list = Child(f, STORE_CHECKOUT_CHILD_CART))
            FrameEnable(list, false);
        FrameSetTimer(f, STORE_CHECKOUT_TIMER_IDLE, STORE_CHECKOUT_IDLE_SECONDS);
    }

    uint32_t Flags() const { return m_flags; }

  private:
    void SetFlag(uint32_t flag, bool on) {
        const uint32_t flags = on ? m_flags | flag : m_flags & ~flag;
        // No notice is sent when nothing changes, so repeated answers from the entries do not
        // reach the parent.
        if (flags == m_flags)
            return;
        m_flags = flags;
        // Sent at each change of a flag, with 1 only when all four are on. Going from 0x7 to 0xF
        // sends 1, and losing the subtotal flag after that gives 0xB and sends 0.
        FrameNotifyParent(FrameId(), STORE_CHECKOUT_NOTIFY_READY,
                          Word(m_flags == STORE_CHECKOUT_READY), nullptr);
    }

    void RequestSubtotal() {
        const uint32_t f = FrameId();
        const StoreCart* cart = StoreGetCart();
        auto* items = new StoreCheckoutItems;
        // Without a cart the list is never filled in. The tests of listed below come first for
        // that reason, as count and allCounted then hold no value.
        const bool listed = cart && StoreCheckoutCollect(*cart, true, items);
        // Set before the request, so a cart with an uncounted entry blocks the purchase even
        // though the rest of it still gets a total.
        SetFlag(STORE_CHECKOUT_QUANTITIES, listed && items->allCounted);
        if (listed && items->count) {
            // The answer comes later, as the app message OnAppMsg handles. The arrays are freed
            // right after this call, so the receiver has to be done with them when it returns.
            s_procs.RequestSubtotal(items->count, items->productIds, items->quantities);
        } else if (const uint32_t totals = Child(f, STORE_CHECKOUT_CHILD_TOTALS)) {
            // With nothing to price no request is sent; the totals panel gets zeros in the cart's
            // currency, so an old amount does not stay on show.
            StorePurchaseResult empty{};
            empty.currency = cart ? cart->Currency() : 0;
            FrameSendMsg(totals, STORE_TOTALS_MSG_SHOW, &empty, nullptr);
        }
        delete items;
    }

    void Arrange(Rect2f* m, Coord2f* measured) override {
        const uint32_t f = FrameId();
        const float h = FrameGetTextHeight(f);
        // Two equal columns with one text line between them: a width of 400 and a line of 20 give
        // 190 each. The maximum keeps a very narrow page from giving a negative width.
        const float half = std::max((m->x1 - m->x0 - h) / 2, 0.0f);
        const uint32_t card = Child(f, STORE_CHECKOUT_CHILD_CARD);
        const uint32_t address = Child(f, STORE_CHECKOUT_CHILD_ADDRESS);
        float tall = 0;
        // Both entries get the height of the taller one, so their panels end level.
        for (uint32_t c : {card, address})
            if (c)
                tall = std::max(tall, FrameMeasure(c, Coord2f{half, 0}).y);
        FrameMarginsParams p{};
        p.inputMask = 0x9; // the given width and height
        p.inputDims = Coord2f{half, tall};
        // The entries are placed only in the layout pass. Neither call uses up room, so they can
        // share the bottom edge, one at each side.
        if (!measured) {
            if (card)
                FrameLayoutInMargins(card, FRAME_MARGINS_BOTTOM | FRAME_MARGINS_LEFT, m, &p);
            if (address)
                FrameLayoutInMargins(address, FRAME_MARGINS_BOTTOM | FRAME_MARGINS_RIGHT, m, &p);
        }
        // Takes the room of the two entries once, for both passes, plus one line as a gap above
        // them.
        Take(tall + h, FRAME_MARGINS_BOTTOM, m, measured);
        // Runs the same placement for both passes: it measures when measured is given and lays out
        // otherwise. The steps below must keep their order, since each one shrinks what is left in
        // m for the next.
        const auto place = [&](uint32_t code, uint32_t flags) {
            const uint32_t c = Child(f, code);
            if (!c)
                return;
            if (measured)
                FrameMeasureInMargins(c, flags, m, measured, nullptr);
            else
                FrameLayoutInMargins(c, flags, m, nullptr);
        };
        place(STORE_CHECKOUT_CHILD_TEXT,
              FRAME_MARGINS_BOTTOM | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_HEIGHT);
        Take(h, FRAME_MARGINS_BOTTOM, m, measured);
        // Uses up width rather than height, so the cart can stand beside the totals.
        place(STORE_CHECKOUT_CHILD_TOTALS,
              FRAME_MARGINS_BOTTOM | FRAME_MARGINS_RIGHT | FRAME_MARGINS_CONSUME_WIDTH);
        Take(h, FRAME_MARGINS_RIGHT, m, measured);
        // Last, because it fills whatever the other parts have left over.
        place(STORE_CHECKOUT_CHILD_CART, FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT |
                                             FRAME_MARGINS_LEFT | FRAME_MARGINS_TOP);
    }

    // The STORE_CHECKOUT bits that are met so far. Change them through SetFlag only, or the parent
    // will not hear of it.
    uint32_t m_flags = 0;
};

// ---------------------------------------------------------------------------------------------
// Confirmation page

constexpr uint32_t TEXT_ORDER = 34894, TEXT_CONTINUE = 38394, TEXT_DONE = 38393;

// The confirmation page: shows the order number and totals of a purchase and turns its two buttons
// into notices for the parent.
class CConfirm : public CStoreArranged {
  public:
    // The text and totals are created empty; Show fills them in when the result arrives by
    // message.
    void OnCreate(void* const*) override {
        const uint32_t f = FrameId();
        FrameCreate(f, 0, STORE_CONFIRM_TEXT, CtlTextProc, nullptr, nullptr);
        FrameCreate(f, 0, STORE_CONFIRM_TOTALS, StoreTotalsProc, nullptr, nullptr);
        FrameCreate(f, 0x20300, STORE_CONFIRM_CONTINUE, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_CONTINUE)), nullptr);
        FrameCreate(f, 0x20300, STORE_CONFIRM_DONE, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_DONE)), nullptr);
    }
    void Show(const StorePurchaseResult* r) {
        const uint32_t f = FrameId();
        if (!r)
            return;
        if (const uint32_t text = Child(f, STORE_CONFIRM_TEXT)) {
            char16_t order[16];
            StrPrintf(order, 16, u"%d", int(r->order));
            CtlTextSetCodedText(text, TextEncode(TEXT_ORDER, TEXT_PARAM_LITERAL1, order, 0));
        }
        // The message parameter is a plain void pointer, so const has to be cast away to pass the
        // record.
        if (const uint32_t totals = Child(f, STORE_CONFIRM_TOTALS))
            FrameSendMsg(totals, STORE_TOTALS_MSG_SHOW, const_cast<StorePurchaseResult*>(r),
                         nullptr);
        // The new text and totals may need other sizes than the empty ones the page was arranged
        // with.
        FrameInvalidateLayout(f);
    }
    void OnNotify(const FrameNotify* n) override {
        // Other notices from the children are dropped here, so the sound plays only for a click on
        // one of the two buttons.
        if (!n || n->notifyId != CTLBTN_NOTIFY_CLICK)
            return;
        if (n->code != STORE_CONFIRM_CONTINUE && n->code != STORE_CONFIRM_DONE)
            return;
        StorePlaySound();
        // The parent sees a meaning instead of a button code, so the buttons can be renumbered
        // without touching it.
        FrameNotifyParent(FrameId(),
                          n->code == STORE_CONFIRM_CONTINUE ? STORE_CONFIRM_NOTIFY_CONTINUE
                                                            : STORE_CONFIRM_NOTIFY_DONE,
                          nullptr, nullptr);
    }

  private:
    // Stacks the text and the totals from the top, then puts the two buttons side by side around
    // the centre.
    void Arrange(Rect2f* m, Coord2f* measured) override {
        const uint32_t f = FrameId();
        const float h = FrameGetTextHeight(f);
        Take(h / 2, FRAME_MARGINS_TOP, m, measured);
        for (uint32_t code : {STORE_CONFIRM_TEXT, STORE_CONFIRM_TOTALS}) {
            if (const uint32_t c = Child(f, code)) {
                const uint32_t flags =
                    FRAME_MARGINS_TOP | FRAME_MARGINS_CENTER | FRAME_MARGINS_CONSUME_HEIGHT;
                if (measured)
                    FrameMeasureInMargins(c, flags, m, measured, nullptr);
                else
                    FrameLayoutInMargins(c, flags, m, nullptr);
            }
            // The gap of two lines is taken even if the child above it does not exist.
            Take(2 * h, FRAME_MARGINS_TOP, m, measured);
        }
        const uint32_t left = Child(f, STORE_CONFIRM_CONTINUE);
        const uint32_t right = Child(f, STORE_CONFIRM_DONE);
        const float centre = (m->x0 + m->x1) / 2;
        float tall = 0;
        if (left) {
            // Works on a copy, so narrowing it for this button leaves m whole for the other.
            Rect2f r = *m;
            // Each button stays half a line from the centre. On a width of 400 with a line of 20,
            // the left one ends at 190 and the right one starts at 210. The limit keeps the
            // rectangle from turning inside out on a narrow page.
            r.x1 = std::max(centre - h / 2, r.x0);
            tall = std::max(tall, FrameMeasure(left, Coord2f{r.x1 - r.x0, 0}).y);
            if (!measured)
                FrameLayoutInMargins(left, FRAME_MARGINS_TOP | FRAME_MARGINS_RIGHT, &r, nullptr);
        }
        if (right) {
            Rect2f r = *m;
            r.x0 = std::min(centre + h / 2, r.x1);
            if (!measured)
                FrameLayoutInMargins(right, FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT, &r, nullptr);
        }
        if (measured)
            measured->y += tall + 2 * h; // the room below the buttons
    }
};

// Null when the frame has no object behind it, so a message that comes too early or too late is
// ignored. The cast is unchecked: T must be the class that the calling procedure passes to
// UiCtlProc.
template <class T> T* Instance(const FrameMsgHdr* hdr) {
    return hdr->param && *hdr->param ? static_cast<T*>(CUiCtl::GetInstance(hdr)) : nullptr;
}

} // namespace storecheckoutpage

// The table is copied, so the caller's own may go away afterwards. Null brings the defaults back.
// A replacement has to fill in every member, as the calls do not test for null.
void StoreCheckoutInstall(const StoreCheckoutProcs* procs) {
    storecheckoutpage::s_procs = procs ? *procs : storecheckoutpage::DEFAULTS;
}

int StoreCardEntryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace storecheckoutpage;
    // The entry's own messages are answered here and everything else goes to UiCtlProc, which also
    // serves the creation of the object.
    switch (hdr->msgId) {
    case STORE_CARD_MSG_RESET:
        if (CCardEntry* e = Instance<CCardEntry>(hdr))
            e->Reset();
        return 0;
    case STORE_CARD_MSG_FILL:
        // The record may come in either parameter; the first one that is not null is used, and
        // Fill copes with both being null.
        if (CCardEntry* e = Instance<CCardEntry>(hdr))
            e->Fill(static_cast<StoreCheckoutRequest*>(p1 ? p1 : p2));
        return 0;
    case STORE_CARD_MSG_SUBTOTAL:
        if (CCardEntry* e = Instance<CCardEntry>(hdr))
            e->FillKinds(static_cast<const StoreSubtotal*>(p1 ? p1 : p2));
        return 0;
    default:
        return UiCtlProc<CCardEntry>(hdr, p1, p2);
    }
}

int StoreAddressEntryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace storecheckoutpage;
    // Only the fill message is special to this entry; the page sends it with the same record the
    // card entry has just written to.
    if (hdr->msgId == STORE_ADDRESS_MSG_FILL) {
        if (CAddressEntry* e = Instance<CAddressEntry>(hdr))
            e->Fill(static_cast<StoreCheckoutRequest*>(p1 ? p1 : p2));
        return 0;
    }
    return UiCtlProc<CAddressEntry>(hdr, p1, p2);
}

// Routes the page's own messages to its object. They return 0 whether or not an object was there
// to take them, so the sender cannot tell the difference.
int StoreCheckoutProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace storecheckoutpage;
    switch (hdr->msgId) {
    case STORE_CHECKOUT_MSG_FILL:
        if (CCheckout* c = Instance<CCheckout>(hdr))
            c->Fill(static_cast<StoreCheckoutRequest*>(p2 ? p2 : p1));
        return 0;
    case STORE_CHECKOUT_MSG_CART_CHANGED:
        if (CCheckout* c = Instance<CCheckout>(hdr))
            c->CartChanged();
        return 0;
    // Here p1 is a number carried in a pointer, nonzero for success, and is never followed as an
    // address.
    case STORE_MSG_PURCHASE_RESULT:
        if (CCheckout* c = Instance<CCheckout>(hdr))
            c->PurchaseResult(WordOf(p1) != 0);
        return 0;
    default:
        return UiCtlProc<CCheckout>(hdr, p1, p2);
    }
}

int StoreConfirmProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace storecheckoutpage;
    // Shows a purchase result. The record is needed only during the call, because Show formats the
    // order number at once and keeps no pointer.
    if (hdr->msgId == STORE_CONFIRM_MSG_SHOW) {
        if (CConfirm* c = Instance<CConfirm>(hdr))
            c->Show(static_cast<const StorePurchaseResult*>(p2 ? p2 : p1));
        return 0;
    }
    return UiCtlProc<CConfirm>(hdr, p1, p2);
}
