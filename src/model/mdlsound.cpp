/*
 * Starts a model's timed sounds when the played time passes them, keeps them in place as the model
 * moves, and forwards parameter changes to those still playing. Firing appends a handle and its
 * model-space position to the owner's list; the update places each entry again or drops it, and
 * release closes what is left. Calls go through one shared interface pointer, which is never null
 * because a silent built-in object takes over when none is installed. Handles belong to the
 * interface that returned them, so the lists must be released before another interface is
 * installed.
 */
#include "model/mdlsound.h"

#include "os/path.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/util/pathstr.h"
#include "model/mdlread.h"
#include "model/mdlskelx.h"

namespace {

class CNullSound final : public IModelSound {
  public:
    HModelSound PlayAt(const char16_t* path, uint32_t, const Coord3f&, float) override {
        // One message per reset: the flag is cleared in ModelResetSoundInterface, not when another
        // interface is installed.
        if (!m_said) {
            m_said = true;
            LogMissingService(u"Model: no sound system to play '%s'", path);
        }
        return nullptr;
    }
    bool SetPosition(HModelSound, const Coord3f&) override { return false; }
    void ScriptSignal(HModelSound, uint32_t, int32_t) override {}
    void Close(HModelSound) override {}

    bool m_said = false;
};

CNullSound s_nullSound;
IModelSound* s_sound = &s_nullSound;

void Orient(const ModelSoundOwner& o, const Coord3f& local, Coord3f* world) {
    // The fourth column is the translation. The row {0, -1, 0, 100} turns local (1, 2, 3) into x =
    // -2 + 100 = 98.
    const float(*m)[4] = o.orientation;
    *world = {m[0][0] * local.x + m[0][1] * local.y + m[0][2] * local.z + m[0][3],
              m[1][0] * local.x + m[1][1] * local.y + m[1][2] * local.z + m[1][3],
              m[2][0] * local.x + m[2][1] * local.y + m[2][2] * local.z + m[2][3]};
}

int16_t S16(const uint8_t* p) {
    return int16_t(MdlLoad16(p));
}

} // namespace

void ModelSetSoundInterface(IModelSound* sound) {
    // The pointer is kept without ownership, so the object must outlive its installation.
    s_sound = sound ? sound : &s_nullSound;
}

void ModelResetSoundInterface() {
    s_nullSound.m_said = false;
    s_sound = &s_nullSound;
}

IModelSound* ModelGetSoundInterface() {
    return s_sound;
}

void ModelFireSoundEvents(const ModelSoundOwner& o, const ModelSequence* seq, int32_t from,
                          int32_t to) {
    if (*o.modelFlags & MODEL_FLAG_NO_SOUND_EVENTS)
        return;
    const ModelSkeleton* s = o.skeleton;
    const uint32_t count = s->m_file.soundEventCount;
    // The pointer range test also turns away null and a sequence of another skeleton; the
    // subtraction below needs a pointer into this very array.
    if (!count || seq < s->m_seqs.Ptr() || seq >= s->m_seqs.End())
        return;
    const uint32_t d = uint32_t(seq - s->m_seqs.Ptr());
    // The section holds count 4-byte sequence indices, then count 18-byte entries in the same
    // order. The binary search needs the indices ascending.
    const uint8_t* indices = s->m_chunk.Ptr() + s->m_file.sounds.offset;
    const uint8_t* entries = indices + 4 * count;
    const uint32_t lo =
        MdlLowerBound(count, [&](unsigned i) { return MdlLoad32(indices + 4 * i) < d; });
    // The folder stays empty for a model named by archive file id or without a directory; event
    // names are then used as they stand.
    char16_t folder[MODEL_PATH_CHARS];
    const bool archive = ExtractArchiveFileId(o.modelPath, nullptr) != 0;
    if (archive || !PathGetDir(folder, o.modelPath, MODEL_PATH_CHARS))
        folder[0] = 0;
    for (uint32_t i = lo; i < count && MdlLoad32(indices + 4 * i) == d; ++i) {
        const uint8_t* e = entries + 18 * i;
        const int32_t time = int32_t(MdlLoad32(e));
        // Stopping here relies on times ascending within a sequence. An event at the window's end
        // is left for the window that starts there.
        if (time >= to)
            break;
        if (time < from)
            continue;
        const uint32_t pathIndex = MdlLoad32(e + 4);
        char16_t name[MODEL_PATH_CHARS], path[MODEL_PATH_CHARS];
        if (pathIndex >= s->m_soundNames.Count() ||
            MdlNameListGet(s->m_soundNames, pathIndex, name, MODEL_PATH_CHARS) >=
                MODEL_PATH_CHARS) {
            char16_t display[MODEL_PATH_CHARS];
            MdlDecompFileName(o.modelPath, display, MODEL_PATH_CHARS);
            LogMsg(LOG_ERROR, u"Model: sound event %u of '%s' names no sound", i, display);
            continue;
        }
        if (!(folder[0] && PathIsRelative(name) && PathJoin(path, folder, name, MODEL_PATH_CHARS)))
            StrCopy(path, name, MODEL_PATH_CHARS);
        const uint32_t flags =
            (*o.modelFlags & MODEL_FLAG_SOUND_ALT) ? MODEL_SOUND_FLAGS_ALT : MODEL_SOUND_FLAGS;
        const Coord3f local = {float(S16(e + 12)), float(S16(e + 14)), float(S16(e + 16))};
        Coord3f world;
        Orient(o, local, &world);
        const HModelSound sound = s_sound->PlayAt(path, flags, world, MdlLoadF32(e + 8));
        // A failed start is stored too, with a null handle; the next ModelUpdateSounds removes it.
        o.sounds->events.Add({sound, local});
        for (const ModelSoundParam& p : o.sounds->params)
            if (sound)
                s_sound->ScriptSignal(sound, p.id, p.value);
        *o.modelFlags |= MODEL_FLAG_SOUNDS_ALIVE;
    }
}

void ModelUpdateSounds(const ModelSoundOwner& o) {
    *o.modelFlags &= ~MODEL_FLAG_SOUNDS_ALIVE;
    for (CArray<ModelAttachedSound>* list : {&o.sounds->events, &o.sounds->looping}) {
        for (unsigned i = 0; i < list->Count();) {
            ModelAttachedSound& a = (*list)[i];
            Coord3f world;
            Orient(o, a.position, &world);
            if (a.sound && s_sound->SetPosition(a.sound, world)) {
                *o.modelFlags |= MODEL_FLAG_SOUNDS_ALIVE;
                ++i;
                continue;
            }
            if (a.sound)
                s_sound->Close(a.sound);
            list->RemoveAtUnordered(i); // the moved entry is looked at next
        }
    }
}

void ModelSetSoundParam(ModelSounds* sounds, uint32_t id, int32_t value) {
    CArray<ModelSoundParam>& params = sounds->params;
    // Inserting at the lower bound keeps the ids sorted and unique: setting 7 and then 3 stores 3,
    // 7.
    const unsigned lo =
        MdlLowerBound(params.Count(), [&](unsigned i) { return params[i].id < id; });
    if (lo < params.Count() && params[lo].id == id) {
        if (params[lo].value == value)
            return;
        params[lo].value = value;
    } else {
        params.InsertAt(lo, {id, value});
    }
    for (CArray<ModelAttachedSound>* list : {&sounds->events, &sounds->looping})
        for (const ModelAttachedSound& a : *list)
            if (a.sound)
                s_sound->ScriptSignal(a.sound, id, value);
}

void ModelSoundsRelease(ModelSounds* sounds) {
    for (CArray<ModelAttachedSound>* list : {&sounds->events, &sounds->looping}) {
        for (const ModelAttachedSound& a : *list)
            if (a.sound)
                s_sound->Close(a.sound);
        // Emptying the list makes a second release close nothing.
        list->SetCount(0);
    }
}
