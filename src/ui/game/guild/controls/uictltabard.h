// The guild tabard control: a guild's cape design (or a plain team colour) standing upright,
// centred in its frame at an aspect of 1 to 2. One process-wide cache shares a painted material
// between every control showing the same design, so a design is painted once however many
// controls show it.
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/math.h"
#include "event/frame/frame.h"

#include <cstdint>

struct CompositeTabard;
struct GuildTabard;

// Style bits.
enum : uint32_t {
    UI_TABARD_STYLE_OWN_GUILD = 0x1000, // show the own guild's tabard and follow its changes
    UI_TABARD_STYLE_FULL_RES = 0x2000,  // paint at full resolution
    UI_TABARD_STYLE_OVERLAY = 0x4000,   // add the overlay art
};
constexpr uint32_t UI_TABARD_MSG_SET = 70; // p1: const UiTabardRequest*

// Create parameter (optional) and the record of UI_TABARD_MSG_SET.
struct UiTabardRequest {
    uint32_t teamColorId;
    const CompositeTabard* tabard; // null: the team colour alone
};

// The cache key: {team colour id, flags, the seven words of the design (all 0 without one)}.
enum : uint32_t {
    UI_TABARD_KEY_NO_TABARD = 0x1,
    UI_TABARD_KEY_FULL_RES = 0x2,
    UI_TABARD_KEY_OVERLAY = 0x4,
};
constexpr unsigned UI_TABARD_KEY_WORDS = 9;
struct UiTabardKey {
    uint32_t words[UI_TABARD_KEY_WORDS];
    bool operator==(const UiTabardKey&) const = default;
};
UiTabardKey UiTabardMakeKey(const UiTabardRequest& request, uint32_t frameStyles);

// The rect the tabard is drawn in for a frame of the given size; the size the control asks
// for out of an available one (never more than 64 by 128).
Rect2f UiTabardRect(Coord2f size);
Coord2f UiTabardMeasure(Coord2f available);

// The control, and the outer procedure the windows create it with.
int UiTabardProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int UiTabardCtlProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The cache entry id of a key (0 when none); the references held on an entry (0 for an id not
// in use); the entries alive.
uint32_t UiTabardCacheIdOf(const UiTabardKey& key);
uint32_t UiTabardCacheRefCount(uint32_t tabardId);
uint32_t UiTabardCacheEntries();

// What the control asks the game and the renderer. The defaults are the real services; tests
// install their own.
// Only tests install their own. The default, `s_defaults` in `uictltabard.cpp`, calls the real
// services.
struct UiTabardProcs {
    const GuildTabard* (*GuildGetTabard)(uint32_t guild); // guild 0: the own guild
    HANDLE (*CreateTabardTexture)(uint32_t resolution);
    bool (*ApplyTabard)(HANDLE texture, uint32_t resolution, const CompositeTabard* tabard,
                        uint32_t teamColorId);
    void (*TextureUnpack)(HANDLE texture);
    HANDLE (*TextureLoad)(uint32_t fileId, uint32_t flags); // null when it cannot be
    // A material of the painted texture and the overlay in two passes; null when it cannot be
    // made or the device cannot draw it.
    HANDLE (*MaterialCreatePasses)(HANDLE painted, HANDLE overlay, uint32_t materialFlags);
    // A layered material of count textures.
    HANDLE (*MaterialCreateLayers)(uint32_t count, const HANDLE* textures, uint32_t materialFlags);
    void (*HandleClose)(HANDLE handle);
    HANDLE (*HandleDuplicate)(HANDLE handle);
};
void UiTabardInstall(const UiTabardProcs* procs);
