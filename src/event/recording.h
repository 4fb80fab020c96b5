// Event logs: an interactive context can record every event it processes into a log file,
// and a playback context replays such a file step by step. The context clock advances only
// by the times that EVENT_UPDATE carries, so a replay feeds the game the same events at the
// same simulated times as the run that recorded it.
#pragma once

#include <cstdint>

struct EventContext;
struct EventHooks;
struct EventLogRecorder;

// "rtve", little-endian, followed by the writer's build id.
constexpr uint32_t EVENT_LOG_MAGIC = 0x65767472;
constexpr uint32_t EVENT_LOG_HEADER_BYTES = 8;
// Header byte of a record: bits 0-6 the id, bit 7 a source event.
constexpr uint32_t EVENT_LOG_SOURCE_FLAG = 0x80;
constexpr uint32_t EVENT_LOG_CHUNK_BYTES = 8192;
constexpr uint32_t EVENT_LOG_CHUNK_ROUND = 1024;

// Appends one record; false when it would pass the recorder's limit (nothing is stored).
bool EventLogAppend(EventLogRecorder* recorder, uint32_t id, uint32_t bytes, const void* payload,
                    bool source);
// Writes the header and every record; true when the file was created and written.
bool EventLogWriteFile(EventLogRecorder* recorder, const char16_t* filename);
// Frees every chunk; the recorder holds nothing afterwards.
void EventLogFree(EventLogRecorder* recorder);

// Parses the record at *pos, advancing past it. Null, with *pos unchanged, when no whole valid
// record is left; an invalid id or a payload that contradicts its own counts is logged.
const void* EventLogParseRecord(const uint8_t** pos, const uint8_t* term, uint32_t* id,
                                uint32_t* bytes, bool* source);
// Reads the header at *pos: false for fewer than 8 bytes or a wrong magic.
bool EventLogCheckHeader(const uint8_t** pos, const uint8_t* term, uint32_t* buildId);

// Queues the whole records of data into the context's replay queue and wakes the context;
// *bytes comes back as the bytes consumed. False for a missing argument or a closed replay
// queue.
bool EventContextFeedLog(EventContext* context, const void* data, uint32_t* bytes);

// Marks an asynchronous request as complete, from any thread. A live context records the
// completion where its game sees it; a playback context's replay waits for it there.
void EventContextSignal(EventContext* context, uint32_t requestId);

// What a replay runs in each step while it waits for a recorded request's completion: the
// part of the game's step that the completion depends on (a downloaded map is expanded only in
// the interactive context's steps). The live run ran it in the frames before the completion;
// a replay that reaches the completion before its download has arrived runs it here, or the
// completion would never come.
// Installed by the assembly (`main/assembly.cpp`); tests install their own. The default,
// `s_nullReplayProcs` in `recording.cpp`, runs nothing and logs once.
struct EventReplayProcs {
    void (*whileWaiting)();
};
// Null puts the default back.
void EventReplayInstall(const EventReplayProcs* procs);

// While on, the calling thread's context records typed characters as '*' and the keys that
// type characters as the '*' key, so that a recording never holds a typed secret (a password
// field with the keyboard focus turns it on). No context: nothing happens.
void EventSetSecretInput(bool on);

// The recording and playback hooks (record, writeRecording, playbackOpen, playbackDestroy,
// replay) filled into a hooks record; other hooks are left as they are.
void EventRecordingFillHooks(EventHooks* hooks);
