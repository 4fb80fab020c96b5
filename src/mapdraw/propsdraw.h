// The model layer behind the placed props' models and how they look.
#pragma once

struct PropModelLooks;
struct PropModelServices;

void InstallPropModelServices();
void ResetPropModelServices();
const PropModelServices& PropModelDraw();
const PropModelLooks& PropModelLooksDraw();
