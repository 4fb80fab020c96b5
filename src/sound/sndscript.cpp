// The sound script interpreter. Every runtime fault (stack, register or operand out of range,
// an unknown opcode, an instruction past the code, a runaway loop) stops the script quietly.
#include "sound/sndscript.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/util/file.h"
#include "base/util/riff.h"

#include <atomic>
#include <cstring>
#include <unordered_map>
#include <vector>

// Runs sound scripts: bytecode for a small stack machine that plays sounds and music. A
// SndScriptCode holds the loaded bytes and strings and is counted, so many contexts can share it,
// while each SndScriptContext has its own stack, registers, locals and child handles. SndScriptRun
// executes instructions until one asks for a wait or the script stops, and returns the
// milliseconds until it wants to run again. A negative program counter means stopped; faults set
// it too, and the rest of the instruction then works on harmless fallback values.
constexpr uint32_t STACK_SLOTS = 32;
constexpr uint32_t REGISTERS = 32;
constexpr uint32_t PATH_CHARS = 260;

struct SndScriptCode {
    std::atomic<int32_t> refs{1};
    std::vector<uint8_t> code;
    std::vector<char16_t> chars;
    // Index in chars of the first character of each string; scripts name a string by its position
    // here.
    std::vector<uint32_t> starts;
    char16_t folder[PATH_CHARS] = {};
    uint32_t bytes = 0;
};

struct SndScriptContext {
    SndScriptCode* code = nullptr;
    SndPlayInfo info;
    std::vector<HSound> children;
    HMusic music = nullptr;
    uint32_t signalFlag = 0;
    int32_t signalValue = -1;
    // The flags a play starts from. Opcode 13 puts them back after each sound, so settings such as
    // pan or pitch apply to one play only.
    uint32_t savedFlags = 0;
    // The value 3 means not yet looked up; PlayString replaces it with the mode3d of the category.
    uint32_t modeSource = 3;
    int32_t pc = 0;
    uint32_t depth = 0;
    int32_t stack[STACK_SLOTS] = {};
    int32_t regs[REGISTERS] = {};
    std::unordered_map<uint32_t, int32_t> locals;
};

// ------------------------------------------------------------------------------------------------
// Code

SndScriptCode* SndScriptCodeLoad(const char16_t* path, const void* data, uint32_t bytes) {
    HRiff riff = RiffOpen(0, bytes, data);
    if (!riff)
        return nullptr;
    uint32_t codeBytes = 0, stringBytes = 0;
    const void* codeData = RiffChunkLock(riff, SND_SCRIPT_CHUNK_CODE, &codeBytes);
    if (!codeData) {
        HandleClose(riff);
        char text[300];
        SndPathText(path, text, sizeof text);
        LogMsg(LOG_ERROR, "Sound: script '%s' has no code", text);
        return nullptr;
    }
    SndScriptCode* code = new SndScriptCode;
    code->code.assign(static_cast<const uint8_t*>(codeData),
                      static_cast<const uint8_t*>(codeData) + codeBytes);
    // Opcode 10 stops the script, so code that runs off its end finishes in the normal way.
    code->code.push_back(10);
    RiffChunkUnlock(riff, SND_SCRIPT_CHUNK_CODE);
    const uint8_t* strings =
        static_cast<const uint8_t*>(RiffChunkLock(riff, SND_SCRIPT_CHUNK_STRINGS, &stringBytes));
    // Characters are stored low byte first and put together by hand, so alignment does not matter.
    // An odd last byte is dropped.
    for (uint32_t i = 0; strings && i + 1 < stringBytes; i += 2)
        code->chars.push_back(char16_t(strings[i] | strings[i + 1] << 8));
    if (strings)
        RiffChunkUnlock(riff, SND_SCRIPT_CHUNK_STRINGS);
    HandleClose(riff);
    // The extra zero ends the last string even if the chunk did not.
    code->chars.push_back(0);
    code->starts.push_back(0);
    // For the characters a b 0 c d 0 plus the added zero, the starts are 0, 3 and 6.
    for (uint32_t i = 0; i + 1 < code->chars.size(); ++i)
        if (!code->chars[i])
            code->starts.push_back(i + 1);
    // Strings in the script are relative to its own folder, kept with the trailing slash:
    // sound/a/b gives sound/a/. For an archive file id the folder stays empty.
    if (path && !ExtractArchiveFileId(path, nullptr)) {
        StrCopy(code->folder, path, PATH_CHARS);
        char16_t* slash = nullptr;
        for (char16_t* p = code->folder; *p; ++p)
            if (*p == u'/' || *p == u'\\')
                slash = p;
        if (slash)
            slash[1] = 0;
        else
            code->folder[0] = 0;
    }
    // The size of the whole input, not just of the code chunk.
    code->bytes = bytes;
    return code;
}

void SndScriptCodeAddRef(SndScriptCode* code) {
    code->refs++;
}

void SndScriptCodeRelease(SndScriptCode* code) {
    if (code->refs.fetch_sub(1) == 1)
        delete code;
}

uint32_t SndScriptCodeBytes(const SndScriptCode* code) {
    return code->bytes;
}

// ------------------------------------------------------------------------------------------------
// Contexts

SndScriptContext* SndScriptContextCreate(SndScriptCode* code, const SndVec3& position,
                                         float distScale, uint32_t flags) {
    SndScriptContext* c = new SndScriptContext;
    // The context takes its own reference, so the caller keeps the one it had and still has to
    // release it.
    SndScriptCodeAddRef(code);
    c->code = code;
    // Only the bits in this mask are taken from the caller; the type starts as an effect until
    // opcode 24 changes it.
    c->info.flags = (flags & 0x8001A000) | SND_TYPE_EFFECT;
    c->info.position = position;
    c->info.distScale = distScale;
    c->savedFlags = c->info.flags;
    return c;
}

// Closes every handle, but asks the sounds to stop only if told to. Music is never stopped here,
// since closing its handle only breaks the link.
static void CloseChildren(SndScriptContext* c, bool stop, uint32_t fadeMs) {
    for (HSound child : c->children) {
        if (stop)
            SndStop(child, fadeMs);
        HandleClose(child);
    }
    c->children.clear();
    c->music = HandleCloseSafe(c->music);
}

void SndScriptContextDestroy(SndScriptContext* c) {
    CloseChildren(c, false, 0);
    SndPlayInfoFree(&c->info);
    SndScriptCodeRelease(c->code);
    delete c;
}

void SndScriptStop(SndScriptContext* c, uint32_t fadeMs) {
    c->pc = -1;
    CloseChildren(c, true, fadeMs);
}

// Starts the program again from the top with an empty stack and cleared registers. Locals, the
// signal and the current play settings are kept.
void SndScriptReset(SndScriptContext* c) {
    CloseChildren(c, false, 0);
    c->pc = 0;
    c->depth = 0;
    memset(c->stack, 0, sizeof c->stack);
    memset(c->regs, 0, sizeof c->regs);
}

void SndScriptSetPosition(SndScriptContext* c, const SndVec3& position) {
    // Stored as well as passed on, so that sounds started later use the new position too.
    c->info.position = position;
    for (HSound child : c->children)
        SndSetPosition(child, position);
}

// Reaches only what is playing now; the volume is not stored, so later children start without it.
void SndScriptSetVolume(SndScriptContext* c, float volume) {
    for (HSound child : c->children)
        SndSetHandleVolume(child, volume);
    if (c->music)
        SndSetMusicVolume(c->music, volume);
}

// Reading the value leaves the flag alone. SndScriptTakeSignal is the call that clears it, so one
// signal is reported once; before the first signal the value is -1.
int32_t SndScriptGetSignal(SndScriptContext* c) {
    return c->signalValue;
}

bool SndScriptTakeSignal(SndScriptContext* c) {
    bool was = c->signalFlag != 0;
    c->signalFlag = 0;
    return was;
}

// The first child with a level other than zero decides; levels are not added or compared.
float SndScriptGetLevel(SndScriptContext* c) {
    for (HSound child : c->children) {
        float level = SndGetLevel(child);
        if (level != 0.0f)
            return level;
    }
    return 0.0f;
}

void SndScriptSetLocal(SndScriptContext* c, uint32_t key, int32_t value) {
    c->locals[key] = value;
}

bool SndScriptIsStopped(SndScriptContext* c) {
    return c->pc < 0;
}

uint32_t SndScriptChildCount(SndScriptContext* c) {
    return uint32_t(c->children.size());
}

int32_t SndScriptRegister(SndScriptContext* c, uint32_t index) {
    return index < REGISTERS ? c->regs[index] : 0;
}

int32_t SndScriptStackTop(SndScriptContext* c, uint32_t* depth) {
    *depth = c->depth;
    return c->depth ? c->stack[c->depth - 1] : 0;
}

// ------------------------------------------------------------------------------------------------
// The machine

namespace {

struct Machine {
    SndScriptContext* c;

    void Stop() { c->pc = -1; }
    // An empty stack is a fault, but a value still comes back so that the caller can finish its
    // instruction. Step will not move a stopped script on.
    int32_t Pop() {
        if (!c->depth) {
            Stop();
            return c->stack[0];
        }
        return c->stack[--c->depth];
    }
    // Both limits are allowed. A value outside them stops the script and gives the lower limit, so
    // callers need no check of their own.
    int32_t PopInRange(int32_t lo, int32_t hi) {
        int32_t v = Pop();
        if (v < lo || v > hi) {
            Stop();
            return lo;
        }
        return v;
    }
    // Scripts hold fractions as whole hundredths: 75 becomes 0.75. The limits apply after the
    // division.
    float PopFraction(float lo, float hi) {
        float v = float(Pop()) / 100.0f;
        if (v < lo || v > hi) {
            Stop();
            return lo;
        }
        return v;
    }
    void Push(int32_t v) {
        if (c->depth >= STACK_SLOTS) {
            Stop();
            return;
        }
        c->stack[c->depth++] = v;
    }
    // Returns a reference so that a binary opcode can pop one operand and overwrite the other in
    // place.
    int32_t& Top() {
        if (!c->depth) {
            Stop();
            return c->stack[0];
        }
        return c->stack[c->depth - 1];
    }
    int32_t& Reg(uint32_t n) {
        if (n >= REGISTERS) {
            Stop();
            return c->regs[0];
        }
        return c->regs[n];
    }

    // Builds the folder plus the string at this index. False means a bad index or a path too long
    // for the buffer, and out is then left untouched.
    bool StringPath(int32_t index, char16_t* out) {
        const SndScriptCode* code = c->code;
        if (index < 0 || uint32_t(index) >= code->starts.size())
            return false;
        const char16_t* s = code->chars.data() + code->starts[uint32_t(index)];
        // A path that does not fit is not cut short into another file's name.
        if (StrLen(code->folder) + StrLen(s) >= PATH_CHARS)
            return false;
        out[0] = 0;
        StrCopy(out, code->folder, PATH_CHARS);
        StrCat(out, s, PATH_CHARS);
        return true;
    }

    void PlayMusic(int32_t index) {
        char16_t path[PATH_CHARS];
        if (!StringPath(index, path)) {
            Stop();
            return;
        }
        c->info.flags = (c->info.flags & ~SND_FLAG_TYPE_MASK) | SND_TYPE_MUSIC;
        // The old handle is closed before the new music is asked for, so a context follows one
        // music at a time. The old music itself is ended by SndPlayMusic.
        c->music = HandleCloseSafe(c->music);
        c->music = SndPlayMusic(path, c->info);
    }

    // Plays as music or as a child sound, depending on the type that opcode 24 chose. False makes
    // opcode 13 stop the script; a sound that merely fails to start does not.
    bool PlayString(int32_t index) {
        if ((c->info.flags & SND_FLAG_TYPE_MASK) == SND_TYPE_MUSIC) {
            // Makes StepMusic open the named file and pass over the music library.
            c->info.flags |= SND_FLAG_AS_MUSIC;
            SndMusicSetParameters(0, 0, 0);
            PlayMusic(index);
            // PlayMusic reports a bad path by stopping the script, so the counter tells whether it
            // worked.
            return c->pc >= 0;
        }
        // Done on the first sound only. The bits also go into savedFlags, or the restore after
        // this play would lose them for the next one.
        if (c->modeSource == 3) {
            SndCategory* cat = SndGetCategory(c->info.category);
            c->modeSource = cat->mode3d;
            static const uint32_t MODE_FLAGS[3] = {0, 0x1400, 0x1C00};
            c->info.flags |= MODE_FLAGS[c->modeSource % 3];
            c->savedFlags |= MODE_FLAGS[c->modeSource % 3];
        }
        char16_t path[PATH_CHARS];
        if (!StringPath(index, path))
            return false;
        // Works on a copy, so that clearing the handle flag for the child leaves the context's own
        // flags as they were.
        SndPlayInfo info;
        SndPlayInfoCopy(&info, c->info);
        // A child without a handle cannot be stopped or followed.
        info.flags &= ~SND_FLAG_NO_HANDLE_INTERNAL;
        HSound child = SndPlayEx(path, &info);
        SndPlayInfoFree(&info);
        if (child)
            c->children.push_back(child);
        return true;
    }

    // The flags go on only if the key was accepted, so a refused key does not switch on an empty
    // envelope.
    void EnvKey(SndEnvelope* env, float value, uint32_t time, uint32_t flags) {
        if (SndEnvelopeAddKey(env, value, time))
            c->info.flags |= flags;
    }

    // One instruction; returns a wait in ms, or 0 to go on.
    uint32_t Step() {
        const std::vector<uint8_t>& code = c->code->code;
        uint32_t pc = uint32_t(c->pc);
        if (pc >= code.size()) {
            Stop();
            return 0;
        }
        uint8_t op = code[pc];
        // Length includes the opcode: two bytes with a register number, five with a 32-bit
        // constant, three with a jump target, one for the rest.
        uint32_t len = 1;
        if (op == 0 || op == 1)
            len = 2;
        else if (op == 2)
            len = 5;
        else if (op == 7 || op == 8 || op == 9)
            len = 3;
        // Checked before any operand is read, so an instruction cut off by the end of the code
        // stops the script.
        if (op >= SND_SCRIPT_OPCODES || pc + len > code.size()) {
            Stop();
            return 0;
        }
        const uint8_t* arg = code.data() + pc + 1;
        int32_t next = int32_t(pc + len);
        uint32_t wait = 0;
        switch (op) {
        case 0:
            Push(Reg(arg[0]));
            break;
        // Copies the top value to a register and leaves it on the stack.
        case 1: {
            int32_t v = Top();
            Reg(arg[0]) = v;
            break;
        }
        case 2:
            Push(int32_t(uint32_t(arg[0]) | uint32_t(arg[1]) << 8 | uint32_t(arg[2]) << 16 |
                         uint32_t(arg[3]) << 24));
            break;
        case 3:
            Pop();
            break;
        case 4: {
            int32_t a = Pop();
            // Added as unsigned, so that overflow wraps where signed arithmetic would be
            // undefined.
            Top() = int32_t(uint32_t(Top()) + uint32_t(a));
            break;
        }
        case 5: {
            int32_t a = Pop();
            // The value pushed first is the left side: pushing 7 and then 2 leaves 5.
            Top() = int32_t(uint32_t(Top()) - uint32_t(a));
            break;
        }
        case 6: {
            int32_t a = Pop();
            // The order is the same here: pushing 3 and then 5 leaves 1, as 3 is less than 5.
            Top() = Top() < a ? 1 : 0;
            break;
        }
        case 7:
        case 8: {
            int32_t a = Pop();
            // Opcode 7 jumps when the value is zero and 8 when it is not. The target is counted
            // from the start of the code, low byte first: bytes 16 and 1 give 272. A target past
            // the end is caught by the next Step.
            if ((op == 7) == (a == 0))
                next = int32_t(arg[0] | arg[1] << 8);
            break;
        }
        case 9:
            next = int32_t(arg[0] | arg[1] << 8);
            break;
        case 10:
            Stop();
            return 0;
        case 11:
            // Zero can't be accepted, because Step returns 0 to mean go on without waiting.
            wait = uint32_t(PopInRange(1, 300000));
            break;
        case 12: {
            int32_t a = Pop(), b = Pop();
            // The limits may come in either order. The width is taken as unsigned, so even the
            // full 32-bit range does not overflow.
            int32_t lo = a < b ? a : b, hi = a < b ? b : a;
            Push(int32_t(uint32_t(lo) + SndScriptRandom(0, uint32_t(hi) - uint32_t(lo))));
            break;
        }
        case 13: {
            bool ok = PlayString(Pop());
            // Runs whether or not the play worked, so no flag or envelope key leaks into the next
            // sound. Values such as pan stay in info, but without their flag.
            c->info.flags = c->savedFlags;
            SndPlayInfoClearEnvelopes(&c->info);
            if (!ok)
                Stop();
            break;
        }
        case 14:
            c->info.pan = PopFraction(-1.0f, 1.0f);
            c->info.flags |= SND_FLAG_PAN;
            break;
        case 15:
            c->info.scriptAtten = SndVolumeToAttenuation(PopFraction(0.0f, 1.0f));
            c->info.flags |= SND_FLAG_VOLUME;
            break;
        case 16:
            c->info.pitch = PopFraction(0.2f, 2.0f);
            c->info.flags |= SND_FLAG_PITCH;
            break;
        case 17: {
            int32_t m = Pop();
            // A sound that already has a pan does not get the 3-D bits; other mode values are
            // ignored.
            if (!(c->info.flags & SND_FLAG_PAN)) {
                if (m == 1)
                    c->info.flags |= 0x1400;
                else if (m == 2)
                    c->info.flags |= 0x1C00;
            }
            break;
        }
        case 18:
            // The operand is checked and taken off the stack, and has no other effect.
            PopInRange(0, 4);
            break;
        case 19: {
            int32_t d = Pop();
            c->info.durationMs = uint32_t(d);
            // A duration of 0 asks for endless looping. It is refused for a context created with
            // the no-handle flag, and the sound then plays with neither flag.
            if (d)
                c->info.flags |= SND_FLAG_DURATION;
            else if (!(c->savedFlags & SND_FLAG_NO_HANDLE_INTERNAL))
                c->info.flags |= SND_FLAG_LOOPING;
            break;
        }
        case 20: {
            // The value is on top and the time below it, so a script pushes the time first. The
            // same holds for opcodes 21 and 22.
            int32_t value = PopInRange(-10000, 0);
            int32_t time = Pop();
            EnvKey(&c->info.volumeEnv, float(value), uint32_t(time), 0x80080);
            break;
        }
        case 21: {
            float value = PopFraction(-1.0f, 1.0f);
            int32_t time = Pop();
            EnvKey(&c->info.panEnv, value, uint32_t(time), 0x200100);
            break;
        }
        case 22: {
            float value = PopFraction(0.2f, 2.0f);
            int32_t time = Pop();
            EnvKey(&c->info.pitchEnv, value, uint32_t(time), 0x100200);
            break;
        }
        case 23:
            c->info.scriptAtten = PopInRange(-10000, 0);
            c->info.flags |= SND_FLAG_VOLUME;
            break;
        case 24: {
            uint32_t id = uint32_t(Pop());
            c->info.category = id;
            c->info.flags &= ~SND_FLAG_TYPE_MASK;
            // The category also sets the sound type, and a music type sends the next opcode 13
            // down the music path.
            c->info.flags |= SND_FLAG_CATEGORY | (SndGetCategory(id)->soundType & 0xF);
            break;
        }
        case 25:
            Push(SndGetStateVariable());
            break;
        case 26: {
            // The string index is on top. Pushing 1, 2, 3 and then the index passes 3, 2, 1 as the
            // parameters.
            int32_t index = Pop(), cc = Pop(), b = Pop(), a = Pop();
            SndMusicSetParameters(cc, b, a);
            PlayMusic(index);
            break;
        }
        case 27:
            // Waits for all children and the music to end. Each SndScriptRun first drops what has
            // finished, which is how this condition comes to clear.
            if (!c->children.empty() || c->music)
                return 500; // runs again: the counter stays
            break;
        case 28: {
            int32_t a = Pop();
            Top() = Top() == a ? 1 : 0;
            break;
        }
        case 29:
            c->signalValue = Pop();
            c->signalFlag = 1;
            break;
        case 30:
            Push(c->music && SndIsMusicPlaying(c->music) ? 1 : 0);
            break;
        case 31:
            SndStopAllMusic();
            break;
        case 32:
            SndSetStateVariables(Pop(), 0);
            break;
        case 33:
            Push(int32_t(c->info.flags & SND_FLAG_IMPORTANT));
            break;
        case 34:
            Push(SndGetVariable(SND_VAR_MUSIC_STATE2));
            break;
        case 35: {
            int32_t n = Pop();
            // Pushes the masked bit itself, not 1: for 3 the result is 8 or 0. The index wraps at
            // 32, which keeps the shift defined.
            Push(int32_t((1u << (uint32_t(n) & 31)) &
                         uint32_t(SndGetVariable(SND_VAR_MUSIC_STATE2))));
            break;
        }
        case 36:
            c->info.flags |= SND_FLAG_FILTER;
            break;
        case 37:
            SndInvokeScriptFunc(uint32_t(Pop()));
            break;
        case 38: {
            int32_t ms = Pop();
            // A negative time counts as no fade, since it would turn into a huge unsigned number.
            SndStopMusic(ms < 0 ? 0 : uint32_t(ms));
            break;
        }
        case 39: {
            int32_t a = Pop(), b = Pop(), x = Pop();
            int32_t lo = a < b ? a : b, hi = a < b ? b : a;
            // 64-bit arithmetic leaves room for the step below to pass the upper limit before it
            // is brought back.
            int64_t v = lo + int64_t(SndScriptRandom(0, uint32_t(hi) - uint32_t(lo)));
            // A hit on the excluded value moves forward and wraps round the range. With limits 1
            // and 4 and both v and x at 3, a step of 2 gives 5, which wraps to 1. If both limits
            // are equal, the one possible value comes back even though it is excluded.
            if (v == x) {
                int64_t span = int64_t(hi) - lo - 1;
                v += SndScriptRandom(1, uint32_t(span > 1 ? span : 1));
                if (v > hi)
                    v -= int64_t(hi) - lo + 1;
            }
            Push(int32_t(v));
            break;
        }
        case 40: {
            int32_t a = Pop();
            Top() = Top() != a ? 1 : 0;
            break;
        }
        case 41: {
            int32_t type = Pop();
            // Pushed in the order time, percent, type, as the type is popped first.
            float scale = float(Pop()) / 100.0f;
            int32_t ms = Pop();
            // Out-of-range values from a script are bad data, not a broken caller.
            if (type < 0 || uint32_t(type) >= SND_NUM_TYPES || scale < 0.0f || scale > 1.0f) {
                Stop();
                break;
            }
            SndSetTypeScale(uint32_t(type), scale, ms < 0 ? 0 : uint32_t(ms));
            break;
        }
        case 42: {
            float scale = float(Pop()) / 100.0f;
            int32_t ms = Pop();
            SndFadeEnvironmentLevel(scale, ms < 0 ? 0 : uint32_t(ms));
            break;
        }
        case 43:
            c->info.distScale = float(Pop()) * 12.0f;
            break;
        case 44: {
            // The key is on top and the value below it.
            uint32_t key = uint32_t(Pop());
            int32_t value = Pop();
            c->locals[key] = value;
            break;
        }
        case 45: {
            auto it = c->locals.find(uint32_t(Pop()));
            // A local that was never set reads as 0. The program that owns the context can set
            // locals too, through SndScriptSetLocal.
            Push(it == c->locals.end() ? 0 : it->second);
            break;
        }
        case 46: {
            uint32_t key = uint32_t(Pop());
            int32_t value = Pop();
            SndSetVariable(key, value);
            break;
        }
        case 47:
            Push(SndGetVariable(uint32_t(Pop())));
            break;
        default:
            Stop();
            return 0;
        }
        // A stop during this instruction must win, so the counter moves only while the script
        // still runs.
        if (c->pc >= 0)
            c->pc = next;
        return wait;
    }
};

} // namespace

// Call again after the returned number of milliseconds; 0 means that the script has stopped and
// nothing it started is still followed. Waits come from the script itself, while a stopped script
// with sounds left asks for 100 so that they are dropped once they end.
uint32_t SndScriptRun(SndScriptContext* c) {
    // Drop children whose sound ended, and ended music.
    for (size_t i = 0; i < c->children.size();) {
        if (!SndIsPlaying(c->children[i])) {
            HandleClose(c->children[i]);
            c->children.erase(c->children.begin() + long(i));
        } else {
            // Moves on only when nothing was erased, because erasing shifts the next child into
            // this place.
            ++i;
        }
    }
    if (c->music && !SndIsMusicPlaying(c->music))
        c->music = HandleCloseSafe(c->music);
    Machine m{c};
    for (uint32_t steps = 0; c->pc >= 0; ++steps) {
        // The limit counts instructions within one call, so a script that loops for ever is fine
        // as long as it waits now and then.
        if (steps == SND_SCRIPT_MAX_STEPS) {
            m.Stop();
            break;
        }
        uint32_t wait = m.Step();
        if (wait)
            return wait;
    }
    return (!c->children.empty() || c->music) ? 100 : 0;
}
