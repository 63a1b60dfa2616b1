/*
 * Tests a table that hands out small integer ids for object pointers. Entry 0 is reserved, so id 0
 * yields null, and released ids are reused last in, first out before the table grows. A late
 * release makes an id invalid at once but keeps it out of reuse until the pending ones are
 * released.
 */
#include "Base/Rtl/IdMgr.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::HasSubstr;

TEST(IdMgr, IdsStartAtOneAndTheLastReleasedIsReusedFirst) {
    int objects[6];
    TIdMgr<int> ids;
    EXPECT_EQ(ids.Add(&objects[0]), 1u);
    EXPECT_EQ(ids.Add(&objects[1]), 2u);
    EXPECT_EQ(ids.Add(&objects[2]), 3u);
    EXPECT_EQ(ids.Get(0), nullptr);
    EXPECT_EQ(ids.Get(2), &objects[1]);
    // Releasing 1 and then 3 makes the next ids 3, then 1; after that the table extends to 4.
    ids.Release(1);
    ids.Release(3);
    EXPECT_FALSE(ids.IsValid(1));
    EXPECT_FALSE(ids.IsValid(0));
    EXPECT_FALSE(ids.IsValid(100));
    EXPECT_TRUE(ids.IsValid(2));
    EXPECT_EQ(ids.Add(&objects[3]), 3u);
    EXPECT_EQ(ids.Add(&objects[4]), 1u);
    EXPECT_EQ(ids.Add(&objects[5]), 4u);
    EXPECT_EQ(ids.Get(3), &objects[3]);
}

TEST(IdMgr, IdsReleasedLateStayTakenUntilThePendingRelease) {
    int objects[4];
    TIdMgr<int> ids;
    for (int& o : objects)
        ids.Add(&o);
    ids.ReleaseLater(2);
    ids.ReleaseLater(4);
    EXPECT_FALSE(ids.IsValid(2));
    // Returns null instead of asserting, since the entry is still taken; an id that was fully
    // released asserts.
    EXPECT_EQ(ids.Get(2), nullptr);
    EXPECT_EQ(ids.Add(&objects[0]), 5u); // not reused yet
    ids.ReleasePending();
    EXPECT_EQ(ids.Add(&objects[1]), 4u); // released last, reused first
    EXPECT_EQ(ids.Add(&objects[2]), 2u);
}

TEST(IdMgr, IsValidNeverAssertsAtOrPastTheEnd) {
    // Three ids: the table holds entries 0..3, and within its chunk the memory past
    // the end is there, so an off-by-one would read it instead of failing.
    int objects[3];
    TIdMgr<int> ids;
    for (int& o : objects)
        ids.Add(&o);
    ids.ReleaseLater(3); // the last entry taken but invalid
    // Id 4 is the first past the end, and the large values check that the range comparison is
    // unsigned.
    const struct {
        uint32_t id;
        bool valid;
    } cases[] = {{0, false}, {1, true},  {2, true},           {3, false},
                 {4, false}, {5, false}, {0xFFFFFFFF, false}, {0x80000000, false}};
    for (const auto& c : cases)
        EXPECT_EQ(ids.IsValid(c.id), c.valid) << c.id;
    // Entries 2 and 3 are now free but still inside the table, while 4 is past its end.
    ids.ReleasePending();
    ids.Release(2);
    for (uint32_t id : {2u, 3u, 4u})
        EXPECT_FALSE(ids.IsValid(id)) << id;
}

TEST(IdMgrDeathTest, Assertions) {
    int object;
    TIdMgr<int> ids;
    ids.Add(&object);
    auto exits = ::testing::ExitedWithCode(1);
    EXPECT_EXIT(ids.Get(2), exits, HasSubstr("Assertion: index < m_refArray.Count()"));
    ids.Add(&object);
    // Id 2 now lies within the table but is free, so Get fails on a different assertion than it
    // did above, when the table ended at 1.
    ids.Release(2);
    EXPECT_EXIT(ids.Get(2), exits, HasSubstr("Assertion: !index || m_refArray[index]"));
    EXPECT_EXIT(ids.Release(2), exits, HasSubstr("Assertion: m_refArray[index]"));
    EXPECT_EXIT(ids.Add(nullptr), exits, HasSubstr("Assertion: object"));
}

} // namespace
