#include "Engine/Services/Partition.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

struct PartitionTestItem {
    int id;
    PartitionItemLink link;
};

class PartitionTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_partition.SetLinkOffset(LinkOffset<PartitionTestItem>(&PartitionTestItem::link));
        // 4 x 3 cells of 192 units over x 0..768, y 0..576.
        m_partition.Create({0, 0, 768, 576}, 2);
        for (int i = 0; i < 4; ++i)
            m_items[i].id = i;
    }
    std::vector<int> Ids(uint32_t x, uint32_t y) {
        std::vector<int> ids;
        const TList<IPartition::Tag>& tags = m_partition.GetCell(x, y)->tags;
        for (IPartition::Tag* t = tags.Head(); t; t = tags.Next(t))
            ids.push_back(static_cast<PartitionTestItem*>(t->item)->id);
        return ids;
    }
    std::vector<IPartition::Tag*> Tags(PartitionTestItem& item) {
        std::vector<IPartition::Tag*> tags;
        for (IPartition::Tag* t = item.link.tags.Head(); t; t = item.link.tags.Next(t))
            tags.push_back(t);
        return tags;
    }
    CPartition m_partition;
    PartitionTestItem m_items[4];
};

TEST(Partition, CreateSizesAndRules) {
    CPartition p;
    p.Create({0, 0, 6144, 6144}, 32);
    EXPECT_EQ(p.GetDimsX(), 2u);
    EXPECT_EQ(p.GetDimsY(), 2u);
    // Rows count from the top.
    const Rect2f r = p.GetCell(1, 0)->rect;
    EXPECT_THAT((std::vector<float>{r.x0, r.y0, r.x1, r.y1}),
                testing::ElementsAre(3072, 3072, 6144, 6144));
    p.Create({-100, -100, 1052, 140}, 4); // re-creation: 3 x 1 cells of 384 (rounded)
    EXPECT_EQ(p.GetDimsX(), 3u);
    EXPECT_EQ(p.GetDimsY(), 1u);
    struct Case {
        uint32_t chunk;
        const char* text;
    } bad[] = {{3, "MathIsPow2(chunkTilesXy)"},
               {1, "chunkTilesXy >= MAP_VIS_TILES_PER_BIT_XY"},
               {64, "chunkTilesXy < (1 << (MAP_VIS_TILES_PER_BIT_XY_LOG2"}};
    for (const Case& c : bad)
        EXPECT_EXIT(p.Create({0, 0, 6144, 6144}, c.chunk), testing::ExitedWithCode(1),
                    testing::HasSubstr(c.text));
    EXPECT_EXIT(p.Create({0, 0, 192 * 256, 192}, 2), testing::ExitedWithCode(1),
                testing::HasSubstr("m_dims.x < 256"));
    CPartition fresh;
    EXPECT_EXIT(fresh.QueryCells({0, 0, 1, 1}), testing::ExitedWithCode(1),
                testing::HasSubstr("m_created"));
}

TEST_F(PartitionTest, RectToCells) {
    struct Case {
        Rect2f rect;
        PartitionCellRect cells;
    } cases[] = {
        {{800, 0, 900, 10}, {0, 0, 0, 0}},    // outside
        {{-50, -50, 10, 10}, {0, 2, 1, 3}},   // clipped; bottom row is 2
        {{200, 390, 390, 500}, {1, 0, 3, 1}}, // straddles columns 1 and 2
        {{0, 0, 768, 576}, {0, 0, 4, 3}},
    };
    for (const Case& c : cases) {
        PartitionCellRect r = m_partition.RectToCells(c.rect);
        EXPECT_THAT((std::vector<uint32_t>{r.x0, r.y0, r.x1, r.y1}),
                    testing::ElementsAre(c.cells.x0, c.cells.y0, c.cells.x1, c.cells.y1))
            << c.rect.x0;
    }
}

TEST(Partition, ARectangleOfPartCellsKeepsItsItemsInsideTheCells) {
    // 1,252 x 240 units make 3 x 1 cells of 384 (rounded); the last 100 units and the
    // rest of the row belong to the last cells.
    CPartition p;
    PartitionTestItem item = {0, {}};
    p.SetLinkOffset(LinkOffset<PartitionTestItem>(&PartitionTestItem::link));
    p.Create({-100, -100, 1152, 140}, 4);
    const PartitionCellRect r = p.RectToCells({1100, -100, 1152, 140});
    EXPECT_THAT((std::vector<uint32_t>{r.x0, r.y0, r.x1, r.y1}), testing::ElementsAre(2, 0, 3, 1));
    p.InsertCircle(&item, {1150, 130}, 40);
    EXPECT_THAT(item.link.rect, testing::ElementsAre(2, 0, 3, 1));
    p.InsertRect(&item, {-100, -100, 1152, 140});
    EXPECT_THAT(item.link.rect, testing::ElementsAre(0, 0, 3, 1));
    p.Clear();
}

TEST_F(PartitionTest, InsertMoveAndOrder) {
    PartitionTestItem &a = m_items[0], &b = m_items[1];
    m_partition.InsertRect(&b, {200, 400, 380, 500}); // cell (1, 0)
    m_partition.InsertRect(&b, {200, 400, 380, 500}); // the same: nothing changes
    m_partition.InsertRect(&a, {10, 400, 380, 500});  // cells (0, 0), (1, 0)
    EXPECT_THAT(Ids(1, 0), testing::ElementsAre(1, 0));
    std::vector<IPartition::Tag*> before = Tags(a);

    // b grows around its old cell: it moves to the end of (1, 0). a moves one cell to
    // the right: its tag in (1, 0) stays, in (2, 0) it comes after b.
    m_partition.InsertRect(&b, {200, 400, 500, 500});
    m_partition.InsertRect(&a, {200, 400, 500, 500});
    EXPECT_THAT(Ids(1, 0), testing::ElementsAre(0, 1));
    EXPECT_THAT(Ids(2, 0), testing::ElementsAre(1, 0));
    EXPECT_TRUE(Ids(0, 0).empty());
    EXPECT_EQ(Tags(a)[0], before[1]);
    EXPECT_THAT(a.link.rect, testing::ElementsAre(1, 0, 3, 1));

    // Growing around the old cells moves the item to the end of every list.
    m_partition.InsertCircle(&b, {300, 450}, 250);
    EXPECT_THAT(Ids(2, 0), testing::ElementsAre(0, 1));
    EXPECT_THAT(b.link.rect, testing::ElementsAre(0, 0, 3, 2));
    // Shrinking about the same centre leaves exactly the smaller square's cells.
    m_partition.InsertCircle(&b, {300, 450}, 10);
    EXPECT_THAT(b.link.rect, testing::ElementsAre(1, 0, 2, 1));
    EXPECT_EQ(Tags(b).size(), 1u);
    EXPECT_TRUE(Ids(0, 1).empty());
    EXPECT_THAT(Ids(1, 0), testing::ElementsAre(0, 1));

    m_partition.QueryCells({0, 0, 9, 9});
    ASSERT_EQ(m_partition.Results().Count(), 2u);
    EXPECT_EQ(m_partition.Results()[0], m_partition.GetCell(1, 0));
    m_partition.QueryCells({2, 0, 2, 3}); // empty rectangle
    EXPECT_EQ(m_partition.Results().Count(), 0u);

    // Outside the world: removed, record reset.
    a.link.stamp[0] = 5;
    m_partition.InsertRect(&a, {1000, 1000, 1100, 1100});
    EXPECT_TRUE(Tags(a).empty());
    EXPECT_THAT(a.link.rect, testing::ElementsAre(0, 0, 0, 0));
    EXPECT_EQ(a.link.stamp[0], 0xFFFFFFFFu);

    m_partition.Clear();
    EXPECT_TRUE(Tags(b).empty());
    EXPECT_THAT(b.link.rect, testing::ElementsAre(0, 0, 0, 0));
    m_partition.QueryCells({0, 0, 4, 3});
    EXPECT_EQ(m_partition.Results().Count(), 0u);
}

} // namespace
