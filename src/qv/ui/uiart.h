// Drawings many windows put on their frames: the selection frame around a highlighted or
// selected item, the title banner, a panel background with fixed client insets and a corner
// marker. All are archive art drawn on a frame's content layers.
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/math.h"

#include <cstdint>

struct FrameModel;
struct FrameMsgHdr;

// Nothing, and no model, when neither flag is set; the model (when asked for) is the caller's.
void UiArtSetSelectionFrame(uint32_t frameId, const Rect2f& rect, unsigned layer, bool selected,
                            bool highlighted, FrameModel** outModel);
// The banner over {0, 0, width, 64}.
void UiArtSetBanner(uint32_t frameId, float width, unsigned layer);

// A one-layer material of an archive picture, greyed (the locked look) when asked; null when
// the picture cannot be read.
HANDLE UiArtPictureMaterial(uint32_t fileId, uint32_t textureFlags, bool grey, uint32_t texOp,
                            uint32_t materialFlags, uint32_t sort);

// Frame class procedures.
int UiArtPanelProc(const FrameMsgHdr* hdr, void* p1, void* p2);
int UiArtMarkerProc(const FrameMsgHdr* hdr, void* p1, void* p2);
