// The agent views and the map behind the calls of the character, cinematic and gadget clients.
#pragma once

struct CharCliViewProcs;
struct CinematicCliWorldProcs;
struct GadgetCliWorldProcs;

// The character client's calls: the agent views' character-data record with the views'
// creation, removal, action queue, gadget triggers and targets added.
void InstallCharViewServices();
void ResetCharViewServices();
const CharCliViewProcs* MainCharCliViews();

// The cinematic client's calls into the agent views and the map's terrain.
void InstallCinematicViewServices();
void ResetCinematicViewServices();
const CinematicCliWorldProcs* MainCinematicWorld();

// The gadget client's calls: the gadget views' record with the map's props added.
void InstallGadgetViewServices();
void ResetGadgetViewServices();
const GadgetCliWorldProcs* MainGadgetWorld();

// The world map's footprints: the own character's trail kept by the agent views.
void InstallMapViewServices();
void ResetMapViewServices();
