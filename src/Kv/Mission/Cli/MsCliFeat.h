// Feat lists: per (feat id, category) the entries the server sends one by one and then
// completes; the UI asks for a list and reads its entries.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

constexpr uint32_t UI_MSG_FEATS = 0x10000084; // MissionCliFeatMsg
constexpr uint32_t MS_FEAT_NAMES = 8;
// A completed list younger than this is served without asking the server.
constexpr uint32_t MS_FEAT_FRESH_MS = 60000;

struct MissionCliFeatEntry {
    uint32_t featId;
    uint32_t value;
    uint32_t category;
    uint32_t index;
    uint32_t value32;
    const char16_t* text;
    uint32_t nameCount;
    const char16_t* names[MS_FEAT_NAMES]; // null beyond the count
    char16_t* block;                      // owned: the text and the names, terminated
};

struct MissionCliFeatList {
    uint32_t key; // feat id << 16 | category
    uint32_t featId;
    uint32_t category;
    TArray<MissionCliFeatEntry*> entries{64};
    uint32_t completedMs; // 0: never
    bool complete;
};

struct MissionCliFeatMsg {
    uint32_t featId;
    uint32_t category;
};

// The entry of a list when the list exists and the index is below its entry count.
const MissionCliFeatEntry* MissionCliFeatGet(uint32_t featId, uint32_t category, uint32_t index);
// Answers from a list completed less than a minute ago, else sends 0x8C.
void MissionCliFeatRequest(uint32_t featId, uint32_t category);

// The rows' procedures of the feat messages 0x191 (an entry) and 0x192 (a list complete).
uint32_t IMsCliOnFeatEntry(const void* msg, void* param);
uint32_t IMsCliOnFeatComplete(const void* msg, void* param);

struct MissionCliContext;
// Frees every list (the mission reset, the context's end).
void IMsCliFeatFree(MissionCliContext* context);
