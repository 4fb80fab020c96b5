/*
 * Draws one item slot as layers of art and sets the slot's tooltip to match its item. Messages
 * change the control's fields, and a content update runs Draw, which builds the layers from those
 * fields. Item data, icons, preferences and tooltip procs are reached through one replaceable
 * table of services. While the icon's file is not in the archive, Draw leaves a loader child
 * polling for it; the loader's notice makes the parent draw again. A nonzero item id goes with one
 * of the three known types, and the tooltip lookup relies on that.
 */
#include "ui/game/items/controls/uictlitemimage.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "base/util/file.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "composite/compapi.h"
#include "const/const.h"
#include "game/item/itcli.h"
#include "gr/texop.h"
#include "pref/pref.h"
#include "ui/controls/uictlart.h"
#include "ui/controls/uictlinstance.h"
#include "ui/game/items/gmtipitem.h"
#include "ui/game/skills/uiicon.h"

#include <atomic>

namespace {
namespace uictlitemimage {

// ---- Services ----

bool FileExists(uint32_t fileId) {
    // Fits the archive's three-argument call to the one-argument pointer in the service table.
    return ArchiveFileExists(nullptr, fileId, 0);
}
// The type picks which lookup the id belongs to, and param reaches the PvP icon alone. A type
// outside the three gives null, which DrawIcon takes as no icon to draw.
HANDLE IconGet(uint32_t type, uint32_t id, uint32_t param) {
    switch (type) {
    case GM_CTL_ITEM_TYPE_ITEM:
        return UiIconGetItemIcon(id);
    case GM_CTL_ITEM_TYPE_PVP_ITEM:
        return UiIconGetPvpIcon(id, param);
    case GM_CTL_ITEM_TYPE_PVP_UNLOCK:
        return UiIconGetUnlockIcon(id);
    default:
        return nullptr;
    }
}
// Named initializers must follow the member order of GmCtlItemImageProcs. The tooltips array is
// indexed by item type, so its procs stand in the order item 0, PvP item 1, PvP unlock 2.
constexpr GmCtlItemImageProcs s_defaults = {
    .ItemCliGetData = ItemCliGetData,
    .ItemCliGetQuantity = ItemCliGetQuantity,
    .PvpGetItem = ConstItemPvpGetItem,
    .PvpGetUnlock = ConstItemPvpGetUnlock,
    .CompositeGetItemGeometry = CompositeGetItemGeometry,
    .ArchiveFileExists = FileExists,
    .PrefGetFlag = PrefGetFlag,
    .IconGet = IconGet,
    .TextureClose = HandleClose,
    .tooltips = {GmTipItemProc, GmTipItemPvpProc, GmTipItemUnlockProc},
    .tooltipCounted = GmTipItemKindProc,
};
// Constant initialization, so the table is in place before any dynamic initializer runs.
constinit CUpcall<GmCtlItemImageProcs> s_procs(&s_defaults);
const GmCtlItemImageProcs& Svc() {
    return s_procs.Get();
}
// One flag for all slots, so noting a missing tooltip proc is not tied to a single control.
std::atomic<bool> s_tooltipMissLogged;

// ---- Art ----

constexpr uint32_t PREF_FLAG_SHOW_RARITY = 88;
// Tested against the layer mask of a content update. The loader answers to a different bit, and
// neither is one of the LAYER_ numbers passed to the art calls.
constexpr uint32_t CONTENT_MASK = 0x20;
constexpr uint32_t LOADER_CONTENT_MASK = 0x1;
// Every layer is blended by its alpha; the words are its layer flags (clamped, tinted by the
// model's colour, the frame art's also transformed).
constexpr uint32_t TEX_OP = GR_TEXOP_BLEND_ALPHA;
constexpr uint32_t ART_FLAGS = 0x99A;
constexpr uint32_t ICON_FLAGS = 0x19A;
constexpr uint32_t ICON_MATERIAL_FLAGS = 0x3E2;
constexpr uint32_t FADED_ALPHA = 192;
constexpr uint32_t WHITE = 0xFFFFFFFFu;
// Turns the control's height into the size of one quad unit: 57.6 * 10 / 9 = 64.
constexpr float SCALE = 10.0f / 9.0f; // 1.1111112 in single precision
constexpr uint32_t LOADER_STYLES = 0x80;
constexpr float LOADER_POLL_SECONDS = 0.1f;
constexpr float LOADER_FADE_SECONDS = 0.75f;

enum : uint32_t {
    ART_BACKGROUND = 108152,
    ART_HOTKEY = 143031,
    ART_FOREGROUND = 108154,
    ART_DIGITS = 107278, // also corner mark A
    ART_MARK_B = 337391,
    ART_PLACEHOLDER_ICON = 197730,
    ART_LOADER = 257172,
};
// Passed as the layer of each art call. A corner mark and the hotkey badge share layer 5.
enum : unsigned {
    LAYER_BACKGROUND = 1,
    LAYER_ICON = 2,
    LAYER_FOREGROUND = 4,
    LAYER_MARKS = 5,
    LAYER_DIGITS = 6,
};
// A quad of the slot in units of the control's height over 1.1111112.
struct Quad {
    float x0, y0, x1, y1;
};
// The fractions are 64ths: 0.734375 is 47/64 and 0.8125 is 52/64, so a unit of 64 puts the edges
// on whole pixels.
constexpr Quad Q_BACKGROUND = {0, 0, 0.734375f, 1};
constexpr Quad Q_HOTKEY = {0.34375f, -0.03125f, 0.84375f, 0.46875f};
constexpr Quad Q_ICON = {0, 0, 0.8125f, 1};
constexpr Quad Q_MARK_A = {0.4375f, 0.0625f, 0.75f, 0.375f};
constexpr Quad Q_MARK_B = {0.3125f, 0, 0.8125f, 0.5f};
// Places for up to four digits, 12/64 apart. Each digit is 20/64 wide, so neighbours overlap by
// 8/64.
constexpr float DIGIT_X[4] = {0, 0.1875f, 0.375f, 0.5625f};
constexpr float DIGIT_Y0 = 0.625f, DIGIT_Y1 = 0.9375f, DIGIT_W = 0.3125f;
// The corner mark's cell of the digit art: the one after the ten digits.
constexpr uint32_t MARK_A_CELL = 10;

// Holds the path text of a file id. Used as a temporary, it lives until the end of the full
// expression, so its path is good for that one call and must not be kept.
struct ItemArtPath {
    char16_t path[FILE_ID_PATH_CHARS];
    explicit ItemArtPath(uint32_t fileId) { FileIdToPath(fileId, path); }
};

Rect2f Scaled(const Quad& q, float s) {
    return Rect2f{q.x0 * s, q.y0 * s, q.x1 * s, q.y1 * s};
}

// A cell of an art cut in cells of cell pixels, counted along the rows.
struct Grid {
    uint32_t fileId;
    Coord2u art;
    Coord2u cell;
};
// Two columns and two rows, so the frame cells are 0 to 3.
constexpr Grid G_FRAME_BACK = {ART_BACKGROUND, {128, 128}, {52, 64}};
constexpr Grid G_FRAME_FORE = {ART_FOREGROUND, {128, 128}, {52, 64}};
// Five columns and five rows; the highest badge cell, 21, lies in the last row.
constexpr Grid G_HOTKEY = {ART_HOTKEY, {128, 128}, {24, 24}};
constexpr Grid G_DIGITS = {ART_DIGITS, {128, 64}, {20, 20}};

// Draws one cell of a grid art into a layer and hands back its model, which may be null. The
// caller owns that reference and must pass it to Release.
FrameModel* Cell(uint32_t frameId, const Rect2f& rect, const Grid& g, uint32_t cell, uint32_t flags,
                 unsigned layer) {
    // Whole division drops the strip too narrow for a cell. The digit art has 128 / 20 = 6
    // columns, so cell 10 starts at (4 * 20, 1 * 20) = (80, 20).
    const uint32_t columns = g.art.x / g.cell.x;
    const Coord2u pos{(cell % columns) * g.cell.x, (cell / columns) * g.cell.y};
    FrameModel* model = nullptr;
    FrameSetLayerArt(frameId, rect, ItemArtPath(g.fileId).path, g.art, pos, g.cell, TEX_OP, flags,
                     layer, &model);
    return model;
}
// Takes null, so the result of Cell can be passed straight in.
void Release(FrameModel* model) {
    if (model)
        FrameRendererGet().modelRelease(model);
}

// The icon file of an item and its flags; false for an item the tables do not know.
bool ItemFile(uint32_t type, uint32_t id, uint32_t* file, uint32_t* flags) {
    // Worked on in locals, so the caller's values stay untouched when the lookup fails.
    uint32_t f = 0, fl = 0;
    if (type == GM_CTL_ITEM_TYPE_ITEM) {
        const ItemData* d = Svc().ItemCliGetData(id);
        if (!d)
            return false;
        f = d->fileId, fl = d->flags;
    } else if (type == GM_CTL_ITEM_TYPE_PVP_ITEM) {
        const ConstItemPvpItem* d = Svc().PvpGetItem(id);
        if (!d)
            return false;
        f = d->file, fl = d->flags;
    } else if (type == GM_CTL_ITEM_TYPE_PVP_UNLOCK) {
        const ConstItemPvpUnlock* d = Svc().PvpGetUnlock(id);
        if (!d)
            return false;
        f = d->file, fl = d->flags;
    } else {
        return false;
    }
    // With flag 0x4 the table's file is only a key to the composite geometry. The swap comes
    // before the result is handed out, so callers test the substituted file.
    if (fl & 0x4)
        f = Svc().CompositeGetItemGeometry(f);
    *file = f;
    *flags = fl;
    return true;
}
// Draw and the loader share this test, so they agree on when waiting ends. Id 0, an unknown item
// and file 0 all count as not ready.
bool IconReady(uint32_t type, uint32_t id) {
    uint32_t file = 0, flags = 0;
    return id != 0 && ItemFile(type, id, &file, &flags) && file != 0 &&
           Svc().ArchiveFileExists(file);
}
// The flags that pick the rarity tint: the item's for an item and a PvP item, none else.
uint32_t RarityFlags(uint32_t type, uint32_t id) {
    // 0 picks white in GmCtlItemImageRarityColor, so an unlock or an unknown item gets no tint.
    uint32_t file = 0, flags = 0;
    if (type == GM_CTL_ITEM_TYPE_PVP_UNLOCK || !ItemFile(type, id, &file, &flags))
        return 0;
    return flags;
}

// ---- The control ----

class CItemImage : public CUiCtl {
  public:
    // Without a create record the fields keep their defaults: no item, no type, no stack override.
    void OnCreate(void* const* record) override {
        if (const auto* c = static_cast<const GmCtlItemImageCreate*>(record[0])) {
            m_style = c->style;
            m_iconParam = c->iconParam;
            m_itemId = c->itemId;
            // Any type out of range becomes the one "no type" value, so the check below has a
            // single case to test.
            m_type = c->type < GM_CTL_ITEM_TYPES ? c->type : GM_CTL_ITEM_TYPES;
            if (m_itemId && m_type == GM_CTL_ITEM_TYPES) {
                LogMsg(LOG_ERROR, "Item image: item %u without a type", m_itemId);
                m_itemId = 0;
            }
            SetTooltip();
        }
    }
    // Reports the stored size whatever room is offered; it is 1 by 1 until SetSize.
    void OnMeasure(const FrameMsgMeasure* m) override { *m->result = m_size; }
    void OnNotify(const FrameNotify* n) override {
        // The redraw asks for the icon again, now that its file is there.
        if (n->code == GM_CTL_ITEM_CHILD_LOADER && n->notifyId == GM_CTL_ITEM_NOTIFY_READY)
            FrameInvalidateContent(FrameId());
    }
    void OnUpdateContent(const FrameUpdateContentParams* p) override {
        if (p->layerMask & CONTENT_MASK)
            Draw(p->size.y);
    }

    uint32_t ItemId() const { return m_itemId; }
    // The override wins, even over an empty slot. Otherwise the quantity is read afresh on each
    // call, and PvP items and unlocks count as 0, which draws no digits.
    uint32_t Stack() const {
        if (m_stackOverride != GM_CTL_ITEM_NO_OVERRIDE)
            return m_stackOverride;
        return m_itemId && m_type == GM_CTL_ITEM_TYPE_ITEM ? Svc().ItemCliGetQuantity(m_itemId) : 0;
    }
    void SetStack(uint32_t count) {
        // The limit of 250 holds for overrides only; a quantity from the item service is not
        // checked here and may be larger.
        ASSERTMSG(count <= ITEM_STACK_SIZE_MAX || count == GM_CTL_ITEM_NO_OVERRIDE,
                  "count <= ITEM_STACK_SIZE_MAX");
        m_stackOverride = count;
        // The override decides both the tooltip's proc and the record it gets, so both are set
        // again.
        SetTooltip();
    }
    void SetStyle(uint32_t style) {
        m_style = style;
        FrameInvalidateContent(FrameId());
    }
    void SetHotkey(uint32_t key) {
        m_hotkey = key;
        FrameInvalidateContent(FrameId());
    }
    void SetSize(Coord2f size) {
        m_size = size;
        FrameInvalidateLayout(FrameId());
    }
    // Replaces id, icon parameter and type together. Style, hotkey, size and stack override stay
    // as they were.
    void SetItem(const GmCtlItemImageItem& item) {
        m_itemId = item.itemId;
        m_iconParam = item.iconParam;
        m_type = item.type < GM_CTL_ITEM_TYPES ? item.type : GM_CTL_ITEM_TYPES;
        if (m_itemId && m_type == GM_CTL_ITEM_TYPES) {
            LogMsg(LOG_ERROR, "Item image: item %u of unknown type %u", item.itemId, item.type);
            m_itemId = 0;
        }
        if (m_type == GM_CTL_ITEM_TYPE_PVP_ITEM && m_itemId) {
            uint32_t file = 0, flags = 0;
            if (!ItemFile(m_type, m_itemId, &file, &flags) || file == 0)
                m_itemId = 0; // a PvP item without a file shows nothing
        }
        FrameInvalidateContent(FrameId());
        // The loader keeps its own copy of the old id and type and would go on polling for them.
        // If the new item's file is missing too, the next Draw creates a fresh loader.
        if (const uint32_t loader = FrameGetChild(FrameId(), GM_CTL_ITEM_CHILD_LOADER))
            FrameDestroy(loader);
        SetTooltip();
    }

  private:
    // Picks the tooltip proc from item, type and override, then hands it the record layout that
    // goes with it.
    void SetTooltip() {
        const uint32_t id = FrameId();
        if (m_style & (GM_CTL_ITEM_STYLE_NO_TOOLTIP | GM_CTL_ITEM_STYLE_FADED))
            return;
        // An inventory item with a count of its own is composed with that count.
        const bool counted =
            m_type == GM_CTL_ITEM_TYPE_ITEM && m_stackOverride != GM_CTL_ITEM_NO_OVERRIDE;
        // m_type is a valid index here because a nonzero m_itemId is kept only with a known type;
        // the null test must come first.
        const FrameProc proc =
            !m_itemId ? nullptr : counted ? Svc().tooltipCounted : Svc().tooltips[m_type];
        if (!proc) {
            // An empty slot has no proc as a matter of course, so only a slot with an item reports
            // a miss.
            if (m_itemId && UpcallFirstMiss(&s_tooltipMissLogged))
                LogMissingService("Item image: no item tooltips; items show none");
            FrameClearTooltip(id);
            return;
        }
        if (counted) {
            // The counted proc reads the count between the id and the part flags, so this record
            // must not be swapped with the shorter one below.
            const GmTipItemValueCreate tip = {m_itemId, m_stackOverride, GM_TIP_ITEM_ALL_PARTS};
            FrameSetTooltip(id, GM_TIP_ITEM_STYLE_CARRIER_LEVEL, proc, &tip, sizeof(tip));
        } else {
            const GmTipItemCreate tip = {m_itemId, GM_TIP_ITEM_ALL_PARTS};
            FrameSetTooltip(id, GM_TIP_ITEM_STYLE_CARRIER_LEVEL, proc, &tip, sizeof(tip));
        }
        if (m_style & GM_CTL_ITEM_STYLE_TOOLTIP_BELOW)
            FrameSetTooltipPlacement(id, 10, 5, Coord2f{0, 0});
        else
            FrameSetTooltipPlacement(id, 12, 3, Coord2f{0, 0});
    }

    // Builds all layers for a control of height h. The width plays no part, so the slot keeps its
    // proportions; a quad one unit high comes out taller than h.
    void Draw(float h) {
        const uint32_t id = FrameId();
        const float s = h * SCALE;
        const bool item = m_itemId != 0;
        if (!(m_style & (GM_CTL_ITEM_STYLE_NO_BACKGROUND_1 | GM_CTL_ITEM_STYLE_NO_BACKGROUND_2))) {
            // Background 2 beats image 3 here, while the foreground below tests image 3 first:
            // style 0x1004 gives background cell 2 and foreground cell 3.
            const uint32_t b = (m_style & GM_CTL_ITEM_STYLE_BACKGROUND_2) ? 2
                               : (m_style & GM_CTL_ITEM_STYLE_IMAGE_3)    ? 3
                                                                          : 0;
            uint32_t color = WHITE;
            // Only the plain background, cell 0, takes the rarity tint, and only while the
            // preference is on.
            if (item && b == 0 && Svc().PrefGetFlag(PREF_FLAG_SHOW_RARITY))
                color = GmCtlItemImageRarityColor(RarityFlags(m_type, m_itemId));
            FrameModel* model =
                Cell(id, Scaled(Q_BACKGROUND, s), G_FRAME_BACK, b, ART_FLAGS, LAYER_BACKGROUND);
            if (model)
                FrameRendererGet().modelSetColor(model, color);
            Release(model);
        }
        // The first match wins, so a faded slot with image 3 set still gets foreground 3, though
        // its icon is dimmed.
        const uint32_t f = (m_style & GM_CTL_ITEM_STYLE_IMAGE_3)        ? 3
                           : (m_style & GM_CTL_ITEM_STYLE_FADED)        ? 2
                           : (m_style & GM_CTL_ITEM_STYLE_FOREGROUND_1) ? 1
                                                                        : 0;
        Release(Cell(id, Scaled(Q_BACKGROUND, s), G_FRAME_FORE, f, ART_FLAGS, LAYER_FOREGROUND));
        // An empty slot ends with its frames. Going on would create a loader for item 0, which the
        // loader asserts against.
        if (!item)
            return;
        DrawIcon(Scaled(Q_ICON, s));
        // One corner mark at most: with both bits set, mark B is drawn and mark A is not.
        if (m_style & GM_CTL_ITEM_STYLE_MARK_B) {
            UiCtlArtPlain(id, Scaled(Q_MARK_B, s), ART_MARK_B, Coord2u{32, 32},
                          UiArtTex{TEX_OP, ICON_FLAGS}, LAYER_MARKS);
        } else if (m_style & GM_CTL_ITEM_STYLE_MARK_A) {
            Release(Cell(id, Scaled(Q_MARK_A, s), G_DIGITS, MARK_A_CELL, ICON_FLAGS, LAYER_MARKS));
        }
        const int32_t badge = GmCtlItemImageHotkeyCell(m_hotkey);
        if (badge >= 0)
            Release(
                Cell(id, Scaled(Q_HOTKEY, s), G_HOTKEY, uint32_t(badge), ART_FLAGS, LAYER_MARKS));
        if (m_style & GM_CTL_ITEM_STYLE_STACK) {
            uint32_t digits[4];
            const unsigned count = GmCtlItemImageDigits(Stack(), digits);
            for (unsigned i = 0; i < count; ++i) {
                // Digits fill the places from the left, so 250 uses the first three and leaves the
                // fourth empty.
                const Quad q = {DIGIT_X[i], DIGIT_Y0, DIGIT_X[i] + DIGIT_W, DIGIT_Y1};
                Release(Cell(id, Scaled(q, s), G_DIGITS, digits[i], ART_FLAGS, LAYER_DIGITS));
            }
        }
        // The child check keeps redraws during the wait from adding a second loader. The
        // placeholder style does not prevent the wait.
        if (!IconReady(m_type, m_itemId) && !FrameGetChild(id, GM_CTL_ITEM_CHILD_LOADER)) {
            GmCtlItemImageItem loader = {m_iconParam, m_itemId, m_type};
            const uint32_t child = FrameCreate(id, LOADER_STYLES, GM_CTL_ITEM_CHILD_LOADER,
                                               GmCtlItemImageLoaderProc, &loader, nullptr);
            FrameSetLayer(child, 1);
            FrameSetMouseFlags(child, 0, 0xFFFFFFFFu);
        }
    }
    // Draws the placeholder art or the item's own icon into the icon layer; either path leaves a
    // model reference to release at the end.
    void DrawIcon(const Rect2f& rect) {
        const uint32_t id = FrameId();
        const FrameRendererProcs& gr = FrameRendererGet();
        FrameModel* model = nullptr;
        if (m_style & GM_CTL_ITEM_STYLE_PLACEHOLDER) {
            FrameSetLayerArt(id, rect, ItemArtPath(ART_PLACEHOLDER_ICON).path, Coord2u{64, 64},
                             Coord2u{0, 0}, Coord2u{64, 64}, TEX_OP, ICON_FLAGS, LAYER_ICON,
                             &model);
        } else {
            HANDLE texture = Svc().IconGet(m_type, m_itemId, m_iconParam);
            if (!texture)
                return; // logged by the icon cache
            HANDLE material =
                gr.grMaterialCreate(texture, TEX_OP, ICON_FLAGS, ICON_MATERIAL_FLAGS, 0);
            // Closed before the material is tested, so the texture reference is given back on the
            // failure path too.
            Svc().TextureClose(texture);
            if (!material)
                return;
            FrameSetLayerModel(id, rect, material, Coord2f{1, 1}, Coord2f{0, 0}, LAYER_ICON,
                               &model);
            // The reference from grMaterialCreate is given back once the layer has been set from
            // the material.
            gr.grMaterialRelease(material);
        }
        // Dims the placeholder as well as a real icon.
        if (model && (m_style & GM_CTL_ITEM_STYLE_FADED))
            gr.modelSetAlpha(model, FADED_ALPHA);
        Release(model);
    }

    uint32_t m_style = 0;
    uint32_t m_hotkey = 0;
    // 0 means an empty slot; nonzero only together with an m_type below GM_CTL_ITEM_TYPES.
    uint32_t m_itemId = 0;
    Coord2f m_size = {1, 1};
    uint32_t m_iconParam = 0;
    // GM_CTL_ITEM_NO_OVERRIDE stands for "use the item's quantity", which leaves 0 free as a real
    // override.
    uint32_t m_stackOverride = GM_CTL_ITEM_NO_OVERRIDE;
    uint32_t m_type = GM_CTL_ITEM_TYPES;
};

// ---- The loader ----

class CItemImageLoader : public CUiCtl {
  public:
    // Copies id and type, because the record is a local of the parent's Draw. A missing record, id
    // 0 or an unknown type is a caller's error and asserts.
    void OnCreate(void* const* record) override {
        const auto* item = static_cast<const GmCtlItemImageItem*>(record[0]);
        ASSERTMSG(item, "createParam");
        ASSERTMSG(item->itemId, "m_itemId");
        ASSERTMSG(item->type < GM_CTL_ITEM_TYPES, "m_type < GM_CTL_ITEM_TYPES");
        m_itemId = item->itemId;
        m_type = item->type;
        FrameSetTimer(FrameId(), 0, LOADER_POLL_SECONDS);
    }
    void OnTimer(const FrameMsgTimer*) override {
        const uint32_t id = FrameId();
        // The timer is set again only while the file is missing, so this handler stops asking for
        // polls once it arrives.
        if (!IconReady(m_type, m_itemId)) {
            FrameSetTimer(id, 0, LOADER_POLL_SECONDS);
            return;
        }
        FrameFadeOpacity(id, 0, 1, LOADER_FADE_SECONDS, 0);
        // Reaches CItemImage::OnNotify, which invalidates the parent's content.
        FrameNotifyParent(id, GM_CTL_ITEM_NOTIFY_READY, nullptr, nullptr);
    }
    // Shows the top left 56 by 56 pixels of a 64 by 64 art, stretched over the client area.
    void OnUpdateContent(const FrameUpdateContentParams* p) override {
        if (!(p->layerMask & LOADER_CONTENT_MASK))
            return;
        FrameSetLayerArt(FrameId(), p->clientRect, ItemArtPath(ART_LOADER).path, Coord2u{64, 64},
                         Coord2u{0, 0}, Coord2u{56, 56}, 7, 0, 0, nullptr);
    }

  private:
    uint32_t m_itemId = 0;
    uint32_t m_type = 0;
};

} // namespace uictlitemimage
} // namespace

// Two key ranges share cells 0 to 8, so 49 and 96 both give cell 0; 48 and 95 share cell 9.
int32_t GmCtlItemImageHotkeyCell(uint32_t key) {
    if (key >= 49 && key <= 57)
        return int32_t(key - 49);
    if (key >= 96 && key <= 104)
        return int32_t(key - 96);
    if (key == 48 || key == 95)
        return 9;
    // These twelve keys follow the ten digit cells: 32 gives 10 and 43 gives 21.
    if (key >= 32 && key <= 43)
        return int32_t(key - 22);
    return -1;
}

// Counts past four digits show as 9999: a digit cell holds 0 to 9 only.
unsigned GmCtlItemImageDigits(uint32_t count, uint32_t digits[4]) {
    const uint32_t n = count > 9999 ? 9999 : count;
    unsigned k = 0;
    if (n >= 1000)
        digits[k++] = n / 1000;
    // Each place is tested against n itself, not the remainder, so inner zeros are kept: 1001
    // gives 1, 0, 0, 1.
    if (n >= 100)
        digits[k++] = (n % 1000) / 100;
    if (n >= 10)
        digits[k++] = (n % 100) / 10;
    // Drops a lone 0 or 1 but keeps the last digit of larger counts: 10 still ends in 0.
    if (n > 1)
        digits[k++] = n % 10;
    return k;
}

// The first matching flag decides: 0x420010 is green because 0x10 is tested first. 0x10000000
// matters only together with 0x10.
uint32_t GmCtlItemImageRarityColor(uint32_t flags) {
    if (flags & 0x10)
        return (flags & 0x10000000) ? 0xFFED1C24u : 0xFF00FF00u;
    if (flags & 0x400000)
        return 0xFFAF78FFu;
    if (flags & 0x20000)
        return 0xFFFFD232u;
    return 0xFFFFFFFFu;
}

void GmCtlItemImageInstall(const GmCtlItemImageProcs* procs) {
    uictlitemimage::s_procs.Install(procs);
}

// Answers the item messages itself and leaves the rest to UiCtlProc. Without an instance behind
// hdr->param there is no object to ask, so those messages go there too.
int GmCtlItemImageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using uictlitemimage::CItemImage;
    if (hdr->param && *hdr->param) {
        auto* ctl = static_cast<CItemImage*>(CUiCtl::GetInstance(hdr));
        // Counts, styles and keys travel in the pointer itself; only its low 32 bits are used.
        const uint32_t value = uint32_t(reinterpret_cast<uintptr_t>(p1));
        switch (hdr->msgId) {
        case GM_CTL_ITEM_MSG_GET_ITEM:
            return int(ctl->ItemId());
        case GM_CTL_ITEM_MSG_GET_STACK:
            return int(ctl->Stack());
        case GM_CTL_ITEM_MSG_SET_STACK:
            ctl->SetStack(value);
            return 1;
        case GM_CTL_ITEM_MSG_SET_STYLE:
            ctl->SetStyle(value);
            return 1;
        case GM_CTL_ITEM_MSG_SET_HOTKEY:
            ctl->SetHotkey(value);
            return 1;
        case GM_CTL_ITEM_MSG_SET_ITEM:
            // A null record changes nothing, yet the message still counts as handled.
            if (p1)
                ctl->SetItem(*static_cast<const GmCtlItemImageItem*>(p1));
            return 1;
        case GM_CTL_ITEM_MSG_SET_SIZE:
            if (p1)
                ctl->SetSize(*static_cast<const Coord2f*>(p1));
            return 1;
        default:
            break;
        }
    }
    return UiCtlProc<CItemImage>(hdr, p1, p2);
}

int GmCtlItemImageLoaderProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return UiCtlProc<uictlitemimage::CItemImageLoader>(hdr, p1, p2);
}
