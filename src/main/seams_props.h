// The model layer behind the props expansion: the collision outlines of model files.
#pragma once

struct PropBloatServices;

void InstallPropBloatServices();
// The record installed, for tests.
const PropBloatServices& PropBloatSeam();
void ResetPropBloatServices();
