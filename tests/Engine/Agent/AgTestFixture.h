// A fresh per-thread context with the agent layer over a 4096 x 4096 map of the map
// stand-in, definition 1 registered with a factory that records every notification.
#pragma once

#include "Engine/Agent/AgInt.h"
#include "Engine/Map/Map.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "support/LogCapture.h"
#include "support/Map/MapStandIn.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

// Runs the asynchronous world's clock by exactly ms (no rate control, no
// reconciliation) and delivers: the movement tests drive one world at a time.
inline void AgentTestAdvance(uint32_t ms) {
    AgentContext* context = AgentContextGet();
    context->world[WORLD_ASYNC].timerQueue.Advance(ms);
    AgentNotifyDeliver(context);
}

class AgentTest : public ::testing::Test {
public:
    // Every agent's notify data: a value that needs the whole 64-bit pointer.
    static void* DataOf(AgentId agent) {
        return reinterpret_cast<void*>(uintptr_t(agent) | (sizeof(void*) == 8 ? uintptr_t(1) << 40
                                                                              : uintptr_t(1) << 30));
    }

    static std::vector<AgentNotify>& Received() {
        static std::vector<AgentNotify> received;
        return received;
    }
    // Runs inside a notification procedure, once per notification, then cleared.
    static void (*&OnNotify())(const AgentNotify&) {
        static void (*hook)(const AgentNotify&) = nullptr;
        return hook;
    }

    static void Record(const AgentNotify& notify) {
        Received().push_back(notify);
        if (OnNotify())
            OnNotify()(notify);
    }
    static void Factory(AgentId agent, uint32_t, uint32_t extra, AgentNotifyFunc* func,
                        void** data, float radius[3], uint32_t mask[3]) {
        EXPECT_EQ(extra, 0u);
        EXPECT_EQ(radius[0], 0.0f);
        EXPECT_EQ(mask[0], 0u);
        *func = Record;
        *data = DataOf(agent);
    }

    static AgentCreateInfo Info(AgentId agent, float x = 100, float y = 100) {
        AgentCreateInfo info = {};
        info.agent = agent;
        info.def = KV_AGENTDEF_CHAR;
        info.position = {x, y, 0, 0};
        info.facing[0] = 1;
        info.maxSpeed = 100;
        info.moveSpeed = 1;
        info.boundingRadius = 10;
        info.teamRadius = 5;
        return info;
    }

    // Codes received for the agent, in order.
    static std::vector<uint32_t> Codes(AgentId agent) {
        std::vector<uint32_t> codes;
        for (const AgentNotify& notify : Received())
            if (notify.targetAgent == agent)
                codes.push_back(notify.code);
        return codes;
    }

    static CAgent* Async(AgentId agent) { return AgentFind(AgentContextGet(), WORLD_ASYNC, agent); }
    static CAgent* Sync(AgentId agent) { return AgentFind(AgentContextGet(), WORLD_SYNC, agent); }

protected:
    void SetUp() override {
        AgentContextRegister();
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
        // The layer's tests run on the system clock. Where the binary links the event
        // library (the map's path queries use it), creating the context turned on the
        // context clocks, and this context has had no start event to set its time.
        TimeUseSystemClock();
        Received().clear();
        OnNotify() = nullptr;
        MapStandInCreate({0, 0, 4096, 4096});
        const float rect[4] = {0, 0, 4096, 4096};
        ASSERT_TRUE(AgentSetWorldRect(rect));
        AgentRegisterDef(KV_AGENTDEF_CHAR, Factory);
        m_log.Take();
    }
    void TearDown() override {
        MapStandInDestroy();
        PropContextDestroy(m_context);
        PropContextSet(nullptr);
        OnNotify() = nullptr;
    }

    PropContext* m_context = nullptr;
    CLogCapture m_log;
};
