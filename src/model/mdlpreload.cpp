/*
 * Reads model files ahead of need and keeps a model for each read that succeeded. ModelPreload
 * makes or refreshes an entry, PreloadComplete turns a finished read into a model, and
 * ModelPreloadUpdate does so for pending entries before it trims. They share the recency array,
 * which owns its entries and runs from the least to the most recently asked for; a null file marks
 * an entry as done.
 */
#include "model/mdlpreload.h"

#include "base/rtl/array.h"
#include "base/util/file.h"
#include "model/mdlfile.h"
#include "model/mdlload.h"
#include "model/mdlmodel.h"

namespace {

// Pending while the file is open; done once it is closed, with or without a model.
struct PreloadEntry {
    uint32_t fileId;
    HFile file;
    HModel model;
};

// Few entries live at once, so plain arrays serve: recency holds every entry, oldest first.
struct PreloadState {
    CArray<PreloadEntry*> recency{40};
};

PreloadState s_preload;

void PreloadComplete(PreloadEntry* e) {
    if (e->model || !e->file || !FileIsReadDone(e->file))
        return;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(e->fileId, path);
    e->model = ModelCreateFromFile(path, {0, 0, 0});
    // Closed even when no model came of it, so a file that failed is not tried again each frame.
    e->file = HandleCloseSafe(e->file);
}

void PreloadDestroy(unsigned index) {
    PreloadEntry* e = s_preload.recency[index];
    s_preload.recency.RemoveAt(index);
    HandleCloseSafe(e->file);
    HandleCloseSafe(e->model);
    delete e;
}

int PreloadFind(uint32_t fileId) {
    for (unsigned i = 0; i < s_preload.recency.Count(); ++i)
        if (s_preload.recency[i]->fileId == fileId)
            return int(i);
    return -1;
}

} // namespace

bool ModelPreload(const char16_t* fileName) {
    const uint32_t fileId = ExtractArchiveFileId(fileName, nullptr);
    if (!fileId)
        return true;
    const int found = PreloadFind(fileId);
    if (found >= 0) {
        PreloadEntry* e = s_preload.recency[unsigned(found)];
        PreloadComplete(e);
        s_preload.recency.RemoveAt(unsigned(found));
        s_preload.recency.Add(e);
        return !e->file;
    }
    if (ModelIsGeometryCached(fileName) || !ArchiveFileExists(nullptr, fileId, MODEL_STREAM_FULL))
        return true;
    uint32_t error = 0;
    HFile file = FileOpenById(nullptr, fileId, MODEL_STREAM_FULL, FILE_OPEN_READ, &error);
    if (!file)
        return true;
    auto* e = new PreloadEntry{fileId, file, nullptr};
    s_preload.recency.Add(e);
    PreloadComplete(e);
    return !e->file;
}

void ModelPreloadUpdate() {
    for (PreloadEntry* e : s_preload.recency)
        PreloadComplete(e);
    // Pending entries are passed over, so the count may stay above the limit until their reads
    // finish. The index stands still after a removal because the next entry moves into its place.
    for (unsigned i = 0;
         s_preload.recency.Count() > MODEL_PRELOAD_MAX && i < s_preload.recency.Count();) {
        if (!s_preload.recency[i]->file)
            PreloadDestroy(i);
        else
            ++i;
    }
}

void ModelPreloadClear() {
    while (s_preload.recency.Count())
        PreloadDestroy(s_preload.recency.Count() - 1);
}

unsigned ModelPreloadCount() {
    return s_preload.recency.Count();
}
