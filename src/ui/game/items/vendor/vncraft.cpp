/*
 * Runs the crafter's page of the vendor window, where the player picks an item, sets a quantity
 * and pays in gold, skill points and materials. The page fills a list with craft entries and shows
 * the selected one in a detail entry of the same class, which alone has a quantity edit and alone
 * reports whether the item can be made. Materials held come from an element cache shared by all
 * open pages: it must exist before entries are built, and it goes with the last page. Item notices
 * change the cache, and the affected entries then work out their limit and costs again. Craft
 * turns the detail's item and quantity into one transaction.
 */
#include "ui/game/items/vendor/vncraft.h"

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/util/file.h"
#include "controls/ctlbutton.h"
#include "controls/ctlframelist.h"
#include "controls/ctlimage.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameimagelist.h"
#include "text/coded.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "const/const.h"
#include "game/item/itcli.h"
#include "game/item/itinv.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictlscroll.h"
#include "ui/game/items/gmgold.h"
#include "ui/game/items/vendor/vendor.h"
#include "ui/game/items/vendor/vnelementcache.h"
#include "ui/game/items/vendor/vninventory.h"
#include "ui/game/items/vendor/vnitem.h"
#include "ui/game/items/vendor/vnmerchant.h"
#include "ui/root/uiart.h"
#include "ui/root/uierror.h"
#include "ui/root/uitip.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {
namespace vncraft {

// Bit of the page's m_flags, set once an order has been sent and passed to the handlers of
// transaction results.
constexpr uint32_t FLAG_TRANSACTION_ISSUED = 0x1;
constexpr uint32_t DONE_SOUND = 144760;
constexpr uint32_t BUTTON_STYLES = 0x20000, ACTION_BUTTON_STYLES = 0x20002;
constexpr uint32_t LIST_VIEW_STYLES = 0x20000, LIST_STYLES = 0x18000;
constexpr uint32_t GOLD_CARRIED_STYLES = 0xc000, DETAIL_STYLES = 0x1001;
constexpr uint32_t HELP_STYLES = 0x40000, GOLD_LABEL_STYLES = 0x10000;
constexpr uint32_t FORMULA_STYLES = 0x3300, GOLD_STYLES = 0x20300, POINT_STYLES = 0x301;
constexpr uint32_t QUANTITY_STYLES = 0x301, COUNT_STYLES = 0x20300, ROW_STYLES = 0x2000;
constexpr uint32_t LABEL_COLOR = 0xFFFFEAB8, SHORT_COLOR = 0xFFFC423B;
constexpr uint32_t POINT_COLOR = 0xFFFFFFFF, POINT_SHORT_COLOR = 0xFFFF0000;
constexpr uint32_t TEXT_CRAFT = 972, TEXT_EXIT = 967, TEXT_HELP = 975, TEXT_GOLD = 1043;
constexpr uint32_t TEXT_TOO_MANY_STACKS = 976, TEXT_NUMBER = 4, TEXT_NONE = 3;
constexpr uint32_t TEXT_NEED = 2506, TEXT_HAVE = 973, TEXT_MISSING = 974;
constexpr uint32_t TEXT_SKILL_POINTS = 69952;
constexpr uint32_t TIP_FLAGS = 0x1000, TIP_PLACEMENT = 10, TIP_VALUE = 3;
constexpr uint32_t FLAG_SINGLE = 0x2, FLAG_STACKABLE = 0x80000;
// Most that one order may make: 250 of a stackable item, 10 of another kind.
constexpr uint32_t CAP_STACKABLE = 250, CAP_OTHER = 10;
// Bags 0 to 4 count as carried; notices about higher bag slots are ignored by the page.
constexpr uint32_t CARRIED_BAGS = 5;
constexpr float DETAIL_HEIGHT = 155, ROW_HEIGHT = 16, ICON_SIZE = 16;
constexpr uint32_t FILE_ELEMENT_ART = 143027;
constexpr uint32_t ELEMENT_ART_SIZE = 128;

uint32_t SkillPoints() {
    return CharCliGetStat(VN_CRAFT_SKILL_POINT_STAT);
}
constexpr uint32_t ICON_TEX_FLAGS = 32, ICON_TEX_OP = 7, ICON_MATERIAL_FLAGS = 992;
// The caller owns the returned handle and has to close it, as CSkillPointCost does after giving it
// to the image.
HANDLE IconMaterial(uint32_t fileId) {
    return UiArtPictureMaterial(fileId, ICON_TEX_FLAGS, false, ICON_TEX_OP, ICON_MATERIAL_FLAGS, 0);
}
const VnCraftProcs s_defaults = {
    .formula = ConstItemGetFormula,
    .itemFormula = ItemCliGetFormula,
    .itemFormulaArg = ItemCliGetFormulaArg,
    .skillPoints = SkillPoints,
    .elementName = ItemCliGetElementName,
    .playerInventory = ItemCliGetPlayerInventory,
    .iconMaterial = IconMaterial,
};
// The set in use. It is read at each call and not copied, so an installed set has to outlive its
// use. Of its members only iconMaterial is checked for null before the call.
const VnCraftProcs* s_procs = &s_defaults;

// Item data, carried gold, stack quantities and the transaction itself come from the set the
// merchant pages use, so a test has to install that one as well.
const VnMerchantProcs& Items() {
    return VnMerchantGetProcs();
}
// Packs a number into a message's pointer parameter; WordOf takes it out again and keeps the low
// 32 bits.
void* Word(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}
uint32_t WordOf(const void* p) {
    return uint32_t(reinterpret_cast<uintptr_t>(p));
}
// Texts and messages carry 32-bit numbers while costs are computed in 64 bits. A cost of
// 5,000,000,000 becomes 4,294,967,295 here instead of wrapping to a small number that would look
// affordable.
uint32_t Clamp32(uint64_t v) {
    return v <= UINT32_MAX ? uint32_t(v) : UINT32_MAX;
}
// Both outputs are written even when the result is null. Item 0 gets the index ITEM_FORMULAS,
// which is out of range, so callers can pass the index on and the material list will treat it as
// no formula.
const ConstItemFormula* FormulaOf(uint32_t itemId, uint32_t* formula, uint32_t* argument) {
    *formula = itemId ? s_procs->itemFormula(itemId) : ITEM_FORMULAS;
    *argument = itemId ? s_procs->itemFormulaArg(itemId) : 0;
    return *formula < ITEM_FORMULAS ? s_procs->formula(*formula) : nullptr;
}
uint32_t DataFlags(uint32_t itemId) {
    const ItemData* d = itemId ? Items().itemData(itemId) : nullptr;
    return d ? d->flags : 0;
}
// A null text becomes an empty one. The size is in bytes and includes the terminator: two
// characters give 3 * 2 = 6 bytes.
void SetTip(uint32_t frame, const char16_t* coded) {
    const std::u16string text(coded ? coded : u"");
    FrameSetTooltip(frame, TIP_FLAGS, UiTipTextProc, text.c_str(),
                    uint32_t((text.size() + 1) * sizeof(char16_t)));
}
// The tooltip of a cost: what is needed, and what is missing when short.
std::u16string CostTip(uint64_t need, uint32_t have, const char16_t* name) {
    // The "need" text is built first and nested as a coded parameter in the text that is returned.
    // With 10 needed and 4 held the outer text carries 10 - 4 = 6 missing; the subtraction cannot
    // wrap because it runs only when have is below need.
    const std::u16string what =
        TextEncode(TEXT_NEED, TEXT_PARAM_NUM1, Clamp32(need), TEXT_PARAM_CODED1, name, 0);
    if (have < need)
        return TextEncode(TEXT_MISSING, TEXT_PARAM_NUM1, Clamp32(need - have), TEXT_PARAM_CODED1,
                          what.c_str(), 0);
    return TextEncode(TEXT_HAVE, TEXT_PARAM_CODED1, what.c_str(), 0);
}

// ---- Material rows ----

HANDLE s_elementImages;
uint32_t s_rows; // live rows sharing the art

// One material: an icon from the shared element art and the needed count. A row holds no data of
// its own, and each VN_CRAFT_MSG_SET overwrites what it shows.
class CMaterialRow : public CUiCtl {
  public:
    void OnCreate(void* const*) override {
        const uint32_t frame = FrameId();
        FrameCreate(frame, COUNT_STYLES, VN_CRAFT_ROW_CHILD_COUNT, CtlTextProc, nullptr, nullptr);
        FrameCreate(frame, 0, VN_CRAFT_ROW_CHILD_ICON, CtlImageListProc, nullptr, nullptr);
        // The first live row loads the art for all rows, and the count goes up for each row
        // whether or not it loads anything. Every increment here is paired with the decrement in
        // OnDestroy.
        if (!s_rows++ && !s_elementImages) {
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(FILE_ELEMENT_ART, path);
            s_elementImages = FrameImageListCreate(
                0, 0, 0, Coord2u{16, 16}, Coord2u{ELEMENT_ART_SIZE, ELEMENT_ART_SIZE}, path,
                VN_ELEMENTS);
        }
    }
    void OnDestroy() override {
        // The last row to go releases the art. The test for zero keeps the count from wrapping
        // below 0.
        if (s_rows && !--s_rows)
            s_elementImages = HandleCloseSafe(s_elementImages);
    }
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (!m)
            return;
        // The icon is a square of at most 16 and shrinks with a lower row: a row 12 high gets a 12
        // by 12 icon, and the count starts at 12.
        const float icon = std::min(ICON_SIZE, m->clientSize.y);
        if (const uint32_t i = FrameGetChild(FrameId(), VN_CRAFT_ROW_CHILD_ICON))
            FrameSetRect(i, Coord2f{0, 0}, Coord2f{icon, icon});
        if (const uint32_t t = FrameGetChild(FrameId(), VN_CRAFT_ROW_CHILD_COUNT))
            FrameSetRect(t, Coord2f{icon, 0}, Coord2f{m->clientSize.x - icon, m->clientSize.y});
    }

    void Set(const VnCraftMaterialRow& r) {
        const uint32_t frame = FrameId();
        if (const uint32_t icon = FrameGetChild(frame, VN_CRAFT_ROW_CHILD_ICON)) {
            // An element without a picture hides the icon, so that a reused row does not keep the
            // picture of its former material.
            const uint32_t index = VnCraftElementImage(r.element);
            if (index != VN_CRAFT_NO_ICON && s_elementImages) {
                const CtlImageListImage image = {s_elementImages, index};
                FrameSendMsg(icon, CTL_IMAGELIST_MSG_SET_IMAGE, const_cast<CtlImageListImage*>(&image),
                             nullptr);
            }
            FrameShow(icon, index != VN_CRAFT_NO_ICON);
        }
        if (const uint32_t t = FrameGetChild(frame, VN_CRAFT_ROW_CHILD_COUNT)) {
            CtlTextSetCodedText(t, TextEncode(TEXT_NUMBER, TEXT_PARAM_NUM1, Clamp32(r.need), 0));
            // The need covers the whole chosen quantity, so the same material can turn to the
            // short colour just by raising the quantity.
            const uint32_t color = r.have < r.need ? SHORT_COLOR : LABEL_COLOR;
            CtlTextSetColor(t, &color);
        }
        if (FrameTestStyles(frame, ROW_STYLES)) {
            const char16_t* name = r.element < VN_ELEMENTS ? s_procs->elementName(r.element) : nullptr;
            const std::u16string n = name ? std::u16string(name) : std::u16string(TextEncodeId(TEXT_NONE));
            SetTip(frame, CostTip(r.need, r.have, n.c_str()).c_str());
            FrameSetTooltipPlacement(frame, TIP_PLACEMENT, TIP_VALUE, Coord2f{0, 0});
        }
    }
};

// The set message is handled only once an instance hangs on the frame, and a null row is ignored.
// Everything else goes to the common control procedure, which also serves creation.
int MaterialRowProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == VN_CRAFT_MSG_SET && hdr->param && *hdr->param) {
        if (p1)
            static_cast<CMaterialRow*>(CUiCtl::GetInstance(hdr))
                ->Set(*static_cast<const VnCraftMaterialRow*>(p1));
        return 0;
    }
    return UiCtlProc<CMaterialRow>(hdr, p1, p2);
}

class CMaterialList : public CUiCtl {
  public:
    void OnCreate(void* const*) override {
        // All rows are made once and hidden, with the loop index as child code. Set finds them by
        // that index and reuses them, so changing the item creates no frames.
        for (uint32_t i = 0; i < VN_CRAFT_MATERIAL_ROWS; ++i)
            if (const uint32_t row = FrameCreate(FrameId(), ROW_STYLES, i, MaterialRowProc, nullptr, nullptr))
                FrameShow(row, false);
    }
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (!m)
            return;
        // Rows from the top down.
        for (uint32_t i = 0; i < VN_CRAFT_MATERIAL_ROWS; ++i)
            if (const uint32_t row = FrameGetChild(FrameId(), i))
                FrameSetRect(row, Coord2f{0, m->clientSize.y - ROW_HEIGHT * float(i + 1)},
                             Coord2f{m->clientSize.x, ROW_HEIGHT});
    }
    // An index out of range, a missing formula or one without ingredients gives a count of 0,
    // which hides every row. Ingredients beyond VN_CRAFT_MATERIAL_ROWS are not displayed, though
    // VnCraftLimit still counts them.
    void Set(const VnCraftMaterials& m) {
        const ConstItemFormula* f = m.formula < ITEM_FORMULAS ? s_procs->formula(m.formula) : nullptr;
        const uint32_t count = f && f->ingredients ? std::min(f->ingredientCount, VN_CRAFT_MATERIAL_ROWS) : 0;
        for (uint32_t i = 0; i < VN_CRAFT_MATERIAL_ROWS; ++i) {
            const uint32_t row = FrameGetChild(FrameId(), i);
            if (!row)
                continue;
            if (i < count) {
                const ConstItemIngredient& g = f->ingredients[i];
                // Widening the first factor makes the whole product 64-bit. An ingredient count of
                // 5 with argument 10 and quantity 3 needs 5 * 10 * 3 = 150.
                VnCraftMaterialRow r = {g.element, uint64_t(g.count) * m.argument * m.quantity,
                                        VnElementCacheGetTotal(g.element)};
                FrameSendMsg(row, VN_CRAFT_MSG_SET, &r, nullptr);
            }
            FrameShow(row, i < count);
        }
    }
};

int MaterialListProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == VN_CRAFT_MSG_SET && hdr->param && *hdr->param) {
        if (p1)
            static_cast<CMaterialList*>(CUiCtl::GetInstance(hdr))
                ->Set(*static_cast<const VnCraftMaterials*>(p1));
        return 0;
    }
    return UiCtlProc<CMaterialList>(hdr, p1, p2);
}

// The skill point cost of an entry: icon, number and tooltip. Unlike the material rows it reads
// the points held itself, each time a cost is set.
class CSkillPointCost : public CUiCtl {
  public:
    void OnCreate(void* const*) override {
        FrameCreate(FrameId(), 0, VN_CRAFT_POINT_CHILD_TEXT, CtlTextProc, nullptr, nullptr);
        const uint32_t icon =
            FrameCreate(FrameId(), 0, VN_CRAFT_POINT_CHILD_ICON, CtlImgProc, nullptr, nullptr);
        if (!icon || !s_procs->iconMaterial)
            return;
        if (HANDLE material = s_procs->iconMaterial(VN_CRAFT_SKILL_POINT_ICON)) {
            const float natural[2] = {ICON_SIZE, ICON_SIZE}, uv[2] = {1, 1}, pos[2] = {0, 0};
            CtlImgSetImage(icon, material, natural, uv, pos);
            HandleClose(material); // the image keeps its own reference
        }
    }
    // The icon leads, as in the material rows; the number takes the rest.
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (!m)
            return;
        const float icon = std::min(ICON_SIZE, m->clientSize.y);
        if (const uint32_t i = FrameGetChild(FrameId(), VN_CRAFT_POINT_CHILD_ICON))
            FrameSetRect(i, Coord2f{0, 0}, Coord2f{icon, icon});
        if (const uint32_t t = FrameGetChild(FrameId(), VN_CRAFT_POINT_CHILD_TEXT))
            FrameSetRect(t, Coord2f{icon, 0}, Coord2f{m->clientSize.x - icon, m->clientSize.y});
    }
    void Set(uint32_t n) {
        const uint32_t t = FrameGetChild(FrameId(), VN_CRAFT_POINT_CHILD_TEXT);
        if (!t)
            return;
        const uint32_t have = s_procs->skillPoints();
        CtlTextSetCodedText(t, TextEncode(TEXT_NUMBER, TEXT_PARAM_NUM1, n, 0));
        const uint32_t color = have < n ? POINT_SHORT_COLOR : POINT_COLOR;
        CtlTextSetColor(t, &color);
        const std::u16string name = TextEncodeId(TEXT_SKILL_POINTS);
        SetTip(FrameId(), CostTip(n, have, name.c_str()).c_str());
    }
};

int SkillPointProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == VN_CRAFT_MSG_SET && hdr->param && *hdr->param) {
        // The parameter is the number itself and not a pointer, so a zero here is a valid cost and
        // is not filtered out as in the material procedures.
        static_cast<CSkillPointCost*>(CUiCtl::GetInstance(hdr))->Set(WordOf(p1));
        return 0;
    }
    return UiCtlProc<CSkillPointCost>(hdr, p1, p2);
}

// ---- Craft entry ----

class CCraftEntry : public CVnItem {
  public:
    void OnCreate(void* const* record) override {
        // The base class may ask for a refresh while the cost children do not exist yet. This flag
        // holds UpdateLimit back until they do; one full refresh at the end of OnCreate then makes
        // up for it.
        m_creating = true;
        CVnItem::OnCreate(record);
        const uint32_t frame = FrameId();
        FrameCreate(frame, FORMULA_STYLES, VN_CRAFT_ENTRY_CHILD_FORMULA, MaterialListProc, nullptr,
                    u"Formula");
        FrameCreate(frame, GOLD_STYLES, VN_CRAFT_ENTRY_CHILD_GOLD, GmGoldProc, nullptr, u"Gold");
        FrameCreate(frame, POINT_STYLES, VN_CRAFT_ENTRY_CHILD_SKILL_POINT, SkillPointProc, nullptr,
                    u"SkillPoint");
        // Only the detail gets a quantity edit. Entries in the list have none, so they show the
        // costs of one piece and Quantity fails for them.
        if (IsDetail()) {
            const VnQuantityCreate q = {1, 1, 1};
            FrameCreate(frame, QUANTITY_STYLES, VN_CRAFT_ENTRY_CHILD_QUANTITY, VnQuantityProc,
                        const_cast<VnQuantityCreate*>(&q), u"QuantityEdit");
        }
        FrameRegisterMsg(frame, UI_MSG_ITEM_GOLD);
        FrameRegisterMsg(frame, UI_MSG_CHAR_STAT_CHANGED);
        m_creating = false;
        if (m_itemId)
            Refresh(true);
    }

    // The base part runs first; limit and costs follow only for a real item and outside creation.
    // newItem becomes the reset of UpdateLimit, which puts the quantity back to 1.
    void Refresh(bool newItem) override {
        CVnItem::Refresh(newItem);
        if (!m_creating && m_itemId)
            UpdateLimit(newItem);
    }

    void OnLayout(const FrameMsgRectChanged* m) override {
        if (!m)
            return;
        // Name and icon along the top, costs below them, the material rows at the bottom.
        const Coord2f s = m->clientSize;
        const uint32_t frame = FrameId();
        // Heights count from the bottom edge. The detail uses no more than 155 of its height, so
        // in a frame 200 high the name row lies from 123 to 155, gold from 103 to 121 and skill
        // points from 85 to 103.
        const float top = IsDetail() ? std::min(s.y, DETAIL_HEIGHT) : s.y;
        const float rows = ROW_HEIGHT * VN_CRAFT_MATERIAL_ROWS;
        Place(frame, VN_ITEM_CHILD_IMAGE, {0, top - 32}, {32, 32});
        Place(frame, VN_ITEM_CHILD_NAME, {36, top - 32}, {s.x - 36, 32});
        Place(frame, VN_ITEM_CHILD_SELECTION, {0, 0}, s);
        Place(frame, VN_CRAFT_ENTRY_CHILD_GOLD, {s.x * 0.5f, top - 52}, {s.x * 0.5f, 18});
        Place(frame, VN_CRAFT_ENTRY_CHILD_SKILL_POINT, {s.x * 0.5f, top - 70}, {s.x * 0.5f, 18});
        Place(frame, VN_CRAFT_ENTRY_CHILD_QUANTITY, {36, top - 56}, {80, 22});
        Place(frame, VN_CRAFT_ENTRY_CHILD_FORMULA, {36, 0}, {s.x * 0.5f - 36, rows});
        // The description takes the right half below the costs: 155 - 74 = 81 high in a full
        // detail, and never negative when the frame is lower than 74.
        if (IsDetail())
            Place(frame, VN_ITEM_CHILD_DESC, {s.x * 0.5f, 0}, {s.x * 0.5f, std::max(0.0f, top - 74)});
    }
    void OnMeasure(const FrameMsgMeasure* m) override {
        if (m && m->result)
            *m->result = Coord2f{m->w, IsDetail() ? DETAIL_HEIGHT : 32 + ROW_HEIGHT * VN_CRAFT_MATERIAL_ROWS};
    }

    void OnNotify(const FrameNotify* n) override {
        // A new quantity changes only the costs. The limit depends on what the player holds and
        // not on the number typed, so it is not worked out again.
        if (n && n->code == VN_CRAFT_ENTRY_CHILD_QUANTITY && n->notifyId == VN_QUANTITY_NOTIFY_VALUE)
            ShowCosts(std::max(1u, WordOf(n->param1)));
    }

    // Fails without an item or without an edit and then leaves the output alone. A value of 0 in
    // the edit counts as 1.
    bool Quantity(uint32_t* out) const {
        const uint32_t edit = FrameGetChild(FrameId(), VN_CRAFT_ENTRY_CHILD_QUANTITY);
        if (!m_itemId || !edit)
            return false;
        *out = std::max(1u, VnQuantityGetValue(edit));
        return true;
    }

    void OnElement(uint32_t element) {
        if (!m_itemId)
            return;
        uint32_t formula = 0, argument = 0;
        const ConstItemFormula* f = FormulaOf(m_itemId, &formula, &argument);
        // An element outside the known range counts as used by every formula, so such a notice
        // updates the entry anyway. Otherwise the search stops at the first ingredient that
        // matches, and an entry that does not use the element skips the work.
        bool uses = element >= VN_ELEMENTS;
        for (uint32_t i = 0; f && f->ingredients && i < f->ingredientCount && !uses; ++i)
            uses = f->ingredients[i].element == element;
        if (uses)
            UpdateLimit(false);
    }
    void OnGold() {
        if (IsDetail() && m_itemId)
            UpdateLimit(false);
    }
    void OnStat(uint32_t stat) {
        if (stat == VN_CRAFT_SKILL_POINT_STAT && m_itemId)
            UpdateLimit(false);
    }

  private:
    static void Place(uint32_t frame, uint32_t code, Coord2f pos, Coord2f size) {
        if (const uint32_t c = FrameGetChild(frame, code))
            FrameSetRect(c, pos, size);
    }

    // Works out how many can be made from what is held now, fits the edit to it, shows the costs
    // and reports a change. An item without a formula gets a limit of 0 and so cannot be made. The
    // gold, stat and element notices all end here with reset false, which keeps the player's
    // quantity.
    void UpdateLimit(bool reset) {
        uint32_t formula = 0, argument = 0;
        const ConstItemFormula* f = FormulaOf(m_itemId, &formula, &argument);
        uint32_t limit = 0;
        if (f)
            limit = VnCraftLimit(f, argument, Items().carriedGold(), s_procs->skillPoints(),
                                 DataFlags(m_itemId));
        else
            LogMsg(LOG_ERROR, "Vendor craft page: item %u has no formula; it cannot be made",
                   unsigned(m_itemId));
        uint32_t quantity = 1;
        if (const uint32_t edit = FrameGetChild(FrameId(), VN_CRAFT_ENTRY_CHILD_QUANTITY)) {
            // The maximum is never below 1, so with a limit of 0 the edit still holds 1 and the
            // costs of one piece can be shown. Whether the item can be made is therefore taken
            // from the limit and not from the edit.
            FrameSendMsg(edit, VN_QUANTITY_MSG_SET_MAXIMUM, Word(std::max(1u, limit)), nullptr);
            FrameShow(edit, limit > 1);
            if (reset)
                FrameSendMsg(edit, VN_QUANTITY_MSG_SET_VALUE, Word(1), nullptr);
            else
                quantity = std::max(1u, VnQuantityGetValue(edit));
        }
        ShowCosts(quantity);
        const bool craftable = limit != 0;
        // A reset reports even when the answer is the same. The page disables Craft when a
        // selection is dropped; if the old and the new item can both be made, a report only on
        // change would leave the button disabled.
        if (reset || craftable != m_craftable) {
            m_craftable = craftable;
            RefreshImage();
            if (IsDetail())
                FrameNotifyParent(FrameId(), VN_CRAFT_ENTRY_NOTIFY_CRAFTABLE, Word(craftable), nullptr);
        }
    }

    // Shows the costs for the given quantity without checking it against the limit. A formula
    // costing 100 gold and 2 points shows 300 and 6 for a quantity of 3. Without a formula both
    // are 0, and the index passed on hides the material rows.
    void ShowCosts(uint32_t quantity) {
        uint32_t formula = 0, argument = 0;
        const ConstItemFormula* f = FormulaOf(m_itemId, &formula, &argument);
        const uint32_t frame = FrameId();
        VnShowGold(FrameGetChild(frame, VN_CRAFT_ENTRY_CHILD_GOLD),
                   f ? uint64_t(quantity) * f->goldCost : 0);
        const uint64_t points = f ? uint64_t(quantity) * f->pointCost : 0;
        if (const uint32_t sp = FrameGetChild(frame, VN_CRAFT_ENTRY_CHILD_SKILL_POINT)) {
            FrameSendMsg(sp, VN_CRAFT_MSG_SET, Word(Clamp32(points)), nullptr);
            // Many entries may cost no skill points; the icon and number are then hidden instead
            // of showing 0.
            FrameShow(sp, points != 0);
        }
        if (const uint32_t list = FrameGetChild(frame, VN_CRAFT_ENTRY_CHILD_FORMULA)) {
            VnCraftMaterials m = {formula, argument, quantity};
            FrameSendMsg(list, VN_CRAFT_MSG_SET, &m, nullptr);
        }
    }

    // The answer last worked out by UpdateLimit, kept so that repeated notices with the same
    // outcome do not notify the page again.
    bool m_craftable = false;
    bool m_creating = false;
};

int EntryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId != FRAME_MSG_CREATE && hdr->param && *hdr->param) {
        auto* e = static_cast<CCraftEntry*>(static_cast<CVnItem*>(CUiCtl::GetInstance(hdr)));
        switch (hdr->msgId) {
        case VN_CRAFT_ENTRY_MSG_GET_QUANTITY: {
            // The caller's number is always written, 0 on failure, so Craft can test the number
            // alone without looking at the return value.
            uint32_t q = 0;
            const bool ok = e->Quantity(&q);
            if (p2)
                *static_cast<uint32_t*>(p2) = ok ? q : 0;
            return ok;
        }
        case VN_CRAFT_ENTRY_MSG_ELEMENT:
            e->OnElement(WordOf(p1));
            return 0;
        case UI_MSG_ITEM_GOLD:
            e->OnGold();
            return 0;
        case UI_MSG_CHAR_STAT_CHANGED:
            e->OnStat(WordOf(p1));
            return 0;
        default:
            break;
        }
    }
    return VnItemProcOf<CCraftEntry>(hdr, p1, p2);
}

// ---- Page ----

class CCraftPage;
// Crafter pages may be open at once (two in one window, or in two windows); they share the
// cache. Each page hears every item notice, but only the first to apply it changes the cache,
// so that page tells the entries of every page.
std::vector<CCraftPage*> s_craftPages;

// The page ties list, detail and Craft button together. The selection fills the detail, the
// detail's craftable notice switches the button, and the button's click sends the order.
class CCraftPage : public CUiCtl {
  public:
    void OnCreate(void* const* record) override {
        const auto* d = record ? static_cast<const VendorServiceDesc*>(record[0]) : nullptr;
        // Any other service or set of fields is treated as no data at all: the controls are still
        // created and the list just stays empty, so the later handlers need no special case.
        if (!d || d->service != CHAR_TRANSACTION_CRAFT ||
            d->fields != CHAR_TRANSACTION_FIELDS_GOODS) {
            LogMsg(LOG_ERROR, "Vendor craft page: not a crafter's items; the page stays empty");
            d = nullptr;
        }
        const uint32_t frame = FrameId();
        VnPageRegisterResults(frame);
        FrameRegisterMsg(frame, UI_MSG_ITEM_ADDED_TO_BAG);
        FrameRegisterMsg(frame, UI_MSG_ITEM_REMOVED_FROM_BAG);
        FrameRegisterMsg(frame, UI_MSG_ITEM_CHANGED);
        s_craftPages.push_back(this);
        // The cache has to exist before the detail and the list entries, because their limits read
        // its totals. A second page finds it there and shares it.
        if (!VnElementCacheExists())
            VnElementCacheCreate();
        VnPageCreateButton(frame, ACTION_BUTTON_STYLES, VN_CRAFT_CHILD_CRAFT, TEXT_CRAFT, u"BtnCraft");
        VnPageCreateButton(frame, BUTTON_STYLES, VN_CRAFT_CHILD_EXIT, TEXT_EXIT, u"BtnExit");
        CtlViewContent view = {LIST_STYLES, CtlFrameListSelectProc, nullptr};
        if (const uint32_t list = FrameCreate(frame, LIST_VIEW_STYLES, VN_CRAFT_CHILD_LIST,
                                              UiCtlViewProc, &view, u"ListItems"))
            FrameAddClass(list, UiCtlBorderProc, 0);
        FrameCreate(frame, GOLD_CARRIED_STYLES, VN_CRAFT_CHILD_GOLD, GmGoldProc, nullptr, u"GoldInv");
        FrameCreate(frame, DETAIL_STYLES, VN_CRAFT_CHILD_DETAIL, VnCraftItemProc, nullptr, u"Detail");
        VnPageCreateText(frame, HELP_STYLES, VN_CRAFT_CHILD_HELP, TEXT_HELP, u"TxtHelp");
        if (const uint32_t t = VnPageCreateText(frame, GOLD_LABEL_STYLES, VN_CRAFT_CHILD_GOLD_LABEL,
                                                TEXT_GOLD, u"TxtGold"))
            CtlTextSetColor(t, &LABEL_COLOR);
        // Comes before AddItems, so it cannot undo a selection made while the items go in.
        if (!VnItemGetItemId(FrameGetChild(frame, VN_CRAFT_CHILD_DETAIL))) {
            VnPageShow(frame, VN_CRAFT_CHILD_DETAIL, false);
            VnPageEnable(frame, VN_CRAFT_CHILD_CRAFT, false);
        }
        if (d)
            AddItems(d);
        FrameApplyForm(frame, u"VnCraft");
    }

    void OnDestroy() override {
        // A page leaves the shared list before the cache is considered, so TellAllPages no longer
        // reaches it. The cache is destroyed only when no other page is left to read it.
        const auto it = std::find(s_craftPages.begin(), s_craftPages.end(), this);
        if (it == s_craftPages.end())
            return;
        s_craftPages.erase(it);
        if (s_craftPages.empty())
            VnElementCacheDestroy();
    }

    void OnNotify(const FrameNotify* n) override {
        if (!n)
            return;
        const uint32_t frame = FrameId();
        switch (n->code) {
        case VN_CRAFT_CHILD_CRAFT:
            if (n->notifyId == CTLBTN_NOTIFY_CLICK)
                Craft();
            return;
        case VN_CRAFT_CHILD_EXIT:
            if (n->notifyId == CTLBTN_NOTIFY_CLICK)
                FrameNotifyParent(frame, VENDOR_PAGE_NOTIFY_EXIT, nullptr, nullptr);
            return;
        case VN_CRAFT_CHILD_DETAIL:
            // This notice is the one place that enables the button.
            if (n->notifyId == VN_CRAFT_ENTRY_NOTIFY_CRAFTABLE)
                VnPageEnable(frame, VN_CRAFT_CHILD_CRAFT, WordOf(n->param1) != 0);
            return;
        case VN_CRAFT_CHILD_LIST:
            OnList(n);
            return;
        default:
            return;
        }
    }

    void OnMsg(uint32_t msg, const void* p1) {
        switch (msg) {
        case UI_MSG_CHAR_VENDOR_NOTICE:
            VnPageOnTransactionFailed(FrameId(), CHAR_TRANSACTION_CRAFT, VN_CRAFT_CHILD_BOX, &m_flags,
                                      FLAG_TRANSACTION_ISSUED, p1);
            return;
        case UI_MSG_CHAR_VENDOR_VALUE:
            VnPageOnTransactionDone(CHAR_TRANSACTION_CRAFT, &m_flags, FLAG_TRANSACTION_ISSUED,
                                    DONE_SOUND, p1);
            return;
        case UI_MSG_ITEM_ADDED_TO_BAG:
        case UI_MSG_ITEM_REMOVED_FROM_BAG:
            // Notices about other inventories and about bags beyond the carried ones are dropped
            // here, so the cache receives only changes to what the player carries.
            if (const auto* n = static_cast<const UiMsgItemInBag*>(p1);
                n && n->inventory == s_procs->playerInventory() && n->bagSlot < CARRIED_BAGS) {
                const uint32_t item = uint32_t(n->item);
                // Asked before the cache is changed, since after a removal the item may no longer
                // be found there.
                const uint32_t element = VnElementCacheElementOf(item);
                if (msg == UI_MSG_ITEM_ADDED_TO_BAG ? VnElementCacheAddItem(item)
                                                    : VnElementCacheRemoveItem(item))
                    TellAllPages(element);
            }
            return;
        case UI_MSG_ITEM_CHANGED: {
            const uint32_t item = WordOf(p1);
            // False means that there is nothing new to tell, as when another page has already
            // applied the same notice.
            if (VnElementCacheUpdateItem(item))
                TellAllPages(VnElementCacheElementOf(item));
            return;
        }
        default:
            return;
        }
    }

  private:
    uint32_t List() const { return VnViewContent(FrameGetChild(FrameId(), VN_CRAFT_CHILD_LIST)); }

    void AddItems(const VendorServiceDesc* d) {
        const uint32_t list = List();
        const uint32_t* ids = d->goods.ids;
        const uintptr_t count = ids ? d->goods.count : 0;
        for (uintptr_t i = 0; list && i < count; ++i) {
            // Copied because the entry takes its creation record through a pointer that is not
            // const.
            uint32_t id = ids[i];
            // The item id doubles as the child code in the list, so zero and repeated ids are
            // skipped. With 60, 0, 60, 61 the list gets 60 and 61. Only ids whose entry was really
            // created are remembered.
            if (id && !FrameGetChild(list, id) &&
                CtlFrameListAddItem(list, 0, id, VnCraftItemProc, &id))
                m_items.push_back(id);
        }
    }

    static void TellAllPages(uint32_t element) {
        // Works on a copy and checks each page against the live list before use: if telling one
        // page closed another, the loop would otherwise use a broken iterator or a deleted page.
        const std::vector<CCraftPage*> pages = s_craftPages;
        for (CCraftPage* page : pages)
            if (std::find(s_craftPages.begin(), s_craftPages.end(), page) != s_craftPages.end())
                page->TellEntries(element);
    }

    // The detail is told separately because it is a child of the page and not of the list. Each
    // entry decides for itself in OnElement whether the element concerns it.
    void TellEntries(uint32_t element) {
        if (const uint32_t detail = FrameGetChild(FrameId(), VN_CRAFT_CHILD_DETAIL))
            FrameSendMsg(detail, VN_CRAFT_ENTRY_MSG_ELEMENT, Word(element), nullptr);
        const uint32_t list = List();
        for (uint32_t id : m_items)
            if (const uint32_t entry = list ? FrameGetChild(list, id) : 0)
                FrameSendMsg(entry, VN_CRAFT_ENTRY_MSG_ELEMENT, Word(element), nullptr);
    }

    void OnList(const FrameNotify* n) {
        const uint32_t frame = FrameId();
        const uint32_t detail = FrameGetChild(frame, VN_CRAFT_CHILD_DETAIL);
        switch (n->notifyId) {
        case CTL_FRAMELIST_NOTIFY_DESELECTED:
            if (detail) {
                // The detail has to forget its item and not merely be hidden, or later notices
                // would make it work on and could enable Craft with nothing selected.
                FrameSendMsg(detail, VN_ITEM_MSG_FORGET, nullptr, nullptr);
                FrameShow(detail, false);
            }
            VnPageEnable(frame, VN_CRAFT_CHILD_CRAFT, false);
            return;
        case CTL_FRAMELIST_NOTIFY_SELECTED: {
            // Craft is not enabled here. That is left to the detail, which reports once it knows
            // whether the new item can be made.
            uint32_t id = WordOf(n->param1);
            if (detail && id) {
                FrameSendMsg(detail, VN_ITEM_MSG_SET_ITEM, &id, nullptr);
                FrameShow(detail, true);
            }
            return;
        }
        case CTL_FRAMELIST_NOTIFY_ITEM: {
            const auto* inner = static_cast<const FrameNotify*>(n->param1);
            // The list wraps an entry's own notice in its ITEM notice. A double click is passed to
            // the Craft button as a click instead of calling Craft directly.
            if (inner && inner->notifyId == VN_ITEM_NOTIFY_DOUBLE_CLICK)
                if (const uint32_t craft = FrameGetChild(frame, VN_CRAFT_CHILD_CRAFT))
                    FrameSendMsg(craft, CTLBTN_MSG_CLICK, nullptr, nullptr);
            return;
        }
        default:
            return;
        }
    }

    // Collects item and quantity from the detail, checks that the order fits a transaction,
    // chooses the material stacks and sends it. Each early return comes before the transaction, so
    // a refused order leaves the flags unchanged.
    void Craft() {
        const uint32_t frame = FrameId();
        const uint32_t detail = FrameGetChild(frame, VN_CRAFT_CHILD_DETAIL);
        uint32_t item = detail ? VnItemGetItemId(detail) : 0;
        uint32_t quantity = 0;
        if (detail)
            FrameSendMsg(detail, VN_CRAFT_ENTRY_MSG_GET_QUANTITY, nullptr, &quantity);
        uint32_t formula = 0, argument = 0;
        const ConstItemFormula* f = FormulaOf(item, &formula, &argument);
        if (!item || !quantity || !f) {
            LogMsg(LOG_ERROR, "Vendor craft page: nothing to make by a known formula");
            return;
        }
        // Multiplied in 64 bits because the transaction takes 32-bit gold. 250 pieces at
        // 20,000,000 make 5,000,000,000, which is above 4,294,967,295 and is refused instead of
        // being cut to a smaller sum.
        const uint64_t gold = uint64_t(quantity) * f->goldCost;
        if (gold > UINT32_MAX || quantity > CHAR_MAX_TRANSACT_QUANTITY) {
            LogMsg(LOG_ERROR, "Vendor craft page: an order beyond what a transaction carries");
            return;
        }
        std::vector<uint32_t> give;
        if (!VnCraftChooseStacks(f, argument, quantity, &give)) {
            // The box has a fixed child code, so one left from an earlier attempt is removed
            // before the new one takes its place.
            if (const uint32_t box = FrameGetChild(frame, VN_CRAFT_CHILD_BOX))
                FrameDestroy(box);
            UiErrorShowMessageBox(frame, VN_CRAFT_CHILD_BOX, TEXT_TOO_MANY_STACKS, false, false);
            return;
        }
        // The stacks are named without quantities; the single item received goes with the quantity
        // wanted.
        Items().transact(CHAR_TRANSACTION_CRAFT, uint32_t(gold), uint32_t(give.size()),
                         give.data(), nullptr, 0, 1, &item, &quantity);
        m_flags |= FLAG_TRANSACTION_ISSUED;
    }

    // Ids with an entry in the list, in the order they were added; TellEntries uses them to find
    // the entries.
    std::vector<uint32_t> m_items;
    uint32_t m_flags = 0;
};

int PageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Creation must pass through to the common procedure, which makes the instance; before that
    // there is nothing to hand a notice to.
    if (hdr->msgId != FRAME_MSG_CREATE && hdr->param && *hdr->param) {
        switch (hdr->msgId) {
        case UI_MSG_CHAR_VENDOR_NOTICE:
        case UI_MSG_CHAR_VENDOR_VALUE:
        case UI_MSG_ITEM_ADDED_TO_BAG:
        case UI_MSG_ITEM_REMOVED_FROM_BAG:
        case UI_MSG_ITEM_CHANGED:
            static_cast<CCraftPage*>(CUiCtl::GetInstance(hdr))->OnMsg(hdr->msgId, p1);
            return 0;
        default:
            break;
        }
    }
    return UiCtlProc<CCraftPage>(hdr, p1, p2);
}

} // namespace vncraft
} // namespace

// Keeps the pointer and not a copy. It affects open pages at once, since they read the set at each
// call.
void VnCraftInstall(const VnCraftProcs* procs) {
    vncraft::s_procs = procs ? procs : &vncraft::s_defaults;
}

// The smallest of what gold, skill points and each material allow, then capped by the kind of
// item. The formula must not be null and the element cache must exist. With 1000 gold at 250 each,
// 3 points at 1 each, and 120 of a material needed 50 at a time, the results are 4, 3 and 2, so
// the limit is 2.
uint32_t VnCraftLimit(const ConstItemFormula* f, uint32_t argument, uint32_t gold,
                      uint32_t skillPoints, uint32_t dataFlags) {
    using namespace vncraft;
    uint32_t limit = VN_CRAFT_NO_LIMIT;
    // A cost of 0 sets no limit, and skipping it also avoids a division by zero.
    if (f->goldCost)
        limit = gold / f->goldCost;
    if (f->pointCost)
        limit = std::min(limit, skillPoints / f->pointCost);
    for (uint32_t i = 0; f->ingredients && i < f->ingredientCount; ++i) {
        // A material needed in no amount (an argument of 0 from the server) limits nothing.
        const uint64_t need = uint64_t(argument) * f->ingredients[i].count;
        // Division rounds down, so a remainder too small for another piece is ignored. The
        // comparison is made in 64 bits, and the result fits 32 bits because it cannot exceed the
        // limit so far.
        if (need)
            limit = uint32_t(std::min<uint64_t>(limit, VnElementCacheGetTotal(f->ingredients[i].element) / need));
    }
    if (dataFlags & FLAG_SINGLE)
        return 1;
    return std::min(limit, (dataFlags & FLAG_STACKABLE) ? CAP_STACKABLE : CAP_OTHER);
}

// Adds stacks to the list material by material until each need is covered, in the order the cache
// yields them. The list is not cleared first, and after a false return it holds the stacks chosen
// so far. False means that more stacks would be needed than one transaction carries.
bool VnCraftChooseStacks(const ConstItemFormula* f, uint32_t argument, uint32_t quantity,
                         std::vector<uint32_t>* give) {
    using namespace vncraft;
    const uint64_t crafts = uint64_t(argument) * quantity;
    for (uint32_t i = 0; f->ingredients && i < f->ingredientCount; ++i) {
        const uint64_t need = crafts * f->ingredients[i].count;
        uint64_t sum = 0;
        int32_t cursor = 0;
        // Whole stacks are named, so the sum may pass the need: 150 needed from stacks of 100, 40
        // and 30 takes all three, 170 in total. A need of 0 takes none, and a cache without
        // further stacks ends the search for this material.
        while (sum < need) {
            const uint32_t stack = VnElementCacheEnumItems(f->ingredients[i].element, &cursor);
            if (!stack)
                break;
            // The cap counts the stacks of all materials together. It is tested only when another
            // stack is really needed, so a list that is exactly full still succeeds.
            if (give->size() >= CHAR_MAX_TRANSACT_ITEM_COUNT)
                return false;
            give->push_back(stack);
            sum += Items().itemQuantity(stack);
        }
    }
    return true;
}

// Turns an element into its index in the art, which equals the element number except for the pair
// below. Numbers from VN_ELEMENTS up have no picture, and the row hides its icon for them.
uint32_t VnCraftElementImage(uint32_t element) {
    if (element >= VN_ELEMENTS)
        return VN_CRAFT_NO_ICON;
    // Two elements swapped places in the art.
    if (element == 38)
        return 40;
    if (element == 40)
        return 38;
    return element;
}

int VnCraftPageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return vncraft::PageProc(hdr, p1, p2);
}
int VnCraftItemProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return vncraft::EntryProc(hdr, p1, p2);
}
