// The model file preload queue. Game thread only.
#pragma once

#include "Base/Rtl/File.h"

#include <cstdint>

constexpr uint32_t MODEL_PRELOAD_MAX = 32;

// Non-zero when the file's model is resident or nothing needs (or can) be preloaded, 0
// while its read is still pending; callers ask again each frame until it is non-zero.
// Only archive file id paths are preloaded.
bool ModelPreload(const char16_t* fileName);
// Once a frame (ModelTick): finishes the reads that are in and drops the least recently
// asked-for finished preloads beyond MODEL_PRELOAD_MAX.
void ModelPreloadTick();
// Drops every preload (ModelShutdown).
void ModelPreloadShutdown();

// Tests: the records held (pending ones included) and whether one holds the file id.
uint32_t IMdlPreloadCount();
bool IMdlPreloadIsHeld(uint32_t fileId);
// Tests: the poll of a pending read (null: FileIsReady).
void IMdlPreloadSetReadyCheck(bool (*isReady)(HFile file));
