// The game modules' channel-0 tables, registered by one explicit call of start-up
// before any window opens and before the first connection: static initialisers in
// static libraries are dropped when nothing names their object file, and an id that
// two modules claim must stop the program before it shows anything.
#pragma once

#include "Engine/Agent/Agent.h"
#include "Engine/Agent/AgentMsg.h"
#include "Kv/Account/Cli/AcctCliMsg.h"
#include "Kv/Char/CharMsg.h"
#include "Kv/Cinematic/Cli/CiCliMsg.h"
#include "Kv/Comm/CommMsg.h"
#include "Kv/Gadget/Cli/GdCliMsg.h"
#include "Kv/Guild/Cli/GuCliMsg.h"
#include "Kv/Item/Cli/ItCliMsg.h"
#include "Kv/Lang/LangApi.h"
#include "Kv/Mission/Cli/MsCliMsg.h"
#include "Kv/Party/Cli/PyCliMsg.h"
#include "Kv/Trade/Cli/TrdCliMsg.h"

// The client API adds its own game messages when it initialises; the client API's
// destruction removes the whole channel. The modules' context slots are registered
// here too (again on a second call, which changes nothing), before the first context.
inline void MainGameTablesRegister() {
    AgentContextRegister();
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
}
