/*
 * Opens, closes, places and feeds the floating game windows from a table whose row index is the
 * dialog id and also fixes the child code under the view. UI messages enter through
 * GmViewDialogOnUiMessage, and notices from the windows through GmViewDialogOnNotify.
 * GmViewDialogShow does the common work of creating, activating, rebuilding or destroying a
 * window; vendors, commanders and party windows add their own choice of row or frame around it.
 * Open windows are found through the frame tree by code, so the only state kept here is the last
 * NPC owner and the count of spawned party windows.
 */
#include "Kv/Ui/Game/GmViewDialog.h"

#include "Kv/AgentView/AvApi.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Char/Cli/ChCliProgress.h"
#include "Kv/Const/ConstKey.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Mission/Cli/MsCliTeam.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Game/Friend/GmFriends.h"
#include "Kv/Ui/Game/Deck/GmDeck.h"
#include "Kv/Ui/Game/Feat/FeatBoard.h"
#include "Kv/Ui/Game/GmContext.h"
#include "Kv/Ui/Game/GmAnnouncement.h"
#include "Kv/Ui/Game/GmHelpGuide.h"
#include "Kv/Ui/Game/GmStandIn.h"
#include "Kv/Ui/Game/GmView.h"
#include "Kv/Ui/Game/Hud/GmAgentCommander.h"
#include "Kv/Ui/Game/Hud/GmPetCommander.h"
#include "Kv/Ui/Game/Mission/GmSelectMission.h"
#include "Kv/Ui/Game/Style/GmDyeWnd.h"
#include "Kv/Ui/Game/Style/GmMercenaryWnd.h"
#include "Kv/Ui/Game/Npc/GmNpc.h"
#include "Kv/Ui/Game/Style/GmStylist.h"
#include "Kv/Ui/Game/Trade/GmSkill.h"
#include "Kv/Ui/Game/Trade/GmTrade.h"
#include "Kv/Ui/Game/Trade/GmVote.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameInput.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Text/Text.h"

namespace {

// Windows whose own modules are not built yet are empty stand-in dialogs (the procedure
// each will be is named beside it).
const FloatingDialog s_floatingDialogs[GM_DIALOGS] = {
    {GmAgentCommanderFrameProc, u"AgentCommander0", 0x63, 0x20, 0x1, 100298, 220, 17,
     51},
    {GmAgentCommanderFrameProc, u"AgentCommander1", 0x63, 0x20, 0x1, 100298, 221, 17,
     52},
    {GmAgentCommanderFrameProc, u"AgentCommander2", 0x63, 0x20, 0x1, 100298, 222, 17,
     53},
    {GmAgentCommanderFrameProc, u"AgentCommander3", 0x63, 0x20, 0x1, 100298, 294, 17,
     94},
    {GmAgentCommanderFrameProc, u"AgentCommander4", 0x63, 0x20, 0x1, 100298, 295, 17,
     95},
    {GmAgentCommanderFrameProc, u"AgentCommander5", 0x63, 0x20, 0x1, 100298, 296, 17,
     96},
    {GmAgentCommanderFrameProc, u"AgentCommander6", 0x63, 0x20, 0x1, 100298, 297, 17,
     97},
    {GmAnnouncementFrameProc, u"Announcement", 0x59, 0x20, 0x0, 823, 298, 17, 102},
    {AttribFrameProc, u"Attributes", 0x59, 0x20, 0x1, 706, 138, 1, 54},
    {AtnMainFrameProc, u"AutoTourn", 0x59, 0x20, 0x0, 100298, 298, 17, 55},
    {GmDeckBuilderFrameProc, u"DeckBuilder", 0x59, 0x20, 0x1, 100298, 143, 2, 56},
    {GmDyeFrameProc, u"Dye", 0x59, 0x20, 0x0, 56399, 298, 17, 57},
    {FeatBoardFrameProc, u"FeatBoard", 0x59, 0x20, 0x0, 100298, 298, 17, 102},
    {GmFriendsListFrameProc, u"Friends", 0x59, 0x20, 0x1, 1343, 185, 4, 58},
    {GuildFrameProc, u"Guild", 0x59, 0x20, 0x1, 1344, 186, 5, 59},
    {GmHairStyleFrameProc, u"HairStyle", 0x41, 0x20, 0x0, 84433, 298, 17, 60},
    {GmHelpGuideFrameProc, u"HelpGuide", 0x59, 0x20, 0x1, 69097, 228, 6, 61},
    {InvFrameProc, u"Inventory", 0x41, 0x20, 0x1, 100298, 139, 7, 62},
    {InvAccountFrameProc, u"InvAccount", 0x41, 0x20, 0x0, 795, 298, 17, 63},
    {InvAggregateFrameProc, u"InvAggregate", 0x59, 0x20, 0x1, 843, 184, 0, 64},
    {InvAuxFrameProc, u"InvAuxiliary", 0x41, 0x0, 0x20, 802, 298, 17, 65},
    {InvEquipSetFrameProc, u"InvEquipSet", 0x41, 0x20, 0x0, 1161, 298, 17, 102},
    {InvUpgradeFrameProc, u"InvUpgrade", 0x41, 0x30, 0x0, 39909, 298, 17, 91},
    {GmMapWindowFrameProc, u"MapWindow", 0x59, 0x20, 0x1, 100298, 182, 9, 66},
    {GmMercenaryRosterFrameProc, u"MercenaryRoster", 0x41, 0x20, 0x0, 93655, 298, 17, 102},
    {GmNpcFrameProc, u"NPCInteract", 0x1, 0x20, 0x0, 100298, 298, 17, 102},
    {ObGameSelectFrameProc, u"ObserveSelect", 0x59, 0x20, 0x1, 827, 194, 10, 68},
    {PtBattleGuideFrameProc, u"PartyBattle", 0x59, 0x20, 0x0, 100298, 298, 17, 71},
    {PtMinionRosterFrameProc, u"PartyMinions", 0x59, 0x20, 0x3, 88052, 253, 17, 93},
    {PtSearchFrameProc, u"PartySearch", 0x59, 0x20, 0x1, 52266, 191, 14, 73},
    {GmPetCommanderFrameProc, u"PetCommanderPlayer", 0x63, 0x20, 0x0, 100298, 223, 17,
     74},
    {GmPetCommanderFrameProc, u"PetCommanderHero0", 0x63, 0x20, 0x0, 100298, 224, 17,
     75},
    {GmPetCommanderFrameProc, u"PetCommanderHero1", 0x63, 0x20, 0x0, 100298, 225, 17,
     76},
    {GmPetCommanderFrameProc, u"PetCommanderHero2", 0x63, 0x20, 0x0, 100298, 226, 17,
     77},
    {GmPetCommanderFrameProc, u"PetCommanderHero3", 0x63, 0x20, 0x0, 100298, 254, 17,
     98},
    {GmPetCommanderFrameProc, u"PetCommanderHero4", 0x63, 0x20, 0x0, 100298, 255, 17,
     99},
    {GmPetCommanderFrameProc, u"PetCommanderHero5", 0x63, 0x20, 0x0, 100298, 256, 17,
     100},
    {GmPetCommanderFrameProc, u"PetCommanderHero6", 0x63, 0x20, 0x0, 100298, 257, 17,
     101},
    {PvpItemCreateFrameProc, u"PvpItemCreate", 0x59, 0x20, 0x0, 50515, 218, 17, 78},
    {QuestLogFrameProc, u"Quest", 0x59, 0x20, 0x1, 1116, 142, 15, 79},
    {InvSalvageFrameProc, u"Salvage", 0x41, 0x30, 0x0, 38526, 298, 17, 80},
    {ScoreChartTopFrameProc, u"ScoreChart", 0x59, 0x20, 0x1, 1151, 189, 16, 81},
    {GmSelectMissionFrameProc, u"SelectMission", 0x59, 0x20, 0x0, 836, 298, 17, 83},
    {GmSkCaptureFrameProc, u"DlgSkillCapture", 0x59, 0x20, 0x0, 860, 298, 17, 102},
    {GmSkPlaceFrameProc, u"DlgSkillPlace", 0x1, 0x20, 0x0, 100298, 298, 17, 102},
    {GmSkTomeFrameProc, u"SkillTome", 0x59, 0x20, 0x0, 100298, 298, 17, 84},
    {TemplatesCodeFrameProc, u"TempltCodeEquip", 0x41, 0x20, 0x0, 50525, 209, 17, 102},
    {TemplatesCodeFrameProc, u"TempltCodeSkill", 0x41, 0x20, 0x0, 50526, 210, 17, 102},
    {TemplatesLoadFrameProc, u"TempltLoadEquip", 0x59, 0x20, 0x0, 50525, 209, 17, 85},
    {TemplatesLoadFrameProc, u"TempltLoadSkill", 0x59, 0x20, 0x0, 50526, 210, 17, 85},
    {TemplatesManageFrameProc, u"TempltManage", 0x59, 0x20, 0x0, 54203, 211, 17, 87},
    {TemplatesSaveFrameProc, u"TempltSaveEquip", 0x59, 0x20, 0x0, 50530, 212, 17, 88},
    {TemplatesSaveFrameProc, u"TempltSaveSkill", 0x59, 0x20, 0x0, 50531, 213, 17, 89},
    {GmTradeFrameProc, u"DlgTrade", 0x41, 0x20, 0x0, 100298, 298, 17, 90},
    {VnFrameProc, u"Vendor", 0x59, 0x20, 0x0, 100298, 298, 17, 102},
    {VnFrameProc, u"NPCInteract", 0x41, 0x20, 0x0, 100298, 298, 17, 102},
    {GmVoteFrameProc, u"Vote", 0x0, 0x30, 0x0, 100298, 298, 17, 102},
};
// The row order is part of the contract: a row's index is its dialog id, and its child code is 19
// plus that index. The 57 rows take codes 19 to 75, and 76 already belongs to the effects widget,
// so another row needs the view's child codes moved as well. Inserting a row also shifts the
// template indices listed below.
static_assert(sizeof(s_floatingDialogs) / sizeof(s_floatingDialogs[0]) == GM_DIALOGS);

// Template dialog kinds 0..6.
constexpr uint32_t s_gmDialogTemplates[GM_DIALOG_TEMPLATE_KINDS] = {46, 47, 48, 49, 50, 51, 52};

// These codes are private to each window procedure, so one number has several meanings. Message 71
// hands an agent to a hero commander, asks a pet commander about its pet, gives a vendor its data
// and passes an inventory notice on.
constexpr uint32_t GM_DIALOG_MSG_SET = FRAME_MSG_EX; // 71
constexpr uint32_t GM_DIALOG_MSG_72 = FRAME_MSG_EX + 1;
constexpr uint32_t GM_DIALOG_MSG_73 = FRAME_MSG_EX + 2;
constexpr uint32_t GM_DIALOG_MSG_74 = FRAME_MSG_EX + 3;
constexpr uint32_t GM_DIALOG_NOTIFY_CLOSE = 1;
constexpr uint32_t GM_DIALOG_VENDOR_KIND_NPC = 6;
constexpr uint32_t GM_DIALOG_DLG_BIG = 4; // UiCtlDlgProc's class flag of the big vendor
constexpr uint32_t GM_DIALOG_TEXT_UNKNOWN = 3;
constexpr uint32_t GM_DIALOG_STYLE_PARTY = FRAME_STYLE_POPUP;

// The UI messages the dialogs answer to; each carries its data.
constexpr uint32_t s_gmDialogMessages[] = {
    UI_MSG_NPC_SKILL_PLACE,       UI_MSG_NPC_INTERACT,         UI_MSG_VENDOR_OPEN,
    UI_MSG_DIALOG_PLACED,         UI_MSG_HERO_COMMANDER_CLOSE, UI_MSG_HERO_COMMANDER_OPEN,
    UI_MSG_HERO_COMMANDER_TOGGLE, UI_MSG_PET_COMMANDER_CLOSE,  UI_MSG_PET_COMMANDER_OPEN,
    UI_MSG_PET_COMMANDER_TOGGLE,  UI_MSG_TEMPLATE_CLOSE,       UI_MSG_TEMPLATE_IS_OPEN,
    UI_MSG_TEMPLATE_LOAD,         UI_MSG_TEMPLATE_MANAGE,      UI_MSG_TEMPLATE_SAVE,
    UI_MSG_TEMPLATE_CODE,         UI_MSG_NOTICE_6D};

struct GmDialogState {
    AgentId owner; // the NPC whose dialog was opened last
    // Goes up when a spawned party window is created and down when one sends notice 6 while
    // observing. It is compared with the team count to decide whether another window may open, so
    // it has to follow the real windows.
    uint32_t spawnedParties;
};
GmDialogState s_gmDialog = {};

int32_t IGmDialogCode(uint32_t dialog) {
    return GM_VIEW_CHILD_DIALOG_FIRST + int32_t(dialog);
}

const void* IGmDialogWord(uintptr_t word) {
    return reinterpret_cast<const void*>(word);
}

// Only the first key bound to the command is shown. With no command or no bound key the frame's
// present hotkey text is left alone.
void IGmDialogSetHotkeyText(FrameId frame, uint32_t command) {
    if (command == GM_DIALOG_NO_COMMAND)
        return;
    uint32_t index = 0, key = 0;
    if (FrameKeyMapEnum(command, &index, &key))
        FrameSetHotkeyText(frame, ConstKeyGetName(key));
}

bool IGmDialogIsBig(uint32_t kind) {
    return kind == 8 || kind == 9;
}

// Every spawned party window.
template <class F> void IGmDialogForSpawned(FrameId view, F&& f) {
    // Spawned party windows share one child code, so a lookup by code cannot tell them apart and
    // the children are walked instead. The next child is fetched before the callback runs, so the
    // walk does not depend on the current child afterwards. Windows already being destroyed are
    // skipped.
    for (FrameId child = FrameGetRelative(view, FRAME_RELATION_FIRST, 0); child;) {
        const FrameId next = FrameGetRelative(view, FRAME_RELATION_NEXT, child);
        if (FrameGetChildCode(child) == GM_VIEW_CHILD_PARTY_SPAWNED && !FrameIsDestroying(child))
            f(child);
        child = next;
    }
}

const HeroActivated* IGmDialogFindHero(uint32_t hero) {
    // The index is the enumeration's cursor and has to start at 0 for each search. Null means the
    // hero is not activated.
    uint32_t index = 0;
    while (const HeroActivated* activated = CharCliHeroEnumActivated(&index))
        if (activated->hero == hero)
            return activated;
    return nullptr;
}

const GmHeroCommander* IGmDialogFindCommander(uint32_t hero) {
    for (const GmHeroCommander& commander : GmContextGet()->heroCommanders)
        if (commander.heroId == hero)
            return &commander;
    return nullptr;
}

void IGmDialogOpenCommander(FrameId view, const GmHeroCommander* commander, uint32_t hero) {
    ASSERT_MSG(commander->slotIndex < GM_DIALOG_AGENT_COMMANDERS,
               "commander->slotIndex < DLG_AGENT_COMMANDERS");
    const HeroActivated* heroData = IGmDialogFindHero(hero);
    // The slot is checked again after the assertion, because it is used directly as the dialog
    // row: slot 2 opens row 2, the third agent commander. A hero without an agent has nothing to
    // show, so no window is opened for it.
    if (commander->slotIndex >= GM_DIALOG_AGENT_COMMANDERS || !heroData || !heroData->agent) {
        LogMsg(LOG_ERROR, "GmView: hero %u has no commander slot or agent", hero);
        return;
    }
    // With a null create parameter an open commander is brought forward and not rebuilt. The agent
    // therefore goes in a separate message, which reaches a new and an old window alike.
    if (FrameId dialog = GmViewDialogShow(view, commander->slotIndex, true, nullptr))
        FrameSendMessage(dialog, GM_DIALOG_MSG_SET, IGmDialogWord(heroData->agent), nullptr);
}

// The commander rows take the hero id as the message's first word.
void IGmDialogHeroCommander(FrameId view, uint32_t msg, uint32_t hero) {
    const GmHeroCommander* commander = IGmDialogFindCommander(hero);
    if (!commander) {
        // A toggle for a hero without a commander is quietly ignored, while an explicit open or
        // close for one is logged as an error.
        if (msg != UI_MSG_HERO_COMMANDER_TOGGLE)
            LogMsg(LOG_ERROR, "GmView: hero %u has no commander", hero);
        return;
    }
    if (commander->slotIndex >= GM_DIALOG_AGENT_COMMANDERS) {
        LogMsg(LOG_ERROR, "GmView: commander slot %u of hero %u", commander->slotIndex, hero);
        return;
    }
    FrameId open = GmViewDialogGetFrame(view, commander->slotIndex);
    // A toggle closes the window when it is open and otherwise falls through to the open path. A
    // close with no window open does nothing.
    if (msg == UI_MSG_HERO_COMMANDER_CLOSE || (msg == UI_MSG_HERO_COMMANDER_TOGGLE && open)) {
        if (open)
            FrameClose(open);
        return;
    }
    IGmDialogOpenCommander(view, commander, hero);
}

// The pet's commander row: the player's own pet, else the owning hero's slot.
bool IGmDialogPetRow(AgentId pet, uint32_t* row) {
    // The row is written only when true is returned, so callers must test the result before using
    // it. A pet without a record and an owner without a commander slot are logged and give false.
    PetRecord record = {};
    if (!CharCliPetGetData(pet, &record)) {
        LogMsg(LOG_ERROR, "GmView: pet %u has no record", pet);
        return false;
    }
    if (record.owner == CharCliAgentGetControlled()) {
        *row = GM_DIALOG_PET_PLAYER;
        return true;
    }
    uint32_t index = 0;
    while (const HeroActivated* hero = CharCliHeroEnumActivated(&index)) {
        if (hero->agent != record.owner)
            continue;
        const GmHeroCommander* commander = IGmDialogFindCommander(hero->hero);
        // The owner has been found by now, so without a usable slot the search stops and the error
        // below is logged. A valid slot is counted from the row after the player's own: slot 0
        // gives the first hero row and slot 2 the third.
        if (!commander || commander->slotIndex >= GM_DIALOG_AGENT_COMMANDERS)
            break;
        *row = GM_DIALOG_PET_PLAYER + 1 + commander->slotIndex;
        return true;
    }
    LogMsg(LOG_ERROR, "GmView: pet %u's owner %u has no commander", pet, record.owner);
    return false;
}

void IGmDialogPetClose(FrameId view, AgentId pet) {
    // Covers the player's row and the seven hero rows. It compares what each window reports and
    // does not work out the row from the pet's record, so it also closes the window of a pet whose
    // record is gone.
    for (uint32_t row = GM_DIALOG_PET_PLAYER; row <= GM_DIALOG_PET_PLAYER + 7; ++row) {
        FrameId dialog = GmViewDialogGetFrame(view, row);
        if (!dialog)
            continue;
        // Starts at 0 so that a window that writes no answer does not match a real pet id and
        // stays open.
        uintptr_t shown = 0;
        FrameSendMessage(dialog, GM_DIALOG_MSG_SET, IGmDialogWord(pet), &shown);
        if (shown == pet)
            FrameClose(dialog);
    }
}

void IGmDialogPetOpen(FrameId view, AgentId pet) {
    uint32_t row;
    if (IGmDialogPetRow(pet, &row))
        GmViewDialogShow(view, row, true, IGmDialogWord(pet));
}

// UI message 0x100000B3 {kind, agent, word, close-first flag, ...}.
struct GmDialogVendorMsg {
    uint32_t kind;
    AgentId agent;
    uint32_t word;
    uint32_t closeFirst;
};

// Brings a vendor window up to date with the message. The NPC kind is rebuilt for each message,
// whereas the ordinary vendor window is reused and only receives the new data. The frame's user
// data records whether the big layout was applied.
void IGmDialogVendor(FrameId view, const GmDialogVendorMsg* msg) {
    const uint32_t row =
        msg->kind == GM_DIALOG_VENDOR_KIND_NPC ? GM_DIALOG_VENDOR_NPC : GM_DIALOG_VENDOR;
    const bool big = IGmDialogIsBig(msg->kind);
    // The old window goes first, so that the lookup below finds none and a new one is created. The
    // owner is recorded only on this path; a message without the flag leaves it as it was.
    if (msg->closeFirst) {
        if (FrameId open = GmViewDialogGetFrame(view, row))
            FrameDestroy(open);
        s_gmDialog.owner = msg->agent;
        GmViewCloseNpcDialogs(view);
    }
    FrameId frame = GmViewDialogGetFrame(view, row);
    bool created = false, place = false;
    // An open window is laid out again only when it was small and the new kind is big. Going from
    // a big kind to a small one keeps the big layout until the window is created anew.
    if (row == GM_DIALOG_VENDOR_NPC || !frame) {
        frame = GmViewDialogShow(view, row, true, msg);
        created = place = frame != 0;
    } else if (FrameGetUserData(frame) == 0 && big)
        place = true;
    if (!frame)
        return;
    if (place) {
        FrameSetUserData(frame, big ? 1 : 0);
        if (big) {
            FrameApplyForm(view, u"GmView-Vendor-Big");
            FrameSetClassFlags(frame, UiCtlDlgProc, GM_DIALOG_DLG_BIG, 0);
        } else {
            // Only the small layout takes back the player's stored placement, and both sizes are
            // reset to 0. The form comes first so that the stored position is the one that stays.
            FrameApplyForm(view, u"GmView-Vendor");
            GmViewDialogRestorePlacement(frame, false, false, GM_VIEW_PREF_VENDOR);
        }
    }
    if (created) {
        // The title is set once, at creation. An agent that is no longer valid, or has no name,
        // gets the stock text.
        const char16_t* name = AgentIsValid(msg->agent) ? CharCliAgentGetName(msg->agent) : nullptr;
        FrameSetTitle(frame, name ? name : TextEncodeId(GM_DIALOG_TEXT_UNKNOWN));
    }
    // Sent to new windows too, although the same message was their create parameter, so both paths
    // end with the same data delivery.
    FrameSendMessage(frame, GM_DIALOG_MSG_SET, msg, nullptr);
}

void IGmDialogPartyNotify(FrameId view, const FrameNotifyMsg* notify) {
    const FrameId from = notify->frameId;
    switch (notify->notifyId) {
    case 8:
        if (notify->childCode == GM_VIEW_CHILD_PARTY_SPAWNED) {
            LogMsg(LOG_ERROR, "GmView: a spawned party window asked for the mission select");
            return;
        }
        GmViewDialogShow(view, GM_DIALOG_SELECT_MISSION, true, notify->data);
        return;
    case 7: {
        const auto* rect = static_cast<const float*>(notify->data);
        if (!rect)
            return;
        const FrameId main = FrameGetChild(view, GM_VIEW_CHILD_PARTY_MAIN);
        const uint32_t shownMain = main && FrameIsShown(main) ? 1 : 0;
        // Only a match map has parties to show.
        const uint32_t parties = MissionCliGetMap() == 1 ? MissionCliTeamGetCount() : 0;
        // The main window counts only while it is shown. In a match of two parties, one spawned
        // window plus a visible main window makes 2, and the request is refused; outside a match
        // the limit is 0, so it is refused there too.
        if (s_gmDialog.spawnedParties + shownMain >= parties)
            return;
        FrameId spawned = FrameCreate(view, GM_DIALOG_STYLE_PARTY, GM_VIEW_CHILD_PARTY_SPAWNED,
                                      PtPartyFrameProc, nullptr, u"Party");
        if (!spawned)
            return;
        ++s_gmDialog.spawnedParties;
        FrameSendMessage(spawned, GM_DIALOG_MSG_73, rect, nullptr);
        Coord2f size = {};
        FrameGetClientGeometry(from, nullptr, &size, nullptr, nullptr);
        FrameSetMinSize(spawned, FrameGetMinSize(from));
        // The new window takes the size of the one that asked, is centred on the rectangle's width
        // and ends at its last coordinate. A rectangle {100, 200, 300, 400} and a size of 120 by
        // 150 give the position (140, 250).
        FrameSetRect(spawned, {(rect[0] + rect[2]) * 0.5f - size.x * 0.5f, rect[3] - size.y}, size);
        return;
    }
    case 6: {
        if (!MissionCliIsObserver())
            return;
        // A spawned window lowers the count, which stops at 0. The main window is not destroyed
        // here; its own hide bit is set, which GmViewPartyWindowToggle later reads to bring it
        // back.
        if (notify->childCode == GM_VIEW_CHILD_PARTY_SPAWNED) {
            if (s_gmDialog.spawnedParties)
                --s_gmDialog.spawnedParties;
        } else {
            GmViewSetShown(view, GM_VIEW_CHILD_PARTY_MAIN, false, GM_VIEW_SHOW_OWN);
        }
        bool anyShown = false;
        if (FrameId main = FrameGetChild(view, GM_VIEW_CHILD_PARTY_MAIN))
            anyShown = FrameIsShown(main);
        IGmDialogForSpawned(view, [&](FrameId child) {
            // The window that sent the notice may still be shown at this moment, so it is left out
            // of the search. The preference is cleared only when no other party window remains
            // visible.
            if (child != from && FrameIsShown(child))
                anyShown = true;
        });
        if (!anyShown)
            PrefSetFlag(GM_VIEW_PREF_FLAG_PARTY_SHOWN, 0);
        return;
    }
    default:
        return;
    }
}

} // namespace

const FloatingDialog& GmViewDialogGetRow(uint32_t dialog) {
    ASSERT_MSG(dialog < GM_DIALOGS, "dialog < arrsize(s_floatingDialogs)");
    // An index out of range falls back to row 0 after the assertion, so the returned reference is
    // valid in either case.
    return s_floatingDialogs[dialog < GM_DIALOGS ? dialog : 0];
}

FrameId GmViewDialogGetFrame(FrameId view, uint32_t dialog) {
    if (dialog >= GM_DIALOGS)
        return 0;
    // A frame on its way out counts as absent. That lets a dialog be closed and opened again in
    // one go, as UI_MSG_TEMPLATE_CODE does.
    FrameId frame = FrameGetChild(view, IGmDialogCode(dialog));
    return frame && !FrameIsDestroying(frame) ? frame : 0;
}

// The common path for table windows. Returns the open frame, or 0 after a close, a failed creation
// or an unknown row. A null create parameter means that an open window is good enough, and any
// other value means that its contents must be built from the new data.
FrameId GmViewDialogShow(FrameId view, uint32_t dialog, bool show, const void* createParam) {
    // Rows are asked for by messages of other windows too: an unknown one is told.
    if (dialog >= GM_DIALOGS) {
        LogMsg(LOG_ERROR, "GmViewDialogShow (%u): no such dialog", dialog);
        return 0;
    }
    const FloatingDialog& row = s_floatingDialogs[dialog];
    // The choice is stored before the window is touched, for closing as well as opening, so
    // GmViewDialogReopen can restore the same set of windows later.
    if ((row.flags & GM_DIALOG_FLAG_REMEMBER) && row.windowPref < PREF_WINDOWS)
        PrefSetWindowVisible(row.windowPref, show);
    const int32_t code = IGmDialogCode(dialog);
    FrameId frame = GmViewDialogGetFrame(view, dialog);
    if (!show) {
        if (frame)
            FrameDestroy(frame);
        return 0;
    }
    if (frame) {
        if (!createParam) {
            FrameActivatePopup(frame);
            FrameSetGamepadFocus(frame);
            return frame;
        }
        FrameDestroy(frame); // new data: always rebuilt
    }
    frame = FrameCreate(view, row.frameStyle, code, row.frameProc, createParam, row.name);
    if (!frame)
        return 0;
    // A window opened while some show type hides its code, during a cut-scene for example, is
    // created but stays hidden. It does not take the gamepad focus either.
    if (GmViewGetHideMask(code))
        FrameShow(frame, 0);
    else
        FrameSetGamepadFocus(frame);
    FrameAddClass(frame, UiCtlDlgProc, row.dlgStyle);
    if (row.titleTextId < GM_DIALOG_NO_TITLE)
        FrameSetTitle(frame, TextEncodeId(row.titleTextId));
    IGmDialogSetHotkeyText(frame, row.hotkeyCommand);
    // The form is applied to the view before the stored placement is set on the window, so that
    // the player's placement has the last word. The title and hotkey conditions above, like the
    // preference test below, treat a value at or beyond its limit as none.
    FrameApplyForm(view, u"GmView-Dialog");
    if (row.windowPref < PREF_WINDOWS)
        GmViewDialogRestorePlacement(frame, (row.dlgStyle & UI_CTL_DLG_STYLE_SIZE_X) != 0,
                                     (row.dlgStyle & UI_CTL_DLG_STYLE_SIZE_Y) != 0, row.windowPref);
    return frame;
}

FrameId GmViewDialogToggle(FrameId view, uint32_t dialog, const void* createParam) {
    return GmViewDialogShow(view, dialog, !GmViewDialogGetFrame(view, dialog), createParam);
}

void GmViewDialogRestorePlacement(FrameId frame, bool keepWidth, bool keepHeight, uint32_t pref) {
    PrefWindow window;
    PrefGetWindow(pref, &window);
    FramePosition position;
    PrefWindowToPosition(&window, &position);
    FrameSetPosition(frame, &position);
    // The stored size survives only on an axis the caller wants kept, which for table rows means
    // one the dialog style lets the player resize. The other axis is reset to 0.
    if (!keepWidth)
        FrameSetWidth(frame, 0);
    if (!keepHeight)
        FrameSetHeight(frame, 0);
}

void GmViewDialogRecordPlacement(FrameId frame, uint32_t pref) {
    FramePosition position;
    FrameGetPosition(frame, &position);
    PrefWindow window;
    PrefWindowFromPosition(pref, &position, &window);
    PrefSetWindow(pref, &window);
}

void GmViewCloseNpcDialogs(FrameId view) {
    // Closes both NPC windows, so that a new conversation does not leave the other kind standing.
    // A remembered row is also marked as not visible, just as GmViewDialogShow does on a close.
    for (uint32_t dialog : {uint32_t(GM_DIALOG_NPC), uint32_t(GM_DIALOG_VENDOR_NPC)}) {
        const FloatingDialog& row = s_floatingDialogs[dialog];
        if ((row.flags & GM_DIALOG_FLAG_REMEMBER) && row.windowPref < PREF_WINDOWS)
            PrefSetWindowVisible(row.windowPref, false);
        if (FrameId frame = GmViewDialogGetFrame(view, dialog))
            FrameDestroy(frame);
    }
}

void GmViewCloseAllDialogs(FrameId view) {
    // The trade window is deliberately passed over and stays open. The others are asked to close
    // with FrameClose and are not destroyed directly; the party windows are not table rows and are
    // left alone.
    for (uint32_t dialog = 0; dialog < GM_DIALOGS; ++dialog) {
        if (dialog == GM_DIALOG_TRADE)
            continue;
        if (FrameId frame = GmViewDialogGetFrame(view, dialog))
            FrameClose(frame);
    }
    if (FrameId chat = FrameGetChild(view, GM_VIEW_CHILD_CHAT))
        FrameSendMessage(chat, GM_DIALOG_MSG_SET, nullptr, nullptr);
}

void GmViewPartyWindowShow(FrameId view, bool show) {
    FrameId party = FrameGetChild(view, GM_VIEW_CHILD_PARTY_MAIN);
    if (!show) {
        if (party)
            FrameDestroy(party);
        return;
    }
    if (party) {
        FrameActivatePopup(party);
        return;
    }
    party = FrameCreate(view, GM_DIALOG_STYLE_PARTY, GM_VIEW_CHILD_PARTY_MAIN, PtPartyFrameProc,
                        nullptr, u"Party");
    if (!party)
        return;
    // The party window is created even while its mask hides it, and is then hidden at once.
    // GmViewSetShown can show the existing frame when the last bit clears.
    if (GmViewGetHideMask(GM_VIEW_CHILD_PARTY_MAIN))
        FrameShow(party, 0);
    // A party window created after the mission select has to be told that the select is open. The
    // matching message with a null value is sent when the select gives notice 3.
    if (GmViewDialogGetFrame(view, GM_DIALOG_SELECT_MISSION))
        FrameSendMessage(party, GM_DIALOG_MSG_74, IGmDialogWord(1), nullptr);
    FrameApplyForm(view, u"GmView-Party");
    GmViewDialogRestorePlacement(party, true, false, GM_VIEW_PREF_PARTY);
}

void GmViewPartyWindowToggle(FrameId view) {
    FrameId party = FrameGetChild(view, GM_VIEW_CHILD_PARTY_MAIN);
    if (MissionCliIsObserver()) {
        // While observing, the toggle works on the hide bit and does not destroy anything. The
        // value read is the wanted state: a set bit means the window is hidden now, so shown
        // becomes true and the bit is cleared.
        const bool shown = (GmViewGetHideMask(GM_VIEW_CHILD_PARTY_MAIN) & 1) != 0;
        GmViewSetShown(view, GM_VIEW_CHILD_PARTY_MAIN, shown, GM_VIEW_SHOW_OWN);
        GmViewDialogShowSpawnedParties(view, shown);
        PrefSetFlag(GM_VIEW_PREF_FLAG_PARTY_SHOWN, shown ? 1 : 0);
        bool spawnedShown = false;
        IGmDialogForSpawned(view, [&](FrameId child) { spawnedShown |= FrameIsShown(child); });
        // Clearing the bit shows nothing when no main window exists. One is created then, unless a
        // spawned window is already visible.
        if (shown && !spawnedShown && !party)
            GmViewPartyWindowShow(view, true);
        return;
    }
    // On this kind of map the toggle never closes the party window and never creates one; it only
    // brings an existing one to the front.
    if (MissionCliGetMap() == 0) {
        if (party)
            FrameActivatePopup(party);
        return;
    }
    GmViewPartyWindowShow(view, !party);
}

uint32_t GmViewTemplateDialog(uint32_t kind) {
    // An unknown kind returns GM_DIALOGS, which is no row: GmViewDialogGetFrame answers 0 for it
    // and GmViewDialogShow logs it and opens nothing.
    if (kind >= GM_DIALOG_TEMPLATE_KINDS) {
        LogMsg(LOG_ERROR, "GmViewTemplateDialog (%u): no such template dialog", kind);
        return GM_DIALOGS;
    }
    return s_gmDialogTemplates[kind];
}

uint32_t GmViewGetSpawnedPartyCount() {
    return s_gmDialog.spawnedParties;
}

AgentId GmViewGetDialogOwner() {
    return s_gmDialog.owner;
}

void GmViewDialogReset() {
    // Clears the owner and the count only. Windows that are still open are not touched.
    s_gmDialog = {};
}

void GmViewDialogReopen(FrameId view) {
    for (uint32_t dialog = 0; dialog < GM_DIALOGS; ++dialog) {
        const FloatingDialog& row = s_floatingDialogs[dialog];
        if (!(row.flags & GM_DIALOG_FLAG_REMEMBER) || row.windowPref >= PREF_WINDOWS)
            continue;
        const bool hasItem = row.startMenuItem < GM_START_MENU_ITEMS;
        // A row without a start-menu item needs the reopen flag to be considered. A row with an
        // item is considered without that flag, but opens only while the item is enabled.
        if (!hasItem && !(row.flags & GM_DIALOG_FLAG_REOPEN))
            continue;
        if (PrefGetWindowVisible(row.windowPref) &&
            (!hasItem || GmStartMenuItemIsEnabled(row.startMenuItem)))
            GmViewDialogShow(view, dialog, true, nullptr);
    }
}

void GmViewDialogSubscribe(FrameId view) {
    // The same list decides in GmViewDialogOnUiMessage which messages are reported when they come
    // without data. A new message therefore needs both an entry in the list and a case in the
    // switch.
    for (uint32_t msg : s_gmDialogMessages)
        FrameSubscribe(view, msg);
}

void GmViewDialogRetitle(FrameId view) {
    for (uint32_t dialog = 0; dialog < GM_DIALOGS; ++dialog) {
        // Only open windows are refreshed, since GmViewDialogShow sets the title and hotkey text
        // itself. A row without a title id keeps the title its window was given at creation, such
        // as a vendor's name.
        FrameId frame = GmViewDialogGetFrame(view, dialog);
        if (!frame)
            continue;
        const FloatingDialog& row = s_floatingDialogs[dialog];
        if (row.titleTextId < GM_DIALOG_NO_TITLE)
            FrameSetTitle(frame, TextEncodeId(row.titleTextId));
        IGmDialogSetHotkeyText(frame, row.hotkeyCommand);
    }
}

void GmViewDialogShowSpawnedParties(FrameId view, bool shown) {
    IGmDialogForSpawned(view, [&](FrameId child) { FrameShow(child, shown); });
}

void GmViewDialogOnNotify(FrameId view, const FrameNotifyMsg* notify) {
    const int32_t code = notify->childCode;
    // Party windows have codes outside the table's range, so they are sorted out before the range
    // test would drop them.
    if (code == GM_VIEW_CHILD_PARTY_MAIN || code == GM_VIEW_CHILD_PARTY_SPAWNED) {
        IGmDialogPartyNotify(view, notify);
        return;
    }
    if (code < GM_VIEW_CHILD_DIALOG_FIRST || code >= IGmDialogCode(GM_DIALOGS))
        return;
    // Code 19 is row 0, so code 36 for example is row 17. From here on the index is known to be
    // valid.
    const uint32_t dialog = uint32_t(code - GM_VIEW_CHILD_DIALOG_FIRST);
    const uint32_t id = notify->notifyId;
    // The close notice is handled alike for every row and goes through GmViewDialogShow, so a
    // remembered window is also stored as closed.
    if (id == GM_DIALOG_NOTIFY_CLOSE) {
        GmViewDialogShow(view, dialog, false, nullptr);
        return;
    }
    switch (dialog) {
    case GM_DIALOG_INVENTORY:
        // Notice ids belong to the sending window, so 7 here has nothing to do with 7 from the
        // trade window. Id 8 is a question, and its answer is written only when the sender gave a
        // place for it. Id 10 is obeyed only for a PvP character on map kind 0.
        if (id == 7)
            GmViewDialogShow(view, GM_DIALOG_INV_AGGREGATE, false, nullptr);
        else if (id == 8 && notify->result)
            *static_cast<uint32_t*>(notify->result) =
                GmViewDialogGetFrame(view, GM_DIALOG_INV_AGGREGATE) ? 1 : 0;
        else if (id == 9)
            GmViewDialogToggle(view, GM_DIALOG_INV_EQUIP_SET, nullptr);
        else if (id == 10 && MissionCliGetMap() == 0 && CharCliIsPvpCharacter())
            GmViewDialogToggle(view, GM_DIALOG_PVP_ITEM_CREATE, nullptr);
        break;
    case GM_DIALOG_INV_AGGREGATE:
        // The aggregate window's notices are passed on to the inventory as two different messages,
        // and are dropped when the inventory is not open.
        if (id == 2 || id == 3)
            if (FrameId inventory = GmViewDialogGetFrame(view, GM_DIALOG_INVENTORY))
                FrameSendMessage(inventory, id == 2 ? GM_DIALOG_MSG_SET : GM_DIALOG_MSG_72, nullptr,
                                 nullptr);
        break;
    case GM_DIALOG_MAP_WINDOW:
        if (id == 6)
            if (FrameId compass = FrameGetChild(view, GM_VIEW_CHILD_COMPASS))
                FrameSendMessage(compass, GM_DIALOG_MSG_72, notify->data, nullptr);
        break;
    case GM_DIALOG_SELECT_MISSION:
        if (FrameId party = FrameGetChild(view, GM_VIEW_CHILD_PARTY_MAIN)) {
            if (id == 6)
                FrameSendMessage(party, GM_DIALOG_MSG_72, notify->data, nullptr);
            else if (id == 3)
                FrameSendMessage(party, GM_DIALOG_MSG_74, nullptr, nullptr);
        }
        break;
    case GM_DIALOG_TRADE:
        // The trade button returns only if the current target is another player who is not
        // hostile. Notice 7 goes the other way: it opens the inventory beside the trade, lays both
        // out with the trade form and hides the button.
        if (id == 3) {
            const AgentId target = AvGetTarget();
            GmViewSetShown(view, GM_VIEW_CHILD_BTN_TRADE,
                           target && AvIsPlayer(target) && target != CharCliAgentGetControlled() &&
                               CharCliAgentGetAllegiance(target) != CHAR_ALLEGIANCE_HOSTILE,
                           GM_VIEW_SHOW_OWN);
        } else if (id == 6)
            GmViewSetDropTime(TimeGetMs());
        else if (id == 7) {
            GmViewDialogShow(view, GM_DIALOG_INVENTORY, true, nullptr);
            FrameApplyForm(view, u"GmView-Trade");
            GmViewSetShown(view, GM_VIEW_CHILD_BTN_TRADE, false, GM_VIEW_SHOW_OWN);
        }
        break;
    default:
        break;
    }
}

// Returns 1 when the message belonged to the dialogs, even if it was refused, and 0 when it is not
// one of theirs. The cases that find an unknown template kind break out of the switch to the
// shared error line at the end.
int GmViewDialogOnUiMessage(FrameId view, uint32_t msg, const void* param, void* result) {
    // The cases below read the data without testing the pointer again. One of the dialogs' own
    // messages without data is logged and counts as handled; any other message is left to the
    // caller.
    if (!param) {
        for (uint32_t known : s_gmDialogMessages) {
            if (known == msg) {
                LogMsg(LOG_ERROR, "GmView: UI message 0x%x without its data", msg);
                return 1;
            }
        }
        return 0;
    }
    const auto* words = static_cast<const uint32_t*>(param);
    switch (msg) {
    case UI_MSG_DIALOG_PLACED: {
        const FrameId frame = *static_cast<const FrameId*>(param);
        // The message can name any frame, so one that is gone or belongs to another parent is
        // ignored before its code is trusted as a dialog's.
        if (!FrameIsValid(frame) || FrameGetParent(frame) != view)
            return 1;
        const int32_t code = FrameGetChildCode(frame);
        if (code == GM_VIEW_CHILD_PARTY_MAIN) {
            GmViewDialogRecordPlacement(frame, GM_VIEW_PREF_PARTY);
            return 1;
        }
        if (code < GM_VIEW_CHILD_DIALOG_FIRST || code >= IGmDialogCode(GM_DIALOGS))
            return 1;
        const uint32_t dialog = uint32_t(code - GM_VIEW_CHILD_DIALOG_FIRST);
        // The ordinary vendor window is stored under a preference of its own, the one
        // IGmDialogVendor restores from, and not under the one in its table row.
        if (dialog == GM_DIALOG_VENDOR)
            GmViewDialogRecordPlacement(frame, GM_VIEW_PREF_VENDOR);
        else if (s_floatingDialogs[dialog].windowPref < PREF_WINDOWS)
            GmViewDialogRecordPlacement(frame, s_floatingDialogs[dialog].windowPref);
        return 1;
    }
    case UI_MSG_TEMPLATE_CLOSE: {
        if (words[0] >= GM_DIALOG_TEMPLATE_KINDS)
            break;
        const uint32_t dialog = GmViewTemplateDialog(words[0]);
        // Closing a dialog that is not open is logged, but the close still runs, so a remembered
        // row would be stored as closed all the same.
        if (!GmViewDialogGetFrame(view, dialog))
            LogMsg(LOG_ERROR, "GmView: template dialog %u is not open", dialog);
        GmViewDialogShow(view, dialog, false, nullptr);
        return 1;
    }
    case UI_MSG_TEMPLATE_IS_OPEN: {
        if (words[0] >= GM_DIALOG_TEMPLATE_KINDS)
            break;
        ASSERT_MSG(result, "isShown");
        if (result)
            *static_cast<uint32_t*>(result) =
                GmViewDialogGetFrame(view, GmViewTemplateDialog(words[0])) ? 1 : 0;
        return 1;
    }
    case UI_MSG_TEMPLATE_LOAD:
    case UI_MSG_TEMPLATE_SAVE: {
        // Loading a template is refused on a match map. The message still counts as handled, so
        // the caller does not look further.
        if (msg == UI_MSG_TEMPLATE_LOAD && MissionCliGetMap() == 1)
            return 1;
        // The first word picks between the two variants: loading with 1 gives kind 2, which is row
        // 48, and saving with any other value gives kind 6, which is row 52. An open window is
        // kept as it is, so a second request does not discard what the player has entered.
        const uint32_t kind =
            msg == UI_MSG_TEMPLATE_LOAD ? (words[0] == 1 ? 2 : 3) : (words[0] == 1 ? 5 : 6);
        const uint32_t dialog = GmViewTemplateDialog(kind);
        if (!GmViewDialogGetFrame(view, dialog))
            GmViewDialogShow(view, dialog, true, param);
        return 1;
    }
    case UI_MSG_TEMPLATE_MANAGE:
        if (GmViewDialogGetFrame(view, GM_DIALOG_TEMPLATES_MANAGE))
            LogMsg(LOG_ERROR, "GmView: the template manager is open already");
        GmViewDialogShow(view, GM_DIALOG_TEMPLATES_MANAGE, true, param);
        return 1;
    case UI_MSG_TEMPLATE_CODE: {
        // The variant is in the second word here, unlike in the load and save messages. Any open
        // window is closed first, so the new one starts from this message's data.
        const uint32_t dialog = GmViewTemplateDialog(words[1] == 1 ? 0 : 1);
        GmViewDialogShow(view, dialog, false, nullptr);
        GmViewDialogShow(view, dialog, true, param);
        return 1;
    }
    case UI_MSG_HERO_COMMANDER_CLOSE:
    case UI_MSG_HERO_COMMANDER_OPEN:
    case UI_MSG_HERO_COMMANDER_TOGGLE:
        IGmDialogHeroCommander(view, msg, words[0]);
        return 1;
    case UI_MSG_PET_COMMANDER_OPEN:
        IGmDialogPetOpen(view, words[0]);
        return 1;
    case UI_MSG_PET_COMMANDER_CLOSE:
        IGmDialogPetClose(view, words[0]);
        return 1;
    case UI_MSG_PET_COMMANDER_TOGGLE: {
        uint32_t open = 0;
        // The query goes out to all subscribers, and the pet's commander can answer through the
        // result. The value stays 0 when nobody answers, and the toggle then opens the window.
        FrameBroadcast(UI_MSG_PET_COMMANDER_QUERY, param, &open);
        if (open)
            IGmDialogPetClose(view, words[0]);
        else
            IGmDialogPetOpen(view, words[0]);
        return 1;
    }
    case UI_MSG_VENDOR_OPEN:
        IGmDialogVendor(view, static_cast<const GmDialogVendorMsg*>(param));
        return 1;
    case UI_MSG_NOTICE_6D: {
        // A vote about a player: {leech reason offered, name}.
        const auto* vote = static_cast<const CharCliNotice6DMsg*>(param);
        if (!vote->a) {
            LogMsg(LOG_ERROR, "GmView: a vote without a player name");
            return 1;
        }
        // This structure lives on the stack, so the vote window has to take what it needs while it
        // is being created.
        const GmVoteCreate create = {vote->b, vote->a};
        GmViewDialogShow(view, GM_DIALOG_VOTE, true, &create);
        return 1;
    }
    case UI_MSG_NPC_SKILL_PLACE:
        // The NPC windows go first, and the owner is recorded last, from the message's second
        // word.
        GmViewCloseNpcDialogs(view);
        GmViewDialogShow(view, GM_DIALOG_SKILL_PLACE, true, param);
        s_gmDialog.owner = words[1];
        return 1;
    case UI_MSG_NPC_INTERACT: {
        // The text pointer lies 8 bytes into the message, after two 32-bit words. A null or empty
        // text means that the conversation is over: the NPC window is destroyed and the recorded
        // owner stays as it was.
        const auto* text = *reinterpret_cast<const char16_t* const*>(words + 2);
        if (text && *text) {
            GmViewCloseNpcDialogs(view);
            GmViewDialogShow(view, GM_DIALOG_NPC, true, param);
            s_gmDialog.owner = words[1];
        } else if (FrameId npc = GmViewDialogGetFrame(view, GM_DIALOG_NPC))
            FrameDestroy(npc);
        return 1;
    }
    default:
        return 0;
    }
    LogMsg(LOG_ERROR, "GmView: UI message 0x%x names no template dialog (%u)", msg, words[0]);
    return 1;
}
