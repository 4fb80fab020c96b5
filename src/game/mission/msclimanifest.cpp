// Manifest downloads and the mission mask file.
#include "game/mission/msclimanifest.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>

#include "base/rtl/array.h"
#include "base/rtl/bytes.h"
#include "base/rtl/log.h"
#include "base/rtl/time.h"
#include "base/rtl/upcall.h"
#include "base/util/file.h"
#include "base/util/riff.h"
#include "net/proto/protomission.h"
#include "net/download/download.h"
#include "game/mission/mscli_local.h"
#include "game/svc/svc.h"

namespace {

// A phase collects pieces until the manifest completes; a server that never completes it must
// not grow it without end.
constexpr size_t MANIFEST_MAX_PHASE_BYTES = size_t(1) << 20;
// Missions waiting for their data; the server can name each only so often.
constexpr size_t MANIFEST_MAX_QUEUE = 4 * MISSIONS;

// Indexed by manifest type; the columns are those of ManifestType. A higher priority displaces a
// running manifest of a lower one, so type 3 gives way to each of the others.
constexpr ManifestType s_manifestTypes[MANIFEST_TYPES] = {
    {0x03, 3, true, 1},
    {0x11, 2, true, 1},
    {0x01, 3, false, 1},
    {0x09, 1, true, 0},
};

constexpr uint32_t MASK_CHUNK_HEAD = 0;
constexpr uint32_t MASK_CHUNK_BITS = 1;
constexpr uint32_t MASK_CHUNK_VALUES = 2;
// The head holds the 64-bit time in two halves, low half first, then the mission count. The values
// chunk has 32 bits for each mission.
constexpr uint32_t MASK_HEAD_BYTES = 12;
constexpr uint32_t MASK_VALUES_BYTES = MISSIONS * 4;

// ---- The download layer and the composites ----

uint32_t ManifestRealRequest(uint32_t count, const uint32_t* ids, uint32_t flags) {
    return DownloadRequestFiles(count, ids, flags);
}
constexpr MissionCliDownloadProcs s_manifestRealDownload = {
    .requestFiles = ManifestRealRequest,
    .runWhenIdle = DownloadRunWhenIdle,
    .cancelByProc = DownloadCancelByProc,
    .cancelAll = DownloadCancelAll,
    .isLoadingScreenActive = DownloadIsLoadingScreenActive,
};
CUpcall<MissionCliDownloadProcs> s_manifestDownload{&s_manifestRealDownload};

// Both null procedures share this flag, so missing composites are logged once in all and not once
// for each procedure.
std::atomic<bool> s_manifestCompositeLogged{false};
void ManifestCompositeMiss() {
    if (UpcallFirstMiss(&s_manifestCompositeLogged))
        LogMissingService("MissionCli: the composite characters are not installed (manifests "
                          "carry no composite files)");
}
void ManifestNullDataFiles(CArray<uint32_t>*) {
    ManifestCompositeMiss();
}
void ManifestNullManifestFiles(uint32_t, const uint32_t*, CArray<uint32_t>*) {
    ManifestCompositeMiss();
}
constexpr MissionCliCompositeProcs s_manifestNullComposite = {
    .getDataFiles = ManifestNullDataFiles,
    .getManifestFiles = ManifestNullManifestFiles,
};
CUpcall<MissionCliCompositeProcs> s_manifestComposite{&s_manifestNullComposite};

const MissionCliDownloadProcs& ManifestDl() {
    return s_manifestDownload.Get();
}

// ---- The mask ----

void MaskForget(MissionCliMask* m) {
    memset(m->values, 0, sizeof(m->values));
    memset(m->mask, 0, sizeof(m->mask));
    m->time = 0;
    // LOADED is cleared with this, so the next use reads the file again. DIRTY alone writes
    // nothing, because MaskSave wants both flags; it counts only when MaskLoad adds LOADED after a
    // failed read.
    m->flags = MISSION_MASK_DIRTY;
}

// Reads the file into m; false when it is missing or not a mask file.
bool MaskReadFile(MissionCliMask* m) {
    HFile file = FileOpenById(MISSION_MASK_FILE_ID, FILE_OPEN_READ, nullptr);
    if (!file)
        return false;
    uint32_t bytes = 0;
    void* data = FileLock(file, &bytes);
    bool ok = false;
    if (data && RiffGetType(bytes, data) == MISSION_MASK_FILE_TYPE) {
        // The riff is opened over the locked file bytes with the no-copy flag, so it is closed
        // before the file is unlocked.
        if (HRiff riff = RiffOpen(RIFF_CREATE_NOCOPY, bytes, data)) {
            uint32_t headBytes = 0, bitBytes = 0, valueBytes = 0;
            const auto* head =
                static_cast<const uint8_t*>(RiffChunkLock(riff, MASK_CHUNK_HEAD, &headBytes));
            const auto* bits =
                static_cast<const uint8_t*>(RiffChunkLock(riff, MASK_CHUNK_BITS, &bitBytes));
            const auto* values =
                static_cast<const uint8_t*>(RiffChunkLock(riff, MASK_CHUNK_VALUES, &valueBytes));
            // Every size and the mission count are checked before m is touched, so a refused file
            // leaves m as it was. A file written for another number of missions fails here.
            ok = head && bits && values && headBytes == MASK_HEAD_BYTES &&
                 ByteLoadLe32(head + 8) == MISSIONS && bitBytes == MISSION_MASK_BYTES &&
                 valueBytes == MASK_VALUES_BYTES;
            if (ok) {
                m->time = uint64_t(ByteLoadLe32(head)) | uint64_t(ByteLoadLe32(head + 4)) << 32;
                memcpy(m->mask, bits, MISSION_MASK_BYTES);
                for (uint32_t i = 0; i < MISSIONS; ++i)
                    m->values[i] = ByteLoadLe32(values + 4 * i);
            }
            if (head)
                RiffChunkUnlock(riff, MASK_CHUNK_HEAD);
            if (bits)
                RiffChunkUnlock(riff, MASK_CHUNK_BITS);
            if (values)
                RiffChunkUnlock(riff, MASK_CHUNK_VALUES);
            HandleClose(riff);
        }
    }
    if (data)
        FileUnlock(file, data);
    HandleClose(file);
    // A missing file has returned above without a log line; only a file that exists but does not
    // fit is reported.
    if (!ok)
        LogMsg(LOG_ERROR, "MissionCli: mission mask file of %u bytes refused", bytes);
    return ok;
}

// Reads the file once and then returns at the LOADED flag until MaskForget clears it. Each
// function that reads or changes the mask calls this first, since a later load would overwrite
// what it had set.
void MaskLoad(MissionCliMask* m) {
    if (m->flags & MISSION_MASK_LOADED)
        return;
    if (MaskReadFile(m)) {
        const uint64_t now = TimeGetClockFileTime();
        // The time is when the bits were last cleared; saving does not move it. A time in the
        // future counts as too old, and testing for it first keeps the unsigned difference from
        // wrapping. Bits cleared 25 hours ago are dropped, those of exactly one day are kept. The
        // values stay, so OnMaskCompare can still match them and set the bits again.
        if (now < m->time || now - m->time > MISSION_MASK_MAX_AGE) {
            memset(m->mask, 0, sizeof(m->mask));
            m->time = now;
            m->flags |= MISSION_MASK_DIRTY;
        } else {
            // The mask now equals the file, so a save without further changes writes nothing.
            m->flags &= ~MISSION_MASK_DIRTY;
        }
    } else {
        MaskForget(m);
    }
    // Set last, because MaskForget overwrites the flags.
    m->flags |= MISSION_MASK_LOADED;
}

void MaskSave(MissionCliMask* m) {
    // Both flags are needed: saving a mask that was never loaded would replace the file's contents
    // with zeros.
    if ((m->flags & (MISSION_MASK_LOADED | MISSION_MASK_DIRTY)) !=
        (MISSION_MASK_LOADED | MISSION_MASK_DIRTY))
        return;
    m->flags &= ~MISSION_MASK_DIRTY;
    HRiff riff = RiffCreate(MISSION_MASK_FILE_TYPE);
    uint8_t head[MASK_HEAD_BYTES];
    // The layout must match MaskReadFile: time at 0 and 4, mission count at 8, all little-endian.
    ByteStoreLe32(head, uint32_t(m->time));
    ByteStoreLe32(head + 4, uint32_t(m->time >> 32));
    ByteStoreLe32(head + 8, MISSIONS);
    CArray<uint8_t>* chunk = RiffChunkLockWrite(riff, MASK_CHUNK_HEAD);
    chunk->AddArray(head, sizeof(head));
    RiffChunkUnlockWrite(riff, MASK_CHUNK_HEAD);
    chunk = RiffChunkLockWrite(riff, MASK_CHUNK_BITS);
    chunk->AddArray(m->mask, MISSION_MASK_BYTES);
    RiffChunkUnlockWrite(riff, MASK_CHUNK_BITS);
    chunk = RiffChunkLockWrite(riff, MASK_CHUNK_VALUES);
    uint8_t* out = chunk->Extend(MASK_VALUES_BYTES);
    for (uint32_t i = 0; i < MISSIONS; ++i)
        ByteStoreLe32(out + 4 * i, m->values[i]);
    RiffChunkUnlockWrite(riff, MASK_CHUNK_VALUES);
    CArray<uint8_t> image(4096);
    RiffSave(riff, &image);
    HandleClose(riff);
    uint32_t error = 0;
    HFile file = FileOpenById(MISSION_MASK_FILE_ID, FILE_OPEN_WRITE, &error);
    if (!file) {
        LogMsg(LOG_ERROR, "MissionCli: mission mask file not written (error %u)", error);
        return;
    }
    FileWrite(file, image.Ptr(), image.Count());
    HandleClose(file);
}

// Marks a mission's data as held with the given value. It only changes memory; the caller follows
// with MaskSave, so a batch of entries costs one write.
void MaskSet(MissionCliMask* m, uint32_t mission, uint32_t value) {
    if (mission >= MISSIONS) {
        LogMsg(LOG_ERROR, "MissionCli: mission mask value for mission %u ignored", mission);
        return;
    }
    MaskLoad(m);
    // Eight missions share a byte, lowest bit first: mission 13 is bit 5 of byte 1, or 0x20.
    // MissionMaskTestBit reads the same layout.
    const uint8_t bit = uint8_t(1u << (mission % 8));
    // Nothing new leaves DIRTY alone, which spares the caller's MaskSave a write.
    if ((m->mask[mission / 8] & bit) && m->values[mission] == value)
        return;
    m->mask[mission / 8] |= bit;
    m->values[mission] = value;
    m->flags |= MISSION_MASK_DIRTY;
}

// Clears the bits but keeps the values, and starts the age anew. It saves at once, so the cleared
// state also holds if the mask is forgotten and loaded again.
void MaskClearForLanguage(MissionCliMask* m) {
    MaskLoad(m);
    memset(m->mask, 0, sizeof(m->mask));
    m->time = TimeGetClockFileTime();
    m->flags |= MISSION_MASK_DIRTY;
    MaskSave(m);
}

// Sends one message for each call: 0x9b for the next waiting mission, or 0x9a with the whole mask
// once none waits. ManifestOnDownloaded calls it again after each type 3 manifest, so a queue of 4
// and 9 gives 0x9b for 4, 0x9b for 9 and then 0x9a.
void MaskQueueStep(MissionCliContext* ctx) {
    MaskLoad(&ctx->missionMask);
    if (!ctx->download.queue.empty()) {
        const uint32_t msg[] = {0x9b, ctx->download.queue.front()};
        ctx->download.queue.pop_front();
        SvcSendRecord(msg);
        return;
    }
    // The mask goes as a byte count and a pointer, which needs pointer-sized words instead of the
    // 32-bit ones above.
    const uintptr_t words[] = {0x9a, MISSION_MASK_BYTES,
                               reinterpret_cast<uintptr_t>(ctx->missionMask.mask)};
    SvcSendWords(words, 3);
}

// ---- Manifests ----

void ManifestDropPhases(MissionCliDownload* dl) {
    // Swapping with an empty vector releases the memory, which clear() would keep; a phase can
    // hold up to a megabyte.
    std::vector<uint8_t>().swap(dl->phaseBytes[0]);
    std::vector<uint8_t>().swap(dl->phaseBytes[1]);
}

void ManifestCancel(MissionCliDownload* dl) {
    // The completion procedure is withdrawn before the files. If it were still waiting when the
    // downloads are dropped, it could run for the cancelled manifest and mark its mission as held.
    ManifestDl().cancelByProc(ManifestOnDownloaded);
    ManifestDl().cancelAll();
    dl->type = MANIFEST_TYPES;
    dl->mission = MISSIONS;
    dl->value = 0;
}

// Turns the collected phases into one download request. Each way out drops the phase bytes, so
// none of them reach the next manifest.
void ManifestComplete(MissionCliContext* ctx, uint32_t type, uint32_t mission, uint32_t value) {
    MissionCliDownload* dl = &ctx->download;
    if (type >= MANIFEST_TYPES || ctx->map == MISSION_MAPS) {
        LogMsg(LOG_ERROR, "MissionCli: manifest of type %u on map kind %u dropped", type, ctx->map);
        ManifestDropPhases(dl);
        return;
    }
    const ManifestType& t = s_manifestTypes[type];
    // A low-priority manifest is given up while the loading screen is active, without a log line
    // because the data is not at fault.
    if ((t.downloadFlags & DOWNLOAD_FLAG_LOW_PRIORITY) && ManifestDl().isLoadingScreenActive()) {
        ManifestDropPhases(dl);
        return;
    }
    // MANIFEST_TYPES means that none is running. Type 1 with priority 2 cancels a running type 3
    // with priority 1, while a type 3 arriving during type 0 is dropped. With equal priorities the
    // new one goes ahead without a cancel.
    if (dl->type < MANIFEST_TYPES) {
        const uint32_t running = s_manifestTypes[dl->type].priority;
        if (running < t.priority) {
            ManifestCancel(dl);
        } else if (t.priority < running) {
            ManifestDropPhases(dl);
            return;
        }
    }
    std::vector<uint32_t> listA, listB;
    // Phase 1 lists data files to request directly; phase 0 lists composites, which
    // getManifestFiles turns into data files. An empty phase decodes to an empty list, so a
    // manifest may use just one of them.
    if (!ManifestDecode(dl->phaseBytes[1].data(), dl->phaseBytes[1].size(), &listA) ||
        !ManifestDecode(dl->phaseBytes[0].data(), dl->phaseBytes[0].size(), &listB)) {
        LogMsg(LOG_ERROR, "MissionCli: manifest of type %u for mission %u dropped", type, mission);
        ManifestDropPhases(dl);
        return;
    }
    CArray<uint32_t> extra(256);
    if (type == 0 && ctx->map == MISSION_MAP_OUTPOST)
        s_manifestComposite.Get().getDataFiles(&extra);
    s_manifestComposite.Get().getManifestFiles(uint32_t(listB.size()), listB.data(), &extra);
    listA.insert(listA.end(), extra.begin(), extra.end());
    if (type != 2 && ctx->map == MISSION_MAP_GAME && !ctx->skillFiles.empty()) {
        // A sorted copy serves the binary search and leaves the context's order alone. Ids that
        // the manifest shares with the skill files are kept in skillIcons, and the completion of a
        // type 0 manifest announces them.
        std::vector<uint32_t> skills = ctx->skillFiles;
        std::sort(skills.begin(), skills.end());
        for (uint32_t id : listA)
            if (std::binary_search(skills.begin(), skills.end(), id))
                dl->skillIcons.push_back(id);
    }
    // The state is in place before the request, because ManifestOnDownloaded reads the type,
    // mission and value from here and not from its caller.
    dl->value = value;
    dl->mission = mission;
    dl->phase = MANIFEST_PHASE_NONE;
    dl->type = type;
    ManifestDl().requestFiles(uint32_t(listA.size()), listA.data(), t.downloadFlags);
    ManifestDropPhases(dl);
    // Registered after the request: a download layer that is still idle could otherwise run the
    // completion before any file was asked for.
    if (t.waitUntilIdle)
        ManifestDl().runWhenIdle(ManifestOnDownloaded, t.idleList);
}

// ---- Handlers ----

bool OnManifestPhase(const void* record, uintptr_t) { // 0x19e
    MissionCliContext* ctx = MissionCliMsgContext(0x19e);
    if (!ctx)
        return true;
    const uint32_t phase = CSvcRecordReader(record).U32();
    if (phase > 1) {
        LogMsg(LOG_ERROR, "MissionCli: Invalid manifest phase %u", phase);
        return true;
    }
    // Starting a phase discards what that phase had collected and leaves the other alone. A full
    // sequence is 0x19e with 1, its 0x19c pieces, 0x19e with 0, its pieces, then 0x19d.
    std::vector<uint8_t>().swap(ctx->download.phaseBytes[phase]);
    ctx->download.phase = phase;
    return true;
}

bool OnManifestData(const void* record, uintptr_t) { // 0x19c
    MissionCliContext* ctx = MissionCliMsgContext(0x19c);
    if (!ctx)
        return true;
    CSvcRecordReader in(record);
    uint32_t count = 0;
    const uint8_t* data = in.Bytes(1024, &count);
    const uint32_t phase = ctx->download.phase;
    // The phase is MANIFEST_PHASE_NONE once a manifest has been requested; as an index it would
    // lie past the two buffers.
    if (phase > 1) {
        LogMsg(LOG_ERROR, "MissionCli: manifest data outside a phase dropped");
        return true;
    }
    std::vector<uint8_t>& bytes = ctx->download.phaseBytes[phase];
    // A phase may reach exactly 1048576 bytes; a piece that would pass this is dropped whole.
    if (bytes.size() + count > MANIFEST_MAX_PHASE_BYTES) {
        LogMsg(LOG_ERROR, "MissionCli: manifest phase over %zu bytes, piece dropped",
               MANIFEST_MAX_PHASE_BYTES);
        return true;
    }
    bytes.insert(bytes.end(), data, data + count);
    return true;
}

bool OnManifestComplete(const void* record, uintptr_t) { // 0x19d
    MissionCliContext* ctx = MissionCliMsgContext(0x19d);
    if (!ctx)
        return true;
    CSvcRecordReader in(record);
    // Read into locals one by one, since each read advances the reader and C++ does not fix the
    // order in which call arguments are evaluated.
    const uint32_t type = in.U32();
    const uint32_t mission = in.U32();
    const uint32_t value = in.U32();
    ManifestComplete(ctx, type, mission, value);
    return true;
}

// Compares the server's value for each listed mission with the stored one. An equal value sets the
// mission's bit; a different one queues the mission for download.
bool OnMaskCompare(const void* record, uintptr_t) { // 0x1a5
    MissionCliContext* ctx = MissionCliMsgContext(0x1a5);
    if (!ctx)
        return true;
    CSvcRecordReader in(record);
    // At most 16 pairs are read, whatever count the record gives.
    const uint32_t count = std::min(in.U32(), 16u);
    MissionCliMask* m = &ctx->missionMask;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t mission = in.U32();
        const uint32_t value = in.U32();
        if (mission >= MISSIONS) {
            LogMsg(LOG_ERROR, "MissionCli: mission mask entry for mission %u dropped", mission);
            // Both words of the pair are already consumed, so the next pair is read from the right
            // place.
            continue;
        }
        MaskLoad(m);
        if (m->values[mission] == value) {
            MaskSet(m, mission, value);
        } else if (ctx->download.queue.size() < MANIFEST_MAX_QUEUE) {
            ctx->download.queue.push_back(mission);
        } else {
            LogMsg(LOG_ERROR, "MissionCli: mission queue full, mission %u dropped", mission);
        }
    }
    // One save covers the whole batch. The step after it asks for the first queued mission, or
    // sends the mask at once if nothing is queued.
    MaskSave(m);
    MaskQueueStep(ctx);
    return true;
}

constexpr MissionCliHandlerRow s_manifestHandlers[] = {
    {0x19c, OnManifestData},
    {0x19d, OnManifestComplete},
    {0x19e, OnManifestPhase},
    {0x1a5, OnMaskCompare},
};

void ManifestLanguageChanged(uint32_t msgId, uint32_t language) {
    if (language > 10)
        return;
    MissionCliContext* ctx = MissionCliGetContext();
    if (!ctx)
        return;
    // Only the message depends on the connection; the mask is cleared either way.
    if (ctx->playerFlags & PLAYER_FLAG_CONNECTED) {
        const uint32_t msg[] = {msgId, language};
        SvcSendRecord(msg);
    }
    MaskClearForLanguage(&ctx->missionMask);
}

} // namespace

// Appends the ids of a packed list: a 16-bit count, a 32-bit first id, then one difference for
// each further id. The bytes 02 00, 64 00 00 00, 04 give 100 and 105; FE 0A 00 after them adds 10
// + 255 and gives 370. After a failure out keeps the ids read so far, so the caller must discard
// it.
bool ManifestDecode(const uint8_t* data, size_t bytes, std::vector<uint32_t>* out) {
    // No bytes at all is a valid empty list, and so is a count of zero.
    if (!bytes)
        return true;
    if (bytes < 2) {
        LogMsg(LOG_ERROR, "MissionCli: manifest of %zu bytes has no count", bytes);
        return false;
    }
    const uint32_t count = ByteLoadLe16(data);
    if (!count)
        return true;
    if (bytes < 6) {
        LogMsg(LOG_ERROR, "MissionCli: manifest of %zu bytes has no first id", bytes);
        return false;
    }
    // The count only sizes the list; the data decides how many ids there are.
    out->reserve(out->size() + std::min<size_t>(count, bytes));
    uint32_t id = ByteLoadLe32(data + 2);
    out->push_back(id);
    size_t at = 6;
    while (at < bytes) {
        const uint8_t code = data[at++];
        if (code < 254) {
            // Codes 0 to 253 mean steps of 1 to 254; the stored number is one less than the step.
            id += uint32_t(code) + 1;
        } else if (code == 254) {
            // at never exceeds bytes here, so the subtraction cannot wrap.
            if (bytes - at < 2) {
                LogMsg(LOG_ERROR, "MissionCli: manifest delta cut off at byte %zu", at);
                return false;
            }
            // The 16-bit form continues where the single byte ends, covering steps of 255 to
            // 65790.
            id += uint32_t(ByteLoadLe16(data + at)) + 255;
            at += 2;
        } else {
            if (bytes - at < 4) {
                LogMsg(LOG_ERROR, "MissionCli: manifest delta cut off at byte %zu", at);
                return false;
            }
            // The 32-bit form is added as it stands, modulo 2^32, so it can also repeat an id or
            // go backwards: FFFFFFFF steps back by one.
            id += ByteLoadLe32(data + at);
            at += 4;
        }
        out->push_back(id);
    }
    return true;
}

const ManifestType& ManifestGetType(uint32_t type) {
    // A type out of range gets row 0, which keeps the index inside the table.
    return s_manifestTypes[type < MANIFEST_TYPES ? type : 0];
}

void MissionCliDownloadInstall(const MissionCliDownloadProcs* procs) {
    s_manifestDownload.Install(procs);
}
void MissionCliCompositeInstall(const MissionCliCompositeProcs* procs) {
    s_manifestComposite.Install(procs);
}

// Finishes the manifest recorded in the download state. Type 3 marks its mission as held and moves
// the queue on. Type 0 marks the mission only on a game map, but sends 0x8f on any map. The other
// types only clear the state.
void ManifestOnDownloaded() {
    MissionCliContext* ctx = MissionCliGetContext();
    if (!ctx)
        return;
    MissionCliDownload* dl = &ctx->download;
    if (dl->type == 3) {
        MaskSet(&ctx->missionMask, dl->mission, dl->value);
        MaskSave(&ctx->missionMask);
        MaskQueueStep(ctx);
    } else if (dl->type == 0) {
        if (ctx->map == MISSION_MAP_GAME) {
            MaskSet(&ctx->missionMask, dl->mission, dl->value);
            MaskSave(&ctx->missionMask);
            if (!dl->skillIcons.empty()) {
                std::vector<uint32_t> icons;
                // The swap empties the stored list for the next manifest and keeps the ids in a
                // local that lives until the broadcast returns.
                icons.swap(dl->skillIcons);
                SvcPostUiRecord(UI_MSG_MISSION_MANIFEST,
                                UiMsgMissionManifest{icons.size(), icons.data()});
            }
        }
        const uint32_t msg = 0x8f;
        SvcSendRecord(msg);
    }
    // Back to the none type, so the next manifest is not measured against this one's priority.
    dl->type = MANIFEST_TYPES;
    dl->mission = MISSIONS;
    dl->value = 0;
}

void ManifestReset() {
    MissionCliContext* ctx = MissionCliGetContext();
    if (!ctx)
        return;
    if (ctx->download.type < MANIFEST_TYPES)
        ManifestCancel(&ctx->download);
    // Saving has to come before forgetting, which clears the mask and the LOADED flag that
    // MaskSave needs.
    MaskSave(&ctx->missionMask);
    MaskForget(&ctx->missionMask);
}

void MissionCliSendMsg9C(uint32_t language) {
    ManifestLanguageChanged(0x9c, language);
}
void MissionCliSendMsg9D(uint32_t language) {
    ManifestLanguageChanged(0x9d, language);
}

bool MissionMaskTestBit(uint32_t mission) {
    MissionCliContext* ctx = MissionCliGetContext();
    if (!ctx || mission >= MISSIONS)
        return false;
    MaskLoad(&ctx->missionMask);
    return (ctx->missionMask.mask[mission / 8] >> (mission % 8)) & 1;
}

// The value is given even when the mission's bit is clear, for example after the mask grew too
// old, so it does not show that the data is held; MissionMaskTestBit does.
uint32_t MissionMaskGetValue(uint32_t mission) {
    MissionCliContext* ctx = MissionCliGetContext();
    if (!ctx || mission >= MISSIONS)
        return 0;
    MaskLoad(&ctx->missionMask);
    return ctx->missionMask.values[mission];
}

void MissionCliMaskQueueStep(MissionCliContext* ctx) {
    MaskQueueStep(ctx);
}

void MissionCliManifestSetHandlers(bool remove) {
    MissionCliSetHandlerRows(s_manifestHandlers, std::size(s_manifestHandlers), remove);
}
