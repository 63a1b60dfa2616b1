// The account client's tests run in a per-thread context of their own (the module's
// slot), on a context clock they move, with one frame subscribed to every UI message
// the module sends; log lines of severity 2 are captured.
#pragma once

#include "Kv/Account/Cli/AcctCliApi.h"
#include "Kv/Account/Cli/AcctCliContext.h"
#include "Kv/Account/Cli/AcctCliTemplate.h"

#include "Engine/Frame/Frame.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

struct AcctUiMsg {
    uint32_t id;
    std::vector<uint32_t> words; // the payload record, or the data pointer as one value
    std::u16string text;         // UI_MSG_ACCOUNT_TEXT

    bool operator==(const AcctUiMsg& other) const {
        return id == other.id && words == other.words && text == other.text;
    }
};

inline std::ostream& operator<<(std::ostream& out, const AcctUiMsg& msg) {
    out << std::hex << msg.id << std::dec << " {";
    for (uint32_t word : msg.words)
        out << word << ",";
    return out << "}";
}

inline std::vector<AcctUiMsg> g_acctUiMsgs;
inline std::vector<std::string> g_acctLog;

// Payload words per message; -1: the value in the data pointer.
struct AcctUiMsgShape {
    uint32_t id;
    int words;
};
inline constexpr AcctUiMsgShape ACCT_UI_MSG_SHAPES[] = {
    {UI_MSG_ACCOUNT_FEATURE, 3},     {UI_MSG_HERO_UNLOCK_REMOVED, 1},
    {UI_MSG_PVP_UNLOCK_REMOVED, 1},  {UI_MSG_SKILL_UNLOCK_REMOVED, 1},
    {UI_MSG_HERO_UNLOCKED, 4},       {UI_MSG_HERO_UNLOCKS, 0},
    {UI_MSG_PVP_UNLOCKED, 4},        {UI_MSG_SKILL_UNLOCKED, 2},
    {UI_MSG_SKILL_UNLOCKS, 0},       {UI_MSG_ACCOUNT_TEXT, 0},
    {UI_MSG_PVP_UNLOCKS_READY, 0},   {UI_MSG_PROMOTION_REMOVED, 1},
    {UI_MSG_PROMOTION_STARTED, 4},   {UI_MSG_PROMOTION_WARNING, 3},
    {UI_MSG_TEMPLATE_ADDED, -1},     {UI_MSG_TEMPLATE_REMOVED, -1},
    {UI_MSG_TEMPLATES_LOADED, -1},   {UI_MSG_TEMPLATE_CHANGED, -1},
};

inline int AcctTestFrameProc(const FrameMsgHdr* hdr, const void* param, void*) {
    for (const AcctUiMsgShape& shape : ACCT_UI_MSG_SHAPES) {
        if (shape.id != hdr->msgId)
            continue;
        AcctUiMsg msg = {hdr->msgId, {}, {}};
        if (shape.words < 0)
            msg.words.push_back(uint32_t(reinterpret_cast<uintptr_t>(param)));
        for (int i = 0; i < shape.words; ++i)
            msg.words.push_back(static_cast<const uint32_t*>(param)[i]);
        if (hdr->msgId == UI_MSG_ACCOUNT_TEXT)
            msg.text = static_cast<const char16_t*>(param);
        g_acctUiMsgs.push_back(msg);
    }
    return 0;
}

inline void AcctTestLogSink(uint32_t severity, const char16_t* text) {
    if (severity != LOG_ERROR)
        return;
    std::string line;
    for (const char16_t* p = text; *p; ++p)
        line += char(*p);
    g_acctLog.push_back(line);
}

// Seconds of the context clock when a test starts.
constexpr uint32_t ACCT_TEST_NOW = 800000000;

class AcctCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
        TimeUseContextClock();
        uint64_t fileTime = TimeSecondsToFileTime(ACCT_TEST_NOW);
        TimeSetRealTime(uint32_t(fileTime), uint32_t(fileTime >> 32), 0);
        FrameInitialize();
        m_frame = FrameCreate(0, 0, 0, AcctTestFrameProc, nullptr, nullptr);
        for (const AcctUiMsgShape& shape : ACCT_UI_MSG_SHAPES)
            FrameSubscribe(m_frame, shape.id);
        g_acctUiMsgs.clear();
        g_acctLog.clear();
        LogAddSink(AcctTestLogSink);
    }
    void TearDown() override {
        DestroyContext();
        LogRemoveSink(AcctTestLogSink);
        FrameShutdown();
        TimeUseSystemClock();
    }
    // The context's end, announced to the frame (a test may look at what it sent).
    void DestroyContext() {
        if (!m_context)
            return;
        PropContextDestroy(m_context);
        m_context = nullptr;
    }
    static void Advance(uint32_t seconds) { TimeAdvance(seconds * 1000); }
    static std::vector<AcctUiMsg> Take() {
        std::vector<AcctUiMsg> msgs;
        msgs.swap(g_acctUiMsgs);
        return msgs;
    }
    static std::vector<std::string> TakeLog() {
        std::vector<std::string> log;
        log.swap(g_acctLog);
        return log;
    }
    static AccountCliContext* Context() { return AccountCliContextGet(); }

    PropContext* m_context = nullptr;
    FrameId m_frame = 0;
};
