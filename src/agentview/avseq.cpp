/*
 * Resolves sequence ids to playable indexes, reads timings and action points from models, tests
 * rays against upright cylinders and formats log lines. AvSeqInit hashes the constant fallback
 * table into an index that AvSeqFallback probes, and hands the model system a list derived from
 * the same table; AvSeqShutdown undoes both. Index and scratch array live in one file-wide state,
 * so fallback lookups need AvSeqInit first, and each action-point query must leave the scratch
 * array empty for the next. The sequence queries take the index AvSeqFind returns, where a
 * negative value means no sequence.
 */
#include "agentview/avseq.h"

#include "base/rtl/array.h"
#include "base/rtl/hash.h"
#include "base/rtl/log.h"
#include "base/rtl/random.h"
#include "base/rtl/str.h"
#include "model/mdlload.h"
#include "model/mdlmodel.h"
#include "model/mdlseq.h"
#include "text/coded.h"
#include "text/decode.h"

#include <cmath>
#include <cstdarg>

namespace {

// Marks an empty column in the table and is also what a failed lookup returns, so callers see one
// value for both cases.
constexpr uint32_t NONE = AV_SEQ_NONE;
constexpr uint32_t GLOBAL = 0x9F04883F;

// {sequence id, first fallback, second fallback, global fallback}.
constexpr uint32_t s_fallbacks[][SEQ_FALLBACKS + 2] = {
    {0x337C96C1, 0x3712868A, NONE, GLOBAL},
    {0x34D2901F, 0x337C96C1, 0x3712868A, GLOBAL},
    {0x30213BC4, 0x3001EFF5, NONE, GLOBAL},
    {0x3001DCFE, 0x337C96C1, 0x3712868A, GLOBAL},
    {0x33E47BF0, NONE, NONE, NONE},
    {0x3001EFF5, 0x338019B5, NONE, GLOBAL},
    {0x37128598, 0x3712868A, 0x33E46F23, NONE},
    {0x33E46E31, 0x33E46F23, NONE, NONE},
    {0x370D234D, 0x33E48D3C, NONE, NONE},
    {0x372F7BDC, 0x33E48DF5, NONE, NONE},
    {0x30022D0D, 0x3001CE8E, NONE, NONE},
    {0x3001CE8E, 0x3001EFF5, NONE, GLOBAL},
    {0x3011E7B1, 0x337C96C1, NONE, GLOBAL},
    {0x35B1C59C, 0x33E46F23, NONE, NONE},
    {0x365BD0E4, 0x365BEA51, 0x365BE353, GLOBAL},
    {0x37136D6F, 0x371386DC, 0x365BEA51, GLOBAL},
    {0x372D0C35, 0x372D25A2, 0x365BEA51, GLOBAL},
    {0x35A3BF31, 0x365BE353, 0x365BEA51, GLOBAL},
    {0x365BEA51, 0x37316AC3, 0x365BE353, GLOBAL},
    {0x371386DC, 0x365BEA51, 0x365BE353, GLOBAL},
    {0x372D25A2, 0x365BEA51, 0x365BE353, GLOBAL},
    {0x304ED229, 0x365BEA51, 0x365BE353, GLOBAL},
    {0x304FEF53, 0x365BEA51, 0x365BE353, GLOBAL},
    {0x37316AC3, 0x365BEA51, 0x365BE353, GLOBAL},
    {0x300025FB, 0x33E46F23, NONE, NONE},
    {0x33E48D3C, 0x33E46F23, NONE, NONE},
    {0x305EA15B, 0x30321B82, 0x3158BD67, GLOBAL},
    {0x34249693, 0x35731EB7, 0x305009BE, GLOBAL},
    {0x30398267, 0x305009BE, 0x337C96C1, GLOBAL},
    {0x3160244C, 0x30398267, 0x305009BE, GLOBAL},
    {0x305009BE, 0x3176ABA3, 0x337C96C1, GLOBAL},
    {0x3176ABA3, 0x305009BE, 0x337C96C1, GLOBAL},
    {0x3869A0D8, 0x3712868A, NONE, NONE},
    {0x37306E37, 0x305009BE, 0x337C96C1, GLOBAL},
    {0x30500FF1, 0x37306E37, 0x337C96C1, GLOBAL},
    {0x35621277, 0x35731EB7, 0x305009BE, GLOBAL},
    {0x30321B82, 0x3158BD67, 0x3712868A, GLOBAL},
    {0x3158BD67, 0x30321B82, 0x3712868A, GLOBAL},
    {0x36557AF2, 0x30321B82, 0x3158BD67, GLOBAL},
    {0x3719E6E0, 0x30321B82, 0x33E46F23, GLOBAL},
    {0x300F0B66, 0x3712868A, NONE, NONE},
    {0x3712868A, 0x33E46F23, NONE, NONE},
    {0x33D7112B, 0x300F0B66, 0x3712868A, NONE},
    {0x33E46F23, 0x3712868A, NONE, NONE},
    {0x370D243F, 0x33D7112B, NONE, NONE},
    {0x372F7CCE, 0x370D243F, NONE, NONE},
    {0x338019B5, NONE, NONE, NONE},
    {0x36FF1A97, 0x304FEF10, 0x33E46F23, GLOBAL},
    {0x304FEF10, 0x36FF1A97, 0x33E46F23, GLOBAL},
    {0x33E48DF5, 0x33E48D3C, 0x33E46F23, NONE},
    {0x36738A6D, 0x338019B5, NONE, NONE},
    {0x31B7057B, 0x300025FB, 0x33E46F23, NONE},
    {0x33BBD495, 0x300F0B66, 0x305009BE, GLOBAL},
    {0x337428C9, 0x365BE353, NONE, GLOBAL},
    {0x3712C1C2, 0x365BE353, NONE, GLOBAL},
    {0x372C6088, 0x365BE353, NONE, GLOBAL},
    {0x365BE353, 0x365BEA51, 0x337428C9, GLOBAL},
};
constexpr unsigned FALLBACK_RECORDS = sizeof(s_fallbacks) / sizeof(s_fallbacks[0]);
static_assert(FALLBACK_RECORDS == 57);

// Open addressing: the next power of two above the record count plus one, doubled.
constexpr unsigned INDEX_ENTRIES = 128;
// With 57 records at least 71 of the 128 slots stay null, which is what ends the probe loops.
// Growing the table past 63 records trips this assert.
static_assert(INDEX_ENTRIES >= 2 * (FALLBACK_RECORDS + 1));

// AvSeqInit walks this string up to its terminator. Its length of 8 is repeated as a literal in
// the size of the list there, so change both together.
constexpr char s_suffixLetters[] = "bhwsutpd";

struct SeqState {
    // Entries point into the constant table and own nothing.
    const uint32_t* index[INDEX_ENTRIES] = {}; // record, null when empty
    bool built = false;
    CArray<Coord3f> actionPoints{8};
};
SeqState s_seq;

// The mask replaces a modulo and works only while INDEX_ENTRIES is a power of two.
unsigned Slot(uint32_t id) {
    return HashKey32(&id) & (INDEX_ENTRIES - 1);
}

const ModelSkeleton* Skeleton(HModel model) {
    return ModelGet(model)->m_skel;
}

// Collects the model's action points of the key into the scratch array.
unsigned CollectActionPoints(HModel model, uint32_t key) {
    // The count returned below covers the whole array, so points left by an earlier query would be
    // counted as this key's.
    ASSERTMSG(!s_seq.actionPoints.Count(), "!s_actionPoints.Count()");
    ModelGetLinkPoints(model, key, &s_seq.actionPoints, nullptr);
    return s_seq.actionPoints.Count();
}

// Passing the text as an argument keeps percent signs in it from being read as format directives.
void LogDecoded(uintptr_t severity, const char16_t* text) {
    LogMsg(uint32_t(severity), u"%s", text);
}

} // namespace

void AvSeqInit() {
    // A second call without AvSeqShutdown in between would insert every record twice, so it is
    // caught here.
    for (const uint32_t* record : s_seq.index)
        ASSERTMSG(!record, "!s_seqIndex");
    for (const auto& record : s_fallbacks) {
        unsigned slot = Slot(record[0]);
        // Linear probing: a taken slot moves the record to the next one, wrapping from 127 to 0.
        // AvSeqFallback must step the same way to find it.
        while (s_seq.index[slot])
            slot = (slot + 1) & (INDEX_ENTRIES - 1);
        s_seq.index[slot] = record;
    }
    s_seq.built = true;

    // 57 records times 8 letters is 456, the most the loop below can add.
    CArray<ModelSeqFallback> list{FALLBACK_RECORDS * 8};
    for (const auto& record : s_fallbacks) {
        if (record[SEQ_FALLBACKS + 1] == NONE)
            continue;
        // Only the suffixed variants are listed, not the plain id.
        for (const char* letter = s_suffixLetters; *letter; ++letter)
            list.Add({AvSeqVariantId(record[0], *letter), record[SEQ_FALLBACKS + 1]});
    }
    ModelSetFallbackSequences(list.Count(), list.Ptr());
}

void AvSeqShutdown() {
    // Makes the call harmless before AvSeqInit or when repeated.
    if (!s_seq.built)
        return;
    for (const uint32_t*& record : s_seq.index)
        record = nullptr;
    s_seq.built = false;
    AvActionPointsFree();
    ModelResetFallbackSequences();
}

uint32_t AvSeqVariantId(uint32_t id, char letter) {
    ASSERTMSG(letter >= 'a' && letter <= 'z', "letter >= 'a' && letter <= 'z'");
    // Folds 26 letters into the digits 0 to 22: 'k' shares 9 with 'j', 'v' shares 15 with 'q', and
    // 'z' shares 21 with 'x'.
    const uint32_t digit = uint32_t(letter - 'a') - (letter >= 'k') - (letter >= 'v') -
                           4 * (letter == 'v') - (letter >= 'z') - (letter == 'z');
    // Appends the digit in base 23, relying on unsigned wraparound. For 0x30000000 and 'w' (digit
    // 20) the product wraps to 0x50000000 and the result is 0x30000014.
    return id * 23u + digit - 0x20000000u;
}

uint32_t AvSeqFallback(uint32_t id, uint32_t attempt) {
    // Attempt 3 would read the global fallback column.
    ASSERTMSG(attempt <= SEQ_FALLBACKS, "attempt <= SEQ_FALLBACKS");
    // Answered before the index is needed, so attempt 0 works even without AvSeqInit.
    if (!attempt)
        return id;
    ASSERTMSG(s_seq.built, "s_seqIndex");
    // Takes a single step and does not follow chains. The table has cycles, for instance
    // 0x3712868A and 0x33E46F23 name each other first, so a caller that chases fallbacks needs its
    // own stop.
    for (unsigned slot = Slot(id);; slot = (slot + 1) & (INDEX_ENTRIES - 1)) {
        const uint32_t* record = s_seq.index[slot];
        if (!record)
            return NONE;
        if (record[0] == id)
            return record[attempt];
    }
}

int AvSeqFind(HModel model, uint32_t id, uint32_t choice) {
    unsigned count, first;
    ModelFindSequences(Skeleton(model), id, &count, &first);
    if (!count)
        return -1;
    if (count == 1)
        return int(first);
    // Variants sit at consecutive indexes from first, so the same choice gives the same variant.
    // With first 1 and count 3, choice 5 gives 1 + 4 % 3 = 2.
    if (choice)
        return int(first + (choice - 1) % count);
    return int(first + RandomUnsigned() % count);
}

float AvSeqMarkerTime(HModel model, int index, uint32_t marker) {
    // Must precede the cast, which would turn -1 into a huge index.
    if (index < 0)
        return INFINITY;
    unsigned count = 0;
    const ModelSequenceEvent* events =
        ModelGetSequenceEvents(Skeleton(model), unsigned(index), &count);
    // When a marker occurs more than once, the earliest entry in the list wins.
    for (unsigned i = 0; i < count; ++i)
        if (events[i].code == marker)
            return events[i].time;
    return INFINITY;
}

bool AvSeqHasIndex(HModel model, unsigned index) {
    const ModelSkeleton* skel = Skeleton(model);
    return skel && index < skel->SeqCount();
}

float AvSeqDuration(HModel model, int index) {
    if (index < 0)
        return 1.0f;
    ModelSequenceInfo info;
    ModelGetSequenceInfo(Skeleton(model), unsigned(index), &info);
    return info.duration;
}

bool AvGetActionPoint(HModel model, uint32_t key, Coord3f* out) {
    // A count of zero means the array is already empty, so this path needs no Clear.
    if (!CollectActionPoints(model, key)) {
        *out = {0, 0, 0};
        return false;
    }
    *out = s_seq.actionPoints[0];
    s_seq.actionPoints.Clear();
    return true;
}

bool AvGetActionPoints(HModel model, uint32_t key, unsigned n, Coord3f* out) {
    const bool enough = CollectActionPoints(model, key) >= n;
    if (enough)
        for (unsigned i = 0; i < n; ++i)
            out[i] = s_seq.actionPoints[i];
    // Runs on failure too: asking for 3 points when 2 exist still leaves 2 in the array.
    s_seq.actionPoints.Clear();
    return enough;
}

void AvActionPointsFree() {
    s_seq.actionPoints.Reallocate(0, 0);
}

// Corrects by one turn at most, so the input must lie within 3 pi of zero: 4.0 becomes about
// -2.28, but 10.0 only comes down to about 3.72.
void AngleWrapPi(float* angle) {
    constexpr float PI = 3.14159265f;
    if (*angle > PI)
        *angle -= 2 * PI;
    else if (*angle < -PI)
        *angle += 2 * PI;
}

// On entry *distance is the farthest reach allowed. A hit never increases it, so passing the same
// variable over several cylinders keeps the nearest.
bool IntersectRayCylinder(const Coord2f& centre, float radius, float top, float bottom,
                          const Coord3f& origin, const Coord3f& direction, float* distance) {
    float s1, s2;
    if (!MathIntersectRayCircle({centre.x, centre.y, radius}, {origin.x, origin.y},
                                {direction.x, direction.y}, &s1, &s2))
        return false;
    if (s1 > *distance && s2 > *distance)
        return false;
    // Heights at the two circle crossings, with s1 and s2 in multiples of direction. From z -17
    // along (0.6, 0, 0.8), a crossing at 15 lies at height -5.
    const float z1 = origin.z + s1 * direction.z;
    const float z2 = origin.z + s2 * direction.z;
    // Rejects only when both crossings lie on the same side of the height range; one above and one
    // below means the ray passes through. Touching a boundary height counts as outside.
    if ((z1 <= top && z2 <= top) || (z1 >= bottom && z2 >= bottom))
        return false;
    *distance = s1 < s2 ? s1 : s2;
    return true;
}

void AvLogF(uint32_t severity, const char16_t* format, ...) {
    char16_t text[AV_LOG_CHARS];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 255 characters plus the terminator.
    StrPrintfV(text, AV_LOG_CHARS, format, args);
    va_end(args);
    LogMsg(severity, u"%s", text);
}

void AvLogAgentF(uint32_t severity, const char16_t* codedName, const char16_t* format, ...) {
    char16_t text[AV_LOG_CHARS];
    va_list args;
    va_start(args, format);
    StrPrintfV(text, AV_LOG_CHARS, format, args);
    va_end(args);
    // Names come from the server: one that does not decode is left out, not trusted.
    if (!codedName || !TextValidateCoded(codedName)) {
        LogMsg(severity, u"%s", text);
        return;
    }
    const char16_t* coded = TextEncode(1864, TEXT_PARAM_CODED1, codedName, 8, text, 0);
    // LogDecoded writes the line and gets the severity back through the context argument.
    TextDecode(coded, LogDecoded, severity);
}
