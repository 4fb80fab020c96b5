// The archive writer's expansions of downloaded files, by file type: textures by the renderer's
// image front, models by the model layer, maps and terrain tiles by the map front. A file whose
// expansion fails is not stored; the file client fetches it again.
#pragma once

#include "net/filecli/fcarchive.h"

// The procedures the assembly installs with FcArchiveSetBloatProcs.
const FcBloatProcs* MainBloatProcs();
