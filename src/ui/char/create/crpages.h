// Pages of character creation: the campaign cards (with the advertisement of a campaign the
// account lacks), the profession cards, the sex cards, the name entry and the camera help. Each
// takes the creation context as its create parameter and edits it; a chosen card with the activate
// flag asks the creation root for the next state (notification 6).
#pragma once

#include "base/rtl/handle.h"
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
// The sex page shows each sex's card picture; the live previews are not drawn yet.
int CrSexProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int CrNameProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int CrCameraHelpProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// Whether the profession page shows the separate profession name for a language.
bool CrProfessionNameShown(uint32_t language);
// The card picture and description text of profession 1..10; 0 for others.
uint32_t CrProfessionArt(uint32_t profession);
uint32_t CrProfessionDescription(uint32_t profession);

// What the pages call. The defaults call the real services; the campaign access has no owner
// yet and reads as none (logged once). Tests install recording records; null puts them back.
// Only tests install their own. The default, `s_defaults` in `crpages.cpp`, calls the real
// services.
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
