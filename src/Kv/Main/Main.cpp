// Client start-up and shut-down. The engine's registrations come first; the shell's
// own steps (Windows) end in the interactive context or in EventQuit, which with no
// context left signals shut-down.
#include "Kv/Main/Main.h"

#include "Engine/Event/EvtApi.h"

#include "Engine/Gr/GrStartup.h"
#include "Engine/Gr/Img/ImgJpeg.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Engine/Map/Sound/MapSound.h"
#include "Engine/Model/Model.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/Text.h"
#include "Kv/AgentView/AvApi.h"
#include "Kv/AgentView/AvGadget.h"
#include "Kv/AgentView/AvMusic.h"
#include "Kv/AgentView/AvRefresh.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliUpdate.h"
#include "Kv/Cinematic/Cli/CiCliApi.h"
#include "Kv/Composite/CpsApi.h"
#include "Kv/Gadget/Cli/GdCliApi.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Main/MainGameTables.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Mission/Cli/MsCliMan.h"
#include "Kv/Net/Cli/KcApi.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Net/Cli/KcApiAcct.h"
#include "Kv/Party/Cli/PyCliParty.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Game/GmCamCtl.h"
#include "Kv/Ui/Game/Map/GmMapCtlLocationTag.h"
#include "Kv/Ui/Account/ActFrLogin.h"

#if defined(_WIN32)
#include "Engine/Gr/Dx9/Win32/Dx9Ddi.h"
#include "Engine/Gr/GrDdiSend.h"
#include "Engine/Gr/Gles3/GlDdi.h"
#endif

void MainInstallCalls() {
    // The map sits below the sound system: its sources, fireworks and listener reach it here.
    static const MapSoundProcs s_mainMapSound = {SndPlay,     SndStop,        SndSetSoundVolume,
                                                 SndStopAll,  SndSetListener, SndUpdate};
    MapSoundSetProcs(&s_mainMapSound);
    // So are the models: their sound paths and sequence events.
    static const ModelSoundProcs s_mainModelSound = {SndPlay3d, SndSetScriptValue,
                                                     SndSetSoundPosition};
    ModelSoundSetProcs(&s_mainModelSound);
    CommCliSetPlayerNameProc(MainGameTablesPlayerName);
    // The character client tells the agent views of equipment, bars, flags and events.
    CharCliSetViewProc(MainCharViewCall);
    // The mission client sits below the character client and the preferences.
    static const MissionCliUpperCalls s_mainMissionUpper = {CharCliReset, PrefGetValue, AvMusicCue};
    MissionCliInstallUpperCalls(&s_mainMissionUpper);
    // Its manifests name composites, whose files the composite models know.
    static const MissionCliCompositeCalls s_mainMissionComposite = {CompositeEnumAllFiles,
                                                                    CompositeEnumManifestFiles};
    MissionCliInstallCompositeCalls(&s_mainMissionComposite);
    // So is the party client, below the agent views.
    static const PartyCliUpperCalls s_mainPartyUpper = {AvRefreshCharacter, AvRefreshCharacters,
                                                        CharCliPlayerGetAgent};
    PartyCliInstallUpperCalls(&s_mainPartyUpper);
    // The item client tells the item views and the composites of a changed item and drives
    // the views of item agents: a handed-over item goes to its taker's view (or away).
    static const ItemCliUpperCalls s_mainItemUpper = {AvItemReload,
                                                      CompositeRefreshItem,
                                                      [](uint32_t fileId, TArray<uint32_t>* files) {
                                                          CompositeEnumManifestFiles(1, &fileId,
                                                                                     files);
                                                      },
                                                      AvCreateItem,
                                                      AvItemSetOwner,
                                                      AvRemoveItem,
                                                      AvItemPickUp,
                                                      AvAgentItemEffect};
    ItemCliInstallUpperCalls(&s_mainItemUpper);
    // Cut-scenes read the characters' places through the agent views. Cinematic mode, the
    // voices and the character-view statements other than the offset animation have no
    // agent-view operation yet: they pass.
    static const CinematicCliViewCalls s_mainCinematicView = {
        AvValidate,
        AvGetPosition,
        AvGetHeight,
        [](bool) {},
        [](uint32_t agent, uint32_t statement, uint32_t animation, uint32_t offset) {
            if (statement == 52)
                AvCharAnimateOffset(agent, animation, offset);
        },
        [](uint32_t, HandleRec*) {},
        [](uint32_t) {}};
    CinematicCliInstallViewCalls(&s_mainCinematicView);
    // The gadget client drives the gadget views.
    static const GadgetCliUpperCalls s_mainGadgetUpper = {
        [](uint32_t agent) { return AvGadgetViewFind(agent) != nullptr; },
        AvCreateGadget, AvRemoveGadget, AvGadgetSetActive, AvGadgetSetInactive,
        AvGadgetSetTexture, AvGadgetSetTeamColor, AvGadgetSetExcluded,
        [](HandleRec* texture, const GuildCliTabard* tabard, uint32_t teamColorId) {
            AvGadgetGetCalls().buildTabard(texture, tabard, teamColorId);
        },
        [](HandleRec* texture, const ConstColorShift& shift) {
            AvGadgetGetCalls().adjustTexture(texture, shift);
        }};
    GadgetCliInstallUpperCalls(&s_mainGadgetUpper);
    // The game camera builds its controllers here.
    GmCamSetControllerFactory(GmCamCtlCreate);
    // The login screens ask the auth server through the client API.
    static const ActLoginApi s_mainActLogin = {KcApiLogin, KcApiLogout, KcApiCancel,
                                               KcApiAcceptEula, KcApiSendAuthCode};
    ActLoginInstallCalls(&s_mainActLogin);
    // The world map's tag lists that a missed class shutdown leaves are closed at exit.
    GmMapTagStartup();
}

void MainStartup() {
    ImgStartup();
    GrStartup();
#if defined(_WIN32)
    // The core sits below the back ends: it learns their entries here.
    IGrDdiSetEntry(DDI_INTERFACE_DX9, Dx9DdiExecute);
    IGrDdiSetEntry(DDI_INTERFACE_GLES, GlDdiExecute);
#endif
    TextStartup();
    MainGameTablesRegister();
    MainInstallCalls();
#if defined(_WIN32)
    MainStartupRun();
#else
    EventQuit();
#endif
}

void MainShutdown() {
#if defined(_WIN32)
    MainShutdownRun();
#endif
    // GDI+ goes only when the JPEG writer started it.
    ImgJpegShutdown();
}
