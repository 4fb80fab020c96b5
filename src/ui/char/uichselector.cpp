/*
 * Shows characters as cards in a carousel and draws a portrait of each visible one into a small
 * render target. UiCharSelectorProc passes the selector's own messages to ClassMsg and the rest to
 * the control base, which calls the On handlers. Adding a character stores a card here and adds
 * one to the carousel child, so an index means the same card in both. At the start of drawing, the
 * visible cards take turns on a fixed set of targets, and the child is told which material to
 * show. Renderer work goes through the table s_gfx points at.
 */
#include "ui/char/uichselector.h"

#include "base/rtl/err.h"
#include "base/rtl/str.h"
#include "base/util/file.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "gr/devframe.h"
#include "gr/grdevice.h"
#include "gr/material.h"
#include "gr/model.h"
#include "gr/render.h"
#include "gr/texture.h"
#include "gr/texturefile.h"
#include "gr/xform.h"
#include "const/const.h"
#include "net/cli/gcaccount.h"
#include "ui/char/uicharpreview.h"
#include "ui/char/uichmodel.h"
#include "ui/char/uichsummary.h"
#include "ui/controls/uictlinstance.h"
#include "ui/char/uicarousel.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {
namespace uichselector {

// Indexed by mission region, so the order matters; several regions share a file, 164400 for
// instance serving three. UiCharSelectorBackground keeps its index within the table.
constexpr uint32_t s_regionFiles[UI_CHAR_SELECTOR_REGIONS] = {
    164400, 164406, 164414, 164418, 164410, 164402, 164422, 164404, 164420,
    164408, 164416, 164412, 256676, 256674, 256670, 256672, 256678, 283980,
    283986, 283982, 283984, 293931, 256674, 283984, 164412, 164400, 164400,
};

constexpr uint32_t CARD_FRAME_TEXTURE_FLAGS = 32;
constexpr uint32_t SORT_CARD = 384;
constexpr uint32_t SORT_BACKGROUND = 448;
constexpr uint32_t MATERIAL_FLAGS = 0x180;
constexpr uint32_t CARDS_STYLES = 128;
constexpr uint32_t LINK_KEY_PORTRAIT = 39456;
// Looked at when the preview has no portrait link point. The camera's up vector is negative z, so
// this point lies above the origin.
constexpr Coord3f PORTRAIT_TARGET_NONE{0, 0, -60};
// Added to the target to place the eye, which keeps direction and distance the same for each
// character. Its positive z puts the eye lower than the target.
constexpr Coord3f PORTRAIT_EYE_OFFSET{0, 77.07708f, 27.727728f};
constexpr uint32_t METRIC_CAPS = 19;
constexpr uint32_t CAPS_RENDER_TARGETS = 0x80000;
constexpr uint32_t TARGET_SIZE = 128;
constexpr float PORTRAIT_FOV = 0.21055f;
constexpr float PORTRAIT_NEAR = 1000.0f;
constexpr uint32_t BAND_TEXTURE = 200570;
constexpr uint32_t BAND_TEXTURE_FLAGS = 48;
constexpr uint32_t BAND_TEX_OP = 7;
constexpr uint32_t BAND_FLAGS = 402;
constexpr uint32_t BAND_SORT = 992;
constexpr float BAND_SIDE_WIDTH = 502.0f;
constexpr Coord2f BAND_UV_ORIGIN{1.0f / 1024.0f, 1.0f / 512.0f};
// Measured from the origin above, not from 0: the right edge falls at 0.9804688 and the bottom
// edge at 511/512.
constexpr Coord2f BAND_UV_SIZE{0.9804688f - 1.0f / 1024.0f, 510.0f / 512.0f};
constexpr UiCardSelectParams s_cardParams = {0.4f, 0.4f, 0, 1.0f, 1.0f, 8};

// ---- Renderer defaults ----

HANDLE GfxMaterial(HANDLE texture, uint32_t texOp, uint32_t flags, uint32_t sort) {
    const uint32_t layerFlags = 0;
    return texture ? GrMaterialCreate(1, &texture, &texOp, &layerFlags, nullptr, nullptr, flags,
                                      UiCharSelectorSortOrder(sort))
                   : nullptr;
}
HANDLE GfxMaterialOfTexture(HANDLE texture, uint32_t sort) {
    return GfxMaterial(texture, 0, MATERIAL_FLAGS, sort);
}
HANDLE GfxMaterialOfFile(uint32_t fileId, uint32_t textureFlags, uint32_t texOp, uint32_t flags,
                         uint32_t sort) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    HGrTexture texture = GrTextureCreateFromFile(path, textureFlags);
    HANDLE material = GfxMaterial(texture, texOp, flags, sort);
    // The texture handle belongs to this function and is closed whether or not a material was
    // made; the caller owns just the material.
    if (texture)
        HandleClose(texture);
    return material;
}
HANDLE GfxCreateQuad(HANDLE material) {
    return material ? UiCharCardBackground(material) : nullptr;
}
bool GfxRenderTargetsSupported() {
    // The device is checked first because the metric is read from it.
    return GrDeviceIsCreated() && (GrDeviceGetMetric(nullptr, METRIC_CAPS) & CAPS_RENDER_TARGETS);
}
// Returns a target only if the device can really draw to it: the new texture is bound once and a
// flush tells whether that worked.
HANDLE GfxCreateRenderTarget() {
    HGrTexture target = GrTextureCreateRenderTarget(Coord2u{TARGET_SIZE, TARGET_SIZE}, true);
    if (!target)
        return nullptr;
    GrDeviceSetRenderTarget(nullptr, target, true);
    const bool good = GrDeviceFlush(nullptr);
    // Comes before the result is looked at, so the default target is bound again on both paths and
    // a failed texture is no longer bound when it is closed.
    GrDeviceSetRenderTarget(nullptr, nullptr, true);
    if (!good) {
        HandleClose(target);
        return nullptr;
    }
    return target;
}
// Draws one portrait in two passes, the background quad under a flat projection and then the
// models through the portrait camera. Either may be absent: a null quad leaves the cleared colour,
// and an empty model list leaves the background alone.
void GfxRenderCard(HANDLE target, HANDLE quad, const Coord3f& eye, const Coord3f& at,
                   const CArray<HANDLE>& models) {
    // Flushes what was queued before the target changes; the flush at the end does the same for
    // the portrait.
    GrDeviceFlush(nullptr);
    GrDeviceSetRenderTarget(nullptr, target, true);
    const uint32_t black = 0;
    GrDeviceClear(nullptr, 3, &black);
    if (quad) {
        // The background fills the target whatever the camera.
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformOrtho(GR_TRANSFORM_PROJECTION, Rect2f{-1, -1, 1, 1}, 1.0f);
        GrModelSetWorldTransform(quad, 0);
        GrModelSetTransformRefs(1, &quad);
        GrDeviceRenderModels(nullptr, 1, &quad, 0);
    }
    // Half the width of the view at PORTRAIT_NEAR: 1000 * tan(0.21055 / 2) is about 105.7. The
    // same value serves all four sides because the target is square.
    const float w = PORTRAIT_NEAR * std::tan(PORTRAIT_FOV / 2.0f);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, at, Coord3f{0, 0, -1});
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformFrustum(GR_TRANSFORM_PROJECTION, Rect2f{-w, -w, w, w}, PORTRAIT_NEAR);
    if (models.Count()) {
        GrModelSetTransformRefs(models.Count(), models.Ptr());
        GrDeviceRenderModels(nullptr, models.Count(), models.Ptr(), 0);
    }
    // Later drawing would otherwise land in the portrait.
    GrDeviceSetRenderTarget(nullptr, nullptr, true);
    GrDeviceFlush(nullptr);
}

constexpr UiCharSelectorGfxProcs s_gfxDefaults = {
    .MaterialOfFile = GfxMaterialOfFile,
    .MaterialOfTexture = GfxMaterialOfTexture,
    .CreateQuad = GfxCreateQuad,
    .RenderTargetsSupported = GfxRenderTargetsSupported,
    .CreateRenderTarget = GfxCreateRenderTarget,
    .RenderCard = GfxRenderCard,
    .Close = HandleClose,
};
// Holds the pointer, not a copy, so an installed table must stay alive as long as it is in use.
const UiCharSelectorGfxProcs* s_gfx = &s_gfxDefaults;

void CloseSafe(HANDLE handle) {
    if (handle)
        s_gfx->Close(handle);
}

// Owns its quad and one reference to the preview, both given up in FreeCard. The entry is a copy,
// so the caller's may go away after the add.
struct Card {
    HANDLE quad = nullptr;
    UiCharModel* preview = nullptr;
    GcCharacter entry = {};
};

// Compares exactly, case included, and reads at most GC_CHAR_NAME_CHARS characters, so two names
// that fill the field without a terminator can still match. Names of different length differ where
// the shorter one has its 0.
bool SameName(const char16_t* a, const char16_t* b) {
    for (uint32_t i = 0; i < GC_CHAR_NAME_CHARS; ++i) {
        if (a[i] != b[i])
            return false;
        if (!a[i])
            return true;
    }
    return true;
}

// Keeps m_cards in step with the carousel child: both grow by one in Add and are emptied together,
// and a deleted character leaves a null entry so that later indices do not shift. Code that walks
// m_cards must therefore expect nulls.
class CCharSelector : public CUiCtl {
  public:
    void OnCreate(void* const*) override {
        FrameCreate(FrameId(), CARDS_STYLES, UI_CHAR_SELECTOR_CHILD_CARDS, UiCardSelectProc,
                    const_cast<UiCardSelectParams*>(&s_cardParams), nullptr);
        // OnDrawBegin depends on this message; the portraits are drawn there.
        FrameRegisterMsg(FrameId(), FRAME_MSG_DRAW_BEGIN);
        // Made before any card is added, since each card starts out with this material and returns
        // to it when its character is deleted.
        m_frame = s_gfx->MaterialOfFile(UI_CHAR_SELECTOR_CARD_FRAME, CARD_FRAME_TEXTURE_FLAGS, 0,
                                        MATERIAL_FLAGS, SORT_CARD);
        m_band = s_gfx->MaterialOfFile(BAND_TEXTURE, BAND_TEXTURE_FLAGS, BAND_TEX_OP, BAND_FLAGS,
                                       BAND_SORT);
        CreateTargets();
    }
    void OnDestroy() override {
        ClearCards();
        ReleaseTargets();
        CloseSafe(m_frame);
        CloseSafe(m_band);
        m_frame = m_band = nullptr;
    }
    void OnUpdateContent(const FrameUpdateContentParams* p) override {
        if (!p || !(p->layerMask & 0x1) || !m_band)
            return;
        Rect2f pieces[3];
        UiCharSelectorBandPieces(p->size.x, pieces);
        for (const Rect2f& piece : pieces)
            if (piece.x1 > piece.x0)
                FrameSetLayerModel(FrameId(), piece, m_band, BAND_UV_SIZE, BAND_UV_ORIGIN, 0,
                                   nullptr);
    }
    void OnShow(bool show) override {
        if (show)
            FrameSendMsg(Cards(), CARDSELECT_MSG_FADE_IN, nullptr, nullptr);
    }
    void OnNotify(const FrameNotify* n) override {
        if (!n || n->code != UI_CHAR_SELECTOR_CHILD_CARDS ||
            n->notifyId != CARDSELECT_NOTIFY_SELECT)
            return;
        const auto* note = static_cast<const UiCardSelectNote*>(n->param1);
        if (!note)
            return;
        ASSERTMSG(note->index < m_cards.size(), "index < m_cards.Count()");
        // An empty slot is a valid pick: the parent gets a null name with the index.
        const Card* card = m_cards[note->index];
        // The name points into the card and the pick lives on this stack frame, so the parent has
        // to copy whatever it wants to keep.
        UiCharSelectorPick pick{card ? card->entry.name : nullptr, note->flag, note->index};
        FrameNotifyParent(FrameId(), UI_CHAR_SELECTOR_NOTIFY_PICK, &pick, nullptr);
    }
    void OnDrawBegin(const float*) override {
        // Without targets nothing is drawn and the cards keep the plain frame material.
        if (!m_targetCount || !FrameIsShown(FrameId()))
            return;
        for (uint32_t i = 0; i < m_cards.size(); ++i) {
            Card* card = m_cards[i];
            // Starts at 0 so that a message nobody answers counts as not visible.
            uint32_t visible = 0;
            FrameSendMsg(Cards(), CARDSELECT_MSG_IS_VISIBLE, reinterpret_cast<void*>(uintptr_t(i)),
                         &visible);
            if (card && visible)
                DrawCard(i, card);
        }
    }

    // Handles the selector's own messages: 1 for a known id, even when its argument led to no
    // change, and 0 for any other.
    int ClassMsg(uint32_t msg, void* p1, void* p2) {
        switch (msg) {
        case UI_CHAR_SELECTOR_MSG_ADD:
            Add(static_cast<const UiCharSelectorAdd*>(p1));
            return 1;
        case UI_CHAR_SELECTOR_MSG_CLEAR:
            // The child drops its cards first, so it holds no index into a list that is already
            // empty.
            FrameSendMsg(Cards(), CARDSELECT_MSG_CLEAR, nullptr, nullptr);
            ClearCards();
            return 1;
        case UI_CHAR_SELECTOR_MSG_SELECT: {
            // A null or unknown name becomes CARDSELECT_NONE, which is passed on like an index.
            const uint32_t index = Find(static_cast<const char16_t*>(p1));
            FrameSendMsg(Cards(), CARDSELECT_MSG_SET_SELECTED,
                         reinterpret_cast<void*>(uintptr_t(index)), nullptr);
            return 1;
        }
        case UI_CHAR_SELECTOR_MSG_GET_SELECTED: {
            ASSERTMSG(p2, "index");
            // Stays CARDSELECT_NONE if the child does not answer.
            uint32_t selected = CARDSELECT_NONE;
            FrameSendMsg(Cards(), CARDSELECT_MSG_GET_SELECTED, nullptr, &selected);
            *static_cast<int32_t*>(p2) = int32_t(selected);
            return 1;
        }
        case UI_CHAR_SELECTOR_MSG_DELETED: {
            const uint32_t index = Find(static_cast<const char16_t*>(p1));
            if (index == CARDSELECT_NONE)
                return 1;
            FreeCard(m_cards[index]);
            // The slot is kept, because erasing it would shift the cards behind it away from their
            // indices in the child.
            m_cards[index] = nullptr;
            // Puts the plain frame back, since the card still shows the target with the deleted
            // character's portrait.
            UiCardSelectMaterial set{index, m_frame};
            FrameSendMsg(Cards(), CARDSELECT_MSG_SET_MATERIAL, &set, nullptr);
            return 1;
        }
        case UI_CHAR_SELECTOR_MSG_RENAMED: {
            const auto* rename = static_cast<const UiCharSelectorRename*>(p1);
            if (!rename || !rename->newName)
                return 1;
            const uint32_t index = Find(rename->oldName);
            if (index != CARDSELECT_NONE) {
                char16_t* name = m_cards[index]->entry.name;
                // The copy below writes no terminator and relies on these zeros. At most
                // GC_CHAR_NAME_CHARS - 1 characters are copied, so the last one stays 0 and a
                // longer name is cut.
                std::memset(name, 0, sizeof m_cards[index]->entry.name);
                for (uint32_t i = 0; rename->newName[i] && i + 1 < GC_CHAR_NAME_CHARS; ++i)
                    name[i] = rename->newName[i];
            }
            return 1;
        }
        default:
            return 0;
        }
    }

  private:
    uint32_t Cards() const { return FrameGetChild(FrameId(), UI_CHAR_SELECTOR_CHILD_CARDS); }

    // The card whose character has that name; CARDSELECT_NONE for none.
    uint32_t Find(const char16_t* name) const {
        // A null name ends the loop at once, empty slots are passed over, and the first of several
        // equal names wins.
        for (uint32_t i = 0; name && i < m_cards.size(); ++i)
            if (m_cards[i] && SameName(m_cards[i]->entry.name, name))
                return i;
        return CARDSELECT_NONE;
    }

    // Without an entry this still adds a slot, an empty one with a null card, which shows the
    // frame and reports a null name when picked.
    void Add(const UiCharSelectorAdd* add) {
        Card* card = nullptr;
        if (add && add->entry) {
            card = new Card;
            card->entry = *add->entry;
            // The copied name may fill its field; the forced terminator bounds later reads of it.
            card->entry.name[GC_CHAR_NAME_CHARS - 1] = 0;
            card->preview = add->preview;
            // Matched by the release in FreeCard, so the caller keeps its own reference.
            UiCharModelAddRef(card->preview);
            const uint32_t bytes =
                card->entry.dataBytes <= sizeof card->entry.data ? card->entry.dataBytes : 0;
            HANDLE background =
                s_gfx->MaterialOfFile(UiCharSelectorBackground(bytes, card->entry.data), 0, 0,
                                      MATERIAL_FLAGS, SORT_BACKGROUND);
            card->quad = s_gfx->CreateQuad(background);
            // This handle is closed here; the card goes on with the quad alone.
            CloseSafe(background);
        }
        // Stored before the child hears of it, so a selection raised during the add would already
        // find its index in OnNotify.
        m_cards.push_back(card);
        UiCardSelectAdd cardAdd{1, m_frame, Rect2f{0, 0, 1, 1}};
        FrameSendMsg(Cards(), CARDSELECT_MSG_ADD, &cardAdd, nullptr);
    }

    void FreeCard(Card* card) {
        if (!card)
            return;
        CloseSafe(card->quad);
        UiCharModelRelease(card->preview);
        delete card;
    }
    void ClearCards() {
        for (Card* card : m_cards)
            FreeCard(card);
        m_cards.clear();
    }

    // Fills both arrays or neither. If the third target fails, the first two are released again
    // and the untouched entries are null, which CloseSafe skips.
    void CreateTargets() {
        if (!s_gfx->RenderTargetsSupported())
            return;
        for (uint32_t i = 0; i < UI_CHAR_SELECTOR_TARGETS; ++i) {
            m_targets[i] = s_gfx->CreateRenderTarget();
            m_targetMaterials[i] =
                m_targets[i] ? s_gfx->MaterialOfTexture(m_targets[i], SORT_CARD) : nullptr;
            if (!m_targets[i] || !m_targetMaterials[i]) {
                // All or nothing: the cards then show their plain frames.
                m_targetCount = UI_CHAR_SELECTOR_TARGETS;
                ReleaseTargets();
                return;
            }
        }
        // Set once each target has its material, so a count other than 0 tells OnDrawBegin that
        // DrawCard may use any index below it.
        m_targetCount = UI_CHAR_SELECTOR_TARGETS;
    }
    // Walks the whole array rather than m_targetCount entries, so it also clears up a half-made
    // set. The count of 0 then stops the drawing of portraits.
    void ReleaseTargets() {
        for (uint32_t i = 0; i < UI_CHAR_SELECTOR_TARGETS; ++i) {
            CloseSafe(m_targetMaterials[i]);
            CloseSafe(m_targets[i]);
            m_targetMaterials[i] = m_targets[i] = nullptr;
        }
        m_targetCount = 0;
    }

    // Draws a card's portrait into the next target in turn and gives the child that target's
    // material. A target is overwritten after UI_CHAR_SELECTOR_TARGETS further draws, so no more
    // cards than that may be visible in one pass, or two would show the same picture. The preview
    // is not advanced here: its models are those already collected.
    void DrawCard(uint32_t index, Card* card) {
        const uint32_t t = m_nextTarget;
        m_nextTarget = (m_nextTarget + 1) % UI_CHAR_SELECTOR_TARGETS;
        CArray<Coord3f> points(4), directions(4);
        UiCharModelGetLinkPoints(card->preview, LINK_KEY_PORTRAIT, &points, &directions);
        // The first link point is the one looked at; the directions are not used.
        const Coord3f at = points.Count() ? points[0] : PORTRAIT_TARGET_NONE;
        const Coord3f eye{at.x + PORTRAIT_EYE_OFFSET.x, at.y + PORTRAIT_EYE_OFFSET.y,
                          at.z + PORTRAIT_EYE_OFFSET.z};
        CArray<HANDLE> models(21);
        UiCharModelGetModels(card->preview, &models);
        s_gfx->RenderCard(m_targets[t], card->quad, eye, at, models);
        // Sent at each draw, because a card seldom gets the same target twice running.
        UiCardSelectMaterial set{index, m_targetMaterials[t]};
        FrameSendMsg(Cards(), CARDSELECT_MSG_SET_MATERIAL, &set, nullptr);
    }

    std::vector<Card*> m_cards;
    HANDLE m_frame = nullptr;
    HANDLE m_band = nullptr;
    // Carries on from one frame to the next instead of starting again at 0.
    uint32_t m_nextTarget = 0;
    uint32_t m_targetCount = 0;
    HANDLE m_targets[UI_CHAR_SELECTOR_TARGETS] = {};
    HANDLE m_targetMaterials[UI_CHAR_SELECTOR_TARGETS] = {};
};

} // namespace uichselector
} // namespace

// Splits the band into two ends of at most 502 and a middle that takes the rest. A width of 1200
// gives 0 to 502, 502 to 698 and 698 to 1200; a width of 800 gives ends of 400 and an empty
// middle.
void UiCharSelectorBandPieces(float width, Rect2f pieces[3]) {
    using namespace uichselector;
    // A negative width, or one that is not a number, becomes 0 and makes three empty pieces.
    width = width > 0 ? width : 0;
    const float side = width < 2 * BAND_SIDE_WIDTH ? width / 2 : BAND_SIDE_WIDTH;
    const float h = UI_CHAR_SELECTOR_BAND_HEIGHT;
    pieces[0] = Rect2f{0, 0, side, h};
    pieces[1] = Rect2f{side, 0, width - side, h};
    pieces[2] = Rect2f{width - side, 0, width, h};
}

// A key at or past GR_SORTS is replaced by the default order.
uint32_t UiCharSelectorSortOrder(uint32_t key) {
    return key < GR_SORTS ? key : GR_SORT_DEFAULT;
}

// Finds the background file from the character's summary. The region stays unknown when the data
// does not decode, the map id is out of range, the mission is missing or its region lies past the
// table, so the final lookup has a valid index in each case.
uint32_t UiCharSelectorBackground(uint32_t byteCount, const uint8_t* bytes) {
    using namespace uichselector;
    UiCharSummary summary;
    uint32_t region = UI_CHAR_SELECTOR_REGION_UNKNOWN;
    // The order counts: mapId is read only after a successful decode, and is range-checked before
    // the mission lookup.
    if (UiCharSummaryDecode(&summary, byteCount, bytes, nullptr) && summary.mapId < MISSIONS)
        if (const ConstMissionClientData* mission = ConstMissionGet(summary.mapId))
            region = mission->region < UI_CHAR_SELECTOR_REGIONS ? mission->region
                                                                : UI_CHAR_SELECTOR_REGION_UNKNOWN;
    return s_regionFiles[region];
}

int UiCharSelectorProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // The range test needs the selector's message ids to stay contiguous from ADD to RENAMED; a
    // new one belongs between them and needs a case in ClassMsg.
    if (hdr->msgId >= UI_CHAR_SELECTOR_MSG_ADD && hdr->msgId <= UI_CHAR_SELECTOR_MSG_RENAMED) {
        // An empty slot means there is no instance to call, so the message is reported as not
        // handled.
        if (!hdr->param || !*hdr->param)
            return 0;
        return static_cast<uichselector::CCharSelector*>(CUiCtl::GetInstance(hdr))
            ->ClassMsg(hdr->msgId, p1, p2);
    }
    return UiCtlProc<uichselector::CCharSelector>(hdr, p1, p2);
}

// Null puts the defaults back. Switch tables only while no selector exists: one that is alive
// would close its handles through a different table from the one that made them.
void UiCharSelectorGfxInstall(const UiCharSelectorGfxProcs* procs) {
    uichselector::s_gfx = procs ? procs : &uichselector::s_gfxDefaults;
}
