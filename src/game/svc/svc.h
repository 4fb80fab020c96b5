// The client services' common ground: the property-context slots that hold their records,
// the one road their requests take onto the game connection, the UI notices they post, and
// the order in which they are reset when a game connection ends. Interactive thread only.
#pragma once

#include <cstdint>

#include "base/rtl/prop.h"

// ---- Service records in property-context slots ----

using SvcCreateProc = uintptr_t (*)();
using SvcDestroyProc = void (*)(uintptr_t record);

// Registers the create and then the destroy procedure of a slot; a later call replaces them.
void SvcRegisterSlot(unsigned slot, SvcCreateProc create, SvcDestroyProc destroy);
// Contexts made from now on get no record in the registered slots; the destroy procedures stay,
// so contexts made before are still freed.
void SvcUnregisterSlots();

// Every service's start-up registrations (slots, message handlers), from one list in
// svcreg.cpp. Made once by the assembly's register phase, before the interactive context
// exists; a second call changes nothing.
void SvcRegister();
// Takes the message handlers out again, and the slots' create procedures: a record's create
// procedure may need layers (the agents) that are stopped after this.
void SvcUnregister();

// The calling thread's record of a slot, null on a thread without one.
template <class T> T* SvcGetRecord(unsigned slot) {
    return reinterpret_cast<T*>(PropContextGetSlot(slot));
}

// ---- Requests to the game server ----

// Where the services' client messages go. The default queues them on the game connection
// (GcGetGameConn, MsgConnSend); tests install a recorder.
// Only tests install their own.
struct SvcSendProcs {
    // record: the message record, its first u32 the message id
    void (*send)(uint32_t bytes, const void* record);
    // words: the message id, then one word per value (pointers for texts and byte arrays)
    void (*sendWords)(const uintptr_t* words, uint32_t count);
};
void SvcSendInstall(const SvcSendProcs* procs); // null restores the game connection
void SvcSend(uint32_t bytes, const void* record);
void SvcSendWords(const uintptr_t* words, uint32_t count);
template <class T> void SvcSendRecord(const T& record) {
    SvcSend(uint32_t(sizeof(T)), &record);
}

// Reads a decoded message record field by field, in the record's memory form: integers and
// words in 4-byte slots, a text in a slot of its full length, a byte array after its count
// in a slot of its maximum size.
class CSvcRecordReader {
  public:
    explicit CSvcRecordReader(const void* record)
        : m_at(static_cast<const uint8_t*>(record) + sizeof(uint32_t)) {}
    uint32_t U32() {
        uint32_t v;
        __builtin_memcpy(&v, m_at, sizeof(v));
        m_at += sizeof(v);
        return v;
    }
    float F32() {
        uint32_t bits = U32();
        float v;
        __builtin_memcpy(&v, &bits, sizeof(v));
        return v;
    }
    // A text field of `chars` characters; the decoder has terminated it.
    const char16_t* Str(uint32_t chars) {
        const char16_t* text = reinterpret_cast<const char16_t*>(m_at);
        m_at += chars * sizeof(char16_t);
        return text;
    }
    const uint8_t* Blob(uint32_t bytes) {
        const uint8_t* data = m_at;
        m_at += bytes;
        return data;
    }
    // A byte array of at most maxBytes: its count, then its slot.
    const uint8_t* Bytes(uint32_t maxBytes, uint32_t* count) {
        *count = U32();
        return Blob(maxBytes);
    }

  private:
    const uint8_t* m_at;
};

// ---- UI notices ----

// A notice's payload is an array of pointer-sized words, valid only during the broadcast: a
// float travels as its bit pattern, a text as a pointer to its characters.
void SvcPostUi(uint32_t msgId, const uintptr_t* words);
// A notice whose words are a record declared beside its message, which the sender fills and
// every receiver reads by member.
template <class T> void SvcPostUiRecord(uint32_t msgId, const T& record) {
    static_assert(sizeof(T) % sizeof(uintptr_t) == 0, "a notice is made of pointer-sized words");
    SvcPostUi(msgId, reinterpret_cast<const uintptr_t*>(&record));
}
// A notice whose payload is the value itself, or none.
void SvcPostUiValue(uint32_t msgId, uintptr_t value);
uintptr_t SvcFloatWord(float value);
// The float a word carries as its bit pattern.
float SvcWordFloat(uintptr_t word);

// ---- End of a game connection ----

// Resets every service that keeps per-connection state, in the fixed order of the reset list
// in svcreg.cpp. Services without a line there keep their state.
void SvcResetForDisconnect();
