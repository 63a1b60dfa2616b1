// Figures of player characters in given equipment placed at given points (up to 64),
// drawn at 2.5 times scale in their first pose.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Model/Model.h"

#include <cstdint>

constexpr uint32_t AV_MANNEQUINS = 64;
constexpr float AV_MANNEQUIN_SCALE = 2.5f;
constexpr uint32_t AV_MANNEQUIN_SEQUENCE = 0x8985FC38;
constexpr float AV_MANNEQUIN_RANGE_SQ = 25000000.0f;
constexpr uint32_t AV_MANNEQUIN_DOWNLOAD_FLAGS = 16;
constexpr uint32_t AV_MANNEQUIN_COMPOSITE_KIND = 2;

// The composite calls (the composite library sits above the agent views); the defaults
// make no figure.
struct AvMannequinCalls {
    // The composite (null on failure) and its model (a reference for the caller).
    void* (*createPlayer)(uint32_t kind, uint32_t appearance, const Coord3f& position,
                          HModel* model);
    void (*setItem)(void* composite, uint32_t a, uint32_t b, uint32_t c);
    // The file ids of its item parts that are not resident yet.
    void (*enumManifestFiles)(void* composite, TArray<uint32_t>* files);
    void (*close)(void* composite);
};
void AvMannequinSetCalls(const AvMannequinCalls* calls);

void AvMannequinPlace(uint32_t index, const Coord2f& facing, const Coord3f& position);
void AvMannequinSet(uint32_t index, uint32_t appearance, uint32_t count, const uint32_t* a,
                    const uint32_t* b, const uint32_t* c);
void AvMannequinRemove(uint32_t index);
void AvMannequinRender(const Coord3f& eye, float time, TArray<HGrModel>* list);
void AvMannequinShutdown();
HModel AvMannequinGetModel(uint32_t index);
