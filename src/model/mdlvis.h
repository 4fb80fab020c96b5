// Visibility tracks: the primary sequence's skeleton switches groups of the geometry (geosets,
// lights, particle clouds, action points, cloths) on and off at fixed key times. Each track
// owns one bit of the model's visibility word; a group is switched only when its bit changes.
#pragma once

#include "model/mdlmodel.h"

// Evaluates every track at the primary time; once a frame, after the pose. A track or group
// entry that names something the model lacks is skipped, with one log line per model.
void ModelUpdateVisibility(CModel* model);
// Whether visibility tracks left the action point shown (every point starts shown).
bool ModelActionPointShown(const CModel* model, unsigned point);
