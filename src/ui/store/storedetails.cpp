/*
 * Runs two views of the store: a category's item list, which slides out and back in when the
 * category changes, and the details of one item with its text, picture, price and buttons. The
 * free functions turn cart state and item records into button states, prices, link pages and
 * replacement items without touching a child frame. The details view applies them whenever an item
 * is shown or the cart changes, then measures and arranges its children. The cart is looked up by
 * broadcast at each use and not kept. Both frame procedures pass store messages to the view's
 * OnBroadcast.
 */
#include "ui/store/storedetails.h"

#include "base/rtl/log.h"
#include "controls/ctlframelist.h"
#include "controls/ctlimage.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctlbutton.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "spatial/spring.h"
#include "text/coded.h"
#include "const/consttext.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictldlg.h"
#include "ui/controls/uictlinstance.h"
#include "ui/store/storearrange.h"
#include "ui/store/storecart.h"
#include "ui/store/storectl.h"
#include "ui/store/storefile.h"
#include "ui/store/storeskills.h"
#include "ui/root/uiutil.h"

#include <algorithm>
#include <cstdint>

namespace storedetails {

// The greatest 32-bit value, so it fails the range test in Record and no record is found for it.
constexpr uint32_t NO_ITEM = 0xFFFFFFFF;
constexpr uint32_t NO_TEXT = 100298;
constexpr uint32_t MSG_SERVICE_CHANGED = 0x10000006;
constexpr uint32_t NOTIFY_CLICK = 6, NOTIFY_LINK = 7;
constexpr uint32_t ITEM_HALF_PRICE = 63;
constexpr uint32_t TEXT_ADD = 32948, TEXT_PHONE = 71948, TEXT_REASON = 54242,
                   TEXT_SKILL_TOGGLE = 54218;
constexpr uint32_t REASON_COLOR = 0xFFFC423B;
constexpr uint32_t MARKUP_SETTING = 64;
constexpr uint32_t PRICE_STYLE = 7;
constexpr float SLIDE_SECONDS = 0.125f;
// The spring closes in on its target gradually, so a slide below this value counts as fully out.
constexpr float SLIDE_DONE = 0.01f;
constexpr float LIST_X = 10;
constexpr float TEXT_RIGHT = 30;
constexpr float KIND3_GAP = 25;
constexpr float IMAGE_SIZE = 128;
// List entries use their store item id as code, so this bounds the codes to search.
constexpr uint32_t MAX_LIST_ITEMS = STORE_ITEMS;

void DefLaunchUrl(uint32_t urlId) {
    UiLaunchUrl(urlId);
}
constexpr StoreDetailsProcs DETAILS_DEFAULTS{
    .LaunchUrl = DefLaunchUrl,
    .PlaySound = StorePlaySound,
};
// Calls that leave the view go through this table, so that StoreDetailsInstall can swap them.
StoreDetailsProcs s_detailsProcs = DETAILS_DEFAULTS;

// Packs a number into a pointer-sized message parameter; the receiver casts it back through
// uintptr_t and must not follow it.
void* Word(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}
// Create parameters are untyped and not const, so the const is cast away here; the text itself is
// not copied.
void* Coded(const char16_t* coded) {
    return const_cast<char16_t*>(coded);
}

// Gives null for an id out of range, NO_ITEM included; the range test comes before the lookup, and
// callers must test the result.
const ConstStoreItem* Record(uint32_t item) {
    return item < STORE_ITEMS ? StoreCartSvc().ConstStoreGet(item) : nullptr;
}

// Worked out anew at each call, so a changed territory or text language counts from the next call
// on.
uint32_t CurrentEdition() {
    const StoreCartProcs& svc = StoreCartSvc();
    return StoreEditionOf(svc.GcGetHomeTerritory(), svc.TextGetLanguage());
}

// Walks the category's records in list order; stops when `visit` answers true.
template <class Visit> void ForEachRecord(uint32_t category, Visit visit) {
    const StoreCartProcs& svc = StoreCartSvc();
    uint32_t first = 0, end = 0;
    // A category without a run of records ends the walk before any visit.
    if (!StoreCategoryRun(category, &first, &end))
        return;
    // Positions run from first up to but not including end, in the sorted table and not by item
    // id.
    for (uint32_t pos = first; pos < end; ++pos) {
        const ConstStoreItem* r = svc.ConstStoreGetSorted(pos);
        // A missing record or an id out of range is passed over and the walk goes on, so visitors
        // may use the id as an index.
        if (r && r->id < STORE_ITEMS && visit(*r))
            return;
    }
}

// The spacing unit of the details layout: gaps and margins grow with the text size.
float HalfLine(uint32_t frame) {
    return FrameGetTextHeight(frame) / 2;
}

} // namespace storedetails

// Whoever owns the cart writes it through the second parameter. With no answer the result stays
// null, so each caller has to test it.
StoreCart* StoreGetCart() {
    StoreCart* cart = nullptr;
    FrameBroadcastMsg(STORE_MSG_GET_CART, nullptr, &cart);
    return cart;
}

// The table is copied, so the caller's need not outlive the call, but it must be filled completely
// because entries are called without a null test. Null brings back the defaults.
void StoreDetailsInstall(const StoreDetailsProcs* procs) {
    storedetails::s_detailsProcs = procs ? *procs : storedetails::DETAILS_DEFAULTS;
}

// ---------------------------------------------------------------------------------------------
// Rules

StoreDetailsButtons StoreDetailsButtonRules(uint32_t reason, uint32_t item, bool inCart) {
    // Starts all zero; a reasonParam that stays 0 means that the reason text takes no parameter.
    StoreDetailsButtons b{};
    b.addEnabled = reason == STORE_ADD_OK;
    b.phoneShown = StoreCart::IsListed(item);
    b.priceShown = reason == STORE_ADD_OK;
    // An item that is already in the cart cannot be added either, but then no reason is shown for
    // it.
    b.reasonShown = reason != STORE_ADD_OK && !inCart;
    switch (reason) {
    case STORE_ADD_NEEDS_CAMPAIGN:
        b.reasonText = 78980;
        break;
    case STORE_ADD_NEEDS_FIRST_CAMPAIGN:
        b.reasonText = 57695;
        break;
    case STORE_ADD_NEEDS_PREREQUISITE:
        b.reasonText = 78935;
        // The reason names what is missing: items 51, 52 and 53 each have their own text id, the
        // others share 82763.
        b.reasonParam = item == 51 ? 32950 : item == 52 ? 51655 : item == 53 ? 71951 : 82763;
        break;
    default:
        // STORE_ADD_OK lands here too; its text is set but stays hidden, since reasonShown is
        // false.
        b.reasonText = storedetails::TEXT_REASON;
        break;
    }
    return b;
}

// Builds the price together with the regular price to compare it with; regular stays 0 when there
// is no sale. With STORE_SALE_HALF a price of 10 in the cart's currency becomes regular 10 and
// price 5; with STORE_SALE_REGULAR the price stays and the regular one is derived from it.
StorePrice StoreSalePrice(const StoreCart& cart, uint32_t item, uint32_t sale) {
    StorePrice p{};
    StoreCardPrice(item, p.price);
    p.currency = cart.Currency();
    p.regular = 0;
    // The currency indexes the price array below, so a value out of range has to leave first.
    if (p.currency >= NET_SHOP_CURS || sale == STORE_SALE_NONE)
        return p;
    if (sale == STORE_SALE_HALF) {
        // Taken before the loop halves the array; afterwards the full price would be lost.
        p.regular = p.price[p.currency];
        for (float& v : p.price)
            v /= 2;
    } else {
        p.regular = StoreRegularPrice(p.price[p.currency], p.currency);
    }
    return p;
}

// Picks the kind of sale. Item 63 needs both discount tests to pass and then sells at half price;
// if only the first passes it has no sale. The other items need just the first test and show their
// regular price.
StorePrice StoreDetailsPrice(const StoreCart& cart, uint32_t item) {
    uint32_t sale = STORE_SALE_NONE;
    if (cart.IsDiscounted(item, false)) {
        if (item != storedetails::ITEM_HALF_PRICE)
            sale = STORE_SALE_REGULAR;
        else if (cart.IsDiscounted(item, true))
            sale = STORE_SALE_HALF;
    }
    return StoreSalePrice(cart, item, sale);
}

// Answers the page id for a link in the item's text, 0 when there is none. Link 1 depends on the
// territory alone; links 2 and 3 depend on the item. Item 60 gives 43 for link 2 and 45 for link
// 3, while item 70 gives 50 and 0.
uint32_t StoreDetailsLinkPage(uint32_t item, uint32_t link, uint32_t territory) {
    if (link == 1)
        return territory == 2 ? 49 : 48;
    if (link != 2 && link != 3)
        return 0;
    const bool second = link == 3;
    switch (item) {
    case 58:
        return second ? 46 : 41;
    case 59:
        return second ? 46 : 42;
    case 60:
        return second ? 45 : 43;
    case 61:
        return second ? 0 : 40;
    case 62:
        return second ? 47 : 44;
    default:
        break;
    }
    // The gap from 87 to 89 is intended: those three items have a page of their own just below.
    if ((item >= 68 && item <= 86) || (item >= 90 && item <= 99))
        return second ? 0 : 50;
    if (item >= 87 && item <= 89)
        return second ? 0 : 51;
    return 0;
}

// Finds the item to show in place of this one when the edition has changed; STORE_ITEM_NONE means
// that the view keeps what it shows. The first choice is the same product in the wanted edition.
uint32_t StoreDetailsEditionItem(uint32_t item) {
    using namespace storedetails;
    const ConstStoreItem* shown = Record(item);
    if (!shown)
        return STORE_ITEM_NONE;
    const uint32_t wanted = CurrentEdition(), edition = StoreItemEdition(*shown);
    // An item that already belongs to the wanted edition needs no replacement.
    if (edition == wanted)
        return STORE_ITEM_NONE;
    const uint32_t category = StoreItemCategory(*shown), product = StoreProductId(item);
    uint32_t found = STORE_ITEM_NONE;
    ForEachRecord(category, [&](const ConstStoreItem& r) {
        const uint32_t e = StoreItemEdition(r);
        // Edition 0 matches whatever edition is wanted, and the first match in list order is
        // taken.
        if (StoreProductId(r.id) == product && (e == wanted || e == 0))
            found = r.id;
        return found != STORE_ITEM_NONE;
    });
    if (found == STORE_ITEM_NONE)
        ForEachRecord(category, [&](const ConstStoreItem& r) {
            const uint32_t e = StoreItemEdition(r);
            if (e == edition || e == 0)
                found = r.id;
            return found != STORE_ITEM_NONE;
        });
    // The search can come back to the item itself, for instance when its own edition is 0. That
    // counts as no replacement, so the view is not rebuilt for nothing.
    return found == item ? STORE_ITEM_NONE : found;
}

// ---------------------------------------------------------------------------------------------
// Frames

namespace storedetails {

// The slide's target is 1 for in view and 0 for out. A new category sends the list out, and it is
// refilled only once it is out of view, then called back. m_category may thus run ahead of the
// entries still on screen.
class CCategoryList : public CUiCtl {
  public:
    void OnCreate(void* const*) override {
        const uint32_t frame = FrameId();
        m_slide.smoothTime = SLIDE_SECONDS;
        // The draw message is in the list because the slide moves on in OnDrawBegin; the others
        // are handled in OnBroadcast.
        for (uint32_t msg : {uint32_t(FRAME_MSG_DRAW_BEGIN), MSG_SERVICE_CHANGED,
                             uint32_t(STORE_MSG_ITEM_ADDED), uint32_t(STORE_MSG_CATEGORY_SHOWN),
                             uint32_t(STORE_MSG_SHOW_ITEM), uint32_t(STORE_MSG_ITEM_REMOVED),
                             uint32_t(STORE_MSG_ITEM_COUNT), uint32_t(STORE_MSG_ITEMS_REPLACED)})
            FrameRegisterMsg(frame, msg);
        const CtlViewContent content{0, CtlFrameListProc, nullptr};
        const uint32_t view = FrameCreate(frame, 0x20300, 0, CtlViewProc,
                                          const_cast<CtlViewContent*>(&content), nullptr);
        if (view) {
            const CtlViewContent header{0, StoreHeadingProc, nullptr};
            CtlViewSetHeader(view, &header);
        }
    }
    void OnBroadcast(uint32_t msg, void* p1) {
        switch (msg) {
        case STORE_MSG_CATEGORY_SHOWN: {
            const uint32_t category = uint32_t(reinterpret_cast<uintptr_t>(p1));
            // Showing the same category again starts no slide.
            if (category == m_category)
                return;
            m_category = category;
            // If the list is already on its way out, storing the category is enough: the refill at
            // the end of the slide reads the latest one.
            if (m_slide.target[0] == 1) {
                m_slide.target[0] = 0;
                // The heading is emptied at once, so the old name does not stand over a list that
                // is leaving.
                SendHeader(STORE_CATEGORY_NONE);
            }
            return;
        }
        case MSG_SERVICE_CHANGED:
        case STORE_MSG_ITEM_ADDED:
        case STORE_MSG_ITEM_REMOVED:
        case STORE_MSG_ITEM_COUNT: {
            const uint32_t view = View();
            // Read before Refill, which scrolls to the top; written back afterwards so that a cart
            // change does not move the list under the user.
            const int32_t pos = view ? CtlViewGetVertScrollData(view).pos : 0;
            Refill();
            if (view)
                CtlViewSetVertScrollPos(view, pos);
            return;
        }
        case STORE_MSG_ITEMS_REPLACED:
            // Replaced items can make a different list, so it starts at the top here.
            Refill();
            return;
        case STORE_MSG_SHOW_ITEM:
            // Just remembered; the entries learn of it after the next refill in OnDrawBegin.
            m_shown = uint32_t(reinterpret_cast<uintptr_t>(p1));
            return;
        default:
            return;
        }
    }
    void OnDrawBegin(const float* elapsed) override {
        // A draw without an elapsed time moves the slide by nothing.
        m_slide.Update(elapsed ? *elapsed : 0);
        // The list is out of view: turn the slide round first, so this branch runs once for each
        // slide, then fill in the new category.
        if (m_slide.target[0] == 0 && m_slide.value[0] < SLIDE_DONE) {
            m_slide.target[0] = 1;
            Refill();
            const uint32_t list = List();
            // Codes are store item ids and have gaps, so the whole range is tried and codes
            // without a frame are skipped.
            for (uint32_t code = 0; list && code < MAX_LIST_ITEMS; ++code)
                if (const uint32_t item = CtlFrameListGetItemFrameId(list, code))
                    FrameSendMsg(item, STORE_CATLIST_MSG_SHOWN, Word(m_shown), nullptr);
        }
        if (const uint32_t view = View()) {
            Coord2f pos, size, parent;
            FrameGetRect(FrameId(), &pos, &size, &parent, nullptr);
            const float screen = FrameGetScreenSize().y;
            const float width = size.x > LIST_X ? size.x - LIST_X : 0;
            // At slide 1 the view sits at y 0, at slide 0 a full screen height lower. With a
            // screen 800 high and a slide of 0.25, y is 200 - 800 = -600.
            FrameSetRect(view, Coord2f{LIST_X, screen * m_slide.value[0] - screen},
                         Coord2f{width, size.y});
        }
    }
    uint32_t Category() const { return m_category; }
    float Slide() const { return m_slide.value[0]; }

  private:
    uint32_t View() const { return FrameGetChild(FrameId(), 0); }
    uint32_t List() const {
        const uint32_t view = View();
        return view ? CtlViewGetPage(view) : 0;
    }
    void SendHeader(uint32_t category) {
        if (const uint32_t view = View())
            if (const uint32_t header = CtlViewGetHeader(view))
                FrameSendMsg(header, STORE_HEADING_MSG_CATEGORY, Word(category), nullptr);
    }
    // Rebuilds the entries and the heading from m_category and leaves the view scrolled to the
    // top; without a category it changes nothing.
    void Refill() {
        if (m_category >= STORE_CATEGORY_NONE)
            return;
        const uint32_t list = List();
        if (list) {
            FrameSendMsg(list, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
            CtlViewSetVertScrollPos(View(), 0);
            ForEachRecord(m_category, [list](const ConstStoreItem& r) {
                // The record's id becomes the entry's code, on which the loop in OnDrawBegin
                // depends. Items that are not listed are left out.
                if (StoreCart::IsListed(r.id))
                    CtlFrameListAddItem(list, 0, r.id, CtlTextProc,
                                        Coded(TextEncodeId(r.text[0])));
                // False keeps the walk going to the end of the category.
                return false;
            });
        }
        SendHeader(m_category);
    }

    SpringDamper1 m_slide;
    uint32_t m_category = STORE_CATEGORY_NONE;
    uint32_t m_shown = NO_ITEM;
};

// Shows one item. m_item and m_kind are set together in ShowItem, and the kind decides both what
// the children hold and how they are laid out: 0 and 1 are text, 3 has a picture and a skill list,
// others get a placeholder text. Children are looked up by code at each use, and a missing child
// is passed over.
class CDetails : public CUiCtl {
  public:
    void OnCreate(void* const*) override {
        const uint32_t f = FrameId();
        if (const uint32_t text = FrameCreate(f, 0, STORE_DETAILS_TEXT, CtlTextMlProc, nullptr,
                                              nullptr))
            FrameSendMsg(text, CTL_TEXTML_MSG_SET_EFFECTS, Word(MARKUP_SETTING), nullptr);
        FrameCreate(f, 0, STORE_DETAILS_IMAGE, CtlImgProc, nullptr, nullptr);
        // The badge's number is also its create parameter, so child STORE_DETAILS_BADGE_0 + i
        // shows text i.
        for (uint32_t i = 0; i < 2; ++i)
            FrameCreate(f, 0, STORE_DETAILS_BADGE_0 + i, StoreBadgeProc, Word(i), nullptr);
        if (const uint32_t skills =
                FrameCreate(f, 0, STORE_DETAILS_SKILLS, StoreSkillListProc, nullptr, nullptr)) {
            // The dialog class makes the skill list closable; OnNotify answers its close notice by
            // hiding it.
            FrameAddClass(skills, UiCtlDlgProc, 0);
            FrameSetLayer(skills, 1);
            FrameShow(skills, false);
        }
        FrameCreate(f, 0x8301, STORE_DETAILS_SKILL_TOGGLE, UiCtlBtnProc,
                    Coded(TextEncodeId(TEXT_SKILL_TOGGLE)), nullptr);
        FrameCreate(f, 0x20302, STORE_DETAILS_ADD, UiCtlBtnProc, Coded(TextEncodeId(TEXT_ADD)),
                    nullptr);
        FrameCreate(f, 0x20302, STORE_DETAILS_PHONE, UiCtlBtnProc,
                    Coded(TextEncodeId(TEXT_PHONE)), nullptr);
        if (const uint32_t reason = FrameCreate(f, 0x301, STORE_DETAILS_REASON, CtlTextProc,
                                                Coded(TextEncodeId(TEXT_REASON)), nullptr)) {
            FrameSetTextStyle(reason, PRICE_STYLE);
            const uint32_t color = REASON_COLOR;
            CtlTextSetColor(reason, &color);
        }
        if (const uint32_t price =
                FrameCreate(f, 0, STORE_DETAILS_PRICE, StorePriceTextProc, nullptr, nullptr))
            FrameSetTextStyle(price, PRICE_STYLE);
        for (uint32_t msg : {STORE_MSG_ITEM_ADDED, STORE_MSG_ITEM_REMOVED, STORE_MSG_ITEM_COUNT,
                             STORE_MSG_ITEM_REPLACED, STORE_MSG_ITEMS_REPLACED})
            FrameRegisterMsg(f, msg);
        // Until an item is shown there is nothing to buy or to see, so these start hidden.
        for (uint32_t code : {STORE_DETAILS_IMAGE, STORE_DETAILS_SKILL_TOGGLE, STORE_DETAILS_ADD,
                              STORE_DETAILS_PHONE, STORE_DETAILS_REASON, STORE_DETAILS_PRICE,
                              STORE_DETAILS_BADGE_0, STORE_DETAILS_BADGE_1})
            Show(code, false);
    }

    // Rebuilds the whole view for an item; also called again for the same item when the cart
    // changes. An unknown id is logged and leaves the former item in place.
    void ShowItem(uint32_t item) {
        const ConstStoreItem* r = Record(item);
        if (!r) {
            LogMsg(LOG_ERROR, "Store details: no store item %u", unsigned(item));
            return;
        }
        // Set before Refresh, which reads m_item to judge the buttons.
        m_item = item;
        m_kind = r->value1;
        Refresh();
        if (StoreCart* cart = StoreGetCart()) {
            StorePrice price = StoreDetailsPrice(*cart, item);
            if (const uint32_t child = Child(STORE_DETAILS_PRICE))
                FrameSendMsg(child, STORE_PRICE_MSG_SET, &price, nullptr);
        }
        Show(STORE_DETAILS_BADGE_0, false);
        Show(STORE_DETAILS_BADGE_1, false);
        // Asks for the item's files early, so that they can be on their way before the text or the
        // picture needs them.
        for (uint32_t fileId : r->file)
            StoreFileRequest(fileId, true);
        const uint32_t text = Child(STORE_DETAILS_TEXT);
        // Ends the polling for the former item's picture; kind 3 sets it again below.
        m_imageFile = 0;
        if (m_kind <= 1) {
            if (text)
                CtlTextMlSetCodedText(text, TextEncode(r->text2, TEXT_PARAM_NUM1, r->file[0],
                                                       TEXT_PARAM_NUM1 + 1, r->file[1],
                                                       TEXT_PARAM_NUM1 + 2, r->file[2],
                                                       TEXT_PARAM_CODED1, TextEncodeId(r->text[1]),
                                                       0));
            Show(STORE_DETAILS_SKILL_TOGGLE, false);
            Show(STORE_DETAILS_IMAGE, false);
        } else if (m_kind == 3) {
            // Zeroed because the skill list fills it through the second parameter; without that
            // child the text simply shows zeros.
            StoreSkillCounts counts{0, 0};
            if (const uint32_t skills = Child(STORE_DETAILS_SKILLS))
                FrameSendMsg(skills, STORE_SKILLS_MSG_FILL, Word(item), &counts);
            if (text)
                CtlTextMlSetCodedText(
                    text, TextEncode(r->text2, TEXT_PARAM_NUM1, r->file[0], TEXT_PARAM_NUM1 + 1,
                                     r->file[1], TEXT_PARAM_NUM1 + 2, r->file[2],
                                     TEXT_PARAM_NUM1 + 3, counts.common + counts.other,
                                     TEXT_PARAM_NUM1 + 4, counts.common, TEXT_PARAM_NUM6,
                                     counts.other, TEXT_PARAM_CODED1, TextEncodeId(r->text[1]),
                                     0));
            if (const uint32_t toggle = Child(STORE_DETAILS_SKILL_TOGGLE))
                FrameSendMsg(toggle, CTLBTN_MSG_SET_CHECKED, Word(0), nullptr);
            Show(STORE_DETAILS_SKILL_TOGGLE, true);
            // The first three files go into the text as numbers; the fourth is the picture of this
            // kind.
            m_imageFile = r->file[3];
            SetImage();
            Show(STORE_DETAILS_IMAGE, true);
        } else {
            // A kind without details: nothing of the item shown before may stay.
            if (text)
                CtlTextMlSetCodedText(text, TextEncodeId(NO_TEXT));
            Show(STORE_DETAILS_SKILL_TOGGLE, false);
            Show(STORE_DETAILS_IMAGE, false);
        }
        // Applies to each kind, so an open skill list also closes when a cart change shows the
        // item again.
        Show(STORE_DETAILS_SKILLS, false);
        FrameInvalidateContent(FrameId());
        FrameInvalidateLayout(FrameId());
        // The picture may still be on its way: the update polls for it.
        FrameRegisterMsg(FrameId(), FRAME_MSG_UPDATE);
    }

    // Tries again at each update until the picture is set. With no picture wanted m_imageFile is 0
    // and nothing happens.
    void OnUpdate(const FrameMsgUpdate*) override {
        if (m_imageFile && !m_imageSet)
            SetImage();
    }

    void OnBroadcast(uint32_t msg, void* p1) {
        switch (msg) {
        case STORE_MSG_ITEM_ADDED:
        case STORE_MSG_ITEM_REMOVED:
        case STORE_MSG_ITEM_COUNT:
            // Showing the item anew brings price, buttons and reason in line with the changed
            // cart.
            if (m_item != NO_ITEM)
                ShowItem(m_item);
            return;
        case STORE_MSG_ITEM_REPLACED:
            if (const auto* r = static_cast<const StoreCartReplaced*>(p1))
                if (r->oldItem == m_item)
                    ShowItem(r->newItem);
            return;
        case STORE_MSG_ITEMS_REPLACED:
            if (m_item != NO_ITEM) {
                // This message carries no pair of items here, so the replacement is worked out
                // from the edition.
                const uint32_t other = StoreDetailsEditionItem(m_item);
                if (other != STORE_ITEM_NONE)
                    ShowItem(other);
            }
            return;
        default:
            return;
        }
    }

    // Sorts notices by the child's code first, then by the notice id. Buttons that act on an item
    // also need one to be shown.
    void OnNotify(const FrameNotify* n) override {
        if (!n)
            return;
        switch (n->code) {
        case STORE_DETAILS_ADD:
            if (n->notifyId == NOTIFY_CLICK && m_item != NO_ITEM)
                Add();
            break;
        case STORE_DETAILS_PHONE:
            if (n->notifyId == NOTIFY_CLICK && m_item != NO_ITEM) {
                if (StoreCart* cart = StoreGetCart())
                    cart->SetPhoneItem(m_item);
                s_detailsProcs.PlaySound();
            }
            break;
        case STORE_DETAILS_SKILL_TOGGLE:
            if (n->notifyId == NOTIFY_CLICK) {
                const uint32_t skills = Child(STORE_DETAILS_SKILLS);
                // Turns the list's visibility round; when the child is missing the value is false
                // and nothing is shown.
                Show(STORE_DETAILS_SKILLS, skills && !FrameIsShown(skills));
                FrameInvalidateLayout(FrameId());
                s_detailsProcs.PlaySound();
            }
            break;
        case STORE_DETAILS_SKILLS:
            // Closing hides the list instead of destroying it, so the toggle can open it again.
            // The toggle is unchecked along with it, and 1 is written to the answer if the sender
            // gave a place for it.
            if (n->notifyId == FRAME_NOTIFY_CLOSE) {
                Show(STORE_DETAILS_SKILLS, false);
                if (const uint32_t toggle = Child(STORE_DETAILS_SKILL_TOGGLE))
                    FrameSendMsg(toggle, CTLBTN_MSG_SET_CHECKED, Word(0), nullptr);
                if (n->param2)
                    *static_cast<int*>(n->param2) = 1;
            }
            break;
        case STORE_DETAILS_TEXT:
            if (n->notifyId == NOTIFY_LINK) {
                // A page of 0 means that the link leads nowhere for this item, and no address is
                // opened.
                const uint32_t page = StoreDetailsLinkPage(
                    m_item, uint32_t(reinterpret_cast<uintptr_t>(n->param1)),
                    StoreCartSvc().GcGetHomeTerritory());
                if (page)
                    s_detailsProcs.LaunchUrl(page);
            }
            break;
        default:
            break;
        }
    }

    void OnLayout(const FrameMsgRectChanged* r) override {
        if (r)
            Arrange(r->clientSize);
    }
    // Answers a width of 0 and the height needed at the offered width.
    void OnMeasure(const FrameMsgMeasure* m) override {
        if (m && m->result)
            *m->result = Coord2f{0, MeasureHeight(m->w)};
    }

    uint32_t Item() const { return m_item; }

  private:
    uint32_t Child(uint32_t code) const { return FrameGetChild(FrameId(), code); }
    void Show(uint32_t code, bool show) const {
        if (const uint32_t child = Child(code))
            FrameShow(child, show);
    }
    bool Shown(uint32_t code) const {
        const uint32_t child = Child(code);
        return child && FrameIsShown(child);
    }
    // A missing child measures 0 by 0.
    Coord2f Size(uint32_t code, Coord2f avail) const {
        const uint32_t child = Child(code);
        return child ? FrameMeasure(child, avail) : Coord2f{0, 0};
    }
    void Place(uint32_t code, float x, float y, Coord2f size) const {
        if (const uint32_t child = Child(code))
            FrameSetRect(child, Coord2f{x, y}, size);
    }

    // m_imageSet is cleared first and becomes true only when the image control accepted the art.
    // If the file is not there yet, or the picture cannot be set, OnUpdate calls this again.
    void SetImage() {
        m_imageSet = false;
        if (!m_imageFile || !StoreFileRequest(m_imageFile, true))
            return;
        m_imageSet =
            StoreSetImageArt(Child(STORE_DETAILS_IMAGE), m_imageFile, IMAGE_SIZE, IMAGE_SIZE);
    }

    // Applies the button rules to the children without touching the text or the picture. Without a
    // cart the children stay as they are.
    void Refresh() {
        StoreCart* cart = StoreGetCart();
        if (!cart || m_item == NO_ITEM)
            return;
        const StoreDetailsButtons b =
            StoreDetailsButtonRules(cart->CanAdd(m_item), m_item, cart->Find(m_item) >= 0);
        // Both ways to buy are enabled together, although the phone button may be hidden.
        for (uint32_t code : {STORE_DETAILS_ADD, STORE_DETAILS_PHONE})
            if (const uint32_t child = Child(code))
                FrameEnable(child, b.addEnabled);
        Show(STORE_DETAILS_ADD, true);
        Show(STORE_DETAILS_PHONE, b.phoneShown);
        Show(STORE_DETAILS_PRICE, b.priceShown);
        Show(STORE_DETAILS_REASON, b.reasonShown);
        // A nonzero reasonParam is itself a text id, encoded and set into the reason text;
        // otherwise the reason stands alone.
        if (const uint32_t reason = Child(STORE_DETAILS_REASON))
            CtlTextSetCodedText(reason, b.reasonParam ? TextEncode(b.reasonText,
                                                                   TEXT_PARAM_CODED1,
                                                                   TextEncodeId(b.reasonParam), 0)
                                                      : TextEncodeId(b.reasonText));
        FrameInvalidateLayout(FrameId());
    }

    void Add() {
        StoreCart* cart = StoreGetCart();
        const ConstStoreItem* r = Record(m_item);
        // The button is disabled otherwise; a click that slips through adds nothing.
        if (!cart || !r || cart->CanAdd(m_item) != STORE_ADD_OK)
            return;
        // The flight starts from the item's text; without that child the position and size stay 0.
        StoreFlyRecord fly{r->file[0], {0, 0}, {0, 0}};
        if (const uint32_t text = Child(STORE_DETAILS_TEXT)) {
            Coord2f parent;
            FrameGetRect(text, &fly.pos, &fly.size, &parent, nullptr);
        }
        // The parent is told before the cart changes, while the rectangle just read still matches
        // the screen. The record lives on this stack, so the parent must copy what it wants to
        // keep.
        FrameNotifyParent(FrameId(), NOTIFY_CLICK, &fly, nullptr);
        cart->Add(m_item);
        Refresh();
        s_detailsProcs.PlaySound();
    }

    // Text of kind 1 starts at the left edge; the other kinds are set in by half a line.
    float TextIndent() const { return m_kind == 1 ? 0 : HalfLine(FrameId()); }

    // Adds up the height that the children need at width w. For kind 3 with t 8, text 100, add
    // button 30 and reason 20, it is 108 + 16 + 25 + 30 + 8 = 187, plus height and gap for each
    // further child shown.
    float MeasureHeight(float w) const {
        const float t = HalfLine(FrameId());
        const float textW = std::max(w - TEXT_RIGHT, 0.0f);
        float h = t + Size(STORE_DETAILS_TEXT, Coord2f{textW, 0}).y;
        const Coord2f add = Size(STORE_DETAILS_ADD, Coord2f{w, 0});
        if (m_kind == 3) {
            const float toggle = Size(STORE_DETAILS_SKILL_TOGGLE, Coord2f{w, 0}).x;
            // The reason shares its line with the picture column: w 400, toggle 100 and t 8 leave
            // 400 - 128 - 16 - 30 = 226. It never goes below 0.
            const float reasonW = std::max(w - std::max(IMAGE_SIZE, toggle) - 2 * t - TEXT_RIGHT,
                                           0.0f);
            const float reason = Size(STORE_DETAILS_REASON, Coord2f{reasonW, 0}).y;
            // The add button and the reason stand side by side, so the taller of the two counts.
            h += 2 * t + KIND3_GAP + std::max(add.y, reason) + t;
            for (uint32_t code : {STORE_DETAILS_PHONE, STORE_DETAILS_PRICE, STORE_DETAILS_BADGE_0,
                                  STORE_DETAILS_BADGE_1})
                if (Shown(code))
                    h += Size(code, Coord2f{w, 0}).y + t;
            return h;
        }
        if (m_kind == 1 && Shown(STORE_DETAILS_IMAGE))
            h += Size(STORE_DETAILS_IMAGE, Coord2f{w, 0}).y + t;
        h += add.y + t;
        for (uint32_t code : {STORE_DETAILS_PHONE, STORE_DETAILS_REASON, STORE_DETAILS_PRICE,
                              STORE_DETAILS_BADGE_0, STORE_DETAILS_BADGE_1})
            if (Shown(code))
                h += Size(code, Coord2f{w, 0}).y + t;
        return h;
    }

    // Stacks the add button and the shown children upwards from y at the left or the right.
    void Stack(float x0, float x1, float y, bool right, bool withReason) const {
        const float avail = std::max(x1 - x0, 0.0f);
        const float t = HalfLine(FrameId());
        for (uint32_t code : {STORE_DETAILS_ADD, STORE_DETAILS_PHONE, STORE_DETAILS_REASON,
                              STORE_DETAILS_PRICE, STORE_DETAILS_BADGE_0, STORE_DETAILS_BADGE_1}) {
            // For kind 3 Arrange places the reason itself, beside the add button.
            if (code == STORE_DETAILS_REASON && !withReason)
                continue;
            // The add button takes its place even when it is hidden, so the stack always starts
            // from the same spot.
            if (code != STORE_DETAILS_ADD && !Shown(code))
                continue;
            const Coord2f s = Size(code, Coord2f{avail, 0});
            // A child wider than the column is cut to it, which also keeps a right-aligned one
            // from starting left of x0.
            const float w = std::min(s.x, avail);
            Place(code, right ? x1 - w : x0, y, Coord2f{w, s.y});
            // Coordinates grow upwards: with t 8 and a start at 8, an add button 30 high puts the
            // next child at 46.
            y += s.y + t;
        }
    }

    // Places the text at the upper edge and the rest from the lower edge upwards, by kind. It
    // measures the children again and so depends on their current texts and visibility.
    void Arrange(Coord2f size) {
        const float t = HalfLine(FrameId());
        const float indent = TextIndent();
        const float textW = std::max(size.x - indent - TEXT_RIGHT, 0.0f);
        const float textH = Size(STORE_DETAILS_TEXT, Coord2f{textW, 0}).y;
        // This is the lower edge of the text: a height of 500, t 8 and a text 100 high give 392.
        const float top = size.y - t - textH; // the free space lies below
        Place(STORE_DETAILS_TEXT, indent, top, Coord2f{textW, textH});
        if (m_kind == 3) {
            const Coord2f toggle = Size(STORE_DETAILS_SKILL_TOGGLE, Coord2f{size.x, 0});
            Place(STORE_DETAILS_SKILL_TOGGLE, t, t, toggle);
            // The picture stands on top of the toggle, with one gap between them.
            Place(STORE_DETAILS_IMAGE, t, t + toggle.y + t, Coord2f{IMAGE_SIZE, IMAGE_SIZE});
            // The column for the buttons begins beyond the wider of picture and toggle: t 8 and a
            // toggle of 100 give 8 + 128 + 8 = 144.
            const float column = t + std::max(IMAGE_SIZE, toggle.x) + t;
            const float right = size.x - t;
            Stack(column, right, t, true, false);
            const float addW = Size(STORE_DETAILS_ADD, Coord2f{right - column, 0}).x;
            // What is left beside the add button: from column 144 to right 492 with a button of 90
            // it is 258. A reason 200 wide is centred in it and starts at 144 + 29 = 173.
            const float between = std::max(right - addW - column, 0.0f);
            const Coord2f reason = Size(STORE_DETAILS_REASON, Coord2f{between, 0});
            const float rw = std::min(reason.x, between);
            Place(STORE_DETAILS_REASON, column + (between - rw) / 2, t, Coord2f{rw, reason.y});
        } else if (m_kind == 1) {
            float bottom = 0;
            if (Shown(STORE_DETAILS_IMAGE)) {
                const float ih = Size(STORE_DETAILS_IMAGE, Coord2f{size.x, 0}).y;
                Place(STORE_DETAILS_IMAGE, 0, 0, Coord2f{size.x, ih});
                bottom = ih;
            }
            Stack(t, size.x - t, bottom + t, false, true);
        } else {
            Stack(0, size.x - t, t, true, true);
        }
        if (Shown(STORE_DETAILS_SKILLS))
            Place(STORE_DETAILS_SKILLS, size.x * 0.1f, size.y * 0.1f,
                  Coord2f{size.x * 0.8f, size.y * 0.8f});
    }

    uint32_t m_item = NO_ITEM;
    // The record's value1, kept so that layout and measuring need no lookup.
    uint32_t m_kind = 0;
    // File id of the wanted picture, 0 when the item has none.
    uint32_t m_imageFile = 0;
    bool m_imageSet = false;
};

bool IsStoreMsg(uint32_t msg) {
    // The range is inclusive and rests on the order of the message ids: an id placed between the
    // two ends reaches both views by itself.
    return msg == MSG_SERVICE_CHANGED || (msg >= STORE_MSG_ITEM_ADDED && msg <= STORE_MSG_ACCOUNT_PAGE);
}

} // namespace storedetails

int StoreCategoryListProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // IsStoreMsg tells the shared procedure which messages belong to the store.
    return StoreFollowerProc<storedetails::CCategoryList>(hdr, p1, p2, storedetails::IsStoreMsg);
}

int StoreDetailsProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using storedetails::CDetails;
    if (hdr->msgId == STORE_DETAILS_MSG_SHOW || storedetails::IsStoreMsg(hdr->msgId)) {
        // The instance pointer is null before the control is made and after it is gone, so a
        // message at such a time is dropped.
        if (hdr->param && *hdr->param) {
            auto* d = static_cast<CDetails*>(CUiCtl::GetInstance(hdr));
            // The show message comes straight to this frame with the item id as its parameter; the
            // others are broadcasts.
            if (hdr->msgId == STORE_DETAILS_MSG_SHOW)
                d->ShowItem(uint32_t(reinterpret_cast<uintptr_t>(p1)));
            else
                d->OnBroadcast(hdr->msgId, p1);
        }
        // Store messages end here and do not go on to the base control.
        return 0;
    }
    return UiCtlProc<CDetails>(hdr, p1, p2);
}
