// Composite models: a model made from a skeleton file alone, whose geometry is composed from
// the geometries of several part files combined into one, and the model queries of sound
// files and collision geosets.
#pragma once

#include "model/mdlmodel.h"

#include <string>
#include <vector>

// A model with a per-model copy of the file's skeleton (and lineage) and an empty geometry;
// impostors are never made for it.
HModel ModelCreateSkeleton(const char16_t* skelFileName, const Coord3f& position, uint32_t flags,
                           const HGrTexture* blitTextures);
// Combines the named part geometries into the model's geometry and builds it again; linked
// children move to the first action point of the same key. outPartWords (one word per part,
// may be null) receives each part's file flag word, 0 for a part left out. A skeleton that is
// not a composite's, parts that cannot be combined, or parts that did not load leave the
// model with the placeholder, logged.
void ModelComposeGeometry(HModel model, unsigned geomCount, const char16_t* const* geomFileNames,
                          uint32_t* outPartWords);
void ModelComposeGeometryByFileId(HModel model, unsigned geomCount, const uint32_t* fileIds,
                                  uint32_t* outPartWords);

// The sound names of every sound link of the skeleton with the key, in link order.
void ModelGetSoundFiles(HModel model, uint32_t key, std::vector<std::u16string>* files);
