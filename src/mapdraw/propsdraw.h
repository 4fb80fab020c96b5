// The model layer behind the placed props' models and how they look.
#pragma once

#include "base/rtl/handle.h"

#include <vector>

struct PropModelLooks;
struct PropModelServices;

void InstallPropModelServices();
void ResetPropModelServices();
const PropModelServices& PropModelDraw();
const PropModelLooks& PropModelLooksDraw();

// The models made for one map's props, in the order they were made.
struct PropsDrawing {
    std::vector<HANDLE> models;
};
// Closes the models and deletes the drawing; the map's drawing record calls it when the props
// go.
void PropsDrawRelease(PropsDrawing* drawing);
