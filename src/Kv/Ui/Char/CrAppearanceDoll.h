// The creation screen's preview doll (child "Doll"): keeps the pregame frame's creation
// model in step with the creation context. It hands over the appearance word and the
// item of every equipment slot, withholds what the current state should not show (the
// weapons outside the body state, the helmet unless it is asked for there), and holds an
// item back until every file it needs is in the local archive, asking the downloader for
// them; its "Download" child shows the slots still waiting. Game thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Engine/Frame/Frame.h"
#include "Kv/Item/Cli/ItCliApi.h"

#include <cstdint>

// The create parameter is the creation context.
int CrAppearanceDollFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

constexpr int32_t CR_DOLL_CHILD_DOWNLOAD = 0;
constexpr uint32_t CR_DOLL_DOWNLOAD_FLAGS = 16;

// Whether every file of the item is in the archive (never while a character is being
// selected); asks the downloader for those met for the first time. The cache of files
// lives until the doll's class is released.
bool CrAppearanceDollItemReady(uint32_t item);

// What the doll calls outside itself; the product's by default.
struct CrAppearanceDollCalls {
    const ItemCliData* (*itemData)(uint32_t item);
    bool (*validate)(uint32_t item);
    void (*manifestFiles)(uint32_t count, const uint32_t* ids, TArray<uint32_t>* files);
    void (*download)(uint32_t count, const uint32_t* fileIds, uint32_t flags);
    HFile (*open)(uint32_t fileId, uint32_t flags, uint32_t* error);
    bool (*isReady)(HFile file);
    void (*close)(HFile file);
    void (*updateComposites)();
    void (*modelTick)(float seconds);
};
// Test seam (never armed by the product): null puts the product's calls back.
void CrAppearanceDollTestSetCalls(const CrAppearanceDollCalls* calls);
// The waiting mask of a doll (bit b: equipment slot b waits for its files).
uint32_t CrAppearanceDollTestWaiting(FrameId doll);
