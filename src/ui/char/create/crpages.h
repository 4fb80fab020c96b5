// Pages of character creation: the campaign cards (with the advertisement of a campaign the
// account lacks), the profession cards, the sex cards, the name entry and the camera help. Each
// takes the creation context as its create parameter and edits it; a chosen card with the activate
// flag asks the creation root for the next state (notification 6).
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/math.h"
#include "event/frame/frame.h"

#include <cstdint>

constexpr uint32_t CR_PAGE_NOTIFY_NEXT = 6;

// Child codes of the pages.
enum : uint32_t {
    CR_PAGE_CHILD_CARDS = 0,      // campaign and profession pages
    CR_CHAPTER_CHILD_AD = 1,      // the campaign page's advertisement
    CR_PROFESSION_CHILD_TEXT = 1, // the description
    CR_PROFESSION_CHILD_NAME = 2, // the separate profession name
    CR_NAME_CHILD_LABEL = 0,
    CR_NAME_CHILD_EDIT = 1,
    CR_HELP_CHILD_TEXT = 0,
    CR_HELP_CHILD_IMAGE = 1,
    CR_AD_CHILD_COMING_SOON = 0,
    CR_AD_CHILD_IMAGE = 1,
    CR_AD_CHILD_OK = 2,
    CR_AD_CHILD_URL = 3,
};

constexpr uint32_t CR_PROFESSIONS_OFFERED_MAX = 10;

int CrChapterProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int CrAdvertisementProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int CrProfessionProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// The sex page: a card per sex showing a live preview of the character in that sex, drawn each
// frame into a texture of its own where the device can; else the card's picture.
int CrSexProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int CrNameProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int CrCameraHelpProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// Whether the profession page shows the separate profession name for a language.
bool CrProfessionNameShown(uint32_t language);
// The card picture and description text of profession 1..10; 0 for others.
uint32_t CrProfessionArt(uint32_t profession);
uint32_t CrProfessionDescription(uint32_t profession);

// What the pages call. The defaults call the real services; tests install recording records;
// null puts them back.
// Only tests install their own. The default is `s_defaults` in `crpages.cpp`.
struct CrPagesProcs {
    uint32_t (*ChapterAccess)();
    uint32_t (*PvpChapterAccess)();
    // A one-layer card material of an archive picture, greyed when asked; null on failure.
    HANDLE (*CardMaterial)(uint32_t fileId, uint32_t textureFlags, bool grey, uint32_t sort);
    // The picture of an image child: a one-layer material; null on failure.
    HANDLE (*ImageMaterial)(uint32_t fileId);
    void (*PlaySound)(uint32_t fileId);
    uint32_t (*ChapterTitle)(uint32_t chapter);
    uint32_t (*ProfessionName)(uint32_t profession);
    uint32_t (*ProfessionNameAlt)(uint32_t profession);
    uint32_t (*Language)();
};
const CrPagesProcs& CrPagesDefaults();
void CrPagesInstall(const CrPagesProcs* procs);

struct UiCharModel;
constexpr Coord2u CR_SEX_TARGET_DIMS = {256, 512};
constexpr uint32_t CR_SEX_LINK_KEY = 36543; // the link point the preview's camera aims at
// The sex page's previews and the device they are drawn with. The defaults are the character
// previews and the renderer; tests install recorders; null puts them back.
// Only tests install their own. The default, `s_sexDefaults` in `crpages.cpp`, calls the real
// services.
struct CrSexProcs {
    // Whether the device can draw into textures.
    bool (*TargetsSupported)();
    // A target of CR_SEX_TARGET_DIMS drawn into once; null when the device cannot draw into it.
    HANDLE (*TargetCreate)();
    // The target's card material; null when the device refuses it.
    HANDLE (*TargetMaterial)(HANDLE target);
    // Back to the back buffer; false when the device no longer accepts its settings.
    bool (*TargetsDone)();
    // Presented frames; after a change the targets are checked.
    uint32_t (*FrameCount)();
    // Whether the device still draws into each target (a reset loses them).
    bool (*TargetsLive)(uint32_t count, const HANDLE* targets);
    // A quad over -1..1 with the material, drawn flat over the whole card.
    HANDLE (*BackgroundModel)(HANDLE material);
    UiCharModel* (*PreviewCreate)();
    void (*PreviewRelease)(UiCharModel* preview);
    void (*PreviewDress)(UiCharModel* preview, uint32_t appearance, uint32_t campaign,
                         uint32_t color);
    void (*PreviewLinkPoints)(UiCharModel* preview, uint32_t key, CArray<Coord3f>* positions);
    void (*LightAddRef)();
    void (*LightRelease)();
    // Sets the camera, advances the preview and appends its models bound to the camera and lit
    // by the shared light (none when `drawn` is false); the camera stays until RenderCard.
    void (*PreviewModels)(UiCharModel* preview, const Coord3f& eye, const Coord3f& at, bool drawn,
                          float elapsed, CArray<HANDLE>* models);
    // Draws the models into the target cleared to 0 and goes back to the back buffer.
    void (*RenderCard)(HANDLE target, uint32_t count, const HANDLE* models);
};
const CrSexProcs& CrSexDefaults();
void CrSexInstall(const CrSexProcs* procs);
// The camera of a preview whose anchor link point is at t.
void CrSexCamera(const Coord3f& t, Coord3f* eye, Coord3f* at);
