// The character-select screen's card row: one card per character slot of the account, each
// with a live portrait of the character's preview drawn into a small render target over a
// background picture of the region where the character last was.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/math.h"
#include "event/frame/frame.h"

#include <cstdint>

struct GcCharacter;
struct UiCharModel;

enum : uint32_t {
    UI_CHAR_SELECTOR_CHILD_CARDS = 0,
};

// Class messages.
enum : uint32_t {
    UI_CHAR_SELECTOR_MSG_ADD = 70,          // p1: const UiCharSelectorAdd*
    UI_CHAR_SELECTOR_MSG_CLEAR = 71,        //
    UI_CHAR_SELECTOR_MSG_SELECT = 72,       // p1: name, or null for none
    UI_CHAR_SELECTOR_MSG_GET_SELECTED = 73, // p2: int32_t* (-1: none)
    UI_CHAR_SELECTOR_MSG_DELETED = 74,      // p1: name
    UI_CHAR_SELECTOR_MSG_RENAMED = 75,      // p1: const UiCharSelectorRename*
};
// Notification 7 to the parent: p1 a UiCharSelectorPick.
constexpr uint32_t UI_CHAR_SELECTOR_NOTIFY_PICK = 7;

struct UiCharSelectorAdd {
    const GcCharacter* entry; // null: an empty slot
    UiCharModel* preview;
};
struct UiCharSelectorRename {
    const char16_t* oldName;
    const char16_t* newName;
};
struct UiCharSelectorPick {
    const char16_t* name; // null for an empty slot
    uint32_t activate;
    uint32_t index;
};

constexpr uint32_t UI_CHAR_SELECTOR_TARGETS = 8;
constexpr uint32_t UI_CHAR_SELECTOR_CARD_FRAME = 164398;
constexpr uint32_t UI_CHAR_SELECTOR_REGIONS = 27;
// The region shown when the character's place is unknown.
constexpr uint32_t UI_CHAR_SELECTOR_REGION_UNKNOWN = 7;

// The bottom band: left, middle and right pieces of a row of that width (a piece of no width
// is not drawn).
constexpr float UI_CHAR_SELECTOR_BAND_HEIGHT = 256.0f;
void UiCharSelectorBandPieces(float width, Rect2f pieces[3]);

// The background picture (archive file id) of a character whose summary bytes are these.
uint32_t UiCharSelectorBackground(uint32_t byteCount, const uint8_t* bytes);

// The renderer's sort order for one of the row's material keys: the keys of cards, backgrounds
// and the band lie beyond the renderer's orders, which then picks its own by the shader.
uint32_t UiCharSelectorSortOrder(uint32_t key);

int UiCharSelectorProc(const FrameMsgHdr* hdr, void* p1, void* p2);

// What the row draws with. The defaults are the renderer's; tests install recorders. Null puts
// them back.
// Only tests install their own. The default, `s_gfxDefaults` in `uichselector.cpp`, calls the real
// services.
struct UiCharSelectorGfxProcs {
    // A one-layer material of a picture or a render target; null when none can be made.
    HANDLE(*MaterialOfFile)
    (uint32_t fileId, uint32_t textureFlags, uint32_t texOp, uint32_t flags, uint32_t sort);
    HANDLE (*MaterialOfTexture)(HANDLE texture, uint32_t sort);
    // A quad over -1..1 drawn with the material.
    HANDLE (*CreateQuad)(HANDLE material);
    bool (*RenderTargetsSupported)();
    // A 128 by 128 target rendered into once; null when that fails.
    HANDLE (*CreateRenderTarget)();
    // Draws the background quad and then the models seen from eye toward at into the target.
    void (*RenderCard)(HANDLE target, HANDLE quad, const Coord3f& eye, const Coord3f& at,
                       const CArray<HANDLE>& models);
    void (*Close)(HANDLE handle);
};
void UiCharSelectorGfxInstall(const UiCharSelectorGfxProcs* procs);
