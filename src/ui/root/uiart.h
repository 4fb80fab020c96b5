// Drawings many windows put on their frames: the selection frame around a highlighted or
// selected item, the title banner, the loading screen's bar, a textured quad, a panel
// background with fixed client insets, a small two-state button and a corner marker. All are
// archive art drawn on a frame's content layers.
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/math.h"

#include <cstdint>

struct FrameModel;
struct FrameModelVertex;
struct FrameMsgHdr;

// Nothing, and no model, when neither flag is set; the model (when asked for) is the caller's.
void UiArtSetSelectionFrame(uint32_t frameId, const Rect2f& rect, unsigned layer, bool selected,
                            bool highlighted, FrameModel** outModel);
// The banner over {0, 0, width, 64}.
void UiArtSetBanner(uint32_t frameId, float width, unsigned layer);

// The loading screen's bar along the rect's edge at y = h: a left cap, a stretched middle and a
// mirrored right cap, as one model on the layer. Nothing when the art cannot be loaded.
void UiArtSetLoadingBar(uint32_t frameId, Coord2f size, unsigned layer);
constexpr unsigned UI_ART_LOADING_BAR_VERTICES = 8;
constexpr unsigned UI_ART_LOADING_BAR_INDICES = 18;
// The bar's vertices for a size: four columns (x = 0, cap, w - cap, w), each its y = h vertex
// then its y = h - 128 vertex.
void UiArtLoadingBarVertices(Coord2f size, FrameModelVertex out[UI_ART_LOADING_BAR_VERTICES]);
extern const uint16_t UI_ART_LOADING_BAR_INDEX_LIST[UI_ART_LOADING_BAR_INDICES];

// A w x h quad at depth 0, corners (0, h), (w, h), (0, 0), (w, 0), with count texture
// coordinate sets (1 to 8), set k spanning uvOffsets[k] .. uvOffsets[k] + uvSizes[k]. The
// geoset is the caller's; null for a count outside 1 to 8 or missing sets.
HANDLE UiArtMakeQuad(Coord2f size, unsigned count, const Coord2f* uvOffsets,
                     const Coord2f* uvSizes);

// A one-layer material of an archive picture, greyed (the locked look) when asked; null when
// the picture cannot be read. `texOp` is the layer's blend, `stageFlags` its stage flags.
HANDLE UiArtPictureMaterial(uint32_t fileId, uint32_t textureFlags, bool grey, uint32_t texOp,
                            uint32_t materialFlags, uint32_t stageFlags);

// Frame class procedures.
int UiArtPanelProc(const FrameMsgHdr* hdr, void* p1, void* p2);
// A 32 x 16 button: image 2 disabled, 1 under the pointer, pushed or checked, else 0.
int UiArtToggleButtonProc(const FrameMsgHdr* hdr, void* p1, void* p2);
int UiArtMarkerProc(const FrameMsgHdr* hdr, void* p1, void* p2);
