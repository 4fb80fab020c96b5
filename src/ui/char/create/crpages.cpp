/*
 * Implements the pages a player walks through when creating a character: campaign, profession, sex
 * and name, plus an advertisement for a closed campaign and a camera help panel. The card pages
 * fill a card select child; its notification writes the choice to the shared creation context and,
 * if flagged, asks the parent for the next page. The profession and sex pages also listen to the
 * context's messages and refresh themselves. Services are reached through two replaceable records.
 * The sex page draws live previews into render targets kept in file-wide state, which are made
 * again when the device loses them.
 */
#include "ui/char/create/crpages.h"

#include "base/rtl/log.h"
#include "base/util/file.h"
#include "const/consttext.h"
#include "controls/ctlbutton.h"
#include "controls/ctldef.h"
#include "controls/ctlimage.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "game/mission/mscliaccess.h"
#include "gr/devframe.h"
#include "gr/grdevice.h"
#include "gr/material.h"
#include "gr/model.h"
#include "gr/render.h"
#include "gr/texjob.h"
#include "gr/texture.h"
#include "gr/texturefile.h"
#include "gr/xform.h"
#include "model/mdlplace.h"
#include "text/coded.h"
#include "text/decode.h"
#include "ui/char/create/crcontext.h"
#include "ui/char/uicarousel.h"
#include "ui/char/uicharpreview.h"
#include "ui/char/uichmodel.h"
#include "ui/char/uinameentry.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictllink.h"
#include "ui/controls/uictltip.h"
#include "ui/root/uiart.h"
#include "ui/root/uiutil.h"

#include <algorithm>
#include <cmath>

namespace {
namespace crpages {

constexpr uint32_t CARDS_STYLES = 128;
constexpr uint32_t CARDS_TEXT_STYLE = 9;
constexpr uint32_t CARD_MATERIAL_FLAGS = 0x180;
constexpr uint32_t IMAGE_TEXTURE_FLAGS = 0x30;
constexpr uint32_t IMAGE_MATERIAL_FLAGS = 992;
constexpr uint32_t IMAGE_TEXTURE_OP = 7;
constexpr uint32_t LABEL_COLOR = 0xFFFFEAB8;
constexpr uint32_t WHITE = 0xFFFFFFFF;
constexpr uint32_t EFFECT_SHADOW = 16;

// Campaign page.
constexpr UiCardSelectParams CHAPTER_CARDS = {0.5f, 0.5f, 0, 0.5f, 1.0f, 5};
constexpr uint32_t CHAPTER_TEXTURE_FLAGS = 0x40;
constexpr uint32_t CHAPTER_SORT = 0x100;
// Indexed by campaign number less one, which is also the card's index; `AD_ART` follows the same
// order.
constexpr uint32_t CHAPTER_ART[CREATE_CAMPAIGNS] = {164429, 164431, 205456};
constexpr uint32_t AD_ART[CREATE_CAMPAIGNS] = {205458, 164433, 205460};
constexpr const char16_t* CHAPTER_FORM = u"CharCreate-Chapter";

// Advertisement.
constexpr uint32_t AD_IMAGE_STYLES = 128;
constexpr uint32_t AD_OK_STYLES = 0x26000;
constexpr uint32_t AD_TEXT_STYLES = 0x4000;
constexpr uint32_t TEXT_OK = 23, TEXT_COMING_SOON = 181;
constexpr uint32_t AD_TEXT_STYLE = 8;
constexpr uint32_t AD_URL_PAGE = 11;
// Width of the shown part of the picture in texture coordinates: 0.7802734 is 799/1024.
constexpr float AD_U1 = 0.7802734f;
constexpr float AD_SIZE[2] = {1024, 512};
constexpr const char16_t* AD_FORM = u"CharCreate-AdVessary";

// Profession page.
constexpr uint32_t PROFESSION_TEXTURE_FLAGS = 32;
constexpr uint32_t PROFESSION_SORT = 0x180;
// The part of the picture a card shows: 115/128 of its width and 449/512 of its height.
constexpr Rect2f PROFESSION_TEX = {0, 0, 0.8984375f, 0.8769531f};
constexpr uint32_t DESCRIPTION_STYLES = 0x24100;
constexpr uint32_t PROFESSION_NAME_STYLES = 0x24000;
constexpr uint32_t PROFESSION_NAME_TEXT_STYLE = 8;
// Subtracted from the client height in `OnLayout`, so it is the gap kept free below the
// description.
constexpr float DESCRIPTION_TOP = 68;
constexpr const char16_t* PROFESSION_FORM = u"CharCreate-Profession";
struct ProfessionRow {
    uint32_t art, description;
};
// Indexed by the profession number itself, which is why there is one row more than there are
// professions; row 0 answers for "no profession" with zeros. Check a number against
// `CR_PROFESSIONS_OFFERED_MAX` before indexing.
constexpr ProfessionRow PROFESSIONS[CR_PROFESSIONS_OFFERED_MAX + 1] = {
    {0, 0},        {164455, 425}, {164451, 428}, {164447, 429},   {164449, 430},   {164445, 431},
    {164443, 432}, {164441, 426}, {164453, 427}, {205464, 31546}, {205462, 31547},
};

// Sex page.
constexpr UiCardSelectParams SEX_CARDS = {0.4f, 0.8f, -0.2f, 0, 1.0f, 4};
// Indexed by sex, 0 or 1, like the captions, the targets and the previews; the card index is the
// same number.
constexpr uint32_t SEX_ART[2] = {164467, 164465};
constexpr uint32_t SEX_CAPTION[2] = {421, 420};
constexpr uint32_t SEX_TEXTURE_FLAGS = 0;
// The sex cards' pictures are clamped as the other cards' are. Their sort word (448) also holds
// the lit-alpha argument, which a plain picture layer cannot take: read as the layer's stage
// flags it made the material fail its check and ended the program on the sex page.
constexpr uint32_t SEX_SORT = 0x180;
constexpr uint32_t SEX_TARGET_SORT = 0x180;
constexpr uint32_t METRIC_CAPS = 19;
constexpr uint32_t CAPS_RENDER_TARGETS = 0x80000;
constexpr float SEX_EYE_UP = 67.06707f, SEX_EYE_RISE = 1.401402f, SEX_AT_RISE = 0.700701f;
// The half angle is in radians, about 9 degrees, and goes straight into `std::tan`.
constexpr float SEX_HALF_FOV = 0.1563035f, SEX_NEAR = 1000;

// Name page.
constexpr uint32_t NAME_CHILD_STYLES = 768;
constexpr uint32_t TEXT_NAME_LABEL = 359;
constexpr uint32_t NAME_LABEL_TEXT_STYLE = 7;
constexpr uint32_t PLACE_LABEL = 276;
constexpr uint32_t PLACE_EDIT = 304;
constexpr float NAME_GAP = 4;
constexpr uint32_t SOUND_NAME_CHANGED = 175334;

// Camera help.
constexpr uint32_t HELP_TEXT_STYLES = 256;
constexpr uint32_t TEXT_HELP = 438;
constexpr uint32_t HELP_ART = 175120;
constexpr float HELP_SIZE[2] = {64, 128};
constexpr const char16_t* HELP_FORM = u"CharCreate-CameraHelp";

// The caller picks the texture and stage flags for a card and receives the handle;
// `RealImageMaterial` fixes both and uses a texture operation instead.
HANDLE RealCardMaterial(uint32_t fileId, uint32_t textureFlags, bool grey, uint32_t stageFlags) {
    return UiArtPictureMaterial(fileId, textureFlags, grey, 0, CARD_MATERIAL_FLAGS, stageFlags);
}
HANDLE RealImageMaterial(uint32_t fileId) {
    return UiArtPictureMaterial(fileId, IMAGE_TEXTURE_FLAGS, false, IMAGE_TEXTURE_OP,
                                IMAGE_MATERIAL_FLAGS, 0);
}
const CrPagesProcs s_defaults = {
    .ChapterAccess = MissionCliGetChapterAccess,
    .PvpChapterAccess = MissionCliGetPvpChapterAccess,
    .CardMaterial = RealCardMaterial,
    .ImageMaterial = RealImageMaterial,
    .PlaySound = UiPlaySoundFile,
    .ChapterTitle = ConstChapterGetTitle,
    .ProfessionName = ConstCharGetProfessionName,
    .ProfessionNameAlt = ConstCharGetProfessionNameAlt,
    .Language = TextGetLanguage,
};
// Not null at any time, since `CrPagesInstall` turns null into the defaults; `Svc` relies on that.
// The record is kept by address, so an installed one must outlive its use.
const CrPagesProcs* s_procs = &s_defaults;
const CrPagesProcs& Svc() {
    return *s_procs;
}

bool SysTargetsSupported() {
    return (GrDeviceGetMetric(nullptr, METRIC_CAPS) & CAPS_RENDER_TARGETS) != 0;
}
// Makes one cleared target and hands its handle to the caller, or returns null. On success the
// target is still bound to the device, so a run of calls must end with `SysTargetsDone`. The
// result of each later flush tells whether the device accepted the step before it.
HANDLE SysTargetCreate() {
    GrDeviceFlush(nullptr);
    HGrTexture target = GrTextureCreateRenderTarget(CR_SEX_TARGET_DIMS, false);
    if (!target)
        return nullptr;
    if (!GrDeviceFlush(nullptr)) {
        HandleClose(target);
        return nullptr;
    }
    GrDeviceSetRenderTarget(nullptr, target, true);
    const uint32_t clear = 0;
    GrDeviceClear(nullptr, 2, &clear);
    if (!GrDeviceFlush(nullptr)) {
        // Unbound before it is closed, so that the device is not left drawing into a target that
        // is being given up.
        GrDeviceSetRenderTarget(nullptr, nullptr, true);
        HandleClose(target);
        return nullptr;
    }
    return target;
}
HANDLE SysTargetMaterial(HANDLE target) {
    uint32_t op = 0, stage = SEX_TARGET_SORT;
    HGrTexture texture = target;
    HANDLE material =
        GrMaterialCreate(1, &texture, &op, &stage, nullptr, nullptr, CARD_MATERIAL_FLAGS, 0);
    // Creating the material is not enough: the device may still refuse its combination of
    // settings. A refused one is closed here and reported as null, which sends the cards back to
    // their pictures.
    if (material && !GrDeviceValidateMaterial(nullptr, material)) {
        HandleClose(material);
        return nullptr;
    }
    return material;
}
// Unbinds the target `SysTargetCreate` left bound, then asks the device whether its settings hold.
// Failure paths call it for the unbinding alone and ignore the answer.
bool SysTargetsDone() {
    GrDeviceSetRenderTarget(nullptr, nullptr, true);
    GrDeviceFlush(nullptr);
    return GrDeviceValidate(nullptr);
}
uint32_t SysFrameCount() {
    return GrDeviceGetFrameCount(nullptr);
}
// Tests each target by binding it and flushing, and stops at the first that fails. Empty slots are
// skipped, so two empty slots count as live; a device that refused the targets is therefore not
// asked to make them again on each frame.
bool SysTargetsLive(uint32_t count, const HANDLE* targets) {
    bool live = true;
    for (uint32_t i = 0; i < count && live; ++i) {
        if (!targets[i])
            continue;
        GrDeviceFlush(nullptr);
        GrDeviceSetRenderTarget(nullptr, targets[i], true);
        live = GrDeviceFlush(nullptr);
    }
    // Done on success and failure alike, so the probe does not leave a card's target bound.
    GrDeviceSetRenderTarget(nullptr, nullptr, true);
    return live;
}
// Makes the model that fills a card behind the preview. Identity transforms and an orthographic
// view from -1 to 1 make it independent of the preview's camera.
HANDLE SysBackgroundModel(HANDLE material) {
    HGrModel model = UiCharCardBackground(material);
    if (!model)
        return nullptr;
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformOrtho(GR_TRANSFORM_PROJECTION, Rect2f{-1, -1, 1, 1}, 1);
    // Both calls take the transforms set up above, so they must come before the pops.
    GrModelSetWorldTransform(model, 0);
    GrModelSetTransformRef(model);
    GrTransformPop(GR_TRANSFORM_PROJECTION);
    GrTransformPop(GR_TRANSFORM_VIEW);
    GrTransformPop(GR_TRANSFORM_WORLD);
    return model;
}
void SysPreviewDress(UiCharModel* preview, uint32_t appearance, uint32_t campaign, uint32_t color) {
    UiCharModelSetAppearance(preview, appearance);
    UiCharModelEquipDefaultSet(preview, campaign, color);
}
void SysPreviewLinkPoints(UiCharModel* preview, uint32_t key, CArray<Coord3f>* positions) {
    // The link point call wants an array for directions as well; they are dropped here.
    CArray<Coord3f> directions(4);
    UiCharModelGetLinkPoints(preview, key, positions, &directions);
}
// Sets up the camera, advances the preview and appends its models to the list. The view, the
// projection and the model view stay pushed on return, on the early return too, because the models
// are drawn later; `SysRenderCard` pops them. Each call must be followed by exactly one call of
// that function.
void SysPreviewModels(UiCharModel* preview, const Coord3f& eye, const Coord3f& at, bool drawn,
                      float elapsed, CArray<HANDLE>* models) {
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, at, Coord3f{0, 0, -1});
    const float aspect = float(CR_SEX_TARGET_DIMS.x) / float(CR_SEX_TARGET_DIMS.y);
    // Half the width of the view at the near distance: 1000 * tan(0.1563035) is about 157.6. The
    // half height is this divided by the target's aspect ratio, so the figure is not stretched.
    const float w = SEX_NEAR * std::tan(SEX_HALF_FOV);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformFrustum(GR_TRANSFORM_PROJECTION, Rect2f{-w, -w / aspect, w, w / aspect}, SEX_NEAR);
    ModelViewPush();
    // The model view is derived from the transforms just set, so this has to follow the look-at
    // and the frustum.
    const Coord3f p = GrTransformScreenToWorld(0, 0, false);
    const Coord3f d = GrTransformScreenToRay(0, 0);
    ModelViewSet(p.x, p.y, p.z, d.x, d.y, d.z);
    // The list may already hold models; only those appended after this mark belong to the preview.
    const uint32_t first = models->Count();
    // Runs even for a preview that is not to be drawn, so that its time goes on; the models it
    // added are then cut off again.
    UiCharModelAdvance(preview, elapsed, models);
    if (!drawn) {
        models->SetCount(first);
        return;
    }
    const uint32_t count = models->Count() - first;
    if (count) {
        // Ties the new models to the camera while it is still on the stacks, then lights them.
        GrModelSetTransformRefs(count, models->Ptr() + first);
        UiCharLightRender(count, models->Ptr() + first);
    }
}
// Clears the target and draws the card's models into it; with no models the card is just cleared.
// It ends by undoing the pushes of `SysPreviewModels` in reverse order, so it cannot be called
// without it.
void SysRenderCard(HANDLE target, uint32_t count, const HANDLE* models) {
    GrDeviceFlush(nullptr);
    GrDeviceSetRenderTarget(nullptr, target, true);
    const uint32_t clear = 0;
    GrDeviceClear(nullptr, 2, &clear);
    if (count)
        GrDeviceRenderModels(nullptr, count, models, 0);
    GrDeviceSetRenderTarget(nullptr, nullptr, true);
    GrDeviceFlush(nullptr);
    ModelViewPop();
    GrTransformPop(GR_TRANSFORM_PROJECTION);
    GrTransformPop(GR_TRANSFORM_VIEW);
}
const CrSexProcs s_sexDefaults = {
    .TargetsSupported = SysTargetsSupported,
    .TargetCreate = SysTargetCreate,
    .TargetMaterial = SysTargetMaterial,
    .TargetsDone = SysTargetsDone,
    .FrameCount = SysFrameCount,
    .TargetsLive = SysTargetsLive,
    .BackgroundModel = SysBackgroundModel,
    .PreviewCreate = UiCharModelCreate,
    .PreviewRelease = UiCharModelRelease,
    .PreviewDress = SysPreviewDress,
    .PreviewLinkPoints = SysPreviewLinkPoints,
    .LightAddRef = UiCharLightAddRef,
    .LightRelease = UiCharLightRelease,
    .PreviewModels = SysPreviewModels,
    .RenderCard = SysRenderCard,
};
// Follows the same rule as `s_procs`: kept by address, with null replaced by the defaults in
// `CrSexInstall`.
const CrSexProcs* s_sexProcs = &s_sexDefaults;
const CrSexProcs& Sex() {
    return *s_sexProcs;
}

// The targets every sex page draws into, one per card; lost with the device and made again.
struct SexTargets {
    // After `CreateSexTargets` either both cards have a target and a material or neither has,
    // because a failure on one releases both. `Render` depends on this when it looks at the first
    // target alone.
    HANDLE target[2] = {};
    HANDLE material[2] = {};
    // The device's frame count when the targets were last made or checked; a different count makes
    // `Render` probe them again.
    uint32_t frameCount = 0;
};
SexTargets s_sexTargets;

// Closes each material before the target it was made from. The result is stored back in the slot,
// since `CreateSexTargets` skips slots that are still filled.
void ReleaseSexTargets() {
    for (uint32_t i = 0; i < 2; ++i) {
        s_sexTargets.material[i] = HandleCloseSafe(s_sexTargets.material[i]);
        s_sexTargets.target[i] = HandleCloseSafe(s_sexTargets.target[i]);
    }
}
// A device that cannot draw the targets leaves the cards on their pictures. A refused material or
// settings are the device's answer too, not a fault of the program: the pictures stand in.
void CreateSexTargets() {
    for (uint32_t i = 0; i < 2; ++i) {
        // Targets that already exist are kept, so calling this again does no harm and costs
        // nothing.
        if (s_sexTargets.target[i])
            continue;
        s_sexTargets.target[i] = Sex().TargetCreate();
        if (!s_sexTargets.target[i]) {
            ReleaseSexTargets();
            // If card 0 succeeded and card 1 failed, the device may still have a target bound;
            // this call unbinds it.
            Sex().TargetsDone();
            return;
        }
        s_sexTargets.material[i] = Sex().TargetMaterial(s_sexTargets.target[i]);
        if (!s_sexTargets.material[i]) {
            LogMsg(LOG_ERROR, "UI: the device refused the sex cards' preview material");
            ReleaseSexTargets();
            Sex().TargetsDone();
            return;
        }
    }
    if (!Sex().TargetsDone()) {
        LogMsg(LOG_ERROR, "UI: the device refused its settings after the sex cards' targets");
        ReleaseSexTargets();
    }
}

// Creation parameters and message values are passed as plain `void*`, so the const has to be
// dropped here.
void* Coded(const char16_t* coded) {
    return const_cast<char16_t*>(coded);
}
// Carries a number in the pointer value itself; the receiver casts it back and must not follow it.
void* Word(uintptr_t value) {
    return reinterpret_cast<void*>(value);
}
// The create parameter is the first entry of the record. A missing context is logged and returned
// as null, and the page is still made, so the pages test `m_context` before using it.
CCharCreateContext* ContextOf(void* const* record) {
    auto* context = static_cast<CCharCreateContext*>(record[0]);
    if (!context)
        LogMsg(LOG_ERROR, "UI: a creation page made without its context");
    return context;
}

// Adds a card and its caption; the card select keeps its own reference of the material.
void AddCard(uint32_t cards, uint32_t index, bool enabled, HANDLE material, const Rect2f& tex,
             uint32_t captionFlags, uint32_t caption) {
    // The new card goes to the end of the list, so `index` must equal the number of cards added so
    // far or the caption lands on another card.
    UiCardSelectAdd add{enabled ? 1u : 0u, material, tex};
    FrameSendMsg(cards, CARDSELECT_MSG_ADD, &add, nullptr);
    // The caller's handle is used up here. Pass a handle made for this call or a duplicate, not
    // one that somebody else still owns.
    if (material)
        HandleClose(material);
    UiCardSelectText text{index, captionFlags, cards, TextEncodeId(caption)};
    FrameSendMsg(cards, CARDSELECT_MSG_SET_TEXT, &text, nullptr);
}
// Replaces the page's card select. The old one is destroyed first because both would share one
// child code. Returns 0 on failure, and callers then carry on without cards.
uint32_t NewCards(uint32_t page, const UiCardSelectParams& params) {
    if (const uint32_t old = FrameGetChild(page, CR_PAGE_CHILD_CARDS))
        FrameDestroy(old);
    // The create parameter is not const, so the shared constant is copied first.
    UiCardSelectParams p = params;
    const uint32_t cards =
        FrameCreate(page, CARDS_STYLES, CR_PAGE_CHILD_CARDS, UiCardSelectProc, &p, nullptr);
    if (cards)
        FrameSetTextStyle(cards, CARDS_TEXT_STYLE);
    else
        LogMsg(LOG_ERROR, "UI: the creation cards could not be made");
    return cards;
}

// The show handler the card pages share: the cards fade in again.
class CCardPage : public CUiCtl {
  public:
    void OnShow(bool shown) override {
        if (shown)
            if (const uint32_t cards = FrameGetChild(FrameId(), CR_PAGE_CHILD_CARDS))
                FrameSendMsg(cards, CARDSELECT_MSG_FADE_IN, nullptr, nullptr);
    }

  protected:
    // Set in the derived page's `OnCreate`; null if the page was made without a context.
    CCharCreateContext* m_context = nullptr;
};

// Offers one card per campaign, with the closed ones greyed and disabled. Choosing an open card
// sets the campaign; a closed one brings up the advertisement as a child of this page.
class CChapterPage : public CCardPage {
  public:
    void OnCreate(void* const* record) override {
        m_context = ContextOf(record);
        Build();
    }
    void OnNotify(const FrameNotify* n) override {
        if (!n || n->code != CR_PAGE_CHILD_CARDS || !m_context)
            return;
        if (n->notifyId == CARDSELECT_NOTIFY_SELECT) {
            const auto* note = static_cast<const UiCardSelectNote*>(n->param1);
            // The campaigns are numbered from 1 and the cards from 0, so card 2 becomes campaign 3
            // below.
            if (!note || note->index >= CREATE_CAMPAIGNS)
                return;
            m_context->SetCampaign(note->index + 1);
            if (note->flag)
                FrameNotifyParent(FrameId(), CR_PAGE_NOTIFY_NEXT, nullptr, nullptr);
        } else if (n->notifyId == CARDSELECT_NOTIFY_DISABLED) {
            const uint32_t index = uint32_t(reinterpret_cast<uintptr_t>(n->param1));
            // An advertisement that is already open stays as it is; a second one would claim the
            // same child code.
            if (index >= CREATE_CAMPAIGNS || FrameGetChild(FrameId(), CR_CHAPTER_CHILD_AD))
                return;
            FrameCreate(FrameId(), 0, CR_CHAPTER_CHILD_AD, CrAdvertisementProc, Word(index),
                        u"Advertisement");
            // The page's form is applied again now that it has a new child to place.
            FrameApplyForm(FrameId(), CHAPTER_FORM);
        }
    }

  private:
    // Bit `c` of the access mask opens campaign `c`; bit 0 is not used. The last open campaign
    // wins the selection: mask 0b0110 opens campaigns 1 and 2, `chosen` ends as 1 and the context
    // gets campaign 2. With no bit set `chosen` stays 0.
    void Build() {
        const uint32_t cards = NewCards(FrameId(), CHAPTER_CARDS);
        if (!m_context)
            return;
        const uint32_t mask = m_context->IsPvp() ? Svc().PvpChapterAccess() : Svc().ChapterAccess();
        uint32_t chosen = 0;
        for (uint32_t c = 1; c <= CREATE_CAMPAIGNS; ++c) {
            const bool enabled = (mask >> c) & 1;
            if (enabled)
                chosen = c - 1;
            if (cards)
                AddCard(cards, c - 1, enabled,
                        Svc().CardMaterial(CHAPTER_ART[c - 1], CHAPTER_TEXTURE_FLAGS, !enabled,
                                           CHAPTER_SORT),
                        Rect2f{0, 0, 1, 1}, 0, Svc().ChapterTitle(c));
        }
        if (cards)
            FrameSendMsg(cards, CARDSELECT_MSG_SET_SELECTED, Word(chosen), nullptr);
        // Done even when the cards could not be made, so the context still has a campaign for the
        // pages that follow.
        m_context->SetCampaign(chosen + 1);
    }
};

// Shows the picture for one closed campaign with a text, a link and an OK button. Its create
// parameter is the card index as a number, not the context.
class CAdvertisement : public CUiCtl {
  public:
    void OnCreate(void* const* record) override {
        const uint32_t index = uint32_t(reinterpret_cast<uintptr_t>(record[0]));
        const uint32_t frame = FrameId();
        if (const uint32_t image = FrameCreate(frame, AD_IMAGE_STYLES, CR_AD_CHILD_IMAGE,
                                               CtlImgProc, nullptr, nullptr)) {
            // An index past the campaigns or a failed material leaves the image empty; the button
            // is still made, so the panel can be closed.
            if (HANDLE material =
                    index < CREATE_CAMPAIGNS ? Svc().ImageMaterial(AD_ART[index]) : nullptr) {
                const float uvSize[2] = {AD_U1, 1}, uvPos[2] = {0, 0};
                CtlImgSetImage(image, material, AD_SIZE, uvSize, uvPos);
                HandleClose(material);
            }
        }
        FrameCreate(frame, AD_OK_STYLES, CR_AD_CHILD_OK, UiCtlBtnProc, Coded(TextEncodeId(TEXT_OK)),
                    u"Ok");
        if (const uint32_t soon =
                FrameCreate(frame, AD_TEXT_STYLES, CR_AD_CHILD_COMING_SOON, CtlTextProc,
                            Coded(TextEncodeId(TEXT_COMING_SOON)), u"ComingSoon")) {
            CtlTextSetColor(soon, &WHITE);
            FrameSetTextStyle(soon, AD_TEXT_STYLE);
            FrameSetLayer(soon, 1);
        }
        if (const uint32_t url =
                FrameCreate(frame, 0, CR_AD_CHILD_URL, UiCtlUrlProc, Word(AD_URL_PAGE), u"Url")) {
            FrameSetTextStyle(url, AD_TEXT_STYLE);
            FrameSetLayer(url, 1);
        }
        FrameApplyForm(frame, AD_FORM);
    }
    void OnNotify(const FrameNotify* n) override {
        // Destroying its own frame is the last thing the handler does; nothing may touch the
        // object afterwards.
        if (n && n->code == CR_AD_CHILD_OK && n->notifyId == CTLBTN_NOTIFY_CLICK)
            FrameDestroy(FrameId());
    }
};

// Offers the professions the context allows and describes the current one. A card's index is not a
// profession number, so `m_offered` translates between the two; it is rebuilt together with the
// cards, and the two must stay in step.
class CProfessionPage : public CCardPage {
  public:
    void OnCreate(void* const* record) override {
        m_context = ContextOf(record);
        const uint32_t frame = FrameId();
        if (const uint32_t text = FrameCreate(frame, DESCRIPTION_STYLES, CR_PROFESSION_CHILD_TEXT,
                                              CtlTextProc, nullptr, nullptr))
            FrameAddClass(text, UiCtlTipProc, 0);
        if (const uint32_t name =
                FrameCreate(frame, PROFESSION_NAME_STYLES, CR_PROFESSION_CHILD_NAME, CtlTextProc,
                            nullptr, u"Name")) {
            FrameAddClass(name, UiCtlTipProc, 0);
            FrameSetTextStyle(name, PROFESSION_NAME_TEXT_STYLE);
        }
        Build();
        Texts();
        // Applied once the cards and both texts exist, so that the form finds the children it
        // places.
        FrameApplyForm(frame, PROFESSION_FORM);
        ApplyLanguage(Svc().Language());
        // The creation messages do not go through the common dispatcher; `CrProfessionProc` picks
        // them out and calls `OnCreationNotice`.
        FrameRegisterMsg(frame, CR_MSG_CAMPAIGN);
        FrameRegisterMsg(frame, CR_MSG_PROFESSION);
        FrameRegisterMsg(frame, CR_MSG_SEX);
        FrameRegisterMsg(frame, FRAME_MSG_LANGUAGE);
    }
    void OnLanguage(const FrameMsgLanguage* m) override {
        if (m)
            ApplyLanguage(m->language);
    }
    void OnNotify(const FrameNotify* n) override {
        if (!n || n->code != CR_PAGE_CHILD_CARDS || n->notifyId != CARDSELECT_NOTIFY_SELECT ||
            !m_context)
            return;
        const auto* note = static_cast<const UiCardSelectNote*>(n->param1);
        if (!note)
            return;
        // Guards the translation table: entries from `m_count` on are left over from an earlier
        // build or were not filled.
        if (note->index >= m_count) {
            LogMsg(LOG_ERROR, "UI: profession card %u of %u", unsigned(note->index),
                   unsigned(m_count));
            return;
        }
        // This is a request to the context. The name and description are not touched here; they
        // follow when `CR_MSG_PROFESSION` arrives.
        m_context->RequestProfession(m_offered[note->index]);
        if (note->flag)
            FrameNotifyParent(FrameId(), CR_PAGE_NOTIFY_NEXT, nullptr, nullptr);
    }
    // Wraps the description at half the page's width and centres it above the bottom gap. On an
    // 800 by 600 page a text measured at 300 by 40 is placed at x = (800 - 300) / 2 = 250 and y =
    // 600 - 68 - 40 = 492.
    void OnLayout(const FrameMsgRectChanged* r) override {
        const uint32_t text = FrameGetChild(FrameId(), CR_PROFESSION_CHILD_TEXT);
        if (!text)
            return;
        const Coord2f size = FrameMeasure(text, Coord2f{r->clientSize.x / 2, r->clientSize.y});
        FrameSetRect(
            text,
            Coord2f{(r->clientSize.x - size.x) / 2, r->clientSize.y - DESCRIPTION_TOP - size.y},
            size);
    }
    // A new campaign changes which cards are offered, a new profession changes the texts, and a
    // new sex redoes both.
    void OnCreationNotice(uint32_t msg) {
        if (msg == CR_MSG_SEX || msg == CR_MSG_CAMPAIGN)
            Build();
        if (msg == CR_MSG_SEX || msg == CR_MSG_PROFESSION)
            Texts();
    }
    uint32_t Count() const { return m_count; }
    uint32_t Offered(uint32_t i) const { return i < m_count ? m_offered[i] : 0; }

  private:
    void Build() {
        // Reset before the context is tested, so a page without one offers nothing and turns down
        // any card index.
        m_count = 0;
        if (!m_context)
            return;
        // Campaign 1 gets 8 as the last parameter; any other value, 0 included, gets 10.
        const UiCardSelectParams params = {
            0.3329622f, 1.3f, 0, 0.988989f, 1.0f, m_context->GetCampaign() == 1 ? 8u : 10u};
        const uint32_t cards = NewCards(FrameId(), params);
        for (uint32_t p = 1; p <= CR_PROFESSIONS_OFFERED_MAX; ++p) {
            if (!m_context->IsProfessionAllowed(p))
                continue;
            const uint32_t index = m_count;
            // The table has no gaps. If professions 1, 2 and 5 are allowed it holds {1, 2, 5}, and
            // card 2 stands for profession 5. It is filled even when there are no cards to add to.
            m_offered[m_count++] = p;
            if (!cards)
                continue;
            AddCard(cards, index, true,
                    Svc().CardMaterial(PROFESSIONS[p].art, PROFESSION_TEXTURE_FLAGS, false,
                                       PROFESSION_SORT),
                    PROFESSION_TEX, 1, Svc().ProfessionNameAlt(p));
            // Profession 1 starts out selected; if it is not allowed, no selection is sent.
            if (p == 1)
                FrameSendMsg(cards, CARDSELECT_MSG_SET_SELECTED, Word(index), nullptr);
        }
    }
    // Sets the name and the description, which has the same coded name inserted as its parameter.
    void Texts() {
        if (!m_context)
            return;
        const uint32_t p = m_context->GetProfession();
        const uint32_t frame = FrameId();
        const char16_t* name = TextEncodeId(Svc().ProfessionName(p));
        if (const uint32_t child = FrameGetChild(frame, CR_PROFESSION_CHILD_NAME))
            CtlTextSetCodedText(child, name);
        if (const uint32_t child = FrameGetChild(frame, CR_PROFESSION_CHILD_TEXT))
            CtlTextSetCodedText(child,
                                TextEncode(CrProfessionDescription(p), TEXT_PARAM_CODED1, name, 0));
    }
    // Where the separate name is hidden, the card captions still show the professions' names.
    void ApplyLanguage(uint32_t language) {
        if (const uint32_t child = FrameGetChild(FrameId(), CR_PROFESSION_CHILD_NAME))
            FrameShow(child, CrProfessionNameShown(language));
    }

    // Only the first `m_count` entries are valid. `Build` adds each profession at most once, so
    // the array cannot overflow.
    uint32_t m_offered[CR_PROFESSIONS_OFFERED_MAX] = {};
    uint32_t m_count = 0;
};

// Shows one card per sex, with a live preview where the device allows render targets and a still
// picture otherwise. The previews live as long as the object. The targets are shared file state,
// filled in `OnCreate`, checked and drawn at each draw-begin message while the page is visible,
// and released by the destructor.
class CSexPage : public CCardPage {
  public:
    CSexPage() {
        for (uint32_t sex = 0; sex < 2; ++sex)
            m_preview[sex] = Sex().PreviewCreate();
        Sex().LightAddRef();
    }
    ~CSexPage() {
        for (uint32_t sex = 0; sex < 2; ++sex)
            m_background[sex] = HandleCloseSafe(m_background[sex]);
        ReleaseSexTargets();
        // Balances the reference taken in the constructor.
        Sex().LightRelease();
        for (uint32_t sex = 0; sex < 2; ++sex)
            Sex().PreviewRelease(m_preview[sex]);
    }

    void OnCreate(void* const* record) override {
        m_context = ContextOf(record);
        m_targets = Sex().TargetsSupported();
        if (m_targets) {
            CreateSexTargets();
            // Taken right after the targets are made, so that `Render` does not probe them within
            // the same frame.
            s_sexTargets.frameCount = Sex().FrameCount();
        }
        const uint32_t cards = NewCards(FrameId(), SEX_CARDS);
        for (uint32_t sex = 0; sex < 2; ++sex) {
            HANDLE picture = Svc().CardMaterial(SEX_ART[sex], SEX_TEXTURE_FLAGS, false, SEX_SORT);
            // The background is made from the picture even when the card itself will show the
            // target, because the preview is drawn in front of it.
            if (picture)
                m_background[sex] = Sex().BackgroundModel(picture);
            HANDLE material = picture;
            // The card shows the target, so the picture's handle is no longer needed here.
            if (s_sexTargets.material[sex]) {
                if (picture)
                    HandleClose(picture);
                // `AddCard` closes the handle it gets. A duplicate leaves the shared one to
                // `s_sexTargets`; without it the first card would close the target's material.
                material = HandleDuplicate(s_sexTargets.material[sex]);
            }
            // Without cards nobody takes the handle over, so it is closed on the spot.
            if (cards)
                AddCard(cards, sex, true, material, Rect2f{0, 0, 1, 1}, 0, SEX_CAPTION[sex]);
            else if (material)
                HandleClose(material);
        }
        // Masked to one bit so that the index is 0 or 1, whatever the context holds.
        if (cards && m_context)
            FrameSendMsg(cards, CARDSELECT_MSG_SET_SELECTED, Word(m_context->GetSex() & 1),
                         nullptr);
        // Dresses the previews before the first draw message can ask for them.
        Refresh();
        FrameRegisterMsg(FrameId(), FRAME_MSG_DRAW_BEGIN);
        FrameRegisterMsg(FrameId(), CR_MSG_PROFESSION);
    }
    // Drawing uses the targets and previews the destructor releases, so the draw message is given
    // up first.
    void OnDestroy() override { FrameUnregisterMsg(FrameId(), FRAME_MSG_DRAW_BEGIN); }
    void OnNotify(const FrameNotify* n) override {
        if (!n || n->code != CR_PAGE_CHILD_CARDS || n->notifyId != CARDSELECT_NOTIFY_SELECT ||
            !m_context)
            return;
        const auto* note = static_cast<const UiCardSelectNote*>(n->param1);
        if (!note || note->index >= 2)
            return;
        m_context->SetSex(note->index);
        if (note->flag)
            FrameNotifyParent(FrameId(), CR_PAGE_NOTIFY_NEXT, nullptr, nullptr);
    }
    // A missing, infinite or NaN time counts as 0: the previews are drawn but do not move on.
    void OnDrawBegin(const float* elapsed) override {
        if (m_targets && FrameIsVisible(FrameId()))
            Render(elapsed && std::isfinite(*elapsed) ? *elapsed : 0.0f);
    }
    // A new profession dresses the previews again, each in its sex's look and the campaign's
    // starter outfit; both cards stay choosable.
    void Refresh() {
        if (m_context) {
            // The outfit needs a campaign number from 1. For PvP it comes from the campaign index
            // plus one; otherwise a campaign not yet chosen, 0, counts as 1. The colour of slot 0
            // is used for the whole outfit.
            uint32_t campaign = m_context->GetCampaign();
            if (m_context->IsPvp())
                campaign = m_context->GetCampaignIndex() + 1;
            else if (!campaign)
                campaign = 1;
            for (uint32_t sex = 0; sex < 2; ++sex)
                if (m_preview[sex])
                    Sex().PreviewDress(m_preview[sex], m_context->GetSexAppearance(sex), campaign,
                                       m_context->GetSlotColor(0));
        }
        if (const uint32_t cards = FrameGetChild(FrameId(), CR_PAGE_CHILD_CARDS))
            for (uint32_t sex = 0; sex < 2; ++sex)
                FrameSendMsg(cards, CARDSELECT_MSG_ENABLE, Word(sex), nullptr);
    }

  private:
    // Checks the shared targets, then draws each card: find the preview's anchor, aim the camera
    // at it, collect the models and render them into the card's target.
    void Render(float elapsed) {
        const uint32_t frames = Sex().FrameCount();
        // The count moves with every presented frame; only targets a reset lost are made again.
        if (frames != s_sexTargets.frameCount && !Sex().TargetsLive(2, s_sexTargets.target)) {
            // Losing one target is enough to make both again. The cards still refer to the old
            // materials, so each is then given its new one, or its picture if the device refuses
            // this time.
            ReleaseSexTargets();
            CreateSexTargets();
            if (const uint32_t cards = FrameGetChild(FrameId(), CR_PAGE_CHILD_CARDS))
                for (uint32_t sex = 0; sex < 2; ++sex) {
                    HANDLE material = s_sexTargets.material[sex];
                    if (!material)
                        material =
                            Svc().CardMaterial(SEX_ART[sex], SEX_TEXTURE_FLAGS, false, SEX_SORT);
                    else
                        material = HandleDuplicate(material);
                    // The same ownership as in `AddCard`: the handle made or duplicated above is
                    // closed once the message has been sent.
                    UiCardSelectMaterial m{sex, material};
                    FrameSendMsg(cards, CARDSELECT_MSG_SET_MATERIAL, &m, nullptr);
                    if (material)
                        HandleClose(material);
                }
        }
        s_sexTargets.frameCount = frames;
        // Targets exist for both cards or for neither, so the first one answers for the pair.
        if (!s_sexTargets.target[0])
            return;
        for (uint32_t sex = 0; sex < 2; ++sex) {
            if (!s_sexTargets.target[sex])
                continue;
            CArray<Coord3f> points(4);
            Coord3f t{0, 0, 0};
            if (m_preview[sex]) {
                // The first link point is the anchor. If there is none, `t` stays at the origin,
                // which the test below takes as "no anchor yet".
                Sex().PreviewLinkPoints(m_preview[sex], CR_SEX_LINK_KEY, &points);
                if (points.Count())
                    t = points[0];
            }
            // A preview without its anchor is not drawn: only the card's background is.
            const bool drawn = m_preview[sex] && !(t.x == 0 && t.y == 0 && t.z == 0);
            Coord3f eye, at;
            CrSexCamera(t, &eye, &at);
            CArray<HANDLE> models(16);
            // From here to `RenderCard` the camera stays on the transform stacks, so do not leave
            // the loop body or skip the second call between the two.
            Sex().PreviewModels(m_preview[sex], eye, at, drawn, elapsed, &models);
            // Added after the preview's models, and added even if the preview gave none.
            if (m_background[sex])
                models.Add(m_background[sex]);
            Sex().RenderCard(s_sexTargets.target[sex], models.Count(), models.Ptr());
        }
    }

    UiCharModel* m_preview[2] = {};
    HANDLE m_background[2] = {};
    // Whether the device can have targets at all, asked once in `OnCreate`. It stays true when
    // making them fails, so `Render` checks the targets themselves as well.
    bool m_targets = false;
};

// Holds the label and the name entry, and tells the context after each change whether the name is
// valid. The text itself stays in the entry; `CrNameProc` forwards requests for it.
class CNamePage : public CUiCtl {
  public:
    void OnCreate(void* const* record) override {
        m_context = ContextOf(record);
        const uint32_t frame = FrameId();
        if (const uint32_t label =
                FrameCreate(frame, NAME_CHILD_STYLES, CR_NAME_CHILD_LABEL, CtlTextProc,
                            Coded(TextEncodeId(TEXT_NAME_LABEL)), nullptr)) {
            FrameSetTextStyle(label, NAME_LABEL_TEXT_STYLE);
            CtlTextSetColor(label, &LABEL_COLOR);
        }
        // Passed by address as the create parameter; being static, it remains in place after
        // `OnCreate` returns.
        static const uint32_t s_creator = NAME_CREATOR_CHARACTER;
        if (const uint32_t edit =
                FrameCreate(frame, NAME_CHILD_STYLES, CR_NAME_CHILD_EDIT, UiNameCreatorProc,
                            const_cast<uint32_t*>(&s_creator), nullptr))
            FrameSetFocus(edit);
    }
    void OnNotify(const FrameNotify* n) override {
        if (!n || n->code != CR_NAME_CHILD_EDIT || n->notifyId != NAMECREATOR_NOTIFY_CHANGED)
            return;
        Svc().PlaySound(SOUND_NAME_CHANGED);
        // Stays 0 if the entry is missing or does not answer, so the name then counts as not
        // valid.
        uint32_t valid = 0;
        if (const uint32_t edit = FrameGetChild(FrameId(), CR_NAME_CHILD_EDIT))
            FrameSendMsg(edit, NAMECREATOR_MSG_IS_VALID, nullptr, &valid);
        if (m_context)
            m_context->SetNameValid(valid != 0);
    }
    void OnLayout(const FrameMsgRectChanged* r) override {
        // Starts as the whole client area; `Place` takes the label and the gap off it and leaves
        // the rest to the entry.
        Rect2f margins{0, 0, r->clientSize.x, r->clientSize.y};
        Place(&margins, nullptr);
    }
    // Asks for the wider child's width and both heights plus the gap: a label of 120 by 20 and an
    // entry of 200 by 30 give 200 by 54. A missing child counts as zero size, but the gap is still
    // added.
    void OnMeasure(const FrameMsgMeasure* m) override {
        const uint32_t frame = FrameId();
        Coord2f label{}, edit{};
        if (const uint32_t child = FrameGetChild(frame, CR_NAME_CHILD_LABEL))
            label = FrameMeasure(child, Coord2f{m->w, m->h});
        if (const uint32_t child = FrameGetChild(frame, CR_NAME_CHILD_EDIT))
            edit = FrameMeasure(child, Coord2f{m->w, m->h});
        *m->result = Coord2f{std::max(label.x, edit.x), label.y + NAME_GAP + edit.y};
    }

  private:
    // The order matters: the label takes its strip from the margins, the gap is cut from the same
    // side, and the entry is laid out in what remains.
    void Place(Rect2f* margins, Coord2f* used) {
        const uint32_t frame = FrameId();
        if (const uint32_t label = FrameGetChild(frame, CR_NAME_CHILD_LABEL))
            FrameLayoutInMargins(label, PLACE_LABEL, margins, nullptr);
        FrameMarginsShrink(NAME_GAP, PLACE_LABEL, margins);
        if (const uint32_t edit = FrameGetChild(frame, CR_NAME_CHILD_EDIT))
            FrameLayoutInMargins(edit, PLACE_EDIT, margins, nullptr);
        (void)used;
    }

    CCharCreateContext* m_context = nullptr;
};

// A fixed text and picture that need no context, so the create parameter is ignored. If the
// picture cannot be made, the text is still shown.
class CCameraHelp : public CUiCtl {
  public:
    void OnCreate(void* const*) override {
        const uint32_t frame = FrameId();
        if (const uint32_t text =
                FrameCreate(frame, HELP_TEXT_STYLES, CR_HELP_CHILD_TEXT, CtlTextProc,
                            Coded(TextEncodeId(TEXT_HELP)), u"TxtHelp")) {
            CtlTextSetColor(text, &WHITE);
            CtlTextSetEffects(text, EFFECT_SHADOW);
        }
        if (const uint32_t image =
                FrameCreate(frame, 0, CR_HELP_CHILD_IMAGE, CtlImgProc, nullptr, u"ImgHelp")) {
            if (HANDLE material = Svc().ImageMaterial(HELP_ART)) {
                const float uvSize[2] = {1, 1}, uvPos[2] = {0, 0};
                CtlImgSetImage(image, material, HELP_SIZE, uvSize, uvPos);
                HandleClose(material);
            }
        }
        FrameApplyForm(frame, HELP_FORM);
    }
};

} // namespace crpages
} // namespace

// Any number not listed here hides the separate name, so a new language is hidden until it is
// added.
bool CrProfessionNameShown(uint32_t language) {
    return language == 1 || language == 6 || language == 7 || language == 8;
}
// Gives 0 both for a number past the table and for profession 0, whose row is empty;
// `CrProfessionDescription` does the same.
uint32_t CrProfessionArt(uint32_t profession) {
    return profession <= CR_PROFESSIONS_OFFERED_MAX ? crpages::PROFESSIONS[profession].art : 0;
}
uint32_t CrProfessionDescription(uint32_t profession) {
    return profession <= CR_PROFESSIONS_OFFERED_MAX ? crpages::PROFESSIONS[profession].description
                                                    : 0;
}

// Places the eye off the anchor along y and slightly higher in z than the point it looks at. For
// an anchor at (0, 0, -50) the eye is at (0, 67.06707, -48.598598) and looks at (0, 0,
// -49.299299).
void CrSexCamera(const Coord3f& t, Coord3f* eye, Coord3f* at) {
    using namespace crpages;
    *eye = Coord3f{t.x, t.y + SEX_EYE_UP, t.z + SEX_EYE_RISE};
    *at = Coord3f{t.x, t.y, t.z + SEX_AT_RISE};
}
const CrSexProcs& CrSexDefaults() {
    return crpages::s_sexDefaults;
}
// Keeps the pointer, not a copy. Swap records while no sex page exists: previews, targets and the
// light reference made through one record would otherwise be released through the other.
void CrSexInstall(const CrSexProcs* procs) {
    crpages::s_sexProcs = procs ? procs : &crpages::s_sexDefaults;
}

const CrPagesProcs& CrPagesDefaults() {
    return crpages::s_defaults;
}
void CrPagesInstall(const CrPagesProcs* procs) {
    crpages::s_procs = procs ? procs : &crpages::s_defaults;
}

int CrChapterProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return UiCtlProc<crpages::CChapterPage>(hdr, p1, p2);
}
int CrAdvertisementProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return UiCtlProc<crpages::CAdvertisement>(hdr, p1, p2);
}
int CrProfessionProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using crpages::CProfessionPage;
    switch (hdr->msgId) {
    case CR_MSG_CAMPAIGN:
    case CR_MSG_PROFESSION:
    case CR_MSG_SEX:
        // The message may arrive while the frame has no instance; it is then dropped.
        if (hdr->param && *hdr->param)
            static_cast<CProfessionPage*>(CUiCtl::GetInstance(hdr))->OnCreationNotice(hdr->msgId);
        return 0;
    default:
        return UiCtlProc<CProfessionPage>(hdr, p1, p2);
    }
}
int CrSexProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using crpages::CSexPage;
    // Handled here because the common dispatcher has no handler of its own for the creation
    // messages.
    if (hdr->msgId == CR_MSG_PROFESSION) {
        if (hdr->param && *hdr->param)
            static_cast<CSexPage*>(CUiCtl::GetInstance(hdr))->Refresh();
        return 0;
    }
    return UiCtlProc<CSexPage>(hdr, p1, p2);
}
int CrNameProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using crpages::CNamePage;
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS) {
        // Names the panel procedure as the base class, so the page is drawn and behaves as a
        // panel; `CrCameraHelpProc` does the same.
        static_cast<FrameBaseQuery*>(p1)->baseProc = UiArtPanelProc;
        return 0;
    }
    // Passes the request on to the entry with the caller's own parameters, so the owner can ask
    // the page for the name without knowing its children. Returns 0 and leaves the parameters
    // untouched when there is no instance or no entry.
    if (hdr->msgId == NAMECREATOR_MSG_GET_TEXT) {
        if (hdr->param && *hdr->param) {
            const uint32_t edit =
                FrameGetChild(CUiCtl::GetInstance(hdr)->FrameId(), CR_NAME_CHILD_EDIT);
            if (edit)
                return FrameSendMsg(edit, NAMECREATOR_MSG_GET_TEXT, p1, p2);
        }
        return 0;
    }
    return UiCtlProc<CNamePage>(hdr, p1, p2);
}
int CrCameraHelpProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS) {
        static_cast<FrameBaseQuery*>(p1)->baseProc = UiArtPanelProc;
        return 0;
    }
    return UiCtlProc<crpages::CCameraHelp>(hdr, p1, p2);
}
