// The pre-game scene's record, shared by the scene and the screens it hosts.
#pragma once

#include "engine/services/spring.h"
#include "qv/ui/uipregame.h"

#include <vector>

// One character of the account; the preview is null until it is made.
struct PregameSlot {
    UiCharModel* preview = nullptr;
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
    Coord3f standPosition{}, standDirection{};
    uint32_t selectedSlot = PREGAME_NONE;
    uint32_t savedSelection = PREGAME_NONE;
    std::vector<PregameSlot> slots;
    uint32_t createSlot = PREGAME_NONE;
    CArray<HANDLE> drawList{64};
    CArray<HANDLE> mirrorList{64};
    HANDLE rimLight = nullptr, fillLight = nullptr;
    HANDLE previewZone = nullptr;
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
