// The game modules' channel-0 tables, registered by one explicit call of start-up
// before any window opens and before the first connection: static initialisers in
// static libraries are dropped when nothing names their object file, and an id that
// two modules claim must stop the program before it shows anything.
#pragma once

#include "Engine/Agent/Agent.h"
#include "Engine/Agent/AgentMsg.h"
#include "Kv/Account/Cli/AcctCliContext.h"
#include "Kv/Account/Cli/AcctCliMsg.h"
#include "Kv/Char/CharMsg.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Cinematic/Cli/CiCliContext.h"
#include "Kv/Cinematic/Cli/CiCliMsg.h"
#include "Kv/Comm/CommCli.h"
#include "Kv/Comm/CommMsg.h"
#include "Kv/Gadget/Cli/GdCliContext.h"
#include "Kv/Gadget/Cli/GdCliMsg.h"
#include "Kv/Guild/Cli/GuCliContext.h"
#include "Kv/Guild/Cli/GuCliMsg.h"
#include "Kv/Item/Cli/ItCliContext.h"
#include "Kv/Item/Cli/ItCliMsg.h"
#include "Kv/Lang/LangApi.h"
#include "Kv/Mission/Cli/MsCliContext.h"
#include "Kv/Mission/Cli/MsCliMsg.h"
#include "Kv/Party/Cli/PyCliContext.h"
#include "Kv/Party/Cli/PyCliMsg.h"
#include "Kv/Trade/Cli/TrdCliContext.h"
#include "Kv/Trade/Cli/TrdCliMsg.h"

#include "Base/Rtl/Prop.h"

// The client API adds its own game messages when it initialises; the client API's
// destruction removes the whole channel. The modules' context slots are registered
// here too (again on a second call, which changes nothing), before the first context.
// Chat texts name players by number; a number with class bits is no player.
inline const char16_t* MainGameTablesPlayerName(uint32_t playerId) {
    return (playerId & CHAR_CLASS_BASE_MASK) ? nullptr : CharCliPlayerGetName(playerId);
}

inline void MainGameTablesRegister() {
    AgentContextRegister();
    struct Slot {
        unsigned slot;
        PropCreateProc create;
        PropDestroyProc destroy;
    };
    const Slot slots[] = {
        {PROP_SLOT_ACCOUNT_CLI, AccountCliContextCreate, AccountCliContextDestroy},
        {PROP_SLOT_CHAR_CLI, CharCliContextCreate, CharCliContextDestroy},
        {PROP_SLOT_CINEMATIC_CLI, CinematicCliContextCreate, CinematicCliContextDestroy},
        {PROP_SLOT_GADGET_CLI, GadgetCliContextCreate, GadgetCliContextDestroy},
        {PROP_SLOT_GUILD_CLI, GuildCliContextCreate, GuildCliContextDestroy},
        {PROP_SLOT_ITEM_CLI, ItemCliContextCreate, ItemCliContextDestroy},
        {PROP_SLOT_MISSION_CLI, MissionCliContextCreate, MissionCliContextDestroy},
        {PROP_SLOT_PARTY_CLI, PartyCliContextCreate, PartyCliContextDestroy},
        {PROP_SLOT_TRADE_CLI, TradeCliContextCreate, TradeCliContextDestroy},
    };
    for (const Slot& slot : slots) {
        PropRegisterCreateProc(slot.slot, slot.create);
        PropRegisterDestroyProc(slot.slot, slot.destroy);
    }
    LangStartup();
    TradeMsgTablesRegister();
    AgentMsgTablesRegister();
    AccountMsgTablesRegister();
    CharMsgTablesRegister();
    CinematicMsgTablesRegister();
    CommMsgTablesRegister();
    ItemMsgTablesRegister();
    MissionMsgTablesRegister();
    PartyMsgTablesRegister();
    GuildMsgTablesRegister();
    GadgetMsgTablesRegister();
    CommCliSetPlayerNameProc(MainGameTablesPlayerName);
}
