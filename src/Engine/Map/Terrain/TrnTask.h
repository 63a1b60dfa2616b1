// The terrain's work queue: one first-in first-out queue per task type, worked oldest
// key first and, within one key, in type order, so that every generation's chunks are
// built and given their detail before its Decimate task, with light and texture last.
#pragma once

#include "Base/Rtl/BlockPool.h"
#include "Base/Rtl/List.h"

#include <cstdint>

struct TrnChunkCoord;

enum : uint32_t {
    TASK_BUILD = 0,
    TASK_PREDECIMATE = 1,
    TASK_DECIMATE = 2,
    TASK_LIGHT = 3,
    TASK_TEXTURE = 4,
    TASKS = 5,
    TASK_NONE = TASKS,
};

namespace ITerrain {

struct Task {
    uint32_t key;
    TLink<Task> link;
};
struct BuildTask : Task {
    uint32_t x, y;
    uint32_t phase; // 0 fill the chunk, 1 make its geoset
};
struct PredecimateTask : Task {
    uint32_t x, y;
};
struct DecimateTask : Task {
    uint32_t phase; // 0 triangulate, 1 stitch, 2 model
};
struct LightTask : Task {
    uint32_t x, y;
};
struct TextureTask : Task {
    uint32_t x, y;
    uint32_t phase; // 0 to 5
    uint32_t cursor;
};

} // namespace ITerrain

class TrnTaskQueue {
public:
    TrnTaskQueue() { Init(); }
    ~TrnTaskQueue() { Destroy(); }
    TrnTaskQueue(const TrnTaskQueue&) = delete;
    TrnTaskQueue& operator=(const TrnTaskQueue&) = delete;

    void Init();
    void Destroy();
    // Build, Predecimate, Light or Texture of a chunk.
    void Add(uint32_t type, uint32_t key, const TrnChunkCoord& coord);
    void AddDecimate(uint32_t type, uint32_t key);
    ITerrain::Task* Head(uint32_t type) const;
    // Chooses the active type first when none is and work waits.
    uint32_t CurrentKey();
    uint32_t ActiveTask() const { return m_activeTask; }
    uint32_t Count() const { return m_count; }
    uint32_t Count(uint32_t type) const { return m_queues[type].count; }
    void RemoveHead(uint32_t type);
    // Every record of the queue for that chunk.
    void RemoveChunk(uint32_t type, const TrnChunkCoord& coord);

private:
    struct Queue {
        TList<ITerrain::Task> list;
        uint32_t count;
        uint32_t headKey;
    };
    void IChoose();
    void IAdvance();
    void IUnlink(uint32_t type, ITerrain::Task* task);

    Queue m_queues[TASKS];
    CBlockPool m_pools[TASKS];
    uint32_t m_currentKey = 0;
    uint32_t m_activeTask = TASK_NONE;
    uint32_t m_count = 0;
};
