// The composite layer's entry points: other subsystems create player and monster composites
// through reference-counted handles, dress and query them, and read the composite catalogue.
// The layer also keeps the controlled player's composite, which calls that take a handle or
// null use when given null.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/math.h"
#include "composite/compbase.h"
#include "composite/compplayer.h"
#include "composite/comptabard.h"

#include <cstdint>

using HComposite = HANDLE;

// The handles' access key.
constexpr uint32_t COMPOSITE_HANDLE_KEY = HANDLE_KEY('c', 'o', 'm', 'p');
// The type of a composite id of 0 or beyond the catalogue.
constexpr uint32_t COMPOSITE_TYPE_NONE = 20;

// Life cycle: the catalogue is loaded at start; the end empties the texture cache and lets go
// of the controlled player. CompositeUpdate (compbase.h) runs the update pass.
void CompositeInit();
void CompositeTerm();

// Creation: a new handle, null when nothing can be made. model (optional) receives a new handle
// to the composite's model, scale (optional) its scale.
HComposite CompositeCreatePlayer(uint32_t creationFlags, uint32_t resolution, uint32_t appearance,
                                 const Coord3f& position, HModel* model, float* scale);
HComposite CompositeCreateMonster(uint32_t modelFileId, uint32_t geometryFileId,
                                  const Coord3f& position, HModel* model, float* scale);
HComposite CompositeCreateMonsterForAgent(uint32_t agentId, uint32_t classId,
                                          const Coord3f& position, HModel* model, float* scale);
// The model of a composite item, not a composite: null (logged) for an item that is unknown or
// not a composite item; a placeholder model when its files do not make one.
HModel CompositeCreateItemModel(uint32_t itemId, const Coord3f& position);
// The item changed: whatever was kept of its model goes. Item models are built afresh for each
// request and none is kept, so there is nothing to drop.
void CompositeForgetItem(uint32_t itemId);

// Calls on a handle do nothing (and answer 0 or null) for a null handle; those marked "or null"
// act on the controlled player instead.
HModel CompositeGetModel(HComposite composite); // a new handle
// Takes a reference on the composite (null clears) and lets go of the previous one.
void CompositeSetPlayer(HComposite composite);
// 0 when the caller must create a new composite (profession, race or sex changed, or not a
// player); or null.
uint32_t CompositeSetAppearance(HComposite composite, uint32_t appearance, float* scale);
void CompositeSetSlotItem(HComposite composite, uint32_t slot, uint32_t itemId, uint32_t dye);
// Or null; nothing for id 0.
void CompositeSetItem(HComposite composite, uint32_t compositeId, uint32_t dye, uint32_t dyeExtra);
uint32_t CompositeGetSlotItemId(HComposite composite, uint32_t slot);
HModel CompositeGetSlotLinkModel(HComposite composite, uint32_t equipSlot); // a new handle
uint32_t CompositeGetItemClassFlags(HComposite composite, uint32_t equipSlot);
void CompositeApplyParts(HComposite composite, uint16_t baseSet, uint16_t baseClear,
                         uint16_t itemSet, uint16_t itemClear);
void CompositeReleaseTextures(HComposite composite);                    // or null
void CompositeSetTeamColor(HComposite composite, uint32_t teamColorId); // id 0 is refused
void CompositeSetTabard(HComposite composite, const CompositeTabard* tabard, uint32_t teamColorId);
void CompositeClearEmblem(HComposite composite);
// Or null: 1 with the summary filled; 0 with it zero-filled when there is no composite.
uint32_t CompositeGetSummary(HComposite composite, uint32_t summary[COMPOSITE_SUMMARY_WORDS]);
// Composes the geometry the character service lists for an agent onto the model.
void CompositeSetAgentGeometry(HComposite composite, uint32_t agentId);

// Catalogue queries.
const uint16_t* CompositeGetBaseParts(uint32_t type, uint32_t race, uint32_t profession,
                                      uint32_t* count);
// The geometry file of an item composite as the controlled player wears it; 0 (logged).
uint32_t CompositeGetItemGeometry(uint32_t compositeId);
uint32_t CompositeGetType(uint32_t id);
bool CompositeIsItemComposite(uint32_t id);
bool CompositeIsOfTypeAndProfession(uint32_t id, uint32_t profession, uint32_t type);
// The geometry file of an item composite for a player (null: sex 0); 0 (logged).
uint32_t CompositeGetCompositeGeometry(uint32_t compositeId, const CICompositePlayer* player);

// Download lists: every file of the listed item composites (development ones left out), and
// every file the catalogue names (texture kinds by their half-size companion).
void CompositeGetManifestFiles(uint32_t count, const uint32_t* ids, CArray<uint32_t>* files);
void CompositeGetDataFiles(CArray<uint32_t>* files);
