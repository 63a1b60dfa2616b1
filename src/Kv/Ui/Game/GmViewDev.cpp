#include "Kv/Ui/Game/GmViewDev.h"

#include "Kv/AgentView/AvApi.h"
#include "Kv/Comm/CommCli.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Ui/Game/GmCam.h"
#include "Kv/Ui/Game/GmView.h"
#include "Kv/Ui/Game/GmViewInput.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Map.h"
#include "Engine/Text/Text.h"

#include <cmath>

namespace {

constexpr uint32_t GM_DEV_CHANNEL_NOTICE = 10;
constexpr uint32_t GM_DEV_TEXT_LITERAL = 8;

void IGmDevNotice(const char16_t* text) {
    TextWordArray line;
    const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, text), TEXT_PARAM_END};
    TextAppendIdParams(&line, GM_DEV_TEXT_LITERAL, params);
    CommCliShowText(GM_DEV_CHANNEL_NOTICE, line.Ptr());
}

} // namespace

bool GmViewOnDevKeyMore(FrameId view, uint32_t key) {
    switch (key) {
    case GM_VIEW_KEY_DEV_CELLS:
        MapDevToggleCellDebug();
        return true;
    case GM_VIEW_KEY_DEV_PROPS:
        MapPropCycleVisMode();
        return true;
    case GM_VIEW_KEY_DEV_LOG:
        AvLogSaved();
        return true;
    case GM_VIEW_KEY_DEV_HIGHLIGHT:
        MapTogglePathDebug(GM_VIEW_PATH_HIGHLIGHT);
        return true;
    default:
        return false;
    }
}

void GmViewExamineTarget() {
    if (!MissionCliIsGameMaster())
        return;
    const AgentId target = AvGetTarget();
    if (!target)
        return;
    char16_t command[GM_VIEW_EXAMINE_CHARS];
    StrPrintf(command, GM_VIEW_EXAMINE_CHARS, u"/.examine %u", target);
    CommCliSendText(command, target);
}

void GmViewExamineToggle() {
    if (!MissionCliIsGameMaster())
        return;
    const bool on = !(GmViewGetFlags() & GM_VIEW_FLAG_EXAMINE);
    GmViewSetFlags(GM_VIEW_FLAG_EXAMINE, on ? GM_VIEW_FLAG_EXAMINE : 0u);
    IGmDevNotice(on ? u"Examine mode enabled." : u"Examine mode disabled.");
}
