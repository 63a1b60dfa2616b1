// The character client's tests: a fresh interactive per-thread context with the agent
// layer over the map's stand-in, the frame system without a device and a frame that
// copies every broadcast of the character client during the call, and the neighbours'
// stand-ins emptied.
#pragma once

#include "Engine/Agent/AgInt.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Text/Text.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/MdlPreload.h"
#include "Kv/AgentView/AvApi.h"
#include "Kv/AgentView/AvSnd.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Comm/CommCli.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Party/Cli/PyCliApi.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "support/LogCapture.h"
#include "support/Map/MapStandIn.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Os/Win32/IoTestUtil.h"
#include "Base/Rtl/Exe/ExeFileInt.h"
#endif

#include <cstdint>
#include <string>
#include <vector>

namespace char_test {

struct Broadcast {
    uint32_t id;
    std::vector<uint32_t> words; // the payload's first word, when it has one
    bool operator==(const Broadcast& other) const {
        return id == other.id && words == other.words;
    }
};

inline std::vector<Broadcast>& Received() {
    static std::vector<Broadcast> received;
    return received;
}

// Payloads of these codes are one 32-bit word (the first is kept); the map's has none.
inline int RecordProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId >= UI_MSG) {
        Broadcast broadcast = {hdr->msgId, {}};
        if (hdr->msgId == 0x10000021) // the player id is the data pointer
            broadcast.words.push_back(uint32_t(reinterpret_cast<uintptr_t>(param)));
        else if (param)
            broadcast.words.push_back(*static_cast<const uint32_t*>(param));
        Received().push_back(broadcast);
    }
    return FrameDefProc(hdr, param, result);
}

// Runs both worlds forward as the server's ticks would, a tick at least every second:
// without ticks the agent layer's rate control slows and then stops the client's clock.
inline void ServerTicks(uint32_t ms) {
    AgentContext* context = AgentContextGet();
    while (ms) {
        const uint32_t slice = ms < 1000 ? ms : 1000;
        context->world[WORLD_SYNC].timerQueue.Advance(slice);
        context->lagAccumMs = 0;
        context->lagMs = 0;
        AgentUpdate(slice);
        ms -= slice;
    }
}

// Model preloads stay pending: the tests see which files were asked for, and no model
// is built without a graphics core.
inline bool PreloadNeverReady(HFile) {
    return false;
}

inline std::u16string U16(const char16_t* text) {
    return text ? std::u16string(text) : std::u16string(u"(null)");
}

} // namespace char_test

class CharCliTest : public ::testing::Test {
protected:
    static constexpr uint32_t OWN_PLAYER = 7;
    static constexpr uint32_t OWN_TEAM = 0x100;

    void SetUp() override {
        TextStartup(); // the coded names and notices use the text context
        // Start-up registers the slots; the context's end then frees them.
        AgentContextRegister();
        PropRegisterCreateProc(PROP_SLOT_CHAR_CLI, CharCliContextCreate);
        PropRegisterDestroyProc(PROP_SLOT_CHAR_CLI, CharCliContextDestroy);
#if defined(_WIN32)
        // The model preloads ask the default archive; it is set before the context.
        uint32_t error = 0;
        m_archive = ArchiveOpen(m_folder.Path(u"Kv.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                                &error, nullptr);
        ASSERT_TRUE(m_archive);
        ArchiveSetDefault(m_archive);
#endif
        IMdlPreloadSetReadyCheck(char_test::PreloadNeverReady);
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
        // Event stamps and the message layer read the context's clock.
        TimeSetRealTime(0x12345678, 0x01d00000, 1000);
        MapStandInCreate({0, 0, 4096, 4096});
        const float rect[4] = {0, 0, 4096, 4096};
        ASSERT_TRUE(AgentSetWorldRect(rect));
        // The agent views' own art is not in the test archive: plain textures, no reads.
        AvSetTextureLoader([](uint32_t, uint32_t) { return GrTextureCreateColor(0xFFFFFFFF); });
        AvInitialize();
        FrameInitialize();
        m_frame = FrameCreate(0, 0, 0, char_test::RecordProc, nullptr, nullptr);
        for (uint32_t id : {0x10000008u, uint32_t(CHAR_UI_MSG_AGENT_WITHDRAWN),
                            uint32_t(CHAR_UI_MSG_STAT), uint32_t(CHAR_UI_MSG_MAP_EXPLORED)})
            FrameSubscribe(m_frame, id);
        MissionCliTestReset();
        PartyCliTestReset();
        CommCliTestReset();
        AvTestReset();
        char_test::Received().clear();
        m_log.Take();
    }

    void TearDown() override {
        AvShutdown();
        AvSetTextureLoader(nullptr);
        FrameShutdown();
        FrameIdReleasePending();
        MapStandInDestroy();
        MissionCliTestReset();
        PartyCliTestReset();
        CommCliTestReset();
        AvTestReset();
        ModelPreloadShutdown();
        IMdlPreloadSetReadyCheck(nullptr);
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
#if defined(_WIN32)
        HandleClose(m_archive);
        EXPECT_TRUE(IoTestWaitFor([&] { return ExeFileGetPendingBytes() == 0; }));
#endif
    }

    // A model file in the archive under the id, for the preloads (Windows only: no data
    // archive elsewhere). Whether the preload of the id was asked for.
    void PutModelFile(uint32_t fileId) {
#if defined(_WIN32)
        HFile file = FileOpenArchiveId(m_archive, fileId, 2, FILE_OPEN_WRITE, nullptr);
        ASSERT_TRUE(file);
        FileWrite(file, "RIFF", 4);
        HandleClose(file);
#endif
    }
    static bool Preloaded(uint32_t fileId) {
#if defined(_WIN32)
        return IMdlPreloadIsHeld(fileId);
#else
        return fileId != 0; // nothing is preloaded off Windows
#endif
    }

    static CharCliContext* Ctx() { return CharCliContextGet(); }

    // A character agent of the class at (x, 100) on the team.
    static void MakeChar(AgentId agent, uint32_t classWord, uint32_t team, float x = 100) {
        AgentCreateInfo info = {};
        info.agent = agent;
        info.factoryParam = classWord;
        info.def = KV_AGENTDEF_CHAR;
        info.position = {x, 100, 0, 0};
        info.facing[0] = 1;
        info.maxSpeed = 100;
        info.moveSpeed = 1;
        info.boundingRadius = 10;
        info.teamToken = team;
        info.teamRadius = 5;
        ASSERT_TRUE(AgentCreate(info));
    }
    static CharCliChar* Char(AgentId agent) {
        uint32_t def = 0;
        void* data = nullptr;
        EXPECT_TRUE(AgentGetDef(agent, &def, &data));
        return static_cast<CharCliChar*>(data);
    }
    // The own player (id 7, team 0x100) controlling agent 1.
    static void MakeOwn() {
        MissionCliTestSetPlayerId(OWN_PLAYER);
        Ctx()->playerId = OWN_PLAYER;
        Ctx()->playerTeamToken = OWN_TEAM;
        CharCliPlayerGrow("test", OWN_PLAYER)->agentId = 1;
        MakeChar(1, CHAR_CLASS_PLAYER_BASE + OWN_PLAYER, OWN_TEAM);
    }
    static CharCliMonster* Monster(uint32_t index, uint32_t flags) {
        CharCliMonster* monster = CharCliMonsterGrow("test", index);
        monster->data[CHAR_MONSTER_DATA_FLAGS] = flags;
        return monster;
    }
    static void SetPlayerNames(uint32_t playerId, const char16_t* name, const char16_t* display) {
        CharCliPlayer* player = CharCliPlayerGrow("test", playerId);
        MemFree(player->name);
        MemFree(player->displayName);
        player->name = StrDup(name);
        player->displayName = StrDup(display);
    }

    FrameId m_frame = 0;
    CLogCapture m_log;

private:
#if defined(_WIN32)
    CIoTestFolder m_folder{"char"};
    HArchive m_archive = nullptr;
#endif
    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
};
