// The agent status widget. The bars are the game UI's stat bars; the widget only decides
// what they show, from the agent views' status records, each update.
#include "Kv/Ui/Game/Hud/GmAgentStatus.h"
#include "Kv/Ui/Game/Hud/GmAgentStatusDot.h"

#include "Kv/AgentView/AvAgent.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliCmd.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Party/Cli/PyCliParty.h"
#include "Kv/Ui/Controls/UiCtlContent.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"
#include "Kv/Ui/Controls/UiCtlProgress.h"
#include "Kv/Ui/Game/GmChat.h"
#include "Kv/Ui/Game/GmCoreAction.h"
#include "Kv/Ui/Game/GmStandIn.h"
#include "Kv/Ui/Game/GmViewInput.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Text/Text.h"

#include <algorithm>
#include <cmath>

namespace {

// Draws one agent's status as a set of child frames: stat bars, portrait, state dot, action menu
// and party icon, each made only when style bits or party membership ask for it. OnCreate builds
// the children and hands the first agent to SetAgent; later messages arrive through ClassMessage.
// Bars are polled: UpdateBars reads a status record, GmAgentStatusBarCompute turns it into plain
// numbers, and SendBar passes these to the bar. The portrait's tint and the bars' highlight are
// instead driven by m_flags and resent when a flag changes. Questions to the rest of the client go
// almost entirely through the s_gmAgentStatusCalls table, which all widgets share and tests can
// replace.
uint32_t IGmAgentStatusBarColorOfView(AgentId agent) {
    // The view's team colour names a team fill; anything else has none.
    const uint32_t team = AvGetCharTeamColor(agent);
    return team < GM_AGENT_STATUS_KIND_NONE ? team : GM_AGENT_STATUS_KIND_NONE;
}

// Fits the party lookup to the table's two-argument signature. The null last argument says that no
// entry is wanted back, just whether the player was found.
bool IGmAgentStatusPartyHasPlayer(uint32_t party, uint32_t player) {
    return PartyCliFindPlayer(party, player, nullptr);
}

// The entries are matched to GmAgentStatusCalls by position, so their order must follow the
// struct's. Several members share a signature, such as health and energy, and swapping those would
// still compile.
const GmAgentStatusCalls s_gmAgentStatusProductCalls = {
    MissionCliGetMap,      AvGetManualTarget,   AvValidate,
    AvGetAgentType,        AvGetCharFlags,      AvGetStatus,
    AvGetEnergyStatus,     IGmAgentStatusBarColorOfView,
    GmChatIsCallKeyDown,   CharCliSendAgentCall, CharCliPlayerGetAgent,
    PartyCliGetOwnPartyId, IGmAgentStatusPartyHasPlayer, PartyCliIsPlayerStateBit2,
    CharCliAgentGetControlled, MissionCliIsObserver,
};
// Points to the active table and is never null: GmAgentStatusTestSetCalls puts the product table
// back when it is given null. Code here can therefore call through it without a check.
const GmAgentStatusCalls* s_gmAgentStatusCalls = &s_gmAgentStatusProductCalls;
GmAgentStatusTestHook s_gmAgentStatusTestHook = nullptr;
// One image list serves every party icon. GmAgentStatusIconProc loads it at class init and closes
// it at class shutdown.
HFrameImageList s_gmAgentStatusIcons = nullptr;

constexpr uint32_t GM_AGENT_STATUS_MOUSE_BITS = FRAME_MOUSE_MASK_LEFT | FRAME_MOUSE_MASK_MOVE;
constexpr uint32_t GM_AGENT_STATUS_BAR_STYLE = 0x8100;
// These numbers belong to the portrait's own message range and overlap the widget's. For example,
// 74 sent to the portrait carries flags, while 74 sent to this widget is
// GM_AGENT_STATUS_MSG_SELECT, so the receiver decides the meaning.
constexpr uint32_t GM_AGENT_STATUS_MSG_PORTRAIT_COLOR = 72;
constexpr uint32_t GM_AGENT_STATUS_MSG_PORTRAIT_ENABLE = 73;
constexpr uint32_t GM_AGENT_STATUS_MSG_PORTRAIT_FLAGS = 74;
constexpr uint32_t GM_AGENT_STATUS_MSG_PORTRAIT_PLAYER = 75;
constexpr uint32_t GM_AGENT_STATUS_NOTIFY_SELECT = 6;
constexpr uint32_t GM_AGENT_STATUS_CHAR_DEAD = 0x10;

// The negated test is what catches NaN, because every ordered comparison with NaN is false.
// Written as value < 0, it would let NaN fall through to the last line and be returned unchanged.
float IGmAgentStatusClamp01(float value) {
    // NaN and out-of-range values from the server become the nearest bound.
    if (!(value >= 0.0f))
        return 0.0f;
    return value > 1.0f ? 1.0f : value;
}

// Rounds to nearest, so 819.2 gives 819 and 1638.4 gives 1638. The argument must not be negative,
// since the result is converted to unsigned; the callers pass products of clamped fractions and
// positive factors.
uint32_t IGmAgentStatusRound(float value) {
    return uint32_t(std::lround(value));
}

class CGmAgentStatus : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer);

    // Runs only for widgets that subscribed to the update message, which OnCreate does when at
    // least one bar style is set.
    void OnUpdate(const void*) override { UpdateBars(); }
    void OnCreate(const void* param) override;
    // The parameter is a truth value carried in the pointer itself, not an address to read. Zero
    // clears the mouse mask, so the frame gets no clicks or moves.
    void OnEnable(const void* param) override {
        FrameSetMouseInputMask(m_frameId, uintptr_t(param) ? GM_AGENT_STATUS_MOUSE_BITS : 0,
                               ~0u);
    }
    void OnMouseDown(const void* param) override;
    // The hover state is asked from the frame rather than taken from the message, the same source
    // ComputeFlags uses, so the two cannot disagree on its meaning.
    void OnHover(const void* param) override {
        const bool hovered = FrameIsHovered(m_frameId);
        (void)param;
        SetFlag(GM_AGENT_STATUS_HOVERED, hovered);
        UpdateHighlight();
    }
    void OnResized(const void* param) override;
    // Passes the whole style word on, because the size depends on the proportional bit and on
    // which bars are present.
    void OnMeasure(const void* param) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(param);
        if (measure.desired)
            *measure.desired = GmAgentStatusMeasure(FrameTestStyles(m_frameId, ~0u),
                                                    measure.availWidth, measure.availHeight);
    }

    void SetAgent(AgentId agent, uint32_t player, bool byPlayer);
    void SetPlayer(uint32_t player);
    void UpdatePartyIcon();
    void Enable(bool enabled);
    void OnTargetChanged(AgentId target);
    void UpdateBars();
    void UpdateHighlight();
    void UpdatePortraitColor();

    // With several bits given, this is true when at least one of them is set. OnCreate relies on
    // that when it tests two styles in one call.
    bool Style(uint32_t bit) const { return FrameTestStyles(m_frameId, bit) != 0; }
    void SetFlag(uint32_t bit, bool on) { m_flags = on ? m_flags | bit : m_flags & ~bit; }
    // The order of the tests matters: zero means no agent, and the type is asked only of an agent
    // whose view has just been validated.
    bool IsCharacter() const {
        return m_agent && s_gmAgentStatusCalls->validate(m_agent) &&
               s_gmAgentStatusCalls->agentType(m_agent) == GM_AGENT_STATUS_AGENT_CHARACTER;
    }
    void ComputeFlags();
    void SendBar(FrameId bar, const GmAgentStatusBar& shown);

    // Zero means no agent. The id can outlive the agent's view, so code that reads the view goes
    // through validate or IsCharacter first.
    AgentId m_agent = 0;
    // Nonzero only when the widget was set by player. It then decides which id and which broadcast
    // a click sends, and which party state messages concern this widget.
    uint32_t m_player = 0;
    // Holds the GM_AGENT_STATUS_* state bits. ComputeFlags rebuilds all of them except DISABLED,
    // which only Enable changes and which therefore survives a change of agent.
    uint32_t m_flags = 0;
};

// Packs a plain number into the message's pointer parameter. The test hook hears it before the
// child does. Messages whose parameter is a real address, such as the tint and the coded text, are
// sent separately.
void IGmAgentStatusSend(FrameId frame, uint32_t msg, uintptr_t word) {
    if (s_gmAgentStatusTestHook)
        s_gmAgentStatusTestHook(frame, msg, word);
    FrameSendMessage(frame, msg, reinterpret_cast<const void*>(word), nullptr);
}

void CGmAgentStatus::OnCreate(const void* param) {
    const FrameId self = m_frameId;
    // The parameter points to a pointer to the agent id. Either level may be null, and the widget
    // then starts with no agent.
    const auto* create = param ? *static_cast<const AgentId* const*>(param) : nullptr;
    const AgentId agent = create ? *create : 0;
    if (Style(AGENT_STATUS_STYLE_CORE_ACTION))
        FrameCreate(self, 0x100, GM_AGENT_STATUS_CHILD_ACTION, GmCoreActionFrameProc, nullptr,
                    nullptr);
    // A widget with numbers gets no portrait. Later code looks the portrait up by child code and
    // skips the work when it is absent.
    if (!Style(AGENT_STATUS_STYLE_NUMBERS)) {
        // The portrait has its own style bits, so the widget's are translated, not copied:
        // ALT_SKIN is 0x200000 here but 0x4000 for the portrait.
        uint32_t style = 0x100;
        if (Style(AGENT_STATUS_STYLE_NO_DOT))
            style |= 0x1000;
        if (Style(AGENT_STATUS_STYLE_ALT_SKIN))
            style |= 0x4000;
        if (Style(AGENT_STATUS_STYLE_ANY_AGENT))
            style |= 0x8000;
        if (FrameId portrait = FrameCreate(self, style, GM_AGENT_STATUS_CHILD_PORTRAIT,
                                           GmAgentPortraitProc, nullptr, nullptr))
            IGmAgentStatusSend(portrait, GM_AGENT_STATUS_MSG_PORTRAIT_FLAGS, 16);
    }
    uint32_t barStyle = GM_AGENT_STATUS_BAR_STYLE;
    if (Style(AGENT_STATUS_STYLE_PROPORTIONAL))
        barStyle |= 0x10000;
    if (Style(AGENT_STATUS_STYLE_ALT_SKIN))
        barStyle |= 0x20000;
    // Pairs each bar's style bit with its child code. UpdateBars asserts that a bar exists
    // whenever its style bit is set, so both must go by the same bits.
    const struct {
        uint32_t style;
        int32_t code;
    } bars[] = {{AGENT_STATUS_STYLE_SHOW_HEALTH, GM_AGENT_STATUS_CHILD_HEALTH},
                {AGENT_STATUS_STYLE_SHOW_ENERGY, GM_AGENT_STATUS_CHILD_ENERGY}};
    for (const auto& bar : bars) {
        if (!Style(bar.style))
            continue;
        if (FrameId frame =
                FrameCreate(self, barStyle, bar.code, UiCtlProgressStatProc, nullptr, nullptr)) {
            // The range is set before any value is sent, because SendBar's values and markers are
            // parts of GM_AGENT_STATUS_BAR_MAX, 2048.
            IGmAgentStatusSend(frame, CTL_PROGRESS_MSG_SET_MAX, GM_AGENT_STATUS_BAR_MAX);
            FrameSetLayer(frame, -1);
        }
    }
    // Either style is enough to leave the dot out.
    if (!Style(AGENT_STATUS_STYLE_NUMBERS | AGENT_STATUS_STYLE_NO_DOT))
        FrameCreate(self, 0x100, GM_AGENT_STATUS_CHILD_DOT, GmAgentStatusDotProc, nullptr,
                    nullptr);
    // Must come after the children are made: SetAgent finds them by code, sends them the agent and
    // ends in UpdateBars, which asserts that the bars exist.
    SetAgent(agent, 0, false);
    if (Style(AGENT_STATUS_STYLE_SHOW_HEALTH | AGENT_STATUS_STYLE_SHOW_ENERGY))
        FrameSubscribe(self, FRAME_MSG_UPDATE);
    // These broadcasts keep the flags current between calls to SetAgent. ClassMessage receives
    // them and compares the agent in each with m_agent where the message is about one agent.
    FrameSubscribe(self, AV_UI_MSG_CHAR_CREATED);
    FrameSubscribe(self, AV_UI_MSG_CHAR_REMOVED);
    FrameSubscribe(self, UI_MSG_AGENT_STATE);
    FrameSubscribe(self, UI_MSG_TARGET_CHANGED);
}

// Rebuilds the flags from the current state of the client, because broadcasts sent before this
// agent was set were not applied to it. DISABLED is left alone, since it belongs to the widget and
// not to the agent.
void CGmAgentStatus::ComputeFlags() {
    const auto* calls = s_gmAgentStatusCalls;
    SetFlag(GM_AGENT_STATUS_DEAD,
            IsCharacter() && (calls->charFlags(m_agent) & GM_AGENT_STATUS_CHAR_DEAD));
    // With TRACK_GONE, having no agent at all also counts as gone, not just having one whose view
    // is missing.
    SetFlag(GM_AGENT_STATUS_GONE,
            Style(AGENT_STATUS_STYLE_TRACK_GONE) && !(m_agent && calls->validate(m_agent)));
    SetFlag(GM_AGENT_STATUS_SELECTED, m_agent && m_agent == calls->manualTarget());
    SetFlag(GM_AGENT_STATUS_HOVERED, FrameIsHovered(m_frameId));
}

// The common path for a change of agent, whether by agent id or by player. It does the full
// refresh even when the agent is unchanged; only the colour reset and the log line are limited to
// a real change.
void CGmAgentStatus::SetAgent(AgentId agent, uint32_t player, bool byPlayer) {
    const FrameId self = m_frameId;
    if (agent != m_agent) {
        // The old agent's colours must not show under the new agent's values.
        for (int32_t code : {GM_AGENT_STATUS_CHILD_HEALTH, GM_AGENT_STATUS_CHILD_ENERGY})
            if (FrameId bar = FrameGetChild(self, code)) {
                IGmAgentStatusSend(bar, UI_CTL_PROGRESS_STAT_MSG_COLOR_ID,
                                   GM_AGENT_STATUS_KIND_NONE);
                IGmAgentStatusSend(bar, UI_CTL_PROGRESS_STAT_MSG_SKIN, GM_AGENT_STATUS_COLOR_NONE);
            }
        if (agent && !s_gmAgentStatusCalls->validate(agent))
            LogMsg(LOG_DEBUG, "GmAgentStatus: agent %u has no view; its bars stay empty", agent);
    }
    // Both ids are stored before anything below runs, since ComputeFlags, the highlight, the tint
    // and the bars all read the members and not the arguments.
    m_agent = agent;
    m_player = byPlayer ? player : 0;
    ComputeFlags();
    UpdateHighlight();
    UpdatePortraitColor();
    if (Style(AGENT_STATUS_STYLE_CORE_ACTION))
        if (FrameId action = FrameGetChild(self, GM_AGENT_STATUS_CHILD_ACTION))
            // The menu holds only agents with a view; a gone one leaves it empty.
            IGmAgentStatusSend(action, GM_CORE_ACTION_MSG_SET_AGENT,
                               agent && AvValidate(agent) ? agent : 0);
    // A portrait set by player gets the player id, not the agent id, so it still has an identity
    // to work with when playerAgent found no agent.
    if (FrameId portrait = FrameGetChild(self, GM_AGENT_STATUS_CHILD_PORTRAIT))
        IGmAgentStatusSend(portrait,
                           byPlayer ? GM_AGENT_STATUS_MSG_PORTRAIT_PLAYER
                                    : GM_AGENT_STATUS_MSG_SET_AGENT,
                           byPlayer ? player : agent);
    if (FrameId dot = FrameGetChild(self, GM_AGENT_STATUS_CHILD_DOT)) {
        IGmAgentStatusSend(dot, GM_AGENT_STATUS_MSG_SET_AGENT, agent);
        // A widget that was disabled earlier keeps its dot hidden when it is given a new agent.
        FrameShow(dot, !(m_flags & GM_AGENT_STATUS_DISABLED));
    }
    FrameSetMouseInputMask(self, GM_AGENT_STATUS_MOUSE_BITS, ~0u);
    // ComputeFlags has already set SELECTED from the same target, so this call mainly serves its
    // other effect: in an outpost it tells the parent when the new agent is the current target.
    OnTargetChanged(s_gmAgentStatusCalls->manualTarget());
    UpdateBars();
    // The layout depends on the agent, since OnResized places the portrait differently for a
    // character and skips a hidden dot.
    FrameInvalidateLayout(self, 1);
}

// Resolves the player to an agent, reuses SetAgent for everything common, then decides on the
// party icon. SetAgent must run first, because the membership test compares the new m_agent with
// the controlled agent.
void CGmAgentStatus::SetPlayer(uint32_t player) {
    const auto* calls = s_gmAgentStatusCalls;
    SetAgent(calls->playerAgent(player), player, true);
    const FrameId self = m_frameId;
    // An icon left from the previous player is removed first, so repeated calls never leave two
    // children with the same code.
    if (FrameId icon = FrameGetChild(self, GM_AGENT_STATUS_CHILD_ICON))
        FrameDestroy(icon);
    // Only another member of the own party, seen while playing a map, has an icon.
    const bool member = calls->partyHasPlayer(calls->ownPartyId(), player) &&
                        m_agent != calls->controlledAgent() &&
                        calls->mapKind() != MISSION_MAP_OUTPOST && !calls->observer();
    if (!member) {
        // The previous player may have been a party member, so the subscription is dropped
        // together with the icon.
        FrameUnsubscribe(self, UI_MSG_PARTY_PLAYER_STATE2);
        return;
    }
    if (FrameId icon =
            FrameCreate(self, 0, GM_AGENT_STATUS_CHILD_ICON, GmAgentStatusIconProc, nullptr,
                        nullptr))
        FrameSetLayer(icon, 1);
    FrameSubscribe(self, UI_MSG_PARTY_PLAYER_STATE2);
    // The state may have changed before the icon existed.
    UpdatePartyIcon();
    FrameInvalidateLayout(self, 1);
}

// Shows or hides the icon by the player's state bit in the own party. It does nothing when there
// is no icon, so it can be called for widgets whose player has none.
void CGmAgentStatus::UpdatePartyIcon() {
    const FrameId icon = FrameGetChild(m_frameId, GM_AGENT_STATUS_CHILD_ICON);
    if (!icon)
        return;
    const auto* calls = s_gmAgentStatusCalls;
    FrameShow(icon, calls->playerStateBit2(calls->ownPartyId(), m_player));
    FrameContentClear(icon);
}

// Disabling greys the portrait and empties the bars, but leaves the agent and the other flags in
// place, so enabling again needs no new SetAgent.
void CGmAgentStatus::Enable(bool enabled) {
    SetFlag(GM_AGENT_STATUS_DISABLED, !enabled);
    if (FrameId dot = FrameGetChild(m_frameId, GM_AGENT_STATUS_CHILD_DOT); dot && enabled)
        FrameShow(dot, 1);
    if (FrameId portrait = FrameGetChild(m_frameId, GM_AGENT_STATUS_CHILD_PORTRAIT))
        IGmAgentStatusSend(portrait, GM_AGENT_STATUS_MSG_PORTRAIT_ENABLE, enabled);
    // In an outpost a disabled widget still takes the mouse, so its entry can be clicked and the
    // parent told of the selection.
    const bool mouse = enabled || s_gmAgentStatusCalls->mapKind() == MISSION_MAP_OUTPOST;
    FrameSetMouseInputMask(m_frameId, mouse ? GM_AGENT_STATUS_MOUSE_BITS : 0, ~0u);
    UpdateBars();
    UpdatePortraitColor();
}

// Follows the manual target. In an outpost a target elsewhere does not clear SELECTED;
// GM_AGENT_STATUS_MSG_SELECT with zero does that. On other maps the flag simply mirrors the
// target.
void CGmAgentStatus::OnTargetChanged(AgentId target) {
    const bool outpost = s_gmAgentStatusCalls->mapKind() == MISSION_MAP_OUTPOST;
    const uint32_t before = m_flags;
    if (m_agent && target == m_agent)
        SetFlag(GM_AGENT_STATUS_SELECTED, true);
    else if (!outpost)
        SetFlag(GM_AGENT_STATUS_SELECTED, false);
    // Other widgets' targets pass through here too, so the children are sent messages only when
    // this widget's flag really changed.
    if (before != m_flags) {
        UpdateHighlight();
        UpdatePortraitColor();
    }
    // Does not depend on the flag having changed: targeting the same agent again notifies the
    // parent again.
    if (m_agent && target == m_agent && outpost)
        FrameNotifyParent(m_frameId, GM_AGENT_STATUS_NOTIFY_SELECT,
                          reinterpret_cast<const void*>(uintptr_t(1)), nullptr);
}

void CGmAgentStatus::UpdateHighlight() {
    if (!Style(AGENT_STATUS_STYLE_HIGHLIGHT))
        return;
    // Hover is the stat bar's flag 1, selection its flag 2.
    const uint32_t on = (m_flags & GM_AGENT_STATUS_HOVERED ? 1u : 0u) |
                        (m_flags & GM_AGENT_STATUS_SELECTED ? 2u : 0u);
    for (int32_t code : {GM_AGENT_STATUS_CHILD_HEALTH, GM_AGENT_STATUS_CHILD_ENERGY})
        if (FrameId bar = FrameGetChild(m_frameId, code)) {
            // Both bits are written each time, one message setting and the other clearing. With
            // hover alone, on is 1, so flag 1 is set and ~1 & 3 = 2 clears the selection.
            IGmAgentStatusSend(bar, UI_CTL_PROGRESS_STAT_MSG_SET_FLAG, on);
            IGmAgentStatusSend(bar, UI_CTL_PROGRESS_STAT_MSG_CLEAR_FLAG, ~on & 3u);
        }
}

void CGmAgentStatus::UpdatePortraitColor() {
    if (FrameId portrait = FrameGetChild(m_frameId, GM_AGENT_STATUS_CHILD_PORTRAIT)) {
        // The tint is sent by address, so the hook is given the value separately instead of a
        // pointer that would mean nothing after the call.
        const uint32_t color =
            GmAgentStatusPortraitColor(m_flags, FrameTestStyles(m_frameId, ~0u));
        if (s_gmAgentStatusTestHook)
            s_gmAgentStatusTestHook(portrait, GM_AGENT_STATUS_MSG_PORTRAIT_COLOR, color);
        FrameSendMessage(portrait, GM_AGENT_STATUS_MSG_PORTRAIT_COLOR, &color, nullptr);
    }
}

// Sends every field of the bar each time, so nothing from an earlier agent or state remains. The
// bar must exist, which the callers assert under a more specific name.
void CGmAgentStatus::SendBar(FrameId bar, const GmAgentStatusBar& shown) {
    ASSERT_MSG(bar, "progressFrame");
    IGmAgentStatusSend(bar, CTL_PROGRESS_MSG_SET_CURR, shown.value);
    if (s_gmAgentStatusTestHook)
        s_gmAgentStatusTestHook(bar, CTL_PROGRESS_MSG_SET_CODED_TEXT,
                                shown.hasNumber ? shown.number : ~uintptr_t(0));
    // Without a number the text is sent as null, which replaces a number shown earlier. The hook
    // hears ~0 for this case, so that it differs from a shown 0.
    if (shown.hasNumber) {
        const TextParam params[] = {TextParamNumber(1, shown.number), TEXT_PARAM_END};
        FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_CODED_TEXT,
                         TextEncodeIdParams(GM_AGENT_STATUS_TEXT_NUMBER, params), nullptr);
    } else {
        FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_CODED_TEXT, nullptr, nullptr);
    }
    IGmAgentStatusSend(bar, UI_CTL_PROGRESS_STAT_MSG_MARKER, shown.marker);
    // A negative count travels as its unsigned 32-bit pattern: -3 is sent as 0xFFFFFFFD.
    IGmAgentStatusSend(bar, UI_CTL_PROGRESS_STAT_MSG_ARROWS, uint32_t(shown.pips));
    IGmAgentStatusSend(bar, UI_CTL_PROGRESS_STAT_MSG_COLOR_ID, shown.kind);
    IGmAgentStatusSend(bar, UI_CTL_PROGRESS_STAT_MSG_SKIN, shown.color);
}

// Chooses what each bar shows, in order: disabled gives an empty bar of colour 2, a character
// gives its record, and anything else an empty bar of colour 8. The health bar has one more case
// for ANY_AGENT.
void CGmAgentStatus::UpdateBars() {
    const auto* calls = s_gmAgentStatusCalls;
    const bool numbers = Style(AGENT_STATUS_STYLE_NUMBERS);
    const bool disabled = m_flags & GM_AGENT_STATUS_DISABLED;
    const bool character = IsCharacter();
    if (Style(AGENT_STATUS_STYLE_SHOW_ENERGY)) {
        const FrameId bar = FrameGetChild(m_frameId, GM_AGENT_STATUS_CHILD_ENERGY);
        ASSERT_MSG(bar, "energyFrame");
        if (disabled)
            SendBar(bar, GmAgentStatusBarEmpty(2));
        else if (!character)
            SendBar(bar, GmAgentStatusBarEmpty(8));
        else {
            AvStatus status = {};
            // Energy uses a minimum of 0 and one arrow per 0.33 points of rate. A rate of 0.033
            // with a maximum of 30 is 0.99 points, which gives 3 arrows.
            calls->energy(m_agent, &status);
            SendBar(bar, GmAgentStatusBarCompute(status, numbers, 3, GM_AGENT_STATUS_KIND_NONE,
                                                 0.33f, 0, 0));
        }
    }
    if (Style(AGENT_STATUS_STYLE_SHOW_HEALTH)) {
        const FrameId bar = FrameGetChild(m_frameId, GM_AGENT_STATUS_CHILD_HEALTH);
        ASSERT_MSG(bar, "healthFrame");
        if (disabled)
            SendBar(bar, GmAgentStatusBarEmpty(2));
        else if (character) {
            AvStatus status = {};
            // Health uses a minimum of 1, so an agent not marked dead never reads 0, and one arrow
            // per 2 points of rate. A rate of 0.02 with a maximum of 480 is 9.6 points, which
            // gives 4.8, rounded to 5.
            calls->health(m_agent, &status);
            uint32_t kind = GM_AGENT_STATUS_KIND_NONE;
            uint32_t color = GmAgentStatusHealthColor(status.status);
            // The view's team colour takes the place of the colour chosen from the record's flags;
            // kind then carries the team and the skin is fixed at 5.
            if (Style(AGENT_STATUS_STYLE_VIEW_COLOR)) {
                kind = calls->validate(m_agent) ? calls->barColor(m_agent) : 7;
                color = 5;
            }
            // A reduced record is drawn on 0.8 of the bar's length; 0 selects the unscaled path in
            // GmAgentStatusBarCompute.
            const float scale = status.status & GM_AGENT_STATUS_REC_REDUCED ? 0.8f : 0.0f;
            SendBar(bar, GmAgentStatusBarCompute(status, numbers, color, kind, 2.0f, 1, scale));
        } else if (Style(AGENT_STATUS_STYLE_ANY_AGENT)) {
            // There is no record to read here, so a constant one is used. This also covers a
            // widget with no agent, or one whose view is gone, as long as it has ANY_AGENT.
            const AvStatus full = {1.0f, 1, 0.0f, 1.0f, 0};
            SendBar(bar, GmAgentStatusBarCompute(full, numbers, 5, GM_AGENT_STATUS_KIND_NONE,
                                                 2.0f, 1, 0));
        } else
            SendBar(bar, GmAgentStatusBarEmpty(8));
    }
}

void CGmAgentStatus::OnMouseDown(const void* param) {
    const auto& mouse = *static_cast<const FrameMouseMsg*>(param);
    if (mouse.button != 0)
        return;
    const bool numbers = Style(AGENT_STATUS_STYLE_NUMBERS);
    const bool health = Style(AGENT_STATUS_STYLE_SHOW_HEALTH);
    const bool energy = Style(AGENT_STATUS_STYLE_SHOW_ENERGY);
    uint32_t flags;
    if (numbers) {
        // The call key adds a call to the click and does not replace it; the selection below is
        // still sent.
        if ((health || energy) && s_gmAgentStatusCalls->callKeyDown() && IsCharacter()) {
            // A dead agent gets one call of kind 0. A living one gets a call for each bar this
            // widget has, so a widget with both bars sends two.
            if (m_flags & GM_AGENT_STATUS_DEAD)
                s_gmAgentStatusCalls->sendCall(0, m_agent);
            else {
                if (health)
                    s_gmAgentStatusCalls->sendCall(5, m_agent);
                if (energy)
                    s_gmAgentStatusCalls->sendCall(1, m_agent);
            }
        }
        flags = mouse.doubleClick ? 7 : 6;
    } else {
        flags = mouse.doubleClick ? 3 : 6;
    }
    // The id and the broadcast are chosen by the same test on m_player, so a player id is never
    // sent as an agent id or the reverse.
    const UiMsgGameSelect select = {flags, m_player ? m_player : m_agent};
    FrameBroadcast(m_player ? UI_MSG_GAME_SELECT_PLAYER : UI_MSG_GAME_SELECT, &select, nullptr);
    if (s_gmAgentStatusCalls->mapKind() == MISSION_MAP_OUTPOST)
        FrameNotifyParent(m_frameId, GM_AGENT_STATUS_NOTIFY_SELECT,
                          reinterpret_cast<const void*>(uintptr_t(1)), nullptr);
}

void CGmAgentStatus::OnResized(const void* param) {
    const auto& size = *static_cast<const FrameResizedMsg*>(param);
    // An empty client area leaves the children where they are; the next real size places them.
    if (size.clientWidth <= 0 || size.clientHeight <= 0)
        return;
    // This rectangle is passed by address from step to step, so the order of the calls decides
    // what area each later child gets.
    Rect2f margins = {0, 0, size.clientWidth, size.clientHeight};
    const FrameId self = m_frameId;
    if (FrameId action = FrameGetChild(self, GM_AGENT_STATUS_CHILD_ACTION)) {
        FrameMarginsPlace(action, 0x86, &margins, nullptr);
        FrameMarginsShrink(3, FRAME_MARGINS_LEFT, &margins);
    }
    const FrameId health = FrameGetChild(self, GM_AGENT_STATUS_CHILD_HEALTH);
    const FrameId energy = FrameGetChild(self, GM_AGENT_STATUS_CHILD_ENERGY);
    // Only when both bars exist does energy take a strip of fixed height, the same 12 units
    // GmAgentStatusMeasure adds for it. A single bar is placed without a fixed height.
    if (health && energy) {
        FrameMarginsParams params = {FRAME_MARGINS_HEIGHT_FIXED, 0, GM_AGENT_STATUS_ENERGY_HEIGHT,
                                     0, 0, 0, 0};
        FrameMarginsPlace(energy, 0x121, &margins, &params);
        FrameMarginsPlace(health, 0x60, &margins, nullptr);
    } else if (health || energy) {
        FrameMarginsPlace(health ? health : energy, 0x60, &margins, nullptr);
    }
    FrameMarginsShrink(3, FRAME_MARGINS_LEFT, &margins);
    FrameMarginsShrink(4, FRAME_MARGINS_RIGHT, &margins);
    if (FrameId icon = FrameGetChild(self, GM_AGENT_STATUS_CHILD_ICON))
        FrameMarginsPlace(icon, 0x86, &margins, nullptr);
    // A hidden dot is not placed and takes no room on the right.
    if (FrameId dot = FrameGetChild(self, GM_AGENT_STATUS_CHILD_DOT); dot && FrameIsShown(dot)) {
        FrameMarginsPlace(dot, 0x8A, &margins, nullptr);
        FrameMarginsShrink(4, FRAME_MARGINS_RIGHT, &margins);
    }
    if (FrameId portrait = FrameGetChild(self, GM_AGENT_STATUS_CHILD_PORTRAIT)) {
        if (Style(AGENT_STATUS_STYLE_ANY_AGENT) || IsCharacter()) {
            FrameMarginsShrink(2, FRAME_MARGINS_LEFT, &margins);
            FrameMarginsPlace(portrait, 6, &margins, nullptr);
        } else {
            FrameMarginsPlace(portrait, 2, &margins, nullptr);
        }
    }
}

// Handles the widget's own messages and the broadcasts it subscribed to. False means not handled
// here, which covers lower message ids and a frame that has no instance yet; the latter must be
// checked before Ptr is used.
bool CGmAgentStatus::ClassMessage(const FrameMsgHdr& hdr, const void* param, void*, int* answer) {
    if (hdr.msgId < GM_AGENT_STATUS_MSG_SET_AGENT || !hdr.param || !*hdr.param)
        return false;
    auto* self = static_cast<CGmAgentStatus*>(Ptr(hdr));
    const uintptr_t word = uintptr_t(param);
    *answer = 0;
    switch (hdr.msgId) {
    case GM_AGENT_STATUS_MSG_SET_AGENT:
        self->SetAgent(AgentId(word), 0, false);
        return true;
    case GM_AGENT_STATUS_MSG_ENABLE:
        self->Enable(word != 0);
        return true;
    case GM_AGENT_STATUS_MSG_SET_PLAYER:
        self->SetPlayer(uint32_t(word));
        return true;
    // Only whether the word is zero counts; it is not compared with m_agent, so the sender must
    // pick the right widget.
    case GM_AGENT_STATUS_MSG_SELECT: {
        const uint32_t before = self->m_flags;
        self->SetFlag(GM_AGENT_STATUS_SELECTED, word != 0);
        if (before != self->m_flags) {
            self->UpdateHighlight();
            self->UpdatePortraitColor();
        }
        return true;
    }
    case GM_AGENT_STATUS_MSG_PORTRAIT_A:
    case GM_AGENT_STATUS_MSG_PORTRAIT_B:
        // The portrait's numbers for these are one higher, so 75 goes out as 76 and 76 as 77, with
        // the parameter passed on untouched.
        if (FrameId portrait = FrameGetChild(hdr.frameId, GM_AGENT_STATUS_CHILD_PORTRAIT))
            FrameSendMessage(portrait, hdr.msgId + 1, param, nullptr);
        return true;
    case AV_UI_MSG_CHAR_CREATED:
    case AV_UI_MSG_CHAR_REMOVED:
        // The agent views send a record {agent}.
        if (self->m_agent && param && *static_cast<const uint32_t*>(param) == self->m_agent &&
            FrameTestStyles(hdr.frameId, AGENT_STATUS_STYLE_TRACK_GONE)) {
            // The message id tells the two cases apart: removal sets GONE, and creation of the
            // same agent clears it again.
            self->SetFlag(GM_AGENT_STATUS_GONE, hdr.msgId == AV_UI_MSG_CHAR_REMOVED);
            self->UpdatePortraitColor();
        }
        return true;
    case UI_MSG_AGENT_STATE: {
        const auto* state = static_cast<const GmAgentStateMsg*>(param);
        // The changed mask is tested first, so a broadcast about other state bits leaves DEAD and
        // the tint alone.
        if (state && self->m_agent && state->agent == self->m_agent && (state->changed & 0x10)) {
            self->SetFlag(GM_AGENT_STATUS_DEAD, state->state & 0x10);
            self->UpdatePortraitColor();
        }
        return true;
    }
    case UI_MSG_PARTY_PLAYER_STATE2: {
        const auto* state = static_cast<const PartyCliPlayerMsg*>(param);
        // Matched by player id, since the state belongs to the player; a widget set by agent has
        // m_player 0 and ignores it.
        if (state && state->entry && self->m_player && state->entry->playerId == self->m_player)
            self->UpdatePartyIcon();
        return true;
    }
    case UI_MSG_TARGET_CHANGED: {
        const auto* words = static_cast<const uint32_t*>(param);
        if (words)
            self->OnTargetChanged(words[4]);
        return true;
    }
    default:
        return false;
    }
}

} // namespace

// Works from the record alone, with no frame or client state. The value never passes the cap: with
// fraction 0.9 and cap 0.8 the current fraction is 0.8, and value and marker both come to 1638.
GmAgentStatusBar GmAgentStatusBarCompute(const AvStatus& status, bool numbers, uint32_t color,
                                         uint32_t kind, float pipDivisor, uint32_t minimum,
                                         float scale) {
    GmAgentStatusBar bar = {};
    const float maxFraction = IGmAgentStatusClamp01(status.cap);
    const float current = std::min(IGmAgentStatusClamp01(status.fraction), maxFraction);
    if (numbers) {
        bar.hasNumber = true;
        // The minimum applies before the dead test: 0.0005 of 480 is 0.24 points, raised to 1, but
        // a dead record still shows 0. The 0.001 keeps a product just short of a whole number,
        // such as 239.9996, from being floored to 239.
        const double points = std::max(double(minimum), double(current) * double(status.maximum));
        bar.number = status.status & GM_AGENT_STATUS_REC_DEAD
                         ? 0
                         : uint32_t(std::floor(points + 0.001));
        // The rate is a fraction of the maximum, so it is turned into points before being divided
        // into arrows. Its sign is kept, and a loss gives a negative count.
        const double pips = double(status.valueRate) * double(status.maximum) / pipDivisor;
        // A rate from the server beyond any bar's arrows is clamped, not converted blindly.
        bar.pips = int32_t(std::lround(std::clamp(pips, -1000.0, 1000.0)));
    }
    if (scale > 0) {
        // Scaled, the marker stands at the scale itself and not at the cap. With scale 0.8 and
        // current 0.5 the value is 819 and the marker 1638, so a full agent just reaches the
        // marker.
        bar.value = IGmAgentStatusRound(scale * current * float(GM_AGENT_STATUS_BAR_MAX));
        bar.marker = IGmAgentStatusRound(scale * float(GM_AGENT_STATUS_BAR_MAX));
    } else {
        bar.value = IGmAgentStatusRound(current * float(GM_AGENT_STATUS_BAR_MAX));
        bar.marker = IGmAgentStatusRound(maxFraction * float(GM_AGENT_STATUS_BAR_MAX));
        // Holds because current was limited to maxFraction above and rounding keeps the order.
        ASSERT_MSG(bar.value <= bar.marker, "progressCurr <= progressLowMax");
    }
    bar.kind = kind;
    bar.color = color;
    return bar;
}

// The marker is at the full 2048, so the whole length reads as available, with no number and no
// arrows.
GmAgentStatusBar GmAgentStatusBarEmpty(uint32_t color) {
    return {0, GM_AGENT_STATUS_BAR_MAX, false, 0, 0, GM_AGENT_STATUS_KIND_NONE, color};
}

// The first match wins: disabled hides dead, dead hides gone, and gone hides selected. Selection
// tints the portrait only in widgets with the HIGHLIGHT style.
uint32_t GmAgentStatusPortraitColor(uint32_t flags, uint32_t styles) {
    if (flags & GM_AGENT_STATUS_DISABLED)
        return 0xFF808080;
    if (flags & GM_AGENT_STATUS_DEAD)
        return 0xFFA0A0A0;
    if (flags & GM_AGENT_STATUS_GONE)
        return 0xFFC0C0C0;
    if ((flags & GM_AGENT_STATUS_SELECTED) && (styles & AGENT_STATUS_STYLE_HIGHLIGHT))
        return 0xFFFFEB46;
    return 0xFFFFFFFF;
}

// The tests are in order of priority: flags 0x41 give 7, not 0, and 0x401 gives 0, not 1.
uint32_t GmAgentStatusHealthColor(uint32_t recordFlags) {
    if (recordFlags & 0x40)
        return 7;
    if (recordFlags & 0x1)
        return 0;
    if (recordFlags & 0x400)
        return 1;
    return 5;
}

// Proportional bars are 8% as thick as they are long, along the longer side: 200 by 50 gives 200
// by 16, and 20 by 300 gives the full 20 by 300, since 24 is limited to the width. The lower limit
// of 4 is applied last, so it can exceed the available space.
Coord2f GmAgentStatusMeasure(uint32_t styles, float w, float h) {
    Coord2f size;
    if (styles & AGENT_STATUS_STYLE_PROPORTIONAL) {
        if (w >= h)
            size = {w, std::max(4.0f, std::min(0.08f * w, h))};
        else
            size = {std::max(4.0f, std::min(0.08f * h, w)), h};
    } else {
        size = {w, 22.0f};
    }
    // Both bars add the energy strip to the height, so the plain layout grows from 22 to 34.
    if ((styles & AGENT_STATUS_STYLE_SHOW_HEALTH) && (styles & AGENT_STATUS_STYLE_SHOW_ENERGY))
        size.y += GM_AGENT_STATUS_ENERGY_HEIGHT;
    return size;
}

int GmAgentStatusFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CGmAgentStatus>(hdr, param, result);
}

// Class init and shutdown bracket the shared image list. Measuring returns at once with its own
// answer, while the other messages handled here still go on to the default procedure.
int GmAgentStatusIconProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        ASSERT_MSG(!s_gmAgentStatusIcons, "!s_imageList");
        s_gmAgentStatusIcons = UiCtlImageListFromArt(0, 7, 18, {32, 32}, {128, 32},
                                                     GM_AGENT_STATUS_ICON_ART, 4);
        break;
    case FRAME_MSG_CLASS_SHUTDOWN:
        HandleCloseIfValid(s_gmAgentStatusIcons);
        // Cleared so that a later class init passes its assertion and painting skips a closed
        // list.
        s_gmAgentStatusIcons = nullptr;
        break;
    case FRAME_MSG_PAINT_DONE: {
        const auto& done = *static_cast<const FramePaintDoneMsg*>(param);
        // The image is added only when the painted layers include the lowest bit.
        if ((done.layers & 1) && s_gmAgentStatusIcons)
            UiCtlContentAddImage(hdr->frameId, done.frame, s_gmAgentStatusIcons,
                                 GM_AGENT_STATUS_ICON_ART, GM_AGENT_STATUS_ICON_IMAGE, 0, nullptr,
                                 {128, 32});
        break;
    }
    case FRAME_MSG_MEASURE: {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(param);
        if (measure.desired)
            *measure.desired = {24, 24};
        return 1;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// The table is kept by pointer, not copied, so it must outlive its use. The hook is replaced on
// every call, and passing null for both restores normal running.
void GmAgentStatusTestSetCalls(const GmAgentStatusCalls* calls, GmAgentStatusTestHook hook) {
    s_gmAgentStatusCalls = calls ? calls : &s_gmAgentStatusProductCalls;
    s_gmAgentStatusTestHook = hook;
}
