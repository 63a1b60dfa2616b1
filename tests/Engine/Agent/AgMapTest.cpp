/*
 * Checks the per-cell agent bitmaps, first on their own and then as agents drive them. The map
 * tests link agent numbers into a small map and read the cells back as sorted lists. The fixture
 * tests begin with the world rectangle, which sets the cell dims of both worlds, then create, move
 * and clear agents and look at the cells those calls leave behind. Cell rectangles are half open,
 * {x0, y0, x1, y1}, and a cell is 2048 units wide; the expected numbers rest on both.
 */
#include "AgTestFixture.h"

#include <string>
#include <vector>

namespace {

// Lists the set bits in rising order. FindSet takes a first word and a mask for that word, so each
// step restarts just past the last hit: after bit 33 it looks from word 1 with mask ~0u << 2,
// after bit 31 from word 1 with a full mask. A negative result ends the loop.
std::vector<int> AgMapBits(const CBitArray& bits) {
    std::vector<int> out;
    for (int bit = bits.FindSet(0, ~0u); bit >= 0;
         bit = bits.FindSet(uint32_t(bit + 1) >> 5, ~0u << ((bit + 1) & 31)))
        out.push_back(bit);
    return out;
}

TEST(AgentCellMapTest, LinkUnlinkAndRelinkKeepTheCellsExact) {
    CAgentCellMap map;
    map.SetDims({-1, -1, 3, 3});
    // An empty rectangle (x0 equals x1) stands for an agent that is not linked yet. Relink writes
    // the new rectangle back here, and the later calls compare against it.
    AgentCellRect stored = {-1, -1, -1, -1};
    EXPECT_TRUE(map.Relink(0, 33, &stored, {0, 0, 2, 1}));
    EXPECT_EQ(AgMapBits(map.GetCell(0, 0, 0)), std::vector<int>{33});
    EXPECT_EQ(AgMapBits(map.GetCell(0, 1, 0)), std::vector<int>{33});
    // Count is in 32-bit words: bit 33 sits in word 1, so the cell needs two.
    EXPECT_EQ(map.GetCell(0, 1, 0).Count(), 2u);
    EXPECT_TRUE(map.GetCell(0, 2, 0).Count() == 0 && map.GetCell(1, 0, 0).Count() == 0);
    // The same rectangle again: nothing to do.
    EXPECT_FALSE(map.Relink(0, 33, &stored, {0, 0, 2, 1}));
    // A rectangle past the map is clamped before it is compared.
    EXPECT_TRUE(map.Relink(0, 33, &stored, {0, -100, 2, 1}));
    EXPECT_EQ(stored, (AgentCellRect{0, -1, 2, 1}));
    map.Link(0, 2, {1, 0, 2, 1});
    CBitArray result;
    // The query reaches far past the dims. Cells outside add nothing, and agent 33, linked in
    // several cells, shows up once.
    map.Query(&result, 0, {-128, -128, 127, 127});
    EXPECT_EQ(AgMapBits(result), (std::vector<int>{2, 33}));
    // Unlinking drops the trailing zero words of each cell.
    map.Unlink(0, 33, stored);
    // Agent 2 still needs word 0 here, while cell (0, 0) shrinks to no words at all.
    EXPECT_EQ(map.GetCell(0, 1, 0).Count(), 1u);
    EXPECT_EQ(map.GetCell(0, 0, 0).Count(), 0u);
}

TEST(AgentCellMapTest, ClampAndPointCheckStopAtTheDims) {
    CAgentCellMap map;
    map.SetDims({-1, -1, 3, 3});
    AgentCellRect rect = {-5, -2, 10, 4};
    map.Clamp(&rect);
    EXPECT_EQ(rect, (AgentCellRect{-1, -1, 3, 3}));
    struct Case {
        float x, y;
        bool inside;
    };
    // Both edges count as inside: -1 * 2048 = -2048 and 3 * 2048 = 6144. Half a unit further is
    // out.
    for (const Case& c : {Case{-2048, -2048, true}, Case{6144, 6144, true},
                          Case{-2048.5f, 0, false}, Case{0, 6144.5f, false}})
        EXPECT_EQ(map.ContainsPoint(c.x, c.y), c.inside) << c.x << "," << c.y;
}

TEST(AgentCellMapTest, NewDimsKeepCellsByIndex) {
    CAgentCellMap map;
    map.SetDims({0, 0, 2, 1});
    map.Link(1, 7, {1, 0, 2, 1});
    // The width stays two cells, so cell (1, 0) keeps its index; the added row y = 1 starts empty.
    map.SetDims({0, 0, 2, 2});
    EXPECT_EQ(AgMapBits(map.GetCell(1, 1, 0)), std::vector<int>{7});
    EXPECT_EQ(map.GetCell(1, 1, 1).Count(), 0u);
}

TEST_F(AgentTest, WorldRectGrowsByAMarginAndSetsTheCells) {
    const AgentContext* context = AgentContextGet();
    EXPECT_EQ(context->worldDims[0], -1024.0f);
    EXPECT_EQ(context->worldDims[1], -1024.0f);
    EXPECT_EQ(context->worldDims[2], 5120.0f);
    EXPECT_EQ(context->worldDims[3], 5120.0f);
    // -1024 / 2048 = -0.5 goes down to cell -1, and 5120 / 2048 = 2.5 goes up to 3.
    for (const AgentWorld& world : context->world)
        EXPECT_EQ(world.cellMap.GetDims(), (AgentCellRect{-1, -1, 3, 3}));
}

TEST_F(AgentTest, BadWorldRectsAreLoggedAndRefused) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float rect[4];
        bool accepted;
        AgentCellRect cells;
    };
    const Case cases[] = {
        // The cells must fit in signed bytes: the limits and one past them.
        {{-261120, 0, 259071, 10}, true, {-128, -1, 127, 1}},
        {{-261121, 0, 0, 10}, false, {}},
        {{0, 0, 259072, 10}, false, {}},
        {{0, -261121, 10, 0}, false, {}},
        {{0, 0, 10, 259072}, false, {}},
        {{10, 0, 9, 10}, false, {}},
        {{0, 0, nan, 10}, false, {}},
        {{0, std::numeric_limits<float>::infinity(), 10, 10}, false, {}},
    };
    // The margin is 1024, so -261120 grows to -262144, exactly cell -128, and one unit less needs
    // -129. At the other end 259071 grows to 260095, just below 127 * 2048 = 260096; 259072 lands
    // on that border and is refused.
    for (const Case& c : cases) {
        EXPECT_EQ(AgentSetWorldRect(c.rect), c.accepted) << c.rect[0] << " " << c.rect[2];
        std::string log = m_log.Take();
        if (c.accepted) {
            EXPECT_EQ(AgentContextGet()->world[0].cellMap.GetDims(), c.cells);
            EXPECT_EQ(log, "");
        } else {
            EXPECT_NE(log.find("Error: AgentSetWorldRect ("), std::string::npos) << log;
        }
    }
    const float rect[4] = {0, 0, 4096, 4096};
    ASSERT_TRUE(AgentSetWorldRect(rect));
    ASSERT_TRUE(AgentCreate(Info(1)));
    // The same rectangle was accepted two lines earlier; the agent alone makes the difference.
    EXPECT_FALSE(AgentSetWorldRect(rect));
    EXPECT_NE(m_log.Take().find("): Agents exist"), std::string::npos);
}

TEST_F(AgentTest, AgentsLinkTheCellsAroundTheirBody) {
    AgentCreateInfo visible = Info(1, 100, 100);
    AgentCreateInfo hidden = Info(40, 4000, 100);
    hidden.flags = AGENT_FLAG_INVISIBLE;
    ASSERT_TRUE(AgentCreate(visible));
    ASSERT_TRUE(AgentCreate(hidden));
    // 100 - 38 lies in cell 0 and 100 + 38 too: x0 = ceil(62 / 2048) - 1 = 0.
    EXPECT_EQ(Async(1)->m_cellRect[0], (AgentCellRect{0, 0, 1, 1}));
    EXPECT_EQ(Async(1)->m_cellRect[1], (AgentCellRect{0, 0, 1, 1}));
    // 4000 - 38 and 4000 + 38 both lie between 2048 and 4096, so the body covers cell 1 only.
    EXPECT_EQ(Async(40)->m_cellRect[1], (AgentCellRect{1, 0, 2, 1}));
    const AgentContext* context = AgentContextGet();
    for (uint32_t w : {WORLD_SYNC, WORLD_ASYNC}) {
        const CAgentCellMap& map = context->world[w].cellMap;
        EXPECT_EQ(AgMapBits(map.GetCell(0, 0, 0)), std::vector<int>{1});
        // The invisible agent is missing from link 0 and present in link 1, although its cell
        // rectangle there is set as usual.
        EXPECT_EQ(AgMapBits(map.GetCell(0, 1, 0)), std::vector<int>{});
        EXPECT_EQ(AgMapBits(map.GetCell(1, 1, 0)), std::vector<int>{40});
    }
    // Removal takes the links away.
    AgentClearAll(true);
    for (uint32_t w : {WORLD_SYNC, WORLD_ASYNC})
        for (uint32_t link = 0; link < CELL_LINKS; ++link)
            for (int y = -1; y < 3; ++y)
                for (int x = -1; x < 3; ++x)
                    EXPECT_EQ(context->world[w].cellMap.GetCell(link, x, y).Count(), 0u);
}

TEST_F(AgentTest, AMovingAgentRelinksAsItCrossesCells) {
    ASSERT_TRUE(AgentCreate(Info(3, 1000, 100)));
    AgentMove(3, {3000, 100, 0, 0}, 1.0f, 0, 0);
    // The leading edge (x + 38) reaches x = 2048 after 1,010 units at 100 per second;
    // the event fires at the end of its 64 ms slot.
    EXPECT_EQ(Async(3)->m_timeCellEvent, 10100u);
    // 10100 falls in the slot from 10048 to 10111, so at 10110 the old cells must still stand and
    // one more millisecond changes them.
    AgentTestAdvance(10110);
    EXPECT_EQ(Async(3)->m_cellRect[0], (AgentCellRect{0, 0, 1, 1}));
    AgentTestAdvance(1);
    EXPECT_EQ(Async(3)->m_cellRect[0], (AgentCellRect{0, 0, 2, 1}));
    // The whole move takes 2000 / 100 = 20 s, so it is over by now. At x = 3000 the trailing edge
    // is 2962, past 2048, and cell 0 is dropped.
    AgentTestAdvance(20000);
    EXPECT_EQ(Async(3)->m_cellRect[0], (AgentCellRect{1, 0, 2, 1}));
    EXPECT_EQ(Codes(3), (std::vector<uint32_t>{NOTIFY_CREATE, NOTIFY_MOVE_DONE}));
}

} // namespace
