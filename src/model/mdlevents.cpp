/*
 * Walks a skeleton's event track and creates the models that its spawn events name. The window
 * path and the permanent path both end in ModelSpawnEventModel, which checks index, nesting and
 * live count before it resolves a path and creates the child. A linked child lives on through its
 * link, as the local handle is closed either way. Refusals are logged once per model through
 * m_eventsLogged; the live cap has its own flag, shared by all models.
 */
#include "model/mdlevents.h"

#include "base/rtl/log.h"
#include "model/mdlfile.h"
#include "model/mdlread.h"
#include "model/mdlskelx.h"
#include "model/mdltex.h"

namespace {

// Track entry: u32 kind, u32 file index; the times come first, one i32 each.
constexpr uint32_t MDL_EVENT_ENTRY_BYTES = 8;

// Logged once each time the spawned models reach their cap.
bool s_mdlEventsCapLogged = false;

void MdlEventsReport(CModel* m, const char16_t* what, uint32_t value) {
    if (m->m_eventsLogged)
        return;
    m->m_eventsLogged = true;
    char16_t display[MODEL_PATH_CHARS];
    MdlDecompFileName(m->m_name, display, MODEL_PATH_CHARS);
    LogMsg(LOG_ERROR, u"Model %s: model event skipped (%s %u)", display, what, value);
}

} // namespace

void ModelFireModelEvents(CModel* m, const ModelSequence* seq, int32_t from, int32_t to) {
    if (from >= to)
        return;
    const ModelSkeleton* s = ModelSeqSkeleton(m, seq);
    if (!s) {
        MdlEventsReport(m, u"no lineage entry", seq->source);
        return;
    }
    const uint32_t count = s->m_file.keyTableCount;
    if (!count)
        return;
    const uint8_t* times = s->m_chunk.Ptr() + s->m_file.keyTable.offset;
    const uint8_t* entries = times + 4 * size_t(count);
    // Needs times in ascending order. With keys at 20000, 60000, 90000 and 100000 and the window
    // [50000, 100000), the search starts at index 1 and the loop stops at 3.
    const unsigned first =
        MdlLowerBound(count, [&](unsigned i) { return int32_t(MdlLoad32(times + 4 * i)) < from; });
    for (unsigned i = first; i < count; ++i) {
        const int32_t time = int32_t(MdlLoad32(times + 4 * size_t(i)));
        if (time >= to)
            break;
        const uint8_t* e = entries + MDL_EVENT_ENTRY_BYTES * size_t(i);
        if (MdlLoad32(e) == MODEL_EVENT_SPAWN)
            ModelSpawnEventModel(m, time, MdlLoad32(e + 4));
    }
}

void ModelSpawnEventModel(CModel* m, int32_t time, uint32_t fileIndex) {
    // Indices refer to the model's own name list, even when the event came from a lineage
    // skeleton's track.
    const MdlNameList& names = m->m_skel->m_names2;
    if (fileIndex >= names.Count()) {
        MdlEventsReport(m, u"no sub-model file", fileIndex);
        return;
    }
    // The limits first: a file held at them refuses every frame, and the path lookup below asks
    // the file system.
    if (m->m_spawnDepth >= MODEL_MAX_SPAWN_DEPTH) {
        MdlEventsReport(m, u"sub-models nested", m->m_spawnDepth);
        return;
    }
    if (ModelGetSpawnedCount() >= MODEL_MAX_SPAWNED_LIVE) {
        if (!s_mdlEventsCapLogged)
            LogMsg(LOG_ERROR, "Model events: %u spawned models alive; further spawns are skipped",
                   MODEL_MAX_SPAWNED_LIVE);
        s_mdlEventsCapLogged = true;
        return;
    }
    // The count is below the cap again, so the next time it is reached gets a new log line.
    s_mdlEventsCapLogged = false;
    char16_t name[MODEL_PATH_CHARS], path[MODEL_PATH_CHARS];
    if (MdlNameListGet(names, fileIndex, name, MODEL_PATH_CHARS) >= MODEL_PATH_CHARS ||
        !ModelResolveTexturePath(m->m_name, name, path, MODEL_PATH_CHARS)) {
        MdlEventsReport(m, u"sub-model path too long, file", fileIndex);
        return;
    }
    const HModel h = ModelCreateSpawned(path, m->m_spawnDepth + 1);
    CModel* child = ModelGet(h);
    const uint32_t key = child->m_skel->m_file.attachKey;
    if (!(child->m_flags & MODEL_FLAG_BUILT))
        MdlEventsReport(m, u"sub-model did not load, file", fileIndex);
    else if (key)
        ModelLinkModels(m, key, child, time == MODEL_EVENT_PERMANENT ? 0 : 1);
    // The link holds its own reference.
    HandleClose(h);
}

void ModelSpawnPermanentEvent(CModel* m) {
    const ModelSkeleton* s = m->m_skel;
    const uint32_t count = s->m_file.keyTableCount;
    if (m->m_permanentSpawned || !count)
        return;
    const uint8_t* times = s->m_chunk.Ptr() + s->m_file.keyTable.offset;
    // The last entry lies behind all the times and the entries before it: with two keys, at byte 8
    // + 8 = 16.
    const uint8_t* last = times + 4 * size_t(count) + MDL_EVENT_ENTRY_BYTES * size_t(count - 1);
    if (int32_t(MdlLoad32(times + 4 * size_t(count - 1))) != MODEL_EVENT_PERMANENT ||
        MdlLoad32(last) != MODEL_EVENT_SPAWN)
        return;
    // Set before the attempt, so a refused spawn is not tried again at the next build.
    m->m_permanentSpawned = true;
    ModelSpawnEventModel(m, MODEL_EVENT_PERMANENT, MdlLoad32(last + 4));
}
