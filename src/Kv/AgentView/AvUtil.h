// Small services shared by the agent views: attachment points, angles, the ray test
// against a standing cylinder, sequence lookups with their fallback keys, and logging.
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Model/Model.h"

#include <cstdint>

constexpr float AV_PI = 3.1415927f;
constexpr float AV_TWO_PI = 6.2831855f;
// Attempts of SeqGetFallbackKey: the key itself, then its two fallbacks.
constexpr uint32_t SEQ_FALLBACKS = 2;
constexpr uint32_t SEQ_FALLBACK_ROWS = 57;
constexpr uint32_t SEQ_FALLBACK_SLOTS = 128;
// The common sequence that variant sequences fall back to.
constexpr uint32_t SEQ_COMMON_FALLBACK = 0x9F04883F;
constexpr uint32_t SEQ_VARIANT_LETTERS = 8;

bool AvGetActionPoint(HModel model, uint32_t key, Coord3f* point);
bool AvGetActionPoints(HModel model, uint32_t key, uint32_t count, Coord3f* points);
// One step of 2 pi toward [-pi, pi].
void AvWrapAngle(float* angle);

struct AvCylinder {
    float x, y, radius, bottomZ, topZ;
};
// distance: in the farthest distance of interest, out the entry distance on a hit.
bool AvRayHitsCylinder(const AvCylinder& cylinder, const Coord3f& origin, const Coord3f& direction,
                       float* distance);

// Seconds; 1 for index -1.
float SeqGetLength(HModel model, uint32_t index);
// Attempt 0: the key; 1, 2: its fallbacks, -1 when the key has none.
uint32_t SeqGetFallbackKey(uint32_t key, uint32_t attempt);
// The n-th (1-based, wrapping) of the model's sequences with the id, a random one for
// n = 0, -1 when it has none.
uint32_t SeqFindIndex(HModel model, uint32_t id, uint32_t n);
// Seconds of the first event with the id; +infinity for index -1 or without one.
float SeqGetEventTime(HModel model, uint32_t index, uint32_t eventId);
// The character sequence id of a key's variant by its letter's position in the
// sequence alphabet.
uint32_t SeqVariantId(uint32_t key, uint32_t letterIndex);
// The (variant id, common sequence) pairs of the rows whose variants fall back.
void SeqBuildFallbacks(TArray<ModelSequenceFallback>* pairs);
// Hands those pairs to the model system (once per run, at start-up).
void SeqRegisterFallbacks();

// Messages are cut at this many characters, terminator included.
constexpr uint32_t AV_LOG_CHARS = 256;
// The agent message text and its parameters: the agent's name (a coded text) and the
// formatted message.
constexpr uint32_t AV_LOG_AGENT_TEXT = 1864;
constexpr uint32_t AV_LOG_PARAM_NAME = 10;
constexpr uint32_t AV_LOG_PARAM_MESSAGE = 8;

void AvLog(uint32_t severity, const char* format, ...);
// Logs the message with the agent's name once the text service has decoded it, which may
// be before this returns or at a later text update.
void AvLogAgent(uint32_t severity, const char16_t* agentName, const char16_t* format, ...);
