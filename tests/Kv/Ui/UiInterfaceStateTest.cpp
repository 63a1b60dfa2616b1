// The page chain: forward steps remember the way back, jumps splice, resets keep links.
#include "Kv/Ui/UiInterfaceState.h"

#include <gtest/gtest.h>

namespace {
// States are indices below the count given to the constructor, so D (3) exists only in the chains
// of four.
constexpr uint32_t A = 0, B = 1, C = 2, D = 3;
constexpr uint32_t NONE = UI_INTERFACE_STATE_NONE;
} // namespace

TEST(UiInterfaceStateTest, NewChainsHaveNoLinks) {
    UiInterfaceState s(4, C);
    EXPECT_EQ(s.GetState(), C);
    for (uint32_t state = 0; state < 4; ++state) {
        s.SetState(state);
        EXPECT_EQ(s.GetNextState(), NONE);
        EXPECT_EQ(s.GetPrevState(), NONE);
    }
    // Without a start state the chain stands on NONE, and asking for its links there gives NONE
    // instead of asserting. With three states, 2 is the last valid index.
    UiInterfaceState none(3);
    EXPECT_EQ(none.GetState(), NONE);
    EXPECT_EQ(none.GetNextState(), NONE);
    EXPECT_TRUE(none.ValidateState(2));
    EXPECT_FALSE(none.ValidateState(3));
}

TEST(UiInterfaceStateTest, ForwardAndBack) {
    UiInterfaceState s(4, A);
    s.SetNextState(B);
    EXPECT_EQ(s.GetNextState(), B);
    // The step itself writes B's previous link; only A's next link was set by hand.
    EXPECT_EQ(s.GoToNextState(), B);
    EXPECT_EQ(s.GetPrevState(), A) << "the target's way back is the page left";
    EXPECT_EQ(s.GoToPrevState(), A);
    EXPECT_EQ(s.GetNextState(), B) << "going back changes no link";
    s.SetState(B);
    EXPECT_EQ(s.GetPrevState(), A);
}

TEST(UiInterfaceStateTest, JumpSplicesAndSetStateKeepsLinks) {
    UiInterfaceState s(4, A);
    s.SetNextState(B);
    s.GoToNextState();
    s.SetNextStateOf(C, D);
    // C takes B's place after A: C's previous link becomes A, copied from B, and A's next link
    // changes from B to C.
    EXPECT_EQ(s.JumpToState(C), 1u);
    EXPECT_EQ(s.GetState(), C);
    EXPECT_EQ(s.GetPrevState(), A);
    EXPECT_EQ(s.GetNextState(), D) << "C's own next link stays";
    s.SetState(A);
    EXPECT_EQ(s.GetNextState(), C);
    s.SetState(B);
    EXPECT_EQ(s.GetPrevState(), A) << "B's links are left as they were";
    s.SetState(C);
    EXPECT_EQ(s.GoToPrevState(), A) << "back from C skips B";

    // The chain already stands on A here, so the jump returns 0 and A's link to C survives.
    EXPECT_EQ(s.JumpToState(A), 0u);
    EXPECT_EQ(s.GetNextState(), C);

    // A jump from a page without a way back links nothing before it.
    UiInterfaceState t(4, A);
    // This link is set so that the jump has something to clear: D's previous goes from B to NONE.
    t.SetPrevState(D, B);
    EXPECT_EQ(t.JumpToState(D), 1u);
    EXPECT_EQ(t.GetPrevState(), NONE);
    t.SetState(A);
    EXPECT_EQ(t.GetNextState(), NONE);

    // SetState follows the links of the state set, not of the state left.
    UiInterfaceState u(4, A);
    u.SetPrevState(C, B);
    u.SetNextState(D);
    u.GoToNextState();
    // D was entered from A, yet going back from C leads to B, the link stored for C.
    u.SetState(C);
    EXPECT_EQ(u.GoToPrevState(), B);
}

TEST(UiInterfaceStateDeathTest, Misuse) {
    UiInterfaceState s(3, A);
    // EXPECT_DEATH runs its statement in a child process, so s still stands on A, without links,
    // for each following check.
    EXPECT_DEATH(s.GoToNextState(), "ValidateState");
    EXPECT_DEATH(s.GoToPrevState(), "ValidateState\\(newState\\)");
    EXPECT_DEATH(s.SetNextState(A), "fromState != toState");
    EXPECT_DEATH(s.SetPrevState(B, B), "fromState != toState");
    EXPECT_DEATH(s.SetNextStateOf(3, A), "ValidateState\\(fromState\\)");
    EXPECT_DEATH(s.SetState(3), "ValidateState\\(newState\\)");
    EXPECT_DEATH(UiInterfaceState(3, 3), "ValidateState\\(newState\\)");
    s.SetState(2); // the last state is valid
}
