// The effect objects a geometry carries beside its geosets: particle clouds, cloths, lightning
// systems and streak systems. Each becomes a submodel of the renderer model, in that order
// after the geosets, and is fed once a frame from the pose: emitter placements, bolt ends,
// trail edges, forces and colours.
#pragma once

#include "model/mdlmodel.h"

// Submodel groups of the renderer model, in their order.
enum : unsigned {
    MODEL_GROUP_GEOSETS,
    MODEL_GROUP_CLOUDS,
    MODEL_GROUP_CLOTHS,
    MODEL_GROUP_LIGHTNINGS,
    MODEL_GROUP_STREAKS,
    MODEL_GROUP_COUNT,
};

// Creates the effect objects of the model's geometry and appends each one's renderer handle
// and material index (layered materials first, then binary ones) to the lists the geosets
// started. False, with one log line naming the model and the record, when a record cannot be
// made; the objects made so far are freed then.
bool ModelBuildEffectObjects(CModel* model, CArray<HANDLE>* geometry, CArray<uint32_t>* materials);
void ModelReleaseEffectObjects(CModel* model);

// First submodel of a group and the number in it (0 for a model not built).
unsigned ModelSubmodelFirst(const CModel* model, unsigned group);
unsigned ModelSubmodelCount(const CModel* model, unsigned group);

// Per-frame updates, after the pose. Clouds run in steps of at least 500 ticks; until a step
// is due they count as alive. The result is nonzero while a cloud has particles.
uint32_t ModelUpdateClouds(CModel* model, int32_t ticks);
// update: the detail level may move the cloths to their low level or back.
void ModelUpdateCloths(CModel* model, int32_t ticks, bool update);
void ModelUpdateLightnings(CModel* model, int32_t ticks);
void ModelUpdateStreaks(CModel* model, int32_t ticks);

// The animated constants of the binary materials, on the submodels of the current set.
void ModelUpdateMaterialConstants(CModel* model);

// Emitters shaped by their parent's surface (shape 2) take the parent's renderer model with all
// its submodels; a null parent, or one without geosets, takes them back.
void ModelBindParentEmitters(CModel* model, const CModel* parent);

// The longest remaining particle life of the model's clouds and of every model linked to it,
// in seconds; with finish the models are marked finishing (geosets hidden, particles run out).
float ModelGetParticleDuration(CModel* model, bool finish);
float ModelGetParticleDuration(HModel model, bool finish);
