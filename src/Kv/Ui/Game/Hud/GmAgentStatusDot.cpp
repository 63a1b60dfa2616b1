/*
 * Keeps a row of five image children in step with one agent: child 0 is the combo dot, children 1
 * to 4 the state dots. SetAgent reads the agent's present state through a replaceable table of
 * calls, and broadcasts then change it by way of SetFlags and SetCombo. Both end in Show, which
 * asks for a new measure and layout when a dot appears or vanishes. The two image lists belong to
 * the class, so class init must run before a row is created.
 */
#include "Kv/Ui/Game/Hud/GmAgentStatusDot.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Kv/AgentView/AvAgent.h"

#include <algorithm>

namespace {

constexpr uint32_t GM_DOT_AGENT_CHARACTER = 0xDB;
constexpr uint32_t GM_DOT_STATES = 4;
// Child code 1 + i shows dot image i while its flag bit is set.
constexpr uint32_t s_gmDotFlags[GM_DOT_STATES] = {0x80, 0x2, 0x800, 0x8000};

// The order follows the fields of GmAgentStatusDotCalls: validate, agentType, charFlags,
// comboState.
const GmAgentStatusDotCalls s_gmDotProductCalls = {AvValidate, AvGetAgentType, AvGetCharFlags,
                                                   AvGetCharStatusValue};
const GmAgentStatusDotCalls* s_gmDotCalls = &s_gmDotProductCalls;

HFrameImageList s_dotImageList;
HFrameImageList s_comboImageList;

HFrameImageList IGmDotListFromArt(uint32_t format, uint32_t art, uint32_t images) {
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(art, path);
    return FrameImageListCreateFromArt(format, 7, 18, {16, 16}, {32, 32}, path, images);
}

struct CGmAgentStatusDot final : CtlInstance<CGmAgentStatusDot> {
    AgentId m_agent = 0;

    // Loads the art once for all rows. The asserts catch a second init without a shutdown between,
    // which would overwrite live handles.
    static void OnClassInit() {
        ASSERT_MSG(!s_dotImageList, "!s_dotImageList");
        s_dotImageList = IGmDotListFromArt(2, GM_AGENT_STATUS_DOT_ART, GM_DOT_STATES);
        ASSERT_MSG(!s_comboImageList, "!s_comboImageList");
        s_comboImageList = IGmDotListFromArt(15, GM_AGENT_STATUS_DOT_COMBO_ART, 3);
    }
    // The handles are set to null after closing so that a later OnClassInit passes its asserts.
    static void OnClassShutdown() {
        HandleCloseIfValid(s_dotImageList);
        s_dotImageList = nullptr;
        HandleCloseIfValid(s_comboImageList);
        s_comboImageList = nullptr;
    }

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    // Builds the five dots hidden; they appear once an agent is named, either here by a nonzero
    // create parameter or later by message.
    void OnCreate(const void* createParam) {
        FrameSetMouseInputMask(m_frameId, 0, ~0u);
        for (int32_t code = 0; code < GM_AGENT_STATUS_DOT_CHILDREN; ++code) {
            // State dots use the image one below their child code: child 1 shows image 0, child 4
            // image 3. The combo dot starts on image 0 and gets its real index in SetCombo.
            const CtlImageListImage image =
                code == GM_AGENT_STATUS_DOT_CHILD_COMBO
                    ? CtlImageListImage{s_comboImageList, 0}
                    : CtlImageListImage{s_dotImageList, uint32_t(code - 1)};
            if (const FrameId child =
                    FrameCreate(m_frameId, 0, code, CtlImageListProc, &image, nullptr))
                FrameShow(child, 0);
        }
        if (createParam)
            SetAgent(AgentId(uintptr_t(createParam)));
        FrameSubscribe(m_frameId, AV_UI_MSG_CHAR_STATUS);
        FrameSubscribe(m_frameId, UI_MSG_AGENT_COMBO_STATE);
    }

    // A change of the shown dots asks the parent for exactly their room again.
    void Show(int32_t code, bool show) {
        const FrameId child = Child(code);
        // An unchanged dot returns early, so repeated broadcasts cause no new layout.
        if (!child || bool(FrameIsShown(child)) == show)
            return;
        FrameShow(child, show);
        FrameInvalidateSize(m_frameId);
        FrameInvalidateLayout(m_frameId, 1);
    }

    // Takes the whole flag word, not a change: flags 0x802 show children 2 and 3 and hide 1 and 4.
    void SetFlags(uint32_t flags) {
        for (uint32_t i = 0; i < GM_DOT_STATES; ++i)
            Show(int32_t(i + 1), (flags & s_gmDotFlags[i]) != 0);
    }

    // The state is the server's byte: one past the table is logged and hides the dot.
    void SetCombo(uint32_t comboState) {
        if (comboState >= CHAR_COMBO_STATES)
            LogMsg(LOG_ERROR,
                   "GmAgentStatusDot: combo state %u of agent %u is unknown; no combo dot",
                   comboState, m_agent);
        if (comboState == 0 || comboState >= CHAR_COMBO_STATES) {
            Show(GM_AGENT_STATUS_DOT_CHILD_COMBO, false);
            return;
        }
        // States 1 to 3 map to images 0 to 2. The index is set before the dot is shown, so it does
        // not appear with the previous state's image.
        if (const FrameId combo = Child(GM_AGENT_STATUS_DOT_CHILD_COMBO))
            FrameSendMessage(combo, CTL_IMAGELIST_MSG_SET_INDEX,
                             reinterpret_cast<const void*>(uintptr_t(comboState - 1)), nullptr);
        Show(GM_AGENT_STATUS_DOT_CHILD_COMBO, true);
    }

    // The id is stored before it is checked, so a later status broadcast for it is accepted even
    // if the agent is not valid yet. Id 0, a failed check or another agent type hides every dot.
    void SetAgent(AgentId agent) {
        m_agent = agent;
        if (agent && s_gmDotCalls->validate(agent) &&
            s_gmDotCalls->agentType(agent) == GM_DOT_AGENT_CHARACTER) {
            SetFlags(s_gmDotCalls->charFlags(agent));
            SetCombo(s_gmDotCalls->comboState(agent));
            return;
        }
        SetFlags(0);
        Show(GM_AGENT_STATUS_DOT_CHILD_COMBO, false);
    }

    // Dots are square and shrink with a low row: height 10 gives 10, height 24 gives 16.
    static float DotSize(float height) { return std::min(height, GM_AGENT_STATUS_DOT_SIZE); }

    // Places shown dots from the right edge in child order; hidden ones leave no gap. At 32 by 24
    // with children 0 and 2 shown, the size is 16, child 0 goes to x 16, child 2 to x 0, both at y
    // 4.
    void OnResize(const FrameResizedMsg& msg) {
        const float size = DotSize(msg.clientHeight);
        float x = msg.clientWidth - size;
        for (int32_t code = 0; code < GM_AGENT_STATUS_DOT_CHILDREN; ++code) {
            const FrameId child = Child(code);
            if (!child || !FrameIsShown(child))
                continue;
            FrameSetRect(child, {x, (msg.clientHeight - size) / 2}, {size, size});
            x -= size;
        }
    }

    void OnMeasure(const FrameMeasureMsg& msg) {
        const float size = DotSize(msg.availHeight);
        uint32_t shown = 0;
        for (int32_t code = 0; code < GM_AGENT_STATUS_DOT_CHILDREN; ++code)
            if (const FrameId child = Child(code); child && FrameIsShown(child))
                ++shown;
        *msg.desired = {float(shown) * size, size};
    }

    void OnMessage(const FrameMsgHdr* hdr, const void* param, void*) {
        switch (hdr->msgId) {
        case GM_AGENT_STATUS_DOT_MSG_SET_AGENT:
            SetAgent(AgentId(uintptr_t(param)));
            break;
        case AV_UI_MSG_CHAR_STATUS: {
            const auto* words = static_cast<const uint32_t*>(param);
            // Changes outside the four watched bits are skipped. The mask must stay the union of
            // s_gmDotFlags, or a dot would miss its updates.
            if (words && m_agent && words[0] == m_agent &&
                (words[2] & GM_AGENT_STATUS_DOT_FLAG_MASK))
                SetFlags(words[1]);
            break;
        }
        case UI_MSG_AGENT_COMBO_STATE: {
            const auto* words = static_cast<const uint32_t*>(param);
            if (!words)
                break;
            if (m_agent && words[0] == m_agent)
                SetCombo(words[1]);
            else
                Show(GM_AGENT_STATUS_DOT_CHILD_COMBO, false);
            break;
        }
        default:
            break;
        }
    }
};

} // namespace

int GmAgentStatusDotProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return CGmAgentStatusDot::Proc(hdr, param, result);
}

// The table is kept by pointer, so it must outlive its use. The switch affects every row, but what
// a row shows changes only at its next SetAgent or broadcast.
void GmAgentStatusDotTestSetCalls(const GmAgentStatusDotCalls* calls) {
    s_gmDotCalls = calls ? calls : &s_gmDotProductCalls;
}
