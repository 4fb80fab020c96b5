/*
 * Runs a district picker in two forms: a compact drop list, and a dialog with region, language and
 * district lists that the drop list opens as its child. Both take their value through
 * UI_DISTRICT_MSG_SET and request district counts when a district list is opened without fresh
 * ones. The compact control reports a choice to its parent or, with the travel style, broadcasts a
 * travel request. Its wait bits keep the list disabled until the dialog, counts, confirmation or
 * travel is finished. The free functions at the end pack list entries into 32 bits and map between
 * territories, regions and shown languages.
 */
#include "ui/controls/uictldistrict.h"

#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "controls/ctlbutton.h"
#include "controls/ctldropdown.h"
#include "controls/dialog/dlgmsg.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "net/gamelib/gmterritory.h"
#include "const/const.h"
#include "text/lang/langtable.h"
#include "game/mission/mscliapi.h"
#include "net/cli/gcaccount.h"
#include "game/party/pycliparty.h"
#include "pref/pref.h"
#include "ui/account/msgdlgbtn.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictldlg.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictllist.h"
#include "ui/root/uidistrictcounts.h"
#include "ui/root/uilang.h"
#include "ui/root/uistate.h"

#include <algorithm>

namespace {
namespace uictldistrict {

// ---- Services ----

int32_t HomeTerritory() {
    return int32_t(GcGetHomeTerritory());
}
int32_t Territory() {
    return int32_t(GcGetTerritory());
}
uint32_t TextLanguage() {
    return UiLanguageGet(0);
}
// A mission number outside the table, or one without client data, gives type 0, so the comparison
// with MISSION_TYPE_INTERNATIONAL in Rebuild fails.
uint32_t MissionType(uint32_t mission) {
    const ConstMissionClientData* data = mission < MISSIONS ? ConstMissionGet(mission) : nullptr;
    return data ? data->mapType : 0;
}
constexpr UiDistrictProcs s_defaults = {
    .GcGetHomeTerritory = HomeTerritory,
    .GcGetTerritory = Territory,
    .UiLanguageGetText = TextLanguage,
    .ConstMissionType = MissionType,
    .PrefGetValue = PrefGetValue,
    .MissionCliGetMissionId = MissionCliGetMissionId,
    .MissionCliGetLanguage = MissionCliGetLanguage,
    .MissionCliGetDistrict = MissionCliGetDistrict,
    .LangGetNameTextId = LangGetNameTextId,
};
// Both controls read these services through Svc(), so a table given to UiCtlDistrictInstall
// affects the compact list and the dialog alike.
constinit CUpcall<UiDistrictProcs> s_procs(&s_defaults);
const UiDistrictProcs& Svc() {
    return s_procs.Get();
}

// ---- Constants ----

constexpr UiDistrict NO_DISTRICT = {UI_DISTRICT_MISSION_NONE, UI_DISTRICT_TERRITORY_NONE,
                                    UI_DISTRICT_LANGUAGE_NONE, UI_DISTRICT_INSTANCE_NONE};
constexpr uint32_t LIST_STYLES = 0x300;
constexpr float LIST_DROP_SIZE = 150;
constexpr uint32_t DIALOG_STYLES = 0x10;
constexpr uint32_t DIALOG_STYLE_TRAVEL = 0x1000;
constexpr uint32_t DIALOG_BASE_STYLE = 0x20;
constexpr uint32_t CONFIRM_STYLES = 0x254000;
constexpr uint32_t CONFIRM_BTN_STYLES = 0x24300;
constexpr uint32_t CANCEL_BTN_STYLES = 0x22300;
constexpr uint32_t BTN_CLASS_FLAGS = 2;
constexpr uint32_t MISSION_TYPE_INTERNATIONAL = 19;
constexpr uint32_t PREF_LAST_LANGUAGE = 5;
constexpr uint32_t PREF_LAST_TERRITORY = 6;
constexpr uint32_t MAX_INSTANCE = 0xFFF; // what an entry's data can carry
// Highest language number accepted from the preferences; Rebuild tests it before the value reaches
// the district language tables.
constexpr uint32_t MAX_LANGUAGE_PICK = 10;

enum : uint32_t {
    TEXT_ENTRY = 68159,
    TEXT_LABEL = 68160,
    TEXT_ANY = 68155,
    TEXT_NUMBER = 68157,
    TEXT_MORE = 68165,
    TEXT_INTERNATIONAL_LANGUAGE = 3,
    TEXT_CONFIRM = 1144,
    TEXT_YES = 25,
    TEXT_NO = 26,
    TEXT_DLG_TRAVEL = 687,
    TEXT_DLG_OK = 35,
    TEXT_DLG_CANCEL = 24,
};
// Indexed by the result of UiDistrictRegionOf. Regions 1, 2 and 3 share one text, so the name
// alone does not tell them apart. The assertion keeps the table as long as the range of valid
// regions.
constexpr uint32_t REGION_NAMES[] = {68161, 68162, 68162, 68162, 68163, 68164};
static_assert(std::size(REGION_NAMES) == UI_DISTRICT_REGION_NONE);
// Must stay equal to what UiDistrictRegionOf returns for the international territory.
constexpr uint32_t INTERNATIONAL_REGION = 5;
// Territories in the order the list and the dialog offer them.
constexpr int32_t SEARCH_ORDER[] = {0, 2, 1, 4, 3, 6, 5, UI_DISTRICT_TERRITORY_INTERNATIONAL};
// The order of the rows in the dialog's region list. A region left out here would not be offered,
// even when FillRegions marks it.
constexpr uint32_t REGION_ORDER[] = {0, 4, 3, 1, 2, 5};

// UI messages the compact control listens to.
constexpr uint32_t UI_MSG_TRAVEL_ENDED[] = {UI_MSG_TRAVEL_CANCELLED, UI_MSG_PARTY_NOTICE,
                                            UI_MSG_PARTY_READY};

// For these two homes Rebuild adds no international row and FillRegions leaves the international
// region out.
bool HomeIsSeparate(int32_t home) {
    return home == 5 || home == 6;
}
// The international territory is not compared with home itself: it counts as reachable when home
// is in the group of TERRITORY_DEFAULT_GROUP.
bool InHomeGroup(int32_t territory, int32_t home) {
    if (territory == UI_DISTRICT_TERRITORY_INTERNATIONAL)
        return TerritorySameGroup(home, TERRITORY_DEFAULT_GROUP);
    return TerritorySameGroup(territory, home);
}

// The unpacked form of a compact list row's 32-bit data.
struct Entry {
    int32_t territory;
    int32_t language;
    uint32_t kind;
    uint32_t instance;
};
// Reverses UiDistrictEntryData. The int8_t casts restore the sign: a territory of -2 is packed as
// 0xFE and comes back as -2, where a plain shift would give 254.
Entry Decode(uint32_t data) {
    return {int32_t(int8_t(data >> 24)), int32_t(int8_t(data >> 16)), (data >> 12) & 0xF,
            data & MAX_INSTANCE};
}

// The district count of a language, 0 when the counts are not known.
uint32_t KnownCount(uint32_t mission, int32_t territory, int32_t language) {
    // The sign test must come before the cast and the range test, since both protect the index
    // passed to DistrictCountsGetCount.
    if (DistrictCountsGetState(mission, territory) == DISTRICT_COUNTS_NONE || language < 0 ||
        uint32_t(language) >= DISTRICT_COUNT_LANGUAGES)
        return 0;
    return DistrictCountsGetCount(mission, territory, uint32_t(language));
}
// The numbered districts to offer: the known count, at least 1, at most what an entry holds.
uint32_t DistrictsToOffer(uint32_t mission, int32_t territory, int32_t language) {
    // Unknown counts and a known count of 0 both give 1, a count of 3 gives 3, and 5000 is cut to
    // 4095.
    return std::clamp(KnownCount(mission, territory, language), 1u, MAX_INSTANCE);
}
// Values above 4095 do not count as numbers because the entry data has 12 bits for them and would
// cut off the rest.
bool IsNumber(uint32_t instance) {
    return instance != UI_DISTRICT_INSTANCE_ANY && instance <= MAX_INSTANCE;
}
// What is sent on: "any district" when the counts are known and give none for the language.
UiDistrict Outgoing(UiDistrict d) {
    // KnownCount answers 0 for unknown counts too, so the state is tested separately. Without
    // counts the chosen number is sent on unchanged.
    if (DistrictCountsGetState(d.mission, d.territory) != DISTRICT_COUNTS_NONE &&
        KnownCount(d.mission, d.territory, d.language) == 0)
        d.instance = UI_DISTRICT_INSTANCE_ANY;
    return d;
}

// The region must be below UI_DISTRICT_REGION_NONE, as the table is indexed without a check; Label
// and FillRegions see to that.
const char16_t* RegionName(uint32_t region) {
    return TextEncodeId(REGION_NAMES[region]);
}
// Builds the place part of a row: the "any" text for a territory without a region, the region's
// name alone for international, otherwise region and language names together.
const char16_t* Label(int32_t territory, int32_t language) {
    const uint32_t region = UiDistrictRegionOf(territory);
    if (region == UI_DISTRICT_REGION_NONE)
        return TextEncodeId(TEXT_ANY);
    if (region == INTERNATIONAL_REGION)
        return RegionName(region);
    // Some territories show a fixed language whatever the district language is: territory 3 with
    // district language 0 is labelled with language 6.
    const int32_t shown = UiDistrictTerritoryLanguage(territory, language);
    const uint32_t name = shown >= 0 ? Svc().LangGetNameTextId(uint32_t(shown)) : 0;
    return TextEncode(TEXT_LABEL, TEXT_PARAM_CODED1, RegionName(region), TEXT_PARAM_CODED1 + 1,
                      TextEncodeId(name), 0);
}
// Nests the label and either "any" or the district number as two coded parameters of one text.
const char16_t* EntryText(int32_t territory, int32_t language, uint32_t instance) {
    const char16_t* detail = instance == UI_DISTRICT_INSTANCE_ANY
                                 ? TextEncodeId(TEXT_ANY)
                                 : TextEncode(TEXT_NUMBER, TEXT_PARAM_NUM1, instance, 0);
    return TextEncode(TEXT_ENTRY, TEXT_PARAM_CODED1, Label(territory, language),
                      TEXT_PARAM_CODED1 + 1, detail, 0);
}

// ---- The compact control ----

class CDistrict : public CUiCtl {
  public:
    // The frame receives the broadcast messages registered here, and UiCtlDistrictProc passes on
    // those that IsListenedTo accepts, so a new message needs both. The list stays empty until
    // SetCurrent brings a value that differs from NO_DISTRICT.
    void OnCreate(void* const*) override {
        const uint32_t list = FrameCreate(FrameId(), LIST_STYLES, UI_DISTRICT_CHILD_LIST,
                                          UiCtlDropListProc, nullptr, nullptr);
        CtlDropListSetMaxHeight(list, &LIST_DROP_SIZE);
        for (uint32_t msg : UI_MSG_TRAVEL_ENDED)
            FrameRegisterMsg(FrameId(), msg);
        FrameRegisterMsg(FrameId(), UI_MSG_DISTRICT_COUNTS);
        UpdateEnabled();
    }
    // The argument is not needed, since UpdateEnabled asks the frame for its state and combines it
    // with the waits.
    void OnEnable(bool) override { UpdateEnabled(); }
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (const uint32_t list = List())
            FrameSetRect(list, Coord2f{0, 0}, m->clientSize);
    }
    // The control is its drop list: a line of text inside the list's skin.
    void OnMeasure(const FrameMsgMeasure* m) override {
        const uint32_t list = List();
        *m->result = list ? FrameMeasure(list, Coord2f{m->w, m->h}) : Coord2f{0, 0};
        // Only the width is replaced; the height measured for the list stays.
        if (FrameTestStyles(FrameId(), UI_DISTRICT_STYLE_FULL_WIDTH))
            m->result->x = m->w;
    }
    void OnNotify(const FrameNotify* n) override {
        switch (n->code) {
        case UI_DISTRICT_CHILD_LIST:
            if (n->notifyId == CTL_DROPLIST_NOTIFY_SELECTION)
                OnChoose(CtlDropListSelectionOf(n->param1));
            else if (n->notifyId == CTL_DROPLIST_NOTIFY_OPENED)
                OnOpened();
            break;
        case UI_DISTRICT_CHILD_SELECTION_DIALOG:
            OnDialog(n->notifyId, static_cast<const UiDistrict*>(n->param1));
            break;
        case UI_DISTRICT_CHILD_CONFIRMATION:
            if (n->notifyId == DLG_MSG_NOTIFY_YES) {
                // The confirm bit is cleared before Travel sets its own, so that the travel bit is
                // the one that remains.
                ClearWait(UI_DISTRICT_WAIT_CONFIRM);
                // m_shown still holds the choice made in OnChoose: the list is disabled during the
                // question, and SetCurrent does not replace m_shown while a wait is pending.
                Travel(m_shown);
            } else if (n->notifyId == DLG_MSG_NOTIFY_NO) {
                ClearWait(UI_DISTRICT_WAIT_CONFIRM);
                Show(m_current);
            }
            break;
        default:
            break;
        }
    }

    // Takes the owner's value. An equal value returns early, which leaves an open list and a
    // pending choice undisturbed.
    void SetCurrent(const UiDistrict& d) {
        if (d == m_current)
            return;
        m_current = d;
        // The list is closed first because Rebuild empties and refills it.
        CtlDropListClose(List());
        Rebuild();
        // During a wait m_shown is the choice still being decided, so it is kept; the handlers
        // that end the wait use it or go back to m_current.
        if (m_wait == 0 && !(m_shown == m_current))
            Show(m_current);
    }
    // Handles the counts reply and the messages that end a travel attempt. Without the matching
    // wait bit a message changes nothing.
    void OnUiMsg(uint32_t msg, const void* p1) {
        if (msg == UI_MSG_DISTRICT_COUNTS) {
            const auto* counts = static_cast<const UiMsgDistrictCounts*>(p1);
            // The dialog requests counts as well, so a reply is used only when this control waits
            // for one and it names the current mission and territory.
            if (!counts || !(m_wait & UI_DISTRICT_WAIT_COUNTS) ||
                counts->mission != m_current.mission || counts->territory != m_current.territory)
                return;
            // Clearing the wait enables the list again, Rebuild fills in the new count, and then
            // the list that OnOpened closed is opened for the user.
            ClearWait(UI_DISTRICT_WAIT_COUNTS);
            Rebuild();
            CtlDropListOpen(List());
            return;
        }
        if (msg == UI_MSG_PARTY_READY) {
            const auto* words = static_cast<const uintptr_t*>(p1);
            // A party ready message ends the wait only when its first word is 0; the other
            // messages are not tested for content.
            if (!words || words[0] != 0)
                return;
        }
        // Without this test an unrelated party message would throw away a choice shown in the
        // list.
        if (!(m_wait & UI_DISTRICT_WAIT_TRAVEL))
            return;
        ClearWait(UI_DISTRICT_WAIT_TRAVEL);
        // When travel ends this way the list goes back from the requested district to the current
        // one.
        Show(m_current);
    }

  private:
    uint32_t List() const { return FrameGetChild(FrameId(), UI_DISTRICT_CHILD_LIST); }

    // The bits are independent reasons to wait; the list is usable again when the last one is
    // cleared.
    void SetWait(uint32_t bit) {
        m_wait |= bit;
        UpdateEnabled();
    }
    void ClearWait(uint32_t bit) {
        m_wait &= ~bit;
        UpdateEnabled();
    }
    // Call this after a change to m_wait or to the frame's own enabled state, since the list's
    // state is derived from both.
    void UpdateEnabled() {
        if (const uint32_t list = List())
            FrameEnable(list, FrameIsEnabled(FrameId()) && m_wait == 0);
    }

    void Add(const char16_t* text, int32_t territory, int32_t language, uint32_t kind,
             uint32_t instance) {
        CtlDropListAddItem(List(), text, UiDistrictEntryData(territory, language, kind, instance));
    }
    // The row stores instance 0 although its text says "any"; OnChoose recognises it by its kind
    // and puts in UI_DISTRICT_INSTANCE_ANY.
    void AddLanguage(int32_t territory, int32_t language) {
        Add(EntryText(territory, language, UI_DISTRICT_INSTANCE_ANY), territory, language,
            UI_DISTRICT_ENTRY_LANGUAGE, 0);
    }
    void AddNumber(int32_t territory, int32_t language, uint32_t instance) {
        Add(EntryText(territory, language, instance), territory, language, UI_DISTRICT_ENTRY_NUMBER,
            instance);
    }

    // The index of the last entry that matches, -1 for none.
    int32_t FindEntry(const Entry& want) const {
        const uint32_t list = List();
        // The count is made signed so that an empty list ends the loop at once. Duplicates are
        // possible, for instance when the shown language is also offered as the text language, and
        // searching backwards picks the later one.
        for (int32_t i = int32_t(CtlDropListGetCount(list)); i-- > 0;) {
            const Entry e = Decode(CtlDropListGetItemData(list, i));
            if (e.kind != want.kind)
                continue;
            // The kind alone identifies the dialog row; its territory and language are
            // placeholders.
            if (e.kind == UI_DISTRICT_ENTRY_DIALOG)
                return i;
            if (e.territory != want.territory || e.language != want.language)
                continue;
            // A language row stands for any district, so its instance is not compared.
            if (e.kind == UI_DISTRICT_ENTRY_LANGUAGE || e.instance == want.instance)
                return i;
        }
        return -1;
    }
    // Gives the row to look for. Anything that is not a number, such as "any" or none, becomes the
    // language row of the same place.
    static Entry EntryOf(const UiDistrict& d) {
        return IsNumber(d.instance)
                   ? Entry{d.territory, d.language, UI_DISTRICT_ENTRY_NUMBER, d.instance}
                   : Entry{d.territory, d.language, UI_DISTRICT_ENTRY_LANGUAGE, 0};
    }
    // Falls back from the wanted row to the current district's row and then to the first row, so a
    // filled list has a selection. An empty list gets index -1.
    void SelectEntry(const Entry& want) {
        int32_t index = FindEntry(want);
        if (index < 0)
            index = FindEntry(EntryOf(m_current));
        if (index < 0 && CtlDropListGetCount(List()) > 0)
            index = 0;
        CtlDropListSetSelection(List(), index);
    }

    // Refills the list in a fixed order: the current language, its numbered districts, the shown
    // choice if still missing, other languages, a place in another territory, and the row that
    // opens the dialog. The selection is kept by content, because indexes move when rows are added
    // or dropped.
    void Rebuild() {
        const uint32_t list = List();
        if (!list)
            return;
        const UiDistrict& c = m_current;
        const UiDistrict& s = m_shown;
        const int32_t home = Svc().GcGetHomeTerritory();
        const uint32_t textLanguage = Svc().UiLanguageGetText();
        // Must be read before the list is cleared, since the selected row's data goes with it.
        const int32_t selected = CtlDropListGetSelection(list);
        const bool remembered = selected >= 0;
        const Entry previous =
            remembered ? Decode(CtlDropListGetItemData(list, selected)) : Entry{};
        FrameSendMsg(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);

        AddLanguage(c.territory, c.language);
        const uint32_t n = DistrictsToOffer(c.mission, c.territory, c.language);
        for (uint32_t i = 1; i <= n; ++i)
            AddNumber(c.territory, c.language, i);
        // Keeps the current district selectable beyond the known count: with a count of 3 and
        // current district 5 the rows are 1, 2, 3 and 5.
        if (IsNumber(c.instance) && c.instance > n)
            AddNumber(c.territory, c.language, c.instance);

        // Adds the shown choice when the rows above lack it: another territory or language, or a
        // number above n that is not the current one. With n at 3, current district 1 and shown
        // district 7, a row for 7 is added. Without it SelectEntry would fall back to the current
        // district.
        if (s.mission != UI_DISTRICT_MISSION_NONE &&
            (s.territory != c.territory || s.language != c.language ||
             (IsNumber(s.instance) && s.instance > n && s.instance != c.instance))) {
            if (IsNumber(s.instance))
                AddNumber(s.territory, s.language, s.instance);
            else
                AddLanguage(s.territory, s.language);
        }

        unsigned count = 0;
        const uint32_t* languages = GmDistrictLanguageList(c.territory, &count);
        for (unsigned i = 0; i < count; ++i) {
            const int32_t l = int32_t(languages[i]);
            // Within the territory only language 0 and the interface's text language are offered
            // as shortcuts; the other languages are reached through the dialog.
            if (l != c.language && (l == 0 || uint32_t(l) == textLanguage))
                AddLanguage(c.territory, l);
        }

        // For this mission type the list stays within the current territory and has no dialog row,
        // unless home is one of the separate territories.
        const bool homeOnly = c.mission != UI_DISTRICT_MISSION_NONE &&
                              Svc().ConstMissionType(c.mission) == MISSION_TYPE_INTERNATIONAL &&
                              !HomeIsSeparate(home);
        if (!homeOnly && HasOtherChoice(home)) {
            if (c.territory == UI_DISTRICT_TERRITORY_INTERNATIONAL) {
                // From international the way back leads to the place stored in the preferences.
                // These values are outside input, so they are checked before use.
                int32_t v = int32_t(Svc().PrefGetValue(PREF_LAST_TERRITORY));
                uint32_t w = Svc().PrefGetValue(PREF_LAST_LANGUAGE);
                // The range tests come first so that the table lookups get valid numbers. The last
                // test requires GmDistrictLanguage to return w unchanged; if it gives another
                // language, the stored pair is dropped in favour of home with the text language.
                if (v < 0 || v >= TERRITORY_COUNT || w > MAX_LANGUAGE_PICK ||
                    !TerritorySameGroup(v, home) || GmDistrictLanguage(v, w) != w) {
                    v = home;
                    w = GmDistrictLanguage(home, textLanguage);
                }
                AddLanguage(v, int32_t(w));
            } else if (!HomeIsSeparate(home)) {
                AddLanguage(UI_DISTRICT_TERRITORY_INTERNATIONAL,
                            int32_t(GmDistrictLanguage(UI_DISTRICT_TERRITORY_INTERNATIONAL, 0)));
            }
            Add(TextEncodeId(TEXT_MORE), UI_DISTRICT_TERRITORY_NONE, UI_DISTRICT_LANGUAGE_NONE,
                UI_DISTRICT_ENTRY_DIALOG, 0);
        }
        // Show selects again after this, so the selection kept here matters when the list is
        // rebuilt for new counts or a new current value.
        SelectEntry(remembered ? previous : EntryOf(c));
    }
    // Whether a territory and district language of the home group other than the current
    // ones exists.
    bool HasOtherChoice(int32_t home) const {
        for (int32_t t : SEARCH_ORDER) {
            if (!InHomeGroup(t, home))
                continue;
            unsigned count = 0;
            const uint32_t* languages = GmDistrictLanguageList(t, &count);
            // A difference in either part is enough, so a second language in the current territory
            // already brings the extra rows.
            for (unsigned i = 0; i < count; ++i)
                if (t != m_current.territory || int32_t(languages[i]) != m_current.language)
                    return true;
        }
        return false;
    }

    // m_shown must be set before Rebuild, which adds a row for it. Rebuild then restores the old
    // selection, so the new one is selected afterwards.
    void Show(const UiDistrict& d) {
        m_shown = d;
        Rebuild();
        SelectEntry(EntryOf(d));
    }

    // Turns a selected row into a district and starts what follows: the dialog, a notification to
    // the parent, or the travel question. An index outside the list is ignored.
    void OnChoose(int32_t index) {
        if (index < 0 || uint32_t(index) >= CtlDropListGetCount(List()))
            return;
        // The data is decoded now because Show rebuilds the list below, after which the index may
        // point at another row.
        const Entry e = Decode(CtlDropListGetItemData(List(), index));
        UiDistrict d = {m_current.mission, e.territory, e.language, UI_DISTRICT_INSTANCE_ANY};
        const bool dialog = e.kind == UI_DISTRICT_ENTRY_DIALOG;
        if (dialog) {
            // The dialog row carries no place, so the dialog starts from the current one with any
            // district. Show then moves the selection off the dialog row.
            d = m_current;
            d.instance = UI_DISTRICT_INSTANCE_ANY;
        } else if (e.kind == UI_DISTRICT_ENTRY_NUMBER) {
            d.instance = e.instance;
        }
        Show(d);
        const bool travels = FrameTestStyles(FrameId(), UI_DISTRICT_STYLE_TRAVEL);
        if (dialog) {
            const uint32_t styles = DIALOG_STYLES | (travels ? DIALOG_STYLE_TRAVEL : 0);
            const uint32_t dlg = FrameCreate(FrameId(), styles, UI_DISTRICT_CHILD_SELECTION_DIALOG,
                                             UiCtlDistrictDlgProc, nullptr, nullptr);
            FrameSendMsg(dlg, UI_DISTRICT_MSG_SET, &d, nullptr);
            // The list stays disabled until OnDialog hears that the dialog was confirmed or
            // cancelled.
            SetWait(UI_DISTRICT_WAIT_DIALOG);
            return;
        }
        if (!travels) {
            // The parent gets a pointer to a local, valid for the duration of the call only.
            UiDistrict out = Outgoing(d);
            FrameNotifyParent(FrameId(), UI_DISTRICT_NOTIFY_CHOSEN, &out, nullptr);
            return;
        }
        // Where the player is now is asked from the services, since m_current is merely what the
        // owner last set.
        const UiDistrict here = {Svc().MissionCliGetMissionId(), Svc().GcGetTerritory(),
                                 Svc().MissionCliGetLanguage(),
                                 uint32_t(Svc().MissionCliGetDistrict())};
        // The comparison uses the choice as made, before Outgoing may turn its number into "any".
        // A choice equal to the present place needs no question.
        if (d == here)
            return;
        DlgMsgButtonAsk(FrameId(), CONFIRM_STYLES, UI_DISTRICT_CHILD_CONFIRMATION,
                        TextEncodeId(TEXT_CONFIRM), TEXT_YES, TEXT_NO);
        SetWait(UI_DISTRICT_WAIT_CONFIRM);
    }

    // Opening is held back until the counts are fresh. The list closes in either case; it is then
    // rebuilt and reopened at once, or OnUiMsg does so when the requested counts arrive.
    void OnOpened() {
        const uint32_t state = DistrictCountsGetState(m_current.mission, m_current.territory);
        CtlDropListClose(List());
        if (state == DISTRICT_COUNTS_FRESH) {
            Rebuild();
            CtlDropListOpen(List());
            return;
        }
        DistrictCountsRequest(m_current.mission, m_current.territory);
        SetWait(UI_DISTRICT_WAIT_COUNTS);
    }

    // Handles the dialog's notifications. Changes are mirrored in the compact list while the
    // dialog is open, and cancelling restores the current district.
    void OnDialog(uint32_t notifyId, const UiDistrict* d) {
        switch (notifyId) {
        case UI_DISTRICT_DLG_NOTIFY_CONFIRMED:
            ClearWait(UI_DISTRICT_WAIT_DIALOG);
            if (!d)
                return;
            // A confirmed dialog travels at once, without the question that OnChoose asks.
            if (FrameTestStyles(FrameId(), UI_DISTRICT_STYLE_TRAVEL)) {
                Travel(*d);
            } else {
                UiDistrict out = Outgoing(*d);
                FrameNotifyParent(FrameId(), UI_DISTRICT_NOTIFY_CHOSEN, &out, nullptr);
            }
            break;
        case UI_DISTRICT_DLG_NOTIFY_CANCELLED:
            ClearWait(UI_DISTRICT_WAIT_DIALOG);
            Show(m_current);
            break;
        case UI_DISTRICT_DLG_NOTIFY_CHANGED:
            if (d)
                Show(*d);
            break;
        default:
            break;
        }
    }

    // Asks for travel by broadcast; the control does not wait here but is released later by one of
    // the UI_MSG_TRAVEL_ENDED messages.
    void Travel(const UiDistrict& d) {
        const UiDistrict out = Outgoing(d);
        // Going through intptr_t extends the sign, so a negative territory or language keeps its
        // value in a 64-bit word.
        UiMsgTravelDistrict msg = {out.mission, uintptr_t(intptr_t(out.territory)),
                                   uintptr_t(intptr_t(out.language)), out.instance};
        // The bit is set before the broadcast. A message ending the travel during the broadcast
        // would otherwise be ignored, and the list would then be disabled with nothing left to
        // release it.
        SetWait(UI_DISTRICT_WAIT_TRAVEL);
        FrameBroadcastMsg(UI_MSG_TRAVEL_DISTRICT, &msg, nullptr);
    }

    // The district set by the owner, to which the list returns after a refusal, a cancelled dialog
    // or an ended travel.
    UiDistrict m_current = NO_DISTRICT;
    // The district displayed in the list, which may be a choice not yet carried out.
    UiDistrict m_shown = NO_DISTRICT;
    // UI_DISTRICT_WAIT_* bits; any bit set disables the list.
    uint32_t m_wait = 0;
};

// ---- The selection dialog ----

class CDistrictDlg : public CUiCtl {
  public:
    void OnCreate(void* const*) override {
        const uint32_t id = FrameId();
        FrameSendMsg(id, UI_DLG_MSG_SET_FILL, nullptr, nullptr);
        // The compact control passes this style on when it has the travel style itself, so the
        // button names what confirming will do.
        const uint32_t confirmText =
            FrameTestStyles(id, DIALOG_STYLE_TRAVEL) ? TEXT_DLG_TRAVEL : TEXT_DLG_OK;
        const uint32_t confirm =
            FrameCreate(id, CONFIRM_BTN_STYLES, UI_DISTRICT_DLG_CHILD_CONFIRM, UiCtlBtnProc,
                        const_cast<char16_t*>(TextEncodeId(confirmText)), nullptr);
        FrameSetClassFlags(confirm, UiCtlBtnProc, BTN_CLASS_FLAGS, 0);
        const uint32_t cancel =
            FrameCreate(id, CANCEL_BTN_STYLES, UI_DISTRICT_DLG_CHILD_CANCEL, UiCtlBtnProc,
                        const_cast<char16_t*>(TextEncodeId(TEXT_DLG_CANCEL)), nullptr);
        FrameSetClassFlags(cancel, UiCtlBtnProc, BTN_CLASS_FLAGS, 0);
        // Relies on the three list codes being consecutive, in the order districts, languages,
        // regions; OnMeasure and UpdateEnabled count through them the same way.
        for (uint32_t code = UI_DISTRICT_DLG_CHILD_DISTRICTS; code <= UI_DISTRICT_DLG_CHILD_REGIONS;
             ++code) {
            const uint32_t list =
                FrameCreate(id, LIST_STYLES, code, UiCtlDropListProc, nullptr, nullptr);
            CtlDropListSetMaxHeight(list, &LIST_DROP_SIZE);
        }
        FrameRegisterMsg(id, UI_MSG_DISTRICT_COUNTS);
    }

    // Fills from region to language to district, because each fill reads the selections made
    // before it. The parent is not notified, as the value came from there. A part that cannot be
    // selected is logged, and the list keeps the selection its fill made.
    void Set(const UiDistrict& d) {
        m_mission = d.mission;
        FillRegions();
        if (!Select(UI_DISTRICT_DLG_CHILD_REGIONS, UiDistrictRegionOf(d.territory)))
            LogMsg(LOG_ERROR, "District dialog: no region for territory %d", d.territory);
        FillLanguages();
        // The language list holds shown languages, so the district language is converted first;
        // for territory 3 the row sought is 6.
        const int32_t shown = UiDistrictTerritoryLanguage(d.territory, d.language);
        if (!Select(UI_DISTRICT_DLG_CHILD_LANGUAGES, uint32_t(shown)))
            LogMsg(LOG_ERROR, "District dialog: no language %d", shown);
        FillDistricts(d.instance);
        if (!Select(UI_DISTRICT_DLG_CHILD_DISTRICTS, d.instance))
            LogMsg(LOG_ERROR, "District dialog: no district %u", d.instance);
        ShowLanguages();
        UpdateEnabled();
    }

    void OnNotify(const FrameNotify* n) override {
        switch (n->code) {
        case UI_DISTRICT_DLG_CHILD_CONFIRM:
        case UI_DISTRICT_DLG_CHILD_CANCEL:
            if (n->notifyId == CTLBTN_NOTIFY_CLICK)
                Close(n->code == UI_DISTRICT_DLG_CHILD_CONFIRM);
            break;
        case UI_DISTRICT_DLG_CHILD_REGIONS:
            if (n->notifyId == CTL_DROPLIST_NOTIFY_SELECTION) {
                // A new region changes the languages, and these change the territory and so the
                // district count. The parent is told last, when the three lists agree again.
                FillLanguages();
                FillDistricts(UI_DISTRICT_INSTANCE_ANY);
                ShowLanguages();
                UpdateEnabled();
                NotifyChanged();
            }
            break;
        case UI_DISTRICT_DLG_CHILD_LANGUAGES:
            if (n->notifyId == CTL_DROPLIST_NOTIFY_SELECTION) {
                // Within region 3 the language decides the territory, so another language can
                // bring another count.
                FillDistricts(UI_DISTRICT_INSTANCE_ANY);
                UpdateEnabled();
                NotifyChanged();
            }
            break;
        case UI_DISTRICT_DLG_CHILD_DISTRICTS:
            if (n->notifyId == CTL_DROPLIST_NOTIFY_SELECTION)
                NotifyChanged();
            else if (n->notifyId == CTL_DROPLIST_NOTIFY_OPENED)
                OnDistrictsOpened();
            break;
        default:
            break;
        }
    }
    // Finishes what OnDistrictsOpened began. A reply for another mission or territory leaves the
    // wait in place.
    void OnCounts(const UiMsgDistrictCounts* counts) {
        if (!counts || !m_waiting || counts->mission != m_mission ||
            counts->territory != Selection().territory)
            return;
        // Must be cleared before UpdateEnabled, which otherwise keeps the lists disabled, and
        // before the list is opened again.
        m_waiting = false;
        FillDistricts(UI_DISTRICT_INSTANCE_ANY);
        UpdateEnabled();
        CtlDropListOpen(Child(UI_DISTRICT_DLG_CHILD_DISTRICTS));
    }
    void OnMeasure(const FrameMsgMeasure* m) override {
        const Coord2f confirm = Measure(UI_DISTRICT_DLG_CHILD_CONFIRM);
        const Coord2f cancel = Measure(UI_DISTRICT_DLG_CHILD_CANCEL);
        Coord2f lists[3];
        for (uint32_t i = 0; i < 3; ++i)
            lists[i] = Measure(UI_DISTRICT_DLG_CHILD_DISTRICTS + i);
        // The columns grow but do not shrink, so shorter texts after a refill do not make the
        // dialog narrower. OnLayout takes its column widths from here and needs a measurement
        // first.
        m_widths[0] = std::max(m_widths[0], lists[0].x);
        m_widths[1] = std::max(m_widths[1], lists[1].x);
        m_widths[2] = std::max(m_widths[2], lists[2].x);
        // The language column is counted even while hidden; OnLayout then gives its width to the
        // regions.
        m->result->x = std::max(confirm.x + cancel.x, m_widths[0] + m_widths[1] + m_widths[2]);
        m->result->y =
            std::max({lists[0].y, lists[1].y, lists[2].y}) + std::max(confirm.y, cancel.y);
    }
    void OnLayout(const FrameMsgRectChanged* m) override {
        const Coord2f confirm = Measure(UI_DISTRICT_DLG_CHILD_CONFIRM);
        const Coord2f cancel = Measure(UI_DISTRICT_DLG_CHILD_CANCEL);
        const float w = m->clientSize.x, h = m->clientSize.y;
        const float buttons = std::max(confirm.y, cancel.y);
        // The button row takes the bottom and the lists the height above it. With a width of 300,
        // cancel 60 wide and confirm 80 wide, cancel starts at 240 and confirm at 160.
        const float top = h - buttons;
        Place(UI_DISTRICT_DLG_CHILD_CANCEL, {w - cancel.x, top}, {cancel.x, buttons});
        Place(UI_DISTRICT_DLG_CHILD_CONFIRM, {w - cancel.x - confirm.x, top}, {confirm.x, buttons});
        // Districts at the right, then the languages when shown, then the regions in the rest.
        float right = w;
        right -= m_widths[0];
        Place(UI_DISTRICT_DLG_CHILD_DISTRICTS, {right, 0}, {m_widths[0], top});
        if (FrameIsShown(Child(UI_DISTRICT_DLG_CHILD_LANGUAGES))) {
            right -= m_widths[1];
            Place(UI_DISTRICT_DLG_CHILD_LANGUAGES, {right, 0}, {m_widths[1], top});
        }
        // The limit of 0 avoids a negative width when the dialog is narrower than the columns to
        // the right.
        Place(UI_DISTRICT_DLG_CHILD_REGIONS, {0, 0}, {std::max(right, 0.0f), top});
    }

  private:
    uint32_t Child(uint32_t code) const { return FrameGetChild(FrameId(), code); }
    // A missing child measures 0 by 0, so it takes no room in the sums.
    Coord2f Measure(uint32_t code) const {
        Coord2f size{0, 0};
        if (const uint32_t child = Child(code)) {
            FrameMsgMeasure m{0, 0, &size};
            FrameSendMsg(child, FRAME_MSG_MEASURE, &m, nullptr);
        }
        return size;
    }
    void Place(uint32_t code, Coord2f pos, Coord2f size) {
        if (const uint32_t child = Child(code))
            FrameSetRect(child, pos, size);
    }

    // The data of a list's selected entry, or the fallback without one.
    uint32_t Data(uint32_t code, uint32_t none) const {
        const uint32_t list = Child(code);
        const int32_t index = list ? CtlDropListGetSelection(list) : -1;
        return index < 0 ? none : CtlDropListGetItemData(list, index);
    }
    // Derives the district from the three lists. Region 3 with shown language 6 gives territory 3,
    // and GmDistrictLanguage then gives the district language for that pair. An empty list
    // contributes its "none" value.
    UiDistrict Selection() const {
        const uint32_t region = Data(UI_DISTRICT_DLG_CHILD_REGIONS, UI_DISTRICT_REGION_NONE);
        const int32_t language =
            int32_t(Data(UI_DISTRICT_DLG_CHILD_LANGUAGES, UI_DISTRICT_LANGUAGE_NONE));
        const uint32_t instance = Data(UI_DISTRICT_DLG_CHILD_DISTRICTS, UI_DISTRICT_INSTANCE_NONE);
        const int32_t territory = UiDistrictTerritoryOf(region, language);
        int32_t districtLanguage = UI_DISTRICT_LANGUAGE_NONE;
        // The table is asked only with a real territory and language; otherwise the language stays
        // none.
        if (territory != UI_DISTRICT_TERRITORY_NONE && language != UI_DISTRICT_LANGUAGE_NONE)
            districtLanguage = int32_t(GmDistrictLanguage(territory, uint32_t(language)));
        return {m_mission, territory, districtLanguage, instance};
    }
    // Without a match the selection is left as it was, and the caller decides on a fallback.
    bool Select(uint32_t code, uint32_t data) {
        const uint32_t list = Child(code);
        const uint32_t count = CtlDropListGetCount(list);
        for (uint32_t i = 0; i < count; ++i) {
            if (CtlDropListGetItemData(list, int32_t(i)) == data) {
                CtlDropListSetSelection(list, int32_t(i));
                return true;
            }
        }
        return false;
    }
    // Empties a list; answers the previous selection's data (none when nothing was selected).
    uint32_t Clear(uint32_t code, uint32_t none) {
        // Read before the clear, which takes the selection with it.
        const uint32_t previous = Data(code, none);
        FrameSendMsg(Child(code), CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
        return previous;
    }
    void SelectOrFirst(uint32_t code, uint32_t previous) {
        if (!Select(code, previous) && CtlDropListGetCount(Child(code)) > 0)
            CtlDropListSetSelection(Child(code), 0);
    }

    void FillRegions() {
        const int32_t home = Svc().GcGetHomeTerritory();
        // Territories are gathered by region first, because several can share one: 1, 3 and 4 all
        // mark region 3, which must appear once.
        bool offered[UI_DISTRICT_REGION_NONE] = {};
        for (int32_t t = 0; t < TERRITORY_COUNT; ++t)
            if (TerritorySameGroup(t, home))
                offered[UiDistrictRegionOf(t)] = true;
        if (!HomeIsSeparate(home))
            offered[INTERNATIONAL_REGION] = true;
        const uint32_t previous = Clear(UI_DISTRICT_DLG_CHILD_REGIONS, UI_DISTRICT_REGION_NONE);
        const uint32_t list = Child(UI_DISTRICT_DLG_CHILD_REGIONS);
        for (uint32_t region : REGION_ORDER)
            if (offered[region])
                CtlDropListAddItem(list, RegionName(region), region);
        // If the earlier region is gone, or there was none, the region of the territory in use is
        // tried.
        if (!Select(UI_DISTRICT_DLG_CHILD_REGIONS, previous))
            Select(UI_DISTRICT_DLG_CHILD_REGIONS, UiDistrictRegionOf(Svc().GcGetTerritory()));
    }
    // Lists the shown languages of the home group's territories in the selected region. The
    // earlier language stays selected if it is still there, otherwise the first one is.
    void FillLanguages() {
        const uint32_t region = Data(UI_DISTRICT_DLG_CHILD_REGIONS, UI_DISTRICT_REGION_NONE);
        const uint32_t previous = Clear(UI_DISTRICT_DLG_CHILD_LANGUAGES, UI_DISTRICT_LANGUAGE_NONE);
        const uint32_t list = Child(UI_DISTRICT_DLG_CHILD_LANGUAGES);
        // International gets a single row whose data is its first district language, or 0 without
        // any. ShowLanguages hides this list, but Selection still reads the language from it.
        if (region == INTERNATIONAL_REGION) {
            unsigned count = 0;
            const uint32_t* languages =
                GmDistrictLanguageList(UI_DISTRICT_TERRITORY_INTERNATIONAL, &count);
            CtlDropListAddItem(list, TextEncodeId(TEXT_INTERNATIONAL_LANGUAGE),
                               count ? languages[0] : 0);
        } else if (region < UI_DISTRICT_REGION_NONE) {
            const int32_t home = Svc().GcGetHomeTerritory();
            bool offered[UI_DISTRICT_LANGUAGE_NONE] = {};
            for (int32_t t = TERRITORY_COUNT - 1; t >= 0; --t) {
                if (UiDistrictRegionOf(t) != region || !TerritorySameGroup(t, home))
                    continue;
                unsigned count = 0;
                const uint32_t* languages = GmDistrictLanguageList(t, &count);
                for (unsigned i = 0; i < count; ++i) {
                    const int32_t shown = UiDistrictTerritoryLanguage(t, int32_t(languages[i]));
                    // The bounds protect the array, since the shown language may be a district
                    // language passed through unchanged.
                    if (shown >= 0 && shown < UI_DISTRICT_LANGUAGE_NONE)
                        offered[shown] = true;
                }
            }
            for (uint32_t l = 0; l < uint32_t(UI_DISTRICT_LANGUAGE_NONE); ++l)
                if (offered[l])
                    CtlDropListAddItem(list, TextEncodeId(Svc().LangGetNameTextId(l)), l);
        }
        SelectOrFirst(UI_DISTRICT_DLG_CHILD_LANGUAGES, previous);
    }
    // The wanted number only gets a row if it lies above the count; it is not selected here. The
    // earlier selection is kept if still listed, else "any" is selected, and Set picks the wanted
    // row itself.
    void FillDistricts(uint32_t wanted) {
        const uint32_t previous = Clear(UI_DISTRICT_DLG_CHILD_DISTRICTS, UI_DISTRICT_INSTANCE_NONE);
        const uint32_t list = Child(UI_DISTRICT_DLG_CHILD_DISTRICTS);
        // The district list is already empty here, so only the territory and language of this
        // result are meaningful.
        const UiDistrict s = Selection();
        CtlDropListAddItem(list, TextEncodeId(TEXT_ANY), UI_DISTRICT_INSTANCE_ANY);
        const uint32_t n = DistrictsToOffer(m_mission, s.territory, s.language);
        for (uint32_t i = 1; i <= n; ++i)
            CtlDropListAddItem(list, TextEncode(TEXT_NUMBER, TEXT_PARAM_NUM1, i, 0), i);
        if (IsNumber(wanted) && wanted > n)
            CtlDropListAddItem(list, TextEncode(TEXT_NUMBER, TEXT_PARAM_NUM1, wanted, 0), wanted);
        SelectOrFirst(UI_DISTRICT_DLG_CHILD_DISTRICTS, previous);
    }
    void ShowLanguages() {
        const bool show =
            Data(UI_DISTRICT_DLG_CHILD_REGIONS, UI_DISTRICT_REGION_NONE) != INTERNATIONAL_REGION;
        const uint32_t list = Child(UI_DISTRICT_DLG_CHILD_LANGUAGES);
        // The layout is redone only on a real change, as OnLayout places the region list by
        // whether the languages are shown.
        if (FrameIsShown(list) != show) {
            FrameShow(list, show);
            FrameInvalidateLayout(FrameId());
        }
    }
    void UpdateEnabled() {
        for (uint32_t code = UI_DISTRICT_DLG_CHILD_DISTRICTS; code <= UI_DISTRICT_DLG_CHILD_REGIONS;
             ++code) {
            const uint32_t list = Child(code);
            // A list with fewer than two rows offers no choice. The district list has at least
            // "any" and number 1 once filled, so it is disabled only during a wait.
            FrameEnable(list, !m_waiting && CtlDropListGetCount(list) >= 2);
        }
    }
    void NotifyChanged() {
        UiDistrict d = Selection();
        FrameNotifyParent(FrameId(), UI_DISTRICT_DLG_NOTIFY_CHANGED, &d, nullptr);
    }
    // Works like the compact control's OnOpened: close, then refill and reopen with fresh counts,
    // or request them and leave the reopening to OnCounts.
    void OnDistrictsOpened() {
        const uint32_t list = Child(UI_DISTRICT_DLG_CHILD_DISTRICTS);
        const UiDistrict s = Selection();
        CtlDropListClose(list);
        if (DistrictCountsGetState(m_mission, s.territory) == DISTRICT_COUNTS_FRESH) {
            FillDistricts(UI_DISTRICT_INSTANCE_ANY);
            CtlDropListOpen(list);
            return;
        }
        DistrictCountsRequest(m_mission, s.territory);
        // All three lists are disabled, so the user cannot change the region or language while the
        // reply for this territory is due.
        m_waiting = true;
        UpdateEnabled();
    }
    // The frame is destroyed last, since Selection reads the child lists and the parent is
    // notified in the dialog's name. Nothing may use the dialog after that.
    void Close(bool confirmed) {
        const uint32_t id = FrameId();
        if (confirmed) {
            UiDistrict d = Selection();
            FrameNotifyParent(id, UI_DISTRICT_DLG_NOTIFY_CONFIRMED, &d, nullptr);
        } else {
            FrameNotifyParent(id, UI_DISTRICT_DLG_NOTIFY_CANCELLED, nullptr, nullptr);
        }
        FrameDestroy(id);
    }

    float m_widths[3] = {0, 0, 0}; // districts, languages, regions
    uint32_t m_mission = UI_DISTRICT_MISSION_NONE;
    bool m_waiting = false;
};

// Must accept what CDistrict::OnCreate registers, or the message goes to UiCtlProc and not to
// OnUiMsg.
bool IsListenedTo(uint32_t msg) {
    return msg == UI_MSG_DISTRICT_COUNTS ||
           std::find(std::begin(UI_MSG_TRAVEL_ENDED), std::end(UI_MSG_TRAVEL_ENDED), msg) !=
               std::end(UI_MSG_TRAVEL_ENDED);
}

} // namespace uictldistrict
} // namespace

// Territory takes bits 24 to 31, language 16 to 23, kind 12 to 15 and instance 0 to 11. Territory
// 2, language 0, kind 1 and instance 5 give 0x02001005. Larger values are cut to their field, so
// callers check the instance with IsNumber or pass 0.
uint32_t UiDistrictEntryData(int32_t territory, int32_t language, uint32_t kind,
                             uint32_t instance) {
    return (uint32_t(uint8_t(territory)) << 24) | (uint32_t(uint8_t(language)) << 16) |
           ((kind & 0xF) << 12) | (instance & uictldistrict::MAX_INSTANCE);
}

// Several territories can give the same region, so going back takes a language as well; see
// UiDistrictTerritoryOf.
uint32_t UiDistrictRegionOf(int32_t territory) {
    switch (territory) {
    case 0:
        return 0;
    case 6:
        return 1;
    case 5:
        return 2;
    case 1:
    case 3:
    case 4:
        return 3;
    case 2:
        return 4;
    case UI_DISTRICT_TERRITORY_INTERNATIONAL:
        return 5;
    default:
        return UI_DISTRICT_REGION_NONE;
    }
}

// Takes a shown language, not a district language. It matters for region 3 alone, where 1, 6 and 8
// give territories 1, 3 and 4 and another language gives none; elsewhere it must merely not be
// none.
int32_t UiDistrictTerritoryOf(uint32_t region, int32_t language) {
    if (region >= UI_DISTRICT_REGION_NONE || language == UI_DISTRICT_LANGUAGE_NONE)
        return UI_DISTRICT_TERRITORY_NONE;
    switch (region) {
    case 0:
        return 0;
    case 1:
        return 6;
    case 2:
        return 5;
    case 3:
        return language == 1   ? 1
               : language == 6 ? 3
               : language == 8 ? 4
                               : UI_DISTRICT_TERRITORY_NONE;
    case 4:
        return 2;
    default:
        return UI_DISTRICT_TERRITORY_INTERNATIONAL;
    }
}

// The values for territories 1, 3 and 4 mirror region 3 in UiDistrictTerritoryOf. If they stopped
// matching, the dialog would turn a selected language into the wrong territory or none.
int32_t UiDistrictTerritoryLanguage(int32_t territory, int32_t districtLanguage) {
    switch (territory) {
    case 1:
        return 1;
    case 3:
        return 6;
    case 4:
        return 8;
    case 5:
    case 6:
        return 7;
    default:
        return districtLanguage;
    }
}

void UiCtlDistrictInstall(const UiDistrictProcs* procs) {
    uictldistrict::s_procs.Install(procs);
}

int UiCtlDistrictProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // The entry's word is empty until an instance exists; messages before that go straight to
    // UiCtlProc, which also handles creation.
    if (hdr->param && *hdr->param) {
        auto* ctl = static_cast<uictldistrict::CDistrict*>(CUiCtl::GetInstance(hdr));
        if (hdr->msgId == UI_DISTRICT_MSG_SET) {
            // A null value is ignored, but the message still counts as handled.
            if (p1)
                ctl->SetCurrent(*static_cast<const UiDistrict*>(p1));
            return 1;
        }
        if (uictldistrict::IsListenedTo(hdr->msgId)) {
            ctl->OnUiMsg(hdr->msgId, p1);
            return 0;
        }
    }
    return UiCtlProc<uictldistrict::CDistrict>(hdr, p1, p2);
}

int UiCtlDistrictDlgProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Answered before the instance test because it needs no object. It makes UiCtlDlgProc the base
    // class and adds a style to those already in the query.
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS) {
        auto* q = static_cast<FrameBaseQuery*>(p1);
        *q->styles |= uictldistrict::DIALOG_BASE_STYLE;
        q->baseProc = UiCtlDlgProc;
        q->baseFlags = 0;
        return 0;
    }
    if (hdr->param && *hdr->param) {
        auto* dlg = static_cast<uictldistrict::CDistrictDlg*>(CUiCtl::GetInstance(hdr));
        if (hdr->msgId == UI_DISTRICT_MSG_SET) {
            if (p1)
                dlg->Set(*static_cast<const UiDistrict*>(p1));
            return 1;
        }
        if (hdr->msgId == UI_MSG_DISTRICT_COUNTS) {
            dlg->OnCounts(static_cast<const UiMsgDistrictCounts*>(p1));
            return 0;
        }
    }
    return UiCtlProc<uictldistrict::CDistrictDlg>(hdr, p1, p2);
}
