/*
 * Checks circular linked records that carry an owner pointer. RingLink moves its first argument to
 * just after its second, leaving any former ring; RingSetOwner reaches every member from any one
 * of them, and RingDissolve makes each member a ring of its own without an owner.
 */
#include "Base/Rtl/Ring.h"

#include <gtest/gtest.h>

namespace {

// Members of the ring of `member`, walking next and checking prev on the way.
int RingSize(RingRec* member) {
    // The limit of 100 ends the walk if a broken ring never returns to member.
    int n = 0;
    RingRec* r = member;
    do {
        EXPECT_EQ(r->next->prev, r);
        r = r->next;
        ++n;
    } while (r != member && n < 100);
    return n;
}

TEST(Ring, SetOwnerAndDissolve) {
    RingRec recs[5];
    for (RingRec& r : recs)
        RingInit(&r);
    RingLink(&recs[1], &recs[0]);
    RingLink(&recs[2], &recs[1]);
    RingLink(&recs[3], &recs[4]);
    EXPECT_EQ(RingSize(&recs[0]), 3);
    EXPECT_EQ(recs[0].next, &recs[1]);
    EXPECT_EQ(recs[1].next, &recs[2]);

    int owner, other;
    RingSetOwner(&recs[1], &owner);
    RingSetOwner(&recs[4], &other);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(recs[i].owner, &owner) << i;
    EXPECT_EQ(recs[3].owner, &other);

    // Moving a member to another ring.
    RingLink(&recs[2], &recs[3]);
    EXPECT_EQ(RingSize(&recs[0]), 2);
    EXPECT_EQ(RingSize(&recs[3]), 3);

    RingDissolve(&recs[0]);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(RingSize(&recs[i]), 1);
        EXPECT_EQ(recs[i].owner, nullptr);
    }
    EXPECT_EQ(recs[3].owner, &other);
}

} // namespace
