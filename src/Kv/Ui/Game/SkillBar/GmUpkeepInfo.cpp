/*
 * Builds a three-line tooltip from a create record that names a skill and an agent. OnCreate makes
 * the text children once; OnMeasure and OnResize find them again by child code, walking the codes
 * in the same order. The struct has no fields of its own, so a child that could not be made is
 * skipped from then on. Agent lookups go through one table pointer shared by the whole process,
 * which tests can replace.
 */
#include "Kv/Ui/Game/SkillBar/GmUpkeepInfo.h"

#include "Kv/AgentView/AvAgent.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Const/ConstSkill.h"
#include "Kv/Ui/Controls/UiCtl.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Text/Text.h"

namespace {

constexpr uint32_t GM_UPKEEP_STYLE = 0x20;
constexpr uint32_t GM_UPKEEP_TEXT_STYLE = 0x300;
constexpr uint32_t GM_UPKEEP_PLACE = 0x114;
constexpr uint32_t GM_UPKEEP_AGENT_CHARACTER = 0xDB;
constexpr uint32_t GM_UPKEEP_SKILL_COLOR = 0xFFFFFF80;
constexpr uint32_t GM_UPKEEP_COLOR = 0xFFFFFFFF;

const GmUpkeepInfoCalls s_gmUpkeepProductCalls = {AvGetAgentType, CharCliAgentGetName};
const GmUpkeepInfoCalls* s_gmUpkeepCalls = &s_gmUpkeepProductCalls;

struct CGmUpkeepInfo final : CtlInstance<CGmUpkeepInfo> {
    static void OnClassQuery(const FrameClassQuery* query) {
        *query->baseProc = UiCtlTipProc;
        *query->style |= GM_UPKEEP_STYLE;
    }

    // A null text leaves the line empty.
    void AddLine(int32_t code, uint32_t color, const char16_t* coded) {
        // The child code is the only handle kept on a line, so it must lie in the range that
        // OnResize and OnMeasure walk.
        const FrameId text =
            FrameCreate(m_frameId, GM_UPKEEP_TEXT_STYLE, code, CtlTextProc, nullptr, nullptr);
        if (!text)
            return;
        // The colour travels as the pointer's value, not as an address.
        FrameSendMessage(text, CTL_TEXT_MSG_SET_COLOR,
                         reinterpret_cast<const void*>(uintptr_t(color)), nullptr);
        if (coded)
            CtlTextSetCodedText(text, coded);
        FrameSetTextStyle(text, 0);
    }

    void OnCreate(const void* createParam) {
        ASSERT_MSG(createParam, "msg.createParam");
        // Done before the null check, so a tooltip left empty asks for no mouse input either.
        FrameSetMouseInputMask(m_frameId, 0, ~0u);
        if (!createParam)
            return;
        const auto& create = *static_cast<const GmUpkeepInfoCreate*>(createParam);
        // The skill id comes from the server's buff record: an unknown one names nothing.
        if (create.skill < SKILLS) {
            AddLine(GM_UPKEEP_INFO_CHILD_SKILL, GM_UPKEEP_SKILL_COLOR,
                    TextEncodeId(ConstSkillGetData(create.skill)->name));
        } else {
            LogMsg(LOG_ERROR, "GmUpkeepInfo: skill %u is unknown", create.skill);
            AddLine(GM_UPKEEP_INFO_CHILD_SKILL, GM_UPKEEP_SKILL_COLOR, nullptr);
        }
        // The name is asked for only when the type matches. Another type and a null name both end
        // in the fixed text 704.
        const char16_t* name =
            s_gmUpkeepCalls->agentType(create.maintainer) == GM_UPKEEP_AGENT_CHARACTER
                ? s_gmUpkeepCalls->agentName(create.maintainer)
                : nullptr;
        AddLine(GM_UPKEEP_INFO_CHILD_MAINTAINER, GM_UPKEEP_COLOR,
                name ? name : TextEncodeId(GM_UPKEEP_INFO_TEXT_NOT_CHARACTER));
        AddLine(GM_UPKEEP_INFO_CHILD_HINT, GM_UPKEEP_COLOR, TextEncodeId(GM_UPKEEP_INFO_TEXT_HINT));
    }

    void OnResize(const FrameResizedMsg& msg) {
        // One rectangle is handed from child to child, so the order of the codes matters.
        Rect2f margins = {0, 0, msg.clientWidth, msg.clientHeight};
        for (int32_t code = GM_UPKEEP_INFO_CHILD_SKILL; code <= GM_UPKEEP_INFO_CHILD_HINT; ++code)
            if (const FrameId child = FrameGetChild(m_frameId, code))
                FrameMarginsPlace(child, GM_UPKEEP_PLACE, &margins, nullptr);
    }

    void OnMeasure(const FrameMeasureMsg& msg) {
        Rect2f margins = {0, 0, msg.availWidth, msg.availHeight};
        // The size also passes through the calls and is reported once at the end; with no children
        // it stays 0 by 0.
        Coord2f size = {0, 0};
        for (int32_t code = GM_UPKEEP_INFO_CHILD_SKILL; code <= GM_UPKEEP_INFO_CHILD_HINT; ++code)
            if (const FrameId child = FrameGetChild(m_frameId, code))
                FrameMarginsMeasure(child, GM_UPKEEP_PLACE, &margins, &size, nullptr);
        *msg.desired = size;
    }
};

} // namespace

int GmUpkeepInfoProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return CGmUpkeepInfo::Proc(hdr, param, result);
}

void GmUpkeepInfoTestSetCalls(const GmUpkeepInfoCalls* calls) {
    // Only the pointer is kept, so the caller's table must outlive its use here.
    s_gmUpkeepCalls = calls ? calls : &s_gmUpkeepProductCalls;
}
