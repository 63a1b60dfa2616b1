/*
 * Checks how messages travel through the stack of class procedures on a frame: from the top class
 * down by FrameDefProc, while the stack is being built or taken down, and from a child to its
 * parent. The frames run FrameTestProc instances marked by a letter; g_frameHook lets a test act
 * inside them and choose their return value, and g_frameLogOnly narrows what is logged. An entry
 * such as Q2:71 reads class Q, frame 2, message 71. Log() empties the log as it returns it, so a
 * bare call drops what setup produced.
 */
#include "FrameTestLog.h"

#include <gmock/gmock.h>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

using FrameMsgTest = FrameTest;

TEST_F(FrameMsgTest, DefProcPassesDownWithTheLowerClassesHeader) {
    FrameId frame = Make(0, FrameTestProc<'C'>);
    std::vector<std::string> seen;
    g_frameHook = [&](char cls, const FrameMsgHdr* hdr, const void* param, void* result) {
        if (hdr->msgId != FRAME_MSG_EX)
            return 0;
        // Records the class index, the class flags and whether the instance word is set. The
        // expected flags are 0x80000000 for C, 0x80000005 for B and 0x80000003 for A, so a header
        // handed down unchanged would show the wrong index and flags.
        seen.push_back(FrameTestFmt("%c%u/%u%c", cls, hdr->reserved, hdr->flags, hdr->param && *hdr->param ? '+' : '-'));
        *static_cast<int*>(result) += 1;
        // Return values build up on the way back: A answers 40 + 0, B makes it 41 and C 42. The
        // result pointer is shared instead, so three increments leave 3 in the caller's int.
        int down = FrameDefProc(hdr, param, result);
        return cls == 'A' ? 40 + down : down + 1;
    };
    int result = 0;
    g_frameLogOnly = {0xFFFF};
    EXPECT_EQ(FrameSendMessage(frame, FRAME_MSG_EX, nullptr, &result), 42); // the bottom's DefProc answers 0
    EXPECT_EQ(result, 3);
    EXPECT_THAT(seen, ElementsAre("C2/2147483648-", "B1/2147483653-", "A0/2147483651-"));
}

TEST_F(FrameMsgTest, ACreateHandlerReachesTheHighestClassAlreadyCreated) {
    std::vector<std::string> reached;
    g_frameHook = [&](char cls, const FrameMsgHdr* hdr, const void*, void*) {
        if (hdr->msgId == FRAME_MSG_CREATE)
            FrameSendMessage(hdr->frameId, FRAME_MSG_EX, nullptr, nullptr);
        // EX is not passed on with FrameDefProc here, so each send records just the topmost class
        // that can be reached at that moment: A during A's creation, then B, then C.
        if (hdr->msgId == FRAME_MSG_EX)
            reached.push_back(FrameTestFmt("%c", cls));
        return 0;
    };
    Make(0, FrameTestProc<'C'>);
    EXPECT_THAT(reached, ElementsAre("A", "B", "C"));
}

// A class that pushes another while it is created: the pushed class is created once, at
// once, and the classes above the pusher are still created after it.
TEST_F(FrameMsgTest, AClassPushedByACreateHandlerIsCreatedOnce) {
    g_frameHook = [&](char cls, const FrameMsgHdr* hdr, const void* param, void* result) {
        // Q is pushed while C is still waiting to be created, so the creation loop has to cope
        // with a stack that grows under it.
        if (cls == 'B' && hdr->msgId == FRAME_MSG_CREATE)
            FrameAddClass(hdr->frameId, FrameTestProc<'Q'>, 0u);
        return hdr->msgId == FRAME_MSG_EX ? FrameDefProc(hdr, param, result) : 0;
    };
    g_frameLogOnly = {FRAME_MSG_CREATE, FRAME_MSG_EX};
    FrameId frame = Make(0, FrameTestProc<'C'>);
    FrameSendMessage(frame, FRAME_MSG_EX, nullptr, nullptr);
    // Creation runs A, B, Q, C because Q is created inside B's handler. Dispatch runs Q, C, B, A,
    // which shows that Q was put on top of the stack, above C, and not directly above B.
    EXPECT_THAT(Log(),
                ElementsAre("A2:9", "B2:9", "Q2:9", "C2:9", "Q2:71", "C2:71", "B2:71", "A2:71"));
}

// The child hears its own notification first as NOTIFY_SELF. The parent gets NOTIFY after that,
// provided the handled word is still zero and the child is still alive.
TEST_F(FrameMsgTest, NotificationStopsWhenHandledOrWhenTheFrameDied) {
    const struct {
        int selfAction; // 0 nothing, 1 set the handled word, 2 destroy the frame
        bool parentCalled;
    } cases[] = {{0, true}, {1, false}, {2, false}};
    for (const auto& c : cases) {
        FrameId parent = Make(0, FrameTestProc<'P'>);
        FrameId child = Make(parent, FrameTestProc<'A'>);
        int data = 5;
        const void* parentSawData = nullptr;
        g_frameHook = [&](char cls, const FrameMsgHdr* hdr, const void* param, void* result) {
            auto msg = static_cast<const FrameNotifyMsg*>(param);
            if (cls == 'A' && hdr->msgId == FRAME_MSG_NOTIFY_SELF && msg->notifyId == FRAME_NOTIFY_EX) {
                if (c.selfAction == 1)
                    *static_cast<uint32_t*>(result) = 1;
                if (c.selfAction == 2)
                    FrameDestroy(hdr->frameId);
            }
            if (cls == 'P' && hdr->msgId == FRAME_MSG_NOTIFY && msg->notifyId == FRAME_NOTIFY_EX) {
                EXPECT_EQ(msg->frameId, child);
                EXPECT_EQ(msg->childCode, 9);
                parentSawData = msg->data;
            }
            return 0;
        };
        // The child is made again with code 9 so that childCode has a recognisable value to check.
        // The hook captures child by reference and therefore compares against the new id.
        FrameDestroy(child);
        FrameIdReleasePending();
        child = FrameCreate(parent, 0, 9, FrameTestProc<'A'>, nullptr, nullptr);
        FrameNotifyParent(child, FRAME_NOTIFY_EX, &data, nullptr);
        EXPECT_EQ(parentSawData != nullptr, c.parentCalled) << c.selfAction;
        // The hook refers to locals of this round, so it is removed before they go out of scope
        // and before destroying the parent sends more messages.
        g_frameHook = nullptr;
        FrameDestroy(parent);
    }
    // The root notifies nobody.
    FrameAddClass(1, FrameTestProc<'R'>, 0u);
    Log();
    FrameNotifyParent(1, FRAME_NOTIFY_EX, nullptr, nullptr);
    EXPECT_TRUE(Log().empty());
    // Takes R off the root again, because the root was not made by this test and should not keep
    // its class.
    FrameSetClassAt(1, 0, nullptr, 0);
}

// A and B serve two frames each way of counting by stack, yet each procedure gets one
// CLASS_SHUTDOWN, addressed to frame 0. After a new FrameInitialize, P must get CLASS_INIT again,
// so no record of the earlier initialisation may survive.
TEST_F(FrameMsgTest, EveryProcedureHearsOfTheLastFrameOnceAndIsInitialisedAfresh) {
    Make(0, FrameTestProc<'C'>);
    Make(0, FrameTestProc<'P'>);
    Make(0, FrameTestProc<'B'>);
    g_frameLogOnly = {FRAME_MSG_CLASS_SHUTDOWN, FRAME_MSG_CLASS_INIT};
    Log();
    FrameShutdown();
    FrameLog log = Log();
    // Sorted because the order in which procedures are shut down is not part of what is checked.
    std::sort(log.begin(), log.end());
    EXPECT_THAT(log, ElementsAre("A0:6", "B0:6", "C0:6", "P0:6"));
    FrameIdReleasePending();
    FrameInitialize();
    Make(0, FrameTestProc<'P'>);
    EXPECT_THAT(Log(), ElementsAre("P0:5"));
}

TEST_F(FrameMsgTest, ClassesAddedReplacedAndRemoved) {
    FrameId frame = Make(0, FrameTestProc<'A'>);
    g_frameLogOnly = {FRAME_MSG_CREATE, FRAME_MSG_DESTROY, FRAME_MSG_CLASS_INIT, FRAME_MSG_EX};
    Log();
    EXPECT_EQ(FrameAddClass(frame, FrameTestProc<'Q'>, 0x10), 1u);
    EXPECT_TRUE(FrameHasClass(frame, FrameTestProc<'Q'>));
    FrameSendMessage(frame, FRAME_MSG_EX, nullptr, nullptr);
    // Replacing a class destroys the old one before the new one is initialised and created: Q2:11
    // comes ahead of R0:5 and R2:9. The index stays 1.
    FrameSetClassAt(frame, 1, FrameTestProc<'R'>, 0);
    FrameSendMessage(frame, FRAME_MSG_EX, nullptr, nullptr);
    FrameSetClassFlags(frame, FrameTestProc<'R'>, 0x4, 0);
    FrameRemoveClass(frame, 1);
    FrameSendMessage(frame, FRAME_MSG_EX, nullptr, nullptr);
    // The last entry is A2:71 because the message falls to A once R is gone. Replacing Q logs
    // Q2:11, while taking R off after its flags were changed logs no R2:11.
    EXPECT_THAT(Log(), ElementsAre("Q0:5", "Q2:9", "Q2:71", "Q2:11", "R0:5", "R2:9", "R2:71", "A2:71"));
    EXPECT_FALSE(FrameHasClass(frame, FrameTestProc<'R'>));
}

TEST_F(FrameMsgTest, AClassAddedWithACreateParameterGetsItAndNoFlags) {
    FrameId frame = Make(0, FrameTestProc<'A'>);
    int record = 7;
    const void* created = nullptr;
    // Both start with every bit set, so a handler that was not reached, or a stray extra flag,
    // fails the comparison below.
    uint32_t createFlags = ~0u, laterFlags = ~0u;
    g_frameHook = [&](char cls, const FrameMsgHdr* hdr, const void* param, void*) {
        if (cls == 'Q' && hdr->msgId == FRAME_MSG_CREATE) {
            // The create message passes a pointer to the parameter word, not the parameter itself,
            // hence the extra dereference.
            created = *static_cast<const void* const*>(param);
            createFlags = hdr->flags;
        }
        if (cls == 'Q' && hdr->msgId == FRAME_MSG_EX)
            laterFlags = hdr->flags;
        return 0;
    };
    EXPECT_EQ(FrameAddClass(frame, FrameTestProc<'Q'>, &record), 1u);
    EXPECT_EQ(created, &record);
    EXPECT_EQ(createFlags, CLASS_FLAG_DISPATCHABLE);
    FrameSendMessage(frame, FRAME_MSG_EX, nullptr, nullptr);
    EXPECT_EQ(laterFlags, CLASS_FLAG_DISPATCHABLE);
    // The flags form still creates with a null word.
    created = &record;
    FrameRemoveClass(frame, 1);
    FrameAddClass(frame, FrameTestProc<'Q'>, 0x10u);
    EXPECT_EQ(created, nullptr);
    g_frameHook = nullptr;
}

TEST_F(FrameMsgTest, ADestroyedClassIsNoLongerDispatchable) {
    FrameId frame = Make(0, FrameTestProc<'C'>);
    std::vector<std::string> reached;
    g_frameHook = [&](char cls, const FrameMsgHdr* hdr, const void*, void*) {
        // While the stack comes down, messages reach the classes not yet destroyed.
        if (hdr->msgId == FRAME_MSG_DESTROY)
            FrameSendMessage(hdr->frameId, FRAME_MSG_EX, nullptr, nullptr);
        if (hdr->msgId == FRAME_MSG_EX)
            reached.push_back(FrameTestFmt("%c", cls));
        return 0;
    };
    // C, B and A are destroyed from the top down, and each is still reachable inside its own
    // DESTROY handler. The message sent from B's handler lands on B, which shows that C has
    // already dropped out of dispatch.
    FrameDestroy(frame);
    EXPECT_THAT(reached, ElementsAre("C", "B", "A"));
}

using FrameMsgDeathTest = FrameMsgTest;

TEST_F(FrameMsgDeathTest, Preconditions) {
    auto exits = ::testing::ExitedWithCode(1);
    FrameId frame = Make(0, FrameTestProc<'A'>);
    // EXPECT_EXIT runs its statement in a child process, so the failed assertion ends that process
    // and the frames here stay usable for the next check.
    EXPECT_EXIT(FrameSendMessage(0, FRAME_MSG_EX, nullptr, nullptr), exits, HasSubstr("Assertion: frameId"));
    EXPECT_EXIT(FrameSendMessage(frame + 1, FRAME_MSG_EX, nullptr, nullptr), exits,
                HasSubstr("Assertion: Validate(id)"));
    EXPECT_EXIT(FrameSendMessage(frame, FRAME_MSG_CREATED, nullptr, nullptr), exits,
                HasSubstr("Assertion: msgId >= FRAME_MSG_EX"));
    EXPECT_EXIT(FrameNotifyParent(frame, FRAME_NOTIFY_CLOSE, nullptr, nullptr), exits,
                HasSubstr("Assertion: notifyId >= FRAME_NOTIFY_EX"));
    // Names S as its own base class. Following such a chain would have no end, so creation must
    // stop at the assertion.
    g_frameHook = [](char, const FrameMsgHdr* hdr, const void* param, void*) {
        if (hdr->msgId == FRAME_MSG_CLASS_QUERY)
            *static_cast<const FrameClassQuery*>(param)->baseProc = FrameTestProc<'S'>;
        return 0;
    };
    EXPECT_EXIT(Make(0, FrameTestProc<'S'>), exits, HasSubstr("Assertion: baseProc != proc"));
    // hdr->param points at the instance word of the class. The hook sets it on CREATE and does not
    // clear it on DESTROY, so replacing the class finds the word still set.
    g_frameHook = [](char, const FrameMsgHdr* hdr, const void*, void*) {
        if (hdr->msgId == FRAME_MSG_CREATE)
            *hdr->param = &g_frameLog; // an instance, never freed
        return 0;
    };
    FrameId held = Make(0, FrameTestProc<'T'>);
    EXPECT_EXIT(FrameSetClassAt(held, 0, FrameTestProc<'A'>, 0), exits,
                HasSubstr("Assertion: !m_classes[index].param"));
    g_frameHook = nullptr;
}

} // namespace
