// How characters look and how colours are encoded: appearance choices per profession, sex and
// chapter, per-profession body constants, hair and skin colour lists, team and guild colours,
// item dye colours and their mixing, the composite texture lists of player models, costumes
// and a few character rules. Out of range, lookups answer 0, null or the neutral colour.
#pragma once

#include "const/const.h"

#include <cstdint>

constexpr uint32_t CHAR_APPEARANCES = 8;
constexpr uint32_t CHAR_APPEARANCE_SEXES = 2;
constexpr uint32_t CHAR_APPEARANCE_CHAPTERS = 3;
constexpr uint32_t CHAR_COLOR_RACES = 4;
enum : uint32_t {
    CHAR_APPEARANCE_FACE = 0,
    CHAR_APPEARANCE_HAIR_COLOR = 1,
    CHAR_APPEARANCE_HAIR_STYLE = 2,
    CHAR_APPEARANCE_SKIN_COLOR = 7,
};
constexpr uint32_t COLOR_COUNT_GUILD = 16;
constexpr uint32_t COLOR_COUNT_GUILD_BRIGHTNESS = 16;
constexpr uint32_t COLOR_COUNT_TEAM = 7;
constexpr uint32_t ITEM_COLOR_IDENTITY = 0xE038;
constexpr uint32_t ITEM_CLASS_DYE_MIX = 0x20000000;
constexpr uint32_t COMPOSITE_BLIT_IDS = 6;
constexpr uint32_t COMPOSITE_COMPONENTS = 8;
constexpr uint32_t COMPOSITE_PART_TYPES = 20;
constexpr uint32_t COSTUME_BODY_COUNT = 23;
constexpr uint32_t COSTUME_HAT_COUNT = 59;
constexpr uint32_t COSTUME_PROFESSIONS = 10; // indexed by profession - 1
constexpr uint32_t COSTUME_AURA_NONE = 44;

// Offset, scale, hue (radians), saturation, lightness; neutral (0, 1, 0, 1, 1).
struct ColorAdjust {
    float offset;
    float scale;
    float hue;
    float saturation;
    float lightness;
};
static_assert(sizeof(ColorAdjust) == 20);
constexpr ColorAdjust COLOR_ADJUST_NEUTRAL = {0, 1, 0, 1, 1};

struct ConstGuildColor {
    uint32_t colorId;    // < COLOR_COUNT_GUILD
    uint32_t brightness; // < COLOR_COUNT_GUILD_BRIGHTNESS
};

// ---------------------------------------------------------------------------------------------
// Appearance

// Choices of an appearance kind in a chapter list (chapter < 3, profession 1..10, sex 0..1).
uint32_t ConstCharGetAppearanceCount(uint32_t kind, uint32_t chapter, uint32_t profession,
                                     uint32_t sex);
// Resolve a choice to its chapter list and index (hair colour, hair style, skin colour). When
// no list holds the choice the index is the choice and *chapter is left as it was.
void ConstCharGetDefaultAppearance(uint32_t choice, uint32_t profession, uint32_t* index,
                                   uint32_t* chapter);
void ConstCharGetAppearanceDefaults(uint32_t choice, uint32_t profession, uint32_t* index,
                                    uint32_t* chapter, uint32_t sex);
void ConstCharResolveAppearance(uint32_t choice, uint32_t profession, uint32_t* index,
                                uint32_t* chapter);
// The choice of entry `index` of a chapter list; chapter 0 gives the index itself.
uint32_t ConstCharMapAppearance(uint32_t index, uint32_t chapter, uint32_t profession);
uint32_t ConstCharMapAppearanceType(uint32_t index, uint32_t chapter, uint32_t profession,
                                    uint32_t sex);
uint32_t ConstCharMapAppearanceKind(uint32_t index, uint32_t chapter, uint32_t profession);
// How many choices a kind has in all (the largest choice any chapter list names, plus one); 0
// for a bad profession or sex.
uint32_t ConstCharGetHairColorCount(uint32_t profession);
uint32_t ConstCharGetHairStyleCount(uint32_t profession, uint32_t sex);
uint32_t ConstCharGetSkinColorCount(uint32_t profession);

uint32_t ConstCharGetHeightDefault(uint32_t profession);
uint32_t ConstCharGetHeightBySex(uint32_t profession, uint32_t sex);
uint32_t ConstCharGetProfessionValue(uint32_t profession);
// Hero id of a mercenary slot 0..7; HEROES out of range.
uint32_t ConstCharGetMercenaryHero(uint32_t slot);
// True for the four-character codes "nonc" and "nonn".
bool ConstCharTestNonTag(uint32_t code);
uint32_t ConstCharGetWeeklyRotationA();
uint32_t ConstCharGetWeeklyRotationB();
// The same at a time in minutes since 2001-01-01.
uint32_t ConstCharGetWeeklyRotationAAt(uint32_t minutes);
uint32_t ConstCharGetWeeklyRotationBAt(uint32_t minutes);

// ---------------------------------------------------------------------------------------------
// Colours

const ConstItemColor5* ConstColorHairGet(uint32_t race, uint32_t sex, uint32_t profession,
                                         uint32_t* count);
const ConstItemColor5* ConstColorSkinGet(uint32_t race, uint32_t sex, uint32_t profession,
                                         uint32_t* count);
uint32_t ConstColorHairGetFlags(uint32_t index);
uint32_t ConstColorSkinGetFlags(uint32_t index);

// Team colour ids 1..7; above 7 count as 7; 0 answers 0, neutral and TEXTSTRS.
uint32_t ConstColorGetTeamPrimary(uint32_t colorId);
uint32_t ConstColorGetTeamSecondary(uint32_t colorId);
ColorAdjust ConstColorGetTeamRecord(uint32_t colorId);
uint32_t ConstColorGetTeamName(uint32_t colorId);

// False (neutral result) out of range.
bool ConstColorGuildGet(const ConstGuildColor& color, ColorAdjust* result);
bool ConstColorGuildGetPacked(uint32_t packed, ColorAdjust* result);
uint8_t ConstColorGuildPack(const ConstGuildColor& color);
ConstGuildColor ConstColorGuildUnpack(uint8_t packed);

bool ConstItemColorIsIdentity(uint32_t packed, uint32_t classFlags);
// False (neutral result) when a dye mix names no dye colour on the material.
bool ConstItemColorUnpack(uint32_t packed, uint32_t classFlags, uint32_t material,
                          ColorAdjust* result);
// The dye offered at a choice index 0..7; 0 beyond.
uint32_t ConstItemColorGetChoice(uint32_t index);
void ConstItemColorDecodeBytes(const ConstItemColor5& color, ColorAdjust* result);
// Blue, green, red.
void ConstItemColorToRgb(const ConstItemColor5& color, uint8_t bgr[3]);
void ConstDecodeRotationScale(int8_t a, int8_t b, int8_t c, float out[3]);

// ---------------------------------------------------------------------------------------------
// Composite textures and costumes

// Where a component goes in a blit texture of a player model: rectangles {x0, y0, x1, y1} in
// full-size texels, four words each, count in words; null with count 0 when none.
const uint32_t* ConstCompositeGetTextures(uint32_t profession, uint32_t sex, uint32_t blitId,
                                          uint32_t component, uint32_t* count);
// COMPOSITE_COMPONENTS for an unknown part type.
uint32_t ConstCompositeGetComponent(uint32_t type);
void ConstCompositeGetDims(uint32_t blitId, uint32_t* width, uint32_t* height);
uint32_t ConstCompositeGetFormat(uint32_t blitId);

// Sets 1..COSTUME_BODY_COUNT, slots 0..3, profession index 0..9 (the profession minus 1).
uint32_t ConstCostumeGetBodyPart(uint32_t set, uint32_t slot, uint32_t professionIndex);
uint32_t ConstCostumeFindBodySet(uint32_t part, uint32_t professionIndex);
uint32_t ConstCostumeGetHat(uint32_t set, uint32_t professionIndex);
uint32_t ConstCostumeFindHatSet(uint32_t part, uint32_t professionIndex);
// COSTUME_AURA_NONE out of range.
uint32_t ConstCostumeGetBodyAura(uint32_t set);
uint32_t ConstCostumeGetHatAura(uint32_t set);
