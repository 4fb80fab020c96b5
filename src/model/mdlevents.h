// Models that a model's sequences spawn at key times of their skeleton's event track and link
// to the model: transient ones that go once they have finished, and the permanent attachment
// that the track's last key may name, spawned when the model is built.
#pragma once

#include "model/mdlanim.h"
#include "model/mdlmodel.h"
#include "model/mdlsound.h"

#include <cstdint>

// The key time of the permanent attachment; no window of a sequence reaches it.
constexpr int32_t MODEL_EVENT_PERMANENT = 0x7FFFFFFF;
// The one kind of event that spawns a model; the others are not the model's to act on.
constexpr uint32_t MODEL_EVENT_SPAWN = 0;
// A file can name itself, or a circle of files one another: spawns nest no deeper.
constexpr unsigned MODEL_MAX_SPAWN_DEPTH = 8;
// Nor can a file's count of events make one frame build models without end: spawned models
// alive at once are capped.
constexpr unsigned MODEL_MAX_SPAWNED_LIVE = 1024;

// Spawns the models of the events whose key times lie in [from, to) on the time line of the
// sequence's skeleton, in track order.
void ModelFireModelEvents(CModel* model, const ModelSequence* seq, int32_t from, int32_t to);
// Creates the sub-model that file index names and links it at its link key: transient for an
// event in a window, permanent for MODEL_EVENT_PERMANENT. One without a link key, or whose
// file did not load, is released at once.
void ModelSpawnEventModel(CModel* model, int32_t time, uint32_t fileIndex);
// The build's last step: the permanent attachment of the model's own track, once per model.
void ModelSpawnPermanentEvent(CModel* model);

// Routes the windows of a sequence advance to the model's sound and model events.
class CModelEvents final : public IModelSeqEvents {
  public:
    explicit CModelEvents(CModel* model) : m_model(model), m_owner(model->SoundOwner()) {}
    void OnSoundWindow(const ModelSequence* seq, int32_t from, int32_t to) override {
        ModelFireSoundEvents(m_owner, seq, from, to);
    }
    void OnEventWindow(const ModelSequence* seq, int32_t from, int32_t to) override {
        ModelFireModelEvents(m_model, seq, from, to);
    }

  private:
    CModel* m_model;
    ModelSoundOwner m_owner;
};
