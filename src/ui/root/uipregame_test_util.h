// Fixture of the pre-game scene tests: the engine below and the screens, previews and
// composites beside it as recorders that log what they are asked in order.
#pragma once

#include "base/rtl/handle.h"
#include "controls/ctl_test_util.h"
#include "ui/root/uipregame.h"
#include "ui/root/uipregame_local.h"
#include "ui/root/uistate.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace pregametest {

// Holds the lines in call order. SetUp empties it, and a test clears it again when only later
// calls matter.
inline std::vector<std::string> s_log;
// Links two recorders: ViewLookAt stores the eye here and ScreenToWorld answers with it.
inline Coord3f s_lastEye{};
inline std::vector<Coord3f> s_linkPositions, s_linkDirections;
// Answers for file 134812 alone; other files are looked up in s_files.
inline bool s_fileExists = false;
inline std::vector<uint32_t> s_files; // item files in the archive
inline uint32_t s_uiState = UI_STATE_PREGAME_CHAR_SELECT;
// Counts closes of non-null handles only, so closing an unset handle goes unnoticed.
inline unsigned s_closed = 0;
// One counter serves models, lights and zones, so a handle's number tells its place among
// everything created since the last reset.
inline uintptr_t s_nextHandle = 1;
inline uint32_t s_metric19 = 0, s_metric9 = 0;

// The handles are plain numbers that nothing may dereference. Counting from 1 keeps the first one
// from looking like null.
inline HANDLE NewHandle() {
    return reinterpret_cast<HANDLE>(s_nextHandle++);
}
inline void Log(const std::string& line) {
    s_log.push_back(line);
}

// Entries with an empty body leave no trace in the log, so a comparison of the whole log says
// nothing about those calls.
inline const PregameSysProcs s_sys = {
    .ModelSetMaterialMode = [](int32_t mode) { Log("material mode " + std::to_string(mode)); },
    .ModelCreate =
        [](uint32_t fileId, uint32_t flags) {
            Log("model " + std::to_string(fileId) + " " + std::to_string(flags));
            return NewHandle();
        },
    .ModelPrepareRender = [](HANDLE model, float, CArray<HANDLE>* list) { list->Add(model); },
    .ModelGetLinkPoints =
        [](HANDLE, uint32_t key, CArray<Coord3f>* positions, CArray<Coord3f>* directions) {
            // Marks are given for this one key; for other keys both arrays stay as the caller
            // passed them, which reads as a model without marks.
            if (key != 36543)
                return;
            for (const Coord3f& p : s_linkPositions)
                positions->Add(p);
            for (const Coord3f& d : s_linkDirections)
                directions->Add(d);
        },
    .ModelSetPosition =
        [](HANDLE model, const Coord3f& p, const Coord3f& d) {
            // %g drops trailing zeros and rounds to six digits, so a normalised 0.99999994 prints
            // as 1. A negative zero would print as "-0" and fail a comparison with "0".
            char line[128];
            snprintf(line, sizeof line, "place %u at %g %g %g facing %g %g %g",
                     unsigned(reinterpret_cast<uintptr_t>(model)), p.x, p.y, p.z, d.x, d.y, d.z);
            Log(line);
        },
    .ModelSetBlitTexture = [](HANDLE, unsigned, HANDLE) {},
    .ModelAdvanceTime = [](float) {},
    .ModelSetWind = [](const Coord3f&) {},
    .ModelViewSet = [](const Coord3f&, const Coord3f&) {},
    .LightCreate =
        [](HANDLE zone, const uint32_t* color, float intensity) {
            // A null zone is logged as "default". Seven digits are enough to tell the intensities
            // apart and still print 0.8f as 0.8.
            char line[64];
            snprintf(line, sizeof line, "light %s %08x %.7g", zone ? "zone" : "default", *color,
                     intensity);
            Log(line);
            return NewHandle();
        },
    .LightSetColor = [](HANDLE, const uint32_t*, float) {},
    .LightSetSecondColor = [](HANDLE, const uint32_t*, float) {},
    .LightSetDirection = [](HANDLE, const Coord3f&) {},
    .LightZoneCreate =
        [] {
            Log("zone");
            return NewHandle();
        },
    .ModelsSetLightZone = [](const CArray<HANDLE>&, HANDLE) {},
    .ModelsSetTransformRefs = [](const HANDLE*, unsigned) {},
    .HandleClose =
        [](HANDLE h) {
            // Only counts and closes nothing, so a test that uses real handles has to close them
            // itself.
            if (h)
                ++s_closed;
        },
    .PostProcResetEffects = [] {},
    .PostProcSetBaseLevel = [](float, int32_t) {},
    .PostProcUpdate = [](float) {},
    .PostProcGetRenderTarget = [](unsigned) -> HANDLE { return nullptr; },
    .PostProcApply =
        [](const CArray<HANDLE>& scene, const CArray<HANDLE>*, uint32_t) {
            // Logs only the first list, in drawing order; the second list and the number are
            // ignored.
            std::string line = "draw";
            for (HANDLE h : scene)
                line += " " + std::to_string(reinterpret_cast<uintptr_t>(h));
            Log(line);
        },
    .DownloadRequestFiles =
        [](uint32_t count, const uint32_t* ids, uint32_t flags) {
            std::string line = "download";
            for (uint32_t i = 0; i < count; ++i)
                line += " " + std::to_string(ids[i]);
            Log(line + " flags " + std::to_string(flags));
        },
    .SndStopAll = [](uint32_t fade) { Log("stop sounds " + std::to_string(fade)); },
    .SndPlay =
        [](uint32_t fileId, uint32_t flags) {
            Log("sound " + std::to_string(fileId) + " " + std::to_string(flags));
        },
    .SndSetListener = [](const Coord3f&, const Coord3f&) {},
    .ArchiveFileExists =
        [](uint32_t id) {
            // File 134812 has its own switch so that a test can let it arrive without listing item
            // files.
            return id == 134812 ? s_fileExists
                                : std::find(s_files.begin(), s_files.end(), id) != s_files.end();
        },
    .DeviceSetFog =
        [](uint32_t color, float start, float end) {
            char line[64];
            snprintf(line, sizeof line, "fog %08x %g %g", color, start, end);
            Log(line);
        },
    .DeviceSetHaze =
        [](float start, float end) {
            char line[64];
            snprintf(line, sizeof line, "haze %g %g", start, end);
            Log(line);
        },
    .DeviceFlush = [] {},
    .DeviceGetMetric =
        [](uint32_t metric) { return metric == 19  ? s_metric19
                                     : metric == 9 ? s_metric9
                                                   : 0u; },
    .OldFov = [] { return false; },
    .ViewLookAt = [](const Coord3f& eye, const Coord3f&) { s_lastEye = eye; },
    // The screen's top and bottom edges through the eye: nothing of the character is visible,
    // so framing puts its top in the middle of the screen.
    .ScreenToWorld = [](float, float) { return s_lastEye; },
    .ScreenToRay =
        [](float, float) {
            // Both screen edges give this same ray from the same eye point, so they meet the
            // character at one height and the visible part is 0.
            return Coord3f{0, 1, 0};
        },
    .ProjectY = [](const Coord3f& p) { return -p.z / 100.0f; },
    .ModelSetScale = [](HANDLE, float scale) { Log("stand scale " + std::to_string(scale)); },
    .UiState = [] { return s_uiState; },
};

// Previews answer their heights from a table; the preview pointer is an index into it.
struct Heights {
    // Same order as the three outputs of CharModelMeasure.
    float height, ref1, ref2;
};
inline std::vector<Heights> s_heights;
// Rises by one for each CompositeUpdate, which lets a test check that composites were polled
// before a measurement.
inline unsigned s_compositePolls = 0;
// One entry per log-in screen created, so its size also tells whether that screen was opened at
// all.
inline std::vector<void*> s_loginParams;
inline std::vector<uint32_t> s_charSelectOpened;

// Makes a pointer out of the index, plus one so that preview 0 is not null. There is no object
// behind it: it may only reach the recorder peers, never the real preview functions.
inline UiCharModel* Preview(unsigned index) {
    return reinterpret_cast<UiCharModel*>(uintptr_t(index + 1));
}
// Undoes Preview. A null pointer wraps to the largest unsigned value, which lies beyond the
// tables.
inline unsigned IndexOf(UiCharModel* preview) {
    return unsigned(reinterpret_cast<uintptr_t>(preview) - 1);
}

inline int LoginProc(const FrameMsgHdr* hdr, void* p1, void*) {
    // On creation the first parameter points to the creation argument, hence the extra
    // dereference: the entry is the very pointer that was given to Scene.
    if (hdr->msgId == FRAME_MSG_CREATE)
        s_loginParams.push_back(*static_cast<void**>(p1));
    return 0;
}

// The character screens: character select answers its selected slot (message 70).
inline uint32_t s_charSelectSelected = PREGAME_NONE;
// Records the frame at creation, answers message 70 through the second parameter when there is
// one, and notes message 73 in the log. Everything else is ignored with 0.
inline int CharSelectProc(const FrameMsgHdr* hdr, void*, void* p2) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        s_charSelectOpened.push_back(hdr->frameId);
    else if (hdr->msgId == 70 && p2)
        *static_cast<uint32_t*>(p2) = s_charSelectSelected;
    else if (hdr->msgId == 73)
        Log("char select 73");
    return 0;
}
inline int PrepareProc(const FrameMsgHdr*, void*, void*) {
    return 0;
}

// Summaries decode from the first stored byte: 0xFF does not decode, others index the table.
inline std::vector<PregameCharSummary> s_summaries;
// Shares its numbering with Preview: the first preview the scene makes is index 0, the same one a
// test gets from Preview(0).
inline unsigned s_nextPreview = 0;
// The index is what the log shows for a preview, so "release 0" is about Preview(0).
inline std::string Name(UiCharModel* preview) {
    return std::to_string(IndexOf(preview));
}

// Stands in for the screens and previews. The recorders log a preview by its index, and the null
// dnStatProc leaves out the download indicator.
inline const PregamePeerProcs s_peer = {
    .CompositeUpdate = [] { ++s_compositePolls; },
    .CharModelMeasure =
        [](UiCharModel* preview, float* h, float* r1, float* r2) {
            const unsigned i = IndexOf(preview);
            // An index beyond the table measures as zeros, like a character that has not been made
            // yet.
            const Heights x = i < s_heights.size() ? s_heights[i] : Heights{0, 0, 0};
            *h = x.height;
            *r1 = x.ref1;
            *r2 = x.ref2;
        },
    .CharModelApplyVariant = [](UiCharModel*) {},
    .CharModelAdvance = [](UiCharModel*, float, CArray<HANDLE>*) {},
    .CharModelGetModels =
        [](UiCharModel* preview, CArray<HANDLE>* list) {
            // Starts at 1000 to keep characters apart from the model handles that count up from 1;
            // preview 0 draws as 1000.
            list->Add(reinterpret_cast<HANDLE>(uintptr_t(1000 + IndexOf(preview))));
        },
    .CharModelGetLinkPoints = [](UiCharModel*, uint32_t, CArray<Coord3f>*, CArray<Coord3f>*) {},
    .CharModelRelease = [](UiCharModel* p) { Log("release " + Name(p)); },
    .loginProc = LoginProc,
    .dnStatProc = nullptr,
    .charSelectProc = CharSelectProc,
    .playStyleProc = PrepareProc,
    .LoginAutoFill =
        [](uint32_t, const char16_t* password) {
            // Each char16_t is narrowed to a char, so only plain ASCII passwords show up unchanged
            // in the log. The text must be terminated, since its length is measured here.
            Log("autofill " +
                std::string(password, password + std::char_traits<char16_t>::length(password)));
        },
    .CharModelCreate =
        [] {
            UiCharModel* p = Preview(s_nextPreview++);
            Log("new " + Name(p));
            return p;
        },
    .CharModelAddRef = [](UiCharModel* p) { Log("addref " + Name(p)); },
    .CharModelMakeCurrent = [](UiCharModel* p) { Log("current " + Name(p)); },
    .CharModelSetView = [](UiCharModel*, const Coord3f&, const Coord3f&) {},
    .CharModelSetSequence =
        [](UiCharModel* p, uint32_t list, uint32_t count, const uint32_t* ids) {
            // Logs the count but only the first id, and reads that id without a check, so the list
            // must hold at least one.
            char line[64];
            snprintf(line, sizeof line, "sequence %s list %u: %u from %08x", Name(p).c_str(), list,
                     count, ids[0]);
            Log(line);
        },
    .CharModelInvalidate = [](UiCharModel*) {},
    .CharModelSetAppearance =
        [](UiCharModel* p, uint32_t a) { Log("appearance " + Name(p) + " " + std::to_string(a)); },
    .CharModelGetScale = [](UiCharModel*) { return 1.5f; },
    .CharModelSetItem =
        [](UiCharModel* p, uint32_t v, uint32_t slot) {
            // The order in the line is preview, value, slot: "item 0 12 3" is value 12 in slot 3
            // of preview 0.
            Log("item " + Name(p) + " " + std::to_string(v) + " " + std::to_string(slot));
        },
    .CharModelApplyComposite = [](UiCharModel* p, uint32_t id, uint32_t,
                                  uint32_t) { Log("apply " + Name(p) + " " + std::to_string(id)); },
    .CharModelLink = [](UiCharModel* p,
                        uint32_t id) { Log("link " + Name(p) + " " + std::to_string(id)); },
    .CharModelClearItems = [](UiCharModel* p) { Log("clear items " + Name(p)); },
    .CharModelEquipDefaultSet =
        [](UiCharModel* p, uint32_t chapter, uint32_t count) {
            Log("default set " + Name(p) + " chapter " + std::to_string(chapter) + " of " +
                std::to_string(count));
        },
    .SummaryDecode =
        [](uint32_t bytes, const uint8_t* data, PregameCharSummary* out) {
            // Empty data and an index past the table both fail, and then the output is left
            // untouched.
            if (!bytes || data[0] >= s_summaries.size())
                return false;
            *out = s_summaries[data[0]];
            return true;
        },
    // Composites below 100 are items, each with one item file of its id + 5000; 150 is a
    // costume of profession 2 and 190 headgear.
    .CompositeIsItem = [](uint32_t id) { return id < 100; },
    .CompositeGetManifestFiles =
        [](uint32_t count, const uint32_t* ids, CArray<uint32_t>* files) {
            // Answers for items and other composites alike: id 12 gives file 5012, id 150 gives
            // 5150. To make a file count as present, a test puts that number into s_files.
            for (uint32_t i = 0; i < count; ++i)
                files->Add(ids[i] + 5000);
        },
    .CompositeGetType = [](uint32_t id) { return id == 150   ? 17u
                                                 : id == 190 ? 19u
                                                             : 0u; },
    .CompositeIsOfTypeAndProfession =
        [](uint32_t id, uint32_t profession, uint32_t type) {
            // All three must match, so composite 150 is refused for a profession other than 2 even
            // though its type is 17.
            return id == 150 && type == 17 && profession == 2;
        },
};

// Gives each test a fresh set of recorders around one parent frame. The static helpers turn steps
// of the scene into single calls, and a scene created here may be left for TearDown to destroy.
class PregameSceneTest : public ctltest::CtlTest {
  protected:
    void SetUp() override {
        CtlTest::SetUp();
        // The recorders' state is global and would carry over from the test before, so it is reset
        // before a scene can write to it.
        s_log.clear();
        s_linkPositions.clear();
        s_linkDirections.clear();
        s_fileExists = false;
        s_uiState = UI_STATE_PREGAME_CHAR_SELECT;
        s_closed = 0;
        s_nextHandle = 1;
        s_metric19 = s_metric9 = 0;
        s_heights.clear();
        s_compositePolls = 0;
        s_loginParams.clear();
        s_charSelectOpened.clear();
        s_charSelectSelected = PREGAME_NONE;
        s_summaries.clear();
        s_nextPreview = 0;
        s_files.clear();
        // Both tables must be in place before Scene is called, because the scene calls through
        // them while it is being created.
        PregameSysInstall(&s_sys);
        PregamePeerInstall(&s_peer);
    }
    void TearDown() override {
        FrameDestroy(m_parent); // the scene goes while the recorders still answer
        PregamePeerInstall(nullptr);
        PregameSysInstall(nullptr);
        CtlTest::TearDown();
    }
    // Creates the scene under the parent, gives it a size of 800 by 600 and runs the layout.
    // Without an argument the scene opens character select; with one it opens the log-in screen
    // and passes the pointer on.
    uint32_t Scene(void* loginParam = nullptr) {
        const uint32_t id = FrameCreate(m_parent, 0x80, UI_GAME_CHILD_PREGAME, PregameSceneProc,
                                        loginParam, nullptr);
        FrameSetRect(id, Coord2f{0, 0}, Coord2f{800, 600});
        FrameLayoutRun();
        return id;
    }
    // Hands the message straight to the frame's interface. The parameters are passed as they are,
    // so whatever they point to has to match the message.
    static void Send(uint32_t id, uint32_t msg, void* p1, void* p2 = nullptr) {
        IFrameSend(IFrameFromId(id), msg, p1, p2);
    }
    // One frame step of length t. The message carries the address of the local copy, which is
    // valid only during the call.
    static void Tick(uint32_t id, float t) { Send(id, FRAME_MSG_DRAW_BEGIN, &t); }
    // The mode travels as the pointer's value, not as an address to read from.
    static void Mode(uint32_t id, uint32_t mode) {
        FrameSendMsg(id, PREGAME_MSG_SET_CAMERA_MODE, reinterpret_cast<void*>(uintptr_t(mode)),
                     nullptr);
    }
    // The recorders with the renderer's own lights, for tests that read the lights' state.
    static void InstallRealLights() {
        // Static, so the table is still there when TearDown destroys the scene. It is filled again
        // from s_sys on each call, so nothing stays from an earlier test.
        static PregameSysProcs sys;
        sys = s_sys;
        const PregameSysProcs& real = PregameSysDefaults();
        // Only the entries for lights and their zone are replaced. These lights add no lines to
        // the log and take no numbers from s_nextHandle.
        sys.LightCreate = real.LightCreate;
        sys.LightSetColor = real.LightSetColor;
        sys.LightSetSecondColor = real.LightSetSecondColor;
        sys.LightSetDirection = real.LightSetDirection;
        sys.LightZoneCreate = real.LightZoneCreate;
        PregameSysInstall(&sys);
    }
    // Ends the scene of InstallRealLights: the recorders only note closes, so the real lights
    // are closed here.
    static void DestroyWithRealLights(uint32_t id) {
        const CPregameScene* s = PregameScene();
        // The handles are copied first because the scene's record is gone after FrameDestroy. The
        // zone is closed with the lights, as it was made by the real function too.
        const HANDLE made[] = {s->keyLight, s->rimLight, s->fillLight, s->previewZone};
        FrameDestroy(id);
        for (HANDLE h : made)
            HandleClose(h);
    }
    // Looks for a complete, equal line anywhere in the log. It says nothing about order or
    // repeats; compare s_log itself for those.
    static bool Logged(const std::string& line) {
        return std::find(s_log.begin(), s_log.end(), line) != s_log.end();
    }
};

} // namespace pregametest
