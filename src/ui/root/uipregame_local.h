// The pre-game scene's record, shared by the scene and the screens it hosts.
#pragma once

#include "spatial/spring.h"
#include "ui/root/uipregame.h"
#include "net/cli/gcaccount.h"
#include "ui/root/uistate.h"

#include <vector>

// One character of the account; the preview is null until it is made.
struct PregameSlot {
    UiCharModel* preview = nullptr;
    char16_t name[21] = {};
};

// A character whose item files are still downloading, with what it will wear.
struct PregameDeferred {
    uint32_t slot;
    PregameCharSummary summary;
};

struct CPregameScene {
    uint32_t frame = 0;
    HANDLE keyLight = nullptr;
    HANDLE mirrorTexture = nullptr; // borrowed
    HANDLE models[PREGAME_SCENE_MODELS] = {};
    SpringDamper1 pitch;
    uint32_t cameraMode = PREGAME_CAMERA_LOGIN;
    Coord3f eye{}, lookAt{};
    SpringDamper2 offset;
    SpringDamper1 distance;
    SpringDamper1 fov;
    float charHeight = 70.0f;
    float refHeights[2] = {70.0f, 70.0f};
    SpringDamper1 yaw;
    float windClock = 0.0f;
    uint32_t charCreation = PREGAME_NONE;
    // Characters face the models' own forward unless the set's stand mark turns them.
    Coord3f standPosition{}, standDirection{0, 1, 0};
    uint32_t selectedSlot = PREGAME_NONE;
    uint32_t savedSelection = PREGAME_NONE;
    std::vector<PregameSlot> slots;
    uint32_t createSlot = PREGAME_NONE;
    std::vector<PregameDeferred> deferred;
    CArray<HANDLE> drawList{64};
    CArray<HANDLE> mirrorList{64};
    HANDLE rimLight = nullptr, fillLight = nullptr;
    HANDLE previewZone = nullptr;
    // The account the last log-in described, handed to the Game frame; its e-mail a terminated
    // copy (the result's name fills its field without a terminator when it has the full length).
    UiAccountLogin loggedIn{};
    char16_t loggedInEmail[GC_ACCOUNT_NAME_CHARS + 1] = {};
};

// The scene while it exists, else null.
CPregameScene* PregameScene();
// The preview that is framed: the selected slot's, else the one being created; null for none.
UiCharModel* PregameShownPreview(const CPregameScene* scene);
// A preview was selected or changed its height: stand scene model 1 on its mark.
void PregameReaim(CPregameScene* scene);
// Aim the look-at offset at the shown character, polling the composites first when asked.
void PregameReframe(CPregameScene* scene, bool pollComposites);
void PregameSetCameraMode(CPregameScene* scene, uint32_t mode);

// The screens the scene hosts, its slots and the characters' equipment.
void PregameOpenCharSelect(CPregameScene* scene);
int PregameScreensMsg(CPregameScene* scene, uint32_t msg, void* param1, void* param2);
void PregameScreensNotify(CPregameScene* scene, const FrameNotify* notify);
void PregameScreensUiMsg(CPregameScene* scene, uint32_t msg, void* param1);
void PregameDeferredTimer(CPregameScene* scene);
// Releases every preview and deferred record (the scene is going).
void PregameScreensFree(CPregameScene* scene);
uint32_t PregameScreenState(const CPregameScene* scene);
// The peers, for the screens' own code.
const PregamePeerProcs& PregamePeer();
const PregameSysProcs& PregameSys();
