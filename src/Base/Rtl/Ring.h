// Rings of records (the graphics back end's buffer records): each record is in
// exactly one ring, possibly alone, and the members of a ring share one owner.
#pragma once

struct RingRec {
    RingRec* prev;
    RingRec* next;
    void* owner;
};

// Makes the record a ring of its own, with no owner.
void RingInit(RingRec* rec);
// Takes the record out of its ring and puts it into the ring of `member`, after it.
// The record keeps its owner.
void RingLink(RingRec* rec, RingRec* member);
// Gives every member of the ring of `member` the owner.
void RingSetOwner(RingRec* member, void* owner);
// Dissolves the ring of `member` into single-member rings with no owner.
void RingDissolve(RingRec* member);
