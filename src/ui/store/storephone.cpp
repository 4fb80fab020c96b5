/*
 * Runs the store page for paying by phone: the user picks one of two tiles, the page asks for an
 * offer, and a panel slides in to take a code. CPhonePay drives this: Start resets everything for
 * the cart's item, Choose requests the offer and disables the page, and OnAppMsg reads the answer
 * and brings the panel in. CPhonePanel passes the typed code to CPhonePay by notification, which
 * hands it to PayByPhone. Four springs, advanced on each draw, hold the positions of the tiles and
 * panels. The request, payment, URL and broadcast calls go through the replaceable s_procs table.
 */
#include "ui/store/storephone.h"

#include "base/rtl/bytes.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/util/file.h"
#include "base/util/url.h"
#include "controls/ctledit.h"
#include "controls/ctlimage.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "spatial/spring.h"
#include "text/coded.h"
#include "const/consttext.h"
#include "net/cli/gcrequest.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictldlg.h"
#include "ui/controls/uictledit.h"
#include "ui/store/storearrange.h"
#include "ui/store/storecart.h"
#include "ui/store/storectl.h"
#include "ui/store/storedetails.h"
#include "ui/store/storeexchange.h"
#include "ui/store/storeform.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string.h>

namespace storephone {

using storeform::Child;
using storeform::HalfLine;
using storeform::Word;
using storeform::WordOf;

constexpr float FADE_SECONDS = 0.25f;
constexpr float SMOOTH_START = 1.0f, SMOOTH = 0.25f;
// Indexed by tile. The same fractions spread the tiles across the width while the user chooses and
// down the height once they have moved aside.
constexpr float TILE_FRACTION[2] = {0.33f, 0.66f};
constexpr float PANEL_START_Y = -1500;
constexpr uint32_t WAIT_TEXT = 41250, WAIT_STYLES = 0x30;
constexpr uint32_t TILE_ART[2] = {329731, 329733};
constexpr uint32_t TILE_TEXT = 71949;
constexpr uint32_t SUBMIT_TEXT = 31, STEPS_ART = 327195, STEPS_BUTTON_TEXT = 40;
constexpr uint32_t TEXT_INSTRUCT0 = 63045, TEXT_INSTRUCT1 = 77599, TEXT_STEPS = 63377;
constexpr uint32_t PRICE_STYLE = 7;
constexpr uint32_t COUNTRY_GB = 0, COUNTRY_DE = 1;
// Rows 0 and 1 of PAGE_IDS are the two methods; this third row replaces both when the offer's
// country is DE.
constexpr uint32_t ROW_DE = 2;
// Room for the longest address that can be built: 255 characters of host, a slash, a 12-character
// file name, 8 for "?PageID=", 4 digits and 9 for the language suffix make 289.
constexpr uint32_t URL_CHARS = 512;
// Counts the terminator, so a host may have at most 255 characters.
constexpr uint32_t HOST_CHARS = 256;

// ---------------------------------------------------------------------------------------------
// Provider pages

constexpr const char* PAGE_FILES[3] = {"terms.aspx", "privacy.aspx", "support.aspx"};
// Must cover every column StorePhoneColumn can return, which are 0 to 7.
constexpr uint32_t COLUMNS = 8;
// Page ids by row and column; 0 = no page.
constexpr uint32_t PAGE_IDS[3][COLUMNS] = {
    {922, 921, 0, 0, 0, 0, 0, 0},
    {912, 911, 2102, 2122, 2124, 2126, 2128, 2130},
    {942, 941, 2105, 2123, 2125, 2127, 2129, 2131},
};

// The lock guards root, which StorePhoneSetHost replaces and StorePhonePageUrl reads. Both hold it
// only for the copy.
struct Host {
    std::mutex lock;
    char root[HOST_CHARS] = "https://payments.phoneprovider.example";
};
// A function-local static is built on first use, and C++ makes that first use thread-safe, so the
// mutex exists before anyone can lock it.
Host& TheHost() {
    static Host s_host;
    return s_host;
}

// ---------------------------------------------------------------------------------------------
// Services

void DefPayByPhone(uint32_t product, uint32_t flag, uint32_t value, const char16_t* code) {
    GcStoreRequestInstance(product, flag, value, code);
}
void DefBroadcast(uint32_t msg, void* p1) {
    FrameBroadcastMsg(msg, p1, nullptr);
}
constexpr StorePhoneProcs DEFAULTS{
    .RequestOffer = GcStorePhoneRequest,
    .PayByPhone = DefPayByPhone,
    .OpenUrl = UrlOpenString,
    .Broadcast = DefBroadcast,
};
// The calls through this table do not test for null, so whatever is installed must fill all four
// members.
StorePhoneProcs s_procs = DEFAULTS;

// The service calls take the inverse of the tile index: method 0 is sent as 1 and method 1 as 0.
// RequestOffer and PayByPhone must both use this, or the code would be sent for the other method.
uint32_t MethodFlag(uint32_t method) {
    return method == 0 ? 1 : 0;
}
// A zero text or style leaves that property alone. CPhonePanel uses this for the name and the
// instructions, which are created empty and filled by Price and Offer.
void MakeMarkup(uint32_t parent, uint32_t code, uint32_t text, uint32_t style) {
    const uint32_t f = FrameCreate(parent, 0, code, CtlTextMlProc, nullptr, nullptr);
    if (!f)
        return;
    if (style)
        FrameSetTextStyle(f, style);
    if (text)
        CtlTextMlSetCodedText(f, TextEncodeId(text));
}
uint32_t MakeImage(uint32_t parent, uint32_t code, uint32_t art, float w, float h) {
    const uint32_t f = FrameCreate(parent, 0, code, CtlImgProc, nullptr, nullptr);
    StoreSetImageArt(f, art, w, h);
    return f;
}
// The size the frame has now, as opposed to Measured, which asks what size it wants. Both give
// zero for a missing frame, so callers can do their sums without a check.
Coord2f SizeOf(uint32_t frame) {
    Coord2f size{0, 0};
    if (frame)
        FrameGetRect(frame, nullptr, &size, nullptr, nullptr);
    return size;
}
Coord2f Measured(uint32_t frame) {
    return frame ? FrameMeasure(frame, Coord2f{0, 0}) : Coord2f{0, 0};
}
// Jumps: position and target are replaced and the velocity is cleared, so no earlier motion
// carries over. Passing the same point twice parks the spring there.
void SetSpring(SpringDamper2* s, Coord2f value, Coord2f target) {
    s->value[0] = value.x;
    s->value[1] = value.y;
    s->target[0] = target.x;
    s->target[1] = target.y;
    s->velocity[0] = s->velocity[1] = 0;
}
// Redirects a moving spring. Position and velocity stay, so the next updates ease from wherever it
// is.
void SetTarget(SpringDamper2* s, Coord2f target) {
    s->target[0] = target.x;
    s->target[1] = target.y;
}

// ---------------------------------------------------------------------------------------------
// Tile

class CPhoneTile : public CStoreArranged {
  public:
    // The creation parameter is a number packed into a pointer by Word. Reducing it to 0 or 1
    // keeps it inside the two entries of TILE_ART and picks text 71949 or 71950. Child 0 is the
    // picture, 1 the title and 2 the price, and Arrange and Price find them by these codes.
    void OnCreate(void* const* record) override {
        const uint32_t f = FrameId();
        m_method = record && WordOf(*record) ? 1 : 0;
        MakeImage(f, 0, TILE_ART[m_method], 128, 128);
        FrameCreate(f, 0, 1, CtlTextProc, const_cast<char16_t*>(TextEncodeId(TILE_TEXT + m_method)),
                    nullptr);
        FrameCreate(f, 0, 2, StorePriceTextProc, nullptr, nullptr);
    }
    // Acts on the press, not the release. The tile only reports the click; the page's OnNotify
    // decides whether it changes the method.
    void OnMouseDown(const FrameMsgMouse* m) override {
        if (!m || m->button != FRAME_MOUSE_BUTTON_LEFT)
            return;
        FrameNotifyParent(FrameId(), STORE_PHONE_NOTIFY_CLICK, nullptr, nullptr);
        FrameInvalidateContent(FrameId());
        StorePlaySound();
    }
    void Price(StorePrice* price) {
        if (const uint32_t text = Child(FrameId(), 2))
            FrameSendMsg(text, STORE_PRICE_MSG_SET, price, nullptr);
    }

  private:
    // Has two jobs: with measured set it only reports the wanted size and leaves m unused,
    // otherwise it places the children inside m.
    void Arrange(Rect2f* m, Coord2f* measured) override {
        const uint32_t f = FrameId();
        const float h = FrameGetTextHeight(f);
        if (measured) {
            // The texts are measured one text height narrower than the tile. With h = 16 they wrap
            // at 112, and a price 16 high with a title 32 high gives a tile of 128 + 24 + 16 + 32
            // = 200.
            const float room = 128 - h;
            const Coord2f price = FrameMeasure(Child(f, 2), Coord2f{room, 0});
            const Coord2f title = FrameMeasure(Child(f, 1), Coord2f{room, 0});
            measured->x = 128;
            measured->y = 128 + 1.5f * h + price.y + title.y;
            return;
        }
        FrameMarginsShrink(20, FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_RIGHT, m);
        FrameLayoutInMargins(Child(f, 0),
                             FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_WIDTH |
                                 FRAME_MARGINS_CONSUME_HEIGHT,
                             m, nullptr);
        FrameMarginsShrink(h / 2, FRAME_MARGINS_TOP, m);
        // Both texts stack upwards from the bottom, each consuming height, so the title, placed
        // first, is lowest and the price sits above it.
        for (uint32_t code : {1u, 2u})
            FrameLayoutInMargins(Child(f, code),
                                 FRAME_MARGINS_BOTTOM | FRAME_MARGINS_CENTER |
                                     FRAME_MARGINS_CONSUME_HEIGHT,
                                 m, nullptr);
    }

    uint32_t m_method = 0;
};

// ---------------------------------------------------------------------------------------------
// Code panel

constexpr uint32_t PANEL_LINKS[] = {STORE_PHONE_TERMS, STORE_PHONE_PRIVACY, STORE_PHONE_SUPPORT};

// The panel for one method: it shows the offer's instructions, price and item name, takes the code
// and links to the provider's pages. Submitting locks the edit and the button, and Reset is what
// unlocks the edit again, on a purchase result or before a new offer is shown.
class CPhonePanel : public CStoreArranged {
  public:
    void OnCreate(void* const* record) override {
        const uint32_t f = FrameId();
        m_method = record && WordOf(*record) ? 1 : 0;
        // Starts disabled because the edit is empty; OnNotify enables it once there is text.
        if (const uint32_t submit =
                FrameCreate(f, 0x20300, STORE_PHONE_SUBMIT, UiCtlBtnProc,
                            const_cast<char16_t*>(TextEncodeId(SUBMIT_TEXT)), nullptr))
            FrameEnable(submit, false);
        if (const uint32_t code = FrameCreate(f, CTL_EDIT_STYLE_NUMERIC, STORE_PHONE_CODE,
                                              UiCtlEditProc, nullptr, nullptr))
            FrameSendMsg(code, CTL_EDIT_MSG_SET_MAX_CHARS, Word(STORE_PHONE_CODE_CHARS), nullptr);
        if (const uint32_t price =
                FrameCreate(f, 0, STORE_PHONE_PRICE, StorePriceTextProc, nullptr, nullptr))
            FrameSetTextStyle(price, PRICE_STYLE);
        MakeMarkup(f, STORE_PHONE_NAME, 0, PRICE_STYLE);
        MakeMarkup(f, STORE_PHONE_INSTRUCTIONS, 0, PRICE_STYLE);
        const struct {
            uint32_t code, text;
        } texts[] = {{STORE_PHONE_STEPS_LINK, 63256},
                     {11, 78153},
                     {12, 63046},
                     {STORE_PHONE_PRIVACY, 63437},
                     {STORE_PHONE_SUPPORT, 68152},
                     {STORE_PHONE_TERMS, 63436}};
        for (const auto& t : texts)
            MakeMarkup(f, t.code, t.text, 0);
        MakeImage(f, 1, 200559, 0, 0);
        MakeImage(f, 2, 200559, 0, 0);
        MakeImage(f, 3, 329739, 0, 0);
        MakeImage(f, STORE_PHONE_IMAGE4, 329737, 0, 0);
        MakeImage(f, 5, 329735, 0, 0);
        // Registered so that the broadcast result of a purchase reaches StorePhoneCodePanelProc,
        // which calls Reset. OnDestroy takes the registration back.
        FrameRegisterMsg(f, STORE_MSG_PURCHASE_RESULT);
    }
    void OnDestroy() override {
        FrameUnregisterMsg(FrameId(), STORE_MSG_PURCHASE_RESULT);
        // explicit_bzero is used because a plain memset on memory about to be released may be
        // optimised away.
        explicit_bzero(m_instructions, sizeof m_instructions);
    }

    // Goes back to an empty, editable code. The button stays disabled, in keeping with the rule
    // that it is enabled only while the edit holds text.
    void Reset() {
        const uint32_t f = FrameId();
        if (const uint32_t submit = Child(f, STORE_PHONE_SUBMIT))
            FrameEnable(submit, false);
        if (const uint32_t code = Child(f, STORE_PHONE_CODE)) {
            FrameEnable(code, true);
            CtlEditSetText(code, u"");
        }
    }
    // Takes what the panel needs out of the offer, since the caller wipes the structure after the
    // message returns. A country other than GB or DE leaves m_country as it was.
    void Offer(const StorePhoneOffer* o) {
        if (!o)
            return;
        const uint32_t f = FrameId();
        if (StrCmp(o->country, u"GB") == 0)
            m_country = COUNTRY_GB;
        else if (StrCmp(o->country, u"DE") == 0)
            m_country = COUNTRY_DE;
        // Method 0 uses text0 and method 1 uses text1. The text is kept in the member because the
        // steps window, opened later from the link, needs it again.
        StrCopy(m_instructions, m_method == 0 ? o->text0 : o->text1,
                sizeof m_instructions / sizeof m_instructions[0]);
        if (const uint32_t text = Child(f, STORE_PHONE_INSTRUCTIONS))
            CtlTextMlSetCodedText(text, TextEncode(m_method == 0 ? TEXT_INSTRUCT0 : TEXT_INSTRUCT1,
                                                   TEXT_PARAM_LITERAL1, m_instructions, 0));
        storeform::Show(f, STORE_PHONE_STEPS_LINK, m_method == 0);
        // Image 4 needs both method 0 and GB, so m_country has to be settled before this line.
        storeform::Show(f, STORE_PHONE_IMAGE4, m_method == 0 && m_country == COUNTRY_GB);
        // Arrange gives no room to hidden children, so changing what is shown changes where the
        // others go.
        FrameInvalidateLayout(f);
    }
    void Price(StorePrice* price) {
        const uint32_t f = FrameId();
        if (const uint32_t text = Child(f, STORE_PHONE_PRICE))
            FrameSendMsg(text, STORE_PRICE_MSG_SET, price, nullptr);
        const StoreCart* cart = StoreGetCart();
        // STORE_ITEMS stands for no item, both without a cart and as the bound of the range test.
        // The name then keeps its old text, though the price has already been passed on.
        const uint32_t item = cart ? cart->PhoneItem() : STORE_ITEMS;
        const ConstStoreItem* r = item < STORE_ITEMS ? StoreCartSvc().ConstStoreGet(item) : nullptr;
        if (const uint32_t name = Child(f, STORE_PHONE_NAME))
            if (r)
                CtlTextMlSetCodedText(name, TextEncodeId(r->text[0]));
    }
    void OnNotify(const FrameNotify* n) override {
        if (!n)
            return;
        const uint32_t f = FrameId();
        if (n->code == STORE_PHONE_CODE && n->notifyId == 6) {
            const uint32_t code = Child(f, STORE_PHONE_CODE);
            // The button follows the edit: enabled with one character or more, disabled again when
            // the last one is deleted.
            if (const uint32_t submit = Child(f, STORE_PHONE_SUBMIT))
                FrameEnable(submit, code && CtlEditGetTextLength(code) > 0);
        } else if (n->code == STORE_PHONE_SUBMIT && n->notifyId == 6) {
            Submit();
        } else if (n->notifyId == CTL_TEXTML_NOTIFY_ANCHOR_CLICK &&
                   (n->code == STORE_PHONE_TERMS || n->code == STORE_PHONE_PRIVACY ||
                    n->code == STORE_PHONE_SUPPORT)) {
            OpenPage(n->code);
        } else if (n->code == STORE_PHONE_STEPS_LINK &&
                   n->notifyId == CTL_TEXTML_NOTIFY_ANCHOR_CLICK) {
            // At most one steps window exists at a time; a second click while it is there only
            // plays the sound.
            if (!Child(f, STORE_PHONE_STEPS)) {
                // The window receives a pointer to this panel's own buffer, not a copy, and reads
                // it while it is being created.
                if (const uint32_t steps = FrameCreate(
                        f, 0x30, STORE_PHONE_STEPS, StorePhoneStepsProc, m_instructions, nullptr))
                    FrameFadeOpacity(steps, 0, 1, FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
            }
            StorePlaySound();
        }
    }

  private:
    // Locks the panel, hands the code to the page and erases its copy. Neither control is enabled
    // again here, so a second submit has to wait for Reset.
    void Submit() {
        const uint32_t f = FrameId();
        s_procs.Broadcast(STORE_MSG_PURCHASE_WAIT, nullptr);
        const uint32_t submit = Child(f, STORE_PHONE_SUBMIT);
        const uint32_t edit = Child(f, STORE_PHONE_CODE);
        if (submit)
            FrameEnable(submit, false);
        if (edit)
            FrameEnable(edit, false);
        char16_t code[STORE_PHONE_CODE_CHARS] = {};
        if (edit)
            CtlEditGetText(edit, STORE_PHONE_CODE_CHARS, code);
        // Guarantees a terminator whatever the edit wrote, and covers the case of a missing edit,
        // where the buffer is all zeros.
        code[STORE_PHONE_CODE_CHARS - 1] = 0;
        // The page receives a pointer to this stack buffer, which is wiped on the next line.
        // Anything the payment call needs after it returns must have been copied during the
        // notification.
        FrameNotifyParent(f, STORE_PHONE_NOTIFY_SUBMIT, code, nullptr);
        explicit_bzero(code, sizeof code);
        StorePlaySound();
    }
    // Turns the clicked link into a page, and country and method into a table row. For example,
    // the terms link with method 1, GB and item 49 gives row 1, column 3 and page id 2122, while
    // method 0 with the same item finds 0 and only logs.
    void OpenPage(uint32_t child) {
        const uint32_t page = child == STORE_PHONE_PRIVACY   ? STORE_PHONE_PAGE_PRIVACY
                              : child == STORE_PHONE_SUPPORT ? STORE_PHONE_PAGE_SUPPORT
                                                             : STORE_PHONE_PAGE_TERMS;
        // DE wins over the method, so both panels lead to the same pages there.
        const uint32_t row = m_country == COUNTRY_DE ? ROW_DE : m_method;
        const StoreCart* cart = StoreGetCart();
        char url[URL_CHARS];
        if (cart && StorePhonePageUrl(page, row, cart->PhoneItem(), url, URL_CHARS))
            s_procs.OpenUrl(url);
        else
            LogMsg(LOG_INFO, "Store: the phone provider has no page for this item");
        StorePlaySound();
    }
    // Fills m from the outside in: top band, bottom band, then the middle. Each placement marked
    // as consuming shrinks the rectangle it is given, so the order of the calls is the layout.
    void Arrange(Rect2f* m, Coord2f* measured) override {
        const uint32_t f = FrameId();
        const float h = FrameGetTextHeight(f);
        if (measured) {
            measured->x = 575;
            measured->y = 406;
            return;
        }
        constexpr uint32_t TOP = FRAME_MARGINS_TOP, BOTTOM = FRAME_MARGINS_BOTTOM;
        constexpr uint32_t LEFT = FRAME_MARGINS_LEFT, RIGHT = FRAME_MARGINS_RIGHT;
        FrameMarginsShrink(25, TOP | BOTTOM | LEFT | RIGHT, m);
        // Missing and hidden children are skipped and consume nothing, so the following ones move
        // into their room.
        auto place = [&](uint32_t code, uint32_t flags, Rect2f* room) {
            if (const uint32_t c = Child(f, code); c && FrameIsShown(c))
                FrameLayoutInMargins(c, flags, room, nullptr);
        };
        // The top band: image 5, image 2 across, the price and the item name.
        {
            // A copy, so the items in the band use up its width while m keeps its full width.
            // Image 2 is then placed in m itself, which takes the band's height away from what
            // follows.
            Rect2f band = *m;
            place(5, TOP | LEFT | FRAME_MARGINS_CONSUME_WIDTH, &band);
            place(STORE_PHONE_PRICE, TOP | RIGHT | FRAME_MARGINS_CONSUME_WIDTH, &band);
            place(STORE_PHONE_NAME, TOP | FRAME_MARGINS_CENTER, &band);
            place(2, TOP | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT, m);
            FrameMarginsShrink(h / 2, TOP, m);
        }
        // The bottom band: the links side by side and text 12.
        {
            Rect2f band = *m;
            // Placed left to right with half a text height between them. The gap is added even
            // after a link that is not shown.
            for (uint32_t code : PANEL_LINKS) {
                place(code, BOTTOM | LEFT | FRAME_MARGINS_CONSUME_WIDTH, &band);
                FrameMarginsShrink(h / 2, LEFT, &band);
            }
            place(12, BOTTOM | RIGHT, &band);
            place(1, BOTTOM | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT, m);
            place(STORE_PHONE_IMAGE4, BOTTOM | LEFT | FRAME_MARGINS_CONSUME_HEIGHT, m);
        }
        place(3, TOP | LEFT | FRAME_MARGINS_CONSUME_WIDTH, m);
        place(STORE_PHONE_INSTRUCTIONS,
              TOP | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT, m);
        FrameMarginsShrink(h / 2, TOP, m);
        {
            Rect2f row = *m;
            // The button goes first and consumes its width, so the edit can fill whatever is left
            // of the row.
            place(STORE_PHONE_SUBMIT, TOP | RIGHT | FRAME_MARGINS_CONSUME_WIDTH, &row);
            place(STORE_PHONE_CODE, TOP | FRAME_MARGINS_FILL_WIDTH, &row);
            const uint32_t submit = Child(f, STORE_PHONE_SUBMIT);
            // The row was laid out in a copy, so m has to be moved below it by hand: the button's
            // height plus half a text height.
            FrameMarginsShrink(Measured(submit).y + h / 2, TOP, m);
        }
        place(STORE_PHONE_STEPS_LINK, TOP | LEFT | FRAME_MARGINS_CONSUME_HEIGHT, m);
        place(11, TOP | LEFT | FRAME_MARGINS_CONSUME_HEIGHT, m);
        if (const uint32_t steps = Child(f, STORE_PHONE_STEPS)) {
            const Coord2f size = Measured(steps);
            const Coord2f room = SizeOf(f);
            // Centred on the whole panel rather than on what is left of m, because the window lies
            // over the other children. With a panel of 575 by 406 and a window of 498 by 224 it
            // lands at 38.5, 91.
            FrameSetRect(steps, Coord2f{(room.x - size.x) / 2, (room.y - size.y) / 2}, size);
        }
    }

    uint32_t m_method = 0;
    uint32_t m_country = COUNTRY_GB;
    // Sized for text1 with its terminator; the copy in Offer is bounded by this size for either
    // text.
    char16_t m_instructions[STORE_PHONE_TEXT1_CHARS + 1] = {};
};

// ---------------------------------------------------------------------------------------------
// Step pictures

constexpr uint32_t STEP_PICTURES = 6;
// Captions for the second to sixth pictures. The first caption is built from TEXT_STEPS and the
// instructions, so these five and that one must add up to STEP_PICTURES.
constexpr uint32_t STEP_TEXTS[] = {63426, 63427, 63433, 63434, 63435};
constexpr float STEP_W = 83, STEP_H = 60, STEP_ART_W = 512, STEP_ART_H = 64, STEP_CELL = 150;

// Six pictures with captions in two rows of three, above a button that closes the window. Pictures
// have codes 0 to 5 and captions 7 to 12, so the caption of picture i is child 7 + i.
class CPhoneSteps : public CStoreArranged {
  public:
    void OnCreate(void* const* record) override {
        const uint32_t f = FrameId();
        const auto* text = record ? static_cast<const char16_t*>(*record) : nullptr;
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(STEPS_ART, path);
        HANDLE material = StoreArtMaterial(path, false);
        for (uint32_t i = 0; i < STEP_PICTURES; ++i) {
            const uint32_t image = FrameCreate(f, 0, i, CtlImgProc, nullptr, nullptr);
            if (image && material) {
                const float natural[2] = {STEP_W, STEP_H};
                const float uvSize[2] = {STEP_W / STEP_ART_W, STEP_H / STEP_ART_H};
                // All pictures are cut from one strip 512 wide, each 83 wide and side by side.
                // Picture 2 starts at 166 / 512 = 0.324, and the sixth ends at 498, inside the
                // strip.
                const float uvPos[2] = {i * STEP_W / STEP_ART_W, 0};
                CtlImgSetImage(image, material, natural, uvSize, uvPos);
            }
        }
        // The handle from StoreArtMaterial is shared by all six images, so it is closed only after
        // the last has been set.
        if (material)
            HandleClose(material);
        if (const uint32_t t = FrameCreate(f, 0, 7, CtlTextMlProc, nullptr, nullptr))
            CtlTextMlSetCodedText(
                t, TextEncode(TEXT_STEPS, TEXT_PARAM_LITERAL1, text ? text : u"", 0));
        for (uint32_t i = 0; i < sizeof STEP_TEXTS / sizeof STEP_TEXTS[0]; ++i)
            MakeMarkup(f, 8 + i, STEP_TEXTS[i], 0);
        FrameCreate(f, 0x26300, 14, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(STEPS_BUTTON_TEXT)), nullptr);
        FrameAddClass(f, UiCtlDlgProc, 1);
    }
    void OnNotify(const FrameNotify* n) override {
        if (!n || n->code != 14 || n->notifyId != 6)
            return;
        StorePlaySound();
        // Fades out with FRAME_FADE_DESTROY, so the frame goes with the fade rather than inside
        // its own notification handler.
        FrameFadeOpacity(FrameId(), 1, 0, FADE_SECONDS, FRAME_FADE_DESTROY);
    }

  private:
    void Arrange(Rect2f* m, Coord2f* measured) override {
        const uint32_t f = FrameId();
        const float h = FrameGetTextHeight(f);
        if (measured) {
            // With h = 16 this is 450 + 48 = 498 wide and 184 + 8 + 32 = 224 high: two rows of
            // picture and caption, the gap between them and 2 * h for the button.
            measured->x = 3 * STEP_CELL + 3 * h;
            measured->y = 2 * (STEP_H + 2 * h) + h / 2 + 2 * h;
            return;
        }
        const float top = m->y1;
        for (uint32_t i = 0; i < STEP_PICTURES; ++i) {
            const float x = m->x0 + (i % 3) * (STEP_CELL + h);
            // The lower edge of the cell, as y grows upwards. With h = 16 the first row is at top
            // - 92 and the second at top - 192; the caption fills the lowest 2 * h and the picture
            // stands on it.
            const float y = top - (i / 3 + 1) * (STEP_H + 2 * h) - (i / 3) * (h / 2);
            // The picture is narrower than its cell and is centred in it: (150 - 83) / 2 = 33.5 on
            // each side.
            if (const uint32_t image = Child(f, i))
                FrameSetRect(image, Coord2f{x + (STEP_CELL - STEP_W) / 2, y + 2 * h},
                             Coord2f{STEP_W, STEP_H});
            if (const uint32_t caption = Child(f, 7 + i))
                FrameSetRect(caption, Coord2f{x, y}, Coord2f{STEP_CELL, 2 * h});
        }
        FrameLayoutInMargins(Child(f, 14), FRAME_MARGINS_BOTTOM | FRAME_MARGINS_CENTER, m, nullptr);
    }
};

// ---------------------------------------------------------------------------------------------
// Page

constexpr uint32_t MOVERS[4] = {STORE_PHONE_TILE0, STORE_PHONE_PANEL0, STORE_PHONE_TILE1,
                                STORE_PHONE_PANEL1};

// Keeps the chosen method and the product to pay for. m_springs runs parallel to MOVERS: for
// method n the tile is entry 2 * n and the panel entry 2 * n + 1, and the position code relies on
// that order.
class CPhonePay : public CUiCtl {
  public:
    void OnCreate(void* const*) override {
        const uint32_t f = FrameId();
        for (SpringDamper2& s : m_springs)
            s.smoothTime = SMOOTH_START;
        for (uint32_t method = 0; method < 2; ++method) {
            // Child codes are a base plus the method, and OnNotify subtracts the base again, so
            // the codes for method 1 must directly follow those for method 0.
            if (const uint32_t tile = FrameCreate(f, 0, STORE_PHONE_TILE0 + method,
                                                  StorePhoneTileProc, Word(method), nullptr)) {
                FrameAddClass(tile, StorePanelProc, 0);
                FrameAddClass(tile, StoreHoverProc, 0);
            }
            if (const uint32_t panel =
                    FrameCreate(f, 0, STORE_PHONE_PANEL0 + method, StorePhoneCodePanelProc,
                                Word(method), nullptr)) {
                FrameAddClass(panel, StorePanelProc, 0);
                // Hidden until OnAppMsg has a usable offer for it.
                FrameShow(panel, false);
            }
        }
        FrameRegisterMsg(f, STORE_MSG_PAY_BY_PHONE);
        FrameRegisterMsg(f, FRAME_MSG_APP_MSG);
        FrameRegisterMsg(f, FRAME_MSG_DRAW_BEGIN);
        Start();
    }
    void OnDestroy() override { FrameUnregisterMsg(FrameId(), STORE_MSG_PAY_BY_PHONE); }

    // Runs at creation and again on every STORE_MSG_PAY_BY_PHONE, so it must clear what the last
    // visit left behind.
    void Start() {
        const uint32_t f = FrameId();
        StoreCart* cart = StoreGetCart();
        if (!cart) {
            LogMsg(LOG_ERROR, "Store: the phone page has no cart");
            return;
        }
        const uint32_t item = cart->PhoneItem();
        // The cart gives a store item, but the service calls want a product id. NET_SHOP_ITEMS
        // marks the absence of one, and Choose and OnNotify refuse to go on with it.
        m_currentItem = item < STORE_ITEMS ? StoreProductId(item) : NET_SHOP_ITEMS;
        // Must come before Choose, which ignores a method that is already current; otherwise a
        // second visit would send no request.
        m_method = STORE_PHONE_METHOD_NONE;
        // ResetPositions parks the tiles off their places and TilesIn then sets the targets. The
        // other way round, the targets would be overwritten and nothing would move.
        ResetPositions();
        TilesIn();
        const bool choice = StoreCart::IsListed(item);
        storeform::Show(f, STORE_PHONE_TILE0, choice);
        storeform::Show(f, STORE_PHONE_TILE1, choice);
        // An item that is not listed offers no choice: both tiles are hidden and method 1 is
        // requested at once.
        if (!choice)
            Choose(1);
        // These live on the stack, so the price controls must take what they need while the
        // message is being handled.
        StorePrice prices[2] = {};
        StorePhonePrice1(*cart, prices[0].price);
        StorePhonePrice2(*cart, prices[1].price);
        for (uint32_t i = 0; i < 2; ++i) {
            prices[i].currency = cart->Currency();
            if (const uint32_t tile = Child(f, STORE_PHONE_TILE0 + i))
                FrameSendMsg(tile, STORE_PHONE_MSG_PRICE, &prices[i], nullptr);
            if (const uint32_t panel = Child(f, STORE_PHONE_PANEL0 + i))
                FrameSendMsg(panel, STORE_PHONE_MSG_PANEL_PRICE, &prices[i], nullptr);
        }
    }

    // Handles the answer to RequestOffer. The page is enabled and the wait text removed before the
    // error is looked at, so a failed offer does not leave the page locked.
    void OnAppMsg(const FrameMsgAppMsg* msg) override {
        if (!msg || msg->code != STORE_APP_PHONE_OFFER)
            return;
        const uint32_t f = FrameId();
        // With no method chosen there is no panel to fill, for example when Start has run again
        // since the request.
        if (m_method == STORE_PHONE_METHOD_NONE) {
            LogMsg(LOG_INFO, "Store: a phone offer that was not asked for");
            return;
        }
        StorePhoneOffer offer{};
        if (!StorePhoneOfferRead(msg->data, msg->bytes, &offer)) {
            // An offer that cannot be used is reported as a failed one.
            offer = StorePhoneOffer{};
            offer.error = 1;
        }
        FrameEnable(f, true);
        if (const uint32_t wait = Child(f, STORE_PHONE_WAIT))
            FrameDestroy(wait);
        if (offer.error != STORE_ERROR_NONE) {
            // Going up to the parent, this notification carries a StorePhoneOffer with its error.
            // The same id coming from a panel carries the code text, so a receiver has to tell the
            // two apart by sender.
            FrameNotifyParent(f, STORE_PHONE_NOTIFY_SUBMIT, &offer, nullptr);
            return;
        }
        const Coord2f screen = SizeOf(f);
        TilesAside(screen);
        const uint32_t chosen = m_method == 0 ? 1 : 3; // spring index of the panel
        const uint32_t other = m_method == 0 ? 3 : 1;
        const uint32_t panel = Child(f, MOVERS[chosen]);
        const Coord2f size = Measured(panel);
        // Sends the unused panel out past the top edge. On a 1000 by 800 screen with panels of 575
        // by 406, its target is y = 1206, while the chosen one jumps to y = -1500 and rises to
        // 212.5, 197.
        SetTarget(&m_springs[other], Coord2f{(screen.x - size.x) / 2, screen.y + size.y});
        SetSpring(&m_springs[chosen], Coord2f{(screen.x - size.x) / 2, PANEL_START_Y},
                  Coord2f{(screen.x - size.x) / 2, (screen.y - size.y) / 2});
        if (panel) {
            FrameShow(panel, true);
            FrameSendMsg(panel, STORE_PHONE_MSG_RESET, nullptr, nullptr);
            FrameSendMsg(panel, STORE_PHONE_MSG_OFFER, &offer, nullptr);
        }
        // The offer carries the payment instructions, so the stack copy is erased once the panel
        // has taken its own.
        explicit_bzero(&offer, sizeof offer);
    }

    void OnNotify(const FrameNotify* n) override {
        if (!n)
            return;
        if (n->code == STORE_PHONE_TILE0 || n->code == STORE_PHONE_TILE1) {
            const uint32_t method = n->code - STORE_PHONE_TILE0;
            if (n->notifyId == STORE_PHONE_NOTIFY_CLICK)
                Choose(method);
            else if (n->notifyId == 6 && n->param1)
                *static_cast<uint32_t*>(n->param1) = m_method == method ? 1 : 0;
        } else if ((n->code == STORE_PHONE_PANEL0 || n->code == STORE_PHONE_PANEL1) &&
                   n->notifyId == STORE_PHONE_NOTIFY_SUBMIT) {
            const uint32_t method = n->code - STORE_PHONE_PANEL0;
            if (m_currentItem >= NET_SHOP_ITEMS || !n->param1) {
                LogMsg(LOG_ERROR, "Store: a phone code with no item to pay for");
                return;
            }
            // The method comes from the panel that sent the code, not from m_method.
            s_procs.PayByPhone(m_currentItem, MethodFlag(method), 1,
                               static_cast<const char16_t*>(n->param1));
        }
    }

    // Moves the springs by the time since the last draw and places every frame at its measured
    // size, hidden ones included. A missing time counts as 0.
    void OnDrawBegin(const float* elapsed) override {
        const float dt = elapsed ? *elapsed : 0;
        const uint32_t f = FrameId();
        for (uint32_t i = 0; i < 4; ++i) {
            m_springs[i].Update(dt);
            if (const uint32_t c = Child(f, MOVERS[i]))
                FrameSetRect(c, Coord2f{m_springs[i].value[0], m_springs[i].value[1]}, Measured(c));
        }
    }

    uint32_t Method() const { return m_method; }
    uint32_t CurrentItem() const { return m_currentItem; }

  private:
    // Records the method first, so that repeated clicks on the same tile send no second request.
    // The page then stays disabled behind the wait text until OnAppMsg runs.
    void Choose(uint32_t method) {
        if (method == m_method)
            return;
        m_method = method;
        if (method == STORE_PHONE_METHOD_NONE) {
            ResetPositions();
            TilesIn();
            return;
        }
        if (m_currentItem >= NET_SHOP_ITEMS) {
            LogMsg(LOG_ERROR, "Store: no phone item to ask an offer for");
            return;
        }
        const uint32_t f = FrameId();
        s_procs.RequestOffer(m_currentItem, MethodFlag(method));
        FrameEnable(f, false);
        if (!Child(f, STORE_PHONE_WAIT))
            FrameCreate(f, WAIT_STYLES, STORE_PHONE_WAIT, CtlTextProc,
                        const_cast<char16_t*>(TextEncodeId(WAIT_TEXT)), nullptr);
    }
    void ResetPositions() {
        const uint32_t f = FrameId();
        const Coord2f screen = SizeOf(f);
        // Even entries are tiles, parked at y = -100 below the screen; odd entries are panels,
        // parked above it. Position and target are equal, so nothing moves until a target is
        // changed.
        for (uint32_t i = 0; i < 4; ++i) {
            m_springs[i].smoothTime = SMOOTH;
            const Coord2f size = Measured(Child(f, MOVERS[i]));
            const Coord2f at = i % 2 == 0 ? Coord2f{TILE_FRACTION[i / 2] * screen.x, -100}
                                          : Coord2f{(screen.x - size.x) / 2, screen.y + size.y};
            SetSpring(&m_springs[i], at, at);
        }
    }
    void TilesIn() {
        const uint32_t f = FrameId();
        const Coord2f screen = SizeOf(f);
        for (uint32_t t = 0; t < 2; ++t) {
            const Coord2f size = Measured(Child(f, MOVERS[2 * t]));
            // Centres each tile on its fraction of the width: on a screen 1000 wide, tiles 128
            // wide go to x = 266 and x = 596.
            SetTarget(&m_springs[2 * t], Coord2f{TILE_FRACTION[t] * screen.x - size.x / 2,
                                                 0.5f * screen.y - size.y / 2});
        }
    }
    // Clears the middle for the panel by stacking the tiles along the left edge.
    void TilesAside(Coord2f screen) {
        const uint32_t f = FrameId();
        for (uint32_t t = 0; t < 2; ++t) {
            const Coord2f size = Measured(Child(f, MOVERS[2 * t]));
            SetTarget(&m_springs[2 * t], Coord2f{10, TILE_FRACTION[t] * screen.y - size.y / 2});
        }
    }

    SpringDamper2 m_springs[4];
    uint32_t m_currentItem = NET_SHOP_ITEMS;
    uint32_t m_method = STORE_PHONE_METHOD_NONE;
};

// Gives null while the instance slot is empty, so a message that arrives without an object is
// dropped by its handler instead of being used on nothing.
template <class T> T* Instance(const FrameMsgHdr* hdr) {
    return hdr->param && *hdr->param ? static_cast<T*>(CUiCtl::GetInstance(hdr)) : nullptr;
}

} // namespace storephone

// ---------------------------------------------------------------------------------------------

bool StorePhoneOfferRead(const void* data, uint32_t bytes, StorePhoneOffer* out) {
    *out = StorePhoneOffer{};
    // This single length test covers all the reads below, so STORE_PHONE_OFFER_BYTES must be at
    // least 12 plus two bytes for each character of the three texts. Extra bytes are ignored.
    if (!data || bytes < STORE_PHONE_OFFER_BYTES) {
        LogMsg(LOG_ERROR, "Store: a phone offer of %u bytes", unsigned(bytes));
        return false;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    out->error = ByteLoadLe32(p);
    out->currency = ByteLoadLe32(p + 4);
    out->value = ByteLoadLeF32(p + 8);
    // The three 4-byte fields end here and the texts follow as fixed-width 16-bit little-endian
    // characters.
    uint32_t at = 12;
    // Advances the shared offset, so the calls must follow the order of the data. It writes a
    // terminator after the last character, so each destination needs room for chars + 1.
    auto text = [&](char16_t* dst, uint32_t chars) {
        for (uint32_t i = 0; i < chars; ++i, at += 2)
            dst[i] = char16_t(ByteLoadLe16(p + at));
        dst[chars] = 0;
    };
    // In the data text1 comes before text0; swapping the calls would mix up the instructions of
    // the two methods.
    text(out->country, STORE_PHONE_COUNTRY_CHARS);
    text(out->text1, STORE_PHONE_TEXT1_CHARS);
    text(out->text0, STORE_PHONE_TEXT0_CHARS);
    // On this failure out is already filled, so callers must go by the return value and not by the
    // contents.
    if (out->currency >= NET_SHOP_CURS) {
        LogMsg(LOG_ERROR, "Store: a phone offer in currency %u", unsigned(out->currency));
        return false;
    }
    return true;
}

// Maps a store item to its column in PAGE_IDS, with both ends of each range included: items 37 to
// 42 share column 0 and item 55 has column 2. Other items return false and leave column untouched.
bool StorePhoneColumn(uint32_t item, uint32_t* column) {
    static constexpr struct {
        uint32_t first, last, column;
    } COLUMNS_BY_ITEM[] = {{37, 42, 0}, {19, 19, 1}, {55, 55, 2}, {49, 49, 3},
                           {50, 50, 4}, {51, 51, 5}, {52, 52, 6}, {53, 53, 7}};
    for (const auto& c : COLUMNS_BY_ITEM)
        if (item >= c.first && item <= c.last) {
            *column = c.column;
            return true;
        }
    return false;
}

bool StorePhonePageUrl(uint32_t page, uint32_t row, uint32_t item, char* out, uint32_t chars) {
    using namespace storephone;
    uint32_t column = 0;
    // The order matters: row and column are known to be in range before PAGE_IDS is indexed. An
    // entry of 0 is refused like an unknown item, and out is not written on failure.
    if (page > STORE_PHONE_PAGE_SUPPORT || row > ROW_DE || !StorePhoneColumn(item, &column) ||
        !PAGE_IDS[row][column] || !out || !chars)
        return false;
    // Copied under the lock so that the formatting below works on one consistent host without
    // holding it.
    char root[HOST_CHARS];
    {
        Host& host = TheHost();
        std::lock_guard<std::mutex> hold(host.lock);
        StrCopy(root, host.root, HOST_CHARS);
    }
    char url[URL_CHARS];
    const int n = snprintf(url, sizeof url, "%s/%s?PageID=%u%s", root, PAGE_FILES[page],
                           unsigned(PAGE_IDS[row][column]), row == ROW_DE ? "&langID=2" : "");
    // snprintf returns the length the full text would need, so a result that does not fit is
    // refused instead of being cut to a different address. Item 55 in row 2 gives PageID=2105
    // followed by the language suffix.
    if (n < 0 || uint32_t(n) >= chars || uint32_t(n) >= sizeof url)
        return false;
    StrCopy(out, url, chars);
    return true;
}

bool StorePhoneSetHost(const char* root) {
    using namespace storephone;
    // Accepts a bare https host only, since StorePhonePageUrl appends the slash, file and query
    // itself; even a trailing slash is refused. The prefix test must come before root + 8 is used,
    // as it proves the string is that long.
    if (!root || StrLen(root) >= HOST_CHARS || strncmp(root, "https://", 8) != 0 ||
        !UrlIsAllowed(root) || strchr(root + 8, '/') || strchr(root, '?') || strchr(root, '#'))
        return false;
    Host& host = TheHost();
    std::lock_guard<std::mutex> hold(host.lock);
    StrCopy(host.root, root, HOST_CHARS);
    return true;
}

// Copies the table, so the caller's structure need not outlive the call. Null brings the defaults
// back.
void StorePhoneInstall(const StorePhoneProcs* procs) {
    storephone::s_procs = procs ? *procs : storephone::DEFAULTS;
}

int StorePhonePayProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace storephone;
    // Only the restart message is handled here; the others go to UiCtlProc.
    if (hdr->msgId == STORE_MSG_PAY_BY_PHONE) {
        if (CPhonePay* page = Instance<CPhonePay>(hdr))
            page->Start();
        return 0;
    }
    return UiCtlProc<CPhonePay>(hdr, p1, p2);
}

int StorePhoneTileProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace storephone;
    if (hdr->msgId == STORE_PHONE_MSG_PRICE) {
        if (CPhoneTile* t = Instance<CPhoneTile>(hdr))
            t->Price(static_cast<StorePrice*>(p1));
        return 0;
    }
    return UiCtlProc<CPhoneTile>(hdr, p1, p2);
}

int StorePhoneCodePanelProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace storephone;
    // Looked up once for all cases and possibly null, so each case tests it. The panel's own
    // messages return 0 either way.
    CPhonePanel* panel = Instance<CPhonePanel>(hdr);
    switch (hdr->msgId) {
    // A new offer and a finished purchase need the same thing: an empty code that can be typed
    // again.
    case STORE_PHONE_MSG_RESET:
    case STORE_MSG_PURCHASE_RESULT:
        if (panel)
            panel->Reset();
        return 0;
    case STORE_PHONE_MSG_OFFER:
        if (panel)
            panel->Offer(static_cast<const StorePhoneOffer*>(p1));
        return 0;
    case STORE_PHONE_MSG_PANEL_PRICE:
        if (panel)
            panel->Price(static_cast<StorePrice*>(p1));
        return 0;
    default:
        return UiCtlProc<CPhonePanel>(hdr, p1, p2);
    }
}

int StorePhoneStepsProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return UiCtlProc<storephone::CPhoneSteps>(hdr, p1, p2);
}
