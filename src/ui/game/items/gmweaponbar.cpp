/*
 * Runs a bar of up to four weapon set buttons: it lays them out, draws them, and turns clicks,
 * drops and cycling into set switches. The bar is the parent frame and holds the active and the
 * pending set; a button reports a click to it by notification, and Choose highlights the new set
 * at once, sends the request and waits for the item client's message to settle it. Buttons keep
 * their own fade, items and models, and animate through update messages they register for just
 * while fading. Game services are reached through the table in s_procs, and the sheet textures are
 * shared by all buttons and counted per bar. The functions after the namespace hold the plain
 * geometry and key arithmetic, together with the entry points.
 */
#include "ui/game/items/gmweaponbar.h"

#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "base/util/file.h"
#include "event/frame/frameapi.h"
#include "event/frame/frame_seams.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "game/char/chcliapi.h"
#include "game/item/itcli.h"
#include "game/item/itinv.h"
#include "pref/pref.h"
#include "ui/game/chat/gmchatchannel.h"
#include "ui/game/items/gmtipitem.h"
#include "ui/game/items/inventory/invtypes.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/game/skills/controls/gmctlskimage.h"
#include "ui/game/skills/uiicon.h"

#include <atomic>
#include <cmath>
#include <cstdio>

namespace gmweaponbar {

// The side of a button at scale 1. Models are built at this size and brought to the frame's size
// by their world matrix.
constexpr float UNIT = 52;
// The share of a button's side that its neighbour covers. At a side of 52 the buttons start 39
// apart.
constexpr float OVERLAP = 0.25f;
// The fade doubles as the drawn size: an idle button fills 0.75 of its frame, the active one all
// of it. At rate 2 the whole way of 0.25 takes 0.125 of elapsed time.
constexpr float FADE_MIN = 0.75f, FADE_MAX = 1.0f, FADE_RATE = 2.0f;
constexpr uint32_t MOUSE_FLAG_DROP = 0x8;
constexpr uint32_t TIP_PLACE_FLAGS = 10, TIP_PLACE_VALUE = 3, TIP_ITEM_FLAGS = 255;
constexpr uint32_t USE_KIND_WEAPON = 0x3;
constexpr uint32_t KEY_REMAP_COUNT = 117;

// The buttons' pictures: the background sheet (its left half the face, its right half the glow
// of the active set, faded in by the model's alpha) and the sheet of key glyphs, 24-pixel cells
// five to a row.
struct ButtonArt {
    uint32_t background;
    uint32_t glyphs;
};
constexpr ButtonArt s_buttonArt = {144758, 143032};
constexpr uint32_t ART_TEXTURE_FLAGS = 16;
constexpr uint32_t DRAW_OP = 7, DRAW_FLAGS = 0x980, GLOW_FLAGS = 0x99A;
constexpr uint32_t DRAW_MATERIAL_FLAGS = 992, SQUARE_SORT = 11, GLYPH_SORT = 15;
constexpr unsigned DRAW_CONTENT_LAYER = 4;
// Side is in units, cell in texture coordinates: 24 / 128 = 0.1875. The inset is a fraction of a
// cell, 0.0390625 * 24 = 0.9375 pixels, and is added before the multiplication by the cell size.
constexpr float GLYPH_SIDE = 24, GLYPH_CELL = 0.1875f, GLYPH_INSET = 0.0390625f;
constexpr uint32_t GLYPH_COLUMNS = 5;
// A fraction of the button's side: 0.09375 * 52 = 4.875 units.
constexpr float ICON_SHIFT = 0.09375f;
// Indexes into Set::models. The order is also the one in which DrawButton hands the models to the
// layer.
enum : uint32_t { MODEL_FACE, MODEL_GLOW, MODEL_SECOND, MODEL_FIRST, MODEL_GLYPH, MODELS };

// One flag for each complaint, so that one kind of miss does not use up the report of another.
std::atomic<bool> s_missPending, s_missCancel, s_badSet;

// Before the player's inventory arrives there are no sets to read.
const GmWeaponBarProcs s_defaults = {
    .activeSet = [] { return ItemCliHasPlayerInventory() ? ItemCliGetInventoryWord33() : 0u; },
    .equipSet =
        [](uint32_t set, uint32_t pair[2]) {
            // Cleared first, so callers read two empty slots while there is no inventory.
            pair[0] = pair[1] = 0;
            if (ItemCliHasPlayerInventory())
                ItemCliGetEquipSet(set, pair);
        },
    .prefGetFlag = PrefGetFlag,
    .sendSwitch = CharCliWeaponSetSendSlot,
    .pendingCommand = [] { return CharCliAgentGetCarriedBundle(CharCliAgentGetControlled()) != 0; },
    .cancelCommand = CharCliControlledDropBundle,
    .announceKeyDown = GmChatIsAnnounceKeyDown,
    .controlledAgent = CharCliAgentGetControlled,
    .announce = CharCliWeaponSetSend,
    .canUse = ItemCliCanUse,
    .useKind = ItemCliGetUseKind,
    .keyRemap = FrameGetKeyRemapTable,
    .itemIcon = [](uint32_t item) -> HANDLE { return UiIconGetItemIcon(item); },
};
// Constant initialisation makes the defaults available before any dynamic initialiser runs.
constinit CUpcall<GmWeaponBarProcs> s_procs(&s_defaults);

const GmWeaponBarProcs& P() {
    return s_procs.Get();
}
// Carries a small number in a pointer-sized message parameter. Receivers cast it back and must not
// dereference it.
void* W(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}

struct Bar final : CUiCtl {
    void OnCreate(void* const*) override;
    void OnDestroy() override;
    void OnLayout(const FrameMsgRectChanged* r) override;

    uint32_t frameId = 0;
    // The last set confirmed by the item client or read from the service. Choose leaves it alone,
    // which is what allows a highlight shown ahead of the answer to be taken back.
    uint32_t activeSet = 0;
    // The set asked for and not yet answered. While it is not GM_WEAPON_SET_NONE, Choose ignores
    // further choices.
    uint32_t pendingSet = GM_WEAPON_SET_NONE;
};

struct Set final : CUiCtl {
    void OnCreate(void* const* record) override;
    void OnDestroy() override;
    void OnUpdateContent(const FrameUpdateContentParams*) override;
    void OnLayout(const FrameMsgRectChanged* r) override;
    void OnKeyRemap() override;

    uint32_t frameId = 0;
    uint32_t set = 0;
    // Decides which end the fade moves towards; fade itself catches up in Tick.
    bool active = false;
    // True while the frame is registered for update messages, so that it is neither registered
    // twice nor left registered on destruction.
    bool ticking = false;
    float scale = 1;
    float fade = FADE_MIN;
    // The set's two items as SetTooltip last read them; 0 marks an empty slot.
    uint32_t items[2] = {};
    // Index of the key in the remap table, from which the glyph is chosen.
    uint32_t key = GM_WEAPON_SET_NONE;
    // The drawn pictures, made for m_size and the items they show; null until drawn.
    FrameModel* models[MODELS] = {};
    bool made = false;
    Coord2f m_size = {0, 0};
    // The items the models were built for. A difference from items makes DrawButton build them
    // again.
    uint32_t shown[2] = {};
    // The client rectangle of the last draw, kept because Tick moves the models between draws.
    Rect2f rect = {0, 0, 0, 0};
};

// The sheets every button draws from, loaded while a bar exists.
HANDLE s_bgTex = nullptr, s_glyphTex = nullptr;
// Bars alive. The sheets are loaded when this leaves 0 and released when it returns to 0.
uint32_t s_bars = 0;

// The range check comes first, so that a bad set number does not read some other preference.
bool Offered(uint32_t set) {
    return set < GM_WEAPON_SETS && P().prefGetFlag(GM_WEAPON_PREF_FIRST + set) != 0;
}

uint32_t ActiveFromService() {
    const uint32_t set = P().activeSet();
    if (set >= GM_WEAPON_SETS) {
        if (UpcallFirstMiss(&s_badSet))
            LogMsg(LOG_ERROR, "Weapon bar: active set %u out of range; set 0 assumed", set);
        return 0;
    }
    return set;
}

// Gives 0 for a set without a button; callers rely on that to skip sets that are not offered.
uint32_t Button(const Bar* b, uint32_t set) {
    return FrameGetChild(b->frameId, GM_WEAPON_CHILD_FIRST + set);
}

// Highlights a set on every button ahead of the server's word.
void HighlightAll(const Bar* b, uint32_t set) {
    // Every button gets the same notice and compares the set with its own: the matching one turns
    // active, the others idle. The inventory field is left at 0 because the buttons do not read
    // it.
    UiMsgItemEquipSet notice = {.inventory = 0, .set = set};
    for (uint32_t s = 0; s < GM_WEAPON_SETS; ++s)
        if (const uint32_t button = Button(b, s))
            FrameSendMsg(button, UI_MSG_ITEM_EQUIP_SET, &notice, nullptr);
}

void CreateButton(const Bar* b, uint32_t set) {
    // Holds "Slot1" to "Slot4" and the terminator. The set must be below 4, since it indexes the
    // digits; both callers see to that. The number is also passed as the create parameter, from
    // which the button learns its set.
    char16_t name[8];
    const char16_t digits[] = u"1234";
    name[0] = u'S', name[1] = u'l', name[2] = u'o', name[3] = u't', name[4] = digits[set];
    name[5] = 0;
    FrameCreate(b->frameId, 0, GM_WEAPON_CHILD_FIRST + set, GmWeaponSetProc, W(set), name);
}

void Announce(uint32_t set) {
    if (!P().announceKeyDown())
        return;
    // An empty set is not announced; one item of the two is enough.
    uint32_t pair[2] = {};
    P().equipSet(set, pair);
    if (pair[0] || pair[1])
        P().announce(P().controlledAgent(), pair[0], pair[1]);
}

// Without the service the answer is no, so a click on the active set then cancels nothing.
bool PendingCommand() {
    if (!P().pendingCommand) {
        if (UpcallFirstMiss(&s_missPending))
            LogMissingService("Weapon bar: pending commands are not known; none is cancelled");
        return false;
    }
    return P().pendingCommand();
}

// The one way to pick a set, whether by click, drop, message or cycling. A different set starts a
// switch; the active set instead cancels a pending command, if there is one. Either way the choice
// may be announced.
void Choose(Bar* b, uint32_t set) {
    if (set >= GM_WEAPON_SETS) {
        LogMsg(LOG_ERROR, "Weapon bar: set %u chosen; ignored", set);
        return;
    }
    if (b->pendingSet != GM_WEAPON_SET_NONE || !Offered(set))
        return;
    if (set != b->activeSet) {
        HighlightAll(b, set);
        // Set before the request goes out. Should the answer arrive during the send, OnEquipSet
        // clears it; set afterwards, it would stay and block later choices.
        b->pendingSet = set;
        P().sendSwitch(set);
    } else if (PendingCommand()) {
        if (P().cancelCommand)
            P().cancelCommand();
        else if (UpcallFirstMiss(&s_missCancel))
            LogMissingService("Weapon bar: no way to cancel a command; not cancelled");
    }
    Announce(set);
}

// Walks round the sets and skips those not offered. With sets 0 and 2 offered, next from 0 passes
// 1 and stops at 2; previous from 0 starts at (0 + 3) % 4 = 3.
void Cycle(Bar* b, bool next) {
    const uint32_t start = b->activeSet < GM_WEAPON_SETS ? b->activeSet : ActiveFromService();
    uint32_t set = start;
    // Ends after at most four steps, because the walk then meets its start again. If no other set
    // is offered it lands there, and Choose treats it like a click on the active set.
    do
        set = next ? (set + 1) % GM_WEAPON_SETS : (set + GM_WEAPON_SETS - 1) % GM_WEAPON_SETS;
    while (set != start && !Offered(set));
    Choose(b, set);
}

// The item client names the active set on every change, asked for or not (the inventory's
// first word, a switch made elsewhere): the bar follows it, or a click on the set it still
// believed active would cancel a command instead of switching.
void OnEquipSet(Bar* b, const UiMsgItemEquipSet* n) {
    // A missing notice counts as no set: the active set and the highlight stay, but the wait for
    // an answer still ends.
    const uint32_t set = n ? uint32_t(n->set) : GM_WEAPON_SET_NONE;
    if (set < GM_WEAPON_SETS) {
        b->activeSet = set;
        HighlightAll(b, set);
    }
    b->pendingSet = GM_WEAPON_SET_NONE;
}

void OnPrefChanged(Bar* b, const PrefChangeMsg* c) {
    if (!c || c->pref < GM_WEAPON_PREF_FIRST || c->pref >= GM_WEAPON_PREF_FIRST + GM_WEAPON_SETS)
        return;
    const uint32_t set = c->pref - GM_WEAPON_PREF_FIRST;
    // A button is created only where none exists and destroyed only where one does, so a repeated
    // notice changes nothing beyond a new layout.
    const uint32_t button = Button(b, set);
    if (c->value && !button)
        CreateButton(b, set);
    else if (!c->value && button)
        FrameDestroy(button);
    FrameInvalidateLayout(b->frameId);
}

// The place follows from the set's number, so a set that is not offered leaves a hole and the
// others do not move. With a grid of 2 by 2 and a side of 52 the step is 39: in a frame 91 high,
// sets 0 and 1 get y = 39, and sets 2 and 3 get y = 0.
void Layout(const Bar* b, Coord2f size) {
    const GmWeaponGrid g = GmWeaponBarGrid(size.x, size.y);
    const float step = g.size * (1 - OVERLAP);
    for (uint32_t s = 0; s < GM_WEAPON_SETS; ++s)
        if (const uint32_t button = Button(b, s)) {
            const float x = step * float(s % g.columns);
            const float y = size.y - step * float(s / g.columns) - g.size;
            FrameSetRect(button, Coord2f{x, y}, Coord2f{g.size, g.size});
        }
}

HANDLE LoadSheet(uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return FrameRendererGet().grTextureLoad(path, ART_TEXTURE_FLAGS);
}

// Clears the handle too, since Square takes a null texture to mean that there is nothing to draw.
void ReleaseSheet(HANDLE* texture) {
    if (*texture)
        FrameRendererGet().grTextureRelease(*texture);
    *texture = nullptr;
}

void Bar::OnCreate(void* const*) {
    frameId = FrameId();
    // One bar is expected; a second shares the sheets of the first.
    if (s_bars++)
        LogMsg(LOG_ERROR, "Weapon bar: a second bar shares the first one's pictures");
    else {
        s_bgTex = LoadSheet(s_buttonArt.background);
        s_glyphTex = LoadSheet(s_buttonArt.glyphs);
    }
    // Read before the buttons are made; each button asks the service for itself when it is
    // created.
    activeSet = ActiveFromService();
    FrameRegisterMsg(frameId, UI_MSG_ITEM_EQUIP_SET);
    FrameRegisterMsg(frameId, UI_MSG_ITEM_SRV13F);
    FrameRegisterMsg(frameId, UI_MSG_PREF_FLAG_CHANGED);
    FrameSetMouseFlags(frameId, 0, FrameGetMouseFlags(frameId));
    for (uint32_t s = 0; s < GM_WEAPON_SETS; ++s)
        if (Offered(s))
            CreateButton(this, s);
}

// Only the last bar to go releases the sheets, as the buttons of another bar may still draw from
// them.
void Bar::OnDestroy() {
    if (s_bars && --s_bars == 0) {
        ReleaseSheet(&s_bgTex);
        ReleaseSheet(&s_glyphTex);
    }
}

void Bar::OnLayout(const FrameMsgRectChanged* r) {
    if (r)
        Layout(this, r->clientSize);
}

// Messages that arrive while the frame has no Bar object yet go to the generic control procedure,
// and so do those not handled below.
int BarProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    Bar* b = GmCtlFind<Bar>(hdr);
    if (!b)
        return UiCtlProc<Bar>(hdr, p1, p2);
    switch (hdr->msgId) {
    case GM_WEAPON_BAR_MSG_CHOOSE:
        Choose(b, uint32_t(reinterpret_cast<uintptr_t>(p1)));
        return 0;
    case GM_WEAPON_BAR_MSG_CYCLE:
        Cycle(b, p1 != nullptr);
        return 0;
    case FRAME_MSG_NOTIFY:
        // The child code is checked along with the notification id, so that only the set buttons
        // can choose.
        if (const auto* n = static_cast<const FrameNotify*>(p1);
            n && n->notifyId == GM_WEAPON_SET_NOTIFY_CHOOSE && n->code >= GM_WEAPON_CHILD_FIRST &&
            n->code < GM_WEAPON_CHILD_FIRST + GM_WEAPON_SETS)
            Choose(b, uint32_t(reinterpret_cast<uintptr_t>(n->param1)));
        return 0;
    case UI_MSG_ITEM_EQUIP_SET:
        OnEquipSet(b, static_cast<const UiMsgItemEquipSet*>(p1));
        return 0;
    case UI_MSG_ITEM_SRV13F:
        // Ends the wait without a switch. Choose did not touch activeSet, so highlighting it again
        // takes back the highlight shown ahead of the answer.
        b->pendingSet = GM_WEAPON_SET_NONE;
        HighlightAll(b, b->activeSet);
        return 0;
    case UI_MSG_PREF_FLAG_CHANGED:
        OnPrefChanged(b, static_cast<const PrefChangeMsg*>(p1));
        return 0;
    case FRAME_MSG_MEASURE:
        if (const auto* m = static_cast<const FrameMsgMeasure*>(p1); m && m->result) {
            *m->result = GmWeaponBarMeasure(GmWeaponBarGrid(m->w, m->h));
            return 1;
        }
        break;
    default:
        break;
    }
    return UiCtlProc<Bar>(hdr, p1, p2);
}

void SetTooltip(Set* s) {
    // Also refreshes the button's items, which the drawing code reads. Call this before drawing
    // whenever the set may have changed.
    P().equipSet(s->set, s->items);
    // Two items give the pair tooltip, a single one the plain tooltip whichever slot it is in, and
    // an empty set none at all.
    const uint32_t a = s->items[0], c = s->items[1];
    if (a && c) {
        const GmTipItemValueCreate tip = {a, c, TIP_ITEM_FLAGS};
        FrameSetTooltip(s->frameId, 0, GmTipItemPairProc, &tip, sizeof(tip));
    } else if (a || c) {
        const GmTipItemCreate tip = {a ? a : c, TIP_ITEM_FLAGS};
        FrameSetTooltip(s->frameId, 0, GmTipItemProc, &tip, sizeof(tip));
    } else {
        FrameClearTooltip(s->frameId);
    }
}

// ---- The button's pictures ----

void DropModels(Set* s) {
    for (FrameModel*& model : s->models) {
        if (model)
            FrameRendererGet().modelRelease(model);
        model = nullptr;
    }
    // Makes the next DrawButton build the models anew from the current items and key.
    s->made = false;
}

// A square of side units from the origin showing the texture part {u0, v0} to {u1, v1}.
FrameModel* Square(HANDLE texture, uint32_t flags, uint32_t sort, float side, Coord2f uv0,
                   Coord2f uv1) {
    // Gives null when the texture or the material is missing. Callers store the null, and the
    // button is drawn without that picture.
    const FrameRendererProcs& gr = FrameRendererGet();
    HANDLE material =
        texture ? gr.grMaterialCreate(texture, DRAW_OP, flags, DRAW_MATERIAL_FLAGS, sort) : nullptr;
    if (!material)
        return nullptr;
    // The quad takes the corner and the extent of the texture part, not its two corners, hence the
    // subtraction.
    FrameModel* model = SkillImageCreateQuadModel(Rect2f{0, 0, side, side}, material, uv0,
                                                  Coord2f{uv1.x - uv0.x, uv1.y - uv0.y});
    // The material's handle is given back here whether or not a model came of it.
    gr.grMaterialRelease(material);
    return model;
}

// An item's icon, moved a little to the right as the face's frame wants it.
FrameModel* IconSquare(uint32_t item) {
    // An empty slot, a missing service and an item without an icon all end in no model.
    HANDLE icon = item && P().itemIcon ? P().itemIcon(item) : nullptr;
    if (!icon)
        return nullptr;
    // Texture coordinates run from -0.09375 to 0.90625, so the picture begins 4.875 units in from
    // the left edge.
    FrameModel* model = Square(icon, DRAW_FLAGS, SQUARE_SORT, UNIT, Coord2f{-ICON_SHIFT, 0},
                               Coord2f{1 - ICON_SHIFT, 1});
    // The icon handle belongs to this function and is closed once the model has been built.
    HandleClose(icon);
    return model;
}

void MakeModels(Set* s) {
    s->models[MODEL_FACE] =
        Square(s_bgTex, DRAW_FLAGS, SQUARE_SORT, UNIT, Coord2f{0, 0}, Coord2f{0.5f, 1});
    s->models[MODEL_GLOW] =
        Square(s_bgTex, GLOW_FLAGS, SQUARE_SORT, UNIT, Coord2f{0.5f, 0}, Coord2f{1, 1});
    s->models[MODEL_SECOND] = IconSquare(s->items[1]);
    s->models[MODEL_FIRST] = IconSquare(s->items[0]);
    const uint32_t g = GmWeaponKeyGlyph(s->key);
    // The glyph number splits into column and row: glyph 7 is column 2, row 1, so u starts at (2 +
    // 0.0390625) * 0.1875 = 0.3823 and v at 0.1948.
    const Coord2f cell = {(float(g % GLYPH_COLUMNS) + GLYPH_INSET) * GLYPH_CELL,
                          (float(g / GLYPH_COLUMNS) + GLYPH_INSET) * GLYPH_CELL};
    s->models[MODEL_GLYPH] = Square(s_glyphTex, DRAW_FLAGS, GLYPH_SORT, GLYPH_SIDE, cell,
                                    Coord2f{cell.x + GLYPH_CELL, cell.y + GLYPH_CELL});
    // Records what the pictures show, so that DrawButton can tell when they are out of date.
    s->shown[0] = s->items[0];
    s->shown[1] = s->items[1];
    s->made = true;
}

// The drawn size follows the fade, centred in the frame; the glow shows as the set turns active.
void PlaceModels(const Set* s) {
    // In a 52 by 52 frame at fade 0.75 the scale is 0.75 and the offset 0.125 * 52 = 6.5, which
    // leaves an equal margin on all sides of a 39-unit picture. GmWeaponSetHit computes the same
    // square for the mouse, so the two must change together.
    const float w = s->rect.x1 - s->rect.x0, h = s->rect.y1 - s->rect.y0;
    const float scale = std::fmin(w, h) * s->fade / UNIT;
    const float world[12] = {scale, 0, 0, s->rect.x0 + (1 - s->fade) * w * 0.5f,
                             0,     scale, 0, s->rect.y0 + (1 - s->fade) * h * 0.5f,
                             0,     0, 1, 0};
    // Maps the fade's range onto an alpha of 0 to 255: 0.75 gives 0, 0.875 gives 127 and 1 gives
    // 255.
    const float glow = std::fmin(std::fmax((s->fade - FADE_MIN) * 4 * 255, 0.0f), 255.0f);
    for (FrameModel* model : s->models)
        if (model)
            FrameRendererGet().modelSetWorldMatrix(model, world);
    // Only the glow's layer takes the colour as its argument.
    if (FrameModel* model = s->models[MODEL_GLOW])
        FrameRendererGet().modelSetColor(model, (uint32_t(glow) << 24) | 0xFFFFFF);
}

void DrawButton(Set* s, const FrameUpdateContentParams& p) {
    if (!(p.layerMask & (1u << DRAW_CONTENT_LAYER)))
        return;
    // Rebuilds only for a new size or new items. A changed key or a released icon drops the models
    // elsewhere, and made then brings them back here.
    if (p.size.x != s->m_size.x || p.size.y != s->m_size.y || s->shown[0] != s->items[0] ||
        s->shown[1] != s->items[1])
        DropModels(s);
    s->m_size = p.size;
    s->rect = p.clientRect;
    // An empty frame gets no models. The size is already stored, so the next real size differs
    // from it and starts afresh.
    if (!(p.size.x > 0 && p.size.y > 0))
        return;
    if (!s->made)
        MakeModels(s);
    PlaceModels(s);
    // The layer takes a gapless array, so pictures that could not be made are left out.
    FrameModel* drawn[MODELS];
    unsigned count = 0;
    for (FrameModel* model : s->models)
        if (model)
            drawn[count++] = model;
    if (count)
        FrameSetLayerModels(s->frameId, count, drawn, DRAW_CONTENT_LAYER);
}

// Finds the key bound to this set's action. If several keys are bound, the lowest index wins; if
// none is, the key becomes GM_WEAPON_KEY_NONE.
void ChooseKey(Set* s) {
    uint32_t table[KEY_REMAP_COUNT] = {};
    P().keyRemap(KEY_REMAP_COUNT, table);
    uint32_t k = GM_WEAPON_KEY_NONE;
    for (uint32_t i = 0; i < KEY_REMAP_COUNT; ++i)
        if (table[i] == GM_WEAPON_ACTION_FIRST + s->set) {
            k = i;
            break;
        }
    // An unchanged key keeps the models and saves a redraw.
    if (k == s->key)
        return;
    s->key = k;
    DropModels(s); // the glyph is made again for the new key
    FrameInvalidateContent(s->frameId);
}

void StartFade(Set* s) {
    if (!s->ticking) {
        FrameRegisterMsg(s->frameId, FRAME_MSG_UPDATE);
        s->ticking = true;
    }
}

void SetActive(Set* s, bool active) {
    s->active = active;
    // Neighbouring buttons overlap by a quarter, so the active one gets a layer of its own, apart
    // from the idle ones.
    FrameSetLayer(s->frameId, active ? 1 : 0);
}

void Tick(Set* s, float t) {
    const float target = s->active ? FADE_MAX : FADE_MIN;
    // The exact comparison is sound because the step below clamps to these same constants. With
    // updates of 0.05 the fade goes 0.75, 0.85, 0.95, 1, and the fourth update finds the target
    // reached and stops the messages.
    if (s->fade == target) {
        FrameUnregisterMsg(s->frameId, FRAME_MSG_UPDATE);
        s->ticking = false;
        return;
    }
    s->fade = s->active ? std::fmin(s->fade + FADE_RATE * t, FADE_MAX)
                        : std::fmax(s->fade - FADE_RATE * t, FADE_MIN);
    PlaceModels(s);
}

// The dragged item when it is a weapon the player can use, 0 else.
uint32_t DroppableWeapon(const FrameMsgDrag* d) {
    if (!d || d->dragFlags != INV_DRAG_ITEM || !d->data)
        return 0;
    const auto* drag = static_cast<const InvItemDrag*>(d->data);
    if (drag->kind != INV_DRAG_ITEM || !drag->itemId)
        return 0;
    return P().canUse(drag->itemId) && (P().useKind(drag->itemId) & USE_KIND_WEAPON) ? drag->itemId
                                                                                     : 0;
}

// Dropping a weapon on an idle button first asks the bar to switch to its set, then broadcasts the
// use of the item.
void Drop(Set* s, const FrameMsgDrag* d) {
    const uint32_t item = DroppableWeapon(d);
    if (!item)
        return;
    // Copied because the notification runs the bar's code, after which the button may no longer
    // exist.
    const uint32_t frame = s->frameId;
    if (!s->active)
        FrameNotifyParent(frame, GM_WEAPON_SET_NOTIFY_CHOOSE, W(s->set), nullptr);
    // Validity is tested before s is read again. The bar's highlight normally turns the button
    // active during the notification; if the choice was turned down, for instance while another
    // switch is pending, the item is not used.
    if (!FrameIsValid(frame) || !s->active)
        return;
    InvItemUseMsg use = {item, P().controlledAgent()};
    FrameBroadcastMsg(UI_MSG_INV_ITEM_USE, &use, nullptr);
}

void Set::OnCreate(void* const* record) {
    frameId = FrameId();
    // The modulo keeps the set in range whatever the create parameter holds, and a missing record
    // gives set 0.
    set = uint32_t(reinterpret_cast<uintptr_t>(record ? record[0] : nullptr)) % GM_WEAPON_SETS;
    FrameSetMouseFlags(frameId, MOUSE_FLAG_DROP, 0);
    FrameSetTooltipPlacement(frameId, TIP_PLACE_FLAGS, TIP_PLACE_VALUE, Coord2f{0, 0});
    SetTooltip(this);
    FrameRegisterMsg(frameId, UI_MSG_ITEM_EQUIP_SET_ITEM);
    FrameRegisterMsg(frameId, UI_MSG_ICON_RELEASED);
    FrameRegisterMsg(frameId, FRAME_MSG_KEY_REMAP);
    ChooseKey(this);
    SetActive(this, P().activeSet() == set);
    // Starts at the end value, so a new button appears in its final size without fading.
    fade = active ? FADE_MAX : FADE_MIN;
}

void Set::OnDestroy() {
    if (ticking)
        FrameUnregisterMsg(frameId, FRAME_MSG_UPDATE);
    // The models belong to the button and are not released by anyone else here.
    DropModels(this);
}

void Set::OnUpdateContent(const FrameUpdateContentParams* p) {
    // Brings the items up to date first, so that DrawButton compares what is shown with the
    // current set. The fade also jumps to its end value here.
    SetTooltip(this);
    SetActive(this, P().activeSet() == set);
    fade = active ? FADE_MAX : FADE_MIN;
    if (p)
        DrawButton(this, *p);
}

void Set::OnLayout(const FrameMsgRectChanged* r) {
    // Kept for the hit test, which gets a point but no size. The smaller side counts, as it does
    // in PlaceModels.
    if (r)
        scale = std::fmin(r->clientSize.x, r->clientSize.y) / UNIT;
}

void Set::OnKeyRemap() {
    ChooseKey(this);
}

int SetProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    Set* s = GmCtlFind<Set>(hdr);
    if (!s)
        return UiCtlProc<Set>(hdr, p1, p2);
    switch (hdr->msgId) {
    // The buttons do not register for this message; the bar sends it to them through HighlightAll.
    // If nothing changed, the first update finds the fade at its target and unregisters again.
    case UI_MSG_ITEM_EQUIP_SET:
        if (const auto* n = static_cast<const UiMsgItemEquipSet*>(p1)) {
            SetActive(s, n->set == s->set);
            StartFade(s);
        }
        return 0;
    case UI_MSG_ITEM_EQUIP_SET_ITEM:
        if (const auto* n = static_cast<const UiMsgItemEquipSetItem*>(p1); n && n->set == s->set) {
            SetTooltip(s);
            // The button draws the set's item icons: drawn again with the new item.
            FrameInvalidateContent(s->frameId);
        }
        return 0;
    case UI_MSG_ICON_RELEASED:
        // The icon comes from the cache again.
        if (const uint32_t item = uint32_t(reinterpret_cast<uintptr_t>(p1));
            item && s->made && (item == s->shown[0] || item == s->shown[1])) {
            // Dropping the models is needed because the items are the same, and DrawButton would
            // otherwise keep the old pictures.
            DropModels(s);
            FrameInvalidateContent(s->frameId);
        }
        return 0;
    case FRAME_MSG_UPDATE:
        if (const auto* u = static_cast<const FrameMsgUpdate*>(p1))
            Tick(s, u->elapsed);
        return 0;
    case FRAME_MSG_HIT_TEST_CLIENT:
        if (const auto* h = static_cast<const FrameMsgHitTest*>(p1); h && h->result) {
            *h->result = GmWeaponSetHit(h->point, s->scale, s->fade) ? 1 : 0;
            return 1;
        }
        break;
    case FRAME_MSG_MOUSE_DOWN:
        if (const auto* m = static_cast<const FrameMsgMouse*>(p1); m && m->button == FRAME_MOUSE_BUTTON_LEFT) {
            // A press only reports the choice. The highlight comes back from the bar, if it
            // accepts.
            FrameNotifyParent(s->frameId, GM_WEAPON_SET_NOTIFY_CHOOSE, W(s->set), nullptr);
            return 0;
        }
        break;
    case FRAME_MSG_DRAG_OVER:
        // Uses the same test as the drop itself, so the answer shown while dragging matches what a
        // drop would attempt.
        if (const auto* d = static_cast<const FrameMsgDrag*>(p1); d && d->acceptedOut)
            *d->acceptedOut = DroppableWeapon(d) ? INV_ANSWER_USE : INV_ANSWER_REFUSE;
        return 0;
    case FRAME_MSG_DROP:
        Drop(s, static_cast<const FrameMsgDrag*>(p1));
        return 0;
    default:
        break;
    }
    return UiCtlProc<Set>(hdr, p1, p2);
}

} // namespace gmweaponbar

GmWeaponGrid GmWeaponBarGrid(float width, float height) {
    using gmweaponbar::OVERLAP;
    // Written as negated comparisons so that NaN is refused as well. The result has side 0, which
    // makes the bar measure as nothing.
    if (!(height > 0) || !(width >= 0))
        return GmWeaponGrid{4, 1, 0};
    const float aspect = width / height;
    uint32_t columns = 1;
    float best = INFINITY;
    // Picks the column count whose ideal aspect, c * c / 4, is nearest: 0.25 for one column, 1 for
    // two, 4 for four. A frame of 169 by 52 has aspect 3.25 and gets four columns. On a tie, such
    // as 2.5, the strict comparison keeps the smaller count.
    for (uint32_t c : {1u, 2u, 4u}) {
        const float d = std::fabs(aspect - float(c * c) / 4);
        if (d < best) {
            best = d;
            columns = c;
        }
    }
    const uint32_t rows = 4 / columns;
    // Each button after the first adds only 0.75 of a side: 169 / (4 - 0.75) = 52. The smaller of
    // the two results fits in both directions.
    const float byWidth = width / (float(columns) - float(columns - 1) * OVERLAP);
    const float byHeight = height / (float(rows) - float(rows - 1) * OVERLAP);
    return GmWeaponGrid{columns, rows, std::fmin(byWidth, byHeight)};
}

Coord2f GmWeaponBarMeasure(const GmWeaponGrid& g) {
    using gmweaponbar::OVERLAP;
    // The reverse of the grid's arithmetic: four columns of side 52 take 208 - 39 = 169, and one
    // row takes 52.
    return Coord2f{g.size * float(g.columns) - g.size * float(g.columns - 1) * OVERLAP,
                   g.size * float(g.rows) - g.size * float(g.rows - 1) * OVERLAP};
}

// Maps a key index to its cell on the glyph sheet. 49 to 57 and 96 to 104 share cells 0 to 8, 48
// and 95 share cell 9, and 32 to 43 take cells 10 to 21.
uint32_t GmWeaponKeyGlyph(uint32_t k) {
    if (k >= 49 && k <= 57)
        return k - 49;
    if (k >= 96 && k <= 104)
        return k - 96;
    if (k == 48 || k == 95)
        return 9;
    if (k >= 32 && k <= 43)
        return k - 22;
    return GM_WEAPON_GLYPH_NONE;
}

bool GmWeaponSetHit(Coord2f point, float scale, float fade) {
    const float unit = gmweaponbar::UNIT;
    // The margin left over by the fade, half of it on each side. At scale 1 and fade 0.75 it is
    // 13, so points strictly between 6.5 and 45.5 hit and the edges themselves do not.
    const float b = unit * scale * (1 - fade);
    const float side = unit * fade * scale;
    const float x = point.x - b / 2, y = point.y - b / 2;
    return x > 0 && x < side && y > 0 && y < side;
}

void GmWeaponBarInstall(const GmWeaponBarProcs* procs) {
    gmweaponbar::s_procs.Install(procs);
}

int GmWeaponBarProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return gmweaponbar::BarProc(hdr, p1, p2);
}

int GmWeaponSetProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return gmweaponbar::SetProc(hdr, p1, p2);
}
