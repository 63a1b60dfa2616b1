/*
 * Keeps one ghost model per flag index in a shared array that grows on demand, where a null slot
 * means the flag has no marker. Placing a flag destroys the old ghost first, then creates a new
 * one and registers a callback on it. The callback empties the slot when the ghost ends, so later
 * calls do not use a dead pointer.
 */
#include "Kv/AgentView/AvFlag.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Kv/AgentView/AvAgent.h"
#include "Kv/AgentView/AvGhost.h"

#include <limits>

namespace {

const uint32_t FLAG_MODEL_FILES[AV_FLAGS] = {254690, 254695, 254696, 254697,
                                       254695, 254695, 254695, 254695};
constexpr uint32_t FLAG_GHOST_FLAGS = GHOST_FLAG_ANY_RESIDENCY;

TArray<AvGhost*>& IFlags() {
    static TArray<AvGhost*> s_flagGhostArray;
    return s_flagGhostArray;
}

// The callback receives only the ghost, so its slot is found by comparing pointers.
void FlagGhostEnded(AvGhost* ghost) {
    TArray<AvGhost*>& flags = IFlags();
    uint32_t index = 0;
    while (index < flags.Count() && flags[index] != ghost)
        ++index;
    ASSERT_MSG(index != flags.Count(), "index != count");
    if (index != flags.Count())
        flags[index] = nullptr;
}

} // namespace

uint32_t AvFlagFileId(uint32_t flag) {
    return flag < AV_FLAGS ? FLAG_MODEL_FILES[flag] : 0;
}

void AvFlagsGet(uint32_t flag, const Coord3f& point) {
    ASSERT_MSG(flag < AV_FLAGS, "flag < AV_FLAGS");
    if (flag >= AV_FLAGS)
        return;
    TArray<AvGhost*>& flags = IFlags();
    if (flag < flags.Count() && flags[flag]) {
        AvGhostDestroy(flags[flag]);
        flags[flag] = nullptr;
    }
    // Tested after the old marker is destroyed, so placing a flag while hidden still removes it.
    if (AvManagerGetHideCount() < 0)
        return;
    // Placing flag 5 first adds six null slots, 0 to 5.
    while (flags.Count() <= flag)
        flags.Add(nullptr);
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(FLAG_MODEL_FILES[flag], path);
    flags[flag] = AvGhostCreateFromFile(path, 0, std::numeric_limits<float>::infinity(), point,
                                        FLAG_GHOST_FLAGS);
    ASSERT_MSG(flags[flag], "s_flagGhostArray[flag]");
    if (flags[flag])
        AvGhostSetDestroyProc(flags[flag], FlagGhostEnded);
}

void AvFlagsRelease(uint32_t flag) {
    TArray<AvGhost*>& flags = IFlags();
    if (flag >= flags.Count() || !flags[flag])
        return;
    AvGhostDestroy(flags[flag]);
    flags[flag] = nullptr;
}

void AvFlagsShutdown() {
    IFlags().Shrink(0);
}

bool AvFlagsIsPlaced(uint32_t flag) {
    return flag < IFlags().Count() && IFlags()[flag];
}
