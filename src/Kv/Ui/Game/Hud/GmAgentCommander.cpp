// The hero command bar and its AI-mode and target buttons. The hero's mode and target
// are the character client's; the bar only forwards its agent to the children.
#include "Kv/Ui/Game/Hud/GmAgentCommander.h"

#include "Kv/AgentView/AvApi.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliHero.h"
#include "Kv/Char/Cli/ChCliUpdate.h"
#include "Kv/Const/ConstChar.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Ui/Controls/UiCtlContent.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"
#include "Kv/Ui/Game/GmHeroCommander.h"
#include "Kv/Ui/Game/GmStandIn.h"
#include "Kv/Ui/Game/Hud/GmAgentStatus.h"
#include "Kv/Ui/Game/SkillBar/GmEffect.h"
#include "Kv/Ui/Game/SkillBar/GmSkBar.h"
#include "Kv/Ui/UiTip.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Frame/FrameTipApi.h"
#include "Engine/Text/Text.h"

#include <algorithm>

namespace {

// Turns a missing commander into GM_HERO_COMMANDER_ROSTER_UNKNOWN, the value SetTitle tests before
// it puts a number in the title.
uint32_t IGmCommanderRoster(uint32_t hero) {
    const GmHeroCommander* commander = GmHeroCommanderFind(hero);
    return commander ? commander->rosterIndex : GM_HERO_COMMANDER_ROSTER_UNKNOWN;
}

// The agent's primary profession's short name: the portrait module's profession text is
// not built yet.
const char16_t* IGmCommanderProfessions(AgentId agent) {
    const uint32_t primary = CharCliAgentGetProfessionPrimary(agent);
    return primary < CHAR_PROFESSIONS ? TextEncodeId(ConstCharGetProfessionAbbrev(primary))
                                      : nullptr;
}

const char16_t* IGmCommanderItemName(AgentId linked) {
    return ItemCliGetName(linked, 0, 1);
}

// The entries are matched to the members of GmAgentCommanderCalls by position alone, so a new
// entry must go in at its member's place. Two functions of the same signature would swap without a
// compile error.
const GmAgentCommanderCalls s_gmCommanderProductCalls = {
    CharCliHeroFindActivated,
    IGmCommanderRoster,
    CharCliAgentGetName,
    IGmCommanderProfessions,
    AvValidate,
    AvGetAgentType,
    AvGetAllegiance,
    AvGetTarget,
    MissionCliGetMap,
    CharCliAgentGetLinkedAgent,
    IGmCommanderItemName,
    CharCliAgentGetControlled,
    CharCliHeroSetMode,
    CharCliHeroCommand,
    CharCliHeroCancel,
    CharCliSendControlledLinkCommand,
};
// The three classes below read character, item and map state and send commands through this
// pointer, at the moment of use. GmAgentCommanderTestSetCalls swaps the whole table.
const GmAgentCommanderCalls* s_gmCommanderCalls = &s_gmCommanderProductCalls;

// Shared by all mode buttons: made at class init, closed at class shutdown, null outside that
// span. The asserts in ClassMessage check both ends.
HFrameImageList s_gmCommanderModeImages = nullptr;
HFrameImageList s_gmCommanderModeHighlight = nullptr;
HFrameImageList s_gmCommanderTargetImages = nullptr;
HFrameImageList s_gmCommanderTargetHighlight = nullptr;

constexpr uint32_t GM_COMMANDER_BUTTON_STYLE = 0x100;
constexpr uint32_t GM_COMMANDER_PORTRAIT_STYLE = 0x2000;
constexpr uint32_t GM_COMMANDER_EFFECTS_STYLE = 0x4100;
constexpr uint32_t GM_COMMANDER_STATUS_LOWER_STYLE = 0x90100;
constexpr uint32_t GM_COMMANDER_STATUS_UPPER_STYLE = 0xA0100;
constexpr uint32_t GM_COMMANDER_EFFECTS_ROW_STYLE = 0x6100;
constexpr uint32_t GM_COMMANDER_PORTRAIT_MSG_INIT = 89;
constexpr uint32_t GM_COMMANDER_PORTRAIT_MSG_AGENT = 85;
constexpr uint32_t GM_COMMANDER_PORTRAIT_MSG_LOOK = 91;
constexpr uint32_t GM_COMMANDER_NOTIFY_CLOSED = 6;
constexpr uint32_t GM_COMMANDER_NOTIFY_CREATED = 7;
// Layer masks are bits: 0x1 is bit 0, the layer the button images are added to, and 0x20 is bit 5,
// which must stay in step with GM_COMMANDER_HIGHLIGHT_LAYER.
constexpr uint32_t GM_COMMANDER_LAYER_BUTTON = 0x1;
constexpr uint32_t GM_COMMANDER_LAYER_HIGHLIGHT = 0x20;
constexpr uint32_t GM_COMMANDER_HIGHLIGHT_LAYER = 5;
constexpr float GM_COMMANDER_BUTTON_SIDE = 32;
constexpr float GM_COMMANDER_ROW_MAX = 26;

// Packs a plain number into a message's pointer parameter. The receiver casts it back and must not
// dereference it.
const void* IGmCommanderWord(uintptr_t word) {
    return reinterpret_cast<const void*>(word);
}

// Names come from the server: only a well-formed coded text is nested in another.
const char16_t* IGmCommanderName(const char16_t* coded) {
    // Null stands for both a missing and a malformed name, so callers need one test before they
    // put the unknown text in its place.
    return coded && TextValidateCoded(coded) ? coded : nullptr;
}

// The cheap and guarding tests come first: agent 0 and agents that do not validate are answered
// false before their type or allegiance is asked for.
bool IGmCommanderIsFoe(AgentId agent) {
    if (!agent || !s_gmCommanderCalls->validate(agent) ||
        s_gmCommanderCalls->agentType(agent) != GM_AGENT_STATUS_AGENT_CHARACTER)
        return false;
    const uint32_t allegiance = s_gmCommanderCalls->allegiance(agent);
    return allegiance == 2 || allegiance == 3;
}

// The 32 x 32 square at the middle of a rectangle.
Rect2f IGmCommanderSquare(const Rect2f& r) {
    // For a rectangle 40 wide starting at 0 the middle is 20, so x runs from 4 to 36. A rectangle
    // narrower than 32 is overrun equally on both sides: at 20 wide, x runs from -6 to 26.
    const float x = (r.x0 + r.x1) / 2 - GM_COMMANDER_BUTTON_SIDE / 2;
    const float y = (r.y0 + r.y1) / 2 - GM_COMMANDER_BUTTON_SIDE / 2;
    return {x, y, x + GM_COMMANDER_BUTTON_SIDE, y + GM_COMMANDER_BUTTON_SIDE};
}

// The size is in bytes and counts the terminator: a text of 5 units is passed as 12 bytes. The
// text must be terminated, since its length is measured here.
void IGmCommanderSetTip(FrameId frame, const char16_t* coded) {
    FrameSetTip(frame, 0, UiTipTextProc, coded, uint32_t((StrLen(coded) + 1) * sizeof(char16_t)));
}

const uint32_t* IGmCommanderWords(const void* param) {
    return static_cast<const uint32_t*>(param);
}

// The bar keeps no state but its agent. OnCreate makes the children without one, SetAgent hands it
// to them later, and OnResized places whichever children exist.
class CGmAgentCommander final : public UiCtlInstance {
public:
    // True with *answer set to 1 means the message was handled here; false hands it back to the
    // caller.
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer) {
        // The header's param points to the slot that holds the instance. While the slot is empty
        // there is no object to cast to.
        if (!hdr.param || !*hdr.param)
            return false;
        auto self = static_cast<CGmAgentCommander*>(Ptr(hdr));
        // Only for messages whose param points to data. With GM_COMMANDER_MSG_SET_AGENT the param
        // is the agent id itself, so the words must not be read there.
        const uint32_t* words = IGmCommanderWords(param);
        switch (hdr.msgId) {
        case GM_COMMANDER_MSG_SET_AGENT:
            self->SetAgent(AgentId(uintptr_t(param)));
            break;
        case UI_MSG_COMMANDER_QUERY:
            // Writes the result only on a match and otherwise leaves it as it was, so the asker
            // must set it to 0 beforehand. A bar without an agent does not answer.
            if (words && self->m_agent && words[0] == self->m_agent && result)
                *static_cast<uint32_t*>(result) = 1;
            break;
        // These events can change a part of the title. Word 0 names the agent concerned, and
        // events for other agents are consumed without effect.
        case AV_UI_MSG_CHAR_LEVEL:
        case AV_UI_MSG_CHAR_PROFESSIONS:
        case UI_MSG_CHAR_PROFESSION_LEVEL:
        case UI_MSG_HERO_COMMANDER_NUMBER:
            if (words && self->m_agent && words[0] == self->m_agent)
                self->SetTitle();
            break;
        default:
            return false;
        }
        *answer = 1;
        return true;
    }

    // The order of creation does not matter to the layout, which finds children by code. The
    // notice to the parent must stay last.
    void OnCreate(const void*) override {
        const FrameId id = m_frameId;
        // OnResized looks these buttons up by the bare codes 0 to CHAR_AI_MODES - 1, and SetAgent
        // by 0, 1 and 2. Another mode therefore needs an entry in SetAgent's list and two more
        // images in the mode art.
        for (uint32_t mode = 0; mode < CHAR_AI_MODES; ++mode)
            if (const FrameId button = FrameCreate(id, GM_COMMANDER_BUTTON_STYLE,
                                                   int32_t(GM_COMMANDER_CHILD_MODE_FIRST + mode),
                                                   GmAgentCommanderAiModeProc, nullptr, nullptr))
                FrameSendMessage(button, GM_COMMANDER_MSG_SET_MODE, IGmCommanderWord(mode),
                                 nullptr);
        if (const FrameId portrait =
                FrameCreate(id, GM_COMMANDER_PORTRAIT_STYLE, GM_COMMANDER_CHILD_PORTRAIT,
                            GmAgentDollProc, nullptr, nullptr)) {
            static const uint32_t s_init[3] = {0, 0, 14};
            FrameSendMessage(portrait, GM_COMMANDER_PORTRAIT_MSG_INIT, s_init, nullptr);
        }
        FrameCreate(id, GM_COMMANDER_EFFECTS_STYLE, GM_COMMANDER_CHILD_EFFECTS, GmEffectFrameProc,
                    nullptr, nullptr);
        // The map kind is asked once, here, so a bar keeps the skill bar style it was created
        // with.
        FrameCreate(id,
                    s_gmCommanderCalls->mapKind() == MISSION_MAP_OUTPOST
                        ? GM_COMMANDER_SKILLS_STYLE_OUTPOST
                        : GM_COMMANDER_SKILLS_STYLE_EXPLORABLE,
                    GM_COMMANDER_CHILD_SKILLS, GmSkBarFrameProc, nullptr, nullptr);
        FrameCreate(id, GM_COMMANDER_STATUS_LOWER_STYLE, GM_COMMANDER_CHILD_STATUS_LOWER,
                    GmAgentStatusFrameProc, nullptr, nullptr);
        FrameCreate(id, GM_COMMANDER_STATUS_UPPER_STYLE, GM_COMMANDER_CHILD_STATUS_UPPER,
                    GmAgentStatusFrameProc, nullptr, nullptr);
        FrameCreate(id, GM_COMMANDER_BUTTON_STYLE, GM_COMMANDER_CHILD_TARGET,
                    GmAgentCommanderTargetProc, nullptr, nullptr);
        FrameCreate(id, GM_COMMANDER_EFFECTS_ROW_STYLE, GM_COMMANDER_CHILD_EFFECTS_ROW,
                    GmEffectFrameProc, nullptr, nullptr);
        // Must cover the broadcasts that ClassMessage handles. GM_COMMANDER_MSG_SET_AGENT is
        // absent because it has to be sent to this frame directly.
        for (uint32_t msg : {uint32_t(UI_MSG_COMMANDER_QUERY), uint32_t(AV_UI_MSG_CHAR_LEVEL),
                             uint32_t(AV_UI_MSG_CHAR_PROFESSIONS),
                             uint32_t(UI_MSG_CHAR_PROFESSION_LEVEL), UI_MSG_HERO_COMMANDER_NUMBER})
            FrameSubscribe(id, msg);
        // Sent after the children exist, so a parent that reacts at once finds them in place.
        FrameNotifyParent(id, GM_COMMANDER_NOTIFY_CREATED, nullptr, nullptr);
    }

    // Tells the listeners first and the parent second. The broadcast carries the address of a
    // local copy, so receivers must read the id during the call; it is 0 if no agent was set.
    void OnCloseQuery(void*) override {
        const uint32_t agent = m_agent;
        FrameBroadcast(UI_MSG_COMMANDER_CLOSED, &agent, nullptr);
        FrameNotifyParent(m_frameId, GM_COMMANDER_NOTIFY_CLOSED, nullptr, nullptr);
    }

    // Carves the client area from the top down, then the lower strip from both sides inwards, by
    // moving x0, y0, x1 and y1. Each step depends on the ones before it. The numbers in the steps
    // below follow a bar of 300 x 100 with three modes and a skill bar that measures 268 x 40.
    void OnResized(const void* param) override {
        const auto& resized = *static_cast<const FrameResizedMsg*>(param);
        const float w = resized.clientWidth, h = resized.clientHeight;
        // The rectangle left, y upward: x0, y0 (bottom), x1, y1 (top).
        float x0 = 0, y0 = 0, x1 = w, y1 = h;
        // The top strip is at least as high as the target button, even when the skill bar is
        // absent or lower.
        float row = GM_COMMANDER_BUTTON_SIDE;
        if (const FrameId target = Child(GM_COMMANDER_CHILD_TARGET))
            FrameSetRect(target, {x0, y1 - GM_COMMANDER_BUTTON_SIDE},
                         {GM_COMMANDER_BUTTON_SIDE, GM_COMMANDER_BUTTON_SIDE});
        if (const FrameId skills = Child(GM_COMMANDER_CHILD_SKILLS)) {
            // The clamp keeps a bar narrower than the button from asking for a negative width. In
            // the example 300 - 32 leaves 268.
            const float width = std::max(0.0f, x1 - x0 - GM_COMMANDER_BUTTON_SIDE);
            const Coord2f size = FrameMeasure(skills, {width, y1 - y0});
            // Aligned to the top edge beside the target button: at (32, 60) in the example, which
            // raises row to 40.
            FrameSetRect(skills, {x0 + GM_COMMANDER_BUTTON_SIDE, y1 - size.y}, size);
            row = std::max(row, size.y);
        }
        // Takes off the strip and a gap of 3. In the example y1 drops from 100 to 57, so the
        // portrait becomes a square of 57 at (3, 0).
        y1 -= row + 3;
        x0 += 3;
        const float side = std::max(0.0f, y1 - y0);
        if (const FrameId portrait = Child(GM_COMMANDER_CHILD_PORTRAIT))
            FrameSetRect(portrait, {x0, y0}, {side, side});
        x0 += side;
        // Insets the rest of the strip by 2 below and above: y runs from 2 to 55 in the example,
        // which makes the buttons 53 - 4 = 49 wide.
        y0 += 2;
        y1 -= 2;
        // The buttons from the right edge inwards, the last mode first.
        const float b = std::max(0.0f, y1 - y0 - 4);
        // Mode 2 gets x 251, mode 1 gets 202 and mode 0 gets 153, each at y 4. The space is taken
        // even if a button is missing, so the others keep their places.
        for (uint32_t i = 0; i < CHAR_AI_MODES; ++i) {
            x1 -= b;
            if (const FrameId button = Child(int32_t(CHAR_AI_MODES - 1 - i)))
                FrameSetRect(button, {x1, y0 + (y1 - y0 - b) / 2}, {b, b});
        }
        // The status pair gets what is left between portrait and buttons: x from 64 to 151, so 87
        // wide, each half 26.5 high. Both sizes are clamped at 0 for a bar too small to hold them.
        x0 += 4;
        x1 -= 2;
        const float half = std::max(0.0f, y1 - y0) / 2, width = std::max(0.0f, x1 - x0);
        if (const FrameId upper = Child(GM_COMMANDER_CHILD_STATUS_UPPER))
            FrameSetRect(upper, {x0, y0 + half}, {width, half});
        if (const FrameId lower = Child(GM_COMMANDER_CHILD_STATUS_LOWER))
            FrameSetRect(lower, {x0, y0}, {width, half});
        // The effect rows stand above the bar: the upkeep row first, the effects over it.
        float bottom = h + 9;
        // Runs parallel to rows: the upkeep row gets 26, the effects row the height of the top
        // strip, so its icons grow with the skill bar.
        const float sizes[2] = {GM_COMMANDER_ROW_MAX, row};
        const int32_t rows[2] = {GM_COMMANDER_CHILD_EFFECTS_ROW, GM_COMMANDER_CHILD_EFFECTS};
        for (uint32_t i = 0; i < 2; ++i) {
            const FrameId effects = Child(rows[i]);
            if (!effects)
                continue;
            // The icon size has to arrive before FrameMeasure, or the row would be measured for
            // its former icons.
            FrameSendMessage(effects, GM_EFFECT_MSG_ICON_SIZE, &sizes[i], nullptr);
            const Coord2f size = FrameMeasure(effects, {w, sizes[i]});
            FrameSetRect(effects, {0, bottom}, size);
            // Stacks upwards by the measured height: starting at 109, an upkeep row 26 high puts
            // the effects at 138. A missing row is skipped above and leaves no gap.
            bottom += size.y + 3;
        }
    }

    // 0 means no agent: the title is then left alone and events for particular agents are ignored.
    AgentId m_agent = 0;

private:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    // The early return keeps a repeated agent from resetting the children and broadcasting again.
    // Agent 0 is passed on like any other, so the children are cleared too, though the title keeps
    // its last text.
    void SetAgent(AgentId agent) {
        if (agent == m_agent)
            return;
        // Stored before SetTitle, which reads the member.
        m_agent = agent;
        SetTitle();
        const void* word = IGmCommanderWord(agent);
        // These children share the bar's own message number. The skill bar and the portrait take
        // the agent under different messages and are served separately below.
        static const int32_t s_forwarded[] = {GM_COMMANDER_CHILD_EFFECTS,
                                              GM_COMMANDER_CHILD_STATUS_LOWER,
                                              GM_COMMANDER_CHILD_STATUS_UPPER,
                                              GM_COMMANDER_CHILD_EFFECTS_ROW,
                                              GM_COMMANDER_CHILD_TARGET,
                                              0,
                                              1,
                                              2};
        for (int32_t code : s_forwarded)
            if (const FrameId child = Child(code))
                FrameSendMessage(child, GM_COMMANDER_MSG_SET_AGENT, word, nullptr);
        if (const FrameId skills = Child(GM_COMMANDER_CHILD_SKILLS))
            FrameSendMessage(skills, GM_SK_BAR_MSG_SET_AGENT, word, nullptr);
        if (const FrameId portrait = Child(GM_COMMANDER_CHILD_PORTRAIT)) {
            static const uint32_t s_look[2] = {3, 1};
            // The agent goes first and the look second, so the look is applied to the new agent.
            FrameSendMessage(portrait, GM_COMMANDER_PORTRAIT_MSG_AGENT, word, nullptr);
            FrameSendMessage(portrait, GM_COMMANDER_PORTRAIT_MSG_LOOK, s_look, nullptr);
        }
        // Broadcast last, when the children already hold the agent, so that a listener which looks
        // at the bar sees its new state. The local copy gives the message an address to carry.
        const uint32_t shown = agent;
        FrameBroadcast(UI_MSG_COMMANDER_AGENT, &shown, nullptr);
    }

    // Builds the title from profession, name and, for a hero with a known place, a number. It
    // reads everything afresh, so it can run on each event that touches one of them.
    void SetTitle() {
        if (!m_agent)
            return;
        // Backing for the replacement texts. They must outlive the encoding of the title below,
        // and each text needs its own array because both can be missing at once.
        TArray<char16_t> unknownProfessions, unknownName;
        const char16_t* professions = IGmCommanderName(s_gmCommanderCalls->professions(m_agent));
        if (!professions)
            professions = TextEncodeIdTo(&unknownProfessions, GM_COMMANDER_TEXT_UNKNOWN);
        const char16_t* name = IGmCommanderName(s_gmCommanderCalls->agentName(m_agent));
        if (!name)
            name = TextEncodeIdTo(&unknownName, GM_COMMANDER_TEXT_UNKNOWN);
        // Null for an agent that is not an activated hero; the title then goes without a number
        // and nothing is logged.
        const HeroActivated* hero = s_gmCommanderCalls->hero(m_agent);
        uint32_t roster = GM_HERO_COMMANDER_ROSTER_UNKNOWN;
        if (hero) {
            roster = s_gmCommanderCalls->rosterIndex(hero->hero);
            // The party may not have told the hero's place yet.
            if (roster == GM_HERO_COMMANDER_ROSTER_UNKNOWN)
                LogMsg(LOG_ERROR, "GmAgentCommander: hero %u has no commander", hero->hero);
        }
        // Roster places count from 0 and the title from 1, so place 0 reads as 1. Both titles use
        // parameters 10 and 11 for profession and name; only this one adds parameter 1.
        if (roster != GM_HERO_COMMANDER_ROSTER_UNKNOWN) {
            const TextParam params[] = {TextParamNumber(1, roster + 1),
                                        TextParamText(10, professions), TextParamText(11, name),
                                        TEXT_PARAM_END};
            FrameSetTitle(m_frameId, TextEncodeIdParams(GM_COMMANDER_TEXT_HERO_TITLE, params));
        } else {
            const TextParam params[] = {TextParamText(10, professions), TextParamText(11, name),
                                        TEXT_PARAM_END};
            FrameSetTitle(m_frameId, TextEncodeIdParams(GM_COMMANDER_TEXT_TITLE, params));
        }
    }
};

// A button for one mode. It does not store whether that mode is active but compares with the hero
// at each paint, so the row of buttons cannot disagree with the hero's state.
class CGmCommanderAiMode final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void*, int* answer) {
        // The class messages are handled before the instance check because the image lists belong
        // to the class and need no button. They return false so the caller still sees them.
        switch (hdr.msgId) {
        case FRAME_MSG_CLASS_INIT:
            ASSERT_MSG(!s_gmCommanderModeImages, "!sm_buttonImageList");
            ASSERT_MSG(!s_gmCommanderModeHighlight, "!sm_highlightImageList");
            // The 128 x 64 art has room for 4 x 2 cells of 32, of which 6 are used: two for each
            // mode.
            s_gmCommanderModeImages =
                UiCtlImageListFromArt(2, 7, 18, {32, 32}, {128, 64}, GM_COMMANDER_MODE_ART, 6);
            s_gmCommanderModeHighlight = UiCtlImageListFromArt(21, 14, 0x100000, {32, 32}, {32, 32},
                                                               GM_COMMANDER_HIGHLIGHT_ART, 1);
            return false;
        case FRAME_MSG_CLASS_SHUTDOWN:
            ASSERT_MSG(s_gmCommanderModeImages, "sm_buttonImageList");
            ASSERT_MSG(s_gmCommanderModeHighlight, "sm_highlightImageList");
            HandleCloseIfValid(s_gmCommanderModeImages);
            HandleCloseIfValid(s_gmCommanderModeHighlight);
            s_gmCommanderModeImages = s_gmCommanderModeHighlight = nullptr;
            return false;
        default:
            break;
        }
        if (!hdr.param || !*hdr.param)
            return false;
        auto self = static_cast<CGmCommanderAiMode*>(Ptr(hdr));
        switch (hdr.msgId) {
        case GM_COMMANDER_MSG_SET_AGENT:
            self->m_agent = AgentId(uintptr_t(param));
            // Drops the drawn image so that OnPaintDone picks it again for the new agent's mode.
            FrameContentClear(self->m_frameId);
            break;
        case GM_COMMANDER_MSG_SET_MODE:
            ASSERT_MSG(uintptr_t(param) < CHAR_AI_MODES, "aiMode < CHAR_AI_MODES");
            // The remainder keeps the index inside the tip table even if execution passes the
            // assert: a value equal to CHAR_AI_MODES would wrap to 0.
            self->m_mode = uint32_t(uintptr_t(param)) % CHAR_AI_MODES;
            IGmCommanderSetTip(self->m_frameId,
                               TextEncodeId(GM_COMMANDER_TEXT_MODES[self->m_mode]));
            FrameContentClear(self->m_frameId);
            break;
        case UI_MSG_HERO_AI_MODE: {
            // The agent is in word 1 here, unlike the bar's messages, which carry it in word 0.
            const uint32_t* words = IGmCommanderWords(param);
            if (words && self->m_agent && words[1] == self->m_agent)
                FrameContentClear(self->m_frameId);
            break;
        }
        default:
            return false;
        }
        *answer = 1;
        return true;
    }

    void OnCreate(const void*) override { FrameSubscribe(m_frameId, UI_MSG_HERO_AI_MODE); }

    // Adds only the layers the paint asks for, so a pass without a layer's bit adds nothing to it.
    void OnPaintDone(const void* param) override {
        const auto& done = *static_cast<const FramePaintDoneMsg*>(param);
        const Rect2f square = IGmCommanderSquare(done.frame);
        if (done.layers & GM_COMMANDER_LAYER_BUTTON) {
            const HeroActivated* hero = m_agent ? s_gmCommanderCalls->hero(m_agent) : nullptr;
            // Images come in pairs, the plain one even and the active one odd: mode 1 active is
            // image 3, mode 2 inactive is image 4. Without a hero every button shows its plain
            // image.
            const uint32_t image = 2 * m_mode + (hero && hero->aiMode == m_mode ? 1 : 0);
            UiCtlContentAddImage(m_frameId, square, s_gmCommanderModeImages, GM_COMMANDER_MODE_ART,
                                 image, 0, nullptr, {128, 64});
        }
        if ((done.layers & GM_COMMANDER_LAYER_HIGHLIGHT) && m_hovered)
            UiCtlContentAddImage(m_frameId, square, s_gmCommanderModeHighlight,
                                 GM_COMMANDER_HIGHLIGHT_ART, 0, GM_COMMANDER_HIGHLIGHT_LAYER,
                                 nullptr, {32, 32});
    }

    void OnMouseDown(const void* param) override {
        if (!param || static_cast<const FrameMouseMsg*>(param)->button != 0)
            return;
        // The hero is looked up again because it may have left the table since the agent was set.
        // The image is not touched here; it follows when UI_MSG_HERO_AI_MODE arrives.
        if (m_agent && s_gmCommanderCalls->hero(m_agent))
            s_gmCommanderCalls->setMode(m_agent, m_mode);
    }

    void OnHover(const void* param) override {
        // A null param means the pointer has left. The content is dropped both times because the
        // highlight is part of it.
        m_hovered = param != nullptr;
        FrameContentClear(m_frameId);
    }

    void OnMeasure(const void* param) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(param);
        if (measure.desired)
            *measure.desired = {GM_COMMANDER_BUTTON_SIDE, GM_COMMANDER_BUTTON_SIDE};
    }

    AgentId m_agent = 0;
    uint32_t m_mode = 0;
    bool m_hovered = false;
};

// One button for two jobs: the hero's linked item if there is one, otherwise its target. Refresh
// sets the enabled state and the tip, OnPaintDone chooses the image, and OnMouseDown acts. All
// three ask the client again instead of keeping a copy.
class CGmCommanderTarget final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void*, int* answer) {
        switch (hdr.msgId) {
        case FRAME_MSG_CLASS_INIT:
            ASSERT_MSG(!s_gmCommanderTargetImages, "!sm_buttonImageList");
            ASSERT_MSG(!s_gmCommanderTargetHighlight, "!sm_highlightImageList");
            s_gmCommanderTargetImages =
                UiCtlImageListFromArt(2, 7, 18, {32, 32}, {128, 32}, GM_COMMANDER_TARGET_ART, 4);
            // Same art as the mode buttons' highlight but a list of its own, so each class can
            // shut down without closing the other's.
            s_gmCommanderTargetHighlight = UiCtlImageListFromArt(
                21, 14, 0x100000, {32, 32}, {32, 32}, GM_COMMANDER_HIGHLIGHT_ART, 1);
            return false;
        case FRAME_MSG_CLASS_SHUTDOWN:
            ASSERT_MSG(s_gmCommanderTargetImages, "sm_buttonImageList");
            ASSERT_MSG(s_gmCommanderTargetHighlight, "sm_highlightImageList");
            HandleCloseIfValid(s_gmCommanderTargetImages);
            HandleCloseIfValid(s_gmCommanderTargetHighlight);
            s_gmCommanderTargetImages = s_gmCommanderTargetHighlight = nullptr;
            return false;
        default:
            break;
        }
        if (!hdr.param || !*hdr.param)
            return false;
        auto self = static_cast<CGmCommanderTarget*>(Ptr(hdr));
        const uint32_t* words = IGmCommanderWords(param);
        // The agent before this message. The SET_AGENT case replaces the member, and Refresh works
        // from the member, not from this copy.
        const AgentId agent = self->m_agent;
        switch (hdr.msgId) {
        case GM_COMMANDER_MSG_SET_AGENT:
            self->m_agent = AgentId(uintptr_t(param));
            self->Refresh();
            break;
        // Not filtered by agent: the player's target decides whether any hero can be offered one.
        case UI_MSG_TARGET_CHANGED:
            self->Refresh();
            break;
        case UI_MSG_EQUIP_BUNDLE:
        case UI_MSG_EQUIP_BUNDLE_GONE:
            if (words && agent && words[0] == agent)
                self->Refresh();
            break;
        // This message names the hero in word 1, the bundle messages above in word 0.
        case UI_MSG_HERO_TARGET:
            if (words && agent && words[1] == agent)
                self->Refresh();
            break;
        // The target's name may only now be obtainable, so the tip is rebuilt. The enabled state
        // and image depend on the target id being set, not on the character being present, so they
        // stay.
        case AV_UI_MSG_CHAR_CREATED: {
            const HeroActivated* hero = agent ? s_gmCommanderCalls->hero(agent) : nullptr;
            if (hero && hero->targetAgent && words && words[0] == hero->targetAgent)
                self->RefreshTip();
            break;
        }
        default:
            return false;
        }
        *answer = 1;
        return true;
    }

    void OnCreate(const void*) override {
        for (uint32_t msg : {UI_MSG_TARGET_CHANGED, uint32_t(UI_MSG_EQUIP_BUNDLE),
                             uint32_t(UI_MSG_EQUIP_BUNDLE_GONE), uint32_t(UI_MSG_HERO_TARGET),
                             uint32_t(AV_UI_MSG_CHAR_CREATED)})
            FrameSubscribe(m_frameId, msg);
        // With no agent yet, this disables the button and clears its tip.
        Refresh();
    }

    void OnPaintDone(const void* param) override {
        const auto& done = *static_cast<const FramePaintDoneMsg*>(param);
        const Rect2f square = IGmCommanderSquare(done.frame);
        if (done.layers & GM_COMMANDER_LAYER_BUTTON) {
            const HeroActivated* hero = m_agent ? s_gmCommanderCalls->hero(m_agent) : nullptr;
            // Passes three facts: enabled, linked, and has a target. The enabled state comes from
            // the frame, so Refresh must have set it before the paint.
            const uint32_t image = GmCommanderTargetImage(
                FrameIsEnabled(m_frameId), m_agent && s_gmCommanderCalls->linked(m_agent),
                hero && hero->targetAgent);
            UiCtlContentAddImage(m_frameId, square, s_gmCommanderTargetImages,
                                 GM_COMMANDER_TARGET_ART, image, 0, nullptr, {128, 32});
        }
        if ((done.layers & GM_COMMANDER_LAYER_HIGHLIGHT) && m_hovered)
            UiCtlContentAddImage(m_frameId, square, s_gmCommanderTargetHighlight,
                                 GM_COMMANDER_HIGHLIGHT_ART, 0, GM_COMMANDER_HIGHLIGHT_LAYER,
                                 nullptr, {32, 32});
    }

    // Tests the link before the target, the same order as RefreshTip, so the click does what the
    // tip announces.
    void OnMouseDown(const void* param) override {
        if (!param || static_cast<const FrameMouseMsg*>(param)->button != 0 || !m_agent)
            return;
        if (s_gmCommanderCalls->linked(m_agent)) {
            // The agent the player controls has a command of its own that takes no agent; for
            // others the agent is named.
            if (m_agent == s_gmCommanderCalls->controlled())
                s_gmCommanderCalls->controlledLinkCommand();
            else
                s_gmCommanderCalls->linkedCommand(m_agent);
        } else if (const HeroActivated* hero = s_gmCommanderCalls->hero(m_agent)) {
            // Works as a toggle: a hero with a target is sent 0, which clears it, and one without
            // is sent the player's current target. With the player on agent 40, the first click
            // sends 40 and, once the hero holds it, the next sends 0.
            s_gmCommanderCalls->setTarget(
                m_agent, hero->targetAgent ? 0 : s_gmCommanderCalls->playerTarget());
        } else {
            // The hero left the table before the bar heard of it.
            LogMsg(LOG_ERROR, "GmAgentCommander: agent %u is no hero", m_agent);
            return;
        }
        FrameContentClear(m_frameId);
    }

    void OnHover(const void* param) override {
        m_hovered = param != nullptr;
        FrameContentClear(m_frameId);
    }

    void OnMeasure(const void* param) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(param);
        if (measure.desired)
            *measure.desired = {GM_COMMANDER_BUTTON_SIDE, GM_COMMANDER_BUTTON_SIDE};
    }

    AgentId m_agent = 0;
    bool m_hovered = false;

private:
    // Enabled only for a hero on a MISSION_MAP_GAME map with something to do: a linked item, a
    // target to clear, or a foe the player is targeting. On other maps a linked item alone is not
    // enough.
    void Refresh() {
        const HeroActivated* hero = m_agent ? s_gmCommanderCalls->hero(m_agent) : nullptr;
        const bool enable = hero && s_gmCommanderCalls->mapKind() == MISSION_MAP_GAME &&
                            (s_gmCommanderCalls->linked(m_agent) || hero->targetAgent ||
                             IGmCommanderIsFoe(s_gmCommanderCalls->playerTarget()));
        // Must precede the clearing of the content, since the repaint reads the enabled state to
        // choose the image.
        FrameEnable(m_frameId, enable);
        RefreshTip();
        FrameContentClear(m_frameId);
    }

    // Picks the first case that fits: linked item, other map kind, hero's target, player's target.
    // The order matters: a linked item is named even on a map where the button is disabled.
    void RefreshTip() {
        const HeroActivated* hero = m_agent ? s_gmCommanderCalls->hero(m_agent) : nullptr;
        if (!hero) {
            FrameClearTip(m_frameId);
            return;
        }
        // Both must live until the tip is encoded at the end. One array serves the second name in
        // all cases because only one branch runs.
        TArray<char16_t> unknownHero, unknownOther;
        const char16_t* name = IGmCommanderName(s_gmCommanderCalls->agentName(m_agent));
        if (!name)
            name = TextEncodeIdTo(&unknownHero, GM_COMMANDER_TEXT_UNKNOWN);
        // Builds the replacement only when a branch needs it.
        const auto unknown = [&] {
            return TextEncodeIdTo(&unknownOther, GM_COMMANDER_TEXT_UNKNOWN);
        };
        uint32_t text;
        const char16_t* other = nullptr;
        if (const AgentId linked = s_gmCommanderCalls->linked(m_agent)) {
            text = GM_COMMANDER_TEXT_LINKED;
            other = IGmCommanderName(s_gmCommanderCalls->itemName(linked));
            if (!other)
                other = unknown();
        } else if (s_gmCommanderCalls->mapKind() != MISSION_MAP_GAME) {
            text = GM_COMMANDER_TEXT_OUTPOST;
        } else if (const AgentId target = hero->targetAgent) {
            text = GM_COMMANDER_TEXT_TARGETED;
            // The hero may hold a target that the client does not have at the moment. Its name is
            // not asked for then, and the unknown text stands in until AV_UI_MSG_CHAR_CREATED
            // refreshes the tip.
            if (s_gmCommanderCalls->validate(target) &&
                s_gmCommanderCalls->agentType(target) == GM_AGENT_STATUS_AGENT_CHARACTER)
                other = IGmCommanderName(s_gmCommanderCalls->agentName(target));
            if (!other)
                other = unknown();
        } else {
            // The hero has no target. The tip offers the player's only if it is a foe; otherwise
            // the text stays GM_COMMANDER_TEXT_NO_TARGET, with no second name.
            const AgentId playerTarget = s_gmCommanderCalls->playerTarget();
            text = GM_COMMANDER_TEXT_NO_TARGET;
            if (IGmCommanderIsFoe(playerTarget)) {
                text = GM_COMMANDER_TEXT_OFFER;
                other = IGmCommanderName(s_gmCommanderCalls->agentName(playerTarget));
                if (!other)
                    other = unknown();
            }
        }
        // Without a second name the end marker moves up to the second place, so the list stops
        // after parameter 10 and the last entry goes unread.
        const TextParam params[] = {TextParamText(10, name),
                                    other ? TextParamText(11, other) : TEXT_PARAM_END,
                                    TEXT_PARAM_END};
        IGmCommanderSetTip(m_frameId, TextEncodeIdParams(text, params));
    }
};

} // namespace

// The three frame procedures differ only in the class they hand to UiCtlInstance::FrameProc, whose
// ClassMessage and overrides then serve the frame.
int GmAgentCommanderFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CGmAgentCommander>(hdr, param, result);
}

int GmAgentCommanderAiModeProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CGmCommanderAiMode>(hdr, param, result);
}

int GmAgentCommanderTargetProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CGmCommanderTarget>(hdr, param, result);
}

// Keeps the pointer, not a copy, so the table must live as long as it is in use. Null restores the
// product table. Frames that already exist use the new table from their next call on.
void GmAgentCommanderTestSetCalls(const GmAgentCommanderCalls* calls) {
    s_gmCommanderCalls = calls ? calls : &s_gmCommanderProductCalls;
}
