// Recording of a context's events into a record file. Nothing is written yet: a
// context given a record file name keeps the name only.
#include "Engine/Event/EvtContext.h"

void IEventRecord(EventContext*, uint32_t, uint32_t, const void*) {}

bool IEventRecordSave(EventContext*) {
    return false;
}
