/*
 * Keeps a list and a block pool for each task type, and remembers which type and key are being
 * worked on. Tasks join at the tail, and each queue caches the key of its head so that choosing
 * work need not look into the lists. Removing the last task of the current key makes IAdvance try
 * the later types, and once those are used up IChoose starts again from the lowest key. Callers
 * must add keys in rising order, equal ones allowed, because nothing here sorts.
 */
#include "Engine/Map/Terrain/TrnTask.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Map/Terrain/TrnChunk.h"

#include <cstddef>

using namespace ITerrain;

namespace {

// Both tables are indexed by task type and must stay in the order of the TASK_ values.
const size_t s_taskBytes[TASKS] = {sizeof(BuildTask), sizeof(PredecimateTask), sizeof(DecimateTask),
                                   sizeof(LightTask), sizeof(TextureTask)};
const char* const s_taskNames[TASKS] = {"ITerrain::BuildTask", "ITerrain::PredecimateTask",
                                        "ITerrain::DecimateTask", "ITerrain::LightTask",
                                        "ITerrain::TextureTask"};

// The coordinate of a record of a type that has one, else null.
uint32_t* TaskCoord(uint32_t type, Task* task) {
    switch (type) {
    case TASK_BUILD:
        return &static_cast<BuildTask*>(task)->x;
    case TASK_PREDECIMATE:
        return &static_cast<PredecimateTask*>(task)->x;
    case TASK_LIGHT:
        return &static_cast<LightTask*>(task)->x;
    case TASK_TEXTURE:
        return &static_cast<TextureTask*>(task)->x;
    default:
        return nullptr;
    }
}

} // namespace

// Frees nothing, so it is meant for a queue that holds no tasks. The link offset has to be set
// before the first task is linked.
void TrnTaskQueue::Init() {
    for (Queue& q : m_queues) {
        q.list.SetLinkOffset(uint32_t(offsetof(Task, link)));
        q.count = 0;
        q.headKey = 0;
    }
    m_currentKey = 0;
    m_activeTask = TASK_NONE;
    m_count = 0;
}

// The destructor calls this too, so it must also work on a queue that has already been emptied.
void TrnTaskQueue::Destroy() {
    for (uint32_t type = 0; type < TASKS; ++type) {
        Queue& q = m_queues[type];
        while (Task* task = q.list.Head()) {
            q.list.Unlink(task);
            m_pools[type].Free(task);
        }
        q.count = 0;
        q.headKey = 0;
        m_pools[type].Clear();
        ASSERT_MSG(!q.list.Head(), "!m_queue.Head()");
    }
    m_count = 0;
    m_currentKey = 0;
    m_activeTask = TASK_NONE;
}

void TrnTaskQueue::Add(uint32_t type, uint32_t key, const TrnChunkCoord& coord) {
    if (type >= TASKS || type == TASK_DECIMATE)
        ASSERT_NO_VALID_CASE(taskType);
    Task* task = static_cast<Task*>(m_pools[type].Alloc(s_taskBytes[type], s_taskNames[type]));
    // Has to come before InitUnlinked, since it clears the link along with the rest of the record.
    MemZero(task, s_taskBytes[type]); // phase and cursor start at 0
    task->key = key;
    task->link.InitUnlinked();
    uint32_t* c = TaskCoord(type, task);
    c[0] = coord.x;
    c[1] = coord.y;
    Queue& q = m_queues[type];
    // The cached key changes only when the new task becomes the head. The active type is left
    // alone, even if the new task belongs to an earlier type.
    if (!q.count)
        q.headKey = key;
    q.list.LinkTail(task);
    ++q.count;
    ++m_count;
}

void TrnTaskQueue::AddDecimate(uint32_t type, uint32_t key) {
    ASSERT_MSG(type == TASK_DECIMATE, "taskType == TASK_DECIMATE");
    auto* task = static_cast<DecimateTask*>(m_pools[type].Alloc(sizeof(DecimateTask), s_taskNames[type]));
    MemZero(task, sizeof(DecimateTask));
    task->key = key;
    task->link.InitUnlinked();
    Queue& q = m_queues[type];
    if (!q.count)
        q.headKey = key;
    q.list.LinkTail(task);
    ++q.count;
    ++m_count;
}

Task* TrnTaskQueue::Head(uint32_t type) const {
    ASSERT(type < TASKS);
    return m_queues[type].list.Head();
}

uint32_t TrnTaskQueue::CurrentKey() {
    if (m_count && m_activeTask == TASK_NONE)
        IChoose();
    return m_currentKey;
}

// Also frees the task, so callers must fetch its successor first. An empty queue gets key 0, which
// is also a possible real key, so test the count before relying on it. The active type is not
// updated here; that is up to the caller.
void TrnTaskQueue::IUnlink(uint32_t type, Task* task) {
    Queue& q = m_queues[type];
    q.list.Unlink(task);
    m_pools[type].Free(task);
    --q.count;
    --m_count;
    Task* head = q.list.Head();
    q.headKey = head ? head->key : 0;
}

void TrnTaskQueue::RemoveHead(uint32_t type) {
    ASSERT(type < TASKS);
    Queue& q = m_queues[type];
    Task* head = q.list.Head();
    if (!head)
        return;
    IUnlink(type, head);
    // Whatever type is active moves on: keys never fall, so the choice comes back to
    // the oldest work in any case.
    if ((!q.count || q.headKey != m_currentKey) && m_activeTask < TASKS)
        IAdvance();
}

void TrnTaskQueue::RemoveChunk(uint32_t type, const TrnChunkCoord& coord) {
    ASSERT(type < TASKS && type != TASK_DECIMATE);
    Queue& q = m_queues[type];
    for (Task* task = q.list.Head(); task;) {
        Task* next = q.list.Next(task);
        const uint32_t* c = TaskCoord(type, task);
        if (c[0] == coord.x && c[1] == coord.y)
            IUnlink(type, task);
        task = next;
    }
    // Removing tasks of another type leaves the active one in place, as its own queue has not
    // changed.
    if (type == m_activeTask && (!q.count || q.headKey != m_currentKey))
        IAdvance();
}

void TrnTaskQueue::IChoose() {
    uint32_t best = TASK_NONE;
    for (uint32_t type = 0; type < TASKS; ++type) {
        const Queue& q = m_queues[type];
        // The strict comparison gives ties to the lower type: with heads Build 7, Decimate 5 and
        // Light 5, Decimate is chosen.
        if (q.count && (best == TASK_NONE || q.headKey < m_queues[best].headKey))
            best = type;
    }
    if (!m_count) {
        m_activeTask = TASK_NONE;
        m_currentKey = 0;
        return;
    }
    ASSERT_MSG(best != TASK_NONE, "bestTask != TASK_NONE");
    m_activeTask = best;
    m_currentKey = m_queues[best].headKey;
}

void TrnTaskQueue::IAdvance() {
    ASSERT_MSG(m_activeTask < TASKS, "m_activeTask < TASKS");
    // Running off the end leaves m_activeTask at TASKS, the same value as TASK_NONE, which is what
    // sends it back to IChoose.
    for (++m_activeTask; m_activeTask < TASKS; ++m_activeTask) {
        const Queue& q = m_queues[m_activeTask];
        if (q.count && q.headKey == m_currentKey)
            break;
    }
    ASSERT_MSG(m_activeTask <= TASK_NONE, "m_activeTask <= TASK_NONE");
    if (m_activeTask == TASK_NONE)
        IChoose();
}
