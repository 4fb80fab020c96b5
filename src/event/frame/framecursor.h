// The mouse cursor: a 32 x 32 texture with a hot spot. Six system cursors serve the non-client
// borders; any frame may carry a cursor of its own, shown while the mouse is over it. The
// device shows the cursor in hardware when it can, else it is drawn as a model after the
// interface. The part also keeps the floating drag frame under the cursor.
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/math.h"
#include "event/frame/frame.h"
#include "event/frame/frameapi.h"

#include <cstdint>

struct Frame;
struct EventMousePayload;

constexpr uint32_t FRAME_CURSOR_SIZE = 32;
// Texture format and creation flags of cursor textures.
constexpr uint32_t FRAME_GR_FORMAT_DXT1 = 15;
constexpr uint32_t FRAME_CURSOR_TEXTURE_FLAGS = 0x44;
// The display flag that says the device can show a hardware cursor.
constexpr uint32_t FRAME_DISPLAY_HW_CURSOR = 0x40;

struct FrameCursorArt {
    Coord2u hot; // texels from the texture's top-left
    HANDLE material;
    HANDLE texture;
    bool dirty; // the hardware cursor must be set again
};

// Installs the part into the frame seams.
void FrameCursorInstall();

void IFrameCursorInit(Frame* frame);
void IFrameCursorFree(Frame* frame);
void IFrameCursorActivate(Frame* frame);
void IFrameCursorSetSystem(uint32_t cursor);
void IFrameCursorSetArt(FrameCursorArt* art, HANDLE texture, Coord2u hot);
uint32_t IFrameCursorShow(uint32_t show);
void IFrameCursorSetPos(const EventMousePayload* record);
void IFrameCursorUpdate();
void IFrameCursorDraw(float renderElapsed);
void IFrameCursorRebuildModel();
void IFrameCursorRefresh();

void IFrameCursorSetTexture(Frame* frame, HANDLE texture);
void IFrameCursorSetFile(Frame* frame, const char16_t* filename, const Coord2i* hot);
void IFrameCursorSetSys(Frame* frame, uint32_t cursor);
void IFrameCursorSetSysArt(uint32_t cursor, const char16_t* filename, Coord2i hot);
void IFrameCursorClear(Frame* frame);

// The floating drag frame: a popup under the root that follows the cursor, never hit.
uint32_t FrameDragFrameCreate(uint32_t styles, FrameProc proc, void* param, Coord2f size,
                              Coord2f offset);
void FrameDragFrameClose();
void IFrameDragFrameClose();
bool IFrameIsDragFrame(const Frame* frame);

// What tests look at.
const FrameCursorArt* IFrameCursorActiveArt();
const FrameCursorArt* IFrameCursorSysArt(uint32_t cursor);
const FrameCursorArt* IFrameCursorFrameArt(const Frame* frame);
bool IFrameCursorIsSoftware();
int32_t IFrameCursorShowCount();

// The built-in arrow as DXT1 blocks (64 blocks of 8 bytes).
void IFrameCursorArrowDxt1(uint8_t out[512]);

// The neutral renderer's textures: host-memory ARGB pictures behind handles, so that a
// program without a renderer still shows its cursors through the window.
HANDLE IFrameHostTextureCreate(uint32_t format, unsigned width, unsigned height, uint32_t flags,
                               const void* data);
bool IFrameHostTextureCopy(HANDLE dst, HANDLE src, uint32_t flags);
HANDLE IFrameHostTextureClone(HANDLE src);
void IFrameHostTextureRelease(HANDLE texture);
// Copies the source rect to dstPos, cut to both pictures; false for another kind of texture.
bool IFrameHostTextureBlt(HANDLE dst, Coord2u dstPos, HANDLE src, const Rect2u& srcRect,
                          uint32_t value, uint32_t flags);
// The picture of a host texture (null for another kind of texture).
const uint32_t* IFrameHostTexturePixels(HANDLE texture, unsigned* width, unsigned* height);
// The neutral device cursor: the picture goes to the window; no texture hides the cursor.
void IFrameHostSetCursor(HANDLE device, HANDLE texture, Coord2u hot);
