// The map and the agent views behind the calls of the layers below them: the client services'
// environment effects, path check and music themes, the sound system's occlusion questions and
// the map's ambient sound mixers.
#pragma once

struct MapSoundServices;
struct SndMapProcs;
struct SvcWorldProcs;

void InstallSvcWorldServices();
void ResetSvcWorldServices();
const SvcWorldProcs* MainSvcWorld();

void InstallSoundMapServices();
void ResetSoundMapServices();
const SndMapProcs* MainSndMap();
const MapSoundServices* MainMapSound();
