/*
 * Picks one offer for an account by walking an ordered rule table, and shows it as a clickable
 * panel with a picture, two texts and a button. The panel reads the account through replaceable
 * procs once, on creation, and keeps the chosen offer and the second access mask for later
 * lookups. Promotion flags arrive afterwards in a message; until then no picture is drawn. When
 * the flags match a table row, that row's texts and picture replace those of the offer. Content,
 * layout and measuring consult the same flags and offer, so their tables and widths have to be
 * changed together. Table order is part of the logic, because lookups stop at the first match.
 */
#include "ui/account/acctoffer.h"

#include "base/rtl/log.h"
#include "base/util/file.h"
#include "controls/ctlbutton.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "const/consttext.h"
#include "net/cli/gcaccount.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictlinstance.h"

namespace {
namespace acctoffer {

constexpr uint64_t A1 = 0x1, A2 = 0x2, A4 = 0x4;
// Bit of access mask B. The promotion flags also have a 0x20000 bit, which is a different mask.
constexpr uint64_t B_CAMPAIGN = 0x20000;

// Blocks a row once the account value reaches the minimum. With {91, 2} a value of 1 still lets
// the row hold and 2 blocks it. Value id 0 marks an unused slot.
struct Exclusion {
    uint16_t value;
    uint16_t minimum;
};
constexpr uint32_t EXCLUSIONS = 4;

// One rule; its conditions are joined by "and", and a zero field asks for nothing. Alternatives
// for the same offer are written as separate rows, such as offer 50, reached through A1 or through
// value 27.
struct Row {
    uint32_t offer;
    // One shared bit is enough for a non-zero mask.
    uint64_t anyA, anyB;
    // Satisfied when at least one bit of the mask is absent from the account, not necessarily all
    // of them.
    uint64_t missingA, missingB;
    // Id of an account value that must not be 0.
    uint16_t required;
    // The first row asks for either missing mask, not both.
    bool missingEither;
    Exclusion exclusions[EXCLUSIONS];
};

// Order is priority. An account that gets past the first three rows holds A1, A2, A4 and the whole
// of 0x3F80, so the rows below can build on that. Moving a row up lets its offer win over those it
// passes.
constexpr Row ROWS[ACCT_OFFER_ROWS] = {
    {31, 0, 0, A1, 0x3F80, 0, true, {}},
    {14, 0, 0, A4, 0, 0, false, {}},
    {7, 0, 0, A2, 0, 0, false, {}},
    {17, A1, 0, 0, B_CAMPAIGN, 0, false, {}},
    {17, A2, 0, 0, B_CAMPAIGN, 0, false, {}},
    {17, A4, 0, 0, B_CAMPAIGN, 0, false, {}},
    {87, A1, 0, 0, 0, 0, false, {{91, 2}}},
    {87, A2, 0, 0, 0, 0, false, {{91, 2}}},
    {87, A4, 0, 0, 0, 0, false, {{91, 2}}},
    {61, A1, 0, 0, 0, 0, false, {{90, 2}}},
    {61, A2, 0, 0, 0, 0, false, {{90, 2}}},
    {61, A4, 0, 0, 0, 0, false, {{90, 2}}},
    {58, A1, 0, 0, 0, 0, false, {{91, 2}}},
    {58, A2, 0, 0, 0, 0, false, {{91, 2}}},
    {58, A4, 0, 0, 0, 0, false, {{91, 2}}},
    {62, A1, 0, 0, 0, 0, false, {{93, 1}}},
    {62, A2, 0, 0, 0, 0, false, {{93, 1}}},
    {62, A4, 0, 0, 0, 0, false, {{93, 1}}},
    {19, A1, 0, 0, 0, 0, false, {{1, 5}}},
    {19, A2, 0, 0, 0, 0, false, {{1, 5}}},
    {19, A4, 0, 0, 0, 0, false, {{1, 5}}},
    {56, A1, 0, 0, 0x2ull << 32, 0, false, {}},
    {56, A2, 0, 0, 0x2ull << 32, 0, false, {}},
    {56, A4, 0, 0, 0x2ull << 32, 0, false, {}},
    {49, A1, 0, 0, 0, 0, false, {{28, 1}, {15, 1}, {17, 1}, {18, 1}}},
    {49, A2, 0, 0, 0, 0, false, {{28, 1}, {15, 1}, {17, 1}, {18, 1}}},
    {49, A4, 0, 0, 0, 0, false, {{28, 1}, {15, 1}, {17, 1}, {18, 1}}},
    {50, A1, 0, 0, 0, 0, false, {{29, 1}, {15, 1}}},
    {50, 0, 0, 0, 0, 27, false, {{29, 1}, {15, 1}}},
    {51, A2, 0, 0, 0, 0, false, {{30, 1}, {17, 1}}},
    {51, 0, 0, 0, 0, 27, false, {{30, 1}, {17, 1}}},
    {52, A4, 0, 0, 0, 0, false, {{31, 1}, {18, 1}}},
    {52, 0, 0, 0, 0, 27, false, {{31, 1}, {18, 1}}},
    {53, 0, B_CAMPAIGN, 0, 0, 0, false, {{32, 1}}},
    {53, 0, 0, 0, 0, 27, false, {{32, 1}}},
};

bool SharesBit(uint64_t mask, uint64_t want) {
    return !want || (mask & want);
}
// True when the mask does not hold the full set of wanted bits. For 0x3F80, an account with six of
// the seven bits still lacks one. A want of 0 gives true, which Holds has to allow for when either
// mask may decide.
bool LacksBit(uint64_t mask, uint64_t want) {
    return !want || (mask & want) != want;
}
bool Holds(const Row& row, const AcctOfferAccount& account) {
    if (!SharesBit(account.accessA, row.anyA) || !SharesBit(account.accessB, row.anyB))
        return false;
    const bool lacksA = LacksBit(account.accessA, row.missingA);
    const bool lacksB = LacksBit(account.accessB, row.missingB);
    // In the "either" form a zero mask must not count, since LacksBit answers true for it and the
    // row would then hold for everybody; hence the extra tests of the masks. In the normal form
    // that same true makes a zero mask neutral.
    if (row.missingEither ? !((row.missingA && lacksA) || (row.missingB && lacksB))
                          : !(lacksA && lacksB))
        return false;
    if (row.required && !account.value(row.required))
        return false;
    for (const Exclusion& e : row.exclusions)
        if (e.value && account.value(e.value) >= e.minimum)
            return false;
    return true;
}

// Texts by offer: first and last offer of a run, texts of children 1 and 2.
struct TextRow {
    // Both ends are inclusive, so {49, 53} covers five offers.
    uint32_t first, last;
    AcctOfferTexts texts;
};
// A text id of 0 means the child has no text. Offers outside these runs, 74 for example, take
// TEXTS_DEFAULT.
constexpr TextRow TEXT_ROWS[] = {
    {7, 7, {81805, 0, true, false}},      {14, 14, {81805, 0, true, false}},
    {17, 17, {82399, 0, false, false}},   {19, 19, {82394, 82397, false, false}},
    {31, 31, {82398, 0, false, false}},   {49, 53, {82393, 82396, false, false}},
    {56, 56, {82392, 82395, false, false}}, {58, 58, {87710, 82396, false, false}},
    {61, 61, {87712, 82396, false, false}}, {62, 62, {87711, 82396, false, false}},
    {64, 66, {88927, 88925, false, false}}, {68, 69, {89043, 0, false, false}},
    {71, 72, {90032, 0, false, false}},   {87, 87, {82397, 94065, false, true}},
    {90, 91, {96311, 0, false, false}},   {93, 94, {97696, 0, false, false}},
};
constexpr AcctOfferTexts TEXTS_DEFAULT{33141, 0, false, false};

// Texts by promotion flags, first match. `lacksB`: only while the account lacks the campaign.
struct FlagTextRow {
    // Any one of these bits matches, so 0x1C000 answers to 0x4000, 0x8000 or 0x10000.
    uint32_t flags;
    bool lacksB;
    // SetFlags puts text c into child e and text b into child d. The rows ending in 1, 2 therefore
    // put c into child 2 instead of child 1.
    uint32_t c, b, d, e;
};
// 0x100 is listed twice on purpose of order: with flags 0x180, an account lacking the campaign
// gets 92305 from the earlier row, while one that has it falls through to 0x80 and gets 92301.
// FLAG_PICTURE_ROWS repeats this order so that text and picture agree.
constexpr FlagTextRow FLAG_TEXT_ROWS[] = {
    {0x4, false, 78771, 78769, 2, 1},     {0x20, false, 90032, 1, 2, 1},
    {0x8, false, 88095, 1, 2, 1},         {0x40, false, 92292, 1, 2, 1},
    {0x40000, false, 97696, 1, 2, 1},     {0x100, true, 92305, 1, 2, 1},
    {0x80, false, 92301, 1, 2, 1},        {0x80000, false, 97847, 1, 2, 1},
    {0x100, false, 92305, 1, 2, 1},       {0x200, false, 93070, 1, 2, 1},
    {0x800, false, 88094, 94065, 1, 2},   {0x1000, false, 88094, 1, 1, 2},
    {0x2000, false, 88094, 88093, 1, 2},  {0x1C000, false, 94706, 94707, 1, 2},
    {0x20000, false, 96311, 1, 2, 1},
};

// Pictures by promotion flags, first match; an offer instead of a file takes that offer's.
struct FlagPictureRow {
    uint32_t flags;
    bool lacksB;
    uint32_t file, offer;
};
// Rows with file 0 go through PICTURE_ROWS: 0x800 takes the picture of offer 87, file 369091. The
// three bits that share one text row as 0x1C000 have separate pictures here.
constexpr FlagPictureRow FLAG_PICTURE_ROWS[] = {
    {0x4, false, 347724, 0},   {0x20, false, 357496, 0},    {0x8, false, 350610, 0},
    {0x40, false, 361131, 0},  {0x40000, false, 373559, 0}, {0x100, true, 353692, 0},
    {0x80, false, 368342, 0},  {0x80000, false, 375814, 0}, {0x100, false, 353692, 0},
    {0x200, false, 365006, 0}, {0x800, false, 0, 87},       {0x1000, false, 0, 68},
    {0x2000, false, 0, 61},    {0x4000, false, 369579, 0},  {0x8000, false, 369577, 0},
    {0x10000, false, 369573, 0}, {0x20000, false, 371690, 0},
};

struct PictureRow {
    uint32_t first, last, file;
};
constexpr PictureRow PICTURE_ROWS[] = {
    {7, 7, 344374},   {14, 14, 344376}, {17, 17, 344378}, {19, 19, 344382}, {31, 31, 344372},
    {49, 53, 344380}, {56, 56, 344370}, {58, 58, 350614}, {61, 61, 350610}, {62, 62, 350612},
    {64, 66, 353692}, {68, 69, 354845}, {71, 72, 357496}, {74, 75, 361131}, {83, 83, 365006},
    {87, 87, 369091}, {90, 91, 371690},
};
constexpr uint32_t PICTURE_DEFAULT = 344384;

bool RowMatches(uint32_t flags, bool lacksB, uint32_t rowFlags, uint64_t accessB) {
    return (flags & rowFlags) && (!lacksB || !(accessB & B_CAMPAIGN));
}

// Marks that no flags message has come yet. It has every bit set and would match the first row of
// either flag table, so it must be tested before a lookup.
constexpr uint32_t NO_FLAGS = 0xFFFFFFFF;
// The flag of the first row in both flag tables. Since that row wins over the others, testing this
// bit is the same as asking whether its picture is the one shown.
constexpr uint32_t FLAG_LARGE = 0x4;
constexpr uint32_t TEXT_STYLES = 0x4300;
constexpr uint32_t BUTTON_STYLES = 0x220100;
constexpr uint32_t TEXT_BUTTON = 60;
constexpr uint32_t TEXT_STYLE_MAIN = 9;
constexpr uint32_t TEXT_STYLE_SECOND = 7;
constexpr uint32_t TEXT_EFFECT_OUTLINE = 8;
constexpr uint32_t TEXT_COLOR = 0xFFFFFFFF;
constexpr uint32_t PLACE_TOP = 274;
constexpr uint32_t PLACE_BOTTOM = 259;
constexpr float ART_SIZE = 256.0f;
constexpr float FLAG_ART_WIDTH = 244.0f;
constexpr float FLAG_ART_OFFSET = 6.0f;
constexpr float SIDE = 15.0f;

// Stands in for a null value proc: rows with a required value then fail, and no exclusion applies
// because the used minimums are at least 1.
uint16_t NoValue(uint16_t) {
    return 0;
}
uint64_t DefAccessA(uint32_t copy) {
    return GcGetAccountAccessA(copy);
}
uint64_t DefAccessB(uint32_t copy) {
    return GcGetAccountAccessB(copy);
}
uint16_t DefValue(uint16_t id) {
    return GcGetAccountValue(id);
}
constexpr AcctOfferProcs DEFAULT_PROCS{
    .GcGetAccountAccessA = DefAccessA,
    .GcGetAccountAccessB = DefAccessB,
    .GcGetAccountValue = DefValue,
};
// Shared by all panels; read when a panel is created, so a later change leaves existing panels as
// they are.
AcctOfferProcs s_procs = DEFAULT_PROCS;

void* Coded(const char16_t* coded) {
    return const_cast<char16_t*>(coded);
}

class COfferPanel : public CUiCtl {
  public:
    void OnCreate(void* const*) override {
        const uint32_t frame = FrameId();
        // The log-in reply's masks, not a later copy.
        const AcctOfferAccount account{s_procs.GcGetAccountAccessA(0),
                                       s_procs.GcGetAccountAccessB(0), s_procs.GcGetAccountValue};
        // Kept so that later flag lookups judge the campaign by the same mask the offer was chosen
        // with.
        m_accessB = account.accessB;
        m_offer = AcctOfferChoose(account);
        const AcctOfferTexts texts = AcctOfferTextsOf(m_offer);
        for (const uint32_t code : {ACCT_OFFER_CHILD_TEXT1, ACCT_OFFER_CHILD_TEXT2}) {
            const uint32_t text = FrameCreate(frame, TEXT_STYLES, code, CtlTextProc, nullptr, nullptr);
            if (!text)
                continue;
            // Swapped texts exchange the two styles: for offer 87 child 2 gets the main style and
            // child 1 the second.
            const bool main = (code == ACCT_OFFER_CHILD_TEXT1) != texts.swapped;
            FrameSetTextStyle(text, main ? TEXT_STYLE_MAIN : TEXT_STYLE_SECOND);
            CtlTextSetEffects(text, TEXT_EFFECT_OUTLINE);
            CtlTextSetColor(text, &TEXT_COLOR);
        }
        if (const uint32_t button = FrameCreate(frame, BUTTON_STYLES, ACCT_OFFER_CHILD_BUTTON,
                                                UiCtlBtnProc, Coded(TextEncodeId(TEXT_BUTTON)),
                                                nullptr))
            FrameAddClass(button, UiCtlBtnProc, UI_BTN_WIDE);
        // SetText looks the children up by code, so this has to follow their creation.
        SetText(ACCT_OFFER_CHILD_TEXT1, texts.text1, texts.storeName);
        SetText(ACCT_OFFER_CHILD_TEXT2, texts.text2, false);
    }
    // Without a matching row the texts already shown stay, but picture and layout are still
    // refreshed, as both depend on m_flags.
    void SetFlags(uint32_t flags) {
        m_flags = flags;
        const AcctOfferFlagTexts texts = AcctOfferFlagTextsOf(flags, m_accessB);
        if (texts.matched) {
            SetText(texts.e, texts.c, false);
            SetText(texts.d, texts.b, false);
        }
        FrameInvalidateContent(FrameId());
        FrameInvalidateLayout(FrameId());
    }
    void OnUpdateContent(const FrameUpdateContentParams* p) override {
        // The art belongs to layer bit 0, and it waits for the flags so that the offer's picture
        // is not set before a promotion could replace it.
        if (!(p->layerMask & 1) || m_flags == NO_FLAGS)
            return;
        const uint32_t flagFile = AcctOfferFlagPicture(m_flags, m_accessB);
        // A result of 0 means no flag row matched, and the offer's own picture is used.
        const uint32_t file = flagFile ? flagFile : AcctOfferPicture(m_offer);
        Coord2u pos{0, 0}, dims{uint32_t(ART_SIZE), uint32_t(ART_SIZE)};
        if (flagFile && !(m_flags & FLAG_LARGE)) {
            pos.x = uint32_t(FLAG_ART_OFFSET);
            dims.x = uint32_t(FLAG_ART_WIDTH);
        } else if (!flagFile) {
            // The border comes off both sides: 48 gives x 48 and width 160, the same width
            // OnMeasure reports for that offer.
            const uint32_t border = uint32_t(AcctOfferBorder(m_offer));
            pos.x = border;
            dims.x = uint32_t(ART_SIZE) - 2 * border;
        }
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(file, path);
        FrameSetLayerArt(FrameId(), p->clientRect, path, Coord2u{256, 256}, pos, dims, 7, 0, 0,
                         nullptr);
    }
    // A left press anywhere on the panel sends the parent the same notification as a click on the
    // button.
    void OnMouseDown(const FrameMsgMouse* m) override {
        if (m && m->button == FRAME_MOUSE_BUTTON_LEFT)
            FrameNotifyParent(FrameId(), ACCT_OFFER_NOTIFY_CLICK, nullptr, nullptr);
    }
    void OnNotify(const FrameNotify* n) override {
        if (n->code == ACCT_OFFER_CHILD_BUTTON && n->notifyId == CTLBTN_NOTIFY_CLICK)
            FrameNotifyParent(FrameId(), ACCT_OFFER_NOTIFY_CLICK, nullptr, nullptr);
    }
    void OnLayout(const FrameMsgRectChanged* r) override {
        const uint32_t frame = FrameId();
        const float line = FrameGetTextHeight(frame);
        Rect2f m{0, 0, r->clientSize.x, r->clientSize.y};
        FrameMarginsShrink(SIDE, FRAME_MARGINS_LEFT | FRAME_MARGINS_RIGHT, &m);
        FrameMarginsShrink(line * 0.5f, FRAME_MARGINS_TOP, &m);
        uint32_t place = PLACE_BOTTOM;
        bool reversed = false;
        // These margins add to the ones above: 35 on the left, 30 on the right, and 110 plus half
        // a line at the top.
        if (m_flags != NO_FLAGS && (m_flags & FLAG_LARGE)) {
            FrameMarginsShrink(20, FRAME_MARGINS_LEFT, &m);
            FrameMarginsShrink(SIDE, FRAME_MARGINS_RIGHT, &m);
            FrameMarginsShrink(110, FRAME_MARGINS_TOP, &m);
            // Offer-specific placement applies while no flag picture is shown. A flag picture
            // other than the large one keeps the bottom placement and the normal text order.
            place = PLACE_TOP;
        } else if (m_flags == NO_FLAGS || !AcctOfferFlagPicture(m_flags, m_accessB)) {
            switch (m_offer) {
            case 7: case 14: case 17: case 19: case 31: case 56:
                place = PLACE_TOP;
                break;
            case 49: case 50: case 51: case 52: case 53:
                place = PLACE_TOP;
                reversed = true;
                break;
            default:
                break;
            }
        }
        // The same margins are handed by address to each placement, so the sequence matters:
        // button, half-line gap, then the texts in their chosen order.
        if (const uint32_t button = FrameGetChild(frame, ACCT_OFFER_CHILD_BUTTON))
            FrameLayoutInMargins(button, PLACE_BOTTOM, &m, nullptr);
        FrameMarginsShrink(line * 0.5f, FRAME_MARGINS_BOTTOM, &m);
        const uint32_t first = reversed ? ACCT_OFFER_CHILD_TEXT2 : ACCT_OFFER_CHILD_TEXT1;
        const uint32_t second = reversed ? ACCT_OFFER_CHILD_TEXT1 : ACCT_OFFER_CHILD_TEXT2;
        for (const uint32_t code : {first, second})
            if (const uint32_t text = FrameGetChild(frame, code))
                FrameLayoutInMargins(text, place, &m, nullptr);
    }
    void OnMeasure(const FrameMsgMeasure* m) override {
        // A flag picture fixes the width at 244. Otherwise the offer's border decides it: 256 - 2
        // * 20 = 216 when there is no offer.
        if (m_flags != NO_FLAGS && AcctOfferFlagPicture(m_flags, m_accessB))
            *m->result = Coord2f{FLAG_ART_WIDTH, ART_SIZE};
        else
            *m->result = Coord2f{ART_SIZE - 2 * AcctOfferBorder(m_offer), ART_SIZE};
    }

    uint32_t Offer() const { return m_offer; }

  private:
    void SetText(uint32_t code, uint32_t textId, bool storeName) {
        const uint32_t text = FrameGetChild(FrameId(), code);
        if (!text)
            return;
        if (!textId) {
            CtlTextSetCodedText(text, u"");
            return;
        }
        const ConstStoreItem* item = storeName ? ConstStoreGet(m_offer) : nullptr;
        // A missing store record is logged, and the text is then encoded without its name
        // parameter.
        if (storeName && !item)
            LogMsg(LOG_ERROR, "UI: no store record %u for the offer's name", m_offer);
        // The store item's name is itself a coded string, nested as the first coded parameter; the
        // final 0 ends the parameter list.
        CtlTextSetCodedText(text, item ? TextEncode(textId, TEXT_PARAM_CODED1,
                                                    TextEncodeId(item->text[0]), 0)
                                       : TextEncodeId(textId));
    }

    uint32_t m_offer = ACCT_OFFER_NONE;
    uint32_t m_flags = NO_FLAGS;
    uint64_t m_accessB = 0;
};

} // namespace acctoffer
} // namespace

uint32_t AcctOfferChoose(const AcctOfferAccount& account) {
    using namespace acctoffer;
    // The account is const, so a copy is made in which a null value proc can be replaced; Holds
    // calls it without a test.
    AcctOfferAccount checked = account;
    if (!checked.value)
        checked.value = NoValue;
    for (const Row& row : ROWS)
        if (Holds(row, checked))
            return row.offer;
    return ACCT_OFFER_NONE;
}

AcctOfferTexts AcctOfferTextsOf(uint32_t offer) {
    using namespace acctoffer;
    for (const TextRow& row : TEXT_ROWS)
        if (offer >= row.first && offer <= row.last)
            return row.texts;
    return TEXTS_DEFAULT;
}

AcctOfferFlagTexts AcctOfferFlagTextsOf(uint32_t flags, uint64_t accessB) {
    using namespace acctoffer;
    for (const FlagTextRow& row : FLAG_TEXT_ROWS)
        if (RowMatches(flags, row.lacksB, row.flags, accessB))
            return AcctOfferFlagTexts{true, row.c, row.b, row.d, row.e};
    return AcctOfferFlagTexts{false, 0, 0, ACCT_OFFER_CHILD_TEXT2, ACCT_OFFER_CHILD_TEXT1};
}

uint32_t AcctOfferPicture(uint32_t offer) {
    using namespace acctoffer;
    for (const PictureRow& row : PICTURE_ROWS)
        if (offer >= row.first && offer <= row.last)
            return row.file;
    return PICTURE_DEFAULT;
}

uint32_t AcctOfferFlagPicture(uint32_t flags, uint64_t accessB) {
    using namespace acctoffer;
    // The result is not 0 for a matching row, because a row without a file falls back to
    // AcctOfferPicture, which ends in a default file. Callers rely on this to use 0 as "no match".
    for (const FlagPictureRow& row : FLAG_PICTURE_ROWS)
        if (RowMatches(flags, row.lacksB, row.flags, accessB))
            return row.file ? row.file : AcctOfferPicture(row.offer);
    return 0;
}

// Width taken off each side of the 256 wide picture. OnUpdateContent and OnMeasure both use it,
// which keeps the art and the frame equally wide.
float AcctOfferBorder(uint32_t offer) {
    switch (offer) {
    case 68: case 69: case 71: case 72: case 87: case 90: case 91:
        return 6.0f;
    case ACCT_OFFER_NONE:
        return 20.0f;
    default:
        return 48.0f;
    }
}

// Copies the procs, so the caller's struct need not outlive the call; null restores the defaults.
// In a custom set both access procs must be filled in, since OnCreate calls them untested, while
// the value proc may be null.
void AcctOfferInstall(const AcctOfferProcs* procs) {
    acctoffer::s_procs = procs ? *procs : acctoffer::DEFAULT_PROCS;
}

int AcctOfferProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace acctoffer;
    if (hdr->msgId == ACCT_OFFER_MSG_SET_FLAGS) {
        // The parameter slot holds the panel instance. If there is none, the flags are dropped,
        // yet the message still counts as handled.
        if (hdr->param && *hdr->param)
            static_cast<COfferPanel*>(CUiCtl::GetInstance(hdr))
                ->SetFlags(uint32_t(reinterpret_cast<uintptr_t>(p1)));
        return 1;
    }
    return UiCtlProc<COfferPanel>(hdr, p1, p2);
}
