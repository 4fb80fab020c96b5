// Map chunk ids and the tagged record layer inside map chunk payloads, plus the nested progress
// tracker that loads and expansions report through.
#pragma once

#include "base/rtl/array.h"

#include <cstdint>

enum : uint32_t {
    MAP_STAGE_RAW = 0,
    MAP_STAGE_STRIP = 1,
    MAP_STAGE_BLOATED = 2,
    MAP_STAGES = 3,
};

enum : uint32_t {
    MAP_CHUNK_TYPE_DATA = 0,
    MAP_CHUNK_TYPE_DEPENDENCIES = 1,
    MAP_CHUNK_TYPES = 2,
};

constexpr uint32_t MAP_CHUNK_TYPE_SHIFT = 24;
constexpr uint32_t MAP_CHUNK_STAGE_SHIFT = 28;

// The container id of a chunk: kind in bits 0-23, chunk type in 24-27, stage in 28-31.
uint32_t MsChunkTag(uint32_t kind, uint32_t chunkType, uint32_t stage);

// Record heads: Stripped is one tag byte; Raw and Bloated add a u32 length, and their readers
// fail when the declared data does not fit before `end`.
bool MsChunkReadTag(uint32_t stage, const uint8_t** cursor, const uint8_t* end, uint32_t tag,
                    uint32_t* bytes);
bool MsChunkReadNextTag(uint32_t stage, const uint8_t** cursor, const uint8_t* end, uint32_t* tag,
                        uint32_t* bytes);
bool MsChunkSkipRecord(uint32_t stage, const uint8_t** cursor, const uint8_t* end);
void MsChunkWriteTag(uint32_t stage, uint32_t tag, uint32_t bytes, uint32_t* lengthOffset,
                     CArray<uint8_t>* out);
void MsChunkPatchLength(uint32_t stage, uint32_t lengthOffset, CArray<uint8_t>* out);

// Bounds-checked little-endian reads over [cursor, end): false (cursor kept) when short.
bool MsReadU8(const uint8_t** cursor, const uint8_t* end, uint8_t* value);
bool MsReadU16(const uint8_t** cursor, const uint8_t* end, uint16_t* value);
bool MsReadU32(const uint8_t** cursor, const uint8_t* end, uint32_t* value);
bool MsReadF32(const uint8_t** cursor, const uint8_t* end, float* value);
bool MsReadBytes(const uint8_t** cursor, const uint8_t* end, void* dest, size_t bytes);
// A read cursor over [p, end) with the reads above.
struct MsReader {
    const uint8_t* p;
    const uint8_t* end;
    bool U8(uint8_t* v) { return MsReadU8(&p, end, v); }
    bool U16(uint16_t* v) { return MsReadU16(&p, end, v); }
    bool U32(uint32_t* v) { return MsReadU32(&p, end, v); }
    bool F32(float* v) { return MsReadF32(&p, end, v); }
    size_t Left() const { return size_t(end - p); }
};

void MsWriteU8(CArray<uint8_t>* out, uint8_t value);
void MsWriteU16(CArray<uint8_t>* out, uint16_t value);
void MsWriteU32(CArray<uint8_t>* out, uint32_t value);
void MsWriteF32(CArray<uint8_t>* out, float value);

using MsProgressProc = void (*)(uint32_t zero, uintptr_t user, float value);

class CMsProgress {
  public:
    explicit CMsProgress(MsProgressProc callback = nullptr, uintptr_t user = 0);
    void PushTask(float cost);
    void PopTask();
    void Set(float fraction);
    float Current() const { return m_current; }
    unsigned TaskCount() const { return m_tasks.Count(); }

  private:
    struct Task {
        float start;
        float end;
    };
    void Report();

    MsProgressProc m_callback;
    uintptr_t m_user;
    float m_current = 0.0f;
    float m_base = 0.0f;
    float m_lastReported = 0.0f;
    CArray<Task> m_tasks{32};
};
