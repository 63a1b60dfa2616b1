// The preference tests' fixture: an interactive per-thread context as the game thread
// has, a frame that records the preference messages and key-map changes, a clock and
// timers the test moves, the local file as text, and the recording back end
// answering the adapter query with a scripted capability word and video memory.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/Profile.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrDdiRecorder.h"
#include "Kv/Char/CharCli.h"
#include "Kv/Net/Cli/KcApi.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Param/Param.h"
#include "Kv/Pref/PrefInt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pref_test {

// The account territory the login reply gives, with no account data received.
inline void SetAccount(int32_t territory) {
    KcApiAccountTestSetTerritory(territory);
    KcApiAuthDataSet(nullptr, 0, 0);
}

struct Msg {
    uint32_t id;
    uint32_t pref;
    uintptr_t word;
    bool operator==(const Msg& other) const {
        return id == other.id && pref == other.pref && word == other.word;
    }
};

struct Timer {
    uint32_t location;
    uint32_t due;
};

struct State {
    std::vector<Msg> msgs;
    uint32_t keyMapChanges = 0;
    uint32_t now = 50000;
    std::vector<Timer> timers;
    uint32_t timerSets = 0;
    std::u16string file; // empty: no file
    uint32_t saves = 0;
    bool saveFails = false;
    uint32_t caps = 0;
    uint32_t videoMemory = 0;
};
inline State& S() {
    static State state;
    return state;
}

inline int RecordProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId >= UI_MSG_PREF_ENUM && hdr->msgId <= UI_MSG_PREF_WINDOW) {
        auto msg = static_cast<const PrefMsg*>(param);
        S().msgs.push_back({hdr->msgId, msg->pref, msg->word});
    } else if (hdr->msgId == FRAME_MSG_KEY_MAP_CHANGED) {
        ++S().keyMapChanges;
    }
    return FrameDefProc(hdr, param, result);
}

inline bool LoadLocal(void* profile) {
    if (S().file.empty())
        return false;
    ProfileParse(static_cast<HProfile>(profile), S().file.c_str());
    return true;
}

inline bool SaveLocal(void* profile) {
    ++S().saves;
    if (S().saveFails)
        return false;
    TArray<char16_t> text;
    ProfileFormat(static_cast<HProfile>(profile), &text);
    S().file.assign(text.Ptr(), text.Count());
    while (!S().file.empty() && S().file.back() == 0)
        S().file.pop_back();
    return true;
}

// Timers armed for the location now.
inline uint32_t Armed(uint32_t location) {
    uint32_t count = 0;
    for (const Timer& timer : S().timers)
        count += timer.location == location;
    return count;
}
// Due time of the location's one armed timer (0 when none).
inline uint32_t Due(uint32_t location) {
    for (const Timer& timer : S().timers) {
        if (timer.location == location)
            return timer.due;
    }
    return 0;
}

// Moves the clock, firing timers that come due, earliest first.
inline void Advance(uint32_t ms) {
    uint32_t end = S().now + ms;
    for (;;) {
        auto next = S().timers.end();
        for (auto it = S().timers.begin(); it != S().timers.end(); ++it) {
            if (it->due <= end && (next == S().timers.end() || it->due < next->due))
                next = it;
        }
        if (next == S().timers.end())
            break;
        S().now = next->due;
        uint32_t location = next->location;
        S().timers.erase(next);
        PrefTestFireTimer(location);
    }
    S().now = end;
}

class PrefTest : public ::testing::Test {
protected:
    void SetUp() override {
        S() = State();
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
        // Closing a device ends its frame, which reads the context's clock: start it
        // as the event loop's start event would.
        TimeSetRealTime(1, 0, 0);

        PrefTestSeams seams = {};
        seams.nowMs = [] { return S().now; };
        seams.timerSet = [](float seconds, EventHandler, uint32_t location) {
            ++S().timerSets;
            S().timers.push_back({location, S().now + uint32_t(seconds * 1000.0f + 0.5f)});
        };
        seams.timerKill = [](EventHandler, uint32_t location) {
            for (auto it = S().timers.begin(); it != S().timers.end(); ++it) {
                if (it->location == location) {
                    S().timers.erase(it);
                    return;
                }
            }
        };
        seams.loadLocal = LoadLocal;
        seams.saveLocal = SaveLocal;
        PrefTestSetSeams(&seams);
        PrefTestReset();
        ParamReset();
        SetAccount(0);
        CharCliSetActive(true);

        m_recorder.onPacket = [](const GrDdiRecordedPacket& recorded, void* packet) {
            if (recorded.type != DDI_ENUM_ADAPTERS)
                return;
            auto query = static_cast<DdiEnumAdapters*>(packet);
            if (query->caps)
                *query->caps = S().caps;
            if (query->videoMemory)
                *query->videoMemory = S().videoMemory;
        };

        FrameInitialize();
        m_frame = FrameCreate(0, 0, 0, RecordProc, nullptr, nullptr);
        for (uint32_t id : {UI_MSG_PREF_ENUM, UI_MSG_PREF_FLAG, UI_MSG_PREF_VALUE,
                            UI_MSG_PREF_WINDOW, uint32_t(FRAME_MSG_KEY_MAP_CHANGED)})
            FrameSubscribe(m_frame, id);
    }

    void TearDown() override {
        FrameShutdown();
        FrameIdReleasePending();
        PrefTestSetSeams(nullptr);
        PrefTestReset();
        ParamReset();
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
    }

    // Initialised with the messages of the defaults and the file forgotten.
    void Init() {
        PrefInitialize();
        S().msgs.clear();
        S().keyMapChanges = 0;
    }

    CGrDdiRecorder m_recorder;
    FrameId m_frame = 0;

private:
    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
};

} // namespace pref_test
