// Location tag image sets worked by hand from the tag rules, the list table and the shared
// lists' life.
#include "Kv/Ui/Game/Map/GmMapCtlLocationTag.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using T = GmMapImageToken;

// Token kind 3 names an image list: n is the list, and the third field carries the hover state or,
// in other tests, a variant number. The last field is 1 only for a pulsing image.
T I(uint32_t n, uint32_t hovered = 0) {
    return {3, n, hovered, 0};
}
// Equal to I(n), so the two compare alike. The tests write B for completion and under layers,
// whose third field stays 0 even while the location is hovered.
T B(uint32_t n) {
    return {3, n, 0, 0};
}
T P(uint32_t n) {
    return {3, n, 0, 1};
}
// The fallback token, expected where no list applies. Its third field still follows hover, so a
// hovered fallback is {2, 0, 1, 0}, not D.
const T D{2, 0, 0, 0};
// The two faction layers share index 58 and differ only in kind, 0 and 1. They are expected as a
// pair, FB first.
const T FB{0, 58, 0, 0};
const T FE{1, 58, 0, 0};

// Value initialisation leaves every flag, mode and completion at 0, so a test sets only what it is
// about. Faction 4 stands for a location nobody holds: no faction layers are expected with it,
// while 0 and 1 are real holders.
GmMapTagState State(uint32_t world, uint32_t type, uint32_t mission = 100) {
    GmMapTagState s{};
    s.mission = mission;
    s.world = world;
    s.type = type;
    s.faction = 4;
    return s;
}

// Copies the set into a vector so whole sets compare in one step. Order counts in that comparison,
// so the tests also fix the sequence of the layers.
std::vector<T> Build(const GmMapTagState& s) {
    TArray<GmMapImageToken> set;
    GmMapTagBuildImageSet(s, &set);
    return std::vector<T>(set.Ptr(), set.Ptr() + set.Count());
}

TEST(GmMapCtlLocationTag, TableHoldsTheStatedLayoutsAndRows) {
    EXPECT_EQ(GmMapTagGetLayout(2).count, 16u);
    EXPECT_EQ(GmMapTagGetLayout(22).image.x, 256u);
    EXPECT_EQ(GmMapTagGetLayout(22).image.y, 64u);
    EXPECT_EQ(GmMapTagGetLayout(4).margins[3], 15u);
    EXPECT_EQ(GmMapTagGetListRow(0).artFile, 55410u);
    EXPECT_EQ(GmMapTagGetListRow(8).single, true);
    EXPECT_EQ(GmMapTagGetListRow(8).textureOp, 4u);
    EXPECT_EQ(GmMapTagGetListRow(45).format, 0u);
    EXPECT_EQ(GmMapTagGetListRow(57).artFile, 329778u);
    EXPECT_EQ(GmMapTagGetListRow(57).layout, 20u);
    // The flag adds 0 or 1 per row, so the sum counts the rows that have it: 3 + 4 + 2 + 1 + 3 + 3
    // + 4 = 20.
    uint32_t singles = 0;
    for (uint32_t i = 0; i < LOCATION_IMAGE_LISTS; ++i)
        singles += GmMapTagGetListRow(i).single;
    EXPECT_EQ(singles, 20u); // rows 8-10, 17-20, 24, 25, 27, 31-33, 40-42, 51-54
}

TEST(GmMapCtlLocationTag, KnownLocationShowsListThreeOrFourWhateverItsType) {
    for (uint32_t world : {0u, 2u, 4u, 5u}) {
        for (uint32_t type : {1u, 5u, 99u}) {
            GmMapTagState s = State(world, type);
            // Bit 0x10000 marks the location as known and overrides the type, even type 99, which
            // no other test gives an image. The mode alone then chooses between list 3 and list 4.
            s.recordFlags = 0x10000;
            s.hovered = 1;
            EXPECT_EQ(Build(s), std::vector<T>{I(3, 1)}) << world << " " << type;
            s.mode = 1;
            EXPECT_EQ(Build(s), std::vector<T>{I(4, 1)}) << world << " " << type;
        }
    }
}

TEST(GmMapCtlLocationTag, CompactModePicksTheVariantByMissionId) {
    struct Case {
        uint32_t type, mission, d;
    } cases[] = {{1, 23, 13}, {12, 10, 10}, {15, 14, 14}, {4, 23, 15},
                 {5, 23, 3},  {9, 4, 4},    {13, 23, 8},  {19, 5, 5}};
    // Here the third field is the variant. Mission 23 takes it from the type (13 for type 1, 15
    // for type 4, 3 for type 5, 8 for type 13), while missions 10, 14, 4 and 5 expect their own
    // number.
    for (const Case& c : cases) {
        GmMapTagState s = State(1, c.type, c.mission);
        s.mode = 1;
        s.firstBit = true; // not pending in world 0 terms; world 1 has no pending rule
        std::vector<T> got = Build(s);
        ASSERT_EQ(got.size(), 1u) << c.type;
        EXPECT_EQ(got[0], (T{3, 1, c.d, 0})) << c.type << " " << c.mission;
    }
    // A type without a compact variant gives an empty set, not the fallback token.
    GmMapTagState other = State(1, 10);
    other.mode = 1;
    EXPECT_TRUE(Build(other).empty());
    // Pending in world 0: a type-5 mission whose first bit is clear pulses on list 2.
    GmMapTagState pending = State(0, 5, 7);
    pending.mode = 1;
    EXPECT_EQ(Build(pending), (std::vector<T>{{3, 1, 2, 0}, {3, 2, 2, 1}}));
}

TEST(GmMapCtlLocationTag, GeneralDetailedSet) {
    struct Case {
        uint32_t type, list;
    } cases[] = {{1, 11}, {12, 11}, {15, 11}, {4, 0}, {10, 12}, {11, 5}, {13, 13}, {19, 6}};
    for (const Case& c : cases) {
        GmMapTagState s = State(3, c.type);
        s.hovered = 1;
        EXPECT_EQ(Build(s), std::vector<T>{I(c.list, 1)}) << c.type;
    }
    GmMapTagState dflt = State(0, 3);
    dflt.hovered = 1;
    EXPECT_EQ(Build(dflt), (std::vector<T>{{2, 0, 1, 0}}));

    // Type 2 shows nothing outside party mode. Within it the third field follows extraBit rather
    // than hover: 1 while the bit is clear, 0 once it is set.
    GmMapTagState outpost = State(0, 2);
    EXPECT_TRUE(Build(outpost).empty());
    outpost.partyMode = 1;
    EXPECT_EQ(Build(outpost), (std::vector<T>{{3, 49, 1, 0}}));
    outpost.extraBit = true;
    EXPECT_EQ(Build(outpost), (std::vector<T>{{3, 49, 0, 0}}));

    GmMapTagState t17 = State(0, 17);
    t17.firstBit = true;
    EXPECT_EQ(Build(t17), (std::vector<T>{{3, 47, 1, 0}}));
    t17.partyMode = 1;
    t17.type = 18;
    EXPECT_EQ(Build(t17), (std::vector<T>{{3, 57, 1, 0}}));
}

TEST(GmMapCtlLocationTag, GeneralTypeFiveCompletion) {
    GmMapTagState s = State(0, 5);
    // Nothing completed in mode 0: main image 7, pending pulse 8.
    EXPECT_EQ(Build(s), (std::vector<T>{I(7), P(8)}));
    // Completion layers come before the main image, the second bit's layer first. In party mode
    // the first bit gives 52 and the second 53, and the main image changes from 50 to 55 only when
    // both are set.
    s.firstBit = s.secondBit = true;
    EXPECT_EQ(Build(s), (std::vector<T>{B(10), B(9), I(7)}));
    s.partyMode = 1;
    EXPECT_EQ(Build(s), (std::vector<T>{B(53), B(52), I(55)}));
    s.secondBit = false;
    EXPECT_EQ(Build(s), (std::vector<T>{B(52), I(50)}));
    s.firstBit = false;
    EXPECT_EQ(Build(s), (std::vector<T>{I(50), P(51)}));
}

TEST(GmMapCtlLocationTag, SpecialMissions) {
    for (uint32_t mission : {374u, 383u}) {
        GmMapTagState s = State(2, 5, mission);
        s.recordFlags = 0x8000000;
        s.hovered = 1;
        EXPECT_EQ(Build(s), (std::vector<T>{B(25), I(26, 1)}));
        s.mode = 1;
        EXPECT_EQ(Build(s), (std::vector<T>{B(27), I(28, 1)}));
    }
    // An ordinary known location would give list 4 in compact mode, so list 46 shows that these
    // three ids take precedence over the known bit.
    for (uint32_t mission : {756u, 757u, 758u}) {
        GmMapTagState s = State(0, 1, mission);
        s.recordFlags = 0x8000000 | 0x10000; // known: f2 & 1 still picks the compact variant
        s.mode = 1;
        EXPECT_EQ(Build(s), std::vector<T>{I(46)});
    }
    // These ids lie just outside the special ones. With bit 0x8000000 set they fall back, although
    // type 1 otherwise has list 11 in the general set.
    for (uint32_t mission : {373u, 755u, 759u}) {
        GmMapTagState s = State(0, 1, mission);
        s.recordFlags = 0x8000000;
        EXPECT_EQ(Build(s), std::vector<T>{D});
    }
}

TEST(GmMapCtlLocationTag, WorldSetsAndFallback) {
    // World 2: faction layers only for a held location; the completion ladder.
    GmMapTagState w2 = State(2, 5);
    // Faction 1 holds the location, so FB and FE follow the main image. Completion 0 adds the
    // pulse, and each completed step replaces it with one more layer, up to 18, 19 and 20 at
    // completion 3.
    w2.faction = 1;
    w2.completion = 0;
    EXPECT_EQ(Build(w2), (std::vector<T>{I(16), FB, FE, P(17)}));
    w2.completion = 3;
    EXPECT_EQ(Build(w2), (std::vector<T>{I(16), FB, FE, B(18), B(19), B(20)}));
    // Party mode drops list 16, keeps the faction layers in front and puts the main image last: 50
    // up to completion 2, and 55 at 3, where layer 54 joins as well.
    w2.partyMode = 1;
    w2.completion = 2;
    EXPECT_EQ(Build(w2), (std::vector<T>{FB, FE, B(52), B(53), I(50)}));
    w2.faction = 4;
    w2.completion = 3;
    EXPECT_EQ(Build(w2), (std::vector<T>{B(52), B(53), B(54), I(55)}));
    EXPECT_EQ(Build(State(2, 1)), std::vector<T>{I(21)});
    EXPECT_EQ(Build(State(2, 7)), std::vector<T>{I(15)});
    EXPECT_EQ(Build(State(2, 10)), std::vector<T>{I(22)});
    GmMapTagState held = State(2, 13);
    held.faction = 0;
    EXPECT_EQ(Build(held), (std::vector<T>{I(23), FB, FE}));
    EXPECT_EQ(Build(State(2, 4)), std::vector<T>{D});
    EXPECT_EQ(Build(State(2, 18)), (std::vector<T>{{3, 48, 0, 0}}));

    // World 4 and 5: their own lists; the pending pulse is list 24 in both.
    EXPECT_EQ(Build(State(4, 1)), std::vector<T>{I(34)});
    EXPECT_EQ(Build(State(4, 9)), std::vector<T>{I(29)});
    EXPECT_EQ(Build(State(4, 10)), std::vector<T>{I(35)});
    EXPECT_EQ(Build(State(4, 13)), std::vector<T>{I(36)});
    EXPECT_EQ(Build(State(4, 5)), (std::vector<T>{I(30), P(24)}));
    GmMapTagState w4 = State(4, 5);
    w4.completion = 2;
    EXPECT_EQ(Build(w4), (std::vector<T>{I(30), B(31), B(32)}));
    EXPECT_EQ(Build(State(4, 8)), std::vector<T>{D});
    EXPECT_EQ(Build(State(5, 8)), std::vector<T>{I(37)});
    EXPECT_EQ(Build(State(5, 9)), std::vector<T>{I(38)});
    EXPECT_EQ(Build(State(5, 10)), std::vector<T>{I(43)});
    EXPECT_EQ(Build(State(5, 13)), std::vector<T>{I(44)});
    GmMapTagState w5 = State(5, 5);
    w5.completion = 3;
    EXPECT_EQ(Build(w5), (std::vector<T>{I(39), B(40), B(41), B(42)}));
    EXPECT_EQ(Build(State(5, 1)), std::vector<T>{D});
    // Worlds past 5 always fall back, even for a type the general set knows.
    EXPECT_EQ(Build(State(6, 1)), std::vector<T>{D});
    EXPECT_EQ(Build(State(8, 4)), std::vector<T>{D});
    // The world limit is stronger than the known bit: the same flag that gives list 3 in worlds 0
    // to 5 gives the fallback here.
    GmMapTagState knownFar = State(6, 1);
    knownFar.recordFlags = 0x10000;
    EXPECT_EQ(Build(knownFar), std::vector<T>{D});
}

TEST(GmMapCtlLocationTag, PendingByWorld) {
    // World 0 decides by firstBit, worlds 2 and 5 by a completion of 0. Type 6 can be pending in
    // world 2 but not in world 4, and worlds 1 and 3 have no pending state even for type 5.
    GmMapTagState s = State(0, 5);
    EXPECT_TRUE(GmMapLocationIsPending(s));
    s.firstBit = true;
    EXPECT_FALSE(GmMapLocationIsPending(s));
    s = State(2, 6);
    EXPECT_TRUE(GmMapLocationIsPending(s));
    s.completion = 1;
    EXPECT_FALSE(GmMapLocationIsPending(s));
    EXPECT_FALSE(GmMapLocationIsPending(State(4, 6)));
    EXPECT_TRUE(GmMapLocationIsPending(State(5, 5)));
    EXPECT_FALSE(GmMapLocationIsPending(State(1, 5)));
    EXPECT_FALSE(GmMapLocationIsPending(State(3, 5)));
}

} // namespace
