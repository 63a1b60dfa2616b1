/*
 * Checks how a context calls its handlers: their order by priority, changes and stops in the
 * middle of a dispatch, and the sequence of tick, posted events, timers and draw within a turn.
 * Each test sets its EVENT_START hook before the context is created, because that hook registers
 * the handlers on the first turn. After that, a test moves the fake clock, runs the scheduler and
 * compares the shared log. In the log, Handler writes the event id before it calls the hook (4
 * start, 1 tick, 35 app, 6 close, 2 draw), while the Named handlers write their letter.
 */
#include "Engine/Event/EvtApi.h"

#include "Engine/Event/EvtTestUtil.h"

#include "Base/Rtl/Time.h"

namespace {

using namespace evt_test;

using EventTurnTest = EventTest;

// Runs `body` inside a turn of a started interactive context (the code a test wants
// to run as a handler would), then the draw handlers that the body registered.
class EventHandlerTest : public EventTest {
protected:
    void InTurn(std::function<void()> body) {
        // Points at the parameter, which lives only until InTurn returns, so the hook that reads
        // it has to be removed before then.
        static std::function<void()>* s_body;
        s_body = &body;
        Hooks()[EVENT_TICK] = [](const EventInfo*, const void*) {
            // The body is emptied after its first run, so a further tick cannot repeat it.
            if (*s_body) {
                (*s_body)();
                *s_body = nullptr;
            }
        };
        F().ms += 1;
        Run();
        Hooks()[EVENT_TICK] = nullptr;
        Log().clear();
    }
    void SetUp() override {
        EventTest::SetUp();
        // The tick handler stays registered for the whole test, because InTurn reaches its body
        // through the tick hook; without it the body would never run.
        Hooks()[EVENT_START] = [](const EventInfo*, const void*) {
            EventHandlerAdd(EVENT_TICK, &Handler, 100);
        };
        Create();
        Start();
    }
    // One dispatch of EVENT_DRAW through a turn.
    std::string Draw() {
        Log().clear();
        F().ms += 1;
        Run();
        std::string text;
        // Leaves out the "1" that the fixture's own tick handler logs each turn, so the text holds
        // draw handlers alone.
        for (const std::string& entry : Log())
            if (entry != "1")
                text.append(text.empty() ? "" : " ").append(entry);
        return text;
    }
};

TEST_F(EventHandlerTest, HigherPrioritiesFirstThenInOrderOfAdding) {
    InTurn([] {
        EventHandlerAdd(EVENT_DRAW, &Named<'A'>, 0);
        EventHandlerAdd(EVENT_DRAW, &Named<'B'>, 0);
        EventHandlerAdd(EVENT_DRAW, &Named<'C'>, 1);
        EventHandlerAdd(EVENT_DRAW, &Named<'D'>, -1);
        EventHandlerAdd(EVENT_DRAW, &Named<'E'>, 1);
        // The lowest int value: F must still come last, which a comparison by subtracting
        // priorities could get wrong through overflow.
        EventHandlerAdd(EVENT_DRAW, &Named<'F'>, -2147483647 - 1);
    });
    EXPECT_EQ(Draw(), "C E A B D F");
    InTurn([] {
        EventHandlerRemove(EVENT_DRAW, &Named<'A'>);
        EventHandlerRemove(EVENT_DRAW, &Named<'Z'>); // none: nothing happens
    });
    EXPECT_EQ(Draw(), "C E B D F");
}

TEST_F(EventHandlerTest, ChangesDuringADispatch) {
    // The change is made while the list is being walked, so each case looks at both the running
    // draw and the one after it.
    struct Case {
        const char* name;
        std::function<void()> inFirst; // run by the first draw handler, priority 10
        const char* expected;          // this draw, then the next one
    };
    static std::function<void()> s_inFirst;
    static auto first = [](const EventInfo* info, const void*) {
        Log().push_back("1st");
        if (s_inFirst)
            s_inFirst();
    };
    // Adding and removing must name the same function pointer, so the lambda is converted once and
    // kept here.
    static void (*firstProc)(const EventInfo*, const void*) = first;
    // A removed handler that has not run yet is skipped at once. X at priority 20 sorts before the
    // running handler and so waits for the next draw, while X at priority 0 lands behind A and
    // ahead of B (-1) and still runs in this one.
    const Case cases[] = {
        {"removes a later handler", [] { EventHandlerRemove(EVENT_DRAW, &Named<'B'>); },
         "1st A | 1st A"},
        {"removes itself", [] { EventHandlerRemove(EVENT_DRAW, firstProc); }, "1st A B | A B"},
        {"adds one before itself", [] { EventHandlerAdd(EVENT_DRAW, &Named<'X'>, 20); },
         "1st A B | X 1st A B"},
        {"adds one after itself", [] { EventHandlerAdd(EVENT_DRAW, &Named<'X'>, 0); },
         "1st A X B | 1st A X B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The turn inside InTurn also draws the handlers it has just added, so the change must
        // stay off until the measured draw.
        s_inFirst = nullptr;
        InTurn([] {
            EventHandlerAdd(EVENT_DRAW, firstProc, 10);
            EventHandlerAdd(EVENT_DRAW, &Named<'A'>, 0);
            EventHandlerAdd(EVENT_DRAW, &Named<'B'>, -1);
        });
        s_inFirst = c.inFirst;
        std::string both = Draw();
        // The change happens in the first draw only; repeated in the second, it would add another
        // X and spoil the comparison.
        s_inFirst = nullptr;
        both += " | " + Draw();
        EXPECT_EQ(both, c.expected);
        // All cases share one context, so its list is emptied between them. Removing a handler
        // that is not there does nothing, which lets one list of removals serve every case.
        InTurn([] {
            EventHandlerRemove(EVENT_DRAW, firstProc);
            EventHandlerRemove(EVENT_DRAW, &Named<'A'>);
            EventHandlerRemove(EVENT_DRAW, &Named<'B'>);
            EventHandlerRemove(EVENT_DRAW, &Named<'X'>);
            EventHandlerRemove(EVENT_DRAW, &Named<'X'>);
        });
    }
}

TEST_F(EventHandlerTest, StopFlagEndsTheDispatch) {
    static auto stopper = [](const EventInfo* info, const void*) {
        Log().push_back("S");
        *info->stop = 1;
    };
    InTurn([] {
        // A has the higher priority and runs first; B shares priority 0 with the stopper but was
        // added later, so the stop flag keeps it from running.
        EventHandlerAdd(EVENT_DRAW, &Named<'A'>, 1);
        EventHandlerAdd(EVENT_DRAW, +stopper, 0);
        EventHandlerAdd(EVENT_DRAW, &Named<'B'>, 0);
    });
    EXPECT_EQ(Draw(), "A S");
    // The flag belongs to one dispatch: the next one starts clear.
    EXPECT_EQ(Draw(), "A S");
}

TEST_F(EventTurnTest, ElapsedTimeIsClamped) {
    struct Case {
        const char* name;
        uint32_t step; // added to the clock before the turn
        uint32_t elapsed;
    };
    // The step is an unsigned difference: -5000 becomes 4294962296, and any value from 0x80000000
    // up counts as a clock that went back and gives 0. Forward steps are cut at 600000, so 1200000
    // gives 600000.
    const Case cases[] = {
        {"one frame", 16, 16},
        {"clock stepped back", uint32_t(-5000), 0},
        {"same millisecond", 0, 0},
        {"just under the cap", 599999, 599999},
        {"the cap", 600000, 600000},
        {"twenty minutes", 1200000, 600000},
        {"half the clock's range", 0x80000000u, 0},
    };
    static uint32_t s_elapsed, s_drawElapsed, s_clock;
    Hooks()[EVENT_START] = [](const EventInfo*, const void*) {
        EventHandlerAdd(
            EVENT_TICK,
            [](const EventInfo*, const void* payload) {
                std::memcpy(&s_elapsed, payload, 4);
                s_clock = TimeGetMs();
            },
            0);
        EventHandlerAdd(
            EVENT_DRAW,
            [](const EventInfo* info, const void* payload) {
                std::memcpy(&s_drawElapsed, payload, 4);
                EXPECT_EQ(TimeGetMs(), s_clock); // one clock for the whole turn
                EXPECT_NE(info->out, nullptr);
            },
            0);
    };
    EventContext* context = Create();
    Start();
    uint32_t contextMs = F().ms;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        F().ms += c.step;
        // A value that no case expects, so a handler that was not called shows up as a mismatch.
        s_elapsed = s_drawElapsed = 12345;
        // Directly: the scheduler never runs a context before its due time, but a
        // stepped clock reaches the turn through a wake.
        EXPECT_EQ(EventContextRunTurn(context, F().ms), 1u);
        // The direct call goes round the scheduler, so the test itself clears the active context.
        PropContextSet(nullptr);
        EXPECT_EQ(s_elapsed, c.elapsed);
        EXPECT_EQ(s_drawElapsed, c.elapsed);
        // The context's clock moves by the clamped time, not by the system's: after the
        // twenty-minute step it has gained only ten minutes, and a step back leaves it where it
        // was.
        contextMs += c.elapsed;
        EXPECT_EQ(s_clock, contextMs);
    }
}

TEST_F(EventTurnTest, TurnOrderTickEventsTimersDraw) {
    static EventContext* s_context;
    Hooks()[EVENT_START] = [](const EventInfo* info, const void*) {
        EXPECT_EQ(info->mode, EVENT_MODE_LIVE);
        EventHandlerAdd(EVENT_TICK, &Handler, 0);
        EventHandlerAdd(EVENT_APP, &Handler, 0);
        EventHandlerAdd(EVENT_DRAW, &Handler, 0);
    };
    Hooks()[EVENT_TICK] = [](const EventInfo* info, const void*) {
        EXPECT_EQ(info->mode, EVENT_MODE_LIVE);
        EXPECT_TRUE(EventTestGetFlags(s_context) & EVENT_CONTEXT_LIVE);
        EventTimerSet(0.0009f, &Named<'T'>, 0); // truncated to 0 ms: fires this turn
    };
    Hooks()[EVENT_APP] = [](const EventInfo* info, const void* payload) {
        EventAppHdr hdr;
        std::memcpy(&hdr, payload, sizeof(hdr));
        Log().push_back(std::string("app").append(std::to_string(hdr.code)));
        EXPECT_EQ(info->bytes, sizeof(hdr) + hdr.bytes);
    };
    s_context = Create();
    // Posted before the start: handled in the first turn's drain, after the start.
    EXPECT_EQ(EventPost(s_context, 0, 1, "x", 1), 1u);
    Run();
    // Tick and draw handlers exist by now, yet neither 1 nor 2 appears: the first turn starts the
    // context and drains its posts, no more.
    EXPECT_EQ(Joined(), "4 35 app1");
    Log().clear();
    EventPost(s_context, 5, 2, nullptr, 0);
    EventPost(s_context, 5, 3, nullptr, 0);
    F().ms += 10;
    Run();
    // The timer set by the tick fires after both posted events and before the draw.
    EXPECT_EQ(Joined(), "1 35 app2 35 app3 T 2");
    EXPECT_FALSE(EventTestGetFlags(s_context) & EVENT_CONTEXT_LIVE);
}

TEST_F(EventTurnTest, DrainedCloseSkipsTheDrawAndEndsTheContext) {
    static EventContext* s_context;
    Hooks()[EVENT_START] = [](const EventInfo*, const void*) {
        EventHandlerAdd(EVENT_TICK, &Handler, 0);
        EventHandlerAdd(EVENT_APP, &Handler, 0);
        EventHandlerAdd(EVENT_CLOSE, &Handler, 0);
        EventHandlerAdd(EVENT_DRAW, &Handler, 0);
        // Already due when it is set, but it fires in the turn after the start, behind the posted
        // event.
        EventTimerSet(0, &Named<'T'>, 0);
    };
    Hooks()[EVENT_APP] = [](const EventInfo*, const void*) { EventContextClose(); };
    Hooks()[EVENT_CLOSE] = [](const EventInfo*, const void*) {
        // Posts after the close are refused.
        EXPECT_EQ(EventPost(s_context, 0, 9, nullptr, 0), 0u);
    };
    s_context = Create();
    Start();
    EventPost(s_context, 0, 1, nullptr, 0);
    F().ms += 1;
    Run(); // the app event closes: the close is handled in the next turn
    EXPECT_EQ(Joined(), "1 35 T 2");
    Log().clear();
    F().ms += 1;
    Run();
    // The tick still runs before the close is drained; the missing 2 is the skipped draw.
    EXPECT_EQ(Joined(), "1 6");
    EXPECT_EQ(EventTestGetContextCount(), 0u);
    EXPECT_EQ(F().shutdowns, 1);
}

TEST_F(EventTurnTest, PostsDuringADispatchWaitForTheNextTurn) {
    static EventContext* s_context;
    Hooks()[EVENT_START] = [](const EventInfo*, const void*) {
        EventHandlerAdd(EVENT_APP, &Handler, 0);
    };
    Hooks()[EVENT_APP] = [](const EventInfo*, const void* payload) {
        EventAppHdr hdr;
        std::memcpy(&hdr, payload, sizeof(hdr));
        // Code 1 posts 2 and code 2 posts 3, one per turn. The start turn handles code 1, the next
        // two turns handle 2 and 3, and the last turn of the loop finds nothing, which makes three
        // entries of 35.
        if (hdr.code < 3)
            EventPost(s_context, 0, hdr.code + 1, nullptr, 0);
    };
    s_context = Create();
    EventPost(s_context, 0, 1, nullptr, 0);
    Run();
    EXPECT_EQ(Joined(), "4 35");
    for (int turn = 0; turn < 3; ++turn) {
        F().ms += 1;
        Run();
    }
    EXPECT_EQ(Joined(), "4 35 35 35");
}

TEST(EventTurnDeathTest, HandlerIdsAreChecked) {
    // Outside any context, and for the reserved timer id and ids past the lists.
    EXPECT_DEATH(EventHandlerAdd(EVENT_TICK, &Handler, 0), "context");
    struct Case {
        uint32_t id;
        EventHandler handler;
        const char* text;
    };
    const Case cases[] = {
        {EVENT_TIMER, &Handler, "id != EVENT_TIMER"},
        {EVENTS, &Handler, "id < EVENTS"},
        {EVENT_TICK, nullptr, "handler"},
    };
    for (const Case& c : cases) {
        // The statement runs in a child process, so the context it makes active does not reach the
        // next case.
        EXPECT_DEATH(
            {
                PropContext* prop = PropContextCreate(PROP_FLAG_INTERACTIVE);
                PropContextSet(prop);
                EventHandlerAdd(c.id, c.handler, 0);
            },
            c.text);
    }
}

TEST(EventTurn, PayloadSizesOfTheIds) {
    // Ids whose events differ in length answer EVENT_SIZE_VARIABLE: a start event carries its
    // parameter behind the header, and an app event as many bytes as its header says.
    EXPECT_EQ(EventGetPayloadSize(EVENT_APP_ACTIVATE), 4);
    EXPECT_EQ(EventGetPayloadSize(EVENT_START), EVENT_SIZE_VARIABLE);
    EXPECT_EQ(EventGetPayloadSize(EVENT_CLOSE), 0);
    EXPECT_EQ(EventGetPayloadSize(EVENT_PLAYBACK_MISMATCH), 16);
    EXPECT_EQ(EventGetPayloadSize(EVENT_GAMEPAD_AXES), 28);
    EXPECT_EQ(EventGetPayloadSize(EVENT_UNUSED_24), 4);
    EXPECT_EQ(EventGetPayloadSize(EVENT_MOUSE_WHEEL), 24);
    EXPECT_EQ(EventGetPayloadSize(EVENT_APP), EVENT_SIZE_VARIABLE);
    EXPECT_EQ(EventGetPayloadSize(EVENT_TIMER), 8);
    EXPECT_EQ(EventGetPayloadSize(EVENT_ASYNC_DONE), 4);
    EXPECT_EQ(EventGetPayloadSize(EVENT_DRAW_RESULT), 8);
    EXPECT_EQ(EventGetPayloadSize(EVENT_IDS), EVENT_SIZE_VARIABLE);
}

} // namespace
