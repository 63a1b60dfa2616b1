// The game view on the UI kit: the client modules' contexts it reads, the UI context, the
// window preferences and the mission client's map and observer state, all put back
// after each test.
#pragma once

#include "Kv/Ui/UiKit/UiKit.h"

#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Chat/CtChatEdit.h"
#include "Kv/Cinematic/Cli/CiCliContext.h"
#include "Kv/Guild/Cli/GuCliContext.h"
#include "Kv/Item/Cli/ItCliContext.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Party/Cli/PyCliContext.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Game/Controls/GmDollNoComposite.h"
#include "Kv/Ui/Game/GmStandIn.h"
#include "Kv/Ui/Game/GmView.h"
#include "Kv/Ui/UiContext.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/FrameApi.h"

class GmViewTestBase : public UiKitTest {
protected:
    void SetUp() override {
        AgentContextRegister();
        const struct {
            uint32_t slot;
            void* (*create)();
            void (*destroy)(void*);
        } slots[] = {
            {PROP_SLOT_CHAR_CLI, CharCliContextCreate, CharCliContextDestroy},
            {PROP_SLOT_CINEMATIC_CLI, CinematicCliContextCreate, CinematicCliContextDestroy},
            {PROP_SLOT_GUILD_CLI, GuildCliContextCreate, GuildCliContextDestroy},
            {PROP_SLOT_ITEM_CLI, ItemCliContextCreate, ItemCliContextDestroy},
            {PROP_SLOT_PARTY_CLI, PartyCliContextCreate, PartyCliContextDestroy},
        };
        for (const auto& slot : slots) {
            PropRegisterCreateProc(slot.slot, slot.create);
            PropRegisterDestroyProc(slot.slot, slot.destroy);
        }
        UiKitTest::SetUp();
        ChatEditStart(); // the chat's start, as the program's comes before any game view
        UiContextCreate();
        for (uint32_t pref = 0; pref < PREF_WINDOWS; ++pref)
            PrefResetWindow(pref);
        MissionCliTestSetMap(0);
        MissionCliTestSetObserver(false);
        // The windows' dolls get no composite: the test archive has no character art.
        GmDollTestSetCalls(GmDollTestNoComposite());
    }
    void TearDown() override {
        if (FrameIsValid(m_view))
            FrameDestroy(m_view);
        UiContextDestroy();
        GmDollTestSetCalls(nullptr);
        ChatEditReset();
        GmStandInTestReset();
        Restore();
        for (uint32_t pref = 0; pref < PREF_WINDOWS; ++pref)
            PrefResetWindow(pref);
        MissionCliTestSetObserver(false);
        MissionCliTestSetMap(0);
        UiKitTest::TearDown();
    }
    // What a suite set up beyond this, put back once the view and the contexts are gone.
    virtual void Restore() {}
    FrameId View(uint32_t connect = 0) {
        m_view =
            FrameCreate(m_parent, FRAME_STYLE_FILL_PARENT, 6, GmViewFrameProc, &connect, nullptr);
        return m_view;
    }
    FrameId m_view = 0;
};
