// The chat log's fixture: a context with the text and character slots and the context
// clock, the preferences in memory, the comm client's notices recorded, and the log's
// seams recording its handler, sounds and logins.
#pragma once

#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Chat/CtApi.h"
#include "Kv/Chat/CtChatEdit.h"
#include "Kv/Chat/CtChatLog.h"
#include "Kv/Chat/CtFilter.h"
#include "Kv/Comm/CommCli.h"
#include "Kv/Friend/FriendApi.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Trade/Cli/TrdCliApi.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace chat_test {

// What the seams and the recording frame saw during one test; SetUp replaces it with an empty one.
struct Seen {
    std::vector<uint32_t> sounds;
    // Handlers registered less those removed, so 0 means that each registration was undone.
    uint32_t handlers = 0;
    uint32_t logins = 0;
    std::vector<uint32_t> storeResults;
};

// One object for all the files that include this header. The seams are lambdas without captures
// and can reach their record only through a function like this.
inline Seen& S() {
    static Seen seen;
    return seen;
}

// Copies the units up to the first zero, so the result no longer depends on the caller's buffer.
// The pointer must not be null.
inline std::u16string Coded(const char16_t* coded) {
    std::u16string out;
    while (*coded)
        out += *coded++;
    return out;
}

// Stores the three words of message 0x10000146, then lets the default procedure handle it like any
// other message.
inline int RecordProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == 0x10000146) {
        auto words = static_cast<const uint32_t*>(param);
        S().storeResults.assign(words, words + 3);
    }
    return FrameDefProc(hdr, param, result);
}

} // namespace chat_test

class ChatLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first, because the seams installed below already count during ChatInitialize.
        chat_test::S() = chat_test::Seen();
        TextStartup();
        AgentContextRegister(); // the character client's context makes an agent context
        PropRegisterCreateProc(PROP_SLOT_CHAR_CLI, CharCliContextCreate);
        PropRegisterDestroyProc(PROP_SLOT_CHAR_CLI, CharCliContextDestroy);
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
        TimeUseContextClock();
        TimeSetRealTime(0x12345678, 0x01d00000, 1000);
        PrefTestReset();
        // Loading finds nothing, saving reports success without writing, and the timers do
        // nothing, so preferences live in memory only. The seams are in place before
        // PrefInitialize runs.
        PrefTestSeams prefSeams = {};
        prefSeams.loadLocal = [](void*) { return false; };
        prefSeams.saveLocal = [](void*) { return true; };
        prefSeams.timerSet = [](float, EventHandler, uint32_t) {};
        prefSeams.timerKill = [](EventHandler, uint32_t) {};
        PrefTestSetSeams(&prefSeams);
        PrefInitialize();
        FrameInitialize();
        m_frame = FrameCreate(0, 0, 0, chat_test::RecordProc, nullptr, nullptr);
        // RecordProc gets the store results through this subscription.
        FrameSubscribe(m_frame, 0x10000146);
        // In order: add a handler, remove one, play a sound, log in. Static, so the table outlives
        // SetUp.
        static const ChatLogTestSeams seams = {
            [](uint32_t id, EventHandler, int32_t) {
                EXPECT_EQ(id, uint32_t(EVENT_APP));
                ++chat_test::S().handlers;
            },
            [](uint32_t, EventHandler) { --chat_test::S().handlers; },
            [](uint32_t fileId, uint32_t flags) {
                EXPECT_EQ(flags, 64u);
                chat_test::S().sounds.push_back(fileId);
            },
            [] { ++chat_test::S().logins; },
        };
        ChatLogTestSetSeams(&seams);
        CommCliTestReset();
        // Runs after the seams are set, so that its handler registration is counted.
        ChatInitialize();
        ChatEditActivate(); // the whisper names are kept only while the chat is active
        // Drops what the startup logged; a test then reads only its own lines.
        m_log.Take();
    }

    void TearDown() override {
        // Must come before the seams are removed, or the handler's removal would not reach the
        // counter checked below.
        ChatShutdown();
        ChatEditDeactivate();
        EXPECT_EQ(chat_test::S().handlers, 0u);
        ChatLogTestSetSeams(nullptr);
        // The filter, partner name, friends and notices are put back here because tests change
        // them and the next one must not inherit them.
        ChatFilterTestReset(nullptr);
        TradeCliSetPartnerName(nullptr);
        FriendTestReset();
        CommCliTestReset();
        FrameShutdown();
        FrameIdReleasePending();
        PrefTestSetSeams(nullptr);
        PrefTestReset();
        // The previous context is made current before this test's own is destroyed, so the current
        // one is never a destroyed one.
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
        TimeUseSystemClock();
    }

    // An application event of the auth connection, as the event loop hands it over.
    void Post(uint32_t code, const void* data, uint32_t bytes) {
        // Header and payload in one block of exactly their size; a short payload is followed by
        // nothing.
        std::vector<uint8_t> buffer(sizeof(EventAppHdr) + bytes);
        const EventAppHdr hdr = {code, 0, bytes};
        std::memcpy(buffer.data(), &hdr, sizeof(hdr));
        if (bytes)
            std::memcpy(buffer.data() + sizeof(hdr), data, bytes);
        EventInfo info = {};
        info.id = EVENT_APP;
        // The event's size includes the header, while the header's own count covers the payload
        // alone.
        info.bytes = uint32_t(buffer.size());
        ChatLogOnEvent(&info, buffer.data());
    }

    // A whisper as the client API posts it: 2 x text length + 48 bytes.
    void Whisper(const std::u16string& name, const std::u16string& text) {
        // Four zero bytes, the name from byte 4, the text from byte 44, then two zero units:
        // "hello" makes 44 + 14 = 58 bytes. The name field has room for 20 units, so a name may
        // have at most 19 to keep its terminator.
        std::vector<uint8_t> record(44 + 2 * (text.size() + 2), 0);
        std::memcpy(record.data() + 4, name.data(), 2 * name.size());
        std::memcpy(record.data() + 44, text.data(), 2 * text.size());
        Post(45, record.data(), uint32_t(record.size()));
    }

    // The notices shown since the last call, as {channel, coded text}.
    std::vector<std::pair<uint32_t, std::u16string>> Shown() {
        std::vector<std::pair<uint32_t, std::u16string>> out;
        for (uint32_t i = 0; i < CommCliTestShownCount(); ++i)
            out.emplace_back(CommCliTestShownChannel(i), CommCliTestShownText(i));
        // Emptying the list makes each call report only new notices; a second call right after
        // gives an empty list.
        CommCliTestReset();
        return out;
    }

    static std::u16string Text(uint32_t id, std::initializer_list<TextParam> params) {
        // An initializer list cannot grow, so the parameters are copied to add the end mark that
        // closes the list.
        std::vector<TextParam> list(params);
        list.push_back(TEXT_PARAM_END);
        return chat_test::Coded(TextEncodeIdParams(id, list.data()));
    }

    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
    FrameId m_frame = 0;
    CLogCapture m_log;
};
