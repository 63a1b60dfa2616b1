// Client-API tests: a real event context driven by the test thread (the game
// thread of these tests) through the event loop's seams, the client API bound to
// it, and a name-lookup seam that answers with loopback addresses.
#pragma once

#include "Base/Os/ExeAddr.h"
#include "Engine/Event/EvtTestUtil.h"
#include "Kv/Net/Cli/KcApi.h"
#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Net/Cli/KcConn.h"
#include "Kv/Param/Param.h"

#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kc_test {

struct AppEvent {
    uint32_t code;
    uint32_t source;
    std::vector<uint8_t> data;
    uint32_t Word(size_t index = 0) const {
        uint32_t word = 0;
        if (data.size() >= (index + 1) * 4)
            std::memcpy(&word, data.data() + index * 4, 4);
        return word;
    }
};

// What the lookup seam saw, and how it answers.
struct Lookups {
    std::mutex lock;
    std::vector<std::u16string> names;
    std::vector<uint32_t> ports;
    bool answer = true;        // at once; else held for Complete
    std::vector<IoAddr> addrs; // the answer
    IoAddrLookupProc heldProc = nullptr;
    void* heldParam = nullptr;
};
inline Lookups& L() {
    static Lookups lookups;
    return lookups;
}

inline void LookupSeam(IoAddrLookupProc proc, const char16_t* name, uint32_t port, void* param) {
    std::vector<IoAddr> addrs;
    {
        std::lock_guard<std::mutex> guard(L().lock);
        L().names.push_back(name);
        L().ports.push_back(port);
        if (!L().answer) {
            L().heldProc = proc;
            L().heldParam = param;
            return;
        }
        addrs = L().addrs;
    }
    proc(param, name, uint32_t(addrs.size()), addrs.empty() ? nullptr : addrs.data());
}

inline IoAddr Addr(const char16_t* text, uint32_t port) {
    IoAddr addr;
    EXPECT_TRUE(IoAddrFromString(&addr, text, port));
    return addr;
}

class KcApiFixture : public evt_test::EventTest {
protected:
    void SetUp() override {
        EventTest::SetUp();
        ParamReset();
        KcConnTestReset();
        KcApiSetProtocol(KC_PROTOCOL_GAME, nullptr);
        KcApiSetProtocol(KC_PROTOCOL_AUTH, nullptr);
        {
            std::lock_guard<std::mutex> guard(L().lock);
            L().names.clear();
            L().ports.clear();
            L().answer = true;
            L().addrs.clear();
            L().heldProc = nullptr;
        }
        KcConnTestSetLookup(LookupSeam);
        KcApiTestSetLibrariesOff(m_librariesOff);
        s_events().clear();
        s_inTurn().clear();
        s_onClose() = nullptr;
    }

    void TearDown() override {
        EventTest::TearDown(); // closes the context: its close handler ends the API
        EXPECT_EQ(KcApiTestGetQueueCount(), 0u);
        EXPECT_EQ(KcConnTestGetOutstanding(), 0u);
        KcConnTestSetLookup(nullptr);
        KcApiTestSetLibrariesOff(false);
        KcApiSetProtocol(KC_PROTOCOL_GAME, nullptr);
        KcApiSetProtocol(KC_PROTOCOL_AUTH, nullptr);
        ParamReset();
    }

    // The outside libraries need a data archive, which most of these tests lack.
    bool m_librariesOff = true;

    // Creates the context; its start binds the client API to it.
    void StartApi(uint32_t port) {
        s_port() = port;
        evt_test::Hooks()[EVENT_START] = [](const EventInfo*, const void*) {
            EventHandlerAdd(EVENT_APP, evt_test::Handler, 100);
            EventHandlerAdd(EVENT_TICK, evt_test::Handler, 0);
            EventHandlerAdd(EVENT_CLOSE, evt_test::Handler, 0);
            ASSERT_TRUE(KcApiInitialize(s_port()));
        };
        evt_test::Hooks()[EVENT_APP] = [](const EventInfo* info, const void* payload) {
            EventAppHdr hdr;
            std::memcpy(&hdr, payload, sizeof(hdr));
            const auto* data = static_cast<const uint8_t*>(payload) + sizeof(hdr);
            s_events().push_back({hdr.code, hdr.source, {data, data + hdr.bytes}});
        };
        evt_test::Hooks()[EVENT_TICK] = [](const EventInfo*, const void*) {
            std::vector<std::function<void()>> calls;
            calls.swap(s_inTurn());
            for (auto& call : calls)
                call();
        };
        evt_test::Hooks()[EVENT_CLOSE] = [](const EventInfo*, const void*) {
            if (s_onClose())
                s_onClose()();
            KcApiDestroy();
        };
        Create();
        Start();
    }

    // One turn of the context at the next fake millisecond.
    void Turn() {
        evt_test::F().ms += 1;
        evt_test::F().us += 1000000; // past any pacing period
        Run(1);
    }
    // Runs fn inside the next turn, as code of the game thread.
    void InTurn(std::function<void()> fn) {
        s_inTurn().push_back(std::move(fn));
        Turn();
    }
    // Turns until the condition holds or the real time is up.
    bool PumpUntil(const std::function<bool()>& cond, uint32_t ms = 10000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            Turn();
            if (cond())
                return true;
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    void PumpFor(uint32_t ms) {
        PumpUntil([] { return false; }, ms);
    }

    // Application events seen, in order; codes 4..9 included.
    static std::vector<AppEvent>& s_events() {
        static std::vector<AppEvent> events;
        return events;
    }
    static std::vector<AppEvent> Results() {
        std::vector<AppEvent> out;
        for (const AppEvent& event : s_events())
            if (event.code < NET_EVENT_CONNECT_FAILED || event.code > NET_EVENT_AUTH_LOOKUP)
                out.push_back(event);
        return out;
    }
    static size_t CountCode(uint32_t code) {
        size_t n = 0;
        for (const AppEvent& event : s_events())
            n += event.code == code;
        return n;
    }
    static std::function<void()>& s_onClose() {
        static std::function<void()> fn;
        return fn;
    }

private:
    static uint32_t& s_port() {
        static uint32_t port;
        return port;
    }
    static std::vector<std::function<void()>>& s_inTurn() {
        static std::vector<std::function<void()>> calls;
        return calls;
    }
};

} // namespace kc_test
