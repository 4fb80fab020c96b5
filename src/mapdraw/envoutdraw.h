// The renderer's fog and haze, the screen effect and the models' wind from what the map's
// environment keeps of its results: given after each update of the map, put to rest when the
// environment goes.
#pragma once

struct EnvOutputDrawing;
struct MapEnvironment;

// Gives what the environment's last update changed (the base fog and haze of EnvInit first, at
// the first look); nothing when it has not been updated since. Null does nothing.
void EnvOutputDraw(MapEnvironment* env);
// The map's drawing record's release: no fog, no haze and the screen effect at rest, then the
// drawing (null when nothing was drawn) goes.
void EnvOutputDrawRelease(EnvOutputDrawing* drawing);
