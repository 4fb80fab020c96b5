// Small routines the agent views share to drive their models: picking a sequence by id among
// its variants, a marker's time, the fallbacks of the character sequences, the model's action
// points, the ray test of a view's cylinder and the views' log lines.
#pragma once

#include "base/rtl/math.h"
#include "model/mdlmodel.h"

#include <cstdint>

// Fallback attempts of a sequence id beyond the id itself.
constexpr uint32_t SEQ_FALLBACKS = 2;
constexpr uint32_t AV_SEQ_NONE = 0xFFFFFFFF;

// Builds the fallback index and installs the model system's global fallback list (once per
// process: the model system takes it once).
void AvSeqInit();
// Forgets both (the model system's list too).
void AvSeqShutdown();

// The index of a sequence with the id: the first when there is one, variant (choice - 1) mod
// count for choice > 0, a random one for choice 0; -1 when the model has none.
int AvSeqFind(HModel model, uint32_t id, uint32_t choice);
// Whether the model has a sequence at the index.
bool AvSeqHasIndex(HModel model, unsigned index);
// Seconds into the sequence at which the marker sits; +infinity for index -1, an index the
// model lacks, or a marker the sequence lacks.
float AvSeqMarkerTime(HModel model, int index, uint32_t marker);
// The sequence's duration in seconds; 1 for index -1.
float AvSeqDuration(HModel model, int index);
// Attempt 0: the id; 1 or 2: that fallback of the id; AV_SEQ_NONE when there is none.
uint32_t AvSeqFallback(uint32_t id, uint32_t attempt);
// The variant id of a sequence id for a stance or suffix letter ('a'..'z').
uint32_t AvSeqVariantId(uint32_t id, char letter);

// The first action point of the key; false and the origin when the model has none.
bool AvGetActionPoint(HModel model, uint32_t key, Coord3f* out);
// The first n action points of the key; false (out untouched) when the model has fewer.
bool AvGetActionPoints(HModel model, uint32_t key, unsigned n, Coord3f* out);
// Frees the scratch array of the action-point queries.
void AvActionPointsFree();

// Brings an angle above pi down by 2 pi and one below -pi up by 2 pi.
void AngleWrapPi(float* angle);
// The ray against a vertical cylinder around (x, y) between heights top and bottom (z grows
// downward: top <= bottom). On a hit, true and *distance becomes the nearer crossing.
bool IntersectRayCylinder(const Coord2f& centre, float radius, float top, float bottom,
                          const Coord3f& origin, const Coord3f& direction, float* distance);

constexpr unsigned AV_LOG_CHARS = 256;
void AvLogF(uint32_t severity, const char16_t* format, ...);
// Logs the text with the agent's coded name once the name is decoded.
void AvLogAgentF(uint32_t severity, const char16_t* codedName, const char16_t* format, ...);
