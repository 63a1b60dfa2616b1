/*
 * Maps the progress of nested work onto one position in [0, 1]. MapProgressInit must run first, as
 * it supplies the outermost range, which Pop refuses to remove.
 */
#include "Engine/Map/MsProgress.h"

#include "Base/Rtl/Err.h"

void MapProgressInit(MsProgress* progress, MapProgressProc callback, void* user) {
    ASSERT_MSG(progress, "progress");
    progress->m_callback = callback;
    progress->m_userData = user;
    progress->m_current = progress->m_base = progress->m_reported = 0;
    progress->m_tasks.SetAlloc(4, 0);
    progress->m_tasks.SetChunk(32);
    progress->m_tasks.Add({0.0f, 1.0f});
}

void MsProgress::Push(float cost) {
    ASSERT_MSG(cost <= 1.0f, "cost <= 1.0f");
    ASSERT_MSG(m_tasks.Count(), "m_tasks.Count()");
    const MsProgressRange& top = *m_tasks.Top();
    // Inside [0.2, 0.6], a first cost of 0.5 pushes [0.2, 0.4]; after its pop a second one pushes
    // [0.4, 0.6].
    m_tasks.Add({m_base, m_base + cost * (top.end - top.start)});
}

void MsProgress::Pop() {
    ASSERT_MSG(m_tasks.Count() > 1, "m_tasks.Count() > 1");
    // Moving m_base to the end is what lets the next sibling start there, even if the work
    // reported less.
    m_current = m_base = m_tasks.Top()->end;
    m_tasks.Shrink(m_tasks.Count() - 1);
    if (m_callback) {
        m_reported = m_current;
        m_callback(m_userData, m_current);
    }
}

void MsProgress::Report(float fraction) {
    ASSERT_MSG(m_tasks.Count(), "m_tasks.Count()");
    const MsProgressRange& top = *m_tasks.Top();
    m_current = top.start + fraction * (top.end - top.start);
    if (m_callback) {
        m_reported = m_current;
        m_callback(m_userData, m_current);
    }
}
