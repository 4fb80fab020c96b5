// The model layer behind the props: the collision outlines of model files for the expansion,
// and the placed props' models.
#pragma once

struct PropBloatServices;
struct PropModelLooks;
struct PropModelServices;

void InstallPropBloatServices();
// The record installed, for tests.
const PropBloatServices& PropBloatSeam();
void ResetPropBloatServices();

// The placed props' models and how they look.
void InstallPropModelServices();
void ResetPropModelServices();
const PropModelServices& PropModelSeam();
const PropModelLooks& PropModelLooksSeam();
