// Event-loop tests drive the scheduler's idle procedure themselves, on the test
// thread, with a clock they set: the fixture arms the event loop's seams.
#pragma once

#include "Engine/Event/EvtApi.h"

#include "Base/Rtl/Prop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace evt_test {

// The platform as the tests see it.
struct Fake {
    uint32_t ms = 1000;
    uint64_t us = 0;
    uint64_t usStep = 0; // added after each read of the microsecond clock
    std::vector<uint32_t> sleeps;
    int shutdowns = 0;
    int idleAdds = 0;
    int idleRemoves = 0;
};
inline Fake& F() {
    static Fake fake;
    return fake;
}

// One handler per id, calling what the test put in Hooks(); every call is logged as
// "id" or "id:name".
using Hook = std::function<void(const EventInfo*, const void*)>;
inline std::vector<Hook>& Hooks() {
    static std::vector<Hook> hooks(EVENT_IDS);
    return hooks;
}
inline std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}
inline void Handler(const EventInfo* info, const void* payload) {
    Log().push_back(std::to_string(info->id));
    if (Hooks()[info->id])
        Hooks()[info->id](info, payload);
}

// Distinct procedures for order tests: each logs its name.
template <char NAME> void Named(const EventInfo* info, const void*) {
    Log().push_back(std::string(1, NAME));
}

inline std::string Joined() {
    std::string text;
    for (const std::string& entry : Log())
        text.append(text.empty() ? "" : " ").append(entry);
    return text;
}

class EventTest : public ::testing::Test {
protected:
    void SetUp() override {
        F() = Fake();
        Hooks().assign(EVENT_IDS, Hook());
        Log().clear();
        EventTestSeams seams = {};
        seams.systemMs = [] { return F().ms; };
        seams.microseconds = [] {
            uint64_t value = F().us;
            F().us += F().usStep;
            return value;
        };
        seams.sleep = [](uint32_t ms) { F().sleeps.push_back(ms); };
        seams.signalShutdown = [] { F().shutdowns++; };
        seams.idleProcAdd = [](uint32_t (*)(uint32_t, uint32_t)) { F().idleAdds++; };
        seams.idleProcRemove = [](uint32_t (*)(uint32_t, uint32_t)) { F().idleRemoves++; };
        EventTestReset();
        EventTestSetSeams(&seams);
    }

    void TearDown() override {
        // Whatever the test left running closes now.
        if (EventTestGetContextCount()) {
            EventQuit();
            for (int pass = 0; pass < 100 && EventTestGetContextCount(); ++pass) {
                Run(1);
                Run(2);
                F().ms += 1;
                F().us += 1000000; // past any pacing period
            }
        }
        ASSERT_EQ(EventTestGetContextCount(), 0u);
        EventTestSetSeams(nullptr);
        EventTestReset();
        Hooks().assign(EVENT_IDS, Hook());
    }

    // One call of the scheduler by worker `thread` at the fake time.
    uint32_t Run(uint32_t thread = 1) { return EventSchedulerIdleProc(F().ms, thread); }

    // An interactive context whose create handler is Handler.
    EventContext* Create(uint32_t paramBytes = 0, const void* param = nullptr) {
        return EventContextCreate(&Handler, paramBytes, param, nullptr);
    }
    // A context of another kind, scheduled by due time alone.
    EventContext* CreateOther() { return EventTestContextCreate(0, &Handler, 0, nullptr); }

    // Runs the given context's first turn (its start) with the scheduler.
    void Start() {
        Run();
        Log().clear();
    }
};

} // namespace evt_test
