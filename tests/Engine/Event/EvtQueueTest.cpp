/*
 * Checks the event queue first by direct calls and then through posts to a running context. An
 * appended record goes into a block at the tail. A take hands all pending blocks to a reader,
 * which walks them record by record. Finishing puts blocks read to their end on the queue's free
 * list and returns unread records to the front of the queue. The order is therefore take, read,
 * optionally step back one record, finish, and appends may happen in between. The last two tests
 * post through a context and collect what its handlers receive in static variables.
 */
#include "Engine/Event/EvtQueue.h"

#include "Engine/Event/EvtApi.h"
#include "Engine/Event/EvtTestUtil.h"

#include <atomic>
#include <thread>

namespace {

using namespace evt_test;

// One record as the reader returned it. The payload is copied into data, so a test can still
// compare it after the reader has moved on or finished.
struct Read {
    uint32_t id;
    uint32_t bytes;
    bool live;
    std::string data;
};

// Drains the reader, or stops after max records. It does not finish the reader: the caller does
// that, and may first step back or look at the free list.
std::vector<Read> ReadAll(EventQueueReader* reader, size_t max = SIZE_MAX) {
    std::vector<Read> out;
    uint32_t id, bytes;
    bool live;
    const void* payload;
    // The count is tested before the next record is fetched. With max 3 the reader has handed out
    // exactly three records, so a step back afterwards concerns the third and not a fourth.
    while (out.size() < max && EventQueueNext(reader, &id, &bytes, &live, &payload)) {
        // Whatever the size of the record before it, a payload starts on a multiple of four,
        // because records are padded.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(payload) % 4, 0u);
        out.push_back({id, bytes, live, std::string(static_cast<const char*>(payload), bytes)});
    }
    return out;
}

// Lists the data capacity of the blocks waiting in the queue, head to tail. This is not the number
// of bytes used, and cached free blocks are not included.
std::vector<uint32_t> BlockSizes(EventQueue* queue) {
    std::vector<uint32_t> sizes;
    for (EventQueueBlock* block = queue->blocks.Head(); block; block = queue->blocks.Next(block))
        sizes.push_back(block->dataSize);
    return sizes;
}

TEST(EventQueue, RecordsArePackedFourByteAlignedIntoBlocks) {
    EventQueue queue;
    std::string data(8000, 'd');
    // 4 + 5 bytes, stored in 12.
    ASSERT_EQ(EventQueueAppend(&queue, EVENT_CHAR, 5, "abcde", 0, nullptr, 1), 1u);
    // Pending bytes count the record header and the padding: 4 + 5 = 9, rounded up to 12.
    EXPECT_EQ(EventQueueGetPendingBytes(&queue), 12u);
    // Fits behind it: 12 + 8004 <= 8192.
    ASSERT_EQ(EventQueueAppend(&queue, EVENT_APP, 8000, data.data()), 1u);
    // Still one block: 12 + 8,004 = 8,016 bytes are used, which leaves 8,192 - 8,016 = 176.
    EXPECT_EQ(BlockSizes(&queue), std::vector<uint32_t>({8192}));
    // 176 bytes left in the block: a 4 + 172 record fits exactly.
    std::string fill(172, 'f');
    ASSERT_EQ(EventQueueAppend(&queue, EVENT_APP, 172, fill.data()), 1u);
    EXPECT_EQ(BlockSizes(&queue), std::vector<uint32_t>({8192}));
    // An event without a payload still needs its 4-byte header. The block is full to the last
    // byte, so even this record opens a second one.
    ASSERT_EQ(EventQueueAppend(&queue, EVENT_CLOSE, 0, nullptr), 1u);
    EXPECT_EQ(BlockSizes(&queue), std::vector<uint32_t>({8192, 8192}));

    EventQueueReader reader;
    EventQueueTakeAll(&queue, &reader);
    // The take alone empties the queue; it does not wait for the reader to finish.
    EXPECT_TRUE(EventQueueIsEmpty(&queue));
    std::vector<Read> read = ReadAll(&reader);
    ASSERT_EQ(read.size(), 4u);
    EXPECT_EQ(read[0].id, uint32_t(EVENT_CHAR));
    // The first append passed 1 as its last argument, which marks the record live. The later ones
    // leave that argument out.
    EXPECT_TRUE(read[0].live);
    EXPECT_EQ(read[0].data, "abcde");
    EXPECT_FALSE(read[1].live); // the queue's own live bit is clear
    EXPECT_EQ(read[1].data, data);
    EXPECT_EQ(read[2].data, fill);
    EXPECT_EQ(read[3].id, uint32_t(EVENT_CLOSE));
    EXPECT_EQ(read[3].bytes, 0u);
    EventQueueFinish(&reader);
}

TEST(EventQueue, LargeEventsGetABlockRoundedToAKilobyte) {
    struct Case {
        uint32_t bytes; // payload
        uint32_t block; // data size of the block it lands in
    };
    // The block must hold header and payload. 9,212 + 4 = 9,216 is nine kilobytes exactly, while
    // 9,213 + 4 = 9,217 needs ten. 65,535 + 4 = 65,539 goes up to 65 * 1,024 = 66,560, so a block
    // may be larger than 16 bits can count although the payload size is not.
    const Case cases[] = {
        {8188, 8192}, // record of exactly 8,192 bytes
        {8189, 9216}, // one more: rounded up to 1,024
        {9212, 9216}, {9213, 10240}, {65531, 65536}, {65535, 66560}, // the largest record there is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        // A new queue for each case, so that a block cached by an earlier case cannot be reused
        // and change the size seen.
        EventQueue queue;
        std::string data(c.bytes, 'x');
        ASSERT_EQ(EventQueueAppend(&queue, EVENT_APP, c.bytes, data.data()), 1u);
        EXPECT_EQ(BlockSizes(&queue), std::vector<uint32_t>({c.block}));
        EventQueueReader reader;
        EventQueueTakeAll(&queue, &reader);
        std::vector<Read> read = ReadAll(&reader);
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].data, data);
        EventQueueFinish(&reader);
    }
}

// The limit is 65,535 payload bytes, counted over both parts of an append. An oversized record is
// refused whole, since a size cut to 16 bits would make the reader lose its place.
TEST(EventQueue, RecordsBeyondSixteenBitsAreRefusedNotCut) {
    EventQueue queue;
    std::string data(70000, 'x');
    EXPECT_EQ(EventQueueAppend(&queue, EVENT_APP, 65536, data.data()), 0u);
    // Each part fits by itself, but 60,000 + 5,536 = 65,536 is one too many. The last append of
    // this test uses 5,535 and lands on the limit.
    EXPECT_EQ(EventQueueAppend(&queue, EVENT_APP, 60000, data.data(), 5536, data.data()), 0u);
    // Adding the 4-byte header to this size in 32 bits would wrap to 3 and look tiny. The refusal
    // must also come before any copying, as the buffer holds just 70,000 bytes.
    EXPECT_EQ(EventQueueAppend(&queue, EVENT_APP, 0xFFFFFFFF, data.data()), 0u);
    EXPECT_TRUE(EventQueueIsEmpty(&queue));
    EXPECT_EQ(EventQueueAppend(&queue, EVENT_APP, 60000, data.data(), 5535, data.data()), 1u);
}

TEST(EventQueue, CloseRefusesEverythingBehindIt) {
    EventQueue queue;
    EXPECT_EQ(EventQueueAppend(&queue, EVENT_TICK, 4, "1234"), 1u);
    EXPECT_EQ(EventQueueAppend(&queue, EVENT_CLOSE, 0, nullptr), 1u);
    EXPECT_EQ(EventQueueAppend(&queue, EVENT_TICK, 4, "1234"), 0u);
    EXPECT_EQ(EventQueueAppend(&queue, EVENT_CLOSE, 0, nullptr), 0u);
    // The tick takes 4 + 4 bytes and the close 4, so 12 in all. The two refused appends left no
    // trace.
    EXPECT_EQ(EventQueueGetPendingBytes(&queue), 12u);
}

TEST(EventQueue, PutBackEventsStayAheadOfLaterOnes) {
    EventQueue queue;
    // Three blocks' worth, so that the put-back spans blocks.
    std::string big(6000, 'b');
    for (char name : std::string("abcdef")) {
        // A record takes 4 + 6,001 bytes, padded to 6,008. Two of them exceed 8,192, so every
        // letter has a block of its own.
        std::string data = std::string(1, name) + big;
        ASSERT_EQ(EventQueueAppend(&queue, EVENT_APP, uint32_t(data.size()), data.data()), 1u);
    }
    EventQueueReader reader;
    EventQueueTakeAll(&queue, &reader);
    std::vector<Read> first = ReadAll(&reader, 3);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[2].data[0], 'c');
    // Steps back over the last record returned and no further: 'a' and 'b' stay consumed.
    EventQueueUnread(&reader); // 'c' again next time
    // Appended while the reader holds the blocks.
    ASSERT_EQ(EventQueueAppend(&queue, EVENT_APP, 1, "g"), 1u);
    // Finishing puts 'c' to 'f' back in front of 'g', although 'g' entered the queue while they
    // were out. Appending them at the tail would break the event order.
    EventQueueFinish(&reader);

    EventQueueReader again;
    EventQueueTakeAll(&queue, &again);
    std::string order;
    for (const Read& read : ReadAll(&again))
        order += read.data[0];
    EXPECT_EQ(order, "cdefg");
    EventQueueFinish(&again);
    EXPECT_TRUE(EventQueueIsEmpty(&queue));
    // The byte count has to survive the put-back too: what was returned is counted again, then
    // taken off by the second take.
    EXPECT_EQ(EventQueueGetPendingBytes(&queue), 0u);
}

TEST(EventQueue, BlocksReadToTheirEndAreReused) {
    EventQueue queue;
    std::string data(5000, 'x');
    for (int round = 0; round < 4; ++round) {
        // 5,004 bytes per record, so two records need two blocks in each round.
        EventQueueAppend(&queue, EVENT_APP, 5000, data.data());
        EventQueueAppend(&queue, EVENT_APP, 5000, data.data());
        EventQueueReader reader;
        EventQueueTakeAll(&queue, &reader);
        EXPECT_EQ(ReadAll(&reader).size(), 2u);
        EventQueueFinish(&reader);
        // Counted after the finish, because that is when the blocks come back. Had the second
        // round allocated new blocks instead of using the cached pair, four would be found here.
        uint32_t cached = 0;
        for (EventQueueBlock* block = queue.freeBlocks.Head(); block;
             block = queue.freeBlocks.Next(block))
            cached++;
        EXPECT_EQ(cached, 2u); // never more than one round needs
    }
}

// A busy queue keeps as many ordinary blocks cached as a turn takes (up to the cap),
// so appends made while a turn reads need no new ones; a burst's extra blocks and
// large blocks are released at the next take.
TEST(EventQueue, CachedBlocksFollowWhatATurnTakes) {
    EventQueue queue;
    auto cached = [&] {
        uint32_t count = 0, large = 0;
        for (EventQueueBlock* block = queue.freeBlocks.Head(); block;
             block = queue.freeBlocks.Next(block)) {
            count++;
            // Adds one for a block whose size is not the ordinary one.
            large += block->dataSize != EVENT_QUEUE_BLOCK_BYTES;
        }
        return std::make_pair(count, large);
    };
    auto drain = [&] {
        EventQueueReader reader;
        EventQueueTakeAll(&queue, &reader);
        uint32_t n = uint32_t(ReadAll(&reader).size());
        EventQueueFinish(&reader);
        return n;
    };
    std::string data(5000, 'x'), big(20000, 'y');
    // Six more than the cap, so that a take of this many blocks is limited by the cap and not by
    // its own size.
    const uint32_t burst = EVENT_QUEUE_KEEP_BLOCKS + 6;
    // Twice the burst, because the next burst is appended from these cached blocks and enough must
    // remain for the following take to trim down to the cap.
    for (uint32_t k = 0; k < 2 * burst; ++k)
        EventQueueAppend(&queue, EVENT_APP, 5000, data.data());
    EventQueueAppend(&queue, EVENT_APP, 20000, big.data());
    EXPECT_EQ(drain(), 2 * burst + 1);
    // Finishing does not trim: all blocks of the burst are cached, the large one among them.
    EXPECT_EQ(cached(), std::make_pair(2 * burst + 1, 1u));
    // A take past the cap: the cap's worth of the rest stays, no large block.
    for (uint32_t k = 0; k < burst; ++k)
        EventQueueAppend(&queue, EVENT_APP, 5000, data.data());
    {
        EventQueueReader reader;
        EventQueueTakeAll(&queue, &reader);
        // Looked at between take and finish, since the take is what trims the free list. The
        // blocks being read are not on it yet.
        EXPECT_EQ(cached(), std::make_pair(EVENT_QUEUE_KEEP_BLOCKS, 0u));
        EXPECT_EQ(uint32_t(ReadAll(&reader).size()), burst);
        EventQueueFinish(&reader);
    }
    EXPECT_EQ(cached(), std::make_pair(EVENT_QUEUE_KEEP_BLOCKS + burst, 0u));
    // Three blocks taken: three stay of what was cached, then the three read come back.
    for (uint32_t k = 0; k < 3; ++k)
        EventQueueAppend(&queue, EVENT_APP, 5000, data.data());
    {
        EventQueueReader reader;
        EventQueueTakeAll(&queue, &reader);
        EXPECT_EQ(cached(), std::make_pair(3u, 0u));
        EXPECT_EQ(ReadAll(&reader).size(), 3u);
        EventQueueFinish(&reader);
    }
    EXPECT_EQ(cached(), std::make_pair(6u, 0u));
    // One more take of one block: one cached stays.
    EventQueueAppend(&queue, EVENT_APP, 1, "z");
    EXPECT_EQ(drain(), 1u);
    // Six were cached and the append used one, leaving five. The take of one block trimmed these
    // to one, and the block read came back as the second.
    EXPECT_EQ(cached().first, 2u);

    // A cached large block goes at the next take, however many blocks it takes.
    EventQueue other;
    EventQueueAppend(&other, EVENT_APP, 20000, big.data());
    EventQueueReader first;
    EventQueueTakeAll(&other, &first);
    EXPECT_EQ(ReadAll(&first).size(), 1u);
    EventQueueFinish(&first);
    // The cached block was made for 20,004 bytes and rounded to 20,480, so 30,004 do not fit. Both
    // appends need new blocks and the old one stays on the free list until the take.
    std::string huge(30000, 'h'); // too large for the cached block
    EventQueueAppend(&other, EVENT_APP, 30000, huge.data());
    EventQueueAppend(&other, EVENT_APP, 30000, huge.data());
    EventQueueReader second;
    EventQueueTakeAll(&other, &second);
    EXPECT_TRUE(other.freeBlocks.IsEmpty());
    EXPECT_EQ(ReadAll(&second).size(), 2u);
    EventQueueFinish(&second);
}

using EventPostTest = EventTest;

TEST_F(EventPostTest, PostSizeLimitAndHeader) {
    // Static, because the handlers are lambdas without captures. They are cleared by hand since
    // they outlive a single run of the test.
    static std::vector<EventAppHdr> s_headers;
    static std::vector<std::string> s_data;
    s_headers.clear();
    s_data.clear();
    Hooks()[EVENT_START] = [](const EventInfo*, const void*) {
        EventHandlerAdd(
            EVENT_APP,
            [](const EventInfo* info, const void* payload) {
                EventAppHdr hdr;
                // The header is copied out so that it can be kept after the handler returns. The
                // posted data follows directly behind it.
                std::memcpy(&hdr, payload, sizeof(hdr));
                s_headers.push_back(hdr);
                s_data.emplace_back(static_cast<const char*>(payload) + sizeof(hdr), hdr.bytes);
                EXPECT_EQ(info->bytes, sizeof(hdr) + hdr.bytes);
            },
            0);
    };
    EventContext* context = Create();
    Start();
    std::string data(70000, 'p');
    // A first byte unlike the rest makes a copy that starts at the wrong offset show up in the
    // final comparison.
    data[0] = 'q';
    struct Case {
        uint32_t bytes;
        uint32_t result;
    };
    // 12 + 65,524 = 65,536 is one past the limit. 12 + 0xFFFFFFF8 would wrap to 4, so the size has
    // to be checked before the header is added.
    const Case cases[] = {
        {0, 1},     {65523, 1},                  // 12 + 65,523 = 65,535
        {65524, 0}, {65536, 0}, {0xFFFFFFF8, 0}, // 12 + this wraps 32 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(EventPost(context, 77, 0x1234, data.data(), c.bytes), c.result);
    }
    F().ms += 1;
    Run();
    ASSERT_EQ(s_headers.size(), 2u);
    EXPECT_EQ(s_headers[1].code, 0x1234u);
    EXPECT_EQ(s_headers[1].source, 77u);
    EXPECT_EQ(s_headers[1].bytes, 65523u);
    EXPECT_EQ(s_data[1], data.substr(0, 65523));
}

// Four threads post while the test thread runs turns: nothing is lost, each
// thread's events arrive in its own order.
TEST_F(EventPostTest, PostsFromFourThreadsDuringTurns) {
    // The value expected next from each thread. The posting threads do not touch these statics;
    // the handler updates them during turns, so they need no lock.
    static std::vector<uint32_t> s_next;
    static uint32_t s_received;
    static bool s_ordered;
    // Being constexpr, threads can be used in the handler without a capture.
    constexpr uint32_t threads = 4, perThread = 3000;
    s_next.assign(threads, 0);
    s_received = 0;
    s_ordered = true;
    Hooks()[EVENT_START] = [](const EventInfo*, const void*) {
        EventHandlerAdd(
            EVENT_APP,
            [](const EventInfo*, const void* payload) {
                EventAppHdr hdr;
                std::memcpy(&hdr, payload, sizeof(hdr));
                uint32_t value;
                std::memcpy(&value, static_cast<const char*>(payload) + sizeof(hdr), 4);
                // The source is checked before it is used as an index. After a lost or swapped
                // event the expected value no longer advances past the gap, so one error is enough
                // to clear the flag.
                if (hdr.source >= threads || s_next[hdr.source] != value)
                    s_ordered = false;
                else
                    s_next[hdr.source]++;
                s_received++;
            },
            0);
    };
    EventContext* context = Create();
    Start();
    // Holds the threads back until all are created, so that their posts really overlap.
    std::atomic<bool> go{false};
    std::vector<std::thread> posters;
    for (uint32_t t = 0; t < threads; ++t) {
        // t is captured by value because the loop changes it while the threads start. The rest is
        // by reference and stays alive until the joins.
        posters.emplace_back([&, t] {
            while (!go)
                std::this_thread::yield();
            std::string pad(t * 700, 'z'); // sizes that cross blocks at different points
            for (uint32_t i = 0; i < perThread; ++i) {
                std::string data(reinterpret_cast<const char*>(&i), 4);
                data += pad;
                EXPECT_EQ(EventPost(context, t, 5, data.data(), uint32_t(data.size())), 1u);
            }
        });
    }
    go = true;
    // The turn limit turns a lost event into a failed check instead of an endless loop.
    for (int turn = 0; turn < 100000 && s_received < threads * perThread; ++turn) {
        F().ms += 1;
        Run();
    }
    // Joined before the last turn, so that posts made after the loop gave up are still delivered
    // and counted.
    for (std::thread& poster : posters)
        poster.join();
    F().ms += 1;
    Run();
    EXPECT_EQ(s_received, threads * perThread);
    EXPECT_TRUE(s_ordered);
}

} // namespace
