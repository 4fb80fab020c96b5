/*
 * Picks the announcements that apply to a player and shows them as collapsible entries in a fading
 * panel. The choice is made by stateless functions: flag lists against a territory and language
 * mask, yearly windows against the clock, and weekly keys against two tables. CPanel::Build reads
 * its inputs mostly through the replaceable s_procs table, hands them to those functions and adds
 * the results in a fixed order: file, dated, rotation A, rotation B. CEntry then keeps one entry's
 * open state, which its button, body and height follow. With no ready session or no result the
 * panel stays faded out.
 */
#include "ui/account/actmotd.h"

#include "base/rtl/err.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "base/util/file.h"
#include "controls/ctlbutton.h"
#include "controls/ctlframelist.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "const/constchar.h"
#include "net/cli/gcauth.h"
#include "ui/account/actservices.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictlscroll.h"
#include "ui/root/uiutil.h"

namespace {
namespace actmotd {

struct FlagToken {
    const char16_t* token;
    uint32_t flag;
};
// The bits must agree with ActMotdMask: language n is bit n and territory n is bit 16 + n.
// Language 3 gives 0x8, the bit of LangGerman; territory 2 gives 0x10000 << 2 = 0x40000, that of
// LocEurope.
constexpr FlagToken FLAG_TOKENS[] = {
    {u"LangEnglish", 0x1},     {u"LangKorean", 0x2},    {u"LangFrench", 0x4},
    {u"LangGerman", 0x8},      {u"LangItalian", 0x10},  {u"LangSpanish", 0x20},
    {u"LangCHT", 0x40},        {u"LangCHS", 0x80},      {u"LangJPN", 0x100},
    {u"LangPolish", 0x200},    {u"LangRussian", 0x400}, {u"LocAmerica", 0x10000},
    {u"LocKorea", 0x20000},    {u"LocEurope", 0x40000}, {u"LocCHT", 0x80000},
    {u"LocJPN", 0x100000},     {u"LocCHS", 0x200000},   {u"LocCHN", 0x400000},
};
constexpr uint32_t LANGUAGES = 11;
constexpr int32_t TERRITORIES = 7;
constexpr uint32_t TERRITORY_BIT = 0x10000;

// A yearly window without a year; ActMotdDated puts in the year of the moment it tests. Hours are
// on the same clock as that moment, with no time zone shift.
struct Dated {
    uint32_t fromMonth, fromDay, fromHour;
    uint32_t untilMonth, untilDay, untilHour;
    bool untilNextYear;
    ActMotdTexts texts;
};
// Row order is display order, not calendar order. The pair 99859 stands twice because the clock's
// year moves on at new year: from then on the row of 12 December describes the coming December,
// and the row of 1 January covers the time until 2 January, 20:00.
constexpr Dated DATED[ACT_MOTD_DATED] = {
    {1, 24, 20, 2, 7, 20, false, {99835, 99836}},  {6, 20, 19, 7, 4, 19, false, {99845, 99846}},
    {10, 11, 19, 11, 2, 20, false, {99855, 99856}}, {12, 12, 20, 1, 2, 20, true, {99859, 99860}},
    {1, 1, 0, 1, 2, 20, false, {99859, 99860}},    {3, 7, 19, 3, 21, 19, false, {99837, 99838}},
    {4, 1, 7, 4, 2, 7, false, {99839, 99840}},     {4, 3, 19, 4, 17, 19, false, {99841, 99842}},
    {4, 15, 19, 5, 6, 19, false, {99843, 99844}},  {7, 17, 19, 7, 31, 19, false, {99847, 99848}},
    {8, 18, 19, 9, 1, 19, false, {99849, 99850}},  {9, 6, 19, 9, 20, 19, false, {99851, 99852}},
    {10, 1, 7, 11, 1, 8, false, {99853, 99854}},   {11, 14, 20, 11, 28, 20, false, {99857, 99858}},
};

struct Rotation {
    uint32_t key;
    ActMotdTexts texts;
};
constexpr Rotation ROTATION_A[] = {
    {24, {100075, 100076}},  {12, {100069, 100070}},  {25, {100073, 100074}},
    {23, {100081, 100082}},  {128, {100085, 100086}}, {129, {100079, 100080}},
    {130, {100071, 100072}}, {131, {100077, 100078}}, {132, {100083, 100084}},
};
constexpr Rotation ROTATION_B[] = {
    {28, {100057, 100058}}, {9, {100065, 100066}},  {14, {100063, 100064}},
    {92, {100067, 100068}}, {6, {100059, 100060}},  {30, {100061, 100062}},
};

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, uint32_t m, uint32_t d) {
    // The year is counted from March, so January and February belong to the year before and a leap
    // day comes last, where it shifts no other month.
    y -= m <= 2;
    // Subtracting 399 makes the division round down for negative years: year -1 falls in era -1,
    // not 0.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Day of the March-based year, from 0. For 1 January: (153 * 10 + 2) / 5 + 1 - 1 = 306, the
    // days from March to December.
    const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days, and 719468 moves day 0 to 1970-01-01. That date has era 4 and
    // doe 135080: 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}
int64_t YearOf(int64_t seconds) {
    // Division cuts toward zero, so a negative remainder takes off one more day: second -1 belongs
    // to day -1, in 1969.
    int64_t days = seconds / 86400;
    if (seconds % 86400 < 0)
        --days;
    // Civil from days, year only.
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    // Takes the leap days out before dividing by 365. For 1970-01-01: (135080 - 92 + 3 - 0) / 365
    // = 369.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    // Months count from March as 0, so 10 and 11 are January and February of the next calendar
    // year: 369 + 4 * 400 + 1 = 1970.
    return yoe + era * 400 + (mp >= 10 ? 1 : 0);
}
int64_t At(int64_t year, uint32_t month, uint32_t day, uint32_t hour) {
    return DaysFromCivil(year, month, day) * 86400 + int64_t(hour) * 3600;
}
// On a miss *out keeps its former value, so callers must test the result.
bool Find(const Rotation* table, uint32_t count, uint32_t key, ActMotdTexts* out) {
    for (uint32_t i = 0; i < count; ++i)
        if (table[i].key == key) {
            *out = table[i].texts;
            return true;
        }
    return false;
}

} // namespace actmotd
} // namespace

// Names are compared without regard to case. On false, *flags still holds the bits found before
// the unknown token, so the caller must drop them. A comma does not separate: two names joined by
// one form a single unknown token.
bool ActMotdParseFlags(const char16_t* list, uint32_t* flags, char16_t* badToken,
                       uint32_t badChars) {
    using namespace actmotd;
    *flags = 0;
    if (badToken && badChars)
        badToken[0] = 0;
    if (!list)
        return true;
    char16_t token[ACT_MOTD_TOKEN_CHARS];
    while (StrGetToken(&list, token, ACT_MOTD_TOKEN_CHARS, u" \t\"")) {
        bool known = false;
        for (const FlagToken& t : FLAG_TOKENS)
            if (StrCmpI(token, t.token) == 0) {
                *flags |= t.flag;
                known = true;
                break;
            }
        if (!known) {
            if (badToken && badChars)
                StrCopyCount(badToken, token, badChars);
            return false;
        }
    }
    return true;
}

uint32_t ActMotdMask(int32_t territory, uint32_t language) {
    using namespace actmotd;
    if (territory == -1)
        territory = 0;
    uint32_t mask = 0;
    // The range is tested before the shift, because shifting by a negative count is undefined.
    if (territory >= 0 && territory < TERRITORIES)
        mask |= TERRITORY_BIT << territory;
    // Without this limit a language of 16 would set 0x10000, the bit of LocAmerica.
    if (language < LANGUAGES)
        mask |= 1u << language;
    return mask;
}

// With mask 0x40008, exact 0x40004 fails because just 0x40000 survives the AND, while partial 0xC
// passes through bit 0x8. The mask holds at most one language bit, so an exact list naming two
// languages matches nobody.
bool ActMotdAccepts(uint32_t exact, uint32_t partial, uint32_t mask) {
    return (exact & mask) == exact && (partial == 0 || (partial & mask) != 0);
}

uint32_t ActMotdDated(int64_t now, ActMotdTexts* out, uint32_t max) {
    using namespace actmotd;
    const int64_t year = YearOf(now);
    uint32_t count = 0;
    for (const Dated& d : DATED) {
        const int64_t from = At(year, d.fromMonth, d.fromDay, d.fromHour);
        const int64_t until =
            At(d.untilNextYear ? year + 1 : year, d.untilMonth, d.untilDay, d.untilHour);
        // Both ends are exclusive: a window from 20:00 does not yet hold at 20:00:00. Windows may
        // overlap, and on 16 April both 99841 and 99843 are taken. Once max texts are stored,
        // later matches are dropped silently.
        if (from < now && now < until && count < max)
            out[count++] = d.texts;
    }
    return count;
}

bool ActMotdRotationA(uint32_t key, ActMotdTexts* out) {
    using namespace actmotd;
    return Find(ROTATION_A, sizeof ROTATION_A / sizeof ROTATION_A[0], key, out);
}

bool ActMotdRotationB(uint32_t key, ActMotdTexts* out) {
    using namespace actmotd;
    return Find(ROTATION_B, sizeof ROTATION_B / sizeof ROTATION_B[0], key, out);
}

// ---------------------------------------------------------------------------------------------
// The panel and its entries

namespace {
namespace actmotdpanel {

constexpr uint32_t TEXT_ANNOUNCE = 33250;
constexpr uint32_t TEXT_LITERAL = 8; // a literal string parameter shown as it stands
constexpr uint32_t ANNOUNCE_TEXT_STYLE = 8;
constexpr uint32_t VIEW_STYLES = 0x20000;
constexpr uint32_t HEADER_STYLES = 0x300;
constexpr uint32_t BODY_STYLES = 0x301;
constexpr uint32_t LANGUAGE_CHINESE_TRADITIONAL = 6;
constexpr uint32_t HEADER_STYLE_CHINESE = 1;
constexpr uint32_t HEADER_COLOR_CHINESE = 0xFFFFFFFF;
constexpr uint32_t HEADER_STYLE = 7;
constexpr uint32_t HEADER_COLOR = 0xFFF0F0F0;
constexpr uint32_t HEADER_EFFECTS = 272;
constexpr uint32_t CURSOR_HAND = 1;
constexpr uint32_t SOUND_CLICK = 175328;
constexpr float INSET = 16.0f;
constexpr float FADE_SECONDS = 0.25f;
// Used both to measure the texts and to place them. With two different widths a text could wrap to
// another height than the one reserved for it.
constexpr float TEXT_WIDTH = 310.0f;
constexpr float TEXT_LEFT = 20.0f;
constexpr float MARGIN = 10.0f;
constexpr float BUTTON_SIZE = 16.0f;
constexpr float BUTTON_RAISE = 3.0f;
constexpr uint32_t APP_MSG_TERRITORY = 10;
constexpr uint32_t APP_MSG_MOTD = 51;

// The caller owns the returned profile and has to close it, as Build does. If the file cannot be
// added, the new profile is closed here.
HProfile OpenMotdFile() {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(ACT_MOTD_FILE, path);
    HProfile profile = ProfileCreate();
    if (!ProfileAddFile(profile, path))
        return HandleCloseSafe(profile);
    return profile;
}
int64_t Now() {
    return int64_t(TimeGetUnix());
}
void PlayClick() {
    UiPlaySoundFile(SOUND_CLICK);
}

constexpr ActMotdProcs DEFAULTS = {
    .AuthStatus = GcGetAuthStatus,
    .OpenFile = OpenMotdFile,
    .Now = Now,
    .RotationA = ConstCharGetWeeklyRotationA,
    .RotationB = ConstCharGetWeeklyRotationB,
    .PlayClick = PlayClick,
    .LaunchUrl = UiLaunchUrlWide,
};
// Shared by the panel and its entries. The members are called without a null test, so an installed
// table has to fill them all.
ActMotdProcs s_procs = DEFAULTS;

void* Word(uintptr_t value) {
    return reinterpret_cast<void*>(value);
}
// The id decides: ACT_MOTD_LITERAL wraps the literal, with null taken as empty, and for another id
// the literal is ignored.
const char16_t* Coded(uint32_t id, const char16_t* literal) {
    if (id != ACT_MOTD_LITERAL)
        return TextEncodeId(id);
    return TextEncode(TEXT_LITERAL, TEXT_PARAM_LITERAL1, literal ? literal : u"", 0u);
}

// m_expanded is the single source of the open state: OnMeasure and OnLayout read it, Toggle flips
// it, and SendState copies it to the button.
class CEntry : public CUiCtl {
  public:
    void OnCreate(void* const* record) override {
        ASSERTMSG(record[0], "msg.createParam");
        const ActMotdEntry& entry = *static_cast<const ActMotdEntry*>(record[0]);
        const uint32_t frame = FrameId();
        m_expanded = entry.expanded;
        if (const uint32_t button = FrameCreate(frame, 0, ACT_MOTD_ENTRY_CHILD_BUTTON,
                                                UiCtlBtnExpandProc, nullptr, nullptr))
            FrameSetSysCursor(button, CURSOR_HAND);
        if (const uint32_t header = FrameCreate(
                frame, HEADER_STYLES, ACT_MOTD_ENTRY_CHILD_HEADER, CtlTextMlProc,
                const_cast<char16_t*>(Coded(entry.headerId, entry.header)), nullptr)) {
            const bool chinese = ActServices().TextGetLanguage() == LANGUAGE_CHINESE_TRADITIONAL;
            FrameSetTextStyle(header, chinese ? HEADER_STYLE_CHINESE : HEADER_STYLE);
            uint32_t color = chinese ? HEADER_COLOR_CHINESE : HEADER_COLOR;
            // This message takes the colour's address, while the effects message below carries the
            // number itself in the pointer.
            FrameSendMsg(header, CTL_TEXTML_MSG_SET_TEXT_COLOR, &color, nullptr);
            FrameSendMsg(header, CTL_TEXTML_MSG_SET_EFFECTS, Word(HEADER_EFFECTS), nullptr);
            FrameSetSysCursor(header, CURSOR_HAND);
        }
        // Created for a closed entry too and merely hidden, so that Toggle has a frame to show
        // later.
        if (const uint32_t body =
                FrameCreate(frame, BODY_STYLES, ACT_MOTD_ENTRY_CHILD_BODY, CtlTextMlProc,
                            const_cast<char16_t*>(Coded(entry.bodyId, entry.body)), nullptr))
            FrameShow(body, m_expanded);
        if (m_expanded)
            SendState();
    }
    void OnNotify(const FrameNotify* n) override {
        switch (n->code) {
        case ACT_MOTD_ENTRY_CHILD_BUTTON:
            // The press toggles, not the button's own click notification; acting on both would
            // flip the entry twice.
            if (n->notifyId == FRAME_NOTIFY_MOUSE_DOWN)
                Toggle();
            break;
        case ACT_MOTD_ENTRY_CHILD_HEADER:
            if (n->notifyId == FRAME_NOTIFY_MOUSE_DOWN ||
                n->notifyId == CTL_TEXTML_NOTIFY_ANCHOR_CLICK)
                Toggle();
            break;
        case ACT_MOTD_ENTRY_CHILD_BODY:
            if (n->notifyId == CTL_TEXTML_NOTIFY_ANCHOR_CLICK)
                OpenLink(uint32_t(reinterpret_cast<uintptr_t>(n->param1)));
            break;
        default:
            break;
        }
    }
    void OnMeasure(const FrameMsgMeasure* msg) override {
        if (!msg || !msg->result)
            return;
        const Coord2f header = Measure(ACT_MOTD_ENTRY_CHILD_HEADER);
        // With a header 20 high and a body 50 high, a closed entry measures 20 + 2 * 10 = 40 and
        // an open one 40 + 50 + 10 = 100.
        float height = header.y + 2 * MARGIN;
        if (m_expanded)
            height += Measure(ACT_MOTD_ENTRY_CHILD_BODY).y + MARGIN;
        *msg->result = Coord2f{header.x, height};
    }
    void OnLayout(const FrameMsgRectChanged*) override {
        const Coord2f header = Measure(ACT_MOTD_ENTRY_CHILD_HEADER);
        // The body takes the low y and the header starts where it ends. With heights of 20 and 50,
        // the body lies at 10 to 60 and the header at 60 to 80; in a closed entry the header lies
        // at 10 to 30.
        float y = MARGIN;
        if (m_expanded) {
            const Coord2f body = Measure(ACT_MOTD_ENTRY_CHILD_BODY);
            if (const uint32_t child = Child(ACT_MOTD_ENTRY_CHILD_BODY))
                FrameSetRect(child, Coord2f{TEXT_LEFT, MARGIN}, Coord2f{TEXT_WIDTH, body.y});
            y += body.y;
        }
        if (const uint32_t child = Child(ACT_MOTD_ENTRY_CHILD_HEADER))
            FrameSetRect(child, Coord2f{TEXT_LEFT, y}, Coord2f{TEXT_WIDTH, header.y});
        // The button ends 3 beyond the header's end. For a header at 10 to 30 it starts at 30 + 3
        // - 16 = 17 and ends at 33.
        if (const uint32_t child = Child(ACT_MOTD_ENTRY_CHILD_BUTTON))
            FrameSetRect(child, Coord2f{0, y + header.y + BUTTON_RAISE - BUTTON_SIZE},
                         Coord2f{BUTTON_SIZE, BUTTON_SIZE});
    }

  private:
    uint32_t Child(uint32_t code) const { return FrameGetChild(FrameId(), code); }
    Coord2f Measure(uint32_t code) const {
        const uint32_t child = Child(code);
        // A child that could not be created counts as 0 by 0, so measuring and layout go on
        // without it.
        return child ? FrameMeasure(child, Coord2f{TEXT_WIDTH, 0}) : Coord2f{0, 0};
    }
    void SendState() {
        if (const uint32_t button = Child(ACT_MOTD_ENTRY_CHILD_BUTTON))
            FrameSendMsg(button, CTLBTN_MSG_SET_CHECKED, Word(m_expanded), nullptr);
    }
    void Toggle() {
        s_procs.PlayClick();
        // The flip comes first because the steps after it depend on the new value: OnMeasure gives
        // another height and OnLayout moves the header.
        m_expanded = !m_expanded;
        if (const uint32_t body = Child(ACT_MOTD_ENTRY_CHILD_BODY))
            FrameShow(body, m_expanded);
        FrameUpdateSize(FrameId());
        FrameInvalidateLayout(FrameId());
        SendState();
    }
    void OpenLink(uint32_t anchor) {
        const uint32_t body = Child(ACT_MOTD_ENTRY_CHILD_BODY);
        if (!body)
            return;
        char16_t url[ACT_MOTD_URL_CHARS] = {};
        CtlTextMlGetAnchorParam(body, anchor, url, ACT_MOTD_URL_CHARS);
        // The link's own parameter comes first and its visible text is the fallback. If both are
        // empty, nothing is launched.
        if (!url[0])
            CtlTextMlGetAnchorText(body, anchor, url, ACT_MOTD_URL_CHARS);
        if (url[0])
            s_procs.LaunchUrl(url);
    }

    bool m_expanded = false;
};

class CPanel : public CUiCtl {
  public:
    void OnCreate(void* const*) override {
        const uint32_t frame = FrameId();
        if (const uint32_t announce =
                FrameCreate(frame, 0, ACT_MOTD_CHILD_ANNOUNCE, CtlTextProc,
                            const_cast<char16_t*>(TextEncodeId(TEXT_ANNOUNCE)), u"Announce"))
            FrameSetTextStyle(announce, ANNOUNCE_TEXT_STYLE);
        CtlViewContent content{0, CtlFrameListProc, nullptr};
        FrameCreate(frame, VIEW_STYLES, ACT_MOTD_CHILD_LIST, UiCtlViewProc, &content, u"List");
        // Must precede Build, whose fade starts from the current opacity.
        FrameSetOpacity(frame, 0);
        FrameRegisterMsg(frame, FRAME_MSG_LANGUAGE);
        FrameRegisterMsg(frame, FRAME_MSG_APP_MSG);
        Build();
        FrameApplyForm(frame, u"Motd");
    }
    void OnGetClientInsets(FrameInsets* insets) override {
        if (insets)
            *insets = FrameInsets{INSET, INSET, INSET, INSET};
    }
    void OnLanguage(const FrameMsgLanguage*) override { Build(); }
    void OnAppMsg(const FrameMsgAppMsg* msg) override {
        if (msg->code == APP_MSG_TERRITORY || msg->code == APP_MSG_MOTD)
            Build();
    }

  private:
    void Build() {
        const uint32_t frame = FrameId();
        // From where it is: a panel that has not been shown does not flash up.
        FrameFadeOpacity(frame, FrameGetOpacity(frame), 0, FADE_SECONDS, 0);
        uint32_t territory = 0;
        // This is the -1 of a session that is not ready. Returning here leaves the former list in
        // place behind the faded panel, until a later message builds again.
        if (s_procs.AuthStatus(&territory) == UINT32_MAX)
            return;
        const uint32_t view = FrameGetChild(frame, ACT_MOTD_CHILD_LIST);
        if (!view)
            return;
        const CtlViewContent content{0, CtlFrameListProc, nullptr};
        CtlViewSetContent(view, &content);
        // The page belongs to the content just set, so its id is read again after the swap; the
        // old id would name the former list.
        m_list = CtlViewGetPage(view);
        m_count = 0;
        // A reported 0xFFFFFFFF becomes -1 in the cast, which ActMotdMask counts as territory 0.
        const uint32_t mask = ActMotdMask(int32_t(territory), ActServices().TextGetLanguage());
        if (HProfile profile = s_procs.OpenFile()) {
            AddSections(profile, mask);
            HandleClose(profile);
        }
        ActMotdTexts dated[ACT_MOTD_DATED];
        const uint32_t count = ActMotdDated(s_procs.Now(), dated, ACT_MOTD_DATED);
        for (uint32_t i = 0; i < count; ++i)
            Add(nullptr, nullptr, dated[i]);
        ActMotdTexts rotation{};
        if (ActMotdRotationA(s_procs.RotationA(), &rotation))
            Add(nullptr, nullptr, rotation);
        if (ActMotdRotationB(s_procs.RotationB(), &rotation))
            Add(nullptr, nullptr, rotation);
        if (!m_count)
            return;
        FrameFadeOpacity(frame, 0, 1, FADE_SECONDS, 0);
    }
    void AddSections(HProfile profile, uint32_t mask) {
        HProfSectionEnum sections = ProfileEnumSections(profile);
        while (const char16_t* name = ProfileEnumSectionsNext(sections)) {
            if (StrCmpI(name, u"ChatFilter") == 0)
                continue;
            uint32_t exact = 0, partial = 0;
            char16_t bad[ACT_MOTD_TOKEN_CHARS];
            // A missing key reads as an empty list and sets no condition. The parser clears bad on
            // each call and || stops at the first failure, so bad names the token that failed.
            // That drops this section, and the loop goes on.
            if (!ActMotdParseFlags(ProfileGetString(profile, name, u"exact", u""), &exact, bad,
                                   ACT_MOTD_TOKEN_CHARS) ||
                !ActMotdParseFlags(ProfileGetString(profile, name, u"partial", u""), &partial,
                                   bad, ACT_MOTD_TOKEN_CHARS)) {
                LogMsg(LOG_ERROR, "Unknown flag token '%S' in MotD file", bad);
                continue;
            }
            if (ActMotdAccepts(exact, partial, mask))
                Add(ProfileGetString(profile, name, u"header", u""),
                    ProfileGetString(profile, name, u"text", u""),
                    ActMotdTexts{ACT_MOTD_LITERAL, ACT_MOTD_LITERAL});
        }
        HandleClose(sections);
    }
    void Add(const char16_t* header, const char16_t* body, const ActMotdTexts& texts) {
        // The first entry starts open. m_count is also the item's code and grows after a
        // successful add only, so codes run 0, 1, 2 without gaps, and if the first add fails the
        // next entry is the open one.
        ActMotdEntry entry{header, body, texts.header, texts.body, m_count == 0};
        if (m_list && CtlFrameListAddItem(m_list, 0, m_count, ActMotdEntryProc, &entry))
            ++m_count;
    }

    uint32_t m_list = 0;
    uint32_t m_count = 0;
};

} // namespace actmotdpanel
} // namespace

// The table is copied, so the caller's struct need not outlive the call. An open panel keeps its
// entries until its next Build, while clicks and links use the new table at once.
void ActMotdInstall(const ActMotdProcs* procs) {
    actmotdpanel::s_procs = procs ? *procs : actmotdpanel::DEFAULTS;
}

int ActMotdProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return UiCtlProc<actmotdpanel::CPanel>(hdr, p1, p2);
}

int ActMotdEntryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return UiCtlProc<actmotdpanel::CEntry>(hdr, p1, p2);
}
