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
    EXPECT_EQ(ids.Get(2), nullptr);
    EXPECT_EQ(ids.Add(&objects[0]), 5u); // not reused yet
    ids.ReleasePending();
    EXPECT_EQ(ids.Add(&objects[1]), 4u); // released last, reused first
    EXPECT_EQ(ids.Add(&objects[2]), 2u);
}

TEST(IdMgrDeathTest, Assertions) {
    int object;
    TIdMgr<int> ids;
    ids.Add(&object);
    auto exits = ::testing::ExitedWithCode(1);
    EXPECT_EXIT(ids.Get(2), exits, HasSubstr("Assertion: index < m_refArray.Count()"));
    ids.Add(&object);
    ids.Release(2);
    EXPECT_EXIT(ids.Get(2), exits, HasSubstr("Assertion: !index || m_refArray[index]"));
    EXPECT_EXIT(ids.Release(2), exits, HasSubstr("Assertion: m_refArray[index]"));
    EXPECT_EXIT(ids.Add(nullptr), exits, HasSubstr("Assertion: object"));
}

} // namespace
