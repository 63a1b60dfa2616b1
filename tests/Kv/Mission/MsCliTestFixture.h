// The mission client's tests on the shared game-module harness: a context with slot 17, a
// frame that records the mission client's broadcasts, and client-API calls that record what
// they are asked.
#pragma once

#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Mission/Cli/MsCliContext.h"
#include "Kv/Mission/Cli/MsCliGame.h"
#include "Kv/Mission/Cli/MsCliMsg.h"
#include "Kv/Net/Cli/KcApiAccount.h"

#include "Base/Rtl/Time.h"
#include "support/GameMsgTest.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#if defined(_WIN32)
#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Os/Win32/IoTestUtil.h"
#include "Base/Rtl/Exe/ExeFileInt.h"
#include "Base/Rtl/File.h"
#endif

namespace ms_test {

constexpr uint32_t MS_TEST_CHANNEL = 0x62;

using gm_test::Broadcast;

// Client-API calls, one text line each ("connect 1 2 ..."); the client messages and the
// broadcasts go to the harness's record.
struct Net {
    std::vector<std::string> calls;
    // RecordProc writes this into the result of UI_MSG_MAP_LOAD, so a test sets it before the load
    // starts.
    uint32_t mapLoadResult = 0;
    uint32_t timers = 0;
    EventHandler timer = nullptr; // the last one set
    uint32_t timerKills = 0;
    uint32_t charResets = 0;
    uint32_t prefs[12] = {};
};

inline Net& N() {
    static Net net;
    return net;
}

// Each value gets a leading space, so "connect" + Words({1, 2}) reads "connect 1 2". long long
// holds both uint32_t and negative int32_t values unchanged.
inline std::string Words(std::initializer_list<long long> values) {
    std::string out;
    for (long long value : values)
        out += " " + std::to_string(value);
    return out;
}

// param carries no type or length, so the number of words to copy is fixed per message and must
// not exceed its payload. An id without a case gives 0, and param is then not read as an array.
inline uint32_t PayloadWords(uint32_t id) {
    switch (id) {
    case UI_MSG_GAME_CONNECT_RESULT:
        return 8;
    case UI_MSG_GAME_CONNECTING:
        return 3;
    case UI_MSG_GAME_DISCONNECTED:
    case UI_MSG_CHAR_CREATE_FAILED:
    case UI_MSG_CREDITS_ROLL:
        return 1;
    case UI_MSG_MISSION_98:
        return 2;
    case UI_MSG_MISSION_99:
        return 3;
    default:
        return 0;
    }
}

inline int RecordProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId >= 0x10000000) {
        Broadcast broadcast = {hdr->msgId, {}};
        const uint32_t words = PayloadWords(hdr->msgId);
        for (uint32_t i = 0; i < words; ++i)
            broadcast.words.push_back(static_cast<const uint32_t*>(param)[i]);
        if (hdr->msgId == UI_MSG_MAP_LOAD) {
            auto load = static_cast<const MissionCliMapLoadMsg*>(param);
            *load->result = N().mapLoadResult;
        } else if (hdr->msgId == UI_MSG_DISTRICT) {
            // Here param itself is the value, not a pointer to it, so it is converted rather than
            // read; the low 32 bits are kept.
            broadcast.words.push_back(uint32_t(reinterpret_cast<uintptr_t>(param)));
        }
        gm_test::R().broadcasts.push_back(broadcast);
    }
    return FrameDefProc(hdr, param, result);
}

// The entries are matched to the members of MissionCliNetCalls by position, so their order
// matters. The lambdas capture nothing, which lets them become plain function pointers, and so
// they reach their record through N(). Connect logs just the port of the address, changeMap just
// the first byte of the key.
inline const MissionCliNetCalls& Calls() {
    static const MissionCliNetCalls calls = {
        [](uint32_t territory, uint32_t mission, const IoAddr* addr, uint32_t key,
           uint32_t guildValue, uint32_t charKind) {
            N().calls.push_back("connect" +
                                Words({territory, mission, addr->port, key, guildValue, charKind}));
        },
        [](int32_t gameType, uint32_t mission, uint32_t district, int32_t territory,
           const char16_t*, const uint8_t*, const uint8_t* key, uint32_t language) {
            N().calls.push_back("changeMap" + Words({gameType, mission, district, territory, key[0],
                                                     int32_t(language)}));
        },
        [] { N().calls.push_back("changeMapDefault"); },
        [](uint32_t type) { N().calls.push_back("cancel" + Words({type})); },
        [] { N().calls.push_back("disconnect"); },
        gm_test::SentValues,
        [](float seconds, EventHandler handler, uint32_t) {
            EXPECT_EQ(seconds, 60.0f);
            // Kept, not run: a test can call the handler itself instead of waiting 60 seconds.
            N().timer = handler;
            ++N().timers;
        },
        [](EventHandler, uint32_t) { ++N().timerKills; },
        [](uint32_t id, EventHandler, int32_t) { N().calls.push_back("handlerAdd" + Words({id})); },
        [](uint32_t id, EventHandler) { N().calls.push_back("handlerRemove" + Words({id})); },
    };
    return calls;
}

} // namespace ms_test

class MsCliTest : public CGameMsgTest {
protected:
    void SetUp() override {
        // The record is a static that outlives each test, so it is cleared before anything can
        // write to it.
        ms_test::N() = ms_test::Net();
#if defined(_WIN32)
        uint32_t error = 0;
        m_archive = ArchiveOpen(m_folder.Path(u"Kv.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                                &error, nullptr);
        ASSERT_TRUE(m_archive);
        ArchiveSetDefault(m_archive);
#endif
        // The match messages are coded texts: the harness starts the text module.
        StartModule({PROP_SLOT_MISSION_CLI, MissionCliContextCreate, MissionCliContextDestroy,
                     ms_test::MS_TEST_CHANNEL, MissionMsgGetRecvDefs, ms_test::RecordProc,
                     0x10000000, 0x10000110});
        TimeSetRealTime(0x12345678, 0x01d00000, 1000);
        MissionCliTestSetNetCalls(&ms_test::Calls());
        // Static because it is installed by address and has to outlive SetUp. Preferences from
        // index 12 on read as 0.
        static const MissionCliUpperCalls upper = {
            [] { ++ms_test::N().charResets; },
            [](uint32_t pref) { return pref < 12 ? ms_test::N().prefs[pref] : 0u; },
            nullptr,
        };
        MissionCliInstallUpperCalls(&upper);
    }

    // The call tables go first, then the module, and on Windows the archive last, since it is the
    // default archive while the module runs. The wait lets the pending file bytes reach 0 before
    // the members, and with them the folder, are destroyed.
    void TearDown() override {
        MissionCliInstallUpperCalls(nullptr);
        MissionCliTestSetNetCalls(nullptr);
        CGameMsgTest::TearDown();
#if defined(_WIN32)
        HandleClose(m_archive);
        EXPECT_TRUE(IoTestWaitFor([&] { return ExeFileGetPendingBytes() == 0; }));
#endif
    }

    // An application event of the client API, as the event loop hands it over.
    template <class T> void Post(uint32_t code, const T& record) {
        // Header and record must lie in one block. hdr counts the record alone while info.bytes
        // counts both: an 8-byte record gives 8 and sizeof(EventAppHdr) + 8. T must be plain data
        // because it is copied as bytes, and the buffer lasts just for this call.
        std::vector<uint8_t> buffer(sizeof(EventAppHdr) + sizeof(T));
        const EventAppHdr hdr = {code, 0, uint32_t(sizeof(T))};
        std::memcpy(buffer.data(), &hdr, sizeof(hdr));
        std::memcpy(buffer.data() + sizeof(hdr), &record, sizeof(T));
        EventInfo info = {};
        info.id = EVENT_APP;
        info.bytes = uint32_t(buffer.size());
        MissionCliOnGameConnEvent(&info, buffer.data());
    }

    MissionCliContext* Context() {
        return IMsCliGet();
    }

#if defined(_WIN32)
    CIoTestFolder m_folder{"mission"};
    HArchive m_archive = nullptr;
#endif
};
