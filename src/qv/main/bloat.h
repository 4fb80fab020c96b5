// The archive writer's expansions of downloaded files, by file type: textures by the renderer's
// image front, models by the model layer. Maps and terrain textures belong to the map module;
// until it is built such a file fails its expansion (and is fetched again later) rather than
// being stored in a form nothing can read.
#pragma once

#include "net/filecli/fcarchive.h"

// The procedures the assembly installs with FcArchiveSetBloatProcs.
const FcBloatProcs* MainBloatProcs();
