// Where a model stands (position, forward, up, scale) and the orientation rows every consumer
// derives from it; the stack of model views that tells the animation where the camera looks
// (billboards, detail, impostors); the wind and the global switches used around special
// renders.
#pragma once

#include "base/rtl/math.h"

#include <cstdint>

constexpr unsigned MODEL_VIEW_ABUSE = 10;

enum : uint32_t {
    MODEL_FLAG_ORIENTED = 0x20000,
};

struct ModelPlacement {
    Coord3f position = {0, 0, 0};
    Coord3f forward = {0, 1, 0};
    Coord3f up = {0, 0, -1};
    float scale = 1.0f;
};

void ModelSetPositionOnly(ModelPlacement* p, uint32_t* modelFlags, const Coord3f& position);
void ModelSetPosition(ModelPlacement* p, uint32_t* modelFlags, const Coord3f& position,
                      const Coord3f& forward);
int ModelSetPositionAndUp(ModelPlacement* p, uint32_t* modelFlags, const Coord3f& position,
                          const Coord3f& forward, const Coord3f& up);
void ModelSetScale(ModelPlacement* p, uint32_t* modelFlags, float scale);
// The orientation rows with the 3 x 3 part times scale.
void ModelMakeOrientationMatrix(const Coord3f& position, const Coord3f& forward, const Coord3f& up,
                                float scale, float rows[3][4]);

struct ModelView {
    Coord3f camera;
    float billboardFull[3][4];
    float billboardUpright[3][4];
};

void ModelViewSet(float px, float py, float pz, float dx, float dy, float dz);
void ModelViewPush();
void ModelViewPop();
const ModelView& ModelViewTop();
unsigned ModelViewCount();
void ModelViewReset();

int ModelDisableImpostors(int on);
bool ModelImpostorsDisabled();
void ModelSetForceFullLod(int on);
bool ModelFullLodForced();
void ModelToggleDebugDisplay();
bool ModelDebugDisplay();
void ModelSetWind(const Coord3f& wind);
const Coord3f& ModelGetWind();
