/*
 * Circular doubly linked lists without a head: a lone record links to itself, so linking and
 * unlinking need no null checks.
 */
#include "Base/Rtl/Ring.h"

#include "Base/Rtl/Err.h"

void RingInit(RingRec* rec) {
    rec->prev = rec->next = rec;
    rec->owner = nullptr;
}

void RingLink(RingRec* rec, RingRec* member) {
    ASSERT(rec != member);
    rec->prev->next = rec->next;
    rec->next->prev = rec->prev;
    rec->prev = member;
    rec->next = member->next;
    member->next->prev = rec;
    member->next = rec;
}

void RingSetOwner(RingRec* member, void* owner) {
    RingRec* rec = member;
    do {
        rec->owner = owner;
        rec = rec->next;
    } while (rec != member);
}

void RingDissolve(RingRec* member) {
    RingRec* rec = member;
    do {
        // Read before RingInit points rec at itself, or the walk would stop at the first record.
        RingRec* next = rec->next;
        RingInit(rec);
        rec = next;
    } while (rec != member);
}
