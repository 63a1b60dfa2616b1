// The character views call the composite functions through the table this library hands
// them; calls of one shape must land on their own functions.
#include "Kv/AgentView/AvCharAppearance.h"
#include "Kv/Composite/CpsApi.h"

#include <gtest/gtest.h>

TEST(CpsAgentView, TheViewsCallTheCompositeFunctions) {
    CompositeInstallAgentViewCalls(true);
    const AvCharCompositeCalls& calls = AvCharComposite();
    EXPECT_EQ(calls.clearTabard, &CompositeClearTabard);
    EXPECT_EQ(calls.setControlledPlayer, &CompositeSetControlledPlayer);
    EXPECT_EQ(calls.setSlotItem, &CompositeSetSlotItem);
    EXPECT_EQ(calls.getSlotItem, &CompositeGetSlotItem);
    EXPECT_EQ(calls.setItem, &CompositeSetItem);
    EXPECT_EQ(calls.getModel, &CompositeGetModel);
    EXPECT_EQ(calls.createPlayer, &CompositeCreatePlayer);
    EXPECT_EQ(calls.createMonsterFromAgent, &CompositeCreateMonsterFromAgent);
    EXPECT_EQ(calls.getSlotModel, &CompositeGetSlotModel);
    EXPECT_EQ(calls.getItemClassFlags, &CompositeGetItemClassFlags);
    CompositeInstallAgentViewCalls(false);
    EXPECT_NE(AvCharComposite().setItem, &CompositeSetItem);
}
