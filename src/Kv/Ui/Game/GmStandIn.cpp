#include "Kv/Ui/Game/GmStandIn.h"

#include "Kv/Char/Cli/ChCliUpdate.h"
#include "Kv/Comm/CommCli.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameApi.h"

namespace {

struct GmStandInEntry {
    FrameId frame;
    uint32_t msg; // FRAME_MSG_CREATE holds the create parameter
    uintptr_t last;
    uint32_t count;
};

TArray<GmStandInEntry> s_gmStandIn;
uint32_t s_gmStandInMapNames;
FrameId s_gmStandInMapNameParent;

GmStandInEntry* IGmStandInFind(FrameId frame, uint32_t msg) {
    for (GmStandInEntry& entry : s_gmStandIn)
        if (entry.frame == frame && entry.msg == msg)
            return &entry;
    return nullptr;
}

void IGmStandInRecord(FrameId frame, uint32_t msg, uintptr_t value) {
    GmStandInEntry* entry = IGmStandInFind(frame, msg);
    if (!entry) {
        s_gmStandIn.Add({frame, msg, 0, 0});
        entry = s_gmStandIn.Top();
    }
    entry->last = value;
    ++entry->count;
}

void IGmStandInForget(FrameId frame) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < s_gmStandIn.Count(); ++i)
        if (s_gmStandIn[i].frame != frame)
            s_gmStandIn[kept++] = s_gmStandIn[i];
    s_gmStandIn.Shrink(kept);
}

} // namespace

int GmStandInProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        IGmStandInForget(hdr->frameId); // a reused id starts afresh
        IGmStandInRecord(hdr->frameId, FRAME_MSG_CREATE,
                         param ? uintptr_t(*static_cast<const void* const*>(param)) : 0);
        break;
    case FRAME_MSG_DESTROY:
        IGmStandInForget(hdr->frameId);
        break;
    default:
        if (hdr->msgId >= FRAME_MSG_EX) {
            IGmStandInRecord(hdr->frameId, hdr->msgId, uintptr_t(param));
            return 1;
        }
        break;
    }
    return FrameDefProc(hdr, param, result);
}

bool GmStandInGetLast(FrameId frame, uint32_t msg, uintptr_t* param) {
    const GmStandInEntry* entry = IGmStandInFind(frame, msg);
    if (!entry || (msg == FRAME_MSG_CREATE && !entry->count))
        return false;
    *param = entry->last;
    return true;
}

uint32_t GmStandInGetCount(FrameId frame, uint32_t msg) {
    const GmStandInEntry* entry = IGmStandInFind(frame, msg);
    return entry ? entry->count : 0;
}

uintptr_t GmStandInGetCreateParam(FrameId frame) {
    const GmStandInEntry* entry = IGmStandInFind(frame, FRAME_MSG_CREATE);
    return entry ? entry->last : 0;
}

void GmStandInTestReset() {
    s_gmStandIn.Clear();
    s_gmStandInMapNames = 0;
    s_gmStandInMapNameParent = 0;
}

void GmLabelCreateMapName(FrameId parent) {
    ++s_gmStandInMapNames;
    s_gmStandInMapNameParent = parent;
}

uint32_t GmStandInGetMapNameCount(FrameId* parent) {
    if (parent)
        *parent = s_gmStandInMapNameParent;
    return s_gmStandInMapNames;
}

// ----- Start menu: every item shown and usable.

bool GmStartMenuItemIsVisible(uint32_t item) {
    return item < GM_START_MENU_ITEMS;
}

bool GmStartMenuItemIsEnabled(uint32_t item) {
    return item < GM_START_MENU_ITEMS;
}

FrameId GmStartMenuItemCreate(FrameId view, uint32_t item) {
    if (item >= GM_START_MENU_ITEMS) {
        LogMsg(LOG_ERROR, "GmStartMenuItemCreate (%u): no such item", item);
        return 0;
    }
    const int32_t code = GM_START_MENU_ITEM_FIRST_CODE + int32_t(item);
    if (FrameId old = FrameGetChild(view, code))
        FrameDestroy(old);
    return FrameCreate(view, 0, code, GmStandInProc, nullptr, nullptr);
}

// ----- Chat log: counts the lines it was given.

int GmChatLogFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_CREATE) {
        FrameSubscribe(hdr->frameId, UI_MSG_CHAT_MESSAGE);
        FrameSubscribe(hdr->frameId, UI_MSG_CHAT_AGENT);
    }
    return GmStandInProc(hdr, param, result);
}

uint32_t GmChatLogGetLineCount(FrameId log) {
    return GmStandInGetCount(log, UI_MSG_CHAT_MESSAGE) + GmStandInGetCount(log, UI_MSG_CHAT_AGENT);
}

uint32_t VnGetKindPref(uint32_t kind) {
    return VN_KIND_PREF_NONE;
}

// The plain recorders.
#define GM_STAND_IN(name)                                                                          \
    int name(const FrameMsgHdr* hdr, const void* param, void* result) {                            \
        return GmStandInProc(hdr, param, result);                                                  \
    }
GM_STAND_IN(GmStartMenuFrameProc)
GM_STAND_IN(GmChatPageProc)
GM_STAND_IN(GmChatBtnProc)
GM_STAND_IN(GmGoldEdit)
GM_STAND_IN(GmTradeCartProc)
GM_STAND_IN(GmEffectFloaterProc)
GM_STAND_IN(GmTipSkillProc)
GM_STAND_IN(GmAgentDollProc)
GM_STAND_IN(GmAgentPortraitProc)
GM_STAND_IN(GmAgentStatusDotProc)
GM_STAND_IN(GmCharActionProc)
GM_STAND_IN(GmPosseRosterProc)
GM_STAND_IN(GmMapWindowFrameProc)
GM_STAND_IN(CameraSwipeZoneFrameProc)
GM_STAND_IN(GmWeaponBarFrameProc)
GM_STAND_IN(GmUnlockBlurb)
GM_STAND_IN(GmWorldMapFrameProc)
GM_STAND_IN(ObAutoFrameProc)
GM_STAND_IN(ObGameSelectFrameProc)
GM_STAND_IN(PtBattleGuideFrameProc)
GM_STAND_IN(PtMinionRosterFrameProc)
GM_STAND_IN(PtObservedPartiesHudFrameProc)
GM_STAND_IN(PtSearchFrameProc)
GM_STAND_IN(PtPartyFrameProc)
GM_STAND_IN(PvpItemCreateFrameProc)
GM_STAND_IN(QuestLogFrameProc)
GM_STAND_IN(ScoreChartTopFrameProc)
GM_STAND_IN(ScoreBoxFrameProc)
GM_STAND_IN(TemplatesCodeFrameProc)
GM_STAND_IN(TemplatesLoadFrameProc)
GM_STAND_IN(TemplatesManageFrameProc)
GM_STAND_IN(TemplatesSaveFrameProc)
GM_STAND_IN(TemplatesStorageMenuProc)
GM_STAND_IN(VnFrameProc)
GM_STAND_IN(AtnMainFrameProc)
GM_STAND_IN(AttribFrameProc)
GM_STAND_IN(CompassFrameProc)
GM_STAND_IN(GmAttribListProc)
GM_STAND_IN(GmPartyTagFrameProc)
GM_STAND_IN(GmNamePlateFrameProc)
GM_STAND_IN(GmAgentTextFrameProc)
GM_STAND_IN(GmBookFrameProc)
GM_STAND_IN(FeatBoardFrameProc)
GM_STAND_IN(GmCtlSelectionProc)
GM_STAND_IN(GmCtlSkImageProc)
GM_STAND_IN(GmCtlSkInfoProc)
GM_STAND_IN(GmCtlSkListProc)
GM_STAND_IN(GmCtlSkProgressProc)
GM_STAND_IN(GmCtlVirtualJoystickFrameProc)
GM_STAND_IN(GuildFrameProc)
GM_STAND_IN(InvAccountFrameProc)
GM_STAND_IN(InvAggregateFrameProc)
GM_STAND_IN(InvAuxFrameProc)
GM_STAND_IN(InvEquipSetFrameProc)
GM_STAND_IN(InvFrameProc)
GM_STAND_IN(InvSalvageFrameProc)
GM_STAND_IN(InvUpgradeFrameProc)
#undef GM_STAND_IN
