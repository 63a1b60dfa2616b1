// The render cache: the visible frames in drawing order (also the hit-test order) and
// the command list that draws their layers, each rebuilt only after a change. For the
// frame system's own modules.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

class CFrameCache {
public:
    CFrameCache();
    // Frees every list when the last frame goes.
    ~CFrameCache();
    CFrameCache(const CFrameCache&) = delete;
    CFrameCache& operator=(const CFrameCache&) = delete;

    void OnStateChange(Frame* frame, uint32_t newState, uint32_t changed);

    uint32_t m_level = 0;
};

// Commands of the command list.
enum : uint32_t {
    FRAME_CACHE_DRAW_MODELS = 0,
    FRAME_CACHE_CUSTOM_DRAW = 1,
    FRAME_CACHE_CLIENT_VIEWPORT = 2,
    FRAME_CACHE_FRAME_VIEWPORT = 3,
};
struct FrameCacheCommand {
    uint32_t type;
    uint32_t index;
    uint32_t count;
};
static_assert(sizeof(FrameCacheCommand) == 12);

// Tree order, a layer or the popup order changed.
void FrameCacheInvalidateOrder();
// A content layer's models changed.
void FrameCacheInvalidateContent();
// While the UI is hidden, frames with FRAME_STATE_HIDE_WITH_UI are not drawn.
void FrameCacheSetUiHidden(bool hidden);
// The draw list, built first when needed.
Frame* const* FrameCacheGetDrawList(uint32_t* count);
void FrameCacheEnsure();
void FrameCacheRender(float renderTime);
// The command list as built, for tests: the commands, the frames and models they name.
const TArray<FrameCacheCommand>& FrameCacheGetCommands();
const TArray<Frame*>& FrameCacheGetFrames();
const TArray<HandleRec*>& FrameCacheGetModels();
