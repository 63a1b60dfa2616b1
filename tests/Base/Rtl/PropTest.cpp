/*
 * Checks per-thread property contexts: slot arrays that registered procedures fill on creation and
 * release on destruction. The fixture registers logging procedures for three slots, and its tests
 * read the order, current context and values back from the shared log s_calls. The plain tests
 * cover the interactive flag and the default context that threads without their own context share.
 * The death tests look at process exit. Registrations and default slots outlive a test, so each
 * test that changes them puts them back or runs in a child process.
 */
#include "Base/Rtl/Prop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using ::testing::HasSubstr;

// Slots without an owner, so registering test procedures disturbs no module.
constexpr unsigned SLOT_LOW = 7;
// The three slots ascend with gaps between them, so the log can tell ascending from descending
// order.
constexpr unsigned SLOT_MID = 20;
constexpr unsigned SLOT_HIGH = 23;

// One logged procedure run. On destruction, value is the slot value handed in; on creation it is
// null, except that CreateMid stores what it read from the low slot.
struct Call {
    bool create;
    unsigned slot;
    PropContext* current;
    void* value;
};
std::vector<Call> s_calls;
// Only the addresses matter: they serve as distinct, recognisable slot values, and the integers
// are never read.
int s_values[PROP_SLOTS];

void* CreateLow() {
    s_calls.push_back({true, SLOT_LOW, PropContextGet(), nullptr});
    return &s_values[SLOT_LOW];
}
void* CreateMid() {
    // Lower slots already exist.
    s_calls.push_back({true, SLOT_MID, PropContextGet(), PropGet(SLOT_LOW)});
    return &s_values[SLOT_MID];
}
// Returns null so that the destroy pass has a slot to skip although its destroy procedure is
// registered.
void* CreateHighNull() {
    s_calls.push_back({true, SLOT_HIGH, PropContextGet(), nullptr});
    return nullptr;
}
void DestroyLow(void* value) {
    s_calls.push_back({false, SLOT_LOW, PropContextGet(), value});
}
void DestroyMid(void* value) {
    s_calls.push_back({false, SLOT_MID, PropContextGet(), value});
}
void DestroyHigh(void* value) {
    s_calls.push_back({false, SLOT_HIGH, PropContextGet(), value});
}

class PropProcs : public ::testing::Test {
protected:
    void SetUp() override {
        s_calls.clear();
        PropRegisterCreateProc(SLOT_LOW, CreateLow);
        PropRegisterDestroyProc(SLOT_LOW, DestroyLow);
        PropRegisterCreateProc(SLOT_MID, CreateMid);
        PropRegisterDestroyProc(SLOT_MID, DestroyMid);
        PropRegisterCreateProc(SLOT_HIGH, CreateHighNull);
        PropRegisterDestroyProc(SLOT_HIGH, DestroyHigh);
    }
    // Clears the procedures so that contexts made by later tests do not call them, and leaves the
    // thread on the default context.
    void TearDown() override {
        for (unsigned slot : {SLOT_LOW, SLOT_MID, SLOT_HIGH}) {
            PropRegisterCreateProc(slot, nullptr);
            PropRegisterDestroyProc(slot, nullptr);
        }
        PropContextSet(nullptr);
    }
};

TEST_F(PropProcs, CreateAscendingDestroyDescendingWithContextCurrent) {
    PropContext* outer = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(outer);
    // Creating outer has already run the three create procedures; drop those entries so that only
    // the next creation is counted.
    s_calls.clear();

    PropContext* context = PropContextCreate(0);
    EXPECT_EQ(PropContextGet(), outer); // the caller's context comes back
    ASSERT_EQ(s_calls.size(), 3u);
    EXPECT_EQ(s_calls[0].slot, SLOT_LOW);
    EXPECT_EQ(s_calls[1].slot, SLOT_MID);
    // CreateMid read the low slot through PropGet, so this proves that the low value was stored,
    // in the new context, before the next procedure ran.
    EXPECT_EQ(s_calls[1].value, &s_values[SLOT_LOW]);
    EXPECT_EQ(s_calls[2].slot, SLOT_HIGH);
    for (const Call& call : s_calls) {
        EXPECT_TRUE(call.create);
        EXPECT_EQ(call.current, context);
    }
    EXPECT_EQ(context->slots[SLOT_LOW], &s_values[SLOT_LOW]);
    EXPECT_EQ(context->slots[SLOT_MID], &s_values[SLOT_MID]);
    EXPECT_EQ(context->slots[SLOT_HIGH], nullptr);
    // The field is the inverse of the flag: without PROP_FLAG_INTERACTIVE it is 1.
    EXPECT_EQ(context->notInteractive, 1u);

    // The slot whose value is null is skipped; the others go high to low.
    s_calls.clear();
    PropContextDestroy(context);
    EXPECT_EQ(PropContextGet(), outer);
    ASSERT_EQ(s_calls.size(), 2u);
    EXPECT_EQ(s_calls[0].slot, SLOT_MID);
    EXPECT_EQ(s_calls[0].value, &s_values[SLOT_MID]);
    EXPECT_EQ(s_calls[1].slot, SLOT_LOW);
    for (const Call& call : s_calls) {
        EXPECT_FALSE(call.create);
        EXPECT_EQ(call.current, context);
    }

    // Destroying the current context leaves the thread without one.
    PropContextDestroy(outer);
    EXPECT_EQ(PropContextGet(), nullptr);
    EXPECT_TRUE(PropIsDefault());
}

// The fixture's procedures are registered here, so an empty log shows that the bare flag
// suppressed creation and that null slots suppressed destruction.
TEST_F(PropProcs, BareContextHasNullSlotsAndRunsNoProcedure) {
    PropContext* context = PropContextCreate(PROP_FLAG_BARE | PROP_FLAG_INTERACTIVE);
    for (void* slot : context->slots)
        EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(context->notInteractive, 0u);
    PropContextDestroy(context);
    EXPECT_TRUE(s_calls.empty());
}

TEST(Prop, InteractiveFlag) {
    EXPECT_TRUE(PropIsDefault());
    EXPECT_TRUE(PropIsInteractive()); // the default context is interactive

    PropContext* plain = PropContextCreate(0);
    PropContext* interactive = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(plain);
    EXPECT_FALSE(PropIsInteractive());
    EXPECT_FALSE(PropIsDefault());
    PropContextSet(interactive);
    EXPECT_TRUE(PropIsInteractive());
    // Detach first, so that neither context is current when it is destroyed.
    PropContextSet(nullptr);
    PropContextDestroy(plain);
    PropContextDestroy(interactive);
}

TEST(Prop, GetAndSetGoToCurrentOrDefaultContext) {
    int a = 0, b = 0;
    PropContext* context = PropContextCreate(PROP_FLAG_BARE);
    PropContextSet(context);
    // PropSet returns the slot number it was given.
    EXPECT_EQ(PropSet(SLOT_MID, &a), SLOT_MID);
    EXPECT_EQ(context->slots[SLOT_MID], &a);
    PropContextSet(nullptr);
    // The value went into the current context only, so the default context still has null here.
    EXPECT_EQ(PropGet(SLOT_MID), nullptr);

    // Every thread without a context shares the default context.
    PropSet(SLOT_MID, &b);
    void* seen = nullptr;
    // Joining before the check makes the thread's write to seen visible here.
    std::thread([&] { seen = PropGet(SLOT_MID); }).join();
    EXPECT_EQ(seen, &b);
    // A new thread starts without a context even when this one has one.
    PropContextSet(context);
    // Starts out non-null, so the null seen afterwards must have come from the new thread.
    PropContext* other = context;
    std::thread([&] { other = PropContextGet(); }).join();
    EXPECT_EQ(other, nullptr);
    PropContextSet(nullptr);

    // The default context lives as long as the process, so its slot must not keep the address of a
    // local.
    PropSet(SLOT_MID, nullptr);
    PropContextDestroy(context);
}

void ExitWithDefaultSlots() {
    // Static, so the address stays valid while exit handlers run after this function's frame is
    // out of use.
    static int value = 0;
    PropRegisterDestroyProc(SLOT_MID, [](void*) { std::fputs("destroy 20\n", stderr); });
    PropRegisterDestroyProc(SLOT_HIGH, [](void*) { std::fputs("destroy 23\n", stderr); });
    PropSet(SLOT_MID, &value);
    PropSet(SLOT_HIGH, &value);
    std::fflush(stderr);
    std::exit(0);
}

void ExitWithContext() {
    // Exits with a non-default context still current, which the exit handling answers with an
    // assertion and exit code 1.
    PropContextSet(PropContextCreate(PROP_FLAG_BARE));
    std::exit(0);
}

TEST(PropDeathTest, ExitDestroysTheDefaultContextsSlots) {
    // Process exit releases the default context's slots, high to low (slot 0
    // holds the static random state, which must not be freed).
    EXPECT_EXIT(ExitWithDefaultSlots(), ::testing::ExitedWithCode(0),
                HasSubstr("destroy 23\ndestroy 20\n"));
    EXPECT_EXIT(ExitWithContext(), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: context == &s_defaultContext"));
}

} // namespace
