// The start-up check of the call tables: a module below another reaches it only through a
// table that start-up installs, and an entry left null does nothing without a word. Once
// the game has started, every required entry is named in the log when it is still null.
#include "Kv/Main/Main.h"

#include "Base/Rtl/Log.h"
#include "Engine/Map/Sound/MapSound.h"
#include "Engine/Model/Model.h"
#include "Engine/Sound/Snd.h"
#include "Kv/AgentView/AvChar.h"
#include "Kv/AgentView/AvSelect.h"
#include "Kv/Char/Cli/ChCliCmd.h"
#include "Kv/Char/Cli/ChCliUpdate.h"
#include "Kv/Cinematic/Cli/CiCliApi.h"
#include "Kv/Comm/CommCli.h"
#include "Kv/Gadget/Cli/GdCliApi.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Mission/Cli/MsCliMan.h"
#include "Kv/Party/Cli/PyCliParty.h"
#include "Kv/Ui/Game/GmCam.h"
#include "Kv/Ui/Account/ActFrLogin.h"
#include "Kv/Ui/UiApi.h"

namespace {

// One row of the check: the two names printed in the log and whether the entry was installed when
// the row was built.
struct MainCheckEntry {
    const char* table;
    const char* entry;
    // Records presence only. An empty lambda, such as the one MainInstallCalls passes for
    // cinematicMode, counts as set.
    bool set;
};

} // namespace

// Reads the tables through their getters and changes none of them, so it can be run again. Some
// rows, such as Ui.pregameProc, are not among the hooks MainInstallCalls sets by name, so the
// result is meaningful only after the whole of start-up, not straight after that call.
uint32_t MainCheckCalls() {
    // The mission and gadget getters return references, so their entries are compared directly.
    // The other tables fetched here come as pointers, which are null-checked in each row below.
    const MissionCliUpperCalls& mission = MissionCliGetUpperCalls();
    const MissionCliCompositeCalls* missionCps = MissionCliGetCompositeCalls();
    const PartyCliUpperCalls* party = PartyCliGetUpperCalls();
    const ItemCliUpperCalls* item = ItemCliGetUpperCalls();
    const CinematicCliViewCalls* cinematic = ICiCliViewCalls();
    const GadgetCliUpperCalls& gadget = GadgetCliGetUpperCalls();
    const ActLoginApi* login = ActLoginGetCalls();
    // The rows are a snapshot taken on entry, and their order is the order of the log lines. For
    // tables held by pointer, the && tests the table first, so a null table is not dereferenced
    // and each of its rows comes out unset: without the party table, its three entries are
    // reported separately and add 3 to the result. The list is kept by hand: a new member in one
    // of these structs is checked only once it has a row here. The two sound tables are judged by
    // a single entry each, compared with the real sound function rather than with null.
    const MainCheckEntry entries[] = {
        {"MissionCliUpperCalls", "charReset", mission.charReset != nullptr},
        {"MissionCliUpperCalls", "prefGetValue", mission.prefGetValue != nullptr},
        {"MissionCliUpperCalls", "setMusicTheme", mission.setMusicTheme != nullptr},
        {"MissionCliCompositeCalls", "enumAllFiles", missionCps && missionCps->enumAllFiles},
        {"MissionCliCompositeCalls", "enumManifestFiles",
         missionCps && missionCps->enumManifestFiles},
        {"PartyCliUpperCalls", "refreshCharacter", party && party->refreshCharacter},
        {"PartyCliUpperCalls", "refreshCharacters", party && party->refreshCharacters},
        {"PartyCliUpperCalls", "playerGetAgent", party && party->playerGetAgent},
        {"ItemCliUpperCalls", "viewRefresh", item && item->viewRefresh},
        {"ItemCliUpperCalls", "compositeRefresh", item && item->compositeRefresh},
        {"ItemCliUpperCalls", "compositeFiles", item && item->compositeFiles},
        {"ItemCliUpperCalls", "viewCreate", item && item->viewCreate},
        {"ItemCliUpperCalls", "viewSetOwner", item && item->viewSetOwner},
        {"ItemCliUpperCalls", "viewRemove", item && item->viewRemove},
        {"ItemCliUpperCalls", "viewHandTo", item && item->viewHandTo},
        {"ItemCliUpperCalls", "agentEffect", item && item->agentEffect},
        {"CinematicCliViewCalls", "valid", cinematic && cinematic->valid},
        {"CinematicCliViewCalls", "position", cinematic && cinematic->position},
        {"CinematicCliViewCalls", "height", cinematic && cinematic->height},
        {"CinematicCliViewCalls", "cinematicMode", cinematic && cinematic->cinematicMode},
        {"CinematicCliViewCalls", "charView", cinematic && cinematic->charView},
        {"CinematicCliViewCalls", "attachVoice", cinematic && cinematic->attachVoice},
        {"CinematicCliViewCalls", "detachVoice", cinematic && cinematic->detachVoice},
        {"GadgetCliUpperCalls", "hasView", gadget.hasView != nullptr},
        {"GadgetCliUpperCalls", "createGadget", gadget.createGadget != nullptr},
        {"GadgetCliUpperCalls", "removeGadget", gadget.removeGadget != nullptr},
        {"GadgetCliUpperCalls", "setActive", gadget.setActive != nullptr},
        {"GadgetCliUpperCalls", "setInactive", gadget.setInactive != nullptr},
        {"GadgetCliUpperCalls", "setTexture", gadget.setTexture != nullptr},
        {"GadgetCliUpperCalls", "setTeamColor", gadget.setTeamColor != nullptr},
        {"GadgetCliUpperCalls", "setExcluded", gadget.setExcluded != nullptr},
        {"GadgetCliUpperCalls", "buildTabard", gadget.buildTabard != nullptr},
        {"GadgetCliUpperCalls", "adjustTexture", gadget.adjustTexture != nullptr},
        {"CommCli", "playerNameProc", CommCliGetPlayerNameProc() != nullptr},
        {"CharCli", "viewProc", CharCliGetViewProc() != nullptr},
        {"CharCli", "lookSummaryProc", CharCliGetLookSummaryProc() != nullptr},
        {"Ui", "pregameProc", UiGetPregameProc() != nullptr},
        {"GmCam", "controllerFactory", GmCamGetControllerFactory() != nullptr},
        {"ActLoginApi", "login", login && login->login},
        {"ActLoginApi", "logout", login && login->logout},
        {"ActLoginApi", "cancel", login && login->cancel},
        {"ActLoginApi", "acceptEula", login && login->acceptEula},
        {"ActLoginApi", "sendMatrixCardAnswer", login && login->sendMatrixCardAnswer},
        {"AvSelect", "sendProc", AvSelectGetSendProc() != nullptr},
        {"AvChar", "geometryProc", AvCharGetGeometryProc() != nullptr},
        {"AvChar", "equipItemProc", AvCharGetEquipItemProc() != nullptr},
        // The map's default table is silent, not null: it counts as installed once it plays.
        {"MapSoundProcs", "play", MapSoundGetProcs().play == SndPlay},
        {"ModelSoundProcs", "play3d", ModelSoundGetProcs().play3d == SndPlay3d},
    };
    uint32_t nulls = 0;
    // The loop does not stop at the first gap, so one run names every entry that is unset.
    for (const MainCheckEntry& e : entries) {
        if (e.set)
            continue;
        // Table and entry are joined with a dot, giving for instance
        // "PartyCliUpperCalls.playerGetAgent", which can be searched for by either name.
        LogMsg(LOG_ERROR, "Start-up: call table entry %s.%s left null", e.table, e.entry);
        ++nulls;
    }
    // The summary appears only when nothing is unset, and at debug level, so a log that leaves out
    // debug lines shows nothing on success. Its total is computed from the array size and follows
    // added or removed rows.
    if (!nulls)
        LogMsg(LOG_DEBUG, "Start-up: all %u call table entries installed",
               uint32_t(sizeof(entries) / sizeof(entries[0])));
    // Zero means every row was set; otherwise the value equals the number of error lines just
    // logged. Nothing is aborted here, so reacting to a non-zero count is left to the caller.
    return nulls;
}
