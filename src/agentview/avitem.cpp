/*
 * Manages the views of items lying in the world, and separately a set of numbered slots that each
 * hold a dressed figure. The entry points find a view through the agent view manager and pass the
 * request to its methods, while game data and composites are reached through a replaceable
 * procedure table. An item expected from a source must be announced before its view is created,
 * because the constructor decides whether it starts hidden. A pick-up has two steps: the first
 * pairs item and picker and pins the view, the second removes the view. Pending items, pick-up
 * pairs and slots live in one shared module object.
 */
#include "agentview/avitem.h"

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "base/util/file.h"
#include "agent/agent.h"
#include "gr/texjob.h"
#include "text/coded.h"
#include "agentview/avchardata.h"
#include "agentview/avchardeath.h"
#include "agentview/avgadget.h"
#include "agentview/avmgr.h"
#include "agentview/avselect.h"
#include "agentview/avseq.h"
#include "agentview/avsound.h"
#include "agentview/avtrigger.h"
#include "agentview/avviews.h"
#include "game/char/chcliapi.h"
#include "composite/compapi.h"
#include "const/constchar.h"
#include "net/download/download.h"
#include "game/item/itname.h"
#include "game/svc/svc.h"

#include <algorithm>
#include <cmath>

using IAgentView::CAgentView;
using IAgentView::CMannequinView;

namespace avitem {

constexpr uint32_t MODEL_CREATE_FLAGS = 2;
constexpr uint32_t ITEM_PLAY_FLAGS = 3;
// The same green for both; only the top byte differs.
constexpr uint32_t COLOUR_SELECTED = 0xFF00FF00;
constexpr uint32_t COLOUR_UNSELECTED = 0x6000FF00;
constexpr uint32_t PLATE_NOT_MINE = 0xFF808080;
// Selects the form of the name that getName returns. The description is requested with the first
// value whoever owns the item.
constexpr uint32_t NAME_MINE = 255;
constexpr uint32_t NAME_NOT_MINE = 254;
constexpr uint32_t OWNER_TEXT = 2502;
constexpr uint32_t PARAGRAPH = 2;
constexpr unsigned TINT_TEXTURE = 1;
// Applied to the radius of the pick cylinder; the next constant is a lower limit for its height.
constexpr float PICK_RADIUS_SCALE = 1.5f;
constexpr float PICK_MIN_HEIGHT = 25.0f;
constexpr uint32_t SPAWN_SEQ_ANY = 0;
constexpr uint32_t DOWNLOAD_BACKGROUND = 16;
// Item types that Animate still draws while the manager's cinematic flag is set.
constexpr uint32_t CINEMATIC_TYPES[] = {6, 21};

struct SoundRow {
    uint32_t type, drop, pickUp;
};
// By item type; types without a row use the default pair.
constexpr SoundRow SOUND_ROWS[] = {
    {0, 91602, 91603},  {19, 91602, 91603}, {2, 91612, 91613},  {15, 91612, 91613},
    {16, 91612, 91613}, {24, 91612, 91613}, {4, 91617, 91618},  {13, 91617, 91618},
    {27, 91617, 91618}, {32, 91617, 91618}, {5, 91626, 91627},  {26, 91626, 91627},
    {7, 91604, 91605},  {10, 91619, 91620}, {20, 91606, 91611},
};

// Takes the first matching row, so a type should have one row. Type 5 gives 91626 and 91627; type
// 3 has no row and gets the default pair, as does the 0xFFFFFFFF that callers pass for an unknown
// item.
SoundRow SoundsOf(uint32_t type) {
    for (const SoundRow& row : SOUND_ROWS)
        if (row.type == type)
            return row;
    return {type, IAgentView::AV_ITEM_DROP_SOUND, IAgentView::AV_ITEM_PICKUP_SOUND};
}

// Fixes the leading and last arguments, so that the table entry needs no more than appearance,
// position and model.
HComposite CreatePlayer(uint32_t appearance, const Coord3f& position, HModel* model) {
    return CompositeCreatePlayer(2, 0, appearance, position, model, nullptr);
}

// Turns item ids into the files their manifests name and asks for them in one background request.
// An empty result is skipped, since &files[0] needs an element.
void RequestFiles(uint32_t count, const uint32_t* ids) {
    CArray<uint32_t> files{16};
    CompositeGetManifestFiles(count, ids, &files);
    if (files.Count())
        DownloadRequestFiles(files.Count(), &files[0], DOWNLOAD_BACKGROUND);
}

constexpr AvItemProcs DEFAULT_PROCS = {
    .getData = ItemCliGetData,
    .validate = ItemCliValidate,
    .getName = ItemCliGetName,
    .getDescription = ItemCliGetDescription,
    .agentName = CharCliAgentGetName,
    .createItemModel = CompositeCreateItemModel,
    .createPlayer = CreatePlayer,
    .setItem = CompositeSetItem,
    .requestFiles = RequestFiles,
};

// Initialized at compile time, so the default table is in place before any dynamic initializer
// runs.
constinit CUpcall<AvItemProcs> s_procs(&DEFAULT_PROCS);

// Callers fetch the table at each use rather than keep it, so an installed replacement serves the
// next call.
const AvItemProcs& P() {
    return s_procs.Get();
}

// Both members are agent ids, not item ids. An item has at most one pair, but one picker may have
// several.
struct PickUp {
    uint32_t item, picker;
};

// Owns both handles. The place is kept apart from them and survives ReleaseSlot, so a rebuilt
// figure stands where the last one stood.
struct Slot {
    float direction[2] = {1, 0};
    Coord3f position = {0, 0, 0};
    HComposite composite = nullptr;
    HModel model = nullptr;
};

// The state behind the entry points. pending holds item agents whose views must start hidden;
// slots is indexed by slot number and may contain nulls.
struct Module {
    CArray<uint32_t> pending{16};
    CArray<PickUp> pickUps{8};
    CArray<Slot*> slots{8};
};

Module& M() {
    // Built on first use, so it does not depend on the order of static initialization.
    static Module s_module;
    return s_module;
}

// Consumes the entry it finds: one announcement hides one view, and a later view with the same
// agent id shows normally.
bool TakePending(uint32_t agent) {
    CArray<uint32_t>& pending = M().pending;
    for (unsigned i = 0; i < pending.Count(); ++i)
        if (pending[i] == agent) {
            pending.RemoveAtUnordered(i);
            return true;
        }
    return false;
}

void RemovePickUpOf(uint32_t item) {
    CArray<PickUp>& pickUps = M().pickUps;
    for (unsigned i = 0; i < pickUps.Count(); ++i)
        if (pickUps[i].item == item) {
            pickUps.RemoveAtUnordered(i);
            // One removal is enough, because StartPickUp keeps a single pair per item.
            return;
        }
}

// True when the item's pick-up has a picker with a character view.
bool PickerHasView(uint32_t item) {
    const CArray<PickUp>& pickUps = M().pickUps;
    for (unsigned i = 0; i < pickUps.Count(); ++i)
        if (pickUps[i].item == item)
            return ManagerFindCharAgent(pickUps[i].picker) != nullptr;
    // No pair at all gives the same answer as a picker whose view has gone.
    return false;
}

// Shared lookup of the entry points; what names the caller in the log. The cast relies on
// ManagerFindItemAgent returning item views only. Agent 0 is not looked up.
CMannequinView* Item(uint32_t agent, const char* what) {
    auto* view = static_cast<CMannequinView*>(agent ? ManagerFindItemAgent(agent) : nullptr);
    if (!view)
        LogMsg(LOG_ERROR, "%s: agent %u has no item view", what, unsigned(agent));
    return view;
}

// A valid agent other than the controlled one.
bool IsOtherAgent(uint32_t owner) {
    return owner != 0 && AgentIsValid(owner) && owner != ManagerGetControlledAgent();
}

void ReleaseSlot(Slot* slot) {
    slot->composite = HandleCloseSafe(slot->composite);
    slot->model = HandleCloseSafe(slot->model);
}

// Slot indexes come from the server.
Slot* FindSlot(uint32_t index, bool create, const char* what) {
    // Checked before the array grows, so an index can't make it larger than AV_MANNEQUIN_SLOTS
    // entries.
    if (index >= AV_MANNEQUIN_SLOTS) {
        LogMsg(LOG_ERROR, "%s: mannequin slot %u is out of range", what, unsigned(index));
        return nullptr;
    }
    CArray<Slot*>& slots = M().slots;
    if (index >= slots.Count()) {
        // An index in range that has not been used yet is no error: the caller gets null without a
        // log line.
        if (!create)
            return nullptr;
        const unsigned old = slots.Count();
        slots.SetCount(index + 1);
        // Readers test entries for null, so new ones are set explicitly. With 2 entries and index
        // 5 the count becomes 6, entries 2 to 5 are cleared, and only entry 5 then gets a Slot.
        for (unsigned i = old; i <= index; ++i)
            slots[i] = nullptr;
    }
    if (!slots[index] && create)
        slots[index] = new Slot;
    return slots[index];
}

void PlaceSlotModel(const Slot& slot) {
    if (slot.model)
        ModelSetPosition(slot.model, slot.position, {slot.direction[0], slot.direction[1], 0});
}

} // namespace avitem

void AvItemInstall(const AvItemProcs* procs) {
    avitem::s_procs.Install(procs);
}

uint32_t AvItemDropSound(uint32_t type) {
    return avitem::SoundsOf(type).drop;
}
uint32_t AvItemPickUpSound(uint32_t type) {
    return avitem::SoundsOf(type).pickUp;
}

namespace IAgentView {

CMannequinView::CMannequinView(uint32_t agent, uint32_t itemId)
    : CAgentView(agent, AV_VIEW_TYPE_ITEM), m_itemId(itemId) {
    // Loaded even for a view that stays hidden, so that Appear has a model to link to its effect.
    LoadModel();
    if (avitem::TakePending(agent))
        return; // hidden until its source lets it appear
    // The direct path: shown at once, with ground marker and drop sound but no spawn effect.
    m_viewFlags |= AV_ITEM_SHOWN;
    ShowOnGround();
}

CMannequinView::~CMannequinView() {
    // The flag tells that a pair may exist. AvItemCompletePickUp clears it after removing the
    // pair, which spares the search here.
    if (m_viewFlags & AV_ITEM_PINNED)
        avitem::RemovePickUpOf(m_agentId);
    m_groundModel = HandleCloseSafe(m_groundModel);
    m_spawnModel = HandleCloseSafe(m_spawnModel);
}

// Creates the model from one of two sources, a composite or a plain file, and only the file model
// is tinted here. If the item is unknown or the creation fails, m_model is not set, which is why
// the other methods test it.
void CMannequinView::LoadModel() {
    using namespace avitem;
    const ItemData* data = P().getData(m_itemId);
    if (!data) {
        LogMsg(LOG_ERROR, "Item view %u: item %u is unknown, shown without a model",
               unsigned(m_agentId), unsigned(m_itemId));
        return;
    }
    HModel model = nullptr;
    if (data->flags & AV_ITEM_DATA_COMPOSITE) {
        model = P().createItemModel(m_itemId, m_position);
    } else {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(data->fileId, path);
        model = ModelCreate(path, m_position, MODEL_CREATE_FLAGS, nullptr);
        // Colours that change nothing skip the texture work altogether.
        if (model && !ConstItemColorIsIdentity(data->dye, data->flags)) {
            ColorAdjust tint = COLOR_ADJUST_NEUTRAL;
            ConstItemColorUnpack(data->dye, data->flags, data->variant, &tint);
            HGrTexture texture = nullptr, paired = nullptr;
            ModelGetTexture(model, TINT_TEXTURE, &texture, &paired);
            // ModelGetTexture hands out two handles. The paired one is not needed and is closed at
            // once, even if no main texture came back.
            HandleCloseSafe(paired);
            if (texture) {
                GrTextureAdjustColor(texture, tint.offset, tint.scale, tint.hue, tint.saturation,
                                     tint.lightness);
                HandleClose(texture);
            }
        }
    }
    if (!model)
        return;
    SetModel(model);
    // The local handle is given up once SetModel has taken the model, so the calls that follow go
    // through m_model.
    HandleClose(model);
    ModelPlaySequence(m_model, AV_ITEM_SEQ, ITEM_PLAY_FLAGS);
    ModelSetPosition(m_model, m_position, {m_direction[0], m_direction[1], 0});
}

// Called whenever the item comes to lie on the ground: from the constructor, from Appear without
// an effect, and when the effect has ended.
void CMannequinView::ShowOnGround() {
    using namespace avitem;
    const ItemData* data = P().getData(m_itemId);
    // The marker is made once and kept. An item without data gets one too, since nothing says that
    // it should not.
    if (!m_groundModel && !(data && (data->flags & AV_ITEM_DATA_NO_MARKER))) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(AV_ITEM_GROUND_FILE, path);
        m_groundModel = ModelCreate(path, m_position, MODEL_CREATE_FLAGS, nullptr);
    }
    AvSoundPlayFile(AvItemDropSound(data ? data->type : 0xFFFFFFFFu), m_position, false);
    RefreshNotForMe();
}

// Two reasons set the flag: an owner other than the controlled agent, or the item data itself. The
// data is asked only if the first does not apply and the item validates.
void CMannequinView::RefreshNotForMe() {
    bool notForMe = m_owner != 0 && m_owner != ManagerGetControlledAgent();
    if (!notForMe && avitem::P().validate(m_itemId)) {
        const ItemData* data = avitem::P().getData(m_itemId);
        notForMe = data && (data->flags & AV_ITEM_DATA_NOT_FOR_ME);
    }
    SetFlag(AV_VIEW_NOT_NEAR_NAME, notForMe);
}

// Also true when nobody owns the item or the owner is no longer a valid agent.
bool CMannequinView::IsMine() {
    return !avitem::IsOtherAgent(m_owner);
}

uint32_t CMannequinView::GetNameStyle(bool selected, NameStyle* out) {
    out->colour = selected ? avitem::COLOUR_SELECTED : avitem::COLOUR_UNSELECTED;
    out->artKind = SELECT_ART_DOUBLE;
    return out->colour;
}

// Both outputs are cleared first, so an item that does not validate yields empty plates. The words
// carry string addresses as integers.
void CMannequinView::GetPlateInfo(PlateInfo* plate, PlateInfo* extra) {
    using namespace avitem;
    *plate = {};
    if (extra)
        *extra = {};
    if (!P().validate(m_itemId))
        return;
    const bool mine = IsMine();
    const uint32_t colour = mine ? 0 : PLATE_NOT_MINE;
    *plate = {{uintptr_t(P().getName(m_itemId, mine ? NAME_MINE : NAME_NOT_MINE, 0)), 1, colour,
               colour, 0}};
    const char16_t* text = P().getDescription(m_itemId, NAME_MINE, 0);
    // Asking for the plate also updates the view: an owner that is no longer valid is forgotten
    // here.
    if (m_owner && !AgentIsValid(m_owner)) {
        m_owner = 0; // the owner has left
    } else if (m_owner) {
        uint32_t def = 0;
        uintptr_t data = 0;
        const char16_t* name = nullptr;
        // Only character agents supply an owner name. For others the description stands alone.
        if (AgentGetDefAndData(m_owner, &def, &data) && def == QV_AGENTDEF_CHAR)
            name = P().agentName(m_owner);
        if (name) {
            // Chains description, paragraph and owner line. Without a description the owner line
            // is encoded by itself, so no leading paragraph appears.
            text = text ? TextEncodeAppend(TextEncodeAppendId(text, PARAGRAPH), OWNER_TEXT,
                                           TEXT_PARAM_CODED1, name, 0)
                        : TextEncode(OWNER_TEXT, TEXT_PARAM_CODED1, name, 0);
        }
    }
    if (extra)
        extra->words[0] = uintptr_t(text);
}

// A pinned view is left out of the base update until its pick-up is completed.
void CMannequinView::Update(float dt) {
    if (!(m_viewFlags & AV_ITEM_PINNED))
        CAgentView::Update(dt);
}

bool CMannequinView::IntersectRay(const Coord3f& origin, const Coord3f& direction,
                                  float* distance) {
    // Items are small: the pick cylinder is widened and given a least height.
    const float radius = m_bounds[1][0], height = m_bounds[1][1];
    // The base test reads m_bounds, so the widened values are put there for the call. A radius of
    // 10 and a height of 8 are tested as 15 and 25; a height of 40 stays 40.
    m_bounds[1][0] = radius * avitem::PICK_RADIUS_SCALE;
    m_bounds[1][1] = std::fmax(height, avitem::PICK_MIN_HEIGHT);
    const bool hit = CAgentView::IntersectRay(origin, direction, distance);
    // Without restoring, each test would widen the item further: 10, 15, 22.5.
    m_bounds[1][0] = radius;
    m_bounds[1][1] = height;
    return hit;
}

// Adds the item's models to the frame's list and returns whether it did. The returns before that
// leave AV_VIEW_PREPARED untouched.
bool CMannequinView::Animate(bool cull, float dt, CArray<HANDLE>* models) {
    if (cull)
        return false;
    if (ManagerTestFlags(AV_MGR_CINEMATIC)) {
        const ItemData* data = avitem::P().getData(m_itemId);
        const auto& types = avitem::CINEMATIC_TYPES;
        // During a cinematic an item without data is left out as well, since its type can't be
        // checked.
        if (!data || std::find(std::begin(types), std::end(types), data->type) == std::end(types))
            return false;
    }
    // Runs before the test below, so that the zero check sees this frame's opacity.
    UpdateOpacity();
    if (!(m_viewFlags & AV_ITEM_SHOWN) || m_opacity == 0)
        return false;
    // While the spawn effect lasts it is prepared in place of the item's own model, which Appear
    // has linked to it.
    if (HModel shown = m_spawnModel ? m_spawnModel : m_model)
        ModelPrepareRender(shown, dt, models, 0);
    if (m_groundModel)
        ModelPrepareRender(m_groundModel, dt, models, 0);
    m_viewFlags |= AV_VIEW_PREPARED;
    return true;
}

// A pinned item matches no query, so it can't be chosen again while a picker is taking it. The
// weight is 0 in every case.
bool CMannequinView::MatchFlags(uint32_t query, float* weight) {
    *weight = 0;
    if (!(query & AV_VIEW_TYPE_ITEM) || (m_viewFlags & AV_ITEM_PINNED))
        return false;
    return !(query & AV_QUERY_MINE_ONLY) || IsMine();
}

// Ends the spawn effect that Appear started. A trigger that finds no effect any more is ignored.
void CMannequinView::OnAgentEvent(CTrigger* trigger) {
    if (trigger->m_type != AV_ITEM_TRIGGER_APPEARED || !m_spawnModel)
        return;
    // The item's model is detached before the effect is closed, because from here on it is drawn
    // by itself.
    if (m_model)
        ModelUnlink(m_spawnModel, AV_ITEM_SPAWN_LINK, m_model);
    m_spawnModel = HandleCloseSafe(m_spawnModel);
    ShowOnGround();
}

void CMannequinView::SetOwner(uint32_t owner) {
    if (owner == m_owner)
        return;
    m_owner = owner;
    AvViews().selectRefreshAgent(m_agentId);
    // A hidden item can wait: ShowOnGround computes the flag when it appears.
    if (m_viewFlags & AV_ITEM_SHOWN)
        RefreshNotForMe();
}

// Rebuilds the model from the current item data; the item id, owner and flags stay as they are.
void CMannequinView::Refresh() {
    if (m_model)
        DropModel();
    LoadModel();
}

void CMannequinView::Remove() {
    // The pick-up completes the removal, unless the picker's view has gone: no animation of it
    // will take the item then. The destructor drops the pick-up.
    if ((m_viewFlags & AV_ITEM_PINNED) && avitem::PickerHasView(m_agentId))
        return;
    ManagerRemoveAgent(this);
}

// Pairs the item with its picker and leaves the view in place until AvItemCompletePickUp. Without
// a picker view nobody would complete it, so the item goes right away.
void CMannequinView::StartPickUp(uint32_t picker) {
    if (!picker || !ManagerFindCharAgent(picker)) {
        // Removal can destroy this view, so nothing may touch members afterwards.
        Remove();
        return;
    }
    // A repeated pick-up names the later picker: one pair per item.
    CArray<avitem::PickUp>& pickUps = avitem::M().pickUps;
    for (unsigned i = 0; i < pickUps.Count(); ++i)
        if (pickUps[i].item == m_agentId) {
            // If item 30 is paired with 5 and then 9 picks it up, the pair becomes {30, 9} and a
            // completion by 5 no longer takes it.
            pickUps[i].picker = picker;
            return;
        }
    pickUps.Add({m_agentId, picker});
    m_viewFlags |= AV_ITEM_PINNED;
}

// Makes a hidden item visible. With a usable effect the marker and drop sound wait for the
// effect's end; if the effect's model or sequence is missing, they come at once.
void CMannequinView::Appear(bool withEffect) {
    m_viewFlags |= AV_ITEM_SHOWN;
    if (withEffect) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(AV_ITEM_SPAWN_FILE, path);
        if (HModel effect = ModelCreate(path, m_position, avitem::MODEL_CREATE_FLAGS, nullptr)) {
            const int index = AvSeqFind(effect, 0, avitem::SPAWN_SEQ_ANY);
            if (index >= 0) {
                // The view takes over the effect's handle, so this path has no HandleClose for it.
                // An effect still held from before is closed first.
                m_spawnModel = HandleCloseSafe(m_spawnModel);
                m_spawnModel = effect;
                if (m_model)
                    ModelLink(m_spawnModel, AV_ITEM_SPAWN_LINK, m_model, 0);
                // A length that is not a number ends the appearance at once rather than never.
                const float length = AvSeqDuration(effect, index);
                // The trigger carries the agent id, not a pointer to the view. A length of 1.5 is
                // used as it is; zero, negative, infinite or NaN all become 0.
                AvTriggerCreate(AV_ITEM_TRIGGER_APPEARED,
                                std::isfinite(length) && length > 0 ? length : 0, 0, nullptr,
                                m_agentId);
                return;
            }
            HandleClose(effect);
        }
    }
    ShowOnGround();
}

} // namespace IAgentView

// ---- Entry points ----

bool AvCreateItemView(uint32_t agent, uint32_t itemId) {
    // Tested before anything else, since the steps below all work through the manager.
    if (!ManagerIsCreated()) {
        LogMsg(LOG_ERROR, "AvCreateItemView: the agent views are not started, agent %u dropped",
               unsigned(agent));
        return false;
    }
    if (agent == 0 || agent >= AV_CHAR_DATA_MAX_AGENT) {
        LogMsg(LOG_ERROR, "AvCreateItemView: agent %u is out of range", unsigned(agent));
        return false;
    }
    // An agent id has one view, whatever its type, so the old one leaves before the new one is
    // added.
    if (CAgentView* old = ManagerFindAgent(agent)) {
        LogMsg(LOG_ERROR, "Agentview type %d replaced by item", int(old->Type()));
        ManagerRemoveAgent(old);
    }
    // The constructor consumes a pending entry, so the announcement is used up even if the manager
    // then refuses the view.
    auto* view = new CMannequinView(agent, itemId);
    if (!ManagerAddAgent(view)) {
        // A refused view still belongs to this function. An accepted one is the manager's and
        // leaves through ManagerRemoveAgent.
        delete view;
        return false;
    }
    return true;
}

void AvItemViewRemove(uint32_t agent) {
    if (CMannequinView* view = avitem::Item(agent, "AvItemViewRemove"))
        view->Remove();
}

void AvItemPickUp(uint32_t itemAgent, uint32_t picker) {
    if (CMannequinView* view = avitem::Item(itemAgent, "AvItemPickUp"))
        view->StartPickUp(picker);
}

void AvItemViewSetOwner(uint32_t agent, uint32_t owner) {
    if (CMannequinView* view = avitem::Item(agent, "AvItemViewSetOwner"))
        view->SetOwner(owner);
}

// A quiet query: unlike the other entry points it logs nothing for a missing view and returns 0.
uint32_t AvItemViewGet(uint32_t agent) {
    auto* view = static_cast<CMannequinView*>(agent ? ManagerFindItemAgent(agent) : nullptr);
    return view ? view->m_itemId : 0;
}

void AvItemViewRefresh(uint32_t agent) {
    if (CMannequinView* view = avitem::Item(agent, "AvItemViewRefresh"))
        view->Refresh();
}

// Has to run before AvCreateItemView for the same agent, whose constructor looks the entry up.
void AvItemExpectAppearance(uint32_t itemAgent, uint32_t sourceAgent) {
    if (!itemAgent)
        return;
    // One entry per item, however often the server repeats itself: a second entry would hide
    // a later item of the same agent id.
    CArray<uint32_t>& pending = avitem::M().pending;
    bool known = false;
    for (unsigned i = 0; i < pending.Count() && !known; ++i)
        known = pending[i] == itemAgent;
    if (!known)
        pending.Add(itemAgent);
    // Without a source the item still starts hidden; there is just nothing to pair it with.
    if (!sourceAgent)
        return;
    // A character is tried before a gadget. If the source has neither view, the pending entry is
    // all that remains.
    if (ManagerFindCharAgent(sourceAgent))
        AvCharPairItem(itemAgent, sourceAgent);
    else if (ManagerFindGadgetAgent(sourceAgent))
        AvGadgetExpectItem(itemAgent, sourceAgent);
}

// Second step of the pick-up: takes all items paired with this picker, not just one.
void AvItemCompletePickUp(uint32_t picker) {
    CArray<avitem::PickUp>& pickUps = avitem::M().pickUps;
    for (unsigned i = 0; i < pickUps.Count();) {
        // Copied, because the array entry is gone before the pair is last used.
        const avitem::PickUp pair = pickUps[i];
        if (pair.picker != picker) {
            ++i;
            continue;
        }
        // Out of the array before the view goes, so that its destructor does not meet it.
        pickUps.RemoveAtUnordered(i);
        // i stays put after the removal, since another pair may now stand at that index. Pairs (A,
        // 5), (B, 9), (C, 5) with picker 5 thus lose both A and C.
        auto* view = static_cast<CMannequinView*>(ManagerFindItemAgent(pair.item));
        if (!view)
            continue;
        // Sound and interface message are for the controlled agent's own pick-ups. They come
        // before the removal because they read the view.
        if (picker == ManagerGetControlledAgent()) {
            const ItemData* data = avitem::P().getData(view->m_itemId);
            AvSoundPlayFile(AvItemPickUpSound(data ? data->type : 0xFFFFFFFFu), view->m_position,
                            true);
            const uintptr_t words[1] = {view->m_itemId};
            SvcPostUi(UI_MSG_AGENT_MANNEQUIN, words);
        }
        // The pair is already gone, so clearing the flag keeps the destructor from searching for
        // it.
        view->m_viewFlags &= ~IAgentView::AV_ITEM_PINNED;
        ManagerRemoveAgent(view);
    }
}

// Ignores null and views of other types, so a caller may pass whatever view it has.
void AvItemAppear(CAgentView* view) {
    if (view && view->Type() == IAgentView::AV_VIEW_TYPE_ITEM)
        static_cast<CMannequinView*>(view)->Appear(true);
}

// Needed when something other than the owner changes, as the flag also depends on the controlled
// agent and the item data. Agent 0 stands for no agent, so the walk starts at 1.
void AvItemRefreshNotForMeAll() {
    const uint32_t count = ManagerGetTableCount();
    for (uint32_t agent = 1; agent < count; ++agent)
        if (auto* view = static_cast<CMannequinView*>(ManagerFindItemAgent(agent)))
            view->RefreshNotForMe();
}

unsigned AvItemPendingCount() {
    return avitem::M().pending.Count();
}

unsigned AvItemPickUpCount() {
    return avitem::M().pickUps.Count();
}

// Leaves the mannequin slots alone; AvMannequinShutdown frees those.
void AvItemShutdown() {
    avitem::M().pending.Reallocate(0, 0);
    avitem::M().pickUps.Reallocate(0, 0);
}

// ---- Mannequin slots ----

void AvMannequinBuild(uint32_t index, uint32_t appearance, uint32_t count, const uint32_t* ids,
                      const uint32_t* dyes, const uint32_t* extras) {
    avitem::Slot* slot = avitem::FindSlot(index, true, "AvMannequinBuild");
    if (!slot)
        return;
    // The old figure goes first, so a failed build leaves the slot empty but still in its place.
    avitem::ReleaseSlot(slot);
    HModel model = nullptr;
    slot->composite = avitem::P().createPlayer(appearance, slot->position, &model);
    slot->model = model;
    if (!slot->composite) {
        LogMsg(LOG_ERROR, "AvMannequinBuild: slot %u: appearance 0x%x makes no figure",
               unsigned(index), unsigned(appearance));
        // A model may have been returned without a composite; it is closed so that the slot does
        // not hold half a figure.
        slot->model = HandleCloseSafe(slot->model);
        return;
    }
    // ids, dyes and extras are parallel arrays with count entries each. With a count of 0 none of
    // them is read.
    for (uint32_t i = 0; i < count; ++i)
        avitem::P().setItem(slot->composite, ids[i], dyes[i], extras[i]);
    if (count)
        avitem::P().requestFiles(count, ids);
    if (slot->model) {
        avitem::PlaceSlotModel(*slot);
        ModelPlaySequence(slot->model, IAgentView::AV_MANNEQUIN_SEQ, 0);
        ModelSetScale(slot->model, AV_MANNEQUIN_SCALE);
    }
}

void AvMannequinClear(uint32_t index) {
    // Clearing does not create: an unused slot stays unused, though an index out of range is still
    // logged.
    if (avitem::Slot* slot = avitem::FindSlot(index, false, "AvMannequinClear"))
        avitem::ReleaseSlot(slot);
}

void AvMannequinSet(uint32_t index, const float position[3], const float direction[2]) {
    // One loop checks both arrays; i < 2 keeps it inside the two-element direction. It runs before
    // FindSlot, so a bad place creates no slot.
    for (unsigned i = 0; i < 3; ++i)
        if (!std::isfinite(position[i]) || (i < 2 && !std::isfinite(direction[i]))) {
            LogMsg(LOG_ERROR, "AvMannequinSet: slot %u: a place that is not a number, dropped",
                   unsigned(index));
            return;
        }
    avitem::Slot* slot = avitem::FindSlot(index, true, "AvMannequinSet");
    if (!slot)
        return;
    // Stored for AvMannequinBuild, which places the model, so the place is set before the figure
    // is built.
    slot->direction[0] = direction[0];
    slot->direction[1] = direction[1];
    slot->position = {position[0], position[1], position[2]};
}

void AvMannequinCollect(const Coord3f& eye, float, CArray<HANDLE>* models) {
    const CArray<avitem::Slot*>& slots = avitem::M().slots;
    constexpr float RANGE_SQ = AV_MANNEQUIN_RANGE * AV_MANNEQUIN_RANGE;
    for (unsigned i = 0; i < slots.Count(); ++i) {
        const avitem::Slot* slot = slots[i];
        if (!slot || !slot->model)
            continue;
        const float dx = slot->position.x - eye.x, dy = slot->position.y - eye.y,
                    dz = slot->position.z - eye.z;
        // Compares squared distances and so needs no square root. A figure exactly at the range is
        // left out, and the step passed on is 0.
        if (dx * dx + dy * dy + dz * dz < RANGE_SQ)
            ModelPrepareRender(slot->model, 0, models, 0);
    }
}

// Returns the slot's own handle without adding a reference, so it lasts until the slot is cleared,
// rebuilt or shut down. Unused and out-of-range indexes quietly give null.
HModel AvMannequinModel(uint32_t index) {
    const CArray<avitem::Slot*>& slots = avitem::M().slots;
    return index < slots.Count() && slots[index] ? slots[index]->model : nullptr;
}

void AvMannequinShutdown() {
    CArray<avitem::Slot*>& slots = avitem::M().slots;
    for (unsigned i = 0; i < slots.Count(); ++i) {
        if (!slots[i])
            continue;
        // Slot has no destructor that closes its handles, so they are released before the delete.
        avitem::ReleaseSlot(slots[i]);
        delete slots[i];
    }
    slots.Reallocate(0, 0);
}
