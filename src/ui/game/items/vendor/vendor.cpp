/*
 * Builds a window with one tab per announced service, and holds the result handling and child
 * helpers that its pages share. VendorFrameProc hands an announcement to AddService, which finds
 * the page proc and title through VendorPageGet and appends a tab. The page control reports back
 * through OnNotify, which relays a tab change to the pages or destroys the window when a page asks
 * to leave. The result functions keep no state: a page passes in its own flag word, sets the
 * issued bit when it starts a transaction, and gets it cleared by the matching result.
 */
#include "ui/game/items/vendor/vendor.h"

#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "controls/ctlpage.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "game/char/chclinote.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictlpage.h"
#include "ui/game/items/gmgold.h"
#include "ui/game/items/vendor/vnacctnameset.h"
#include "ui/game/items/vendor/vncollect.h"
#include "ui/game/items/vendor/vncraft.h"
#include "ui/game/items/vendor/vncustomize.h"
#include "ui/game/items/vendor/vnguildaddservice.h"
#include "ui/game/items/vendor/vnguildadjustfaction.h"
#include "ui/game/items/vendor/vnguildregister.h"
#include "ui/game/items/vendor/vnlearnskill.h"
#include "ui/game/items/vendor/vnguildtabard.h"
#include "ui/game/items/vendor/vnmerchant.h"
#include "ui/game/items/vendor/vntrade.h"
#include "ui/game/items/vendor/vnunlockhero.h"
#include "ui/game/items/vendor/vnunlockitem.h"
#include "ui/game/items/vendor/vnunlockskill.h"
#include "ui/root/uierror.h"
#include "ui/root/uiutil.h"

#include <atomic>
#include <cstdint>
#include <iterator>

namespace {
namespace vendor {

constexpr uint32_t PAGES_STYLES = 0x2280;
constexpr uint32_t PAGE_STYLES = 0;
// Stands in wherever a refusal code has no text of its own, including codes past the end of the
// table.
constexpr uint32_t TEXT_REFUSED = 1084;
constexpr uint32_t SERVICE_WITHOUT_PAGE = 7; // has a title but never a page

// clang-format off
constexpr uint32_t s_pageTitles[VENDOR_SERVICES] = {
    58765, 964, 968, 972, 977, 980, 1008, 100298, 1023, 1036, 1038, 1045, 1049, 1056, 36206, 1071,
    1077,
};
// clang-format on

// One page per service; service 7 names no transaction and has none.
constexpr VendorPageProcs BuiltPages() {
    // Value initialisation leaves unassigned slots null, and AddService takes null as "no page".
    // The 16 assignments below fill the 17 slots except 7.
    VendorPageProcs p{};
    p.pages[CHAR_TRANSACTION_ACCT_NAME_SET] = AcctNamePageProc;
    p.pages[CHAR_TRANSACTION_BUY] = VnBuyPageProc;
    p.pages[CHAR_TRANSACTION_SELL] = VnSellPageProc;
    p.pages[CHAR_TRANSACTION_COLLECT] = VnCollectPageProc;
    p.pages[CHAR_TRANSACTION_CRAFT] = VnCraftPageProc;
    p.pages[CHAR_TRANSACTION_CUSTOMIZE] = VnCustomizePageProc;
    p.pages[CHAR_TRANSACTION_GUILD_ADD_SERVICE] = GuildAddServicePageProc;
    p.pages[CHAR_TRANSACTION_GUILD_ADJUST_FACTION] = GuildFactionPageProc;
    p.pages[CHAR_TRANSACTION_GUILD_REGISTER] = GuildRegisterPageProc;
    p.pages[CHAR_TRANSACTION_LEARN_SKILL] = VnLearnSkillPageProc;
    p.pages[CHAR_TRANSACTION_GUILD_TABARD] = GuildTabardPageProc;
    p.pages[CHAR_TRANSACTION_TRADE_BUY] = VnTradeBuyPageProc;
    p.pages[CHAR_TRANSACTION_TRADE_SELL] = VnTradeSellPageProc;
    p.pages[CHAR_TRANSACTION_UNLOCK_HERO] = VnUnlockHeroPageProc;
    p.pages[CHAR_TRANSACTION_UNLOCK_ITEM] = VnUnlockItemPageProc;
    p.pages[CHAR_TRANSACTION_UNLOCK_SKILL] = VnUnlockSkillPageProc;
    return p;
}
constexpr VendorPageProcs s_pagesBuilt = BuiltPages();
// constinit makes the table usable before any dynamic initialiser runs, so a lookup does not
// depend on the order in which source files are initialised.
constinit CUpcall<VendorPageProcs> s_pages(&s_pagesBuilt);
// One flag per service, so a report about one missing page does not silence the report about
// another.
std::atomic<bool> s_pageMiss[VENDOR_SERVICES];
std::atomic<bool> s_serviceMiss;

// m_pageCount is both the number of tabs added and the code of the next one, so the codes run from
// 0 without gaps and OnNotify can walk them.
class CVendorWindow : public CUiCtl {
  public:
    void OnCreate(void* const*) override {
        FrameCreate(FrameId(), PAGES_STYLES, VENDOR_CHILD_PAGES, UiCtlPageProc, nullptr, nullptr);
    }

    void AddService(const VendorServiceDesc* d) {
        VendorPageRow row{};
        // The range is tested on the full-width value before it is narrowed. 1 << 40 cut to 32
        // bits would be 0 and would open the page of service 0.
        if (d->service >= VENDOR_SERVICES || !VendorPageGet(uint32_t(d->service), &row)) {
            if (UpcallFirstMiss(&s_serviceMiss))
                LogMsg(LOG_ERROR, "Vendor: service %llu is unknown; it gets no page",
                       static_cast<unsigned long long>(d->service));
            return;
        }
        // The service is known here, so it can index s_pageMiss. Leaving before the tab is added
        // also keeps its code free for the next service.
        if (!row.proc) {
            if (UpcallFirstMiss(&s_pageMiss[d->service]))
                LogMissingService("Vendor: no page for service %u; it is not shown",
                                  unsigned(d->service));
            return;
        }
        const uint32_t pages = FrameGetChild(FrameId(), VENDOR_CHILD_PAGES);
        if (!pages)
            return;
        // The page gets d as its create parameter and has to read it while being created, because
        // the sender may hold the announcement in a local variable. A service announced twice gets
        // two tabs.
        CtlPageAddPage(pages, TextEncodeId(row.title), PAGE_STYLES, int32_t(m_pageCount),
                       row.proc, const_cast<VendorServiceDesc*>(d));
        ++m_pageCount;
        // OnMeasure takes the window's size from the page control, so a new tab calls for a new
        // measurement.
        FrameUpdateSize(FrameId());
    }

    void OnNotify(const FrameNotify* n) override {
        // Only the page control talks to the window; anything else is not ours to act on.
        if (!n || n->code != VENDOR_CHILD_PAGES)
            return;
        if (n->notifyId == CTL_PAGE_NOTIFY_SELECTED) {
            const uint32_t pages = n->frameId;
            // Both parameters are null on purpose: a page tells a tab change from an announcement
            // by the null p1. Hidden pages are told as well.
            for (uint32_t code = 0; code < m_pageCount; ++code)
                if (const uint32_t page = CtlPageGetPageFrame(pages, int32_t(code)))
                    FrameSendMsg(page, VENDOR_MSG_ADD_SERVICE, nullptr, nullptr);
        } else if (n->notifyId == CTL_PAGE_NOTIFY_PAGE && n->param1) {
            // The page control wraps a page's own notification in param1, so the inner id is the
            // one to compare. FrameDestroy takes this window and its pages with it; use no member
            // after it.
            if (static_cast<const CtlPageNotify*>(n->param1)->notifyId == VENDOR_PAGE_NOTIFY_EXIT)
                FrameDestroy(FrameId());
        }
    }

    void OnMeasure(const FrameMsgMeasure* m) override {
        // Without the page control the result stays as the caller set it.
        if (const uint32_t pages = FrameGetChild(FrameId(), VENDOR_CHILD_PAGES))
            *m->result = FrameMeasure(pages, Coord2f{m->w, m->h});
    }

  private:
    uint32_t m_pageCount = 0;
};

} // namespace vendor
} // namespace

// The proc comes from the installed table, the title from the fixed one, so service 7 still yields
// a title. On false, row is left untouched.
bool VendorPageGet(uint32_t service, VendorPageRow* row) {
    using namespace vendor;
    if (service >= VENDOR_SERVICES)
        return false;
    *row = {service == SERVICE_WITHOUT_PAGE ? nullptr : s_pages.Get().pages[service],
            s_pageTitles[service]};
    return true;
}

// Takes effect at the next VendorPageGet; tabs that already exist keep the proc they were created
// with.
void VendorPageProcsInstall(const VendorPageProcs* procs) {
    vendor::s_pages.Install(procs);
}

int VendorFrameProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace vendor;
    if (hdr->msgId == VENDOR_MSG_ADD_SERVICE) {
        // An announcement without a parameter, or one reaching a frame that has no instance, is
        // dropped before the cast.
        if (p1 && hdr->param && *hdr->param)
            static_cast<CVendorWindow*>(CUiCtl::GetInstance(hdr))
                ->AddService(static_cast<const VendorServiceDesc*>(p1));
        return 0;
    }
    return UiCtlProc<CVendorWindow>(hdr, p1, p2);
}

// Code 2 is the one code whose text depends on the service, so it is settled before the table;
// slot 2 there merely keeps later codes at their index. Service 8 with code 2 gives 1033, service
// 1 with code 2 gives 1084, and code 11 gives 1064 for any service.
uint32_t VnTransactionErrorText(uint32_t service, uint32_t code) {
    using namespace vendor;
    // clang-format off
    static constexpr uint32_t s_byCode[] = {
        TEXT_REFUSED, 58771, TEXT_REFUSED, 1083, TEXT_REFUSED, 1085, 1086, 1088, 1089, 1087,
        1055,         1064,  1035, TEXT_REFUSED, 1034, 1091, TEXT_REFUSED, 1090, 1092, 1093,
    };
    // clang-format on
    if (code == 2)
        return service == CHAR_TRANSACTION_ACCT_NAME_SET     ? 58770u
               : service == CHAR_TRANSACTION_GUILD_REGISTER ? 1033u
                                                             : TEXT_REFUSED;
    // The table has 20 entries, so code 19 is the last one looked up and 20 already falls back.
    return code < std::size(s_byCode) ? s_byCode[code] : TEXT_REFUSED;
}

// The notice message carries refusals for VnPageOnTransactionFailed, the value message completions
// for VnPageOnTransactionDone.
void VnPageRegisterResults(uint32_t pageFrame) {
    FrameRegisterMsg(pageFrame, UI_MSG_CHAR_VENDOR_NOTICE);
    FrameRegisterMsg(pageFrame, UI_MSG_CHAR_VENDOR_VALUE);
}

// On false the flags are unchanged and nothing is shown, so a page can offer it any notice. Other
// bits survive: flags 0x5 with issued bit 0x4 become 0x1.
bool VnPageOnTransactionFailed(uint32_t pageFrame, uint32_t ownService, uint32_t msgBoxCode,
                               uint32_t* flags, uint32_t issuedFlag, const void* payload) {
    const auto* m = static_cast<const UiMsgVendorNotice*>(payload);
    if (!m || m->transaction != ownService || !(*flags & issuedFlag))
        return false;
    *flags &= ~issuedFlag;
    VnPageShowRefusal(pageFrame, ownService, msgBoxCode, payload);
    return true;
}

void VnPageShowRefusal(uint32_t pageFrame, uint32_t service, uint32_t msgBoxCode,
                       const void* payload) {
    const auto* m = static_cast<const UiMsgVendorNotice*>(payload);
    if (!m)
        return;
    // The old box goes first because the new one takes the same child code.
    if (const uint32_t open = FrameGetChild(pageFrame, msgBoxCode))
        FrameDestroy(open);
    // A code wider than 32 bits becomes 0 and gets the general text. Plain narrowing would turn
    // 2^32 + 5 into 5 and show the text of another refusal.
    const uint32_t code = m->code <= UINT32_MAX ? uint32_t(m->code) : 0u;
    UiErrorShowMessageBox(pageFrame, msgBoxCode, VnTransactionErrorText(service, code), false,
                          false);
}

// Passes the same test as a refusal, so a result that comes twice is taken once: the first clears
// the bit. What else a completion changes is left to the page, which acts on true.
bool VnPageOnTransactionDone(uint32_t ownService, uint32_t* flags, uint32_t issuedFlag,
                             uint32_t soundFile, const void* payload) {
    const auto* m = static_cast<const UiMsgVendorValue*>(payload);
    if (!m || m->transaction != ownService || !(*flags & issuedFlag))
        return false;
    *flags &= ~issuedFlag;
    UiPlaySoundFile(soundFile);
    return true;
}

uint32_t VnPageCreateText(uint32_t page, uint32_t styles, uint32_t code, uint32_t text,
                          const char16_t* name) {
    // Returns 0 when the frame could not be created; the text is set afterwards, on a valid id.
    const uint32_t id = FrameCreate(page, styles, code, CtlTextProc, nullptr, name);
    if (id)
        CtlTextSetCodedText(id, TextEncodeId(text));
    return id;
}

uint32_t VnPageCreateButton(uint32_t page, uint32_t styles, uint32_t code, uint32_t text,
                            const char16_t* name) {
    // Unlike the text control, the button receives its coded text as the create parameter, hence
    // the cast to a non-const pointer.
    return FrameCreate(page, styles, code, UiCtlBtnProc, const_cast<char16_t*>(TextEncodeId(text)),
                       name);
}

void VnPageEnable(uint32_t page, uint32_t code, bool on) {
    if (const uint32_t id = FrameGetChild(page, code))
        FrameEnable(id, on);
}

void VnPageShow(uint32_t page, uint32_t code, bool on) {
    if (const uint32_t id = FrameGetChild(page, code))
        FrameShow(id, on);
}

// Clamping keeps a large total large: 4294967296 is sent as 4294967295, where cutting it to 32
// bits would show 0.
void VnShowGold(uint32_t goldFrame, uint64_t total) {
    if (goldFrame)
        FrameSendMsg(goldFrame, GM_GOLD_SHOW_MSG_SET_AMOUNT,
                     reinterpret_cast<void*>(uintptr_t(total <= UINT32_MAX ? total : UINT32_MAX)),
                     nullptr);
}
