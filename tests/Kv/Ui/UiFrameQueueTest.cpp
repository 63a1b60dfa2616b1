// Placement containers place children by their own anchors; frame queues show one queued
// child of all queues at a time, by priority and arrival.
#include "Engine/Frame/FrameDrawTest.h"

#include "Engine/Frame/FrameApi.h"
#include "Kv/Ui/UiFrameQueue.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

namespace {

// Runs the placement and queue procs on real frames and checks what those frames receive. A test
// makes its queues under one shared parent, adds items by message, then compares the messages the
// items got, the visibility broadcasts a subscribed listener got and the arrival number each item
// holds as its user data. The procs write to globals that SetUp empties. The Take helpers empty a
// log as they read it, so a comparison covers just the steps since the last one.
std::vector<std::pair<FrameId, uint32_t>> g_queueItemMsgs;
std::vector<uintptr_t> g_queueVisible;
std::set<FrameId> g_queueKeepVisible;
// Only the address counts: an item created with it as create parameter marks itself as not queued.
// The value is never read.
const int g_queueStayOut = 0;

int UiFrameQueueTestItemProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        // On creation param points to the create parameter, not at the object itself, so one
        // dereference comes before the comparison. Marking the user data here, inside creation, is
        // what keeps the item out of the order.
        if (*static_cast<const void* const*>(param) == &g_queueStayOut)
            FrameSetUserData(hdr->frameId, UI_FRAME_QUEUE_NOT_QUEUED);
        break;
    case FRAME_MSG_MEASURE:
        *static_cast<const FrameMeasureMsg*>(param)->desired = {40, 20};
        return 0;
    case UI_FRAME_QUEUE_ITEM_ACTIVATE:
    case UI_FRAME_QUEUE_ITEM_QUERY_HIDE:
    case UI_FRAME_QUEUE_ITEM_WAITING:
        g_queueItemMsgs.push_back({hdr->frameId, hdr->msgId});
        // Writing 0 asks to stay visible. For other items the result stays as the sender set it.
        if (hdr->msgId == UI_FRAME_QUEUE_ITEM_QUERY_HIDE && g_queueKeepVisible.count(hdr->frameId))
            *static_cast<uint32_t*>(result) = 0;
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

int UiFrameQueueTestListenerProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    // The broadcast carries its flag in the pointer value itself: 1 for a child shown, 0 for one
    // gone or hidden. It must not be dereferenced.
    if (hdr->msgId == UI_MSG_QUEUED_FRAME_VISIBLE)
        g_queueVisible.push_back(reinterpret_cast<uintptr_t>(param));
    return FrameDefProc(hdr, param, result);
}

} // namespace

class UiFrameQueueTest : public FrameDrawTest {
protected:
    void SetUp() override {
        FrameDrawTest::SetUp();
        g_queueItemMsgs.clear();
        g_queueVisible.clear();
        g_queueKeepVisible.clear();
        m_parent = FrameCreate(0, 0, 0, nullptr, nullptr, nullptr);
        FrameSetRect(m_parent, {0, 0}, {1000, 800});
        m_listener = FrameCreate(0, 0, 1, UiFrameQueueTestListenerProc, nullptr, nullptr);
        FrameSubscribe(m_listener, UI_MSG_QUEUED_FRAME_VISIBLE);
    }
    void TearDown() override {
        // Destroying the parent takes the queues and their items with it, so the check below sees
        // whether a queue clears the active child as it goes. It has to run before the base class
        // takes the frame system down.
        FrameDestroy(m_parent);
        FrameDestroy(m_listener);
        EXPECT_EQ(UiFrameQueueGetActive(), 0u) << "no active child outlives its queue";
        FrameDrawTest::TearDown();
    }
    FrameId Queue(uint32_t priority, int32_t code, uint32_t style = 0) {
        // The priority is passed by the address of this function's own argument, so it can be read
        // only while FrameCreate runs.
        FrameId id = FrameCreate(m_parent, style, code, UiFrameQueueFrameProc, &priority, nullptr);
        FrameSetRect(id, {0, 0}, {300, 200});
        return id;
    }
    static FrameId Add(FrameId queue, int32_t code, const void* createParam = nullptr) {
        UiPlacementItem item = {0, code, UiFrameQueueTestItemProc, createParam};
        FrameId child = 0;
        FrameSendMessage(queue, UI_FRAME_QUEUE_MSG_ADD, &item, &child);
        return child;
    }
    static uint32_t Notify(FrameId child, uint32_t id) {
        // Starts at 7, a value the queries do not give, so a caller can tell "no answer written"
        // from an answer of 0 or 1.
        uint32_t answer = 7;
        FrameNotifyParent(child, id, nullptr, &answer);
        return answer;
    }
    static void Remove(FrameId queue, int32_t code) {
        FrameSendMessage(queue, UI_FRAME_QUEUE_MSG_REMOVE,
                         reinterpret_cast<const void*>(intptr_t(code)), nullptr);
    }
    static std::vector<std::pair<FrameId, uint32_t>> TakeMsgs() {
        return std::exchange(g_queueItemMsgs, {});
    }
    static std::vector<uintptr_t> TakeVisible() { return std::exchange(g_queueVisible, {}); }

    FrameId m_parent = 0;
    FrameId m_listener = 0;
};

TEST_F(UiFrameQueueTest, ContainerPlacesChildrenByItsAnchors) {
    FrameId box = FrameCreate(m_parent, 0, 1, UiPlacementContainerFrameProc, nullptr, nullptr);
    FrameId item = UiPlacementContainerCreateItem(box, 0x4000, 5, UiFrameQueueTestItemProc, nullptr);
    ASSERT_TRUE(item);
    // The caller passed just 0x4000; the bits 0x300 were added while the item was made.
    EXPECT_EQ(FrameGetStyle(item) & 0x4300, 0x4300u);
    EXPECT_EQ(UiPlacementContainerGetItem(box, 5), item);
    EXPECT_EQ(UiPlacementContainerGetItem(box, 6), 0u);
    struct Case {
        Coord2f at;
        Coord2f child;
    };
    // Container 300 x 200 in 1000 x 800; the child 40 x 20.
    const Case cases[] = {{{0, 0}, {0, 0}},       {{700, 600}, {260, 180}},
                          {{350, 300}, {130, 90}}, {{0, 600}, {0, 180}},
                          {{700, 300}, {260, 90}}};
    for (const Case& c : cases) {
        FrameSetRect(box, c.at, {300, 200});
        Update();
        Coord2f pos, size;
        FrameGetClientGeometry(item, &pos, &size, nullptr, nullptr);
        EXPECT_EQ(pos, c.child) << "container at " << c.at;
        EXPECT_EQ(size, (Coord2f{40, 20}));
    }
    FrameSendMessage(box, UI_PLACEMENT_MSG_DESTROY_ITEM, reinterpret_cast<const void*>(5), nullptr);
    EXPECT_FALSE(FrameIsValid(item));
    FrameDestroy(box);
}

TEST_F(UiFrameQueueTest, PriorityThenArrival) {
    FrameId low = Queue(1, 1);
    FrameId a = Queue(5, 2);
    FrameId b = Queue(5, 3);
    // Arrival numbers run across the queues: l1 1, l2 2, b1 3, a1 4, a2 5. The order of the Add
    // calls therefore decides the rest of this test.
    FrameId l1 = Add(low, 1);
    EXPECT_EQ(UiFrameQueueGetActive(), l1) << "the first child shows at once";
    EXPECT_TRUE(FrameIsShown(l1));
    FrameId l2 = Add(low, 2);
    FrameId b1 = Add(b, 1);
    FrameId a1 = Add(a, 1);
    FrameId a2 = Add(a, 2);
    EXPECT_FALSE(FrameIsShown(b1));
    EXPECT_EQ(FrameGetUserData(l1), 1u);
    EXPECT_EQ(FrameGetUserData(a2), 5u);
    EXPECT_EQ(TakeMsgs(), (std::vector<std::pair<FrameId, uint32_t>>{
                              {l1, UI_FRAME_QUEUE_ITEM_ACTIVATE}, {l1, UI_FRAME_QUEUE_ITEM_WAITING}}))
        << "only a newcomer of the active child's own queue is announced";
    EXPECT_EQ(TakeVisible(), std::vector<uintptr_t>{1});

    // Done (destroyed): the higher priority wins, and there the earlier arrival.
    FrameDestroy(l1);
    // Both b1 (3) and a1 (4) have priority 5, so the lower number wins, although queue a was
    // created before queue b.
    EXPECT_EQ(UiFrameQueueGetActive(), b1);
    EXPECT_TRUE(FrameIsShown(b1));
    EXPECT_EQ(TakeVisible(), (std::vector<uintptr_t>{0, 1}));
    EXPECT_EQ(Notify(b1, UI_FRAME_QUEUE_NOTIFY_DISMISS), 7u);
    EXPECT_FALSE(FrameIsShown(b1));
    EXPECT_EQ(FrameGetUserData(b1), UI_FRAME_QUEUE_NOT_QUEUED);
    EXPECT_EQ(UiFrameQueueGetActive(), a1);
    Notify(a1, UI_FRAME_QUEUE_NOTIFY_DISMISS);
    EXPECT_EQ(UiFrameQueueGetActive(), a2);
    Notify(a2, UI_FRAME_QUEUE_NOTIFY_DISMISS);
    EXPECT_EQ(UiFrameQueueGetActive(), l2) << "the lower priority only when the higher waits for none";
    Notify(l2, UI_FRAME_QUEUE_NOTIFY_DISMISS);
    EXPECT_EQ(UiFrameQueueGetActive(), 0u);
    EXPECT_TRUE(FrameIsValid(b1)) << "dismissed children stay";
}

TEST_F(UiFrameQueueTest, RemoveHideReleaseAndQueueAgain) {
    FrameId q = Queue(3, 1);
    FrameId c1 = Add(q, 1);
    FrameId c2 = Add(q, 2);
    FrameId c3 = Add(q, 3);
    // Takes no number: c1 to c3 hold 1 to 3, and this item gets 4 only when it is queued later.
    FrameId out = Add(q, 4, &g_queueStayOut);
    EXPECT_EQ(FrameGetUserData(out), UI_FRAME_QUEUE_NOT_QUEUED);
    EXPECT_FALSE(FrameIsShown(out));
    TakeMsgs();
    TakeVisible();

    // A hidden child is destroyed; the active one leaves and the next shows at once.
    Remove(q, 3);
    EXPECT_FALSE(FrameIsValid(c3));
    g_queueKeepVisible.insert(c1);
    Remove(q, 1);
    EXPECT_TRUE(FrameIsShown(c1)) << "answered 0: stays visible";
    EXPECT_EQ(FrameGetUserData(c1), UI_FRAME_QUEUE_NOT_QUEUED);
    EXPECT_EQ(UiFrameQueueGetActive(), c2);
    EXPECT_EQ(TakeMsgs(), (std::vector<std::pair<FrameId, uint32_t>>{
                              {c1, UI_FRAME_QUEUE_ITEM_QUERY_HIDE}, {c2, UI_FRAME_QUEUE_ITEM_ACTIVATE}}));
    EXPECT_EQ(TakeVisible(), (std::vector<uintptr_t>{0, 1})) << "c3 done as it was destroyed";
    Remove(q, 1);
    EXPECT_TRUE(FrameIsValid(c1)) << "shown and not queued: left alone";
    // No child has code 9; the request must simply do nothing.
    Remove(q, 9);

    EXPECT_EQ(Notify(c2, UI_FRAME_QUEUE_NOTIFY_QUERY_ACTIVE), 1u);
    EXPECT_EQ(Notify(c1, UI_FRAME_QUEUE_NOTIFY_QUERY_ACTIVE), 0u);
    // c3 is destroyed, c1 and the stay-out item are not queued, so nothing follows c2.
    EXPECT_EQ(Notify(c2, UI_FRAME_QUEUE_NOTIFY_QUERY_FOLLOWERS), 0u);

    // Hide keeps it queued and active; release keeps it shown.
    Notify(c2, UI_FRAME_QUEUE_NOTIFY_HIDE);
    EXPECT_FALSE(FrameIsShown(c2));
    EXPECT_EQ(UiFrameQueueGetActive(), c2);
    EXPECT_EQ(TakeVisible(), std::vector<uintptr_t>{0});
    FrameShow(c2, 1);
    Notify(c2, UI_FRAME_QUEUE_NOTIFY_RELEASE);
    EXPECT_TRUE(FrameIsShown(c2));
    EXPECT_EQ(UiFrameQueueGetActive(), 0u);
    // The 0 already went out with the hide, so the release has nothing further to announce.
    EXPECT_TRUE(TakeVisible().empty());

    // Queued again: the next number, the end of the order, shown when none is active.
    Notify(out, UI_FRAME_QUEUE_NOTIFY_QUEUE_AGAIN);
    EXPECT_EQ(FrameGetUserData(out), 4u);
    EXPECT_EQ(UiFrameQueueGetActive(), out);
    Notify(c1, UI_FRAME_QUEUE_NOTIFY_QUEUE_AGAIN);
    EXPECT_EQ(FrameGetRelative(q, FRAME_RELATION_LAST, 0), c1);
    EXPECT_EQ(Notify(out, UI_FRAME_QUEUE_NOTIFY_QUERY_FOLLOWERS), 1u);
    Notify(out, UI_FRAME_QUEUE_NOTIFY_QUEUE_AGAIN);
    EXPECT_EQ(FrameGetUserData(out), 4u) << "the active child is not queued twice";

    FrameSendMessage(q, UI_FRAME_QUEUE_MSG_CLEAR, nullptr, nullptr);
    EXPECT_EQ(FrameGetRelative(q, FRAME_RELATION_FIRST, 0), 0u);
    EXPECT_EQ(UiFrameQueueGetActive(), 0u);
}

TEST_F(UiFrameQueueTest, SelfDestroyingQueueAndArrivalNumbers) {
    FrameId q = Queue(3, 1, UI_FRAME_QUEUE_STYLE_AUTO_DESTROY);
    FrameId c1 = Add(q, 1);
    FrameId c2 = Add(q, 2);
    EXPECT_EQ(FrameGetUserData(c1), 1u) << "numbers restart with the first queue";
    FrameId got = 0;
    FrameSendMessage(q, UI_FRAME_QUEUE_MSG_GET_ITEM, reinterpret_cast<const void*>(2), &got);
    EXPECT_EQ(got, c2);
    FrameDestroy(c1);
    EXPECT_TRUE(FrameIsValid(q)) << "another child remains";
    EXPECT_EQ(UiFrameQueueGetActive(), c2);
    FrameDestroy(c2);
    EXPECT_FALSE(FrameIsValid(q));

    // -1 is never an arrival number.
    FrameId r = Queue(3, 2);
    // The next number is 0xFFFFFFFE; the one after would be 0xFFFFFFFF, which is -1, so it is
    // skipped and d2 gets 0. d1 stays active although d2's number is lower.
    UiFrameQueueTestSetCounter(0xFFFFFFFD);
    FrameId d1 = Add(r, 1);
    FrameId d2 = Add(r, 2);
    EXPECT_EQ(FrameGetUserData(d1), 0xFFFFFFFEu);
    EXPECT_EQ(FrameGetUserData(d2), 0u);
    EXPECT_EQ(UiFrameQueueGetActive(), d1);
    FrameDestroy(r);
}

TEST_F(UiFrameQueueTest, QueueWithoutPriorityIsAsserted) {
    // The statement runs in a child process, and its error output must match the text as a regular
    // expression.
    EXPECT_DEATH(FrameCreate(m_parent, 0, 9, UiFrameQueueFrameProc, nullptr, nullptr),
                 "msg.createParam");
}
