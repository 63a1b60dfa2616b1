// Recording frame procedures for the frame-system tests: every message a class
// receives is logged as "<class><frame>:<message>[/<detail>]", e.g. "B3:47/2" for
// class B of frame 3 receiving a notification 2. Tests may hook any message.
#pragma once

#include "Engine/Frame/Frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

inline std::vector<std::string> g_frameLog;
// Called for every message after it is logged; its return value is the procedure's.
inline std::function<int(char cls, const FrameMsgHdr*, const void*, void*)> g_frameHook;
// Classes that log only these messages when the set is not empty.
inline std::vector<uint32_t> g_frameLogOnly;

// printf into a std::string (GCC 12 warns falsely about chains of string "+").
inline std::string FrameTestFmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string FrameTestFmt(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}

inline std::string FrameTestEntry(char cls, const FrameMsgHdr* hdr, const void* param) {
    if (hdr->msgId == FRAME_MSG_NOTIFY || hdr->msgId == FRAME_MSG_NOTIFY_SELF)
        return FrameTestFmt("%c%u:%u/%u", cls, hdr->frameId, hdr->msgId,
                            static_cast<const FrameNotifyMsg*>(param)->notifyId);
    if (hdr->msgId == FRAME_MSG_ACTIVATE)
        return FrameTestFmt("%c%u:%u/%u", cls, hdr->frameId, hdr->msgId,
                            unsigned(reinterpret_cast<uintptr_t>(param)));
    return FrameTestFmt("%c%u:%u", cls, hdr->frameId, hdr->msgId);
}

// Base chains: C derives from B (giving it flags 0x5), B from A (flags 0x3).
template <char Cls> int FrameTestProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    bool logged = g_frameLogOnly.empty();
    for (uint32_t id : g_frameLogOnly)
        logged |= id == hdr->msgId;
    if (logged)
        g_frameLog.push_back(FrameTestEntry(Cls, hdr, param));
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        auto query = static_cast<const FrameClassQuery*>(param);
        if constexpr (Cls == 'C') {
            *query->baseProc = FrameTestProc<'B'>;
            *query->baseFlags = 0x5;
        } else if constexpr (Cls == 'B') {
            *query->baseProc = FrameTestProc<'A'>;
            *query->baseFlags = 0x3;
        }
    }
    return g_frameHook ? g_frameHook(Cls, hdr, param, result) : 0;
}

// Each test starts with a root of id 1 and ends with everything destroyed.
class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_frameLog.clear();
        g_frameHook = nullptr;
        g_frameLogOnly.clear();
        FrameInitialize();
        // Ids come back last released first; a run of frames destroyed highest id
        // first leaves the free ids in ascending order, so each test's frames are
        // numbered 2, 3, ... whatever the tests before it did.
        std::vector<FrameId> ids;
        for (int i = 0; i < 256; ++i)
            ids.push_back(FrameCreate(0, 0, 0, nullptr, nullptr, nullptr));
        std::sort(ids.rbegin(), ids.rend());
        for (FrameId id : ids)
            FrameDestroy(id);
        FrameIdReleasePending();
    }
    void TearDown() override {
        g_frameHook = nullptr;
        FrameShutdown();
        FrameIdReleasePending();
        g_frameLogOnly.clear();
    }
    // Takes the log so far.
    static std::vector<std::string> Log() {
        std::vector<std::string> log;
        log.swap(g_frameLog);
        return log;
    }
    static FrameId Make(FrameId parent, FrameProc proc, int32_t code = 0, uint32_t style = 0,
                        const char16_t* name = nullptr) {
        return FrameCreate(parent, style, code, proc, nullptr, name);
    }
};

using FrameLog = std::vector<std::string>;
