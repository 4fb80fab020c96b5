// Two painting jobs that share the composite texture cache: a guild's tabard (or a plain team
// colour) painted into an emblem texture, and the icon textures of items shown in windows,
// tinted by the item's dye.
#pragma once

#include "gr/texture.h"

#include <cstdint>

constexpr uint32_t COMPOSITE_TRIM_STYLES = 13; // styles 1..13; 0 is no trim
constexpr uint32_t COMPOSITE_TEAM_COLORS = 7;  // team colour ids 1..7; 0 is none

// Archive files shown for a model without an icon of its own.
constexpr uint32_t COMPOSITE_ICON_FALLBACK_FILE = 54560;
constexpr uint32_t COMPOSITE_ICON_FALLBACK_MASK_FILE = 54561;

// A guild's cape design, as the guild service or the tabard editor supplies it.
struct CompositeTabard {
    uint32_t backgroundColor; // packed guild colours: colour id high nibble, brightness low
    uint32_t patternColor;
    uint32_t emblemColor;
    uint32_t cloth; // index of the cloth and trim pair
    uint32_t pattern;
    uint32_t emblem;
    uint32_t trimStyle; // 0..COMPOSITE_TRIM_STYLES
};
static_assert(sizeof(CompositeTabard) == 7 * sizeof(uint32_t));

// Paints a tabard (optional) or a team colour (0 for none) into a modifiable texture of the
// emblem texture's size. False, with the reason logged and nothing painted, when neither is
// given or the cloth has no file; a trim style out of range is logged and left off.
bool CompositeApplyTabard(HGrTexture texture, uint32_t resolution, const CompositeTabard* tabard,
                          uint32_t teamColorId);
// An empty modifiable texture for a tabard to be painted into.
HGrTexture CompositeCreateTabardTexture(uint32_t resolution);

// The icon texture of an item, tinted by its dye; null (logged) for an item the item service
// does not hold.
HGrTexture CompositeLoadItemUiTexture(uint32_t itemId);
// The icon of a model file, or of an item composite's geometry when the flags hold
// ITEM_FLAG_COMPOSITE; the dye, when given, is of the second encoding. Null (logged) for a
// composite without an id.
HGrTexture CompositeLoadFileUiTexture(uint32_t fileId, uint32_t itemFlags);
HGrTexture CompositeLoadFileUiTextureEx(uint32_t fileId, uint32_t itemFlags, uint32_t dye,
                                        uint32_t dyeExtra);
// Null (logged) for file id 0.
HGrTexture CompositeLoadUiTexture(uint32_t fileId);
